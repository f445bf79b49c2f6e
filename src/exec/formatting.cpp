// Small text formatters of debug output: the MSR with its named bits, the CR
// with one character per field, a free-form debug print, and the bounded text
// buffer the disassembler writes into.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "exec/exec_internal.h"
#include "foundation/messages.h"

// Copies as much of the text as fits and drops the rest. The last byte is kept for the terminator,
// so len stays below size.
void TextBuf::add(const char* text) {
  if (size == 0) return;
  while (*text && len + 1 < size) buf[len++] = *text++;
  buf[len] = 0;
}

void TextBuf::addf(const char* format, ...) {
  if (size == 0 || len + 1 >= size) return;
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(buf + len, size - len, format, ap);
  va_end(ap);
  if (n < 0) n = 0;
  // vsnprintf returns the length it wanted, not what it wrote: with size 256 and len 250, ten
  // characters move len to 260, and the clamp brings it back to 255.
  len += (size_t)n;
  if (len >= size) len = size - 1;
  buf[len] = 0;
}

void TextBuf::pad_to(size_t column) {
  // Text already at or past the column still gets one space, if there is room, so that it does not
  // run into what follows.
  if (len >= column) {
    add(" ");
    return;
  }
  while (len < column && len + 1 < size) buf[len++] = ' ';
  if (size) buf[len] = 0;
}

// ---------------------------------------------------------------------------
char fmtstr[256];

// Indexed by big-endian bit number, 0 being the most significant, hence the shift by 63 - b in
// Prepare_MSR.
static const char* const msr_bit_names[64] = {
    "SF",    "TA",    "I64",   "HV",    "BTAE",  "SLE",   nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "TM_T",
    "TM_S",  "TMA",   nullptr, nullptr, "Sim",   nullptr, nullptr, nullptr, "VMX",   nullptr,
    "VSX",   "S",     nullptr, nullptr, nullptr, "WE",    "CE",    "ILE",   "EE",    "PR",
    "FP",    "ME",    "FE0",   "SE",    "BE",    "FE1",   "US",    "IP",    "IR",    "DR",
    "SO",    "PMM",   "RI",    "LE"};

// A caller's buffer must hold at least 256 bytes, the size assumed here. A null one selects the
// shared fmtstr, which the next such call overwrites. An MSR of 0 gives "32,OS" after the hex
// value.
char* Prepare_MSR(char* buffer, uint64_t msr) {
  char* out = buffer ? buffer : fmtstr;
  TextBuf t(out, sizeof fmtstr);
  t.addf("0x%016lX  ", (unsigned long)msr);
  if (!(msr & 0x8000000000000000ull)) t.add("32,");
  if (!(msr & 0x4000)) t.add("OS,");
  for (int b = 0; b < 64; b++) {
    if (!(msr >> (63 - b) & 1)) continue;
    if (msr_bit_names[b])
      t.addf("%s,", msr_bit_names[b]);
    else
      t.addf("?%d,", b);
  }
  if (t.len && out[t.len - 1] == ',') out[--t.len] = 0;
  return out;
}

static char cr_text[32];

char* Prepare_CR(uint32_t cr) {
  // Indexed by a four-bit CR field: 0x42000008 prints as ">=.....<", and a field with several bits
  // set shows X.
  static const char field_chars[] = ".S=X>XXX<XXXXXXX";
  int n = snprintf(cr_text, sizeof cr_text, "0x%08X  ", cr);
  for (int f = 0; f < 8; f++) cr_text[n + f] = field_chars[(cr >> (28 - 4 * f)) & 0xF];
  cr_text[n + 8] = 0;
  return cr_text;
}

void PrintDelta(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  SIM_PRINT("PrintDelta: %s\n", text);
}
