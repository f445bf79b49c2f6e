// The "field" subtable wiring, against a small stand-in of the command tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <tcl.h>

#include "command/command.h"
#include "foundation/named_fields.h"

namespace {
// Keeps the action and object given at registration, so the test can call the command as a
// dispatcher would.
struct FakeMethod {
  std::string name;
  simcmd_MethodP action;
  void* object;
};
std::vector<std::string> tables;
std::vector<std::string> connections;
std::vector<FakeMethod> methods;
SimCmdTable fake_tables[4];
int fake_table_count;
}  // namespace

// Defined with C linkage to stand in for the real table functions; these only record names and
// never build a command tree.
extern "C" SimCmdTable* Init_SimCmdTable(const char* name) {
  tables.push_back(name);
  // The index wraps after four tables, so a fifth call would hand out the first one again.
  return &fake_tables[fake_table_count++ % 4];
}

extern "C" SimCmdTableEntry* connect_subtable(SimCmdTable*, const char* name, SimCmdTable*,
                                              sct_hide_reason, const char*, void*) {
  connections.push_back(name);
  return nullptr;
}

extern "C" SimCmdTableEntry* add_sim_obj_method(SimCmdTable*, const char* name,
                                                simcmd_MethodP action, const char*,
                                                void* obj_handle, int, sct_hide_reason, const char*,
                                                void*) {
  methods.push_back({name, action, obj_handle});
  return nullptr;
}

namespace {

TEST(NamedFieldCommandsTest, FieldSubtableHasDisplayAndSet) {
  Field_Val v;
  Field_Val_Init(&v);
  Field_Val_Declare(&v, nullptr, "ctl", 0, 16, nullptr, nullptr, nullptr, "A", 0, 3,
                    (const char*)nullptr);
  SimCmdTable parent{};
  Field_Val_TCL_Commands(&v, &parent);
  EXPECT_EQ(tables, (std::vector<std::string>{"field"}));
  EXPECT_EQ(connections, (std::vector<std::string>{"field"}));
  // Stops here unless both commands were registered, since the lines below index the list.
  ASSERT_EQ(methods.size(), 2u);
  EXPECT_EQ(methods[0].name, "display");
  EXPECT_EQ(methods[1].name, "set");
  Tcl_Interp* interp = Tcl_CreateInterp();
  // The whole command path counts as one argument, so the field name is at index 1 and the value
  // at index 2.
  const char* set_args[] = {"cpu field set", "A", "5"};
  EXPECT_EQ(methods[1].action(nullptr, methods[1].object, interp, 3, set_args), 0);
  const char* display_args[] = {"cpu field display", "A"};
  EXPECT_EQ(methods[0].action(nullptr, methods[0].object, interp, 2, display_args), 0);
  // The value travels through both commands: set stores 5 in field A, and display leaves it in the
  // interpreter as 16 hex digits. The result belongs to the interpreter, so it is checked before
  // the interpreter is deleted.
  EXPECT_STREQ(Tcl_GetStringResult(interp), "0x0000000000000005");
  Tcl_DeleteInterp(interp);
  Field_Val_Cleanup(&v);
}

}  // namespace
