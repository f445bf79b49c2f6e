// Services the commands call whose owners are not built yet: the translator's
// trace libraries. They are weak references; each call site tests for null
// and goes on without the service.
// When an owner provides one, its header replaces the declaration here (the
// weak-reference check fails while a definition and a declaration disagree).
#pragma once

#include <cstdint>

extern "C" {
void TRC_SET_PID(uint64_t pid) __attribute__((weak));
}
