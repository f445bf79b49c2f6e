// The table-walking roads of the translation front end: segment lookup,
// hashed page table, partition and process tables, host and guest radix
// walks, and the protection, key and secure-memory checks they share.
//
// The segment, hashed-page-table and radix roads answer "not found" until
// their walks are built; the front end then raises the interrupt that an
// empty table gives.
#pragma once

#include <cstdint>

#include "memory/slb.h"
#include "memory/translate.h"

struct PTE {
  uint64_t upper;
  uint64_t lower;
};

// Makes axd->Partition the partition-table entry of axd->effLPID (LPIDR x 16
// when not yet chosen); previous points to the effLPID the cached entry was
// read for. 0 on success; nonzero when an interrupt was queued.
uint32_t Partition_Table_Entry(uint32_t flags, IOPDesc* iop, AXD* axd, uint64_t* previous);
// Table base and size from PTCR.
void Partition_Table_Base(ThreadState* T, uint64_t* base, uint64_t* size);

// Segment lookup: the valid SLB entry that maps ea, or null. *multi is set
// when several entries match and detection is on.
SLB* PPC_MMU_Search_SLB(IOPDesc* iop, EA ea, uint32_t func, int* multi);
// Segment-table search (hashed translation with a partition table): 1 when
// slbe was filled.
int PPC_MMU_Find_SLBE_in_Segments(uint32_t flags, SLB* slbe, IOPDesc* iop, EA ea, AXD* axd);

// Hashed translation through the TLB and the hashed page table.
uint32_t HPT_AddressTranslate(uint32_t flags, IOPDesc* iop, AXD* axd, SLB* slbe);
// Null when the PTE copy needs an R, C or TS update before it can be used.
PTE* Adjust_PTE_for_if_we_need_to_set_TS_C_or_R_bit(PTE* pte, ThreadState* T, IOPDesc* iop,
                                                    AXD* axd);
// I and G for cache-inhibited instructions and the standalone device window.
void Adjust_WIMG_For_Access(IOPDesc* iop, AXD* axd);

// Radix roads.
uint32_t GUEST_Radix_AddressTranslate(uint32_t flags, IOPDesc* iop, AXD* axd, uint32_t* status);
uint32_t Guest_RA_On_Host_HPT(uint32_t flags, IOPDesc* iop, AXD* axd, EA ea, uint32_t* result);
uint32_t HOST_Radix_Root(IOPDesc* iop, AXD* axd, uint64_t* root, uint32_t flags);
uint32_t HOST_Radix_AddressTranslate(uint32_t flags, IOPDesc* iop, AXD* axd, uint64_t root,
                                     uint32_t* status);

// Protection: 1 permitted, 0 refused (the caller raises the interrupt).
int Check_Page_Protection(IOPDesc* iop, AXD* axd);
int Check_Storage_Key(IOPDesc* iop, AXD* axd, PTE* pte, uint64_t* reason);
// 0 when the access may proceed; 1 when refused (interrupt raised, *status = 1).
int Check_Reject_Secure_Access(uint32_t flags, IOPDesc* iop, AXD* axd, PA ra, uint32_t subtype,
                               uint32_t* status);

extern const uint64_t protValues[N_MMUFunction];

// The descriptor whose access started a translation (a child's parent).
inline AXD* AXD_Top(AXD* axd) { return axd->ParentAXD ? axd->ParentAXD : axd; }
// An access of the program, not a table or guest-real-address lookup on its
// behalf.
inline bool AXD_Is_Ordinary(const AXD* a) {
  return a->type != AXD_TYPE_SEG_BASE && a->type != AXD_TYPE_GUEST_RA &&
         a->type != AXD_TYPE_GUEST_RA_ON_HPT && a->type != AXD_TYPE_PROCESS_TABLE_ON_HPT;
}
// Notes a suppressed failure (ADRX_NOEXCEPTION with ADRX_SAVE_XLATE_STATUS) in
// the top descriptor; only the first failure is kept.
void AXD_Save_Xlate_Status(uint32_t flags, AXD* axd, uint32_t type, uint32_t subtype);
// The descriptor of an 8-byte read of a translation table at real address ra
// on behalf of the parent's access.
AXD Table_Read_AXD(IOPDesc* iop, AXD* parent, PA ra);
