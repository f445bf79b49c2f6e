// The Ombrel reader: one record per call, with each instruction's own address,
// VSID and RPN reconstructed from the trace's branch structure. Records that
// carry a node number are branch points; the trace follows one path and a
// record with a termination returns to the path remembered at the node.
//
// Input is checked as it is read: a walk depth, a node number or a register
// count that the record structures cannot hold is refused with a message, and
// nothing is read past a buffer.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "foundation/alloc.h"
#include "observe/ombrel.h"
#include "observe/ombrel_layout.h"

namespace {

struct NodeEntry {
  uint64_t address;
  uint8_t vsid[7];
  uint32_t rpn;
  bool vsid_valid;
  bool rpn_valid;
};

// Where the trace of one descriptor stands.
struct Position {
  uint64_t address;
  uint8_t vsid[7];
  uint32_t rpn;
  bool vsid_valid;
  bool rpn_valid;
};

struct ReaderState {
  Position current;
  bool speculative;
  NodeEntry nodes[OMBREL_MAX_NODES];
  uint8_t data[OMBREL_READ_DATA_LENGTH];
};
// 450 KB for every descriptor, of which a run uses a few: a mapping of its
// own, zeroed by the system page by page as descriptors are first used.
static_assert(std::is_trivially_default_constructible_v<ReaderState>);
ReaderState (&readers)[OMBREL_DESCRIPTORS] = *static_cast<ReaderState (*)[OMBREL_DESCRIPTORS]>(
    pelko_zalloc_table(sizeof(ReaderState[OMBREL_DESCRIPTORS]), "ReaderState", __FILE__, __LINE__));

// The last file header read from any descriptor, with its comment and data.
_OMBREL_FILE_HDR shared_header;
std::vector<char> comment_buffer;
std::vector<uint8_t> app_data_buffer;

struct Decoder {
  int descriptor;
  const OMBREL_IO_VECTOR* io;
  void* handle;
  long offset;                    // where the record began
  const char* refused = nullptr;  // why the input was refused

  size_t consumed = 0;  // bytes of this record read so far

  bool get(void* out, size_t n) {
    if (!io->read(handle, out, n)) return false;
    OMBREL_CountBytes(descriptor, (uint32_t)n);
    consumed += n;
    return true;
  }
  bool be(uint64_t& value, int width) {
    uint8_t b[8];
    if (!get(b, (size_t)width)) return false;
    value = 0;
    for (int i = 0; i < width; i++) value = (value << 8) | b[i];
    return true;
  }
  bool bytes(uint8_t* field, int width) {
    uint8_t b[8];
    if (!get(b, (size_t)width)) return false;
    for (int i = 0; i < width; i++) field[i] = b[width - 1 - i];
    return true;
  }
  bool u8(uint8_t& v) { return get(&v, 1); }
  bool u16(uint16_t& v) {
    uint64_t x;
    if (!be(x, 2)) return false;
    v = (uint16_t)x;
    return true;
  }
  bool u32(uint32_t& v) {
    uint64_t x;
    if (!be(x, 4)) return false;
    v = (uint32_t)x;
    return true;
  }
  bool u64(uint64_t& v) { return be(v, 8); }
  bool version(uint32_t& v) { return u32(v); }
  bool depth_ok(uint8_t depth) {
    if (depth >= 1 && depth <= OMBREL_HOST_WALKS) return true;
    refused = "a radix walk depth outside 1 to 5";
    return false;
  }
  bool counts_ok(const _OMBREL_REGISTERS& r) {
    if (ombrel::register_counts_ok(r)) return true;
    refused = "more registers than a record holds";
    return false;
  }
  bool data(_OMBREL_RECORD* rec) {
    ReaderState& st = readers[descriptor];
    if (rec->length > OMBREL_READ_DATA_LENGTH) {
      std::fprintf(stderr, "FATAL ERROR: not enough buffer space for data\n");
      refused = "";
      return false;
    }
    if (!get(st.data, rec->length)) return false;
    rec->data = st.data;
    return true;
  }
  // Reads n bytes into a buffer grown as the bytes arrive, so that a damaged
  // length allocates no more than the file holds.
  template <class Buffer>
  bool grow_read(Buffer& buffer, size_t n, size_t extra) {
    buffer.clear();
    size_t done = 0;
    while (done < n) {
      size_t chunk = n - done < 65536 ? n - done : 65536;
      buffer.resize(done + chunk + extra);
      if (!get(buffer.data() + done, chunk)) return false;
      done += chunk;
    }
    buffer.resize(n + extra);
    return true;
  }
  bool comment(_OMBREL_FILE_HDR* h) {
    uint16_t n;
    if (!u16(n) || !grow_read(comment_buffer, n, 1)) return false;
    comment_buffer[n] = 0;
    h->comment_length = n;
    h->comment = comment_buffer.data();
    return true;
  }
  bool app_data(_OMBREL_FILE_HDR* h) {
    uint32_t n;
    if (!u32(n) || !grow_read(app_data_buffer, n, 0)) return false;
    h->app_spec_data_length = n;
    h->app_spec_data = app_data_buffer.data();
    return true;
  }
};

bool is_conditional_branch(uint32_t w) { return (w >> 26) == 16 || (w & 0xFC000BFE) == 0x4C000020; }

void save_node(NodeEntry& n, uint64_t address, const uint8_t* vsid, uint32_t rpn, bool vsid_valid,
               bool rpn_valid) {
  n.address = address;
  std::memcpy(n.vsid, vsid, 7);
  n.rpn = rpn;
  n.vsid_valid = vsid_valid;
  n.rpn_valid = rpn_valid;
}

// Fills the record's own address, VSID and RPN and moves the trace on.
bool reconstruct(ReaderState& st, _OMBREL_RECORD* rec, long offset) {
  const OMBREL_PRIMARY_CONTROL p = rec->header.control.primary;
  if ((p.node_present && rec->node >= OMBREL_MAX_NODES) ||
      (p.termination_present && rec->termination_node >= OMBREL_MAX_NODES)) {
    std::fprintf(
        stderr, "ERROR: trace record at offset %ld names node %u; nodes 0 to %d can be followed\n",
        offset, p.node_present && rec->node >= OMBREL_MAX_NODES ? rec->node : rec->termination_node,
        OMBREL_MAX_NODES - 1);
    return false;
  }
  Position& cur = st.current;
  OMBREL_SET(rec->iar, cur.address);
  std::memcpy(rec->iar_vsid, cur.vsid, 7);
  OMBREL_SET(rec->iar_rpn, cur.rpn);
  rec->valid.iar_is_valid = 1;
  rec->valid.iar_vsid_is_valid = cur.vsid_valid;
  rec->valid.iar_rpn_is_valid = cur.rpn_valid;

  const uint64_t next = OMBREL_GET(rec->next_instruction_ea);
  const uint32_t next_rpn = (uint32_t)OMBREL_GET(rec->next_instruction_rpn);
  const bool next_vsid_valid = p.next_instruction_VSID_present;
  const bool next_rpn_valid = p.next_instruction_RPN_present;
  auto go_next = [&] {
    cur.address = next;
    std::memcpy(cur.vsid, rec->next_instruction_vsid, 7);
    cur.rpn = next_rpn;
    cur.vsid_valid = next_vsid_valid;
    cur.rpn_valid = next_rpn_valid;
  };

  if (!p.node_present) {
    rec->itype = OMBREL_Sequential;
    cur.address += 4;
  } else {
    NodeEntry& node = st.nodes[rec->node];
    const uint32_t w = rec->header.instruction;
    if (is_conditional_branch(w)) {
      rec->itype = OMBREL_ConditionalBranch;
      if (p.iar_change_present) {
        save_node(node, next, rec->next_instruction_vsid, next_rpn, next_vsid_valid,
                  next_rpn_valid);
        cur.address += 4;
      } else {
        save_node(node, cur.address + 4, cur.vsid, cur.rpn, cur.vsid_valid, cur.rpn_valid);
        go_next();
      }
    } else if ((w >> 26) == 18) {
      rec->itype = OMBREL_UnconditionalBranch;
      go_next();
      save_node(node, next, rec->next_instruction_vsid, next_rpn, next_vsid_valid, next_rpn_valid);
    } else {
      rec->itype = OMBREL_ExceptionTaken;
      save_node(node, next, rec->next_instruction_vsid, next_rpn, next_vsid_valid, next_rpn_valid);
      cur.address += 4;
    }
  }
  rec->is_speculative = st.speculative;
  if (p.node_present) st.speculative = true;
  if (p.termination_present) {
    const NodeEntry& t = st.nodes[rec->termination_node];
    cur.address = t.address;
    std::memcpy(cur.vsid, t.vsid, 7);
    cur.rpn = t.rpn;
    cur.vsid_valid = t.vsid_valid;
    cur.rpn_valid = t.rpn_valid;
    if (rec->termination_node == 0) st.speculative = false;
  }
  return true;
}

int refuse(const Decoder& d, const char* what) {
  std::fprintf(stderr, "ERROR: trace record at offset %ld is malformed: %s\n", d.offset, what);
  return OMBREL_ERROR;
}

// A read that came up short: the end of the trace when it falls between two
// records, a truncated record otherwise.
// A read that failed before the end of the file is a read error (the I/O
// layer has named it).
int short_read(const Decoder& d) {
  if (!d.io->eof(d.handle)) {
    std::fprintf(stderr, "ERROR: reading the trace failed at offset %ld\n", d.offset);
    return OMBREL_ERROR;
  }
  if (d.consumed == 0) return OMBREL_EOF;
  std::fprintf(stderr, "ERROR: trace record at offset %ld is truncated\n", d.offset);
  return OMBREL_ERROR;
}

}  // namespace

extern "C" {

int OMBREL_FnextRecord(int descriptor, _OMBREL_RECORD* rec) {
  const OMBREL_IO_VECTOR* io = OMBREL_GetIOVector(descriptor);
  if (!io || !rec) return OMBREL_ERROR;
  ReaderState& st = readers[descriptor];
  void* handle = OMBREL_GetHandle(descriptor);

  // Every field that flags announce starts cleared; the caller's bookkeeping stays.
  const int64_t record_count = rec->record_count, instr_count = rec->instr_count,
                exec_instr_count = rec->exec_instr_count;
  std::memset(rec, 0, sizeof *rec);
  rec->record_count = record_count;
  rec->instr_count = instr_count;
  rec->exec_instr_count = exec_instr_count;
  rec->offset = io->tell(handle);

  Decoder d{descriptor, io, handle, (long)rec->offset};
  OMBREL_CONTROL& c = rec->header.control;
  uint16_t primary = 0, extended = 0, secondary = 0;
  // The first byte alone, so that an end of file inside the word is seen as a
  // truncated record.
  uint8_t first = 0;
  uint8_t rest[3];
  if (!d.get(&first, 1)) return short_read(d);
  if (!d.get(rest, 3) || !d.u16(primary)) return short_read(d);
  rec->header.instruction =
      (uint32_t)first << 24 | (uint32_t)rest[0] << 16 | (uint32_t)rest[1] << 8 | rest[2];
  c.primary.value = primary;
  if (c.primary._extender_present) {
    if (!d.u16(extended)) return short_read(d);
    c.extended.value = extended;
    if (c.extended.secondary_extender_present) {
      if (!d.u16(secondary)) return short_read(d);
      c.secondary.value = secondary;
    }
  }

  if (c.primary._extender_present && c.extended.file_header_present) {
    _OMBREL_FILE_HDR& h = shared_header;
    std::memset(&h, 0, sizeof h);
    h.sec_ext_controlword.control.secondary = c.secondary;
    uint16_t control = 0;
    if (!d.u16(control)) return short_read(d);
    h.control.value = control;
    if (!ombrel::header_body(d, &h)) return d.refused ? refuse(d, d.refused) : short_read(d);
    rec->file_header = &h;
    st.current.address = OMBREL_GET(h.iar);
    std::memcpy(st.current.vsid, h.iar_vsid, 7);
    st.current.vsid_valid = true;
    st.current.rpn = (uint32_t)OMBREL_GET(h.iar_rpn);
    st.current.rpn_valid = true;
    return 0;
  }

  const bool vectors = shared_header.version == 0 || shared_header.version >= OMBREL_VMX_VERSION;
  if (!ombrel::record_body(d, rec, c.secondary, vectors)) {
    if (!d.refused) return short_read(d);
    return *d.refused ? refuse(d, d.refused) : OMBREL_ERROR;
  }
  OMBREL_CountBytes(descriptor, OMBREL_HEADER_SIZE);
  OMBREL_CountRecord(descriptor);
  return reconstruct(st, rec, d.offset) ? 0 : OMBREL_ERROR;
}

void OMBREL_SetIAR(uint64_t* iar) {
  if (iar) readers[0].current.address = *iar;
}

}  // extern "C"
