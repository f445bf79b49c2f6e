// The embedding interface: the host's memory as the catch-all device of the
// first chip module's memory map, the host's notices that memory changed,
// reservations of a thread and address translation for the host.
#include <cstring>

#include "exec/iop_pool.h"
#include "fixedpoint/semantics.h"
#include "foundation/base_object.h"
#include "foundation/messages.h"
#include "libsim/lsd.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "memory/emat.h"
#include "memory/translate.h"
#include "processor/exception.h"
#include "processor/mcm.h"
#include "processor/thread_state.h"

namespace {

// The instance whose memory is being registered: the map's init slot hands it
// to the new region as its device context.
vLIBSIM_data* registering = nullptr;

// The hardware thread behind a memory client: the client's own object when it
// is a thread, else its interrupt target; for reads and writes thread 0 of the
// machine when neither is.
ThreadState* requester(MemoryClient* client, bool fall_back) {
  if (!client) return nullptr;
  if (BaseObject__IsPPC((uint32_t)client->obj_id))
    return static_cast<ThreadState*>(BaseObject__GetObj((uint32_t)client->obj_id));
  if (client->pic_target) return client->pic_target;
  return fall_back ? machine_thread(client->M, 0) : nullptr;
}

void* host_init(const char*, PropertyList*, InstanceLink*, uint64_t, uint64_t) {
  return registering;
}

int host_read(MMAPI_Status* st, void* context, uint64_t address, uint64_t* out, int size,
              uint32_t) {
  auto* lsd = static_cast<vLIBSIM_data*>(context);
  if (!lsd || !lsd->read_func) {
    SIM_ERROR("LIBSIM__READ_MMAPI_FUNCTION: read_func NOT set!");
    return 0;
  }
  // Only the sizes of the interface are read; any other would come back as a
  // value the host never supplied.
  if (size != 1 && size != 2 && size != 4 && size != 8) {
    SIM_ERROR("LIBSIM__READ_MMAPI_FUNCTION: read of %d bytes at 0x%016lX refused", size,
              (unsigned long)address);
    return 0;
  }
  uint8_t buf[8] = {};
  if (!lsd->read_func(requester(st ? st->client : nullptr, true), address, size, buf)) return 0;
  uint64_t v = 0;
  for (int i = 0; i < size; i++) v = (v << 8) | buf[i];
  *out = v;
  return 1;
}

int host_write(MMAPI_Status* st, void* context, uint64_t address, uint64_t value, int size,
               uint32_t) {
  auto* lsd = static_cast<vLIBSIM_data*>(context);
  if (!lsd || !lsd->write_func) {
    SIM_ERROR("LIBSIM__WRITE_MMAPI_FUNCTION: write_func NOT set!");
    return 0;
  }
  if (size < 1 || size > 8) return 0;
  uint8_t buf[8] = {};
  for (int i = 0; i < size; i++) buf[i] = (uint8_t)(value >> (8 * (size - 1 - i)));
  return lsd->write_func(requester(st ? st->client : nullptr, true), address, size, buf) ? 1 : 0;
}

void* host_resolve(MemoryClient* client, void* context, uint64_t address) {
  auto* lsd = static_cast<vLIBSIM_data*>(context);
  if (!lsd || !lsd->resolve_func) {
    SIM_ERROR("LIBSIM__RESOLVE_MMAPI_FUNCTION: resolve_func NOT set!");
    return nullptr;
  }
  return lsd->resolve_func(requester(client, false), address);
}

MMAPIentry_s host_memory_kind = {0,          host_init, nullptr, host_read,
                                 host_write, nullptr,   nullptr, host_resolve};

// The pages a range touches, from its first byte to its last.
uint64_t pages_touched(uint64_t start, uint64_t length) {
  if (length == 0) return 0;
  uint64_t first = start >> 12;
  uint64_t last = (start + length - 1) >> 12;
  if (start + length - 1 < start) last = ~0ull >> 12;  // the range wraps: up to the top
  return last - first + 1;
}

}  // namespace

MemoryClient* LSD_MemoryClient(vLIBSIM_data* lsd) {
  if (!lsd) return nullptr;
  if (!lsd->memclient) {
    GenericMachine* M = LIBSIM_Create_Machine(lsd);
    MCM* mcm = LIBSIM_First_MCM(lsd);
    if (M && mcm) lsd->memclient = MemoryClientCreate(M, mcm, "Extsim", 0);
  }
  return lsd->memclient;
}

extern "C" {

int LIBSIM__RegisterMemory(vLIBSIM_data* lsd, LIBSIM_Read_Func read, LIBSIM_Write_Func write,
                           LIBSIM_Resolve_Func resolve) {
  if (!lsd) return 0;
  const char* already = lsd->read_func      ? "read_func"
                        : lsd->write_func   ? "write_func"
                        : lsd->resolve_func ? "resolve_func"
                                            : nullptr;
  if (already) {
    SIM_ERROR("LIBSIM__RegisterMemory: %s already set!  ignoring register memory call", already);
    return 0;
  }
  MCM* mcm = LIBSIM_First_MCM(lsd);
  MemoryMap* map = mcm ? MCM_Memory_Map(mcm) : nullptr;
  if (!map) return 0;
  lsd->read_func = read;
  lsd->write_func = write;
  lsd->resolve_func = resolve;
  registering = lsd;
  MemMap_Define_Overflow(map->internal_mappings, lsd->plist, "EXTSIM_MEMORY_OVERFLOW",
                         &host_memory_kind, 0, ~0ull);
  registering = nullptr;
  return 1;
}

void LIBSIM__ForgetAllMemory(vLIBSIM_data* lsd) {
  if (lsd && lsd->machine) EMAT_ZAP_("LIBSIM__ForgetAllMemory", __FILE__, __LINE__);
}

// Every page the range touches is released, so a range that is shorter than
// a page or does not start on one still drops what it covers.
void LIBSIM__ReleaseMemory(vLIBSIM_data* lsd, uint64_t pa, uint64_t length) {
  if (!lsd || !lsd->machine) return;
  ThreadState* T0 = machine_thread(lsd->machine, 0);
  MCM* c = T0 ? T0->mcm : nullptr;
  uint64_t page = pa & ~0xFFFull;
  for (uint64_t k = 0, n = pages_touched(pa, length); k < n; k++) {
    EMAT_ZAP_PA_(page + 4096 * k, "LIBSIM__ReleaseMemory", __FILE__, __LINE__);
    if (c) revoke_core_reservations_range(c, nullptr, page + 4096 * k, 4096);
  }
}

void LIBSIM__ReleaseMemory_ByPtr(vLIBSIM_data* lsd, uint64_t pa, void* ptr, uint64_t length) {
  if (!lsd || !lsd->machine) return;
  ThreadState* T0 = machine_thread(lsd->machine, 0);
  MCM* c = T0 ? T0->mcm : nullptr;
  auto host = reinterpret_cast<uintptr_t>(ptr);
  uintptr_t page = host & ~(uintptr_t)0xFFF;
  uint64_t real = pa & ~0xFFFull;
  for (uint64_t k = 0, n = pages_touched(host, length); k < n; k++) {
    EMAT_ZAP_MA_(reinterpret_cast<void*>(page + 4096 * k), "LIBSIM__ReleaseMemory", __FILE__,
                 __LINE__);
    if (c) revoke_core_reservations_range(c, nullptr, real + 4096 * k, 4096);
  }
}

int LIBSIM__PA_Read_Memory_Reg(void) { return 0; }
int LIBSIM__PA_Write_Memory_Reg(void) { return 0; }
int LIBSIM__Register_Memory_Tag_Functions(void) { return 1; }

// ---------------------------------------------------------------------------
// Reservations.

static MemoryClient* thread_client(ThreadState* T, const char* caller) {
  return live_thread(T, caller) ? T->memclient : nullptr;
}

unsigned LIBSIM__GetReservationBit(ThreadState* T) {
  MemoryClient* c = thread_client(T, "LIBSIM__GetReservationBit");
  return c ? c->has_reservation : 0;
}

uint64_t LIBSIM__GetReservationAddress(ThreadState* T) {
  MemoryClient* c = thread_client(T, "LIBSIM__GetReservationAddress");
  return c ? c->reserve_addr : 0;
}

void LIBSIM__SetReservationAddress(ThreadState* T, uint64_t address) {
  MemoryClient* c = thread_client(T, "LIBSIM__SetReservationAddress");
  if (!c) return;
  uint64_t granule = (T->mcm && T->mcm->reservation_granule_size > 0)
                         ? (uint64_t)T->mcm->reservation_granule_size
                         : 1;
  c->reserve_addr = address & (0 - granule);
  c->reserve_length = 4;
}

void LIBSIM__SetReservationBit(ThreadState* T, uint64_t on) {
  MemoryClient* c = thread_client(T, "LIBSIM__SetReservationBit");
  if (!c) return;
  if ((uint32_t)on)
    set_reservation_bit(c);
  else
    clear_reservation_bit(c);
}

// ---------------------------------------------------------------------------
// Translation.

}  // extern "C"

// One translation of ea for the thread without side effects or interrupts;
// the physical address is stored whatever the outcome. 1 when it translated.
int Thread_Translate(ThreadState* T, uint64_t ea, uint64_t* pa, AXD* axd_out, int code, int nest) {
  if (code < 0 || code > 2) {
    SIM_ERROR(
        "Thread_Translate (LIBSIM): got passed an invalid func of %d (should be LIBSIM_LOAD, "
        "LIBSIM_STORE, or LIBSIM_IFETCH)",
        code);
    return 0;
  }
  IOPDesc iop;
  INITIAL_IOP(&iop, T);
  AXD axd = INITIAL_AXD;
  axd.ea = ea;
  axd.length = 1;
  axd.iop = &iop;
  axd.xlate_for_nmmu = nest ? 1 : 0;
  axd.func = (MMUFunction)code;
  uint32_t flags =
      nest ? (ADRX_NOSIDE | ADRX_NOEXCEPTION | ADRX_TRACE_ALWAYS | ADRX_SAVE_XLATE_STATUS)
           : (ADRX_NOSIDE | ADRX_NOEXCEPTION | ADRX_UNPROT);
  MMUStatus status = PPC_MMU_AddressTranslate(flags, &iop, &axd);
  if (code != LIBSIM_IFETCH) Discard_Instruction_Bound_Exceptions(&iop, 1);
  if (axd_out) *axd_out = axd;
  *pa = axd.pa;
  return status == MMU_SUCCESS ? 1 : 0;
}

extern "C" {

int LIBSIM__ThreadTranslate(ThreadState* T, uint64_t ea, uint64_t* pa, int code) {
  if (!pa) {
    SIM_ERROR("LIBSIM__ThreadTranslate: got passed a PA pointer that is NULL!");
    return 0;
  }
  if (!T) {
    SIM_ERROR("LIBSIM__ThreadTranslate: got passed a NULL thread pointer");
    return 0;
  }
  if (!live_thread(T, "LIBSIM__ThreadTranslate")) return 0;
  if ((uint32_t)code >= 3) {
    SIM_ERROR(
        "LIBSIM__ThreadTranslate: got passed an invalid func of %d (should be LIBSIM_LOAD, "
        "LIBSIM_STORE, or LIBSIM_IFETCH)",
        code);
    return 0;
  }
  return Thread_Translate(T, ea, pa, nullptr, code, 0);
}

int LIBSIM__RegisterPasteAcceleratorRA(vLIBSIM_data* lsd, LIBSIM_Paste_Func routine,
                                       uint8_t* buffer, unsigned size) {
  MCM* mcm = LIBSIM_First_MCM(lsd);
  if (!mcm) return 0;
  MCM_register_external_ra_paste_accelerator(mcm, routine, buffer, (int)size);
  return 1;
}

}  // extern "C"
