// The device tree's records: insertion in name order, lookups, values through
// a visitor, the listing and the teardown.
#include "firmware/device_tree.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "foundation/messages.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"

// Builds and serves a machine's device tree out of one kind of record: type VALUE_NONE is a node,
// any other type is a property of the node above it. Additions by path or by parent node all end
// in OF_AddNode_Common, which needs the parent to be there already. It puts the record on the
// creation list, in the handle index and among its parent's children, nodes and properties mixed
// in name order. Lookups walk these links, and values go out and come back through a visitor's
// callbacks. Adding a path again replaces and frees the earlier record, so pointers to it must not
// be kept across an add.
const IDNamePair of_enum_names[] = {
    {CHOSEN_CPU, "CHOSEN_CPU"},
    {PCI_REG, "PCI_REG"},
    {PCI_BUS_RANGE, "PCI_BUS_RANGE"},
    {SERIAL_REG, "SERIAL_REG"},
    {RTC_REG, "RTC_REG"},
    {MEMORY_MAP, "MEMORY_MAP"},
    {MEMORY_AVAILABLE_MAP, "MEMORY_AVAILABLE_MAP"},
    {PCI_RANGES, "PCI_RANGES"},
    {0, nullptr},
};

namespace {

// Copies at most max characters of src into dst (max + 1 bytes); true when
// src was cut.
bool copy_cut(char* dst, const char* src, size_t max) {
  size_t n = strlen(src);
  // With max 3, "abcd" is stored as "abc" and reported as cut, while "abc" fits whole. The
  // terminator is written in both cases, which is why dst needs the extra byte.
  bool cut = n > max;
  if (cut) n = max;
  memcpy(dst, src, n);
  dst[n] = 0;
  return cut;
}

// The result also tells ownership: a nonzero size marks the types whose refdata was allocated for
// the record, and free_record relies on that.
int element_size(ValueType_e type) {
  switch (type) {
    case VALUE_ARRAY:
      return 4;
    case VALUE_ARRAY64:
      return 8;
    case VALUE_BYTE_ARRAY:
      return 1;
    default:
      return 0;
  }
}

// An enum's refdata is the caller's pointer and is left alone here. Nothing is unlinked, so the
// record must be off the lists and out of the handle index first, or those must be dropped as a
// whole.
void free_record(OF_DeviceTreeNode* n) {
  if (element_size(n->valueType)) free(n->refdata);
  delete n;
}

// The record of a handle; null for a handle no live record has.
OF_DeviceTreeNode*& handle_slot(OF_DeviceTree* tree, uint32_t id) {
  // Growing may move the vector, so the returned reference holds only until the next call. Handle
  // 1 on an empty index makes two slots; slot 0 stays null because handles start at 1.
  if (tree->by_handle.size() <= id) tree->by_handle.resize((size_t)id + 1, nullptr);
  return tree->by_handle[id];
}

// The list is linked one way, so the walk carries the previous record along. It reads the record's
// own list_next and so has to run before the record is freed.
void unlink_from_creation_list(OF_DeviceTree* tree, OF_DeviceTreeNode* gone) {
  OF_DeviceTreeNode* prev = nullptr;
  for (OF_DeviceTreeNode* n = tree->first; n; prev = n, n = n->list_next) {
    if (n != gone) continue;
    if (prev)
      prev->list_next = n->list_next;
    else
      tree->first = n->list_next;
    if (tree->last == n) tree->last = prev;
    return;
  }
}

// Finds nodes and properties alike by exact spelling, in creation order. OF_AddNode_Common uses it
// for parents and can therefore warn when the parent turns out to be a property.
OF_DeviceTreeNode* find_by_path(OF_DeviceTree* tree, const char* path) {
  for (OF_DeviceTreeNode* n = tree->first; n; n = n->list_next)
    if (strcmp(n->name, path) == 0) return n;
  return nullptr;
}

// Compares the unit addresses after "@" in a and b, then the rest.
int compare_units(const char* a, const char* b) {
  // The pointer is taken by reference, so a and b are left just after their digits for the
  // comparison of the rest. Units order by value: "@9" comes before "@10", which plain text order
  // would reverse, and "@08" equals "@8" when the rest agrees. An address without digits counts as
  // 0.
  auto hex = [](const char*& p) {
    uint64_t v = 0;
    while (isxdigit((unsigned char)*p)) {
      int c = tolower((unsigned char)*p);
      v = (v << 4) | (uint64_t)(c <= '9' ? c - '0' : c - 'a' + 10);
      p++;
    }
    return v;
  };
  uint64_t x = hex(a), y = hex(b);
  if (x != y) return x < y ? -1 : 1;
  // When another path component follows on both sides, the full comparison resumes, so units
  // deeper in the path are ordered by value too.
  if (*a == '/' && *b == '/') return OF_Compare_Names(a, b);
  return strcmp(a, b);
}

// Every linked record is on the creation list, so this one walk frees nodes and properties at all
// depths. The next pointer is taken before the record goes. num_nodes is left for the caller to
// reset.
void free_all_records(OF_DeviceTree* tree) {
  for (OF_DeviceTreeNode* n = tree->first; n;) {
    OF_DeviceTreeNode* next = n->list_next;
    free_record(n);
    n = next;
  }
  tree->first = tree->last = nullptr;
  tree->top = nullptr;
  tree->by_handle.clear();
}

// The child of parent whose path is path (as the record would store it), or null.
OF_DeviceTreeNode* same_path_child(OF_DeviceTreeNode* parent, const char* path) {
  // Uses the same comparison as the insertion loop in OF_AddNode_Common, so it finds exactly the
  // record that an add of this path would replace, including one whose unit is written with other
  // leading zeros.
  char stored[TREENAME_STRLEN];
  copy_cut(stored, path, TREENAME_STRLEN - 1);
  for (OF_DeviceTreeNode* c = parent->children; c; c = c->sibling)
    if (OF_Compare_Names(c->name, stored) == 0) return c;
  return nullptr;
}

// Builds the path node/name (or node/name@unit) into out; false when the
// result would exceed the path field (the rule of the node operations:
// length of the node's path plus extra characters above the limit).
bool child_path(char* out, size_t size, OF_DeviceTreeNode* node, const char* name, const char* unit,
                size_t extra) {
  size_t ulen = unit ? strlen(unit) : 0;
  // The extra characters stand for the "/", the "@" if there may be a unit, and the terminator.
  // With a limit of 100, a node path of 60, a name of 30, a unit of 7 and an extra of 3 just pass
  // and give a path of 99 characters.
  if (strlen(node->name) + strlen(name) + ulen + extra > (size_t)TREENAME_STRLEN) return false;
  // The root's path already ends in the separator; a second one would store "//name", which no
  // lookup of "/name" matches.
  const char* sep = strcmp(node->name, "/") == 0 ? "" : "/";
  if (ulen)
    snprintf(out, size, "%s%s%s@%s", node->name, sep, name, unit);
  else
    snprintf(out, size, "%s%s%s", node->name, sep, name);
  return true;
}

OF_DeviceTreeNode* add_property_to(OF_DeviceTreeNode* node, const char* name, ValueType_e type,
                                   uint64_t value, const char* string, int count) {
  // The node serves only for its path and its tree; the parent is looked up again from the path
  // built here. No data is passed on, so array properties begin as zeros and are filled afterwards
  // through the set functions.
  if (!node || !name) return nullptr;
  char path[2 * MAXSTRLEN];
  if (!child_path(path, sizeof path, node, name, nullptr, 2)) return nullptr;
  if (!OF_AddNode_Common(node->tree, path, type, value, string, nullptr, count)) return nullptr;
  return of_find_property(node, name);
}

// The 8 big-endian bytes of a value.
void be64(uint8_t out[8], uint64_t v) {
  // Shifting rather than copying makes the bytes the same on any host: 0x400 gives six zero bytes,
  // then 04 and 00.
  for (int i = 0; i < 8; i++) out[i] = (uint8_t)(v >> (56 - 8 * i));
}

// A tree not yet attached to an mcm gives 0 instead of failing, so properties can be read that
// early.
uint64_t region_start(OF_DeviceTree* tree, const char* name) {
  return tree->mcm ? MemMap_StartByName(MCM_Memory_Map(tree->mcm), name) : 0;
}

}  // namespace

extern "C" {

// Gives the order of the children lists; 0 means the same path, which makes an add replace a
// record. Characters compare as signed values whatever the host's plain char is, and units after
// "@" compare as hex numbers.
int OF_Compare_Names(const char* a, const char* b) {
  for (; *a; a++, b++) {
    signed char x = (signed char)*a, y = (signed char)*b;
    // The shorter name acts as if its terminator were a character of value 0, so "/a" sorts before
    // "/ab". Only a following byte of 0x80 or above, negative here, sorts ahead of the end.
    if (!y) return x < 0 ? -1 : 1;
    if (x == '@') {
      if (y == '@') return compare_units(a + 1, b + 1);
      return '@' - y;
    }
    if (x != y) return x < y ? -1 : 1;
  }
  if (!*b) return 0;
  return (signed char)*b < 0 ? 1 : -1;
}

// The checks and the allocations come before any linking, so a null result leaves the lists, the
// index and the count as they were. A path without "/" or an unknown type does not return but
// panics.
OF_DeviceTreeNode* OF_AddNode_Common(OF_DeviceTree* tree, const char* path, ValueType_e type,
                                     uint64_t intValue, const char* string, const void* data,
                                     int size) {
  if (!tree || !path) return nullptr;
  // The unsigned cast catches negative values as well. The test relies on VALUE_NONE being the
  // highest enumerator; a type added after it would be rejected here.
  if ((uint32_t)type > VALUE_NONE) SIM_PANIC("OF_NewNode: Unknown value type %d", (int)type);
  const char* last_sep = strrchr(path, '/');
  if (!last_sep) SIM_PANIC("Invalid name in AddNode %s (No separators)", path);

  // The parent: the path without its last component, taken from the first
  // 255 characters of the path.
  OF_DeviceTreeNode* parent = nullptr;
  // While the tree has no top, a record is accepted without a parent and joins no children list.
  // Only one named "/" becomes the top, further down, so the root has to be added first.
  bool root_record = !tree->top;
  if (!root_record) {
    char parent_path[MAXSTRLEN];
    if (copy_cut(parent_path, path, MAXSTRLEN - 1))
      sim_do_warning(WARN_NORMAL, "OF_AddNode: Name %s exceeds maximum string length of %d", path,
                     MAXSTRLEN - 1);
    char* cut = strrchr(parent_path, '/');
    if (!cut) cut = parent_path;  // cannot happen: the path has a separator
    // If the last separator is also the first, the parent is the root: "/cpus" gives "/", while
    // "/cpus/cpu@0" gives "/cpus".
    if (cut == strchr(parent_path, '/'))
      strcpy(parent_path, "/");
    else
      *cut = 0;
    // The match is by exact text, so a child must spell its parent's unit as the parent was added,
    // and trees have to be built from the top down.
    parent = find_by_path(tree, parent_path);
    if (!parent) {
      // A record without a parent would sit in no children list; the guest
      // can ask for one with a property name containing "/".
      sim_do_warning(WARN_NORMAL, "OpenFirmware AddNode : no parent %s for %s; not added",
                     parent_path, path);
      return nullptr;
    }
    // This is only a warning; the record is still added under the property.
    if (parent->valueType != VALUE_NONE)
      sim_do_warning(WARN_NORMAL,
                     "OpenFirmware AddNode : Parent %s for %s should have no value associated "
                     "with it.",
                     parent_path, path);
    // A record of the same path is replaced below, but a property never
    // replaces a node (that would drop the node and hang its children under
    // a value) nor a node a property: nodes and properties share paths here.
    if (OF_DeviceTreeNode* same = same_path_child(parent, path);
        same && (same->valueType == VALUE_NONE) != (type == VALUE_NONE)) {
      sim_do_warning(WARN_NORMAL, "OpenFirmware AddNode : %s is a %s already; not added", path,
                     same->valueType == VALUE_NONE ? "node" : "property");
      return nullptr;
    }
  }

  // A path past the path field is refused rather than cut: the cut record
  // would sit where no lookup of its path finds it, and two paths alike in
  // their first 99 characters (two long property names a guest sets on one
  // node) would replace each other.
  if (strlen(path) > (size_t)TREENAME_STRLEN - 1) {
    sim_do_warning(WARN_NORMAL,
                   "OF_NewNode: Name %s exceeds maximum node name length of %d; not added", path,
                   TREENAME_STRLEN - 1);
    return nullptr;
  }
  auto* n = new (std::nothrow) OF_DeviceTreeNode{};
  if (!n) {
    SIM_ERROR("OF_NewNode: Failed to malloc new node");
    return nullptr;
  }
  n->tree = tree;
  // Counting up before use makes the first handle 1 and leaves 0 invalid. A replacement does not
  // lower the count, so handles are not reused until the tree is cleared, and num_nodes can exceed
  // the number of live records.
  n->id = (int32_t)++tree->num_nodes;
  copy_cut(n->name, path, TREENAME_STRLEN - 1);
  // Nodes keep an empty prop_name. copy_cut may write PROPNAME_STRLEN characters and a terminator,
  // so the field needs one byte more than that constant.
  if (type != VALUE_NONE) copy_cut(n->prop_name, last_sep + 1, PROPNAME_STRLEN);
  n->valueType = type;
  switch (type) {
    case VALUE_INT:
    case VALUE_ADDR:
      n->intValue = intValue;
      break;
    case VALUE_ENUM:
      // Nothing in the system gives a computed property data: PCI_RANGES
      // properties are empty.
      n->intValue = intValue;
      // The pointer is kept, not copied, and never freed here, so the data must outlive the
      // record. For this type size counts bytes, not elements.
      n->refdata = const_cast<void*>(data);
      n->size = size;
      break;
    case VALUE_STR:
      if (copy_cut(n->stringValue, string ? string : "", MAXSTRLEN - 1))
        sim_do_warning(WARN_NORMAL,
                       "OF_NewNode: String Value %s exceeds maximum string length of %d", string,
                       MAXSTRLEN - 1);
      break;
    case VALUE_ARRAY:
    case VALUE_ARRAY64:
    case VALUE_BYTE_ARRAY: {
      // A negative count becomes 0, so the size field of an array can be used as a loop bound
      // without a further check.
      int count = size > 0 ? size : 0;
      n->size = count;
      // One spare element keeps the request above zero bytes even for an empty array, so null can
      // only mean that memory ran out. Zeroed memory also gives elements without data a defined
      // value.
      n->refdata = calloc((size_t)count + 1, (size_t)element_size(type));
      if (!n->refdata) {
        // Nothing points to the record yet, so deleting it and taking back its number undoes
        // everything.
        delete n;
        tree->num_nodes--;
        SIM_ERROR("OF_NewNode: Failed to malloc new node");
        return nullptr;
      }
      // size counts elements: 3 of VALUE_ARRAY64 copy 24 bytes from data.
      if (data && count) memcpy(n->refdata, data, (size_t)count * element_size(type));
      break;
    }
    case VALUE_EMPTY:
      n->size = 0;
      break;
    case VALUE_NONE:
      break;
  }

  // Creation list and handle index.
  if (tree->last)
    tree->last->list_next = n;
  else
    tree->first = n;
  tree->last = n;
  handle_slot(tree, (uint32_t)n->id) = n;

  if (root_record) {
    if (strcmp(n->name, "/") == 0) tree->top = n;
    return n;
  }

  // Into the parent's children in name order; a record of the same path is
  // replaced, the new record taking over its children.
  n->parent = parent;
  // Holding the address of the link rather than the record lets one piece of code insert at the
  // head, in the middle and at the end. With children /a and /c, adding /b stops at /c with link
  // at /a's sibling field.
  OF_DeviceTreeNode** link = &parent->children;
  while (*link) {
    int c = OF_Compare_Names((*link)->name, n->name);
    if (c > 0) break;
    if (c == 0) {
      OF_DeviceTreeNode* old = *link;
      // The old record's links must be taken over before it is freed, and each child's parent
      // pointer redirected, or they would point into freed memory. The new record has a new
      // handle; the old one now yields null.
      n->sibling = old->sibling;
      n->children = old->children;
      for (OF_DeviceTreeNode* k = n->children; k; k = k->sibling) k->parent = n;
      *link = n;
      unlink_from_creation_list(tree, old);
      handle_slot(tree, (uint32_t)old->id) = nullptr;
      free_record(old);
      return n;
    }
    link = &(*link)->sibling;
  }
  n->sibling = *link;
  *link = n;
  return n;
}

OF_DeviceTreeNode* OF_AddNode(OF_DeviceTree* tree, const char* path, ValueType_e type,
                              uint64_t intValue, const char* string) {
  return OF_AddNode_Common(tree, path, type, intValue, string, nullptr, 0);
}

OF_DeviceTreeNode* OF_AddNode_Array(OF_DeviceTree* tree, const char* path, ValueType_e type,
                                    const void* data, int size) {
  return OF_AddNode_Common(tree, path, type, 0, nullptr, data, size);
}

// The path stays in buffer, which needs MAXSTRLEN bytes, and can serve as the parent of a later
// call. After a successful add the returned count is the new record's handle. The separator is
// always inserted, so a parent of "/" would give "//name".
int Define_OF_Node(OF_DeviceTree* tree, char* buffer, const char* parent, const char* name) {
  snprintf(buffer, MAXSTRLEN, "%s/%s", parent, name);
  OF_AddNode(tree, buffer, VALUE_NONE, 0, nullptr);
  return (int)tree->num_nodes;
}

OF_DeviceTreeNode* OF_AddNode_Property(OF_DeviceTree* tree, const char* node, const char* name,
                                       ValueType_e type, uint64_t intValue, const char* string) {
  char path[MAXSTRLEN];
  snprintf(path, sizeof path, "%s/%s", node, name);
  return OF_AddNode(tree, path, type, intValue, string);
}

OF_DeviceTreeNode* OF_AddNode_Property_Array(OF_DeviceTree* tree, const char* node,
                                             const char* name, ValueType_e type, uint64_t intValue,
                                             const void* data, int size) {
  char path[MAXSTRLEN];
  snprintf(path, sizeof path, "%s/%s", node, name);
  return OF_AddNode_Common(tree, path, type, intValue, nullptr, data, size);
}

OF_DeviceTreeNode* OF_AddNode_Property_Byte_Array(OF_DeviceTree* tree, const char* node,
                                                  const char* name, const void* data, int size) {
  return OF_AddNode_Property_Array(tree, node, name, VALUE_BYTE_ARRAY, 0, data, size);
}

// ----- lookup and walking -----

OF_DeviceTreeNode* of_find_device(OF_DeviceTree* tree, const char* path) {
  // Only nodes match, and only by exact text: "/pci@08" does not find "/pci@8", although an add
  // treats the two as one path.
  if (!tree || !path) return nullptr;
  for (OF_DeviceTreeNode* n = tree->first; n; n = n->list_next)
    if (n->valueType == VALUE_NONE && strcmp(n->name, path) == 0) return n;
  return nullptr;
}

OF_DeviceTreeNode* of_handle_to_device_node(OF_DeviceTree* tree, int64_t handle) {
  // Handles may come from outside, so zero, negative and too large ones are turned away before
  // indexing. The slot of a replaced record is null, so its handle gives null as well.
  if (!tree || handle <= 0 || (uint64_t)handle >= tree->by_handle.size()) return nullptr;
  return tree->by_handle[(size_t)handle];
}

// Nodes and properties share one sibling chain, so each walk filters by type: this one and
// of_first_child pass over properties, of_first_property and of_next_property pass over nodes.
OF_DeviceTreeNode* of_next_sibling(OF_DeviceTreeNode* node) {
  if (!node) return nullptr;
  for (OF_DeviceTreeNode* n = node->sibling; n; n = n->sibling)
    if (n->valueType == VALUE_NONE) return n;
  return nullptr;
}

OF_DeviceTreeNode* of_first_child(OF_DeviceTreeNode* node) {
  if (!node) return nullptr;
  for (OF_DeviceTreeNode* n = node->children; n; n = n->sibling)
    if (n->valueType == VALUE_NONE) return n;
  return nullptr;
}

// Compares the last path component kept in prop_name, case included, not the full path.
OF_DeviceTreeNode* of_find_property(OF_DeviceTreeNode* node, const char* name) {
  if (!node || !name) return nullptr;
  for (OF_DeviceTreeNode* n = node->children; n; n = n->sibling)
    if (n->valueType != VALUE_NONE && strcmp(n->prop_name, name) == 0) return n;
  return nullptr;
}

OF_DeviceTreeNode* of_next_property(OF_DeviceTreeNode* property) {
  if (!property) return nullptr;
  for (OF_DeviceTreeNode* n = property->sibling; n; n = n->sibling)
    if (n->valueType != VALUE_NONE) return n;
  return nullptr;
}

OF_DeviceTreeNode* of_first_property(OF_DeviceTreeNode* node) {
  if (!node) return nullptr;
  for (OF_DeviceTreeNode* n = node->children; n; n = n->sibling)
    if (n->valueType != VALUE_NONE) return n;
  return nullptr;
}

int of_exists_child(OF_DeviceTreeNode* node, const char* name, const char* unit) {
  if (!node || !name) return 0;
  char path[2 * MAXSTRLEN];
  // The unit is part of the name looked for: asking for "cpu" without a unit does not find
  // "cpu@0". A path too long to be stored counts as not existing.
  if (!child_path(path, sizeof path, node, name, unit, 3)) return 0;
  return of_find_device(node->tree, path) != nullptr;
}

// Adding a child that exists already makes a new record with a new handle, which inherits the old
// one's children and properties; the old pointer is dead afterwards.
OF_DeviceTreeNode* of_add_child(OF_DeviceTreeNode* node, const char* name, const char* unit) {
  if (!node || !name) return nullptr;
  char path[2 * MAXSTRLEN];
  if (!child_path(path, sizeof path, node, name, unit, 3)) return nullptr;
  return OF_AddNode(node->tree, path, VALUE_NONE, 0, nullptr);
}

// ----- properties through their node -----

OF_DeviceTreeNode* of_add_string_property(OF_DeviceTreeNode* node, const char* name,
                                          const char* value) {
  return add_property_to(node, name, VALUE_STR, 0, value, 0);
}
OF_DeviceTreeNode* of_add_int_property(OF_DeviceTreeNode* node, const char* name, uint32_t value) {
  return add_property_to(node, name, VALUE_INT, value, nullptr, 0);
}
OF_DeviceTreeNode* of_add_addr_property(OF_DeviceTreeNode* node, const char* name, uint64_t value) {
  return add_property_to(node, name, VALUE_ADDR, value, nullptr, 0);
}
// Only the kind is stored. of_get_property_value works out the data at each read, so it follows
// later changes to the machine.
OF_DeviceTreeNode* of_add_enum_property(OF_DeviceTreeNode* node, const char* name, uint32_t kind) {
  return add_property_to(node, name, VALUE_ENUM, kind, nullptr, 0);
}
OF_DeviceTreeNode* of_add_empty_property(OF_DeviceTreeNode* node, const char* name) {
  return add_property_to(node, name, VALUE_EMPTY, 0, nullptr, 0);
}
OF_DeviceTreeNode* of_add_array_property(OF_DeviceTreeNode* node, const char* name, int count) {
  if (!node || !name) return nullptr;
  // Repeats the length rule of add_property_to so that a name that is too long gets its own
  // message, and the error below is left for the other failures.
  if (strlen(node->name) + strlen(name) + 2 > (size_t)TREENAME_STRLEN) {
    SIM_ERROR("device name (%s) plus prop name(%s) exceeds max str length", node->name, name);
    return nullptr;
  }
  OF_DeviceTreeNode* p = add_property_to(node, name, VALUE_ARRAY, 0, nullptr, count);
  if (!p)
    SIM_ERROR("Unable to find device we just added device name (%s) plus prop name(%s)", node->name,
              name);
  return p;
}
OF_DeviceTreeNode* of_add_array64_property(OF_DeviceTreeNode* node, const char* name, int count) {
  return add_property_to(node, name, VALUE_ARRAY64, 0, nullptr, count);
}
OF_DeviceTreeNode* of_add_byte_array_property(OF_DeviceTreeNode* node, const char* name,
                                              int count) {
  return add_property_to(node, name, VALUE_BYTE_ARRAY, 0, nullptr, count);
}

void of_set_array_property(OF_DeviceTreeNode* p, int index, uint32_t value) {
  // A null record, another type or an index outside the array is ignored without a message. The
  // type check also keeps the cast below in step with the element size that was allocated.
  if (p && p->valueType == VALUE_ARRAY && index >= 0 && index < p->size)
    static_cast<uint32_t*>(p->refdata)[index] = value;
}
void of_set_array64_property(OF_DeviceTreeNode* p, int index, uint64_t value) {
  if (p && p->valueType == VALUE_ARRAY64 && index >= 0 && index < p->size)
    static_cast<uint64_t*>(p->refdata)[index] = value;
}

// ----- values -----

int of_get_property_value(OF_DeviceTreeNode* p, OF_ValueVisitor* v) {
  // Delivers the value as a series of callbacks, in order. Numbers are passed as local copies, so
  // a visitor cannot change them in the record, but strings and byte arrays are passed as the
  // record's own storage. The result is 0 in every case and says nothing about success.
  if (!p || !v) return 0;
  const OF_ValueVisitorOps* ops = v->ops;
  uint32_t cell;
  uint64_t wide;
  uint8_t bytes[8];
  switch (p->valueType) {
    case VALUE_INT:
      cell = (uint32_t)p->intValue;
      ops->cell(v, &cell);
      break;
    case VALUE_ADDR:
      wide = p->intValue;
      ops->wide(v, &wide);
      break;
    case VALUE_STR:
      ops->string(v, p->stringValue, 0);
      break;
    case VALUE_ARRAY:
      for (int i = 0; i < p->size; i++) {
        cell = static_cast<uint32_t*>(p->refdata)[i];
        ops->cell(v, &cell);
      }
      break;
    case VALUE_ARRAY64:
      for (int i = 0; i < p->size; i++) {
        wide = static_cast<uint64_t*>(p->refdata)[i];
        ops->wide(v, &wide);
      }
      break;
    case VALUE_BYTE_ARRAY:
      ops->bytes(v, static_cast<uint8_t*>(p->refdata), p->size);
      break;
    case VALUE_EMPTY:
      ops->bytes(v, nullptr, 0);
      break;
    case VALUE_NONE:
      break;
    case VALUE_ENUM:
      switch (p->intValue) {
        case CHOSEN_CPU:
          cell = (uint32_t)p->tree->cpu_table[0];
          ops->cell(v, &cell);
          break;
        case PCI_REG:
          be64(bytes, region_start(p->tree, "PCI"));
          ops->bytes(v, bytes, 8);
          be64(bytes, 0x400);
          ops->bytes(v, bytes, 8);
          break;
        case PCI_BUS_RANGE:
          cell = 0;
          ops->cell(v, &cell);
          cell = 15;
          ops->cell(v, &cell);
          break;
        case SERIAL_REG:
        case RTC_REG:
          // Three parts of 4, 8 and 4 bytes make up the 16 that of_get_property_length reports;
          // the two functions must be changed together.
          cell = 1;
          ops->cell(v, &cell);
          be64(bytes, region_start(p->tree, p->intValue == SERIAL_REG ? "UART" : "RTC"));
          ops->bytes(v, bytes, 8);
          cell = 8;
          ops->cell(v, &cell);
          break;
        case MEMORY_MAP: {
          // Without an mcm or a machine the map is still delivered, with a size of 0, so its
          // length stays 16 bytes.
          GenericMachine* M = p->tree->mcm ? p->tree->mcm->M : nullptr;
          be64(bytes, 0);
          ops->bytes(v, bytes, 8);
          be64(bytes, M ? M->mach_conf.memory_total_size : 0);
          ops->bytes(v, bytes, 8);
          break;
        }
        case MEMORY_AVAILABLE_MAP: {
          // 25 characters and the terminator are the 26 bytes given by of_get_property_length, so
          // a change of this text needs a change there.
          char text[] = "computed-memory-available";
          ops->string(v, text, 0);
          break;
        }
        case PCI_RANGES:
          // Steps through the data in whole 4-byte cells and stops before a partial one; without
          // data nothing is delivered. The memcpy avoids any demand on the alignment of the
          // caller's data.
          for (int i = 0; i + 4 <= p->size && p->refdata; i += 4) {
            memcpy(&cell, static_cast<uint8_t*>(p->refdata) + i, 4);
            ops->cell(v, &cell);
          }
          break;
        default:
          break;
      }
      break;
  }
  return 0;
}

// Lets the visitor overwrite a value in place. Only strings, byte arrays and 32-bit integers can
// be written; other types are skipped, again with a result of 0. A byte array keeps its size, so a
// write cannot lengthen it.
int of_put_property_value(OF_DeviceTreeNode* p, OF_ValueVisitor* v) {
  if (!p || !v) return 0;
  switch (p->valueType) {
    case VALUE_STR:
      v->ops->string(v, p->stringValue, MAXSTRLEN);
      break;
    case VALUE_BYTE_ARRAY:
      v->ops->bytes(v, static_cast<uint8_t*>(p->refdata), p->size);
      break;
    case VALUE_INT: {
      // The visitor works on a 32-bit copy, which is then stored back; if it leaves the cell
      // alone, the value stays as it was.
      uint32_t cell = (uint32_t)p->intValue;
      v->ops->cell(v, &cell);
      p->intValue = cell;
      break;
    }
    default:
      break;
  }
  return 0;
}

// Gives the number of bytes of_get_property_value delivers for each type, for example 12 for an
// array of 3 cells, and 4 characters plus a terminator make 5 for a string. The visitor is
// optional here: it receives the length as a cell, and the return value carries it too.
int of_get_property_length(OF_DeviceTreeNode* p, OF_ValueVisitor* v) {
  if (!p) return 0;
  uint32_t length = 0;
  switch (p->valueType) {
    case VALUE_INT:
      length = 4;
      break;
    case VALUE_ADDR:
      length = 8;  // a 64-bit value: the guest receives 8 bytes too
      break;
    case VALUE_STR:
      length = (uint32_t)strlen(p->stringValue) + 1;
      break;
    case VALUE_ARRAY:
      length = 4u * (uint32_t)p->size;
      break;
    case VALUE_ARRAY64:
      length = 8u * (uint32_t)p->size;
      break;
    case VALUE_BYTE_ARRAY:
      length = (uint32_t)p->size;
      break;
    case VALUE_EMPTY:
    case VALUE_NONE:
      length = 0;
      break;
    case VALUE_ENUM:
      switch (p->intValue) {
        case CHOSEN_CPU:
          length = 4;
          break;
        case PCI_REG:
        case SERIAL_REG:
        case RTC_REG:
        case MEMORY_MAP:
          length = 16;
          break;
        case PCI_BUS_RANGE:
          length = 8;
          break;
        case MEMORY_AVAILABLE_MAP:
          length = 26;
          break;
        case PCI_RANGES:
          length = (uint32_t)(p->size > 0 ? p->size : 0);
          break;
        default:
          length = 0;
      }
      break;
  }
  if (v) v->ops->cell(v, &length);
  return (int)length;
}

// ----- whole tree -----

void of_clear_device_tree(OF_DeviceTree* tree) {
  if (!tree || !tree->built) return;
  free_all_records(tree);
  // Must come before the root is added, so that the new root gets handle 1 again. Handles from
  // before the clear may then name different records.
  tree->num_nodes = 0;
  OF_AddNode(tree, "/", VALUE_NONE, 0, nullptr);
}

// Creates the tree on first use and hands out the same one until OpenFirmware_Quit deletes it. The
// new tree has no records yet, not even the root.
OF_DeviceTree* OF_Machine_Tree(GenericMachine* M) {
  if (!M) return nullptr;
  if (!M->device_tree) {
    M->device_tree = new OF_DeviceTree{};
    M->device_tree->stdout_ihandle = -1;
  }
  return M->device_tree;
}

void OpenFirmware_Quit(GenericMachine* M) {
  if (!M) return;
  if (M->device_tree) {
    free_all_records(M->device_tree);
    delete M->device_tree;
    // Clearing the pointer makes a second call harmless to the tree and lets OF_Machine_Tree start
    // a new one. The region list is released even if no tree was ever made.
    M->device_tree = nullptr;
  }
  of_free_region_list(M);
}

void OF_Print_Device_Tree(OF_DeviceTree* tree) {
  if (!tree || !tree->built) {
    SIM_PRINT("empty tree\n");
    return;
  }
  SIM_PRINT("%d nodes\n", (int)tree->num_nodes);
  // Follows the creation list, so the order is that of the adds, not of the names, and a replaced
  // record shows up at its replacement's later place.
  for (OF_DeviceTreeNode* n = tree->first; n; n = n->list_next) {
    SIM_PRINT("  name: %s\n", n->name);
    SIM_PRINT("    prop_name: %s\n", n->prop_name);
    switch (n->valueType) {
      case VALUE_INT:
        SIM_PRINT("    type: INT\n");
        SIM_PRINT("    value: %ld\n", (long)n->intValue);
        break;
      case VALUE_ADDR:
        SIM_PRINT("    type: ADDR\n");
        SIM_PRINT("    value: 0x%016lX\n", (unsigned long)n->intValue);
        break;
      case VALUE_STR:
        SIM_PRINT("    type: STR\n");
        SIM_PRINT("    value: %s\n", n->stringValue);
        break;
      case VALUE_ENUM:
        SIM_PRINT("    type: ENUM\n");
        SIM_PRINT("    value: %ld\n", (long)n->intValue);
        break;
      case VALUE_ARRAY:
      case VALUE_ARRAY64: {
        bool wide = n->valueType == VALUE_ARRAY64;
        SIM_PRINT("    type: %s\n", wide ? "ARRAY_UINT64" : "ARRAY");
        SIM_PRINT("    size: %d\n", (int)n->size);
        // The first two elements; an array of fewer shows what it has.
        char line[128] = "";
        // Tracks where the next element is appended. A 64-bit element takes 20 characters, so two
        // need 40 of the 128 and cannot overrun the line.
        size_t used = 0;
        for (int i = 0; i < 2 && i < n->size; i++) {
          if (wide)
            used += (size_t)snprintf(line + used, sizeof line - used, "0x%016lX, ",
                                     (unsigned long)static_cast<uint64_t*>(n->refdata)[i]);
          else
            used += (size_t)snprintf(line + used, sizeof line - used, "0x%08X, ",
                                     static_cast<uint32_t*>(n->refdata)[i]);
        }
        SIM_PRINT("    value(s): %s...\n", line);
        break;
      }
      case VALUE_BYTE_ARRAY:
        SIM_PRINT("    type: BYTE_ARRAY\n");
        break;
      case VALUE_EMPTY:
        SIM_PRINT("    type: EMPTY\n");
        break;
      case VALUE_NONE:
        SIM_PRINT("    type: NONE\n");
        break;
      default:
        SIM_PRINT("    type: ERROR\n");
    }
  }
}

uint32_t OF_ENUM_name2id(const char* name) { return Name2ID(of_enum_names, name); }
const char* OF_ENUM_id2name(uint32_t id) { return ID2Name(of_enum_names, id); }

}  // extern "C"
