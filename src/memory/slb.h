// A thread's segment lookaside buffer: its table of slot records
// (registers/slb_entry.h), their life cycle and the segment lookup.
#pragma once

#include <cstdint>

#include "registers/slb_entry.h"

struct ThreadState;

struct PropertyList;
// A thread's SLB: sized from the property list's "number_of_SLB_Entries" at
// creation, cleared at reset, freed with the thread.
void SLB_Init(ThreadState* T, PropertyList* plist);
void SLB_Reset(ThreadState* T);
void SLB_Quit(ThreadState* T);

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

// --- segment lookup -----------------------------------------------------------
struct IOPDesc;
struct AXD;
// Base page shift of a segment's L and LP (12, 16, 20, 24 or 34).
int SLBE_page_size_bits(IOPDesc* iop, uint32_t L, uint32_t LP);
// Page shift of a 3-bit L||LP code (the table of segments with a partition table).
int Decode_SLB_LLP(IOPDesc* iop, AXD* axd, uint32_t llp);
// 1 when LPCR[ISL] makes this access treat its segment as L=0, LP=0.
int Suppress_SLB_Large_Page_Support(IOPDesc* iop, uint32_t func, AXD* axd);
// Rewrites the undefined L/LP combinations to L=0, LP=0.
void Overide_Invalid_SLB_L_LP_Values(IOPDesc* iop, AXD* axd, uint32_t* L, uint32_t* LP);
// Writes one record into the translation debug record ("SLB_dummy" for index < 0).
void Debug_Print_SLBE(ThreadState* T, const SLB* slbe, int index);
// 1 with the segment ID of ea, 0 when no segment maps it.
extern "C" int PPC_MMU_GetSegmentID(IOPDesc* iop, uint64_t ea, uint64_t* segment_id, AXD* axd);
// LPES[1] of the LPCR, or always when the processor removed it.
int LPES1_In_Effect(ThreadState* T);
