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
