// Segment lookup and the hashed page table: answered "not found" until the
// walks are built, so a relocated access raises the interrupt an empty table
// gives.
#include "memory/page_tables.h"

#include "memory/mem_env.h"
#include "memory/xlate_debug.h"

SLB* PPC_MMU_Search_SLB(IOPDesc*, EA, uint32_t, int* multi) {
    if (multi) *multi = 0;
    return nullptr;
}

int PPC_MMU_Find_SLBE_in_Segments(uint32_t, SLB*, IOPDesc*, EA, AXD*) { return 0; }

uint32_t HPT_AddressTranslate(uint32_t flags, IOPDesc* iop, AXD* axd, SLB*) {
    // An empty hashed page table: no PTE matches.
    if (!(flags & ADRX_NOEXCEPTION)) {
        EA fault = axd->ParentAXD ? axd->ParentAXD->ea : axd->ea;
        mem_interrupt(MINT_PAGE_FAULT, iop, axd, fault, axd->func, 0);
    }
    return 1;
}

PTE* Adjust_PTE_for_if_we_need_to_set_TS_C_or_R_bit(PTE* pte, ThreadState*, IOPDesc*, AXD* axd) {
    // A PTE copy serves as is when R is set and, for a store, C too.
    if (!pte) return nullptr;
    bool store = axd->func == MMU_STORE || axd->func == MMU_LOAD_STORE;
    if (!(pte->lower & 0x100)) return nullptr;
    if (store && !(pte->lower & 0x80)) return nullptr;
    return pte;
}

uint32_t Guest_RA_On_Host_HPT(uint32_t flags, IOPDesc* iop, AXD* axd, EA ea, uint32_t* result) {
    // An empty host hashed page table: the guest real address has no PTE.
    if (!(flags & ADRX_NOEXCEPTION)) mem_interrupt(MINT_PAGE_FAULT, iop, axd, ea, axd->func, 0);
    if (result) *result = (flags & ADRX_NOEXCEPTION) ? MMU_TRANSLATION_MISS : MMU_EXCEPTION;
    return 1;
}
