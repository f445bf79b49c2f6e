// The trace plug-in on the fixture's machine: a load through a hashed page
// table leaves its page-table access in the PTE file and its translation in
// the text trace and the binary record; pausing writes the pending record and
// still records page-table accesses; an LPID change is announced by a small
// header.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "memory/erat.h"
#include "memory/tlb.h"
#include "observe/ombrel.h"
#include "observe/plugin_accessors.h"
#include "memory/slb.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint64_t NIVRA_SDR1 = 0x0010000000000000ull;
constexpr uint64_t MSR_DR = 0x10;
constexpr uint64_t HTABORG = 0x100000;
constexpr uint64_t VSID = 0x123;
constexpr uint64_t SEG = 0x10000000;

const std::string plugin = std::string(QUENDALOR_BUILD_DIR) + "/plugins/ombin/plugin_ombin.so";

std::string file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
std::string hex(const std::string& bytes) {
  std::string s;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    s += b;
  }
  return s;
}
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

struct Ombin : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  std::string dir = ::testing::TempDir() + "ombin_" + std::to_string(getpid()) + "_";
  uint64_t saved_sc1 = 0, saved_sdr1 = 0;

  uint32_t saved_silent = 0;

  void SetUp() override {
    sim.reset(false);
    saved_silent = silent_mode;  // the plug-in's messages are plain prints
    silent_mode = 0;
    saved_sc1 = sim.T->_SIM_CTRL1.value;
    saved_sdr1 = sim.P->_SDR1.value;
    sim.T->_SIM_CTRL1.value |= NIVRA_SDR1;
    sim.P->_SDR1.value = HTABORG;
    fresh_caches();
    std::vector<uint8_t> zero(0x40000, 0);
    sim.write_mem(HTABORG, zero.data(), zero.size());
    testing::internal::CaptureStdout();
    sim.tcl("fixture_sim plugin load normal " + plugin);
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    testing::internal::CaptureStdout();
    signal("stop");
    sim.tcl("fixture_sim plugin unload " + plugin);
    testing::internal::GetCapturedStdout();
    sim.T->_SIM_CTRL1.value = saved_sc1;
    sim.P->_SDR1.value = saved_sdr1;
    silent_mode = saved_silent;
    fresh_caches();
    sim.reset(true);
  }
  void fresh_caches() {
    SLB_Reset(sim.T);
    ERAT_InvalidateAll(sim.T, ERAT_TLBIA, "test");
    if (sim.P->tlb) TLB_Clear_All(sim.P->tlb);
  }
  void signal(const std::string& words) {
    sim.tcl("fixture_sim plugin signal " + plugin + " " + words);
  }
  void put64(uint64_t pa, uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; i++) b[i] = (uint8_t)(v >> (56 - 8 * i));
    sim.write_mem(pa, b, 8);
  }
  uint64_t pte_at(uint64_t ea) { return HTABORG + (((VSID ^ ((ea >> 12) & 0xFFFF)) & 0x7FF) << 7); }
  // ESID 1 through slbmte, then a 4 KB page of it at pa.
  void map(uint64_t ea, uint64_t pa) {
    sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME);
    sim.set_gpr(10, VSID << 12);
    sim.set_gpr(11, SEG | 0x8000000);
    sim.exec(0x7C000324u | 10 << 21 | 11 << 11);  // slbmte r10,r11
    put64(pte_at(ea), (VSID << 12) | ((ea >> 16) & 0xF80) | 1);
    put64(pte_at(ea) + 8, pa | 0x2);
  }
};

TEST_F(Ombin, HashedLoadInEveryOutput) {
  const uint64_t ea = SEG + 0x5008, pa = 0x30000;
  map(ea, pa);
  put64(pa + 8, 0x1122334455667788ull);
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | MSR_DR);
  sim.set_gpr(4, ea);
  // Only this run's translations count in the header's page sizes.
  *sim.P->hpagesizes = PAGE_SIZES_USED{};
  *sim.P->gpagesizes = PAGE_SIZES_USED{};
  testing::internal::CaptureStdout();
  signal("start " + dir + "bin txt " + dir + "text pte " + dir + "pte");
  sim.exec({0xE8640000, 0x38A00001});  // ld r3,0(r4); li r5,1
  signal("stop");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("OMBREL: Start generating ombrel into file " + dir + "bin* and text trace " +
                     dir + "text* with PTE accesses in " + dir + "pte*\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("OMBREL: Stop generating ombrel. \n"), std::string::npos);

  // The PTE file: each entry of the group the search read, as its address and
  // its two double-words, big-endian; the load's own entry first.
  std::string expected_pte;
  char entry[64];
  for (int slot = 0; slot < 8; slot++) {
    std::snprintf(
        entry, sizeof entry, "%016lX%016lX%016lX", (unsigned long)(pte_at(ea) + 16 * slot),
        (unsigned long)(slot ? 0 : (VSID << 12) | 1), (unsigned long)(slot ? 0 : pa | 0x2));
    expected_pte += entry;
  }
  EXPECT_EQ(hex(file_text(dir + "pte0")), expected_pte);
  EXPECT_EQ(file_text(dir + "pte1"), "");

  // The text trace: the header banner (the load's hashed 4 KB page is a host
  // and a guest page size), the load with its data address (a hashed
  // translation reports the mode UPRTeq0_TI, which carries no translation
  // items), and the last instruction without a successor.
  std::vector<std::string> text = lines(file_text(dir + "text0"));
  ASSERT_EQ(text.size(), 4u) << file_text(dir + "text0");
  EXPECT_EQ(text[0], "*** FILE HEADER INSERTED *** ");
  EXPECT_EQ(text[1],
            "PelkoVer:16842754,64bitMode:True,LEMode:False,MemUsed:16777216,HostPagesUsed:4K ,"
            "GuestPagesUsed:4K ");
  const std::string load = text[2];
  EXPECT_EQ(load.find("(xlatetype_I:HypervisorRealModeHRMOR) (xlatetype_D:UPRTeq0_TI) "
                      "(pid:0,lpid:0,ptcr:0x0000000000000000) (KERN,SIMP) (commit:1)"
                      "(instbody:0xe8640000) {name:ld      r3,0(r4)} (I:0) (N:0) (T:0) "
                      "(PC:0x0000000000010000) (nextPC:0x0000000000010004) (done) "
                      "(DEA:0x0000000010005008) (Input Reg 0(r4):0x0000000010005008) "
                      "(Output Reg 0(r3):0x1122334455667788) (left:"),
            load.find("(xlatetype_I"))
      << load;
  EXPECT_EQ(text[3].find("{name:li      r5,1} (I:0) (N:0) (T:0)"), text[3].find("{name:"))
      << text[3];
  EXPECT_EQ(text[3].find("(left:"), std::string::npos);

  // The binary trace, read back: a header, then the two records.
  int d = OMBREL_Fopen((dir + "bin0").c_str(), OMBREL_READ);
  ASSERT_GE(d, 0);
  static _OMBREL_RECORD r;
  ASSERT_EQ(OMBREL_FnextRecord(d, &r), 0);
  _OMBREL_FILE_HDR* header = r.file_header;
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(OMBREL_GET(header->iar), SimMachine::CODE);
  ASSERT_EQ(OMBREL_FnextRecord(d, &r), 0);
  EXPECT_EQ(uint32_t(r.header.instruction), 0xE8640000u);
  EXPECT_EQ(OMBREL_GET(r.iar), SimMachine::CODE);
  EXPECT_TRUE(r.header.control.primary.processor_present);
  EXPECT_EQ(OMBREL_GET(r.data_ea), ea);
  EXPECT_FALSE(r.header.control.primary.data_VSID_present);
  EXPECT_EQ(r.regs.num_gprs_in, 1);
  EXPECT_EQ(r.regs.num_gprs_out, 1);
  ASSERT_EQ(OMBREL_FnextRecord(d, &r), 0);
  EXPECT_EQ(uint32_t(r.header.instruction), 0x38A00001u);
  EXPECT_EQ(OMBREL_GET(r.iar), SimMachine::CODE + 4);
  EXPECT_EQ(OMBREL_FnextRecord(d, &r), OMBREL_EOF);
  OMBREL_Fclose(d);
  for (const char* f : {"bin", "text", "pte"})
    for (int t = 0; t < (int)sim.P->num_threads; t++)
      std::remove((dir + f + std::to_string(t)).c_str());
}

TEST_F(Ombin, PauseWritesThePendingRecordAndStillRecordsPageTableAccesses) {
  const uint64_t ea = SEG + 0x6000, pa = 0x31000;
  map(ea, pa);
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | MSR_DR);
  sim.set_gpr(4, ea);
  testing::internal::CaptureStdout();
  signal("start " + dir + "p txt " + dir + "ptext pte " + dir + "ppte");
  sim.exec(0x38A00001);  // li r5,1: pending
  signal("PAUSE CPU 0 THREAD 0");
  sim.exec(0xE8640000);  // ld while paused: no record, but its PTE read
  signal("resume cpu 0x0");
  sim.exec(0x38A00002);  // li r5,2: a new run, with a new header
  signal("pause x 1");   // not a cpu word: nothing
  signal("pause cpu 1z");
  signal("pause cpu 7");
  signal("pause cpu 0 thread 9");
  signal("stop");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("OMBREL: Invalid cpu id '1z' for pause\n"), std::string::npos) << out;
  EXPECT_NE(out.find("OMBREL: cpu id 7 is outside range [0..1] for pause\n"), std::string::npos);
  EXPECT_NE(out.find("OMBREL: thread id 9 is outside range [0..4] for pause\n"), std::string::npos);

  // The notice comes first, then the pending record with the run's header.
  std::vector<std::string> text = lines(file_text(dir + "ptext0"));
  ASSERT_EQ(text.size(), 8u) << file_text(dir + "ptext0");
  EXPECT_EQ(text[0], "*** PAUSE collection for thread 0");
  EXPECT_EQ(text[1], "*** FILE HEADER INSERTED *** ");
  EXPECT_NE(text[3].find("{name:li      r5,1}"), std::string::npos);
  EXPECT_EQ(text[4], "*** RESUME collection for thread 0");
  EXPECT_EQ(text[5], "*** FILE HEADER INSERTED *** ");
  EXPECT_NE(text[7].find("{name:li      r5,2}"), std::string::npos);
  EXPECT_EQ(file_text(dir + "ppte0").size(), 8u * 24);  // the group the paused load searched

  // Each run of collection starts with a full header.
  int d = OMBREL_Fopen((dir + "p0").c_str(), OMBREL_READ);
  static _OMBREL_RECORD r;
  std::vector<std::string> kinds;
  while (OMBREL_FnextRecord(d, &r) == 0)
    kinds.push_back(r.file_header != nullptr ? "header"
                                             : std::to_string(uint32_t(r.header.instruction)));
  OMBREL_Fclose(d);
  EXPECT_EQ(kinds, (std::vector<std::string>{"header", std::to_string(0x38A00001), "header",
                                             std::to_string(0x38A00002)}));
  for (const char* f : {"p", "ptext", "ppte"})
    for (int t = 0; t < (int)sim.P->num_threads; t++)
      std::remove((dir + f + std::to_string(t)).c_str());
}

TEST_F(Ombin, PartitionChangeIsAnnouncedByASmallHeader) {
  testing::internal::CaptureStdout();
  signal("start " + dir + "lp");
  sim.exec(0x38A00001);
  sim.P->_LPIDR.value = 5;
  sim.exec({0x38A00002, 0x38A00003});
  signal("stop");
  testing::internal::GetCapturedStdout();
  sim.P->_LPIDR.value = 0;
  int d = OMBREL_Fopen((dir + "lp0").c_str(), OMBREL_READ);
  static _OMBREL_RECORD r;
  std::vector<std::string> kinds;
  while (OMBREL_FnextRecord(d, &r) == 0) {
    _OMBREL_FILE_HDR* h = r.file_header;
    if (!h) {
      kinds.push_back(std::to_string(uint32_t(r.header.instruction) & 0xF));
      continue;
    }
    const OMBREL_SECONDARY_CONTROL s = h->sec_ext_controlword.control.secondary;
    const bool small = !h->control.iar_is_present && s.lpid_is_present;
    kinds.push_back(small ? "lpid " + std::to_string(OMBREL_GET(h->lpid)) : "header");
  }
  OMBREL_Fclose(d);
  EXPECT_EQ(kinds, (std::vector<std::string>{"header", "1", "lpid 5", "2", "3"}));
  for (int t = 0; t < (int)sim.P->num_threads; t++)
    std::remove((dir + "lp" + std::to_string(t)).c_str());
}

TEST_F(Ombin, BranchRecordsCarryTheirFlow) {
  testing::internal::CaptureStdout();
  signal("start " + dir + "br txt " + dir + "brtext");
  // beq .+8 (not taken); b .+8 (taken, over a word); li r5,7
  sim.exec({0x41820008, 0x48000008});
  sim.exec(0x38A00007);  // at the branch target
  signal("stop");
  testing::internal::GetCapturedStdout();
  std::vector<std::string> text = lines(file_text(dir + "brtext0"));
  ASSERT_EQ(text.size(), 5u) << file_text(dir + "brtext0");
  EXPECT_NE(text[2].find("(I:0) (N:1) (T:1) (PC:0x0000000000010000) "
                         "(nextPC:0x0000000000010004) (nn:0) (done) (branch untaken) "),
            std::string::npos)
      << text[2];
  EXPECT_NE(text[3].find("(I:1) (N:1) (T:1) (PC:0x0000000000010004) "
                         "(nextPC:0x0000000000010000) (nn:0) (done) (branch taken) "),
            std::string::npos)
      << text[3];
  // Read back, the records follow the flow: the taken branch leads back to
  // the word that exec() placed at the start of the code area.
  int d = OMBREL_Fopen((dir + "br0").c_str(), OMBREL_READ);
  static _OMBREL_RECORD r;
  std::vector<uint64_t> iar;
  std::vector<int> itype;
  while (OMBREL_FnextRecord(d, &r) == 0) {
    if (r.file_header != nullptr) continue;
    iar.push_back(OMBREL_GET(r.iar));
    itype.push_back(r.itype);
  }
  OMBREL_Fclose(d);
  EXPECT_EQ(iar, (std::vector<uint64_t>{0x10000, 0x10004, 0x10000}));
  EXPECT_EQ(itype, (std::vector<int>{OMBREL_ConditionalBranch, OMBREL_UnconditionalBranch,
                                     OMBREL_Sequential}));
  for (const char* f : {"br", "brtext"})
    for (int t = 0; t < (int)sim.P->num_threads; t++)
      std::remove((dir + f + std::to_string(t)).c_str());
}

TEST_F(Ombin, CommandMistakesAreReported) {
  struct Case {
    std::string words;
    std::string message;
  };
  const Case cases[] = {
      {"start", "OMBREL: Bin filename can not be empty!\n"},
      {"stop", "OMBREL: Session is not started. \n"},
      {"warm", "OMBREL: Warmload filename can not be empty!\n"},
      {"frobnicate", "OMBREL: Arguments error!\n"},
      {"start " + dir + "m bogus pte",
       "OMBREL: Unknown argument 'bogus'\nOMBREL: Expecting PTE file name\n"},
      // A second start closes the session that the one before opened.
      {"start " + dir + "m2 txt",
       "OMBREL: Stop current session before starting a new one.\nOMBREL: Expecting TXT file "
       "name\n"},
      {"start /nonexistent/dir/m", "Can not open OMBREL file to write /nonexistent/dir/m0\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    signal(c.words);
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(c.message), std::string::npos) << c.words << ": " << out;
  }
  // The failed start left no session behind.
  testing::internal::CaptureStdout();
  signal("start " + dir + "m3");
  signal("stop");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("Stop current session"), std::string::npos) << out;
  for (const char* f : {"m", "m2", "m3"})
    for (int t = 0; t < (int)sim.P->num_threads; t++)
      std::remove((dir + f + std::to_string(t)).c_str());
}

}  // namespace
