// RTAS: the run-time firmware services of the guest operating system. The
// guest executes the RTAS call instruction with GPR3 holding the address of
// an argument block {token, nargs, nret, nargs arguments, nret results}; the
// simulator performs the service and stores the results. Every cell is a
// big-endian 32-bit word, whatever the thread's byte order.
#include "firmware/rtas.h"

#include <ctime>
#include <vector>

#include "exec/exec.h"
#include "processor/iop_desc.h"
#include "firmware/firmware.h"
#include "firmware/guest_memory.h"
#include "firmware/process_tree.h"
#include "fixedpoint/semantics.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "foundation/utils.h"
#include "machine/console.h"
#include "machine/generic_machine.h"
#include "machine/interrupts.h"
#include "machine/nvram_rtc.h"
#include "machine/time_domain.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "processor/time_base.h"
#include "registers/msr_bits.h"
#include "registers/registers.h"
#include "tsim/tsim.h"

// Carries out RTAS calls for the guest. semantic_rtascall decides whether the thread may make the
// call, core_rtascall reads the argument block into shared cell buffers, serve picks the service
// by token, and the result cells are copied back to the guest. The PC moves past the instruction
// only when core_rtascall succeeds; a failed access to the block leaves it where it was. The
// buffers outlive a call and are shared by all threads and machines, so two calls must not run at
// once. The table below maps tokens to names and back, and its null name marks the end.
const IDNamePair rtas_func_names[] = {
    {1000, "restart-rtas"},
    {1001, "nvram-fetch"},
    {1002, "nvram-store"},
    {1003, "get-time-of-day"},
    {1004, "set-time-of-day"},
    {1005, "set-time-for-power-on"},
    {1006, "event-scan"},
    {1007, "check-exception"},
    {1008, "last-error"},
    {1009, "read-pci-config"},
    {1010, "write-pci-config"},
    {1011, "tavrin,read-pci-config"},
    {1012, "tavrin,write-pci-config"},
    {1013, "display-character"},
    {1014, "set-indicator"},
    {1015, "get-sensor-state"},
    {1016, "set-power-level"},
    {1017, "get-power-level"},
    {1018, "assume-power-management"},
    {1019, "relinquish-power-management"},
    {1020, "power-off"},
    {1021, "hibernate"},
    {1022, "suspend"},
    {1023, "system-reboot"},
    {1024, "update-flash-and-reboot"},
    {1025, "update-flash"},
    {1026, "tavrin,update-flash-64-and-reboot"},
    {1027, "tavrin,update-flash-64"},
    {1028, "cache-control"},
    {1029, "freeze-time-base"},
    {1030, "thaw-time-base"},
    {1031, "stop-self"},
    {1032, "start-cpu"},
    {1054, "put-term-char"},
    {1055, "get-term-char"},
    {1056, "tavrin,set-eeh-option"},
    {1057, "tavrin,get-system-parameter"},
    {1058, "tavrin,set-system-parameter"},
    {1033, "query-cpu-stopped-state"},
    {1034, "tavrin,os-term"},
    {1035, "tavrin,exti2c"},
    {1036, "tavrin,refresh-firmware-parameters"},
    {1037, "tavrin,nmi-register"},
    {1040, "tavrin,flash-block-version"},
    {1041, "tavrin,manage-flash-image"},
    {1042, "tavrin,sensor-0003"},
    {1043, "tavrin,validate-flash-image"},
    {1044, "rtas-error-log-max"},
    {1045, "rtas-event-scan-rate"},
    {1046, "rtas-get-flashside"},
    {1047, "rtas-sensors"},
    {1048, "rtas-set-flashside"},
    {1049, "tavrin,display-line-length"},
    {1050, "tavrin,get-xive"},
    {1051, "tavrin,set-xive"},
    {1052, "tavrin,int-on"},
    {1053, "tavrin,int-off"},
    {1059, nullptr},
};
// The four runs of tokens hold 33, 5, 5 and 14 names, 57 in all, and the null entry makes 58.
// Adding a token means raising this number.
static_assert(sizeof rtas_func_names / sizeof rtas_func_names[0] == 58, "57 tokens and the end");

namespace {

// The argument and result cells of the last calls. A result cell a service
// does not set keeps the value of an earlier call.
// Both hold at least the eight cells the services read and write.
std::vector<int32_t> rtas_args(8), rtas_rets(8);

// Rounds up to a multiple of eight, so a count of 9 gives 16 cells. Growing zeroes the whole
// buffer and may move it, so pointers into it must be taken afterwards; a buffer that is large
// enough keeps its old contents.
void grow(std::vector<int32_t>& buffer, uint32_t count) {
  if (buffer.size() < count) buffer.assign((count + 7) & ~7u, 0);
}

// What each service works with. arg and r point into the shared buffers, whose minimum of eight
// cells lets a service use its fixed cells without looking at the guest's counts. r[0] is the
// status.
struct Rtas_Call {
  IOPDesc* iop;
  ThreadState* T;
  GenericMachine* M;
  const int32_t* arg;
  int32_t* r;
  const char* who;  // the thread's name in the messages

  void warn(const char* what) const { sim_do_warning(WARN_NORMAL, "[%s]: RTAS %s", who, what); }
};

// Seconds since the epoch at the machine's current simulated time.
time_t time_of_day(GenericMachine* M) {
  // A missing or zero scale factor counts as 1, which keeps the division below valid.
  uint64_t scale =
      M->base_td && M->base_td->ts_td.scale_factor ? M->base_td->ts_td.scale_factor : 1;
  uint64_t now = M->sim ? M->sim->now : 0;
  // Rounds up to whole cycles: a time of 10 with a scale of 4 gives 3.
  uint64_t cycles = (now + scale - 1) / scale;
  uint64_t hz = GenericMachine_Base_Frequency(M);
  // With a frequency of 0 the clock stands still at the base time.
  return M->rtc_base_time + (time_t)(hz ? cycles / hz : 0);
}

// Sets the count even when it returns null, because start_cpu prints it. The number is unsigned,
// so a guest's -1 becomes a huge value and fails the range check.
ThreadState* machine_thread(GenericMachine* M, uint32_t number, uint32_t* count) {
  *count = 0;
  if (!M || !M->devmgr) return nullptr;
  uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread");
  *count = DeviceMgr__GetDeviceCount(M->devmgr, major);
  if (number >= *count) return nullptr;
  return static_cast<ThreadState*>(DeviceMgr__GetDevice(M->devmgr, major, number));
}

// Moves bytes one at a time between NVRAM and the guest's real memory. The cells are the NVRAM
// index, the memory address and the length.
void nvram_copy(const Rtas_Call& c, bool fetch) {
  uint32_t index = (uint32_t)c.arg[0];
  // The cast to unsigned prevents sign extension: the cell 0x80000000 stays that address instead
  // of becoming 0xFFFFFFFF80000000.
  uint64_t address = (uint32_t)c.arg[1];
  int32_t n = c.arg[2];
  for (int32_t i = 0; i < n; i++) {
    uint8_t byte = 0;
    if (fetch) {
      if (!pontiv_nvram_read(c.M->nvram, &byte, (int)(index + (uint32_t)i))) {
        SIM_ERROR("[%s]: NVRAM fetch: read failed!", c.who);
        break;
      }
      if (!fw_real_write(c.iop, address + (uint32_t)i, 1, byte)) {
        sim_do_warning(WARN_NORMAL, "[%s]: NVRAM fetch: memory copy failed!", c.who);
        break;
      }
    } else {
      uint64_t v;
      if (!fw_real_read(c.iop, address + (uint32_t)i, 1, &v)) {
        sim_do_warning(WARN_NORMAL, "[%s]: NVRAM store: memory copy failed!", c.who);
        break;
      }
      if (!pontiv_nvram_write(c.M->nvram, (uint8_t)v, (int)(index + (uint32_t)i))) {
        sim_do_warning(WARN_NORMAL, "[%s]: NVRAM store: nvram write failed!", c.who);
        break;
      }
    }
  }
  c.r[0] = 0;
  // A negative length copies nothing and is reported as 0.
  c.r[1] = n > 0 ? n : 0;
}

void get_time_of_day(const Rtas_Call& c) {
  time_t s = time_of_day(c.M);
  struct tm t {};
  gmtime_r(&s, &t);
  c.r[0] = 0;
  // struct tm counts years from 1900 and months from 0, so 124 becomes 2024 and month 0 becomes 1.
  c.r[1] = t.tm_year + 1900;
  c.r[2] = t.tm_mon + 1;
  c.r[3] = t.tm_mday;
  c.r[4] = t.tm_hour;
  c.r[5] = t.tm_min;
  c.r[6] = t.tm_sec;
  c.r[7] = 0;
  int mode = c.M->current_mode;
  bool idle_skip = mode == MODE_LOOSE || mode == MODE_FAST || mode == MODE_PTURBO ||
                   ((mode == MODE_TURBO || mode == MODE_TURBO_PERF || mode == MODE_TURBO_WARMUP) &&
                    chunk_instruction_limit < 1);
  if (idle_skip) SimBogusHalt(c.T);
}

// display-character and put-term-char.
void put_char(const Rtas_Call& c, const char* which) {
  ConsoleDevice* console = Get_Console(c.M);
  // Only the low byte is the character: a cell of 0x141 prints 0x41, an A.
  int ch = c.arg[0] & 0xFF;
  if (!console) {
    sim_do_warning(WARN_NORMAL, "[%s]: RTAS %s '0x%X:%c' but can't get console", c.who, which, ch,
                   ch);
    c.r[0] = -1;
    return;
  }
  Console_Write(console, ch);
  c.r[0] = 0;
}

// Starts the thread numbered in the first cell at the address in the second, with the third in its
// GPR3. An invalid number changes nothing and returns -1.
void start_cpu(const Rtas_Call& c) {
  uint32_t count;
  ThreadState* target = machine_thread(c.M, (uint32_t)c.arg[0], &count);
  if (!target) {
    SIM_ERROR("RTAS start_cpu.  Thread # %d is invalid (max threads is %d)", (int)c.arg[0],
              (int)count);
    c.r[0] = -1;
    return;
  }
  // Sign-extended, so the cell 0x80000000 arrives as 0xFFFFFFFF80000000.
  target->_gpr[3].value = (uint64_t)(int64_t)c.arg[2];
  // The first thread of a core gets its PC here and is set running together with its processor;
  // the others are started through SMTA_Start_Thread.
  if (target->thread_id_in_core == 0) {
    // The mode of the calling thread, not of the target, decides whether the address is
    // sign-extended to 64 bits or kept to 32.
    bool wide = (iGET_MSR(c.iop) & MSR_SF) != 0;
    uint64_t pc = wide ? (uint64_t)(int64_t)c.arg[1] : (uint64_t)(uint32_t)c.arg[1];
    // Clears the two low bits, as instructions are word-aligned: 0x1002 starts at 0x1000.
    target->_PC.value = pc & Reg_Mask(target->_PC) & ~3ull;
    target->_PC.value_has_been_assigned = 1;
    Thread_RunState(target, "RTAS:start-cpu");
    if (target->processor) CPU_RunState(target->processor, "RTAS:start-cpu");
  } else {
    SMTA_Start_Thread(target, CPU_STALL_RTAS, (uint64_t)(int64_t)c.arg[1]);
  }
  // The started thread runs the operating system (process 0) as far as the
  // machine's process tracking is concerned.
  ProcessTree* tree = c.M->processTree;
  if (tree && tree->M)
    if (mpid_t* slot = PT_Current_Slot(tree, target->thread_id_in_machine)) *slot = 0;
  // From now on query-cpu-stopped-state answers 2 for this thread, until it calls stop-self.
  target->rtas_stopped_state = 0;
  c.r[0] = 0;
}

void query_cpu_stopped_state(const Rtas_Call& c) {
  uint32_t count;
  ThreadState* target = machine_thread(c.M, (uint32_t)c.arg[0], &count);
  if (!target) {
    c.r[0] = -1;
    return;
  }
  c.r[0] = 0;
  // 0 means stopped through stop-self, 2 means not stopped.
  c.r[1] = target->rtas_stopped_state ? 0 : 2;
}

void os_term(const Rtas_Call& c) {
  char text[256];
  int n = 0;
  // Stops after 255 characters, which leaves the last byte for the terminator. An unreadable byte
  // ends the text just as a zero does, and what was read so far is still printed.
  for (; n < 255; n++) {
    uint64_t b;
    if (!fw_real_read(c.iop, (uint64_t)(uint32_t)c.arg[0] + (uint32_t)n, 1, &b) || b == 0) break;
    text[n] = (char)b;
  }
  text[n] = 0;
  sim_do_warning(WARN_NORMAL, "[%s]: RTAS os-term: \"%s\"", c.who, text);
  c.r[0] = 0;
}

void get_term_char(const Rtas_Call& c) {
  ConsoleDevice* console = Get_Console(c.M);
  if (!console) {
    SIM_ERROR("[%s]: RTAS get-term-char but can't get console", c.who);
    c.r[0] = -1;
    return;
  }
  c.r[1] = Console_Read(console);
  // Console_Read gives -1 when it has no character, and that becomes the status; the guest must
  // check it before using the second cell.
  c.r[0] = (uint32_t)c.r[1] == 0xFFFFFFFFu ? -1 : 0;
}

// Performs the service of a token; false for a token without one.
bool serve(const Rtas_Call& c, uint32_t token) {
  int32_t* r = c.r;
  switch (token) {
    case 1000:
      c.warn("restart-rtas");
      r[0] = 0;
      return true;
    case 1001:
    case 1002:
      nvram_copy(c, token == 1001);
      return true;
    case 1003:
      get_time_of_day(c);
      return true;
    case 1004:
      c.warn("set-time-of-day");
      r[0] = 0;
      return true;
    case 1005:
      c.warn("set-time-for-power-on");
      r[0] = 0;
      return true;
    case 1006:
      c.warn("event-scan");
      r[0] = 1;
      return true;
    case 1007:
      c.warn("check-exception");
      r[0] = 1;
      return true;
    case 1008:
      c.warn("last-error");
      r[0] = 1;
      return true;
    case 1009:
    case 1011:
      r[0] = -1;
      // Cleared on purpose, or the guest would read a value left by an earlier call.
      r[1] = 0;
      return true;
    case 1010:
    case 1012:
      r[0] = -1;
      return true;
    case 1013:
      put_char(c, "display-character");
      return true;
    case 1014:
      SIM_PRINT("[%s]: RTAS set-indicator %d[%d] = %d\n", c.who, c.arg[0], c.arg[1], c.arg[2]);
      r[0] = 0;
      return true;
    case 1015:
      sim_do_warning(WARN_NORMAL, "[%s]: RTAS get-sensor-state (%d)", c.who, c.arg[0]);
      // Sensor 1 is the only one with a reading; the others get -3.
      if (c.arg[0] == 1) {
        r[0] = 0;
        r[1] = 1;
      } else {
        r[0] = -3;
      }
      return true;
    case 1016:
      c.warn("set-power-level");
      r[0] = 0;
      return true;
    case 1017:
      c.warn("get-power-level");
      r[0] = -3;
      return true;
    case 1018:
      c.warn("assume-power-management");
      r[0] = 0;
      return true;
    case 1019:
      c.warn("relinquish-power-management");
      r[0] = 0;
      return true;
    case 1020:
      c.warn("power-off");
      r[0] = -1;
      Stop_The_Simulation(STOP_SIM_RTAS);
      return true;
    case 1021:
      c.warn("hibernate");
      r[0] = -1;
      return true;
    case 1022:
      c.warn("suspend");
      r[0] = -1;
      return true;
    case 1023:
      c.warn("reboot.............");
      r[0] = 0;
      // A reboot does not restart the guest: it requests the same stop of the simulation as
      // power-off.
      Stop_The_Simulation(STOP_SIM_RTAS);
      return true;
    case 1024:
    case 1025:
    case 1026:
    case 1027:
      c.warn("update-flash etc.");
      r[0] = -1;
      return true;
    case 1028:
      sim_do_warning(WARN_NORMAL, "[%s]: RTAS cache-control (cache %d, state %d)", c.who, c.arg[0],
                     c.arg[1]);
      r[0] = 0;
      return true;
    case 1029:
      c.warn("freeze-time-base");
      GenericMachine__Freeze_Time_Base(c.M);
      r[0] = 0;
      return true;
    case 1030:
      c.warn("thaw-time-base");
      GenericMachine__Thaw_Time_Base(c.M);
      r[0] = 0;
      return true;
    case 1031:
      // This flag is what query-cpu-stopped-state reports, and start-cpu clears it.
      c.T->rtas_stopped_state = 1;
      SMTA_Stop_Thread(c.T);
      r[0] = 0;
      return true;
    case 1032:
      start_cpu(c);
      return true;
    case 1033:
      query_cpu_stopped_state(c);
      return true;
    case 1034:
      os_term(c);
      return true;
    case 1035:
      c.warn("exti2c");
      r[0] = 0;
      return true;
    case 1036:
      c.warn("refresh-firmware-parameters");
      r[0] = 0;
      return true;
    case 1037:
      c.warn("tavrin_nmi_register");
      r[0] = -1;
      return true;
    case 1050: {
      // A machine without an interrupt controller has no source to report.
      uint32_t server = 0, priority = 0;
      if (!get_InterruptSource_Config(c.T, (uint32_t)c.arg[0], &server, &priority)) {
        r[0] = -1;
        return true;
      }
      r[0] = 0;
      r[1] = (int32_t)server;
      r[2] = (int32_t)priority;
      return true;
    }
    case 1051:
      // A server or priority out of range is refused, and so reported.
      r[0] = set_InterruptSource_Config(c.T, (uint32_t)c.arg[0], (uint32_t)c.arg[1],
                                        (uint32_t)c.arg[2])
                 ? 0
                 : -1;
      return true;
    case 1052:
    case 1053: {
      // Both tokens share the failure path, so the message has to be chosen by token as well.
      bool on = token == 1052;
      uint32_t irq = (uint32_t)c.arg[0];
      int ok = on ? enable_InterruptSource(c.T, irq) : disable_InterruptSource(c.T, irq);
      r[0] = ok ? 0 : -1;
      if (!ok)
        sim_do_warning(WARN_NORMAL,
                       on ? "tavrin_int_on: irq=0x%0X failed" : "tavrin_int_off: irq=0x%0X failed",
                       irq);
      return true;
    }
    case 1054:
      put_char(c, "put-term-char");
      return true;
    case 1055:
      get_term_char(c);
      return true;
    case 1056:
    case 1057:
    case 1058:
      SIM_ERROR("[%s]: RTAS %s not supported yet", c.who, RTAS_func_id2name(token));
      r[0] = -1;
      return true;
    default:
      // Also reached by tokens that have a name but no service, such as 1044; core_rtascall then
      // answers -1 and prints the name.
      return false;
  }
}

}  // namespace

extern "C" {

uint32_t RTAS_func_name2id(const char* name) { return Name2ID(rtas_func_names, name); }
const char* RTAS_func_id2name(uint32_t token) { return ID2Name(rtas_func_names, token); }

// Returns 0 when an access to the argument block fails and 1 otherwise. A refused or unsupported
// token or count still returns 1, since that failure is told to the guest through the status cell.
uint32_t core_rtascall(IOPDesc* iop) {
  ThreadState* T = iop->T;
  uint64_t block = iGET_GPR(iop, 3);
  uint64_t token, nargs, nret;
  // A block the thread cannot read takes the access's interrupt: the call
  // does not happen and the instruction does not complete.
  if (!fw_ea_read(iop, block, 4, &token) || !fw_ea_read(iop, block + 4, 4, &nargs) ||
      !fw_ea_read(iop, block + 8, 4, &nret))
    return 0;
  const char* who = T && T->name ? T->name : "";
  // The results follow the arguments directly: with 3 arguments they start at block + 24. The sum
  // is done in 64 bits, so it is also right for a count that is refused below.
  uint64_t results = block + 12 + 4 * nargs;
  if (nargs > RTAS_MAX_CELLS || nret > RTAS_MAX_CELLS) {
    // The counts come from the guest: beyond the limit nothing is read and
    // only the status is stored.
    sim_do_warning(WARN_NORMAL, "[%s]: RTAS call 0x%0X with %u arguments and %u results refused",
                   who, (unsigned)token, (unsigned)nargs, (unsigned)nret);
    if (nret > 0 && !fw_ea_write(iop, results, 4, (uint32_t)-1)) return 0;
    return 1;
  }
  // Both buffers must reach their size before their data pointers go into the Rtas_Call below.
  grow(rtas_args, (uint32_t)nargs);
  grow(rtas_rets, (uint32_t)nret);
  for (uint32_t i = 0; i < nargs; i++) {
    uint64_t v;
    if (!fw_ea_read(iop, block + 12 + 4 * i, 4, &v)) return 0;
    rtas_args[i] = (int32_t)v;
  }
  Rtas_Call c{iop, T, T->M, rtas_args.data(), rtas_rets.data(), who};
  if (!serve(c, (uint32_t)token)) {
    sim_do_warning(WARN_NORMAL,
                   "[%s]: RTAS unsupported call 0x%0X (%s). Setting failure return value.", who,
                   (unsigned)token, RTAS_func_id2name((uint32_t)token));
    // This cell exists even when the guest asked for no results, because the buffer never has
    // fewer than eight.
    rtas_rets[0] = -1;
  }
  // Only as many cells as the guest asked for are stored, so with nret 0 even the status is
  // dropped.
  for (uint32_t i = 0; i < nret; i++)
    if (!fw_ea_write(iop, results + 4 * i, 4, (uint32_t)rtas_rets[i])) return 0;
  return 1;
}

EXEStatus semantic_rtascall(IOPDesc* iop) {
  ThreadState* T = iop->T;
  GenericMachine* M = T ? T->M : nullptr;
  // Comes before the privilege check, so on a machine without RTAS support the instruction is
  // unsupported at every privilege level.
  if (!M || !M->mach_conf.rtas_support_enable) return Unsupported_Instruction(iop, "rtascall");
  uint64_t msr = iGET_MSR(iop);
  // In problem state the call raises a privileged instruction interrupt, unless the machine is
  // configured to offer these services there.
  if ((msr & MSR_PR) && !M->mach_conf.problem_state_services) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  Thread_sync_time(T, "rtascall");
  if (!core_rtascall(iop)) return EXE_FAILURE;
  uint64_t npc = T->_PC.value + iop->length;
  // In 32-bit mode the address wraps: 0xFFFFFFFC plus 4 gives 0. The mode is the one read before
  // the service ran.
  if (!(msr & MSR_SF)) npc &= 0xFFFFFFFFull;
  T->_PC.value = npc & Reg_Mask(T->_PC);
  T->_PC.value_has_been_assigned = 1;
  return EXE_SUCCESS;
}

}  // extern "C"
