// The callback registry.
#include "foundation/callbacks.h"

#include "foundation/alloc.h"
#include "foundation/hooks.h"
#include "foundation/utils.h"

// Holds one priority-ordered linked list of callbacks per slot and gives the means to fill, find,
// run and empty them. Callback_Lists_Init names the lists and then runs the register hooks; each
// registration call ends in Callback_register, which allocates a node and links it in. Support
// calls, texts and dumps are run from here, other lists by whoever walks them from
// Callback_List_First. A node belongs to its list and is released through free_node, which must
// know the slot because in two lists the data is owned too.
Callback_List callBackFunctionLists[CB_LIST_COUNT];

// Indexed by Callback_List_Slot, so the order must follow that enum; slot 0 (CB_NONE) stays
// nameless.
static const char* const callback_list_names[CB_LIST_COUNT] = {
    nullptr,
    "create_default_property_list",
    "config_init",
    "config_print",
    "fix",
    "quit_machine",
    "stats_reset",
    "stats_print",
    "declare_time_domain",
    "undeclare_time_domain",
    "switch_mode",
    "dump",
    "thread_switch_state",
    "periodic_stats_print",
    "warning",
    "fatal_error",
    "internal_error",
    "callthru",
    "build_simcmd",
    "build_public_simcmd",
    "add_simcmd",
};

static void run_hook(void (*hook)(void)) {
  if (hook) hook();
}

extern "C" void Callback_Lists_Init(void) {
  for (uint32_t slot = 1; slot < CB_LIST_COUNT; slot++) {
    // A list that already has its name keeps it, so a second call makes no second copy, though the
    // register hooks below run again.
    if (!callBackFunctionLists[slot].name)
      callBackFunctionLists[slot].name =
          remember_string(callback_list_names[slot], __FILE__, __LINE__);
  }
  // Runs after the naming loop, so a hook can already find a list by name; run_hook skips a hook
  // that is not set.
  run_hook(foundation_hooks.Callbacks_register_SimpleMode);
  run_hook(foundation_hooks.Callbacks_register_TurboMode);
  run_hook(foundation_hooks.Callbacks_register_HTM);
  run_hook(foundation_hooks.Callbacks_register_ppc_generic);
}

static void free_node(Callback_Function* node, uint32_t slot) {
  // The build lists own a copy of the command name as their data.
  if (slot == CB_BUILD_SIMCMD || slot == CB_BUILD_PUBLIC_SIMCMD)
    forget_string(reinterpret_cast<char*>((uintptr_t)node->data), __FILE__, __LINE__);
  forget_string(node->name, __FILE__, __LINE__);
  pelko_free(node, __FILE__, __LINE__);
}

static void clear_list(uint32_t slot) {
  Callback_List* list = &callBackFunctionLists[slot];
  while (list->first) {
    Callback_Function* node = list->first;
    list->first = node->next;
    free_node(node, slot);
  }
}

extern "C" void Callback_Lists_Quit(void) {
  for (uint32_t slot = 0; slot < CB_LIST_COUNT; slot++) {
    // Nodes go first, then the name; the null name lets a later Callback_Lists_Init name the list
    // again.
    clear_list(slot);
    forget_string(callBackFunctionLists[slot].name, __FILE__, __LINE__);
    callBackFunctionLists[slot].name = nullptr;
  }
}

extern "C" Callback_Function* Callback_List_First(uint32_t slot) {
  return slot < CB_LIST_COUNT ? callBackFunctionLists[slot].first : nullptr;
}

extern "C" Callback_Function* Callback_register(uint32_t slot, uint32_t priority, const char* name,
                                                Callback_Fn function, uint64_t data) {
  // Slot 0 takes no callbacks. The test comes before the allocation, so a refused slot leaves
  // nothing to release.
  if (slot == CB_NONE || slot >= CB_LIST_COUNT) return nullptr;
  Callback_Function* node =
      (Callback_Function*)pelko_zalloc(sizeof(Callback_Function), sizeof(Callback_Function),
                                       "Callback_Function", __FILE__, __LINE__);
  node->priority = priority;
  node->function = function;
  node->data = data;
  node->name = remember_string(name, __FILE__, __LINE__);
  // After every node of lower or equal priority.
  Callback_Function** link = &callBackFunctionLists[slot].first;
  while (*link && (*link)->priority <= priority) link = &(*link)->next;
  // With priorities 10, 20, 30 in the list, a new 20 stops at the link to 30 and lands behind the
  // old 20, so equal priorities stand in the order of registration.
  node->next = *link;
  *link = node;
  return node;
}

#define CALLBACK_REGISTER_DEF(fn, slot)                                                       \
  extern "C" Callback_Function* fn(uint32_t priority, const char* name, Callback_Fn function, \
                                   uint64_t data) {                                           \
    return Callback_register(slot, priority, name, function, data);                           \
  }
CALLBACK_REGISTER_DEF(Callback_register_create_default_property_list,
                      CB_CREATE_DEFAULT_PROPERTY_LIST)
CALLBACK_REGISTER_DEF(Callback_register_config_init, CB_CONFIG_INIT)
CALLBACK_REGISTER_DEF(Callback_register_config_print, CB_CONFIG_PRINT)
CALLBACK_REGISTER_DEF(Callback_register_fix, CB_FIX)
CALLBACK_REGISTER_DEF(Callback_register_quit_machine, CB_QUIT_MACHINE)
CALLBACK_REGISTER_DEF(Callback_register_stats_reset, CB_STATS_RESET)
CALLBACK_REGISTER_DEF(Callback_register_stats_print, CB_STATS_PRINT)
CALLBACK_REGISTER_DEF(Callback_register_declare_time_domain, CB_DECLARE_TIME_DOMAIN)
CALLBACK_REGISTER_DEF(Callback_register_undeclare_time_domain, CB_UNDECLARE_TIME_DOMAIN)
CALLBACK_REGISTER_DEF(Callback_register_switch_mode, CB_SWITCH_MODE)
CALLBACK_REGISTER_DEF(Callback_register_dump, CB_DUMP)
CALLBACK_REGISTER_DEF(Callback_register_thread_switch_state, CB_THREAD_SWITCH_STATE)
CALLBACK_REGISTER_DEF(Callback_register_periodic_stats_print, CB_PERIODIC_STATS_PRINT)
CALLBACK_REGISTER_DEF(Callback_register_at_warning, CB_WARNING)
CALLBACK_REGISTER_DEF(Callback_register_at_fatal_error, CB_FATAL_ERROR)
CALLBACK_REGISTER_DEF(Callback_register_at_internal_error, CB_INTERNAL_ERROR)
CALLBACK_REGISTER_DEF(Callback_register_callthru, CB_CALLTHRU)
CALLBACK_REGISTER_DEF(Callback_register_add_simcmd, CB_ADD_SIMCMD)
#undef CALLBACK_REGISTER_DEF

extern "C" Callback_Function* Callback_register_build_simcmd(uint32_t priority, const char* name,
                                                             Callback_Fn function,
                                                             const char* command_name) {
  // The copy becomes the node's data and free_node releases it for this slot, so the caller need
  // not keep command_name after the call.
  char* copy = remember_string(command_name, __FILE__, __LINE__);
  return Callback_register(CB_BUILD_SIMCMD, priority, name, function, (uint64_t)(uintptr_t)copy);
}

extern "C" Callback_Function* Callback_register_build_public_simcmd(uint32_t priority,
                                                                    const char* name,
                                                                    Callback_Fn function,
                                                                    const char* command_name) {
  char* copy = remember_string(command_name, __FILE__, __LINE__);
  return Callback_register(CB_BUILD_PUBLIC_SIMCMD, priority, name, function,
                           (uint64_t)(uintptr_t)copy);
}

extern "C" Callback_List* Callback_Search_by_name(const char* name) {
  // Slot 0, and any list before Callback_Lists_Init, has no name and is passed over.
  for (uint32_t slot = 0; slot < CB_LIST_COUNT; slot++)
    if (callBackFunctionLists[slot].name && StrCaseEqual(callBackFunctionLists[slot].name, name))
      return &callBackFunctionLists[slot];
  return nullptr;
}

extern "C" void Callback_Clear(const char* name) {
  Callback_List* list = Callback_Search_by_name(name);
  // The pointer difference gives back the slot number, which free_node needs.
  if (list) clear_list((uint32_t)(list - callBackFunctionLists));
}

// Goes by the registrant's name, not the list's, and removes each node that carries it, in
// whatever list.
extern "C" void Callback_Clear_function(const char* name) {
  for (uint32_t slot = 0; slot < CB_LIST_COUNT; slot++) {
    // link is the pointer that leads to the node, either the list head or a next field, so the
    // first node needs no special case. After a removal it stays put, because it already leads to
    // the following node.
    Callback_Function** link = &callBackFunctionLists[slot].first;
    while (*link) {
      Callback_Function* node = *link;
      if (StrEqual(node->name, name)) {
        *link = node->next;
        free_node(node, slot);
      } else {
        link = &node->next;
      }
    }
  }
}

extern "C" int Callback_SimSupport(void* thread_or_iop, uint64_t code) {
  // Callbacks are asked in priority order and the first non-zero answer ends the walk, so later
  // ones do not see a claimed code. The node's data is not passed to them.
  for (Callback_Function* cb = callBackFunctionLists[CB_CALLTHRU].first; cb; cb = cb->next)
    if (reinterpret_cast<Callback_Callthru_Fn>(cb->function)(thread_or_iop, code)) return 1;
  return 0;
}

extern "C" void Callback_Run_Text(uint32_t slot, const char* text) {
  if (slot >= CB_LIST_COUNT) return;
  for (Callback_Function* cb = callBackFunctionLists[slot].first; cb;) {
    Callback_Function* next = cb->next;  // a callback may clear itself
    reinterpret_cast<Callback_Text_Fn>(cb->function)(cb->data, text);
    cb = next;
  }
}

extern "C" void Callback_Run_Dump(void) {
  for (Callback_Function* cb = callBackFunctionLists[CB_DUMP].first; cb;) {
    Callback_Function* next = cb->next;
    reinterpret_cast<Callback_Dump_Fn>(cb->function)(cb->data);
    cb = next;
  }
}
