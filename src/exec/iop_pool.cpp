// Instruction records: the per-host-thread pool, the process-wide sequence
// counter, temporary records and the descriptor resets of every instruction.
#include <atomic>
#include <cstddef>
#include <cstring>

#include "exec/exec_internal.h"
#include "exec/iop_pool.h"
#include "foundation/alloc.h"

// Free records of the current host thread; parallel workers never share it.
static thread_local IOPDesc* Instruction_Pool_Header = nullptr;

// One counter for the whole process, shared by every host thread (parallel
// workers included), so it is atomic: no two instructions get the same number.
std::atomic<uint64_t> iop_global_sequence{0};

uint64_t New_IOP_Global_Sequence_Number() {
  return iop_global_sequence.fetch_add(1, std::memory_order_relaxed);
}

// Allocation of a new record under parallel turbo takes the translator's
// allocation lock: the allocator is shared.
void (*iop_pool_alloc_lock)(ThreadState* T, int acquire) = nullptr;

static IOPDesc* Take_Record(ThreadState* T) {
  IOPDesc* r = Instruction_Pool_Header;
  if (r) {
    Instruction_Pool_Header = r->next;
    r->next = nullptr;
    return r;
  }
  if (iop_pool_alloc_lock) iop_pool_alloc_lock(T, 1);
  r = (IOPDesc*)pelko_zalloc(sizeof(IOPDesc), sizeof(IOPDesc), "IOPDesc", __FILE__, __LINE__);
  if (iop_pool_alloc_lock) iop_pool_alloc_lock(T, 0);
  r->length = 4;
  r->addr_axd = INITIAL_AXD;
  r->data_axd = INITIAL_AXD;
  r->addr_axd.iop = r;
  r->data_axd.iop = r;
  r->addr_axd.func = MMU_IFETCH;
  r->addr_axd.length = 4;
  return r;
}

static void Hand_Out(IOPDesc* r, ThreadState* T) {
  r->T = T;
  r->update = 0;
  r->hei_evirt = 0;
  r->sign_ext = 0;
  r->reverse = 0;
  r->delivered_exception_type = (PowerPCExceptionType)0;
  r->delivered_exception_subtype = (exception_subtype)0;
  r->fpscr_is_cached = 0;
}

IOPDesc* get_Instruction(ThreadState* T) {
  IOPDesc* r = Take_Record(T);
  Hand_Out(r, T);
  r->Time_of_this_instruction = 0;
  r->seq = New_IOP_Global_Sequence_Number();
  return r;
}

IOPDesc* get_Instruction_Cycle(ThreadState* T) {
  IOPDesc* r = Take_Record(T);
  Hand_Out(r, T);
  return r;
}

void return_Instruction(IOPDesc* record) {
  if (record == nullptr) return;
  record->next = Instruction_Pool_Header;
  Instruction_Pool_Header = record;
}

void INITIAL_IOP(IOPDesc* record, ThreadState* T) {
  // The no-op's record is the same in every table of the generation; decode it once.
  static InstrInfo* const nop_info = Processor_Decode_Instruction(nullptr, 0x60000000);
  memset((void*)record, 0, sizeof *record);
  record->T = T;
  record->instbody = 0x60000000;
  record->instinfo = nop_info;
}

// The translation-mode block of a reset descriptor: vsid_unshifted 0, the
// LPID, PID and partition entry all ones (not chosen), the radix modes 0.
namespace {
constexpr size_t MODE_BLOCK_FIRST = offsetof(AXD, vsid_unshifted);
constexpr size_t MODE_BLOCK_SIZE =
    offsetof(AXD, RadixType) + sizeof(RDX_XLATE_MODE) - MODE_BLOCK_FIRST;
struct Mode_Block {
  alignas(8) unsigned char bytes[MODE_BLOCK_SIZE];
  Mode_Block() {
    AXD a{};
    a.vsid_unshifted = 0;
    a.effLPID = ~0ull;
    a.effPID = ~0ull;
    memset(&a.Partition, 0xFF, sizeof a.Partition);
    a.HostInternal = 0;
    a.ProcessScopedRoot = 0;
    a.Host_mode = (RDX_MODE)0;
    a.Guest_mode = (RDX_MODE)0;
    a.RadixType = (RDX_XLATE_MODE)0;
    memcpy(bytes, (const unsigned char*)&a + MODE_BLOCK_FIRST, sizeof bytes);
  }
};
const Mode_Block mode_block;
}  // namespace

// The fields every translation decides afresh. The walk records only the
// road sets: they are reset only when it may have set them.
void Reset_AXD(AXD* a) {
  a->mode_fields_set = 0;
  // The mode fields lie together: one copy.
  memcpy((unsigned char*)a + MODE_BLOCK_FIRST, mode_block.bytes, MODE_BLOCK_SIZE);
  a->crosses_page = 0;
  a->ks_kp_pp = 0;
  a->slb_l_lp = 0;
  a->slb_b = 0;
  a->page_offset_bits = 0;
  a->AC = 0;
  a->ParentAXD = nullptr;
  a->xlatestatus.mmu_status = (MMUStatus)0;
  a->twolevel = 0;
  if (!a->walk_records_set) return;
  a->walk_records_set = 0;
  a->pteaddr_pg0 = ~0ull;
  a->pteaddr_pg1 = ~0ull;
  memset(&a->Process, 0xFF, sizeof a->Process);
  a->HostPTE = 0;
  a->HostPTEaddr = 0;
  a->GuestPTE = 0;
  // Element by element: one memset over the walk records becomes a
  // `rep stos` whose start-up cost dominated it.
  static_assert(sizeof a->hRTW / sizeof a->hRTW[0] == 5 && sizeof a->hRTW_host_RA / sizeof(PA) == 4,
                "walk record counts");
  a->hRTW[0] = HostRadixTree{};
  a->hRTW[1] = HostRadixTree{};
  a->hRTW[2] = HostRadixTree{};
  a->hRTW[3] = HostRadixTree{};
  a->hRTW[4] = HostRadixTree{};
  a->hRTW_host_RA[0].ra = a->hRTW_host_RA[1].ra = a->hRTW_host_RA[2].ra = a->hRTW_host_RA[3].ra = 0;
  // All of the guest walk record but its first word.
  a->gRTW.RTPDE_GUEST_ra_l1 = 0;
  a->gRTW.RTPDE_GUEST_ra_l2 = 0;
  a->gRTW.RTPDE_GUEST_ra_l3 = 0;
  a->gRTW.RTPTE_GUEST_ra = 0;
  a->gRTW.GUEST_ra = 0;
  static_assert(sizeof(GuestRadixTree) == 6 * sizeof(PA), "guest walk record fields");
  a->host_walkdepth = 0;
  a->host_page_size_bits = 0;
  a->guest_walkdepth = 0;
  a->guest_page_size_bits = 0;
  a->host_twolevel = 0;
  a->guest_twolevel = 0;
  a->vsid_0_13 = 0;
  a->vsid_14_77 = 0;
}

void IOP_Reset_Fetch_AXD(IOPDesc* iop, EA pc) {
  AXD* a = &iop->addr_axd;
  Reset_AXD(a);
  a->ea = pc;
  a->length = 4;
  a->iop = iop;
  a->func = MMU_IFETCH;
}

void IOP_Reset_Data_AXD(IOPDesc* iop, InstrInfo* ii) {
  iop->data_axd.mode_fields_set = 1;
  IOP_Renew_Data_AXD(iop, ii);
}

void IOP_Renew_Data_AXD(IOPDesc* iop, InstrInfo* ii) { Renew_Data_AXD(iop, ii); }
