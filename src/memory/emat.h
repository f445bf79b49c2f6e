// The EMAT: a thread's software TLB from effective page addresses to the
// host memory and frame records that back them, one per privilege level and
// translation state. Shared by the front end (which fills it after a
// successful translation), fast mode and the translator (which look pages up
// with three table loads). Table entries are offsets from one bias base.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/translate.h"
#include "memory/frames.h"

struct MCM;
struct frame_s;
struct segment_s;

constexpr int EMAT_COUNT = 11;

// Recycled list nodes: a 256 MiB range linked in an EMAT, a second-level table.
struct emat_entry_s {
  emat_entry_s* next;
  uint64_t ea;
};
struct emat_entry2_s {
  emat_entry2_s* next;
  uint64_t* table;
};

struct emat_s {
  MCM* owner;       // chip module whose memory map holds the segments
  emat_s* next;     // all_emats, newest first
  uint32_t number;  // 0..10
  uint64_t* table;  // first level (2^18 biased entries), null until prepared
  emat_entry_s* free_entries;
  emat_entry_s* segments;
  emat_entry2_s* tables;
};

// One page entry of a segment: four biased slots.
struct emat_page_entry {
  uint64_t store_frame;
  uint64_t load_ma;
  uint64_t fetch_frame;
  uint64_t frame;
};
static_assert(sizeof(emat_page_entry) == 32, "page entries are 32 bytes");

constexpr uint64_t EMAT_L1_ENTRIES = 1ull << 18;
constexpr uint64_t EMAT_L2_ENTRIES = 1ull << 18;
constexpr uint64_t EMAT_SEGMENT_PAGES = 1ull << 16;
constexpr uint64_t EMAT_BIAS_SIZE = 0x400000;

// Segment: the 65,536 page entries followed by its header.
struct segment_s {
  emat_page_entry pages[EMAT_SEGMENT_PAGES];
  uint64_t KNVB_vsid;  // (flags << 52) | virtual segment number
  uint32_t LPIDR;
  uint64_t LPID;
  uint64_t PID;
  uint64_t AMR;
  uint64_t SDR1;
  uint32_t emat_number;
  segment_s* next;
};

// Mode and mask queries.
int EMAT_XLATE_ON(ThreadState* T, uint64_t msr, int is_fetch);
int EMAT_XLATE_MODE(ThreadState* T, int is_fetch);
const char* EMAT_XLATE_NAME(int xmode);
void EMAT_COMPUTE_MASKS(ThreadState* T, int xmode, uint64_t* mask, uint64_t* orv);
int EMAT_WRITE_OFFSET();
int EMAT_READ_OFFSET();
int EMAT_FETCH_OFFSET(int mode);
uint8_t* EMAT_GET_BIAS();

// Choice of the EMAT for an access.
int get_emat_index(ThreadState* T, uint64_t msr, int fetch);
emat_s* GET_CURRENT_EMAT(ThreadState* T, uint64_t msr, int fetch);
emat_s* GET_CURRENT_EMAT_RADIX(ThreadState* T, emat_s* current, uint64_t ea, int fetch);

// Creation and lookup.
emat_s* emat_new(uint32_t number, MCM* mcm);
void emat_prep(emat_s* emat);
uint64_t* emat_lookup_segs(emat_s* emat, uint64_t address, int create);
void emat_set_segment(emat_s* emat, uint64_t address, segment_s* segment);
const char* emat_name(const emat_s* emat);
int emat_num(const emat_s* emat);
// The page entry of an EMAT address, or null on a miss at any level.
emat_page_entry* emat_lookup_page(emat_s* emat, uint64_t address);

// Filling.
void emat_add(emat_s* emat, ThreadState* T, AXD* axd);
// The entry of a page the thread translated without accessing it: as
// emat_add, without what the access itself brings (a store's hand-over of
// the page's translated code, a fetch's translation).
void emat_add_unaccessed(emat_s* emat, ThreadState* T, AXD* axd);
void segment_set_frame(segment_s* segment, frame_s* frame, uint64_t address, AXD* axd, int mode64,
                       int modeLE);

// Emptying.
void EMAT_INVALIDATE_EA(ThreadState* T, uint64_t address, const char* why);
void EMAT_INVALIDATE_ALL(ThreadState* T, int flag, const char* why);
void emat_invalidate_all(emat_s* emat, int keep_zero, const char* why);
void EMAT_TLBIA(ThreadState* T, const char* why);
// The entries of the real-mode pages of [start, end) in the EMATs of T's machine.
void EMAT_INVALIDATE_REAL_PAGES(ThreadState* T, uint64_t start, uint64_t end);
void EMAT_ZAP_(const char* why, const char* file, int line);
void EMAT_ZAP_PA_(uint64_t pa, const char* why, const char* file, int line);
void EMAT_ZAP_MA_(void* ma, const char* why, const char* file, int line);
void emat_clear(emat_s* emat);
void emat_free(emat_s* emat);
// The same for an entry of a thread's EMAT array (ThreadState::emats).
struct EMAT;
void emat_free(EMAT* emat);

// Mappings and statistics.
void* utils_mmap(const char* name, size_t length, int protection, int reserve, void* fallback);
void utils_unmap(void* address, size_t length);
void utils_check(int limit);
void EMAT_KIPS();
void UTILS_KIPS();
void emat_dump(emat_s* emat, int indent);
void segment_dump(segment_s* segment, int indent);
void EMAT_NL(int indent);

// Segment tables of a memory map (frames: memory/frames.h).
// The effect of a tlbie on the segments' page entries (is != 0: EMAT_TLBIA).
void segtab_tlbie(void* segtab, ThreadState* T, uint64_t rb, int vsid_bits, int offset_bits,
                  int is);
// A new, empty segment table (a memory map's creation makes one).
void* segtab_new();
// Removes every segment of every segment table.
void SEGTAB_REMOVE_SEGS();
// Frees a memory map's segment table (its deletion calls it).
void segtab_free(void* segtab);
segment_s* segtab_lookup(void* segtab, ThreadState* T, uint64_t vsn, int X, int K, int N, int V,
                         int B, int radix, uint64_t LPID, uint64_t PID, int is_fetch, int create);

// Counts changes that can remove or move what an EMAT maps (invalidations,
// zaps, removed segments and frames): translated code that called out and
// finds it changed leaves before it walks a table again.
extern uint64_t emat_generation;
// How far translations for the EMATs may reach: 0 the ERAT only, 1 the ERAT
// and the TLB (the default), 2 every level. Changing it empties every EMAT.
extern int EMAT_TRANS_LEVEL;
// Counts a mapping that is not made by utils_mmap (translations in the code arena).
void utils_note_mapping(int delta);

#define EMAT_ZAP(why) EMAT_ZAP_((why), __FILE__, __LINE__)
