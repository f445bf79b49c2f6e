// The proxy side of the external engine link: requests and register
// accesses go out to an engine's client as packets; the client's guest-memory
// reads and writes, interrupt-queue entries and answers come back in.
//
// The link serves only the clients connected to an engine, and only
// well-formed packets: a known type, a size that fits the packet and a
// transfer of at most 128 bytes. Every failure is answered to the client;
// none stops the run.
#include "accel/gbif.h"

#include <cstring>

#include "accel/nest_mmu.h"
#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"

namespace {

// Offsets of the packet fields.
enum : int {
  // An offset has a meaning only together with the packet type: byte 26 is the tag of an inbound
  // read but the size of an outbound read and of its answer.
  P_TYPE = 0,
  P_ADDR = 8,
  P_FLAGS = 16,
  // inbound read
  IR_PID = 20,
  IR_LPID = 24,
  IR_SIZE = 25,
  IR_TAG = 26,
  // inbound read answer
  IRA_STATUS = 8,
  IRA_TAG = 19,
  IRA_SIZE = 22,
  IRA_DATA = 23,
  // inbound write
  IW_PID = 24,
  IW_LPID = 28,
  IW_SIZE = 29,
  IW_TAG = 30,
  IW_DATA = 32,
  // inbound write answer
  IWA_STATUS = 8,
  IWA_TAG = 15,
  // outbound read
  OR_SIZE = 26,
  // outbound read answer
  ORA_OK = 8,
  ORA_TAG = 12,
  // A refused load carries its tag here instead of at ORA_TAG, and take_read_answer tells the two
  // outcomes apart by that.
  ORA_FAIL_TAG = 16,
  ORA_TAG2 = 24,
  ORA_SIZE = 26,
  ORA_DATA = 27,
  // outbound write
  OW_REQUEST = 28,
  OW_SIZE = 29,
  OW_DATA = 31,
  // outbound write answer
  OWA_FLAGS = 8,
  OWA_TAG = 12,
  OWA_OK_TAG = 14,
  OWA_FAIL_TAG = 16,
};

// The register page of a coprocessor whose engines lie behind the link.
struct gbif_mmio {
  // The memory map passes this record back as the context of a register access. Callbacks receive
  // an offset into the page, and start turns it into the full address that the client expects.
  EngineState* engine;
  uint64_t start;
};

// A client is known by its write function and its argument together, so two clients that share a
// function stay distinct. The first test keeps a null answer function from matching an engine
// without a client.
bool client_is(const gbif_client& c, gbif_answer_fn answer, void* argument) {
  return c.write && c.write == answer && c.argument == argument;
}

// The engine of the PBIC that the client is connected to, or null.
EngineState* connected_engine(PBICState* pbic, gbif_answer_fn answer, void* argument) {
  // The search covers each engine of each coprocessor on the PBIC; a null PBIC gives no match.
  for (COProcessorState* c = pbic ? pbic->copList : nullptr; c; c = c->next)
    for (EngineState* e = c->engineList; e; e = e->next)
      if (client_is(e->gbif.client, answer, argument)) return e;
  return nullptr;
}

// Guest memory for an inbound access: a real address, or, with attributes,
// an effective address of the request's process that the chip's nest MMU
// translates. 0 when the address cannot be reached.
bool inbound_address(PBICState* pbic, const uint8_t* packet, int pid_at, int pid_size, int lpid_at,
                     uint64_t* address, bool store) {
  uint64_t a = gbif_get(packet, P_ADDR, 8);
  uint32_t flags = (uint32_t)gbif_get(packet, P_FLAGS, 4);
  // Without the attributes flag the address is used as it stands, and the process fields of the
  // packet are not read.
  if (!(flags & GBIF_IN_F_ATTRIBUTES)) {
    *address = a;
    return true;
  }
  // The caller passes the field width because the packets differ: an inbound read has a 2-byte
  // PID, an inbound write a 4-byte one.
  uint32_t pid = (uint32_t)gbif_get(packet, pid_at, pid_size);
  uint32_t lpid = (uint32_t)gbif_get(packet, lpid_at, 1);
  // The translation returns 0 for success, which is turned into true here. The store flag tells it
  // which kind of access is meant.
  return nestMMU_translate(pbic->mcm, a, lpid, pid, store, address) == 0;
}

// A null data pointer makes this the failure answer: size 0, no data and a result of -1. The tag
// is sent back in both cases so that the client can match the answer to its read.
int answer_read(gbif_answer_fn answer, void* argument, uint8_t tag, const uint8_t* data,
                uint32_t size) {
  gbif_packet p{};
  gbif_put(p.b, P_TYPE, 4, GBIF_IN_READ_ANSWER);
  gbif_put(p.b, IRA_STATUS, 4, data ? 0x5 : 0x40);
  gbif_put(p.b, IRA_TAG, 1, tag);
  gbif_put(p.b, IRA_SIZE, 1, data ? size : 0);
  if (data) memcpy(p.b + IRA_DATA, data, size);
  answer(argument, p.b);
  return data ? 0 : -1;
}

int answer_write(gbif_answer_fn answer, void* argument, uint8_t tag, bool ok) {
  gbif_packet p{};
  gbif_put(p.b, P_TYPE, 4, GBIF_IN_WRITE_ANSWER);
  gbif_put(p.b, IWA_STATUS, 4, ok ? GBIF_WRITE_OK : GBIF_WRITE_FAILED);
  gbif_put(p.b, IWA_TAG, 1, tag);
  if (answer) answer(argument, p.b);
  return ok ? 0 : -1;
}

// The answer to an outbound register load.
int take_read_answer(EngineState* engine, const uint8_t* p) {
  gbif_proxy_state& g = engine->gbif;
  // Without a load in progress load_destination is null, so a stray answer has to be turned away
  // before anything is stored.
  if (!g.load_pending || gbif_get(p, ORA_TAG2, 2) != 0x8000) return -1;
  // The size must equal the one requested, since load_size bytes are read from the packet. They
  // are big-endian: 12 34 for a 2-byte load gives 0x1234.
  if (gbif_get(p, ORA_OK, 1) == 1 && gbif_get(p, ORA_TAG, 4) == 0x80000000u &&
      (int)gbif_get(p, ORA_SIZE, 1) == g.load_size) {
    *g.load_destination = g.load_size == 1 ? p[ORA_DATA] : cop_be_get(p + ORA_DATA, g.load_size);
    // Clearing the flag is the sign to gbif_mmio_read that the data has arrived.
    g.load_pending = false;
    return 0;
  }
  // A well-formed refusal returns 0, as the packet itself was fine, but load_pending stays set and
  // so the load fails in gbif_mmio_read.
  return gbif_get(p, ORA_FAIL_TAG, 4) == 0x80000000u ? 0 : -1;
}

// A register load is completed within one call: the client has to answer through
// Engine_Inbound_Write before its read function returns. The result is 1 for success and 0 for
// failure, the reverse of the client's own convention.
int gbif_mmio_read(MMAPI_Status*, void* context, uint64_t offset, uint64_t* value, int length,
                   uint32_t) {
  auto* m = static_cast<gbif_mmio*>(context);
  gbif_proxy_state& g = m->engine->gbif;
  uint64_t address = m->start + offset;
  if (!g.client.read) {
    sim_do_warning(WARN_NORMAL, "GBIF_READ_MMAPI_FUNCTION client_read_fn is NULL");
    return 0;
  }
  if (length != 1 && length != 2 && length != 4 && length != 8) {
    sim_do_warning(WARN_NORMAL,
                   "Only 1,2,4, or 8 Byte lengths are supported. Address 0x%016lX and length %d",
                   (unsigned long)address, length);
    return 0;
  }
  uint64_t data = 0;
  // The load state must be complete before the client is called, because take_read_answer checks
  // it and stores through load_destination during that call.
  g.load_pending = true;
  g.load_size = length;
  g.load_address = address;
  g.load_destination = &data;
  gbif_packet p{};
  gbif_put(p.b, P_TYPE, 4, GBIF_OUT_READ);
  gbif_put(p.b, P_ADDR, 8, address);
  gbif_put(p.b, P_FLAGS, 4, 1);
  gbif_put(p.b, OR_SIZE, 1, (uint64_t)length);
  int rc = g.client.read(g.client.argument, p.b);
  // The flag is sampled before it is reset below; afterwards an answered load and an unanswered
  // one would look the same.
  bool answered = !g.load_pending;
  g.load_pending = false;
  // The destination is a local variable, so the pointer must not outlive this call.
  g.load_destination = nullptr;
  // On failure the caller's value is left untouched.
  if (rc != 0 || !answered) return 0;
  *value = data;
  return 1;
}

int gbif_mmio_write(MMAPI_Status*, void* context, uint64_t offset, uint64_t value, int length,
                    uint32_t) {
  auto* m = static_cast<gbif_mmio*>(context);
  gbif_proxy_state& g = m->engine->gbif;
  if (length != 1 && length != 2 && length != 4 && length != 8) {
    sim_do_warning(WARN_NORMAL, "COP[%s]: GBIF_MMIO_WRITE unsupported size %d",
                   m->engine->cop->name, length);
    return 0;
  }
  if (!g.client.write) return 0;
  gbif_packet p{};
  gbif_put(p.b, P_TYPE, 4, GBIF_OUT_WRITE);
  gbif_put(p.b, P_ADDR, 8, m->start + offset);
  gbif_put(p.b, P_FLAGS, 4, GBIF_OUT_STORE);
  gbif_put(p.b, OW_SIZE, 1, (uint64_t)length);
  // The register value travels big-endian, while the header fields written by gbif_put are in host
  // byte order.
  cop_be_put(p.b + OW_DATA, length, value);
  // The store counts as done when the client returns 0; it does not wait for an answer packet.
  return g.client.write(g.client.argument, p.b) == 0 ? 1 : 0;
}

// Nothing is freed here, because the context record belongs to the engine and gbif_engine_quit
// releases it. Freeing it in both places would free it twice.
void gbif_mmio_quit(void*) {}

MMAPIentry_s G_MMAPI_GBIF = {MMAPI_VERSION,   nullptr, gbif_mmio_quit, gbif_mmio_read,
                             gbif_mmio_write, nullptr, nullptr,        nullptr};

}  // namespace

extern "C" {

// Values are in host byte order, unlike those of cop_be_get. The copies through memcpy are needed
// because fields may lie at unaligned offsets. Any size other than 1, 2 or 4 reads 8 bytes.
uint64_t gbif_get(const uint8_t* p, int offset, int size) {
  switch (size) {
    case 1:
      return p[offset];
    case 2: {
      uint16_t v;
      memcpy(&v, p + offset, 2);
      return v;
    }
    case 4: {
      uint32_t v;
      memcpy(&v, p + offset, 4);
      return v;
    }
    default: {
      uint64_t v;
      memcpy(&v, p + offset, 8);
      return v;
    }
  }
}

// The value is cut to the field: 0x12345 with size 2 stores 0x2345. As in gbif_get, any size other
// than 1, 2 or 4 means 8 bytes.
void gbif_put(uint8_t* p, int offset, int size, uint64_t value) {
  switch (size) {
    case 1:
      p[offset] = (uint8_t)value;
      break;
    case 2: {
      uint16_t v = (uint16_t)value;
      memcpy(p + offset, &v, 2);
      break;
    }
    case 4: {
      uint32_t v = (uint32_t)value;
      memcpy(p + offset, &v, 4);
      break;
    }
    default:
      memcpy(p + offset, &value, 8);
      break;
  }
}

uint64_t gbif_request_word(const CRB* crb) {
  // The word packs the request's identity for the client. With MSB 0x40, function code 2, CT 1,
  // PID 5 and LPID 3, the top part is 0x0013, the code adds 2 at bit 32, CT 0x04000000 and PID
  // 0x1400, which gives 0x0013000204001403.
  uint64_t w = 4ull << 50;
  // This bit is inverted: it is set when the 0x80 bit of MSB is clear.
  if (!(crb->MSB & 0x80)) w |= 1ull << 49;
  if (crb->MSB & 0x40) w |= 1ull << 48;
  w |= (uint64_t)(cop_function_code(crb->CT, crb->CCW) & 0xFFFF) << 32;
  w |= (uint64_t)(crb->CT & 0x3F) << 26;
  // Each field is masked to its width before the shift, so a large value cannot spill into its
  // neighbour. PID keeps 14 bits and LPID 8.
  w |= (uint64_t)(crb->PID & 0x3FFF) << 10;
  w |= crb->LPID & 0xFF;
  return w;
}

EngineState* COP_connect_gbif_client(GenericMachine* M, uint32_t ct, uint32_t n, void* argument,
                                     gbif_client_fn write, gbif_client_fn read) {
  COProcessorState* cop = search_cop_in_chip(M, ct, n);
  // Just a coprocessor set up for the link can take a client; for others the result is null and
  // its own work function stays in place.
  if (!cop || !cop->uses_gbif) return nullptr;
  // The same n selects the coprocessor in the search above and the engine within it.
  EngineState* engine = cop_engine(cop, (int)n);
  if (!engine) return nullptr;
  gbif_client client{argument, write, read};
  gbif_proxy_connect_client(engine, &client);
  return engine;
}

void gbif_proxy_connect_client(EngineState* engine, const gbif_client* client) {
  // A second client replaces the first after a warning. From then on packets from the first no
  // longer match and are refused.
  if (engine->gbif.client.write || engine->gbif.client.read)
    sim_do_warning(WARN_NORMAL, "gbif_proxy_connect_client re-registration for engine %s",
                   engine->name);
  // The record is copied, so the caller may pass a local one. The argument pointer inside it must
  // stay valid for as long as the engine uses the client.
  engine->gbif.client = *client;
  // From here on the drain loop forwards this engine's requests instead of running them in the
  // simulator.
  engine->work = start_gbif_proxy;
}

// For a coprocessor on the link the drain loop does no status write, completion or credit return
// after this call. The client does these itself through inbound writes, interrupt entries and
// Engine_Decrement_Counter.
int start_gbif_proxy(EngineState* engine, CRB* crb) {
  gbif_proxy_state& g = engine->gbif;
  if (!g.client.write) {
    sim_do_warning(WARN_NORMAL, "start_gbif_proxy: engine %s has no client", engine->name);
    return -1;
  }
  gbif_packet p{};
  gbif_put(p.b, P_TYPE, 4, GBIF_OUT_WRITE);
  gbif_put(p.b, P_ADDR, 8, gbif_request_word(crb));
  gbif_put(p.b, P_FLAGS, 4, GBIF_OUT_REQUEST);
  // The low four bits of this byte come back as the tag in send_outbound_write_response: a 1 here
  // gives the mark 0x4000, while a register store leaves 0 and gets 0x8000.
  gbif_put(p.b, OW_REQUEST, 1, 1);
  gbif_put(p.b, OW_SIZE, 1, 64);
  memcpy(p.b + OW_DATA, crb->image, 128);
  // The pointer refers to a local packet and is valid just while the client's write function runs,
  // so it is cleared straight after.
  g.forwarded = p.b;
  int rc = g.client.write(g.client.argument, p.b);
  g.forwarded = nullptr;
  return rc;
}

void* gbif_MemMap_Define(MCM* mcm, const char* name, uint64_t start, uint64_t end,
                         EngineState* engine) {
  if (!engine) return nullptr;
  // An engine has one record, which is kept if it already exists, so repeated calls do not leak.
  if (!engine->gbif.mmio) {
    auto* m = TYPED_CALLOC(gbif_mmio, 1);
    m->engine = engine;
    m->start = start;
    engine->gbif.mmio = m;
  }
  return MemMap_Define(mcm, name, &G_MMAPI_GBIF, start, end, engine->gbif.mmio);
}

void gbif_engine_quit(EngineState* engine) {
  if (engine->gbif.mmio) PELKO_FREE(engine->gbif.mmio);
  // Clearing the pointers makes a second call harmless and lets gbif_MemMap_Define allocate a new
  // record.
  engine->gbif.mmio = nullptr;
  if (engine->gbif.client_record) PELKO_FREE(engine->gbif.client_record);
  engine->gbif.client_record = nullptr;
}

int Engine_Inbound_Read(PBICState* pbic, uint8_t* packet, gbif_answer_fn answer, void* argument) {
  if (!packet || !answer) return -1;
  // An unknown client gets -1 and no answer packet, since answers go just to clients connected to
  // an engine of this PBIC.
  if (!connected_engine(pbic, answer, argument)) {
    sim_do_warning(WARN_NORMAL, "Engine_Inbound_Read: the client is not connected to %s",
                   pbic ? pbic->name : "a PBIC");
    return -1;
  }
  // The tag is taken before the type is checked, because the failure answers need it too.
  uint8_t tag = packet[IR_TAG];
  if (gbif_type(packet) != GBIF_IN_READ) {
    sim_do_warning(WARN_NORMAL, "Engine_Inbound_Read type not supported: %d",
                   (int)gbif_type(packet));
    return answer_read(answer, argument, tag, nullptr, 0);
  }
  uint32_t size = packet[IR_SIZE];
  uint64_t address;
  uint8_t data[GBIF_MAX_TRANSFER];
  // The order matters: the size is checked before anything is copied into the fixed buffer, and
  // address is set just when inbound_address succeeds. All three failures get the same answer.
  if (size == 0 || size > GBIF_MAX_TRANSFER ||
      !inbound_address(pbic, packet, IR_PID, 2, IR_LPID, &address, false) ||
      !PBIC_PA_copy_buffer_from_memory_nocrb(pbic, address, data, size))
    return answer_read(answer, argument, tag, nullptr, 0);
  return answer_read(answer, argument, tag, data, size);
}

// This entry takes what a client sends to an engine: memory writes, interrupt-queue entries, and
// answers to register loads and stores. Memory writes and entries are answered with a packet;
// answers are not.
int Engine_Inbound_Write(EngineState* engine, PBICState* pbic, uint8_t* packet,
                         gbif_answer_fn answer, void* argument) {
  if (!packet) return -1;
  // With an engine given, the client must be the one connected to it. Without one, the PBIC is
  // searched for the engine that has this client.
  EngineState* owner = engine
                           ? (client_is(engine->gbif.client, answer, argument) ? engine : nullptr)
                           : connected_engine(pbic, answer, argument);
  if (!owner) {
    sim_do_warning(WARN_NORMAL, "Engine_Inbound_Write: the client is not connected");
    return -1;
  }
  switch (gbif_type(packet)) {
    case GBIF_IN_WRITE: {
      uint32_t flags = (uint32_t)gbif_get(packet, P_FLAGS, 4);
      uint32_t size = packet[IW_SIZE];
      uint8_t tag = packet[IW_TAG];
      if (flags & GBIF_IN_F_INTERRUPT) {
        // An interrupt-queue entry is 64 bytes, the size of the buffer below, so no other size is
        // accepted.
        if (size != 64) {
          sim_do_warning(WARN_NORMAL, "do_inbound_write: Unsupported size for COMP_INT (%d).",
                         (int)size);
          return answer_write(answer, argument, tag, false);
        }
        // The entry goes to the owner's interrupt queue and not to an address in the packet, so a
        // nonzero address is refused.
        if (gbif_get(packet, P_ADDR, 8) != 0) {
          sim_do_warning(WARN_NORMAL, "Address (0x%016lX) must be zero.",
                         (unsigned long)gbif_get(packet, P_ADDR, 8));
          return answer_write(answer, argument, tag, false);
        }
        uint8_t entry[64];
        memcpy(entry, packet + IW_DATA, 64);
        // The answer reports whether the queue took the entry, so the client learns of a missing
        // or failing queue.
        return answer_write(answer, argument, tag, write_IMQE_buf(owner, entry));
      }
      uint64_t address;
      // The size is checked first because it bounds how much is read from the packet. The
      // translation comes next and asks for store access, and a failure at any step skips the copy
      // and is answered as failed.
      bool ok =
          size > 0 && size <= GBIF_MAX_TRANSFER &&
          inbound_address(owner->cop->pbic, packet, IW_PID, 4, IW_LPID, &address, true) &&
          PBIC_PA_copy_buffer_to_memory_nocrb(owner->cop->pbic, address, packet + IW_DATA, size);
      return answer_write(answer, argument, tag, ok);
    }
    case GBIF_OUT_READ_ANSWER:
      return take_read_answer(owner, packet);
    case GBIF_OUT_WRITE_ANSWER:
      // Nothing waits for a store's answer, so it is accepted without looking at its contents.
      return 0;
    default:
      sim_do_warning(WARN_NORMAL, "Engine_Inbound_Write type not supported: %d",
                     (int)gbif_type(packet));
      return -1;
  }
}

void Engine_Decrement_Counter(EngineState* engine, uint32_t, uint64_t index) {
  // The index is reduced to 0 to 3, one of four credit registers. A null engine is ignored.
  if (engine) Decrement_TCR(engine->cop, (uint32_t)(index & 3));
}

int send_outbound_read_response(EngineState* engine, const uint8_t* request, int success,
                                uint64_t data) {
  // The size is echoed from the request, since take_read_answer refuses an answer whose size
  // differs from the one it asked for.
  int size = request[OR_SIZE];
  gbif_packet p{};
  gbif_put(p.b, P_TYPE, 4, GBIF_OUT_READ_ANSWER);
  gbif_put(p.b, ORA_OK, 1, success ? 1 : 0);
  // The same mark goes to a different offset for success and for failure, and the other field
  // stays 0.
  gbif_put(p.b, success ? ORA_TAG : ORA_FAIL_TAG, 4, 0x80000000u);
  gbif_put(p.b, ORA_TAG2, 2, 0x8000);
  gbif_put(p.b, ORA_SIZE, 1, (uint64_t)size);
  // The range check keeps the big-endian store within 8 bytes; for other sizes the data stays 0.
  if (success && size >= 1 && size <= 8) cop_be_put(p.b + ORA_DATA, size, data);
  // The answer is delivered as if the engine's own client had sent it: passing that client's
  // function and argument is what gets it past the connection check.
  return Engine_Inbound_Write(engine, engine->cop->pbic, p.b, engine->gbif.client.write,
                              engine->gbif.client.argument);
}

int send_outbound_write_response(EngineState* engine, const uint8_t* request, int success) {
  // The tag selects one bit from the top of a 16-bit field: tag 0 gives 0x8000 and tag 15 gives 1.
  // The mask keeps the shift in that range.
  uint32_t tag = request[OW_REQUEST] & 15;
  gbif_packet p{};
  gbif_put(p.b, P_TYPE, 4, GBIF_OUT_WRITE_ANSWER);
  // Of the request's flags just the bits in 6 are echoed.
  gbif_put(p.b, OWA_FLAGS, 4, gbif_get(request, P_FLAGS, 4) & 6);
  gbif_put(p.b, OWA_TAG, 2, 0x8000u >> tag);
  gbif_put(p.b, success ? OWA_OK_TAG : OWA_FAIL_TAG, 2, 0x8000u >> tag);
  return Engine_Inbound_Write(engine, engine->cop->pbic, p.b, engine->gbif.client.write,
                              engine->gbif.client.argument);
}

}  // extern "C"
