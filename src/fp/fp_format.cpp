// Text forms of a double value and of an FPSCR value.
#include <cstdio>
#include <cstring>

#include "fp/fp160.h"
#include "fp/fpscr.h"

// Formats raw bits as text: a double into the caller's buffer, returning snprintf's untruncated
// length, and an FPSCR value into one static buffer that the next call overwrites.
int Prepare_FPDouble(char* buffer, size_t size, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bool neg = (bits >> 63) != 0;
  // An all-ones exponent means infinity or NaN; spelling both here keeps their text and sign
  // independent of the C library.
  if (((bits >> 52) & 0x7FF) == 0x7FF) {
    const char* text =
        (bits & 0xFFFFFFFFFFFFFull) ? (neg ? "-NaN" : "+NaN") : (neg ? "-INF" : "+INF");
    return std::snprintf(buffer, size, "%s", text);
  }
  return std::snprintf(buffer, size, "%G", value);
}

const char* Prepare_FPSCR(uint64_t value) {
  static char text[256];
  static const char* const names[32] = {
      " FX",    " FEX",   " VX",    " OX",    " UX",   " ZX",     " XX",     " VXSNAN",
      " VXISI", " VXIDI", " VXZDZ", " VXIMZ", " VXVC", " FR",     " FI",     " C",
      " FL",    " FG",    " FE",    " FU",    "",      " VXSOFT", " VXSQRT", " VXCVI",
      " VE",    " OE",    " UE",    " ZE",    " XE",   " NI",     "",        ""};
  int n = std::snprintf(text, sizeof text, "0x%016lX", (unsigned long)value);
  // Stops before the two rounding-mode bits, decoded together below; even all names together fit
  // in 256 bytes, so the remaining size cannot wrap.
  for (int bit = 0; bit < 30; bit++) {
    if (value & FPS_BIT_MASK(bit))
      n += std::snprintf(text + n, sizeof text - size_t(n), "%s", names[bit]);
  }
  // Mode 0 adds nothing; low bits of binary 10 add " RN(+)".
  static const char* const modes[4] = {"", " RN(0)", " RN(+)", " RN(-)"};
  std::snprintf(text + n, sizeof text - size_t(n), "%s", modes[value & 3]);
  return text;
}
