// The embedding interface where the example host cannot look: the memory
// device's sizes, growing the machine for a thread index, the instance's
// disk record, stale handles, ready-queue jobs, the arguments of a nest MMU
// checkout and the host's callback triggers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "libsim/libsim.h"
#include "libsim/lsd.h"
#include "machine/memory_map.h"

namespace {

std::vector<uint8_t> memory(1 << 16);
std::string messages;

int host_read(ThreadState*, uint64_t pa, int64_t size, uint8_t* buf) {
  if (pa + (uint64_t)size > memory.size()) return 0;
  memcpy(buf, &memory[pa], (size_t)size);
  return 1;
}
int host_write(ThreadState*, uint64_t pa, int64_t size, uint8_t* buf) {
  if (pa + (uint64_t)size > memory.size()) return 0;
  memcpy(&memory[pa], buf, (size_t)size);
  return 1;
}
void* no_pointer(ThreadState*, uint64_t) { return nullptr; }
int sink(uint64_t, uint32_t, const char* text) {
  messages += text;
  return 0;
}

struct Instance : ::testing::Test {
  vLIBSIM_data* lsd = nullptr;
  void SetUp() override {
    LIBSIM__RegisterOutputSink(sink, 0);
    LIBSIM__Init();
    lsd = LIBSIM__Create(1);
    ASSERT_NE(lsd, nullptr);
    messages.clear();
  }
  void TearDown() override { LIBSIM__Destroy(lsd); }
};

TEST_F(Instance, HostMemoryIsBigEndianAndOnlyOfTheInterfaceSizes) {
  ASSERT_EQ(LIBSIM__RegisterMemory(lsd, host_read, host_write, no_pointer), 1);
  MemoryClient* c = LSD_MemoryClient(lsd);
  ASSERT_NE(c, nullptr);
  memory[0x100] = 0x12;
  memory[0x101] = 0x34;
  uint64_t v = 0;
  EXPECT_EQ(Read_Mapped_Memory_Reg(c, 0x100, 2, &v, 0, 0), 1);
  EXPECT_EQ(v, 0x1234u);
  EXPECT_EQ(Write_Mapped_Memory_Reg(c, 0x200, 4, 0x11223344, 0, 0), 1);
  EXPECT_EQ(std::vector<uint8_t>(&memory[0x200], &memory[0x204]),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  // Three, five, six or seven bytes are not read as a made-up value.
  for (int size : {3, 5, 6, 7}) {
    v = 0xAA;
    EXPECT_EQ(Read_Mapped_Memory_Reg(c, 0x100, size, &v, 0, 0), 0) << size;
    EXPECT_EQ(v, 0xAAu) << size;
  }
  EXPECT_NE(messages.find("refused"), std::string::npos);
}

TEST_F(Instance, ThreadIndexGrowsTheMachine) {
  ThreadState* T = LIBSIM__AllocThread(lsd, 7);
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(LIBSIM__ProcNum(T), 7);
  EXPECT_EQ(LIBSIM__GetThread(lsd, 7), T);
  EXPECT_EQ(LIBSIM__AllocThread(lsd, -1), nullptr);
}

// Releasing memory cancels the reservations on every page the range touches,
// however short the range and wherever it starts.
TEST_F(Instance, ReleasedMemoryCancelsReservationsOnEveryTouchedPage) {
  ThreadState* T = LIBSIM__AllocThread(lsd, 0);
  ASSERT_NE(T, nullptr);
  struct Case {
    uint64_t pa, length;
    unsigned kept;
  } cases[] = {
      {0x11000, 0x100, 1},   // another page
      {0x10FF0, 0x20, 0},    // a short range over the end of the page
      {0x10010, 1, 0},       // one byte
      {0x0F000, 0x1000, 1},  // the page before, exactly
      {0x10010, 0, 1},       // nothing
  };
  for (const Case& c : cases) {
    LIBSIM__SetReservationAddress(T, 0x10010);
    LIBSIM__SetReservationBit(T, 1);
    ASSERT_EQ(LIBSIM__GetReservationBit(T), 1u);
    EXPECT_EQ(LIBSIM__GetReservationAddress(T) & 0xFFF, 0u);  // granule-aligned
    LIBSIM__ReleaseMemory(lsd, c.pa, c.length);
    EXPECT_EQ(LIBSIM__GetReservationBit(T), c.kept) << std::hex << c.pa << " " << c.length;
    LIBSIM__SetReservationBit(T, 0);
  }
}

TEST_F(Instance, DiskRecord) {
  EXPECT_EQ(LIBSIM__Set_BogusDisk(lsd, "", nullptr, nullptr), 1);
  LIBSIM_DiskConfig* d = LIBSIM__Get_BogusDisk(lsd);
  EXPECT_STREQ(d->mode, "newcow");
  EXPECT_STREQ(d->cow_path, "simple.cow");
  EXPECT_EQ(d->cow_size, 1024);
  EXPECT_NE(messages.find("Skipping bogus disk"), std::string::npos);
  EXPECT_EQ(LIBSIM__Set_BogusDisk(lsd, "", "x.cow", "rw"), 1);
  EXPECT_STREQ(d->cow_path, "");
  EXPECT_EQ(d->cow_size, 0);
  EXPECT_EQ(LIBSIM__Set_BogusDisk(lsd, "", nullptr, "much-too-long-mode"), 0);
  EXPECT_EQ(LIBSIM__Set_BogusDisk(nullptr, "", nullptr, nullptr), 0);
}

TEST(Modes, NamesMatchWithoutCaseOrSpaces) {
  struct Case {
    const char* name;
    unsigned id;
  } cases[] = {{"fastest", 1},        {"TURBO", 1},       {"simple warmup", LIBSIM_NOT_FOUND},
               {"Simple_ Warmup", 8}, {"cache_only", 11}, {"TURBO_WARMUP", LIBSIM_NOT_FOUND},
               {"", LIBSIM_NOT_FOUND}};
  for (const Case& c : cases) EXPECT_EQ(LIBSIM__GetMode_ID_for_name(c.name), c.id) << c.name;
  EXPECT_EQ(LIBSIM__SetMode(nullptr, "nonsense"), 0u);
}

TEST(Handles, UnknownHandlesAreRefused) {
  LIBSIM__RegisterOutputSink(sink, 0);
  LIBSIM__Init();
  int not_a_thread = 0;
  auto* bogus = reinterpret_cast<ThreadState*>(&not_a_thread);
  EXPECT_EQ(LIBSIM__GetGPR(bogus, 1), ~0ull);
  EXPECT_EQ(LIBSIM__ThreadName(nullptr), nullptr);
  EXPECT_EQ(LIBSIM__EnableThread(bogus), 0);
}

// A host's callback triggers fire on a real run: a PC and a real-PC trigger
// on two words of a small program, real load and store triggers on the word
// it stores and loads back; cleared triggers stay quiet on a second run.
struct Hit {
  uint64_t address;
  int length;
  uint64_t value;
};
std::vector<std::pair<std::string, Hit>> hits;
int note_hit(void* data, ThreadState*, uint64_t address, int length, int, uint64_t value) {
  hits.push_back({static_cast<const char*>(data), {address, length, value}});
  return 0;
}

// The program on the fixture's host memory, with a thread of the instance
// that runs it; run() runs its first three words from the start.
struct StoreLoadProgram : Instance {
  ThreadState* T = nullptr;
  void SetUp() override {
    Instance::SetUp();
    // li r3,5; stw r3,0x2000(0); lwz r4,0x2000(0); b .
    const uint32_t program[] = {0x38600005, 0x90602000, 0x80802000, 0x48000000};
    std::fill(memory.begin(), memory.end(), 0);
    for (size_t i = 0; i < std::size(program); i++)
      for (int b = 0; b < 4; b++)
        memory[0x1000 + 4 * i + b] = (uint8_t)(program[i] >> (24 - 8 * b));
    ASSERT_EQ(LIBSIM__UpdatePropertyValue(lsd, "memory_size", "64K"), 1);
    ASSERT_EQ(LIBSIM__RegisterMemory(lsd, host_read, host_write, no_pointer), 1);
    T = LIBSIM__AllocThread(lsd, 0);
    ASSERT_NE(T, nullptr);
    ASSERT_EQ(LIBSIM__EnableThread(T), 1);
  }
  void run() {
    hits.clear();
    LIBSIM__EXSR_Set(T, LIBSIM__EXSR_Number("MSR"), 0x9000000000000000ull);
    LIBSIM__SetPC(T, 0x1000);
    LIBSIM__StepLimit(T, 3);
    LIBSIM__Run(lsd);
    EXPECT_EQ(LIBSIM__GetPC(T), 0x100Cu) << messages;
    EXPECT_EQ(LIBSIM__GetGPR(T, 4), 5u);
  }
};

TEST_F(StoreLoadProgram, CallbackTriggersFireAndClear) {
  char pc[] = "pc", real_pc[] = "real_pc", read[] = "read", write[] = "write";
  EXPECT_EQ(LIBSIM__SetCallbackTrigger_PC(lsd, 0x1008, note_hit, pc), 1);
  EXPECT_EQ(LIBSIM__SetCallbackTrigger_RealPC(lsd, 0x1004, note_hit, real_pc), 1);
  Memory_Trigger* r = LIBSIM__SetCallbackTrigger_RealRead(lsd, 0x2000, 0x2003, note_hit, read);
  Memory_Trigger* w = LIBSIM__SetCallbackTrigger_RealWrite(lsd, 0x2000, 0x2003, note_hit, write);
  EXPECT_NE(r, nullptr);
  EXPECT_NE(w, nullptr);
  EXPECT_NE(r, w);
  // A second equal trigger shares the record; the clear below removes both.
  EXPECT_EQ(LIBSIM__SetCallbackTrigger_RealRead(lsd, 0x2000, 0x2003, note_hit, read), r);
  // Without a callback nothing is set.
  EXPECT_EQ(LIBSIM__SetCallbackTrigger_PC(lsd, 0x1000, nullptr, pc), 0);
  EXPECT_EQ(LIBSIM__SetCallbackTrigger_RealWrite(lsd, 0x3000, 0x3003, nullptr, write), nullptr);

  run();
  std::vector<std::string> kinds;
  for (const auto& h : hits) kinds.push_back(h.first);
  EXPECT_EQ(kinds, (std::vector<std::string>{"real_pc", "write", "pc", "read"}));
  for (const auto& h : hits) {
    if (h.first == "pc") {
      EXPECT_EQ(h.second.address, 0x1008u);
    }
    if (h.first == "real_pc") {
      EXPECT_EQ(h.second.address, 0x1004u);
    }
    if (h.first == "read" || h.first == "write") {
      EXPECT_EQ(h.second.address, 0x2000u) << h.first;
      EXPECT_EQ(h.second.length, 4) << h.first;
    }
  }

  EXPECT_EQ(LIBSIM__ClearCallbackTrigger_PC(lsd, 0x1008), 0);
  EXPECT_EQ(LIBSIM__ClearCallbackTrigger_RealPC(lsd, 0x1004), 0);
  EXPECT_EQ(LIBSIM__ClearCallbackTrigger_RealRead(lsd, 0x2000, 0x2003), nullptr);
  EXPECT_EQ(LIBSIM__ClearCallbackTrigger_RealWrite(lsd, 0x2000, 0x2003), nullptr);
  run();
  EXPECT_TRUE(hits.empty());

  // Clearing all of a kind: the real form takes the real-PC and real memory
  // triggers, the effective form the PC triggers.
  LIBSIM__SetCallbackTrigger_PC(lsd, 0x1008, note_hit, pc);
  LIBSIM__SetCallbackTrigger_RealPC(lsd, 0x1004, note_hit, real_pc);
  LIBSIM__SetCallbackTrigger_RealWrite(lsd, 0x2000, 0x2003, note_hit, write);
  LIBSIM__ClearAllBreakpoints_Real(lsd);
  run();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].first, "pc");
  LIBSIM__ClearAllBreakpoints_Effective(lsd);
  run();
  EXPECT_TRUE(hits.empty());
}

// A run that a callback asks for inside the run is refused, and the run goes
// on to its own stop: the refused run stopped it at the callback's word.
vLIBSIM_data* nested_lsd = nullptr;
int run_again(void* data, ThreadState* T, uint64_t address, int length, int kind, uint64_t value) {
  LIBSIM__Run(nested_lsd);
  return note_hit(data, T, address, length, kind, value);
}

TEST_F(StoreLoadProgram, ARunInsideTheRunIsRefused) {
  nested_lsd = lsd;
  char pc[] = "pc";
  EXPECT_EQ(LIBSIM__SetCallbackTrigger_PC(lsd, 0x1004, run_again, pc), 1);
  run();
  EXPECT_EQ(hits.size(), 1u);
  EXPECT_NE(messages.find("is running already: a run cannot start inside its run"),
            std::string::npos)
      << messages;
}

// Before the machine exists the clear-all calls build nothing.
TEST_F(Instance, ClearAllBreakpointsLeavesAnInstanceWithoutMachineAlone) {
  LIBSIM__ClearAllBreakpoints_Real(lsd);
  LIBSIM__ClearAllBreakpoints_Effective(lsd);
  EXPECT_EQ(lsd->machine, nullptr);
  LIBSIM__ClearAllBreakpoints_Real(nullptr);
  EXPECT_EQ(LIBSIM__SetCallbackTrigger_PC(nullptr, 0x1000, note_hit, nullptr), 0);
}

}  // namespace

// The ready-queue jobs of the instance's event kernel: listed by name, tick
// and position, and a named job moved (an unknown name moves nothing).
TEST_F(Instance, ReadyQueueJobs) {
  ASSERT_NE(LIBSIM__PBIC_Create(lsd, 0, 5, 0x6200000000ull, 0x10000), nullptr);  // its job is ready
  int count = -1;
  int n = LIBSIM__RQ_Job_Count(lsd, &count);
  ASSERT_GT(n, 0);
  EXPECT_EQ(count, n);
  std::unique_ptr<char[][128]> names(new char[n][128]);
  std::vector<uint64_t> ticks(n);
  std::vector<uint32_t> positions(n);
  ASSERT_EQ(LIBSIM__RQ_Job_Data(lsd, names.get(), ticks.data(), positions.data()), n);
  int found = -1;
  for (int i = 0; i < n; i++)
    if (!strcmp(names[i], "PBIC_0_5")) found = i;
  ASSERT_GE(found, 0);
  EXPECT_EQ(LIBSIM__RQ_Job_Set_Data(lsd, "no such job", 9, 0), 0);
  EXPECT_EQ(LIBSIM__Interrupts_Set(lsd, 0, "no such job", 9, 0), 0);
  EXPECT_EQ(LIBSIM__Interrupts_Set(lsd, 0, "PBIC_0_5", ticks[found] + 9, 0), 1);
  EXPECT_EQ(LIBSIM__RQ_Job_Count(lsd, nullptr), n);
}

// Requests placed on a PBIC's queue through the library wake its job, which
// takes them at its next run (with no work function installed it drops
// them); until then they are queued and read back.
TEST_F(Instance, PbicQueueSetWakesItsJob) {
  PBICState* pbic = LIBSIM__PBIC_Create(lsd, 0, 6, 0x6400000000ull, 0x10000);
  ASSERT_NE(pbic, nullptr);
  LIBSIM__CycleLimit(lsd, 10);
  LIBSIM__Run(lsd);  // the job starts and waits for requests
  uint8_t blocks[2 * 128] = {};
  blocks[1] = 1;  // type
  blocks[128 + 1] = 1;
  blocks[128 + 15] = 0x80;  // status block address
  ASSERT_EQ(LIBSIM__PBIC_FIFO_Set(pbic, 2, blocks, sizeof blocks), 1);
  EXPECT_EQ(LIBSIM__Get_PBIC_FIFO_Used_Count(pbic), 2);
  uint8_t back[2 * 128] = {};
  ASSERT_EQ(LIBSIM__PBIC_FIFO_Get(pbic, back, sizeof back), 1);
  EXPECT_EQ(back[128 + 15], 0x80);
  LIBSIM__CycleLimit(lsd, 10);
  LIBSIM__Run(lsd);
  EXPECT_EQ(LIBSIM__Get_PBIC_FIFO_Used_Count(pbic), 0);
}

// A checkout's arguments are checked before any register is borrowed.
TEST_F(Instance, NestCheckoutArguments) {
  ThreadState* T = LIBSIM__AllocThread(lsd, 0);
  ASSERT_NE(T, nullptr);
  uint64_t pa = 0, id = 0;
  uint32_t access = 0;
  struct Case {
    uint64_t* pa;
    uint64_t* id;
    uint32_t* access;
    int code;
    const char* message;
  } cases[] = {
      {&pa, nullptr, &access, LIBSIM_LOAD, "xlate_id pointer that is NULL"},
      {&pa, &id, nullptr, LIBSIM_LOAD, "access pointer that is NULL"},
      {nullptr, &id, &access, LIBSIM_LOAD, "PA pointer that is NULL"},
      {&pa, &id, &access, LIBSIM_IFETCH, "invalid func of 2"},
  };
  for (const Case& c : cases) {
    messages.clear();
    EXPECT_EQ(LIBSIM__ThreadTranslate_forNMMU(T, 0x1000, 0, 0, 0, 0, 0x400000, 0, 0, 0, c.pa,
                                              nullptr, c.id, c.access, nullptr, c.code),
              0);
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.message << ": " << messages;
  }
}

// The access a hashed checkout grants: the storage-protection table of the
// Power ISA, with the key chosen by the problem state.
TEST(NestCheckout, HashedPageProtection) {
  struct Case {
    uint8_t ks_kp_pp;
    bool problem_state;
    uint32_t access;
  } cases[] = {
      {0x00, false, LIBSIM_NMMU_ACC_READWRITE}, {0x02, false, LIBSIM_NMMU_ACC_READWRITE},
      {0x03, false, LIBSIM_NMMU_ACC_READONLY},  {0x22, false, LIBSIM_NMMU_ACC_READONLY},
      {0x08, false, LIBSIM_NMMU_ACC_NONE},      {0x09, false, LIBSIM_NMMU_ACC_READONLY},
      {0x0A, false, LIBSIM_NMMU_ACC_READWRITE}, {0x0B, false, LIBSIM_NMMU_ACC_READONLY},
      {0x2A, false, LIBSIM_NMMU_ACC_NONE},      {0x04, false, LIBSIM_NMMU_ACC_READWRITE},
      {0x04, true, LIBSIM_NMMU_ACC_NONE},       {0x08, true, LIBSIM_NMMU_ACC_READWRITE},
      {0x20, false, LIBSIM_NMMU_ACC_UNKNOWN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nest_hashed_access(c.ks_kp_pp, c.problem_state), c.access)
        << std::hex << (int)c.ks_kp_pp << (c.problem_state ? " problem" : " privileged");
}
