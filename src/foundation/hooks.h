// Calls from the foundation into higher subsystems.
//
// The foundation links alone: where it needs a service of a subsystem built on
// top of it (the current machine, a thread's name, the running event-kernel job,
// the global triggers, quitting the machines) it calls through these slots, which
// the owning subsystems fill at start-up.  An empty slot means "none": no machine,
// no job, no trigger table, nothing to quit.
#pragma once

#include <cstdint>

struct GenericMachine;
struct ProcessorState;
struct ThreadState;
struct MCM;
struct PropertyList;
struct FreqSpec;
struct InstanceLink;
struct Tcl_Interp;
struct time_domain;

struct Foundation_Hooks {
  // Machines (subsystems 5 and 7).
  GenericMachine* (*current_machine)(void);         // machine of the running command, or null
  GenericMachine* (*last_machine)(void);            // the machine created last, or null
  GenericMachine* (*thread_machine)(ThreadState*);  // a thread's machine, or null
  const char* (*prepare_time)(GenericMachine*);     // simulated-time text (machine may be null)
  uint64_t (*instruction_number)(GenericMachine*);  // the machine's Instruction_Number
  uint64_t (*raw_time)(GenericMachine*);            // GetRawTime (machine may be null)
  void (*quit_all_machines)(void);        // quit every machine in order (NVRAM, traces closed)
  bool (*machine_running)(void);          // a machine's run is under way (its frames on the stack)
  void (*schedule_all_async_jobs)(void);  // SIGIO: wake the asynchronous jobs of all machines
  const char* (*machine_name_of_selector)(void* selector);  // select_machine's machine name

  // Processors and threads (subsystem 4).
  const char* (*thread_print_name)(
      ThreadState*);  // name when the machine has >1 processor or the core >1 thread
  const char* (*thread_name)(ThreadState*);
  const char* (*processor_name)(ProcessorState*);
  ProcessorState* (*thread_processor)(ThreadState*);
  uint32_t (*processor_mcm_number)(ProcessorState*);  // myChipNum of the processor's MCM
  uint32_t (*processor_core_id)(ProcessorState*);
  uint32_t (*thread_id_in_core)(ThreadState*);
  uint32_t (*mcm_number)(MCM*);  // myChipNum
  MCM* (*processor_mcm)(ProcessorState*);
  uint64_t (*time_domain_scale)(time_domain*);  // scale_factor: ticks per cycle
  int (*convert_frequency)(InstanceLink* link, const char* key, const char* text, FreqSpec* fs);

  // The event kernel (subsystem 2).
  // The running job's colour letter, flags and identification string; 0 without a job.
  int (*active_job_info)(char* color, uint32_t* flags, const char** ident);
  int64_t (*current_tick)(void);  // tick of the active or last kernel, -1 none

  // Observation (subsystem 10): fire a global associative trigger.
  void (*fire_global_trigger)(const char* name, const char* arguments);

  // Command language (subsystem 11): evaluate keeping the result; 1 on a Tcl error.
  int (*safe_tcl_eval)(Tcl_Interp* interp, const char* command);

  // Start-up steps run by Initialize_Pelko_Data_Structures, in its order.
  void (*Global_Assoc_Trigger_Init)(void);
  void (*fast_init)(void);
  void (*turbo_init)(void);
  void (*Init_Instruction_Parameter_Table)(void);
  void (*decode_table_init)(void);
  void (*Init_GlobalExceptionPool)(void);
  void (*Init_ExceptionStructures)(void);
  void (*Quit_GlobalExceptionPool)(void);
  // The standing callbacks registered by Callback_Lists_Init.
  void (*Callbacks_register_SimpleMode)(void);
  void (*Callbacks_register_TurboMode)(void);
  void (*Callbacks_register_HTM)(void);
  void (*Callbacks_register_ppc_generic)(void);

  // Default tables of other modules added by base_Add_Default_Values.
  void (*Machine_Option_Add_Default_Values)(PropertyList* list, const char* prefix);
  void (*MCM_Add_Default_Values)(PropertyList* list, const char* prefix);
  void (*MBUS_Add_Default_Values)(PropertyList* list, const char* prefix);
  void (*Machine_Add_Default_Values)(PropertyList* list, const char* prefix);
};
extern Foundation_Hooks foundation_hooks;
