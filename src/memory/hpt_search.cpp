// The hashed page table search: the primary and secondary hash of a virtual
// page, the two page table entry groups (PTEGs) it selects, the comparison of
// their PTEs with the segment, the page sizes of PTEs, and the PTE reads and
// writes with their plug-in events and trigger.
#include "memory/hpt_search.h"

#include "memory/mem_env.h"
#include "memory/slb.h"
#include "memory/xlate_debug.h"
#include "registers/sim_ctrl_bits.h"

namespace {

// Turns a virtual page into a hash, the hash into a group address, and compares the group's eight
// PTEs with an expected first doubleword. Ordinary accesses enter with an effective address and a
// segment, nested ones with a virtual address held in the AXD; both then go through search_groups,
// which tries the primary group and, where allowed, the secondary one. The table's place comes
// from SDR1 or from the partition-table entry in the AXD, which must be filled in before a search
// in that mode. PTE reads and writes go through one-doubleword AXDs built here.
constexpr uint64_t LPCR_TC = 0x200ull;

// Both ends are handled apart because shifting a 64-bit value by 64 or by a negative count is
// undefined. low_mask(12) is 0xFFF.
uint64_t low_mask(int bits) { return bits <= 0 ? 0 : bits >= 64 ? ~0ull : (1ull << bits) - 1; }

bool sdr1_mode(ThreadState* T) {
  return (mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_Nivra_SDR1) != 0;
}

// Table origin and size mask of the hashed page table.
void table_origin(IOPDesc* iop, AXD* axd, uint64_t* htaborg, uint64_t* size_mask) {
  ThreadState* T = mem_iop_thread(iop);
  if (sdr1_mode(T)) {
    // The low five bits give the number of hash bits used above bit 17 of the group offset. A
    // value of 2 makes the mask 0xC0000, a table of 1 MiB; 0 leaves the mask empty, a table of 256
    // KiB. The partition-table entry below encodes the size the same way.
    uint64_t sdr1 = mem_read_reg(T, MREG_SDR1);
    *htaborg = sdr1 & 0x3FFFFFFFFFFC0000ull;
    *size_mask = low_mask((int)(sdr1 & 31)) << 18;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "HTABORG(from SDR1):0x%016lX ",
                       (unsigned long)*htaborg);
  } else {
    uint64_t p = axd->Partition.Primary;
    *htaborg = p & mem_real_mode_mask(T) & 0x0FFFFFFFFFFC0000ull;
    *size_mask = low_mask((int)(p & 31)) << 18;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "HTABORG(from Primary):0x%016lX ",
                       (unsigned long)*htaborg);
  }
  // group_address adds the masked hash to the origin, so an origin bit inside the mask would
  // carry: origin 0x40000 plus hash part 0x40000 gives 0x80000. The search goes on after the
  // warning.
  if (!mem_hash_option(T, MHPO_SDR1_RELAXED_ALIGNMENT) && (*htaborg & *size_mask))
    mem_warning(
        1,
        "HTABORG and HTABSIZE are incompatible.  Not enough of the lower bits in HTAGORG are 0 for "
        "HTABSIZE.");
}

// h is the hash already shifted left by 7, the size of a group in bytes. With origin 0x1000000,
// size mask 0xC0000 and hash 0x1803, h is 0xC0180: 0xC0000 passes the size mask, 0x180 comes from
// the fixed bits, and the group is at 0x10C0180.
PA group_address(uint64_t h, uint64_t htaborg, uint64_t size_mask) {
  uint64_t lo = htaborg & 0x3FFFFFFC0000ull;
  uint64_t hi = htaborg & 0x0FFFC00000000000ull;
  return ((((h & size_mask) + lo) & 0x3FFFFFFFC0000ull) + hi) | (h & 0x3FF80);
}

// Searches the primary group and then the secondary one (unless told not to).
int search_groups(IOPDesc* iop, AXD* axd, uint64_t hash, uint64_t value, PTE* pte_out,
                  PA* pte_address_out, uint32_t func, uint32_t flags, EA ea, SLB* slbe,
                  bool secondary) {
  uint64_t htaborg = 0, size_mask = 0;
  table_origin(iop, axd, &htaborg, &size_mask);
  uint64_t h = hash << 7;
  int r = HPT_Search_PTEG(iop, axd, group_address(h, htaborg, size_mask), pte_out, value,
                          pte_address_out, func, flags, ea, slbe);
  // A refused group ends the search at once, without a try of the secondary group.
  if (r == -3) return 0;
  if (r >= 0) return 1;
  if (!secondary) return 0;
  // The complemented hash selects the secondary group; its low seven bits are all set, but
  // group_address drops them. PTE_H in the value restricts the match to entries marked as stored
  // under the secondary hash.
  r = HPT_Search_PTEG(iop, axd, group_address(~h, htaborg, size_mask), pte_out, value | PTE_H,
                      pte_address_out, func, flags, ea, slbe);
  return r >= 0 ? 1 : 0;
}

}  // namespace

int PTE_New_Format(ThreadState* T) {
  return (mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_Nivra_NEW_PTE_FORMAT) ? 1 : 0;
}

// The new layout keeps B in bits 58 and 59 of the second doubleword, the old one in the top two
// bits of the first. That is why B joins the compare value of a search only in the old layout.
uint32_t PTE_B(IOPDesc* iop, const PTE* pte) {
  if (PTE_New_Format(mem_iop_thread(iop))) return (uint32_t)((pte->lower >> 58) & 3);
  return (uint32_t)(pte->upper >> 62);
}

// The key is split in the PTE: bits 60 and 61 are its upper two bits, bits 9 to 11 its lower
// three. Parts 2 and 5 make key 21.
uint32_t PTE_Key(const PTE* pte) {
  return (uint32_t)((((pte->lower >> 60) & 3) << 3) | ((pte->lower >> 9) & 7));
}

// --- page sizes --------------------------------------------------------------

namespace {
// Maps the low six LP bits to page shifts; {0, 0} marks an encoding without a page size. For a 64
// KiB page, LP bits 4 and 5 are address bits 16 and 17, so they may hold anything: hence four rows
// each for 7 (4 KiB base) and 1 (64 KiB base).
constexpr PTE_Page_Size_Row row_table(int lp, bool lumet) {
  switch (lp) {
    case 0:
      return {24, 24};
    case 1:
      return {16, 16};
    case 2:
      return lumet ? PTE_Page_Size_Row{20, 20} : PTE_Page_Size_Row{0, 0};
    case 3:
      return {34, 34};
    case 7:
    case 23:
    case 39:
    case 55:
      return {12, 16};
    case 8:
      return {16, 24};
    case 17:
    case 33:
    case 49:
      return {16, 16};
    case 56:
      return {12, 24};
    default:
      return {0, 0};
  }
}
template <bool lumet>
constexpr auto make_rows() {
  struct Rows {
    PTE_Page_Size_Row r[64];
  } rows{};
  for (int i = 0; i < 64; i++) rows.r[i] = row_table(i, lumet);
  return rows;
}
constexpr auto nivra_rows = make_rows<false>();
constexpr auto lumet_rows = make_rows<true>();
}  // namespace

const PTE_Page_Size_Row Nivra_base_page_size[64] = {
#define R(i) nivra_rows.r[i]
    R(0),  R(1),  R(2),  R(3),  R(4),  R(5),  R(6),  R(7),  R(8),  R(9),  R(10), R(11), R(12),
    R(13), R(14), R(15), R(16), R(17), R(18), R(19), R(20), R(21), R(22), R(23), R(24), R(25),
    R(26), R(27), R(28), R(29), R(30), R(31), R(32), R(33), R(34), R(35), R(36), R(37), R(38),
    R(39), R(40), R(41), R(42), R(43), R(44), R(45), R(46), R(47), R(48), R(49), R(50), R(51),
    R(52), R(53), R(54), R(55), R(56), R(57), R(58), R(59), R(60), R(61), R(62), R(63),
#undef R
};
const PTE_Page_Size_Row Lumet_base_page_size[64] = {
#define R(i) lumet_rows.r[i]
    R(0),  R(1),  R(2),  R(3),  R(4),  R(5),  R(6),  R(7),  R(8),  R(9),  R(10), R(11), R(12),
    R(13), R(14), R(15), R(16), R(17), R(18), R(19), R(20), R(21), R(22), R(23), R(24), R(25),
    R(26), R(27), R(28), R(29), R(30), R(31), R(32), R(33), R(34), R(35), R(36), R(37), R(38),
    R(39), R(40), R(41), R(42), R(43), R(44), R(45), R(46), R(47), R(48), R(49), R(50), R(51),
    R(52), R(53), R(54), R(55), R(56), R(57), R(58), R(59), R(60), R(61), R(62), R(63),
#undef R
};

const PTE_Page_Size_Row* PTE_Page_Size_Table(IOPDesc* iop) {
  return mem_hash_option(mem_iop_thread(iop), MHPO_DEFINE_PAGE_SIZE_NIVRA_FIXED)
             ? Nivra_base_page_size
             : Lumet_base_page_size;
}

// Counts the ones at the low end of LP: 0 gives 0, 1 gives 1, binary 011 gives 2 and 0111 gives 3.
// The bound of 32 keeps the shift defined when all bits are set.
int MMU_Compute_Size_Index_from_PTE_LP_field(uint32_t LP) {
  int n = 0;
  while (n < 32 && (LP >> n) & 1) n++;
  return n;
}

int PTE_page_size_bits(IOPDesc* iop, int index) {
  ThreadState* T = mem_iop_thread(iop);
  if (mem_hash_option(T, MHPO_DEFINE_PAGE_SIZE_HID_LB)) return 24;
  if (!mem_hash_option(T, MHPO_DEFINE_PAGE_SIZE_DURVAIN_FIXED) &&
      !mem_hash_option(T, MHPO_DEFINE_PAGE_SIZE_MIREO_FIXED)) {
    mem_warning(1, "default Large Page value of 16 MB");
    return 24;
  }
  // The index is the count of trailing ones in LP. Index 3 means 1 MiB where the processor has
  // such segments, and otherwise falls into the illegal case, which warns and answers 16 MiB.
  switch (index) {
    case 0:
      return 24;
    case 1:
      return 16;
    case 2:
      return 34;
    case 3:
      if (mem_hash_option(T, MHPO_SLB_1M)) return 20;
      [[fallthrough]];
    default:
      mem_warning(1, "illegal PTE LP field of %d", index);
      return 24;
  }
}

int PTE_page_size_bits_Nivra(IOPDesc*, uint32_t L, uint32_t LP) {
  if (!L) return 12;
  switch (LP & 0xF) {
    case 0:
      return 24;
    case 1:
      return 16;
    case 3:
      return 34;
    case 7:
      return 12;
    case 8:
      return LP == 8 ? 16 : 12;
    default:
      mem_warning(1, "illegal PTE LP field of %d", (int)LP);
      return 24;
  }
}

// Compares base page sizes, not actual ones, because the hash was made with the base size: a 4 KiB
// segment accepts a large PTE with LP 7, whose base is 12 and actual shift 16. A PTE with L clear
// fits only a segment whose L and LP are both 0, unless large pages are suppressed.
int PTE_Segment_Match(IOPDesc* iop, AXD* axd, uint32_t func, const PTE* pte, SLB* slbe) {
  if (PTE_B(iop, pte) != slbe->B) return 0;
  const PTE_Page_Size_Row& row = PTE_Page_Size_Table(iop)[(pte->lower >> 12) & 63];
  bool large = pte->upper & PTE_L;
  if (Suppress_SLB_Large_Page_Support(iop, func, axd)) {
    if (!large) return 1;
    return row.base == SLBE_page_size_bits(iop, 0, 0) ? 1 : 0;
  }
  uint32_t L = slbe->L, LP = slbe->LP;
  Overide_Invalid_SLB_L_LP_Values(iop, axd, &L, &LP);
  if (!large) return (L == 0 && LP == 0) ? 1 : 0;
  return row.base == SLBE_page_size_bits(iop, L, LP) ? 1 : 0;
}

int PPC_MMU_Compare_PTE_Entry(IOPDesc* iop, AXD* axd, const PTE* pte, uint64_t value, uint64_t mask,
                              uint32_t func, SLB* slbe) {
  // The value must have no bits outside the mask, or no PTE could match. The cheap comparison
  // comes first, so the segment check runs just for entries that pass it.
  if ((pte->upper & mask) != value) return 0;
  return PTE_Segment_Match(iop, axd, func, pte, slbe);
}

int PTE_Actual_Page_Size(IOPDesc* iop, AXD* axd, SLB* slbe, const PTE* pte, int segment_page_shift,
                         int* out) {
  uint32_t lp = (uint32_t)((pte->lower >> 12) & 0xFF);
  if (pte->upper & PTE_L) {
    *out = PTE_Page_Size_Table(iop)[lp & 63].actual;
    return 0;
  }
  // With the PTE's L clear the page is 4 KiB, unless the segment itself says large. In that last
  // case the size comes from the LP bits or the fixed rules, and must agree with the segment's.
  if (!slbe->L || Suppress_SLB_Large_Page_Support(iop, axd->func, axd)) {
    *out = 12;
    return 0;
  }
  ThreadState* T = mem_iop_thread(iop);
  int size = mem_hash_option(T, MHPO_DEFINE_PAGE_SIZE_NIVRA_FIXED)
                 ? PTE_page_size_bits_Nivra(iop, 0, lp)
                 : PTE_page_size_bits(iop, MMU_Compute_Size_Index_from_PTE_LP_field(lp));
  if (size != segment_page_shift) {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Address Translate: pte size != slb size ");
    mem_error("for L=1, PTE entry page size (%d) not the same as SLB page size (%d)", size,
              segment_page_shift);
    return 1;
  }
  *out = size;
  return 0;
}

// --- the search -----------------------------------------------------------------

int HPT_Search_PTEG(IOPDesc* iop, AXD* axd, PA pteg, PTE* pte_out, uint64_t value,
                    PA* pte_address_out, uint32_t func, uint32_t flags, EA ea, SLB* slbe) {
  ThreadState* T = mem_iop_thread(iop);
  pteg &= mem_pteg_search_mask(T);
  uint32_t st = 0;
  // Both checks come before the group is read, so refused memory is not touched.
  if (Check_Reject_Secure_Access(flags, iop, axd, pteg, 338, &st)) return -3;
  if (Check_Foreign_Xlate_Table_Access(flags, iop, axd, pteg, 325, &st)) return -3;
  bool new_format = PTE_New_Format(T);
  uint64_t mask;
  if (sdr1_mode(T)) {
    mask = (new_format ? 0x000FFFFFFFFFFF80ull : 0xFFFFFFFFFFFFFF80ull) | 3;
  } else {
    // e is the last bit to compare, counted from the most significant, and is capped at 56. A 4
    // KiB base page gives 65, cut to 56, and a mask without the low 7 bits; 16 MiB gives 53 and a
    // mask without the low 10.
    int e = Suppress_SLB_Large_Page_Support(iop, func, axd)
                ? 56
                : 77 - SLBE_page_size_bits(iop, slbe->L, slbe->LP);
    if (e > 56) e = 56;
    mask = ~low_mask(63 - e);
    if (new_format) mask &= low_mask(52);
    // V and H take part in the comparison, so invalid entries and those of the other hash are
    // passed over. The value is then cut to the same mask, as the comparison needs.
    mask |= 3;
    value &= mask;
  }
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "PTE compare mask:0x%016lX value:0x%016lX ",
                     (unsigned long)mask, (unsigned long)value);
  uint64_t group[16];
  if (Read_PTE_With_Trigger(iop, pteg, group, 16, (flags & ADRX_NOSIDE) ? 0 : 1, ea, 1)) return -2;
  for (int i = 0; i < 8; i++) {
    PTE pte{group[2 * i], group[2 * i + 1]};
    // The first matching slot wins. A PTE takes 16 bytes, so slot 3 is at the group address plus
    // 0x30.
    if (!PPC_MMU_Compare_PTE_Entry(iop, axd, &pte, value, mask, func, slbe)) continue;
    *pte_out = pte;
    *pte_address_out = pteg + 16 * (uint64_t)i;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "PTE:0x%016lX[0x%016lX-0x%016lX] ",
                       (unsigned long)*pte_address_out, (unsigned long)pte.upper,
                       (unsigned long)pte.lower);
    return i;
  }
  *pte_address_out = 0;
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "PTEG-miss:0x%016lX ", (unsigned long)pteg);
  return -1;
}

int HPT_Search_Primary_Secondary(PTE* pte_out, IOPDesc* iop, AXD* axd, uint64_t v, EA ea, int s,
                                 uint32_t B, int p, PA* pte_address_out, uint32_t func,
                                 uint32_t flags, SLB* slbe) {
  ThreadState* T = mem_iop_thread(iop);
  uint64_t q = ea >> p;
  // Clears the offset within the base page so that it stays out of the compare value: EA bit 23,
  // for example, is offset in a 16 MiB page but page number in a 4 KiB one.
  uint64_t page_ea = ea & ~low_mask(p);
  uint64_t hash;
  if (s == 40) {
    // A 1 TB segment's VSID starts at bit 24 of v. It enters the hash twice, once shifted by 25,
    // together with the page index, and the result is cut to 39 bits.
    uint64_t w = v >> 24;
    uint64_t h1 = w << 25, h3 = q & low_mask(40 - p);
    hash = (h1 ^ w ^ h3) & 0x7FFFFFFFFFull;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "h1:0x%016lX h2:0x%016lX h3:0x%016lX",
                       (unsigned long)h1, (unsigned long)w, (unsigned long)h3);
    // The VSID of a 1 TB segment leaves bits 12 to 23 of the doubleword free; EA bits 28 to 39
    // fill them.
    v |= (page_ea >> 16) & 0xFFF000;
  } else {
    // For a 256 MB segment the hash is the VSID xor the page index. VSID 0x123 and EA 0x5000 with
    // 4 KiB pages give 0x123 ^ 5 = 0x126, a group offset of 0x9300.
    uint64_t vsid = (v >> 12) & low_mask(39), index = q & low_mask(28 - p);
    hash = index ^ vsid;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "VA->PA using HPT: VPN[11:49]:0x%016lX VPN[50:77-p]:0x%016lX",
                       (unsigned long)vsid, (unsigned long)index);
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "hash:0x%016lX hash<<7:0x%016lX mask_hash_above_18_bits:0x%016lX ",
                       (unsigned long)hash, (unsigned long)(hash << 7),
                       (unsigned long)((hash << 7) & ~0x3FFFFull));
  }
  // EA bits 23 to 27 land in bits 7 to 11, the lowest address bits that a PTE holds. The lower
  // ones are not stored; the hash accounts for them.
  uint64_t value = v | PTE_V | ((page_ea >> 16) & 0xF80);
  if (!PTE_New_Format(T)) value |= (uint64_t)B << 62;
  return search_groups(iop, axd, hash, value, pte_out, pte_address_out, func, flags, ea, slbe,
                       true);
}

int HPT_Search_Nested(PTE* pte_out, IOPDesc* iop, AXD* axd, int s, uint32_t B, int p,
                      PA* pte_address_out, uint32_t func, uint32_t flags, SLB* slbe) {
  ThreadState* T = mem_iop_thread(iop);
  // The two AXD pieces form a 78-bit virtual address; v is that address without its low 16 bits.
  // The caller's segment is changed to match it.
  uint64_t v = ((uint64_t)axd->vsid_0_13 << 48) | (axd->vsid_14_77 >> 16);
  slbe->vsid_unshifted = v;
  slbe->_SLBV.value = SLB_Build_SLBV(slbe);
  uint64_t top =
      ((uint64_t)axd->vsid_0_13 << 50) | (axd->vsid_14_77 >> 14);  // the VA's high 64 bits
  uint64_t q = axd->vsid_14_77 >> p;
  uint64_t hash;
  if (s == 40) {
    uint64_t w = top >> 26;
    uint64_t h2 = (axd->vsid_14_77 >> 40) << 25, h3 = q & low_mask(40 - p);
    hash = (w ^ h2 ^ h3) & 0x7FFFFFFFFFull;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "vsid_unshifted:0x%016lX h1:0x%016lX h2:0x%016lX h3:0x%016lX",
                       (unsigned long)v, (unsigned long)w, (unsigned long)h2, (unsigned long)h3);
  } else {
    // The shifts drop 11 bits at the top and 14 at the bottom, leaving the 39 VSID bits above the
    // 256 MB segment offset, as in the ordinary search.
    uint64_t vsid = (top << 11) >> 25;
    hash = ((q & low_mask(28 - p)) ^ vsid) & 0x7FFFFFFFFFull;
  }
  // v already holds the page's address bits, so unlike the ordinary search nothing is merged in;
  // just the low seven bits are replaced.
  uint64_t value = (v & ~0x7Full) | PTE_V;
  if (!PTE_New_Format(T)) value |= (uint64_t)B << 62;
  // LPCR_TC set limits nested searches to the primary group.
  bool secondary = !(mem_read_reg(T, MREG_LPCR) & LPCR_TC);
  return search_groups(iop, axd, hash, value, pte_out, pte_address_out, func,
                       flags | ADRX_NOSIDE | ADRX_NOEXCEPTION, axd->actual_ea, slbe, secondary);
}

// --- PTE reads and writes ----------------------------------------------------------

uint32_t Read_PTE_With_Trigger(IOPDesc* iop, PA pa, uint64_t* buffer, int count, int effect, EA ea,
                               int is_pte) {
  ThreadState* T = mem_iop_thread(iop);
  AXD r = INITIAL_AXD;
  r.length = 8;
  r.func = MMU_LOAD;
  r.wimg = WIMG_M;
  r.type = is_pte ? AXD_TYPE_PTE : AXD_TYPE_STE;
  r.iop = iop;
  uint32_t status = 0;
  // Clearing the buffer first gives the events below defined values for doublewords that a failed
  // read never reached.
  for (int i = 0; i < count; i++) buffer[i] = 0;
  for (int i = 0; i < count && status == 0; i++) {
    r.ea = r.actual_ea = r.pa = pa + 8 * (uint64_t)i;
    status = PA_Read_Memory_Effect(iop, &buffer[i], &r, is_pte ? (unsigned)effect : 0u);
  }
  // Events and trigger fire even after a failed read. A single doubleword is reported with 0 as
  // its partner.
  for (int i = 0; i < count; i += 2)
    mem_event_pte(iop, pa + 8 * (uint64_t)i, buffer[i], i + 1 < count ? buffer[i + 1] : 0);
  mem_pte_load_trigger(T, ea, pa);
  return status;
}

void Write_PTE(IOPDesc* iop, PA pa, uint64_t value, int effect) {
  ThreadState* T = mem_iop_thread(iop);
  AXD w = INITIAL_AXD;
  w.ea = w.actual_ea = w.pa = pa;
  w.length = 8;
  w.func = MMU_STORE;
  w.wimg = WIMG_M;
  w.type = AXD_TYPE_PTE;
  w.iop = iop;
  // Writes one doubleword, so the other half of the PTE stays as it is in memory.
  PA_Write_Memory_Effect(iop, value, &w, (unsigned)effect, 0);
  if (mem_hash_option(T, MHPO_RESERVATION_LOST_WHEN_R_C_CHANGED)) mem_clear_reservation(T);
}

extern "C" void SHOW_PTAB(IOPDesc* iop) {
  ThreadState* T = mem_iop_thread(iop);
  // Takes the origin from SDR1 and ignores its size field: 1024 rows of 128 bytes are the first
  // 128 KiB. Rows that cannot be read are skipped.
  uint64_t htaborg = mem_read_reg(T, MREG_SDR1) & 0x3FFFFFFFFFFC0000ull;
  for (int row = 0; row < 1024; row++) {
    PA at = htaborg + 128 * (uint64_t)row;
    uint64_t group[16];
    if (Read_PTE_With_Trigger(iop, at, group, 16, 0, 0, 1)) continue;
    mem_print("pagetab row %d at 0x%016lX:  ", row, (unsigned long)at);
    for (int i = 0; i < 8; i++)
      mem_print("%d 0x%016lX 0x%016lX ", i, (unsigned long)group[2 * i],
                (unsigned long)group[2 * i + 1]);
    mem_print("\n");
  }
}

extern "C" void BogusPageTableEntry(IOPDesc* iop, EA ea, PA ra, const PTE* pte) {
  ThreadState* T = mem_iop_thread(iop);
  uint64_t sdr1 = mem_read_reg(T, MREG_SDR1);
  // pte may be null; its fields are then printed as 0.
  mem_warning(
      1,
      "ea 0x%016lX maps to an invalid real address 0x%016lX: SDR1 0x%016lX PTE 0x%016lX-0x%016lX "
      "(V:%d H:%d L:%d RPN:0x%016lX PP:%d)",
      (unsigned long)ea, (unsigned long)ra, (unsigned long)sdr1,
      (unsigned long)(pte ? pte->upper : 0), (unsigned long)(pte ? pte->lower : 0),
      pte ? (int)(pte->upper & 1) : 0, pte ? (int)((pte->upper >> 1) & 1) : 0,
      pte ? (int)((pte->upper >> 2) & 1) : 0,
      (unsigned long)(pte ? pte->lower & 0x0FFFFFFFFFFFF000ull : 0),
      pte ? (int)(pte->lower & 3) : 0);
}
