// Main memory regions, the RAM page, ROM, holes, FBAR regions and the overflow
// agent: the built-in mapped-device kinds around guest memory.
#pragma once

#include <cstdint>

#include "machine/memory_map.h"

struct GenericMachine;

// Context of a memory region, an FBAR region or a hole.
struct sim_memory {
  GenericMachine* M;
  uint8_t** mem_Memory;  // one host chunk per entry, null until touched
  int region_id;
  int64_t mem_size;
  int64_t chunk_size;
  int num_chunks;
  int index_shift;
  int index_mask;
  uint64_t offset_mask;
  int32_t use_swap;  // anonymous shared chunks instead of temporary files
  int* fds;
  uint64_t mem_start;
  uint64_t mem_end;
};

struct RAM {
  uint64_t start;
  uint64_t end;
  uint32_t size;
  uint8_t* data;
};

struct ROM {
  uint64_t start;
  uint64_t end;
  uint64_t size;
  uint64_t map_length;
  uint8_t* map_base;
  int32_t valid;
  uint8_t* data;
};

struct overflow_memory_page {
  overflow_memory_page* left;
  overflow_memory_page* right;
  int32_t left_height;
  int32_t right_height;
  uint64_t address;
  uint8_t* data;
};

struct overflow_memory {
  GenericMachine* M;
  int32_t ignore_writes;
  int32_t constant_reads;
  int32_t alignment;
  uint64_t value;
  overflow_memory_page* pages;
};

constexpr uint64_t OPENFIRMWARE_ROM_START = 0xF0000000ull;
constexpr uint64_t RAM_DEVICE_START = 0xFFFF0000ull;
constexpr uint64_t RAM_DEVICE_END = 0xFFFFFFFFull;

extern "C" {
extern MMAPIentry_s G_MMAPI_MEMORY;
extern MMAPIentry_s G_MMAPI_RAM;
extern MMAPIentry_s G_MMAPI_ROM;
extern MMAPIentry_s G_MMAPI_HOLE;
extern MMAPIentry_s G_MMAPI_FBAR;
extern MMAPIentry_s G_MMAPI_MEMORY_OVERFLOW;
extern const uint8_t builtin_rom_image[16];

// Memory regions.
int MEMORY_SETUP_FUNCTION(GenericMachine* M, sim_memory* m, int region_id);
uint8_t* MEM_PA_OFFSET_TO_SIM_MEMORY(GenericMachine* M, sim_memory* m, uint64_t offset,
                                     int64_t length);
int VALID_SYSTEM_PA_ADDRESS(GenericMachine* M, uint64_t address);

// ROM.
void ROM_Add_Default_Values(PropertyList* list, const char* prefix);
void Setup_ROM(PropertyList* plist, MCM* mcm);
uint32_t ROM_DetectSize(uint32_t alignment, const char* file);

// Hole and FBAR.
int HOLE_SETUP_FUNCTION(GenericMachine* M, sim_memory* m, int index);
int FBAR_SETUP_FUNCTION(GenericMachine* M, sim_memory* m, int index);
uint8_t* MEM_PA_OFFSET_TO_SIM_FBAR(GenericMachine* M, sim_memory* m, uint64_t offset,
                                   int64_t length);

// Overflow agent.
int MEMORY_OVERFLOW_SETUP_FUNCTION(GenericMachine* M, overflow_memory* o);
// The page that holds page_address, made on first use.
overflow_memory_page* find_overflow_page(overflow_memory* o, uint64_t page_address);
// The page that holds page_address, or null when nothing was stored there yet.
overflow_memory_page* overflow_page_present(const overflow_memory* o, uint64_t page_address);
overflow_memory_page* add_overflow_page(overflow_memory_page* tree, overflow_memory_page* page);
}
