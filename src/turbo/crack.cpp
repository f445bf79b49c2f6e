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
static_assert(sizeof registrations / sizeof registrations[0] == 648, "648 registered crack ids");

// The slot table, computed by the compiler: each registration claims the
// slots of its primary opcode that match its form, walking the subsets of the
// bits the form ignores. As constant data the table costs nothing at start-up
// and its pages are read from the program file only where a run looks.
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

}  // namespace

constexpr std::array<uint32_t, CRACK_SLOTS> crack_table = slots.slots;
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

// Each slot holds 1 + the index of a registration, or 0 when free.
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
      if (std::string_view(registrations[t.slots[i] - 1].name) == std::string_view(name))
        t.duplicate = true;
    t.slots[i] = (uint16_t)(k + 1);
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
    const crack_registration& r = registrations[name_table.slots[i] - 1];
    if (std::string_view(r.name) == key) return r.id;
  }
  return 0;
}

uint32_t turbo_id(uint32_t word) { return crack_table[crack_slot(word)]; }

const char* turbo_id_name(int32_t id) { return crack_names[id]; }

uint64_t CRACK_IS_BRANCH(uint32_t word) { return (crack_outputs[turbo_id(word)] >> 12) & 1; }
