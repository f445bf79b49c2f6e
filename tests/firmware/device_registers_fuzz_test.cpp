// Seeded fuzz of the machine's device registers as a guest reaches them:
// loads and stores of every width with values from the edges and noise at
// every device of the memory map, at offsets from the start, the end and
// between. Each access must come back: complete, or refuse with an interrupt
// at its own address; the sanitizer build sees any access outside the
// simulator's own memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

// Loads and stores of r5 at 0(r4), by width 1, 2, 4, 8.
constexpr uint32_t STORES[] = {0x98A40000, 0xB0A40000, 0x90A40000, 0xF8A40000};
constexpr uint32_t LOADS[] = {0x88A40000, 0xA0A40000, 0x80A40000, 0xE8A40000};

struct Device {
  std::string name;
  uint64_t start, end;
};

TEST(DeviceRegistersFuzz, WildLoadsAndStores) {
  SimMachine& sim = SimMachine::get();
  std::vector<Device> devices;
  for (MemoryMap* map = sim.M->MemoryMap_List; map; map = map->next)
    for (MapListElement* e = map->internal_mappings ? map->internal_mappings->first : nullptr; e;
         e = e->next)
      if (std::string(e->name).find("MEMORY-REGION") == std::string::npos)
        devices.push_back({e->name, e->start, e->end});
  ASSERT_FALSE(devices.empty());
  std::mt19937_64 random(7);
  const uint64_t values[] = {0, 1, 0xFF, 0x8000, 0xFFFFFFFF, 0x80000000, ~0ull, 1ull << 63};
  for (const Device& d : devices) {
    std::vector<uint64_t> offsets;
    const uint64_t size = d.end - d.start + 1;
    for (uint64_t o = 0; o < 0x100 && o < size; o++) offsets.push_back(o);
    for (uint64_t o = 1; o <= 0x40 && o <= size; o++) offsets.push_back(size - o);
    for (int i = 0; i < 256; i++) offsets.push_back(random() % size);
    for (uint64_t o : offsets) {
      for (int w = 0; w < 4; w++) {
        for (bool store : {true, false}) {
          uint64_t v = random() % 2 ? values[random() % 8] : random();
          SCOPED_TRACE(d.name + " offset " + std::to_string(o) + " width " +
                       std::to_string(1 << w) + (store ? " store" : " load"));
          sim.reset(false);
          sim.set_gpr(4, d.start + o);
          sim.set_gpr(5, v);
          sim.T->_SRR0.value = 0;
          sim.exec(store ? STORES[w] : LOADS[w]);
          stop_simulation = 0;
          EXPECT_NE(sim.pc(), SimMachine::CODE) << "the access did not come back";
          if (sim.interrupted()) EXPECT_EQ(sim.srr0(), SimMachine::CODE);
        }
      }
    }
  }
}

}  // namespace
