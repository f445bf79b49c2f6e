// The interpreter, the chunk loop and the instruction records, on the fake guest
// of fakes.cpp: a small program at 0x1000 that counts r3 up to 10 with bdnz and
// ends on attn.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exec/exec_internal.h"
#include "exec/iop_pool.h"
#include "fakes.h"
#include "foundation/alloc.h"
#include "foundation/callbacks.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "processor/processor_state.h"
#include "processor/cpu_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"
#include "turbo/turbo.h"

namespace {

constexpr uint64_t START = 0x1000;
const uint32_t counting_program[] = {
    0x3880000A,  // li    r4,10
    0x7C8903A6,  // mtctr r4
    0x38630001,  // addi  r3,r3,1
    0x4200FFFC,  // bdnz  -4
    0x00000200,  // attn
};
constexpr uint64_t PROGRAM_INSTRUCTIONS = 2 + 2 * 10 + 1;

struct Guest : ::testing::Test {
  std::unique_ptr<GenericMachine> M{new GenericMachine()};
  std::unique_ptr<ProcessorState> P{new ProcessorState()};
  std::unique_ptr<ThreadState> T{new ThreadState()};
  char name[8] = "t0";

  void SetUp() override {
    fake.reset();
    for (size_t i = 0; i < sizeof counting_program / 4; i++)
      fake.put_word(START + 4 * i, counting_program[i]);
    M->current_mode = MODE_SIMPLE;
    M->Desired_Instruction_Number = ~0ull;
    M->sim = tsim_new("m");
    P->M = M.get();
    P->instrinfo_table = instruction_info_table;
    P->Processor_Instruction_Decode = DecodeInstr_Nivra;
    T->M = M.get();
    T->processor = P.get();
    T->name = name;
    T->x_smt_enable = 1;
    T->Desired_Instruction_Number = ~0ull;
    T->_PC.value = START;
    T->_MSR.value = 0x8000000000008000ull;  // SF, EE
    T->curinst = get_Instruction(T.get());
    T->P_Advance_job = job_new(M->sim, "t0", PPC_Advance_Job, T.get());
    chunk_instruction_limit = -1;
  }
  void TearDown() override {
    return_Instruction(T->curinst);
    chunk_instruction_limit = -1;
    tsim_free(M->sim);
  }
  uint32_t one() { return run_one_instruction(T->curinst); }
};

}  // namespace

TEST_F(Guest, SimpleModeRunsEachInstructionAsItsOwnChunk) {
  GenericMachine__Run(M.get());
  EXPECT_TRUE(stop_simulation & STOP_SIM_ATTN);
  EXPECT_EQ(T->_gpr[3].value, 10u);
  EXPECT_EQ(T->Instruction_Number, PROGRAM_INSTRUCTIONS);
  EXPECT_EQ(M->Instruction_Number, PROGRAM_INSTRUCTIONS);
  // One cycle per instruction, one tick per cycle, handed to the kernel at once;
  // the run stops before the delay of the stopping instruction (attn) elapses.
  EXPECT_EQ(M->sim->now, PROGRAM_INSTRUCTIONS - 1);
  EXPECT_EQ(T->accumulated_delay_ticks, 0u);
}

TEST_F(Guest, ChunkyModeAccumulatesTicksPerChunk) {
  chunk_instruction_limit = 1000;
  T->smt_extra = 1;  // two threads share the core: each instruction costs two ticks
  GenericMachine__Run(M.get());
  EXPECT_EQ(T->_gpr[3].value, 10u);
  EXPECT_EQ(T->Instruction_Number, PROGRAM_INSTRUCTIONS);
  // The first chunk is one instruction (the cycle limit of a new machine is
  // cycle 0); the second runs the rest of the program, its ticks accumulate and
  // are handed over at its end, when the run has already stopped.
  EXPECT_EQ(M->sim->now, 2u);
  EXPECT_EQ(T->max_accumulated_ticks, 2u * 500u);
  EXPECT_EQ(T->accumulated_delay_ticks, 0u);
  EXPECT_FALSE(T->in_chunky_mode);
}

TEST_F(Guest, ThreadInstructionLimitStopsFirst) {
  StopAfterThreadInstructions(T.get(), 3);
  StopAfterInstructions(M.get(), 10);
  GenericMachine__Run(M.get());
  EXPECT_EQ(stop_simulation, (uint32_t)STOP_SIM_INSTRCOUNT);
  EXPECT_EQ(T->Instruction_Number, 3u);
  EXPECT_EQ(T->Desired_Instruction_Number, ~0ull);
  EXPECT_EQ(M->Desired_Instruction_Number, 10u);
  GenericMachine__Run(M.get());  // on to the machine's limit
  EXPECT_EQ(M->Instruction_Number, 10u);
  EXPECT_EQ(M->Desired_Instruction_Number, ~0ull);
}

TEST_F(Guest, EngineReturningEarlyIsFollowedByOneInterpretedInstruction) {
  M->current_mode = MODE_FAST;
  M->CycleLimit = 1000000;
  fake.engine_runs = {10, 489};
  // With a chunk limit (a feature other than the mode) fast mode runs in the
  // chunk loop's engine passes of 500 instructions.
  int32_t saved_limit = chunk_instruction_limit;
  chunk_instruction_limit = 7;
  GenericMachine__Run(M.get());
  chunk_instruction_limit = saved_limit;
  ASSERT_EQ(fake.engine_asked.size(), 2u);
  EXPECT_EQ(fake.engine_asked[0], 500u);
  EXPECT_EQ(fake.engine_asked[1], 489u);
  EXPECT_EQ(T->Instruction_Number, 1u);  // the engine counts its own instructions
  EXPECT_EQ(T->_gpr[4].value, 10u);
}

TEST_F(Guest, StepRunsTheThreadAlone) {
  EXPECT_EQ(ThreadState__Step(T.get(), 0), 0u);
  EXPECT_EQ(ThreadState__Step(T.get(), 4), 4u);
  EXPECT_EQ(T->_gpr[3].value, 1u);
}

TEST_F(Guest, FetchFailuresAndModesWithoutFetch) {
  fake.translate_fails = true;
  EXPECT_EQ(one(), 1u);
  EXPECT_STREQ(T->curinst->why, "Instruction Translation Fault");
  EXPECT_EQ(T->_PC.value, START);
  fake.translate_fails = false;
  fake.read_fails = true;
  EXPECT_EQ(one(), 1u);
  EXPECT_STREQ(T->curinst->why, "Instruction Read Fails");
  fake.read_fails = false;
  M->current_mode = MODE_WARMUP;
  EXPECT_EQ(one(), 1u);
  EXPECT_STREQ(T->curinst->why, "Cached Instruction Read Fails");
  M->current_mode = MODE_SIMPLE;
  EXPECT_EQ(one(), 1u);
  EXPECT_EQ(T->curinst->why, nullptr);
  EXPECT_EQ(T->_gpr[4].value, 10u);
}

TEST_F(Guest, LittleEndianFetch) {
  T->_MSR.value |= 1;
  fake.put_word(START, 0x38A00007, true);  // li r5,7 stored little-endian
  EXPECT_EQ(one(), 1u);
  EXPECT_EQ(T->curinst->instbody, 0x38A00007u);
  EXPECT_EQ(T->_gpr[5].value, 7u);
}

TEST_F(Guest, IllegalAndUnimplementedInstructions) {
  fake.put_word(START, 0x00000000);
  EXPECT_EQ(one(), 1u);
  EXPECT_STREQ(T->curinst->why, "Illegal Instruction");
  ASSERT_EQ(fake.illegal, 1);
  EXPECT_EQ(fake.illegal_texts[0], "cannot decode instruction");
  EXPECT_EQ(T->curinst->Time_of_this_instruction, 1u);
  // subf has no routine in this program: its record holds the stub.
  fake.put_word(START, 0x7C642850);
  EXPECT_EQ(one(), 1u);
  EXPECT_STREQ(T->curinst->why, "Instruction Failed");
  EXPECT_EQ(fake.illegal, 2);
  // A routine that fails.
  fake.put_word(START, 0x7C000008);  // tw
  EXPECT_EQ(one(), 1u);
  EXPECT_STREQ(T->curinst->why, "Instruction Failed");
}

TEST_F(Guest, CyclesFromThroughputOrCPI) {
  fake.put_word(START, 0x38630001);
  fake.put_word(START + 4, 0x38630001);
  fake.put_word(START + 8, 0x38630001);
  T->curinst->Time_of_this_instruction = 0;
  one();
  EXPECT_EQ(T->curinst->Time_of_this_instruction, 1u);
  P->cpi = 0.5f;
  unsigned charged[2];
  for (unsigned& c : charged) {
    T->curinst->Time_of_this_instruction = 0;
    one();
    c = T->curinst->Time_of_this_instruction;
  }
  EXPECT_EQ(charged[0], 1u);
  EXPECT_EQ(charged[1], 0u);
}

TEST_F(Guest, PendingIPIWaitsForEE) {
  T->thread_id_in_machine = 2;
  T->_MSR.value &= ~0x8000ull;
  zemlo_pending_IPIs = 0x80000000u >> 2;
  one();
  EXPECT_EQ(fake.ipi, 0);
  EXPECT_EQ(zemlo_pending_IPIs, 0x80000000u >> 2);
  T->_MSR.value |= 0x8000;
  one();
  EXPECT_EQ(fake.ipi, 1);
  EXPECT_EQ(zemlo_pending_IPIs, 0u);
}

TEST_F(Guest, StuffedInstructionLeavesPC) {
  IOPDesc rec;
  INITIAL_IOP(&rec, T.get());
  rec.instbody = 0x38C00009;  // li r6,9
  EXPECT_EQ(StuffInstr(&rec), 1);
  EXPECT_EQ(T->_gpr[6].value, 9u);
  EXPECT_EQ(T->_PC.value, START);
  rec.instbody = 0;
  EXPECT_EQ(StuffInstr(&rec), 0);
  EXPECT_STREQ(rec.why, "Illegal Instruction");
}

TEST(InstructionRecords, PoolReusesRecords) {
  ThreadState T{};
  IOPDesc* a = get_Instruction(&T);
  uint64_t first = a->seq;
  a->update = 1;
  a->data_axd.ea = 0x1234;
  return_Instruction(a);
  IOPDesc* b = get_Instruction(&T);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b->T, &T);
  EXPECT_EQ(b->update, 0);
  EXPECT_GT(b->seq, first);
  EXPECT_EQ(b->data_axd.ea, 0x1234u);  // descriptors stay as they were left
  EXPECT_EQ(b->addr_axd.iop, b);
  // A record returned on another host thread goes to that thread's pool.
  IOPDesc* c = nullptr;
  std::thread([&] {
    return_Instruction(b);
    c = get_Instruction(&T);
  }).join();
  EXPECT_EQ(c, b);
  return_Instruction(c);
}

TEST(InstructionRecords, TemporaryRecordsShareTheNoOp) {
  ThreadState T1{}, T2{};
  IOPDesc r1, r2;
  INITIAL_IOP(&r1, &T1);
  INITIAL_IOP(&r2, &T2);
  EXPECT_EQ(r1.instbody, 0x60000000u);
  EXPECT_EQ(r1.instinfo, r2.instinfo);
  EXPECT_STREQ(r1.instinfo->name, "nop");
  EXPECT_EQ(r1.addr_axd.iop, nullptr);
}

// The counter is shared by all host threads: no number is handed out twice.
TEST(InstructionRecords, SequenceNumbersAreUniqueAcrossHostThreads) {
  constexpr int THREADS = 4, EACH = 20000;
  std::vector<std::vector<uint64_t>> got(THREADS);
  std::vector<std::thread> workers;
  for (int t = 0; t < THREADS; t++)
    workers.emplace_back([&, t] {
      for (int i = 0; i < EACH; i++) got[t].push_back(New_IOP_Global_Sequence_Number());
    });
  for (auto& w : workers) w.join();
  std::set<uint64_t> all;
  for (auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), (size_t)THREADS * EACH);
}

TEST(Time, RawTimeAndText) {
  GenericMachine M{};
  EXPECT_EQ(GetRawTime(&M), 0);
  EXPECT_STREQ(Prepare_Time(&M), "0");
  M.sim = tsim_new("t");
  EXPECT_EQ(GetRawTime(nullptr), 0);  // the remembered machine, at tick 0
  tsim_free(M.sim);
  Set_Time_Machine(nullptr);
}

TEST(ExternalDecoders, ResultsAreCombined) {
  ThreadState T{};
  EXPECT_EQ(ThreadState_check_decoders(&T, 1, nullptr), 0u);
  ThreadState_register_decoder(
      &T, [](void*, uint32_t w, void*) -> uint32_t { return w & 1; }, nullptr);
  EXPECT_EQ(LIBSIM__RegisterDecoder(
                &T, [](void*, uint32_t w, void*) -> uint32_t { return w & 2; }, nullptr),
            1);
  EXPECT_EQ(ThreadState_check_decoders(&T, 3, nullptr), 3u);
  EXPECT_EQ(ThreadState_check_decoders(&T, 4, nullptr), 0u);
  for (auto* d = (ExternalDecoder*)T.external_decoder; d;) {
    auto* next = d->next;
    pelko_free(d, __FILE__, __LINE__);
    d = next;
  }
}

// Per-thread debug files: one per machine thread (also beyond 16), a safe file
// name made of the thread's name, and an existing file is never written over.
TEST_F(Guest, PerThreadDebugFiles) {
  char dir[] = "/tmp/quendalor_dbg_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  char evil[] = "../x/y z";
  T->name = evil;
  T->thread_id_in_machine = 20;
  char file[64];
  Thread_Debug_File_Name(T.get(), file, sizeof file);
  EXPECT_STREQ(file, ".._x_y_z");
  FILE* keep = fopen(file, "w");
  fputs("keep me\n", keep);
  fclose(keep);
  debug_file_per_thread = 1;
  fake.put_word(START, 0x38630001);
  one();
  T->curinst->addr_axd.ea = START;
  DisassembleInstruction(T->curinst, "INSTRUCTION");
  debug_file_per_thread = 0;
  Close_Thread_Debug_Files(P.get());  // the core has no thread array here: nothing to close
  FILE* f = fopen(file, "r");
  char line[64] = {};
  ASSERT_NE(f, nullptr);
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  fclose(f);
  EXPECT_STREQ(line, "keep me\n");
  struct stat st;
  EXPECT_EQ(stat((std::string(file) + ".1").c_str(), &st), 0);
  char empty[] = "..";
  T->name = empty;
  Thread_Debug_File_Name(T.get(), file, sizeof file);
  EXPECT_STREQ(file, "thread20");
  T->name = name;
  EXPECT_EQ(chdir(old), 0);
}

namespace {
std::string captured;
int Capture(uint64_t, uint32_t, const char* text) {
  captured += text;
  return 0;
}
}  // namespace

TEST_F(Guest, InstructionDebugLine) {
  fake.put_word(START, 0x38630001);  // addi r3,r3,1
  one();
  std::string header =
      std::string("DEBUG: ") + Make_Print_Header(M.get(), 0, "t0") + "INSTRUCTION: ";
  captured.clear();
  mm_change_print_function(Capture, 0);
  set_debug_flag(DEBUG_INSTRUCTION, 1);
  CheckDebugInstruction(T->curinst);
  set_debug_flag(DEBUG_INSTRUCTION, 0);
  CheckDebugInstruction(T->curinst);  // off: nothing
  mm_change_print_function(nullptr, 0);
  EXPECT_EQ(captured, header + "PC=0x0000000000001000: [0x38630001]: addi    r3,r3,1\n");
}

TEST(ImixTables, ByPrivilegeLevel) {
  auto T = std::make_unique<ThreadState>();
  EXPECT_EQ(SelectImixTable(nullptr, 0), nullptr);
  uint64_t user[1], super[1], hyper[1];
  T->turbo.imix_table_user = user;
  T->turbo.imix_table_super = super;
  T->turbo.imix_table_hyper = hyper;
  EXPECT_EQ(SelectImixTable(T.get(), 0x4000), user);
  EXPECT_EQ(SelectImixTable(T.get(), 0), super);
  EXPECT_EQ(SelectImixTable(T.get(), 0x1000000000000000ull), hyper);
}

// One thread running alone: every instruction counts for one running thread and
// every server count scales 1.00.
TEST_F(Guest, ScalabilityOfOneThreadAlone) {
  M->mach_conf.scalability_analysis_enable = 1;
  Callback_Lists_Init();
  Callbacks_register_SimpleMode();
  using SwitchFn = void (*)(uint64_t, ThreadState*, int, int);
  SwitchFn switch_state = nullptr;
  for (Callback_Function* c = Callback_List_First(CB_THREAD_SWITCH_STATE); c; c = c->next)
    if (c->name && std::string(c->name) == "simple")
      switch_state = reinterpret_cast<SwitchFn>(c->function);
  ASSERT_NE(switch_state, nullptr);
  switch_state(0, T.get(), CPU_STALLED, CPU_RUNNING);
  EXPECT_EQ(first_active_thread(), T.get());
  GenericMachine__Run(M.get());
  captured.clear();
  mm_change_print_function(Capture, 0);
  print_scalability_report(T.get(), "t");
  mm_change_print_function(nullptr, 0);
  EXPECT_NE(captured.find("Instructions with   1 active Threads."), std::string::npos) << captured;
  EXPECT_NE(captured.find("(100.000%), [100.000%]"), std::string::npos) << captured;
  EXPECT_NE(captured.find("Servers: 256:, Scaling. dynamic:  1.00, static:  1.00"),
            std::string::npos)
      << captured;
  switch_state(0, T.get(), CPU_RUNNING, CPU_STALLED);
  EXPECT_EQ(first_active_thread(), nullptr);
  switch_state(0, T.get(), CPU_NOT_BOOTED, CPU_STALLED);  // changes nothing
  EXPECT_EQ(first_active_thread(), nullptr);
  Callback_Lists_Quit();
}

// Chunks that must not reach the engine: a decrementer already due gives one
// interpreted instruction, and so does any thread in transactional mode.
TEST_F(Guest, ChunksThatInterpretInsteadOfTheEngine) {
  M->current_mode = MODE_FAST;
  M->CycleLimit = 1000000;
  fake.dec_limit = 0;
  GenericMachine__Run(M.get());
  EXPECT_TRUE(fake.engine_asked.empty());
  EXPECT_EQ(T->Instruction_Number, PROGRAM_INSTRUCTIONS);
  fake.dec_limit = ~0ull;
  M->num_threads_in_htm_mode = 1;
  T->_PC.value = START;
  GenericMachine__Run(M.get());
  EXPECT_TRUE(fake.engine_asked.empty());
  EXPECT_EQ(T->Instruction_Number, 2 * PROGRAM_INSTRUCTIONS);
}

TEST_F(Guest, LimitStopsPrintNoExecutionStoppedLine) {
  captured.clear();
  mm_change_print_function(Capture, 0);
  StopAfterInstructions(M.get(), 4);
  GenericMachine__Run(M.get());
  fake.put_word(START + 16, 0x00000200);
  GenericMachine__Run(M.get());  // on to attn
  mm_change_print_function(nullptr, 0);
  size_t first = captured.find("** Execution stopped");
  ASSERT_NE(first, std::string::npos) << captured;
  EXPECT_EQ(captured.find("** Execution stopped", first + 1), std::string::npos);
  EXPECT_NE(captured.find("ATTN"), std::string::npos) << captured;
}
