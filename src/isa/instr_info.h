// What an instruction record holds: one InstrInfo record per instruction the
// processor implements and per internal operation, with the enums its fields
// use and the record numbers. The records themselves are written once, in
// isa/instr_table.def; the table built from them and the decoder are exec's
// (exec/instr_table.h).
//
// Semantic routines have C linkage and this signature:
//     extern "C" EXEStatus semantic_<mnemonic>(IOPDesc* iop);
// ("." in a mnemonic is written "_dot": semantic_add_dot). The table names each
// record's routine in isa/instr_table.def. A routine that is not linked into the
// program leaves its records on the illegal-instruction stub (see
// exec/instr_table.cpp), so the semantics libraries can grow one routine at a time.
#pragma once

#include <cstdint>

struct IOPDesc;

// Result of every semantic routine.
enum EXEStatus : int {
  EXE_FAILURE = 0,  // an interrupt was raised or execution stopped
  EXE_SUCCESS = 1,
};

typedef uint32_t Inst;

typedef EXEStatus (*PPC_Semantic_FunctionP)(IOPDesc* iop);
typedef int (*PPC_Operands_FunctionP)(IOPDesc* iop);
// Soft-patch input check: nonzero when the instruction must take the soft-patch interrupt.
typedef int (*Softpatch_Inputs_FunctionP)(IOPDesc* iop);

// Instruction forms.
enum format_code_e : int {
  INVALID_form = 0,
  A_form = 1,
  ATTN_form = 2,
  B_form = 3,
  D_form = 4,
  DS_form = 5,
  DQ_form = 6,
  DQE_form = 7,
  I_form = 8,
  M_form = 9,
  MD_form = 10,
  MDS_form = 11,
  SC_form = 12,
  X_form = 13,
  V_form = 14,
  VA_form = 15,
  VX_form = 16,
  VC_form = 17,
  XFL_form = 18,
  XFX_form = 19,
  XL_form = 20,
  XO_form = 21,
  XS_form = 22,
  X0_form = 23,
  X1_form = 24,
  X2_form = 25,
  X3_form = 26,
  TX_form = 27,
  AX_form = 28,
  VSA_form = 29,
  VSB_form = 30,
  VSD_form = 31,
  VSE_form = 32,
  VSF_form = 33,
  XX1_form = 34,
  XX2_form = 35,
  XX3_form = 36,
  XX4_form = 37,
  EMASK_form = 38,
  N_FORMAT_CODES = 39,
};

// Operation classes.
enum OPTypes_e : int {
  OP_FX = 0,
  OP_MUL = 1,
  OP_DIV = 2,
  OP_LOAD = 3,
  OP_STORE = 4,
  OP_FP = 5,
  OP_FMUL = 6,
  OP_FMADD = 7,
  OP_FDIV = 8,
  OP_FSQRT = 9,
  OP_BRANCH = 10,
  OP_CR = 11,
  OP_SPECIAL = 12,
  OP_SPR_FX = 13,
  OP_VMS = 14,
  OP_VMC = 15,
  OP_VMF = 16,
  OP_VPM = 17,
  OP_VSP = 18,
  OP_IST = 19,
  OP_FST = 20,
  OP_VST = 21,
  OP_FLD = 22,
  OP_VLD = 23,
  NUM_OP_TYPES = 24,
};
typedef OPTypes_e OPTypes;

// Operand-field kinds (isa/iparameter.def).
enum iparameter : int {
#define IPR(n, ...) n,
#include "isa/iparameter.def"
#undef IPR
};
static_assert(IPR_LAST == 236, "operand-field kinds");

// Type flags (inst_type_flags).
typedef uint64_t it_code_type;
constexpr it_code_type IT_ARITH = 0x1, IT_BRANCH = 0x2, IT_CACHE = 0x4, IT_COMPARE = 0x8,
                       IT_CR = 0x10, IT_EXT_CONTROL = 0x20, IT_FLOAT = 0x40, IT_INTERRUPT = 0x80,
                       IT_LOAD = 0x100, IT_LOGICAL = 0x200, IT_SPECIAL = 0x400, IT_SPR = 0x800,
                       IT_STORE = 0x1000, IT_SYNC = 0x2000, IT_TRANS = 0x4000, IT_VMX32 = 0x8000,
                       IT_SUPPORT = 0x10000, IT_LARX_STCX = 0x20000, IT_VMX128 = 0x40000,
                       IT_ALGEBRAIC = 0x80000, IT_LOAD_STORE_MULTIPLE = 0x100000,
                       IT_LOAD_STORE_STRING = 0x200000, IT_FMAS = 0x400000, IT_DCBZ = 0x800000,
                       IT_LOAD_STORE_FLOAT_PAIR = 0x1000000, IT_LOAD_STORE_Q = 0x2000000,
                       IT_CACHE_INHIB_LOAD_STORE = 0x4000000, IT_VSX = 0x8000000,
                       IT_NO_FPSCR = 0x10000000, IT_ZENTAR = 0x20000000, IT_ST_DATA = 0x40000000,
                       IT_DPSPCVRT = 0x80000000, IT_WRITE_FXCC = 0x100000000,
                       IT_WRITE_FXCC_7 = 0x200000000, IT_VMX_LD_ST_LFT = 0x400000000,
                       IT_VMX_LD_ST_RHT = 0x800000000, IT_VECTOR = 0x1000000000,
                       IT_ELEMT_LD_ST = 0x2000000000, IT_REVERSE_LD_ST = 0x4000000000,
                       IT_COPROCESSOR_ST = 0x8000000000, IT_LXVDSX = 0x10000000000,
                       IT_QW_DABR_MATCH = 0x20000000000, IT_FORCE_FXCC = 0x40000000000,
                       IT_CRYPTO = 0x80000000000, IT_VMX64 = 0x100000000000,
                       IT_FRB = 0x200000000000, IT_GRAPHICS = 0x400000000000,
                       IT_EVENT_BASED_BRANCH = 0x800000000000,
                       IT_TARSK_CORE_FUSION = 0x1000000000000, IT_FP_SINGLE = 0x2000000000000,
                       IT_ALTER_MSR = 0x4000000000000, IT_TM = 0x8000000000000,
                       IT_VSX_MOVE = 0x10000000000000, IT_PBT = 0x20000000000000,
                       IT_BHRB = 0x40000000000000, IT_MT_SPR = 0x80000000000000,
                       IT_MF_SPR = 0x100000000000000, IT_HTM_TABORT = 0x200000000000000,
                       IT_AMO_LOAD_STORE = 0x400000000000000,
                       IT_VIRTUAL_LOAD_STORE = 0x800000000000000,
                       IT_VSX_VMX_LD_ST_L = 0x1000000000000000, IT_COPY_PASTE = 0x2000000000000000;

// Addition flags (addl_type_flags).
typedef uint32_t at_code_type;
constexpr at_code_type AT_SERIALIZE_IFETCH = 0x1, AT_SERIALIZE_DISPATCH = 0x2,
                       AT_SERIALIZE_EXEC = 0x4, AT_NO_GROUPING = 0x8, AT_FIRST_IN_GROUP = 0x10,
                       AT_LAST_IN_GROUP = 0x20, AT_NONPIPELINED = 0x40, AT_FUSABLE_W_BR = 0x80,
                       AT_STALL_ISSUE = 0x100, AT_IMMEDIATE = 0x200, AT_SPDEN_PRODUCER = 0x400,
                       AT_OVF_OE0_CLEAR_FR = 0x800, AT_NO_STEP_TRACE = 0x1000,
                       AT_USES_BUSY_PROTOCOL = 0x2000, AT_IQ_HANDLED_LONG_INST = 0x4000,
                       AT_SIGNAL_AT_WB = 0x8000, AT_FX_IN_LSU = 0x10000, AT_MICROCODED = 0x20000,
                       AT_EXTRA_WB_STAGES = 0x40000, AT_NO_SRQ_LSU_OP = 0x80000,
                       AT_FLUSH_AT_FINISH = 0x100000, AT_MISALIGNED_LD_ST = 0x200000,
                       AT_DIVWE = 0x20000000, AT_EXTERNAL_PID_LOAD = 0x40000000,
                       AT_EXTERNAL_PID_STORE = 0x80000000;

// One record of the instruction table.
struct InstrInfo {
  const char* name;          // mnemonic
  const char* print_format;  // disassembler template
  format_code_e fmt;         // instruction form
  iparameter iparameters;    // operand-field kind
  it_code_type inst_type_flags;
  at_code_type addl_type_flags;
  OPTypes_e optype;
  uint16_t idx;           // own index in the table
  uint16_t idata_length;  // bytes of data accessed (0: none or variable)
  uint16_t tea;           // 0 data address, 1 touch, 2 other
  uint8_t is_iop;         // internal operation: no word decodes to it
  uint8_t iops_required;
  uint16_t iop_idx[4];
  uint32_t throughput;  // cycles per execution when CPI is 0
  uint32_t fpscr_mask;  // FPSCR bits the instruction may change
  PPC_Semantic_FunctionP semantic_routine;
  PPC_Operands_FunctionP operands_routine;
  Softpatch_Inputs_FunctionP spatch_in_routine;
};

// Record numbers: II_<mnemonic> ("." written "_dot"; the second sc record is II_sc_2).
enum InstrIndex : int {
#define II(id, ...) II_##id,
#include "isa/instr_table.def"
#undef II
  II_NUM_ENTRIES
};

// Number of records in every instruction table.
constexpr int NUM_II_ENTRIES = 1297;
static_assert(II_NUM_ENTRIES == NUM_II_ENTRIES, "one line per record in instr_table.def");
