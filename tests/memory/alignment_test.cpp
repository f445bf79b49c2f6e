// The alignment and cache-inhibited rules of this processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fake_env.h"

namespace {

// Checks the alignment rules by tables: each row describes one access, and the test builds a new
// fake thread and instruction from it, runs the check and compares the interrupt subtypes in
// order. PPC_MMU_CheckAlignment takes the page attributes from the descriptor and returns 1 when
// the access may go on. CheckInhibitedFaults takes them as an argument and returns 1 when it found
// a fault, so the two results have opposite senses. The options set on the thread select which
// inhibited-memory rules apply.
struct AlignCase {
  const char* what;
  std::vector<mem_it> type;
  uint32_t wimg;
  // ea is the address of the piece being checked and start_ea that of the whole access; they
  // differ only for a later piece.
  uint64_t ea, start_ea;
  // total_length is the size of the whole access when it is done in pieces, and -1 where the row
  // gives none.
  int length, total_length;
  uint64_t msr_extra;
  std::vector<uint32_t> subtypes;  // interrupts expected, in order
  // Not simply the opposite of "an interrupt is expected": the transaction row records a subtype
  // and still returns 1.
  uint32_t result;
};

// Some rows depend on the order of the rules. The unaligned icswx to a write-through page gives
// 287 and not 78, so the page attribute is judged before the alignment. The lq at 0x108 faults on
// its first piece only; the second, at 0x110, stays silent, so one access does not raise the
// interrupt twice. The copy row expects two subtypes from a single check. The float pair covers
// 0x108 to 0x117 and so crosses 0x110.
const AlignCase cases[] = {
    {"aligned load", {MIT_LOAD}, WIMG_I, 0x100, 0x100, 4, -1, 0, {}, 1},
    {"inhibited unaligned load", {MIT_LOAD}, WIMG_I, 0x102, 0x102, 4, -1, 0, {87}, 0},
    {"cacheable unaligned load", {MIT_LOAD}, 0, 0x102, 0x102, 4, -1, 0, {}, 1},
    {"lq to inhibited page",
     {MIT_LOAD, MIT_LOAD_STORE_Q},
     WIMG_I,
     0x100,
     0x100,
     16,
     16,
     0,
     {236},
     0},
    {"lq not aligned, first piece",
     {MIT_LOAD, MIT_LOAD_STORE_Q},
     0,
     0x108,
     0x108,
     8,
     16,
     0,
     {80},
     0},
    {"lq not aligned, second piece",
     {MIT_LOAD, MIT_LOAD_STORE_Q},
     0,
     0x110,
     0x108,
     8,
     16,
     0,
     {},
     1},
    {"copy to inhibited page, unaligned",
     {MIT_COPY_PASTE},
     WIMG_I,
     0x140,
     0x140,
     128,
     -1,
     0,
     {337, 318},
     0},
    {"icswx to write-through page", {MIT_COPROCESSOR_ST}, WIMG_W, 0x141, 0x141, 8, -1, 0, {287}, 0},
    {"icswx unaligned", {MIT_COPROCESSOR_ST}, 0, 0x141, 0x141, 8, -1, 0, {78}, 0},
    {"larx not aligned", {MIT_LOAD, MIT_LARX_STCX}, 0, 0x104, 0x104, 8, 8, 0, {80}, 0},
    {"string in little-endian mode",
     {MIT_LOAD, MIT_LOAD_STORE_STRING},
     0,
     0x100,
     0x100,
     4,
     16,
     MEM_MSR_LE,
     {86},
     0},
    {"float pair crossing 16 bytes",
     {MIT_STORE, MIT_LOAD_STORE_FLOAT_PAIR},
     0,
     0x108,
     0x108,
     8,
     16,
     0,
     {90},
     0},
    {"amo not naturally aligned",
     {MIT_LOAD, MIT_AMO_LOAD_STORE},
     0,
     0x102,
     0x102,
     4,
     -1,
     0,
     {297},
     0},
    {"vsx scalar inhibited, unaligned",
     {MIT_LOAD, MIT_VSX},
     WIMG_I,
     0x104,
     0x104,
     8,
     -1,
     0,
     {51},
     0},
    {"inside a transaction",
     {MIT_STORE},
     WIMG_I,
     0x104,
     0x104,
     8,
     -1,
     MEM_MSR_TS_T,
     {0x1800000},
     1},
    {"cache instruction", {MIT_CACHE, MIT_STORE}, WIMG_I, 0x104, 0x104, 8, -1, 0, {}, 1},
};

TEST(Alignment, RuleTable) {
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(c.what);
    world.reset();
    FakeThread T;
    fake_thread_init(&T);
    T.regs[MREG_MSR] |= c.msr_extra;
    IOPDesc iop;
    fake_iop_init(&iop, &T);
    // Clear the flags first, so that the instruction has exactly the kinds named in the row.
    iop.type_flags = 0;
    // Each mem_it value is a bit number in type_flags.
    for (mem_it f : c.type) iop.type_flags |= 1u << f;
    iop.idata_length = (uint32_t)c.length;
    AXD& a = iop.data_axd;
    a.ea = a.reported_ea = c.ea;
    a.start_ea = c.start_ea;
    a.length = (int16_t)c.length;
    a.total_length = (int16_t)c.total_length;
    // Rows without MIT_STORE run as loads, and that includes the copy and icswx rows.
    a.func =
        (std::find(c.type.begin(), c.type.end(), MIT_STORE) != c.type.end()) ? MMU_STORE : MMU_LOAD;
    a.wimg = c.wimg;
    EXPECT_EQ(PPC_MMU_CheckAlignment(&iop, &a), c.result);
    std::vector<uint32_t> got;
    for (auto& r : T.interrupts) got.push_back(r.subtype);
    // Comparing whole vectors also catches an extra interrupt or a wrong order.
    EXPECT_EQ(got, c.subtypes);
  }
}

TEST(Alignment, StandaloneAndFetchesAreNotChecked) {
  world.reset();
  FakeThread T;
  fake_thread_init(&T);
  IOPDesc iop;
  fake_iop_init(&iop, &T);
  fake_set_type(&iop, {MIT_LOAD});
  AXD& a = iop.data_axd;
  // An inhibited, unaligned 4-byte load, the kind that the rule table expects to fault. Only the
  // exemption under test can let it pass.
  a.ea = a.start_ea = 0x101;
  a.length = 4;
  a.wimg = WIMG_I;
  T.standalone = 1;
  EXPECT_EQ(PPC_MMU_CheckAlignment(&iop, &a), 1u);
  // Switch standalone off again, otherwise the fetch would pass for the wrong reason.
  T.standalone = 0;
  a.func = MMU_IFETCH;
  EXPECT_EQ(PPC_MMU_CheckAlignment(&iop, &a), 1u);
  EXPECT_TRUE(T.interrupts.empty());
}

struct InhibitedCase {
  const char* what;
  std::vector<mem_po> options;
  std::vector<mem_it> type;
  // func holds an MMUFunction and flags the ADRX_ bits passed to the check.
  uint32_t func, flags;
  uint64_t ea;
  int length;
  std::vector<uint32_t> subtypes;
};

// The unaligned store at 0x101 appears in several forms to show what changes the subtype: 134
// normally, 265 (the same as for a load) with ADRX_OLD_C_BIT, 266 for a VMX store, and nothing
// with ADRX_NOSIDE. The larx, multiple and algebraic rows use the aligned address 0x100, because
// there the inhibited page itself is the fault.
const InhibitedCase inhibited[] = {
    {"no side effects",
     {MPO_INHIBITED_MEMORY_MUST_BE_ALIGNED},
     {MIT_STORE},
     MMU_STORE,
     ADRX_NOSIDE,
     0x101,
     4,
     {}},
    {"store not aligned",
     {MPO_INHIBITED_MEMORY_MUST_BE_ALIGNED},
     {MIT_STORE},
     MMU_STORE,
     0,
     0x101,
     4,
     {134}},
    {"load not aligned",
     {MPO_INHIBITED_MEMORY_MUST_BE_ALIGNED},
     {MIT_LOAD},
     MMU_LOAD,
     0,
     0x101,
     4,
     {265}},
    {"old C bit store",
     {MPO_INHIBITED_MEMORY_MUST_BE_ALIGNED},
     {MIT_STORE},
     MMU_STORE,
     ADRX_OLD_C_BIT,
     0x101,
     4,
     {265}},
    {"vmx store",
     {MPO_INHIBITED_MEMORY_MUST_BE_ALIGNED},
     {MIT_STORE, MIT_VMX32},
     MMU_STORE,
     0,
     0x101,
     4,
     {266}},
    {"larx, V2", {MPO_POWERPC_V2}, {MIT_LOAD, MIT_LARX_STCX}, MMU_LOAD, 0, 0x100, 8, {81}},
    {"larx to DSI",
     {MPO_CACHE_INHIBITED_LSWD_ARX, MPO_CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI},
     {MIT_LARX_STCX},
     MMU_LOAD,
     0,
     0x100,
     8,
     {228}},
    {"multiple, V2 store",
     {MPO_POWERPC_V2},
     {MIT_STORE, MIT_LOAD_STORE_MULTIPLE},
     MMU_STORE,
     0,
     0x100,
     4,
     {135}},
    {"float double",
     {MPO_UNCACHED_FLOAT_DOUBLE_MUST_BE_ALIGNED},
     {MIT_FLOAT},
     MMU_LOAD,
     0,
     0x104,
     8,
     {133}},
    {"algebraic load",
     {MPO_LOAD_ALGEBRAIC_MUST_BE_CACHE_ENABLED},
     {MIT_LOAD, MIT_ALGEBRAIC},
     MMU_LOAD,
     0,
     0x100,
     2,
     {122}},
    {"aligned", {MPO_INHIBITED_MEMORY_MUST_BE_ALIGNED}, {MIT_STORE}, MMU_STORE, 0, 0x104, 4, {}},
};

TEST(Alignment, InhibitedFaultTable) {
  for (const InhibitedCase& c : inhibited) {
    SCOPED_TRACE(c.what);
    world.reset();
    FakeThread T;
    fake_thread_init(&T);
    // A rule applies only if its option is on, so each row turns on just the ones it needs.
    for (mem_po o : c.options) T.options[o] = true;
    IOPDesc iop;
    fake_iop_init(&iop, &T);
    for (mem_it f : c.type) iop.type_flags |= 1u << f;
    AXD& a = iop.data_axd;
    a.ea = a.start_ea = a.reported_ea = c.ea;
    a.length = (int16_t)c.length;
    a.func = (MMUFunction)c.func;
    uint32_t r = CheckInhibitedFaults(&iop, &a, WIMG_I, c.flags);
    std::vector<uint32_t> got;
    for (auto& x : T.interrupts) got.push_back(x.subtype);
    EXPECT_EQ(got, c.subtypes);
    // Here 1 means that a fault was raised and 0 that the access may continue.
    EXPECT_EQ(r, c.subtypes.empty() ? 0u : 1u);
    // Cacheable pages are never checked.
    T.interrupts.clear();
    // The same access with attributes 0 must pass, which shows that the page attribute caused the
    // fault and not the address alone.
    EXPECT_EQ(CheckInhibitedFaults(&iop, &a, 0, c.flags), 0u);
    EXPECT_TRUE(T.interrupts.empty());
  }
}

}  // namespace
