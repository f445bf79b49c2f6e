/*
 * Builds and takes down the simulated processor that the register tests run on. SetUp fills a
 * property list, allocates one processor with two threads, defines their registers and then builds
 * the SPR tables. The order counts: Configure has to act before the machine is created from the
 * list, and Options before INIT_SPR_Table. Tests then use mfspr and mtspr, which encode an
 * instruction into the shared iop and hand it to the core routines for thread 0, leaving results
 * in the GPRs and raised interrupts in fake.
 */
#include "reg_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "test_machine.h"

// Numbers the property lists, so that fixtures built in one process get distinct names: regtest1,
// regtest2 and so on.
static int fixture_serial = 0;

void RegTest::SetUp() {
  fake.reset();
  char name[64];
  std::snprintf(name, sizeof name, "regtest%d", ++fixture_serial);
  plist = PropertyList__New(name);
  PropertyList__UpdatePropertyValue(plist, "processor/pid_spr_number", "48", nullptr, 1);
  PropertyList__UpdatePropertyValue(plist, "processor/pir_spr_number", "1023", nullptr, 1);
  PropertyList__UpdatePropertyValue(plist, "processor/siar_spr_number", "796", nullptr, 1);
  PropertyList__UpdatePropertyValue(plist, "processor/trig0_spr_number", "880", nullptr, 1);
  Configure(plist);
  M = Test_Machine_New(plist);

  P = (ProcessorState*)std::calloc(1, sizeof(ProcessorState));
  threads = (ThreadState*)std::calloc(2, sizeof(ThreadState));
  P->M = M;
  P->num_threads = 2;
  P->smt_threads = threads;
  P->rf = Init_Register_File();
  P->implemented_msr_bits = ~uint64_t{0};
  P->PCR_mask = ~uint64_t{0};
  P->srr1_mask = ~uint64_t{0};
  P->hsrr1_mask = ~uint64_t{0};
  P->slbe_esid_mask = 0xFFFFFFF;
  P->slbe_vsid_mask = 0x1FFFFFFF;
  P->VSID_unshifted_mask = 0x3FFFFFFFFFFFF000ull;
  P->slbe_B_field_mask = 3;
  P->name = (char*)"0:0";
  P->PS_sub[0] = P;
  Options(P);

  // Core registers as the processor defines them.
#define CORE_REG(N, F, B, FAM)                                                               \
  Define_Register(nullptr, P, nullptr, F, B == 32 ? RT_Reg32 : RT_Reg64, 0, B / 8, &P->_##N, \
                  B == 32 ? Read_Register_Reg32 : Read_Register_Reg64,                       \
                  B == 32 ? Write_Register_Reg32 : Write_Register_Reg64, nullptr, nullptr);
// Both kinds of list entry become registers of P, which also serves as the partition (lpar_PS) of
// both threads.
#define PART_REG CORE_REG
#include "registers/register_list.def"

  for (int i = 0; i < 2; ++i) {
    ThreadState* t = &threads[i];
    t->processor = P;
    t->lpar_PS = P;
    t->M = M;
    t->thread_id_in_core = (uint32_t)i;
    t->rf = Init_Register_File();
    t->curinst = &iop;
    Define_Thread_Registers(t);
    t->_HFSCR.value = ~uint64_t{0};  // facilities enabled unless a test says otherwise
    t->_FSCR.value = ~uint64_t{0};
  }
  T = &threads[0];
  init_status = INIT_SPR_Table(P, plist);
  INIT_ex_spr_table(P);

  ii_mfspr.name = "mfspr";
  ii_mtspr.name = "mtspr";
  ii_branch.name = "b";
  ii_branch.optype = OP_BRANCH;
  ii_rfid.name = "rfid";
  ii_add.name = "add";
  iop.T = T;
  iop.length = 4;
  hyper();
}

void RegTest::TearDown() {
  for (int i = 0; i < 2; ++i) {
    Quit_Register_File(threads[i].rf);
  }
  QUIT_ex_spr_table(P);
  QUIT_SPR_Table(P);
  QUIT_rdt(&P->rdt);
  Quit_Register_File(P->rf);
  std::free(threads);
  std::free(P);
  Test_Machine_Free(M);
}

// The instruction holds the SPR number with its two five-bit halves swapped. For 304 (0x130) the
// low half 0x10 moves to 0x100000 and the high half 0x120 to 0x4800, giving 0x104800.
static uint32_t spr_field(int n) { return (uint32_t)(((n & 0x1F) << 16) | ((n & 0x3E0) << 6)); }

int RegTest::mfspr(int n) {
  new_instruction();
  iop.instinfo = &ii_mfspr;
  iop.instbody = 0x7C0002A6u | (3u << 21) | spr_field(n);
  return core_mfspr(&iop);
}

int RegTest::mtspr(int n, uint64_t value) {
  new_instruction();
  T->_gpr[4].value = value;
  iop.instinfo = &ii_mtspr;
  iop.instbody = 0x7C0003A6u | (4u << 21) | spr_field(n);
  return core_mtspr(&iop);
}

void RegTest::set_mask(const char* name, uint64_t mask) {
  reg_desc_table_entry* d = Find_Register_Table_Entry_By_Name(&P->rdt, name);
  ASSERT_NE(d, nullptr) << name;
  d->implemented_bits_mask = mask;
}
