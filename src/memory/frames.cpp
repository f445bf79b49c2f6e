// Frames and the inverted page table of each memory map.
#include "memory/frames.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/alloc.h"
#include "memory/emat.h"
#include "memory/mem_env.h"
#include "memory/translate.h"

namespace {

constexpr uint32_t IPT_BUCKETS = 1u << 20;

struct ipt_struct {
  frame_s* buckets[IPT_BUCKETS];
  MCM* owner;
  pthread_mutex_t mutexes[IPT_BUCKETS];
  // Buckets that have held a frame, one bit each, and one bit per word of
  // those: walks over all frames visit only these instead of every bucket.
  uint64_t used[IPT_BUCKETS / 64];
  uint64_t used_words[IPT_BUCKETS / 64 / 64];
};

void mark_used(ipt_struct* t, uint32_t b) {
  uint64_t bit = 1ull << (b & 63);
  if (__atomic_load_n(&t->used[b / 64], __ATOMIC_RELAXED) & bit) return;
  __atomic_fetch_or(&t->used[b / 64], bit, __ATOMIC_RELAXED);
  __atomic_fetch_or(&t->used_words[b / 4096], 1ull << ((b / 64) & 63), __ATOMIC_RELAXED);
}

// Calls fn(bucket) for every bucket that has held a frame since the last clear.
template <typename F>
void for_used_buckets(ipt_struct* t, bool clear, F fn) {
  for (uint32_t i = 0; i < IPT_BUCKETS / 4096; i++) {
    uint64_t words = __atomic_load_n(&t->used_words[i], __ATOMIC_RELAXED);
    if (clear) t->used_words[i] = 0;
    while (words) {
      uint32_t w = i * 64 + (uint32_t)__builtin_ctzll(words);
      words &= words - 1;
      uint64_t bits = __atomic_load_n(&t->used[w], __ATOMIC_RELAXED);
      if (clear) t->used[w] = 0;
      while (bits) {
        fn(w * 64 + (uint32_t)__builtin_ctzll(bits));
        bits &= bits - 1;
      }
    }
  }
}

std::vector<ipt_struct*>& all_ipts() {
  static std::vector<ipt_struct*> v;
  return v;
}

uint32_t bucket_of(const void* ma) { return (uint32_t)(((uintptr_t)ma >> 12) & 0xFFFFF); }

// Bucket mutexes are taken only while parallel turbo runs.
struct bucket_guard {
  pthread_mutex_t* m = nullptr;
  bucket_guard(ipt_struct* t, uint32_t b) {
    if (turbo_mcm_in_pturbo(t->owner)) {
      m = &t->mutexes[b];
      pthread_mutex_lock(m);
    }
  }
  ~bucket_guard() {
    if (m) pthread_mutex_unlock(m);
  }
};

uint64_t bias_of(const void* p) {
  return p ? (uint64_t)((uintptr_t)p - (uintptr_t)EMAT_GET_BIAS()) : 0;
}

xframe_s* unbias_xframe(uint64_t v) {
  return v ? reinterpret_cast<xframe_s*>((uintptr_t)EMAT_GET_BIAS() + v) : nullptr;
}

bool zero_is_unlocked_mutex() {
  static const pthread_mutex_t init = PTHREAD_MUTEX_INITIALIZER;
  static const pthread_mutex_t zero{};
  return memcmp(&init, &zero, sizeof init) == 0;
}

}  // namespace

// --- the table -----------------------------------------------------------------------------

void* ipt_new(MCM* mcm) {
  auto* t = static_cast<ipt_struct*>(
      utils_mmap("ipt_new", sizeof(ipt_struct), PROT_READ | PROT_WRITE, 1, nullptr));
  if (!t) return nullptr;
  t->owner = mcm;
  // The frame records are heap blocks that only the buckets point to (EMAT
  // entries hold offsets): a leak-checked build looks there for them.
  pelko_pointer_region_add(t->buckets, sizeof t->buckets);
  // A fresh mapping is zero: empty buckets, and unlocked mutexes where the
  // host's initial mutex state is all zero (its pages then stay untouched).
  if (!zero_is_unlocked_mutex())
    for (uint32_t b = 0; b < IPT_BUCKETS; b++) pthread_mutex_init(&t->mutexes[b], nullptr);
  all_ipts().push_back(t);
  return t;
}

void ipt_free(void* ipt) {
  auto* t = static_cast<ipt_struct*>(ipt);
  if (!t) return;
  ipt_remove_frames(t);
  pelko_pointer_region_remove(t->buckets, sizeof t->buckets);
  std::erase(all_ipts(), t);
  if (!zero_is_unlocked_mutex())
    for (uint32_t b = 0; b < IPT_BUCKETS; b++) pthread_mutex_destroy(&t->mutexes[b]);
  utils_unmap(t, sizeof(ipt_struct));
}

MCM* ipt_mcm(void* ipt) { return ipt ? static_cast<ipt_struct*>(ipt)->owner : nullptr; }

frame_s* ipt_lookup(void* ipt, uint8_t* ma, int create, int, AXD* axd) {
  auto* t = static_cast<ipt_struct*>(ipt);
  if (!t) return nullptr;
  uint32_t b = bucket_of(ma);
  bucket_guard g(t, b);
  for (frame_s* f = t->buckets[b]; f; f = f->next)
    if ((uintptr_t)ma - (uintptr_t)f->ma < 4096) return f;
  if (!create) return nullptr;
  frame_s* f = frame_new(t, axd ? (axd->pa & ~0xFFFull) : 0, ma);
  if (!f) return nullptr;
  f->next = t->buckets[b];
  t->buckets[b] = f;
  mark_used(t, b);
  return f;
}

void ipt_xflush_frames(void* ipt, int (*select)(frame_s*)) {
  auto* t = static_cast<ipt_struct*>(ipt);
  if (!t) return;
  for_used_buckets(t, false, [&](uint32_t b) {
    if (!t->buckets[b]) return;
    bucket_guard g(t, b);
    for (frame_s* f = t->buckets[b]; f; f = f->next)
      if (select(f)) frame_drop_xlate(f);
  });
}

void ipt_remove_frames(void* ipt) {
  auto* t = static_cast<ipt_struct*>(ipt);
  if (!t) return;
  bool bulk = code_arena_bulk_begin();
  for_used_buckets(t, true, [&](uint32_t b) {
    if (!t->buckets[b]) return;
    bucket_guard g(t, b);
    frame_s* f = t->buckets[b];
    t->buckets[b] = nullptr;
    while (f) {
      frame_s* next = f->next;
      frame_free(f);
      f = next;
    }
  });
  code_arena_bulk_end(bulk);
}

void ipt_remove_all_frames(void) {
  bool bulk = code_arena_bulk_begin();
  for (ipt_struct* t : all_ipts()) ipt_remove_frames(t);
  code_arena_bulk_end(bulk);
}

int unconditional_flush_lambda(frame_s*) { return 1; }
int regtriggers_flush_lambda(frame_s* frame) { return frame->regtrigger_code != 0; }

// --- frames --------------------------------------------------------------------------------

frame_s* frame_new(void* ipt, uint64_t pa, uint8_t* ma) {
  void* mem = aligned_alloc(alignof(frame_s), sizeof(frame_s));
  if (!mem) return nullptr;
  frame_s* f = new (mem) frame_s();
  uintptr_t page = (uintptr_t)ma & ~(uintptr_t)0xFFF;
  f->ipt = ipt;
  f->pa = pa & ~0xFFFull;
  f->ma = reinterpret_cast<uint8_t*>(page);
  f->store_address = bias_of(reinterpret_cast<void*>(page));
  f->check = 0;
  pturbo_spin_lock_init(&f->reservation_lock, "frame_reservation");
  pturbo_spin_lock_init(&f->xlate_lock, "frame_xlate");
  return f;
}

xframe_s* frame_xlate(frame_s* frame, int mode64, int modeLE) {
  int slot = 2 * (modeLE ? 1 : 0) + (mode64 ? 1 : 0);
  if (frame->xframes[slot]) return unbias_xframe(frame->xframes[slot]);
  // Two host threads that need the same missing translation: one makes it,
  // the other waits and takes it.
  pturbo_spin_lock(&frame->xlate_lock);
  if (!frame->xframes[slot] && !(frame->xlate_failed & (1u << slot))) {
    MCM* mcm = ipt_mcm(frame->ipt);
    xframe_s* x = xframe_new(mcm, frame, 1, mode64, modeLE, turbo_mcm_minimum(mcm));
    if (x)
      __atomic_store_n(&frame->xframes[slot], bias_of(x), __ATOMIC_RELEASE);
    else
      frame->xlate_failed |= 1u << slot;
  }
  pturbo_spin_unlock(&frame->xlate_lock);
  return unbias_xframe(frame->xframes[slot]);
}

void frame_drop_xlate(frame_s* frame) {
  bool had = false;
  for (uint64_t& slot : frame->xframes) {
    if (slot) {
      xframe_free(unbias_xframe(slot));
      had = true;
    }
    slot = 0;
  }
  // Translated code that called out and dropped its own page leaves.
  if (had) emat_generation++;
  frame->xlate_failed = 0;
  frame->store_address = bias_of(frame->ma);
  frame->stores_leave = 0;
  // Parallel turbo tasks run a page's code only through its translations:
  // with none dropped, none of them runs here, and the page's store address
  // was already the plain one. An interpreter store into any page with a
  // frame comes here, so ending every task for it would cost much.
  if (had) pturbo_zap_all_threads_now("frame_drop_xlate");
}

void frame_free(frame_s* frame) {
  if (!frame) return;
  frame_drop_xlate(frame);
  // Tasks' EMATs may still lead to the record.
  pturbo_zap_all_threads_now("frame_free");
  pturbo_spin_lock_destroy(&frame->reservation_lock);
  frame->~frame_s();
  free(frame);
}

void frame_update_for_sm_handling(frame_s* frame, AXD* axd, ThreadState*) {
  if (!frame || !axd || axd->func != MMU_STORE || !frame->stores_leave) return;
  frame->check = 1;
  frame_drop_xlate(frame);
}

void EMAT_XFLUSH(MCM* mcm, uint64_t ma) {
  void** slot = mem_mcm_ipt_slot(mcm);
  if (!slot || !*slot) return;
  frame_s* f = ipt_lookup(*slot, reinterpret_cast<uint8_t*>((uintptr_t)ma), 0, 0, nullptr);
  if (f) frame_drop_xlate(f);
}
