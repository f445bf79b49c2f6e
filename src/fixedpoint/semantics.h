/* The fixed-point semantics: the frame every semantic routine is written on
 * (gates, register and condition-register writes, effective addresses, PC
 * and MSR writes), the operations the memory-access, cache, branch and
 * system routines share, the load and store data path and the reservation
 * model. The routines themselves are `semantic_<mnemonic>` (C linkage, the
 * signature of isa/instr_info.h) and are reached through the instruction
 * table. */
#ifndef QUENDALOR_FIXEDPOINT_SEMANTICS_H
#define QUENDALOR_FIXEDPOINT_SEMANTICS_H

#include <cstdint>

#include "isa/instr_info.h"
#include "foundation/utils.h"
#include "memory/translate.h"
#include "registers/msr_bits.h"
#include "registers/sim_ctrl_bits.h"

struct IOPDesc;
struct ThreadState;
struct MCM;
struct GenericMachine;
struct MemoryClient;

/* have_trigger flags of IOPDesc. */
enum : uint8_t {
  IOP_UNKNOWN_TRIGGER = 0x01,
  IOP_REG_READ_TRIGGER = 0x02,
  IOP_REG_WRITE_TRIGGER = 0x04,
  IOP_BRANCH_SELF = 0x08,
  IOP_NOOP = 0x10,
  IOP_ATTN = 0x20,
};

/* XER bits. */
constexpr uint64_t XER_SO = 0x80000000, XER_OV = 0x40000000, XER_CA = 0x20000000,
                   XER_OC = 0x10000000, XER_FXCC = 0x0F000000, XER_OV32 = 0x00080000,
                   XER_CA32 = 0x00040000;
/* PCR bits of the architecture levels. */
constexpr uint64_t PCR_205 = 0x2, PCR_206 = 0x4, PCR_207 = 0x8;

/* Transaction failure causes. */
constexpr uint64_t HTM_CAUSE_DISALLOWED = 0x1800000;
constexpr uint64_t HTM_CAUSE_SELF_CONFLICT = 0x1100000;

/* Cache-operation codes. */
enum : uint32_t {
  CACHE_OP_INVALID = 0,
  CACHE_OP_LOAD = 1,
  CACHE_OP_STORE = 2,
  DCBT = 3,
  DCBTP = 4,
  DCBTST = 5,
  DCBST = 6,
  DCBF = 7,
  DCBI = 8,
  DCBZ = 9,
  UC_LD = 10,
  UC_STR = 11,
  NMP = 12,
  AMO = 13,
  ICBI = 14,
  TLBIE_OP = 15,
  TLBIA_OP = 16,
  SYNC_OP = 17,
  PTESYN = 18,
  LWSYNC = 19,
  EIEIO = 20,
};
extern "C" const char* const cacheOpName[21];

/* A memory-client cache callback: 0 success. */
typedef uint32_t (*Cache_Op_FunctionP)(MemoryClient* client, AXD* axd, uint64_t length);

extern "C" {

/* ----- the frame ----- */

boolean check_64bit_op_ok(IOPDesc* iop);
boolean Check_PCR_V205(IOPDesc* iop);
boolean Check_PCR_V206(IOPDesc* iop);
boolean CHECK_FOR_UCODE(IOPDesc* iop);
boolean Invalid_Form(IOPDesc* iop, const char* description);
boolean HTM_Check_Unsupported(IOPDesc* iop, const char* name);
/* The unsupported-instruction path: stop or illegal instruction; EXE_FAILURE. */
EXEStatus Unsupported_Instruction(IOPDesc* iop, const char* reason);

void SET_GPR(IOPDesc* iop, int n, uint64_t value);
void UPDATE_EA(IOPDesc* iop, int ra, uint64_t ea);
void SET_CR0(IOPDesc* iop, int64_t result, uint64_t undefined_mask);
void SET_CR0_For_DIVW(IOPDesc* iop, uint64_t result, uint64_t undefined_mask);
void SET_CR0_For_DIVD(IOPDesc* iop, uint64_t result, uint64_t undefined_mask);
void SET_CR0_value(IOPDesc* iop, uint32_t cr0, uint64_t undefined_mask);
void SET_XER_FXCC(IOPDesc* iop, uint32_t value);

boolean EA_gen_x_loads_stores(IOPDesc* iop);
boolean EA_gen_d_loads_stores(IOPDesc* iop);
boolean EA_gen_ds_loads_stores(IOPDesc* iop);
void Setup_Data_EA(IOPDesc* iop, uint32_t ra, uint64_t offset);

void Set_Branch_Target(IOPDesc* iop, uint64_t target);
void Write_MSR_And_PC(IOPDesc* iop, uint64_t new_msr, uint64_t cfar_value, uint64_t new_pc);

/* ----- shared operations ----- */

int Check_Atomic_Access_WIMG(IOPDesc* iop);
int Check_HV_Privileged(IOPDesc* iop);
int Check_Trap_Condition(IOPDesc* iop, int64_t a, int64_t b);
void Set_TSRL_Medium(IOPDesc* iop);
void Clear_Unwritten_String_GPRs(IOPDesc* iop, int first, int count);
int Cache_Block_Operation(IOPDesc* iop, uint32_t cache_op, Cache_Op_FunctionP callback);
uint32_t cache_op_touch(MemoryClient* client, AXD* axd, uint64_t length);
uint32_t cache_op_touch_for_store(MemoryClient* client, AXD* axd, uint64_t length);
uint32_t cache_op_store(MemoryClient* client, AXD* axd, uint64_t length);
uint32_t cache_op_flush(MemoryClient* client, AXD* axd, uint64_t length);
uint32_t cache_op_zero(MemoryClient* client, AXD* axd, uint64_t length);
uint32_t cache_op_icbi(MemoryClient* client, AXD* axd, uint64_t length);
void Record_Branch_Exec(ThreadState* T, const uint32_t* word, uint64_t address);
int HTM_Suspended_AMO_Conflict(IOPDesc* iop, uint64_t* pa, const char* operation);
/* Whether a radix storage fault being raised for the descriptor goes to the hypervisor. */
int Is_HV_Storage_Fault(IOPDesc* iop, AXD* axd, uint32_t subtype);

/* ----- carrying and overflow-recording arithmetic ----- */

void Compute_Add_Carries(unsigned width, uint64_t selector, uint64_t a, uint64_t b,
                         uint32_t carry_in, uint64_t* sum, uint32_t* ov, uint32_t* ca,
                         uint32_t* middle_carry, uint32_t* nibble_carries, uint32_t* ov32,
                         uint32_t* ca32, uint32_t want32);
/* Whether OV32 and CA32 are maintained: PCR_207 clear and the SIM_CTRL1 bit set. */
int xer_32bit_flags_enabled(IOPDesc* iop);
void set_xer_ov(IOPDesc* iop, uint32_t ov);
void set_xer_ov_without_so(IOPDesc* iop, uint32_t ov);
void set_xer_ov32(IOPDesc* iop, uint32_t ov32);
void set_xer_ca(IOPDesc* iop, uint32_t ca);
void set_xer_ca32(IOPDesc* iop, uint32_t ca32);
void set_xer_ca_oc(IOPDesc* iop, uint32_t ca, uint32_t oc);
void set_xer_ov_ca(IOPDesc* iop, uint32_t ov, uint32_t ca);
void set_xer_ov_ca_oc(IOPDesc* iop, uint32_t ov, uint32_t ca, uint32_t oc);

/* ----- load and store data path ----- */

int Load_Memory_Value(IOPDesc* iop, uint64_t* value);
int Store_Memory_Value(IOPDesc* iop, uint64_t value, int part, int reverse);
int load_single_register(IOPDesc* iop, int advance_pc, uint64_t base);
int Load_Value_To_GRT(IOPDesc* iop, uint64_t value);
int store_single_register(IOPDesc* iop, uint64_t value);
uint64_t Reverse_RegValue(uint64_t value, unsigned length);
void Load_Value_To_FRT(IOPDesc* iop, int frt, uint64_t value);
void Define_FP_representation(IOPDesc* iop, int frt);
uint64_t store_fp_value(IOPDesc* iop, AXD* axd, unsigned frs);
uint64_t Get_FPR_Store_Value(IOPDesc* iop, AXD* axd, unsigned frs);
void HTM_SmodeUndefTargetGpr(IOPDesc* iop, AXD* axd, int reg);
void HTM_SmodeUndefTargetVsr(IOPDesc* iop, AXD* axd, int reg);
void HTM_SmodeUndefTargetVmx(IOPDesc* iop, AXD* axd, int reg);
void HTM_SmodeUndefTargetXerTGCC(IOPDesc* iop, AXD* axd, int reg);
void HTM_SmodeUndefTargetFPR(IOPDesc* iop, AXD* axd, int reg);
/* stfiwx by the usual path (the floating-point routines' lean form falls
 * back to it). */
EXEStatus stfiwx_full(IOPDesc* iop);
/* Moves between a GPR and an FPR (the floating-point routines call them). */
boolean core_mffgpr(IOPDesc* iop);
boolean core_mftgpr(IOPDesc* iop);
/* The core of icread: 0 when it took an interrupt. */
int core_icread(IOPDesc* iop);
void Record_a_successful_lock(ThreadState* T, PA pa);
void Check_lock_release(ThreadState* T, PA pa);
uint64_t Extract_bits(uint64_t value, int first, int last);

struct PageCacheableCheck_s {
  char* name;
  uint32_t count;
};
PageCacheableCheck_s* PageCacheableCheck_init(const char* name);
void PageCheckCacheableAccess(PageCacheableCheck_s* check, AXD* axd);

/* ----- reservations ----- */

void set_reservation_bit(MemoryClient* client);
MemoryClient* clear_reservation_bit(MemoryClient* client);
MemoryClient* clear_reservation_bit_notrace(MemoryClient* client);
void create_reservation(MemoryClient* client, PA pa, int length);
int revoke_reservation(MemoryClient* client, PA pa, MemoryClient** next);
void revoke_core_reservations(MCM* mcm, MemoryClient* own, PA pa);
void revoke_core_reservations_range(MCM* mcm, MemoryClient* own, PA pa, unsigned length);
void reset_core_reservations(GenericMachine* M);
int client_in_reservation_list(MemoryClient* client);
int stcx_has_proper_reservation(ThreadState* T, AXD* axd);
/* Reservations are held per core up to the translating warm-up mode. */
int reservations_core_based(GenericMachine* M);
/* Restarts darn's generator: the next darn seeds it again (repeatable runs). */
void darn_reset_generator(void);

/* ----- quadword and string accesses ----- */

int Start_Quadword_Access(IOPDesc* iop, int must_be_even, unsigned* reg);
int Actual_QuadWord_Load(IOPDesc* iop, unsigned rt, uint64_t offset, AXD* axd, uint64_t* first_pa);
void End_Quadword_Load(IOPDesc* iop);
int End_Quadword_Store(IOPDesc* iop, AXD* axd);

/* ----- TLB management ----- */

/* Carries out tlbie (global 1) or tlbiel (global 0) from its register values;
 * the translator calls it for translated instructions. */
void tlbie_with_regs(IOPDesc* iop, uint32_t rs_field, uint64_t rb, uint64_t rs, int global);
/* Reads RB (and RS where the form has it) and calls tlbie_with_regs; 1. */
int tlbie_fetch_operands(IOPDesc* iop, int global);
/* 1 in transactional state: an invalid page size then invalidates 4 KB. */
int Nivra_SuppressTlbieMachChkOnInvalidPageSize(IOPDesc* iop);

/* ----- cache-block instructions ----- */

int cache_op_treated_as_nop(void);
EXEStatus Cache_Block_Instruction(IOPDesc* iop, uint32_t cache_op, MMUFunction kind,
                                  Cache_Op_FunctionP callback);
void cache_broadcast(IOPDesc* iop, uint32_t cache_op, MMUFunction kind,
                     Cache_Op_FunctionP callback);

}  // extern "C"

#endif
