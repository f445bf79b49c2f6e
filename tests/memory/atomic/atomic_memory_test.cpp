// Atomic memory operations on the machine: each function code's memory
// result and returned value, the bounded and twin forms that read the
// neighbouring element, and the refusals.
#include <gtest/gtest.h>

#include <vector>

#include "exec/exec.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

// Builds atomic memory instructions as raw words, runs them on the shared simulated machine and
// compares memory, the returned register and the interrupt state. The register numbers go in at
// bits 21 and 16 and the function code at bit 11, so ldat(5, 4, 16) is 0x7CA484CC. run_cases()
// plays one table in both byte orders, and the other tests cover register wrap-around and refused
// instructions. The machine is a single object kept between tests, so each run resets it before
// placing its operands.
uint32_t amo(uint32_t base, int rt, int ra, int fc) {
  return base | rt << 21 | ra << 16 | fc << 11;
}
uint32_t lwat(int rt, int ra, int fc) { return amo(0x7C00048C, rt, ra, fc); }
uint32_t ldat(int rt, int ra, int fc) { return amo(0x7C0004CC, rt, ra, fc); }
uint32_t stwat(int rs, int ra, int fc) { return amo(0x7C00058C, rs, ra, fc); }
uint32_t stdat(int rs, int ra, int fc) { return amo(0x7C0005CC, rs, ra, fc); }

constexpr uint64_t A = SimMachine::DATA + 0x40;

struct Case {
  const char* what;
  uint32_t word;
  int size;             // 4 or 8
  uint64_t mem, next;   // at A and A + size
  uint64_t r1, r2, r3;  // GPR[RT] (stores: RS), RT+1, RT+2 (RT is 5 unless named)
  uint64_t want_rt;     // loads only
  // want_next shows whether the neighbouring element was left alone; only the twin form writes it.
  uint64_t want_mem, want_next;
};

void run_cases(bool little_endian) {
  const uint64_t M1 = ~0ull;
  // Loads take their operand from RT+1, stores from RS. Word forms use the low 32 bits: 5 +
  // 0xFFFFFFFF00000003 stores 8, and 0xFFFFFFFF + 2 wraps to 1. Compare-and-swap here stores RT+2
  // when memory differs from RT+1: 7 against 6 stores 99, 7 against 7 keeps 7. The bounded
  // increment compares with the neighbour: 8 below 9 becomes 9, while 9 at 9 stays and returns
  // only the top bit of the element.
  const Case cases[] = {
      {"lwat add", lwat(5, 4, 0), 4, 5, 0, 0, 0xFFFFFFFF00000003ull, 0, 5, 8, 0},
      {"lwat xor", lwat(5, 4, 1), 4, 0xF0F0, 0, 0, 0xFF00, 0, 0xF0F0, 0x0FF0, 0},
      {"ldat max signed", ldat(5, 4, 5), 8, M1, 0, 0, 1, 0, M1, 1, 0},
      {"ldat max unsigned", ldat(5, 4, 4), 8, M1, 0, 0, 1, 0, M1, M1, 0},
      {"lwat min signed", lwat(5, 4, 7), 4, 0xFFFFFFFE, 0, 0, 3, 0, 0xFFFFFFFE, 0xFFFFFFFE, 0},
      {"ldat swap", ldat(5, 4, 8), 8, 0x1234, 0, 0, 0x5678, 0, 0x1234, 0x5678, 0},
      {"ldat cas not equal", ldat(5, 4, 16), 8, 7, 0, 0, 6, 99, 7, 99, 0},
      {"ldat cas equal keeps", ldat(5, 4, 16), 8, 7, 0, 0, 7, 99, 7, 7, 0},
      {"lwat inc bounded at bound", lwat(5, 4, 24), 4, 9, 9, 0, 0, 0, 0x80000000, 9, 9},
      {"lwat inc bounded below", lwat(5, 4, 24), 4, 8, 9, 0, 0, 0, 8, 9, 9},
      {"ldat inc equal", ldat(5, 4, 25), 8, 4, 4, 0, 0, 0, 4, 5, 4},
      {"ldat inc equal differs", ldat(5, 4, 25), 8, 4, 3, 0, 0, 0, 0x8000000000000000ull, 4, 3},
      {"stwat add", stwat(5, 4, 0), 4, 0xFFFFFFFF, 0, 2, 0, 0, 0, 1, 0},
      {"stdat and", stdat(5, 4, 3), 8, 0xFF00FF, 0, 0x0F0F0F, 0, 0, 0, 0x0F000F, 0},
      {"stdat min unsigned", stdat(5, 4, 6), 8, 10, 0, 3, 0, 0, 0, 3, 0},
      {"stwat twin equal", stwat(5, 4, 24), 4, 6, 6, 42, 0, 0, 0, 42, 42},
      {"stwat twin unequal", stwat(5, 4, 24), 4, 6, 7, 42, 0, 0, 0, 6, 7},
  };
  SimMachine& sim = SimMachine::get();
  for (const Case& c : cases) {
    sim.reset(little_endian);
    sim.store(A, c.mem, c.size);
    sim.store(A + c.size, c.next, c.size);
    sim.set_gpr(4, A);
    sim.set_gpr(5, c.r1);
    sim.set_gpr(6, c.r2);
    sim.set_gpr(7, c.r3);
    sim.exec(c.word);
    EXPECT_FALSE(sim.interrupted()) << c.what;
    // Bit 0x100 separates the store words (0x58C, 0x5CC) from the load words (0x48C, 0x4CC). The
    // function code starts at bit 11 and cannot disturb it.
    bool load = (c.word & 0x100) == 0;
    if (load) {
      EXPECT_EQ(c.want_rt, sim.gpr(5)) << c.what;
    }
    EXPECT_EQ(c.want_mem, sim.load(A, c.size)) << c.what;
    EXPECT_EQ(c.want_next, sim.load(A + c.size, c.size)) << c.what;
  }
}

TEST(AtomicMemory, FunctionCodesLittleEndian) { run_cases(true); }
TEST(AtomicMemory, FunctionCodesBigEndian) { run_cases(false); }

TEST(AtomicMemory, OperandsWrapFromGpr31) {
  SimMachine& sim = SimMachine::get();
  sim.reset();
  sim.store(A, 100, 8);
  sim.set_gpr(4, A);
  // The register after 31 is 0, so the sum is 100 + 23 = 123.
  sim.set_gpr(0, 23);  // RT+1 of RT 31
  sim.exec(ldat(31, 4, 0));
  EXPECT_EQ(100u, sim.gpr(31));
  EXPECT_EQ(123u, sim.load(A, 8));
}

TEST(AtomicMemory, RefusalsTouchNoMemory) {
  SimMachine& sim = SimMachine::get();
  // An undefined function code is a data storage interrupt.
  sim.reset();
  sim.store(A, 5, 8);
  sim.set_gpr(4, A);
  // Keep the raw bytes; the loop below stores the same value after the same reset and compares
  // with them too.
  const std::vector<uint8_t> before = sim.mem(A, 8);
  sim.exec(ldat(5, 4, 9));
  EXPECT_EQ(0x300u, sim.pc());
  // (The interrupt may change MSR[LE]: compare the bytes.)
  EXPECT_EQ(before, sim.mem(A, 8));
  // The simulator-control bit makes every form illegal.
  for (uint32_t w : {lwat(5, 4, 0), ldat(5, 4, 0), stwat(5, 4, 0), stdat(5, 4, 0)}) {
    sim.reset();
    sim.store(A, 5, 8);
    sim.set_gpr(4, A);
    // The control register is put back before the checks, because the machine is shared and later
    // tests would otherwise find these instructions illegal.
    uint64_t saved = sim.T->_SIM_CTRL1.value;
    sim.T->_SIM_CTRL1.value = 0x8000000000ull;
    sim.exec(w);
    sim.T->_SIM_CTRL1.value = saved;
    EXPECT_TRUE(sim.interrupted()) << std::hex << w;
    EXPECT_EQ(before, sim.mem(A, 8));
  }
}

}  // namespace
