// Translation-array dumps of the fixture's machine: the arrays in order with
// their headers and sizes, a file per dump, a file that cannot be written, and
// the manager's reader side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "memory/slb.h"
#include "observe/warm_dump.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

// A file that cannot be opened gives an empty vector instead of an exception, so a missing dump
// surfaces in the checks that follow.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Words are stored big-endian. The index counts 8-byte words and is not checked, so the caller
// must keep w * 8 + 7 below b.size().
uint64_t word(const std::vector<uint8_t>& b, size_t w) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = v << 8 | b[w * 8 + i];
  return v;
}

struct Array {
  std::string name;
  uint64_t size, fields;
  size_t first_record;  // word index
};

// Walks the dump by its own headers: 256 name words with one character each, then size, fields and
// size * fields words of body. A 128 by 13 array thus moves w on by 258 + 1664 = 1922 words.
std::vector<Array> arrays_of(const std::vector<uint8_t>& b) {
  std::vector<Array> out;
  size_t w = 0, words = b.size() / 8;
  // A whole header must remain before it is read. The body length is taken as given: if it runs
  // past the end, the loop stops and the comparison below fails, as it does for leftover bytes.
  while (w + 258 <= words) {
    Array a;
    for (size_t i = 0; i < 256 && word(b, w + i); i++) a.name += (char)word(b, w + i);
    a.size = word(b, w + 256);
    a.fields = word(b, w + 257);
    a.first_record = w + 258;
    out.push_back(a);
    w += 258 + a.size * a.fields;
  }
  EXPECT_EQ(w * 8, b.size());
  return out;
}

std::string temp(const char* name) {
  return ::testing::TempDir() + "warm_" + std::to_string(getpid()) + "_" + name;
}

TEST(WarmDump, WritesEveryArrayOfEveryThreadAndCore) {
  SimMachine& sim = SimMachine::get();
  sim.reset(false);
  // One valid SLB entry to find in the dump.
  SLB* slb = reinterpret_cast<SLB*>(sim.T->slb_table);
  ASSERT_NE(slb, nullptr);
  // Entry 1 is filled and entry 0 left alone, so the valid words checked below, 0 and then 1, show
  // that the columns are not shifted.
  slb[1].esid_unshifted = 0xC000000000000000ull;
  slb[1].vsid_unshifted = 0x1234500ull;
  slb[1]._V = 1;

  const std::string first = temp("first.wl"), second = temp("second.wl");
  testing::internal::CaptureStdout();
  warm_dump(first.c_str(), sim.M);
  warm_dump(second.c_str(), sim.M);
  testing::internal::GetCapturedStdout();  // shape mismatches of the default arrays
  // The flag is global, so it is cleared before later tests run in this process.
  stop_simulation = 0;

  const std::vector<uint8_t> bytes = file_bytes(first);
  EXPECT_EQ(bytes, file_bytes(second));  // each dump has a file of its own
  std::vector<Array> arrays = arrays_of(bytes);
  std::vector<std::string> expected;
  const std::string core = "mcm0_cpu0";
  // Two arrays per thread come ahead of the core's own two: with two threads the IERAT is array 4
  // and the TLB array 5.
  for (uint32_t t = 0; t < sim.P->num_threads; t++) {
    expected.push_back(core + "_thread" + std::to_string(t) + ".Lumet_L1DErat_CClass");
    expected.push_back(core + "_thread" + std::to_string(t) + ".Lumet_SLB_CClass");
  }
  expected.push_back(core + ".Lumet_IERAT_CClass");
  expected.push_back(core + ".Lumet_TLB_CClass");
  ASSERT_GE(arrays.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(arrays[i].name, expected[i]);
  EXPECT_EQ(arrays[0].size * arrays[0].fields, 260u);
  // Four columns of 32 words take 128 of these 129, which puts the words of entry 1 at offsets 1,
  // 33, 65 and 97.
  EXPECT_EQ(arrays[1].size * arrays[1].fields, 129u);
  const size_t per_thread = 2 * sim.P->num_threads;
  EXPECT_EQ(arrays[per_thread].size, 64u);
  EXPECT_EQ(arrays[per_thread].fields, 11u);
  EXPECT_EQ(arrays[per_thread + 1].size, 128u);
  EXPECT_EQ(arrays[per_thread + 1].fields, 13u);

  // The SLB record: ESIDs, VSIDs, thread numbers, valid bits.
  const size_t rec = arrays[1].first_record;
  EXPECT_EQ(word(bytes, rec + 1), 0xC000000000000000ull);
  EXPECT_EQ(word(bytes, rec + 32 + 1), 0x1234500ull);
  EXPECT_EQ(word(bytes, rec + 96 + 1), 1u);
  EXPECT_EQ(word(bytes, rec + 96), 0u);

  // The name of an array: its characters, one NUL word and zeros to 256.
  const std::string tlb_name = "mcm0_cpu0.Lumet_TLB_CClass";
  // Stepping back over the 258 header words reaches the name, whose 26 characters end at index 25.
  size_t header = arrays[per_thread + 1].first_record - 258;
  EXPECT_EQ(word(bytes, header + 25), (uint64_t)'s');
  for (size_t i = tlb_name.size(); i < 256; i++) EXPECT_EQ(word(bytes, header + i), 0u);

  // The reader side finds the arrays again, each once.
  WL_ArrayManager* manager = WL_ArrayManager::getManager();
  manager->setFileName(first);
  WL_Header h{};
  std::snprintf(h.name, sizeof h.name, "%s", tlb_name.c_str());
  h.size = 128;
  h.fields = 13;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::istream* in = manager->getInputStream(h);
  ASSERT_NE(in, nullptr);
  // The first request used the array up, so the same header now finds nothing.
  EXPECT_EQ(manager->getInputStream(h), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("found array in WL file:" + tlb_name),
            std::string::npos);
  std::remove(first.c_str());
  std::remove(second.c_str());
}

TEST(WarmDump, AFileThatCannotBeWrittenIsReported) {
  SimMachine& sim = SimMachine::get();
  testing::internal::CaptureStdout();
  warm_dump("/nonexistent/dir/warm.wl", sim.M);
  std::string out = testing::internal::GetCapturedStdout();
  stop_simulation = 0;
  EXPECT_NE(out.find("warm_dump: cannot open /nonexistent/dir/warm.wl for writing"),
            std::string::npos)
      << out;
}

}  // namespace
