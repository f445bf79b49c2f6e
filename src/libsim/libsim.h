/* The embedding interface of libquendalor: a host program creates one machine,
 * supplies its physical memory through callbacks, runs it for cycle or
 * instruction budgets and reads and writes the architected state, all without
 * the command language.
 *
 * Calling order: LIBSIM__Init once; LIBSIM__Create; configuration keys
 * (LIBSIM__UpdatePropertyValue); LIBSIM__RegisterMemory; LIBSIM__AllocThread
 * for every thread the host drives (this, like every call that needs the
 * machine, builds it); then limits and LIBSIM__Run with state access between
 * runs; finally LIBSIM__Destroy.  Thread handles are good until the Destroy of
 * their instance; a stale handle is refused.  All calls come from one host
 * thread at a time. */
#ifndef QUENDALOR_LIBSIM_H
#define QUENDALOR_LIBSIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vLIBSIM_data vLIBSIM_data; /* one library instance ("lsd") */
struct ThreadState;                       /* a hardware thread (the thread handle) */
struct GenericMachine;
struct PropertyList;

/* ---- Host callbacks. All run on the host thread inside the library call. */
/* Read size bytes at the physical address into buf, lowest address first;
 * non-zero on success. */
typedef int (*LIBSIM_Read_Func)(struct ThreadState* requester, uint64_t pa, int64_t size,
                                uint8_t* buf);
/* Write the size bytes of buf (lowest address first); non-zero on success. */
typedef int (*LIBSIM_Write_Func)(struct ThreadState* requester, uint64_t pa, int64_t size,
                                 uint8_t* buf);
/* A host pointer to the 4 KiB page holding pa (memory in address order), or
 * null to have every access of the page go through read and write. */
typedef void* (*LIBSIM_Resolve_Func)(struct ThreadState* requester, uint64_t pa);
/* Every message of the simulator: (argument, kind, text). */
typedef int (*LIBSIM_Output_Sink)(uint64_t argument, uint32_t kind, const char* text);
typedef void* (*LIBSIM_Malloc_Hook)(uint64_t size, uint64_t element_size, const char* type_name,
                                    const char* file, int line);
typedef void* (*LIBSIM_Realloc_Hook)(void* pointer, uint64_t size, uint64_t element_size,
                                     const char* type_name, const char* file, int line);
typedef void (*LIBSIM_Free_Hook)(void* pointer, const char* file, int line);
/* Listeners called before every mfspr and mtspr of one SPR. */
typedef void (*LIBSIM_MFSPR_Func)(struct ThreadState* thread, int spr);
typedef void (*LIBSIM_MTSPR_Func)(struct ThreadState* thread, int spr, uint64_t value);
/* An accelerator that takes pastes to real addresses: (copy buffer of 16
 * big-endian doublewords, real address). */
typedef uint32_t (*LIBSIM_Paste_Func)(uint8_t* copy_buffer, uint64_t real_address);

/* ---- Codes. */
enum { LIBSIM_LOAD = 0, LIBSIM_STORE = 1, LIBSIM_IFETCH = 2 };
enum {
  LIBSIM_COREMODE_NONE = 0,
  LIBSIM_COREMODE_NORMAL = 1,
  LIBSIM_COREMODE_QUASI_FUSED = 2,
  LIBSIM_COREMODE_FUSED = 3
};
#define LIBSIM_NOT_FOUND 0xFFFFFFFFu

/* ---- Process and instance. */
struct PropertyList* LIBSIM__Init(void);
vLIBSIM_data* LIBSIM__Create(int cpus);
void LIBSIM__Destroy(vLIBSIM_data* lsd);
int LIBSIM__UpdatePropertyValue(vLIBSIM_data* lsd, const char* key, const char* value);
const char* LIBSIM__GetPropertyValue(vLIBSIM_data* lsd, const char* key);
int LIBSIM__RegisterOutputSink(LIBSIM_Output_Sink sink, uint64_t argument);
void LIBSIM__ChangeMemMgmtCalls(LIBSIM_Malloc_Hook malloc_hook, LIBSIM_Malloc_Hook zalloc_hook,
                                LIBSIM_Realloc_Hook realloc_hook, LIBSIM_Free_Hook free_hook);
const char* LIBSIM__GetVersion(void);

/* ---- Threads. */
struct ThreadState* LIBSIM__AllocThread(vLIBSIM_data* lsd, int index);
struct ThreadState* LIBSIM__GetThread(vLIBSIM_data* lsd, unsigned index);
const char* LIBSIM__ThreadName(struct ThreadState* thread);
struct GenericMachine* LIBSIM__Machine(struct ThreadState* thread);
int LIBSIM__ProcNum(struct ThreadState* thread);
int LIBSIM__ThreadEnabled(struct ThreadState* thread);
int LIBSIM__EnableThread(struct ThreadState* thread);
int LIBSIM__DisableThread(struct ThreadState* thread);
int LIBSIM__Thread_GetRunMode(struct ThreadState* thread);
int LIBSIM__Thread_SetRunMode(struct ThreadState* thread, int on);
void LIBSIM__Thread_Restart(void);
void LIBSIM__Reset(struct ThreadState* thread);

/* ---- Running and limits. */
uint64_t LIBSIM__Run(vLIBSIM_data* lsd);
uint64_t LIBSIM__CycleLimit(vLIBSIM_data* lsd, uint64_t cycles);
uint64_t LIBSIM__StepLimit(struct ThreadState* thread, uint64_t instructions);
uint64_t LIBSIM__InstCount(struct ThreadState* thread);
uint64_t LIBSIM__GetCycles(vLIBSIM_data* lsd);
void LIBSIM__StopSimulation(vLIBSIM_data* lsd);
void LIBSIM__M_Set_Instruction_Number(vLIBSIM_data* lsd, uint64_t value);
uint64_t LIBSIM__M_Get_Instruction_Number(vLIBSIM_data* lsd);
uint64_t LIBSIM__Tick_Get(vLIBSIM_data* lsd);
void LIBSIM__Tick_Set(vLIBSIM_data* lsd, uint64_t tick);

/* ---- Simulation modes and statistics. */
void LIBSIM__SetMode_ID(vLIBSIM_data* lsd, unsigned mode);
unsigned LIBSIM__SetMode(vLIBSIM_data* lsd, const char* name);
const char* LIBSIM__GetMode(vLIBSIM_data* lsd);
unsigned LIBSIM__GetMode_ID_for_name(const char* name);
int LIBSIM__TurboMode(vLIBSIM_data* lsd);
void LIBSIM__SetChunkSize(vLIBSIM_data* lsd, int instructions);
int LIBSIM__GetChunkSize(vLIBSIM_data* lsd);
unsigned LIBSIM__SetBitAccurateMode(vLIBSIM_data* lsd, unsigned value);
unsigned LIBSIM__GetBitAccurateMode(vLIBSIM_data* lsd);
int LIBSIM__FusedMode(vLIBSIM_data* lsd, unsigned value);
int LIBSIM__SetQuasiFusedCoreMode(vLIBSIM_data* lsd, int value);
int LIBSIM__GetQuasiFusedCoreMode(vLIBSIM_data* lsd);
int LIBSIM__SetCoreMode(vLIBSIM_data* lsd, int value);
int LIBSIM__GetCoreMode(vLIBSIM_data* lsd);
int LIBSIM__SetInstProfilingState(vLIBSIM_data* lsd, int value);
int LIBSIM__GetInstProfilingState(vLIBSIM_data* lsd);
void LIBSIM__StatsPrint(vLIBSIM_data* lsd);
void LIBSIM__StatsReset(vLIBSIM_data* lsd);

/* ---- Clock frequencies (hertz). */
uint64_t LIBSIM__Get_ClockFreq_hz(struct ThreadState* thread);
uint64_t LIBSIM__Get_TimeBase_Frequency_hz(struct ThreadState* thread);
int LIBSIM__Set_ClockFreq_hz(struct ThreadState* thread, uint64_t hz);
int LIBSIM__Set_TimeBase_Frequency_hz(struct ThreadState* thread, uint64_t hz);

/* ---- Paravirtual disk of the instance. */
typedef struct LIBSIM_DiskConfig {
  char path[4096];
  char mode[12];
  char cow_path[4096];
  int32_t cow_size;
} LIBSIM_DiskConfig;
int LIBSIM__Set_BogusDisk(vLIBSIM_data* lsd, const char* path, const char* cow_path,
                          const char* mode);
LIBSIM_DiskConfig* LIBSIM__Get_BogusDisk(vLIBSIM_data* lsd);

/* ---- Registers (raw values: no triggers, no side effects). */
int LIBSIM__GPR_Count(void);
int LIBSIM__FPR_Count(void);
int LIBSIM__VSX_Count(void);
void LIBSIM__SetGPR(struct ThreadState* thread, int i, uint64_t value);
uint64_t LIBSIM__GetGPR(struct ThreadState* thread, int i);
void LIBSIM__SetFPR(struct ThreadState* thread, int i, uint64_t value);
uint64_t LIBSIM__GetFPR(struct ThreadState* thread, int i);
void LIBSIM__SetVSX_top(struct ThreadState* thread, int i, uint64_t value);
void LIBSIM__SetVSX_bottom(struct ThreadState* thread, int i, uint64_t value);
uint64_t LIBSIM__GetVSX_top(struct ThreadState* thread, int i);
uint64_t LIBSIM__GetVSX_bottom(struct ThreadState* thread, int i);
uint64_t LIBSIM__GetPC(struct ThreadState* thread);
void LIBSIM__SetPC(struct ThreadState* thread, uint64_t value);
int LIBSIM__SLB_Count(struct ThreadState* thread);
void LIBSIM__SetSLBE(struct ThreadState* thread, int i, uint64_t value);
void LIBSIM__SetSLBV(struct ThreadState* thread, int i, uint64_t value);
uint64_t LIBSIM__GetSLBE(struct ThreadState* thread, int i);
uint64_t LIBSIM__GetSLBV(struct ThreadState* thread, int i);
void LIBSIM__SetSPR(struct ThreadState* thread, int spr, uint64_t value);
uint64_t LIBSIM__GetSPR(struct ThreadState* thread, int spr);
unsigned LIBSIM__Find_SPR_Number(vLIBSIM_data* lsd, const char* name);
const char* LIBSIM__Find_SPR_Name(vLIBSIM_data* lsd, int spr);
int LIBSIM__Register_MFSPR(struct ThreadState* thread, int spr, LIBSIM_MFSPR_Func routine);
int LIBSIM__Register_MTSPR(struct ThreadState* thread, int spr, LIBSIM_MTSPR_Func routine);
/* External registers: every named register cell of a thread and its core, and
 * some state fields, under one numbering. */
int LIBSIM__EXSR_Count(void);
unsigned LIBSIM__EXSR_Number(const char* name);
const char* LIBSIM__EXSR_Name(unsigned id);
uint64_t LIBSIM__EXSR_Get(struct ThreadState* thread, unsigned id);
void LIBSIM__EXSR_Set(struct ThreadState* thread, unsigned id, uint64_t value);
unsigned LIBSIM__Get_RAS_MODEREG(void* any, struct ThreadState* thread);
void LIBSIM__Set_RAS_MODEREG(void* any, struct ThreadState* thread, unsigned value);
/* A free-standing register holder: fill it through the register calls, then
 * copy its assigned cells into a live thread (which frees the holder). */
struct ThreadState* LIBSIM__CallocThread(void);
void LIBSIM__CopyAndFreeThreadState(struct ThreadState* holder, struct ThreadState* thread);

/* ---- Host memory, reservations and translation. */
int LIBSIM__RegisterMemory(vLIBSIM_data* lsd, LIBSIM_Read_Func read, LIBSIM_Write_Func write,
                           LIBSIM_Resolve_Func resolve);
void LIBSIM__ForgetAllMemory(vLIBSIM_data* lsd);
void LIBSIM__ReleaseMemory(vLIBSIM_data* lsd, uint64_t pa, uint64_t length);
void LIBSIM__ReleaseMemory_ByPtr(vLIBSIM_data* lsd, uint64_t pa, void* ptr, uint64_t length);
unsigned LIBSIM__GetReservationBit(struct ThreadState* thread);
uint64_t LIBSIM__GetReservationAddress(struct ThreadState* thread);
void LIBSIM__SetReservationAddress(struct ThreadState* thread, uint64_t address);
void LIBSIM__SetReservationBit(struct ThreadState* thread, uint64_t on);
int LIBSIM__ThreadTranslate(struct ThreadState* thread, uint64_t ea, uint64_t* pa, int access);
int LIBSIM__RegisterPasteAcceleratorRA(vLIBSIM_data* lsd, LIBSIM_Paste_Func routine,
                                       uint8_t* buffer, unsigned size);

/* ---- Debugging, interrupts, instructions, listeners, tuning. */
void LIBSIM__Debug(const char* format, ...);
int LIBSIM__DebugCount(void);
unsigned LIBSIM__DebugNumber(const char* name);
const char* LIBSIM__DebugName(int id);
int LIBSIM__GetDebugState(int id);
void LIBSIM__SetDebugState(int id, unsigned level);
void LIBSIM__SpecialDebugOn(void);
void LIBSIM__SetDebugFilterOn(unsigned mcm, unsigned cpu, unsigned thread);
void LIBSIM__SetDebugFilterOff(void);
unsigned LIBSIM__FindExceptionNumber(vLIBSIM_data* lsd, const char* name);
const char* LIBSIM__ExceptionName(vLIBSIM_data* lsd, unsigned type);
int LIBSIM__ExceptionCount(vLIBSIM_data* lsd);
void LIBSIM__Interrupt_MachineCheck(struct ThreadState* thread);
uint64_t LIBSIM__Raise_XiveHypInterrupt(struct ThreadState* thread);
uint64_t LIBSIM__Raise_XiveOSInterrupt(struct ThreadState* thread);
uint64_t LIBSIM__Raise_XiveEBBInterrupt(struct ThreadState* thread);
uint64_t LIBSIM__Raise_XiveWakeUpInterrupt(struct ThreadState* thread);
uint64_t LIBSIM__Raise_MSGSNDInterrupt(struct ThreadState* thread);
uint64_t LIBSIM__Lower_XiveHypInterrupt(struct ThreadState* thread);
uint64_t LIBSIM__Lower_XiveOSInterrupt(struct ThreadState* thread);
uint64_t LIBSIM__Lower_XiveEBBInterrupt(struct ThreadState* thread);
/* The mnemonic of the instruction at an effective address, "no instruction",
 * or null when it cannot be read. */
const char* LIBSIM__ThreadDecode(struct ThreadState* thread, uint64_t ea);
/* word: the instruction's four bytes in memory order read as one host-order
 * value; buffer of at least 250 bytes. */
char* LIBSIM__ThreadDisassemble(struct ThreadState* thread, uint64_t ignored, uint32_t word,
                                char* buffer);
int LIBSIM__RegisterListener(const char* event, void* routine);
int LIBSIM__UnRegisterListener(const char* event, void* routine);
int LIBSIM__RegisterMemoryListener(const char* event, void* routine);
int LIBSIM__UnRegisterMemoryListener(const char* event, void* routine);
int LIBSIM__RegisterCOP_InterruptListener(const char* event, void* routine);
int LIBSIM__UnRegisterCOP_InterruptListener(const char* event, void* routine);
void LIBSIM__SetNoopCycleDelay(vLIBSIM_data* lsd, int value);
uint64_t LIBSIM__GetNoopCycleDelay(vLIBSIM_data* lsd);
void LIBSIM__Set_TurboDelayOnPriorityLow(vLIBSIM_data* lsd, unsigned value);
unsigned LIBSIM__Get_TurboDelayOnPriorityLow(vLIBSIM_data* lsd);
void LIBSIM__Set_TurboMaximum(vLIBSIM_data* lsd, int value);
uint64_t LIBSIM__Get_TurboMaximum(vLIBSIM_data* lsd);
void LIBSIM__Set_TurboMinimum(vLIBSIM_data* lsd, int value);
uint64_t LIBSIM__Get_TurboMinimum(vLIBSIM_data* lsd);
void LIBSIM__FlushTranslations(vLIBSIM_data* lsd);

/* ---- Callback triggers. The callback runs on the simulator's thread when a
 * thread reaches the instruction address (PC triggers) or accesses the real
 * address range [addr1, addr2] (memory triggers): (data, thread, address,
 * length, effective, value); its data stays the host's. The PC and memory
 * setters build the machine when it does not exist yet. */
typedef int (*LIBSIM_Trigger_Func)(void* data, struct ThreadState* thread, uint64_t address,
                                   int length, int effective, uint64_t value);
struct Memory_Trigger; /* a memory trigger's record */
/* 1 when the trigger is set; 0 without a callback or a machine. */
int LIBSIM__SetCallbackTrigger_PC(vLIBSIM_data* lsd, uint64_t address, LIBSIM_Trigger_Func callback,
                                  void* data);
int LIBSIM__SetCallbackTrigger_RealPC(vLIBSIM_data* lsd, uint64_t address,
                                      LIBSIM_Trigger_Func callback, void* data);
/* Removes every PC (real-PC) trigger of the address; 0. */
int LIBSIM__ClearCallbackTrigger_PC(vLIBSIM_data* lsd, uint64_t address);
int LIBSIM__ClearCallbackTrigger_RealPC(vLIBSIM_data* lsd, uint64_t address);
/* The trigger's record (an equal trigger already set shares its record), or
 * null without a callback or a machine. */
struct Memory_Trigger* LIBSIM__SetCallbackTrigger_RealRead(vLIBSIM_data* lsd, uint64_t addr1,
                                                           uint64_t addr2,
                                                           LIBSIM_Trigger_Func callback,
                                                           void* data);
struct Memory_Trigger* LIBSIM__SetCallbackTrigger_RealWrite(vLIBSIM_data* lsd, uint64_t addr1,
                                                            uint64_t addr2,
                                                            LIBSIM_Trigger_Func callback,
                                                            void* data);
/* Removes every real load (store) trigger on exactly [addr1, addr2]; null. */
struct Memory_Trigger* LIBSIM__ClearCallbackTrigger_RealRead(vLIBSIM_data* lsd, uint64_t addr1,
                                                             uint64_t addr2);
struct Memory_Trigger* LIBSIM__ClearCallbackTrigger_RealWrite(vLIBSIM_data* lsd, uint64_t addr1,
                                                              uint64_t addr2);
/* Every real-PC trigger and a reference of every real memory trigger
 * (effective: PC and effective memory triggers); nothing before the machine
 * exists (with the debug flag LIBSIM on, the real form builds it first). */
void LIBSIM__ClearAllBreakpoints_Real(vLIBSIM_data* lsd);
void LIBSIM__ClearAllBreakpoints_Effective(vLIBSIM_data* lsd);

/* ---- Trace libraries, instruction-mix counts and the instruction profile.
 * Load opens exactly the path given (its id, or -1); the on/off switches of
 * tracing nest; an unmatched "off" changes nothing. Commands answer the
 * library's result, or 1 when there is no such library or method. */
int LIBSIM__Trc_load(const char* path, int argc, char** argv);
int LIBSIM__Trc_unload(int id);
int LIBSIM__Trc_cmd(int id, int argc, char** argv);
void LIBSIM__Trc_threads(int n);
/* on: tracing on when non-zero; the other words are kept for older hosts. */
void LIBSIM__Trc_set_mode(uint64_t on, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e);
int LIBSIM__Trc_get_mode(void);
/* Counting on when the low 32 bits are non-zero; off prints the report. */
void LIBSIM__Trc_imix(uint64_t on);
/* Profiling on, or off (writing iprofile.<pid>.txt); off is refused while
 * tracing is on. */
void LIBSIM__Trc_prof(uint64_t on);

/* ---- The nest MMU: translations checked out for the host's accelerators. */
enum {
  LIBSIM_NMMU_ACC_NONE = 0,
  LIBSIM_NMMU_ACC_READONLY = 1,
  LIBSIM_NMMU_ACC_READWRITE = 2,
  LIBSIM_NMMU_ACC_UNKNOWN = 3
};
/* Why a checked-out translation ended (the snooper's last argument). */
enum {
  LIBSIM_INV_REASON_TLBIE = 0,
  LIBSIM_INV_REASON_TLBIE_BOMB = 1,
  LIBSIM_INV_REASON_SLBIEG = 2,
  LIBSIM_INV_REASON_REPLACEMENT = 3,
  LIBSIM_INV_REASON_CLEARING_TLB = 4,
  LIBSIM_INV_REASON_2M1G_FOR_GPU = 5
};
/* Told of every translation id the nest MMU ends: (data, id, LPID, PID,
 * effective address, flag, field, page shift, reason); the results of all
 * snoopers are ORed. */
typedef int32_t (*LIBSIM_InvSnooper_Func)(void* data, uint64_t id, uint64_t lpid, uint64_t pid,
                                          uint64_t ea, uint64_t flag, uint64_t field,
                                          uint64_t page_shift, uint64_t reason);
/* Translates ea for an accelerator working for the context (PTCR, LPID, PID,
 * MSR, LPCR, HRMOR), borrowing the thread's registers for the walk (they are
 * restored).  mode: bit 0 host radix expected, bit 1 guest radix expected.
 * access code: LIBSIM_LOAD or LIBSIM_STORE.  On success 1, with the physical
 * address, the page size (log2), the translation id (kept until the guest
 * invalidates it or NMMU_ForgetTranslation), the access authority and status
 * 0.  On failure 0, with access UNKNOWN, the checkout status (< 0), PA all
 * ones, page size 0xFFFFFFFF and id 0.  page_size and status may be null. */
int LIBSIM__ThreadTranslate_forNMMU(struct ThreadState* thread, uint64_t ea, uint64_t ptcr,
                                    uint32_t lpid, uint32_t pid, uint64_t msr, uint64_t lpcr,
                                    uint64_t hrmor, uint64_t ignored, uint32_t mode, uint64_t* pa,
                                    uint32_t* page_size, uint64_t* xlate_id, uint32_t* access,
                                    int32_t* status, int access_code);
int LIBSIM__RegisterInvSnooper(vLIBSIM_data* lsd, LIBSIM_InvSnooper_Func routine, void* data);
/* Calls every snooper with the fields of w: bits 0-3 page-size code (0-5:
 * shift 12, 16, 21, 24, 30, 34), 4-11 PID, 12-15 LPID, 16-17 field, 18 flag,
 * 19-21 id, 22-23 reason (used when the id is not 0, else the reason is
 * LIBSIM_INV_REASON_2M1G_FOR_GPU), 24-63 effective address (w >> 24).  The OR
 * of the results, or 0xFFFFFFFF for a bad page-size code. */
uint32_t LIBSIM__ForceCallInvSnoopers(vLIBSIM_data* lsd, uint64_t w);
int LIBSIM__NMMU_ForgetTranslation(vLIBSIM_data* lsd, uint64_t xlate_id);

/* ---- The accelerator complex: PBICs with their register pages and
 * request queues, coprocessors, and engines that the host models itself
 * behind the engine link (288-byte packets, see the engine link's proxy). */
struct PBICState;   /* a PBIC handle */
struct EngineState; /* an engine's link proxy */
/* A packet routine of the engine link: (argument, packet); 0 on success. */
typedef int (*LIBSIM_GBIF_Func)(void* argument, uint8_t* packet);
enum {
  LIBSIM_COP_COMPRESSION = 0,
  LIBSIM_COP_SYM_CRYPTO = 1,
  LIBSIM_COP_ASYM_CRYPTO = 2,
  LIBSIM_COP_RANDOM = 57
};
/* A PBIC named "PBIC_<index>_<ci>" whose window is [base, base + size): its
 * 16 KiB register page first, then its coprocessors' pages. */
struct PBICState* LIBSIM__PBIC_Create(vLIBSIM_data* lsd, unsigned index, int ci, uint64_t base,
                                      uint64_t size);
/* A coprocessor of a type in the PBIC with ci pbic_ci; uses_gbif: its engines
 * are the host's, connected with GBIF_Connect.  1 when one was created. */
int LIBSIM__Cop_Create(vLIBSIM_data* lsd, int pbic_ci, uint32_t type, int ci, uint64_t ignored1,
                       uint64_t ignored2, int uses_gbif);
/* Connects the host's model (write: requests and register stores reach it;
 * read: register loads) to engine `number` of the coprocessor of the type
 * whose ci the number selects; the engine's proxy, or null. */
struct EngineState* LIBSIM__GBIF_Connect(vLIBSIM_data* lsd, uint32_t type, uint32_t number,
                                         void* argument, LIBSIM_GBIF_Func write,
                                         LIBSIM_GBIF_Func read);
/* The host engine's guest-memory reads and writes, interrupt-queue entries
 * and answers; answered through `answer` (the routine it connected). */
int LIBSIM__GBIF_Inbound_Read(struct PBICState* pbic, uint8_t* packet, LIBSIM_GBIF_Func answer,
                              void* argument);
int LIBSIM__GBIF_Inbound_Write(struct EngineState* proxy, struct PBICState* pbic, uint8_t* packet,
                               LIBSIM_GBIF_Func answer, void* argument);
/* Gives back one request credit of a channel (0-3) of the proxy's coprocessor. */
int LIBSIM__GBIF_Decrement_QoS_Counter(struct EngineState* proxy, uint32_t channel);
int LIBSIM__PBIC_MMIO_reg_count(void);
int LIBSIM__PBIC_MMIO_Set(struct PBICState* pbic, uint64_t offset, uint64_t value);
uint64_t LIBSIM__PBIC_MMIO_Get(struct PBICState* pbic, uint64_t offset);
int LIBSIM__Get_PBIC_FIFO_Used_Count(struct PBICState* pbic);
/* The PBIC's request queue as 128-byte blocks: byte 0, byte 1 (type), bytes
 * 2-3 function, byte 5, bytes 6-7, bytes 8-15 status-block address (all
 * big-endian) and bytes 16-47 carried as they are.  Set appends count blocks
 * (the used count then covers the whole queue, at most its maximum) and wakes
 * the PBIC's job, which takes them at its next run; Get writes the queued
 * requests from the head. 1 on success. */
int LIBSIM__PBIC_FIFO_Set(struct PBICState* pbic, int count, uint8_t* buffer, int size);
int LIBSIM__PBIC_FIFO_Get(struct PBICState* pbic, uint8_t* buffer, int size);

/* ---- Jobs on the event kernel's ready queues. */
/* The number of ready proxies (also stored in *count); 0 without a kernel. */
int LIBSIM__RQ_Job_Count(vLIBSIM_data* lsd, int* count);
/* Fills, for every ready proxy in queue order, its job's name (128-byte
 * slots), tick and position in its queue; the number filled. */
int LIBSIM__RQ_Job_Data(vLIBSIM_data* lsd, char (*names)[128], uint64_t* ticks,
                        uint32_t* positions);
/* Moves the named ready job to the queue of its tick (now when it has passed)
 * and flags it to be set up again at `tick`; 1 when it was found. */
int LIBSIM__RQ_Job_Set_Data(vLIBSIM_data* lsd, const char* name, uint64_t tick, unsigned position);
int LIBSIM__Interrupts_Set(vLIBSIM_data* lsd, uint64_t ignored, const char* name, uint64_t tick,
                           unsigned position);

/* ---- The host's own SPRs, register power levels. */
/* (data, thread, SPR number, access reason, SPR number again): the read
 * hook's value becomes the SPR's value; the write hook's result is passed
 * back to the writer. Installed on every processor of the instance. */
typedef uint64_t (*LIBSIM_Alternative_Read_SPR)(void* data, struct ThreadState* thread, int spr,
                                                int reason, int spr_again);
typedef int (*LIBSIM_Alternative_Write_SPR)(void* data, struct ThreadState* thread, int spr,
                                            uint64_t value, int reason, int spr_again);
int LIBSIM__Register_Alternative_Read_SPR(vLIBSIM_data* lsd, int spr,
                                          LIBSIM_Alternative_Read_SPR routine, void* data);
int LIBSIM__Register_Alternative_Write_SPR(vLIBSIM_data* lsd, int spr,
                                           LIBSIM_Alternative_Write_SPR routine, void* data);
int LIBSIM__Get_Register_Power_Level(struct ThreadState* thread, const char* name);
void LIBSIM__Set_Register_Power_Level(struct ThreadState* thread, const char* name, int level);

/* ---- Calls that do nothing here, kept for hosts that use them. */
uint64_t LIBSIM__Interrupts_Get(void);
void LIBSIM__Interrupts_Restore(void);
int LIBSIM__TLB_Set(void);
int LIBSIM__TLB_Get(void);
int LIBSIM__TLB_Set_Field(void);
int LIBSIM__TLB_Get_Field(void);
int LIBSIM__TLB_Count(void);
int LIBSIM__Pervasive_Create(void);
unsigned LIBSIM__nestMMU_Get_Xlate_Failure(void);
int LIBSIM__PA_Read_Memory_Reg(void);
int LIBSIM__PA_Write_Memory_Reg(void);
int LIBSIM__Register_Memory_Tag_Functions(void);

#ifdef __cplusplus
}
#endif

#endif /* QUENDALOR_LIBSIM_H */
