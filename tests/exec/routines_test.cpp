// Every decodable record of the instruction table has its semantic routine in
// the whole program, or is on the list of routines not built yet; no listed
// record has one. A whole link's table is complete as linked (start-up fills
// nothing in), so no decodable record is left without a routine.
#include <gtest/gtest.h>

#include <set>

#include "exec/exec_internal.h"

namespace {

const std::set<int> unbuilt = {
#define UNBUILT(id) II_##id,
#include "exec/unbuilt_routines.def"
#undef UNBUILT
};

TEST(Routines, EveryDecodableRecordHasItsRoutineOrIsListedAsNotBuilt) {
  for (int i = 1; i < NUM_II_ENTRIES; i++) {
    const InstrInfo& r = instruction_info_table[i];
    if (r.is_iop) continue;
    EXPECT_NE(r.semantic_routine, nullptr) << r.name;
    bool stub = r.semantic_routine == semantic_not_implemented;
    if (unbuilt.count(i))
      EXPECT_TRUE(stub) << r.name << " has its routine now: take it off exec/unbuilt_routines.def";
    else
      EXPECT_FALSE(stub) << r.name
                         << " has no routine: build it or list it in exec/unbuilt_routines.def";
  }
}

}  // namespace
