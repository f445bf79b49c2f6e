// Triggers of a machine: keyed tables of PID tracks, system-call triggers and
// cycle triggers, and the trigger table that holds them.
#pragma once

#include <cstdint>

struct GenericMachine;
struct ThreadState;

extern "C" {
// Offers a system call to the machine's system-call triggers: non-zero when a
// trigger served it.
int Trigger_Syscall__Check(GenericMachine *machine, ThreadState *thread, int32_t number);
// Tells the PID tracks that a thread now runs process pid: 1 without a track.
int Trigger_PID__Check(GenericMachine *machine, ThreadState *thread, uint64_t pid);
}
