// Fast mode's interpreters on the instruction-test machine: the dispatch
// tables, the exits before an instruction (with nothing of it done), page
// misses, reservations, byte order, the cache block zeroed by dcbz, the
// counter branches, load multiple across a page, the condition code copied
// into the XER, and floating-point words against the interpreter.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <vector>

#include "exec/exec_internal.h"
#include "fast/fast.h"
#include "fast/fast_float.h"
#include "fast/fast_internal.h"
#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "memory/emat.h"
#include "processor/thread_state.h"
#include "registers/sim_ctrl_bits.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint64_t CODE = SimMachine::CODE, DATA = SimMachine::DATA;
constexpr uint64_t AT = CODE + 0x100;  // where the words under test go

class Fast : public ::testing::Test {
 protected:
  SimMachine& sim = SimMachine::get();
  ThreadState* T = nullptr;
  bool le = true;

  // A fresh machine whose EMATs map the code page and the data area (the
  // 64 KiB block of its first page): the interpreter fetches, loads and
  // stores once with the fill asked for.
  void prime(bool little_endian) {
    le = little_endian;
    sim.reset(le);
    T = sim.T;
    T->emat_needs = EMAT_NEEDS_FETCH;
    sim.exec(0x60000000);  // nop
    map_data(DATA);
  }
  void map_data(uint64_t page) {
    sim.set_gpr(4, page);
    T->emat_needs = EMAT_NEEDS_LOAD;
    sim.exec(0x80640000);  // lwz r3,0(r4)
    T->emat_needs = EMAT_NEEDS_STORE;
    sim.exec(0x90640000);  // stw r3,0(r4)
    sim.set_gpr(3, 0);
    sim.set_gpr(4, 0);
  }
  // Runs `words` placed at `at` with the budget; returns the budget left.
  uint32_t run(std::initializer_list<uint32_t> words, uint32_t budget, uint64_t at = AT) {
    uint64_t a = at;
    for (uint32_t w : words) {
      sim.store(a, w, 4);
      a += 4;
    }
    T->_PC.value = at;
    uint64_t msr = T->_MSR.value;
    emat_s* f = GET_CURRENT_EMAT(T, msr, 1);
    emat_s* d = GET_CURRENT_EMAT(T, msr, 0);
    return le ? fast_run_64le(T, budget, f, d) : fast_run_64be(T, budget, f, d);
  }
  // Runs `word` once in the run, which must not leave before it, and once on
  // the interpreter, each after `setup`: `state` reads the same after both.
  template <class Setup, class State_Of>
  void expect_as_interpreter(uint32_t word, const Setup& setup, const State_Of& state) {
    setup();
    ASSERT_EQ(run({word}, 1), 0u) << "the word left the run";
    const auto fast = state();
    setup();
    sim.exec(word);
    ASSERT_FALSE(sim.interrupted());
    EXPECT_TRUE(fast == state());
  }
};

TEST_F(Fast, TablesHoldTheFallbackWhereNoHandlerIs) {
  for (Fast_Instance i : {FAST_64BE, FAST_64LE, FAST_32BE, FAST_32LE})
    EXPECT_EQ(fast_fallback_entries(i), 32219u) << i;
  struct {
    uint32_t word;
    bool native;
  } cases[] = {
      {0x38630001, true},              // addi
      {0x44000002, false},             // sc
      {0x7C00012D, true},              // stwcx.
      {0x7C00012C, false},             // stwcx without the record bit: not an instruction
      {0x7C0007EC, true},              // dcbz
      {0x7C0007ED, false},             // dcbz with bit 31 set
      {0x7C000496 | 0x400, true},      // mulhw with bit 21 set
      {0x7C000614, false},             // addo
      {0x78000000 | (1 << 2), true},   // rldicr
      {0x78000000 | (4 << 2), true},   // rldcl (MDS form)
      {0x78000000 | (5 << 2), false},  // primary 30 with an extended code no record has
      {0xFC6110EA, true},              // fadd with FRC 3
      {0xFC61102B, true},              // fadd.
      {0xFC00008C | 1, false},         // mtfsb0.
      {0x7C642892, true},              // mulhd
      {0x7C642812, true},              // mulhdu
      {0xEC6110EA, true},              // fadds with FRC 3
      {0xFC60001C, true},              // fctiw
      {0xFC00048E, true},              // mffs
      {0x7C6538DE, true},              // isel with BC 3
      {0x7C030435, true},              // cnttzw.
      {0x7C000515, false},             // addeo.
      {0x7C6020CE, true},              // lvx
      {0x7C602699, true},              // lxvd2x with TX set
      {0xF4640011, true},              // lxv
      {0x7C60200E, false},             // lvebx
      {0x10811484, true},              // vor
      {0x1081100E, true},              // vpkuhum
      {0x108110AE, false},             // vmaddfp (vector floating point)
      {0x10811508, false},             // vcipher
      {0x106538F3, true},              // maddld with RC 3
      {0x7C652119, true},              // stxsiwx with SX set
      {0x7C652499, true},              // lxsdx with TX set
      {0xF0811B87, true},              // xvmuldp with AX, BX and TX set
      {0xFC8013D0, true},              // frim
      {0xF0811800, false},             // xsaddsp
  };
  for (auto& c : cases) EXPECT_EQ(fast_is_native(c.word), c.native) << std::hex << c.word;
}

// Words that leave the run before themselves: nothing done, PC on them.
TEST_F(Fast, ExitsBeforeTheInstructionLeaveNothingDone) {
  constexpr uint32_t MFSPR_SPRG3_USER = 31u << 26 | 3 << 21 | 3 << 16 | 8 << 11 | 339 << 1;
  struct {
    const char* what;
    uint32_t word;
    uint64_t r4;
  } cases[] = {
      {"sc", 0x44000002, 0},
      {"lwz across a page", 0x80640000, DATA + 0xFFE},
      {"lxvd2x across a page", Encode_Instruction<II_lxvd2x>({.t = 3, .rb = 4}), DATA + 0xFF8},
      {"lxv across a page", Encode_Instruction<II_lxv>({.vrt = 35, .ra = 4, .dq = 0}),
       DATA + 0xFF4},
      {"lwzu with RA = RT", 0x84840000, DATA},
      {"stwu with RA = 0", 0x94600000, 0},
      {"stdux with RA = 0", 0x7C60216A, DATA},
      {"or 31,31,31", 0x7FFFFB78, 0},
      {"mfspr of user SPRG3", MFSPR_SPRG3_USER, 0},
      {"tw with a holding condition", 0x7C831808, 0},
      {"xori 1,1,0 (bit-accurate floating point on)", 0x68210000, 0},
      {"rlwimi 3,3,0,8,23 (the magic instruction)", 0x5063022E, 0},
      {"lwz from an unmapped page", 0x80640000, DATA + 0x10000},
  };
  for (bool order : {true, false})
    for (auto& c : cases) {
      prime(order);
      sim.set_gpr(3, 0x1234);
      sim.set_gpr(4, c.r4);
      T->_LR.value = 0x5550;
      T->_CTR.value = 7;
      uint32_t cr = sim.cr();
      EXPECT_EQ(run({c.word}, 5), 5u) << c.what;
      EXPECT_EQ(sim.pc(), AT) << c.what;
      EXPECT_EQ(sim.gpr(3), 0x1234u) << c.what;
      EXPECT_EQ(sim.gpr(4), c.r4) << c.what;
      EXPECT_EQ(T->_LR.value, 0x5550u) << c.what;
      EXPECT_EQ(T->_CTR.value, 7u) << c.what;
      EXPECT_EQ(sim.cr(), cr) << c.what;
    }
  // The unmapped load asked for its page.
  EXPECT_EQ(T->emat_needs, EMAT_NEEDS_LOAD);
}

// The extended forms of the cache-block words run in the run only on a
// processor that has them; elsewhere they are the interpreter's, which
// refuses them.
TEST_F(Fast, ExtendedCacheFormsFollowTheProcessor) {
  struct {
    const char* what;
    Processor_Option option;
    uint32_t word;
  } cases[] = {
      {"dcbt with TH 8", PO_DCBT_EXTENDED_SUPPORTED,
       Encode_Instruction<II_dcbt>({.th = 8, .ra = 0, .rb = 4})},
      {"dcbtst with TH 16", PO_DCBTST_EXTENDED_SUPPORTED,
       Encode_Instruction<II_dcbtst>({.th = 16, .ra = 0, .rb = 4})},
      {"dcbf with L 1", PO_DCBF_EXTENDED_SUPPORTED,
       Encode_Instruction<II_dcbf>({.L = 1, .ra = 0, .rb = 4})},
  };
  for (auto& c : cases)
    for (uint32_t supported : {0u, 1u}) {
      prime(true);
      const uint32_t saved = sim.P->options[c.option];
      sim.P->options[c.option] = supported;
      sim.set_gpr(4, DATA + 0x80);
      EXPECT_EQ(run({c.word}, 1), supported ? 0u : 1u) << c.what << " supported " << supported;
      if (!supported) {
        EXPECT_EQ(sim.pc(), AT) << c.what;
        sim.exec(c.word);
        EXPECT_TRUE(sim.interrupted()) << c.what;
      }
      sim.P->options[c.option] = saved;
    }
}

TEST_F(Fast, BudgetAndPageMisses) {
  prime(true);
  // A budget of one runs one sequential instruction.
  EXPECT_EQ(run({0x38630001, 0x38630001}, 1), 0u);  // addi r3,r3,1 twice
  EXPECT_EQ(sim.gpr(3), 1u);
  EXPECT_EQ(sim.pc(), AT + 4);
  // A run starting on an unmapped page does nothing and asks for the page.
  T->emat_needs = 0;
  T->_PC.value = CODE + 0x20000;
  uint64_t msr = T->_MSR.value;
  EXPECT_EQ(fast_run_64le(T, 9, GET_CURRENT_EMAT(T, msr, 1), GET_CURRENT_EMAT(T, msr, 0)), 9u);
  EXPECT_EQ(T->emat_needs, EMAT_NEEDS_FETCH);
  EXPECT_EQ(sim.pc(), CODE + 0x20000);
  // Crossing into an unmapped page: the instructions before it count.
  T->emat_needs = 0;
  EXPECT_EQ(run({0x38630001, 0x38630001}, 9, CODE + 0xFF8), 7u);
  EXPECT_EQ(sim.gpr(3), 3u);
  EXPECT_EQ(sim.pc(), CODE + 0x1000);
  EXPECT_EQ(T->emat_needs, EMAT_NEEDS_FETCH);
}

TEST_F(Fast, StoreConditionalSucceedsOnceAfterLoadReserve) {
  for (bool order : {true, false}) {
    prime(order);
    sim.set_gpr(4, DATA + 0x40);
    sim.set_gpr(5, 0x11111111);
    sim.set_gpr(6, 0x22222222);
    // lwarx r3,0,r4; stwcx. r5,0,r4; mfcr r7; stwcx. r6,0,r4
    EXPECT_EQ(run({0x7C602028, 0x7CA0212D, 0x7CE00026, 0x7CC0212D}, 4), 0u);
    EXPECT_EQ(sim.gpr(7) >> 28, 0x2u);  // EQ
    EXPECT_EQ(sim.cr() >> 28, 0x0u);    // the second failed
    EXPECT_EQ(sim.load(DATA + 0x40, 4), 0x11111111u);
    EXPECT_FALSE(T->memclient->has_reservation);
    EXPECT_EQ(sim.xer() & 0x0E000000u, 0u);  // the failure's code copied into FXCC
  }
}

// A machine keeping FXCC in the XER gets LT, GT and EQ of every compare and
// record form there, as the interpreter writes it; where only some
// instructions write it, record forms are left to the interpreter.
TEST_F(Fast, CompareAndRecordFormsCopyTheCodeIntoTheXer) {
  struct {
    const char* what;
    uint32_t word;
    uint64_t fxcc;
  } cases[] = {
      {"cmpw r3,r4 (less)", 0x7C032000, 0x08000000},
      {"cmpldi cr2,r4,5 (equal)", 0x29240005, 0x02000000},
      {"and. r5,r3,r4 (positive)", 0x7C652039, 0x04000000},
      {"addic. r5,r3,-2 (negative)", 0x34A3FFFE, 0x08000000},
  };
  for (auto& c : cases) {
    prime(true);
    sim.set_gpr(3, 1);
    sim.set_gpr(4, 5);
    sim.set_xer(0x0E000000);
    EXPECT_EQ(run({c.word}, 1), 0u) << c.what;
    EXPECT_EQ(sim.xer() & 0x0E000000u, c.fxcc) << c.what;
  }
  prime(true);
  uint32_t always = sim.P->options[PO_FXCC_ALWAYS_SET];
  sim.P->options[PO_FXCC_ALWAYS_SET] = 0;
  EXPECT_EQ(run({0x7C652039}, 1), 1u);  // and.
  EXPECT_EQ(sim.pc(), AT);
  sim.P->options[PO_FXCC_ALWAYS_SET] = always;
}

TEST_F(Fast, LoadsTakeTheInstructionsByteOrder) {
  for (bool order : {true, false}) {
    prime(order);
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44};
    sim.write_mem(DATA, bytes, 4);
    sim.set_gpr(4, DATA);
    // lwz r3,0(r4); lwbrx r5,0,r4
    EXPECT_EQ(run({0x80640000, 0x7CA0242C}, 2), 0u);
    EXPECT_EQ(sim.gpr(3), order ? 0x44332211u : 0x11223344u);
    EXPECT_EQ(sim.gpr(5), order ? 0x11223344u : 0x44332211u);
  }
}

// The block dcbz zeroes is the running machine's, whatever block size the
// machine had when the dispatch table was filled.
TEST_F(Fast, DcbzZeroesTheMachinesCacheBlock) {
  prime(true);
  GenericMachine* M = sim.M;
  int32_t saved = M->mach_conf.cache_block_size;
  for (int32_t block : {32, 128}) {
    M->mach_conf.cache_block_size = block;
    std::vector<uint8_t> ones(512, 0xFF);
    sim.write_mem(DATA, ones.data(), ones.size());
    sim.set_gpr(4, DATA + 0x100 + 5);
    EXPECT_EQ(run({0x7C0027EC}, 1), 0u);  // dcbz 0,r4
    auto m = sim.mem(DATA, 512);
    for (int i = 0; i < 512; i++) {
      bool zeroed = i >= 0x100 && i < 0x100 + block;
      ASSERT_EQ(m[i], zeroed ? 0 : 0xFF) << "block " << block << " byte " << i;
    }
  }
  M->mach_conf.cache_block_size = saved;
}

TEST_F(Fast, CounterAndLinkBranches) {
  prime(false);
  // bdnz with CTR 1 decrements to 0 and falls through.
  T->_CTR.value = 1;
  EXPECT_EQ(run({0x42000008}, 1), 0u);
  EXPECT_EQ(sim.pc(), AT + 4);
  EXPECT_EQ(T->_CTR.value, 0u);
  // bclrl goes to the old LR and leaves LR on the next instruction.
  T->_LR.value = CODE + 0x200;
  EXPECT_EQ(run({0x4E800021}, 1), 0u);
  EXPECT_EQ(sim.pc(), CODE + 0x200);
  EXPECT_EQ(T->_LR.value, AT + 4);
  EXPECT_EQ(T->_CFAR.value, AT);
}

// Relative branches on one CR bit with CTR untouched, with and without the
// hint bits: taken or not as the interpreter takes them, for every bit and
// both senses.
TEST_F(Fast, BranchesOnOneConditionBitFollowTheInterpreter) {
  for (bool order : {true, false}) {
    prime(order);
    for (unsigned bi = 0; bi < 32; bi++)
      for (unsigned bo : {4u, 7u, 12u, 15u})
        for (uint32_t cr : {0x0u, 0xFFFFFFFFu, 0x9A5C3E61u, 0x65A3C19Eu}) {
          const uint32_t word = 0x40000000 | bo << 21 | bi << 16 | 0x20;  // bc bo,bi,.+32
          sim.set_cr(cr);
          ASSERT_EQ(run({word}, 1), 0u);
          const uint64_t fast_offset = sim.pc() - AT;
          sim.set_cr(cr);
          sim.exec(word);
          EXPECT_EQ(fast_offset, sim.pc() - CODE)
              << std::hex << "bo=" << bo << " bi=" << bi << " cr=" << cr;
        }
  }
}

// A compare and the relative branch on one CR bit that follows it, which
// the run does together: taken or not from the new CR, the budget and CFAR
// as for two instructions, and the branch left to its own handler (or
// outside the run) where the pair must not go as one: no budget for it, at
// the end of the page, other branch forms, and the illegal-BI option.
TEST_F(Fast, CompareThenBranchRunsAsTwoInstructions) {
  constexpr uint32_t CMPWI_CR7_R3_5 = 0x2F830005, CMPWI_CR0_R3_5 = 0x2C030005, BEQ_CR7 = 0x419E0020,
                     BNE_CR7 = 0x409E0020, BEQ_CR0_HINT = 0x41E20020, BEQL_CR7 = 0x419E0021,
                     BDNZ = 0x42000020, ADDI_R4 = 0x38840001;
  const struct {
    const char* what;
    uint32_t cmp, next;
    uint64_t r3;
    uint32_t budget, left;
    uint64_t pc;  // from AT
    bool branched;
  } cases[] = {
      {"beq cr7 taken", CMPWI_CR7_R3_5, BEQ_CR7, 5, 2, 0, 0x24, true},
      {"beq cr7 not taken", CMPWI_CR7_R3_5, BEQ_CR7, 4, 2, 0, 8, false},
      {"bne cr7 taken", CMPWI_CR7_R3_5, BNE_CR7, 4, 2, 0, 0x24, true},
      {"bne cr7 not taken", CMPWI_CR7_R3_5, BNE_CR7, 5, 3, 1, 8, false},
      {"beq+ cr0 taken (hint bits)", CMPWI_CR0_R3_5, BEQ_CR0_HINT, 5, 2, 0, 0x24, true},
      {"budget for the compare only", CMPWI_CR7_R3_5, BEQ_CR7, 5, 1, 0, 4, false},
      {"beql: its own handler", CMPWI_CR7_R3_5, BEQL_CR7, 5, 2, 0, 0x24, true},
      {"bdnz: its own handler", CMPWI_CR7_R3_5, BDNZ, 5, 2, 0, 0x24, true},
      {"not a branch", CMPWI_CR7_R3_5, ADDI_R4, 5, 2, 0, 8, false},
  };
  for (bool order : {true, false}) {
    prime(order);
    for (auto& c : cases) {
      const char* bo = order ? " LE" : " BE";
      sim.set_gpr(3, c.r3);
      sim.set_gpr(4, 0);
      sim.set_cr(0);
      T->_CTR.value = 2;
      T->_CFAR.value = 0;
      EXPECT_EQ(run({c.cmp, c.next}, c.budget), c.left) << c.what << bo;
      EXPECT_EQ(sim.pc(), AT + c.pc) << c.what << bo;
      EXPECT_EQ(T->_CFAR.value, c.branched ? AT + 4 : 0u) << c.what << bo;
      EXPECT_EQ(sim.cr_field(c.cmp == CMPWI_CR7_R3_5 ? 7 : 0), c.r3 == 5 ? 0x2u : 0x8u)
          << c.what << bo;
      EXPECT_EQ(sim.gpr(4), c.next == ADDI_R4 && c.budget > 1 ? 1u : 0u) << c.what << bo;
    }
    // At the end of the page the branch is the next page's first word:
    // the run goes there (unmapped here) with the compare done.
    sim.set_gpr(3, 5);
    T->emat_needs = 0;
    EXPECT_EQ(run({CMPWI_CR7_R3_5}, 3, CODE + 0xFFC), 2u);
    EXPECT_EQ(sim.pc(), CODE + 0x1000);
    EXPECT_EQ(T->emat_needs, EMAT_NEEDS_FETCH);
    EXPECT_EQ(sim.cr_field(7), 0x2u);
  }
  // With the illegal-BI option a branch on a bit of fields 1 to 7 is the
  // interpreter's: the run leaves before it.
  prime(true);
  const uint32_t saved = sim.P->options[PO_ISA_SUPPORTED_KELVO_NOT_DEFINED_ILLEGAL];
  sim.P->options[PO_ISA_SUPPORTED_KELVO_NOT_DEFINED_ILLEGAL] = 1;
  sim.set_gpr(3, 5);
  EXPECT_EQ(run({CMPWI_CR7_R3_5, BEQ_CR7}, 2), 1u);
  EXPECT_EQ(sim.pc(), AT + 4);
  sim.P->options[PO_ISA_SUPPORTED_KELVO_NOT_DEFINED_ILLEGAL] = saved;
}

// Branches to LR and CTR, unconditional (with and without LK, with BO's
// ignored bits and the hint bits set) and conditional: target, LR and CTR
// as the interpreter leaves them, with the target's low bits set.
TEST_F(Fast, BranchesToLinkAndCountFollowTheInterpreter) {
  const struct {
    const char* what;
    uint32_t word;
  } words[] = {
      {"blr", 0x4E800020},
      {"blrl", 0x4E800021},
      {"bctr", 0x4E800420},
      {"bctrl", 0x4E800421},
      {"bclr 31,0 with BH 3", 0x4FE01820},
      {"bcctr 28,5", 0x4F850420},
      {"bdnzlr", 0x4E000020},
      {"bclr 12,2 (beqlr)", 0x4D820020},
  };
  for (bool order : {true, false}) {
    prime(order);
    for (auto& c : words)
      for (uint32_t cr : {0x0u, 0x20000000u}) {
        auto setup = [&](uint64_t base) {
          T->_LR.value = base + 0x403;
          T->_CTR.value = base + 0x202;
          sim.set_cr(cr);
        };
        setup(AT);
        ASSERT_EQ(run({c.word}, 1), 0u) << c.what;
        const uint64_t pc = sim.pc() - AT, lr = T->_LR.value - AT, ctr = T->_CTR.value - AT;
        setup(CODE);
        sim.exec(c.word);
        EXPECT_EQ(pc, sim.pc() - CODE) << c.what << (order ? " LE" : " BE");
        EXPECT_EQ(lr, T->_LR.value - CODE) << c.what << (order ? " LE" : " BE");
        EXPECT_EQ(ctr, T->_CTR.value - CODE) << c.what << (order ? " LE" : " BE");
      }
  }
}

TEST_F(Fast, LoadMultipleLooksUpBothPagesFirst) {
  prime(false);
  for (int r = 20; r < 32; r++) sim.set_gpr(r, 0);
  // The last page of the data area, then an unmapped page.
  constexpr uint64_t LAST = DATA + 0xF000;
  for (int i = 0; i < 12; i++) sim.store(LAST + 0xFF8 + 4 * i, 0x100 + i, 4);
  sim.set_gpr(4, LAST);
  T->emat_needs = 0;
  EXPECT_EQ(run({0xBA840FF8}, 1), 1u);  // lmw r20,0xFF8(r4): the next page is unmapped
  EXPECT_EQ(T->emat_needs, EMAT_NEEDS_LOAD);
  for (int r = 20; r < 32; r++) EXPECT_EQ(sim.gpr(r), 0u) << r;
  map_data(LAST + 0x1000);
  sim.set_gpr(4, LAST);
  EXPECT_EQ(run({0xBA840FF8}, 1), 0u);
  for (int r = 20; r < 32; r++) EXPECT_EQ(sim.gpr(r), 0x100u + (r - 20)) << r;
}

// Floating-point words give the interpreter's results to the bit: FPRs,
// FPSCR, CR, the stored bytes and the registers' representation records.
TEST_F(Fast, FloatingPointWordsMatchTheInterpreter) {
  const std::vector<uint32_t> program = {
      0xC8240000,  // lfd f1,0(r4)
      0xC0440008,  // lfs f2,8(r4)
      0xCCA40010,  // lfdu f5,16(r4): r4 = DATA + 16
      0x7CC026AE,  // lfiwax f6,0,r4
      0xFC61102A,  // fadd f3,f1,f2
      0xFC811824,  // fdiv f4,f1,f3
      0xEC6208F8,  // fmsubs f3,f2,f3,f1
      0xFCE0201C,  // fctiw f7,f4
      0xFD00369C,  // fcfid f8,f6
      0xFC811000,  // fcmpu cr1,f1,f2
      0xFD202050,  // fneg f9,f4
      0xFD411029,  // fsub. f10,f1,f2
      0xFD60201F,  // fctiwz. f11,f4
      0xD8640000,  // stfd f3,0(r4)
      0xD0840008,  // stfs f4,8(r4)
      0x7CE02FAE,  // stfiwx f7,0,r5
      0xFD60048E,  // mffs f11
  };
  struct State {
    std::vector<uint64_t> fprs;
    std::vector<int> reps;
    uint64_t fpscr, gpr4;
    uint32_t cr;
    std::vector<uint8_t> data;
    bool operator==(const State&) const = default;
  };
  auto setup = [&](bool order) {
    prime(order);
    sim.store(DATA, 0x3FF8000000000000ull, 8);       // 1.5
    sim.store(DATA + 8, 0x40400000, 4);              // 3.0f
    sim.store(DATA + 16, 0xFFFFFFF3FFFFFFF3ull, 8);  // -13 in either word
    sim.set_gpr(4, DATA);
    sim.set_gpr(5, DATA + 28);
    sim.set_fpscr(0);
    for (int i = 0; i < 12; i++) sim.set_fpr(i, 0);
  };
  auto state = [&] {
    State st;
    for (int i = 0; i < 12; i++) {
      st.fprs.push_back(sim.fpr(i));
      st.reps.push_back((int)T->xx_vsxr[i].representation);
    }
    st.fpscr = sim.fpscr();
    st.gpr4 = sim.gpr(4);
    st.cr = sim.cr();
    st.data = sim.mem(DATA, 32);
    return st;
  };
  for (bool order : {true, false}) {
    setup(order);
    uint64_t a = AT;
    for (uint32_t w : program) {
      sim.store(a, w, 4);
      a += 4;
    }
    T->_PC.value = AT;
    uint64_t msr = T->_MSR.value;
    uint32_t n = (uint32_t)program.size();
    EXPECT_EQ((le ? fast_run_64le : fast_run_64be)(T, n, GET_CURRENT_EMAT(T, msr, 1),
                                                   GET_CURRENT_EMAT(T, msr, 0)),
              0u);
    State fast = state();
    setup(order);
    for (uint32_t w : program) sim.exec(w);
    ASSERT_FALSE(sim.interrupted());
    State interpreted = state();
    EXPECT_TRUE(fast == interpreted) << (order ? "LE" : "BE");
    EXPECT_EQ(fast.fprs[1], 0x3FF8000000000000ull);
    EXPECT_EQ(fast.fprs[6], 0xFFFFFFFFFFFFFFF3ull);
  }
}

// Fixed-point words give the interpreter's results: GPRs, CR, XER and the
// data area after each word over pairs of edge operands, in both byte
// orders, and each runs in the run itself.
TEST_F(Fast, FixedPointWordsMatchTheInterpreter) {
  // r3 the target, r6 and r7 the operands, r4 a base in the data area, r5
  // an index and r8 one off every alignment.
  const struct {
    const char* what;
    uint32_t word;
  } words[] = {
      {"addc.", Encode_Instruction<II_addc_dot>({.rt = 3, .ra = 6, .rb = 7})},
      {"subfc.", Encode_Instruction<II_subfc_dot>({.rt = 3, .ra = 6, .rb = 7})},
      {"addme.", Encode_Instruction<II_addme_dot>({.rt = 3, .ra = 6})},
      {"addze.", Encode_Instruction<II_addze_dot>({.rt = 3, .ra = 6})},
      {"subfme", Encode_Instruction<II_subfme>({.rt = 3, .ra = 6})},
      {"subfme.", Encode_Instruction<II_subfme_dot>({.rt = 3, .ra = 6})},
      {"subfze", Encode_Instruction<II_subfze>({.rt = 3, .ra = 6})},
      {"subfze.", Encode_Instruction<II_subfze_dot>({.rt = 3, .ra = 6})},
      {"mullw.", Encode_Instruction<II_mullw_dot>({.rt = 3, .ra = 6, .rb = 7})},
      {"mulhw.", Encode_Instruction<II_mulhw_dot>({.rt = 3, .ra = 6, .rb = 7})},
      {"mulhwu.", Encode_Instruction<II_mulhwu_dot>({.rt = 3, .ra = 6, .rb = 7})},
      {"mulld.", Encode_Instruction<II_mulld_dot>({.rt = 3, .ra = 6, .rb = 7})},
      {"mulhd.", Encode_Instruction<II_mulhd_dot>({.rt = 3, .ra = 6, .rb = 7})},
      {"mulhdu.", Encode_Instruction<II_mulhdu_dot>({.rt = 3, .ra = 6, .rb = 7})},
      {"modsw", Encode_Instruction<II_modsw>({.rt = 3, .ra = 6, .rb = 7})},
      {"moduw", Encode_Instruction<II_moduw>({.rt = 3, .ra = 6, .rb = 7})},
      {"modsd", Encode_Instruction<II_modsd>({.rt = 3, .ra = 6, .rb = 7})},
      {"modud", Encode_Instruction<II_modud>({.rt = 3, .ra = 6, .rb = 7})},
      {"maddld", Encode_Instruction<II_maddld>({.rt = 3, .ra = 6, .rb = 7, .rc = 8})},
      {"maddhd", Encode_Instruction<II_maddhd>({.rt = 3, .ra = 6, .rb = 7, .rc = 8})},
      {"maddhdu", Encode_Instruction<II_maddhdu>({.rt = 3, .ra = 6, .rb = 7, .rc = 6})},
      {"orc.", Encode_Instruction<II_orc_dot>({.rs = 6, .ra = 3, .rb = 7})},
      {"nand.", Encode_Instruction<II_nand_dot>({.rs = 6, .ra = 3, .rb = 7})},
      {"eqv.", Encode_Instruction<II_eqv_dot>({.rs = 6, .ra = 3, .rb = 7})},
      {"extsh.", Encode_Instruction<II_extsh_dot>({.rs = 6, .ra = 3})},
      {"extsw.", Encode_Instruction<II_extsw_dot>({.rs = 6, .ra = 3})},
      {"cntlzw.", Encode_Instruction<II_cntlzw_dot>({.rs = 6, .ra = 3})},
      {"cntlzd.", Encode_Instruction<II_cntlzd_dot>({.rs = 6, .ra = 3})},
      {"slw.", Encode_Instruction<II_slw_dot>({.rs = 6, .ra = 3, .rb = 7})},
      {"srw.", Encode_Instruction<II_srw_dot>({.rs = 6, .ra = 3, .rb = 7})},
      {"sld.", Encode_Instruction<II_sld_dot>({.rs = 6, .ra = 3, .rb = 7})},
      {"srd.", Encode_Instruction<II_srd_dot>({.rs = 6, .ra = 3, .rb = 7})},
      {"sraw.", Encode_Instruction<II_sraw_dot>({.rs = 6, .ra = 3, .rb = 7})},
      {"srad.", Encode_Instruction<II_srad_dot>({.rs = 6, .ra = 3, .rb = 7})},
      {"sradi.", Encode_Instruction<II_sradi_dot>({.rs = 6, .ra = 3, .sh = 35})},
      {"popcntb", Encode_Instruction<II_popcntb>({.rs = 6, .ra = 3})},
      {"popcntw", Encode_Instruction<II_popcntw>({.rs = 6, .ra = 3})},
      {"popcntd", Encode_Instruction<II_popcntd>({.rs = 6, .ra = 3})},
      {"prtyw", Encode_Instruction<II_prtyw>({.rs = 6, .ra = 3})},
      {"prtyd", Encode_Instruction<II_prtyd>({.rs = 6, .ra = 3})},
      {"cmpb", Encode_Instruction<II_cmpb>({.rs = 6, .ra = 3, .rb = 7})},
      {"bpermd", Encode_Instruction<II_bperm>({.rs = 6, .ra = 3, .rb = 7})},
      {"cnttzw", Encode_Instruction<II_cnttzw>({.rs = 6, .ra = 3})},
      {"cnttzw.", Encode_Instruction<II_cnttzw_dot>({.rs = 6, .ra = 3})},
      {"cnttzd", Encode_Instruction<II_cnttzd>({.rs = 6, .ra = 3})},
      {"cnttzd.", Encode_Instruction<II_cnttzd_dot>({.rs = 6, .ra = 3})},
      {"extswsli", Encode_Instruction<II_extswsli>({.rs = 6, .ra = 3, .sh = 33})},
      {"extswsli.", Encode_Instruction<II_extswsli_dot>({.rs = 6, .ra = 3, .sh = 3})},
      {"cmp cr0 (words)", Encode_Instruction<II_cmp>({.bf = 0, .L = 0, .ra = 6, .rb = 7})},
      {"cmpd cr7", Encode_Instruction<II_cmp>({.bf = 7, .L = 1, .ra = 6, .rb = 7})},
      {"cmpld cr3", Encode_Instruction<II_cmpl>({.bf = 3, .L = 1, .ra = 6, .rb = 7})},
      {"cmplw cr4", Encode_Instruction<II_cmpl>({.bf = 4, .L = 0, .ra = 7, .rb = 6})},
      {"cmpdi cr1", Encode_Instruction<II_cmpi>({.bf = 1, .L = 1, .ra = 6, .si = -1})},
      {"cmpwi cr6", Encode_Instruction<II_cmpi>({.bf = 6, .L = 0, .ra = 7, .si = 0})},
      {"cmpldi cr5", Encode_Instruction<II_cmpli>({.bf = 5, .L = 1, .ra = 6, .ui = 0xFFFF})},
      {"cmplwi cr2", Encode_Instruction<II_cmpli>({.bf = 2, .L = 0, .ra = 7, .ui = 1})},
      {"rlwinm", Encode_Instruction<II_rlwinm>({.rs = 6, .ra = 3, .sh = 5, .mb = 3, .me = 29})},
      {"rlwinm wrapping",
       Encode_Instruction<II_rlwinm>({.rs = 6, .ra = 3, .sh = 31, .mb = 30, .me = 1})},
      {"rlwinm.",
       Encode_Instruction<II_rlwinm_dot>({.rs = 6, .ra = 3, .sh = 0, .mb = 0, .me = 31})},
      {"rlwimi", Encode_Instruction<II_rlwimi>({.rs = 6, .ra = 3, .sh = 9, .mb = 8, .me = 15})},
      {"rlwimi wrapping",
       Encode_Instruction<II_rlwimi>({.rs = 6, .ra = 3, .sh = 28, .mb = 17, .me = 16})},
      {"rlwnm", Encode_Instruction<II_rlwnm>({.rs = 6, .ra = 3, .rb = 7, .mb = 31, .me = 0})},
      {"rlwnm.", Encode_Instruction<II_rlwnm_dot>({.rs = 6, .ra = 3, .rb = 7, .mb = 4, .me = 27})},
      {"rldicl", Encode_Instruction<II_rldicl>({.rs = 6, .ra = 3, .sh = 61, .mb = 37})},
      {"rldicl.", Encode_Instruction<II_rldicl_dot>({.rs = 6, .ra = 3, .sh = 0, .mb = 0})},
      {"rldicr", Encode_Instruction<II_rldicr>({.rs = 6, .ra = 3, .sh = 3, .me = 60})},
      {"rldicr.", Encode_Instruction<II_rldicr_dot>({.rs = 6, .ra = 3, .sh = 32, .me = 63})},
      {"rldic", Encode_Instruction<II_rldic>({.rs = 6, .ra = 3, .sh = 2, .mb = 32})},
      {"rldic wrapping", Encode_Instruction<II_rldic>({.rs = 6, .ra = 3, .sh = 50, .mb = 40})},
      {"rldimi", Encode_Instruction<II_rldimi>({.rs = 6, .ra = 3, .sh = 8, .mb = 48})},
      {"rldimi wrapping", Encode_Instruction<II_rldimi>({.rs = 6, .ra = 3, .sh = 60, .mb = 10})},
      {"rldic.", Encode_Instruction<II_rldic_dot>({.rs = 6, .ra = 3, .sh = 40, .mb = 9})},
      {"rldimi.", Encode_Instruction<II_rldimi_dot>({.rs = 6, .ra = 3, .sh = 17, .mb = 33})},
      {"rldcl", Encode_Instruction<II_rldcl>({.rs = 6, .ra = 3, .rb = 7, .mb = 35})},
      {"rldcl.", Encode_Instruction<II_rldcl_dot>({.rs = 6, .ra = 3, .rb = 7, .mb = 0})},
      {"rldcr", Encode_Instruction<II_rldcr>({.rs = 6, .ra = 3, .rb = 7, .me = 62})},
      {"rldcr.", Encode_Instruction<II_rldcr_dot>({.rs = 6, .ra = 3, .rb = 7, .me = 5})},
      {"isel", Encode_Instruction<II_isel>({.rt = 3, .ra = 6, .rb = 7, .crb = 13})},
      {"isel with RA 0", Encode_Instruction<II_isel>({.rt = 3, .ra = 0, .rb = 7, .crb = 2})},
      {"setb", Encode_Instruction<II_setb>({.rt = 3, .bfa = 5})},
      {"mfocrf", Encode_Instruction<II_mfocrf>({.rt = 3, .crm = 0x10})},
      {"lhau", Encode_Instruction<II_lhau>({.rt = 3, .ra = 4, .d = -6})},
      {"lhaux", Encode_Instruction<II_lhaux>({.rt = 3, .ra = 4, .rb = 5})},
      {"lhzux", Encode_Instruction<II_lhzux>({.rt = 3, .ra = 4, .rb = 5})},
      {"lwzux", Encode_Instruction<II_lwzux>({.rt = 3, .ra = 4, .rb = 5})},
      {"lwaux", Encode_Instruction<II_lwaux>({.rt = 3, .ra = 4, .rb = 5})},
      {"ldux", Encode_Instruction<II_ldux>({.rt = 3, .ra = 4, .rb = 5})},
      {"lhbrx", Encode_Instruction<II_lhbrx>({.rt = 3, .ra = 4, .rb = 5})},
      {"ldbrx", Encode_Instruction<II_ldbrx>({.rt = 3, .ra = 4, .rb = 5})},
      {"stbux", Encode_Instruction<II_stbux>({.rs = 6, .ra = 4, .rb = 5})},
      {"sthux", Encode_Instruction<II_sthux>({.rs = 6, .ra = 4, .rb = 5})},
      {"sthbrx", Encode_Instruction<II_sthbrx>({.rs = 6, .ra = 4, .rb = 5})},
      {"stdbrx", Encode_Instruction<II_stdbrx>({.rs = 6, .ra = 4, .rb = 5})},
      {"lwz off its alignment", Encode_Instruction<II_lwz>({.rt = 3, .ra = 4, .d = 3})},
      {"lha off its alignment", Encode_Instruction<II_lha>({.rt = 3, .ra = 4, .d = -7})},
      {"ld off its alignment", Encode_Instruction<II_ld>({.rt = 3, .ra = 4, .ds = 1})},
      {"lhbrx off its alignment", Encode_Instruction<II_lhbrx>({.rt = 3, .ra = 4, .rb = 8})},
      {"sth off its alignment", Encode_Instruction<II_sth>({.rt = 6, .ra = 4, .d = 5})},
      {"stdu off its alignment", Encode_Instruction<II_stdu>({.rs = 6, .ra = 4, .ds = -3})},
      {"stwbrx off its alignment", Encode_Instruction<II_stwbrx>({.rs = 6, .ra = 4, .rb = 8})},
  };
  const uint64_t edges[] = {0,
                            1,
                            ~0ull,
                            0x7FFFFFFF,
                            0x80000000,
                            0xFFFFFFFF,
                            0x8000000000000000ull,
                            0x123456789ABCDEF0ull};
  struct State {
    std::vector<uint64_t> gprs;
    uint32_t cr;
    uint64_t xer;
    std::vector<uint8_t> data;
    bool operator==(const State&) const = default;
  };
  auto setup = [&](uint64_t a, uint64_t b, unsigned n) {
    for (int i = 0; i < 32; i++) sim.set_gpr(i, 0x0101010101010101ull * (uint64_t)i);
    sim.set_gpr(4, DATA + 16);
    sim.set_gpr(5, 8);
    sim.set_gpr(6, a);
    sim.set_gpr(7, b);
    sim.set_gpr(8, 5);  // an index off every alignment
    sim.set_cr(0x9A5C3E61u ^ (n * 0x11111111u));
    sim.set_xer(n & 1 ? 0x20040000 : 0);  // CA and CA32, or neither
    for (unsigned i = 0; i < 64; i += 8) sim.store(DATA + i, 0x8192A3B4C5D6E7F0ull + i + n, 8);
  };
  auto state = [&] {
    State st;
    for (int i = 0; i < 32; i++) st.gprs.push_back(sim.gpr(i));
    st.cr = sim.cr();
    st.xer = sim.xer();
    st.data = sim.mem(DATA, 64);
    return st;
  };
  for (bool order : {true, false}) {
    prime(order);
    for (auto& c : words) {
      unsigned n = 0;
      for (uint64_t a : edges)
        for (uint64_t b : edges) {
          n++;
          SCOPED_TRACE(::testing::Message() << c.what << (order ? " LE " : " BE ") << std::hex
                                            << "a=" << a << " b=" << b);
          ASSERT_NO_FATAL_FAILURE(expect_as_interpreter(
              c.word, [&] { setup(a, b, n); }, state));
        }
    }
  }
}

// The records decoded for floating-point words are those of the processor's
// instruction table, also when another table stands under the same processor
// (as for a processor of another kind at the same address).
namespace table_switch {
int other_calls = 0;
EXEStatus other_routine(IOPDesc*) {
  other_calls++;
  return EXE_SUCCESS;
}
}  // namespace table_switch

TEST_F(Fast, FloatingPointRecordsFollowTheInstructionTable) {
  constexpr uint32_t FADD = 0xFC61102A;  // fadd f3,f1,f2
  prime(true);
  ProcessorState* P = T->processor;
  InstrInfo* before = P->instrinfo_table;
  InstrInfo* own = Instruction_Table(P);
  std::vector<InstrInfo> other(own, own + NUM_II_ENTRIES);
  other[Instruction_Decoder(P)(own, FADD) - own].semantic_routine = table_switch::other_routine;
  table_switch::other_calls = 0;
  ASSERT_TRUE(fast_fp_call(T, FADD));
  P->instrinfo_table = other.data();
  EXPECT_TRUE(fast_fp_call(T, FADD));
  P->instrinfo_table = before;
  EXPECT_EQ(table_switch::other_calls, 1);
  EXPECT_TRUE(fast_fp_call(T, FADD));
  EXPECT_EQ(table_switch::other_calls, 1);
}

// Floating-point words the run cannot finish as the interpreter would leave
// it before themselves with nothing done.
TEST_F(Fast, FloatingPointExitsLeaveNothingDone) {
  struct {
    const char* what;
    uint64_t msr_clear, msr_set, fpscr;
    uint32_t word;
  } cases[] = {
      {"lfd with the facility off", SimMachine::MSR_FP, 0, 0, 0xC8240000},
      {"fadd with the facility off", SimMachine::MSR_FP, 0, 0, 0xFC61102A},
      {"fadd with an enabled exception possible", 0, SimMachine::MSR_FE0, 0x80, 0xFC61102A},
      {"lfdu with RA = 0", 0, 0, 0, 0xCC200000},
      {"stfd unaligned", 0, 0, 0, 0xD8240002},
      {"fadd. with the facility off", SimMachine::MSR_FP, 0, 0, 0xFC61102B},
  };
  for (auto& c : cases) {
    prime(true);
    sim.set_msr((sim.msr() & ~c.msr_clear) | c.msr_set);
    sim.set_fpscr(c.fpscr);
    sim.set_gpr(4, DATA);
    sim.set_fpr(1, 0x3FF0000000000000ull);
    sim.set_fpr(2, 0x4000000000000000ull);
    sim.set_fpr(3, 7);
    EXPECT_EQ(run({c.word}, 3), 3u) << c.what;
    EXPECT_EQ(sim.pc(), AT) << c.what;
    EXPECT_EQ(sim.fpr(1), 0x3FF0000000000000ull) << c.what;
    EXPECT_EQ(sim.fpr(3), 7u) << c.what;
    EXPECT_EQ(sim.fpscr(), c.fpscr) << c.what;
    EXPECT_EQ(sim.load(DATA, 8), 0u) << c.what;
  }
}

// The arithmetic, rounding and conversions the run computes on the host,
// and the moves and compares it does itself, give the interpreter's FPRs,
// FPSCR and its change summary, CR, representations and access kinds: over
// edge operands (zeros, denormals, infinities, NaNs, the ends of the range
// the host takes, singles, integers at the ends of the conversions' ranges
// and halfway between integers), random operands, near and exact
// cancellations, exact results and random integers, under FPSCRs with and
// without XX, with XE enabled (FEX without an interrupt) and in every
// rounding mode (the host takes only round to nearest); in both byte
// orders, and under the processor options the host path reads. Ordinary
// operands take the host path.
TEST_F(Fast, FloatingPointArithmeticMatchesTheInterpreter) {
  const struct {
    const char* what;
    uint32_t word;
  } words[] = {
      {"fadd", Encode_Instruction<II_fadd>({.frt = 3, .fra = 1, .frb = 2})},
      {"fsub", Encode_Instruction<II_fsub>({.frt = 3, .fra = 1, .frb = 2})},
      {"fmul", Encode_Instruction<II_fmul>({.frt = 3, .fra = 1, .frc = 2})},
      {"fdiv", Encode_Instruction<II_fdiv>({.frt = 3, .fra = 1, .frb = 2})},
      {"fmadd", Encode_Instruction<II_fmadd>({.frt = 3, .fra = 1, .frb = 4, .frc = 2})},
      {"fmsub", Encode_Instruction<II_fmsub>({.frt = 3, .fra = 1, .frb = 4, .frc = 2})},
      {"fnmadd", Encode_Instruction<II_fnmadd>({.frt = 3, .fra = 1, .frb = 4, .frc = 2})},
      {"fnmsub", Encode_Instruction<II_fnmsub>({.frt = 3, .fra = 1, .frb = 4, .frc = 2})},
      {"fmadd onto its operand",
       Encode_Instruction<II_fmadd>({.frt = 1, .fra = 1, .frb = 4, .frc = 2})},
      {"fsqrt", Encode_Instruction<II_fsqrt>({.frt = 3, .frb = 2})},
      {"fadds", Encode_Instruction<II_fadds>({.frt = 3, .fra = 1, .frb = 2})},
      {"fsubs", Encode_Instruction<II_fsubs>({.frt = 3, .fra = 1, .frb = 2})},
      {"fmuls", Encode_Instruction<II_fmuls>({.frt = 3, .fra = 1, .frc = 2})},
      {"fdivs", Encode_Instruction<II_fdivs>({.frt = 3, .fra = 1, .frb = 2})},
      {"fmadds", Encode_Instruction<II_fmadds>({.frt = 3, .fra = 1, .frb = 4, .frc = 2})},
      {"fmsubs", Encode_Instruction<II_fmsubs>({.frt = 3, .fra = 1, .frb = 4, .frc = 2})},
      {"fnmadds", Encode_Instruction<II_fnmadds>({.frt = 3, .fra = 1, .frb = 4, .frc = 2})},
      {"fnmsubs onto its operand",
       Encode_Instruction<II_fnmsubs>({.frt = 2, .fra = 1, .frb = 4, .frc = 2})},
      {"frsp", Encode_Instruction<II_frsp>({.frt = 3, .frb = 2})},
      {"fcfid", Encode_Instruction<II_fcfid>({.frt = 3, .frb = 2})},
      {"fcfidu", Encode_Instruction<II_fcfidu>({.frt = 3, .frb = 2})},
      {"fcfids", Encode_Instruction<II_fcfids>({.frt = 3, .frb = 2})},
      {"fcfidus onto its operand", Encode_Instruction<II_fcfidus>({.frt = 2, .frb = 2})},
      {"fctid", Encode_Instruction<II_fctid>({.frt = 3, .frb = 2})},
      {"fctidz", Encode_Instruction<II_fctidz>({.frt = 3, .frb = 2})},
      {"fctidu", Encode_Instruction<II_fctidu>({.frt = 3, .frb = 2})},
      {"fctiduz", Encode_Instruction<II_fctiduz>({.frt = 3, .frb = 2})},
      {"fctiw", Encode_Instruction<II_fctiw>({.frt = 3, .frb = 2})},
      {"fctiwz", Encode_Instruction<II_fctiwz>({.frt = 3, .frb = 2})},
      {"fctiwu", Encode_Instruction<II_fctiwu>({.frt = 3, .frb = 2})},
      {"fctiwuz onto its operand", Encode_Instruction<II_fctiwuz>({.frt = 2, .frb = 2})},
      {"fmr", Encode_Instruction<II_fmr>({.frt = 3, .frb = 2})},
      {"fneg", Encode_Instruction<II_fneg>({.frt = 3, .frb = 2})},
      {"fabs onto its operand", Encode_Instruction<II_fabs>({.frt = 2, .frb = 2})},
      {"fnabs", Encode_Instruction<II_fnabs>({.frt = 3, .frb = 4})},
      {"fcmpu", Encode_Instruction<II_fcmpu>({.bf = 5, .fra = 1, .frb = 2})},
      {"fcmpo", Encode_Instruction<II_fcmpo>({.bf = 0, .fra = 2, .frb = 1})},
  };
  auto d = [](double x) { return std::bit_cast<uint64_t>(x); };
  const uint64_t edges[] = {
      d(1.0),
      d(-1.5),
      d(0.1),
      d(3.0),
      d(1.0 + 0x1p-52),
      d(0x1p300),
      d(-0x1p-300),
      d(0x1p401),
      d(0x1p-401),
      1 /* denormal */,
      0,
      0x8000000000000000ull,
      0x7FF0000000000000ull /* infinity */,
      0x7FF8000000000000ull /* quiet NaN */,
      0x7FF0000000000001ull /* signalling NaN */,
      d(1e308),
      // singles: ordinary, the largest, the smallest normal, a denormal
      d(1.25f),
      d(-3.0e30f),
      d(0x1.fffffep127),
      d(0x1p-126),
      d(0x1p-140),
      // integers for the conversions from integer: small, at and past 2^53
      5,
      0xFFFFFFFFFFFFFFF9ull,
      1ull << 53,
      (1ull << 53) + 1,
      0xFFE0000000000000ull,
      // values for the conversions to integer: halfway, the ends of a word's
      // and a doubleword's range, 2^52 and beyond
      d(2.5),
      d(-3.5),
      d(-0.5),
      d(0.49999999999999994),
      d(2147483647.5),
      d(-2147483648.5),
      d(4294967295.4),
      d(4294967296.0),
      d(0x1p52 - 0.5),
      d(0x1p52),
      d(-0x1p62),
      d(0x1p63),
  };
  // (a, b, c): FRA, the second operand (FRB, or FRC of the multiplies) and
  // the addend of the fused words.
  std::vector<std::array<uint64_t, 3>> operands;
  for (uint64_t a : edges)
    for (uint64_t b : edges) operands.push_back({a, b, d(0.75)});
  uint64_t seed = 0x243F6A8885A308D3ull;
  auto next = [&] {
    seed += 0x9E3779B97F4A7C15ull;
    uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  auto random_double = [&](int span) {
    uint64_t r = next();
    uint64_t e = (uint64_t)(1023 - span + (int)(r % (2 * span + 1)));
    return (r & 0x8000000000000000ull) | e << 52 | (next() & 0xFFFFFFFFFFFFFull);
  };
  const size_t randoms = 500;
  for (size_t i = 0; i < randoms; i++) {
    const int span = i < 350 ? 20 : 390;
    uint64_t a = random_double(span), b = random_double(span), c = random_double(span + 20);
    switch (i % 5) {
      case 1:  // the addend cancels the product nearly or exactly
        c = d(-(std::bit_cast<double>(a) * std::bit_cast<double>(b))) ^ (next() & 3);
        break;
      case 2:  // b a few ulps from a: fsub cancels
        b = a + (next() & 7);
        break;
      case 3:  // singles: exact results in double, rounded in single
        a &= ~0x1FFFFFFFull;
        b &= ~0x1FFFFFFFull;
        c &= ~0x1FFFFFFFull;
        break;
      case 4:  // integers of up to 62 bits, either sign; short ones convert exactly
        b = next() >> (2 + next() % 60);
        if (next() & 1) b = 0 - b;
        break;
    }
    operands.push_back({a, b, c});
  }
  const uint64_t fpscrs[] = {
      0,
      0x82000000,  // FX XX
      0x02000000,  // XX
      0x00000008,  // XE
      0x00000001,  // RN toward zero
      0x00000002,  // RN up
      0x00000003,  // RN down
  };
  // The processor options the host path reads, each in a pass of its own
  // over the random operands (all of them in the first pass).
  const int options[] = {-1,
                         PO_FP_EXCEPTIONS_FORCE_FX,
                         PO_SP_OPS_CAN_HANDLE_DP_INPUTS,
                         PO_SP_DETERMINED_BY_EXPONENT,
                         PO_FCTID_SETS_FPRF_ZERO,
                         PO_FCTIW_DOUBLES,
                         PO_FERRANT_FLOAT};
  struct State {
    std::vector<uint64_t> fprs;
    std::vector<int> reps, access;
    uint64_t fpscr, change;
    uint32_t cr;
    bool operator==(const State&) const = default;
  };
  auto state = [&] {
    State st;
    st.cr = sim.cr();
    for (int i = 1; i <= 4; i++) {
      st.fprs.push_back(sim.fpr(i));
      st.reps.push_back((int)T->xx_vsxr[i].representation);
      st.access.push_back((int)T->_fpr_access[i]);
    }
    st.fpscr = sim.fpscr();
    st.change = T->_FPSCR_CHANGE.value;
    return st;
  };
  for (int option : options)
    for (bool order : {true, false}) {
      if (option >= 0 && !order) continue;
      prime(order);
      ProcessorState* P = T->processor;
      const uint32_t saved = option >= 0 ? P->options[option] : 0;
      if (option >= 0) P->options[option] = !saved;
      for (auto& w : words) {
        const fast::Fp_Native_Word k = fast::Fp_Native_Of(w.word);
        unsigned n = 0, hosted = 0, ordinary = 0;
        const size_t first = option < 0 ? 0 : operands.size() - randoms;
        for (size_t i = first; i < operands.size(); i++) {
          auto& [a, b, c] = operands[i];
          const uint64_t fpscr = fpscrs[n++ % std::size(fpscrs)];
          auto setup = [&] {
            sim.set_fpr(1, a);
            sim.set_fpr(2, b);
            sim.set_fpr(3, 0x4045000000000000ull);
            sim.set_fpr(4, c);
            for (int r = 1; r <= 4; r++) {
              T->xx_vsxr[r].representation = ER_single_float;
              T->_fpr_access[r] = r == 4 ? AC_BLANK : AC_VEC;
            }
            sim.set_fpscr(fpscr);
            sim.set_cr(0x12345678);
            T->_FPSCR_CHANGE.value = 0;
          };
          SCOPED_TRACE(::testing::Message()
                       << w.what << (order ? " LE " : " BE ") << "option " << option << std::hex
                       << " a=" << a << " b=" << b << " c=" << c << " fpscr=" << fpscr);
          ASSERT_NO_FATAL_FAILURE(expect_as_interpreter(w.word, setup, state));
          if (k.record < 0 || option >= 0 || i < operands.size() - randoms || (fpscr & 3)) continue;
          ordinary++;
          setup();
          hosted += fast_fp_native(T, &Instruction_Table(P)[k.record], w.word, k.desc,
                                   fast_fp_settings(T));
        }
        // Of the random operands in round to nearest, the ordinary ones go
        // the host's way: every kind of operand has its share.
        if (ordinary) {
          EXPECT_GT(hosted, ordinary / 20) << w.what;
        }
      }
      if (option >= 0) P->options[option] = saved;
    }
}

// The quadword vector loads and stores, and the VSX scalar ones, give the
// interpreter's registers and memory at addresses on and off the quadword's
// alignment, in both byte orders and under either little-endian rule of the
// processor, and run in the run itself.
TEST_F(Fast, VectorLoadsAndStoresMatchTheInterpreter) {
  // r4 a base in the data area (on or off the quadword's alignment), r5 an
  // index, r6 the base again for (RA|0) with RA 0; VSRs 3, 4 and 40 (VR 8)
  // the registers.
  const struct {
    const char* what;
    uint32_t word;
  } words[] = {
      {"lvx", Encode_Instruction<II_lvx>({.vt = 8, .ra = 4, .rb = 5})},
      {"lvxl", Encode_Instruction<II_lvxl>({.vt = 8, .ra = 4, .rb = 5})},
      {"stvx", Encode_Instruction<II_stvx>({.vs = 8, .ra = 4, .rb = 5})},
      {"stvxl", Encode_Instruction<II_stvxl>({.vs = 8, .ra = 0, .rb = 6})},
      {"lxvd2x", Encode_Instruction<II_lxvd2x>({.t = 3, .ra = 4, .rb = 5})},
      {"lxvd2x of a VR", Encode_Instruction<II_lxvd2x>({.t = 40, .ra = 4, .rb = 5})},
      {"stxvd2x", Encode_Instruction<II_stxvd2x>({.s = 4, .ra = 4, .rb = 5})},
      {"lxvw4x", Encode_Instruction<II_lxvw4x>({.t = 3, .ra = 4, .rb = 5})},
      {"stxvw4x", Encode_Instruction<II_stxvw4x>({.s = 40, .ra = 4, .rb = 5})},
      {"lxvx", Encode_Instruction<II_lxvx>({.t = 3, .ra = 4, .rb = 5})},
      {"lxvx of a VR", Encode_Instruction<II_lxvx>({.t = 40, .ra = 4, .rb = 5})},
      {"stxvx", Encode_Instruction<II_stxvx>({.s = 4, .ra = 0, .rb = 6})},
      {"stxvx of a VR", Encode_Instruction<II_stxvx>({.s = 40, .ra = 4, .rb = 5})},
      {"lxv", Encode_Instruction<II_lxv>({.vrt = 3, .ra = 4, .dq = 1})},
      {"lxv of a VR", Encode_Instruction<II_lxv>({.vrt = 40, .ra = 4, .dq = -1})},
      {"stxv", Encode_Instruction<II_stxv>({.vrt = 4, .ra = 4, .dq = 2})},
      {"stxv of a VR", Encode_Instruction<II_stxv>({.vrt = 40, .ra = 4, .dq = 0})},
      {"lxsdx", Encode_Instruction<II_lxsdx>({.t = 3, .ra = 4, .rb = 5})},
      {"lxsdx of a VR", Encode_Instruction<II_lxsdx>({.t = 40, .ra = 0, .rb = 6})},
      {"lxvdsx", Encode_Instruction<II_lxvdsx>({.t = 4, .ra = 4, .rb = 5})},
      {"stxsdx", Encode_Instruction<II_stxsdx>({.s = 40, .ra = 4, .rb = 5})},
      {"stxsiwx", Encode_Instruction<II_stxsiwx>({.s = 3, .ra = 4, .rb = 5})},
      {"stxsiwx of a VR", Encode_Instruction<II_stxsiwx>({.s = 40, .ra = 0, .rb = 6})},
  };
  // The base's offset from a quadword: none, a doubleword, a word, an odd byte.
  const uint64_t offsets[] = {0, 8, 4, 3};
  struct State {
    std::vector<uint64_t> vsrs;
    std::vector<int> reps;
    std::vector<uint8_t> data;
    bool operator==(const State&) const = default;
  };
  auto setup = [&](uint64_t offset) {
    sim.set_gpr(4, DATA + 0x40 + offset);
    sim.set_gpr(5, 0x10);
    sim.set_gpr(6, DATA + 0x40 + offset);
    sim.set_vsr(3, 0x0001020304050607ull, 0x08090A0B0C0D0E0Full);
    sim.set_vsr(4, 0x8899AABBCCDDEEFFull, 0x1122334455667788ull);
    sim.set_vsr(40, 0xF0E1D2C3B4A59687ull, 0x78695A4B3C2D1E0Full);
    std::vector<uint8_t> bytes(0x100);
    for (unsigned i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(0x31 * i + 7);
    sim.write_mem(DATA, bytes.data(), bytes.size());
  };
  auto state = [&] {
    State st;
    for (int n : {3, 4, 40}) {
      st.vsrs.push_back(sim.vsr_hi(n));
      st.vsrs.push_back(sim.vsr_lo(n));
      st.reps.push_back((int)T->xx_vsxr[n].representation);
    }
    st.data = sim.mem(DATA, 0x100);
    return st;
  };
  for (bool order : {true, false})
    for (uint32_t rule : {0u, 1u}) {
      prime(order);
      uint32_t* options = sim.P->options;
      const uint32_t saved_reg = options[PO_LE_REVERSE_REG];
      const uint32_t saved_vmx = options[PO_LE_REVERSE_VMX];
      options[PO_LE_REVERSE_REG] = options[PO_LE_REVERSE_VMX] = rule;
      for (auto& c : words)
        for (uint64_t offset : offsets) {
          SCOPED_TRACE(::testing::Message() << c.what << (order ? " LE" : " BE") << " rule " << rule
                                            << " offset " << offset);
          ASSERT_NO_FATAL_FAILURE(expect_as_interpreter(
              c.word, [&] { setup(offset); }, state));
        }
      options[PO_LE_REVERSE_REG] = saved_reg;
      options[PO_LE_REVERSE_VMX] = saved_vmx;
    }
}

// Vector register words run inside the run (the commonest by the run itself,
// the others through the interpreter's routine): VSRs, GPRs, CR (CR6 of the
// compares) and VSCR (saturation) as the interpreter leaves them, over pairs
// of edge values in both byte orders.
TEST_F(Fast, VectorRegisterWordsMatchTheInterpreter) {
  // VSR 3 (an FPR) and VRs 1 to 3 (VSRs 33 to 35) the sources, VSR 4 and
  // VR 4 the targets; GPR 6 a source, GPR 3 a target, GPRs 4 and 5 an
  // address for the shift-control generators.
  const struct {
    const char* what;
    uint32_t word;
  } words[] = {
      {"xxlxor", Encode_Instruction<II_xxlxor>({.t = 4, .a = 3, .b = 33})},
      {"xxlor", Encode_Instruction<II_xxlor>({.t = 36, .a = 34, .b = 3})},
      {"xxlandc", Encode_Instruction<II_xxlandc>({.t = 4, .a = 33, .b = 34})},
      {"xxland", Encode_Instruction<II_xxland>({.t = 34, .a = 34, .b = 3})},
      {"xxlnor", Encode_Instruction<II_xxlnor>({.t = 4, .a = 33, .b = 3})},
      {"xxmrglw", Encode_Instruction<II_xxmrglw>({.t = 33, .a = 3, .b = 33})},
      {"xxpermdi 1", Encode_Instruction<II_xxpermdi>({.t = 4, .a = 3, .b = 33, .dm = 1})},
      {"xxpermdi 2", Encode_Instruction<II_xxpermdi>({.t = 36, .a = 34, .b = 3, .dm = 2})},
      {"xxsel", Encode_Instruction<II_xxsel>({.t = 4, .a = 3, .b = 33, .c = 34})},
      {"xxmrghw", Encode_Instruction<II_xxmrghw>({.t = 4, .a = 3, .b = 33})},
      {"xxsldwi", Encode_Instruction<II_xxsldwi>({.t = 4, .a = 33, .b = 34, .shw = 3})},
      {"xxspltw", Encode_Instruction<II_xxspltw>({.t = 4, .uim = 2, .b = 35})},
      {"mtvsrd to an FPR", Encode_Instruction<II_mtvsrd>({.t = 4, .ra = 6})},
      {"mtvsrd to a VR", Encode_Instruction<II_mtvsrd>({.t = 36, .ra = 6})},
      {"mtvsrwa", Encode_Instruction<II_mtvsrwa>({.t = 4, .ra = 6})},
      {"mtvsrwz", Encode_Instruction<II_mtvsrwz>({.t = 36, .ra = 6})},
      {"mfvsrd", Encode_Instruction<II_mfvsrd>({.s = 33, .ra = 3})},
      {"mfvsrwz", Encode_Instruction<II_mfvsrwz>({.s = 3, .ra = 3})},
      {"mfvsrwz from a VR", Encode_Instruction<II_mfvsrwz>({.s = 34, .ra = 5})},
      {"vspltisb", Encode_Instruction<II_vspltisb>({.vt = 4, .sim = -3})},
      {"vspltw", Encode_Instruction<II_vspltw>({.vt = 4, .uim = 1, .vb = 2})},
      {"vor", Encode_Instruction<II_vor>({.vt = 4, .va = 1, .vb = 2})},
      {"vand", Encode_Instruction<II_vand>({.vt = 2, .va = 1, .vb = 2})},
      {"vandc", Encode_Instruction<II_vandc>({.vt = 4, .va = 1, .vb = 2})},
      {"vspltisb", Encode_Instruction<II_vspltisb>({.vt = 4, .sim = 15})},
      {"vxor", Encode_Instruction<II_vxor>({.vt = 4, .va = 1, .vb = 1})},
      {"vperm", Encode_Instruction<II_vperm>({.vt = 4, .va = 1, .vb = 2, .vc = 3})},
      {"vsldoi", Encode_Instruction<II_vsldoi>({.vt = 4, .va = 1, .vb = 2, .shb = 5})},
      {"vmrghh", Encode_Instruction<II_vmrghh>({.vt = 4, .va = 1, .vb = 2})},
      {"vmrglh", Encode_Instruction<II_vmrglh>({.vt = 4, .va = 1, .vb = 2})},
      {"vmrghb", Encode_Instruction<II_vmrghb>({.vt = 4, .va = 1, .vb = 2})},
      {"vmrglb", Encode_Instruction<II_vmrglb>({.vt = 1, .va = 1, .vb = 2})},
      {"vmrghw", Encode_Instruction<II_vmrghw>({.vt = 4, .va = 1, .vb = 2})},
      {"vmrglw", Encode_Instruction<II_vmrglw>({.vt = 4, .va = 2, .vb = 1})},
      {"vpkuhum", Encode_Instruction<II_vpkuhum>({.vt = 4, .va = 1, .vb = 2})},
      {"vpkuwum", Encode_Instruction<II_vpkuwum>({.vt = 4, .va = 2, .vb = 1})},
      {"vadduwm", Encode_Instruction<II_vadduwm>({.vt = 4, .va = 1, .vb = 2})},
      {"vspltish", Encode_Instruction<II_vspltish>({.vt = 4, .sim = -3})},
      {"vspltisw", Encode_Instruction<II_vspltisw>({.vt = 4, .sim = -16})},
      {"vspltisw positive", Encode_Instruction<II_vspltisw>({.vt = 1, .sim = 15})},
      {"vadduhs (saturating)", Encode_Instruction<II_vadduhs>({.vt = 4, .va = 1, .vb = 2})},
      {"vaddudm", Encode_Instruction<II_vaddudm>({.vt = 4, .va = 1, .vb = 2})},
      {"vrld", Encode_Instruction<II_vrld>({.vt = 4, .va = 1, .vb = 2})},
      {"vsrw", Encode_Instruction<II_vsrw>({.vt = 4, .va = 1, .vb = 2})},
      {"vslw", Encode_Instruction<II_vslw>({.vt = 4, .va = 1, .vb = 2})},
      {"vsld", Encode_Instruction<II_vsld>({.vt = 4, .va = 1, .vb = 2})},
      {"vsrd", Encode_Instruction<II_vsrd>({.vt = 4, .va = 2, .vb = 1})},
      {"vrld by VR 3", Encode_Instruction<II_vrld>({.vt = 4, .va = 1, .vb = 3})},
      {"vmsumubm", Encode_Instruction<II_vmsumubm>({.vt = 4, .va = 1, .vb = 2, .vc = 3})},
      {"vpmsumd", Encode_Instruction<II_vpmsumd>({.vt = 4, .va = 1, .vb = 2})},
      {"vcmpequb.", Encode_Instruction<II_vcmpequb_dot>({.vt = 4, .va = 1, .vb = 2})},
      {"vcmpequb", Encode_Instruction<II_vcmpequb>({.vt = 4, .va = 2, .vb = 3})},
      {"vcmpequh. of equal registers",
       Encode_Instruction<II_vcmpequh_dot>({.vt = 4, .va = 1, .vb = 1})},
      {"vcmpequh", Encode_Instruction<II_vcmpequh>({.vt = 4, .va = 1, .vb = 2})},
      {"vcmpequw.", Encode_Instruction<II_vcmpequw_dot>({.vt = 2, .va = 2, .vb = 3})},
      {"vcmpequw", Encode_Instruction<II_vcmpequw>({.vt = 4, .va = 1, .vb = 2})},
      {"vcmpgtsw.", Encode_Instruction<II_vcmpgtsw_dot>({.vt = 4, .va = 1, .vb = 2})},
      {"vbpermq", Encode_Instruction<II_vbpermq>({.vt = 4, .va = 1, .vb = 2})},
      {"lvsl", Encode_Instruction<II_lvsl>({.vt = 4, .ra = 4, .rb = 5})},
      {"lvsr", Encode_Instruction<II_lvsr>({.vt = 4, .ra = 0, .rb = 5})},
      {"lvsr with RA", Encode_Instruction<II_lvsr>({.vt = 4, .ra = 4, .rb = 6})},
  };
  const uint64_t edges[] = {0, ~0ull, 0x8000000000000000ull, 0x7FFF80017FFF8001ull,
                            0x0123456789ABCDEFull};
  struct State {
    std::vector<uint64_t> vsrs, gprs;
    uint32_t cr, vscr;
    bool operator==(const State&) const = default;
  };
  auto setup = [&](uint64_t a, uint64_t b, unsigned n) {
    sim.set_vsr(3, a, b);
    sim.set_vsr(33, b, ~a);
    sim.set_vsr(34, a ^ 0x5555555555555555ull, b + 3);
    sim.set_vsr(35, 0x1F1E1D1C03020100ull + n, 0x0F0E0D0C13121110ull);
    sim.set_vsr(4, 0x1111, 0x2222);
    sim.set_vsr(36, 0x3333, 0x4444);
    sim.set_gpr(3, 0x5555);
    sim.set_gpr(4, DATA + n);
    sim.set_gpr(5, a);
    sim.set_gpr(6, b);
    sim.set_cr(0x12345678u * n);
    sim.set_vscr(0);
  };
  auto state = [&] {
    State st;
    for (int n : {3, 4, 33, 34, 35, 36}) {
      st.vsrs.push_back(sim.vsr_hi(n));
      st.vsrs.push_back(sim.vsr_lo(n));
    }
    for (int n : {3, 4, 5, 6}) st.gprs.push_back(sim.gpr(n));
    st.cr = sim.cr();
    st.vscr = (uint32_t)T->_VSCR.value;
    return st;
  };
  for (bool order : {true, false}) {
    prime(order);
    const uint64_t quad = T->_SIM_CTRL1.value;
    T->_SIM_CTRL1.value |= SIM_CTRL1_VMX_QUAD;
    for (auto& c : words) {
      unsigned n = 0;
      for (uint64_t a : edges)
        for (uint64_t b : edges) {
          n++;
          SCOPED_TRACE(::testing::Message() << c.what << (order ? " LE " : " BE ") << std::hex
                                            << "a=" << a << " b=" << b);
          ASSERT_NO_FATAL_FAILURE(expect_as_interpreter(
              c.word, [&] { setup(a, b, n); }, state));
        }
    }
    T->_SIM_CTRL1.value = quad;
  }
  // With their simulator-control switch off the quadword words are the
  // interpreter's (it refuses them).
  prime(true);
  T->_SIM_CTRL1.value &= ~SIM_CTRL1_VMX_QUAD;
  EXPECT_EQ(run({Encode_Instruction<II_vbpermq>({.vt = 4, .va = 1, .vb = 2})}, 1), 1u);
}

// The floating-point words of VSX and the rounds to an integral value run
// their routines in the run: VSRs, FPSCR and CR as the interpreter leaves
// them, for operands across the classes (zeros, normals, denormals,
// infinities, quiet and signalling NaNs, values that round or overflow on
// conversion), in every rounding mode, with the enables clear and set (the
// MSR letting no interrupt through, so results are withheld instead).
TEST_F(Fast, VsxFloatingPointWordsMatchTheInterpreter) {
  // VSRs 3 and 33 the sources (4 the third operand of the multiply-adds),
  // VSR 4 or 36 the target.
  const struct {
    const char* what;
    uint32_t word;
  } words[] = {
      {"xsadddp", Encode_Instruction<II_xsadddp>({.t = 4, .a = 3, .b = 33})},
      {"xsmuldp", Encode_Instruction<II_xsmuldp>({.t = 36, .a = 33, .b = 3})},
      {"xsdivdp", Encode_Instruction<II_xsdivdp>({.t = 4, .a = 3, .b = 33})},
      {"xsmaddadp", Encode_Instruction<II_xsmaddadp>({.t = 4, .a = 3, .b = 33})},
      {"xsmaddmdp", Encode_Instruction<II_xsmaddmdp>({.t = 4, .a = 3, .b = 33})},
      {"xsnmsubadp", Encode_Instruction<II_xsnmsubadp>({.t = 4, .a = 33, .b = 3})},
      {"xssqrtdp", Encode_Instruction<II_xssqrtdp>({.t = 4, .b = 3})},
      {"xsrdpim", Encode_Instruction<II_xsrdpim>({.t = 4, .b = 33})},
      {"xscvsxddp", Encode_Instruction<II_xscvsxddp>({.t = 4, .b = 3})},
      {"xscvdpsxws", Encode_Instruction<II_xscvdpsxws>({.t = 36, .b = 3})},
      {"xscvdpuxds", Encode_Instruction<II_xscvdpuxds>({.t = 4, .b = 33})},
      {"xscvdpsp", Encode_Instruction<II_xscvdpsp>({.t = 4, .b = 3})},
      {"xscmpudp", Encode_Instruction<II_xscmpudp>({.bf = 3, .a = 3, .b = 33})},
      {"xscmpodp", Encode_Instruction<II_xscmpodp>({.bf = 5, .a = 33, .b = 3})},
      {"xvadddp", Encode_Instruction<II_xvadddp>({.t = 4, .a = 3, .b = 33})},
      {"xvmuldp", Encode_Instruction<II_xvmuldp>({.t = 36, .a = 3, .b = 33})},
      {"xvmulsp", Encode_Instruction<II_xvmulsp>({.t = 4, .a = 33, .b = 3})},
      {"xvdivsp", Encode_Instruction<II_xvdivsp>({.t = 4, .a = 3, .b = 33})},
      {"xvmaddadp", Encode_Instruction<II_xvmaddadp>({.t = 4, .a = 3, .b = 33})},
      {"xvmaddmdp", Encode_Instruction<II_xvmaddmdp>({.t = 4, .a = 33, .b = 3})},
      {"xvmsubasp", Encode_Instruction<II_xvmsubasp>({.t = 4, .a = 3, .b = 33})},
      {"xvmsubmsp", Encode_Instruction<II_xvmsubmsp>({.t = 4, .a = 3, .b = 33})},
      {"xvnmaddadp", Encode_Instruction<II_xvnmaddadp>({.t = 4, .a = 33, .b = 3})},
      {"xvsqrtsp", Encode_Instruction<II_xvsqrtsp>({.t = 4, .b = 33})},
      {"xvnegdp", Encode_Instruction<II_xvnegdp>({.t = 4, .b = 3})},
      {"xvmaxdp", Encode_Instruction<II_xvmaxdp>({.t = 4, .a = 3, .b = 33})},
      {"xvrdpiz", Encode_Instruction<II_xvrdpiz>({.t = 4, .b = 33})},
      {"xvrspic", Encode_Instruction<II_xvrspic>({.t = 4, .b = 3})},
      {"xvcvdpsxds", Encode_Instruction<II_xvcvdpsxds>({.t = 4, .b = 3})},
      {"xvcvspsxws", Encode_Instruction<II_xvcvspsxws>({.t = 36, .b = 33})},
      {"xvcvsxwdp", Encode_Instruction<II_xvcvsxwdp>({.t = 4, .b = 3})},
      {"xvcvuxdsp", Encode_Instruction<II_xvcvuxdsp>({.t = 4, .b = 33})},
      {"xvcvdpsp", Encode_Instruction<II_xvcvdpsp>({.t = 4, .b = 3})},
      {"xvcmpgtdp.", Encode_Instruction<II_xvcmpgtdp_dot>({.t = 4, .a = 3, .b = 33})},
      {"xvcmpeqsp", Encode_Instruction<II_xvcmpeqsp>({.t = 4, .a = 33, .b = 3})},
      {"xvtdivdp", Encode_Instruction<II_xvtdivdp>({.bf = 2, .a = 3, .b = 33})},
      {"frim", Encode_Instruction<II_frim>({.frt = 4, .frb = 3})},
      {"frin", Encode_Instruction<II_frin>({.frt = 4, .frb = 3})},
      {"frip.", Encode_Instruction<II_frip_dot>({.frt = 4, .frb = 3})},
      {"friz", Encode_Instruction<II_friz>({.frt = 4, .frb = 3})},
  };
  // Doubleword pairs and word quadruples of every class.
  const uint64_t values[] = {
      0x0000000000000000ull, 0x8000000000000000ull,
      0x3FF8000000000000ull,  // 0, -0, 1.5
      0xC00C000000000000ull, 0x4330000000000001ull,
      0x000FFFFFFFFFFFFFull,  // -3.5, 2^52+1, denormal
      0x7FF0000000000000ull, 0xFFF8000000000000ull,
      0x7FF4000000000000ull,  // inf, qNaN, sNaN
      0x43E0000000000000ull, 0xC1E0000000200000ull,
      0x3FE0000000000001ull,  // 2^63, -2^31-1, ~0.5
      0x3F8000007F800000ull, 0xBFC00000FF800001ull,
      0x4B0000017FA00000ull,  // singles: 1, inf, sNaN
      0x00000001C0400000ull,  // a single denormal and -3.0f
  };
  struct State {
    std::vector<uint64_t> vsrs;
    uint64_t fpscr;
    uint32_t cr;
    bool operator==(const State&) const = default;
  };
  auto state = [&] {
    State st;
    for (int n : {3, 4, 33, 36}) {
      st.vsrs.push_back(sim.vsr_hi(n));
      st.vsrs.push_back(sim.vsr_lo(n));
    }
    st.fpscr = sim.fpscr();
    st.cr = sim.cr();
    return st;
  };
  constexpr uint64_t ENABLES = 0xF8;  // VE, OE, UE, ZE, XE
  const size_t count = sizeof(values) / sizeof(values[0]);
  for (bool order : {true, false}) {
    prime(order);
    // FE0 and FE1 clear: no enabled exception interrupts.
    sim.set_msr(sim.msr() & ~(SimMachine::MSR_FE0 | SimMachine::MSR_FE1));
    for (auto& c : words)
      for (unsigned mode = 0; mode < 4; mode++)
        for (uint64_t enables : {uint64_t{0}, ENABLES})
          for (size_t i = 0; i < count; i++) {
            const uint64_t a = values[i], b = values[(i + 5) % count],
                           c3 = values[(i + 11) % count];
            SCOPED_TRACE(::testing::Message()
                         << c.what << (order ? " LE " : " BE ") << "mode " << mode << std::hex
                         << " enables " << enables << " a=" << a << " b=" << b);
            ASSERT_NO_FATAL_FAILURE(expect_as_interpreter(
                c.word,
                [&] {
                  sim.set_vsr(3, a, c3);
                  sim.set_vsr(33, b, a ^ 0x8000000080000000ull);
                  sim.set_vsr(4, c3, b);
                  sim.set_vsr(36, 0x1111, 0x2222);
                  sim.set_fpscr(mode | enables | (i & 1 ? 0x82000000ull : 0));  // FX, XX
                  sim.set_cr(0x12345678u * (unsigned)i);
                },
                state));
          }
  }
  // Where an enabled exception may interrupt, the words are the
  // interpreter's; so are the rounds to an integral value behind their
  // option.
  prime(true);
  sim.set_msr(sim.msr() | SimMachine::MSR_FE0);
  sim.set_fpscr(ENABLES);
  EXPECT_EQ(run({Encode_Instruction<II_xvmuldp>({.t = 36, .a = 3, .b = 33})}, 1), 1u);
  prime(true);
  uint32_t saved = sim.P->options[PO_POWERPC_V203];
  sim.P->options[PO_POWERPC_V203] = 0;
  EXPECT_EQ(run({Encode_Instruction<II_frim>({.frt = 4, .frb = 3})}, 1), 1u);
  sim.P->options[PO_POWERPC_V203] = saved;
}

// Vector words whose facility is off, or whose check may raise an interrupt,
// leave the run before themselves; so does a misaligned access where the
// processor takes the alignment interrupt for it.
TEST_F(Fast, VectorAndMisalignedExitsLeaveNothingDone) {
  struct {
    const char* what;
    uint64_t msr_clear;
    Processor_Option option;
    uint32_t word;
  } cases[] = {
      {"lvx with VMX off", SimMachine::MSR_VEC, PO_LAST,
       Encode_Instruction<II_lvx>({.vt = 8, .ra = 4, .rb = 5})},
      {"lxvx of a VR with VMX off", SimMachine::MSR_VEC, PO_LAST,
       Encode_Instruction<II_lxvx>({.t = 40, .ra = 4, .rb = 5})},
      {"lxvd2x with VSX off", SimMachine::MSR_VSX, PO_LAST,
       Encode_Instruction<II_lxvd2x>({.t = 3, .ra = 4, .rb = 5})},
      {"stxv with VSX off", SimMachine::MSR_VSX, PO_LAST,
       Encode_Instruction<II_stxv>({.vrt = 3, .ra = 4, .dq = 0})},
      {"lwz off its alignment, interrupting", 0,
       PO_LOADS_STORES_CROSSING_OPERAND_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION,
       Encode_Instruction<II_lwz>({.rt = 3, .ra = 4, .d = 1})},
      {"lxvd2x off its alignment, interrupting", 0,
       PO_LOADS_STORES_CROSSING_OPERAND_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION,
       Encode_Instruction<II_lxvd2x>({.t = 3, .ra = 4, .rb = 6})},
      {"stw off its alignment, interrupting", 0, PO_KELVO_LOAD_STORE_MUST_BE_NATURALLY_ALIGNED,
       Encode_Instruction<II_stw>({.rt = 3, .ra = 4, .d = 2})},
      {"vor with VMX off", SimMachine::MSR_VEC, PO_LAST,
       Encode_Instruction<II_vor>({.vt = 8, .va = 1, .vb = 2})},
      {"xxlxor of VRs with VSX off", SimMachine::MSR_VSX, PO_LAST,
       Encode_Instruction<II_xxlxor>({.t = 40, .a = 33, .b = 34})},
      {"mtvsrd to an FPR with floating point off", SimMachine::MSR_FP, PO_LAST,
       Encode_Instruction<II_mtvsrd>({.t = 3, .ra = 3})},
      {"mfvsrd from a VR with VMX off", SimMachine::MSR_VEC, PO_LAST,
       Encode_Instruction<II_mfvsrd>({.s = 40, .ra = 3})},
      {"xvmuldp with VSX off", SimMachine::MSR_VSX, PO_LAST,
       Encode_Instruction<II_xvmuldp>({.t = 3, .a = 40, .b = 40})},
      {"xsadddp with floating point off", SimMachine::MSR_FP, PO_LAST,
       Encode_Instruction<II_xsadddp>({.t = 3, .a = 40, .b = 40})},
  };
  for (bool order : {true, false})
    for (auto& c : cases) {
      prime(order);
      sim.set_msr(sim.msr() & ~c.msr_clear);
      uint32_t saved = c.option != PO_LAST ? sim.P->options[c.option] : 0;
      if (c.option != PO_LAST) sim.P->options[c.option] = 1;
      sim.set_gpr(3, 0x1234);
      sim.set_gpr(4, DATA + 0x40);
      sim.set_gpr(5, 0);
      sim.set_gpr(6, 4);
      sim.set_vsr(3, 1, 2);
      sim.set_vsr(40, 3, 4);
      sim.store(DATA + 0x40, 0, 8);
      EXPECT_EQ(run({c.word}, 3), 3u) << c.what;
      EXPECT_EQ(sim.pc(), AT) << c.what;
      EXPECT_EQ(sim.gpr(3), 0x1234u) << c.what;
      EXPECT_EQ(sim.vsr_hi(3), 1u) << c.what;
      EXPECT_EQ(sim.vsr_lo(40), 4u) << c.what;
      EXPECT_EQ(sim.load(DATA + 0x40, 8), 0u) << c.what;
      if (c.option != PO_LAST) sim.P->options[c.option] = saved;
    }
}

// MSR[SLE] turns the byte order of data accesses: fast mode leaves such a
// thread to the interpreter.
TEST_F(Fast, SplitLittleEndianRunsNothing) {
  constexpr uint64_t MSR_SLE = 0x0400000000000000ull;
  prime(false);
  sim.store(AT, 0x38630001, 4);  // addi r3,r3,1
  T->_PC.value = AT;
  sim.set_msr(sim.msr() | MSR_SLE);
  EXPECT_EQ(fast_go_decided(T, 5), 0u);
  EXPECT_EQ(sim.pc(), AT);
  sim.set_msr(sim.msr() & ~MSR_SLE);
  EXPECT_EQ(fast_go_decided(T, 1), 1u);
  EXPECT_EQ(sim.pc(), AT + 4);
}

}  // namespace
