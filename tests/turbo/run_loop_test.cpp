// The run loop of translated code meets every exit reason: what each leaves
// in the thread's PC, the instructions it accounts for, and what the EMAT
// lacks afterwards.
#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

#include "foundation/alloc.h"
#include "foundation/debug_flags.h"
#include "observe/plugin_events.h"
#include "observe/triggers.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "processor/time_base.h"
#include "registers/msr_bits.h"
#include "registers/reg_env.h"
#include "registers/reg_trigger.h"
#include "turbo_fixture.h"

extern "C" uint64_t jit_zero_pages(ThreadState* T, uint64_t ea, uint64_t count);

namespace {

// ori 0,0,N with N from 0x100 leaves through the exit stub N - 0x100 (after
// what that exit needs stored); ori 0,0,0x200 loads the word at GPR 4 into
// GPR 5 through the thread's read routine.
constexpr int EXIT_BASE = 0x100, LOAD_OP = 0x200;

struct ExitUse {
  uint8_t* exit_stubs::*stub;
  uint32_t reason;  // stored before the jump when the stub stores none
};

const ExitUse exits[] = {
    {&exit_stubs::exit_trap, 0},
    {&exit_stubs::exit_align, 0},
    {&exit_stubs::exit_invalid, 0},
    {&exit_stubs::exit_mode, 0},
    {&exit_stubs::exit_msr_notdone, 0},
    {&exit_stubs::exit_delay_1000, 0},
    {&exit_stubs::exit_priority_low_low, 0},
    {&exit_stubs::exit_priority_change, 0},
    {&exit_stubs::exit_msr_done, 0},
    {&exit_stubs::exit_unknown, 0},
    {&exit_stubs::exit_fp_exception, 0},
    {&exit_stubs::exit_htm, 0},
    {&exit_stubs::exit_fp, 0},
    {&exit_stubs::exit_vmx, 0},
    {&exit_stubs::exit_vsx, 0},
    {&exit_stubs::exit_little_endian, 0},
    {&exit_stubs::exit_larx, 0},
    {&exit_stubs::exit_bogus, 0},
    {&exit_stubs::exit_branch_self, 0},
    {&exit_stubs::exit_priv, 0},
    {&exit_stubs::exit_hyper, 0},
    {&exit_stubs::exit_ultra, 0},
    {&exit_stubs::exit_pa_pctrigger, 0},
    {&exit_stubs::exit_ea_pctrigger, 0},
    {&exit_stubs::exit_msr_w_regtrigger, 0},
    {&exit_stubs::exit_bit_accurate, 0},
    {&exit_stubs::exit_eao_needed, 0},
    {&exit_stubs::exit_dcbz, 0},
    {&exit_stubs::exit_load_test_loop_lbz, 0},
    {&exit_stubs::exit_sync, WHY_MFTB},
    {&exit_stubs::exit_synch_time, WHY_SYNC},
    {&exit_stubs::exit_interrupt, 0},
    {&exit_stubs::exit_read, 0},
    {&exit_stubs::exit_write, 0},
};
constexpr int N_EXITS = sizeof exits / sizeof exits[0];

bool exit_translator(xframe_s* x, const jit_operands& op) {
  auto f = fields<II_ori>(op);
  if (f.ra() != 0 || f.rs() != 0) return false;
  sink_struct* s = xframe_sink(x);
  if (f.ui() == LOAD_OP) {
    jit_get_GPR(x, R9, 4);
    jit_xlate_read(x, 3);
    jit_get_umem32(x, R9, R10);
    jit_set_GPR(x, 5, R9);
    return true;
  }
  int n = (int)f.ui() - EXIT_BASE;
  if (n < 0 || n >= N_EXITS) return false;
  const ExitUse& e = exits[n];
  if (e.reason == WHY_MFTB) {
    emit_store_imm32_disp32(s, TOFF(dest_gpr), RBX, 6, 0);
    emit_store_imm32_disp32(s, TOFF(tbr), RBX, 268, 0);
  }
  if (e.reason) emit_store_imm32_disp32(s, TOFF(reason), RBX, (int32_t)e.reason, 0);
  if (e.stub == &exit_stubs::exit_bogus) emit_store_imm32_disp32(s, TOFF(bogus), RBX, 126, 1);
  if (e.stub == &exit_stubs::exit_unknown) {
    emit_store_imm32_disp32(s, TOFF(unknown_crack_id), RBX, CRACK_mfspr, 0);
    emit_store_imm32_disp32(s, TOFF(unknown_crack_id_xtra), RBX, 287, 0);
  }
  emit_jmp_abs(s, xstubs.*(e.stub));
  return true;
}

int exit_word(uint8_t* exit_stubs::*stub) {
  for (int i = 0; i < N_EXITS; i++)
    if (exits[i].stub == stub) return EXIT_BASE + i;
  return -1;
}

struct RunLoop : TurboFixture {
  jit_translator saved_ori = nullptr;
  void SetUp() override {
    TurboFixture::SetUp();
    saved_ori = jit_translator_of(267);
    jit_register_translator(267, exit_translator);  // ori
  }
  void TearDown() override {
    jit_register_translator(267, saved_ori);
    TurboFixture::TearDown();
  }
  // addi r3,r3,1; <exit>; addi r4,r4,1; <trap exit>
  void program(uint8_t* exit_stubs::*stub) {
    EMAT_ZAP("next program");
    code(CODE, {addi(3, 3, 1), ori(0, 0, exit_word(stub)), addi(4, 4, 1),
                ori(0, 0, exit_word(&exit_stubs::exit_trap))});
    prime_fetch(CODE);
  }
};

struct ExitCase {
  const char* name;
  uint8_t* exit_stubs::*stub;
  uint32_t reason;
  uint64_t pc_offset;  // where the thread's PC is left
  uint64_t done;       // instructions accounted for (of a budget of 100)
  int needs;           // emat_needs afterwards
};

TEST_F(RunLoop, EveryStubEndsTheCallWithItsReason) {
  const ExitCase cases[] = {
      // Rewinding exits give the instruction back: the interpreter runs it.
      {"trap", &exit_stubs::exit_trap, WHY_TRAP, 4, 1, 0},
      {"align", &exit_stubs::exit_align, WHY_ALIGN, 4, 1, 0},
      {"invalid", &exit_stubs::exit_invalid, WHY_INVALID, 4, 1, 0},
      {"mode", &exit_stubs::exit_mode, WHY_MODE, 4, 1, 0},
      {"msr not done", &exit_stubs::exit_msr_notdone, WHY_MSR_NOTDONE, 4, 1, 0},
      {"unknown", &exit_stubs::exit_unknown, WHY_UNKNOWN, 4, 1, 0},
      {"fp exception", &exit_stubs::exit_fp_exception, WHY_FP_EXCEPTION, 4, 1, 0},
      {"htm", &exit_stubs::exit_htm, WHY_HTM, 4, 1, 0},
      {"fp", &exit_stubs::exit_fp, WHY_FP, 4, 1, 0},
      {"vmx", &exit_stubs::exit_vmx, WHY_VMX, 4, 1, 0},
      {"vsx", &exit_stubs::exit_vsx, WHY_VSX, 4, 1, 0},
      {"little endian", &exit_stubs::exit_little_endian, WHY_LITTLE_ENDIAN, 4, 1, 0},
      {"priv", &exit_stubs::exit_priv, WHY_PRIV, 4, 1, 0},
      {"hyper", &exit_stubs::exit_hyper, WHY_HYPER, 4, 1, 0},
      {"ultra", &exit_stubs::exit_ultra, WHY_ULTRA, 4, 1, 0},
      {"pa pc trigger", &exit_stubs::exit_pa_pctrigger, WHY_PA_PCTRIGGER, 4, 1, 0},
      {"ea pc trigger", &exit_stubs::exit_ea_pctrigger, WHY_EA_PCTRIGGER, 4, 1, 0},
      {"msr write trigger", &exit_stubs::exit_msr_w_regtrigger, WHY_MSR_W_REGTRIGGER, 4, 1, 0},
      {"bit accurate", &exit_stubs::exit_bit_accurate, WHY_BIT_ACCURATE, 4, 1, 0},
      {"eao needed", &exit_stubs::exit_eao_needed, WHY_EAO_NEEDED, 4, 1, 0},
      {"interrupt", &exit_stubs::exit_interrupt, WHY_INTERRUPT, 4, 1, 0},
      {"synch time", &exit_stubs::exit_synch_time, WHY_SYNC, 4, 1, 0},
      {"dcbz", &exit_stubs::exit_dcbz, WHY_DCBZ, 4, 1, EMAT_NEEDS_STORE},
      // A branch to itself goes back to the interpreter, which idles the
      // thread at it.
      {"branch self", &exit_stubs::exit_branch_self, WHY_BRANCH_SELF, 4, 1, 0},
      {"read", &exit_stubs::exit_read, WHY_READ, 4, 1, EMAT_NEEDS_LOAD},
      {"write", &exit_stubs::exit_write, WHY_WRITE, 4, 1, EMAT_NEEDS_STORE},
      // Non-rewinding exits leave after the instruction.
      {"msr done", &exit_stubs::exit_msr_done, WHY_MSR_DONE, 8, 2, 0},
      {"priority change", &exit_stubs::exit_priority_change, WHY_PRIORITY_CHANGE, 8, 2, 0},
      // Waiting: the exit's own delay, and the call ends.
      {"larx", &exit_stubs::exit_larx, WHY_LARX, 4, 1 + 99, 0},
      {"memory change wait", &exit_stubs::exit_load_test_loop_lbz, WHY_MEMORY_CHANGE_WAIT, 4, 100,
       0},
      // Spinning: the whole budget is charged.
      {"support 126", &exit_stubs::exit_bogus, WHY_BOGUS, 8, 100, 0},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    gpr(3) = gpr(4) = 0;
    uint32_t before = turbo_exit_counts[c.reason];
    program(c.stub);
    uint64_t done = go(100);
    EXPECT_EQ(reason(), c.reason) << turbo_reason(reason());
    EXPECT_EQ(T->_PC.value, CODE + c.pc_offset);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(gpr(3), 1u) << "the word before the exit ran in translated code";
    EXPECT_EQ(T->emat_needs, c.needs);
    EXPECT_EQ(turbo_exit_counts[c.reason], before + 1);
    EXPECT_EQ(T->turbo.in_turbo_mode, 0);
  }
}

TEST_F(RunLoop, UnknownWordsAreCountedByCrackIdAndSpr) {
  program(&exit_stubs::exit_unknown);
  uint32_t by_id = turbo_unknown_counts[CRACK_mfspr], by_spr = turbo_mfspr_counts[287];
  go(100);
  EXPECT_EQ(turbo_unknown_counts[CRACK_mfspr], by_id + 1);
  EXPECT_EQ(turbo_mfspr_counts[287], by_spr + 1);
}

TEST_F(RunLoop, DelaysAndTimeBaseReadsEnterTheCodeAgain) {
  struct Case {
    const char* name;
    uint8_t* exit_stubs::*stub;
    uint64_t done;
  } cases[] = {
      // Two words, the delay (turbo_noop_delay or 1000 instructions), the
      // word after the exit.
      {"delay 1000", &exit_stubs::exit_delay_1000, 2 + 1000 + 1},
      {"priority low low", &exit_stubs::exit_priority_low_low, 2 + 1000 + 1},
      {"mftb", &exit_stubs::exit_sync, 2 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpr(3) = gpr(4) = 0;
    gpr(6) = 0xDEAD;
    program(c.stub);
    uint64_t done = go(2000);
    EXPECT_EQ(reason(), (uint32_t)WHY_TRAP) << "the call went on to the second exit";
    EXPECT_EQ(gpr(4), 1u) << "the word after the first exit ran";
    EXPECT_EQ(T->_PC.value, CODE + 12);
    EXPECT_EQ(done, c.done);
  }
  EXPECT_NE(gpr(6), 0xDEADu) << "the time base landed in the destination GPR";
  EXPECT_LE(gpr(6), ThreadState__GetTB(T));
}

TEST_F(RunLoop, RefusedEntriesReturnWithoutRunning) {
  code(CODE, {addi(3, 3, 1), addi(3, 3, 1)});
  // A page without translation: the fetch EMAT lacks it.
  EXPECT_EQ(go(100), 0u);
  EXPECT_EQ(reason(), (uint32_t)WHY_FETCH);
  EXPECT_EQ(T->emat_needs, EMAT_NEEDS_FETCH);
  prime_fetch(CODE);

  EXPECT_EQ(go(19), 0u);
  EXPECT_EQ(reason(), (uint32_t)WHY_AMOUNT_TOO_SMALL);

  T->_FPR_INVALID_MAP.value = 0;
  EXPECT_EQ(go(100), 0u);
  EXPECT_EQ(reason(), (uint32_t)WHY_DIRTY_FPRS);
  T->_FPR_INVALID_MAP.value = ~0ull;

  M->num_threads_in_htm_mode = 1;
  EXPECT_EQ(go(100), 0u);
  EXPECT_EQ(reason(), (uint32_t)WHY_HTM);
  M->num_threads_in_htm_mode = 0;

  interrupt_System_Error(T);
  ASSERT_TRUE(CheckInterrupts(T->curinst, 0));
  EXPECT_EQ(go(100), 0u);
  EXPECT_EQ(reason(), (uint32_t)WHY_INTERRUPT);
  CheckInterrupts(T->curinst, 1);
  EXPECT_EQ(gpr(3), 0u) << "nothing ran";
}

TEST_F(RunLoop, BudgetChecksNeverOverrunTheBudget) {
  std::initializer_list<uint32_t> run = {
      addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1),
      addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1),
      addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1),
      addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1),
      addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1)};
  code(CODE, run);
  prime_fetch(CODE);
  EXPECT_EQ(go(20), 20u);
  EXPECT_EQ(reason(), (uint32_t)WHY_LIMIT);
  EXPECT_EQ(gpr(3), 20u);
  EXPECT_EQ(T->_PC.value, CODE + 80);
}

// Forward branches within a page need no budget check of their own; the
// words after them still meet a check often enough that no budget is
// overrun: a loop left by a forward branch over its back edge into a run as
// long as the checks' spacing (20 words), a chain of forward branches each
// skipping a word, a branch over a run longer than the spacing, and straight
// runs. An overrun would leave more words run than the budget allowed (the
// run loop then accounts for none).
TEST_F(RunLoop, ForwardBranchesNeverOverrunTheBudget) {
  auto bc = [](int bo, int bi, int disp) {
    return 0x40000000u | bo << 21 | bi << 16 | ((uint32_t)disp & 0xFFFC);
  };
  std::vector<uint32_t> p = {addi(4, 0, 6), 0x7C8903A6};  // mtctr r4
  const size_t loop = p.size();
  p.push_back(addi(3, 3, 1));
  p.push_back(0x2C030004);        // cmpwi r3,4
  p.push_back(bc(12, 2, 4 * 6));  // beq past the bdnz
  for (int i = 0; i < 4; i++) p.push_back(addi(5, 5, 1));
  p.push_back(bc(16, 0, -4 * (int)(p.size() - loop)));  // bdnz
  for (int i = 0; i < 20; i++) p.push_back(addi(6, 6, 1));
  p.push_back(bc(4, 2, -4));  // bne back, not taken
  for (int i = 0; i < 12; i++) {
    p.push_back(i % 3 ? b(8) : bc(4, 2, 8));  // b +8, or a bne +8 not taken
    p.push_back(addi(7, 7, 1));
    p.push_back(addi(8, 8, 1));
  }
  p.push_back(b(4 * 30));
  for (int i = 0; i < 29; i++) p.push_back(addi(9, 9, 1));
  for (int i = 0; i < 30; i++) p.push_back(addi(10, 10, 1));
  p.push_back(b(0));
  for (size_t i = 0; i < p.size(); i++) code(CODE + 4 * i, {p[i]});
  prime_fetch(CODE);
  for (uint64_t budget = 20; budget <= 160; budget++) {
    SCOPED_TRACE(budget);
    for (int r = 3; r <= 10; r++) gpr(r) = 0;
    uint64_t done = go(budget);
    EXPECT_GT(done, 0u);
    EXPECT_LE(done, budget);
  }
}

// Words that only work on registers leave the PC and the budget to the next
// word that needs them: an entry into such a run, and a word after it that
// the interpreter runs, see both exact.
TEST_F(RunLoop, RunsOfRegisterWordsKeepThePcAndBudgetExact) {
  const uint32_t addo_5_3_3 = 0x7CA31E14;  // declined by its translator: the interpreter's
  code(CODE, {addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addo_5_3_3,
              ori(0, 0, exit_word(&exit_stubs::exit_trap))});
  prime_fetch(CODE);
  for (uint64_t entry = 0; entry < 5; entry++) {
    SCOPED_TRACE(entry);
    gpr(3) = gpr(5) = 0;
    EXPECT_EQ(go(100, CODE + 4 * entry), 5 - entry);
    EXPECT_EQ(reason(), (uint32_t)WHY_TRAP);
    EXPECT_EQ(T->_PC.value, CODE + 20);
    EXPECT_EQ(gpr(3), 4 - std::min<uint64_t>(entry, 4));
    EXPECT_EQ(gpr(5), 2 * gpr(3));
  }
}

// A conditional branch to LR or CTR after register words leaves the steps
// pending on its fall-through and charges them on its taken path: the
// instructions accounted for and the PC are exact either way.
TEST_F(RunLoop, ConditionalRegisterBranchesAccountForTheWordsBeforeThem) {
  const uint32_t trap = ori(0, 0, exit_word(&exit_stubs::exit_trap));
  code(CODE, {addi(3, 3, 1), addi(4, 4, 1), 0x2C030005 /* cmpwi r3,5 */, 0x4D820020 /* beqlr */,
              addi(5, 5, 1), 0x4C820420 /* bnectr */, trap, trap});
  prime_fetch(CODE);
  struct Case {
    uint64_t r3;
    uint64_t done, pc_word;
  } cases[] = {{4, 4, 7},   // beqlr taken
               {0, 6, 6}};  // beqlr not taken, bnectr taken to the trap after it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r3);
    gpr(3) = c.r3;
    T->_LR.value = CODE + 4 * 7;
    T->_CTR.value = CODE + 4 * 6;
    EXPECT_EQ(go(100), c.done);
    EXPECT_EQ(reason(), (uint32_t)WHY_TRAP);
    EXPECT_EQ(T->_PC.value, CODE + 4 * c.pc_word);
  }
}

TEST_F(RunLoop, LoopsRunInsideTranslatedCodeUntilTheBudgetEnds) {
  // addi r3,r3,1 ; b .-4 : a loop of two words that never leaves on its own.
  code(CODE, {addi(3, 3, 1), b(-4)});
  prime_fetch(CODE);
  uint64_t done = go(1000);
  EXPECT_EQ(reason(), (uint32_t)WHY_LIMIT);
  EXPECT_GE(done, 980u);
  EXPECT_LE(done, 1000u);
  EXPECT_EQ(gpr(3), (done + 1) / 2);
}

// A page gets code for the words reached from where it is entered, part by
// part: entered at a word without code (from the run loop, or through the
// entry table from translated code: bctr, which goes on without leaving),
// it gets code for that word and the words it reaches, after the code it had. A new part's direct
// branch and fall-through into an older part go on there in translated code.
TEST_F(RunLoop, PagesGetCodeForTheWordsReachedPartByPart) {
  constexpr uint32_t BCTR = 0x4E800420;
  // 0: addi r3; 1: b 3; 2: addi r6; 3: addi r4; 4: bctr (to 5); 5: addi r5; 6: b .
  code(CODE, {addi(3, 3, 1), b(8), addi(6, 6, 1), addi(4, 4, 1), BCTR, addi(5, 5, 1), b(0)});
  prime_fetch(CODE);
  auto has_code = [&](uint32_t word) {
    uint64_t msr = T->_MSR.value;
    frame_s* f = frame_at(CODE);
    xframe_s* x = f ? xframe_unbias(f->xframes[2 * (msr & 1) + (msr >> 63)]) : nullptr;
    return x && xframe_has_word(x, word);
  };
  for (uint32_t word = 0; word < 7; word++) EXPECT_FALSE(has_code(word)) << word;
  gpr(3) = gpr(4) = gpr(5) = gpr(6) = 0;
  T->_CTR.value = CODE + 20;
  struct Entry {
    uint32_t word;
    uint64_t gprs[4];  // r3 to r6 after the run
    uint32_t coded;    // the words with code after it (bits)
    uint64_t ran;      // the words run before the b . went back to the interpreter
  } entries[] = {{3, {0, 1, 1, 0}, 0b1111000, 3},
                 {0, {1, 2, 2, 0}, 0b1111011, 5},
                 {2, {1, 3, 3, 1}, 0b1111111, 4}};
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.word);
    uint32_t before = turbo_exit_counts[WHY_FETCH];
    EXPECT_EQ(go(100, CODE + 4 * e.word), e.ran);
    EXPECT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF) << turbo_reason(reason());
    EXPECT_EQ(T->_PC.value, CODE + 24);
    for (int n = 0; n < 4; n++) EXPECT_EQ(gpr(3 + n), e.gprs[n]) << "r" << 3 + n;
    for (uint32_t word = 0; word < 8; word++)
      EXPECT_EQ(has_code(word), (e.coded >> word & 1) != 0) << word;
    EXPECT_EQ(turbo_exit_counts[WHY_FETCH], before) << "no exit for a word without code";
  }
}

TEST_F(RunLoop, ReachingTheDesiredInstructionCountStops) {
  code(CODE, {addi(3, 3, 1), b(-4)});
  prime_fetch(CODE);
  uint64_t saved = T->Desired_Instruction_Number;
  T->Desired_Instruction_Number = T->Instruction_Number + 50;
  go(200);
  EXPECT_TRUE(stop_simulation & STOP_SIM_INSTRCOUNT);
  EXPECT_EQ(T->Desired_Instruction_Number, ~0ull);
  T->Desired_Instruction_Number = saved;
}

TEST_F(RunLoop, LoadsThroughTheReadRoutineOrLeaveToFillTheEmat) {
  constexpr uint64_t data = SimMachine::DATA + 0x100;
  sim.store(data, 0xCAFE1234, 4);
  code(CODE, {addi(3, 3, 1), ori(0, 0, LOAD_OP), addi(3, 3, 1),
              ori(0, 0, exit_word(&exit_stubs::exit_trap))});
  prime_fetch(CODE);
  gpr(4) = data;
  // The data EMAT lacks the page: the load leaves, rewound, asking for it.
  EXPECT_EQ(go(100), 1u);
  EXPECT_EQ(reason(), (uint32_t)WHY_READ);
  EXPECT_EQ(T->_PC.value, CODE + 4);
  EXPECT_EQ(T->emat_needs, EMAT_NEEDS_LOAD);
  EXPECT_EQ(T->turbo.xlate_except, 1u);
  prime_data(data, false);
  EXPECT_EQ(go(100, CODE + 4), 2u);
  EXPECT_EQ(reason(), (uint32_t)WHY_TRAP);
  EXPECT_EQ(gpr(5), 0xCAFE1234u);
  EXPECT_EQ(gpr(3), 2u);
}

TEST_F(RunLoop, CarriesFollowTheXerFlagsOfTheThreadRunningThePage) {
  constexpr uint64_t XER_CA32 = 0x40000, XER32 = 0x0000100000000000ull;
  const uint32_t addc_3_4_5 = 0x7C000014u | 3u << 21 | 4u << 16 | 5u << 11;
  code(CODE, {addc_3_4_5, b(0)});
  uint64_t saved = T->_SIM_CTRL1.value;
  for (bool kept : {true, false, true}) {
    // The same translation each time; only the thread's SIM_CTRL1 changes.
    T->_SIM_CTRL1.value = kept ? saved | XER32 : saved & ~XER32;
    T->_XER.value = 0;
    gpr(4) = 0xFFFFFFFF;
    gpr(5) = 1;
    prime_fetch(CODE);
    go(100);
    EXPECT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF);
    EXPECT_EQ(gpr(3), 0x100000000ull);
    EXPECT_EQ(T->_XER.value & XER_CA32, kept ? XER_CA32 : 0) << "kept " << kept;
  }
  T->_SIM_CTRL1.value = saved;
}

TEST_F(RunLoop, AnArmedWatchpointSendsAccessesNearItToTheInterpreter) {
  constexpr uint64_t data = SimMachine::DATA + 0x200;
  code(CODE, {lwz(5, 4, 0x100), lwz(7, 4, 0), b(0)});
  sim.store(data, 0x1111, 4);
  sim.store(data + 0x100, 0x2222, 4);
  gpr(4) = data;
  gpr(5) = gpr(7) = 0;
  prime_fetch(CODE);
  prime_data(data, false);
  // Armed after the page entered the EMAT, as a debugger setting it would.
  uint64_t saved_dawr = T->_DAWR0.value, saved_dawrx = T->_DAWRX0.value;
  T->_DAWR0.value = data;
  T->_DAWRX0.value = 0x20 | 7;  // reads, in every privilege state
  go(100);
  EXPECT_EQ(reason(), (uint32_t)WHY_DAW);
  EXPECT_EQ(T->_PC.value, CODE + 4) << "the watched load is given back";
  EXPECT_EQ(gpr(5), 0x2222u);
  EXPECT_EQ(gpr(7), 0u);
  // Disarmed, the same code reads the address itself.
  T->_DAWRX0.value = 0;
  go(100, CODE + 4);
  EXPECT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF);
  EXPECT_EQ(gpr(7), 0x1111u);
  T->_DAWR0.value = saved_dawr;
  T->_DAWRX0.value = saved_dawrx;
}

// The translation routines of a thread state are made at its first use; a
// watchpoint armed before a thread first runs in another state (32-bit mode,
// the routines with debugging callouts) still sends the access near it back.
TEST_F(RunLoop, AWatchpointArmedEarlierHoldsInAThreadStateFirstUsedAfter) {
  constexpr uint64_t data = SimMachine::DATA + 0x200;
  code(CODE, {lwz(5, 4, 0x100), lwz(7, 4, 0), b(0)});
  sim.store(data, 0x1111, 4);
  sim.store(data + 0x100, 0x2222, 4);
  uint64_t saved_dawr = T->_DAWR0.value, saved_dawrx = T->_DAWRX0.value;
  uint64_t saved_msr = T->_MSR.value;
  int32_t saved_debug = debug_state[DEBUG_XLATE], saved_turbo_debug = M->mach_conf.turbo_debug;
  struct Case {
    const char* name;
    uint64_t msr;
    bool debug;
  };
  const Case cases[] = {
      {"as armed", saved_msr, false},
      {"32-bit", saved_msr & ~MSR_SF, false},
      {"debugging callouts", saved_msr, true},
      {"32-bit, debugging callouts", saved_msr & ~MSR_SF, true},
  };
  T->_DAWR0.value = data;
  for (const Case& c : cases) {
    T->_MSR.value = c.msr;
    debug_state[DEBUG_XLATE] = c.debug ? 1 : 0;
    M->mach_conf.turbo_debug = c.debug ? 1 : 0;
    gpr(4) = data;
    gpr(5) = gpr(7) = 0;
    // The pages enter the EMAT as they would before a debugger arms the
    // watchpoint; the watchpoint is the same one each time.
    T->_DAWRX0.value = 0;
    prime_fetch(CODE);
    prime_data(data, false);
    T->_DAWRX0.value = 0x20 | 7;  // reads, in every privilege state
    go(100);
    EXPECT_EQ(reason(), (uint32_t)WHY_DAW) << c.name;
    EXPECT_EQ(T->_PC.value, CODE + 4) << c.name << ": the watched load is given back";
    EXPECT_EQ(gpr(5), 0x2222u) << c.name;
    EXPECT_EQ(gpr(7), 0u) << c.name;
  }
  debug_state[DEBUG_XLATE] = saved_debug;
  M->mach_conf.turbo_debug = saved_turbo_debug;
  T->_MSR.value = saved_msr;
  T->_DAWRX0.value = 0;
  go(100, CODE + 4);
  EXPECT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF) << "disarmed";
  EXPECT_EQ(gpr(7), 0x1111u);
  T->_DAWR0.value = saved_dawr;
  T->_DAWRX0.value = saved_dawrx;
}

int count_memory_trigger(void* hits, ThreadState*, uint64_t, int, int, uint64_t) {
  ++*static_cast<int*>(hits);
  return 0;
}

// The memory-trigger queries on a table of one deleted and several live
// triggers of different kinds, and the coverage rule that lets one range
// check stand for several triggers.
TEST_F(RunLoop, MemoryTriggerQueriesCountLiveTriggersOfOneKind) {
  int hits = 0;
  auto add = [&](uint64_t a1, uint64_t a2, int effective, int flags) {
    return Trigger_Memory__Add(M, a1, a2, effective, flags, count_memory_trigger, &hits);
  };
  add(0x2000, 0x203F, 1, MEMTRIGGER_ON_STORE);
  add(0x1000, 0x103F, 1, MEMTRIGGER_ON_STORE);
  Memory_Trigger* gone = add(0x9000, 0x9FFF, 1, MEMTRIGGER_ON_STORE);
  add(0x5000, 0x5007, 1, MEMTRIGGER_ON_LOAD);
  add(0x0, 0x7, 0, MEMTRIGGER_ON_STORE);
  add(0x40, 0x47, 0, MEMTRIGGER_ON_STORE);
  gone->mtrigger_is_deleted = true;
  tt_memtrigger_reset();
  tt_handle_memtriggers(T->mcm, 0);

  uint64_t lo = 1, hi = 1;
  EXPECT_EQ(tt_get_num_memtriggers(1, 0), 2u) << "the deleted one is not counted";
  tt_find_min_max_address(1, 0, &lo, &hi);
  EXPECT_EQ(lo, 0x1000u);
  EXPECT_EQ(hi, 0x203Fu);
  EXPECT_FALSE(tt_is_multitrigger_simple(1, 0, lo, hi)) << "4032 bytes between them";
  int seen = 0;
  for (Memory_Trigger* m = tt_mtrig_iter(1, 0); m; m = tt_mtrig_next(m, 1, 0)) {
    EXPECT_NE(m, gone);
    seen++;
  }
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(tt_get_num_memtriggers(1, 1), 1u);
  EXPECT_TRUE(tt_is_multitrigger_simple(1, 1, 0x5000, 0x5007)) << "one trigger, exactly the span";
  tt_find_min_max_address(0, 0, &lo, &hi);
  EXPECT_EQ(lo, 0x40u) << "a start of 0 is not a minimum";
  EXPECT_EQ(hi, 0x47u);
  EXPECT_TRUE(tt_is_multitrigger_simple(0, 0, 0, 0x47)) << "a gap of 56 bytes";
  EXPECT_EQ(tt_get_num_memtriggers(0, 1), 0u);
  tt_find_min_max_address(0, 1, &lo, &hi);
  EXPECT_EQ(lo, 0u);
  EXPECT_EQ(hi, 0u);
  EXPECT_EQ(tt_mtrig_iter(0, 1), nullptr);
  EXPECT_TRUE(tt_is_multitrigger_simple(0, 1, 0x100, 0x17F)) << "no trigger, span of 128";
  EXPECT_FALSE(tt_is_multitrigger_simple(0, 1, 0x100, 0x180));

  gone->mtrigger_is_deleted = false;
  for (auto [a1, a2, flags] : {std::tuple{0x2000, 0x203F, MEMTRIGGER_ON_STORE},
                               {0x1000, 0x103F, MEMTRIGGER_ON_STORE},
                               {0x9000, 0x9FFF, MEMTRIGGER_ON_STORE},
                               {0x5000, 0x5007, MEMTRIGGER_ON_LOAD}})
    Trigger_Memory__Delete(Trigger_Memory__Remove(M, a1, a2, flags));
  Trigger_Memory_Real__Remove(M);  // both real ones, released
  tt_memtrigger_reset();
  EXPECT_EQ(tt_has_memtriggers(T->mcm), 0);
  EXPECT_EQ(tt_get_num_memtriggers(1, 0), 0u);
}

// Two load triggers far apart are checked one by one: a load between them
// stays in translated code, a load on one is given back to the interpreter.
TEST_F(RunLoop, AccessesBetweenDistantMemoryTriggersStayTranslated) {
  constexpr uint64_t data = SimMachine::DATA;
  int hits = 0;
  Trigger_Memory__Add(M, data, data + 0xF, 1, MEMTRIGGER_ON_LOAD, count_memory_trigger, &hits);
  Trigger_Memory__Add(M, data + 0x800, data + 0x80F, 1, MEMTRIGGER_ON_LOAD, count_memory_trigger,
                      &hits);
  code(CODE, {lwz(5, 4, 0x400), lwz(7, 4, 0x800), b(0)});
  sim.store(data + 0x400, 0x1111, 4);
  sim.store(data + 0x800, 0x2222, 4);
  gpr(4) = data;
  gpr(5) = gpr(7) = 0;
  prime_fetch(CODE);
  prime_data(data, false);
  go(100);
  EXPECT_EQ(reason(), (uint32_t)WHY_EA_MEMTRIGGER);
  EXPECT_EQ(T->_PC.value, CODE + 4) << "the load on the trigger is given back";
  EXPECT_EQ(gpr(5), 0x1111u);
  EXPECT_EQ(gpr(7), 0u);
  for (uint64_t a : {data, data + 0x800})
    Trigger_Memory__Delete(Trigger_Memory__Remove(M, a, a + 0xF, MEMTRIGGER_ON_LOAD));
  tt_memtrigger_reset();
}

// mtspr and mfspr of plain thread SPRs run in translated code: a 32-bit SPR
// keeps the low word, in problem state the move leaves for the interpreter
// before anything changes.
uint32_t spr_move(uint32_t base, int r, int spr) {
  return base | (uint32_t)r << 21 | (uint32_t)(spr & 31) << 16 | (uint32_t)(spr >> 5) << 11;
}
constexpr uint32_t mtspr = 0x7C0003A6, mfspr = 0x7C0002A6;
constexpr int DSISR = 18, SPRG2 = 274;

TEST_F(RunLoop, PlainSprMovesRunTranslatedBehindThePrivilegeCheck) {
  code(CODE, {spr_move(mtspr, 3, DSISR), spr_move(mfspr, 4, DSISR), spr_move(mtspr, 3, SPRG2),
              spr_move(mfspr, 5, SPRG2), b(0)});
  uint64_t saved_msr = T->_MSR.value;
  for (bool problem : {false, true}) {
    T->_MSR.value = problem ? saved_msr | MSR_PR : saved_msr & ~MSR_PR;
    gpr(3) = 0x123456789ABCDEF0ull;
    gpr(4) = gpr(5) = 0;
    T->_DSISR.value = 7;
    T->_SPRG2.value = 9;
    prime_fetch(CODE);
    go(100);
    if (problem) {
      EXPECT_EQ(reason(), (uint32_t)WHY_PRIV);
      EXPECT_EQ(T->_PC.value, CODE);
      EXPECT_EQ(T->_DSISR.value, 7u);
      continue;
    }
    EXPECT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF);
    EXPECT_EQ(T->_DSISR.value, 0x9ABCDEF0u & Reg_Mask(T->_DSISR));
    EXPECT_EQ(gpr(4), T->_DSISR.value);
    EXPECT_EQ(T->_SPRG2.value, 0x123456789ABCDEF0ull);
    EXPECT_EQ(gpr(5), 0x123456789ABCDEF0ull);
  }
  T->_MSR.value = saved_msr;
}

// With the time base kept in step with translated code, mftb and mftbu are
// computed in the code from the instructions completed in the pass.
TEST_F(RunLoop, InlineTimeBaseReadsCountThePassesInstructions) {
  constexpr int TB = 268, TBU = 269;
  constexpr uint32_t mftb = 0x7C0002E6;
  uint32_t saved = M->mach_conf.turbo_mftb;
  M->mach_conf.turbo_mftb = 1;
  uint64_t at = CODE;
  auto put = [&](uint32_t w) {
    sim.store(at, w, 4);
    at += 4;
  };
  put(spr_move(mftb, 5, TB));
  for (int i = 0; i < 100; i++) put(addi(3, 3, 1));
  put(spr_move(mftb, 6, TB));
  put(spr_move(mftb, 7, TBU));
  put(b(0));
  gpr(3) = 0;
  prime_fetch(CODE);
  go(500);
  M->mach_conf.turbo_mftb = saved;
  EXPECT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF) << "no exit on the way";
  EXPECT_EQ(gpr(3), 100u);
  const thread_turbo& t = T->turbo;
  double f = t.tb_scale_factor_dp;
  EXPECT_NEAR((double)(gpr(5) - t.start_tb), f, 1.0) << "the first mftb counts itself";
  EXPECT_NEAR((double)(gpr(6) - gpr(5)), 101 * f, 1.0);
  EXPECT_EQ(gpr(7), t.last_tb >> 32);
  EXPECT_NEAR((double)(t.last_tb - gpr(6)), f, 1.0);
}

int spr_reads = 0, spr_writes = 0;

// An SPR event asked for after a page with direct moves of that SPR was
// translated reaches the page: it is translated again with the
// interpreter's routine, which reports the move.
TEST_F(RunLoop, SprEventsAskedForLaterReachTranslatedMoves) {
  code(CODE, {spr_move(mfspr, 5, SPRG2), spr_move(mtspr, 3, SPRG2), b(0)});
  ProcessorState* P = T->processor;
  spr_table_entry& e = P->spr_table[SPRG2];
  boolean special = e.rdte->special;
  spr_reads = spr_writes = 0;
  for (bool requested : {false, true}) {
    if (requested) {
      Request_MFSPR_Event(P, SPRG2, [](ThreadState*, int) { spr_reads++; });
      Request_MTSPR_Event(P, SPRG2, [](ThreadState*, int, uint64_t) { spr_writes++; });
    }
    T->_SPRG2.value = 7;
    gpr(3) = 9;
    prime_fetch(CODE);
    go(100);
    EXPECT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF);
    EXPECT_EQ(gpr(5), 7u);
    EXPECT_EQ(T->_SPRG2.value, 9u);
  }
  EXPECT_EQ(spr_reads, 1);
  EXPECT_EQ(spr_writes, 1);
  e.mfspr_event_requested = e.mtspr_event_requested = 0;
  e.mfspr_callback = nullptr;
  e.mtspr_callback = nullptr;
  e.rdte->special = special;
}

// Translated loads and stores keep the pages they found in the thread's own
// cache; whatever changes what a cached page stands for between two runs
// reaches the next run's accesses.
TEST_F(RunLoop, CachedDataPagesFollowChangesBetweenRuns) {
  constexpr uint64_t data = SimMachine::DATA + 0x300;
  int hits = 0;
  uint64_t saved_dawr = T->_DAWR0.value, saved_dawrx = T->_DAWRX0.value;
  auto add_trigger = [&](int flags) {
    Trigger_Memory__Add(M, data, data + 0xF, 1, flags, count_memory_trigger, &hits);
  };
  auto remove_trigger = [&](int flags) {
    Trigger_Memory__Delete(Trigger_Memory__Remove(M, data, data + 0xF, flags));
    tt_memtrigger_reset();
  };
  struct Case {
    const char* name;
    std::function<void()> change, undo;
    uint64_t stops_at;  // the access given back
  };
  const Case cases[] = {
      {"load trigger", [&] { add_trigger(MEMTRIGGER_ON_LOAD); },
       [&] { remove_trigger(MEMTRIGGER_ON_LOAD); }, CODE},
      {"store trigger", [&] { add_trigger(MEMTRIGGER_ON_STORE); },
       [&] { remove_trigger(MEMTRIGGER_ON_STORE); }, CODE + 4},
      {"watchpoint",
       [&] {
         T->_DAWR0.value = data;
         T->_DAWRX0.value = 0x20 | 7;  // reads, in every privilege state
       },
       [&] {
         T->_DAWR0.value = saved_dawr;
         T->_DAWRX0.value = saved_dawrx;
       },
       CODE},
      {"translations dropped", [&] { EMAT_ZAP("test"); }, [] {}, CODE},
  };
  for (const Case& c : cases) {
    EMAT_ZAP("next case");
    code(CODE, {lwz(5, 4, 0), stw(6, 4, 8), b(0)});
    sim.store(data, 0x1111, 4);
    sim.store(data + 8, 0, 4);
    gpr(4) = data;
    gpr(6) = 0x2222;
    prime_fetch(CODE);
    prime_data(data, true);
    go(100);
    ASSERT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF) << c.name;
    const thread_turbo& t = T->turbo;
    int slot = turbo_ea_slot_of(data);
    EXPECT_EQ(t.ea_read.tag[slot], data & ~0xFFFull) << c.name << ": the load filled the cache";
    EXPECT_EQ(t.ea_write.tag[slot], data & ~0xFFFull) << c.name << ": the store filled the cache";
    c.change();
    gpr(5) = 0;
    sim.store(data + 8, 0, 4);
    go(100);
    EXPECT_EQ(T->_PC.value, c.stops_at) << c.name;
    EXPECT_EQ(gpr(5), c.stops_at == CODE ? 0u : 0x1111u) << c.name;
    EXPECT_EQ(sim.load(data + 8, 4), 0u) << c.name << ": the store is not done";
    c.undo();
  }
}

inline uint32_t ld(int rt, int ra, int ds) {
  return 0xE8000000u | rt << 21 | ra << 16 | (ds & 0xFFFC);
}
inline uint32_t stdw(int rs, int ra, int ds) {
  return 0xF8000000u | rs << 21 | ra << 16 | (ds & 0xFFFC);
}

// A page in the thread's cache serves only accesses that lie wholly inside
// it: one that runs past the page's end leaves for the interpreter before it
// touches memory, and a page of the same cache slot (1 MiB away) is told
// apart from the cached one.
TEST_F(RunLoop, CachedPagesServeOnlyAccessesInsideThem) {
  constexpr uint64_t page = SimMachine::DATA, other = page + 0x100000;
  static_assert(turbo_ea_slot_of(page) == turbo_ea_slot_of(other));
  struct Case {
    const char* name;
    uint32_t fill, probe;  // the first access caches the page (GPR 4), the probe uses GPR 7
    uint64_t at;
    bool store, stays;
  };
  const Case cases[] = {
      {"word load ending at the page's end", lwz(5, 4, 0), lwz(6, 7, 0), page + 0xFFC, false, true},
      {"word load one byte further", lwz(5, 4, 0), lwz(6, 7, 0), page + 0xFFD, false, false},
      {"doubleword load ending at the page's end", ld(5, 4, 0), ld(6, 7, 0), page + 0xFF8, false,
       true},
      {"doubleword load one byte further", ld(5, 4, 0), ld(6, 7, 0), page + 0xFF9, false, false},
      {"word store ending at the page's end", stw(5, 4, 0), stw(6, 7, 0), page + 0xFFC, true, true},
      {"word store one byte further", stw(5, 4, 0), stw(6, 7, 0), page + 0xFFD, true, false},
      {"doubleword store across the end", stdw(5, 4, 0), stdw(6, 7, 0), page + 0xFFC, true, false},
      {"load from a page of the same slot", lwz(5, 4, 0), lwz(6, 7, 0), other + 0x10, false, true},
      {"store to a page of the same slot", stw(5, 4, 0), stw(6, 7, 0), other + 0x10, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EMAT_ZAP("next case");
    code(CODE, {c.fill, c.probe, b(0)});
    for (uint64_t a : {page, page + 0xFF8, other + 0x10}) sim.store(a, 0x0102030405060708ull, 8);
    prime_data(page, c.store);
    prime_data(other, c.store);
    prime_fetch(CODE);
    gpr(4) = page;
    gpr(5) = 0x1111;
    gpr(6) = 0x2222;
    gpr(7) = c.at;
    int size = (c.probe >> 26) >= 58 ? 8 : 4;  // ld and std
    uint64_t before = sim.load(c.at, size);
    go(100);
    if (c.stays) {
      EXPECT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF);
      if (c.store)
        EXPECT_EQ(sim.load(c.at, size), 0x2222u);
      else
        EXPECT_EQ(gpr(6), before);
    } else {
      EXPECT_EQ(reason(), (uint32_t)WHY_ALIGN);
      EXPECT_EQ(T->_PC.value, CODE + 4) << "the probe is given back";
      EXPECT_EQ(gpr(6), 0x2222u);
      EXPECT_EQ(sim.load(c.at, size), before) << "nothing stored";
    }
    EXPECT_EQ(c.store ? T->turbo.ea_write.tag[turbo_ea_slot_of(page)]
                      : T->turbo.ea_read.tag[turbo_ea_slot_of(page)],
              c.at >= other ? other : page)
        << "the slot holds the page of the last access that hit or filled it";
  }
}

constexpr uint32_t SC = 0x44000002u, RFID = 0x4C000024u;
inline uint32_t mtmsrd(int rs, int l) { return 0x7C000164u | rs << 21 | l << 16; }

TEST_F(RunLoop, RegisterTriggerChangesDropThePagesThatWriteTheMsr) {
  auto translated = [](const frame_s* f) {
    for (uint64_t x : f->xframes)
      if (x) return true;
    return false;
  };
  for (uint32_t writer : {mtmsrd(3, 0), SC, RFID}) {
    SCOPED_TRACE(writer);
    EMAT_ZAP("next word");
    // Both pages are marked by what any of their words may do, so the words
    // of earlier tests (an mtctr of a branch test) must not stay in them.
    clear_pages(CODE, 2);
    code(CODE, {addi(3, 3, 1), b(0), writer});
    code(CODE + 0x1000, {addi(3, 3, 1), b(0)});
    for (uint64_t pc : {CODE, CODE + 0x1000}) {
      prime_fetch(pc);
      go(100, pc);
      EXPECT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF);
    }
    frame_s* writes = frame_at(CODE);
    frame_s* plain = frame_at(CODE + 0x1000);
    ASSERT_NE(writes, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(writes->regtrigger_code, 0u);
    EXPECT_EQ(plain->regtrigger_code, 0u);
    EXPECT_TRUE(translated(writes));
    ASSERT_NE(reg_env.regtrigger_xlate_flush, nullptr);
    reg_env.regtrigger_xlate_flush(M);
    EXPECT_FALSE(translated(writes));
    EXPECT_TRUE(translated(plain));
  }
}

// A system call, its handler's return and two MSR writes (into 32-bit mode
// and back) run without leaving translated code: each goes on at the vector,
// the return address or the next word in the new state.
TEST_F(RunLoop, SystemCallsInterruptReturnsAndMsrWritesStayInTranslatedCode) {
  constexpr uint64_t VECTOR = 0xC00;
  uint64_t msr = T->_MSR.value;
  gpr(20) = msr & ~SimMachine::MSR_SF;
  gpr(21) = msr;
  gpr(3) = gpr(4) = 0;
  // The interrupt clears MSR[LE]: the handler is big-endian.
  code(VECTOR, {__builtin_bswap32(addi(4, 4, 1)), __builtin_bswap32(RFID)});
  code(CODE, {SC, addi(3, 3, 1), mtmsrd(20, 0), addi(3, 3, 1), mtmsrd(21, 0), addi(3, 3, 1), b(0)});
  prime_fetch(VECTOR);
  prime_fetch(CODE);
  uint32_t left_for[3] = {turbo_exit_counts[WHY_INTERRUPT], turbo_exit_counts[WHY_MSR_DONE],
                          turbo_exit_counts[WHY_UNKNOWN]};
  // A new MSR[SF] needs the page's other translation: a fetch exit, then on.
  for (int n = 0; n < 4 && !(n && reason() == WHY_BRANCH_SELF); n++) {
    go(100, T->_PC.value);
    ASSERT_TRUE(reason() == WHY_BRANCH_SELF || reason() == WHY_FETCH)
        << turbo_reason(reason()) << " at " << std::hex << T->_PC.value;
    if (reason() == WHY_FETCH) prime_fetch(T->_PC.value);
  }
  EXPECT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF);
  EXPECT_EQ(T->_PC.value, CODE + 24);
  EXPECT_EQ(gpr(3), 3u);
  EXPECT_EQ(gpr(4), 1u) << "the handler ran once";
  EXPECT_EQ(T->_MSR.value, msr);
  EXPECT_EQ(T->_SRR0.value, CODE + 4);
  EXPECT_EQ(turbo_exit_counts[WHY_INTERRUPT], left_for[0]);
  EXPECT_EQ(turbo_exit_counts[WHY_MSR_DONE], left_for[1]);
  EXPECT_EQ(turbo_exit_counts[WHY_UNKNOWN], left_for[2]);

  // In chunky time the system call is the interpreter's, before any change.
  T->_SRR0.value = 0;
  gpr(4) = 0;
  T->in_chunky_mode = 1;
  uint32_t unknown_sc = turbo_unknown_counts[CRACK_sc];
  go(100, CODE);
  T->in_chunky_mode = 0;
  EXPECT_EQ(reason(), (uint32_t)WHY_UNKNOWN);
  EXPECT_EQ(T->_PC.value, CODE);
  EXPECT_EQ(T->_SRR0.value, 0u);
  EXPECT_EQ(gpr(4), 0u);
  EXPECT_EQ(turbo_unknown_counts[CRACK_sc], unknown_sc + 1);
}

// On an SMT processor, after any other allowed priority the twentieth
// successive low-priority hint (or 1,1,1) leaves translated code, the run
// loop letting the thread's time pass; a medium hint (or 2,2,2) between
// restarts the count, a plain or 27,27,27 does not. Each hint sets the
// priority as the interpreter's does.
TEST_F(RunLoop, TheTwentiethLowPriorityHintLeavesTranslatedCode) {
  auto mtctr = [](int rs) { return 0x7C0903A6u | rs << 21; };
  auto orx = [](int r) { return 0x7C000378u | r << 21 | r << 16 | r << 11; };
  const uint32_t bdnz_back = 0x4200FFFC;  // bdnz -4
  ProcessorState* P = T->processor;
  uint32_t threads = P->num_threads;
  P->num_threads = 2;  // priority hints are for SMT threads
  uint64_t msr = T->_MSR.value;
  T->_MSR.value = (msr | MSR_HV) & ~MSR_PR;
  const struct {
    int before, between, after;
    uint32_t exits;
  } cases[] = {{19, 2, 19, 0}, {19, 27, 1, 1}, {0, 2, 20, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.between);
    EMAT_ZAP("next program");
    code(CODE,
         {addi(29, 0, c.before), mtctr(29), orx(1), bdnz_back, orx(c.between), addi(29, 0, c.after),
          mtctr(29), orx(1), bdnz_back, ori(0, 0, exit_word(&exit_stubs::exit_trap))});
    if (c.before == 0) code(CODE, {orx(27), orx(27), orx(27), orx(27)});
    prime_fetch(CODE);
    uint32_t before = turbo_exit_counts[WHY_PRIORITY_LOW_LOW];
    go(200);
    EXPECT_EQ(turbo_exit_counts[WHY_PRIORITY_LOW_LOW] - before, c.exits);
    EXPECT_EQ(T->x_smt_internal_priority, 2) << "or 1,1,1 asks for low priority";
  }
  T->_MSR.value = msr;
  P->num_threads = threads;
}

uint64_t clears_all(ThreadState*, uint64_t, uint64_t, uint32_t length) { return length >> 12; }
uint64_t clears_single_pages(ThreadState*, uint64_t, uint64_t, uint32_t length) {
  return length == 4096 ? 1 : 0;
}
uint64_t clears_none(ThreadState*, uint64_t, uint64_t, uint32_t) { return 0; }

// Page clearing for plug-ins: in hypervisor real mode the listeners of
// Event_Clear_Pages are offered the range (whole, then page by page) and the
// memory system clears what they leave; once a call finds no listener, the
// memory system clears every range itself.
TEST_F(RunLoop, PageClearingOffersThePagesToListenersFirst) {
  uint64_t msr = T->_MSR.value;
  T->_MSR.value = (msr | MSR_HV) & ~(MSR_IR | MSR_DR);
  constexpr uint64_t PAGES = SimMachine::DATA;
  const struct {
    const char* what;
    void* listener;
    bool by_memory;
  } cases[] = {{"whole range", (void*)&clears_all, false},
               {"page by page", (void*)&clears_single_pages, false},
               {"none cleared", (void*)&clears_none, true},
               {"no listener", nullptr, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> full(8192, 0xAB);
    sim.write_mem(PAGES, full.data(), full.size());
    Listener* node =
        c.listener ? RegisterListener("Event_Clear_Pages", c.listener, nullptr) : nullptr;
    EXPECT_EQ(jit_zero_pages(T, PAGES, 2), 2u);
    if (node) {
      UnRegisterListener("Event_Clear_Pages", c.listener);
      PELKO_FREE(node);
    }
    std::vector<uint8_t> after = sim.mem(PAGES, 8192);
    EXPECT_EQ(after.front(), c.by_memory ? 0 : 0xAB);
    EXPECT_EQ(after.back(), c.by_memory ? 0 : 0xAB);
  }
  T->_MSR.value = msr;
}

// xori 0,0,0 idles through the delay exit; xori 1,1,0 and 2,2,0 switch
// bit-accurate mode as the interpreter does.
TEST_F(RunLoop, SpecialXoriFormsKeepTheirMeaning) {
  int32_t saved = M->bit_accurate_mode;
  const struct {
    uint32_t word;
    int32_t bit_accurate_before, after;
    uint32_t reason;
  } cases[] = {
      {0x68000000u, 0, 0, WHY_DELAY_1000},
      {0x68210000u, 0, 1, WHY_BRANCH_SELF},
      {0x68420000u, 1, 0, WHY_BRANCH_SELF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EMAT_ZAP("next word");
    M->bit_accurate_mode = c.bit_accurate_before;
    code(CODE, {c.word, b(0)});
    prime_fetch(CODE);
    uint32_t delays = turbo_exit_counts[WHY_DELAY_1000];
    go(20000);
    EXPECT_EQ(M->bit_accurate_mode, c.after);
    EXPECT_EQ(turbo_exit_counts[WHY_DELAY_1000], delays + (c.reason == WHY_DELAY_1000));
    EXPECT_EQ(T->_PC.value, CODE + 4);
  }
  M->bit_accurate_mode = saved;
}

TEST_F(RunLoop, ChangedWordsAreFoundBeforeTheyRun) {
  code(CODE, {addi(3, 3, 1), addi(3, 3, 1), b(-8)});
  prime_fetch(CODE);
  go(100);
  EXPECT_EQ(reason(), (uint32_t)WHY_LIMIT);
  frame_s* f = frame_at(CODE);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(f->xframes[3], 0u);
  // A store the memory map does not see (no flush): the word changes under
  // the translation.
  uint32_t word = addi(3, 3, 100);
  memcpy(static_cast<uint8_t*>(Resolve_Mapped_Memory(T->memclient, CODE)) + 4, &word, 4);
  gpr(3) = 0;
  uint64_t done = go(100);
  EXPECT_EQ(reason(), (uint32_t)WHY_XFLUSH);
  // Found on entry (the page compared whole) or before the word itself:
  // either way the changed word did not run.
  EXPECT_LE(done, 1u);
  EXPECT_EQ(gpr(3), done);
  EXPECT_EQ(T->_PC.value, CODE + 4 * done);
  EXPECT_EQ(f->xframes[3], 0u) << "the page's translations were dropped";
  EXPECT_EQ(f->check, 1u) << "the page is translated with each word checked from now on";
  // The next entry translates the page again, with the new word.
  gpr(3) = 0;
  go(21, CODE);
  EXPECT_EQ(reason(), (uint32_t)WHY_LIMIT);
  EXPECT_EQ(gpr(3), 101u);
  EXPECT_NE(f->xframes[3], 0u);
}

// A word changed under a translation is found wherever in the page it lies:
// the page is compared in stretches of 256 bytes, each of vectors, and the
// changed word lies in a different stretch each time, at a different place
// of its stretch (the first word of the page and the last among them). The
// page runs once to the next page, is changed where no memory map sees it,
// and runs again from its start: the new word's effect counts.
TEST_F(RunLoop, ChangesAnywhereInThePageAreFoundOnEntry) {
  constexpr uint64_t NEXT = CODE + 0x1000;
  uint8_t* ma = static_cast<uint8_t*>(Resolve_Mapped_Memory(T->memclient, CODE));
  ASSERT_NE(ma, nullptr);
  for (uint32_t stretch = 0; stretch < 16; stretch++) {
    uint32_t at = stretch * 64 + (stretch % 8) * 9;  // word index: 0 ... 1023
    SCOPED_TRACE(at);
    EMAT_ZAP("next word");
    for (uint32_t i = 0; i < 1024; i++) code(CODE + 4 * i, {addi(3, 3, 1)});
    code(NEXT, {b(0)});
    prime_fetch(NEXT);
    prime_fetch(CODE);
    frame_s* f = frame_at(CODE);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->check, 0u) << "the page is compared whole on entry";
    gpr(3) = 0;
    go(5000);
    ASSERT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF);
    ASSERT_EQ(gpr(3), 1024u);
    uint32_t word = addi(3, 3, 100);
    memcpy(ma + 4 * at, &word, 4);
    gpr(3) = 0;
    go(5000);
    for (int again = 0; again < 3 && reason() != WHY_BRANCH_SELF; again++) {
      prime_fetch(T->_PC.value);
      go(5000, T->_PC.value);
    }
    EXPECT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF);
    EXPECT_EQ(gpr(3), 1123u);
    EXPECT_EQ(f->check, 1u) << "the page is translated with each word checked from now on";
  }
}

// A page entered from another page in a later epoch is compared before any
// of its words runs, whichever way it is entered and at whichever word: the
// page before runs into it (a branch to one of its words, a return, the
// fall-through from its last word), it is changed where no memory map sees
// it, and the run starts again in the page before, which is unchanged.
TEST_F(RunLoop, ChangesToAPageEnteredFromAnotherAreFoundOnEntry) {
  constexpr uint64_t NEXT = CODE + 0x1000;
  constexpr uint32_t CHANGED = 1000;  // the word changed, after every entry below
  uint8_t* ma = static_cast<uint8_t*>(Resolve_Mapped_Memory(T->memclient, NEXT));
  ASSERT_NE(ma, nullptr);
  const uint32_t blr = 0x4E800020;
  const struct {
    const char* how;
    uint64_t start;    // where each run starts, in the page before
    uint32_t entered;  // the word of the next page entered
    uint64_t lr;
  } cases[] = {
      {"branch to the first word", CODE, 0, 0},
      {"branch to an odd word past register words", CODE, 511, 0},
      {"return to a word", CODE + 4, 3, NEXT + 12},
      {"fall-through from the last word", CODE + 0xFFC, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    EMAT_ZAP("next case");
    for (uint32_t i = 0; i < 1024; i++) code(NEXT + 4 * i, {addi(3, 3, 1)});
    code(NEXT + 4 * 1023, {b(0)});
    code(CODE, {b(0x1000 + 4 * (int)c.entered), blr});
    code(CODE + 0xFFC, {addi(4, 4, 1)});
    prime_fetch(NEXT);
    prime_fetch(CODE);
    frame_s* f = frame_at(NEXT);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->check, 0u) << "the page is compared whole on entry";
    auto run = [&] {
      gpr(3) = gpr(4) = 0;
      T->_LR.value = c.lr;
      go(5000, c.start);
      for (int again = 0; again < 3 && reason() != WHY_BRANCH_SELF; again++) {
        prime_fetch(T->_PC.value);
        go(5000, T->_PC.value);
      }
      EXPECT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF);
    };
    run();
    ASSERT_EQ(gpr(3), 1023u - c.entered);
    uint32_t word = addi(3, 3, 100);
    memcpy(ma + 4 * CHANGED, &word, 4);
    run();
    EXPECT_EQ(gpr(3), 1023u - c.entered + 99);
    EXPECT_EQ(gpr(4), c.start == CODE + 0xFFC ? 1u : 0u);
    EXPECT_EQ(f->check, 1u) << "the page is translated with each word checked from now on";
  }
}

// A page whose words make more code than a fresh translation has backed
// with memory gets the rest backed as its code grows, before it is written,
// and never the copy of the guest page at the end of the code area. How much
// code a multiply-add makes depends on the host's vector extensions: the page
// holds as many as fit its code area, the rest of it no-ops.
TEST_F(RunLoop, TranslationBacksItsCodeAreaAsTheCodeGrows) {
  frame_s* f = nullptr;
  xframe_s* x = nullptr;
  for (uint32_t fmadds = 1024; fmadds >= 128 && !x; fmadds /= 2) {
    EMAT_ZAP("test");
    for (uint32_t i = 0; i < 1024; i++)
      code(CODE + 4 * i, {i < fmadds ? 0xFC22193Au : 0x60000000u});  // fmadd f1,f2,f4,f3; nop
    prime_fetch(CODE);
    f = frame_at(CODE);
    ASSERT_NE(f, nullptr);
    x = xframe_unbias(f->xframes[3]);
    // A page that gets code as its words are reached gets it all from the first.
    if (x && !xframe_has_word(x, 0) && !xframe_grow(x, 0)) x = nullptr;
  }
  ASSERT_NE(x, nullptr);
  EXPECT_GT(x->sink.xpc - x->code, 128 << 10) << "the words make much code";
  EXPECT_GE(x->populated, x->sink.xpc);
  EXPECT_LE(x->populated, xframe_snapshot(x));
}

// A page entered at many words from another page gets a part of code for
// each (here 512 small functions, each called once): every part runs, and a
// page of many parts never runs out of room for them (the parts are padded
// to page boundaries only while room is plenty).
TEST_F(RunLoop, APageOfManySmallPartsGetsCodeForEveryPart) {
  constexpr uint64_t NEXT = CODE + 0x1000;
  constexpr uint32_t FUNCTIONS = 512;
  const uint32_t blr = 0x4E800020;
  for (uint32_t k = 0; k < FUNCTIONS; k++) {
    code(NEXT + 8 * k, {addi(3, 3, 1), blr});
    code(CODE + 4 * k, {b((int)(0x1000 + 4 * k)) | 1});  // bl to function k
  }
  code(CODE + 4 * FUNCTIONS, {b(0)});
  prime_fetch(CODE);
  prime_fetch(NEXT);
  gpr(3) = 0;
  go(20000, CODE);
  int again = 0;
  for (; again < 20 && reason() != WHY_BRANCH_SELF; again++) {
    prime_fetch(T->_PC.value);
    go(20000, T->_PC.value);
  }
  ASSERT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF);
  EXPECT_EQ(gpr(3), (uint64_t)FUNCTIONS);
  frame_s* f = frame_at(NEXT);
  ASSERT_NE(f, nullptr);
  xframe_s* x = xframe_unbias(f->xframes[3]);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->grow_failed, 0u);
  uint32_t without_code = 0;
  for (uint32_t k = 0; k < FUNCTIONS; k++) without_code += !xframe_has_word(x, 2 * k);
  EXPECT_EQ(without_code, 0u);
}

// Translated code stores into its own page: the store leaves before it is
// made (the page's translation compares the whole page on entry, so its
// stores must not pass unseen); the store's translation then marks the page
// for translations that check each word, whose stores stay in translated code.
TEST_F(RunLoop, StoresIntoATranslatedPageLeaveOnce) {
  constexpr uint64_t slot = CODE + 0x100;
  code(CODE, {stw(4, 5, 0x100), addi(3, 3, 1), b(-8)});
  prime_data(slot, true);
  prime_fetch(CODE);
  frame_s* f = frame_at(CODE);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->xframes[3], 0u);
  ASSERT_EQ(f->check, 0u);
  gpr(3) = 0;
  gpr(4) = 0x1234;
  gpr(5) = CODE;
  EXPECT_EQ(go(100), 0u);
  EXPECT_EQ(reason(), (uint32_t)WHY_WRITE);
  EXPECT_EQ(T->emat_needs, EMAT_NEEDS_STORE);
  EXPECT_EQ(sim.load(slot, 4), 0u) << "nothing stored before leaving";
  // The interpreter's store fills the EMAT.
  prime_data(slot, true);
  EXPECT_EQ(f->check, 1u);
  EXPECT_EQ(f->xframes[3], 0u);
  prime_fetch(CODE);
  uint64_t done = go(99);
  EXPECT_EQ(reason(), (uint32_t)WHY_LIMIT);
  EXPECT_GT(done, 3u) << "the stores stayed in translated code";
  EXPECT_EQ(gpr(3), (done + 1) / 3);
  EXPECT_EQ(sim.load(slot, 4), 0x1234u);
}

// The EMAT's bookkeeping reads the MSR for itself (the choice of an EMAT,
// the state an entry is made under, the key of a segment): the MSR's read
// trigger fires as often for a data or fetch translation that fills the
// EMAT as for the same translation without the fill, and never for a run
// of translated code that leaves no word to the interpreter.
TEST_F(RunLoop, EmatBookkeepingFiresNoMsrReadTrigger) {
  static int fired = 0;
  sim.count_calls("msr_read_seen", &fired);
  const char* const set[] = {"trig", "read", "msr_read_seen"};
  Reg_Trigger_Command(sim.interp, "MSR", &T->_MSR.trig, 3, set, 1);
  // The same translation, with the EMAT fill the need asks for.
  auto firings = [&](int need, MMUFunction func, uint64_t ea) {
    EMAT_ZAP("next translation");
    fired = 0;
    IOPDesc* iop = T->curinst;
    AXD* a = &iop->data_axd;
    if (func == MMU_IFETCH) {
      IOP_Reset_Fetch_AXD(iop, ea);
      a = &iop->addr_axd;
    } else {
      *a = INITIAL_AXD;
      a->ea = a->start_ea = ea;
      a->length = 4;
      a->func = func;
      a->iop = iop;
    }
    T->emat_needs = need;
    EXPECT_EQ(PPC_MMU_AddressTranslate(0, iop, a), MMU_SUCCESS);
    EXPECT_EQ(T->emat_needs, EMAT_NEEDS_NOTHING);
    return fired;
  };
  const struct {
    const char* what;
    int need;
    MMUFunction func;
    uint64_t ea;
  } cases[] = {
      {"load", EMAT_NEEDS_LOAD, MMU_LOAD, SimMachine::DATA},
      {"store", EMAT_NEEDS_STORE, MMU_STORE, SimMachine::DATA},
      {"fetch", EMAT_NEEDS_FETCH, MMU_IFETCH, CODE},
  };
  for (const auto& c : cases) {
    int plain = firings(EMAT_NEEDS_NOTHING, c.func, c.ea);
    EXPECT_EQ(firings(c.need, c.func, c.ea), plain) << c.what;
  }
  code(CODE, {addi(3, 3, 1), addi(3, 3, 1), b(0)});
  prime_fetch(CODE);
  fired = 0;
  go(100);
  EXPECT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF);
  EXPECT_EQ(fired, 0) << "entering translated code";
  Reg_Trigger_Desc_Free(&T->_MSR.trig);
}

}  // namespace
