// Shared pieces of the quad-precision, half-precision, ISA 3.0 and decimal
// instruction tests: instruction encoders, the FPSCR masks of their records,
// and a fixture that runs one word on the test machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "exec/instr_table.h"
#include "fp/fpscr.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace vquad {

// A record's word (Encode_Instruction<II_x>()) with the operands of its form
// placed by the table's encoder: VR numbers 0-31, VSR numbers 0-63.
constexpr uint32_t vrx(uint32_t base, int t, int a, int b) {
  // The operands are ORed in, so the fixed word must have zeros in those fields; OR cannot replace
  // bits that are already set.
  return base |
         Encode_Operands(OperandValues<IPR_vt_6_5_va_11_5_vb_16_5>{.vt = t, .va = a, .vb = b});
}
constexpr uint32_t bf_vrx(uint32_t base, int bf, int a, int b) {
  // The target here is a CR field number, 0-7, in the upper three bits of the place where vrx puts
  // its vector target.
  return base |
         Encode_Operands(OperandValues<IPR_bf_6_3_vra_11_5_vrb_16_5>{.bf = bf, .vra = a, .vrb = b});
}
constexpr uint32_t bcd(uint32_t base, int t, int a, int b, int ps) {
  // ps is a single bit at position 22, so only 0 and 1 are valid.
  return base | Encode_Operands(OperandValues<IPR_vt_6_5_va_11_5_vb_16_5_ps_22_1>{
                    .vt = t, .va = a, .vb = b, .ps = ps});
}
constexpr uint32_t xx3(uint32_t base, int t, int a, int b) {
  // Each VSR number is split: the low five bits go into the ordinary register field and the sixth
  // into a bit near the end of the word. XT = 40 puts 8 in bits 6-10 and 1 in bit 31. Numbers
  // below 32 leave the extra bit 0, which is why GPR numbers can be passed for forms that take
  // them.
  return base | Encode_Operands(
                    OperandValues<IPR_t_31_1_6_5_a_29_1_11_5_b_30_1_16_5>{.t = t, .a = a, .b = b});
}
// Passing 0 for a adds nothing to that field, so fixed bits that a record has there come through
// the OR intact.
constexpr uint32_t xx2(uint32_t base, int t, int b) { return xx3(base, t, 0, b); }

// Fixed bits of the records.
enum : uint32_t {
  // The fixed 32-bit unsigned type matters because these words have their top bit set and would
  // not fit an int. The names being unscoped, they combine with | without casts. A record name
  // missing from the instruction table stops the build here, unlike the string names in
  // kRecordMasks, which are looked up at run time.
  XSADDQP = Encode_Instruction<II_xsaddqp>(),
  XSADDQPO = Encode_Instruction<II_xsaddqpo>(),
  XSSUBQP = Encode_Instruction<II_xssubqp>(),
  XSMULQP = Encode_Instruction<II_xsmulqp>(),
  XSDIVQP = Encode_Instruction<II_xsdivqp>(),
  XSSQRTQP = Encode_Instruction<II_xssqrtqp>(),
  XSMADDQP = Encode_Instruction<II_xsmaddqp>(),
  XSNMSUBQP = Encode_Instruction<II_xsnmsubqp>(),
  XSABSQP = Encode_Instruction<II_xsabsqp>(),
  XSNABSQP = Encode_Instruction<II_xsnabsqp>(),
  XSNEGQP = Encode_Instruction<II_xsnegqp>(),
  XSCPSGNQP = Encode_Instruction<II_xscpsgnqp>(),
  XSIEXPQP = Encode_Instruction<II_xsiexpqp>(),
  XSXEXPQP = Encode_Instruction<II_xsxexpqp>(),
  XSXSIGQP = Encode_Instruction<II_xsxsigqp>(),
  XSCMPUQP = Encode_Instruction<II_xscmpuqp>(),
  XSCMPOQP = Encode_Instruction<II_xscmpoqp>(),
  XSCMPEXPQP = Encode_Instruction<II_xscmpexpqp>(),
  XSTSTDCQP = Encode_Instruction<II_xststdcqp>(),
  XSCVDPQP = Encode_Instruction<II_xscvdpqp>(),
  XSCVQPDP = Encode_Instruction<II_xscvqpdp>(),
  XSCVQPDPO = Encode_Instruction<II_xscvqpdpo>(),
  XSCVSDQP = Encode_Instruction<II_xscvsdqp>(),
  XSCVUDQP = Encode_Instruction<II_xscvudqp>(),
  XSCVQPSDZ = Encode_Instruction<II_xscvqpsdz>(),
  XSCVQPSWZ = Encode_Instruction<II_xscvqpswz>(),
  XSCVQPUDZ = Encode_Instruction<II_xscvqpudz>(),
  XSCVQPUWZ = Encode_Instruction<II_xscvqpuwz>(),
  XSRQPI = Encode_Instruction<II_xsrqpi>(),
  XSRQPIX = Encode_Instruction<II_xsrqpix>(),
  XSRQPXP = Encode_Instruction<II_xsrqpxp>(),
  XSCVHPDP = Encode_Instruction<II_xscvhpdp>(),
  XSCVDPHP = Encode_Instruction<II_xscvdphp>(),
  XVCVHPSP = Encode_Instruction<II_xvcvhpsp>(),
  XVCVSPHP = Encode_Instruction<II_xvcvsphp>(),
  XSCMPEXPDP = Encode_Instruction<II_xscmpexpdp>(),
  XSTSTDCDP = Encode_Instruction<II_xststdcdp>(),
  XSTSTDCSP = Encode_Instruction<II_xststdcsp>(),
  XSCMPEQDP = Encode_Instruction<II_xscmpeqdp>(),
  XSCMPGEDP = Encode_Instruction<II_xscmpgedp>(),
  XSCMPGTDP = Encode_Instruction<II_xscmpgtdp>(),
  XSMAXCDP = Encode_Instruction<II_xsmaxcdp>(),
  XSMINCDP = Encode_Instruction<II_xsmincdp>(),
  XSMAXJDP = Encode_Instruction<II_xsmaxjdp>(),
  XSMINJDP = Encode_Instruction<II_xsminjdp>(),
  XSXEXPDP = Encode_Instruction<II_xsxexpdp>(),
  XSXSIGDP = Encode_Instruction<II_xsxsigdp>(),
  XSIEXPDP = Encode_Instruction<II_xsiexpdp>(),
  BCDADD = Encode_Instruction<II_bcdadd_dot>(),
  BCDSUB = Encode_Instruction<II_bcdsub_dot>(),
  BCDCFN = Encode_Instruction<II_bcdcfn_dot>(),
  BCDCTN = Encode_Instruction<II_bcdctn_dot>(),
  BCDCFZ = Encode_Instruction<II_bcdcfz_dot>(),
  BCDCTZ = Encode_Instruction<II_bcdctz_dot>(),
  BCDCFSQ = Encode_Instruction<II_bcdcfsq_dot>(),
  BCDCTSQ = Encode_Instruction<II_bcdctsq_dot>(),
  BCDCPSGN = Encode_Instruction<II_bcdcpsgn>(),
  BCDSETSGN = Encode_Instruction<II_bcdsetsgn>(),
  BCDS = Encode_Instruction<II_bcds_dot>(),
  BCDUS = Encode_Instruction<II_bcdus_dot>(),
  BCDSR = Encode_Instruction<II_bcdsr_dot>(),
  BCDTRUNC = Encode_Instruction<II_bcdtrunc_dot>(),
  BCDUTRUNC = Encode_Instruction<II_bcdutrunc_dot>(),
};

// The FPSCR bits each record may change.
struct RecordMask {
  // Matched as a string against the instruction table, so it has to be spelled as the table spells
  // it.
  const char* name;
  uint32_t mask;
};
// The masks differ by the exceptions an operation can raise. xsaddqp has 0x00800000 (VXISI) where
// xsmulqp has 0x00100000 (VXIMZ), and the fused forms have both. 0x0007F000 is FR, FI and FPRF;
// the vector conversions lack it, which matches the half-precision case that wants those bits
// untouched. FEX and VX are in no mask, as they are summaries of other bits. Instructions that
// only move bits have 0.
constexpr RecordMask kRecordMasks[] = {
    {"xsaddqp", 0x9B87F000},
    {"xsaddqpo", 0x9B87F000},
    {"xssubqp", 0x9B87F000},
    {"xssubqpo", 0x9B87F000},
    {"xsmulqp", 0x9B17F000},
    {"xsmulqpo", 0x9B17F000},
    {"xsdivqp", 0x9F67F000},
    {"xsdivqpo", 0x9F67F000},
    {"xssqrtqp", 0x8307F200},
    {"xssqrtqpo", 0x8307F200},
    {"xsmaddqp", 0x9B97F000},
    {"xsmaddqpo", 0x9B97F000},
    {"xsmsubqp", 0x9B97F000},
    {"xsmsubqpo", 0x9B97F000},
    {"xsnmaddqp", 0x9B97F000},
    {"xsnmaddqpo", 0x9B97F000},
    {"xsnmsubqp", 0x9B97F000},
    {"xsnmsubqpo", 0x9B97F000},
    {"xsabsqp", 0},
    {"xsnabsqp", 0},
    {"xsnegqp", 0},
    {"xscpsgnqp", 0},
    {"xsiexpqp", 0},
    {"xsxexpqp", 0},
    {"xsxsigqp", 0},
    {"xscmpuqp", 0x8100F000},
    {"xscmpoqp", 0x8109F000},
    {"xscmpexpqp", 0x0000F000},
    {"xststdcqp", 0x0000F000},
    {"xscvdpqp", 0x8107F000},
    {"xscvqpdp", 0x9B87F000},
    {"xscvqpdpo", 0x9B87F000},
    {"xscvsdqp", 0x0007F000},
    {"xscvudqp", 0x0007F000},
    {"xscvqpsdz", 0x8307F100},
    {"xscvqpswz", 0x8307F100},
    {"xscvqpudz", 0x8307F100},
    {"xscvqpuwz", 0x8307F100},
    {"xsrqpi", 0x8107F000},
    {"xsrqpix", 0x8307F000},
    {"xsrqpxp", 0x9B07F000},
    {"xscvhpdp", 0x8107F000},
    {"xscvdphp", 0x9B07F000},
    {"xvcvhpsp", 0x81000000},
    {"xvcvsphp", 0x9B000000},
    {"xscmpexpdp", 0x0000F000},
    {"xststdcdp", 0x0000F000},
    {"xststdcsp", 0x0000F000},
    {"xscmpeqdp", 0x81000000},
    {"xscmpgedp", 0x81080000},
    {"xscmpgtdp", 0x81080000},
    {"xsmaxcdp", 0x81000000},
    {"xsmincdp", 0x81000000},
    {"xsmaxjdp", 0x81000000},
    {"xsminjdp", 0x81000000},
};

// A 128-bit register value, with hi as doubleword 0, the one that holds scalar operands and
// results. It has no constructors, so cases can use braces, and {} means all zeros.
struct V128 {
  uint64_t hi, lo;
  bool operator==(const V128& o) const { return hi == o.hi && lo == o.lo; }
};
// Lets a failed EXPECT_EQ print the two doublewords in hex. It lives in the namespace of V128 so
// that argument-dependent lookup finds it, and it leaves the stream in decimal whatever its base
// was before.
inline std::ostream& operator<<(std::ostream& os, const V128& v) {
  return os << std::hex << "{0x" << v.hi << ", 0x" << v.lo << "}" << std::dec;
}

// The test machine with the records' FPSCR masks pinned.
class VquadTest : public ::testing::Test {
 protected:
  // A reference to the one machine that all tests share, so settings that a test changes outside
  // of reset have to be put back by that test.
  SimMachine& sim = SimMachine::get();

  // Runs once per test suite, before its first test. It is static and cannot use the member
  // reference, so it fetches the machine itself. The masks are written into the shared instruction
  // table and are not restored afterwards.
  static void SetUpTestSuite() {
    SimMachine& sim = SimMachine::get();
    // A name that the table does not know is skipped, and no record is changed for it.
    for (const auto& e : kRecordMasks)
      if (InstrInfo* record = Search_II_Table(sim.P->instrinfo_table, e.name))
        record->fpscr_mask = e.mask;
  }
  // Gives each test a fresh machine; the table-driven tests reset again for each case.
  void SetUp() override { sim.reset(true); }

  V128 vsr(int n) const { return {sim.vsr_hi(n), sim.vsr_lo(n)}; }
  // Vector register n is the upper-half VSR 32 + n, so VR 8 and VSR 40 are the same register.
  V128 vr(int n) const { return vsr(32 + n); }
  void set_vr(int n, V128 v) { sim.set_vr(n, v.hi, v.lo); }
  void set_vsr(int n, V128 v) { sim.set_vsr(n, v.hi, v.lo); }
  // Narrowed to the low 32 bits, the width of the FPS_ masks it is compared with.
  uint32_t fpscr() const { return uint32_t(sim.fpscr()); }
};

}  // namespace vquad
