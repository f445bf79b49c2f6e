// Guest services: the emulated system calls of standalone programs.
#pragma once

#include <cstdint>

struct IOPDesc;
struct ThreadState;

// Linux PowerPC system-call numbers and names, row i holding number i.
struct Syscall_Info {
  uint64_t number;
  const char* name;
};
constexpr int NUM_SYSCALL_INFO = 453;
extern const Syscall_Info syscall_info[NUM_SYSCALL_INFO];

extern "C" {
// Serves the system call of a standalone program (number in GPR0, arguments
// in GPR3 to GPR8, result in GPR3); 1 when the call set the PC itself (a
// signal handler starts or returns), 0 when the program goes on after it.
int HandleSystemCall(IOPDesc* iop);
// Forgets every host descriptor the guest opened and closes them.
void Syscall_Close_Guest_Descriptors(void);
}
// Ends the thread's standalone program as the signal ends a Linux process
// (status 128 + the signal), naming the cause; 0 when the thread has no
// program to end.
int Syscall_Program_Signalled(ThreadState* T, int signal, uint64_t pc, const char* cause);

// The support-call interface: codes 0 to 226 have rows in the code table.
constexpr int SIM_SUPPORT_CODES = 227;
extern "C" {
// Runs the support call selected by GPR3; 1 when the call completed (the PC
// then advances), 0 when it did not.
uint32_t SimSupport(IOPDesc* iop);
// GPRn as a support call reads its argument (with the register's read triggers).
uint64_t SimSupport_Arg(IOPDesc* iop, int n);
// The name of a code of the table, or null for a pass-through code.
const char* SimSupport_Code_Name(uint64_t code);

// Idle skip: the switch, the delay in cycles (0: up to the next event), and
// the delay in ticks a halt of the thread would take now.
extern uint64_t BogusHaltDelay;
uint32_t Get_BogusHalt(void);
void Set_BogusHalt(uint32_t on);
uint64_t BogusHalt_Delay_Ticks(ThreadState* T);
// What the idle skip of one pass of the thread over a branch to itself waits
// now: 0 when it waits nothing (off, or an interrupt pending), all ones when
// it waits up to the next event, else the ticks.
uint64_t BogusHalt_Pass_Wait(ThreadState* T);
// Idle skip of a thread: 1 when an interrupt is pending (nothing delayed).
uint32_t BogusHalt_Thread(ThreadState* T);
}
// Idles a thread whose priority dropped (a halt of the idle skip).
void SimBogusHalt(ThreadState* T);

// Translation of PowerPC Linux open(2) flags into the host's flags.
int Syscall_Translate_Open_Flags(uint64_t ppc_flags);
// And back: the PowerPC flags of the host's status flags.
uint64_t Syscall_Guest_Open_Flags(int host_flags);
