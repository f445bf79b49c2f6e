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
// Checks the memory triggers of a load or store overlapping [address, address +
// length): kind 1 effective-address, 0 real-address triggers; with fire set the
// matching triggers run (an action may set a stop cause). Non-zero on a match.
int Trigger_Memory__Check_Addr(GenericMachine *machine, ThreadState *thread, uint64_t address, int length, int kind,
                               int func, int obj_id, uint64_t instruction_number, int fire);
}
