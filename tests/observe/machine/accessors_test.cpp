// The plug-in accessors on the whole simulator: the registers an instruction
// read and wrote, derived from its operand syntax; the kinds, names and lengths of
// instructions; and the values a commit listener sees while words run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exec/instr_table.h"
#include "foundation/alloc.h"
#include "exec/iop_pool.h"
#include "observe/plugin_accessors.h"
#include "observe/plugin_events.h"
#include "processor/thread_state.h"
#include "registers/registers.h"
#include "support/sim_fixture.h"

namespace {

// A record of the fixture's thread for one instruction word, as the
// interpreter leaves it after the instruction (not in cycle mode unless asked).
struct Record {
  IOPDesc iop;
  explicit Record(uint32_t word, bool cycle_mode = false) {
    SimMachine& sim = SimMachine::get();
    // This comes first because it initialises the whole record, and the fields below are then set
    // on top of it.
    INITIAL_IOP(&iop, sim.T);
    iop.instbody = word;
    // The word is decoded but never run, so the accessors see the registers as the fixture left
    // them.
    iop.instinfo = Processor_Decode_Instruction(sim.P, word);
    iop.in_cycle_mode = cycle_mode;
  }
  // The handle points into this object and must not outlive it.
  Instruction_Handler h() { return &iop; }
};

// A report as text: "r5=0x..." per entry, kinds in the order GPR, FPR, SPR,
// vector; the registers read, or those written.
std::string report(uint32_t word, bool cycle_mode, bool written) {
  Record r(word, cycle_mode);
  Plugin_Inst_Registers regs;
  // The filler makes a count that the accessor fails to set show up as a wrong report instead of
  // passing as 0.
  std::memset(&regs, 0xEE, sizeof regs);
  if (written)
    Get_Inst_Output_Registers(r.h(), &regs);
  else
    Get_Inst_Input_Registers(r.h(), &regs);
  std::string s;
  char b[64];
  for (int i = 0; i < regs.gpr_num; i++) {
    std::snprintf(b, sizeof b, "r%d=%lx ", regs.gpr_index[i], (unsigned long)regs.gpr_value[i]);
    s += b;
  }
  for (int i = 0; i < regs.fpr_num; i++) {
    std::snprintf(b, sizeof b, "f%d=%lx ", regs.fpr_index[i], (unsigned long)regs.fpr_value[i]);
    s += b;
  }
  for (int i = 0; i < regs.spr_num; i++) {
    std::snprintf(b, sizeof b, "s%d=%lx ", regs.spr_index[i], (unsigned long)regs.spr_value[i]);
    s += b;
  }
  for (int i = 0; i < regs.vmx_num; i++) {
    // Only the first double-word of a vector register is printed, the one SetUp fills.
    std::snprintf(b, sizeof b, "v%d=%lx ", regs.vmx_index[i],
                  (unsigned long)regs.vmx_value[i].q_uval64[0]);
    s += b;
  }
  // VSX operands are expected in the vector list, so vs5 prints as v5 and this count stays 0.
  EXPECT_EQ(regs.vsx_num, 0);
  return s;
}

// SetUp gives every register a value that tells its kind and number, such as 0x103 for r3, 0xF02
// for f2 and 0xA01 for v1. A report that names the wrong register or takes a value from the wrong
// file therefore cannot match by chance.
struct Accessors : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  void SetUp() override {
    sim.reset(false);
    for (int n = 0; n < 32; n++) sim.set_gpr(n, 0x100 + n);
    for (int n = 0; n < 32; n++) sim.set_fpr(n, 0xF00 + n);
    for (int n = 0; n < 32; n++) sim.set_vr(n, 0, 0xA00 + n);
    // Only vs5 is given a value. The xsadddp row expects 505 for it as the target and 0 for the
    // sources vs6 and vs7.
    sim.set_vsr(5, 0, 0x505);
    sim.T->_LR.value = 0x4444;
    sim.T->_CTR.value = 0x5555;
    sim.T->_FPSCR.value = 0x6;
  }
};

TEST_F(Accessors, InputAndOutputRegistersFollowTheOperandSyntax) {
  // The SPR numbers come from the processor's own table, so the expected texts do not depend on
  // how it is ordered.
  const int lr = Find_SPR_Number(sim.P, "LR"), ctr = Find_SPR_Number(sim.P, "CTR");
  const std::string LR = "s" + std::to_string(lr) + "=4444 ";
  const std::string CTR = "s" + std::to_string(ctr) + "=5555 ";
  struct Case {
    const char* what;
    uint32_t word;
    bool cycle_mode;
    std::string read, written;
  };
  // The written column holds current register contents, not results: add r5,r3,r4 reports r5=105,
  // where running it would give 207. Reports are compared as whole strings, so the order of
  // registers within a kind matters too, as with r4 before r3 for lwzu.
  const Case cases[] = {
      {"add r5,r3,r4", 0x7CA32214, false, "r3=103 r4=104 ", "r5=105 "},
      {"and r3,r4,r5: RA is the target", 0x7C832838, false, "r5=105 r4=104 ", "r3=103 "},
      {"lwzu r3,8(r4): RA read and written", 0x84640008, false, "r4=104 ", "r4=104 r3=103 "},
      {"stw r3,8(r4): all read", 0x90640008, false, "r4=104 r3=103 ", ""},
      {"stw r3,8(0): no base register", 0x90600008, false, "r3=103 ", ""},
      {"lvx v1,0,r4: no base register", 0x7C2020CE, false, "r4=104 ", "v1=a01 "},
      {"mtspr 0,r3: no SPR entry", 0x7C6003A6, false, "r3=103 ", ""},
      {"mtlr r3: the SPR written", 0x7C6803A6, false, "r3=103 ", LR},
      {"mfspr r3,LR: the GPR and no SPR", 0x7C6802A6, false, "", "r3=103 "},
      {"bcl 0,eq,.+8: LR, and CTR read and written", 0x40020009, false, CTR, LR + CTR},
      {"bl .+8: LR only", 0x48000009, false, "", LR},
      {"b .+8: nothing", 0x48000008, false, "", ""},
      {"fmadd f1,f2,f3,f4: FRA, FRB, FRC; FRT, FPSCR", 0xFC2220FA, false, "f2=f02 f4=f04 f3=f03 ",
       "f1=f01 s4097=6 "},
      {"the preferred no-op: nothing", 0x60000000, false, "", ""},
      {"vaddubm v1,v2,v3: VA, VB; VT", 0x10221800, false, "v2=a02 v3=a03 ", "v1=a01 "},
      {"stvx v1,r3,r4: RA, RB, VS", 0x7C2321CE, false, "r3=103 r4=104 v1=a01 ", ""},
      {"stvx in cycle mode: nothing", 0x7C2321CE, true, "", ""},
      {"lvx v1,r3,r4 in cycle mode: VT", 0x7C2320CE, true, "", "v1=a01 "},
      {"xsadddp vs5,vs6,vs7: XA, XB; XT", 0xF0A63900, false, "v6=0 v7=0 ", "v5=505 "},
      {"xsadddp in cycle mode: nothing", 0xF0A63900, true, "", ""},
  };
  for (const Case& c : cases) {
    // Each direction builds a new Record, so the first query cannot affect the second.
    EXPECT_EQ(report(c.word, c.cycle_mode, false), c.read) << c.what;
    EXPECT_EQ(report(c.word, c.cycle_mode, true), c.written) << c.what;
  }

  Plugin_Inst_Registers regs;
  // A stale count of 5 shows that a null handle still clears the report, so a caller can loop over
  // it without a check.
  regs.gpr_num = 5;
  Get_Inst_Output_Registers(nullptr, &regs);
  EXPECT_EQ(regs.gpr_num, 0);
  regs.gpr_num = 5;
  Get_Inst_Input_Registers(nullptr, &regs);
  EXPECT_EQ(regs.gpr_num, 0);
  // With both pointers null there is nothing to compare, and returning at all is the check.
  Get_Inst_Output_Registers(nullptr, nullptr);
}

TEST_F(Accessors, KindsNamesAndLengths) {
  EXPECT_STREQ(Get_Inst_Name(nullptr), "no iop");
  Record none(0x60000000);
  // A record without decoded information is a different case from a null handle and has its own
  // name, but no print format.
  none.iop.instinfo = nullptr;
  EXPECT_STREQ(Get_Inst_Name(none.h()), "no instruction");
  EXPECT_EQ(Get_Inst_PrintFormat(none.h()), nullptr);

  Record add(0x7CA32214);
  EXPECT_STREQ(Get_Inst_Name(add.h()), "add");
  char text[64];
  Get_Inst_Name_And_Operand(add.h(), text, sizeof text);
  EXPECT_EQ(std::string(text).substr(0, 3), "add");
  // The x filler reveals a write past the size given. Size 3 leaves room for "ad" and the
  // terminator, so text[3] must still be x.
  std::memset(text, 'x', sizeof text);
  Get_Inst_Name_And_Operand(add.h(), text, 3);  // cut and terminated
  EXPECT_STREQ(text, "ad");
  EXPECT_EQ(text[3], 'x');

  struct Kind {
    uint32_t word;
    // The rows of the table below follow this order of fields.
    boolean branch, load, store, cache, string, vmx, vsx, unconditional;
  };
  // An instruction may belong to several kinds: dcbz is both a store and a cache instruction, lswi
  // both a load and a string one. Each flag is set in at least one row and clear in others.
  const Kind kinds[] = {
      {0x48000008, 1, 0, 0, 0, 0, 0, 0, 1},  // b
      {0x4E800020, 1, 0, 0, 0, 0, 0, 0, 1},  // blr (BO 20)
      {0x41820008, 1, 0, 0, 0, 0, 0, 0, 0},  // beq
      {0xE8610008, 0, 1, 0, 0, 0, 0, 0, 0},  // ld
      {0x7C001FEC, 0, 0, 1, 1, 0, 0, 0, 0},  // dcbz
      {0x7C6404AA, 0, 1, 0, 0, 1, 0, 0, 0},  // lswi r3,r4,0
      {0x10221800, 0, 0, 0, 0, 0, 1, 0, 0},  // vaddubm
      {0xF0A63900, 0, 0, 0, 0, 0, 0, 1, 0},  // xsadddp
  };
  for (const Kind& k : kinds) {
    Record r(k.word);
    EXPECT_EQ(Is_Inst_Branch(r.h()), k.branch) << std::hex << k.word;
    EXPECT_EQ(Is_Inst_Load(r.h()), k.load) << std::hex << k.word;
    EXPECT_EQ(Is_Inst_Store(r.h()), k.store) << std::hex << k.word;
    EXPECT_EQ(Is_Inst_Cache(r.h()), k.cache) << std::hex << k.word;
    EXPECT_EQ(Is_Inst_String(r.h()), k.string) << std::hex << k.word;
    EXPECT_EQ(Is_Inst_VMX(r.h()), k.vmx) << std::hex << k.word;
    EXPECT_EQ(Is_Inst_VSX(r.h()), k.vsx) << std::hex << k.word;
    EXPECT_EQ(Is_Inst_Unconditional_Branch(r.h()), k.unconditional) << std::hex << k.word;
  }
  EXPECT_EQ(Is_Inst_VMX32(nullptr), 0);

  Record lswi(0x7C6404AA);
  // A byte count field of 0 in lswi means 32 bytes.
  EXPECT_EQ(Get_String_Length(lswi.h(), 0), 32);
  // 0xFFFF stands for no known length. An instruction that is not a string move gives it even when
  // reading XER is allowed.
  EXPECT_EQ(Get_String_Length(add.h(), 1), 0xFFFF);
  Record lswx(0x7C64142A);  // the byte count comes from XER, when it may be read
  sim.set_xer(0x15);
  // The mark is cleared first so that the check below proves the permitted read sets it again.
  sim.T->_XER.read_bits_has_been_specified = 0;
  // The second argument gives permission to read XER. Without it the length of lswx stays unknown,
  // and with it the count 0x15 set above comes back.
  EXPECT_EQ(Get_String_Length(lswx.h(), 0), 0xFFFF);
  EXPECT_EQ(Get_String_Length(lswx.h(), 1), 0x15);
  EXPECT_TRUE(sim.T->_XER.read_bits_has_been_specified);
  EXPECT_EQ(sim.T->_XER.read_bits_mask, 0x808FFFFFu);

  Record filtered(0x7C0007CA);  // primary 31, extended 997
  EXPECT_TRUE(Is_Inst_Filtered(filtered.h()));
  // add also has primary opcode 31, so the filter has to look at the extended opcode as well.
  EXPECT_FALSE(Is_Inst_Filtered(add.h()));

  // Reading PIDR twice with the same value shows no change; LPIDR likewise.
  Get_Reg_PIDR(add.h());
  // The first read may differ from a value left by earlier code. Only this second one is sure to
  // compare equal.
  Get_Reg_PIDR(add.h());
  EXPECT_EQ(Get_Check_IF_PID_Change(add.h()), 0);
  Get_Reg_LPIDR(add.h());
  Get_Reg_LPIDR(add.h());
  EXPECT_EQ(Get_Check_IF_LPID_Change(add.h()), 0);
  // The trace header expected in ombin_test.cpp shows the same number in decimal, 16842754, so a
  // change of version touches both tests.
  EXPECT_EQ(Get_Version_Pelko(), 0x01010002u);
  // 16 MB, which that header shows as MemUsed:16777216.
  EXPECT_EQ(Get_Memory_Total_Size(add.h()), 16u << 20);
}

// What a commit listener sees while the fixture runs words.
struct Seen {
  uint64_t pc, npc, seq, ea;
  boolean taken, kernel, sf, le;
  uint32_t thread;
};
// The listener is a plain function without a context argument, so its results go into a global
// that the test clears before use.
std::vector<Seen> seen;
// The values are copied during the callback, while the handle still describes the committing
// instruction. Their order must match the fields of Seen.
void on_commit(Instruction_Handler h) {
  seen.push_back({Get_Inst_PC(h), Get_Inst_NPC(h), Get_Inst_SeqNumber(h), Get_Inst_Data_EA(h),
                  Is_Inst_Branch_Taken(h), Is_Mode_Kernel(h), Is_Mode_64bit(h), Is_LE_Mode(h),
                  Get_Inst_ThreadId(h)});
}

TEST_F(Accessors, CommitListenerSeesTheRunningInstruction) {
  seen.clear();
  Listener* node = RegisterListener("Event_Instruction_Commit", (void*)on_commit, nullptr);
  ASSERT_NE(node, nullptr);
  sim.set_gpr(3, SimMachine::DATA);
  // ld r4,8(r3); beq .+8 (not taken); b .+8 (taken)
  sim.exec({0xE8830008, 0x41820008, 0x48000008});
  // The listener is removed before its node is freed. Freeing is the caller's job, and the other
  // order would leave the event list pointing at released memory.
  UnRegisterListener("Event_Instruction_Commit", (void*)on_commit);
  PELKO_FREE(node);
  // This stops the test before the indexing below could run past the end of a shorter list.
  ASSERT_EQ(seen.size(), 3u);
  const uint64_t base = SimMachine::CODE;
  EXPECT_EQ(seen[0].pc, base);
  EXPECT_EQ(seen[0].npc, base + 4);
  EXPECT_EQ(seen[0].ea, SimMachine::DATA + 8);
  EXPECT_EQ(seen[1].taken, 0);
  // The branch at base + 4 is not taken, so the next address is the following word and not its
  // target, base + 12.
  EXPECT_EQ(seen[1].npc, base + 8);
  EXPECT_EQ(seen[2].taken, 1);
  // The taken branch sits at base + 8 and skips one word, hence base + 16.
  EXPECT_EQ(seen[2].npc, base + 16);
  // Sequence numbers only have to grow; they need not be consecutive.
  EXPECT_LT(seen[0].seq, seen[1].seq);
  EXPECT_LT(seen[1].seq, seen[2].seq);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.kernel, 1);
    EXPECT_EQ(s.sf, 1);
    EXPECT_EQ(s.le, 0);
    EXPECT_EQ(s.thread, 0u);
  }
}

}  // namespace
