// Building the decode tree from the instruction encodings. The build runs
// this once, in the decode_tree_gen tool, and compiles the words it writes
// into the simulator (decode_tree.cpp), so start-up builds nothing.
//
// Node header: type in bits 24-31 (1 extractor, 0 value list), count in bits 0-15.
// Extractor node: n extractors (mask in bits 0-15, shift in bits 16-20), then an
// entry table indexed by the OR of ((word >> shift) & mask). Value-list node:
// mask, default entry (a record index), then n pairs (value, entry) compared
// from the last to the first. Entries >= 0 are record indices, < 0 lead to the
// node at word -entry.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "isa/instr_encoding.h"

namespace decode_tree_build {

struct TreeBuilder {
  const InstrEncoding* table;
  std::vector<uint32_t> words;
  std::map<std::pair<std::vector<int>, uint32_t>, int32_t> memo;

  uint32_t mask_of(int i) const { return table[i].mask; }
  uint32_t value_of(int i) const { return table[i].value & mask_of(i); }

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

}  // namespace decode_tree_build

// The root is the first node built, so it starts at word 0.
inline std::vector<uint32_t> Build_Decode_Tree(const InstrEncoding* table, int count) {
  std::vector<int> all;
  std::vector<int> bits(count);
  for (int i = 1; i < count; i++) {
    bits[i] = std::popcount(table[i].mask);
    if (bits[i]) all.push_back(i);
  }
  std::stable_sort(all.begin(), all.end(), [&bits](int a, int b) { return bits[a] > bits[b]; });
  decode_tree_build::TreeBuilder tb{table, {}, {}};
  tb.build(all, 0);
  return std::move(tb.words);
}
