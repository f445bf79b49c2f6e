// The "of" commands of a machine and of a chip module: walk the device tree
// by handle, read, add and change properties, add child nodes, print or clear
// the tree, and look up the numbers behind RTAS function names, computed
// property kinds and memory-map ranges. Every command that touches the tree
// builds it first when it is not built yet.
#include <tcl.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "command/command.h"
#include "command/command_internal.h"
#include "firmware/device_tree.h"
#include "firmware/rtas.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "machine/time_domain.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"

namespace {

// ----- value transfer between the tree and the command -----

struct Cmd_Visitor {
  // Must stay the first member: the tree calls back with a pointer to this base, and the callbacks
  // cast it straight back to Cmd_Visitor.
  OF_ValueVisitor base;
  // Has to start at 0 for each command, because the first delivery replaces the interpreter's
  // result and later ones append to it.
  int delivered;  // values handed to the result so far
  Tcl_Interp* interp;
  const char* text;  // the command's value text (storing)
};

// The first value is set as it stands, without list quoting, so a single string reads back
// unchanged. From the second value on, Tcl_AppendElement adds the separator and the quoting.
void deliver(Cmd_Visitor* v, const std::string& text) {
  if (v->delivered++ == 0)
    Tcl_SetObjResult(v->interp, Tcl_NewStringObj(text.c_str(), -1));
  else
    Tcl_AppendElement(v->interp, text.c_str());
}

}  // namespace

// Counts the hexadecimal bytes of text (non-digits are skipped; a missing
// low nibble is 0); with a destination, stores them, at most limit.
extern "C" int parse_hex_bytes(const char* text, uint8_t* dest, int limit) {
  // Trace of "1F 2": 1 and F make 0x1F, the space is skipped, and 2 finds no partner before the
  // end, so it becomes 0x20; the count is 2. A null text gives 0.
  int count = 0;
  // Valid for hexadecimal digits only; both uses below have passed isxdigit first.
  auto nibble = [](char c) { return isdigit((unsigned char)c) ? c - '0' : tolower(c) - 'a' + 10; };
  for (const char* p = text; p && *p;) {
    if (!isxdigit((unsigned char)*p)) {
      p++;
      continue;
    }
    // The limit applies just to storing. A counting pass with a null destination ignores it, which
    // is why addprop_cmd can pass 0 there.
    if (dest && count >= limit) break;
    int high = nibble(*p++);
    while (*p && !isxdigit((unsigned char)*p)) p++;
    // Separators may also stand between the two digits of a byte, so "1 F" is the single byte
    // 0x1F.
    int low = 0;
    if (*p) low = nibble(*p++);
    if (dest) dest[count] = (uint8_t)((high << 4) | low);
    count++;
  }
  return count;
}

namespace {

// The value sink: each value read from the tree becomes text of the result.
void sink_string(OF_ValueVisitor* b, char* text, int) {
  deliver(reinterpret_cast<Cmd_Visitor*>(b), text);
}
void sink_bytes(OF_ValueVisitor* b, uint8_t* data, int length) {
  std::string s;
  // Two digits and the terminator for one byte.
  char hex[3];
  for (int i = 0; i < length; i++) {
    snprintf(hex, sizeof hex, "%02X", data[i]);
    s += hex;
  }
  // A value without bytes gets a visible word, so that a script can tell it from a property that
  // was not found, for which nothing is delivered.
  deliver(reinterpret_cast<Cmd_Visitor*>(b), length > 0 ? s : "@empty");
}
void sink_cell(OF_ValueVisitor* b, uint32_t* value) {
  // Needs 11 characters: the prefix, eight digits and the terminator.
  char text[16];
  snprintf(text, sizeof text, "0x%08x", *value);
  deliver(reinterpret_cast<Cmd_Visitor*>(b), text);
}
void sink_wide(OF_ValueVisitor* b, uint64_t* value) {
  char text[24];
  // Zero-padded to 16 digits, in upper case where a cell prints in lower case; a script that
  // compares texts has to allow for both.
  snprintf(text, sizeof text, "0x%016lX", (unsigned long)*value);
  deliver(reinterpret_cast<Cmd_Visitor*>(b), text);
}
// Filled by position: string, bytes, cell, wide. The source table below follows the same order.
const OF_ValueVisitorOps of_cmd_value_sink = {sink_string, sink_bytes, sink_cell, sink_wide};

// The value source: the command's value text becomes the property's value.
void source_string(OF_ValueVisitor* b, char* text, int capacity) {
  auto* v = reinterpret_cast<Cmd_Visitor*>(b);
  // Cuts the text to capacity - 1 characters and terminates it. The commands refuse longer strings
  // beforehand, so that a cut does not happen unnoticed.
  if (capacity > 0) snprintf(text, (size_t)capacity, "%s", v->text);
}
void source_bytes(OF_ValueVisitor* b, uint8_t* data, int length) {
  // The length given by the tree is the storing limit: surplus digits are dropped, and with too
  // few digits the remaining bytes of data are not written.
  parse_hex_bytes(reinterpret_cast<Cmd_Visitor*>(b)->text, data, length);
}
void source_cell(OF_ValueVisitor* b, uint32_t* value) {
  int rc = 0;
  uint64_t v = STRING2INT_rc(reinterpret_cast<Cmd_Visitor*>(b)->text, &rc);
  // Here a nonzero rc means that the word was a number. For other words the target is not written.
  if (rc) *value = (uint32_t)v;
}
void source_wide(OF_ValueVisitor* b, uint64_t* value) {
  int rc = 0;
  uint64_t v = STRING2INT_rc(reinterpret_cast<Cmd_Visitor*>(b)->text, &rc);
  if (rc) *value = v;
}
const OF_ValueVisitorOps of_cmd_value_source = {source_string, source_bytes, source_cell,
                                                source_wide};

// ----- helpers -----

OF_DeviceTree* built_tree(void* selector) {
  // The build is lazy and happens on first use, so a command that goes through here may take much
  // longer the first time. Null comes back when the machine has no tree.
  GenericMachine* M = select_machine(static_cast<Selector*>(selector));
  OF_DeviceTree* tree = OF_Machine_Tree(M);
  if (tree && !tree->built) OF_BuildDeviceTree(tree, M);
  return tree;
}

// Reads a handle word; false for a word that is not a number.
bool handle_of(const char* text, int64_t* handle) {
  // The rc convention is the reverse of a usual return code: it stays 0 when the text does not
  // parse.
  int rc = 0;
  *handle = (int64_t)STRING2INT_rc(text, &rc);
  return rc != 0;
}

// Replaces whatever result was set before, which lets a command set a default first and overwrite
// it later.
void int_result(Tcl_Interp* interp, long value) { Tcl_SetObjResult(interp, Tcl_NewLongObj(value)); }

// Puts the message into Tcl's errorInfo and leaves the result empty. The text is copied, so
// callers may pass the c_str() of a temporary. The 1 is the handlers' failure code, which the
// dispatcher turns into SCT_KNOWN_BAD.
int fail_with(Tcl_Interp* interp, const char* message) {
  Tcl_ResetResult(interp);
  Tcl_AddObjErrorInfo(interp, message, -1);
  return 1;
}

// The node of a handle word, with the command's error for a bad or unknown one.
OF_DeviceTreeNode* device_or_fail(OF_DeviceTree* tree, const char* text) {
  // No message is set here. A word that is not a number and a handle without a node both come back
  // as null, and the calling command decides what to report.
  int64_t h;
  return handle_of(text, &h) ? of_handle_to_device_node(tree, h) : nullptr;
}

// The words are indexed by the enumerator's number, so their order must follow ValueType_e up to
// VALUE_NONE.
const char* type_word(ValueType_e t) {
  static const char* const words[] = {"int",     "addr",       "str",   "enum", "array",
                                      "array64", "byte_array", "empty", "none"};
  // The unsigned cast makes a negative number large, so one comparison rejects values on both
  // sides of the table; they give an empty word.
  return (uint32_t)t <= VALUE_NONE ? words[t] : "";
}

// The list held in a Tcl variable; false (with reason) when missing or not a list.
bool variable_list(Tcl_Interp* interp, const char* name, Tcl_Obj*** items, int* count,
                   bool* missing) {
  // Without flags the name is looked up in the current scope, a procedure's local variables
  // included, and a missing variable leaves no message.
  Tcl_Obj* list = Tcl_GetVar2Ex(interp, name, nullptr, 0);
  *missing = list == nullptr;
  if (!list) return false;
  // The items point into the list object itself and are not copies: use them before the variable
  // is changed. For a value that is not a list, Tcl leaves its own message in the interpreter.
  return Tcl_ListObjGetElements(interp, list, count, items) == TCL_OK;
}

// A 32-bit cell holds the value, read as unsigned or as signed.
bool fits_a_cell(uint64_t v) { return v <= 0xFFFFFFFFull || v >= 0xFFFFFFFF80000000ull; }

std::string too_wide(const char* text) {
  return std::string("Value ") + text + " does not fit in 32 bits";
}

// One less than MAXSTRLEN, since the terminator takes a byte of the value field.
std::string string_too_long() {
  return "String value exceeds maximum string length of " + std::to_string(MAXSTRLEN - 1);
}

// True for the number of a computed property kind.
bool known_enum_kind(uint64_t kind) { return kind <= PCI_RANGES; }

// An element that is not a number counts as 0 and does not stop the command.
uint64_t item_value(Tcl_Obj* item) {
  int rc = 0;
  uint64_t v = STRING2INT_rc(Tcl_GetString(item), &rc);
  return rc ? v : 0;
}

// ----- commands -----

int print_cmd(void* sel, Tcl_Interp*, int, const char**) {
  OF_Print_Device_Tree(built_tree(sel));
  return 0;
}

int clear_cmd(void* sel, Tcl_Interp*, int, const char**) {
  // Goes through built_tree as well, so a tree that was not built yet is built first and then
  // cleared.
  of_clear_device_tree(built_tree(sel));
  return 0;
}

int find_device_cmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  OF_DeviceTreeNode* n = of_find_device(built_tree(sel), argv[1]);
  // Not found is -1 here, while child and peer answer 0 when there is no further node.
  int_result(interp, n ? n->id : -1);
  return 0;
}

int child_cmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  OF_DeviceTree* tree = built_tree(sel);
  // Set before the handle is read, so the result is 0 on the failing return too.
  int_result(interp, 0);
  int64_t h;
  if (!handle_of(argv[1], &h)) return 1;
  OF_DeviceTreeNode* c = of_first_child(of_handle_to_device_node(tree, h));
  int_result(interp, c ? c->id : 0);
  return 0;
}

int peer_cmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  OF_DeviceTree* tree = built_tree(sel);
  int64_t h;
  if (!handle_of(argv[1], &h)) {
    int_result(interp, 0);
    return 1;
  }
  // Handle 0 stands for the top of the tree, which gives a script its starting point: peer 0
  // yields the top node, child goes down from there, peer goes sideways, and a result of 0 ends
  // that row.
  OF_DeviceTreeNode* n = h == 0 ? tree->top : of_next_sibling(of_handle_to_device_node(tree, h));
  int_result(interp, n ? n->id : 0);
  return 0;
}

int package_to_path_cmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  OF_DeviceTreeNode* n = device_or_fail(built_tree(sel), argv[1]);
  if (!n) return 1;
  // Copied by Tcl (TCL_VOLATILE), because the name belongs to the node and the result may outlive
  // it.
  Tcl_SetResult(interp, n->name, TCL_VOLATILE);
  return 0;
}

int nextprop_cmd(void* sel, Tcl_Interp* interp, int argc, const char** argv) {
  OF_DeviceTree* tree = built_tree(sel);
  // The default for the returns below. It also marks the end of a walk, when there is no next
  // property.
  Tcl_SetResult(interp, const_cast<char*>("@null"), TCL_STATIC);
  // This command is registered with -1 arguments, so the dispatcher does not check the count and
  // the handler must do it before using argv[1].
  if (argc < 2) return 0;
  int64_t h;
  if (!handle_of(argv[1], &h)) return 1;
  OF_DeviceTreeNode* n = of_handle_to_device_node(tree, h);
  if (!n) return 0;
  // A script lists the properties by calling without a name first and then passing back the name
  // it got, until "@null" comes.
  OF_DeviceTreeNode* p =
      argc > 2 ? of_next_property(of_find_property(n, argv[2])) : of_first_property(n);
  if (p) Tcl_SetResult(interp, p->prop_name, TCL_VOLATILE);
  return 0;
}

// The property a handle word and a name word give, or null.
OF_DeviceTreeNode* property_of(void* sel, const char* handle, const char* name) {
  // Builds the tree if needed. Null covers a bad handle, an unknown node and an unknown name
  // alike, so callers cannot tell these apart.
  OF_DeviceTreeNode* n = device_or_fail(built_tree(sel), handle);
  return n ? of_find_property(n, name) : nullptr;
}

int getprop_cmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  OF_DeviceTreeNode* p = property_of(sel, argv[1], argv[2]);
  // The inner braces set the callback table in the base; then come the delivery count, the
  // interpreter and the text, which reading does not need.
  Cmd_Visitor v{{&of_cmd_value_sink}, 0, interp, nullptr};
  // Without a property the command still succeeds and leaves the result untouched.
  if (p) of_get_property_value(p, &v.base);
  return 0;
}

int getproplen_cmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  OF_DeviceTreeNode* p = property_of(sel, argv[1], argv[2]);
  Cmd_Visitor v{{&of_cmd_value_sink}, 0, interp, nullptr};
  // The length travels through the same sink as a value, so it is written in the text form of the
  // callback that receives it.
  if (p) of_get_property_length(p, &v.base);
  return 0;
}

int getproptype_cmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  OF_DeviceTreeNode* p = property_of(sel, argv[1], argv[2]);
  // TCL_STATIC is right because the words live in a static table or are literals, so Tcl need not
  // copy or free them.
  if (p) Tcl_SetResult(interp, const_cast<char*>(type_word(p->valueType)), TCL_STATIC);
  return 0;
}

int addchild_cmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  OF_DeviceTree* tree = built_tree(sel);
  int64_t h;
  // A word that is not a number answers 0 with success, whereas a number without a node is an
  // error below.
  if (!handle_of(argv[1], &h)) {
    int_result(interp, 0);
    return 0;
  }
  OF_DeviceTreeNode* n = of_handle_to_device_node(tree, h);
  if (!n) return fail_with(interp, "Invalid device handle");
  // Checked before adding, so the same name and unit address are refused under one parent.
  if (of_exists_child(n, argv[2], argv[3])) return fail_with(interp, "Child already exists");
  OF_DeviceTreeNode* c = of_add_child(n, argv[2], argv[3]);
  if (!c) return fail_with(interp, "Failed adding child");
  // The new node's handle, ready to be passed to addprop or to a further addchild.
  int_result(interp, c->id);
  return 0;
}

// array and array64 properties from the list in the variable named by value.
int add_array(Tcl_Interp* interp, OF_DeviceTreeNode* n, const char* name, const char* variable,
              bool wide) {
  // The value word names a Tcl variable that holds the list; it is not the list text itself.
  Tcl_Obj** items;
  int count;
  bool missing;
  if (!variable_list(interp, variable, &items, &count, &missing)) {
    if (missing && !wide) return fail_with(interp, "Value for array property not a list");
    return 1;
  }
  OF_DeviceTreeNode* p =
      wide ? of_add_array64_property(n, name, count) : of_add_array_property(n, name, count);
  if (!p)
    return fail_with(interp,
                     wide ? "Failed to add array64 property" : "Failed to add array property");
  // The property was created with this same count, so the index stays within its elements.
  for (int i = 0; i < count; i++) {
    uint64_t v = item_value(items[i]);
    if (wide)
      of_set_array64_property(p, i, v);
    else
      of_set_array_property(p, i, (uint32_t)v);
  }
  return 0;
}

// A property the tree would not hold as asked fails with a message instead
// of being dropped or cut: a name that makes the path too long or names no
// node, a string past the value field, a number wider than a cell, a kind of
// computed property that does not exist.
int addprop_cmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  OF_DeviceTreeNode* n = device_or_fail(built_tree(sel), argv[1]);
  if (!n) return fail_with(interp, "Invalid device handle");
  // The dispatcher has already checked for exactly four words after the command, so argv[4]
  // exists.
  const char *type = argv[2], *name = argv[3], *value = argv[4];
  int rc = 0;
  OF_DeviceTreeNode* p = nullptr;
  if (strcmp(type, "string") == 0) {
    // Tested before the property is created, so a refusal leaves the node as it was.
    if (strlen(value) > (size_t)MAXSTRLEN - 1) return fail_with(interp, string_too_long().c_str());
    p = of_add_string_property(n, name, value);
  } else if (strcmp(type, "int") == 0 || strcmp(type, "enum") == 0) {
    uint64_t v = STRING2INT_rc(value, &rc);
    if (!rc) return 1;
    // Both readings of a cell pass: 0xFFFFFFFF does, and so does -1, which arrives as
    // 0xFFFFFFFFFFFFFFFF. 0x100000000 lies between the two ranges and is refused.
    if (!fits_a_cell(v)) return fail_with(interp, too_wide(value).c_str());
    if (type[0] == 'i') {
      p = of_add_int_property(n, name, (uint32_t)v);
    } else {
      // Compared at full 64-bit width before the cast below. This also stops -1, which passes the
      // cell check but is far above the last kind.
      if (!known_enum_kind(v))
        return fail_with(interp, (std::string("Unknown enum property kind ") + value).c_str());
      p = of_add_enum_property(n, name, (uint32_t)v);
    }
  } else if (strcmp(type, "empty") == 0) {
    // The value word is not used for this type, yet the argument count still requires one.
    p = of_add_empty_property(n, name);
  } else if (strcmp(type, "array") == 0 || strcmp(type, "array64") == 0) {
    // Character 5 tells the two apart: it is 6 in "array64" and the terminator in "array".
    return add_array(interp, n, name, value, type[5] == '6');
  } else if (strcmp(type, "byte_array") == 0) {
    // The first of two passes over the text: this one finds the length to create the property
    // with, and the source visitor below parses the text again to fill it. "1F 2" makes a property
    // of 2 bytes.
    int count = parse_hex_bytes(value, nullptr, 0);
    if (count == 0) return fail_with(interp, "Property length must be grater than 0");
    p = of_add_byte_array_property(n, name, count);
    Cmd_Visitor v{{&of_cmd_value_source}, 0, interp, value};
    if (p) of_put_property_value(p, &v.base);
  } else {
    return fail_with(interp, "Invalid property type");
  }
  // The common check for the branches that set p; the array types have returned through add_array
  // by now.
  if (!p) return fail_with(interp, (std::string("Failed to add ") + type + " property").c_str());
  return 0;
}

int setprop_cmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  OF_DeviceTreeNode* n = device_or_fail(built_tree(sel), argv[1]);
  if (!n) return fail_with(interp, "Invalid device handle");
  OF_DeviceTreeNode* p = of_find_property(n, argv[2]);
  if (!p) return fail_with(interp, (std::string("Property not found, prop= ") + argv[2]).c_str());
  // The stored type decides how the value word is read; the script does not name a type here.
  switch (p->valueType) {
    case VALUE_STR:
    case VALUE_INT:
    case VALUE_BYTE_ARRAY: {
      // A value the property cannot hold whole is refused; the old one stays.
      if (p->valueType == VALUE_STR && strlen(argv[3]) > (size_t)MAXSTRLEN - 1)
        return fail_with(interp, string_too_long().c_str());
      int rc = 0;
      // This n is the number to store and hides the node of the same name in this block. It stays
      // 0 for strings and byte arrays, which skip the width check because rc is 0.
      uint64_t n = p->valueType == VALUE_INT ? STRING2INT_rc(argv[3], &rc) : 0;
      if (rc && !fits_a_cell(n)) return fail_with(interp, too_wide(argv[3]).c_str());
      Cmd_Visitor v{{&of_cmd_value_source}, 0, interp, argv[3]};
      of_put_property_value(p, &v.base);
      return 0;
    }
    case VALUE_ARRAY64: {
      Tcl_Obj** items;
      int count;
      bool missing;
      if (!variable_list(interp, argv[3], &items, &count, &missing))
        return fail_with(interp, (std::string(missing ? "Couldn't find variable named "
                                                      : "Variable doesn't appear to be a list= ") +
                                  argv[3])
                                     .c_str());
      // An existing array keeps its size: the list must have as many elements as the property, and
      // nothing is written otherwise.
      if (count != p->size)
        return fail_with(interp, "List variable length doesn't equal property length");
      for (int i = 0; i < count; i++) of_set_array64_property(p, i, item_value(items[i]));
      return 0;
    }
    // Reached by the remaining types, 32-bit arrays and computed (enum) properties among them.
    default:
      return fail_with(interp, "Sorry, setprop doesn't handle this property type yet");
  }
}

int mmapinfo_cmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  MCM* mcm = select_mcm(static_cast<Selector*>(sel));
  MemoryMap* map = mcm ? MCM_Memory_Map(mcm) : nullptr;
  uint64_t start = map ? MemMap_StartByName(map, argv[1]) : 0;
  uint64_t end = map ? MemMap_EndByName(map, argv[1]) : 0;
  // Zero serves as "not found" for both bounds, and also covers a selector without a chip module
  // or map.
  if (!start || !end) return fail_with(interp, "memory map not found");
  // The end address is inclusive. For start 0x100000000 and end 0x1FFFFFFFF the size is
  // 0x100000000, and the list below reads 1 0 1 0.
  uint64_t size = end + 1 - start;
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  // High half before low half, start before size. The halves are stored as signed 32-bit integers,
  // so 0x80000000 shows as -2147483648.
  for (uint64_t v : {start >> 32, start & 0xFFFFFFFFul, size >> 32, size & 0xFFFFFFFFul})
    Tcl_ListObjAppendElement(interp, list, Tcl_NewIntObj((int32_t)(uint32_t)v));
  Tcl_SetObjResult(interp, list);
  return 0;
}

int machineinfo_cmd(void* sel, Tcl_Interp* interp, int, const char**) {
  Selector* s = static_cast<Selector*>(sel);
  GenericMachine* M = select_machine(s);
  ProcessorState* P = select_processor(s);
  ProcessorState* first = nullptr;
  // Device 0 of the "Processor" class supplies cpu-version whichever processor is selected, and
  // stands in for the selection when there is none.
  if (M && M->devmgr) {
    uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, "Processor");
    first = static_cast<ProcessorState*>(DeviceMgr__GetDevice(M->devmgr, major, 0));
  }
  if (!P) P = first;
  auto put = [&](const char* key, uint64_t value) {
    // Writes an element of the array machine_info in the scope the command was called from; this
    // array, not the result, is the command's output.
    Tcl_SetVar2Ex(interp, "machine_info", key, Tcl_NewIntObj((int32_t)(uint32_t)value), 0);
  };
  // One block size is reported for both the instruction and the data cache, as block size and as
  // line size.
  uint32_t block = M ? (uint32_t)M->mach_conf.cache_block_size : 0;
  put("clock-frequency", P ? FreqSpec_Frequency(P->freq_spec) : 0);
  put("cpu-version", first ? first->_PVR.value : 0);
  put("timebase-frequency", P ? FreqSpec_Frequency(&P->timebase_freq_spec) : 0);
  // These keys are set to 0 whatever the machine's configuration, so that a script can read them
  // without an error.
  for (const char* k :
       {"i-cache-size", "i-cache-sets", "d-cache-size", "d-cache-sets", "l2-cache-size"})
    put(k, 0);
  for (const char* k :
       {"i-cache-block-size", "i-cache-line-size", "d-cache-block-size", "d-cache-line-size"})
    put(k, block);
  // Leaves an empty result, so nothing from the steps above shows up as the command's answer.
  Tcl_ResetResult(interp);
  return 0;
}

// rtasinfo and enuminfo: "list" prints every name of the table from first to
// last; otherwise the number of the named entry, or -1.
int name_info(Tcl_Interp* interp, const char* word, const IDNamePair* table, uint32_t first,
              uint32_t last) {
  if (StrCaseEqual(word, "list")) {
    // The names go to the simulator's output and not into the result; the last number is included.
    for (uint32_t id = first; id <= last; id++) SIM_PRINT("%s\n", ID2Name(table, id));
    return 0;
  }
  int_result(interp, (int32_t)Name2ID(table, word));
  return 0;
}

int rtasinfo_cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  // The bounds serve just the "list" form; looking up a name does not use them. A table that grows
  // past 1058 needs a new bound here to be listed in full.
  return name_info(interp, argv[1], rtas_func_names, 1, 1058);
}

int enuminfo_cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  return name_info(interp, argv[1], of_enum_names, 0, 7);
}

int test_cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  int_result(interp, (int32_t)of_test_service(argv[1]));
  return 0;
}

}  // namespace

extern "C" SimCmdTable* build_of_cmd_table(void*) {
  // The number given with each command counts the words after its name. The dispatcher enforces it
  // before calling, which is why the handlers read argv without checks; -1 turns the check off and
  // leaves it to the handler.
  SimCmdTable* t = Init_SimCmdTable("of");
  ADD_CMD(t, "find_device", find_device_cmd, 1, "{device-spec}");
  ADD_CMD(t, "child", child_cmd, 1, "{parent-handle}");
  ADD_CMD(t, "peer", peer_cmd, 1, "{sibling-handle}");
  ADD_CMD(t, "package_to_path", package_to_path_cmd, 1, "{package-handle}");
  ADD_CMD(t, "nextprop", nextprop_cmd, -1, "{package-handle} [previous-prop]");
  ADD_CMD(t, "getproplen", getproplen_cmd, 2, "{package-handle} {prop-name}");
  ADD_CMD(t, "getprop", getprop_cmd, 2, "{package-handle} {prop-name}");
  ADD_CMD(t, "getproptype", getproptype_cmd, 2, "{package-handle} {prop-name}");
  ADD_CMD(t, "addchild", addchild_cmd, 3, "{parent-handle} {driver-name} {unit-address}");
  ADD_CMD(t, "addprop", addprop_cmd, 4,
          "{package-handle} {property-type} {property-name} {property-value}");
  ADD_CMD(t, "setprop", setprop_cmd, 3, "{package-handle} {property-name} {property-value}");
  ADD_CMD(t, "mmapinfo", mmapinfo_cmd, 1, "{map-name}");
  ADD_CMD(t, "enuminfo", enuminfo_cmd, 1, "{enum-func-name}");
  ADD_CMD(t, "clear", clear_cmd, 0, "");
  ADD_CMD(t, "print", print_cmd, 0, "");
  ADD_CMD(t, "machineinfo", machineinfo_cmd, 0, "");
  ADD_CMD(t, "rtasinfo", rtasinfo_cmd, 1, "{rtas-func-name}");
  ADD_CMD(t, "test", test_cmd, 1, "{service-name}");
  return t;
}
