// The trace reader: an input is a trace file read record by record to its end
// or its first refused record.
#include "fuzz_input.h"
#include "observe/ombrel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file("trace");
  const char* path = file.put(data, size);
  int d = OMBREL_Fopen(path, OMBREL_READ);
  if (d < 0) return 0;
  _OMBREL_RECORD r{};
  // A record is at least a few bytes, so the file's size bounds the loop; the
  // bound stops a reader that would not move on.
  for (size_t n = 0; n <= size && OMBREL_FnextRecord(d, &r) == 0; n++) {
  }
  OMBREL_Fclose(d);
  return 0;
}
