// Construction of the crack tables from the registrations of crack_table.def.
#include "turbo/crack.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace {

struct crack_registration {
  uint32_t id;
  const char* name;
  uint32_t primary;
  uint32_t mask;
  uint32_t value;
  uint32_t rio;
  uint64_t inputs;
  uint64_t outputs;
};

constexpr crack_registration registrations[] = {
#define CRACK(id, name, primary, form, value, rio, in, out) \
  {id, name, primary, form, value, rio, in, out},
#include "turbo/crack_table.def"
#undef CRACK
};

constexpr bool registrations_are_sound() {
  for (const crack_registration& r : registrations)
    if (r.id == 0 || r.id >= CRACK_ID_COUNT || r.primary > 63 || (r.value & ~r.mask) != 0)
      return false;
  return true;
}
static_assert(registrations_are_sound(), "a crack registration is out of range");
static_assert(sizeof registrations / sizeof registrations[0] == 719, "719 registered crack ids");

// The slot table, computed by the compiler: each registration claims the
// slots of its primary opcode that match its form, walking the subsets of the
// bits the form ignores. Only its compact form (crack_slot_table) is kept in
// the program: constant data that costs nothing at start-up.
struct slot_table {
  std::array<uint32_t, CRACK_SLOTS> slots{};
  bool overlap = false;  // two registrations claim one slot
};

constexpr slot_table build_slots() {
  slot_table t;
  for (const crack_registration& r : registrations) {
    const uint32_t free_bits = ~r.mask & 0x7ff;
    uint32_t low = 0;
    do {
      uint32_t& slot = t.slots[(r.primary << 11) | r.value | low];
      if (slot == 0)
        slot = r.id;
      else
        t.overlap = true;
      low = (low - free_bits) & free_bits;
    } while (low != 0);
  }
  return t;
}

constexpr slot_table slots = build_slots();
static_assert(!slots.overlap, "two crack registrations claim one slot");

template <typename T, typename Field>
constexpr std::array<T, CRACK_ID_COUNT> per_id(T unregistered, Field field) {
  std::array<T, CRACK_ID_COUNT> a{};
  for (T& x : a) x = unregistered;
  for (const crack_registration& r : registrations) a[r.id] = field(r);
  return a;
}

// The slot table in its compact form (crack_slot_table). How the slots of
// each primary opcode map to ids: 0 one id, 1 by the word's last two bits
// only, 2 otherwise.
constexpr std::array<uint8_t, 64> primary_kinds(const slot_table& t) {
  std::array<uint8_t, 64> kinds{};
  for (uint32_t p = 0; p < 64; p++) {
    const uint32_t* s = &t.slots[p << 11];
    bool one = true, by_last_two = true;
    for (uint32_t low = 0; low < 2048 && (one || by_last_two); low++) {
      if (s[low] != s[0]) one = false;
      if (s[low] != s[low & 3]) by_last_two = false;
    }
    kinds[p] = one ? 0 : by_last_two ? 1 : 2;
  }
  return kinds;
}
constexpr std::array<uint8_t, 64> kinds = primary_kinds(slots);

constexpr uint32_t count_kind(uint8_t kind) {
  uint32_t n = 0;
  for (uint8_t k : kinds) n += k == kind;
  return n;
}
static_assert(count_kind(1) == CRACK_SMALL_PRIMARIES && count_kind(2) == CRACK_BLOCK_PRIMARIES,
              "the compact slot table's sizes match the primary opcodes' forms");

constexpr crack_slot_table compact(const slot_table& t) {
  crack_slot_table c{};
  uint16_t small = 0, blocks = 0;
  for (uint32_t p = 0; p < 64; p++) {
    const uint32_t* s = &t.slots[p << 11];
    if (kinds[p] == 0) {
      c.primary[p] = (uint16_t)s[0];
    } else if (kinds[p] == 1) {
      for (uint32_t low = 0; low < 4; low++) c.small[small][low] = (uint16_t)s[low];
      c.primary[p] = (uint16_t)(crack_slot_table::SMALL | small++);
    } else {
      for (uint32_t low = 0; low < 2048; low++) c.blocks[blocks][low] = (uint16_t)s[low];
      c.primary[p] = (uint16_t)(crack_slot_table::BLOCK | blocks++);
    }
  }
  return c;
}
static_assert(CRACK_ID_COUNT <= crack_slot_table::INDEX, "crack ids fit beside the table kinds");

}  // namespace

constexpr crack_slot_table crack_table = compact(slots);
constexpr std::array<const char*, CRACK_ID_COUNT> crack_names =
    per_id<const char*>("unknown", [](const crack_registration& r) { return r.name; });
constexpr std::array<uint32_t, CRACK_ID_COUNT> crack_rio =
    per_id<uint32_t>(0, [](const crack_registration& r) { return r.rio; });
constexpr std::array<uint64_t, CRACK_ID_COUNT> crack_inputs =
    per_id<uint64_t>(0, [](const crack_registration& r) { return r.inputs; });
constexpr std::array<uint64_t, CRACK_ID_COUNT> crack_outputs =
    per_id<uint64_t>(0, [](const crack_registration& r) { return r.outputs; });

// The tables are constant data; these remain for callers that make sure the
// tables exist before use.
void crack_init(void) {}
void dis_init(void) {}

namespace {

// Names to ids: an open-addressed hash table of the registrations, made by
// the compiler. The translators register by name, about a thousand look-ups
// on the first translation; each hashes the name and compares it with one
// or two entries.
constexpr uint32_t name_hash(const char* p, size_t n) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < n; i++) h = (h ^ (uint8_t)p[i]) * 16777619u;
  return h;
}

constexpr size_t registration_count = sizeof registrations / sizeof registrations[0];
constexpr size_t name_slots = 2048;  // a power of two, over twice the registrations
static_assert(name_slots >= 2 * registration_count, "the name table keeps half its slots free");

constexpr size_t name_length(const char* p) {
  size_t n = 0;
  while (p[n]) n++;
  return n;
}

// Each slot holds a registration's crack id, or 0 when free: a look-up
// compares the name with crack_names, which the run reads anyway, instead
// of the registrations, which no other run-time code reads.
struct name_table_s {
  std::array<uint16_t, name_slots> slots{};
  bool duplicate = false;  // two registrations share a name
};

constexpr name_table_s build_name_table() {
  name_table_s t;
  for (size_t k = 0; k < registration_count; k++) {
    const char* name = registrations[k].name;
    size_t i = name_hash(name, name_length(name)) & (name_slots - 1);
    for (; t.slots[i]; i = (i + 1) & (name_slots - 1))
      if (std::string_view(crack_names[t.slots[i]]) == std::string_view(name)) t.duplicate = true;
    t.slots[i] = (uint16_t)registrations[k].id;
  }
  return t;
}
constexpr name_table_s name_table = build_name_table();
static_assert(!name_table.duplicate, "two crack registrations share a name");

}  // namespace

uint32_t crack_id_named(const char* name, size_t n) {
  std::string_view key(name, n);
  for (size_t i = name_hash(name, n) & (name_slots - 1); name_table.slots[i];
       i = (i + 1) & (name_slots - 1)) {
    uint32_t id = name_table.slots[i];
    if (std::string_view(crack_names[id]) == key) return id;
  }
  return 0;
}

uint32_t turbo_id(uint32_t word) { return crack_table[crack_slot(word)]; }

const char* turbo_id_name(int32_t id) { return crack_names[id]; }

uint64_t CRACK_IS_BRANCH(uint32_t word) { return (crack_outputs[turbo_id(word)] >> 12) & 1; }
