// The machine of the accelerator tests: the instruction-test fixture with a
// bus interface (ci 1) whose compression, random-number and crypto units
// are reached directly, and one (ci 3) whose units sit behind the external
// engine link; request blocks built as a program builds them, and one pass
// of the engine loop to run them.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "accel/accel.h"
#include "accel/cmp.h"
#include "exec/iop_pool.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace accel_test {

using bytes = std::vector<uint8_t>;

constexpr uint64_t WINDOW = 0x6000000000ull;
constexpr uint64_t CSB_AT = 0x100000;  // request status blocks (and their parameter blocks)
constexpr uint64_t SRC_AT = 0x200000;
constexpr uint64_t DST_AT = 0x400000;
constexpr uint64_t LIST_AT = 0x600000;
constexpr uint64_t DONE_AT = 0x610000;
constexpr uint64_t RING_AT = 0x620000;
// Inside the compression unit's register page, where no byte access and no
// register answers: an address the engines cannot reach.
constexpr uint64_t OUTSIDE = WINDOW + 0x4800;

inline bytes deflate_raw(const bytes& data) {
  z_stream s{};
  deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  bytes out(compressBound((uLong)data.size()) + 64);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = (uInt)data.size();
  s.next_out = out.data();
  s.avail_out = (uInt)out.size();
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

inline void append_be32(bytes* b, uint32_t v) {
  for (int i = 3; i >= 0; i--) b->push_back((uint8_t)(v >> (8 * i)));
}

inline bytes with_adler(const bytes& data) {
  bytes out = deflate_raw(data);
  append_be32(&out, (uint32_t)adler32(adler32(0, nullptr, 0), data.data(), (uInt)data.size()));
  return out;
}

inline bytes text(size_t n, int seed = 1) {
  static const char* words[] = {"red ", "green ", "blue ", "cyan\n", "magenta ", "yellow, "};
  bytes d;
  std::mt19937 r((unsigned)seed);
  while (d.size() < n)
    for (const char* c = words[r() % 6]; *c && d.size() < n; c++) d.push_back((uint8_t)*c);
  return d;
}

struct DDEspec {
  uint64_t addr;
  uint32_t count;
  uint8_t list = 0;  // entries of an indirect DDE
};

// A request block, built as a program would build it.
struct Request {
  cop_request r{};
  // The function code for instance 1 of the type, or a raw command word.
  Request(uint32_t ct, uint32_t fc, bool raw = false, uint32_t ci = 1) {
    r.CT = (uint8_t)ct;
    r.CCW = raw || ct >= 63 ? fc : fc | (ci << get_cd_mask_n(ct));
    set_csb(CSB_AT);
  }
  void put(int at, int n, uint64_t v) { cop_be_put(r.bytes + at, n, v); }
  Request& set_csb(uint64_t address, bool at = true, bool ccb = false) {
    put(16, 8, address | (ccb ? 8 : 0) | (at ? 2 : 0));
    return *this;
  }
  Request& dde(int at, DDEspec d) {
    r.bytes[at] = d.list ? 0x80 : 0;
    r.bytes[at + 2] = d.list;
    put(at + 4, 4, d.count);
    put(at + 8, 8, d.addr);
    return *this;
  }
  Request& source(DDEspec d) { return dde(24, d); }
  Request& target(DDEspec d) { return dde(40, d); }
  Request& ccb(uint64_t cv, uint64_t ca, int cm) {
    uint64_t word = cop_be_get(r.bytes + 16, 8) | 8;
    put(16, 8, word);
    put(56, 8, cv);
    put(64, 8, ca | (uint64_t)cm);
    return *this;
  }
  // The format field of a request over the external engine link.
  Request& format(int f) {
    r.bytes[13] = (uint8_t)((r.bytes[13] & ~1) | ((f >> 2) & 1));
    r.bytes[14] = (uint8_t)((r.bytes[14] & 0x3F) | ((f & 3) << 6));
    return *this;
  }
  // Stream chaining: CH, CS, append-target and resubmit flags.
  Request& chain(int ch, int cs, bool append = false, bool resubmit = false) {
    r.bytes[13] = (uint8_t)((r.bytes[13] & 1) | (resubmit ? 0x02 : 0));
    r.bytes[14] = (uint8_t)((r.bytes[14] & 0xC0) | (append ? 0x20 : 0) | (ch & 3));
    r.bytes[15] = (uint8_t)cs;
    return *this;
  }
};

struct Accel : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  PBICState* pbic = nullptr;
  COProcessorState* cmp = nullptr;
  COProcessorState* rng = nullptr;
  COProcessorState* sym = nullptr;
  COProcessorState* asym = nullptr;
  // Behind the external engine link.
  PBICState* pbic3 = nullptr;
  COProcessorState* cmp3 = nullptr;
  COProcessorState* rng3 = nullptr;
  COProcessorState* asym3 = nullptr;

  void SetUp() override {
    static bool made = false;
    if (!made) {
      sim.tcl(
          "fixture_sim pbic create pbic 0 1 0x6000000000 0x600000FFFF\n"
          "fixture_sim cop create cop 1 cmpx 1\n"
          "fixture_sim cop create cop 1 rngx 1\n"
          "fixture_sim cop create cop 1 sacx 1\n"
          "fixture_sim cop create cop 1 aacx 1\n"
          "fixture_sim pbic create pbic 0 3 0x6200000000 0x620000FFFF\n"
          "fixture_sim cop create cop 3 cmpx 3 true\n"
          "fixture_sim cop create cop 3 rngx 3 true\n"
          "fixture_sim cop create cop 3 aacx 3 true\n");
      made = true;
    }
    pbic = search_pbic_by_ci(sim.M, 1);
    ASSERT_NE(pbic, nullptr);
    cmp = search_cop_by_type(pbic, COP_TYPE_CMPX, 1);
    rng = search_cop_by_type(pbic, COP_TYPE_RNGX, 1);
    sym = search_cop_by_type(pbic, COP_TYPE_SACX, 1);
    asym = search_cop_by_type(pbic, COP_TYPE_AACX, 1);
    ASSERT_TRUE(cmp && rng && sym && asym);
    pbic3 = search_pbic_by_ci(sim.M, 3);
    ASSERT_NE(pbic3, nullptr);
    cmp3 = search_cop_by_type(pbic3, COP_TYPE_CMPX, 3);
    rng3 = search_cop_by_type(pbic3, COP_TYPE_RNGX, 3);
    asym3 = search_cop_by_type(pbic3, COP_TYPE_AACX, 3);
    ASSERT_TRUE(cmp3 && rng3 && asym3);
    sim.reset(false);
    clear(CSB_AT, 0x4000);
    clear(DST_AT, 0x20000);
    clear(DONE_AT, 16);
    stop_simulation = 0;
  }

  void clear(uint64_t at, size_t n) {
    bytes z(n, 0);
    sim.write_mem(at, z.data(), n);
  }
  void put(uint64_t at, const bytes& b) { sim.write_mem(at, b.data(), b.size()); }
  bytes get(uint64_t at, size_t n) { return sim.mem(at, n); }
  CSB csb(uint64_t at = CSB_AT) {
    CSB c{};
    bytes raw = get(at, 16);
    parse_csb(raw.data(), &c);
    return c;
  }
  void set_csb(uint64_t at, int ch, int cs, int cc = 0) {
    bytes raw(16, 0);
    raw[0] = (uint8_t)(0x80 | ch);
    raw[1] = (uint8_t)cs;
    raw[2] = (uint8_t)cc;
    put(at, raw);
  }

  int signal(Request& q) {
    IOPDesc iop;
    INITIAL_IOP(&iop, sim.T);
    return Signal_Coprocessor(&iop, &q.r);
  }
  // Hands the request over and runs the engine loop once over every engine.
  int run(Request& q) {
    int answer = signal(q);
    for (COProcessorState* c : {cmp, rng, sym, asym, cmp3, rng3, asym3})
      for (EngineState* e = c->engineList; e; e = e->next) COP_Drain_Queue(e);
    return answer;
  }
  bytes compress(const bytes& data, uint32_t fc, uint32_t target = 0x10000) {
    put(SRC_AT, data);
    Request q(COP_TYPE_CMPX, fc);
    q.source({SRC_AT, (uint32_t)data.size()}).target({DST_AT, target});
    EXPECT_EQ(run(q), COP_ACCEPTED);
    return get(DST_AT, csb().RBC);
  }
  // A decompression request of one stream.
  int decompress(uint64_t csb_at, const bytes& src, uint64_t src_at, DDEspec target, int ch, int cs,
                 bool append = false, uint32_t fc = CMP_FC_DECOMPRESS) {
    put(src_at, src);
    Request q(COP_TYPE_CMPX, fc);
    q.set_csb(csb_at).source({src_at, (uint32_t)src.size()}).target(target).chain(ch, cs, append);
    return run(q);
  }
};

}  // namespace accel_test
