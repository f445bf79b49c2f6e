// Spaces, pools, buffers, modules, backtraces and assertions.
#include <cstring>

#include "tsim_fixture.h"

namespace {

using SpaceTest = TsimTest;

// The second put must leave the free list as it was. If it linked the block in twice, two later
// gets could return the same address, which the checks on b and c would catch.
TEST_F(SpaceTest, DoublePutIsReportedAndTheBlockIsHandedOutOnce) {
  alignas(16) static char arena[1024];
  space_p space = space_new(arena, sizeof arena);
  void* a = space_get(space, 40, __FILE__, __LINE__);
  ASSERT_NE(a, nullptr);
  space_put(a);
  space_put(a);
  EXPECT_TRUE(logged("put, avail = 1"));
  void* b = space_get(space, 40, __FILE__, __LINE__);
  void* c = space_get(space, 40, __FILE__, __LINE__);
  EXPECT_NE(b, c);
  EXPECT_TRUE(b == a || c == a);
  EXPECT_EQ(space_new(arena, 20), nullptr);
  EXPECT_TRUE(logged("20 is too small"));
}

TEST_F(SpaceTest, FirstFitSplitsOnlyWhenTheRestIsWorthIt) {
  // A block's size includes its header, so a 64-byte request takes 64 + header bytes.
  const size_t header = sizeof(space_entry_s);
  const size_t length = 64 + header;  // a request of 64 bytes
  struct Case {
    size_t spare;
    bool split;
  } cases[] = {{35, false}, {36, true}};
  for (const Case& k : cases) {
    alignas(16) static char arena[512];
    // The space itself uses 24 bytes, leaving one free block of length + spare. With 35 spare the
    // request gets the whole block and avail becomes null; with 36 the rest stays behind as a free
    // block of size 36, header included.
    space_p space = space_new(arena, 24 + length + k.spare);
    ASSERT_NE(space, nullptr);
    ASSERT_NE(space_get(space, 64, __FILE__, __LINE__), nullptr);
    if (k.split) {
      ASSERT_NE(space->avail, nullptr);
      EXPECT_EQ(space->avail->size, k.spare);
    } else {
      EXPECT_EQ(space->avail, nullptr);
    }
  }
}

TEST_F(SpaceTest, ExhaustedSpaceCoalescesFreedNeighbours) {
  // Room for exactly three blocks of 96 bytes, headers included, so a fourth get fails even for 8
  // bytes. Freeing the first two leaves 192 adjoining bytes.
  alignas(16) static char arena[24 + 3 * 96];
  space_p space = space_new(arena, sizeof arena);
  void* p[3];
  for (void*& x : p)
    ASSERT_NE(x = space_get(space, 96 - sizeof(space_entry_s), __FILE__, __LINE__), nullptr);
  EXPECT_EQ(space_get(space, 8, __FILE__, __LINE__), nullptr);
  space_put(p[0]);
  space_put(p[1]);
  // Neither free block alone holds 150 bytes; merged they do.
  EXPECT_NE(space_get(space, 150, __FILE__, __LINE__), nullptr);
}

TEST_F(SpaceTest, PoolsAndBuffers) {
  heap_s h;
  heap_init(&h, space_default(), 4);
  // The item size is raised from the 4 bytes asked for to 8.
  EXPECT_EQ(h.size, 8u);
  void* e = heap_get(&h);
  heap_put(&h, e);
  EXPECT_EQ(h.count, 1u);
  EXPECT_EQ(heap_get(&h), e);
  heap_put(&h, e);
  heap_cleanup(&h);
  EXPECT_EQ(h.count, 0u);

  buffer_s b;
  buffer_init(&b, space_default(), 0);
  ASSERT_TRUE(buffer_ensure(&b, 10));
  // The buffer grows beyond the request, 138 bytes for 10, and every byte must start as zero.
  ASSERT_EQ(buffer_size(&b), 138u);
  for (size_t i = 0; i < 138; i++) ASSERT_EQ(static_cast<char*>(buffer_data(&b))[i], 0);
  static_cast<char*>(buffer_data(&b))[5] = 'x';
  // With 4-byte ints, 100 elements reach 400 bytes, past the 138 held, so this call has to grow
  // the buffer. The marker at byte 5 shows whether the old contents survive.
  int* slot = static_cast<int*>(buffer_array(&b, sizeof(int), 100));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, 0);
  EXPECT_EQ(static_cast<char*>(buffer_data(&b))[5], 'x');  // kept across growth
  buffer_cleanup(&b);
  EXPECT_EQ(buffer_size(&b), 0u);
}

struct ModuleLog {
  std::vector<std::string> events;
};
ModuleLog module_log;

// Zeroes the counter so that each job starts from 0, whatever the memory held before.
void* job_init_hook(module_p, job_p job, void* memory) {
  module_log.events.push_back(std::string("init ") + job_name(job));
  memset(memory, 0, sizeof(int));
  return memory;
}
// Runs while the job's data can still be read, so the final count gets into the log.
void job_exit_hook(module_p, job_p job, void* data) {
  module_log.events.push_back(std::string("exit ") + job_name(job) + " " +
                              std::to_string(*static_cast<int*>(data)));
}
// The id of -1 means not yet registered; the first module_for_job call gives it a real one.
module_s counting_module = {-1, 0, nullptr, nullptr, sizeof(int), job_init_hook, job_exit_hook};

TEST_F(SpaceTest, ModuleJobDataIsMadeOnFirstUseAndReleasedWhenTheJobEnds) {
  module_log.events.clear();
  for (const char* name : {"a", "b"}) {
    spawn(name, [] {
      int* n = static_cast<int*>(module_for_job(&counting_module, tsim_active_job));
      (*n)++;
      int* again = static_cast<int*>(module_for_job(&counting_module, tsim_active_job));
      EXPECT_EQ(again, n);
      (*again)++;
    });
  }
  run();
  // Each job counts 0, 1, 2 through the same pointer. Job a never blocks, so its exit comes before
  // b's init.
  EXPECT_EQ(module_log.events,
            (std::vector<std::string>{"init a", "exit a 2", "init b", "exit b 2"}));
  EXPECT_GE(counting_module.id, 0);
  // Adding a registered module again returns its existing id.
  EXPECT_EQ(module_add(&counting_module), counting_module.id);
}

TEST_F(SpaceTest, JobBacktraceNamesTheFunctionsOfASuspendedJob) {
  counter_p c = counter_new(sim, "never");
  // A nonzero count keeps the counter closed, so the sleeper is still suspended when the tracer
  // runs. Spawn order matters, as the expected log lines name the jobs by number.
  counter_set(c, 1);
  spawn("sleeper", [=] { counter_sync(c); });
  spawn("tracer", [=] {
    tsim_jobs_stack_trace();
    tsim_jobnum_stack_trace(0);
  });
  run();
  EXPECT_TRUE(logged("Trace for dynamic job (0) 'sleeper'"));
  EXPECT_TRUE(logged("Trace for dynamic job (1) 'tracer' cannot be shown for the active job."));
  // Frames carry names: exported ones from the loader, static ones (the
  // job's entry) from the program's symbol table.
  EXPECT_TRUE(logged("#0\t"));
  EXPECT_TRUE(logged("#1\t"));
  EXPECT_TRUE(logged("real_job_entry") || logged("job_start_trampoline")) << log();
  // The sleeper is still waiting on the counter at this point.
  counter_force_free(c);
}

TEST_F(SpaceTest, FailedAssertionIsReported) {
  EXPECT_EQ(CURRENT_ASSERT(1 == 1, "fine"), 1);
  EXPECT_TRUE(log().empty());
  // A failed assertion returns 0 and lets the caller go on; the error bit in stop_simulation is
  // what asks the run to stop.
  EXPECT_EQ(CURRENT_ASSERT(2 < 1, "value %d", 42), 0);
  EXPECT_TRUE(logged("Assertion failure in"));
  EXPECT_TRUE(logged("value 42"));
  EXPECT_TRUE(stop_simulation & STOP_SIM_ERROR);
}

// Holds only when the tests run without a debugger attached.
TEST_F(SpaceTest, DebuggerProbeReadsTheTracerOfThisProcess) {
  // Under a plain test run nothing traces the process.
  EXPECT_EQ(tsim_debugger_attached(), 0);
}

}  // namespace
