// The program's entry: everything happens in the command language's start-up.
#include "command/command.h"

extern "C" int pelko_main(int argc, char** argv);

int main(int argc, char** argv) { return pelko_main(argc, argv); }

// The heap is grown and the program's memory backed before any constructor
// runs: the C++ runtime's and the subsystems' static initialisers touch some
// thirty pages of code and data first, each a page fault otherwise. The
// program's pre-initialisers run before every other initialiser, the C
// library's included, which both steps need only for malloc and madvise.
// pelko_main does both again (nothing the second time), for hosts that embed
// the program's start-up without this entry. Sanitizer builds start their
// runtime first and keep to pelko_main.
#if defined(__SANITIZE_ADDRESS__)
#define QUENDALOR_PREINIT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#define QUENDALOR_PREINIT 0
#endif
#endif
#ifndef QUENDALOR_PREINIT
#define QUENDALOR_PREINIT 1
#endif
#if QUENDALOR_PREINIT
static void prepare_host_memory(int, char**, char**) {
  Prepare_Host_Heap();
  Map_Program_Text();
}
__attribute__((section(".preinit_array"),
               used)) static void (*const preinit_host_memory)(int, char**,
                                                               char**) = prepare_host_memory;
#endif
