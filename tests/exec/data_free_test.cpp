// The records the interpreter's fast run treats as data-free (it skips the
// data descriptor's reset after them) never write the data descriptor: each
// such record's routine runs on a few words of its encoding, and the
// descriptor must come back byte for byte. A routine that raised an
// interrupt is left out: an interrupt ends the run, and the next one resets
// the descriptor in full.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exec/exec_internal.h"
#include "exec/iop_pool.h"
#include "processor/exception.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

TEST(DataFreeRecords, RoutinesLeaveTheDataDescriptorAlone) {
  SimMachine& sim = SimMachine::get();
  const bool* data_free = Instruction_Data_Free_Records();
  // Operand bits outside the record's mask: none, a mix, all.
  const uint32_t fillers[] = {0x00000000u, 0x01294A52u, 0x02108420u, 0xFFFFFFFFu};
  int checked = 0;
  std::vector<std::string> writers;
  for (int i = 1; i < NUM_II_ENTRIES; i++) {
    InstrInfo* ii = &instruction_info_table[i];
    if (!data_free[i] || ii->is_iop || ii->semantic_routine == nullptr ||
        ii->semantic_routine == semantic_not_implemented)
      continue;
    const InstrEncoding& enc = instruction_encoding_table[i];
    for (uint32_t filler : fillers) {
      uint32_t word = enc.value | (filler & ~enc.mask);
      if (Linear_Decode_Index(word) != i) continue;
      sim.reset(true);
      ThreadState* T = sim.T;
      IOPDesc* iop = T->curinst;
      iop->instbody = word;
      iop->instinfo = ii;
      iop->length = 4;
      iop->initial_msr = iop->realInitial_msr = T->_MSR.value;
      IOP_Reset_Data_AXD(iop, ii);
      AXD before;
      memcpy(&before, &iop->data_axd, sizeof before);
      ii->semantic_routine(iop);
      if (iop->exception) {
        Discard_Instruction_Bound_Exceptions(iop, 0);
        continue;
      }
      checked++;
      if (memcmp(&before, &iop->data_axd, sizeof before) != 0) {
        writers.push_back(ii->name);
        break;
      }
    }
  }
  EXPECT_TRUE(writers.empty()) << "data-free records whose routine wrote the data descriptor: "
                               << ::testing::PrintToString(writers);
  // The words reached the routines (most records run without an interrupt).
  EXPECT_GT(checked, 300);
}

}  // namespace
