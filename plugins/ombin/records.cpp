// Trace records: each completed node becomes an Ombrel record of its thread's
// binary trace, after a full file header at the start of every run of
// collection and a small LPID/PID header when the partition changed.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "foundation/messages.h"
#include "observe/ombrel.h"
#include "ombin.h"

namespace ombin {

// Both halves start as UNDEFINED_MODE, so a mode that sets only one side leaves the other
// undefined, and a mode without a case leaves both. Nivra_HostRadixSingleLevel, for example, gives
// guest undefined and host RADIX_MODE. set_modes stores the pair in a header or record, so a new
// mode needs a case here before its traces can show it.
void xlate_pair(RDX_XLATE_MODE mode, unsigned* guest, unsigned* host) {
  unsigned g = UNDEFINED_MODE, h = UNDEFINED_MODE;
  switch (mode) {
    case HypervisorRealModeHRMOR:
    case HypervisorRealModeNoHRMOR:
      h = REAL_MODE;
      break;
    case VirtualRealMode:
      g = h = REAL_MODE;
      break;
    case Nivra_GuestHptOnHostHpt:
      g = h = HPT_MODE;
      break;
    case Nivra_GuestRadixOnHostHpt:
      g = RADIX_MODE;
      h = HPT_MODE;
      break;
    case Nivra_GuestRealOnHostHpt:
      g = REAL_MODE;
      h = HPT_MODE;
      break;
    case Nivra_GuestRadixOnHostHpt_HVeq1_LPIDneq0:
    case Nivra_GuestRadixOnHostHpt_HVeq1_LPIDeq0:
      g = HPT_MODE;
      h = RADIX_MODE;
      break;
    case Nivra_HostHptSTEGroup:
    case Nivra_HostHptShortVA:
    case Nivra_ProcessTableEntryHostHpt_Primary_LLP:
    case Nivra_ProcessTableEntryHostHpt_Secondary_LLP:
      h = HPT_MODE;
      break;
    case Nivra_GuestRadixOnHostRadix:
    case RDX_XLATE_MODE_LAST:
      g = h = RADIX_MODE;
      break;
    case Nivra_GuestRealOnHostRadix:
    case Nivra_HostRadixSingleLevel:
    case Nivra_HostRadixProcessScoped:
    case Nivra_HypervisorRadixSingleLevel:
    case Nivra_HypervisorRadixProcessScoped:
    case Nivra_HostRadixSingleLevel_PR_0:
    case Nivra_HostRadixSingleLevel_MSR_PR:
    case Nivra_ProcessTableEntryRadix:
      h = RADIX_MODE;
      break;
    default:
      break;
  }
  *guest = g;
  *host = h;
}

// Builds the text stored in the full file header: comma-separated name:value pairs, ending with
// the host and guest page sizes in use.
std::string header_comment(const Node* p) {
  // The names run parallel to the flags array in the lambda below: entry i names flag i. Adding a
  // size means changing both arrays and the loop bound of 12 together.
  static const char* const sizes[] = {"4K ", "16K ", "64K ",  "128K ", "256K ", "1M ",
                                      "2M ", "16M ", "256M ", "1G ",   "16G ",  "undefined "};
  // Each size carries its own trailing space, so 4K and 64K give "4K 64K " and no size at all
  // gives an empty string after the colon.
  auto list = [](const PAGE_SIZES_USED& u) {
    const boolean flags[] = {u.PAGE_4K,   u.PAGE_16K, u.PAGE_64K, u.PAGE_128K,
                             u.PAGE_256K, u.PAGE_1M,  u.PAGE_2M,  u.PAGE_16M,
                             u.PAGE_256M, u.PAGE_1G,  u.PAGE_16G, u.PAGE_undefined};
    std::string s;
    for (int i = 0; i < 12; i++)
      if (flags[i]) s += sizes[i];
    return s;
  };
  return "PelkoVer:" + std::to_string(p->pelko_ver) +
         ",64bitMode:" + (p->bitmode64 ? "True" : "False") +
         ",LEMode:" + (p->littleendian ? "True" : "False") +
         ",MemUsed:" + std::to_string((long)p->memused) + ",HostPagesUsed:" + list(p->pages_used) +
         ",GuestPagesUsed:" + list(p->gpages_used);
}

namespace {

// Tells fill which address it is working on. Only IAR changes what fill does, in the
// guest-real-on-host-radix case.
enum Member { IAR, NEXT, DATA };

// The record's (or header's) fields of that address.
struct Fields {
  // Pointers and references reach straight into the caller's header or record, so fill writes in
  // place. The callers use positional braces, and depth and num_level have the same type: swapping
  // them would still compile.
  uint8_t* vsid;
  uint8_t& depth;
  uint8_t& num_level;
  OMBREL_RTW* hRTW;
  OMBREL_RTW_HOST_RA* host_RA;
  OMBREL_RTW_GUEST& gRTW;
  uint8_t* rpn;
  uint8_t& page_size;
  uint8_t& gpage_size;
};

// fill returns these by position in this order, and dump_node copies them into the presence bits
// of the header or record.
struct Flags {
  bool vsid, rpn, page, gpage;
};

// Copies one host walk. With all set, every level is copied whatever the depth. Otherwise the
// depth decides: 4 copies l1, l2, l3 and the page-table entry address, 3 leaves out l3, and 1
// copies only the entry address.
void put_block(OMBREL_RTW& to, const HostRadixTree& from, unsigned host_depth, bool all) {
  if (all || host_depth >= 2) OMBREL_SET(to.RTPDE_ra_l1, from.RTPDE_ra_l1);
  if (all || host_depth >= 3) OMBREL_SET(to.RTPDE_ra_l2, from.RTPDE_ra_l2);
  if (all || host_depth >= 4) OMBREL_SET(to.RTPDE_ra_l3, from.RTPDE_ra_l3);
  OMBREL_SET(to.RTPTE_ra, from.RTPTE_ra);
}

// Fills one address's translation and says which presence flags to set.
Flags fill(Member member, const Translation& s, const Fields& f) {
  // Shared by the hashed modes. The shift drops the low 8 bits of the VSID, so the remaining 56
  // bits fit the seven bytes of the field.
  auto vsid_rpn_page = [&] {
    OMBREL_SetBytes(f.vsid, s.VSID >> 8, 7);
    OMBREL_SetBytes(f.rpn, s.RPN, 4);
    f.page_size = s.pagesize;
  };
  // These modes have a single host walk, so only block 0 is filled, with all its levels, and the
  // guest part is cleared. They are handled before the switch and need no case in it.
  if (s.relocation && host_radix_mode(s.mode)) {
    std::memset(&f.gRTW, 0, sizeof f.gRTW);
    put_block(f.hRTW[0], s.hRTW[0], 0, true);
    OMBREL_SetBytes(f.rpn, s.RPN, 4);
    f.page_size = s.pagesize;
    return {false, true, true, false};
  }
  if (s.relocation) {
    switch (s.mode) {
      case Nivra_GuestHptOnHostHpt:
        vsid_rpn_page();
        f.gpage_size = s.gpagesize;
        return {true, true, true, true};
      case Nivra_HostHptSTEGroup:
        vsid_rpn_page();
        return {true, true, true, false};
      // Nested walk: each guest level has an address that needs a host walk of its own, so block
      // k-1 belongs to guest level k, and the last block belongs to the final guest address.
      case Nivra_GuestRadixOnHostRadix: {
        std::memset(f.hRTW, 0, sizeof(OMBREL_RTW) * OMBREL_HOST_WALKS);
        std::memset(f.host_RA, 0, sizeof(OMBREL_RTW_HOST_RA) * OMBREL_HOST_RAS);
        std::memset(&f.gRTW, 0, sizeof f.gRTW);
        const unsigned gd = s.guest_depth, hd = s.host_depth;
        const uint64_t guest_levels[3] = {s.gRTW->RTPDE_GUEST_ra_l1, s.gRTW->RTPDE_GUEST_ra_l2,
                                          s.gRTW->RTPDE_GUEST_ra_l3};
        uint8_t* record_levels[3] = {f.gRTW.RTPDE_GUEST_ra_l1, f.gRTW.RTPDE_GUEST_ra_l2,
                                     f.gRTW.RTPDE_GUEST_ra_l3};
        // Covers the guest levels before the last. A guest depth of 4 runs k = 1 to 3, filling
        // blocks 0 to 2 and the three guest directory addresses. A depth of 5 also fills block 3,
        // which has no directory field, hence the inner test on k.
        for (unsigned k = 1; k + 1 <= gd && k <= 4; k++) {
          put_block(f.hRTW[k - 1], s.hRTW[k - 1], hd, false);
          if (k <= 3) OMBREL_SetBytes(record_levels[k - 1], guest_levels[k - 1], 8);
        }
        OMBREL_SET(f.gRTW.RTPTE_GUEST_ra, s.gRTW->RTPTE_GUEST_ra);
        OMBREL_SET(f.gRTW.GUEST_ra, s.gRTW->GUEST_ra);
        // The last walk goes in block gd-1, which is block 3 for a depth of 4. The range test
        // keeps a depth of 0 from indexing before the array and one above 5 from running past it.
        if (gd >= 1 && gd <= 5) put_block(f.hRTW[gd - 1], s.hRTW[gd - 1], hd, false);
        // There is one host address fewer than the guest depth: a depth of 4 copies entries 0 to
        // 2. The bound of 4 matches the size of the node's array.
        for (unsigned i = 0; i + 2 <= gd && i < 4; i++) OMBREL_SET(f.host_RA[i].ra, s.host_RA[i]);
        OMBREL_SetBytes(f.rpn, s.RPN, 4);
        f.page_size = s.pagesize;
        f.gpage_size = s.gpagesize;
        return {false, true, true, true};
      }
      // Other relocated modes write nothing and raise no flag, so the address is recorded without
      // a translation.
      default:
        return {false, false, false, false};
    }
  }
  // From here on relocation is off, and only the two guest-real modes have a translation to
  // record.
  switch (s.mode) {
    case Nivra_GuestRealOnHostHpt:
      vsid_rpn_page();
      f.gpage_size = 0;
      return {true, true, true, false};
    case Nivra_GuestRealOnHostRadix:
      // Replaces the depth the caller stored before calling fill, so a guest depth of 0 is
      // recorded as 1. Callers must therefore set the depth first; storing it afterwards would
      // undo this.
      f.depth = (uint8_t)(s.guest_depth + 1);
      std::memset(&f.gRTW, 0, sizeof f.gRTW);
      put_block(f.hRTW[0], s.hRTW[0], 0, true);
      OMBREL_SET(f.gRTW.GUEST_ra, s.gRTW->GUEST_ra);
      OMBREL_SetBytes(f.rpn, s.RPN, 4);
      f.page_size = s.pagesize;
      // For the next instruction and the data access the field keeps the zero from dump_node's
      // memset. The guest page flag stays clear for all three.
      if (member == IAR) f.gpage_size = s.gpagesize;
      return {false, true, true, false};
    default:
      return {false, false, false, false};
  }
}

// Sets either the instruction pair or the data pair of the control word. dump_node calls it once
// for each on a record, but only for the instruction pair on the file header.
void set_modes(OMBREL_SECONDARY_CONTROL& s, RDX_XLATE_MODE mode, bool data) {
  unsigned g, h;
  xlate_pair(mode, &g, &h);
  if (data) {
    s.guest_xlate_mode_data = g;
    s.host_xlate_mode_data = h;
  } else {
    s.guest_xlate_mode_instruction = g;
    s.host_xlate_mode_instruction = h;
  }
}

// Copies up to `capacity` entries; what does not fit is counted.
template <class Entry, class Value>
void copy_list(uint8_t& count, Entry* to, int num, const int* index, const Value* value,
               int capacity) {
  // With 10 entries and room for 8, the first 8 are kept and dropped_registers grows by 2. The
  // count written is the shortened one, so it matches the entries that follow.
  const int n = std::min(num, capacity);
  if (num > capacity) S.dropped_registers += (uint64_t)(num - capacity);
  count = (uint8_t)n;
  for (int i = 0; i < n; i++) {
    to[i].index = (uint16_t)index[i];
    // A QuadWord is stored as two 64-bit halves, the other value types as one number. The choice
    // is made at compile time because the two kinds of entry have different value fields.
    if constexpr (std::is_same_v<Value, QuadWord>) {
      to[i].value[0] = value[i].q_uval64[0];
      to[i].value[1] = value[i].q_uval64[1];
    } else {
      to[i].value = value[i];
    }
  }
}

// The record's lists of one direction.
struct RegisterLists {
  // The counts are references into the record, so copy_list updates them directly. The limits
  // differ between input and output lists and come from the caller.
  uint8_t &gprs, &fprs, &sprs, &vmxrs, &vsxrs;
  _OMBREL_REGISTER_INFO *gpr, *fpr, *spr;
  _OMBREL_VMX_REGISTER_INFO* vmxr;
  _OMBREL_VSX_REGISTER_INFO* vsxr;
  int max_gpr, max_fpr, max_spr, max_vmx, max_vsx;
};

void copy_registers(const RegisterLists& to, const Plugin_Inst_Registers& r) {
  copy_list(to.gprs, to.gpr, r.gpr_num, r.gpr_index, r.gpr_value, to.max_gpr);
  copy_list(to.fprs, to.fpr, r.fpr_num, r.fpr_index, r.fpr_value, to.max_fpr);
  copy_list(to.sprs, to.spr, r.spr_num, r.spr_index, r.spr_value, to.max_spr);
  copy_list(to.vmxrs, to.vmxr, r.vmx_num, r.vmx_index, r.vmx_value, to.max_vmx);
  copy_list(to.vsxrs, to.vsxr, r.vsx_num, r.vsx_index, r.vsx_value, to.max_vsx);
}

// Counts what was captured, before copy_list cuts anything to the record's capacity.
int register_count(const Plugin_Inst_Registers& r) {
  return r.gpr_num + r.fpr_num + r.spr_num + r.vmx_num + r.vsx_num;
}

// Logs a warning on each failure but tells the user only once per thread, so a full disk does not
// flood the output. It returns false so that dump_node can report and leave in one statement.
bool failed(int tid, const char* what) {
  sim_do_warning(WARN_NORMAL, "%s", what);
  if (!S.write_failed[(size_t)tid]) {
    S.write_failed[(size_t)tid] = 1;
    message("OMBREL: %s: the trace of thread %d is incomplete\n", what, tid);
  }
  return false;
}

}  // namespace

// Writes in stream order: the full header if this run has none yet, the small partition header if
// needed, then the record. A failed write ends the call at once, leaving the rest of the node
// unwritten.
bool dump_node(Node* p) {
  const int tid = p->proc_index;
  const int d = S.omfile_in_bin[(size_t)tid];
  _OMBREL_RECORD rec;
  // Clearing everything first means that a field whose presence bit stays off holds zero, and that
  // fill and the register lists start from empty.
  std::memset(&rec, 0, sizeof rec);

  // hdr_write is set only after the header was written, so after a failure the thread's next node
  // tries again, with its own PC and partition values.
  if (!S.hdr_write[(size_t)tid]) {
    _OMBREL_FILE_HDR hdr;
    std::memset(&hdr, 0, sizeof hdr);
    OMBREL_CONTROL& ext = hdr.sec_ext_controlword.control;
    ext.extended.secondary_extender_present = 1;
    hdr.control.iar_is_present = 1;
    OMBREL_SET(hdr.iar, p->PC);
    set_modes(ext.secondary, p->pc_radix_type, false);
    OMBREL_SET(hdr.ptcr, p->ptcr);
    OMBREL_SET(hdr.lpid, p->lpid);
    OMBREL_SET(hdr.pid, p->pid);
    ext.secondary.ptcr_is_present = ext.secondary.lpid_is_present = ext.secondary.pid_is_present =
        1;
    // Both depths must be stored before the fill below, which may replace the guest one.
    hdr.iar_hRTW_num_level = p->pc_host_walkdepth;
    hdr.iar_hRTW_depth = p->pc_guest_walkdepth;
    const Flags fl = fill(
        IAR, fetch_translation(p),
        {hdr.iar_vsid, hdr.iar_hRTW_depth, hdr.iar_hRTW_num_level, hdr.iar_hRTW,
         hdr.iar_hRTW_host_RA, hdr.iar_gRTW, hdr.iar_rpn, hdr.iar_page_size, hdr.iar_gpage_size});
    hdr.control.iar_vsid_is_present = fl.vsid;
    hdr.control.iar_rpn_is_present = fl.rpn;
    hdr.control.iar_page_size_is_present = fl.page;
    hdr.control.iar_gpage_size_is_present = fl.gpage;
    // A zero SDR1 is treated as absent.
    if (p->sdr1) {
      OMBREL_SET(hdr.sdr1, p->sdr1);
      hdr.control.sdr1_is_present = 1;
    }
    hdr.control.version_number_present = 1;
    std::string comment = header_comment(p);
    // The header points into the local string, which must stay alive and unchanged until the write
    // below. The length leaves out the terminator.
    hdr.comment = comment.data();
    hdr.comment_length = (uint16_t)comment.size();
    hdr.control.comment_present = 1;
    if (OMBREL_FwriteFileHeader(d, &hdr) != 0) return failed(tid, "Cannot write ombrel file hdr");
    S.hdr_write[(size_t)tid] = 1;
    // Only the record that follows a full header names its processor.
    rec.header.control.primary.processor_present = 1;
    rec.processor = (uint8_t)tid;
  }

  rec.header.instruction = p->info.instbody;
  OMBREL_CONTROL& c = rec.header.control;
  // set_NIT_bit chose these flags. A plain instruction at 0x1000 followed by 0x1004 has none of
  // them, a conditional branch not taken has N and T, and a branch taken to 0x2000 has all three.
  if (p->I) c.primary.iar_change_present = 1;
  if (p->N) {
    c.primary.node_present = 1;
    rec.node = p->nn;
  }
  if (p->T) {
    c.primary.termination_present = 1;
    rec.termination_node = p->nn;
    rec.termination_code = p->info.branch == 'U' ? OMBREL_UnconditionalBranchNode
                                                 : OMBREL_ExceededMaximumInstructionDepth;
  }

  // This header goes out before the record is written, so the new LPID and PID precede the first
  // instruction that ran under them. Only those two fields are flagged.
  if (p->partition_change) {
    _OMBREL_FILE_HDR small;
    std::memset(&small, 0, sizeof small);
    OMBREL_SET(small.lpid, p->lpid);
    OMBREL_SET(small.pid, p->pid);
    small.sec_ext_controlword.control.secondary.lpid_is_present = 1;
    small.sec_ext_controlword.control.secondary.pid_is_present = 1;
    if (OMBREL_FwriteFileHeader(d, &small) != 0)
      return failed(tid, "Attempted to write ombrel file hdr to update lpid and pid.");
  }

  c.extended.secondary_extender_present = 1;
  // The modes are stored even when no next address follows, so the secondary word is marked
  // present in every record.
  set_modes(c.secondary, p->nextPC_radix_type, false);
  if (p->I || (p->N && !p->T)) {
    c.primary.next_instruction_EA_present = 1;
    OMBREL_SET(rec.next_instruction_ea, p->nextPC);
    rec.next_instruction_hRTW_num_level = p->nextPC_host_walkdepth;
    rec.next_instruction_hRTW_depth = p->nextPC_guest_walkdepth;
    const Flags fl = fill(
        NEXT, next_translation(p),
        {rec.next_instruction_vsid, rec.next_instruction_hRTW_depth,
         rec.next_instruction_hRTW_num_level, rec.next_instruction_hRTW,
         rec.next_instruction_hRTW_host_RA, rec.next_instruction_gRTW, rec.next_instruction_rpn,
         rec.next_instruction_page_size, rec.next_instruction_gpage_size});
    c.primary.next_instruction_VSID_present = fl.vsid;
    c.primary.next_instruction_RPN_present = fl.rpn;
    c.extended.next_instruction_page_size_present = fl.page;
    c.extended.instruction_gpage_size_present = fl.gpage;
  }

  if (register_count(p->reg_in) > 0 || register_count(p->reg_out) > 0) {
    c.primary.register_trace_present = 1;
    _OMBREL_REGISTERS& r = rec.regs;
    // Skipping an empty input list leaves its counts at the zero set by the memset.
    if (register_count(p->reg_in) > 0)
      copy_registers(
          {r.num_gprs_in, r.num_fprs_in, r.num_sprs_in, r.num_vmxrs_in, r.num_vsxrs_in, r.gpr_in,
           r.fpr_in, r.spr_in, r.vmxr_in, r.vsxr_in, OMBREL_MAX_GPRS_IN, OMBREL_MAX_FPRS_IN,
           OMBREL_MAX_SPRS_IN, OMBREL_MAX_VMXRS_IN, OMBREL_MAX_VSXRS_IN},
          p->reg_in);
    copy_registers(
        {r.num_gprs_out, r.num_fprs_out, r.num_sprs_out, r.num_vmxrs_out, r.num_vsxrs_out,
         r.gpr_out, r.fpr_out, r.spr_out, r.vmxr_out, r.vsxr_out, OMBREL_MAX_GPRS_OUT,
         OMBREL_MAX_FPRS_OUT, OMBREL_MAX_SPRS_OUT, OMBREL_MAX_VMXRS_OUT, OMBREL_MAX_VSXRS_OUT},
        p->reg_out);
  }

  set_modes(c.secondary, p->data_radix_type, true);
  const First_OP_Info& info = p->info;
  // An access without a valid address gets no data fields, though its modes were already stored
  // above.
  if ((info.load || info.store || info.cache) && info.data_addr_valid) {
    c.primary.data_address_present = 1;
    OMBREL_SET(rec.data_ea, info.data_addr);
    rec.data_hRTW_num_level = p->data_host_walkdepth;
    rec.data_hRTW_depth = p->data_guest_walkdepth;
    const Flags fl = fill(DATA, data_translation(p),
                          {rec.data_vsid, rec.data_hRTW_depth, rec.data_hRTW_num_level,
                           rec.data_hRTW, rec.data_hRTW_host_RA, rec.data_gRTW, rec.data_rpn,
                           rec.data_page_size, rec.data_gpage_size});
    c.primary.data_VSID_present = fl.vsid;
    c.primary.data_RPN_present = fl.rpn;
    c.extended.data_page_size_present = fl.page;
    c.extended.data_gpage_size_present = fl.gpage;
    // The address is kept even when its translation failed; the error code marks it as suspect.
    if (p->data_mmu_status != MMU_SUCCESS) {
      c.extended.trace_error_code_present = 1;
      rec.error_code = OMBREL_DataAddressIsSuspect;
    }
  }
  // A length of 0xFFFF counts as no length and is left out.
  if (info.string && info.str_len != 0xFFFF) {
    c.primary.length_present = 1;
    rec.length = info.str_len;
  }
  if (OMBREL_FwriteRecord(d, &rec) != 0) return failed(tid, "OMBREL_WriteRecord fail");
  return true;
}

}  // namespace ombin
