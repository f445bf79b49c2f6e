// The resumable DEFLATE decoder against raw DEFLATE streams made by zlib:
// every block type, fed whole, byte by byte and in random splits; corrupted
// and truncated streams; the table builder's edge cases; the output record.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "accel/accel.h"
#include "accel/inflate.h"

namespace {

using bytes = std::vector<uint8_t>;

// Raw DEFLATE (no zlib or gzip wrapper) of data with the given settings.
bytes deflate_raw(const bytes& data, int level, int strategy) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  bytes out(compressBound((uLong)data.size()) + 64);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = (uInt)data.size();
  s.next_out = out.data();
  s.avail_out = (uInt)out.size();
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

bytes text(size_t n) {
  static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta, "};
  bytes d;
  std::mt19937 r(7);
  while (d.size() < n)
    for (const char* c = words[r() % 6]; *c && d.size() < n; c++) d.push_back((uint8_t)*c);
  return d;
}

bytes noise(size_t n) {
  bytes d(n);
  std::mt19937 r(11);
  for (auto& b : d) b = (uint8_t)r();
  return d;
}

struct Decoder {
  inflate_fixed fixed{};
  InflateHdr* state = NewInflateHdr();
  CSB csb{};
  bytes out;
  uint64_t taken = 0;
  uint32_t result = UNDETERMINED;
  Decoder() { EXPECT_EQ(InflateInitialize(&fixed), 0); }
  ~Decoder() { DeleteInflateHdr(state); }
  uint32_t feed(const uint8_t* p, size_t n, uint32_t capacity = 1u << 30) {
    inflate_output o{nullptr, capacity, 0, 0, true};
    result = ParseInflate(&csb, &fixed, state, &o, p, (uint32_t)n, &taken);
    if (o.used > 0) out.insert(out.end(), o.buffer, o.buffer + o.used);
    if (o.buffer) free(o.buffer);
    return result;
  }
};

enum class Split { Whole, Bytes, Random };

// Decodes a stream in pieces; the output and the bytes the decoder took.
Decoder* decode(const bytes& stream, Split split, Decoder* d) {
  std::mt19937 r(3);
  for (size_t at = 0; at < stream.size() && d->result == UNDETERMINED;) {
    size_t n = split == Split::Whole ? stream.size() : split == Split::Bytes ? 1 : 1 + r() % 700;
    if (n > stream.size() - at) n = stream.size() - at;
    d->feed(stream.data() + at, n);
    at += n;
  }
  return d;
}

struct StreamCase {
  const char* name;
  bytes data;
  int level;
  int strategy;
};

std::vector<StreamCase> stream_cases() {
  bytes big = text(100000);
  bytes runs(70000, 'x');
  for (size_t i = 0; i < runs.size(); i += 997) runs[i] = 'y';
  return {
      {"empty", {}, 6, Z_DEFAULT_STRATEGY},
      {"stored", noise(70000), 0, Z_DEFAULT_STRATEGY},  // several stored blocks
      {"fixed", text(3000), 6, Z_FIXED},
      {"dynamic", big, 9, Z_DEFAULT_STRATEGY},  // matches across the 32 KiB window
      {"huffman only", big, 6, Z_HUFFMAN_ONLY},
      {"runs", runs, 6, Z_RLE},
      {"incompressible", noise(5000), 6, Z_DEFAULT_STRATEGY},
  };
}

TEST(Inflate, ZlibStreamsOfEveryBlockTypeInAnyPieces) {
  for (const StreamCase& c : stream_cases()) {
    bytes stream = deflate_raw(c.data, c.level, c.strategy);
    uint64_t whole_taken = 0;
    for (Split split : {Split::Whole, Split::Bytes, Split::Random}) {
      Decoder d;
      decode(stream, split, &d);
      EXPECT_EQ(d.result, (uint32_t)CONTINUE) << c.name;
      EXPECT_TRUE(d.out == c.data) << c.name << " split " << (int)split;
      EXPECT_EQ(d.csb.V, 0) << c.name;
      if (split == Split::Whole) whole_taken = d.taken;
      EXPECT_EQ(d.taken, whole_taken) << c.name;
      // The data after the stream starts at taken - whole bytes left in the buffer.
      EXPECT_EQ(d.taken - d.state->bits / 8, stream.size()) << c.name;
    }
  }
}

TEST(Inflate, StateCopiedMidStreamGoesOnWhereverItIs) {
  bytes data = text(50000);
  bytes stream = deflate_raw(data, 6, Z_DEFAULT_STRATEGY);
  Decoder a;
  a.feed(stream.data(), stream.size() / 2);
  Decoder b;
  memcpy(b.state, a.state, sizeof(InflateHdr));
  b.out = a.out;
  memset(a.state, 0xA5, sizeof(InflateHdr));  // the original is gone
  b.feed(stream.data() + stream.size() / 2, stream.size() - stream.size() / 2);
  EXPECT_EQ(b.result, (uint32_t)CONTINUE);
  EXPECT_TRUE(b.out == data);
}

TEST(Inflate, TruncatedStreamsStopUndeterminedWithAPrefix) {
  bytes data = text(20000);
  bytes stream = deflate_raw(data, 6, Z_DEFAULT_STRATEGY);
  for (size_t cut : {size_t(1), size_t(7), stream.size() / 3, stream.size() - 1}) {
    Decoder d;
    d.feed(stream.data(), cut);
    EXPECT_EQ(d.result, (uint32_t)UNDETERMINED) << cut;
    EXPECT_EQ(d.state->stop_position, cut);
    ASSERT_LE(d.out.size(), data.size());
    EXPECT_TRUE(std::equal(d.out.begin(), d.out.end(), data.begin())) << cut;
  }
}

TEST(Inflate, CorruptedStreamsNeverReadPastTheirInput) {
  bytes data = text(20000);
  std::mt19937 r(5);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    bytes stream = deflate_raw(data, 6, strategy);
    for (int trial = 0; trial < 300; trial++) {
      bytes bad = stream;
      for (int flips = 1 + r() % 3; flips > 0; flips--)
        bad[r() % bad.size()] ^= (uint8_t)(1 << (r() % 8));
      // An exact-size copy: a read past the end is caught by the address sanitizer.
      auto* exact = new uint8_t[bad.size()];
      memcpy(exact, bad.data(), bad.size());
      Decoder d;
      d.feed(exact, bad.size());
      delete[] exact;
      EXPECT_LE(d.taken, bad.size());
      EXPECT_LE(d.state->stop_position, bad.size());
    }
  }
}

// Hand-made streams: bits are given least significant first, as DEFLATE packs them.
bytes pack(const std::vector<std::pair<uint32_t, int>>& fields) {
  bytes out;
  uint64_t acc = 0;
  int n = 0;
  for (auto [value, bits] : fields) {
    acc |= (uint64_t)value << n;
    n += bits;
    while (n >= 8) {
      out.push_back((uint8_t)acc);
      acc >>= 8;
      n -= 8;
    }
  }
  if (n) out.push_back((uint8_t)acc);
  return out;
}

TEST(Inflate, InvalidDataFailsWithItsCode) {
  struct Case {
    const char* name;
    bytes stream;
    uint32_t cc;  // code reported to the CSB, 0 for none
  };
  std::vector<Case> cases = {
      {"block type 3", pack({{1, 1}, {3, 2}, {0, 5}}), CSB_CC_BLOCK_TYPE},
      {"stored NLEN mismatch", pack({{1, 1}, {0, 2}, {0, 5}, {0x0005, 16}, {0xFFFB, 16}}), 0},
      {"first code length repeats",
       pack({{1, 1},
             {2, 2},
             {0, 5},
             {0, 5},
             {15, 4},
             // code-length code: only symbols 16 and 17, 1 bit each
             {1, 3},
             {1, 3},
             {0, 3},
             {0, 3},
             {0, 3},
             {0, 3},
             {0, 3},
             {0, 3},
             {0, 3},
             {0, 3},
             {0, 3},
             {0, 3},
             {0, 3},
             {0, 3},
             {0, 3},
             {0, 3},
             {0, 3},
             {0, 3},
             {0, 3},
             {0, 1},
             {0, 2}}),
       0},
  };
  for (const Case& c : cases) {
    Decoder d;
    d.feed(c.stream.data(), c.stream.size());
    EXPECT_EQ(d.result, (uint32_t)GFAILURE) << c.name;
    EXPECT_EQ(d.csb.CC, c.cc) << c.name;
    EXPECT_EQ(d.csb.V, c.cc ? 1 : 0) << c.name;
  }
}

TEST(Inflate, StoredBlockAndDistanceBeyondHistory) {
  Decoder ok;
  bytes stored = pack({{1, 1}, {0, 2}, {0, 5}, {0x0005, 16}, {0xFFFA, 16}});
  for (char c : std::string("hello")) stored.push_back((uint8_t)c);
  ok.feed(stored.data(), stored.size());
  EXPECT_EQ(ok.result, (uint32_t)CONTINUE);
  EXPECT_EQ(std::string(ok.out.begin(), ok.out.end()), "hello");

  // Fixed block: four literals, then length 3 at distance 5 (only 4 bytes of history).
  // Fixed literal codes 0-143 are 8 bits 0x30+value, sent most significant bit first;
  // length 3 is symbol 257 (7 bits 0000001); distance code 4 (5 bits) has 1 extra bit.
  auto rev = [](uint32_t v, int n) {
    uint32_t r = 0;
    for (int i = 0; i < n; i++) r |= ((v >> i) & 1) << (n - 1 - i);
    return r;
  };
  std::vector<std::pair<uint32_t, int>> f = {{1, 1}, {1, 2}};
  for (char c : std::string("abcd")) f.push_back({rev(0x30 + (uint32_t)c, 8), 8});
  f.push_back({rev(1, 7), 7});  // length 3
  f.push_back({rev(4, 5), 5});  // distance 5 or 6
  f.push_back({0, 1});          // extra bit: distance 5
  f.push_back({0, 16});
  bytes far = pack(f);
  Decoder d;
  d.feed(far.data(), far.size());
  EXPECT_EQ(d.result, (uint32_t)GFAILURE);
  EXPECT_EQ(d.csb.CC, (uint32_t)CSB_CC_DISTANCE);
  EXPECT_EQ(std::string(d.out.begin(), d.out.end()), "");  // pending output is dropped
}

TEST(Inflate, TableBuilderSingleCodes) {
  inflate_code table[INFLATE_CODES];
  struct Case {
    int type;
    uint16_t length;
    int expected;
  } cases[] = {
      {2, 1, 0},
      {2, 2, -1},  // a single distance code must be one bit
      {1, 5, 0},   // any single literal/length code
      {0, 1, -1},  // the code-length code must be complete
  };
  for (const Case& c : cases) {
    uint16_t lens[30] = {0};
    lens[0] = c.length;
    uint32_t next = 0, root = 6;
    EXPECT_EQ(cmp_build_huffman_table(c.type, lens, 30, table, &next, INFLATE_CODES, &root),
              c.expected)
        << c.type << " " << c.length;
  }
  uint16_t over[3] = {1, 1, 1};  // over-subscribed
  uint32_t next = 0, root = 6;
  EXPECT_EQ(cmp_build_huffman_table(1, over, 3, table, &next, INFLATE_CODES, &root), -1);
}

TEST(Inflate, OutputRecordOverflowAndWindowPieces) {
  uint8_t buf[10];
  inflate_output o{buf, 10, 0, 0, false};
  uint8_t piece[25];
  for (int i = 0; i < 25; i++) piece[i] = (uint8_t)i;
  outputdata(piece, 25, &o);
  EXPECT_EQ(o.used, 10);
  EXPECT_EQ(buf[9], 9);
  outputdata(piece, 1, &o);
  EXPECT_EQ(o.used, -1);
  outputdata(piece, 1, &o);
  EXPECT_EQ(o.used, -1);

  // 32768 + 10 bytes in one call: one whole window when it fills, the rest at the end.
  bytes data = noise(32768 + 10);
  bytes stream = deflate_raw(data, 0, Z_DEFAULT_STRATEGY);
  Decoder d;
  d.feed(stream.data(), stream.size());
  EXPECT_TRUE(d.out == data);
  EXPECT_EQ(d.state->flushed, 10u);
}

TEST(Inflate, EmptyInputTakesNothing) {
  Decoder d;
  EXPECT_EQ(d.feed(nullptr, 0), (uint32_t)UNDETERMINED);
  EXPECT_EQ(d.taken, 0u);
  EXPECT_EQ(d.state->stop_position, 0u);
}

}  // namespace
