// The translation-cache commands on the test machine: ERAT and TLB listings
// of entries the memory system added, the SLB table, and ERAT and TLB
// triggers set, listed, switched and fired.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command/object_cmds.h"
#include "memory/erat.h"
#include "memory/slb.h"
#include "memory/tlb.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

// The value is padded to sixteen uppercase digits, so 0x7000 becomes 0x0000000000007000; that is
// 18 characters and a terminator, which fits the 24-byte buffer.
std::string hex(uint64_t v) {
  char text[24];
  snprintf(text, sizeof text, "0x%016lX", (unsigned long)v);
  return text;
}

// Evaluates a command of the test machine; failures come back as "ERROR: ".
std::string cmd(const std::string& words) {
  SimMachine& sim = SimMachine::get();
  if (Tcl_Eval(sim.interp, words.c_str()) != TCL_OK)
    return std::string("ERROR: ") + Tcl_GetStringResult(sim.interp);
  // Returning a std::string copies the text, so it stays usable after a later command replaces the
  // interpreter's result.
  return Tcl_GetStringResult(sim.interp);
}

// Frees a trigger description together with its procedure name and nulls the slot, so a second
// call on the same slot does nothing. Both blocks must come from the malloc family.
template <typename Desc>
void drop(Desc** slot) {
  if (*slot) free((*slot)->tcl_proc);
  free(*slot);
  *slot = nullptr;
}

// Each test starts with empty caches, no trigger descriptions and an empty
// record of trigger calls.
class XlateCacheCmds : public ::testing::Test {
 protected:
  SimMachine& sim = SimMachine::get();
  void SetUp() override {
    sim.reset(false);
    for (uint32_t i = 0; i < sim.P->num_ierats; i++) drop(&sim.P->ierats[i].trig);
    for (uint32_t i = 0; i < sim.P->num_derats; i++) drop(&sim.P->derats[i].trig);
    drop(&sim.P->tlb->trig);
    ERAT_InvalidateAll(sim.T, ERAT_TLBIA, "test");
    TLB_Clear_All(sim.P->tlb);
    // Emptying the record comes last, so nothing the earlier steps might append reaches the test.
    // Each call of record adds its whole argument list as one element.
    cmd("set ::calls {}; proc record {args} { lappend ::calls $args }");
  }
  // The machine outlives the fixture object, so the same steps run again to remove the entries and
  // triggers a test left on it.
  void TearDown() override { SetUp(); }

  // Adds a mapping to the first data ERAT, then searches the table for it by effective address,
  // because the caller needs the slot it landed in. Rows start 1 << colshift slots apart, while
  // count[r] bounds the columns looked at. Returns null if no slot holds the address.
  ERAT_Entry* add_derat(uint64_t ea, uint64_t pa) {
    AXD axd{};
    axd.ea = ea;
    axd.pa = pa;
    PTE pte{0x123401, 0x5600};
    ERAT_Struct* e = &sim.P->derats[0];
    ERAT_AddMapping(sim.T, e, &axd, ea, 12, &pte, 0);
    for (int r = 0; r < e->rows; r++)
      for (int c = 0; c < e->count[r]; c++)
        if (e->ERAT_Table[(r << e->colshift) + c].axd.ea == ea)
          return &e->ERAT_Table[(r << e->colshift) + c];
    return nullptr;
  }
};

TEST_F(XlateCacheCmds, EratDisplayListsFilledRowsInstructionEratsFirst) {
  EXPECT_EQ(cmd("fixture_sim cpu 0 erat display ."), "0:0_iERAT.0 {} 0:0_dERAT.0 {}");
  ERAT_Entry* x = add_derat(0x7000, 0x9000);
  ASSERT_NE(x, nullptr);
  ERAT_Struct* e = &sim.P->derats[0];
  int index = (int)(x - e->ERAT_Table);
  // Undoes the (row << colshift) + column indexing: with a colshift of 2, index 6 would be row 1,
  // column 2.
  int row = index >> e->colshift, col = index & ((1 << e->colshift) - 1);
  std::string entry = "thread 0 ea " + hex(0x7000) + " ra " + hex(0x9000) + " pte {0 " +
                      hex(0x123401) + " 1 " + hex(0x5600) + "} access " +
                      std::to_string(x->lastaccess);
  // The pattern is an unanchored regular expression, so dERAT matches inside 0:0_dERAT.0 and
  // leaves the instruction ERAT out.
  EXPECT_EQ(
      cmd("fixture_sim cpu 0 erat display dERAT"),
      "0:0_dERAT.0 {" + std::to_string(row) + " {" + std::to_string(col) + " {" + entry + "}}}");
  // A pattern that matches no name gives an empty result, while one that does not compile is a Tcl
  // error.
  EXPECT_EQ(cmd("fixture_sim cpu 0 erat display nomatch"), "");
  EXPECT_EQ(cmd("fixture_sim cpu 0 erat display ("),
            "ERROR: couldn't compile regular expression pattern: parentheses () not balanced");
}

TEST_F(XlateCacheCmds, TlbDisplayGroupsValidEntries) {
  TLB* t = sim.P->tlb;
  int per_group = t->entries / t->associativity;
  PTE valid{0x4001, 0x8000}, invalid{0x4000, 0x8000};
  // Index per_group + 7 is entry 7 of group 1, which the listing shows as {1 {7 ...}}.
  TLB_ENTRY_t* e =
      TLB_AddIndexedMapping(t, (uint32_t)per_group + 7, &valid, 0x10000, 3, 12, 28, 0, 0);
  // This PTE differs from the valid one only in its lowest bit. Its index 9 lies outside group 1,
  // and the expected listing has no other group, so a group without valid entries is left out
  // entirely.
  TLB_AddIndexedMapping(t, 9, &invalid, 0x20000, 3, 12, 28, 0, 0);
  std::string entry = "valid 1 tag " + hex(e->tag) + " lpidr 3 B 28 pte {0 " + hex(0x4001) + " 1 " +
                      hex(0x8000) + "} access " + std::to_string(e->tlb_time_of_last_use);
  EXPECT_EQ(cmd("fixture_sim cpu 0 tlb display ."), "0:0_uTLB {1 {7 {" + entry + "}}}");
  EXPECT_EQ(cmd("fixture_sim cpu 0 tlb display dTLB"), "");
}

TEST_F(XlateCacheCmds, SlbTableByNumberValidOrAll) {
  auto* slb = reinterpret_cast<SLB*>(sim.T->slb_table);
  ASSERT_NE(slb, nullptr);
  SLB_Clear_Table(slb, sim.T->slb_entries);
  Set_SLB_From_Words(&slb[3], sim.P, 0xC000000008000000ull, 0x4000000000001D10ull);
  const std::string header = " #        VSID              ESID         Ks Kp N  L  C  V  LP B\n";
  const std::string line3 = " 3 " + hex(slb[3].vsid_unshifted) +
                            " 0xC000000000000000 1  1  0  1  0  1  1  " + std::to_string(slb[3].B) +
                            "\n";
  // The keyword is accepted in either case: VALID here, valid at the end of the test.
  EXPECT_EQ(cmd("fixture_sim cpu 0:0 display slb VALID"), header + line3);
  EXPECT_EQ(cmd("fixture_sim cpu 0:0 display slb 3"), header + line3);
  std::string all = cmd("fixture_sim cpu 0:0 display slb all");
  // One header line plus one line per entry, whether valid or not.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1 + sim.T->slb_entries);
  // Entries are numbered from 0, so the entry count itself is the first number out of range.
  std::string last = std::to_string(sim.T->slb_entries);
  for (const std::string& bad : {last, std::string("-1")})
    EXPECT_EQ(cmd("fixture_sim cpu 0:0 display slb " + bad),
              "ERROR: Error: (fixture_sim cpu 0:0 display slb) : Invalid SLB number found:" + bad);
  SLB_Clear_Table(slb, sim.T->slb_entries);
  EXPECT_EQ(cmd("fixture_sim cpu 0:0 display slb valid"), header);
}

TEST_F(XlateCacheCmds, EratTriggerFiresWhileEnabledWithProcedure) {
  EXPECT_EQ(cmd("fixture_sim cpu 0 trigger erat set dERAT record"), "");
  EXPECT_EQ(cmd("fixture_sim cpu 0 trigger erat list ."), "0:0_dERAT.0 {enable 1 proc record}");
  add_derat(0x7000, 0x9000);
  std::string calls = cmd("set ::calls");
  // A glob pattern leaves the func value and the trailing fields open. The outer braces are Tcl's
  // quoting of a list element that contains spaces.
  EXPECT_TRUE(Tcl_StringMatch(calls.c_str(),
                              "{sim fixture_sim mcm 0 cpu 0 thread 0 erat 0:0_dERAT.0 op add "
                              "func * ea 0x0000000000007000 pa 0x0000000000009000 *}"))
      << calls;
  cmd("set ::calls {}");
  cmd("fixture_sim cpu 0 trigger erat disable .");
  // A new address is used for each addition, so an entry left by an earlier step cannot stand in
  // for it.
  add_derat(0x8000, 0xA000);
  EXPECT_EQ(cmd("set ::calls"), "");
  cmd("fixture_sim cpu 0 trigger erat enable .");
  cmd("fixture_sim cpu 0 trigger erat clear .*");
  // Clearing resets the flag as well as the procedure, even though the trigger was enabled just
  // before, but the description itself stays listed.
  EXPECT_EQ(cmd("fixture_sim cpu 0 trigger erat list ."), "0:0_dERAT.0 {enable 0 proc none}");
  // Enabling again does not bring the procedure back, so the next addition calls nothing.
  cmd("fixture_sim cpu 0 trigger erat enable .");
  add_derat(0xB000, 0xC000);
  EXPECT_EQ(cmd("set ::calls"), "");
}

TEST_F(XlateCacheCmds, TlbTriggerEnableWithoutSetCreatesNothing) {
  PTE valid{0x4001, 0x8000};
  EXPECT_EQ(cmd("fixture_sim cpu 0 trigger tlb enable ."), "");
  // An empty list means no description exists, unlike a cleared trigger, which would still show
  // proc none.
  EXPECT_EQ(cmd("fixture_sim cpu 0 trigger tlb list ."), "");
  TLB_AddIndexedMapping(sim.P->tlb, 1, &valid, 0x10000, 0, 12, 28, 0, 0);
  EXPECT_EQ(cmd("set ::calls"), "");
  // Set through the thread's command and listed through the processor's: both reach the same TLB.
  cmd("fixture_sim cpu 0:0 trigger tlb set uTLB record");
  EXPECT_EQ(cmd("fixture_sim cpu 0 trigger tlb list TLB"), "0:0_uTLB {enable 1 proc record}");
  TLB_AddIndexedMapping(sim.P->tlb, 2, &valid, 0x20000, 0, 12, 28, 0, 0);
  EXPECT_TRUE(Tcl_StringMatch(cmd("set ::calls").c_str(), "*op add ea 0x0000000000020000 *"));
}

}  // namespace
