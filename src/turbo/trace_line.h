// A small staged pipeline, the line: buffers travel round a ring of stages.
// Stage 0 is the thread that made the line: it takes empty buffers out and
// puts full ones in; stages 1 to n-1 each run on a host thread of their own,
// run the stage function on every buffer that reaches them and pass it on.
// With one stage there are no threads: the stage function runs on the
// caller's thread when a buffer is put in. Tokens (a buffer, or the stop token
// 1) travel through one-word mailboxes; waiting spins a little, then blocks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

typedef void (*line_stage_fn)(void* buffer, int stage);
typedef void* (*line_source_fn)(void);
typedef void (*line_sink_fn)(void* buffer);

constexpr uint64_t LINE_EMPTY = 0, LINE_STOP = 1;

struct line_s;

struct stage_s {
  line_stage_fn function;
  int32_t index;
  std::atomic<int32_t> thread_state;  // 0 no thread, 1 being started, 2 running
  std::atomic<uint64_t> mailbox;      // 0 empty, 1 stop, else a buffer
  stage_s* next;
  // Waiters block here after a short spin; every change of the mailbox or
  // the thread state wakes them.
  std::mutex lock;
  std::condition_variable changed;
};

struct line_s {
  line_source_fn source;
  line_sink_fn sink;
  stage_s* stages;
  int32_t n;
};

line_s* line_new(int n, line_stage_fn stage_fn, line_source_fn source_fn, line_sink_fn sink_fn);
void line_init(line_s* line, int n, line_stage_fn stage_fn, line_source_fn source_fn,
               line_sink_fn sink_fn);
void line_start(line_s* line);
void stage_put(stage_s* stage, uint64_t token);
void line_put(line_s* line, int i, uint64_t token);
uint64_t line_get(line_s* line, int i);
void line_stop(line_s* line);
void line_cleanup(line_s* line);
void line_free(line_s* line);
void* stage_child(void* stage);
