// Register cells, register-file entries and register descriptors.
//
// Every architected register is a cell embedded in its owner record (ThreadState,
// ProcessorState).  What does not change from one instance of a register to the
// next (name, width, implemented bits, initial value, debugger callbacks) lives
// once per register name in a descriptor of the processor's descriptor table.
// A cell reaches its descriptor through its register-file entry:
//     cell -> rti -> rdte
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/utils.h"  // boolean
#include "registers/power_level.h"
typedef uint64_t RegValue;

struct ThreadState;
struct ProcessorState;
struct GenericMachine;
struct IOPDesc;
struct Reg_Trigger_Desc;  // registers/reg_trigger.h
struct reg_trace_info;
struct reg_desc_table_entry;

// A 128-bit value.  Index 0 of every view is the least significant part, so the
// two 64-bit words are the low doubleword followed by the high doubleword (the
// high doubleword of VSR n is FPR n).
union QuadWord {
  float q_sgl[4];
  double q_dbl[2];
  uint8_t q_uval8[16];
  int8_t q_ival8[16];
  uint16_t q_uval16[8];
  int16_t q_ival16[8];
  uint32_t q_uval32[4];
  int32_t q_ival32[4];
  uint64_t q_uval64[2];
  int64_t q_ival64[2];
#if defined(__SIZEOF_INT128__)
  unsigned __int128 q_uval128;
#endif
};
typedef QuadWord VRegValue;
static_assert(sizeof(QuadWord) == 16, "QuadWord is 128 bits");

// How a debugger shows a register's value.
enum representation_e : int32_t {
  ER_none = 0,
  ER_integer = 1,
  ER_double_float = 2,
  ER_single_float = 3,
};
typedef representation_e representation;

enum reg_type_e : int32_t {
  RT_Reg8 = 0,
  RT_Reg32 = 1,
  RT_Reg64 = 2,
  RT_Reg128 = 3,
  RT_Reg256 = 4,
  RT_TLB_RESERVE = 5,
  RT_TLBE = 6,
  RT_RESERVE = 7,
  RT_Reg = 8,
  RT_FPReg = 9,
  RT_FPSCR_Reg = 10,
  RT_PerfCounter_t = 11,
  RT_IERAT = 12,
  RT_DERAT = 13,
  RT_ERAT_ROUND_ROBIN = 14,
  RT_WATCHLOST = 15,
  RT_WATCHINFO = 16,
};

enum reg_owner_e : int32_t {
  RO_Other = 0,
  RO_Machine = 1,
  RO_Processor = 2,
  RO_Thread = 3,
  RO_Partition = 4,
};

// Why a register is being accessed.
enum Register_Access_Reason : int32_t {
  RAR_INIT = 0,
  RAR_INST = 1,
  RAR_EXCEPT = 2,
  RAR_FAST = 3,
  RAR_DEBUG = 4,
  RAR_TRACE = 5,
  RAR_UNDO = 6,
  RAR_TCL = 7,
  RAR_GDB = 8,
  RAR_MTF_INST = 9,
  RAR_HTM = 10,
  RAR_HTM_REVERT = 11,
  RAR_LIBSIM = 12,
  RAR_NONE = 13,
};

// The privilege an SPR access requires.
enum reg_access_level_e : int32_t {
  RAL_none = 0,
  RAL_ultra = 1,
  RAL_hyper = 2,
  RAL_super = 3,
  RAL_user = 4,
};

// Kind of the last access to a floating-point register (ThreadState::_fpr_access).
enum regAccess : int32_t {
  AC_TCLINIT = 0,
  AC_FP = 1,
  AC_PS = 2,
  AC_BLANK = 3,
  AC_VEC = 4,
  AC_VSX = 5,
  AC_ZENTAR = 6,
};

// ---------------------------------------------------------------------------
// Cells.  `value` is always the first member: the translator and the fast paths
// read and write it directly.

// 64-bit cell (also Reg, FPSCR_Reg, DEC_Reg).
struct Reg64 {
  uint64_t value;
  boolean value_has_been_assigned;
  boolean read_bits_has_been_specified;
  uint64_t read_bits_mask;
  boolean written_bits_has_been_specified;
  uint64_t written_bits_mask;
  representation_e representation;
  reg_trace_info* rti;
  Reg_Trigger_Desc* trig;
};
typedef Reg64 Reg;
typedef Reg64 FPSCR_Reg;
typedef Reg64 DEC_Reg;
typedef Reg64 FPReg;

// 32-bit cell (also PerfCounter_t); no representation.
struct Reg32 {
  uint32_t value;
  boolean value_has_been_assigned;
  boolean read_bits_has_been_specified;
  uint32_t read_bits_mask;
  boolean written_bits_has_been_specified;
  uint32_t written_bits_mask;
  reg_trace_info* rti;
  Reg_Trigger_Desc* trig;
};
typedef Reg32 PerfCounter_t;

// 8-bit cell; no register of the thread or core uses it.
struct Reg8 {
  uint8_t value;
  boolean value_has_been_assigned;
  boolean read_bits_has_been_specified;
  uint8_t read_bits_mask;
  boolean written_bits_has_been_specified;
  uint8_t written_bits_mask;
  reg_trace_info* rti;
  Reg_Trigger_Desc* trig;
};

// 128-bit cell of the vector-scalar registers: no read-bits flag and no trigger
// anchor, so 128-bit registers carry no register triggers.
struct Reg128 {
  VRegValue value;
  boolean value_has_been_assigned;
  VRegValue read_bits_mask;
  boolean written_bits_has_been_specified;
  VRegValue written_bits_mask;
  representation_e representation;
  reg_trace_info* rti;
};

static_assert(offsetof(Reg64, value) == 0 && offsetof(Reg32, value) == 0 &&
                  offsetof(Reg128, value) == 0,
              "cell value comes first");

// ---------------------------------------------------------------------------
// Descriptor callbacks.

// Generic debugger/tracing access by register-file entry: read stores the value
// at `out` (1, 4, 8 or 16 bytes) and returns 2; write takes it from `in`.
typedef int (*Reg_Read_FunctionP)(reg_trace_info* entry, void* out);
typedef int (*Reg_Write_FunctionP)(reg_trace_info* entry, const void* in);

// The register's value getter and setter (the cooked accessors).
typedef uint64_t (*Reg_Value_Read_FunctionP)(ThreadState* T, Register_Access_Reason reason,
                                             reg_desc_table_entry* rdte);
typedef int (*Reg_Value_Write_FunctionP)(ThreadState* T, uint64_t value,
                                         Register_Access_Reason reason);

// Alternative SPR hooks an embedding host installs.
typedef uint64_t (*Alternative_Read_SPR_FunctionP)(void* data, ThreadState* T, int reg_number,
                                                   Register_Access_Reason reason,
                                                   int reg_number_again);
typedef int (*Alternative_Write_SPR_FunctionP)(void* data, ThreadState* T, int reg_number,
                                               uint64_t value, Register_Access_Reason reason,
                                               int reg_number_again);

// Per-processor descriptor of one register name.
struct reg_desc_table_entry {
  reg_desc_table_entry* next;
  reg_desc_table_entry* hash_next;  // next entry of the same name-index bucket
  char* name;                       // owned copy; compared case-insensitively
  int size;                         // cell width in bytes: 1, 4, 8 or 16
  reg_type_e reg_type;
  int item_number;  // index within its family, or the SPR number for an SPR
  boolean special;
  reg_owner_e reg_owner;
  int offset;  // cell address minus owner address
  uint64_t implemented_bits_mask;
  uint64_t initial_value;
  CPU_Power_Mode required_power_level;
  Reg_Read_FunctionP read_reg;
  Reg_Write_FunctionP write_reg;
  Reg_Value_Read_FunctionP read_function;
  Reg_Value_Write_FunctionP write_function;
  Alternative_Read_SPR_FunctionP alternative_read_spr;
  void* alternative_read_spr_data;
  Alternative_Write_SPR_FunctionP alternative_write_spr;
  void* alternative_write_spr_data;
  boolean settings_read;  // the mask and initial value have been read from the machine's settings
};

// Linked list of descriptors, newest first, with an index by name (buckets
// of a case-insensitive hash, made on the first insertion; a table without it
// is searched along the list).
struct reg_desc_table {
  int number_of_entries;
  reg_desc_table_entry* list;
  reg_desc_table_entry** buckets;
  uint32_t bucket_count;
};

// One entry of a register file; a cell's `rti` points at its entry.
struct reg_trace_info {
  reg_trace_info* next;
  uint32_t rl_reg_num;
  reg_desc_table_entry* rdte;
  reg_owner_e reg_owner;
  void* reg;       // the cell
  ThreadState* T;  // thread through which the value accessors are called
  Register_Access_Reason reason;
  int add_zeros_to_return;
  uint32_t is_used;
  uint32_t is_written;
  uint32_t is_modified;
  boolean is_lpar_reloc;
};

constexpr int REGISTER_FILE_CAPACITY = 2047;

// The named registers of one owner (thread, processor or machine).
struct Register_File {
  int number_of_registers;
  reg_trace_info RegArray[REGISTER_FILE_CAPACITY];
};

// Implemented-bits mask of a cell, all ones while the cell has no descriptor yet.
template <typename Cell>
inline uint64_t Reg_Mask(const Cell& c) {
  return (c.rti && c.rti->rdte) ? c.rti->rdte->implemented_bits_mask : ~uint64_t{0};
}

// Cell type of a register row of registers/register_list.def by its width, so an
// owner record can declare its cells from the list:
//   #define THREAD_REG(N, F, B, RT, FAM) QREG_CELL(B) _##N;
//   #include "registers/register_list.def"
#define QREG_CELL_64 Reg64
#define QREG_CELL_32 Reg32
#define QREG_CELL(BITS) QREG_CELL_##BITS
