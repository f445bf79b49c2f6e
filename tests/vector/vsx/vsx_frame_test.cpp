// The VSX frame: the prerequisite check on a real machine, the FPSCR bit
// helpers and the assignment rule on an instruction record with an open
// FPSCR cache, and the end of the cache of a floating-point record.
#include <gtest/gtest.h>

#include <cstring>

#include "exec/instr_table.h"
#include "exec/iop_pool.h"
#include "fp/fpscr.h"
#include "vector/vsx_frame.h"
#include "vsx_test_util.h"

using namespace vsxt;

namespace {

constexpr uint32_t XXLOR = Encode_Instruction<II_xxlor>();
constexpr uint32_t XXLAND = Encode_Instruction<II_xxland>();
constexpr uint32_t XXLEQV = Encode_Instruction<II_xxleqv>();
constexpr uint64_t PCR_VSX = 0x4000000000000000ull;
constexpr uint64_t PCR_205 = 0x2;

// xxlor vs40, vs41, vs42 with a recognisable result; true when it ran.
bool run_xxlor(SimMachine& sim) {
  sim.set_vsr(41, 0x1111000000000000ull, 0x22);
  sim.set_vsr(42, 0x0000333300000000ull, 0x44);
  sim.set_vsr(40, 0xAAAA, 0xBBBB);
  sim.exec(xx3(XXLOR, 40, 41, 42));
  if (sim.interrupted()) {
    EXPECT_EQ(sim.vsr_hi(40), 0xAAAAull) << "target written by a refused instruction";
    return false;
  }
  EXPECT_EQ(sim.vsr_hi(40), 0x1111333300000000ull);
  EXPECT_EQ(sim.vsr_lo(40), 0x66ull);
  return true;
}

TEST(VsxAvailableCheck, StatesAndSwitches) {
  struct Case {
    const char* what;
    uint64_t msr_clear, msr_set;
    uint64_t pcr, hfscr;
    bool ignore_vsx_bit, pcr_relaxed;
    bool runs;
    uint64_t vector;  // 0: any interrupt
  };
  const Case cases[] = {
      {"hypervisor, VSX on", 0, 0, 0, 0, false, false, true, 0},
      {"MSR[VSX] off", SimMachine::MSR_VSX, 0, 0, 2, false, false, false, VEC_VSX_UNAVAILABLE},
      {"MSR[VSX] off, bit ignored", SimMachine::MSR_VSX, 0, PCR_VSX, 0, true, false, true, 0},
      {"hypervisor ignores HFSCR", 0, 0, 0, 0, false, false, true, 0},
      {"problem state, HFSCR clear", 0, SimMachine::MSR_PR, 0, 0, false, false, false,
       VEC_HFAC_UNAVAILABLE},
      {"problem state, HFSCR set", 0, SimMachine::MSR_PR, 0, 2, false, false, true, 0},
      {"HFSCR before MSR[VSX]", SimMachine::MSR_VSX, SimMachine::MSR_PR, 0, 0, false, false, false,
       VEC_HFAC_UNAVAILABLE},
      {"problem state, PCR_VSX", 0, SimMachine::MSR_PR, PCR_VSX, 2, false, false, false, 0},
      {"problem state, PCR_VSX, relaxed", 0, SimMachine::MSR_PR, PCR_VSX, 2, false, true, true, 0},
      {"privileged, PCR_VSX not read", 0, 0, PCR_VSX, 2, false, false, true, 0},
      {"problem state, PCR_205", 0, SimMachine::MSR_PR, PCR_205, 2, false, false, false, 0},
      {"problem state, PCR_205, relaxed, xxlor", 0, SimMachine::MSR_PR, PCR_205, 2, false, true,
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    m.option(PO_IGNORE_MSR_VSX_BIT, c.ignore_vsx_bit);
    m.option(PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS, c.pcr_relaxed);
    m.pcr(c.pcr);
    m.hfscr(c.hfscr);
    m.msr_clear(c.msr_clear);
    m.msr_set(c.msr_set);
    bool ran = run_xxlor(m.sim);
    EXPECT_EQ(ran, c.runs);
    if (!c.runs && c.vector) {
      EXPECT_EQ(m.sim.vector(), c.vector);
    }
  }
}

TEST(VsxAvailableCheck, Pcr205PassesOnlyTheListedInstructions) {
  for (bool relaxed : {false, true}) {
    SCOPED_TRACE(relaxed ? "relaxed" : "strict");
    for (uint32_t base : {XXLEQV, XXLAND}) {
      Machine m;
      m.option(PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS, relaxed);
      m.pcr(PCR_205);
      m.hfscr(2);
      m.msr_set(SimMachine::MSR_PR);
      m.sim.set_vsr(1, 0xF0F0, 0);
      m.sim.set_vsr(2, 0xFF00, 0);
      m.sim.exec(xx3(base, 3, 1, 2));
      bool should_run = relaxed && base == XXLEQV;
      EXPECT_EQ(!m.sim.interrupted(), should_run) << std::hex << base;
      if (should_run) {
        EXPECT_EQ(m.sim.vsr_hi(3), ~(0xF0F0ull ^ 0xFF00ull));
      }
    }
  }
}

extern "C" int standalone_mode;

// Soft patch: a source flagged in the FPR-invalid map (bit clear) raises the
// soft-patch interrupt and stops a register-to-register instruction, except
// for a standalone program.
TEST(VsxAvailableCheck, SoftPatchStopsTheInstruction) {
  for (int standalone : {0, 1}) {
    SCOPED_TRACE(standalone ? "standalone" : "full system");
    Machine m;
    int saved_standalone = standalone_mode;
    standalone_mode = standalone;
    m.option(PO_SUPPORTS_FP_SOFTPATCH, true);
    m.sim.T->_FPR_INVALID_MAP.value = ~0ull & ~(1ull << (63 - 41));  // VSR 41 flagged
    bool ran = run_xxlor(m.sim);
    EXPECT_EQ(ran, standalone == 1);

    standalone_mode = saved_standalone;
  }
}

// With an exception already pending on the instruction, loads and stores go
// on and everything else stops.
TEST(VsxAvailableCheck, PendingExceptionStopsAllButLoadsAndStores) {
  Machine m;
  struct Case {
    const char* record;
    int answer;
  };
  const Case cases[] = {{"xxlor", 0}, {"stxsdx", 1}, {"lxvd2x", 1}, {"xxpermdi", 0}};
  for (const Case& c : cases) {
    IOPDesc iop;
    INITIAL_IOP(&iop, m.sim.T);
    iop.instinfo = Search_II_Table(m.sim.P->instrinfo_table, c.record);
    ASSERT_NE(iop.instinfo, nullptr);
    EXPECT_EQ(VSX_Available_Check(&iop), 1) << c.record;
    alignas(16) static unsigned char placeholder[64];
    iop.exception =
        reinterpret_cast<PowerPCException*>(placeholder);  // only its presence is looked at
    EXPECT_EQ(VSX_Available_Check(&iop), c.answer) << c.record;
    iop.exception = nullptr;
  }
}

// An instruction record alone, with its FPSCR cache open on a given value.
struct CachedRecord {
  IOPDesc iop;
  InstrInfo info;
  explicit CachedRecord(uint64_t fpscr, uint32_t fpscr_mask = 0xFFFFFFFFu) {
    std::memset(&iop, 0, sizeof iop);
    std::memset(&info, 0, sizeof info);
    info.name = "test";
    info.fpscr_mask = fpscr_mask;
    iop.instinfo = &info;
    iop.fpscr_is_cached = 1;
    iop.fpscr_cached_value = iop.fpscr_cached_original_value = fpscr;
    iop.fpscr_stickies_mask = fpscr_mask & FPS_STICKIES_RECORDABLE;
  }
};

TEST(VsxFpscr, SetBitsPlacesAFieldAndRecordsStickies) {
  CachedRecord r(0);
  iSET_FPSCR_Bits(&r.iop, 30, 31, 3);  // RN
  EXPECT_EQ(r.iop.fpscr_cached_value, 3u);
  iSET_FPSCR_Bits(&r.iop, 3, 3, 1);  // OX
  EXPECT_EQ(r.iop.fpscr_cached_value, FPS_OX | 3u);
  EXPECT_EQ(r.iop.fpscr_set_stickies, (uint64_t)FPS_OX);
  iSET_FPSCR_Bits(&r.iop, 30, 31, 0);
  EXPECT_EQ(r.iop.fpscr_cached_value, (uint64_t)FPS_OX);
  // Bits above the field width are dropped.
  iSET_FPSCR_Bits(&r.iop, 31, 31, 0xFE);
  EXPECT_EQ(r.iop.fpscr_cached_value, (uint64_t)FPS_OX);
  // Outside the instruction's recordable bits: written, not recorded.
  CachedRecord narrow(0, FPS_XX);
  iSET_FPSCR_Bits(&narrow.iop, 3, 3, 1);
  EXPECT_EQ(narrow.iop.fpscr_cached_value, (uint64_t)FPS_OX);
  EXPECT_EQ(narrow.iop.fpscr_set_stickies, 0u);
}

TEST(VsxFpscr, UpdateVxFex) {
  struct Case {
    uint64_t in, out;
  };
  const Case cases[] = {
      {FPS_VXSNAN, FPS_VXSNAN | FPS_VX},
      {FPS_VXCVI | FPS_VE, FPS_VXCVI | FPS_VE | FPS_VX | FPS_FEX},
      {FPS_VX | FPS_FEX, 0},  // stale summary bits are cleared
      {FPS_OX | FPS_OE, FPS_OX | FPS_OE | FPS_FEX},
      {FPS_UX | FPS_OE, FPS_UX | FPS_OE},
      {FPS_XX | FPS_XE, FPS_XX | FPS_XE | FPS_FEX},
      {FPS_ZX | FPS_ZE | FPS_VXSQRT, FPS_ZX | FPS_ZE | FPS_VXSQRT | FPS_VX | FPS_FEX},
  };
  for (const Case& c : cases) {
    CachedRecord r(c.in);
    VSX_Update_VX_FEX(&r.iop);
    EXPECT_EQ(r.iop.fpscr_cached_value, c.out) << std::hex << c.in;
  }
}

TEST(VsxFpscr, AllowAssignment) {
  struct Case {
    uint32_t conditions, flags;
    uint64_t fpscr;
    int allowed;
  };
  const Case cases[] = {
      {0x90, 0x80, FPS_VE, 0},  // SNaN, VE: refused
      {0x90, 0x80, 0, 1},       // no enable at all
      {0x90, 0x10, FPS_OE, 1},  // invalid, but only OE enabled
      {0x90, 0x01, FPS_OE, 1},  // overflow not among the scalar conditions
      {0x97, 0x01, FPS_OE, 0},  // vector: overflow with OE refused
      {0x97, 0x02, FPS_UE, 0}, {0x97, 0x04, FPS_XE, 0},
      {0x97, 0x20, FPS_ZE, 1},                                    // zero divide not selected
      {0xB0, 0x20, FPS_ZE, 0}, {0x04, 0x05, FPS_OE | FPS_XE, 0},  // only inexact selected, XE set
      {0x04, 0x05, FPS_OE, 1},
  };
  for (const Case& c : cases) {
    CachedRecord r(c.fpscr);
    EXPECT_EQ(Allow_Assignment(&r.iop, c.conditions, c.flags), c.allowed)
        << std::hex << c.conditions << " " << c.flags << " " << c.fpscr;
  }
}

TEST(VsxFpscr, RoundingModeComesFromTheCache) {
  CachedRecord r(FPS_RND_NINF | FPS_VE);
  EXPECT_EQ(VSX_Rounding_Mode(&r.iop), 3u);
}

// The cache of a floating-point record on the real thread: the register
// changes only at the end, under the record's mask, and FPSCR_CHANGE gets the
// summarised new bits.
TEST(VsxFpscr, FinishMergesAndSummarises) {
  Machine m;
  InstrInfo* info = Search_II_Table(m.sim.P->instrinfo_table, "xsadddp");
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(info->inst_type_flags & IT_FLOAT);
  IOPDesc iop;
  INITIAL_IOP(&iop, m.sim.T);
  iop.instinfo = info;
  m.sim.set_fpscr(FPS_FR | FPS_OE);
  VSX_Cache_FPSCR(&iop);
  ASSERT_TRUE(iop.fpscr_is_cached);
  FPSCR_SetBit(&iop, FPS_OX, 1);
  iop.fpscr_cached_value |= 0x8000000000000000ull;  // outside every record's mask
  VSX_Update_VX_FEX(&iop);
  EXPECT_EQ(m.sim.fpscr(), (uint64_t)(FPS_FR | FPS_OE))
      << "the register waits for the end of the cache";
  VSX_Finish_FPSCR(&iop);
  EXPECT_FALSE(iop.fpscr_is_cached);
  uint64_t f = m.sim.fpscr();
  EXPECT_TRUE(f & FPS_OX);
  EXPECT_TRUE(f & FPS_FEX);
  EXPECT_TRUE(f & FPS_FX);
  EXPECT_FALSE(f & 0x8000000000000000ull) << "a bit outside the mask survived the merge";
  EXPECT_EQ(m.sim.T->_FPSCR_CHANGE.value & (FPS_OX | FPS_FX | FPS_FEX),
            (uint64_t)(FPS_OX | FPS_FX | FPS_FEX));
  EXPECT_EQ(iop.exception, nullptr) << "MSR[FE0]/[FE1] clear: no interrupt";
}

TEST(VsxFpscr, NonFloatingRecordsLeaveTheRegisterAlone) {
  Machine m;
  InstrInfo* info = Search_II_Table(m.sim.P->instrinfo_table, "xxlor");
  ASSERT_NE(info, nullptr);
  IOPDesc iop;
  INITIAL_IOP(&iop, m.sim.T);
  iop.instinfo = info;
  m.sim.set_fpscr(FPS_VE);
  m.sim.T->_FPSCR_CHANGE.value = 0x1234;
  VSX_Cache_FPSCR(&iop);
  EXPECT_FALSE(iop.fpscr_is_cached);
  VSX_Finish_FPSCR(&iop);
  EXPECT_EQ(m.sim.fpscr(), (uint64_t)FPS_VE);
  EXPECT_EQ(m.sim.T->_FPSCR_CHANGE.value, 0x1234u);
}

}  // namespace
