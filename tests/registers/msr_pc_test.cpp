// MSR, PC, segment registers, CR fields and the other small routines.
#include "memory/slb.h"
#include "reg_fixture.h"

TEST_F(RegTest, MsrFixupClearsTheSplitLittleEndianBitOnReturns) {
  uint64_t v = 0x4000000000000000ull | 0x0400000000000000ull | 1;
  // The fix-up looks at the instruction: the return form loses 0x0400000000000000, while ii_add
  // keeps it.
  iop.instinfo = &ii_rfid;
  EXPECT_EQ(WriteMSR_fixup(&iop, 0, v, nullptr, 0), v & ~0x0400000000000000ull);
  iop.instinfo = &ii_add;
  EXPECT_EQ(WriteMSR_fixup(&iop, 0, v, nullptr, 0), v);
  // Bits outside implemented_msr_bits are dropped, here 0x4000000000000000, whatever the
  // instruction is.
  P->implemented_msr_bits = 0x0400000000000001ull;
  EXPECT_EQ(WriteMSR_fixup(&iop, 0, v, nullptr, 0), 0x0400000000000001ull);
  // The option removes 0x40000 on its own, which is why the implemented mask is opened fully
  // first.
  P->options[PO_RESERVE_MSR_WE_BIT] = 1;
  P->implemented_msr_bits = ~0ull;
  EXPECT_EQ(WriteMSR_fixup(&iop, 0, 0x40000, nullptr, 0), 0u);
}

TEST_F(RegTest, SetNewMsrRefreshesCachedBits) {
  // Three bits drive the cached fields: the top bit gives word_size 64, 0x10 gives msr_DR_bit, and
  // 0x4000 gives user mode.
  Set_New_MSR(T, 0x8000000000004010ull);
  EXPECT_EQ(T->word_size, 64);
  EXPECT_EQ(T->msr_DR_bit, 1);
  EXPECT_EQ(T->in_user_mode, 1);
  Set_New_MSR(T, 0);
  EXPECT_EQ(T->word_size, 32);
  EXPECT_EQ(T->in_user_mode, 0);
}

TEST_F(RegTest, LittleEndianAccessUnderSplitEndian) {
  // Kind 2 is an instruction fetch and follows MSR bit 0 alone. For kinds 0 and 1 the split bit
  // inverts that choice, so both bits set means big endian for data and little endian for fetches.
  struct Case {
    uint64_t msr;
    int kind;
    int le;
  } cases[] = {
      {0, 0, 0},
      {1, 0, 1},
      {0x0400000000000000ull, 0, 1},
      {0x0400000000000000ull, 2, 0},
      {0x0400000000000001ull, 1, 0},
      {0x0400000000000001ull, 2, 1},
  };
  for (const Case& c : cases) {
    T->_MSR.value = c.msr;
    EXPECT_EQ(Is_Little_Endian_Access(&iop, c.kind), c.le)
        << std::hex << c.msr << " kind " << c.kind;
  }
}

TEST_F(RegTest, BranchIn32BitModeCutsThePcAndSetsCfar) {
  T->_MSR.value = 0;  // SF = 0
  T->_PC.value = 0x2000;
  iop.instinfo = &ii_branch;
  // In 32-bit mode the target keeps only its low word, 0x1000. CFAR takes the PC from before the
  // branch, so it must be saved before the new PC is stored.
  iSET_PC(&iop, 0x0000000100001000ull);
  EXPECT_EQ(T->_PC.value, 0x1000u);
  EXPECT_EQ(T->_CFAR.value, 0x2000u);
  EXPECT_TRUE(T->_PC.value_has_been_assigned);

  T->_MSR.value = TEST_MSR_SF;
  // The last word below 4 GB shows the mode at work: adding 4 carries to 0x100000000 in 64-bit
  // mode and wraps to 0 in 32-bit mode.
  T->_PC.value = 0xFFFFFFFC;
  iSET_NEXT_PC(&iop);
  EXPECT_EQ(T->_PC.value, 0x100000000ull);
  T->_MSR.value = 0;
  T->_PC.value = 0xFFFFFFFC;
  iSET_NEXT_PC(&iop);
  EXPECT_EQ(T->_PC.value, 0u);
}

TEST_F(RegTest, SegmentRegisterImages) {
  SLB slbs[32] = {};
  T->slb_table = reinterpret_cast<SLB_entry*>(slbs);
  T->slb_entries = 32;
  // The top nibble of 0x60000123 is 0110, which sets Ks and Kp and leaves N clear. Segment 3 gives
  // the ESID 0x30000000, and the SLBE image adds the valid bit 0x08000000.
  WriteSR(T, 3, 0x60000123, 0);
  EXPECT_EQ(slbs[3].esid_unshifted, 0x30000000u);
  EXPECT_EQ(slbs[3].Ks, 1);
  EXPECT_EQ(slbs[3].Kp, 1);
  EXPECT_EQ(slbs[3].N, 0);
  EXPECT_EQ(slbs[3]._SLBE.value, 0x38000000u);
  EXPECT_EQ(ReadSR(T, 3) & 0xF0000000u, 0x60000000u);
  EXPECT_EQ(ReadSR(T, 35), ReadSR(T, 3));  // numbers wrap at the SLB size
  // An invalid entry still shows its key bits, so Ks alone reads as 0x40000000 until the option
  // below turns such reads into 0.
  slbs[5]._V = 0;
  slbs[5].Ks = 1;
  EXPECT_EQ(ReadSR(T, 5), 0x40000000u);
  P->options[PO_INVALID_SR_IS_ZERO] = 1;
  EXPECT_EQ(ReadSR(T, 5), 0u);
  // The array is local to this test, so the thread must let go of it before it goes out of scope.
  T->slb_table = nullptr;
  T->slb_entries = 0;
}

TEST_F(RegTest, CrFieldsRecordTheirWrittenBits) {
  T->_CR.value = 0;
  // With this flag clear no earlier mask counts, so the first field write starts from its own four
  // bits.
  T->_CR.written_bits_has_been_specified = 0;
  SET_CR_Field(&iop, 0, 0x8);
  EXPECT_EQ(T->_CR.value, 0x80000000u);
  EXPECT_EQ(T->_CR.written_bits_mask, 0xF0000000u);
  // Field 0 is the top nibble and field 7 the lowest. The masks add up over writes: 0xF0000000 and
  // 0xF give 0xF000000F.
  SET_CR_Field(&iop, 7, 0x1);
  EXPECT_EQ(T->_CR.value, 0x80000001u);
  EXPECT_EQ(T->_CR.written_bits_mask, 0xF000000Fu);
  EXPECT_FALSE(T->_CR.value_has_been_assigned);
}

TEST(LeafRoutines, NegateQuad) {
  // Element 0 is the low word, so this is 2^64. Negating it leaves the low word at 0 and carries
  // into the high word, which becomes all ones.
  uint64_t a[2] = {0, 1};
  Negate_Quad(a);
  EXPECT_EQ(a[0], 0u);
  EXPECT_EQ(a[1], ~0ull);
  uint64_t b[2] = {1, 0};
  Negate_Quad(b);
  EXPECT_EQ(b[0], ~0ull);
  EXPECT_EQ(b[1], ~0ull);
}

TEST(LeafRoutines, ScomdRegisterNames) {
  // The register index is the address shifted right by 3. PURR is checked at both 0x80 and 0xB8,
  // indexes 16 and 23, and 0xC0 already belongs to SPURR.
  struct {
    uint64_t address;
    const char* name;
  } cases[] = {{0x00, "SCRATCH0"}, {0x38, "SCRATCH7"}, {0x80, "PURR"},
               {0xB8, "PURR"},     {0xC0, "SPURR"},    {0x1C0, "SPR_MODEREG"},
               {0x1E0, "CTSR"},    {0x40, nullptr},    {0x3F8, nullptr}};
  for (auto& c : cases) {
    const char* n = SCOMD_Register_Name(nullptr, c.address);
    if (c.name)
      EXPECT_STREQ(n, c.name) << c.address;
    else
      EXPECT_EQ(n, nullptr) << c.address;
  }
}

TEST_F(RegTest, FetchFprWordTakesTheLowWordOfTheFpr) {
  T->xx_vsxr[2].value.q_uval64[1] = 0x1111111122222222ull;
  // Fetching through the FPR view turns a VSX access mark into an FP one, but a blank mark, as on
  // register 3 below, stays blank.
  T->_fpr_access[2] = AC_VSX;
  EXPECT_EQ(Fetch_FPR_Word(&iop, nullptr, 2), 0x22222222u);
  EXPECT_EQ(T->_fpr_access[2], AC_FP);
  T->_fpr_access[3] = AC_BLANK;
  Fetch_FPR_Word(&iop, nullptr, 3);
  EXPECT_EQ(T->_fpr_access[3], AC_BLANK);
}

TEST_F(RegTest, LpidrWriteStoresInThePartition) {
  WriteLPIDR(&iop, 0x1234);
  EXPECT_EQ(P->_LPIDR.value, 0x1234u);
  EXPECT_TRUE(P->_LPIDR.value_has_been_assigned);
}

TEST_F(RegTest, CiabrMatchesFetchesInTheSelectedState) {
  // The low two bits of CIABR select the privilege and take no part in the address compare, so
  // 0x1001 matches a fetch at 0x1003.
  struct Case {
    uint64_t ciabr;
    uint64_t msr;
    uint64_t ea;
    int kind;
    int match;
  } cases[] = {
      {0x1000 | 1, TEST_MSR_SF | TEST_MSR_PR, 0x1003, 2, 1},  // problem state, low bits ignored
      {0x1000 | 1, TEST_MSR_SF, 0x1000, 2, 0},  // supervisor does not match privilege 1
      {0x1000 | 2, TEST_MSR_SF, 0x1000, 2, 1},
      {0x1000 | 3, TEST_MSR_SF | TEST_MSR_HV, 0x1000, 2, 1},
      {0x1000 | 3, TEST_MSR_SF | TEST_MSR_HV, 0x1000, 0, 0},  // loads never match
      {0x1000, TEST_MSR_SF | TEST_MSR_HV, 0x1000, 2, 0},      // privilege 0: off
      {0x100001000ull | 2, 0, 0x1000, 2, 1},                  // 32-bit mode compares the low words
      {0x100001000ull | 2, TEST_MSR_SF, 0x1000, 2, 0},
  };
  for (const Case& c : cases) {
    T->_CIABR.value = c.ciabr;
    T->_MSR.value = c.msr;
    EXPECT_EQ(CheckCIABR(&iop, c.ea, c.kind), c.match) << std::hex << c.ciabr << " " << c.msr;
  }
}

TEST_F(RegTest, MergedDsisrFlagsTheBitsPendingInterruptsDisagreeOn) {
  PowerPCException pending{};
  pending.type = EXCPT_DATA_STORAGE;
  pending.setDSISR = 1;
  pending.exception_address = 0x100;
  pending.DSISR = 0x40000000;
  // The copy is taken before the two are linked, so other ends the chain with a null _next.
  PowerPCException other = pending;  // a different address does not merge
  other.exception_address = 0x200;
  other.DSISR = 0x00800000;
  pending._next = &other;
  PowerPCException e{};
  e.type = EXCPT_DATA_STORAGE;
  e.subtype = EST_NONE;
  e.exception_address = 0x100;

  iop.exception = &pending;
  uint32_t dsisr = 0x02000000, undef = 0;
  // Only the entry at 0x100 merges: 0x02000000 | 0x40000000 = 0x42000000. The bit found only in
  // the pending entry becomes undefined, and 0x00800000 from the other address appears nowhere.
  Merge_DSISR_Values(&iop, &e, &dsisr, &undef);
  EXPECT_EQ(dsisr, 0x42000000u);
  EXPECT_EQ(undef, 0x40000000u);  // the new exception's own bits stay defined

  // Real-mode protection faults never merge.
  e.subtype = EST_239;
  // Both values are read as well as written by the merge, so they are set afresh for this case.
  dsisr = 0x02000000;
  undef = 0;
  Merge_DSISR_Values(&iop, &e, &dsisr, &undef);
  EXPECT_EQ(dsisr, 0x02000000u);

  // Nothing pending: only the new bits leave the undefined set.
  iop.exception = nullptr;
  e.subtype = EST_NONE;
  // dsisr still holds 0x02000000 from the case above, so that bit leaves 0x03000000 and 0x01000000
  // remains undefined.
  undef = 0x03000000;
  Merge_DSISR_Values(&iop, &e, &dsisr, &undef);
  EXPECT_EQ(undef, 0x01000000u);
}
