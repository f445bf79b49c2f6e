// Code-generation primitives and data moves, run as small emitted snippets
// against a thread record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "fixedpoint/semantics.h"
#include "foundation/messages.h"
#include "turbo/turbo_internal.h"

extern "C" int turbo_enter(ThreadState* T, uint8_t* entry, uint32_t count, emat_s* data_emat,
                           uint8_t* bias, emat_s* fetch_emat, uint8_t* code);

namespace {

// A snippet: emitted as a plain function of the thread (rbx holds it, as in
// translated code) into a translation's code area, then run once.
struct Snippet {
  xframe_s* x;
  frame_s frame{};
  explicit Snippet(bool mode64 = true, bool le = true) {
    x = code_arena_alloc();
    x->machine64 = 1;
    x->mode64 = mode64;
    x->modeLE = le;
    x->mcm = nullptr;
    x->frame = &frame;
    memset(x->loop_gpr_host, -1, sizeof x->loop_gpr_host);  // no loop holds GPRs
    sink_init(&x->sink, x->code, XFRAME_CODE_SIZE);
    xmm_reset();
    for (int r : {RBX, RBP, R12, R13, R14, R15}) emit_push(s(), r);
    emit_mov_reg(s(), RBX, RDI, 1);
  }
  ~Snippet() { code_arena_free(x); }
  sink_struct* s() { return &x->sink; }
  void run(ThreadState* T) {
    for (int r : {R15, R14, R13, R12, RBP, RBX}) emit_pop(s(), r);
    emit_ret(s());
    ASSERT_FALSE(s()->full);
    code_arena_executable(x);
    turbo_enter(T, nullptr, 0, nullptr, nullptr, nullptr, x->code);
  }
};

struct Snippets : ::testing::Test {
  std::unique_ptr<ThreadState> T = std::make_unique<ThreadState>();
  uint64_t& gpr(int n) { return T->_gpr[n].value; }
};

TEST_F(Snippets, ImmediatesAndRegisterMoves) {
  Snippet sn;
  jit_get_simm16(sn.x, R9, 0x8000);
  jit_set_GPR(sn.x, 3, R9);
  jit_get_zero(sn.x, R10);
  jit_or_uimm32(sn.x, R10, 0x80000000, R11);
  jit_set_GPR(sn.x, 4, R10);
  jit_get_uimm64(sn.x, RAX, 0x1122334455667788ull);
  jit_set_LR(sn.x, RAX);
  jit_get_LR(sn.x, RCX);
  jit_set_CTR(sn.x, RCX);
  jit_get_GPR(sn.x, RDX, 5);
  jit_and_uimm64(sn.x, RDX, 0xFFFF0000FFFF0000ull);
  jit_set_GPR(sn.x, 6, RDX);
  gpr(5) = 0x123456789ABCDEF0ull;
  sn.run(T.get());
  EXPECT_EQ(gpr(3), 0xffffffffffff8000ull);
  EXPECT_EQ(gpr(4), 0x80000000ull) << "only bit 31, no sign extension";
  EXPECT_EQ(T->_CTR.value, 0x1122334455667788ull);
  EXPECT_EQ(gpr(6), 0x123400009ABC0000ull);
}

TEST_F(Snippets, CompareSetsTheConditionField) {
  Snippet sn;
  jit_get_simm32(sn.x, R9, -1);
  jit_get_simm32(sn.x, R10, 1);
  jit_cmp(sn.x, 0, R9, R10, 0, 1);  // unsigned: all ones is greater
  jit_cmp(sn.x, 1, R9, R10, 1, 1);  // signed: -1 is less
  jit_cmp(sn.x, 7, R10, R10, 1, 1);
  // XER[SO] as translated code finds it on entry.
  T->_XER.value |= XER_SO;
  turbo_unpack_XER(T.get());
  sn.run(T.get());
  EXPECT_EQ(T->turbo.crbit[0], 0);
  EXPECT_EQ(T->turbo.crbit[1], 1);
  EXPECT_EQ(T->turbo.crbit[2], 0);
  EXPECT_EQ(T->turbo.crbit[3], 1) << "SO is copied";
  EXPECT_EQ(T->turbo.crbit[4], 1);
  EXPECT_EQ(T->turbo.crbit[5], 0);
  EXPECT_EQ(T->turbo.crbit[30], 1);
  EXPECT_EQ(turbo_get_CR(T.get()) >> 28, 0x5u);
}

// The branch condition as jit_bc evaluates it: the returned host condition
// is turned into a byte.
struct BcCase {
  int BO, BI;
  bool mode64;
  uint64_t ctr;
  int8_t crbit;
  int taken;  // -1: unconditional
  uint64_t ctr_after;
};

TEST_F(Snippets, BranchConditions) {
  const BcCase cases[] = {
      {0x14, 0, true, 5, 0, -1, 5},                            // branch always: no code
      {0x12, 0, false, 0x100000001ull, 0, 1, 0x100000000ull},  // 32-bit CTR test
      {0x12, 0, true, 0x100000001ull, 0, 0, 0x100000000ull},
      {0x10, 0, true, 2, 0, 1, 1},  // bdnz
      {0x10, 0, true, 1, 0, 0, 0},
      {0x0C, 2, true, 7, 1, 1, 7},  // beq, CTR untouched
      {0x04, 2, true, 7, 1, 0, 7},  // bne
      {0x08, 2, true, 3, 1, 1, 2},  // bdnzt: bit set, CTR non-zero
      {0x08, 2, true, 1, 1, 0, 0},  // bdnzt: CTR reaches zero
      {0x08, 2, true, 3, 0, 0, 2},  // bdnzt: bit clear
      {0x02, 2, true, 1, 0, 1, 0},  // bdzf
  };
  for (const BcCase& c : cases) {
    Snippet sn(c.mode64);
    uint8_t* before = sink_xpc(sn.s());
    int cc = jit_bc(sn.x, c.BO, c.BI, R9, R10);
    if (c.taken < 0) {
      EXPECT_EQ(cc, -1);
      EXPECT_EQ(sink_xpc(sn.s()), before) << "no code for an unconditional branch";
      continue;
    }
    emit_setcc_disp32(sn.s(), cc, gpr_off(3), RBX);
    gpr(3) = 0;
    T->_CTR.value = c.ctr;
    memset(T->turbo.crbit, 0, 32);
    T->turbo.crbit[c.BI] = c.crbit;
    sn.run(T.get());
    EXPECT_EQ((int)(gpr(3) & 0xFF), c.taken) << "BO " << c.BO << " CTR " << c.ctr;
    EXPECT_EQ(T->_CTR.value, c.ctr_after) << "BO " << c.BO;
  }
}

TEST_F(Snippets, FprWriteClearsTheOtherDoubleword) {
  Snippet sn;
  jit_get_uimm64(sn.x, R9, 0x4000000000000000ull);
  jit_set_FPR(sn.x, 2, R9, 1);
  T->xx_vsxr[2].value.q_uval64[0] = 0x5555;
  T->_FPSCR.value = 0;
  sn.run(T.get());
  EXPECT_EQ(T->xx_vsxr[2].value.q_uval64[1], 0x4000000000000000ull);
  EXPECT_EQ(T->xx_vsxr[2].value.q_uval64[0], 0u);
  // The class is folded into FPRF at once: nothing stays pending.
  EXPECT_EQ(T->turbo.last_modified_fpr, -1);
  EXPECT_EQ((T->_FPSCR.value >> 12) & 0x1f, 0x4u);  // +normal
}

// Loads and stores through r10 with the guest byte order of the translation.
TEST_F(Snippets, DataMovesApplyTheByteOrder) {
  alignas(8) uint8_t mem[32] = {0x80, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                0x77, 0x88, 0,    0,    0,    0,    0,    0};
  for (bool le : {false, true}) {
    gpr(9) = 0x11223344;
    Snippet sn(true, le);
    jit_get_uimm64(sn.x, R10, (uint64_t)(uintptr_t)mem);
    jit_get_smem16(sn.x, R9, R10);
    jit_set_GPR(sn.x, 3, R9);
    jit_get_umem16(sn.x, R9, R10);
    jit_set_GPR(sn.x, 4, R9);
    jit_get_umem32(sn.x, R9, R10);
    jit_set_GPR(sn.x, 5, R9);
    jit_get_umem64(sn.x, R9, R10);
    jit_set_GPR(sn.x, 6, R9);
    jit_get_umem32_bswap(sn.x, R9, R10);
    jit_set_GPR(sn.x, 7, R9);
    jit_get_umem8(sn.x, R9, R10);
    jit_set_GPR(sn.x, 8, R9);
    jit_get_uimm64(sn.x, R11, (uint64_t)(uintptr_t)(mem + 8));
    jit_get_GPR(sn.x, R9, 9);
    jit_put_umem32(sn.x, R9, R11);
    jit_get_uimm64(sn.x, R11, (uint64_t)(uintptr_t)(mem + 12));
    jit_get_GPR(sn.x, R9, 9);
    jit_put_umem16(sn.x, R9, R11);
    jit_get_uimm64(sn.x, R11, (uint64_t)(uintptr_t)(mem + 16));
    jit_get_GPR(sn.x, R9, 9);
    jit_put_umem64(sn.x, R9, R11);
    sn.run(T.get());
    if (!le) {
      EXPECT_EQ(gpr(3), 0xffffffffffff8000ull);
      EXPECT_EQ(gpr(4), 0x8000u);
      EXPECT_EQ(gpr(5), 0x80001122u);
      EXPECT_EQ(gpr(6), 0x8000112233445566ull);
      EXPECT_EQ(gpr(7), 0x22110080u);
    } else {
      EXPECT_EQ(gpr(3), 0x80u);
      EXPECT_EQ(gpr(4), 0x0080u);
      EXPECT_EQ(gpr(5), 0x22110080u);
      EXPECT_EQ(gpr(6), 0x6655443322110080ull);
      EXPECT_EQ(gpr(7), 0x80001122u);
    }
    EXPECT_EQ(gpr(8), 0x80u);
    EXPECT_EQ(mem[8], le ? 0x44 : 0x11);
    EXPECT_EQ(mem[11], le ? 0x11 : 0x44);
    EXPECT_EQ(mem[12], le ? 0x44 : 0x33);  // the low halfword
    EXPECT_EQ(mem[13], le ? 0x33 : 0x44);
    EXPECT_EQ(mem[16], le ? 0x44 : 0x00);  // the whole doubleword
    EXPECT_EQ(mem[23], le ? 0x00 : 0x44);
    EXPECT_EQ(mem[20], le ? 0x00 : 0x11);
  }
}

// The stack at the call of a callout is 16-byte aligned however deep the
// caller is, and rdi, rsi and r8 come back as they were.
uintptr_t callee_frame;
uint64_t callee_args[3];
extern "C" uint64_t record_callout(ThreadState* T, uint64_t a, uint64_t b, uint64_t c) {
  callee_frame = (uintptr_t)__builtin_frame_address(0);
  callee_args[0] = a;
  callee_args[1] = b;
  callee_args[2] = c;
  return T->_gpr[1].value + 1;
}

TEST_F(Snippets, CalloutsAlignTheStackAndKeepThePinnedRegisters) {
  for (int extra_pushes : {0, 1, 2, 3}) {
    Snippet sn;
    emit_mov_imm64(sn.s(), RSI, 0x5151);
    emit_mov_imm64(sn.s(), RDI, 0x7171);
    emit_mov_imm64(sn.s(), R8, 0x8181);
    for (int i = 0; i < extra_pushes; i++) emit_push(sn.s(), RAX);
    emit_mov_imm64(sn.s(), R9, 1);
    emit_mov_imm64(sn.s(), R10, 2);
    emit_mov_imm64(sn.s(), R11, 3);
    jit_callout(sn.s(), R9, (const void*)&record_callout);
    for (int i = 0; i < extra_pushes; i++) emit_pop(sn.s(), RAX);
    jit_set_GPR(sn.x, 2, R9);
    emit_store_disp32(sn.s(), gpr_off(3), RBX, RSI, 1);
    emit_store_disp32(sn.s(), gpr_off(4), RBX, RDI, 1);
    emit_store_disp32(sn.s(), gpr_off(5), RBX, R8, 1);
    gpr(1) = 41;
    callee_frame = 1;
    sn.run(T.get());
    EXPECT_EQ(callee_frame % 16, 0u) << extra_pushes << " extra words on the stack";
    EXPECT_EQ(callee_args[0], 1u);
    EXPECT_EQ(callee_args[1], 2u);
    EXPECT_EQ(callee_args[2], 3u);
    EXPECT_EQ(gpr(2), 42u);
    EXPECT_EQ(gpr(3), 0x5151u);
    EXPECT_EQ(gpr(4), 0x7171u);
    EXPECT_EQ(gpr(5), 0x8181u);
    EXPECT_EQ(T->turbo.callout_flag, 0u);
  }
}

TEST(XmmReservation, FourPerInstruction) {
  xmm_reset();
  EXPECT_EQ(xmm_reserve(), 12);
  EXPECT_EQ(xmm_reserve(), 13);
  EXPECT_EQ(xmm_reserve(), 14);
  EXPECT_EQ(xmm_reserve(), 15);
  EXPECT_EQ(xmm_reserve(), -1) << "a fifth is an error";
  Start_The_Simulation();
  xmm_reset();
  EXPECT_EQ(xmm_reserve(), 12);
}

// Arena slots are made writable many at a time and go back writable when
// freed: slots past the first such step, and slots whose code was made
// read-execute before they were freed, are writable when taken.
TEST(CodeArena, TakenSlotsAreWritableAcrossStepsAndAfterReuse) {
  constexpr int N = 150;
  std::vector<xframe_s*> xs;
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < N; i++) {
      xframe_s* x = code_arena_alloc();
      ASSERT_NE(x, nullptr) << "slot " << i;
      x->untranslated = nullptr;
      x->code[0] = 0xC3;
      x->code[XFRAME_CODE_SIZE - 1] = (uint8_t)i;
      code_arena_executable(x);
      xs.push_back(x);
    }
    for (xframe_s* x : xs) code_arena_free(x);
    xs.clear();
  }
}

}  // namespace
