// VMX loads and stores: element and quadword accesses, the permute-control
// generators lvsl/lvsr, and the left and right forms lvlx, lvrx, stvlx and
// stvrx (routines without an instruction-table record).
//
// Memory is reached through the effective-address layer, which delivers and
// takes bytes in memory order; the element-order rule of the frame decides
// whether the 16 bytes are reversed between memory image and register.
#include <cstring>

#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "memory/translate.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "vector/vmx_frame.h"

namespace {

constexpr uint64_t kMsrSF = 0x8000000000000000ull;

inline bool opt(IOPDesc* iop, int po) { return iop->T->processor->options[po] != 0; }

inline bool flagged(IOPDesc* iop, it_code_type flags) {
  return iop->instinfo && (iop->instinfo->inst_type_flags & flags) != 0;
}

// EA = (RA|0) + GPR[RB]; RB is read first, then RA, each with its triggers.
uint64_t x_form_ea(IOPDesc* iop) {
  OperandsOf<II_lvx> o{iop->instbody};  // stvx has RA and RB in the same places
  uint64_t b = iGET_GPR(iop, (int)o.rb());
  uint32_t ra = o.ra();
  uint64_t a = ra ? iGET_GPR(iop, (int)ra) : 0;
  return a + b;
}

// The descriptor of an access of n bytes of kind func at EA; aligned to n
// unless align is false. Returns the unaligned EA.
uint64_t setup_descriptor(IOPDesc* iop, int n, MMUFunction func, bool align) {
  AXD& d = iop->data_axd;
  d.length = (int16_t)n;
  d.func = func;
  uint64_t ea = x_form_ea(iop);
  d.ea = ea;
  uint64_t msr = iGET_MSR(iop);
  d.start_ea = ea;
  d.reported_ea = d.actual_ea = (msr & kMsrSF) ? ea : (ea & 0xFFFFFFFFull);
  d.register_size = (int16_t)(iop->instinfo ? iop->instinfo->idata_length : n);
  if (align) d.ea = d.start_ea = ea & ~(uint64_t)(n - 1);
  return ea;
}

// Element (offset / n) of an image, n = 1, 2, 4, 8, as a number.
uint64_t image_element(const VRegValue& v, unsigned offset, int n) {
  switch (n) {
    case 1:
      return vmx_byte(v, offset);
    case 2:
      return vmx_half(v, offset / 2);
    case 4:
      return vmx_word(v, offset / 4);
    default:
      return vmx_dw(v, offset / 8);
  }
}

void set_image_element(VRegValue& v, unsigned offset, int n, uint64_t x) {
  switch (n) {
    case 1:
      vmx_set_byte(v, offset, (uint8_t)x);
      break;
    case 2:
      vmx_set_half(v, offset / 2, (uint16_t)x);
      break;
    case 4:
      vmx_set_word(v, offset / 4, (uint32_t)x);
      break;
    default:
      vmx_set_dw(v, offset / 8, x);
      break;
  }
}

VRegValue image_from_bytes(const uint8_t* bytes) {
  VRegValue v;
  for (unsigned i = 0; i < 16; ++i) vmx_set_byte(v, i, bytes[i]);
  return v;
}

// Reads the aligned quadword at data_axd.ea as two 8-byte reads; ea is
// restored and length left at 16.
uint32_t read_quadword(IOPDesc* iop, uint8_t* bytes) {
  AXD& d = iop->data_axd;
  d.length = 8;
  uint32_t st = EA_Read_Memory(iop, &d, bytes, 1);
  if (st == 0) {
    d.ea += 8;
    st = EA_Read_Memory(iop, &d, bytes + 8, 1);
    d.ea -= 8;
  }
  d.length = 16;
  return st;
}

// The vector load of n bytes: the work of lvebx, lvehx, lvewx, lvx and lvxl.
EXEStatus SIM_load_vector(IOPDesc* iop, int n) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  if (n != 1 && n != 2 && n != 4 && n != 8 && n != 16) {
    sim_do_error(__FILE__, __LINE__, "2: SIM_load_vector: bad N = %d", n);
    return EXE_FAILURE;
  }
  setup_descriptor(iop, n, MMU_LOAD, true);
  AXD& d = iop->data_axd;
  const uint32_t vrt = VMX_VRT(iop->instbody);
  VRegValue img;
  if (opt(iop, PO_LOAD_Tc_UNDEFINED_BITS_FROM_MEMORY)) {
    uint8_t bytes[16];
    d.ea &= ~15ull;
    if (read_quadword(iop, bytes) != 0) return EXE_FAILURE;
    img = image_from_bytes(bytes);
  } else if (n == 16) {
    uint8_t bytes[16];
    if (read_quadword(iop, bytes) != 0) return EXE_FAILURE;
    img = image_from_bytes(bytes);
  } else {
    img = opt(iop, PO_LOAD_Tc_UNDEFINED_BITS_WITH_ZERO) ? vmx_make(0, 0) : Fetch_VR(iop, vrt);
    const unsigned offset = (unsigned)(d.ea & 15);
    uint64_t value = 0;
    if (EA_Read_Memory_Reg(iop, &value, 1) != 0) return EXE_FAILURE;
    set_image_element(img, offset, n, value);
  }
  if (VMX_LE_Reverse_Needed(iop)) img = vmx_reverse_bytes(img);
  SET_VR(iop, vrt, img);
  if (flagged(iop, IT_LOAD)) HTM_SmodeUndefTargetVmx(iop, &d, (int)vrt);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// The vector store of n bytes: the work of stvebx, stvehx, stvewx, stvx and stvxl.
EXEStatus SIM_store_vector(IOPDesc* iop, int n) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  if (n != 1 && n != 2 && n != 4 && n != 8 && n != 16) {
    sim_do_error(__FILE__, __LINE__, "SIM_store_vector: bad N = %d", n);
    return EXE_FAILURE;
  }
  setup_descriptor(iop, n, MMU_STORE, true);
  AXD& d = iop->data_axd;
  VRegValue img = Fetch_VRT(iop);
  if (VMX_LE_Reverse_Needed(iop)) img = vmx_reverse_bytes(img);
  if (n != 16) {
    if (EA_Write_Memory_Reg(iop, image_element(img, (unsigned)(d.ea & 15), n)) != 0)
      return EXE_FAILURE;
  } else {
    // Translate the whole quadword first, so a failing access stores nothing.
    d.length = 16;
    uint32_t st = (uint32_t)PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &d);
    d.length = 8;
    if (st != 0) return EXE_FAILURE;
    if (EA_Write_Memory_Reg(iop, vmx_dw(img, 0)) != 0) return EXE_FAILURE;
    d.ea += 8;
    st = EA_Write_Memory_Reg(iop, vmx_dw(img, 1));
    d.ea -= 8;
    if (st != 0) return EXE_FAILURE;
  }
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// lvsl / lvsr: byte i = base + i.
EXEStatus load_shift_control(IOPDesc* iop, bool right) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  OperandsOf<II_lvsl> o{iop->instbody};
  uint32_t ra = o.ra();
  uint64_t a = ra ? iGET_GPR(iop, (int)ra) : 0;
  uint64_t ea = a + iGET_GPR(iop, (int)o.rb());
  unsigned sh = (unsigned)(ea & 15);
  unsigned base = right ? 16 - sh : sh;
  VRegValue v;
  for (unsigned i = 0; i < 16; ++i) vmx_set_byte(v, i, (uint8_t)(base + i));
  SET_VRT(iop, v);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// The gates of the left and right forms.
bool left_right_allowed(IOPDesc* iop) {
  if (opt(iop, PO_VRLX_LOAD_STORE_IN_GAMES_ONLY)) {
    interrupt_IllegalInstruction(iop, "vmx instruction only supported in games mode");
    return false;
  }
  return VMX_Available_Check(iop) != 0;
}

// Translates a 1-byte access at ea with the probing alignment; true on success.
bool probe(IOPDesc* iop, uint64_t ea) {
  AXD& d = iop->data_axd;
  d.ea = ea;
  d.length = 1;
  d.special_alignment = 16;
  MMUStatus st = PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &d);
  d.special_alignment = -1;
  return st == 0;
}

// Reads the doubleword at ea; true on success.
bool read_dw(IOPDesc* iop, uint64_t ea, uint64_t* value) {
  AXD& d = iop->data_axd;
  d.ea = ea;
  d.length = 8;
  d.func = MMU_LOAD;
  return EA_Read_Memory_Reg(iop, value, 1) == 0;
}

// Writes the low n bytes of value at ea; true on success.
bool write_bytes(IOPDesc* iop, uint64_t ea, uint64_t value, int n) {
  AXD& d = iop->data_axd;
  d.ea = ea;
  d.length = (int16_t)n;
  d.func = MMU_STORE;
  return EA_Write_Memory_Reg(iop, value) == 0;
}

// Bytes first..first+n-1 of a value (n <= 8), the first most significant.
uint64_t take_bytes(const VRegValue& v, unsigned first, unsigned n) {
  uint64_t x = 0;
  for (unsigned i = 0; i < n; ++i) x = (x << 8) | vmx_byte(v, first + i);
  return x;
}

void finish_left_right_load(IOPDesc* iop, uint64_t v[2]) {
  VRegValue r = vmx_make(v[1], v[0]);
  if (VMX_LE_Reverse_Needed_For(iop, MMU_LOAD)) r = vmx_reverse_bytes(r);
  const uint32_t vrt = VMX_VRT(iop->instbody);
  SET_VR(iop, vrt, r);
  if (flagged(iop, IT_LOAD)) HTM_SmodeUndefTargetVmx(iop, &iop->data_axd, (int)vrt);
  iSET_NEXT_PC(iop);
}

}  // namespace

// ---------------------------------------------------------------------------
// Element and quadword loads and stores.

extern "C" EXEStatus semantic_lvebx(IOPDesc* iop) { return SIM_load_vector(iop, 1); }
extern "C" EXEStatus semantic_lvehx(IOPDesc* iop) { return SIM_load_vector(iop, 2); }
extern "C" EXEStatus semantic_lvewx(IOPDesc* iop) { return SIM_load_vector(iop, 4); }
extern "C" EXEStatus semantic_lvx(IOPDesc* iop) { return SIM_load_vector(iop, 16); }
extern "C" EXEStatus semantic_lvxl(IOPDesc* iop) { return SIM_load_vector(iop, 16); }
extern "C" EXEStatus semantic_stvebx(IOPDesc* iop) { return SIM_store_vector(iop, 1); }
extern "C" EXEStatus semantic_stvehx(IOPDesc* iop) { return SIM_store_vector(iop, 2); }
extern "C" EXEStatus semantic_stvewx(IOPDesc* iop) { return SIM_store_vector(iop, 4); }
extern "C" EXEStatus semantic_stvx(IOPDesc* iop) { return SIM_store_vector(iop, 16); }
extern "C" EXEStatus semantic_stvxl(IOPDesc* iop) { return SIM_store_vector(iop, 16); }

extern "C" EXEStatus semantic_lvsl(IOPDesc* iop) { return load_shift_control(iop, false); }
extern "C" EXEStatus semantic_lvsr(IOPDesc* iop) { return load_shift_control(iop, true); }

// ---------------------------------------------------------------------------
// Left and right forms.

extern "C" EXEStatus semantic_lvlx(IOPDesc* iop) {
  if (!left_right_allowed(iop)) return EXE_FAILURE;
  uint64_t ea = setup_descriptor(iop, 16, MMU_LOAD, false);
  unsigned k = (unsigned)(ea & 15);
  uint64_t q = ea & ~15ull;
  if (k != 0 && !probe(iop, ea)) return EXE_FAILURE;
  uint64_t v[2] = {0, 0};
  if (k < 8 && !read_dw(iop, q, &v[1])) return EXE_FAILURE;
  if (!read_dw(iop, q + 8, &v[0])) return EXE_FAILURE;
  Shift128_Left(v, (int)(8 * k));
  finish_left_right_load(iop, v);
  return EXE_SUCCESS;
}

extern "C" EXEStatus semantic_lvrx(IOPDesc* iop) {
  if (!left_right_allowed(iop)) return EXE_FAILURE;
  uint64_t ea = setup_descriptor(iop, 16, MMU_LOAD, false);
  unsigned k = (unsigned)(ea & 15);
  uint64_t q = ea & ~15ull;
  uint64_t v[2] = {0, 0};
  if (k != 0) {
    if (!probe(iop, opt(iop, PO_LUMET_VMX) ? q : ea)) return EXE_FAILURE;
    if (!read_dw(iop, q, &v[1])) return EXE_FAILURE;
    if (k > 8 && !read_dw(iop, q + 8, &v[0])) return EXE_FAILURE;
    Shift128_Right(v, (int)(128 - 8 * k));
  }
  finish_left_right_load(iop, v);
  return EXE_SUCCESS;
}

extern "C" EXEStatus semantic_stvlx(IOPDesc* iop) {
  if (!left_right_allowed(iop)) return EXE_FAILURE;
  uint64_t ea = setup_descriptor(iop, 16, MMU_STORE, false);
  unsigned k = (unsigned)(ea & 15);
  if (!probe(iop, ea)) return EXE_FAILURE;
  VRegValue s = Fetch_VRT(iop);
  if (VMX_LE_Reverse_Needed_For(iop, MMU_STORE)) s = vmx_reverse_bytes(s);
  if (k < 8) {
    if (!write_bytes(iop, ea, take_bytes(s, 0, 8), 8)) return EXE_FAILURE;
    if (!write_bytes(iop, ea + 8, take_bytes(s, 8, 8 - k), (int)(8 - k))) return EXE_FAILURE;
  } else {
    if (!write_bytes(iop, ea, take_bytes(s, 0, 16 - k), (int)(16 - k))) return EXE_FAILURE;
  }
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

extern "C" EXEStatus semantic_stvrx(IOPDesc* iop) {
  if (!left_right_allowed(iop)) return EXE_FAILURE;
  uint64_t ea = setup_descriptor(iop, 16, MMU_STORE, false);
  unsigned k = (unsigned)(ea & 15);
  uint64_t q = ea & ~15ull;
  if (k != 0) {
    VRegValue s = Fetch_VRT(iop);
    if (VMX_LE_Reverse_Needed_For(iop, MMU_STORE)) s = vmx_reverse_bytes(s);
    // The k bytes that go to q..ea-1: register bytes 16-k..15.
    uint8_t src[16];
    for (unsigned i = 0; i < k; ++i) src[i] = vmx_byte(s, 16 - k + i);
    auto pack = [&](unsigned first, unsigned n) {
      uint64_t x = 0;
      for (unsigned i = 0; i < n; ++i) x = (x << 8) | src[first + i];
      return x;
    };
    if (opt(iop, PO_LUMET_VMX)) {
      if (!probe(iop, q)) return EXE_FAILURE;
      unsigned first = k < 8 ? k : 8;
      if (!write_bytes(iop, q, pack(0, first), (int)first)) return EXE_FAILURE;
      if (k > 8 && !write_bytes(iop, q + 8, pack(8, k - 8), (int)(k - 8))) return EXE_FAILURE;
    } else {
      if (!probe(iop, ea)) return EXE_FAILURE;
      // Read back the doubleword that is only partly replaced, merge, and
      // store whole doublewords.
      uint64_t dw[2];
      unsigned partial = k < 8 ? 0 : (k > 8 ? 1 : 2);
      uint64_t old = 0;
      if (partial < 2 && !read_dw(iop, q + 8 * partial, &old)) return EXE_FAILURE;
      for (unsigned j = 0; j < 2; ++j) {
        unsigned lo = 8 * j, n = k > lo ? (k - lo < 8 ? k - lo : 8) : 0;
        uint64_t keep = (j == partial) ? old : 0;
        uint64_t mask = n == 0 ? 0 : (n == 8 ? ~0ull : ~(~0ull >> (8 * n)));
        dw[j] = (keep & ~mask) | (n ? pack(lo, n) << (64 - 8 * n) : 0);
      }
      if (!write_bytes(iop, q, dw[0], 8)) return EXE_FAILURE;
      if (k > 8 && !write_bytes(iop, q + 8, dw[1], 8)) return EXE_FAILURE;
    }
  }
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// ---------------------------------------------------------------------------
// Data conversions for an embedding host.

void VMX_Load_Data_To_Reg(IOPDesc* iop, const uint8_t* bytes, int n) {
  AXD& d = iop->data_axd;
  VRegValue img;
  if (n == 16) {
    img = image_from_bytes(bytes);
  } else if (n == 1 || n == 2 || n == 4 || n == 8) {
    img = vmx_make(0, 0);
    uint64_t x = 0;
    for (int i = 0; i < n; ++i) x = (x << 8) | bytes[i];
    set_image_element(img, (unsigned)(d.ea & 15) & ~(unsigned)(n - 1), n, x);
  } else {
    sim_do_panic(__FILE__, __LINE__, "VMX_Load_Data_To_Reg: wrong size %d", n);
  }
  if (VMX_LE_Reverse_Needed(iop)) img = vmx_reverse_bytes(img);
  const uint32_t vrt = VMX_VRT(iop->instbody);
  SET_VR(iop, vrt, img);
  if (flagged(iop, IT_LOAD)) HTM_SmodeUndefTargetVmx(iop, &d, (int)vrt);
}

void VMX_Prepare_Store_Data(IOPDesc* iop, uint8_t* bytes, int n) {
  VRegValue img = Fetch_VRT(iop);
  if (VMX_LE_Reverse_Needed(iop)) img = vmx_reverse_bytes(img);
  if (n == 16) {
    for (unsigned i = 0; i < 16; ++i) bytes[i] = vmx_byte(img, i);
  } else if (n == 1 || n == 2 || n == 4 || n == 8) {
    unsigned first = (unsigned)(iop->data_axd.ea & 15) & ~(unsigned)(n - 1);
    for (int i = 0; i < n; ++i) bytes[i] = vmx_byte(img, first + (unsigned)i);
  } else {
    sim_do_error(__FILE__, __LINE__, "VMX_Prepare_Store_Data: bad N = %d", n);
  }
}
