// Real-mode translation through the front end: every privilege level and
// LPCR combination of the real-mode rules, 32-bit truncation, the flags.
#include <gtest/gtest.h>

#include "fake_env.h"

namespace {

// Drives the address-translation front end, mostly with relocation off, and checks what it leaves
// behind. A test sets registers and options of a fake thread, fills the instruction's data
// descriptor through access(), and calls PPC_MMU_AddressTranslate or a routine around it such as
// EA_Read_Memory_Reg. The outcome is read from the returned status, from the descriptor (address,
// mode, flags) and from the interrupts queued on the thread. Thread, descriptor and the global
// world with its memory, triggers and stop flag carry over between steps of one test, so a test
// with several scenarios resets what the next one depends on.
constexpr uint64_t SF = MEM_MSR_SF, HV = MEM_MSR_HV, S = MEM_MSR_S, PR = MEM_MSR_PR,
                   IR = MEM_MSR_IR, DR = MEM_MSR_DR, LE = MEM_MSR_LE, SLE = MEM_MSR_SLE;
// ORed into MREG_SIM_CTRL1 to get the hashed-only machine.
constexpr uint64_t NIVRA_SDR1 = 0x0010000000000000ull;

struct RealMode : ::testing::Test {
  FakeThread T;
  IOPDesc iop;
  void SetUp() override {
    world.reset();
    fake_thread_init(&T);
    fake_iop_init(&iop, &T);
  }
  // Resets and refills the one descriptor inside iop and returns a reference to it. References
  // from earlier calls name the same object, so check a result before the next call overwrites it.
  AXD& access(uint64_t ea, int length, MMUFunction func) {
    iop.data_axd = INITIAL_AXD;
    iop.data_axd.ea = iop.data_axd.reported_ea = iop.data_axd.start_ea = ea;
    iop.data_axd.length = (int16_t)length;
    iop.data_axd.func = func;
    iop.data_axd.iop = &iop;
    return iop.data_axd;
  }
  // Writes a partition-table entry for LPID 0 at PTCR's table (base 0x10000).
  void partition_entry(uint64_t primary, uint64_t secondary) {
    T.regs[MREG_PTCR] = 0x10000;
    for (int i = 0; i < 8; i++) {
      // Stored big-endian, as the table walk reads it: for i = 0 the shift is 56, so a primary of
      // 0x8000000000000000 puts 0x80 at 0x10000 and zeros in the next seven bytes. The secondary
      // doubleword follows at 0x10008.
      fake_poke(0x10000 + i, (uint8_t)(primary >> (56 - 8 * i)));
      fake_poke(0x10008 + i, (uint8_t)(secondary >> (56 - 8 * i)));
    }
  }
};

// One row: the registers and options to set, the access to make, and what must come out. The
// subtype counts only when interrupt_kind is not -1.
struct RealCase {
  const char* what;
  uint64_t msr, lpcr, hrmor, urmor;
  bool hpt_only;
  bool lpes_removed;
  uint64_t ea;
  MMUStatus status;
  uint64_t pa;  // when status is MMU_SUCCESS
  RDX_XLATE_MODE mode;
  int interrupt_kind;  // -1 none
  uint32_t subtype;
};

// LPCR 4 is LPES1. The offset registers are ORed, not added: in the first row EA 0x10001234
// already contains HRMOR 0x10000000 and stays as it is, where a sum would give 0x20001234. With EA
// bit 0 set the offset is skipped and the top digit dropped, so 0xF000000000001234 becomes 0x1234.
const RealCase real_cases[] = {
    {"hypervisor ORs HRMOR", SF | HV, 4, 0x10000000, 0, false, false, 0x10001234, MMU_SUCCESS,
     0x10001234, HypervisorRealModeHRMOR, -1, 0},
    {"hypervisor HRMOR into low address", SF | HV, 4, 0x10000000, 0, false, false, 0x1234,
     MMU_SUCCESS, 0x10001234, HypervisorRealModeHRMOR, -1, 0},
    {"hypervisor EA bit 0 ignores HRMOR", SF | HV, 4, 0x10000000, 0, false, false,
     0xF000000000001234ull, MMU_SUCCESS, 0x1234, HypervisorRealModeNoHRMOR, -1, 0},
    {"hypervisor problem state uses HRMOR", SF | HV | PR, 4, 0x20000, 0, false, false, 0x40,
     MMU_SUCCESS, 0x20040, HypervisorRealModeHRMOR, -1, 0},
    {"ultravisor ORs URMOR", SF | HV | S, 4, 0x10000000, 0x30000, false, false, 0x123, MMU_SUCCESS,
     0x30123, UltravisorRealModeURMOR, -1, 0},
    {"ultravisor EA bit 0 ignores URMOR", SF | HV | S, 4, 0, 0x30000, false, false,
     0x8000000000000123ull, MMU_SUCCESS, 0x123, UltravisorRealModeNoURMOR, -1, 0},
    {"ultravisor problem state is hypervisor real", SF | HV | S | PR, 4, 0x40000, 0x30000, false,
     false, 0x10, MMU_SUCCESS, 0x40010, HypervisorRealModeHRMOR, -1, 0},
    {"guest offset real", SF, 4, 0x10000000, 0, false, false, 0x5678, MMU_SUCCESS, 0x5678,
     VirtualRealMode, -1, 0},
    {"guest problem state offset real", SF | PR, 4, 0, 0, false, false, 0x5678, MMU_SUCCESS, 0x5678,
     VirtualRealMode, -1, 0},
    {"guest real refused without LPES1", SF, 0, 0, 0, false, false, 0x5678, MMU_EXCEPTION, 0,
     VirtualRealMode, MINT_DSI_PROTECTION, 239},
    {"guest real with LPES1 removed", SF, 0, 0, 0, false, true, 0x5678, MMU_SUCCESS, 0x5678,
     VirtualRealMode, -1, 0},
    {"guest virtual real mode walks the VRMA segment", SF, 0x8000000000000004ull, 0, 0, false,
     false, 0x5678, MMU_EXCEPTION, 0, VirtualRealMode, MINT_PAGE_FAULT, 0},
    {"hashed-only machine guest offset real", SF, 4, 0, 0, true, false, 0x9000, MMU_SUCCESS, 0x9000,
     VirtualRealMode, -1, 0},
    {"hashed-only machine hypervisor", SF | HV, 4, 0x100000, 0, true, false, 0x9000, MMU_SUCCESS,
     0x109000, HypervisorRealModeHRMOR, -1, 0},
};

TEST_F(RealMode, PrivilegeAndLpcrTable) {
  for (const RealCase& c : real_cases) {
    SCOPED_TRACE(c.what);
    // gtest runs SetUp once per test, not per row. Without this call the interrupts of earlier
    // rows would still be counted, and NIVRA_SDR1, which is only ever ORed in, could stay set for
    // later rows.
    SetUp();
    T.regs[MREG_MSR] = c.msr;
    T.regs[MREG_LPCR] = c.lpcr;
    T.regs[MREG_HRMOR] = c.hrmor;
    T.regs[MREG_URMOR] = c.urmor;
    if (c.hpt_only) T.regs[MREG_SIM_CTRL1] |= NIVRA_SDR1;
    T.options[MPO_LPES_1_REMOVED] = c.lpes_removed;
    AXD& a = access(c.ea, 4, MMU_LOAD);
    MMUStatus st = PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a);
    EXPECT_EQ(st, c.status);
    if (c.status == MMU_SUCCESS) {
      EXPECT_EQ(a.pa, c.pa);
      EXPECT_EQ(a.xsrc, XSRC_REAL);
      EXPECT_EQ(a.page_offset_bits, 12);
    }
    // Checked for refused accesses too: the mode is decided before the access is turned down.
    EXPECT_EQ(a.RadixType, c.mode);
    if (c.interrupt_kind < 0) {
      EXPECT_TRUE(T.interrupts.empty());
    } else {
      // ASSERT guards the index below; when it fails it leaves the whole test, so the remaining
      // rows do not run.
      ASSERT_EQ(T.interrupts.size(), 1u);
      EXPECT_EQ(T.interrupts[0].kind, c.interrupt_kind);
      EXPECT_EQ(T.interrupts[0].subtype, c.subtype);
    }
  }
}

TEST_F(RealMode, GuestOffsetRealAccessAcrossPages) {
  // The descriptor is translated again for the second page; it keeps its mode.
  T.regs[MREG_MSR] = SF;
  // Four bytes lie on each side of the page end at 0x4000: 0x10 to 0x13 at 0x3FFC and 0x14 to 0x17
  // at 0x4000. The value read shows both that the halves are joined in order and that the second
  // page was translated.
  for (int i = 0; i < 8; i++) fake_poke(0x3FFC + i, (uint8_t)(0x10 + i));
  access(0x3FFC, 8, MMU_LOAD);
  uint64_t v = 0;
  ASSERT_EQ(EA_Read_Memory_Reg(&iop, &v, 1), MMU_SUCCESS);
  EXPECT_EQ(v, 0x1011121314151617ull);
  EXPECT_EQ(iop.data_axd.RadixType, VirtualRealMode);
  EXPECT_TRUE(T.interrupts.empty());
}

TEST_F(RealMode, VirtualRealModeBuildsTheVrmaSegment) {
  T.regs[MREG_MSR] = SF;
  // 0x13 is binary 10011. After the shift its top bit is L and its low two bits are LP = 3, which
  // the segment checks below expect to find again.
  T.regs[MREG_LPCR] = 0x8000000000000004ull | (0x13ull << 47);  // VPM0, VRMASD L=1 LP=3
  SLB slb;
  AXD& a = access(0x1000, 4, MMU_LOAD);
  // Set by hand because the front end, which otherwise fills actual_ea, is bypassed here.
  a.actual_ea = 0x1000;
  uint32_t status = 0;
  // Called directly so that the segment it builds can be inspected. The return value 0 together
  // with XSRC_XLATE says that no real address was produced yet and that translation goes on
  // through this segment.
  EXPECT_EQ(RealMode_AddressTranslate(0, &T, &iop, &a, &slb, &status), 0);
  EXPECT_EQ(a.vrm_mode, 1u);
  EXPECT_EQ(a.xsrc, XSRC_XLATE);
  EXPECT_EQ(slb.vsid_unshifted, 0x0001FFFFFF000000ull);
  EXPECT_EQ(slb.B, 1);
  EXPECT_EQ(slb.L, 1);
  EXPECT_EQ(slb.LP, 3);
  EXPECT_EQ(slb._SLBE.value, 0x8000000u);
}

TEST_F(RealMode, RadixHostGuestRealConfigurations) {
  T.regs[MREG_MSR] = SF;
  T.regs[MREG_LPCR] = 4 | 0x400000;  // LPES1, UPRT
  // HR=1, GR=1, LPIDR=0: refused as a bad MMU configuration.
  partition_entry(0x8000000000000000ull, 0x8000000000000000ull);
  AXD& a = access(0x2000, 8, MMU_LOAD);
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_EXCEPTION);
  ASSERT_EQ(T.interrupts.size(), 1u);
  EXPECT_EQ(T.interrupts[0].subtype, 333u);
  EXPECT_EQ(T.interrupts[0].dsisr, 0x80000u);

  // HR=1, GR=0: mode 24, then the host/guest kind mismatch (303).
  SetUp();
  T.regs[MREG_MSR] = SF;
  T.regs[MREG_LPCR] = 4 | 0x400000;
  partition_entry(0x8000000000000000ull, 0);
  AXD& b = access(0x2000, 8, MMU_LOAD);
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &b), MMU_EXCEPTION);
  EXPECT_EQ(b.RadixType, Nivra_GuestRealOnHostRadix);
  ASSERT_EQ(T.interrupts.size(), 1u);
  EXPECT_EQ(T.interrupts[0].subtype, 303u);
}

TEST_F(RealMode, GuestRealOnHashedHostQueuesOneInterrupt) {
  // HR=0, GR=1: the guest real address goes through the host hashed table;
  // its failure must not be followed by a second translation attempt.
  T.regs[MREG_MSR] = SF;
  T.regs[MREG_LPCR] = 4 | 0x400000;
  // The top bit of the first doubleword is HR and that of the second is GR, so this is the reverse
  // of the HR=1, GR=0 entry in the test above.
  partition_entry(0, 0x8000000000000000ull);
  AXD& a = access(0x2000, 4, MMU_STORE);
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_EXCEPTION);
  EXPECT_EQ(a.RadixType, Nivra_GuestRealOnHostHpt);
  EXPECT_EQ(T.interrupts.size(), 1u);
}

TEST_F(RealMode, PartitionTableOutsideMemoryFailsTheAccess) {
  T.regs[MREG_MSR] = SF;
  T.regs[MREG_PTCR] = 0x7FF000;  // no memory there
  AXD& a = access(0x100, 4, MMU_LOAD);
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_EXCEPTION);
  ASSERT_FALSE(T.interrupts.empty());
  EXPECT_EQ(T.interrupts.back().kind, 100);  // machine check of the table read
  // The table read failed before a mode could be chosen.
  EXPECT_EQ(a.RadixType, NOT_Radix);
  // Both the queued interrupt and what was attached to the instruction must go, or the quiet
  // attempt below would be judged by leftovers of the first.
  T.interrupts.clear();
  iop.attached.clear();
  AXD& b = access(0x100, 4, MMU_LOAD);
  // The same unreadable table, now without side effects or exceptions: the caller gets a miss
  // instead of an exception, and no machine check is queued.
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NOSIDE | ADRX_NOEXCEPTION, &iop, &b),
            MMU_TRANSLATION_MISS);
  EXPECT_TRUE(T.interrupts.empty());
}

TEST_F(RealMode, DescriptorReusedAfterRelocationIsTurnedOn) {
  AXD& a = access(0x100, 4, MMU_LOAD);
  ASSERT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_SUCCESS);
  EXPECT_EQ(a.RadixType, HypervisorRealModeHRMOR);
  // The descriptor is deliberately not rebuilt with access(), so it still holds the real-mode
  // result when relocation comes on.
  T.regs[MREG_MSR] |= DR;
  T.regs[MREG_LPCR] |= 0x400000;  // UPRT
  // Decided again: the (empty) tables give an interrupt, not an internal error.
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_EXCEPTION);
  EXPECT_FALSE(T.interrupts.empty());
}

TEST_F(RealMode, HypervisorRealModeReadsNoPartitionTable) {
  // The same PTCR makes the guest access of PartitionTableOutsideMemoryFailsTheAccess fail; here
  // the MSR is left as the fixture sets it, which is hypervisor real mode.
  T.regs[MREG_PTCR] = 0x7FF000;  // outside RAM: a read would machine-check
  AXD& a = access(0x100, 4, MMU_LOAD);
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_SUCCESS);
  EXPECT_EQ(a.Partition.Primary, ~0ull);
  EXPECT_TRUE(T.interrupts.empty());
}

TEST_F(RealMode, ThirtyTwoBitModeTruncatesAndWraps) {
  T.regs[MREG_MSR] = HV;  // SF = 0
  // With SF clear the upper 32 bits of the address are dropped, leaving 0x1000.
  AXD& a = access(0x1234000000001000ull, 4, MMU_LOAD);
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_SUCCESS);
  EXPECT_EQ(a.actual_ea, 0x1000u);
  EXPECT_EQ(a.pa, 0x1000u);

  // Four bytes from 0xFFFFFFFE end past 4 GB, so two of them belong to another page.
  AXD& b = access(0xFFFFFFFEull, 4, MMU_LOAD);
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &b), MMU_CROSSES_PAGE);
  EXPECT_EQ(b.crosses_page, 1);

  // The bytes past 4 GB wrap to address 0.
  for (int i = 0; i < 2; i++) fake_poke(0xFFFFFFFEull + i, (uint8_t)(0xA0 + i));
  fake_poke(0, 0xB0);
  fake_poke(1, 0xB1);
  // Needed for its reset: the descriptor still carries the crossing noted by the translation
  // before.
  AXD& c = access(0xFFFFFFFEull, 4, MMU_LOAD);
  (void)c;
  uint64_t v = 0;
  EXPECT_EQ(EA_Read_Memory_Reg(&iop, &v, 1), MMU_SUCCESS);
  EXPECT_EQ(v, 0xA0A1B0B1u);
}

// Data accesses follow LE XOR SLE and fetches LE alone. With SLE set a load is little-endian but a
// fetch is not, and with both bits set a store is big-endian again.
TEST_F(RealMode, ByteOrderOfAccesses) {
  struct {
    uint64_t msr;
    MMUFunction func;
    uint32_t le;
  } cases[] = {
      {SF | HV, MMU_LOAD, 0},         {SF | HV | LE, MMU_LOAD, 1},
      {SF | HV | LE, MMU_IFETCH, 1},  {SF | HV | SLE, MMU_LOAD, 1},
      {SF | HV | SLE, MMU_IFETCH, 0}, {SF | HV | SLE | LE, MMU_STORE, 0},
  };
  for (auto& c : cases) {
    T.regs[MREG_MSR] = c.msr;
    AXD& a = access(0x100, 4, c.func);
    EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_SUCCESS);
    EXPECT_EQ(a.Little_Endian_Access, c.le) << c.msr << " " << c.func;
  }
}

TEST_F(RealMode, RelocationOnWithoutSegmentsRaisesSegmentFault) {
  T.regs[MREG_MSR] = SF | HV | IR | DR;
  T.regs[MREG_SIM_CTRL1] |= NIVRA_SDR1;
  AXD& a = access(0x4000, 8, MMU_LOAD);
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_EXCEPTION);
  ASSERT_EQ(T.interrupts.size(), 1u);
  EXPECT_EQ(T.interrupts[0].kind, MINT_DSI_SEGMENT);

  // Masked: no interrupt, the failure noted in the top descriptor.
  SetUp();
  T.regs[MREG_MSR] = SF | HV | IR | DR;
  T.regs[MREG_SIM_CTRL1] |= NIVRA_SDR1;
  AXD& b = access(0x4000, 8, MMU_LOAD);
  // Masking the interrupt does not change the returned status, which is MMU_EXCEPTION as in the
  // unmasked run; the saved status tells what went wrong.
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NOEXCEPTION | ADRX_SAVE_XLATE_STATUS, &iop, &b),
            MMU_EXCEPTION);
  EXPECT_TRUE(T.interrupts.empty());
  EXPECT_EQ(b.xlatestatus.mmu_status, MMU_EXCEPTION);
  EXPECT_EQ(b.xlatestatus.exception_subtype, 247u);
  EXPECT_EQ(b.xlatestatus.exception_type, (uint32_t)MEM_EXCPT_DATA_STORAGE);
}

TEST_F(RealMode, TriggersAndNoSideEffects) {
  world.trigger_kind = 0;  // real address
  world.trigger_lo = 0x100;
  world.trigger_hi = 0x103;
  AXD& a = access(0x100, 4, MMU_LOAD);
  // The quiet translation comes first, while the stop flag is still clear, to show that it does
  // not fire the trigger. The normal one then sets the flag and returns MMU_EXCEPTION without
  // queuing an interrupt.
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NOSIDE, &iop, &a), MMU_SUCCESS);
  EXPECT_EQ(world.stop, 0u);
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_EXCEPTION);
  EXPECT_NE(world.stop, 0u);
  EXPECT_TRUE(T.interrupts.empty());
  // A stop flag already set is not a new stop.
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_SUCCESS);

  world.stop = 0;
  world.trigger_kind = 1;  // effective address
  world.trigger_lo = 0x200;
  world.trigger_hi = 0x200;
  // The store covers 0x1FE to 0x201, so the trigger at 0x200 must match by overlap and not by the
  // starting address.
  AXD& b = access(0x1FE, 4, MMU_STORE);
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &b), MMU_EXCEPTION);
  // Cleared again, since a flag still set would by itself let the next translation succeed.
  world.stop = 0;
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NOEXCEPTION, &iop, &b), MMU_SUCCESS);
}

TEST_F(RealMode, ChunkyThreadSyncsBeforeDevicePage) {
  T.chunky = 1;
  AXD& a = access(0xF0000010ull, 4, MMU_LOAD);
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_SUCCESS);
  EXPECT_EQ(T.syncs, 1);
  EXPECT_EQ(a.pa, 0xF0000010ull);
  // Set again so that the unchanged count below is due to the ordinary page, whatever the first
  // sync did to the flag.
  T.chunky = 1;
  AXD& b = access(0x10, 4, MMU_LOAD);
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &b), MMU_SUCCESS);
  EXPECT_EQ(T.syncs, 1);
}

TEST_F(RealMode, StraightTranslationIsQuiet) {
  T.regs[MREG_HRMOR] = 0x4000;
  AXD a = INITIAL_AXD;
  a.ea = 0x10;
  a.length = 1;
  // Returns 1 with the address in pa (0x10 ORed with HRMOR 0x4000), or 0 on failure. The refusal
  // further down is the one that queues subtype 239 on the normal road, but here it stays silent.
  EXPECT_EQ(Straight_EA2PA(&iop, &a), 1u);
  EXPECT_EQ(a.pa, 0x4010u);
  T.regs[MREG_MSR] = SF;  // guest real, LPES1 clear
  T.regs[MREG_LPCR] = 0;
  EXPECT_EQ(Straight_EA2PA(&iop, &a), 0u);
  EXPECT_TRUE(T.interrupts.empty());
}

TEST_F(RealMode, TranslateEA2PAWaitIsBounded) {
  world.thread0 = &T;
  uint64_t pa = 0;
  T.cur_pid = 5;
  T.regs[MREG_MSR] = SF | HV | PR;
  EXPECT_EQ(Translate_EA2PA(reinterpret_cast<GenericMachine*>(&world), 0x80, &pa, 5), 1u);
  EXPECT_EQ(pa, 0x80u);
  EXPECT_EQ(T.delays, 0);

  // Process 6 is not the current one (5), so the call delays a while, gives up with a message and
  // returns 0 instead of waiting forever.
  EXPECT_EQ(Translate_EA2PA(reinterpret_cast<GenericMachine*>(&world), 0x80, &pa, 6), 0u);
  EXPECT_GT(T.delays, 0);
  EXPECT_NE(world.out.find("Translate_EA2PA: process 6 did not run"), std::string::npos);

  // A standalone machine does not wait for a process: 9 is not running either, yet the call
  // succeeds.
  world.standalone_machine = 1;
  EXPECT_EQ(Translate_EA2PA(reinterpret_cast<GenericMachine*>(&world), 0x1234, &pa, 9), 1u);
  EXPECT_EQ(pa, 0x1234u);
}

TEST_F(RealMode, StringRangeAcrossPagesCrosses) {
  fake_set_type(&iop, {MIT_LOAD, MIT_LOAD_STORE_STRING});
  AXD& a = access(0x1FF8, 4, MMU_LOAD);
  // For a string instruction the crossing is judged by total_length. The 4-byte piece ends at
  // 0x1FFB, inside the page, but the 16 bytes do not; with 8 the range ends at 0x1FFF, the last
  // byte of the page, and passes.
  a.total_length = 16;  // 0x1FF8..0x2007
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_CROSSES_PAGE);
  AXD& b = access(0x1FF8, 4, MMU_LOAD);
  b.total_length = 8;
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &b), MMU_SUCCESS);
}

TEST_F(RealMode, ReadsWithoutEffectsQueueNothing) {
  T.regs[MREG_MSR] = SF;
  T.regs[MREG_LPCR] = 0;  // guest real access refused
  access(0x100, 4, MMU_LOAD);
  uint64_t v = 7;
  // The last argument 0 asks for a read without effects: it fails, but v keeps its 7 and nothing
  // is queued or attached. The same read with 1 queues the interrupt.
  EXPECT_NE(EA_Read_Memory_Reg(&iop, &v, 0), MMU_SUCCESS);
  EXPECT_EQ(v, 7u);
  EXPECT_TRUE(T.interrupts.empty());
  EXPECT_TRUE(iop.attached.empty());
  EXPECT_NE(EA_Read_Memory_Reg(&iop, &v, 1), MMU_SUCCESS);
  ASSERT_EQ(T.interrupts.size(), 1u);
  EXPECT_EQ(T.interrupts[0].subtype, 239u);
}

TEST(RadixModeNames, CheckedIndex) {
  EXPECT_STREQ(get_RDX_XLATE_MODE_string(0), "Radix_mode_not_determined");
  EXPECT_STREQ(get_RDX_XLATE_MODE_string(11), "HypervisorRealModeHRMOR");
  // 36 is the last valid index; the value after it and a negative one must give the fallback name
  // rather than read outside the table.
  EXPECT_STREQ(get_RDX_XLATE_MODE_string(36), "POSSIBLE_HYPERVISOR_Radix");
  EXPECT_STREQ(get_RDX_XLATE_MODE_string(37), "Invalid_Radix_mode");
  EXPECT_STREQ(get_RDX_XLATE_MODE_string(-1), "Invalid_Radix_mode");
}

}  // namespace
