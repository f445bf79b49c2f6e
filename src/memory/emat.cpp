// EMATs: the per-thread software TLBs from effective page addresses to host
// memory and frames, their choice by MSR state, filling after a successful
// translation and the coherence operations that empty them. The frame and
// segment tables of each memory map are kept here too.
#include "memory/emat.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "memory/mem_env.h"

// Maps effective page addresses to host memory in three steps: a first table, a second table and a
// 256 MB segment of page entries, with links held as offsets from one reserved base. After a
// translation, emat_enter resolves the host page, gets its frame, finds or makes a segment and
// hangs it into the thread's EMAT. Segments belong to the memory map's segment table, so EMATs of
// several threads can point at one. EMATs must therefore be emptied before segments are unmapped.
// The emptying functions raise emat_generation when they drop entries.
uint64_t emat_generation = 0;
int EMAT_TRANS_LEVEL = 1;

namespace {

emat_s* all_emats = nullptr;
int64_t live_mappings = 0;
// The value of live_mappings right after the last zap that utils_check ran. Growth is measured
// from here, not from zero.
int64_t check_baseline = 0;
int64_t reported_baseline = 0;
long long zap_count = 0;
long long pa_zap_count = 0;
uint8_t* bias_base = nullptr;

constexpr uint64_t L1_BYTES = EMAT_L1_ENTRIES * sizeof(uint64_t);
constexpr uint64_t L2_BYTES = EMAT_L2_ENTRIES * sizeof(uint64_t);

// The segment table of a memory map: segments by virtual segment number.
struct segtab_struct {
  MCM* owner;
  // Segments whose numbers differ by a multiple of 0x100000 share a chain: 0x5 and 0x100005 both
  // hang in bucket 5. A walk therefore has to compare the key of each segment.
  std::unordered_map<uint64_t, segment_s*> buckets;  // chain heads by vsn & 0xFFFFF
};

std::vector<segtab_struct*> all_segtabs;

// Zero means an empty slot, so null maps to 0 and no live object can collide with it, because the
// base address itself lies in the reserved region. A pointer below the base wraps around in
// unsigned arithmetic, and unbias wraps it back.
uint64_t bias(const void* p) {
  return p ? (uint64_t)(uintptr_t)p - (uint64_t)(uintptr_t)EMAT_GET_BIAS() : 0;
}
template <typename P>
P* unbias(uint64_t v) {
  return v ? reinterpret_cast<P*>((uintptr_t)((uint64_t)(uintptr_t)EMAT_GET_BIAS() + v)) : nullptr;
}

// Makes the table at the first request and leaves it in the map's slot. Null comes back when the
// map has no slot.
void* ipt_of(MCM* mcm) {
  void** slot = mem_mcm_ipt_slot(mcm);
  if (!slot) return nullptr;
  if (!*slot) *slot = ipt_new(mcm);
  return *slot;
}

// The segment table of the chip's memory map. A map made outside the
// machine's creation (a unit-test link's) gets its table at the first use.
// A table learns its chip, whose machine its TLBIA matches, there too.
segtab_struct* segtab_of(MCM* mcm) {
  void** slot = mem_mcm_segtab_slot(mcm);
  if (!slot) return nullptr;
  if (!*slot) *slot = segtab_new();
  auto* t = static_cast<segtab_struct*>(*slot);
  if (!t->owner) t->owner = mcm;
  return t;
}

// The slots of the EMATs are left alone here and would point at unmapped memory, which is why
// EMAT_TLBIA and EMAT_ZAP_ empty the EMATs first.
void segtab_remove_segs(segtab_struct* st) {
  if (!st->buckets.empty()) emat_generation++;
  for (auto& b : st->buckets) {
    for (segment_s* s = b.second; s;) {
      // Read before the unmap, since the link lies inside the memory that goes away.
      segment_s* next = s->next;
      utils_unmap(s, sizeof(segment_s));
      s = next;
    }
  }
  st->buckets.clear();
}

const char* const xmode_names[11] = {"PA",    "UEA0",    "URMOR0", "EA0",        "HRMOR0", "RMOR",
                                     "RMOR0", "INVALID", "VRM",    "RADIX_EMAT", "EMAT"};

// A register as the EMAT's own bookkeeping reads it (the choice of an
// EMAT, the key of a segment, the state an entry is made under): no
// instruction reads it there, so its read triggers stay quiet, as in the
// interpreter, which keeps no EMAT.
uint64_t quiet_reg(ThreadState* T, mem_reg reg) {
  IOPDesc* inst = mem_thread_swap_curinst(T, nullptr);
  uint64_t value = mem_read_reg(T, reg);
  mem_thread_swap_curinst(T, inst);
  return value;
}

// The S bit alone is not enough: at least one of the two low bits of SMFCTRL must be set as well.
bool ultravisor(ThreadState* T, uint64_t msr) {
  return (msr & MEM_MSR_S) && (quiet_reg(T, MREG_SMFCTRL) & 3);
}

}  // namespace

// --- modes and masks ---------------------------------------------------------------

int EMAT_XLATE_ON(ThreadState*, uint64_t msr, int is_fetch) {
  return (msr & (is_fetch ? MEM_MSR_IR : MEM_MSR_DR)) ? 1 : 0;
}

// The result indexes xmode_names and selects the case in EMAT_COMPUTE_MASKS, so the three must
// keep the same numbering. Translation is tested first, then hypervisor state, and only what
// remains looks at LPCR.
int EMAT_XLATE_MODE(ThreadState* T, int is_fetch) {
  uint64_t msr = quiet_reg(T, MREG_MSR);
  if (EMAT_XLATE_ON(T, msr, is_fetch)) {
    IOPDesc* iop = mem_thread_curinst(T);
    // Radix is recognised from the current instruction's address data. With no current instruction
    // the answer is the general mode 10.
    if (iop) {
      AXD* a = mem_iop_addr_axd(iop);
      if (a->Host_mode == HOST_MODE_RADIX || a->Guest_mode == GUEST_MODE_RADIX) return 9;
    }
    return 10;
  }
  if (msr & MEM_MSR_HV) {
    // Each pair splits on whether the offset register is zero: with S set, a nonzero URMOR gives 1
    // and a zero one gives 2. HRMOR gives 3 or 4 in the same way.
    if (msr & MEM_MSR_S) return mem_read_reg(T, MREG_URMOR) ? 1 : 2;
    return mem_read_reg(T, MREG_HRMOR) ? 3 : 4;
  }
  uint64_t lpcr = mem_read_reg(T, MREG_LPCR);
  bool lpes = (lpcr & 0x4) || mem_option(T, MPO_LPES_1_REMOVED);
  // Neither the LPCR bit nor the option is set, so real mode has no usable form here and the mode
  // is INVALID. This test comes before the virtual real mode test and wins over it.
  if (!lpes) return 7;
  if (mem_option(T, MPO_NIVRA_VIRTUAL_REAL_MODE) || (lpcr & 0x8000000000000000ull)) return 8;
  return 0;
}

const char* EMAT_XLATE_NAME(int xmode) {
  return (xmode >= 0 && xmode <= 10) ? xmode_names[xmode] : "?";
}

void EMAT_COMPUTE_MASKS(ThreadState* T, int xmode, uint64_t* mask, uint64_t* orv) {
  uint64_t rmm = mem_real_mode_mask(T);
  switch (xmode) {
    case 0:
    case 7:
      *mask = rmm;
      *orv = 0;
      return;
    case 1:
    case 2:
      *mask = rmm & 0x0FFFFFFFFFFFFFFFull;
      *orv = mem_read_reg(T, MREG_URMOR) & rmm;
      return;
    case 3:
    case 4:
      *mask = rmm & 0x0FFFFFFFFFFFFFFFull;
      *orv = mem_read_reg(T, MREG_HRMOR) & rmm;
      return;
    // Keeps the low 40 bits of the address, a range of 1 TB.
    case 8:
      *mask = 0xFFFFFFFFFFull;
      *orv = 0;
      return;
    // Drops the two top bits, which select the quadrant. emat_enter strips the same bits from a
    // radix address before it uses it as a key.
    case 9:
      *mask = 0x3FFFFFFFFFFFFFFFull;
      *orv = 0;
      return;
    case 10:
      *mask = ~0ull;
      *orv = 0;
      return;
    // Modes 5 and 6 have names but end up here, since EMAT_XLATE_MODE does not return them.
    // Neither output is written on this path.
    default:
      mem_error("unknown xmode, %s(%d)", EMAT_XLATE_NAME(xmode), xmode);
      return;
  }
}

int EMAT_WRITE_OFFSET() { return 0; }
int EMAT_READ_OFFSET() { return 8; }
int EMAT_FETCH_OFFSET(int) { return 16; }

uint8_t* EMAT_GET_BIAS() {
  if (!bias_base) {
    // Reserves address space only: PROT_NONE makes a touch fault and MAP_NORESERVE claims no swap.
    // A zero offset that is followed by mistake thus lands in a page that faults.
    void* p = mmap(nullptr, EMAT_BIAS_SIZE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED) {
      mem_error("can't allocate %s (%d bytes)\n", "emat_bias", (int)EMAT_BIAS_SIZE);
      return nullptr;
    }
    live_mappings++;
    bias_base = static_cast<uint8_t*>(p);
  }
  return bias_base;
}

// --- choice --------------------------------------------------------------------------

int get_emat_index(ThreadState* T, uint64_t msr, int fetch) {
  bool on = EMAT_XLATE_ON(T, msr, fetch);
  bool hv = msr & MEM_MSR_HV, pr = msr & MEM_MSR_PR;
  if (pr) return on ? (hv ? 0 : 1) : 2;
  if (hv) {
    bool uv = ultravisor(T, msr);
    return on ? (uv ? 8 : 6) : (uv ? 9 : 7);
  }
  if (on) return 3;
  bool vrm = mem_option(T, MPO_NIVRA_VIRTUAL_REAL_MODE) ||
             (quiet_reg(T, MREG_LPCR) & 0x8000000000000000ull);
  return vrm ? 5 : 4;
}

// An EMAT is made when its index is first asked for. Its first table is still missing then, so
// callers that need it run emat_prep.
static emat_s* emat_of_index(ThreadState* T, int index) {
  emat_s** emats = mem_thread_emats(T);
  if (!emats) return nullptr;
  if (!emats[index]) emats[index] = emat_new((uint32_t)index, mem_thread_mcm(T));
  return emats[index];
}

emat_s* GET_CURRENT_EMAT(ThreadState* T, uint64_t msr, int fetch) {
  emat_s* e = emat_of_index(T, get_emat_index(T, msr, fetch));
  if (!e) return nullptr;
  emat_prep(e);
  if (mem_debug_on(MDBG_EMAT_DETAILS)) {
    emat_dump(e, 4);
    mem_print("\n");
  }
  return e;
}

// Under radix the two top address bits can select another EMAT than the MSR did. A data access
// with EMAT 6 goes to 0, 1 or 3 for quadrants 0, 1 and 2 and stays at 6 for quadrant 3. A fetch at
// 0xC000000000000000 moves from EMAT 1 to 3.
emat_s* GET_CURRENT_EMAT_RADIX(ThreadState* T, emat_s* current, uint64_t ea, int fetch) {
  if (!current) return current;
  unsigned q = (unsigned)(ea >> 62);
  // Minus one stands for no change, because 0 is a valid EMAT number.
  int to = -1;
  if (fetch) {
    if (current->number == 1 && q == 3)
      to = 3;
    else if (current->number == 3 && q == 0)
      to = 1;
  } else if (current->number == 0 && q == 3) {
    to = 6;
  } else if (current->number == 6) {
    static const int by_quadrant[4] = {0, 1, 3, -1};
    to = by_quadrant[q];
  }
  if (to < 0) return current;
  emat_s* e = emat_of_index(T, to);
  if (!e) return current;
  emat_prep(e);
  return e;
}

// --- creation and lookup ----------------------------------------------------------------

emat_s* emat_new(uint32_t number, MCM* mcm) {
  // The zeroed block gives an EMAT with no table and empty lists, the state emat_clear also leaves
  // behind. Putting it on all_emats is what lets EMAT_ZAP_ reach it.
  emat_s* e = static_cast<emat_s*>(calloc(1, sizeof(emat_s)));
  if (!e) return nullptr;
  e->owner = mcm;
  e->number = number;
  e->next = all_emats;
  all_emats = e;
  return e;
}

// Does nothing when the table exists, so it can be called before each use. It also brings back the
// table after emat_clear has unmapped it, and leaves it null when the mapping fails.
void emat_prep(emat_s* e) {
  if (e && !e->table)
    e->table =
        static_cast<uint64_t*>(utils_mmap("emat", L1_BYTES, PROT_READ | PROT_WRITE, 0, nullptr));
}

// Returns the second table for the address. With create at 0 a missing one yields null; otherwise
// it is mapped and linked. Null also comes back when memory runs out.
uint64_t* emat_lookup_segs(emat_s* e, uint64_t address, int create) {
  emat_prep(e);
  if (!e->table) return nullptr;
  uint64_t& l1 = e->table[address >> 46];
  if (!l1) {
    if (!create) return nullptr;
    uint64_t* t = static_cast<uint64_t*>(
        utils_mmap("emat_lookup_segs", L2_BYTES, PROT_READ | PROT_WRITE, 0, nullptr));
    if (!t) return nullptr;
    // The node records the second table so that emat_clear can unmap it without scanning the first
    // table. The slot is filled only after the node exists, so a failed malloc leaves nothing
    // linked.
    auto* node = static_cast<emat_entry2_s*>(malloc(sizeof(emat_entry2_s)));
    if (!node) {
      utils_unmap(t, L2_BYTES);
      return nullptr;
    }
    node->table = t;
    node->next = e->tables;
    e->tables = node;
    l1 = bias(t);
  }
  return unbias<uint64_t>(l1);
}

// A null segment clears the slot, since bias turns it into 0.
void emat_set_segment(emat_s* e, uint64_t address, segment_s* segment) {
  uint64_t* l2 = emat_lookup_segs(e, address, 1);
  if (!l2) return;
  uint64_t& slot = l2[(address >> 28) & 0x3FFFF];
  uint64_t v = bias(segment);
  if (slot != v) slot = v;
}

const char* emat_name(const emat_s* e) {
  static const char* const names[EMAT_COUNT] = {
      "user_xlate",  "user_xlate", "user_real",   "super_xlate", "super_real", "super_real",
      "hyper_xlate", "hyper_real", "ultra_xlate", "ultra_real",  "ultra_real"};
  return e->number < EMAT_COUNT ? names[e->number] : "?";
}

// Tells apart the EMATs that share a name: 0 and 1 are both user_xlate, 4 and 5 super_real, 9 and
// 10 ultra_real. The second of each pair gives 1.
int emat_num(const emat_s* e) {
  return (e->number == 1 || e->number == 5 || e->number == 10) ? 1 : 0;
}

// Only looks, and makes no table or segment. For 0x400030005000 the first index is 1, the second
// is 3 and the page is 5. The entry returned may still be blank, so the caller has to check the
// slot it wants.
emat_page_entry* emat_lookup_page(emat_s* e, uint64_t a) {
  if (!e || !e->table) return nullptr;
  uint64_t l1 = e->table[a >> 46];
  if (!l1) return nullptr;
  uint64_t l2 = unbias<uint64_t>(l1)[(a >> 28) & 0x3FFFF];
  if (!l2) return nullptr;
  return &unbias<segment_s>(l2)->pages[(a >> 12) & 0xFFFF];
}

// --- filling ------------------------------------------------------------------------------

segment_s* segtab_lookup(void* segtab, ThreadState* T, uint64_t vsn, int X, int K, int N, int V,
                         int B, int radix, uint64_t LPID, uint64_t PID, int is_fetch, int create) {
  auto* st = static_cast<segtab_struct*>(segtab);
  if (!st) return nullptr;
  // The five flags go above the 52-bit segment number. With K and V set the sum is 8 + 2 = 10, so
  // the key starts at 0x00A0000000000000. With no flags the key equals the segment number, which
  // EMAT_INVALIDATE_REAL_PAGES relies on.
  uint64_t flags = (uint64_t)(16 * X + 8 * K + 4 * N + 2 * V + B);
  uint64_t key = (flags << 52) | (vsn & 0xFFFFFFFFFFFFFull);
  uint64_t amr = quiet_reg(T, MREG_AMR);
  uint32_t lpidr = (uint32_t)quiet_reg(T, MREG_LPIDR);
  uint64_t sdr1 = quiet_reg(T, MREG_SDR1);
  uint32_t number = (uint32_t)get_emat_index(T, quiet_reg(T, MREG_MSR), is_fetch);
  // A reference into the map, so a new segment can be linked in at the end. The brackets insert an
  // empty chain when the bucket is missing, even if nothing is created.
  segment_s*& head = st->buckets[vsn & 0xFFFFF];
  for (segment_s* s = head; s; s = s->next) {
    // A segment is shared only when AMR, SDR1 and the EMAT number match as well, so entries filled
    // under other register values are not reused. Radix segments are then told apart by LPID and
    // PID, hashed ones by LPIDR.
    if (s->KNVB_vsid != key || s->SDR1 != sdr1 || s->emat_number != number || s->AMR != amr)
      continue;
    if (radix ? (s->LPID == LPID && s->PID == PID) : (s->LPIDR == lpidr)) return s;
  }
  if (!create) return nullptr;
  // Fresh anonymous memory reads as zero, so the page entries start out blank without a loop.
  segment_s* s = static_cast<segment_s*>(
      utils_mmap("segment", sizeof(segment_s), PROT_READ | PROT_WRITE, 1, nullptr));
  if (!s) return nullptr;
  s->KNVB_vsid = key;
  s->LPIDR = lpidr;
  s->LPID = radix ? LPID : ~0ull;
  s->PID = radix ? PID : ~0ull;
  s->AMR = amr;
  s->SDR1 = sdr1;
  s->emat_number = number;
  s->next = head;
  head = s;
  return s;
}

// Fills in only the slots that the access just made has earned, so that other kinds of access
// still miss and go through translation. The slots left by earlier accesses to the same frame
// stay.
void segment_set_frame(segment_s* segment, frame_s* frame, uint64_t address, AXD* axd,
                       int /*mode64*/, int /*modeLE*/) {
  emat_page_entry& pe = segment->pages[(address >> 12) & 0xFFFF];
  frame_s* old = unbias<frame_s>(pe.frame);
  if (old && old != frame) {
    mem_warning(2, "old frame = <%p>, new frame = <%p>, KNVB_vsid = 0x%016lX", (void*)old,
                (void*)frame, (unsigned long)segment->KNVB_vsid);
    mem_warning(2,
                "    ea = 0x%016lX, axd->ea = 0x%016lX, axd->pa = 0x%016lX, axd->vsid = 0x%016lX",
                (unsigned long)address, (unsigned long)axd->ea, (unsigned long)axd->pa,
                (unsigned long)axd->vsid_unshifted);
    mem_warning(2, "    old->pa = 0x%016lX, old->ma = <%p>", (unsigned long)old->pa,
                (void*)old->ma);
    if (frame)
      mem_warning(2, "    new->pa = 0x%016lX, new->ma = <%p>", (unsigned long)frame->pa,
                  (void*)frame->ma);
    // On a conflict the new frame is not installed either. The entry goes blank, and a later
    // access to the page fills it from scratch.
    pe = emat_page_entry{};
    emat_generation++;
    return;
  }
  if (!frame) {
    pe = emat_page_entry{};
    return;
  }
  pe.frame = bias(frame);
  uint64_t ma = frame->ma ? bias(frame->ma) : 0;
  switch (axd->func) {
    case MMU_LOAD:
    case MMU_CACHE_LOAD:
    case MMU_CACHE_TOUCH:
    case MMU_CACHE_FLUSH:
    case MMU_CACHE_INVALIDATE:
    case MMU_CACHE_STORE:
      pe.load_ma = ma;
      break;
    // A store opens the page for loads as well, while the load cases above leave store_frame as it
    // was.
    case MMU_STORE:
      pe.store_frame = bias(frame);
      pe.load_ma = ma;
      break;
    case MMU_IFETCH:
      pe.load_ma = ma;
      pe.fetch_frame = bias(frame);
      break;
    default:
      mem_warning(2, "segment_set_frame : function = %s\n", MMUFunction_Label(axd->func));
      break;
  }
}

// The modes whose engine is the dynamic translator.
static bool translating_mode(int m) {
  return m == MEM_MODE_TURBO || m == MEM_MODE_TURBO_PERF || m == MEM_MODE_PTURBO ||
         m == MEM_MODE_TURBO_WARMUP;
}

// The entry of axd's page (its frame made when missing); the frame, or null
// when the page gets none. *msr: the MSR the entry was made under.
static frame_s* emat_enter(emat_s* E, ThreadState* T, AXD* axd, uint64_t* msr_out) {
  // The segment number of a hashed translation. The radix and real cases below replace it with one
  // taken from the address.
  uint64_t vsn = axd->vsid_unshifted >> 12;
  uint64_t source;
  bool relocated, radix = false;
  uint64_t LPID = ~0ull, PID = ~0ull;
  // A real access is keyed by its physical address, a translated one by its effective address.
  if (axd->xsrc == XSRC_REAL) {
    source = axd->pa;
    relocated = false;
  } else if (axd->xsrc == XSRC_XLATE) {
    source = axd->actual_ea;
    relocated = true;
    if (axd->Host_mode == HOST_MODE_RADIX || axd->Guest_mode == GUEST_MODE_RADIX)
      source &= 0x3FFFFFFFFFFFFFFFull;
    if (axd->Host_mode == HOST_MODE_RADIX) {
      // With a radix host the segment is named by the address itself, so LPID and PID have to tell
      // the address spaces apart. For 0xC000000012345000 the mask leaves 0x12345000, and the
      // number is 1.
      vsn = source >> 28;
      LPID = axd->effLPID;
      PID = axd->effPID;
      radix = true;
    }
  } else {
    mem_warning(2, "unknown xsrc(%d)", (int)axd->xsrc);
    return nullptr;
  }
  uint64_t page = source & ~0xFFFull;
  // For the larger segments, address bits 28 to 39 complete the number. Page 0x12345678000
  // contributes 0x234.
  if (axd->slb_b) vsn |= (page >> 28) & 0xFFF;
  uint8_t* ma = mem_resolve(T, axd->pa & ~0xFFFull);
  if (!ma) return nullptr;
  uint64_t* xlimit = mem_machine_turbo_xlimit(T);
  uint64_t floor = 8ull * mem_machine_thread_count(T);
  // The limit is raised to at least eight mappings per thread, so 4 threads get 32 or more. The
  // check may zap all EMATs, segments and frames, so it has to come before the lookups below,
  // whose pointers would otherwise dangle.
  if (xlimit) {
    if (*xlimit < floor) *xlimit = floor;
    utils_check((int)*xlimit);
  }
  frame_s* frame = ipt_lookup(ipt_of(E->owner), ma, 1, 0, axd);
  if (!frame) return nullptr;
  // Only probes. A missing second table is made later by emat_set_segment, once there is a segment
  // to put in it.
  uint64_t* l2 = emat_lookup_segs(E, page, 0);
  segment_s* segment = l2 ? unbias<segment_s>(l2[(page >> 28) & 0x3FFFF]) : nullptr;
  uint64_t msr = quiet_reg(T, MREG_MSR);
  if (!segment) {
    int K = 0, N = 0, V = 0, B = 0;
    if (relocated) {
      // Problem state takes its key from bit 0x4, other states from bit 0x8. The key becomes part
      // of the segment's identity, so the two states do not share a segment when the bits differ.
      K = (msr & MEM_MSR_PR) ? ((axd->ks_kp_pp & 0x4) ? 1 : 0) : ((axd->ks_kp_pp & 0x8) ? 1 : 0);
      N = (axd->ks_kp_pp & 0x10) ? 1 : 0;
      V = 1;
      B = axd->slb_b ? 1 : 0;
    } else {
      // Real segments are named by the physical address, with the flags left at zero.
      vsn = page >> 28;
    }
    segment = segtab_lookup(segtab_of(E->owner), T, vsn, 0, K, N, V, B, radix ? 1 : 0, LPID, PID,
                            axd->func == MMU_IFETCH, 1);
    if (!segment) return nullptr;
    emat_set_segment(E, page, segment);
    // Nodes given up by an invalidation are used again before new memory is allocated.
    emat_entry_s* node = E->free_entries;
    if (node)
      E->free_entries = node->next;
    else
      node = static_cast<emat_entry_s*>(malloc(sizeof(emat_entry_s)));
    if (node) {
      // Rounded down to 256 MB, the reach of one slot in the second table. The invalidating
      // functions use this address to find the slot again.
      node->ea = source & ~0xFFFFFFFull;
      node->next = E->segments;
      E->segments = node;
    }
  }
  // In real mode a frame found by its host page but made for another
  // physical page is an alias of it (two physical pages backed by one host
  // page): it keeps its first physical address and serves both.
  if (relocated && (segment->KNVB_vsid & 0xFFFFFFFFFFFFFull) != (vsn & 0xFFFFFFFFFFFFFull)) {
    mem_warning(2, "emat_add : mappped vsid = 0x%016lX, va = 0x%016lX, is_bat = %d",
                (unsigned long)segment->KNVB_vsid, (unsigned long)vsn, 0);
  }
  frame->last_thread = T;
  int mode64 = (msr & MEM_MSR_SF) ? 1 : 0, modeLE = (msr & MEM_MSR_LE) ? 1 : 0;
  segment_set_frame(segment, frame, page, axd, mode64, modeLE);
  // Translated stores write the host page directly, which only plain RAM
  // allows: another device backed by host memory (the ROM) has a write
  // routine of its own (the ROM's refuses), which a store must reach through
  // the interpreter. Its loads and fetches keep their slots.
  if (axd->func == MMU_STORE && !mem_plain_ram_page(T, axd->pa & ~0xFFFull))
    segment->pages[(page >> 12) & 0xFFFF].store_frame = 0;
  *msr_out = msr;
  return frame;
}

void emat_add(emat_s* E, ThreadState* T, AXD* axd) {
  uint64_t msr = 0;
  frame_s* frame = emat_enter(E, T, axd, &msr);
  if (!frame) return;
  frame_update_for_sm_handling(frame, axd, T);
  // The translating modes translate a page when it is first fetched; the
  // interpreters leave it for translated code to ask for when a translating
  // mode runs it (the run loop translates a missing page then).
  if (axd->func == MMU_IFETCH && translating_mode(mem_machine_mode(T)))
    frame_xlate(frame, (msr & MEM_MSR_SF) ? 1 : 0, (msr & MEM_MSR_LE) ? 1 : 0);
}

// Makes the same entry as emat_add but stops there: the frame gets no frame_update_for_sm_handling
// call and no translation.
void emat_add_unaccessed(emat_s* E, ThreadState* T, AXD* axd) {
  uint64_t msr = 0;
  emat_enter(E, T, axd, &msr);
}

// --- emptying ----------------------------------------------------------------------------

void emat_invalidate_all(emat_s* e, int keep_zero, const char*) {
  if (e->segments) emat_generation++;
  emat_entry_s** link = &e->segments;
  while (*link) {
    emat_entry_s* n = *link;
    if (keep_zero && n->ea == 0) {
      link = &n->next;
      continue;
    }
    *link = n->next;
    // The slot is cleared while the node still holds the address, before the node moves to the
    // free list.
    if (e->table) emat_set_segment(e, n->ea, nullptr);
    n->next = e->free_entries;
    e->free_entries = n;
  }
}

void EMAT_INVALIDATE_EA(ThreadState* T, uint64_t address, const char*) {
  if (!T) return;
  emat_s** emats = mem_thread_emats(T);
  if (!emats) return;
  uint64_t r = address & ~0xFFFFFFFull;
  for (int i = 0; i < EMAT_COUNT; i++) {
    emat_s* e = emats[i];
    if (!e) continue;
    emat_entry_s** link = &e->segments;
    while (*link) {
      emat_entry_s* n = *link;
      // Compares only the bits from 40 up, so the whole terabyte around the address goes. Address
      // 0x12345678000 drops the listed segments from 0x10000000000 up to 0x1FFFFFFFFFF, in this
      // thread's EMATs only.
      if ((n->ea >> 40) == (r >> 40)) {
        emat_generation++;
        *link = n->next;
        if (e->table) emat_set_segment(e, n->ea, nullptr);
        n->next = e->free_entries;
        e->free_entries = n;
      } else {
        link = &n->next;
      }
    }
  }
}

void EMAT_INVALIDATE_ALL(ThreadState* T, int, const char* why) {
  if (!T) return;
  emat_s** emats = mem_thread_emats(T);
  if (!emats) return;
  for (int i = 0; i < EMAT_COUNT; i++)
    if (emats[i]) emat_invalidate_all(emats[i], 0, why);
}

// Works on the whole machine in two passes. The EMATs of the threads let go of their segments
// first, and only then are the segments of the machine's maps unmapped.
void EMAT_TLBIA(ThreadState* T, const char* why) {
  if (!T) return;
  for (uint32_t i = 0;; i++) {
    ThreadState* t = mem_machine_thread(T, i);
    // A null thread marks the end of the list.
    if (!t) break;
    EMAT_INVALIDATE_ALL(t, 0, why);
  }
  GenericMachine* M = mem_thread_machine(T);
  for (segtab_struct* st : all_segtabs)
    if (mem_mcm_machine(st->owner) == M) segtab_remove_segs(st);
}

// The end is exclusive, and a page touched only in part is dropped whole. From 0xFFFF000 to
// 0x10001000 the pages are 0xFFFF and 0x10000: the last page of segment 0 and the first of segment
// 1.
void EMAT_INVALIDATE_REAL_PAGES(ThreadState* T, uint64_t start, uint64_t end) {
  if (!T || end <= start) return;
  GenericMachine* M = mem_thread_machine(T);
  uint64_t first = start >> 12, last = (end - 1) >> 12;  // pages, inclusive
  for (segtab_struct* st : all_segtabs) {
    if (mem_mcm_machine(st->owner) != M) continue;
    for (uint64_t vsn = first >> 16; vsn <= last >> 16; vsn++) {
      auto it = st->buckets.find(vsn & 0xFFFFF);
      if (it == st->buckets.end()) continue;
      uint64_t from = vsn == first >> 16 ? first & 0xFFFF : 0;
      uint64_t to = vsn == last >> 16 ? last & 0xFFFF : EMAT_SEGMENT_PAGES - 1;
      // The walk does not stop at the first match, because segments with the same number can exist
      // for different EMATs or register values.
      for (segment_s* s = it->second; s; s = s->next) {
        // Real-mode segments carry no flags: their key is the segment number.
        if (s->KNVB_vsid != vsn) continue;
        emat_generation++;
        // Blanking the entries inside the segment is enough: the EMATs point at the segment
        // itself, so they see the change without being touched.
        for (uint64_t p = from; p <= to; p++) s->pages[p] = emat_page_entry{};
      }
    }
  }
}

void emat_clear(emat_s* e) {
  emat_generation++;
  // Has to run while the tables are still mapped, since it clears slots in them. It also moves the
  // nodes to the free list, which the next loop releases.
  emat_invalidate_all(e, 0, "free");
  while (e->free_entries) {
    emat_entry_s* n = e->free_entries;
    e->free_entries = n->next;
    free(n);
  }
  while (e->tables) {
    emat_entry2_s* n = e->tables;
    e->tables = n->next;
    utils_unmap(n->table, L2_BYTES);
    free(n);
  }
  if (e->table) utils_unmap(e->table, L1_BYTES);
  // Null tells emat_prep to map a new table, so the EMAT can be used again after a zap.
  e->table = nullptr;
}

void emat_free(emat_s* e) {
  if (!e) return;
  // Taken off the list before the memory goes, so that a later zap does not walk into it.
  for (emat_s** link = &all_emats; *link; link = &(*link)->next)
    if (*link == e) {
      *link = e->next;
      break;
    }
  emat_clear(e);
  free(e);
}

// Empties the EMATs of all threads and machines, then the segments, then the frames. Each step
// removes what points at the things the next one releases.
void EMAT_ZAP_(const char*, const char*, int) {
  zap_count++;
  for (emat_s* e = all_emats; e; e = e->next) emat_clear(e);
  SEGTAB_REMOVE_SEGS();
  ipt_remove_all_frames();
  emat_generation++;
}

// The address does not narrow the work: one physical page costs a full zap.
void EMAT_ZAP_PA_(uint64_t, const char* why, const char* file, int line) {
  EMAT_ZAP_(why, file, line);
}
void EMAT_ZAP_MA_(void*, const char* why, const char* file, int line) {
  EMAT_ZAP_(why, file, line);
}

void segtab_tlbie(void* segtab, ThreadState* T, uint64_t rb, int vsid_bits, int offset_bits,
                  int is) {
  // A nonzero is widens the request to everything on the machine, whatever rb holds.
  if (is != 0) {
    EMAT_TLBIA(T, "is != 0");
    return;
  }
  auto* st = static_cast<segtab_struct*>(segtab);
  if (!st) return;
  uint64_t first, count;
  if (offset_bits < 12) {
    mem_warning(2, "offset_bits = %d", offset_bits);
    first = (rb & 0xFFFF000) >> 12;
    count = 1;
  } else if (offset_bits > 28) {
    mem_warning(2, "offset_bits = %d", offset_bits);
    first = 0;
    count = EMAT_SEGMENT_PAGES;
  } else {
    uint64_t size = 1ull << offset_bits;
    // Rounds the page down to the start of its large page. With offset_bits at 16 and rb at
    // 0x12345000, the first page is 0x2340 and the count is 16. At 28 the mask becomes 0 and the
    // whole segment is covered.
    first = ((rb & 0xFFFFFFF) & (0x10000000 - size)) >> 12;
    count = 1ull << (offset_bits - 12);
  }
  uint64_t vsn = rb >> 28;
  // The test for 64 avoids a shift by the full width of the type, which C++ leaves undefined.
  uint64_t mask = vsid_bits >= 64 ? ~0ull : ((1ull << vsid_bits) - 1);
  vsn &= mask;
  auto it = st->buckets.find(vsn & 0xFFFFF);
  if (it == st->buckets.end()) return;
  for (segment_s* s = it->second; s; s = s->next) {
    // The flags are stripped from the key, so the segments match whatever protection bits they
    // were made under.
    if (((s->KNVB_vsid & 0xFFFFFFFFFFFFFull) & mask) != vsn) continue;
    emat_generation++;
    // The second bound keeps a run of pages from going past the end of the segment's array.
    for (uint64_t p = first; p < first + count && p < EMAT_SEGMENT_PAGES; p++)
      s->pages[p] = emat_page_entry{};
  }
}

void* segtab_new() {
  auto* t = new segtab_struct{nullptr, {}};
  all_segtabs.push_back(t);
  return t;
}

void SEGTAB_REMOVE_SEGS() {
  for (segtab_struct* st : all_segtabs) segtab_remove_segs(st);
}

// The segments are unmapped first, then the table leaves the list that EMAT_TLBIA walks, and only
// then is it deleted.
void segtab_free(void* segtab) {
  auto* st = static_cast<segtab_struct*>(segtab);
  if (!st) return;
  segtab_remove_segs(st);
  std::erase(all_segtabs, st);
  delete st;
}

// --- mappings and statistics --------------------------------------------------------------

void* utils_mmap(const char* name, size_t length, int protection, int reserve, void* fallback) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | (reserve ? 0 : MAP_NORESERVE);
  void* p = mmap(nullptr, length, protection, flags, -1, 0);
  if (p == MAP_FAILED) {
    mem_error("can't allocate %s (%d bytes)\n", name, (int)length);
    return fallback;
  }
  live_mappings++;
  return p;
}

// Lets code that maps memory in another way keep the count right, with a negative delta for an
// unmap.
void utils_note_mapping(int delta) { live_mappings += delta; }

void utils_unmap(void* address, size_t length) {
  if (!address) return;
  // Counted down even when the memory stays mapped until exit, so the statistics do not depend on
  // that choice.
  live_mappings--;
  // At exit the system unmaps everything in one go.
  if (!mem_memory_kept_until_exit()) munmap(address, length);
}

void utils_check(int limit) {
  // With a baseline of 100 and a limit of 32, a count of 132 passes and 133 zaps. What survives
  // the zap becomes the new baseline, so mappings that a zap cannot release do not trigger it
  // again on the next call.
  if ((int32_t)(live_mappings - check_baseline) > limit) {
    EMAT_ZAP_("utils_check", __FILE__, __LINE__);
    check_baseline = live_mappings;
  }
}

// Resets what it prints, so the figures count from the previous report.
void EMAT_KIPS() {
  if (zap_count || pa_zap_count) {
    mem_print(" [%lld Zaps  %lld PA-Zaps]", zap_count, pa_zap_count);
    zap_count = 0;
    pa_zap_count = 0;
  }
  UTILS_KIPS();
}

void UTILS_KIPS() {
  // Prints only when a zap from utils_check has moved the baseline. The number is the count of
  // mappings that outlived that zap.
  if (check_baseline != reported_baseline) {
    mem_print(" [%d leaks]", (int)check_baseline);
    reported_baseline = check_baseline;
  }
}

void EMAT_NL(int indent) { mem_print("\n|%*s", indent, ""); }

void emat_dump(emat_s* e, int indent) {
  EMAT_NL(indent);
  mem_print("%s#%d:", emat_name(e), emat_num(e));
  for (emat_entry_s* n = e->segments; n; n = n->next) {
    EMAT_NL(indent + 4);
    mem_print("ea = 0x%016lX", (unsigned long)n->ea);
    // Looks without creating, so a dump does not add second tables to the EMAT.
    uint64_t* l2 = e->table ? emat_lookup_segs(e, n->ea, 0) : nullptr;
    segment_s* s = l2 ? unbias<segment_s>(l2[(n->ea >> 28) & 0x3FFFF]) : nullptr;
    if (s) segment_dump(s, indent + 8);
  }
}

void segment_dump(segment_s* s, int indent) {
  EMAT_NL(indent);
  mem_print("KNVB_vsid = 0x%016lX", (unsigned long)s->KNVB_vsid);
  for (uint64_t i = 0; i < EMAT_SEGMENT_PAGES; i++) {
    const emat_page_entry& pe = s->pages[i];
    // Blank entries are skipped, so a segment with few pages in use gives a short dump.
    if (!pe.store_frame && !pe.load_ma && !pe.fetch_frame && !pe.frame) continue;
    EMAT_NL(indent + 4);
    mem_print("off = 0x%016lX", (unsigned long)(i * 4096));
    if (pe.store_frame)
      mem_print(" store_pa = 0x%016lX", (unsigned long)unbias<frame_s>(pe.store_frame)->pa);
    if (pe.load_ma) mem_print(" load_ma = <%p>", (void*)unbias<uint8_t>(pe.load_ma));
    if (pe.fetch_frame)
      mem_print(" fetch_pa = 0x%016lX", (unsigned long)unbias<frame_s>(pe.fetch_frame)->pa);
    if (pe.frame) mem_print(" frame_pa = 0x%016lX", (unsigned long)unbias<frame_s>(pe.frame)->pa);
  }
}
