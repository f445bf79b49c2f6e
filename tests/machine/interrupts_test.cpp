// Interrupt lines, the interrupt controller and the PCI host bridge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_env.h"
#include "machine/interrupts.h"
#include "processor/mcm.h"

namespace {

struct LineEvent {
  uint32_t event, index;
};
std::vector<LineEvent> events;
// Stands in for whatever is wired to an interrupt line. It logs each call in order and answers 0;
// the log is global, so tests clear it before the part they measure.
uint64_t record(void*, uint32_t event, uint32_t index, uint32_t) {
  events.push_back({event, index});
  return 0;
}

TEST(IntHandler, UnboundLinesChangeNothing) {
  // The 70-character name is longer than the handler stores, and the next check pins the cut at 59
  // characters.
  IntHandler* h = IntHandler__New(std::string(70, 'n').c_str());
  EXPECT_EQ(strlen(h->name), 59u);
  EXPECT_EQ(IntHandler__isSetup(h), 0);
  IntHandler__Raise(h, 0, 1, "t");
  IntHandler__Message(h, 0, 1, "t");
  EXPECT_EQ(IntHandler__Status(h), 0u);
  EXPECT_EQ(IntHandler__State(h, 0, 1), 2u);
  IntHandler* copy = IntHandler__New("copy");
  IntHandler__Copy(copy, h);
  EXPECT_EQ(IntHandler__isSetup(copy), 1);
  EXPECT_EQ(IntHandler__State(copy, 0, 1), 2u);
  IntHandler__Set(h, record, nullptr);
  events.clear();
  IntHandler__Raise(h, 4, 9, "t");
  EXPECT_EQ(IntHandler__Status(h), 1u);
  // Asking for the state also reaches the bound function, which is why three events are expected
  // below: raise, state and lower. The query must leave the status alone.
  IntHandler__State(h, 0, 0);
  EXPECT_EQ(IntHandler__Status(h), 1u);
  IntHandler__Lower(h, 4, 9, "t");
  EXPECT_EQ(IntHandler__Status(h), 0u);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].event, IH_RAISE);
  EXPECT_EQ(events[0].index, 4u);
  IntHandler__Delete(h);
  IntHandler__Delete(copy);
}

// Builds a machine with two cores of two threads, giving four interrupt servers, and connects the
// controller's outgoing line to record. Tests drive the controller through its mapped registers,
// as a thread would, and read the line's activity from events.
struct Controller : ::testing::Test {
  GenericMachine* M = nullptr;
  PPCIC_struct* ic = nullptr;
  IntHandler* out = nullptr;
  MemoryClient* client = nullptr;
  ThreadState* T = nullptr;
  void SetUp() override {
    fake = FakeCounters();
    // Must be set before fake_machine, because the thread count is read while processors are being
    // added.
    fake.threads_per_core = 2;
    M = fake_machine({{"memory_size", "64M"}, {"cpus", "2"}});
    ASSERT_NE(M, nullptr);
    ic = M->mcm[0]->ppcic;
    ASSERT_NE(ic, nullptr);
    out = IntHandler__New("cpu");
    IntHandler__Set(out, record, nullptr);
    PPCIC__Register_Outgoing_IntHandler(ic, out);
    T = fake_thread(M, 0);
    client = menv_thread_memclient(T);
    // Setup may already have moved the line, so each test starts with an empty log.
    events.clear();
  }
  void TearDown() override {
    // The machine goes first, since its controller still refers to the outgoing handler.
    if (M) fake_machine_quit(M);
    IntHandler__Delete(out);
    fake = FakeCounters();
  }
  // Each thread has its own 4096-byte register area, so thread 2 at offset 4 is 0x2004 past the
  // controller's start. The starting value 0xDEAD makes a read that stores nothing stand out.
  uint64_t rd(uint32_t thread, uint32_t off, int len) {
    uint64_t v = 0xDEAD;
    EXPECT_EQ(
        Read_Mapped_Memory_Reg(client, PPCIC_DEFAULT_START + thread * 4096ull + off, len, &v, 0, 1),
        1);
    return v;
  }
  // Returns the access result unchecked, so tests can also expect a refused write.
  int wr(uint32_t thread, uint32_t off, int len, uint64_t v) {
    return Write_Mapped_Memory_Reg(client, PPCIC_DEFAULT_START + thread * 4096ull + off, len, v, 0,
                                   1);
  }
  PPC_Int_Source_Struct* source(uint32_t irq, uint32_t server, uint32_t pri) {
    PPC_Int_Source_Struct* s = set_InterruptSource_Config(T, irq, server, pri);
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(enable_InterruptSource(T, irq), 1);
    return s;
  }
  IntHandler* in() { return PPCIC__Incoming_IntHandler(ic); }
};

TEST_F(Controller, StartsMaskedWithNothingPresented) {
  EXPECT_EQ(ic->max_ppc_id, 4);
  // The top byte is the current priority (CPPR), where 0xFF lets everything through, and the low
  // 24 bits name the source presented, here none. Offset 0 only looks; a four-byte read at offset
  // 4 accepts.
  EXPECT_EQ(rd(0, 0, 4), 0xFF000000u);
  EXPECT_EQ(rd(0, 0, 1), 0xFFu);
  EXPECT_EQ(rd(0, 4, 1), 0xFFu);
}

TEST_F(Controller, RaiseAcceptEndOfInterrupt) {
  source(0x20, 0, 5);
  IntHandler__Raise(in(), 0, 0x20, "dev");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, IH_RAISE);
  EXPECT_EQ(rd(0, 4, 4), 0xFF000020u);  // accept: old CPPR and the XISR
  EXPECT_EQ(events.back().event, IH_LOWER);
  // Accepting set the CPPR to the source's own priority, 5, which holds back anything no more
  // favoured until the end-of-interrupt write restores 0xFF.
  EXPECT_EQ(rd(0, 4, 1), 5u);
  events.clear();
  // Still raised: presented again once CPPR allows.
  EXPECT_EQ(wr(0, 4, 4, 0xFF000000), 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, IH_RAISE);
  EXPECT_EQ(rd(0, 4, 4), 0xFF000020u);
  // Lowered between accept and end of interrupt: nothing more.
  IntHandler__Lower(in(), 0, 0x20, "dev");
  events.clear();
  wr(0, 4, 4, 0xFF000000);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(rd(0, 0, 4), 0xFF000000u);
}

TEST_F(Controller, MessagesArePresentedOncePerMessage) {
  source(0x30, 1, 4);
  IntHandler__Message(in(), 0, 0x30, "msi");
  EXPECT_EQ(rd(1, 4, 4), 0xFF000030u);
  wr(1, 4, 4, 0xFF000000);
  // Nobody lowered the source, yet it is not presented again: a message is used up by its accept,
  // unlike a raised line.
  EXPECT_EQ(rd(1, 0, 4), 0xFF000000u);
  EXPECT_EQ(IntHandler__State(in(), 0, 0x30), 1u);
}

TEST_F(Controller, InterProcessorInterrupts) {
  // Writing priority 3 to thread 2's MFRR byte at offset 12 sends it an interrupt, which shows up
  // as source number 2.
  wr(2, 12, 1, 3);
  EXPECT_EQ(rd(2, 0, 4), 0xFF000002u);
  EXPECT_EQ(events.back().index, 2u);
  EXPECT_EQ(rd(2, 4, 4), 0xFF000002u);
  EXPECT_EQ(rd(2, 4, 1), 3u);
  wr(2, 4, 1, 0xFF);
  EXPECT_EQ(rd(2, 0, 4), 0xFF000002u);  // MFRR still 3: again
  rd(2, 4, 4);
  // Setting MFRR to 0xFF withdraws the request. Without this, reopening the CPPR would present it
  // once more, as just seen.
  wr(2, 12, 1, 0xFF);
  wr(2, 4, 1, 0xFF);
  EXPECT_EQ(rd(2, 0, 4), 0xFF000000u);
}

TEST_F(Controller, PendingRequestAtTheIpiPriorityGoesFirst) {
  source(0x40, 0, 3);
  wr(0, 4, 1, 0);  // CPPR 0 holds everything back
  IntHandler__Raise(in(), 0, 0x40, "dev");
  // Both requests now wait at priority 3. Opening the CPPR must pick device source 0x40 and not
  // the inter-processor source 2.
  wr(0, 12, 1, 3);
  wr(0, 4, 1, 0xFF);
  EXPECT_EQ(rd(0, 0, 4) & 0xFFFFFF, 0x40u);
}

TEST_F(Controller, MoreFavouredRequestTakesThePresentedSlot) {
  source(0x50, 0, 6);
  source(0x51, 0, 2);
  IntHandler__Raise(in(), 0, 0x50, "dev");
  size_t raises = events.size();
  IntHandler__Raise(in(), 0, 0x51, "dev");
  EXPECT_EQ(events.size(), raises);  // the line is already up
  EXPECT_EQ(rd(0, 0, 4) & 0xFFFFFF, 0x51u);
  rd(0, 4, 4);
  // Accepting 0x51 left the CPPR at 2. Lowering it keeps it from returning, so when the CPPR
  // reopens the displaced 0x50, still raised, is shown again.
  IntHandler__Lower(in(), 0, 0x51, "dev");
  wr(0, 4, 1, 0xFF);
  EXPECT_EQ(rd(0, 0, 4) & 0xFFFFFF, 0x50u);
}

TEST_F(Controller, BadAccessesAndBadConfigurationFail) {
  MessageCapture cap;
  EXPECT_EQ(wr(0, 4, 2, 0), 0);
  // A marker value: the refused read must leave the caller's buffer as it was.
  uint64_t v = 7;
  EXPECT_EQ(Read_Mapped_Memory_Reg(client, PPCIC_DEFAULT_START + 12, 2, &v, 0, 1), 0);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(wr(0, 0, 4, 0), 0);
  // Area 10 lies beyond the four threads, so nothing answers there.
  EXPECT_EQ(Read_Mapped_Memory_Reg(client, PPCIC_DEFAULT_START + 10 * 4096, 4, &v, 0, 1), 0);
  EXPECT_TRUE(cap.has("Invalid write. MMIO offset"));
  // A server beyond the presentation areas, or a priority beyond 255, is refused.
  PPC_Int_Source_Struct* s = source(0x60, 1, 9);
  EXPECT_EQ(set_InterruptSource_Config(T, 0x60, 600, 4), nullptr);
  EXPECT_EQ(set_InterruptSource_Config(T, 0x60, 7, 4), nullptr);
  EXPECT_EQ(set_InterruptSource_Config(T, 0x60, 1, 300), nullptr);
  // A refused configuration must change neither field, even when only one argument was bad.
  EXPECT_EQ(s->int_server, 1u);
  EXPECT_EQ(s->int_pri, 9u);
  uint32_t server, pri;
  ASSERT_EQ(get_InterruptSource_Config(T, 0x60, &server, &pri), 1);
  EXPECT_EQ(pri, 9u);
  EXPECT_EQ(enable_InterruptSource(T, 0x999), 0);
  EXPECT_EQ(disable_InterruptSource(T, 0x999), 0);
  // get-xive creates the source, masked.
  ASSERT_EQ(get_InterruptSource_Config(T, 0x999, &server, &pri), 1);
  EXPECT_EQ(pri, 255u);
  EXPECT_EQ(enable_InterruptSource(T, 0x999), 1);
}

// Adds a host bridge on chip 0 to the controller setup, so sources can take their settings from a
// table in memory rather than from set_InterruptSource_Config.
struct Bridge : Controller {
  uint64_t base = 0x80000000ull;
  void SetUp() override {
    Controller::SetUp();
    ASSERT_EQ(phb_create(M->mcm[0], base), 1);
  }
  int reg_write(uint64_t off, uint64_t v) {
    return Write_Mapped_Memory_Reg(client, base + off, 8, v, 0, 1);
  }
};

TEST_F(Bridge, VectorTableGivesServerAndPriority) {
  // The table sits at 16 MB, inside the 64 MB of memory the fixture asks for.
  const uint64_t table = 16ull << 20;
  // IRQ 5: server 1, priority 7; IRQ 6: priority 0xFF (masked).
  Write_Mapped_Memory_Reg(client, table + 5 * 16, 8, (1ull << 42) | (7ull << 32), 0, 1);
  Write_Mapped_Memory_Reg(client, table + 6 * 16, 8, (0xFFull << 32), 0, 1);
  // Entry 5 at a 128-byte spacing is at offset 640, past the 256 bytes used by sixteen 16-byte
  // entries, so both layouts can be prepared together. It holds server 3 and priority 2.
  Write_Mapped_Memory_Reg(client, table + 5 * 128, 8, (3ull << 42) | (2ull << 32), 0, 1);
  // One register value carries the enable bit, the table address and the number of entries, 16.
  ASSERT_EQ(reg_write(PHB_IVT_BAR_OFFSET, PHB_IVT_BAR_ENABLE | table | 16), 1);
  uint32_t server, pri;
  get_InterruptSource_Config(T, 5, &server, &pri);
  EXPECT_EQ(server, 1u);
  EXPECT_EQ(pri, 7u);
  get_InterruptSource_Config(T, 6, &server, &pri);
  EXPECT_EQ(pri, 255u);
  EXPECT_EQ(enable_InterruptSource(T, 6), 1);
  // IRQ 21 with 16 entries uses entry 5.
  get_InterruptSource_Config(T, 21, &server, &pri);
  EXPECT_EQ(server, 1u);
  // Cache-line sized entries after an invalidation.
  reg_write(PHB_CTRLR_OFFSET, 0x0000008000000000ull);
  // IRQ 5 was already looked up as server 1, priority 7. Invalidating makes the next lookup read
  // the table again, now with the wider spacing.
  reg_write(PHB_IVC_INVLDT_OFFSET, 1);
  get_InterruptSource_Config(T, 5, &server, &pri);
  EXPECT_EQ(server, 3u);
  EXPECT_EQ(pri, 2u);
  uint64_t v = 1;
  EXPECT_EQ(Read_Mapped_Memory_Reg(client, base + 0x100, 8, &v, 0, 1), 1);
  EXPECT_EQ(v, 0u);
  // The same register took an eight-byte write above, but a four-byte read is refused.
  EXPECT_EQ(Read_Mapped_Memory_Reg(client, base + PHB_IVT_BAR_OFFSET, 4, &v, 0, 1), 0);
}

TEST_F(Bridge, InvalidationKeepsQueuedSourcesAlive) {
  const uint64_t table = 16ull << 20;
  Write_Mapped_Memory_Reg(client, table + 9 * 16, 8, (0ull << 42) | (4ull << 32), 0, 1);
  reg_write(PHB_IVT_BAR_OFFSET, PHB_IVT_BAR_ENABLE | table | 16);
  // No set or enable call comes first: the raise takes server 0 and priority 4 from table entry 9.
  IntHandler__Raise(in(), 0, 9, "dev");
  EXPECT_EQ(rd(0, 0, 4) & 0xFFFFFF, 9u);
  reg_write(PHB_IVC_INVLDT_OFFSET, 1);  // the presented request still points at its source
  reg_write(PHB_IVC_INVLDT_OFFSET, 1);
  EXPECT_EQ(rd(0, 4, 4) & 0xFFFFFF, 9u);  // accepting touches the old source safely
  wr(0, 4, 4, 0xFF000000);
  // The line was never lowered, but the raise belonged to the invalidated source, so nothing is
  // presented after the end of interrupt.
  EXPECT_EQ(rd(0, 0, 4), 0xFF000000u);
}

TEST(BridgeMask, LengthRule) {
  MessageCapture cap;
  // A power of two gives itself minus one, so 16 gives 15 and IRQ 21 maps to 21 & 15 = 5. Length 1
  // gives 0 by the same rule, while 0, 12 and 4095 are not powers of two and also give 0.
  EXPECT_EQ(phb_ivt_length_mask("PHB", 16), 15u);
  EXPECT_EQ(phb_ivt_length_mask("PHB", 1), 0u);
  EXPECT_EQ(phb_ivt_length_mask("PHB", 0), 0u);
  EXPECT_EQ(phb_ivt_length_mask("PHB", 4095), 0u);
  EXPECT_EQ(phb_ivt_length_mask("PHB", 12), 0u);
}

}  // namespace
