// The kernel's fault handler (stack growth, stack overflow reports, the
// translator's fault hook), backtraces of job stacks and assertions.
//
// Everything the handler itself prints is formatted by a small formatter of
// our own into a buffer on the signal stack and written with write(2): only
// async-signal-safe calls are made in signal context.  Symbolised backtraces
// (dladdr, the program's symbol table) are only printed outside it.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tsim/tsim_internal.h"

extern "C" {
// The current thread's fault hook, null when there is none. Being thread-local, a hook set by one
// thread is not seen by faults on another.
thread_local tsim_sig11_handler_FunctionP sig11_handler = nullptr;
}

namespace {

// Set once both signal actions are in place and cleared by restore_previous_handlers, so a later
// tsim_install_fault_handler installs them again instead of returning early.
bool handler_installed = false;
bool fault_altstack_set = false;
// The dispositions found at installation. They are put back before a fault is raised again, and
// previous_segv also helps decide whether to stop with SIGTRAP.
struct sigaction previous_segv;
struct sigaction previous_fpe;
// 0 outside the handler, 1 while a fault is being handled, 2 once a recursive fault has been
// reported. It is per thread, so simultaneous faults on two threads do not look like recursion.
// Each return path of the handler has to reset it to 0.
thread_local int fault_nesting = 0;

// ---------------------------------------------------------------------------
// Async-signal-safe formatting
// ---------------------------------------------------------------------------

struct safe_out {
  char* p;
  char* end;
  // Characters that do not fit are dropped silently, so callers get truncated text rather than an
  // error. `end` is kept one short of the buffer, which leaves a byte for the terminator.
  void put(char c) {
    if (p < end) *p++ = c;
  }
  void puts(const char* s) {
    if (s == nullptr) s = "(null)";
    while (*s) put(*s++);
  }
  // Digits come out lowest first, so they are collected in a scratch array and emitted backwards.
  // The do-while makes zero print as "0". 24 places are enough for 64 bits in the bases used here:
  // at most 20 digits in decimal and 16 in hex. For v = 0x1f, base 16 and min_digits 4 the output
  // is 001f.
  void number(unsigned long long v, unsigned base, int min_digits = 1) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v % base];
      v /= base;
    } while (v && n < 24);
    while (n < min_digits && n < 24) digits[n++] = '0';
    while (n) put(digits[--n]);
  }
};

// Supports %s %c %d %i %u %x %X %p %% with the l, ll and z length modifiers,
// and a 0 flag with a width; everything else is copied as is.
int safe_vformat(char* buf, size_t size, const char* fmt, va_list ap) {
  // The size must be at least 1, because the last byte is set aside for the terminator written
  // after the loop.
  safe_out o{buf, buf + size - 1};
  for (const char* f = fmt; *f; f++) {
    if (*f != '%') {
      o.put(*f);
      continue;
    }
    f++;
    // The width is parsed for all conversions but takes effect for %x and %X alone, as zero
    // padding. With "%08x" the flag loop eats the 0 and the width becomes 8.
    int width = 0;
    while (*f == '0' || *f == '-' || *f == '#') f++;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    int longs = 0;
    while (*f == 'l' || *f == 'z') {
      longs++;
      f++;
    }
    switch (*f) {
      case 's':
        o.puts(va_arg(ap, const char*));
        break;
      case 'c':
        o.put((char)va_arg(ap, int));
        break;
      case 'd':
      case 'i': {
        // Without a length modifier the argument was passed as an int and must be fetched as one;
        // fetching the wrong type from a va_list is undefined.
        long long v = longs ? va_arg(ap, long long) : va_arg(ap, int);
        if (v < 0) {
          // Negating in unsigned arithmetic also works for the most negative value, whose positive
          // counterpart does not fit in a long long.
          o.put('-');
          o.number(0ull - (unsigned long long)v, 10);
        } else {
          o.number((unsigned long long)v, 10);
        }
        break;
      }
      case 'u':
        o.number(longs ? va_arg(ap, unsigned long long) : va_arg(ap, unsigned), 10);
        break;
      case 'x':
      case 'X':
        o.number(longs ? va_arg(ap, unsigned long long) : va_arg(ap, unsigned), 16, width);
        break;
      case 'p':
        o.puts("0x");
        o.number((unsigned long long)(uintptr_t)va_arg(ap, void*), 16);
        break;
      case '%':
        o.put('%');
        break;
      case 0:
        // The format ended right after a '%'. Stepping back lets the loop's own increment land on
        // the terminator instead of running past it.
        f--;
        break;
      default:
        o.put('%');
        o.put(*f);
        break;
    }
  }
  *o.p = 0;
  return (int)(o.p - buf);
}

void sig_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed stack buffer, so one call writes at most 511 characters and longer text is
// cut. It takes no lock and allocates nothing, which is what lets the fault handler use it.
void sig_print(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = safe_vformat(buf, sizeof buf, fmt, ap);
  va_end(ap);
  ssize_t off = 0;
  while (off < n) {
    // write may accept just part of the text or be interrupted, so the loop continues from the
    // offset reached. Other errors end it quietly, since there is nowhere left to report them.
    ssize_t w = write(2, buf + off, (size_t)(n - off));
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      break;
    }
    off += w;
  }
}

// ---------------------------------------------------------------------------
// Signal contexts
// ---------------------------------------------------------------------------

uintptr_t ctx_reg(void* context, int reg) {
  // A null context yields 0, which callers treat as "no address": frame 0 is then skipped and the
  // frame walk ends at once.
  if (context == nullptr) return 0;
  ucontext_t* uc = static_cast<ucontext_t*>(context);
  return (uintptr_t)uc->uc_mcontext.gregs[reg];
}

// The range is half-open: the address just past the mapping is outside. A null job or a job
// without a stack contains nothing, so callers need not check first.
bool in_stack(job_p job, uintptr_t a) {
  return job && job->stack && a >= (uintptr_t)job->stack &&
         a < (uintptr_t)job->stack + job->stack_size;
}

// Finds the owner of a stack when no active job or proxy names one. The handler runs on the
// alternate stack, so the pointer to pass is the interrupted one from the signal context, not the
// current one.
job_p find_job_by_sp(tsim_p sim, uintptr_t sp) {
  for (job_p j = sim->tsim_job_dynamic_next; j; j = j->job_dynamic_next)
    if (in_stack(j, sp)) return j;
  for (job_p j = sim->tsim_job_static_next; j; j = j->job_static_next)
    if (in_stack(j, sp)) return j;
  return nullptr;
}

// Walks the frame-pointer chain within the job's stack mapping.  `print`
// receives each frame's number and return address.
template <typename F>
void walk_frames(job_p job, uintptr_t frame, int first, F print) {
  int n = first;
  // Both words of the frame, the saved frame pointer and the return address 8 bytes above it, have
  // to start inside the job's stack before they are read. The lowest page is excluded as well: the
  // fault handler treats an access there as a stack overflow, so reading it could fault again.
  while (in_stack(job, frame) && in_stack(job, frame + 8) &&
         frame >= (uintptr_t)job->stack + job->sim->page_size) {
    uintptr_t next = *reinterpret_cast<uintptr_t*>(frame);
    uintptr_t ret = *reinterpret_cast<uintptr_t*>(frame + 8);
    if (next == 0 || ret == 0) break;
    print(n++, ret);
    // Stacks grow downwards, so a caller's frame lies at a higher address. Demanding strict
    // progress ends the walk on a damaged or circular chain, after the current return address has
    // been printed.
    if (next <= frame) break;
    frame = next;
  }
}

// The signal-safe backtrace of a faulting job (raw addresses).
void fault_stack_trace_safe(job_p job, void* context) {
  sig_print("Segmentation info> BP: %p, SP: %p, IP: %p\n", (void*)ctx_reg(context, REG_RBP),
            (void*)ctx_reg(context, REG_RSP), (void*)ctx_reg(context, REG_RIP));
  uintptr_t ip = ctx_reg(context, REG_RIP);
  // The interrupted instruction has no return address on the stack, so it is printed as frame 0
  // and the walk is numbered from 1.
  if (ip) sig_print("#0\t%p\n", (void*)ip);
  if (job)
    walk_frames(job, ctx_reg(context, REG_RBP), 1,
                [](int n, uintptr_t ret) { sig_print("#%d\t%p\n", n, (void*)ret); });
}

// Decides "is a debugger attached" from TracerPid in /proc/self/status
// (open, read and close only: usable in signal context).
int tracer_pid(void) {
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  // If the status file cannot be opened, the answer is 0, the same as "not traced".
  if (fd < 0) return 0;
  char buf[4096];
  ssize_t total = 0;
  for (;;) {
    // One byte is held back for the terminator, so the parser below can stop at a zero byte. Text
    // beyond 4095 bytes is ignored.
    ssize_t r = read(fd, buf + total, sizeof buf - 1 - (size_t)total);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    total += r;
    if ((size_t)total >= sizeof buf - 1) break;
  }
  close(fd);
  buf[total] = 0;
  static const char key[] = "TracerPid:";
  for (char* p = buf; *p; p++) {
    // The key is accepted only at the start of a line, so the same text inside another field does
    // not match. A line "TracerPid:", a tab and 1234 gives 1234; an untraced process shows 0.
    if (p != buf && p[-1] != '\n') continue;
    if (strncmp(p, key, sizeof key - 1) != 0) continue;
    p += sizeof key - 1;
    while (*p == ' ' || *p == '\t') p++;
    int pid = 0;
    while (*p >= '0' && *p <= '9') pid = pid * 10 + (*p++ - '0');
    return pid;
  }
  return 0;
}

// Has to run before the handler raises the signal again; otherwise that signal would come straight
// back to tsim_fault_handler.
void restore_previous_handlers(void) {
  if (sigaction(SIGSEGV, &previous_segv, nullptr) != 0)
    sig_print("restoring segv: error %d\n", errno);
  if (sigaction(SIGFPE, &previous_fpe, nullptr) != 0) sig_print("restoring fpe: error %d\n", errno);
  sig_print("Restored previous handler.\n");
  handler_installed = false;
}

// Offers the fault to the thread's hook; true when it handled it.
bool offer_to_hook(int sig, siginfo_t* info, void* context, const char* who) {
  // A hook returning true means the fault is resolved: the handler then returns and the
  // interrupted instruction runs again. A false return, or no hook, is logged with `who` and the
  // handler goes on to its final report.
  if (sig11_handler && sig11_handler(sig, info, context)) return true;
  if (sig11_handler)
    sig_print("%s sig11_handler non-null\n", who);
  else
    sig_print("%s sig11_handler null\n", who);
  return false;
}

// Runs on the alternate stack. It first finds the job the fault belongs to, then tries to resolve
// the fault by unprotecting a stack page or calling the hook; both paths return and resume the
// interrupted code. Whatever remains is reported, the previous handlers are restored, and the
// signal is raised again so that their disposition decides the outcome. Stack overflows skip the
// hook.
void tsim_fault_handler(int sig, siginfo_t* info, void* context) {
  void* addr = info ? info->si_addr : nullptr;
  tsim_p sim = tsim_current();
  if (fault_nesting) {
    // Printing the recursive fault might itself fault, so the level goes to 2 before the message,
    // and a third entry goes straight to restoring the previous handlers without printing.
    if (fault_nesting == 1) {
      fault_nesting = 2;
      sig_print("Recursive segmentation fault in segv_handler on addres %p. Giving up.\n", addr);
      sig_print("Segmentation info> BP: %p, SP: %p, IP: %p\n", (void*)ctx_reg(context, REG_RBP),
                (void*)ctx_reg(context, REG_RSP), (void*)ctx_reg(context, REG_RIP));
    }
  } else {
    fault_nesting = 1;
    job_p job = nullptr;
    if (sim) {
      job = tsim_active_job;
      // While a proxy is active there may be no active job; the job it has hijacked is then the
      // one to blame. The search by stack pointer is the last resort.
      if (job == nullptr && tsim_active_proxy) job = tsim_active_proxy->hijacked_job;
      if (job == nullptr) job = find_job_by_sp(sim, ctx_reg(context, REG_RSP));
    }
    if (job) {
      uintptr_t a = (uintptr_t)addr;
      bool to_final = false;
      if (sig == SIGSEGV && in_stack(job, a)) {
        size_t page = job->sim->page_size;
        // The lowest page of the stack serves as the overflow limit and is not unprotected. With a
        // 4096-byte page and a stack at 0x10000, a fault at 0x10ff8 is an overflow, while one at
        // 0x11008 grows the stack.
        if (a < (uintptr_t)job->stack + page) {
          sig_print("Stack overflow in job '%s'\n", job->name ? job->name : "");
          to_final = true;
        } else {
          // A page held back by the stack debug mode: grow the stack by it.
          void* p = reinterpret_cast<void*>(a & ~(uintptr_t)4095);
          // Rounding down gives the start of the page mprotect needs: 0x12345 becomes 0x12000.
          // Just this one page is opened, so the next held-back page faults in turn and is counted
          // separately.
          if (mprotect(p, 4096, PROT_READ | PROT_WRITE) != 0)
            sig_print("can't un-protect @ %p\n", p);
          job->stack_fault_count++;
          // The maximum is kept per simulation, across its jobs, so a report appears only when a
          // job exceeds the previous record. If the record is 3, a job's third fault is silent and
          // its fourth prints a trace.
          if (job->stack_fault_count > job->sim->largest_stack_fault_count) {
            job->sim->largest_stack_fault_count = job->stack_fault_count;
            sig_print("New stack fault usage maximum (%d pages) by job '%s'\n",
                      (int)job->stack_fault_count, job->name ? job->name : "");
            fault_stack_trace_safe(job, context);
          }
          // Returning from the handler restarts the faulting access, which now finds the page
          // readable and writable.
          fault_nesting = 0;
          return;
        }
      } else if (sig != SIGSEGV && sig != SIGFPE) {
        sig_print("Not signal 11\n");
        to_final = true;
      }
      if (!to_final) {
        if (offer_to_hook(sig, info, context, "job")) {
          fault_nesting = 0;
          return;
        }
      }
      sig_print("unhandled signal (%d) in job '%s'\n", sig, job->name ? job->name : "");
      fault_stack_trace_safe(job, context);
    } else {
      if (sig == SIGSEGV) {
        // Without a job the hook is still offered a SIGSEGV, but not a SIGFPE, which is merely
        // reported.
        if (offer_to_hook(sig, info, context, "no job")) {
          fault_nesting = 0;
          return;
        }
        sig_print("No tsim_active_job (or _proxy). Segmentation fault on address %p\n", addr);
      } else {
        sig_print("Received signal %d\n", sig);
      }
      sig_print("Segmentation info> BP: %p, SP: %p, IP: %p\n", (void*)ctx_reg(context, REG_RBP),
                (void*)ctx_reg(context, REG_RSP), (void*)ctx_reg(context, REG_RIP));
    }
  }
  restore_previous_handlers();
  bool stop_in_debugger;
  // With CheckIfDebuggerAttached set, the tracer is looked up. Otherwise the choice rests on
  // whether SIGSEGV had its default action before installation. SA_SIGINFO must be tested first,
  // since it tells which member of the handler union is valid.
  if (sim && sim->CheckIfDebuggerAttached)
    stop_in_debugger = tracer_pid() != 0;
  else
    stop_in_debugger =
        !(previous_segv.sa_flags & SA_SIGINFO) && previous_segv.sa_handler == SIG_DFL;
  // Cleared before raising, because the previous handler may resume execution and a later fault on
  // this thread must then count as a first one.
  fault_nesting = 0;
  if (stop_in_debugger) {
    sig_print("If you continue from here, the original signal will be raised\n");
    sig_print("You might want to do things like\n");
    sig_print("    handle 11 stop\n");
    sig_print("    handle 11 print\n");
    sig_print("before you continue\n");
    // SIGTRAP is not blocked here, so it stops a debugger at once. On continuing, the return
    // restarts the faulting instruction, and the original signal then goes to the restored
    // handler.
    raise(SIGTRAP);
    return;
  }
  // The signal being handled is blocked until the handler returns, so this raise stays pending
  // until then and is delivered under the restored disposition.
  raise(sig);
}

// ---------------------------------------------------------------------------
// Symbolisation of backtrace frames (outside signal context)
// ---------------------------------------------------------------------------

struct symbol_cache {
  bool failed = false;
  bool loaded = false;
  char file[4096] = {0};  // the image whose symbols are cached
  // The whole file in memory, owned by the cache. `symbols` and `strings` point into it, so it has
  // to stay allocated as long as they are used.
  char* image = nullptr;
  size_t image_size = 0;
  const Elf64_Sym* symbols = nullptr;
  size_t symbol_count = 0;
  const char* strings = nullptr;
  size_t strings_size = 0;
  bool wrong_machine = false;
};
symbol_cache symcache;

// Reads an ELF file into memory and points symcache at its symbol and string tables. On success
// the buffer passes to the cache; the other exits after allocation give it back with space_put. A
// true result does not guarantee symbols: a file for another machine sets wrong_machine and leaves
// the table empty.
bool load_symbols(const char* file) {
  struct stat st;
  if (stat(file, &st) != 0) {
    tsim_print("Unable to stat image file : %s\n", file);
    return false;
  }
  size_t size = (size_t)st.st_size;
  char* image = static_cast<char*>(space_get(space_default(), size, __FILE__, __LINE__));
  if (image == nullptr) {
    tsim_print("Unable to malloc %d bytes to load file : %s\n", (int)size, file);
    return false;
  }
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    tsim_print("Unable to open image file : %s\n", file);
    space_put(image);
    return false;
  }
  size_t total = 0;
  while (total < size) {
    ssize_t r = read(fd, image + total, size - total);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    total += (size_t)r;
  }
  close(fd);
  // A short read is a failure, because the offsets checked below are compared with the file size
  // and not with the number of bytes read. The header must also fit before it is examined.
  if (total != size || size < sizeof(Elf64_Ehdr)) {
    tsim_print("Unable to read entire file: %s\n", file);
    space_put(image);
    return false;
  }
  const Elf64_Ehdr* eh = reinterpret_cast<const Elf64_Ehdr*>(image);
  if (memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) {
    tsim_print("Unable to read entire file: %s\n", file);
    space_put(image);
    return false;
  }
  if (eh->e_machine != EM_X86_64) {
    tsim_print("Found e_machine (target machine type) of %d instead of %d.\n", eh->e_machine,
               EM_X86_64);
    symcache.wrong_machine = true;
    space_put(image);
    return true;
  }
  // The section headers are used as an array of Elf64_Shdr, so the entry size has to match that
  // struct and the table has to end within the file.
  if (eh->e_shoff == 0 || eh->e_shentsize != sizeof(Elf64_Shdr) ||
      eh->e_shoff + (uint64_t)eh->e_shnum * sizeof(Elf64_Shdr) > size) {
    tsim_print("DID NOT FIND SYMBOL TABLE\n");
    space_put(image);
    return false;
  }
  const Elf64_Shdr* sh = reinterpret_cast<const Elf64_Shdr*>(image + eh->e_shoff);
  const Elf64_Shdr* symtab = nullptr;
  for (int i = 0; i < eh->e_shnum; i++)
    if (sh[i].sh_type == SHT_SYMTAB) symtab = &sh[i];
  if (symtab == nullptr || symtab->sh_offset + symtab->sh_size > size) {
    tsim_print("DID NOT FIND SYMBOL TABLE\n");
    space_put(image);
    return false;
  }
  // The symbol table names its own string table.
  const Elf64_Shdr* strtab =
      symtab->sh_link < eh->e_shnum && sh[symtab->sh_link].sh_type == SHT_STRTAB
          ? &sh[symtab->sh_link]
          : nullptr;
  if (strtab == nullptr || strtab->sh_offset + strtab->sh_size > size) {
    tsim_print("DID NOT FIND SYMBOL STRING TABLE\n");
    space_put(image);
    return false;
  }
  symcache.image = image;
  symcache.image_size = size;
  // Entry counts come from the section's size: a table of 2400 bytes holds 100 symbols of 24 bytes
  // each.
  symcache.symbols = reinterpret_cast<const Elf64_Sym*>(image + symtab->sh_offset);
  symcache.symbol_count = symtab->sh_size / sizeof(Elf64_Sym);
  symcache.strings = image + strtab->sh_offset;
  symcache.strings_size = strtab->sh_size;
  return true;
}

// Prints one frame, trying the cheapest source first: dladdr, then the cached symbol table of a
// single image. Question marks stand in for a name that neither source supplies.
void elf_print_frame(int index, uintptr_t address) {
  Dl_info info;
  memset(&info, 0, sizeof info);
  if (dladdr(reinterpret_cast<void*>(address), &info) == 0) {
    tsim_fatal("#%d\t%p in < ????? > ", index, (void*)address);
    return;
  }
  // dladdr knows just the dynamic symbols. Static functions and others not exported have no name
  // here and need the file's full symbol table.
  if (info.dli_sname) {
    tsim_fatal("#%d\t%p in <%s>:%s", index, (void*)address, info.dli_sname,
               info.dli_fname ? info.dli_fname : "");
    return;
  }
  if (symcache.failed) {
    tsim_fatal("#%d\t%p in <%s + 0x%0X> ", index, (void*)address, "???", 0);
    return;
  }
  if (!symcache.loaded) {
    symcache.loaded = true;
    if (info.dli_fname) snprintf(symcache.file, sizeof symcache.file, "%s", info.dli_fname);
    if (!info.dli_fname || !load_symbols(info.dli_fname)) {
      symcache.failed = true;
      tsim_fatal("#%d\t%p in <%s + 0x%0X> ", index, (void*)address, "???", 0);
      return;
    }
    if (symcache.wrong_machine) {
      tsim_fatal("#%d\t%p in <%s + 0x%0X> ", index, (void*)address, "???", 0);
      return;
    }
  }
  // Only the cached image's own addresses can be looked up in its table.
  if (!info.dli_fname || strcmp(info.dli_fname, symcache.file) != 0) {
    tsim_fatal("#%d\t%p in <%s + 0x%0X> ", index, (void*)address, "????", 0);
    return;
  }
  // Symbol values of a position-independent image are relative to its base.
  uintptr_t rel = address;
  if (symcache.image) {
    const Elf64_Ehdr* eh = reinterpret_cast<const Elf64_Ehdr*>(symcache.image);
    // For an image loaded at 0x555555554000, address 0x555555555149 becomes 0x1149. A function
    // with value 0x1139 and size 0x20 covers it and is printed with offset 0x10. Images of fixed
    // address (not ET_DYN) already store absolute values.
    if (eh->e_type == ET_DYN) rel = address - (uintptr_t)info.dli_fbase;
  }
  for (size_t i = 0; i < symcache.symbol_count; i++) {
    const Elf64_Sym& s = symcache.symbols[i];
    // Symbols of size 0 must be skipped: the inclusive upper bound below subtracts 1 and would
    // fall before the symbol's start.
    if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_size == 0) continue;
    if (rel < s.st_value || rel > s.st_value + s.st_size - 1) continue;
    // st_name is an offset into the string table, so it is checked against the table's size before
    // being turned into a pointer.
    const char* name =
        s.st_name < symcache.strings_size ? symcache.strings + s.st_name : "BAD-STRING-INDEX";
    tsim_fatal("#%d\t%p in <%s + 0x%0X> ", index, (void*)address, name,
               (unsigned)(rel - s.st_value));
    return;
  }
  tsim_fatal("#%d\t%p in <%s + 0x%0X> ", index, (void*)address, "????", 0);
}

}  // namespace

extern "C" {

// Returns the previous hook so the caller can put it back later. Passing null removes the hook for
// this thread.
tsim_sig11_handler_FunctionP tsim_set_handler(tsim_sig11_handler_FunctionP handler) {
  tsim_sig11_handler_FunctionP old = sig11_handler;
  sig11_handler = handler;
  return old;
}

// Returns 1 when the handlers are in place, including when they already were, and 0 when setting
// one failed. Installing saves the old dispositions; the early return keeps a second call from
// overwriting them with our own handler.
int tsim_install_fault_handler(void) {
  if (handler_installed) return 1;
  if (!fault_altstack_set) {
    fault_altstack_set = true;
    stack_t ss;
    // A handler for stack overflow cannot run on the stack that just overflowed, so it gets memory
    // of its own. It is never released, since the kernel keeps using it.
    static void* fault_altstack = malloc(131072);
    ss.ss_sp = fault_altstack;
    ss.ss_size = 131072;
    ss.ss_flags = 0;
    if (ss.ss_sp == nullptr || sigaltstack(&ss, nullptr) != 0)
      tsim_print("Error setting alternate signal stack: %s\n", strerror(errno));
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = tsim_fault_handler;
  sigemptyset(&sa.sa_mask);
  // SA_ONSTACK selects the alternate stack, and SA_SIGINFO supplies the fault address and register
  // context the handler depends on.
  sa.sa_flags = SA_ONSTACK | SA_SIGINFO;
  int r = sigaction(SIGSEGV, &sa, &previous_segv);
  if (r == 0) r = sigaction(SIGFPE, &sa, &previous_fpe);
  if (r != 0) {
    tsim_print("Error setting signal handler: %d\n", r);
    return 0;
  }
  handler_installed = true;
  return 1;
}

// Returns a non-null marker on success and null on failure, because a pointer is the only result
// the callback's signature allows.
static void* setup_small_altstack(job_p, void*, void*, void*, void*) {
  stack_t old;
  // Keep an alternate stack that is already in place (the fault handler's).
  if (sigaltstack(nullptr, &old) == 0 && !(old.ss_flags & SS_DISABLE) && old.ss_size >= 16384)
    return reinterpret_cast<void*>(1);
  stack_t ss;
  static void* small_altstack = malloc(16384);
  ss.ss_sp = small_altstack;
  ss.ss_size = 16384;
  ss.ss_flags = 0;
  if (ss.ss_sp == nullptr || sigaltstack(&ss, nullptr) != 0) return nullptr;
  return reinterpret_cast<void*>(1);
}

int sigs_register(int sig, tsim_sigaction_FunctionP handler) {
  static bool altstack_done = false;
  if (!altstack_done) {
    // Marked as done before the attempt, so the setup is tried once, whatever its result.
    altstack_done = true;
    if (current_call(setup_small_altstack, nullptr, nullptr, nullptr, nullptr) == nullptr)
      tsim_error("error setting alternate stack");
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK | SA_SIGINFO;
  // The old action is not saved, so a handler registered here cannot be undone through
  // restore_previous_handlers.
  if (sigaction(sig, &sa, nullptr) != 0) {
    tsim_error("setting signal handler");
    return 0;
  }
  return 1;
}

int tsim_debugger_attached(void) { return tracer_pid() != 0; }

void* get_fault_address(siginfo_t* info, void*) { return info ? info->si_addr : nullptr; }

void* get_fault_stack_pointer(void* context) {
  return reinterpret_cast<void*>(ctx_reg(context, REG_RSP));
}

void tsim_fault_print_location(void* context) {
  tsim_fatal("Segmentation info> BP: %p, SP: %p, IP: %p", (void*)ctx_reg(context, REG_RBP),
             (void*)ctx_reg(context, REG_RSP), (void*)ctx_reg(context, REG_RIP));
}

void tsim_fault_stack_trace(tsim_p, job_p job, void* context) {
  // The symbolised counterpart of fault_stack_trace_safe. It goes through dladdr and may load a
  // file, so it does not belong in a signal handler.
  tsim_fault_print_location(context);
  uintptr_t ip = ctx_reg(context, REG_RIP);
  if (ip) elf_print_frame(0, ip);
  if (job)
    walk_frames(job, ctx_reg(context, REG_RBP), 1,
                [](int n, uintptr_t ret) { elf_print_frame(n, ret); });
}

void tsim_job_stack_trace(job_p job, char*) {
  // The walk starts from the stack pointer saved at the last context switch, which is read as a
  // frame: the saved frame pointer first, the return address 8 bytes above. This holds only while
  // the job is switched out.
  if (job == nullptr || job->stack == nullptr) return;
  walk_frames(job, job->stack_pointer_on_context_switch, 0,
              [](int n, uintptr_t ret) { elf_print_frame(n, ret); });
}

void tsim_calling_job_stack_trace(void) {
  job_p job = tsim_active_job;
  if (job == nullptr) return;
  // Starts at this function's own frame, so frame 0 is the return address into the caller. If the
  // code is not running on the active job's stack, the range check ends the walk with nothing
  // printed.
  walk_frames(job, (uintptr_t)__builtin_frame_address(0), 0,
              [](int n, uintptr_t ret) { elf_print_frame(n, ret); });
}

// With `all` set, `number` is ignored. The simulation is taken from the active job, so nothing is
// printed when there is none.
static void jobs_stack_trace(bool all, int32_t number) {
  job_p active = tsim_active_job;
  if (active == nullptr) return;
  tsim_p sim = active->sim;
  for (job_p j = sim->tsim_job_dynamic_next; j; j = j->job_dynamic_next) {
    if (!all && j->job_number != number) continue;
    // The active job's saved stack pointer dates from its last switch and no longer describes its
    // frames, so it is named but not traced.
    if (j == active) {
      tsim_print("Trace for dynamic job (%d) '%s' cannot be shown for the active job.\n",
                 j->job_number, job_name(j));
      continue;
    }
    tsim_print("Trace for dynamic job (%d) '%s'\n", j->job_number, job_name(j));
    tsim_job_stack_trace(j, nullptr);
  }
  for (job_p j = sim->tsim_job_static_next; j; j = j->job_static_next) {
    if (!all && j->job_number != number) continue;
    if (j == active) {
      tsim_print("Trace for static job (%d) '%s' cannot be shown for the active job.\n",
                 j->job_number, job_name(j));
      continue;
    }
    tsim_print("Trace for static job (%d) '%s'\n", j->job_number, job_name(j));
    tsim_job_stack_trace(j, nullptr);
  }
}

void tsim_jobs_stack_trace(void) { jobs_stack_trace(true, 0); }
void tsim_jobnum_stack_trace(int32_t number) { jobs_stack_trace(false, number); }

void printstack(const char* title, void* top, void* bottom) {
  tsim_print("%s top: %p, bottom: %p\n", title ? title : "", top, bottom);
  for (char* a = static_cast<char*>(top); a < static_cast<char*>(bottom); a += 4) {
    uint64_t w;
    memcpy(&w, a, sizeof w);
    tsim_print("   %p:  %020llx\n", (void*)a, (unsigned long long)w);
  }
}

void printstacks(const char* title1, void* top1, void* bottom1, const char* title2, void* top2,
                 void* bottom2) {
  tsim_print("%s top: 0x%p, bottom: 0x%p. %s top: 0x%p, bottom: 0x%p \n", title1 ? title1 : "",
             top1, bottom1, title2 ? title2 : "", top2, bottom2);
  char* a = static_cast<char*>(top1);
  char* b = static_cast<char*>(top2);
  // The first range alone sets the number of rows. bottom2 appears just in the heading, so the
  // second range has to be readable for the same length as the first.
  for (; a < static_cast<char*>(bottom1); a += 4, b += 4) {
    uint64_t wa, wb;
    memcpy(&wa, a, sizeof wa);
    memcpy(&wb, b, sizeof wb);
    tsim_print("   0x%p:  0x%llx   0x%p:  0x%llx\n", (void*)a, (unsigned long long)wa, (void*)b,
               (unsigned long long)wb);
  }
}

// Returns `cond` unchanged, so a caller can test the result. The message arguments are formatted
// only on failure.
int current_assert(int cond, const char* file, int line, const char* format, ...) {
  if (cond) return cond;
  tsim_fatal("Assertion failure in %s line %d:    \n", file ? file : "", line);
  char text[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // The finished text is passed as an argument rather than as the format, so percent signs in it
  // are not interpreted a second time. Messages over 1023 characters are cut.
  tsim_fatal("%s", text);
  tsim_fatal("\n");
  return cond;
}

// Takes a list the caller has already started; the caller also remains responsible for va_end, and
// must not read further arguments from it after this call.
void simple_assert_failure(const char* format, va_list args) {
  tsim_fatal("Assertion failure:\n");
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  tsim_fatal("%s", text);
  tsim_fatal("\n");
}

}  // extern "C"
