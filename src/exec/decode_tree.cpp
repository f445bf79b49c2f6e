// The decode tree (decode_tree_build.h has its format), built from the
// encodings of the instruction table when the simulator is built, and the
// decoders that walk it.
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/exec_internal.h"
#include "processor/processor_state.h"

InstructionDecode_FP DecodeInstr = nullptr;
InitDecodeTable_FP Init_DecodeTable = nullptr;

int Linear_Decode_Index(uint32_t word) {
  int best = 0, best_bits = -1;
  for (int i = 1; i < NUM_II_ENTRIES; i++) {
    const InstrEncoding& e = instruction_encoding_table[i];
    if (e.mask == 0 || (word & e.mask) != (e.value & e.mask)) continue;
    int bits = std::popcount(e.mask);
    if (bits > best_bits) best = i, best_bits = bits;
  }
  return best;
}

namespace {

constexpr uint32_t decode_tree_words[] = {
#include "decode_tree_words.inc"
};

}  // namespace

const uint32_t* Decode_Tree_Words(size_t* count) {
  if (count) *count = sizeof decode_tree_words / sizeof decode_tree_words[0];
  return decode_tree_words;
}

static inline uint32_t Decode_Index(const uint32_t* tree, uint32_t word) {
  uint32_t node = 0;
  for (int depth = 1;; depth++) {
    uint32_t header = tree[node];
    uint32_t n = header & 0xFFFF;
    int32_t entry;
    if ((header >> 24) == 1) {
      uint32_t index = 0;
      for (uint32_t k = 0; k < n; k++) {
        uint32_t x = tree[node + 1 + k];
        index |= (word >> ((x >> 16) & 0x1F)) & (x & 0xFFFF);
      }
      entry = (int32_t)tree[node + 1 + n + index];
    } else if ((header >> 24) == 0) {
      uint32_t v = word & tree[node + 1];
      uint32_t k = n;
      while (k > 0 && tree[node + 3 + 2 * (k - 1)] != v) k--;
      if (k == 0) return tree[node + 2];  // the default is always a record index
      entry = (int32_t)tree[node + 3 + 2 * (k - 1) + 1];
    } else {
      fputs("Logic error in decoder; unknown tree node type\n", stderr);
      exit(1);
    }
    if (entry >= 0) return (uint32_t)entry;
    if (depth + 1 >= 11) {
      fputs("Max depth exceeded; lookup failed\n", stderr);
      exit(1);
    }
    node = (uint32_t)-entry;
  }
}

// Words decoded lately. The tree is constant, so a word's record index is a pure function of the
// word and may be remembered. An entry packs (index + 1) << 32 | word, so 0 is
// empty; each entry is written whole, so parallel workers see either an old or
// a new pair, never a torn one.
static constexpr unsigned DECODE_CACHE_BITS = 12;
static std::atomic<uint64_t> decode_cache[1u << DECODE_CACHE_BITS];

InstrInfo* DecodeInstr_Nivra(InstrInfo* table, uint32_t word) {
  std::atomic<uint64_t>& slot = decode_cache[(word * 0x9E3779B1u) >> (32 - DECODE_CACHE_BITS)];
  uint64_t e = slot.load(std::memory_order_relaxed);
  if (__builtin_expect((uint32_t)e == word && (e >> 32) != 0, 1)) return table + ((e >> 32) - 1);
  uint32_t index = Decode_Index(decode_tree_words, word);
  slot.store(((uint64_t)index + 1) << 32 | word, std::memory_order_relaxed);
  return table + index;
}

// The tree is compiled in: nothing to make.
void Init_DecodeTable_Nivra() {}

InstructionDecode_FP SelectDecoder(const char* processor_name) {
  const char* name = processor_name ? processor_name : "";
  if (strlen(name) > 5 && strncmp(name, "PROC_", 5) == 0) name += 5;
  if (strcasecmp(name, "Nivra") == 0) {
    Init_DecodeTable = Init_DecodeTable_Nivra;
    DecodeInstr = DecodeInstr_Nivra;
    return DecodeInstr_Nivra;
  }
  fprintf(stderr, "*** ERROR: SelectDecoder() called with unrecognized processor name: %s\n",
          processor_name ? processor_name : "(null)");
  Init_DecodeTable = nullptr;
  DecodeInstr = nullptr;
  return nullptr;
}

InstrInfo* Processor_Decode_Instruction(ProcessorState* P, uint32_t word) {
  // All processors are of the one generation; without a selection the
  // generation's decoder is used rather than a null pointer.
  InstructionDecode_FP decode = DecodeInstr ? DecodeInstr : DecodeInstr_Nivra;
  InstrInfo* table = (P && P->instrinfo_table) ? P->instrinfo_table : InstrInfo__id2table(0);
  // The generation's decoder without its cache: these are one-off decodes
  // (the page translator's of every word of a page, the commands'), whose
  // words would only take the cache's slots from the interpreter's and
  // write its pages, each first touch costing more than the walk.
  if (decode == DecodeInstr_Nivra) return table + Decode_Index(decode_tree_words, word);
  return decode(table, word);
}
