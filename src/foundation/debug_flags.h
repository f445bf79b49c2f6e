// Debug flags: one level per area of the simulator.  Below 0 the flag is not
// offered to the user, 0 is off, above 0 on.  Code guards every debug message
// with DEBUG_ON(flag) and prints through sim_do_debug with DEBUG_NAME(flag).
#pragma once

#include <cstdint>
#include <cstdio>

enum debug_msg_class : uint32_t {
#define DEBUG_FLAG(name) DEBUG_##name,
#include "foundation/debug_flags.def"
#undef DEBUG_FLAG
  DEBUG_SWITCH_LAST,  // the number of flags
  DEBUG_NONE,         // no such flag
};
static_assert(DEBUG_SWITCH_LAST == 219, "219 debug flags");
static_assert(DEBUG_GENERIC == 186 && DEBUG_COPY_PASTE == 218, "debug flag numbers are fixed");

struct debug_name_record {
  const char* name;  // user name, or null
  int32_t index;     // index into debug_name_table, -1 when none
};
struct debug_name_entry {
  const char* name;  // or null (a free entry)
  uint32_t tag;
  uint32_t flag;
};

extern int32_t debug_state[DEBUG_SWITCH_LAST];
extern debug_name_record debug_name[DEBUG_SWITCH_LAST];
extern debug_name_entry debug_name_table[16];
extern int32_t n_debug_names;
extern int32_t debug_thread_filter_enable;
extern uint32_t debug_mcm_filter_id;
extern uint32_t debug_proc_filter_id;
extern uint32_t debug_thread_filter_id;
extern uint32_t debug_file_per_thread;
extern FILE* simdebug_fp[16];  // per machine-thread instruction-debug files

#define DEBUG_ON(flag) (debug_state[(flag)] > 0)
#define DEBUG_NAME(flag) (debug_name[(flag)].name)

extern "C" void Init_Debug_State(void);
extern "C" int32_t get_debug_flag(uint32_t flag);
extern "C" void set_debug_flag(uint32_t flag, int32_t level);
#define SET_DEBUG(flag, level) set_debug_flag((flag), (level))
extern "C" void set_all_debug_flags(int32_t level);
extern "C" void set_debug_filter_on(uint32_t mcm, uint32_t processor, uint32_t thread);
extern "C" void set_debug_filter_off(void);
extern "C" uint32_t search_debug_name(const char* name);
extern "C" uint32_t debug_allocate_entry(const char* name, uint32_t tag);
