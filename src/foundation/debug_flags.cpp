// Debug flags: levels, user names and the one-thread filter.
#include "foundation/debug_flags.h"

#include <cstring>

#include "foundation/attention.h"
#include "foundation/utils.h"

// Holds one level per debug flag, a sixteen-entry table tying user names to flag numbers, and the
// ids of a one-thread message filter. Init_Debug_State fills the level and name arrays from the
// table, so it has to run before levels are set or names are looked up. After that a name typed by
// the user goes through search_debug_name to a flag number, and set_debug_flag stores the level
// that DEBUG_ON tests. debug_allocate_entry claims a free table entry at run time.
int32_t debug_state[DEBUG_SWITCH_LAST];
debug_name_record debug_name[DEBUG_SWITCH_LAST];
int32_t n_debug_names = 16;
int32_t debug_thread_filter_enable;
uint32_t debug_mcm_filter_id;
uint32_t debug_proc_filter_id;
uint32_t debug_thread_filter_id;
uint32_t debug_file_per_thread;
FILE* simdebug_fp[16];

debug_name_entry debug_name_table[16] = {
    {"HELPFUL", 1, DEBUG_HELPFUL},
    {"BRANCH", 1, DEBUG_BRANCH},
    {"DCACHE", 0, DEBUG_DCACHE},
    {"MEM_REFS", 0, DEBUG_MEM_REFS},
    {"PHB", 0, DEBUG_PHB},
    {"PHB_REG_SUPPORT", 0, DEBUG_PHB_REG_SUPPORT},
    {nullptr, 13, DEBUG_SWITCH_RESERVE_1},
    {nullptr, 13, DEBUG_SWITCH_RESERVE_2},
    {nullptr, 13, DEBUG_SWITCH_RESERVE_3},
    {nullptr, 13, DEBUG_SWITCH_RESERVE_4},
    {nullptr, 13, DEBUG_SWITCH_RESERVE_5},
    {nullptr, 13, DEBUG_SWITCH_RESERVE_6},
    {nullptr, 13, DEBUG_SWITCH_RESERVE_7},
    {nullptr, 13, DEBUG_SWITCH_RESERVE_8},
    {nullptr, 13, DEBUG_SWITCH_RESERVE_9},
    {nullptr, 13, DEBUG_SWITCH_RESERVE_10},
};

// Folds A-Z to lower case by adding 32, so the sort ignores case. A string that ends first sorts
// first: "PHB" against "PHB_REG_SUPPORT" compares 0 with '_' and returns -95.
static int name_compare(const char* a, const char* b) {
  for (;; a++, b++) {
    int ca = *a >= 'A' && *a <= 'Z' ? *a + 32 : (unsigned char)*a;
    int cb = *b >= 'A' && *b <= 'Z' ? *b + 32 : (unsigned char)*b;
    if (ca != cb || ca == 0) return ca - cb;
  }
}

extern "C" void Init_Debug_State(void) {
  for (uint32_t f = 0; f < DEBUG_SWITCH_LAST; f++) {
    debug_state[f] = -1;
    debug_name[f] = {nullptr, -1};
  }
  // Exchange sort of the named entries by name; unnamed entries keep their places.
  for (int i = 0; i < 16; i++) {
    if (!debug_name_table[i].name) continue;
    for (int j = i + 1; j < 16; j++) {
      if (debug_name_table[j].name &&
          name_compare(debug_name_table[j].name, debug_name_table[i].name) < 0) {
        debug_name_entry t = debug_name_table[i];
        debug_name_table[i] = debug_name_table[j];
        debug_name_table[j] = t;
      }
    }
  }
  // Runs after the sort because debug_name records the final table position k. Unnamed entries
  // also get level 0 here; flags outside the table stay at -1.
  for (int k = 0; k < 16; k++) {
    uint32_t flag = debug_name_table[k].flag;
    debug_state[flag] = 0;
    debug_name[flag] = {debug_name_table[k].name, k};
  }
  debug_state[DEBUG_HELPFUL] = 1;
  debug_file_per_thread = 0;
}

extern "C" int32_t get_debug_flag(uint32_t flag) {
  return flag < DEBUG_SWITCH_LAST ? debug_state[flag] : -1;
}

// Attention is raised even when the flag is out of range and nothing was stored.
extern "C" void set_debug_flag(uint32_t flag, int32_t level) {
  if (flag < DEBUG_SWITCH_LAST) debug_state[flag] = level;
  Attention_Raise();
}

// Also overwrites the -1 of flags not offered to the user. The two flags cleared at the end stay
// off whatever level is given.
extern "C" void set_all_debug_flags(int32_t level) {
  Attention_Raise();
  for (uint32_t f = 0; f < DEBUG_SWITCH_LAST; f++) debug_state[f] = level;
  debug_state[DEBUG_ISIG] = 0;
  debug_state[DEBUG_INSTRUCTION_W_REGS] = 0;
}

extern "C" void set_debug_filter_on(uint32_t mcm, uint32_t processor, uint32_t thread) {
  debug_mcm_filter_id = mcm;
  debug_proc_filter_id = processor;
  debug_thread_filter_id = thread;
  debug_thread_filter_enable = 1;
}

extern "C" void set_debug_filter_off(void) { debug_thread_filter_enable = 0; }

// An exact match wins over prefixes; otherwise a prefix counts only when it fits one name. "phb"
// finds PHB although PHB_REG_SUPPORT starts the same way, "d" finds DCACHE, and "p" fits two names
// and gives DEBUG_NONE.
extern "C" uint32_t search_debug_name(const char* name) {
  if (!name || n_debug_names < 1 || !debug_name_table[0].name) return DEBUG_NONE;
  size_t length = strlen(name);
  int prefix_matches = 0;
  uint32_t prefix_flag = DEBUG_NONE;
  for (int k = 0; k < n_debug_names && k < 16 && debug_name_table[k].name; k++) {
    if (StrCaseEqual(debug_name_table[k].name, name)) return debug_name_table[k].flag;
    if (StrNCaseEqual(debug_name_table[k].name, name, (int)length)) {
      prefix_matches++;
      prefix_flag = debug_name_table[k].flag;
    }
  }
  return prefix_matches == 1 ? prefix_flag : DEBUG_NONE;
}

// Returns the existing flag, level untouched, when the name is already there. The table keeps the
// caller's pointer, so the string must outlive it. With no entry free the result is DEBUG_GENERIC
// and nothing is recorded.
extern "C" uint32_t debug_allocate_entry(const char* name, uint32_t tag) {
  for (int k = 0; k < 16; k++) {
    debug_name_entry& e = debug_name_table[k];
    if (e.name) {
      if (StrCaseEqual(e.name, name)) return e.flag;
      continue;
    }
    e.name = name;
    e.tag = tag;
    debug_state[e.flag] = 0;
    debug_name[e.flag] = {name, k};
    return e.flag;
  }
  return DEBUG_GENERIC;
}
