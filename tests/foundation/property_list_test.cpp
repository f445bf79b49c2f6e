/*
 * Tests property lists: named, ordered sets of entries, each with a key, a value, a comment, a
 * visible mark and a mark for having been read. Keys are paths joined by slashes and are compared
 * without regard to case. Lists are kept in one process-wide chain and registered as base objects,
 * so the fixture deletes them around each test. The later tests deal with copies, which share
 * entries with their source until one side changes, and check them against lists filled entry by
 * entry. The last ones cover the printed listings and the tie between a list and a Tcl command of
 * its name.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include <tcl.h>

#include "foundation/base_object.h"
#include "foundation/property_list.h"
#include "output_capture.h"

namespace {

// Returns the keys in the order the list visits them, so comparing the result checks ordering,
// spelling and number together. The names are copied and stay valid after entries are deleted.
std::vector<std::string> keys_of(PropertyList* l) {
  std::vector<std::string> keys;
  PropertyList__Visit(
      l,
      [](ConfigEntry* e, void* to) {
        static_cast<std::vector<std::string>*>(to)->push_back(e->name);
      },
      &keys);
  return keys;
}

struct PropertyListTest : ::testing::Test {
  Tcl_Interp* interp = nullptr;
  void SetUp() override {
    Delete_All_Property_Lists();
    interp = Tcl_CreateInterp();
  }
  void TearDown() override {
    // Lists go before the interpreter, since quitting a list can delete a Tcl command and needs a
    // live interpreter for it.
    Delete_All_Property_Lists();
    // One test points the global at this interpreter; clearing it keeps later code from using a
    // deleted one. Another interpreter found there is left alone.
    if (pelko_common.interp == interp) pelko_common.interp = nullptr;
    Tcl_DeleteInterp(interp);
  }
  std::string result() { return Tcl_GetStringResult(interp); }
};

TEST_F(PropertyListTest, KeysAreKeptInCaseInsensitiveOrder) {
  PropertyList* l = PropertyList__New("cfg");
  PropertyList__UpdatePropertyValue(l, "B/x", "1", nullptr, 1);
  PropertyList__UpdatePropertyValue(l, "a/y", "2", nullptr, 1);
  PropertyList__UpdatePropertyValue(l, "A/z", "3", nullptr, 1);
  // A comparison by bytes would put both capital keys before "a/y".
  EXPECT_EQ(keys_of(l), (std::vector<std::string>{"a/y", "A/z", "B/x"}));
}

TEST_F(PropertyListTest, LookupIgnoresCaseAndMarksUse) {
  PropertyList* l = PropertyList__New("cfg");
  ConfigEntry* e =
      PropertyList__UpdatePropertyValue(l, "processor/initial/PVR", "0x4E0200", "pvr", 1);
  // Creating an entry does not count as using it; the look-up by value below does.
  EXPECT_FALSE(e->used);
  EXPECT_STREQ(PropertyList__GetString(l, "PROCESSOR/initial/pvr"), "0x4E0200");
  EXPECT_TRUE(e->used);
  // A leading part of a path is not a key: the match has to cover the whole name.
  EXPECT_EQ(PropertyList__GetString(l, "processor/initial"), nullptr);
  EXPECT_EQ(PropertyList__GetString(nullptr, "x"), nullptr);
}

TEST_F(PropertyListTest, UpdateWithoutCreateDoesNotAdd) {
  PropertyList* l = PropertyList__New("cfg");
  // The last argument says whether a missing key may be created; with 0 the call returns null and
  // the list stays empty.
  EXPECT_EQ(PropertyList__UpdatePropertyValue(l, "k", "v", nullptr, 0), nullptr);
  EXPECT_EQ(l->list, nullptr);
}

TEST_F(PropertyListTest, DefaultsAreHiddenAndUpdatesMakeThemVisible) {
  PropertyList* l = PropertyList__New("cfg");
  ConfigEntry* e = PropertyList__AddDefaultInt(l, "mem", "size", 255, "memory size");
  EXPECT_STREQ(e->name, "mem/size");
  // Integers are stored as text with 16 hexadecimal digits, so 255 becomes 0x00000000000000FF.
  EXPECT_STREQ(e->value, "0x00000000000000FF");
  EXPECT_FALSE(e->is_visible);
  PropertyList__UpdatePropertyValue(l, "mem/size", "16", "other", 1);
  // The entry is changed in place, so the pointer from the first call still shows its new state.
  EXPECT_TRUE(e->is_visible);
  EXPECT_STREQ(e->comment, "memory size");  // an existing comment stays
  EXPECT_STREQ(PropertyList__AddDefaultBoolean(l, nullptr, "flag", 1, nullptr)->value, "TRUE");
  // A null default adds no entry at all, so the key stays absent instead of having an empty value.
  EXPECT_EQ(PropertyList__AddDefaultString(l, nullptr, "none", nullptr, nullptr), nullptr);
  EXPECT_TRUE(PropertyList__AddDefaultString_Public(l, "", "pub", "x", nullptr)->is_visible);
  PropertyList__UpdateValue_Boolean(l, nullptr, "flag", 0);
  // An update writes "false" in small letters, whereas the default above is stored as "TRUE" in
  // capitals.
  EXPECT_STREQ(PropertyList__GetString(l, "flag"), "false");
  PropertyList__UpdateValue_PA(l, "mem", "size", 0x1000);
  EXPECT_STREQ(PropertyList__GetString(l, "mem/size"), "0x0000000000001000");
}

TEST_F(PropertyListTest, ImmutableListRefusesChangesButCanBeDeleted) {
  PropertyList* l = PropertyList__New("fixed");
  PropertyList__UpdatePropertyValue(l, "k", "old", nullptr, 1);
  PropertyList__Set_Immutable(l);
  EXPECT_EQ(PropertyList__UpdatePropertyValue(l, "k", "new", nullptr, 1), nullptr);
  // Deleting a value is refused without any return value to tell, so the check is that the old
  // text is still found.
  PropertyList__DeleteValue(l, "k");
  EXPECT_STREQ(PropertyList__GetString(l, "k"), "old");
  // Quitting respects the immutable mark and leaves the list registered; PropertyList__Delete does
  // not.
  Quit_Property_List(l);
  EXPECT_EQ(Find_PropertyList_By_Name("fixed"), l);
  PropertyList__Delete(l);
  EXPECT_EQ(Find_PropertyList_By_Name("fixed"), nullptr);
}

TEST_F(PropertyListTest, GlobalListIsOrderedAndRegisteredAsObjects) {
  PropertyList__New("b");
  PropertyList* a = PropertyList__New("A");
  // The chain is ordered by name without regard to case, so "A" becomes its head although it was
  // made after "b".
  EXPECT_EQ(Pelko_PropertyList_List, a);
  EXPECT_TRUE(CheckPropertyList("a"));
  uint32_t id = BaseObject__Get_By_Name("A");
  ASSERT_NE(id, 0xFFFFFFFFu);
  EXPECT_EQ(BaseObject__GetType(id), (uint32_t)BO_CONFIGURATION);
  EXPECT_EQ(BaseObject__GetObj(id), a);
  List_All_Property_Lists(interp);
  EXPECT_EQ(result(), "A b\n");
  PropertyList__Delete(a);
  // Deleting the list also takes its object away, so the name no longer gives an id.
  EXPECT_EQ(BaseObject__Get_By_Name("A"), 0xFFFFFFFFu);
}

TEST_F(PropertyListTest, TwoListsOfOneNameKeepTheirOwnObjects) {
  PropertyList* first = PropertyList__New("twin");
  PropertyList* second = PropertyList__New("twin");
  EXPECT_EQ(Find_PropertyList_By_Name("twin"), first);
  // Removing the object by name alone could take the first list's object; the checks below show
  // that the one left still belongs to the first list.
  PropertyList__Delete(second);
  uint32_t id = BaseObject__Get_By_Name("twin");
  ASSERT_NE(id, 0xFFFFFFFFu);
  EXPECT_EQ(BaseObject__GetObj(id), first);
}

TEST_F(PropertyListTest, NoListsListsNothing) {
  List_All_Property_Lists(interp);
  // With no lists even the line end is missing, unlike the "A b" line printed when there are some.
  EXPECT_EQ(result(), "");
}

TEST_F(PropertyListTest, KeysAfterTheLastAreAppendedAndTheLastIsUpdated) {
  PropertyList* l = PropertyList__New("cfg");
  // In turn the keys start the list, go after the last, between two, after the last, onto the last
  // itself, to the front, and after the last again. "E" changes the value of "e" but not its
  // spelling.
  for (const char* k : {"b", "d", "c", "e", "E", "a", "f"})
    PropertyList__UpdatePropertyValue(l, k, k, nullptr, 1);
  EXPECT_EQ(keys_of(l), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_STREQ(PropertyList__GetString(l, "e"), "E");
  EXPECT_STREQ(PropertyList__GetString(l, "F"), "f");
}

TEST_F(PropertyListTest, HasPrefixIgnoresCase) {
  PropertyList* l = PropertyList__New("cfg");
  PropertyList__UpdatePropertyValue(l, "CPU/0/width", "1", nullptr, 1);
  PropertyList__UpdatePropertyValue(l, "memory/size", "2", nullptr, 1);
  struct {
    const char* prefix;
    // A prefix need not end at a slash: "m" matches. One longer than the key, as "memory/sizes",
    // does not.
    bool found;
  } cases[] = {{"cpu/", true},          {"Cpu/0/", true}, {"cpu/1", false}, {"", true},
               {"memory/sizes", false}, {"m", true},      {"zzz", false},   {"a", false}};
  for (const auto& c : cases)
    EXPECT_EQ(PropertyList__HasPrefix(l, c.prefix) != 0, c.found) << c.prefix;
  // The empty prefix matches when there is an entry to match, so an empty list still answers no.
  EXPECT_FALSE(PropertyList__HasPrefix(PropertyList__New("empty"), ""));
}

TEST_F(PropertyListTest, FindRootMatchesUpToTheLastSeparator) {
  PropertyList* l = PropertyList__New("cfg");
  PropertyList__UpdatePropertyValue(l, "cpu/0/width", "1", nullptr, 1);
  PropertyList__UpdatePropertyValue(l, "memory/size", "2", nullptr, 1);
  // "memory" equals the part of "memory/size" before its last slash, so that entry is returned.
  // "cpu/1" is compared with "cpu/0" and finds nothing.
  ConfigEntry* e = PropertyList__FindRoot(l, "memory");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "memory/size");
  EXPECT_EQ(PropertyList__FindRoot(l, "cpu/1"), nullptr);
  EXPECT_EQ(PropertyList__FindRoot(l, "zzz"), nullptr);
}

TEST_F(PropertyListTest, HideMatchingAndVisibility) {
  PropertyList* l = PropertyList__New("cfg");
  PropertyList__UpdatePropertyValue(l, "turbo/xlimit", "1", nullptr, 1);
  PropertyList__UpdatePropertyValue(l, "turbo/minimum", "1", nullptr, 1);
  PropertyList__UpdatePropertyValue(l, "turbox", "1", nullptr, 1);
  // Hides the entries below "turbo" that match the text, ignoring case: "minimum" matches "MIN"
  // and "xlimit" does not.
  PropertyList__Set_Hidden_Value_Match(l, "turbo", "MIN");
  EXPECT_FALSE(PropertyList__FindEntry(l, "turbo/minimum")->is_visible);
  EXPECT_TRUE(PropertyList__FindEntry(l, "turbo/xlimit")->is_visible);
  // Without a text, everything below "turbo/" is hidden. "turbox" only shares the letters and
  // stays visible.
  PropertyList__Set_Hidden_Value_Match(l, "turbo", nullptr);
  EXPECT_FALSE(PropertyList__FindEntry(l, "turbo/xlimit")->is_visible);
  EXPECT_TRUE(PropertyList__FindEntry(l, "turbox")->is_visible);
  EXPECT_NE(PropertyList__Show_In_Public_Release(l, "turbo", "xlimit"), nullptr);
  EXPECT_TRUE(PropertyList__FindEntry(l, "turbo/xlimit")->is_visible);
  EXPECT_EQ(PropertyList__Set_Hidden_Value(l, "turbo", "absent"), nullptr);
}

TEST_F(PropertyListTest, ArgumentVectorsBuildKeys) {
  PropertyList* l = PropertyList__New("cfg");
  // The first word is the list's name and the last is the value; those between are joined by
  // slashes into the key cpu/0/width.
  const char* insert[] = {"cfg", "cpu", "0", "width", "8"};
  PropertyList__InsertPropertyValue(l, 5, insert);
  EXPECT_STREQ(PropertyList__GetString(l, "cpu/0/width"), "8");
  const char* del[] = {"cfg", "cpu", "0", "width"};
  EXPECT_STREQ(SquashArgV(4, del), "cpu/0/width");
  // With only the list's name there is no key part, which gives an empty string, not null.
  EXPECT_STREQ(SquashArgV(1, del), "");
  PropertyList__DeletePropertyValue(l, 4, del);
  EXPECT_EQ(PropertyList__GetString(l, "cpu/0/width"), nullptr);
}

TEST_F(PropertyListTest, CopyKeepsValuesCommentsAndVisibility) {
  PropertyList* from = PropertyList__New("from");
  PropertyList* to = PropertyList__New("to");
  Add_Hidden_Default_Value(from, nullptr, "h", "1", "hidden one");
  Add_Visible_Default_Value(from, nullptr, "v", "2", nullptr);
  PropertyList__Copy(to, from);
  EXPECT_FALSE(PropertyList__FindEntry(to, "h")->is_visible);
  EXPECT_STREQ(PropertyList__FindEntry(to, "h")->comment, "hidden one");
  EXPECT_TRUE(PropertyList__FindEntry(to, "v")->is_visible);
}

// A copy finds the keys it shares by a hash of their length and last
// characters: keys that differ only before those (units of one kind) must
// each find their own value, in any case, and a key the list does not have
// must find none, even with a hash that every other key shares.
TEST_F(PropertyListTest, SharedKeysAlikeAtTheirEndFindTheirOwnValues) {
  PropertyList* from = PropertyList__New("from");
  std::vector<std::string> keys;
  for (int unit = 0; unit < 40; unit++)
    keys.push_back("cpu/" + std::string(1, (char)('A' + unit % 26)) + std::to_string(unit % 10) +
                   "/initial/PVR");
  for (size_t i = 0; i < keys.size(); i++)
    Add_Hidden_Default_Value(from, nullptr, keys[i].c_str(), std::to_string(i).c_str(), nullptr);
  PropertyList* copy = PropertyList__New("copy");
  PropertyList__Copy(copy, from);
  PropertyList* copy_of_copy = PropertyList__New("copy_of_copy");
  PropertyList__Copy(copy_of_copy, copy);
  // Made after both copies and without permission to create, so it must find the shared key in its
  // other spelling. Neither the source nor the copy made earlier may show it.
  PropertyList__UpdatePropertyValue(copy, "CPU/b1/initial/pvr", "changed", nullptr, 0);
  for (PropertyList* l : {from, copy, copy_of_copy}) {
    SCOPED_TRACE(l->name);
    for (size_t i = 0; i < keys.size(); i++) {
      std::string other_case = keys[i];
      for (char& c : other_case) c = (char)(islower(c) ? toupper(c) : tolower(c));
      // Index 1 is key cpu/B1, the one changed in the first copy.
      std::string expected = l == copy && i == 1 ? "changed" : std::to_string(i);
      const char* value = PropertyList__GetString(l, other_case.c_str());
      ASSERT_NE(value, nullptr) << other_case;
      EXPECT_EQ(value, expected) << other_case;
      // A look-up in another case must not alter the stored spelling, nor may copying.
      EXPECT_STREQ(PropertyList__FindEntry(l, keys[i].c_str())->name, keys[i].c_str());
    }
    // No unit has the name Z9, since Z comes with the digit 5. The key has the length and ending
    // of the real ones, so only a full comparison can reject it.
    EXPECT_EQ(PropertyList__GetString(l, "cpu/Z9/initial/PVR"), nullptr);
    EXPECT_EQ(PropertyList__GetString(l, "cpu/A0/initial/PVR/"), nullptr);
    EXPECT_EQ(PropertyList__FindEntry(l, "cpu/Z9/initial/PVR"), nullptr);
  }
}

// An entry keeps its first key, value and comment with its record; values
// and comments given later live on their own. Every mix of the two must read
// back and be freed once (the sanitizer build checks the frees).
TEST_F(PropertyListTest, ValuesAndCommentsGivenLaterReadBackAndAreFreed) {
  PropertyList* l = PropertyList__New("later");
  PropertyList__UpdatePropertyValue(l, "a", "first", nullptr, 1);
  // Starts with a comment but no value; "a" starts the other way round, and "c" is never changed,
  // so each mix of early and late text occurs.
  PropertyList__UpdatePropertyValue(l, "b", nullptr, "with comment", 1);
  PropertyList__UpdatePropertyValue(l, "c", "kept", "kept too", 1);
  PropertyList__UpdatePropertyValue(l, "a", "second", "late comment", 1);
  // Replaces a value that was itself given later, so that one has to be freed. The null comment
  // leaves "late comment" in place.
  PropertyList__UpdatePropertyValue(l, "a", "third, longer than the first", nullptr, 1);
  PropertyList__UpdatePropertyValue(l, "b", "now set", nullptr, 1);
  EXPECT_STREQ(PropertyList__GetString(l, "a"), "third, longer than the first");
  EXPECT_STREQ(PropertyList__FindEntry(l, "a")->comment, "late comment");
  EXPECT_STREQ(PropertyList__GetString(l, "b"), "now set");
  EXPECT_STREQ(PropertyList__FindEntry(l, "b")->comment, "with comment");
  EXPECT_STREQ(PropertyList__GetString(l, "c"), "kept");
  PropertyList* copy = PropertyList__New("later_copy");
  PropertyList__Copy(copy, l);
  // The copy still refers to these two entries, so deleting them from the source may not take
  // their text away from it.
  PropertyList__DeleteValue(l, "a");
  PropertyList__DeleteValue(l, "b");
  EXPECT_STREQ(PropertyList__GetString(copy, "a"), "third, longer than the first");
  EXPECT_STREQ(PropertyList__FindEntry(copy, "b")->comment, "with comment");
  EXPECT_EQ(keys_of(l), std::vector<std::string>{"c"});
}

// A copy shares its source's entries until one of them changes: afterwards
// each must show what it would show had the copy been made entry by entry,
// and a change must show only in the list it was made to. Each change is made
// to the source, to the copy and to a copy of the copy (made after the first
// copy's own change), and beside each to a list built with the same entries
// one by one.
TEST_F(PropertyListTest, CopiesShowTheirOwnChangesOnly) {
  // The four entries mix visible and hidden, with and without comments, and spell "turbo" in two
  // ways, so a lost field or a wrong order would show in the text.
  auto fill = [](PropertyList* l) {
    PropertyList__UpdatePropertyValue(l, "cpu/0/width", "8", "width", 1);
    Add_Hidden_Default_Value(l, "memory", "size", "1G", "size");
    Add_Hidden_Default_Value(l, nullptr, "Turbo/Minimum", "20", nullptr);
    PropertyList__UpdatePropertyValue(l, "turbo/maximum", "100", nullptr, 1);
  };
  // Everything a list shows: its entries in order with their fields, and lookups.
  auto shown = [](PropertyList* l) {
    std::string text;
    PropertyList__Visit(
        l,
        [](ConfigEntry* e, void* to) {
          *static_cast<std::string*>(to) +=
              std::string(e->name) + "=" + (e->value ? e->value : "(null)") + " (" +
              (e->comment ? e->comment : "") + ")" + (e->is_visible ? " shown; " : " hidden; ");
        },
        &text);
    // Look-ups use other spellings than the stored ones. "m/new" exists only after one of the
    // changes, so otherwise it must read as absent.
    for (const char* key :
         {"CPU/0/width", "memory/size", "turbo/minimum", "turbo/MAXIMUM", "m/new"}) {
      const char* v = PropertyList__GetString(l, key);
      text += std::string(" ") + key + ":" + (v ? v : "-");
    }
    // Prefix and root searches are included because they too must see a list's own changes and not
    // the entries it shares.
    for (const char* prefix : {"", "cpu/", "MEMORY", "turbo/", "m/", "z"})
      text += std::string(" ") + prefix + "?" + (PropertyList__HasPrefix(l, prefix) ? "y" : "n");
    ConfigEntry* root = PropertyList__FindRoot(l, "memory");
    text += std::string(" root:") + (root ? root->name : "-");
    return text;
  };
  struct {
    const char* what;
    void (*change)(PropertyList*);
  } changes[] = {
      {"new value",
       [](PropertyList* l) { PropertyList__UpdatePropertyValue(l, "MEMORY/SIZE", "2G", "x", 1); }},
      {"same value",
       [](PropertyList* l) {
         // The text equals the stored one, but the entry was hidden and had no comment, so the
         // call can still change what the list shows.
         PropertyList__UpdatePropertyValue(l, "turbo/minimum", "20", "c", 1);
       }},
      {"new key",
       [](PropertyList* l) { PropertyList__UpdatePropertyValue(l, "m/new", "x", nullptr, 1); }},
      {"default over a key",
       [](PropertyList* l) { Add_Hidden_Default_Value(l, "turbo", "maximum", "100", nullptr); }},
      {"deleted", [](PropertyList* l) { PropertyList__DeleteValue(l, "cpu/0/width"); }},
      {"deleted, not made again",
       [](PropertyList* l) {
         // After the deletion an update that may not create must find nothing, even though other
         // lists still hold the shared entry.
         PropertyList__DeleteValue(l, "memory/size");
         PropertyList__UpdatePropertyValue(l, "memory/size", "3G", nullptr, 0);
       }},
      {"deleted and made again",
       [](PropertyList* l) {
         // The key comes back in another spelling, so the listing would reveal an old entry that
         // had been revived.
         PropertyList__DeleteValue(l, "memory/size");
         PropertyList__UpdatePropertyValue(l, "Memory/Size", "4G", "again", 1);
       }},
      {"all deleted",
       [](PropertyList* l) {
         // Leaves the list with no entries, where even the empty prefix must no longer match.
         for (const char* k : {"cpu/0/width", "memory/size", "turbo/minimum", "turbo/maximum"})
           PropertyList__DeleteValue(l, k);
       }},
      {"hidden by match",
       [](PropertyList* l) { PropertyList__Set_Hidden_Value_Match(l, "turbo", nullptr); }},
      {"made visible",
       [](PropertyList* l) { PropertyList__Set_Visible_Value(l, "memory", "size"); }},
      {"changed where found",
       [](PropertyList* l) { PropertyList__FindEntry(l, "turbo/maximum")->is_visible = 0; }},
      {"root changed", [](PropertyList* l) { PropertyList__FindRoot(l, "cpu/0")->is_visible = 0; }},
  };
  // Separates the copy from its source before it is copied in turn, so the third list is made from
  // a list that already has a change of its own.
  auto first_change = [](PropertyList* l) {
    PropertyList__UpdatePropertyValue(l, "cpu/0/width", "4", nullptr, 1);
  };
  for (const auto& c : changes)
    for (int target = 0; target < 3; target++) {
      SCOPED_TRACE(std::string(c.what) + " in list " + std::to_string(target));
      PropertyList* lists[3] = {PropertyList__New("source"), PropertyList__New("copy"), nullptr};
      PropertyList* alike[3] = {PropertyList__New("a0"), PropertyList__New("a1"),
                                PropertyList__New("a2")};
      fill(lists[0]);
      PropertyList__Copy(lists[1], lists[0]);
      first_change(lists[1]);
      // Made only now, after the first change, so it starts with width 4.
      lists[2] = PropertyList__New("copy_of_copy");
      PropertyList__Copy(lists[2], lists[1]);
      for (PropertyList* a : alike) fill(a);
      // The comparison lists follow the same history without any copying: the second and third
      // have width 4, and the first keeps 8.
      first_change(alike[1]);
      first_change(alike[2]);
      c.change(lists[target]);
      c.change(alike[target]);
      // All three are compared after a change to just one, so a change that leaked into another
      // list is caught as well as one that got lost.
      for (int i = 0; i < 3; i++) EXPECT_EQ(shown(lists[i]), shown(alike[i])) << "list " << i;
      // The next round uses the same names again, so this round's lists are removed first.
      Delete_All_Property_Lists();
    }
}

TEST_F(PropertyListTest, Listings) {
  PropertyList* l = PropertyList__New("cfg");
  PropertyList__UpdatePropertyValue(l, "a", "1", "first", 1);
  PropertyList__UpdatePropertyValue(l, "b", "2", nullptr, 1);
  Add_Hidden_Default_Value(l, nullptr, "c", "3", nullptr);
  OutputCapture out;
  PropertyList__Print(l);
  // The plain print shows hidden entries too: "c" appears here but in neither of the Tcl listings
  // below.
  EXPECT_EQ(out.take(), "cfg:\n    a = 1  (first)\n    b = 2\n    c = 3\n");
  TCL_Print_PropertyList(interp, l, nullptr);
  EXPECT_EQ(result(), "a 1 b 2 ");
  // Clears the text of the first listing, so that the next comparison sees one listing alone.
  Tcl_ResetResult(interp);
  // The last argument restricts the listing to matching keys, again without regard to case.
  TCL_Print_PropertyList(interp, l, "B");
  EXPECT_EQ(result(), "b 2 ");
  Tcl_ResetResult(interp);
  TCL_Print_PropertyList_Annotated(interp, l, nullptr);
  EXPECT_EQ(result(), "cfg:\n    a = 1  (first)\n    b = 2\n");
}

TEST_F(PropertyListTest, QuitDeletesTheListsCommand) {
  // Quitting a list is given no interpreter, so the global must name the one whose command is to
  // go. TearDown clears it again.
  pelko_common.interp = interp;
  PropertyList* l = PropertyList__New_Command(interp, "myconf");
  ASSERT_NE(l, nullptr);
  // The command is made after the list because PropertyList__New_Command refuses a name that a
  // command already has.
  Tcl_CreateCommand(
      interp, "myconf", [](ClientData, Tcl_Interp*, int, const char**) { return TCL_OK; }, nullptr,
      nullptr);
  Quit_Property_List(l);
  Tcl_CmdInfo info;
  EXPECT_FALSE(Tcl_GetCommandInfo(interp, "myconf", &info));
  EXPECT_EQ(Find_PropertyList_By_Name("myconf"), nullptr);
}

// A list may not take the name of an existing command, which it would replace.
TEST_F(PropertyListTest, NameOfAnExistingCommandIsRefused) {
  EXPECT_EQ(PropertyList__New_Command(interp, "set"), nullptr);
  EXPECT_EQ(result(), "cannot create property list \"set\": a command of that name already exists");
  EXPECT_EQ(Find_PropertyList_By_Name("set"), nullptr);
  Tcl_CmdInfo info;
  ASSERT_TRUE(Tcl_GetCommandInfo(interp, "set", &info));
  // Beyond still existing, the built-in command must still work as before.
  EXPECT_EQ(Tcl_Eval(interp, "set x 5"), TCL_OK);
}

}  // namespace
