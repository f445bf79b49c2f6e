// The PBIC register page: 64-bit registers by byte offset, each with the
// bits a write may change, and its mapped-device kind.
#include "accel/accel.h"
#include "foundation/messages.h"
#include "machine/memory_map.h"

namespace {

// Gives the 64-bit registers of a PBIC their read and write behaviour. The MMIO handlers check
// size and alignment, then pass the access to PBIC_read_reg or PBIC_write_reg, which ask rule_of
// for the register's kind and mask. Values live in the PBIC's reg_table, which
// PBIC_REG_SETUP_FUNCTION brings to its reset state. Writes to the event-select and control
// registers also update pmu_event_selected and pmu_state, and PBIC_PMU_INCREAMENT consults both to
// decide which counters advance.
enum reg_kind {
  REG_RESERVED,  // reads all ones, writes refused
  REG_NORMAL,    // read, write under the mask
  REG_READONLY,  // read, writes refused
  REG_IGNORED,   // read, writes accepted and dropped
  REG_MESR,      // the CWR under another name
  REG_PMU_SELECT,
  REG_PCC,
  REG_TEVA,
};

// The mask takes effect for REG_NORMAL and REG_MESR writes; the other kinds have their own
// handling. readable is separate from the kind because the event-select registers accept writes
// but read as reserved.
struct reg_rule {
  reg_kind kind;
  uint64_t mask;
  bool readable;
};

// A set mask bit can be changed by a write and a clear one keeps its value. CREDIT_MASK, for
// example, protects the bits 0x3F000300.
constexpr uint64_t CREDIT_MASK = 0xFFFFFFFFC0FFFCFFull;
constexpr uint64_t CREDIT4_MASK = 0xFFFFFFFF80000000ull;
constexpr uint64_t SQSAR_MASK = 0xC00003FFFFFFF0FFull;
constexpr uint64_t QCR_MASK = 0xFFFFFFFFC000C000ull;
constexpr uint64_t CR_TYPE_MASK = 0xC001C0FF00000FFCull;
// These are bits 36 to 41, above the writable bits 16 to 35 of the two registers that get this
// value, so they stay set whatever is written.
constexpr uint64_t BAR_RESET = 0x3F000000000ull;

// Expects an offset rounded down to 8 bytes, which both callers provide.
reg_rule rule_of(uint64_t offset) {
  switch (offset) {
    case PBIC_PMBAR:
      return {REG_IGNORED, 0, true};
    case PBIC_PCR:
      return {REG_NORMAL, 0xC000C000FF800000ull, true};
    case PBIC_MABAR:
    case PBIC_MBBAR:
      return {REG_NORMAL, 0x000003FFFFFF0000ull, true};
    case PBIC_MABAMR:
    case PBIC_MBBAMR:
      return {REG_NORMAL, 0x0000000FFFFF0000ull, true};
    case PBIC_ISCA:
      return {REG_NORMAL, 0x000003FFF0000000ull, true};
    case PBIC_MESR:
      return {REG_MESR, 0xFF, true};
    case PBIC_CWR:
      return {REG_NORMAL, 0xFF, true};
    case PBIC_PC07:
    case PBIC_PC8f:
      return {REG_PMU_SELECT, ~0ull, false};
    case PBIC_PCC:
      return {REG_PCC, 0xFFFF000000000000ull, true};
    case PBIC_TEVA:
      return {REG_TEVA, 0, true};
    case PBIC_TEEA:
      return {REG_READONLY, 0, true};
    case PBIC_UATCR4:
    case PBIC_UBTCR4:
      return {REG_NORMAL, CREDIT4_MASK, true};
    default:
      break;
  }
  if ((offset >= PBIC_UATCR0 && offset < PBIC_UATCR4) ||
      (offset >= PBIC_UBTCR0 && offset < PBIC_UBTCR4))
    return {REG_NORMAL, CREDIT_MASK, true};
  // The two register kinds alternate: an even word index such as 34 takes the SQSAR mask, and 35
  // takes the QCR mask.
  if (offset >= PBIC_SQSARUA1 && offset <= PBIC_QCRUB(11))
    return {REG_NORMAL, (offset / 8) % 2 == 0 ? SQSAR_MASK : QCR_MASK, true};
  if (offset >= PBIC_CR_MMU && offset <= PBIC_CR_RNGX) return {REG_NORMAL, CR_TYPE_MASK, true};
  if (offset >= PBIC_PERF_COUNTERS && offset < PBIC_PERF_COUNTERS + 8 * PBIC_PMU_COUNTERS)
    return {REG_NORMAL, 0x0000FFFFFFFFFFFFull, true};
  return {REG_RESERVED, 0, false};
}

void pcc_write(PBICState* pbic, uint64_t value) {
  // Counter i starts with bit 63 - i and is zeroed with bit 47 - i. Bits 63 and 47 together start
  // counter 0 from zero; bit 46 alone zeroes and disables counter 1; a counter with neither bit
  // pauses and keeps its count.
  for (int i = 0; i < PBIC_PMU_COUNTERS; i++) {
    bool start = (value >> (63 - i)) & 1, reset = (value >> (47 - i)) & 1;
    uint64_t& counter = pbic->reg_table->reg[PBIC_PERF_COUNTERS / 8 + i];
    if (start) {
      pbic->pmu_state[i] = PBIC_PMU_START;
      if (reset) counter = 0;
    } else if (reset) {
      pbic->pmu_state[i] = PBIC_PMU_DISABLE;
      counter = 0;
    } else {
      pbic->pmu_state[i] = PBIC_PMU_PAUSE;
    }
  }
  // Only the start bits are kept, so a reset request does not read back or repeat on a later
  // 4-byte write.
  pbic->reg_table->reg[PBIC_PCC / 8] = value & 0xFFFF000000000000ull;
}

int pbic_mmio_check(uint64_t offset, int length) {
  // Offset 0x14 passes with length 4 but fails with length 8. A refusal makes the handler return
  // 0.
  if ((length == 4 && (offset & 3) == 0) || (length == 8 && (offset & 7) == 0)) return 1;
  sim_do_warning(WARN_NORMAL,
                 "Only 4 Byte aligned address with 4 Byte length or 8 Byte aligned address with "
                 "8 Byte length supported. Address 0x%016lX and length %d not supported",
                 (unsigned long)offset, length);
  return 0;
}

int pbic_mmio_read(MMAPI_Status*, void* context, uint64_t offset, uint64_t* value, int length,
                   uint32_t) {
  if (!pbic_mmio_check(offset, length)) return 0;
  return PBIC_read_reg(nullptr, static_cast<PBICState*>(context), offset, value, length);
}

int pbic_mmio_write(MMAPI_Status*, void* context, uint64_t offset, uint64_t value, int length,
                    uint32_t) {
  if (!pbic_mmio_check(offset, length)) return 0;
  return PBIC_write_reg(nullptr, static_cast<PBICState*>(context), offset, value, length);
}

// Nothing to release: the context is the PBIC itself, which PBIC_Quit frees.
void pbic_mmio_quit(void*) {}

}  // namespace

extern "C" {

MMAPIentry_s G_MMAPI_PBIC = {MMAPI_VERSION,   nullptr, pbic_mmio_quit, pbic_mmio_read,
                             pbic_mmio_write, nullptr, nullptr,        nullptr};

void PBIC_REG_SETUP_FUNCTION(PBIC_REG* page) {
  for (uint64_t& r : page->reg) r = 0;
  page->reg[PBIC_MABAMR / 8] = BAR_RESET;
  page->reg[PBIC_MBBAMR / 8] = BAR_RESET;
  page->reg[PBIC_UATCR4 / 8] = 0x80000000ull;
  page->reg[PBIC_UBTCR4 / 8] = 0x80000000ull;
}

int PBIC_read_reg(GenericMachine*, PBICState* pbic, uint64_t offset, uint64_t* value, int size) {
  uint64_t at = offset & ~7ull;
  reg_rule r = rule_of(at);
  uint64_t v;
  // The bound is tested before the table is indexed. Reserved reads still return 1, with all ones
  // as the value.
  if (at >= PBIC_REG_PAGE_BYTES || !r.readable) {
    sim_do_warning(WARN_NORMAL, "Attempt to read reserved reg 0x%016lX", (unsigned long)offset);
    v = ~0ull;
  } else if (r.kind == REG_MESR) {
    sim_do_warning(WARN_NORMAL,
                   "reading PBIC MMIO Error Status Register(0x38) for accERAT CAM "
                   "Watermark(0x68)");
    v = pbic->reg_table->reg[PBIC_CWR / 8];
  } else {
    v = pbic->reg_table->reg[at / 8];
  }
  // Big-endian halves: of 0x1122334455667788, offset 0 gives 0x11223344 and offset 4 gives
  // 0x55667788.
  if (size == 4) v = (offset & 4) ? (v & 0xFFFFFFFFull) : (v >> 32);
  *value = v;
  return 1;
}

int PBIC_write_reg(GenericMachine*, PBICState* pbic, uint64_t offset, uint64_t value, int size) {
  uint64_t at = offset & ~7ull;
  reg_rule r = rule_of(at);
  if (at >= PBIC_REG_PAGE_BYTES || r.kind == REG_RESERVED || r.kind == REG_READONLY) {
    sim_do_warning(WARN_NORMAL, "Attempt to write unknown reg 0x%016lX", (unsigned long)offset);
    // A refused write is dropped with a warning but still reported as done, so the store itself
    // does not fail.
    return 1;
  }
  if (r.kind == REG_MESR) {
    sim_do_warning(WARN_NORMAL,
                   "writing PBIC MMIO Error Status Register(0x38) for accERAT CAM "
                   "Watermark(0x68)");
    // Redirected before reg is bound; the default case then writes the CWR under the mask 0xFF.
    at = PBIC_CWR;
  }
  uint64_t& reg = pbic->reg_table->reg[at / 8];
  // A 4-byte write is widened with the register's other half, so that the cases below handle full
  // values only.
  if (size == 4) {
    value &= 0xFFFFFFFFull;
    value =
        (offset & 4) ? ((reg & ~0xFFFFFFFFull) | value) : ((reg & 0xFFFFFFFFull) | (value << 32));
  }
  switch (r.kind) {
    case REG_IGNORED:
      break;
    case REG_PMU_SELECT: {
      int first = at == PBIC_PC07 ? 0 : 8;
      // The most significant byte selects the event of the lowest counter in the group of eight.
      for (int j = 0; j < 8; j++)
        pbic->pmu_event_selected[first + j] = (value >> (56 - 8 * j)) & 0xFF;
      reg = value;
      break;
    }
    case REG_PCC:
      pcc_write(pbic, value);
      break;
    case REG_TEVA:
      // Writing the top bit clears the register; any other value is ignored.
      if (value & 0x8000000000000000ull) reg = 0;
      break;
    default:
      reg = (value & r.mask) | (reg & ~r.mask);
      break;
  }
  return 1;
}

int PBIC_reg_count(void) { return 17; }

void PBIC_PMU_INCREAMENT(PBICState* pbic, uint32_t event) {
  // Several counters may select the same event, and each one that is started advances.
  for (int i = 0; i < PBIC_PMU_COUNTERS; i++)
    if (pbic->pmu_event_selected[i] == event && pbic->pmu_state[i] == PBIC_PMU_START) {
      uint64_t& c = pbic->reg_table->reg[PBIC_PERF_COUNTERS / 8 + i];
      // Counters are 48 bits wide and wrap to 0.
      c = (c + 1) & 0x0000FFFFFFFFFFFFull;
    }
}

}  // extern "C"
