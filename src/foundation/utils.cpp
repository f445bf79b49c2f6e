// Bit, string and number utilities.
#include "foundation/utils.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <tcl.h>

#include "foundation/alloc.h"
#include "foundation/messages.h"

// ---- Masks and bit operations ----

// Bits from..to (big-endian numbering) of an n-bit word, to clipped to n-1;
// empty when from is past the last bit.
static uint64_t bit_range(uint32_t from, uint32_t to, uint32_t n) {
  if (from >= n) return 0;
  if (to >= n - 1) to = n - 1;
  if (from > to) return 0;
  // Shifting a 64-bit value by 64 is undefined, so the full word has its own case.
  uint64_t ones = n == 64 ? ~0ull : ((1ull << n) - 1);
  // The two halves overlap in the wanted bits. For n = 8, from 2, to 4: high is 0x3F, low is 0xF8,
  // and the result is 0x38.
  uint64_t high = ones >> from;                  // bits from..n-1
  uint64_t low = (ones << (n - 1 - to)) & ones;  // bits 0..to
  return high & low;
}

static uint64_t make_mask(uint32_t from, uint32_t to, uint32_t n) {
  if (from <= to) return bit_range(from, to, n);
  return bit_range(0, to, n) | bit_range(from, n - 1, n);
}

extern "C" uint8_t MakeMask8(uint32_t from, uint32_t to) { return (uint8_t)make_mask(from, to, 8); }
extern "C" uint16_t MakeMask16(uint32_t from, uint32_t to) {
  return (uint16_t)make_mask(from, to, 16);
}
extern "C" uint32_t MakeMask32(uint32_t from, uint32_t to) {
  return (uint32_t)make_mask(from, to, 32);
}
extern "C" uint64_t MakeMask64(uint32_t from, uint32_t to) { return make_mask(from, to, 64); }
extern "C" uint32_t mask32(uint32_t from, uint32_t to) { return MakeMask32(from, to); }
extern "C" uint64_t mask64(uint32_t from, uint32_t to) { return MakeMask64(from, to); }

// Bits are numbered from the most significant one, 0 to 63, and the source range includes both
// ends. A source range that is reversed or runs past bit 63 leaves the destination unchanged.
extern "C" uint64_t I64_CopyBits(uint64_t destination, uint32_t destination_start, uint64_t source,
                                 uint32_t source_start, uint32_t source_end) {
  if (source_start > source_end || source_end > 63) return destination;
  uint32_t length = source_end - source_start + 1;
  // A field that would run past bit 63 loses its last bits: source bits 56..63 copied to 60 shrink
  // to bits 56..59.
  if (destination_start + length > 64) length = 64 - destination_start;
  // This test must precede the shifts: for a start above 64 the subtraction before it wraps, and a
  // length of 0 would mean a shift by 64.
  if (length == 0 || destination_start > 63) return destination;
  uint64_t field = (source << source_start) >> (64 - length);  // right-aligned source bits
  uint32_t shift = 64 - destination_start - length;
  uint64_t mask = (length == 64 ? ~0ull : ((1ull << length) - 1)) << shift;
  return (destination & ~mask) | ((field << shift) & mask);
}

extern "C" uint64_t EXTS(uint64_t value, uint32_t n) {
  if (n == 0) return 0;
  if (n >= 64) return value;
  uint32_t shift = 64 - n;
  // The left shift brings bit n-1 to the top and drops what lies above it; the signed right shift
  // then copies it down. For n = 8, 0x80 becomes 0xFFFFFFFFFFFFFF80.
  return (uint64_t)((int64_t)(value << shift) >> shift);
}

extern "C" uint32_t rotate_left_32(uint32_t value, uint32_t n) {
  // Counts wrap at the word size, and a count of 0 is answered separately because the right shift
  // would be by 32, which is undefined.
  n &= 31;
  return n ? (value << n) | (value >> (32 - n)) : value;
}

extern "C" uint64_t rotate_left_64(uint64_t value, uint32_t n) {
  n &= 63;
  return n ? (value << n) | (value >> (64 - n)) : value;
}

extern "C" uint32_t Count_Bits(uint64_t value) { return (uint32_t)__builtin_popcountll(value); }
extern "C" uint32_t PopCount32(int32_t value) { return Count_Bits((uint64_t)(int64_t)value); }
extern "C" uint32_t Count_Leading_Zeros(uint32_t value) {
  // __builtin_clz is undefined for 0, so that case is answered here.
  return value ? (uint32_t)__builtin_clz(value) : 32;
}

extern "C" uint32_t Bit_1_Position(uint64_t value) {
  uint32_t low = (uint32_t)value;
  return low ? (uint32_t)__builtin_ctz(low) : 0xFFFFFFFFu;
}

extern "C" void add64(add64_result* record, uint64_t a, uint64_t b, uint64_t carry_in) {
  // The 128-bit sum keeps the carry out in bit 64, where a 64-bit sum would lose it.
  unsigned __int128 wide = (unsigned __int128)a + b + carry_in;
  record->sum = (uint64_t)wide;
  record->carry = (uint8_t)(wide >> 64 ? 1 : 0);
  // The carry into bit 63 is the sum's bit 63 XOR the operands' bits 63.
  uint8_t carry_into_63 = (uint8_t)(((record->sum ^ a ^ b) >> 63) & 1);
  // Signed overflow means that the carries into and out of bit 63 differ. 0x7FFFFFFFFFFFFFFF + 1
  // carries into bit 63 but not out of it, so overflow is 1 and carry is 0.
  record->overflow = (uint8_t)(carry_into_63 ^ record->carry);
}

extern "C" uint32_t Bit_Range(uint64_t n) {
  if (n <= 1) return 0;
  // The number of bits needed to number n things from 0: n = 5 has 4 as its largest number, which
  // takes 3 bits, and n = 8 takes 3 as well.
  return 64 - (uint32_t)__builtin_clzll(n - 1);
}

extern "C" uint32_t Log_2(uint64_t x) {
  // x & (x - 1) clears the lowest set bit, so anything left means that x is no power of 2.
  if (x == 0 || (x & (x - 1))) return 0xFFFFFFFFu;
  return (uint32_t)__builtin_ctzll(x);
}

extern "C" uint64_t To_Power_Of_2(int64_t x) {
  // Rounding is upwards: 5 gives 8, 8 stays 8, and zero or a negative value gives 0.
  if (x < 1) return 0;
  uint64_t p = 1;
  while (p < (uint64_t)x && p) p <<= 1;
  return p;
}

// b must not be 0 and a + b - 1 must fit in 64 bits. For 9 and 8 the result is 16 / 8 = 2.
extern "C" uint64_t u64_div_up(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

extern "C" uint32_t Mbox_slot(uint32_t head, uint32_t count, uint32_t capacity, uint32_t i) {
  if (i >= count) return 0xFFFFFFFFu;
  uint32_t slot = head + i;
  // One subtraction replaces a modulo, which holds as long as head is below capacity and count is
  // not above it: head 6, i 3, capacity 8 gives slot 1.
  if (slot >= capacity) slot -= capacity;
  return slot;
}

// ---- Big-endian byte buffers ----

extern "C" void place_big_endian_value(uint8_t* buffer, uint32_t first_bit, uint32_t last_bit,
                                       uint64_t value) {
  if (last_bit < first_bit || last_bit - first_bit >= 64) return;
  // The bits are written from last to first, taking value from its low end, so surplus high bits
  // are ignored and neighbouring bits in the buffer survive. Writing 0xAB to bits 4..11 puts A in
  // the low half of byte 0 and B in the high half of byte 1. Decrementing inside the test lets the
  // loop end correctly when first_bit is 0.
  for (uint32_t bit = last_bit + 1; bit-- > first_bit;) {
    uint8_t m = (uint8_t)(0x80u >> (bit % 8));
    if (value & 1)
      buffer[bit / 8] |= m;
    else
      buffer[bit / 8] &= (uint8_t)~m;
    value >>= 1;
  }
}

extern "C" uint64_t extract_big_endian_value(const uint8_t* buffer, uint32_t first_bit,
                                             uint32_t last_bit) {
  if (last_bit < first_bit || last_bit - first_bit >= 64) return 0;
  uint64_t v = 0;
  // The first bit read ends up as the most significant one, the reverse of place_big_endian_value.
  for (uint32_t bit = first_bit; bit <= last_bit; bit++)
    v = (v << 1) | ((buffer[bit / 8] >> (7 - bit % 8)) & 1);
  return v;
}

// ---- Strings ----

extern "C" boolean StrEqual(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }
extern "C" boolean StrCaseEqual(const char* a, const char* b) {
  return a && b && strcasecmp(a, b) == 0;
}
extern "C" boolean StrNCaseEqual(const char* a, const char* b, int n) {
  // A negative n counts as 0, and two non-null strings are equal over no characters.
  return a && b && strncasecmp(a, b, n < 0 ? 0 : (size_t)n) == 0;
}

extern "C" const char* StrCaseStrWhere(const char* haystack, const char* needle) {
  if (!haystack || !needle) return nullptr;
  size_t n = strlen(needle);
  for (const char* p = haystack;; p++) {
    // Comparing before testing for the end lets an empty needle match, even in an empty haystack.
    if (strncasecmp(p, needle, n) == 0) return p;
    if (!*p) return nullptr;
  }
}

extern "C" boolean StrCaseStr(const char* haystack, const char* needle) {
  return StrCaseStrWhere(haystack, needle) != nullptr;
}

extern "C" const char* slowstrcasestr(const char* haystack, const char* needle) {
  if (!haystack || !needle) return nullptr;
  char* h = Force_Lower(remember_string(haystack, __FILE__, __LINE__));
  char* n = Force_Lower(remember_string(needle, __FILE__, __LINE__));
  const char* found = strstr(h, n);
  // Lower-casing keeps the length, so the offset found in the copy also holds in the caller's
  // text. The result points there and outlives the two copies.
  const char* result = found ? haystack + (found - h) : nullptr;
  forget_string(h, __FILE__, __LINE__);
  forget_string(n, __FILE__, __LINE__);
  return result;
}

// An empty text passes, while a sign, blank or decimal point fails.
extern "C" boolean StrAllNum(const char* text) {
  if (!text) return 0;
  for (; *text; text++)
    if (*text < '0' || *text > '9') return 0;
  return 1;
}

// Only white space at the two ends is left out; "  a b " gives 3.
extern "C" int StrLenWithoutSpace(const char* text) {
  if (!text) return 0;
  while (isspace((unsigned char)*text)) text++;
  int n = (int)strlen(text);
  while (n > 0 && isspace((unsigned char)text[n - 1])) n--;
  return n;
}

extern "C" char* Force_Upper(char* text) {
  // The cast matters for characters above 127: toupper is undefined for negative values other than
  // EOF.
  for (char* p = text; p && *p; p++) *p = (char)toupper((unsigned char)*p);
  return text;
}

extern "C" char* Force_Lower(char* text) {
  for (char* p = text; p && *p; p++) *p = (char)tolower((unsigned char)*p);
  return text;
}

extern "C" void remove_trailing_char(char* text, char c) {
  if (!text) return;
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == c) text[--n] = '\0';
}

// The copy belongs to the caller, who gives it back through forget_string; file and line go to the
// allocator.
extern "C" char* remember_string(const char* text, const char* file, int line) {
  if (!text) return nullptr;
  size_t n = strlen(text);
  char* copy = (char*)pelko_malloc(n + 1, 1, "char", file, line);
  if (copy) memcpy(copy, text, n + 1);
  return copy;
}

extern "C" void forget_string(char* text, const char* file, int line) {
  if (text) pelko_free(text, file, line);
}

extern "C" char* remember_concat_strings(const char* a, const char* b, char delimiter,
                                         const char* file, int line) {
  if (!a && !b) return nullptr;
  // One null string counts as empty, but the delimiter is still written: null and "b" with '/'
  // give "/b".
  if (!a) a = "";
  if (!b) b = "";
  size_t la = strlen(a), lb = strlen(b);
  // The two extra bytes are for the delimiter and the terminator.
  char* s = (char*)pelko_malloc(la + lb + 2, 1, "char", file, line);
  if (!s) return nullptr;
  memcpy(s, a, la);
  size_t at = la;
  if (delimiter) s[at++] = delimiter;
  memcpy(s + at, b, lb + 1);
  return s;
}

// size is the whole size of destination, not the room left in it; a source that does not fit is
// cut.
extern "C" void safe_strcat(char* destination, const char* source, size_t size) {
  if (!destination || !source || size == 0) return;
  size_t used = strnlen(destination, size);
  // No terminator was found within size, so the last byte becomes one and nothing is appended.
  if (used >= size) {
    destination[size - 1] = '\0';
    return;
  }
  size_t room = size - used - 1;
  size_t n = strlen(source);
  if (n > room) n = room;
  memcpy(destination + used, source, n);
  destination[used + n] = '\0';
}

char* join_strings(char* out, size_t size, std::initializer_list<const char*> pieces) {
  if (!out || size == 0) return out;
  size_t used = 0;
  for (const char* piece : pieces) {
    if (!piece) continue;
    // used never exceeds size - 1, so the subtraction cannot wrap and a place for the terminator
    // remains. Once the buffer is full, later pieces add nothing.
    size_t n = strnlen(piece, size - 1 - used);
    memcpy(out + used, piece, n);
    used += n;
  }
  out[used] = '\0';
  return out;
}

Decimal_Text::Decimal_Text(long long value) {
  char digits[24];
  int n = 0;
  // Negative values are built as negative digits: the most negative value has no positive twin.
  bool negative = value < 0;
  // Testing at the end makes 0 produce one digit.
  do {
    // A remainder takes the sign of the dividend: -42 yields -2, then -4. The digits arrive last
    // first and are reversed below, after the '-'.
    int digit = (int)(value % 10);
    digits[n++] = (char)('0' + (negative ? -digit : digit));
    value /= 10;
  } while (value != 0);
  int at = 0;
  if (negative) text[at++] = '-';
  while (n > 0) text[at++] = digits[--n];
  text[at] = '\0';
}

extern "C" const char* Pad_String(const char* text, int width) {
  // The result lives in a buffer of the calling thread and is overwritten by its next call, so two
  // results cannot be used in one print.
  static thread_local char buffer[129];
  if (!text) return nullptr;
  if (width < 0) width = 0;
  if (width > 128) width = 128;
  // Width and precision are the same, so short text is padded and long text is cut to exactly that
  // many characters.
  snprintf(buffer, sizeof buffer, "%-*.*s", width, width, text);
  return buffer;
}

extern "C" const char* printrep(int c) {
  static thread_local char buffer[16];
  if (c >= 0 && c < 32)
    snprintf(buffer, sizeof buffer, "^%c", c + 64);
  else if (c >= 32 && c <= 126)
    snprintf(buffer, sizeof buffer, "%c", c);
  else if (c == 127)
    snprintf(buffer, sizeof buffer, "<del>");
  else if (c >= 128 && c <= 255)
    snprintf(buffer, sizeof buffer, "\\%03o", c);
  else if (c == 65535)
    snprintf(buffer, sizeof buffer, "EOF");
  else
    snprintf(buffer, sizeof buffer, "0x%04X", (unsigned)c);
  return buffer;
}

extern "C" const char* Bit2String(int flag) { return flag ? "On" : "Off"; }

extern "C" const char* PrepareFL(const char* file, int line) {
  static thread_local char buffer[256];
  // Text built from this then does not change when source lines move.
  if (regress_mode) return "";
  const char* shown = file ? file : "";
  // Directories ahead of the first "src/" are dropped, so the build location does not show.
  if (const char* src = strstr(shown, "src/")) shown = src;
  snprintf(buffer, sizeof buffer, "(file %s, line %d)", shown, line);
  return buffer;
}

extern "C" const char* Prepare_MemorySize(uint64_t bytes) {
  static thread_local char buffer[32];
  static const struct {
    uint64_t unit;
    char letter;
  } units[] = {{1ull << 40, 'T'}, {1ull << 30, 'G'}, {1ull << 20, 'M'}, {1024, 'K'}};
  // Units are tried from the largest down and only an exact multiple is accepted, so nothing is
  // rounded: 3 << 20 gives "3M", 1536 << 10 gives "1536K", and 1536 stays "1536".
  for (const auto& u : units)
    if (bytes % u.unit == 0) {
      snprintf(buffer, sizeof buffer, "%ld%c", (long)(bytes / u.unit), u.letter);
      return buffer;
    }
  snprintf(buffer, sizeof buffer, "%ld", (long)bytes);
  return buffer;
}

extern "C" char* PunctuateLargeInteger(char* destination, uint64_t value) {
  char digits[32];
  int n = snprintf(digits, sizeof digits, "%lu", (unsigned long)value);
  int at = 0;
  for (int i = 0; i < n; i++) {
    // n - i digits are still to come, and a comma goes in when they form whole groups of three.
    // For 1234567 that is before the 2 and the 5. The largest value needs 27 bytes in destination,
    // terminator included.
    if (i > 0 && (n - i) % 3 == 0) destination[at++] = ',';
    destination[at++] = digits[i];
  }
  destination[at] = '\0';
  return destination;
}

// The caller provides the room: 19 bytes are enough for the four valid sizes, but the message for
// another size is longer.
extern "C" char* PelkoSizePrint(char* destination, int size, uint64_t value) {
  switch (size) {
    case 1:
      sprintf(destination, "0x%02X", (unsigned)(value & 0xFF));
      break;
    case 2:
      sprintf(destination, "0x%04X", (unsigned)(value & 0xFFFF));
      break;
    case 4:
      sprintf(destination, "0x%08X", (unsigned)(value & 0xFFFFFFFFu));
      break;
    case 8:
      sprintf(destination, "0x%016lX", (unsigned long)value);
      break;
    default:
      sprintf(destination, "SizePrint: illegal size (%d) for 0x%016lX", size, (unsigned long)value);
      break;
  }
  return destination;
}

// ---- {id, name} tables ----

extern "C" const char* ID2Name(const IDNamePair* table, uint32_t id) {
  // Used only when no entry matches; a found name is the table's own string. Tables end with an
  // entry whose name is null.
  static thread_local char not_found[64];
  for (const IDNamePair* p = table; p && p->name; p++)
    if (p->id == id) return p->name;
  snprintf(not_found, sizeof not_found, "Name for %d not found", (int)id);
  return not_found;
}

extern "C" uint32_t Name2ID(const IDNamePair* table, const char* name) {
  if (!name) return 0xFFFFFFFFu;
  size_t length = strlen(name);
  for (const IDNamePair* p = table; p && p->name; p++) {
    // Blanks around a table name are skipped, so padded names can be looked up by their bare text;
    // blanks in the argument still count.
    const char* s = p->name;
    while (*s == ' ') s++;
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == ' ') n--;
    // The lengths must agree first, otherwise a name that is only the beginning of the argument
    // would match. The first match wins.
    if (n == length && strncasecmp(s, name, n) == 0) return p->id;
  }
  return 0xFFFFFFFFu;
}

extern "C" int IDNamePair_array_size(const IDNamePair* table) {
  int n = 0;
  while (table && table[n].name) n++;
  return n;
}

// ---- Parsing ----

// Reads a number in the usual integer notation; end receives where it stopped.
// False when no digit was read.
// The usual forms, "0x" and at most 16 hex digits or a decimal number of at
// most 19 digits not starting with 0 (none can overflow), are read here as
// strtoull reads them (settings hold hundreds of them); strtoull reads the rest.
static bool read_usual_number(const char* text, uint64_t* value, const char** end) {
  const char* p = text;
  uint64_t v = 0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    const char* digits = p + 2;
    // Up to 17 digits are read so that a number with more than 16 is noticed and left to strtoull.
    for (p = digits; p - digits < 17; p++) {
      unsigned c = (unsigned char)*p, d;
      // In unsigned arithmetic a character below '0' wraps to a huge value, so one comparison
      // checks both ends of the range.
      if (c - '0' < 10)
        d = c - '0';
      else if ((c | 0x20) - 'a' < 6)
        d = (c | 0x20) - 'a' + 10;
      else
        break;
      v = v << 4 | d;
    }
    if (p == digits || p - digits > 16) return false;
  } else if (p[0] == '0') {
    // A digit after a leading 0 means octal, which strtoull reads; a lone 0 is finished here.
    if ((unsigned)(p[1] - '0') < 10u) return false;  // octal
    p++;
  } else {
    // Nineteen digits stay below 2^64. A twentieth may wrap v, but the length test then rejects
    // the result before it is stored.
    for (; (unsigned)(*p - '0') < 10u && p - text < 20; p++) v = v * 10 + (uint64_t)(*p - '0');
    if (p == text || p - text > 19) return false;
  }
  *value = v;
  *end = p;
  return true;
}

static bool read_number(const char* text, uint64_t* value, const char** end) {
  if (read_usual_number(text, value, end)) return true;
  char* stop = nullptr;
  // strtoull sets errno only on failure, so an old ERANGE would make a good number look too large.
  errno = 0;
  *value = strtoull(text, &stop, 0);
  *end = stop;
  // A number too large for 64 bits is not read as the largest one.
  return stop != text && errno != ERANGE;
}

static uint64_t parse_int(const char* text, int* rc) {
  int dummy;
  // With a stand-by target the code below can set the result without testing rc each time.
  if (!rc) rc = &dummy;
  *rc = 0;
  if (!text) return 0;
  // An empty text is accepted as 0, unlike a null one, which fails.
  if (!text[0]) {
    *rc = 1;
    return 0;
  }
  uint64_t value;
  const char* end;
  if (!read_number(text, &value, &end)) return 0;
  while (*end == ' ' || *end == '\t') end++;
  // The suffix counts only when it ends the text, and blanks may precede it: "12 ull" reads as 12,
  // "12ull5" fails.
  if (strcmp(end, "ull") == 0 || strcmp(end, "ULL") == 0) end += 3;
  if (*end) return 0;
  *rc = 1;
  return value;
}

extern "C" uint64_t STRING2INT_rc(const char* text, int* rc) {
  uint64_t v = parse_int(text, rc);
  // A caller that passes no rc gets 0 for bad text without a warning.
  if (rc && !*rc) sim_do_warning(WARN_NORMAL, "Bad int argument value: %s", text ? text : "(null)");
  return v;
}

extern "C" uint64_t STRING2INT_rc_silent(const char* text, int* rc) { return parse_int(text, rc); }

extern "C" uint64_t STRING2PA_rc(const char* text, int* rc) {
  int dummy;
  if (!rc) rc = &dummy;
  *rc = 0;
  if (!text) return 0;
  uint64_t value;
  const char* end;
  // Stricter than parse_int: trailing blanks, a suffix and an empty text all fail.
  if (!read_number(text, &value, &end) || *end) return 0;
  *rc = 1;
  return value;
}

extern "C" uint64_t STRING2SCALED_INT_rc_warn(const char* text, int* rc, uint64_t base, int warn) {
  int dummy;
  if (!rc) rc = &dummy;
  *rc = 0;
  if (!text) return 0;
  uint64_t value;
  const char* end;
  if (!read_number(text, &value, &end)) goto bad;
  // Each letter multiplies by its power of base, and letters add up: with base 1024, "2k" is 2048
  // and "1kk" equals "1m".
  for (; *end; end++) {
    int power;
    switch (tolower((unsigned char)*end)) {
      case 'k':
        power = 1;
        break;
      case 'm':
        power = 2;
        break;
      case 'g':
        power = 3;
        break;
      case 't':
        power = 4;
        break;
      case 'p':
        power = 5;
        break;
      default:
        goto bad;
    }
    while (power--) value *= base;
  }
  *rc = 1;
  return value;
bad:
  if (warn) sim_do_warning(WARN_NORMAL, "Bad scaled int argument value: %s", text);
  return 0;
}

extern "C" uint64_t STRING2SCALED_INT_rc(const char* text, int* rc, uint64_t base) {
  return STRING2SCALED_INT_rc_warn(text, rc, base, 1);
}

extern "C" int STRING2BOOLEAN_rc(const char* text, int* rc) {
  int dummy;
  if (!rc) rc = &dummy;
  *rc = 0;
  if (!text) return 0;
  int value = 0;
  // The null interpreter keeps Tcl from leaving an error message; words such as "yes" and "off"
  // are accepted as well as numbers.
  if (Tcl_GetBoolean(nullptr, text, &value) != TCL_OK) return 0;
  *rc = 1;
  return value;
}

// ---- Checks ----

extern "C" int64_t Check_power_of_2_int(int64_t value, const char* name, int fatal) {
  // Zero passes as valid. Without fatal, another value is rounded up, so 12 returns 16, and a
  // negative value returns 0.
  if (value == 0 || (value > 0 && (value & (value - 1)) == 0)) return value;
  if (fatal)
    sim_do_panic(__FILE__, __LINE__, "%s (%d) (0x%X) must be a power of 2.", name ? name : "",
                 (int)value, (unsigned)value);
  return (int64_t)To_Power_Of_2(value);
}

extern "C" void Check_range_int(int64_t value, int64_t low, int64_t high, const char* name,
                                int fatal) {
  // Both bounds belong to the range, and without fatal the call does nothing.
  if (fatal && (value < low || value > high))
    sim_do_panic(__FILE__, __LINE__, "%s (%d) is out of range [%d, %d]", name ? name : "",
                 (int)value, (int)low, (int)high);
}

// ---- Other ----

static uint32_t fast_rand_state = 12345;

extern "C" uint32_t Fast_Rand(void) {
  // The state wraps at 32 bits and starts from a constant, so a run that makes the same calls gets
  // the same sequence.
  fast_rand_state = fast_rand_state * 1103515245u + 12345u;
  return fast_rand_state;
}

extern "C" uint64_t GetMicroSecond(void) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // This is wall-clock time, so a difference between two calls also contains any change made to
  // the system clock.
  return (uint64_t)tv.tv_sec * 1000000u + (uint64_t)tv.tv_usec;
}

extern "C" float rate(uint64_t a, uint64_t b) {
  // The result is a percentage, 25 for 1 of 4, and 0 when there is nothing to divide by.
  if (a == 0 || b == 0) return 0.0f;
  double fa = (float)a, fb = (float)b;
  return (float)(100.0 * fa / fb);
}

extern "C" const char* get_menv_str(const char* name, const char* default_value) {
  const char* v = name ? getenv(name) : nullptr;
  // A variable set to an empty text counts as unset. A found value points into the environment and
  // is no copy.
  return (v && v[0]) ? v : default_value;
}

int Open_Image_File(const char* path, int flags, bool block_devices, unsigned mode) {
  // O_NONBLOCK keeps open from waiting on a FIFO before its type can be checked, and O_CLOEXEC
  // keeps the descriptor out of programs started later.
  int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, (mode_t)mode);
  struct stat st;
  if (fd >= 0 &&
      (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (block_devices && S_ISBLK(st.st_mode))))) {
    close(fd);
    // Set after close, which may change errno itself. When open fails, its own errno is left for
    // the caller.
    errno = EINVAL;
    return -1;
  }
  return fd;
}
