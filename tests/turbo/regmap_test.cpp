// The register mapper: assignment of host XMM registers to guest GPRs and the
// code that loads and stores the mapped registers.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "turbo/regmap.h"
#include "turbo_fixture.h"

namespace {

// Exercises the mapper's C interface from plain assignment up to the exact x86 bytes it emits. A
// map is created, given a reserved count by Init, filled by Assign or SetGprMap, and destroyed by
// the test that made it. The emission tests run a jit routine into a scratch sink and compare the
// result with hand-assembled bytes, so a change of instruction choice, order or displacement size
// shows up here.
TEST(RegMap, AssignsTheLowestFreeRegisterUpToTheReservedCount) {
  CRegMap* map = CRegMap_Create();
  CRegMap_Init(map, 0, 2);
  int out = 7;
  EXPECT_TRUE(CRegMap_Assign(map, 5, &out));
  EXPECT_EQ(out, 0);
  EXPECT_TRUE(CRegMap_Assign(map, 7, &out));
  EXPECT_EQ(out, 1);
  // Both reserved registers are in use, so a third GPR is refused and the output becomes -1.
  EXPECT_FALSE(CRegMap_Assign(map, 9, &out));
  EXPECT_EQ(out, -1);
  // GPR 5 already has a register, so asking again returns the same 0 even though the pool is full.
  EXPECT_TRUE(CRegMap_Assign(map, 5, &out));
  EXPECT_EQ(out, 0);
  // A register number beyond the 32 guest GPRs is refused.
  EXPECT_FALSE(CRegMap_Assign(map, 32, &out));
  EXPECT_FALSE(CRegMap_Assign(map, 0xFFFFFFFFu, &out));
  EXPECT_FALSE(CRegMap_Assign(nullptr, 1, &out));
  CRegMap_Destroy(map);
  CRegMap_Destroy(nullptr);
}

TEST(RegMap, InitAloneKeepsTakenRegistersAndUnassignAllFreesThem) {
  CRegMap* map = CRegMap_Create();
  CRegMap_Init(map, 0, 4);
  int out;
  ASSERT_TRUE(CRegMap_Assign(map, 3, &out));
  ASSERT_TRUE(CRegMap_Assign(map, 4, &out));
  // A second Init clears the GPR map but not the taken marks, so the next assignment gets 2 rather
  // than 0.
  CRegMap_Init(map, 0, 4);
  int gm[32];
  CRegMap_GetGprMap(map, gm);
  EXPECT_EQ(gm[3], REGMAP_UNMAPPED);
  EXPECT_TRUE(CRegMap_Assign(map, 10, &out));
  EXPECT_EQ(out, 2);  // XMM 0 and 1 are still marked taken
  CRegMap_UnassignAll(map);
  CRegMap_Init(map, 0, 4);
  EXPECT_TRUE(CRegMap_Assign(map, 10, &out));
  EXPECT_EQ(out, 0);
  CRegMap_Destroy(map);
}

TEST(RegMap, AllocatorAssignsOnlyInsideItsGprRange) {
  CRegAlloc* a = CRegAllocator_Create();
  EXPECT_EQ(CRegAllocator_Inited(a), 0u);
  a->InitAll(4, 4, 0, 2);
  EXPECT_EQ(CRegAllocator_Inited(a), 1u);
  int out = 99;
  // GPRs 3 and 8 lie just outside the range 4 to 7. A refusal here leaves the output at 99, unlike
  // CRegMap_Assign, which writes -1.
  for (unsigned reg : {3u, 8u, 40u}) {
    EXPECT_FALSE(a->AssignToGpr(reg, &out)) << reg;
    EXPECT_EQ(out, 99) << reg;
  }
  EXPECT_TRUE(a->AssignToGpr(4, &out));
  EXPECT_EQ(out, 0);
  EXPECT_FALSE(a->AssignToAx(0, &out));
  EXPECT_EQ(CRegMap_GetReservedTotal(CRegAllocator_GetCRegMap(a)), 4u);
  CRegAllocator_Destroy(a);
}

// Takes a plain function pointer, so the lambdas passed in cannot capture and get the map as an
// argument. The buffer is cut to the bytes written, found from how far xpc moved; 256 bytes must
// cover the longest emission, 142 bytes for the reserved room.
std::vector<uint8_t> emitted(void (*emit)(CRegMap*, sink_struct*), CRegMap* map) {
  std::vector<uint8_t> buffer(256);
  sink_struct s;
  sink_init(&s, buffer.data(), (int64_t)buffer.size());
  emit(map, &s);
  buffer.resize((size_t)(s.xpc - buffer.data()));
  return buffer;
}

std::vector<uint8_t> le32(int32_t v) {
  return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
}

TEST(RegMap, EmitsLoadsAndStoresOfTheMappedRegisters) {
  CRegMap* map = CRegMap_Create();
  CRegMap_Init(map, 0, 16);
  int gm[32];
  for (int& m : gm) m = REGMAP_UNMAPPED;
  // One register above 7 and one below, so the encodings with and without a REX prefix are both
  // covered.
  gm[3] = 9;
  gm[6] = 2;
  map->gprs.SetGprMap(gm);
  const int32_t g3 = (int32_t)(offsetof(ThreadState, _gpr) + 3 * sizeof(ThreadState::_gpr[0]));
  const int32_t g6 = (int32_t)(offsetof(ThreadState, _gpr) + 6 * sizeof(ThreadState::_gpr[0]));
  const int32_t mapped = (int32_t)offsetof(ThreadState, turbo.gpr_mapped);
  const int32_t cur = (int32_t)offsetof(ThreadState, turbo.gpr_map_cur);

  // movdqa xmm9, [rbx+disp32]: 0x44 is REX.R, which adds 8 to the register field 1 of ModRM 0x8B.
  // XMM2 below needs no prefix. The order follows the GPR number, not the XMM number.
  std::vector<uint8_t> want = {0x66, 0x44, 0x0F, 0x6F, 0x8B};
  for (uint8_t b : le32(g3)) want.push_back(b);
  for (uint8_t b : {0x66, 0x0F, 0x6F, 0x93}) want.push_back(b);
  for (uint8_t b : le32(g6)) want.push_back(b);
  EXPECT_EQ(emitted([](CRegMap* m, sink_struct* s) { CRegMap_jit_load_XMMs(m, s, 0, 0); }, map),
            want);

  // With the map: mov rcx, imm64; mov [rbx+gpr_map_cur], rcx; mov dword [rbx+gpr_mapped], 1.
  std::vector<uint8_t> load = emitted(
      [](CRegMap* m, sink_struct* s) { CRegMap_jit_load_XMMs(m, s, 1, 0x1122334455667788ul); },
      map);
  std::vector<uint8_t> head = {0x48, 0xB9, 0x88, 0x77, 0x66, 0x55, 0x44,
                               0x33, 0x22, 0x11, 0x48, 0x89, 0x8B};
  for (uint8_t b : le32(cur)) head.push_back(b);
  for (uint8_t b : {0xC7, 0x83}) head.push_back(b);
  for (uint8_t b : le32(mapped)) head.push_back(b);
  for (uint8_t b : le32(1)) head.push_back(b);
  // Must stop the test on a mismatch, because std::equal reads head.size() bytes from load without
  // knowing its end.
  ASSERT_EQ(load.size(), head.size() + want.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), load.begin()));

  std::vector<uint8_t> push =
      emitted([](CRegMap* m, sink_struct* s) { CRegMap_jit_push_XMMs(m, s, 1); }, map);
  // The mapped flag is cleared before the registers are stored; opcode 0x7F is the store form of
  // movdqa.
  std::vector<uint8_t> store = {0xC7, 0x83};
  for (uint8_t b : le32(mapped)) store.push_back(b);
  for (uint8_t b : le32(0)) store.push_back(b);
  for (uint8_t b : {0x66, 0x44, 0x0F, 0x7F, 0x8B}) store.push_back(b);
  for (uint8_t b : le32(g3)) store.push_back(b);
  for (uint8_t b : {0x66, 0x0F, 0x7F, 0x93}) store.push_back(b);
  for (uint8_t b : le32(g6)) store.push_back(b);
  EXPECT_EQ(push, store);

  // Reserved room: the flag store, then 8 NOPs per reserved register and 4 more.
  std::vector<uint8_t> room =
      emitted([](CRegMap* m, sink_struct* s) { CRegMap_jit_reserve_push_XMMs(m, s, 1); }, map);
  // The room depends on the 16 reserved registers, not the two mapped: 10 + 128 + 4 = 142 bytes.
  ASSERT_EQ(room.size(), 10u + 8 * 16 + 4);
  for (size_t i = 10; i < room.size(); i++) EXPECT_EQ(room[i], 0x90);
  CRegMap_jit_push_XMMs(nullptr, nullptr, 1);  // a null mapper emits nothing
  CRegMap_Destroy(map);
}

TEST(RegMap, TranslationStateKeepsItsAddresses) {
  CXlateState* st = CXlateState_Create(0x4000);
  EXPECT_EQ(CXlateState_GetXframeStart(st), 0x4000u);
  // The patch address reads 0 until it is set.
  EXPECT_EQ(CXlateState_GetFetchxPatchAddr(st), 0u);
  CXlateState_SetFetchxPatchAddr(st, 0x4010);
  EXPECT_EQ(CXlateState_GetFetchxPatchAddr(st), 0x4010u);
  CRegMap* map = CRegMap_Create();
  CRegMap_SetXlateState(map, st);
  // The map hands back the same pointer, and the test destroys the state separately, after the
  // map.
  EXPECT_EQ(CRegMap_GetXlateState(map), st);
  CRegMap_Destroy(map);
  CXlateState_Destroy(st);
}

}  // namespace
