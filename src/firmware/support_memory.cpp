// Support calls that act on the machine: copy and fill physical memory,
// start another processor or a free hardware thread, evaluate Tcl, switch the
// simulation mode, and look at guest memory on the guest's behalf.
#include <tcl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "processor/iop_desc.h"
#include "firmware/firmware.h"
#include "firmware/support_handlers.h"
#include "fixedpoint/semantics.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/memory_devices.h"
#include "machine/memory_map.h"
#include "memory/translate.h"
#include "observe/triggers.h"
#include "processor/exception.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

uint64_t SimSupport_Pthread_Count = 0;

namespace {

constexpr uint64_t MINUS_ONE = ~0ull;
constexpr uint64_t START_CPU_MSR = 0x8000000000000002ull;  // 64-bit mode, recoverable interrupt
constexpr uint64_t DEFAULT_PTHREAD_STACK = 0x100000;

uint64_t arg(IOPDesc* iop, int n) { return SimSupport_Arg(iop, n); }
void result(IOPDesc* iop, uint64_t v) { SET_GPR(iop, 3, v); }

uint32_t device_major(GenericMachine* M, int* cache, const char* name) {
  if (*cache < 0) *cache = (int)DeviceMgr__GetDeviceMajorNum(M->devmgr, name);
  return (uint32_t)*cache;
}

bool canonical(IOPDesc* iop, uint64_t* address) {
  uint32_t status = 0;
  return PA_canonical(iop, nullptr, address, &status) == 1 && status == 0;
}

// The inclusive end of the configured memory region or the device that
// holds pa, in *end; false when nothing does. The overflow agent (which
// takes every address nothing else claims) and holes (which fail every
// access) are no memory to copy or fill.
bool memory_end(GenericMachine* M, uint64_t pa, uint64_t* end) {
  const machine_config& c = M->mach_conf;
  for (uint32_t r = 0; r < c.num_of_memory_regions && r < MAX_NUMBER_OF_MEMORY_REGIONS; r++) {
    if (pa >= c.memory_regions[r].start && pa <= c.memory_regions[r].end) {
      *end = c.memory_regions[r].end;
      return true;
    }
  }
  if (M->actual_num_mcms == 0 || !M->mcm || !M->mcm[0]) {
    sim_do_error(__FILE__, __LINE__, "bad mcm number: %d", 0);
    return false;
  }
  MemoryMap* map = MCM_Memory_Map(M->mcm[0]);
  MapListElement* e = map ? MemMap_SearchByAddr(map, pa) : nullptr;
  if (!e || (map->internal_mappings && e == map->internal_mappings->overflow) ||
      e->mmapi == &G_MMAPI_HOLE)
    return false;
  *end = e->end;
  return true;
}

// Whether every byte from pa to pa + n - 1 (n >= 1) lies in memory regions
// and devices: checking the two ends alone would let a range run through
// the gaps between them, where a copy of gigabytes takes minutes and lands
// in host memory the overflow agent allocates page by page.
bool range_in_memory(GenericMachine* M, uint64_t pa, uint64_t n) {
  uint64_t last = pa + n - 1;
  if (last < pa) return false;
  for (uint64_t a = pa;;) {
    uint64_t end;
    if (!memory_end(M, a, &end)) return false;
    if (end >= last) return true;
    a = end + 1;
  }
}

// The host address of a byte of plain RAM, or null.
uint8_t* ram_byte(MemoryClient* client, uint64_t pa) {
  auto* page = static_cast<uint8_t*>(Memory_Plain_RAM_Page(client, pa & ~0xFFFull));
  return page ? page + (pa & 0xFFF) : nullptr;
}

bool all_ram(MemoryClient* client, uint64_t pa, uint64_t n) {
  for (uint64_t page = pa & ~0xFFFull; page <= pa + n - 1; page += 4096) {
    if (!Memory_Plain_RAM_Page(client, page)) return false;
    if (page + 4096 < page) break;
  }
  return true;
}

bool new_error(uint32_t errors_before) {
  return !errors_before && (stop_simulation & STOP_SIM_ERROR);
}

// Copies n bytes (n >= 1) from src to dest with the effect of copying one
// byte at a time in ascending address order, overlapping ranges included:
// pieces of plain RAM go through the host's memory a page at a time (with
// their writes reported as the memory map reports them), others a byte at a
// time through the memory map. A destination a few bytes above its source
// repeats the source's first bytes: once they are written, the copy takes
// them from what it wrote, in pieces that double. False when an error that
// a device reported ended the copy.
bool copy_ascending(MemoryClient* client, uint64_t dest, uint64_t src, uint64_t n) {
  const bool forward_overlap = src < dest && dest - src < n;
  const uint64_t k = dest - src;
  const bool repeat_from_dest = forward_overlap && all_ram(client, dest, n);
  const uint32_t errors_before = stop_simulation & STOP_SIM_ERROR;
  uint8_t bounce[4096];
  for (uint64_t done = 0; done < n;) {
    uint64_t from = src + done, to = dest + done;
    uint64_t piece = std::min<uint64_t>(n - done, 4096 - (to & 0xFFF));
    if (forward_overlap) {
      if (done < k) {
        piece = std::min(piece, k - done);  // none of these source bytes is written yet
      } else if (repeat_from_dest) {
        uint64_t m = done / k * k;  // the bytes written so far repeat with period k
        from = to - m;
        piece = std::min(piece, m);
      }
    }
    piece = std::min<uint64_t>(piece, 4096 - (from & 0xFFF));
    const uint8_t* host_from = ram_byte(client, from);
    bool ram =
        host_from && ram_byte(client, to) && (!forward_overlap || done < k || repeat_from_dest);
    if (ram) {
      memcpy(bounce, host_from, (size_t)piece);
      PA_copy_buffer_directly_to_memory(client, to, bounce, (int)piece, 1);
    } else {
      PA_copy_memory_directly_to_memory(client, to, src + done, (int)piece, 1);
    }
    done += piece;
    if (new_error(errors_before)) return false;
  }
  return true;
}

uint32_t phys_copy(IOPDesc* iop) {
  ThreadState* T = iop->T;
  uint64_t dest = arg(iop, 4), src = arg(iop, 5);
  uint32_t n = (uint32_t)arg(iop, 6);
  if (!canonical(iop, &src)) {
    sim_do_error(__FILE__, __LINE__, "1: Error in SimPhysMemCopy(1)");
    result(iop, 0);
    return 1;
  }
  if (!canonical(iop, &dest)) {
    sim_do_error(__FILE__, __LINE__, "2: Error in SimPhysMemCopy(1)");
    result(iop, 0);
    return 1;
  }
  if (n == 0) {
    result(iop, 0);
    return 1;
  }
  GenericMachine* M = T->M;
  if (!range_in_memory(M, dest, n) || !range_in_memory(M, src, n)) {
    result(iop, 0);
    sim_do_error(__FILE__, __LINE__, "Bad address for copy: %d bytes from 0x%016lX to 0x%016lX",
                 (int)n, (unsigned long)src, (unsigned long)dest);
    return 1;
  }
  result(iop, copy_ascending(T->memclient, dest, src, n) ? n : 0);
  return 1;
}

}  // namespace

uint32_t SimPhysMemCopy(IOPDesc* iop) { return phys_copy(iop); }

uint32_t SimFastRevMemCopy(IOPDesc* iop) {
  sim_do_warning(WARN_NORMAL, "SimFastRevMemCopy() obsolete!!");
  sim_do_warning(WARN_NORMAL, "   please use SimPhysMemCopy() which is safe for overlaps");
  return phys_copy(iop);
}

uint32_t SimPhysMemSet(IOPDesc* iop) {
  ThreadState* T = iop->T;
  uint64_t address = arg(iop, 4), n = arg(iop, 6);
  if (!canonical(iop, &address)) {
    sim_do_error(__FILE__, __LINE__, "Error in SimPhysMemSet(1)");
    result(iop, 0);
    return 1;
  }
  if (n == 0) {
    result(iop, 0);
    return 1;
  }
  if (!range_in_memory(T->M, address, n)) {
    result(iop, 0);
    sim_do_error(__FILE__, __LINE__, "Bad address for memset: %ld bytes from 0x%016lX", (long)n,
                 (unsigned long)address);
    return 1;
  }
  uint64_t value = arg(iop, 5);
  const uint32_t errors_before = stop_simulation & STOP_SIM_ERROR;
  for (uint64_t done = 0; done < n;) {
    uint64_t piece = n - done > (1u << 30) ? (1u << 30) : n - done;
    if (value != 0)
      PA_set_memory_directly(T, address + done, (int)piece, (int)(value & 0xFF), 1);
    else
      PA_clear_memory_directly(T, address + done, (int)piece, 1);
    done += piece;
    if (new_error(errors_before)) {
      result(iop, 0);
      return 1;
    }
  }
  result(iop, n);
  return 1;
}

uint32_t SimStartCPU(IOPDesc* iop) {
  ThreadState* T = iop->T;
  GenericMachine* M = T->M;
  uint64_t number = arg(iop, 4);
  ProcessorState* P = nullptr;
  if (M && M->devmgr)
    P = (ProcessorState*)DeviceMgr__GetDevice(
        M->devmgr, device_major(M, &M->major_processor, "Processor"), (uint32_t)number);
  if ((uint32_t)number == (uint32_t)T->thread_id_in_machine) {
    sim_do_error(__FILE__, __LINE__, "SimStartCPU for your own cpu (%d)", (int)number);
    result(iop, MINUS_ONE);
    return 1;
  }
  if (!P || !P->smt_threads || P->num_threads == 0) {
    sim_do_error(__FILE__, __LINE__,
                 "you are not simulating enough processors, check your defaults.tcl");
    result(iop, MINUS_ONE);
    return 1;
  }
  for (uint32_t i = 0; i < P->num_threads; i++) SMTA_InitState(P, &P->smt_threads[i]);
  ThreadState* target = &P->smt_threads[0];
  uint64_t start = arg(iop, 5) & ~3ull;
  // The target's CFAR, PC and MSR are written as an instruction of that
  // thread would write them, with their write triggers.
  IOPDesc on_target = *iop;
  on_target.T = target;
  Write_MSR_And_PC(&on_target, START_CPU_MSR, start, start);
  target->_gpr[3].value = arg(iop, 6);
  Thread_RunState(target, "SimSupport: SimStartCPU callthrough");
  result(iop, 1);
  return 1;
}

uint32_t SimPthreadCreate(IOPDesc* iop) {
  ThreadState* T = iop->T;
  GenericMachine* M = T->M;
  uint64_t descriptor = arg(iop, 4), stack = arg(iop, 5), thread_id = arg(iop, 6);
  if (stack == 0) stack = DEFAULT_PTHREAD_STACK;
  SIM_PRINT(
      "Receiving a pthread_create request with start=0x%016lX, stacksize=0x%016lX, and "
      "threadid=0x%016lX\n",
      (unsigned long)descriptor, (unsigned long)stack, (unsigned long)thread_id);
  ThreadState* N = nullptr;
  uint32_t minor = 0;
  if (M && M->devmgr) {
    uint32_t major = device_major(M, &M->major_thread, "Thread");
    uint32_t count = DeviceMgr__GetDeviceCount(M->devmgr, major);
    for (uint32_t i = 0; i < count && !N; i++) {
      uint32_t m = DeviceMgr__GetIndexMinor(M->devmgr, major, i);
      auto* t = (ThreadState*)DeviceMgr__GetDevice(M->devmgr, major, m);
      if (t && t->x_threadState != CPU_RUNNING) {
        N = t;
        minor = m;
      }
    }
  }
  if (!N) {
    sim_do_error(__FILE__, __LINE__,
                 "Can't find a free CPU or thread on which to start new pthread\n");
    return 1;
  }
  for (int i = 0; i < 32; i++) {
    N->_gpr[i].value = T->_gpr[i].value;
    N->xx_vsxr[i].value.q_uval64[1] = T->xx_vsxr[i].value.q_uval64[1];
    N->xx_vsxr[i].value.q_uval64[0] = 0;
  }
  uint64_t c = ++SimSupport_Pthread_Count;
  uint64_t pc = 0, toc = 0;
  Read_Mapped_Memory_Reg(T->memclient, descriptor, 8, &pc, 0, 1);
  Read_Mapped_Memory_Reg(T->memclient, descriptor + 8, 8, &toc, 0, 1);
  N->_PC.value = pc & Reg_Mask(N->_PC);
  N->_PC.value_has_been_assigned = 1;
  SIM_PRINT("Just set PC to 0x%016lX\n", (unsigned long)pc);
  N->_gpr[2].value = toc;
  SIM_PRINT("Just set TOC (gpr[2]) to 0x%016lX\n", (unsigned long)toc);
  N->_gpr[1].value = M->mach_conf.memory_regions[0].size - 112 - stack * c;
  N->_gpr[3].value = thread_id;
  ProcessorState* P = N->processor;
  if (P && P->x_cpuState == CPU_NOT_BOOTED) {
    SIM_PRINT("booting core %d\n", P->core_id);
    CPU_RunState(P, "SimPthreadCreate");
  }
  SIM_PRINT("Setting Thread %d:%d to be in running state\n", P ? P->core_id : 0, (int)minor);
  Thread_RunState(N, "SimPthreadCreate");
  return 1;
}

uint32_t SimTclEval(IOPDesc* iop) {
  uint64_t ea = arg(iop, 4);
  int64_t n = (int64_t)arg(iop, 5);  // the largest length must not overflow the + 1
  // A negative length reads nothing.
  int64_t limit = n >= 4096 - 1 ? 4096 : n < 0 ? 1 : n + 1;
  std::vector<char> script((size_t)limit + 1, 0);
  if (!EA_copy_string_from_memory(iop, ea, script.data(), (unsigned)limit)) {
    result(iop, 0);
    return 1;
  }
  Tcl_Interp* interp = pelko_common.interp;
  result(iop, interp && safe_Tcl_Eval(interp, script.data()) == TCL_OK ? 1 : 0);
  return 1;
}

uint32_t SimModeSimple(IOPDesc* iop) {
  if (iop->T && iop->T->M) Mode_Change(iop->T->M, MODE_SIMPLE);
  return 1;
}

uint32_t SimModeTurbo(IOPDesc* iop) {
  if (iop->T && iop->T->M) Mode_Change(iop->T->M, MODE_TURBO);
  return 1;
}

uint32_t SimTranslateRange(IOPDesc* iop) {
  uint64_t ea = arg(iop, 4), n = arg(iop, 5);
  if (n == 0) return 1;
  uint64_t end = ea + n;  // exclusive; wraps for a range that runs past the top
  // The results are discarded, so a huge range is cut at 4 GB of pages rather
  // than keeping the simulator busy for ages.
  for (uint64_t pieces = 0; pieces < (1u << 20); pieces++) {
    AXD axd = INITIAL_AXD;
    axd.ea = ea;
    axd.length = 1;
    axd.func = MMU_STORE;
    axd.iop = iop;
    (void)Straight_EA2PA(iop, &axd);
    uint64_t next = (ea & ~0xFFFull) + 0x1000;
    if (next == 0 || next - ea >= end - ea) break;
    ea = next;
  }
  return 1;
}

// ----- the traceback-table name -----

namespace {

// Reads guest bytes at effective addresses as instruction fetches, translating
// at the start and at each 4 KB boundary; no interrupt is left queued.
struct Fetch_Reader {
  IOPDesc* iop;
  AXD axd;
  bool translated = false;

  bool byte(uint64_t ea, uint8_t* out) {
    if (!translated || (ea & 0xFFF) == 0 || axd.ea + 1 != ea) {
      axd = INITIAL_AXD;
      axd.ea = ea;
      axd.length = 1;
      axd.func = MMU_IFETCH;
      axd.iop = iop;
      translated = Straight_EA2PA(iop, &axd) != 0;
      Discard_Instruction_Bound_Exceptions(iop, 0);
      if (!translated) return false;
    } else {
      axd.ea = ea;
      axd.pa++;
    }
    uint64_t v = 0;
    if (PA_Read_Memory_Effect(iop, &v, &axd, 1) != MMU_SUCCESS) return false;
    *out = (uint8_t)v;
    return true;
  }
  bool bytes(uint64_t ea, unsigned n, uint64_t* value) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; i++) {
      uint8_t b;
      if (!byte(ea + i, &b)) return false;
      v = (v << 8) | b;
    }
    *value = v;
    return true;
  }
};

}  // namespace

void SimSupport_Traceback_Name(IOPDesc* iop, uint64_t descriptor, char* out, unsigned size) {
  snprintf(out, size, "Unknown");
  Fetch_Reader r{iop, INITIAL_AXD};
  uint64_t entry;
  if (!r.bytes(descriptor, 8, &entry)) {
    sim_do_warning(WARN_NORMAL, "FindFunctionName: reading function_ptr failed");
    return;
  }
  uint64_t p = entry;
  for (;;) {
    uint64_t w;
    if (!r.bytes(p, 4, &w)) {
      sim_do_warning(
          WARN_NORMAL,
          "FindFunctionName: failed while looking for 0 word at start of traceback table");
      return;
    }
    p += 4;
    if (w == 0) break;
    if (p - entry > 32767) {
      sim_do_warning(WARN_NORMAL, "FindFunctionName: never found 0 at start of traceback table");
      return;
    }
  }
  uint64_t flags;
  if (!r.bytes(p, 8, &flags)) {
    sim_do_warning(WARN_NORMAL, "FindFunctionName: failed when reading the traceback flags");
    return;
  }
  p += 8;
  if (!((flags >> 38) & 1)) return;  // no name in the table
  if (flags & 0xFFFF) p += 4;        // parameter-type word
  if ((flags >> 45) & 1) p += 4;     // traceback offset
  uint64_t length;
  if (!r.bytes(p, 2, &length)) {
    sim_do_warning(WARN_NORMAL, "FindFunctionName: failed when reading the name length");
    return;
  }
  p += 2;
  if (length < 1) {
    out[0] = 0;
    return;
  }
  unsigned max = size - 1 < 1023 ? size - 1 : 1023;
  unsigned n = length < max ? (unsigned)length : max;
  for (unsigned i = 0; i < n; i++) {
    uint8_t b;
    if (!r.byte(p + i, &b)) {
      sim_do_warning(WARN_NORMAL, "FindFunctionName: failed when reading name at idx=%d", (int)i);
      snprintf(out, size, "Unknown");
      return;
    }
    out[i] = (char)b;
  }
  out[n] = 0;
}

uint32_t SimFindFunctionName(IOPDesc* iop) {
  (void)arg(iop, 4);
  char name[1024];
  SimSupport_Traceback_Name(iop, arg(iop, 5), name, sizeof name);
  SIM_PRINT("FindFunctionName: %s\n", name);
  return 1;
}
