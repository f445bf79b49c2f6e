// Stand-ins for the processor-control functions the register model calls.
#include "fake_processor.h"

#include <string>

#include "processor/iop_desc.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

FakeProcessorControl fake;

namespace {
PowerPCException attached;  // stands for an interrupt record bound to the instruction
void raise(IOPDesc* iop, const std::string& what) {
  fake.interrupts.push_back(what);
  if (iop) iop->exception = &attached;
}
// The per-thread arrays have four slots, so the mask keeps the index within 0 to 3; thread 5 would
// share slot 1.
int tindex(ThreadState* T) { return (int)T->thread_id_in_core & 3; }
}  // namespace

void interrupt_PrivilegedInstruction(IOPDesc* iop) { raise(iop, "privileged"); }
void interrupt_IllegalInstruction(IOPDesc* iop, const char*) { raise(iop, "illegal"); }
// The SPR number becomes part of the text, so SPR 5 is logged as "illegal_spr:5".
void interrupt_IllegalInstruction_UnsupportedSPR(IOPDesc* iop, int spr) {
  raise(iop, "illegal_spr:" + std::to_string(spr));
}
// The subtype is logged by its numeric value, so expected texts depend on the order of the
// enumeration.
void Bad_Instruction_exception(IOPDesc* iop, exception_subtype subtype) {
  raise(iop, "hea:" + std::to_string((int)subtype));
}
void interrupt_FacilityUnavailable(IOPDesc* iop, int facility, const char*) {
  raise(iop, "facility:" + std::to_string(facility));
}
void interrupt_HyperFacilityUnavailable(IOPDesc* iop, int facility, const char*) {
  raise(iop, "hfacility:" + std::to_string(facility));
}
void interrupt_HMI(IOPDesc* iop) { raise(iop, "hmi"); }
// Building a string from a null pointer is undefined, so a missing text is logged as an empty one.
void interrupt_HTM_Bad_Thing(IOPDesc* iop, const uint64_t*, const char* text) {
  raise(iop, std::string("htm_bad:") + (text ? text : ""));
}
// Nothing is matched here. Only the last call's arguments are kept, while the counter shows how
// many calls there were.
void Decide_if_we_want_to_check_IMC(ProcessorState*, int n, uint64_t value) {
  fake.imc_checks++;
  fake.last_imc_n = n;
  fake.last_imc_value = value;
}

// The value is cut to 32 bits, and the register is marked as assigned, as a real write would leave
// it.
void RAW_SET_PVR(ProcessorState* P, uint64_t value) {
  P->_PVR.value = (uint32_t)value;
  P->_PVR.value_has_been_assigned = 1;
}
// The write goes through lpar_PS rather than processor, so a test must set that pointer before it
// forces PVR.
extern "C" void tFORCE_PVR(ThreadState* T, uint32_t value, Register_Access_Reason) {
  RAW_SET_PVR(T->lpar_PS, value);
}
uint32_t PROCESSOR_CHIP_VERSION(ProcessorState*) { return fake.chip_version; }
// The default chip_version of 0x200 makes this true unless a test changes it.
int PROCESSOR_CHIP_VERSION_IS_DD20(ProcessorState*) { return fake.chip_version == 0x200; }
// The processor is its own partner here, so code that follows the fused core ends up at the same
// state.
ProcessorState* Fused_ProcessorState(ProcessorState* P) { return P; }

// The argument is ignored: all processors and threads share one time base. The halves are cut from
// it, so 0x0000000500000007 gives TBU 5 and TBL 7.
uint64_t ProcessorState__GetTB(ProcessorState*) { return fake.tb; }
uint64_t ProcessorState__GetTBL(ProcessorState*) { return fake.tb & 0xFFFFFFFF; }
uint64_t ProcessorState__GetTBU(ProcessorState*) { return fake.tb >> 32; }
uint64_t ProcessorState__GetVTB(ProcessorState*) { return fake.vtb; }
uint64_t ProcessorState__GetHDEC(ProcessorState*) { return fake.hdec; }
void ProcessorState__SetTB(ProcessorState*, uint64_t v, const char*) { fake.tb = v; }
void ProcessorState__SetVTB(ProcessorState*, uint64_t v) { fake.vtb = v; }
// Only the low half changes. The cast drops anything above 32 bits in the argument, which would
// otherwise spill into the upper half.
void ProcessorState__SetTBL(ProcessorState*, uint64_t low) {
  fake.tb = (fake.tb & ~0xFFFFFFFFull) | (uint32_t)low;
}
// The shift pushes out the argument's own upper half, so no cast is needed here.
void ProcessorState__SetTBU(ProcessorState*, uint64_t high) {
  fake.tb = (fake.tb & 0xFFFFFFFFull) | (high << 32);
}
// The full value is stored as given, without combining it with the old time base.
void ProcessorState__SetTB40(ProcessorState*, uint64_t v) { fake.tb = v; }
void ProcessorState__SetHDEC(ProcessorState*, uint64_t v) { fake.hdec = v; }
void RAW_SET_TB(ProcessorState*, uint64_t v) { fake.tb = v; }
void RAW_SET_VTB(ProcessorState*, uint64_t v) { fake.vtb = v; }
// The thread-level setters change the same fake.tb as the processor-level ones, so a write through
// either is visible to both.
void ThreadState__SetTBL(ThreadState*, uint64_t low) {
  fake.tb = (fake.tb & ~0xFFFFFFFFull) | (uint32_t)low;
}
void ThreadState__SetTBU(ThreadState*, uint64_t high) {
  fake.tb = (fake.tb & 0xFFFFFFFFull) | (high << 32);
}
void ThreadState__SetTB40(ThreadState*, uint64_t v) { fake.tb = v; }
uint64_t ThreadState__GetDEC(ThreadState* T) { return fake.dec[tindex(T)]; }
void ThreadState__SetDEC(ThreadState* T, uint64_t v) { fake.dec[tindex(T)] = v; }
// The value comes back unchanged, so tests see exactly the decrementer they stored.
uint64_t SignExtendedDEC(ThreadState*, uint64_t v, int) { return v; }
uint64_t RAW_GET_PURR(ThreadState* T) { return fake.purr[tindex(T)]; }
uint64_t RAW_GET_SPURR(ThreadState* T) { return fake.spurr[tindex(T)]; }
void RAW_SET_PURR(ThreadState* T, uint64_t v) { fake.purr[tindex(T)] = v; }
void RAW_SET_SPURR(ThreadState* T, uint64_t v) { fake.spurr[tindex(T)] = v; }
uint64_t RAW_GET_TFMR(ThreadState* T) { return fake.tfmr[tindex(T)]; }
void RAW_SET_TFMR(ThreadState* T, uint64_t v) { fake.tfmr[tindex(T)] = v; }

// n indexes the array directly, so it must lie in 0 to 6.
uint64_t PMC_get_counter(ThreadState*, int n) { return fake.pmc[n]; }
void PMC_set_counter(ThreadState*, int n, uint64_t v) { fake.pmc[n] = v; }
void PMC_set_group_id(ThreadState*) { fake.group_id_calls++; }

uint64_t COOKED_GET_TSRL(ThreadState* T, Register_Access_Reason) { return T->_TSRL.value; }
void COOKED_SET_TSRL(ThreadState* T, uint64_t v, Register_Access_Reason) {
  T->_TSRL.value = v;
  T->_TSRL.value_has_been_assigned = 1;
}
void smt_WriteTSRL(ThreadState* T, uint64_t v) { COOKED_SET_TSRL(T, v, RAR_INST); }
// The next thread in the core, wrapping at the end: with four threads, 3 leads to 0, and a lone
// thread gets itself. num_threads must not be 0.
ThreadState* OTHER_THREAD(ThreadState* T) {
  ProcessorState* P = T->processor;
  return &P->smt_threads[(T->thread_id_in_core + 1) % P->num_threads];
}
uint64_t Read_CTRL(IOPDesc* iop) { return iop->T->_CTRL.value; }
// Both filters pass the value through, so CTRL tests see the model's own handling only. The
// setters around them keep the low 32 bits and leave value_has_been_assigned alone.
uint64_t CTRL_filter_on_mode(IOPDesc*, uint64_t v) { return v; }
uint64_t CTRL_filter_val_to_write(uint64_t v) { return v; }
void Write_CTRL(IOPDesc* iop, uint64_t v) { iop->T->_CTRL.value = (uint32_t)v; }
void cooked_set_CTRL(ThreadState* T, uint64_t v) { T->_CTRL.value = (uint32_t)v; }
uint64_t cooked_get_CTRL(ThreadState* T) { return T->_CTRL.value; }
void FORCE_CTRL(ThreadState* T, uint64_t v, Register_Access_Reason) {
  T->_CTRL.value = (uint32_t)v;
}
uint64_t GUESS_CTRL(ThreadState* T, Register_Access_Reason) { return T->_CTRL.value; }

// The log lets a test prove that a write came through here and not through a direct store. The
// SIM_CTRL1 version below keeps no log.
void COOKED_SET_SIM_CTRL(ThreadState* T, uint64_t v, Register_Access_Reason) {
  fake.sim_ctrl_writes.push_back(v);
  T->_SIM_CTRL.value = v;
  T->_SIM_CTRL.value_has_been_assigned = 1;
}
void COOKED_SET_SIM_CTRL1(ThreadState* T, uint64_t v, Register_Access_Reason) {
  T->_SIM_CTRL1.value = v;
  T->_SIM_CTRL1.value_has_been_assigned = 1;
}

// The MSR write of processor control: fix-up, store, nothing else here.
void _WriteMSR(ThreadState* T, uint64_t value, uint64_t, uint64_t, const char* file, int line) {
  // The value is logged as requested, before the fix-up, so it can differ from what ends up in the
  // MSR.
  fake.msr_writes.push_back(value);
  // The fix-up depends on the current instruction, so curinst must be set to suit the case under
  // test.
  Set_New_MSR(T, WriteMSR_fixup(T->curinst, T->_MSR.value, value, file, line));
}

// The LPCR write of processor control, without its interrupt checks.
void WriteLPCR(IOPDesc* iop, uint64_t value) {
  fake.lpcr_writes.push_back(value);
  // The store itself is left to the model's own accessor, so its behaviour is still exercised.
  iSET_LPCR(iop, value);
}

// The register model's outward calls stay unbound in these tests.
#include "registers/reg_env.h"
Reg_Env reg_env = {};
