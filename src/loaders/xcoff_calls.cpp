// Library calls of XCOFF programs served by the simulator: exit, printf,
// sprintf, snprintf, malloc, calloc and free, reached through trap words.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/messages.h"
#include "loaders/loaders.h"
#include "loaders/xcoff.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "machine/memory_map.h"

namespace {

// Ties a library function's name to the trap word that stands for it and to the code that serves
// it. The table of these is read both ways: xcoff_trap_for turns a name into a word, and
// xcoff_call_dispatch turns a word back into a handler call. Handlers take their arguments from
// the guest's registers, starting at GPR3, and the allocators return their result there and
// advance the heap pointer in XcoffInfo.
struct XcoffCall {
  const char* name;
  uint32_t trap;
  void (*handler)(ThreadState* T, XcoffInfo* info);
};

MemoryClient* client(ThreadState* T) { return menv_thread_memclient(T); }
uint64_t gpr(ThreadState* T, int n) { return menv_read_reg(T, MENV_GPR0 + (uint32_t)n); }

void copy_text_out(ThreadState* T, uint64_t address, const char* text, int length) {
  PA_copy_buffer_directly_to_memory(client(T), address, text, length, 0);
}

void call_mainret(ThreadState*, XcoffInfo*) { Stop_The_Simulation(STOP_SIM_MAINRET); }
// exit(status), the status in GPR3.
void call_exit(ThreadState* T, XcoffInfo*) {
  Machine_Program_Exited(menv_thread_machine(T), (int)gpr(T, 3));
}

void call_printf(ThreadState* T, XcoffInfo*) {
  char buf[512];
  xcoff_format(buf, sizeof buf, T, 3, 4);
  SIM_PRINT("%s", buf);
}

// The text is cut at 511 characters, and the added 1 carries the terminator to the guest.
void call_sprintf(ThreadState* T, XcoffInfo*) {
  char buf[512];
  xcoff_format(buf, sizeof buf, T, 4, 5);
  copy_text_out(T, gpr(T, 3), buf, (int)strlen(buf) + 1);
}

// A size below 1 writes nothing, and 1 MiB caps the host buffer. All n bytes are copied, not just
// the text: "abc" with n = 16 writes 3 characters and 13 zeros.
void call_snprintf(ThreadState* T, XcoffInfo*) {
  int32_t n = (int32_t)gpr(T, 4);
  if (n < 1) return;
  if (n > 1 << 20) n = 1 << 20;
  std::string buf((size_t)n, '\0');
  xcoff_format(buf.data(), n, T, 5, 6);
  buf[(size_t)n - 1] = 0;
  copy_text_out(T, gpr(T, 3), buf.data(), n);
}

// The heap grows upward and must stay below the live stack (with the ABI's
// protected area beneath the stack pointer); a request that would reach it
// returns a null pointer.
bool heap_take(ThreadState* T, XcoffInfo* info, uint64_t size, uint64_t* at) {
  // Blocks start on 16-byte boundaries: a pointer of 0x1001 becomes 0x1010.
  uint64_t start = (info->heap_pointer + 15) & ~15ull;
  uint64_t limit = (gpr(T, 1) & ~15ull) - 288;
  // The first test catches rounding that wrapped past the top address. The second must come before
  // the third, whose subtraction would otherwise go below zero.
  if (start < info->heap_pointer || size > limit || start > limit - size) {
    sim_do_warning(WARN_NORMAL, "XCOFF heap: 0x%lX bytes at 0x%016lX would reach the stack",
                   (unsigned long)size, (unsigned long)start);
    return false;
  }
  *at = start;
  info->heap_pointer = start + size;
  return true;
}

void call_malloc(ThreadState* T, XcoffInfo* info) {
  uint64_t at = 0;
  if (!heap_take(T, info, gpr(T, 3), &at)) at = 0;
  menv_write_reg(T, MENV_GPR0 + 3, at);
}

void call_calloc(ThreadState* T, XcoffInfo* info) {
  uint64_t n = gpr(T, 3), each = gpr(T, 4), at = 0;
  // The product may wrap, so it is checked by dividing back: 2^61 elements of 16 bytes give 0, and
  // 0 / 16 is not 2^61. An element size of 0 skips the division.
  uint64_t size = n * each;
  if ((each && size / each != n) || !heap_take(T, info, size, &at)) {
    menv_write_reg(T, MENV_GPR0 + 3, 0);
    return;
  }
  menv_write_reg(T, MENV_GPR0 + 3, at);
  PA_set_memory_client(client(T), at, size, 0);
}

// Does nothing: the heap only moves upward, so a freed block is not handed out again.
void call_free(ThreadState*, XcoffInfo*) {}

const XcoffCall xcoff_calls[] = {
    {"*mainret*", XCOFF_TRAP_MAINRET, call_mainret},
    {".exit", XCOFF_TRAP_EXIT, call_exit},
    {".printf", XCOFF_TRAP_PRINTF, call_printf},
    {".sprintf", XCOFF_TRAP_SPRINTF, call_sprintf},
    {".snprintf", XCOFF_TRAP_SNPRINTF, call_snprintf},
    {".malloc", XCOFF_TRAP_MALLOC, call_malloc},
    {".calloc", XCOFF_TRAP_CALLOC, call_calloc},
    {".free", XCOFF_TRAP_FREE, call_free},
    {"*invalid*", XCOFF_TRAP_INVALID, nullptr},
};

// Appends text to the destination, never past its size.
struct Out {
  // Needs a size of at least 1, which xcoff_format checks first. One byte is held back so the
  // terminator fits even when text is cut.
  char* dest;
  int size;
  int used = 0;
  void add(const char* s) {
    while (*s && used < size - 1) dest[used++] = *s++;
    dest[used] = 0;
  }
};

// Stops at a zero byte, after 511 bytes or at the first byte that cannot be read, and returns what
// it has by then.
std::string guest_string(ThreadState* T, uint64_t a) {
  std::string s;
  for (int i = 0; i < 511; i++) {
    uint64_t v = 0;
    if (!Read_Mapped_Memory_Reg(client(T), a + (uint64_t)i, 1, &v, 0, 0) || v == 0) break;
    s += (char)v;
  }
  return s;
}

}  // namespace

// A name without a handler gets the invalid word, which the dispatcher does not serve. The return
// from main is left out because it is not a function a program can call by name.
uint32_t xcoff_trap_for(const std::string& name) {
  for (const XcoffCall& c : xcoff_calls)
    if (c.handler && name == c.name && c.trap != XCOFF_TRAP_MAINRET) return c.trap;
  return XCOFF_TRAP_INVALID;
}

// The printf emulation: each conversion is checked against the supported
// subset (flags, numeric width and precision, "l" lengths, the listed
// letters) before the host formats it; anything else is copied as text.
void xcoff_format(char* dest, int size, ThreadState* T, int format_reg, int first_arg_reg) {
  if (size < 1) return;
  Out out{dest, size};
  dest[0] = 0;
  XcoffInfo* info = menv_get_xcoff(T);
  bool is32 = info && info->word_size == 32;
  std::string fmt = guest_string(T, gpr(T, format_reg));
  // General and floating-point arguments are counted separately: k is the next general register,
  // fpr the next floating-point one.
  int k = first_arg_reg, fpr = 1;
  std::string literal;
  for (size_t i = 0; i < fmt.size(); i++) {
    if (fmt[i] != '%') {
      literal += fmt[i];
      continue;
    }
    // Gather one conversion: flags, width, precision, lengths, letter.
    size_t j = i + 1;
    std::string spec = "%";
    while (j < fmt.size() && strchr("-+ #0", fmt[j])) spec += fmt[j++];
    int width_digits = 0, precision_digits = 0;
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') spec += fmt[j++], width_digits++;
    if (j < fmt.size() && fmt[j] == '.') {
      spec += fmt[j++];
      while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') spec += fmt[j++], precision_digits++;
    }
    int longs = 0;
    // The letters are counted but left out of spec, since the host call below uses "ll" for either
    // length. A third l is taken as the conversion letter and so rejected.
    while (j < fmt.size() && fmt[j] == 'l' && longs < 2) {
      longs++;
      j++;
    }
    char conv = j < fmt.size() ? fmt[j] : 0;
    char buf[640];
    buf[0] = 0;
    bool ok = true;
    // Widths and precisions beyond three digits cannot fit the output anyway.
    if (width_digits > 3 || precision_digits > 3 || spec.size() > 12) ok = false;
    switch (ok ? conv : 0) {
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X': {
        uint64_t v = gpr(T, k);
        // A 32-bit program passes a long long in two registers, high half first: 1 and 2 make
        // 0x100000002. The extra step here and the one below move past both.
        if (longs >= 2 && is32) {
          v = (gpr(T, k) << 32) | (gpr(T, k + 1) & 0xFFFFFFFFull);
          k++;
        }
        std::string f = spec + (longs ? "ll" : "") + conv;
        if (longs)
          snprintf(buf, sizeof buf, f.c_str(), (unsigned long long)v);
        else
          snprintf(buf, sizeof buf, f.c_str(), (int)v);
        k++;
        break;
      }
      case 'c':
        snprintf(buf, sizeof buf, (spec + "c").c_str(), (int)(gpr(T, k) & 0xFF));
        k++;
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        // Floating-point arguments travel in FPR1 to FPR13; any later one is formatted as 0.
        uint64_t bits = fpr <= 13 ? menv_read_reg(T, MENV_FPR0 + (uint32_t)fpr) : 0;
        fpr++;
        double d;
        memcpy(&d, &bits, sizeof d);
        snprintf(buf, sizeof buf, (spec + conv).c_str(), d);
        // A double also uses up general register slots, so in a 32-bit "%f %d" with arguments from
        // GPR4 the integer is read from GPR6.
        k += is32 ? 2 : 1;
        break;
      }
      case 's': {
        std::string s = guest_string(T, gpr(T, k));
        snprintf(buf, sizeof buf, (spec + "s").c_str(), s.c_str());
        k++;
        break;
      }
      case 'p':
        // Rebuilt as a 64-bit hexadecimal with a 0x prefix: "%8p" becomes "%#8llx".
        snprintf(buf, sizeof buf, ("%#" + spec.substr(1) + "llx").c_str(),
                 (unsigned long long)gpr(T, k));
        k++;
        break;
      case '%':
        snprintf(buf, sizeof buf, "%%");
        break;
      default:
        ok = false;
    }
    if (!ok) {
      // Not a supported conversion (for instance %n, %*d or %1$d): kept as text.
      sim_do_warning(WARN_NORMAL, "XCOFF printf: unsupported conversion in \"%s\"", fmt.c_str());
      // The rejected text joins the pending literal and takes no argument register, so the next
      // conversion reads the one this would have used.
      literal += fmt.substr(i, (j < fmt.size() ? j + 1 : j) - i);
      i = j < fmt.size() ? j : fmt.size();
      continue;
    }
    // Text before the conversion must go out first to keep the order.
    out.add(literal.c_str());
    literal.clear();
    out.add(buf);
    i = j;
  }
  out.add(literal.c_str());
}

// Returns 1 when a handler ran, and 0 when the thread has no XCOFF program or the word is not a
// served call.
int xcoff_call_dispatch(ThreadState* T, uint32_t word) {
  XcoffInfo* info = menv_get_xcoff(T);
  if (!info) return 0;
  for (const XcoffCall& c : xcoff_calls)
    if (c.handler && c.trap == word) {
      c.handler(T, info);
      return 1;
    }
  return 0;
}
