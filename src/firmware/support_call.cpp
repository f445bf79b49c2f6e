// The support-call interface: a guest asks the simulator for a service with
// the support instruction, the code in GPR3 and the arguments from GPR4 up.
// The table of codes is the guest-visible interface, number for number.
// Services whose handlers are not part of this program yet are offered to the
// "callthru" callbacks like every pass-through code.
#include <cstdio>
#include <initializer_list>

#include "processor/iop_desc.h"
#include "firmware/firmware.h"
#include "firmware/support_handlers.h"
#include "fixedpoint/semantics.h"
#include "foundation/callbacks.h"
#include "foundation/hooks.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "observe/triggers.h"
#include "processor/exception.h"
#include "exec/exec.h"
#include "processor/thread_state.h"
#include "registers/msr_bits.h"
#include "registers/registers.h"

namespace {

// What the dispatcher does with a code of the table.
enum Support_Kind : uint8_t {
  SK_PASS = 0,       // no handler here: offered to the callthru callbacks
  SK_NOTHING,        // completes, GPR3 unchanged
  SK_ZERO,           // completes with GPR3 = 0
  SK_READ_GPR4,      // reads GPR4 once more, nothing else
  SK_NOT_YET,        // SimResetIntForStreamCode: reported, completes
  SK_CHECKPOINT,     // not available: does not complete
  SK_CONNECTION,     // not available: does not complete
  SK_STOP,           // stops the simulation with the support cause
  SK_HALT,           // idle skip
  SK_IDLE_SKIP_OFF,  // idle skip off
};

struct Support_Code {
  const char* name;
  Support_Kind kind;
};

// Rows by code; rows left out are pass-through codes without a name.
constexpr Support_Code make_row(const char* name, Support_Kind kind) { return {name, kind}; }

struct Support_Table {
  Support_Code rows[SIM_SUPPORT_CODES];
  constexpr Support_Table() : rows{} {
    auto set = [this](int code, const char* name, Support_Kind kind) {
      rows[code] = make_row(name, kind);
    };
    const struct {
      int code;
      const char* name;
    } names[] = {
        {0, "SimConsoleWriteCode"},
        {3, "SimDeviceIntRegisterCode"},
        {4, "SimDeviceIntUnregisterCode"},
        {7, "SimGetInterruptingDeviceCode"},
        {8, "SimResetIntForStreamCode"},
        {11, "SimTakeExternalIntCode"},
        {12, "SimSetExternalMaskCode"},
        {13, "SimRaiseExternalIntCode"},
        {14, "SimSteerExternalIntCode"},
        {15, "SimLowerExternalIntCode"},
        {16, "SimStreamOpenCode"},
        {17, "SimStreamCloseCode"},
        {18, "SimStreamReadCode"},
        {19, "SimStreamWriteCode"},
        {20, "SimCheckpointCode"},
        {21, "SimInterruptEOICode"},
        {26, "SimProbeStringCode"},
        {30, "SimTimeInfoCode"},
        {31, "SimStopCode"},
        {34, "SimPhysMemCopyCode"},
        {36, "SimStatsDumpCode"},
        {37, "SimStatsResetCode"},
        {38, "SimMemTraceOnCode"},
        {39, "SimMemTraceOffCode"},
        {42, "SimVersionCode"},
        {43, "SimTagStackNewCode"},
        {44, "SimTagStackDeleteCode"},
        {45, "SimTagPoolDeleteCode"},
        {46, "SimTagPushCode"},
        {47, "SimTagPopCode"},
        {48, "SimTagTopCode"},
        {49, "SimTagHandleCode"},
        {52, "SimStateDumpCode"},
        {53, "SimFileOpenCode"},
        {54, "SimFileCloseCode"},
        {55, "SimFileReadCode"},
        {56, "SimFileWriteCode"},
        {57, "SimFileSeekCode"},
        {58, "SimFileEOFCode"},
        {59, "SimTagDepthCode"},
        {60, "SimConsoleReadCode"},
        {61, "SimLintrelReadCode"},
        {62, "SimLintrelWriteCode"},
        {63, "SimFastRevMemCopyCode"},
        {64, "SimStartCPUCode"},
        {65, "SimSendIPICode"},
        {66, "SimInstructionCountCode"},
        {67, "SimProcessorCountCode"},
        {68, "SimMCMAttributeCode"},
        {70, "SimHostTimeCode"},
        {71, "SimPhysMemSetCode"},
        {84, "SimSystemInfoCode"},
        {85, "SimLogStatsCode"},
        {86, "SimTclEvalCode"},
        {99, "SimOpenFirmwareCode"},
        {101, "SimProcessCreateCode"},
        {103, "SimProcessExecCode"},
        {104, "SimProcessSwitchCode"},
        {105, "SimProcessKillCode"},
        {115, "SimPthreadCreateCode"},
        {116, "SimDiskReadCode"},
        {117, "SimDiskWriteCode"},
        {118, "SimDiskInfoCode"},
        {119, "SimNetProbeCode"},
        {120, "SimNetSendCode"},
        {121, "SimNetRecvCode"},
        {123, "SimFindFunctionNameCode"},
        {124, "SimLoadedFileCode"},
        {125, "SimHexDumpCode"},
        {126, "SimHaltCode"},
        {127, "SimCycleCountCode"},
        {129, "SimTrackPidStartCode"},
        {130, "SimTrackPidStopCode"},
        {131, "SimDelayCyclesCode"},
        {132, "SimGateNewCode"},
        {133, "SimGateFreeCode"},
        {134, "SimGateEnterCode"},
        {135, "SimGateLeaveCode"},
        {137, "SimUserLockInitCode"},
        {138, "SimBarrierCode"},
        {139, "SimUserUnlockCode"},
        {140, "SimUserLockCode"},
        {141, "SimUserTryLockCode"},
        {144, "SimKernelTryLockCode"},
        {145, "SimKernelLockCode"},
        {146, "SimKernelUnlockCode"},
        {147, "SimKernelLockInitCode"},
        {148, "SimBarrierInitCode"},
        {149, "SimProbeShortStringCode"},
        {150, "SimCoreMHzCode"},
        {151, "SimDebugStringCode"},
        {157, "SimCoreFrequencyCode"},
        {162, "SimSocketSendCode"},
        {163, "SimSocketRecvCode"},
        {164, "SimTranslateRangeCode"},
        {167, "SimStallStartCode"},
        {168, "SimStallEndCode"},
        {169, "SimIdleSkipOffCode"},
        {173, "SimHostPrintCode"},
        {175, "SimNetDMASendCode"},
        {176, "SimNetDMARecvCode"},
        {177, "SimSocketProbeCode"},
        {178, "SimSocketNewSendCode"},
        {179, "SimSocketNewRecvCode"},
        {180, "SimSocketMemcpyCode"},
        {181, "SimSocketMemsetCode"},
        {183, "SimPrintGPR4Code"},
        {184, "SimModeSimpleCode"},
        {185, "SimModeTurboCode"},
        {187, "SimConsolePrintfCode"},
        {188, "SimPrintGPR4TaggedCode"},
        {189, "SimFileTellCode"},
        {224, "SimSocketProbeConnCode"},
        {225, "SimSocketNewSendConnCode"},
        {226, "SimSocketNewRecvConnCode"},
    };
    for (const auto& n : names) set(n.code, n.name, SK_PASS);
    for (int c : {25, 35, 50, 51, 107, 108, 142, 143, 166}) set(c, nullptr, SK_NOTHING);
    for (int c : {32, 33, 170, 174}) set(c, nullptr, SK_ZERO);
    set(102, nullptr, SK_READ_GPR4);
    rows[8].kind = SK_NOT_YET;
    rows[20].kind = SK_CHECKPOINT;
    for (int c = 110; c <= 114; c++) set(c, nullptr, SK_CONNECTION);
    rows[31].kind = SK_STOP;
    rows[126].kind = SK_HALT;
    rows[169].kind = SK_IDLE_SKIP_OFF;
  }
};
constexpr Support_Table support_table;
static_assert(support_table.rows[226].name != nullptr && support_table.rows[31].kind == SK_STOP,
              "the code table ends at 226");

bool announced(uint64_t code) {
  return !(code == 0 || code == 60 || code == 104 || code == 121 || code == 187);
}

// Runs the handler of a code this program serves; false when the code has no
// handler here. *complete is the call's result.
bool run_handler(IOPDesc* iop, uint64_t code, uint32_t* complete) {
  if (code >= (uint64_t)SIM_SUPPORT_CODES) return false;
  *complete = 1;
  if (SimSupport_Handler handler = SimSupport_Handler_For(code)) {
    *complete = handler(iop);
    return true;
  }
  switch (support_table.rows[code].kind) {
    case SK_PASS:
      return false;
    case SK_NOTHING:
      return true;
    case SK_ZERO:
      SET_GPR(iop, 3, 0);
      return true;
    case SK_READ_GPR4:
      (void)SimSupport_Arg(iop, 4);
      return true;
    case SK_NOT_YET:
      sim_do_error(__FILE__, __LINE__,
                   "Called SimSupport with \"SimResetIntForStreamCode\", not yet supported");
      return true;
    case SK_CHECKPOINT:
    case SK_CONNECTION:
      // Without completing and without an interrupt a resumed run would meet
      // the same call for ever: the run stops here with a clear message.
      sim_do_warning(WARN_NORMAL, support_table.rows[code].kind == SK_CHECKPOINT
                                      ? "Sim_support for checkpoint not available"
                                      : "Sim_support for connections not available");
      sim_do_error(__FILE__, __LINE__,
                   "Support call %ld cannot complete in this simulator; the run stops at the "
                   "support instruction",
                   (long)code);
      *complete = 0;
      return true;
    case SK_STOP:
      Stop_The_Simulation(STOP_SIM_SUPPORT);
      return true;
    case SK_HALT:
      SimBogusHalt(iop->T);
      return true;
    case SK_IDLE_SKIP_OFF:
      Set_BogusHalt(0);
      return true;
  }
  return false;
}

}  // namespace

extern "C" const char* SimSupport_Code_Name(uint64_t code) {
  return code < (uint64_t)SIM_SUPPORT_CODES ? support_table.rows[code].name : nullptr;
}

extern "C" uint64_t SimSupport_Arg(IOPDesc* iop, int n) { return iGET_GPR(iop, n); }

extern "C" uint32_t SimSupport(IOPDesc* iop) {
  ThreadState* T = iop->T;
  // A machine that runs an operating system keeps its user processes away
  // from the simulator's host services.
  if (T && T->M && !T->M->mach_conf.problem_state_services && (iGET_MSR(iop) & MSR_PR)) {
    interrupt_PrivilegedInstruction(iop);
    return 0;
  }
  uint64_t code = SimSupport_Arg(iop, 3);
  uint64_t a[3] = {0, 0, 0};
  bool announce = announced(code);
  if (announce)
    for (int i = 0; i < 3; i++) a[i] = SimSupport_Arg(iop, 4 + i);
  if (T && T->in_chunky_mode && code != 126) Thread_sync_time(T, "sim support");

  uint32_t result = 1;
  if (!run_handler(iop, code, &result)) {
    if (!Callback_SimSupport(iop, code)) {
      sim_do_warning(WARN_NORMAL, "Called SimSupport with invalid code (%ld)", (long)code);
      return 1;
    }
    result = 1;
  }
  if (announce && T && T->M) {
    const char* name = foundation_hooks.thread_name ? foundation_hooks.thread_name(T) : "";
    Assoc_Trigger_Fire(T->M->triggerTable, "CALLTHRU",
                       "{ cpu %s code %ld gpr4 0x%016lX gpr5 0x%016lX gpr6 0x%016lX }",
                       name ? name : "", (long)code, (unsigned long)a[0], (unsigned long)a[1],
                       (unsigned long)a[2]);
  }
  return result;
}
