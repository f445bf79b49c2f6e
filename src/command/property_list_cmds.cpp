// Property-list commands: every property list is a top-level Tcl command of
// its own name; its words set, query, list and delete values.
#include <tcl.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "command/command.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "foundation/property_list.h"
#include "foundation/utils.h"

// Creates property lists and gives scripts the words to work on them. Make_Property_List is the
// common path: it refuses a name already in use, creates the list, then registers a Tcl command of
// that name. SimConfig_Cmd, the duplication functions and the startup default all go through it
// and then fill the list. The static handlers find their list through the selector and are bound
// to their words in build_simPropertyListCmd_table.
extern "C" PropertyList* Make_Property_List(Tcl_Interp* interp, const char* name) {
  if (!CheckUniqueName(name)) {
    SIM_TCLPRINT(interp, "new config name %s already in use", name);
    return nullptr;
  }
  PropertyList* list = PropertyList__New(name);
  if (!list) return nullptr;
  Tcl_CreateCommand(interp, name, PropertyList_Cmd, nullptr, nullptr);
  return list;
}

extern "C" PropertyList* Dup_Property_List(Tcl_Interp* interp, PropertyList* from,
                                           const char* name) {
  PropertyList* list = Make_Property_List(interp, name);
  // A null result means nothing was created or copied, and callers pass that failure on.
  if (list) PropertyList__Copy(list, from);
  return list;
}

extern "C" int SimConfig_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  PropertyList* list = Make_Property_List(interp, argv[1]);
  if (!list) return 1;
  base_Add_Default_Values(list, "");
  // The new name is the command's result, so a script can capture it and use it as a command.
  SIM_TCLPRINT(interp, "%s", argv[1]);
  return 0;
}

extern "C" int SimDupConfig_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  PropertyList* from = Find_PropertyList_By_Name(argv[1]);
  // The source is looked up before anything is created, so a wrong source name leaves no half-made
  // list or command behind.
  if (!from) {
    SIM_TCLPRINT(interp, "property list %s does not exist", argv[1]);
    return 1;
  }
  if (!Dup_Property_List(interp, from, argv[2])) return 1;
  SIM_TCLPRINT(interp, "%s", argv[2]);
  return 0;
}

static int Config_PropertyList_Cmd(void* selector, Tcl_Interp* interp, int argc,
                                   const char** argv) {
  if (argc < 3) {
    SIM_TCLPRINT(interp, "Please specify a property name and a value");
    return 1;
  }
  PropertyList* list = select_PropertyList(static_cast<Selector*>(selector));
  // The last word is the value and the words before it form the key. For "config a b 5" argc is 4,
  // so SquashArgV gets the first three words and "5" is stored.
  const char* key = SquashArgV(argc - 1, argv);
  PropertyList__UpdatePropertyValue(list, key, argv[argc - 1], nullptr, 1);
  return 0;
}

static int QueryPropertyList_Cmd(void* selector, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc < 2) {
    SIM_TCLPRINT(interp, "Please specify a name");
    return 1;
  }
  PropertyList* list = select_PropertyList(static_cast<Selector*>(selector));
  // All the words belong to the key here, as no value follows. A property without a value gives
  // success with no text.
  const char* value = PropertyList__GetString(list, SquashArgV(argc, argv));
  if (value) SIM_TCLPRINT(interp, "%s", value);
  return 0;
}

static int ListPropertyList_Cmd(void* selector, Tcl_Interp* interp, int argc, const char** argv) {
  // Without a match word, null is passed as the pattern.
  TCL_Print_PropertyList(interp, select_PropertyList(static_cast<Selector*>(selector)),
                         argc > 1 ? argv[1] : nullptr);
  return 0;
}

static int DisplayPropertyList_Cmd(void* selector, Tcl_Interp* interp, int argc,
                                   const char** argv) {
  TCL_Print_PropertyList_Annotated(interp, select_PropertyList(static_cast<Selector*>(selector)),
                                   argc > 1 ? argv[1] : nullptr);
  return 0;
}

static int QuitPropertyList_Cmd(void* selector, Tcl_Interp*, int, const char**) {
  Quit_Property_List(select_PropertyList(static_cast<Selector*>(selector)));
  return 0;
}

// Entries registered with -1 take a varying number of words, so their handlers test argc
// themselves. The words quit and exit share one handler.
extern "C" SimCmdTable* build_simPropertyListCmd_table(void) {
  SimCmdTable* t = Init_SimCmdTable("property list");
  ADD_CMD(t, "config", Config_PropertyList_Cmd, -1, "{config options}");
  ADD_CMD(t, "list", ListPropertyList_Cmd, -1, "{match}");
  ADD_CMD(t, "display", DisplayPropertyList_Cmd, -1, "{match}");
  ADD_CMD(t, "query", QueryPropertyList_Cmd, -1, "{full property name}");
  ADD_CMD(t, "quit", QuitPropertyList_Cmd, 0, nullptr);
  ADD_CMD(t, "exit", QuitPropertyList_Cmd, 0, nullptr);
  return t;
}

// The default list of the simulated generation: a Tcl command, hidden core,
// mu and bus keys, immutable. Scripts copy it before changing values.
extern "C" void Init_Default_Property_Lists(Tcl_Interp* interp) {
  const char* processor_name = "Nivra";
  char name[26];
  snprintf(name, sizeof name, "%s", processor_name);
  // The lowered copy becomes the command name and machine_type, "nivra", while processor/type
  // keeps the capital of "Nivra".
  Force_Lower(name);
  PropertyList* list = Make_Property_List(interp, name);
  // If the name is already taken, setup stops here and the existing owner of the name is left
  // alone.
  if (!list) return;
  PropertyList__UpdatePropertyValue(list, "machine_type", name,
                                    "type of machine: HESPEL, KORBUND, ...", 1);
  PropertyList__UpdatePropertyValue(list, "processor/type", processor_name,
                                    "type of cpu: ppcarvesk, ferrant, ...", 1);
  base_Add_Default_Values(list, "");
  PropertyList__Set_Hidden_Value_Match(list, "core", nullptr);
  PropertyList__Set_Hidden_Value_Match(list, "mu", nullptr);
  PropertyList__Set_Hidden_Value_Match(list, "bus", nullptr);
  // Users choose the threads per core: display lists the key.
  PropertyList__Set_Visible_Value(list, nullptr, "processor/number_of_threads");
  // Freezing comes last because all the steps above still modify the list.
  PropertyList__Set_Immutable(list);
}
