// The decode tree: an array of 32-bit words built once from the encodings of
// the instruction table, and the decoders that walk it.
//
// Node header: type in bits 24-31 (1 extractor, 0 value list), count in bits 0-15.
// Extractor node: n extractors (mask in bits 0-15, shift in bits 16-20), then an
// entry table indexed by the OR of ((word >> shift) & mask). Value-list node:
// mask, default entry (a record index), then n pairs (value, entry) compared
// from the last to the first. Entries >= 0 are record indices, < 0 lead to the
// node at word -entry.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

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

struct TreeBuilder {
  std::vector<uint32_t> words;
  std::map<std::pair<std::vector<int>, uint32_t>, int32_t> memo;

  static uint32_t mask_of(int i) { return instruction_encoding_table[i].mask; }
  static uint32_t value_of(int i) { return instruction_encoding_table[i].value & mask_of(i); }

  // cands: records consistent with the bits known on this path (known), most
  // mask bits first. Returns the entry for the path.
  int32_t build(const std::vector<int>& cands, uint32_t known) {
    if (cands.empty()) return 0;
    if ((mask_of(cands[0]) & ~known) == 0) return cands[0];
    auto key = std::make_pair(cands, known);
    auto it = memo.find(key);
    if (it != memo.end()) return it->second;
    int32_t result = build_node(cands, known);
    memo[key] = result;
    return result;
  }

  int32_t build_node(const std::vector<int>& cands, uint32_t known) {
    // Records above the first one fully decided on this path; that one is the default.
    std::vector<int> rest;
    int fallback = 0;
    for (int c : cands) {
      if ((mask_of(c) & ~known) == 0) {
        fallback = c;
        break;
      }
      rest.push_back(c);
    }
    uint32_t residual = mask_of(rest[0]) & ~known;
    bool same = true;
    for (int c : rest) same = same && (mask_of(c) & ~known) == residual;
    // Long lists are scanned pair by pair: past a few records an extractor is faster.
    if (same && rest.size() <= 8) {
      int32_t at = (int32_t)words.size();
      words.push_back((uint32_t)rest.size());
      words.push_back(residual);
      words.push_back((uint32_t)fallback);
      // Compared from the last pair: put the most specific record last.
      for (auto c = rest.rbegin(); c != rest.rend(); ++c) {
        words.push_back(value_of(*c) & residual);
        words.push_back((uint32_t)*c);
      }
      return -at;
    }
    // Extract the bits that most of the remaining records examine.
    int count[32] = {};
    for (int c : rest)
      for (uint32_t m = mask_of(c) & ~known; m; m &= m - 1) count[std::countr_zero(m)]++;
    int best = *std::max_element(count, count + 32);
    uint32_t bits = 0;
    for (int b = 31; b >= 0; b--)
      if (count[b] == best) bits |= 1u << b;
    // Contiguous runs, highest first, at most three and twelve bits in all.
    std::vector<std::pair<int, int>> runs;  // (low bit, length)
    int width = 0;
    for (int b = 31; b >= 0 && runs.size() < 3 && width < 12;) {
      if (!(bits >> b & 1)) {
        b--;
        continue;
      }
      int hi = b;
      while (b >= 0 && (bits >> b & 1) && hi - b + 1 <= 12 - width) b--;
      runs.push_back({b + 1, hi - b});
      width += hi - b;
    }
    std::sort(runs.begin(), runs.end());
    uint32_t taken = 0;
    for (auto& r : runs) taken |= ((r.second == 32 ? 0u : (1u << r.second)) - 1) << r.first;
    int32_t at = (int32_t)words.size();
    words.push_back((1u << 24) | (uint32_t)runs.size());
    int offset = 0;
    for (auto& r : runs) {
      uint32_t m = ((1u << r.second) - 1) << offset;
      words.push_back(m | (uint32_t)(r.first - offset) << 16);
      offset += r.second;
    }
    size_t table = words.size();
    words.resize(table + (1u << width));
    // The records of each table entry, in the order of cands: a record goes
    // to every entry whose extracted bits agree with it, found by walking
    // the subsets of the extracted bits it ignores rather than testing every
    // record against every entry.
    auto pack = [&runs](uint32_t bits) {
      uint32_t index = 0;
      int off = 0;
      for (auto& r : runs) {
        index |= ((bits >> r.first) & ((1u << r.second) - 1)) << off;
        off += r.second;
      }
      return index;
    };
    std::vector<std::vector<int>> subs(1u << width);
    for (int c : cands) {
      uint32_t fixed = pack(value_of(c) & taken);
      uint32_t free_bits = pack(taken & ~mask_of(c));
      uint32_t low = 0;
      do {
        subs[fixed | low].push_back(c);
        low = (low - free_bits) & free_bits;
      } while (low != 0);
    }
    for (uint32_t index = 0; index < (1u << width); index++) {
      int32_t e = build(subs[index], known | taken);
      words[table + index] = (uint32_t)e;
    }
    return -at;
  }
};

// The root is the first node built, so it starts at word 0.
std::vector<uint32_t> Build_Decode_Tree() {
  std::vector<int> all;
  std::vector<int> bits(NUM_II_ENTRIES);
  for (int i = 1; i < NUM_II_ENTRIES; i++) {
    bits[i] = std::popcount(instruction_encoding_table[i].mask);
    if (bits[i]) all.push_back(i);
  }
  std::stable_sort(all.begin(), all.end(), [&bits](int a, int b) { return bits[a] > bits[b]; });
  TreeBuilder tb;
  tb.build(all, 0);
  return std::move(tb.words);
}

const std::vector<uint32_t>& decode_tree_Nivra() {
  static const std::vector<uint32_t> tree = Build_Decode_Tree();
  return tree;
}

}  // namespace

const uint32_t* Decode_Tree_Words(size_t* count) {
  const std::vector<uint32_t>& t = decode_tree_Nivra();
  if (count) *count = t.size();
  return t.data();
}

// Set once; parallel workers may decode at the same time.
static std::atomic<const uint32_t*> tree_words{nullptr};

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

// Words decoded lately. The tree is built once from the constant encoding
// table and never changes, so a word's record index is a pure function of the
// word and may be remembered. An entry packs (index + 1) << 32 | word, so 0 is
// empty; each entry is written whole, so parallel workers see either an old or
// a new pair, never a torn one.
static constexpr unsigned DECODE_CACHE_BITS = 12;
static std::atomic<uint64_t> decode_cache[1u << DECODE_CACHE_BITS];

InstrInfo* DecodeInstr_Nivra(InstrInfo* table, uint32_t word) {
  std::atomic<uint64_t>& slot = decode_cache[(word * 0x9E3779B1u) >> (32 - DECODE_CACHE_BITS)];
  uint64_t e = slot.load(std::memory_order_relaxed);
  if (__builtin_expect((uint32_t)e == word && (e >> 32) != 0, 1)) return table + ((e >> 32) - 1);
  const uint32_t* tree = tree_words.load(std::memory_order_acquire);
  if (__builtin_expect(tree == nullptr, 0)) {
    tree = decode_tree_Nivra().data();
    tree_words.store(tree, std::memory_order_release);
  }
  uint32_t index = Decode_Index(tree, word);
  slot.store(((uint64_t)index + 1) << 32 | word, std::memory_order_relaxed);
  return table + index;
}

void Init_DecodeTable_Nivra() {
  tree_words.store(decode_tree_Nivra().data(), std::memory_order_release);
}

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
  return decode(table, word);
}
