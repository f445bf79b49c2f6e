// The register model's public interface: descriptor table, register files,
// the generated accessor families, MSR/PC/segment routines, the SPR table with
// mfspr/mtspr, the per-SPR routines, the external SPR table and the
// alternative SPR hooks of an embedding host.
#pragma once

#include <cstdint>

#include "registers/reg_cell.h"

// Declares the calls through which instructions, the debugger and an embedding host reach
// registers, and the records that route them. Instruction-level calls carry an IOPDesc, while
// debugger-style calls take a ThreadState and usually a Register_Access_Reason. For an SPR, the
// number selects a spr_table_entry, which holds the access levels and the functions to call. SPR
// entries and register-file entries both point at shared descriptors, so the descriptor table has
// to outlive their use. Many accessors are generated by including register_list.def, which needs
// the family macros defined before it.
struct Tcl_Interp;
struct PowerPCException;
struct PropertyList;

// ---------------------------------------------------------------------------
// Register ids of SPR table entries (the transactional-memory refusal list and
// the ultravisor check test them; the translator reads them).
enum SPR_IDX : int32_t {
  // Zero, so a zero-filled SPR table entry carries no register id.
  IDX_NONE = 0,
  // Ids follow from position, not from SPR numbers: IDX_ACOP is 1 and IDX_AMOR 2. Inserting a name
  // renumbers those behind it, so code that reads the ids has to be rebuilt with this header.
  IDX_ACOP,
  IDX_AMOR,
  IDX_AMR,
  IDX_APSCR,
  IDX_ASDR,
  IDX_BESCR,
  IDX_CFAR,
  IDX_CIABR,
  IDX_CIR,
  IDX_CTR,
  IDX_CTRL,
  IDX_CTRL_ro,
  IDX_DAR,
  IDX_DAWR0,
  IDX_DAWRX0,
  IDX_DEC,
  IDX_DHDES,
  IDX_DPDES,
  IDX_DSCR,
  IDX_DSISR,
  IDX_EBBHR,
  IDX_EBBRR,
  IDX_ELPIDR,
  IDX_EPID,
  IDX_FSCR,
  IDX_GSR,
  IDX_HACOP,
  IDX_HDAR,
  IDX_HDEC,
  IDX_HDSISR,
  IDX_HEIR,
  IDX_HFSCR,
  IDX_HID0,
  IDX_HID1,
  IDX_HID4,
  IDX_HID5,
  IDX_HMEER,
  IDX_HMER,
  IDX_HPMC1,
  IDX_HPMC2,
  IDX_HPMC3,
  IDX_HPMC4,
  IDX_HRMOR,
  IDX_HSPRG0,
  IDX_HSPRG1,
  IDX_HSRR0,
  IDX_HSRR1,
  IDX_IAMR,
  IDX_IAR,
  IDX_ICR,
  IDX_IMC,
  IDX_L2QOSR,
  IDX_LDBAR,
  IDX_LMRR,
  IDX_LMSER,
  IDX_LPCR,
  IDX_LPIDR,
  IDX_LR,
  IDX_MMCR0,
  IDX_MMCR1,
  IDX_MMCR2,
  IDX_MMCRA,
  IDX_MMCRC,
  IDX_MMCRH,
  IDX_PCR,
  IDX_PID,
  IDX_PIR,
  IDX_PMC1,
  IDX_PMC2,
  IDX_PMC3,
  IDX_PMC4,
  IDX_PMC5,
  IDX_PMC6,
  IDX_PMCR,
  IDX_PMICR,
  IDX_PMSR,
  IDX_PPR32,
  IDX_PSPB,
  IDX_PSSCR,
  IDX_PTCR,
  IDX_PURR,
  IDX_PVR,
  IDX_RMOR,
  IDX_RPR,
  IDX_RWMR,
  IDX_SCOMC,
  IDX_SCOMD,
  IDX_SDAR,
  IDX_SDR1,
  IDX_SIAR,
  IDX_SIER,
  IDX_SIER_ro,
  IDX_SMFCTRL,
  IDX_SPMC1,
  IDX_SPMC2,
  IDX_SPRG0,
  IDX_SPRG1,
  IDX_SPRG2,
  IDX_SPRG3,
  IDX_SPRG3_ro,
  IDX_SPURR,
  IDX_SRR0,
  IDX_SRR1,
  IDX_TAR,
  IDX_TB,
  IDX_TB40,
  IDX_TBL,
  IDX_TBU,
  IDX_TBU_ro,
  IDX_TEXASR,
  IDX_TFHAR,
  IDX_TFIAR,
  IDX_TFMR,
  IDX_TIDR,
  IDX_TIR,
  IDX_TRACE,
  IDX_TRIG0,
  IDX_TRIG1,
  IDX_TRIG2,
  IDX_TSCR,
  IDX_TSR,
  IDX_TSR1,
  IDX_TSRL,
  IDX_TST,
  IDX_UAMOR,
  IDX_UMMCR0,
  IDX_UMMCR1,
  IDX_UMMCRA,
  IDX_UPMC1,
  IDX_UPMC2,
  IDX_UPMC3,
  IDX_UPMC4,
  IDX_UPMC5,
  IDX_UPMC6,
  IDX_URMOR,
  IDX_USDAR,
  IDX_USIAR,
  IDX_USPRG0,
  IDX_USPRG1,
  IDX_USRR0,
  IDX_USRR1,
  IDX_VRSAVE,
  IDX_VTB,
  IDX_WORT,
  IDX_XER,
  // One past the last id, usable as the size of an array indexed by SPR_IDX; new ids go before it.
  IDX_LAST
};

// ---------------------------------------------------------------------------
// SPR table.

constexpr int SPR_TABLE_SIZE = 1024;
// Lies outside the table's range 0 to 1023, so it cannot be mistaken for a real number, but it
// must be tested for before the result is used as an index.
constexpr int NO_SPR_NUMBER = 16000;  // "no SPR" in every lookup by name

// Besides the returned value the reader has a second output, no_result, so the caller must pass a
// flag and look at it before using the value.
typedef uint64_t (*SPR_Read_FunctionP)(IOPDesc* iop, boolean* no_result);
// Returns nothing, so a caller cannot learn from the call itself whether the write took effect.
typedef void (*SPR_Write_FunctionP)(IOPDesc* iop, uint64_t value);
// Guess and force functions take a thread instead of an instruction record and can therefore be
// called when no instruction is executing; the reason tells them who is asking.
typedef uint64_t (*SPR_Guess_FunctionP)(ThreadState* T, Register_Access_Reason reason);
typedef void (*SPR_Force_FunctionP)(ThreadState* T, uint64_t value, Register_Access_Reason reason);
// The read callback is told only the SPR number, while the write callback also receives the value.
typedef void (*MFSPR_CallbackP)(ThreadState* T, int spr);
typedef void (*MTSPR_CallbackP)(ThreadState* T, int spr, uint64_t value);

// Routes one SPR number. The entry has no name or width of its own; both come from the descriptor
// behind rdte. Reads and writes have separate functions and separate privilege levels, so a
// register may be readable at a level where it is not writable.
struct spr_table_entry {
  boolean valid;
  boolean reported;
  boolean mfspr_event_requested;
  boolean mtspr_event_requested;
  // There is one callback slot for each direction, so a number cannot have two listeners for the
  // same event at once.
  MFSPR_CallbackP mfspr_callback;
  MTSPR_CallbackP mtspr_callback;
  SPR_IDX idx;
  reg_desc_table_entry* rdte;
  // In reg_access_level_e a smaller number means more privilege, from RAL_ultra at 1 to RAL_user
  // at 4. RAL_none is 0 and falls outside that order, so a plain numeric comparison has to treat
  // it apart.
  reg_access_level_e read_required_access_level;
  reg_access_level_e write_required_access_level;
  // This pair serves mfspr and mtspr and gets the instruction record; the guess and force pair
  // below gets only the thread.
  SPR_Read_FunctionP read_spr;
  SPR_Write_FunctionP write_spr;
  SPR_Guess_FunctionP guess_spr;
  SPR_Force_FunctionP force_spr;
  boolean spr_64bit_only;
};

// External (named) SPR table entry.
typedef uint64_t (*ex_spr_guess_single)(ThreadState* T, Register_Access_Reason reason);
typedef void (*ex_spr_force_single)(ThreadState* T, uint64_t value, Register_Access_Reason reason);
// Family functions take the index as their second argument, where the single form has the reason
// or the value. The two forms are not interchangeable.
typedef uint64_t (*ex_spr_guess_family)(ThreadState* T, int number, Register_Access_Reason reason);
typedef void (*ex_spr_force_family)(ThreadState* T, int number, uint64_t value,
                                    Register_Access_Reason reason);

// A named register reached by id rather than by SPR number. Its functions are stored untyped, so
// the compiler cannot check that they fit the entry.
struct ex_spr_reg {
  ex_spr_reg* next;
  boolean valid;
  char* name;
  // Also decides how the two pointers below are cast: -1 selects the single form, an index the
  // family form. With the wrong form a guess function for a family would receive the reason in
  // place of its index.
  int number;       // index within a family, -1 for a single register
  int size;         // 4 or 8
  void* guess_spr;  // ex_spr_guess_single or ex_spr_guess_family by `number`
  // Chosen by number in the same way, as ex_spr_force_single or ex_spr_force_family.
  void* force_spr;
};

// The facility tables HFscr_bits/Fscr_bits (13 entries, defined here) are
// declared in processor/exception.h.

// ---------------------------------------------------------------------------
// Descriptor table.

reg_desc_table_entry* Register_Table_Entry(reg_desc_table* table, const char* name,
                                           reg_type_e reg_type, int size, int item_number,
                                           reg_owner_e owner, int offset);
// Names are compared without regard to case; the result is null when the table or the name is null
// or the name is unknown.
reg_desc_table_entry* Find_Register_Table_Entry_By_Name(reg_desc_table* table, const char* name);
// An unknown name gives a warning and POWER_MODE_LEVEL_ACTIVE, not an error code, so the result
// alone does not show that the lookup failed.
extern "C" CPU_Power_Mode Get_Register_Required_Power_Level(reg_desc_table* table,
                                                            const char* name);
// Changes the descriptor, which is shared per name, so the level applies to that register in each
// thread using the same table. An unknown name only warns.
extern "C" void Set_Register_Required_Power_Level(reg_desc_table* table, const char* name,
                                                  CPU_Power_Mode level);
void make_register_special(reg_desc_table* table, const char* name);
void Mark_Register_As_Known(...);
int Register_is_Known(...);
// Frees the entry's name (unless it came with the entry) and clears it.
void Forget_Register_Name(reg_desc_table_entry* e);
// Frees the descriptors, so register-file and SPR entries that still point at them must not be
// used afterwards.
void QUIT_rdt(reg_desc_table* table);
void Print_Register_Table(reg_desc_table* table);
boolean u_acceptable_reason(ThreadState* T, int kind);
// Reads "processor/mask/<name>" and "processor/initial/<name>" into the descriptor.
void Register_Read_Mask_And_Initial_Value(reg_desc_table_entry* rdte, PropertyList* plist);
// Takes an int rather than the enum, so an out-of-range value is allowed and gives "unknown". The
// text is static and must not be freed.
const char* Register_Type_Name(int reg_type);
const char* Register_Owner_Name(int reg_owner);

// ---------------------------------------------------------------------------
// Register files.

Register_File* Init_Register_File();
void Quit_Register_File(Register_File* file);
// Releases the register triggers of the cells inside the owner's record.
void Register_File_Release_Triggers(Register_File* file, const void* owner, size_t owner_size);
void UnDefine_Registers(Register_File* file);
// The result is the register-file entry, not the cell: the cell is behind its reg member and the
// descriptor behind rdte.
reg_trace_info* Search_Register_File(Register_File* file, const char* name);
extern "C" reg_trace_info* Find_Register_By_Name(ThreadState* T, const char* name);
// The cell arrives as an untyped pointer, so reg_type and size have to agree with its real type;
// size counts bytes, for example 8 for a Reg64. The four callbacks have the types of the
// descriptor's read_reg, write_reg, read_function and write_function.
void Define_Register(GenericMachine* M, ProcessorState* PS, ThreadState* T, const char* name,
                     reg_type_e reg_type, int item_number, int size, void* cell,
                     Reg_Read_FunctionP read_reg, Reg_Write_FunctionP write_reg,
                     Reg_Value_Read_FunctionP read_function,
                     Reg_Value_Write_FunctionP write_function);
void Define_Thread_Registers(ThreadState* T);
// What Define_Thread_Registers makes of a processor's later thread T, made
// from the register file of its first thread (the same registers, in the same
// order, sharing the processor's descriptors), without looking each name up
// again. False, with nothing defined, where `first` is not such a thread.
bool Copy_Thread_Registers(ThreadState* T, const ThreadState* first);
void Define_Machine_Registers(...);

// These readers and writers have the types Reg_Read_FunctionP and Reg_Write_FunctionP, so they can
// serve as a descriptor's callbacks. The buffer carries no length: the caller must provide as many
// bytes as the register is wide, 1 for Reg8, 4 for Reg32 and 8 for Reg64.
int Read_Register_Reg8(reg_trace_info* e, void* out);
int Read_Register_Reg32(reg_trace_info* e, void* out);
int Read_Register_Reg64(reg_trace_info* e, void* out);
int Write_Register_Reg8(reg_trace_info* e, const void* in);
int Write_Register_Reg32(reg_trace_info* e, const void* in);
int Write_Register_Reg64(reg_trace_info* e, const void* in);
int Read_Register_CR(reg_trace_info* e, void* out);
int Write_Register_CR(reg_trace_info* e, const void* in);
int Read_Register_VMX(reg_trace_info* e, void* out);
int Write_Register_VMX(reg_trace_info* e, const void* in);
int Read_Register_GPR(reg_trace_info* e, void* out);
int Write_Register_GPR(reg_trace_info* e, const void* in);
int Read_Register_FPSCR(reg_trace_info* e, void* out);
int Write_Register_FPSCR(reg_trace_info* e, const void* in);
int Read_Register_Cell64(reg_trace_info* e, void* out);
int Write_Register_Cell64(reg_trace_info* e, const void* in);
int Read_Register_SLBE(reg_trace_info* e, void* out);
int Write_Register_SLBE(reg_trace_info* e, const void* in);
int Read_Register_SLBV(reg_trace_info* e, void* out);
int Write_Register_SLBV(reg_trace_info* e, const void* in);
void Read_Register_into_RegValue(reg_trace_info* e, RegValue* first, RegValue* second);

// ---------------------------------------------------------------------------
// Accessor families, generated from registers/register_list.def.
//   tRAW_*     bare value (embedding host)
//   tCOOKED_*  implemented bits respected (descriptor callbacks)
//   tGUESS_/tFORCE_  debugger read and write
//   iGET_/iMFGET_/iSET_  instruction level, firing register triggers

#define QREG_V_64 uint64_t
#define QREG_V_32 uint32_t
// Pastes the width as written, so a list row must give the literal 64 or 32; QREG_V(32) becomes
// QREG_V_32 and then uint32_t. Another width does not compile.
#define QREG_V(B) QREG_V_##B

// Each family macro below is put together from these building blocks. For a 64-bit register FOO
// this one declares tRAW_GET_FOO and tRAW_MFGET_FOO.
#define QREG_DECL_RAWGET(N, B)                       \
  extern "C" QREG_V(B) tRAW_GET_##N(ThreadState* T); \
  extern "C" QREG_V(B) tRAW_MFGET_##N(ThreadState* T);
#define QREG_DECL_RAWSET(N, B) extern "C" void tRAW_SET_##N(ThreadState* T, QREG_V(B) value);
// For 64-bit registers the cooked getters have exactly the type Reg_Value_Read_FunctionP, and
// tGUESS_ that of SPR_Guess_FunctionP. The 32-bit ones return uint32_t and do not match. Default
// arguments are not part of the type, so a call through a pointer must pass them all.
#define QREG_DECL_CGET(N, B)                                                                       \
  extern "C" QREG_V(B) tCOOKED_GET_##N(ThreadState* T, Register_Access_Reason reason = RAR_NONE,   \
                                       reg_desc_table_entry* rdte = nullptr);                      \
  extern "C" QREG_V(B) tCOOKED_MFGET_##N(ThreadState* T, Register_Access_Reason reason = RAR_NONE, \
                                         reg_desc_table_entry* rdte = nullptr);                    \
  extern "C" QREG_V(B) tGUESS_##N(ThreadState* T, Register_Access_Reason reason = RAR_NONE);
// A 64-bit tFORCE_ matches SPR_Force_FunctionP. tCOOKED_SET_ returns void while
// Reg_Value_Write_FunctionP returns int, so it cannot stand directly as a descriptor's
// write_function.
#define QREG_DECL_CSET(N, B)                                                 \
  extern "C" void tCOOKED_SET_##N(ThreadState* T, QREG_V(B) value,           \
                                  Register_Access_Reason reason = RAR_NONE); \
  extern "C" void tFORCE_##N(ThreadState* T, QREG_V(B) value,                \
                             Register_Access_Reason reason = RAR_NONE);
// The instruction-level getters lack the no_result parameter of SPR_Read_FunctionP, so they do not
// fit an SPR entry's read_spr as they are.
#define QREG_DECL_IGET(N, B)                   \
  extern "C" QREG_V(B) iGET_##N(IOPDesc* iop); \
  extern "C" QREG_V(B) iMFGET_##N(IOPDesc* iop);
// For 64-bit registers this has the type SPR_Write_FunctionP.
#define QREG_DECL_ISET(N, B) extern "C" void iSET_##N(IOPDesc* iop, QREG_V(B) value);

// The full set, eleven functions: three raw, five cooked or debugger ones and three at instruction
// level.
#define QREG_DECL_FAMILY_STD(N, B) \
  QREG_DECL_RAWGET(N, B)           \
  QREG_DECL_RAWSET(N, B)           \
  QREG_DECL_CGET(N, B) QREG_DECL_CSET(N, B) QREG_DECL_IGET(N, B) QREG_DECL_ISET(N, B)
// This and the next three families declare the same eleven functions as STD. Each still needs its
// own macro, because the row macros below paste the family name into the macro name.
#define QREG_DECL_FAMILY_SRR1(N, B) QREG_DECL_FAMILY_STD(N, B)
#define QREG_DECL_FAMILY_TIR(N, B) QREG_DECL_FAMILY_STD(N, B)
#define QREG_DECL_FAMILY_IMA(N, B) QREG_DECL_FAMILY_STD(N, B)
#define QREG_DECL_FAMILY_PMC(N, B) QREG_DECL_FAMILY_STD(N, B)
// Leaves out the instruction-level functions, so using iGET_ or iSET_ on such a register fails to
// compile unless it is declared by hand.
#define QREG_DECL_FAMILY_NOTRIG(N, B) \
  QREG_DECL_RAWGET(N, B) QREG_DECL_RAWSET(N, B) QREG_DECL_CGET(N, B) QREG_DECL_CSET(N, B)
#define QREG_DECL_FAMILY_UNMASKED(N, B) QREG_DECL_FAMILY_NOTRIG(N, B)
// Lacks the cooked setter and tFORCE_, so neither can be named for these registers; writes have
// the raw and the instruction-level setter.
#define QREG_DECL_FAMILY_SIMCTRL(N, B) \
  QREG_DECL_RAWGET(N, B)               \
  QREG_DECL_RAWSET(N, B) QREG_DECL_CGET(N, B) QREG_DECL_IGET(N, B) QREG_DECL_ISET(N, B)
#define QREG_DECL_FAMILY_SIMCTRL1(N, B) QREG_DECL_FAMILY_SIMCTRL(N, B)
// Has no raw, cooked or debugger setter. An instruction-level setter is still declared, so a write
// by an instruction has something to call.
#define QREG_DECL_FAMILY_PVR(N, B) \
  QREG_DECL_RAWGET(N, B) QREG_DECL_CGET(N, B) QREG_DECL_IGET(N, B) QREG_DECL_ISET(N, B)
// Generates no instruction-level function and no cooked setter; iGET_MSR and Set_New_MSR are
// declared by hand further down.
#define QREG_DECL_FAMILY_MSR(N, B) \
  QREG_DECL_RAWGET(N, B) QREG_DECL_RAWSET(N, B) QREG_DECL_CGET(N, B)
// The instruction-level calls for the PC are declared by hand below, since iSET_NEXT_PC takes no
// value and so does not fit the generated form.
#define QREG_DECL_FAMILY_PC(N, B) \
  QREG_DECL_RAWGET(N, B) QREG_DECL_RAWSET(N, B) QREG_DECL_CGET(N, B) QREG_DECL_CSET(N, B)
#define QREG_DECL_FAMILY_RAWONLY(N, B) QREG_DECL_RAWGET(N, B) QREG_DECL_RAWSET(N, B)
// Expands to nothing, so a row of this family declares no accessor here but is still accepted by
// the list.
#define QREG_DECL_FAMILY_EXTERNAL(N, B)
// Generates only the instruction-level getters; other accessors of such a register need
// declarations of their own.
#define QREG_DECL_FAMILY_TIME(N, B) QREG_DECL_IGET(N, B)

// Gives the rows of the list their meaning for the include below. A row with name FOO, 64 bits and
// family STD becomes QREG_DECL_FAMILY_STD(FOO, 64); the file name and the register type are
// ignored here. A family without a macro above breaks the build.
#define THREAD_REG(NAME, FILE_NAME, BITS, RT, FAMILY) QREG_DECL_FAMILY_##FAMILY(NAME, BITS)
// Core and partition rows have no register-type column. Their accessors still take a thread, or an
// instruction record, just like those of thread registers.
#define CORE_REG(NAME, FILE_NAME, BITS, FAMILY) QREG_DECL_FAMILY_##FAMILY(NAME, BITS)
#define PART_REG(NAME, FILE_NAME, BITS, FAMILY) QREG_DECL_FAMILY_##FAMILY(NAME, BITS)
#include "registers/register_list.def"

// Hand-written members of the families.
extern "C" uint64_t iGET_MSR(IOPDesc* iop);
// With C linkage a name carries no parameter types, so a definition that differs from its
// declaration is not caught by the linker. These names also must not be generated by a list row
// with another signature.
extern "C" uint64_t iGET_NEXT_PC(IOPDesc* iop);
extern "C" void iSET_PC(IOPDesc* iop, uint64_t value);
extern "C" void iSET_NEXT_PC(IOPDesc* iop);
extern "C" uint64_t iGET_GPR(IOPDesc* iop, int n);
extern "C" void iSET_VTB(IOPDesc* iop, uint64_t value);
extern "C" uint64_t iGET_DEC(IOPDesc* iop);
extern "C" uint64_t iMFGET_DEC(IOPDesc* iop);
extern "C" uint64_t iGET_PCR_local(IOPDesc* iop);
extern "C" uint32_t Fetch_LPIDR(IOPDesc* iop);
// Has no descriptor parameter, so it does not fit a descriptor's read_function, but it does match
// SPR_Guess_FunctionP.
extern "C" uint64_t COOKED_GET_TIR(ThreadState* T, Register_Access_Reason reason = RAR_NONE);

// Triggers of one cell (see registers/reg_trigger.h for the descriptor).
extern "C" void Invoke_Reg_Read_Triggers(IOPDesc* iop, Reg_Trigger_Desc* desc, uint64_t value);
// Needs both values, since a change trigger depends on which bits differ and a match trigger on
// the new value. The old value is passed by address and the new one directly.
extern "C" void Invoke_Reg_Write_Triggers(IOPDesc* iop, Reg_Trigger_Desc* desc, uint64_t* old_value,
                                          uint64_t new_value);
// True when the anchor has enabled read (write) triggers; one or two pointer tests.
bool Reg_Has_Read_Triggers(const Reg_Trigger_Desc* desc);
// Takes the cell's trig pointer, which is a descriptor rather than the address of one as
// Reg_Trigger_Command expects.
bool Reg_Has_Write_Triggers(const Reg_Trigger_Desc* desc);

// ---------------------------------------------------------------------------
// MSR, PC, segment registers and registers with side effects.

uint64_t WriteMSR_fixup(IOPDesc* iop, uint64_t old_msr, uint64_t new_msr, const char* file,
                        int line);
extern "C" void Set_New_MSR(ThreadState* T, uint64_t value);
int Is_Little_Endian_Access(IOPDesc* iop, int access_kind);
uint32_t Get_LPCR_KBV(IOPDesc* iop);
// 1 when an instruction fetch at `ea` matches CIABR in the privilege state CIABR selects.
extern "C" int CheckCIABR(IOPDesc* iop, uint64_t ea, int access_kind);
uint32_t ReadSR(ThreadState* T, int n);
void WriteSR(ThreadState* T, int n, uint32_t value, uint64_t high);
// These writers take the instruction record, so they are for executing instructions; storing into
// the cell directly would bypass whatever else they do.
void WriteLPIDR(IOPDesc* iop, uint64_t value);
void WritePIDR(IOPDesc* iop, uint32_t value);
void WriteASDR(IOPDesc* iop, uint64_t value);
void WritePTCR(IOPDesc* iop, uint64_t value);
void set_PPR32_priority(IOPDesc* iop, uint32_t priority);
void Merge_DSISR_Values(IOPDesc* iop, PowerPCException* new_exception, uint32_t* dsisr,
                        uint32_t* undefined_dsisr);

// ---------------------------------------------------------------------------
// Leaf routines.

extern "C" void SET_CR_Field(IOPDesc* iop, int n, uint32_t value);
// The word order is that of QuadWord::q_uval64, low doubleword first.
extern "C" void Negate_Quad(uint64_t* quad);  // quad[0] low word, quad[1] high word
extern "C" uint32_t Fetch_FPR_Word(IOPDesc* iop, void* unused, int n);
const char* SCOMD_Register_Name(ThreadState* T, uint64_t scom_address);
// The pairs with a number and a reason have the family form of the external SPR table, and the
// CTSR pair the single form. Registration takes untyped pointers, so the right form has to be
// chosen by hand.
uint64_t xGUESS_BHRBE(ThreadState* T, int number, Register_Access_Reason reason);
void xFORCE_BHRBE(ThreadState* T, int number, uint64_t value, Register_Access_Reason reason);
uint64_t xGUESS_CTSR(ThreadState* T, Register_Access_Reason reason);
void xFORCE_CTSR(ThreadState* T, uint64_t value, Register_Access_Reason reason);
uint64_t xGUESS_TLBER(ThreadState* T, int number, Register_Access_Reason reason);
void xFORCE_TLBER(ThreadState* T, int number, uint64_t value, Register_Access_Reason reason);
uint64_t xGUESS_TLBEV(ThreadState* T, int number, Register_Access_Reason reason);
void xFORCE_TLBEV(ThreadState* T, int number, uint64_t value, Register_Access_Reason reason);
// These take no reason and match neither ex_spr_guess_single nor ex_spr_force_single by type.
extern "C" uint64_t xGUESS_SPR_MODEREG(ThreadState* T);
extern "C" uint64_t xGUESS_AVP_OUTPUT(ThreadState* T);
extern "C" uint64_t xGUESS_CHECKSTOP(ThreadState* T);
extern "C" void xFORCE_SPR_MODEREG(ThreadState* T, uint64_t value);
extern "C" void xFORCE_AVP_OUTPUT(ThreadState* T, uint64_t value);
extern "C" void xFORCE_CHECKSTOP(ThreadState* T, uint64_t value);

// ---------------------------------------------------------------------------
// SPR table (1024 entries per processor).

extern "C" int valid_spr_number(ProcessorState* P, int n);
extern "C" spr_table_entry* Index_SPR_Table(ProcessorState* P, int n);
extern "C" const char* SPR_Name(spr_table_entry* entry);
extern "C" const char* Find_SPR_Name(ProcessorState* P, int n);
extern "C" int Valid_SPR(ProcessorState* P, int n);
extern "C" int SPR_size(ProcessorState* P, int n);
extern "C" SPR_IDX Find_SPR_IDX(ProcessorState* P, int n);
// An unknown name is reported as NO_SPR_NUMBER, so a test for a negative result would miss it.
extern "C" int Find_SPR_Number(ProcessorState* P, const char* name);
extern "C" void Request_MFSPR_Event(ProcessorState* P, int n, MFSPR_CallbackP callback);
extern "C" void Request_MTSPR_Event(ProcessorState* P, int n, MTSPR_CallbackP callback);
void set_spre_valid(ProcessorState* P, int n, boolean flag);
void Nivra_SDR1_Enable(ProcessorState* P, boolean flag);
void Change_Lumet_Chip_Version(ProcessorState* P);
// Each access function is followed by its own privilege level. Both levels have the same type, so
// exchanging them compiles but swaps the privilege needed for reading and writing.
spr_table_entry* Define_SPR(ProcessorState* P, int n, SPR_IDX idx, const char* name, int size,
                            SPR_Read_FunctionP read_spr, reg_access_level_e read_level,
                            SPR_Write_FunctionP write_spr, reg_access_level_e write_level,
                            SPR_Guess_FunctionP guess_spr, SPR_Force_FunctionP force_spr);
// The same argument list without the size, so a call cannot be turned from one form into the other
// by changing the name alone.
spr_table_entry* Define_SPR64(ProcessorState* P, int n, SPR_IDX idx, const char* name,
                              SPR_Read_FunctionP read_spr, reg_access_level_e read_level,
                              SPR_Write_FunctionP write_spr, reg_access_level_e write_level,
                              SPR_Guess_FunctionP guess_spr, SPR_Force_FunctionP force_spr);
// Returns 0 when the table is built, -1 when a configured SPR number is out of range.
int INIT_SPR_Table(ProcessorState* P, PropertyList* plist);
void QUIT_SPR_Table(ProcessorState* P);
// The result is untyped because an SPR's cell may be a Reg32 or a Reg64. The value is at offset 0
// in both, but the members behind it lie at different offsets, so the width must be known before
// casting.
extern "C" void* get_spr_register(ThreadState* T, int n);
void Define_Mapping_SPR(...);
// SPR number of an mfspr/mtspr instruction word.
int SPR_Number_Of(uint32_t w);

// mfspr / mtspr.
extern "C" int core_mfspr(IOPDesc* iop);
extern "C" int core_mtspr(IOPDesc* iop);
// Access on behalf of an instruction, with no_result as a second output to check. Code without an
// instruction record uses GUESS_spr and FORCE_spr instead.
extern "C" uint64_t GET_spr(IOPDesc* iop, int n, boolean* no_result);
extern "C" void SET_spr(IOPDesc* iop, int n, uint64_t value);
uint64_t Fetch_New_SPR_Value(IOPDesc* iop);
extern "C" uint64_t GUESS_spr(ThreadState* T, int n, Register_Access_Reason reason);
extern "C" void FORCE_spr(ThreadState* T, int n, uint64_t value, Register_Access_Reason reason);
// The value and the no_result flag come back through pointers because the return value is the
// policy's own answer.
int MFSPR_Unknown_SPR_Policy(IOPDesc* iop, int n, boolean* no_result, uint64_t* value);
int MTSPR_Unknown_SPR_Policy(IOPDesc* iop, int n);

// Shared checks of the per-SPR routines.
uint64_t SPR_Get_MSR(IOPDesc* iop);
bool SPR_In_Hypervisor_State(IOPDesc* iop);
bool SPR_Problem_State_V207(IOPDesc* iop);
bool SPR_EVIRT_Hyper_Check(IOPDesc* iop);
bool SPR_EVIRT_Deny(IOPDesc* iop);
extern "C" int SPR_Facility_Check(IOPDesc* iop, int facility, const char* reason);
bool SPR_Ultravisor_Check(IOPDesc* iop, SPR_IDX idx);
bool SPR_TM_Usable_Check(IOPDesc* iop);
uint64_t SRR1_Implemented_Mask(ThreadState* T, uint64_t base);
bool DAWR_Active(IOPDesc* iop);
// Takes the old value directly, unlike Invoke_Reg_Write_Triggers, which wants its address.
void SPR_Fire_Write_Triggers(IOPDesc* iop, Reg_Trigger_Desc* anchor, uint64_t old_value,
                             uint64_t new_value);
extern "C" int HTM_NON_CKPT_REG_MODIFIED(IOPDesc* iop, const char* register_name);
bool Frozen_PMC(IOPDesc* iop);
int32_t Find_Read_TRACE(ThreadState* T);
void Find_Write_TRACE(ThreadState* T, uint64_t value);
uint64_t xGUESS_TRACE(ThreadState* T);
void xFORCE_TRACE(ThreadState* T, uint64_t value);
bool ExecuteMoveToFromThreadIdMatch(IOPDesc* iop);

// Per-SPR routines used outside the table.
extern "C" void MT_AMR(IOPDesc* iop, uint64_t value);
extern "C" void MT_PPR32(IOPDesc* iop, uint64_t value);

// ---------------------------------------------------------------------------
// External SPR table.

void INIT_ex_spr_table(ProcessorState* P);
// Leaves the table to be built at its first use by the functions below.
void Defer_ex_spr_table(ProcessorState* P);
void QUIT_ex_spr_table(ProcessorState* P);
// The number of entries (ids 0 to count - 1).
int ex_SPR_count(ProcessorState* P);
// The number has the meaning of ex_spr_reg::number: with -1 guess and force must have the single
// form, otherwise the family form. Both pass as void pointers, so a mismatch shows only when the
// register is accessed.
const char* Register_ex_SPR32(ProcessorState* P, const char* name, int number, void* guess,
                              void* force);
const char* Register_ex_SPR64(ProcessorState* P, const char* name, int number, void* guess,
                              void* force);
const char* Register_ex_SPR64_unique(ProcessorState* P, const char* name, void* guess, void* force);
// The id is a position in the external table and unrelated to SPR numbers: id 5 and SPR 5 are
// different things.
extern "C" int Convert_ex_SPR_Name_To_Enum(ProcessorState* P, const char* name);
extern "C" const char* Find_ex_SPR_Name(ProcessorState* P, int id);
extern "C" int Valid_ex_SPR(ProcessorState* P, int id);
extern "C" int ex_SPR_size(ProcessorState* P, int id);
// Has the same signature as GUESS_spr, so passing an SPR number here compiles but reaches another
// register.
extern "C" uint64_t GUESS_ex_spr(ThreadState* T, int id, Register_Access_Reason reason);
extern "C" void FORCE_ex_spr(ThreadState* T, int id, uint64_t value, Register_Access_Reason reason);
extern "C" const char* ex_spr_value(ThreadState* T, int id);
// Returns the address of the cell's trig member, which is the anchor Reg_Trigger_Command works on.
extern "C" Reg_Trigger_Desc** get_ex_spr_register_trig(ThreadState* T, int id);
uint64_t GUESS_SCOMD_Register(ThreadState* T, Register_Access_Reason reason);
void FORCE_SCOMD_Register(ThreadState* T, uint64_t value, Register_Access_Reason reason);

// ---------------------------------------------------------------------------
// Alternative SPR hooks of an embedding host.

reg_desc_table_entry* SPR_Get_ValidRtde(ProcessorState* P, int n);
// The descriptor has one read hook and one data pointer, so the data must stay valid for as long
// as the hook can be called.
extern "C" void Register_Alternative_Read_SPR(ProcessorState* P, int n,
                                              Alternative_Read_SPR_FunctionP routine, void* data);
extern "C" void Register_Alternative_Write_SPR(ProcessorState* P, int n,
                                               Alternative_Write_SPR_FunctionP routine, void* data);
// Takes no SPR number although the hook expects one; for an SPR the descriptor's item_number holds
// it.
uint64_t call_alternative_read_spr(reg_desc_table_entry* rdte, ThreadState* T,
                                   Register_Access_Reason reason);
// The int result has the type the write hook itself returns.
int call_alternative_write_spr(reg_desc_table_entry* rdte, ThreadState* T, uint64_t value,
                               Register_Access_Reason reason);
