// Tag stacks, guest process tracking and the Oxtel loader list: the support
// calls on a whole machine, and the stores behind them.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/oxtel_loader_list.h"
#include "firmware/process_tree.h"
#include "firmware/tag_stacks.h"
#include "machine/generic_machine.h"
#include "processor/thread_state.h"
#include "services_fixture.h"

namespace {

constexpr uint64_t NO_HANDLE = 0xFFFFFFFFull;

std::string pool_dump() {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  TSPool_Print(f);
  fclose(f);
  std::string s(text, size);
  free(text);
  return s;
}

struct TagStacks : Services {
  void SetUp() override {
    Services::SetUp();
    TSPool_Delete();
  }
  void TearDown() override {
    TSPool_Delete();
    Services::TearDown();
  }
};

TEST_F(TagStacks, GrowAndShrinkInStepsOfTen) {
  TSPool_Handle h = TSPool_NewStack(nullptr);
  ASSERT_EQ(h, 0u);
  EXPECT_STREQ(TStack_GetName(h), "<0>");
  // {tags pushed, capacity}: the tenth push grows the stack before storing.
  for (int i = 1; i <= 10; i++) {
    ASSERT_TRUE(TStack_Push(h, "t"));
    EXPECT_EQ(TStack_GetCapacity(h), i < 10 ? 10u : 20u) << i << " tags";
  }
  char top[TSTACK_TAG_SIZE];
  // Top 9 down to 4: the capacity shrinks once it exceeds the top by more
  // than 15.
  for (int top_after = 8; top_after >= 4; top_after--) {
    ASSERT_TRUE(TStack_Pop(h, top));
    EXPECT_EQ(TStack_GetCapacity(h), top_after > 4 ? 20u : 10u) << "top " << top_after;
  }
  EXPECT_EQ(TStack_GetDepth(h), 5u);
}

TEST_F(TagStacks, Dumps) {
  EXPECT_EQ(pool_dump(), "Stack Pool is uninitialized\n");
  TSPool_Handle a = TSPool_NewStack("alpha");
  TSPool_Handle b = TSPool_NewStack(nullptr);
  TSPool_Handle c = TSPool_NewStack("gamma");
  TStack_Push(c, "one");
  TStack_Push(c, "two");
  TSPool_DeleteStack(b);
  (void)a;
  EXPECT_EQ(pool_dump(),
            "Pool: Search range [0..2]\n"
            "Pool: Slack = 10\n"
            "Pool: Stacks...\n"
            "\tStack[0]: 'alpha'- EMPTY, slack = 10\n"
            "\tSlot[1]: FREE\n"
            "\tStack[2]: top = 1 (2 depth), slack = 10\n"
            "\t\ttag[1]- 'two'\n"
            "\t\ttag[0]- 'one'\n");
}

TEST_F(TagStacks, GuestNamesAndBuffers) {
  put_string(DATA, "abcdefgh");
  // The name is cut to the length the guest gives.
  uint64_t h = call(43, DATA, 3);
  ASSERT_NE(h, NO_HANDLE);
  EXPECT_STREQ(TStack_GetName((TSPool_Handle)h), "abc");
  EXPECT_EQ(call(46, h, DATA, 5), 1u);
  EXPECT_EQ(call(49), h);
  // A top written into 4 bytes keeps 3 characters and the NUL.
  sim.write_mem(DATA + 0x100, "XXXXXXXX", 8);
  EXPECT_EQ(call(48, h, DATA + 0x100, 4), 1u);
  EXPECT_EQ(std::string((const char*)sim.mem(DATA + 0x100, 8).data(), 8),
            std::string("abc\0XXXX", 8));
  // Untranslatable addresses: no stack, no push, and a pop that still pops.
  EXPECT_EQ(call_unmapped(43, DATA, 3), NO_HANDLE);
  EXPECT_EQ(call(49), NO_HANDLE);
  EXPECT_EQ(call_unmapped(46, h, DATA, 3), 0u);
  EXPECT_EQ(call_unmapped(47, h, DATA, 8), 0u);
  EXPECT_EQ(call(59, h), 0u);
}

TEST_F(TagStacks, FullPoolGivesTheFailureValue) {
  for (uint32_t i = 0; i < TSPOOL_MAX_STACKS; i++) ASSERT_EQ(call(43), i);
  EXPECT_EQ(call(43), NO_HANDLE);
  TSPool_DeleteStack(17);
  EXPECT_EQ(call(43), 17u);
  // The tag budget is shared by all stacks: pushes fail when it is spent.
  TSPool_Delete();
  TSPool_Handle h = TSPool_NewStack("deep");
  uint64_t pushed = 0;
  while (TStack_Push(h, "t")) pushed++;
  EXPECT_GT(pushed, TSPOOL_MAX_TAG_SLOTS - 20);
  EXPECT_EQ(TSPool_NewStack("more"), TSPOOL_NO_HANDLE);
  char top[TSTACK_TAG_SIZE];
  EXPECT_TRUE(TStack_Pop(h, top));
  EXPECT_STREQ(top, "t");
}

// ----- process tracking -----

struct Processes : Services {
  ProcessTree* tree = nullptr;
  void SetUp() override {
    Services::SetUp();
    PT_Quit(sim.M->processTree);
    tree = sim.M->processTree = PT_Init(sim.M);
    sim.T->cur_pid = 0;
  }
  // The pids of a chain, newest first.
  std::vector<int> chain(mpid_t pid) {
    std::vector<int> v;
    for (Process* p = tree->pidIndex[pid]; p; p = p->next) v.push_back(p->state);
    return v;
  }
  std::vector<std::string> files(mpid_t pid) {
    std::vector<std::string> v;
    for (LoadedFile* f = PT_Find(tree, pid)->file; f; f = f->next)
      v.push_back(std::string(f->filename) + "#" + std::to_string(f->index));
    return v;
  }
};

TEST_F(Processes, CreationKillAndReuse) {
  call(101, 1, 5, 0x20);  // parent 1 is unknown: the root adopts 5
  ASSERT_TRUE(tree->root);
  Process* p5 = PT_Find(tree, 5);
  ASSERT_TRUE(p5);
  EXPECT_EQ(p5->parent, tree->root);
  EXPECT_EQ(p5->ppid, 1);
  EXPECT_EQ(p5->flags, 0x20);
  EXPECT_EQ(tree->processes, 2);
  EXPECT_EQ(call(106, 0, 5), 106u);  // a live pid keeps its record
  EXPECT_EQ(chain(5), std::vector<int>{PS_CREATED});
  call(105, 5);
  call(106, 0, 5);
  EXPECT_EQ(chain(5), (std::vector<int>{PS_CREATED, PS_KILLED}));
  // Ids outside the index make nothing.
  for (int64_t pid : {-1L, 32768L, 0x100000005L}) call(101, 0, (uint64_t)pid);
  call(101, (uint64_t)-7, 9);
  EXPECT_EQ(tree->processes, 3);
  EXPECT_FALSE(PT_Find(tree, 9));
}

TEST_F(Processes, FilesFollowTheCurrentProcess) {
  put_string(DATA, "vmlinux");
  put_string(DATA + 0x10, "libc.so");
  put_string(DATA + 0x20, "app");
  call(101, 0, 3);
  // No current process on the thread: nothing is recorded.
  call_with(124, {DATA + 0x20, 3, 0x1000, 0x100, 5, 0, 0});
  EXPECT_TRUE(files(3).empty());
  call(104, 0, 3);
  EXPECT_EQ(sim.T->cur_pid, 3u);
  for (uint64_t name : {DATA + 0x20, DATA, DATA + 0x10})
    call_with(124, {name, 7, 0x1000, 0x100, 5, 0, 0});
  EXPECT_STREQ(PT_Find(tree, 3)->execname, "app");
  EXPECT_EQ(files(3), (std::vector<std::string>{"app#0", "vmlinux#1", "libc.so#2"}));
  // A child inherits the files, but its name is its parent's.
  call(101, 3, 4);
  EXPECT_EQ(files(4), files(3));
  EXPECT_STREQ(PT_Find(tree, 4)->execname, "app");
  // exec keeps only the kernel image.
  call(103, 3, DATA + 0x10, 7);
  EXPECT_EQ(files(3), std::vector<std::string>{"vmlinux#1"});
  EXPECT_STREQ(PT_Find(tree, 3)->execname, "libc.so");
  EXPECT_EQ(PT_Find(tree, 3)->state, PS_EXECD);
  // Names that cannot be read answer 0 and change nothing.
  EXPECT_EQ(call_unmapped(103, 3, DATA, 7), 0u);
  EXPECT_EQ(call_with(124, {0, 7, 0, 0, 0, 0, 0}), 124u);
}

TEST_F(Processes, RemovingAProcessHandsItsChildrenToTheRoot) {
  PT_NewProcess(tree, 2, 0, 0);
  PT_NewProcess(tree, 6, 2, 0);
  PT_NewProcess(tree, 8, 2, 0);
  RemoveSingleProcessInfo(tree, PT_Find(tree, 2));
  EXPECT_FALSE(PT_Find(tree, 2));
  std::vector<int> root_children;
  for (Process* c = tree->root->children; c; c = c->next_sibling) {
    root_children.push_back(c->pid);
    EXPECT_EQ(c->ppid, 0);
    EXPECT_EQ(c->parent, tree->root);
  }
  EXPECT_EQ(root_children, (std::vector<int>{6, 8}));
}

TEST_F(Processes, FullTreeAnswersZero) {
  // Kill and re-create one pid until the tree holds its limit of records.
  while (tree->processes < PT_MAX_RECORDS) {
    PT_NewProcess(tree, 11, 0, 0);
    PT_KillProcess(tree, 11);
  }
  EXPECT_EQ(call(101, 0, 12), 0u);
  EXPECT_FALSE(PT_Find(tree, 12));
}

TEST_F(Processes, PidTrackingCounts) {
  put_string(DATA, "name");
  call(129, 40, DATA, 4);
  call(129, 40, DATA, 4);
  call(130, 40);
  ASSERT_TRUE(trackpid_find(40));
  EXPECT_EQ(trackpid_find(40)->count, 1);
  call(104, 0, 40);
  EXPECT_EQ(sim.T->trackpid, trackpid_find(40));
  // The last stop frees the record; the thread forgets it.
  call(130, 40);
  EXPECT_FALSE(trackpid_find(40));
  EXPECT_EQ(sim.T->trackpid, nullptr);
  EXPECT_EQ(call_unmapped(129, 41, DATA, 4), 0u);
  EXPECT_FALSE(trackpid_find(41));
}

// ----- the Oxtel loader list -----

std::string printed;
int capture(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char buf[512];
  int n = vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  printed += buf;
  return n;
}

void put_be(std::vector<uint8_t>& image, size_t at, uint64_t v, int n) {
  if (image.size() < at + n) image.resize(at + n);
  for (int i = n - 1; i >= 0; i--, v >>= 8) image[at + i] = (uint8_t)v;
}

struct Oxtel_Entry {
  uint64_t text, text_len, data, data_len;
  std::string path, member;
};

// A process-entry image in the kernel's big-endian form.
std::vector<uint8_t> entry_image(uint32_t pid, uint32_t ppid, bool is64,
                                 const std::vector<Oxtel_Entry>& entries) {
  std::vector<uint8_t> image(84, 0);
  put_be(image, 4, pid, 4);
  put_be(image, 8, ppid, 4);
  image[12] = is64;
  for (int i = 0; i < 16; i++) put_be(image, 20 + 4 * i, 0x100 + i, 4);
  for (const Oxtel_Entry& e : entries) {
    size_t at = image.size();
    size_t names = at + (is64 ? 48 : 24);
    if (is64) {
      put_be(image, at + 16, e.text, 8);
      put_be(image, at + 24, e.text_len, 8);
      put_be(image, at + 32, e.data, 8);
      put_be(image, at + 40, e.data_len, 8);
    } else {
      put_be(image, at + 8, e.text, 4);
      put_be(image, at + 12, e.text_len, 4);
      put_be(image, at + 16, e.data, 4);
      put_be(image, at + 20, e.data_len, 4);
    }
    image.resize(names);
    for (char c : e.path + '\0' + e.member + '\0') image.push_back((uint8_t)c);
    put_be(image, at, image.size() - at, 4);
  }
  put_be(image, image.size(), 0, 4);
  return image;
}

struct Oxtel : ::testing::Test {
  void SetUp() override {
    oxtel_clear();
    printed.clear();
  }
  void TearDown() override { oxtel_clear(); }
  OxtelProcess* add(uint32_t pid, uint32_t ppid, bool is64, std::vector<Oxtel_Entry> entries) {
    std::vector<uint8_t> image = entry_image(pid, ppid, is64, entries);
    return add_oxtel_process(nullptr, image.data(), image.size());
  }
};

TEST_F(Oxtel, ProcessesInPidOrderAndTheirModules) {
  add(7, 0, false, {{0x10000000, 0x100, 0x20000000, 0x80, "/bin/init", ""}});
  add(3, 7, true, {{0x1000, 0x10, 0x2000, 0x20, "/bin/sh", ""}});
  OxtelProcess* p5 = add(5, 7, false, {{0x10000000, 4, 0x30000000, 4, "/usr/bin/app", ""}});
  std::vector<uint32_t> pids;
  for (OxtelProcess* p = OxtelProcessAnchor; p; p = p->next) pids.push_back(p->pid);
  EXPECT_EQ(pids, (std::vector<uint32_t>{3, 5, 7}));
  // Segment ids of a 32-bit entry come from the registers its addresses select.
  EXPECT_EQ(p5->load_list->text_segment, 0x101u);
  EXPECT_EQ(p5->load_list->data_segment, 0x103u);
  EXPECT_EQ(find_oxtel_process(3)->load_list->text_segment, ~0ull);
  // Adding 5 again reuses its record and replaces its modules.
  EXPECT_EQ(add(5, 7, false,
                {{0x10000000, 4, 0x20000000, 4, "/usr/lib/libc.a", "shr.o"},
                 {0x10001000, 4, 0x20001000, 4, "/usr/bin/app", ""}}),
            p5);
  EXPECT_STREQ(p5->load_list->path, "/usr/lib/libc.a[shr.o]");
  EXPECT_STREQ(p5->load_list->basename, "libc.a[shr.o]");
  EXPECT_EQ(find_load_list_element(nullptr, "app"), p5->load_list->next);

  ShowProcessTree(capture);
  EXPECT_EQ(printed, "pid 3  sh\n");  // the first record's tree: 3 has no children
  printed.clear();
  ShowLoadList(capture, "12");
  ShowLoadList(capture, "/bin/init");
  EXPECT_EQ(printed,
            "process 12 not found\n"
            "pid 7  init\n"
            "    /bin/init  text (vsid 0x0000000000000101, ea 0x0000000010000000)  data (vsid "
            "0x0000000000000102, ea 0x0000000020000000)\n");
  printed.clear();
  add_load_list_element(nullptr, nullptr, "/unix", "", 1, 2, 3, 4, 5, 6);
  ShowLoadList(capture, "0");
  EXPECT_EQ(printed,
            "kernel load list:\n    /unix  text (vsid 0x0000000000000001, ea 0x0000000000000002)  "
            "data (vsid 0x0000000000000004, ea 0x0000000000000005)\n");
  printed.clear();
  ShowAddresses(capture, "/bin/init /lib/init");
  ShowAddresses(capture, "/usr/lib/libc.a[shr.o] /x/app");
  EXPECT_EQ(printed,
            "32 0x0000000010000000 0x0000000020000000"
            "32 0x0000000010001000 0x0000000020001000");
}

TEST_F(Oxtel, TreeOfParentsAndChildren) {
  add(1, 0, false, {{0, 0, 0, 0, "/init", ""}});
  add(2, 1, false, {{0, 0, 0, 0, "/a", ""}});
  add(3, 2, false, {{0, 0, 0, 0, "/b", ""}});
  add(4, 1, false, {});
  // A process that names itself or its own child as parent links nowhere
  // new and is printed once.
  add(5, 5, false, {});
  ShowProcessTree(capture);
  EXPECT_EQ(printed, "pid 1  init\n  pid 4  \n  pid 2  a\n    pid 3  b\n");
}

TEST_F(Oxtel, MalformedImagesStayInsideTheirBytes) {
  std::vector<uint8_t> image = entry_image(9, 0, false, {{1, 2, 3, 4, "/p", "m"}});
  // An offset past the image, a path without its NUL, and a short header.
  std::vector<uint8_t> past = image;
  put_be(past, 84, 0x10000, 4);
  past.resize(84 + 24 + 2);
  EXPECT_TRUE(add_oxtel_process(nullptr, past.data(), past.size()));
  EXPECT_EQ(find_oxtel_process(9)->load_list, nullptr);
  std::vector<uint8_t> no_nul(image.begin(), image.begin() + 84 + 24 + 1);
  put_be(no_nul, 84, 1000, 4);
  EXPECT_TRUE(add_oxtel_process(nullptr, no_nul.data(), no_nul.size()));
  EXPECT_EQ(find_oxtel_process(9)->load_list, nullptr);
  EXPECT_EQ(add_oxtel_process(nullptr, image.data(), 83), nullptr);
  EXPECT_TRUE(add_oxtel_process(nullptr, image.data(), image.size()));
  EXPECT_STREQ(find_oxtel_process(9)->load_list->path, "/p[m]");
  delete_oxtel_process(9);
  EXPECT_EQ(find_oxtel_process(9), nullptr);
}

}  // namespace
