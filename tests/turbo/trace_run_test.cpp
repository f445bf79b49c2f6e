// Trace records, counts and instruction-mix counts of privileged code, run
// through the whole run loop in SIMPLE, TURBO and FAST mode: the records a
// problem-state guest never makes (TLB invalidations, the mix counts of
// hypervisor state) and those of 32-bit mode (branch targets cut to 32 bits).
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "exec/exec.h"
#include "foundation/messages.h"
#include "processor/exception.h"
#include "processor/time_base.h"
#include "registers/msr_bits.h"
#include "turbo/crack.h"
#include "turbo/trace.h"
#include "turbo_fixture.h"

namespace {

uint32_t tlbie(int rb, int rs) { return 0x7C000264u | rs << 21 | rb << 11; }
constexpr uint32_t MTCTR_R3 = 0x7C6903A6;
constexpr uint32_t BCA_NEVER = 0x41808002;      // bca 12,0,-0x8000 (CR0.lt is clear)
constexpr uint32_t BCLR_NEVER = 0x4D800020;     // bclr 12,0
constexpr uint32_t BC_NEVER = 0x4180C000;       // bc 12,0,.-0x4000
constexpr uint32_t DCBF_R4 = 0x7C0020AC;        // dcbf 0,r4
constexpr uint32_t DCBZ_R15 = 0x7C007FEC;       // dcbz 0,r15
constexpr uint32_t ICBI_R4 = 0x7C0027AC;        // icbi 0,r4
constexpr uint32_t LWARX_R6 = 0x7CC02028;       // lwarx r6,0,r4
constexpr uint32_t STWCX_R6 = 0x7CC0212D;       // stwcx. r6,0,r4
constexpr uint32_t BDNZ_BACK_11 = 0x4200FFD4u;  // bdnz .-44
constexpr uint32_t B_SELF = 0x48000000;
constexpr uint32_t MTMSRD_R7 = 0x7CE00164;  // mtmsrd r7 (problem state, 64-bit, LE)

// Rounds of a loop that loads, invalidates a TLB entry, passes three
// branches that are never taken (to an absolute and a relative address
// below zero, and to the link register, whose high word is set), stores,
// and runs the cache-block words and a reservation pair; then b . The code
// lies low, so that the relative target wraps.
constexpr uint64_t PROG = 0x1000;
constexpr int ROUNDS = 20;
const std::vector<uint32_t> program = {
    addi(3, 0, ROUNDS), MTCTR_R3,     lwz(5, 4, 0), tlbie(12, 13), BCA_NEVER, BC_NEVER,
    BCLR_NEVER,         stw(5, 4, 4), DCBF_R4,      DCBZ_R15,      ICBI_R4,   LWARX_R6,
    STWCX_R6,           BDNZ_BACK_11, B_SELF,
};
constexpr uint64_t BEFORE_B_SELF = 2 + ROUNDS * 12;  // instructions before the b .

struct TraceRun : TurboFixture {
  std::string file = ::testing::TempDir() + "trace_run." + std::to_string(getpid()) + ".txt";
  uint64_t translated = 0;  // instructions the last run ran in translated code

  void TearDown() override {
    unlink(file.c_str());
    TurboFixture::TearDown();
  }

  void prepare(uint64_t msr, const std::vector<uint32_t>& words = program) {
    sim.reset(true);
    sim.set_msr(msr);
    for (size_t i = 0; i < words.size(); i++) sim.store(PROG + 4 * i, words[i], 4);
    gpr(4) = SimMachine::DATA;
    gpr(12) = 0x3000;
    gpr(13) = 0;
    gpr(15) = SimMachine::DATA + 0x1013;
    gpr(7) = MSR_SF | MSR_PR | MSR_ME | MSR_LE;
    T->_LR.value = 0xFFFFFFFF00012344ull;
    T->_PC.value = PROG;
    // Translated code runs also the short stretches between the words it
    // gives back.
    M->mach_conf.turbo_minimum = 1;
    EMAT_ZAP("test");
    // The decrementer as at start-up: the earlier tests of this program ran
    // the time base on, and an expired one interrupts as soon as a word sets
    // MSR[EE].
    ThreadState__SetDEC(T, 0x7FFFFFFF);
  }

  // What the library wrote while the program ran its first `steps`
  // instructions in a mode.
  std::string traced(const char* lib, modeTypes mode, uint64_t msr, uint64_t steps,
                     const std::vector<uint32_t>& words = program, bool fresh = true) {
    if (fresh) prepare(msr, words);
    char* argv[] = {const_cast<char*>(lib), const_cast<char*>(file.c_str()), nullptr};
    int id = trc_load_lib(lib, 2, argv);
    EXPECT_GE(id, 0);
    trc_set_on();
    M->current_mode = mode;
    translated = T->turbo.total_instructions;
    EXPECT_EQ(ThreadState__Step(T, steps), steps);
    translated = T->turbo.total_instructions - translated;
    M->current_mode = MODE_TURBO;
    trc_set_off();
    trc_unload_lib(id);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

struct Mode32 {
  const char* name;
  uint64_t msr;
  const char* absolute;  // the never-taken branches' targets
  const char* relative;
  const char* link;
};
const Mode32 widths[] = {
    {"64-bit", MSR_SF | MSR_HV | MSR_ME | MSR_LE, "ffffffffffff8000", "ffffffffffffd014",
     "ffffffff00012344"},
    {"32-bit", MSR_HV | MSR_ME | MSR_LE, "ffff8000", "ffffd014", "12344"},
};

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST_F(TraceRun, PrivilegedRecordsAreTheSameInEveryEngine) {
  for (const Mode32& w : widths) {
    SCOPED_TRACE(w.name);
    std::string simple = traced(TRACE_TEST_MEM_LIB, MODE_SIMPLE, w.msr, BEFORE_B_SELF);
    // Every invalidation's record follows its instruction's record.
    std::string inval = "0" + [] {
      char buf[16];
      snprintf(buf, sizeof buf, "%08x", tlbie(12, 13));
      return std::string(buf);
    }() + " 100c\nt 3000\n";
    EXPECT_EQ(occurrences(simple, inval), ROUNDS) << simple;
    for (auto [at, target, word] :
         {std::tuple{"1010", w.absolute, "41808002"}, std::tuple{"1014", w.relative, "4180c000"},
          std::tuple{"1018", w.link, "4d800020"}})
      EXPECT_EQ(occurrences(simple, std::string("b ") + at + " " + target + " 1 " + word + " 1\n"),
                ROUNDS)
          << simple;
    EXPECT_EQ(occurrences(simple, "\nr 20000\n"), 2 * ROUNDS);  // lwz and lwarx
    EXPECT_EQ(occurrences(simple, "\nw 20004 0\n"), ROUNDS);
    EXPECT_EQ(occurrences(simple, "\nw 21013 1\n"), ROUNDS) << "dcbz: the store's second word 1";
    EXPECT_EQ(simple, traced(TRACE_TEST_MEM_LIB, MODE_TURBO, w.msr, BEFORE_B_SELF));
    EXPECT_GT(translated, BEFORE_B_SELF / 2);
    EXPECT_EQ(simple, traced(TRACE_TEST_MEM_LIB, MODE_FAST, w.msr, BEFORE_B_SELF));
  }
}

// Load and store multiple and string words, and the touch hints, in
// big-endian mode: one access record of each (a load, a store, or for a
// touch neither), at the first address, the same from the interpreter,
// fast mode and translated code. A stream touch (TH 10) forms no address and
// has no access record.
uint32_t x_form(int xo, int rt, int ra, int rb) {
  return 31u << 26 | rt << 21 | ra << 16 | rb << 11 | xo << 1;
}
uint32_t lmw(int rt, int ra, int d) { return 0xB8000000u | rt << 21 | ra << 16 | (d & 0xFFFF); }
uint32_t stmw(int rs, int ra, int d) { return 0xBC000000u | rs << 21 | ra << 16 | (d & 0xFFFF); }

TEST_F(TraceRun, MultipleStringAndTouchRecordsAreTheSameInEveryEngine) {
  constexpr int LSWI = 597, STSWI = 725, LSWX = 533, STSWX = 661, DCBT = 278, DCBTST = 246;
  const std::vector<uint32_t> words = {
      lmw(27, 4, 8),              // r27..r31 from DATA + 8
      stmw(29, 4, 0x104),         // r29..r31 to DATA + 0x104
      x_form(LSWI, 5, 4, 11),     // 11 bytes into r5..r7 from DATA
      x_form(STSWI, 5, 16, 0),    // 32 bytes from r5..r12 to DATA + 0x200
      x_form(LSWX, 20, 4, 17),    // XER's count of bytes from DATA + 0x10
      x_form(STSWX, 20, 16, 17),  // the same count to DATA + 0x210
      x_form(DCBT, 0, 4, 18),     // touch DATA + 0x120
      x_form(DCBT, 10, 4, 18),    // stream hint: no address
      x_form(DCBTST, 0, 16, 18),  // touch for a store, DATA + 0x320
      x_form(DCBT, 0, 0, 19),     // touch (RA 0) DATA + 0x1010
      addi(3, 3, 1),
      B_SELF,
  };
  uint64_t msr = MSR_SF | MSR_HV | MSR_ME;
  auto run = [&](modeTypes mode) {
    prepare(msr, words);
    gpr(16) = SimMachine::DATA + 0x200;
    gpr(17) = 0x10;
    gpr(18) = 0x120;
    gpr(19) = SimMachine::DATA + 0x1010;
    T->_XER.value = 6;
    return traced(TRACE_TEST_MEM_LIB, mode, msr, words.size() - 1, words, false);
  };
  std::string simple = run(MODE_SIMPLE);
  for (const char* access :
       {"\nr 20008\n", "\nw 20104 0\n", "\nr 20000\n", "\nw 20200 0\n", "\nr 20010\n",
        "\nw 20210 0\n", "\nm 20120\n", "\nm 20320\n", "\nm 21010\n"})
    EXPECT_EQ(occurrences(simple, access), 1) << access << simple;
  // Each access has its two records (every access, then the load or store);
  // a touch only the first.
  EXPECT_EQ(occurrences(simple, "\nm "), 9) << simple;
  EXPECT_EQ(simple, run(MODE_FAST));
  EXPECT_EQ(simple, run(MODE_TURBO));
  EXPECT_GE(translated, 4u) << "the multiple and string words run in translated code";
}

// Switching tracing on sends each thread's state (thread, partition, privilege
// and process). A move to the MSR that enters problem state, with
// relocation, sends the thread's new privilege (after its switch record:
// the other threads' state came last); the next fetch takes an instruction
// storage interrupt, a step without an instruction, which leaves no record,
// and the interrupt returns to hypervisor state.
TEST_F(TraceRun, PrivilegeChangesAreTheSameInEveryEngine) {
  uint64_t msr = MSR_SF | MSR_HV | MSR_ME | MSR_LE;
  const std::vector<uint32_t> to_problem_state = {MTMSRD_R7, addi(3, 3, 1)};
  auto run = [&](modeTypes mode) {
    return traced(TRACE_TEST_MEM_LIB, mode, msr, 3, to_problem_state);
  };
  std::string simple = run(MODE_SIMPLE);
  EXPECT_EQ(simple.rfind("smt 0 0\nlpid 0\nhyp 9000000000001001 1000 1000\npid 0\nsmt 1 0\n", 0),
            0u)
      << simple;
  char tail[200];
  snprintf(tail, sizeof tail,
           "\npid 0\nsmt 0 1\nprob 900000000000d031 1000 1004\n0%08x 1000\n"
           "hyp 9000000000001000 1004 480\n000000000 480\ncounted 2\n",
           MTMSRD_R7);
  EXPECT_NE(simple.find(tail), std::string::npos) << simple;
  EXPECT_EQ(simple, run(MODE_TURBO));
  EXPECT_EQ(simple, run(MODE_FAST));
}

// Translated code counts each access after making it; a word whose page is
// not yet in the thread's tables goes back to the interpreter before that,
// and is counted once, by the interpreter.
TEST_F(TraceRun, AccessCountsAreTheInterpretersInTranslatedCode) {
  uint64_t msr = MSR_SF | MSR_HV | MSR_ME | MSR_LE;
  for (modeTypes mode : {MODE_SIMPLE, MODE_TURBO}) {
    std::string counts = traced(TRACE_TEST_COUNTS_LIB, mode, msr, BEFORE_B_SELF);
    EXPECT_NE(counts.find("counted 242\naccesses 140 reads 40 writes 60\n"), std::string::npos)
        << counts;
  }
}

// A b . in translated code goes back to the interpreter, which runs it: it
// is counted, recorded and mixed once.
TEST_F(TraceRun, ABranchToItselfCountsAndRecordsOnce) {
  uint64_t msr = MSR_SF | MSR_HV | MSR_ME | MSR_LE;
  prepare(msr);
  std::vector<uint32_t> loop = {addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), B_SELF};
  for (size_t i = 0; i < loop.size(); i++) sim.store(CODE + 4 * i, loop[i], 4);
  char* argv[] = {const_cast<char*>(TRACE_TEST_LIB), const_cast<char*>(file.c_str()), nullptr};
  int id = trc_load_lib(TRACE_TEST_LIB, 2, argv);
  trc_set_on();
  trc_imix_on();
  prime_fetch(CODE);
  T->in_chunky_mode = 0;
  T->_PC.value = CODE;
  M->current_mode = MODE_TURBO;
  EXPECT_EQ(ThreadState__Step(T, 4), 4u);
  EXPECT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF);
  EXPECT_EQ(T->_PC.value, CODE + 12);
  uint64_t b_count = T->turbo.imix_table_hyper[turbo_id(B_SELF)];
  TRC_IMIX_OFF();
  trc_set_off();
  trc_unload_lib(id);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(b_count, 1u);
  EXPECT_EQ(occurrences(text.str(), "148000000 1000c\n"), 1) << text.str();
  EXPECT_NE(text.str().find("counted 4\n"), std::string::npos) << text.str();
}

// Mix counts of hypervisor-state code land in the hypervisor table, the
// same in every engine.
TEST_F(TraceRun, HypervisorMixCountsAreTheSameInEveryEngine) {
  uint64_t msr = MSR_SF | MSR_HV | MSR_ME | MSR_LE;
  std::vector<uint64_t> tables[3];
  const modeTypes modes[3] = {MODE_SIMPLE, MODE_TURBO, MODE_FAST};
  for (int m = 0; m < 3; m++) {
    prepare(msr);
    trc_imix_on();
    M->current_mode = modes[m];
    EXPECT_EQ(ThreadState__Step(T, BEFORE_B_SELF), BEFORE_B_SELF);
    M->current_mode = MODE_TURBO;
    thread_turbo& t = T->turbo;
    tables[m].assign(t.imix_table_hyper, t.imix_table_hyper + CRACK_MIX_COUNTERS);
    for (int i = 0; i < CRACK_MIX_COUNTERS; i++) {
      EXPECT_EQ(t.imix_table_user[i], 0u);
      EXPECT_EQ(t.imix_table_super[i], 0u);
    }
    TRC_IMIX_OFF();
  }
  EXPECT_EQ(tables[0][turbo_id(tlbie(12, 13))], (uint64_t)ROUNDS);
  EXPECT_EQ(tables[0][turbo_id(BCLR_NEVER)], (uint64_t)ROUNDS);
  EXPECT_EQ(tables[0], tables[1]);
  EXPECT_EQ(tables[0], tables[2]);
}

}  // namespace

// Translated-code runs and the profile listings, as a library sees them. Each
// run's budget record is followed by the record of what it executed, before
// the next run begins; the interpreter makes neither. Every counted
// instruction had its record, which named the instruction's profile record:
// each library counts its records in its own word of the profile record, so
// its listing shows that word equal to the profile's count, and lists what
// the profile's own listing lists. A library without a label of its own
// lists under its name and id.
namespace listing {

struct Line {
  std::string key;  // profile id, addresses, word and count
  uint64_t count = 0, slot = 0;
};

std::vector<Line> library_listing(const std::string& name) {
  std::vector<Line> lines;
  std::ifstream in(name);
  unsigned long long id, epc, pa, cnt, slot;
  unsigned inst;
  for (std::string text; std::getline(in, text);) {
    if (sscanf(text.c_str(), "%llu %llx %llx %x %llu %llu", &id, &epc, &pa, &inst, &cnt, &slot) !=
        6)
      continue;
    char key[128];
    snprintf(key, sizeof key, "%llu %llx %llx %08x %llu", id, epc, pa, inst, cnt);
    lines.push_back({key, cnt, slot});
  }
  return lines;
}

std::vector<std::string> profile_listing(const std::string& name) {
  std::vector<std::string> keys;
  std::ifstream in(name);
  unsigned long long id, epc, pa, cnt;
  unsigned inst;
  for (std::string text; std::getline(in, text);) {
    if (sscanf(text.c_str(), "prof %llu 0x%llx 0x%llx %llu 0x%x", &id, &epc, &pa, &cnt, &inst) != 5)
      continue;
    char key[128];
    snprintf(key, sizeof key, "%llu %llx %llx %08x %llu", id, epc, pa, inst, cnt);
    keys.push_back(key);
  }
  return keys;
}

}  // namespace listing

TEST_F(TraceRun, TranslatedRunsAndProfileListingsReachTheLibraries) {
  uint64_t msr = MSR_SF | MSR_HV | MSR_ME | MSR_LE;
  std::string pid = std::to_string(getpid());
  for (modeTypes mode : {MODE_SIMPLE, MODE_TURBO}) {
    SCOPED_TRACE(mode == MODE_SIMPLE ? "SIMPLE" : "TURBO");
    prepare(msr);
    char* labelled[] = {const_cast<char*>(TRACE_TEST_PROF_LIB), const_cast<char*>(file.c_str()),
                        const_cast<char*>("unit"), nullptr};
    char* plain[] = {const_cast<char*>(TRACE_TEST_PROF_NOLABEL_LIB), nullptr};
    int id = trc_load_lib(TRACE_TEST_PROF_LIB, 3, labelled);
    int other = trc_load_lib(TRACE_TEST_PROF_NOLABEL_LIB, 1, plain);
    ASSERT_GE(id, 0);
    ASSERT_GE(other, 0);
    trc_prof_on();
    trc_set_on();
    M->current_mode = mode;
    uint64_t before = T->turbo.total_instructions;
    EXPECT_EQ(ThreadState__Step(T, BEFORE_B_SELF), BEFORE_B_SELF);
    uint64_t ran_translated = T->turbo.total_instructions - before;
    M->current_mode = MODE_TURBO;
    if (mode == MODE_TURBO) {
      // A run that an interrupt stops before it starts ends too.
      interrupt_System_Error(T);
      ASSERT_TRUE(CheckInterrupts(T->curinst, 0));
      EXPECT_EQ(go(100, T->_PC.value), 0u);
      EXPECT_EQ(reason(), (uint32_t)WHY_INTERRUPT);
      CheckInterrupts(T->curinst, 1);
    }
    trc_set_off();
    EXPECT_EQ(trc_libs_with_prof_print(), 2);
    EXPECT_EQ(trc_prof_off(), 1);
    trc_unload_lib(id);
    trc_unload_lib(other);

    // The runs: budget, then executed, in pairs.
    std::ifstream in(file);
    uint64_t runs = 0, executed = 0, budget = 0;
    bool open = false;
    for (std::string text; std::getline(in, text);) {
      unsigned long long v;
      if (sscanf(text.c_str(), "turbo %llu", &v) == 1) {
        EXPECT_FALSE(open) << "a run began before the last one ended";
        open = true;
        budget = v;
        runs++;
      } else if (sscanf(text.c_str(), "ran %llu", &v) == 1) {
        EXPECT_TRUE(open) << "an end without a run";
        EXPECT_LE(v, budget);
        open = false;
        executed += v;
      }
    }
    EXPECT_FALSE(open);
    EXPECT_EQ(executed, ran_translated);
    if (mode == MODE_SIMPLE)
      EXPECT_EQ(runs, 0u);
    else
      EXPECT_GT(executed, BEFORE_B_SELF / 2);

    std::string main_name = "iprofile." + pid + ".txt";
    std::string own = "iprofile.unit." + pid + ".txt";
    std::string by_name =
        "iprofile.trace_test_prof_nolabel_lib.so_" + std::to_string(other) + "." + pid + ".txt";
    std::vector<std::string> profile = listing::profile_listing(main_name);
    EXPECT_EQ(profile.size(), program.size() - 1);  // every word but the b .
    for (const std::string& name : {own, by_name}) {
      SCOPED_TRACE(name);
      std::vector<listing::Line> lines = listing::library_listing(name);
      std::vector<std::string> keys;
      for (const listing::Line& l : lines) {
        EXPECT_EQ(l.slot, l.count) << l.key;
        keys.push_back(l.key);
      }
      EXPECT_EQ(keys, profile);
      unlink(name.c_str());
    }
    unlink(main_name.c_str());
  }
}

// Code translated before a switch of the mix counts or the profile does not
// keep the choice it was made with: counting switched on counts from the
// next instruction, switched off counts nothing more, and code made while
// profiling was on never touches the records freed when it went off.
TEST_F(TraceRun, SwitchesReachCodeTranslatedBefore) {
  uint64_t msr = MSR_SF | MSR_HV | MSR_ME | MSR_LE;
  prepare(msr);
  auto run = [&](uint64_t steps) { EXPECT_EQ(ThreadState__Step(T, steps), steps); };
  auto counted = [&] {
    uint64_t n = 0;
    for (int i = 0; i < CRACK_MIX_COUNTERS; i++) n += T->turbo.imix_table_hyper[i];
    return n;
  };
  constexpr uint64_t HALF = BEFORE_B_SELF / 2;
  uint64_t before = T->turbo.total_instructions;
  run(HALF);  // translated without counting
  trc_imix_on();
  trc_prof_on();
  run(BEFORE_B_SELF - HALF);
  EXPECT_GT(T->turbo.total_instructions - before, HALF) << "the runs were translated";
  EXPECT_EQ(counted(), BEFORE_B_SELF - HALF);
  std::string listing = "iprofile." + std::to_string(getpid()) + ".txt";
  EXPECT_EQ(trc_prof_off(), 1);
  unlink(listing.c_str());
  trc_imix_off();
  // The program again, from the start, on the pages translated while both
  // were on.
  T->_PC.value = PROG;
  run(BEFORE_B_SELF);
  EXPECT_EQ(counted(), 0u);
}

// Room reserved for a translated-code run never exceeds an empty buffer,
// however large the budget asked: the run gets a buffer of its own, and
// the records around it still reach the library, in order.
TEST_F(TraceRun, AReservationBeyondABufferTakesOneBuffer) {
  prepare(MSR_SF | MSR_HV | MSR_ME | MSR_LE);
  char* argv[] = {const_cast<char*>(TRACE_TEST_LIB), const_cast<char*>(file.c_str()), nullptr};
  int id = trc_load_lib(TRACE_TEST_LIB, 2, argv);
  ASSERT_GE(id, 0);
  trc_set_on();
  trc_ins(0x60000000, 0x1111, nullptr);
  trc_turbo_enter(T, 1ull << 40);
  EXPECT_NE(T->turbo.trc_ptr, 0u);
  trc_turbo_leave(T, 0);
  trc_ins(0x60000000, 0x2222, nullptr);
  trc_set_off();
  trc_unload_lib(id);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "060000000 1111\n060000000 2222\ncounted 2\n");
}

// Libraries loaded and unloaded while the analysis threads walk the lists
// (each load right after a buffer of records went down the line, handed on
// by a run's reservation): a library present throughout receives every
// record exactly once, one that came and went at most as many; the event
// tables follow the loads and unloads.
TEST_F(TraceRun, LoadsAndUnloadsWhileAnalysisThreadsRun) {
  auto args = [](std::vector<const char*> words) {
    std::vector<char*> v;
    for (const char* w : words) v.push_back(const_cast<char*>(w));
    v.push_back(nullptr);
    return v;
  };
  auto quiet = [&](const char* path) { return trc_load_lib(path, 1, args({path}).data()); };
  auto records = [&](int id) { return (uint64_t)trc_lib_cmd(id, 1, args({"records"}).data()); };
  trc_threads(3);
  int first = quiet(TRACE_TEST_LIB), second = quiet(TRACE_TEST_LIB);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  trc_set_on();
  constexpr uint64_t PER_ROUND = 200000;
  uint64_t written = 0;
  std::vector<int> passing;
  for (int round = 0; round < 6; round++) {
    for (uint64_t i = 0; i < PER_ROUND; i++)
      trc_ins(0x60000000, 0x10000 + 4 * (i & 0xFFF), nullptr);
    written += PER_ROUND;
    // A run that wants a whole buffer sends the records down the line.
    trc_turbo_enter(T, TRC_BUFFER_BYTES);
    trc_turbo_leave(T, 0);
    int id = quiet(TRACE_TEST_LIB);
    ASSERT_GE(id, 0);
    passing.push_back(id);
    if (round % 2) {
      EXPECT_EQ(trc_unload_lib(passing.front()), 1);
      passing.erase(passing.begin());
      EXPECT_TRUE(trc_is_active(EVT_INS)) << "the other libraries still take the records";
    }
  }
  trc_set_off();
  EXPECT_EQ(records(first), written);
  EXPECT_EQ(records(second), written);
  for (int id : passing) EXPECT_LE(records(id), written);
  for (int id : passing) EXPECT_EQ(trc_unload_lib(id), 1);
  EXPECT_EQ(trc_unload_lib(first), 1);
  EXPECT_EQ(trc_bytes_per_instruction(), 32u);
  EXPECT_EQ(trc_unload_lib(second), 1);
  EXPECT_EQ(trc_bytes_per_instruction(), 0u);
  trc_threads(0);
  trc_set_on();
  EXPECT_FALSE(trc_is_active(EVT_INS));
  trc_set_off();
}

// A library's listing that cannot be created goes to standard output, after
// a message naming the file; the profile's own listing is not affected.
TEST_F(TraceRun, AListingThatCannotBeCreatedGoesToStandardOutput) {
  prepare(MSR_SF | MSR_HV | MSR_ME | MSR_LE);
  char* argv[] = {const_cast<char*>(TRACE_TEST_PROF_LIB), const_cast<char*>(file.c_str()),
                  const_cast<char*>("no-such-directory/x"), nullptr};
  int id = trc_load_lib(TRACE_TEST_PROF_LIB, 3, argv);
  ASSERT_GE(id, 0);
  trc_prof_on();
  trc_set_on();
  M->current_mode = MODE_SIMPLE;
  EXPECT_EQ(ThreadState__Step(T, 2), 2u);
  M->current_mode = MODE_TURBO;
  trc_set_off();
  std::string pid = std::to_string(getpid());
  uint32_t silent = silent_mode;
  silent_mode = 0;  // the message is a plain print
  testing::internal::CaptureStdout();
  EXPECT_EQ(trc_prof_off(), 1);
  std::string out = testing::internal::GetCapturedStdout();
  silent_mode = silent;
  trc_unload_lib(id);
  std::string own = "iprofile.no-such-directory/x." + pid + ".txt";
  EXPECT_NE(out.find("Instruction profiling is unable to create file " + own + "\n"),
            std::string::npos)
      << out;
  // The two words' lines, each counted once by the profile and the library.
  char first[64], second[64];
  snprintf(first, sizeof first, " %llx %llx %08x 1 1\n", (unsigned long long)PROG,
           (unsigned long long)PROG, program[0]);
  snprintf(second, sizeof second, " %llx %llx %08x 1 1\n", (unsigned long long)PROG + 4,
           (unsigned long long)PROG + 4, program[1]);
  EXPECT_NE(out.find(first), std::string::npos) << out;
  EXPECT_NE(out.find(second), std::string::npos) << out;
  std::string main_name = "iprofile." + pid + ".txt";
  EXPECT_EQ(listing::profile_listing(main_name).size(), 2u);
  unlink(main_name.c_str());
}

// Tracing stays on while the last library is unloaded; a library loaded
// then receives the records at once.
TEST_F(TraceRun, ALibraryLoadedAfterTheLastWentTracesAtOnce) {
  prepare(MSR_SF | MSR_HV | MSR_ME | MSR_LE);
  char* gone[] = {const_cast<char*>(TRACE_TEST_LIB), nullptr};
  char* argv[] = {const_cast<char*>(TRACE_TEST_LIB), const_cast<char*>(file.c_str()), nullptr};
  int first = trc_load_lib(TRACE_TEST_LIB, 1, gone);
  ASSERT_GE(first, 0);
  trc_set_on();
  EXPECT_EQ(trc_unload_lib(first), 1);
  EXPECT_FALSE(TRC_IS_ON());
  int id = trc_load_lib(TRACE_TEST_LIB, 2, argv);
  ASSERT_GE(id, 0);
  EXPECT_TRUE(TRC_IS_ON());
  trc_ins(0x60000000, 0x1111, nullptr);
  trc_set_off();
  trc_unload_lib(id);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "060000000 1111\ncounted 1\n");
}
