// The device tree a guest operating system expects of a Power server's Open
// Firmware, built from the machine's configuration: root, processors, memory,
// boot ROM, options, RTAS, interrupt presentation, NVRAM and /chosen, and two
// nodes that name the simulator. Handles follow creation order, so the order
// of the steps below is part of what the guest sees.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "firmware/device_tree.h"
#include "foundation/debug_flags.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "foundation/startup.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "machine/time_domain.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

namespace {

// One property of a fixed table.
struct Fixed_Property {
  // Each row becomes one property of the current node through Builder::table, which adds rows in
  // array order, so moving a row changes the handles of the properties after it.
  const char* name;
  ValueType_e type;
  // The number for VALUE_INT rows; text carries the value of a string row and is null for the
  // numeric ones.
  uint64_t value;
  const char* text;
};

// The RTAS services and settings the /rtas node names (after its name).
constexpr Fixed_Property rtas_properties[] = {
    {"rtas-size", VALUE_INT, 32768, nullptr},
    {"restart-rtas", VALUE_INT, 1000, nullptr},
    {"nvram-fetch", VALUE_INT, 1001, nullptr},
    {"nvram-store", VALUE_INT, 1002, nullptr},
    {"get-time-of-day", VALUE_INT, 1003, nullptr},
    {"set-time-of-day", VALUE_INT, 1004, nullptr},
    {"set-time-for-power-on", VALUE_INT, 1005, nullptr},
    {"freeze-time-base", VALUE_INT, 1029, nullptr},
    {"thaw-time-base", VALUE_INT, 1030, nullptr},
    {"start-cpu", VALUE_INT, 1032, nullptr},
    {"stop-self", VALUE_INT, 1031, nullptr},
    {"query-cpu-stopped-state", VALUE_INT, 1033, nullptr},
    {"event-scan", VALUE_INT, 1006, nullptr},
    {"rtas-event-scan-rate", VALUE_INT, 1, nullptr},
    {"check-exception", VALUE_INT, 1007, nullptr},
    {"read-pci-config", VALUE_INT, 1009, nullptr},
    {"write-pci-config", VALUE_INT, 1010, nullptr},
    {"tavrin,read-pci-config", VALUE_INT, 1011, nullptr},
    {"tavrin,write-pci-config", VALUE_INT, 1012, nullptr},
    {"tavrin,get-xive", VALUE_INT, 1050, nullptr},
    {"tavrin,set-xive", VALUE_INT, 1051, nullptr},
    {"tavrin,int-on", VALUE_INT, 1052, nullptr},
    {"tavrin,int-off", VALUE_INT, 1053, nullptr},
    {"set-indicator", VALUE_INT, 1014, nullptr},
    {"display-character", VALUE_INT, 1013, nullptr},
    {"system-reboot", VALUE_INT, 1023, nullptr},
    {"tavrin,nmi-register", VALUE_INT, 1037, nullptr},
    {"rtas-version", VALUE_INT, 1, nullptr},
    {"tavrin,display-line-length", VALUE_INT, 80, nullptr},
};

// Passed to Builder::wides as nine 64-bit elements, with the count written out at the call in
// build_cpus; a change in length has to be made in both places.
constexpr uint64_t pa_features[9] = {
    0x4000F63FC70080C0ull, 0x8000000000000000ull, 0x0000800080008000ull,
    0x8000800080008000ull, 0x80008000C0008000ull, 0x8000800080008000ull,
    0x8000800080008000ull, 0x8000800080008000ull, 0x8000000000000000ull,
};

// Real-address bits the interrupt presentation layout needs.
constexpr uint64_t PPCIC_REAL_MODE_BITS = 0x3FFFE000000ull;

// Carries the state shared by the build steps: the tree, the machine and the path of the current
// node. begin() sets that path and the property helpers add to whatever it names, so a node's
// properties must all be added before the next begin().
struct Builder {
  OF_DeviceTree* tree;
  GenericMachine* M;
  char node[MAXSTRLEN];  // path of the node being filled

  // Adds the node parent/name and makes it current; its handle.
  int begin(const char* parent, const char* name) {
    // The node field doubles as the output buffer; its MAXSTRLEN (256) bytes are the size
    // Define_OF_Node expects.
    return Define_OF_Node(tree, node, parent, name);
  }
  void str(const char* name, const char* value) {
    OF_AddNode_Property(tree, node, name, VALUE_STR, 0, value);
  }
  void num(const char* name, uint64_t value) {
    OF_AddNode_Property(tree, node, name, VALUE_INT, value, nullptr);
  }
  void empty(const char* name) { OF_AddNode_Property(tree, node, name, VALUE_EMPTY, 0, nullptr); }
  void computed(const char* name, OF_ENUM kind) {
    OF_AddNode_Property(tree, node, name, VALUE_ENUM, kind, nullptr);
  }
  void cells(const char* name, const std::vector<uint32_t>& v) {
    OF_AddNode_Property_Array(tree, node, name, VALUE_ARRAY, 0, v.data(), (int)v.size());
  }
  void wides(const char* name, const uint64_t* v, size_t n) {
    OF_AddNode_Property_Array(tree, node, name, VALUE_ARRAY64, 0, v, (int)n);
  }
  // A frequency in Hz: one cell when it fits 32 bits, else two (64 bits).
  void frequency(const char* name, uint64_t hz) {
    // For example, 512,000,000 Hz is stored as VALUE_INT, while 5,000,000,000 Hz exceeds
    // 4,294,967,295 and is stored as VALUE_ADDR.
    OF_AddNode_Property(tree, node, name, hz > 0xFFFFFFFFull ? VALUE_ADDR : VALUE_INT, hz, nullptr);
  }
  void table(const Fixed_Property* rows, size_t n) {
    for (size_t i = 0; i < n; i++)
      OF_AddNode_Property(tree, node, rows[i].name, rows[i].type, rows[i].value, rows[i].text);
  }
  bool associative() const { return M->options.machine_options[MO_ASSOCIATIVE] != 0; }
};

// Devices of a class in minor order.
std::vector<void*> devices_of(GenericMachine* M, const char* klass) {
  std::vector<std::pair<uint32_t, void*>> found;
  // Without a device manager the list stays empty, and the callers then see a machine with no
  // devices of that class.
  if (M->devmgr) {
    uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, klass);
    uint32_t count = DeviceMgr__GetDeviceCount(M->devmgr, major);
    for (uint32_t i = 0; i < count; i++) {
      uint32_t minor = DeviceMgr__GetIndexMinor(M->devmgr, major, i);
      found.emplace_back(minor, DeviceMgr__GetDevice(M->devmgr, major, minor));
    }
  }
  // Index order need not be minor order, so the pairs are sorted by minor. build_cpus numbers
  // threads by position in this list, which makes the order visible to the guest.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<void*> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}

// Must run first, because the top-level nodes of the later steps are added under the root made
// here.
void build_root(Builder& b) {
  b.begin("", "");  // "/"
  // The root's own properties are added with an empty parent path, the same form that the
  // top-level nodes pass to begin().
  strcpy(b.node, "");
  b.str("model", "Pelko,Simulated-System");
  b.str("name", "device-tree");
  const char* type = MachineType_2_Name(b.M->machine_type);
  b.str("device_type", type ? type : "Not-Found");
  b.str("compatible", "PowerPC-System");
  // Two address cells and two size cells mean that a reg entry of a child is a 64-bit address
  // followed by a 64-bit size, as build_memory and build_interrupt_controller write them.
  b.num("#address-cells", 2);
  b.num("#size-cells", 2);
}

// Adds one node per processor, numbered by its first hardware thread. It also fills cpu_table,
// which build_nvram_and_chosen reads later.
void build_cpus(Builder& b, uint32_t machine_threads) {
  GenericMachine* M = b.M;
  b.begin("", "cpus");
  b.str("name", "cpus");
  // One address cell and no size cell: the reg of a processor is a single thread number.
  b.num("#address-cells", 1);
  b.num("#size-cells", 0);
  if (M->mach_conf.top_config.num_of_threads > 1) b.str("smp-enabled", "");

  // The width follows the highest thread number in hexadecimal: 16 threads end at f, 256 end at
  // ff. With 32 threads and 4 per processor, the second processor is PowerPC@04.
  const char* format = machine_threads <= 16    ? "PowerPC@%x"
                       : machine_threads <= 256 ? "PowerPC@%02x"
                                                : "PowerPC@%03x";
  // Number of the current processor's first thread, a running sum of the thread counts before it.
  // Two processors of 4 threads get 0 and 4.
  uint32_t first = 0;
  int index = 0;
  for (void* d : devices_of(M, "Processor")) {
    auto* P = static_cast<ProcessorState*>(d);
    // A missing device uses up neither a thread number nor a cpu_table slot, so the numbering
    // stays dense.
    if (!P) continue;
    uint32_t n = P->num_threads;
    char unit[64];
    snprintf(unit, sizeof unit, format, first);
    int handle = b.begin("/cpus", unit);
    // Processors beyond the table's 512 entries still get a node; just their handle is not
    // recorded.
    if (index < OF_CPU_TABLE_SIZE) b.tree->cpu_table[index] = handle;
    b.num("reg", first);
    b.str("status", "okay");
    char name[MAXSTRLEN];
    snprintf(name, sizeof name, "PowerPC,%s", P->type ? P->type : "");
    b.str("name", name);
    b.str("device_type", "cpu");
    b.num("cpu-version", P->_PVR.value);
    b.frequency("clock-frequency", FreqSpec_Frequency(P->freq_spec));
    b.frequency("timebase-frequency", FreqSpec_Frequency(&P->timebase_freq_spec));
    // One server number per thread, and for the second list a pair of thread number and 255. With
    // first = 4 and two threads, the lists are 4, 5 and 4, 255, 5, 255.
    std::vector<uint32_t> servers, gservers;
    for (uint32_t i = 0; i < n; i++) {
      servers.push_back(first + i);
      gservers.push_back(first + i);
      gservers.push_back(255);
    }
    b.cells("tavrin,ppc-interrupt-server#s", servers);
    b.cells("tavrin,ppc-interrupt-gserver#s", gservers);
    // The last cell places the processor in its domain; build_memory puts the chip number in the
    // same position.
    if (b.associative()) b.cells("tavrin,associativity", {2, 0, (uint32_t)P->domain_id});
    // Taken from the first thread on behalf of the whole processor, or 0 when it has no threads.
    uint32_t slb = (n && P->smt_threads) ? (uint32_t)P->smt_threads[0].slb_entries : 0;
    b.num("tavrin,slb-size", slb);
    b.num("slb-size", slb);
    // One configured block size serves both caches, as block size and as line size; the cache
    // sizes and set counts are reported as 0.
    uint32_t block = (uint32_t)M->mach_conf.cache_block_size;
    b.num("i-cache-size", 0);
    b.num("i-cache-sets", 0);
    b.num("i-cache-block-size", block);
    b.num("i-cache-line-size", block);
    b.num("d-cache-size", 0);
    b.num("d-cache-sets", 0);
    b.num("d-cache-block-size", block);
    b.num("d-cache-line-size", block);
    b.empty("64-bit");
    b.num("tavrin,vmx", 2);
    b.num("tavrin,dfp", 1);
    b.num("tavrin,purr", 1);
    b.num("tavrin,spurr", 1);
    b.num("reservation-granule-size", P->mcm ? (uint32_t)P->mcm->reservation_granule_size : 0);
    b.empty("32-64-bridge");
    if (P->options[PO_FP_GENERAL_PURPOSE_INSTRUCTIONS_SUPPORTED]) b.empty("general-purpose");
    if (P->options[PO_FP_GRAPHICS_INSTRUCTIONS_SUPPORTED]) b.empty("graphics");
    b.wides("tavrin,pa-features", pa_features, 9);
    // All of bits 25 to 41 must be set in the mask. A full 42-bit mask, 0x3FFFFFFFFFF, passes; one
    // that lacks any of these bits raises the error.
    if ((P->real_mode_mask & PPCIC_REAL_MODE_BITS) != PPCIC_REAL_MODE_BITS)
      SIM_ERROR("REAL_MODE_MASK must be at least 42 bits for PowerPC Interrupt Controller");
    first += n;
    index++;
  }
}

// Describes memory twice: as nodes, one per region and chip, and as the list of ranges the guest
// may claim.
void build_memory(Builder& b) {
  GenericMachine* M = b.M;
  const machine_config& c = M->mach_conf;
  // A chip count of 0 is treated as 1, so that a configured region still gets a node.
  uint32_t chips = c.top_config.num_of_chips ? c.top_config.num_of_chips : 1;
  // The second bound keeps the index inside the fixed region array even if the configured count is
  // larger.
  for (uint32_t r = 0; r < c.num_of_memory_regions && r < MAX_NUMBER_OF_MEMORY_REGIONS; r++) {
    for (uint32_t chip = 0; chip < chips; chip++) {
      // With a region at 0 and 0x40000000 bytes per chip, chip 1 gets base 0x40000000 and the name
      // memory@40000000.
      uint64_t base = c.memory_regions[r].start + chip * c.memory_size_per_chip;
      char unit[64];
      snprintf(unit, sizeof unit, "memory@%lX", (unsigned long)base);
      b.begin("", unit);
      b.str("name", "memory");
      b.str("device_type", "memory");
      // Stored as a kind rather than a value, so the guest reads the map as it is at that moment
      // and not as it was during the build.
      b.computed("available", MEMORY_AVAILABLE_MAP);
      const uint64_t reg[2] = {base, c.memory_size_per_chip};
      b.wides("reg", reg, 2);
      if (b.associative()) b.cells("tavrin,associativity", {2, 0, chip});
    }
  }
  // Emptied before it is filled, so that ranges from an earlier build are not listed a second
  // time.
  of_free_region_list(M);
  // These are the configured regions with their full sizes, not the per-chip pieces named by the
  // nodes above.
  for (uint32_t r = 0; r < c.num_of_memory_regions && r < MAX_NUMBER_OF_MEMORY_REGIONS; r++)
    of_add_available_region(b.tree->mcm, c.memory_regions[r].start, c.memory_regions[r].size);
}

void build_fixed_nodes(Builder& b) {
  b.begin("", "openprom");
  b.str("name", "openprom");
  b.str("device_type", "BootROM");
  b.str("model", "OpenFirmware 3 Emulation by Pelko");
  b.str("relative-addressing", "");

  b.begin("", "options");
  b.str("name", "options");
  b.str("tavrin,fw-clientipaddr", "127.0.0.1");
  b.str("tavrin,fw-gatewayipaddr", "255.255.255.255");
  b.str("tavrin,fw-netmask", "127.0.0.1");

  // Whether this node exists shifts the handles of everything created after it.
  if (b.M->mach_conf.rtas_support_enable) {
    b.begin("", "rtas");
    b.str("name", "rtas");
    b.table(rtas_properties, sizeof rtas_properties / sizeof rtas_properties[0]);
    if (b.associative()) b.cells("tavrin,associativity-reference-points", {0, 2});
  }

  for (const char* name : {"quendalor", "pelko"}) {
    b.begin("", name);
    b.str("name", name);
    b.num("#address-cells", 1);
    b.num("version", get_pelko_version_info());
  }
}

// Gives each thread one 4096-byte page of presentation registers, found through its chip's PPCIC
// region in the memory map. The caller has already checked that the tree's MCM is not null.
void build_interrupt_controller(Builder& b, uint32_t threads) {
  GenericMachine* M = b.M;
  MCM* mcm = b.tree->mcm;
  const MachineTopConfig& t = M->mach_conf.top_config;
  // The first core's thread count stands for all cores; without a core configuration it is taken
  // as 1.
  uint32_t per_core = t.core_config ? t.core_config[0].num_of_threads : 1;
  uint32_t per_chip = (uint32_t)mcm->num_cpus * per_core;
  b.begin("", "interrupt-controller");
  b.str("name", "interrupt-controller");
  b.str("device_type", "PowerPC-External-Interrupt-Presentation");
  b.empty("interrupt-controller");
  b.str("compatible", "tavrin,ppc-xicp");
  b.str("model", "Tavrin, Orlavine, PowerPC-PIC, 00");
  // A start and a count: server numbers 0 up to threads - 1.
  b.cells("tavrin,interrupt-server-ranges", {0, threads});
  b.num("tavrin,interrupt-buid-size", 20);
  b.empty("built-in");
  std::vector<uint64_t> reg;
  MemoryMap* map = MCM_Memory_Map(mcm);
  for (uint32_t i = 0; i < threads; i++) {
    char region[32];
    // With 2 processors of 4 threads, per_chip is 8, so thread 11 belongs to PPCIC_1 and its page
    // lies 3 * 4096 = 0x3000 bytes into that region. The zero tests avoid a division by zero.
    snprintf(region, sizeof region, "PPCIC_%u", per_chip ? i / per_chip : 0);
    // Without a memory map the base is 0, and just the page offset within the chip is reported.
    uint64_t start = map ? MemMap_StartByName(map, region) : 0;
    reg.push_back(start + (per_chip ? i % per_chip : 0) * 4096ull);
    reg.push_back(4096);
  }
  b.wides("reg", reg.data(), reg.size());
}

// Runs last because /chosen refers to results of earlier steps: the first processor's handle and
// the number of records made so far.
void build_nvram_and_chosen(Builder& b) {
  b.begin("", "nvram");
  b.str("name", "nvram");
  b.str("device_type", "nvram");
  b.empty("used-by-rtas");
  b.empty("built-in");
  b.str("tavrin,loc-code", "U0.1-P1-X1");
  b.num("#bytes", 0x1E000);

  b.begin("", "chosen");
  b.str("name", "chosen");
  b.num("stdin", 0);
  // The stdout property names itself: the console has no node of its own.
  Set_stdout_handle(b.tree, (int32_t)b.tree->num_nodes + 1);
  // This must be the next record created after the handle was computed from num_nodes; a property
  // added in between would take that handle instead.
  b.num("stdout", (uint32_t)b.tree->stdout_ihandle);
  // The handle that build_cpus stored for the first processor.
  b.num("cpu", (uint32_t)b.tree->cpu_table[0]);
  b.str("bootpath", "/pci@fff7f09000/ide@1/hd0,1:yaboot.chrp");
  b.num("mmu", 0xDEADBEEF);
  b.str("bootargs", "rw ppcdbg=phb_init");
}

}  // namespace

extern "C" {

// The first handle set stays: once the value differs from -1, later calls change nothing.
void Set_stdout_handle(OF_DeviceTree* tree, int32_t handle) {
  if (tree && tree->stdout_ihandle == -1) tree->stdout_ihandle = handle;
}

// Checks its inputs, resets the record lists and the handle count, then runs the steps in their
// fixed order. A missing first MCM leaves the tree unbuilt, so a later call can try again.
void OF_BuildDeviceTree(OF_DeviceTree* tree, GenericMachine* M) {
  if (!tree || !M) return;
  if (M->actual_num_mcms == 0 || !M->mcm || !M->mcm[0]) {
    SIM_ERROR("bad mcm number: %d", 0);
    return;
  }
  // A direct second call gets a warning, whereas OpenFirmware_Init tests the flag itself and
  // returns quietly.
  if (tree->built) {
    sim_do_warning(WARN_NORMAL, "OF_BuildDeviceTree: Tree already built");
    return;
  }
  // Set before the first record is added, so a call to OpenFirmware_Init during the build would
  // not start another one.
  tree->built = true;
  tree->first = tree->last = tree->top = nullptr;
  tree->by_handle.clear();
  // Needed before the steps run: build_memory and build_interrupt_controller take the MCM from the
  // tree.
  tree->mcm = M->mcm[0];
  tree->num_nodes = 0;
  uint32_t threads = M->mach_conf.top_config.num_of_threads;

  Builder b{tree, M, ""};
  build_root(b);
  // The name width comes from the number of registered Thread devices, while the interrupt
  // controller below uses the configured thread count.
  build_cpus(b, (uint32_t)devices_of(M, "Thread").size());
  build_memory(b);
  build_fixed_nodes(b);
  build_interrupt_controller(b, threads);
  build_nvram_and_chosen(b);
  if (DEBUG_ON(DEBUG_OPEN_FIRMWARE)) OF_Print_Device_Tree(tree);
}

void OpenFirmware_Init(GenericMachine* M) {
  OF_DeviceTree* tree = OF_Machine_Tree(M);
  if (tree && !tree->built) OF_BuildDeviceTree(tree, M);
}

// The loaders call this after placing a program; no thread setting applies.
void POSTFIRMWARE_SETTINGS(GenericMachine*) {}

}  // extern "C"
