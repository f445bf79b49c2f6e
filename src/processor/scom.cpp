// SCOM register models of the core (EX chiplet) and of the chip's HCA unit.
#include <cinttypes>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "processor/mcm.h"
#include "processor/processor_internal.h"

namespace {

// Models two sets of SCOM registers, one per core and one per MCM, as tables that map an address
// to a storage cell and a mask of writable bits. Accesses look the address up and return 1, or 0
// when it is unknown or the register block is absent. Most writes just store the masked value, but
// a few core addresses also start thread flushes, clear status bits or load the write pointer. The
// init functions allocate the blocks and must run before accesses can succeed.
struct ScomRow {
  uint64_t address;
  uint64_t ex_scom_registers::*field;  // null for the BAR/CONS arrays
  int array;                           // 1 BAR, 2 CONS
  int index;
  // Bits that survive a write; the others are stored as zero. The masks of 0x81B and 0x2811 are
  // not applied, because ex_scom_write handles those addresses itself.
  uint64_t kept;
};

#define EXR(f) &ex_scom_registers::f
const ScomRow ex_rows[] = {
    {0x80A, EXR(L3_CERRS_MODE_REG1), 0, 0, 0xFFFFE00000000000ull},
    {0x814, EXR(L3_CERRS_MORVEX_PURGE_REG), 0, 0, 0x7BBFFFF800000000ull},
    {0x818, EXR(L3_HA_DIRTY_ADDR_TBL_BAR), 0, 0, 0x3FFFFFFF00000000ull},
    {0x819, EXR(L3_HA_CONTROL_REG), 0, 0, 0xFF80000000000000ull},
    {0x81A, EXR(L3_HA_DIRTY_ADDR_TBL_RD_PNTR), 0, 0, 0xF800000000000000ull},
    {0x81B, EXR(L3_HA_DIRTY_ADDR_TBL_WR_PNTR), 0, 0, 0},
    {0x81C, EXR(L3_HA_DIRTY_ADDR_MEM_BLK_CTL), 0, 0, 0xFFE0000000000000ull},
    {0x81D, nullptr, 1, 0, 0x3FFFFFF000000000ull},
    {0x81E, nullptr, 1, 1, 0x3FFFFFF000000000ull},
    {0x81F, nullptr, 1, 2, 0x3FFFFFF000000000ull},
    {0x820, nullptr, 1, 3, 0x3FFFFFF000000000ull},
    {0x821, nullptr, 1, 4, 0x3FFFFFF000000000ull},
    {0x822, nullptr, 1, 5, 0x3FFFFFF000000000ull},
    {0x823, nullptr, 2, 0, 0xFFF7000000000000ull},
    {0x824, nullptr, 2, 1, 0xFFF7000000000000ull},
    {0x825, nullptr, 2, 2, 0xFFF7000000000000ull},
    {0x826, nullptr, 2, 3, 0xFFF7000000000000ull},
    {0x827, nullptr, 2, 4, 0xFFF7000000000000ull},
    {0x828, nullptr, 2, 5, 0xFFF7000000000000ull},
    {0x832, EXR(L3_HA_DIRTY_ADDR_TBL_SAVERESTORE_WR_PNTR), 0, 0, 0xFFFF800000000000ull},
    {0x280F, EXR(L2_CERRS_MORVEX_PURGE_CMD_REG), 0, 0, 0xF8007FF800000000ull},
    {0x2810, EXR(L2_HA_CMD_REG), 0, 0, 0xFF807FF800000000ull},
    {0x2811, EXR(L2_HA_STAT_REG), 0, 0, ~0ull},
};
#undef EXR
static_assert(sizeof ex_rows / sizeof ex_rows[0] == 23, "23 EX SCOM registers");

const ScomRow* find_ex_row(uint64_t address) {
  for (const ScomRow& r : ex_rows)
    if (r.address == address) return &r;
  return nullptr;
}

uint64_t& ex_cell(ex_scom_registers* s, const ScomRow* r) {
  // The array rows must be caught first: their field is a null member pointer, which the last line
  // must not dereference.
  if (r->array == 1) return s->L3_HA_DIRTY_ADDR_MEM_BLK_BAR[r->index];
  if (r->array == 2) return s->L3_HA_DIRTY_ADDR_MEM_BLK_CONS[r->index];
  return s->*(r->field);
}

void ha_command(ProcessorState* P, ex_scom_registers* s) {
  if (!(s->L2_HA_CMD_REG & HA_CMD_TRIGGER)) return;
  // Threads are selected in pairs: 0 and 1 share the HA_CMD_TPID bit, 2 and 3 the next lower bit,
  // so the shift follows odd threads only. Selecting a thread that is still flushing also raises
  // the error status.
  uint64_t bit = HA_CMD_TPID;
  for (uint32_t i = 0; i < P->num_threads; ++i) {
    ThreadState* T = &P->smt_threads[i];
    if (s->L2_HA_CMD_REG & bit) {
      if (T->HA_Flushing) s->L2_HA_STAT_REG |= HA_STAT_REG_ERR;
      T->HA_Flushing = 1;
    }
    if (i & 1) bit >>= 1;
  }
}

void ha_status_write(ex_scom_registers* s, uint64_t value) {
  // The top four bits are write-one-to-clear, while the next three are overwritten. With status
  // 0xA000000000000000, writing 0x2400000000000000 clears 0x2000000000000000 and sets
  // 0x0400000000000000, leaving 0x8400000000000000. Clearing an unset bit only warns.
  uint64_t clear = value & 0xF000000000000000ull;
  if (clear & ~s->L2_HA_STAT_REG)
    sim_do_warning(WARN_SERIOUS,
                   "Attempting to clear HA_STAT_REG bits that are not set! 0x%016" PRIX64, value);
  s->L2_HA_STAT_REG &= ~clear;
  s->L2_HA_STAT_REG =
      (s->L2_HA_STAT_REG & ~0x0E00000000000000ull) | (value & 0x0E00000000000000ull);
}

struct HcaRow {
  uint64_t address;
  uint64_t hca_scom_registers::*field;
  uint64_t kept;
  const char* name;
  bool check_mask;
};

#define HCR(f) &hca_scom_registers::f
const HcaRow hca_rows[] = {
    {10, HCR(HCA_EN_BAR), 0x0003FFFF7F800003ull, "HCA_EN_BAR", true},
    {11, HCR(HCA_EN_COUNT_BAR), 0x000000FFFFF80001ull, "HCA_EN_COUNT_BAR", false},
    {14, HCR(HCA_EN_REF_BAR), 0x000000FFFFFC0001ull, "HCA_EN_REF_BAR", false},
    {19, HCR(HCA_EN_MIRROR_BAR), 0x0003FFFF80000001ull, "HCA_EN_MIRROR_BAR", false},
    {74, HCR(HCA_EH_BAR), 0x0003FFFF7F800003ull, "HCA_EH_BAR", true},
    {75, HCR(HCA_EH_COUNT_BAR), 0x000000FFFFF80001ull, "HCA_EH_COUNT_BAR", false},
    {78, HCR(HCA_EH_REF_BAR), 0x000000FFFFFC0001ull, "HCA_EH_REF_BAR", false},
    {83, HCR(HCA_EH_MIRROR_BAR), 0x0003FFFF80000001ull, "HCA_EH_MIRROR_BAR", false},
};
#undef HCR

const HcaRow* find_hca_row(uint64_t address) {
  for (const HcaRow& r : hca_rows)
    if (r.address == address) return &r;
  return nullptr;
}

}  // namespace

extern "C" {

void ex_scom_init(ProcessorState* P) {
  // An existing block is reused, but the assignment below resets its contents on each call.
  if (!P->EX_ScomRegs) P->EX_ScomRegs = TYPED_CALLOC(ex_scom_registers, 1);
  *P->EX_ScomRegs = ex_scom_registers{};
}

void ex_scom_quit(ProcessorState* P) {
  PELKO_FREE(P->EX_ScomRegs);
  P->EX_ScomRegs = nullptr;
}

int ex_scom_read(ProcessorState* P, uint64_t address, uint64_t* value) {
  if (!P || !P->EX_ScomRegs) return 0;
  const ScomRow* r = find_ex_row(address);
  if (!r) return 0;
  // A null value pointer is accepted, so a caller can merely probe whether the address exists.
  if (value) *value = ex_cell(P->EX_ScomRegs, r);
  return 1;
}

int ex_scom_write(ProcessorState* P, uint64_t address, uint64_t value) {
  if (!P || !P->EX_ScomRegs) return 0;
  const ScomRow* r = find_ex_row(address);
  if (!r) return 0;
  ex_scom_registers* s = P->EX_ScomRegs;
  switch (address) {
    // The write is dropped yet still reports success; the pointer is loaded through 0x832 instead.
    case 0x81B:  // read-only write pointer
      break;
    case 0x832:
      s->L3_HA_DIRTY_ADDR_TBL_SAVERESTORE_WR_PNTR = value & r->kept;
      s->L3_HA_DIRTY_ADDR_TBL_WR_PNTR = s->L3_HA_DIRTY_ADDR_TBL_SAVERESTORE_WR_PNTR;
      break;
    case 0x2810:
      s->L2_HA_CMD_REG = value & r->kept;
      ha_command(P, s);
      break;
    case 0x2811:
      ha_status_write(s, value);
      break;
    default:
      ex_cell(s, r) = value & r->kept;
      break;
  }
  return 1;
}

uint64_t ha_dirty_addr_table_bar(ProcessorState* P) {
  return P->EX_ScomRegs ? P->EX_ScomRegs->L3_HA_DIRTY_ADDR_TBL_BAR >> 12 : 0;
}

void hca_scom_init(MCM* mcm) {
  // Unlike ex_scom_init, a repeated call keeps the current register contents.
  if (!mcm->HCA_ScomRegs) mcm->HCA_ScomRegs = TYPED_CALLOC(hca_scom_registers, 1);
}

void hca_scom_quit(MCM* mcm) {
  PELKO_FREE(mcm->HCA_ScomRegs);
  mcm->HCA_ScomRegs = nullptr;
}

int hca_scom_check_mask(uint64_t mask, const char* name) {
  // Bits 23 to 30 must be a solid run of ones from the bottom, or empty. Mask 0x03800000 gives 7,
  // and 7 & 8 is 0, so it passes; 0x02800000 gives 5, and 5 & 6 is 4, so it fails.
  uint64_t field = (mask & 0x7F800000ull) >> 23;
  bool valid = (field & (field + 1)) == 0;  // 0, 1, 3, 7, ... 255
  if (!valid)
    sim_do_warning(WARN_SERIOUS, "HCA_SCOM_REGS : %s mask 0x%016" PRIX64 " is invalid", name, mask);
  return valid ? 1 : 0;
}

int hca_scom_read(hca_scom_registers* regs, uint64_t address, uint64_t* value) {
  if (!regs) return 0;
  const HcaRow* r = find_hca_row(address);
  if (!r) return 0;
  if (value) *value = regs->*(r->field);
  return 1;
}

int hca_scom_write(hca_scom_registers* regs, uint64_t address, uint64_t value) {
  if (!regs) return 0;
  const HcaRow* r = find_hca_row(address);
  if (!r) return 0;
  // The result is ignored on purpose of flow: an invalid mask produces a warning but is stored all
  // the same.
  if (r->check_mask) hca_scom_check_mask(value, r->name);
  regs->*(r->field) = value & r->kept;
  return 1;
}

}  // extern "C"
