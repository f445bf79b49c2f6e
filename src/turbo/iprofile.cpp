// The instruction profile: how often each instruction word at each physical
// address executed, in every mode. Records are made on first execution and
// listed (then freed) when profiling is switched off.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "turbo/crack.h"
#include "turbo/trace.h"
#include "turbo/turbo.h"

namespace {

// Keeps a hash table of guest pages, each entry with one record per instruction word, and hands
// out record addresses through prof_lookup. Switching on sets the flag and discards translated
// code; switching off discards it again, writes a listing for each trace library that prints
// profiles, then a general one, and frees the table during that last walk. All machines share the
// table, the id counter and the lock, which is set up at switching on and destroyed at switching
// off.
constexpr size_t PROF_BUCKETS = 1u << 20;
constexpr int PROF_WORDS = 1024;

// Covers 4096 bytes of guest memory as 1024 four-byte words. One page can have several entries on
// its chain, needed when different words have executed at the same address.
struct prof_entry_s {
  uint64_t page;
  prof_struct records[PROF_WORDS];
  prof_entry_s* next;
};

struct prof_table_s {
  prof_entry_s* buckets[PROF_BUCKETS];
};

uint64_t profiling;
prof_table_s* table;
uint64_t next_profid;
pturbo_spinlock prof_lock;

// Page 0x12345000 gives 0x345, or 837, and so bucket 857088. Pages whose addresses differ by a
// multiple of 4 MB share a chain, which is why lookups compare the whole page address.
size_t bucket_of(uint64_t page) { return ((page >> 12) & 0x3FF) * 1024; }

// One parallel machine is enough to need the lock, since the table is common to all of them.
bool parallel(void) {
  for (GenericMachine* M = Pelko_Machine_List; M; M = M->next)
    if (M->current_mode == MODE_PTURBO) return true;
  return false;
}

// Looks first for a record of this very word, then for an unclaimed one (inst 0) at the same
// index, and only then adds an entry. A changed word thus leaves the old word's count in its own
// record. Returns null when memory runs out.
prof_struct* lookup(uint32_t word, uint32_t index, uint64_t page) {
  if (!table) {
    table = static_cast<prof_table_s*>(calloc(1, sizeof(prof_table_s)));
    if (!table) return nullptr;
  }
  index &= PROF_WORDS - 1;
  prof_entry_s*& head = table->buckets[bucket_of(page)];
  for (prof_entry_s* e = head; e; e = e->next)
    if (e->page == page && e->records[index].inst == word) return &e->records[index];
  for (prof_entry_s* e = head; e; e = e->next)
    if (e->page == page && e->records[index].inst == 0) {
      e->records[index].inst = word;
      return &e->records[index];
    }
  auto* e = static_cast<prof_entry_s*>(calloc(1, sizeof(prof_entry_s)));
  if (!e) return nullptr;
  e->page = page;
  // An entry takes 1024 consecutive ids whether its records get used or not, so the second entry
  // has 1024 to 2047. The counter is not reset when the table is freed.
  for (int i = 0; i < PROF_WORDS; i++) e->records[i].profid = next_profid + (uint64_t)i;
  next_profid += PROF_WORDS;
  e->next = head;
  head = e;
  e->records[index].inst = word;
  return &e->records[index];
}

FILE* open_listing(const char* name) {
  FILE* f = fopen(name, "w");
  if (f) return f;
  SIM_PRINT("Instruction profiling is unable to create file %s\n", name);
  return stdout;
}

// Needs a table: callers must have ruled out null.
template <class F>
void for_each_counted(F f) {
  for (size_t b = 0; b < PROF_BUCKETS; b++)
    for (prof_entry_s* e = table->buckets[b]; e; e = e->next)
      for (int i = 0; i < PROF_WORDS; i++)
        if (e->records[i].cnt) f(e, i);
}

}  // namespace

uint64_t prof_is_on(void) { return profiling; }

extern "C" void* prof_lookup(uint32_t word, uint32_t index, uint64_t page) {
  if (!parallel()) return lookup(word, index, page);
  pturbo_spin_lock(&prof_lock);
  prof_struct* p = lookup(word, index, page);
  pturbo_spin_unlock(&prof_lock);
  return p;
}

void prof_clear_lib_slot(int id) {
  if (!table || id < 0 || id >= MAX_TRC_LIBS) return;
  for (size_t b = 0; b < PROF_BUCKETS; b++)
    for (prof_entry_s* e = table->buckets[b]; e; e = e->next)
      for (prof_struct& r : e->records) r.per_lib64[id] = 0;
}

void trc_prof_on(void) {
  if (profiling) return;
  pturbo_spin_lock_init(&prof_lock, "prof_lock");
  profiling = 1;
  // Pages translated before count nothing: translate them again.
  trc_flush_all_translations();
}

// Returns 0 only when refused because tracing is on; if profiling was already off the answer is
// still 1.
int trc_prof_off(void) {
  if (TRC_IS_ON()) {
    SIM_PRINT("Turn off tracing before turning profiling off\n");
    return 0;
  }
  if (!profiling) return 1;
  profiling = 0;
  // Translated code holds the addresses of the records freed below.
  trc_flush_all_translations();
  // No record was ever requested, so no listing is written.
  if (!table) {
    pturbo_spin_lock_destroy(&prof_lock);
    return 1;
  }
  char name[600];
  int libs = trc_libs_with_prof_print();
  for (int l = 0; l < libs; l++) {
    lib_s* lib = trc_lib_with_prof_print_index(l);
    if (!lib) continue;
    char label[512];
    trc_get_label(lib, label, sizeof label);
    snprintf(name, sizeof name, "iprofile.%s.%d.txt", label, (int)getpid());
    FILE* f = open_listing(name);
    int id = trc_lib_id(lib);
    for_each_counted([&](prof_entry_s* e, int i) {
      prof_struct& r = e->records[i];
      // The physical address comes from the record's position: index 3 is the page address plus
      // 12.
      trc_lib_prof_print(lib, f, r.profid, r.epc, e->page + 4 * (uint64_t)i, r.inst, r.cnt,
                         &r.per_lib64[id]);
    });
    // open_listing falls back to stdout, which must stay open for later output.
    if (f != stdout) fclose(f);
  }
  snprintf(name, sizeof name, "iprofile.%d.txt", (int)getpid());
  FILE* f = open_listing(name);
  fprintf(f, "<PROF>\n");
  fprintf(f, "TAG PROFID EA PA COUNT ENCODING DISASSEMBLY\n");
  for (size_t b = 0; b < PROF_BUCKETS; b++) {
    prof_entry_s* e = table->buckets[b];
    while (e) {
      for (int i = 0; i < PROF_WORDS; i++) {
        prof_struct& r = e->records[i];
        if (!r.cnt) continue;
        char text[500];
        dis_instruction(r.inst, text, sizeof text, r.epc);
        fprintf(f, "prof %lld 0x%llx 0x%llx %lld 0x%08X { %s }\n", (long long)r.profid,
                (unsigned long long)r.epc, (unsigned long long)(e->page + 4 * (uint64_t)i),
                (long long)r.cnt, r.inst, text);
      }
      // The link is read before the entry that holds it is freed.
      prof_entry_s* next = e->next;
      free(e);
      e = next;
    }
  }
  free(table);
  table = nullptr;
  fprintf(f, "</PROF>\n");
  if (f != stdout)
    fclose(f);
  else
    fflush(stdout);
  pturbo_spin_lock_destroy(&prof_lock);
  return 1;
}

void TRC_PROF_ON(void) { trc_prof_on(); }
int TRC_PROF_OFF(void) { return trc_prof_off(); }
