// One small machine (the loaders' fake neighbours) shared by every input of a
// loader harness, with the loaders' messages thrown away.
#pragma once

#include "fake_env.h"
#include "loaders/loaders.h"

inline int fuzz_discard_messages(uint64_t, uint32_t, const char*) { return 0; }

inline ThreadState* fuzz_loader_thread() {
  static ThreadState* T = [] {
    mm_change_print_function(fuzz_discard_messages, 0);
    GenericMachine* M =
        fake_machine({{"memory_size", "64M"}, {"machine_option/MEMORY_OVERFLOW", "FALSE"}});
    if (!M) abort();
    return fake_thread(M, 0);
  }();
  return T;
}
