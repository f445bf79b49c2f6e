// Services the machine calls whose owners are not built yet: parts of the
// translator. They are weak references; each call site tests for null and
// goes on without the service.
// When an owner provides one, its header replaces the declaration here (the
// weak-reference check fails while a definition and a declaration disagree).
#pragma once

#include <cstdint>

struct GenericMachine;
struct MemoryClient;

extern "C" {
void quit_turbo_performance_mode(GenericMachine* M) __attribute__((weak));
void pturbo_stop_all(const char* why) __attribute__((weak));
}
