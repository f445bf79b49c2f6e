// The routines of the interpreter's fast run take the implemented bits of the
// registers they write from the thread's copy of the masks, made when each
// run begins: a word that writes the register must leave exactly the bits of
// the descriptor's mask at that time, as the full path leaves them.
#include <gtest/gtest.h>

#include <cstdint>

#include "processor/thread_state.h"
#include "registers/reg_cell.h"
#include "support/sim_fixture.h"

namespace {

// The descriptor of a cell (null before the register file set it up).
template <typename Cell>
reg_desc_table_entry* descriptor(Cell& c) {
  return c.rti ? c.rti->rdte : nullptr;
}

TEST(FastRunMasks, WrittenRegistersKeepTheirImplementedBits) {
  SimMachine& sim = SimMachine::get();
  ThreadState* T = sim.T;
  struct Row {
    const char* name;
    reg_desc_table_entry* (*desc)(ThreadState*);
    uint64_t (*value)(ThreadState*);
    uint64_t mask;
    uint32_t word;
  };
  const Row rows[] = {
      // addi r3,r3,1: the next PC, bit 0x4 not implemented
      {"PC", [](ThreadState* t) { return descriptor(t->_PC); },
       [](ThreadState* t) { return t->_PC.value; }, ~0x4ull, 0x38630001},
      // cmpwi r3,0 (r3 = 0): CR0 EQ, field 0 not implemented
      {"CR", [](ThreadState* t) { return descriptor(t->_CR); },
       [](ThreadState* t) { return (uint64_t)t->_CR.value; }, 0x0FFFFFFFull, 0x2C030000},
      // bl +8: LR = CODE + 4, its low byte not implemented
      {"LR", [](ThreadState* t) { return descriptor(t->_LR); },
       [](ThreadState* t) { return t->_LR.value; }, ~0xFFull, 0x48000009},
      // bdnz +8 (CTR = 7): CTR = 6, bit 0x2 not implemented
      {"CTR", [](ThreadState* t) { return descriptor(t->_CTR); },
       [](ThreadState* t) { return t->_CTR.value; }, ~0x2ull, 0x42000008},
      // b +8: CFAR = CODE, bit 0x10000 not implemented
      {"CFAR", [](ThreadState* t) { return descriptor(t->_CFAR); },
       [](ThreadState* t) { return t->_CFAR.value; }, ~0x10000ull, 0x48000008},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    reg_desc_table_entry* d = r.desc(T);
    ASSERT_NE(d, nullptr);
    const uint64_t saved = d->implemented_bits_mask;
    uint64_t result[2];
    for (int masked = 0; masked < 2; masked++) {
      d->implemented_bits_mask = masked ? r.mask : ~0ull;
      sim.reset(true);
      T->_CTR.value = 7;
      T->_CFAR.value = 0;
      sim.exec(r.word);
      result[masked] = r.value(T);
    }
    d->implemented_bits_mask = saved;
    // The mask matters for the case, and the run kept the bits it names.
    EXPECT_NE(result[0] & ~r.mask, 0u);
    EXPECT_EQ(result[1], result[0] & r.mask);
  }
}

}  // namespace
