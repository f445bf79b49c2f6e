// The resumable DEFLATE decoder of the decompression engine.
//
// A state machine fed one input byte at a time through a 32-bit bit buffer.
// Its whole state (bit buffer, mode, code lengths, decoding tables and the
// 32 KiB history window) lives in one InflateHdr that holds no pointers: its
// tables are referred to by index, into its own code space or into the fixed
// tables, so a byte copy of a state is a complete, valid state wherever it is
// put. The decoder reads no header or trailer; the callers check trailers.
#pragma once

#include <cstdint>

struct CSB;

extern "C" {

// Parse results.
enum : uint32_t {
  UNDETERMINED = 0,  // input used up, the stream goes on
  GFAILURE = 1,      // invalid data
  SLEEP = 2,
  GSUCCESS = 3,
  CONTINUE = 4,  // the final block has ended
  NEWPARSER = 5,
  TOTAL_FAILURE = 6,
  PARSE_LAST = 7,
};
extern const char* const parseResultString[8];

// Decoder modes.
enum : uint32_t {
  INFLATE_START = 0,
  INFLATE_BFINAL = 1,
  INFLATE_BTYPE = 2,
  INFLATE_STORED_LEN = 3,
  INFLATE_HLIT = 4,
  INFLATE_HDIST = 5,
  INFLATE_HCLEN = 6,
  INFLATE_CLEN = 7,
  INFLATE_CODELENS = 8,
  INFLATE_BLOCK_END = 9,
  INFLATE_LEN = 10,
  INFLATE_LIT = 11,
  INFLATE_LENEXT = 12,
  INFLATE_DIST = 13,
  INFLATE_DISTEXT = 14,
  INFLATE_MATCH = 15,
  INFLATE_STORED_COPY = 16,
};

// One decoding-table entry. op 0: literal val. op 1-15: link to a sub-table
// val entries after its table's start, indexed by op further bits. op with
// 0x20: end of block; with 0x40: invalid code; else 16 + n: base val with n
// extra bits.
struct inflate_code {
  uint8_t op;
  uint8_t bits;
  uint16_t val;
};

constexpr uint32_t INFLATE_WINDOW = 32768;
constexpr uint32_t INFLATE_CODES = 1594;
constexpr uint32_t INFLATE_FIXED_CODES = 545;
// A table reference: an index into the state's codes, or, with this bit,
// into the fixed tables.
constexpr uint32_t INFLATE_REF_FIXED = 0x80000000u;

// The fixed literal/length and distance tables.
struct inflate_fixed {
  uint32_t lencode;   // reference into codes
  uint32_t distcode;  // reference into codes
  uint32_t lenbits;   // 9
  uint32_t distbits;  // 5
  inflate_code codes[INFLATE_FIXED_CODES];
};

struct InflateHdr {
  // The decoding part: every field before the window.
  uint32_t mode;
  uint32_t stop_position;
  uint32_t have;
  uint32_t nlen;
  uint32_t ndist;
  uint32_t ncode;
  uint32_t hold;
  uint32_t bits;
  uint32_t lenbits;
  uint32_t distbits;
  uint32_t length;
  uint32_t offset;
  uint32_t extra;
  uint32_t status;
  uint8_t last;
  uint16_t lens[320];
  inflate_code codes[INFLATE_CODES];
  uint32_t lencode;
  uint32_t distcode;
  uint32_t next;
  uint32_t whave;
  uint32_t wnext;
  uint32_t copy_source;
  uint32_t flushed;
  uint32_t produced;
  // History.
  uint8_t window[INFLATE_WINDOW];
  // Kept by the decompression engine for the stream.
  uint32_t trailer_pending;
  uint8_t trailer[8];
  uint32_t trailer_count;
  uint32_t finished;  // the stream's final block has ended; only its trailer remains
};

// Where decoded bytes go: capacity bytes of buffer; used -1 after an overflow.
// A growing record starts small and reallocates its buffer (up to capacity,
// at most 2 GiB) as output arrives; the caller frees buffer.
struct inflate_output {
  uint8_t* buffer;
  uint32_t capacity;
  int32_t used;
  uint32_t allocated;
  bool grow;
};

// Reports a completion code of the decoder (71, 73) to the request's status block.
typedef void (*inflate_code_reporter)(CSB* csb, uint32_t code);

uint32_t ParseInflate(CSB* csb, const inflate_fixed* fixed, InflateHdr* state, inflate_output* out,
                      const uint8_t* input, uint32_t length, uint64_t* taken);
uint32_t ParseInflate_gbif(CSB* csb, const inflate_fixed* fixed, InflateHdr* state,
                           inflate_output* out, const uint8_t* input, uint32_t length,
                           uint64_t* taken);
uint32_t ParseInflate_with(inflate_code_reporter report, CSB* csb, const inflate_fixed* fixed,
                           InflateHdr* state, inflate_output* out, const uint8_t* input,
                           uint32_t length, uint64_t* taken);
int InflateInitialize(inflate_fixed* fixed);
InflateHdr* NewInflateHdr(void);
void DeleteInflateHdr(InflateHdr* state);
// Zeroes the decoding part: a new stream.
void InflateHdrReset(InflateHdr* state);
void InflateHdrSetStatus(InflateHdr* state, uint32_t result, int report);
// type 0 code-length code, 1 literal/length code, 2 distance code. Builds into
// table[*next ...], advancing *next; 0 built, 1 the limit would be reached,
// -1 invalid lengths.
int cmp_build_huffman_table(int type, const uint16_t* lens, uint32_t count, inflate_code* table,
                            uint32_t* next, uint32_t limit, uint32_t* root_bits);
uint32_t inflate_window_flush(InflateHdr* state, inflate_output* out, int n);
void outputdata(const uint8_t* bytes, uint32_t n, inflate_output* out);

}  // extern "C"
