// Queues, the circular record buffer, the asset counter, bitmaps and the slot table.
#include "foundation/containers.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/alloc.h"
#include "foundation/hooks.h"

// Implements fixed-capacity containers that report a full or empty state through return values
// instead of growing. The queues and the record buffer move a read and a write position around one
// allocation, with a count telling full from empty when the positions meet. The slot table hands
// out indices from a stack, and the bitmap functions work on plain word arrays owned by the
// caller. The asset counter reaches the kernel through the operations table below, which must be
// filled before a manager is initialised or its counter stays null. No container locks its own
// state.
AssetManager_Kernel_Ops assetmanager_kernel_ops;

// ---- Fifo and TFifo ----

extern "C" void Fifo_Init(Fifo* fifo, int capacity) {
  fifo->capacity = capacity;
  // A capacity below 1 gets no array; Fifo_Put then refuses every item, so the null pointer is
  // never followed.
  fifo->slots = capacity > 0 ? TYPED_CALLOC(void*, capacity) : nullptr;
  fifo->head = fifo->tail = fifo->count = 0;
}

extern "C" Fifo* Fifo_New(int capacity) {
  Fifo* fifo = (Fifo*)pelko_zalloc(sizeof(Fifo), sizeof(Fifo), "FifoQ", __FILE__, __LINE__);
  Fifo_Init(fifo, capacity);
  return fifo;
}

extern "C" void Fifo_Clean(Fifo* fifo) {
  // Same capacity test as Fifo_Init, so only an array that was allocated is freed. Items still
  // queued are not touched. Run Fifo_Init again before reusing the queue.
  if (fifo->capacity >= 1) pelko_free(fifo->slots, __FILE__, __LINE__);
  fifo->slots = nullptr;
}

extern "C" void Fifo_Free(Fifo* fifo) {
  if (!fifo) return;
  Fifo_Clean(fifo);
  pelko_free(fifo, __FILE__, __LINE__);
}

extern "C" int Fifo_Put(Fifo* fifo, void* item) {
  // The capacity test comes first because a negative capacity cast to unsigned would look huge,
  // and zero would make the modulo below divide by zero.
  if (fifo->capacity < 1 || fifo->count >= (uint32_t)fifo->capacity) return 0;
  fifo->slots[fifo->tail] = item;
  fifo->tail = (fifo->tail + 1) % (uint32_t)fifo->capacity;
  fifo->count++;
  return 1;
}

extern "C" void* Fifo_Get(Fifo* fifo) {
  // A queued null pointer comes back looking just like an empty queue, so callers that store nulls
  // need another way to tell.
  if (fifo->count == 0) return nullptr;
  void* item = fifo->slots[fifo->head];
  fifo->head = (fifo->head + 1) % (uint32_t)fifo->capacity;
  fifo->count--;
  return item;
}

extern "C" void TFifo_Init(TFifo* fifo, int capacity) {
  fifo->capacity = capacity;
  // Negative capacities are clamped to zero before the multiplication. Unlike Fifo_Init this calls
  // the allocator in every case, which is why TFifo_Clean frees without a capacity test.
  fifo->slots = (TFifoE*)pelko_zalloc((uint64_t)(capacity > 0 ? capacity : 0) * sizeof(TFifoE),
                                      sizeof(TFifoE), "TFifoE", __FILE__, __LINE__);
  fifo->head = fifo->tail = fifo->count = 0;
}

extern "C" TFifo* TFifo_New(int capacity) {
  TFifo* fifo = (TFifo*)pelko_zalloc(sizeof(TFifo), sizeof(TFifo), "TFifoQ", __FILE__, __LINE__);
  TFifo_Init(fifo, capacity);
  return fifo;
}

extern "C" void TFifo_Clean(TFifo* fifo) {
  pelko_free(fifo->slots, __FILE__, __LINE__);
  fifo->slots = nullptr;
}

extern "C" void TFifo_Free(TFifo* fifo) {
  if (!fifo) return;
  TFifo_Clean(fifo);
  pelko_free(fifo, __FILE__, __LINE__);
}

extern "C" int TFifo_Put(TFifo* fifo, uint64_t time, void* item) {
  if (fifo->capacity < 1 || fifo->count >= (uint32_t)fifo->capacity) return 0;
  fifo->slots[fifo->tail] = {time, item};
  fifo->tail = (fifo->tail + 1) % (uint32_t)fifo->capacity;
  fifo->count++;
  return 1;
}

extern "C" int TFifo_Get(TFifo* fifo, uint64_t* time, void** item) {
  if (fifo->count == 0) return 0;
  // Either output pointer may be null; the entry is removed all the same.
  if (time) *time = fifo->slots[fifo->head].time;
  if (item) *item = fifo->slots[fifo->head].data;
  fifo->head = (fifo->head + 1) % (uint32_t)fifo->capacity;
  fifo->count--;
  return 1;
}

// ---- Circular record buffer ----

extern "C" cbuf* cbuf_new(const char* name, int max_record_length, uint64_t size) {
  if (!name) name = "";
  cbuf* b = (cbuf*)pelko_zalloc(sizeof(cbuf), sizeof(cbuf), "cbuf", __FILE__, __LINE__);
  if (!b) {
    fprintf(stderr, "Can't allocate control struct for circular buffer %s\n", name);
    return nullptr;
  }
  // Copies at most four characters and zero-fills shorter names. Longer names leave the tag
  // unterminated, but the zero byte after it in the header ends the string.
  strncpy(b->header.tag, name, 4);
  b->max_record_length = max_record_length;
  // Rounds up to a multiple of 8, so 100 becomes 104 and 104 stays as it is.
  b->size = (size + 7) & ~(uint64_t)7;
  b->start = (char*)pelko_zalloc(b->size, 1, "char", __FILE__, __LINE__);
  if (!b->start) {
    fprintf(stderr, "Can't allocate circular buffer %s\n", name);
    pelko_free(b, __FILE__, __LINE__);
    return nullptr;
  }
  b->end = b->start + b->size;
  b->read = b->write = b->start;
  return b;
}

extern "C" void cbuf_free(cbuf* buffer) {
  if (!buffer) return;
  pelko_free(buffer->start, __FILE__, __LINE__);
  pelko_free(buffer, __FILE__, __LINE__);
}

extern "C" void cbuf_set_reader_active(cbuf* buffer, uint32_t flag) {
  assert(buffer != nullptr);
  buffer->reader_active = flag;
}

extern "C" int cbuf_is_empty(cbuf* buffer) { return !buffer || buffer->record_count == 0; }

extern "C" int cbuf_can_hold(cbuf* buffer, int length) {
  assert(length % 8 == 0 && length >= cbuf_size);
  if (!buffer) return 0;
  assert(length <= buffer->max_record_length);
  // With write ahead of read, cbuf_advance has already left at least max_record_length bytes
  // before the end, so any permitted record fits.
  if (buffer->record_count == 0 || buffer->write > buffer->read) return 1;
  // Equal pointers with records present mean the buffer is full; the empty case was answered
  // above.
  if (buffer->write == buffer->read) return 0;
  return (buffer->read - buffer->write) >= length;
}

// Moves a pointer on by a record length, wrapping to the start when fewer than
// max_record_length bytes would remain before the end.
static char* cbuf_advance(cbuf* b, char* p, uint64_t length) {
  p += length;
  // With 128 bytes and a 48-byte maximum, a second 48-byte record ends at 96, leaving 32, so the
  // next starts at 0. Reader and writer must both step through here to wrap at the same places.
  if (b->end - p < b->max_record_length) p = b->start;
  return p;
}

extern "C" int cbuf_write(cbuf* buffer, const void* data, int length, int type) {
  if (!buffer) return 1;
  assert(length >= 0 && length % 8 == 0 && length <= buffer->max_record_length - cbuf_size);
  int record_length = length + cbuf_size;
  // Drops the oldest records until the new one fits, unless a reader is active, when the write is
  // refused with 4. The loop ends because an empty buffer can hold any permitted record.
  while (!cbuf_can_hold(buffer, record_length)) {
    if (buffer->reader_active) return 4;
    const cbuf_header* oldest = reinterpret_cast<const cbuf_header*>(buffer->read);
    buffer->read = cbuf_advance(buffer, buffer->read, oldest->length);
    buffer->record_count--;
  }
  // Starting from the buffer's own header gives each record the tag set in cbuf_new.
  cbuf_header h = buffer->header;
  h.zero = 0;
  h.type = (uint8_t)type;
  h.length = (uint16_t)record_length;
  GenericMachine* last = foundation_hooks.last_machine ? foundation_hooks.last_machine() : nullptr;
  // Without a clock hook, records carry time 0.
  h.time = foundation_hooks.raw_time ? foundation_hooks.raw_time(last) : 0;
  memcpy(buffer->write, &h, sizeof h);
  if (length) memcpy(buffer->write + cbuf_size, data, (size_t)length);
  buffer->record_count++;
  buffer->write = cbuf_advance(buffer, buffer->write, (uint64_t)record_length);
  return 0;
}

// Copies out the oldest record, header included, and removes it. Returns 0 on success, 1 for no
// buffer, 2 when the destination was too short and got only the first part, and 3 when empty. A
// cut-off record is consumed too.
extern "C" int cbuf_read(cbuf* buffer, void* destination, int destination_length) {
  if (!buffer) return 1;
  if (buffer->record_count == 0) return 3;
  const cbuf_header* h = reinterpret_cast<const cbuf_header*>(buffer->read);
  int length = h->length;
  int result = 0;
  if (length <= destination_length) {
    memcpy(destination, buffer->read, (size_t)length);
  } else {
    memcpy(destination, buffer->read, (size_t)destination_length);
    result = 2;
  }
  buffer->record_count--;
  buffer->read = cbuf_advance(buffer, buffer->read, (uint64_t)length);
  return result;
}

// ---- Asset counter ----

extern "C" void AssetManager_init(AssetManager* manager, uint32_t count, tsim_struct* kernel) {
  manager->available = count;
  manager->in_use = 0;
  manager->counter = assetmanager_kernel_ops.counter_new
                         ? assetmanager_kernel_ops.counter_new(kernel, "assetmanager")
                         : nullptr;
}

extern "C" AssetManager* AssetManager_new(uint32_t count, tsim_struct* kernel) {
  AssetManager* m = (AssetManager*)pelko_zalloc(sizeof(AssetManager), sizeof(AssetManager),
                                                "AssetManager", __FILE__, __LINE__);
  AssetManager_init(m, count, kernel);
  return m;
}

extern "C" void AssetManager_add(AssetManager* manager, uint32_t n) { manager->available += n; }

extern "C" void AssetManager_cleanup(AssetManager* manager) {
  if (manager->counter && assetmanager_kernel_ops.counter_force_cleanup)
    assetmanager_kernel_ops.counter_force_cleanup(manager->counter);
}

extern "C" void AssetManager_delete(AssetManager* manager) {
  if (!manager) return;
  // Cleanup has to come before the counter is freed, since it works on that same counter.
  AssetManager_cleanup(manager);
  if (manager->counter && assetmanager_kernel_ops.counter_free)
    assetmanager_kernel_ops.counter_free(manager->counter);
  pelko_free(manager, __FILE__, __LINE__);
}

// ---- Bitmaps ----

static inline bool bm_get(const bm_word* map, uint32_t bit) {
  return (map[bit / 32] >> (bit % 32)) & 1;
}

extern "C" bm_word* bm_alloc(uint32_t bits) {
  // Allocates at least one zeroed word, even for 0 bits; 33 bits take two.
  return static_cast<bm_word*>(calloc((bits + 31) / 32 ? (bits + 31) / 32 : 1, sizeof(bm_word)));
}

extern "C" void bm_free(bm_word* map) { free(map); }

// Returns how many bits really changed, so setting 4 bits of which 1 was already set gives 3.
extern "C" uint32_t bm_range_set(bm_word* map, uint32_t start, uint32_t count, int value) {
  uint32_t changed = 0;
  for (uint32_t bit = start; bit < start + count; bit++) {
    bm_word m = (bm_word)1 << (bit % 32);
    bool was = map[bit / 32] & m;
    if (was != (value != 0)) {
      changed++;
      if (value)
        map[bit / 32] |= m;
      else
        map[bit / 32] &= ~m;
    }
  }
  return changed;
}

extern "C" uint32_t bm_range_check(const bm_word* map, uint32_t start, uint32_t count, int value) {
  for (uint32_t i = 0; i < count; i++)
    if (bm_get(map, start + i) != (value != 0)) return 1 + i;
  return 0;
}

extern "C" uint32_t bm_range_find(const bm_word* map, uint32_t bits, int value, uint32_t count,
                                  uint32_t align_log2, uint32_t offset) {
  if (count == 0) return 0xFFFFFFFFu;
  uint64_t limit = ((uint64_t)bits + 31) / 32 * 32;
  uint64_t align = (uint64_t)1 << align_log2;
  // The first position p with p + offset a multiple of the alignment.
  uint64_t p = (align - (offset % align)) % align;
  for (; p + count <= limit; p += align)
    if (bm_range_check(map, (uint32_t)p, count, value) == 0) return (uint32_t)p;
  return 0xFFFFFFFFu;
}

extern "C" uint32_t bm_ffs(const bm_word* map, uint32_t bits) {
  for (uint32_t w = 0; w * 32 < bits; w++) {
    uint32_t word = (uint32_t)map[w];
    // Skipping zero words is required as well as quick: __builtin_ctz is undefined for 0.
    if (!word) continue;
    uint32_t bit = w * 32 + (uint32_t)__builtin_ctz(word);
    // The result is 1-based so that 0 can mean none. A set bit past the end does not count: with
    // 40 bits, a first set bit at 45 gives 0.
    return bit < bits ? bit + 1 : 0;
  }
  return 0;
}

// ---- Slot table ----

extern "C" void Table_Init(Table* table, uint16_t capacity) {
  table->capacity = capacity;
  table->count = 0;
  table->slots = (void**)pelko_zalloc((uint64_t)capacity * sizeof(void*), sizeof(void*), "VOID *",
                                      __FILE__, __LINE__);
  table->free_index = (uint16_t*)pelko_malloc((uint64_t)capacity * sizeof(uint16_t),
                                              sizeof(uint16_t), "uint16_t", __FILE__, __LINE__);
  for (uint16_t i = 0; i < capacity; i++) {
    table->slots[i] = nullptr;
    // Filled in descending order so that low indices are claimed first: capacity 4 gives 3, 2, 1,
    // 0, and the first claim takes the last entry, 0.
    table->free_index[i] = (uint16_t)(capacity - 1 - i);
  }
}

extern "C" void Table_Clean(Table* table) {
  pelko_free(table->slots, __FILE__, __LINE__);
  pelko_free(table->free_index, __FILE__, __LINE__);
  table->slots = nullptr;
  table->free_index = nullptr;
  table->count = 0;
}

// The free-index stack holds capacity - count entries; its top is the last one.
extern "C" int Table_Claim(Table* table, void* item) {
  if (table->count >= table->capacity) return -1;
  uint16_t index = table->free_index[table->capacity - 1 - table->count];
  table->count++;
  table->slots[index] = item;
  return index;
}

extern "C" void* Table_Release(Table* table, int index) {
  if (index < 0 || index >= table->capacity || table->count == 0) return nullptr;
  void* item = table->slots[index];
  table->slots[index] = nullptr;
  table->count--;
  // The count must drop first, so that this writes the new top of the stack. With capacity 4 and
  // count 2, releasing index 0 stores it in entry 2, where the next Table_Claim finds it.
  table->free_index[table->capacity - 1 - table->count] = (uint16_t)index;
  return item;
}
