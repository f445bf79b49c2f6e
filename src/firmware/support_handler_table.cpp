// Which handler serves which support-call code.
#include "firmware/firmware.h"
#include "firmware/support_handlers.h"

namespace {

// The code doubles as the array index in Handler_Table, so it has to lie between 0 and
// SIM_SUPPORT_CODES - 1.
struct Handler_Row {
  int code;
  SimSupport_Handler handler;
};

// Row order has no effect on lookup, but if a code stood in two rows the later row would win. One
// routine may serve several codes, as SimPhysMemCopy does for 34 and 69. Codes without a row, such
// as 1 and 2, keep a null handler.
constexpr Handler_Row handler_rows[] = {
    {0, SimConsoleWrite},
    {3, SimDeviceIntRegister},
    {4, SimDeviceIntUnregister},
    {7, SimGetInterruptingDevice},
    {11, SimTakeExternalInt},
    {12, SimSetExternalMask},
    {13, SimRaiseExternalInt},
    {14, SimSteerExternalInt},
    {15, SimLowerExternalInt},
    {16, SimStreamOpen},
    {17, SimStreamClose},
    {18, SimStreamRead},
    {19, SimStreamWrite},
    {21, SimInterruptEOI},
    {26, SimProbeString},
    {30, SimTimeInfo},
    {34, SimPhysMemCopy},
    {36, SimStatsDump},
    {37, SimStatsReset},
    {38, SimMemTraceOn},
    {39, SimMemTraceOff},
    {42, SimVersion},
    {43, SimTagStackNew},
    {44, SimTagStackDelete},
    {45, SimTagPoolDelete},
    {46, SimTagPush},
    {47, SimTagPop},
    {48, SimTagTop},
    {49, SimTagHandle},
    {52, SimStateDump},
    {53, SimFileOpen},
    {54, SimFileClose},
    {55, SimFileRead},
    {56, SimFileWrite},
    {57, SimFileSeek},
    {58, SimFileEOF},
    {59, SimTagDepth},
    {60, SimConsoleRead},
    {61, SimLintrelRead},
    {62, SimLintrelWrite},
    {63, SimFastRevMemCopy},
    {64, SimStartCPU},
    {65, SimSendIPI},
    {66, SimInstructionCount},
    {67, SimProcessorCount},
    {68, SimMCMAttribute},
    {69, SimPhysMemCopy},
    {70, SimHostTime},
    {71, SimPhysMemSet},
    {84, SimSystemInfo},
    {85, SimLogStats},
    {86, SimTclEval},
    {99, SimOpenFirmware},
    {101, SimProcessCreate},
    {103, SimProcessExec},
    {104, SimProcessSwitch},
    {105, SimProcessKill},
    {106, SimProcessNew},
    {115, SimPthreadCreate},
    {116, BogusDiskRead},
    {117, BogusDiskWrite},
    {118, BogusDiskInfo},
    {119, BogusNetProbe},
    {120, BogusNetSend},
    {121, BogusNetRecv},
    {123, SimFindFunctionName},
    {124, SimLoadedFile},
    {125, SimHexDump},
    {127, SimCycleCount},
    {129, SimTrackPidStart},
    {130, SimTrackPidStop},
    {131, SimDelayCycles},
    {132, SimGateNew},
    {133, SimGateFree},
    {134, SimGateEnter},
    {135, SimGateLeave},
    {137, SimUserLockInit},
    {138, SimBarrier},
    {139, SimUserUnlock},
    {140, SimUserLock},
    {141, SimUserTryLock},
    {144, SimKernelTryLock},
    {145, SimKernelLock},
    {146, SimKernelUnlock},
    {147, SimKernelLockInit},
    {148, SimBarrierInit},
    {149, SimProbeShortString},
    {150, SimCoreMHz},
    {151, SimDebugString},
    {157, SimCoreFrequency},
    {162, bogus_socket_send},
    {163, bogus_socket_recv},
    {164, SimTranslateRange},
    {167, SimStallStart},
    {168, SimStallEnd},
    {173, SimHostPrint},
    {175, BogusNetDMASend},
    {176, BogusNetDMARecv},
    {177, SimSocketProbe},
    {178, bogus_socket_new_send},
    {179, bogus_socket_new_recv},
    {180, bogus_socket_memcpy},
    {181, bogus_socket_memset},
    {183, SimPrintGPR4},
    {184, SimModeSimple},
    {185, SimModeTurbo},
    {187, SimConsolePrintf},
    {188, SimPrintGPR4Tagged},
    {189, SimFileTell},
    {224, SimSocketProbeConnection},
    {225, bogus_socket_new_send_connection},
    {226, bogus_socket_new_recv_connection},
};

// Spreads the sparse rows over a dense array, so that finding a handler costs one bounds check and
// one load instead of a search.
struct Handler_Table {
  SimSupport_Handler by_code[SIM_SUPPORT_CODES];
  // The empty braces set each slot to null before the loop fills those that have a row; the gaps
  // between codes depend on this.
  constexpr Handler_Table() : by_code{} {
    for (const Handler_Row& r : handler_rows) by_code[r.code] = r.handler;
  }
};
// Being constexpr, the table is built during compilation: a row with a code outside the array
// stops the build, and lookups work even while other static objects are still being constructed.
constexpr Handler_Table handler_table;

}  // namespace

// The unsigned comparison covers the whole 64-bit range, so a huge code such as 0xFFFFFFFFFFFFFFFF
// gives null instead of indexing the array. Code 34 returns SimPhysMemCopy, while code 2 passes
// the check and returns the null of its empty slot.
SimSupport_Handler SimSupport_Handler_For(uint64_t code) {
  return code < (uint64_t)SIM_SUPPORT_CODES ? handler_table.by_code[code] : nullptr;
}
