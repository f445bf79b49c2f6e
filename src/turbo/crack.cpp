// Construction of the crack tables from the registrations of crack_table.def.
#include "turbo/crack.h"

#include <algorithm>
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

uint32_t crack_id_named(const char* name, size_t n) {
  // Every registered id, sorted by name: built from the registrations, so it
  // needs no crack_init.
  static const auto index = [] {
    constexpr size_t count = sizeof registrations / sizeof registrations[0];
    std::array<const crack_registration*, count> by_name{};
    for (size_t i = 0; i < count; i++) by_name[i] = &registrations[i];
    std::sort(by_name.begin(), by_name.end(),
              [](const crack_registration* a, const crack_registration* b) {
                return std::string_view(a->name) < std::string_view(b->name);
              });
    return by_name;
  }();
  std::string_view key(name, n);
  auto it = std::lower_bound(index.begin(), index.end(), key,
                             [](const crack_registration* r, std::string_view k) {
                               return std::string_view(r->name) < k;
                             });
  return it != index.end() && std::string_view((*it)->name) == key ? (*it)->id : 0;
}

uint32_t turbo_id(uint32_t word) { return crack_table[crack_slot(word)]; }

const char* turbo_id_name(int32_t id) { return crack_names[id]; }

uint64_t CRACK_IS_BRANCH(uint32_t word) { return (crack_outputs[turbo_id(word)] >> 12) & 1; }
