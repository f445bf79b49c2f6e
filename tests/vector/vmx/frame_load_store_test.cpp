// The VMX frame and the VMX loads and stores: 128-bit field and shift
// helpers, the denormal flush, the prerequisite gates in their order, the
// element-order rule between memory and register, and the element,
// quadword and shift-control loads and stores on a whole machine.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "exec/instr_table.h"
#include "exec/iop_pool.h"
#include "foundation/processor_options.h"
#include "machine/generic_machine.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "vector/vmx_frame.h"
#include "vmx_words.h"

namespace {

using namespace vmxt;

// ---------------------------------------------------------------------------
// Pure helpers.

TEST(VmxBits128, GetAndSetFields) {
  // Value whose byte i is i: bits 0-7 = 0x00, bits 56-63 = 0x07, 64-71 = 0x08.
  const uint64_t v[2] = {0x08090A0B0C0D0E0Full, 0x0001020304050607ull};
  struct {
    int first, last;
    uint64_t bits;
  } rows[] = {
      {0, 7, 0x00},
      {56, 63, 0x07},
      {64, 71, 0x08},
      {120, 127, 0x0F},
      {60, 67, 0x70},
      {0, 63, 0x0001020304050607},
      {64, 127, 0x08090A0B0C0D0E0F},
      {32, 95, 0x0405060708090A0B},
      {63, 63, 1},
      {127, 127, 1},
      {126, 126, 1},
      {61, 64, 0x7 << 1},
  };
  for (auto& r : rows) {
    EXPECT_EQ(Get_Bits128(v, r.first, r.last), r.bits) << r.first << ".." << r.last;
    // Writing the field into zero and reading it back gives the same bits,
    // and no bit outside the field is touched.
    uint64_t w[2] = {0, 0};
    Set_Bits128(w, r.first, r.last, r.bits);
    EXPECT_EQ(Get_Bits128(w, r.first, r.last), r.bits);
    uint64_t ones[2] = {~0ull, ~0ull};
    Set_Bits128(ones, r.first, r.last, 0);
    for (int b = 0; b < 128; ++b) {
      bool inside = b >= r.first && b <= r.last;
      EXPECT_EQ(Get_Bits128(ones, b, b), inside ? 0u : 1u)
          << "bit " << b << " of " << r.first << ".." << r.last;
    }
  }
  // Only the low (last - first + 1) bits of x are used.
  uint64_t w[2] = {0, 0};
  Set_Bits128(w, 60, 67, 0xFFFFFFFFFFFFFF5Aull);
  EXPECT_EQ(w[1], 0x5ull);
  EXPECT_EQ(w[0], 0xA000000000000000ull);
}

TEST(VmxBits128, Shifts) {
  struct {
    int n;
    uint64_t left_hi, left_lo, right_hi, right_lo;
  } rows[] = {
      {0, 0x8000000000000001, 0x8000000000000001, 0x8000000000000001, 0x8000000000000001},
      {-3, 0x8000000000000001, 0x8000000000000001, 0x8000000000000001, 0x8000000000000001},
      {1, 0x0000000000000003, 0x0000000000000002, 0x4000000000000000, 0xC000000000000000},
      {64, 0x8000000000000001, 0, 0, 0x8000000000000001},
      {65, 0x0000000000000002, 0, 0, 0x4000000000000000},
      {127, 0x8000000000000000, 0, 0, 0x0000000000000001},
      {128, 0, 0, 0, 0},
      {500, 0, 0, 0, 0},
  };
  for (auto& r : rows) {
    uint64_t l[2] = {0x8000000000000001ull, 0x8000000000000001ull};  // {low, high}
    uint64_t rr[2] = {0x8000000000000001ull, 0x8000000000000001ull};
    Shift128_Left(l, r.n);
    Shift128_Right(rr, r.n);
    EXPECT_EQ(l[1], r.left_hi) << r.n;
    EXPECT_EQ(l[0], r.left_lo) << r.n;
    EXPECT_EQ(rr[1], r.right_hi) << r.n;
    EXPECT_EQ(rr[0], r.right_lo) << r.n;
  }
}

TEST(VmxFlush, SinglePrecisionDenormals) {
  struct {
    uint32_t in, out;
  } rows[] = {{0x80000001, 0x80000000}, {0x007FFFFF, 0x00000000}, {0x00800000, 0x00800000},
              {0x00000000, 0x00000000}, {0x80000000, 0x80000000}, {0x7F800001, 0x7F800001}};
  for (auto& r : rows) {
    uint32_t x = r.in;
    VMX_Flush_SP_Denorm(&x);
    EXPECT_EQ(x, r.out) << std::hex << r.in;
  }
}

// ---------------------------------------------------------------------------
// Machine tests: registers and options the tests change are put back.

class VmxMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.reset(false);
    hfscr_ = sim.T->_HFSCR.value;
    pcr_ = sim.T->lpar_PS->_PCR.value;
    chip_ = sim.P->chip_ver;
    for (size_t i = 0; i < std::size(kOptions); ++i) saved_[i] = sim.P->options[kOptions[i]];
    sim.T->_HFSCR.value = ~0ull;
    sim.T->lpar_PS->_PCR.value = 0;
  }
  void TearDown() override {
    sim.T->_HFSCR.value = hfscr_;
    sim.T->lpar_PS->_PCR.value = pcr_;
    sim.P->chip_ver = chip_;
    for (size_t i = 0; i < std::size(kOptions); ++i) sim.P->options[kOptions[i]] = saved_[i];
    sim.reset(true);
  }
  void option(int po, bool on) { sim.P->options[po] = on ? 1 : 0; }

  static constexpr int kOptions[] = {PO_LE_REVERSE_VMX,
                                     PO_LE_REVERSE_REG,
                                     PO_LOAD_Tc_UNDEFINED_BITS_FROM_MEMORY,
                                     PO_LOAD_Tc_UNDEFINED_BITS_WITH_ZERO,
                                     PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS,
                                     PO_VMX_TAKES_SOFTPATCH,
                                     PO_LUMET_VMX,
                                     PO_VRLX_LOAD_STORE_IN_GAMES_ONLY};
  SimMachine& sim = SimMachine::get();
  uint64_t hfscr_ = 0, pcr_ = 0;
  const chip_version_info* chip_ = nullptr;
  uint32_t saved_[std::size(kOptions)] = {};
};

constexpr uint32_t VAND = Encode_Instruction<II_vand>(), VEQV = Encode_Instruction<II_veqv>(),
                   DST = Encode_Instruction<II_dst>();
constexpr uint64_t BASE_MSR =
    SimMachine::MSR_SF | SimMachine::MSR_ME | SimMachine::MSR_FP | SimMachine::MSR_VSX;
constexpr uint64_t VEC = SimMachine::MSR_VEC, HV = SimMachine::MSR_HV, PR = SimMachine::MSR_PR;
constexpr uint64_t MARK = 0x5A5A5A5A5A5A5A5Aull;

// Runs the semantic routine of a word (vand v4,v1,v2 by default) on a
// record of its own under msr, without fetching it (problem state and
// privileged non-hypervisor state have no real-mode instruction fetch in the
// test machine). Returns the status and the type of the interrupt raised
// (-1 for none); the raised interrupt is discarded afterwards.
struct Outcome {
  int status;
  int interrupt;
  bool untouched;  // VR4, CR and the PC as they were
};

Outcome run(SimMachine& sim, uint64_t msr, uint32_t word = vx(VAND, 4, 1, 2)) {
  sim.set_vr(1, ~0ull, ~0ull);
  sim.set_vr(2, 0x1234, 0x5678);
  sim.set_vr(4, MARK, MARK);
  sim.set_msr(msr);
  uint64_t pc = sim.pc();
  IOPDesc rec;
  INITIAL_IOP(&rec, sim.T);
  rec.instbody = word;
  rec.instinfo = Processor_Decode_Instruction(sim.P, word);
  rec.length = 4;
  Outcome o;
  o.status = rec.instinfo->semantic_routine(&rec);
  o.interrupt = rec.exception ? (int)rec.exception->type : -1;
  o.untouched = vr(sim, 4) == V128{MARK, MARK} && sim.pc() == pc;
  Discard_Instruction_Bound_Exceptions(&rec, 0);
  return o;
}

constexpr int NONE = -1, HFU = EXCPT_HYPER_FACILITY_UNAVAILABLE, VMXU = EXCPT_VMX_UNAVAILABLE;

// The interrupt an illegal instruction raises: a program interrupt or the
// hypervisor emulation assistance, by the thread's state.
bool illegal(int type) { return type == EXCPT_PROGRAM || type == EXCPT_HEA; }

TEST_F(VmxMachine, GatesInOrder) {
  // Hypervisor state ignores HFSCR.
  sim.T->_HFSCR.value = 0;
  Outcome o = run(sim, BASE_MSR | HV | VEC);
  EXPECT_EQ(o.status, EXE_SUCCESS);
  EXPECT_EQ(o.interrupt, NONE);
  EXPECT_EQ(vr(sim, 4), (V128{0x1234, 0x5678}));

  // Outside hypervisor state a clear HFSCR vector bit stops the instruction
  // before MSR[VEC] is looked at; nothing is written.
  for (uint64_t msr : {BASE_MSR | VEC, BASE_MSR, BASE_MSR | PR, BASE_MSR | HV | PR}) {
    o = run(sim, msr);
    EXPECT_EQ(o.status, EXE_FAILURE) << std::hex << msr;
    EXPECT_EQ(o.interrupt, HFU) << std::hex << msr;
    EXPECT_TRUE(o.untouched) << std::hex << msr;
  }
  sim.T->_HFSCR.value = 0x2;
  EXPECT_EQ(run(sim, BASE_MSR | VEC).interrupt, NONE);

  // PCR bit 0 in problem state makes it illegal, even with MSR[VEC] = 0;
  // in privileged state the PCR is not consulted.
  sim.T->lpar_PS->_PCR.value = 0x8000000000000000ull;
  option(PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS, false);
  o = run(sim, BASE_MSR | PR);
  EXPECT_EQ(o.status, EXE_FAILURE);
  EXPECT_TRUE(illegal(o.interrupt)) << o.interrupt;
  EXPECT_TRUE(o.untouched);
  EXPECT_EQ(run(sim, BASE_MSR | VEC).interrupt, NONE);
  option(PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS, true);
  EXPECT_EQ(run(sim, BASE_MSR | PR | VEC).interrupt, NONE);
  option(PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS, false);
  sim.T->lpar_PS->_PCR.value = 0;

  // MSR[VEC] = 0: the vector unavailable interrupt.
  for (uint64_t msr : {BASE_MSR | HV, BASE_MSR | PR}) {
    o = run(sim, msr);
    EXPECT_EQ(o.status, EXE_FAILURE);
    EXPECT_EQ(o.interrupt, VMXU);
    EXPECT_TRUE(o.untouched);
  }

  // The data-stream hints complete without the facility.
  o = run(sim, BASE_MSR | HV, xform(DST, 0, 1, 2));
  EXPECT_EQ(o.status, EXE_SUCCESS);
  EXPECT_EQ(o.interrupt, NONE);
}

TEST_F(VmxMachine, Pcr206GateComesFirst) {
  // veqv in problem state with PCR 0x4: illegal before the vector facility
  // check, so not the vector unavailable interrupt although MSR[VEC] = 0.
  sim.T->lpar_PS->_PCR.value = 0x4;
  Outcome o = run(sim, BASE_MSR | PR, vx(VEQV, 4, 1, 2));
  EXPECT_EQ(o.status, EXE_FAILURE);
  EXPECT_TRUE(illegal(o.interrupt)) << o.interrupt;
  EXPECT_TRUE(o.untouched);
  // The older logical operations are not gated by it.
  EXPECT_EQ(run(sim, BASE_MSR | PR | VEC, vx(VAND, 4, 1, 2)).interrupt, NONE);
  // Outside problem state veqv runs.
  o = run(sim, BASE_MSR | HV | VEC, vx(VEQV, 4, 1, 2));
  EXPECT_EQ(o.interrupt, NONE);
  EXPECT_EQ(vr(sim, 4), (V128{0x1234, 0x5678}));
}

// ---------------------------------------------------------------------------
// Loads and stores. Memory at DATA holds bytes 00..3F.

constexpr uint32_t LVX = Encode_Instruction<II_lvx>(), LVXL = Encode_Instruction<II_lvxl>(),
                   LVEBX = Encode_Instruction<II_lvebx>(), LVEHX = Encode_Instruction<II_lvehx>(),
                   LVEWX = Encode_Instruction<II_lvewx>(), STVX = Encode_Instruction<II_stvx>(),
                   STVXL = Encode_Instruction<II_stvxl>(), STVEBX = Encode_Instruction<II_stvebx>(),
                   STVEHX = Encode_Instruction<II_stvehx>(),
                   STVEWX = Encode_Instruction<II_stvewx>(), LVSL = Encode_Instruction<II_lvsl>(),
                   LVSR = Encode_Instruction<II_lvsr>();

class VmxMemory : public VmxMachine {
 protected:
  void prepare(bool le, uint64_t ea) {
    sim.reset(le);
    uint8_t bytes[64];
    for (int i = 0; i < 64; ++i) bytes[i] = (uint8_t)i;
    sim.write_mem(SimMachine::DATA, bytes, sizeof bytes);
    // EA = GPR1 + GPR2, split so both registers count.
    sim.set_gpr(1, SimMachine::DATA);
    sim.set_gpr(2, ea - SimMachine::DATA);
  }
  uint64_t exec(uint32_t base, int vt) { return sim.exec(xform(base, vt, 1, 2)); }
};

TEST_F(VmxMemory, QuadwordLoadAlignsDownAndFollowsByteOrder) {
  for (uint32_t base : {LVX, LVXL}) {
    prepare(false, SimMachine::DATA + 0x13);
    exec(base, 4);
    ASSERT_FALSE(sim.interrupted());
    EXPECT_EQ(vr(sim, 4), (V128{0x1011121314151617, 0x18191A1B1C1D1E1F}));
    // Little-endian: the byte at the aligned EA lands in register byte 15.
    prepare(true, SimMachine::DATA + 0x13);
    exec(base, 4);
    EXPECT_EQ(vr(sim, 4), (V128{0x1F1E1D1C1B1A1918, 0x1716151413121110}));
  }
  // RA = 0 means 0, not GPR0.
  prepare(false, 0);
  sim.set_gpr(0, 0x1000);
  sim.set_gpr(2, SimMachine::DATA + 0x20);
  sim.exec(xform(LVX, 4, 0, 2));
  EXPECT_EQ(vr(sim, 4), (V128{0x2021222324252627, 0x28292A2B2C2D2E2F}));
}

TEST_F(VmxMemory, ElementOrderRule) {
  const chip_version_info* old_chip = get_chip_version_info_by_string("DD2.0");
  const chip_version_info* new_chip = get_chip_version_info_by_string("DD3.0");
  struct {
    const char* what;
    bool le, sle, reverse_vmx, reverse_reg, old;
    bool reversed;
  } rows[] = {
      {"big-endian", false, false, true, false, false, false},
      {"little-endian", true, false, true, false, false, true},
      {"rule switched off", true, false, false, true, false, false},
      {"older chip", true, false, true, false, true, false},
      {"older chip, register reversal", true, false, true, true, true, true},
      {"split little-endian in BE mode", false, true, true, false, false, true},
      {"split little-endian in LE mode", true, true, true, false, false, false},
  };
  for (auto& r : rows) {
    prepare(r.le, SimMachine::DATA);
    option(PO_LE_REVERSE_VMX, r.reverse_vmx);
    option(PO_LE_REVERSE_REG, r.reverse_reg);
    sim.P->chip_ver = r.old ? old_chip : new_chip;
    if (r.sle) sim.set_msr(sim.msr() | 0x0400000000000000ull);
    exec(LVX, 4);
    ASSERT_FALSE(sim.interrupted()) << r.what;
    EXPECT_EQ(vr(sim, 4), r.reversed ? (V128{0x0F0E0D0C0B0A0908, 0x0706050403020100}) : kIota)
        << r.what;
    sim.P->chip_ver = chip_;
  }
}

TEST_F(VmxMemory, QuadwordStore) {
  for (bool le : {false, true}) {
    for (uint32_t base : {STVX, STVXL}) {
      prepare(le, SimMachine::DATA + 0x2F);
      set_vr(sim, 7, kIota16);
      exec(base, 7);
      ASSERT_FALSE(sim.interrupted());
      auto m = sim.mem(SimMachine::DATA + 0x20, 16);
      for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], le ? 0x1F - i : 0x10 + i) << "byte " << i << (le ? " LE" : " BE");
      EXPECT_EQ(sim.mem(SimMachine::DATA + 0x30, 1)[0], 0x30) << "nothing beyond the quadword";
    }
  }
}

TEST_F(VmxMemory, ElementLoadsKeepZeroOrLoadTheOtherBytes) {
  const V128 old = {0xA0A1A2A3A4A5A6A7, 0xA8A9AAABACADAEAF};
  struct {
    const char* what;
    bool zero, from_memory;
    V128 expect;
  } rows[] = {
      {"keeps the target", false, false, {0xA0A1A2A314151617, 0xA8A9AAABACADAEAF}},
      {"zero", true, false, {0x0000000014151617, 0}},
      {"whole quadword", false, true, {0x1011121314151617, 0x18191A1B1C1D1E1F}},
  };
  for (auto& r : rows) {
    prepare(false, SimMachine::DATA + 0x16);  // word at offset 4 of the quadword: element 1
    option(PO_LOAD_Tc_UNDEFINED_BITS_WITH_ZERO, r.zero);
    option(PO_LOAD_Tc_UNDEFINED_BITS_FROM_MEMORY, r.from_memory);
    set_vr(sim, 4, old);
    exec(LVEWX, 4);
    ASSERT_FALSE(sim.interrupted()) << r.what;
    EXPECT_EQ(vr(sim, 4), r.expect) << r.what;
  }
  option(PO_LOAD_Tc_UNDEFINED_BITS_WITH_ZERO, false);
  option(PO_LOAD_Tc_UNDEFINED_BITS_FROM_MEMORY, false);

  // Byte and halfword elements in big-endian mode.
  prepare(false, SimMachine::DATA + 0x05);
  set_vr(sim, 4, old);
  exec(LVEBX, 4);
  EXPECT_EQ(vr(sim, 4), (V128{0xA0A1A2A3A405A6A7, 0xA8A9AAABACADAEAF}));
  prepare(false, SimMachine::DATA + 0x0F);  // aligned down to 0x0E: halfword 7
  set_vr(sim, 4, old);
  exec(LVEHX, 4);
  EXPECT_EQ(vr(sim, 4), (V128{0xA0A1A2A3A4A5A6A7, 0xA8A9AAABACAD0E0F}));

  // Little-endian, element-order rule in force: lvebx at offset 0 fills
  // register byte 15, and the kept bytes of the old target are reversed too.
  prepare(true, SimMachine::DATA);
  set_vr(sim, 4, kIota);
  sim.write_mem(SimMachine::DATA, "\xAA", 1);
  exec(LVEBX, 4);
  EXPECT_EQ(vr(sim, 4), (V128{0x0F0E0D0C0B0A0908, 0x07060504030201AA}));
  // lvewx reads the word in the guest's byte order into the element that the
  // little-endian numbering gives it.
  prepare(true, SimMachine::DATA + 0x04);
  option(PO_LOAD_Tc_UNDEFINED_BITS_WITH_ZERO, true);
  exec(LVEWX, 4);
  EXPECT_EQ(vr(sim, 4), (V128{0, 0x0706050400000000}));
}

TEST_F(VmxMemory, ElementStores) {
  struct {
    const char* what;
    bool le;
    uint32_t base;
    uint64_t ea;  // offset from DATA
    uint64_t at;  // first byte written
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"stvebx BE", false, STVEBX, 0x25, 0x25, {0x15}},
      {"stvehx BE aligns down", false, STVEHX, 0x27, 0x26, {0x16, 0x17}},
      {"stvewx BE", false, STVEWX, 0x2B, 0x28, {0x18, 0x19, 0x1A, 0x1B}},
      {"stvebx LE", true, STVEBX, 0x25, 0x25, {0x1A}},
      {"stvewx LE", true, STVEWX, 0x28, 0x28, {0x17, 0x16, 0x15, 0x14}},
  };
  for (auto& r : rows) {
    prepare(r.le, SimMachine::DATA + r.ea);
    set_vr(sim, 9, kIota16);
    exec(r.base, 9);
    ASSERT_FALSE(sim.interrupted()) << r.what;
    auto m = sim.mem(SimMachine::DATA + 0x20, 16);
    for (uint64_t i = 0; i < 16; ++i) {
      uint64_t off = 0x20 + i;
      bool written = off >= r.at && off < r.at + r.bytes.size();
      EXPECT_EQ(m[i], written ? r.bytes[off - r.at] : (uint8_t)off) << r.what << " byte " << off;
    }
  }
  // A little-endian lvewx / stvewx pair moves the word unchanged.
  prepare(true, SimMachine::DATA + 0x34);
  exec(LVEWX, 4);
  sim.set_gpr(2, 0x14);
  exec(STVEWX, 4);
  EXPECT_EQ(sim.mem(SimMachine::DATA + 0x14, 4), (std::vector<uint8_t>{0x34, 0x35, 0x36, 0x37}));
}

TEST_F(VmxMemory, ShiftControlVectors) {
  struct {
    uint32_t base;
    unsigned offset;
    unsigned first;
  } rows[] = {{LVSL, 0, 0x00}, {LVSL, 5, 0x05}, {LVSR, 0, 0x10}, {LVSR, 3, 0x0D}, {LVSR, 15, 0x01}};
  for (bool le : {false, true}) {
    for (auto& r : rows) {
      prepare(le, SimMachine::DATA + 0x100 + r.offset);
      exec(r.base, 4);
      ASSERT_FALSE(sim.interrupted());
      V128 expect = {0, 0};
      for (unsigned i = 0; i < 8; ++i) {
        expect.hi = expect.hi << 8 | (r.first + i);
        expect.lo = expect.lo << 8 | (r.first + 8 + i);
      }
      EXPECT_EQ(vr(sim, 4), expect) << r.offset << (le ? " LE" : " BE");
    }
  }
}

TEST_F(VmxMemory, FailedAccessWritesNothing) {
  // Data translation on without any page table: every access raises a
  // storage interrupt; the target and memory stay as they were and the PC
  // does not advance.
  constexpr uint64_t MSR_DR = 0x10;
  struct {
    uint32_t base;
    bool store;
  } rows[] = {{LVX, false}, {LVEWX, false}, {STVX, true}, {STVEWX, true}, {STVEBX, true}};
  for (auto& r : rows) {
    prepare(false, SimMachine::DATA + 0x24);
    set_vr(sim, 4, {MARK, MARK});
    sim.set_msr(sim.msr() | MSR_DR);
    exec(r.base, 4);
    EXPECT_TRUE(sim.interrupted()) << std::hex << r.base;
    EXPECT_EQ(sim.srr0(), SimMachine::CODE) << std::hex << r.base;
    EXPECT_EQ(vr(sim, 4), (V128{MARK, MARK})) << std::hex << r.base;
    auto m = sim.mem(SimMachine::DATA + 0x20, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], 0x20 + i) << std::hex << r.base << " byte " << i;
  }
}

// ---------------------------------------------------------------------------
// The left and right loads and stores (routines without a table record) and
// the soft-patch step, run on a record of their own.

extern "C" EXEStatus semantic_lvlx(IOPDesc*);
extern "C" EXEStatus semantic_lvrx(IOPDesc*);
extern "C" EXEStatus semantic_stvlx(IOPDesc*);
extern "C" EXEStatus semantic_stvrx(IOPDesc*);

// Runs routine on a fresh record whose word names VRT/VRS 4, RA 1, RB 2 and
// whose table record is `like`'s (possibly with a soft-patch test).
struct DirectRun {
  IOPDesc rec;
  InstrInfo info;
  DirectRun(SimMachine& sim, uint32_t like, int (*spatch)(IOPDesc*) = nullptr) {
    INITIAL_IOP(&rec, sim.T);
    info = *Processor_Decode_Instruction(sim.P, like);
    if (spatch) info.spatch_in_routine = spatch;
    rec.instinfo = &info;
    rec.instbody = xform(like, 4, 1, 2);
    rec.length = 4;
    IOP_Reset_Data_AXD(&rec, &info);
  }
  ~DirectRun() { Discard_Instruction_Bound_Exceptions(&rec, 0); }
  int interrupt() const { return rec.exception ? (int)rec.exception->type : -1; }
};

TEST_F(VmxMemory, LeftAndRightLoads) {
  struct {
    EXEStatus (*routine)(IOPDesc*);
    bool le;
    unsigned k;
    V128 expect;
  } rows[] = {
      {semantic_lvlx, false, 3, {0x131415161718191A, 0x1B1C1D1E1F000000}},
      {semantic_lvlx, false, 0, {0x1011121314151617, 0x18191A1B1C1D1E1F}},
      {semantic_lvlx, false, 9, {0x191A1B1C1D1E1F00, 0}},
      {semantic_lvlx, true, 3, {0x0000001F1E1D1C1B, 0x1A19181716151413}},
      {semantic_lvrx, false, 3, {0, 0x0000000000101112}},
      {semantic_lvrx, false, 0, {0, 0}},
      {semantic_lvrx, false, 8, {0, 0x1011121314151617}},
      {semantic_lvrx, false, 10, {0x0000000000001011, 0x1213141516171819}},
      {semantic_lvrx, true, 3, {0x1211100000000000, 0}},
  };
  option(PO_VRLX_LOAD_STORE_IN_GAMES_ONLY, false);
  for (auto& r : rows) {
    prepare(r.le, SimMachine::DATA + 0x10 + r.k);
    option(PO_LE_REVERSE_VMX, true);
    sim.P->chip_ver = get_chip_version_info_by_string("DD3.0");
    set_vr(sim, 4, {MARK, MARK});
    DirectRun run(sim, LVX);
    EXPECT_EQ(r.routine(&run.rec), EXE_SUCCESS);
    EXPECT_EQ(run.interrupt(), -1);
    EXPECT_EQ(vr(sim, 4), r.expect) << "k=" << r.k << (r.le ? " LE" : " BE");
  }
}

TEST_F(VmxMemory, LeftAndRightStores) {
  struct {
    EXEStatus (*routine)(IOPDesc*);
    bool le, lumet;
    unsigned k;
    unsigned at;  // first byte written, from DATA + 0x20
    std::vector<uint8_t> bytes;
  } rows[] = {
      {semantic_stvlx,
       false,
       false,
       3,
       3,
       {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C}},
      {semantic_stvlx, false, false, 10, 10, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}},
      {semantic_stvlx, true, false, 13, 13, {0x1F, 0x1E, 0x1D}},
      {semantic_stvrx, false, false, 3, 0, {0x1D, 0x1E, 0x1F}},
      {semantic_stvrx, false, true, 3, 0, {0x1D, 0x1E, 0x1F}},
      {semantic_stvrx,
       false,
       false,
       10,
       0,
       {0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F}},
      {semantic_stvrx,
       false,
       true,
       10,
       0,
       {0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F}},
      {semantic_stvrx, false, false, 8, 0, {0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F}},
      {semantic_stvrx, false, false, 0, 0, {}},
      {semantic_stvrx, true, false, 2, 0, {0x11, 0x10}},
  };
  option(PO_VRLX_LOAD_STORE_IN_GAMES_ONLY, false);
  for (auto& r : rows) {
    prepare(r.le, SimMachine::DATA + 0x20 + r.k);
    option(PO_LE_REVERSE_VMX, true);
    option(PO_LUMET_VMX, r.lumet);
    sim.P->chip_ver = get_chip_version_info_by_string("DD3.0");
    set_vr(sim, 4, kIota16);
    DirectRun run(sim, STVX);
    EXPECT_EQ(r.routine(&run.rec), EXE_SUCCESS);
    auto m = sim.mem(SimMachine::DATA + 0x20, 16);
    for (unsigned i = 0; i < 16; ++i) {
      bool written = i >= r.at && i < r.at + r.bytes.size();
      EXPECT_EQ(m[i], written ? r.bytes[i - r.at] : 0x20 + i)
          << "k=" << r.k << (r.le ? " LE" : " BE") << (r.lumet ? " lumet" : "") << " byte " << i;
    }
    EXPECT_EQ(sim.mem(SimMachine::DATA + 0x30, 1)[0], 0x30);
  }
}

TEST_F(VmxMemory, LeftAndRightFormsOnlyInGamesMode) {
  option(PO_VRLX_LOAD_STORE_IN_GAMES_ONLY, true);
  prepare(false, SimMachine::DATA + 0x13);
  set_vr(sim, 4, {MARK, MARK});
  for (auto routine : {semantic_lvlx, semantic_lvrx, semantic_stvlx, semantic_stvrx}) {
    DirectRun run(sim, LVX);
    EXPECT_EQ(routine(&run.rec), EXE_FAILURE);
    EXPECT_TRUE(illegal(run.interrupt()));
  }
  EXPECT_EQ(vr(sim, 4), (V128{MARK, MARK}));
  EXPECT_EQ(sim.mem(SimMachine::DATA + 0x10, 1)[0], 0x10);
}

// A soft-patch hit stops an instruction that is neither a load nor a store
// with nothing written; a load goes on and completes. Standalone programs
// never take it.
TEST_F(VmxMachine, SoftPatchStep) {
  static int hits;
  auto hit = [](IOPDesc*) {
    ++hits;
    return 1;
  };
  option(PO_VMX_TAKES_SOFTPATCH, true);
  sim.set_msr(BASE_MSR | HV | VEC);
  sim.set_vr(1, ~0ull, ~0ull);
  sim.set_vr(2, 0x1234, 0x5678);
  sim.set_vr(4, MARK, MARK);
  {
    DirectRun run(sim, VAND, hit);
    run.rec.instbody = vx(VAND, 4, 1, 2);
    EXPECT_EQ(run.info.semantic_routine(&run.rec), EXE_FAILURE);
    EXPECT_EQ(run.interrupt(), (int)EXCPT_DENORM_SOFTPATCH);
    EXPECT_EQ(vr(sim, 4), (V128{MARK, MARK}));
  }
  sim.set_gpr(1, SimMachine::DATA);
  {
    // The load goes on to its access (which the memory system then refuses
    // while an interrupt is pending on the instruction).
    DirectRun run(sim, LVX, hit);
    sim.set_gpr(2, 0x13);
    run.info.semantic_routine(&run.rec);
    EXPECT_EQ(run.interrupt(), (int)EXCPT_DENORM_SOFTPATCH);
    EXPECT_EQ(run.rec.data_axd.start_ea, SimMachine::DATA + 0x10);
  }
  int saved = standalone_mode;
  standalone_mode = 1;
  hits = 0;
  {
    sim.set_vr(4, MARK, MARK);
    DirectRun run(sim, VAND, hit);
    EXPECT_EQ(run.info.semantic_routine(&run.rec), EXE_SUCCESS);
    EXPECT_EQ(run.interrupt(), -1);
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(vr(sim, 4), (V128{0x1234, 0x5678}));
  }
  standalone_mode = saved;
}

}  // namespace
