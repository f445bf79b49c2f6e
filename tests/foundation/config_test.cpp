/*
 * Tests how configuration values are looked up in a property list, converted to types and loaded
 * from machine-description files. Keys are paths such as core/0/width, and a lookup tries the most
 * specific key first, then dup links and more general keys. ConfigTest gives each test a new list,
 * and MdfTest adds a temporary directory for files that are parsed into name/value pairs. Several
 * getters share a name stem and differ in what they do on failure: return a default, return 0, or
 * leave the output untouched.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/alloc.h"
#include "foundation/property_list.h"
#include "output_capture.h"

namespace {

// The list belongs to the fixture: created before each test and deleted after it.
struct ConfigTest : ::testing::Test {
  PropertyList* l = nullptr;
  void SetUp() override { l = PropertyList__New("config_test"); }
  void TearDown() override { PropertyList__Delete(l); }
  void set(const char* key, const char* value) {
    PropertyList__UpdatePropertyValue(l, key, value, nullptr, 1);
  }
};

TEST_F(ConfigTest, UnitLookupFollowsDupLinks) {
  set("core/0/dup", "2");
  set("core/2/width", "8");
  // Unit 0 has no width of its own, so its dup link leads to core/2/width.
  EXPECT_EQ(get_plist_int(l, "core", 0, "width"), 8u);
  set("core/0/width", "4");
  // A value of the unit's own wins over the dup link, which is still there.
  EXPECT_EQ(get_plist_int(l, "core", 0, "width"), 4u);
}

TEST_F(ConfigTest, UnitLookupFallsBackToUnitWideAndPlainKeys) {
  set("core/width", "16");
  for (int i = 0; i < 4; i++) EXPECT_EQ(get_plist_int(l, "core", i, "width"), 16u);
  set("depth", "32");
  // With a unit name given, the plain key depth is not a fallback; with a null name, as in the
  // next line, it is.
  EXPECT_EQ(get_plist_string(l, "core", 1, "depth"), nullptr);
  EXPECT_EQ(get_plist_int(l, nullptr, 5, "depth"), 32u);
  set("5/dup", "6");
  set("6/dup", "5");  // a loop is not followed for ever
  EXPECT_EQ(get_plist_int(l, nullptr, 5, "depth"), 32u);
  EXPECT_EQ(get_plist_int_wd(l, "core", 3, "absent", 77), 77u);
}

// "two" is no unit number, so the link is dropped and the search goes on to core/width; the 8 of
// unit 2 must not appear.
TEST_F(ConfigTest, BadDupValueIsIgnored) {
  set("core/0/dup", "two");
  set("core/width", "16");
  set("core/2/width", "8");
  EXPECT_EQ(get_plist_int(l, "core", 0, "width"), 16u);
}

// Units 0 and 1 point at each other and neither has a width, so the search must stop and return
// null.
TEST_F(ConfigTest, DupLoopWithinAUnitEnds) {
  set("core/0/dup", "1");
  set("core/1/dup", "0");
  EXPECT_EQ(get_plist_string(l, "core", 0, "width"), nullptr);
}

TEST_F(ConfigTest, TypedUnitGetters) {
  set("cpu/0/freq", "2G");
  set("cpu/0/ratio", "0.75");
  set("cpu/0/on", "Yes");
  set("cpu/0/bit", "5");
  set("cpu/0/bad", "maybe");
  set("cpu/0/mode", "fifo");
  set("cpu/0/ROM_file", "old.bin");
  // The 1000 is the base of the suffix: 2G is 2 * 1000 * 1000 * 1000.
  EXPECT_EQ(get_plist_scaled_int_wd(l, "cpu", 0, "freq", 1000, 0), 2000000000u);
  EXPECT_DOUBLE_EQ(get_plist_float_wd(l, "cpu", 0, "ratio", 0.0), 0.75);
  EXPECT_EQ(get_plist_boolean(l, "cpu", 0, "on"), 1u);
  EXPECT_EQ(get_plist_bit(l, "cpu", 0, "bit"), 1u);
  EXPECT_EQ(get_plist_bit(l, "cpu", 0, "bad"), 0u);
  EXPECT_EQ(get_plist_bit_wd(l, "cpu", 0, "absent", 1), 1u);
  // The table ends at the null name; a word not found in it gives the caller's default, 9 below.
  const IDNamePair modes[] = {{7, "fifo"}, {0, nullptr}};
  EXPECT_EQ(get_plist_enum(l, "cpu", 0, "mode", modes), 7u);
  EXPECT_EQ(get_plist_enum_wd(l, "cpu", 0, "bad", modes, 9), 9u);
  // The older key ROM_file serves only while ROM/file_name is absent.
  EXPECT_STREQ(ROM_file_name(l, "cpu", 0), "old.bin");
  set("cpu/0/ROM/file_name", "new.bin");
  EXPECT_STREQ(ROM_file_name(l, "cpu", 0), "new.bin");
}

// The converters return 1 and store the value on success, and return 0 without touching the output
// on failure.
TEST_F(ConfigTest, Converters) {
  uint32_t b = 7;
  struct BoolCase {
    const char* text;
    int ok;
    uint32_t value;
  } bools[] = {{"on", 1, 1},    {"TRUE", 1, 1}, {"0", 1, 0},   {"No", 1, 0}, {"2", 0, 7},
               {nullptr, 0, 7}, {"Off", 1, 0},  {"yEs", 1, 1}, {"1", 1, 1},  {"FALSE", 1, 0},
               {"", 0, 7},      {"o", 0, 7},    {"onx", 0, 7}, {"of", 0, 7}, {"true ", 0, 7}};
  for (const BoolCase& c : bools) {
    // 7 is neither boolean, so finding it afterwards proves that nothing was written. Case is
    // ignored, but the whole word must match: "onx", "of" and "true " with its blank are refused.
    b = 7;
    EXPECT_EQ(convert_plist_boolean("k", c.text, &b), c.ok);
    EXPECT_EQ(b, c.value);
  }
  double d = 1.5;
  EXPECT_EQ(convert_plist_float("k", "2.5e3", &d), 1);
  EXPECT_EQ(d, 2500.0);
  EXPECT_EQ(convert_plist_float("k", "0x1p4", &d), 1);
  EXPECT_EQ(d, 16.0);
  EXPECT_EQ(convert_plist_float("k", "", &d), 0);
  EXPECT_EQ(convert_plist_float("k", "1.0x", &d), 0);
  EXPECT_EQ(d, 16.0);
  uint32_t mode = 9;
  // "LRU" and "perfect_lru" are two names for mode 0.
  const char* words[] = {"LRU", "perfect_lru", "FIFO", "pseudo_lru"};
  uint32_t expected[] = {0, 0, 1, 2};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(convert_plist_e_cs_ReplaceMode("k", words[i], &mode), 1);
    EXPECT_EQ(mode, expected[i]);
  }
  EXPECT_EQ(convert_plist_e_cs_ReplaceMode("k", "random", &mode), 0);
  uint64_t pa = 3;
  // Even a trailing blank makes an address invalid.
  EXPECT_EQ(convert_plist_PA("k", "0x10 ", &pa), 0);
  EXPECT_EQ(pa, 3u);
}

TEST_F(ConfigTest, WholeListGettersAndPairs) {
  set("a", "5");
  set("b", "0x10");
  set("bad", "x");
  set("flag", "on");
  set("size", "4k");
  EXPECT_EQ(PropertyList__GetUint64(l, "b"), 16u);
  EXPECT_EQ(PropertyList__GetUint64(l, "bad"), 0u);
  EXPECT_EQ(PropertyList__GetBoolean(l, "flag"), 1u);
  EXPECT_EQ(get_plist_scaled_int(l, "size", 1024), 4096u);
  EXPECT_EQ(get_plist_float(l, "absent"), 0.0);
  // Without a table no name can match, and the result is all ones.
  EXPECT_EQ(get_plist_name2id(l, "flag", nullptr), 0xFFFFFFFFu);
  uint64_t x = 1, y = 1;
  EXPECT_EQ(PropertyList__GetU64Pair(l, "a", &x, "b", &y), 1);
  EXPECT_EQ(x, 5u);
  EXPECT_EQ(y, 16u);
  // Both keys must exist and parse for the pair to succeed; after the two failing calls y reads 0,
  // not its earlier 16.
  EXPECT_EQ(PropertyList__GetU64Pair(l, "a", &x, "absent", &y), 0);
  EXPECT_EQ(PropertyList__GetU64Pair(l, "a", &x, "bad", &y), 0);
  EXPECT_EQ(y, 0u);
}

TEST_F(ConfigTest, McmAndProcessorKeysComeFirst) {
  OutputCapture keep_hooks;
  // These hooks take the number from the pointer value itself, so the made-up pointers below are
  // never dereferenced. Every processor is placed on MCM 1.
  foundation_hooks.mcm_number = [](MCM* m) { return (uint32_t)(uintptr_t)m; };
  foundation_hooks.processor_core_id = [](ProcessorState* p) { return (uint32_t)(uintptr_t)p; };
  foundation_hooks.processor_mcm = [](ProcessorState*) { return reinterpret_cast<MCM*>(1); };
  set("key", "10");
  set("MCM/1/key", "11");
  set("CPU/3/key", "13");
  MCM* mcm1 = reinterpret_cast<MCM*>(1);
  EXPECT_STREQ(get_mcm_plist_string(mcm1, l, "key"), "11");
  EXPECT_STREQ(get_mcm_plist_string(nullptr, l, "key"), "10");
  EXPECT_EQ(get_cpu_plist_int(reinterpret_cast<ProcessorState*>(3), l, "key"), 13u);
  // Processor 4 has no key of its own, so the value of its MCM, 11, comes before the plain 10.
  EXPECT_EQ(get_cpu_plist_int(reinterpret_cast<ProcessorState*>(4), l, "key"), 11u);
  uint32_t v = 0;
  EXPECT_EQ(get_mcm_plist_int_rc(mcm1, l, "absent", &v), 0);
  EXPECT_EQ(get_mcm_plist_int_wd(mcm1, l, "absent", 42), 42u);
  EXPECT_EQ(get_mcm_plist_int(mcm1, l, "key"), 11u);
}

// The second path is shortened from its end first, and only when it is used up does the base lose
// a part, which gives the order listed here.
TEST_F(ConfigTest, PathLookupWalksTheBaseUpwards) {
  const char* order[] = {"a/b/c/d/k", "a/b/c/k", "a/b/k", "a/c/d/k", "a/c/k", "a/k"};
  // Adding the candidates from last to first, each new one must win.
  for (int i = 5; i >= 0; i--) {
    set(order[i], std::to_string(i).c_str());
    char found[64];
    const char* v = Find_Property_Value(l, "a/b", "c/d", '/', "k", found, sizeof found);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, std::to_string(i).c_str());
    EXPECT_STREQ(found, order[i]);
  }
  set("k", "plain");
  char found[64];
  // With a base given, the plain key k is not tried, and a miss leaves the found buffer empty.
  EXPECT_EQ(Find_Property_Value(l, "x", nullptr, '/', "k", found, sizeof found), nullptr);
  EXPECT_STREQ(found, "");
  // Without a base the search may end at the plain key, and the found buffer may be left out.
  EXPECT_STREQ(Find_Property_Value(l, nullptr, "q/r", '/', "k", nullptr, 0), "plain");
}

TEST_F(ConfigTest, TypedPathLookups) {
  set("reg/SPR/value", "0x1234");
  set("reg/SPR/bad", "zz");
  uint64_t v = 9;
  EXPECT_EQ(Find_Property_UINT64(l, "reg/SPR", nullptr, '/', "value", &v), 1);
  EXPECT_EQ(v, 0x1234u);
  EXPECT_EQ(Find_Property_FieldVal(l, "reg/SPR", nullptr, '/', "bad", &v), 0);
  EXPECT_EQ(v, 0u);
  uint32_t w = 9;
  // Failures differ between the forms: this one leaves the old 9 in place, while FieldVal above
  // and UINT32 below store 0.
  EXPECT_EQ(Find_Property_int(l, "reg/SPR", nullptr, '/', "bad", &w), 0);
  EXPECT_EQ(w, 9u);
  EXPECT_EQ(Find_Property_UINT32(l, "reg/SPR", nullptr, '/', "absent", &w), 0);
  EXPECT_EQ(w, 0u);
  // A value wider than 32 bits is cut to its low word by both 32-bit forms.
  set("reg/SPR/wide", "0x100000005");
  EXPECT_EQ(Find_Property_int(l, "reg/SPR", nullptr, '/', "wide", &w), 1);
  EXPECT_EQ(w, 5u);
  w = 9;
  EXPECT_EQ(Find_Property_UINT32(l, "reg/SPR", nullptr, '/', "wide", &w), 1);
  EXPECT_EQ(w, 5u);
  // The list of parts ends at the null, which needs the cast because a bare nullptr or 0 in a
  // variadic call need not have the type that is read. The caller owns the path and releases it.
  char* path = Config_Construct_Path("a", "b", "c", (const char*)nullptr);
  EXPECT_STREQ(path, "a/b/c");
  forget_string(path, __FILE__, __LINE__);
}

// The numbers cast to pointers are markers that show which slot was copied. A result of 1 means
// the slot was taken from another unit, 0 that it was left alone.
TEST_F(ConfigTest, CopyingUnitData) {
  void* array[4] = {(void*)10, (void*)11, (void*)12, (void*)13};
  set("unit/2/dup", "1");
  EXPECT_EQ(copy_configuration_data_from_another_unit(array, l, "unit", 2), 1);
  EXPECT_EQ(array[2], (void*)11);
  set("unit/3/configured", "yes");
  EXPECT_EQ(copy_configuration_data_from_another_unit(array, l, "unit", 3), 0);
  // Unit 1 has neither a dup nor a configured key, so it takes the slot of the unit before it;
  // unit 0 has none before it and gets 0.
  EXPECT_EQ(copy_configuration_data_from_another_unit(array, l, "unit", 1), 1);
  // Copies are made by value: array[2] took 11 earlier and does not follow this change.
  EXPECT_EQ(array[1], (void*)10);
  EXPECT_EQ(copy_configuration_data_from_another_unit(array, l, "unit", 0), 0);
}

// A dup may only name a unit with a lower index; unit 0 naming unit 3 ends the program.
TEST(ConfigDeathTest, DupOfALaterUnitIsAnInternalError) {
  EXPECT_DEATH(
      {
        Pelko_Output_File = stderr;
        pelko_common.print_flags = 0;
        PropertyList* l = PropertyList__New("dup_later");
        PropertyList__UpdatePropertyValue(l, "u/0/dup", "3", nullptr, 1);
        void* array[4] = {};
        copy_configuration_data_from_another_unit(array, l, "u", 0);
      },
      "Cannot dup a later config");
}

// ---- Machine-description files ----

struct MdfTest : ConfigTest {
  std::string dir;
  void SetUp() override {
    ConfigTest::SetUp();
    // mkdtemp writes the final name into its argument, so this has to be a writable array, not a
    // literal.
    char templ[] = "/tmp/mdf_test_XXXXXX";
    dir = mkdtemp(templ);
  }
  void TearDown() override {
    std::string cmd_free_dir = dir;
    // rmdir removes only an empty directory, so a file that a test writes must be in this list or
    // be unlinked by the test itself.
    for (const char* f : {"/a.mdf", "/b.mdf", "/many.mdf"}) unlink((dir + f).c_str());
    rmdir(dir.c_str());
    // The environment belongs to the whole process and would reach later tests, even after a test
    // that stopped early.
    unsetenv("MDF_PATH");
    ConfigTest::TearDown();
  }
  std::string write(const char* name, const std::string& text) {
    std::string path = dir + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is used.
    std::ofstream(path) << text;
    return path;
  }
  name_value_pairs* read(const std::string& path) {
    // The block must start zeroed, because the reader adds to the pairs already counted in it. The
    // caller releases it with Free_Name_Value_Pairs.
    auto* p = (name_value_pairs*)pelko_zalloc(sizeof(name_value_pairs), sizeof(name_value_pairs),
                                              "nvp", __FILE__, __LINE__);
    Add_Name_Value_Pairs_From_File(path.c_str(), p);
    return p;
  }
};

// A colon, an equals sign, a blank or a tab ends the name. Comments and outer blanks are cut,
// inner blanks stay, and a last line without a newline counts. The comment, the empty line and the
// name without a value give no pair, which leaves 4.
TEST_F(MdfTest, LinesGiveNamesAndValues) {
  std::string path = write("a.mdf",
                           "# a comment line\n"
                           "memory_size: 4G # the size\n"
                           "\n"
                           "   cpu/0/width = 8  \n"
                           "name_only\n"
                           "label\tvalue with  inner blanks\t\n"
                           "last 1");
  name_value_pairs* p = read(path);
  ASSERT_EQ(p->count, 4);
  EXPECT_STREQ(p->names[0], "memory_size");
  EXPECT_STREQ(p->values[0], "4G");
  EXPECT_STREQ(p->names[1], "cpu/0/width");
  EXPECT_STREQ(p->values[1], "8");
  EXPECT_STREQ(p->values[2], "value with  inner blanks");
  EXPECT_STREQ(p->names[3], "last");
  EXPECT_STREQ(p->source, path.c_str());
  Free_Name_Value_Pairs(p);
}

TEST_F(MdfTest, MissingFileGivesNoPairs) {
  name_value_pairs* p = read(dir + "/none.mdf");
  EXPECT_EQ(p->count, 0);
  EXPECT_EQ(std::string(p->source), "Unable to find " + dir + "/none.mdf");
  Free_Name_Value_Pairs(p);
}

// A directory, a device without an end and a pipe without a writer give no
// pair and a message at once (the device was read forever, the pipe waited).
TEST_F(MdfTest, FilesThatAreNotRegularAreRefused) {
  std::string pipe = dir + "/pipe.mdf";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {dir, std::string("/dev/zero"), pipe}) {
    OutputCapture out;
    name_value_pairs* p = read(path);
    EXPECT_EQ(p->count, 0) << path;
    EXPECT_EQ(std::string(p->source), "Unable to find " + path);
    EXPECT_NE(out.take().find("Machine description " + path + " is "), std::string::npos) << path;
    Free_Name_Value_Pairs(p);
  }
  // TearDown does not know this name, and its rmdir would fail with the pipe still there.
  unlink(pipe.c_str());
}

// All 256 pairs are read; a 257th is refused with the file's name.
TEST_F(MdfTest, TooManyPairsNamesTheFile) {
  std::string text;
  for (int i = 0; i < 256; i++) text += "k" + std::to_string(i) + " " + std::to_string(i) + "\n";
  std::string path = write("many.mdf", text);
  name_value_pairs* p = read(path);
  EXPECT_EQ(p->count, 256);
  EXPECT_STREQ(p->values[255], "255");
  Free_Name_Value_Pairs(p);
  write("many.mdf", text + "extra 1\nmore 2\n");
  OutputCapture out;
  p = read(path);
  EXPECT_EQ(p->count, 256);
  // The file is two pairs over the limit, yet the message comes once and the 256 pairs already
  // read are kept.
  EXPECT_EQ(out.take(), "FATAL ERROR: Too many name/value pairs in file " + path + "\n");
  Free_Name_Value_Pairs(p);
}

TEST_F(MdfTest, SearchPathAndApply) {
  write("b.mdf", "memory_size 2G\n");
  // The empty and the nonexistent elements of the path must be skipped on the way to the real
  // directory.
  setenv("MDF_PATH", ("::/nonexistent:" + dir).c_str(), 1);
  // Copied into a string because it is still compared after further lookups.
  std::string found = Find_MDF_File("b");
  EXPECT_EQ(found, dir + "/b.mdf");
  // A file found nowhere comes back as its bare name with the suffix, not as null.
  EXPECT_STREQ(Find_MDF_File("absent"), "absent.mdf");
  OutputCapture out;
  Find_MDF_and_Apply("b", l);
  EXPECT_EQ(out.take(), "Additional properties from file: " + found + "\n    memory_size = 2G\n");
  ConfigEntry* e = PropertyList__FindEntry(l, "memory_size");
  ASSERT_NE(e, nullptr);
  // The comment of an applied entry records the file it came from.
  EXPECT_STREQ(e->comment, found.c_str());
  Find_MDF_and_Apply("absent", l);
  EXPECT_EQ(out.take(), "No additional properties found (file: absent.mdf)\n");
  unsetenv("MDF_PATH");
  EXPECT_STREQ(Find_MDF_File("b"), "b.mdf");
}

}  // namespace
