// The staged pipeline that carries trace buffers between the simulator and
// the analysis threads.
#include "turbo/trace_line.h"

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Polls that yield the processor before a waiter blocks.
constexpr int SPIN_POLLS = 200;

// Once the polls are used up, ready runs with the stage's lock held, so it must not take that
// lock; the 5 ms limit makes a sleeper test again even without a notify.
template <class Ready>
void stage_wait(stage_s* s, Ready ready) {
  for (int i = 0; i < SPIN_POLLS; i++) {
    if (ready()) return;
    sched_yield();
  }
  std::unique_lock<std::mutex> g(s->lock);
  while (!ready()) s->changed.wait_for(g, std::chrono::milliseconds(5));
}

void stage_notify(stage_s* s) {
  // A waiter holds this lock from its test until it sleeps, so a change stored before this call is
  // either seen by that test or wakes the sleeper.
  std::lock_guard<std::mutex> g(s->lock);
  s->changed.notify_all();
}

void set_mailbox(stage_s* s, uint64_t token) {
  s->mailbox.store(token, std::memory_order_release);
  stage_notify(s);
}

// Empties a mailbox known to hold a buffer and answers the buffer.
uint64_t take(stage_s* s) {
  // The load and the later store are two steps, which holds up because one thread empties a given
  // mailbox and putters wait while it is full.
  uint64_t t = s->mailbox.load(std::memory_order_acquire);
  set_mailbox(s, LINE_EMPTY);
  return t;
}

bool holds_something(stage_s* s) {
  return s->mailbox.load(std::memory_order_acquire) != LINE_EMPTY;
}

}  // namespace

line_s* line_new(int n, line_stage_fn stage_fn, line_source_fn source_fn, line_sink_fn sink_fn) {
  auto* line = new line_s{};
  line_init(line, n, stage_fn, source_fn, sink_fn);
  return line;
}

void line_init(line_s* line, int n, line_stage_fn stage_fn, line_source_fn source_fn,
               line_sink_fn sink_fn) {
  if (n < 1) n = 1;
  line->source = source_fn;
  line->sink = sink_fn;
  line->n = n;
  line->stages = new stage_s[(size_t)n];
  for (int i = 0; i < n; i++) {
    stage_s& s = line->stages[i];
    s.function = stage_fn;
    s.index = i;
    s.thread_state.store(i == 0 ? 2 : 0);
    s.mailbox.store(LINE_EMPTY);
    // With n = 3 the ring is 0, 1, 2, 0; with n = 1 the stage is its own next, which stage_put
    // tests for.
    s.next = &line->stages[(i + 1) % n];
  }
}

void line_start(line_s* line) {
  if (line->n == 1) {
    stage_put(&line->stages[0], (uint64_t)(uintptr_t)line->source());
    return;
  }
  // Room for n buffers exists before any is taken out: with n = 3 they can rest at stages 0, 2 and
  // 1. A buffer's address must be neither 0 nor 1, the two reserved tokens.
  for (int i = 0; i < line->n; i++) line_put(line, 1, (uint64_t)(uintptr_t)line->source());
}

void stage_put(stage_s* s, uint64_t token) {
  if (s->next == s) {
    if (token != LINE_STOP) s->function(reinterpret_cast<void*>(token), 0);
    set_mailbox(s, token);
    return;
  }
  // Threads start at the first put; stage 0 begins in state 2 and so never gets one.
  if (s->index > 0 && s->thread_state.load() == 0) {
    s->thread_state.store(1);
    std::thread(stage_child, s).detach();
  }
  // A stop token counts as free room because stage_child leaves it in the mailbox when it ends.
  stage_wait(s, [s] {
    uint64_t m = s->mailbox.load(std::memory_order_acquire);
    return m == LINE_EMPTY || m == LINE_STOP;
  });
  set_mailbox(s, token);
}

void line_put(line_s* line, int i, uint64_t token) { stage_put(&line->stages[i % line->n], token); }

uint64_t line_get(line_s* line, int i) {
  stage_s* s = &line->stages[i % line->n];
  stage_wait(s, [s] { return holds_something(s); });
  // The stop token stays in place, so a later get answers it too.
  if (s->mailbox.load(std::memory_order_acquire) == LINE_STOP) return LINE_STOP;
  return take(s);
}

void* stage_child(void* arg) {
  auto* s = static_cast<stage_s*>(arg);
  s->thread_state.store(2);
  fprintf(stderr, "stage_child called for idx %d\n", s->index);
  for (;;) {
    stage_wait(s, [s] { return holds_something(s); });
    uint64_t t = s->mailbox.load(std::memory_order_acquire);
    if (t == LINE_STOP) {
      stage_put(s->next, LINE_STOP);
      // The stopper may free the stage once it sees the state 0 and has
      // taken the lock after it: nothing here touches the stage afterwards.
      std::lock_guard<std::mutex> g(s->lock);
      s->thread_state.store(0);
      s->changed.notify_all();
      return nullptr;
    }
    // Emptying the mailbox before the work lets the stage behind put its next buffer meanwhile.
    take(s);
    s->function(reinterpret_cast<void*>(t), s->index);
    stage_put(s->next, t);
  }
}

void line_stop(line_s* line) {
  stage_s* zero = &line->stages[0];
  if (line->n == 1) {
    // With one stage this waits until a buffer taken out has been put back.
    stage_wait(zero, [zero] { return holds_something(zero); });
    uint64_t t = zero->mailbox.load(std::memory_order_acquire);
    if (t == LINE_STOP) {
      stage_put(zero, LINE_STOP);
      return;
    }
    take(zero);
    stage_put(zero, LINE_STOP);
    line->sink(reinterpret_cast<void*>(t));
    return;
  }
  // The stop token travels behind the buffers already in the ring, so the loop sinks those before
  // it meets the token.
  line_put(line, 1, LINE_STOP);
  for (;;) {
    stage_wait(zero, [zero] { return holds_something(zero); });
    if (zero->mailbox.load(std::memory_order_acquire) == LINE_STOP) break;
    line->sink(reinterpret_cast<void*>(take(zero)));
  }
  // Ascending order matters: a stage reaches state 0 only after its put has started the next
  // stage's thread if it had none.
  for (int i = 1; i < line->n; i++) {
    stage_s* s = &line->stages[i];
    stage_wait(s, [s] { return s->thread_state.load() == 0; });
    std::lock_guard<std::mutex> g(s->lock);
  }
}

void line_cleanup(line_s* line) { line_stop(line); }

// The stages are deleted only after line_stop has seen every thread finish.
void line_free(line_s* line) {
  if (!line) return;
  line_cleanup(line);
  delete[] line->stages;
  delete line;
}
