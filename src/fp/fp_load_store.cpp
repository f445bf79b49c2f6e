// Floating-point loads and stores: the double and single forms in D and X
// form with their update forms, the doubleword pairs, the word loads
// lfiwax and lfiwzx, and the lean form of the word store stfiwx. Single
// values are widened to the register format on load and rounded back on
// store by the library's conversions; the FPSCR is not touched.
#include <atomic>

#include "processor/iop_desc.h"
#include "fixedpoint/lean_access.h"
#include "fixedpoint/semantics.h"
#include "fp/fp_env.h"
#include "fp/fp160.h"
#include "fp/fp_enabled.h"
#include "fp/fp_frame.h"
#include "machine/memory_map.h"
#include "memory/host_memory.h"
#include "memory/translate.h"
#include "memory/xlate_cache.h"
#include "processor/exception.h"
#include "isa/operands.h"
#include "processor/thread_state.h"
#include "registers/reg_trigger.h"
#include "registers/registers.h"
#include "registers/msr_bits.h"

using namespace fpi;

namespace {

// The fields of the X forms; the D forms have FRT (FRS of a store) and RA
// in the same places.
using XForm = OperandsOf<II_lfdx>;  // frt, ra, rb
uint32_t RA(const IOPDesc* iop) { return XForm{iop->instbody}.ra(); }
uint32_t RB(const IOPDesc* iop) { return XForm{iop->instbody}.rb(); }
uint32_t FRTS(const IOPDesc* iop) { return XForm{iop->instbody}.frt(); }

EXEStatus status(int r) { return r ? EXE_SUCCESS : EXE_FAILURE; }

// The chip's reservations are revoked by a store while they are held per core
// and some exist.
bool reservations_outstanding(ThreadState* T) {
  MemoryMap* map = T->mcm ? MCM_Memory_Map(T->mcm) : nullptr;
  return map && std::atomic_ref<int32_t>(map->NumReservations).load() > 0;
}

// The second doubleword of a pair access: ea and its reported form.
void advance_ea(AXD& d, int64_t by) {
  d.ea += (uint64_t)by;
  d.reported_ea += (uint64_t)by;
  d.actual_ea += (uint64_t)by;
}

}  // namespace

// ---------------------------------------------------------------------------
// The data paths.

uint32_t EA_Read_Memory_FPReg(IOPDesc* iop, uint64_t* value) {
  AXD& d = iop->data_axd;
  if (d.length <= 8) {
    uint64_t v = 0;
    uint32_t st = EA_Read_Memory_Reg(iop, &v, 1);
    if (st == 0) *value = v;
    return st;
  }
  // Operands longer than a doubleword (no floating-point record has one):
  // translate, read byte by byte, keep the leading doubleword.
  d.func = MMU_LOAD;
  MMUStatus st = PPC_MMU_AddressTranslate(0, iop, &d);
  if (st == MMU_EXCEPTION) return 1;
  uint8_t buf[32] = {};
  int n = d.length > 32 ? 32 : d.length;
  d.length = (int16_t)n;
  if (Read_Data_One_Byte_at_a_Time(iop, buf, 1) != 0) return 1;
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = (v << 8) | buf[i];
  uint64_t first = d.ea, last = d.ea + (uint64_t)n - 1;
  uint64_t low = 1;
  while ((int)low < n) low <<= 1;
  bool crosses = (first & ~(low - 1)) != (last & ~(low - 1));
  if (((st == MMU_CROSSES_PAGE &&
        po(iop, PO_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION)) ||
       (st == MMU_SUCCESS &&
        po(iop, PO_LOADS_STORES_CROSSING_OPERAND_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION) && crosses)) &&
      TEST_BIT_XUCR0_FLSTA_AFLSTA(iop)) {
    interrupt_AlignmentException(iop, d.reported_ea, (uint32_t)(n - 1), MMU_LOAD, EST_009);
    return 1;
  }
  *value = v;
  return 0;
}

int load_fp(IOPDesc* iop, uint32_t frt, uint32_t ra) {
  AXD& d = iop->data_axd;
  if (iop->update && iop->async_iop) UPDATE_EA(iop, (int)ra, d.ea);
  uint64_t v = 0;
  if (EA_Read_Memory_FPReg(iop, &v) != 0) return 0;
  Load_Value_To_FRT(iop, (int)frt, v);
  if (iop->update && !iop->async_iop) UPDATE_EA(iop, (int)ra, d.ea);
  return 1;
}

int store_fp(IOPDesc* iop, uint32_t frs, uint32_t ra) {
  ThreadState* T = iop->T;
  AXD& d = iop->data_axd;
  bool core_based = reservations_core_based(T->M) != 0;
  d.func = MMU_STORE;
  if (iop->update && iop->async_iop) UPDATE_EA(iop, (int)ra, d.ea);
  uint64_t stored = 0;
  if (EA_Write_Memory_FPReg(iop, Get_FPR_Store_Value, frs, &stored) != 0) return 0;
  if (iop->update && !iop->async_iop) UPDATE_EA(iop, (int)ra, d.ea);
  if (core_based && reservations_outstanding(T))
    revoke_core_reservations(T->mcm, T->memclient, d.pa);
  return 1;
}

uint32_t fdp_translate(IOPDesc* iop, AXD* d) {
  d->special_alignment = 16;
  MMUStatus st = PPC_MMU_AddressTranslate(0, iop, d);
  if (st == MMU_EXCEPTION || st == MMU_TRANSLATION_MISS) return st;
  advance_ea(*d, 8);
  d->special_alignment = -1;
  st = PPC_MMU_AddressTranslate(0, iop, d);
  if (st == MMU_EXCEPTION || st == MMU_TRANSLATION_MISS) return st;
  advance_ea(*d, -8);
  return MMU_SUCCESS;
}

// ---------------------------------------------------------------------------
// D- and X-form bodies.

extern "C" EXEStatus semantic_d_load_fp(IOPDesc* iop);
extern "C" EXEStatus semantic_x_load_fp(IOPDesc* iop);
extern "C" EXEStatus semantic_d_store_fp(IOPDesc* iop);
extern "C" EXEStatus semantic_x_store_fp(IOPDesc* iop);

namespace {

// A load whose page the open translation cache holds as RAM: the value read
// straight from host memory, with what load_fp does after a translation and
// the descriptor's translation fields untouched; false (nothing done) when
// the cache cannot serve it.
bool direct_load_fp(IOPDesc* iop, uint32_t frt, uint32_t ra) {
  AXD& d = iop->data_axd;
  PA pa;
  const uint8_t* host =
      iop->async_iop ? nullptr : Xlate_Cache_Direct(iop->T->xlate_cache, XLATE_LOAD, &d, &pa);
  if (!host) return false;
  Load_Value_To_FRT(iop, (int)frt, host_memory::load_big_endian(host, d.length));
  if (iop->update) UPDATE_EA(iop, (int)ra, d.ea);
  return true;
}

EXEStatus load_body(IOPDesc* iop, bool x_form) {
  if (!FP_ENABLED_CHECK(iop)) return EXE_FAILURE;
  iop->data_axd.func = MMU_LOAD;
  if (x_form)
    EA_gen_x_loads_stores(iop);
  else
    EA_gen_d_loads_stores(iop);
  uint32_t frt = FRTS(iop);
  int r = direct_load_fp(iop, frt, RA(iop)) || load_fp(iop, frt, RA(iop));
  Define_FP_representation(iop, (int)frt);
  if (r) iSET_NEXT_PC(iop);
  return status(r);
}

EXEStatus store_body(IOPDesc* iop, bool x_form) {
  iop->data_axd.func = MMU_STORE;
  if (x_form)
    EA_gen_x_loads_stores(iop);
  else
    EA_gen_d_loads_stores(iop);
  if (!FP_ENABLED_CHECK(iop)) return EXE_FAILURE;
  int r = store_fp(iop, FRTS(iop), RA(iop));
  if (r) iSET_NEXT_PC(iop);
  return status(r);
}

// Update forms: RA = 0 is illegal under PO_INVALID_LFDUX_WHEN_RA_IS_0.
EXEStatus update_form(IOPDesc* iop, const char* reason, EXEStatus (*body)(IOPDesc*)) {
  iop->update = 1;
  if (po(iop, PO_INVALID_LFDUX_WHEN_RA_IS_0) && RA(iop) == 0) {
    interrupt_IllegalInstruction(iop, reason);
    return EXE_FAILURE;
  }
  return body(iop);
}

}  // namespace

extern "C" EXEStatus semantic_d_load_fp(IOPDesc* iop) { return load_body(iop, false); }
extern "C" EXEStatus semantic_x_load_fp(IOPDesc* iop) { return load_body(iop, true); }
extern "C" EXEStatus semantic_d_store_fp(IOPDesc* iop) { return store_body(iop, false); }
extern "C" EXEStatus semantic_x_store_fp(IOPDesc* iop) { return store_body(iop, true); }

namespace {
// The forms without update: the record may still carry the flag of an
// earlier instruction in a mode that does not clear it.
EXEStatus plain_form(IOPDesc* iop, EXEStatus (*body)(IOPDesc*)) {
  iop->update = 0;
  return body(iop);
}
}  // namespace

namespace {

// The lean access of a fast run (fixedpoint/lean_access.h): what the entry,
// the availability check, load_body or store_body and the direct path do,
// in one pass. Any other case (a miss, a page crossing, an update form with
// RA = 0, a record of another length, an availability check that raises or
// may ask for a soft patch, a store while a reservation exists) returns
// false with nothing changed, and the routine takes its usual path.
struct Lean_FP {
  Lean_Access a;
  unsigned ra;
  unsigned frts;
};

// Len: the instruction's data length, which its record gives (a record of
// another length takes the usual path). The descriptor is left as the usual
// path leaves it, its translation fields aside.
template <bool x_form, bool upd, int kind, unsigned Len>
__attribute__((always_inline)) inline bool lean_fp_translate(IOPDesc* iop, Lean_FP& x) {
  static_assert(Len == 4 || Len == 8, "a single or a double");
  ThreadState* t = iop->T;
  Xlate_Cache* c = t->xlate_cache;
  if (c == nullptr || !c->direct || Reg_Triggers_Armed != 0 || iop->async_iop) return false;
  const InstrInfo* ii = iop->instinfo;
  if (ii->idata_length != Len || (ii->inst_type_flags & IT_CACHE_INHIB_LOAD_STORE)) return false;
  if (kind == XLATE_STORE && reservations_outstanding(t)) return false;
  uint64_t m = t->_MSR.value;
  if (!fp_plainly_enabled(iop, m)) return false;
  uint32_t w = iop->instbody;
  unsigned ra = RA(iop);
  if (upd && ra == 0) return false;
  uint64_t offset = x_form ? t->_gpr[RB(iop)].value : (uint64_t)(int64_t)OperandsOf<II_lwz>{w}.d();
  uint64_t ea = offset + (ra ? t->_gpr[ra].value : 0);
  if (!lean_lookup<kind, Len>(c, iop->data_axd, ea, m, x.a)) return false;
  x.ra = ra;
  x.frts = FRTS(iop);
  lean_descriptor(iop->data_axd, kind == XLATE_LOAD ? MMU_LOAD : MMU_STORE, Len, x.a);
  return true;
}

// What Load_Value_To_FRT and Define_FP_representation do with the value.
template <bool x_form, bool upd, unsigned Len>
__attribute__((always_inline)) inline bool lean_fp_load(IOPDesc* iop) {
  Lean_FP x;
  if (!lean_fp_translate<x_form, upd, XLATE_LOAD, Len>(iop, x)) return false;
  iop->update = upd;
  ThreadState* t = iop->T;
  uint64_t v = host_memory::load_ordered(x.a.host, (int)Len, !lean_little(x.a.msr));
  uint64_t dw = Len == 8 ? v : ConvSPtoDP((uint32_t)v);
  Reg128& r = t->xx_vsxr[x.frts];
  r.value.q_uval64[1] = dw;
  r.value.q_uval64[0] = 0;
  if (t->_fpr_access[x.frts] != AC_BLANK) t->_fpr_access[x.frts] = AC_FP;
  update_fpr_invalid_map(iop, x.frts, dw);
  r.representation = Len == 4 ? ER_single_float : ER_double_float;
  if (upd) t->_gpr[x.ra].value = x.a.ea;
  lean_next_pc(iop, x.a.msr);
  return true;
}

// What the stores take from FRS: the doubleword, its single-precision
// image (rounded by the FPSCR's mode as store_single_float rounds it), or
// its low word (stfiwx).
enum Lean_FP_Value { LEAN_FP_DOUBLE, LEAN_FP_SINGLE, LEAN_FP_WORD };

// What the value source and the direct write of EA_Write_Memory_FPReg do;
// a floating-point store releases no lock.
template <bool x_form, bool upd, unsigned Len, Lean_FP_Value source>
__attribute__((always_inline)) inline bool lean_fp_store_value(IOPDesc* iop, Lean_FP& x) {
  if (!lean_fp_translate<x_form, upd, XLATE_STORE, Len>(iop, x)) return false;
  ThreadState* t = iop->T;
  if (t->_fpr_access[x.frts] != AC_BLANK) t->_fpr_access[x.frts] = AC_FP;
  uint64_t dw = t->xx_vsxr[x.frts].value.q_uval64[1];
  uint64_t v = source == LEAN_FP_DOUBLE   ? dw
               : source == LEAN_FP_SINGLE ? store_single_float(iop, dw)
                                          : dw & 0xFFFFFFFFull;
  if (lean_little(x.a.msr)) v = Len == 8 ? __builtin_bswap64(v) : __builtin_bswap32((uint32_t)v);
  t->pendingWriteValue = v;
  host_memory::store_big_endian(x.a.host, (int)Len, v);
  return true;
}

template <bool x_form, bool upd, unsigned Len>
__attribute__((always_inline)) inline bool lean_fp_store(IOPDesc* iop) {
  Lean_FP x;
  if (!lean_fp_store_value < x_form, upd, Len,
      Len == 8 ? LEAN_FP_DOUBLE : LEAN_FP_SINGLE > (iop, x))
    return false;
  iop->update = upd;
  if (upd) iop->T->_gpr[x.ra].value = x.a.ea;
  lean_next_pc(iop, x.a.msr);
  return true;
}

// The usual paths, out of line: the lean access needs none of the
// registers their calls keep.
template <bool x_form, bool store>
__attribute__((noinline)) EXEStatus usual_plain(IOPDesc* iop) {
  return plain_form(iop, store ? (x_form ? semantic_x_store_fp : semantic_d_store_fp)
                               : (x_form ? semantic_x_load_fp : semantic_d_load_fp));
}
template <bool x_form, bool store>
__attribute__((noinline)) EXEStatus usual_update(IOPDesc* iop, const char* reason) {
  return update_form(iop, reason,
                     store ? (x_form ? semantic_x_store_fp : semantic_d_store_fp)
                           : (x_form ? semantic_x_load_fp : semantic_d_load_fp));
}

}  // namespace

#define FP_LS_PLAIN(name, lean, x_form, len)                         \
  extern "C" EXEStatus semantic_##name(IOPDesc* iop) {               \
    if (lean_fp_##lean<x_form, false, len>(iop)) return EXE_SUCCESS; \
    return usual_plain<x_form, LEAN_FP_STORE_##lean>(iop);           \
  }
#define FP_LS_UPDATE(name, lean, x_form, len)                                              \
  extern "C" EXEStatus semantic_##name(IOPDesc* iop) {                                     \
    if (lean_fp_##lean<x_form, true, len>(iop)) return EXE_SUCCESS;                        \
    return usual_update<x_form, LEAN_FP_STORE_##lean>(iop, #name " is invalid when RA=0"); \
  }
#define LEAN_FP_STORE_load false
#define LEAN_FP_STORE_store true

FP_LS_PLAIN(lfd, load, false, 8)
FP_LS_PLAIN(lfs, load, false, 4)
FP_LS_PLAIN(lfdx, load, true, 8)
FP_LS_PLAIN(lfsx, load, true, 4)
FP_LS_PLAIN(stfd, store, false, 8)
FP_LS_PLAIN(stfs, store, false, 4)
FP_LS_PLAIN(stfdx, store, true, 8)
FP_LS_PLAIN(stfsx, store, true, 4)
FP_LS_UPDATE(lfdu, load, false, 8)
FP_LS_UPDATE(lfsu, load, false, 4)
FP_LS_UPDATE(lfdux, load, true, 8)
FP_LS_UPDATE(lfsux, load, true, 4)
FP_LS_UPDATE(stfdu, store, false, 8)
FP_LS_UPDATE(stfsu, store, false, 4)
FP_LS_UPDATE(stfdux, store, true, 8)
FP_LS_UPDATE(stfsux, store, true, 4)

// ---------------------------------------------------------------------------
// Doubleword pairs.

namespace {

EXEStatus pair_access(IOPDesc* iop, bool store, bool x_form, const char* name,
                      const char* not_v202) {
  if (!FP_Option_Gate(iop, PO_FP_LOAD_STORE_DOUBLE_PAIR_INSTRUCTIONS_SUPPORTED, name))
    return EXE_FAILURE;
  if (!FP_Option_Gate(iop, PO_POWERPC_V202, not_v202)) return EXE_FAILURE;
  if (!FP_ENABLED_CHECK(iop)) return EXE_FAILURE;
  AXD& d = iop->data_axd;
  d.func = store ? MMU_STORE : MMU_LOAD;
  if (x_form)
    EA_gen_x_loads_stores(iop);
  else
    EA_gen_ds_loads_stores(iop);
  iop->update = 0;
  d.length = 8;
  d.register_size = 8;
  if (fdp_translate(iop, &d) != MMU_SUCCESS) return EXE_FAILURE;
  uint32_t even = FRTS(iop) & ~1u, odd = even | 1u, ra = RA(iop);
  // The pair is one 16-byte operand: in little-endian mode its more
  // significant doubleword, the even register, lies at EA + 8.
  bool le = Is_Little_Endian_Access(iop, store ? MMU_STORE : MMU_LOAD) != 0;
  uint32_t first = le ? odd : even, second = le ? even : odd;
  d.func = store ? MMU_STORE : MMU_LOAD;
  d.special_alignment = 16;
  int r = store ? store_fp(iop, first, ra) : load_fp(iop, first, ra);
  if (!r) {
    iop->reverse = 0;
    return EXE_FAILURE;
  }
  if (!store) Define_FP_representation(iop, (int)first);
  advance_ea(d, 8);
  d.special_alignment = -1;
  d.func = store ? MMU_STORE : MMU_LOAD;
  r = store ? store_fp(iop, second, ra) : load_fp(iop, second, ra);
  if (!store) Define_FP_representation(iop, (int)second);
  if (r) iSET_NEXT_PC(iop);
  return status(r);
}

}  // namespace

extern "C" EXEStatus semantic_lfdp(IOPDesc* iop) {
  return pair_access(iop, false, false, "lfdp", "lfdp: not korvinel enabled");
}
extern "C" EXEStatus semantic_lfdpx(IOPDesc* iop) {
  return pair_access(iop, false, true, "lfdpx", "lfdpx: not korvinel enabled");
}
extern "C" EXEStatus semantic_stfdp(IOPDesc* iop) {
  return pair_access(iop, true, false, "stfdp", "stfdp: not korvinel enabled");
}
extern "C" EXEStatus semantic_stfdpx(IOPDesc* iop) {
  return pair_access(iop, true, true, "stfdpx", "stfdpx: not korvinel enabled");
}

// ---------------------------------------------------------------------------
// Word loads.

namespace {

EXEStatus word_load(IOPDesc* iop, bool algebraic) {
  if (!FP_ENABLED_CHECK(iop)) return EXE_FAILURE;
  AXD& d = iop->data_axd;
  d.length = 4;
  d.func = MMU_LOAD;
  uint32_t ra = RA(iop);
  uint64_t ea = (ra ? iGET_GPR(iop, (int)ra) : 0) + iGET_GPR(iop, (int)RB(iop));
  d.ea = ea;
  d.start_ea = ea;
  uint64_t reported = (iGET_MSR(iop) & MSR_SF) ? ea : (ea & 0xFFFFFFFFull);
  d.reported_ea = reported;
  d.actual_ea = reported;
  d.register_size = 4;
  uint64_t v = 0;
  if (!Load_Memory_Value(iop, &v)) return EXE_FAILURE;
  if (po(iop, PO_LE_REVERSE_REG) && Is_Little_Endian_Access(iop, MMU_LOAD))
    v = Reverse_RegValue(v, 4);
  uint32_t word = (uint32_t)v;
  uint64_t x = algebraic ? (uint64_t)(int64_t)(int32_t)word : (uint64_t)word;
  uint32_t frt = FRTS(iop);
  ThreadState* T = iop->T;
  T->xx_vsxr[frt].value.q_uval64[1] = x;
  T->xx_vsxr[frt].value.q_uval64[0] = 0;
  if (T->_fpr_access[frt] != AC_BLANK) T->_fpr_access[frt] = AC_FP;
  Update_FPR_Invalid_Map(iop, frt, x);
  HTM_SmodeUndefTargetFPR(iop, &d, (int)frt);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// The lean form (see lean_fp_translate) of word_load after the gates: the
// word as Load_Memory_Value gives it, reversed in a little-endian access
// under PO_LE_REVERSE_REG. Only an ordinary data access, which the
// translation cache serves in Load_Memory_Value.
template <bool algebraic>
__attribute__((always_inline)) inline bool lean_word_load(IOPDesc* iop) {
  if (iop->data_axd.type != AXD_TYPE_DATA || iop->exception) return false;
  Lean_FP x;
  if (!lean_fp_translate<true, false, XLATE_LOAD, 4>(iop, x)) return false;
  ThreadState* t = iop->T;
  uint32_t word = (uint32_t)host_memory::load_big_endian(x.a.host, 4);
  if (lean_little(x.a.msr) && po(iop, PO_LE_REVERSE_REG)) word = __builtin_bswap32(word);
  uint64_t v = algebraic ? (uint64_t)(int64_t)(int32_t)word : (uint64_t)word;
  Reg128& r = t->xx_vsxr[x.frts];
  r.value.q_uval64[1] = v;
  r.value.q_uval64[0] = 0;
  if (t->_fpr_access[x.frts] != AC_BLANK) t->_fpr_access[x.frts] = AC_FP;
  update_fpr_invalid_map(iop, x.frts, v);
  lean_next_pc(iop, x.a.msr);
  return true;
}

__attribute__((noinline)) EXEStatus usual_word_load(IOPDesc* iop, bool algebraic) {
  return word_load(iop, algebraic);
}

}  // namespace

extern "C" EXEStatus semantic_lfiwax(IOPDesc* iop) {
  if (!FP_Option_Gate(iop, PO_LFIWAX_SUPPORTED, "lfiwax")) return EXE_FAILURE;
  if (!FP_Option_Gate(iop, PO_POWERPC_V202, "lfiwax")) return EXE_FAILURE;
  if (lean_word_load<true>(iop)) return EXE_SUCCESS;
  return usual_word_load(iop, true);
}

extern "C" EXEStatus semantic_lfiwzx(IOPDesc* iop) {
  if (!FP_Option_Gate(iop, PO_LFIWZX_SUPPORTED, "lfiwzx")) return EXE_FAILURE;
  if (!FP_PCR205_Gate(iop)) return EXE_FAILURE;
  if (lean_word_load<false>(iop)) return EXE_SUCCESS;
  return usual_word_load(iop, false);
}

// ---------------------------------------------------------------------------
// stfiwx: the low word of FRS; the usual path is stfiwx_full.

extern "C" EXEStatus semantic_stfiwx(IOPDesc* iop) {
  Lean_FP x;
  if (lean_fp_store_value<true, false, 4, LEAN_FP_WORD>(iop, x)) {
    iop->update = 0;
    iop->sign_ext = 0;
    iop->reverse = 0;
    iop->data_axd.type = AXD_TYPE_DATA;
    lean_next_pc(iop, x.a.msr);
    return EXE_SUCCESS;
  }
  return stfiwx_full(iop);
}

// ---------------------------------------------------------------------------
// External-process forms (no instruction record names them).

extern "C" EXEStatus semantic_lfdepx(IOPDesc* iop) {
  if (iGET_MSR(iop) & MSR_PR) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  return plain_form(iop, semantic_x_load_fp);
}

extern "C" EXEStatus semantic_stfdepx(IOPDesc* iop) {
  if (iGET_MSR(iop) & MSR_PR) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  return plain_form(iop, semantic_x_store_fp);
}
