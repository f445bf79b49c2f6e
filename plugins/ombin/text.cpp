// The text trace: one line of parenthesised items per written instruction,
// beside the binary record of the same instruction.
#include <cstdarg>
#include <cstring>
#include <string>

#include "ombin.h"

namespace ombin {

// The memory system's name of a mode; the modes the trace does not name
// (9, 10, 28, 33 and those above the last) are "Unknown".
const char* get_xlate_type_string(uint32_t mode) {
  switch (mode) {
    case UltravisorRealModeURMOR:
    case UltravisorRealModeNoURMOR:
    case Nivra_HypervisorRadixSingleLevel_LPIDReq0:
    case Nivra_HostHptSegmentPteSearch:
      return "Unknown";
    case RDX_XLATE_MODE_LAST:
      return "RDX_XLATE_MODE_LAST";
    default:
      return mode < RDX_XLATE_MODE_LAST ? get_RDX_XLATE_MODE_string((int)mode) : "Unknown";
  }
}

namespace {

// A line under construction.
struct Line {
  std::string text;
  // Each call adds at most 511 characters and cuts the rest, so longer text such as the file
  // header is appended to text directly. In the attribute the format is argument 2, because the
  // object itself counts as argument 1.
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    text += buffer;
  }
};

// Block 0 on one line, by host depth - 1.
void one_line_group(Line& l, const char* p, const Translation& v) {
  const HostRadixTree& b = v.hRTW[0];
  // host_depth is one more than the number of directory levels printed: 3 selects case 2, which
  // gives L1, L2 and the PTE. A depth outside 2 to 4 adds nothing.
  switch (v.host_depth - 1) {
    case 1:
      l.add("(%s_hRTPDE_L1_RA:0x%016lX, %s_hRTPTE_RA:0x%016lX) ", p, b.RTPDE_ra_l1, p, b.RTPTE_ra);
      break;
    case 2:
      l.add("(%s_hRTPDE_L1_RA:0x%016lX, %s_hRTPDE_L2_RA:0x%016lX, %s_hRTPTE_RA:0x%016lX) ", p,
            b.RTPDE_ra_l1, p, b.RTPDE_ra_l2, p, b.RTPTE_ra);
      break;
    case 3:
      l.add(
          "(%s_hRTPDE_L1_RA:0x%016lX, %s_hRTPDE_L2_RA:0x%016lX, %s_hRTPDE_L3_RA:0x%016lX, "
          "%s_hRTPTE_RA:0x%016lX) ",
          p, b.RTPDE_ra_l1, p, b.RTPDE_ra_l2, p, b.RTPDE_ra_l3, p, b.RTPTE_ra);
      break;
    default:
      break;
  }
}

// The entries of host block n of a guest walk, by host depth - 1. The fetch
// names the PTE by its level (and, in block 4 of the loop, depth 1 as
// "vhRTPTE"); the data access always names it L2.
void entry_group(Line& l, const char* p, const Translation& v, unsigned n, bool loop_block4) {
  const HostRadixTree& b = v.hRTW[n];
  const bool data = std::strcmp(p, "data") == 0;
  // Unsigned, so a host_depth of 0 wraps to a huge value and the next test drops it, along with 1
  // and anything above 4.
  const unsigned depth = v.host_depth - 1;
  if (depth < 1 || depth > 3) return;
  l.add("(%s_hRTPDE_L1_RA:0x%016lX)", p, b.RTPDE_ra_l1);
  if (depth >= 2) l.add("(%s_hRTPDE_L2_RA:0x%016lX)", p, b.RTPDE_ra_l2);
  if (depth >= 3) l.add("(%s_hRTPDE_L3_RA:0x%016lX)", p, b.RTPDE_ra_l3);
  // With host_depth 4 a fetch prints L1, L2, L3 and then iar_hRTPTE_L4_RA, while a data access
  // ends in data_hRTPTE_L2_RA.
  if (data)
    l.add("(%s_hRTPTE_L2_RA:0x%016lX)", p, b.RTPTE_ra);
  else if (depth == 1 && loop_block4)
    l.add("(vhRTPTE_L2_RA:0x%016lX)", b.RTPTE_ra);
  else
    l.add("(%s_hRTPTE_L%u_RA:0x%016lX)", p, depth + 1, b.RTPTE_ra);
}

void guest_radix_walk(Line& l, const char* p, const Translation& v) {
  const GuestRadixTree& g = *v.gRTW;
  l.add("(HostPageSize:%d, GuestPageSize:%d) ", v.pagesize, v.gpagesize);
  l.add("(%s_Guest_RAs: ", p);
  l.add(
      "(%s_gRTPDE_L1_RA:0x%016lX %s_gRTPDE_L2_RA:0x%016lX %s_gRTPDE_L3_RA:0x%016lX "
      "%s_gRTPTE_RA:0x%016lX %s_gRA:0x%016lX) ",
      p, g.RTPDE_GUEST_ra_l1, p, g.RTPDE_GUEST_ra_l2, p, g.RTPDE_GUEST_ra_l3, p, g.RTPTE_GUEST_ra,
      p, g.GUEST_ra);
  l.add(") ");
  // Blocks 1 to guest_depth - 1, at most four of them, each show their host entries and a host
  // real address. Writing the bound as k + 1 avoids an unsigned wrap at depth 0. Block k sits at
  // index k - 1.
  for (unsigned k = 1; k + 1 <= v.guest_depth && k <= 4; k++) {
    l.add("(%s_Host_RTWs_Block:%u ", p, k);
    entry_group(l, p, v, k - 1, k == 4);
    l.add("(%s_hRTW_host_Block%u_RA:0x%016lX)", p, k, v.host_RA[k - 1]);
    l.add(")");
  }
  // The last block is printed without a host address. A guest_depth of 5 gives blocks 1 to 4 in
  // the loop and 5 here; a depth of 1 gives block 1 alone. The limit of 5 keeps the index at 4 or
  // below.
  if (v.guest_depth >= 1 && v.guest_depth <= 5) {
    l.add("(%s_Host_RTWs_Block:%u ", p, v.guest_depth);
    entry_group(l, p, v, v.guest_depth - 1, false);
    l.add(")");
  }
}

void fetch_items(Line& l, const Translation& v) {
  // The relocation flag is tested first because the same mode prints differently under it:
  // Nivra_GuestRealOnHostRadix shows the full guest walk when it is set, and one host walk with
  // the guest address when it is clear. A mode not listed adds nothing.
  if (v.relocation) {
    if (v.mode == HypervisorRealModeHRMOR) {
      l.add("(RA:0x%016lX) ", v.RA);
    } else if (v.mode == Nivra_GuestHptOnHostHpt) {
      l.add("(VSID:0x%016lX, RPN:0x%08x, HostPageSize:%d, GuestPageSize:%d) ", v.VSID, v.RPN,
            v.pagesize, v.gpagesize);
    } else if (v.mode == Nivra_HostHptSTEGroup) {
      l.add("(VSID:0x%016lX, RPN:0x%08x, HostPageSize:%d) ", v.VSID, v.RPN, v.pagesize);
    } else if (v.mode == Nivra_GuestRadixOnHostRadix || v.mode == Nivra_GuestRealOnHostRadix) {
      guest_radix_walk(l, "iar", v);
      l.add("(iar_RPN:0x%08X)", v.RPN);
    } else if (host_radix_mode(v.mode)) {
      l.add("(HostPageSize:%d) ", v.pagesize);
      // The cast comes before the subtraction, so a depth of 0 prints as -1 and matches %d.
      l.add("(iar_Host_RTW_Depth:%d ", (int)v.host_depth - 1);
      one_line_group(l, "iar", v);
      l.add(")");
      l.add("(iar_RPN:0x%08X)", v.RPN);
    }
    return;
  }
  if (v.mode == Nivra_GuestRealOnHostHpt) {
    l.add("(VSID:0x%016lX, gRA:0x%016lX, RPN:0x%08x, HostPageSize:%d, GuestPageSize:%d) ", v.VSID,
          v.gRTW->GUEST_ra, v.RPN, v.pagesize, v.gpagesize);
  } else if (v.mode == Nivra_GuestRealOnHostRadix) {
    l.add("(HostPageSize:%d, GuestPageSize:%d) ", v.pagesize, v.gpagesize);
    l.add("(iar_Host_RTW_Depth:%d ", (int)v.host_depth - 1);
    one_line_group(l, "iar", v);
    l.add(")");
    l.add("(iar_gRA:0x%016lX)", v.gRTW->GUEST_ra);
    l.add("(iar_RPN:0x%08X)", v.RPN);
  }
}

// Adds to the "(DEA:0x..." group that dump_node_text has left open. That is why the VSID items
// begin with a comma, whereas the radix modes nest groups of their own; the caller adds the
// closing parenthesis.
void data_items(Line& l, const Translation& v) {
  if (v.relocation) {
    if (v.mode == HypervisorRealModeHRMOR) {
      l.add("(data_RA:0x%016lX)", v.RA);
      l.add("(data_RPN:0x%08X)", v.RPN);
    } else if (v.mode == Nivra_GuestHptOnHostHpt || v.mode == Nivra_GuestRealOnHostHpt) {
      l.add(", VSID:0x%016lX, RPN:0x%08x, HostPageSize:%d, GuestPageSize:%d", v.VSID, v.RPN,
            v.pagesize, v.gpagesize);
    } else if (v.mode == Nivra_HostHptSTEGroup) {
      l.add(", VSID:0x%016lX, RPN:0x%08x, HostPageSize:%d", v.VSID, v.RPN, v.pagesize);
    } else if (v.mode == Nivra_GuestRadixOnHostRadix || v.mode == Nivra_GuestRealOnHostRadix) {
      guest_radix_walk(l, "data", v);
      l.add("(data_RPN:0x%08X)", v.RPN);
    } else if (host_radix_mode(v.mode)) {
      l.add("(HostPageSize:%d) ", v.pagesize);
      l.add("(data_Host_RTW_Depth:%d ", (int)v.host_depth - 1);
      one_line_group(l, "data", v);
      l.add(")");
      l.add("(data_RPN:0x%08X)", v.RPN);
    }
    return;
  }
  if (v.mode == Nivra_GuestRealOnHostHpt) {
    l.add(", VSID:0x%016lX, gRA:0x%016lX, RPN:0x%08x, HostPageSize:%d, GuestPageSize:%d", v.VSID,
          v.gRTW->GUEST_ra, v.RPN, v.pagesize, v.gpagesize);
  } else if (v.mode == Nivra_GuestRealOnHostRadix) {
    l.add("(HostPageSize:%d, GuestPageSize:%d) ", v.pagesize, v.gpagesize);
    l.add("(data_Host_RTW_Depth:%d ", (int)v.host_depth - 1);
    one_line_group(l, "data", v);
    l.add(")");
    l.add("(data_gRA:0x%016lX) ", v.gRTW->GUEST_ra);
    l.add("(data_RPN:0x%08X)", v.RPN);
  }
}

void registers(Line& l, const char* direction, const Plugin_Inst_Registers& r) {
  // One counter runs through all five classes, so two GPRs and one FPR are numbered 0, 1 and 2;
  // the letter and index in parentheses name the register itself.
  int n = 0;
  for (int i = 0; i < r.gpr_num; i++)
    l.add("(%s Reg %d(r%d):0x%016lX) ", direction, n++, r.gpr_index[i], r.gpr_value[i]);
  for (int i = 0; i < r.fpr_num; i++)
    l.add("(%s Reg %d(f%d):0x%016lX) ", direction, n++, r.fpr_index[i], r.fpr_value[i]);
  for (int i = 0; i < r.spr_num; i++)
    l.add("(%s Reg %d(s%d):0x%016lX) ", direction, n++, r.spr_index[i], r.spr_value[i]);
  // A 128-bit value prints element 1 first, as 16 upper-case hex digits, then element 0 as 16 in
  // lower case.
  for (int i = 0; i < r.vmx_num; i++)
    l.add("(%s Reg %d(v%d):0x%016lX%016lx) ", direction, n++, r.vmx_index[i],
          r.vmx_value[i].q_uval64[1], r.vmx_value[i].q_uval64[0]);
  for (int i = 0; i < r.vsx_num; i++)
    l.add("(%s Reg %d(v%d):0x%016lX%016lx) ", direction, n++, r.vsx_index[i],
          r.vsx_value[i].q_uval64[1], r.vsx_value[i].q_uval64[0]);
}

FILE* text_stream(int tid) {
  // Null either because no text trace was asked for or because this thread's file could not be
  // opened; both callers then write nothing.
  return S.omfile_in_text.empty() ? nullptr : S.omfile_in_text[(size_t)tid];
}

}  // namespace

void debug_print(int tid, const char* format, ...) {
  FILE* f = text_stream(tid);
  if (!f) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(f, format, ap);
  va_end(ap);
}

bool dump_node_text(Node* p) {
  const int tid = p->proc_index;
  FILE* f = text_stream(tid);
  if (!f) return false;
  Line l;
  // The flag is only read here, so it must still be 0 when the first node is dumped, or the file
  // gets no header. It is 0 at the start and again after a pause, so a resumed thread's first line
  // follows a new header.
  if (!S.hdr_write[(size_t)tid])
    l.text += "*** FILE HEADER INSERTED *** \n" + header_comment(p) + "\n";
  if (p->partition_change)
    l.add("Partition Change: pid:%d,lpid:%ld)\n", (int)p->pid, (long)p->lpid);
  const First_OP_Info& info = p->info;
  l.add("(seq:%ld,tid:%d) ", (long)p->seq, p->proc_index);
  l.add("(xlatetype_I:%s) ", get_xlate_type_string(p->pc_radix_type));
  l.add("(xlatetype_D:%s) ", get_xlate_type_string(p->data_radix_type));
  l.add("(pid:%d,lpid:%ld,ptcr:0x%016lX) ", (int)p->pid, (long)p->lpid, p->ptcr);
  l.add("(%s,%s) ", info.kernel ? "KERN" : "USER", p->simple ? "SIMP" : "CYCLE");
  l.add("(commit:%d)", p->commit);
  l.add("(instbody:0x%08x) ", info.instbody);
  // The disassembly may fill its 64 bytes without a terminator.
  l.add("{name:%.*s} ", (int)strnlen(info.name, sizeof info.name), info.name);
  l.add("(I:%d) ", p->I);
  l.add("(N:%d) ", p->N);
  l.add("(T:%d) ", p->T);
  l.add("(PC:0x%016lX) ", p->PC);
  l.add("(nextPC:0x%016lX) ", p->nextPC);
  if (p->N || p->T) l.add("(nn:%d) ", p->nn);
  if (p->I || (p->N && !p->T)) fetch_items(l, fetch_translation(p));
  l.add(p->done ? "(done) " : "(undone) ");
  if (info.branch != '?')
    l.add(info.taken == 'Y'   ? "(branch taken) "
          : info.taken == 'N' ? "(branch untaken) "
                              : "(unknown) ");
  if ((info.load || info.store || info.cache) && info.data_addr_valid) {
    l.add("(DEA:0x%016lX", info.data_addr);
    // For an instruction with an exception the address stands alone, without its translation.
    if (!info.except) data_items(l, data_translation(p));
    l.add(") ");
  }
  if (info.string && info.str_len < 0xFFFF) l.add("(len:%d) ", info.str_len);
  registers(l, "Input", p->reg_in);
  registers(l, "Output", p->reg_out);
  if (p->left) l.add("(left:%ld) ", (long)p->left->seq);
  l.text += "\n";
  // fputs takes the line as it is, so a percent sign in the disassembly is printed literally. The
  // flush after each line keeps the file complete up to the last instruction if the run ends
  // abruptly.
  std::fputs(l.text.c_str(), f);
  std::fflush(f);
  return true;
}

}  // namespace ombin
