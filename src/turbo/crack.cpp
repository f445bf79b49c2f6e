// Construction of the crack tables from the registrations of crack_table.def.
#include "turbo/crack.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

uint32_t crack_table[CRACK_SLOTS];
const char* crack_names[CRACK_ID_COUNT];
uint32_t crack_rio[CRACK_ID_COUNT];
uint64_t crack_inputs[CRACK_ID_COUNT];
uint64_t crack_outputs[CRACK_ID_COUNT];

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
static_assert(sizeof registrations / sizeof registrations[0] == 633, "633 registered crack ids");

bool crack_built = false;
bool dis_built = false;

// Builds the tables while the program loads, before any thread exists.
struct crack_static_init {
  crack_static_init() {
    crack_init();
    dis_init();
  }
} crack_static_init_instance;

}  // namespace

void crack_set_slot(uint32_t slot, uint32_t id, uint32_t rio, uint64_t inputs, uint64_t outputs) {
  uint32_t old = crack_table[slot];
  if (old != 0) {
    const char* n = crack_names[id];
    const char* o = crack_names[old];
    fprintf(stderr, "Crack table error, index = %d, %s(%d) replacing %s(%d)\n", (int)slot,
            n ? n : "NULL", (int)id, o ? o : "NULL", (int)old);
    return;
  }
  crack_table[slot] = id;
  crack_rio[id] = rio;
  crack_inputs[id] = inputs;
  crack_outputs[id] = outputs;
}

void crack_init(void) {
  if (crack_built) return;
  crack_built = true;
  for (const char*& n : crack_names) n = "unknown";
  // The table starts zeroed (static storage): only the slots a registration
  // claims are written, walking the subsets of the bits its form ignores, so
  // the pages of unused primary opcodes are never touched.
  for (const crack_registration& r : registrations) {
    crack_names[r.id] = r.name;
    crack_rio[r.id] = r.rio;
    crack_inputs[r.id] = r.inputs;
    crack_outputs[r.id] = r.outputs;
    const uint32_t free_bits = ~r.mask & 0x7ff;
    uint32_t* row = crack_table + (r.primary << 11);
    uint32_t low = 0;
    do {
      uint32_t slot = r.value | low;
      if (row[slot] == 0)
        row[slot] = r.id;
      else
        crack_set_slot((r.primary << 11) | slot, r.id, r.rio, r.inputs, r.outputs);  // reports
      low = (low - free_bits) & free_bits;
    } while (low != 0);
  }
}

void dis_init(void) {
  if (dis_built) return;
  dis_built = true;
  crack_init();
}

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
