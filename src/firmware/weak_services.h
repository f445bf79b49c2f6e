// Services firmware calls whose owners are not built yet: the parallel
// translator's delay balance and exit notes, and the trace libraries' process
// switch. They are weak references; each call site tests for null and goes on
// without the service. When an owner provides one, its header replaces the
// declaration here (the weak-reference check fails while a definition and a
// declaration disagree).
#pragma once

#include <cstdint>

struct ThreadState;

extern "C" {
// 1 when the thread runs in parallel turbo and the ticks were added to its balance.
int pturbo_add_bogus_delay(ThreadState* T, uint64_t ticks) __attribute__((weak));
void turbo_note_bogus_halt(ThreadState* T) __attribute__((weak));
void TRC_SET_PID(uint64_t pid) __attribute__((weak));
}
