// Data address watchpoint, instruction breakpoint, instruction match and the
// branch history rolling buffer.
#include "exception_test_util.h"
#include "memory/translate.h"
#include "registers/registers.h"

using namespace exc_test;

namespace {
// Selection bits of _DAWRX0: DW picks stores, DRX loads, WT asks for translation to be on, PNH
// picks the privileged state and PRO the problem state. The field from bit 10 up holds the number
// of doublewords minus one.
constexpr uint64_t DW = 0x40, DRX = 0x20, WT = 0x10, PNH = 0x02, PRO = 0x01;

// One data access as CheckDAWR sees it. The instruction is flagged as a load for everything but
// MMU_STORE, even for a fetch or paste., so data_axd.func is what carries the exact kind.
struct Access {
  Insn in;
  Access(ThreadState* T, const char* name, MMUFunction func, EA ea, int length)
      : in(T, name, D_form, 0x80610000, func == MMU_STORE ? IT_STORE : IT_LOAD) {
    AXD& d = in.iop.data_axd;
    // All the address fields agree, so the outcome does not depend on which of them the check
    // reads.
    d.ea = d.actual_ea = d.start_ea = d.reported_ea = ea;
    d.length = d.total_length = (int16_t)length;
    d.func = func;
    d.type = AXD_TYPE_DATA;
  }
  int check(int partial = 0) {
    return CheckDAWR(&in.iop, in.iop.data_axd.ea, &in.iop.data_axd, partial);
  }
};
}  // namespace

// The length field is zero, so one doubleword is watched, 0x1000 to 0x1007. A load at 0x1004 lies
// inside it and one at 0x1008 just after it.
TEST(Dawr, MatchesByRangeKindAndState) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL);
  cell_set_masked(T->_DAWR0, 0x1000);
  cell_set_masked(T->_DAWRX0, DRX | WT | PNH);  // loads, translated, privileged
  struct Case {
    const char* name;
    MMUFunction func;
    EA ea;
    int matches;
  };
  for (Case c : {Case{"load in the doubleword", MMU_LOAD, 0x1004, 1},
                 Case{"load after it", MMU_LOAD, 0x1008, 0},
                 Case{"store with only loads watched", MMU_STORE, 0x1000, 0},
                 Case{"fetch", MMU_IFETCH, 0x1000, 0}}) {
    SCOPED_TRACE(c.name);
    // A new access for each case, since a match leaves its exception on the instruction.
    Access a(T, "lwz", c.func, c.ea, 4);
    EXPECT_EQ(a.check(), c.matches);
    if (c.matches) {
      PowerPCException* e = a.in.iop.exception;
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->type, EXCPT_DATA_STORAGE_DAWR);
      // DAR gives the start of the watched doubleword, not the 0x1004 that was accessed.
      EXPECT_EQ(e->DAR, 0x1000u);
      EXPECT_EQ(e->DSISR, 0x400000u);
    }
  }
  // Problem state is not selected; translation must match WT.
  set_msr(T, GUEST_KERNEL | PR);
  EXPECT_EQ(Access(T, "lwz", MMU_LOAD, 0x1000, 4).check(), 0);
  set_msr(T, GUEST_KERNEL & ~DR);
  EXPECT_EQ(Access(T, "lwz", MMU_LOAD, 0x1000, 4).check(), 0);
  // paste. matches with either kind.
  set_msr(T, GUEST_KERNEL);
  // DRX alone is set here, yet the cache store matches.
  EXPECT_EQ(Access(T, "paste.", MMU_CACHE_STORE, 0x1000, 128).check(), 1);
}

// 64 doublewords are 512 bytes, so from 0x1F00 the range would run to 0x20FF. It is cut at the
// 512-byte boundary 0x2000: 0x1FF8 still matches and 0x2000 does not.
TEST(Dawr, RangeStaysInItsBlock) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL | PR);
  cell_set_masked(T->_DAWR0, 0x1F00);
  cell_set_masked(T->_DAWRX0, DW | WT | PRO | (63u << 10));  // stores, 64 doublewords
  EXPECT_EQ(Access(T, "stw", MMU_STORE, 0x1FF8, 4).check(), 1);
  EXPECT_EQ(Access(T, "stw", MMU_STORE, 0x2000, 4).check(), 0);
  EXPECT_EQ(Access(T, "stw", MMU_STORE, 0x1EF8, 4).check(), 0);
  // A partial overlap counts only when asked for.
  EXPECT_EQ(Access(T, "std", MMU_STORE, 0x1EFC, 8).check(0), 0);
  // The eight bytes from 0x1EFC end at 0x1F03, so only the last four are watched.
  EXPECT_EQ(Access(T, "std", MMU_STORE, 0x1EFC, 8).check(1), 1);
}

// With SF clear only the low 32 bits of the address count, so the ones in the upper word of _CIABR
// do not prevent a match at 0x1000. The kind must be a fetch and the state must fit the privilege
// field.
TEST(Ciabr, MatchesTheLowWordWithSfClear) {
  Machine m;
  ThreadState* T = m.T();
  Insn in(T);
  cell_set_masked(T->_CIABR, 0xFFFFFFFF00001001ull);  // privilege 1: problem state
  set_msr(T, (GUEST_KERNEL | PR) & ~SF);
  EXPECT_EQ(CheckCIABR(&in.iop, 0x1000, MMU_IFETCH), 1);
  EXPECT_EQ(CheckCIABR(&in.iop, 0x1004, MMU_IFETCH), 0);
  EXPECT_EQ(CheckCIABR(&in.iop, 0x1000, MMU_LOAD), 0);
  set_msr(T, GUEST_KERNEL & ~SF);
  EXPECT_EQ(CheckCIABR(&in.iop, 0x1000, MMU_IFETCH), 0);
  // The trace interrupt of a CIABR match.
  interrupt_TraceSingleStep(&in.iop, EST_279);
  ASSERT_NE(in.iop.exception, nullptr);
  EXPECT_EQ(in.iop.exception->type, EXCPT_TRACE);
  // 0x40000000 is present for any trace interrupt; EST_279 adds 0x00100000 to tell a CIABR match
  // from a single step.
  EXPECT_EQ(in.iop.exception->exceptionTypeBits, 0x40100000u);
}

TEST(InstructionMatch, DecisionAndPartialMatch) {
  Machine m;
  ProcessorState* P = m.P();
  P->check_imc_match = 0;
  cell_set_masked(P->_IMA0, 0);
  cell_set_masked(P->_IMA8, 0);
  Decide_if_we_want_to_check_IMC(P, 0, 0);
  EXPECT_FALSE(P->check_imc_match);
  // Lower half, opcode 31 exactly: A holds the bits that may be 0, B those
  // that may be 1; the extended opcode is left free; every state; action 1.
  uint64_t A = (32ull << 28) | (0x7FFull << 17) | 0x2000 | (7ull << 14) | (1ull << 5);
  // A bit set in both masks is free, a bit set in one fixes the value. Opcode 31 is 011111, so its
  // zero goes to A as 32 and its ones to B as 31. Opcode 14, 001110, has a second zero that A does
  // not allow, and fails.
  uint64_t B = (31ull << 28) | (0x7FFull << 17) | (7ull << 14);
  cell_set_masked(P->_IMA0, A);
  cell_set_masked(P->_IMA8, B);
  Decide_if_we_want_to_check_IMC(P, 8, B);
  EXPECT_TRUE(P->check_imc_match);
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL);
  Insn or_insn(T, "or", X_form, 0x7C632378);  // opcode 31
  Insn addi(T, "addi", D_form, 0x38630001);   // opcode 14
  ASSERT_EQ(P->_IMA0.value, A);
  ASSERT_EQ(P->_IMA8.value, B);
  EXPECT_EQ(Part_IMC_Match(&or_insn.iop, 0), 1);
  EXPECT_EQ(Full_IMC_Match(&or_insn.iop, 0), 0);  // the full form compares the upper words
  EXPECT_EQ(Part_IMC_Match(&addi.iop, 0), 0);
  // No pattern was set for index 5, so nothing can match there.
  EXPECT_EQ(Part_IMC_Match(&addi.iop, 5), 0);
}

TEST(Bhrb, FilteringAndTheRollingBuffer) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL | PR);
  cell_set_masked(T->_MMCR0, 0x4000000);
  // The entry numbers below hold only for a range of 16.
  ASSERT_EQ(Get_BHRB_Range(T), 16);
  Insn b(T, "b", I_form, 0x48000010);
  Insn bl(T, "bl", I_form, 0x48000011);
  // IFM 1: only branches that link.
  cell_set_masked(T->_MMCRA, 1ull << 30);
  // The plain branch is filtered out and leaves entry 0 at zero; bl passes because its lowest bit,
  // the link bit, is set.
  BHRB_taken_branch_filter(&b.iop, 0x1000, 0x1010, 0);
  EXPECT_EQ(T->_bhrbe[0].value, 0u);
  BHRB_taken_branch_filter(&bl.iop, 0x2000, 0x2010, 1);
  EXPECT_EQ(T->_bhrbe[0].value, 0x2000u);
  // 17 branches: the oldest falls out of the 16 entries.
  cell_set_masked(T->_MMCRA, 0);
  for (uint64_t i = 1; i <= 17; ++i) BHRB_taken_branch_filter(&b.iop, 0x10000 * i, 0, 0);
  // Entry 0 is the newest, number 17 (0x110000). Entry 15 is number 2, so number 1 has dropped
  // out.
  EXPECT_EQ(T->_bhrbe[0].value, 0x110000u);
  EXPECT_EQ(T->_bhrbe[15].value, 0x20000u);
  // XL-form: branch address and target (flag 2).
  Insn blr(T, "bclr", XL_form, 0x4E800020);
  BHRB_taken_branch_filter(&blr.iop, 0x3000, 0x4000, 0);
  // One such branch uses two entries. The target goes in front with flag 2 added, 0x4000 becoming
  // 0x4002, and the branch address follows.
  EXPECT_EQ(T->_bhrbe[0].value, 0x4002u);
  EXPECT_EQ(T->_bhrbe[1].value, 0x3000u);
  // Frozen in hypervisor problem state.
  set_msr(T, GUEST_KERNEL | HV | PR);
  cell_set_masked(T->_MMCR0, 0x4000000 | 0x20000000);
  BHRB_taken_branch_filter(&b.iop, 0x5000, 0, 0);
  EXPECT_NE(T->_bhrbe[0].value, 0x5000u);
}

// With the field at 2, thread 2 owns all 16 entries and the others get none. With the register at
// zero the four threads share them, 16 / 4 = 4 each.
TEST(Bhrb, PerThreadRangeOnASharedCore) {
  Machine m(4);
  m.P()->_MMCRC.value = 0x20000 | (2u << 18);  // the field as the core holds it
  EXPECT_EQ(Get_BHRB_Range(m.T(2)), 16);
  EXPECT_EQ(Get_BHRB_Range(m.T(1)), 0);
  m.P()->_MMCRC.value = 0;
  EXPECT_EQ(Get_BHRB_Range(m.T(1)), 4);
}

TEST(InstructionMatch, ActionOneTurnsTheInstructionIntoANoOp) {
  Machine m;
  ProcessorState* P = m.P();
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL);
  cell_set_masked(P->_IMA0, (32ull << 28) | (0x7FFull << 17) | 0x2000 | (7ull << 14) | (1ull << 5));
  cell_set_masked(P->_IMA8, (31ull << 28) | (0x7FFull << 17) | (7ull << 14));
  Insn or_insn(T, "or", X_form, 0x7C632378);
  // The answer is 1 with and without a match, so only the instruction word shows what happened:
  // the or becomes 0x60000000, the no-op, and the addi keeps its word.
  EXPECT_EQ(check_for_imc_match(&or_insn.iop), 1);
  EXPECT_EQ(or_insn.iop.instbody, 0x60000000u);
  Insn addi(T, "addi", D_form, 0x38630001);
  EXPECT_EQ(check_for_imc_match(&addi.iop), 1);
  EXPECT_EQ(addi.iop.instbody, 0x38630001u);
}

// Both gates must be open. A clear VSX bit in the MSR raises the unavailable interrupt even with
// _HFSCR all ones; with the bit set, a zero _HFSCR raises the hypervisor facility one.
TEST(VsxGate, PcrMsrAndFacility) {
  Machine m;
  ThreadState* T = m.T();
  constexpr uint64_t VSX = 0x800000;
  Insn in(T, "xsaddsp", XX3_form, 0xF0000000, IT_VSX);
  cell_set_masked(T->_HFSCR, ~0ull);
  set_msr(T, GUEST_KERNEL | PR | VSX);
  EXPECT_EQ(Check_PCR_VSX(&in.iop), 1);
  EXPECT_EQ(in.iop.exception, nullptr);
  set_msr(T, GUEST_KERNEL | PR);
  EXPECT_EQ(Check_PCR_VSX(&in.iop), 0);
  ASSERT_NE(in.iop.exception, nullptr);
  EXPECT_EQ(in.iop.exception->type, EXCPT_VSX_UNAVAILABLE);
  // The earlier exception has to go first, or the next check could find it instead of a new one.
  Discard_Instruction_Bound_Exceptions(&in.iop, 0);
  set_msr(T, GUEST_KERNEL | VSX);
  cell_set_masked(T->_HFSCR, 0);
  EXPECT_EQ(Check_PCR_VSX(&in.iop), 0);
  ASSERT_NE(in.iop.exception, nullptr);
  EXPECT_EQ(in.iop.exception->type, EXCPT_HYPER_FACILITY_UNAVAILABLE);
}

// The trace bit 0x40000000 is joined by 0x10000000 for a load, giving 0x50000000, or by 0x08000000
// for a store, giving 0x48000000. The stream hint counts as neither and samples no address.
TEST(TraceInterrupt, AccessBitsAndSampledAddress) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL | 0x400);  // single step
  struct Case {
    const char* name;
    uint32_t word;
    uint64_t flags;
    uint64_t srr1;
    bool sdar;
  };
  for (Case c : {Case{"lwz", 0x80610008, IT_LOAD, 0x50000000, true},
                 Case{"stw", 0x90610008, IT_STORE, 0x48000000, true},
                 Case{"addi", 0x38610008, 0, 0x40000000, false},
                 Case{"dcbt", 0x7D40222C, IT_CACHE, 0x40000000, false}}) {  // TH=10: a stream hint
    SCOPED_TRACE(c.name);
    Insn in(T, c.name, D_form, c.word, c.flags);
    // Set for every case, even addi, so a leftover address alone must not lead to a sample.
    in.iop.data_axd.ea = 0x7008;
    interrupt_TraceSingleStep(&in.iop, EST_NONE);
    PowerPCException* e = in.iop.exception;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, EXCPT_TRACE);
    EXPECT_EQ(e->exceptionTypeBits, c.srr1);
    EXPECT_EQ(e->setSDAR != 0, c.sdar);
    if (c.sdar) {
      EXPECT_EQ(e->SDAR, 0x7008u);
    }
  }
}

// The sampled address is marked undefined in all bits when the instruction overwrites its own base
// register. lmw loads from its first register up to r31, so starting at r5 spares the base r3 and
// starting at r3 does not.
TEST(TraceInterrupt, OverwrittenAddressRegisterLeavesTheSampleUndefined) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL | 0x400);
  {
    Insn in(T, "lwzu", D_form, 0x84630008, IT_LOAD);  // lwzu r3,8(r3): RA = RT
    in.iop.update = 1;
    interrupt_TraceSingleStep(&in.iop, EST_NONE);
    ASSERT_NE(in.iop.exception, nullptr);
    EXPECT_EQ(in.iop.exception->SDAR_undefined, ~0ull);
  }
  {
    Insn in(T, "lmw", D_form, 0xB8A30000, IT_LOAD);  // lmw r5,0(r3): r3 is not reloaded
    interrupt_TraceSingleStep(&in.iop, EST_NONE);
    ASSERT_NE(in.iop.exception, nullptr);
    EXPECT_EQ(in.iop.exception->SDAR_undefined, 0u);
  }
  {
    Insn in(T, "lmw", D_form, 0xB8630000, IT_LOAD);  // lmw r3,0(r3): r3 is reloaded
    interrupt_TraceSingleStep(&in.iop, EST_NONE);
    ASSERT_NE(in.iop.exception, nullptr);
    EXPECT_EQ(in.iop.exception->SDAR_undefined, ~0ull);
  }
}
