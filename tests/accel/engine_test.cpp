// The engines of the accelerator complex on a whole machine: requests built
// in guest memory, handed over with Signal_Coprocessor and run by one pass
// of the engine loop; compression and decompression against zlib, streams
// over several requests, random numbers, completion, and guest-caused
// failures that must not stop the run.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "accel/accel.h"
#include "accel/cmp.h"
#include "accel/mu_hash.h"
#include "processor/iop_desc.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "processor/thread_state.h"
#include "accel_fixture.h"
#include "support/sim_fixture.h"

namespace {

using namespace accel_test;

// compress() reads back as many bytes as the status block's RBC says, so comparing its result with
// zlib's output checks the content and the reported length together.
TEST_F(Accel, CompressionIsZlibsRawDeflateWithTheFormatsTrailer) {
  bytes data = text(5000);
  bytes raw = deflate_raw(data);
  EXPECT_EQ(compress(data, CMP_FC_COMPRESS_RAW), raw);
  EXPECT_EQ(csb().CE, 0x20u);
  EXPECT_EQ(compress(data, CMP_FC_COMPRESS), with_adler(data));
  CSB c = csb();
  EXPECT_EQ(c.V, 1);
  EXPECT_EQ(c.CC, 0u);
  // with_adler appends a four-byte trailer to the raw stream, so RBC counts the trailer as well as
  // the deflate data.
  EXPECT_EQ(c.RBC, raw.size() + 4);
  // An empty source: the encoding of nothing and the Adler-32 of nothing.
  bytes empty = compress({}, CMP_FC_COMPRESS);
  ASSERT_GE(empty.size(), 4u);
  // Adler-32 starts from 1 and no byte changes it, so the trailer is 1 stored with the high byte
  // first.
  EXPECT_EQ(bytes(empty.end() - 4, empty.end()), (bytes{0, 0, 0, 1}));
}

TEST_F(Accel, CompressionGathersAnIndirectSource) {
  bytes a = text(700, 2), b = text(900, 3), both = a;
  both.insert(both.end(), b.begin(), b.end());
  put(SRC_AT, a);
  put(SRC_AT + 0x10000, b);
  Request list(0, 0);
  // A Request serves here as a scratch buffer for two 16-byte list entries. The second one's count
  // and address cover the nonzero bytes of the status block address that the constructor put at
  // byte 16, so the first 32 bytes form a plain list.
  list.dde(0, {SRC_AT, (uint32_t)a.size()}).dde(16, {SRC_AT + 0x10000, (uint32_t)b.size()});
  put(LIST_AT, bytes(list.r.bytes, list.r.bytes + 32));
  Request q(COP_TYPE_CMPX, CMP_FC_COMPRESS);
  // The byte count is 0 and the list has 2 entries. The full 700 + 900 bytes are still expected,
  // so the lengths have to come from the entries.
  q.source({LIST_AT, 0, 2}).target({DST_AT, 0x10000});
  ASSERT_EQ(run(q), COP_ACCEPTED);
  EXPECT_EQ(get(DST_AT, csb().RBC), with_adler(both));
}

TEST_F(Accel, CompressionIntoTooSmallATargetReportsSpaceExhausted) {
  bytes data = text(5000);
  size_t raw = deflate_raw(data).size();
  // Half the raw size runs out inside the deflate data. The raw size plus 2 holds all of the data
  // but just two of the four trailer bytes.
  for (uint32_t target : {(uint32_t)raw / 2, (uint32_t)raw + 2}) {  // data, then trailer
    clear(DST_AT, 0x2000);
    compress(data, CMP_FC_COMPRESS, target);
    CSB c = csb();
    EXPECT_EQ(c.CC, (uint32_t)CSB_CC_TGT_SPACE_EXHAUSTED) << target;
    EXPECT_EQ(get(DST_AT, 16), bytes(16, 0)) << target;  // nothing written
  }
}

TEST_F(Accel, SingleDecompressionRequests) {
  bytes data = text(40000);
  // The function code decides whether a trailer is expected after the data. In the byte 0x07 the
  // lowest bit marks the final block and the next two bits give type 3, which deflate reserves, so
  // decoding fails on the first header.
  struct Case {
    const char* name;
    bytes source;
    uint32_t fc;
    uint32_t target;
    uint32_t cc;
  } cases[] = {
      {"with Adler-32", with_adler(data), CMP_FC_DECOMPRESS, 0x10000, 0},
      {"raw", deflate_raw(data), CMP_FC_DECOMPRESS_RAW, 0x10000, 0},
      {"wrong Adler-32", deflate_raw(data), CMP_FC_DECOMPRESS, 0x10000, CSB_CC_CHECK_FAILED},
      {"block type 3", {0x07, 0, 0, 0, 0}, CMP_FC_DECOMPRESS, 0x10000, CSB_CC_BLOCK_TYPE},
      {"target too small", with_adler(data), CMP_FC_DECOMPRESS, 1000, CSB_CC_TGT_SPACE_EXHAUSTED},
  };
  // Four bytes of the right length but the wrong value follow the raw data, so the request fails
  // on the comparison and not for want of a trailer.
  cases[2].source.insert(cases[2].source.end(), {1, 2, 3, 4});
  for (const Case& c : cases) {
    // Clears the status block and the parameter block behind it, so V, CC and the TPBC read below
    // must come from this request and not from the case before.
    clear(CSB_AT, 64);
    // CH 3 marks a request that is a whole stream by itself. The stream tests use 2 for the first
    // request, 0 for a middle one and 1 for the last.
    decompress(CSB_AT, c.source, SRC_AT, {DST_AT, c.target}, 3, 0, false, c.fc);
    CSB s = csb();
    EXPECT_EQ(s.CC, c.cc) << c.name;
    EXPECT_EQ(s.V, 1) << c.name;
    if (c.cc == 0) {
      EXPECT_EQ(s.RBC, data.size()) << c.name;
      EXPECT_EQ(s.CE, 0x20u) << c.name;
      EXPECT_EQ(get(DST_AT, data.size()), data) << c.name;
      EXPECT_EQ(cop_be_get(get(CSB_AT + 16 + 4, 4).data(), 4), data.size()) << c.name;  // TPBC
    }
  }
}

// One stream over a first, a middle and a last request sharing one CSB:
// split points anywhere, even inside the trailer.
TEST_F(Accel, StreamOverThreeRequestsWritesOneContiguousOutput) {
  bytes data = text(30000);
  bytes stream = with_adler(data);
  // The second split leaves three bytes for the last request, so one trailer byte arrives with the
  // middle request and has to be kept until the other three come.
  for (size_t second : {stream.size() / 3, stream.size() - 3}) {
    clear(DST_AT, data.size() + 16);
    // A first request looks at the status block left by its predecessor. CH 3 with CC 0 stands for
    // a finished single request, which a new stream may follow; a block left with CH 0 would get
    // the request refused with a chain code.
    set_csb(CSB_AT, 3, 0);
    size_t first = stream.size() / 4;
    bytes p1(stream.begin(), stream.begin() + first);
    bytes p2(stream.begin() + first, stream.begin() + second);
    bytes p3(stream.begin() + second, stream.end());
    // The sequence number may start anywhere, here at 7, but has to rise by one with each request.
    // This request names the target for the whole stream; the next two pass none and their output
    // continues in it.
    decompress(CSB_AT, p1, SRC_AT, {DST_AT, 0x10000}, 2, 7, true);
    EXPECT_EQ(csb().CE, 0xA0u);
    EXPECT_EQ(csb().CC, 0u);
    decompress(CSB_AT, p2, SRC_AT, {0, 0}, 0, 8);
    EXPECT_EQ(csb().CC, 0u) << second;
    decompress(CSB_AT, p3, SRC_AT, {0, 0}, 1, 9);
    CSB c = csb();
    EXPECT_EQ(c.CC, 0u) << second;
    // RBC of the last request counts the output of the whole stream, 30000 bytes, not just what
    // this request added.
    EXPECT_EQ(c.RBC, data.size()) << second;
    EXPECT_EQ(c.CH, 1);
    EXPECT_EQ(get(DST_AT, data.size()), data) << second;
  }
}

// Two streams interleaved: one whose data ended (its trailer still to come)
// must not make the other skip its data.
TEST_F(Accel, InterleavedStreamsKeepTheirOwnEnd) {
  // The closing requests carry the same chain fields, no target and the same source address, so
  // the status block address is what tells the engine which stream each one continues.
  const uint64_t A = CSB_AT, B = CSB_AT + 0x1000;
  bytes da = text(3000, 5), db = text(20000, 6);
  bytes sa = with_adler(da), sb = with_adler(db);
  set_csb(A, 3, 0);
  set_csb(B, 3, 0);
  // Holding back three bytes gives A its complete final block and one byte of its trailer. A is
  // then past its data but not finished while B is being decoded.
  decompress(A, bytes(sa.begin(), sa.end() - 3), SRC_AT, {DST_AT, 0x4000}, 2, 0, true);
  EXPECT_EQ(csb(A).CE, 0u);  // A's final block has ended
  decompress(B, bytes(sb.begin(), sb.begin() + 100), SRC_AT, {DST_AT + 0x8000, 0x8000}, 2, 0, true);
  decompress(A, bytes(sa.end() - 3, sa.end()), SRC_AT, {0, 0}, 1, 1);
  decompress(B, bytes(sb.begin() + 100, sb.end()), SRC_AT, {0, 0}, 1, 1);
  EXPECT_EQ(csb(A).CC, 0u);
  EXPECT_EQ(csb(B).CC, 0u);
  EXPECT_EQ(get(DST_AT, da.size()), da);
  EXPECT_EQ(get(DST_AT + 0x8000, db.size()), db);
}

TEST_F(Accel, StreamRequestsOutOfTurnAreRefused) {
  // The prior_ fields are written to the status block as the result of an earlier request; ch, cs
  // and resubmit go into the new request. An earlier error is reported again with its own code (5
  // stays 5) and CE 0, while a broken order gives a sequence or chain code with CE 2.
  struct Case {
    const char* name;
    int prior_ch, prior_cs, prior_cc;
    int ch, cs;
    bool resubmit;
    uint32_t cc, ce;
  } cases[] = {
      {"sequence gap", 0, 8, 0, 0, 10, false, CSB_CC_SEQUENCE, 2},
      {"first after a single", 0, 0, 0, 2, 0, false, CSB_CC_CHAIN, 2},
      {"unfinished error", 0, 8, 5, 0, 9, false, 5, 0},
      {"sequence does not wrap", 0, 255, 0, 0, 0, false, CSB_CC_SEQUENCE, 2},
      {"resubmitted after invalid data", 0, 8, CSB_CC_INVALID_DATA, 0, 8, true, CSB_CC_SEQUENCE, 2},
  };
  for (const Case& c : cases) {
    set_csb(CSB_AT, c.prior_ch, c.prior_cs, c.prior_cc);
    // These two bytes are a complete empty deflate stream: final block, fixed codes, end of block.
    // The source gives no cause for an error, so a refusal comes from the chaining fields.
    put(SRC_AT, {0x03, 0x00});
    Request q(COP_TYPE_CMPX, CMP_FC_DECOMPRESS);
    q.source({SRC_AT, 2}).target({DST_AT, 100}).chain(c.ch, c.cs, true, c.resubmit);
    run(q);
    CSB s = csb();
    EXPECT_EQ(s.CC, c.cc) << c.name;
    EXPECT_EQ(s.CE, c.ce) << c.name;
    EXPECT_EQ(s.RBC, 0u) << c.name;
  }
}

TEST_F(Accel, ScatterOverTargetSlotsAndTheirLimit) {
  // Output of a middle request spreads over target slots of 10 and 40 bytes.
  bytes data = text(60);
  bytes stream = with_adler(data);
  set_csb(CSB_AT, 3, 0);
  // One byte of deflate data is too short to yield any output, whatever the block type, so the
  // 10-byte target stays empty while further targets are added to the stream.
  decompress(CSB_AT, bytes(stream.begin(), stream.begin() + 1), SRC_AT, {DST_AT, 10}, 2, 0, true);
  decompress(CSB_AT, {}, SRC_AT, {DST_AT + 0x100, 40}, 0, 1, true);
  decompress(CSB_AT, {}, SRC_AT, {DST_AT + 0x200, 40}, 0, 2, true);
  decompress(CSB_AT, {}, SRC_AT, {DST_AT + 0x300, 40}, 0, 3, true);
  EXPECT_EQ(csb().CC, 0u);
  decompress(CSB_AT, {}, SRC_AT, {DST_AT + 0x400, 40}, 0, 4, true);  // a fifth target
  EXPECT_EQ(csb().CC, (uint32_t)CSB_CC_TOO_MANY_TARGETS);
  EXPECT_EQ(csb().CE, 2u);
  // The refused request left its error in the status block, and the next one would be turned away
  // with that code. A good middle result with sequence number 4 is written over it so that number
  // 5 can follow.
  set_csb(CSB_AT, 0, 4);
  decompress(CSB_AT, bytes(stream.begin() + 1, stream.end()), SRC_AT, {0, 0}, 1, 5);
  EXPECT_EQ(csb().CC, 0u);
  // The 60 bytes fill the targets in the order they were added: 10 in the first, 40 in the second
  // and the last 10 in the third. The fourth is not needed.
  EXPECT_EQ(get(DST_AT, 10), bytes(data.begin(), data.begin() + 10));
  EXPECT_EQ(get(DST_AT + 0x100, 40), bytes(data.begin() + 10, data.begin() + 50));
  EXPECT_EQ(get(DST_AT + 0x200, 10), bytes(data.begin() + 50, data.end()));
}

TEST_F(Accel, EveryStreamSlotTakenGivesItsOwnCode) {
  bytes stream = with_adler(text(100));
  // The loop runs one past the slot count. Each stream gets two bytes and stays open, so the slots
  // fill up one by one and the extra stream finds none left.
  for (int i = 0; i <= CMP_STREAM_SLOTS; i++) {
    uint64_t at = CSB_AT + 0x100 * (uint64_t)i;
    set_csb(at, 3, 0);
    decompress(at, bytes(stream.begin(), stream.begin() + 2), SRC_AT, {DST_AT, 0x100}, 2, 0, true);
    EXPECT_EQ(csb(at).CC, i < CMP_STREAM_SLOTS ? 0u : (uint32_t)CSB_CC_NO_STREAM_SLOT) << i;
  }
  // A stream's last request gives its slot back.
  decompress(CSB_AT, bytes(stream.begin() + 2, stream.end()), SRC_AT, {0, 0}, 1, 1);
  EXPECT_EQ(csb(CSB_AT).CC, 0u);
  uint64_t last = CSB_AT + 0x100 * CMP_STREAM_SLOTS;
  // The block still holds the no-slot error from the loop, so it is reset to a finished single
  // request before the stream is tried again in the slot just freed.
  set_csb(last, 3, 0);
  decompress(last, stream, SRC_AT, {DST_AT, 0x100}, 2, 0, true);
  EXPECT_EQ(csb(last).CC, 0u);
  // Streams are still open here, and the coprocessor is created once for all tests. Zeroing the
  // keys frees the slots for whichever test runs next.
  for (int i = 0; i < CMP_STREAM_SLOTS; i++)
    static_cast<Local_Memory*>(cmp->local_mem_p)->slots[i].key = 0;
}

TEST_F(Accel, RandomNumbers) {
  struct Case {
    uint32_t target;
    bool at;
    uint32_t cc, ce;
  } cases[] = {{8, true, 0, 0}, {7, true, CSB_CC_TGT_SPACE_EXHAUSTED, 0}};
  for (const Case& c : cases) {
    // With the target zeroed first, a nonzero byte shows that the engine wrote to it. Eight bytes
    // of room are enough; with seven nothing may be stored, not even a part.
    clear(DST_AT, 16);
    Request q(COP_TYPE_RNGX, 0);
    q.target({DST_AT, c.target});
    ASSERT_EQ(run(q), COP_ACCEPTED);
    EXPECT_EQ(csb().CC, c.cc);
    bool written = get(DST_AT, 8) != bytes(8, 0);
    EXPECT_EQ(written, c.cc == 0);
  }
  Request q(COP_TYPE_RNGX, 1);
  EXPECT_EQ(run(q), COP_REFUSED);  // only function 0
}

TEST_F(Accel, CompletionByStoreAndByInterruptQueue) {
  bytes data = text(500);
  put(SRC_AT, data);
  // By store: CV at CA once the CSB is written.
  Request q(COP_TYPE_CMPX, CMP_FC_COMPRESS);
  // The last argument of ccb chooses the way of completion: 0 stores the value at the address, 1
  // puts an entry on the interrupt queue.
  q.source({SRC_AT, 500}).target({DST_AT, 0x1000}).ccb(0x1122334455667788ull, DONE_AT, 0);
  run(q);
  EXPECT_EQ(cop_be_get(get(DONE_AT, 8).data(), 8), 0x1122334455667788ull & 0x3FFFFFFFFFFFFFFFull);

  // By interrupt without a plug-in and without a queue: CC 93.
  Request i(COP_TYPE_CMPX, CMP_FC_COMPRESS);
  i.source({SRC_AT, 500}).target({DST_AT, 0x1000}).ccb(7, DONE_AT, 1);
  run(i);
  EXPECT_EQ(csb().CC, (uint32_t)CSB_CC_COMPLETION_UNDELIVERED);
  EXPECT_EQ(stop_simulation, 0u);

  // With channel 4's queue set up: an entry with the valid bit, on the ring.
  uint64_t page = WINDOW + PBIC_REG_PAGE_BYTES, ch4 = 0x80 + 0x40 * 4;
  // Each channel's registers take 0x40 bytes from 0x80 on, so channel 4 starts at 0x180 and the
  // ring address goes to 0x188.
  CMP_write_reg(nullptr, cmp, ch4 + 0x08, RING_AT, 8);                // IMQ_BAR
  CMP_write_reg(nullptr, cmp, ch4 + 0x10, 0xFFFFFFFFFFFFF000ull, 8);  // 64 entries
  EXPECT_EQ(MemMap_SearchByAddr(MCM_Memory_Map(sim.T->mcm), page)->context, cmp->engineList);
  clear(RING_AT, 128);
  clear(CSB_AT, 16);
  run(i);
  EXPECT_EQ(csb().CC, 0u);
  bytes entry = get(RING_AT, 64);
  uint32_t word = (uint32_t)cop_be_get(entry.data(), 4);
  EXPECT_EQ(word >> 31, 1u);          // valid in the first pass
  EXPECT_EQ((word >> 26) & 0xF, 0u);  // completion
  EXPECT_EQ((word >> 20) & 7, 4u);    // channel 4: no credit register matched
  // The request's word also has the AT bit (2) set. The entry carries the address with the
  // completion flag (8) but without that bit.
  EXPECT_EQ(cop_be_get(entry.data() + 8, 8), CSB_AT | 8);
  EXPECT_EQ(entry[16] & 0x80, 0x80);  // the CSB, valid
  // Takes the queue away again. The coprocessor outlives this test, and a ring left in place would
  // receive the entries of later requests.
  CMP_write_reg(nullptr, cmp, ch4 + 0x10, 0, 8);
}

// The engine may fail while reading the source or, with the compression done, while storing the
// completion value. Both must end in a status block with the memory code and the failing address
// in AD, and the simulation must go on.
TEST_F(Accel, GuestMemoryFailuresCompleteWithCodeEight) {
  struct Case {
    const char* name;
    uint64_t source, done;
    uint64_t ad;
  } cases[] = {
      {"source outside memory", OUTSIDE, DONE_AT, OUTSIDE},
      {"completion store outside memory", SRC_AT, OUTSIDE, OUTSIDE},
  };
  for (const Case& c : cases) {
    clear(CSB_AT, 16);
    Request q(COP_TYPE_CMPX, CMP_FC_COMPRESS);
    q.source({c.source, 100}).target({DST_AT, 0x1000}).ccb(1, c.done, 0);
    run(q);
    CSB s = csb();
    EXPECT_EQ(s.CC, (uint32_t)CSB_CC_MEMORY) << c.name;
    EXPECT_EQ(s.AD, c.ad) << c.name;
    EXPECT_EQ(stop_simulation, 0u) << c.name;
  }
}

// These command words are given raw: the function code is in the low bits and the instance above
// it, from bit 3 for compression and from bit 5 for the asymmetric unit. Instance 0 matches any
// coprocessor of the type, while instance 2 finds none here.
TEST_F(Accel, SignalChecksTypeFunctionAndQueueLimit) {
  struct Case {
    const char* name;
    uint32_t ct, ccw;
    int answer;
  } cases[] = {
      {"compression fc 5", COP_TYPE_CMPX, 5 | 1 << 3, COP_REFUSED},
      {"utility class", COP_TYPE_CMPX, 0x4000 | 1 << 3, COP_REFUSED},
      {"type 63", 63, 0, COP_REFUSED},
      {"type without coprocessor", 3, 0, COP_REFUSED},
      {"other instance", COP_TYPE_CMPX, 2 << 3, COP_REFUSED},
      {"any instance", COP_TYPE_CMPX, 0, COP_ACCEPTED},
      {"asymmetric fc 19", COP_TYPE_AACX, 19 | 1 << 5, COP_ACCEPTED},
      {"asymmetric fc 20", COP_TYPE_AACX, 20 | 1 << 5, COP_REFUSED},
  };
  for (const Case& c : cases) {
    Request q(c.ct, c.ccw, true);
    // run() also drains the engines, so an accepted case does not stay queued and use up room that
    // later cases need.
    EXPECT_EQ(run(q), c.answer) << c.name;
  }
  // The decompression engine takes three requests (the CMPX default), then is busy.
  EngineState* e1 = cop_engine(cmp, 1);
  EXPECT_EQ(e1->max_queue_size, 3u);
  for (int n = 0; n < 4; n++) {
    Request q(COP_TYPE_CMPX, CMP_FC_DECOMPRESS);
    // signal() alone leaves the requests queued. Numbers 0 to 2 fill the three places and number 3
    // is told to retry; the single drain below then empties the queue.
    EXPECT_EQ(signal(q), n < 3 ? COP_ACCEPTED : COP_BUSY_RETRY) << n;
  }
  COP_Drain_Queue(e1);
  EXPECT_EQ(e1->count, 0u);
}

TEST_F(Accel, CryptoCompletesWithoutCryptography) {
  Request q(COP_TYPE_SACX, 0);
  ASSERT_EQ(run(q), COP_ACCEPTED);
  EXPECT_EQ(csb().CC, 0u);
  EXPECT_EQ(csb().V, 1);
  clear(CSB_AT, 16);
  Request no_at(COP_TYPE_SACX, 0);
  no_at.set_csb(CSB_AT, false);
  run(no_at);
  EXPECT_EQ(csb().V, 0);  // nothing could be read, nothing written
}

TEST_F(Accel, RegisterPagesKeepTheirWritableBits) {
  struct Case {
    const char* name;
    uint64_t offset, write, read;
  } pbic_cases[] = {
      {"PCR", PBIC_PCR, ~0ull, 0xC000C000FF800000ull},
      {"PMBAR ignores writes", PBIC_PMBAR, ~0ull, 0},
      {"MESR is the CWR", PBIC_MESR, 0x1FF, 0xFF},
      {"ICS is reserved", PBIC_ICS, 1, ~0ull},
      {"UATCR0", PBIC_UATCR0, ~0ull, 0xFFFFFFFFC0FFFCFFull},
  };
  // Puts the registers back to their setup values, so the expected reads depend on the writes made
  // here. The same call further down removes the test's values from the shared PBIC.
  PBIC_REG_SETUP_FUNCTION(pbic->reg_table);
  for (const Case& c : pbic_cases) {
    uint64_t v = 0;
    PBIC_write_reg(nullptr, pbic, c.offset, c.write, 8);
    PBIC_read_reg(nullptr, pbic, c.offset, &v, 8);
    EXPECT_EQ(v, c.read) << c.name;
  }
  uint64_t v;
  // Registers are laid out with the high half first, so a four-byte write at offset 4 changes the
  // low 32 bits, and the eight-byte read returns them with a zero upper half.
  PBIC_write_reg(nullptr, pbic, PBIC_PERF_COUNTERS + 4, 0x12345678, 4);  // low half of counter 0
  PBIC_read_reg(nullptr, pbic, PBIC_PERF_COUNTERS, &v, 8);
  EXPECT_EQ(v, 0x12345678ull);
  // One write commands several counters: here it starts counter 0 and pauses counter 1. Starting
  // also resets, which is why the value written to counter 0 above reads as 0 afterwards.
  PBIC_write_reg(nullptr, pbic, PBIC_PCC, 0x8000800000000000ull, 8);
  EXPECT_EQ(pbic->pmu_state[0], PBIC_PMU_START);
  EXPECT_EQ(pbic->pmu_state[1], PBIC_PMU_PAUSE);
  PBIC_read_reg(nullptr, pbic, PBIC_PERF_COUNTERS, &v, 8);
  EXPECT_EQ(v, 0u);
  PBIC_REG_SETUP_FUNCTION(pbic->reg_table);

  // IMQ_CTL is tested on channel 2: 0x80 + 2 * 0x40 + 0x18 is 0x118. The offsets that ignore
  // writes still read back as 0, unlike the unsupported one below, whose access itself returns 0.
  Case cmp_cases[] = {
      {"IMQ_ISN", 0x080, ~0ull, 0x7FF},
      {"IMQ_CTL", 0x118, ~0ull, 0x1FFFF3F01},
      {"ignored register", 0x020, ~0ull, 0},
      {"read-only register", 0x0B0, ~0ull, 0},
  };
  for (const Case& c : cmp_cases) {
    CMP_write_reg(nullptr, cmp, c.offset, c.write, 8);
    CMP_read_reg(nullptr, cmp, c.offset, &v, 8);
    EXPECT_EQ(v, c.read) << c.name;
    CMP_write_reg(nullptr, cmp, c.offset, 0, 8);
  }
  EXPECT_EQ(CMP_write_reg(nullptr, cmp, 0x0B8, 1, 8), 0);  // unsupported
  // The register pages of one window do not overlap.
  MemoryMap* map = MCM_Memory_Map(sim.T->mcm);
  EXPECT_EQ(MemMap_SearchByAddr(map, WINDOW + 0x3FFF)->context, (void*)pbic);
  EXPECT_NE(MemMap_SearchByAddr(map, WINDOW + 0x4000)->context, (void*)pbic);
}

TEST_F(Accel, CoprocessorTableAndCredits) {
  EXPECT_EQ(Global_Coprocessor_Table.n, 58);
  EXPECT_NE(Search_Coprocessor_Table_by_CT(&Global_Coprocessor_Table, 57), nullptr);
  EXPECT_EQ(Search_Coprocessor_Table_by_CT(&Global_Coprocessor_Table, 3), nullptr);
  EXPECT_EQ(Search_Coprocessor_Table_by_CT(&Global_Coprocessor_Table, 64), nullptr);
  EXPECT_EQ(get_cd_mask_n(3), 5u);
  // With 2 as the first argument the offset runs from 0 to 127 and then wraps to 0.
  EXPECT_EQ(spill_offset_inc(2, 127), 0u);
  EXPECT_EQ(spill_offset_inc(2, 126), 127u);
  EngineState* e = cop_first_engine(rng);
  // The count is in the top 16 bits. Decrementing it from 0 wraps to 0xFFFF without disturbing the
  // 0x1234 below it.
  e->credit[2] = 0x0000123400000000ull;
  Decrement_TCR(rng, 2);
  EXPECT_EQ(e->credit[2], 0xFFFF123400000000ull);
  e->credit[2] = 0;
}

// Coprocessors with CDM pages: one page shared by the coprocessors of a PBIC,
// its interrupt-queue registers, and a completion entry on its ring.
TEST_F(Accel, CdmPageSharedAndItsInterruptQueue) {
  cop_table_entry* row = Search_Global_Coprocessor_Table_by_CT(COP_TYPE_RNGX);
  // The row is global, so the flag is set just while the two coprocessors are created and is
  // cleared right after; otherwise coprocessors of this type created later would get CDM pages
  // too.
  row->ct_has_cdm = true;
  sim.tcl("fixture_sim pbic create pbic 0 2 0x6100000000 0x610000FFFF");
  PBICState* p2 = search_pbic_by_ci(sim.M, 2);
  ASSERT_NE(p2, nullptr);
  COProcessorState* a = new_cop(p2, COP_TYPE_RNGX, 5, false);
  COProcessorState* b = new_cop(p2, COP_TYPE_RNGX, 6, false);
  row->ct_has_cdm = false;
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->reg_table, b->reg_table);
  EXPECT_EQ(a->reg_table->refs, 2);
  EXPECT_EQ(p2->pa_offset, (uint64_t)PBIC_REG_PAGE_BYTES + 4096);  // one page taken

  struct Case {
    const char* name;
    uint64_t offset, write, read;
  } cases[] = {
      {"IMQ_ISN", 152, ~0ull, 0x7FF},
      {"IMQ_CTL", 152 + 24, ~0ull, 0x00000001FFFF3F01ull},
      {"extra register", 656, ~0ull, ~0ull},
  };
  for (const Case& c : cases) {
    uint64_t v;
    EXPECT_EQ(CDM_write_reg(nullptr, a, c.offset, c.write, 8), 1) << c.name;
    // Writing through a and reading through b shows that both reach the same registers, not two
    // copies.
    CDM_read_reg(nullptr, b, c.offset, &v, 8);  // the same page
    EXPECT_EQ(v, c.read) << c.name;
    CDM_write_reg(nullptr, a, c.offset, 0, 8);
  }
  // Starting from 1 shows that a read of an unsupported offset sets the value to 0 as well as
  // returning 0.
  uint64_t v = 1;
  EXPECT_EQ(CDM_read_reg(nullptr, a, 8, &v, 8), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(CDM_write_reg(nullptr, a, 8, 1, 8), 0);

  // Channel 4 with a 64-entry ring and threshold 0: an RNG completion entry.
  uint64_t ch4 = 152 + 56 * 4;
  CDM_write_reg(nullptr, a, ch4 + 8, RING_AT + 0x1000, 8);
  CDM_write_reg(nullptr, a, ch4 + 16, 0xFFFFFFFFFFFFF000ull, 8);
  clear(RING_AT + 0x1000, 128);
  IMQ_regs regs;
  ASSERT_TRUE(set_IMQ_reg(a, 4, &regs));
  EXPECT_EQ(imq_entries(&regs), 64u);
  EXPECT_TRUE(IMQ_EMPTY(a, &regs));
  Request q(COP_TYPE_RNGX, 0, true);
  // For this type the instance field starts at bit 1, so the word is 10 and selects coprocessor a,
  // not b, which is instance 6.
  q.r.CCW = 5 << 1;  // instance 5
  q.target({DST_AT, 8}).ccb(3, 0, 1);
  EXPECT_EQ(signal(q), COP_ACCEPTED);
  // run() drains just the fixture's own engines, so the engine of this extra coprocessor has to be
  // drained by hand.
  COP_Drain_Queue(cop_first_engine(a));
  EXPECT_EQ(csb().CC, 0u);
  EXPECT_EQ(get(RING_AT + 0x1000, 1)[0] & 0x80, 0x80);
  EXPECT_FALSE(IMQ_EMPTY(a, &regs));
  EXPECT_TRUE(reach_imq_threshold(a, &regs));
}

TEST(AddressHash, AgreesWithAReferenceMap) {
  MuHashTable* t = MU_hash_new(5);
  ASSERT_NE(t, nullptr);
  // The requested size 5 is rounded up to the next power of two. The reference map below takes the
  // same 8 as the limit on entries.
  EXPECT_EQ(t->nbuckets, 8u);
  std::multimap<uint64_t, uint64_t> ref;
  std::mt19937 r(9);
  for (int step = 0; step < 2000; step++) {
    // Twelve possible keys, 0 to 88 in steps of 8, against room for eight entries: inserts run
    // into both a key already present and a full table. The fixed seed repeats the same sequence
    // in each run.
    uint64_t key = (r() % 12) << 3;
    if (r() % 3) {
      int answer = MU_hash_insert(t, key, 1, step);
      bool room = ref.size() < 8, fresh = ref.find(key) == ref.end();
      EXPECT_EQ(answer, room && fresh ? 1 : 0) << step;
      if (room && fresh) ref.emplace(key, step);
    } else {
      auto it = ref.find(key);
      // Delete answers with the value stored at insertion, which is the step number, or 0 when the
      // key is absent.
      EXPECT_EQ(MU_hash_delete(t, key), it == ref.end() ? 0 : it->second) << step;
      if (it != ref.end()) ref.erase(it);
    }
    EXPECT_EQ(t->count, ref.size());
  }
  MU_hash_free(t);
  EXPECT_EQ(MU_hash_new(0), nullptr);
  MuHashTable* f = MU_hash_new(2);
  EXPECT_EQ(MU_hash_insert(f, 16, 0, 1), 1);  // mode 0 inserts nothing
  EXPECT_EQ(f->count, 0u);
  EXPECT_EQ(MU_hash_insert(f, 16, 1, 1), 1);
  // Mode 1 would refuse this key because it is already in the table; mode 2 accepts the duplicate.
  EXPECT_EQ(MU_hash_insert(f, 16, 2, 2), 1);  // a second, flagged entry in front
  EXPECT_EQ(MU_hash_search_scycle(f, 16), 2u);
  EXPECT_EQ(MU_hash_search_hits(f, 16), 0u);
  MU_hash_free(f);
}

}  // namespace
