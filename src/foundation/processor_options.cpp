// Default property values of a machine and the processor options.
#include "foundation/processor_options.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "foundation/hooks.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/psv.h"

// Built from the same list as the enum Processor_Option, so record i has id i and the table can be
// indexed by option number. The two value columns of the list are dropped here: an option's
// default comes from Search_PSV_Value. The extra last record has a null name, so loops over names
// must stop before PO_LAST.
const PO_record PO_list[PO_LAST + 1] = {
#define PROCESSOR_OPTION(name, public_flag, default_value, nivra_value, description) \
  {PO_##name, #name, description, public_flag},
#include "foundation/processor_options.def"
#undef PROCESSOR_OPTION
    {PO_LAST, nullptr, nullptr, 0},
};

const IDNamePair Processor_Name_and_Type[] = {
    {ProcType_NIVRA, "NIVRA"},
    {0, nullptr},
};

// Maps a name to its type number, and a null or unknown name to ProcType_NONE. For example "
// NIVRA" loses its two leading blanks and gives 14.
extern "C" uint32_t ProcessorName_2_Type(const char* name) {
  if (!name) return ProcType_NONE;
  // Blanks around the given name do not count either.
  while (*name == ' ') name++;
  // The copy lets trailing blanks be cut without writing to the caller's string; a name longer
  // than 63 characters is truncated before the look-up.
  char trimmed[64];
  snprintf(trimmed, sizeof trimmed, "%s", name);
  remove_trailing_char(trimmed, ' ');
  uint32_t id = Name2ID(Processor_Name_and_Type, trimmed);
  // Name2ID reports an unknown name as 0xFFFFFFFF, which must not leave here as a type number.
  return id == 0xFFFFFFFFu ? ProcType_NONE : id;
}

extern "C" const char* ProcessorType_2_Name(uint32_t type) {
  return ID2Name(Processor_Name_and_Type, type);
}

// ---- Defaults ----

struct Default_Row {
  const char* key;
  // A null value makes the row a no-op: PropertyList__AddDefaultString returns before it touches
  // the list.
  const char* value;
  const char* comment;
  // Decides the entry's is_visible flag; the Tcl listings leave out entries that are not visible.
  bool is_public;
};
static const Default_Row machine_defaults[] = {
    {"enable_sim_support", "TRUE", "special sim support for cut-thrus", false},
    {"enable_rtas_support", "TRUE", "special RTAS support by Pelko", false},
    {"enable_breakpoint_instruction", "TRUE", "special breakpoint instruction support by Pelko",
     false},
    {"enable_pontiv_nvram", "TRUE", nullptr, false},
    {"chunky_instructions_default", "100000",
     "default number of instructions to run in chunky mode: used for 'set chunky on'", false},
    {"max_simulator_speed_limit_default", "0",
     "default maximum simulator speed, used to limit how fast we run for interactive use (0 is no "
     "max "
     "threshold, run as fast as we can)",
     false},
    {"htm/max_tbegin_nesting", "0x03F", "number of nested tbegin operations", false},
    {"htm/cache_lines_log2", "6", "number of cache line in TM cache", false},
    {"htm/cache_set_size_log2", "4", "number of cache lines in a congruence set", false},
    {"htm/htm_os_supports_tm", "TRUE", "does the OS support TM operations", true},
    {"htm/TEXASR_extra_info", "FALSE",
     "add non-architected info (used cache line count, failure info) into TEXASR", false},
    {"htm/inject_transaction_fail_rate", "0.0",
     "force otherwise successful transactions to randomly fail at this rate (if > 0.0) [0.0,1.0]",
     false},
    {"config_fused", "FALSE", "configure two normal cores in 1LPAR", false},
    {"turbo/xlimit", "2000", "limits the number of translated frames", false},
    {"turbo/minimum", "20", "smallest number of instructions to run in turbo mode", false},
    {"turbo/maximum", "100000", "largest number of instructions to run in turbo mode", false},
    {"turbo/debug", "FALSE", "turbo mode honors debug flags", false},
    {"turbo/dynamic_debug", "FALSE", "turbo mode honors T->turbo.instruction_debug (e.g. from gdb)",
     false},
    {"turbo/standalone", "FALSE", "agressive turbo mode optimization for standalone applications",
     false},
    {"turbo/fmadd", "TRUE", "turbo mode does fused multiply-add (in its various forms)", false},
    {"turbo/mftb", "FALSE", "turbo mode does mftb", false},
    {"turbo/nop", "FALSE", "turbo mode short-circuits special nop instructions", false},
    {"turbo/delay_on_priority_low", "FALSE", "whether turbo should treat an or 1,1,1 as a delay",
     false},
    {"turbo/mftb_xtra", "1000", "number of \"extra\" cycles turbo should delay for MFTB", false},
    {"turbo/noop_delay", "1000",
     "number of \"extra\" cycles turbo should delay for the special xori r0,r0,0 noop", false},
    {"enable_scalability_analysis", "FALSE",
     "enable to causes scalability (parallel turbo) stats to be collected", false},
    {"enable_cache_contained_checker", "FALSE", "enable cache contained checker per processor",
     false},
    {"cache_contained_checker_type", "Tambrel_L2", "enable cache contained checker per processor",
     false},
    {"enable_cache_contained_direct_mapped", "FALSE",
     "enable direct-mapped mode for the cache contained checker (not implemented)", false},
    {"dsmp_memory_regions", "0", "number of unique system memory maps", false},
    {"fbar_regions", "0", "total number of FBAR regions, usually a multiple of 2", false},
    {"enable_distributed_smp_support", "FALSE",
     "each mcm has a unique main memory map with subsets of processors able to share SMP memory "
     "with 2 other mcms",
     false},
    {"pturbo_threads", "1", "Total number of host threads in pturbo mode: 1 or more.", false},
    {"translation_cache", "TRUE",
     "the interpreter keeps each thread's translations and decoded instructions (FALSE: every "
     "access takes the full translation)",
     false},
    {"basis", nullptr, nullptr, false},  // offered without a value: not added
};

// A hook that is not set is skipped, so its component simply adds no defaults.
static void run_defaults(void (*hook)(PropertyList*, const char*), PropertyList* list,
                         const char* prefix) {
  if (hook) hook(list, prefix);
}

// The order of the steps matters, because adding a default over an existing key replaces its value
// and keeps its comment. The table therefore wins over Machine_Option_Add_Default_Values, which
// runs first, and Machine_Add_Default_Values, which runs last, wins over everything before it.
// "processor/type" must be in the list before the processor step, which reads it to choose values.
extern "C" void base_Add_Default_Values(PropertyList* list, const char* prefix) {
  if (!list) return;
  run_defaults(foundation_hooks.Machine_Option_Add_Default_Values, list, prefix);
  char key[256];
  if (prefix && prefix[0])
    snprintf(key, sizeof key, "%s/start_tick", prefix);
  else
    snprintf(key, sizeof key, "start_tick");
  // Added through the update call itself, not as a default, so the entry is left visible.
  PropertyList__UpdatePropertyValue(list, key, "0", "tsim start time.", 1);
  for (const Default_Row& r : machine_defaults) {
    if (r.is_public)
      PropertyList__AddDefaultString_Public(list, prefix, r.key, r.value, r.comment);
    else
      Add_Hidden_Default_Value(list, prefix, r.key, r.value, r.comment);
  }
  // "ppcic" takes the place of the caller's prefix here, so these two keys are "ppcic/start" and
  // "ppcic/end" under any prefix.
  Add_Hidden_Default_Value(list, "ppcic", "start", "0x000003FFFE000000",
                           "PPC interrupt controller starting address");
  Add_Hidden_Default_Value(list, "ppcic", "end", "0x000003FFFE07FFFF",
                           "PPC interrupt controller ending address");
  // Set before the MCM hook runs, so that the hook can find or replace it.
  Add_Hidden_Default_Value(list, prefix, "number_of_MCMs", "1", nullptr);
  run_defaults(foundation_hooks.MCM_Add_Default_Values, list, prefix);
  run_defaults(foundation_hooks.MBUS_Add_Default_Values, list, prefix);
  Processor_Add_Default_Values(list, prefix);
  run_defaults(foundation_hooks.Machine_Add_Default_Values, list, prefix);
}

// The options in name order, case ignored (strcasecmp's order for these
// ASCII names), which is also the order of their keys: computed with the
// program, as the processor-specific table's start rows are.
namespace {
// The compile-time sort needs names it can read in a constant expression; PO_list is only const,
// so its names cannot be used there.
constexpr const char* po_names[PO_LAST] = {
#define PROCESSOR_OPTION(name, public_flag, default_value, nivra_value, description) #name,
#include "foundation/processor_options.def"
#undef PROCESSOR_OPTION
};
// Sorts option numbers, not names: names b, A, c at numbers 0, 1, 2 give the order 1, 0, 2. A
// position in the result is thus not an option number and must be mapped through the array before
// PO_list is indexed.
constexpr std::array<uint16_t, PO_LAST> Options_By_Name() {
  std::array<uint16_t, PO_LAST> order{};
  for (uint32_t i = 0; i < PO_LAST; i++) order[i] = (uint16_t)i;
  std::sort(order.begin(), order.end(), [](uint16_t a, uint16_t b) {
    return Name_Before_Ignoring_Case(po_names[a], po_names[b]);
  });
  return order;
}
constexpr std::array<uint16_t, PO_LAST> options_by_name = Options_By_Name();
}  // namespace

// Here i is an option number, not a position in options_by_name. A null value adds nothing.
static void add_option_default(PropertyList* list, const char* option_prefix, uint32_t i,
                               const char* value) {
  ConfigEntry* e =
      Add_Hidden_Default_Value(list, option_prefix, PO_list[i].name, value, PO_list[i].description);
  // The add has just cleared is_visible, so a public option gets it back here. The entry is null
  // when there was no value or the list refused the change.
  if (e && PO_list[i].is_public) e->is_visible = 1;
}

// PSV_Add_Default_Values then Processor_Option_Add_Default_Values, without a
// prefix, in one pass. The options' keys are then processor-specific keys as
// well: the first pass would add each option's value and the second its
// description and visibility, with a search of the table and of the list
// each. Here each key is added once, with both, and an option that the
// table has no value for is added as the second pass adds it.
static void add_psv_and_option_defaults(PropertyList* list, const char* type) {
  static constexpr char option_prefix[] = "processor_option";
  static constexpr size_t option_prefix_length = sizeof option_prefix - 1;
  struct Pass {
    PropertyList* list;
    const char* type;
    size_t next;  // in options_by_name: the options before it are added
    // Adds the options before the name (all when null) as the second pass
    // would, which finds the value in the table itself.
    void add_options_before(const char* name) {
      // The position is kept between calls, so all calls together walk the options once.
      for (; next < PO_LAST; next++) {
        uint32_t i = options_by_name[next];
        // Stops at an equal name too, leaving next on that option for the callback to match.
        if (name && strcasecmp(PO_list[i].name, name) >= 0) return;
        char key[512];
        join_strings(key, sizeof key, {option_prefix, "/", PO_list[i].name});
        add_option_default(list, option_prefix, i, Search_PSV_Value(type, key));
      }
    }
  } pass{list, type, 0};
  PSV_For_Each_Value(
      type,
      [](const char* key, const char* value, void* context) {
        auto* p = static_cast<Pass*>(context);
        // The slash test keeps out keys that merely begin with the same 16 characters. Reading
        // that position is within the string, since 16 characters have matched and at worst the
        // terminator follows.
        if (strncasecmp(key, option_prefix, option_prefix_length) == 0 &&
            key[option_prefix_length] == '/') {
          const char* name = key + option_prefix_length + 1;
          p->add_options_before(name);
          // A name that sorts after the last option leaves next at PO_LAST, one past the end of
          // options_by_name.
          if (p->next < PO_LAST) {
            uint32_t i = options_by_name[p->next];
            if (strcasecmp(PO_list[i].name, name) == 0) {
              add_option_default(p->list, option_prefix, i, value);
              p->next++;
              // Falling through would add the key a second time and hide a public option.
              return;
            }
          }
        }
        // Takes the keys outside "processor_option/" and those under it that name no known option.
        Add_Hidden_Default_Value(p->list, nullptr, key, value, nullptr);
      },
      &pass);
  // Adds the options that sort after the table's last option key.
  pass.add_options_before(nullptr);
}

extern "C" void Processor_Add_Default_Values(PropertyList* list, const char* prefix) {
  if (!list) return;
  // Read without the prefix, and null if not set. The pointer is to the list's own text, not a
  // copy, so "processor/type" must not be changed or deleted while it is in use.
  const char* type = PropertyList__GetString(list, "processor/type");
  // These three go in before the table passes to carry their descriptions: a later add of the same
  // key without a comment keeps the one already there.
  Add_Hidden_Default_Value(list, prefix, "processor/initial/PVR",
                           Search_PSV_Value(type, "processor/initial/PVR"),
                           "Initial Value of PVR register");
  Add_Hidden_Default_Value(list, prefix, "processor/floating_point_estimate_precision",
                           Search_PSV_Value(type, "processor/floating_point_estimate_precision"),
                           "Number of meaningful bits for floating point estimate instructions");
  Add_Hidden_Default_Value(list, prefix, "processor/PIR_bits_for_thread",
                           Search_PSV_Value(type, "processor/PIR_bits_for_thread"),
                           "Number of low order bits in PIR register for the thread id");
  // The merged pass builds its keys without a prefix, so a prefixed list takes the two separate
  // passes.
  if (prefix && prefix[0]) {
    PSV_Add_Default_Values(list, prefix);
    Processor_Option_Add_Default_Values(list, prefix);
  } else {
    add_psv_and_option_defaults(list, type);
  }
}

extern "C" void Processor_Option_Add_Default_Values(PropertyList* list, const char* prefix) {
  if (!list) return;
  const char* type = PropertyList__GetString(list, "processor/type");
  char option_prefix[256];
  if (prefix && prefix[0])
    snprintf(option_prefix, sizeof option_prefix, "%s/processor_option", prefix);
  else
    snprintf(option_prefix, sizeof option_prefix, "processor_option");
  // In name order: each key then goes in next to the one before.
  for (uint32_t i : options_by_name) {
    char key[512];
    join_strings(key, sizeof key, {option_prefix, "/", PO_list[i].name});
    // The joined key serves only the search; the add builds it again from the prefix and the name.
    add_option_default(list, option_prefix, i, Search_PSV_Value(type, key));
  }
}

// The property key of every option, in number order.
static constexpr const char* po_keys[PO_LAST] = {
#define PROCESSOR_OPTION(name, public_flag, default_value, nivra_value, description) \
  "processor_option/" #name,
#include "foundation/processor_options.def"
#undef PROCESSOR_OPTION
};

// The caller provides room for PO_LAST values, stored by option number. Both branches must agree
// for a list without per-core values.
extern "C" void Processor_Options_Fill(uint32_t* switches, uint32_t core_id, PropertyList* list) {
  // Without any "cpu/..." key no option has a per-core value: the global
  // value stands, and the per-core look-ups (several per option) are skipped.
  if (!PropertyList__HasPrefix(list, "cpu/")) {
    get_plist_bits(list, 0, po_keys, PO_LAST, switches);
    return;
  }
  for (uint32_t i = 0; i < PO_LAST; i++) {
    uint32_t global = get_plist_bit(list, nullptr, 0, po_keys[i]);
    // The global value is passed along as the fallback for an option without a per-core one.
    switches[i] = get_plist_bit_wd(list, "cpu", (int)core_id, po_keys[i], global);
  }
}

extern "C" void Processor_Options_Print(const uint32_t* switches) {
  // Stops before the closing record of PO_list, whose name is null.
  for (uint32_t i = 0; i < PO_LAST; i++)
    SIM_PRINT("Processor_Option_List(): item = %d, value = %d, name = processor_option/%s\n",
              (int)i, (int)switches[i], PO_list[i].name);
}
