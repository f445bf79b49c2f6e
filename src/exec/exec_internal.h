// Shared between the files of the instruction decode and execution loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exec/exec.h"
#include "exec/instr_info.h"

// Encoding of a record: a word belongs to it when (word & mask) == (value & mask).
// Internal operations have mask 0 and are never matched.
struct InstrEncoding {
  uint32_t mask;
  uint32_t value;
};
extern const InstrEncoding instruction_encoding_table[NUM_II_ENTRIES];

// The reference decoder: the matching record with the most mask bits (the
// lowest index on a tie); 0 when none matches. Slow; used to build and check
// the decode tree.
int Linear_Decode_Index(uint32_t word);

// The decode tree (built once from the table).
const uint32_t* Decode_Tree_Words(size_t* count);

// Appends at most the space left in a bounded buffer; keeps it terminated.
struct TextBuf {
  char* buf;
  size_t size;
  size_t len;
  TextBuf(char* b, size_t s) : buf(b), size(s), len(0) {
    if (size) buf[0] = 0;
  }
  void add(const char* text);
  void addf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void pad_to(size_t column);
};
