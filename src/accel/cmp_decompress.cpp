// Decompression requests. A DEFLATE stream comes whole in one request (CH
// 3) or spread over a first (CH 2), middle (CH 0) and last (CH 1) request
// that share one CSB address. Between requests the decoder state waits in a
// stream slot keyed by that address, and the stream's progress (output
// count, running check, output position and up to four target DDEs) lives
// in the parameter block after the CSB. The trailer after the DEFLATE data
// (Adler-32, or gzip's CRC-32 and length) is checked at the stream's end.
//
// Target slots 0..num_target_dde are in use: slot 0 is the one being
// filled, an appended target goes after the last one in use.
//
// The same steps serve a compression unit behind the external engine link,
// whose client reaches guest memory through packets; there the format comes
// from the request's format field, a middle or first request that reaches
// the end of the data answers CC 64, the trailer must come whole in the
// request where the data ends, and the output area is taken from the
// target DDEs' byte counts.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "accel/cmp.h"
#include "accel/gbif.h"
#include "foundation/alloc.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"

namespace {

constexpr uint32_t CPB_OFFSET = 16;  // the parameter block follows the CSB
constexpr uint32_t CE_DONE = 0x20;
constexpr uint32_t CE_STREAM_OPEN = 0xA0;
constexpr uint32_t CE_REFUSED = 2;
constexpr uint32_t MAX_TARGET_SLOT = 3;
constexpr uint64_t MAX_OUTPUT_AREA = 0x7FFFFFFF;

uint32_t mask32(int start, int end) {
  uint32_t m = 0;
  for (int b = start; b <= end; b++) m |= 0x80000000u >> b;
  return m;
}

// The chaining rule: p the CSB's CH, c the request's.
bool chain_follows(uint8_t p, uint8_t c) {
  return (p == 1 || p == 3) ? (c == 2 || c == 3) : (c == 0 || c == 1);
}

uint32_t initial_check(uint8_t format) {
  if (format == 2 || format == 3) return (uint32_t)adler32(0, nullptr, 0);
  if (format == 1) return (uint32_t)crc32(0, nullptr, 0);
  return 0;
}

uint32_t update_check(uint8_t format, uint32_t check, const uint8_t* data, uint64_t n) {
  if (n == 0) return check;
  if (format == 2 || format == 3) return (uint32_t)adler32(check, data, (uInt)n);
  if (format == 1) return (uint32_t)crc32(check, data, (uInt)n);
  return check;
}

// Everything one request works on.
struct decompression {
  EngineState* engine;
  CRB* crb;                     // direct path
  const cop_request_info* req;  // over the link
  PBICState* pbic;
  Local_Memory* local;
  cmp_request_fields f;
  uint8_t format;
  CSB* csb;
  CMP_CPB_TYPE_A a{};
  CMP_CPB_TYPE_B b{};
  uint32_t prev_tpbc = 0;
  uint32_t running = 0;
  uint32_t out_offset = 0;

  bool link() const { return req != nullptr; }
  // Guest memory, directly or over the link.
  bool mem_read(uint64_t address, void* buffer, uint64_t n) {
    if (link())
      return do_inbound_gbif_read(engine, req, req->AT ? 0 : 1, address, n,
                                  static_cast<uint8_t*>(buffer)) == 0;
    return PBIC_PA_copy_buffer_from_memory(pbic, crb, address, buffer, n) != 0;
  }
  bool mem_write(uint64_t address, const void* buffer, uint64_t n) {
    if (link())
      return do_inbound_gbif_write(engine, req, req->AT ? 0 : 1, address, n, 0,
                                   static_cast<const uint8_t*>(buffer)) == 0;
    return PBIC_PA_copy_buffer_to_memory(pbic, crb, address, buffer, n) != 0;
  }
  void result(uint32_t cc, uint32_t rbc, uint32_t ce, uint64_t ad = 0) {
    if (link())
      update_csb_fields(csb, cc, rbc, ad, ce);
    else
      UpdateCSB_byResult(csb, cc, rbc, ad, ce);
  }
  void stamp() {
    csb->CH = f.CH;
    csb->CS = f.CS;
  }

  // The data size of a target DDE; false when its list cannot be read. Over
  // the link the DDE's own byte count stands for its data.
  bool target_size(const DDE& d, uint64_t* size) {
    if (d.count == 0 || link()) {
      *size = d.BYTE_COUNT;
      return true;
    }
    std::vector<uint8_t> raw((size_t)d.count * 16);
    if (!mem_read(d.ADDR, raw.data(), raw.size())) return false;
    uint64_t sum = 0;
    for (int i = 0; i < d.count; i++) {
      DDE e;
      parse_dde(&raw[(size_t)i * 16], &e);
      sum += e.BYTE_COUNT;
    }
    *size = sum;
    return true;
  }

  // Writes the whole output of a single request to its target.
  bool write_target(const uint8_t* data, uint32_t n, uint32_t stop) {
    if (!link()) return DDE_copy_buffer_to_memory(pbic, crb, &f.TARGET, data, n) != 0;
    std::vector<DDE> list;
    if (f.TARGET.count == 0) {
      list.push_back(f.TARGET);
    } else {
      for (int i = 0; i < f.TARGET.count; i++) {
        uint8_t raw[16];
        if (!mem_read(f.TARGET.ADDR + 16ull * i, raw, 16)) return false;
        DDE e;
        parse_dde(raw, &e);
        if (e.count != 0) {
          result(CSB_CC_NESTED_INDIRECT, csb->RBC, 0, stop);
          return false;
        }
        list.push_back(e);
      }
    }
    uint32_t done = 0;
    for (const DDE& e : list) {
      uint32_t piece = n - done < e.BYTE_COUNT ? n - done : e.BYTE_COUNT;
      if (piece && !mem_write(e.ADDR, data + done, piece)) return false;
      done += piece;
    }
    if (done < n) {
      result(CSB_CC_TGT_SPACE_EXHAUSTED, stop, 0);
      return false;
    }
    return true;
  }

  void set(int field, uint32_t value) { cmp_cpb_set_field(&b, field, value); }
  uint32_t get(int field) { return cmp_cpb_get_field(&b, field); }

  void drop_first_slot() {
    uint32_t n = get(CPB_NUM_TARGET_DDE);
    for (uint32_t s = 0; s < n; s++) {
      DDE d;
      cmp_cpb_get_slot(&b, (int)s + 1, &d);
      cmp_cpb_set_slot(&b, (int)s, &d);
    }
    DDE empty{};
    cmp_cpb_set_slot(&b, (int)n, &empty);
    set(CPB_NUM_TARGET_DDE, n - 1);
    set(CPB_NXT_OUT_START_ADDR, 0);
  }

  // Scatters used bytes over the target slots; false ends the request.
  bool scatter(const uint8_t* data, uint32_t used, uint32_t stop) {
    uint32_t remaining = used, done = 0, offset = out_offset;
    while (remaining > 0) {
      DDE d;
      cmp_cpb_get_slot(&b, 0, &d);
      uint32_t nxt = get(CPB_NXT_OUT_START_ADDR);
      uint32_t index = get(CPB_PART_SUM_DIRE_DDE);
      DDE e = d;
      if (d.count != 0) {
        if (index >= d.count) {
          result(CSB_CC_TARGET_INDEX, stop, 0);
          return false;
        }
        uint8_t raw[16];
        if (!mem_read(d.ADDR + 16ull * index, raw, 16)) return false;
        parse_dde(raw, &e);
        if (e.count != 0) {
          if (link())
            result(CSB_CC_NESTED_INDIRECT, csb->RBC, 0, stop);
          else
            result(CSB_CC_NESTED_INDIRECT, stop, 0);
          return false;
        }
      }
      uint32_t space = e.BYTE_COUNT > nxt ? e.BYTE_COUNT - nxt : 0;
      if (remaining <= space) {
        if (!mem_write(e.ADDR + offset, data + done, remaining)) return false;
        set(CPB_NXT_OUT_START_ADDR, nxt + remaining);
        return true;
      }
      if (space && !mem_write(e.ADDR + offset, data + done, space)) return false;
      done += space;
      remaining -= space;
      set(CPB_NXT_OUT_START_ADDR, nxt + space);
      bool last_entry = d.count == 0 || index + 1 >= d.count;
      if (last_entry) {
        if (get(CPB_NUM_TARGET_DDE) == 0) {
          result(CSB_CC_TGT_SPACE_EXHAUSTED, stop, 0);
          return false;
        }
        drop_first_slot();
        set(CPB_PART_SUM_DIRE_DDE, 0);
      } else {
        set(CPB_PART_SUM_DIRE_DDE, index + 1);
        set(CPB_NXT_OUT_START_ADDR, 0);
      }
      offset = 0;
    }
    return true;
  }

  // The trailer at the end of the stream; false when the request ends.
  // Its first bytes may still be whole bytes of the decoder's bit buffer.
  bool trailer(InflateHdr* w, const uint8_t* src, uint64_t srclen, uint64_t taken, bool decoded,
               uint32_t used, uint32_t stop) {
    w->finished = 1;
    uint32_t need = trailer_bytes();
    std::vector<uint8_t> avail;
    if (decoded) {
      uint32_t bits = w->bits, hold = w->hold >> (bits & 7);
      for (uint32_t i = 0; i < bits / 8; i++) avail.push_back((uint8_t)(hold >> (8 * i)));
      w->hold = 0;
      w->bits = 0;
      if (taken < srclen) avail.insert(avail.end(), src + taken, src + srclen);
    } else {
      avail.assign(src, src + srclen);
    }
    if (need == 0) return true;
    uint8_t t[8];
    if (link() && avail.size() < need) {
      // Over the link the trailer comes whole with the end of the data.
      result(format == 1 && avail.size() >= 4 ? CSB_CC_LENGTH_FAILED
             : format == 2                    ? CSB_CC_ADLER_FAILED
                                              : CSB_CC_CHECK_FAILED,
             stop, 0);
      return false;
    }
    if (w->trailer_count + avail.size() < need) {
      w->trailer_pending = 1;
      for (uint8_t byte : avail) w->trailer[w->trailer_count++] = byte;
      return true;
    }
    if (w->trailer_pending) {
      memcpy(t, w->trailer, w->trailer_count);
      memcpy(t + w->trailer_count, avail.data(), need - w->trailer_count);
      w->trailer_pending = 0;
      w->trailer_count = 0;
    } else {
      memcpy(t, avail.data(), need);
    }
    uint32_t stored;
    if (format == 1) {
      uint32_t isize = t[4] | (t[5] << 8) | (t[6] << 16) | ((uint32_t)t[7] << 24);
      if (isize != prev_tpbc + used) {
        result(CSB_CC_LENGTH_FAILED, stop, 0);
        return false;
      }
      stored = t[0] | (t[1] << 8) | (t[2] << 16) | ((uint32_t)t[3] << 24);
    } else {
      stored = (uint32_t)cop_be_get(t, 4);
    }
    if (!check_data_validation(running, stored, need)) {
      result(format == 2 ? CSB_CC_ADLER_FAILED : CSB_CC_CHECK_FAILED, stop, 0);
      return false;
    }
    return true;
  }

  // The trailer of the format: directly formats 1 (gzip), 2 and 3 (Adler-32);
  // over the link formats 1 and 2.
  uint32_t trailer_bytes() const {
    if (format == 1) return 8;
    if (format == 2 || (format == 3 && !link())) return 4;
    return 0;
  }

  bool write_cpb_a(uint32_t tpbc) {
    a.TPBC = tpbc;
    memset(a.image, 0, sizeof a.image);
    cop_be_put(a.image + 4, 4, tpbc);
    return mem_write(f.RCSB + CPB_OFFSET, a.image, sizeof a.image);
  }

  void run();
};

void decompression::run() {
  InflateHdr* w = local->working;
  uint8_t ch = f.CH;
  // The CSB that the stream's previous request left.
  if (ch != 3 && !link()) {
    if (!Read_CSB_from_Memory(engine, crb)) return;
    csb = crb->csb;
  }
  if (ch != 3) {
    switch (csb->CC) {
      case 0:
        break;
      case CSB_CC_INVALID_DATA:
        if (!(f.resubmit && csb->CH == ch && csb->CS == f.CS)) return;
        break;
      case CSB_CC_CHAIN:
      case CSB_CC_SEQUENCE:
        if (!f.resubmit || !chain_follows(csb->CH, ch) ||
            ((ch == 0 || ch == 1) && f.CS != csb->CS + 1))
          return;
        break;
      default:
        sim_do_warning(WARN_NORMAL,
                       "CMP: CSB CC(%d), need to clear CC first before processing this CRB",
                       (int)csb->CC);
        result(csb->CC, 0, 0);
        return;
    }
    if (!chain_follows(csb->CH, ch)) {
      result(CSB_CC_CHAIN, 0, CE_REFUSED);
      return;
    }
    if ((ch == 0 || ch == 1) && (uint32_t)f.CS != (uint32_t)csb->CS + 1) {
      result(CSB_CC_SEQUENCE, 0, CE_REFUSED);
      return;
    }
  }

  Local_State* slots = local->slots;
  if (ch == 3 || ch == 2) {
    InflateInitialize(&local->fixed);
    InflateHdrReset(w);
    w->trailer_pending = 0;
    w->trailer_count = 0;
    w->finished = 0;
    running = initial_check(format);
    if (ch == 2) {
      if (!f.append_target) return;
      set(CPB_NUM_TARGET_DDE, 0);
      set(CPB_PART_SUM_DIRE_DDE, 0);
      cmp_cpb_set_slot(&b, 0, &f.TARGET);
      for (int i = 0; i < CMP_STREAM_SLOTS; i++)
        if (slots[i].key == f.RCSB) slots[i].key = 0;
      int free_slot = -1;
      for (int i = 0; i < CMP_STREAM_SLOTS && free_slot < 0; i++)
        if (slots[i].key == 0) free_slot = i;
      if (free_slot < 0) {
        result(CSB_CC_NO_STREAM_SLOT, 0, 0);
        return;
      }
      slots[free_slot].key = f.RCSB;
    }
  } else {
    if (!mem_read(f.RCSB + CPB_OFFSET, b.image, CPB_B_BYTES)) {
      sim_do_warning(WARN_NORMAL,
                     "get_cmp_cpb_from_memory: error in reading CPB from MEM[0x%016lX]",
                     (unsigned long)(f.RCSB + CPB_OFFSET));
      memset(b.image, 0, sizeof b.image);
    }
    cmp_cpb_parse(&b);
    if (f.append_target) {
      uint32_t n = get(CPB_NUM_TARGET_DDE);
      if (n >= MAX_TARGET_SLOT) {
        result(CSB_CC_TOO_MANY_TARGETS, 0, CE_REFUSED);
        return;
      }
      cmp_cpb_set_slot(&b, (int)n + 1, &f.TARGET);
      set(CPB_NUM_TARGET_DDE, n + 1);
    }
    if (!cmp_snapshot_restore(slots, w, f.RCSB)) {
      result(CSB_CC_NO_STREAM_SLOT, 0, 0);
      return;
    }
    // The last request ends the stream, whatever its outcome: its slot is free
    // for other streams (nothing can continue the stream after it).
    if (ch == 1)
      for (int i = 0; i < CMP_STREAM_SLOTS; i++)
        if (slots[i].key == f.RCSB) slots[i].key = 0;
    prev_tpbc = get(CPB_TPBC);
    running = get(CPB_CRC32);
    out_offset = get(CPB_NXT_OUT_START_ADDR);
  }

  // The output area.
  uint64_t area = 0;
  if (ch == 2 || ch == 3) {
    if (!target_size(f.TARGET, &area)) return;
  } else {
    for (uint32_t s = 0; s <= get(CPB_NUM_TARGET_DDE); s++) {
      DDE d;
      cmp_cpb_get_slot(&b, (int)s, &d);
      uint64_t size;
      if (!target_size(d, &size)) return;
      area += size;
    }
    uint32_t nxt = get(CPB_NXT_OUT_START_ADDR);
    if (nxt > area) {
      result(CSB_CC_TGT_SPACE_EXHAUSTED, 0, 0);
      return;
    }
    area -= nxt;
  }
  if (area > MAX_OUTPUT_AREA) area = MAX_OUTPUT_AREA;

  uint8_t* src = nullptr;
  uint64_t srclen = 0;
  bool have_source = link() ? read_dde_data(engine, &f.SOURCE, req, &src, &srclen, 1, 0) != 0
                            : DDE_malloc_buffer_and_read_from_memory(pbic, crb, &crb->SOURCE, &src,
                                                                     &srclen, true) != 0;
  if (!have_source) return;
  cmp_debug_dump(src, srclen);
  if (srclen > 0xFFFFFFFFull) srclen = 0xFFFFFFFFull;

  inflate_output out{nullptr, (uint32_t)area, 0, 0, true};
  uint64_t taken = 0;
  uint32_t parse = CONTINUE;
  bool decoded = false, ok = true;
  if (!w->finished) {
    decoded = true;
    parse = link() ? ParseInflate_gbif(csb, &local->fixed, w, &out, src, (uint32_t)srclen, &taken)
                   : ParseInflate(csb, &local->fixed, w, &out, src, (uint32_t)srclen, &taken);
    if (out.used < 0) {
      result(CSB_CC_TGT_SPACE_EXHAUSTED, w->stop_position, 0);
      stamp();
      ok = false;
    } else {
      running = update_check(format, running, out.buffer, (uint32_t)out.used);
      if (parse == GFAILURE) {
        if (csb->CC == 0) result(CSB_CC_INVALID_DATA, w->stop_position, 0);
        stamp();
        ok = false;
      }
    }
  }
  uint32_t used = out.used > 0 ? (uint32_t)out.used : 0;
  uint32_t stop = w->stop_position;
  // Over the link a stream whose data ended earlier checks no trailer again.
  if (ok && parse == CONTINUE && (decoded || !link()))
    ok = trailer(w, src, srclen, taken, decoded, used, stop);
  if (ok) cmp_debug_dump(out.buffer, used);

  // The output.
  if (ok && used > 0)
    ok = ch == 3 ? write_target(out.buffer, used, stop) : scatter(out.buffer, used, stop);

  // The result.
  if (ok) {
    if (ch == 1) {
      stamp();
      uint32_t rbc = used + prev_tpbc;
      if (write_cpb_a(rbc)) result(0, rbc, CE_DONE);
    } else if (ch == 3) {
      if (write_cpb_a(used)) result(0, used, CE_DONE);
    } else {
      stamp();
      bool ended = parse == CONTINUE;
      uint32_t ce = ended ? 0x00 : CE_STREAM_OPEN;
      uint32_t rbc = used + prev_tpbc;
      set(CPB_TPBC, rbc);
      set(CPB_CRC32, running);
      if (!cmp_snapshot_save(slots, w, f.RCSB)) {
        result(CSB_CC_NO_STREAM_SLOT, 0, 0);
      } else if (mem_write(f.RCSB + CPB_OFFSET, b.image, CPB_B_BYTES)) {
        // Over the link a stream's data that ended before its last request
        // says so with CC 64 and the source bytes the data took.
        if (link() && ended)
          result(CSB_CC_FINAL_BLOCK_SEEN, stop, ce);
        else
          result(0, rbc, ce);
      }
    }
  }
  if (out.buffer) PELKO_FREE(out.buffer);
  PELKO_FREE(src);
}

}  // namespace

extern "C" {

const cmp_cpb_type_entry cmp_cpb_type_table[CPB_FIELDS] = {
    {"Target Processed Byte Count", 4, 4, -1, 0, "tpbc"},
    {"Next Output Data Start Address", 16, 4, -1, 0, "nxt_out_start_addr"},
    {"Partial Sum of Direct DDE Count", 20, 4, -1, 0, "part_sum_dire_dde"},
    {"History Table Base Address ", 24, 4, 0, 25, "history_table_addr"},
    {"Number of History DDE  ", 24, 4, 27, 31, "num_history_dde"},
    {"History of Buffer Base Address", 28, 4, 0, 20, "history_buffer_addr"},
    {"Number of Target Data DDE ", 28, 4, 21, 22, "num_target_dde"},
    {"End Of Member Detected ", 28, 4, 23, 23, "member_detected"},
    {"Next Output Data Start DDE Number", 28, 4, 24, 31, "nxt_out_start_dde_num"},
    {"Partial CRC-32/Adler-32 ", 32, 4, -1, 0, "crc32"},
    {"ISIZE for GZIP", 36, 4, -1, 0, "isize"},
    {"History Buffer Write Pointer ", 44, 4, 27, 31, "hist_buf_write_p"},
};

uint32_t cmp_cpb_get_field(CMP_CPB_TYPE_B* cpb, int index) { return cpb->field[index]; }

void cmp_cpb_set_field(CMP_CPB_TYPE_B* cpb, int index, uint32_t value) {
  const cmp_cpb_type_entry& e = cmp_cpb_type_table[index];
  uint32_t word = (uint32_t)cop_be_get(cpb->image + e.offset, 4);
  if (e.start < 0) {
    word = value;
  } else {
    uint32_t m = mask32(e.start, e.end);
    word = (word & ~m) | ((value << (31 - e.end)) & m);
  }
  cop_be_put(cpb->image + e.offset, 4, word);
  cmp_cpb_parse(cpb);
}

void cmp_cpb_parse(CMP_CPB_TYPE_B* cpb) {
  for (int i = 0; i < CPB_FIELDS; i++) {
    const cmp_cpb_type_entry& e = cmp_cpb_type_table[i];
    uint32_t word = (uint32_t)cop_be_get(cpb->image + e.offset, 4);
    cpb->field[i] = e.start < 0 ? word : (word & mask32(e.start, e.end)) >> (31 - e.end);
  }
}

void cmp_cpb_get_slot(const CMP_CPB_TYPE_B* cpb, int slot, DDE* dde) {
  parse_dde(cpb->image + CPB_B_TARGETS + 16 * slot, dde);
}

void cmp_cpb_set_slot(CMP_CPB_TYPE_B* cpb, int slot, const DDE* dde) {
  encode_dde(cpb->image + CPB_B_TARGETS + 16 * slot, dde);
}

int cmp_snapshot_save(Local_State* slots, const InflateHdr* working, uint64_t key) {
  for (int i = 0; i < CMP_STREAM_SLOTS; i++)
    if (slots[i].key == key && key != 0) {
      memcpy(slots[i].saved, working, sizeof *working);
      return 1;
    }
  return 0;
}

int cmp_snapshot_restore(Local_State* slots, InflateHdr* working, uint64_t key) {
  for (int i = 0; i < CMP_STREAM_SLOTS; i++)
    if (slots[i].key == key && key != 0) {
      memcpy(working, slots[i].saved, sizeof *working);
      return 1;
    }
  return 0;
}

int check_data_validation(uint32_t computed, uint32_t stored, uint64_t bytes_left) {
  return bytes_left >= 4 && computed == stored;
}

uint8_t cmp_set_bits8(uint8_t byte, int from, int to, uint8_t value) {
  uint8_t m = 0;
  for (int b = from; b <= to; b++) m |= (uint8_t)(0x80 >> b);
  return (uint8_t)((byte & ~m) | ((value << (7 - to)) & m));
}

int COP_Start_CMP_Decompression(EngineState* engine, CRB* crb) {
  auto* local = static_cast<Local_Memory*>(engine->cop->local_mem_p);
  if (!local || !local->working || !local->slots) {
    UpdateCSB_byResult(crb->csb, CSB_CC_ENGINE_FAILURE, 0, 0, 0);
    return 0;
  }
  decompression d{engine, crb, nullptr, engine->cop->pbic, local, {}, 0, crb->csb};
  cmp_parse_crb(crb, &d.f);
  d.format = cmp_format_of(d.f.fc, d.f.format);
  d.running = initial_check(d.format);
  d.run();
  return 0;
}

// Over the link: the client reads the CSB first, records this request's
// result in it, writes it back and signals completion.
int cop_request_decompression(EngineState* engine, const cop_request_info* request) {
  auto* local = static_cast<Local_Memory*>(engine->cop->local_mem_p);
  CSB csb{};
  if (read_and_parse_csb_data(engine, request, &csb) != 0) {
    Engine_Decrement_Counter(engine, 0, request->request_class);
    return -1;
  }
  if (!local || !local->working || !local->slots) {
    update_csb_fields(&csb, CSB_CC_ENGINE_FAILURE, 0, 0, 0);
  } else {
    decompression d{engine, nullptr, request, engine->cop->pbic, local, {}, 0, &csb};
    cmp_parse_fields(request->image, request->fc, &d.f);
    d.f.csb = &csb;
    d.format = d.f.format;
    d.running = initial_check(d.format);
    d.run();
  }
  if (build_and_write_CSB_data(engine, request, &csb, nullptr) == 0) {
    uint8_t ch = request->image[14 - 8] & 3;
    do_completion_method(engine, request, &csb, nullptr, ch == 1 || ch == 3);
  }
  Engine_Decrement_Counter(engine, 0, request->request_class);
  return 0;
}

}  // extern "C"
