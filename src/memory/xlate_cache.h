// The per-thread translation cache: for instruction fetches, loads and
// stores, what the full translation road gave for an effective page (the
// descriptor fields the road sets, the physical page and the host memory
// behind it), the host pages of physical addresses, and the instructions
// already decoded in fetched pages.
//
// The execution loop opens a thread's cache for a fast run of instructions,
// when no observer needs the full road (exec/attention.h) and the registers
// that decide translations are still those the entries were filled under,
// and closes it before any instruction that may change them. Only the road
// fills it, and only with what the road would give again: translations of
// cacheable RAM through real mode or an ERAT entry, for accesses that no
// instruction-specific rule would treat differently, of pages that no memory
// trigger or real-address PC trigger watches. Every event that can
// change a translation drops entries through the invalidation entry points
// below, on which other engines (the translator) may hang their own flushes.
#pragma once

#include <cstdint>

#include <cstddef>
#include <cstring>

#include "memory/erat.h"
#include "memory/translate.h"

struct ERAT_Entry;
struct ERAT_Struct;
struct ThreadState;
struct GenericMachine;
struct Xlate_Cache;
struct IOPDesc;
struct MemoryMap;

// Why cached translations are dropped.
enum Xlate_Event : uint32_t {
  XLATE_EVENT_CONTEXT = 0,        // the MSR, a translation register, the partition or PID changed
  XLATE_EVENT_ERAT = 1,           // an ERAT entry was added, replaced or invalidated
  XLATE_EVENT_TABLE_WRITTEN = 2,  // a translation table a cached translation read was written
  XLATE_EVENT_MEMORY_MAP = 3,     // the physical memory map changed
  XLATE_EVENT_RUN_START = 4,      // a run starts (memory or settings may have changed meanwhile)
  XLATE_EVENT_SETTING = 5,        // the cache was switched on or off
  XLATE_EVENT_COUNT = 6,
};

// --- invalidation entry points ------------------------------------------------
// The thread's cached translations (fetch and data) and host pages.
void Xlate_Cache_Invalidate_Thread(ThreadState* T, Xlate_Event why);
// Those of every thread of the machine.
void Xlate_Cache_Invalidate_Machine(GenericMachine* M, Xlate_Event why);
// The translations that entries [first, first + count) of an ERAT gave.
void Xlate_Cache_Invalidate_ERAT(ERAT_Struct* erat, ERAT_Entry* first, int count);
// A write reached physical memory [pa, pa + length) by another way than a
// guest store through the cache: translations that read tables there are
// dropped. Cheap when no cached translation read a table.
void Xlate_Cache_Memory_Written(GenericMachine* M, PA pa, uint64_t length);
extern "C" uint32_t xlate_cache_watched_pages;  // pages of such tables
// A listener of the invalidations (T null for a whole machine).
typedef void (*Xlate_Event_Listener)(GenericMachine* M, ThreadState* T, Xlate_Event why);
void Xlate_Cache_Listen(Xlate_Event_Listener listener);

// One decoded instruction of a fetched page: the record the decoder gave for
// the word. A slot whose word differs from memory's is decoded again, so a
// store into the page needs no notice.
struct Decoded_Slot {
  uint32_t word;
  uint8_t kind;        // what the execution loop notes of the record when it decodes
  const void* record;  // InstrInfo*, null until decoded
};
// --- the cache's layout (memory/ and the execution loop's inline fetch) ---------

constexpr int XLATE_CACHE_ENTRIES = 256;  // per kind, direct mapped by effective page
constexpr int XLATE_CACHE_PHYS_ENTRIES = 64;
constexpr uint64_t XLATE_NO_PAGE = ~0ull;
enum : int { XLATE_FETCH = 0, XLATE_LOAD = 1, XLATE_STORE = 2, XLATE_KINDS = 3 };
constexpr int XLATE_CONTEXT_COUNT = 13;  // the registers the road reads (xlate_cache.cpp)

// The descriptor fields the road sets on the translations the cache keeps
// (real mode and ERAT entries), beyond the addresses: on a hit they are set
// to what the road set when the entry was filled. The others keep their
// values, as the road leaves them.
constexpr size_t XLATE_RESULT_FIRST = offsetof(AXD, vsid_unshifted);
constexpr size_t XLATE_RESULT_SIZE = offsetof(AXD, twolevel) + 1 - XLATE_RESULT_FIRST;
struct Xlate_Result {
  uint8_t block[XLATE_RESULT_SIZE];  // the descriptor from vsid_unshifted to twolevel
  uint8_t from_erat;                 // the road set RMT_class_id too
  int32_t RMT_class_id;
};

// The instructions decoded in one host page of memory, for one decoder table.
struct Decoded_Page {
  const void* table;
  Decoded_Slot slot[1024];
};

struct Xlate_Entry {
  uint64_t tag;   // effective page number, XLATE_NO_PAGE when empty
  uint8_t* host;  // the page's host memory (null for a data page that is not plain RAM)
  // For a store entry: host, while no table a cached translation read lies
  // in the page (stores may go straight there); null otherwise.
  uint8_t* store_host;
  PA pa_page;
  ERAT_Entry* erat;       // the ERAT entry that served the road, null in real mode
  Decoded_Page* decoded;  // fetch entries
  Xlate_Result r;
  // Fetch entries: entries of one class have the same r (0: none, which
  // every entry has in check mode).
  uint64_t result_class;
};

struct Xlate_Phys {
  uint64_t page;  // physical page number, XLATE_NO_PAGE when empty
  uint8_t* host;
  bool writable;  // no table a cached translation read lies in it
};

struct Xlate_Cache {
  ThreadState* T;
  GenericMachine* M;
  Xlate_Cache* next;  // every thread's cache
  bool open;
  bool context_valid;
  bool data_fast;  // loads and stores may take the direct path
  // Plain loads and stores may read and write the host page of a hit
  // straight, leaving the descriptor's translation fields alone
  // (Xlate_Cache_Direct): data_fast, and not in check mode.
  bool direct;
  // The memory map of the thread's chip module, whose reservations and
  // store-conditional gate decide whether a store may go straight (set at
  // every open; null without one).
  MemoryMap* map;
  // At open: the mode or the map's store-conditional gate lets a store go
  // straight (a mode above the modelled ones, no map, no gate or an idle
  // one); within a run nothing else enters the gate, and a store that does
  // leaves it as it found it, so this holds for the run. Whether a
  // reservation exists is asked at each store.
  bool store_gate_idle;
  uint64_t context[XLATE_CONTEXT_COUNT];  // MSR first
  int mode;
  ERAT_Struct* erat[2];  // data, fetch
  const uint64_t* now;   // the kernel's clock, the time of an ERAT entry's last use
  // The fill in progress.
  bool filling;
  bool fill_spoiled;  // the road read more than the cache can watch
  ERAT_Entry* fill_erat;
  int fill_reads;
  PA fill_read_page[2];
  Xlate_Entry* fetch_image;  // the fetch descriptor holds this entry's translation
  // fetch_image, once a fetch of the open cache found its decoded page kept
  // for the run's decoder table: the next fetch in the page needs neither
  // look-up nor check (null whenever fetch_image changes, and when closed).
  Xlate_Entry* fetch_page;
  // The count of trigger changes the entries were filled under: no entry
  // keeps a page that a PC or memory trigger watches.
  uint32_t trigger_generation;
  // The classes of the fetch entries' results: the count given, and the
  // result of the class given last.
  uint64_t classes;
  uint64_t result_class;
  Xlate_Result class_result;
  uint64_t hits[XLATE_KINDS];
  Xlate_Entry e[XLATE_KINDS][XLATE_CACHE_ENTRIES];
  Xlate_Phys phys[XLATE_CACHE_PHYS_ENTRIES];
};

// --- use by the execution loop ----------------------------------------------------
// Opens the thread's cache for the instructions that follow: drops the
// entries when a register they depend on changed, and enables lookups and
// fills. False (and the cache stays closed) when the machine's
// translation_cache setting is off or an observer needs the full road.
bool Xlate_Cache_Open(ThreadState* T);
// Disables lookups and fills until the next open.
void Xlate_Cache_Close(ThreadState* T);
// The same for every thread of a machine: when a run ends, its threads'
// caches close, also those of a run of instructions that the stop left
// waiting (translations asked for between runs, by commands or the EMAT
// fills of translated code, take the road).
void Xlate_Cache_Close_Machine(GenericMachine* M);
// Releases the thread's cache.
void Xlate_Cache_Delete(ThreadState* T);

// The instruction at pc from the open fetch cache c: fills the fetch
// descriptor of iop as the road would, sets *word (in the byte order of the
// fetch) and returns its slot among the records of the decoder table
// `table`; null when the cache cannot serve it (the caller takes the road,
// which fills the cache).
inline Decoded_Slot* Xlate_Cache_Fetch(Xlate_Cache* c, IOPDesc* iop, AXD* fetch_axd, uint64_t pc,
                                       const void* table, uint32_t* word);
// The out-of-line parts of a fetch hit.
void Xlate_Cache_Fetch_Descriptor(Xlate_Cache* c, Xlate_Entry* e, IOPDesc* iop, uint64_t pc);
// A fetch from entry e, a hit of the open cache c: the fetch descriptor of
// iop then holds e's translation (its addresses aside, which the fetch sets).
inline void Xlate_Cache_Fetch_Image(Xlate_Cache* c, Xlate_Entry* e, IOPDesc* iop, uint64_t pc);
void Xlate_Cache_Reset_Decoded(Decoded_Page* page, const void* table);

// The host address of a plain load or store (kind XLATE_LOAD or
// XLATE_STORE) of a fixed-point register, by the record's data descriptor
// with its effective address and length set and no translation made yet in
// the instruction, when the open cache c holds the page as RAM the access
// may use straight (for a store: in which no table a cached translation read
// lies), with *pa its physical address; null otherwise (the caller takes
// the translating path). A hit counts, and marks the ERAT entry used, as one
// through Xlate_Cache_Load/Store_Translate; it leaves the descriptor's
// translation fields as they are, which nothing reads after a plain access
// that succeeds while the cache is open (no observer is on).
inline uint8_t* Xlate_Cache_Direct(Xlate_Cache* c, int kind, const AXD* a, PA* pa);
// The look-up of Xlate_Cache_Direct for an access of length bytes at the
// address actual (the effective address as MSR[SF] cuts it) in the open
// cache c whose direct accesses are on, for a descriptor that is in no
// radix or nested translation: the host address and *pa, or null.
inline uint8_t* Xlate_Cache_Direct_At(Xlate_Cache* c, int kind, EA actual, uint64_t length, PA* pa);

// --- use by the translation road and the physical layer -------------------------
// The open cache of the thread, or null.
Xlate_Cache* Xlate_Cache_Of(ThreadState* T);
// For a translation request of T: 1 when the cache served it (the descriptor
// is filled as the road fills it), 0 on a miss that the road's result may
// fill (*kind set), -1 when the cache neither serves nor remembers it.
int Xlate_Cache_Translate(ThreadState* T, uint32_t flags, IOPDesc* iop, AXD* axd, int* kind,
                          Xlate_Cache** cache);
// A load of 1, 2, 4 or 8 bytes by the record's data descriptor, translated
// and read by the cache as the road and the physical path would: true with
// *value (the bytes in address order, the first most significant); false
// when the cache cannot serve it.
bool Xlate_Cache_Load(IOPDesc* iop, AXD* axd, uint64_t* value);
// The translation of a register store by the record's data descriptor (the
// first half of a store: pa cleared, the kind a store), served by the cache:
// true when it did, the descriptor then as the road leaves it. *host is then
// the host address the store may write straight to (a plain store of 1, 2, 4
// or 8 bytes to plain RAM in which no table a cached translation read lies),
// or null.
bool Xlate_Cache_Store_Translate(IOPDesc* iop, AXD* axd, uint8_t** host);
// The road is about to translate the request: what it reads is noted.
void Xlate_Cache_Fill_Begin(Xlate_Cache* c);
// The ERAT entry that served the road.
void Xlate_Cache_Note_ERAT(ThreadState* T, ERAT_Entry* entry);
// A physical read of the road (a translation table).
void Xlate_Cache_Note_Read(ThreadState* T, PA pa);
// After the road: remembers a successful translation the cache may serve.
void Xlate_Cache_Fill(Xlate_Cache* c, int kind, IOPDesc* iop, AXD* axd, MMUStatus status);
// Host address of [pa, pa + length) when it lies in one page of plain RAM the
// open cache may access directly (for a store: no table a cached
// translation read lies there), else null.
uint8_t* Xlate_Cache_Host(ThreadState* T, PA pa, int length, bool store);

// --- the check mode (for tests) and counts ------------------------------------------
// In check mode every hit also runs the full road on a copy of the
// descriptor and counts a difference as a check failure.
void Xlate_Cache_Set_Checking(bool on);
struct Xlate_Cache_Stats {
  uint64_t hits[3];
  uint64_t fills[3];
  uint64_t invalidations[XLATE_EVENT_COUNT];
  uint64_t check_failures;
};
// Counts of every thread since the last reset, as they are now.
Xlate_Cache_Stats Xlate_Cache_Statistics();
void Xlate_Cache_Reset_Statistics();

// --- the inline fetch ---------------------------------------------------------------

inline void Xlate_Cache_Fetch_Image(Xlate_Cache* c, Xlate_Entry* e, IOPDesc* iop, uint64_t pc) {
  // The descriptor keeps the translation of the page fetched last: when the
  // result of e's is the same (another page of one mapping), its reset and
  // the copy of the result would leave it as it is. (In check mode nothing
  // is held, and every hit is checked.)
  Xlate_Entry* held = c->fetch_image;
  if (held == e) return;
  if (held != nullptr && held->result_class != 0 && held->result_class == e->result_class) {
    c->fetch_image = e;
    c->fetch_page = nullptr;
    return;
  }
  Xlate_Cache_Fetch_Descriptor(c, e, iop, pc);
}

inline Decoded_Slot* Xlate_Cache_Fetch(Xlate_Cache* c, IOPDesc* iop, AXD* a, uint64_t pc,
                                       const void* table, uint32_t* word) {
  constexpr uint64_t MSR_SF = 0x8000000000000000ull, MSR_LE = 1;
  uint64_t msr = c->context[0];
  EA actual = (msr & MSR_SF) ? pc : (pc & 0xFFFFFFFFull);
  if (actual & 3) return nullptr;
  Xlate_Entry* e = c->fetch_page;
  bool same_page = e != nullptr && e->tag == actual >> 12;
  if (!same_page) {
    e = &c->e[XLATE_FETCH][(actual >> 12) & (XLATE_CACHE_ENTRIES - 1)];
    if (e->tag != actual >> 12) return nullptr;
    Xlate_Cache_Fetch_Image(c, e, iop, pc);
  }
  a->ea = pc;
  a->actual_ea = actual;
  a->pa = e->pa_page | (actual & 0xFFF);
  if (e->erat) e->erat->lastaccess = *c->now;
  c->hits[XLATE_FETCH]++;
  uint32_t raw;
  memcpy(&raw, e->host + (actual & 0xFFF), 4);
  // Memory holds the guest's bytes in address order; the host is little-endian.
  *word = (msr & MSR_LE) ? raw : __builtin_bswap32(raw);
  Decoded_Page* d = e->decoded;
  if (!same_page) {
    if (d->table != table) Xlate_Cache_Reset_Decoded(d, table);
    c->fetch_page = c->fetch_image;
  }
  return &d->slot[(actual & 0xFFF) >> 2];
}

inline uint8_t* Xlate_Cache_Direct(Xlate_Cache* c, int kind, const AXD* a, PA* pa) {
  if (c == nullptr || !c->direct || a->RadixType != RADIX_MODE_NOT_YET_SET || a->ParentAXD)
    return nullptr;
  return Xlate_Cache_Direct_At(c, kind, a->actual_ea, (uint64_t)a->length, pa);
}

__attribute__((always_inline)) inline uint8_t* Xlate_Cache_Direct_At(Xlate_Cache* c, int kind,
                                                                     EA actual, uint64_t length,
                                                                     PA* pa) {
  if ((actual & 0xFFF) + length > 0x1000) return nullptr;
  Xlate_Entry* e = &c->e[kind][(actual >> 12) & (XLATE_CACHE_ENTRIES - 1)];
  uint8_t* host = kind == XLATE_LOAD ? e->host : e->store_host;
  if (e->tag != actual >> 12 || host == nullptr) return nullptr;
  if (e->erat) e->erat->lastaccess = *c->now;
  c->hits[kind]++;
  *pa = e->pa_page | (actual & 0xFFF);
  return host + (actual & 0xFFF);
}
