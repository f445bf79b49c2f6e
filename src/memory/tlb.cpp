// TLB creation and release.
#include "memory/tlb.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory/hpt_search.h"
#include "memory/mem_env.h"

// Models a set-associative translation cache whose entries hold either hashed page-table PTEs or
// radix PTEs. The entries form one flat array with the ways of a class side by side. Lookups,
// fills and invalidations must derive the same class and tag from an address and page size, or an
// entry becomes unreachable. A hashed miss can return a hint naming the way to fill, and the fill
// functions evict what they overwrite. Hits and fills share the replacement state, an LRU clock or
// a randomizer. TLB_Create builds the table before any other call and TLB_Quit releases it.
const char* const TLB_REPL_POLICY_NAMES[2] = {"RANDOM", "LRU"};

namespace {
// Returns the exponent of a power of two, so 1024 gives 10, and -1 for zero, negative values and
// anything else. Clearing the lowest set bit with v & (v - 1) leaves zero just for powers of two.
int log2_exact(int v) {
  if (v <= 0 || (v & (v - 1))) return -1;
  int n = 0;
  while ((1 << n) < v) n++;
  return n;
}
}  // namespace

// Returns null, after reporting an error, for a bad geometry or a failed allocation. The
// power-of-two rule matters because class and entry numbers are formed with shifts and masks
// throughout, not with division.
TLB* TLB_Create(ProcessorState* P, MCM* mcm, const char* owner, int letter, int kind, int entries,
                int associativity, int repl_policy, int tlbie_clears_class) {
  // This kind has a fixed shape, so the caller's sizes are ignored: 1024 entries of 4 ways give
  // 256 classes, matching the 8-bit class number TLB_Hash_Class makes for it.
  if (kind == TLB_Nivra) {
    entries = 1024;
    associativity = 4;
  }
  int le = log2_exact(entries), la = log2_exact(associativity);
  if (le < 0 || la < 0 || associativity > entries) {
    mem_error("TLB %s: %d entries of %d ways is not a power-of-two geometry", owner ? owner : "",
              entries, associativity);
    return nullptr;
  }
  // Zeroed memory is the valid starting state: each entry has _V clear and an empty nmmu_xlate
  // list, the clock is 0 and no trigger is attached.
  TLB* t = static_cast<TLB*>(calloc(1, sizeof(TLB)));
  TLB_ENTRY_t* e = static_cast<TLB_ENTRY_t*>(calloc((size_t)entries, sizeof(TLB_ENTRY_t)));
  char name[256];
  snprintf(name, sizeof name, "%s_%cTLB", owner ? owner : "<unknown>", letter);
  char* n = strdup(name);
  // The three allocations are checked together. Since free accepts null, whichever ones succeeded
  // are released without tracking which one failed.
  if (!t || !e || !n) {
    free(t);
    free(e);
    free(n);
    mem_error("can't allocate TLB");
    return nullptr;
  }
  t->PS = P;
  t->mcm = mcm;
  t->name = n;
  t->kind = (TLB_KIND)kind;
  t->repl_policy = repl_policy;
  t->tlbie_clears_class = tlbie_clears_class;
  t->entries = entries;
  t->associativity = associativity;
  t->log2_entries = le;
  t->log2_assoc = la;
  t->tlbe = e;
  // The index is the entry's fixed position in the array. Refills pass it back as the slot number
  // and triggers print it, so nothing may change it later.
  for (int i = 0; i < entries; i++) e[i].index = i;
  return t;
}

// Drops just the valid bits. Tags, PTE copies, nmmu_xlate lists and the LRU clock stay as they
// were, unlike in TLB_Clear, which also frees the lists and resets the clock.
void TLB_Clear_All(TLB* t) {
  if (!t) return;
  for (int i = 0; i < t->entries; i++) t->tlbe[i]._V = 0;
}

void TLB_Quit(TLB* t) {
  // At process exit every entry would be read only to free nothing: the
  // system takes the memory back.
  if (!t || mem_memory_kept_until_exit()) return;
  for (int i = 0; i < t->entries; i++) {
    nmmu_mapping* m = t->tlbe[i].nmmu_xlate;
    while (m) {
      // The link has to be read before the node is freed.
      nmmu_mapping* next = m->next;
      free(m);
      m = next;
    }
  }
  free(t->tlbe);
  free(t->name);
  // The trigger and its tcl_proc string belong to the TLB and are freed with it, so both must come
  // from malloc or a relative of it.
  if (t->trig) {
    free(t->trig->tcl_proc);
    free(t->trig);
  }
  free(t);
}

// ---------------------------------------------------------------------------
// Congruence classes, tags and masks.

namespace {

// Clears the top two address bits, so effective addresses that differ only there produce the same
// radix tag.
constexpr uint64_t RADIX_TAG_MASK = 0x3FFFFFFFFFFFFFFFull;

// Shifting a 64-bit value by 64 is undefined in C++, hence the separate answer for 64 bits and
// more.
uint64_t low_mask(int bits) { return bits >= 64 ? ~0ull : ((1ull << bits) - 1); }

// All bits except 3 to p - 1.
uint64_t match_mask(int p) { return ~((8ull << (p - 3)) - 8); }

bool nivra_kind(const TLB* t) { return t->kind == TLB_Nivra || t->kind == TLB_Nivra_NMMU; }

// First way of a class. The mask wraps class numbers that are too large: with 1024 entries of 4
// ways, class 5 starts at entry 20 and class 256 wraps to entry 0.
TLB_ENTRY_t* class_base(TLB* t, uint32_t cclass) {
  uint32_t first = (cclass << t->log2_assoc) & (uint32_t)(t->entries - 1);
  return &t->tlbe[first];
}

uint32_t pluvet_class(TLB* t, uint64_t v, EA ea, int p, int s) {
  int c = t->log2_entries - t->log2_assoc;
  uint64_t va = s == 40 ? ((v << 28) | (ea & low_mask(40))) : ((v << 16) | (ea & low_mask(28)));
  uint64_t k = (ea & low_mask(28)) & ~low_mask(p + c);
  int shift = 28 - c;
  // The shift turns negative when there are more than 28 class bits, and a negative shift count is
  // undefined, so that case shifts left instead.
  uint64_t hi = shift >= 0 ? ((va & k) >> shift) : ((va & k) << -shift);
  // The folded-in high bits skip the low four positions, so the low four class bits come straight
  // from the page number. The final mask keeps the result within the number of classes.
  return (uint32_t)((((va >> p) & low_mask(c)) ^ (hi & ~15ull)) & low_mask(c));
}

// Offset of ea within its segment, low p bits cleared.
uint64_t seg_offset(EA ea, int p, int s) { return (ea & low_mask(s)) & ~low_mask(p); }

uint64_t hashed_tag(const PTE* pte, EA ea, int p, int s, uint32_t lp) {
  // The bits of the upper word from 7 up land at 23, the same place where search_hashed_set puts
  // them with v << 16. In bits 23 to 27 they overlap the segment offset, which is why the parts
  // are ORed. The page-size bits use positions 0 to 2, which match_mask keeps.
  return ((pte->upper >> 7) << 23) | seg_offset(ea, p, s) | ((pte->upper & 0x4) ? 4 : 0) | lp;
}

uint64_t pluvet_tag(const PTE* pte, EA ea, uint32_t lp) {
  // This layout sits one bit lower than hashed_tag: address bits 12 to 22 go to 11 to 21, the
  // upper word follows from 22, the large-page flag is bit 1 and LP starts at bit 0.
  // Pluvet_TLB_FindMapping and invalidate_pluvet build their compare values in the same form.
  return ((ea & 0x7FF000) >> 1) | lp | ((pte->upper >> 7) << 22) | (((pte->upper >> 2) & 1) << 1);
}

uint64_t radix_tag(EA ea, int p) {
  // The three low bits carry the page-size code, so entries of different sizes at the same address
  // get different tags.
  return ((ea & ~low_mask(p)) & RADIX_TAG_MASK) | Radix_derive_AP_field(p);
}

// The format attribute lets the compiler check the arguments, which is why callers cast 64-bit
// values to unsigned long for %lX.
void trigger(TLB* t, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trigger(TLB* t, const char* format, ...) {
  // Leaves before any formatting when no trigger is armed, as this runs on each hit, fill and
  // invalidation. Longer messages are cut to fit the buffer.
  if (!t->trig || !t->trig->enable || !t->trig->tcl_proc) return;
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  mem_tlb_trigger(t, text);
}

// Replacement state after a hit.
void touch(TLB* t, TLB_ENTRY_t* e) {
  // Under the random policy a hit just steps the counter that replacement_way reads; time stamps
  // play no part in the choice.
  if (t->repl_policy == TLB_REPL_RANDOM_POLICY) {
    t->TLB_randomizer = (t->TLB_randomizer + 1) % t->associativity;
    return;
  }
  e->tlb_time_of_last_use = t->TLB_clock;
  // When the clock wraps to 0, new stamps would look older than existing ones. All stamps are
  // therefore cleared, the entry just hit gets 1 and the clock resumes at 2, so that entry remains
  // the newest while the order among the others is lost.
  if (++t->TLB_clock == 0) {
    for (int i = 0; i < t->entries; i++) t->tlbe[i].tlb_time_of_last_use = 0;
    e->tlb_time_of_last_use = 1;
    t->TLB_clock = 2;
  }
}

// The way a fill of the class would take.
int replacement_way(TLB* t, TLB_ENTRY_t* set) {
  // The random policy does not look for an empty way, so it can displace a valid entry while
  // another way is free.
  if (t->repl_policy == TLB_REPL_RANDOM_POLICY) return t->TLB_randomizer % t->associativity;
  int best = 0;
  for (int w = 0; w < t->associativity; w++) {
    // An invalid way wins at once, so stamps are compared just among valid ways. The strict
    // comparison below gives ties to the lowest way.
    if (!set[w]._V) return w;
    if (set[w].tlb_time_of_last_use < set[best].tlb_time_of_last_use) best = w;
  }
  return best;
}

uint32_t index_of(TLB* t, uint32_t cclass, int way) {
  // Encodes a slot as the class number above a one-hot way field whose top bit means way 0. With 4
  // ways, class 5 and way 1 give (5 << 4) | (1 << 2) = 0x54, which TLB_Get_Entry_Index turns back
  // into entry 21.
  return (cclass << t->associativity) | (1u << (t->associativity - 1 - way));
}

// Chooses the way a fill would take without changing the replacement state, so asking twice with
// no hit or fill between gives the same answer.
uint32_t hint_of(TLB* t, uint32_t cclass) {
  TLB_ENTRY_t* set = class_base(t, cclass);
  int way = replacement_way(t, set);
  if (way >= t->associativity) {
    mem_warning(1, "TLB_Define_Replacement_Hint: internal TLB set > tlb associativity: 0x%03X",
                way);
    way = 0;
  }
  return index_of(t, cclass, way);
}

void free_nmmu_list(TLB_ENTRY_t* e) {
  nmmu_mapping* m = e->nmmu_xlate;
  while (m) {
    nmmu_mapping* next = m->next;
    free(m);
    m = next;
  }
  // Without this reset, the next eviction of the entry would walk and free the same nodes again.
  e->nmmu_xlate = nullptr;
}

}  // namespace

// Page-size code for the low three bits of a radix tag. A radix tlbie supplies the same code in RB
// bits 5 to 7, and invalidate_page compares it with the stored tag, so these values must agree
// with what the instruction carries.
uint32_t Radix_derive_AP_field(int page_shift) {
  switch (page_shift) {
    case 12:
      return 0;
    case 16:
      return 5;
    case 21:
      return 1;
    case 30:
      return 2;
    default:
      mem_warning(
          1,
          "Radix_derive_AP_field: Unknown page_offset_bits=%d, defaulting to AP = 000 (4KB page)",
          page_shift);
      return 0;
  }
}

// Gives the class for a hashed translation. v must hold the segment number from bit 12 up for
// 28-bit segments and from bit 24 up for 40-bit ones. Unsupported sizes are reported and fall into
// class 0 instead of stopping the lookup.
uint32_t TLB_Hash_Class(TLB* t, uint64_t v, EA ea, int p, int s) {
  if (t->kind == TLB_Pluvet_PPU) return pluvet_class(t, v, ea, p, s);
  if (s != 28 && s != 40) {
    mem_error("Nivra TLB hash has s=%d (should only be 28 or 40)", s);
    return 0;
  }
  uint64_t o = seg_offset(ea, p, s);
  uint64_t w = s == 28 ? v >> 12 : v >> 24;
  uint64_t h, l;
  switch (p) {
    case 12:
      h = w ^ (o >> 16);
      l = o >> 12;
      break;
    case 16:
      h = w ^ (o >> 20);
      l = o >> 16;
      break;
    case 24:
      // A 16MB page in a 28-bit segment has just address bits 24 to 27 as its page number, and l
      // uses all four, so nothing is left to mix into h.
      h = s == 28 ? w : (w ^ (o >> 28));
      l = o >> 24;
      break;
    case 34:
      // A page of 2^34 bytes cannot fit in a segment of 2^28.
      if (s == 28) {
        mem_warning(1, "Nivra TLB hash has (s=28) has offset_bits = %d", p);
        return 0;
      }
      h = w ^ (o >> 35);
      l = o >> 34;
      break;
    default:
      if (s == 28)
        mem_warning(1, "Nivra TLB hash has (s=28) has offset_bits = %d", p);
      else
        mem_error("Nivra TLB hash has (s=40) has offset_bits = %d", p);
      return 0;
  }
  uint64_t hbits = t->kind == TLB_Nivra_NMMU ? 0x1F : 0xF;
  // For p = 12, s = 28, v = 0x5000 and ea = 0x23000, w is 5, h is 5 ^ 2 = 7 and l ends in 3,
  // giving class 0x73. The NMMU kind keeps one more bit of h, for 512 classes instead of 256.
  return (uint32_t)(((h & hbits) << 4) | (l & 0xF));
}

// Radix counterpart of TLB_Hash_Class. The page size takes part in the hash, so a lookup that does
// not know the size has to try each one.
uint32_t TLB_Radix_Class(TLB* t, EA ea, int p, uint32_t lpid, uint32_t pid) {
  if (p != 12 && p != 16 && p != 21 && p != 30) {
    mem_error("Nivra TLB hash (radix) has offset_bits = %d", p);
    return 0;
  }
  uint64_t e = ea & ~low_mask(p);
  uint64_t h = (e >> (p + 4)) ^ ((uint64_t)lpid >> 20);
  uint64_t l = (e >> p) ^ ((uint64_t)pid >> 12);
  uint64_t hbits = t->kind == TLB_Nivra_NMMU ? 0x1F : 0x7;
  // With lpid and pid 0, p = 16 and ea = 0x123450000, the page number is 0x12345. Its low digit
  // gives l = 5 and the next bits give h = 0x1234 & 7 = 4, so the TLB_Nivra class is 0x45.
  return (uint32_t)(((h & hbits) << 4) | (l & 0xF));
}

// ---------------------------------------------------------------------------
// Lookup.

namespace {

// The page-table compare mask of a page shift: the AVA bits the shift
// leaves (up to 56), H and V.
uint64_t pte_compare_mask(ThreadState* T, int p) {
  // For 4KB pages 77 - 12 is 65, capped at 56, which leaves bits 7 and up to be compared.
  int e = 77 - p < 56 ? 77 - p : 56;
  uint64_t mask = ~low_mask(63 - e);
  // In the new format bits 52 and up of the upper word are left out of the comparison, so
  // pte_recheck adds the segment size field there for the old format alone.
  if (PTE_New_Format(T)) mask &= low_mask(52);
  return mask | 3;
}

// The PTE of a hashed way checked against the caller's segment, as the
// page-table search compares it.
bool pte_recheck(const TLB_ENTRY_t* e, IOPDesc* iop, AXD* axd, uint64_t v, EA ea, int p,
                 uint32_t func, SLB* slbe) {
  // Callers without an instruction or segment entry get the tag match alone.
  if (!slbe || !iop) return true;
  ThreadState* T = mem_iop_thread(iop);
  // Builds the upper word the PTE should have: the valid bit set, and address bits 23 to 27 placed
  // at bits 7 to 11. The H bit stays out because fills clear it in the stored copy.
  uint64_t value = v | 1 | (((ea & ~low_mask(p)) >> 16) & 0xF80);
  if (!PTE_New_Format(T)) value |= (uint64_t)slbe->B << 62;
  uint64_t mask = pte_compare_mask(T, p);
  return PPC_MMU_Compare_PTE_Entry(iop, axd, &e->tlb_pte, value & mask, mask, func, slbe) != 0;
}

// Carries the arguments of the PTE check unchanged through both passes of TLB_FindMapping. A null
// iop or slbe turns the check off.
struct Recheck {
  IOPDesc* iop;
  AXD* axd;
  uint32_t func;
  SLB* slbe;
};

// Searches one class for one page size. A hit updates the replacement state; a miss leaves it
// alone and writes the hint if the caller asked for one.
TLB_ENTRY_t* search_hashed_set(TLB* t, uint64_t v, EA ea, int p, uint32_t lpid, int s, uint32_t lp,
                               int* hint, const Recheck& rc) {
  uint32_t cclass = TLB_Hash_Class(t, v, ea, p, s);
  TLB_ENTRY_t* set = class_base(t, cclass);
  uint64_t m = match_mask(p);
  // Must reproduce hashed_tag bit for bit under the mask: segment number from v, offset from ea,
  // then 4 for any page above 4KB and the LP value.
  uint64_t value = ((v << 16) | seg_offset(ea, p, s) | (p == 12 ? 0 : 4) | lp) & m;
  for (int w = 0; w < t->associativity; w++) {
    TLB_ENTRY_t* e = &set[w];
    if (!e->_V || e->radix || e->tlb_lpidr != lpid || e->segment_size != s ||
        (e->tag & m) != value || e->hash_page_offset_bits != p ||
        !pte_recheck(e, rc.iop, rc.axd, v, ea, p, rc.func, rc.slbe))
      continue;
    touch(t, e);
    trigger(t,
            "op find ea 0x%016lX entry %d tag 0x%016lX match {tag 0x%016lX mask 0x%016lX lpidr %d} "
            "result success",
            (unsigned long)ea, e->index, (unsigned long)e->tag, (unsigned long)value,
            (unsigned long)m, (int)lpid);
    return e;
  }
  if (hint) *hint = (int)hint_of(t, cclass);
  return nullptr;
}

}  // namespace

TLB_ENTRY_t* TLB_FindMapping(TLB* t, AXD* axd, uint64_t v, EA ea, int p, uint32_t lpid, int s,
                             uint32_t lp, int* hint, IOPDesc* iop, uint32_t func, SLB* slbe) {
  if (!t) return nullptr;
  Recheck rc{iop, axd, func, slbe};
  TLB_ENTRY_t* e = search_hashed_set(t, v, ea, p, lpid, s, lp, hint, rc);
  // A translation may be stored under a larger page than the caller's; TLB_AddMapping, for one,
  // can turn a fill into a 64KB entry. After a miss, 4KB is retried as 64KB and 64KB as 16MB.
  if (!e && (p == 12 || p == 16)) {
    int bigger = p == 12 ? 16 : 24;
    // The retry's hint is thrown away, so the caller's hint still names a way in the class of the
    // page size it asked for.
    int second_hint = 0;
    e = search_hashed_set(t, v, ea, bigger, lpid, s, lp, &second_hint, rc);
  }
  return e;
}

// Confirms that an entry already found fits the wanted PTE value and segment. A mismatch, a null
// entry or a null iop gives a warning and 0; the entry itself is not changed.
int TLB_Should_Match_EA(IOPDesc* iop, AXD* axd, uint64_t value, int, uint32_t func, SLB* slbe,
                        TLB_ENTRY_t* e) {
  if (iop && e) {
    uint64_t mask = pte_compare_mask(mem_iop_thread(iop), e->hash_page_offset_bits);
    if (((e->tlb_pte.upper & ~0x2ull) & mask) == (value & mask) &&
        PTE_Segment_Match(iop, axd, func, &e->tlb_pte, slbe))
      return 1;
  }
  mem_warning(1, "We have found a TLB entry %d that does not seem to match what we wanted",
              e ? e->index : -1);
  return 0;
}

TLB_ENTRY_t* Pluvet_TLB_FindMapping(TLB* t, uint64_t v, EA ea, int p, uint32_t lpid, int s,
                                    uint32_t lp, int* hint) {
  if (!t) return nullptr;
  // Other kinds use the general search with no instruction or segment entry, so pte_recheck passes
  // each tag match there.
  if (t->kind != TLB_Pluvet_PPU)
    return TLB_FindMapping(t, nullptr, v, ea, p, lpid, s, lp, hint, nullptr, 0, nullptr);
  uint32_t cclass = pluvet_class(t, v, ea, p, s);
  TLB_ENTRY_t* set = class_base(t, cclass);
  int k = p + t->log2_entries - t->log2_assoc - 3;
  // Drops tag bits 2 to k + 1. For 4KB pages and 8 class bits k is 17, so bits 2 to 18 go; as the
  // tag sits one bit below the address, these cover address bits up to 19, the ones the class
  // number already accounts for. The test on k avoids a shift beyond the word width.
  uint64_t mask = k > 63 ? 3 : (~((4ull << k) - 4) & 0x7FFFFFFFFFFFull);
  uint64_t value = (lp | (((ea & 0x7FF000) >> 12) << 11) | (p == 12 ? 0 : 2)) & mask;
  for (int w = 0; w < t->associativity; w++) {
    TLB_ENTRY_t* e = &set[w];
    if (e->_V && e->tlb_lpidr == lpid && e->segment_size == s &&
        (e->tag & mask & 0x3FFFFF) == (value & 0x3FFFFF)) {
      touch(t, e);
      return e;
    }
  }
  if (hint) *hint = (int)hint_of(t, cclass);
  return nullptr;
}

// Finds a radix entry by trying the four page sizes from small to large, each in its own class.
// process_scoped must be exactly 0 or 1, because it is compared directly with the stored flag. No
// hint is returned on a miss, as the radix fill picks its own way.
TLB_ENTRY_t* TLB_FindMapping_Radix(TLB* t, AXD*, EA ea, int process_scoped, uint32_t lpid,
                                   uint32_t pid) {
  if (!t || !nivra_kind(t)) return nullptr;
  static const int shifts[4] = {12, 16, 21, 30};
  for (int p : shifts) {
    TLB_ENTRY_t* set = class_base(t, TLB_Radix_Class(t, ea, p, lpid, pid));
    uint64_t m = match_mask(p);
    uint64_t value = radix_tag(ea, p) & m;
    for (int w = 0; w < t->associativity; w++) {
      TLB_ENTRY_t* e = &set[w];
      if (!e->_V || !e->radix || e->tlb_lpidr != lpid || e->process_scoped != process_scoped ||
          e->page_offset_bits != p || (e->tag & m) != value ||
          (process_scoped && e->tlb_pid != pid))
        continue;
      touch(t, e);
      trigger(t,
              "op find ea 0x%016lX entry %d tag 0x%016lX match {tag 0x%016lX lpidr %d scope: %s} "
              "result success",
              (unsigned long)ea, e->index, (unsigned long)e->tag, (unsigned long)value, (int)lpid,
              process_scoped ? "process" : "partition");
      return e;
    }
  }
  trigger(t, "op find ea 0x%016lX match {tag 0x%016lX lpidr %d} result fail", (unsigned long)ea,
          (unsigned long)radix_tag(ea, 12), (int)lpid);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Fill.

int TLB_Add_Check(TLB* t, PA pa, IOPDesc* iop) {
  // Fills with no instruction behind them are not checked.
  if (!iop) return 1;
  ThreadState* T = mem_iop_thread(iop);
  uint64_t smf = mem_read_reg(T, MREG_SMFCTRL);
  // The two low register bits select which physical address bit marks a restricted page, and 0
  // turns the check off. With the value 2, an address with bit 48 set goes on to the MSR tests and
  // others are accepted here.
  static const int bit_of[4] = {-1, 44, 48, 46};
  int b = bit_of[smf & 3];
  if (b < 0 || !((pa >> b) & 1)) return 1;
  (void)t;
  if (!(mem_tlb_add_msr_check_bits(T) & MEM_MSR_S)) return 1;
  // A fill is refused just when the address is marked, the S bit is among the MSR bits to check
  // and the thread's MSR has S clear.
  return (mem_read_reg(T, MREG_MSR) & MEM_MSR_S) ? 1 : 0;
}

// Decodes the index format made by index_of into an array position. Malformed way fields bring a
// warning but still give an entry inside the table.
int TLB_Get_Entry_Index(TLB* t, uint32_t index) {
  // Number of meaningful index bits: for 1024 entries of 4 ways, 10 + 4 - 2 = 12, that is 8 class
  // bits and 4 way bits. Higher bits are ignored.
  int keep = t->log2_entries + t->associativity - t->log2_assoc;
  uint64_t idx = keep >= 32 ? index : (index & (uint32_t)low_mask(keep));
  uint32_t ways = (uint32_t)(idx & low_mask(t->associativity));
  uint64_t cclass = idx >> t->associativity;
  int b = 0;
  // With no way bit set b stays 0, which selects the last way of the class.
  if (ways == 0) {
    mem_warning(1, "TLB_Get_Entry_Index: No set specified in tlb_index=0x%08X", index);
  } else {
    if (ways & (ways - 1))
      mem_warning(1, "TLB_Get_Entry_Index: several sets specified in tlb_index=0x%08X", index);
    // The most significant way bit names the lowest way.
    for (b = t->associativity - 1; b > 0 && !((ways >> b) & 1); b--) {
    }
  }
  // Index 0x54 with 4 ways has class 5 and b = 2, so the entry is 5 * 4 + (3 - 2) = 21.
  int entry = (int)((cclass << t->log2_assoc) + (uint64_t)(t->associativity - 1 - b));
  return entry & (t->entries - 1);
}

// Takes a plain array position, not the encoded index. The entry is returned whether or not it is
// valid, so the caller has to look at _V.
TLB_ENTRY_t* TLB_FindIndexedMapping(TLB* t, int entry) {
  if (!t || entry < 0 || entry >= t->entries) return nullptr;
  return &t->tlbe[entry];
}

TLB_ENTRY_t* TLB_AddIndexedMapping(TLB* t, uint32_t index, const PTE* pte, EA ea, uint32_t lpid,
                                   int p, int s, uint32_t lp, PA pte_addr) {
  // The index here is an array position; encoded indexes must go through TLB_Get_Entry_Index
  // first. The mask wraps values beyond the table.
  TLB_ENTRY_t* e = &t->tlbe[index & (uint32_t)(t->entries - 1)];
  // Evicting first frees the old translation's nmmu_xlate list, which would otherwise stay
  // attached to the new one.
  if (e->_V) TLB_Evict_Entry(t, t->kind, e, LIBSIM_INV_REASON_REPLACEMENT);
  e->tlb_lpidr = lpid;
  // Validity comes from the PTE itself, so writing a PTE with bit 0 clear leaves the slot empty.
  e->_V = (pte->upper & 1) ? 1 : 0;
  e->segment_size = s;
  e->tag = t->kind == TLB_Pluvet_PPU ? pluvet_tag(pte, ea, lp) : hashed_tag(pte, ea, p, s, lp);
  e->radix = 0;
  e->process_scoped = 0;
  e->hash_page_offset_bits = p;
  e->pte_ra = pte_addr;
  // The H bit is cleared so that PTEs compare equal whichever hash group they came from.
  // TLB_AddMapping clears it too before comparing with a stored entry.
  e->tlb_pte.upper = pte->upper & ~0x2ull;
  e->tlb_pte.lower = pte->lower;
  // Stamps the fill without advancing the clock, so the next LRU hit receives the same stamp;
  // replacement_way settles the tie by way order.
  e->tlb_time_of_last_use = t->TLB_clock;
  trigger(t, "op add ea 0x%016lX entry %d tag 0x%016lX lpidr %d pte {0x%016lX 0x%016lX}",
          (unsigned long)ea, e->index, (unsigned long)e->tag, (int)lpid,
          (unsigned long)e->tlb_pte.upper, (unsigned long)e->tlb_pte.lower);
  return e;
}

// Installs a hashed translation while keeping at most one entry per tag, lpid and segment size in
// the class. Returns null when t or pte is missing or TLB_Add_Check refuses the address.
TLB_ENTRY_t* TLB_AddMapping(TLB* t, uint64_t v, EA ea, int, int p, uint32_t lpid, int s,
                            uint32_t lp, const PTE* pte, PA pte_addr, IOPDesc* iop) {
  if (!t || !pte) return nullptr;
  // Joins the page frame from the PTE with the offset from ea, using the caller's page size, to
  // get the address to be checked.
  PA ra = ((pte->lower & 0x0FFFFFFFFFFFF000ull) & ~low_mask(p)) | (ea & low_mask(p));
  if (!TLB_Add_Check(t, ra, iop)) return nullptr;
  // This PTE encoding makes the entry a 64KB one whatever size the caller gave. It must happen
  // before the class and tag are computed, since both depend on p.
  if ((pte->upper & 0x4) && ((pte->lower >> 12) & 0xFF) == 0x38) p = 16;
  uint32_t cclass = TLB_Hash_Class(t, v, ea, p, s);
  TLB_ENTRY_t* set = class_base(t, cclass);
  uint64_t tag =
      t->kind == TLB_Pluvet_PPU ? pluvet_tag(pte, ea, lp) : hashed_tag(pte, ea, p, s, lp);
  uint64_t upper = pte->upper & ~0x2ull;
  for (int w = 0; w < t->associativity; w++) {
    TLB_ENTRY_t* e = &set[w];
    if (!e->_V || e->radix || e->tlb_lpidr != lpid || e->segment_size != s || e->tag != tag)
      continue;
    // The same translation again just refreshes the LRU stamp, which keeps the entry's nmmu_xlate
    // list alive.
    if (e->tlb_pte.upper == upper && e->tlb_pte.lower == pte->lower && e->pte_ra == pte_addr &&
        e->hash_page_offset_bits == p) {
      e->tlb_time_of_last_use = t->TLB_clock;
      return e;
    }
    TLB_Evict_Entry(t, t->kind, e, LIBSIM_INV_REASON_REPLACEMENT);
    // A changed PTE reuses the way that held the old one. Going through the replacement choice
    // could put it in another way.
    return TLB_AddIndexedMapping(t, (uint32_t)e->index, pte, ea, lpid, p, s, lp, pte_addr);
  }
  return TLB_AddIndexedMapping(t, (uint32_t)TLB_Get_Entry_Index(t, hint_of(t, cclass)), pte, ea,
                               lpid, p, s, lp, pte_addr);
}

TLB_ENTRY_t* TLB_AddIndexedMapping_Radix(TLB* t, uint32_t index, uint64_t rpte, EA ea,
                                         int process_scoped, uint32_t lpid, uint32_t pid, int p,
                                         PA pte_ra, EA pte_ea) {
  TLB_ENTRY_t* e = &t->tlbe[index & (uint32_t)(t->entries - 1)];
  if (e->_V) TLB_Evict_Entry(t, t->kind, e, LIBSIM_INV_REASON_REPLACEMENT);
  // Marks the slot as radix and clears the hashed page and segment sizes below, so a hashed search
  // cannot match it. Validity is taken from the top bit of the radix PTE.
  e->radix = 1;
  e->_V = (rpte >> 63) ? 1 : 0;
  e->process_scoped = process_scoped ? 1 : 0;
  e->page_offset_bits = p;
  e->hash_page_offset_bits = 0;
  e->segment_size = 0;
  e->tlb_pid = pid;
  e->tlb_lpidr = lpid;
  e->tag = radix_tag(ea, p);
  e->tlb_rpte = rpte;
  e->pte_ra = pte_ra;
  e->pte_ea = pte_ea;
  e->tlb_time_of_last_use = t->TLB_clock;
  trigger(t, "op add ea 0x%016lX entry %d tag 0x%016lX lpidr%d pid 0x%08X pte {0x%016lX}",
          (unsigned long)ea, e->index, (unsigned long)e->tag, (int)lpid, pid, (unsigned long)rpte);
  return e;
}

// Radix form of TLB_AddMapping, with the same rule of refreshing an identical entry or replacing a
// changed one in place. Returns null for other kinds, other page sizes or a refused address.
TLB_ENTRY_t* TLB_AddMapping_Radix(TLB* t, EA ea, int p, int process_scoped, uint32_t lpid,
                                  uint32_t pid, uint64_t rpte, PA pte_ra, EA pte_ea, IOPDesc* iop) {
  // Radix entries live only in the Nivrathon kinds; the hash knows four page sizes.
  if (!t || !nivra_kind(t) || (p != 12 && p != 16 && p != 21 && p != 30)) return nullptr;
  if (!TLB_Add_Check(t, rpte & 0x1FFFFFFFFFFFF000ull, iop)) return nullptr;
  // Set after the checks, so a rejected fill leaves radix_mode as it was.
  t->radix_mode = 1;
  uint32_t cclass = TLB_Radix_Class(t, ea, p, lpid, pid);
  TLB_ENTRY_t* set = class_base(t, cclass);
  uint64_t tag = radix_tag(ea, p);
  for (int w = 0; w < t->associativity; w++) {
    TLB_ENTRY_t* e = &set[w];
    if (!e->_V || !e->radix || e->tlb_lpidr != lpid ||
        e->process_scoped != (process_scoped ? 1 : 0) || (process_scoped && e->tlb_pid != pid) ||
        e->page_offset_bits != p || e->tag != tag)
      continue;
    // pte_ea is not compared: if it alone differs, the existing entry is returned with its old
    // pte_ea.
    if (e->tlb_rpte == rpte && e->pte_ra == pte_ra) {
      e->tlb_time_of_last_use = t->TLB_clock;
      return e;
    }
    TLB_Evict_Entry(t, t->kind, e, LIBSIM_INV_REASON_REPLACEMENT);
    return TLB_AddIndexedMapping_Radix(t, (uint32_t)e->index, rpte, ea, process_scoped, lpid, pid,
                                       p, pte_ra, pte_ea);
  }
  return TLB_AddIndexedMapping_Radix(t, (uint32_t)TLB_Get_Entry_Index(t, hint_of(t, cclass)), rpte,
                                     ea, process_scoped, lpid, pid, p, pte_ra, pte_ea);
}

// ---------------------------------------------------------------------------
// Indexed access, reference bits, printing and checks.

void TLB_MMIO_Read(TLB* t, uint32_t index, int, uint64_t* lower, uint64_t* upper) {
  // The slot is read whether valid or not, and either output pointer may be null.
  TLB_ENTRY_t* e = &t->tlbe[TLB_Get_Entry_Index(t, index)];
  if (lower) *lower = e->tlb_pte.lower;
  if (upper) *upper = e->tlb_pte.upper;
}

void TLB_MMIO_Write(TLB* t, uint64_t index, uint32_t lpid, uint64_t dw1, uint64_t dw0, int s) {
  // Rebuilds the address from two pieces: 11 bits at index bit 37 become address bits 12 to 22,
  // and dw0 from bit 7 supplies bit 23 and up. An index field of 3 with dw0 = 0x80 gives 0x803000.
  EA ea = ((((index >> 37) & 0x7FF) | ((dw0 >> 7) << 11)) << 12);
  uint32_t lp = ((dw0 & 0x4) && (dw1 & 0x1000)) ? 1 : 0;
  PTE pte{dw0, dw1};
  // The high index bits have been used for the address by now; just the low 32 bits select the
  // slot. The entry is recorded with a 12-bit page shift and a PTE address of 0.
  TLB_AddIndexedMapping(t, (uint32_t)TLB_Get_Entry_Index(t, (uint32_t)index), &pte, ea, lpid, 12, s,
                        lp, 0);
}

// Changes the cached copy of the PTE; the page table in memory is not written.
void clear_tlb_R_bit(TLB*, TLB_ENTRY_t* e) {
  if (e) e->tlb_pte.lower &= ~0x100ull;
}

void TLB_Clear_Reference_Bit_For_Set(TLB* t, int, int cclass) {
  TLB_ENTRY_t* set = class_base(t, (uint32_t)cclass);
  for (int w = 0; w < t->associativity; w++) clear_tlb_R_bit(t, &set[w]);
}

void TLB_Clear_Specific_Reference_Bit(TLB* t, uint64_t va, int p, int, uint32_t lp, int b) {
  int s = b ? 40 : 28;
  // Puts the segment number where TLB_Hash_Class expects it, at bit 12 for 28-bit segments and at
  // bit 24 for 40-bit ones.
  uint64_t v = (va >> s) << (s - 16);
  TLB_ENTRY_t* set = class_base(t, TLB_Hash_Class(t, v, va, p, s));
  // Limits the comparison to tag bits 14 to 46. For 4KB pages on the Nivra kinds, address bits 12
  // and 13 are not lost by this, because they are part of the class number.
  uint64_t mask = match_mask(p) & 0x7FFFFFFFC000ull;
  uint64_t value = ((va & ~0xFFFull) | lp | (p == 12 ? 0 : 4)) & mask;
  for (int w = 0; w < t->associativity; w++)
    if (set[w]._V && !set[w].radix && (set[w].tag & mask) == value) clear_tlb_R_bit(t, &set[w]);
}

void TLB_print_class(TLB* t, int entry, int duplicates_only) {
  if (!t || entry < 0 || entry >= t->entries) return;
  // Rounds down to way 0 of the class; this works because the associativity is a power of two.
  TLB_ENTRY_t* set = &t->tlbe[entry & ~(t->associativity - 1)];
  // In this mode nothing is printed unless two ways in the leading run of valid entries hold
  // identical PTE words.
  if (duplicates_only) {
    bool dup = false;
    for (int i = 0; i < t->associativity && set[i]._V && !dup; i++)
      for (int j = i + 1; j < t->associativity && set[j]._V && !dup; j++)
        dup = set[i].tlb_pte.upper == set[j].tlb_pte.upper &&
              set[i].tlb_pte.lower == set[j].tlb_pte.lower;
    if (!dup) return;
  }
  for (int w = 0; w < t->associativity; w++) {
    TLB_ENTRY_t* e = &set[w];
    if (!e->_V) {
      mem_print("@ tlbe %d: invalid\n", e->index);
      continue;
    }
    mem_print("@ tlbe %d: upper:0x%016lX, lower:0x%016lX", e->index,
              (unsigned long)e->tlb_pte.upper, (unsigned long)e->tlb_pte.lower);
    mem_print(", tag:0x%016lX, lpidr:%d ", (unsigned long)e->tag, (int)e->tlb_lpidr);
    mem_print(", segment size: %d", e->segment_size);
    mem_print(", hash page offset bits: %d", e->hash_page_offset_bits);
    mem_print("\n");
  }
}

// Translates the L and LP fields of a tlbie into a page shift. The same LP value can mean
// different sizes in the old and new forms; LP 8 with L set is 24 in the new form and 16 in the
// old. Unknown values warn and fall back to 24 with L set, or 12 without.
int TLBIE_page_encoding_bits(IOPDesc* iop, int l, uint32_t lp, int, int new_form) {
  bool slb_1m = iop && mem_option(mem_iop_thread(iop), MPO_SLB_1M);
  if (l) {
    switch (lp) {
      case 0:
        return 24;
      case 1:
        return 16;
      case 2:
        return slb_1m ? 20 : 34;
      case 3:
        return 34;
      case 8:
        return new_form ? 24 : 16;
      case 10:
        return 16;
      default:
        mem_warning(1, "illegal SLBE LP field of %d", (int)lp);
        return 24;
    }
  }
  // Without L, the old form has just 4KB pages, so LP is ignored.
  if (!new_form) return 12;
  switch (lp) {
    case 0:
      return 12;
    case 4:
      return 24;
    case 5:
      return 16;
    case 6:
      return 12;
    default:
      mem_warning(1, "illegal SLBE LP field of %d", (int)lp);
      return 12;
  }
}

// ---------------------------------------------------------------------------
// Invalidation.

void TLB_Evict_Entry(TLB* t, int kind, TLB_ENTRY_t* e, int) {
  if (kind != TLB_Pluvet_PPU && kind != TLB_Nivra && kind != TLB_Nivra_NMMU)
    mem_panic("incomplete TLB definition");
  // Clearing _V is enough to hide the entry; its tag and PTE words stay until the next fill.
  e->_V = 0;
  // The nest MMU's translations derived from the entry go with it.
  free_nmmu_list(e);
  (void)t;
}

void TLB_Clear(void*, TLB* t) {
  if (!t) return;
  for (int i = 0; i < t->entries; i++) {
    t->tlbe[i]._V = 0;
    free_nmmu_list(&t->tlbe[i]);
  }
  // The old time stamps may stay: replacement_way takes invalid ways first, and each fill writes a
  // new stamp before the way can be compared.
  t->TLB_clock = 0;
}

namespace {

// Operands of one invalidation. TLB_InvalidateEntry fills this by position and most fields share a
// type, so a change of field order would compile and silently swap operands.
struct Request {
  uint64_t rb;
  int p;
  uint32_t is, lpid, pid, lp, b, ric, prs, r, hv, global;
};

void remove(TLB* t, TLB_ENTRY_t* e, int reason) { TLB_Evict_Entry(t, t->kind, e, reason); }

// The ways a non-address request scans: the whole TLB for tlbie, the class RB[SET] for tlbiel.
void scope_of(TLB* t, const Request& q, int* first, int* count) {
  // A global request covers the whole table. Otherwise RB 0x5000 with 1024 entries of 4 ways names
  // class 5, which is entries 20 to 23.
  if (q.global) {
    *first = 0;
    *count = t->entries;
    return;
  }
  *first = (int)((((q.rb >> 12) << t->log2_assoc)) & (uint64_t)(t->entries - 1));
  *count = t->associativity;
}

// Address form of one page; the class searched (first way) for the trigger text.
int invalidate_page(TLB* t, const Request& q, uint64_t rb, int reason, uint64_t* value_out,
                    uint64_t* mask_out) {
  uint64_t m = match_mask(q.p);
  if (q.r) {
    // Other sizes have no radix class, so nothing is removed and the caller's zeroed value and
    // mask remain for the trigger text.
    if (q.p != 12 && q.p != 16 && q.p != 21 && q.p != 30) return 0;
    TLB_ENTRY_t* set = class_base(t, TLB_Radix_Class(t, rb, q.p, q.lpid, q.pid));
    // Rebuilds radix_tag from RB: bits 5 to 7 hold the page-size code and move to bits 0 to 2,
    // next to address bits 12 to 61. A 64KB request carries code 5, that is 0xA0 in RB.
    uint64_t value = (((rb >> 5) & 7) | (rb & 0x3FFFFFFFFFFFF000ull)) & m;
    for (int w = 0; w < t->associativity; w++) {
      TLB_ENTRY_t* e = &set[w];
      if (e->_V && e->radix && (e->tag & m) == value && e->page_offset_bits == q.p &&
          e->tlb_lpidr == q.lpid && (uint32_t)e->process_scoped == q.prs &&
          (!q.prs || e->tlb_pid == q.pid))
        remove(t, e, reason);
    }
    *value_out = value;
    *mask_out = m;
    return set->index;
  }
  int s = (q.b & 1) ? 40 : 28;
  // Extracts the segment number from the address in RB and aligns it for TLB_Hash_Class, so the
  // request reaches the class its fill used.
  uint64_t v = s == 40 ? ((rb >> 40) << 24) : ((rb >> 28) << 12);
  TLB_ENTRY_t* set = class_base(t, TLB_Hash_Class(t, v, rb, q.p, s));
  uint64_t mask = m & 0x7FFFFFFFC000ull;
  uint64_t value = ((rb & ~0xFFFull) | q.lp | (q.p == 12 ? 0 : 4)) & mask;
  for (int w = 0; w < t->associativity; w++) {
    TLB_ENTRY_t* e = &set[w];
    if (e->_V && !e->radix && !e->process_scoped && (e->tag & mask) == value &&
        e->tlb_lpidr == q.lpid)
      remove(t, e, reason);
  }
  *value_out = value;
  *mask_out = mask;
  return set->index;
}

// IS selects the form: 0 works by address, and other values scan entries by pid, lpid or scope.
// Combinations not handled below remove nothing but still reach the trigger at the end.
void invalidate_nivra(TLB* t, const Request& q, const char* inst) {
  uint64_t value = 0, mask = 0;
  int ccindex = 0;
  int first = 0, count = 0;
  if (q.is == 0) {
    if (q.ric == 0) {
      ccindex = invalidate_page(t, q, q.rb, LIBSIM_INV_REASON_TLBIE, &value, &mask);
    } else if (q.ric == 3 && q.global) {
      if (q.p == 24 || q.p == 28) {
        uint64_t fmask = low_mask(52) & ~low_mask(q.p);
        uint64_t want = (q.rb & ~low_mask(q.p)) >> 12;
        for (int i = 0; i < t->entries; i++) {
          TLB_ENTRY_t* e = &t->tlbe[i];
          if (e->_V && e->tlb_lpidr == q.lpid &&
              (((e->tlb_pte.upper & 0x3FFFFFFFFFFFF000ull) >> 12) & fmask) == want)
            remove(t, e, LIBSIM_INV_REASON_TLBIE_BOMB);
        }
      } else if (q.p == 12 || q.p == 16) {
        // Removes eight consecutive pages starting at RB; with p = 16 these are RB, RB + 0x10000
        // and so on up to RB + 0x70000. The trigger text then shows the class and tag of the last
        // one.
        for (int k = 0; k < 8; k++)
          ccindex = invalidate_page(t, q, q.rb + ((uint64_t)k << q.p), LIBSIM_INV_REASON_TLBIE_BOMB,
                                    &value, &mask);
      } else {
        mem_warning(
            1,
            "%s: unrecognized cluster bomb or range bomb TLB invalidation, page_offset_bits = %d",
            inst, q.p);
      }
    }
  } else if (q.ric == 0 || q.ric == 2) {
    scope_of(t, q, &first, &count);
    ccindex = q.global ? 0 : first;
    for (int i = first; i < first + count; i++) {
      TLB_ENTRY_t* e = &t->tlbe[i];
      if (!e->_V) continue;
      bool hit = false;
      switch (q.is) {
        case 1:
          hit = e->radix && e->process_scoped && e->tlb_lpidr == q.lpid && e->tlb_pid == q.pid;
          break;
        case 2:
          // Partition-scoped entries are removed only with hv set. Hashed entries are stored with
          // process_scoped 0, so they belong to this case.
          if (q.prs == 0 && q.hv)
            hit = !e->process_scoped && e->tlb_lpidr == q.lpid;
          else if (q.prs == 1)
            hit = e->process_scoped && e->tlb_lpidr == q.lpid;
          break;
        default:
          // With hv the match is on scope alone, across all lpids. Without it, a request reaches
          // just the process-scoped entries of its own lpid.
          if (q.hv)
            hit = (uint32_t)e->process_scoped == q.prs;
          else if (q.prs == 1)
            hit = e->process_scoped && e->tlb_lpidr == q.lpid;
          break;
      }
      if (hit) remove(t, e, LIBSIM_INV_REASON_TLBIE);
    }
  }
  trigger(t, "op invalidate inst %s is %d ccindex %d match {tag 0x%016lX mask 0x%016lX lpidr %d}",
          inst, (int)q.is, ccindex, (unsigned long)value, (unsigned long)mask, (int)q.lpid);
}

// Removes entries from a single class in each form: IS 2 and 3 name it through RB, and IS 0 hashes
// the address. Other IS values remove nothing and just fire the trigger.
void invalidate_pluvet(TLB* t, const Request& q, const char* inst) {
  int first = (int)((((q.rb >> 12) << t->log2_assoc)) & (uint64_t)(t->entries - 1));
  uint64_t value = 0, mask = 0;
  if (q.is == 2 || q.is == 3) {
    for (int w = 0; w < t->associativity; w++) {
      TLB_ENTRY_t* e = &t->tlbe[first + w];
      if (e->_V && (q.is == 3 || e->tlb_lpidr == q.lpid)) remove(t, e, LIBSIM_INV_REASON_TLBIE);
    }
  } else if (q.is == 0) {
    int s = (q.b & 1) ? 40 : 28;
    uint64_t v = s == 40 ? ((q.rb >> 40) << 24) : ((q.rb >> 28) << 12);
    TLB_ENTRY_t* set = class_base(t, pluvet_class(t, v, q.rb, q.p, s));
    first = set->index;
    int k = q.p + t->log2_entries - t->log2_assoc - 3;
    // Same mask as in Pluvet_TLB_FindMapping, leaving out the address bits that the class covers.
    // The two have to change together with pluvet_tag.
    mask = k > 63 ? 3 : (~((4ull << k) - 4) & 0x7FFFFFFFFFFFull);
    value = (q.lp | ((q.rb >> 12) << 11) | (q.p == 12 ? 0 : 2)) & mask;
    for (int w = 0; w < t->associativity; w++)
      if (set[w]._V && (set[w].tag & mask) == value) remove(t, &set[w], LIBSIM_INV_REASON_TLBIE);
  }
  trigger(t, "op invalidate inst %s is %d ccindex %d match {tag 0x%016lX mask 0x%016lX lpidr %d}",
          inst, (int)q.is, first, (unsigned long)value, (unsigned long)mask, (int)q.lpid);
}

}  // namespace

// Runs the invalidation rules for the TLB's kind. A null inst is replaced by a name because the
// triggers print it with %s. The trace call follows whether or not an entry matched.
void TLB_InvalidateEntry(TLB* t, uint64_t rb, int p, uint32_t is, uint32_t lpid, uint32_t pid,
                         uint32_t lp, uint32_t b, uint32_t ric, uint32_t prs, uint32_t r,
                         uint32_t hv, const char* inst, uint32_t global) {
  if (!t) return;
  Request q{rb, p, is, lpid, pid, lp, b, ric, prs, r, hv, global};
  switch (t->kind) {
    case TLB_Nivra:
    case TLB_Nivra_NMMU:
      invalidate_nivra(t, q, inst ? inst : "tlbie");
      break;
    case TLB_Pluvet_PPU:
      invalidate_pluvet(t, q, inst ? inst : "tlbie");
      break;
    default:
      mem_panic("incomplete TLB definition");
  }
  mem_trace_tlbie(rb);
}

void TLB_tlbie(TLB* t, uint64_t rb, int p, uint32_t is, uint32_t lpid, uint32_t pid, uint32_t lp,
               uint32_t b, uint32_t ric, uint32_t prs, uint32_t r, uint32_t hv, const char* inst,
               uint32_t global) {
  if (!t || ric == 1) return;  // the model keeps no page-walk cache
  // Widens the request to IS 3, which drops the address match: a local request then works on the
  // class RB names, and a global one on a Nivra kind scans the whole table.
  if (t->tlbie_clears_class) is = 3;
  TLB_InvalidateEntry(t, rb, p, is, lpid, pid, lp, b, ric, prs, r, hv, inst, global);
}
