// The handlers of the support-call codes: one routine per code, taking the
// instruction record of the support instruction, reading its arguments from
// GPR4 upward (with their read triggers) and leaving its result in GPR3.
// Each returns 1 when the call completed, 0 when it did not (guest memory
// read with interrupts enabled raised a storage interrupt).
#pragma once

#include <cstdint>

struct IOPDesc;
struct ThreadState;

typedef uint32_t (*SimSupport_Handler)(IOPDesc* iop);

// The handler of a code, or null when the dispatcher treats the code itself
// (or hands it to the callthru callbacks).
SimSupport_Handler SimSupport_Handler_For(uint64_t code);

// ----- console, output lines, host stream and host files -----
uint32_t SimConsoleWrite(IOPDesc* iop);      // 0
uint32_t SimStreamOpen(IOPDesc* iop);        // 16
uint32_t SimStreamClose(IOPDesc* iop);       // 17
uint32_t SimStreamRead(IOPDesc* iop);        // 18
uint32_t SimStreamWrite(IOPDesc* iop);       // 19
uint32_t SimProbeString(IOPDesc* iop);       // 26
uint32_t SimStateDump(IOPDesc* iop);         // 52
uint32_t SimFileOpen(IOPDesc* iop);          // 53
uint32_t SimFileClose(IOPDesc* iop);         // 54
uint32_t SimFileRead(IOPDesc* iop);          // 55
uint32_t SimFileWrite(IOPDesc* iop);         // 56
uint32_t SimFileSeek(IOPDesc* iop);          // 57
uint32_t SimFileEOF(IOPDesc* iop);           // 58
uint32_t SimConsoleRead(IOPDesc* iop);       // 60
uint32_t SimLogStats(IOPDesc* iop);          // 85
uint32_t SimHexDump(IOPDesc* iop);           // 125
uint32_t SimProbeShortString(IOPDesc* iop);  // 149
uint32_t SimDebugString(IOPDesc* iop);       // 151
uint32_t SimHostPrint(IOPDesc* iop);         // 173
uint32_t SimPrintGPR4(IOPDesc* iop);         // 183
uint32_t SimConsolePrintf(IOPDesc* iop);     // 187
uint32_t SimPrintGPR4Tagged(IOPDesc* iop);   // 188
uint32_t SimFileTell(IOPDesc* iop);          // 189
// Closes every host file and the host stream the guest left open.
extern "C" void SimSupport_Close_Host_Files(void);

// ----- software interrupt state and inter-processor interrupts -----
uint32_t SimDeviceIntRegister(IOPDesc* iop);      // 3
uint32_t SimDeviceIntUnregister(IOPDesc* iop);    // 4
uint32_t SimGetInterruptingDevice(IOPDesc* iop);  // 7
uint32_t SimTakeExternalInt(IOPDesc* iop);        // 11
uint32_t SimSetExternalMask(IOPDesc* iop);        // 12
uint32_t SimRaiseExternalInt(IOPDesc* iop);       // 13
uint32_t SimSteerExternalInt(IOPDesc* iop);       // 14
uint32_t SimLowerExternalInt(IOPDesc* iop);       // 15
uint32_t SimInterruptEOI(IOPDesc* iop);           // 21
uint32_t SimSendIPI(IOPDesc* iop);                // 65

// The process-wide software interrupt words (level i is bit 0x80000000 >> i).
struct SimDevice_Info {
  uint32_t level;
  uint32_t pending;
  uint32_t registered;
};
extern "C" {
extern uint32_t pending_external_interrupts;
extern uint32_t pending_external_mask;
extern uint32_t temp_external_mask;
extern uint32_t external_steering[32];
extern SimDevice_Info simDeviceInfo[3];
}

// ----- guest locks, gates and barriers -----
uint32_t SimGateNew(IOPDesc* iop);         // 132
uint32_t SimGateFree(IOPDesc* iop);        // 133
uint32_t SimGateEnter(IOPDesc* iop);       // 134
uint32_t SimGateLeave(IOPDesc* iop);       // 135
uint32_t SimUserLockInit(IOPDesc* iop);    // 137
uint32_t SimBarrier(IOPDesc* iop);         // 138
uint32_t SimUserUnlock(IOPDesc* iop);      // 139
uint32_t SimUserLock(IOPDesc* iop);        // 140
uint32_t SimUserTryLock(IOPDesc* iop);     // 141
uint32_t SimKernelTryLock(IOPDesc* iop);   // 144
uint32_t SimKernelLock(IOPDesc* iop);      // 145
uint32_t SimKernelUnlock(IOPDesc* iop);    // 146
uint32_t SimKernelLockInit(IOPDesc* iop);  // 147
uint32_t SimBarrierInit(IOPDesc* iop);     // 148
uint32_t SimStallStart(IOPDesc* iop);      // 167
uint32_t SimStallEnd(IOPDesc* iop);        // 168

constexpr int SIM_MAX_LOCKS = 16384;
constexpr int SIM_STALL_THREADS = 512;
// Slot of a kernel-lock key; a slot above SIM_MAX_LOCKS - 1 when every slot
// holds another key.
int kernel_lock_slot(int32_t key);
extern "C" {
extern uint64_t total_lock_stall[SIM_STALL_THREADS];
extern uint64_t total_barrier_stall[SIM_STALL_THREADS];
}
// Clears both stall totals (statistics reset).
void SimSupport_Clear_Stall_Totals(void);

// ----- machine information, time and statistics -----
uint32_t SimTimeInfo(IOPDesc* iop);          // 30
uint32_t SimStatsDump(IOPDesc* iop);         // 36
uint32_t SimStatsReset(IOPDesc* iop);        // 37
uint32_t SimMemTraceOn(IOPDesc* iop);        // 38
uint32_t SimMemTraceOff(IOPDesc* iop);       // 39
uint32_t SimVersion(IOPDesc* iop);           // 42
uint32_t SimInstructionCount(IOPDesc* iop);  // 66
uint32_t SimProcessorCount(IOPDesc* iop);    // 67
uint32_t SimMCMAttribute(IOPDesc* iop);      // 68
uint32_t SimHostTime(IOPDesc* iop);          // 70
uint32_t SimSystemInfo(IOPDesc* iop);        // 84
uint32_t SimCycleCount(IOPDesc* iop);        // 127
uint32_t SimDelayCycles(IOPDesc* iop);       // 131
uint32_t SimCoreMHz(IOPDesc* iop);           // 150
uint32_t SimCoreFrequency(IOPDesc* iop);     // 157

// Current cycle and frequency (Hz) of the thread's processor.
uint64_t SimSupport_Current_Cycle(ThreadState* T);
uint64_t SimSupport_Processor_Frequency(ThreadState* T);
// Number of processors of the thread's machine.
uint64_t SimSupport_Processor_Count(ThreadState* T);

// ----- physical memory, processor start and control -----
uint32_t SimPhysMemCopy(IOPDesc* iop);       // 34, 69
uint32_t SimFastRevMemCopy(IOPDesc* iop);    // 63
uint32_t SimStartCPU(IOPDesc* iop);          // 64
uint32_t SimPhysMemSet(IOPDesc* iop);        // 71
uint32_t SimTclEval(IOPDesc* iop);           // 86
uint32_t SimPthreadCreate(IOPDesc* iop);     // 115
uint32_t SimFindFunctionName(IOPDesc* iop);  // 123
uint32_t SimTranslateRange(IOPDesc* iop);    // 164
uint32_t SimModeSimple(IOPDesc* iop);        // 184
uint32_t SimModeTurbo(IOPDesc* iop);         // 185

// ----- Open Firmware client interface -----
uint32_t SimOpenFirmware(IOPDesc* iop);  // 99

// Number of guest threads started by code 115.
extern "C" uint64_t SimSupport_Pthread_Count;
// The name the traceback table after the function descriptor at guest
// address `descriptor` carries, into out (size bytes); "Unknown" when none.
void SimSupport_Traceback_Name(IOPDesc* iop, uint64_t descriptor, char* out, unsigned size);

// ----- tag stacks -----
uint32_t SimTagStackNew(IOPDesc* iop);     // 43
uint32_t SimTagStackDelete(IOPDesc* iop);  // 44
uint32_t SimTagPoolDelete(IOPDesc* iop);   // 45
uint32_t SimTagPush(IOPDesc* iop);         // 46
uint32_t SimTagPop(IOPDesc* iop);          // 47
uint32_t SimTagTop(IOPDesc* iop);          // 48
uint32_t SimTagHandle(IOPDesc* iop);       // 49
uint32_t SimTagDepth(IOPDesc* iop);        // 59

// ----- the Lintrel link -----
uint32_t SimLintrelRead(IOPDesc* iop);   // 61
uint32_t SimLintrelWrite(IOPDesc* iop);  // 62

// ----- guest process tracking -----
uint32_t SimProcessCreate(IOPDesc* iop);  // 101
uint32_t SimProcessExec(IOPDesc* iop);    // 103
uint32_t SimProcessSwitch(IOPDesc* iop);  // 104
uint32_t SimProcessKill(IOPDesc* iop);    // 105
uint32_t SimProcessNew(IOPDesc* iop);     // 106
uint32_t SimLoadedFile(IOPDesc* iop);     // 124
uint32_t SimTrackPidStart(IOPDesc* iop);  // 129
uint32_t SimTrackPidStop(IOPDesc* iop);   // 130

// ----- paravirtual disk, network and socket devices -----
uint32_t BogusDiskRead(IOPDesc* iop);                     // 116
uint32_t BogusDiskWrite(IOPDesc* iop);                    // 117
uint32_t BogusDiskInfo(IOPDesc* iop);                     // 118
uint32_t BogusNetProbe(IOPDesc* iop);                     // 119
uint32_t BogusNetSend(IOPDesc* iop);                      // 120
uint32_t BogusNetRecv(IOPDesc* iop);                      // 121
uint32_t bogus_socket_send(IOPDesc* iop);                 // 162
uint32_t bogus_socket_recv(IOPDesc* iop);                 // 163
uint32_t BogusNetDMASend(IOPDesc* iop);                   // 175
uint32_t BogusNetDMARecv(IOPDesc* iop);                   // 176
uint32_t SimSocketProbe(IOPDesc* iop);                    // 177
uint32_t bogus_socket_new_send(IOPDesc* iop);             // 178
uint32_t bogus_socket_new_recv(IOPDesc* iop);             // 179
uint32_t bogus_socket_memcpy(IOPDesc* iop);               // 180
uint32_t bogus_socket_memset(IOPDesc* iop);               // 181
uint32_t SimSocketProbeConnection(IOPDesc* iop);          // 224
uint32_t bogus_socket_new_send_connection(IOPDesc* iop);  // 225
uint32_t bogus_socket_new_recv_connection(IOPDesc* iop);  // 226
// Probe of a socket device (177) or of one of its connections (224).
uint32_t BogusSocketProbe(IOPDesc* iop, bool by_connection);
