// The vector crypto instructions: the AES round steps, the AES S-box, the
// SHA-2 sigma functions, the carry-less polynomial multiply-sums and
// vpermxor. All work on big-endian element numbers whatever the byte order
// of the thread, and change nothing but the target register and the PC.
#include <cstdint>

#include "vector/vec_crypto.h"
#include "foundation/messages.h"
#include "processor/exception.h"
#include "vector/vmx_frame.h"

namespace {

// ---------------------------------------------------------------------------
// GF(2^8) with the AES reduction polynomial x^8 + x^4 + x^3 + x + 1.

constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
  uint8_t p = 0;
  for (int i = 0; i < 8; i++) {
    // Addition in this field is XOR, so each set bit of b adds the current multiple of a without
    // carries.
    if (b & 1) p ^= a;
    bool carry = a & 0x80;
    a = (uint8_t)(a << 1);
    // The bit shifted out stands for x^8, which the polynomial replaces by 0x1B: doubling 0x80
    // gives 0x1B. The bit has to be saved before the shift because the cast to a byte drops it.
    if (carry) a ^= 0x1B;
    b >>= 1;
  }
  return p;
}

constexpr uint8_t gf_inverse(uint8_t a) {
  // Zero has no inverse. The S-box construction takes it as zero, which makes entry 0 just the
  // constant 0x63.
  if (a == 0) return 0;
  // a^254 = a^-1 in GF(2^8).
  uint8_t result = 1, base = a;
  // Square and multiply: base runs through a, a^2, a^4 and so on. Since 254 is 11111110 in binary,
  // the first power is skipped and the other seven are multiplied together.
  for (int e = 254; e; e >>= 1) {
    if (e & 1) result = gf_mul(result, base);
    base = gf_mul(base, base);
  }
  return result;
}

// The operands are promoted to int, so the left shift keeps the high bits until the cast drops
// them. The right shift has by then brought them in at the bottom.
constexpr uint8_t rotl8(uint8_t x, int n) { return (uint8_t)((x << n) | (x >> (8 - n))); }

// Each entry holds a byte value in a 32-bit word, so the users cast back to uint8_t.
struct SBoxes {
  uint32_t forward[256];
  uint32_t inverse[256];
};

// The S-box is the multiplicative inverse followed by the affine map with
// constant 0x63; the inverse box is its inverse permutation.
constexpr SBoxes make_sboxes() {
  SBoxes s{};
  for (int i = 0; i < 256; i++) {
    uint8_t b = gf_inverse((uint8_t)i);
    uint8_t v = (uint8_t)(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
    s.forward[i] = v;
    // The forward map is a permutation of the 256 byte values, so this fills each inverse entry
    // exactly once. For i = 0, v is 0x63 and inverse[0x63] becomes 0.
    s.inverse[v] = (uint32_t)i;
  }
  return s;
}

// Both tables are built at compile time, so no setup call has to run before the first instruction.
constexpr SBoxes sboxes = make_sboxes();
// Known entries are checked during the build: a slip in the field arithmetic or the affine step
// stops compilation instead of giving wrong ciphertext.
static_assert(sboxes.forward[0x00] == 0x63 && sboxes.forward[0x63] == 0xFB &&
                  sboxes.forward[0x53] == 0xED,
              "AES S-box");
static_assert(sboxes.inverse[0x63] == 0x00 && sboxes.inverse[0xED] == 0x53, "AES inverse S-box");

// Bytes of a register value in ISA order: byte 0 is the most significant.
struct Bytes16 {
  uint8_t b[16];
};

Bytes16 to_bytes(const VRegValue& v) {
  Bytes16 out;
  // q_uval8[0] is the least significant byte, so the index is mirrored. The AES and permute tables
  // below rely on this numbering, and from_bytes must mirror it in the same way.
  for (int i = 0; i < 16; i++) out.b[i] = v.q_uval8[15 - i];
  return out;
}

VRegValue from_bytes(const Bytes16& x) {
  VRegValue v;
  for (int i = 0; i < 16; i++) v.q_uval8[15 - i] = x.b[i];
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building blocks.

uint8_t Xor_Byte_Bits(int count, uint8_t byte, int b0, int b1, int b2, int b3, int b4, int b5) {
  // Bit numbers count from the most significant bit, hence the shift by 7 minus the number. Only
  // the first count entries are used, and the bound of 6 keeps the index inside the array.
  const int bits[6] = {b0, b1, b2, b3, b4, b5};
  uint8_t x = 0;
  // Gives the parity of the chosen bits: for 0x88 with bits 0 and 4 both are set and the result is
  // 0.
  for (int i = 0; i < count && i < 6; i++) x ^= (uint8_t)((byte >> (7 - bits[i])) & 1);
  return x;
}

uint8_t AES_Xor4_Bytes(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint8_t)(a ^ b ^ c ^ d);
}

uint16_t Xor16_Bits(uint16_t a, uint16_t b) { return (uint16_t)(a ^ b); }
uint32_t Xor32_Bits(uint32_t a, uint32_t b) { return a ^ b; }
uint64_t Xor64_Bits(uint64_t a, uint64_t b) { return a ^ b; }
VRegValue Xor128_Bits(const VRegValue& a, const VRegValue& b) {
  VRegValue r;
  r.q_uval64[0] = a.q_uval64[0] ^ b.q_uval64[0];
  r.q_uval64[1] = a.q_uval64[1] ^ b.q_uval64[1];
  return r;
}

// The product by 2 is xtime, formed bit by bit from the input bits (bit 0
// the most significant): b1, b2, b3, b0^b4, b0^b5, b6, b0^b7, b0.
uint8_t AES_GF_Mul2(uint8_t x) {
  // Bit 0 is the one shifted out, and it feeds back into the four places of 0x1B. For x = 0x80
  // only those terms are set, so the result is 0x1B, as in gf_mul.
  return (uint8_t)(Xor_Byte_Bits(1, x, 1) << 7 | Xor_Byte_Bits(1, x, 2) << 6 |
                   Xor_Byte_Bits(1, x, 3) << 5 | Xor_Byte_Bits(2, x, 0, 4) << 4 |
                   Xor_Byte_Bits(2, x, 0, 5) << 3 | Xor_Byte_Bits(1, x, 6) << 2 |
                   Xor_Byte_Bits(2, x, 0, 7) << 1 | Xor_Byte_Bits(1, x, 0));
}
// The larger factors are built by XOR of doublings: 3 is 2 + 1, 9 is 8 + 1, 11 is 8 + 2 + 1, 13 is
// 8 + 4 + 1 and 14 is 8 + 4 + 2.
uint8_t AES_GF_Mul3(uint8_t x) { return (uint8_t)(AES_GF_Mul2(x) ^ x); }
uint8_t AES_GF_Mul9(uint8_t x) { return (uint8_t)(AES_GF_Mul2(AES_GF_Mul2(AES_GF_Mul2(x))) ^ x); }
uint8_t AES_GF_Mul11(uint8_t x) {
  return (uint8_t)(AES_GF_Mul2(AES_GF_Mul2(AES_GF_Mul2(x))) ^ AES_GF_Mul2(x) ^ x);
}
uint8_t AES_GF_Mul13(uint8_t x) {
  return (uint8_t)(AES_GF_Mul2(AES_GF_Mul2(AES_GF_Mul2(x))) ^ AES_GF_Mul2(AES_GF_Mul2(x)) ^ x);
}
// 14 is even, so unlike the other factors this one has no plain x term.
uint8_t AES_GF_Mul14(uint8_t x) {
  return (uint8_t)(AES_GF_Mul2(AES_GF_Mul2(AES_GF_Mul2(x))) ^ AES_GF_Mul2(AES_GF_Mul2(x)) ^
                   AES_GF_Mul2(x));
}

VRegValue AES_SubBytes(const VRegValue& v) {
  Bytes16 x = to_bytes(v);
  // Each byte is replaced on its own without moving, so this step gives the same result before or
  // after ShiftRows.
  for (uint8_t& b : x.b) b = (uint8_t)sboxes.forward[b];
  return from_bytes(x);
}

VRegValue AES_InvSubBytes(const VRegValue& v) {
  Bytes16 x = to_bytes(v);
  for (uint8_t& b : x.b) b = (uint8_t)sboxes.inverse[b];
  return from_bytes(x);
}

static VRegValue permute_bytes(const VRegValue& v, const int (&p)[16]) {
  Bytes16 x = to_bytes(v), r;
  // p[k] names the source of byte k, not its destination. The copy goes to a separate array
  // because reading from a half-permuted one would pick up moved bytes.
  for (int k = 0; k < 16; k++) r.b[k] = x.b[p[k]];
  return from_bytes(r);
}

VRegValue AES_ShiftRows(const VRegValue& v) {
  // The state is stored by columns, so byte k is in row k mod 4. Row r takes its byte from r
  // columns further on: position 1 reads byte 5 and position 2 reads byte 10. Row 0 stays.
  static const int p[16] = {0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11};
  return permute_bytes(v, p);
}

VRegValue AES_InvShiftRows(const VRegValue& v) {
  // The inverse moves row r back by r columns. ShiftRows takes byte 5 to position 1, and here
  // position 5 reads byte 1 again.
  static const int p[16] = {0, 13, 10, 7, 4, 1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3};
  return permute_bytes(v, p);
}

VRegValue AES_MixColumns(const VRegValue& v) {
  Bytes16 x = to_bytes(v), r;
  for (int c = 0; c < 4; c++) {
    const uint8_t* s = &x.b[4 * c];
    // Each output byte mixes all four bytes of its column with factors 2, 3, 1, 1, turned one
    // place further per row. Results go to r because the old column is needed until the last row.
    // The column DB 13 53 45 gives AD ^ 35 ^ 53 ^ 45 = 8E in row 0.
    r.b[4 * c + 0] = AES_Xor4_Bytes(AES_GF_Mul2(s[0]), AES_GF_Mul3(s[1]), s[2], s[3]);
    r.b[4 * c + 1] = AES_Xor4_Bytes(s[0], AES_GF_Mul2(s[1]), AES_GF_Mul3(s[2]), s[3]);
    r.b[4 * c + 2] = AES_Xor4_Bytes(s[0], s[1], AES_GF_Mul2(s[2]), AES_GF_Mul3(s[3]));
    r.b[4 * c + 3] = AES_Xor4_Bytes(AES_GF_Mul3(s[0]), s[1], s[2], AES_GF_Mul2(s[3]));
  }
  return from_bytes(r);
}

VRegValue AES_InvMixColumns(const VRegValue& v) {
  Bytes16 x = to_bytes(v), r;
  for (int c = 0; c < 4; c++) {
    const uint8_t* s = &x.b[4 * c];
    // The factors 14, 11, 13, 9 form the inverse of the matrix in AES_MixColumns and rotate by row
    // in the same way, so applying both functions gives back the state.
    r.b[4 * c + 0] = AES_Xor4_Bytes(AES_GF_Mul14(s[0]), AES_GF_Mul11(s[1]), AES_GF_Mul13(s[2]),
                                    AES_GF_Mul9(s[3]));
    r.b[4 * c + 1] = AES_Xor4_Bytes(AES_GF_Mul9(s[0]), AES_GF_Mul14(s[1]), AES_GF_Mul11(s[2]),
                                    AES_GF_Mul13(s[3]));
    r.b[4 * c + 2] = AES_Xor4_Bytes(AES_GF_Mul13(s[0]), AES_GF_Mul9(s[1]), AES_GF_Mul14(s[2]),
                                    AES_GF_Mul11(s[3]));
    r.b[4 * c + 3] = AES_Xor4_Bytes(AES_GF_Mul11(s[0]), AES_GF_Mul13(s[1]), AES_GF_Mul9(s[2]),
                                    AES_GF_Mul14(s[3]));
  }
  return from_bytes(r);
}

// ---------------------------------------------------------------------------
// SHA-2 sigma functions.

static uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
// n must be 1 to 63: at 0 the left shift would be by the full 64 bits, which is undefined. The
// callers pass constants inside that range; rotr32 needs 1 to 31 likewise.
static uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

uint32_t SHA256_Sigma(uint32_t x, int selector) {
  // The selector is 2 * ST plus one SIX bit. Values 0 and 1 are the message-schedule functions,
  // whose last term is a plain shift that loses bits; 2 and 3 are the round functions, made of
  // three rotations. For x = 1 and selector 0, the terms 0x02000000, 0x00004000 and 0 give
  // 0x02004000.
  switch (selector & 3) {
    case 0:
      return Xor32_Bits(Xor32_Bits(rotr32(x, 7), rotr32(x, 18)), x >> 3);
    case 1:
      return Xor32_Bits(Xor32_Bits(rotr32(x, 17), rotr32(x, 19)), x >> 10);
    case 2:
      return Xor32_Bits(Xor32_Bits(rotr32(x, 2), rotr32(x, 13)), rotr32(x, 22));
    default:
      return Xor32_Bits(Xor32_Bits(rotr32(x, 6), rotr32(x, 11)), rotr32(x, 25));
  }
}

uint64_t SHA512_Sigma(uint64_t x, int selector) {
  // Selected as in SHA256_Sigma, with the rotation and shift counts of SHA-512 for 64-bit words.
  switch (selector & 3) {
    case 0:
      return Xor64_Bits(Xor64_Bits(rotr64(x, 1), rotr64(x, 8)), x >> 7);
    case 1:
      return Xor64_Bits(Xor64_Bits(rotr64(x, 19), rotr64(x, 61)), x >> 6);
    case 2:
      return Xor64_Bits(Xor64_Bits(rotr64(x, 28), rotr64(x, 34)), rotr64(x, 39));
    default:
      return Xor64_Bits(Xor64_Bits(rotr64(x, 14), rotr64(x, 18)), rotr64(x, 41));
  }
}

// ---------------------------------------------------------------------------
// Carry-less multiply-sum: elements of `width` bits (8, 16, 32 or 64); each
// result element of twice the width is the sum of the products of an
// even-odd pair.

static unsigned __int128 clmul(uint64_t a, uint64_t b) {
  unsigned __int128 p = 0;
  // Long multiplication with XOR in place of addition, so no carries arise: 3 times 3 is 3 ^ 6 =
  // 5. Widening a before the shift keeps the high half, and a product has at most 127 bits.
  for (int k = 0; k < 64; k++)
    if ((b >> k) & 1) p ^= (unsigned __int128)a << k;
  return p;
}

VRegValue Polynomial_Multiply_Sum(const VRegValue& a, const VRegValue& b, int width) {
  unsigned __int128 va = a.q_uval128, vb = b.q_uval128;
  // Cuts out one element. width must be 8, 16, 32 or 64, so that an element fits the 64-bit inputs
  // of clmul.
  unsigned __int128 mask = width == 64 ? ~(uint64_t)0 : (((unsigned __int128)1 << width) - 1);
  int elements = 128 / width;
  unsigned __int128 result = 0;
  for (int k = 0; k < elements / 2; k++) {
    // Element i (big-endian numbering) lies at bit offset (elements-1-i)*width
    // from the least significant end.
    unsigned __int128 sum = 0;
    for (int i = 2 * k; i <= 2 * k + 1; i++) {
      // At width 8, element 0 sits at bit 120 and element 15 at bit 0.
      int shift = (elements - 1 - i) * width;
      uint64_t ea = (uint64_t)((va >> shift) & mask);
      uint64_t eb = (uint64_t)((vb >> shift) & mask);
      // The sum of the two products is an XOR too, so it cannot grow beyond the width of one
      // product.
      sum ^= clmul(ea, eb);
    }
    // Result elements are twice as wide and half as many: at width 8, pair 0 goes to bit 112. A
    // product of two width-bit elements has at most 2 * width - 1 bits, so it stays clear of its
    // neighbour. At width 64 there is one pair and the shift is 0.
    int shift = (elements / 2 - 1 - k) * 2 * width;
    if (width == 64)
      result = sum;
    else
      result |= sum << shift;
  }
  VRegValue r;
  r.q_uval128 = result;
  return r;
}

VRegValue Permute_Xor(const VRegValue& a, const VRegValue& b, const VRegValue& c) {
  Bytes16 xa = to_bytes(a), xb = to_bytes(b), xc = to_bytes(c), r;
  // The high half of each control byte picks a byte of a and the low half a byte of b. A control
  // byte of 0x3A gives a[3] ^ b[10]. Four bits cannot index beyond byte 15.
  for (int i = 0; i < 16; i++) r.b[i] = (uint8_t)(xa.b[xc.b[i] >> 4] ^ xb.b[xc.b[i] & 0xF]);
  return from_bytes(r);
}

// ---------------------------------------------------------------------------
// The instructions.

namespace {

// SIM_CTRL bit 2 turns the AES and SHA instructions off.
constexpr uint64_t SIM_CTRL_VMX_CRYPTO_DIS = 0x2000000000000000ull;

// Says only whether the SIM_CTRL switch applies. With none, the other two checks are still made.
enum class Gate { crypto_switch, none };

// The common frame: the crypto switch (AES and SHA only), the 2.06 gate and
// the vector availability check. 1 when the instruction may run.
int crypto_gates(IOPDesc* iop, Gate gate, const char* reason) {
  // The switch is tested first, so a disabled instruction raises the illegal-instruction interrupt
  // before the architecture level or vector availability is looked at.
  if (gate == Gate::crypto_switch && (iGET_SIM_CTRL(iop) & SIM_CTRL_VMX_CRYPTO_DIS)) {
    sim_do_warning(WARN_SERIOUS, "%s", reason);
    interrupt_IllegalInstruction(iop, reason);
    return 0;
  }
  if (!Check_PCR_V206(iop)) return 0;
  return VMX_Available_Check(iop);
}

// Runs only after the gates have passed and the result is computed, so a refused instruction
// changes neither VRT nor the PC here.
EXEStatus finish(IOPDesc* iop, const VRegValue& result) {
  SET_VRT(iop, result);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

}  // namespace

// Defines the whole semantic routine for one mnemonic. The compute expression is pasted into the
// function body, so it may use a, b, c and iop by those names. The sources are copied before
// finish writes VRT, so the target may be one of them. All three are fetched even where an
// instruction uses fewer, and the void casts silence the unused-variable warnings.
#define CRYPTO_ROUTINE(mnemonic, gate, compute)                                                 \
  extern "C" EXEStatus semantic_##mnemonic(IOPDesc* iop) {                                      \
    if (!crypto_gates(iop, gate, #mnemonic " SIM_CTRL_VMX_CRYPTO_DIS = 1")) return EXE_FAILURE; \
    const VRegValue a = Fetch_VRA(iop), b = Fetch_VRB(iop), c = Fetch_VRC(iop);                 \
    (void)a;                                                                                    \
    (void)b;                                                                                    \
    (void)c;                                                                                    \
    return finish(iop, compute);                                                                \
  }

// One round on state a with round key b: substitute, shift rows, mix columns, add the key. The
// last round leaves out the mixing. vncipher adds the key before the inverse mixing, so it takes
// the encryption round keys unchanged, in reverse order, with no transformed key schedule.
CRYPTO_ROUTINE(vcipher, Gate::crypto_switch,
               Xor128_Bits(AES_MixColumns(AES_ShiftRows(AES_SubBytes(a))), b))
CRYPTO_ROUTINE(vcipherlast, Gate::crypto_switch, Xor128_Bits(AES_ShiftRows(AES_SubBytes(a)), b))
CRYPTO_ROUTINE(vncipher, Gate::crypto_switch,
               AES_InvMixColumns(Xor128_Bits(AES_InvSubBytes(AES_InvShiftRows(a)), b)))
CRYPTO_ROUTINE(vncipherlast, Gate::crypto_switch,
               Xor128_Bits(AES_InvSubBytes(AES_InvShiftRows(a)), b))
CRYPTO_ROUTINE(vsbox, Gate::crypto_switch, AES_SubBytes(a))
CRYPTO_ROUTINE(vpmsumb, Gate::none, Polynomial_Multiply_Sum(a, b, 8))
CRYPTO_ROUTINE(vpmsumh, Gate::none, Polynomial_Multiply_Sum(a, b, 16))
CRYPTO_ROUTINE(vpmsumw, Gate::none, Polynomial_Multiply_Sum(a, b, 32))
CRYPTO_ROUTINE(vpmsumd, Gate::none, Polynomial_Multiply_Sum(a, b, 64))
CRYPTO_ROUTINE(vpermxor, Gate::none, Permute_Xor(a, b, c))

// ST and SIX (SIX bit 0 is its most significant bit).
static VRegValue sha_sigma_words(uint32_t word, const VRegValue& a) {
  OperandsOf<II_vshasigmaw> o{word};
  // st is shared by all elements and picks the message-schedule or round functions; six then picks
  // between the two of that group for each element separately.
  uint32_t st = o.st(), six = o.six();
  VRegValue r;
  // Word i uses SIX bit i, counted from the most significant. With six = 0b1000 and st = 1, word 0
  // gets selector 3 and the other words selector 2.
  for (unsigned i = 0; i < 4; i++)
    vmx_set_word(r, i, SHA256_Sigma(vmx_word(a, i), (int)(2 * st + ((six >> (3 - i)) & 1))));
  return r;
}

static VRegValue sha_sigma_doublewords(uint32_t word, const VRegValue& a) {
  OperandsOf<II_vshasigmad> o{word};
  uint32_t st = o.st(), six = o.six();
  VRegValue r;
  // Doubleword i uses SIX bit 2 * i, so only bits 0 and 2 matter here. With six = 0b0010,
  // doubleword 0 gets selector 2 * st and doubleword 1 gets 2 * st + 1.
  for (unsigned i = 0; i < 2; i++)
    vmx_set_dw(r, i, SHA512_Sigma(vmx_dw(a, i), (int)(2 * st + ((six >> (3 - 2 * i)) & 1))));
  return r;
}

// ST and SIX are fields of the instruction, not register contents, so the instruction word is
// passed along with a, while b and c go unused.
CRYPTO_ROUTINE(vshasigmaw, Gate::crypto_switch, sha_sigma_words(iop->instbody, a))
CRYPTO_ROUTINE(vshasigmad, Gate::crypto_switch, sha_sigma_doublewords(iop->instbody, a))
