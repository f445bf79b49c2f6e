// The embedding interface: general, floating-point and vector-scalar
// registers, the PC, SLB entries, SPRs and their listeners.  Values are raw:
// no register trigger fires and no side effect of the register happens.
#include "foundation/messages.h"
#include "libsim/lsd.h"
#include "machine/generic_machine.h"
#include "memory/slb.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

namespace {

// Gives an embedding host raw reads and writes of a thread's registers, SLB entries and SPRs. An
// accessor first passes its thread through register_target or live_thread, and the indexed arrays
// then check the index; a refused write changes nothing, while a refused read returns zero or
// ALL_ONES. Floating-point and vector-scalar calls work on the same xx_vsxr storage. SLB writes
// keep the decoded fields and the raw doubleword in step, and SPR access and listeners are handed
// on to the register code.
constexpr uint64_t ALL_ONES = ~0ull;

bool in_range(int i, int count) { return i >= 0 && i < count; }

// Null means no table or an index outside 0 to slb_entries - 1, so callers test the result before
// touching a field.
SLB* slb_entry(ThreadState* T, int i) {
  if (!T->slb_table || !in_range(i, T->slb_entries)) return nullptr;
  return reinterpret_cast<SLB*>(T->slb_table) + i;
}

// Doubleword 0 is the most significant half of a vector-scalar register.
uint64_t& vsx_dw(ThreadState* T, int i, int dw) { return T->xx_vsxr[i].value.q_uval64[1 - dw]; }

// The SPR name lookups take no thread, so they use the processor of thread 0; asking for it goes
// through LIBSIM_Create_Machine, so a lookup can build the machine.
ProcessorState* processor0(vLIBSIM_data* lsd) {
  ThreadState* T = machine_thread(LIBSIM_Create_Machine(lsd), 0);
  return T ? T->processor : nullptr;
}

}  // namespace

extern "C" {

int LIBSIM__GPR_Count(void) { return 32; }
int LIBSIM__FPR_Count(void) { return 32; }
int LIBSIM__VSX_Count(void) { return 64; }

void LIBSIM__SetGPR(ThreadState* T, int i, uint64_t value) {
  if (register_target(T, "LIBSIM__SetGPR") && in_range(i, 32)) T->_gpr[i].value = value;
}

uint64_t LIBSIM__GetGPR(ThreadState* T, int i) {
  if (!register_target(T, "LIBSIM__GetGPR")) return ALL_ONES;
  if (!in_range(i, 32)) {
    sim_do_warning(WARN_NORMAL, "LIBSIM__GetGPR(%s,%d) INVALID INDEX.   Returning:0x%016lX",
                   T->name ? T->name : "", i, (unsigned long)ALL_ONES);
    return ALL_ONES;
  }
  return T->_gpr[i].value;
}

// FPR i is doubleword 0 of vector-scalar register i, so this also changes what the VSX calls see:
// after SetFPR(3, v), GetVSX_top(3) gives v and GetVSX_bottom(3) gives 0.
void LIBSIM__SetFPR(ThreadState* T, int i, uint64_t value) {
  if (!register_target(T, "LIBSIM__SetFPR") || !in_range(i, 32)) return;
  vsx_dw(T, i, 0) = value;
  vsx_dw(T, i, 1) = 0;
}

uint64_t LIBSIM__GetFPR(ThreadState* T, int i) {
  if (!register_target(T, "LIBSIM__GetFPR") || !in_range(i, 32)) return 0;
  return vsx_dw(T, i, 0);
}

void LIBSIM__SetVSX_top(ThreadState* T, int i, uint64_t value) {
  if (register_target(T, "LIBSIM__SetVSX_top") && in_range(i, 64)) vsx_dw(T, i, 0) = value;
}

void LIBSIM__SetVSX_bottom(ThreadState* T, int i, uint64_t value) {
  if (register_target(T, "LIBSIM__SetVSX_bottom") && in_range(i, 64)) vsx_dw(T, i, 1) = value;
}

uint64_t LIBSIM__GetVSX_top(ThreadState* T, int i) {
  if (!register_target(T, "LIBSIM__GetVSX_top") || !in_range(i, 64)) return 0;
  return vsx_dw(T, i, 0);
}

uint64_t LIBSIM__GetVSX_bottom(ThreadState* T, int i) {
  if (!register_target(T, "LIBSIM__GetVSX_bottom") || !in_range(i, 64)) return 0;
  return vsx_dw(T, i, 1);
}

uint64_t LIBSIM__GetPC(ThreadState* T) {
  return register_target(T, "LIBSIM__GetPC") ? T->_PC.value : 0;
}

void LIBSIM__SetPC(ThreadState* T, uint64_t value) {
  if (!register_target(T, "LIBSIM__SetPC")) return;
  // Bits outside the mask are dropped before the store, so a later read may differ from the value
  // given.
  if (T->_PC.written_bits_has_been_specified) value &= T->_PC.written_bits_mask;
  T->_PC.value = value;
  T->_PC.value_has_been_assigned = 1;
}

int LIBSIM__SLB_Count(ThreadState* T) {
  return live_thread(T, "LIBSIM__SLB_Count") ? T->slb_entries : 0;
}

void LIBSIM__SetSLBE(ThreadState* T, int i, uint64_t v) {
  if (!live_thread(T, "LIBSIM__SetSLBE")) return;
  SLB* e = slb_entry(T, i);
  if (!e) return;
  // Of the low 28 bits only V (bit 27) and BO (bit 26) are kept. For v = 0xC00000000C000005 the
  // ESID part is 0xC000000000000000, V and BO are 1, and _SLBE becomes 0xC00000000C000000.
  e->esid_unshifted = v & ~0xFFFFFFFull;
  e->_V = (v >> 27) & 1;
  e->BO = (v >> 26) & 1;
  e->_SLBE.value = e->esid_unshifted | (e->_V ? 0x8000000ull : 0) | (e->BO ? 0x4000000ull : 0);
}

void LIBSIM__SetSLBV(ThreadState* T, int i, uint64_t v) {
  if (!live_thread(T, "LIBSIM__SetSLBV")) return;
  SLB* e = slb_entry(T, i);
  if (!e) return;
  ProcessorState* P = T->processor;
  // Example: v = 0x590 has bits 10, 8, 7 and 4 set, giving Kp, L, s_class and LP the value 1 and
  // leaving Ks, N and TA 0.
  e->Ks = (v >> 11) & 1;
  e->Kp = (v >> 10) & 1;
  e->N = (v >> 9) & 1;
  e->L = (v >> 8) & 1;
  e->s_class = (v >> 7) & 1;
  e->TA = (v >> 6) & 1;
  e->LP = (v >> 4) & 3;
  e->vsid_unshifted = v & P->VSID_unshifted_mask;
  e->B = (uint8_t)((v >> 62) & (P->slbe_B_field_mask & 0xFF));
  // Rebuilt from the fields, not copied from v, so GetSLBV shows only the bits that were kept. The
  // casts widen first, since shifting a promoted int by 62 would be undefined.
  e->_SLBV.value = ((uint64_t)e->B << 62) | e->vsid_unshifted | ((uint64_t)e->Ks << 11) |
                   ((uint64_t)e->Kp << 10) | ((uint64_t)e->N << 9) | ((uint64_t)e->L << 8) |
                   ((uint64_t)e->s_class << 7) | ((uint64_t)e->TA << 6) | ((uint64_t)e->LP << 4);
}

uint64_t LIBSIM__GetSLBE(ThreadState* T, int i) {
  if (!live_thread(T, "LIBSIM__GetSLBE")) return ALL_ONES;
  SLB* e = slb_entry(T, i);
  if (!e) {
    sim_do_warning(WARN_NORMAL, "LIBSIM__GetSLBE(%s,%d) INVALID INDEX.   Returning:0x%016lX",
                   T->name, i, (unsigned long)ALL_ONES);
    return ALL_ONES;
  }
  return e->_SLBE.value;
}

uint64_t LIBSIM__GetSLBV(ThreadState* T, int i) {
  if (!live_thread(T, "LIBSIM__GetSLBV")) return ALL_ONES;
  SLB* e = slb_entry(T, i);
  if (!e) {
    sim_do_warning(WARN_NORMAL, "LIBSIM__GetSLBV(%s,%d) INVALID INDEX.   Returning:0x%016lX",
                   T->name, i, (unsigned long)ALL_ONES);
    return ALL_ONES;
  }
  return e->_SLBV.value;
}

void LIBSIM__SetSPR(ThreadState* T, int n, uint64_t value) {
  if (live_thread(T, "LIBSIM__SetSPR")) FORCE_spr(T, n, value, RAR_TCL);
}

uint64_t LIBSIM__GetSPR(ThreadState* T, int n) {
  return live_thread(T, "LIBSIM__GetSPR") ? GUESS_spr(T, n, RAR_TCL) : 0;
}

unsigned LIBSIM__Find_SPR_Number(vLIBSIM_data* lsd, const char* name) {
  ProcessorState* P = processor0(lsd);
  if (!P || !name) return LIBSIM_NOT_FOUND;
  int n = Find_SPR_Number(P, name);
  // The negative test must come before the cast, which would turn -1 into a huge unsigned number;
  // 1023 is the highest SPR number passed on.
  return (n < 0 || n >= 1024) ? LIBSIM_NOT_FOUND : (unsigned)n;
}

const char* LIBSIM__Find_SPR_Name(vLIBSIM_data* lsd, int n) {
  ProcessorState* P = processor0(lsd);
  return P ? Find_SPR_Name(P, n) : nullptr;
}

// The listener is requested on T's processor, not on T alone; 1 says only that the thread was
// accepted and the request made.
int LIBSIM__Register_MFSPR(ThreadState* T, int n, LIBSIM_MFSPR_Func routine) {
  if (!live_thread(T, "LIBSIM__Register_MFSPR")) return 0;
  Request_MFSPR_Event(T->processor, n, routine);
  return 1;
}

int LIBSIM__Register_MTSPR(ThreadState* T, int n, LIBSIM_MTSPR_Func routine) {
  if (!live_thread(T, "LIBSIM__Register_MTSPR")) return 0;
  Request_MTSPR_Event(T->processor, n, routine);
  return 1;
}

unsigned LIBSIM__Get_RAS_MODEREG(void*, ThreadState* T) {
  if (!live_thread(T, "LIBSIM__Get_RAS_MODEREG")) return 0;
  return (unsigned)T->processor->Ras_Mode_Reg_mr_fence_interrupts;
}

void LIBSIM__Set_RAS_MODEREG(void*, ThreadState* T, unsigned value) {
  if (live_thread(T, "LIBSIM__Set_RAS_MODEREG"))
    T->processor->Ras_Mode_Reg_mr_fence_interrupts = (boolean)value;
}

}  // extern "C"
