// The Open Firmware client interface (IEEE 1275): a guest executes the
// support instruction with code 99 in GPR3 and the real address of an
// argument array in GPR4; the named service runs against the machine's device
// tree, its memory, its console and its threads. No firmware code lives in
// guest memory. Cells and strings are big-endian in guest memory and are
// reached at real addresses.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "processor/iop_desc.h"
#include "firmware/device_tree.h"
#include "firmware/firmware.h"
#include "firmware/guest_memory.h"
#include "firmware/process_tree.h"
#include "firmware/support_handlers.h"
#include "fixedpoint/semantics.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "machine/console.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

namespace {

constexpr uint32_t OF_ERROR = 0xFFFFFFFFu;
// A longer guest string is cut at 255 characters, not refused.
constexpr int OF_STRING_MAX = 256;   // bytes read of a guest string, NUL included
// encode cuts values to this size, so getproplen reports the cut length too.
constexpr int OF_VALUE_MAX = 32760;  // longest property value handed to the guest
constexpr int OF_SETPROP_MAX = 4096;
// Longest "write": a larger request is refused with the error result, so a
// guest length cannot make the simulator allocate or copy without bound.
constexpr int32_t OF_WRITE_MAX = 0x10000;
// The guest's "nextprop" buffer holds 32 bytes (a 31-character name).
constexpr int OF_NEXTPROP_BUFFER = 32;

// The record handed to every service.
struct OF_ClientCall {
  // The array holds the service name's address at offset 0, nargs at 4, nret at 8, then the
  // arguments from 12 with the results straight after them. A service with one argument thus
  // answers at 16, one with three at 24.
  uint64_t args;  // real address of the argument array
  char service[OF_STRING_MAX];
  // The handlers address their cells by fixed offsets and do not consult these counts.
  uint32_t nargs;
  uint32_t nret;
};

// Lives on the stack of OpenFirmware for one service call and owns none of what it points to.
struct Call {
  IOPDesc* iop;
  GenericMachine* M;
  OF_DeviceTree* tree;
  const OF_ClientCall* cc;

  // On failure *value is left unset, so a caller must test the result before using it.
  bool cell(int offset, uint32_t* value) const {
    uint64_t v;
    if (!fw_real_read(iop, cc->args + (uint64_t)offset, 4, &v)) {
      sim_do_warning(WARN_NORMAL, "OpenFirmware: cannot read offset %d", offset);
      return false;
    }
    *value = (uint32_t)v;
    return true;
  }
  // Handlers with several results stop at the first false, so later cells stay unwritten.
  bool put(int offset, uint32_t value) const {
    if (!fw_real_write(iop, cc->args + (uint64_t)offset, 4, value)) {
      sim_do_warning(WARN_NORMAL, "OpenFirmware: cannot write offset %d", offset);
      return false;
    }
    return true;
  }
  // A NUL-terminated guest string of at most 255 characters.
  bool string(uint64_t address, std::string* out) const {
    // After a failed read, out still holds the characters read so far; only a true result makes it
    // usable.
    out->clear();
    for (int i = 0; i < OF_STRING_MAX - 1; i++) {
      uint64_t b;
      if (!fw_real_read(iop, address + (uint64_t)i, 1, &b)) {
        sim_do_warning(WARN_NORMAL, "OpenFirmware: Failure to read string from address 0x%016lX",
                       (unsigned long)address);
        return false;
      }
      if (b == 0) break;
      out->push_back((char)b);
    }
    return true;
  }
  // A string argument: the cell at offset holds its address.
  bool string_at(int offset, std::string* out) const {
    uint32_t address;
    // The address is used only once its cell has been read.
    return cell(offset, &address) && string(address, out);
  }
  // Writes text and its NUL into a guest buffer of length bytes; the count of
  // characters written plus 1, or 0 when a write failed.
  uint32_t write_string(uint64_t address, int32_t length, const char* text) const {
    if (length <= 0) return 1;
    // "cpu" with length 32 stores four bytes and returns 4. "abcdef" with length 3 stores "abc"
    // without a NUL and also returns 4.
    uint32_t written = 0;
    for (int32_t i = 0; i < length; i++) {
      uint8_t c = (uint8_t)text[i];
      if (!fw_real_write(iop, address + (uint64_t)i, 1, c)) {
        sim_do_warning(WARN_NORMAL, "OpenFirmware: Failure to write string to address 0x%016lX",
                       (unsigned long)address);
        return 0;
      }
      if (c == 0) break;
      written++;
    }
    return written + 1;
  }
  OF_DeviceTreeNode* record(uint32_t handle) const {
    return of_handle_to_device_node(tree, (int32_t)handle);
  }
  ThreadState* thread() const { return iop->T; }
};

typedef void (*OF_Service_Handler)(int id, const Call& c);

// The last component of a record's path.
const char* last_component(const OF_DeviceTreeNode* n) {
  // Properties carry their own name, while a node's name is its full path: "/cpus/cpu0" yields
  // "cpu0", and the root "/" yields an empty string.
  if (n->valueType != VALUE_NONE) return n->prop_name;
  const char* s = strrchr(n->name, '/');
  return s ? s + 1 : n->name;
}

// The first child, node or property, whose last component is name (an empty
// name matches the first child).
OF_DeviceTreeNode* child_named(OF_DeviceTreeNode* n, const std::string& name) {
  for (OF_DeviceTreeNode* k = n->children; k; k = k->sibling)
    if (name.empty() || name == last_component(k)) return k;
  return nullptr;
}

// ----- unclaimed memory -----

of_unclaimed_region* region_head(GenericMachine* M) {
  return static_cast<of_unclaimed_region*>(M->of_available_memory_list);
}
void set_region_head(GenericMachine* M, of_unclaimed_region* head) {
  M->of_available_memory_list = head;
}
// A null mcm gives a null machine, so the region functions need only one test.
GenericMachine* machine_of(MCM* mcm) { return mcm ? mcm->M : nullptr; }

// ----- value encodings -----

void be32(std::vector<uint8_t>& out, uint32_t v) {
  // The most significant byte goes first whatever the host's order: 0x400 becomes 00 00 04 00.
  for (int i = 3; i >= 0; i--) out.push_back((uint8_t)(v >> (8 * i)));
}
void be64(std::vector<uint8_t>& out, uint64_t v) {
  be32(out, (uint32_t)(v >> 32));
  be32(out, (uint32_t)v);
}

// The bytes the guest receives for a record's value.
std::vector<uint8_t> encode(const Call& c, OF_DeviceTreeNode* p) {
  std::vector<uint8_t> out;
  // Without an MCM there is no memory map, and start_of then gives 0 for every region.
  MemoryMap* map = c.thread()->mcm ? MCM_Memory_Map(c.thread()->mcm) : nullptr;
  auto start_of = [&](const char* region) {
    return (uint32_t)(map ? MemMap_StartByName(map, region) : 0);
  };
  switch (p->valueType) {
    case VALUE_INT:
      be32(out, (uint32_t)p->intValue);
      break;
    case VALUE_ADDR:
      // An address takes eight bytes, that is two cells, where VALUE_INT takes one.
      be64(out, p->intValue);
      break;
    case VALUE_STR:
      // The terminating NUL is part of the value, so a two-character string encodes as three
      // bytes.
      out.assign(p->stringValue, p->stringValue + strlen(p->stringValue) + 1);
      break;
    case VALUE_ARRAY:
      // size counts elements for the two integer arrays, but bytes for VALUE_BYTE_ARRAY and
      // PCI_RANGES.
      for (int i = 0; i < p->size; i++) be32(out, static_cast<uint32_t*>(p->refdata)[i]);
      break;
    case VALUE_ARRAY64:
      for (int i = 0; i < p->size; i++) be64(out, static_cast<uint64_t*>(p->refdata)[i]);
      break;
    case VALUE_BYTE_ARRAY: {
      auto* b = static_cast<uint8_t*>(p->refdata);
      out.assign(b, b + p->size);
      break;
    }
    case VALUE_EMPTY:
    case VALUE_NONE:
      break;
    // These values are worked out at each request, from the calling thread, the memory map, the
    // machine's configuration or the current region list, so two requests can differ.
    case VALUE_ENUM:
      switch (p->intValue) {
        case CHOSEN_CPU: {
          uint32_t t = c.thread()->thread_id_in_machine;
          // A thread number beyond the table encodes as 0 instead of indexing past its end.
          be32(out, t < (uint32_t)OF_CPU_TABLE_SIZE ? (uint32_t)c.tree->cpu_table[t] : 0);
          break;
        }
        case PCI_REG:
          be32(out, start_of("PCI"));
          be32(out, 0x400);
          break;
        case PCI_BUS_RANGE:
          be32(out, 0);
          be32(out, 84 / 7);
          break;
        case SERIAL_REG:
          be32(out, 1);
          be32(out, start_of("UART"));
          be32(out, 8);
          break;
        case RTC_REG:
          be32(out, 1);
          be32(out, start_of("RTC"));
          break;
        case MEMORY_MAP: {
          const machine_config& mc = c.M->mach_conf;
          // Bounded by the configured count and also by the capacity of the array.
          for (uint32_t r = 0; r < mc.num_of_memory_regions && r < MAX_NUMBER_OF_MEMORY_REGIONS;
               r++) {
            be64(out, mc.memory_regions[r].start);
            be64(out, mc.memory_regions[r].size);
          }
          break;
        }
        case MEMORY_AVAILABLE_MAP:
          // Sorting relinks the list and can change its head, so it has to come before
          // region_head. The guest then sees the regions in ascending order of start.
          of_sort_region_list(c.tree->mcm);
          for (of_unclaimed_region* r = region_head(c.M); r; r = r->next) {
            be64(out, r->start);
            be64(out, r->size);
          }
          break;
        case PCI_RANGES:
          // Takes whole four-byte groups only; a shorter tail is dropped. memcpy avoids relying on
          // the alignment of the byte pointer, and be32 turns the host-order word into guest
          // order.
          for (int i = 0; i + 4 <= p->size && p->refdata; i += 4) {
            uint32_t v;
            memcpy(&v, static_cast<uint8_t*>(p->refdata) + i, 4);
            be32(out, v);
          }
          break;
        default:
          // A kind the table does not know (the commands can make one) has
          // no value.
          break;
      }
      break;
  }
  if (out.size() > (size_t)OF_VALUE_MAX) out.resize(OF_VALUE_MAX);
  return out;
}

// ----- services -----

void svc_claim(int, const Call& c) {
  uint32_t virt, size, align;
  // A failed argument read ends the service with no result cell written; most handlers below
  // follow the same rule.
  if (!c.cell(12, &virt) || !c.cell(16, &size) || !c.cell(20, &align)) return;
  // A nonzero alignment only draws the warning: the claim still goes ahead at exactly virt.
  if (align) sim_do_warning(WARN_NORMAL, "Unsupported OF Claim for aligned memory");
  c.put(24, of_claim_region(c.tree->mcm, virt, size) ? virt : OF_ERROR);
}

void svc_release(int, const Call& c) {
  uint32_t virt, size;
  if (!c.cell(12, &virt) || !c.cell(16, &size)) return;
  of_release_region(c.tree->mcm, virt, size);
}

// Serves enter, seek and close: the guest sees GPR3 as 0 and no result cell is written.
void svc_nothing(int, const Call&) {}

void svc_exit(int, const Call&) {
  sim_do_warning(WARN_NORMAL, "Stopping Simulation based on Open Firmware Exit Call");
  Stop_The_Simulation(STOP_SIM_OPENFIRMWARE);
}

// finddevice (result at 16, -1 when absent) and open (0 when absent).
void svc_finddevice(int id, const Call& c) {
  std::string path;
  if (!c.string_at(12, &path)) return;
  OF_DeviceTreeNode* found = nullptr;
  // The path must equal a record's full name exactly. The search follows the flat list_next chain,
  // not the tree links.
  for (OF_DeviceTreeNode* n = c.tree->first; n && !found; n = n->list_next)
    if (path == n->name) found = n;
  // Id 24 is open. It returns the same record id as finddevice, so an instance handle and a
  // package handle are one number here.
  uint32_t none = id == 24 ? 0 : OF_ERROR;
  c.put(16, found ? (uint32_t)found->id : none);
}

// All guest input is read and checked before the tree is touched, so any early return leaves the
// tree as it was.
void svc_setprop(int, const Call& c) {
  uint32_t handle, name_address, buffer, length;
  if (!c.cell(12, &handle)) {
    sim_do_warning(WARN_NORMAL, "setprop: cell read of package handle failed");
    return;
  }
  if (!c.cell(16, &name_address)) {
    sim_do_warning(WARN_NORMAL, "setprop: cell read of name pointer failed");
    return;
  }
  std::string name;
  if (!c.string(name_address, &name)) {
    sim_do_warning(WARN_NORMAL, "setprop: pointer read of name failed");
    return;
  }
  if (!c.cell(20, &buffer)) {
    sim_do_warning(WARN_NORMAL, "setprop: cell read of buffer pointer failed");
    return;
  }
  if (!c.cell(24, &length)) {
    sim_do_warning(WARN_NORMAL, "setprop: cell read of buffer length failed");
    return;
  }
  // The length is judged as signed, so 0xFFFFFFFF counts as -1 and is refused. 0 and 4096 both
  // pass. This must precede the vector, whose size the guest chooses.
  if ((int32_t)length > OF_SETPROP_MAX || (int32_t)length < 0) {
    sim_do_warning(WARN_NORMAL, "setprop: requested read would overflow buffer");
    return;
  }
  std::vector<uint8_t> value(length);
  for (uint32_t i = 0; i < length; i++) {
    uint64_t b;
    if (!fw_real_read(c.iop, (uint64_t)buffer + i, 1, &b)) {
      sim_do_warning(WARN_NORMAL, "1: read error at address 0x%016lX", (unsigned long)(buffer + i));
      sim_do_warning(WARN_NORMAL, "setprop: pointer read of buffer failed");
      return;
    }
    value[i] = (uint8_t)b;
  }
  OF_DeviceTreeNode* n = c.record(handle);
  if (!n) {
    sim_do_warning(WARN_NORMAL, "setprop: could not find phandle 0x%x", handle);
    return;
  }
  char path[2 * MAXSTRLEN];
  // The root's name is dropped so that its property becomes "/name" and not "//name"; a node
  // "/cpus" gives "/cpus/name".
  snprintf(path, sizeof path, "%s/%s", strcmp(n->name, "/") == 0 ? "" : n->name, name.c_str());
  // The value goes in as raw bytes whatever type the property had, and encode returns such bytes
  // unchanged.
  OF_AddNode_Common(c.tree, path, VALUE_BYTE_ARRAY, 0, nullptr, value.data(), (int)length);
}

// getprop (id 6, result at 28) and getproplen (id 7, result at 20).
void svc_getprop(int id, const Call& c) {
  // The result follows the arguments: getproplen has two, getprop has four.
  int result_offset = id == 7 ? 20 : 28;
  uint32_t handle;
  if (!c.cell(12, &handle)) return;
  OF_DeviceTreeNode* n = c.record(handle);
  if (!n) {
    c.put(result_offset, OF_ERROR);
    return;
  }
  std::string name;
  if (!c.string_at(16, &name)) return;
  // The name can also match a child node. Its VALUE_NONE encodes to no bytes, so the answer is
  // length 0, not an error.
  OF_DeviceTreeNode* p = child_named(n, name);
  if (!p) {
    c.put(result_offset, OF_ERROR);
    return;
  }
  std::vector<uint8_t> value = encode(c, p);
  if (id == 7) {
    c.put(result_offset, (uint32_t)value.size());
    return;
  }
  uint32_t buffer, length;
  if (!c.cell(20, &buffer) || !c.cell(24, &length)) return;
  // An 8-byte value with a guest length of 4 is cut to its first four bytes, and the result is 4.
  uint32_t n_copy = std::min<uint32_t>((uint32_t)value.size(), length);
  for (uint32_t i = 0; i < n_copy; i++)
    if (!fw_real_write(c.iop, (uint64_t)buffer + i, 1, value[i])) {
      sim_do_warning(WARN_NORMAL, "2: read error at address 0x%016lX", (unsigned long)(buffer + i));
      break;
    }
  c.put(result_offset, n_copy);
}

// The result is 1 with a name in the buffer, 0 after the last property, and -1 for an unknown
// handle or previous name.
void svc_nextprop(int, const Call& c) {
  uint32_t handle, previous, buffer;
  if (!c.cell(12, &handle)) return;
  OF_DeviceTreeNode* n = c.record(handle);
  if (!n) {
    c.put(24, OF_ERROR);
    return;
  }
  if (!c.cell(16, &previous)) return;
  std::string prev;
  // A null pointer and an empty string both leave prev empty, which starts the walk at the first
  // child.
  if (previous && !c.string(previous, &prev)) return;
  OF_DeviceTreeNode* k = n->children;
  int32_t result = 0;
  if (!prev.empty()) {
    OF_DeviceTreeNode* at = nullptr;
    // The exact match runs first, so a name of exactly 31 characters wins over a longer one that
    // merely begins with it.
    for (OF_DeviceTreeNode* s = n->children; s && !at; s = s->sibling)
      if (prev == last_component(s)) at = s;
    // A name longer than the buffer came back cut: the walk goes on from it.
    for (OF_DeviceTreeNode* s = n->children; s && !at && prev.size() == OF_NEXTPROP_BUFFER - 1;
         s = s->sibling)
      if (s->valueType != VALUE_NONE && strncmp(prev.c_str(), s->prop_name, prev.size()) == 0)
        at = s;
    // The walk resumes after the matched record. If nothing matched, k is null and the result
    // becomes -1.
    k = at ? at->sibling : nullptr;
    if (!at) result = -1;
  }
  // Stays empty unless a property is found, so at the end of the list or on an unknown name the
  // guest's buffer receives just a NUL.
  const char* found = "";
  if (result == 0) {
    while (k && k->valueType == VALUE_NONE) k = k->sibling;
    if (k) {
      result = 1;
      found = k->prop_name;
    }
  }
  if (!c.put(24, (uint32_t)result) || !c.cell(20, &buffer)) return;
  // A longer name is cut to what the buffer holds.
  std::string name(found, strnlen(found, OF_NEXTPROP_BUFFER - 1));
  // name has at most 31 characters, so its NUL always fits in the 32-byte buffer.
  c.write_string(buffer, OF_NEXTPROP_BUFFER, name.c_str());
}

// Delivers no data: the arguments are logged and no result cell is written.
void svc_read(int, const Call& c) {
  uint32_t ihandle, virt, length;
  if (!c.cell(12, &ihandle) || !c.cell(16, &virt) || !c.cell(20, &length)) return;
  sim_do_warning(WARN_NORMAL,
                 "OF_Read called with ihandle=0x%x virt=0x%x len=%d (not really supported but "
                 "seems to be OK)",
                 ihandle, virt, (int)length);
}

// The handle at offset 12 is not read, so every write goes to the machine's console whichever
// instance the guest names.
void svc_write(int, const Call& c) {
  uint32_t address, length;
  if (!c.cell(16, &address) || !c.cell(20, &length)) return;
  int32_t n = (int32_t)length;
  // Zero and negative lengths are answered with the length itself. That also keeps values from
  // 0x80000000 up away from the limit test below, which they would pass as negative numbers.
  if (n <= 0) {
    c.put(24, length);
    return;
  }
  if (n > OF_WRITE_MAX) {
    sim_do_warning(WARN_NORMAL, "OpenFirmware: write of %d bytes refused (at most %d)", (int)n,
                   (int)OF_WRITE_MAX);
    c.put(24, OF_ERROR);
    return;
  }
  // Without a console the bytes are still read and counted, so the guest gets the same result.
  ConsoleDevice* console = Get_Console(c.M);
  int32_t done = 0;
  for (; done < n; done++) {
    uint64_t b;
    // An unreadable byte ends the write early, and done is then the number of bytes before it.
    if (!fw_real_read(c.iop, (uint64_t)address + (uint32_t)done, 1, &b)) break;
    if (console) Console_Write(console, (int)(uint8_t)b);
  }
  c.put(24, (uint32_t)done);
}

// instance-to-path and package-to-path.
void svc_to_path(int, const Call& c) {
  uint32_t handle, buffer, length;
  if (!c.cell(12, &handle) || !c.cell(16, &buffer) || !c.cell(20, &length)) return;
  OF_DeviceTreeNode* n = c.record(handle);
  if (!n) {
    c.put(24, OF_ERROR);
    return;
  }
  // The result counts the NUL: "/cpus" in a large enough buffer returns 6. It is 0 if a guest
  // store fails.
  c.put(24, c.write_string(buffer, (int32_t)length, n->name));
}

void svc_instance_to_package(int, const Call& c) {
  uint32_t handle;
  if (!c.cell(12, &handle)) return;
  // Since open hands out record ids, the package is the instance handle itself, once it is known
  // to name a record.
  c.put(16, c.record(handle) ? handle : OF_ERROR);
}

// parent (15), peer (16) and child (17).
void svc_relation(int id, const Call& c) {
  uint32_t handle;
  if (!c.cell(12, &handle)) return;
  OF_DeviceTreeNode* result = nullptr;
  // Peer of handle 0 gives the first record of the tree, which lets a guest start a walk without
  // knowing any handle.
  if (id == 16 && handle == 0) {
    result = c.tree->first;
  } else if (OF_DeviceTreeNode* n = c.record(handle)) {
    if (id == 15) result = n->parent;
    if (id == 16) result = of_next_sibling(n);
    if (id == 17) result = of_first_child(n);
  }
  // An unknown handle gives 0, the same answer as a record without such a relative.
  c.put(16, result ? (uint32_t)result->id : 0);
}

void svc_call_method(int, const Call& c) {
  std::string method;
  if (!c.string_at(12, &method)) return;
  if (method != "instantiate-rtas") return;
  uint32_t ihandle, base;
  if (!c.cell(16, &ihandle) || !c.cell(20, &base)) return;
  // Offset 24 takes the status 0 and offset 28 the RTAS address, which is the base the guest
  // supplied. The two instructions below occupy the eight bytes from there.
  if (!c.put(24, 0) || !c.put(28, base)) return;
  // The RTAS entry: the RTAS call instruction and a return.
  if (!fw_real_write(c.iop, base, 4, 0x7C0007CA))
    sim_do_warning(WARN_NORMAL, "1: OpenFirmware: cannot write to 0x%016lX", (unsigned long)base);
  if (!fw_real_write(c.iop, (uint64_t)base + 4, 4, 0x4E800020))
    sim_do_warning(WARN_NORMAL, "2: OpenFirmware: cannot write to 0x%016lX",
                   (unsigned long)base + 4);
}

// An integer from a property: the value, or an array's first element.
int64_t int_value(OF_DeviceTreeNode* p) {
  switch (p->valueType) {
    case VALUE_INT:
    case VALUE_ADDR:
    case VALUE_ENUM:
      return (int64_t)p->intValue;
    case VALUE_ARRAY:
      if (p->size > 1)
        sim_do_warning(WARN_NORMAL,
                       "OF_GetIntValue: from multiple entry array.  Returning first entry");
      return p->size > 0 ? static_cast<uint32_t*>(p->refdata)[0] : -1;
    case VALUE_ARRAY64:
      if (p->size > 1)
        sim_do_warning(WARN_NORMAL,
                       "OF_GetIntValue: from multiple entry array64.  Returning first entry");
      return p->size > 0 ? (int64_t) static_cast<uint64_t*>(p->refdata)[0] : -1;
    case VALUE_STR:
      SIM_ERROR("OF_GetIntValue: from string type node");
      return -1;
    case VALUE_BYTE_ARRAY:
      SIM_ERROR("OF_GetIntValue: from byte array node");
      return -1;
    default:
      SIM_ERROR("OF_GetIntValue: from EMPTY node");
      return -1;
  }
}

// The handle names a CPU node, and its "reg" property gives the number of the "Thread" device to
// start.
void svc_start_cpu(int, const Call& c) {
  uint32_t handle, entry, argument;
  if (!c.cell(12, &handle) || !c.cell(16, &entry) || !c.cell(20, &argument)) return;
  (void)iGET_MSR(c.iop);
  OF_DeviceTreeNode* n = c.record(handle);
  if (!n) {
    SIM_ERROR("start-cpu: We didn't find the parent with phandle of %d", (int)handle);
    return;
  }
  OF_DeviceTreeNode* reg = child_named(n, "reg");
  if (!reg || reg->valueType == VALUE_NONE) {
    SIM_ERROR("OpenFirmware: StartCPU: Could not find reg field in parent %s", n->name);
    return;
  }
  int64_t number = int_value(reg);
  GenericMachine* M = c.M;
  uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread");
  uint32_t count = DeviceMgr__GetDeviceCount(M->devmgr, major);
  // The sign is tested before the cast to unsigned; valid numbers run from 0 to count - 1.
  if (number < 0 || (uint64_t)number >= count) {
    SIM_ERROR("OpenFirmware: StartCPU: CPU %d exceeds max of %d", (int)number, (int)count);
    return;
  }
  auto* T = static_cast<ThreadState*>(DeviceMgr__GetDevice(M->devmgr, major, (uint32_t)number));
  if (!T) return;
  // Instructions are word aligned, so the low two bits are cleared: 0x1003 starts at 0x1000.
  uint64_t pc = (uint64_t)entry & ~3ull;
  // The guest's argument reaches the new thread in its GPR3. It and the PC are set before
  // SMTA_Start_Thread, so the thread starts with both in place.
  T->_gpr[3].value = argument;
  T->_PC.value = pc & Reg_Mask(T->_PC);
  T->_PC.value_has_been_assigned = 1;
  SMTA_Start_Thread(T, 8, pc);
  // The thread is put in the run state first, then its processor if it has one.
  Thread_RunState(T, "OpenFirmware:start-cpu");
  if (T->processor) CPU_RunState(T->processor, "OpenFirmware:start-cpu");
  ProcessTree* tree = M->processTree;
  if (tree)
    if (mpid_t* slot = PT_Current_Slot(tree, (int)number)) *slot = 0;
}

void svc_canon(int, const Call& c) {
  std::string path;
  uint32_t buffer, length;
  if (!c.string_at(12, &path) || !c.cell(16, &buffer) || !c.cell(20, &length)) return;
  // The path goes back as it was read, with no alias or abbreviation expanded.
  c.put(24, c.write_string(buffer, (int32_t)length, path.c_str()));
}

void svc_test(int, const Call& c) {
  std::string name;
  uint32_t address;
  if (!c.cell(12, &address)) return;
  // The address and the string are read separately, so an unreadable string still answers with the
  // error result, while an unreadable argument cell answers nothing.
  bool ok = c.string(address, &name);
  c.put(16, ok ? of_test_service(name.c_str()) : OF_ERROR);
}

void svc_test_method(int, const Call& c) {
  std::string method;
  // The handle at offset 12 is not consulted: the answer is the same for every package.
  if (!c.string_at(16, &method)) return;
  if (method == "instantiate-rtas" || method == "size") {
    c.put(20, 0);
    return;
  }
  c.put(20, OF_ERROR);
  sim_do_warning(WARN_NORMAL, "test-method: We didn't find method %s", method.c_str());
}

struct OF_Service {
  // Passed to the handler so that one function can serve several names. svc_getprop,
  // svc_finddevice and svc_relation compare it with literal numbers, so renumbering an entry means
  // changing those too.
  int id;
  const char* name;
  OF_Service_Handler handler;
};

// The entry with the null name must stay last, as it is what ends the search in find_service.
constexpr OF_Service of_services[] = {
    {0, "claim", svc_claim},
    {1, "release", svc_release},
    {2, "enter", svc_nothing},
    {3, "exit", svc_exit},
    {4, "finddevice", svc_finddevice},
    {5, "setprop", svc_setprop},
    {6, "getprop", svc_getprop},
    {7, "getproplen", svc_getprop},
    {8, "nextprop", svc_nextprop},
    {9, "seek", svc_nothing},
    {10, "read", svc_read},
    {11, "write", svc_write},
    {12, "close", svc_nothing},
    {13, "instance-to-path", svc_to_path},
    {14, "instance-to-package", svc_instance_to_package},
    {15, "parent", svc_relation},
    {16, "peer", svc_relation},
    {17, "child", svc_relation},
    {18, "call-method", svc_call_method},
    {19, "start-cpu", svc_start_cpu},
    {20, "package-to-path", svc_to_path},
    {21, "canon", svc_canon},
    {22, "test", svc_test},
    {23, "test-method", svc_test_method},
    {24, "open", svc_finddevice},
    {25, nullptr, nullptr},
};

const OF_Service* find_service(const char* name) {
  for (const OF_Service* s = of_services; s->name; s++)
    if (strcmp(s->name, name) == 0) return s;
  return nullptr;
}

// Inserts r before the first region whose start is not below its own.
void insert_sorted(of_unclaimed_region*& head, of_unclaimed_region* r) {
  // link points at the pointer to be changed, so an insert at the head needs no special case.
  // Putting 0x2000 between 0x1000 and 0x3000 stops at the link to 0x3000 and rewrites it.
  of_unclaimed_region** link = &head;
  while (*link && (*link)->start < r->start) link = &(*link)->next;
  r->next = *link;
  *link = r;
}

}  // namespace

extern "C" {

// Services bound to svc_nothing count as present too. A null name is answered like an unknown one.
uint32_t of_test_service(const char* name) { return name && find_service(name) ? 0 : 0xFFFFFFFFu; }

void of_free_region_list(GenericMachine* M) {
  if (!M) return;
  for (of_unclaimed_region* r = region_head(M); r;) {
    // The successor has to be fetched before the record is deleted.
    of_unclaimed_region* next = r->next;
    delete r;
    r = next;
  }
  // Clearing the head leaves a valid empty list, so regions can be added again afterwards.
  set_region_head(M, nullptr);
}

uint32_t of_add_available_region(MCM* mcm, uint64_t start, uint64_t size) {
  GenericMachine* M = machine_of(mcm);
  if (!M) return 0xFFFFFFFFu;
  // Ends are exclusive here and in of_claim_region: start 0x1000 with size 0x1000 ends at 0x2000.
  uint64_t end = start + size;
  for (of_unclaimed_region* r = region_head(M); r; r = r->next) {
    uint64_t r_end = r->start + r->size;
    // A region that touches a neighbour extends it, but only one neighbour per call. Adding 0x2000
    // to 0x3000 between 0x1000 to 0x2000 and 0x3000 to 0x4000 leaves two touching records, which
    // of_release_region later joins.
    if (r->start == end) {
      r->start = start;
      r->size += size;
      return 0;
    }
    if (r_end == start) {
      r->size += size;
      return 0;
    }
    if ((start < r->start && r->start < end) || (start < r_end && r_end < end)) return 0xFFFFFFFFu;
  }
  // The new record goes to the front whatever its start; order is restored only by
  // of_sort_region_list.
  auto* r = new (std::nothrow) of_unclaimed_region{start, size, region_head(M)};
  if (!r) SIM_PANIC("of_add_available_region: unable to allocate memory");
  set_region_head(M, r);
  return 0;
}

// Returns 1 after taking the range out of a single free region that holds all of it, and 0 with
// the list unchanged if there is none.
int of_claim_region(MCM* mcm, uint64_t start, uint64_t size) {
  GenericMachine* M = machine_of(mcm);
  if (!M) return 0;
  uint64_t end = start + size;
  for (of_unclaimed_region* r = region_head(M); r; r = r->next) {
    uint64_t s = r->start, r_end = r->start + r->size;
    if (s == start) {
      // The claim is cut from the front. Taking a whole region leaves its record in the list with
      // size 0, so a too-small record is passed over in case another one has the same start.
      if (r->size >= size) {
        r->start = end;
        r->size = r_end - end;
        return 1;
      }
      continue;
    }
    // The claim reaches exactly to the region's end, so only the part in front remains.
    if (s < start && end == r_end) {
      r->size = start - s;
      return 1;
    }
    if (s < start && start < r_end && end <= r_end) {
      // The claim lies inside, so the region splits. Taking 0x2000 to 0x3000 out of 0x1000 to
      // 0x5000 shrinks this record to size 0x1000 and adds 0x3000 with size 0x2000. The branch
      // above has taken equal ends, so the added part is never empty.
      r->size = start - s;
      of_add_available_region(mcm, end, r_end - end);
      return 1;
    }
  }
  return 0;
}

void of_sort_region_list(MCM* mcm) {
  GenericMachine* M = machine_of(mcm);
  if (!M) return;
  of_unclaimed_region* sorted = nullptr;
  for (of_unclaimed_region* r = region_head(M); r;) {
    // insert_sorted overwrites r->next, so the successor is saved first. The same records are
    // relinked without allocation; only their order and the head change.
    of_unclaimed_region* next = r->next;
    insert_sorted(sorted, r);
    r = next;
  }
  set_region_head(M, sorted);
}

uint32_t of_release_region(MCM* mcm, uint64_t start, uint64_t size) {
  GenericMachine* M = machine_of(mcm);
  if (!M) return 0xFFFFFFFFu;
  // The add, the sort and the merging must keep this order: the merge compares just neighbours in
  // the list, and those are neighbours in memory only after sorting.
  uint32_t result = of_add_available_region(mcm, start, size);
  of_sort_region_list(mcm);
  for (bool merged = true; merged;) {
    merged = false;
    // Each merge restarts the pass, and the loop ends after a full pass that joins nothing. n is
    // unlinked before it is deleted.
    for (of_unclaimed_region* r = region_head(M); r && r->next; r = r->next) {
      of_unclaimed_region* n = r->next;
      if (r->start + r->size == n->start) {
        r->size += n->size;
        r->next = n->next;
        delete n;
        merged = true;
        break;
      }
    }
  }
  return result;
}

void OpenFirmware(IOPDesc* iop) {
  ThreadState* T = iop->T;
  GenericMachine* M = T ? T->M : nullptr;
  if (!M) return;
  // Must run before the tree is fetched and its built flag tested. Without a built tree the call
  // returns with GPR3 untouched.
  OpenFirmware_Init(M);
  OF_DeviceTree* tree = OF_Machine_Tree(M);
  if (!tree || !tree->built) return;
  OF_ClientCall cc{};
  cc.args = SimSupport_Arg(iop, 4);
  Call c{iop, M, tree, &cc};
  uint32_t name_address;
  std::string service;
  if (!c.cell(0, &name_address) || !c.string(name_address, &service) || !c.cell(4, &cc.nargs) ||
      !c.cell(8, &cc.nret))
    return;
  snprintf(cc.service, sizeof cc.service, "%s", service.c_str());
  if (const OF_Service* s = find_service(cc.service)) {
    // GPR3 tells the guest only that the service exists. It is cleared before the handler runs,
    // and a handler reports its own failure in a result cell.
    SET_GPR(iop, 3, 0);
    s->handler(s->id, c);
    return;
  }
  // An unknown name has no known layout, so the error always goes to offset 24. GPR3 becomes -1
  // only if that store succeeds.
  if (fw_real_write(iop, cc.args + 24, 4, OF_ERROR)) {
    SET_GPR(iop, 3, ~0ull);
    sim_do_warning(WARN_NORMAL, "Open Firmware: Unsupported service '%s'", cc.service);
  }
}

}  // extern "C"

uint32_t SimOpenFirmware(IOPDesc* iop) {
  OpenFirmware(iop);
  // The value is 1 whatever the service did; the outcome reaches the guest through GPR3 and the
  // argument array.
  return 1;
}
