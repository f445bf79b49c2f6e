// Guest memory access by physical and by effective address: single accesses
// of up to 8 bytes, page-crossing and unaligned little-endian accesses byte
// by byte, the copies between guest and host memory, and attribute texts.
#include <cstdio>
#include <cstring>

#include "memory/host_memory.h"
#include "memory/mem_env.h"
#include "memory/translate.h"
#include "memory/xlate_cache.h"

// Carries guest loads and stores between effective addresses and the bytes of host memory. An
// access is translated into its AXD descriptor first, and the translation status then picks one
// physical access, a walk over single bytes, or an early return. The physical layer tries the open
// translation cache, then falls back to triggers, transactional memory or the memory map, and the
// checkers. The layers share the descriptor, so ea, pa, length and func must be set before a call;
// the byte walks move them and put them back when they run to the end. The copies build
// descriptors of their own and translate again at each page start.
uint64_t total_pages_cleared = 0;

namespace {

// A shift by 64 is undefined for a 64-bit value, so lengths of 8 and more take the full mask
// directly. Length 2 gives 0xFFFF and length 0 gives 0.
uint64_t len_mask(int length) { return length >= 8 ? ~0ull : ((1ull << (8 * length)) - 1); }

// Direct accesses of host memory for the open translation cache: the value's
// bytes in address order, most significant first, for the lengths the
// memory regions read and write as one value.
bool whole_value_length(int length) {
  return length == 1 || length == 2 || length == 4 || length == 8;
}

using host_memory::load_big_endian;
using host_memory::store_big_endian;

bool htm_footprint_applies(ThreadState* T, AXD* axd, unsigned e) {
  // Decides between the transactional routines and the memory map. Without effects, or with no
  // thread in transactional mode, the map is used.
  if (!e || mem_threads_in_htm_mode(T) == 0) return false;
  if (axd->type == AXD_TYPE_PTE || axd->type == AXD_TYPE_RADIX ||
      axd->type == AXD_TYPE_RADIX_TABLE_READ)
    return false;
  // A cache-inhibited access takes the transactional route only while a TS bit is set in the MSR;
  // any other access that got this far takes it regardless of the MSR.
  return !(axd->wimg & WIMG_I) || (mem_read_reg(T, MREG_MSR) & MEM_MSR_TS_MASK);
}

// A translation without effects: any interrupt it attached is dropped.
uint32_t quiet_translate(uint32_t flags, IOPDesc* iop, AXD* axd, const char* warning) {
  uint32_t st = PPC_MMU_AddressTranslate(flags, iop, axd);
  if (mem_iop_has_exception(iop)) {
    mem_warning(2, "%s", warning);
    mem_iop_discard_exceptions(iop);
  }
  // Only the interrupt goes away. The status is still that of the translation, so the caller
  // learns of the failure even though the iop no longer carries it.
  return st;
}

// Reservation attributes of larx/stcx accesses; 1 when an interrupt was raised.
uint32_t reservation_checks(IOPDesc* iop, AXD* axd) {
  if (axd->type != AXD_TYPE_ATOMIC) return 0;
  ThreadState* T = mem_iop_thread(iop);
  // Write-through is tested before cache-inhibited, so with both bits and both options set the
  // write-through interrupt is raised. In each branch a second option chooses between a DSI and an
  // alignment interrupt.
  if ((axd->wimg & WIMG_W) && mem_option(T, MPO_RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION)) {
    if (!mem_option(T, MPO_WRITE_THRU_LSWD_ARX))
      mem_interrupt(MINT_DSI_ACCESS, iop, axd, axd->reported_ea, axd->func, 227);
    else
      mem_interrupt(MINT_ALIGNMENT, iop, axd, axd->ea, axd->func, 83);
    return 1;
  }
  if ((axd->wimg & WIMG_I) && mem_option(T, MPO_CACHE_INHIBITED_LSWD_ARX)) {
    if (mem_option(T, MPO_CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI))
      mem_interrupt(MINT_DSI_ACCESS, iop, axd, axd->reported_ea, axd->func, 228);
    else
      mem_interrupt(MINT_ALIGNMENT, iop, axd, axd->ea, axd->func, 30);
    return 1;
  }
  return 0;
}

// The first byte ends up most significant: bytes 12 34 give 0x1234. With n above 8 the leading
// bytes would be shifted out, so callers cap n at 8.
uint64_t combine(const uint8_t* b, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | b[i];
  return v;
}

// Inverse of combine, filled from the last byte backwards: 0x1234 with n = 4 gives 00 00 12 34.
// Value bits above the n bytes are dropped.
void split(uint64_t v, uint8_t* b, int n) {
  for (int i = n - 1; i >= 0; i--) {
    b[i] = (uint8_t)v;
    v >>= 8;
  }
}

// Moves the lowest byte of v to the top of an n-byte result: 0x11223344 with n = 4 gives
// 0x44332211. Bits of v above n bytes are ignored.
uint64_t reverse_bytes(uint64_t v, int n) {
  uint64_t r = 0;
  for (int i = 0; i < n; i++) {
    r = (r << 8) | (v & 0xFF);
    v >>= 8;
  }
  return r;
}

// The translation half of a register store (clears pa, makes the kind a store).
uint32_t store_translation(IOPDesc* iop, unsigned e) {
  AXD* axd = mem_iop_data_axd(iop);
  axd->pa = 0;
  // An access marked MMU_LOAD_STORE keeps that kind. The kind must be settled before the call
  // below, since the translation gets it through the descriptor.
  if (axd->func != MMU_LOAD_STORE) axd->func = MMU_STORE;
  if (e) return PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, axd);
  return quiet_translate(ADRX_NOSIDE | ADRX_NOEXCEPTION, iop, axd,
                         "ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION");
}

bool unmodelled_mode(ThreadState* T) { return !Memory_Mode_Is_Modelled(mem_machine_mode(T)); }

}  // namespace

// Works by exclusion: a mode value not named here counts as modelled. In an excluded mode the slow
// paths of the physical layer raise a bad-address interrupt and return MMU_FAILURE.
extern "C" int Memory_Mode_Is_Modelled(int mode) {
  return !(mode == MEM_MODE_WARMUP || mode == MEM_MODE_FULL || mode == MEM_MODE_CACHE ||
           mode == MEM_MODE_CYCLE);
}

// --- physical layer ------------------------------------------------------------

extern "C" uint32_t PA_Read_Memory_Effect(IOPDesc* iop, uint64_t* value, AXD* axd, unsigned e) {
  ThreadState* T = mem_iop_thread(iop);
  // Noted ahead of the cache lookup, so a read served directly from host memory is reported too.
  // Code that reads through Xlate_Cache_Host by itself has to make this call itself.
  Xlate_Cache_Note_Read(T, axd->pa);
  // With the translation cache open no observer of physical reads is on.
  if (whole_value_length(axd->length))
    if (const uint8_t* host = Xlate_Cache_Host(T, axd->pa, axd->length, false)) {
      *value = load_big_endian(host, axd->length);
      return MMU_SUCCESS;
    }
  // Only a stop flag raised by this very check counts as a hit. If the flag was already up, the
  // access goes on, since otherwise each later read would end as MMU_BREAKPOINT_HIT until the flag
  // is cleared.
  uint32_t before = mem_stop_flag();
  mem_trigger_check(T, axd->pa, axd->length, 0, axd->func, 1);
  if (!before && mem_stop_flag()) return MMU_BREAKPOINT_HIT;
  if (unmodelled_mode(T)) {
    // Mode changes refuse these modes; this guards a machine set up in one.
    mem_interrupt_bad_address(axd->iop ? axd->iop : iop, axd->pa, 0);
    return MMU_FAILURE;
  }
  if (htm_footprint_applies(T, axd, e)) {
    if (!mem_htm_read(iop, axd, value)) {
      // No test of e is needed here, because htm_footprint_applies is false when e is 0. The
      // interrupt goes to the descriptor's own iop if it has one, else to the iop passed in.
      mem_interrupt_bad_address(axd->iop ? axd->iop : iop, axd->pa, 0);
      return MMU_EXCEPTION;
    }
  } else if (!mem_map_read(T, axd->pa, axd->length, value, (int)e)) {
    // Without effects a failed map read raises no interrupt and shows only in the status;
    // PA_read_string_NoEffect relies on this to stop at an unreadable address.
    if (e) mem_interrupt_bad_address(axd->iop ? axd->iop : iop, axd->pa, 0);
    return MMU_EXCEPTION;
  }
  if (int checks = mem_access_checkers(T)) {
    if (checks & MEM_CHECK_CACHE_CONTAINED) {
      // Fetches are sorted out first, so a cache-inhibited fetch is still checked and not reported
      // as an error. The last argument tells the kinds apart: 1 for a fetch, 2 for a read, and 4
      // in the write path.
      if (axd->func == MMU_IFETCH)
        mem_cc_check_access(T, axd->pa, 1);
      else if (axd->wimg & WIMG_I)
        mem_error("Cache-Inhibited read from physical address: 0x%016lX", (unsigned long)axd->pa);
      else
        mem_cc_check_access(T, axd->pa, 2);
    }
    if (checks & MEM_CHECK_PAGE_CACHE_MODE) mem_page_check(T, axd);
  }
  if (mem_debug_on(MDBG_MEM_REFS))
    mem_print("thread %d: %c/0x%016lX/0x%016lX w=0x%X s=%d v=0x%016lX e=%d\n",
              (int)mem_thread_id_in_machine(T), axd->func == MMU_IFETCH ? 'I' : 'R',
              (unsigned long)axd->ea, (unsigned long)axd->pa, axd->wimg, (int)axd->length,
              (unsigned long)(*value & len_mask(axd->length)), (int)e);
  return MMU_SUCCESS;
}

// The write without the two steps PA_Write_Memory_Effect takes first: a direct caller gets neither
// the pending write value nor the trigger check. The last parameter is unused.
uint32_t PA_Write_Memory_Effect2(IOPDesc* iop, uint64_t value, AXD* axd, unsigned e, unsigned) {
  ThreadState* T = mem_iop_thread(iop);
  // With the translation cache open no observer of physical writes is on
  // (the address watchpoint is off too).
  if (whole_value_length(axd->length))
    if (uint8_t* host = Xlate_Cache_Host(T, axd->pa, axd->length, true)) {
      store_big_endian(host, axd->length, value);
      return MMU_SUCCESS;
    }
  // The watchpoint compares effective addresses; fetches and the PTE and STE kinds are left out of
  // it.
  if (axd->func != MMU_IFETCH && axd->type != AXD_TYPE_PTE && axd->type != AXD_TYPE_STE)
    mem_check_dawr(iop, axd->ea, axd, 0);
  if (unmodelled_mode(T)) {
    mem_interrupt_bad_address(axd->iop ? axd->iop : iop, axd->pa, 1);
    return MMU_FAILURE;
  }
  if (htm_footprint_applies(T, axd, e)) {
    if (!mem_htm_write(iop, axd, value)) return MMU_EXCEPTION;
  } else if (!mem_map_write(T, axd->pa, axd->length, value & len_mask(axd->length), (int)e)) {
    mem_interrupt_bad_address(axd->iop ? axd->iop : iop, axd->pa, 1);
    return MMU_EXCEPTION;
  }

  if (int checks = mem_access_checkers(T)) {
    if (checks & MEM_CHECK_CACHE_CONTAINED) {
      if (axd->wimg & WIMG_I)
        mem_error("Cache-Inhibited write to physical address: 0x%016lX", (unsigned long)axd->pa);
      else
        mem_cc_check_access(T, axd->pa, 4);
    }
    if (checks & MEM_CHECK_PAGE_CACHE_MODE) mem_page_check(T, axd);
  }
  if (mem_debug_on(MDBG_MEM_REFS))
    mem_print("thread %d: W/0x%016lX/0x%016lX w=0x%X s=%d v=0x%016lX e=%d\n",
              (int)mem_thread_id_in_machine(T), (unsigned long)axd->ea, (unsigned long)axd->pa,
              axd->wimg, (int)axd->length, (unsigned long)(value & len_mask(axd->length)), (int)e);
  return MMU_SUCCESS;
}

extern "C" uint32_t PA_Write_Memory_Effect(IOPDesc* iop, uint64_t value, AXD* axd, unsigned e,
                                           unsigned ignored) {
  ThreadState* T = mem_iop_thread(iop);
  // Set before the paths divide, so the value is in place for a direct store as well as when a
  // trigger fires below.
  mem_set_pending_write_value(T, value);
  // With the translation cache open no observer of physical writes is on
  // (no trigger, no address watchpoint).
  if (whole_value_length(axd->length))
    if (uint8_t* host = Xlate_Cache_Host(T, axd->pa, axd->length, true)) {
      store_big_endian(host, axd->length, value);
      return MMU_SUCCESS;
    }
  uint32_t before = mem_stop_flag();
  mem_trigger_check(T, axd->pa, axd->length, 0, axd->func, 1);
  // A hit returns before memory is touched, so the old contents are still there when the machine
  // stops.
  if (!before && mem_stop_flag()) return MMU_BREAKPOINT_HIT;
  return PA_Write_Memory_Effect2(iop, value, axd, e, ignored);
}

uint32_t PA_Read_Memory_BigEndian_Buffer(IOPDesc* iop, uint8_t* buffer, AXD* axd, unsigned e) {
  if (axd->length > 0 && axd->length <= 8 && Xlate_Cache_Of(mem_iop_thread(iop))) {
    // One piece: with the cache open (no transaction) the read changes
    // nothing in the descriptor, so it needs no copy.
    uint64_t v = 0;
    uint32_t st = PA_Read_Memory_Effect(iop, &v, axd, e);
    if (st) return st;
    split(v, buffer, axd->length);
    return MMU_SUCCESS;
  }
  // The pieces move ea, pa and length, so they work on a copy and the caller's descriptor stays at
  // the start. A length of 20 is read as 8, 8 and 4; a length of 0 or less reads nothing and
  // succeeds. After a failure the buffer keeps the pieces read before it.
  AXD c = *axd;
  int n = axd->length;
  for (int done = 0; done < n;) {
    int piece = n - done < 8 ? n - done : 8;
    c.length = (int16_t)piece;
    uint64_t v = 0;
    uint32_t st = PA_Read_Memory_Effect(iop, &v, &c, e);
    if (st) return st;
    split(v, buffer + done, piece);
    c.ea += (uint64_t)piece;
    c.pa += (uint64_t)piece;
    done += piece;
  }
  // Target_Undefined is the one field handed back from the copy, and only when all pieces
  // succeeded.
  axd->Target_Undefined = c.Target_Undefined;
  return MMU_SUCCESS;
}

uint32_t PA_Read_Memory_Value(IOPDesc* iop, uint64_t* value, AXD* axd, unsigned e) {
  int n = axd->length;
  uint64_t v = 0;
  uint32_t st;
  if (n >= 1 && n <= 8 && Xlate_Cache_Of(mem_iop_thread(iop))) {
    // With the cache open (no transaction) the read changes nothing in the
    // descriptor: no copy and no byte buffer.
    st = PA_Read_Memory_Effect(iop, &v, axd, e);
    // A failed read yields 0 rather than leaving the caller's variable unset, since *value is
    // assigned whatever the status.
    v = st ? 0 : v & len_mask(n);
  } else {
    uint8_t buffer[8] = {};
    st = PA_Read_Memory_BigEndian_Buffer(iop, buffer, axd, e);
    v = combine(buffer, n > 8 ? 8 : (n < 0 ? 0 : n));
  }
  *value = v;
  return st;
}

uint32_t PA_Write_Memory_BigEndian_Buffer(IOPDesc* iop, const uint8_t* buffer, AXD* axd, unsigned e,
                                          unsigned ignored) {
  // Mirrors the buffered read: a private copy walks in pieces of up to 8 bytes. Pieces written
  // before a failure are not taken back.
  AXD c = *axd;
  int n = axd->length;
  for (int done = 0; done < n;) {
    int piece = n - done < 8 ? n - done : 8;
    c.length = (int16_t)piece;
    uint32_t st = PA_Write_Memory_Effect(iop, combine(buffer + done, piece), &c, e, ignored);
    if (st) return st;
    c.ea += (uint64_t)piece;
    c.pa += (uint64_t)piece;
    done += piece;
  }
  axd->Target_Undefined = c.Target_Undefined;
  return MMU_SUCCESS;
}

// --- effective-address layer ---------------------------------------------------

uint32_t EA_Read_Memory(IOPDesc* iop, AXD* axd, uint8_t* buffer, unsigned e) {
  ThreadState* T = mem_iop_thread(iop);
  axd->func = MMU_LOAD;
  uint32_t st = e ? (uint32_t)PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, axd)
                  : quiet_translate(ADRX_NOSIDE | ADRX_NOEXCEPTION, iop, axd,
                                    "ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION");
  if (st > MMU_TRANSLATION_MISS) {
    mem_error("1: EA_Read_Memory: Unexpected return status of address translation : %d", (int)st);
    return st;
  }
  switch (st) {
    case MMU_SUCCESS:
      // Reservation rules matter only with effects on; a quiet read must not raise their
      // interrupts.
      if (e && reservation_checks(iop, axd)) return MMU_EXCEPTION;
      // The XOR of first and last byte address shows which bits change within the access; a change
      // above the length's own bits means it leaves its naturally aligned block. Length 4 at
      // 0x1006 ends at 0x1009, XOR 0xF, masked 0xC, so it interrupts; at 0x1004 the XOR is 3,
      // masked 0, and it passes. The mask is meant for power-of-two lengths.
      if (mem_option(T, MPO_LOADS_STORES_CROSSING_OPERAND_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION) &&
          axd->length > 0 &&
          (((axd->ea + (uint64_t)axd->length - 1) ^ axd->ea) & (0 - (uint64_t)axd->length))) {
        mem_interrupt(MINT_ALIGNMENT, iop, axd, axd->reported_ea, 0, 24);
        return MMU_EXCEPTION;
      }
      return PA_Read_Memory_BigEndian_Buffer(iop, buffer, axd, e);
    case MMU_EXCEPTION:
    case MMU_TRANSLATION_MISS:
      return st;
    case MMU_CROSSES_PAGE: {
      if (e && mem_option(T, MPO_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION)) {
        mem_interrupt(MINT_ALIGNMENT, iop, axd, axd->reported_ea, 0, 24);
        return MMU_EXCEPTION;
      }
      // The byte walks take no descriptor argument and work on the iop's data descriptor, so any
      // other descriptor has to be copied there first. crosses_page is set only for the duration
      // of the walk.
      AXD* d = mem_iop_data_axd(iop);
      if (d != axd) *d = *axd;
      d->crosses_page = 1;
      st = Read_Data_One_Byte_at_a_Time(iop, buffer, 1);
      d->crosses_page = 0;
      return st;
    }
    case MMU_UNALIGNED_LE: {
      // The little-endian walk also uses the iop's data descriptor, hence the same copy. It
      // reverses the bytes itself, so the buffer comes back most significant byte first, like the
      // other paths.
      AXD* d = mem_iop_data_axd(iop);
      if (d != axd) *d = *axd;
      return Read_LE_Data_One_Byte_at_a_Time(iop, buffer, e);
    }
    default:
      mem_error("1: EA_Read_Memory: Unexpected return status of address translation : %d", (int)st);
      return st;
  }
}

uint32_t EA_Read_Memory_Reg(IOPDesc* iop, uint64_t* value, unsigned e) {
  AXD* axd = mem_iop_data_axd(iop);
  // The buffer takes 16 bytes, so a 16-byte access fits, though only its first 8 bytes can form
  // the value. *value is left alone unless the read succeeds.
  uint8_t buffer[16] = {};
  int n = axd->length;
  if (n > 8) n = 8;
  if (n < 0) n = 0;
  uint32_t st = EA_Read_Memory(iop, axd, buffer, e);
  if (st == MMU_SUCCESS) *value = combine(buffer, n);
  return st;
}

uint32_t Partial_Load_Translation(IOPDesc* iop, AXD* axd, EA start, unsigned n, unsigned e) {
  ThreadState* T = mem_iop_thread(iop);
  uint32_t st = e ? (uint32_t)PPC_MMU_AddressTranslate(ADRX_PARTIAL_LENGTH, iop, axd)
                  : quiet_translate(ADRX_PARTIAL_LENGTH | ADRX_NOSIDE | ADRX_NOEXCEPTION, iop, axd,
                                    "ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION");
  // Other failures, a translation miss included, are folded into MMU_EXCEPTION, so the byte walks
  // have a single value to test for.
  if (st != MMU_SUCCESS && st != MMU_CROSSES_PAGE) return MMU_EXCEPTION;
  // With n a power of two, n - 1 masks the offset within an aligned block: start 0x1002 and n = 4
  // give 2, which is misaligned. With n = 1, as the write walk passes, the mask is 0 and the test
  // cannot fail.
  if (mem_option(T, MPO_INHIBITED_MEMORY_MUST_BE_ALIGNED) && (axd->wimg & WIMG_I) && n > 0 &&
      (start & (n - 1))) {
    uint64_t msr = mem_read_reg(T, MREG_MSR);
    // Inside a transaction the access is recorded as a transaction failure instead of raising an
    // alignment interrupt. Both ways end in MMU_EXCEPTION, so the caller moves no data.
    if (msr & MEM_MSR_TS_MASK) {
      mem_htm_record_failure(T, 0x1800000, mem_read_reg(T, MREG_PC), 1, 0, msr);
      if (mem_debug_on(MDBG_HTM))
        mem_print("Thread %s. HTMTID_%08X Transactional access to I=1 memory: %s\n",
                  mem_thread_name(T), mem_thread_htm_number(T), Prepare_WIMG(axd->wimg));
    } else {
      mem_interrupt(MINT_ALIGNMENT, iop, axd, mem_iop_data_axd(iop)->ea, axd->func, 64);
    }
    return MMU_EXCEPTION;
  }
  return st;
}

uint32_t Read_Data_One_Byte_at_a_Time(IOPDesc* iop, uint8_t* buffer, unsigned e) {
  AXD* d = mem_iop_data_axd(iop);
  ThreadState* T = mem_iop_thread(iop);
  const EA ea0 = d->ea;
  const EA actual0 = d->actual_ea;
  const PA pa0 = d->pa;
  const int n = d->length;
  // A total_length of -1 is replaced by the full length before length drops to 1, so the size of
  // the whole access stays known. A value set earlier is kept.
  if (d->total_length == -1) d->total_length = (int16_t)n;
  d->func = MMU_LOAD;
  d->length = 1;
  // Translates the first byte's page, while the full n is passed along for the alignment test on
  // cache-inhibited memory.
  if (Partial_Load_Translation(iop, d, ea0, (unsigned)n, e) == MMU_EXCEPTION) {
    d->length = (int16_t)n;
    return MMU_EXCEPTION;
  }
  uint32_t wimg = d->wimg;
  uint32_t st = MMU_SUCCESS;
  for (int i = 0; i < n; i++) {
    EA byte_ea = ea0 + (uint64_t)i;
    d->actual_ea = byte_ea;
    // The comparison is with the start page, so each byte past it is translated again, not just
    // the first. For ea 0x1FFE and length 4, bytes 0x1FFE and 0x1FFF use the first translation,
    // while 0x2000 and 0x2001 each get their own.
    if (((byte_ea ^ ea0) >> 12) != 0) {
      d->ea = byte_ea;
      d->reported_ea = byte_ea;
      uint32_t t = PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, d);
      if (t != MMU_SUCCESS && t != MMU_CROSSES_PAGE) {
        // Earlier bytes have already been read, so the instruction counts as partly done. ea and
        // reported_ea stay at the byte that failed, not at the start of the access.
        if (i > 0) mem_iop_set_partially_executed(iop);
        return t;
      }
      // With this option an access may not span pages of different attributes. wimg follows along,
      // so the comparison is with the page of the previous byte.
      if (mem_option(T, MPO_LOADS_STORES_CROSSING_4K_BOUNDING_SAME_WIMG_ONLY) && d->wimg != wimg) {
        mem_interrupt(MINT_ALIGNMENT, iop, d, d->ea, 0, 26);
        return MMU_EXCEPTION;
      }
      wimg = d->wimg;
    } else if (mem_check_dawr(iop, byte_ea, d, 0)) {
      d->length = (int16_t)n;
      return MMU_EXCEPTION;
    }
    uint64_t v = 0;
    st = PA_Read_Memory_Effect(iop, &v, d, e);
    buffer[i] = (uint8_t)v;
    d->ea++;
    d->pa++;
  }
  d->ea = ea0;
  d->actual_ea = actual0;
  d->pa = pa0;
  d->length = (int16_t)n;
  return st;
}

uint32_t Write_Data_One_Byte_at_a_Time(IOPDesc* iop, const uint8_t* buffer, unsigned e) {
  AXD* d = mem_iop_data_axd(iop);
  ThreadState* T = mem_iop_thread(iop);
  const EA ea0 = d->ea;
  const EA actual0 = d->actual_ea;
  const EA reported0 = d->reported_ea;
  const PA pa0 = d->pa;
  const int n = d->length;
  // Set without a test for -1, unlike in the read walk, so an earlier value is replaced.
  d->total_length = (int16_t)n;
  d->func = MMU_STORE;
  d->length = 1;
  if (Partial_Load_Translation(iop, d, ea0, 1, e) == MMU_EXCEPTION) {
    d->length = (int16_t)n;
    return MMU_EXCEPTION;
  }
  uint32_t wimg = d->wimg;
  uint32_t st = MMU_SUCCESS;
  for (int i = 0; i < n; i++) {
    EA byte_ea = ea0 + (uint64_t)i;
    d->actual_ea = byte_ea;
    // Only the first byte of a page is translated; later ones rely on pa being stepped along. For
    // ea 0x1FFE and length 4 that is byte 2 at 0x2000. The test i > 0 spares a walk that starts on
    // a page boundary, whose page was translated above.
    if (i > 0 && (byte_ea & 0xFFF) == 0) {
      // First byte of a new page.
      d->ea = byte_ea;
      d->reported_ea = byte_ea;
      uint32_t t = PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, d);
      if (t != MMU_SUCCESS && t != MMU_CROSSES_PAGE) {
        // The bytes before the boundary are already in memory and are not rolled back, which is
        // why the instruction is marked as partly executed.
        mem_iop_set_partially_executed(iop);
        return t;
      }
      if (mem_option(T, MPO_LOADS_STORES_CROSSING_4K_BOUNDING_SAME_WIMG_ONLY) && d->wimg != wimg) {
        mem_interrupt(MINT_ALIGNMENT, iop, d, d->ea, MMU_STORE, 35);
        return MMU_EXCEPTION;
      }
      wimg = d->wimg;
    } else if (mem_check_dawr(iop, byte_ea, d, 0)) {
      // A match on the first byte leaves memory unchanged; from the second byte on, earlier bytes
      // have been stored and the instruction must be marked.
      if (i > 0) mem_iop_set_partially_executed(iop);
      d->length = (int16_t)n;
      return MMU_EXCEPTION;
    }
    st = PA_Write_Memory_Effect(iop, buffer[i], d, e, 0);
    d->ea++;
    d->pa++;
  }
  d->ea = ea0;
  d->actual_ea = actual0;
  d->reported_ea = reported0;
  d->pa = pa0;
  d->length = (int16_t)n;
  return st;
}

namespace {

// Serves both directions: a non-null rbuf makes it a load, otherwise wbuf must hold the n bytes to
// store. Each byte is translated on its own, so a page crossing needs no special case and pa is
// never stepped by hand.
uint32_t le_bytes(IOPDesc* iop, uint8_t* rbuf, const uint8_t* wbuf, unsigned e) {
  AXD* d = mem_iop_data_axd(iop);
  const EA ea0 = d->ea;
  const EA actual0 = d->actual_ea;
  const EA reported0 = d->reported_ea;
  const PA pa0 = d->pa;
  const int n = d->length;
  d->func = rbuf ? MMU_LOAD : MMU_STORE;
  if (d->total_length == -1) d->total_length = (int16_t)n;
  d->length = 1;
  uint32_t st = MMU_SUCCESS;
  for (int i = 0; i < n; i++) {
    d->ea = ea0 + (uint64_t)i;
    d->reported_ea = d->ea;
    uint32_t t = PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, d);
    d->actual_ea = d->ea;
    if (t != MMU_SUCCESS) {
      if (i > 0) mem_iop_set_partially_executed(iop);
      return t;
    }
    if (rbuf) {
      uint64_t v = 0;
      st = PA_Read_Memory_Effect(iop, &v, d, e);
      // The byte at the lowest address goes last in the buffer. Memory 78 56 34 12 becomes 12 34
      // 56 78, which combine turns into 0x12345678.
      rbuf[n - 1 - i] = (uint8_t)v;
    } else {
      st = PA_Write_Memory_Effect(iop, wbuf[n - 1 - i], d, e, 0);
    }
  }
  d->ea = ea0;
  d->actual_ea = actual0;
  if (!rbuf) d->reported_ea = reported0;
  d->pa = pa0;
  d->length = (int16_t)n;
  return st;
}

}  // namespace

uint32_t Read_LE_Data_One_Byte_at_a_Time(IOPDesc* iop, uint8_t* buffer, unsigned e) {
  return le_bytes(iop, buffer, nullptr, e);
}

uint32_t Write_LE_Data_One_Byte_at_a_Time(IOPDesc* iop, const uint8_t* buffer, unsigned e) {
  return le_bytes(iop, nullptr, buffer, e);
}

uint8_t* EA_Write_Direct_Host(IOPDesc* iop) {
  AXD* d = mem_iop_data_axd(iop);
  // Atomic accesses are refused because they must pass reservation_checks. The descriptor has to
  // be translated already, since pa is used as it stands; null tells the caller to take the
  // ordinary path.
  if (d->type == AXD_TYPE_ATOMIC || !whole_value_length(d->length)) return nullptr;
  return Xlate_Cache_Host(mem_iop_thread(iop), d->pa, d->length, true);
}

void EA_Write_Direct(IOPDesc* iop, uint8_t* host, uint64_t value) {
  AXD* d = mem_iop_data_axd(iop);
  if (d->length < 8) value &= len_mask(d->length);
  // This path bypasses PA_Write_Memory_Effect, so it has to record the pending value itself. host
  // must come from EA_Write_Direct_Host for the same descriptor, as the length is taken from there
  // again.
  mem_set_pending_write_value(mem_iop_thread(iop), value);
  store_big_endian(host, d->length, value);
}

uint32_t EA_Write_Memory_Reg_Part2(IOPDesc* iop, uint64_t value, unsigned e, uint32_t status) {
  AXD* d = mem_iop_data_axd(iop);
  // Register bits above the access length are cleared first, so the direct store, the pending
  // value and the byte buffers agree on the value.
  if (d->length < 8) value &= len_mask(d->length);
  if (status == MMU_SUCCESS && e) {
    // With the cache open nothing observes the write (no trigger, no
    // address watchpoint) and no reservation rule applies.
    if (uint8_t* host = EA_Write_Direct_Host(iop)) {
      EA_Write_Direct(iop, host, value);
      return MMU_SUCCESS;
    }
  }
  if (status > MMU_TRANSLATION_MISS) {
    mem_error("EA_Write_Memory_Reg: Unexpected return status of address translation : %d",
              (int)status);
    return status;
  }
  uint8_t buffer[8];
  int n = d->length > 8 ? 8 : (d->length < 0 ? 0 : d->length);
  switch (status) {
    case MMU_SUCCESS:
      if (e) {
        if (reservation_checks(iop, d)) return MMU_EXCEPTION;
        uint32_t st = PA_Write_Memory_Effect(iop, value, d, 1, 0);
        if (mem_check_dawr(iop, d->ea, d, 0) == 1) return MMU_FAILURE;
        return st;
      }
      return PA_Write_Memory_Effect(iop, value, d, 0, 0);
    case MMU_EXCEPTION:
    case MMU_TRANSLATION_MISS:
      return status;
    case MMU_CROSSES_PAGE: {
      // split needs n between 0 and 8, which the clamp above ensures for the 8-byte buffer. The
      // walk takes its own count from the descriptor.
      split(value, buffer, n);
      d->crosses_page = 1;
      uint32_t st = Write_Data_One_Byte_at_a_Time(iop, buffer, e);
      d->crosses_page = 0;
      return st;
    }
    case MMU_UNALIGNED_LE:
      // The buffer is most significant byte first here too; the little-endian walk takes it from
      // the end, so the lowest address gets the least significant byte.
      split(value, buffer, n);
      return Write_LE_Data_One_Byte_at_a_Time(iop, buffer, e);
    default:
      mem_error("EA_Write_Memory_Reg: Unexpected return status of address translation : %d",
                (int)status);
      return status;
  }
}

uint32_t EA_Write_Memory_FPReg(IOPDesc* iop, FPReg_Value_Routine value_routine, unsigned r,
                               uint64_t* stored) {
  AXD* d = mem_iop_data_axd(iop);
  d->func = MMU_STORE;
  uint32_t s = store_translation(iop, 1);
  // The register is read only after these two statuses are ruled out, so a faulting store never
  // calls value_routine.
  if (s == MMU_EXCEPTION || s == MMU_TRANSLATION_MISS) return s;
  uint64_t v = value_routine(iop, d, r);
  bool le = d->Little_Endian_Access;
  // The writes below put the most significant byte at the lowest address, so little-endian order
  // is made by reversing the value beforehand: 0x11223344 becomes 0x44332211 and lands in memory
  // as 44 33 22 11.
  auto reverse = [&](uint64_t x, int n) -> uint64_t {
    if (!le || n == 1) return x;
    if (n == 2 || n == 4 || n == 8) return reverse_bytes(x, n);
    mem_error("Reverse_RegValue: Unknown length: %d\n", n);
    return x;
  };
  uint32_t st;
  if (d->length == 16) {
    // A register pair: the two doublewords go to ea and ea + 8.
    uint64_t hi = reverse(v, 8);
    // Each doubleword is reversed within itself; the two do not change places, so register r still
    // goes to the lower address.
    uint64_t lo = reverse(value_routine(iop, d, r + 1), 8);
    if (s == MMU_SUCCESS) {
      st = EA_Write_Memory_FPReg128(iop, hi, lo);
    } else {
      uint8_t buffer[16];
      split(hi, buffer, 8);
      split(lo, buffer + 8, 8);
      st = Write_Data_One_Byte_at_a_Time(iop, buffer, 1);
    }
    v = hi;
  } else {
    v = reverse(v, d->length);
    if (s == MMU_SUCCESS && d->length <= 8) {
      st = EA_Write_Memory_Reg_Part2(iop, v, 1, MMU_SUCCESS);
    } else {
      // The value is already in memory order, so the plain walk is right for little-endian stores
      // as well; Write_LE_Data_One_Byte_at_a_Time would reverse it a second time.
      uint8_t buffer[8];
      int n = d->length > 8 ? 8 : d->length;
      split(v, buffer, n);
      int16_t saved = d->length;
      // The walk takes its count from the descriptor, so the capped length has to stand there
      // while it runs, or it would read past the buffer.
      d->length = (int16_t)n;
      st = Write_Data_One_Byte_at_a_Time(iop, buffer, 1);
      d->length = saved;
    }
  }
  // The caller gets the value in memory order, after any reversal; for a register pair this is the
  // first doubleword only.
  if (stored) *stored = v;
  return st;
}

uint32_t EA_Write_Memory_FPReg128(IOPDesc* iop, uint64_t hi, uint64_t lo) {
  AXD* d = mem_iop_data_axd(iop);
  const EA ea0 = d->ea;
  const PA pa0 = d->pa;
  const int16_t len0 = d->length;
  d->length = 8;
  uint32_t st = EA_Write_Memory_Reg_Part2(iop, hi, 1, MMU_SUCCESS);
  // pa + 8 is used without a new translation, so the caller must have translated all 16 bytes with
  // MMU_SUCCESS. The second half is skipped if the first fails, and a first half already stored
  // stays.
  if (st == MMU_SUCCESS) {
    d->ea = ea0 + 8;
    d->pa = pa0 + 8;
    st = EA_Write_Memory_Reg_Part2(iop, lo, 1, st);
  }
  d->ea = ea0;
  d->pa = pa0;
  d->length = len0;
  return st;
}

// --- copies ----------------------------------------------------------------------

extern "C" uint32_t EA_copy_buffer_from_memory_exception(IOPDesc* iop, EA ea, uint8_t* dst,
                                                         unsigned n, unsigned x) {
  // The copies return 1 for success and 0 for failure, not an MMU status. An empty copy succeeds
  // without a translation.
  if (n == 0) return 1;
  AXD a = INITIAL_AXD;
  a.ea = ea;
  a.length = 1;
  a.func = MMU_LOAD;
  a.iop = iop;
  ThreadState* T = mem_iop_thread(iop);
  for (unsigned i = 0; i < n;) {
    // pa reaches a page offset of 0 once the previous page is used up, which calls for a new
    // translation; i == 0 covers a start in mid-page. x decides only whether a failed translation
    // leaves its interrupt on the iop.
    if (i == 0 || (a.pa & 0xFFF) == 0) {
      a.ea = ea + i;
      uint32_t st =
          x ? (uint32_t)PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &a)
            : quiet_translate(ADRX_NOEXCEPTION, iop, &a, "ADDRESS_TRANSLATE_DATA_NOEXCEPTION");
      if (st != MMU_SUCCESS) return 0;
    }
    // The rest of the page at once where the open translation cache serves it
    // as plain RAM, as it would serve each of its bytes (nothing observes
    // physical reads then); any other page a byte at a time, with its effects.
    unsigned piece = 4096 - (unsigned)(a.pa & 0xFFF);
    // At page offset 0xFF0 with 100 bytes left the piece is 16; near the end of the copy the
    // remaining count limits it instead.
    if (piece > n - i) piece = n - i;
    if (piece > 1) {
      // The bulk copy does not pass through PA_Read_Memory_Effect, so the read is noted here.
      Xlate_Cache_Note_Read(T, a.pa);
      if (const uint8_t* host = Xlate_Cache_Host(T, a.pa, (int)piece, false)) {
        memcpy(dst + i, host, piece);
        a.ea += piece;
        a.pa += piece;
        i += piece;
        continue;
      }
    }
    uint64_t v = 0;
    if (PA_Read_Memory_Effect(iop, &v, &a, 1) != MMU_SUCCESS) return 0;
    dst[i] = (uint8_t)v;
    a.ea++;
    a.pa++;
    i++;
  }
  return 1;
}

extern "C" uint32_t EA_copy_buffer_from_memory(IOPDesc* iop, EA ea, uint8_t* dst, unsigned n) {
  return EA_copy_buffer_from_memory_exception(iop, ea, dst, n, 0);
}

extern "C" uint32_t EA_copy_string_from_memory(IOPDesc* iop, EA ea, char* dst, unsigned size) {
  // A null address or an empty buffer counts as success, but dst is not written, not even with a
  // terminator.
  if (ea == 0 || size == 0) return 1;
  AXD a = INITIAL_AXD;
  a.length = 1;
  a.func = MMU_LOAD;
  a.iop = iop;
  // One place is kept for the terminator: size 4 takes at most three characters and the zero goes
  // to dst[3]. A shorter string brings its own zero and returns inside the loop.
  for (unsigned i = 0; i + 1 < size; i++) {
    if (i == 0 || (a.pa & 0xFFF) == 0) {
      a.ea = ea + i;
      if (quiet_translate(ADRX_NOEXCEPTION, iop, &a, "ADDRESS_TRANSLATE_DATA_NOEXCEPTION") !=
          MMU_SUCCESS)
        return 0;
    }
    uint64_t v = 0;
    if (PA_Read_Memory_Effect(iop, &v, &a, 1) != MMU_SUCCESS) return 0;
    dst[i] = (char)v;
    if (v == 0) return 1;
    a.ea++;
    a.pa++;
  }
  dst[size - 1] = 0;
  return 1;
}

extern "C" uint32_t EA_copy_buffer_to_memory_exception(IOPDesc* iop, EA ea, const uint8_t* src,
                                                       unsigned n, unsigned x) {
  if (n == 0) return 1;
  ThreadState* T = mem_iop_thread(iop);
  unsigned done = 0;
  while (done < n) {
    // A fresh descriptor for each page, so nothing carries over from the previous translation.
    AXD a = INITIAL_AXD;
    a.ea = ea + done;
    a.length = 1;
    a.func = MMU_STORE;
    a.iop = iop;
    uint32_t st =
        x ? (uint32_t)PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &a)
          : quiet_translate(ADRX_NOEXCEPTION, iop, &a, "ADDRESS_TRANSLATE_DATA_NOEXCEPTION");
    // Pages copied before the failure keep their new contents.
    if (st != MMU_SUCCESS) return 0;
    unsigned piece = 4096 - (unsigned)(a.ea & 0xFFF);
    if (piece > n - done) piece = n - done;
    // Plain RAM is filled in one go. Where no host pointer is given, the bytes go out as single
    // physical writes with their effects.
    if (uint8_t* host = mem_ram_direct(T, a.pa, piece)) {
      memcpy(host, src + done, piece);
      // Translated code of the page would otherwise run the old bytes.
      mem_flush_translated_pages(T, a.pa, piece);
    } else {
      for (unsigned i = 0; i < piece; i++) {
        PA_Write_Memory_Effect(iop, src[done + i], &a, 1, 0);
        a.ea++;
        a.pa++;
      }
    }
    done += piece;
  }
  return 1;
}

extern "C" uint32_t EA_copy_buffer_to_memory(IOPDesc* iop, EA ea, const uint8_t* src, unsigned n) {
  return EA_copy_buffer_to_memory_exception(iop, ea, src, n, 0);
}

extern "C" uint32_t EA_copy_string_to_memory(IOPDesc* iop, EA ea, const char* src, unsigned size) {
  if (ea == 0 || size == 0 || src == nullptr) return 1;
  AXD a = INITIAL_AXD;
  a.length = 1;
  a.func = MMU_STORE;
  a.iop = iop;
  for (unsigned i = 0; i < size; i++) {
    // The last place is forced to zero, so a long text is cut: size 4 with abcdef stores a, b, c
    // and 0. src is read only up to its own terminator or size - 1 characters.
    uint8_t c = (i + 1 == size) ? 0 : (uint8_t)src[i];
    if (i == 0 || (a.pa & 0xFFF) == 0) {
      a.ea = ea + i;
      if (quiet_translate(ADRX_NOEXCEPTION, iop, &a, "ADDRESS_TRANSLATE_DATA_NOEXCEPTION") !=
          MMU_SUCCESS)
        return 0;
    }
    PA_Write_Memory_Effect(iop, c, &a, 1, 0);
    if (c == 0) return 1;
    a.ea++;
    a.pa++;
  }
  return 1;
}

extern "C" uint32_t PA_copy_buffer_to_memory(IOPDesc* iop, EA ea, PA pa, WIMG_t wimg,
                                             const uint8_t* src, unsigned n) {
  // There is no translation: the caller supplies pa and the attributes. pa just counts up, even
  // over page boundaries, so the target must be physically contiguous.
  AXD a = INITIAL_AXD;
  a.ea = ea;
  a.pa = pa;
  a.wimg = wimg;
  a.length = 1;
  a.func = MMU_STORE;
  a.iop = iop;
  for (unsigned i = 0; i < n; i++) {
    PA_Write_Memory_Effect(iop, src[i], &a, 1, 0);
    a.ea++;
    a.pa++;
  }
  return 1;
}

extern "C" void PA_read_string_NoEffect(IOPDesc* iop, PA pa, char* dst, unsigned size, EA ea) {
  if (size == 0) return;
  AXD a = INITIAL_AXD;
  a.ea = ea;
  a.pa = pa;
  a.wimg = WIMG_M;
  a.length = 1;
  a.iop = iop;
  unsigned i = 0;
  for (; i + 1 < size; i++) {
    uint64_t v = 0;
    // Effects are off, so a failed read ends the text early instead of raising a bad-address
    // interrupt.
    if (PA_Read_Memory_Effect(iop, &v, &a, 0) != MMU_SUCCESS) break;
    dst[i] = (char)v;
    if (v == 0) return;
    a.ea++;
    a.pa++;
  }
  // Here i is either the index of the failed read or size - 1, so the terminator fits and the
  // characters already read are kept.
  dst[i] = 0;
}

extern "C" int EA_zero_page_exception(ThreadState* T, EA ea, int pages, unsigned x) {
  // Interrupts from the translation land on the thread's temporary iop, since the caller passes
  // none.
  IOPDesc* iop = mem_temp_iop(T);
  int done = 0;
  bool translation_failed = false;
  for (; done < pages; done++) {
    AXD a = INITIAL_AXD;
    // Rounded down to a 4K boundary, so pages are cleared whole: ea 0x12345 clears from 0x12000,
    // and the next round takes 0x13000.
    a.ea = (ea & ~0xFFFull) + (uint64_t)done * 4096;
    a.length = 1;
    a.func = MMU_STORE;
    a.iop = iop;
    uint32_t st =
        x ? (uint32_t)PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &a)
          : quiet_translate(ADRX_NOEXCEPTION, iop, &a, "ADDRESS_TRANSLATE_DATA_NOEXCEPTION");
    if (st != MMU_SUCCESS) {
      translation_failed = true;
      break;
    }
    uint8_t* host = mem_resolve(T, a.pa & ~0xFFFull);
    if (!host) break;
    // Tested before the page is cleared, so a trigger leaves it intact. The returned count is then
    // smaller than pages, which tells the caller where clearing stopped.
    if (mem_trigger_check(T, a.pa & ~0xFFFull, 4096, 0, MMU_STORE, 0)) break;
    memset(host, 0, 4096);
    mem_flush_translated_pages(T, a.pa & ~0xFFFull, 4096);
  }
  // A run that ends on a failed translation adds nothing to the total, though the return value
  // still counts the pages it cleared.
  if (!translation_failed) total_pages_cleared += (uint64_t)done;
  return done;
}

// --- attribute texts ------------------------------------------------------------

const char* Prepare_WIMG(unsigned w) {
  // One buffer per thread: the next call on the same thread overwrites the text, so use or copy it
  // first. With all four names and an eight-digit number the text has 68 characters, which fits.
  static thread_local char buf[96];
  int n = snprintf(buf, sizeof buf, "0x%02X", w);
  if (w & WIMG_W) n += snprintf(buf + n, sizeof buf - (size_t)n, " Write-Through,");
  if (w & WIMG_I) n += snprintf(buf + n, sizeof buf - (size_t)n, " Cache-Inhibited,");
  if (w & WIMG_M) n += snprintf(buf + n, sizeof buf - (size_t)n, " Coherent-Memory,");
  if (w & WIMG_G) n += snprintf(buf + n, sizeof buf - (size_t)n, " Guarded,");
  // Cuts the comma after the last name. With none of the four bits set the text ends in a hex
  // digit and stays whole.
  if (buf[n - 1] == ',') buf[n - 1] = 0;
  return buf;
}

const char* WIMG_String(int w) {
  static thread_local char buf[8];
  // Tested first, so the four attribute digits are not shown for this case. Otherwise the low four
  // bits are printed from the highest down: 5 gives 0b0101.
  if (w & WIMG_SAO) return "SAO";
  snprintf(buf, sizeof buf, "0b%d%d%d%d", (w >> 3) & 1, (w >> 2) & 1, (w >> 1) & 1, w & 1);
  return buf;
}

uint32_t Microcoded_byte_by_byte(IOPDesc*, AXD* axd) {
  if (axd->type == AXD_TYPE_ATOMIC) return 0;
  // The highest differing bit shows which boundary is crossed. Length 4 at 0x101E ends at 0x1021,
  // XOR 0x3F, so it crosses 32 bytes and returns 1. At 0x100E it ends at 0x1011, XOR 0x1F,
  // crossing only 16 bytes, which returns 1 just for cache-inhibited loads. At 0x1004 the XOR is 3
  // and the result is 0.
  uint64_t x = (axd->ea + (uint64_t)axd->length - 1) ^ axd->ea;
  if (x & ~0x1Full) return 1;
  if (!(x & ~0xFull)) return 0;
  return (axd->func == MMU_LOAD && (axd->wimg & WIMG_I)) ? 1 : 0;
}
