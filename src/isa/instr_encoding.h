// An instruction record's encoding, shared by the simulator and the tool that
// builds the decode tree.
#pragma once

#include <cstdint>

// Encoding of a record: a word belongs to it when (word & mask) == (value & mask).
// Internal operations have mask 0 and are never matched.
struct InstrEncoding {
  uint32_t mask;
  uint32_t value;
};
