// The cache store: a set-associative store of cache lines with data and a
// per-line state, indexed physically or virtually, with sliced sets and
// least-recently-used, first-in first-out or tree pseudo-LRU replacement.
#include "memory/cache_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory/mem_env.h"

// The do/while form makes the check a single statement, so it can stand under an if without
// braces. The condition's text goes into the message, so the variable names in it show up there.
#define CS_ASSERT(cond)                                                                   \
  do {                                                                                    \
    if (!(cond)) mem_panic("Assert : %s at line %d, file %s", #cond, __LINE__, __FILE__); \
  } while (0)

namespace {

// A null name becomes an empty string. The copy belongs to the store; null comes back if the
// allocation fails.
char* copy_name(const char* name) {
  const char* n = name ? name : "";
  size_t len = strlen(n) + 1;
  char* c = static_cast<char*>(malloc(len));
  if (c) memcpy(c, n, len);
  return c;
}

// Sets are numbered slice by slice, and the modulo allows slice counts that are not powers of two.
// With 128-byte lines, 64 sets per slice and 3 slices, address 0x14345 has slice 10 % 3 = 1 and
// set 646 & 63 = 6, giving 64 + 6 = 70.
int set_of(cs_CacheStore_s* cs, uint64_t vaddr, uint64_t paddr) {
  uint64_t a = cs->physically_indexed ? paddr : vaddr;
  int slice = 0;
  if (cs->slices > 1)
    slice = (int)((a >> (cs->log2_line_size + cs->log2_sets_per_slice)) % (uint64_t)cs->slices);
  return (slice << cs->log2_sets_per_slice) + (int)((a >> cs->log2_line_size) & cs->set_index_mask);
}

// Each set keeps its lines in a singly linked list of line indexes, newest first, ended by -1.
// Holding a pointer to the link itself treats the head like any other entry. A line not in the
// list is left alone.
void unlink_line(cs_CacheStore_s* cs, int index) {
  int set = index / cs->ways;
  int* p = &cs->set_info[set].newest_slot_ndx;
  while (*p != -1) {
    if (*p == index) {
      *p = cs->line_info[index].next;
      cs->line_info[index].next = -1;
      return;
    }
    p = &cs->line_info[*p].next;
  }
}

// The unlink must come first: a line that is already the newest would otherwise point to itself
// and make every walk of the list endless.
void make_newest(cs_CacheStore_s* cs, int index) {
  int set = index / cs->ways;
  unlink_line(cs, index);
  cs->line_info[index].next = cs->set_info[set].newest_slot_ndx;
  cs->set_info[set].newest_slot_ndx = index;
}

// Only mode 0 reorders on use. Mode 1 must keep the order in which lines were loaded, or it would
// no longer be first-in first-out.
void touch(cs_CacheStore_s* cs, int index) {
  if (cs->replacement_mode == 0) make_newest(cs, index);
}

// Checks that the caller's index is where the address really lies, then returns the offset in the
// line. The bytes must not run into the next line: with 128-byte lines, offset 0x7C allows 4 bytes
// but not 8.
int partial_index(cs_CacheStore_s* cs, int index, uint64_t vaddr, uint64_t paddr, int length) {
  int index2 = cs_LookupAddr(cs, vaddr, paddr, nullptr);
  CS_ASSERT(index == index2);
  CS_ASSERT(cs->line_info[index].mesi_state != cs_State_Invalid);
  int offset = (int)(paddr & cs->line_offset_mask);
  CS_ASSERT((offset + length) <= cs->line_size);
  return offset;
}

}  // namespace

// Sizes are base-2 logarithms. 2 slices of log2 size 15 with log2 line size 7 and log2 ways 3 give
// 256 lines and 32 sets per slice. A negative log2_ways makes each slice fully associative. Null
// is returned for a geometry that does not fit or when the main arrays cannot be allocated.
cs_CacheStore_s* cs_CacheStore_init(const char* name, int slices, int log2_size_per_slice,
                                    int log2_line_size, int log2_ways, int physical, int mode) {
  // Zeroed memory keeps every pointer null until it is set, so cs_CacheStore_FREE can be called
  // from any failure exit below.
  auto* cs = static_cast<cs_CacheStore_s*>(calloc(1, sizeof(cs_CacheStore_s)));
  if (!cs) return nullptr;
  cs->name = copy_name(name);
  cs->slices = slices < 1 ? 1 : slices;
  cs->log2_line_size = log2_line_size;
  cs->line_size = 1 << log2_line_size;
  if (log2_line_size >= log2_size_per_slice) {
    mem_error("ERROR: Cache Size must allow for multiple lines!");
    cs_CacheStore_FREE(cs);
    return nullptr;
  }
  cs->replacement_mode = mode;
  if (mode > 2) mem_error("Unsupported cache replacement mode specified");
  cs->line_offset_mask = (uint64_t)cs->line_size - 1;
  cs->log2_lines_per_slice = log2_size_per_slice - log2_line_size;
  int lines_per_slice = 1 << cs->log2_lines_per_slice;
  cs->line_count = cs->slices * lines_per_slice;
  cs->data_size = (uint64_t)cs->slices << log2_size_per_slice;
  if (log2_ways < 0) log2_ways = cs->log2_lines_per_slice;
  if (log2_ways > cs->log2_lines_per_slice) {
    mem_error("ERROR: log of line_count_per_slice (%d) is less than log of associativity (%d)",
              cs->log2_lines_per_slice, log2_ways);
    cs_CacheStore_FREE(cs);
    return nullptr;
  }
  cs->log2_ways = log2_ways;
  cs->ways = 1 << log2_ways;
  // Precomputes what loading a way does to the set's replacement tree. Node 1 is the root, the
  // children of n are 2n and 2n + 1, and node n uses bit n - 1, so 32 bits serve at most 32 ways.
  // Each node on the path is turned away from the way: of 4 ways, way 2 goes right then left,
  // clearing bit 0 and setting bit 2.
  if (mode == 2) {
    cs->plru_set_mask = static_cast<uint32_t*>(calloc((size_t)cs->ways, sizeof(uint32_t)));
    cs->plru_keep_mask = static_cast<uint32_t*>(calloc((size_t)cs->ways, sizeof(uint32_t)));
    for (int w = 0; w < cs->ways && cs->plru_set_mask && cs->plru_keep_mask; w++) {
      uint32_t set_bits = 0, clear_bits = 0;
      int node = 1;
      for (int b = log2_ways - 1; b >= 0; b--) {
        uint32_t bit = 1u << (node - 1);
        if (((w >> b) & 1) == 0) {
          set_bits |= bit;
          node = 2 * node;
        } else {
          clear_bits |= bit;
          node = 2 * node + 1;
        }
      }
      cs->plru_set_mask[w] = set_bits;
      cs->plru_keep_mask[w] = ~clear_bits;
    }
  }
  cs->data = static_cast<uint8_t*>(calloc(cs->data_size, 1));
  cs->log2_sets_per_slice = cs->log2_lines_per_slice - log2_ways;
  int sets_per_slice = 1 << cs->log2_sets_per_slice;
  cs->set_count = cs->slices * sets_per_slice;
  cs->set_info = static_cast<cs_SetInfo_s*>(calloc((size_t)cs->set_count, sizeof(cs_SetInfo_s)));
  cs->line_info =
      static_cast<cs_LineInfo_s*>(calloc((size_t)cs->line_count, sizeof(cs_LineInfo_s)));
  if (!cs->data || !cs->set_info || !cs->line_info) {
    cs_CacheStore_FREE(cs);
    return nullptr;
  }
  // The zeroes from calloc will not do here, because 0 is a valid line index; -1 marks an empty
  // list and the end of one.
  for (int s = 0; s < cs->set_count; s++) cs->set_info[s].newest_slot_ndx = -1;
  for (int i = 0; i < cs->line_count; i++) cs->line_info[i].next = -1;
  cs->index_shift = log2_line_size;
  cs->set_index_mask = (uint64_t)sets_per_slice - 1;
  // Index bits above the 4 KB page offset can differ between virtual and physical addresses. With
  // 128-byte lines and 128 sets per slice there are 7 + 7 - 12 = 2 such bits, so a physical line
  // may sit in any of 4 sets.
  int alias_log2 = log2_line_size + cs->log2_sets_per_slice - 12;
  cs->alias_count = alias_log2 > 0 ? 1 << alias_log2 : 1;
  // The tag keeps the set bits as well, so it is the full physical line address. cs_DumpCache
  // prints it and hands it back to cs_UnLoadLine as it stands.
  cs->tag_mask = ~cs->line_offset_mask;
  cs->physically_indexed = physical;
  return cs;
}

void cs_CacheStore_FREE(cs_CacheStore_s* cs) {
  if (!cs) return;
  free(cs->name);
  free(cs->data);
  free(cs->set_info);
  free(cs->line_info);
  free(cs->plru_set_mask);
  free(cs->plru_keep_mask);
  free(cs);
}

// Searches a single set and compares the physical tag even when the set was chosen by the virtual
// address. The result indexes line_info directly as set times ways plus way, or is -1 with state 0
// on a miss.
int cs_LookupAddr(cs_CacheStore_s* cs, uint64_t vaddr, uint64_t paddr, uint32_t* state_out) {
  uint64_t tag = paddr & cs->tag_mask;
  int base = set_of(cs, vaddr, paddr) * cs->ways;
  for (int w = 0; w < cs->ways; w++) {
    cs_LineInfo_s& li = cs->line_info[base + w];
    if (li.mesi_state != cs_State_Invalid && li.tag == tag) {
      if (state_out) *state_out = li.mesi_state;
      return base + w;
    }
  }
  if (state_out) *state_out = 0;
  return -1;
}

// Builds an address good for choosing a set, not the virtual address the program used. The low 12
// bits are the same in both, and the alias supplies those above.
uint64_t cs_AliasForPaddr(cs_CacheStore_s* cs, int alias, uint64_t paddr) {
  if (cs->physically_indexed) return paddr;
  return (paddr & 0xFFF) | ((uint64_t)alias << 12);
}

// Finds a line when only its physical address is known, by trying each alias in turn and stopping
// at the first match. vaddr_out is written only on a hit.
int cs_LookupPhysicalAddr(cs_CacheStore_s* cs, uint64_t paddr, uint32_t* state_out,
                          uint64_t* vaddr_out) {
  int aliases = cs->physically_indexed ? 1 : cs->alias_count;
  for (int a = 0; a < aliases; a++) {
    uint64_t v = cs_AliasForPaddr(cs, a, paddr);
    int index = cs_LookupAddr(cs, v, paddr, state_out);
    if (index != -1) {
      if (vaddr_out) *vaddr_out = v;
      return index;
    }
  }
  if (state_out) *state_out = 0;
  return -1;
}

// Picks a slot but changes nothing: the caller has to save the victim if its state calls for it
// and then call cs_LoadLine with the same addresses. A victim state of 0 means the slot was free.
int cs_SelectNewLine(cs_CacheStore_s* cs, uint64_t vaddr, uint64_t paddr,
                     uint32_t* victim_state_out) {
  int set = set_of(cs, vaddr, paddr);
  int base = set * cs->ways;
  for (int w = 0; w < cs->ways; w++)
    if (cs->line_info[base + w].mesi_state == cs_State_Invalid) {
      if (victim_state_out) *victim_state_out = 0;
      return base + w;
    }
  int victim = -1;
  if (cs->replacement_mode == 0 || cs->replacement_mode == 1) {
    // Every way is valid at this point and cs_LoadLine links each line it loads, so an empty list
    // would mean broken bookkeeping.
    CS_ASSERT(cs->set_info[set].newest_slot_ndx != -1);
    victim = cs->set_info[set].newest_slot_ndx;
    while (cs->line_info[victim].next != -1) victim = cs->line_info[victim].next;
  } else if (cs->replacement_mode == 2) {
    // Follows the tree bits from the root, a 1 leading right. In an empty set of 4 ways, loading
    // way 2 leaves bits 0x4, which lead to way 0; loading way 0 makes them 0x7, which lead to way
    // 3.
    uint32_t bits = cs->set_info[set].plru_bits;
    int node = 1, way = 0;
    for (int b = 0; b < cs->log2_ways; b++) {
      int right = (bits >> (node - 1)) & 1;
      way = (way << 1) | right;
      node = 2 * node + right;
    }
    victim = base + way;
  } else {
    // A mode without a replacement rule yields no victim, so -1 appears once the set is full.
    return -1;
  }
  if (victim_state_out) *victim_state_out = cs->line_info[victim].mesi_state;
  return victim;
}

// Overwrites whatever the slot held and returns its former state; a modified line must have been
// copied out before. With null data only the tag and state change and the old bytes stay.
uint32_t cs_LoadLine(cs_CacheStore_s* cs, int index, uint64_t vaddr, uint64_t paddr,
                     const uint8_t* data, uint32_t state) {
  int set_ndx = index / cs->ways;
  int set_ndx2 = set_of(cs, vaddr, paddr);
  CS_ASSERT(set_ndx == set_ndx2);
  CS_ASSERT(state != 0);
  cs_LineInfo_s& li = cs->line_info[index];
  uint32_t previous = li.mesi_state;
  if (data) memcpy(cs->data + (size_t)index * cs->line_size, data, (size_t)cs->line_size);
  li.mesi_state = state;
  li.tag = paddr & cs->tag_mask;
  // Done in every mode, as this is what gives mode 1 its loading order.
  make_newest(cs, index);
  if (cs->replacement_mode == 2 && cs->plru_set_mask) {
    int way = index % cs->ways;
    cs_SetInfo_s& si = cs->set_info[set_ndx];
    si.plru_bits = (si.plru_bits | cs->plru_set_mask[way]) & cs->plru_keep_mask[way];
  }
  return previous;
}

// Copies the line out and returns its state, but leaves it valid in the store; cs_AbandonLine is
// the call that also changes the state. In mode 0 the copy counts as a use.
uint32_t cs_UnLoadLine(cs_CacheStore_s* cs, int index, uint64_t paddr, uint8_t* data_out) {
  cs_LineInfo_s& li = cs->line_info[index];
  uint64_t paddr2 = li.tag;
  paddr &= cs->tag_mask;
  CS_ASSERT(paddr2 == paddr);
  if (data_out) memcpy(data_out, cs->data + (size_t)index * cs->line_size, (size_t)cs->line_size);
  touch(cs, index);
  return li.mesi_state;
}

uint32_t cs_AbandonLine(cs_CacheStore_s* cs, int index, uint64_t paddr, uint8_t* data_out,
                        uint32_t new_state) {
  uint64_t paddr2 = cs->line_info[index].tag;
  paddr &= cs->tag_mask;
  CS_ASSERT(paddr == paddr2);
  uint32_t previous = cs_UnLoadLine(cs, index, paddr, data_out);
  cs->line_info[index].mesi_state = new_state;
  // Must follow cs_UnLoadLine, whose touch would otherwise put the line back in the list. Invalid
  // lines stay out of it so that the victim search ends on a valid one.
  if (new_state == 0) unlink_line(cs, index);
  return previous;
}

// Changes the state alone, without touching data or recency. Invalid is refused because the line
// would stay linked; cs_AbandonLine handles that case.
uint32_t cs_SetState(cs_CacheStore_s* cs, int lineIndex, uint64_t paddr, uint32_t new_state) {
  CS_ASSERT(lineIndex != -1);
  uint64_t mem_block = paddr & cs->tag_mask;
  uint64_t mem_block2 = cs->line_info[lineIndex].tag;
  CS_ASSERT(mem_block == mem_block2);
  CS_ASSERT(new_state != cs_State_Invalid);
  uint32_t previous = cs->line_info[lineIndex].mesi_state;
  cs->line_info[lineIndex].mesi_state = new_state;
  return previous;
}

// For an invalid line tag_out is left as it was, so the caller must look at the returned state
// first.
uint32_t cs_GetLineInfo(cs_CacheStore_s* cs, int index, uint64_t* tag_out) {
  cs_LineInfo_s& li = cs->line_info[index];
  if (li.mesi_state != cs_State_Invalid && tag_out) *tag_out = li.tag;
  return li.mesi_state;
}

uint32_t cs_GetLineState(cs_CacheStore_s* cs, int index) { return cs->line_info[index].mesi_state; }
int cs_GetLineSize(cs_CacheStore_s* cs) { return cs->line_size; }
int cs_GetLineCount(cs_CacheStore_s* cs) { return cs->line_count; }
int cs_GetAliasCount(cs_CacheStore_s* cs) { return cs->alias_count; }
int cs_GetCongruenceSetCount(cs_CacheStore_s* cs) { return cs->set_count; }
int cs_GetCongruenceSet(cs_CacheStore_s* cs, uint64_t vaddr, uint64_t paddr) {
  return set_of(cs, vaddr, paddr);
}
uint64_t cs_MaskToMemoryBlockAddr(cs_CacheStore_s* cs, uint64_t address) {
  return address & cs->tag_mask;
}

// The range must lie within one line, so a longer or straddling read has to be split by the
// caller.
void cs_ReadPartial(cs_CacheStore_s* cs, int lineIndex, uint64_t vaddr, uint64_t paddr,
                    uint8_t* data_out, int length) {
  CS_ASSERT(lineIndex != -1);
  int offset = partial_index(cs, lineIndex, vaddr, paddr, length);
  memcpy(data_out, cs->data + (size_t)lineIndex * cs->line_size + offset, (size_t)length);
  touch(cs, lineIndex);
}

// The line must already be present. Its state is not changed by the write, so marking it modified
// is up to the caller.
void cs_WritePartial(cs_CacheStore_s* cs, int lineIndex, uint64_t vaddr, uint64_t paddr,
                     const uint8_t* data, int length) {
  int lineIndex2 = cs_LookupAddr(cs, vaddr, paddr, nullptr);
  CS_ASSERT(lineIndex2 != -1);
  int offset = partial_index(cs, lineIndex, vaddr, paddr, length);
  memcpy(cs->data + (size_t)lineIndex * cs->line_size + offset, data, (size_t)length);
  touch(cs, lineIndex);
}

// Assembles the bytes most significant first: 0x12, 0x34 becomes 0x1234. A length other than 1, 2,
// 4 or 8 gives 0, though the line is still read and touched.
void cs_ReadPartialReg(cs_CacheStore_s* cs, int index, uint64_t vaddr, uint64_t paddr,
                       uint64_t* value_out, int length) {
  CS_ASSERT(length <= 8);
  uint8_t b[8] = {};
  cs_ReadPartial(cs, index, vaddr, paddr, b, length);
  uint64_t v = 0;
  if (length == 1 || length == 2 || length == 4 || length == 8)
    for (int i = 0; i < length; i++) v = (v << 8) | b[i];
  *value_out = v;
}

// Lays the low bytes of the value out most significant first, the inverse of cs_ReadPartialReg:
// 0x1234 with length 2 stores 0x12, 0x34. Higher bytes of the value are dropped.
void cs_WritePartialReg(cs_CacheStore_s* cs, int index, uint64_t vaddr, uint64_t paddr,
                        uint64_t value, int length) {
  CS_ASSERT(length <= 8);
  uint8_t b[8] = {};
  for (int i = length - 1; i >= 0; i--) {
    b[i] = (uint8_t)value;
    value >>= 8;
  }
  cs_WritePartial(cs, index, vaddr, paddr, b, length);
}

// The names are looked up by number, so their order must follow the state and transition values.
const char* cs_Prepare(uint32_t state) {
  static const char* const names[] = {
      "cs_State_Invalid",
      "cs_State_M",
      "cs_State_E",
      "cs_State_S",
      "cs_State_T",
      "cs_State_Mu",
      "cs_State_SL",
      "TRANSITION_NO_CHANGE",
      "TRANSITION_INVALID",
      "TRANSITION_WRITE_2_INVALID",
      "TRANSITION_WRITE_2_SAME",
      "TRANSITION_WRITE_2_T",
      "TRANSITION_WRITE_2_S",
      "TRANSITION_PUSH_2_INVALID",
      "TRANSITION_PUSH_2_S",
      "TRANSITION_PUSH_2_E",
  };
  return state < sizeof names / sizeof names[0] ? names[state] : "Unknown cs_CacheState";
}

void dumpline(const uint8_t* bytes, int length) {
  for (int i = 0; i < length; i++) {
    if (i && i % 16 == 0) fputc(' ', stderr);
    fprintf(stderr, "%2.2X", bytes[i]);
  }
}

void cs_DumpCache(cs_CacheStore_s* cs) {
  static const char* const abbrev[] = {"??", "M ", "E ", "S ", "T ", "Mu", "SL"};
  fprintf(stderr, "Dump of valid lines for cache %s:\n", cs->name);
  uint8_t* line = static_cast<uint8_t*>(malloc((size_t)cs->line_size));
  if (!line) return;
  for (int i = 0; i < cs->line_count; i++) {
    cs_LineInfo_s& li = cs->line_info[i];
    if (li.mesi_state == cs_State_Invalid) continue;
    // Only values below 7 have an abbreviation; the bound keeps others from reading past the
    // table.
    const char* a = li.mesi_state < 7 ? abbrev[li.mesi_state] : "??";
    fprintf(stderr, "[%d]<%s> <0x%016lX> ", i, a, (unsigned long)li.tag);
    // Going through cs_UnLoadLine counts as a use, so in mode 0 a dump leaves the highest valid
    // way of each set as its newest line.
    cs_UnLoadLine(cs, i, li.tag, line);
    dumpline(line, cs->line_size);
    fputc('\n', stderr);
  }
  free(line);
}
