// The embedding interface: translations that the host's accelerators check
// out of the nest MMU on a thread's behalf, the nest MMU's invalidation
// snoopers, and the accelerator complex (PBICs, coprocessors and the link to
// engines that the host models itself).
#include <cstring>

#include "accel/accel.h"
#include "accel/gbif.h"
#include "accel/nest_mmu.h"
#include "processor/iop_desc.h"
#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "libsim/lsd.h"
#include "machine/generic_machine.h"
#include "memory/translate.h"
#include "memory/xlate_debug.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

namespace {

// All three bits lie inside CHECKOUT_MSR_BITS, so the thread translates with the request's values
// of them. The checkout tests them again later to recognise a hypervisor access with data
// relocation off.
constexpr uint64_t MSR_PR = 0x4000, MSR_DR = 0x10, MSR_HV = 0x1000000000000000ull;
// The MSR and LPCR bits a checkout takes from its request; the rest stay the thread's.
constexpr uint64_t CHECKOUT_MSR_BITS = 0xD800000000004090ull;
// The mask includes LPCR_UPRT (0x400000). Without that, turning the bit on in a request would not
// reach the thread's LPCR.
constexpr uint64_t CHECKOUT_LPCR_BITS = 0x2000000000400200ull;
constexpr uint64_t LPCR_UPRT = 0x400000;
// SIM_CTRL1: translation through the hashed page table only, and a translation
// made for the nest MMU.
constexpr uint64_t SIM_CTRL1_HPT_ONLY = 0x0010000000000000ull;
// Set only while a checkout translates and cleared right after, whatever the thread had before.
constexpr uint64_t SIM_CTRL1_FOR_NEST = 0x0000000020000000ull;

// The translation-debug record of a nest MMU stands in for the thread's own
// while a checkout translates.
static_assert(sizeof(Xlate_Debug) <= NMMU_XLATE_DEBUG_BYTES, "nest translation record too small");

// Null when the instance has no chip module. nestMMU_Prep runs before the nmmu field is read, so
// callers get the pointer as it stands after preparation.
nestMMU* first_nest(vLIBSIM_data* lsd) {
  MCM* mcm = LIBSIM_First_MCM(lsd);
  if (!mcm) return nullptr;
  nestMMU_Prep(mcm);
  return mcm->nmmu;
}

// Both levels must be free of radix. A result whose source is not XSRC_XLATE does not count as
// hashed either, whatever its modes say.
bool hashed(const AXD& a) {
  return a.xsrc == XSRC_XLATE && a.Host_mode != HOST_MODE_RADIX && a.Guest_mode != GUEST_MODE_RADIX;
}

// Every PBIC of a machine that still exists: hosts hold PBIC and engine
// handles across calls, and a handle of a machine gone is refused.
template <typename F>
bool any_pbic(F found) {
  // The walk starts from the global machine list and not from a handle, so a handle is only
  // compared with live objects. It stops at the first match.
  for (GenericMachine* M = Pelko_Machine_List; M; M = M->next)
    for (unsigned i = 0; M->mcm && i < M->actual_num_mcms; i++)
      for (PBICState* p = M->mcm[i] ? pbic_list(M->mcm[i]) : nullptr; p; p = p->next)
        if (found(p)) return true;
  return false;
}

// The handle's address is compared but never followed here, which is why callers must make this
// check before they read any field of it. A refusal is reported under the caller's name.
bool live_pbic(PBICState* pbic, const char* caller) {
  if (pbic && any_pbic([&](PBICState* p) { return p == pbic; })) return true;
  SIM_ERROR("%s: %s PBIC handle", caller, pbic ? "unknown or stale" : "NULL");
  return false;
}

bool live_engine(EngineState* engine, const char* caller) {
  // An engine is found only through the coprocessor that lists it, so this searches each PBIC's
  // coprocessors and their engine lists. As with a PBIC, the handle itself is not dereferenced.
  if (engine && any_pbic([&](PBICState* p) {
        for (COProcessorState* c = p->copList; c; c = c->next)
          for (EngineState* e = c->engineList; e; e = e->next)
            if (e == engine) return true;
        return false;
      }))
    return true;
  SIM_ERROR("%s: %s GBIF proxy handle", caller, engine ? "unknown or stale" : "NULL");
  return false;
}

}  // namespace

// Access authority of a hashed translation from its page protection bits and
// the key the MSR selects (the storage-protection table of the Power ISA).
uint32_t nest_hashed_access(uint8_t ks_kp_pp, bool problem_state) {
  // Gathers pp0 and pp1-2 into one number from 0 to 7. For 0x26, pp0 moves from 0x20 to 4 and the
  // low bits give 2, so p is 6. Kp is set and Ks clear, so problem state has key 1 and no access,
  // while privileged state has key 0 and read-only access.
  uint32_t p = ((ks_kp_pp >> 3) & 4) | (ks_kp_pp & 3);
  uint32_t key = problem_state ? (ks_kp_pp >> 2) & 1 : (ks_kp_pp >> 3) & 1;
  if (key == 0) {
    if (p <= 2) return LIBSIM_NMMU_ACC_READWRITE;
    if (p == 3 || p == 6) return LIBSIM_NMMU_ACC_READONLY;
  } else {
    if (p == 0 || p == 6) return LIBSIM_NMMU_ACC_NONE;
    if (p == 1 || p == 3) return LIBSIM_NMMU_ACC_READONLY;
    if (p == 2) return LIBSIM_NMMU_ACC_READWRITE;
  }
  // Reached for p of 4, 5 or 7 under either key.
  SIM_ERROR("LIBSIM__ThreadTranslate_forNMMU: unexpected page protection bits %d, key = %d", p,
            key);
  return LIBSIM_NMMU_ACC_UNKNOWN;
}

extern "C" {

// ---------------------------------------------------------------------------
// Nest MMU checkouts.

int LIBSIM__ThreadTranslate_forNMMU(ThreadState* T, uint64_t ea, uint64_t ptcr, uint32_t lpid,
                                    uint32_t pid, uint64_t msr, uint64_t lpcr, uint64_t hrmor,
                                    uint64_t, uint32_t mode, uint64_t* pa, uint32_t* page_size,
                                    uint64_t* xlate_id, uint32_t* access, int32_t* status,
                                    int code) {
  // Must come first, because the next lines follow T->mcm.
  if (!live_thread(T, "LIBSIM__ThreadTranslate_forNMMU")) return 0;
  nestMMU_Prep(T->mcm);
  nestMMU* n = T->mcm->nmmu;
  // The argument checks all come before the thread's registers are touched, so these early returns
  // have nothing to restore. They leave the caller's outputs unwritten.
  if (!xlate_id) {
    SIM_ERROR("LIBSIM__ThreadTranslate_forNMMU: got passed a xlate_id pointer that is NULL!");
    return 0;
  }
  if (!access) {
    SIM_ERROR("LIBSIM__ThreadTranslate_forNMMU: got passed an access pointer that is NULL!");
    return 0;
  }
  if (!pa) {
    SIM_ERROR("LIBSIM__ThreadTranslate_forNMMU: got passed a PA pointer that is NULL!");
    return 0;
  }
  // The unsigned cast turns a negative code into a large value, so one comparison refuses both
  // ends of the range.
  if ((uint32_t)code > LIBSIM_STORE) {
    SIM_ERROR(
        "LIBSIM__ThreadTranslate_forNMMU: got passed an invalid func of %d (should be "
        "LIBSIM_LOAD, or LIBSIM_STORE)",
        code);
    return 0;
  }

  // The request's context replaces the thread's for the translation.
  const uint64_t saved_lpidr = tRAW_GET_LPIDR(T), saved_pidr = tRAW_GET_PIDR(T);
  // The saved values serve twice: as the base into which the request's bits are merged, and as
  // what is written back at the end. They must be read before the first register is set.
  const uint64_t saved_msr = tRAW_GET_MSR(T), saved_lpcr = tRAW_GET_LPCR(T);
  const uint64_t saved_hrmor = tRAW_GET_HRMOR(T), saved_ptcr = tRAW_GET_PTCR(T);
  uint64_t msr_used = (saved_msr & ~CHECKOUT_MSR_BITS) | (msr & CHECKOUT_MSR_BITS);
  if (!(lpcr & LPCR_UPRT)) {
    sim_do_warning(WARN_NORMAL,
                   "LIBSIM__ThreadTranslate_forNMMU: LPCR 0x%016lX without UPRT: UPRT assumed",
                   (unsigned long)lpcr);
    lpcr |= LPCR_UPRT;
  }
  uint64_t lpcr_used = (saved_lpcr & ~CHECKOUT_LPCR_BITS) | (lpcr & CHECKOUT_LPCR_BITS);
  // HRMOR is written only when the request differs from the thread, and the same flag decides
  // whether it is put back.
  const bool hrmor_changed = hrmor != saved_hrmor;
  if (hrmor_changed) tCOOKED_SET_HRMOR(T, hrmor);
  tCOOKED_SET_PTCR(T, ptcr);
  tCOOKED_SET_LPIDR(T, lpid);
  tCOOKED_SET_PIDR(T, pid);
  _WriteMSR(T, msr_used & Reg_Mask(T->_MSR), 0, 0, __FILE__, __LINE__);
  tCOOKED_SET_LPCR(T, lpcr_used);

  // The scoreboard answers 0 for a page that is not checked out, so 0 cannot serve as a real id.
  // It is also the id handed back on failure.
  uint64_t id = nestMMU_scoreboard_lookup(n, lpid, pid, ea);
  const bool held = id != 0;  // the page is checked out already: its id again
  // The number is only borrowed here. It is used up after a successful translation, so a failed
  // checkout leaves it for the next one.
  if (!held) id = n->next_id;
  *xlate_id = id;

  nestMMU_clear_prev_xlate_tlb(n);
  // The hashed-only restriction is lifted for the translation, so radix tables can be used too.
  // The old value is kept to bring that bit back.
  const uint64_t sim_ctrl1 = tRAW_GET_SIM_CTRL1(T);
  tRAW_SET_SIM_CTRL1(T, (sim_ctrl1 & ~SIM_CTRL1_HPT_ONLY) | SIM_CTRL1_FOR_NEST);
  auto* record = reinterpret_cast<Xlate_Debug*>(n->Xlate_Debug);
  Xlate_Debug_Reset(record);
  // The thread points into the nest MMU's buffer from here on, so every path below must reach the
  // line that puts this pointer back.
  Xlate_Debug* saved_record = T->xlate_debug;
  T->xlate_debug = record;

  AXD a = INITIAL_AXD;
  int ok = Thread_Translate(T, ea, pa, &a, code, 1);
  // Starts from the register as the translation left it, so changes to other bits survive. Only
  // the hashed-only bit returns to its earlier value.
  uint64_t after = tRAW_GET_SIM_CTRL1(T) & ~(SIM_CTRL1_FOR_NEST | SIM_CTRL1_HPT_ONLY);
  tRAW_SET_SIM_CTRL1(T, after | (sim_ctrl1 & SIM_CTRL1_HPT_ONLY));

  // Both the returned result and the status recorded in the descriptor must report success.
  // Setting ok to 0 keeps the return value in step when only the second one failed.
  if (!ok || a.xlatestatus.mmu_status != MMU_SUCCESS) {
    ok = 0;
    *access = LIBSIM_NMMU_ACC_UNKNOWN;
    if (status) *status = nestMMU_generate_checkout_response_status(&a, MMU_EXCEPTION);
    *pa = ~0ull;
    // status and page_size may be null, unlike pa, xlate_id and access, which were checked on
    // entry. A failure gives all ones for the address and page size and 0 for the id.
    if (page_size) *page_size = 0xFFFFFFFFu;
    *xlate_id = 0;
  } else {
    // The nest MMU keeps the translation under its id, so that the guest's
    // invalidations of it reach the host's snoopers.
    nestMMU_remember_checkout(n, &a, lpid, pid, id, nullptr);
    if (status) *status = 0;
    // The size is reported as a number of offset bits, not bytes: a 64 KiB page gives 16.
    if (page_size) *page_size = a.page_offset_bits;
    // Hypervisor state with PR and DR both clear gets full access before any page protection is
    // consulted. With DR also set, as in 0x1000000000000010, the hashed or radix rules decide. The
    // radix case asks the nest MMU, which was given this translation just above.
    if ((msr & MSR_HV) && !(msr & (MSR_PR | MSR_DR)))
      *access = LIBSIM_NMMU_ACC_READWRITE;
    else if (hashed(a))
      *access = nest_hashed_access(a.ks_kp_pp, (msr & MSR_PR) != 0);
    else
      *access = nestMMU_remembered_radix_access(n);
    // Bit 0 of mode stands for a radix host and bit 1 for a radix guest, so 3 expects both. A
    // mismatch only warns, and the checkout still succeeds.
    const bool want_host_radix = mode & 1, want_guest_radix = mode & 2;
    if ((a.Host_mode == HOST_MODE_RADIX && !want_host_radix) ||
        (a.Host_mode == HOST_MODE_HPT && want_host_radix) ||
        (a.Guest_mode == GUEST_MODE_RADIX && !want_guest_radix) ||
        (a.Guest_mode == GUEST_MODE_HPT && want_guest_radix))
      sim_do_warning(WARN_NORMAL,
                     "LIBSIM__ThreadTranslate_forNMMU: checkout mode %u does not match the "
                     "translation of 0x%016lX",
                     mode, (unsigned long)ea);
    // Insufficient access does not fail the call either. The host gets 1 and must look at the
    // access value to learn that a store is not allowed.
    if (*access == LIBSIM_NMMU_ACC_NONE ||
        (code == LIBSIM_STORE && *access == LIBSIM_NMMU_ACC_READONLY))
      sim_do_warning(WARN_NORMAL,
                     "LIBSIM__ThreadTranslate_forNMMU: access %u does not allow the %s of "
                     "0x%016lX",
                     *access, code == LIBSIM_STORE ? "store" : "load", (unsigned long)ea);
    // A page already held has its entry, so only a new one is added. If the entry cannot be added,
    // the error is reported but the translation and its id are still returned.
    if (!held && !nestMMU_scoreboard_addEntry(n, lpid, pid, ea, a.page_offset_bits, id))
      SIM_ERROR(
          "LIBSIM__ThreadTranslate_forNMMU: couldn't add entry to nMMU scoreboard for xlate_id "
          "0x%016lX",
          (unsigned long)id);
    // Advances even when a held id was given out again, so successive new ids need not be
    // consecutive.
    n->next_id++;
  }

  // Success and failure meet here, so the thread gets its own debug record and registers back in
  // both cases.
  T->xlate_debug = saved_record;
  if (hrmor_changed) tCOOKED_SET_HRMOR(T, saved_hrmor);
  tCOOKED_SET_PTCR(T, saved_ptcr);
  tCOOKED_SET_LPIDR(T, (uint32_t)saved_lpidr);
  tCOOKED_SET_PIDR(T, (uint32_t)saved_pidr);
  _WriteMSR(T, saved_msr, 0, 0, __FILE__, __LINE__);
  tCOOKED_SET_LPCR(T, saved_lpcr);
  return ok;
}

int LIBSIM__RegisterInvSnooper(vLIBSIM_data* lsd, LIBSIM_InvSnooper_Func routine, void* data) {
  nestMMU* n = first_nest(lsd);
  if (!n || !routine) return 0;
  nestMMU_register_external_inv_snooper(n, routine, data);
  return 1;
}

// Unpacks one word: page-size code in bits 0-3, then fields at 4-11, 12-15, 16-17 and 18, the id
// in 19-21, the reason in 22-23 and the rest from bit 24. For 0x580002 the code is 2 (shift 21),
// the id 3 and the reason 1.
uint32_t LIBSIM__ForceCallInvSnoopers(vLIBSIM_data* lsd, uint64_t w) {
  static const uint64_t page_shift[] = {12, 16, 21, 24, 30, 34};
  uint32_t code = (uint32_t)(w & 0xF);
  // Codes 6 to 15 have no table entry and must be stopped before the lookup. The result is the
  // same all-ones value as for an instance without a nest MMU.
  if (code >= sizeof page_shift / sizeof page_shift[0]) {
    SIM_ERROR("ForceCallInvSnoopers (LIBSIM): got passed an invalid page size encoding of %d",
              (int)code);
    return 0xFFFFFFFFu;
  }
  nestMMU* n = first_nest(lsd);
  if (!n) return 0xFFFFFFFFu;
  uint64_t id = (w >> 19) & 7;
  // The reason bits count only with a nonzero id; for id 0 they are ignored and the fixed reason
  // is used.
  uint64_t reason = id ? (w >> 22) & 3 : (uint64_t)LIBSIM_INV_REASON_2M1G_FOR_GPU;
  return (uint32_t)nestMMU_call_external_inv_snoopers(n, id, (w >> 12) & 0xF, (w >> 4) & 0xFF,
                                                      w >> 24, (w >> 18) & 1, (w >> 16) & 3,
                                                      page_shift[code], reason);
}

int LIBSIM__NMMU_ForgetTranslation(vLIBSIM_data* lsd, uint64_t xlate_id) {
  // An instance without a nest MMU has nothing to forget, and the call reports 1 all the same.
  if (nestMMU* n = first_nest(lsd)) nestMMU_forget_translation(n, xlate_id);
  return 1;
}

// ---------------------------------------------------------------------------
// The accelerator complex.

PBICState* LIBSIM__PBIC_Create(vLIBSIM_data* lsd, unsigned index, int ci, uint64_t base,
                               uint64_t size) {
  MCM* mcm = LIBSIM_First_MCM(lsd);
  if (!mcm) return nullptr;
  // The window is passed on by its last byte, so it may end exactly at the top: base
  // 0xFFFFFFFFFFFFF000 takes size 0x1000, but 0x1001 wraps to 0 and is refused. Size 0 needs its
  // own test, since with base 0 its last byte would be all ones and pass the wrap check.
  if (size == 0 || base + (size - 1) < base) {
    SIM_ERROR("LIBSIM__PBIC_Create: no window of 0x%lX bytes at 0x%016lX", (unsigned long)size,
              (unsigned long)base);
    return nullptr;
  }
  return new_pbic(mcm, (int)index, ci, base, base + (size - 1));
}

int LIBSIM__Cop_Create(vLIBSIM_data* lsd, int pbic_ci, uint32_t type, int ci, uint64_t, uint64_t,
                       int uses_gbif) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  return M && new_pbic_cop(M, pbic_ci, type, ci, uses_gbif != 0) ? 1 : 0;
}

EngineState* LIBSIM__GBIF_Connect(vLIBSIM_data* lsd, uint32_t type, uint32_t number, void* argument,
                                  LIBSIM_GBIF_Func write, LIBSIM_GBIF_Func read) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  return M ? COP_connect_gbif_client(M, type, number, argument, write, read) : nullptr;
}

int LIBSIM__GBIF_Inbound_Read(PBICState* pbic, uint8_t* packet, LIBSIM_GBIF_Func answer,
                              void* argument) {
  // -1 marks a refused handle; otherwise the engine code's own result is returned.
  if (!live_pbic(pbic, "LIBSIM__GBIF_Inbound_Read")) return -1;
  return Engine_Inbound_Read(pbic, packet, answer, argument);
}

int LIBSIM__GBIF_Inbound_Write(EngineState* engine, PBICState* pbic, uint8_t* packet,
                               LIBSIM_GBIF_Func answer, void* argument) {
  // With an engine given, that is the handle checked; without one, the PBIC has to be live.
  if (engine ? !live_engine(engine, "LIBSIM__GBIF_Inbound_Write")
             : !live_pbic(pbic, "LIBSIM__GBIF_Inbound_Write"))
    return -1;
  return Engine_Inbound_Write(engine, pbic, packet, answer, argument);
}

int LIBSIM__GBIF_Decrement_QoS_Counter(EngineState* proxy, uint32_t channel) {
  // The coprocessor is reached through the proxy, so its liveness is settled first. The result is
  // 0 either way.
  if (live_engine(proxy, "LIBSIM__GBIF_Decrement_QoS_Counter")) Decrement_TCR(proxy->cop, channel);
  return 0;
}

int LIBSIM__PBIC_MMIO_reg_count(void) { return PBIC_reg_count(); }

int LIBSIM__PBIC_MMIO_Set(PBICState* pbic, uint64_t offset, uint64_t value) {
  if (!live_pbic(pbic, "LIBSIM__PBIC_MMIO_Set")) return 0;
  return PBIC_write_reg(pbic->mcm->M, pbic, offset, value, 8);
}

uint64_t LIBSIM__PBIC_MMIO_Get(PBICState* pbic, uint64_t offset) {
  // Stays 0 for a refused handle, so the caller cannot tell that from a register holding 0 except
  // by the error message.
  uint64_t value = 0;
  if (live_pbic(pbic, "LIBSIM__PBIC_MMIO_Get"))
    PBIC_read_reg(pbic->mcm->M, pbic, offset, &value, 8);
  return value;
}

int LIBSIM__Get_PBIC_FIFO_Used_Count(PBICState* pbic) {
  // A bad handle gives 0, the same as an empty queue.
  return live_pbic(pbic, "LIBSIM__Get_PBIC_FIFO_Used_Count") ? (int)pbic->current_queue_size : 0;
}

// The queue as an image of 128-byte request blocks (see the header). Set
// appends the blocks to what is queued, and the used count is then the whole
// queue, so that Get gives back every queued request. The PBIC's job is woken
// as for any request placed on its queue: left asleep, it would not take the
// requests until something else woke it.
int LIBSIM__PBIC_FIFO_Set(PBICState* pbic, int count, uint8_t* buffer, int size) {
  if (!live_pbic(pbic, "LIBSIM__PBIC_FIFO_Set")) return 0;
  // Summed in 64 bits so that a large count cannot overflow. With 3 queued and room for 4, a count
  // of 2 makes 5 and the whole call is refused.
  int64_t used = (int64_t)pbic->current_queue_size + (count > 0 ? count : 0);
  if (count < 0 || used > (int64_t)pbic->max_queue_size) {
    sim_do_warning(WARN_NORMAL, "LIBSIM__PBIC_FIFO_Set(): FIFO used count(%d) > FIFO max count(%d)",
                   (int)(count < 0 ? count : used), (int)pbic->max_queue_size);
    return 0;
  }
  // The last check before anything is queued, so a refused call leaves the queue as it was. A
  // count of 0 may come with a null buffer.
  if ((int64_t)count * 128 > size || (count > 0 && !buffer)) {
    sim_do_warning(WARN_NORMAL, "LIBSIM__PBIC_FIFO_Set(): val_size(%d) < FIFO size(%d)", size,
                   count * 128);
    return 0;
  }
  // Blocks are dispatched in buffer order, block i starting at byte 128 * i.
  for (int i = 0; i < count; i++) dispatch_CRB_to_PBIC(pbic, mmu_crb_from_slot(buffer + 128 * i));
  return 1;
}

// Only the bytes of a block that hold fields are written.
int LIBSIM__PBIC_FIFO_Get(PBICState* pbic, uint8_t* buffer, int size) {
  if (!live_pbic(pbic, "LIBSIM__PBIC_FIFO_Get")) return 0;
  int64_t n = pbic->current_queue_size;
  // The buffer must hold the whole queue; there is no partial copy. An empty queue accepts a null
  // buffer.
  if (n * 128 > size || (n > 0 && !buffer)) {
    sim_do_warning(WARN_NORMAL, "LIBSIM__PBIC_FIFO_Get(): val_size(%d) < FIFO size(%d)", size,
                   (int)(n * 128));
    return 0;
  }
  CRB_Queue* node = pbic->queue_head;
  // Reads the queue without removing anything. The walk ends at the count or at the end of the
  // list, whichever comes first.
  for (int64_t i = 0; i < n && node; i++, node = node->next) {
    // An entry without a request block still takes up its position: i advances and its 128 bytes
    // keep what the caller had there.
    if (!node->mmu_crb) continue;
    uint8_t block[128];
    mmu_crb_to_slot(node->mmu_crb, block);
    uint8_t* out = buffer + 128 * i;
    memcpy(out, block, 4);           // bytes 0-3
    // 5 + 43 is 48, so byte 4 and bytes 48-127 of the caller's block are left untouched.
    memcpy(out + 5, block + 5, 43);  // bytes 5-47
  }
  return 1;
}

}  // extern "C"
