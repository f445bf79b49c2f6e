// The XCOFF loader: an input is a program placed with its arguments, or, when
// the last byte is odd, a raw image placed at fixed section addresses; the
// last byte's next bit keeps a 64-bit program at its own addresses.
#include "fuzz_input.h"
#include "loader_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file("xcoff");
  ThreadState* T = fuzz_loader_thread();
  const char* path = file.put(data, size);
  int raw = size > 0 && (data[size - 1] & 1);
  uint64_t none[3] = {~0ull, ~0ull, ~0ull};
  uint64_t at[3] = {0x10000, 0x200000, 0x300000};
  const char* words[] = {"prog", "arg"};
  int relocate = size > 0 ? !(data[size - 1] & 2) : 1;
  Load_XCOFF(T, raw, path, nullptr, raw ? at : none, relocate, 0, 2, words);
  return 0;
}
