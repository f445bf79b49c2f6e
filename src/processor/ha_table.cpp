// The hardware-assist dirty-address table: records of the 128-byte lines a core
// dirtied, written on request into a table in guest memory.
#include <cinttypes>
#include <cstring>

#include "processor/iop_desc.h"
#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "memory/translate.h"
#include "processor/mcm.h"
#include "processor/processor_internal.h"

namespace {

// Keeps bits 7 to 49, the address of a 128-byte line. A record's remaining bits carry its flags at
// the bottom and the LPIDR value from bit 52 up, so lines must be compared through this mask.
constexpr uint64_t HA_LINE_MASK = 0x0003FFFFFFFFFF80ull;
constexpr uint64_t HA_STORE_RECORD = 0x8;
constexpr uint64_t HA_COMPLETION_RECORD = 0x4;
constexpr int HA_MAX_MCMS = 6;

// The list belongs to the chip, so threads of all its cores share it. A thread without an MCM has
// none, and callers must cope with null.
ha_dirty_table_entry** chip_list(ThreadState* T) {
  return T->mcm ? &T->mcm->HA_DirtyTable : nullptr;
}

uint64_t lpidr_of(ThreadState* T) { return T->lpar_PS ? T->lpar_PS->_LPIDR.value : 0; }

// Writes one record to guest memory at a physical address.
bool write_record(ThreadState* T, PA address, uint64_t value) {
  IOPDesc iop;
  memset(&iop, 0, sizeof iop);
  iop.T = T;
  AXD axd = INITIAL_AXD;
  axd.ea = address;
  axd.pa = address;
  axd.length = 8;
  axd.func = MMU_STORE;
  axd.iop = &iop;
  // PA_Write_Memory_Effect reports success as 0, which becomes true here.
  return PA_Write_Memory_Effect(&iop, value, &axd, 1, 0) == 0;
}

}  // namespace

extern "C" {

// The line passed in must already be masked; one with low bits set would never match, because only
// the stored value is masked here.
ha_dirty_table_entry* ha_find_entry(ha_dirty_table_entry** list, uint64_t line) {
  if (!list) return nullptr;
  for (ha_dirty_table_entry* e = *list; e; e = e->next)
    if ((e->value & HA_LINE_MASK) == line) return e;
  return nullptr;
}

// Walking the links rather than the nodes lets the head be removed like any other entry. An entry
// that is not on the list is neither unlinked nor freed.
void ha_delete_entry(ha_dirty_table_entry** list, ha_dirty_table_entry* entry) {
  if (!list || !entry) return;
  for (ha_dirty_table_entry** pp = list; *pp; pp = &(*pp)->next) {
    if (*pp == entry) {
      *pp = entry->next;
      PELKO_FREE(entry);
      return;
    }
  }
}

void ha_free_table(MCM* mcm) {
  while (ha_dirty_table_entry* e = mcm->HA_DirtyTable) {
    mcm->HA_DirtyTable = e->next;
    PELKO_FREE(e);
  }
}

int ha_flush_check(ThreadState* T, uint64_t line) {
  ha_dirty_table_entry* e = ha_find_entry(chip_list(T), line & HA_LINE_MASK);
  return (e && e->flushing) ? 1 : 0;
}

// Appends one record to the guest table at the core's write position and moves that position on.
// The entry stays on its list, so the caller deletes or reuses it. With check set, filling a
// segment may also raise an HMI.
void ha_flush_entry(ha_dirty_table_entry* entry, int check) {
  ThreadState* T = entry->thread;
  ProcessorState* P = T->processor;
  ex_scom_registers* S = P->EX_ScomRegs;
  // While this is set, ha_table_touch ignores accesses to the line. Every exit must clear it, or
  // later accesses would go on skipping the consumer checks.
  entry->flushing = 1;
  if (!S) {
    entry->flushing = 0;
    return;
  }
  int chip = T->mcm ? T->mcm->myChipNum : 0;
  // Chip 0 owns the top bit, so chip 2 tests 0x2000000000000000. The range test comes first to
  // keep the shift below 64.
  if (chip < 0 || chip > 63 ||
      !(S->L3_HA_DIRTY_ADDR_MEM_BLK_CTL & (0x8000000000000000ull >> chip))) {
    S->L2_HA_STAT_REG |= HA_STAT_L3ERR_ERR;
    entry->flushing = 0;
    return;
  }
  uint64_t size_code = (S->L3_HA_DIRTY_ADDR_MEM_BLK_CTL >> 53) & 7;
  if (size_code > 4) {
    // No table can be written; the record is not being written any more.
    S->L2_HA_STAT_REG |= HA_STAT_L2ERR_ERR;
    entry->flushing = 0;
    return;
  }
  // The table has 32 segments: code 0 means 32 KB each and 1 MB in all, code 4 means 512 KB and 16
  // MB. A misaligned base sets the error bit but the write still goes ahead.
  uint64_t segment_size = 32768ull << size_code;
  uint64_t alignment = (0x100000ull << size_code) - 1;
  uint64_t base = S->L3_HA_DIRTY_ADDR_TBL_BAR >> 12;
  if (base & alignment) S->L2_HA_STAT_REG |= HA_STAT_L2ERR_ERR;
  uint64_t write_index = S->L3_HA_DIRTY_ADDR_TBL_WR_PNTR >> 59;
  // With size code 1, write index 3 and a segment offset of 0x10, the record lands at base +
  // 0x30010.
  PA address = base + P->HA_SegmentWritePtr + write_index * segment_size;
  T->HA_FlushAddr = address;
  if (!write_record(T, address, entry->value | P->HA_SeqNum))
    S->L2_HA_STAT_REG |= HA_STAT_L2ERR_ERR;
  T->HA_FlushAddr = 0;
  P->HA_SegmentWritePtr += 8;
  if (P->HA_SegmentWritePtr >= segment_size) {
    P->HA_SegmentWritePtr = 0;
    // The segment index is the top five bits, so this adds one to it. Stepping past segment 31
    // carries out of the register; if that leaves 0, the sequence bit flips and records of the
    // next pass differ from the last.
    S->L3_HA_DIRTY_ADDR_TBL_WR_PNTR += 0x0800000000000000ull;
    if (S->L3_HA_DIRTY_ADDR_TBL_WR_PNTR == 0) P->HA_SeqNum ^= HA_SEQ_NUM_BIT;
    if (check) {
      uint64_t w = S->L3_HA_DIRTY_ADDR_TBL_WR_PNTR >> 59, r = S->L3_HA_DIRTY_ADDR_TBL_RD_PNTR >> 59;
      uint64_t threshold = (S->L3_HA_CONTROL_REG >> 59) & 0x1F;
      // Fires when the writer is within the threshold of catching up with the reader, counting
      // round the 32 segments. With r = 2, w = 30 and threshold 4, 30 >= 2 + 32 - 4 holds. The
      // comparison is signed because r minus the threshold can be negative.
      if ((int64_t)w >= (int64_t)(r + (r < w ? 32 : 0)) - (int64_t)threshold && T->curinst)
        interrupt_HMI(T->curinst);
    }
  }
  entry->flushing = 0;
}

// Takes ownership of the entry, which is either linked at the tail or freed, so the caller must
// not use it afterwards. This keeps one record per line. The list pointer must not be null.
void ha_insert_dirty_address(ha_dirty_table_entry** list, ha_dirty_table_entry* entry) {
  ha_dirty_table_entry* old = ha_find_entry(list, entry->value & HA_LINE_MASK);
  if (!old) {
    entry->next = nullptr;
    ha_dirty_table_entry** pp = list;
    while (*pp) pp = &(*pp)->next;
    *pp = entry;
    return;
  }
  if (old->thread->processor == entry->thread->processor) {
    old->value |= entry->value;
  } else {
    // Another core dirtied the line earlier, so its record is written out before the node is
    // reused for the new owner.
    ha_flush_entry(old, 1);
    old->thread = entry->thread;
    old->value = entry->value;
  }
  PELKO_FREE(entry);
}

void ha_add_dirty_address(ThreadState* T, AXD* axd) {
  if (T->HA_Flushing) {
    sim_do_error(
        __FILE__, __LINE__,
        "Table walk while HID5 has HA Enabled.  Not creating entry for store to 0x%016" PRIX64,
        axd->pa);
    return;
  }
  ha_dirty_table_entry** list = chip_list(T);
  if (!list) return;
  ha_dirty_table_entry* e = TYPED_CALLOC(ha_dirty_table_entry, 1);
  // For address 0x12345 and LPIDR 3 the record is 0x0030000000012308. The shift drops all but the
  // low 12 bits of the LPIDR.
  e->value = (axd->pa & HA_LINE_MASK) | HA_STORE_RECORD | (lpidr_of(T) << 52);
  e->thread = T;
  ha_insert_dirty_address(list, e);
}

// A read by any thread other than the one recorded, even on the same core, writes the record out
// and removes it.
void ha_read_address(ThreadState* T, AXD* axd) {
  ha_dirty_table_entry** list = chip_list(T);
  ha_dirty_table_entry* e = ha_find_entry(list, axd->pa & HA_LINE_MASK);
  if (!e || e->thread == T) return;
  ha_flush_entry(e, 1);
  ha_delete_entry(list, e);
}

void ha_table_touch(ThreadState* T, uint64_t address, const uint64_t* consumer_masks,
                    const char* regs_name) {
  if (ha_flush_check(T, address & HA_LINE_MASK)) return;
  GenericMachine* M = T->M;
  ProcessorState* P = T->processor;
  int k = T->mcm ? T->mcm->myChipNum : 0;
  if (k > HA_MAX_MCMS - 1) {
    sim_do_error(__FILE__, __LINE__, "HA not supported for more than 6 MCMs");
    return;
  }
  // Turns the core id into an index within its chip by subtracting the cores of lower-numbered
  // chips. With 12 cores on chip 0, core 14 on chip 1 becomes 2 and tests 0x2000000000000000.
  int c = P->core_id;
  for (unsigned i = 0; M && M->mcm && i < M->actual_num_mcms; ++i)
    if (M->mcm[i] && M->mcm[i]->myChipNum < k) c -= M->mcm[i]->num_cpus;
  uint64_t bit = (c >= 0 && c < 64) ? 0x8000000000000000ull >> c : 0;
  if (!P->EX_ScomRegs || !(P->EX_ScomRegs->L3_HA_DIRTY_ADDR_MEM_BLK_CONS[k] & bit)) {
    sim_do_error(__FILE__, __LINE__,
                 "CPU %s not configured as an HA Consumer in EX SCOM register but accessed Dirty "
                 "Address Table",
                 P->name ? P->name : "");
    return;
  }
  if (consumer_masks && !(consumer_masks[k] & bit))
    sim_do_error(__FILE__, __LINE__,
                 "CPU %s not configured as an HA Consumer in %s SCOM register but accessed Dirty "
                 "Address Table",
                 P->name ? P->name : "", regs_name ? regs_name : "");
}

// Does one step per call: it writes one pending record of the core's flushing threads, or, when
// none is left, the completion record that ends the flush. Callers therefore repeat it until
// HA_Flushing drops.
void ha_walk(IOPDesc* iop) {
  ThreadState* T = iop->T;
  ProcessorState* P = T->processor;
  ha_dirty_table_entry** list = chip_list(T);
  if (!list || !P) return;
  for (ha_dirty_table_entry* e = *list; e; e = e->next) {
    if (e->thread->processor == P && e->thread->HA_Flushing) {
      ha_flush_entry(e, 0);
      ha_delete_entry(list, e);
      // The entry has just been freed, so the loop cannot go on to e->next.
      return;
    }
  }
  uint64_t value = HA_COMPLETION_RECORD;
  for (uint32_t i = 0; i < P->num_threads; ++i) {
    ThreadState* t = &P->smt_threads[i];
    if (!t->HA_Flushing) continue;
    // Threads share a flag and a 12-bit field in pairs. Threads 0 and 2 flushing with LPIDR 5 and
    // 6 give 0x005006000000C004.
    value |= 0x8000ull >> (i / 2);
    value |= (lpidr_of(t) & 0xFFF) << (52 - 12 * (i / 2));
  }
  ha_free_table(T->mcm);
  ha_dirty_table_entry* done = TYPED_CALLOC(ha_dirty_table_entry, 1);
  done->value = value;
  done->thread = T;
  done->flushing = 1;
  *list = done;
  ha_flush_entry(done, 0);
  ha_delete_entry(list, done);
  if (P->EX_ScomRegs)
    P->EX_ScomRegs->L2_HA_STAT_REG |=
        PO(P, PO_DROSSEL_EN_4_LPAR_SYSTEM) ? HA_STAT_DONE : 0xF000000000000000ull;
  // Cleared last, since the completion record is built from these flags; from here
  // ha_add_dirty_address accepts stores again.
  for (uint32_t i = 0; i < P->num_threads; ++i) P->smt_threads[i].HA_Flushing = 0;
}

}  // extern "C"
