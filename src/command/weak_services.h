// Services the commands call whose owners are not built yet: the translator,
// its trace libraries, and the command server. They are weak
// references; each call site tests for null and goes on without the service.
// When an owner provides one, its header replaces the declaration here (the
// weak-reference check fails while a definition and a declaration disagree).
#pragma once

#include <cstdint>

struct GenericMachine;
struct Tcl_Interp;

extern "C" {
void TRC_SET_PID(uint64_t pid) __attribute__((weak));
void PelkoServer_Init(Tcl_Interp* interp) __attribute__((weak));
void tt_memtrigger_reset(void) __attribute__((weak));
}
