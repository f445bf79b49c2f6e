// Interrupt delivery: the registers each interrupt type sets, checked against the
// Power ISA's interrupt definitions; alternate interrupt locations; scv vectors;
// squashing, continuous interrupts and standalone programs.
#include <functional>
#include <vector>

#include "exception_test_util.h"
#include "memory/translate.h"

using namespace exc_test;

namespace {

// The cleared bits are 0x787F0000, the gap in SRR1 where an interrupt reports its cause. The
// trap's 0x20000 and the machine check's 0x200000 both fall into it, so they cannot be confused
// with saved MSR bits.
constexpr uint64_t KEEP = 0xFFFFFFFF8780FFFFull;  // MSR bits that SRR1 keeps

// One row of the register table: the MSR before, the function that raises the interrupt, and the
// type and register values expected after delivery.
struct Expect {
  const char* name;
  uint64_t msr_before;
  std::function<void(IOPDesc*)> raise;
  int type;
  SrrIntTarget target;  // where the return address and saved MSR go
  uint64_t srr0;
  uint64_t srr1;
  uint64_t new_msr;
  uint64_t new_pc;
};

// Targets other than the HSRR and USRR pairs are read from SRR0, and srr1_of follows the same
// rule.
uint64_t srr0_of(ThreadState* T, SrrIntTarget t) {
  switch (t) {
    case HSRR0_HSRR1_TARGET:
      return T->_HSRR0.value;
    case USRR0_USRR1_TARGET:
      return T->_USRR0.value;
    default:
      return T->_SRR0.value;
  }
}
uint64_t srr1_of(ThreadState* T, SrrIntTarget t) {
  switch (t) {
    case HSRR0_HSRR1_TARGET:
      return T->_HSRR1.value;
    case USRR0_USRR1_TARGET:
      return T->_USRR1.value;
    default:
      return T->_SRR1.value;
  }
}

// Delivers what the instruction raised (flushed first) and returns the type.
int deliver(IOPDesc* iop) {
  // What an instruction raises stays attached to it until the flush moves the winner to the
  // thread's queue, where delivery looks. For interrupts raised directly on the thread the flush
  // finds nothing to move.
  FlushException(iop);
  return DeliverException(iop);
}

}  // namespace

// Interrupts taken at PC 0x1000 with AIL 0: the return address, the saved MSR
// (the kept MSR bits plus the cause bits), the new MSR and the vector.
TEST(InterruptDelivery, RegistersOfEachType) {
  // Traced for the trap row: G is 0x8000000000001032, KEEP removes nothing from it, and the cause
  // bit 0x20000 makes SRR1 0x8000000000021032. The new MSR is 0x8000000000001000 and the PC is
  // 0x700.
  const uint64_t G = GUEST_KERNEL, H = HYPERVISOR;
  // The two system calls return to 0x1004, the instruction after, while the other rows return to
  // 0x1000. The rows that save into HSRR0 and HSRR1 enter with HV on; machine check and system
  // reset also turn ME off.
  const std::vector<Expect> table = {
      {"privileged", G | PR, interrupt_PrivilegedInstruction, EXCPT_PROGRAM, SRR0_SRR1_TARGET,
       0x1000, ((G | PR) & KEEP) | 0x40000, SF | ME, 0x700},
      {"trap", G, interrupt_TrapInstruction, EXCPT_PROGRAM, SRR0_SRR1_TARGET, 0x1000,
       (G & KEEP) | 0x20000, SF | ME, 0x700},
      {"sc", G | PR | EE, interrupt_SystemCall, EXCPT_SYSTEM_CALL, SRR0_SRR1_TARGET, 0x1004,
       (G | PR | EE) & KEEP, SF | ME, 0xC00},
      {"sc 1", H, interrupt_HvSystemCall, EXCPT_HV_SYSTEM_CALL, SRR0_SRR1_TARGET, 0x1004, H & KEEP,
       SF | HV | ME, 0xC00},
      {"illegal", G, [](IOPDesc* i) { interrupt_IllegalInstruction(i, "ignored"); }, EXCPT_HEA,
       HSRR0_HSRR1_TARGET, 0x1000, (G & KEEP) & ~0x783F0000ull, SF | HV | ME | RI, 0xE40},
      {"fp unavailable", G, interrupt_FPUnavailable, EXCPT_FP_UNAVAILABLE, SRR0_SRR1_TARGET, 0x1000,
       G & KEEP, SF | ME, 0x800},
      {"fp enabled", G, [](IOPDesc* i) { interrupt_FloatingPointException(i, 1); },
       EXCPT_FP_ENABLED, SRR0_SRR1_TARGET, 0x1000, (G & KEEP) | 0x110000, SF | ME, 0x700},
      {"facility", G | PR, [](IOPDesc* i) { interrupt_FacilityUnavailable(i, 8, "mfspr"); },
       EXCPT_FACILITY_UNAVAILABLE, SRR0_SRR1_TARGET, 0x1000, (G | PR) & KEEP, SF | ME, 0xF60},
      {"hyper facility", G,
       [](IOPDesc* i) { interrupt_HyperFacilityUnavailable(i, 10, "msgsndp"); },
       EXCPT_HYPER_FACILITY_UNAVAILABLE, HSRR0_HSRR1_TARGET, 0x1000, G & KEEP, SF | HV | ME | RI,
       0xF80},
      {"vsx unavailable", G, interrupt_VSXUnavailable, EXCPT_VSX_UNAVAILABLE, SRR0_SRR1_TARGET,
       0x1000, G & KEEP, SF | ME, 0xF40},
      {"machine check", G,
       [](IOPDesc* i) { interrupt_MachineCheck(i, 0x200000, nullptr, EST_322); },
       EXCPT_MACHINE_CHECK, SRR0_SRR1_TARGET, 0x1000, (G & KEEP) | 0x200000, SF | HV, 0x200},
      {"hmi", G | PR | EE, interrupt_HMI, EXCPT_HMI, HSRR0_HSRR1_TARGET, 0x1000,
       ((G | PR | EE) & KEEP) & ~0x783F0000ull, SF | HV | ME | RI, 0xE60},
      {"system reset", G, [](IOPDesc* i) { interrupt_SystemReset(i->T); }, EXCPT_SYSTEM_RESET,
       SRR0_SRR1_TARGET, 0x1000, G & KEEP, SF | HV, 0x100},
      {"external, EE on", G | EE, [](IOPDesc* i) { interrupt_IPI(i->T); }, EXCPT_EXTERNAL,
       HSRR0_HSRR1_TARGET, 0x1000, (G | EE) & KEEP, SF | HV | ME, 0x500},
      {"hypervisor doorbell", G, interrupt_H_DBELL, EXCPT_H_DBELL, HSRR0_HSRR1_TARGET, 0x1000,
       G & KEEP, SF | HV | ME, 0xE80},
      {"system error", G, [](IOPDesc* i) { interrupt_System_Error(i->T); }, EXCPT_SYSTEM_ERROR,
       HSRR0_HSRR1_TARGET, 0x1000, G & KEEP, SF | HV | ME | RI, 0x1200},
  };
  for (const Expect& c : table) {
    SCOPED_TRACE(c.name);
    // Each row gets a new machine, so registers and queues left by one interrupt cannot affect the
    // next.
    Machine m;
    ThreadState* T = m.T();
    set_msr(T, c.msr_before);
    set_pc(T, 0x1000);
    T->_LPCR.value = 0;
    Insn in(T, "addi", D_form, 0x38210010);
    Current cur(T, &in.iop);
    c.raise(&in.iop);
    EXPECT_EQ(deliver(&in.iop), c.type);
    EXPECT_EQ(srr0_of(T, c.target), c.srr0);
    // The expected value is cut down to the bits that the register implements, since the others
    // cannot be stored in it.
    EXPECT_EQ(srr1_of(T, c.target),
              c.srr1 & Reg_Mask(c.target == HSRR0_HSRR1_TARGET ? T->_HSRR1 : T->_SRR1));
    EXPECT_EQ(T->_MSR.value, c.new_msr);
    EXPECT_EQ(T->_PC.value, c.new_pc);
    EXPECT_EQ(queue_length(T), 0);
    EXPECT_EQ(in.iop.delivered_exception_type, c.type);
  }
}

TEST(InterruptDelivery, StatusRegistersOfTheRecord) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL | PR);
  set_pc(T, 0x2000);
  Insn in(T, "mfspr", XFX_form, 0x7C6FCAA6);
  Current cur(T, &in.iop);
  // A bit is set in the low part beforehand to show that delivery writes the cause, 8, into the
  // top byte without disturbing it.
  cell_set_masked(T->_FSCR, 0x100);
  interrupt_FacilityUnavailable(&in.iop, 8, "mfspr");
  EXPECT_EQ(deliver(&in.iop), EXCPT_FACILITY_UNAVAILABLE);
  EXPECT_EQ(T->_FSCR.value >> 56, 8u);
  EXPECT_EQ(T->_FSCR.value & 0xFFFF, 0x100u);

  // The delivery before this changed the MSR, so it is set again before the next interrupt is
  // raised on the same instruction.
  set_msr(T, GUEST_KERNEL);
  interrupt_IllegalInstruction(&in.iop, "not used");
  EXPECT_EQ(deliver(&in.iop), EXCPT_HEA);
  // The register receives the instruction word that was given to Insn above, not the text passed
  // with the interrupt.
  EXPECT_EQ(T->_HEIR.value, 0x7C6FCAA6u);

  set_msr(T, GUEST_KERNEL);
  in.iop.data_axd.reported_ea = 0x3003;
  interrupt_AlignmentException(&in.iop, 0x3003, 0, MMU_LOAD, EST_015);
  EXPECT_EQ(deliver(&in.iop), EXCPT_ALIGNMENT);
  EXPECT_EQ(T->_DAR.value, 0x3003u);
  EXPECT_EQ(T->_PC.value, 0x600u);
}

// The same store fault is raised twice, and only LPCR bit 0x4000000000000000 differs. With it set
// the fault goes to the hypervisor at 0xE00 and fills HDAR and HDSISR; without it the guest takes
// it at 0x300 through DAR and DSISR.
TEST(InterruptDelivery, DataStorageGoesToTheOsOrTheHypervisorByLpcrVpm) {
  for (bool vpm1 : {false, true}) {
    Machine m;
    ThreadState* T = m.T();
    set_msr(T, GUEST_KERNEL);
    set_pc(T, 0x1000);
    set_lpcr(T, vpm1 ? 0x4000000000000000ull : 0);
    Insn in(T, "stw", D_form, 0x90610008);
    Current cur(T, &in.iop);
    AXD& d = in.iop.data_axd;
    d.ea = d.reported_ea = d.start_ea = 0x5000;
    d.func = MMU_STORE;
    d.Guest_mode = GUEST_MODE_HPT;
    d.Host_mode = HOST_MODE_HPT;
    interrupt_DataStoragePageFault(&in.iop, &d, 0x5000, MMU_STORE);
    int type = deliver(&in.iop);
    if (vpm1) {
      EXPECT_EQ(type, EXCPT_HV_DSI);
      EXPECT_EQ(T->_HDAR.value, 0x5000u);
      // 0x40000000 (bit 33) reports the page fault and 0x02000000 (bit 38) reports that the access
      // was a store.
      EXPECT_EQ(T->_HDSISR.value, 0x42000000u);
      EXPECT_EQ(T->_HSRR0.value, 0x1000u);
      EXPECT_EQ(T->_PC.value, 0xE00u);
      EXPECT_TRUE(T->_MSR.value & HV);
    } else {
      EXPECT_EQ(type, EXCPT_DATA_STORAGE);
      EXPECT_EQ(T->_DAR.value, 0x5000u);
      EXPECT_EQ(T->_DSISR.value, 0x42000000u);
      EXPECT_EQ(T->_SRR0.value, 0x1000u);
      EXPECT_EQ(T->_PC.value, 0x300u);
      EXPECT_FALSE(T->_MSR.value & HV);
    }
  }
}

// Alternate interrupt locations (LPCR[AIL]) with translation on.
TEST(InterruptDelivery, AlternateInterruptLocation) {
  struct Case {
    const char* name;
    uint64_t lpcr;
    uint64_t msr;
    bool hpt_fault_to_hv;  // VPM1: the DSI becomes an HDSI
    uint64_t pc;
    uint64_t ir_dr;
  };
  // The AIL field starts at bit value 1 << 23. For vector 0x300, AIL 3 gives 0xC000000000004000 +
  // 0x300, AIL 2 gives 0x18000 + 0x300 and AIL 0 leaves 0x300.
  const uint64_t AIL2 = 2ull << 23, AIL3 = 3ull << 23;
  for (Case c :
       {Case{"guest DSI, AIL 3", AIL3, GUEST_KERNEL, false, 0xC000000000004300ull, IR | DR},
        Case{"HDSI from a hashed guest, AIL 3", AIL3 | 0x4000000000000000ull, GUEST_KERNEL, true,
             0xE00, 0},
        Case{"guest DSI, AIL 2", AIL2, GUEST_KERNEL, false, 0x18300, IR | DR},
        Case{"guest DSI, AIL 0", 0, GUEST_KERNEL, false, 0x300, 0},
        // Relocation off: the virtualised real mode of the generation sends it to the hypervisor,
        // unrelocated.
        Case{"translation off", AIL3, GUEST_KERNEL & ~(IR | DR), true, 0xE00, 0}}) {
    SCOPED_TRACE(c.name);
    Machine m;
    ThreadState* T = m.T();
    set_msr(T, c.msr);
    set_pc(T, 0x1000);
    set_lpcr(T, c.lpcr);
    Insn in(T, "lwz", D_form, 0x80610008);
    Current cur(T, &in.iop);
    AXD& d = in.iop.data_axd;
    d.ea = 0x5000;
    d.func = MMU_LOAD;
    d.Guest_mode = GUEST_MODE_HPT;
    d.Host_mode = HOST_MODE_HPT;
    interrupt_DataStoragePageFault(&in.iop, &d, 0x5000, MMU_LOAD);
    deliver(&in.iop);
    EXPECT_EQ(T->_PC.value, c.pc);
    // Translation stays on only when the vector was relocated. An interrupt taken at its plain
    // address starts with IR and DR off.
    EXPECT_EQ(T->_MSR.value & (IR | DR), c.ir_dr);
    // The comparison with zero turns the masked bit into a bool, so it can be compared with the
    // flag of the case.
    EXPECT_EQ((T->_MSR.value & HV) != 0, c.hpt_fault_to_hv);
  }
  // A hypervisor taking its own interrupt with AIL 3 relocates too.
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, HYPERVISOR);
  set_pc(T, 0x1000);
  set_lpcr(T, AIL3);
  Insn in(T);
  Current cur(T, &in.iop);
  interrupt_HvSystemCall(&in.iop);
  deliver(&in.iop);
  // The hypervisor system call has vector 0xC00, and adding 0xC000000000004000 gives this address.
  EXPECT_EQ(T->_PC.value, 0xC000000000004C00ull);
}

// This system call saves its state in LR and CTR instead of a pair of save and restore registers.
// LR gets the address of the next instruction and CTR the kept MSR bits.
TEST(InterruptDelivery, VectoredSystemCall) {
  for (uint64_t ail : {0ull, 3ull}) {
    Machine m;
    ThreadState* T = m.T();
    set_msr(T, GUEST_KERNEL | PR | EE);
    set_pc(T, 0x1000);
    set_lpcr(T, ail << 23);
    Insn in(T, "scv", SC_form, 0x44000061);
    Current cur(T, &in.iop);
    interrupt_VectoredSystemCall_TIA(&in.iop, 3);
    ASSERT_NE(in.iop.exception, nullptr);
    // Each level has its own entry 0x20 bytes apart, so level 3 starts at 0x17000 + 3 * 0x20 =
    // 0x17060. With AIL 3 the same offset 0x60 is added to 0xC000000000003000.
    EXPECT_EQ(in.iop.exception->interrupt_vector_address, 0x17060u);
    EXPECT_EQ(deliver(&in.iop), EXCPT_VECTORED_SYSTEM_CALL_TIA);
    EXPECT_EQ(T->_LR.value, 0x1004u);
    EXPECT_EQ(T->_CTR.value, (GUEST_KERNEL | PR | EE) & KEEP);
    if (ail == 3) {
      EXPECT_EQ(T->_PC.value, 0xC000000000003060ull);
      EXPECT_EQ(T->_MSR.value & (IR | DR), IR | DR);
    } else {
      EXPECT_EQ(T->_PC.value, 0x17060u);
      EXPECT_EQ(T->_MSR.value & (IR | DR), 0u);
    }
    EXPECT_EQ(T->_MSR.value & (PR | EE), EE);  // EE kept, problem state left
  }
}

TEST(InterruptDelivery, MachineCheckClearsMeAndKeepsRiOnTheSimulatedGeneration) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL);
  set_pc(T, 0x1000);
  Insn in(T);
  Current cur(T, &in.iop);
  interrupt_MachineCheck(&in.iop, 0, nullptr, EST_322);
  deliver(&in.iop);
  // Masking both bits and expecting HV alone checks two things at once: HV came on and ME went
  // off.
  EXPECT_EQ(T->_MSR.value & (ME | HV), HV);
  EXPECT_TRUE(T->_SRR1.value & RI);
  m.P()->options[PO_NIVRA_MACHINE_CHECK] = 0;
  // The first delivery turned RI off in the MSR. Without setting it again, SRR1 would lack RI
  // whatever the option says, and the last check would prove nothing.
  set_msr(T, GUEST_KERNEL);
  interrupt_MachineCheck(&in.iop, 0, nullptr, EST_322);
  deliver(&in.iop);
  EXPECT_FALSE(T->_SRR1.value & RI);
}

// With LPCR bit 0x8 clear the external interrupt goes to the hypervisor, so a guest cannot hold it
// back by having EE off. With the bit set it waits in the queue until EE allows it.
TEST(InterruptDelivery, ExternalInterruptDeliverabilityByLpes) {
  for (bool lpes : {false, true}) {
    Machine m;
    ThreadState* T = m.T();
    set_msr(T, GUEST_KERNEL | PR);  // EE off in a guest
    set_pc(T, 0x1000);
    set_lpcr(T, lpes ? 0x8 : 0);
    Insn in(T);
    Current cur(T, &in.iop);
    interrupt_IPI(T);
    // The second argument chooses between asking and acting: 0 only reports whether something can
    // be delivered, 1 delivers it.
    EXPECT_EQ(CheckInterrupts(&in.iop, 0), lpes ? 0 : 1);
    EXPECT_EQ(queue_length(T), 1);  // asking never changes the queue
    EXPECT_EQ(CheckInterrupts(&in.iop, 1), lpes ? 0 : 1);
    EXPECT_EQ(queue_length(T), lpes ? 1 : 0);
    if (!lpes) {
      EXPECT_EQ(T->_HSRR0.value, 0x1000u);
    }
  }
}

TEST(InterruptDelivery, DecrementerIsSquashedWhenItNoLongerApplies) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL | EE);
  set_pc(T, 0x1000);
  Insn in(T);
  Current cur(T, &in.iop);
  // All ones has the sign bit set at any register width, so the decrementer counts as expired.
  ThreadState__SetDEC(T, ~0ull);  // expired
  interrupt_Decrementer(T);
  interrupt_Decrementer(T);  // one is pending already
  EXPECT_EQ(queue_length(T), 1);
  // This flag is what keeps the second request from adding another record.
  EXPECT_TRUE(T->pending_decrementer_exception);
  ThreadState__SetDEC(T, 0x100000);  // no longer negative
  interrupt_TrapInstruction(&in.iop);
  FlushException(&in.iop);
  // The record is looked up by type because interrupt_Decrementer does not hand it back to the
  // caller.
  PowerPCException* dec = SearchException(T, EXCPT_DECREMENTER);
  ASSERT_NE(dec, nullptr);
  // Put the decrementer first: the record behind it is delivered in the same call.
  UnScheduleException(T, dec, "test");
  // The priority is changed while the record is out of the queue. Its place is chosen when it is
  // scheduled, so a change made in the queue would not move it.
  dec->priority = 0;
  ScheduleException(T, dec, "Decrementer");
  // The decrementer is met first and dropped, since DEC is positive again, and the same call goes
  // on to the trap behind it.
  EXPECT_EQ(DeliverException(&in.iop), EXCPT_PROGRAM);
  // Dropping the record has to clear the flag too, or later decrementer interrupts would be taken
  // for duplicates and lost.
  EXPECT_FALSE(T->pending_decrementer_exception);
  EXPECT_EQ(queue_length(T), 0);
  set_msr(T, GUEST_KERNEL | EE);  // the program interrupt turned EE off
  ThreadState__SetDEC(T, ~0ull);
  interrupt_Decrementer(T);
  EXPECT_EQ(DeliverException(&in.iop), EXCPT_DECREMENTER);
  EXPECT_EQ(T->_PC.value, 0x900u);
  EXPECT_FALSE(T->pending_decrementer_exception);
  interrupt_Decrementer(T);  // the next one may be raised again
  EXPECT_EQ(queue_length(T), 1);
}

TEST(InterruptDelivery, ContinuousInterruptStopsTheSimulation) {
  Machine m;
  ThreadState* T = m.T();
  // This MSR and PC are what a program interrupt itself sets up. The trap therefore returns the
  // thread to the state it was already in, and it would repeat for ever.
  set_msr(T, SF | ME);
  set_pc(T, 0x700);
  Insn in(T);
  Current cur(T, &in.iop);
  interrupt_TrapInstruction(&in.iop);
  Start_The_Simulation();
  EXPECT_EQ(deliver(&in.iop), EXCPT_PROGRAM);
  EXPECT_TRUE(stop_simulation & STOP_SIM_CONTINUOUS_INTERRUPT);
  // Clears the flag from the first delivery, so that the last check sees only what the second one
  // does.
  Start_The_Simulation();
  m.P()->options[PO_IGNORE_CONTINUOUS_INTERRUPTS] = 1;
  // MSR and PC need no setting here: the first delivery left the thread at 0x700 with the same
  // MSR, so only the option differs.
  interrupt_TrapInstruction(&in.iop);
  deliver(&in.iop);
  EXPECT_FALSE(stop_simulation & STOP_SIM_CONTINUOUS_INTERRUPT);
}

TEST(InterruptDelivery, StandaloneProgramEndsWithAClearStop) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL | PR);
  set_pc(T, 0x1000);
  Insn in(T);
  Current cur(T, &in.iop);
  interrupt_IllegalInstruction(&in.iop, "x");
  FlushException(&in.iop);
  // This is a global, so it is set just for the one delivery and put back straight after it,
  // before other tests can see it.
  standalone_mode = 1;
  Start_The_Simulation();
  // The return value 0 means that no interrupt was taken. The record is still used up, as the
  // empty queue below shows.
  EXPECT_EQ(DeliverException(&in.iop), 0);
  standalone_mode = 0;
  EXPECT_TRUE(stop_simulation & STOP_SIM_EXCEPTION);
  EXPECT_EQ(T->_PC.value, 0x1000u);  // nothing delivered
  EXPECT_EQ(queue_length(T), 0);
  Start_The_Simulation();
}

TEST(InterruptDelivery, RequestedInterruptsThroughIrptCtl) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL);
  set_pc(T, 0x1000);
  Insn in(T);
  Current cur(T, &in.iop);
  // The value combines a vector with a selector in the low bits: 0x501 is vector 0x500 with 0x1
  // for the EBB type, and 0x208 further down is vector 0x200 with 0x8 for the hypervisor type.
  cell_set_masked(T->_IRPT_CTL, 0x501);
  EXPECT_EQ(process_hulvek_IRPT_CTL_interrupt(&in.iop), 1);
  // Handling a request clears the register, so the same request is not raised twice. The last call
  // of the test returns 0 for that reason.
  EXPECT_EQ(T->_IRPT_CTL.value, 0u);
  ASSERT_NE(in.iop.exception, nullptr);
  EXPECT_EQ(in.iop.exception->type, EXCPT_IRPT_CTL_EBB);
  EXPECT_EQ(in.iop.exception->interrupt_vector_address, 0x500u);
  // The first request is only inspected, not delivered. It is discarded so that it cannot compete
  // with the second one in the flush.
  Discard_Instruction_Bound_Exceptions(&in.iop, 0);

  cell_set_masked(T->_IRPT_CTL, 0x208);
  EXPECT_EQ(process_hulvek_IRPT_CTL_interrupt(&in.iop), 1);
  ASSERT_NE(in.iop.exception, nullptr);
  EXPECT_EQ(in.iop.exception->type, EXCPT_IRPT_CTL_HYPER);
  EXPECT_EQ(deliver(&in.iop), EXCPT_IRPT_CTL_HYPER);
  EXPECT_EQ(T->_SRR0.value, 0x1000u);
  EXPECT_EQ(T->_PC.value, 0x200u);
  EXPECT_TRUE(T->_MSR.value & HV);
  EXPECT_EQ(process_hulvek_IRPT_CTL_interrupt(&in.iop), 0);
}

extern std::vector<std::string> xlate_notes;

TEST(InterruptDelivery, NotesGoToTheTranslationDebugRecordOnlyWhenKept) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL);
  set_pc(T, 0x1000);
  Insn in(T, "lwz", D_form, 0x80610008);
  Current cur(T, &in.iop);
  AXD& d = in.iop.data_axd;
  d.ea = 0x5000;
  d.func = MMU_LOAD;
  // The list is global, so notes left by other tests are cleared before it is expected to stay
  // empty.
  xlate_notes.clear();
  interrupt_DataStoragePageFault(&in.iop, &d, 0x5000, MMU_LOAD);
  deliver(&in.iop);
  EXPECT_TRUE(xlate_notes.empty());
  Xlate_Debug* saved = T->xlate_debug;
  T->xlate_debug =
      reinterpret_cast<Xlate_Debug*>(&saved);  // any record: only its presence counts here
  // The first delivery turned translation off in the MSR. It is set again so that the second fault
  // takes the same path and only the debug record differs.
  set_msr(T, GUEST_KERNEL);
  interrupt_DataStoragePageFault(&in.iop, &d, 0x5000, MMU_LOAD);
  deliver(&in.iop);
  // The pointer does not lead to a real record, so the old value goes back before the machine is
  // torn down.
  T->xlate_debug = saved;
  // A note has to match in full, including the trailing space or line break in the texts below.
  auto has = [](const std::string& text) {
    for (const std::string& n : xlate_notes)
      if (n == text) return true;
    return false;
  };
  EXPECT_TRUE(has("INTERRUPT: DSI: Page Fault "));
  // The access is a load, so bit 33 is noted alone; a store would set bit 38 as well.
  EXPECT_TRUE(has("(Set DSISR[33])\n"));
  EXPECT_TRUE(has("EA:0x0000000000005000"));
  EXPECT_TRUE(has("PC<-0x0000000000000300 "));
}
