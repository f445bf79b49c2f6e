// The callback registry: 21 named lists of callbacks ordered by priority.
//
// The registry does not know the signatures: each list's owner walks it and
// calls every function with the node's data and its own arguments (see the
// comments of Callback_List_Slot).  Functions are stored as Callback_Fn;
// CALLBACK_FN(f) casts any function pointer to it and the owner casts back.
#pragma once

#include <cstdint>

struct ThreadState;
struct IOPDesc;

typedef void (*Callback_Fn)(void);
#define CALLBACK_FN(f) reinterpret_cast<Callback_Fn>(f)

struct Callback_Function {
  Callback_Function* next;
  uint32_t priority;
  Callback_Fn function;
  uint64_t data;
  char* name;  // the registrant's name
};

struct Callback_List {
  char* name;
  Callback_Function* first;
};

enum Callback_List_Slot : uint32_t {
  CB_NONE = 0,
  CB_CREATE_DEFAULT_PROPERTY_LIST = 1,  // function(data, PropertyList *)
  CB_CONFIG_INIT = 2,                   // function(data, machine, PropertyList *)
  CB_CONFIG_PRINT = 3,                  // function(data, argument)
  CB_FIX = 4,                           // function(data, machine)
  CB_QUIT_MACHINE = 5,                  // function(data, machine)
  CB_STATS_RESET = 6,                   // function(data, machine)
  CB_STATS_PRINT = 7,                   // function(data, machine, 0, flag)
  CB_DECLARE_TIME_DOMAIN = 8,           // function(data, domain)
  CB_UNDECLARE_TIME_DOMAIN = 9,         // function(data, domain)
  CB_SWITCH_MODE = 10,                  // function(data, machine, mode)
  CB_DUMP = 11,                         // function(data)
  CB_THREAD_SWITCH_STATE = 12,          // function(data, thread, old state, new state)
  CB_PERIODIC_STATS_PRINT = 13,         // function(data, machine or thread, text, interval)
  CB_WARNING = 14,                      // function(data, text)
  CB_FATAL_ERROR = 15,                  // function(data, text)
  CB_INTERNAL_ERROR = 16,               // function(data, text)
  CB_CALLTHRU = 17,             // int function(thread or instruction, code): non-zero claims
  CB_BUILD_SIMCMD = 18,         // data = the command name
  CB_BUILD_PUBLIC_SIMCMD = 19,  // data = the command name
  CB_ADD_SIMCMD = 20,
  CB_LIST_COUNT = 21,
};

extern Callback_List callBackFunctionLists[CB_LIST_COUNT];

// Signatures of the lists whose callers are in the foundation.
typedef void (*Callback_Text_Fn)(uint64_t data, const char* text);
typedef void (*Callback_Dump_Fn)(uint64_t data);
typedef int (*Callback_Callthru_Fn)(void* thread_or_iop, uint64_t code);

extern "C" void Callback_Lists_Init(void);
extern "C" void Callback_Lists_Quit(void);
// The first node of a list (walk with ->next).
extern "C" Callback_Function* Callback_List_First(uint32_t slot);
extern "C" Callback_Function* Callback_register(uint32_t slot, uint32_t priority, const char* name,
                                                Callback_Fn function, uint64_t data);

#define CALLBACK_REGISTER_DECL(fn)                                                            \
  extern "C" Callback_Function* fn(uint32_t priority, const char* name, Callback_Fn function, \
                                   uint64_t data);
CALLBACK_REGISTER_DECL(Callback_register_create_default_property_list)
CALLBACK_REGISTER_DECL(Callback_register_config_init)
CALLBACK_REGISTER_DECL(Callback_register_config_print)
CALLBACK_REGISTER_DECL(Callback_register_fix)
CALLBACK_REGISTER_DECL(Callback_register_quit_machine)
CALLBACK_REGISTER_DECL(Callback_register_stats_reset)
CALLBACK_REGISTER_DECL(Callback_register_stats_print)
CALLBACK_REGISTER_DECL(Callback_register_declare_time_domain)
CALLBACK_REGISTER_DECL(Callback_register_undeclare_time_domain)
CALLBACK_REGISTER_DECL(Callback_register_switch_mode)
CALLBACK_REGISTER_DECL(Callback_register_dump)
CALLBACK_REGISTER_DECL(Callback_register_thread_switch_state)
CALLBACK_REGISTER_DECL(Callback_register_periodic_stats_print)
CALLBACK_REGISTER_DECL(Callback_register_at_warning)
CALLBACK_REGISTER_DECL(Callback_register_at_fatal_error)
CALLBACK_REGISTER_DECL(Callback_register_at_internal_error)
CALLBACK_REGISTER_DECL(Callback_register_callthru)
CALLBACK_REGISTER_DECL(Callback_register_add_simcmd)
#undef CALLBACK_REGISTER_DECL
// These store a copy of the command name as the data.
extern "C" Callback_Function* Callback_register_build_simcmd(uint32_t priority, const char* name,
                                                             Callback_Fn function,
                                                             const char* command_name);
extern "C" Callback_Function* Callback_register_build_public_simcmd(uint32_t priority,
                                                                    const char* name,
                                                                    Callback_Fn function,
                                                                    const char* command_name);

extern "C" Callback_List* Callback_Search_by_name(const char* name);
extern "C" void Callback_Clear(const char* name);
extern "C" void Callback_Clear_function(const char* name);
// Offers an unhandled support call to the "callthru" callbacks; 1 when one claims it.
extern "C" int Callback_SimSupport(void* thread_or_iop, uint64_t code);
// Runs the text lists (warning, fatal_error, internal_error) and the dump list.
extern "C" void Callback_Run_Text(uint32_t slot, const char* text);
extern "C" void Callback_Run_Dump(void);
