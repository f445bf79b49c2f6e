// The hashed page table: PTE fields in the older and the ISA 3.0 layouts,
// the page-size encodings of PTEs, the search of the primary and secondary
// page table entry groups, and the PTE reads and writes of the translation.
#pragma once

#include <cstdint>

#include "memory/page_tables.h"

// PTE doubleword 0 (upper).
enum : uint64_t {
  PTE_V = 0x1,
  PTE_H = 0x2,
  PTE_L = 0x4,
  PTE_SW = 0x78,
  PTE_AVA_OLD = 0x3FFFFFFFFFFFFF80ull,
};
// PTE doubleword 1 (lower).
enum : uint64_t {
  PTE_PP = 0x3,
  PTE_N = 0x4,
  PTE_G = 0x08,
  PTE_M = 0x10,
  PTE_I = 0x20,
  PTE_W = 0x40,
  PTE_WIMG = 0x78,
  PTE_C = 0x80,
  PTE_R = 0x100,
  PTE_PP0 = 0x8000000000000000ull,
};

// The segment size B of a PTE (doubleword 1 in the new layout).
uint32_t PTE_B(IOPDesc* iop, const PTE* pte);
// The 5-bit storage key of a PTE.
uint32_t PTE_Key(const PTE* pte);
// 1 when SIM_CTRL1 selects the ISA 3.0 PTE layout.
int PTE_New_Format(ThreadState* T);

int HPT_Search_Primary_Secondary(PTE* pte_out, IOPDesc* iop, AXD* axd, uint64_t vsid_unshifted,
                                 EA ea, int segment_shift, uint32_t B, int page_shift,
                                 PA* pte_address_out, uint32_t func, uint32_t flags, SLB* slbe);
// The search of the nested translations (segment-table groups, guest real
// addresses and process tables on a hashed host).
int HPT_Search_Nested(PTE* pte_out, IOPDesc* iop, AXD* axd, int segment_shift, uint32_t B,
                      int page_shift, PA* pte_address_out, uint32_t func, uint32_t flags,
                      SLB* slbe);
// Slot index 0..7; -1 miss; -2 read failure; -3 refused (secure or foreign memory).
int HPT_Search_PTEG(IOPDesc* iop, AXD* axd, PA pteg_address, PTE* pte_out, uint64_t compare_value,
                    PA* pte_address_out, uint32_t func, uint32_t flags, EA ea, SLB* slbe);
int PPC_MMU_Compare_PTE_Entry(IOPDesc* iop, AXD* axd, const PTE* pte, uint64_t value, uint64_t mask,
                              uint32_t func, SLB* slbe);
int PTE_Segment_Match(IOPDesc* iop, AXD* axd, uint32_t func, const PTE* pte, SLB* slbe);
// 0 with the actual page shift in *out; 1 on a conflict with the segment.
int PTE_Actual_Page_Size(IOPDesc* iop, AXD* axd, SLB* slbe, const PTE* pte, int segment_page_shift,
                         int* out);
int PTE_page_size_bits(IOPDesc* iop, int index);
int PTE_page_size_bits_Nivra(IOPDesc* iop, uint32_t L, uint32_t LP);
int MMU_Compute_Size_Index_from_PTE_LP_field(uint32_t LP);
// The (base, actual) page shifts of an LP row.
struct PTE_Page_Size_Row {
  uint8_t base;
  uint8_t actual;
};
extern const PTE_Page_Size_Row Nivra_base_page_size[64];
extern const PTE_Page_Size_Row Lumet_base_page_size[64];
const PTE_Page_Size_Row* PTE_Page_Size_Table(IOPDesc* iop);

// Reads count doublewords at pa (status of the reads, 0 success); fires the
// PTE events and the PTE_LOAD trigger.
uint32_t Read_PTE_With_Trigger(IOPDesc* iop, PA pa, uint64_t* buffer, int count, int effect, EA ea,
                               int is_pte);
void Write_PTE(IOPDesc* iop, PA pa, uint64_t value, int effect);
extern "C" void SHOW_PTAB(IOPDesc* iop);
extern "C" void BogusPageTableEntry(IOPDesc* iop, EA ea, PA ra, const PTE* pte);

// --- hashed translation ----------------------------------------------------------
uint32_t Update_PTE_RC(IOPDesc* iop, PA pte_address, PTE* pte, int set_R, int set_C, EA ea);
int Should_Update_PTE_RC(IOPDesc* iop, AXD* axd, int* R, int* C);
uint32_t MMU_MAPPING(uint32_t func);
int Reference_History_Array(IOPDesc* iop, PA pte_address, PA ra);
// The quiet hashed road of tools and guest services: segment, TLB and page
// table without side effects or interrupts. 1 with pa, ks_kp_pp and
// page_offset_bits set; 0 when the address has no translation.
int HPT_Quiet_Translate(IOPDesc* iop, AXD* axd, EA actual);

// --- protection (storage keys, secure and foreign memory) -------------------------
int Check_Foreign_Xlate_Table_Access(uint32_t flags, IOPDesc* iop, AXD* axd, PA ra,
                                     uint32_t subtype, uint32_t* status);
PA Version1_LE_Address_Munge(IOPDesc* iop, AXD* axd, PA pa);
// The real-address bit that flags secure memory (0 when the selection is 0).
uint64_t Secure_Memory_RA_Bit(ThreadState* T);
