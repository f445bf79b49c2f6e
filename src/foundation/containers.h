// Small containers for the program's modules and plug-ins: pointer and
// time-stamped queues, a circular record buffer, an asset counter, bitmaps and
// a slot table.
#pragma once

#include <cstdint>

struct counter_struct;  // tsim/tsim.h
struct tsim_struct;     // tsim/tsim.h

struct Fifo {
  void** slots;
  int32_t capacity;
  uint32_t head;   // index of the oldest entry
  uint32_t tail;   // index where the next entry goes
  uint32_t count;  // entries held
};
struct TFifoE {
  uint64_t time;
  void* data;
};
struct TFifo {
  TFifoE* slots;
  int32_t capacity;
  uint32_t head;
  uint32_t tail;
  uint32_t count;
};
extern "C" Fifo* Fifo_New(int capacity);
extern "C" void Fifo_Init(Fifo* fifo, int capacity);
extern "C" void Fifo_Clean(Fifo* fifo);
extern "C" void Fifo_Free(Fifo* fifo);
extern "C" int Fifo_Put(Fifo* fifo, void* item);  // 0 when full
extern "C" void* Fifo_Get(Fifo* fifo);            // null when empty
extern "C" TFifo* TFifo_New(int capacity);
extern "C" void TFifo_Init(TFifo* fifo, int capacity);
extern "C" void TFifo_Clean(TFifo* fifo);
extern "C" void TFifo_Free(TFifo* fifo);
extern "C" int TFifo_Put(TFifo* fifo, uint64_t time, void* item);
extern "C" int TFifo_Get(TFifo* fifo, uint64_t* time, void** item);

// Circular buffer of variable-length records; a record never wraps.
struct cbuf_header {
  char tag[4];
  uint8_t zero;
  uint8_t type;
  uint16_t length;  // record length including this header
  uint64_t time;
};
static_assert(sizeof(cbuf_header) == 16, "cbuf record header is 16 bytes");
enum : int { cbuf_size = 16 };
struct cbuf {
  cbuf_header header;
  int32_t max_record_length;
  uint32_t reader_active;
  uint64_t size;
  uint64_t record_count;
  char* start;
  char* end;
  char* read;
  char* write;
};
extern "C" cbuf* cbuf_new(const char* name, int max_record_length, uint64_t size);
extern "C" void cbuf_free(cbuf* buffer);
extern "C" void cbuf_set_reader_active(cbuf* buffer, uint32_t flag);
extern "C" int cbuf_is_empty(cbuf* buffer);
extern "C" int cbuf_can_hold(cbuf* buffer, int length);
extern "C" int cbuf_read(cbuf* buffer, void* destination, int destination_length);
extern "C" int cbuf_write(cbuf* buffer, const void* data, int length, int type);

// Asset counter with a queue of waiting jobs (the kernel counter is opaque here).
struct AssetManager {
  uint32_t available;
  uint32_t in_use;
  counter_struct* counter;
};
extern "C" AssetManager* AssetManager_new(uint32_t count, tsim_struct* kernel);
extern "C" void AssetManager_init(AssetManager* manager, uint32_t count, tsim_struct* kernel);
extern "C" void AssetManager_add(AssetManager* manager, uint32_t n);
extern "C" void AssetManager_cleanup(AssetManager* manager);
extern "C" void AssetManager_delete(AssetManager* manager);
// The kernel's counter operations the asset manager needs (the kernel fills them).
struct AssetManager_Kernel_Ops {
  counter_struct* (*counter_new)(tsim_struct* kernel, const char* name);
  void (*counter_force_cleanup)(counter_struct* counter);
  void (*counter_free)(counter_struct* counter);
};
extern AssetManager_Kernel_Ops assetmanager_kernel_ops;

// Bitmaps: 64-bit words holding 32 map bits each in their low half.
typedef uint64_t bm_word;
extern "C" bm_word* bm_alloc(uint32_t bits);
extern "C" void bm_free(bm_word* map);
extern "C" uint32_t bm_range_set(bm_word* map, uint32_t start, uint32_t count, int value);
extern "C" uint32_t bm_range_check(const bm_word* map, uint32_t start, uint32_t count, int value);
extern "C" uint32_t bm_range_find(const bm_word* map, uint32_t bits, int value, uint32_t count,
                                  uint32_t align_log2, uint32_t offset);
extern "C" uint32_t bm_ffs(const bm_word* map, uint32_t bits);

// Slot table with a stack of free indices.
struct Table {
  void** slots;
  uint16_t capacity;
  uint16_t count;
  uint16_t* free_index;  // free_index[i] = capacity - 1 - i at start
};
extern "C" void Table_Init(Table* table, uint16_t capacity);
extern "C" void Table_Clean(Table* table);
extern "C" int Table_Claim(Table* table, void* item);  // slot index, -1 when full
extern "C" void* Table_Release(Table* table, int index);
