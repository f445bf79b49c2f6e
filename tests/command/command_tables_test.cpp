// The processor, thread and chip-module tables that no start-up path
// registers, the processor options and the checkpoint directories, each run
// through the dispatcher on a real machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command/command.h"
#include "command/command_internal.h"
#include "command/object_cmds.h"
#include "foundation/callbacks.h"
#include "foundation/processor_options.h"
#include "machine/generic_machine.h"
#include "fast/fast.h"
#include "memory/emat.h"
#include "processor/htm.h"
#include "memory/slb.h"
#include "memory/tlb.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "exec/exec.h"
#include "firmware/lintrel.h"
#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/output_capture.h"
#include "machine/interrupts.h"
#include "support/sim_fixture.h"
#include "tsim/tsim.h"

namespace {

// What one command gave back: whether the dispatcher returned SCT_OK, and a copy of the
// interpreter's result, which stays readable after the next command resets that result.
struct Answer {
  bool ok;
  std::string text;
};

// Runs `words` (the first is the table's own name) in a table, with the
// selector at thread 0 of processor 0, or at chip module 0 when asked.
Answer run(SimCmdTable* table, std::vector<const char*> words, bool module_level = false) {
  SimMachine& sim = SimMachine::get();
  Selector s;
  Initialize_Selector(&s);
  // The selector is filled from the outside in: the machine first, then either the chip module or
  // the processor and its thread. It lives on this stack frame, so a handler may use it during the
  // call but must not keep its address.
  Define_Selected_Machine(&s, sim.M);
  if (module_level) {
    Define_Selected_MCM(&s, 0);
  } else {
    Define_Selected_Processor(&s, 0);
    Define_Selected_Thread(&s, 0);
  }
  Tcl_ResetResult(sim.interp);
  // No top-level words are passed, so the command path in messages begins with the table's own
  // word, as in "Error: (d slbe)".
  int rc = Select_SimCmdTable(table, 0, nullptr, &s, sim.interp, (int)words.size(), words.data());
  return {rc == SCT_OK, Tcl_GetStringResult(sim.interp)};
}

// One command with its expected outcome. The words and the text are borrowed pointers, so strings
// built at run time must stay alive until run_cases returns.
struct Case {
  std::vector<const char*> words;
  bool ok;
  const char* text;
};

// Runs the commands in the order given on the shared machine, so a row may depend on what an
// earlier row set. The text is compared whole, and a mismatch does not stop the remaining rows.
void run_cases(SimCmdTable* table, const std::vector<Case>& cases, bool module_level = false) {
  for (const Case& c : cases) {
    std::string command;
    for (const char* w : c.words) command += std::string(w) + " ";
    Answer a = run(table, c.words, module_level);
    EXPECT_EQ(a.ok, c.ok) << command << "-> " << a.text;
    EXPECT_EQ(a.text, c.text) << command;
  }
}

// A table built for one test and released after it.
struct Table {
  // Sole owner of a table, which the destructor releases with its subtables. The conversion
  // operator only lends the pointer; a copy of this object would release the same table twice.
  SimCmdTable* t;
  explicit Table(SimCmdTable* table) : t(table) {}
  ~Table() { Quit_SimCmdTable(t); }
  operator SimCmdTable*() const { return t; }
};

// Built at the first call and kept until the process ends, so the tests that display registers
// share one table. The returned pointer must not be passed to Quit_SimCmdTable.
SimCmdTable* display_table() {
  static Table t(build_ppc_displayCmd_table(nullptr));
  return t;
}

SimCmdTable* set_table() {
  static Table t(build_ppc_setCmd_table(nullptr));
  return t;
}

// Copies the bytes instead of casting the pointer, which the aliasing rules forbid. 1.0f gives
// 0x3F800000 and -2.5f gives 0xC0200000.
uint32_t float_bits(float f) {
  uint32_t b;
  memcpy(&b, &f, sizeof b);
  return b;
}

// The same copy for eight bytes: 2.0 gives 0x4000000000000000 and -1.0 gives 0xBFF0000000000000.
uint64_t double_bits(double d) {
  uint64_t b;
  memcpy(&b, &d, sizeof b);
  return b;
}

// A newline at the very end adds no line, so "a\nb" and "a\nb\n" both count as two, while an empty
// line in the middle is counted. The tests that compare line counts rely on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---------------------------------------------------------------------------
// Register views and the transactional checkpoint.

TEST(FullThreadTables, FloatAndDoubleViews) {
  SimMachine& sim = SimMachine::get();
  sim.reset();
  // The first argument becomes the words 0x3F800000 and 0xC0200000, the second 0x7F800000 and a
  // quiet NaN. The same register is read below as floats, as halfwords and, under number 35, as
  // VSR 32 + 3.
  sim.set_vr(3, (uint64_t)float_bits(1.0f) << 32 | float_bits(-2.5f),
             (uint64_t)float_bits(INFINITY) << 32 | 0x7FC00000u);
  sim.set_vsr(4, double_bits(0.5), double_bits(-INFINITY));
  run_cases(
      display_table(),
      {
          {{"d", "vmxr.v4_float", "3"}, true, "1, -2.5, +INF, +NaN"},
          {{"d", "vmxr.v4_float", "32"}, false, "Error: Invalid vmxr number found:32"},
          {{"d", "vmxr.v8_int16", "3"},
           true,
           "0x3F80, 0x0000, 0xC020, 0x0000, 0x7F80, 0x0000, 0x7FC0, 0x0000"},
          {{"d", "vsxr.v2_double", "4"}, true, "0.5, -INF"},
          {{"d", "vsxr.v4_float", "35"}, true, "1, -2.5, +INF, +NaN"},
          {{"d", "vsxr.v4_int32", "35"}, true, "0x3F800000, 0xC0200000, 0x7F800000, 0x7FC00000"},
          {{"d", "vsxr.v16_int8", "64"}, false, "Error: Invalid vsr number found:64"},
      });
}

TEST(FullThreadTables, CheckpointedRegisters) {
  SimMachine& sim = SimMachine::get();
  sim.reset();
  // The thread's saved register set for a transaction, separate from the live registers. The test
  // fills it by hand, so no transaction has to run.
  htm_user_state_s* cp = sim.T->htm_user_state;
  ASSERT_NE(cp, nullptr);
  *cp = htm_user_state_s{};
  cp->gpr[3] = 0x1234;
  cp->lr = 0x4000;
  cp->ctr = 0x55;
  cp->xer = 0x20000000;
  cp->cr = 0x28000000;
  // The doublewords are stored in reverse: index 1 is shown first. With 2.0 there and -1.0 in
  // index 0, the display gives 0x4000000000000000 followed by 0xBFF0000000000000.
  cp->vsr[5].q_uval64[1] = double_bits(2.0);  // doubleword 0
  cp->vsr[5].q_uval64[0] = double_bits(-1.0);
  // With zeros in the live register, a tm display that read the wrong copy would show 0, 0, as the
  // last row does for the plain vsxr view.
  sim.set_vsr(5, 0, 0);  // the live register differs
  run_cases(display_table(),
            {
                {{"d", "tm", "gpr", "3"}, true, "0x0000000000001234"},
                {{"d", "tm", "GPR", "32"}, false, "Error: (d tm) : Invalid gpr number found:32"},
                {{"d", "tm", "spr", "lr"}, true, "0x0000000000004000"},
                {{"d", "tm", "spr", "CTR"}, true, "0x0000000000000055"},
                {{"d", "tm", "spr", "8"}, true, "0x0000000000004000"},  // SPR 8 is LR
                {{"d", "tm", "spr", "cr"}, true, "0x28000000"},
                {{"d", "tm", "spr", "xer"}, true, "0x0000000020000000"},
                {{"d", "tm", "spr", "list"}, true, "PC\nCR\nXER\nLR\nCTR\n"},
                {{"d", "tm", "spr", "srr0"},
                 false,
                 "Display Error: Unknown tm spr name: srr0\nUse 'd tm spr [list|values]' to see "
                 "the supported sprs."},
                {{"d", "tm", "vsxr", "5"}, true, "0x4000000000000000BFF0000000000000"},
                {{"d", "tm", "vsxr.v2_double", "5"}, true, "2, -1"},
                {{"d", "tm", "vsxr.v4_int32", "5"},
                 true,
                 "0x40000000, 0x00000000, 0xBFF00000, 0x00000000"},
                {{"d", "tm", "vsxr.v16_int8", "64"}, false, "Error: Invalid vsr number found:64"},
                {{"d", "tm", "gprs", "x"}, false, "Error: too many arguments\nUsage: d tm gprs"},
                {{"d", "tm", "gpr", "1", "2"},
                 false,
                 "Error: too many arguments\nUsage: d tm [{name} [{name|number|list|values}]]"},
                {{"d", "vsxr.v2_double", "5"}, true, "0, 0"},
            });
  // With no register named, d tm answers with a text of ten lines; only their number is checked
  // here.
  Answer none = run(display_table(), {"d", "tm"});
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(lines_of(none.text).size(), 10u) << none.text;

  // The number before a name is its SPR number: XER is 1, LR is 8 and CTR is 9, while CR has none.
  // The search starts at CR, so the text that comes before it is left unchecked.
  Answer values = run(display_table(), {"d", "tm", "spr", "values"});
  EXPECT_TRUE(values.ok);
  EXPECT_NE(values.text.find(
                "\nCR = 0x28000000\n1. XER = 0x0000000020000000\n8. LR = 0x0000000000004000\n"
                "9. CTR = 0x0000000000000055"),
            std::string::npos)
      << values.text;
  *cp = htm_user_state_s{};
}

// ---------------------------------------------------------------------------
// Time base, decrementer, reservation, CPI, instruction timings.

TEST(FullThreadTables, CountersAndSettings) {
  SimMachine& sim = SimMachine::get();
  sim.reset();
  // The commands below change the instruction count and the CPI of a machine that later tests use
  // too, so both are kept and put back at the end.
  uint64_t instructions = sim.T->Instruction_Number;
  float cpi = sim.P->cpi;
  // The order matters for the CPI: 1.5 is set, -2 turns it off, and the refused 1.5x leaves it
  // off, which is what the display rows then find. A number with trailing text is refused as a
  // whole.
  run_cases(
      set_table(),
      {
          {{"s", "timebase", "0x1234,77"}, true, ""},
          {{"s", "dec", "0x99,5"}, true, ""},
          {{"s", "cpi", "1.5"}, true, "Processor 0: cpi is 1.50"},
          {{"s", "cpi", "-2"}, true, "CPI was negative; treat as 0 (off)\nProcessor 0: cpi is off"},
          {{"s", "cpi", "1.5x"}, false, "Expected floating point number; got 1.5x"},
          {{"s", "instruction_count", "0x10"}, true, ""},
          {{"s", "reservation", "0x1000"}, true, ""},
      });
  // Reads back what the set rows stored. The instruction count was given as 0x10 and is shown in
  // decimal as 16, whereas the time base and the decrementer come back as sixteen hexadecimal
  // digits with the second field behind a comma.
  run_cases(display_table(), {
                                 {{"d", "timebase"}, true, "0x0000000000001234,77"},
                                 {{"d", "dec"}, true, "0x0000000000000099,5"},
                                 {{"d", "cpi"}, true, "Processor 0: cpi is off"},
                                 {{"d", "instruction_count"}, true, "16"},
                                 {{"d", "instruction_seq"}, true, "0"},
                                 {{"d", "reservation"}, true, "0x0000000000001000"},
                                 {{"d", "itimes", "add", "nosuch"}, true, "add: throughput 1\n"},
                                 {{"d", "currentthread"}, true, sim.T->name},
                             });
  // A field the text does not supply keeps its value.
  run(set_table(), {"s", "timebase", "0x42"});
  // Only the first field was given, so the 77 from the earlier row is still there.
  EXPECT_EQ(run(display_table(), {"d", "timebase"}).text, "0x0000000000000042,77");
  run(set_table(), {"s", "reservation", "none"});
  EXPECT_EQ(run(display_table(), {"d", "reservation"}).text, "none");
  // A reservation address needs its 0x prefix: 0x1000 was accepted above, but the bare digits are
  // not.
  EXPECT_FALSE(run(set_table(), {"s", "reservation", "1000"}).ok);

  Answer freq = run(display_table(), {"d", "frequency"});
  // The figure depends on the machine's configuration, so the test fixes just the opening words
  // and the last letter of the unit.
  EXPECT_EQ(freq.text.rfind("CPU Frequency is ", 0), 0u) << freq.text;
  EXPECT_EQ(freq.text.back(), 'z') << freq.text;

  sim.T->Instruction_Number = instructions;
  sim.P->cpi = cpi;
}

TEST(FullThreadTables, ReservationNeedsPerCoreReservations) {
  SimMachine& sim = SimMachine::get();
  modeTypes mode = sim.M->current_mode;
  // The mode is switched for one command and put back before the checks, because the machine is
  // shared with the other tests.
  sim.M->current_mode = MODE_FULL;
  Answer a = run(display_table(), {"d", "reservation"});
  sim.M->current_mode = mode;
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "Error: (d reservation) : Only useful if core_based_reservation is set");
}

// ---------------------------------------------------------------------------
// SLB, TLB and ERAT entries.

TEST(FullThreadTables, SegmentEntries) {
  SimMachine& sim = SimMachine::get();
  sim.reset();
  // Entries 1 and 2 are written below, so the table must hold at least three.
  ASSERT_GT(sim.T->slb_entries, 2);
  // Indexes run from 0 to slb_entries - 1, which makes the entry count itself the first invalid
  // index.
  std::string bad = std::to_string(sim.T->slb_entries);
  // The setters echo the word as it was typed, junk included. What was really stored shows up in
  // the display rows below.
  run_cases(set_table(), {
                             // ESID with junk below bit 28, valid and BO bits: the junk is dropped.
                             {{"s", "slbe", "1", "0xC00000000C000123"}, true, "0xC00000000C000123"},
                             {{"s", "slbv", "1", "0x4000000001234D90"}, true, "0x4000000001234D90"},
                             {{"s", "slbe", "1", "12x"}, false, "set slbe: error reading value"},
                             {{"s", "slbv", "-1", "0"},
                              false,
                              "Error: (s slbv) : Invalid slb index found: -1 (slb_index=-1)"},
                             {{"s", "slbentry", "2", "0x10008000000", "0x555000"}, true, ""},
                         });
  // 0xC00000000C000123 was stored as 0xC00000000C000000: the 0x123 is gone and the bits in
  // 0x0C000000 remain. In 0x4000000001234D90 the top two bits give B=1, the middle gives the VSID
  // 0x1234000, and 0xD90 splits into Ks 0x800, Kp 0x400, L 0x100, class 0x80 and LP 0x10, with N
  // at 0x200 clear.
  run_cases(display_table(),
            {
                {{"d", "slbe", "1"}, true, "0xC00000000C000000"},
                {{"d", "slbv", "1"}, true, "0x4000000001234D90"},
                {{"d", "slbentry", "2"}, true, "0x0000010008000000 0x0000000000555000"},
                {{"d", "slbentry_verbose", "1"},
                 true,
                 "0xC00000000C000000 # esid=0xC000000000000000, V=1\n"
                 "0x4000000001234D90 # vsid=0x0000000001234000, Ks=1, Kp=1, N=0, L=1, class=1, "
                 "LP=1, B=1"},
            });
  // The message names the index twice, once as the word typed and once as the number read from it,
  // so both come from the same string here.
  Answer a = run(display_table(), {"d", "slbe", bad.c_str()});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text,
            "Error: (d slbe) : Invalid slb index found: " + bad + " (slb_index=" + bad + ")");
  SLB* slb = reinterpret_cast<SLB*>(sim.T->slb_table);
  // Both entries are emptied again so that later tests do not find translations that this one left
  // behind.
  SLBE_Init(&slb[1], sim.T);
  SLBE_Init(&slb[2], sim.T);
}

TEST(FullThreadTables, TranslationEntries) {
  SimMachine& sim = SimMachine::get();
  sim.reset();
  ASSERT_NE(sim.P->tlb, nullptr);
  // As with the SLB, the number of entries is the first index that is out of range.
  std::string last = std::to_string(sim.P->tlb->entries);
  // The temporary string behind the last row's c_str() lives until the end of the full expression,
  // which is the whole run_cases call, so the pointer holds while the rows run. Moving the rows
  // into a named vector would break that.
  run_cases(set_table(), {
                             {{"s", "tlbentry", "5", "1,0xABC,3,0x1111,0x2222,0x99"}, true, ""},
                             {{"s", "tlbinfo", "0x77,3"}, true, ""},
                             {{"s", "tlbentry", last.c_str(), "1"},
                              false,
                              ("Error: (s tlbentry) : Invalid tlb index found:" + last).c_str()},
                         });
  // The fields of the entry can be told from the single views: the first is the valid mark, the
  // third the LPID, the fourth the upper doubleword shown by tlbv, and the fifth the lower one
  // shown by tlbr.
  run_cases(display_table(),
            {
                {{"d", "tlbentry", "5"},
                 true,
                 "1,0x0000000000000ABC,3,0x0000000000001111,0x0000000000002222,0x0000000000000099"},
                {{"d", "tlbr", "5"}, true, "0x0000000000002222"},
                {{"d", "tlbv", "5"}, true, "0x0000000000001111"},
                {{"d", "tlbinfo"}, true, "0x0000000000000077,3"},
                {{"d", "tlb", "5"},
                 true,
                 "   #       PTE_upper          PTE_lower       lpid   \n"
                 "   5 V 0x0000000000001111 0x0000000000002222 3\n"},
                {{"d", "tlb", "-1"}, false, "Error: Invalid TLB number found:-1"},
            });
  // Other entries of the shared machine may be valid too, so the row for entry 5 is searched for
  // instead of comparing the whole answer.
  Answer valid = run(display_table(), {"d", "tlb", "valid"});
  EXPECT_NE(valid.text.find("   5 V 0x0000000000001111"), std::string::npos) << valid.text;
  Answer all = run(display_table(), {"d", "tlb", "all"});
  // One line for each entry and one for the column heading.
  EXPECT_EQ(lines_of(all.text).size(), (size_t)sim.P->tlb->entries + 1);

  // A new doubleword 0 rewrites the entry: the address from its upper bits,
  // L from bit 0x4, the LPID from the top of doubleword 1.
  Answer v = run(set_table(), {"s", "tlbv", "5", "0x1234565"});
  EXPECT_TRUE(v.ok);
  // From 0x1234565 the last digit is dropped and 0x123456 appears as the address 0x123456000. The
  // final 5 contains bit 0x4, hence L=1. The LPID was entered as 3 but is now derived from
  // doubleword 1, which holds 0x2222, so it falls to 0.
  EXPECT_EQ(v.text, "0x0000000001234565 for index 5, ea = 0x0000000123456000, L=1, lpid=0");
  Answer r = run(set_table(), {"s", "tlbr", "5", "0x0300000000001000"});
  // The new doubleword 1 begins with 0x03, so the LPID becomes 3; the address and L still come
  // from the unchanged doubleword 0.
  EXPECT_EQ(r.text, "0x0000000001234565 for index 5, ea = 0x0000000123456000, L=1, lpid=3");
  EXPECT_EQ(run(display_table(), {"d", "tlbr", "5"}).text, "0x0300000000001000");
  // Writes zeros, valid mark included, so entry 5 no longer takes part in translation after this
  // test.
  run(set_table(), {"s", "tlbentry", "5", "0,0x0,0,0x0,0x0,0x0"});
}

TEST(FullThreadTables, EratEntries) {
  SimMachine& sim = SimMachine::get();
  sim.reset();
  // The test uses row 1 and column 1, both counted from 0, so there must be at least two of each.
  ASSERT_GT(sim.P->ierat_entries, 1);
  ASSERT_GT(sim.P->ierat_depth, 1);
  // One text serves as input to the setter and as the expected display, so a field that is parsed
  // and printed differently would show up. The field ending in t is written in the form used for
  // ticks.
  const char* line =
      "0x0000000012345000,4,-1,2,0,0x0000000000678000,0x0000000000000ABC,5,0,12,0,8,1,0,99t,12,12,"
      "2,0";
  // Row and column are checked separately, with a message for each: the column 999999 fails after
  // a valid row, and -1 fails as a row.
  run_cases(set_table(),
            {
                {{"s", "ierate", "1", "1", line}, true, ""},
                {{"s", "ieratc", "1", "0x00000002"}, true, ""},
                {{"s", "ierate", "1", "999999", line},
                 false,
                 "Error: (s ierate): Invalid ierat col:999999"},
                {{"s", "deratc", "-1", "0x1"}, false, "Error: (s deratc): Invalid derat row:-1"},
            });
  run_cases(display_table(), {
                                 {{"d", "ierate", "1", "1"}, true, line},
                                 {{"d", "ieratc", "1"}, true, "0x00000002"},
                             });
  // The control word and the entry are both cleared, since either would otherwise stay in the
  // shared processor's table.
  run(set_table(), {"s", "ieratc", "1", "0x0"});
  run(set_table(), {"s", "ierate", "1", "1", "0x0,0,-1,0,0,0x0,0x0,0,0,0,0,0,0,0,0t,0,0,0,0"});
}

TEST(FullThreadTables, SetTableKeepsTheRegisteredWords) {
  SimMachine& sim = SimMachine::get();
  sim.reset();
  // The setters differ in what they answer: gpr repeats the word as typed, vmxr shows the full
  // 128-bit value, and the instruction_seq and emat rows answer with nothing. The word later is
  // accepted by emat just as reset is.
  run_cases(set_table(),
            {
                {{"s", "gpr", "4", "0x10"}, true, "0x10"},
                {{"s", "vmxr", "4", "0x1"}, true, "0x00000000000000000000000000000001"},
                {{"s", "instruction_seq", "5"}, true, ""},
                {{"s", "emat", "reset"}, true, ""},
                {{"s", "emat", "later"}, true, ""},
            });
  EXPECT_EQ(sim.gpr(4), 0x10u);
}

// ---------------------------------------------------------------------------
// Chip-module tables.

TEST(ModuleTables, ClockQuantumAndSwitches) {
  SimMachine& sim = SimMachine::get();
  // These tables are local, so they are released at the end of the test, unlike the shared display
  // and set tables above.
  Table display(build_mcm_DisplayCmd_table(nullptr));
  Table set(build_mcm_SetCmd_table(nullptr));
  // The four settings that the rows below overwrite, kept in one place so the end of the test can
  // restore them.
  struct {
    time_t rtc_base_time;
    int rtc_speedup;
    int32_t max_smt_quanta, enable_phantom_mmio;
  } saved = {sim.M->rtc_base_time, sim.M->rtc_speedup, sim.M->mach_conf.max_smt_quanta,
             sim.M->mach_conf.enable_phantom_mmio};

  // The machine has run only a few cycles: no whole second has elapsed.
  time_t fixed = RTC_BASE_TIME_DEFAULT;
  struct tm local;
  // The expected date is formed in the time zone of the machine that runs the test, with the same
  // layout as the command's answer, so the comparison does not depend on where it runs.
  localtime_r(&fixed, &local);
  char calendar[64];
  strftime(calendar, sizeof calendar, "%a %b %e %H:%M:%S", &local);
  std::string fixed_text = std::to_string((long)fixed) + " (" + calendar + ")";

  // RTC refuses 0 as well as text that is not a number. A quantum of 0 is raised to 1 instead of
  // being refused. The rows that succeed leave the values which the display rows below expect.
  run_cases(set,
            {
                {{"s", "RTC", "fixed"}, true, fixed_text.c_str()},
                {{"s", "RTC", "0"}, false, "Can not understand RTC setting0\n"},
                {{"s", "RTC", "abc"}, false, "Can not understand RTC settingabc\n"},
                {{"s", "RTC_speedup", "7"}, true, "7"},
                {{"s", "max_smt_quanta", "0"}, true, "Maximum SMT Quanta = 1"},
                {{"s", "max_smt_quanta", "12"}, true, "Maximum SMT Quanta = 12"},
                {{"s", "phantom_mmio", "on"}, true, "Phantom MMIO access is on"},
                {{"s", "phantom_mmio", "maybe"}, false, "\nUsage: s phantom_mmio [on|off]"},
            },
            true);
  run_cases(display,
            {
                {{"d", "RTC"}, true, fixed_text.c_str()},
                {{"d", "RTC_speedup"}, true, "7"},
                {{"d", "max_smt_quanta"}, true, "Maximum SMT Quanta = 12"},
                {{"d", "phantom_mmio"}, true, "Phantom MMIO access is on"},
                {{"d", "core_based_reservation"}, true, "on"},
                {{"d", "number_of_cpus"}, true, "1"},
            },
            true);

  Answer now = run(set, {"s", "RTC", "current"}, true);
  EXPECT_TRUE(now.ok);
  // atol stops at the blank before the calendar text, leaving the seconds. Five seconds of
  // tolerance cover the time between the command and this second look at the clock.
  long shown = atol(now.text.c_str());
  EXPECT_LE(std::labs(shown - (long)time(nullptr)), 5) << now.text;

  Answer mode = run(display, {"d", "coremode"}, true);
  EXPECT_TRUE(mode.ok);
  // The full answer lists details of the configuration, so the test looks for the heading, the
  // module count, the processor block and the line of thread 0 instead of comparing all of it.
  EXPECT_EQ(mode.text.rfind("MachineName: fixture_sim\n", 0), 0u) << mode.text;
  EXPECT_NE(mode.text.find("MACHINE_MCMS: 1\n"), std::string::npos) << mode.text;
  EXPECT_NE(mode.text.find("\nProcessorState for cpu 0:\n  PROCESSOR_THREADS(PS) = "),
            std::string::npos)
      << mode.text;
  std::string thread0 =
      std::string("PPC") + sim.T->name + " tid_mach 0, tid_core 0, tid_part 0, partitions: 1, ";
  EXPECT_NE(mode.text.find(thread0), std::string::npos) << mode.text;

  // The machine is shared, and a clock base or speed-up left behind would change what later clock
  // tests see.
  sim.M->rtc_base_time = saved.rtc_base_time;
  sim.M->rtc_speedup = saved.rtc_speedup;
  sim.M->mach_conf.max_smt_quanta = saved.max_smt_quanta;
  sim.M->mach_conf.enable_phantom_mmio = saved.enable_phantom_mmio;
}

TEST(ModuleTables, ElapsedTimeMovesTheClockBase) {
  SimMachine& sim = SimMachine::get();
  Table set(build_mcm_SetCmd_table(nullptr));
  time_t base = sim.M->rtc_base_time;
  FreqSpec freq = sim.M->base_freq_spec;
  // One cycle a second: the kernel's ticks become whole seconds.
  sim.M->base_freq_spec.absolute = 1;
  sim.M->base_freq_spec.frequency = 1;
  // The kernel's ticks per cycle. Without a time domain, or with a factor of zero, 1 is used,
  // which also keeps the division below from dividing by zero.
  uint64_t scale =
      sim.M->base_td && sim.M->base_td->ts_td.scale_factor ? sim.M->base_td->ts_td.scale_factor : 1;
  // Rounds up: with 1000 ticks to a cycle, 1001 ticks count as (1001 + 999) / 1000 = 2 seconds.
  uint64_t elapsed = (sim.M->sim->now + scale - 1) / scale;
  // Asking for five seconds more than have elapsed should leave a base of exactly 5, because the
  // clock shows the base plus the elapsed time.
  long wanted = (long)elapsed + 5;
  std::string word = std::to_string(wanted);
  Answer a = run(set, {"s", "RTC", word.c_str()}, true);
  EXPECT_TRUE(a.ok) << a.text;
  EXPECT_EQ((long)sim.M->rtc_base_time, 5);
  EXPECT_EQ(a.text.rfind(word + " (", 0), 0u) << a.text;
  // The frequency has to return to its real value, or the rest of the process would go on counting
  // a second for every cycle.
  sim.M->base_freq_spec = freq;
  sim.M->rtc_base_time = base;
}

// ---------------------------------------------------------------------------
// Processor options.

TEST(ProcessorOptions, ListDisplayAndSet) {
  SimMachine& sim = SimMachine::get();
  Table t(build_ProcessorOptionsCmd_table(nullptr));
  // The rows below change a live option of the shared processor; it is put back at the end.
  uint32_t saved = sim.P->options[PO_DROSSEL_EN_4_LPAR_SYSTEM];

  Answer list = run(t, {"po", "list"});
  EXPECT_EQ(lines_of(list.text).size(), (size_t)PO_LAST);

  sim.P->options[PO_DROSSEL_EN_4_LPAR_SYSTEM] = 0;
  std::string head = "DROSSEL_EN_4_LPAR_SYSTEM: FALSE";
  // The value is padded to column 40 before the description. The FALSE text has 31 characters and
  // gets 9 blanks; TRUE is one character shorter, so its line gets 10.
  std::string line =
      head + std::string(40 - head.size(), ' ') + "  (Drossel four-partition system)\n";
  std::string on_line = "DROSSEL_EN_4_LPAR_SYSTEM: TRUE" + std::string(40 - head.size() + 1, ' ') +
                        "  (Drossel four-partition system)\n";
  // A value that cannot be read is no error: set answers with the unchanged line, still FALSE. An
  // unknown name, however, fails in set but gives an empty success in display. Names and values
  // are accepted in either case.
  run_cases(t, {
                   {{"po", "display", "drossel_en_4_lpar_system"}, true, line.c_str()},
                   {{"po", "set", "DROSSEL_EN_4_LPAR_SYSTEM", "maybe"}, true, line.c_str()},
                   {{"po", "set", "drossel_en_4_lpar_system", "YES"}, true, on_line.c_str()},
                   {{"po", "set", "NO_SUCH_OPTION", "on"}, false, ""},
                   {{"po", "display", "NO_SUCH_OPTION"}, true, ""},
               });
  EXPECT_EQ(sim.P->options[PO_DROSSEL_EN_4_LPAR_SYSTEM], 1u);

  // No option is named TLB exactly: every option whose name holds it is shown.
  Answer tlb = run(t, {"po", "display", "tlb"});
  size_t expected = 0;
  // Counts the matching names directly in the option list, so the expected number follows the list
  // when options are added or renamed.
  for (uint32_t i = 0; i < PO_LAST; i++) expected += strcasestr(PO_list[i].name, "tlb") ? 1 : 0;
  // With one match or none, the test would not show that several options are printed.
  ASSERT_GT(expected, 1u);
  EXPECT_EQ(lines_of(tlb.text).size(), expected);
  sim.P->options[PO_DROSSEL_EN_4_LPAR_SYSTEM] = saved;
}

// Every option is found by its own name and shows its own description.
TEST(ProcessorOptions, EveryOptionDisplaysItsDescription) {
  Table t(build_ProcessorOptionsCmd_table(nullptr));
  for (uint32_t i = 0; i < PO_LAST; i++) {
    Answer a = run(t, {"po", "display", PO_list[i].name});
    std::vector<std::string> lines = lines_of(a.text);
    // Exactly one line, even where the name is also part of a longer option name: a whole match
    // takes precedence over the search for parts.
    ASSERT_EQ(lines.size(), 1u) << PO_list[i].name;
    EXPECT_EQ(lines[0].rfind(std::string(PO_list[i].name) + ": ", 0), 0u) << lines[0];
    // Checked with ASSERT before the next statement, since building a string from a null pointer
    // is undefined.
    ASSERT_NE(PO_list[i].description, nullptr) << PO_list[i].name;
    EXPECT_NE(lines[0].find(std::string("(") + PO_list[i].description + ")"), std::string::npos)
        << lines[0];
  }
}

// ---------------------------------------------------------------------------
// Checkpoint directories.

struct TempDir {
  // A directory of its own for each test, removed with everything in it when the object goes out
  // of scope, also after a failed ASSERT.
  std::string path;
  TempDir() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a string literal.
    char buf[] = "/tmp/quendalor-checkpoint-XXXXXX";
    path = mkdtemp(buf);
  }
  ~TempDir() {
    // With an error code to fill in, remove_all reports trouble there instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Returns the whole file, or an empty string when it cannot be opened. A missing file therefore
// shows up in the caller's comparison and not here.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const std::string& path, const std::string& text) {
  // The stream is closed when the function returns, so the text is on disk before the next command
  // opens the file.
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

bool is_dir(const std::string& path) {
  // A path that does not exist gives false, the same as a path that is no directory.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(CheckpointFiles, DirectoriesAreNeverReused) {
  TempDir tmp;
  Table save(build_saveCmd_table(nullptr));
  std::string base = tmp.path + "/cp";
  // The same base name is saved three times. The first save takes the plain name, and the next two
  // move on to .0 and .1, so no earlier checkpoint is overwritten.
  for (const char* suffix : {"", ".0", ".1"}) {
    Answer a = run(save, {"save", "registers", base.c_str()}, true);
    EXPECT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, base + suffix + "/registers written");
    EXPECT_TRUE(is_dir(base + suffix));
  }
}

TEST(CheckpointFiles, RegisterFileLayout) {
  SimMachine& sim = SimMachine::get();
  TempDir tmp;
  std::string dir = tmp.path + "/layout";
  // The temporary table lasts until the end of this statement, long enough for the command, and is
  // then released.
  ASSERT_TRUE(run(Table(build_saveCmd_table(nullptr)), {"save", "registers", dir.c_str()}).ok);
  std::vector<std::string> lines = lines_of(slurp(dir + "/registers"));
  // For each thread: 32 general registers, 32 lines up to the vmx lines, 32 vmx lines, one line
  // for each SLB entry, and 99 more. The offsets 64 and 96 used below are the running sums of the
  // first three blocks.
  size_t per_thread = 32 + 32 + 32 + (size_t)sim.T->slb_entries + 99;
  // The processor's own 54 lines come first, numbered 0 to 53 here, and the blocks of its threads
  // follow. A register added to the file changes these sums.
  EXPECT_EQ(lines.size(), 54 + sim.P->num_threads * per_thread);
  std::string p = sim.P->name, t = sim.T->name;
  EXPECT_EQ(lines[0].rfind(p + " : PVR = 0x", 0), 0u) << lines[0];
  // " : PVR = 0x" is 11 characters long and is followed by 8 digits. The TB line below has a
  // prefix of 10 and 16 digits.
  EXPECT_EQ(lines[0].size(), p.size() + 11 + 8);
  EXPECT_EQ(lines[1].rfind(p + " : TB = 0x", 0), 0u);
  EXPECT_EQ(lines[1].size(), p.size() + 10 + 16);
  EXPECT_EQ(lines[53].rfind(p + " : CTRL = 0x", 0), 0u);
  EXPECT_EQ(lines[54].rfind(t + " : gpr 0 = 0x", 0), 0u);
  EXPECT_EQ(lines[54 + 64].rfind(t + " : vmx 0 = 0x", 0), 0u);
  EXPECT_EQ(lines[54 + 96].rfind(t + " : slb 0 = e 0x", 0), 0u);
  // PC is the last line of the first thread's block.
  EXPECT_EQ(lines[54 + per_thread - 1].rfind(t + " : PC = 0x", 0), 0u);
}

TEST(CheckpointFiles, RegistersAndMemoryRoundTrip) {
  SimMachine& sim = SimMachine::get();
  sim.reset();
  TempDir tmp;
  std::string dir = tmp.path + "/both";
  Table save(build_saveCmd_table(nullptr));
  Table ram(build_ramCmd_table(nullptr));

  // One value is placed in each kind of storage the checkpoint covers, all different, so a value
  // restored to the wrong place would be noticed.
  sim.set_gpr(7, 0x0123456789ABCDEFull);
  sim.set_vsr(9, 0x1111, 0x2222);  // FPR 9 and its second doubleword
  sim.set_vr(2, 0x3333, 0x4444);
  sim.T->_LR.value = 0x5555;
  sim.set_cr(0x24000000);
  SLB* slb = reinterpret_cast<SLB*>(sim.T->slb_table);
  // The two words are decoded into the fields of the entry as they are stored, which the checks
  // after the restore look at separately.
  Set_SLB_From_Words(&slb[3], sim.P, 0xC00000000C000000ull, 0x4000000001234D90ull);
  const char bytes[] = "checkpointed memory";
  sim.write_mem(SimMachine::DATA, bytes, sizeof bytes);

  Answer saved = run(save, {"save", "both", dir.c_str()});
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.text, dir + " written");

  // Everything is wiped between saving and restoring. Without this the checks would pass even if
  // the restore did nothing.
  sim.set_gpr(7, 0);
  sim.set_vsr(9, 0, 0);
  sim.set_vr(2, 0, 0);
  sim.T->_LR.value = 0;
  sim.set_cr(0);
  SLBE_Init(&slb[3], sim.T);
  std::vector<uint8_t> zeros(sizeof bytes, 0);
  sim.write_mem(SimMachine::DATA, zeros.data(), zeros.size());

  Answer restored = run(ram, {"ram", "both", dir.c_str()});
  ASSERT_TRUE(restored.ok) << restored.text;
  EXPECT_EQ(restored.text, dir + " restored");
  EXPECT_EQ(sim.gpr(7), 0x0123456789ABCDEFull);
  EXPECT_EQ(sim.vsr_hi(9), 0x1111u);
  EXPECT_EQ(sim.vsr_lo(9), 0u);  // an fpr line clears doubleword 1
  EXPECT_EQ(sim.vr_hi(2), 0x3333u);
  EXPECT_EQ(sim.vr_lo(2), 0x4444u);
  EXPECT_EQ(sim.T->_LR.value, 0x5555u);
  EXPECT_EQ(sim.cr(), 0x24000000u);
  EXPECT_EQ(slb[3]._SLBE.value, 0xC00000000C000000ull);
  // The decoded fields are rebuilt as well as the raw words: 0x1234000 is the VSID part of the
  // second word, and the LP value of 1 below comes from its bit 0x10.
  EXPECT_EQ(slb[3].vsid_unshifted, 0x1234000u);
  EXPECT_EQ(slb[3].LP, 1);
  std::vector<uint8_t> back = sim.mem(SimMachine::DATA, sizeof bytes);
  EXPECT_EQ(memcmp(back.data(), bytes, sizeof bytes), 0);

  // The memory half of a combined checkpoint can be restored alone. The answer then names the file
  // inside the directory, not the directory itself.
  Answer mem_only = run(ram, {"ram", "memory", dir.c_str()});
  EXPECT_TRUE(mem_only.ok);
  EXPECT_EQ(mem_only.text, dir + "/memory restored");
  // Entry 3 was restored as valid, so it is emptied again for the tests that follow.
  SLBE_Init(&slb[3], sim.T);
}

TEST(CheckpointFiles, BadFilesChangeNothingAfterTheBadLine) {
  SimMachine& sim = SimMachine::get();
  sim.reset();
  TempDir tmp;
  std::string dir = tmp.path + "/bad";
  Table ram(build_ramCmd_table(nullptr));
  ASSERT_TRUE(run(Table(build_saveCmd_table(nullptr)), {"save", "registers", dir.c_str()}).ok);
  // The undamaged text, from which every damaged copy is made and which is written back at the
  // end.
  const std::string good = slurp(dir + "/registers");
  std::string t = sim.T->name;
  // Finds a line by the newline before it and returns the position of its first character. When
  // nothing is found, npos + 1 wraps to 0, the value the ASSERT below tests for. The first line of
  // the text has no newline before it and cannot be found this way.
  auto line_start = [&](const std::string& text, const std::string& head) {
    return text.find("\n" + head) + 1;
  };

  // One way to spoil a line: the text to look for and what to put in its place. Apart from the
  // replaced line, the file stays valid.
  struct Damage {
    const char* what;
    std::string from, to;
  };
  // The machine was reset before saving, so the line for GPR 5 is expected to hold zeros; the
  // ASSERT in the loop catches it if it does not.
  std::string gpr5 = t + " : gpr 5 = 0x0000000000000000";
  std::vector<Damage> damages = {
      {"a thread name that differs", gpr5, "other : gpr 5 = 0x0000000000000000"},
      {"an index out of order", gpr5, t + " : gpr 6 = 0x0000000000000000"},
      {"a 64-bit value with 17 digits", gpr5, t + " : gpr 5 = 0x00000000000000000"},
      {"text after the value", gpr5, t + " : gpr 5 = 0x0000000000000000 x"},
      {"a value that is not hexadecimal", gpr5, t + " : gpr 5 = 0x00000000000000zz"},
      {"a missing value", gpr5, t + " : gpr 5 = 0x"},
  };
  for (const Damage& d : damages) {
    std::string text = good;
    size_t at = line_start(text, d.from);
    ASSERT_NE(at, std::string::npos + 1) << d.what;
    text.replace(at, d.from.size(), d.to);
    // GPR 4 comes before the bad line, GPR 6 after it.
    size_t g4 = line_start(text, t + " : gpr 4 = ");
    // The old and new lines have the same length because the value has sixteen digits in both, so
    // the rest of the file is not disturbed.
    text.replace(g4, (t + " : gpr 4 = 0x0000000000000000").size(),
                 t + " : gpr 4 = 0x0000000000000044");
    spit(dir + "/registers", text);
    // GPR 4 differs from the file, which says 0x44, and so does GPR 6, which the file gives as
    // zero. After the failed restore, the first shows that earlier lines were applied and the
    // second that reading stopped at the bad line.
    sim.set_gpr(4, 0);
    sim.set_gpr(6, 0x66);
    Answer a = run(ram, {"ram", "registers", dir.c_str()});
    // The restore is not undone on failure: the lines before the bad one keep their effect, which
    // is why GPR 4 holds 0x44 below.
    EXPECT_FALSE(a.ok) << d.what;
    EXPECT_EQ(a.text, dir + "/registers not restored") << d.what;
    EXPECT_EQ(sim.gpr(4), 0x44u) << d.what;
    EXPECT_EQ(sim.gpr(6), 0x66u) << d.what;
  }

  // A 32-bit register line holds at most 8 digits.
  std::string text = good;
  // PVR is on the first line of the file, where line_start cannot find it, so the text is searched
  // directly. One digit more makes nine.
  std::string pvr_head = std::string(sim.P->name) + " : PVR = 0x";
  text.insert(text.find(pvr_head) + pvr_head.size(), "1");
  spit(dir + "/registers", text);
  EXPECT_FALSE(run(ram, {"ram", "registers", dir.c_str()}).ok);

  // A file cut short fails at its end.
  spit(dir + "/registers", good.substr(0, good.size() / 2));
  EXPECT_FALSE(run(ram, {"ram", "registers", dir.c_str()}).ok);

  // The same directory works again with the undamaged text, so the failures came from the changes.
  // GPR 6 turns from 0x66 to the zero in the file.
  spit(dir + "/registers", good);
  Answer ok = run(ram, {"ram", "registers", dir.c_str()});
  EXPECT_TRUE(ok.ok) << ok.text;
  EXPECT_EQ(ok.text, dir + "/registers restored");
  EXPECT_EQ(sim.gpr(6), 0u);
}

TEST(CheckpointFiles, MissingDirectoriesAndFiles) {
  TempDir tmp;
  Table ram(build_ramCmd_table(nullptr));
  std::string missing = tmp.path + "/none";
  // The directory is opened before any file in it, so the three words give the same message when
  // it is missing.
  for (const char* word : {"registers", "memory", "both"}) {
    Answer a = run(ram, {"ram", word, missing.c_str()});
    EXPECT_FALSE(a.ok) << word;
    EXPECT_EQ(a.text, "Error opening save file: " + missing) << word;
  }
  // The directory exists but holds no files.
  Answer a = run(ram, {"ram", "registers", tmp.path.c_str()});
  EXPECT_FALSE(a.ok);
  // Here the directory opens and the file inside it does not, which is reported as a restore that
  // did not happen.
  EXPECT_EQ(a.text, tmp.path + "/registers not restored");
  EXPECT_FALSE(run(ram, {"ram", "memory", tmp.path.c_str()}).ok);
  // A memory file shorter than the memory is refused.
  spit(tmp.path + "/memory", "short");
  Answer m = run(ram, {"ram", "memory", tmp.path.c_str()});
  EXPECT_FALSE(m.ok);
  // The refusal of a short memory file shows in the return code alone; there is no message.
  EXPECT_EQ(m.text, "");
}

TEST(CheckpointFiles, PerChunkMemoryFiles) {
  SimMachine& sim = SimMachine::get();
  TempDir tmp;
  std::string dir = tmp.path + "/chunks";
  const char bytes[] = "chunk zero";
  sim.write_mem(SimMachine::DATA, bytes, sizeof bytes);  // chunk 0 exists
  Answer a = run(Table(build_saveCmd_table(nullptr)), {"save", "memory", dir.c_str()});
  EXPECT_TRUE(a.ok) << a.text;
  // Saving memory alone writes one file for each chunk that exists, with the chunk number at the
  // end of its name, and the answer has a line for each. Chunks after the first depend on earlier
  // tests, so only the start is compared.
  EXPECT_EQ(a.text.rfind(dir + "/memory0 written\n\r", 0), 0u) << a.text;
  struct stat st;
  ASSERT_EQ(stat((dir + "/memory0").c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);
  // Chunk 0 begins at address 0, so an address in memory is also the offset in its file. The size
  // counts the closing null byte as well.
  EXPECT_EQ(slurp(dir + "/memory0")
                .compare(SimMachine::DATA, sizeof bytes, std::string(bytes, sizeof bytes)),
            0);
}

// ---------------------------------------------------------------------------
// An injected exception waits on the thread until its next interrupt check.

TEST(Injection, TakenAtTheNextInstruction) {
  SimMachine& sim = SimMachine::get();
  sim.reset();
  // With this option off, the command just records the exception on the thread. With it on, the
  // checks on the program counter below would not hold.
  ASSERT_EQ(sim.M->options.machine_options[MO_INJECTION_DELIVERS_INTERRUPT], 0);
  EXPECT_EQ(sim.tcl("fixture_sim cpu 0:0 interrupt IllegalInstruction"),
            "Scheduled IllegalInstruction Interrupt");
  EXPECT_EQ(sim.pc(), SimMachine::CODE);  // nothing delivered by the command
  // Any instruction would do, since the pending exception is taken at the check that goes with it;
  // a nop has no effects of its own to confuse the result.
  sim.exec(0x60000000);                   // nop
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0xE40u);  // emulation assistance: the state is hypervisor
}
// ---------------------------------------------------------------------------
// The job table and the ready-queue functions, on a kernel of their own that
// holds three jobs and a service proxy.

job_proxy_p serve_nothing(job_proxy_p, void*) { return nullptr; }
// The kernel of these tests is not advanced, so the jobs stay queued and their body is not
// entered.
void never_runs(void*) {}

// Puts a fresh kernel into the shared machine for the length of one test and returns the old one
// afterwards. M is declared before saved because members are initialised in that order and saved
// reads M->sim.
struct OwnKernel {
  GenericMachine* M;
  tsim_p saved;
  job_p a, b, c;
  job_proxy_s service;
  OwnKernel() : M(SimMachine::get().M), saved(M->sim) {
    M->sim = tsim_new("job-test");
    a = job_new(M->sim, "ja", never_runs, nullptr);
    b = job_new(M->sim, "jb", never_runs, nullptr);
    c = job_new(M->sim, "jc", never_runs, nullptr);
    service_proxy_init(&service, M->sim);
    // Queued after the three jobs, which is why the proxy comes last in the listings below.
    job_readyq_add_service(&service, serve_nothing, nullptr, 0);
  }
  ~OwnKernel() {
    // The proxy is part of this object and is not freed, so it has to leave the queue while the
    // kernel still exists. The jobs are freed next, then the kernel, and the old kernel goes back
    // last.
    jobq_unlink(&service);
    for (job_p j : {a, b, c}) job_free(j);
    tsim_free(M->sim);
    M->sim = saved;
  }
};

extern "C" int readyq_job_count(GenericMachine* M, int* count);
extern "C" int readyq_job_positions(GenericMachine* M, char (*names)[128], uint64_t* ticks,
                                    uint32_t* positions);
extern "C" job_p find_job_in_RQ_by_name(GenericMachine* M, const char* name);
extern "C" int readyq_job_reposition(GenericMachine* M, const char* name, uint64_t tick, void*);

TEST(JobTable, ReadyQueueFunctionsPassOverServiceProxies) {
  OwnKernel k;
  int count = 0;
  ASSERT_EQ(readyq_job_count(k.M, &count), 1);
  // The count includes the service proxy along with the three jobs.
  ASSERT_EQ(count, 4);
  // The position function is told no array size, so the arrays are as long as the count just
  // checked.
  char names[4][128];
  uint64_t ticks[4];
  uint32_t positions[4];
  ASSERT_EQ(readyq_job_positions(k.M, names, ticks, positions), 4);
  std::vector<std::string> got;
  for (int i = 0; i < 4; i++)
    got.push_back(std::string(names[i]) + "@" + std::to_string(ticks[i]) + "#" +
                  std::to_string(positions[i]));
  // Name, tick and position in one string. The jobs share tick 0 and keep the order in which they
  // were made; the proxy appears with an empty name.
  EXPECT_EQ(got, (std::vector<std::string>{"ja@0#0", "jb@0#1", "jc@0#2", "@0#3"}));
  EXPECT_EQ(find_job_in_RQ_by_name(k.M, ""), nullptr);  // the service proxy has no name
  // An unknown name gives 0 and a job that was moved gives 1.
  EXPECT_EQ(readyq_job_reposition(k.M, "nosuch", 9, nullptr), 0);
  EXPECT_EQ(readyq_job_reposition(k.M, "ja", 9, nullptr), 1);
  EXPECT_TRUE(k.a->job_needs_reinitializing);
  // The tick passed in is stored in the job as the time of its restart, together with the flag
  // above.
  EXPECT_EQ(k.a->reinit_at, 9u);
  // Equal priorities keep arrival order: ja went back behind the others.
  ASSERT_EQ(readyq_job_positions(k.M, names, ticks, positions), 4);
  // The proxy counts among those that ja now stands behind, so ja is at index 3.
  EXPECT_STREQ(names[3], "ja");
}

TEST(JobTable, Commands) {
  OwnKernel k;
  Table t(build_job_cmd_table(nullptr));
  Answer q = run(t, {"job", "readyq"});
  EXPECT_TRUE(q.ok);
  // Priorities and function addresses vary, so fixed pieces of the listing are searched for.
  EXPECT_NE(q.text.find("\nReadyQ for time 0t\n\tJob=\"ja\", priority="), std::string::npos)
      << q.text;
  EXPECT_NE(q.text.find("\n\tService Proxy. func=<"), std::string::npos) << q.text;
  // The list runs from the newest job to the oldest. The keyword listformat is accepted in
  // capitals, but job names are compared with case, so JA is not found. showdebug 0 turns showing
  // into blocking, and 1 turns it back.
  run_cases(t, {
                   {{"job", "freeze", "jb"}, true, ""},
                   {{"job", "showdebug", "jc", "0"}, true, ""},
                   {{"job", "display", "listformat"},
                    true,
                    "{{jc} thawed blocking}{{jb} frozen showing}{{ja} thawed showing}"},
                   {{"job", "thaw", "jb"}, true, ""},
                   {{"job", "showdebug", "jc", "1"}, true, ""},
                   {{"job", "display", "LISTFORMAT"},
                    true,
                    "{{jc} thawed showing}{{jb} thawed showing}{{ja} thawed showing}"},
                   {{"job", "freeze", "nosuch"}, false, "Job: 'nosuch' was not found."},
                   {{"job", "thaw", "JA"}, false, "Job: 'JA' was not found."},
                   {{"job", "showdebug", "nosuch", "1"}, false, "Job: 'nosuch' was not found."},
               });
  // A frozen job leaves the ready queues and comes back when thawed.
  int count = 0;
  run(t, {"job", "freeze", "ja"});
  readyq_job_count(k.M, &count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(run(t, {"job", "readyq"}).text.find("\"ja\""), std::string::npos);
  Answer d = run(t, {"job", "display"});
  // The full display still shows the frozen job under its number, while the active display below
  // leaves it out.
  EXPECT_NE(d.text.find("\t\"ja\" (" + std::to_string(k.a->job_number) + ") -> frozen"),
            std::string::npos)
      << d.text;
  EXPECT_EQ(run(t, {"job", "display", "active"}).text.find("\"ja\""), std::string::npos);
  run(t, {"job", "thaw", "ja"});
  readyq_job_count(k.M, &count);
  EXPECT_EQ(count, 4);
}

// ---------------------------------------------------------------------------
// The callback-list table.

void dump_nothing(uint64_t) {}

TEST(CallbackTable, ListDisplayAndClear) {
  Table t(build_CallbackCmd_table(nullptr));
  // The two entries differ in their first argument, 1 and 2, and are later displayed in that
  // order.
  Callback_register_dump(1, "first", CALLBACK_FN(dump_nothing), 0);
  Callback_register_dump(2, "second", CALLBACK_FN(dump_nothing), 0);
  Answer list = run(t, {"callbacks", "list"});
  EXPECT_TRUE(list.ok);
  EXPECT_EQ(list.text.rfind("\tcreate_default_property_list\n\tconfig_init\n", 0), 0u) << list.text;
  // The last name is followed by no newline. A newline, a tab and the ten letters of add_simcmd
  // make 12 characters.
  EXPECT_EQ(list.text.substr(list.text.size() - 12), "\n\tadd_simcmd");
  // List names are matched without regard to case. An existing but empty list displays as an empty
  // success, whereas an unknown name is refused. The clear row also takes the two entries above
  // out of the process-wide list.
  run_cases(t, {
                   {{"callbacks", "display", "DUMP"}, true, "\tfirst\n\tsecond"},
                   {{"callbacks", "clear", "dump"}, true, "All callbacks for dump cleared"},
                   {{"callbacks", "display", "dump"}, true, ""},
                   {{"callbacks", "display", "nosuch"}, false, ""},
                   {{"callbacks", "clear", "nosuch"}, false, "No callback list named nosuch"},
               });
}

// A reader that cannot be started still answers "done": the child reports
// the failure and ends with status 1 without running the simulator's exit
// handlers.
TEST(ReaderTable, StartForksTheReaderAndTheRestAreRefused) {
  Table t(build_ereaderCmd_table(nullptr));
  // start needs the path of a reader. The last row answers "done" even though the program does not
  // exist, because the parent answers without waiting for the child.
  run_cases(t, {
                   {{"ereader", "start"}, false, ""},
                   {{"ereader", "expect", "2"},
                    false,
                    "emitter is not enabled in this simulator.  run emit version."},
                   {{"ereader", "signal", "stop"},
                    false,
                    "emitter is not enabled in this simulator.  run emit version."},
                   {{"ereader", "start", "/nonexistent/reader", "-v"}, true, "done"},
               });
  int status = 0;
  // Waits for the forked child, which also keeps it from staying behind as a zombie. The test must
  // have no other children, as -1 accepts whichever one ends first.
  ASSERT_GT(waitpid(-1, &status, 0), 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// ---------------------------------------------------------------------------
// The statistics tables.

struct PmcTables {
  const uint32_t (*groups)[6] = pmcGroups;
  const pmcCtlRegSetMap* maps = pmcCtlRegSetMaps;
  int count = pmcNumOfGroups;
  ~PmcTables() {
    pmcGroups = groups;
    pmcCtlRegSetMaps = maps;
    pmcNumOfGroups = count;
  }
};

TEST(StatsTable, AttributesShownHiddenAndListed) {
  Table t(build_MachineStatsCmd_table(nullptr));
  Answer list = run(t, {"MachineStats", "list"});
  EXPECT_EQ(list.text.rfind("\nClock -- displayed\nALU -- displayed\n", 0), 0u) << list.text;
  EXPECT_NE(list.text.find("\nDTLB_M -- displayed\nRT_IL1_M"), std::string::npos);
  EXPECT_NE(list.text.find("\nVMX_FAKE_4DP_FMAS -- not displayed\nHTM -- displayed"),
            std::string::npos);
  // The tail has 17 characters including its leading newline, and no newline comes after it.
  EXPECT_EQ(list.text.substr(list.text.size() - 17), "\nHTM -- displayed");
  // Attribute names are compared with case, so clock is not Clock. An unknown name counts as
  // success for remove but as an error for display.
  run_cases(t, {
                   {{"MachineStats", "remove", "Clock"}, true, "Clock removed"},
                   {{"MachineStats", "remove", "clock"}, true, "clock not an attribute"},
                   {{"MachineStats", "display", "nosuch"}, false, "nosuch not an attribute"},
               });
  Answer config = run(t, {"MachineStats", "listconfig"});
  // Clock was removed above, which shows here as displayed 0. The add that follows puts it back,
  // since the attribute list outlives the table.
  EXPECT_EQ(config.text.rfind("Clock { label \"Clocks\" displayed 0 } \nALU { label", 0), 0u)
      << config.text;
  EXPECT_EQ(run(t, {"MachineStats", "add", "Clock"}).text, "Clock added");

  GenericMachine* M = SimMachine::get().M;
  CommonStats saved = M->stats;
  // Chosen to give different rates: one miss in 1 + 3 accesses is 25 percent, two in 2 + 0 is 100,
  // and none in 0 + 7 is 0.
  M->stats.il1_m = 1;
  M->stats.il1_h = 3;
  M->stats.dl1_m = 2;
  M->stats.dl1_h = 0;
  M->stats.l2_m = 0;
  M->stats.l2_h = 7;
  run_cases(t, {
                   {{"MachineStats", "display", "CACHE"},
                    true,
                    "\nInst L1 Misses  1\nData L1 Misses  2\nL2 Misses  0"
                    "\nInst L1 Miss Rate %  25.0000\nData L1 Miss Rate %  100.0000"
                    "\nL2 Miss Rate %  0.0000\nTransactional Memory  Missing implementation"},
                   {{"MachineStats", "display", "RT_L2_M"}, true, "0.0000"},
                   {{"MachineStats", "display", "ALU"}, true, ""},
               });
  // The statistics are copied back as a whole, so the made-up counts do not reach other tests.
  M->stats = saved;
  Table thread(build_ThreadStatsCmd_table(nullptr));
  // The thread table knows the attribute names but gives no figure for IL1_M: the name is accepted
  // and the answer is empty.
  run_cases(thread, {
                        {{"ThreadStats", "display", "IL1_M"}, true, ""},
                        {{"ThreadStats", "display", "nosuch"}, false, "nosuch not an attribute"},
                    });
  EXPECT_EQ(run(thread, {"ThreadStats", "display", "cpu"}).text.rfind("\nALUs  Missing", 0), 0u);
}

TEST(StatsTable, PmcGroupsRefuseBadNumbers) {
  // Must come before the first pmc_base command, because it keeps the tables in force at that
  // moment.
  PmcTables saved;
  Table t(build_MachineStatsCmd_table(nullptr));
  // The base chosen in the first row has groups 0 to 143. A number above the range and a number
  // below it are answered by different messages; text that is no number gets the second one.
  run_cases(
      t,
      {
          {{"MachineStats", "pmc_base", "tessel"}, true, "Starting using tessel PMCs"},
          {{"MachineStats", "pmc_group", "143"}, true, "Enabling PMC group 143"},
          {{"MachineStats", "pmc_group", "144"}, false, "Bad PMC group (144) > max_id (143)"},
          {{"MachineStats", "pmc_group", "-1"}, false, "Bad PMC group (-1): groups are 0 to 143"},
          {{"MachineStats", "read_pmc_group", "-5"},
           false,
           "Bad PMC group (-5): groups are 0 to 143"},
          {{"MachineStats", "pmc_group", "x"}, false, "Bad PMC group (x): groups are 0 to 143"},
          {{"MachineStats", "dump_pmc_group", "-1"},
           false,
           "Bad PMC group (-1): groups are 0 to 143"},
          {{"MachineStats", "dump_pmc_counter", "0", "6"},
           false,
           "Bad PMC counter (6): counters are 0 to 5"},
          {{"MachineStats", "dump_pmc_counter", "0", "-1"},
           false,
           "Bad PMC counter (-1): counters are 0 to 5"},
      });
  Answer bad = run(t, {"MachineStats", "dump_pmc_group", "zz"});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.text.find("Invalid group ID 'zz'"), std::string::npos) << bad.text;
  Answer dump = run(t, {"MachineStats", "dump_pmc_group", "0x0"});
  EXPECT_TRUE(dump.ok) << dump.text;
  int n = 0;
  // The answer is handed to Tcl to count its elements, which respects its quoting rules. A new
  // object has a reference count of zero, so the single decrement frees it.
  Tcl_Obj* obj = Tcl_NewStringObj(dump.text.c_str(), -1);
  Tcl_ListObjLength(nullptr, obj, &n);
  Tcl_DecrRefCount(obj);
  // Twelve elements are two for each of the six counters, 0 to 5.
  EXPECT_EQ(n, 12) << dump.text;
  Answer read = run(t, {"MachineStats", "read_pmc_group", "0"});
  EXPECT_EQ(read.text.rfind("::::::Process-0, Group-0::::::\nPMR0 = ", 0), 0u) << read.text;
  // quolm is a known base without groups, so its highest group is -1 and even group 0 is too
  // large. The unknown name between the two rows leaves quolm in force.
  run_cases(t, {
                   {{"MachineStats", "pmc_base", "quolm"}, true, "Starting using quolm PMCs"},
                   {{"MachineStats", "pmc_base", "varsolin"},
                    false,
                    "Unknown PMC base: varsolin (known bases: ferrant, orvik, quolm, jessamer, "
                    "tessel)"},
                   {{"MachineStats", "pmc_group", "0"}, false, "Bad PMC group (0) > max_id (-1)"},
               });
}

// The machine set table: each setter answers with the setting's display
// answer, refuses words it cannot read, and leaves the machine as it was
// found (the globals it touches are restored afterwards).
TEST(MachineSettingsTables, SettersAnswerAndRefuse) {
  SimMachine& sim = SimMachine::get();
  GenericMachine* M = sim.M;
  Table set(build_SetCmd_table(nullptr));
  Table display(build_DisplayCmd_table(nullptr));
  // The setters write to globals and to the machine's configuration. These copies are taken before
  // the first command, and the end of the test writes them back.
  int32_t chunk = chunk_instruction_limit;
  char color = colorWanted;
  uint32_t port = lintrel_listen_port, flags = pelko_common.print_flags;
  machine_config saved_conf = M->mach_conf;
  uint64_t saved_mask = M->mach_conf.PTEG_RA_search_mask;
  // With no default limit, the word on has nothing to switch to, which is the error that one of
  // the rows expects.
  M->mach_conf.max_sim_speed_limit_default = 0;
  // Set to null so that the name freed at the end is the string stored by the setter. The
  // machine's own pointer stays in saved_conf.
  M->mach_conf.hexdump_file_name = nullptr;
  // The rows build on each other. 0x200 is echoed as 512, and the k in 2k means a thousand.
  // Setting the translation level to tlb answers with nothing; the next row then reports leaving
  // ERAT_TLB, and the last one leaving ALL.
  run_cases(
      set,
      {
          {{"s", "strict", "on"}, true, "on"},
          {{"s", "strict", "maybe"}, false, "Usage: s strict [on|off]"},
          {{"s", "power_saving_mode", "off"}, true, "WE bit has no effect"},
          {{"s", "power_saving_mode", "on"}, true, "WE bit has effect"},
          {{"s", "chunky", "0x200"}, true, "Chunky mode is enabled (limit: 512) and active"},
          {{"s", "chunky", "0"}, true, "Chunky mode is disabled"},
          {{"s", "chunky", "many"},
           false,
           "Usage: s chunky [on|off|max-instructions-per-chunk(integer)]"},
          {{"s", "max_sim_speed_limit", "2k"},
           true,
           "Simulator maximum speed limit is set to 2000"},
          {{"s", "max_sim_speed_limit", "on"},
           false,
           "Error: default value not set, please specify maximum simulator speed limit\n"
           "Usage: s max_sim_speed_limit [max-sim-speed]"},
          {{"s", "max_sim_speed_limit", "off"}, true, "Simulator maximum speed limit is disabled"},
          {{"s", "color", "print"}, true, "print"},
          {{"s", "color", "No"}, true, "off"},
          {{"s", "color", "blue"}, false, "Usage s color {off|print|display}"},
          {{"s", "lintrel_port", "65536"}, false, "Lintrel port must be 0 < n <= 65535; is 65536"},
          {{"s", "lintrel_port", "2102"}, true, "Lintrel port is 2102"},
          {{"s", "kips_format", "8"}, false, ""},
          {{"s", "kips_format", "4"}, true, "KIPS format is 4"},
          {{"s", "console_format", "0x40"}, false, ""},
          {{"s", "console_format", "0x3"}, true, "Console format is 0x3"},
          {{"s", "cpi", "1.5x"}, false, ""},
          {{"s", "cpi", "1.5"}, true, "Processor 0: cpi is 1.50"},
          {{"s", "cpi", "-2"}, true, "Processor 0: cpi is off"},
          {{"s", "PTEG_RA_search_mask", "0xFF"}, true, "0x00000000000000FF"},
          {{"s", "PTEG_RA_search_mask", "mask"},
           false,
           "Error reading mask got 0x0000000000000000 from mask\n"},
          {{"s", "time_domain_for_display", "nosuch"}, false, ""},
          {{"s", "hexdump_file_name", "dump.txt"},
           true,
           "File used for dump memory callthrough will be dump.txt"},
          {{"s", "turbo_interleave", "on"}, true, "on"},
          {{"s", "instruction_count", "0x10"}, true, ""},
          {{"s", "fast_minimum", "7"}, true, "7"},
          {{"s", "fast_minimum", "few"}, false, "Usage: s fast_minimum [integer]"},
          {{"s", "emat_translation_level", "page"},
           false,
           "Usage: s emat_translation_level [ERAT|TLB|ALL]"},
          {{"s", "emat_translation_level", "tlb"}, true, ""},
          {{"s", "emat_translation_level", "all"},
           true,
           "EMAT translation level is changed from ERAT_TLB to ALL. Flushed all EMATs. "},
          {{"s", "emat_translation_level", "ERAT"},
           true,
           "EMAT translation level is changed from ALL to ERAT. Flushed all EMATs. "},
      },
      true);
  // ERAT, the last level set above, is level 0. The level and the fast minimum are then given
  // fixed values for the tests that follow.
  EXPECT_EQ(EMAT_TRANS_LEVEL, 0);
  EMAT_TRANS_LEVEL = 1;
  fast_limit_minimum = 2;
  // Switching turbo_interleave on had set this minimum to 1; switching it off below brings back
  // the value from before the test.
  EXPECT_EQ(M->mach_conf.turbo_minimum, 1u);
  run_cases(display,
            {
                {{"d", "strict"}, true, "on"},
                {{"d", "instruction_count"}, true, "16"},
                {{"d", "lintrel_port"}, true, "Lintrel port is 2102"},
                {{"d", "inst_profile"}, true, "off"},
            },
            true);
  run_cases(set, {{{"s", "turbo_interleave", "off"}, true, "off"}}, true);
  EXPECT_EQ(M->mach_conf.turbo_minimum, saved_conf.turbo_minimum);
  Answer ticks = run(display, {"d", "ticks"}, true);
  EXPECT_TRUE(ticks.ok && !ticks.text.empty() && ticks.text.back() == 't') << ticks.text;
  // Freed before the saved configuration is copied over it, because the copy replaces the only
  // pointer to the string.
  free(M->mach_conf.hexdump_file_name);
  M->mach_conf = saved_conf;
  M->mach_conf.PTEG_RA_search_mask = saved_mask;
  // These fields lie outside mach_conf, so the copy of the configuration does not restore them.
  M->next_mode = MODE_NULL;
  M->turbo_interleave = 0;
  M->max_sim_speed_limit = 0;
  M->cpi = 0;
  sim.P->cpi = 0;
  chunk_instruction_limit = chunk;
  colorWanted = color;
  lintrel_listen_port = port;
  pelko_common.print_flags = flags;
}

// The memory-trace log: its file is created (or emptied) for it, and a
// refused count or a file that cannot be opened leaves the log off.
TEST(MachineSettingsTables, MemoryTraceLogOpensItsFile) {
  SimMachine& sim = SimMachine::get();
  // Calls the handler directly, without a table, so success is a return of 0 and not SCT_OK. The
  // result is cleared first, as in run.
  auto call = [&](std::vector<const char*> words) {
    Tcl_ResetResult(sim.interp);
    int rc = memtrace_bogus_Cmd(nullptr, sim.interp, (int)words.size(), words.data());
    return Answer{rc == 0, Tcl_GetStringResult(sim.interp)};
  };
  namespace fs = std::filesystem;
  // The process number in the name keeps test runs that go on at the same time out of each other's
  // directory.
  fs::path dir = fs::temp_directory_path() / ("memtrace." + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string file = (dir / "log").string();
  // The unnamed stream closes at the end of the statement, so the 16 bytes are on disk before the
  // size is checked.
  std::ofstream(file) << "earlier contents";
  const std::string usage = "Usage: memtrace {file} {entries per block, 0 to 1048576}";
  // The last count is one above the limit of 1048576. The row after it has a valid count and fails
  // when the file is opened, so its message gives the system's reason.
  struct Refused {
    std::vector<const char*> words;
    std::string text;
  } refused[] = {
      {{"memtrace", file.c_str()}, usage},
      {{"memtrace", file.c_str(), "ten"}, usage},
      {{"memtrace", file.c_str(), "-1"}, usage},
      {{"memtrace", file.c_str(), "1048577"}, usage},
      {{"memtrace", "/nonexistent/dir/log", "8"},
       "memtrace: cannot open /nonexistent/dir/log for writing (No such file or directory)"},
  };
  for (const Refused& r : refused) {
    Answer a = call(r.words);
    EXPECT_FALSE(a.ok) << r.words.back();
    EXPECT_EQ(a.text, r.text);
    EXPECT_FALSE(Memory_Trace_Log().FM_enabled) << r.words.back();
  }
  EXPECT_EQ(fs::file_size(file), 16u);  // a refused count leaves the file alone
  {
    // Catches what the command prints, which is separate from its Tcl answer. The inner block ends
    // the capture before the remaining checks.
    OutputCapture out;
    Answer a = call({"memtrace", file.c_str(), "8"});
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, "ok");
    EXPECT_EQ(out.take(), "memtrace output going to " + file + " in blocks of 8 units\n");
  }
  // A reference to the one log, not a copy, so the check after the failed set-up sees the new
  // state without fetching it again.
  const MemTraceLog& log = Memory_Trace_Log();
  EXPECT_TRUE(log.FM_enabled);
  EXPECT_EQ(log.FM_memfilename, file);
  EXPECT_EQ(log.FM_maxlog, 8);
  // One entry more than the block size of 8.
  EXPECT_EQ(log.entries.size(), 9u);
  EXPECT_EQ(fs::file_size(file), 0u);
  // Setting the log up again starts from nothing; a failed set-up turns it off.
  EXPECT_FALSE(call({"memtrace", dir.string().c_str(), "0"}).ok);
  EXPECT_FALSE(log.FM_enabled);
  fs::remove_all(dir);
}

// The interrupt controller's state goes out as text and comes back in; a
// source with interrupt number 0 and numbers outside the controller are
// refused.
TEST(MachineSettingsTables, InterruptControllerCheckpointAndRestart) {
  SimMachine& sim = SimMachine::get();
  Selector s;
  Initialize_Selector(&s);
  Define_Selected_Machine(&s, sim.M);
  Define_Selected_MCM(&s, 0);
  PPCIC_struct* ic = select_mcm(&s)->ppcic;
  ASSERT_NE(ic, nullptr);
  // The restart, checkpoint and display handlers have the same signature, so one helper serves
  // them all. It captures the selector by reference, and the selector lives as long as the test.
  auto call = [&](int (*handler)(void*, Tcl_Interp*, int, const char**),
                  std::vector<const char*> words) {
    Tcl_ResetResult(sim.interp);
    int rc = handler(&s, sim.interp, (int)words.size(), words.data());
    return Answer{rc == 0, Tcl_GetStringResult(sim.interp)};
  };
  auto expect = [&](Answer a, bool ok, const std::string& text) {
    EXPECT_EQ(a.ok, ok) << a.text;
    EXPECT_EQ(a.text, text);
  };
  // Head of the list of sources before the test adds one. It shows that a refused source was not
  // linked in and tells the clean-up where the list began.
  PPC_Int_Source_Struct* first = ic->ic_int_source_first;
  uint32_t mfrr = ic->ic_processor[1].ic_MFRR;
  expect(call(pic_restartCmd, {"r", "ic_src", "0", "7,1,2,0"}), false,
         "PIC: interrupt source 0 is not a valid interrupt number");
  EXPECT_EQ(ic->ic_int_source_first, first);
  // The fourth number is the interrupt number, 42 here, where the row before was refused for its
  // 0. Reading source 0 back gives the same text, so the new source is at the front.
  expect(call(pic_restartCmd, {"r", "ic_src", "0", "7,1,2,42"}), true, "");
  expect(call(pic_checkpointCmd, {"c", "ic_src", "0"}), true, "7,1,2,42");
  expect(call(pic_restartCmd, {"r", "ic_src", "0", "7;1"}), false,
         "PIC: cannot read ic_src from '7;1' (%u,%u,%u,%u expected)");
  expect(call(pic_restartCmd, {"r", "MFRR", "1", "255"}), true, "");
  expect(call(pic_checkpointCmd, {"c", "mfrr", "1"}), true, "255");
  // Restart takes the processor, the entry and then the queue; checkpoint takes the processor, the
  // queue and the position. Position 0 gives the entry back, and position 1 gives null, which
  // marks the end of the list.
  expect(call(pic_restartCmd, {"r", "ic_pending", "1", "1,5,33", "5"}), true, "");
  expect(call(pic_checkpointCmd, {"c", "ic_pending", "1", "5", "0"}), true, "1,5,33");
  expect(call(pic_checkpointCmd, {"c", "ic_pending", "1", "5", "1"}), true, "null");
  expect(call(pic_checkpointCmd, {"c", "num_ic_pending", "1", "5"}), true, "1\n");
  // 512 is the number of processors, so the highest index is 511. Queues are limited to 0 to 255
  // in the same way.
  expect(call(pic_checkpointCmd, {"c", "mfrr", "512"}), false,
         "PIC: bad processor (512): must be 0 to 511");
  expect(call(pic_restartCmd, {"r", "ic_pending", "1", "1,5,33", "256"}), false,
         "PIC: bad queue (256): must be 0 to 255");
  expect(call(pic_displayCmd, {"p", "MAX_PROC"}), true, "512");
  // Back to the state the test found.
  ic_PIR_struct* pending = ic->ic_processor[1].ic_pending_interrupt_list[5];
  ic->ic_processor[1].ic_pending_interrupt_list[5] = nullptr;
  PELKO_FREE(pending);
  // The added source is at the head, so setting the head back to the old pointer unlinks it, and
  // then it can be freed.
  PPC_Int_Source_Struct* added = ic->ic_int_source_first;
  ic->ic_int_source_first = first;
  PELKO_FREE(added);
  ic->ic_processor[1].ic_MFRR = mfrr;
}

}  // namespace
