// The field layout of Ombrel records, shared by the writer and the reader.
//
// Each layout function walks the fields of one part of a record in file order
// and hands each present field to a visitor, which either encodes it
// (writer) or decodes it (reader). Visitors provide:
//   bool bytes(uint8_t* field, int width)  a number held least-significant
//                                          byte first, big-endian in the file
//   bool u8(uint8_t& v), bool u16(uint16_t& v), bool u32(uint32_t& v),
//   bool u64(uint64_t& v)                  host-order numbers
//   bool depth_ok(uint8_t depth)           whether a radix block of that
//                                          walk depth may be walked
// A visitor returns false to stop the walk (a failed write, a short read or
// a refused value).
#pragma once

#include <cstdint>

#include "observe/ombrel.h"

// Descriptor statistics (ombrel_files.cpp).
void OMBREL_CountBytes(int descriptor, uint32_t bytes);
void OMBREL_CountRecord(int descriptor);

namespace ombrel {

// The translation group of one address.
struct Group {
  uint8_t& depth;
  uint8_t& num_level;
  OMBREL_RTW* hRTW;
  OMBREL_RTW_HOST_RA* host_RA;
  OMBREL_RTW_GUEST& gRTW;
  uint8_t* rpn;
};
#define OMBREL_GROUP(obj, p)                                                                    \
  ombrel::Group {                                                                               \
    (obj)->p##_hRTW_depth, (obj)->p##_hRTW_num_level, (obj)->p##_hRTW, (obj)->p##_hRTW_host_RA, \
        (obj)->p##_gRTW, (obj)->p##_rpn                                                         \
  }

// Page sizes that follow the RPN of a file header's IAR block.
struct HeaderSizes {
  bool page_size;
  bool gpage_size;
  uint8_t& iar_page_size;
  uint8_t& iar_gpage_size;
};

template <class V>
bool rpn_and_sizes(V& v, const Group& g, HeaderSizes* hs, bool with_guest_size) {
  if (!v.bytes(g.rpn, 4)) return false;
  if (!hs) return true;
  if (hs->page_size && !v.u8(hs->iar_page_size)) return false;
  if (with_guest_size && hs->gpage_size && !v.u8(hs->iar_gpage_size)) return false;
  return true;
}

template <class V>
bool host_walk0(V& v, const Group& g, HeaderSizes* hs) {
  OMBREL_RTW& w = g.hRTW[0];
  return v.bytes(w.RTPDE_ra_l1, 8) && v.bytes(w.RTPDE_ra_l2, 8) && v.bytes(w.RTPDE_ra_l3, 8) &&
         v.bytes(w.RTPTE_ra, 8) && rpn_and_sizes(v, g, hs, false);
}

template <class V>
bool hpt_block(V& v, const Group& g, uint8_t* vsid, bool vsid_flag, bool rpn_flag, HeaderSizes* hs,
               bool with_guest_size) {
  if (vsid_flag && !v.bytes(vsid, 7)) return false;
  if (rpn_flag && !rpn_and_sizes(v, g, hs, with_guest_size)) return false;
  return true;
}

// A guest radix walk: the levels and depth, the host walks, their real
// addresses, the guest directory entries, the guest PTE and real address and
// the RPN. Level and depth arithmetic is modulo 256, as the format has it.
template <class V>
bool radix_block(V& v, const Group& g, HeaderSizes* hs) {
  if (!v.u8(g.num_level) || !v.u8(g.depth)) return false;
  const unsigned levels = (uint8_t)(g.num_level - 1);
  const unsigned depth = g.depth;
  if (!v.depth_ok(g.depth)) return false;
  for (unsigned w = 0; w < depth; w++) {
    OMBREL_RTW& r = g.hRTW[w];
    if (levels >= 1 && !v.bytes(r.RTPDE_ra_l1, 8)) return false;
    if (levels >= 2 && !v.bytes(r.RTPDE_ra_l2, 8)) return false;
    if (levels >= 3 && !v.bytes(r.RTPDE_ra_l3, 8)) return false;
    if (!v.bytes(r.RTPTE_ra, 8)) return false;
  }
  for (unsigned i = 0; i < (uint8_t)(depth - 1); i++)
    if (!v.bytes(g.host_RA[i].ra, 8)) return false;
  unsigned guest = (uint8_t)(depth - 2);
  if (guest > 3) guest = 3;
  uint8_t* guest_levels[3] = {g.gRTW.RTPDE_GUEST_ra_l1, g.gRTW.RTPDE_GUEST_ra_l2,
                              g.gRTW.RTPDE_GUEST_ra_l3};
  for (unsigned k = 0; k < guest; k++)
    if (!v.bytes(guest_levels[k], 8)) return false;
  return v.bytes(g.gRTW.RTPTE_GUEST_ra, 8) && v.bytes(g.gRTW.GUEST_ra, 8) &&
         rpn_and_sizes(v, g, hs, true);
}

// The translation block of one address, chosen by its guest and host modes.
template <class V>
bool xlate_block(V& v, unsigned guest_mode, unsigned host_mode, const Group& g, uint8_t* vsid,
                 bool vsid_flag, bool rpn_flag, HeaderSizes* hs) {
  switch (guest_mode) {
    case RADIX_MODE:
      return !rpn_flag || radix_block(v, g, hs);
    case HPT_MODE:
      return hpt_block(v, g, vsid, vsid_flag, rpn_flag, hs, true);
    case REAL_MODE:
      return !rpn_flag || host_walk0(v, g, hs);
    default:
      if (host_mode == RADIX_MODE) return !rpn_flag || host_walk0(v, g, hs);
      if (host_mode == HPT_MODE) return hpt_block(v, g, vsid, vsid_flag, rpn_flag, hs, false);
      return true;
  }
}

// The maximum register counts of each list.
inline bool register_counts_ok(const _OMBREL_REGISTERS& r) {
  return r.num_gprs_in <= OMBREL_MAX_GPRS_IN && r.num_fprs_in <= OMBREL_MAX_FPRS_IN &&
         r.num_vmxrs_in <= OMBREL_MAX_VMXRS_IN && r.num_vsxrs_in <= OMBREL_MAX_VSXRS_IN &&
         r.num_sprs_in <= OMBREL_MAX_SPRS_IN && r.num_gprs_out <= OMBREL_MAX_GPRS_OUT &&
         r.num_fprs_out <= OMBREL_MAX_FPRS_OUT && r.num_vmxrs_out <= OMBREL_MAX_VMXRS_OUT &&
         r.num_vsxrs_out <= OMBREL_MAX_VSXRS_OUT && r.num_sprs_out <= OMBREL_MAX_SPRS_OUT;
}

template <class V>
bool small_regs(V& v, _OMBREL_REGISTER_INFO* list, unsigned n) {
  for (unsigned i = 0; i < n; i++) {
    uint8_t number = (uint8_t)list[i].index;
    uint64_t value = list[i].value;
    if (!v.u8(number) || !v.u64(value)) return false;
    list[i].index = number;
    list[i].value = value;
  }
  return true;
}
template <class V>
bool spr_regs(V& v, _OMBREL_REGISTER_INFO* list, unsigned n) {
  for (unsigned i = 0; i < n; i++) {
    uint16_t number = list[i].index;
    uint64_t value = list[i].value;
    if (!v.u16(number) || !v.u64(value)) return false;
    list[i].index = number;
    list[i].value = value;
  }
  return true;
}
template <class V, class Entry>
bool vector_regs(V& v, Entry* list, unsigned n) {
  for (unsigned i = 0; i < n; i++) {
    uint16_t number = list[i].index;
    uint64_t hi = list[i].value[1], lo = list[i].value[0];
    if (!v.u16(number) || !v.u64(hi) || !v.u64(lo)) return false;
    list[i].index = number;
    list[i].value[1] = hi;
    list[i].value[0] = lo;
  }
  return true;
}

// The register block: ten counts, then the lists in the same order. Without
// vector lists (files older than OMBREL_VMX_VERSION) the VMX and VSX counts
// and lists are absent. The visitor's counts_ok decides whether the counts
// may be used.
template <class V>
bool register_block(V& v, _OMBREL_REGISTERS& r, bool vectors) {
  uint8_t* counts[10] = {&r.num_gprs_in,   &r.num_fprs_in,  &r.num_vmxrs_in, &r.num_vsxrs_in,
                         &r.num_sprs_in,   &r.num_gprs_out, &r.num_fprs_out, &r.num_vmxrs_out,
                         &r.num_vsxrs_out, &r.num_sprs_out};
  for (int i = 0; i < 10; i++) {
    bool vector_count = (i % 5 == 2 || i % 5 == 3);
    if (vector_count && !vectors) continue;
    if (!v.u8(*counts[i])) return false;
  }
  if (!v.counts_ok(r)) return false;
  if (!small_regs(v, r.gpr_in, r.num_gprs_in) || !small_regs(v, r.fpr_in, r.num_fprs_in))
    return false;
  if (vectors &&
      (!vector_regs(v, r.vmxr_in, r.num_vmxrs_in) || !vector_regs(v, r.vsxr_in, r.num_vsxrs_in)))
    return false;
  if (!spr_regs(v, r.spr_in, r.num_sprs_in)) return false;
  if (!small_regs(v, r.gpr_out, r.num_gprs_out) || !small_regs(v, r.fpr_out, r.num_fprs_out))
    return false;
  if (vectors && (!vector_regs(v, r.vmxr_out, r.num_vmxrs_out) ||
                  !vector_regs(v, r.vsxr_out, r.num_vsxrs_out)))
    return false;
  return spr_regs(v, r.spr_out, r.num_sprs_out);
}

// The fields of an instruction record after its control half-words, up to and
// including the data length; then the data (through the visitor's data()),
// and the rest. `secondary` is the secondary half-word as written (0 when
// absent).
template <class V>
bool record_body(V& v, _OMBREL_RECORD* rec, OMBREL_SECONDARY_CONTROL secondary, bool vectors) {
  const OMBREL_PRIMARY_CONTROL p = rec->header.control.primary;
  const OMBREL_EXTENDED_CONTROL e = rec->header.control.extended;
  if (p.node_present && !v.u8(rec->node)) return false;
  if (p.termination_present && (!v.u8(rec->termination_node) || !v.u8(rec->termination_code)))
    return false;
  if (p.processor_present && !v.u8(rec->processor)) return false;
  if (p.data_address_present && !v.bytes(rec->data_ea, 8)) return false;
  if (!xlate_block(v, secondary.guest_xlate_mode_data, secondary.host_xlate_mode_data,
                   OMBREL_GROUP(rec, data), rec->data_vsid, p.data_VSID_present, p.data_RPN_present,
                   nullptr))
    return false;
  if (p.length_present) {
    uint8_t low = (uint8_t)rec->length;
    if (!v.u8(low)) return false;
    rec->length = (uint16_t)(low | (e._extended_length_bit ? 0x100 : 0));
  }
  if (p.data_present && !v.data(rec)) return false;
  if (p.next_instruction_EA_present && !v.bytes(rec->next_instruction_ea, 8)) return false;
  if (!xlate_block(v, secondary.guest_xlate_mode_instruction, secondary.host_xlate_mode_instruction,
                   OMBREL_GROUP(rec, next_instruction), rec->next_instruction_vsid,
                   p.next_instruction_VSID_present, p.next_instruction_RPN_present, nullptr))
    return false;
  if (p.register_trace_present && !register_block(v, rec->regs, vectors)) return false;
  if (!p._extender_present) return true;
  if (e.secondary_data_RPN_present && !v.bytes(rec->secondary_data_rpn, 4)) return false;
  if (e.sequential_instruction_RPN_present && !v.bytes(rec->sequential_instruction_rpn, 4))
    return false;
  if (e.exception_code_present && !v.u8(rec->exception_code)) return false;
  if (e.trace_error_code_present && !v.u8(rec->error_code)) return false;
  if (e.exception_code_present && !v.u8(rec->error_code)) return false;
  if (e.trace_alteration_flag_present && !v.u8(rec->trace_alteration_code)) return false;
  if (e.next_instruction_page_size_present && !v.u8(rec->next_instruction_page_size)) return false;
  if (e.data_page_size_present && !v.u8(rec->data_page_size)) return false;
  if (e.instruction_gpage_size_present && p.next_instruction_RPN_present &&
      !v.u8(rec->next_instruction_gpage_size))
    return false;
  if (e.data_gpage_size_present && !v.u8(rec->data_gpage_size)) return false;
  return true;
}

// The fields of a file-header record after its header-control half-word;
// comment and application data through the visitor's comment() and app_data().
template <class V>
bool header_body(V& v, _OMBREL_FILE_HDR* h) {
  const OMBREL_HEADER_CONTROL c = h->control;
  const OMBREL_SECONDARY_CONTROL s = h->sec_ext_controlword.control.secondary;
  uint32_t magic = h->magic, version = h->version;
  if (c.magic_number_present && !v.u32(magic)) return false;
  if (c.version_number_present && !v.version(version)) return false;
  h->magic = magic;
  h->version = version;
  if (c.iar_is_present && !v.bytes(h->iar, 8)) return false;
  HeaderSizes hs{(bool)c.iar_page_size_is_present, (bool)c.iar_gpage_size_is_present,
                 h->iar_page_size, h->iar_gpage_size};
  if (!xlate_block(v, s.guest_xlate_mode_instruction, s.host_xlate_mode_instruction,
                   OMBREL_GROUP(h, iar), h->iar_vsid, c.iar_vsid_is_present, c.iar_rpn_is_present,
                   &hs))
    return false;
  if (s.ptcr_is_present && !v.bytes(h->ptcr, 8)) return false;
  if (s.lpid_is_present && !v.bytes(h->lpid, 8)) return false;
  if (s.pid_is_present && !v.bytes(h->pid, 4)) return false;
  if (c.sdr1_is_present && !v.bytes(h->sdr1, 8)) return false;
  if (c.asr_is_present && !v.bytes(h->asr, 8)) return false;
  if (c.comment_present && !v.comment(h)) return false;
  if (c.app_spec_data_present && !v.app_data(h)) return false;
  return true;
}

}  // namespace ombrel
