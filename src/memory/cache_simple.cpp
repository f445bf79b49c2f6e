// A minimal set-associative, write-back, write-allocate cache that counts
// hits, misses and cast-outs of a stream of addresses (tags only), chained to
// an optional next level; and the cache display command.
#include <cstdlib>
#include <cstring>

#include "foundation/startup.h"
#include "memory/cache_store.h"
#include "memory/mem_env.h"

namespace {

// One recency clock for every simple cache.
uint64_t recency_clock = 1;

bool power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Rounds down, and gives 0 for 1 or less; it is exact here because simple_cache_init admits only
// powers of two.
int log2_of(int v) {
  int n = 0;
  while (v > 1) {
    v >>= 1;
    n++;
  }
  return n;
}

simple_cache_tag_t* set_of(simple_cache_t* c, uint64_t tag) {
  return c->tags + (((tag & c->set_mask) << c->associativity_log2));
}

// A hit updates the entry's stamp (and dirtiness for a write).
bool lookup(simple_cache_t* c, uint64_t address, bool is_write) {
  uint64_t tag = address >> c->line_size_log2;
  simple_cache_tag_t* set = set_of(c, tag);
  for (int i = 0; i < c->associativity; i++)
    if (set[i].tag == tag && set[i].stamp != 0) {
      set[i].stamp = recency_clock++;
      if (is_write) set[i].dirty = 1;
      return true;
    }
  return false;
}

// Installs a line after a missed lookup, in the first unused entry or else the one with the oldest
// stamp. Filling the next level is left to the caller.
void fill(simple_cache_t* c, uint64_t address, bool is_write) {
  uint64_t tag = address >> c->line_size_log2;
  simple_cache_tag_t* set = set_of(c, tag);
  simple_cache_tag_t* victim = nullptr;
  for (int i = 0; i < c->associativity; i++) {
    simple_cache_tag_t& e = set[i];
    // A stamp of 0 marks an entry never used. Entries fill in order and are not invalidated, so
    // nothing beyond the first unused one can hold the tag.
    if (e.stamp == 0) {
      victim = &e;
      break;
    }
    if (e.tag == tag) {
      e.stamp = recency_clock++;
      if (is_write) e.dirty = 1;
      return;
    }
    if (!victim || e.stamp < victim->stamp) victim = &e;
  }
  // The victim must be written out before its tag is overwritten. As the tag keeps the set bits,
  // shifting it back gives the full line address; the write may in turn cast out a line of the
  // next level.
  if (victim->stamp != 0 && victim->dirty) {
    c->cast_outs++;
    if (c->next_level) simple_cache_write(c->next_level, victim->tag << c->line_size_log2);
  }
  victim->tag = tag;
  victim->stamp = recency_clock++;
  victim->dirty = is_write ? 1 : 0;
}

}  // namespace

extern "C" {

// Size and line_size are in bytes. Returns null unless all three numbers are powers of two and the
// size holds at least one full set. 32768 bytes, 8 ways and 128-byte lines give 256 lines, 32 sets
// and a set mask of 31.
simple_cache_t* simple_cache_init(const char* name, int size, int associativity, int line_size) {
  if (!power_of_two(size) || !power_of_two(associativity) || !power_of_two(line_size))
    return nullptr;
  int lines = size / line_size;
  if (lines < associativity) return nullptr;
  auto* c = static_cast<simple_cache_t*>(calloc(1, sizeof(simple_cache_t)));
  if (!c) return nullptr;
  size_t len = strlen(name ? name : "") + 1;
  c->name = static_cast<char*>(malloc(len));
  c->tags = static_cast<simple_cache_tag_t*>(calloc((size_t)lines, sizeof(simple_cache_tag_t)));
  if (!c->name || !c->tags) {
    simple_cache_free(c);
    return nullptr;
  }
  memcpy(c->name, name ? name : "", len);
  c->size = size;
  c->associativity = associativity;
  c->line_size = line_size;
  c->line_size_log2 = log2_of(line_size);
  c->set_mask = (uint64_t)(lines / associativity) - 1;
  c->associativity_log2 = log2_of(associativity);
  return c;
}

// The link is borrowed: simple_cache_free releases only the cache it is given, never the next
// level.
void simple_cache_set_next_level(simple_cache_t* cache, simple_cache_t* next) {
  if (cache) cache->next_level = next;
}

// Returns 1 on a hit and 0 on a miss at this level, whatever the next one finds. On a miss, a
// dirty victim reaches the next level before the read of the new line does.
int simple_cache_read(simple_cache_t* c, uint64_t address) {
  if (lookup(c, address, false)) {
    c->read_hits++;
    return 1;
  }
  c->read_misses++;
  fill(c, address, false);
  if (c->next_level) simple_cache_read(c->next_level, address);
  return 0;
}

// A miss allocates the line here, so the next level sees a read of it. The write itself gets there
// only later, when the dirty line is cast out.
int simple_cache_write(simple_cache_t* c, uint64_t address) {
  if (lookup(c, address, true)) {
    c->write_hits++;
    return 1;
  }
  c->write_misses++;
  fill(c, address, true);
  if (c->next_level) simple_cache_read(c->next_level, address);
  return 0;
}

void simple_cache_stats_print(simple_cache_t* c) {
  mem_print("Simple Cache Statistics for %s\n", c->name);
  mem_print("  Read Hits:      %16ld\n", (long)c->read_hits);
  mem_print("  Read Misses:    %16ld\n", (long)c->read_misses);
  mem_print("  Write Hits:     %16ld\n", (long)c->write_hits);
  mem_print("  Write Misses:   %16ld\n", (long)c->write_misses);
  mem_print("  Cast Outs:      %16ld\n", (long)c->cast_outs);
}

void simple_cache_free(simple_cache_t* c) {
  if (!c) return;
  free(c->name);
  free(c->tags);
  free(c);
}

}  // extern "C"

int Cache_DisplayCmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "Not yet supported");
  return 0;
}
