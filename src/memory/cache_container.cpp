// The cache-contained checker: a processor records every physical line its
// threads fetch, read or write in a tags-only model of one named cache, and
// the run stops when the code and data touched no longer fit.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "memory/cache_store.h"
#include "memory/mem_env.h"

namespace {

// Sizes are base-2 logarithms, so the ways and slices of a row must be powers of two. The last row
// leaves them 0 because its 20 ways are not; cc_CacheContainer_init fills in that type itself.
struct cc_geometry {
  const char* type_name;
  int lines_log2, slices_log2, ways_log2;  // type 5 gives counts instead
  uint64_t index_mask;
};

// The row number is the cache type, so the order must match cc_CacheType.
constexpr cc_geometry cc_types[] = {
    {"Lumet+ L2", 11, 1, 3, 0x7F80},    {"Tambrel L2", 12, 1, 3, 0xFF80},
    {"Tambrel L3", 12, 2, 3, 0xFFF80},  {"Nivra L2", 12, 2, 3, 0xFF80},
    {"Nivra L3 8M", 16, 2, 4, 0x7FF80}, {"Nivra L3", 0, 0, 0, 0x7FF80},
};
constexpr int cc_type_count = (int)(sizeof cc_types / sizeof cc_types[0]);

// Each kind is a single bit, which lets one cache entry gather several. A combination has no name
// here and gives "Unknown".
const char* kind_name(int kind) {
  switch (kind) {
    case 1:
      return "PA_Fetch_Memory";
    case 2:
      return "PA_Read_Memory";
    case 4:
      return "PA_Write_Memory";
    default:
      return "Unknown";
  }
}

}  // namespace

// Case is ignored. A null or unrecognised name selects the Tambrel L2 and is not reported.
int cc_getCacheTypeByName(const char* name) {
  if (!name) return cc_Type_Tambrel_L2;
  if (strcasecmp(name, "Tambrel_L3") == 0) return cc_Type_Tambrel_L3;
  if (strcasecmp(name, "LumetPlus_L2") == 0) return cc_Type_LumetPlus_L2;
  if (strcasecmp(name, "Nivra_L2") == 0) return cc_Type_Nivra_L2;
  if (strcasecmp(name, "Nivra_L3") == 0) return cc_Type_Nivra_L3;
  if (strcasecmp(name, "Nivra_L3_8M") == 0) return cc_Type_Nivra_L3_8M;
  return cc_Type_Tambrel_L2;
}

const char* cc_getCacheNameByType(int type) {
  if (type < 0) type = cc_Type_Tambrel_L2;
  return type > 4 ? "Nivra L3" : cc_types[type].type_name;
}

// The last parameter is ignored. Returns null for a type outside the table or a failed allocation;
// otherwise the caller owns the container and releases it with cc_CacheContainer_FREE.
cc_CacheContainer* cc_CacheContainer_init(const char* name, int type, int) {
  if (type < 0 || type >= cc_type_count) return nullptr;
  auto* cc = static_cast<cc_CacheContainer*>(calloc(1, sizeof(cc_CacheContainer)));
  if (!cc) return nullptr;
  const cc_geometry& g = cc_types[type];
  cc->type = (cc_CacheType)type;
  cc->bytes_per_line_log2 = 7;
  cc->bytes_per_line = 128;
  // 81920 lines over 4 slices and 20 ways give 1024 lines per way and an index size of 4096. The
  // logarithm fields stay 0 for this type.
  if (type == cc_Type_Nivra_L3) {
    cc->total_lines = 81920;
    cc->slices = 4;
    cc->ways = 20;
    cc->lines_per_way = (int32_t)(cc->total_lines / (uint64_t)cc->slices / (uint64_t)cc->ways);
    cc->index_size = cc->slices * cc->lines_per_way;
  } else {
    cc->total_lines_log2 = g.lines_log2;
    cc->total_lines = 1ull << g.lines_log2;
    cc->slices_log2 = g.slices_log2;
    cc->slices = 1 << g.slices_log2;
    cc->ways_log2 = g.ways_log2;
    cc->ways = 1 << g.ways_log2;
    // For the Tambrel L2 this is 12 - 1 - 3 = 8, so 256 lines per way, an index size of 512 over
    // both slices, and 8 ways that fill the 4096 lines.
    cc->lines_per_way_log2 = g.lines_log2 - g.slices_log2 - g.ways_log2;
    cc->lines_per_way = 1 << cc->lines_per_way_log2;
    cc->index_size = 1 << (g.slices_log2 + cc->lines_per_way_log2);
  }
  size_t len = strlen(name ? name : "") + 1;
  cc->name = static_cast<char*>(malloc(len));
  if (cc->name) memcpy(cc->name, name ? name : "", len);
  cc->type_name = cc_getCacheNameByType(type);
  // One level holding one pair: mask the address, then shift out the 7 line-offset bits. With mask
  // 0xFF80, address 0x12345680 gives 0x5680 >> 7 = 0xAD.
  cc->index_xor_levels = 1;
  cc->xor_bits[0] = 1;
  cc->xor_bits[1] = g.index_mask;
  cc->xor_bits[2] = 7;
  cc->cachelines = static_cast<uint64_t*>(calloc(cc->total_lines, sizeof(uint64_t)));
  if (!cc->name || !cc->cachelines) {
    cc_CacheContainer_FREE(cc);
    return nullptr;
  }
  return cc;
}

// Also used on a half-built container: calloc left its pointers null, and free accepts null.
void cc_CacheContainer_FREE(cc_CacheContainer* cc) {
  if (!cc) return;
  free(cc->name);
  free(cc->cachelines);
  free(cc);
}

// Looks for the line in each way of its index and takes the first empty slot if it is absent.
// Nothing is ever evicted, so lines only accumulate over the run.
void cc_CheckAccess(void* container, uint64_t paddr, int kind) {
  auto* cc = static_cast<cc_CacheContainer*>(container);
  if (!cc) return;
  // One XOR level of pairs {count, mask, shift, ...}.
  uint64_t index = 0;
  const uint64_t* x = cc->xor_bits;
  for (int level = 0; level < cc->index_xor_levels; level++) {
    uint64_t pairs = *x++, part = 0;
    for (uint64_t p = 0; p < pairs; p++, x += 2) part |= (paddr & x[0]) >> x[1];
    index ^= part;
  }
  uint64_t line = paddr & ~(uint64_t)(cc->bytes_per_line - 1);
  uint64_t slot = index;
  int way = 0;
  while (slot < cc->total_lines) {
    uint64_t& entry = cc->cachelines[slot];
    if (entry == 0) {
      entry = line | (uint64_t)kind;
      if (mem_debug_on(MDBG_MEM_REFS))
        mem_print("%s: New %s cache entry for 0x%016lX @ way=0x%x index=0x%x\n", cc->type_name,
                  kind_name(kind), (unsigned long)paddr, way, (unsigned)index);
      return;
    }
    if ((entry & ~(uint64_t)(cc->bytes_per_line - 1)) == line) {
      entry |= (uint64_t)kind;
      if (mem_debug_on(MDBG_MEM_REFS))
        mem_print(
            "%s: Existing %s cache entry for 0x%016lX @ way=0x%x index=0x%x entry=0x0x%016lX\n",
            cc->type_name, kind_name(kind), (unsigned long)paddr, way, (unsigned)index,
            (unsigned long)entry);
      return;
    }
    if (mem_debug_on(MDBG_MEM_REFS))
      mem_print("%s %s: Non-matching entry for 0x%016lX @ way=0x%x index=0x%x entry=0x0x%016lX\n",
                cc->type_name, kind_name(kind), (unsigned long)paddr, way, (unsigned)index,
                (unsigned long)entry);
    // The ways of one index lie index_size slots apart. In the Tambrel L2, index 5 visits slots 5,
    // 517 and so on to 3589; the next, 4101, is past the 4096 lines and ends the search.
    slot += (uint64_t)cc->index_size;
    way++;
  }
  // Reached when no slot was empty or matched. The limit is therefore per index: it can be hit
  // while other indexes still have room.
  mem_error("%s: Code exceeds %s cache limits at physical address: 0x%016lX index=0x%x",
            kind_name(kind), cc->type_name, (unsigned long)paddr, (unsigned)index);
}
