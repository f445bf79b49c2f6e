// The client side of the external engine link: the operations with which
// the simulator's own link clients read and write guest memory, the status
// block and the interrupt queue through packets, and the clients of the
// random-number and asymmetric crypto engines.
#include <cstring>
#include <vector>

#include "accel/gbif.h"
#include "foundation/alloc.h"
#include "foundation/messages.h"

namespace {

// One tag is enough because the engine state holds a single outstanding read; an answer with
// another tag is refused.
enum : int { IN_READ_TAG = 0 };

// Fills the status-block area of an interrupt-queue entry when no CSB could be read, so the entry
// shows a fixed pattern instead of zeros that might pass for a real block.
const uint8_t NO_CSB[16] = {0xDE, 0xAD, 0xBE, 0xEF, 0xDE, 0xCA, 0xFB, 0xAD,
                            0xCA, 0xFE, 0xBA, 0xBE, 0xBA, 0xDD, 0xEC, 0xAF};
// Stands in for the completion block when the request names one (CCBP set) but the caller has no
// CCB to pass.
const uint8_t NO_CCB[16] = {0xBA, 0xDD, 0xEC, 0xAF, 0xBA, 0xDD, 0xEC, 0xAF,
                            0xDE, 0xAD, 0xBE, 0xEF, 0xBE, 0xEF, 0xDE, 0xAD};

// The attributes of a packet for a request with effective addresses.
uint32_t attribute_flags(const cop_request_info* r) {
  // Bit 49 of the request word becomes flag 2 and bit 48 becomes flag 4: with only bit 49 set the
  // result is 0x12.
  return GBIF_IN_F_ATTRIBUTES | (r->bit49 ? 2u : 0u) | (r->bit48 ? 4u : 0u);
}

// A request's memory addresses are effective ones when its AT bit is clear.
int attributes_of(const cop_request_info* r) { return r->AT ? 0 : 1; }

gbif_client& client_of(EngineState* e) { return e->gbif.client; }

}  // namespace

extern "C" {

// Decodes a request packet into separate fields. The request word sits at packet byte 8 and the
// request's own bytes, from its byte 8 on, start at packet byte 31, so an offset into the image is
// the request offset minus 8.
void parse_cop_request_info(const uint8_t* packet, cop_request_info* info) {
  *info = cop_request_info{};
  uint64_t w = gbif_get(packet, 8, 8);
  info->word = w;
  // For example, word 0x0016000300001407 gives class 5, bit49 1, bit48 0, fc 3, PID 5 and LPID 7.
  info->request_class = (uint32_t)((w >> 50) & 7);
  info->bit49 = (w >> 49) & 1;
  info->bit48 = (w >> 48) & 1;
  info->fc = (uint32_t)((w >> 32) & 0xFFFF);
  info->PID = (uint32_t)((w >> 10) & 0x3FFF);
  info->LPID = (uint32_t)(w & 0xFF);
  const uint8_t* data = packet + 31;  // request bytes 8..135
  memcpy(info->image, data, 64);
  uint64_t csb_word = cop_be_get(data + 8, 8);
  // The low four bits of the CSB address word are flags, so the address is 16-byte aligned. A word
  // of 0x100A gives RCSB 0x1000, CCBP 1, AT 1 and M 0.
  info->RCSB = csb_word & ~0xFull;
  info->CCBP = (csb_word >> 3) & 1;
  info->AT = (csb_word >> 1) & 1;
  info->M = csb_word & 1;
  parse_dde(data + 16, &info->SOURCE);
  parse_dde(data + 32, &info->TARGET);
}

void parse_csb_data(const uint8_t* raw, CSB* csb) { parse_csb(raw, csb); }

void build_CSB_data(CSB* csb) { encode_csb(csb); }

// Takes the 64-byte image saved by parse_cop_request_info, not a whole request; the completion
// block is its last 16 bytes.
void parse_ccb_data(const uint8_t* image, CCB* ccb) {
  ccb->CV = cop_be_get(image + 48, 8) & 0x3FFFFFFFFFFFFFFFull;
  uint64_t ca = cop_be_get(image + 56, 8);
  // CA is kept as a doubleword number, so users shift it left by 3 to get the address. For 0x2004,
  // CA is 0x400, CM is 4 and the store goes to 0x2000.
  ccb->CA = (ca & ~0x7ull) >> 3;
  ccb->CM = ca & 0x7;
}

// Records an outcome only while V is clear, so a result already marked valid is kept. A null block
// is ignored.
void update_csb_fields(CSB* csb, uint32_t cc, uint32_t rbc, uint64_t ad, uint32_t ce) {
  if (csb && !csb->V) UpdateCSB_byResult(csb, cc, rbc, ad, ce);
}

// Sends the data as a series of write packets and stops at the first failure, without undoing the
// pieces already sent. A length of zero sends nothing and succeeds.
int do_inbound_gbif_write(EngineState* engine, const cop_request_info* request, int attributes,
                          uint64_t address, uint64_t length, uint32_t flags, const uint8_t* data) {
  gbif_client& c = client_of(engine);
  for (uint64_t done = 0; done < length;) {
    uint64_t a = address + done;
    // Each piece ends at the next 128-byte boundary at the latest. Address 0x70 with length 40
    // gives 16 bytes at 0x70, then 24 bytes at 0x80.
    uint64_t n = GBIF_MAX_TRANSFER - (a & (GBIF_MAX_TRANSFER - 1));
    if (n > length - done) n = length - done;
    gbif_packet p{};
    gbif_put(p.b, 0, 4, GBIF_IN_WRITE);
    gbif_put(p.b, 8, 8, a);
    uint32_t f = flags;
    // The attributes are added to the caller's flags. Write packets hold the PID, LPID and size at
    // other offsets than read packets do, so the two layouts must not be mixed.
    if (attributes && request) {
      f |= attribute_flags(request);
      gbif_put(p.b, 24, 4, request->PID);
      gbif_put(p.b, 28, 1, request->LPID);
    }
    gbif_put(p.b, 16, 4, f);
    gbif_put(p.b, 29, 1, n);
    memcpy(p.b + 32, data + done, n);
    if (Engine_Inbound_Write(engine, engine->cop->pbic, p.b, c.write, c.argument) != 0) return -1;
    done += n;
  }
  return 0;
}

// Reads guest memory piece by piece. The data does not come back from the call below but through
// the client's write function, which hands the answer to handle_inbound_read_response; that copies
// it to the destination noted in the engine's link state.
int do_inbound_gbif_read(EngineState* engine, const cop_request_info* request, int attributes,
                         uint64_t address, uint64_t length, uint8_t* destination) {
  gbif_client& c = client_of(engine);
  gbif_proxy_state& g = engine->gbif;
  for (uint64_t done = 0; done < length;) {
    uint64_t a = address + done;
    uint64_t n = GBIF_MAX_TRANSFER - (a & (GBIF_MAX_TRANSFER - 1));
    if (n > length - done) n = length - done;
    // The link state describes one read only. A read started while another is waiting would
    // overwrite its destination and size, so it is refused.
    if (g.read_pending) {
      sim_do_warning(WARN_NORMAL, "gbif_utils.do_inbound_gbif_read: No free inbound_read tag");
      return -1;
    }
    gbif_packet p{};
    gbif_put(p.b, 0, 4, GBIF_IN_READ);
    gbif_put(p.b, 8, 8, a);
    uint32_t f = 0;
    if (attributes && request) {
      f = attribute_flags(request);
      gbif_put(p.b, 20, 2, request->PID);
      gbif_put(p.b, 24, 1, request->LPID);
    }
    gbif_put(p.b, 16, 4, f);
    gbif_put(p.b, 25, 1, n);
    gbif_put(p.b, 26, 1, IN_READ_TAG);
    // This must be set before the packet goes out, because the answer arrives while
    // Engine_Inbound_Read is still running and is checked against these fields.
    g.read_pending = true;
    g.read_size = (int)n;
    g.read_address = a;
    g.read_destination = destination + done;
    int rc = Engine_Inbound_Read(engine->cop->pbic, p.b, c.write, c.argument);
    // The answer handler clears read_pending only after copying the data. A flag still set here
    // means failure even when the call returned 0; it is then cleared so the next read can start.
    bool answered = !g.read_pending;
    g.read_pending = false;
    if (rc != 0 || !answered) return -1;
    done += n;
  }
  return 0;
}

int handle_inbound_read_response(EngineState* engine, const uint8_t* answer) {
  gbif_proxy_state& g = engine->gbif;
  uint32_t status = (uint32_t)gbif_get(answer, 8, 4);
  uint32_t tag = answer[19], size = answer[22];
  // A failed read returns 0, as the answer itself was handled, but read_pending stays set, and
  // that is how do_inbound_gbif_read learns of the failure.
  if (!(status & 1)) {
    sim_do_warning(WARN_NORMAL, "gbif_utils.inbound_read_response: Indicates FAILED outbound read");
    return 0;
  }
  if (tag != IN_READ_TAG) {
    sim_do_warning(WARN_NORMAL,
                   "gbif_utils.inbound_read_response: done_tag (%d) out of supported range (%d)",
                   (int)tag, 1);
    return -1;
  }
  if (!g.read_pending) {
    sim_do_warning(WARN_NORMAL,
                   "gbif_utils.inbound_read_response: done_tag (%d) doesn't match outstanding "
                   "outbound_read",
                   (int)tag);
    return -1;
  }
  // The size must match exactly, since the copy below relies on it to stay within the piece of the
  // destination set aside for this read.
  if ((int)size != g.read_size) {
    sim_do_warning(WARN_NORMAL,
                   "gbif_utils.inbound_read_response: size (%d) doesn't match outstanding "
                   "outbound_read size (%d)",
                   (int)size, g.read_size);
    return -1;
  }
  memcpy(g.read_destination, answer + 23, size);
  g.read_pending = false;
  return 0;
}

// Only the exact success code counts; every other status is a failure.
int handle_inbound_write_response(EngineState*, const uint8_t* answer) {
  return gbif_get(answer, 8, 4) == GBIF_WRITE_OK ? 0 : -1;
}

bool gbif_client_take_answer(EngineState* engine, const uint8_t* packet, int* result) {
  switch (gbif_type(packet)) {
    case GBIF_IN_WRITE_ANSWER:
      *result = handle_inbound_write_response(engine, packet);
      return true;
    case GBIF_IN_READ_ANSWER:
      *result = handle_inbound_read_response(engine, packet);
      return true;
    // The result is left untouched here, so the caller must go on to serve the packet itself.
    case GBIF_OUT_WRITE:
      return false;
    default:
      *result = -1;
      return true;
  }
}

// Gathers a DDE's data into a new buffer (the data of an indirect DDE's
// entries one after the other); 1 on success.
int read_dde_data(EngineState* engine, const DDE* dde, const cop_request_info* request,
                  uint8_t** destination, uint64_t* length, int indirect_allowed, int nested) {
  *destination = nullptr;
  *length = 0;
  // An indirect list may be one level deep; a request for a deeper one is refused before any
  // memory is read.
  if (nested) {
    sim_do_warning(WARN_SERIOUS,
                   "gbif_utils::read_dde_data: No support (yet) for segmented_DLL -- Indirect DDE "
                   "pointing to list of Indirect DDEs.");
    return 0;
  }
  int attrs = attributes_of(request);
  std::vector<DDE> list;
  // A count of zero marks a direct DDE, which becomes a list of one, so the gathering below serves
  // both forms.
  if (dde->count == 0) {
    list.push_back(*dde);
  } else {
    if (!indirect_allowed) return 0;
    for (int i = 0; i < dde->count; i++) {
      uint8_t raw[16];
      // The entries are 16 bytes each and contiguous: entry 2 of a list at 0x1000 is read from
      // 0x1020.
      if (do_inbound_gbif_read(engine, request, attrs, dde->ADDR + 16ull * i, 16, raw) != 0)
        return 0;
      DDE e;
      parse_dde(raw, &e);
      // Each entry must itself be direct. Nothing has been allocated yet, so returning here leaves
      // nothing to free.
      if (e.count != 0) return 0;
      list.push_back(e);
    }
  }
  uint64_t total = 0;
  for (const DDE& e : list) total += e.BYTE_COUNT;
  // The extra byte holds a closing zero and keeps the allocation nonempty when the total is zero.
  // On success the buffer passes to the caller; the returned length leaves the extra byte out.
  auto* data = (uint8_t*)pelko_malloc(total + 1, 1, "link DDE data", __FILE__, __LINE__);
  if (!data) return 0;
  uint64_t at = 0;
  for (const DDE& e : list) {
    if (e.BYTE_COUNT &&
        do_inbound_gbif_read(engine, request, attrs, e.ADDR, e.BYTE_COUNT, data + at) != 0) {
      // A partly filled buffer is dropped, and the caller sees the null pointer and zero length
      // set at the start.
      PELKO_FREE(data);
      return 0;
    }
    at += e.BYTE_COUNT;
  }
  data[total] = 0;
  *destination = data;
  *length = total;
  return 1;
}

// Reads the request's CSB. The record starts without a result (V clear):
// what was in memory tells where the stream stands, and this request's
// outcome is recorded whatever the block held before.
int read_and_parse_csb_data(EngineState* engine, const cop_request_info* request, CSB* csb) {
  uint8_t raw[16];
  if (do_inbound_gbif_read(engine, request, attributes_of(request), request->RCSB, 16, raw) != 0) {
    // With no status block to report in, the failure goes to the interrupt queue as trigger 1, and
    // the null CSB makes the entry carry the filler pattern.
    build_and_write_imqe_data(engine, 1, request, nullptr, nullptr);
    return -1;
  }
  parse_csb_data(raw, csb);
  // update_csb_fields skips a block whose V is set, so without this an old result in memory would
  // block the new one.
  csb->V = 0;
  return 0;
}

int build_and_write_CSB_data(EngineState* engine, const cop_request_info* request, CSB* csb,
                             const CCB* ccb) {
  if (!csb->V) {
    sim_do_warning(WARN_NORMAL,
                   "gbif_utils.c::build_and_write_CSB_data with csb_info.V == 0!  Forcing to 1");
    csb->V = 1;
  }
  // Encoding must follow the forcing of V, because the bytes sent to memory are those of the
  // image.
  build_CSB_data(csb);
  if (do_inbound_gbif_write(engine, request, attributes_of(request), request->RCSB, 16, 0,
                            csb->image) != 0) {
    // The block could not be stored, so its contents travel in the queue entry instead.
    build_and_write_imqe_data(engine, 1, request, csb, ccb);
    return -1;
  }
  return 0;
}

// A completion that cannot be signalled records its code in the CSB, as on
// the direct path: CC 8 with the address for a failed store, CC 93 for an
// interrupt that no queue takes.
int do_completion_method(EngineState* engine, const cop_request_info* request, CSB* csb,
                         const CCB* ccb, int last) {
  // Signals the end of a request as its completion block asks. Callers run it after the CSB is
  // written, so that the status is in memory before the guest is told.
  if (!request->CCBP) return 0;
  CCB parsed;
  if (!ccb) {
    parse_ccb_data(request->image, &parsed);
    ccb = &parsed;
  }
  // Bit 4 of CM limits the completion to the last call: with CM 4 and last 0 nothing is stored,
  // with last 1 the value is.
  if ((ccb->CM & 4) && !last) return 0;
  switch (ccb->CM & 3) {
    case 1:
      if (build_and_write_imqe_data(engine, 0, request, csb, ccb) != 0 && csb) {
        cop_warn_once(
            "coprocessor completion interrupt: no plug-in handles it and the coprocessor has no "
            "interrupt queue; the request completes with CC 93");
        // UpdateCSB_byResult is called directly because V is already set by now and
        // update_csb_fields would do nothing. The block written before is then overwritten,
        // keeping its RBC and CE.
        UpdateCSB_byResult(csb, CSB_CC_COMPLETION_UNDELIVERED, csb->RBC, 0, csb->CE);
        build_and_write_CSB_data(engine, request, csb, ccb);
      }
      return -1;
    case 2:
      return -1;
    case 3:
      return 0;
    default: {
      uint8_t value[8];
      // Mode 0 stores the completion value as eight big-endian bytes at the completion address.
      cop_be_put(value, 8, ccb->CV);
      if (do_inbound_gbif_write(engine, request, attributes_of(request), ccb->CA << 3, 8, 0,
                                value) == 0)
        return 0;
      // The entry is queued before the CSB is changed, so it carries the request's own result and
      // not the code for the failed store.
      build_and_write_imqe_data(engine, 2, request, csb, ccb);
      if (csb) {
        UpdateCSB_byResult(csb, CSB_CC_MEMORY, csb->RBC, ccb->CA << 3, 0);
        build_and_write_CSB_data(engine, request, csb, ccb);
      }
      return -1;
    }
  }
}

// Lays out a 64-byte queue entry: trigger and attributes first, then the CSB address, the status
// block at 16 and the completion block at 32. What is not filled in stays zero.
void build_imqe_data(int trigger, const cop_request_info* request, const CSB* csb, const CCB* ccb,
                     uint8_t* entry) {
  memset(entry, 0, 64);
  // The trigger occupies bits 5-2 of the first byte, so trigger 2 gives 0x08.
  entry[0] = (uint8_t)((trigger & 0xF) << 2);
  // With bit49 set, PID 5 and LPID 7 this gives 0x400507.
  uint32_t attrs =
      (request->bit49 ? 1u << 22 : 0) | ((request->PID & 0x3FFF) << 8) | (request->LPID & 0xFF);
  cop_be_put(entry + 4, 4, attrs);
  cop_be_put(entry + 8, 8, request->RCSB | (request->CCBP ? 8 : 0));
  if (csb) {
    // Encoding changes the record, and the caller's block is const, so a copy is encoded.
    CSB copy = *csb;
    encode_csb(&copy);
    memcpy(entry + 16, copy.image, 16);
  } else {
    if (trigger != 1)
      sim_do_warning(WARN_NORMAL,
                     "build_imqe_data: csb_info is NULL, but int_trigger isn't "
                     "CSB_ERROR!?!?!?");
    memcpy(entry + 16, NO_CSB, 16);
  }
  if (request->CCBP) {
    // The pointer only tells whether a CCB is at hand; the bytes come unchanged from the request,
    // including the value bits that parse_ccb_data masks off.
    if (ccb)
      memcpy(entry + 32, request->image + 48, 16);
    else
      memcpy(entry + 32, NO_CCB, 16);
  }
}

int do_write_imqe_data(EngineState* engine, const cop_request_info* request, uint8_t* entry) {
  // The interrupt flag marks this as a queue entry, so address 0 and no attributes are given.
  // Starting at 0, the 64 bytes fit in one packet and the entry is not split.
  return do_inbound_gbif_write(engine, request, 0, 0, 64, GBIF_IN_F_INTERRUPT, entry);
}

int build_and_write_imqe_data(EngineState* engine, int trigger, const cop_request_info* request,
                              const CSB* csb, const CCB* ccb) {
  uint8_t entry[64];
  build_imqe_data(trigger, request, csb, ccb, entry);
  return do_write_imqe_data(engine, request, entry);
}

// --- the random-number engine's client ---------------------------------------

struct rng_data_t {
  // The link hands the client back as an untyped pointer; this is its way to the engine.
  EngineState* engine;
};

void rng_register_gbif(EngineState* engine) {
  auto* record = TYPED_CALLOC(rng_data_t, 1);
  if (!record) {
    sim_do_error(__FILE__, __LINE__, "rng_register_gbif: cannot allocate memory");
    return;
  }
  record->engine = engine;
  // Keeps the record reachable from the engine; the link functions are given the same pointer as
  // their argument for as long as the client is connected.
  engine->gbif.client_record = record;
  gbif_client c{record, rng_outbound_write, rng_outbound_read};
  gbif_proxy_connect_client(engine, &c);
}

// Serves a random-number request from start to finish within the call. It is also entered again
// during that work, because the answers to its own memory reads and writes arrive here.
int rng_outbound_write(void* client, uint8_t* packet) {
  EngineState* engine = static_cast<rng_data_t*>(client)->engine;
  int answered = -1;
  if (gbif_client_take_answer(engine, packet, &answered)) return answered;
  uint32_t flags = (uint32_t)gbif_get(packet, 16, 4);
  // Anything that is not a request is answered as failed; the warning is left out for commands.
  if (!(flags & GBIF_OUT_F_REQUEST)) {
    if (!(flags & GBIF_OUT_F_COMMAND))
      sim_do_warning(WARN_NORMAL,
                     "rng_gbif:rng_outbound_read: MMIO Stores are Not supported for RNG");
    send_outbound_write_response(engine, packet, 0);
    return -1;
  }
  cop_request_info r;
  parse_cop_request_info(packet, &r);
  CSB csb{};
  int attrs = attributes_of(&r);
  // If the CSB cannot be read, no number is made and no completion is signalled, but the counter
  // and the answer below are still handled.
  if (read_and_parse_csb_data(engine, &r, &csb) == 0) {
    // A result is eight bytes, so a target of 7 is too small and one of 8 is just enough.
    if (r.TARGET.BYTE_COUNT <= 7) {
      update_csb_fields(&csb, CSB_CC_TGT_SPACE_EXHAUSTED, 0, 0, 0);
    } else if (r.fc != 0) {
      update_csb_fields(&csb, 0, 0, 0, 0);
    } else {
      uint8_t bytes[8] = {0};
      rnd_generate(bytes, 64);
      if (do_inbound_gbif_write(engine, &r, attrs, r.TARGET.ADDR, 8, 0, bytes) != 0)
        update_csb_fields(&csb, CSB_CC_RNG_WRITE, 0, r.TARGET.ADDR, 96);
      else
        update_csb_fields(&csb, 0, 0, 0, 0);
    }
    // Completion is signalled only once the status is in memory; a failed store has already been
    // reported through the queue.
    if (build_and_write_CSB_data(engine, &r, &csb, nullptr) == 0)
      do_completion_method(engine, &r, &csb, nullptr, 1);
  }
  // Done on the failure paths too, as the request is finished whatever its outcome.
  Engine_Decrement_Counter(engine, 0, r.request_class);
  // The answer says that the packet was taken; errors of the request itself are reported in the
  // CSB or the interrupt queue.
  send_outbound_write_response(engine, packet, 1);
  return 0;
}

// Loads are not served, but each one still gets a failed answer so that the exchange is closed.
int rng_outbound_read(void* client, uint8_t* packet) {
  EngineState* engine = static_cast<rng_data_t*>(client)->engine;
  if (gbif_type(packet) == GBIF_OUT_READ)
    sim_do_warning(WARN_NORMAL, "rng_gbif:rng_outbound_read: MMIO Loads are Not supported for RNG");
  else
    sim_do_warning(WARN_NORMAL, "rng_gbif:rng_outbound_read: ! GBIF_PKT_F_OUT_R_REQ ");
  send_outbound_read_response(engine, packet, 0, 0);
  return -1;
}

// --- the asymmetric crypto engine's client ------------------------------------

struct acc_gbif_t {
  EngineState* engine;
};

void acc_register_gbif(COProcessorState* cop) {
  auto* record = TYPED_CALLOC(acc_gbif_t, 1);
  if (!record) {
    sim_do_error(__FILE__, __LINE__, "acc_register_gbif: cannot allocate memory");
    return;
  }
  // The client is attached to the coprocessor's first engine alone.
  record->engine = cop_first_engine(cop);
  record->engine->gbif.client_record = record;
  gbif_client c{record, asym_outbound_write, asym_outbound_read};
  gbif_proxy_connect_client(record->engine, &c);
}

// Reads the parameter block: CC 0 when it can be read (no cryptography is
// done), CC 8 with its address when it cannot.
int get_aac_cpb_gbif(EngineState* engine, const cop_request_info* r) {
  CSB csb{};
  if (read_and_parse_csb_data(engine, r, &csb) == 0) {
    std::vector<uint8_t> cpb(CPB_DATA_BYTES);
    // The parameter block begins 32 bytes after the CSB address: for RCSB 0x1000 it is read from
    // 0x1020, in pieces of at most 128 bytes.
    if (do_inbound_gbif_read(engine, r, attributes_of(r), r->RCSB + 32, CPB_DATA_BYTES,
                             cpb.data()) != 0) {
      sim_do_warning(WARN_NORMAL, "get_aac_cpb_gbif: error in reading CPB from MEM[0x%016lX]",
                     (unsigned long)(r->RCSB + 32));
      sim_do_warning(WARN_NORMAL, "AsymmetricCrypto gbif: Get cpb Error!");
      update_csb_fields(&csb, CSB_CC_MEMORY, 0, r->RCSB + 32, 0);
    } else {
      cop_warn_once(
          "asymmetric crypto coprocessor: requests complete with success but no cryptography is "
          "done");
      update_csb_fields(&csb, 0, 0, 0, 0);
    }
    if (build_and_write_CSB_data(engine, r, &csb, nullptr) == 0)
      do_completion_method(engine, r, &csb, nullptr, 0);
  }
  // Runs even when the CSB could not be read, so each request handled here gives back its count
  // once.
  Engine_Decrement_Counter(engine, 0, r->request_class);
  return 0;
}

int asym_outbound_write(void* client, uint8_t* packet) {
  EngineState* engine = static_cast<acc_gbif_t*>(client)->engine;
  int answered = -1;
  // This check comes first because get_aac_cpb_gbif reads and writes memory through packets whose
  // answers return to this function.
  if (gbif_client_take_answer(engine, packet, &answered)) return answered;
  uint32_t flags = (uint32_t)gbif_get(packet, 16, 4);
  if (!(flags & GBIF_OUT_F_REQUEST)) {
    if (!(flags & GBIF_OUT_F_COMMAND))
      sim_do_warning(WARN_NORMAL, "outbound_write for asym-engine. UNSUPPORTED TYPE: MMIO Store");
    send_outbound_write_response(engine, packet, 0);
    return -1;
  }
  cop_request_info r;
  parse_cop_request_info(packet, &r);
  int result = get_aac_cpb_gbif(engine, &r);
  send_outbound_write_response(engine, packet, result == 0);
  return result;
}

int asym_outbound_read(void* client, uint8_t* packet) {
  EngineState* engine = static_cast<acc_gbif_t*>(client)->engine;
  if (gbif_type(packet) == GBIF_OUT_READ) {
    sim_do_warning(WARN_NORMAL, "asym_gbif:asym_outbound_read: Not Supported.");
    send_outbound_read_response(engine, packet, 0, 0);
  }
  return -1;
}

}  // extern "C"
