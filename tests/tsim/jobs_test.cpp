// Jobs: stacks and their cache, creation rules, the end of a job, fork, the
// context switch, and stack faults.
#include <unistd.h>
#include <xmmintrin.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/debug_flags.h"
#include "tsim/tsim_internal.h"
#include "tsim_fixture.h"

namespace {

using JobTest = TsimTest;

// Whether one byte at `p` can be read (write(2) to a pipe fails with EFAULT if not).
bool readable(const void* p) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  ssize_t r = write(fds[1], p, 1);
  close(fds[0]);
  close(fds[1]);
  return r == 1;
}

TEST_F(JobTest, StackMappingHasAGuardPageBelowTheRequestedSize) {
  ASSERT_EQ(tsim_page_size(), 4096u);
  job_p job = spawn("j", [] {});
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->stack_size, 69632u);
  const char* base = static_cast<const char*>(job->stack);
  EXPECT_FALSE(readable(base));
  EXPECT_FALSE(readable(base + 4095));
  EXPECT_TRUE(readable(base + 4096));
  EXPECT_TRUE(readable(base + 69631));
}

// Stacks of the usual size come several from one mapping: each still has its
// own guard page, and no two overlap.
TEST_F(JobTest, StacksMadeTogetherEachKeepTheirGuardPage) {
  std::vector<job_p> jobs;
  for (int i = 0; i < 40; i++) jobs.push_back(spawn("many", [] {}));
  for (size_t i = 0; i < jobs.size(); i++) {
    ASSERT_NE(jobs[i], nullptr);
    const char* base = static_cast<const char*>(jobs[i]->stack);
    EXPECT_FALSE(readable(base)) << i;
    EXPECT_TRUE(readable(base + 4096)) << i;
    EXPECT_TRUE(readable(base + jobs[i]->stack_size - 1)) << i;
    for (size_t k = 0; k < i; k++) {
      const char* other = static_cast<const char*>(jobs[k]->stack);
      EXPECT_TRUE(base + jobs[i]->stack_size <= other || other + jobs[k]->stack_size <= base)
          << i << " and " << k;
    }
  }
  run();
}

// Kernels of several host threads (an embedding host's machines) make their
// jobs' stacks at the same time: each gets a range of its own from the
// mappings they share, with its guard page.
TEST_F(JobTest, StacksMadeOnSeveralHostThreadsAtOnceDoNotOverlap) {
  constexpr int THREADS = 4, EACH = 128;
  const size_t len = JOB_STACK_SIZE_EXEC + tsim_page_size();
  std::vector<tsim_p> sims;
  for (int t = 0; t < THREADS; t++) sims.push_back(tsim_new("stacks"));
  std::vector<std::vector<char*>> made(THREADS);
  std::vector<std::thread> hosts;
  std::atomic<int> ready{0};
  for (int t = 0; t < THREADS; t++)
    hosts.emplace_back([&, t] {
      ready++;
      while (ready.load() < THREADS) {
      }
      for (int i = 0; i < EACH; i++)
        made[t].push_back(static_cast<char*>(job_stack_new(sims[t], len)));
    });
  for (std::thread& h : hosts) h.join();
  std::vector<char*> all;
  for (const auto& m : made) all.insert(all.end(), m.begin(), m.end());
  ASSERT_EQ(std::count(all.begin(), all.end(), nullptr), 0);
  std::sort(all.begin(), all.end());
  for (size_t i = 0; i < all.size(); i++) {
    EXPECT_FALSE(readable(all[i])) << "guard page of stack " << i;
    EXPECT_TRUE(readable(all[i] + len - 1)) << i;
    if (i > 0) {
      EXPECT_LE(all[i - 1] + len, all[i]) << "stacks " << i - 1 << " and " << i;
    }
  }
  for (char* base : all) munmap(base, len);
  for (tsim_p s : sims) tsim_free(s);
}

TEST_F(JobTest, StackRequestSizes) {
  struct Case {
    uint32_t request;
    uint32_t mapping;  // 0: refused
  } cases[] = {{0, 0}, {1, 8192}, {4096, 8192}, {4097, 12288}, {65536, 69632}, {0x80000000u, 0}};
  for (const Case& c : cases) {
    log().clear();
    job_p job = job_new_stack(
        sim, "sized", [](void*) {}, nullptr, c.request);
    if (c.mapping == 0) {
      EXPECT_EQ(job, nullptr) << c.request;
      EXPECT_TRUE(logged("stack size too small sized")) << c.request;
      EXPECT_TRUE(logged("job_new_exec failure for sized")) << c.request;
    } else {
      ASSERT_NE(job, nullptr) << c.request;
      EXPECT_EQ(job->stack_size, c.mapping) << c.request;
    }
  }
  run();
}

TEST_F(JobTest, CreationInheritsFromTheCreatingJob) {
  static tsim_time_domain domain = {nullptr, 3, 0};
  job_p child = nullptr;
  job_p outer = spawn("outer", [&] { child = spawn("child", [] {}); });
  job_set_priority(outer, 7);
  outer->job_time_to_cycle_scale_factor = 2.5;
  outer->job_time_domain = &domain;
  job_p plain = spawn("plain", [] {});
  EXPECT_EQ(job_get_priority(plain), 1);
  run();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(job_get_priority(child), 7);
  EXPECT_EQ(child->job_time_to_cycle_scale_factor, 2.5);
  EXPECT_EQ(child->job_time_domain, &domain);
}

TEST_F(JobTest, JobNumbersCountUpAndAreNotReused) {
  job_p a = spawn("a", [] {});
  job_p b = spawn("b", [] {});
  EXPECT_EQ(job_number(a), 0);
  EXPECT_EQ(job_number(b), 1);
  run();
  job_free(a);
  job_p c = spawn("c", [] {});
  EXPECT_EQ(job_number(c), 2);
  EXPECT_EQ(job_number(nullptr), -1);
  EXPECT_STREQ(job_name(c), "c");
  EXPECT_STREQ(job_name(nullptr), "");
}

TEST_F(JobTest, EndingJobWakesItsDoneCounterWaitersInTheSameTick) {
  counter_p done = counter_new(sim, "done");
  spawn_exec("worker", done, [this] {
    current_delay_ticks(25);
    note("worker ends");
  });
  EXPECT_EQ(counter_get(done), 1);
  spawn("owner", [&] {
    counter_sync(done);
    note("owner");
  });
  run();
  EXPECT_EQ(trace, (Trace{"worker ends@25", "owner@25"}));
  counter_free(done);
}

TEST_F(JobTest, DetachedJobIsReapedByTheNextCleanup) {
  job_p detached = spawn("detached", [] {});
  job_detach(detached);
  run();
  EXPECT_EQ(sim->tsim_zombie, detached);
  void* stack = detached->stack;
  job_p other = spawn("other", [] {});
  run();
  job_free(other);  // the next cleanup reaps the zombie
  EXPECT_EQ(sim->tsim_zombie, nullptr);
  EXPECT_EQ(detached->stack, nullptr);
  // Both stacks are cached; the next two jobs reuse them.
  job_p x = spawn("x", [] {});
  job_p y = spawn("y", [] {});
  EXPECT_TRUE(x->stack == stack || y->stack == stack);
  run();
}

TEST_F(JobTest, FreeingTheZombieExplicitlyClearsIt) {
  job_p detached = spawn("detached", [] {});
  job_detach(detached);
  run();
  ASSERT_EQ(sim->tsim_zombie, detached);
  job_free(detached);
  EXPECT_EQ(sim->tsim_zombie, nullptr);
}

TEST_F(JobTest, FreedJobsRecordAndStackAreReused) {
  job_p first = spawn("first", [] {});
  run();
  void* stack = first->stack;
  job_free(first);
  job_p second = spawn("second", [] {});
  EXPECT_EQ(second, first);         // the record comes back from the free list
  EXPECT_EQ(second->stack, stack);  // the mapping from the stack cache
  run();
  // A different size takes a fresh mapping.
  job_free(second);
  job_p big = job_new_stack(
      sim, "big", [](void*) {}, nullptr, 3 * 65536);
  EXPECT_NE(big->stack, stack);
  run();
}

TEST_F(JobTest, ForkContinuesInTheChildAtTheCurrentTick) {
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
  // Fork copies frames and relocates their frame pointers; clang's sanitizer
  // addresses locals through a frame base kept outside the frame-pointer chain.
  GTEST_SKIP() << "stack-copying fork needs frame-pointer addressing of locals";
#endif
#endif
  static int child_runs, parent_runs;
  static job_p forked;
  static Tick child_tick;
  child_runs = parent_runs = 0;
  struct Body {
    static __attribute__((noinline)) void forker(void*) {
      current_delay_ticks(12);
      volatile int local = 41;
      job_p j = job_new_fork(tsim_active_job->sim, "child", nullptr, 0);
      if (j == nullptr) {
        child_runs++;
        child_tick = tsim_active_job->sim->now;
        local = local + 1;
#ifndef __SANITIZE_ADDRESS__
        // The copied frame keeps its locals (the sanitizer addresses them
        // through a saved frame base, which still points at the parent's frame).
        if (local != 42) child_runs = -100;
#endif
        return;  // ends the child
      }
      forked = j;
      parent_runs++;
    }
  };
  job_new(sim, "forker", Body::forker, nullptr);
  run();
  EXPECT_EQ(parent_runs, 1);
  EXPECT_EQ(child_runs, 1);
  EXPECT_EQ(child_tick, 12u);
  ASSERT_NE(forked, nullptr);
  EXPECT_STREQ(job_name(forked), "child");
  EXPECT_EQ(forked->proxy.proxy_state, (uint32_t)JOB_TERMINATED);
}

TEST_F(JobTest, FloatingPointControlTravelsWithEachJob) {
  unsigned seen_a = 0, seen_b = 0, default_csr = _mm_getcsr();
  spawn("a", [&] {
    _mm_setcsr((_mm_getcsr() & ~0x6000u) | 0x4000u);  // round up
    current_nice();
    current_delay_ticks(1);
    seen_a = _mm_getcsr();
  });
  spawn("b", [&] {
    current_nice();
    seen_b = _mm_getcsr();
  });
  run();
  EXPECT_EQ(seen_a & 0x6000u, 0x4000u);
  EXPECT_EQ(seen_b & 0x6000u, default_csr & 0x6000u);
  EXPECT_EQ(_mm_getcsr(), default_csr);
}

TEST_F(JobTest, CleaningUpAWaitingJobReleasesItsWaits) {
  counter_p c = counter_new(sim, "never");
  counter_set(c, 1);
  job_p waiter = spawn("waiter", [&] { counter_wait(c, 1000); });
  volatile uint32_t stop = 0;
  spawn("stopper", [&] { stop = 1; });
  tsim_run(sim, &stop);  // waiter waits on c with a timeout proxy on the ready list
  EXPECT_EQ(ticks_until_next_event(), 1000u);
  EXPECT_EQ(jobq_count(&c->waiting), 1);
  job_free(waiter);
  EXPECT_EQ(jobq_count(&c->waiting), 0);
  EXPECT_EQ(ticks_until_next_event(), TSIM_MAX_TICK);
  counter_free(c);
}

// Recurses until the stack runs out.
__attribute__((noinline)) int deep(int n) {
  volatile char pad[512];
  pad[0] = (char)n;
  if (n < 0) return 0;  // never: n only grows
  return deep(n + 1) + pad[0];
}

TEST(JobDeathTest, StackOverflowIntoTheGuardPageIsReportedByJobName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        tsim_p sim = tsim_new("overflow");
        job_new(
            sim, "deep recursion", [](void*) { deep(0); }, nullptr);
        tsim_run(sim, nullptr);
      },
      "Stack overflow in job 'deep recursion'");
}

TEST_F(JobTest, StackDebugModeGrowsTheStackPageByPage) {
  debug_state[DEBUG_JOB_STACKS] = 1;
  static uint32_t faults;
  faults = 0;
  job_p job = job_new(
      sim, "grower",
      [](void*) {
        char buf[5 * 4096];
        __asm__ volatile("" : : "r"(buf) : "memory");  // the whole array lives on the stack
        for (size_t i = 0; i < sizeof buf; i += 512) static_cast<volatile char*>(buf)[i] = 1;
        __asm__ volatile("" : : : "memory");  // the count is read after the faults
        faults = tsim_active_job->stack_fault_count;
      },
      nullptr);
  debug_state[DEBUG_JOB_STACKS] = 0;
  ASSERT_NE(job, nullptr);
  run();
  EXPECT_GE(faults, 5u);
  EXPECT_LE(faults, 8u);
  job_free(job);
  EXPECT_EQ(sim->retired_job_count, 1u);
  EXPECT_EQ(sim->largest_stack_fault_count, faults);
  EXPECT_STREQ(sim->largest_stack_fault_job_name, "grower");
  tsim_free(sim);
  EXPECT_TRUE(logged("STACK Utilization. Total Stack Pages Used"));
  sim = tsim_new("again");
}

static int translator_hook(int, siginfo_t*, void* context) {
  // Skip the faulting 2-byte load (mov (%rax),%eax is generated below).
  ucontext_t* uc = static_cast<ucontext_t*>(context);
  uc->uc_mcontext.gregs[REG_RIP] += 2;
  return 1;
}

TEST_F(JobTest, FaultOutsideJobStacksIsOfferedToTheThreadsHookFirst) {
  tsim_sig11_handler_FunctionP old = tsim_set_handler(translator_hook);
  int value = 0;
  spawn("faulter", [&] {
    void* bad = reinterpret_cast<void*>(16);
    __asm__ volatile("movl (%1), %0" : "=r"(value) : "r"(bad) : "memory");
    value = 7;
  });
  run();
  EXPECT_EQ(tsim_set_handler(old), translator_hook);
  EXPECT_EQ(value, 7);
}

}  // namespace
