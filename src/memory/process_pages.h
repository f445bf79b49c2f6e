// The pages a standalone Linux program has mapped, and what it may do with
// each (read, write, execute), as its system calls and its loader set them.
// While a machine's map is on, a real-mode access of its program to a page
// that is not mapped, or that lacks the access's permission, fails its
// translation. The translation caches (the per-thread cache, the EMATs of
// fast and translated code) are filled only by translations that succeed,
// so a refused page is never cached; a change that takes a permission away
// drops the machine's cached translations.
#pragma once

#include <cstdint>

struct GenericMachine;
struct ThreadState;

enum : uint8_t { PAGE_READ = 1, PAGE_WRITE = 2, PAGE_EXEC = 4 };

// Why an access is refused.
enum Page_Refusal : int { PAGE_ALLOWED = 0, PAGE_NOT_MAPPED = 1, PAGE_NOT_PERMITTED = 2 };

// A new program, run by thread T: every page unmapped, the checks on. Off
// (T a thread of the machine now): no check at all.
void Process_Pages_Start(GenericMachine* M, ThreadState* T);
void Process_Pages_Off(GenericMachine* M, ThreadState* T);
bool Process_Pages_On(GenericMachine* M);
// Maps [start, end) (rounded out to whole pages) with a permission (PAGE_*
// bits; 0 maps the pages without any access); unmaps it.
void Process_Pages_Map(GenericMachine* M, uint64_t start, uint64_t end, unsigned prot);
void Process_Pages_Unmap(GenericMachine* M, uint64_t start, uint64_t end);
// The permission of the page of `ea` (0 when it is not mapped).
unsigned Process_Pages_Permission(GenericMachine* M, uint64_t ea);
// Whether every page of [start, end) is mapped.
bool Process_Pages_Mapped(GenericMachine* M, uint64_t start, uint64_t end);
// Whether no page of [start, end) is mapped (false while the map is off:
// nothing is known then).
bool Process_Pages_Free(GenericMachine* M, uint64_t start, uint64_t end);
// Whether an access of kind `func` (an MMUFunction) to the page of `ea` is
// allowed (always, while the map is off).
Page_Refusal Process_Pages_Refusal(GenericMachine* M, uint64_t ea, uint32_t func);

// While one lives, the machine's pages are not checked: the system calls'
// own accesses (filling a mapping, moving it), which the program's
// protection does not bind. The translations of the pages reached meanwhile
// go at its end; others stay cached.
class Kernel_Pages {
 public:
  explicit Kernel_Pages(GenericMachine* M);
  ~Kernel_Pages();
  Kernel_Pages(const Kernel_Pages&) = delete;
  Kernel_Pages& operator=(const Kernel_Pages&) = delete;

 private:
  GenericMachine* M_;
  bool was_on_;
};
