// Software external-interrupt bookkeeping for guests that run without a
// modelled interrupt controller: 32 levels (level i is bit 0x80000000 >> i)
// with a pending word, a mask and an in-service word, the server each level
// is steered to, a record per paravirtual device kind, and the word of
// pending inter-processor interrupts that the execution loop consumes.
// The levels themselves raise nothing in the processor model.
#include "exec/exec.h"
#include "processor/iop_desc.h"
#include "firmware/firmware.h"
#include "firmware/support_handlers.h"
#include "fixedpoint/semantics.h"
#include "foundation/messages.h"
#include "foundation/utils.h"

extern "C" {
uint32_t pending_external_interrupts = 0;
uint32_t pending_external_mask = 0;
uint32_t temp_external_mask = 0;
uint32_t external_steering[32];
SimDevice_Info simDeviceInfo[3];
}

namespace {

constexpr uint64_t MINUS_ONE = ~0ull;
uint32_t arg32(IOPDesc* iop, int n) { return (uint32_t)SimSupport_Arg(iop, n); }
void result(IOPDesc* iop, uint64_t v) { SET_GPR(iop, 3, v); }

// Device kind of an argument: 1 (disk) and 2 (ethernet) are themselves,
// every other value is kind 0.
int device_kind(uint32_t v) { return (v == 1 || v == 2) ? (int)v : 0; }

uint32_t level_bit(uint32_t level) { return 0x80000000u >> level; }

}  // namespace

uint32_t SimTakeExternalInt(IOPDesc* iop) {
  uint32_t ready = pending_external_mask & pending_external_interrupts & ~temp_external_mask;
  if (ready == 0) {
    result(iop, MINUS_ONE);
    return 1;
  }
  uint32_t n = Count_Leading_Zeros(ready);
  temp_external_mask |= level_bit(n);
  result(iop, n);
  return 1;
}

uint32_t SimSetExternalMask(IOPDesc* iop) {
  pending_external_mask = arg32(iop, 4);
  result(iop, 0);
  return 1;
}

uint32_t SimRaiseExternalInt(IOPDesc* iop) {
  pending_external_interrupts |= arg32(iop, 4);
  result(iop, 0);
  return 1;
}

uint32_t SimLowerExternalInt(IOPDesc* iop) {
  pending_external_interrupts &= ~arg32(iop, 4);
  result(iop, 0);
  return 1;
}

uint32_t SimSteerExternalInt(IOPDesc* iop) {
  uint64_t level = SimSupport_Arg(iop, 4);
  external_steering[level & 31] = arg32(iop, 5);
  result(iop, 0);
  return 1;
}

uint32_t SimInterruptEOI(IOPDesc* iop) {
  uint32_t level = arg32(iop, 4);
  if (level > 31) {
    sim_do_error(__FILE__, __LINE__, "SimInterruptEOI passed invalid level (0x%08X)", level);
    return 1;
  }
  temp_external_mask &= ~level_bit(level);
  result(iop, 0);
  return 1;
}

uint32_t SimDeviceIntRegister(IOPDesc* iop) {
  int kind = device_kind(arg32(iop, 4));
  int32_t level = (int32_t)arg32(iop, 5);
  if (level < 0 || level > 31) {
    sim_do_error(__FILE__, __LINE__, "SimDeviceIntRegister passed level %d, should be 0<=level<=31",
                 level);
    return 1;
  }
  simDeviceInfo[kind].level = (uint32_t)level;
  simDeviceInfo[kind].registered = 1;
  result(iop, 0);
  return 1;
}

uint32_t SimDeviceIntUnregister(IOPDesc* iop) {
  int kind = device_kind(arg32(iop, 4));
  simDeviceInfo[kind].level = 0;
  simDeviceInfo[kind].registered = 0;
  result(iop, 0);
  return 1;
}

uint32_t SimGetInterruptingDevice(IOPDesc* iop) {
  uint32_t v = arg32(iop, 4);
  if (v == 1 || v == 2) {
    result(iop, MINUS_ONE);
    sim_do_error(__FILE__, __LINE__,
                 "Attempt to get interrupting device for '%s' (not yet supported)",
                 v == 1 ? "disk" : "ethernet");
    return 1;
  }
  uint32_t n = Count_Leading_Zeros(simDeviceInfo[0].pending);
  result(iop, n < 32 ? (uint64_t)n : MINUS_ONE);
  return 1;
}

uint32_t SimSendIPI(IOPDesc* iop) {
  uint64_t t = SimSupport_Arg(iop, 4) & 63;
  if (t < 32) __atomic_fetch_or(&zemlo_pending_IPIs, 0x80000000u >> t, __ATOMIC_RELAXED);
  result(iop, 0);
  return 1;
}
