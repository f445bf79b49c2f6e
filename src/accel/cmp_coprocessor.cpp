// The compression coprocessor: default settings, construction with its two
// engines (0 compresses, 1 decompresses), its register page with six
// interrupt-queue channels, the engine-local memory of the decompression
// engine and the compression fields of a request.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "accel/cmp.h"
#include "accel/gbif.h"
#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"
#include "tsim/tsim.h"

namespace {

// Gives the coprocessor its register page and its set-up and tear-down. An access on the direct
// path passes the doubleword check, then the read or write routine, and cmp_rule decides from the
// offset alone what the register allows. Both engines share one page and one local memory through
// their coprocessor, so either engine leads to the same registers. Construction must create engine
// 1 before the local memory, which is attached through that engine's coprocessor pointer. The
// parsing functions at the end turn a request's bytes into the fields the engines work from.
constexpr uint32_t CMP_IMQ_BASE = 0x80;
constexpr uint32_t CMP_IMQ_STRIDE = 0x40;
constexpr uint32_t CMP_IMQ_END = CMP_IMQ_BASE + CMP_IMQ_STRIDE * IMQ_CHANNELS;

// The kinds differ mainly on writes: CMP_STORE merges under the mask, CMP_IGNORE drops the value
// silently, CMP_READONLY drops it with a warning, and both of these still report success.
// CMP_UNSUPPORTED warns in both directions and makes a write return 0.
enum cmp_reg_kind { CMP_UNSUPPORTED, CMP_STORE, CMP_IGNORE, CMP_READONLY };

struct cmp_reg_rule {
  cmp_reg_kind kind;
  // Bits a write may change; it counts only for CMP_STORE, the other kinds carry 0.
  uint64_t mask;
  int channel;  // -1 for the general registers
  int j;        // register of the channel, 0..6
};

// Indexed by j, the register's place within its channel. The last entry is not consulted, since
// cmp_rule answers j 6 as read-only first.
constexpr uint64_t imq_masks[7] = {
    0x7FFull, 0x3FFFFFFFF00ull, 0x3FFF00ull, 0x181FFFF3F01ull, ~0x3Full, 0x1ull, 0};

// Expects an offset already rounded down to a doubleword. Example: 0xD8 lies 0x58 past the channel
// base, so the channel is 0x58 / 0x40 = 1 and j is 0x18 / 8 = 3.
cmp_reg_rule cmp_rule(uint64_t at) {
  if (at < CMP_IMQ_BASE) {
    switch (at) {
      case 0x020:
      case 0x028:
      case 0x060:
      case 0x070:
        return {CMP_IGNORE, 0, -1, -1};
      default:
        return {CMP_STORE, ~0ull, -1, -1};
    }
  }
  if (at >= CMP_IMQ_END) return {CMP_UNSUPPORTED, 0, -1, -1};
  int channel = (int)((at - CMP_IMQ_BASE) / CMP_IMQ_STRIDE);
  int j = (int)(((at - CMP_IMQ_BASE) % CMP_IMQ_STRIDE) / 8);
  // A channel's stride has room for eight doublewords but only seven are registers, so the last
  // one is a hole.
  if (j == 7) return {CMP_UNSUPPORTED, 0, channel, j};
  if (j == 6) return {CMP_READONLY, 0, channel, j};
  return {CMP_STORE, imq_masks[j], channel, j};
}

// The engine's registers are doublewords: any other access is refused with a
// warning naming the direction ("reading" or "writing").
static bool cmp_mmio_access_ok(const char* verb, uint64_t offset, int length) {
  if (length == 8 && !(offset & 7)) return true;
  sim_do_warning(WARN_NORMAL,
                 "CMP MMIO: Only %s 8 Byte aligned address with 8 Byte length supported. "
                 "Address 0x%016lX and length %d not supported",
                 verb, (unsigned long)offset, length);
  return false;
}

int cmp_mmio_read(MMAPI_Status*, void* context, uint64_t offset, uint64_t* value, int length,
                  uint32_t) {
  if (!cmp_mmio_access_ok("reading", offset, length)) return 0;
  auto* engine = static_cast<EngineState*>(context);
  return CMP_read_reg(nullptr, engine->cop, offset, value, 8);
}

int cmp_mmio_write(MMAPI_Status*, void* context, uint64_t offset, uint64_t value, int length,
                   uint32_t) {
  if (!cmp_mmio_access_ok("writing", offset, length)) return 0;
  // The context serves only to reach the coprocessor; which engine it is makes no difference to
  // the register written.
  auto* engine = static_cast<EngineState*>(context);
  return CMP_write_reg(nullptr, engine->cop, offset, value, 8);
}

void cmp_mmio_quit(void*) {}

// Yields null for a missing engine or coprocessor as well as for absent local memory, so callers
// need one test.
Local_Memory* local_of(EngineState* engine) {
  return engine && engine->cop ? static_cast<Local_Memory*>(engine->cop->local_mem_p) : nullptr;
}

}  // namespace

extern "C" {

MMAPIentry_s G_MMAPI_CMP = {MMAPI_VERSION,  nullptr, cmp_mmio_quit, cmp_mmio_read,
                            cmp_mmio_write, nullptr, nullptr,       nullptr};

void Nexil_CMP_Create_Default_Property_List(PropertyList* plist, const char* prefix) {
  PropertyList__AddDefaultInt(plist, prefix, "CMPX/type", COP_TYPE_CMPX, "coprocessor type");
  PropertyList__AddDefaultString(plist, prefix, "CMPX/name", "Compression/Decompression Engine",
                                 "coprocessor full name");
  PropertyList__AddDefaultInt(plist, prefix, "CMPX/mask_bits", 3, "coprocessor mask bits");
  PropertyList__AddDefaultInt(plist, prefix, "CMPX/max_queue_size", 3,
                              "max per-pbic request queue size");
  PropertyList__AddDefaultInt(plist, prefix, "CMPX/buffer_length", 16, "buffer length");
  PropertyList__AddDefaultInt(plist, prefix, "CMPX/data_stq_length", 12, "store queue length");
}

void Nexil_CMP_Load_Coprocessor(PropertyList* plist, const char* prefix) {
  Nexil_CMP_Create_Default_Property_List(plist, prefix);
  Define_Coprocessor_Entry(plist, "CMPX");
}

// Accepts codes 0 to 3, the four CMP_FC_ values; it does not look at which engine the request will
// reach.
int Nexil_CMP_CheckFunction(CRB* crb) { return cop_function_code(crb->CT, crb->CCW) <= 3; }

void Nexil_CMP_Define_Work_Function(COProcessorState* cop, EngineState* engine) {
  define_default_engine_job(cop, engine);
  // Set after the default job so that this choice of work function is the one that stands.
  engine->work = engine->number == 0 ? COP_Start_CMP_Compression : COP_Start_CMP_Decompression;
}

int Nexil_CMP_New_Coprocessor(COProcessorState* cop, uint64_t address) {
  EngineState* e0 = new_engine(cop, 0);
  bind_engine_registers(e0, PBIC_SQSARUA1, PBIC_QCRUA1, PBIC_UATCR0, PBIC_CR_PCI);
  EngineState* e1 = new_engine(cop, 1);
  bind_engine_registers(e1, PBIC_SQSARUA2, PBIC_QCRUA2, PBIC_UATCR0, PBIC_CR_PCI);
  // Only the decompression engine needs state between requests. Nexil_CMP_Delete_Engine tests for
  // the same engine number, so the two must change together.
  cmp_local_memory_create(e1);
  char name[64];
  snprintf(name, sizeof name, "CMP %d", cop->pbic->ci);
  cop->reg_table = TYPED_CALLOC(cop_reg_page, 1);
  cop->reg_table->refs = 1;
  for (uint8_t& phase : cop->reg_table->hw_valid_asserted) phase = 1;
  cop->reg_table->packet.cop = cop;
  // The end address is inclusive: the page covers address to address + 4095.
  uint64_t end = address + CMP_PAGE_BYTES - 1;
  if (!cop->uses_gbif) {
    MemMap_Define(cop->pbic->mcm, name, &G_MMAPI_CMP, address, end, cop->engineList);
  } else {
    // The page's loads and stores go to engine 0's link client, which also
    // compresses; engine 1's decompresses.
    gbif_MemMap_Define(cop->pbic->mcm, name, address, end, e0);
    cmp_register_gbif(e0, address, end);
    cmp_register_gbif(e1, 0, 0);
  }
  return (int)CMP_PAGE_BYTES;
}

void Nexil_CMP_Delete_Engine(EngineState* engine) {
  if (engine->number == 1) cmp_local_memory_free(engine);
}

// An unsupported register, or a missing page, reads as 0 with a warning and still returns 1,
// unlike a write, which returns 0.
int CMP_read_reg(void*, COProcessorState* cop, uint64_t offset, uint64_t* value, int length) {
  uint64_t at = offset & ~7ull;
  cmp_reg_rule r = cmp_rule(at);
  uint64_t v = 0;
  if (r.kind == CMP_UNSUPPORTED || !cop->reg_table)
    sim_do_warning(WARN_NORMAL, "Attempt to read CMP unsupported reg 0x%016lX",
                   (unsigned long)offset);
  else
    v = cop->reg_table->reg[at / 8];
  // Big-endian halves: of 0x1122334455667788, offset 0 gives 0x11223344 and offset 4 gives
  // 0x55667788.
  if (length == 4) v = (offset & 4) ? (v & 0xFFFFFFFFull) : (v >> 32);
  *value = v;
  return 1;
}

int CMP_write_reg(void*, COProcessorState* cop, uint64_t offset, uint64_t value, int length) {
  uint64_t at = offset & ~7ull;
  cmp_reg_rule r = cmp_rule(at);
  if (r.kind == CMP_UNSUPPORTED || !cop->reg_table) {
    sim_do_warning(WARN_NORMAL, "CMP MMIO: Attempt to write unimplemented reg 0x%016lX",
                   (unsigned long)offset);
    return 0;
  }
  if (r.kind == CMP_IGNORE) return 1;
  if (r.kind == CMP_READONLY) {
    sim_do_warning(WARN_NORMAL, "CMP MMIO: Attempt to write read-only reg 0x%016lX",
                   (unsigned long)offset);
    return 1;
  }
  uint64_t& reg = cop->reg_table->reg[at / 8];
  // A word write is first widened to the whole doubleword with the other half taken from the
  // register, so the mask below applies the same way to both lengths.
  if (length == 4) {
    value &= 0xFFFFFFFFull;
    value =
        (offset & 4) ? ((reg & ~0xFFFFFFFFull) | value) : ((reg & 0xFFFFFFFFull) | (value << 32));
  }
  uint64_t mask = r.mask;
  if (r.j == 3) {  // IMQ_CTL: a write clears the full and almost-full flags
    // The flags are cleared in the register and also taken out of the mask. Without the second
    // step, ones in the written value could set them again.
    reg &= ~(IMQ_CTL_FULL | IMQ_CTL_ALMOST_FULL);
    mask &= ~(IMQ_CTL_FULL | IMQ_CTL_ALMOST_FULL);
  }
  // Bits outside the mask keep their old value: with mask 1, writing 0xFF over 0 stores 1.
  reg = (value & mask) | (reg & ~mask);
  if (r.j == 4) {  // IMQ_HEAD: a producer waiting for room runs again
    for (int n : {1, 0})
      if (EngineState* e = cop_engine(cop, n))
        if (e->counter) counter_set(e->counter, 0);
    IMQ_regs regs;
    // regs is filled by this call and used only when it returns true.
    if (Nexil_CMP_set_IMQ_reg(cop, r.channel, &regs)) cop_raise_int(cop, &regs);
  }
  return 1;
}

void cmp_local_memory_create(EngineState* engine) {
  Local_Memory* local = TYPED_CALLOC(Local_Memory, 1);
  InflateInitialize(&local->fixed);
  engine->cop->local_mem_p = local;
  local->working = NewInflateHdr();
  local->working->trailer_pending = 0;
  local->working->trailer_count = 0;
  local->working->finished = 0;
  local->slots = TYPED_CALLOC(Local_State, CMP_STREAM_SLOTS);
  // Each slot owns a full decoder state from the start, so saving a stream is a plain copy into
  // it. The zeroed keys mark all slots free.
  for (int i = 0; i < CMP_STREAM_SLOTS; i++) local->slots[i].saved = TYPED_CALLOC(InflateHdr, 1);
}

// The saved states go before the array that points to them. Clearing the coprocessor's pointer at
// the end makes a repeated call do nothing.
void cmp_local_memory_free(EngineState* engine) {
  Local_Memory* local = local_of(engine);
  if (!local) return;
  DeleteInflateHdr(local->working);
  for (int i = 0; i < CMP_STREAM_SLOTS; i++) PELKO_FREE(local->slots[i].saved);
  PELKO_FREE(local->slots);
  PELKO_FREE(local);
  engine->cop->local_mem_p = nullptr;
}

void cmp_parse_fields(const uint8_t* image, uint32_t fc, cmp_request_fields* f) {
  // The image begins at request byte 8, so the offsets here are those of the whole request. The
  // last DDE ends at byte 55, so the image must hold at least 48 bytes.
  auto byte = [&](int n) { return image[n - 8]; };
  f->fc = fc;
  f->resubmit = (byte(13) & 0x02) ? 1 : 0;
  // The format is three bits across two bytes: byte 13 = 0x01 and byte 14 = 0x40 give 4 + 1 = 5.
  f->format = (uint8_t)((byte(13) & 0x01) * 4 + (byte(14) >> 6));
  f->append_target = (byte(14) & 0x20) ? 1 : 0;
  f->CH = byte(14) & 0x03;
  f->CS = byte(15);
  // The low four bits are not part of the address; clearing them gives a 16-byte aligned value,
  // which also serves as the stream's slot key.
  f->RCSB = cop_be_get(image + 16 - 8, 8) & ~0xFull;
  parse_dde(image + 24 - 8, &f->SOURCE);
  parse_dde(image + 40 - 8, &f->TARGET);
}

// Adds the csb pointer, which cmp_parse_fields leaves unset; a caller using that function directly
// must fill it in.
void cmp_parse_crb(const CRB* crb, cmp_request_fields* f) {
  cmp_parse_fields(crb->image, cop_function_code(crb->CT, crb->CCW), f);
  f->csb = crb->csb;
}

// Codes 0 to 3 fix the format and override the request's field; any other code passes the field
// through.
uint8_t cmp_format_of(uint32_t fc, uint8_t format_field) {
  switch (fc) {
    case CMP_FC_COMPRESS:
    case CMP_FC_DECOMPRESS:
      return 3;
    case CMP_FC_COMPRESS_RAW:
    case CMP_FC_DECOMPRESS_RAW:
      return 4;
    default:
      return format_field;
  }
}

}  // extern "C"
