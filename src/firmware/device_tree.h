// The Open Firmware device tree of a machine: nodes and properties that the
// guest reads through the client interface and the "of" commands edit.
//
// One record type serves for nodes and properties: a property is a child
// record that carries a value. Every record gets a handle in creation order;
// the same number is the guest's package and instance handle. Records hold
// their full path ("/cpus/PowerPC@0/reg"); a node's children (properties and
// child nodes together) are kept in name order.
#pragma once

#include <cstdint>
#include <vector>

struct GenericMachine;
struct MCM;
struct IOPDesc;
struct ThreadState;

constexpr int TREENAME_STRLEN = 100;  // path field, 99 characters and the NUL
constexpr int PROPNAME_STRLEN = 100;  // property-name field holds 100 characters
constexpr int MAXSTRLEN = 256;        // string value, 255 characters and the NUL
constexpr int OF_CPU_TABLE_SIZE = 512;

enum ValueType_e : int32_t {
  VALUE_INT = 0,         // 32-bit cell in intValue
  VALUE_ADDR = 1,        // 64-bit value in intValue
  VALUE_STR = 2,         // stringValue
  VALUE_ENUM = 3,        // intValue names an OF_ENUM kind computed when read
  VALUE_ARRAY = 4,       // refdata: size 32-bit elements
  VALUE_ARRAY64 = 5,     // refdata: size 64-bit elements
  VALUE_BYTE_ARRAY = 6,  // refdata: size bytes
  VALUE_EMPTY = 7,       // present-or-absent flag
  VALUE_NONE = 8,        // the record is a node
};

// Computed property kinds.
enum OF_ENUM : uint32_t {
  CHOSEN_CPU = 0,
  PCI_REG = 1,
  PCI_BUS_RANGE = 2,
  SERIAL_REG = 3,
  RTC_REG = 4,
  MEMORY_MAP = 5,
  MEMORY_AVAILABLE_MAP = 6,
  PCI_RANGES = 7,
};

struct OF_DeviceTree;

struct OF_DeviceTreeNode {
  char name[TREENAME_STRLEN];           // full path
  char prop_name[PROPNAME_STRLEN + 1];  // last path component of a property; empty for a node
  int32_t id;                           // the handle
  ValueType_e valueType;
  char stringValue[MAXSTRLEN];
  uint64_t intValue;
  void* refdata;  // array data, owned for the three array kinds
  int32_t size;   // elements (bytes for byte arrays and PCI_RANGES data)
  OF_DeviceTree* tree;
  OF_DeviceTreeNode* list_next;  // creation list
  OF_DeviceTreeNode* children;   // first child, properties and nodes in name order
  OF_DeviceTreeNode* sibling;
  OF_DeviceTreeNode* parent;
};

// A range of memory the guest may still claim.
struct of_unclaimed_region {
  uint64_t start;
  uint64_t size;
  of_unclaimed_region* next;
};

struct OF_DeviceTree {
  bool built;
  uint32_t num_nodes;  // handles given since the tree was started or cleared
  OF_DeviceTreeNode* top;
  MCM* mcm;
  int32_t cpu_table[OF_CPU_TABLE_SIZE];  // handle of each processor's cpu node
  OF_DeviceTreeNode* first;
  OF_DeviceTreeNode* last;
  // The handle the stdout property of /chosen reports: the tree's own, so that
  // every tree (and every machine) names its own console record.
  int32_t stdout_ihandle;
  // Handle -> record; replaced records leave a null entry.
  std::vector<OF_DeviceTreeNode*> by_handle;
};

// How the command interface reads and writes property values without knowing
// their encoding. The first member of every visitor is its operations table.
struct OF_ValueVisitor;
struct OF_ValueVisitorOps {
  // Reading: text is the value (capacity 0). Storing: text is the property's
  // buffer of capacity bytes, to be filled.
  void (*string)(OF_ValueVisitor* v, char* text, int capacity);
  // Reading: the bytes. Storing: the property's buffer of length bytes.
  void (*bytes)(OF_ValueVisitor* v, uint8_t* data, int length);
  // Reading: *value is the cell. Storing: the place that receives the cell.
  void (*cell)(OF_ValueVisitor* v, uint32_t* value);
  void (*wide)(OF_ValueVisitor* v, uint64_t* value);
};
struct OF_ValueVisitor {
  const OF_ValueVisitorOps* ops;
};

extern "C" {
// ----- building -----
OF_DeviceTreeNode* OF_AddNode_Common(OF_DeviceTree* tree, const char* path, ValueType_e type,
                                     uint64_t intValue, const char* string, const void* data,
                                     int size);
OF_DeviceTreeNode* OF_AddNode(OF_DeviceTree* tree, const char* path, ValueType_e type,
                              uint64_t intValue, const char* string);
OF_DeviceTreeNode* OF_AddNode_Array(OF_DeviceTree* tree, const char* path, ValueType_e type,
                                    const void* data, int size);
// Adds the node parent/name (written into buffer, 256 bytes); its handle.
int Define_OF_Node(OF_DeviceTree* tree, char* buffer, const char* parent, const char* name);
OF_DeviceTreeNode* OF_AddNode_Property(OF_DeviceTree* tree, const char* node, const char* name,
                                       ValueType_e type, uint64_t intValue, const char* string);
OF_DeviceTreeNode* OF_AddNode_Property_Array(OF_DeviceTree* tree, const char* node,
                                             const char* name, ValueType_e type, uint64_t intValue,
                                             const void* data, int size);
OF_DeviceTreeNode* OF_AddNode_Property_Byte_Array(OF_DeviceTree* tree, const char* node,
                                                  const char* name, const void* data, int size);

// ----- lookup and walking -----
OF_DeviceTreeNode* of_find_device(OF_DeviceTree* tree, const char* path);
OF_DeviceTreeNode* of_handle_to_device_node(OF_DeviceTree* tree, int64_t handle);
OF_DeviceTreeNode* of_first_child(OF_DeviceTreeNode* node);
OF_DeviceTreeNode* of_next_sibling(OF_DeviceTreeNode* node);
OF_DeviceTreeNode* of_find_property(OF_DeviceTreeNode* node, const char* name);
OF_DeviceTreeNode* of_first_property(OF_DeviceTreeNode* node);
OF_DeviceTreeNode* of_next_property(OF_DeviceTreeNode* property);
int of_exists_child(OF_DeviceTreeNode* node, const char* name, const char* unit);
OF_DeviceTreeNode* of_add_child(OF_DeviceTreeNode* node, const char* name, const char* unit);

// ----- properties through their node -----
OF_DeviceTreeNode* of_add_string_property(OF_DeviceTreeNode* node, const char* name,
                                          const char* value);
OF_DeviceTreeNode* of_add_int_property(OF_DeviceTreeNode* node, const char* name, uint32_t value);
OF_DeviceTreeNode* of_add_addr_property(OF_DeviceTreeNode* node, const char* name, uint64_t value);
OF_DeviceTreeNode* of_add_enum_property(OF_DeviceTreeNode* node, const char* name, uint32_t kind);
OF_DeviceTreeNode* of_add_empty_property(OF_DeviceTreeNode* node, const char* name);
OF_DeviceTreeNode* of_add_array_property(OF_DeviceTreeNode* node, const char* name, int count);
OF_DeviceTreeNode* of_add_array64_property(OF_DeviceTreeNode* node, const char* name, int count);
OF_DeviceTreeNode* of_add_byte_array_property(OF_DeviceTreeNode* node, const char* name, int count);
void of_set_array_property(OF_DeviceTreeNode* property, int index, uint32_t value);
void of_set_array64_property(OF_DeviceTreeNode* property, int index, uint64_t value);

// ----- values -----
int of_get_property_value(OF_DeviceTreeNode* property, OF_ValueVisitor* visitor);
int of_put_property_value(OF_DeviceTreeNode* property, OF_ValueVisitor* visitor);
int of_get_property_length(OF_DeviceTreeNode* property, OF_ValueVisitor* visitor);

// ----- whole tree -----
void of_clear_device_tree(OF_DeviceTree* tree);
void OpenFirmware_Quit(GenericMachine* M);
void OF_Print_Device_Tree(OF_DeviceTree* tree);
uint32_t OF_ENUM_name2id(const char* name);
const char* OF_ENUM_id2name(uint32_t id);
// Name order of two full paths: negative, 0 or positive.
int OF_Compare_Names(const char* a, const char* b);

// The machine's tree record (made on first use; not built by this call).
OF_DeviceTree* OF_Machine_Tree(GenericMachine* M);

// ----- the build -----
// Builds the machine's tree unless it is built.
void OpenFirmware_Init(GenericMachine* M);
void OF_BuildDeviceTree(OF_DeviceTree* tree, GenericMachine* M);
// Sets the tree's stdout handle while it is still unset (-1).
void Set_stdout_handle(OF_DeviceTree* tree, int32_t handle);
// Applied to every thread after a program is loaded (nothing to set today).
void POSTFIRMWARE_SETTINGS(GenericMachine* M);

// ----- the client interface -----
// Support code 99: the IEEE 1275 argument array at the real address in GPR4.
void OpenFirmware(IOPDesc* iop);
// 0 when the service exists, 0xFFFFFFFF otherwise.
uint32_t of_test_service(const char* name);
int of_claim_region(MCM* mcm, uint64_t start, uint64_t size);
uint32_t of_release_region(MCM* mcm, uint64_t start, uint64_t size);
uint32_t of_add_available_region(MCM* mcm, uint64_t start, uint64_t size);
void of_sort_region_list(MCM* mcm);
// Empties the machine's list of unclaimed memory.
void of_free_region_list(GenericMachine* M);
}

// The machine's list of unclaimed memory (head of the list).
of_unclaimed_region*& OF_Region_List(GenericMachine* M);

// Names of the computed property kinds (ids 0 to 7), ended by a null name.
struct IDNamePair;
extern const IDNamePair of_enum_names[];
