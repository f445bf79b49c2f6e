// The kernel loaders: an input is read as a Linux boot image and as a Plan 9
// kernel.
#include "fuzz_input.h"
#include "loader_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file("kernel");
  ThreadState* T = fuzz_loader_thread();
  const char* path = file.put(data, size);
  Load_Linux(T->M->mcm[0], path);
  Load_Plan9(T->M->mcm[0], path);
  return 0;
}
