// The resumable DEFLATE decoder (RFC 1951): canonical Huffman tables with a
// root table and sub-tables, a byte-at-a-time state machine, and a 32 KiB
// window that defers output to whole-window or end-of-call pieces.
#include "accel/inflate.h"

#include <cstdio>
#include <cstring>

#include "accel/accel.h"
#include "foundation/alloc.h"
#include "foundation/messages.h"

// Decodes a raw DEFLATE stream that may arrive in pieces of any size. ParseInflate_with adds one
// input byte at a time to the bit buffer hold, and run then executes mode actions until one lacks
// bits. An action checks for its bits before consuming them, so a call can end after any byte and
// the next one resumes in the same mode. Decoded bytes go through put into the circular window,
// from which inflate_window_flush passes them to outputdata. cmp_build_huffman_table makes the
// look-up tables: a dynamic block's inside the state, the fixed ones in InflateInitialize, which
// has to run before a fixed block is decoded.
const char* const parseResultString[8] = {"UNDETERMINED",  "GFAILURE",  "SLEEP",
                                          "GSUCCESS",      "CONTINUE",  "NEWPARSER",
                                          "TOTAL_FAILURE", "PARSE_LAST"};

namespace {

// Base values and extra bits of the length symbols 257..285 and the distance
// symbols 0..29.
constexpr uint16_t length_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
// Symbol 265, at index 8, has base 11 and one extra bit, so it covers lengths 11 and 12. The last
// entry is 0 because symbol 285 means length 258 alone.
constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t distance_base[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// Symbol 29 reaches furthest: 24577 plus 13 extra bits, at most 8191, gives 32768, exactly
// INFLATE_WINDOW.
constexpr uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which the code-length code lengths are sent.
constexpr uint8_t clen_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

// Has both the 32 and the 64 bit set, so run must test 32 first; otherwise an end of block would
// pass for an invalid code.
constexpr uint8_t OP_END_OF_BLOCK = 96;
constexpr uint8_t OP_INVALID = 64;
// Added to the extra-bit count, 0 to 13, so that the op differs from a literal (0) and from a
// sub-table link (1 to 15) even without extra bits.
constexpr uint8_t OP_BASE = 16;
constexpr uint32_t MAX_CODE_BITS = 15;

// Shifting a 32-bit value by 32 is undefined, hence the separate case.
inline uint32_t mask(uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1); }

// A Huffman code arrives first bit first and fills hold from the low end, so the tables are
// indexed by the reversed code: 110 becomes 011.
inline uint32_t reverse_bits(uint32_t code, uint32_t length) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < length; i++) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

// The table entry of a symbol of a code of the given type.
inline inflate_code symbol_entry(int type, uint32_t symbol, uint32_t bits) {
  auto b = (uint8_t)bits;
  if (type == 0) return {0, b, (uint16_t)symbol};
  if (type == 1) {
    if (symbol < 256) return {0, b, (uint16_t)symbol};
    if (symbol == 256) return {OP_END_OF_BLOCK, b, 0};
    if (symbol <= 285)
      return {(uint8_t)(OP_BASE + length_extra[symbol - 257]), b, length_base[symbol - 257]};
    // Symbols 286 and 287 fill up the fixed code but stand for no length. 199 and 198 have bit 64
    // set and bit 32 clear, so run fails on them.
    return {(uint8_t)(symbol == 286 ? 199 : 198), b, 0};
  }
  if (symbol < 30) return {(uint8_t)(OP_BASE + distance_extra[symbol]), b, distance_base[symbol]};
  return {OP_INVALID, b, 0};
}

// NEED_BYTE resumes at the current mode once another byte is in, STOP ends the call, GO_ON lets
// run carry on with the mode just set.
enum step_result { NEED_BYTE, STOP, GO_ON };

// Decoding context of one ParseInflate call.
struct decoder {
  InflateHdr* s;
  const inflate_fixed* fixed;
  inflate_output* out;
  inflate_code_reporter report;
  CSB* csb;

  const inflate_code* table(uint32_t ref) const {
    return (ref & INFLATE_REF_FIXED) ? &fixed->codes[ref & ~INFLATE_REF_FIXED] : &s->codes[ref];
  }
  // The caller has checked that n bits are present; s->bits is unsigned and would wrap. The shift
  // keeps the places of hold above s->bits zero, which decode and the adding of new bytes rely on.
  void consume(uint32_t n) {
    s->hold = n >= 32 ? 0 : (s->hold >> n);
    s->bits -= n;
  }
  // Looks up the next code of a table, following a sub-table link. False
  // when the bits at hand do not yet hold the whole code; else *e is the
  // entry and its bits (root and sub-table together) are consumed.
  bool decode(uint32_t ref, uint32_t root, inflate_code* e) {
    const inflate_code* t = table(ref);
    inflate_code here = t[s->hold & mask(root)];
    // With too few bits the index was padded with zeros and may have hit a wrong entry. An entry
    // counts only if its code is no longer than the bits present, which then determine it fully.
    if (here.bits > s->bits) return false;
    if (here.op != 0 && (here.op & 0xF0) == 0) {
      // here.bits is the root width and here.op the index width of the sub-table. With 9 and 3,
      // bits 9 to 11 of hold pick one of the 8 entries starting at here.val.
      inflate_code sub = t[here.val + ((s->hold & mask(here.op + here.bits)) >> here.bits)];
      if (here.bits + sub.bits > s->bits) return false;
      consume(here.bits);
      here = sub;
    }
    consume(here.bits);
    *e = here;
    return true;
  }
  void fail(int report_number) { InflateHdrSetStatus(s, GFAILURE, report_number); }
  // Puts one output byte into the window and hands out a full window.
  // True when decoding goes on.
  bool put(uint8_t byte) {
    // Until the window has filled once, whave is the write position and wnext stays 0. After that
    // whave stays at 32768 and wnext moves.
    if (s->whave < INFLATE_WINDOW) {
      s->window[s->whave++] = byte;
    } else {
      // wnext can rest at 32768 after the last place was written, so it is wrapped here, before
      // the write.
      uint32_t at = s->wnext == INFLATE_WINDOW ? 0 : s->wnext;
      s->window[at] = byte;
      s->wnext = at + 1;
    }
    return inflate_window_flush(s, out, 1) == UNDETERMINED;
  }

  // A dynamic block's code-length code: the lengths of its HCLEN codes, in
  // their fixed order, and the table built from them.
  step_result code_length_code() {
    // have is part of the state, so after a pause for more input the loop goes on with the next
    // length.
    while (s->have < s->ncode) {
      if (s->bits < 3) return NEED_BYTE;
      s->lens[clen_order[s->have++]] = s->hold & 7;
      consume(3);
    }
    while (s->have < 19) s->lens[clen_order[s->have++]] = 0;
    s->next = 0;
    s->lencode = 0;
    s->lenbits = 7;
    // The table is built at the start of codes, over whatever tables the previous dynamic block
    // left there.
    if (cmp_build_huffman_table(0, s->lens, 19, s->codes, &s->next, INFLATE_CODES, &s->lenbits) !=
        0) {
      fail(869);
      return STOP;
    }
    s->have = 0;
    s->mode = INFLATE_CODELENS;
    return GO_ON;
  }

  // A dynamic block's literal/length and distance code lengths, read with
  // the code-length code (16 repeats the last length, 17 and 18 repeat
  // zero), and the two tables built from them.
  step_result code_lengths() {
    uint32_t total = s->nlen + s->ndist;
    while (s->have < total) {
      const inflate_code* t = table(s->lencode);
      // A code-length code is accepted only when complete, so every slot holds a real symbol and
      // op needs no check.
      inflate_code e = t[s->hold & mask(s->lenbits)];
      if (e.bits > s->bits) return NEED_BYTE;
      if (e.val < 16) {
        consume(e.bits);
        s->lens[s->have++] = e.val;
        continue;
      }
      uint32_t extra_bits = e.val == 16 ? 2 : (e.val == 17 ? 3 : 7);
      // The code and its repeat bits are consumed together further down. Consuming the code alone
      // would lose it if another byte were needed here.
      if (s->bits < e.bits + extra_bits) return NEED_BYTE;
      uint32_t repeat_bits = (s->hold >> e.bits) & mask(extra_bits);
      uint16_t value = 0;
      uint32_t times;
      if (e.val == 16) {
        if (s->have == 0) {
          fail(921);
          return STOP;
        }
        value = s->lens[s->have - 1];
        times = 3 + repeat_bits;
      } else if (e.val == 17) {
        times = 3 + repeat_bits;
      } else {
        // Seven bits give 0 to 127, so this writes runs of 11 to 138 zeros.
        times = 11 + repeat_bits;
      }
      // A run may cross from the literal/length into the distance lengths, since both are one
      // sequence, but may not pass their end. total is at most 288 + 32 = 320, the size of lens.
      if (s->have + times > total) {
        fail(963);
        return STOP;
      }
      consume(e.bits + extra_bits);
      while (times--) s->lens[s->have++] = value;
    }
    // The code-length table at index 0 is overwritten from here on, which is possible only because
    // all lengths have been read.
    s->next = 0;
    s->lencode = 0;
    s->lenbits = 9;
    if (cmp_build_huffman_table(1, s->lens, s->nlen, s->codes, &s->next, INFLATE_CODES,
                                &s->lenbits) != 0) {
      fail(992);
      return STOP;
    }
    // The distance table follows the literal/length table directly; links inside it count from
    // distcode.
    s->distcode = s->next;
    s->distbits = 6;
    if (s->next > INFLATE_CODES - 1) {
      fail(1002);
      return STOP;
    }
    if (cmp_build_huffman_table(2, s->lens + s->nlen, s->ndist, s->codes, &s->next,
                                INFLATE_CODES - s->distcode, &s->distbits) != 0) {
      fail(1018);
      return STOP;
    }
    s->mode = INFLATE_LEN;
    return GO_ON;
  }
};

// Runs mode actions until one needs more bits than the buffer holds or the
// decoder stops.
step_result run(decoder& d) {
  InflateHdr* s = d.s;
  for (;;) {
    switch (s->mode) {
      case INFLATE_START:
        s->mode = INFLATE_BFINAL;
        break;
      case INFLATE_BFINAL:
        if (s->bits < 1) return NEED_BYTE;
        s->last = s->hold & 1;
        d.consume(1);
        s->mode = INFLATE_BTYPE;
        break;
      case INFLATE_BTYPE: {
        if (s->bits < 2) return NEED_BYTE;
        uint32_t t = s->hold & 3;
        d.consume(2);
        if (t == 0) {
          // Stored data starts at a byte boundary, so the rest of the current byte is dropped.
          d.consume(s->bits & 7);
          s->mode = INFLATE_STORED_LEN;
        } else if (t == 1) {
          s->lencode = d.fixed->lencode;
          s->distcode = d.fixed->distcode;
          s->lenbits = d.fixed->lenbits;
          s->distbits = d.fixed->distbits;
          s->mode = INFLATE_LEN;
        } else if (t == 2) {
          s->mode = INFLATE_HLIT;
        } else {
          d.fail(737);
          d.report(d.csb, CSB_CC_BLOCK_TYPE);
          return STOP;
        }
        break;
      }
      case INFLATE_STORED_LEN: {
        if (s->bits < 32) return NEED_BYTE;
        uint32_t len = s->hold & 0xFFFF;
        // The upper half must be the complement of the length: 5 comes with 0xFFFA, and 0xFFFA ^
        // 0xFFFF is 5.
        if (len != ((s->hold >> 16) ^ 0xFFFF)) {
          d.fail(753);
          return STOP;
        }
        s->length = len;
        s->hold = 0;
        s->bits = 0;
        // An empty block has to bypass the copy mode, which decrements length before testing it
        // and would wrap 0.
        if (len > 0) {
          s->mode = INFLATE_STORED_COPY;
          return NEED_BYTE;
        }
        s->mode = INFLATE_BLOCK_END;
        break;
      }
      case INFLATE_STORED_COPY: {
        if (s->bits < 8) return NEED_BYTE;
        uint8_t byte = s->hold & 0xFF;
        d.consume(8);
        if (--s->length == 0) s->mode = INFLATE_BLOCK_END;
        if (!d.put(byte)) return STOP;
        break;
      }
      case INFLATE_HLIT:
        if (s->bits < 5) return NEED_BYTE;
        s->nlen = (s->hold & 31) + 257;
        d.consume(5);
        s->mode = INFLATE_HDIST;
        break;
      case INFLATE_HDIST:
        if (s->bits < 5) return NEED_BYTE;
        s->ndist = (s->hold & 31) + 1;
        d.consume(5);
        s->mode = INFLATE_HCLEN;
        break;
      case INFLATE_HCLEN:
        if (s->bits < 4) return NEED_BYTE;
        s->ncode = (s->hold & 15) + 4;
        d.consume(4);
        s->have = 0;
        s->mode = INFLATE_CLEN;
        break;
      case INFLATE_CLEN: {
        step_result r = d.code_length_code();
        if (r != GO_ON) return r;
        break;
      }
      case INFLATE_CODELENS: {
        step_result r = d.code_lengths();
        if (r != GO_ON) return r;
        break;
      }
      case INFLATE_LEN: {
        inflate_code e;
        if (!d.decode(s->lencode, s->lenbits, &e)) return NEED_BYTE;
        s->length = e.val;
        if (e.op == 0) {
          s->mode = INFLATE_LIT;
        } else if (e.op & 32) {
          s->mode = INFLATE_BLOCK_END;
        } else if (e.op & 64) {
          d.fail(1077);
          return STOP;
        } else {
          s->extra = e.op & 15;
          s->mode = INFLATE_LENEXT;
        }
        break;
      }
      case INFLATE_LIT:
        // The next mode is set before put, so that a stop there leaves the state already past this
        // byte.
        s->mode = INFLATE_LEN;
        if (!d.put((uint8_t)(s->length & 0xFF))) return STOP;
        break;
      case INFLATE_LENEXT:
        if (s->extra > 0) {
          if (s->bits < s->extra) return NEED_BYTE;
          s->length += s->hold & mask(s->extra);
          d.consume(s->extra);
        }
        s->mode = INFLATE_DIST;
        break;
      case INFLATE_DIST: {
        inflate_code e;
        if (!d.decode(s->distcode, s->distbits, &e)) return NEED_BYTE;
        // A distance table holds neither literals nor an end of block, so bit 64 is the only
        // special case.
        if (e.op & 64) {
          d.fail(1135);
          return STOP;
        }
        s->offset = e.val;
        s->extra = e.op & 15;
        s->mode = INFLATE_DISTEXT;
        break;
      }
      case INFLATE_DISTEXT:
        if (s->extra > 0) {
          if (s->bits < s->extra) return NEED_BYTE;
          s->offset += s->hold & mask(s->extra);
          d.consume(s->extra);
        }
        // whave is the number of history bytes held, at most 32768. A larger distance would read
        // window bytes that this stream never wrote.
        if (s->whave < s->offset) {
          d.fail(1159);
          d.report(d.csb, CSB_CC_DISTANCE);
          return STOP;
        }
        // Finds the place offset bytes before the write position. With whave 32768, wnext 20 and
        // offset 10 the sum is 32778, which the mask wraps to 10.
        s->copy_source = (s->whave + s->wnext - s->offset) & (INFLATE_WINDOW - 1);
        s->mode = INFLATE_MATCH;
        break;
      case INFLATE_MATCH:
        while (s->length > 0) {
          // Copies byte by byte because source and target may overlap: offset 1 with length 5
          // repeats the last byte five times, each read seeing the byte just put.
          s->length--;
          if (s->copy_source == INFLATE_WINDOW) s->copy_source = 0;
          uint8_t byte = s->window[s->copy_source++];
          if (!d.put(byte)) return STOP;
        }
        s->mode = INFLATE_LEN;
        break;
      case INFLATE_BLOCK_END:
        s->mode = INFLATE_BFINAL;
        // CONTINUE makes ParseInflate_with refuse further input, so the mode set above is not run
        // after the final block.
        if (s->last) {
          InflateHdrSetStatus(s, CONTINUE, 1248);
          return STOP;
        }
        break;
      default:
        // A state that was never a decoder state.
        d.fail(0);
        return STOP;
    }
  }
}

void report_to_csb(CSB* csb, uint32_t code) { UpdateCSB_byResult(csb, code, 0, 0, 0); }

// The link's reporter: the first result recorded stays.
void report_to_csb_once(CSB* csb, uint32_t code) {
  if (csb && !csb->V) UpdateCSB_byResult(csb, code, 0, 0, 0);
}

}  // namespace

extern "C" {

// Checks the lengths, puts the symbols in canonical order, then fills a root table indexed by the
// first root bits and one sub-table per group of longer codes. limit counts entries from
// table[*next], and the table must stay below it. *root_bits is the wanted width on entry and the
// width used on success.
int cmp_build_huffman_table(int type, const uint16_t* lens, uint32_t count, inflate_code* table,
                            uint32_t* next, uint32_t limit, uint32_t* root_bits) {
  uint32_t counts[MAX_CODE_BITS + 1] = {0};
  for (uint32_t sym = 0; sym < count; sym++) {
    if (lens[sym] > MAX_CODE_BITS) return -1;
    counts[lens[sym]]++;
  }
  inflate_code* base = table + *next;
  uint32_t max = MAX_CODE_BITS;
  while (max >= 1 && counts[max] == 0) max--;
  if (max == 0) {
    // No symbol at all: a table whose every look-up is an invalid code. An
    // all-zero distance code is valid DEFLATE (a block of literals only); a
    // code-length code without codes is not.
    if (limit < 2) return 1;
    base[0] = base[1] = {OP_INVALID, 1, 0};
    *next += 2;
    *root_bits = 1;
    return type == 0 ? -1 : 0;
  }
  uint32_t min = 1;
  while (counts[min] == 0) min++;
  // The root is narrowed to the longest code or widened to the shortest: with 9 wanted, codes of 2
  // to 5 bits get a root of 5.
  uint32_t root = *root_bits;
  if (root > max) root = max;
  if (root < min) root = min;

  int64_t left = 1;
  uint32_t symbols = 0;
  for (uint32_t len = 1; len <= MAX_CODE_BITS; len++) {
    // left is the number of codes of this length still free. Lengths 1, 2, 2 give 1 and then 0, a
    // complete code; lengths 1, 1, 1 give -1.
    left = (left << 1) - counts[len];
    if (left < 0) return -1;  // over-subscribed
    symbols += counts[len];
  }
  if (left > 0) {  // incomplete: only a single code
    // A lone code passes for literals/lengths, and for distances if it is one bit long; a
    // code-length code must be complete.
    if (type == 0 || symbols != 1) return -1;
    if (type == 2 && max > 1) return -1;
  }

  // Symbols sorted by length, then by symbol; their canonical codes.
  uint32_t offsets[MAX_CODE_BITS + 2] = {0};
  // offsets[len] is the first place in sorted for that length. Lengths 2, 1, 2 put the symbols in
  // the order 1, 0, 2.
  for (uint32_t len = 1; len <= MAX_CODE_BITS; len++) offsets[len + 1] = offsets[len] + counts[len];
  uint16_t sorted[320];
  uint16_t code_of[320];
  if (count > 320) return -1;
  uint32_t next_code[MAX_CODE_BITS + 1] = {0};
  for (uint32_t len = 1, code = 0; len <= MAX_CODE_BITS; len++) {
    // counts[0] holds the unused symbols and must not shift the codes, hence the factor. For
    // lengths 2, 1, 2 the first one-bit code is 0 and the first two-bit code (0 + 1) << 1 = 2, so
    // symbols 1, 0, 2 get 0, 10, 11.
    code = (code + counts[len - 1] * (len > 1 ? 1 : 0)) << 1;
    next_code[len] = code;
  }
  for (uint32_t sym = 0; sym < count; sym++)
    if (lens[sym]) sorted[offsets[lens[sym]]++] = (uint16_t)sym;
  for (uint32_t i = 0; i < symbols; i++) code_of[i] = (uint16_t)next_code[lens[sorted[i]]]++;

  uint32_t used = 1u << root;
  if (used >= limit) return 1;
  // A lone code leaves slots that no symbol fills; they must read as invalid.
  for (uint32_t i = 0; i < used; i++) base[i] = {OP_INVALID, (uint8_t)root, 0};

  uint32_t sub_prefix = ~0u, sub_start = 0, sub_bits = 0;
  for (uint32_t i = 0; i < symbols; i++) {
    uint32_t sym = sorted[i], len = lens[sym];
    uint32_t reversed = reverse_bits(code_of[i], len);
    if (len <= root) {
      inflate_code e = symbol_entry(type, sym, len);
      // Each index whose low len bits equal the reversed code gets the entry. Code 10 reverses to
      // 1, so with a root of 3 it fills slots 1 and 5.
      for (uint32_t k = reversed; k < (1u << root); k += 1u << len) base[k] = e;
      continue;
    }
    uint32_t prefix = reversed & mask(root);
    if (prefix != sub_prefix) {
      // A new sub-table: as many bits as the longest code sharing the prefix.
      uint32_t top = code_of[i] >> (len - root), longest = len;
      // Canonical order keeps codes with the same first root bits adjacent and their lengths
      // rising, so the scan can end at the first other prefix and the last match is the longest.
      for (uint32_t j = i + 1; j < symbols; j++) {
        uint32_t lj = lens[sorted[j]];
        if ((uint32_t)(code_of[j] >> (lj - root)) != top) break;
        longest = lj;
      }
      sub_prefix = prefix;
      sub_bits = longest - root;
      sub_start = used;
      used += 1u << sub_bits;
      if (used >= limit) return 1;
      for (uint32_t k = 0; k < (1u << sub_bits); k++)
        base[sub_start + k] = {OP_INVALID, (uint8_t)sub_bits, 0};
      // The link stores the sub-table's start relative to base, matching decode, which adds it to
      // the start of the table.
      base[prefix] = {(uint8_t)sub_bits, (uint8_t)root, (uint16_t)sub_start};
    }
    // Only the bits after the root are counted, because decode consumes the root bits separately.
    // A 10-bit code under a 9-bit root fills every second slot of a 3-bit sub-table, 4 of 8.
    inflate_code e = symbol_entry(type, sym, len - root);
    for (uint32_t k = reversed >> root; k < (1u << sub_bits); k += 1u << (len - root))
      base[sub_start + k] = e;
  }
  *next += used;
  *root_bits = root;
  return 0;
}

// Builds the fixed tables with the same builder. All 288 and 32 symbols get lengths, including
// those no valid stream uses, since the codes would be incomplete without them.
int InflateInitialize(inflate_fixed* fixed) {
  uint16_t lens[288];
  for (int i = 0; i < 144; i++) lens[i] = 8;
  for (int i = 144; i < 256; i++) lens[i] = 9;
  for (int i = 256; i < 280; i++) lens[i] = 7;
  for (int i = 280; i < 288; i++) lens[i] = 8;
  uint32_t next = 0;
  fixed->lencode = INFLATE_REF_FIXED | next;
  fixed->lenbits = 9;
  int rc = cmp_build_huffman_table(1, lens, 288, fixed->codes, &next, INFLATE_FIXED_CODES,
                                   &fixed->lenbits);
  if (rc != 0) return rc;
  for (int i = 0; i < 32; i++) lens[i] = 5;
  fixed->distcode = INFLATE_REF_FIXED | next;
  fixed->distbits = 5;
  // The first table took 512 entries, so the limit here is 33 for a table of 32. The builder wants
  // one entry to spare, which is why 545 are needed and not 544.
  return cmp_build_huffman_table(2, lens, 32, fixed->codes, &next, INFLATE_FIXED_CODES - next,
                                 &fixed->distbits);
}

InflateHdr* NewInflateHdr(void) {
  InflateHdr* s = TYPED_MALLOC(InflateHdr, 1);
  if (s) InflateHdrReset(s);
  return s;
}

void DeleteInflateHdr(InflateHdr* state) {
  if (state) PELKO_FREE(state);
}

// Zero is both INFLATE_START and UNDETERMINED. The window and the fields after it keep their
// contents; old history cannot be reached because whave is 0. A new field that must be cleared per
// stream belongs before window.
void InflateHdrReset(InflateHdr* state) { memset(state, 0, offsetof(InflateHdr, window)); }

void InflateHdrSetStatus(InflateHdr* state, uint32_t result, int report) {
  state->status = result;
  if (result == GFAILURE) sim_do_warning(WARN_NORMAL, "\nERROR LINE %d\n", report);
}

// Without a record the bytes go to standard output. Once used is -1 nothing more is stored.
void outputdata(const uint8_t* bytes, uint32_t n, inflate_output* out) {
  if (!out) {
    for (uint32_t i = 0; i < n; i++) putchar(bytes[i]);
    return;
  }
  if (out->used >= 0 && (uint32_t)out->used == out->capacity) {
    if (n > 0) out->used = -1;
    return;
  }
  if (out->used < 0 || (!out->buffer && !out->grow)) return;
  uint32_t room = out->capacity - (uint32_t)out->used;
  uint32_t take = n > room ? room : n;
  uint64_t need = (uint64_t)out->used + take;
  if (out->grow && need > out->allocated) {
    // Doubles the buffer, but to no less than need or 64 KiB. The cap by capacity comes last and
    // cannot undercut need, as take was limited to the room left.
    uint64_t size = (uint64_t)out->allocated * 2;
    if (size < need) size = need;
    if (size < 65536) size = 65536;
    if (size > out->capacity) size = out->capacity;
    auto* grown =
        (uint8_t*)pelko_realloc(out->buffer, size, 1, "inflate output", __FILE__, __LINE__);
    if (!grown) {
      out->used = -1;
      return;
    }
    out->buffer = grown;
    out->allocated = (uint32_t)size;
  }
  memcpy(out->buffer + out->used, bytes, take);
  out->used += (int32_t)take;
}

// A positive n counts bytes just put and hands out only a full window; a negative n hands out
// whatever is pending at the end of a call. produced and flushed are window positions.
uint32_t inflate_window_flush(InflateHdr* s, inflate_output* out, int n) {
  auto hand_out = [&](uint32_t from, uint32_t to) {
    // After a failure the bytes still pending are dropped, not handed out.
    if (to > from && (s->status == UNDETERMINED || s->status == CONTINUE))
      outputdata(s->window + from, to - from, out);
  };
  if (n > 0) {
    s->produced = (s->produced + (uint32_t)n) & (INFLATE_WINDOW - 1);
    // Equality means 32768 bytes are pending, provided bytes are counted one by one, as put does.
    // With flushed at 100, places 100 to 32767 go out first, then 0 to 99.
    if (s->produced == s->flushed) {
      hand_out(s->flushed, INFLATE_WINDOW);
      hand_out(0, s->produced);
    }
  } else if (n < 0) {
    if (s->produced > s->flushed) {
      hand_out(s->flushed, s->produced);
    } else if (s->produced < s->flushed) {
      hand_out(s->flushed, INFLATE_WINDOW);
      hand_out(0, s->produced);
    }
    s->flushed = s->produced;
  }
  return s->status;
}

uint32_t ParseInflate_with(inflate_code_reporter report, CSB* csb, const inflate_fixed* fixed,
                           InflateHdr* state, inflate_output* out, const uint8_t* input,
                           uint32_t length, uint64_t* taken) {
  decoder d{state, fixed, out, report, csb};
  uint32_t stop = length;
  // A stream that has ended or failed takes no more input.
  if (state->status == UNDETERMINED) {
    for (uint32_t i = 0; i < length; i++) {
      if (state->bits > 24) {  // never reached from a state of this decoder
        d.fail(0);
        stop = i;
        break;
      }
      if (taken) (*taken)++;
      // The check above keeps this shift at 24 or less, so no bit of the new byte falls off the
      // top.
      state->hold += (uint32_t)input[i] << state->bits;
      state->bits += 8;
      if (run(d) == STOP) {
        // The byte that ended decoding is included in *taken, while stop_position is its index.
        // When the final block ends, fewer than 8 bits remain in hold, all from this byte, so what
        // follows the stream starts at the next one.
        stop = i;
        break;
      }
    }
  } else {
    stop = 0;
  }
  // Runs on every path, so no output is pending between calls.
  inflate_window_flush(state, out, -1);
  state->stop_position = stop;
  return state->status;
}

uint32_t ParseInflate(CSB* csb, const inflate_fixed* fixed, InflateHdr* state, inflate_output* out,
                      const uint8_t* input, uint32_t length, uint64_t* taken) {
  return ParseInflate_with(report_to_csb, csb, fixed, state, out, input, length, taken);
}

uint32_t ParseInflate_gbif(CSB* csb, const inflate_fixed* fixed, InflateHdr* state,
                           inflate_output* out, const uint8_t* input, uint32_t length,
                           uint64_t* taken) {
  return ParseInflate_with(report_to_csb_once, csb, fixed, state, out, input, length, taken);
}

}  // extern "C"
