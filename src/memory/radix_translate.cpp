// Host and guest radix translation: answered "not found" until the walks are
// built, so a relocated access raises the interrupt an empty tree gives.
#include "memory/page_tables.h"

#include "memory/mem_env.h"
#include "memory/xlate_debug.h"

uint32_t GUEST_Radix_AddressTranslate(uint32_t flags, IOPDesc* iop, AXD* axd, uint32_t* status) {
    // No guest tree is walked yet: the access has no translation.
    return *status = HOST_Radix_AddressTranslate(flags, iop, axd, 0, status);
}

uint32_t HOST_Radix_Root(IOPDesc*, AXD*, uint64_t* root, uint32_t) {
    if (root) *root = 0;
    return 0;
}

uint32_t HOST_Radix_AddressTranslate(uint32_t flags, IOPDesc* iop, AXD* axd, uint64_t, uint32_t* status) {
    // An empty tree: the root entry is not valid.
    if (flags & ADRX_NOEXCEPTION) {
        *status = MMU_TRANSLATION_MISS;
    } else {
        AXD* top = axd->ParentAXD ? axd->ParentAXD : axd;
        mem_interrupt_radix(iop, axd, flags, 292, 0x40000000, top->actual_ea, 1);
        *status = MMU_EXCEPTION;
    }
    return *status;
}
