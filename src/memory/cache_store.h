// Two small cache models: the cache store, a set-associative store of lines
// with data and a per-line state (the transactional footprint uses it), and
// the cache-contained checker, which records every physical line a
// processor's threads touch and stops the run when they no longer fit into a
// named cache; plus a tags-only hit/miss counter cache.
#pragma once

#include <cstdint>

// Declares the layouts and entry points of three cache models, each built around its own struct.
// The cache store keeps tags and states in line_info, per-set replacement data in set_info and
// contents in data, and its per-line functions take a line index beside the address. The checker
// gets a container and a physical address for each access it is told about. The simple cache keeps
// only tags and counters and can point to a next level.
enum cs_CacheState : uint32_t {
  cs_State_Invalid = 0,
  cs_State_M = 1,
  cs_State_E = 2,
  cs_State_S = 3,
  cs_State_T = 4,
  cs_State_Mu = 5,
  cs_State_SL = 6,
  // From this value on the names stand for transitions, yet they share one numbering with the
  // states above. A plain uint32_t state parameter, as in cs_SetState, takes either kind without a
  // compiler error, so the caller has to keep them apart.
  TRANSITION_NO_CHANGE = 7,
  TRANSITION_INVALID = 8,
  TRANSITION_WRITE_2_INVALID = 9,
  TRANSITION_WRITE_2_SAME = 10,
  TRANSITION_WRITE_2_T = 11,
  TRANSITION_WRITE_2_S = 12,
  TRANSITION_PUSH_2_INVALID = 13,
  TRANSITION_PUSH_2_S = 14,
  TRANSITION_PUSH_2_E = 15,
};

struct cs_LineInfo_s {
  uint64_t tag;
  // Held as a plain uint32_t, so a cs_CacheState converts into it silently, while the way back
  // needs a cast.
  uint32_t mesi_state;
  int32_t next;
};

struct cs_SetInfo_s {
  int32_t newest_slot_ndx;
  uint32_t plru_bits;
};

// Several sizes are held twice, as a plain number and as its log2, such as ways beside log2_ways.
// Code that changes one has to change the other and the masks and shifts that go with it.
struct cs_CacheStore_s {
  char* name;
  uint64_t data_size;
  int32_t line_size;
  int32_t log2_line_size;
  uint64_t line_offset_mask;
  int32_t slices;
  int32_t line_count;
  int32_t log2_lines_per_slice;
  int32_t ways;
  int32_t log2_ways;
  int32_t set_count;
  int32_t log2_sets_per_slice;
  int32_t index_shift;
  uint64_t set_index_mask;
  int32_t alias_count;
  uint64_t tag_mask;
  cs_LineInfo_s* line_info;
  cs_SetInfo_s* set_info;
  uint8_t* data;
  int32_t replacement_mode;  // 0 LRU, 1 FIFO, 2 tree pseudo-LRU
  uint32_t* plru_set_mask;
  uint32_t* plru_keep_mask;
  int32_t physically_indexed;
};

// The slices argument is a plain count, while the three arguments after it are exponents: a
// log2_line_size of 7 means lines of 128 bytes, and a log2_ways of 3 means 8 ways.
cs_CacheStore_s* cs_CacheStore_init(const char* name, int slices, int log2_size_per_slice,
                                    int log2_line_size, int log2_ways, int physical, int mode);
void cs_CacheStore_FREE(cs_CacheStore_s* cs);
int cs_LookupAddr(cs_CacheStore_s* cs, uint64_t vaddr, uint64_t paddr, uint32_t* state_out);
int cs_LookupPhysicalAddr(cs_CacheStore_s* cs, uint64_t paddr, uint32_t* state_out,
                          uint64_t* vaddr_out);
uint64_t cs_AliasForPaddr(cs_CacheStore_s* cs, int alias, uint64_t paddr);
int cs_SelectNewLine(cs_CacheStore_s* cs, uint64_t vaddr, uint64_t paddr,
                     uint32_t* victim_state_out);
uint32_t cs_LoadLine(cs_CacheStore_s* cs, int index, uint64_t vaddr, uint64_t paddr,
                     const uint8_t* data, uint32_t state);
uint32_t cs_UnLoadLine(cs_CacheStore_s* cs, int index, uint64_t paddr, uint8_t* data_out);
uint32_t cs_AbandonLine(cs_CacheStore_s* cs, int index, uint64_t paddr, uint8_t* data_out,
                        uint32_t new_state);
uint32_t cs_SetState(cs_CacheStore_s* cs, int index, uint64_t paddr, uint32_t new_state);
uint32_t cs_GetLineInfo(cs_CacheStore_s* cs, int index, uint64_t* tag_out);
uint32_t cs_GetLineState(cs_CacheStore_s* cs, int index);
int cs_GetLineSize(cs_CacheStore_s* cs);
int cs_GetLineCount(cs_CacheStore_s* cs);
int cs_GetAliasCount(cs_CacheStore_s* cs);
int cs_GetCongruenceSetCount(cs_CacheStore_s* cs);
int cs_GetCongruenceSet(cs_CacheStore_s* cs, uint64_t vaddr, uint64_t paddr);
uint64_t cs_MaskToMemoryBlockAddr(cs_CacheStore_s* cs, uint64_t address);
void cs_ReadPartial(cs_CacheStore_s* cs, int index, uint64_t vaddr, uint64_t paddr,
                    uint8_t* data_out, int length);
void cs_WritePartial(cs_CacheStore_s* cs, int index, uint64_t vaddr, uint64_t paddr,
                     const uint8_t* data, int length);
void cs_ReadPartialReg(cs_CacheStore_s* cs, int index, uint64_t vaddr, uint64_t paddr,
                       uint64_t* value_out, int length);
void cs_WritePartialReg(cs_CacheStore_s* cs, int index, uint64_t vaddr, uint64_t paddr,
                        uint64_t value, int length);
void cs_DumpCache(cs_CacheStore_s* cs);
void dumpline(const uint8_t* bytes, int length);
const char* cs_Prepare(uint32_t state);

// --- the cache-contained checker ----------------------------------------------
enum cc_CacheType : int32_t {
  cc_Type_LumetPlus_L2 = 0,
  cc_Type_Tambrel_L2 = 1,
  cc_Type_Tambrel_L3 = 2,
  cc_Type_Nivra_L2 = 3,
  cc_Type_Nivra_L3_8M = 4,
  cc_Type_Nivra_L3 = 5,
};

struct cc_CacheContainer {
  char* name;
  cc_CacheType type;
  const char* type_name;
  int32_t bytes_per_line_log2;
  int32_t bytes_per_line;
  int32_t total_lines_log2;
  uint64_t total_lines;
  int32_t slices_log2;
  int32_t slices;
  int32_t ways_log2;
  int32_t ways;
  int32_t lines_per_way_log2;
  int32_t lines_per_way;
  int32_t index_size;
  int32_t index_xor_levels;
  // There is room for three masks, so an index into this array has to stay below 3.
  uint64_t xor_bits[3];
  uint64_t* cachelines;
};

cc_CacheContainer* cc_CacheContainer_init(const char* name, int type, int direct_mapped);
void cc_CacheContainer_FREE(cc_CacheContainer* cc);
int cc_getCacheTypeByName(const char* name);
const char* cc_getCacheNameByType(int type);
// The container arrives as a void pointer, so the compiler cannot check that it really is a
// cc_CacheContainer.
void cc_CheckAccess(void* container, uint64_t paddr, int kind);

// --- the simple cache -------------------------------------------------------------
struct simple_cache_tag_t {
  uint64_t tag;
  uint64_t stamp;
  int32_t dirty;
};

// The next level has the same type, so caches can be chained, and each keeps its own hit, miss and
// cast-out counters.
struct simple_cache_t {
  char* name;
  int32_t size;
  int32_t associativity;
  int32_t line_size;
  int32_t line_size_log2;
  uint64_t set_mask;
  int32_t associativity_log2;
  simple_cache_t* next_level;
  int64_t read_hits;
  int64_t read_misses;
  int64_t write_hits;
  int64_t write_misses;
  int64_t cast_outs;
  simple_cache_tag_t* tags;
};

extern "C" {
// C linkage keeps these names unmangled, so none of them can be overloaded.
simple_cache_t* simple_cache_init(const char* name, int size, int associativity, int line_size);
void simple_cache_set_next_level(simple_cache_t* cache, simple_cache_t* next);
int simple_cache_read(simple_cache_t* cache, uint64_t address);
int simple_cache_write(simple_cache_t* cache, uint64_t address);
void simple_cache_stats_print(simple_cache_t* cache);
void simple_cache_free(simple_cache_t* cache);
}

// The cache display command (no command table registers it).
struct Tcl_Interp;
// The declaration of Tcl_Interp above is enough because only a pointer to it is used, which spares
// users of this header the Tcl headers.
int Cache_DisplayCmd(void* client_data, Tcl_Interp* interp, int argc, const char** argv);
