// The machine of the instruction tests: built once per test program through
// the command language, then reset by each test.
#include "support/sim_fixture.h"

#include <cstring>

#include "command/command.h"
#include "exec/exec.h"
#include "foundation/messages.h"
#include "machine/console.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "machine/memory_map.h"
#include "memory/erat.h"
#include "memory/slb.h"
#include "memory/tlb.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

namespace {

// The interpreter is created on the first call and shared from then on. The quiet flags and
// useXterms are set before Pelko_Init and the machine definition.
Tcl_Interp* fixture_interp() {
  static Tcl_Interp* interp = [] {
    quiet_mode = 1;
    very_very_quiet_mode = 1;
    useXterms = 0;  // consoles stay in the process
    Tcl_Interp* in = Tcl_CreateInterp();
    Pelko_Init(in);
    return in;
  }();
  return interp;
}

}  // namespace

// Tests in one program share this machine and its state, so each should call reset() before
// relying on register or memory contents.
SimMachine& SimMachine::get() {
  static SimMachine machine;
  return machine;
}

SimMachine::SimMachine() {
  // The interpreter must be there before the first tcl() call. The configuration is changed before
  // "define machine" uses it, and only then can the machine be found by name.
  interp = fixture_interp();
  tcl("define dup nivra fixture_conf\n"
      "fixture_conf config memory_size 16M\n"
      "fixture_conf config enable_pontiv_nvram off\n"  // no NVRAM file in the working directory
      "define machine fixture_conf fixture_sim\n");
  M = Find_Machine_By_Name("fixture_sim");
  // tcl() reports a failed script but carries on, so the failure is caught here, before a null M
  // is used.
  if (!M) {
    fprintf(stderr, "sim_fixture: the test machine could not be defined: %s\n",
            Tcl_GetStringResult(interp));
    abort();
  }
  P = menv_machine_processor(M, 0);
  // A missing processor also gives a null T, so the single check below covers both.
  T = P ? &P->smt_threads[0] : nullptr;
  if (!T) {
    fprintf(stderr, "sim_fixture: the test machine has no thread 0\n");
    abort();
  }
  tcl("fixture_sim cpu 0 config_on");
  reset(true);
}

std::string SimMachine::tcl(const std::string& script) {
  // A failure is printed and not raised; the text returned is then the error message, which the
  // caller could take for a result.
  if (Tcl_Eval(interp, script.c_str()) != TCL_OK)
    fprintf(stderr, "sim_fixture: script failed: %s\n", Tcl_GetStringResult(interp));
  return Tcl_GetStringResult(interp);
}

void SimMachine::reset(bool little_endian) {
  // A word that check-stopped the processor (a machine check with MSR[ME]
  // off) leaves it stopped for good, as a machine would be: each later run
  // would idle until the kernel saw no activity (seconds) and run nothing.
  // The test machine is brought back as if it had been restarted.
  if (P->x_cpuState == CPU_CHECK_STOP) {
    P->x_cpuState = CPU_STALLED;  // the state CPU_RunState restarts from
    CPU_RunState(P, "test reset");
  }
  if (T->x_threadState != CPU_RUNNING) Thread_RunState(T, "test reset");
  // A stop left over from an earlier test must not carry over into this one.
  stop_simulation = 0;
  for (int i = 0; i < 32; i++) T->_gpr[i].value = 0;
  for (int i = 0; i < 64; i++) set_vsr(i, 0, 0);
  T->_CR.value = 0;
  T->_XER.value = 0;
  T->_FPSCR.value = 0;
  T->_FPSCR_CHANGE.value = 0;
  T->_VSCR.value = 0;
  T->_SRR0.value = 0;
  T->_SRR1.value = 0;
  T->_HSRR0.value = 0;
  T->_HSRR1.value = 0;
  std::vector<uint8_t> zero(DATA_SIZE, 0);
  write_mem(DATA, zero.data(), zero.size());
  // This clears 0x1000 bytes, room for 1024 instruction words.
  write_mem(CODE, zero.data(), 0x1000);
  set_msr(MSR_SF | MSR_HV | MSR_ME | MSR_FP | MSR_VEC | MSR_VSX | (little_endian ? MSR_LE : 0));
  T->_PC.value = CODE;
  // With both equal to CODE, interrupted() is false until something has run.
  expected_pc_ = CODE;
}

uint64_t SimMachine::exec(uint32_t word) { return exec({word}); }

uint64_t SimMachine::exec(std::initializer_list<uint32_t> words) {
  uint64_t at = CODE;
  for (uint32_t w : words) {
    // The words are all stored before the first step, in the byte order that MSR[LE] selects at
    // this point.
    store(at, w, 4);
    at += 4;
  }
  T->_PC.value = CODE;
  expected_pc_ = CODE;
  for (size_t i = 0; i < words.size(); i++) {
    uint64_t before = pc();
    ThreadState__Step(T, 1);
    // Each step should end 4 bytes on. If the word at 0x10000 is illegal, the PC goes to 0xE40
    // instead of 0x10004, the loop stops and interrupted() compares those two values. A taken
    // branch to another address stops the run in the same way.
    expected_pc_ = before + 4;
    if (pc() != expected_pc_) break;
  }
  return pc();
}

bool SimMachine::interrupted() const { return pc() != expected_pc_; }

// Register numbers wrap instead of overrunning the array: 33 means GPR 1 here, and VSR numbers
// wrap at 64.
uint64_t SimMachine::gpr(int n) const { return T->_gpr[n & 31].value; }
void SimMachine::set_gpr(int n, uint64_t v) { T->_gpr[n & 31].value = v; }
uint64_t SimMachine::fpr(int n) const { return vsr_hi(n & 31); }
void SimMachine::set_fpr(int n, uint64_t v) { set_vsr(n & 31, v, 0); }
// Element 1 of the pair is the most significant doubleword, the reverse of the ISA's numbering.
uint64_t SimMachine::vsr_hi(int n) const { return T->xx_vsxr[n & 63].value.q_uval64[1]; }
uint64_t SimMachine::vsr_lo(int n) const { return T->xx_vsxr[n & 63].value.q_uval64[0]; }
void SimMachine::set_vsr(int n, uint64_t hi, uint64_t lo) {
  T->xx_vsxr[n & 63].value.q_uval64[1] = hi;
  T->xx_vsxr[n & 63].value.q_uval64[0] = lo;
}
uint32_t SimMachine::cr() const { return (uint32_t)T->_CR.value; }
void SimMachine::set_cr(uint32_t v) { T->_CR.value = v; }
uint64_t SimMachine::xer() const { return T->_XER.value; }
void SimMachine::set_xer(uint64_t v) { T->_XER.value = v; }
uint64_t SimMachine::fpscr() const { return T->_FPSCR.value; }
void SimMachine::set_fpscr(uint64_t v) { T->_FPSCR.value = v; }
uint32_t SimMachine::vscr() const { return (uint32_t)T->_VSCR.value; }
void SimMachine::set_vscr(uint32_t v) { T->_VSCR.value = v; }
// The MSR is read and written through the machine's own calls, unlike the plain stores used for
// the registers around it.
uint64_t SimMachine::msr() const { return menv_read_reg(T, MENV_MSR); }
void SimMachine::set_msr(uint64_t v) { menv_write_msr(T, v); }
uint64_t SimMachine::pc() const { return T->_PC.value; }
uint64_t SimMachine::srr0() const { return T->_SRR0.value; }
uint64_t SimMachine::srr1() const { return T->_SRR1.value; }
uint64_t SimMachine::hsrr0() const { return T->_HSRR0.value; }
uint64_t SimMachine::hsrr1() const { return T->_HSRR1.value; }

void SimMachine::use_hashed_page_table(uint64_t htaborg) {
  constexpr uint64_t SIM_CTRL1_SDR1 = 0x0010000000000000ull;  // translate through SDR1's table
  T->_SIM_CTRL1.value |= SIM_CTRL1_SDR1;
  // htaborg becomes the whole SDR1 value, so it must be aligned to 256 KB; its zero size field
  // then describes the smallest table, the 0x40000 bytes cleared below. reset() does not undo SDR1
  // or the SIM_CTRL1 bit.
  P->_SDR1.value = htaborg;
  // Translations cached before the switch would otherwise still be used in place of the new table.
  SLB_Reset(T);
  ERAT_InvalidateAll(T, ERAT_TLBIA, "test");
  if (P->tlb) TLB_Clear_All(P->tlb);
  std::vector<uint8_t> zero(0x40000, 0);
  write_mem(htaborg, zero.data(), zero.size());
}

void SimMachine::count_calls(const char* command, int* counter) {
  // The command keeps the bare pointer, so the counter must live as long as the command can still
  // be called.
  Tcl_CreateObjCommand(
      interp, command,
      [](ClientData data, Tcl_Interp*, int, Tcl_Obj* const*) {
        ++*static_cast<int*>(data);
        return TCL_OK;
      },
      counter, nullptr);
}

void SimMachine::write_mem(uint64_t addr, const void* bytes, size_t n) {
  // The length is passed as an int, so n must fit in one.
  PA_copy_buffer_directly_to_memory(menv_thread_memclient(T), addr, bytes, (int)n, 0);
}

void SimMachine::read_mem(uint64_t addr, void* bytes, size_t n) const {
  PA_copy_buffer_directly_from_memory(menv_thread_memclient(T), addr, bytes, (int)n, 0);
}

std::vector<uint8_t> SimMachine::mem(uint64_t addr, size_t n) const {
  std::vector<uint8_t> out(n);
  read_mem(addr, out.data(), n);
  return out;
}

void SimMachine::store(uint64_t addr, uint64_t value, int size) {
  store_ordered(addr, value, size, msr() & MSR_LE);
}

void SimMachine::store_ordered(uint64_t addr, uint64_t value, int size, bool le) {
  uint8_t b[8];
  // Byte i counts from the least significant end: 0x1234 with size 2 is laid out as 34 12 in
  // little-endian order and 12 34 in big-endian. The buffer limits size to 8.
  for (int i = 0; i < size; i++) b[le ? i : size - 1 - i] = (uint8_t)(value >> (8 * i));
  write_mem(addr, b, (size_t)size);
}

uint64_t SimMachine::load(uint64_t addr, int size) const {
  uint8_t b[8];
  read_mem(addr, b, (size_t)size);
  // The order comes from the MSR at the time of the load, so a value stored before MSR[LE] changed
  // reads back with its bytes reversed.
  bool le = msr() & MSR_LE;
  uint64_t v = 0;
  for (int i = 0; i < size; i++) v |= (uint64_t)b[le ? i : size - 1 - i] << (8 * i);
  return v;
}
