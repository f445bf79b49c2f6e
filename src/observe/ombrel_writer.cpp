// The Ombrel writers: a file header, written field by field, and instruction
// records, each encoded into one buffer and written with one call so that a
// compressed trace compresses whole records.
#include <cstring>

#include "observe/ombrel.h"
#include "observe/ombrel_layout.h"

namespace {

// Encodes into a buffer (records) or writes each field at once (headers).
struct Encoder {
  int descriptor;
  const OMBREL_IO_VECTOR* io;
  void* handle;
  bool direct;  // write every field at once
  uint8_t buffer[8192];
  // Bytes of buffer in use; it stays 0 when direct is set.
  size_t length = 0;

  // Every encoding method ends here. Direct bytes are counted at once, while buffered bytes are
  // counted by OMBREL_FwriteRecord after its single write. A piece that would overrun the buffer
  // returns false, which stops the field walk before any of the record is written.
  bool put(const uint8_t* bytes, size_t n) {
    if (direct) {
      if (!io->write(handle, bytes, n)) return false;
      OMBREL_CountBytes(descriptor, (uint32_t)n);
      return true;
    }
    if (length + n > sizeof buffer) return false;
    std::memcpy(buffer + length, bytes, n);
    length += n;
    return true;
  }
  bool be(uint64_t value, int width) {
    uint8_t b[8];
    for (int i = 0; i < width; i++) b[i] = (uint8_t)(value >> (8 * (width - 1 - i)));
    return put(b, (size_t)width);
  }
  // Fields hold their least significant byte first, so field[width - 1] goes out first;
  // Decoder::bytes reverses this. Width may be at most 8, the size of b.
  bool bytes(uint8_t* field, int width) {
    uint8_t b[8];
    for (int i = 0; i < width; i++) b[i] = field[width - 1 - i];
    return put(b, (size_t)width);
  }
  bool u8(uint8_t& v) { return put(&v, 1); }
  bool u16(uint16_t& v) { return be(v, 2); }
  bool u32(uint32_t& v) { return be(v, 4); }
  bool u64(uint64_t& v) { return be(v, 8); }
  // The header's own version is ignored and left unchanged: the file states the version this
  // writer produces.
  bool version(uint32_t&) { return be(OMBREL_VERSION, 4); }
  bool depth_ok(uint8_t depth) { return depth >= 1 && depth <= OMBREL_HOST_WALKS; }
  bool counts_ok(const _OMBREL_REGISTERS& r) { return ombrel::register_counts_ok(r); }

  // Lengths 2, 4 and 8 hold one number, 10 a 64-bit and a 16-bit number, 16
  // two 64-bit numbers; each is written big-endian, the more significant part
  // first. Other lengths are copied.
  bool block(const uint8_t* data, unsigned n) {
    // Emits the bytes from the highest index down: 78 56 34 12 in memory becomes 12 34 56 78 in
    // the file.
    auto number = [&](unsigned at, unsigned width) {
      uint8_t b[8];
      for (unsigned i = 0; i < width; i++) b[i] = data[at + width - 1 - i];
      return put(b, width);
    };
    switch (n) {
      case 2:
      case 4:
      case 8:
        return number(0, n);
      case 10:
        // The 16-bit part lies after the 64-bit one in memory, at offset 8, but goes out first.
        return number(8, 2) && number(0, 8);
      case 16:
        return number(8, 8) && number(0, 8);
      default:
        return put(data, n);
    }
  }
  bool data(_OMBREL_RECORD* rec) { return block(rec->data, rec->length); }
  bool comment(_OMBREL_FILE_HDR* h) {
    uint16_t n = h->comment_length;
    return u16(n) && block(reinterpret_cast<const uint8_t*>(h->comment), n);
  }
  bool app_data(_OMBREL_FILE_HDR* h) {
    uint32_t n = h->app_spec_data_length;
    return u32(n) && block(h->app_spec_data, n);
  }
};

bool descriptor_ready(int descriptor) { return OMBREL_GetIOVector(descriptor) != nullptr; }

// The format's rules for a record, and what the encoder needs to encode it.
bool record_is_writable(const _OMBREL_RECORD* rec) {
  const OMBREL_PRIMARY_CONTROL p = rec->header.control.primary;
  // The reserved bits matter only if the secondary half-word will be written.
  if (p._extender_present && rec->header.control.extended.secondary_extender_present &&
      rec->header.control.secondary._secondary_extended_reserved_11_15)
    return false;
  if (p.iar_change_present && !(p.node_present && p.next_instruction_EA_present)) return false;
  if (p.termination_present && rec->termination_code == 0) return false;
  // Without a termination, the trace needs the next address to go on from this node or to save in
  // it.
  if (p.node_present && !p.termination_present && !p.next_instruction_EA_present) return false;
  if ((p.data_VSID_present || p.data_RPN_present) && !p.data_address_present) return false;
  if ((p.next_instruction_VSID_present || p.next_instruction_RPN_present) &&
      !p.next_instruction_EA_present)
    return false;
  if (p.length_present && rec->length > OMBREL_MAX_DATA_LENGTH) return false;
  // The reader takes the number of data bytes from the length field, so data cannot go without it.
  // A null pointer is accepted only for length 0.
  if (p.data_present && (!p.length_present || (rec->length && !rec->data))) return false;
  // Checked before the walk, which indexes the register lists by these counts.
  if (p.register_trace_present && !ombrel::register_counts_ok(rec->regs)) return false;
  return true;
}

}  // namespace

extern "C" {

int OMBREL_FwriteFileHeader(int descriptor, _OMBREL_FILE_HDR* hdr) {
  if (!hdr || !descriptor_ready(descriptor)) return OMBREL_ERROR;
  if ((hdr->control.comment_present && hdr->comment_length && !hdr->comment) ||
      (hdr->control.app_spec_data_present && hdr->app_spec_data_length && !hdr->app_spec_data))
    return OMBREL_ERROR;
  // Written directly because a comment can reach 65535 bytes and application data more, beyond
  // what the record buffer holds.
  Encoder enc{descriptor, OMBREL_GetIOVector(descriptor), OMBREL_GetHandle(descriptor), true};
  OMBREL_SECONDARY_CONTROL s = hdr->sec_ext_controlword.control.secondary;
  uint16_t control = (uint16_t)hdr->control.value;
  // A header takes the form of a record with instruction word 0. The control half-words follow in
  // the order OMBREL_FnextRecord reads them: primary, extended, secondary, then the header
  // control.
  bool ok = enc.be(0, 4) && enc.be(0x0001, 2) && enc.be(0x0003, 2) && enc.be(s.value, 2) &&
            enc.be(control, 2) && ombrel::header_body(enc, hdr);
  return ok ? 0 : OMBREL_ERROR;
}

// Sets control flags in the caller's record as needed, so they may differ after the call.
int OMBREL_FwriteRecord(int descriptor, _OMBREL_RECORD* rec) {
  if (!rec || !descriptor_ready(descriptor)) return OMBREL_ERROR;
  OMBREL_CONTROL& c = rec->header.control;
  // The length field is one byte, and this bit adds 256: length 300 is stored as 44 with the bit
  // set.
  if (c.primary.length_present && rec->length > 255) c.extended._extended_length_bit = 1;
  // The extended half-word is written only if the primary one announces it, so using any of these
  // bits forces both extender flags on.
  if (c.extended.value & 0xFF0F) {
    c.extended.secondary_extender_present = 1;
    c.primary._extender_present = 1;
  }
  if (c.primary._extender_present && c.extended.file_header_present) {
    if (!rec->file_header) return OMBREL_ERROR;
    rec->file_header->sec_ext_controlword.control.secondary = c.secondary;
    return OMBREL_FwriteFileHeader(descriptor, rec->file_header);
  }
  if (!record_is_writable(rec)) return OMBREL_ERROR;

  Encoder enc{descriptor, OMBREL_GetIOVector(descriptor), OMBREL_GetHandle(descriptor), false};
  // Stays 0 unless the half-word is written, so that the translation modes used for the layout are
  // the ones a reader will see.
  OMBREL_SECONDARY_CONTROL secondary{};
  // These results need no check: at most 10 bytes go into an empty buffer.
  enc.be(rec->header.instruction, 4);
  enc.be(c.primary.value, 2);
  if (c.primary._extender_present) {
    enc.be(c.extended.value, 2);
    if (c.extended.secondary_extender_present) {
      secondary = c.secondary;
      enc.be(secondary.value, 2);
    }
  }
  OMBREL_CountBytes(descriptor, OMBREL_HEADER_SIZE);
  OMBREL_CountRecord(descriptor);
  if (!ombrel::record_body(enc, rec, secondary, true)) return OMBREL_ERROR;
  // Reached only when the whole record has been encoded.
  if (!enc.io->write(enc.handle, enc.buffer, enc.length)) return OMBREL_ERROR;
  OMBREL_CountBytes(descriptor, (uint32_t)enc.length);
  return 0;
}

int OMBREL_WriteRecord(_OMBREL_RECORD* rec) { return OMBREL_FwriteRecord(0, rec); }
int OMBREL_WriteFileHeader(_OMBREL_FILE_HDR* hdr) { return OMBREL_FwriteFileHeader(0, hdr); }

}  // extern "C"
