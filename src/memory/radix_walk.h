// Radix translation: the partition- and process-table entries, the host
// radix walk (partition- or process-scoped), the guest radix walk with the
// nested host translation of every guest real address, and the checks the
// walks share. The front-end entry points (HOST_Radix_Root,
// HOST_Radix_AddressTranslate, GUEST_Radix_AddressTranslate) are declared in
// page_tables.h.
#pragma once

#include <cstdint>

#include "memory/page_tables.h"

// Radix tree fields.
constexpr uint64_t RDX_V = 0x8000000000000000ull;
constexpr uint64_t RDX_L = 0x4000000000000000ull;
constexpr uint64_t RDX_RPN_MASK = 0x1FFFFFFFFFFFF000ull;
constexpr uint64_t RDX_R = 0x100;
constexpr uint64_t RDX_C = 0x80;

// Reads the big-endian doubleword at real address ra into *out; 0 on
// success. A table outside memory fails the translation (its read has
// queued the machine check when it had effects): MMU_EXCEPTION, or
// MMU_TRANSLATION_MISS without effects.
uint64_t RadixReadEntry(IOPDesc* iop, AXD* axd, uint64_t ra, uint64_t* out, RDX_XLATE_MODE mode,
                        uint64_t verbose, const char* context, uint32_t flags);
// Makes axd->Process the process-table entry of the effective PID. 0 on
// success, 1 when an interrupt was queued, 6 when a segment fault was masked.
uint64_t Process_Table_Entry(uint32_t flags, IOPDesc* iop, AXD* axd);
// The segment-table entry of ea for a hashed guest with a process table:
// 1 with ste filled, else 0.
int Process_Table_Segment_Search(uint32_t flags, uint64_t ste[2], IOPDesc* iop, EA ea, AXD* axd);
void RDX_EXXLATE_GUEST_ProcessTableEntry(IOPDesc* iop, AXD* axd);

// Host radix walk from root descriptor `root`: 0 with the leaf PTE, its real
// address and page shift, or the status of the failing step (1, or 6 for a
// masked EA check).
uint64_t HOST_RadixTableWalk(IOPDesc* iop, AXD* axd, uint64_t root, uint64_t* pte, uint64_t* pte_ra,
                             uint32_t* page_bits, uint32_t flags);
uint32_t Radix_Level_Checks(IOPDesc* iop, AXD* axd, uint64_t entry, int level, int first, int last,
                            int leaf_check, uint32_t flags, uint32_t host_subtype);
// EA bits 2 to first - 1 (12 for -1; 2 to 11 under the design limits) must be 0.
uint32_t Leading_EA_BitsNotZero(uint32_t flags, IOPDesc* iop, AXD* axd, EA ea, int first);
uint64_t RadixAccessPermitted(IOPDesc* iop, AXD* axd, uint32_t eaa, int problem_state);
int64_t Radix_PostTranslateChecks(uint32_t flags, IOPDesc* iop, AXD* axd);
// 1 when a radix storage interrupt of the subtype goes to the hypervisor.
int Radix_Fault_Is_Host_Level(IOPDesc* iop, AXD* axd, uint32_t subtype);
void Xlate_Debug_PDE(ThreadState* T, AXD* axd, uint64_t pde, int first, int last, uint64_t offset);

// Guest radix walk from the process-table entry's root.
uint64_t GUEST_RadixTableWalk(uint32_t flags, IOPDesc* iop, AXD* axd, uint64_t root);
// Host translation of a child descriptor's guest real address; partition is
// the guest descriptor's partition-table entry.
void HOST_AddressTranslate(uint32_t flags, IOPDesc* iop, AXD* child, RadixPartition* partition,
                           uint32_t* status);
// 1 when the guest and host storage attributes agree (the copies' Att fields
// and *wimg may be rewritten), 0 on a conflict.
int32_t Radix_Combine_Guest_Host_Att(IOPDesc* iop, uint32_t mode, uint64_t* host_pte,
                                     uint64_t* guest_pte, uint32_t* wimg);
// WIMG of a host or guest radix PTE's Att field.
uint32_t Radix_Host_Att_WIMG(uint64_t pte);
uint32_t Radix_Guest_Att_WIMG(IOPDesc* iop, uint64_t pte);

// Radix translation of axd->ea for tools: no side effects, no interrupts, and
// whatever the page's protection allows.
// 1 with axd->pa and axd->page_offset_bits set; 0 when the access has no
// radix translation (or the partition does not translate by radix).
int Radix_Quiet_Translate(IOPDesc* iop, AXD* axd);

// A child descriptor takes its parent's translation context: partition,
// process and partition IDs, host and guest modes, the nest-MMU flag.
void AXD_Inherit_Context(AXD* child, const AXD* parent);
