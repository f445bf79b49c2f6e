// The machine's configuration: options, machine types, the topology and the
// keys that GenericMachine_SimConfig_Init reads from the property list.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/alloc.h"
#include "foundation/callbacks.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "machine/interrupts.h"
#include "machine/machine_env.h"
#include "machine/machine_settings.h"
#include "machine/memory_devices.h"

// Turns the text of a property list into the numeric configuration of a machine. Small typed
// readers supply a default for an absent key and record malformed text in one static buffer, which
// keeps the first message until it is cleared. GenericMachine_SimConfig_Init clears it, then sets
// the base clock, topology, switches, memory and distributed SMP, runs the registered callbacks
// and builds the chip modules. The order matters, since later steps read counts that earlier ones
// stored. A refused configuration gives 0, and Machine_Config_Error returns the recorded text.
const MachineOptionRow machine_option_table[MO_last_option + 1] = {
    {MO_STRICT, "STRICT", 1, "strict enforcement of the architecture rules"},
    {MO_NO_ROM, "NO_ROM", 0, "No ROM"},
    {MO_NO_RAM, "NO_RAM", 0, "No RAM"},
    {MO_NO_PPCIC, "NO_PPCIC", 0, "No PPCIC"},
    {MO_NO_DEVICES, "NO_DEVICES", 0, "No Memory mapped devices"},
    {MO_MEMORY_OVERFLOW, "MEMORY_OVERFLOW", 1, "send extra addresses to the memory overflow agent"},
    {MO_INJECTION_DELIVERS_INTERRUPT, "INJECTION_DELIVERS_INTERRUPT", 0,
     "Deliver Interrupts on Injection"},
    {MO_ASSOCIATIVE, "ASSOCIATIVE", 0, "tavrin,associativity in openfirmware tree"},
    {MO_CONSOLE_CR, "CONSOLE_CR", 0, "Add a CR at end of console output lines"},
    {MO_DO_READ_BUSY, "DO_READ_BUSY", 0, "The delay for a memory read depends on if it is busy."},
    {MO_last_option, nullptr, 0, nullptr},
};

// Row 5 is the simulated generation; the other rows are reserved models.
static const char* const machine_type_names[MT_N + 1] = {
    "NONE",        "RESERVED_1",  "RESERVED_2",  "RESERVED_3",  "RESERVED_4",  "NIVRA",
    "RESERVED_6",  "RESERVED_7",  "RESERVED_8",  "RESERVED_9",  "RESERVED_10", "RESERVED_11",
    "RESERVED_12", "RESERVED_13", "RESERVED_14", "RESERVED_15", "RESERVED_16", "RESERVED_17",
    "RESERVED_18", "RESERVED_19", "RESERVED_20", "RESERVED_21", "RESERVED_22", "RESERVED_23",
    "RESERVED_24", "RESERVED_25", "RESERVED_26", "RESERVED_27", nullptr};
// Pins MT_N at 28. With a larger MT_N and no new name the array would still compile, its extra
// rows null, and MachineName_2_Type would hand a null name to StrCaseEqual.
static_assert(sizeof machine_type_names / sizeof machine_type_names[0] == 29,
              "29 machine-type rows");

// ---------------------------------------------------------------------------
// Typed lookups with the defaults the default property lists carry.

static const char* cfg_text(PropertyList* l, const char* key) {
  if (!l) return nullptr;
  const char* t = PropertyList__GetString(l, key);
  // An empty value counts as absent: the typed readers then return their default without an error,
  // and cfg_has says no.
  return (t && *t) ? t : nullptr;
}

static bool cfg_has(PropertyList* l, const char* key) { return cfg_text(l, key) != nullptr; }

// The first malformed or out-of-range value met while a machine is built; the
// machine is not built when there is one.
static char config_error[512];

// Returns the static buffer itself, not a copy. The text is empty when nothing was refused and
// changes with the next check or configuration.
const char* Machine_Config_Error(void) { return config_error; }

// Uses the same buffer as the configuration steps, so a failed check is also reported through
// Machine_Config_Error. The message lasts until GenericMachine_SimConfig_Init clears the buffer.
int Machine_Config_Check(PropertyList* list) {
  config_error[0] = 0;
  return Machine_Settings_Check(list, config_error, sizeof config_error);
}

static void config_refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void config_refuse(const char* format, ...) {
  // The first message wins. When a malformed number is replaced by its default and that default
  // then fails a range check, the malformed number is still what gets reported.
  if (config_error[0]) return;
  va_list ap;
  va_start(ap, format);
  vsnprintf(config_error, sizeof config_error, format, ap);
  va_end(ap);
}

// GenericMachine_SimConfig_Init asks this after config_topology, once the base clock and every
// core have declared their time domains in M->mtd. A null machine counts as fitting.
int Machine_Config_Clocks_Fit(GenericMachine* M) {
  if (!M || !M->mtd.tick_overflow) return 1;
  config_refuse(
      "the machine's clocks (processor/cpu_frequency, base_frequency, "
      "processor/timebase_frequency) need more ticks per second than the tick clock can count: "
      "choose frequencies whose least common multiple is smaller");
  return 0;
}

// Only records the problem. The calling reader goes on with its default, and
// GenericMachine_SimConfig_Init fails later, when it finds the buffer not empty.
static void bad_value(const char* key, const char* value, const char* what) {
  if (!config_error[0])
    snprintf(config_error, sizeof config_error, "property %s: '%s' is %s", key, value, what);
}

static uint64_t cfg_u64(PropertyList* l, const char* key, uint64_t dflt) {
  const char* t = cfg_text(l, key);
  if (!t) return dflt;
  int rc = 0;
  uint64_t v = STRING2INT_rc(t, &rc);
  if (!rc) bad_value(key, t, "not a number");
  return rc ? v : dflt;
}

static uint64_t cfg_size(PropertyList* l, const char* key, uint64_t dflt) {
  const char* t = cfg_text(l, key);
  if (!t) return dflt;
  int rc = 0;
  // The 1024 makes the suffixes binary: 64M reads as 67108864, the same as the 64ull << 20
  // fallback in config_memory.
  uint64_t v = STRING2SCALED_INT_rc_warn(t, &rc, 1024, 0);
  if (!rc) bad_value(key, t, "not a size (a number and an optional K, M, G, T or P)");
  return rc ? v : dflt;
}

static int32_t cfg_bool(PropertyList* l, const char* key, int32_t dflt) {
  const char* t = cfg_text(l, key);
  if (!t) return dflt;
  int rc = 0;
  int v = STRING2BOOLEAN_rc(t, &rc);
  if (!rc) bad_value(key, t, "not a boolean (on, off, true, false, 1 or 0)");
  // Folds any true result to exactly 1, so the stored switches are 0 or 1.
  return rc ? (v ? 1 : 0) : dflt;
}

static double cfg_float(PropertyList* l, const char* key, double dflt) {
  const char* t = cfg_text(l, key);
  if (!t) return dflt;
  char* end = nullptr;
  double v = strtod(t, &end);
  // Refuses text with no leading number (end == t) and text with anything after it, so 0.5x is an
  // error and not 0.5.
  if (!end || end == t || *end) {
    bad_value(key, t, "not a number");
    return dflt;
  }
  return v;
}

// The format must hold exactly one int conversion, which receives i. Callers pass the general
// setting as dflt, so that a numbered key overrides it.
static uint64_t cfg_u64f(PropertyList* l, uint64_t dflt, const char* fmt, int i) {
  char key[256];
  snprintf(key, sizeof key, fmt, i);
  return cfg_u64(l, key, dflt);
}

// ---------------------------------------------------------------------------

void Machine_Option_Add_Default_Values(PropertyList* list, const char* prefix) {
  char p[256];
  if (prefix && *prefix)
    snprintf(p, sizeof p, "%s/machine_option", prefix);
  else
    snprintf(p, sizeof p, "machine_option");
  // Stops before the MO_last_option row, whose name is null.
  for (int i = 0; i < MO_last_option; i++) {
    const MachineOptionRow& r = machine_option_table[i];
    PropertyList__AddDefaultString(list, p, r.name, r.dflt ? "TRUE" : "FALSE", r.comment);
  }
}

void Machine_Options_Init(Machine_Options* options, PropertyList* list) {
  for (int i = 0; i < MO_last_option; i++) {
    char key[128];
    snprintf(key, sizeof key, "machine_option/%s", machine_option_table[i].name);
    // Values are stored by row position and the id in the row is not consulted, while readers
    // index with the MO_ constants. The table rows must therefore stay in the order of the enum.
    options->machine_options[i] = cfg_bool(list, key, machine_option_table[i].dflt);
  }
}

// Gives 0 for a null or unknown name, which is also the row of NONE. A caller cannot tell these
// cases apart by the result.
int MachineName_2_Type(const char* name) {
  if (!name) return 0;
  for (int i = 1; i < MT_N; i++)
    if (StrCaseEqual(name, machine_type_names[i])) return i;
  return 0;
}

const char* MachineType_2_Name(int id) {
  // The upper bound keeps the closing null row from being returned as a name.
  if (id < 0 || id >= MT_N) return "Not-Found";
  return machine_type_names[id];
}

void Machine_Add_Default_Values(PropertyList*, const char*) {}

// The text defaults repeat the numeric fallbacks in config_memory, such as 64M and 64ull << 20.
// Change both together, or a list without these defaults describes a different machine.
void MBUS_Add_Default_Values(PropertyList* list, const char* prefix) {
  PropertyList__AddDefaultString(list, prefix, "memory_regions", "1", "# of memory regions");
  PropertyList__AddDefaultString_Public(list, prefix, "memory_start", "0",
                                        "address of first byte of memory");
  PropertyList__AddDefaultString_Public(list, prefix, "memory_size", "64M",
                                        "number of bytes of memory");
  PropertyList__AddDefaultString(list, prefix, "memory_alloc_size", "256M",
                                 "size of memory chunk to allocate");
  PropertyList__AddDefaultString(list, prefix, "memory_file", nullptr,
                                 "file to use for initial memory contents");
  PropertyList__AddDefaultString(list, prefix, "swapmemory_file", nullptr,
                                 "name of file to swap memory to");
  // Goes under ROM whatever prefix the caller gave; the prefix applies only to the memory keys
  // above.
  ROM_Add_Default_Values(list, "ROM");
  menv_cop_add_default_values(list);
}

// Call this after GenericMachine_SimConfig_Init, which sets do_emulate_FP back to 0.
void setemulateFPConfig(GenericMachine* M, int flag) {
  if (M) M->mach_conf.do_emulate_FP = flag ? 1 : 0;
}
void setbitaccuratemode(GenericMachine* M, int flag) {
  if (M) M->bit_accurate_mode = flag ? 1 : 0;
}
void setvsxcheckspecialmode(GenericMachine* M, int flag) {
  if (M) M->vsx_check_special = flag ? 1 : 0;
}
void setfusedsprmode(GenericMachine* M, int flag) {
  if (M) M->fused_mode = flag ? 1 : 0;
}

MCM* GenericMachine_Get_MCM(GenericMachine* M, unsigned i) {
  // Checks the configured count as well as the built one, because the two differ while modules are
  // being added. During its own construction a module is already counted but its slot is still
  // null, so the result can be null without an error message.
  if (!M || !M->mcm || i >= M->mach_conf.num_mcms || i >= M->actual_num_mcms) {
    SIM_ERROR("bad mcm number: %d", (int)i);
    return nullptr;
  }
  return M->mcm[i];
}

// Only ever grows the set of modules. A smaller configured count leaves the existing ones in
// place, and an equal count returns at once if the table exists.
void SET_NUM_MCMS(GenericMachine* M, PropertyList* list) {
  unsigned n = M->mach_conf.num_mcms;
  if (n < M->actual_num_mcms) return;
  if (n == M->actual_num_mcms && M->mcm) return;
  // Asks for at least one slot, since an allocation of zero elements may return null and would be
  // taken for a failure.
  MCM** table = TYPED_CALLOC(MCM*, n ? n : 1);
  if (!table) SIM_PANIC("SET_NUM_MCMS: allocation failed");
  // Moves the pointers only: modules already built keep their addresses, and just the old table is
  // freed.
  for (unsigned i = 0; i < M->actual_num_mcms; i++) table[i] = M->mcm[i];
  PELKO_FREE(M->mcm);
  // The new table is installed before the loop, so that a module under construction can reach the
  // earlier ones through GenericMachine_Get_MCM.
  M->mcm = table;
  for (unsigned i = M->actual_num_mcms; i < n; i++) {
    M->actual_num_mcms = i + 1;  // chip modules may look at the count while they are built
    table[i] = menv_mcm_init(M, (int)i, list);
  }
  M->actual_num_mcms = n;
}

static void run_config_init(GenericMachine* M, PropertyList* list) {
  // The cast fixes the signature a callback on this list must have: its data word, the machine,
  // the property list. f->next is read after the call, so a callback must not free its own entry.
  for (Callback_Function* f = Callback_List_First(CB_CONFIG_INIT); f; f = f->next)
    reinterpret_cast<void (*)(uint64_t, GenericMachine*, PropertyList*)>(f->function)(f->data, M,
                                                                                      list);
}

// Rounds up to a power of two: 0 and 1 give 1, 3 gives 4. Above 1 << 63 the shift drops the last
// bit, the p test ends the loop and the result is 0.
static uint64_t pow2_ceiling(uint64_t x) {
  uint64_t p = 1;
  while (p < x && p) p <<= 1;
  return p;
}

// Gives 0 for both 0 and 1. Applied to pow2_ceiling it yields the number of bits needed to tell x
// values apart: 3 becomes 4, then 2.
static unsigned log2_floor(uint64_t x) {
  unsigned n = 0;
  while (x > 1) {
    x >>= 1;
    n++;
  }
  return n;
}

static int config_topology(GenericMachine* M, PropertyList* list) {
  machine_config& c = M->mach_conf;
  MachineTopConfig& t = c.top_config;
  // The settings table keeps each of these from 1 to a few hundred.
  c.num_mcms = (uint32_t)cfg_u64(list, "number_of_MCMs", 1);
  t.num_of_nodes = (uint32_t)cfg_u64(list, "nodes", 1);
  t.num_of_chips = (uint32_t)cfg_u64(list, "chips", 1);
  if (t.num_of_nodes == 0 || t.num_of_chips == 0 || c.num_mcms == 0) return 0;
  // Each node needs at least one chip: the node of a chip is its index
  // divided by the chips per node.
  if (t.num_of_chips < t.num_of_nodes) {
    config_refuse("number of chips (%d) is smaller than the number of nodes (%d)",
                  (int)t.num_of_chips, (int)t.num_of_nodes);
    return 0;
  }
  uint64_t cpus = cfg_u64(list, "cpus", 1);
  // cpus counts cores per chip module, so 2 modules with 4 cpus make 8 cores to share among the
  // chips.
  uint64_t total = (uint64_t)c.num_mcms * cpus;
  if (total < t.num_of_chips)
    sim_do_warning(WARN_NORMAL, "%d chips with %d cpus gives 0 cores", (int)t.num_of_chips,
                   (int)cpus);
  t.chip_config = TYPED_CALLOC(ChipTopConfig, t.num_of_chips);
  uint64_t cores = 0;
  // Cannot be 0, because fewer chips than nodes was refused above. With 4 chips and 2 nodes it is
  // 2: chips 0 and 1 go to node 0, chips 2 and 3 to node 1.
  uint32_t per_node = t.num_of_chips / t.num_of_nodes;
  for (uint32_t i = 0; i < t.num_of_chips; i++) {
    ChipTopConfig& ch = t.chip_config[i];
    ch.node_id = i / per_node;
    // Three layers, each the default of the next: an even share, cores_per_chip, then the chip's
    // own key. With 8 cores on 2 chips each gets 4; if chip/1/cores_per_chip is 2, the chips get 4
    // and 2 and the sum is 6.
    uint64_t n = total / t.num_of_chips;
    n = cfg_u64(list, "cores_per_chip", n);
    n = cfg_u64f(list, n, "chip/%d/cores_per_chip", (int)i);
    ch.num_of_cores = (uint32_t)n;
    cores += n;
  }
  if (cores == 0) {
    config_refuse(
        "the machine would have no core: %lu cores (number_of_MCMs times cpus) over %u "
        "chips, or cores_per_chip, give each chip none",
        (unsigned long)total, t.num_of_chips);
    return 0;
  }
  // Every thread of the machine has a presentation page of the interrupt
  // controller; a core has at least one thread.
  if (cores > (uint64_t)MAX_PPCIC_PROCESSOR) {
    config_refuse(
        "the machine would have %lu cores (number_of_MCMs, cpus, chips, cores_per_chip): it can "
        "have at most %d threads",
        (unsigned long)cores, MAX_PPCIC_PROCESSOR);
    return 0;
  }
  t.num_of_cores = (uint32_t)cores;
  t.core_config = TYPED_CALLOC(CoreTopConfig, cores ? cores : 1);
  // Counts cores across the whole machine and is the number used in the processor/<n>/ keys,
  // whereas the domain name uses chip and position. With 4 cores per chip, core 2 of chip 1 reads
  // processor/6/ and is called core-1-2.
  uint32_t k = 0;
  for (uint32_t i = 0; i < t.num_of_chips; i++) {
    ChipTopConfig& ch = t.chip_config[i];
    // Points into the machine-wide core array and is no allocation of its own, so it must not be
    // freed separately.
    ch.core_config = &t.core_config[k];
    for (uint32_t j = 0; j < ch.num_of_cores; j++, k++) {
      CoreTopConfig& co = t.core_config[k];
      uint64_t threads = cfg_u64(list, "processor/number_of_threads", 1);
      threads = cfg_u64f(list, threads, "processor/%d/number_of_threads", (int)k);
      co.num_of_threads = (uint32_t)threads;
      // These sums need zero to start from. The chip records come cleared from the allocation, but
      // t.num_of_threads is not reset here and must be 0 on entry.
      ch.num_of_threads += co.num_of_threads;
      t.num_of_threads += co.num_of_threads;
      Initialize_FreqSpec(&co.frequency);
      // The fallback 1/1 is a ratio to the base clock, which is why the base domain is declared
      // before the topology is read.
      get_plist_frequency_wd(list, "processor", (int)k, "cpu_frequency", &co.frequency, "1/1");
      char name[64];
      snprintf(name, sizeof name, "core-%u-%u", i, j);
      co.tdomain = TD_declare_time_domain(name, &M->mtd, &co.frequency);
    }
  }
  // Tested after the loop because thread counts can differ per core. 128 cores with 4 threads make
  // 512 and pass; with 8 threads they make 1024 and are refused.
  if (t.num_of_threads > (uint32_t)MAX_PPCIC_PROCESSOR) {
    config_refuse(
        "the machine would have %u threads (its cores times processor/number_of_threads): it can "
        "have at most %d",
        t.num_of_threads, MAX_PPCIC_PROCESSOR);
    return 0;
  }
  return 1;
}

static int config_memory(GenericMachine* M, PropertyList* list) {
  machine_config& c = M->mach_conf;
  // The settings table keeps the count from 1 to 16, the sizes from 1M to 4T.
  uint64_t n = cfg_u64(list, "memory_regions", 1);
  if (n < 1) n = 1;
  // The count bounds the loop that fills c.memory_regions, so it must not exceed the size of that
  // array.
  if (n > MAX_NUMBER_OF_MEMORY_REGIONS) n = MAX_NUMBER_OF_MEMORY_REGIONS;
  c.num_of_memory_regions = (uint32_t)n;
  c.memory_region_id_shift = (uint32_t)cfg_u64(list, "memory_region_id_shift", 0);
  uint64_t start = cfg_size(list, "memory_start", 0);
  uint64_t size = cfg_size(list, "memory_size", 64ull << 20);
  if (size == 0) size = 64ull << 20;
  c.memory_alloc_size = cfg_size(list, "memory_alloc_size", 256ull << 20);
  // 0 asks for a derived shift. Values above 63 are replaced too, as shifting a 64-bit number that
  // far is undefined.
  if (c.memory_region_id_shift == 0 || c.memory_region_id_shift > 63) {
    unsigned l = log2_floor(pow2_ceiling(size));
    // Takes the smallest shift that holds the size, but at least 32: 64M needs 26 and gets 32, 6G
    // rounds up to 8G and gets 33. memory_start is not part of this, so the check below has to
    // include it.
    c.memory_region_id_shift = l > 32 ? l : 32;
  }
  // Region r starts at r << memory_region_id_shift (plus memory_start): the
  // regions must neither overlap nor pass the end of the address space.
  if (n > 1 && (start + size - 1) >> c.memory_region_id_shift != 0) {
    // The test looks at the last byte. With shift 32, a 4G region at start 0 ends at 0xFFFFFFFF
    // and passes; from start 0x1000 it ends at 0x100000FFF and is refused. A single region has no
    // neighbour to overlap and skips the test.
    config_refuse(
        "memory_start plus memory_size (0x%lX) passes 1 << memory_region_id_shift (%u): the %lu "
        "memory regions would overlap",
        (unsigned long)(start + size), c.memory_region_id_shift, (unsigned long)n);
    return 0;
  }
  // Adds the bits of the region number to the shift. With shift 62, two regions need 63 and pass,
  // while four need 64 and are refused.
  if (c.memory_region_id_shift + log2_floor(pow2_ceiling(n)) > 63) {
    config_refuse(
        "%lu memory regions of 1 << memory_region_id_shift (%u) bytes each pass the end "
        "of the address space",
        (unsigned long)n, c.memory_region_id_shift);
    return 0;
  }
  c.memory_total_size = 0;
  for (uint32_t r = 0; r < c.num_of_memory_regions; r++) {
    memory_region& m = c.memory_regions[r];
    m.start = (r == 0) ? start : ((uint64_t)r << c.memory_region_id_shift) + start;
    m.size = size;
    // The end is inclusive, here as in the other ranges of this configuration.
    m.end = m.start + size - 1;
    c.memory_total_size += size;
  }
  // Rounds the count up so that the mask is a run of ones: 3 regions give 3, a single region gives
  // 0.
  c.memory_region_id_mask = (uint32_t)(pow2_ceiling(n) - 1);
  // Clears just the region number from an address: mask 3 and shift 32 give 0xFFFFFFFCFFFFFFFF.
  // The cast must come before the shift, because shifting a 32-bit value by 32 or more is
  // undefined.
  c.memory_region_offset_mask = ~((uint64_t)c.memory_region_id_mask << c.memory_region_id_shift);
  // Divides the size of one region, not the total, and reads the chip count that config_topology
  // stored.
  c.memory_size_per_chip = size / (c.top_config.num_of_chips ? c.top_config.num_of_chips : 1);
  return 1;
}

// Each chip's interrupt controller occupies ppcic/start to ppcic/end (or its
// MCM/<n>/ value): a start above the end would make a region that ends
// before it begins. A machine without the controller has no such region.
static int config_ppcic(GenericMachine* M, PropertyList* list) {
  // Reads the option array, so Machine_Options_Init must have filled M->options by now.
  if (M->options.machine_options[MO_NO_PPCIC]) return 1;
  for (uint32_t n = 0; n < M->mach_conf.num_mcms; n++) {
    char start_key[48], end_key[48];
    snprintf(start_key, sizeof start_key, "MCM/%u/ppcic/start", n);
    snprintf(end_key, sizeof end_key, "MCM/%u/ppcic/end", n);
    // Start and end fall back independently. A module that sets only its own end is checked
    // against the shared ppcic/start.
    const char* start_name = cfg_has(list, start_key) ? start_key : "ppcic/start";
    const char* end_name = cfg_has(list, end_key) ? end_key : "ppcic/end";
    uint64_t start = cfg_u64(list, start_name, 0);
    uint64_t end = cfg_u64(list, end_name, 0);
    if (start > end) {
      config_refuse(
          "%s (0x%lX) is above %s (0x%lX): the interrupt controller's region would end before it "
          "starts",
          start_name, (unsigned long)start, end_name, (unsigned long)end);
      return 0;
    }
  }
  return 1;
}

static int config_dsmp(GenericMachine* M, PropertyList* list) {
  machine_config& c = M->mach_conf;
  c.distributed_smp_support_enable = cfg_bool(list, "enable_distributed_smp_support", 0);
  if (!c.distributed_smp_support_enable) return 1;
  uint64_t nf = cfg_u64(list, "fbar_regions", 0);
  // Both limits are checked before any array is filled: fbar_regions is indexed by region and
  // dsmp_memory_region by chip module.
  if (nf > MAX_FBAR_REGIONS || c.num_mcms > MAX_DSMP_MCMS) {
    config_refuse(
        "distributed SMP supports at most %u FBAR regions and %u chip modules (got %lu and %u)",
        MAX_FBAR_REGIONS, MAX_DSMP_MCMS, (unsigned long)nf, c.num_mcms);
    return 0;
  }
  c.num_fbar_regions = (uint32_t)nf;
  for (uint32_t i = 0; i < c.num_fbar_regions; i++) {
    fbar_region& f = c.fbar_regions[i];
    uint64_t fsize = cfg_u64f(list, 0, "fbar/%d/size", (int)i);
    f.start = cfg_u64f(list, 0, "fbar/%d/start", (int)i);
    f.end = f.start + fsize - 1;
    f.hole_start = cfg_u64f(list, 0, "fbar/%d/hole", (int)i);
    // The hole has the same length as the region, so there is no separate size key for it.
    f.hole_end = f.hole_start + fsize - 1;
    f.near_mcm = (uint32_t)cfg_u64f(list, 0, "fbar/%d/near_mcm", (int)i);
    f.far_mcm = (uint32_t)cfg_u64f(list, 0, "fbar/%d/far_mcm", (int)i);
    f.user_data = nullptr;
    // Size 0 needs its own test: with start 0 the end wraps to all ones and would look like a
    // valid range. The end < start tests catch ranges that pass the top of the address space:
    // start 0xFFFFFFFFFFFFF000 with size 0x2000 ends at 0xFFF.
    if (fsize == 0 || f.near_mcm >= c.num_mcms || f.far_mcm >= c.num_mcms || f.end < f.start ||
        f.hole_end < f.hole_start) {
      config_refuse(
          "FBAR region %u: size 0x%lX, near chip module %u, far chip module %u do not fit the "
          "machine",
          i, (unsigned long)fsize, f.near_mcm, f.far_mcm);
      return 0;
    }
  }
  uint32_t largest = 0;
  for (uint32_t m = 0; m < c.num_mcms; m++) {
    uint64_t s = cfg_u64f(list, 0, "mcm/%d/dsmp_memory_system", (int)m);
    if (s >= MAX_DSMP_MEMORY_REGIONS) {
      config_refuse("mcm/%u/dsmp_memory_system %lu is beyond the %u memory systems", m,
                    (unsigned long)s, MAX_DSMP_MEMORY_REGIONS);
      return 0;
    }
    c.dsmp_memory_region[m] = (uint32_t)s;
    if (s > largest) largest = (uint32_t)s;
  }
  // The count follows the highest number in use, so gaps are included. Modules on systems 0 and 2
  // give 3, and system 1 then needs a valid size too, or the loop below refuses the machine.
  c.num_dsmp_memory_regions = largest + 1;
  for (uint32_t k = 0; k < c.num_dsmp_memory_regions; k++) {
    c.dsmp_regions[k].start = cfg_u64f(list, 0, "dsmp_memory_system/%d/memory_start", (int)k);
    uint64_t size = cfg_u64f(list, 0, "dsmp_memory_system/%d/memory_size", (int)k);
    c.dsmp_regions[k].end = c.dsmp_regions[k].start + size - 1;
    if (size == 0 || c.dsmp_regions[k].end < c.dsmp_regions[k].start) {
      config_refuse(
          "dsmp_memory_system/%u: memory_start 0x%lX and memory_size 0x%lX do not make a "
          "memory range",
          k, (unsigned long)c.dsmp_regions[k].start, (unsigned long)size);
      return 0;
    }
  }
  return 1;
}

// Returns 1 when the machine is configured and 0 when it is refused. A null machine gives 0 before
// the buffer is cleared, so the error text may then stem from an earlier call.
int GenericMachine_SimConfig_Init(GenericMachine* M, PropertyList* list) {
  if (!M) return 0;
  config_error[0] = 0;
  machine_config& c = M->mach_conf;
  // 1. The base clock: base_frequency, else the first core's frequency, which
  // then cannot be a ratio of the base clock itself.
  Initialize_FreqSpec(&M->base_freq_spec);
  if (cfg_has(list, "base_frequency")) {
    convert_plist_frequency(nullptr, "base_frequency", cfg_text(list, "base_frequency"),
                            &M->base_freq_spec);
  } else {
    const char* core = get_plist_string(list, "processor", 0, "cpu_frequency");
    if (core && (strchr(core, '/') || strchr(core, '*'))) {
      config_refuse(
          "processor/cpu_frequency '%s' is no frequency in Hz and base_frequency is not "
          "given: the machine has no base clock",
          core ? core : "");
      return 0;
    }
    get_plist_frequency(list, "processor", 0, "cpu_frequency", &M->base_freq_spec);
  }
  M->base_td = TD_declare_time_domain("base", &M->mtd, &M->base_freq_spec);
  if (!M->base_td) {
    config_refuse("the machine has no base clock (base_frequency, processor/cpu_frequency)");
    return 0;
  }
  // Placed after the base domain exists, since the idle scheduler takes its pace from it.
  menv_idle_scheduler_follow_base_clock(M);
  // 2-4. Topology.
  if (!config_topology(M, list) || config_error[0] || !Machine_Config_Clocks_Fit(M)) return 0;
  // 5. Switches and numbers.
  c.breakpt_inst_enable = cfg_bool(list, "enable_breakpoint_instruction", 1);
  c.sim_support_enable = cfg_bool(list, "enable_sim_support", 1);
  c.rtas_support_enable = cfg_bool(list, "enable_rtas_support", 1);
  // On for standalone programs (their own code runs the support calls); off
  // for machines that boot an operating system, whose user processes must not
  // reach the host.
  c.problem_state_services =
      cfg_bool(list, "problem_state_services", cfg_bool(list, "standalone_app", 0));
  c.chunky_instructions_default = cfg_u64(list, "chunky_instructions_default", 100000);
  c.max_sim_speed_limit_default = cfg_u64(list, "max_simulator_speed_limit_default", 0);
  c.config_fused = cfg_bool(list, "config_fused", 0);
  c.turbo_xlimit = (uintptr_t)cfg_u64(list, "turbo/xlimit", 2000);
  c.turbo_minimum = cfg_u64(list, "turbo/minimum", 20);
  c.turbo_maximum = cfg_u64(list, "turbo/maximum", 100000);
  c.turbo_debug = cfg_bool(list, "turbo/debug", 0);
  c.turbo_dynamic_debug = cfg_bool(list, "turbo/dynamic_debug", 0);
  c.turbo_standalone = cfg_bool(list, "turbo/standalone", 0);
  c.turbo_fmadd = cfg_bool(list, "turbo/fmadd", 1);
  c.turbo_block_registers = cfg_bool(list, "turbo/block_registers", 0);
  c.turbo_mftb = cfg_bool(list, "turbo/mftb", 0);
  c.turbo_nop = cfg_bool(list, "turbo/nop", 0);
  c.turbo_delay_on_priority_low = cfg_bool(list, "turbo/delay_on_priority_low", 0);
  c.turbo_MFTB_xtra = cfg_u64(list, "turbo/mftb_xtra", 1000);
  c.turbo_noop_delay = cfg_u64(list, "turbo/noop_delay", 1000);
  c.scalability_analysis_enable = cfg_bool(list, "enable_scalability_analysis", 0);
  c.htm_max_tbegin_nesting = (uint32_t)cfg_u64(list, "htm/max_tbegin_nesting", 0x3F);
  c.htm_cache_lines_log2 = (uint32_t)cfg_u64(list, "htm/cache_lines_log2", 6);
  c.htm_cache_set_size_log2 = (uint32_t)cfg_u64(list, "htm/cache_set_size_log2", 4);
  c.htm_os_supports_tm = cfg_bool(list, "htm/htm_os_supports_tm", 1);
  c.htm_TEXASR_extra_info = cfg_bool(list, "htm/TEXASR_extra_info", 0);
  c.htm_inject_transaction_fail_rate = cfg_float(list, "htm/inject_transaction_fail_rate", 0.0);
  // The constants from here to kips_format are not read from the property list; only the
  // enable_pontiv_nvram line between them consults a key.
  c.vmx_fake_mode = OFF;
  c.hexdump_file_name = nullptr;
  c.running_hypervisor = 0;
  // standalone_mode overrides the property, which is then not read at all, so a malformed value
  // goes unreported.
  c.enable_pontiv_nvram = standalone_mode ? 0 : cfg_bool(list, "enable_pontiv_nvram", 1);
  c.do_strict = 1;
  c.do_emulate_FP = 0;
  c.kips_format = 1;
  // 6. Memory.
  if (!config_memory(M, list) || !config_ppcic(M, list)) return 0;
  // The overflow agent's constant pattern is 1 to 8 bytes long.
  if (cfg_bool(list, "MEMORY_OVERFLOW/constant_reads", 0)) {
    // The default of 0 lies outside the range on purpose of the test: constant_reads without an
    // alignment is refused.
    uint64_t a = cfg_u64(list, "MEMORY_OVERFLOW/alignment", 0);
    if (a < 1 || a > 8) {
      config_refuse(
          "MEMORY_OVERFLOW/constant_reads needs MEMORY_OVERFLOW/alignment from 1 to 8 "
          "(the pattern's length in bytes)");
      return 0;
    }
  }
  // 7. Cache geometry and checkers.
  c.coherence_block_size = (int32_t)cfg_u64(list, "coherence_block_size", 128);
  c.cache_block_size = (int32_t)cfg_u64(list, "cache_block_size", 128);
  c.PTEG_RA_search_mask = ~0ull;
  // Written only when the key is present; otherwise the field keeps the value it had before this
  // call.
  if (cfg_has(list, "enable_page_cache_mode_checker"))
    c.page_cache_mode_checker_enable = cfg_bool(list, "enable_page_cache_mode_checker", 0);
  c.cache_contained_checker_enable = cfg_bool(list, "enable_cache_contained_checker", 0);
  c.translation_cache = cfg_bool(list, "translation_cache", 1);
  c.cache_contained_checker_type =
      menv_cache_type_by_name(cfg_text(list, "cache_contained_checker_type"));
  c.cache_contained_direct_mapped_enable =
      cfg_bool(list, "enable_cache_contained_direct_mapped", 0);
  // 8. Distributed SMP.
  if (!config_dsmp(M, list)) return 0;
  // 9. Other subsystems' configuration.
  run_config_init(M, list);
  // 10.
  uint64_t pt = cfg_u64(list, "pturbo_threads", 1);  // 0 to 64 (the settings table); 0 is 1
  // Stores the threads beyond the first: 4 becomes 3 and 1 becomes 0. The test for 0 keeps the
  // subtraction from wrapping to -1.
  c.pturbo_threads = (int32_t)(pt ? pt - 1 : 0);
  c.enable_phantom_mmio = 0;
  c.max_smt_quanta = 0x7FFFFFFF;
  // Comes after the other settings because menv_mcm_init receives M and may read any of them.
  SET_NUM_MCMS(M, list);
  // Malformed values read since the topology step surface here, as their readers only recorded
  // them and went on with defaults.
  return config_error[0] ? 0 : 1;
}
