// Storage keys and secure memory: no built road produces a PTE with a key or
// a secure page yet.
#include "memory/page_tables.h"

#include "memory/mem_env.h"
#include "memory/xlate_debug.h"

int Check_Storage_Key(IOPDesc*, AXD*, PTE*, uint64_t* reason) {
    // Keys live in PTEs, which no built road produces yet.
    if (reason) *reason = 0;
    return 1;
}

int Check_Reject_Secure_Access(uint32_t, IOPDesc*, AXD*, PA, uint32_t, uint32_t*) {
    // Secure memory is refused only with the secure-memory facility's checks,
    // which come with the page-protection rules of the table walks.
    return 0;
}
