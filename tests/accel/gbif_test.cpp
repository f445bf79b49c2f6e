// The external engine link: requests to coprocessors created with the link
// give the results of the direct path (apart from the link's documented
// differences); the proxy serves only its connected clients and well-formed
// packets; register accesses of a linked unit's page become packets.
#include <gtest/gtest.h>

#include <vector>

#include "accel/gbif.h"
#include "accel_fixture.h"

namespace {

using namespace accel_test;

// Instance 3 of each type sits behind the link (the PBIC with ci 3).
constexpr int LINKED = 3;

struct Link : Accel {
  // Compression request over the link: fc 0, the format in the format field.
  Request link_compress(const bytes& data, int format, uint32_t target = 0x10000) {
    put(SRC_AT, data);
    Request q(COP_TYPE_CMPX, 0, false, LINKED);
    q.source({SRC_AT, (uint32_t)data.size()}).target({DST_AT, target}).format(format);
    return q;
  }
};

TEST_F(Link, CompressionEqualsTheDirectPath) {
  bytes data = text(6000);
  bytes direct = compress(data, CMP_FC_COMPRESS);
  CSB d = csb();
  clear(DST_AT, 0x2000);
  clear(CSB_AT, 16);
  Request q = link_compress(data, 2);  // format 2: the Adler-32 trailer
  ASSERT_EQ(run(q), COP_ACCEPTED);
  CSB l = csb();
  EXPECT_EQ(get(DST_AT, l.RBC), direct);
  EXPECT_EQ(l.CC, d.CC);
  EXPECT_EQ(l.RBC, d.RBC);
  EXPECT_EQ(l.CE, d.CE);
  // Format 3 has no trailer over the link.
  clear(CSB_AT, 16);
  Request raw = link_compress(data, 3);
  run(raw);
  EXPECT_EQ(get(DST_AT, csb().RBC), deflate_raw(data));
}

TEST_F(Link, CompressionGathersAnIndirectSource) {
  bytes a = text(700, 2), b = text(900, 3), both = a;
  both.insert(both.end(), b.begin(), b.end());
  put(SRC_AT, a);
  put(SRC_AT + 0x10000, b);
  Request list(0, 0, true);
  list.dde(0, {SRC_AT, (uint32_t)a.size()}).dde(16, {SRC_AT + 0x10000, (uint32_t)b.size()});
  put(LIST_AT, bytes(list.r.bytes, list.r.bytes + 32));
  Request q(COP_TYPE_CMPX, 0, false, LINKED);
  q.source({LIST_AT, 16, 2}).target({DST_AT, 0x10000}).format(2);  // a BYTE_COUNT of one entry
  ASSERT_EQ(run(q), COP_ACCEPTED);
  EXPECT_EQ(get(DST_AT, csb().RBC), with_adler(both));
}

TEST_F(Link, AResultIsRecordedOverAValidStatusBlock) {
  bytes data = text(100);
  set_csb(CSB_AT, 0, 0, 5);  // V set, CC 5, left by an earlier request
  Request q = link_compress(data, 2);
  run(q);
  EXPECT_EQ(csb().CC, 0u);
  EXPECT_EQ(csb().RBC, with_adler(data).size());
}

TEST_F(Link, DecompressionEqualsTheDirectPath) {
  bytes data = text(40000);
  bytes stream = with_adler(data);
  decompress(CSB_AT, stream, SRC_AT, {DST_AT, 0x10000}, 3, 0);
  CSB d = csb();
  clear(DST_AT, data.size());
  clear(CSB_AT, 64);
  put(SRC_AT, stream);
  Request q(COP_TYPE_CMPX, 1, false, LINKED);
  q.source({SRC_AT, (uint32_t)stream.size()}).target({DST_AT, 0x10000}).chain(3, 0).format(2);
  run(q);
  CSB l = csb();
  EXPECT_EQ(get(DST_AT, data.size()), data);
  EXPECT_EQ(l.CC, d.CC);
  EXPECT_EQ(l.RBC, d.RBC);
  EXPECT_EQ(l.CE, d.CE);
  // A wrong trailer: CC 67 over the link for format 2.
  stream.back() ^= 1;
  clear(CSB_AT, 64);
  put(SRC_AT, stream);
  run(q);
  EXPECT_EQ(csb().CC, (uint32_t)CSB_CC_ADLER_FAILED);
}

TEST_F(Link, StreamOverTheLinkAndTheEndOfItsData) {
  bytes data = text(30000);
  bytes stream = with_adler(data);
  set_csb(CSB_AT, 3, 0);
  auto send = [&](const bytes& piece, int ch, int cs, bool append) {
    put(SRC_AT, piece);
    Request q(COP_TYPE_CMPX, 1, false, LINKED);
    q.source({SRC_AT, (uint32_t)piece.size()}).target({DST_AT, 0x10000}).format(2);
    q.chain(ch, cs, append);
    run(q);
    return csb();
  };
  size_t half = stream.size() / 2;
  CSB first = send(bytes(stream.begin(), stream.begin() + half), 2, 1, true);
  EXPECT_EQ(first.CC, 0u);
  EXPECT_EQ(first.CE, 0xA0u);
  // The middle request reaches the end of the data: CC 64, RBC the bytes the data took.
  CSB middle = send(bytes(stream.begin() + half, stream.end()), 0, 2, false);
  EXPECT_EQ(middle.CC, (uint32_t)CSB_CC_FINAL_BLOCK_SEEN);
  EXPECT_EQ(middle.RBC, stream.size() - half - 5);  // the index of the data's last byte
  set_csb(CSB_AT, 0, 2);
  CSB last = send({}, 1, 3, false);
  EXPECT_EQ(last.CC, 0u);
  EXPECT_EQ(last.RBC, data.size());
  EXPECT_EQ(get(DST_AT, data.size()), data);
}

TEST_F(Link, RandomNumbersAndAsymmetricCrypto) {
  Request rng(COP_TYPE_RNGX, 0, false, LINKED);
  rng.target({DST_AT, 8});
  ASSERT_EQ(run(rng), COP_ACCEPTED);
  EXPECT_EQ(csb().CC, 0u);
  EXPECT_NE(get(DST_AT, 8), bytes(8, 0));
  clear(CSB_AT, 16);
  Request asym(COP_TYPE_AACX, 0, false, LINKED);
  ASSERT_EQ(run(asym), COP_ACCEPTED);
  EXPECT_EQ(csb().CC, 0u);  // the parameter block could be read
  EXPECT_EQ(csb().V, 1);
  // Effective addresses (AT 0): the nest MMU translates them for the link's
  // client in the requesting thread's context (real mode here).
  clear(CSB_AT, 16);
  clear(DST_AT, 8);
  Request ea(COP_TYPE_RNGX, 0, false, LINKED);
  ea.set_csb(CSB_AT, false).target({DST_AT, 8});
  run(ea);
  EXPECT_EQ(csb().CC, 0u);
  EXPECT_NE(get(DST_AT, 8), bytes(8, 0));
}

// A client of our own on a linked engine, recording what comes back.
struct TestClient {
  EngineState* engine = nullptr;
  std::vector<int> read_sizes;
  std::vector<uint32_t> write_status;
  static int write(void* arg, uint8_t* packet) {
    auto* c = static_cast<TestClient*>(arg);
    if (gbif_type(packet) == GBIF_IN_READ_ANSWER) {
      c->read_sizes.push_back(packet[22]);
      return handle_inbound_read_response(c->engine, packet);
    }
    if (gbif_type(packet) == GBIF_IN_WRITE_ANSWER)
      c->write_status.push_back((uint32_t)gbif_get(packet, 8, 4));
    return 0;
  }
  static int read(void*, uint8_t*) { return -1; }
};

TEST_F(Link, ProxyServesOnlyConnectedClientsAndWellFormedPackets) {
  EngineState* e = cop_engine(rng3, 0);
  gbif_client saved = e->gbif.client;
  TestClient tc;
  tc.engine = e;
  gbif_client mine{&tc, TestClient::write, TestClient::read};
  gbif_proxy_connect_client(e, &mine);
  uint8_t packet[GBIF_PACKET_BYTES] = {0};
  gbif_put(packet, 0, 4, GBIF_IN_READ);
  gbif_put(packet, 8, 8, SRC_AT);
  gbif_put(packet, 25, 1, 16);
  EXPECT_EQ(Engine_Inbound_Read(pbic3, packet, TestClient::write, &tc), 0);
  int stranger = 0;
  EXPECT_EQ(Engine_Inbound_Read(pbic3, packet, TestClient::write, &stranger), -1);
  gbif_put(packet, 25, 1, 200);  // more than a 128-byte piece
  EXPECT_EQ(Engine_Inbound_Read(pbic3, packet, TestClient::write, &tc), -1);
  gbif_put(packet, 0, 4, 9);  // no such type
  EXPECT_EQ(Engine_Inbound_Write(e, pbic3, packet, TestClient::write, &tc), -1);

  // A read of 200 bytes from 0x1070 goes out in pieces of 16, 128 and 56 bytes.
  tc.read_sizes.clear();
  cop_request_info r{};
  r.AT = 1;
  std::vector<uint8_t> sink(200);
  e->gbif.read_pending = false;
  do_inbound_gbif_read(e, &r, 0, 0x1070, 200, sink.data());
  EXPECT_EQ(tc.read_sizes, (std::vector<int>{16, 128, 56}));

  // An interrupt entry that the queue takes is answered with success.
  IMQ_regs regs;
  ASSERT_TRUE(set_IMQ_reg(cmp3, 4, &regs));
  EngineState* c0 = cop_engine(cmp3, 0);
  gbif_client cmp_saved = c0->gbif.client;
  gbif_proxy_connect_client(c0, &mine);
  CMP_write_reg(nullptr, cmp3, 0x80 + 0x40 * 4 + 0x08, RING_AT, 8);
  CMP_write_reg(nullptr, cmp3, 0x80 + 0x40 * 4 + 0x10, 0xFFFFFFFFFFFFF000ull, 8);
  uint8_t entry[64] = {0};
  tc.write_status.clear();
  EXPECT_EQ(do_inbound_gbif_write(c0, &r, 0, 0, 64, GBIF_IN_F_INTERRUPT, entry), 0);
  EXPECT_EQ(tc.write_status, (std::vector<uint32_t>{GBIF_WRITE_OK}));
  CMP_write_reg(nullptr, cmp3, 0x80 + 0x40 * 4 + 0x10, 0, 8);
  c0->gbif.client = cmp_saved;
  e->gbif.client = saved;
}

TEST_F(Link, RegisterAccessesOfALinkedPageArePackets) {
  uint64_t page = pbic3->pa_start + PBIC_REG_PAGE_BYTES;
  MemoryClient* client = sim.T->memclient;
  CMP_write_reg(nullptr, cmp3, 0x80, 0x123, 8);
  uint64_t v = 0;
  EXPECT_EQ(Read_Mapped_Memory_Reg(client, page + 0x80, 8, &v, 0, 0), 1);
  EXPECT_EQ(v, 0x123u);
  EXPECT_EQ(Write_Mapped_Memory_Reg(client, page + 0x80, 8, 0x456, 0, 0), 1);
  CMP_read_reg(nullptr, cmp3, 0x80, &v, 8);
  EXPECT_EQ(v, 0x456u);
  EXPECT_EQ(Write_Mapped_Memory_Reg(client, page + 0x80, 4, 1, 0, 0), 0);  // 4 bytes
  CMP_write_reg(nullptr, cmp3, 0x80, 0, 8);
}

}  // namespace
