// Crack tables: any 32-bit guest instruction word is classified by one or
// two indexed loads into a crack id (0 to 738, 0 being "unknown"). The page
// translator dispatches on the id, the disassembler of this subsystem prints
// by it, and the instruction-mix counters are indexed by it.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <string_view>

constexpr uint32_t CRACK_ID_COUNT = 739;
// The instruction-mix counters of a thread: one per crack id and one more.
constexpr int CRACK_MIX_COUNTERS = (int)CRACK_ID_COUNT + 1;
constexpr uint32_t CRACK_SLOTS = 1u << 17;

// Crack ids the translator and its neighbours refer to by number.
enum crack_id_e : uint32_t {
  CRACK_UNKNOWN = 0,
  CRACK_b = 31,
  CRACK_bla = 42,
  CRACK_eieio = 81,
  CRACK_isync = 170,
  CRACK_mftb = 220,
  CRACK_mtmsr = 233,
  CRACK_mtmsrd = 234,
  CRACK_mfspr = 235,
  CRACK_mtspr = 237,
  CRACK_rfid = 270,
  CRACK_rlwimi = 283,
  CRACK_sc = 289,
  CRACK_sync = 379,
  CRACK_tlbsync = 385,
  CRACK_or = 263,
  CRACK_xori = 390,
  CRACK_tbegin = 392,
  CRACK_trechkpt = 402,
  CRACK_support = 403,
};

// Registration forms: the mask over a word's low eleven bits.
enum crack_form_e : uint32_t {
  PRIMARY = 0x000,  // primary opcode only
  RC = 0x001,       // Rc bit
  SC = 0x002,       // system call (bit 0x001 ignored)
  LOW2 = 0x003,     // low two bits (AA/LK, DS-form selectors)
  XX4 = 0x030,      // select of four operands
  DQ = 0x007,
  MD = 0x01d,
  MDS = 0x01f,
  ISEL = 0x03e,
  A = 0x03f,     // A and VA forms
  XX3P = 0x4f8,  // three operands with a 2-bit field
  XX3 = 0x7f8,
  LXVX = 0x7be,
  XX2 = 0x7fc,
  MULH = 0x3ff,  // multiply high (bit 0x400 ignored)
  XS = 0x7fd,
  PAIR = 0x7fe,  // bit 0x001 ignored
  EXACT = 0x7ff,
};

// Slot to crack id, compact: a run touches only the few pages of the
// primary opcodes it uses, where a plain table of every slot was 512 KB (a
// page translation looked at some fifty of its pages). A primary opcode
// whose slots all have one id holds it itself; one whose id depends on the
// word's last two bits only has four entries among the small ones; any
// other has a block of its own, one page of 2048 entries.
constexpr uint32_t CRACK_SMALL_PRIMARIES = 9;
constexpr uint32_t CRACK_BLOCK_PRIMARIES = 9;
struct crack_slot_table {
  static constexpr uint16_t SMALL = 0x4000, BLOCK = 0x8000, INDEX = 0x3fff;
  uint16_t primary[64];  // an id, or SMALL or BLOCK with the index of its entries
  uint16_t small[CRACK_SMALL_PRIMARIES][4];
  alignas(4096) uint16_t blocks[CRACK_BLOCK_PRIMARIES][2048];
  constexpr uint32_t operator[](uint32_t slot) const {
    uint16_t p = primary[slot >> 11];
    if (p & BLOCK) return blocks[p & INDEX][slot & 0x7ff];
    if (p & SMALL) return small[p & INDEX][slot & 3];
    return p;
  }
};

// The crack tables: constant data computed at build time from
// crack_table.def (slot to id; per id its name, "unknown" where no
// registration has the id, operand pattern and input/output flags).
extern const crack_slot_table crack_table;
extern const std::array<const char*, CRACK_ID_COUNT> crack_names;
extern const std::array<uint32_t, CRACK_ID_COUNT> crack_rio;
extern const std::array<uint64_t, CRACK_ID_COUNT> crack_inputs;
extern const std::array<uint64_t, CRACK_ID_COUNT> crack_outputs;

extern "C" {
// Nothing to build any more: the tables are constant; kept for callers.
void crack_init(void);
// The disassembler's start-up hook (the same).
void dis_init(void);

uint32_t turbo_id(uint32_t word);
const char* turbo_id_name(int32_t id);
// 1 when the word is a branch (ids 31 to 42), else 0.
uint64_t CRACK_IS_BRANCH(uint32_t word);

// One line of text for a guest instruction word, as snprintf writes it.
int dis_instruction(uint32_t word, char* buffer, size_t size, uint64_t pc);
}

inline uint32_t crack_slot(uint32_t word) { return ((word >> 26) << 11) | (word & 0x7ff); }

// The crack id whose name is the n characters at name (names are unique), or
// 0 when none has it. Looks the name up in an index sorted by name.
uint32_t crack_id_named(const char* name, size_t n);
inline uint32_t crack_id_named(const char* name) {
  return crack_id_named(name, __builtin_strlen(name));
}

// The registrations' ids and names, for tables made by the compiler.
namespace crack_detail {
struct registration {
  uint32_t id;
  std::string_view name;
};
inline constexpr registration registrations[] = {
#define CRACK(id, name, primary, form, value, rio, in, out) {id, name},
#include "turbo/crack_table.def"
#undef CRACK
};
}  // namespace crack_detail

// The crack id whose name is name then suffix, or 0 when none has it, for
// tables made by the compiler (crack_id_named looks names up at run time).
constexpr uint32_t crack_id_of(std::string_view name, std::string_view suffix = {}) {
  const size_t n = name.size() + suffix.size();
  for (const crack_detail::registration& r : crack_detail::registrations)
    if (r.name.size() == n && r.name.substr(0, name.size()) == name &&
        r.name.substr(name.size()) == suffix)
      return r.id;
  return 0;
}

// Calls f(id, name, n) for each blank-separated name of list (id 0 when the
// name has no crack id).
template <class F>
void crack_each_named(const char* list, F&& f) {
  const char* p = list;
  while (*p == ' ') p++;
  while (*p) {
    size_t n = 0;
    while (p[n] && p[n] != ' ') n++;
    f(crack_id_named(p, n), p, n);
    p += n;
    while (*p == ' ') p++;
  }
}
