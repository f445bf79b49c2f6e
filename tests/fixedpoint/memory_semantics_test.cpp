// Loads and stores in both byte orders, page crossing and alignment rules,
// update forms, multiple and string accesses, quadwords, reservations
// between memory clients (and between host threads), load-and-reserve and
// store-conditional of every width, cache and synchronisation instructions,
// and the branches.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "fake_env.h"

using namespace fake;

extern "C" {
// One shared signature, a descriptor in and a status out, lets Cpu::exec and the case tables below
// hold these handlers as plain function pointers.
EXEStatus semantic_lbz(IOPDesc*);
EXEStatus semantic_lhz(IOPDesc*);
EXEStatus semantic_lha(IOPDesc*);
EXEStatus semantic_lwz(IOPDesc*);
EXEStatus semantic_lwzu(IOPDesc*);
EXEStatus semantic_lbzu(IOPDesc*);
EXEStatus semantic_lwa(IOPDesc*);
EXEStatus semantic_ld(IOPDesc*);
EXEStatus semantic_lhbrx(IOPDesc*);
EXEStatus semantic_lwbrx(IOPDesc*);
EXEStatus semantic_ldbrx(IOPDesc*);
EXEStatus semantic_lhax(IOPDesc*);
EXEStatus semantic_stb(IOPDesc*);
EXEStatus semantic_sth(IOPDesc*);
EXEStatus semantic_stw(IOPDesc*);
EXEStatus semantic_stwu(IOPDesc*);
EXEStatus semantic_std(IOPDesc*);
EXEStatus semantic_stdu(IOPDesc*);
EXEStatus semantic_sthbrx(IOPDesc*);
EXEStatus semantic_stwbrx(IOPDesc*);
EXEStatus semantic_stdbrx(IOPDesc*);
EXEStatus semantic_stbcix(IOPDesc*);
EXEStatus semantic_lmw(IOPDesc*);
EXEStatus semantic_stmw(IOPDesc*);
EXEStatus semantic_lswi(IOPDesc*);
EXEStatus semantic_lswx(IOPDesc*);
EXEStatus semantic_stswi(IOPDesc*);
EXEStatus semantic_stswx(IOPDesc*);
EXEStatus semantic_lq(IOPDesc*);
EXEStatus semantic_stq(IOPDesc*);
EXEStatus semantic_lbarx(IOPDesc*);
EXEStatus semantic_lharx(IOPDesc*);
EXEStatus semantic_lwarx(IOPDesc*);
EXEStatus semantic_ldarx(IOPDesc*);
EXEStatus semantic_lqarx(IOPDesc*);
EXEStatus semantic_stbcx_dot(IOPDesc*);
EXEStatus semantic_sthcx_dot(IOPDesc*);
EXEStatus semantic_stwcx_dot(IOPDesc*);
EXEStatus semantic_stwcx(IOPDesc*);
EXEStatus semantic_stdcx_dot(IOPDesc*);
EXEStatus semantic_stqcx_dot(IOPDesc*);
EXEStatus semantic_addi(IOPDesc*);
EXEStatus semantic_dcbz(IOPDesc*);
EXEStatus semantic_dcbt(IOPDesc*);
EXEStatus semantic_dcbst(IOPDesc*);
EXEStatus semantic_dcbf(IOPDesc*);
EXEStatus semantic_sync(IOPDesc*);
EXEStatus semantic_eieio(IOPDesc*);
EXEStatus semantic_wait(IOPDesc*);
EXEStatus semantic_b(IOPDesc*);
EXEStatus semantic_bc(IOPDesc*);
EXEStatus semantic_bclr(IOPDesc*);
EXEStatus semantic_bcctr(IOPDesc*);
}

namespace {

// 0x100 is a multiple of 128 and so also of 16. An access at A is therefore aligned for each width
// up to a quadword, and A starts a reservation granule.
constexpr uint64_t A = 0x100;

// Bundles a World of n threads with short accessors. The index i picks the thread and defaults to
// 0, so single-thread tests can leave it out.
struct Cpu {
  World w;
  explicit Cpu(int n = 1) : w(n) {}
  ThreadState& T(int i = 0) { return w.t(i).T; }
  // Returns a reference, so the same call sets a register before an instruction and reads it
  // afterwards.
  uint64_t& gpr(int n, int i = 0) { return T(i)._gpr[n].value; }
  // Writes straight into the memory array without running a store handler, so the thread's byte
  // order plays no part in how the bytes land.
  void bytes(uint64_t at, std::initializer_list<uint8_t> b) {
    uint64_t a = at;
    for (uint8_t x : b) w.mem[a++] = x;
  }
  // Builds a number from n bytes with the lowest address as the most significant byte, whatever
  // the thread's mode. Bytes 44 33 22 11 read as 0x44332211, so a little-endian store shows up
  // reversed. n must not exceed 8, or the first bytes are shifted out.
  uint64_t mem_be(uint64_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v = (v << 8) | w.mem[at + (uint64_t)i];
    return v;
  }
  // Has prepare build the descriptor for thread i and calls the handler on it directly. Operand
  // length and flags come from the caller, so a load of a sign-extending kind has to be given
  // IT_ALGEBRAIC here.
  EXEStatus exec(EXEStatus (*fn)(IOPDesc*), uint32_t word, const char* name = "insn",
                 uint16_t len = 0, uint64_t flags = 0, int i = 0) {
    return fn(prepare(w, i, word, name, len, flags));
  }
  // Replaces the whole MSR and keeps only 64-bit mode plus the chosen byte order. A test that
  // needs other MSR bits must set them after this call, not before.
  void little(bool on, int i = 0) { T(i)._MSR.value = MSR_SF | (on ? MSR_LE : 0); }
};

// One row of the load table: the handler, its encoded word, the length and flags to pass to exec,
// and the expected results.
struct LoadCase {
  const char* what;
  EXEStatus (*fn)(IOPDesc*);
  uint32_t word;
  uint16_t len;
  uint64_t flags;
  // Full 64-bit register values, so a row checks the zero or sign extension of the upper bits
  // along with the loaded bytes.
  uint64_t be, le;
};

TEST(LoadStore, LoadsInBothByteOrders) {
  // Memory at A: 80 01 02 03 04 05 06 07; r4 = A, r5 = 0.
  const LoadCase cases[] = {
      {"lbz", semantic_lbz, Encode_Instruction<II_lbz>({.rt = 3, .ra = 4}), 1, 0, 0x80, 0x80},
      {"lhz", semantic_lhz, Encode_Instruction<II_lhz>({.rt = 3, .ra = 4}), 2, 0, 0x8001, 0x0180},
      {"lha", semantic_lha, Encode_Instruction<II_lha>({.rt = 3, .ra = 4}), 2, IT_ALGEBRAIC,
       0xFFFFFFFFFFFF8001, 0x0180},
      {"lwz", semantic_lwz, Encode_Instruction<II_lwz>({.rt = 3, .ra = 4}), 4, 0, 0x80010203,
       0x03020180},
      {"lwa", semantic_lwa, Encode_Instruction<II_lwa>({.rt = 3, .ra = 4}), 4, IT_ALGEBRAIC,
       0xFFFFFFFF80010203, 0x03020180},
      {"ld", semantic_ld, Encode_Instruction<II_ld>({.rt = 3, .ra = 4}), 8, 0, 0x8001020304050607,
       0x0706050403020180},
      {"lhbrx", semantic_lhbrx, Encode_Instruction<II_lhbrx>({.rt = 3, .ra = 4, .rb = 5}), 2, 0,
       0x0180, 0x8001},
      {"lwbrx", semantic_lwbrx, Encode_Instruction<II_lwbrx>({.rt = 3, .ra = 4, .rb = 5}), 4, 0,
       0x03020180, 0x80010203},
      {"ldbrx", semantic_ldbrx, Encode_Instruction<II_ldbrx>({.rt = 3, .ra = 4, .rb = 5}), 8, 0,
       0x0706050403020180, 0x8001020304050607},
      {"lhax", semantic_lhax, Encode_Instruction<II_lhax>({.rt = 3, .ra = 4, .rb = 5}), 2,
       IT_ALGEBRAIC, 0xFFFFFFFFFFFF8001, 0x0180},
  };
  // Runs the whole table once per byte order. The byte-reversed loads swap their two expectations:
  // lwz gives 0x80010203 in big-endian mode, and lwbrx gives that same value in little-endian
  // mode.
  for (bool le : {false, true}) {
    for (const auto& c : cases) {
      // A fresh machine per row keeps one row's registers and PC from leaking into the next; the
      // PC check below relies on starting from 0.
      Cpu r;
      // ldbrx reverses its bytes only with a suitable option set; the last case of this test shows
      // what it does without one.
      r.w.option(PO_POWERPC_V206, 1);
      r.little(le);
      r.bytes(A, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
      r.gpr(4) = A;
      r.gpr(5) = 0;
      EXPECT_EQ(r.exec(c.fn, c.word, c.what, c.len, c.flags), EXE_SUCCESS) << c.what;
      EXPECT_EQ(r.gpr(3), le ? c.le : c.be) << c.what << (le ? " LE" : " BE");
      // A completed instruction moves the PC on by one 4-byte instruction, from 0 to 4.
      EXPECT_EQ(r.T()._PC.value, 4u);
    }
  }
  // lha in little-endian of the bytes 01 80 yields the same as BE of 80 01.
  Cpu r;
  // In the table the little-endian lha yields 0x0180, whose sign bit is clear. These bytes give
  // 0x8001 instead, so sign extension after the byte swap is covered too.
  r.little(true);
  r.bytes(A, {0x01, 0x80});
  r.gpr(4) = A;
  r.exec(semantic_lha, Encode_Instruction<II_lha>({.rt = 3, .ra = 4}), "lha", 2, IT_ALGEBRAIC);
  EXPECT_EQ(r.gpr(3), 0xFFFFFFFFFFFF8001u);
  // ldbrx without either option loads like ldx.
  Cpu n;
  // r5 is not set here, so reaching address A depends on a new machine's r5 reading as zero.
  n.bytes(A, {1, 2, 3, 4, 5, 6, 7, 8});
  n.gpr(4) = A;
  n.exec(semantic_ldbrx, Encode_Instruction<II_ldbrx>({.rt = 3, .ra = 4, .rb = 5}), "ldbrx", 8);
  EXPECT_EQ(n.gpr(3), 0x0102030405060708u);
}

// One row of the store table. The length is both what exec passes on and the number of bytes read
// back from memory for the comparison.
struct StoreCase {
  const char* what;
  EXEStatus (*fn)(IOPDesc*);
  uint32_t word;
  uint16_t len;
  uint64_t be, le;  // memory bytes at A, read big-endian
};

TEST(LoadStore, StoresInBothByteOrders) {
  // r3 = 0x1122334455667788
  const StoreCase cases[] = {
      {"stb", semantic_stb, Encode_Instruction<II_stb>({.rt = 3, .ra = 4}), 1, 0x88, 0x88},
      {"sth", semantic_sth, Encode_Instruction<II_sth>({.rt = 3, .ra = 4}), 2, 0x7788, 0x8877},
      {"stw", semantic_stw, Encode_Instruction<II_stw>({.rt = 3, .ra = 4}), 4, 0x55667788,
       0x88776655},
      {"std", semantic_std, Encode_Instruction<II_std>({.rs = 3, .ra = 4}), 8, 0x1122334455667788,
       0x8877665544332211},
      {"sthbrx", semantic_sthbrx, Encode_Instruction<II_sthbrx>({.rs = 3, .ra = 4, .rb = 5}), 2,
       0x8877, 0x7788},
      {"stwbrx", semantic_stwbrx, Encode_Instruction<II_stwbrx>({.rs = 3, .ra = 4, .rb = 5}), 4,
       0x88776655, 0x55667788},
      {"stdbrx", semantic_stdbrx, Encode_Instruction<II_stdbrx>({.rs = 3, .ra = 4, .rb = 5}), 8,
       0x8877665544332211, 0x1122334455667788},
  };
  // The source register stays the same for the whole table, so each expectation is its low bytes
  // in one of two orders: sth takes 0x7788 and leaves 77 88 or 88 77 in memory.
  for (bool le : {false, true}) {
    for (const auto& c : cases) {
      Cpu r;
      r.w.option(PO_POWERPC_V206, 1);
      r.little(le);
      r.gpr(3) = 0x1122334455667788;
      r.gpr(4) = A;
      r.gpr(5) = 0;
      EXPECT_EQ(r.exec(c.fn, c.word, c.what, c.len), EXE_SUCCESS) << c.what;
      EXPECT_EQ(r.mem_be(A, c.len), le ? c.le : c.be) << c.what << (le ? " LE" : " BE");
      // pendingWriteValue keeps the complete source register, neither cut to the operand length
      // nor byte-reversed. After stb it is still 0x1122334455667788 and not 0x88.
      EXPECT_EQ(r.T().pendingWriteValue, 0x1122334455667788u) << c.what;
    }
  }
}

TEST(LoadStore, PageCrossingAndAlignmentOptions) {
  Cpu r;
  // The word occupies 0xFFE to 0x1001, so two bytes lie on the first 4K page and two on the next.
  // The load has to join the halves in the right order in both modes.
  r.bytes(0xFFE, {0xAA, 0xBB, 0xCC, 0xDD});
  r.gpr(4) = 0xFFE;
  EXPECT_EQ(r.exec(semantic_lwz, Encode_Instruction<II_lwz>({.rt = 3, .ra = 4}), "lwz", 4),
            EXE_SUCCESS);
  EXPECT_EQ(r.gpr(3), 0xAABBCCDDu);
  r.little(true);
  EXPECT_EQ(r.exec(semantic_lwz, Encode_Instruction<II_lwz>({.rt = 3, .ra = 4}), "lwz", 4),
            EXE_SUCCESS);
  EXPECT_EQ(r.gpr(3), 0xDDCCBBAAu);
  r.little(false);
  r.w.option(PO_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION, 1);
  // A marker value: if the refused load wrote its target anyway, the 7 would be gone.
  r.gpr(3) = 7;
  EXPECT_EQ(r.exec(semantic_lwz, Encode_Instruction<II_lwz>({.rt = 3, .ra = 4}), "lwz", 4),
            EXE_FAILURE);
  EXPECT_EQ(r.w.interrupts.back().kind, "alignment");
  // The subtype separates the two directions of the same fault: EST_006 for the load here, EST_007
  // for the store below.
  EXPECT_EQ(r.w.interrupts.back().subtype, (int)EST_006);
  EXPECT_EQ(r.gpr(3), 7u);
  EXPECT_EQ(r.exec(semantic_stw, Encode_Instruction<II_stw>({.rt = 3, .ra = 4}), "stw", 4),
            EXE_FAILURE);
  EXPECT_EQ(r.w.interrupts.back().subtype, (int)EST_007);
  // r3 holds 7, so a store that had written even its first half would have left zeros at 0xFFE.
  // The old bytes prove that the crossing is detected before anything is written.
  EXPECT_EQ(r.mem_be(0xFFE, 4), 0xAABBCCDDu);
  // Operand-boundary option: ld at ...4 faults, at ...8 does not.
  Cpu o;
  o.w.option(PO_LOADS_STORES_CROSSING_OPERAND_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION, 1);
  // Eight bytes from 0x104 end at 0x10B and cross the multiple of 8 at 0x108. Eight bytes from
  // 0x108 stay between two such multiples.
  o.gpr(4) = 0x104;
  EXPECT_EQ(o.exec(semantic_ld, Encode_Instruction<II_ld>({.rt = 3, .ra = 4}), "ld", 8),
            EXE_FAILURE);
  o.gpr(4) = 0x108;
  EXPECT_EQ(o.exec(semantic_ld, Encode_Instruction<II_ld>({.rt = 3, .ra = 4}), "ld", 8),
            EXE_SUCCESS);
  // The natural-alignment option of the D and X forms only.
  Cpu k;
  k.w.option(PO_KELVO_LOAD_STORE_MUST_BE_NATURALLY_ALIGNED, 1);
  // 0x102 is not a multiple of 4, so the D-form lwz is refused.
  k.gpr(4) = 0x102;
  EXPECT_EQ(k.exec(semantic_lwz, Encode_Instruction<II_lwz>({.rt = 3, .ra = 4}), "lwz", 4),
            EXE_FAILURE);
  EXPECT_EQ(k.w.interrupts.back().subtype, (int)EST_302);
  // 0x104 is not a multiple of 8 either, yet this ld passes: it is a DS-form instruction, which
  // the option does not cover.
  k.gpr(4) = 0x104;
  EXPECT_EQ(k.exec(semantic_ld, Encode_Instruction<II_ld>({.rt = 3, .ra = 4}), "ld", 8),
            EXE_SUCCESS);
  // A load from unmapped memory takes the storage interrupt and writes nothing.
  Cpu u;
  // Addresses from 0x8000 upwards have no translation in this world, so the load at 0x9000 fails
  // there. The 5 placed in r3 shows whether the target was touched.
  u.w.unmapped_from = 0x8000;
  u.gpr(4) = 0x9000;
  u.gpr(3) = 5;
  EXPECT_EQ(u.exec(semantic_lwz, Encode_Instruction<II_lwz>({.rt = 3, .ra = 4}), "lwz", 4),
            EXE_FAILURE);
  EXPECT_EQ(u.w.interrupts.back().kind, "dsi");
  EXPECT_EQ(u.gpr(3), 5u);
}

TEST(LoadStore, UpdateFormsAndTheirInvalidForms) {
  // lwzu 5,8(5): RA = RT.
  Cpu r;
  r.bytes(0x108, {0, 0, 0, 0x10});
  r.gpr(5) = A;
  EXPECT_EQ(
      r.exec(semantic_lwzu, Encode_Instruction<II_lwzu>({.rt = 5, .ra = 5, .d = 8}), "lwzu", 4),
      EXE_SUCCESS);
  // Loaded word and updated base compete for r5. Without options the base update wins, and the
  // 0x10 read from memory is lost.
  EXPECT_EQ(r.gpr(5), 0x108u);  // the effective address
  r.w.option(PO_SUPPORTS_LUMET_LD_ST_UPDATE, 1);
  // The base has to be set again before each attempt, because the previous lwzu overwrote it.
  r.gpr(5) = A;
  r.exec(semantic_lwzu, Encode_Instruction<II_lwzu>({.rt = 5, .ra = 5, .d = 8}), "lwzu", 4);
  EXPECT_EQ(r.gpr(5), 0x10u + 8u);  // loaded word plus the displacement
  // Set on top of the previous option, this one takes precedence: the same instruction now raises
  // an interrupt instead of producing a sum.
  r.w.option(PO_INVALID_FORMS_ARE_ILLEGAL, 1);
  r.gpr(5) = A;
  EXPECT_EQ(
      r.exec(semantic_lwzu, Encode_Instruction<II_lwzu>({.rt = 5, .ra = 5, .d = 8}), "lwzu", 4),
      EXE_FAILURE);
  EXPECT_EQ(r.w.interrupts.back().reason, "illegal invalid form");
  // lbzu 0,4(0) with the Drossel option: r0 = the effective address.
  Cpu z;
  z.w.option(PO_SUPPORTS_DROSSEL_LD_ST_UPDATE, 1);
  // With RA = 0 the base counts as zero and r0's content is not read. The result is therefore 4; a
  // handler that used the 99 would leave 103.
  z.gpr(0) = 99;
  EXPECT_EQ(z.exec(semantic_lbzu, Encode_Instruction<II_lbzu>({.d = 4}), "lbzu", 1), EXE_SUCCESS);
  EXPECT_EQ(z.gpr(0), 4u);
  // stwu with RA = 0 executes and writes r0 when invalid forms are not illegal.
  Cpu s;
  s.gpr(3) = 0xCAFEF00D;
  EXPECT_EQ(s.exec(semantic_stwu, Encode_Instruction<II_stwu>({.rt = 3, .d = 512}), "stwu", 4),
            EXE_SUCCESS);
  // The displacement of 512 is added to a base of zero, and the resulting address 0x200 is both
  // stored to and written back to r0.
  EXPECT_EQ(s.gpr(0), 0x200u);
  EXPECT_EQ(s.mem_be(0x200, 4), 0xCAFEF00Du);
  // stdu stores and updates.
  s.gpr(4) = 0x300;
  // The DS field counts words, so -2 means -8 bytes: 0x300 - 8 = 0x2F8 is the address stored to
  // and the new r4.
  EXPECT_EQ(
      s.exec(semantic_stdu, Encode_Instruction<II_stdu>({.rs = 3, .ra = 4, .ds = -2}), "stdu", 8),
      EXE_SUCCESS);
  EXPECT_EQ(s.gpr(4), 0x2F8u);
  // The caching-inhibited store with data relocation on is privileged.
  Cpu c;
  // Hypervisor state is on, so the refusal comes from the data-relocation bit rather than from too
  // low a privilege level.
  c.T()._MSR.value = MSR_SF | MSR_HV | MSR_DR;
  EXPECT_EQ(c.exec(semantic_stbcix, Encode_Instruction<II_stbcix>({.rs = 3, .ra = 4, .rb = 5}),
                   "stbcix", 1, IT_CACHE_INHIB_LOAD_STORE),
            EXE_FAILURE);
  EXPECT_EQ(c.w.interrupts.back().kind, "privileged");
}

TEST(LoadStore, LoadAndStoreMultiple) {
  Cpu r;
  r.bytes(A, {1, 2, 3, 4, 5, 6, 7, 8});
  r.gpr(4) = A;
  // The multiple forms run from RT up to r31, so RT = 30 moves exactly two words. Each word fills
  // the low half of its register, and the upper half is expected to be zero.
  EXPECT_EQ(r.exec(semantic_lmw, Encode_Instruction<II_lmw>({.rt = 30, .ra = 4}), "lmw", 4),
            EXE_SUCCESS);
  EXPECT_EQ(r.gpr(30), 0x01020304u);
  EXPECT_EQ(r.gpr(31), 0x05060708u);
  r.gpr(31) = 0xAABBCCDD;
  // RT = 31 is the shortest case, a single word, stored at A + 64 = 0x140.
  EXPECT_EQ(
      r.exec(semantic_stmw, Encode_Instruction<II_stmw>({.rt = 31, .ra = 4, .d = 64}), "stmw", 4),
      EXE_SUCCESS);
  EXPECT_EQ(r.mem_be(A + 0x40, 4), 0xAABBCCDDu);
  r.w.option(PO_LOAD_STORE_MULTIPLE_MUST_BE_NATURALLY_ALIGNED, 1);
  // The address becomes 0x102 + 64 = 0x142, which is not a multiple of 4.
  r.gpr(4) = A + 2;
  EXPECT_EQ(
      r.exec(semantic_stmw, Encode_Instruction<II_stmw>({.rt = 31, .ra = 4, .d = 64}), "stmw", 4),
      EXE_FAILURE);
  EXPECT_EQ(r.w.interrupts.back().subtype, (int)EST_031);
  // Memory at 0x142 still shows the last two bytes of the earlier word at 0x140, CC DD, followed
  // by untouched zeros. The refused store wrote nothing.
  EXPECT_EQ(r.mem_be(A + 0x42, 4), 0xCCDD0000u);
  // Single-byte option in little-endian mode stores as the word store would.
  Cpu b;
  b.w.option(PO_LOAD_STORE_MULTIPLE_SINGLE_BYTE_ACCESS, 1);
  b.little(true);
  b.gpr(31) = 0x11223344;
  b.gpr(4) = A;
  b.exec(semantic_stmw, Encode_Instruction<II_stmw>({.rt = 31, .ra = 4}), "stmw", 4);
  // Splitting the word into single bytes must not change their order: 0x11223344 ends up as 44 33
  // 22 11, and the lmw that follows has to put it back together.
  EXPECT_EQ(b.mem_be(A, 4), 0x44332211u);
  b.exec(semantic_lmw, Encode_Instruction<II_lmw>({.rt = 31, .ra = 4}), "lmw", 4);
  EXPECT_EQ(b.gpr(31), 0x11223344u);
}

TEST(LoadStore, StringsWithCountZeroAndRegisterWrap) {
  Cpu r;
  r.w.option(PO_MOVE_ASSIST_INSTRUCTIONS_SUPPORTED, 1);
  // Byte i holds i + 1, so a register's content tells which offsets it was loaded from.
  for (int i = 0; i < 32; i++) r.w.mem[A + (uint64_t)i] = (uint8_t)(i + 1);
  r.gpr(3) = A;
  // lswi r24,r3,0 loads 32 bytes into r24..r31.
  EXPECT_EQ(r.exec(semantic_lswi, Encode_Instruction<II_lswi>({.rt = 24, .ra = 3}), "lswi"),
            EXE_SUCCESS);
  // The byte count field is left at 0, which stands for 32 bytes. Offsets 28 to 31 hold 1D 1E 1F
  // 20, so r31 confirms that the last of the eight registers was reached.
  EXPECT_EQ(r.gpr(24), 0x01020304u);
  EXPECT_EQ(r.gpr(31), 0x1D1E1F20u);
  // lswi r31,r3,5 wraps into r0; the fifth byte lands in r0's high byte.
  r.w.mem[A + 4] = 0x11;
  EXPECT_EQ(
      r.exec(semantic_lswi, Encode_Instruction<II_lswi>({.rt = 31, .ra = 3, .nb = 5}), "lswi"),
      EXE_SUCCESS);
  // String loads fill a register from its high end and zero the bytes they do not reach, so one
  // leftover byte gives 0x11000000 and not 0x11.
  EXPECT_EQ(r.gpr(0), 0x11000000u);
  // lswx with XER count 0 loads nothing; with the zero-output option writes 0.
  r.T()._XER.value = 0;
  // A marker that separates the two outcomes of a zero-length load: 77 survives by default, and
  // the zero-output option replaces it with 0.
  r.gpr(5) = 77;
  r.gpr(4) = 0;
  EXPECT_EQ(r.exec(semantic_lswx, Encode_Instruction<II_lswx>({.rt = 5, .ra = 3, .rb = 4}), "lswx"),
            EXE_SUCCESS);
  EXPECT_EQ(r.gpr(5), 77u);
  r.w.option(PO_ZERO_OUTPUT_FOR_ZERO_LENGTH_STRING_LOAD, 1);
  r.exec(semantic_lswx, Encode_Instruction<II_lswx>({.rt = 5, .ra = 3, .rb = 4}), "lswx");
  EXPECT_EQ(r.gpr(5), 0u);
  // Shortened: RT 5, RA 3, RB 7, count 16 loads r5 and r6 only.
  Cpu s;
  s.w.option(PO_MOVE_ASSIST_INSTRUCTIONS_SUPPORTED, 1);
  s.w.option(PO_LSWX_SHORTENED, 1);
  for (int i = 0; i < 16; i++) s.w.mem[A + (uint64_t)i] = 0xF0 + (uint8_t)i;
  s.gpr(3) = A;
  // r7 is the index register of this load and also lies in its target range. Sixteen bytes would
  // need r5 to r8, and the shortened form stops just before r7.
  s.gpr(7) = 0;
  // Marks r8, to show that the load really ends at r7 rather than skipping the index register and
  // going on behind it.
  s.gpr(8) = 0x88;
  s.T()._XER.value = 16;
  EXPECT_EQ(s.exec(semantic_lswx, Encode_Instruction<II_lswx>({.rt = 5, .ra = 3, .rb = 7}), "lswx"),
            EXE_SUCCESS);
  EXPECT_EQ(s.gpr(5), 0xF0F1F2F3u);
  EXPECT_EQ(s.gpr(6), 0xF4F5F6F7u);
  EXPECT_EQ(s.gpr(7), 0u);
  EXPECT_EQ(s.gpr(8), 0x88u);
  // stswx of 0 bytes stores nothing; stswi of 6 bytes from r9, r10.
  s.T()._XER.value = 0;
  EXPECT_EQ(
      s.exec(semantic_stswx, Encode_Instruction<II_stswx>({.rs = 9, .ra = 3, .rb = 7}), "stswx"),
      EXE_SUCCESS);
  // Six bytes take all four of r9's low word and the upper two of r10's, so 0x4546 must sit in the
  // high half of that word.
  s.gpr(9) = 0x41424344;
  s.gpr(10) = 0x45460000;
  s.gpr(3) = 0x400;
  EXPECT_EQ(
      s.exec(semantic_stswi, Encode_Instruction<II_stswi>({.rs = 9, .ra = 3, .nb = 6}), "stswi"),
      EXE_SUCCESS);
  EXPECT_EQ(s.mem_be(0x400, 6), 0x414243444546u);
  EXPECT_EQ(s.w.mem[0x406], 0u);
}

TEST(LoadStore, QuadwordsAndTheFailedProbe) {
  Cpu r;
  r.w.option(PO_LQ_STQ_SUPPORTED, 1);
  r.bytes(A, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  r.gpr(3) = A;
  // The same encoded lq is used three times: in big-endian mode, in little-endian mode and for the
  // failing probe.
  uint32_t lq = Encode_Instruction<II_lq>({.rt = 4, .ra = 3});
  EXPECT_EQ(r.exec(semantic_lq, lq, "lq"), EXE_SUCCESS);
  EXPECT_EQ(r.gpr(4), 0x0102030405060708u);
  EXPECT_EQ(r.gpr(5), 0x090A0B0C0D0E0F10u);
  r.little(true);
  EXPECT_EQ(r.exec(semantic_lq, lq, "lq"), EXE_SUCCESS);
  // Little-endian mode treats the 16 bytes as one reversed quadword. The register pair swaps
  // roles: r5 now gets the doubleword at A and r4 the one at A + 8, each with its bytes reversed.
  EXPECT_EQ(r.gpr(5), 0x0807060504030201u);
  EXPECT_EQ(r.gpr(4), 0x100F0E0D0C0B0A09u);
  // stq round trip in little-endian mode.
  r.gpr(3) = 0x200;
  uint32_t stq = Encode_Instruction<II_stq>({.rs = 4, .ra = 3});
  // r4 and r5 still hold the little-endian load result, so storing them in the same mode must
  // reproduce the original bytes.
  EXPECT_EQ(r.exec(semantic_stq, stq, "stq"), EXE_SUCCESS);
  EXPECT_EQ(memcmp(&r.w.mem[0x200], &r.w.mem[A], 16), 0);
  // RT lowered onto RA by the back-up option.
  Cpu o;
  o.w.option(PO_LQ_STQ_SUPPORTED, 1);
  // RT = 5 is odd and is lowered to 4, which is also RA. The refusal shows that the overlap check
  // works on the lowered number, since 5 and 4 as encoded would not collide.
  o.w.option(PO_LQ_STQ_BACKUP_ON_ODD, 1);
  o.gpr(4) = A;
  EXPECT_EQ(o.exec(semantic_lq, Encode_Instruction<II_lq>({.rt = 5, .ra = 4}), "lq"), EXE_FAILURE);
  EXPECT_EQ(o.w.interrupts.back().reason, "lq: RA=RT");
  // A probe that fails after the loads: the storage interrupt, not the end of the program.
  Cpu f;
  f.w.option(PO_LQ_STQ_SUPPORTED, 1);
  f.gpr(3) = A;
  f.w.fail_probe_after = 2;  // P1 and P2 succeed, P3 fails
  EXPECT_EQ(f.exec(semantic_lq, lq, "lq"), EXE_FAILURE);
  // Stops the test here if nothing was raised, because calling back() on an empty container is
  // undefined.
  ASSERT_FALSE(f.w.interrupts.empty());
  EXPECT_EQ(f.w.interrupts.back().kind, "dsi");
  // The PC stays on the lq, so the instruction can be run again once the fault is handled.
  EXPECT_EQ(f.T()._PC.value, 0u);
}

TEST(Reservations, TwoClientsOnOneGranule) {
  World w(2);
  MemoryClient* a = &w.t(0).client;
  MemoryClient* b = &w.t(1).client;
  // Reservations are kept per 128-byte granule. 0x1010 and 0x1070 both round down to 0x1000, so
  // the two clients hold the same granule side by side.
  create_reservation(a, 0x1010, 4);
  create_reservation(b, 0x1070, 4);
  EXPECT_EQ(w.map.NumReservations, 2);
  EXPECT_EQ(a->reserve_addr, 0x1000u);
  // A's own store does not cancel A; it cancels B on the same 128-byte granule.
  revoke_core_reservations(&w.mcm, a, 0x107F);
  EXPECT_EQ(a->has_reservation, 1u);
  EXPECT_EQ(b->has_reservation, 0u);
  EXPECT_EQ(w.map.NumReservations, 1);
  // The next granule leaves A alone.
  revoke_core_reservations(&w.mcm, b, 0x1080);
  EXPECT_EQ(a->has_reservation, 1u);
  // The range 0x0F00 to 0x10FF begins before A's granule and ends after it, so the walk has to
  // find a reservation that starts in the middle.
  revoke_core_reservations_range(&w.mcm, b, 0x0F00, 0x200);
  EXPECT_EQ(a->has_reservation, 0u);
  EXPECT_EQ(w.map.NumReservations, 0);
  EXPECT_EQ(w.map.reservation_clients, nullptr);
  // The notify hook runs on revocation, not on the owner's clear.
  static int notified;
  notified = 0;
  a->revoke_notify_function = [](MemoryClient*, void*) { notified++; };
  create_reservation(a, 0x1000, 8);
  clear_reservation_bit(a);
  EXPECT_EQ(notified, 0);
  create_reservation(a, 0x1000, 8);
  MemoryClient* next = nullptr;
  // 0x1004 differs from the reserved 0x1000 but shares its granule. The return value 1 reports
  // that the reservation was taken away, and the client must then be off the list as well.
  EXPECT_EQ(revoke_reservation(a, 0x1004, &next), 1);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(client_in_reservation_list(a), 0);
}

TEST(Reservations, HostThreadsKeepTheListConsistent) {
  World w(4);
  std::atomic<bool> go{false};
  auto worker = [&](int me) {
    MemoryClient* own = &w.t(me).client;
    // Each worker spins until the flag is set, so that the four loops overlap instead of running
    // one after another while threads are still being created.
    while (!go.load()) {
    }
    for (int i = 0; i < 20000; i++) {
      // The address cycles through 0x2000, 0x2080 and 0x2100. A client often still holds its
      // previous reservation here, so creating a new one must move its list entry and not add a
      // second.
      create_reservation(own, 0x2000 + (uint64_t)(i % 3) * 128, 4);
      // Cancels the other clients on this granule but not the caller, so a client's entry can be
      // removed by a foreign thread at the moment its owner changes it.
      revoke_core_reservations(&w.mcm, own, 0x2000 + (uint64_t)(i % 3) * 128);
      // Since 7 and 3 share no factor, the owner's clear falls on each of the three granules in
      // turn: i = 0, 7 and 14 hit the first, second and third.
      if (i % 7 == 0) clear_reservation_bit(own);
    }
  };
  std::vector<std::thread> hosts;
  for (int i = 0; i < 4; i++) hosts.emplace_back(worker, i);
  go = true;
  for (auto& h : hosts) h.join();
  // How many reservations survive depends on the timing, so no fixed number is expected. Instead
  // the list length, the per-client flags and the counter must agree once the threads are joined.
  int listed = 0, flagged = 0;
  for (MemoryClient* c = w.map.reservation_clients; c; c = c->next_reserved) listed++;
  for (int i = 0; i < 4; i++) flagged += w.t(i).client.has_reservation ? 1 : 0;
  EXPECT_EQ(listed, flagged);
  EXPECT_EQ(w.map.NumReservations, flagged);
}

// A load-and-reserve and its matching store-conditional, with the operand length they share.
struct PairCase {
  const char* what;
  EXEStatus (*larx)(IOPDesc*);
  EXEStatus (*stcx)(IOPDesc*);
  uint32_t larx_word, stcx_word;  // RT 3 / RS 6, RA 4, RB 5
  uint16_t len;
};

TEST(Reservations, LoadReserveStoreConditionalPairsOfEveryWidth) {
  const PairCase cases[] = {
      {"byte", semantic_lbarx, semantic_stbcx_dot,
       Encode_Instruction<II_lbarx>({.rt = 3, .ra = 4, .rb = 5}),
       Encode_Instruction<II_stbcx_dot>({.rs = 6, .ra = 4, .rb = 5}), 1},
      {"half", semantic_lharx, semantic_sthcx_dot,
       Encode_Instruction<II_lharx>({.rt = 3, .ra = 4, .rb = 5}),
       Encode_Instruction<II_sthcx_dot>({.rs = 6, .ra = 4, .rb = 5}), 2},
      {"word", semantic_lwarx, semantic_stwcx_dot,
       Encode_Instruction<II_lwarx>({.rt = 3, .ra = 4, .rb = 5}),
       Encode_Instruction<II_stwcx_dot>({.rs = 6, .ra = 4, .rb = 5}), 4},
      {"double", semantic_ldarx, semantic_stdcx_dot,
       Encode_Instruction<II_ldarx>({.rt = 3, .ra = 4, .rb = 5}),
       Encode_Instruction<II_stdcx_dot>({.rs = 6, .ra = 4, .rb = 5}), 8},
  };
  for (bool le : {false, true}) {
    for (const auto& c : cases) {
      Cpu r;
      r.little(le);
      // The summary-overflow bit is copied into the lowest bit of CR0. Setting it makes success
      // read as 2 | 1 = 3 and failure as 1, so the copy is checked in both outcomes.
      r.T()._XER.value = XER_SO;
      r.bytes(A, {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88});
      r.gpr(4) = A;
      r.gpr(5) = 0;
      EXPECT_EQ(r.exec(c.larx, c.larx_word, c.what, c.len), EXE_SUCCESS) << c.what;
      uint64_t be = r.mem_be(A, c.len);
      // In little-endian mode the register must hold the memory bytes reversed: for the halfword,
      // 81 82 in memory reads as 0x8281.
      uint64_t want = le ? Reverse_RegValue(be, c.len) : be;
      EXPECT_EQ(r.gpr(3), want) << c.what;
      EXPECT_EQ(r.T().memclient->has_reservation, 1u);
      r.gpr(6) = 0x0102030405060708;
      EXPECT_EQ(r.exec(c.stcx, c.stcx_word, c.what, c.len), EXE_SUCCESS) << c.what;
      // CR0 occupies the top four bits of CR, hence the shift by 28. The bit worth 2 reports that
      // the store took place.
      EXPECT_EQ(r.T()._CR.value >> 28, 2u | 1u) << c.what;
      uint64_t stored = r.mem_be(A, c.len);
      // Keeps the low bytes that a store of this width writes, so a halfword gives 0x0708. The
      // doubleword is handled apart because shifting a 64-bit value by 64 is undefined.
      uint64_t low =
          c.len == 8 ? 0x0102030405060708 : (0x0102030405060708 & ((1ull << (8 * c.len)) - 1));
      EXPECT_EQ(le ? Reverse_RegValue(stored, c.len) : stored, low) << c.what;
      // A successful store-conditional uses up the reservation, which is why the second attempt
      // has to fail.
      EXPECT_EQ(r.T().memclient->has_reservation, 0u);
      // A second store-conditional fails and writes nothing.
      r.gpr(6) = 0;
      // Losing the reservation is an ordinary outcome reported in CR0, so the handler still
      // returns EXE_SUCCESS. The zero now in r6 would be visible in memory if the store went
      // ahead.
      EXPECT_EQ(r.exec(c.stcx, c.stcx_word, c.what, c.len), EXE_SUCCESS);
      EXPECT_EQ(r.T()._CR.value >> 28, 0u | 1u);
      EXPECT_EQ(r.mem_be(A, c.len), stored);
      // The gate must be fully released after the successful store and after the failed one, or
      // later accesses would find it still held.
      EXPECT_EQ(r.w.gate_depth, 0);
    }
  }
  // Quadword pair.
  Cpu q;
  q.w.option(PO_LQ_STQ_SUPPORTED, 1);
  q.gpr(3) = A;
  q.gpr(9) = 0;
  EXPECT_EQ(
      q.exec(semantic_lqarx, Encode_Instruction<II_lqarx>({.rt = 4, .ra = 3, .rb = 9}), "lqarx"),
      EXE_SUCCESS);
  EXPECT_EQ(q.T().memclient->has_reservation, 1u);
  // The pair is loaded with two different patterns, so exchanged halves would be noticed in
  // memory.
  q.gpr(4) = 0x1111111111111111;
  q.gpr(5) = 0x2222222222222222;
  EXPECT_EQ(q.exec(semantic_stqcx_dot,
                   Encode_Instruction<II_stqcx_dot>({.rs = 4, .ra = 3, .rb = 9}), "stqcx."),
            EXE_SUCCESS);
  // XER is left alone on this machine, so success reads as a plain 2.
  EXPECT_EQ(q.T()._CR.value >> 28, 2u);
  EXPECT_EQ(q.mem_be(A, 8), 0x1111111111111111u);
  EXPECT_EQ(q.mem_be(A + 8, 8), 0x2222222222222222u);
  // lqarx with RB = RT.
  EXPECT_EQ(
      q.exec(semantic_lqarx, Encode_Instruction<II_lqarx>({.rt = 4, .ra = 3, .rb = 4}), "lqarx"),
      EXE_FAILURE);
  EXPECT_EQ(q.w.interrupts.back().reason, "lqarx: RB=RT");
}

TEST(Reservations, StoreConditionalTestOptions) {
  // Reserves A with lwarx, then tries a store-conditional at the given address and returns CR0's
  // success bit, 2 or 0. An option number of -1 means that no option is set.
  auto attempt = [](int po, bool doubleword, uint16_t len, uint64_t at) {
    Cpu r;
    if (po >= 0) r.w.option(po, 1);
    r.gpr(4) = A;
    // The store uses its own base register, so its address can differ from the reserved one.
    r.gpr(7) = at;
    r.gpr(5) = 0;
    r.exec(semantic_lwarx, Encode_Instruction<II_lwarx>({.rt = 3, .ra = 4, .rb = 5}), "lwarx", 4);
    // The doubleword form follows a 4-byte reservation, which gives the length test something to
    // reject.
    if (doubleword)
      r.exec(semantic_stdcx_dot, Encode_Instruction<II_stdcx_dot>({.rs = 3, .ra = 7, .rb = 5}),
             "stdcx.", len);
    else
      r.exec(semantic_stwcx_dot, Encode_Instruction<II_stwcx_dot>({.rs = 3, .ra = 7, .rb = 5}),
             "stwcx.", len);
    return (r.T()._CR.value >> 28) & 2;
  };
  EXPECT_EQ(attempt(-1, false, 4, 0x800), 2u);  // any reservation will do
  EXPECT_EQ(attempt(PO_STWCX_FAILS_IF_ADDRESSES_DIFFER, false, 4, 0x800), 0u);
  // A + 4 is another address but lies in the same granule as A, so the address comparison goes by
  // granule and not by exact address.
  EXPECT_EQ(attempt(PO_STWCX_FAILS_IF_ADDRESSES_DIFFER, false, 4, A + 4), 2u);
  // The address is the same here; only the lengths, 4 and 8, differ.
  EXPECT_EQ(attempt(PO_STWCX_FAILS_IF_LENGTHS_DIFFER, true, 8, A), 0u);
  // Rc = 0 entry: an invalid form that still runs as stwcx.
  Cpu r;
  r.gpr(4) = A;
  r.exec(semantic_lwarx, Encode_Instruction<II_lwarx>({.rt = 3, .ra = 4, .rb = 5}), "lwarx", 4);
  EXPECT_EQ(
      r.exec(semantic_stwcx, Encode_Instruction<II_stwcx>({.rs = 3, .ra = 4, .rb = 5}), "stwcx", 4),
      EXE_SUCCESS);
  // CR0 is written although the record bit of the encoding is clear.
  EXPECT_EQ(r.T()._CR.value >> 28, 2u);
  // FXCC under option 44: 0x02000000 on success, cleared on failure.
  Cpu f;
  f.w.option(PO_FXCC_FIELD_IN_XER, 1);
  f.w.option(PO_FXCC_ALWAYS_SET, 1);
  f.gpr(4) = A;
  f.exec(semantic_lwarx, Encode_Instruction<II_lwarx>({.rt = 3, .ra = 4, .rb = 5}), "lwarx", 4);
  // The first attempt consumes the reservation. The identical one after it therefore fails and has
  // to clear the field that the first one set.
  f.exec(semantic_stwcx_dot, Encode_Instruction<II_stwcx_dot>({.rs = 3, .ra = 4, .rb = 5}),
         "stwcx.", 4);
  EXPECT_EQ(f.T()._XER.value & XER_FXCC, 0x02000000u);
  f.exec(semantic_stwcx_dot, Encode_Instruction<II_stwcx_dot>({.rs = 3, .ra = 4, .rb = 5}),
         "stwcx.", 4);
  EXPECT_EQ(f.T()._XER.value & XER_FXCC, 0u);
}

// Several threads run lwarx / addi / stwcx. on one word in an interleaving
// that changes every step; every thread must finish its increments.
TEST(Reservations, MultiThreadLockLoopTerminates) {
  // Four threads with 50 increments each must leave exactly 200 in memory.
  constexpr int N = 4, PER = 50;
  Cpu r(N);
  // For each thread, step holds which of the three instructions comes next, and done counts the
  // stores that succeeded.
  int step[N] = {}, done[N] = {};
  // A fixed seed makes the interleaving the same on each run, so a failure can be repeated.
  uint32_t rng = 12345;
  long steps = 0;
  // r10 holds the address of the shared word. RA is left at 0 in the lwarx and stwcx. words, so
  // r10 alone forms the address.
  for (int i = 0; i < N; i++) r.gpr(10, i) = 0x800;
  while (true) {
    bool all = true;
    for (int i = 0; i < N; i++) all = all && done[i] == PER;
    if (all) break;
    // The shortest possible run takes 4 * 50 * 3 = 600 steps. The bound leaves ample room for
    // failed rounds and for draws that hit a finished thread, which count as steps too.
    ASSERT_LT(++steps, 200000) << "the lock loop did not terminate";
    // Unsigned wrap-around is intended here. The thread is drawn from bits 16 and up because the
    // low bits of such a generator repeat after a short period.
    rng = rng * 1103515245u + 12345u;
    int i = (int)((rng >> 16) % N);
    if (done[i] == PER) continue;
    switch (step[i]) {
      case 0:
        r.exec(semantic_lwarx, Encode_Instruction<II_lwarx>({.rt = 3, .rb = 10}), "lwarx", 4, 0, i);
        break;
      case 1:
        r.exec(semantic_addi, Encode_Instruction<II_addi>({.rt = 3, .ra = 3, .si = 1}), "addi", 0,
               0, i);
        break;
      case 2:
        r.exec(semantic_stwcx_dot, Encode_Instruction<II_stwcx_dot>({.rs = 3, .rb = 10}), "stwcx.",
               4, 0, i);
        // Only a store that took place counts as an increment. After a failed one the thread goes
        // back to lwarx and reads the word again, so it does not reuse its old r3.
        if ((r.T(i)._CR.value >> 28) & 2) done[i]++;
        break;
    }
    step[i] = (step[i] + 1) % 3;
  }
  // A lost update would make the total smaller than the number of counted successes.
  EXPECT_EQ(r.mem_be(0x800, 4), (uint64_t)(N * PER));
}

TEST(CacheAndSync, BlockZeroTouchesAndWait) {
  Cpu r;
  memset(&r.w.mem[0x1000], 0xFF, 0x200);
  r.gpr(4) = 0x1000;
  // 0x1000 + 0x90 = 0x1090 is rounded down to 0x1080, so the bytes from 0x1080 to 0x10FF are
  // cleared. The checks look at both ends of the block and at the neighbouring byte on either
  // side.
  r.gpr(5) = 0x90;  // inside the second 128-byte block
  EXPECT_EQ(r.exec(semantic_dcbz, Encode_Instruction<II_dcbz>({.ra = 4, .rb = 5}), "dcbz"),
            EXE_SUCCESS);
  EXPECT_EQ(r.w.mem[0x107F], 0xFF);
  EXPECT_EQ(r.w.mem[0x1080], 0);
  EXPECT_EQ(r.w.mem[0x10FF], 0);
  EXPECT_EQ(r.w.mem[0x1100], 0xFF);
  // A reservation on the zeroed block survives the dcbz of its own thread
  // but dcbf clears it with the option.
  r.w.option(PO_RESERVATION_LOST_FOR_DCBF, 1);
  // Reserves the block directly, without running a load-and-reserve first, so that dcbf alone
  // decides the outcome.
  create_reservation(r.T().memclient, 0x1080, 4);
  EXPECT_EQ(r.exec(semantic_dcbf, Encode_Instruction<II_dcbf>({.ra = 4, .rb = 5}), "dcbf"),
            EXE_SUCCESS);
  EXPECT_EQ(r.T().memclient->has_reservation, 0u);
  // Touches never fault; a store to the same place does.
  r.w.unmapped_from = 0x8000;
  // The address is now 0x1000 + 0x9000 = 0xA000, above the unmapped limit.
  r.gpr(5) = 0x9000;
  EXPECT_EQ(r.exec(semantic_dcbt, Encode_Instruction<II_dcbt>({.ra = 4, .rb = 5}), "dcbt"),
            EXE_SUCCESS);
  EXPECT_TRUE(r.w.interrupts.empty());
  // dcbst does report the failed translation that dcbt ignored at the very same address.
  EXPECT_EQ(r.exec(semantic_dcbst, Encode_Instruction<II_dcbst>({.ra = 4, .rb = 5}), "dcbst"),
            EXE_FAILURE);
  EXPECT_EQ(r.w.interrupts.back().kind, "dsi");
  // dcbt with TH = 10 completes without forming an address.
  EXPECT_EQ(
      r.exec(semantic_dcbt, Encode_Instruction<II_dcbt>({.th = 10, .ra = 4, .rb = 5}), "dcbt"),
      EXE_FAILURE);  // TH != 0 needs option 98
  r.w.option(PO_DCBT_EXTENDED_SUPPORTED, 1);
  EXPECT_EQ(
      r.exec(semantic_dcbt, Encode_Instruction<II_dcbt>({.th = 10, .ra = 4, .rb = 5}), "dcbt"),
      EXE_SUCCESS);
  // The address is still unmapped, but the miss status raises no interrupt because this form does
  // not translate at all.
  EXPECT_EQ(r.w.t().iop.data_axd.xlatestatus.mmu_status, MMU_TRANSLATION_MISS);
  // sync and eieio.
  EXPECT_EQ(r.exec(semantic_sync, Encode_Instruction<II_sync>(), "sync"), EXE_SUCCESS);
  // eieio is refused until its own option is set, while sync needs none.
  EXPECT_EQ(r.exec(semantic_eieio, Encode_Instruction<II_eieio>(), "eieio"), EXE_FAILURE);
  r.w.option(PO_EIEIO_SUPPORTED, 1);
  EXPECT_EQ(r.exec(semantic_eieio, Encode_Instruction<II_eieio>(), "eieio"), EXE_SUCCESS);
  // wait with a reserved WC takes the illegal-instruction interrupt.
  Cpu w;
  // A start other than 0 tells a PC that stayed put from one that was reset.
  w.T()._PC.value = 0x40;
  EXPECT_EQ(w.exec(semantic_wait, Encode_Instruction<II_wait>({.wc = 1}), "wait"),
            EXE_FAILURE);  // WC = 1 (bits 9-10)
  ASSERT_FALSE(w.w.interrupts.empty());
  EXPECT_EQ(w.w.interrupts.back().kind, "illegal");
  EXPECT_EQ(w.T()._PC.value, 0x40u);
  EXPECT_EQ(w.exec(semantic_wait, Encode_Instruction<II_wait>(), "wait"), EXE_SUCCESS);
  // The valid wait completes first and then parks the thread. The PC already points past it, at
  // 0x44, so the thread resumes with the next instruction.
  EXPECT_EQ(w.T().x_threadState, CPU_WAITING);
  EXPECT_EQ(w.T().check_pending_interrupt_for_wait, 1);
  EXPECT_EQ(w.T()._PC.value, 0x44u);
}

TEST(Branches, ConditionalBranchesCtrAndLink) {
  // bdnz with CTR = 1 falls through and leaves CTR 0.
  Cpu r;
  r.T()._PC.value = 0x1000;
  r.T()._CTR.value = 1;
  // BO = 16 decrements CTR and branches while it is not zero. 1 - 1 = 0 ends the loop, so the PC
  // goes to 0x1004 instead of back to 0xFF8.
  EXPECT_EQ(r.exec(semantic_bc, Encode_Instruction<II_bdnz>({.bo = 16, .bd = -2}), "bdnz"),
            EXE_SUCCESS);
  EXPECT_EQ(r.T()._PC.value, 0x1004u);
  EXPECT_EQ(r.T()._CTR.value, 0u);
  // Compare the always-taken branch below, which also continues at PC + 4 but reports 1: the next
  // address alone does not decide this value.
  EXPECT_EQ(r.w.t().iop.dir_correct, 0);
  // 32-bit mode bdz with CTR = 0x100000001: taken, CTR = 0x100000000.
  Cpu z;
  z.T()._MSR.value = 0;
  z.T()._PC.value = 0x1000;
  // In 32-bit mode only the low word of CTR is tested, and it goes from 1 to 0, so bdz branches.
  // The decrement itself covers all 64 bits and leaves the upper word in place.
  z.T()._CTR.value = 0x100000001;
  z.exec(semantic_bc, Encode_Instruction<II_bdz>({.bo = 18, .bd = 16}), "bdz");
  EXPECT_EQ(z.T()._PC.value, 0x1040u);
  EXPECT_EQ(z.T()._CTR.value, 0x100000000u);
  // Branch always to PC + 4: no CFAR change, dir_correct 1.
  Cpu a;
  a.T()._PC.value = 0x2000;
  // A marker that shows whether CFAR was written.
  a.T()._CFAR.value = 0x77;
  a.exec(semantic_bc, Encode_Instruction<II_bc>({.bo = 20, .bd = 1}), "bc");
  EXPECT_EQ(a.T()._PC.value, 0x2004u);
  EXPECT_EQ(a.T()._CFAR.value, 0x77u);
  EXPECT_EQ(a.w.t().iop.dir_correct, 1);
  // A taken branch sets CFAR to its own address.
  a.exec(semantic_bc, Encode_Instruction<II_bc>({.bo = 20, .bd = 64}), "bc");
  // Continues from the 0x2004 reached before: 64 words are 0x100 bytes, which gives 0x2104.
  EXPECT_EQ(a.T()._PC.value, 0x2104u);
  EXPECT_EQ(a.T()._CFAR.value, 0x2004u);
  // bclrl: target the old LR; LR the address after it.
  Cpu l;
  l.T()._PC.value = 0x3000;
  l.T()._LR.value = 0x5000;
  // The target must be read from LR before the return address replaces it. In the other order the
  // branch would go to 0x3004.
  l.exec(semantic_bclr, Encode_Instruction<II_bclrl>({.bo = 20}), "bclrl");
  EXPECT_EQ(l.T()._PC.value, 0x5000u);
  EXPECT_EQ(l.T()._LR.value, 0x3004u);
  // bcctr BO=0 without the option: tested as decremented, CTR unchanged.
  Cpu c;
  c.T()._PC.value = 0x3000;
  // Tested as 2 - 1 = 1, the count is not zero, so the branch is taken. The target uses the
  // unchanged CTR with its two low bits dropped, which gives 0 and not the 0x3004 of a branch not
  // taken.
  c.T()._CTR.value = 2;
  c.T()._CR.value = 0;  // bit 0 clear, BO=0 branches on false
  c.exec(semantic_bcctr, Encode_Instruction<II_bcctr>(), "bcctr");
  EXPECT_EQ(c.T()._PC.value, 0x0u + 2u - 2u);  // target CTR & ~3 = 0
  EXPECT_EQ(c.T()._CTR.value, 2u);
  // 32-bit relative branch wraps.
  Cpu w;
  w.T()._MSR.value = 0;
  // 0xFFFFFFFC + 8 = 0x100000004, and 32-bit mode keeps only the low word, 4.
  w.T()._PC.value = 0xFFFFFFFC;
  w.exec(semantic_b, Encode_Instruction<II_b>({.li = 2}), "b");
  EXPECT_EQ(w.T()._PC.value, 4u);
  // Branch to itself idles the thread.
  Cpu s;
  s.T()._PC.value = 0x6000;
  // With no displacement given the target is the branch itself. The PC stays where it is, and the
  // halt counter records that the idle loop was recognised.
  s.exec(semantic_b, Encode_Instruction<II_b>(), "b");
  EXPECT_EQ(s.T()._PC.value, 0x6000u);
  EXPECT_EQ(s.w.bogus_halts, 1);
  // bctar in problem state with FSCR lacking TAR: facility unavailable.
  Cpu t;
  t.T()._MSR.value = MSR_SF | MSR_PR;
  t.T()._HFSCR.value = 0x100;
  t.T()._PC.value = 0x100;
  EXPECT_EQ(t.exec(semantic_bclr, Encode_Instruction<II_bctar>({.bo = 20}), "bctar"), EXE_FAILURE);
  EXPECT_EQ(t.w.interrupts.back().kind, "facility");
  EXPECT_EQ(t.T()._PC.value, 0x100u);
  // The Kelvo gate on BI's upper bits.
  Cpu k;
  k.w.option(PO_ISA_SUPPORTED_KELVO_NOT_DEFINED_ILLEGAL, 1);
  // BI = 4 is binary 00100, so it has a bit set above the lowest two and the gate refuses the
  // branch.
  EXPECT_EQ(k.exec(semantic_bc, Encode_Instruction<II_bc>({.bo = 12, .bi = 4, .bd = 2}), "bc"),
            EXE_FAILURE);
}

// Every BO value through semantic_bc against the ISA's table.
TEST(Branches, EveryBoValue) {
  // Combines the 32 BO values with both states of the condition bit and with a CTR that does or
  // does not reach zero, 128 runs in total.
  for (unsigned bo = 0; bo < 32; bo++) {
    for (uint32_t crbit : {0u, 1u}) {
      for (uint64_t ctr : {1ull, 2ull}) {
        Cpu r;
        r.T()._PC.value = 0x1000;
        r.T()._CTR.value = ctr;
        // CR bits are numbered from the top, so bit 2 is 0x80000000 >> 2 = 0x20000000, the bit
        // that BI = 2 selects.
        r.T()._CR.value = crbit ? 0x20000000 : 0;  // CR bit 2 (cr0 EQ)
        r.exec(semantic_bc, Encode_Instruction<II_bc>({.bo = bo, .bi = 2, .bd = 0x40}), "bc");
        // The expected result is worked out from the BO bits: 4 leaves CTR alone, 2 asks for a
        // count of zero, 16 ignores the condition, and 8 gives the wanted condition value. For BO
        // = 12 that means no decrement and a branch exactly when the CR bit is 1.
        bool dec = !(bo & 4);
        bool ctr_ok = !dec || (((bo & 2) != 0) == (ctr - 1 == 0));
        bool cond_ok = (bo & 16) || (crbit == ((bo >> 3) & 1));
        bool taken = ctr_ok && cond_ok;
        EXPECT_EQ(r.T()._PC.value, taken ? 0x1100u : 0x1004u) << "bo=" << bo;
        // CTR is decremented even when the condition then keeps the branch from being taken.
        EXPECT_EQ(r.T()._CTR.value, dec ? ctr - 1 : ctr) << "bo=" << bo;
      }
    }
  }
}

}  // namespace

namespace {

// The inputs that Is_HV_Storage_Fault is tested against, with the expected decision: 1 if the
// fault belongs to the hypervisor, 0 if not.
struct HvCase {
  const char* what;
  // Plain numbers, cast to the enum types when the descriptor is filled in, so a row can also hold
  // values for which the table uses no name.
  uint32_t guest_mode, host_mode, mode;
  int parent_mode;  // -1: no parent
  uint64_t msr, lpcr, eff_lpid;
  uint32_t host_internal, subtype;
  int want;
};

TEST(SharedOperations, HypervisorStorageFaultDecision) {
  // Used as an LPCR value. In the first three rows it stays set while the MSR changes, and the
  // fault goes to the hypervisor only with relocation on and hypervisor state off.
  const uint64_t HV = MSR_HV, DR = MSR_DR, VPM = 0x4000000000000000;
  const HvCase cases[] = {
      {"hpt/hpt in hypervisor state", GUEST_MODE_HPT, HOST_MODE_HPT, 14, -1, HV | DR, VPM, 0, 0, 0,
       0},
      {"hpt/hpt relocated, LPCR bit", GUEST_MODE_HPT, HOST_MODE_HPT, 14, -1, DR, VPM, 0, 0, 0, 1},
      {"hpt/hpt real mode", GUEST_MODE_HPT, HOST_MODE_HPT, 14, -1, 0, VPM, 0, 0, 0, 0},
      {"no parent, guest on host radix, 319", 1, 2, 23, -1, DR, 0, 0, 0, 319, 1},
      {"no parent, guest on host radix", 1, 2, 23, -1, DR, 0, 0, 0, 300, 0},
      {"no parent, host single level", 1, 2, 25, -1, DR, 0, 0, 1, 0, 0},
      {"no parent, other mode takes HostInternal", 1, 2, 2, -1, DR, 0, 0, 1, 0, 1},
      {"parent 23, mode 25", 1, 2, 25, 23, DR, 0, 0, 0, 0, 1},
      {"parent 23, mode 32, LPID, relocated", 1, 2, 32, 23, DR, 0, 16, 0, 0, 1},
      {"parent 23, mode 32, LPID 0, relocated", 1, 2, 32, 23, DR, 0, 0, 0, 0, 0},
      {"parent 23, mode 32, LPID 0, real", 1, 2, 32, 23, 0, 0, 0, 0, 0, 1},
      {"parent 23, mode 2", 1, 2, 2, 23, DR, 0, 0, 0, 0, 0},
      {"parent 25, mode 32, relocated", 1, 2, 32, 25, DR, 0, 0, 0, 0, 1},
      {"parent 25, mode 32, subtype 331", 1, 2, 32, 25, DR, 0, 0, 0, 331, 0},
      {"other parent", 1, 2, 2, 5, 0, 0, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    Cpu r;
    r.T()._MSR.value = c.msr;
    r.T()._LPCR.value = c.lpcr;
    // No instruction is executed in this test. The descriptor only carries the thread and the
    // address data that the decision reads.
    IOPDesc* iop = prepare(r.w, 0, 0, "lwz", 4);
    // The parent lives on the stack of this iteration and is linked only when the row has one, so
    // it outlasts the call that follows the pointer.
    AXD parent = INITIAL_AXD;
    parent.func = MMU_LOAD;
    parent.RadixType = (RDX_XLATE_MODE)(c.parent_mode < 0 ? 0 : c.parent_mode);
    AXD& d = iop->data_axd;
    d.func = MMU_LOAD;
    d.Guest_mode = (RDX_MODE)c.guest_mode;
    d.Host_mode = (RDX_MODE)c.host_mode;
    d.RadixType = (RDX_XLATE_MODE)c.mode;
    // A null parent is itself a case to be tested: it marks an access that did not arise inside
    // another translation.
    d.ParentAXD = c.parent_mode < 0 ? nullptr : &parent;
    d.effLPID = c.eff_lpid;
    d.HostInternal = c.host_internal;
    EXPECT_EQ(Is_HV_Storage_Fault(iop, &d, c.subtype), c.want) << c.what;
  }
}

}  // namespace

namespace {

// The little-endian byte path the translation asks for on unaligned data
// yields what an aligned access of the same bytes yields.
TEST(LoadStore, UnalignedLittleEndianBytePath) {
  for (bool le_status : {false, true}) {
    Cpu r;
    // Switches whether the translation asks for the byte path. The expected values below are the
    // same for both settings, so the choice of path must not be visible to the program.
    r.w.unaligned_le_status = le_status;
    r.little(true);
    r.bytes(0x101, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    // An odd address is misaligned for the word and for both doubleword accesses, so each of them
    // meets the condition for this path.
    r.gpr(4) = 0x101;
    EXPECT_EQ(r.exec(semantic_lwz, Encode_Instruction<II_lwz>({.rt = 3, .ra = 4}), "lwz", 4),
              EXE_SUCCESS);
    EXPECT_EQ(r.gpr(3), 0x44332211u) << le_status;
    EXPECT_EQ(r.exec(semantic_ld, Encode_Instruction<II_ld>({.rt = 3, .ra = 4}), "ld", 8),
              EXE_SUCCESS);
    EXPECT_EQ(r.gpr(3), 0x8877665544332211u) << le_status;
    r.gpr(5) = 0x0102030405060708;
    r.gpr(6) = 0x201;
    EXPECT_EQ(r.exec(semantic_std, Encode_Instruction<II_std>({.rs = 5, .ra = 6}), "std", 8),
              EXE_SUCCESS);
    // The least significant byte, 08, goes to the lowest address, 0x201.
    EXPECT_EQ(r.mem_be(0x201, 8), 0x0807060504030201u) << le_status;
  }
}

// A revocation in a mode whose reservations are not held per core is
// reported and carried out; the program goes on.
TEST(Reservations, RevocationOutsideCoreModesGoesOn) {
  World w(2);
  w.mode = 10;  // above the translating warm-up mode
  static int machine_stand_in;
  MemoryClient* a = &w.t(0).client;
  MemoryClient* b = &w.t(1).client;
  // The pointer is made from the address of an int and only identifies the machine. Code reached
  // from this test must not read through it as a GenericMachine. Both clients carry the same value
  // and so belong to one machine.
  a->M = reinterpret_cast<GenericMachine*>(&machine_stand_in);
  b->M = a->M;
  create_reservation(b, 0x3000, 4);
  revoke_core_reservations(&w.mcm, a, 0x3000);
  EXPECT_EQ(b->has_reservation, 0u);
  EXPECT_EQ(w.map.NumReservations, 0);
  // No reservation is left at this point, so the range form has to cope with an empty list.
  revoke_core_reservations_range(&w.mcm, a, 0x3000, 256);
  // Resetting the machine's reservations empties every list.
  create_reservation(a, 0x3000, 4);
  create_reservation(b, 0x4000, 8);
  // The two clients hold different granules, so the reset cannot succeed by clearing a single one.
  // Counter, list head and flags must end up empty together.
  reset_core_reservations(a->M);
  EXPECT_EQ(w.map.NumReservations, 0);
  EXPECT_EQ(w.map.reservation_clients, nullptr);
  EXPECT_EQ(a->has_reservation + b->has_reservation, 0u);
}

}  // namespace

namespace {

// A store that straddles two reservation granules, or two pages, cancels the
// other threads' reservations on both.
TEST(Reservations, StraddlingStoresRevokeEveryGranuleTheyTouch) {
  // An 8-byte store at 0x107C ends at 0x1083 and touches the granules at 0x1000 and 0x1080. One at
  // 0x1FFC ends at 0x2003 and touches 0x1F80 and 0x2000 across a page boundary. Each store appears
  // twice, once for each side it must cancel.
  struct {
    uint64_t reserved, store_at;
  } cases[] = {{0x1080, 0x107C}, {0x1000, 0x107C}, {0x2000, 0x1FFC}, {0x1F80, 0x1FFC}};
  for (const auto& c : cases) {
    Cpu r(2);
    r.gpr(4, 1) = c.reserved;
    r.exec(semantic_lwarx, Encode_Instruction<II_lwarx>({.rt = 3, .rb = 4}), "lwarx", 4, 0, 1);
    // Without this check, the zero expected after the store would prove nothing if the reservation
    // had not been made.
    ASSERT_EQ(r.T(1).memclient->has_reservation, 1u);
    r.gpr(5, 0) = c.store_at;
    r.gpr(3, 0) = 0x1122334455667788;
    EXPECT_EQ(r.exec(semantic_std, Encode_Instruction<II_std>({.rs = 3, .ra = 5}), "std", 8),
              EXE_SUCCESS);
    EXPECT_EQ(r.T(1).memclient->has_reservation, 0u) << std::hex << c.reserved << " " << c.store_at;
  }
  // A store next to the granule leaves it.
  Cpu k(2);
  k.gpr(4, 1) = 0x1080;
  k.exec(semantic_lwarx, Encode_Instruction<II_lwarx>({.rt = 3, .rb = 4}), "lwarx", 4, 0, 1);
  // Eight bytes from 0x1078 end at 0x107F, the last byte before the reserved granule.
  k.gpr(5, 0) = 0x1078;
  k.exec(semantic_std, Encode_Instruction<II_std>({.rs = 3, .ra = 5}), "std", 8);
  EXPECT_EQ(k.T(1).memclient->has_reservation, 1u);
}

}  // namespace
