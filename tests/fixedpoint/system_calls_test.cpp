// System calls, traps and interrupt returns on the fake neighbourhood. This
// file also holds the stand-ins for the system services the system routines
// call (weak, so the shared fake environment may take them over).
#include <gtest/gtest.h>

#include <string>

#include "fake_env.h"

using namespace fake;

// Lets another object file define the same function: a normal definition wins at link time and
// this one is dropped without a duplicate-symbol error.
#define WEAK __attribute__((weak))

// ----- stand-ins shared by the system-routine tests -----
namespace sysfake {
// These values are globals that live as long as the test program. The fixture's SetUp resets just
// the first two, so a test that reads another must set or clear it first.
int handled_syscalls = 0;
int syscall_trigger_checks = 0;
int64_t syscall_trigger_number = -1;
std::vector<int> stop_modes;
bool wakes_at_once = false;
int bhrb_range = 8;
int support_calls = 0;
uint32_t support_result = 1;
std::vector<std::pair<int, uint64_t>> mtsprs;  // SPR, value
uint64_t spr_value = 0;
}  // namespace sysfake

// Logs the event in the world that `current` points to; iop plays no part. With no current world
// the event is dropped, and a null reason is stored as an empty string.
static void note(IOPDesc* iop, const char* kind, const char* reason = "", int subtype = 0) {
  if (current) current->interrupts.push_back({kind, reason ? reason : "", subtype, 0});
  (void)iop;
}

// The instruction word holds the SPR number with its two 5-bit halves swapped: the low half sits
// at bit 16, the high half at bit 11. SPR 882 = 27 * 32 + 18 has 18 at bit 16 and 27 at bit 11.
static unsigned split_spr(uint32_t w) { return ((w >> 16) & 0x1F) | (((w >> 11) & 0x1F) << 5); }

extern "C" {
// 0 makes semantic_sc raise interrupts; 1 hands the call to fxenv_system_call instead.
int standalone_mode = 0;
WEAK void interrupt_SystemCall(IOPDesc* iop) { note(iop, "sc"); }
WEAK void interrupt_HvSystemCall(IOPDesc* iop) { note(iop, "hvsc"); }
WEAK void interrupt_UltravisorSystemCall(IOPDesc* iop) { note(iop, "uvsc"); }
// The level travels in the subtype, where ScvGates reads it back.
WEAK void interrupt_VectoredSystemCall_TIA(IOPDesc* iop, int lev) { note(iop, "scv", "", lev); }
WEAK void interrupt_HTM_Bad_Thing(IOPDesc* iop, const uint64_t*, const char* text) {
  note(iop, "htm-bad", text);
}
// Whatever SPR the word names, the register numbered by bits 21 to 25 receives sysfake::spr_value.
WEAK int core_mfspr(IOPDesc* iop) {
  SET_GPR(iop, (iop->instbody >> 21) & 31, sysfake::spr_value);
  return 1;
}
// Logs SPR number and value instead of keeping registers; a write reaches the thread state for SPR
// 882 alone, where it replaces the PC.
WEAK int core_mtspr(IOPDesc* iop) {
  int spr = (int)split_spr(iop->instbody);
  uint64_t v = iop->T->_gpr[(iop->instbody >> 21) & 31].value;
  sysfake::mtsprs.push_back({spr, v});
  if (spr == 882) iop->T->_PC.value = v;
  return 1;
}
// The result encodes the SPR number, so a caller that reads the wrong SPR gets a wrong value: n =
// 8 gives 0x1000008.
WEAK uint64_t GET_spr(IOPDesc*, int n, boolean*) { return 0x1000000ull + (uint64_t)n; }
WEAK int Get_BHRB_Range(ThreadState*) { return sysfake::bhrb_range; }
// The mask keeps the index inside 16 entries, so index 17 writes entry 1.
WEAK void SET_BHRBE(IOPDesc* iop, int index, uint64_t value, int) {
  iop->T->_bhrbe[index & 15].value = value;
}
WEAK int SMTA_Inst_Stop_Thread(IOPDesc*, CPU_Power_Mode level) {
  sysfake::stop_modes.push_back((int)level);
  return 1;
}
WEAK int CheckExceptionQueueForWakeup(ThreadState*) { return sysfake::wakes_at_once; }
WEAK int SMTA_Check_Thread_Enabled(ThreadState*) { return sysfake::wakes_at_once; }
// Gives the smaller of two 4-bit PSSCR fields, bits 0 to 3 and bits 16 to 19: 0x30005 holds 5 and
// 3 and yields 3.
WEAK int PSSCR_LEVEL_CHECK(ThreadState* T) {
  uint64_t v = T->_PSSCR.value;
  return (int)std::min(v & 0xF, (v >> 16) & 0xF);
}
uint64_t micro_rfid(ThreadState* T, uint64_t current_msr, uint64_t srr1);
void syscall_swap64(uint64_t* value);
}

// The firmware's and the observers' side of the system instructions.
int fxenv_system_call(IOPDesc*) {
  sysfake::handled_syscalls++;
  return 0;
}
// The count tells whether the trigger check was asked at all; of the numbers just the latest is
// kept.
void fxenv_syscall_trigger(ThreadState*, int32_t number) {
  sysfake::syscall_trigger_checks++;
  sysfake::syscall_trigger_number = number;
}
uint32_t fxenv_support_call(IOPDesc*) {
  sysfake::support_calls++;
  return sysfake::support_result;
}
// These observers do nothing; they are defined so that the system routines link.
void fxenv_event_mode_change(ThreadState*, uint32_t) {}
void fxenv_event_exception_return(ThreadState*) {}
void fxenv_event_attn(ThreadState*, uint32_t) {}

// Without a transaction model every MSR change is allowed; the chunked run
// loop's time sync is not needed.
WEAK int HTM_check_MSR_Transition(IOPDesc*, uint64_t*, uint64_t, const char*) { return 1; }
WEAK void Thread_sync_time(ThreadState*, const char*) {}

extern "C" {
EXEStatus semantic_sc(IOPDesc*);
EXEStatus semantic_scv(IOPDesc*);
EXEStatus semantic_td(IOPDesc*);
EXEStatus semantic_tdi(IOPDesc*);
EXEStatus semantic_tw(IOPDesc*);
EXEStatus semantic_twi(IOPDesc*);
EXEStatus semantic_rfid(IOPDesc*);
EXEStatus semantic_hrfid(IOPDesc*);
EXEStatus semantic_urfid(IOPDesc*);
EXEStatus semantic_rfebb(IOPDesc*);
}

namespace {

// Single-bit masks of the 64-bit MSR. SRR1, HSRR1 and USRR1 images use the same layout, so the
// tests build both the current state and the return state from them.
constexpr uint64_t HV = 0x1000000000000000ull, PR = 0x4000, EE = 0x8000, ME = 0x1000, IR = 0x20,
                   DR = 0x10, TA = 0x4000000000000000ull, SLE = 0x0400000000000000ull, S = 0x400000,
                   SF = 0x8000000000000000ull;

// Gives each test its own World, so options and registers don't carry over from one test to the
// next. The counters and standalone_mode are globals and do carry over, so SetUp resets them, and
// TearDown clears standalone_mode again for other fixtures in the same program.
struct SystemRoutines : ::testing::Test {
  World w;
  ThreadState& T() { return w.t().T; }
  void SetUp() override {
    // With every bit marked as implemented, no MSR bit a test sets can vanish just because the
    // processor lacks it.
    w.P.implemented_msr_bits = ~0ull;
    sysfake::handled_syscalls = sysfake::syscall_trigger_checks = 0;
    standalone_mode = 0;
  }
  void TearDown() override { standalone_mode = 0; }
  // Kind of the newest interrupt, or an empty string when there is none, because back() on an
  // empty vector is undefined.
  std::string last() { return w.interrupts.empty() ? "" : w.interrupts.back().kind; }
};

uint32_t sc(unsigned lev) { return Encode_Instruction<II_sc>({.lev = lev}); }

// Runs one sc per row and checks which interrupt is delivered and whether the triggers were asked.
TEST_F(SystemRoutines, ScRaisesTheInterruptOfItsLevel) {
  T()._PC.value = 0x100;
  // smf_en goes to _SIM_CTRL1, where 0x4000000 is bit 26. The two LEV 2 rows with that bit set
  // differ only in the lowest bit of SMFCTRL: set gives the ultravisor call, clear the hypervisor
  // call.
  struct {
    unsigned lev;
    uint64_t smf_en;
    uint64_t smfctrl;
    const char* kind;
    int trigger_checks;
  } cases[] = {
      {0, 0, 0, "sc", 0},    // ordinary system call, no trigger check
      {1, 0, 0, "hvsc", 0},  // odd LEV: hypervisor
      {2, 0, 0, "sc", 0},    // LEV 2 without smf_en: ordinary
      {2, 0x4000000, 0x8000000000000001ull, "uvsc", 0},
      {2, 0x4000000, 0x8000000000000000ull, "hvsc", 0},
      {0, 0x4000000, 0, "sc", 1},  // with smf_en the system-call triggers are asked
  };
  for (auto& c : cases) {
    T()._SIM_CTRL1.value = c.smf_en;
    w.P._SMFCTRL.value = c.smfctrl;
    T()._gpr[0].value = 45;
    // SetUp runs once for the whole table, so the count has to restart for each row.
    sysfake::syscall_trigger_checks = 0;
    IOPDesc* iop = prepare(w, 0, sc(c.lev), "sc");
    EXPECT_EQ(semantic_sc(iop), EXE_SUCCESS);
    // The log is not cleared between rows, but neighbouring rows expect different kinds, so a row
    // that delivered nothing would still fail.
    EXPECT_EQ(last(), c.kind) << "LEV " << c.lev;
    EXPECT_EQ(sysfake::syscall_trigger_checks, c.trigger_checks);
    EXPECT_EQ(T()._PC.value, 0x100u);  // the delivery moves the PC, not the routine
  }
}

// The II_sc_2 encoding is refused until PO_SC00_FORM_SUPPORTED is set; then it acts as an ordinary
// system call.
TEST_F(SystemRoutines, ScZeroZeroFormNeedsItsOption) {
  IOPDesc* iop = prepare(w, 0, Encode_Instruction<II_sc_2>(), "sc");
  EXPECT_EQ(semantic_sc(iop), EXE_FAILURE);
  EXPECT_EQ(w.interrupts.back().reason, "SC00 form is not allowed");
  w.option(PO_SC00_FORM_SUPPORTED, 1);
  iop = prepare(w, 0, Encode_Instruction<II_sc_2>(), "sc");
  EXPECT_EQ(semantic_sc(iop), EXE_SUCCESS);
  EXPECT_EQ(last(), "sc");
}

TEST_F(SystemRoutines, StandaloneProgramsAreServedWithoutInterrupt) {
  standalone_mode = 1;
  T()._PC.value = 0x2000;
  IOPDesc* iop = prepare(w, 0, Encode_Instruction<II_sc>(), "sc");
  EXPECT_EQ(semantic_sc(iop), EXE_SUCCESS);
  EXPECT_EQ(sysfake::handled_syscalls, 1);
  EXPECT_TRUE(w.interrupts.empty());
  // No interrupt delivery moves the PC here, so the routine itself steps over the 4-byte
  // instruction.
  EXPECT_EQ(T()._PC.value, 0x2004u);
}

// Opens the gates of scv one at a time, in the order the routine tests them. The failures share
// one status, so the logged reason or kind tells which gate refused.
TEST_F(SystemRoutines, ScvGates) {
  uint32_t scv = Encode_Instruction<II_scv>({.lev = 3});
  IOPDesc* iop = prepare(w, 0, scv, "scv");
  EXPECT_EQ(semantic_scv(iop), EXE_FAILURE);
  EXPECT_EQ(w.interrupts.back().reason, "scv");
  w.option(PO_SCV_SUPPORTED, 1);
  iop = prepare(w, 0, scv, "scv");
  EXPECT_EQ(semantic_scv(iop), EXE_FAILURE);
  EXPECT_EQ(w.interrupts.back().reason, "scv in non-tags-active mode");
  w.option(PO_SCV_SUPPORTED_IN_TAGS_INACTIVE, 1);
  T()._MSR.value = SF | PR;  // problem state without the FSCR bit
  iop = prepare(w, 0, scv, "scv");
  EXPECT_EQ(semantic_scv(iop), EXE_FAILURE);
  EXPECT_EQ(last(), "facility");
  // Bit 12 of the FSCR is the one that lets problem state use scv.
  T()._FSCR.value = 0x1000;
  iop = prepare(w, 0, scv, "scv");
  EXPECT_EQ(semantic_scv(iop), EXE_SUCCESS);
  EXPECT_EQ(last(), "scv");
  EXPECT_EQ(w.interrupts.back().subtype, 3);
}

// The TO operand is a mask of conditions, and one match is enough to trap: 16 signed less, 8
// signed greater, 4 equal, 2 unsigned less, 1 unsigned greater. The operand 0xFFFFFFFF is -1 to tw
// but 4294967295 to td, so the same registers trap in one and not in the other. The immediate -1
// is sign-extended, which makes it the largest unsigned value for tdi.
TEST_F(SystemRoutines, TrapsCompareAsTheirWidthSays) {
  struct {
    uint32_t word;
    uint64_t ra, rb;
    bool traps;
  } cases[] = {
      {Encode_Instruction<II_tw>({.ra = 3, .rb = 4}), 5, 5, false},          // tw TO=0 never traps
      {Encode_Instruction<II_tw>({.to = 4, .ra = 3, .rb = 4}), 5, 5, true},  // tw TO=4 equal
      {Encode_Instruction<II_tw>({.to = 16, .ra = 3, .rb = 4}), 0x00000000FFFFFFFFull, 0,
       true},  // tw: low word -1 < 0
      {Encode_Instruction<II_td>({.to = 16, .ra = 3, .rb = 4}), 0x00000000FFFFFFFFull, 0,
       false},                                                               // td: 64-bit positive
      {Encode_Instruction<II_td>({.to = 2, .ra = 3, .rb = 4}), 1, 2, true},  // td unsigned less
      {Encode_Instruction<II_twi>({.to = 8, .ra = 3, .si = -1}), 0, 0, true},  // twi: 0 > -1
      {Encode_Instruction<II_tdi>({.to = 1, .ra = 3, .si = -1}), 0, 0,
       false},  // tdi: 0 not >u all ones
  };
  for (auto& c : cases) {
    // Without this a trap left by an earlier row would count against a row that must not trap.
    w.interrupts.clear();
    T()._PC.value = 0x300;
    T()._gpr[3].value = c.ra;
    T()._gpr[4].value = c.rb;
    IOPDesc* iop = prepare(w, 0, c.word, "trap");
    // The top six bits tell tdi (2) and twi (3) apart. The register forms share a primary opcode
    // and differ in the 10-bit field above the lowest bit, where 4 is tw; td is the remaining case
    // in this table.
    unsigned op = c.word >> 26, xo = (c.word >> 1) & 0x3FF;
    EXEStatus r = op == 3   ? semantic_twi(iop)
                  : op == 2 ? semantic_tdi(iop)
                  : xo == 4 ? semantic_tw(iop)
                            : semantic_td(iop);
    EXPECT_EQ(r, EXE_SUCCESS);
    EXPECT_EQ(!w.interrupts.empty() && last() == "trap", c.traps) << std::hex << c.word;
    // A taken trap leaves the PC on the instruction for the delivery to use; an untaken one steps
    // from 0x300 to 0x304.
    EXPECT_EQ(T()._PC.value, c.traps ? 0x300u : 0x304u);
  }
}

// Calls micro_rfid directly with hand-made state. The zeroed thread has smf_en clear, and the
// processor is linked in to supply the implemented MSR bits.
TEST(MicroRfid, MsrRules) {
  ThreadState t{};
  ProcessorState p{};
  p.implemented_msr_bits = ~0ull;
  t.processor = &p;
  // From hypervisor state SRR1[HV] = 0 lowers HV; ME follows SRR1.
  EXPECT_EQ(micro_rfid(&t, SF | HV | ME, SF) & (HV | ME), 0u);
  // From privileged state HV and ME stay whatever SRR1 holds.
  EXPECT_EQ(micro_rfid(&t, SF | ME, SF | HV) & (HV | ME), ME);
  // Returning to problem state forces EE, IR and DR.
  EXPECT_EQ(micro_rfid(&t, SF, SF | PR) & (EE | IR | DR), EE | IR | DR);
  uint64_t v = 0x0102030405060708ull;
  syscall_swap64(&v);
  EXPECT_EQ(v, 0x0807060504030201ull);
}

// The low two bits of SRR0 are dropped, so 0x12345673 gives PC 0x12345670, and CFAR receives the
// address of the rfid itself, 0x500. SRR1 holds PR, so EE, IR and DR come out set although SRR1
// has them clear.
TEST_F(SystemRoutines, RfidMovesSrr0AndSetsCfar) {
  w.option(PO_RFID_SUPPORTED, 1);
  T()._MSR.value = SF | HV;
  T()._PC.value = 0x500;
  T()._SRR0.value = 0x12345673;
  T()._SRR1.value = TA | SLE | PR;  // SF = 0: 32-bit PC; TA clears SLE
  IOPDesc* iop = prepare(w, 0, Encode_Instruction<II_rfid>(), "rfid");
  EXPECT_EQ(semantic_rfid(iop), EXE_SUCCESS);
  EXPECT_EQ(T()._PC.value, 0x12345670u);
  EXPECT_EQ(T()._CFAR.value, 0x500u);
  EXPECT_EQ(T()._MSR.value & (SLE | HV | EE | IR | DR | PR), EE | IR | DR | PR);
  // rfid in problem state is privileged; without its option, illegal.
  T()._MSR.value = SF | PR;
  iop = prepare(w, 0, Encode_Instruction<II_rfid>(), "rfid");
  EXPECT_EQ(semantic_rfid(iop), EXE_FAILURE);
  EXPECT_EQ(last(), "privileged");
  // The thread is still in problem state, yet the logged reason is now the missing option, so that
  // check comes before the privilege check.
  w.option(PO_RFID_SUPPORTED, 0);
  iop = prepare(w, 0, Encode_Instruction<II_rfid>(), "rfid");
  EXPECT_EQ(semantic_rfid(iop), EXE_FAILURE);
  EXPECT_EQ(w.interrupts.back().reason, "rfid");
}

// The priority sits at bit 50 of TSRL, so 0x0014 in the top halfword is 5 and 0x0010 is 4. A
// return to problem state lowers 5 to 4 when PSPB is 0 and leaves it alone when PSPB is 7.
TEST_F(SystemRoutines, ReturnToProblemStateDropsPriorityFiveUnlessPspb) {
  w.option(PO_RFID_SUPPORTED, 1);
  for (uint32_t pspb : {0u, 7u}) {
    // All inputs are set again in each round because the rfid before has changed the MSR and may
    // have changed TSRL.
    T()._MSR.value = SF | HV;
    T()._SRR1.value = SF | PR;
    T()._TSRL.value = 0x0014000000000000ull;  // priority 5
    T()._PSPB.value = pspb;
    IOPDesc* iop = prepare(w, 0, Encode_Instruction<II_rfid>(), "rfid");
    EXPECT_EQ(semantic_rfid(iop), EXE_SUCCESS);
    EXPECT_EQ(T()._TSRL.value, pspb ? 0x0014000000000000ull : 0x0010000000000000ull);
  }
}

TEST_F(SystemRoutines, HrfidAndUrfidLeaveCfar) {
  // A marker value: rfid would replace it with its own address, whereas these two returns must
  // leave it as it is.
  T()._CFAR.value = 0xAAAA;
  T()._PC.value = 0x600;
  T()._MSR.value = SF | HV;
  T()._HSRR0.value = 0x7000;
  T()._HSRR1.value = SF;
  IOPDesc* iop = prepare(w, 0, Encode_Instruction<II_hrfid>(), "hrfid");
  EXPECT_EQ(semantic_hrfid(iop), EXE_SUCCESS);
  EXPECT_EQ(T()._PC.value, 0x7000u);
  EXPECT_EQ(T()._CFAR.value, 0xAAAAu);
  EXPECT_EQ(T()._MSR.value & HV, 0u);

  // urfid from ultravisor state; smf_en clear leaves S = 0.
  T()._MSR.value = SF | HV | S;
  T()._USRR0.value = 0x8000;
  T()._USRR1.value = SF | HV | S;
  iop = prepare(w, 0, Encode_Instruction<II_urfid>(), "urfid");
  EXPECT_EQ(semantic_urfid(iop), EXE_SUCCESS);
  EXPECT_EQ(T()._PC.value, 0x8000u);
  EXPECT_EQ(T()._CFAR.value, 0xAAAAu);
  EXPECT_EQ(T()._MSR.value & S, 0u);
  // With smf_en the return into ultravisor state keeps S and drops IR and DR.
  T()._SIM_CTRL1.value = 0x4000000;
  // The urfid before dropped S, and without S this one would be refused as privileged.
  T()._MSR.value = SF | HV | S;
  T()._USRR1.value = SF | HV | S | IR | DR;
  iop = prepare(w, 0, Encode_Instruction<II_urfid>(), "urfid");
  EXPECT_EQ(semantic_urfid(iop), EXE_SUCCESS);
  EXPECT_EQ(T()._MSR.value & (S | IR | DR), S);
  // Outside ultravisor state urfid is privileged.
  T()._MSR.value = SF | HV;
  iop = prepare(w, 0, Encode_Instruction<II_urfid>(), "urfid");
  EXPECT_EQ(semantic_urfid(iop), EXE_FAILURE);
  EXPECT_EQ(last(), "privileged");
}

// Without hypervisor state hrfid is privileged. The option turns it into a no-op that only steps
// the PC from 0x900 to 0x904 and doesn't use HSRR0.
TEST_F(SystemRoutines, HrfidOutsideHypervisorState) {
  T()._MSR.value = SF;
  T()._PC.value = 0x900;
  IOPDesc* iop = prepare(w, 0, Encode_Instruction<II_hrfid>(), "hrfid");
  EXPECT_EQ(semantic_hrfid(iop), EXE_FAILURE);
  EXPECT_EQ(last(), "privileged");
  w.option(PO_IGNORE_HRFID_IN_NON_HYPERVISOR_STATE, 1);
  iop = prepare(w, 0, Encode_Instruction<II_hrfid>(), "hrfid");
  EXPECT_EQ(semantic_hrfid(iop), EXE_SUCCESS);
  EXPECT_EQ(T()._PC.value, 0x904u);
}

// The S operand of rfebb ends up in the top bit of BESCR, and the return address is EBBRR without
// its low two bits: 0xB003 gives 0xB000.
TEST_F(SystemRoutines, RfebbSetsGeFromS) {
  T()._MSR.value = SF | HV;
  T()._PC.value = 0xA00;
  T()._EBBRR.value = 0xB003;
  for (unsigned s : {1u, 0u}) {
    // Starts from the opposite of the expected bit, so a routine that left BESCR alone would fail
    // in both rounds.
    T()._BESCR.value = s ? 0 : 0x8000000000000000ull;
    IOPDesc* iop =
        prepare(w, 0, Encode_Instruction<II_rfebb>() | operand_field::Place<20, 1>(s), "rfebb");
    EXPECT_EQ(semantic_rfebb(iop), EXE_SUCCESS);
    EXPECT_EQ(T()._BESCR.value >> 63, s);
    EXPECT_EQ(T()._PC.value, 0xB000u);
    EXPECT_EQ(T()._CFAR.value, 0xA00u);
    // The return moved the PC to 0xB000; the next round expects 0xA00 in CFAR again.
    T()._PC.value = 0xA00;
  }
}

}  // namespace
