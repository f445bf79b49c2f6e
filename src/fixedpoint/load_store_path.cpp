/* The load and store data path: translation, the page-crossing and operand
 * alignment rules, the whole-operand, byte-at-a-time and little-endian byte
 * paths, byte order and byte reversal, the store-conditional gate with the
 * revocation of other clients' reservations, the lock record, and the
 * floating-point halves the FP loads and stores use. */
#include <atomic>
#include <cstring>

#include "fixedpoint/load_store_steps.h"
#include "foundation/alloc.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "machine/memory_map.h"
#include "memory/xlate_cache.h"
#include "processor/exception.h"

using namespace fx;

namespace {

// Appends one tag and address pair to the thread's record buffer. The limit is exclusive: with
// exactly two slots left the pair still fits, and with fewer fxenv_record_manage is called and
// nothing is written here.
void turbo_perf_record(ThreadState* t, uint64_t tag, uint64_t pa) {
  if (!t->exec_record_ptr || !t->my_exec_record_limit) return;
  if (t->exec_record_ptr + 2 > t->my_exec_record_limit) {
    fxenv_record_manage(t);
    return;
  }
  t->exec_record_ptr[0] = tag;
  t->exec_record_ptr[1] = pa;
  t->exec_record_ptr += 2;
}

// XORs the addresses of the first and last byte and drops the bits below the operand size; any bit
// left means the two lie in different size-aligned blocks. With length 4, ea 0x1006 ends at
// 0x1009, and 0xF & ~3 is nonzero, so it is misaligned; ea 0x1004 ends at 0x1007 and gives 0. The
// mask relies on the length being a power of two.
bool not_naturally_aligned(const AXD& d) {
  uint64_t len = d.length > 0 ? (uint64_t)d.length : 1;
  return (((d.ea + len - 1) ^ d.ea) & ~(len - 1)) != 0;
}

/* Revokes the other clients' reservations on every granule the store
 * touches: a store that straddles two granules (or two pages) changes both. */
void revoke_for_store(IOPDesc* iop, MemoryMap* map, MMUStatus s) {
  ThreadState* t = iop->T;
  // With no reservation counted in the map there is nothing to revoke, so the range walk and the
  // second translation are skipped.
  if (std::atomic_ref<int32_t>(map->NumReservations).load() <= 0) return;
  AXD& d = iop->data_axd;
  uint64_t len = d.length > 0 ? (uint64_t)d.length : 1;
  // Bytes from d.pa to the end of its 4K page: a pa ending in 0xFFC leaves 4. The first revocation
  // stops there because d.pa says nothing about where the next effective page is mapped.
  uint64_t in_page = 0x1000 - (d.pa & 0xFFF);
  revoke_core_reservations_range(t->mcm, t->memclient, d.pa,
                                 (unsigned)(len < in_page ? len : in_page));
  // The rest of the operand may sit in an unrelated real page, so its last byte is translated on
  // its own. For an ea ending in 0xFFC and length 8, that is offset 0x003 of the next page. The
  // work is done on a copy, so the caller's d.pa survives, and the translation asks for no side
  // effects or exceptions because the store itself has already been translated.
  if (s == MMU_CROSSES_PAGE && len > in_page) {
    AXD tail = d;
    tail.ea = d.ea + len - 1;
    tail.length = 1;
    if (PPC_MMU_AddressTranslate(ADRX_NOSIDE | ADRX_NOEXCEPTION, iop, &tail) == MMU_SUCCESS)
      revoke_core_reservations(t->mcm, t->memclient, tail.pa);
  }
}

}  // namespace

extern "C" {

// An unsupported length is reported and the value is handed back unchanged.
uint64_t Reverse_RegValue(uint64_t value, unsigned length) {
  if (!fxops::reverse_length_ok(length)) {
    sim_do_error("common/processor/memory_ops", __LINE__, "Reverse_RegValue: Unknown length: %d\n",
                 (int)length);
    return value;
  }
  return fxops::reverse_bytes(value, length);
}

// Returns 1 when the load completed and 0 when it did not; callers must not use *value after a 0.
// The value is right-justified with the byte from the lowest address most significant, whatever
// the thread's byte order, so the caller must apply any reversal.
int Load_Memory_Value(IOPDesc* iop, uint64_t* value) {
  ThreadState* t = iop->T;
  AXD& d = iop->data_axd;
  // An access already marked as both load and store keeps that kind, so it is translated as such;
  // anything else becomes a plain load.
  if (d.func != MMU_LOAD_STORE) d.func = MMU_LOAD;
  // A plain load of RAM, translated and read by the translation cache.
  if (Xlate_Cache_Load(iop, &d, value)) return 1;
  MMUStatus s = PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &d);
  if (s == MMU_SUCCESS && machine_mode(t) == FX_MODE_TURBO_PERF)
    turbo_perf_record(t, 0xFF00000000000003ull, d.pa);
  if (s == MMU_EXCEPTION) return 0;
  if (s == MMU_CROSSES_PAGE &&
      option(iop, PO_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION)) {
    interrupt_AlignmentException(iop, d.ea, 0, MMU_LOAD, EST_006);
    return 0;
  }
  if (s == MMU_SUCCESS &&
      option(iop, PO_LOADS_STORES_CROSSING_OPERAND_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION) &&
      not_naturally_aligned(d)) {
    interrupt_AlignmentException(iop, d.ea, 0, MMU_LOAD, EST_006);
    return 0;
  }
  PPC_MMU_CheckAlignment(iop, &d);
  if (s == MMU_SUCCESS && d.length >= 1 && d.length <= 8) {
    // One value of up to 8 bytes, without a byte buffer.
    if (!Check_Atomic_Access_WIMG(iop)) return 0;
    return PA_Read_Memory_Value(iop, value, &d, 1) == 0 ? 1 : 0;
  }
  // Reached for operands outside 1 to 8 bytes and for page-crossing or unaligned little-endian
  // accesses, which are gathered through a byte buffer.
  uint8_t buf[16] = {};
  uint32_t r;
  switch (s) {
    case MMU_SUCCESS:
      if (!Check_Atomic_Access_WIMG(iop)) return 0;
      r = PA_Read_Memory_BigEndian_Buffer(iop, buf, &d, 1);
      break;
    case MMU_CROSSES_PAGE:
      r = Read_Data_One_Byte_at_a_Time(iop, buf, 1);
      break;
    case MMU_UNALIGNED_LE:
      r = Read_LE_Data_One_Byte_at_a_Time(iop, buf, 1);
      break;
    case MMU_TRANSLATION_MISS:
      return 0;
    default:
      sim_do_error("common/processor/semantics", __LINE__,
                   "Load_Memory_Value_Part2: Unexpected return status of address translation : %d",
                   (int)s);
      return 0;
  }
  // Only the first eight buffer bytes fit in the result, so a longer operand is cut to 8 and a
  // negative length counts as 0.
  int len = d.length > 8 ? 8 : (d.length < 0 ? 0 : d.length);
  uint64_t v = 0;
  if (s == MMU_UNALIGNED_LE) {
    /* The little-endian byte path filled the buffer in reversed order;
     * combine it back into memory order, so that the byte-order rule of
     * the caller reverses it once, as for every other access. */
    for (int i = len - 1; i >= 0; i--) v = (v << 8) | buf[i];
  } else {
    // The lowest address ends up most significant: bytes 0x12, 0x34 give 0x1234.
    for (int i = 0; i < len; i++) v = (v << 8) | buf[i];
  }
  *value = v;
  return r == 0 ? 1 : 0;
}

// Returns 0 when the store was done, 1 when it was stopped, for instance by an exception or a
// translation miss, 2 when a suspended-state conflict was recorded against the transaction, and 3
// when a store conditional failed.
int Store_Memory_Value(IOPDesc* iop, uint64_t value, int part, int reverse) {
  ThreadState* t = iop->T;
  AXD& d = iop->data_axd;
  int mode = machine_mode(t);
  // Keeps the value as the caller gave it, before any byte reversal below.
  t->pendingWriteValue = value;
  MemoryClient* client = t->memclient;
  // An atomic operand with part 8 is not handled as a store conditional: it skips the reservation
  // checks, yet its type still keeps it from releasing a lock at the end.
  bool stcx = d.type == AXD_TYPE_ATOMIC && part != 8;
  // Under this option a thread without a reservation fails before translation, so the failing
  // store conditional raises no translation exception. A watchpoint match, if enabled for this
  // case, turns the result into 1.
  if (stcx && option(iop, PO_CHECK_RESERVATION_BEFORE_TRANSLATION) &&
      !(client && client->has_reservation)) {
    if (option(iop, PO_DABR_AND_FAILED_STORE_CONDITIONAL_MATCHES) &&
        CheckDAWR(iop, d.ea, &d, 1) == 1)
      return 1;
    return 3;
  }
  // A plain store translated by the translation cache as the first half does it.
  uint8_t* host = nullptr;
  bool cached = !stcx && Xlate_Cache_Store_Translate(iop, &d, &host);
  MMUStatus s = cached ? MMU_SUCCESS : (MMUStatus)EA_Write_Memory_Reg_Part1(iop, 1);
  uint64_t m = msr(iop);
  // In suspended state, a store conditional whose reservation was not taken in that state and
  // whose address is in the transaction's footprint never reaches memory: without a reservation it
  // simply fails, with one it records a self-conflict.
  if (in_suspended(m) && stcx && !fxenv_htm_reservation_taken_in_S(t) &&
      fxenv_htm_pa_in_footprint(iop, d.pa, 9)) {
    if (!(client && client->has_reservation)) return 3;
    fxenv_htm_record_failure(t, HTM_CAUSE_SELF_CONFLICT, t->_PC.value, 1, 0, m);
    return 2;
  }
  if (mode == FX_MODE_TURBO_PERF && s == MMU_SUCCESS)
    turbo_perf_record(t, 0xFF00000000000004ull, d.pa);
  if (s == MMU_TRANSLATION_MISS || s == MMU_EXCEPTION) return 1;
  if (s == MMU_CROSSES_PAGE &&
      option(iop, PO_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION)) {
    interrupt_AlignmentException(iop, d.ea, 0, MMU_STORE, EST_007);
    return 1;
  }
  if (s == MMU_SUCCESS &&
      option(iop, PO_LOADS_STORES_CROSSING_OPERAND_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION) &&
      not_naturally_aligned(d)) {
    interrupt_AlignmentException(iop, d.ea, 0, MMU_STORE, EST_007);
    return 1;
  }
  // The two toggles cancel out. A normal store in little-endian mode turns reverse on; if it also
  // takes the unaligned byte path, the next toggle turns it off, since that path reverses by
  // itself. A byte-reversed store in little-endian mode likewise ends up unreversed.
  if (little_endian(iop, d.func)) reverse = !reverse;
  /* The little-endian byte path writes the bytes in reversed order itself. */
  if (s == MMU_UNALIGNED_LE) reverse = !reverse;
  if (reverse) value = reverse_value(value, (unsigned)d.length);
  uint32_t r;
  MemoryMap* map = t->mcm ? MCM_Memory_Map(t->mcm) : nullptr;
  // The direct write goes to the host pointer from the translation cache and takes neither the
  // gate nor the revocation; store_goes_straight decides when that is allowed.
  if (host && store_goes_straight(map, mode)) {
    EA_Write_Direct(iop, host, value);
    r = 0;
  } else if (mode <= FX_MODE_TURBO_WARMUP && map) {
    // The gate is held from the reservation check through the write and the revocation, so another
    // store using the gate cannot slip in between. Every return inside this branch must leave the
    // gate first.
    fxenv_stcx_gate_enter(map);
    if (stcx) {
      if (!stcx_has_proper_reservation(t, &d)) {
        uint32_t* fails = fxenv_stcx_fail_count(t->mcm);
        if (option(iop, PO_CORVASH_FORCE_STCX_THRESHOLD) && t->thread_id_in_machine == 0 && fails)
          (*fails)++;
        fxenv_stcx_gate_leave(map);
        if (option(iop, PO_HTM_FAILED_STCX_TO_STORE_FOOTPRINT_FAILS_TRANSACTION) &&
            in_suspended(msr(iop)) && fxenv_htm_pa_in_footprint(iop, d.pa, 1)) {
          if (DEBUG_ON(DEBUG_HTM) || DEBUG_ON(DEBUG_HTM_TRANSITION) || DEBUG_ON(DEBUG_HTM_FAILURE))
            sim_do_debug(
                DEBUG_NAME(DEBUG_HTM_FAILURE), t->processor, t,
                "Thread %s, HTMTID_%08X. Failed Store conditional '%s' to store footprint in "
                "Suspend mode kills Transaction.",
                t->name, (unsigned)t->htm_transaction_number, iname(iop));
          fxenv_htm_record_failure(t, HTM_CAUSE_SELF_CONFLICT, t->_PC.value, 0, 0, msr(iop));
        }
        return 3;
      }
      // Keeps thread 0 from starving. Each failed reservation check of thread 0 adds one to the
      // count; once it reaches 100, other threads' store conditionals fail even with a good
      // reservation. Thread 0 zeroes the count before the test, so it is not held back itself.
      if (option(iop, PO_CORVASH_FORCE_STCX_THRESHOLD)) {
        uint32_t* fails = fxenv_stcx_fail_count(t->mcm);
        if (fails) {
          if (t->thread_id_in_machine == 0) *fails = 0;
          if (*fails > 99) {
            fxenv_stcx_gate_leave(map);
            return 3;
          }
        }
      }
      // A store conditional revokes before its write as well as after it; the later call catches
      // reservations set in between, which would otherwise outlive the changed data.
      revoke_for_store(iop, map, s);
    }
    r = EA_Write_Memory_Reg_Part2(iop, value, 1, s);
    revoke_for_store(iop, map, s);
    fxenv_stcx_gate_leave(map);
  } else {
    // No gate or reservation check guards this path, so a lost reservation shows up only as the
    // write's own result, tested just below.
    r = EA_Write_Memory_Reg_Part2(iop, value, 1, s);
  }
  if (r == MMU_RESERVATION_LOST) return 3;
  if (r != 0) return 1;
  if (d.type != AXD_TYPE_ATOMIC) release_lock_at(t, d.pa);
  return 0;
}

int Load_Value_To_GRT(IOPDesc* iop, uint64_t value) {
  load_to_grt(iop, value);
  return 1;
}

int load_single_register(IOPDesc* iop, int advance_pc, uint64_t base) {
  OperandsOf<II_lwzx> o{word(iop)};
  unsigned rt = o.rt(), ra = o.ra();
  AXD& d = iop->data_axd;
  bool algebraic = iop->instinfo && (iop->instinfo->inst_type_flags & IT_ALGEBRAIC);
  unsigned idl = iop->instinfo ? iop->instinfo->idata_length : 0;
  // With RA and RT both 0, an update-form load under this option leaves the effective address in
  // register 0 and drops the data. The load is still performed, so it can still fail, and then no
  // register changes.
  if (option(iop, PO_SUPPORTS_DROSSEL_LD_ST_UPDATE) && iop->update && ra == 0 && rt == 0) {
    uint64_t result = d.ea;
    if (algebraic && (idl == 2 || idl == 4)) result = fxops::exts(result, 8 * idl);
    uint64_t discard;
    if (!Load_Memory_Value(iop, &discard)) return 0;
    set_gpr(iop, 0, result);
    if (advance_pc) next_pc(iop);
    return 1;
  }
  uint64_t v;
  if (!Load_Memory_Value(iop, &v)) return 0;
  load_to_grt(iop, v);
  if (iop->update) {
    uint64_t nra;
    // When RA equals RT under this option, the register receives base plus the loaded value: base
    // 0x1000 and data 0x20 give 0x1020. The data is still in memory order here, hence the reversal
    // for little-endian mode.
    if (option(iop, PO_SUPPORTS_LUMET_LD_ST_UPDATE) && ra == rt) {
      uint64_t lv = v;
      if (option(iop, PO_SUPPORTS_DROSSEL_LD_ST_UPDATE) && ra != 0 && little_endian(iop, d.func))
        lv = Reverse_RegValue(lv, (unsigned)d.length);
      nra = base + lv;
      if (algebraic && (idl == 2 || idl == 4)) nra = fxops::exts(nra, 8 * idl);
    } else {
      nra = d.ea;
    }
    // Must follow the write of RT: when RA and RT are the same register, the update value is the
    // one that stays.
    set_gpr(iop, ra, nra);
  }
  if (advance_pc) next_pc(iop);
  return 1;
}

int store_single_register(IOPDesc* iop, uint64_t value) {
  unsigned ra = OperandsOf<II_stwx>{word(iop)}.ra();
  if (iop->update && ra == 0 && Invalid_Form(iop, "store with update is invalid when RA=0"))
    return 0;
  // Only result 1 stops the instruction, and RA is then left untouched so that it can be executed
  // again with the same address; any other result goes on to the update.
  if (Store_Memory_Value(iop, value, 0, iop->reverse) == 1) return 0;
  if (iop->update) set_gpr(iop, ra, iop->data_axd.ea);
  return 1;
}

}  // extern "C"

/* The translation half of a register store. */
uint32_t EA_Write_Memory_Reg_Part1(IOPDesc* iop, unsigned with_effects) {
  AXD& d = iop->data_axd;
  // Clears the address left by an earlier access, so it cannot be taken for the result of this
  // translation.
  d.pa = 0;
  if (d.func != MMU_LOAD_STORE) d.func = MMU_STORE;
  if (with_effects) return PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &d);
  // The probing form translates without side effects, then discards exceptions bound to the
  // instruction, leaving the status as the answer.
  MMUStatus s = PPC_MMU_AddressTranslate(ADRX_NOSIDE | ADRX_NOEXCEPTION, iop, &d);
  if (iop->exception)
    sim_do_warning(WARN_NORMAL, "ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION");
  Discard_Instruction_Bound_Exceptions(iop, 1);
  return s;
}

extern "C" {

/* ----- floating-point halves ----- */

static void fpr_touched(ThreadState* t, unsigned r) {
  // A blank access mark stays blank; any other mark becomes floating-point.
  if (t->_fpr_access[r & 31] != AC_BLANK) t->_fpr_access[r & 31] = AC_FP;
}

void Load_Value_To_FRT(IOPDesc* iop, int frt, uint64_t value) {
  AXD& d = iop->data_axd;
  unsigned len = d.length > 0 ? (unsigned)d.length : 0;
  // The load path delivers memory order, so little-endian data is reversed here, before any
  // conversion, since the conversion needs the single-precision bits in their proper order. One
  // byte has no order to change.
  if (little_endian(iop, d.func) && len != 1) value = Reverse_RegValue(value, len);
  uint64_t dw = len == 8 ? value : fxenv_load_single_float((uint32_t)value);
  ThreadState* t = iop->T;
  // The FPR is element 1 of the register's doubleword pair, the one store_fp_value reads back; the
  // other half is cleared on each load.
  t->xx_vsxr[frt & 31].value.q_uval64[1] = dw;
  t->xx_vsxr[frt & 31].value.q_uval64[0] = 0;
  fpr_touched(t, (unsigned)frt);
  fxenv_update_fpr_invalid_map(iop, (unsigned)frt, dw);
  HTM_SmodeUndefTargetFPR(iop, &d, frt);
}

// Only a 4-byte instruction marks the register as single; without instruction data the length is
// taken as 8, hence double.
void Define_FP_representation(IOPDesc* iop, int frt) {
  unsigned idl = iop->instinfo ? iop->instinfo->idata_length : 8;
  iop->T->xx_vsxr[frt & 31].representation = idl == 4 ? ER_single_float : ER_double_float;
}

uint64_t store_fp_value(IOPDesc* iop, AXD* axd, unsigned frs) {
  ThreadState* t = iop->T;
  fpr_touched(t, frs);
  uint64_t dw = t->xx_vsxr[frs & 31].value.q_uval64[1];
  // An 8-byte store passes the raw bits through; any other length is converted to single. Byte
  // order is not applied here.
  return axd->length == 8 ? dw : fxenv_store_single_float(iop, dw);
}

/* The same value reader under the name the floating-point stores use. */
uint64_t Get_FPR_Store_Value(IOPDesc* iop, AXD* axd, unsigned frs) {
  return store_fp_value(iop, axd, frs);
}

void HTM_SmodeUndefTargetGpr(IOPDesc*, AXD*, int) {}
void HTM_SmodeUndefTargetVsr(IOPDesc*, AXD*, int) {}
void HTM_SmodeUndefTargetVmx(IOPDesc*, AXD*, int) {}
void HTM_SmodeUndefTargetXerTGCC(IOPDesc*, AXD*, int) {}
void HTM_SmodeUndefTargetFPR(IOPDesc* iop, AXD*, int) { (void)msr(iop); }

/* ----- lock record ----- */

void Record_a_successful_lock(ThreadState* T, PA pa) {
  // The record holds four locks; a further one is dropped without notice. The same address may be
  // entered twice, and Check_lock_release then removes one entry per call.
  if (T->active_locks >= 4) return;
  T->lock_pa[T->active_locks++] = pa;
  T->lock_pa_filter |= lock_filter_bit(pa);
}

void Check_lock_release(ThreadState* T, PA pa) {
  for (unsigned i = 0; i < T->active_locks; i++) {
    if (T->lock_pa[i] != pa) continue;
    // Closes the gap and keeps the order: releasing A from A, B, C leaves B, C.
    for (unsigned j = i + 1; j < T->active_locks; j++) T->lock_pa[j - 1] = T->lock_pa[j];
    T->active_locks--;
    // The filter is rebuilt from the remaining locks, because clearing just one bit could hide
    // another lock that maps to the same bit.
    T->lock_pa_filter = 0;
    for (unsigned j = 0; j < T->active_locks; j++)
      T->lock_pa_filter |= lock_filter_bit(T->lock_pa[j]);
    return;
  }
}

/* ----- page cache-mode checker ----- */

PageCacheableCheck_s* PageCacheableCheck_init(const char* name) {
  // Yields null when the allocation fails; PageCheckCacheableAccess accepts a null checker and
  // does nothing.
  auto* p = (PageCacheableCheck_s*)pelko_zalloc(sizeof(PageCacheableCheck_s),
                                                sizeof(PageCacheableCheck_s),
                                                "PageCacheableCheck_s", __FILE__, __LINE__);
  if (!p) return nullptr;
  p->name = remember_string(name ? name : "", __FILE__, __LINE__);
  p->count = 0;
  return p;
}

void PageCheckCacheableAccess(PageCacheableCheck_s* check, AXD* axd) {
  if (!check || !axd) return;
  if (DEBUG_ON(DEBUG_MEM_REFS))
    sim_do_debug(DEBUG_NAME(DEBUG_MEM_REFS), nullptr, nullptr,
                 "%s: cacheable(?) access to 0x%016lX, WIMG = %d", check->name,
                 (unsigned long)axd->pa, (int)axd->wimg);
}

// Bits are numbered from the most significant, bit 0, to bit 63, and both ends are included; last
// must lie in 0 to 63. For 0xABCD000000000000 with first 4 and last 11, the shift by 52 gives
// 0xABC and the 8-bit mask leaves 0xBC.
uint64_t Extract_bits(uint64_t value, int first, int last) {
  int width = last - first + 1;
  uint64_t v = value >> (63 - last);
  // A width of 64 would make the mask shift undefined, so the whole value is returned; first
  // greater than last also returns the shifted value unmasked.
  if (width > 63 || width <= 0) return v;
  return v & ((1ull << width) - 1);
}

}  // extern "C"
