// The device tree's records and the client interface's list of unclaimed
// memory, on a tree and a machine record of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "firmware/device_tree.h"
#include "machine/generic_machine.h"
#include "processor/mcm.h"

namespace {

struct Tree {
  OF_DeviceTree tree{};
  Tree() {
    tree.built = true;
    tree.stdout_ihandle = -1;
    OF_AddNode(&tree, "/", VALUE_NONE, 0, nullptr);
  }
  ~Tree() {
    for (OF_DeviceTreeNode* n = tree.first; n;) {
      OF_DeviceTreeNode* next = n->list_next;
      if (n->valueType == VALUE_ARRAY || n->valueType == VALUE_ARRAY64 ||
          n->valueType == VALUE_BYTE_ARRAY)
        free(n->refdata);
      delete n;
      n = next;
    }
  }
  OF_DeviceTreeNode* node(const char* path) {
    return OF_AddNode(&tree, path, VALUE_NONE, 0, nullptr);
  }
  std::vector<std::string> children(const char* path) {
    std::vector<std::string> out;
    OF_DeviceTreeNode* n = strcmp(path, "/") == 0 ? tree.top : of_find_device(&tree, path);
    for (OF_DeviceTreeNode* c = n->children; c; c = c->sibling) out.push_back(c->name);
    return out;
  }
};

TEST(DeviceTree, NameOrderComparesUnitAddressesAsNumbers) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"/cpus/PowerPC@2", "/cpus/PowerPC@10", -1},
      {"/cpus/PowerPC@a", "/cpus/PowerPC@9", 1},
      {"/x@10/a", "/x@10/b", -1},
      {"/x@10", "/x@10", 0},
      {"/x@10,2", "/x@10,1", 1},  // equal numbers, the rests compared as text
      {"/memory", "/memory@0", -1},
      {"/name", "/device_type", 1},
  };
  for (const Case& c : cases) {
    int r = OF_Compare_Names(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(DeviceTree, ChildrenAreKeptInNameOrder) {
  Tree t;
  t.node("/cpus");
  t.node("/cpus/PowerPC@10");
  t.node("/cpus/PowerPC@2");
  for (const char* p : {"name", "device_type", "compatible"})
    OF_AddNode_Property(&t.tree, "/cpus", p, VALUE_STR, 0, "x");
  EXPECT_EQ(t.children("/cpus"),
            (std::vector<std::string>{"/cpus/PowerPC@2", "/cpus/PowerPC@10", "/cpus/compatible",
                                      "/cpus/device_type", "/cpus/name"}));
  OF_DeviceTreeNode* cpus = of_find_device(&t.tree, "/cpus");
  std::vector<std::string> props;
  for (OF_DeviceTreeNode* p = of_first_property(cpus); p; p = of_next_property(p))
    props.push_back(p->prop_name);
  EXPECT_EQ(props, (std::vector<std::string>{"compatible", "device_type", "name"}));
  EXPECT_EQ(std::string(of_first_child(cpus)->name), "/cpus/PowerPC@2");
  EXPECT_EQ(std::string(of_next_sibling(of_first_child(cpus))->name), "/cpus/PowerPC@10");
  EXPECT_EQ(of_next_sibling(of_next_sibling(of_first_child(cpus))), nullptr);
}

TEST(DeviceTree, ASecondRecordOfAPathReplacesTheFirst) {
  Tree t;
  OF_DeviceTreeNode* first = t.node("/a");
  int old_id = first->id;
  t.node("/a/b");
  OF_DeviceTreeNode* second = t.node("/a");
  EXPECT_EQ(t.children("/"), std::vector<std::string>{"/a"});
  EXPECT_EQ(of_handle_to_device_node(&t.tree, old_id), nullptr);
  EXPECT_EQ(of_handle_to_device_node(&t.tree, second->id), second);
  int in_list = 0;
  for (OF_DeviceTreeNode* n = t.tree.first; n; n = n->list_next)
    in_list += strcmp(n->name, "/a") == 0;
  EXPECT_EQ(in_list, 1);
  // The new record takes over the old one's children.
  ASSERT_NE(second->children, nullptr);
  EXPECT_EQ(second->children->parent, second);
  EXPECT_EQ(t.tree.num_nodes, 4u);
}

TEST(DeviceTree, APropertyAndANodeOfOnePathDoNotReplaceEachOther) {
  Tree t;
  t.node("/cpus");
  t.node("/cpus/PowerPC@0");
  OF_AddNode_Property(&t.tree, "", "model", VALUE_STR, 0, "m");
  // A property named like the node, and a node named like the property.
  EXPECT_EQ(OF_AddNode_Property(&t.tree, "", "cpus", VALUE_INT, 1, nullptr), nullptr);
  EXPECT_EQ(t.node("/model"), nullptr);
  EXPECT_EQ(t.children("/cpus"), std::vector<std::string>{"/cpus/PowerPC@0"});
  EXPECT_EQ(std::string(of_find_property(t.tree.top, "model")->stringValue), "m");
  EXPECT_EQ(t.tree.num_nodes, 4u);
}

// Paths past the 99-character field are refused, not cut: two long property
// names alike in their first characters (as a guest's setprop may give) kept
// replacing each other, and a cut node could not be found by its path.
TEST(DeviceTree, PathsPastTheFieldAreRefused) {
  Tree t;
  std::string node = "/" + std::string(80, 'n');
  ASSERT_NE(t.node(node.c_str()), nullptr);
  std::string a = std::string(30, 'p') + "-a", b = std::string(30, 'p') + "-b";
  EXPECT_EQ(OF_AddNode_Property(&t.tree, node.c_str(), a.c_str(), VALUE_INT, 1, nullptr), nullptr);
  EXPECT_EQ(OF_AddNode_Property(&t.tree, node.c_str(), b.c_str(), VALUE_INT, 2, nullptr), nullptr);
  EXPECT_EQ(t.node((node + "/" + std::string(30, 'c')).c_str()), nullptr);
  EXPECT_TRUE(t.children(node.c_str()).empty());
  // The longest path that fits is kept whole.
  std::string fits = node + "/" + std::string(99 - node.size() - 1, 'f');
  ASSERT_NE(t.node(fits.c_str()), nullptr);
  EXPECT_NE(of_find_device(&t.tree, fits.c_str()), nullptr);
}

TEST(DeviceTree, LookupsByPathFindNodesOnlyAndByHandleFindAnyRecord) {
  Tree t;
  t.node("/chosen");
  OF_DeviceTreeNode* p = OF_AddNode_Property(&t.tree, "/chosen", "bootargs", VALUE_STR, 0, "rw");
  EXPECT_EQ(of_find_device(&t.tree, "/chosen/bootargs"), nullptr);
  EXPECT_EQ(of_handle_to_device_node(&t.tree, p->id), p);
  EXPECT_EQ(of_handle_to_device_node(&t.tree, 0), nullptr);
  EXPECT_EQ(of_handle_to_device_node(&t.tree, 999), nullptr);
  // A record whose parent does not exist is refused.
  EXPECT_EQ(OF_AddNode(&t.tree, "/nowhere/x", VALUE_INT, 1, nullptr), nullptr);
}

TEST(DeviceTree, ArraySettersIgnoreIndicesOutOfRangeAndOtherKinds) {
  Tree t;
  t.node("/n");
  OF_DeviceTreeNode* n = of_find_device(&t.tree, "/n");
  OF_DeviceTreeNode* a = of_add_array_property(n, "a", 3);
  ASSERT_NE(a, nullptr);
  for (int i : {-1, 0, 2, 3}) of_set_array_property(a, i, 7);
  of_set_array64_property(a, 1, 9);  // wrong kind
  const uint32_t* v = static_cast<const uint32_t*>(a->refdata);
  EXPECT_EQ(v[0], 7u);
  EXPECT_EQ(v[1], 0u);
  EXPECT_EQ(v[2], 7u);
  // A path beyond the field is refused.
  EXPECT_EQ(of_add_int_property(n, std::string(98, 'x').c_str(), 1), nullptr);
}

TEST(DeviceTree, ComputedKindNames) {
  EXPECT_EQ(OF_ENUM_name2id("memory_map"), 5u);
  EXPECT_EQ(OF_ENUM_name2id("nothing"), 0xFFFFFFFFu);
  EXPECT_STREQ(OF_ENUM_id2name(9), "Name for 9 not found");
  EXPECT_STREQ(OF_ENUM_id2name(7), "PCI_RANGES");
}

// The unclaimed-memory list of a machine record.
struct Regions {
  std::unique_ptr<GenericMachine> M = std::make_unique<GenericMachine>();
  MCM mcm{};
  Regions() { mcm.M = M.get(); }
  ~Regions() { of_free_region_list(M.get()); }
  std::string list() {
    std::string out;
    of_sort_region_list(&mcm);
    for (auto* r = static_cast<of_unclaimed_region*>(M->of_available_memory_list); r; r = r->next)
      out += std::to_string(r->start) + "+" + std::to_string(r->size) + " ";
    return out;
  }
};

TEST(ClaimedMemory, ClaimsSplitAndShrinkRegionsAndReleasesMergeThem) {
  Regions r;
  EXPECT_EQ(of_add_available_region(&r.mcm, 0, 1000), 0u);
  EXPECT_EQ(of_add_available_region(&r.mcm, 2000, 1000), 0u);
  EXPECT_EQ(of_add_available_region(&r.mcm, 500, 1000), 0xFFFFFFFFu);  // overlaps
  EXPECT_EQ(r.list(), "0+1000 2000+1000 ");
  // Claims at a region's start, inside it, at its end; a range before a
  // region's start fails.
  struct Claim {
    uint64_t start, size;
    int ok;
    const char* after;
  } claims[] = {
      {0, 1000, 1, "1000+0 2000+1000 "},  // the whole first region: an empty one stays
      {2100, 100, 1, "1000+0 2000+100 2200+800 "}, {2900, 100, 1, "1000+0 2000+100 2200+700 "},
      {1900, 200, 0, "1000+0 2000+100 2200+700 "}, {2300, 1000, 0, "1000+0 2000+100 2200+700 "},
  };
  for (const Claim& c : claims) {
    EXPECT_EQ(of_claim_region(&r.mcm, c.start, c.size), c.ok) << c.start;
    EXPECT_EQ(r.list(), c.after) << c.start;
  }
  of_release_region(&r.mcm, 2100, 100);
  of_release_region(&r.mcm, 0, 1000);
  of_release_region(&r.mcm, 2900, 100);
  EXPECT_EQ(r.list(), "0+1000 2000+1000 ");
}

}  // namespace
