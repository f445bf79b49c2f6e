// The ELF reader: an input is an image loaded on a thread (the last byte's
// low bit asks for standalone mode, with its process stack, the next one for
// relocation to 0x200000), and read again for its source-line tables.
#include "fuzz_input.h"
#include "loader_env.h"
#include "loaders/object_files.h"
#include "machine/machine_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file("elf");
  ThreadState* T = fuzz_loader_thread();
  const char* path = file.put(data, size);
  uint8_t mode = size > 0 ? data[size - 1] : 0;
  standalone_mode = mode & 1;
  Load_Elf_Processor(T, path, (mode >> 1) & 1, 0, 0x200000);
  standalone_mode = 0;
  elf_decode_t* lines = elf_decode_init(path, nullptr);
  if (lines) {
    elf_decode_lookup(0x10000000, lines);
    elf_decode_free(lines);
  }
  return 0;
}
