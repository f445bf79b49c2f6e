// decode_tree_gen OUTPUT: builds the decode tree from the instruction table's
// encodings and writes its words as the body of a C++ array initialiser.
#include <cstdio>
#include <vector>

#include "exec/decode_tree_build.h"

namespace {
const InstrEncoding encodings[] = {
#define II(id, mn, mask, value, ...) {mask, value},
#include "isa/instr_table.def"
#undef II
};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decode_tree_gen OUTPUT\n");
    return 2;
  }
  std::vector<uint32_t> words =
      Build_Decode_Tree(encodings, (int)(sizeof encodings / sizeof encodings[0]));
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Made by decode_tree_gen from isa/instr_table.def: %zu words.\n",
               words.size());
  for (size_t i = 0; i < words.size(); i++)
    std::fprintf(out, "0x%08Xu,%s", words[i], (i % 8 == 7 || i + 1 == words.size()) ? "\n" : " ");
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
