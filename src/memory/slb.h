// The segment lookaside buffer entry (one per SLB slot of a thread).
#pragma once

#include <cstdint>

#include "registers/reg_cell.h"

struct ThreadState;

struct _slb {
    ThreadState* T;          // owning thread
    Reg64 _SLBE;             // the entry as slbmte wrote it
    Reg64 _SLBV;
    uint64_t esid_unshifted;
    uint8_t _V;
    uint8_t B;               // 1: 1 TB segment
    uint8_t BO;
    uint64_t vsid_unshifted;
    uint8_t Ks;
    uint8_t Kp;
    uint8_t N;
    uint8_t L;
    uint8_t s_class;
    uint8_t TA;
    uint8_t LP;
};
typedef struct _slb SLB;

// Allocates n zeroed records owned by T (null for n <= 0).
SLB* SLB_Alloc(ThreadState* T, int n);
// Clears every record's segment fields and images; T stays.
void SLB_Clear_Table(SLB* table, int n);
// The _SLBV image of a record's fields.
uint64_t SLB_Build_SLBV(const SLB* slbe);
// An empty, invalid segment owned by T.
void SLBE_Init(SLB* slbe, ThreadState* T);
// Copies the segment's key, size and page-size bits into the descriptor.
void AXD_Set_From_SLBE(struct AXD* axd, const SLB* slbe);
