// VSX loads and stores: the scalar and vector indexed forms, the element-
// ordered, DQ-form, DS-form and integer forms, and the length-controlled
// accesses. Data move one element at a time through the memory system; the
// memory image of an element is big-endian and little-endian accesses
// (PO_LE_REVERSE_REG and a little-endian data access) byte-reverse either
// each element or the whole 16-byte image, as each instruction defines.
#include <algorithm>
#include <cstring>

#include "processor/iop_desc.h"
#include "fixedpoint/semantics.h"  // Check_PCR_V206, SET_GPR
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "fp/fp160.h"  // load_single_float, store_single_float
#include "memory/host_memory.h"
#include "memory/mem_env.h"
#include "memory/translate.h"
#include "memory/xlate_cache.h"
#include "processor/exception.h"  // Check_PCR_V207, interrupt_IllegalInstruction
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"
#include "vector/vmx_frame.h"  // VMX_Available_Check
#include "vector/vsx_frame.h"

namespace {

// RA and RB of the X forms; the DS and DQ forms have RA in the same place.
using XX1Form = OperandsOf<II_lxvx>;  // t, ra, rb
inline uint32_t field_ra(const IOPDesc* iop) { return XX1Form{iop->instbody}.ra(); }
inline uint32_t field_rb(const IOPDesc* iop) { return XX1Form{iop->instbody}.rb(); }
// Whether XT/XS names one of VSRs 32-63 (TX/SX set), XX1 and DQ forms.
inline bool high_bit_xx1(const IOPDesc* iop) { return XX1Form{iop->instbody}.t() >= 32; }
inline bool high_bit_dq(const IOPDesc* iop) { return VSX_XT_DQ_Number(iop->instbody) >= 32; }

inline uint64_t byte_reverse(uint64_t v, int n) {
  switch (n) {
    case 2:
      return __builtin_bswap16((uint16_t)v);
    case 4:
      return __builtin_bswap32((uint32_t)v);
    case 8:
      return __builtin_bswap64(v);
    default:
      return v;
  }
}

uint64_t be_bytes(const uint8_t* b, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
  return v;
}

void put_be_bytes(uint8_t* b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) {
    b[i] = (uint8_t)v;
    v >>= 8;
  }
}

inline VRegValue reverse16(const VRegValue& v) {
  VRegValue r;
  r.q_uval64[0] = __builtin_bswap64(v.q_uval64[1]);
  r.q_uval64[1] = __builtin_bswap64(v.q_uval64[0]);
  return r;
}

inline VRegValue zero_value() {
  VRegValue v;
  v.q_uval64[0] = 0;
  v.q_uval64[1] = 0;
  return v;
}

inline void put_element(VRegValue& v, int index, int n, uint64_t x) {
  switch (n) {
    case 1:
      vmx_set_byte(v, (unsigned)index, (uint8_t)x);
      break;
    case 2:
      vmx_set_half(v, (unsigned)index, (uint16_t)x);
      break;
    case 4:
      vmx_set_word(v, (unsigned)index, (uint32_t)x);
      break;
    default:
      vmx_set_dw(v, (unsigned)index, x);
      break;
  }
}

inline uint64_t get_element(const VRegValue& v, int index, int n) {
  switch (n) {
    case 1:
      return vmx_byte(v, (unsigned)index);
    case 2:
      return vmx_half(v, (unsigned)index);
    case 4:
      return vmx_word(v, (unsigned)index);
    default:
      return vmx_dw(v, (unsigned)index);
  }
}

inline bool option(IOPDesc* iop, uint32_t po) {
  ProcessorState* P = iop->T->processor;
  return P && P->options[po] != 0;
}

// The ISA-level gates.
enum class Gate { None, V206, V207 };
inline bool pass_gate(IOPDesc* iop, Gate g) {
  switch (g) {
    case Gate::V206:
      return Check_PCR_V206(iop) != 0;
    case Gate::V207:
      return Check_PCR_V207(iop) != 0;
    default:
      return true;
  }
}

// VMX check when the register field names a VR, else the VSX check.
inline bool check_by(IOPDesc* iop, bool names_vr) {
  return names_vr ? VMX_Available_Check(iop) != 0 : VSX_Available_Check(iop) != 0;
}

// Sets the kind and element length, then the EA (RA|0) + offset.
inline void setup_ea(IOPDesc* iop, MMUFunction func, int length, int total, uint64_t offset) {
  AXD& d = iop->data_axd;
  d.func = func;
  d.length = (int16_t)length;
  EA_gen_vsx_loads_stores(iop, field_ra(iop), offset);
  d.total_length = (int16_t)total;
}

// X forms: GPR RB is read before GPR RA.
inline void setup_x_form(IOPDesc* iop, MMUFunction func, int length, int total) {
  uint64_t rb = iGET_GPR(iop, (int)field_rb(iop));
  setup_ea(iop, func, length, total, rb);
}

// Marks an element that lies on the second page of a two-page access (with
// the page size the last translation found).
inline void mark_second_page(AXD& d) {
  unsigned b = d.page_offset_bits;
  if (b < 12 || b >= 64 || d.total_length < 1) return;
  uint64_t last = d.start_ea + (uint64_t)d.total_length - 1;
  if ((d.start_ea >> b) != (last >> b) && (d.ea >> b) != (d.start_ea >> b)) d.crosses_page = 1;
}

// The address an element reports: its own, or the instruction's.
inline uint64_t element_report(uint64_t ea0, uint64_t shown0, int k, bool each) {
  if (!each) return shown0;
  uint64_t r = ea0 + (uint64_t)k;
  return shown0 == ea0 ? r : (r & 0xFFFFFFFFull);
}

// The straight path of an access of 4, 8 or 16 bytes within one page, while
// the thread's translation cache is open: it serves whole doublewords (or
// the one word) exactly as it serves each byte (the same translation, plain
// RAM, nothing observing the access), so they move in one piece each.
inline bool straight_size(uint64_t ea, int total) {
  return (total == 4 || total == 8 || total == 16) && (ea & 0xFFF) + (uint64_t)total <= 0x1000;
}

// The register image of `total` bytes in memory order (ISA byte i from
// byte i, the rest zero), each element of n bytes reversed when asked.
VRegValue image_of(uint8_t* bytes, int n, int total, bool reverse_elements) {
  // Doublewords reversed whole: each one's value is read the other way round.
  const bool whole_dw = reverse_elements && n == 8 && total == 16;
  if (reverse_elements && n > 1 && !whole_dw)
    for (int k = 0; k < total; k += n) std::reverse(bytes + k, bytes + k + n);
  VRegValue v = zero_value();
  vmx_set_dw(v, 0, host_memory::load_ordered(bytes, 8, !whole_dw));
  vmx_set_dw(v, 1, host_memory::load_ordered(bytes + 8, 8, !whole_dw));
  return v;
}

// The descriptor as the element loop leaves it: the instruction's EA, the
// element's length, and the address, translation and report of the last
// element (`piece` is the offset the last translation was made at).
void leave_as_elements(AXD& d, uint64_t ea0, uint64_t shown0, int n, int total, int piece,
                       bool report_each) {
  uint64_t last = (uint64_t)(total - n);
  d.pa += last - (uint64_t)piece;
  d.actual_ea += last - (uint64_t)piece;
  d.ea = ea0;
  d.length = (int16_t)n;
  d.reported_ea = element_report(ea0, shown0, (int)last, report_each);
}

// The host bytes of an access of `total` bytes within one page in a fast run
// of the interpreter (the thread's translation cache open for direct
// accesses), where the cache's translation of each doubleword would serve
// them (Xlate_Cache_Load, Xlate_Cache_Store_Translate): a plain access of
// the data descriptor, page memory the cache holds as RAM for the kind, no
// translation mode kept from an earlier access. Each doubleword counts as a
// hit, as those translations count it. Null when the cache cannot serve it.
uint8_t* direct_host(IOPDesc* iop, int kind, int total, EA* actual_out = nullptr) {
  Xlate_Cache* c = iop->T->xlate_cache;
  const AXD& d = iop->data_axd;
  if (c == nullptr || !c->direct || c->filling || d.type != AXD_TYPE_DATA || d.xlate_for_nmmu ||
      d.RadixType != RADIX_MODE_NOT_YET_SET || d.ParentAXD || iop->exception ||
      !mem_iop_plain_access(iop) || d.func != (kind == XLATE_LOAD ? MMU_LOAD : MMU_STORE))
    return nullptr;
  const EA actual = (c->context[0] & MSR_SF) ? d.ea : (d.ea & 0xFFFFFFFFull);
  Xlate_Entry* e = &c->e[kind][(actual >> 12) & (XLATE_CACHE_ENTRIES - 1)];
  uint8_t* host = kind == XLATE_LOAD ? e->host : e->store_host;
  if (e->tag != actual >> 12 || host == nullptr) return nullptr;
  if (e->erat) e->erat->lastaccess = *c->now;
  c->hits[kind] += (uint64_t)(total + 7) / 8;
  if (actual_out) *actual_out = actual;
  return host + (actual & 0xFFF);
}

// The descriptor after a direct access, as leave_as_elements leaves it but
// for the translation fields, which the direct path leaves alone (as the
// fixed-point loads and stores of a fast run do).
void leave_direct(AXD& d, uint64_t ea0, uint64_t shown0, EA actual0, int n, int total,
                  bool report_each) {
  uint64_t last = (uint64_t)(total - n);
  d.actual_ea = actual0 + last;
  d.ea = ea0;
  d.length = (int16_t)n;
  d.reported_ea = element_report(ea0, shown0, (int)last, report_each);
}

bool gather_straight(IOPDesc* iop, int n, int total, bool report_each, bool reverse_elements,
                     VRegValue& out) {
  AXD& d = iop->data_axd;
  const uint64_t ea0 = d.ea;
  const uint64_t shown0 = d.reported_ea;
  if (!straight_size(ea0, total)) return false;
  EA actual0;
  if (const uint8_t* host = direct_host(iop, XLATE_LOAD, total, &actual0)) {
    uint8_t bytes[16] = {};
    memcpy(bytes, host, (size_t)total);
    leave_direct(d, ea0, shown0, actual0, n, total, report_each);
    out = image_of(bytes, n, total, reverse_elements);
    return true;
  }
  if (!Xlate_Cache_Of(iop->T)) return false;
  uint8_t bytes[16] = {};
  int piece = 0;
  for (int k = 0; k < total; k += 8) {
    int len = total - k < 8 ? total - k : 8;
    d.ea = ea0 + (uint64_t)k;
    d.length = (int16_t)len;
    uint64_t v = 0;
    if (!Xlate_Cache_Load(iop, &d, &v)) {
      d.ea = ea0;
      d.reported_ea = shown0;
      return false;
    }
    for (int i = len - 1; i >= 0; --i, v >>= 8) bytes[k + i] = (uint8_t)v;
    piece = k;
  }
  leave_as_elements(d, ea0, shown0, n, total, piece, report_each);
  out = image_of(bytes, n, total, reverse_elements);
  return true;
}

// Reads `total` bytes at the EA set up, as elements of n bytes placed by
// element number (element i from EA + i*n). The target is untouched on
// failure.
bool gather(IOPDesc* iop, int n, int total, bool report_each, bool reverse_elements,
            VRegValue& out) {
  if (gather_straight(iop, n, total, report_each, reverse_elements, out)) return true;
  AXD& d = iop->data_axd;
  const uint64_t ea0 = d.ea;
  const uint64_t shown0 = d.reported_ea;
  out = zero_value();
  d.length = (int16_t)n;
  for (int k = 0; k < total; k += n) {
    d.ea = ea0 + (uint64_t)k;
    d.reported_ea = element_report(ea0, shown0, k, report_each);
    mark_second_page(d);
    uint64_t v = 0;
    if (EA_Read_Memory_Reg(iop, &v, 1) != MMU_SUCCESS) {
      d.ea = ea0;
      return false;
    }
    if (reverse_elements) v = byte_reverse(v, n);
    put_element(out, k / n, n, v);
  }
  d.ea = ea0;
  return true;
}

// One store of d.length bytes (the low-order bytes of value, most significant
// first) at d.ea.
bool store_piece(IOPDesc* iop, uint64_t value) {
  uint32_t st = EA_Write_Memory_Reg_Part1(iop, 1);
  if (st != MMU_SUCCESS && st != MMU_CROSSES_PAGE) return false;
  return EA_Write_Memory_Reg_Part2(iop, value, 1, st) == MMU_SUCCESS;
}

// The straight path of a store (see gather_straight): both doublewords are
// translated by the cache, with the host memory they may be written to,
// before either is written.
bool scatter_straight(IOPDesc* iop, int n, int total, bool report_each, bool reverse_elements,
                      const VRegValue& src) {
  AXD& d = iop->data_axd;
  const uint64_t ea0 = d.ea;
  const uint64_t shown0 = d.reported_ea;
  if (total != 16 || !straight_size(ea0, total)) return false;
  EA actual0 = 0;
  uint8_t* direct = direct_host(iop, XLATE_STORE, total, &actual0);
  if (!direct && !Xlate_Cache_Of(iop->T)) return false;
  uint8_t* host[2] = {direct, direct ? direct + 8 : nullptr};
  for (int k = 0; k < 2 && !direct; k++) {
    d.ea = ea0 + 8 * (uint64_t)k;
    d.length = 8;
    if (!Xlate_Cache_Store_Translate(iop, &d, &host[k]) || !host[k]) {
      d.ea = ea0;
      d.reported_ea = shown0;
      return false;
    }
  }
  uint64_t dw[2] = {vmx_dw(src, 0), vmx_dw(src, 1)};
  if (reverse_elements && n == 8) {
    dw[0] = byte_reverse(dw[0], 8);
    dw[1] = byte_reverse(dw[1], 8);
  } else if (reverse_elements && n > 1) {
    uint8_t bytes[16];
    put_be_bytes(bytes, dw[0], 8);
    put_be_bytes(bytes + 8, dw[1], 8);
    for (int k = 0; k < 16; k += n) std::reverse(bytes + k, bytes + k + n);
    dw[0] = be_bytes(bytes, 8);
    dw[1] = be_bytes(bytes + 8, 8);
  }
  if (direct) {
    // As EA_Write_Direct of each doubleword leaves them.
    host_memory::store_big_endian(direct, 8, dw[0]);
    host_memory::store_big_endian(direct + 8, 8, dw[1]);
    iop->T->pendingWriteValue = dw[1];
    leave_direct(d, ea0, shown0, actual0, n, total, report_each);
    return true;
  }
  EA_Write_Direct(iop, host[0], dw[0]);
  EA_Write_Direct(iop, host[1], dw[1]);
  leave_as_elements(d, ea0, shown0, n, total, 8, report_each);
  return true;
}

// Writes the elements of n bytes of src (element i to EA + i*n). Elements
// already written stay written when a later one fails.
bool scatter(IOPDesc* iop, int n, int total, bool report_each, bool reverse_elements,
             const VRegValue& src) {
  if (scatter_straight(iop, n, total, report_each, reverse_elements, src)) return true;
  AXD& d = iop->data_axd;
  const uint64_t ea0 = d.ea;
  const uint64_t shown0 = d.reported_ea;
  for (int k = 0; k < total; k += n) {
    d.ea = ea0 + (uint64_t)k;
    d.length = (int16_t)n;
    d.reported_ea = element_report(ea0, shown0, k, report_each);
    mark_second_page(d);
    uint64_t v = get_element(src, k / n, n);
    if (reverse_elements) v = byte_reverse(v, n);
    if (!store_piece(iop, v)) {
      d.ea = ea0;
      return false;
    }
  }
  d.ea = ea0;
  return true;
}

inline EXEStatus done(IOPDesc* iop) {
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// An update form writes the untruncated EA to GPR[RA].
inline void update_ra(IOPDesc* iop) {
  if (iop->update) SET_GPR(iop, (int)field_ra(iop), iop->data_axd.start_ea);
}

// The option gate of the word forms, which have no instruction record and
// so name themselves.
bool word_forms_allowed(IOPDesc* iop, const char* mnemonic) {
  if (option(iop, PO_EXTENDED_VSX_INSTRUCTIONS_SUPPORTED)) return true;
  if (option(iop, PO_STOP_ON_ILLEGAL_INSTRUCTION)) {
    sim_do_error(__FILE__, __LINE__, "Stopping execution.");
    return false;
  }
  interrupt_IllegalInstruction(iop, mnemonic);
  return false;
}

// Element loads of the X forms: gate, check, EA, elements, target.
struct VectorLoad {
  Gate gate;
  bool check_by_tx;       // VMX check when TX = 1
  int n;                  // element bytes
  int total;              // bytes accessed
  bool report_each;       // each element reports its own address
  bool reverse_elements;  // under LE, each element
  bool reverse_whole;     // under LE, the 16-byte image
};

EXEStatus load_vector_x(IOPDesc* iop, const VectorLoad& f) {
  if (!pass_gate(iop, f.gate)) return EXE_FAILURE;
  if (!check_by(iop, f.check_by_tx && high_bit_xx1(iop))) return EXE_FAILURE;
  setup_x_form(iop, MMU_LOAD, f.n, f.total);
  bool le = VSX_LE_Reverse(iop, MMU_LOAD) != 0;
  VRegValue v;
  if (!gather(iop, f.n, f.total, f.report_each, le && f.reverse_elements, v)) return EXE_FAILURE;
  if (le && f.reverse_whole) v = reverse16(v);
  update_ra(iop);
  SET_VSR_XT(iop, v.q_uval64[0], v.q_uval64[1]);
  return done(iop);
}

struct VectorStore {
  Gate gate;
  bool check_by_sx;
  int n;
  bool report_each;
  bool reverse_elements;
  bool reverse_whole;
  bool ea_before_check;
};

EXEStatus store_vector_x(IOPDesc* iop, const VectorStore& f) {
  if (!pass_gate(iop, f.gate)) return EXE_FAILURE;
  if (f.ea_before_check) setup_x_form(iop, MMU_STORE, f.n, 16);
  if (!check_by(iop, f.check_by_sx && high_bit_xx1(iop))) return EXE_FAILURE;
  if (!f.ea_before_check) setup_x_form(iop, MMU_STORE, f.n, 16);
  VRegValue src = GET_VSR_XT(iop);
  bool le = VSX_LE_Reverse(iop, MMU_STORE) != 0;
  if (le && f.reverse_whole) src = reverse16(src);
  if (!scatter(iop, f.n, 16, f.report_each, le && f.reverse_elements, src)) return EXE_FAILURE;
  update_ra(iop);
  return done(iop);
}

// Scalar loads into doubleword 0 (dw1 = 0): the value read, byte-reversed
// under LE, then converted.
enum class ScalarKind { Doubleword, WordHigh, SignedWord, ZeroExtended, SingleFloat, Splat };

uint64_t scalar_dw0(uint64_t v, ScalarKind kind) {
  switch (kind) {
    case ScalarKind::WordHigh:
      return v << 32;
    case ScalarKind::SignedWord:
      return (uint64_t)(int64_t)(int32_t)(uint32_t)v;
    case ScalarKind::SingleFloat:
      return load_single_float(0, (uint32_t)v);
    default:
      return v;
  }
}

EXEStatus load_scalar_x(IOPDesc* iop, Gate gate, bool check_by_tx, int n, ScalarKind kind) {
  if (!pass_gate(iop, gate)) return EXE_FAILURE;
  if (!check_by(iop, check_by_tx && high_bit_xx1(iop))) return EXE_FAILURE;
  setup_x_form(iop, MMU_LOAD, n, n);
  uint64_t v = 0;
  if (EA_Read_Memory_Reg(iop, &v, 1) != MMU_SUCCESS) return EXE_FAILURE;
  if (VSX_LE_Reverse(iop, MMU_LOAD)) v = byte_reverse(v, n);
  update_ra(iop);
  uint64_t dw0 = scalar_dw0(v, kind);
  SET_VSR_XT(iop, kind == ScalarKind::Splat ? dw0 : 0, dw0);
  return done(iop);
}

// Scalar stores from doubleword 0: `from` selects the bytes.
enum class StoreFrom { Doubleword, WordHigh, LowBytes, SingleFloat };

uint64_t scalar_store_value(IOPDesc* iop, uint64_t dw0, StoreFrom from, int n) {
  switch (from) {
    case StoreFrom::WordHigh:
      return dw0 >> 32;
    case StoreFrom::LowBytes:
      return (dw0 & 0xFFFFFFFFull) & (n >= 8 ? ~0ull : ((1ull << (8 * n)) - 1));
    case StoreFrom::SingleFloat:
      return store_single_float(iop, dw0);
    default:
      return dw0;
  }
}

// The translation covers all n bytes (also for stxsspx), so the memory
// system splits a store that crosses a page instead of writing past the
// first page's frame.
EXEStatus store_scalar_x(IOPDesc* iop, Gate gate, bool check_by_sx, int n, StoreFrom from) {
  if (!pass_gate(iop, gate)) return EXE_FAILURE;
  setup_x_form(iop, MMU_STORE, n, n);
  if (!check_by(iop, check_by_sx && high_bit_xx1(iop))) return EXE_FAILURE;
  uint32_t st = EA_Write_Memory_Reg_Part1(iop, 1);
  if (st != MMU_SUCCESS && st != MMU_CROSSES_PAGE) return EXE_FAILURE;
  uint64_t v = scalar_store_value(iop, vmx_dw(GET_VSR_XT(iop), 0), from, n);
  if (VSX_LE_Reverse(iop, MMU_STORE)) v = byte_reverse(v, n);
  if (EA_Write_Memory_Reg_Part2(iop, v, 1, st) != MMU_SUCCESS) return EXE_FAILURE;
  update_ra(iop);
  return done(iop);
}

// DS forms: VR[VRT] / VR[VRS], EA = (RA|0) + DS x 4.
inline uint64_t ds_offset(const IOPDesc* iop) {
  return (uint64_t)(int64_t)OperandsOf<II_lxsd>{iop->instbody}.ds() << 2;
}
// DQ forms: EA = (RA|0) + DQ x 16.
inline uint64_t dq_offset(const IOPDesc* iop) {
  return (uint64_t)(int64_t)OperandsOf<II_lxv>{iop->instbody}.dq() << 4;
}

// Length-controlled accesses: the byte count is bits 0-7 of GPR[RB], at most 16.
int length_count(IOPDesc* iop) {
  uint64_t rb = iGET_GPR(iop, (int)field_rb(iop));
  unsigned nb = (unsigned)(rb >> 56);
  return nb > 16 ? 16 : (int)nb;
}

EXEStatus load_length(IOPDesc* iop, bool left_justified_only) {
  if (!Check_PCR_V207(iop)) return EXE_FAILURE;
  if (!check_by(iop, high_bit_xx1(iop))) return EXE_FAILURE;
  VSX_Cache_FPSCR(iop);
  int nb = length_count(iop);
  // The address is (RA|0): RB supplies only the length.
  setup_ea(iop, MMU_LOAD, 1, nb, 0);
  VRegValue v = zero_value();
  if (nb > 0) {
    if (!gather(iop, 1, nb, left_justified_only, false, v)) return EXE_FAILURE;
    if (!left_justified_only && VSX_LE_Reverse(iop, MMU_LOAD)) v = reverse16(v);
  }
  SET_VSR_XT(iop, v.q_uval64[0], v.q_uval64[1]);
  VSX_Finish_FPSCR(iop);
  return done(iop);
}

EXEStatus store_length(IOPDesc* iop, bool left_justified_only) {
  if (!Check_PCR_V207(iop)) return EXE_FAILURE;
  if (!check_by(iop, high_bit_xx1(iop))) return EXE_FAILURE;
  VSX_Cache_FPSCR(iop);
  int nb = length_count(iop);
  setup_ea(iop, MMU_STORE, 8, nb, 0);
  VRegValue src = GET_VSR_XT(iop);
  if (!left_justified_only && VSX_LE_Reverse(iop, MMU_STORE)) src = reverse16(src);
  AXD& d = iop->data_axd;
  const uint64_t ea0 = d.ea;
  if (nb > 0) {
    int first = nb > 8 ? 8 : nb;
    d.length = (int16_t)first;
    uint64_t dw0 = vmx_dw(src, 0);
    if (!store_piece(iop, first == 8 ? dw0 : dw0 >> (64 - 8 * first))) {
      d.ea = ea0;
      return EXE_FAILURE;
    }
    if (nb > 8) {
      int rest = nb - 8;
      d.ea = ea0 + 8;
      d.length = (int16_t)rest;
      mark_second_page(d);
      uint64_t dw1 = vmx_dw(src, 1);
      bool ok = store_piece(iop, rest == 8 ? dw1 : dw1 >> (64 - 8 * rest));
      d.ea = ea0;
      if (!ok) return EXE_FAILURE;
    }
  }
  d.ea = ea0;
  VSX_Finish_FPSCR(iop);
  return done(iop);
}

bool record_is(const IOPDesc* iop, const char* name) {
  return iop->instinfo && iop->instinfo->name && std::strcmp(iop->instinfo->name, name) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared access routines.

EXEStatus SIM_load_scalar(IOPDesc* iop, int n) {
  return load_scalar_x(iop, Gate::None, false, n == 4 ? 4 : 8,
                       n == 4 ? ScalarKind::WordHigh : ScalarKind::Doubleword);
}

EXEStatus SIM_store_scalar(IOPDesc* iop, int n) {
  return store_scalar_x(iop, Gate::None, false, n == 4 ? 4 : 8,
                        n == 4 ? StoreFrom::WordHigh : StoreFrom::Doubleword);
}

EXEStatus SIM_load_vector(IOPDesc* iop, int n) {
  int e = n == 4 ? 4 : 8;
  return load_vector_x(iop, VectorLoad{Gate::None, false, e, 16, true, true, false});
}

EXEStatus SIM_store_vector(IOPDesc* iop, int n) {
  int e = n == 4 ? 4 : 8;
  return store_vector_x(iop, VectorStore{Gate::None, false, e, true, true, false, true});
}

EXEStatus SIM_load_vector_elements(IOPDesc* iop, int n) {
  int e = (n == 2 || n == 4) ? n : 1;
  return load_vector_x(iop, VectorLoad{Gate::V207, true, e, 16, false, e > 1, false});
}

EXEStatus SIM_store_vector_elements(IOPDesc* iop, int n) {
  int e = (n == 2 || n == 4) ? n : 1;
  return store_vector_x(iop, VectorStore{Gate::V207, true, e, false, e > 1, false, false});
}

EXEStatus SIM_load_scalar_DS(IOPDesc* iop, int n) {
  if (!Check_PCR_V207(iop)) return EXE_FAILURE;
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  int size = n == 4 ? 4 : 8;
  setup_ea(iop, MMU_LOAD, size, size, ds_offset(iop));
  uint64_t v = 0;
  if (EA_Read_Memory_Reg(iop, &v, 1) != MMU_SUCCESS) return EXE_FAILURE;
  if (VSX_LE_Reverse(iop, MMU_LOAD)) v = byte_reverse(v, size);
  SET_VSR_VRT(iop, 0, size == 4 ? load_single_float(0, (uint32_t)v) : v);
  return done(iop);
}

EXEStatus SIM_store_scalar_DS(IOPDesc* iop, int n) {
  if (!Check_PCR_V207(iop)) return EXE_FAILURE;
  int size = n == 4 ? 4 : 8;
  setup_ea(iop, MMU_STORE, size, size, ds_offset(iop));
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  uint64_t dw0 = vmx_dw(GET_VSR(iop, VSX_VRT_Number(iop->instbody)), 0);
  uint64_t v = size == 4 ? store_single_float(iop, dw0) : dw0;
  if (VSX_LE_Reverse(iop, MMU_STORE)) v = byte_reverse(v, size);
  if (!store_piece(iop, v)) return EXE_FAILURE;
  return done(iop);
}

EXEStatus SIM_load_scalar_integer(IOPDesc* iop, int n) {
  if (n == 4) return load_scalar_x(iop, Gate::V206, false, 4, ScalarKind::ZeroExtended);
  return load_scalar_x(iop, Gate::V207, true, n == 2 ? 2 : 1, ScalarKind::ZeroExtended);
}

EXEStatus SIM_store_scalar_integer(IOPDesc* iop, int n) {
  if (n == 4) return store_scalar_x(iop, Gate::V206, false, 4, StoreFrom::LowBytes);
  return store_scalar_x(iop, Gate::V207, true, n == 2 ? 2 : 1, StoreFrom::LowBytes);
}

// ---------------------------------------------------------------------------
// Memory images of a register, for callers outside the instruction routines.

extern "C" void VSX_Load_Data_To_Reg(IOPDesc* iop, const uint8_t* bytes, int n) {
  if (n == 16 && (record_is(iop, "lxvd2x") || record_is(iop, "lxvw4x"))) {
    SET_VSR_XT(iop, be_bytes(bytes + 8, 8), be_bytes(bytes, 8));
    return;
  }
  if (n != 16 && record_is(iop, "lxvdsx")) {
    uint64_t dw = be_bytes(bytes, 8);
    SET_VSR_XT(iop, dw, dw);
    return;
  }
  if (n == 8) {
    SET_VSR_XT(iop, 0, be_bytes(bytes, 8));
    return;
  }
  if (n == 4) {
    SET_VSR_XT(iop, 0, be_bytes(bytes, 4) << 32);
    return;
  }
  sim_do_panic(__FILE__, __LINE__, "VSX_Load_Data_To_Reg: wrong size %d", n);
}

extern "C" void VSX_Prepare_Store_Data(IOPDesc* iop, uint8_t* bytes, int n) {
  VRegValue v = GET_VSR_XT(iop);
  if (n == 16) {
    if (!(record_is(iop, "stxvd2x") || record_is(iop, "stxvw4x") || record_is(iop, "misal_stvlx") ||
          record_is(iop, "misal_stvrx")))
      sim_do_panic(__FILE__, __LINE__, "VSX_Prepare_Store_Data: wrong size %d", n);
    put_be_bytes(bytes, vmx_dw(v, 0), 8);
    put_be_bytes(bytes + 8, vmx_dw(v, 1), 8);
    return;
  }
  if (n == 8) {
    put_be_bytes(bytes, vmx_dw(v, 0), 8);
    return;
  }
  if (n == 4) {
    put_be_bytes(bytes, vmx_dw(v, 0) >> 32, 4);
    return;
  }
  sim_do_error(__FILE__, __LINE__, "VSX_Prepare_Store_Data: bad N = %d", n);
}

// ---------------------------------------------------------------------------
// The instruction routines.

extern "C" {

EXEStatus semantic_lxsdx(IOPDesc* iop) { return SIM_load_scalar(iop, 8); }
EXEStatus semantic_lxvd2x(IOPDesc* iop) { return SIM_load_vector(iop, 8); }
EXEStatus semantic_lxvw4x(IOPDesc* iop) { return SIM_load_vector(iop, 4); }
EXEStatus semantic_lxvdsx(IOPDesc* iop) {
  return load_scalar_x(iop, Gate::None, false, 8, ScalarKind::Splat);
}
EXEStatus semantic_stxsdx(IOPDesc* iop) { return SIM_store_scalar(iop, 8); }
EXEStatus semantic_stxvd2x(IOPDesc* iop) { return SIM_store_vector(iop, 8); }
EXEStatus semantic_stxvw4x(IOPDesc* iop) { return SIM_store_vector(iop, 4); }

EXEStatus semantic_lxsiwax(IOPDesc* iop) {
  return load_scalar_x(iop, Gate::V206, false, 4, ScalarKind::SignedWord);
}
EXEStatus semantic_lxsiwzx(IOPDesc* iop) { return SIM_load_scalar_integer(iop, 4); }
EXEStatus semantic_lxsspx(IOPDesc* iop) {
  return load_scalar_x(iop, Gate::V206, false, 4, ScalarKind::SingleFloat);
}
EXEStatus semantic_stxsiwx(IOPDesc* iop) { return SIM_store_scalar_integer(iop, 4); }
EXEStatus semantic_stxsspx(IOPDesc* iop) {
  return store_scalar_x(iop, Gate::V206, false, 4, StoreFrom::SingleFloat);
}

EXEStatus semantic_lxsibzx(IOPDesc* iop) { return SIM_load_scalar_integer(iop, 1); }
EXEStatus semantic_lxsihzx(IOPDesc* iop) { return SIM_load_scalar_integer(iop, 2); }
EXEStatus semantic_stxsibx(IOPDesc* iop) { return SIM_store_scalar_integer(iop, 1); }
EXEStatus semantic_stxsihx(IOPDesc* iop) { return SIM_store_scalar_integer(iop, 2); }

EXEStatus semantic_lxvb16x(IOPDesc* iop) { return SIM_load_vector_elements(iop, 1); }
EXEStatus semantic_lxvh8x(IOPDesc* iop) { return SIM_load_vector_elements(iop, 2); }
EXEStatus semantic_lxvx(IOPDesc* iop) {
  return load_vector_x(iop, VectorLoad{Gate::V207, true, 1, 16, false, false, true});
}
EXEStatus semantic_lxvwsx(IOPDesc* iop) {
  if (!Check_PCR_V207(iop)) return EXE_FAILURE;
  if (!check_by(iop, high_bit_xx1(iop))) return EXE_FAILURE;
  setup_x_form(iop, MMU_LOAD, 4, 4);
  bool le = VSX_LE_Reverse(iop, MMU_LOAD) != 0;
  VRegValue v;
  if (!gather(iop, 4, 4, false, le, v)) return EXE_FAILURE;
  uint64_t w = vmx_word(v, 0);
  uint64_t dw = (w << 32) | w;
  SET_VSR_XT(iop, dw, dw);
  return done(iop);
}

EXEStatus semantic_stxvb16x(IOPDesc* iop) { return SIM_store_vector_elements(iop, 1); }
EXEStatus semantic_stxvh8x(IOPDesc* iop) { return SIM_store_vector_elements(iop, 2); }
EXEStatus semantic_stxvx(IOPDesc* iop) {
  return store_vector_x(iop, VectorStore{Gate::V207, true, 1, false, false, true, false});
}

EXEStatus semantic_lxv(IOPDesc* iop) {
  if (!Check_PCR_V207(iop)) return EXE_FAILURE;
  if (!check_by(iop, high_bit_dq(iop))) return EXE_FAILURE;
  setup_ea(iop, MMU_LOAD, 1, 16, dq_offset(iop));
  VRegValue v;
  if (!gather(iop, 1, 16, false, false, v)) return EXE_FAILURE;
  if (VSX_LE_Reverse(iop, MMU_LOAD)) v = reverse16(v);
  SET_VSR(iop, VSX_XT_DQ_Number(iop->instbody), v.q_uval64[0], v.q_uval64[1]);
  return done(iop);
}

EXEStatus semantic_stxv(IOPDesc* iop) {
  if (!Check_PCR_V207(iop)) return EXE_FAILURE;
  if (!check_by(iop, high_bit_dq(iop))) return EXE_FAILURE;
  setup_ea(iop, MMU_STORE, 1, 16, dq_offset(iop));
  VRegValue src = GET_VSR(iop, VSX_XT_DQ_Number(iop->instbody));
  if (VSX_LE_Reverse(iop, MMU_STORE)) src = reverse16(src);
  if (!scatter(iop, 1, 16, false, false, src)) return EXE_FAILURE;
  return done(iop);
}

EXEStatus semantic_lxsd(IOPDesc* iop) { return SIM_load_scalar_DS(iop, 8); }
EXEStatus semantic_lxssp(IOPDesc* iop) { return SIM_load_scalar_DS(iop, 4); }
EXEStatus semantic_stxsd(IOPDesc* iop) { return SIM_store_scalar_DS(iop, 8); }
EXEStatus semantic_stxssp(IOPDesc* iop) { return SIM_store_scalar_DS(iop, 4); }

EXEStatus semantic_lxvl(IOPDesc* iop) { return load_length(iop, false); }
EXEStatus semantic_lxvll(IOPDesc* iop) { return load_length(iop, true); }
EXEStatus semantic_stxvl(IOPDesc* iop) { return store_length(iop, false); }
EXEStatus semantic_stxvll(IOPDesc* iop) { return store_length(iop, true); }

// Update and word forms: no instruction record names them.
EXEStatus semantic_lxsdux(IOPDesc* iop) {
  iop->update = 1;
  return semantic_lxsdx(iop);
}
EXEStatus semantic_lxvd2ux(IOPDesc* iop) {
  iop->update = 1;
  return semantic_lxvd2x(iop);
}
EXEStatus semantic_lxvw4ux(IOPDesc* iop) {
  iop->update = 1;
  return semantic_lxvw4x(iop);
}
EXEStatus semantic_stxsdux(IOPDesc* iop) {
  iop->update = 1;
  return semantic_stxsdx(iop);
}
EXEStatus semantic_stxvd2ux(IOPDesc* iop) {
  iop->update = 1;
  return semantic_stxvd2x(iop);
}
EXEStatus semantic_stxvw4ux(IOPDesc* iop) {
  iop->update = 1;
  return semantic_stxvw4x(iop);
}
EXEStatus semantic_lxswx(IOPDesc* iop) {
  if (!word_forms_allowed(iop, "lxswx")) return EXE_FAILURE;
  return SIM_load_scalar(iop, 4);
}
EXEStatus semantic_stxswx(IOPDesc* iop) {
  if (!word_forms_allowed(iop, "stxswx")) return EXE_FAILURE;
  return SIM_store_scalar(iop, 4);
}
EXEStatus semantic_lxswux(IOPDesc* iop) {
  if (!word_forms_allowed(iop, "lxswux")) return EXE_FAILURE;
  iop->update = 1;
  return SIM_load_scalar(iop, 4);
}
EXEStatus semantic_stxswux(IOPDesc* iop) {
  if (!word_forms_allowed(iop, "stxswux")) return EXE_FAILURE;
  iop->update = 1;
  return SIM_store_scalar(iop, 4);
}

}  // extern "C"
