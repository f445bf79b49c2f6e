// The compression unit behind the external engine link: the link clients of
// its two engines, which answer register loads and stores of its page and
// carry out compression and decompression through packets. Function code 0
// compresses, 1 decompresses; the format comes from the request's format
// field (1 gzip's CRC-32 and length, 2 Adler-32, others no trailer).
#include <cstring>

#include "accel/cmp.h"
#include "accel/gbif.h"
#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"

namespace {

// One record stands for one engine client on the link. The link gets its address as the client
// argument and hands it back to outbound_read and outbound_write, which reach the engine through
// it.
struct cmp_gbif_t {
  uint64_t start;  // the register page (0 and 0 for the decompression engine's client)
  uint64_t end;
  EngineState* engine;
};

// The link's formats: 3 has no trailer here.
uint8_t link_trailer_format(uint8_t format) { return format == 3 ? 4 : format; }

// Checks a register access and turns its address into an offset from the page start. On false a
// warning naming the caller has been given and the offset is not set, so callers must not use it.
bool page_offset(const cmp_gbif_t* c, uint64_t address, int size, const char* what,
                 uint64_t* offset) {
  if ((address & 7) || size != 8) {
    sim_do_warning(WARN_NORMAL,
                   "%s: CMP MMIO: Only 8 Byte aligned addresses with 8 Byte length supported. "
                   "Address 0x%016lX and length %d not supported",
                   what, (unsigned long)address, size);
    return false;
  }
  // The end is the last byte of the page, and an access covers eight bytes, so it must start at
  // end - 7 or below: for a page 0x1000 to 0x1FFF the last accepted address is 0x1FF8. The test
  // for end < 7 keeps the subtraction from wrapping, and it also turns away every address for a
  // client registered with 0 and 0.
  if (address < c->start || c->end < 7 || address > c->end - 7) {
    sim_do_warning(WARN_NORMAL,
                   "%s: CMP MMIO: Could not find ddress 0x%016lX in CMP (start: 0x%016lX)  mmio "
                   "space",
                   what, (unsigned long)address, (unsigned long)c->start);
    return false;
  }
  *offset = address - c->start;
  return true;
}

// The output of a request to its target: a direct DDE as one range, an
// indirect one over its list's entries.
bool write_target(EngineState* engine, const cop_request_info* r, const DDE& target,
                  const uint8_t* data, uint64_t n, CSB* csb) {
  // The link attribute is the inverse of the request's AT bit, and the list and the data are
  // accessed with the same one.
  int attrs = r->AT ? 0 : 1;
  if (target.count == 0) {
    if (target.BYTE_COUNT < n) {
      update_csb_fields(csb, CSB_CC_TGT_SPACE_EXHAUSTED, 0, 0, 0);
      return false;
    }
    return do_inbound_gbif_write(engine, r, attrs, target.ADDR, n, 0, data) == 0;
  }
  uint64_t done = 0;
  for (int i = 0; i < target.count && done < n; i++) {
    uint8_t raw[16];
    // Entries are read one at a time and only while data remains, so a nested entry after the last
    // one needed is not noticed.
    if (do_inbound_gbif_read(engine, r, attrs, target.ADDR + 16ull * i, 16, raw) != 0) return false;
    DDE e;
    parse_dde(raw, &e);
    if (e.count != 0) {
      update_csb_fields(csb, CSB_CC_NESTED_INDIRECT, 0, 0, 0);
      return false;
    }
    // With 100 bytes of output and two entries of 64, the pieces are 64 and 36. An entry of zero
    // length gives an empty piece and is passed over.
    uint64_t piece = n - done < e.BYTE_COUNT ? n - done : e.BYTE_COUNT;
    if (piece && do_inbound_gbif_write(engine, r, attrs, e.ADDR, piece, 0, data + done) != 0)
      return false;
    done += piece;
  }
  // The list ended before the data did. The pieces already sent stay in the guest's memory; only
  // the status tells the guest that the output is incomplete.
  if (done < n) {
    update_csb_fields(csb, CSB_CC_TGT_SPACE_EXHAUSTED, 0, 0, 0);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

void cmp_register_gbif(EngineState* engine, uint64_t start, uint64_t end) {
  auto* record = TYPED_CALLOC(cmp_gbif_t, 1);
  if (!record) {
    sim_do_error(__FILE__, __LINE__, "cmp_register_gbif: cannot allocate memory");
    return;
  }
  *record = cmp_gbif_t{start, end, engine};
  // The engine keeps the same pointer that the link receives, so the record has to live as long as
  // the link client does.
  engine->gbif.client_record = record;
  gbif_client c{record, outbound_write, outbound_read};
  gbif_proxy_connect_client(engine, &c);
}

int outbound_read(void* client, uint8_t* packet) {
  auto* c = static_cast<cmp_gbif_t*>(client);
  // A packet of the wrong type or without the request bit is refused without an answer, while a
  // bad register address below is answered with a failure response.
  if (gbif_type(packet) != GBIF_OUT_READ) return -1;
  if (!(gbif_get(packet, 16, 4) & 1)) {
    sim_do_warning(WARN_NORMAL,
                   "decompression_gbif:outbound_read: GBIF_PKT_F_OUT_R_REQ and "
                   "!GBIF_OUT_RD_REQ_RAM_RE");
    return -1;
  }
  uint64_t offset, value = 0;
  if (!page_offset(c, gbif_get(packet, 8, 8), packet[26], "cmp_mmio_load", &offset)) {
    send_outbound_read_response(c->engine, packet, 0, 0);
    return -1;
  }
  CMP_read_reg(nullptr, c->engine->cop, offset, &value, 8);
  return send_outbound_read_response(c->engine, packet, 1, value) == 0 ? 0 : -1;
}

int outbound_write(void* client, uint8_t* packet) {
  auto* c = static_cast<cmp_gbif_t*>(client);
  EngineState* engine = c->engine;
  int answered = -1;
  // A packet taken as an answer ends here with its own result and gets no write response.
  if (gbif_client_take_answer(engine, packet, &answered)) return answered;
  uint32_t flags = (uint32_t)gbif_get(packet, 16, 4);
  // Stays false for function codes other than 0 and 1, and for a command packet without the
  // request flag, so these are answered as failed.
  bool ok = false;
  if (flags & GBIF_OUT_F_REQUEST) {
    cop_request_info r;
    parse_cop_request_info(packet, &r);
    if (r.fc == 0) {
      // Counts as accepted whatever happens inside, because compression reports its errors in the
      // status block and returns nothing.
      cop_request_compression(engine, &r);
      ok = true;
    } else if (r.fc == 1) {
      ok = cop_request_decompression(engine, &r) == 0;
    }
  } else if (!(flags & GBIF_OUT_F_COMMAND)) {
    uint64_t offset;
    // The access size is in packet byte 29 and the value is the eight big-endian bytes from byte
    // 31.
    if (page_offset(c, gbif_get(packet, 8, 8), packet[29], "cmp_mmio_store", &offset))
      ok = CMP_write_reg(nullptr, engine->cop, offset, cop_be_get(packet + 31, 8), 8) != 0;
  }
  send_outbound_write_response(engine, packet, ok);
  return ok ? 0 : -1;
}

// Compression over the link: the whole gathered source, deflated, with the
// trailer of the format field; results as on the direct path.
void cop_request_compression(EngineState* engine, const cop_request_info* r) {
  CSB csb{};
  // Without a status block there is nowhere to report to, so the request just ends. The counter
  // still has to drop once on each way out.
  if (read_and_parse_csb_data(engine, r, &csb) != 0) {
    Engine_Decrement_Counter(engine, 0, r->request_class);
    return;
  }
  cmp_request_fields f;
  cmp_parse_fields(r->image, r->fc, &f);
  uint8_t* source = nullptr;
  uint64_t length = 0;
  if (read_dde_data(engine, &r->SOURCE, r, &source, &length, 1, 0)) {
    uint64_t capacity = r->TARGET.BYTE_COUNT;
    if (r->TARGET.count != 0) {
      // The capacity of an indirect target is the sum of its entries. A failed entry read ends the
      // sum early, so only the entries before it count.
      capacity = 0;
      for (int i = 0; i < r->TARGET.count; i++) {
        uint8_t raw[16];
        if (do_inbound_gbif_read(engine, r, r->AT ? 0 : 1, r->TARGET.ADDR + 16ull * i, 16, raw) !=
            0)
          break;
        DDE e;
        parse_dde(raw, &e);
        capacity += e.BYTE_COUNT;
      }
    }
    uint64_t bound = cmp_output_bound(length);
    // The work buffer never needs more than the bound for this source length, so a huge target
    // count does not lead to a huge allocation.
    if (capacity > bound) capacity = bound;
    auto* work = (uint8_t*)pelko_zalloc(capacity + 8, 1, "deflate output", __FILE__, __LINE__);
    // An allocation failure becomes -2 and so ends as an engine failure; -1 is kept for output
    // that does not fit the capacity.
    int64_t result =
        work ? cmp_deflate(link_trailer_format(f.format), source, length, work, capacity) : -2;
    if (result == -1)
      update_csb_fields(&csb, CSB_CC_TGT_SPACE_EXHAUSTED, 0, 0, 0);
    else if (result < 0)
      update_csb_fields(&csb, CSB_CC_ENGINE_FAILURE, 0, 0, 0);
    else if (write_target(engine, r, r->TARGET, work, (uint64_t)result, &csb))
      update_csb_fields(&csb, 0, (uint32_t)result, 0, 0x20);
    if (work) PELKO_FREE(work);
    PELKO_FREE(source);
  }
  // Completion is signalled only after the status block was written, so a notified guest finds the
  // result in place.
  if (build_and_write_CSB_data(engine, r, &csb, nullptr) == 0)
    do_completion_method(engine, r, &csb, nullptr, f.CH == 1 || f.CH == 3);
  Engine_Decrement_Counter(engine, 0, r->request_class);
}

}  // extern "C"
