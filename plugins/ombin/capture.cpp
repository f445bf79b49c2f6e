// Capture: every committed instruction of a collecting thread becomes a Node,
// filled only through the simulator's exported instruction accessors.
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/messages.h"
#include "ombin.h"

// Turns the committed instructions of threads that are not paused into Nodes and passes them to
// order_node. Two events feed it: the pre-execution event saves a thread's input registers in
// S.inputs, and the commit event matches that snapshot to its instruction, reads the rest and
// advances the counters in S. Fetch and data translations share one path, in which
// capture_translation picks a filler by mode, an Accessors table says where to read and a Target
// says which Node fields to write. Nodes start zeroed, so a field that no path writes stays zero.
// Both events return at once while S.init is unset.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace ombin {

// Classifies by position in the enumeration, so the order of its enumerators matters and the first
// matching test wins. A mode above NOT_Radix that lies in neither range falls through to 0, so an
// enumerator added outside the ranges is reported as radix.
uint32_t get_xlate_mode(RDX_XLATE_MODE mode) {
  if (mode <= NOT_Radix) return 3;                                                // UNDEFINED_MODE
  if (mode >= HypervisorRealModeHRMOR && mode <= VirtualRealMode) return 2;       // REAL_MODE
  if (mode >= Nivra_GuestHptOnHostHpt && mode <= Nivra_HostHptShortVA) return 1;  // HPT_MODE
  return 0;                                                                       // RADIX_MODE
}

// The modes for which capture_translation, without nesting, records a single host walk. A mode
// that is missing here and has no case of its own there leaves the translation fields untouched.
bool host_radix_mode(RDX_XLATE_MODE m) {
  switch (m) {
    case Nivra_HostRadixSingleLevel:
    case Nivra_HostRadixProcessScoped:
    case Nivra_HypervisorRadixSingleLevel:
    case Nivra_HypervisorRadixProcessScoped:
    case Nivra_HostRadixSingleLevel_PR_0:
    case Nivra_HostRadixSingleLevel_MSR_PR:
      return true;
    default:
      return false;
  }
}

// The result holds the address of the node's guest tree, not a copy of it, so it must not be used
// after the node is freed. The initialisers are positional and follow the member order of
// Translation.
Translation fetch_translation(const Node* p) {
  return {p->PC_relocation,     p->pc_radix_type,     p->PC_RA,   p->PC_VSID,         p->PC_RPN,
          p->PC_pagesize,       p->PC_gpagesize,      p->PC_hRTW, p->PC_hRTW_host_RA, &p->PC_gRTW,
          p->pc_host_walkdepth, p->pc_guest_walkdepth};
}
Translation next_translation(const Node* p) {
  return {p->nextPC_relocation,
          p->nextPC_radix_type,
          p->nextPC_RA,
          p->nextPC_VSID,
          p->nextPC_RPN,
          p->nextPC_pagesize,
          p->nextPC_gpagesize,
          p->nextPC_hRTW,
          p->nextPC_hRTW_host_RA,
          &p->nextPC_gRTW,
          p->nextPC_host_walkdepth,
          p->nextPC_guest_walkdepth};
}
// Same layout as the fetch version, but the values come from two places: the address fields from
// p->info, the radix type and walk depths from the node itself.
Translation data_translation(const Node* p) {
  const First_OP_Info& i = p->info;
  return {i.data_relocation,
          p->data_radix_type,
          i.data_RA,
          i.data_VSID,
          i.data_RPN,
          i.data_pagesize,
          i.data_gpagesize,
          i.data_hRTW,
          i.data_hRTW_host_RA,
          &i.data_gRTW,
          p->data_host_walkdepth,
          p->data_guest_walkdepth};
}

namespace {

// The translation fields of one address (the fetch, or the data access) and
// the accessors that fill them.
struct Target {
  // These point into a Node that the caller owns; a Target is built on the stack for one capture
  // and must not outlive that node.
  uint64_t* VSID;
  uint32_t* RPN;
  uint8_t* pagesize;
  uint8_t* gpagesize;
  // First of five host trees, one for each host walk that a nested translation can need; host_RA
  // likewise points to four entries. clear_walk relies on both sizes.
  HostRadixTree* hRTW;
  uint64_t* host_RA;
  GuestRadixTree* gRTW;
  uint8_t* host_walkdepth;
  uint8_t* guest_walkdepth;
};

// The tables below fill this by position. Many neighbours have the same signature, so two swapped
// entries would still compile and silently record the wrong value; change the struct and both
// tables together.
struct Accessors {
  uint64_t (*VSID)(Instruction_Handler);
  uint64_t (*RPN)(Instruction_Handler);
  uint8_t (*PageSize)(Instruction_Handler);
  uint64_t (*Host_RPN)(Instruction_Handler);
  uint8_t (*Host_PageSize)(Instruction_Handler);
  uint64_t (*Guest_RPN)(Instruction_Handler);
  uint8_t (*Guest_PageSize)(Instruction_Handler);
  uint8_t (*Host_Walk_Depth)(Instruction_Handler);
  uint8_t (*Guest_Walk_Depth)(Instruction_Handler);
  // The second argument picks the host walk, counted from 0; guest_radix passes 0 to 4, the plain
  // host walk just 0.
  uint64_t (*HOST_RTPDE_L1)(Instruction_Handler, uint32_t);
  uint64_t (*HOST_RTPDE_L2)(Instruction_Handler, uint32_t);
  uint64_t (*HOST_RTPDE_L3)(Instruction_Handler, uint32_t);
  uint64_t (*HOST_RTPTE)(Instruction_Handler, uint32_t);
  uint64_t (*RonR_HOST_RA)(Instruction_Handler, uint32_t);
  uint64_t (*GUEST_RTPDE_L1)(Instruction_Handler);
  uint64_t (*GUEST_RTPDE_L2)(Instruction_Handler);
  uint64_t (*GUEST_RTPDE_L3)(Instruction_Handler);
  uint64_t (*GUEST_RTPTE)(Instruction_Handler);
  uint64_t (*GUEST_RA)(Instruction_Handler);
  uint64_t (*RA)(Instruction_Handler);
};

const Accessors fetch_accessors = {
    Get_Inst_PC_VSID,
    Get_Inst_PC_RPN,
    Get_Inst_PC_PageSize,
    Get_Inst_Host_PC_RPN,
    Get_Inst_PC_Host_PageSize,
    Get_Inst_Guest_PC_RPN,
    Get_Inst_PC_Guest_PageSize,
    Get_PC_Radix_Host_Walk_Depth,
    Get_PC_Radix_Guest_Walk_Depth,
    Get_Inst_PC_HOST_RTPDE_L1_n_RA,
    Get_Inst_PC_HOST_RTPDE_L2_n_RA,
    Get_Inst_PC_HOST_RTPDE_L3_n_RA,
    Get_Inst_PC_HOST_RTPTE_n_RA,
    Get_Inst_PC_RonR_HOST_RA_Ln,
    Get_Inst_PC_GUEST_RTPDE_L1_RA,
    Get_Inst_PC_GUEST_RTPDE_L2_RA,
    Get_Inst_PC_GUEST_RTPDE_L3_RA,
    Get_Inst_PC_GUEST_RTPTE_RA,
    Get_Inst_PC_GUEST_RA,
    Get_Inst_PC_RA,
};
const Accessors data_accessors = {
    Get_Inst_Data_VSID,
    Get_Inst_Data_RPN,
    Get_Inst_Data_PageSize,
    Get_Inst_Data_Host_RPN,
    Get_Inst_Data_Host_PageSize,
    Get_Inst_Data_Guest_RPN,
    Get_Inst_Data_Guest_PageSize,
    Get_Data_Radix_Host_Walk_Depth,
    Get_Data_Radix_Guest_Walk_Depth,
    Get_Inst_Data_HOST_RTPDE_L1_n_RA,
    Get_Inst_Data_HOST_RTPDE_L2_n_RA,
    Get_Inst_Data_HOST_RTPDE_L3_n_RA,
    Get_Inst_Data_HOST_RTPTE_n_RA,
    Get_Inst_Data_RonR_HOST_RA_Ln,
    Get_Inst_Data_GUEST_RTPDE_L1_RA,
    Get_Inst_Data_GUEST_RTPDE_L2_RA,
    Get_Inst_Data_GUEST_RTPDE_L3_RA,
    Get_Inst_Data_GUEST_RTPTE_RA,
    Get_Inst_Data_GUEST_RA,
    Get_Inst_Data_RA,
};

// The element counts are spelled out because the members are pointers, whose sizeof would not give
// the array size. They must match the arrays in Node and First_OP_Info.
void clear_walk(const Target& t) {
  std::memset(t.hRTW, 0, sizeof(HostRadixTree) * 5);
  std::memset(t.host_RA, 0, sizeof(uint64_t) * 4);
  std::memset(t.gRTW, 0, sizeof(GuestRadixTree));
}

void hpt(Instruction_Handler h, const Accessors& a, const Target& t, bool guest) {
  *t.VSID = a.VSID(h);
  *t.RPN = (uint32_t)a.RPN(h);
  *t.pagesize = a.PageSize(h);
  // The guest page size is the same value as the page size here; without a guest the field is left
  // alone.
  if (guest) *t.gpagesize = a.PageSize(h);
}

// Uses walk 0 alone and reads all its levels without looking at the walk depth, unlike host_block.
void host_radix(Instruction_Handler h, const Accessors& a, const Target& t) {
  t.hRTW[0] = {a.HOST_RTPDE_L1(h, 0), a.HOST_RTPDE_L2(h, 0), a.HOST_RTPDE_L3(h, 0),
               a.HOST_RTPTE(h, 0)};
  t.host_RA[0] = a.RonR_HOST_RA(h, 0);
  *t.RPN = (uint32_t)a.Host_RPN(h);
  *t.pagesize = a.Host_PageSize(h);
}

void guest_real_host_radix(Instruction_Handler h, const Accessors& a, const Target& t) {
  // Has to come before host_radix, which fills entry 0 of the trees cleared here.
  clear_walk(t);
  *t.host_walkdepth = a.Host_Walk_Depth(h);
  *t.guest_walkdepth = a.Guest_Walk_Depth(h);
  host_radix(h, a, t);
  t.gRTW->GUEST_ra = a.GUEST_RA(h);
  *t.gpagesize = 0;
}

// Host walk n with the directory levels the host depth has.
void host_block(Instruction_Handler h, const Accessors& a, const Target& t, unsigned n,
                unsigned hd) {
  HostRadixTree& b = t.hRTW[n];
  // A depth of 3, for example, reads L1, L2 and the final entry, and leaves RTPDE_ra_l3 at the
  // zero that clear_walk stored.
  if (hd >= 2) b.RTPDE_ra_l1 = a.HOST_RTPDE_L1(h, n);
  if (hd >= 3) b.RTPDE_ra_l2 = a.HOST_RTPDE_L2(h, n);
  if (hd >= 4) b.RTPDE_ra_l3 = a.HOST_RTPDE_L3(h, n);
  b.RTPTE_ra = a.HOST_RTPTE(h, n);
}

// Records a nested walk: each guest level is itself reached through a host walk, and one more host
// walk serves the last step. The depths decide how many entries are filled; the others stay zero
// from clear_walk.
void guest_radix(Instruction_Handler h, const Accessors& a, const Target& t) {
  clear_walk(t);
  const unsigned hd = *t.host_walkdepth = a.Host_Walk_Depth(h);
  const unsigned gd = *t.guest_walkdepth = a.Guest_Walk_Depth(h);
  // With gd = 4, k runs from 1 to 3 and fills host walks 0 to 2 with guest levels L1 to L3; walk 3
  // follows after the loop. With gd = 5, k = 4 adds host walk 3 but has no guest directory field.
  for (unsigned k = 1; k + 1 <= gd && k <= 4; k++) {
    host_block(h, a, t, k - 1, hd);
    if (k == 1) t.gRTW->RTPDE_GUEST_ra_l1 = a.GUEST_RTPDE_L1(h);
    if (k == 2) t.gRTW->RTPDE_GUEST_ra_l2 = a.GUEST_RTPDE_L2(h);
    if (k == 3) t.gRTW->RTPDE_GUEST_ra_l3 = a.GUEST_RTPDE_L3(h);
  }
  t.gRTW->RTPTE_GUEST_ra = a.GUEST_RTPTE(h);
  // The last host walk, index gd - 1. The bounds keep it within the five trees and stop gd = 0
  // from wrapping around to a huge unsigned index.
  if (gd >= 1 && gd <= 5) host_block(h, a, t, gd - 1, hd);
  // One address fewer than there are host walks: gd = 4 fills entries 0 to 2, gd = 1 none.
  for (unsigned i = 0; i + 2 <= gd && i < 4; i++) t.host_RA[i] = a.RonR_HOST_RA(h, i);
  t.gRTW->GUEST_ra = a.GUEST_RA(h);
  *t.RPN = (uint32_t)a.Guest_RPN(h);
  *t.pagesize = a.Host_PageSize(h);
  *t.gpagesize = a.Guest_PageSize(h);
}

// The translation of one address. Without nesting the mode chooses; nested
// translations follow the mode of `nested_mode` (the fetch's, for the data
// access too) and count as translated unless a privileged thread runs with
// relocation off.
void capture_translation(Instruction_Handler h, const Accessors& a, const Target& t,
                         RDX_XLATE_MODE mode, uint8_t guest_twolevel, bool relocated,
                         RDX_XLATE_MODE nested_mode, bool* relocation, uint64_t* real_address) {
  if (!guest_twolevel) {
    switch (mode) {
      case HypervisorRealModeHRMOR:
        *relocation = false;
        *real_address = (uint32_t)a.RA(h);
        break;
      // Does not write *relocation, which therefore keeps the false of the zeroed node.
      case Nivra_GuestRealOnHostHpt:
        *t.VSID = a.VSID(h);
        *t.RPN = (uint32_t)a.RPN(h);
        *t.pagesize = a.PageSize(h);
        *t.gpagesize = 0;
        break;
      case Nivra_HostHptSTEGroup:
        *relocation = true;
        hpt(h, a, t, false);
        break;
      case Nivra_GuestRealOnHostRadix:
        *relocation = false;
        guest_real_host_radix(h, a, t);
        break;
      default:
        if (host_radix_mode(mode)) {
          *relocation = true;
          host_radix(h, a, t);
        }
        break;
    }
    return;
  }
  *relocation = Is_Mode_Kernel(h) ? relocated : true;
  // With relocation off, nothing but the flag is recorded for a nested translation.
  if (!*relocation) return;
  // A nested_mode other than these two also leaves just the flag set, with no walk or page fields.
  if (nested_mode == Nivra_GuestHptOnHostHpt) hpt(h, a, t, true);
  if (nested_mode == Nivra_GuestRadixOnHostRadix) guest_radix(h, a, t);
}

// Uses calloc because the capture code skips fields that do not apply and counts on them being
// zero. No constructor runs, and a node must be released with std::free. Returns null when memory
// runs out.
Node* new_node() {
  Node* p = static_cast<Node*>(std::calloc(1, sizeof(Node)));
  if (!p) SIM_ERROR("new_node(): Out of memory in allocating Node\n");
  return p;
}

}  // namespace
}  // namespace ombin

using namespace ombin;

// Saves the inputs before execution, since an instruction such as add r3,r3,r4 overwrites one of
// its own sources by the time it commits. There is one slot per thread, so a newer event replaces
// an unclaimed snapshot.
EXPORT void Event_Instruction_PreExecution(Instruction_Handler iop) {
  if (!S.init) return;
  uint32_t tid = Get_Inst_ThreadId(iop);
  if (tid < S.paused.size() && S.paused[tid]) return;
  (void)In_Cycle_Mode(iop);
  if (tid >= S.inputs.size()) return;
  Session::Inputs& in = S.inputs[tid];
  in.record = iop;
  in.word = Get_Inst_Instbody(iop);
  in.pc = Get_Inst_PC(iop);
  Get_Inst_Input_Registers(iop, &in.registers);
}

EXPORT void Event_Instruction_Commit(Instruction_Handler iop) {
  if (!S.init) return;
  const int tid = (int)Get_Inst_ThreadId(iop);
  if (tid < 0 || tid >= S.threads())
    SIM_PANIC("Assert : %s at line %d, file %s", "tid < processor_num * thread_num", __LINE__,
              __FILE__);
  // Indexed without a size check, so S.paused needs an entry for every thread below S.threads().
  if (S.paused[(size_t)tid]) return;
  Node* p = new_node();
  if (!p) return;  // reported; the instruction cannot be recorded

  p->proc_index = tid;
  p->seq = Get_Inst_SeqNumber(iop);
  p->simple = !In_Cycle_Mode(iop);
  p->ptcr = Get_Reg_PTCR(iop);
  p->lpid = Get_Reg_LPIDR(iop);
  p->pid = Get_Reg_PIDR(iop);
  // Stays false while instr_commited is zero: the first instruction has no predecessor to differ
  // from.
  p->partition_change =
      S.instr_commited && (Get_Check_IF_LPID_Change(iop) || Get_Check_IF_PID_Change(iop));
  p->pelko_ver = Get_Version_Pelko();
  p->bitmode64 = Is_Mode_64bit(iop);
  p->littleendian = Is_LE_Mode(iop);
  p->memused = Get_Memory_Total_Size(iop);
  p->pages_used = Get_Pages_Used(iop);
  p->gpages_used = Get_gPages_Used(iop);

  p->pc_mmu_status = Get_PC_MMU_Status(iop);
  p->pc_radix_type = Get_PC_Xlate_Type(iop);
  p->pc_guest_mode = Get_PC_Radix_Guest_Mode(iop);
  p->pc_host_mode = Get_PC_Radix_Host_Mode(iop);
  p->pc_host_twolevel = Get_PC_Host_AXD_Two_Level(iop);
  p->pc_guest_twolevel = Get_PC_Guest_AXD_Two_Level(iop);
  p->pc_host_walkdepth = Get_PC_Radix_Host_Walk_Depth(iop);
  p->pc_guest_walkdepth = Get_PC_Radix_Guest_Walk_Depth(iop);
  p->pc_xlate_type = get_xlate_mode(p->pc_radix_type);

  // Simulator-support instructions get one fixed word in place of their own, so info.instbody is
  // not always the word that was executed.
  p->info.instbody = Is_Inst_SimSupport(iop) ? 0x7EB5AB78 : Get_Inst_Instbody(iop);
  // Leaves before the counters and order_node, so a filtered instruction is neither counted nor
  // recorded.
  if (Is_Inst_Filtered(iop)) {
    std::free(p);
    return;
  }
  p->PC = Get_Inst_PC(iop);
  p->nextPC = Get_Inst_NPC(iop);

  const Target fetch{
      &p->PC_VSID,        &p->PC_RPN,  &p->PC_pagesize,       &p->PC_gpagesize,      p->PC_hRTW,
      p->PC_hRTW_host_RA, &p->PC_gRTW, &p->pc_host_walkdepth, &p->pc_guest_walkdepth};
  capture_translation(iop, fetch_accessors, fetch, p->pc_radix_type, p->pc_guest_twolevel,
                      Is_Inst_Relocated(iop), p->pc_radix_type, &p->PC_relocation, &p->PC_RA);

  p->sdr1 = Get_Inst_SDR1(iop);
  // Must precede the string-length call below, which is passed p->commit.
  p->done = p->commit = true;

  First_OP_Info& info = p->info;
  if (Is_Inst_Branch(iop)) {
    info.branch = Is_Inst_Unconditional_Branch(iop) ? 'U' : 'C';
    info.taken = Is_Inst_Branch_Taken(iop) ? 'Y' : 'N';
  } else {
    info.branch = info.taken = '?';
  }
  info.load = Is_Inst_Load(iop);
  info.store = Is_Inst_Store(iop);
  info.cache = Is_Inst_Cache(iop);
  info.data_addr_valid = Is_Inst_Data_EA_Valid(iop);
  info.except = Is_Inst_Exception(iop);

  p->data_mmu_status = Get_Data_MMU_Status(iop);
  p->data_radix_type = Get_Data_Xlate_Type(iop);
  p->data_guest_mode = Get_Data_Radix_Guest_Mode(iop);
  p->data_host_mode = Get_Data_Radix_Host_Mode(iop);
  p->data_host_twolevel = Get_Data_Host_AXD_Two_Level(iop);
  p->data_guest_twolevel = Get_Data_Guest_AXD_Two_Level(iop);
  p->data_host_walkdepth = Get_Data_Radix_Host_Walk_Depth(iop);
  p->data_guest_walkdepth = Get_Data_Radix_Guest_Walk_Depth(iop);
  info.data_addr = Get_Inst_Data_EA(iop);
  const bool d = Is_Data_Relocated(iop);
  // For other instructions, or without a valid address, the data translation fields stay zero,
  // although data_addr itself has been stored.
  if ((info.load || info.store || info.cache) && info.data_addr_valid) {
    const Target data{&info.data_VSID,      &info.data_RPN,          &info.data_pagesize,
                      &info.data_gpagesize, info.data_hRTW,          info.data_hRTW_host_RA,
                      &info.data_gRTW,      &p->data_host_walkdepth, &p->data_guest_walkdepth};
    capture_translation(iop, data_accessors, data, p->data_radix_type, p->data_guest_twolevel, d,
                        p->pc_radix_type, &info.data_relocation, &info.data_RA);
  }

  info.string = Is_Inst_String(iop);
  if (info.string) info.str_len = Get_String_Length(iop, p->commit);
  info.kernel = Is_Mode_Kernel(iop);
  // The inputs as the instruction read them, when its pre-execution event was
  // seen; else their values now.
  Session::Inputs* in = (size_t)tid < S.inputs.size() ? &S.inputs[(size_t)tid] : nullptr;
  // The handle alone could match a different instruction if the simulator reuses it, so word and
  // address are compared too. The word is fetched again because info.instbody may hold the
  // substitute.
  if (in && in->record == iop && in->word == Get_Inst_Instbody(iop) && in->pc == p->PC) {
    p->reg_in = in->registers;
    // Marks the snapshot as used, so that a later commit with the same handle cannot pick it up
    // again.
    in->record = nullptr;
  } else {
    Get_Inst_Input_Registers(iop, &p->reg_in);
  }
  Get_Inst_Output_Registers(iop, &p->reg_out);
  // The text is produced just when S.omfile_in_text is set; otherwise info.name stays empty.
  if (!S.omfile_in_text.empty()) Get_Inst_Name_And_Operand(iop, info.name, sizeof info.name);

  if (Is_Inst_VMX(iop)) S.VMX_instr_commited++;
  S.instr_commited++;
  S.total_instr_commited++;
  // An equality test after the increment, so the report is made at exactly 262144 instructions.
  if (S.instr_commited == 0x40000) ombrel_report_kips();
  // Comes last because the node must be complete when handed over; it is not touched here
  // afterwards.
  order_node(p);
}
