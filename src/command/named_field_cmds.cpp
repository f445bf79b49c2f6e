// The "field" command subtable of a named bit-field value.
#include "command/command.h"
#include "foundation/named_fields.h"

// Gives one named-field value its "field" commands. Field_Val_TCL_Commands hangs the subtable on
// the caller's table and registers display and set with the value's pointer; the two adapters cast
// that pointer back and pass the words on unchanged.
static int field_display_method(void*, void* object, Tcl_Interp* interp, int argc,
                                const char** argv) {
  return Field_Val_TCL_Display(static_cast<Field_Val*>(object), interp, argc, argv);
}

static int field_set_method(void*, void* object, Tcl_Interp* interp, int argc, const char** argv) {
  return Field_Val_TCL_Set(static_cast<Field_Val*>(object), interp, argc, argv);
}

extern "C" void Field_Val_TCL_Commands(Field_Val* value, SimCmdTable* table) {
  SimCmdTable* sub = Init_SimCmdTable("field");
  connect_subtable(table, "field", sub, SCT_HR_REVEALED, "named fields of the value", nullptr);
  // The adapters cast the object without a check, so it has to be a Field_Val. The count is -1
  // because both commands take a varying number of words.
  add_sim_obj_method(
      sub, "display", field_display_method, "field_display_method", value, -1, SCT_HR_REVEALED,
      "[list [names|values|ranges|lengths|all]] | [<field> [value|range|length|all]]...", nullptr);
  add_sim_obj_method(sub, "set", field_set_method, "field_set_method", value, -1, SCT_HR_REVEALED,
                     "<field> <value> [<field> <value>]...", nullptr);
}
