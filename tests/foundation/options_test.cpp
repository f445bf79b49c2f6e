/*
 * Checks how processor options get their values. A process-wide table holds, for each key, an
 * optional default and values for particular processor types; its entries are copied into a
 * property list as defaults, and the switches of a processor are then read from that list. Tests
 * that use the table run in the PsvTable fixture, which rebuilds it first, while the plain tests
 * need only the option records or a list. The list must hold its processor type before defaults
 * are added, because the type selects the values. Two tests compare a fast route with the slow one
 * it stands for.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <tcl.h>

#include "foundation/processor_options.h"
#include "foundation/property_list.h"
#include "foundation/psv.h"
#include "output_capture.h"
#include "processor/processor_state.h"

namespace {

// The table is global, so SetUp drops whatever an earlier test left before building it, and
// TearDown leaves it empty. A test may therefore change it freely.
struct PsvTable : ::testing::Test {
  void SetUp() override {
    Quit_PSV_Table();
    Init_PSV_Table();
  }
  void TearDown() override { Quit_PSV_Table(); }
};

// Options are stored and looked up by id and found by name, case ignored: the
// table must be indexed by id and its names distinct. (That every option's
// description reaches the user is checked through "po display", in
// tests/command.)
TEST(ProcessorOptionsTest, RecordsAreIndexedByIdWithDistinctNames) {
  std::set<std::string> names;
  for (uint32_t i = 0; i < PO_LAST; i++) {
    EXPECT_EQ(PO_list[i].id, i);
    ASSERT_NE(PO_list[i].name, nullptr);
    std::string upper = PO_list[i].name;
    // The cast keeps toupper within its valid range, as a negative char would be undefined.
    // Folding the case makes names that differ only in case collide in the set below.
    for (char& c : upper) c = (char)toupper((unsigned char)c);
    EXPECT_TRUE(names.insert(upper).second) << PO_list[i].name;
  }
  // The array has one record more than there are options: an end record whose id is PO_LAST
  // itself.
  EXPECT_EQ(PO_list[PO_LAST].id, (uint32_t)PO_LAST);
}

TEST(ProcessorOptionsTest, TypeNames) {
  EXPECT_EQ(ProcessorName_2_Type("nivra"), 14u);
  // Blanks around the name are ignored as well as case.
  EXPECT_EQ(ProcessorName_2_Type(" NIVRA "), 14u);
  // An unknown name gives 0 rather than an error, and a type without a name gives a placeholder
  // text rather than null.
  EXPECT_EQ(ProcessorName_2_Type("other"), 0u);
  EXPECT_STREQ(ProcessorType_2_Name(14), "NIVRA");
  EXPECT_STREQ(ProcessorType_2_Name(3), "Name for 3 not found");
}

// A value for the given type comes first, then the key's default. The two ways of missing differ:
// see the null and the "0" below.
TEST_F(PsvTable, SearchByTypeIgnoresCase) {
  EXPECT_STREQ(Search_PSV_Value("NIVRA", "processor/initial/PVR"), "0x004E0200");
  EXPECT_STREQ(Search_PSV_Value("nivra", "processor/mask/msr"), "0xD400000702C0FFB7");
  EXPECT_STREQ(Search_PSV_Value("other", "processor/mask/MSR"), "0x900000000000FF37");
  // The key exists but has neither a value for this type nor a default, which gives null.
  EXPECT_EQ(Search_PSV_Value("other", "processor/initial/PVR"), nullptr);
  // A key that the table does not hold at all gives the text "0", not null.
  EXPECT_STREQ(Search_PSV_Value("NIVRA", "processor/no_such_key"), "0");
  EXPECT_STREQ(Search_PSV_Value("NIVRA", "processor/cpu_frequency"), "2G");
  EXPECT_STREQ(Search_PSV_Value("NIVRA", "processor/initial/SIM_CTRL1"), "0x4228301710000000");
  EXPECT_STREQ(Search_PSV_Value("NIVRA", "processor_option/NIVRA_RADIX"), "TRUE");
  EXPECT_STREQ(Search_PSV_Value("other", "processor_option/NIVRA_RADIX"), "FALSE");
  EXPECT_STREQ(Search_PSV_Value("other", "processor_option/TLBIA_SUPPORTED"), "TRUE");
  EXPECT_STREQ(Search_PSV_Value("NIVRA", "processor_option/TLBIA_SUPPORTED"), "FALSE");
  // With no type there is nothing specific to match, so the default is returned.
  EXPECT_STREQ(Search_PSV_Value(nullptr, "processor_option/FAKE_DISPATCHER"), "FALSE");
}

// Every option has a TRUE or FALSE default for the Nivra type and for any
// other type: a processor never starts with an option nobody set.
TEST_F(PsvTable, EveryOptionHasABooleanDefault) {
  for (uint32_t i = 0; i < PO_LAST; i++) {
    std::string key = std::string("processor_option/") + PO_list[i].name;
    // The type "x" has no values of its own, so it shows the plain defaults.
    for (const char* type : {"NIVRA", "x"}) {
      std::string v = Search_PSV_Value(type, key.c_str());
      EXPECT_TRUE(v == "TRUE" || v == "FALSE") << type << " " << key << " = " << v;
    }
  }
}

TEST_F(PsvTable, LaterRegistrationWinsAndNewKeysGoFirst) {
  static const char key[] = "test/psv_key";
  Add_PSV_Table("T", key, "1");
  // "t" is the same type as "T", so this replaces the first value instead of adding a second one.
  Add_PSV_Table("t", key, "2");
  EXPECT_STREQ(Search_PSV_Value("T", key), "2");
  EXPECT_EQ(Search_PSV_Value("U", key), nullptr);
  EXPECT_STREQ(PSV_List->key, key);
  // The key exists by now, so this adds a default to its entry and marks the whole entry public.
  // Type U, which found nothing before, now finds "d".
  Add_PSV_Table_Public(nullptr, key, "d");
  EXPECT_EQ(PSV_List->is_public, 1u);
  EXPECT_STREQ(Search_PSV_Value("U", key), "d");
}

// Start-up builds an empty table in one pass; it must leave exactly what
// registering the values one by one leaves (the slow path is taken when the
// table already holds a key: here the first key, with its own default).
TEST_F(PsvTable, StartUpBuildMatchesRegisteringOneByOne) {
  // Writes the table out from head to tail, with defaults, public marks and type values in their
  // stored order, so a difference in order shows up as well as one in content.
  auto snapshot = [] {
    std::string s;
    for (PSV_entry* e = PSV_List; e; e = e->next) {
      s += std::string(e->key) + "=" + (e->default_value ? e->default_value : "(none)") +
           (e->is_public ? " public" : "");
      for (PSV_specific_entry* x = e->specific; x; x = x->next)
        s += std::string(" ") + x->type + ":" + x->value;
      s += "\n";
    }
    return s;
  };
  // SetUp has just built the table from empty, so this is the result of the one-pass route.
  std::string built = snapshot();
  Quit_PSV_Table();
  Add_PSV_Table(nullptr, "processor/mask/MSR", "0x900000000000FF37");
  Init_PSV_Table();
  EXPECT_EQ(built, snapshot());
  // New keys go to the front, so the head is the key registered last.
  EXPECT_STREQ(PSV_List->key, "processor/mask/PSSCR");  // the last key registered
}

TEST_F(PsvTable, DefaultsFollowTheListsProcessorType) {
  PropertyList* l = PropertyList__New("psv_other");
  PropertyList__UpdatePropertyValue(l, "processor/type", "OTHER", nullptr, 1);
  PSV_Add_Default_Values(l, nullptr);
  // The initial PVR has a value for NIVRA but no default, so a list of type OTHER gets no entry
  // for it, not even an empty one.
  EXPECT_EQ(PropertyList__FindEntry(l, "processor/initial/PVR"), nullptr);
  ConfigEntry* e = PropertyList__FindEntry(l, "processor/mask/MSR");
  ASSERT_NE(e, nullptr);
  // The entry is not public in the table, so it arrives hidden.
  EXPECT_FALSE(e->is_visible);
  PropertyList__Delete(l);
}

TEST_F(PsvTable, OptionsAreReadGloballyAndPerProcessor) {
  PropertyList* l = PropertyList__New("options");
  PropertyList__UpdatePropertyValue(l, "processor_option/HTM_SUPPORTED", "TRUE", nullptr, 1);
  PropertyList__UpdatePropertyValue(l, "cpu/1/processor_option/HTM_SUPPORTED", "FALSE", nullptr, 1);
  PropertyList__UpdatePropertyValue(l, "processor_option/NIVRA_RADIX", "sometimes", nullptr, 1);
  // A key under "cpu/" without a number applies to both processors read here, 0 and 1.
  PropertyList__UpdatePropertyValue(l, "cpu/processor_option/SLB_1M", "1", nullptr, 1);
  uint32_t switches[PO_LAST];
  Processor_Options_Fill(switches, 0, l);
  EXPECT_EQ(switches[PO_HTM_SUPPORTED], 1u);
  // Text that is no boolean, such as "sometimes", reads as 0.
  EXPECT_EQ(switches[PO_NIVRA_RADIX], 0u);
  EXPECT_EQ(switches[PO_SLB_1M], 1u);
  Processor_Options_Fill(switches, 1, l);
  // Processor 1 has its own FALSE, which wins over the global TRUE that processor 0 was given.
  EXPECT_EQ(switches[PO_HTM_SUPPORTED], 0u);

  ProcessorState* p = static_cast<ProcessorState*>(calloc(1, sizeof(ProcessorState)));
  // Processor_Options_Init takes the index from the record, so core 1 must get the same switches
  // as the direct fill with index 1.
  p->core_id = 1;
  Processor_Options_Init(p, l);
  EXPECT_EQ(p->options[PO_HTM_SUPPORTED], 0u);
  EXPECT_EQ(p->options[PO_SLB_1M], 1u);
  OutputCapture out;
  Processor_Options_List(p);
  std::string listing = out.take();
  EXPECT_EQ(
      listing.substr(0, listing.find('\n') + 1),
      "Processor_Option_List(): item = 0, value = 0, name = processor_option/TLBIA_SUPPORTED\n");
  free(p);
  PropertyList__Delete(l);
}

// Without any per-processor key the options are read together: each value
// as the single look-up reads it, through the dup link of index 0 and
// whatever the text.
TEST(ProcessorOptionsTest, OptionsReadTogetherAsOneByOne) {
  PropertyList* l = PropertyList__New("options_together");
  // Indices 0 and 3 name each other, so the links form a ring and a look-up has to stop after
  // following it.
  PropertyList__UpdatePropertyValue(l, "0/dup", "3", nullptr, 1);
  PropertyList__UpdatePropertyValue(l, "3/dup", "0", nullptr, 1);
  // The texts cover a word, an unreadable word, a decimal digit, a hexadecimal number and "off".
  // The number 0x10 must come out as the switch value 1, not 16.
  const char* rows[][2] = {
      {"processor_option/HTM_SUPPORTED", "TRUE"},
      {"processor_option/NIVRA_RADIX", "sometimes"},
      {"processor_option/SLB_1M", "1"},
      {"processor_option/LE_REVERSE_REG", "0x10"},
      {"processor_option/TLBIA_SUPPORTED", "off"},
  };
  for (auto& r : rows) PropertyList__UpdatePropertyValue(l, r[0], r[1], nullptr, 1);
  uint32_t switches[PO_LAST];
  Processor_Options_Fill(switches, 0, l);
  for (uint32_t i = 0; i < PO_LAST; i++) {
    std::string key = std::string("processor_option/") + PO_list[i].name;
    // The single look-up is the reference. The fixed values checked after the loop guard against
    // both routes being wrong in the same way.
    EXPECT_EQ(switches[i], get_plist_bit(l, nullptr, 0, key.c_str())) << key;
  }
  EXPECT_EQ(switches[PO_HTM_SUPPORTED], 1u);
  EXPECT_EQ(switches[PO_LE_REVERSE_REG], 1u);
  EXPECT_EQ(switches[PO_TLBIA_SUPPORTED], 0u);
  EXPECT_TRUE(PropertyList__FindEntry(l, "0/dup")->used);
  PropertyList__Delete(l);
}

TEST_F(PsvTable, BaseDefaultsShowOnlyThePublicEntries) {
  PropertyList* l = PropertyList__New("base");
  PropertyList__UpdatePropertyValue(l, "processor/type", "NIVRA", nullptr, 1);
  // The type is needed to choose the defaults but would itself be printed, so it is hidden before
  // the visible entries are listed.
  PropertyList__Set_Hidden_Value(l, nullptr, "processor/type");
  base_Add_Default_Values(l, "");
  Tcl_Interp* interp = Tcl_CreateInterp();
  // The Tcl listing leaves hidden entries out, so the four pairs expected here are the public
  // defaults.
  TCL_Print_PropertyList(interp, l, nullptr);
  EXPECT_STREQ(Tcl_GetStringResult(interp),
               "htm/htm_os_supports_tm TRUE processor_option/STOP_ON_ILLEGAL_INSTRUCTION FALSE "
               "processor_option/STOP_ON_UNCOMMON_EXCEPTION FALSE start_tick 0 ");
  Tcl_DeleteInterp(interp);
  EXPECT_STREQ(PropertyList__GetString(l, "ppcic/start"), "0x000003FFFE000000");
  EXPECT_STREQ(PropertyList__GetString(l, "processor/initial/PVR"), "0x004E0200");
  EXPECT_STREQ(PropertyList__FindEntry(l, "processor/initial/PVR")->comment,
               "Initial Value of PVR register");
  EXPECT_STREQ(PropertyList__GetString(l, "processor_option/NIVRA_RADIX"), "TRUE");
  EXPECT_STREQ(PropertyList__FindEntry(l, "processor_option/HTM_SUPPORTED")->comment,
               "transactional memory is supported");
  EXPECT_EQ(PropertyList__FindEntry(l, "basis"), nullptr);
  PropertyList__Delete(l);
}

// Without a prefix, the processor-specific values and the options' defaults
// go in in one pass: the list must be what the two passes, one after the
// other, leave (values, comments, visibility), whatever the table holds and
// whatever the list had before.
TEST_F(PsvTable, OnePassOfDefaultsLeavesWhatTwoPassesLeave) {
  // Every entry but the three that Processor_Add_Default_Values adds before
  // both passes, a line each.
  auto listing = [](PropertyList* l) {
    std::vector<std::string> lines;
    // The visitor is a plain function pointer, so its lambda captures nothing and gets the vector
    // through the untyped argument.
    PropertyList__Visit(
        l,
        [](ConfigEntry* e, void* to) {
          // Processor_Add_Default_Values adds these three itself, and the two separate passes do
          // not, so they would count as false differences.
          for (const char* own :
               {"processor/initial/PVR", "processor/floating_point_estimate_precision",
                "processor/PIR_bits_for_thread"})
            if (strcmp(e->name, own) == 0) return;
          static_cast<std::vector<std::string>*>(to)->push_back(
              std::string(e->name) + "=" + (e->value ? e->value : "(null)") + " (" +
              (e->comment ? e->comment : "") + ")" + (e->is_visible ? " shown" : " hidden"));
        },
        &lines);
    return lines;
  };
  // Each case first changes the freshly built table, then prepares both lists in the same way. The
  // functions are plain pointers, so their lambdas cannot capture.
  struct {
    const char* what;
    void (*table)();
    void (*before)(PropertyList*);
  } cases[] = {
      {"the table as built", [] {}, [](PropertyList*) {}},
      {"values of the type's own and defaults only",
       [] {
         // The first value matches the lists' type and is no boolean; the second belongs to
         // another type and must not be used.
         Add_PSV_Table("NIVRA", "processor_option/HTM_SUPPORTED", "maybe");
         Add_PSV_Table("OTHER", "processor_option/SLB_1M", "other");
         // These keys surround the real options in the ordering: one in capitals sorts before
         // them, one after them, and the third shares the letters but lacks the slash.
         Add_PSV_Table(nullptr, "PROCESSOR_OPTION/aaa_not_an_option", "1");
         Add_PSV_Table(nullptr, "processor_option/zzz_not_an_option", "2");
         Add_PSV_Table(nullptr, "processor_optionX", "3");
       },
       [](PropertyList*) {}},
      {"an empty table", [] { Quit_PSV_Table(); }, [](PropertyList*) {}},
      {"an option without a value for the type",
       [] {
         Quit_PSV_Table();
         // The key is there, but neither a value for Nivra nor a default, so the options pass has
         // to deal with the gap.
         Add_PSV_Table("OTHER", "processor_option/NIVRA_RADIX", "x");
       },
       [](PropertyList*) {}},
      {"keys the list has", [] {},
       [](PropertyList* l) {
         // The list's own entry uses another spelling and has its own comment; both routes must
         // treat it as the same key and leave the same result.
         PropertyList__UpdatePropertyValue(l, "PROCESSOR_OPTION/tlbia_supported", "7", "mine", 1);
         PropertyList__UpdatePropertyValue(l, "processor_option/HTM_SUPPORTED", "8", nullptr, 1);
         Add_Visible_Default_Value(l, nullptr, "processor/mask/MSR", "1", nullptr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have changed or emptied the table, so it is built anew.
    Quit_PSV_Table();
    Init_PSV_Table();
    c.table();
    PropertyList* one = PropertyList__New("one_pass");
    PropertyList* two = PropertyList__New("two_passes");
    for (PropertyList* l : {one, two}) {
      PropertyList__UpdatePropertyValue(l, "processor/type", "Nivra", nullptr, 1);
      c.before(l);
    }
    Processor_Add_Default_Values(one, "");
    // The order matters: the table's values go in first, and the options pass then works on a list
    // that already has them.
    PSV_Add_Default_Values(two, "");
    Processor_Option_Add_Default_Values(two, "");
    std::vector<std::string> got = listing(one), expected = listing(two);
    // Does not stop the test, so that a difference in length is followed by the first entry that
    // differs.
    EXPECT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size() && i < expected.size(); i++)
      if (got[i] != expected[i]) {
        ADD_FAILURE() << "first difference: " << got[i] << "\n instead of " << expected[i];
        break;
      }
    PropertyList__Delete(one);
    PropertyList__Delete(two);
  }
}

TEST_F(PsvTable, PrefixedOptionDefaults) {
  PropertyList* l = PropertyList__New("prefixed");
  Processor_Option_Add_Default_Values(l, "mcm0");
  // Run alone, the options pass gives "0", not the table's TRUE or FALSE.
  EXPECT_STREQ(PropertyList__GetString(l, "mcm0/processor_option/TLBIA_SUPPORTED"), "0");
  PropertyList__Delete(l);
}

}  // namespace
