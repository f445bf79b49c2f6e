// Guest services: the emulated system calls of standalone programs.
#pragma once

#include <cstdint>

struct IOPDesc;
struct ThreadState;

// Linux PowerPC system-call numbers and names, row i holding number i.
struct Syscall_Info {
  uint64_t number;
  const char *name;
};
constexpr int NUM_SYSCALL_INFO = 326;
extern const Syscall_Info syscall_info[NUM_SYSCALL_INFO];

extern "C" {
// Serves the system call of a standalone program (number in GPR0, arguments
// in GPR3 to GPR8, result in GPR3).
void HandleSystemCall(IOPDesc *iop);
// Forgets every host descriptor the guest opened and closes them.
void Syscall_Close_Guest_Descriptors(void);
}

// Translation of PowerPC Linux open(2) flags into the host's flags.
int Syscall_Translate_Open_Flags(uint64_t ppc_flags);
