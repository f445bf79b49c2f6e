// Bit, string and number utilities shared by the whole simulator.
//
// Masks use the Power ISA's big-endian bit numbering: bit 0 is the most
// significant bit.  Functions that return text in a static buffer keep it valid
// until their next call on the same host thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>

// The truth values of C interfaces shared with plug-ins (0 or 1).
typedef int32_t boolean;

// Masks and bit operations.
extern "C" uint8_t MakeMask8(uint32_t from, uint32_t to);
extern "C" uint16_t MakeMask16(uint32_t from, uint32_t to);
extern "C" uint32_t MakeMask32(uint32_t from, uint32_t to);
extern "C" uint64_t MakeMask64(uint32_t from, uint32_t to);
extern "C" uint32_t mask32(uint32_t from, uint32_t to);
extern "C" uint64_t mask64(uint32_t from, uint32_t to);
extern "C" uint64_t I64_CopyBits(uint64_t destination, uint32_t destination_start, uint64_t source,
                                 uint32_t source_start, uint32_t source_end);
extern "C" uint64_t EXTS(uint64_t value, uint32_t n);
extern "C" uint32_t rotate_left_32(uint32_t value, uint32_t n);
extern "C" uint64_t rotate_left_64(uint64_t value, uint32_t n);
extern "C" uint32_t Count_Bits(uint64_t value);
extern "C" uint32_t PopCount32(int32_t value);
extern "C" uint32_t Count_Leading_Zeros(uint32_t value);
extern "C" uint32_t Bit_1_Position(uint64_t value);
struct add64_result {
  uint64_t sum;
  uint8_t carry;
  uint8_t overflow;
};
extern "C" void add64(add64_result* record, uint64_t a, uint64_t b, uint64_t carry_in);
extern "C" uint32_t Bit_Range(uint64_t n);
extern "C" uint32_t Log_2(uint64_t x);
extern "C" uint64_t To_Power_Of_2(int64_t x);
extern "C" uint64_t u64_div_up(uint64_t a, uint64_t b);
// Slot of the i-th queued message given a mailbox's head slot, count and capacity.
extern "C" uint32_t Mbox_slot(uint32_t head, uint32_t count, uint32_t capacity, uint32_t i);

// Big-endian byte buffers (bit 0 is the most significant bit of byte 0).
extern "C" void place_big_endian_value(uint8_t* buffer, uint32_t first_bit, uint32_t last_bit,
                                       uint64_t value);
extern "C" uint64_t extract_big_endian_value(const uint8_t* buffer, uint32_t first_bit,
                                             uint32_t last_bit);

// Strings.
extern "C" boolean StrEqual(const char* a, const char* b);
extern "C" boolean StrCaseEqual(const char* a, const char* b);
// Whether a sorts before b ignoring case: strcasecmp's order for ASCII
// names, for tables sorted when the program is built.
constexpr bool Name_Before_Ignoring_Case(const char* a, const char* b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : (unsigned char)c; };
  for (;; a++, b++) {
    int x = lower(*a), y = lower(*b);
    if (x != y) return x < y;
    if (x == 0) return false;
  }
}
extern "C" boolean StrNCaseEqual(const char* a, const char* b, int n);
extern "C" const char* StrCaseStrWhere(const char* haystack, const char* needle);
extern "C" boolean StrCaseStr(const char* haystack, const char* needle);
extern "C" const char* slowstrcasestr(const char* haystack, const char* needle);
extern "C" boolean StrAllNum(const char* text);
extern "C" int StrLenWithoutSpace(const char* text);
extern "C" char* Force_Upper(char* text);
extern "C" char* Force_Lower(char* text);
extern "C" void remove_trailing_char(char* text, char c);
// remember_string / forget_string are declared in foundation/alloc.h.
extern "C" char* remember_string(const char* text, const char* file, int line);
extern "C" void forget_string(char* text, const char* file, int line);
extern "C" char* remember_concat_strings(const char* a, const char* b, char delimiter,
                                         const char* file, int line);
extern "C" void safe_strcat(char* destination, const char* source, size_t size);
// Writes the pieces one after another into out (size bytes), cut to fit like snprintf's "%s%s..."
// (a null piece adds nothing); returns out. Start-up builds thousands of keys this way.
char* join_strings(char* out, size_t size, std::initializer_list<const char*> pieces);
// A whole number as decimal text, for join_strings.
struct Decimal_Text {
  char text[24];
  explicit Decimal_Text(long long value);
};
extern "C" const char* Pad_String(const char* text, int width);
extern "C" const char* printrep(int c);
extern "C" const char* Bit2String(int flag);
extern "C" const char* PrepareFL(const char* file, int line);
extern "C" const char* Prepare_MemorySize(uint64_t bytes);
// Decimal with a comma every three digits from the right; returns destination.
extern "C" char* PunctuateLargeInteger(char* destination, uint64_t value);
// "0x%02X" ... "0x%016lX" by size 1, 2, 4, 8; returns destination.
extern "C" char* PelkoSizePrint(char* destination, int size, uint64_t value);

// {id, name} tables, ended by a pair whose name is null.
struct IDNamePair {
  uint32_t id;
  const char* name;
};
extern "C" const char* ID2Name(const IDNamePair* table, uint32_t id);
extern "C" uint32_t Name2ID(const IDNamePair* table, const char* name);
extern "C" int IDNamePair_array_size(const IDNamePair* table);

// Parsing: rc is set to 1 on success, 0 on failure (which returns 0).
extern "C" uint64_t STRING2INT_rc(const char* text, int* rc);
extern "C" uint64_t STRING2INT_rc_silent(const char* text, int* rc);
extern "C" uint64_t STRING2PA_rc(const char* text, int* rc);
extern "C" uint64_t STRING2SCALED_INT_rc_warn(const char* text, int* rc, uint64_t base, int warn);
extern "C" uint64_t STRING2SCALED_INT_rc(const char* text, int* rc, uint64_t base);
extern "C" int STRING2BOOLEAN_rc(const char* text, int* rc);

// Checks.
extern "C" int64_t Check_power_of_2_int(int64_t value, const char* name, int fatal);
extern "C" void Check_range_int(int64_t value, int64_t low, int64_t high, const char* name,
                                int fatal);

// Other.
extern "C" uint32_t Fast_Rand(void);
extern "C" uint64_t GetMicroSecond(void);
extern "C" float rate(uint64_t a, uint64_t b);
// The environment variable's value, or the default when unset or empty.
extern "C" const char* get_menv_str(const char* name, const char* default_value);

// Opens a host file that the machine reads as an image or keeps as one,
// without waiting (opening a pipe would wait for its writer), and keeps it
// only when it is a regular file, or also a block device when
// `block_devices`: the descriptor (close-on-exec), or -1 with errno, EINVAL
// when it is something else (a pipe, a directory, a character device).
int Open_Image_File(const char* path, int flags, bool block_devices, unsigned mode = 0);
