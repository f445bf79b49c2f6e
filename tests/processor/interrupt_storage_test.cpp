// Storage, alignment and facility interrupts as the builders record them.
#include "exception_test_util.h"
#include "memory/translate.h"

using namespace exc_test;

// The instruction stores one word, so the address is rounded down to a multiple of four: 0x1003
// becomes 0x1000. The mask 3 in DAR_undefined marks the two low bits that the rounding removed.
TEST(StorageInterrupt, VectorElementStoreReportsItsAlignedAddress) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL);
  Insn in(T, "stvewx", X_form, 0x7C00018E, IT_STORE);
  AXD& d = in.iop.data_axd;
  d.ea = d.reported_ea = d.start_ea = 0x1003;
  d.func = MMU_STORE;
  interrupt_DataStoragePageFault(&in.iop, &d, 0x1003, MMU_STORE);
  PowerPCException* e = in.iop.exception;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->DAR, 0x1000u);
  EXPECT_EQ(e->DAR_undefined, 3u);
  // 0x40000000 reports a missing translation and 0x02000000 reports a store.
  EXPECT_EQ(e->DSISR, 0x42000000u);
}

TEST(StorageInterrupt, FaultInTheHostWalkOfAGuestAccessGoesToTheHypervisor) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL);
  Insn in(T, "lwz", D_form, 0x80610008, IT_LOAD);
  AXD guest = INITIAL_AXD;
  guest.ea = 0x7000;
  guest.func = MMU_LOAD;
  guest.twolevel = 1;
  AXD host = INITIAL_AXD;
  host.ea = 0x9000;
  host.func = MMU_LOAD;
  // The parent link is what tells the builder that this host walk serves a guest access. The guest
  // descriptor has two-level translation on, so the fault becomes a hypervisor interrupt and saves
  // its state in HSRR0 and HSRR1.
  host.ParentAXD = &guest;
  interrupt_DataStoragePageFault(&in.iop, &host, 0x7000, MMU_LOAD);
  PowerPCException* e = in.iop.exception;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, EXCPT_HV_DSI);
  EXPECT_TRUE(e->hyper);
  EXPECT_EQ(e->SRR_target, HSRR0_HSRR1_TARGET);
  EXPECT_EQ(e->DSISR, 0x20000u);
}

// Virtual partition memory can send storage faults to the hypervisor's own interrupt. A thread
// already in hypervisor state takes the ordinary data storage interrupt even with both VPM bits on
// and hashed page tables at both levels.
TEST(StorageInterrupt, HypervisorStateDataFaultIsAlwaysADsi) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, HYPERVISOR);
  set_lpcr(T, 0xC000000000000000ull);  // VPM0 and VPM1
  Insn in(T, "lwz", D_form, 0x80610008, IT_LOAD);
  AXD& d = in.iop.data_axd;
  d.ea = 0x4000;
  d.func = MMU_LOAD;
  d.Guest_mode = GUEST_MODE_HPT;
  d.Host_mode = HOST_MODE_HPT;
  interrupt_DataStoragePageFault(&in.iop, &d, 0x4000, MMU_LOAD);
  ASSERT_NE(in.iop.exception, nullptr);
  EXPECT_EQ(in.iop.exception->type, EXCPT_DATA_STORAGE);
}

TEST(AlignmentInterrupt, SpecialAlignmentAndDsisrFromTheInstruction) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL);
  {
    Insn in(T, "stw", D_form, 0x90610008, IT_STORE);
    // 0x2004 is word aligned, but 0x2004 mod 8 is 4, which breaks the required alignment of 8. The
    // later 0x2008 leaves no remainder and passes.
    in.iop.data_axd.ea = 0x2004;
    in.iop.data_axd.special_alignment = 8;
    EXPECT_EQ(Check_Special_Alignment(&in.iop, &in.iop.data_axd), 1);
    ASSERT_NE(in.iop.exception, nullptr);
    EXPECT_EQ(in.iop.exception->subtype, EST_198);
    EXPECT_STREQ(Exception_Name(in.iop.exception), "ALIGNMENT: store violates special alignment");
    in.iop.data_axd.ea = 0x2008;
    // Removes the record of the failed check before the passing one runs on the same instruction.
    Discard_Instruction_Bound_Exceptions(&in.iop, 0);
    EXPECT_EQ(Check_Special_Alignment(&in.iop, &in.iop.data_axd), 0);
  }
  {
    // lwz r3,8(r1) at an unaligned address, DSISR rules on: RT in bits 22:26, RA in 27:31.
    m.P()->options[PO_DSISR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS] = 1;
    // The two competing DSISR options are switched off so that the first one alone decides the
    // result.
    m.P()->options[PO_DSISR_BITS_ARE_UNCHANGED_FOR_ALIGNMENT_INTERRUPTS] = 0;
    m.P()->options[PO_DSISR_BITS_ARE_DEFINED_FOR_ALL_INTERRUPTS] = 0;
    Insn in(T, "lwz", D_form, 0x80610008, IT_LOAD);
    interrupt_AlignmentException(&in.iop, 0x3001, 0, MMU_LOAD, EST_015);
    PowerPCException* e = in.iop.exception;
    ASSERT_NE(e, nullptr);
    // RT is 3 and RA is 1, so the low ten bits are 3 * 32 + 1 = 0x61. The RA field is filled in,
    // yet the next check expects its five bits to be marked undefined.
    EXPECT_EQ(e->DSISR & 0x3FF, (3u << 5) | 1u);
    EXPECT_EQ(e->DSISR_undefined, 31u);
  }
}

TEST(ForeignMemory, MaskedRejectionSavesTheStatusOnce) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL);
  Insn in(T, "stw", D_form, 0x90610008, IT_STORE);
  AXD& d = in.iop.data_axd;
  d.ea = 0x6000;
  d.func = MMU_STORE;
  d.pa = 1ull << 51;  // a foreign memory space
  int status = 0;
  // A masked rejection still returns 1, but it raises no exception. The reason is left in the
  // translation status of the access for the caller to find.
  EXPECT_EQ(Reject_Foreign_Op_Access(0x102, &in.iop, &d, &status), 1);
  EXPECT_EQ(status, 6);
  EXPECT_EQ(in.iop.exception, nullptr);
  EXPECT_EQ(d.xlatestatus.mmu_status, MMU_EXCEPTION);
  EXPECT_EQ(d.xlatestatus.exception_subtype, (uint32_t)EST_335);
  // 999 serves as a marker: if the second rejection wrote the status again, the marker would be
  // lost.
  d.xlatestatus.exception_subtype = 999;  // a second masked rejection keeps the first
  EXPECT_EQ(Reject_Foreign_Op_Access(0x102, &in.iop, &d, &status), 1);
  EXPECT_EQ(d.xlatestatus.exception_subtype, 999u);
  // Unmasked: the machine check with DAR.
  EXPECT_EQ(Reject_Foreign_Op_Access(0, &in.iop, &d, &status), 1);
  EXPECT_EQ(status, 1);
  ASSERT_NE(in.iop.exception, nullptr);
  EXPECT_EQ(in.iop.exception->type, EXCPT_MACHINE_CHECK_DAR);
  d.pa = 0x6000;  // local memory
  // An address in local memory is not rejected, so the result is 0 even without a mask.
  EXPECT_EQ(Reject_Foreign_Op_Access(0, &in.iop, &d, &status), 0);
}

// The checks form a ladder: hypervisor state passes at once, any guest needs the HFSCR bit, and
// only problem state also needs the FSCR bit. HFSCR comes first, so its interrupt wins when both
// bits are off.
TEST(FacilityGate, FscrAndHfscrDecide) {
  Machine m;
  ThreadState* T = m.T();
  Insn in(T, "mfspr", XFX_form, 0x7C6FCAA6);
  struct Case {
    const char* name;
    uint64_t msr, hfscr, fscr;
    int available;
    int type;
  };
  for (Case c :
       {Case{"hypervisor", HYPERVISOR, 0, 0, 1, 0},
        Case{"guest, HFSCR TAR off", GUEST_KERNEL, 0, 0, 0, EXCPT_HYPER_FACILITY_UNAVAILABLE},
        Case{"guest kernel, FSCR TAR off", GUEST_KERNEL, 0x100, 0, 1, 0},
        Case{"problem state, FSCR TAR off", GUEST_KERNEL | PR, 0x100, 0, 0,
             EXCPT_FACILITY_UNAVAILABLE},
        Case{"problem state, both on", GUEST_KERNEL | PR, 0x100, 0x100, 1, 0}}) {
    SCOPED_TRACE(c.name);
    set_msr(T, c.msr);
    cell_set_masked(T->_HFSCR, c.hfscr);
    cell_set_masked(T->_FSCR, c.fscr);
    // Facility number 8 selects bit 1 << 8 = 0x100, the value used in the HFSCR and FSCR columns
    // of the table.
    EXPECT_EQ(Facility_Available_Check(&in.iop, 8, "mfspr"), c.available);
    if (c.type) {
      ASSERT_NE(in.iop.exception, nullptr);
      EXPECT_EQ(in.iop.exception->type, c.type);
    } else {
      EXPECT_EQ(in.iop.exception, nullptr);
    }
    // All cases share one instruction, so a record left here would spoil the null check of the
    // next case.
    Discard_Instruction_Bound_Exceptions(&in.iop, 0);
  }
  // FEX without FE0/FE1 raises nothing.
  set_msr(T, GUEST_KERNEL);
  T->_FPSCR.value = 0x40000000;
  EXPECT_EQ(FP_EXCEPTION_CHECK(&in.iop, 0), 1);
  EXPECT_EQ(in.iop.exception, nullptr);
  // The check accepts a missing instruction and still answers 1, meaning that execution may go on.
  EXPECT_EQ(FP_EXCEPTION_CHECK(nullptr, 0), 1);
}

TEST(ProgramInterrupt, TrapInsideATransactionWithoutOsSupport) {
  Machine m;
  ThreadState* T = m.T();
  // The added MSR bit puts the thread in transactional state.
  set_msr(T, GUEST_KERNEL | 0x0000000400000000ull);
  Insn in(T, "tw", X_form, 0x7FE00008);
  // Without a transactional-memory model to absorb it, both are raised; the
  // privileged-instruction interrupt never asks the transaction.
  interrupt_TrapInstruction(&in.iop);
  interrupt_PrivilegedInstruction(&in.iop);
  int n = 0;
  // The records form a list through _next, so the second interrupt is added beside the first and
  // does not replace it.
  for (PowerPCException* e = in.iop.exception; e; e = e->_next) ++n;
  EXPECT_EQ(n, 2);
}
