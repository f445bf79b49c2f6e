// The vector crypto instructions run as instruction words on a whole machine:
// the AES rounds against the published AES-128 example, the S-box, the SHA-2
// sigma functions, the carry-less multiply-sums, vpermxor, and the crypto
// disable switch.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "processor/thread_state.h"
#include "support/sim_fixture.h"
#include "vector/vec_crypto.h"

namespace {

using Block = std::array<uint8_t, 16>;

// VX-form word: opcode 4, VRT, VRA, VRB, extended opcode.
uint32_t vx(uint32_t xo, int vt, int va, int vb) {
  return 0x10000000u | vt << 21 | va << 16 | vb << 11 | xo;
}
uint32_t va_form(uint32_t xo, int vt, int va, int vb, int vc) {
  return 0x10000000u | vt << 21 | va << 16 | vb << 11 | vc << 6 | xo;
}
constexpr uint32_t VCIPHER = 0x508, VCIPHERLAST = 0x509, VNCIPHER = 0x548, VNCIPHERLAST = 0x549,
                   VSBOX = 0x5C8, VSHASIGMAW = 0x682, VSHASIGMAD = 0x6C2, VPMSUMB = 0x408,
                   VPMSUMH = 0x448, VPMSUMW = 0x488, VPMSUMD = 0x4C8, VPERMXOR = 0x2D;

void set_block(SimMachine& sim, int vr, const Block& b) {
  uint64_t hi = 0, lo = 0;
  for (int i = 0; i < 8; i++) {
    hi = hi << 8 | b[i];
    lo = lo << 8 | b[8 + i];
  }
  sim.set_vr(vr, hi, lo);
}

Block get_block(SimMachine& sim, int vr) {
  Block b;
  uint64_t hi = sim.vr_hi(vr), lo = sim.vr_lo(vr);
  for (int i = 0; i < 8; i++) {
    b[i] = (uint8_t)(hi >> (56 - 8 * i));
    b[8 + i] = (uint8_t)(lo >> (56 - 8 * i));
  }
  return b;
}

Block hex_block(const char* hex) {
  Block b{};
  for (int i = 0; i < 16; i++) {
    unsigned v = 0;
    sscanf(hex + 2 * i, "%2x", &v);
    b[i] = (uint8_t)v;
  }
  return b;
}

Block filled(uint8_t v) {
  Block b;
  b.fill(v);
  return b;
}

// The AES-128 key schedule of the published example, computed with the
// S-box of the routines under test (checked by its own published values).
std::array<Block, 11> round_keys(const Block& key) {
  std::array<Block, 11> rk;
  rk[0] = key;
  uint8_t rcon = 1;
  for (int r = 1; r <= 10; r++) {
    const Block& p = rk[r - 1];
    uint8_t t[4] = {p[13], p[14], p[15], p[12]};
    VRegValue v{};
    for (int i = 0; i < 4; i++) v.q_uval8[15 - i] = t[i];
    VRegValue s = AES_SubBytes(v);
    for (int i = 0; i < 4; i++) t[i] = s.q_uval8[15 - i];
    t[0] ^= rcon;
    rcon = AES_GF_Mul2(rcon);
    for (int i = 0; i < 16; i++) {
      uint8_t prev = i < 4 ? t[i] : rk[r][i - 4];
      rk[r][i] = (uint8_t)(p[i] ^ prev);
    }
  }
  return rk;
}

struct Crypto : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  void SetUp() override { sim.reset(true); }
  // Runs one word with the sources given, returns VR3.
  Block run(uint32_t word, const Block& a, const Block& b = Block{}, const Block& c = Block{}) {
    set_block(sim, 1, a);
    set_block(sim, 2, b);
    set_block(sim, 4, c);
    sim.exec(word);
    EXPECT_FALSE(sim.interrupted());
    return get_block(sim, 3);
  }
};

TEST_F(Crypto, PublishedAes128ExampleEncryptsAndDecrypts) {
  const Block input = hex_block("3243f6a8885a308d313198a2e0370734");
  const Block output = hex_block("3925841d02dc09fbdc118597196a0b32");
  auto rk = round_keys(hex_block("2b7e151628aed2a6abf7158809cf4f3c"));
  ASSERT_EQ(rk[10], hex_block("d014f9a8c9ee2589e13f0cc8b6630ca6"));

  for (bool le : {true, false}) {
    sim.reset(le);
    Block state;
    for (int i = 0; i < 16; i++) state[i] = (uint8_t)(input[i] ^ rk[0][i]);
    for (int r = 1; r <= 10; r++) {
      set_block(sim, 1, state);
      set_block(sim, 2, rk[r]);
      sim.exec(vx(r < 10 ? VCIPHER : VCIPHERLAST, 1, 1, 2));
      ASSERT_FALSE(sim.interrupted());
      state = get_block(sim, 1);  // the target may be a source
    }
    EXPECT_EQ(state, output) << (le ? "little-endian" : "big-endian");

    for (int i = 0; i < 16; i++) state[i] = (uint8_t)(state[i] ^ rk[10][i]);
    for (int r = 9; r >= 0; r--) {
      set_block(sim, 1, state);
      set_block(sim, 2, rk[r]);
      sim.exec(vx(r > 0 ? VNCIPHER : VNCIPHERLAST, 3, 1, 2));
      ASSERT_FALSE(sim.interrupted());
      state = get_block(sim, 3);
    }
    EXPECT_EQ(state, input);
  }
}

TEST_F(Crypto, SboxAndSingleRounds) {
  EXPECT_EQ(run(vx(VSBOX, 3, 1, 0), filled(0x00)), filled(0x63));
  EXPECT_EQ(run(vx(VSBOX, 3, 1, 0), filled(0x63)), filled(0xFB));
  EXPECT_EQ(run(vx(VCIPHERLAST, 3, 1, 2), filled(0)), filled(0x63));
  EXPECT_EQ(run(vx(VCIPHER, 3, 1, 2), filled(0)), filled(0x63));
  EXPECT_EQ(run(vx(VNCIPHERLAST, 3, 1, 2), filled(0x63)), filled(0));
}

TEST_F(Crypto, ShaSigmaFunctions) {
  // Word results for x = 0x80000001 under each selector; SIX bit i chooses
  // word i's function within the ST group.
  const uint32_t x = 0x80000001u;
  for (int st = 0; st < 2; st++)
    for (int six : {0x0, 0x5, 0xA, 0xF}) {
      sim.set_vr(1, (uint64_t)x << 32 | x, (uint64_t)x << 32 | x);
      sim.exec(0x10000000u | 3 << 21 | 1 << 16 | st << 15 | six << 11 | VSHASIGMAW);
      ASSERT_FALSE(sim.interrupted());
      for (int i = 0; i < 4; i++) {
        uint32_t want = SHA256_Sigma(x, 2 * st + ((six >> (3 - i)) & 1));
        uint64_t dw = i < 2 ? sim.vr_hi(3) : sim.vr_lo(3);
        uint32_t got = (uint32_t)(dw >> (i % 2 ? 0 : 32));
        EXPECT_EQ(got, want) << "st " << st << " six " << six << " word " << i;
      }
    }
  // sigma0 of SHA-256 from its definition on one value.
  EXPECT_EQ(SHA256_Sigma(0x00000001u, 0), 0x02004000u);
  // vshasigmad ignores SIX bits 1 and 3.
  sim.set_vr(1, 0x0123456789ABCDEFull, 0xFEDCBA9876543210ull);
  sim.exec(0x10000000u | 3 << 21 | 1 << 16 | 1 << 15 | 0xA << 11 | VSHASIGMAD);
  uint64_t h1 = sim.vr_hi(3), l1 = sim.vr_lo(3);
  sim.exec(0x10000000u | 3 << 21 | 1 << 16 | 1 << 15 | 0xF << 11 | VSHASIGMAD);
  EXPECT_EQ(sim.vr_hi(3), h1);
  EXPECT_EQ(sim.vr_lo(3), l1);
  EXPECT_EQ(h1, SHA512_Sigma(0x0123456789ABCDEFull, 3));
  EXPECT_EQ(l1, SHA512_Sigma(0xFEDCBA9876543210ull, 3));
}

TEST_F(Crypto, CarrylessMultiplySums) {
  EXPECT_EQ(run(vx(VPMSUMB, 3, 1, 2), filled(0xFF), filled(0xFF)), filled(0));
  Block one{};
  one[0] = 1;
  Block want{};
  want[1] = 1;  // halfword 0 = 0x0001
  EXPECT_EQ(run(vx(VPMSUMB, 3, 1, 2), one, one), want);

  EXPECT_EQ(run(vx(VPMSUMD, 3, 1, 2), filled(0xFF), filled(0xFF)), filled(0));
  Block dw1{};
  dw1[7] = 1;  // the value 1 in doubleword 0
  Block v1{};
  v1[15] = 1;
  EXPECT_EQ(run(vx(VPMSUMD, 3, 1, 2), dw1, dw1), v1);

  // (x+1)(x+1) = x^2+1 in every word pair element; both products of a pair
  // are equal, so they cancel, unless only one element of the pair is set.
  Block w{};
  w[3] = 3;  // word 0 = 3, word 1 = 0
  Block w_want{};
  w_want[7] = 5;  // doubleword 0 = 5
  EXPECT_EQ(run(vx(VPMSUMW, 3, 1, 2), w, w), w_want);
  Block h{};
  h[1] = 3;
  Block h_want{};
  h_want[3] = 5;
  EXPECT_EQ(run(vx(VPMSUMH, 3, 1, 2), h, h), h_want);
}

TEST_F(Crypto, PermuteXor) {
  Block a, b;
  for (int i = 0; i < 16; i++) {
    a[i] = (uint8_t)(0x10 + i);
    b[i] = (uint8_t)(0xA0 + i);
  }
  EXPECT_EQ(run(va_form(VPERMXOR, 3, 1, 2, 4), a, b, filled(0)), filled(0x10 ^ 0xA0));
  EXPECT_EQ(run(va_form(VPERMXOR, 3, 1, 2, 4), a, b, filled(0x0F)), filled(0x10 ^ 0xAF));
}

TEST_F(Crypto, DisableSwitchStopsOnlyAesAndSha) {
  sim.T->_SIM_CTRL.value = 0x2000000000000000ull;
  set_block(sim, 3, filled(0x5A));
  const uint64_t msr = sim.msr();  // an interrupt changes the MSR: restored after each
  for (uint32_t xo :
       {VCIPHER, VCIPHERLAST, VNCIPHER, VNCIPHERLAST, VSBOX, VSHASIGMAW, VSHASIGMAD}) {
    sim.exec(vx(xo, 3, 1, 2));
    EXPECT_TRUE(sim.interrupted()) << std::hex << xo;
    EXPECT_EQ(get_block(sim, 3), filled(0x5A));
    sim.set_msr(msr);
  }
  for (uint32_t word : {vx(VPMSUMW, 3, 1, 2), va_form(VPERMXOR, 3, 1, 2, 4)}) {
    sim.exec(word);
    EXPECT_FALSE(sim.interrupted()) << std::hex << word << " vector " << sim.vector();
  }
  sim.T->_SIM_CTRL.value = 0;
}

TEST_F(Crypto, VectorUnavailable) {
  sim.set_msr(sim.msr() & ~SimMachine::MSR_VEC);
  sim.exec(vx(VPMSUMD, 3, 1, 2));
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), 0xF20u);
}

}  // namespace
