/*
 * Drives a value of a declared bit width with named bit ranges, both through its C functions and
 * through its Tcl methods for setting and displaying. The fixture gives each test a fresh value
 * and interpreter; apart from the initial-state check, a test declares the value with its ranges
 * and then reads or writes it. Bits count from the most significant end of the declared width, so
 * in a 16-bit value bit 0 is 0x8000 and bit 15 is 0x0001. Text left by a Tcl method has to be read
 * with result() before the next call(), which clears it.
 */
#include <gtest/gtest.h>

#include <string>

#include <tcl.h>

#include "foundation/named_fields.h"
#include "output_capture.h"

namespace {

struct NamedFieldsTest : ::testing::Test {
  Field_Val v;
  Tcl_Interp* interp = nullptr;
  void SetUp() override {
    Field_Val_Init(&v);
    interp = Tcl_CreateInterp();
    // The flag is process-wide and the position test below raises an error bit in it, so it is
    // cleared before each test.
    stop_simulation = 0;
  }
  void TearDown() override {
    Field_Val_Cleanup(&v);
    Tcl_DeleteInterp(interp);
  }
  int call(int (*method)(Field_Val*, Tcl_Interp*, int, const char* const*),
           std::initializer_list<const char*> args) {
    Tcl_ResetResult(interp);
    // The vector has no null element at its end, so a method must go by the count. The first
    // argument is the method's own name, as Tcl passes it.
    std::vector<const char*> argv(args);
    return method(&v, interp, (int)argv.size(), argv.data());
  }
  std::string result() { return Tcl_GetStringResult(interp); }
};

TEST_F(NamedFieldsTest, InitialState) {
  EXPECT_STREQ(v.name, "f");
  EXPECT_EQ(v.width, 64u);
  EXPECT_EQ(Field_Val_Get_Scalar(&v), 0u);
}

TEST_F(NamedFieldsTest, FieldsOfASixteenBitValue) {
  // After the two handlers come groups of name, start and end, closed by a null char pointer. B is
  // given backwards, 7 to 4, to show that the ends are put in order.
  Field_Val_Declare(&v, nullptr, "ctl", 0, 16, nullptr, nullptr, nullptr, "A", 0, 3, "B", 7, 4, "C",
                    15, 15, (const char*)nullptr);
  // A is the top four bits, so 0xF lands as 0xF000; the call returns the whole value, not the
  // field.
  EXPECT_EQ(Field_Val_Put_Field(&v, "A", 0xF), 0xF000u);
  Field_Val_Put_Scalar(&v, 0xA5A5);
  EXPECT_EQ(Field_Val_Get_Field(&v, "A"), 0xAu);
  const Range* b = Field_Val_Find_Range(&v, "B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->start, 4u);
  EXPECT_EQ(b->end, 7u);
  EXPECT_EQ(b->length, 4u);
  // Counted in a 64-bit word the 16-bit value begins at bit 48, so field bit 4 is word bit 52.
  EXPECT_EQ(b->word_start, 52u);
  EXPECT_EQ(Field_Val_Get_Field(&v, "B"), 0x5u);
  EXPECT_EQ(Field_Val_Get_Field(&v, "C"), 1u);
  EXPECT_EQ(Field_Val_Put_Field(&v, "C", 0), 0xA5A4u);
}

TEST_F(NamedFieldsTest, PositionPastTheWidthIsAnError) {
  Field_Val_Declare(&v, nullptr, "ctl", 0, 16, nullptr, nullptr, nullptr, (const char*)nullptr);
  OutputCapture out;
  // Width 16 allows positions 0 to 15. X fails on its start and Y, whose start is good, on its
  // end; X must not be left behind as a range.
  Field_Val_Declare_Field(&v, "X", 16, 17, nullptr);
  EXPECT_EQ(out.take(),
            "FATAL ERROR: Range_Init: Start bit position 16 for field 'X' past width 16\n");
  EXPECT_NE(stop_simulation & STOP_SIM_ERROR, 0u);
  Field_Val_Declare_Field(&v, "Y", 2, 16, nullptr);
  EXPECT_EQ(out.take(),
            "FATAL ERROR: Range_Init: End bit position 16 for field 'Y' past width 16\n");
  EXPECT_EQ(Field_Val_Find_Range(&v, "X"), nullptr);
}

TEST_F(NamedFieldsTest, InitialValuesComeFromTheList) {
  PropertyList* l = PropertyList__New("fields");
  PropertyList__UpdatePropertyValue(l, "chip/ctl", "0x1200", nullptr, 1);
  PropertyList__UpdatePropertyValue(l, "chip/ctl/LOW", "0x7", nullptr, 1);
  // The list's 0x1200 takes the place of the default 0xFFFF, then the entry for LOW sets bits 12
  // to 15 to 7, giving 0x1207. Without an entry, as for "other" below, the default stands.
  Field_Val_Declare(&v, "chip", "ctl", 0xFFFF, 16, l, nullptr, nullptr, "LOW", 12, 15,
                    (const char*)nullptr);
  EXPECT_STREQ(v.path, "chip/ctl");
  EXPECT_EQ(Field_Val_Get_Scalar(&v), 0x1207u);
  Field_Val_Declare(&v, "chip", "other", 0xFFFF, 16, l, nullptr, nullptr, (const char*)nullptr);
  EXPECT_EQ(Field_Val_Get_Scalar(&v), 0xFFFFu);
  PropertyList__Delete(l);
}

TEST_F(NamedFieldsTest, SetMethod) {
  Field_Val_Declare(&v, nullptr, "ctl", 0, 16, nullptr, nullptr, nullptr, "A", 0, 3, "B", 4, 7,
                    (const char*)nullptr);
  EXPECT_EQ(call(Field_Val_TCL_Set, {"set"}), 1);
  EXPECT_EQ(result(), "usage: set <value>");
  // Pairs are applied from left to right with no undoing: A already holds 3 when the missing value
  // for B makes the call fail.
  EXPECT_EQ(call(Field_Val_TCL_Set, {"set", "A", "3", "B"}), 1);
  EXPECT_EQ(result(), "set B: expecting value");
  EXPECT_EQ(Field_Val_Get_Field(&v, "A"), 3u);
  EXPECT_EQ(call(Field_Val_TCL_Set, {"set", "Q", "1"}), 1);
  EXPECT_EQ(result(), "set: unknown field 'Q'");
  EXPECT_EQ(call(Field_Val_TCL_Set, {"set", "B", "12z"}), 1);
  // The message shows what was read before the bad character: decimal 12, printed as 0xC.
  EXPECT_EQ(result(), "set B: Error reading value got 0x000000000000000C from '12z'\n");
  EXPECT_EQ(call(Field_Val_TCL_Set, {"set", "B", "0xF"}), 0);
  EXPECT_EQ(Field_Val_Get_Scalar(&v), 0x3F00u);
}

TEST_F(NamedFieldsTest, DisplayMethod) {
  Field_Val_Declare(&v, nullptr, "ctl", 0x3F00, 16, nullptr, nullptr, nullptr, "A", 0, 3,
                    (const char*)nullptr);
  EXPECT_EQ(call(Field_Val_TCL_Display, {"display"}), 0);
  EXPECT_EQ(result(), "0x0000000000003F00");
  call(Field_Val_TCL_Display, {"display", "list"});
  EXPECT_EQ(result(), "A ");
  call(Field_Val_TCL_Display, {"display", "list", "values"});
  EXPECT_EQ(result(), "A 0x0000000000000003 ");
  call(Field_Val_TCL_Display, {"display", "list", "ranges"});
  EXPECT_EQ(result(), "A {0 3} ");
  call(Field_Val_TCL_Display, {"display", "list", "lengths"});
  EXPECT_EQ(result(), "A 4 ");
  call(Field_Val_TCL_Display, {"display", "list", "all"});
  EXPECT_EQ(result(), "A {val 0x0000000000000003 range {0 3} len 4 } ");
  EXPECT_EQ(call(Field_Val_TCL_Display, {"display", "list", "bogus"}), 1);
  EXPECT_EQ(result(), "display: unknown list option 'bogus'");
  call(Field_Val_TCL_Display, {"display", "A"});
  EXPECT_EQ(result(), "0x0000000000000003");
  call(Field_Val_TCL_Display, {"display", "A", "range"});
  EXPECT_EQ(result(), "{val 0x0000000000000003 range {0 3} }");
  EXPECT_EQ(call(Field_Val_TCL_Display, {"display", "Z"}), 1);
  EXPECT_EQ(result(), "display: unknown field 'Z'");
}

int custom_handler(Field_Val*, Tcl_Interp* interp, int, const char* const*) {
  // A literal lives as long as the program, so TCL_STATIC lets Tcl keep the pointer without
  // copying or freeing it.
  Tcl_SetResult(interp, (char*)"custom", TCL_STATIC);
  return 0;
}

TEST_F(NamedFieldsTest, HandlersReplaceTheBuiltInMethods) {
  Field_Val_Declare(&v, nullptr, "ctl", 0, 16, nullptr, custom_handler, custom_handler,
                    (const char*)nullptr);
  call(Field_Val_TCL_Display, {"display"});
  EXPECT_EQ(result(), "custom");
  // The built-in method would answer a lone "set" with its usage text, so "custom" proves that the
  // handler ran in its place.
  call(Field_Val_TCL_Set, {"set"});
  EXPECT_EQ(result(), "custom");
}

}  // namespace
