// CDM register pages and the interrupt message queues: rings of 64-byte
// entries in guest memory, one per channel, through which a coprocessor
// reports completions and errors, with an interrupt source raised on the
// chip's interrupt controller once a ring holds more entries than its
// threshold.
#include <cstdio>
#include <cstring>

#include "accel/accel.h"
#include "accel/cmp.h"
#include "accel/gbif.h"
#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "machine/generic_machine.h"
#include "machine/interrupts.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"
#include "tsim/tsim.h"

namespace {

// Channel k's seven registers lie at 152 + 56 k + 8 j of a CDM page.
constexpr uint32_t CDM_IMQ_BASE = 152;
constexpr uint32_t CDM_IMQ_STRIDE = 56;
// The one register outside the channel blocks; cdm_offset accepts it with channel and j both -1.
constexpr uint32_t CDM_EXTRA_REG = 656;
// Bits 8 to 21, the part of MASK that sizes a ring. Sizes therefore move in steps of 256 bytes, or
// four entries.
constexpr uint64_t IMQ_RING_BITS = 0x3FFF00;
// Bits 22 to 41, which lie above the largest ring and so come from BAR whatever MASK holds.
constexpr uint64_t IMQ_BAR_HIGH = 0x3FFFFC00000ull;

// Writable bits of the seven registers of a channel (IMQ_RO: none).
constexpr uint64_t imq_write_mask[7] = {0x7FFull,
                                        0x000003FFFFFFFF00ull,
                                        0x00000000003FFF00ull,
                                        0x00000181FFFF3F01ull,
                                        0xFFFFFFFFFFFFFFC0ull,
                                        0x1ull,
                                        0};
// The order is that of imq_write_mask and of the pointers set in bind_channel; all three must
// change together.
enum { IMQ_ISN_J, IMQ_BAR_J, IMQ_MASK_J, IMQ_CTL_J, IMQ_HEAD_J, IMQ_EN_J, IMQ_RO_J };

// Splits an 8-byte aligned page offset into channel and register. Offset 232 is 80 bytes past the
// base: 80 / 56 gives channel 1, and the remaining 24 / 8 gives register 3, CTL.
bool cdm_offset(uint64_t at, int* channel, int* j) {
  if (at >= CDM_IMQ_BASE && at < CDM_IMQ_BASE + CDM_IMQ_STRIDE * IMQ_CHANNELS) {
    *channel = (int)((at - CDM_IMQ_BASE) / CDM_IMQ_STRIDE);
    *j = (int)(((at - CDM_IMQ_BASE) % CDM_IMQ_STRIDE) / 8);
    return true;
  }
  *channel = -1;
  *j = -1;
  return at == CDM_EXTRA_REG;
}

// The pointers alias the live page, so a store through them takes effect at once and bypasses the
// write masks and side effects of CDM_write_reg. They must not outlive the page.
void bind_channel(cop_reg_page* page, uint32_t base, int channel, IMQ_regs* regs) {
  regs->channel = channel;
  uint64_t* r = &page->reg[base / 8];
  regs->ISN = r;
  regs->BAR = r + 1;
  regs->MASK = r + 2;
  regs->CTL = r + 3;
  regs->HEAD = r + 4;
  regs->EN = r + 5;
  regs->RO = r + 6;
}

// On failure only regs->channel is set, so the register pointers may be used only after a true
// result.
bool bind_cdm_channel(COProcessorState* cop, int channel, IMQ_regs* regs) {
  regs->channel = channel;
  if (!cop->reg_table || channel < 0 || channel >= IMQ_CHANNELS) return false;
  bind_channel(cop->reg_table, CDM_IMQ_BASE + CDM_IMQ_STRIDE * (uint32_t)channel, channel, regs);
  return true;
}

cop_reg_page* ring_state(COProcessorState* cop) { return cop->reg_table; }

// HEAD is a byte address within the ring. The bits that MASK leaves clear are the offset: with
// MASK 0x3FF000 and HEAD 0x1040 the offset is 0x40, which is entry 1.
uint32_t head_index(const IMQ_regs* regs) {
  uint32_t n = imq_entries(regs);
  if (n == 0) return 0;
  uint64_t offset = *regs->HEAD & ~*regs->MASK & (IMQ_RING_BITS | 0xC0);
  return (uint32_t)(offset / 64) % n;
}

// The tail is kept in the page beside the registers, not in one of them. The modulo keeps it in
// range when MASK has been rewritten to a smaller ring since the last entry.
uint32_t tail_index(COProcessorState* cop, const IMQ_regs* regs) {
  cop_reg_page* page = ring_state(cop);
  uint32_t n = imq_entries(regs);
  return page && n ? page->imq_tail[regs->channel] % n : 0;
}

// Number of entries not yet consumed. In a ring of 64 with head 60 and tail 2 the difference is
// -58, and adding 64 gives 6.
uint32_t fill(COProcessorState* cop, const IMQ_regs* regs) {
  int64_t d = (int64_t)tail_index(cop, regs) - (int64_t)head_index(regs);
  if (d < 0) d += imq_entries(regs);
  return (uint32_t)d;
}

// Pairs with CDM_write_reg, which sets the counter back to 0 when HEAD is written. Returning
// proves nothing about room, so callers test the ring again in a loop.
void wait_for_room(EngineState* engine) {
  // Only an engine's job can wait; anywhere else the ring stays full.
  if (!tsim_active_job || !engine || !engine->counter) return;
  counter_set(engine->counter, 1);
  counter_sync(engine->counter);
}

// A refused access returns 0 and leaves *value untouched. Only whole registers pass, so the 4-byte
// handling in CDM_read_reg serves direct callers.
int cdm_mmio_read(MMAPI_Status*, void* context, uint64_t offset, uint64_t* value, int length,
                  uint32_t) {
  if (length != 8 || (offset & 7)) {
    sim_do_warning(WARN_NORMAL,
                   "CDM MMIO: Only reading 8 Byte aligned address with 8 Byte length supported. "
                   "Address 0x%016lX and length %d not supported",
                   (unsigned long)offset, length);
    return 0;
  }
  return CDM_read_reg(nullptr, static_cast<COProcessorState*>(context), offset, value, length);
}

int cdm_mmio_write(MMAPI_Status*, void* context, uint64_t offset, uint64_t value, int length,
                   uint32_t) {
  if (length != 8 || (offset & 7)) {
    sim_do_warning(WARN_NORMAL,
                   "CDM MMIO: Only writing 8 Byte aligned address with 8 Byte length supported. "
                   "Address 0x%016lX and length %d not supported",
                   (unsigned long)offset, length);
    return 0;
  }
  return CDM_write_reg(nullptr, static_cast<COProcessorState*>(context), offset, value, length);
}

// Nothing to release here: the page is reference counted and goes away in CDM_Delete_Registers.
void cdm_mmio_quit(void*) {}

}  // namespace

extern "C" {

MMAPIentry_s G_MMAPI_CDM = {MMAPI_VERSION,  nullptr, cdm_mmio_quit, cdm_mmio_read,
                            cdm_mmio_write, nullptr, nullptr,       nullptr};

int CDM_read_reg(GenericMachine*, COProcessorState* cop, uint64_t offset, uint64_t* value,
                 int size) {
  uint64_t at = offset & ~7ull;
  int channel, j;
  if (!cop->reg_table || !cdm_offset(at, &channel, &j)) {
    sim_do_warning(WARN_NORMAL, "Attempt to read CDM unsupported reg 0x%016lX",
                   (unsigned long)offset);
    *value = 0;
    return 0;
  }
  uint64_t v = cop->reg_table->reg[at / 8];
  // Big-endian halves: the word at offset + 4 is the low one, so a 4-byte read at 156 yields the
  // low 32 bits of the register at 152.
  if (size == 4) v = (offset & 4) ? (v & 0xFFFFFFFFull) : (v >> 32);
  *value = v;
  return 1;
}

int CDM_write_reg(GenericMachine*, COProcessorState* cop, uint64_t offset, uint64_t value,
                  int size) {
  uint64_t at = offset & ~7ull;
  int channel, j;
  if (!cop->reg_table || !cdm_offset(at, &channel, &j)) {
    sim_do_warning(WARN_NORMAL, "CDM MMIO: Attempt to write unimplemented reg 0x%016lX",
                   (unsigned long)offset);
    return 0;
  }
  // A write to the read-only register is dropped but still reported as handled, unlike an unknown
  // offset, which returns 0.
  if (j == IMQ_RO_J) {
    sim_do_warning(WARN_NORMAL, "CDM MMIO: Attempt to write read-only reg 0x%016lX",
                   (unsigned long)offset);
    return 1;
  }
  uint64_t& reg = cop->reg_table->reg[at / 8];
  // A 4-byte write is widened to a full value by keeping the other half of the register, so the
  // masking below needs no second case.
  if (size == 4) {
    value &= 0xFFFFFFFFull;
    value =
        (offset & 4) ? ((reg & ~0xFFFFFFFFull) | value) : ((reg & 0xFFFFFFFFull) | (value << 32));
  }
  uint64_t mask = j < 0 ? ~0ull : imq_write_mask[j];
  // Any write to CTL clears both status bits, whatever value is written. That re-arms the one-time
  // reports to the hypervisor in write_IMQE_buf, which are sent only while the bits are clear.
  if (j == IMQ_CTL_J) {
    reg &= ~(IMQ_CTL_FULL | IMQ_CTL_ALMOST_FULL);
    mask &= ~(IMQ_CTL_FULL | IMQ_CTL_ALMOST_FULL);
  }
  reg = (value & mask) | (reg & ~mask);
  // A moved head may have made room. The new value is already stored, so engines released here see
  // it. The page can be shared, hence the walk over each coprocessor that uses it. Entries still
  // in the ring raise the interrupt again without regard to the threshold, so a partly drained
  // ring is not forgotten.
  if (j == IMQ_HEAD_J) {
    for (COProcessorState* c = cop->pbic->copList; c; c = c->next)
      if (c->reg_table == cop->reg_table)
        if (EngineState* e = cop_first_engine(c))
          if (e->counter) counter_set(e->counter, 0);
    IMQ_regs regs;
    if (bind_cdm_channel(cop, channel, &regs)) cop_raise_int(cop, &regs);
  }
  return 1;
}

// Returns 1 for a new page, 0 when joining the page of another coprocessor on the same PBIC, and
// -1 when the page does not fit, in which case reg_table is unchanged. COP_TYPE_CMPX is passed
// over because its channels are laid out differently.
int CDM_Create_Registers(COProcessorState* cop) {
  PBICState* pbic = cop->pbic;
  for (COProcessorState* c = pbic->copList; c; c = c->next)
    if (c != cop && c->type != COP_TYPE_CMPX && c->reg_table && Has_CDM_Register(c->type)) {
      cop->reg_table = c->reg_table;
      cop->reg_table->refs++;
      return 0;
    }
  // Both ends of the window are inclusive, so a window of exactly 4096 bytes with offset 0 just
  // fits.
  if (pbic->pa_stop < pbic->pa_start || pbic->pa_offset + 4095 > pbic->pa_stop - pbic->pa_start)
    return -1;
  cop_reg_page* page = TYPED_CALLOC(cop_reg_page, 1);
  page->refs = 1;
  // The first pass through a ring writes entries with the valid bit set, which sets them apart
  // from zeroed memory.
  for (uint8_t& phase : page->hw_valid_asserted) phase = 1;
  page->packet.cop = cop;
  cop->reg_table = page;
  uint64_t start = pbic->pa_start + pbic->pa_offset;
  char name[64];
  snprintf(name, sizeof name, "CDM %d", pbic->ci);
  if (cop->uses_gbif)
    gbif_MemMap_Define(pbic->mcm, name, start, start + 4095, cop_first_engine(cop));
  else
    MemMap_Define(pbic->mcm, name, &G_MMAPI_CDM, start, start + 4095, cop);
  return 1;
}

// Drops one reference; the last holder frees the page. Clearing the pointer makes a repeated call
// harmless to the count.
void CDM_Delete_Registers(COProcessorState* cop) {
  if (!cop->reg_table) return;
  if (--cop->reg_table->refs <= 0) PELKO_FREE(cop->reg_table);
  cop->reg_table = nullptr;
}

bool Nexil_SYM_CRYPTO_set_IMQ_reg(COProcessorState* cop, int channel, IMQ_regs* regs) {
  return bind_cdm_channel(cop, channel, regs);
}
bool Nexil_ASYM_CRYPTO_set_IMQ_reg(COProcessorState* cop, int channel, IMQ_regs* regs) {
  return bind_cdm_channel(cop, channel, regs);
}
bool Nexil_RNG_set_IMQ_reg(COProcessorState* cop, int channel, IMQ_regs* regs) {
  return bind_cdm_channel(cop, channel, regs);
}

// This page has its own layout: channels start at 0x80 and are 0x40 bytes apart, eight words of
// which seven are bound.
bool Nexil_CMP_set_IMQ_reg(COProcessorState* cop, int channel, IMQ_regs* regs) {
  regs->channel = channel;
  if (!cop->reg_table || channel < 0 || channel >= IMQ_CHANNELS) return false;
  bind_channel(cop->reg_table, 0x80 + 0x40 * (uint32_t)channel, channel, regs);
  return true;
}

bool set_IMQ_reg(COProcessorState* cop, int channel, IMQ_regs* regs) {
  switch (cop->type) {
    case COP_TYPE_SACX:
      return Nexil_SYM_CRYPTO_set_IMQ_reg(cop, channel, regs);
    case COP_TYPE_AACX:
      return Nexil_ASYM_CRYPTO_set_IMQ_reg(cop, channel, regs);
    case COP_TYPE_RNGX:
      return Nexil_RNG_set_IMQ_reg(cop, channel, regs);
    case COP_TYPE_CMPX:
      return Nexil_CMP_set_IMQ_reg(cop, channel, regs);
    default:
      sim_do_warning(WARN_NORMAL, "Config IMQ regs for this cop(type=%d) is not supported yet",
                     (int)cop->type);
      regs->channel = channel;
      return false;
  }
}

// Finds the first of four credit words that matches the process. Bits 30 and 31 choose the test: 1
// compares the LPID, 2 the PID, 3 both, and 0 matches nothing. For example 0x40000007 takes any
// PID with LPID 7. Without a match, or without credit words, the result is channel 4.
int get_VF_channel(COProcessorState* cop, uint32_t pid, uint32_t lpid) {
  EngineState* e = cop_first_engine(cop);
  if (!e || !e->credit) return 4;
  for (int i = 0; i < 4; i++) {
    uint64_t r = e->credit[i];
    uint32_t mode = (r >> 30) & 3, r_lpid = r & 0xFF, r_pid = (r >> 10) & 0x3FFF;
    bool lpid_ok = r_lpid == (lpid & 0xFF), pid_ok = r_pid == (pid & 0x3FFF);
    if ((mode == 1 && lpid_ok) || (mode == 2 && pid_ok) || (mode == 3 && lpid_ok && pid_ok))
      return i;
  }
  return 4;
}

// The ring size is the two's complement of MASK within the ring bits. MASK 0x3FF000 negates to
// 0x1000 bytes, or 64 entries; 0x3FFF00 gives 4. A MASK of 0 gives 0, which the rest of the code
// takes as a ring not set up.
uint32_t imq_entries(const IMQ_regs* regs) {
  if (!regs->MASK) return 0;
  uint32_t m = (uint32_t)*regs->MASK;
  return (uint32_t)((0u - m) & IMQ_RING_BITS) / 64;
}

bool imq_configured(COProcessorState* cop, const IMQ_regs* regs) {
  return ring_state(cop) && regs->MASK && imq_entries(regs) > 0;
}

uint32_t queue_inc(uint32_t x, uint32_t entries) { return x + 1 >= entries ? 0 : x + 1; }

bool IMQ_EMPTY(COProcessorState* cop, const IMQ_regs* regs) {
  return tail_index(cop, regs) == head_index(regs);
}

// One slot always stays unused, because a ring with equal head and tail counts as empty. A ring of
// 64 is full at 63 entries. A ring without entries counts as full, so that nothing is written to
// it.
bool IMQ_FULL(COProcessorState* cop, const IMQ_regs* regs) {
  uint32_t n = imq_entries(regs);
  return n == 0 || queue_inc(tail_index(cop, regs), n) == head_index(regs);
}

// True from half the ring upward, 32 entries in a ring of 64. A ring of size 0 also passes, so
// check imq_configured first.
bool IMQ_ALMOST_FULL(COProcessorState* cop, const IMQ_regs* regs) {
  return fill(cop, regs) >= imq_entries(regs) / 2;
}

// Strictly more than the threshold: a field value of 3 is first exceeded by the fourth entry, and
// 0 by any entry.
bool reach_imq_threshold(COProcessorState* cop, const IMQ_regs* regs) {
  return fill(cop, regs) > ((*regs->CTL & IMQ_CTL_THRESHOLD) >> 8);
}

// Returns 1 only if a message was sent. An empty ring, a missing or unready handler, or a clear
// enable bit yields 0. The threshold is left to the caller, since a head write raises without it.
int cop_raise_int(COProcessorState* cop, const IMQ_regs* regs) {
  if (!imq_configured(cop, regs) || IMQ_EMPTY(cop, regs)) return 0;
  MCM* mcm = cop->pbic->mcm;
  IntHandler* h = mcm ? mcm->ic_int_handler : nullptr;
  if (h && IntHandler__isSetup(h) && (*regs->EN & 1)) {
    IntHandler__Message(h, 0, (uint32_t)(*regs->ISN & 0x7FF), "cop_raise_intr");
    return 1;
  }
  return 0;
}

// Stamps the first word of the entry and stores it at the tail. The fields are ORed in, so bits 20
// to 25 and bit 31 must arrive clear; build_imqe_from_crb leaves them so.
void write_imqe_data_to_mem_buf(COProcessorState* cop, const IMQ_regs* regs, int channel, int event,
                                uint8_t* entry) {
  cop_reg_page* page = ring_state(cop);
  uint32_t n = imq_entries(regs);
  if (!page || n == 0) return;
  uint32_t& tail = page->imq_tail[regs->channel];
  uint8_t& phase = page->hw_valid_asserted[regs->channel];
  tail %= n;
  uint32_t word = (uint32_t)cop_be_get(entry, 4);
  word |= (uint32_t)(phase & 1) << 31;
  word |= (uint32_t)(event & 3) << 24;
  if (*regs->CTL & IMQ_CTL_DIVERT) word |= 1u << 23;
  word |= (uint32_t)(channel & 7) << 20;
  cop_be_put(entry, 4, word);
  uint64_t mask = *regs->MASK;
  // The slot offset fills the bits MASK leaves clear and BAR supplies the rest. With MASK
  // 0x3FF000, BAR 0x12345000 and tail 3 the address is 0x123450C0.
  uint64_t address = (((uint64_t)tail * 64) & ~mask) | ((IMQ_BAR_HIGH | mask) & *regs->BAR);
  PA_copy_buffer_directly_to_memory(cop->pbic->memclient, address & cop->pbic->real_mode_mask,
                                    entry, 64, 0);
  tail = queue_inc(tail, n);
  // The valid bit changes sense on each wrap, so a reader can tell a fresh entry from one left by
  // the previous pass.
  if (tail == 0) phase ^= 1;
}

// An almost-full or full event of a channel, in the hypervisor's ring. The
// event goes out in a copy, so that the entry it reports on keeps its own
// valid, event and channel fields.
void send_af_event_to_hvq_buf(COProcessorState* cop, const IMQ_regs* hv, int channel, int event,
                              uint8_t* entry) {
  if (!imq_configured(cop, hv)) return;
  uint8_t copy[64];
  memcpy(copy, entry, sizeof copy);
  write_imqe_data_to_mem_buf(cop, hv, channel, event, copy);
  if (reach_imq_threshold(cop, hv)) cop_raise_int(cop, hv);
}

void send_crb_event_to_hvq_buf(EngineState* engine, const IMQ_regs* hv, uint8_t* entry) {
  COProcessorState* cop = engine->cop;
  while (IMQ_FULL(cop, hv)) {
    *hv->CTL |= IMQ_CTL_FULL;
    // Without a running job the loop could not wait for the head to move, so it must end here.
    if (!tsim_active_job) return;
    wait_for_room(engine);
  }
  int event = 0;
  if (IMQ_ALMOST_FULL(cop, hv)) {
    *hv->CTL |= IMQ_CTL_ALMOST_FULL;
    event = 1;
  }
  write_imqe_data_to_mem_buf(cop, hv, hv->channel, event, entry);
  if (reach_imq_threshold(cop, hv)) cop_raise_int(cop, hv);
}

// Tries the ring of the channel that owns the request first and falls back to the hypervisor's
// ring if that channel is not set up or is diverted. Returns false if neither ring is configured.
bool write_IMQE_buf(EngineState* engine, uint8_t* entry) {
  COProcessorState* cop = engine->cop;
  GenericMachine* M = cop_machine(cop);
  if (M && M->plist && PropertyList__GetBoolean(M->plist, "COP/stop_on_IMQ")) {
    SIM_INFO("Stopping on COP IMQ");
    Stop_The_Simulation(STOP_SIM_COPROCESSOR);
  }
  // Same layout as build_imqe_from_crb writes at offset 4: PID from bit 8, LPID in the low 8 bits.
  uint32_t attrs = (uint32_t)cop_be_get(entry + 4, 4);
  int channel = get_VF_channel(cop, (attrs >> 8) & 0x3FFF, attrs & 0xFF);
  IMQ_regs regs, hv;
  bool have_channel = set_IMQ_reg(cop, channel, &regs) && imq_configured(cop, &regs);
  bool have_hv = set_IMQ_reg(cop, IMQ_HV_CHANNEL, &hv) && imq_configured(cop, &hv);
  if (!have_channel && !have_hv) return false;
  if (have_channel && !(*regs.CTL & IMQ_CTL_DIVERT)) {
    int event = 0;
    if (IMQ_ALMOST_FULL(cop, &regs)) {
      // The status bit limits the report to the first entry that finds the ring half full; later
      // ones carry event 1 but send nothing until a CTL write clears the bit.
      if (!(*regs.CTL & IMQ_CTL_ALMOST_FULL)) {
        *regs.CTL |= IMQ_CTL_ALMOST_FULL;
        if ((*regs.CTL & IMQ_CTL_REPORT_AF) && have_hv)
          send_af_event_to_hvq_buf(cop, &hv, channel, 1, entry);
      }
      event = 1;
    }
    for (;;) {
      if (!IMQ_FULL(cop, &regs)) {
        write_imqe_data_to_mem_buf(cop, &regs, channel, event, entry);
        if (reach_imq_threshold(cop, &regs)) cop_raise_int(cop, &regs);
        return true;
      }
      if (!(*regs.CTL & IMQ_CTL_FULL)) {
        *regs.CTL |= IMQ_CTL_FULL;
        if (have_hv) send_af_event_to_hvq_buf(cop, &hv, channel, 3, entry);
      }
      // DIVERT was clear on entry, but CTL can be rewritten while the job waits. Checking it on
      // each round lets a stuck entry move to the hypervisor's ring.
      if (*regs.CTL & IMQ_CTL_DIVERT) break;
      if (!tsim_active_job) return false;
      // An entry that had to wait for room is marked with event 3 instead of 0 or 1.
      event = 3;
      wait_for_room(engine);
    }
  }
  if (!have_hv) return false;
  send_crb_event_to_hvq_buf(engine, &hv, entry);
  return true;
}

void build_imqe_from_crb(const CRB* crb, int trigger, uint8_t* entry) {
  static const uint8_t no_csb[16] = {0xDE, 0xAD, 0xBE, 0xEF, 0xDE, 0xCA, 0xFB, 0xAD,
                                     0xCA, 0xFE, 0xBA, 0xBE, 0xBA, 0xDD, 0xEC, 0xAF};
  // Clearing first matters: write_imqe_data_to_mem_buf ORs its fields into the first word, and the
  // trigger takes only bits 26 to 29.
  memset(entry, 0, 64);
  cop_be_put(entry, 4, (uint32_t)(trigger & 0xF) << 26);
  uint32_t attrs = ((crb->MSB & 0x40) ? 1u << 23 : 0) | ((crb->MSB & 0x80) ? 0 : 1u << 22) |
                   ((crb->PID & 0x3FFF) << 8) | (crb->LPID & 0xFF);
  cop_be_put(entry + 4, 4, attrs);
  // Bit 3 tells the reader that bytes 32 to 47 carry data, copied below under the same condition.
  cop_be_put(entry + 8, 8, crb->RCSB | (crb->CCBP ? 8 : 0));
  if (crb->csb) {
    // Encoding works on a copy, so the request's own CSB stays as it was.
    CSB copy = *crb->csb;
    encode_csb(&copy);
    memcpy(entry + 16, copy.image, 16);
  } else {
    memcpy(entry + 16, no_csb, 16);
  }
  // Takes bytes 48 to 63 of the CRB image.
  if (crb->CCBP) memcpy(entry + 32, crb->image + 56 - 8, 16);
}

}  // extern "C"
