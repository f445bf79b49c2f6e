// Services of the translator that firmware calls: the parallel translator's
// delay balance and halt note (turbo/pturbo.h) and the trace libraries'
// process switch (turbo/trace.h). They are weak references, so that links
// without the translator (firmware's unit tests) go on without them: each call
// site tests for null. The declarations match their owners' (the
// weak-reference check fails while a definition and a declaration disagree).
#pragma once

#include <cstdint>

struct ThreadState;

extern "C" {
// 1 when the thread runs in parallel turbo and the ticks were added to its balance.
int pturbo_add_bogus_delay(ThreadState* T, uint64_t ticks) __attribute__((weak));
void turbo_note_bogus_halt(ThreadState* T) __attribute__((weak));
void TRC_SET_PID(uint64_t pid) __attribute__((weak));
}
