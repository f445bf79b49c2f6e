// Shared pieces of the quad-precision, half-precision, ISA 3.0 and decimal
// instruction tests: instruction encoders, the FPSCR masks of their records,
// and a fixture that runs one word on the test machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "exec/instr_info.h"
#include "fp/fpscr.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace vquad {

// VR-form (quad precision and decimal): VRT bits 6-10, VRA 11-15, VRB 16-20.
constexpr uint32_t vrx(uint32_t base, int t, int a, int b) {
  return base | uint32_t(t & 31) << 21 | uint32_t(a & 31) << 16 | uint32_t(b & 31) << 11;
}
// BF in bits 6-8.
constexpr uint32_t bf_vrx(uint32_t base, int bf, int a, int b) {
  return vrx(base, 0, a, b) | uint32_t(bf) << 23;
}
// Decimal forms with PS in bit 22.
constexpr uint32_t bcd(uint32_t base, int t, int a, int b, int ps) {
  return vrx(base, t, a, b) | uint32_t(ps) << 9;
}
// XX2/XX3 forms with the extension bits of T, A and B.
constexpr uint32_t xx3(uint32_t base, int t, int a, int b) {
  return base | uint32_t(t & 31) << 21 | uint32_t(a & 31) << 16 | uint32_t(b & 31) << 11 |
         uint32_t(a >> 5) << 2 | uint32_t(b >> 5) << 1 | uint32_t(t >> 5);
}
constexpr uint32_t xx2(uint32_t base, int t, int b) { return xx3(base, t, 0, b); }

// Fixed bits of the records.
enum : uint32_t {
  XSADDQP = 0xFC000008,
  XSADDQPO = 0xFC000009,
  XSSUBQP = 0xFC000408,
  XSMULQP = 0xFC000048,
  XSDIVQP = 0xFC000448,
  XSSQRTQP = 0xFC1B0648,
  XSMADDQP = 0xFC000308,
  XSNMSUBQP = 0xFC0003C8,
  XSABSQP = 0xFC000648,
  XSNABSQP = 0xFC080648,
  XSNEGQP = 0xFC100648,
  XSCPSGNQP = 0xFC0000C8,
  XSIEXPQP = 0xFC0006C8,
  XSXEXPQP = 0xFC020648,
  XSXSIGQP = 0xFC120648,
  XSCMPUQP = 0xFC000508,
  XSCMPOQP = 0xFC000108,
  XSCMPEXPQP = 0xFC000148,
  XSTSTDCQP = 0xFC000588,
  XSCVDPQP = 0xFC160688,
  XSCVQPDP = 0xFC140688,
  XSCVQPDPO = 0xFC140689,
  XSCVSDQP = 0xFC0A0688,
  XSCVUDQP = 0xFC020688,
  XSCVQPSDZ = 0xFC190688,
  XSCVQPSWZ = 0xFC090688,
  XSCVQPUDZ = 0xFC110688,
  XSCVQPUWZ = 0xFC010688,
  XSRQPI = 0xFC00000A,
  XSRQPIX = 0xFC00000B,
  XSRQPXP = 0xFC00004A,
  XSCVHPDP = 0xF010056C,
  XSCVDPHP = 0xF011056C,
  XVCVHPSP = 0xF018076C,
  XVCVSPHP = 0xF019076C,
  XSCMPEXPDP = 0xF00001D8,
  XSTSTDCDP = 0xF00005A8,
  XSTSTDCSP = 0xF00004A8,
  XSCMPEQDP = 0xF0000018,
  XSCMPGEDP = 0xF0000098,
  XSCMPGTDP = 0xF0000058,
  XSMAXCDP = 0xF0000400,
  XSMINCDP = 0xF0000440,
  XSMAXJDP = 0xF0000480,
  XSMINJDP = 0xF00004C0,
  XSXEXPDP = 0xF000056C,
  XSXSIGDP = 0xF001056C,
  XSIEXPDP = 0xF000072C,
  BCDADD = 0x10000401,
  BCDSUB = 0x10000441,
  BCDCFN = 0x10070581,
  BCDCTN = 0x10050581,
  BCDCFZ = 0x10060581,
  BCDCTZ = 0x10040581,
  BCDCFSQ = 0x10020581,
  BCDCTSQ = 0x10000581,
  BCDCPSGN = 0x10000341,
  BCDSETSGN = 0x101F0581,
  BCDS = 0x100004C1,
  BCDUS = 0x10000481,
  BCDSR = 0x100005C1,
  BCDTRUNC = 0x10000501,
  BCDUTRUNC = 0x10000541,
};

// The FPSCR bits each record may change.
struct RecordMask {
  const char* name;
  uint32_t mask;
};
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

struct V128 {
  uint64_t hi, lo;
  bool operator==(const V128& o) const { return hi == o.hi && lo == o.lo; }
};
inline std::ostream& operator<<(std::ostream& os, const V128& v) {
  return os << std::hex << "{0x" << v.hi << ", 0x" << v.lo << "}" << std::dec;
}

// The test machine with the records' FPSCR masks pinned.
class VquadTest : public ::testing::Test {
 protected:
  SimMachine& sim = SimMachine::get();

  static void SetUpTestSuite() {
    SimMachine& sim = SimMachine::get();
    for (const auto& e : kRecordMasks)
      if (InstrInfo* record = Search_II_Table(sim.P->instrinfo_table, e.name))
        record->fpscr_mask = e.mask;
  }
  void SetUp() override { sim.reset(true); }

  V128 vsr(int n) const { return {sim.vsr_hi(n), sim.vsr_lo(n)}; }
  V128 vr(int n) const { return vsr(32 + n); }
  void set_vr(int n, V128 v) { sim.set_vr(n, v.hi, v.lo); }
  void set_vsr(int n, V128 v) { sim.set_vsr(n, v.hi, v.lo); }
  uint32_t fpscr() const { return uint32_t(sim.fpscr()); }
};

}  // namespace vquad
