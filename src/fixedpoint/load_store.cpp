/* The fixed-point loads and stores of one register per access (D-, DS- and
 * X-form, with their update, algebraic, byte-reversed, caching-inhibited and
 * external-process-ID forms), load and store multiple, ldmx and stfiwx.
 * Each table entry sets the record's flags and calls its family routine. */
#include <atomic>

#include "fixedpoint/lean_access.h"
#include "fixedpoint/load_store_steps.h"
#include "foundation/messages.h"
#include "machine/memory_map.h"
#include "memory/host_memory.h"
#include "memory/xlate_cache.h"
#include "processor/exception.h"

using namespace fx;

namespace {

// A table entry for a single-register load or store first tries a lean pass on the host page, then
// the direct path through the open translation cache, and last the translating routine. A path
// that declines must leave registers and memory as they were, because the next one starts the
// access again. The update, sign-extension and reversal flags in the record, with the data
// descriptor, carry the form to the shared routines, so they are set before the family routine
// runs. The multiple, ldmx and stfiwx routines fill the descriptor themselves and call the memory
// routines without those paths.
enum Form : uint8_t { F_D, F_DS, F_X };

// The descriptor's type is reset along with the flags, so a type left by another kind of access
// does not carry over.
void set_flags(IOPDesc* iop, bool update, bool sign_ext, bool reverse) {
  iop->update = update;
  iop->sign_ext = sign_ext;
  iop->reverse = reverse;
  iop->data_axd.type = AXD_TYPE_DATA;
}

/* The caching-inhibited forms with data relocation on. */
bool ci_with_relocation(IOPDesc* iop, MMUFunction kind) {
  // True means an interrupt has been raised and the caller must stop. The address is generated
  // first because the storage interrupt reports it.
  if (!(iop->instinfo && (iop->instinfo->inst_type_flags & IT_CACHE_INHIB_LOAD_STORE)))
    return false;
  if (!(msr(iop) & MSR_DR)) return false;
  OperandsOf<II_lwzx> o{word(iop)};
  iop->data_axd.func = kind;
  Setup_Data_EA(iop, o.ra(), gpr(iop, o.rb()));
  if (option(iop, PO_CACHE_INHIBITED_LOAD_STORE_CAUSE_DSI))
    interrupt_DataStorageCILoadStore(iop, &iop->data_axd, iop->data_axd.reported_ea, kind);
  else
    interrupt_PrivilegedInstruction(iop);
  return true;
}

// DS-forms are exempt. A length of 0 or less counts as 1, which keeps the modulus valid and lets
// the access through. For example, address 0x1006 with length 4 leaves 2 and raises the interrupt,
// while length 2 passes.
inline bool kelvo_misaligned(IOPDesc* iop, Form form, MMUFunction kind) {
  if (form == F_DS || !option(iop, PO_KELVO_LOAD_STORE_MUST_BE_NATURALLY_ALIGNED)) return false;
  AXD& d = iop->data_axd;
  uint64_t len = d.length > 0 ? (uint64_t)d.length : 1;
  if (d.ea % len == 0) return false;
  interrupt_AlignmentException(iop, d.ea, 0, kind, EST_302);
  return true;
}

// The displacement is sign-extended to 64 bits before the shift, so a negative DS field stays
// negative: a field of -2 becomes -8.
__attribute__((always_inline)) inline void gen_ea(IOPDesc* iop, Form form) {
  uint32_t w = word(iop);
  if (form == F_D)
    ea_gen(iop, (uint64_t)(int64_t)OperandsOf<II_lwz>{w}.d(), false);
  else if (form == F_DS)
    ea_gen(iop, (uint64_t)(int64_t)OperandsOf<II_ld>{w}.ds() << 2, false);
  else
    ea_gen(iop, 0, true);
}

/* The plain loads and stores of one register whose page the open
 * translation cache holds as RAM: the host memory is read or written
 * straight, with what load_single_register and store_single_register do
 * after a translation, and the descriptor's translation fields untouched.
 * False (nothing done) when the cache cannot serve the access, or the form
 * or state needs a rule of the translating path (an invalid update form, a
 * caching-inhibited form). */
__attribute__((always_inline)) inline bool direct_load(IOPDesc* iop) {
  uint32_t w = word(iop);
  unsigned ra = OperandsOf<II_lwzx>{w}.ra(), rt = OperandsOf<II_lwzx>{w}.rt();
  if ((iop->update && (ra == 0 || ra == rt)) ||
      (iop->instinfo->inst_type_flags & IT_CACHE_INHIB_LOAD_STORE))
    return false;
  AXD& d = iop->data_axd;
  PA pa;
  const uint8_t* host = Xlate_Cache_Direct(iop->T->xlate_cache, XLATE_LOAD, &d, &pa);
  if (!host) return false;
  load_to_grt(iop, host_memory::load_big_endian(host, d.length));
  // RA cannot be RT here, as the first test declined that case, so the write-back does not
  // overwrite the loaded value.
  if (iop->update) set_gpr(iop, ra, d.ea);
  // The load moves the PC itself, and load_family returns at once. direct_store leaves the PC to
  // the done call in store_family.
  next_pc(iop);
  return true;
}

__attribute__((always_inline)) inline bool direct_store(IOPDesc* iop, uint64_t value) {
  ThreadState* t = iop->T;
  unsigned ra = OperandsOf<II_stwx>{word(iop)}.ra();
  Xlate_Cache* c = t->xlate_cache;
  // These tests come before the look-up, so a store that must take the other path does not count
  // as a cache hit.
  if (!c || !c->direct || (iop->update && ra == 0) ||
      (iop->instinfo->inst_type_flags & IT_CACHE_INHIB_LOAD_STORE) ||
      !store_goes_straight(c->map, machine_mode(t)))
    return false;
  AXD& d = iop->data_axd;
  PA pa;
  uint8_t* host = Xlate_Cache_Direct(c, XLATE_STORE, &d, &pa);
  if (!host) return false;
  // Little-endian mode and a byte-reversed form each ask for a swap, and together they cancel: a
  // reversed store in little-endian mode keeps its value as it is.
  if (little_endian(iop, d.func) != (iop->reverse != 0))
    value = reverse_value(value, (unsigned)d.length);
  store_to_host(t, host, d.length, value, pa);
  if (iop->update) set_gpr(iop, ra, d.ea);
  return true;
}

__attribute__((always_inline)) inline EXEStatus load_family(IOPDesc* iop, Form form) {
  if (form == F_X && ci_with_relocation(iop, MMU_LOAD)) return EXE_FAILURE;
  uint32_t w = word(iop);
  unsigned ra = OperandsOf<II_lwzx>{w}.ra(), rt = OperandsOf<II_lwzx>{w}.rt();
  uint64_t base = 0;
  // When Invalid_Form lets such a load continue, base holds the displacement or index without RA,
  // and load_single_register receives it. direct_load declines these forms, so they cannot bypass
  // that routine.
  if (iop->update && (ra == 0 || ra == rt)) {
    static const char* const text[] = {"load (d) with update and RA=0 or RA=RT",
                                       "load (ds) with update and RA=0 or RA=RT",
                                       "load (x) with update and RA=0 or RA=RT"};
    if (Invalid_Form(iop, text[form])) return EXE_FAILURE;
    base = form == F_D    ? (uint64_t)OperandsOf<II_lwz>{w}.d()
           : form == F_DS ? (uint64_t)(int64_t)OperandsOf<II_lwa>{w}.ds() << 2
                          : gpr(iop, OperandsOf<II_lwzx>{w}.rb());
  }
  iop->data_axd.func = MMU_LOAD;
  gen_ea(iop, form);
  // The alignment rule needs the generated address and must be applied before memory is touched.
  if (kelvo_misaligned(iop, form, MMU_LOAD)) return EXE_FAILURE;
  if (direct_load(iop)) return EXE_SUCCESS;
  return load_single_register(iop, 1, base) ? EXE_SUCCESS : EXE_FAILURE;
}

__attribute__((always_inline)) inline EXEStatus store_family(IOPDesc* iop, Form form) {
  if (form == F_X && ci_with_relocation(iop, MMU_STORE)) return EXE_FAILURE;
  OperandsOf<II_stwx> o{word(iop)};
  unsigned ra = o.ra();
  // An X-form update with RA=0 is not tested here. direct_store declines it, so it reaches
  // store_single_register.
  if (iop->update && ra == 0 && form != F_X) {
    if (Invalid_Form(iop, form == F_D ? "store (d) with update and RA=0"
                                      : "store (ds) with update and RA=0"))
      return EXE_FAILURE;
  }
  uint64_t value = 0;
  // X-forms read RS before the address is generated, the others after it. Either way RS is read
  // before RA is written back, so an update store with RS = RA stores the old register value.
  if (form == F_X) value = gpr(iop, o.rs());
  iop->data_axd.func = MMU_STORE;
  gen_ea(iop, form);
  if (form != F_X) value = gpr(iop, o.rs());
  if (kelvo_misaligned(iop, form, MMU_STORE)) return EXE_FAILURE;
  if (!direct_store(iop, value) && !store_single_register(iop, value)) return EXE_FAILURE;
  return done(iop);
}

}  // namespace

// These general entries use the flags the record already holds, instead of setting them as the
// table entries do. The DS store alone clears one, the reversal flag.
extern "C" EXEStatus semantic_d_load(IOPDesc* iop) { return load_family(iop, F_D); }
extern "C" EXEStatus semantic_ds_load(IOPDesc* iop) { return load_family(iop, F_DS); }
extern "C" EXEStatus semantic_x_load(IOPDesc* iop) { return load_family(iop, F_X); }
extern "C" EXEStatus semantic_d_store(IOPDesc* iop) { return store_family(iop, F_D); }
extern "C" EXEStatus semantic_ds_store(IOPDesc* iop) {
  iop->reverse = 0;
  return store_family(iop, F_DS);
}
extern "C" EXEStatus semantic_x_store(IOPDesc* iop) { return store_family(iop, F_X); }

namespace {

/* The lean access of a fast run (fixedpoint/lean_access.h): the registers
 * read and written straight, the MSR once; what the entry gates,
 * load_family and the direct path do, in one pass. Any other case (a miss, a
 * page crossing, an invalid update form, a caching-inhibited form, the
 * alignment or 64-bit options, a store that must pass the store-conditional
 * gate) returns false with nothing changed, and the routine takes its usual
 * path. */
struct Lean_Fx {
  Lean_Access a;
  unsigned ra;
  // The target of a load, or the source register of a store.
  unsigned rt;
};

/* Len: the instruction's data length, which its record gives (a record of
 * another length takes the usual path). */
template <Form form, bool upd, bool wide, int kind, unsigned Len>
__attribute__((always_inline)) inline bool lean_translate(IOPDesc* iop, Xlate_Cache* c,
                                                          Lean_Fx& x) {
  static_assert(Len == 1 || Len == 2 || Len == 4 || Len == 8, "an access of 1, 2, 4 or 8 bytes");
  ThreadState* t = iop->T;
  uint64_t m = t->_MSR.value;
  // A 64-bit instruction in 32-bit mode is left to the usual path, where wide_op_ok decides
  // whether it may run.
  if (wide && !(m & MSR_SF) && option(iop, PO_NO_64BIT_OPS_IN_32BIT_MODE)) return false;
  const InstrInfo* ii = iop->instinfo;
  if (ii->inst_type_flags & IT_CACHE_INHIB_LOAD_STORE) return false;
  uint32_t w = word(iop);
  unsigned ra = OperandsOf<II_lwzx>{w}.ra(), rt = OperandsOf<II_lwzx>{w}.rt();
  // RA = RT is refused only for loads. An update store may have both the same, because its value
  // is read before RA is written.
  if (upd && (ra == 0 || (kind == XLATE_LOAD && ra == rt))) return false;
  if (form != F_DS && option(iop, PO_KELVO_LOAD_STORE_MUST_BE_NATURALLY_ALIGNED)) return false;
  if (ii->idata_length != Len) return false;
  uint64_t offset = form == F_D    ? (uint64_t)(int64_t)OperandsOf<II_lwz>{w}.d()
                    : form == F_DS ? (uint64_t)(int64_t)OperandsOf<II_ld>{w}.ds() << 2
                                   : t->_gpr[OperandsOf<II_lwzx>{w}.rb()].value;
  // RA = 0 stands for a base of zero, not for register 0. With register 1 holding 0x1000, RA = 1
  // and a DS field of -2, the address is 0x1000 - 8 = 0xFF8.
  uint64_t ea = offset + (ra ? t->_gpr[ra].value : 0);
  // The look-up is the last test, as it counts its hit. x gets its register numbers only once the
  // access is certain to go ahead.
  if (!lean_lookup<kind, Len>(c, iop->data_axd, ea, m, x.a)) return false;
  x.ra = ra;
  x.rt = rt;
  return true;
}

/* Whether the access is little-endian (MSR[LE], inverted by MSR[SLE])
 * unless the instruction reverses its bytes. */
inline bool lean_reversed(uint64_t m, bool rev) { return lean_little(m) != rev; }

/* The store of the low len bytes of v at p, in the order of the load
 * (reversed: the last byte the most significant); returns the bytes in
 * memory order, the first the most significant (the thread's pending write
 * value). */
__attribute__((always_inline)) inline uint64_t lean_put(uint8_t* p, unsigned len, uint64_t v,
                                                        bool reversed) {
  host_memory::store_ordered(p, (int)len, v, !reversed);
  // Eight bytes are handled apart because shifting a 64-bit one by 64 is undefined. For len = 2
  // and v = 0x12345678, low is 0x5678, and the reversed result is 0x7856.
  uint64_t low = len == 8 ? v : v & ((1ull << (8 * len)) - 1);  // len is 1, 2, 4 or 8
  return reversed ? fxops::reverse_bytes(low, len) : low;
}

template <Form form, bool upd, bool sext, bool rev, bool wide, unsigned Len>
__attribute__((always_inline)) inline bool lean_load_family(IOPDesc* iop) {
  Xlate_Cache* c = iop->T->xlate_cache;
  Lean_Fx x;
  if (c == nullptr || !c->direct || !lean_translate<form, upd, wide, XLATE_LOAD, Len>(iop, c, x))
    return false;
  ThreadState* t = iop->T;
  // From here the access can no longer decline, so the record, the descriptor and the registers
  // may be changed.
  set_flags(iop, upd, sext, rev);
  lean_descriptor(iop->data_axd, MMU_LOAD, Len, x.a);
  uint64_t v = host_memory::load_ordered(x.a.host, (int)Len, !lean_reversed(x.a.msr, rev));
  // Sign extension follows either the table entry or the record's algebraic flag. A halfword
  // 0xFFFE extended from 16 bits becomes 0xFFFFFFFFFFFFFFFE.
  if (sext || (iop->instinfo->inst_type_flags & IT_ALGEBRAIC)) v = fxops::exts(v, 8 * Len);
  t->_gpr[x.rt].value = v;
  if (upd) t->_gpr[x.ra].value = x.a.ea;
  lean_next_pc(iop, x.a.msr);
  return true;
}

template <Form form, bool upd, bool sext, bool rev, bool wide, unsigned Len>
__attribute__((always_inline)) inline bool lean_store_family(IOPDesc* iop) {
  // A store has more to satisfy than a load: the store gate must be idle, and in modes up to
  // FX_MODE_TURBO_WARMUP no reservation may be outstanding. The reservation count can change
  // during a run, so it is read afresh for each store, through an atomic reference.
  ThreadState* t = iop->T;
  Xlate_Cache* c = t->xlate_cache;
  Lean_Fx x;
  // store_goes_straight, with what cannot change in the run taken at open.
  if (c == nullptr || !c->direct || !c->store_gate_idle ||
      (c->map && c->mode <= FX_MODE_TURBO_WARMUP &&
       std::atomic_ref<int32_t>(c->map->NumReservations).load() > 0) ||
      !lean_translate<form, upd, wide, XLATE_STORE, Len>(iop, c, x))
    return false;
  set_flags(iop, upd, false, rev);
  lean_descriptor(iop->data_axd, MMU_STORE, Len, x.a);
  // Read before the write-back to RA, so an update store whose source is also its base stores the
  // old value.
  uint64_t value = t->_gpr[x.rt].value;
  // The pending value is kept in memory order, which is what lean_put returns, not as the register
  // held it.
  t->pendingWriteValue = lean_put(x.a.host, Len, value, lean_reversed(x.a.msr, rev));
  release_lock_at(t, x.a.pa);
  if (upd) t->_gpr[x.ra].value = x.a.ea;
  lean_next_pc(iop, x.a.msr);
  return true;
}

/* The entry gates and the family routine, out of line: the lean access
 * needs none of the registers their calls keep. */
template <bool store, Form form, bool upd, bool sext, bool rev, bool wide>
__attribute__((noinline)) EXEStatus usual_access(IOPDesc* iop) {
  if (wide && !wide_op_ok(iop)) return EXE_FAILURE;
  // A lean pass that declined has not set the flags, so they are set here before the family
  // routine reads them.
  set_flags(iop, upd, sext, rev);
  return store ? store_family(iop, form) : load_family(iop, form);
}

}  // namespace

/* Entry gates: U = CHECK_FOR_UCODE (update loads), W = the 64-bit check;
 * len: the bytes of the access. */
#define LS_ENTRY(name, family, form, upd, sext, rev, ucode, wide, len)           \
  extern "C" EXEStatus semantic_##name(IOPDesc* iop) {                           \
    if (ucode && CHECK_FOR_UCODE(iop)) return EXE_FAILURE;                       \
    if (lean_##family<form, upd, sext, rev, wide, len>(iop)) return EXE_SUCCESS; \
    return usual_access<LS_STORE_##family, form, upd, sext, rev, wide>(iop);     \
  }
// The entry macro pastes the family name onto this prefix to get the store argument of
// usual_access.
#define LS_STORE_load_family false
#define LS_STORE_store_family true

// The last column must equal the data length in the instruction's record, or the lean pass
// declines. Update loads have the ucode gate and update stores do not. The wide column follows the
// instruction rather than the access size: lwa reads 4 bytes but still has the 64-bit check, as
// its result is sign-extended to the full register.
LS_ENTRY(lbz, load_family, F_D, false, false, false, false, false, 1)
LS_ENTRY(lhz, load_family, F_D, false, false, false, false, false, 2)
LS_ENTRY(lwz, load_family, F_D, false, false, false, false, false, 4)
LS_ENTRY(lha, load_family, F_D, false, true, false, false, false, 2)
LS_ENTRY(lbzu, load_family, F_D, true, false, false, true, false, 1)
LS_ENTRY(lhzu, load_family, F_D, true, false, false, true, false, 2)
LS_ENTRY(lwzu, load_family, F_D, true, false, false, true, false, 4)
LS_ENTRY(lhau, load_family, F_D, true, true, false, true, false, 2)
LS_ENTRY(ld, load_family, F_DS, false, false, false, false, true, 8)
LS_ENTRY(ldu, load_family, F_DS, true, false, false, true, true, 8)
LS_ENTRY(lwa, load_family, F_DS, false, true, false, false, true, 4)
LS_ENTRY(lbzx, load_family, F_X, false, false, false, false, false, 1)
LS_ENTRY(lbzux, load_family, F_X, true, false, false, true, false, 1)
LS_ENTRY(lhzx, load_family, F_X, false, false, false, false, false, 2)
LS_ENTRY(lhzux, load_family, F_X, true, false, false, true, false, 2)
LS_ENTRY(lhax, load_family, F_X, false, true, false, false, false, 2)
LS_ENTRY(lhaux, load_family, F_X, true, true, false, true, false, 2)
LS_ENTRY(lhbrx, load_family, F_X, false, false, true, false, false, 2)
LS_ENTRY(lwzx, load_family, F_X, false, false, false, false, false, 4)
LS_ENTRY(lwzux, load_family, F_X, true, false, false, true, false, 4)
LS_ENTRY(lwax, load_family, F_X, false, true, false, false, true, 4)
LS_ENTRY(lwaux, load_family, F_X, true, true, false, true, true, 4)
LS_ENTRY(lwbrx, load_family, F_X, false, false, true, false, false, 4)
LS_ENTRY(ldx, load_family, F_X, false, false, false, false, true, 8)
LS_ENTRY(ldux, load_family, F_X, true, false, false, true, true, 8)
LS_ENTRY(stb, store_family, F_D, false, false, false, false, false, 1)
LS_ENTRY(sth, store_family, F_D, false, false, false, false, false, 2)
LS_ENTRY(stw, store_family, F_D, false, false, false, false, false, 4)
LS_ENTRY(stbu, store_family, F_D, true, false, false, false, false, 1)
LS_ENTRY(sthu, store_family, F_D, true, false, false, false, false, 2)
LS_ENTRY(stwu, store_family, F_D, true, false, false, false, false, 4)
LS_ENTRY(std, store_family, F_DS, false, false, false, false, true, 8)
LS_ENTRY(stdu, store_family, F_DS, true, false, false, false, true, 8)
LS_ENTRY(stbx, store_family, F_X, false, false, false, false, false, 1)
LS_ENTRY(stbux, store_family, F_X, true, false, false, false, false, 1)
LS_ENTRY(sthx, store_family, F_X, false, false, false, false, false, 2)
LS_ENTRY(sthux, store_family, F_X, true, false, false, false, false, 2)
LS_ENTRY(sthbrx, store_family, F_X, false, false, true, false, false, 2)
LS_ENTRY(stwx, store_family, F_X, false, false, false, false, false, 4)
LS_ENTRY(stwux, store_family, F_X, true, false, false, false, false, 4)
LS_ENTRY(stwbrx, store_family, F_X, false, false, true, false, false, 4)
LS_ENTRY(stdx, store_family, F_X, false, false, false, false, true, 8)
LS_ENTRY(stdux, store_family, F_X, true, false, false, false, true, 8)

/* ldbrx, stdbrx: the 2.05 gate, the 64-bit check, and byte reversal only
 * where the processor has it. */
static EXEStatus brx_doubleword(IOPDesc* iop, bool store) {
  if (!Check_PCR_V205(iop)) return EXE_FAILURE;
  if (!check_64bit_op_ok(iop)) return EXE_FAILURE;
  // With neither option set, the instruction runs as a plain doubleword access in the current byte
  // order.
  bool rev = option(iop, PO_DOUBLE_BYTE_REVERSE_INSTS_SUPPORTED) || option(iop, PO_POWERPC_V206);
  set_flags(iop, false, false, rev);
  return store ? store_family(iop, F_X) : load_family(iop, F_X);
}
extern "C" EXEStatus semantic_ldbrx(IOPDesc* iop) { return brx_doubleword(iop, false); }
extern "C" EXEStatus semantic_stdbrx(IOPDesc* iop) { return brx_doubleword(iop, true); }

/* The caching-inhibited forms: hypervisor only; not in a transaction. */
static EXEStatus caching_inhibited(IOPDesc* iop, bool store, const char* name) {
  if (!Check_HV_Privileged(iop)) return EXE_FAILURE;
  set_flags(iop, false, false, false);
  AXD& d = iop->data_axd;
  d.func = store ? MMU_STORE : MMU_LOAD;
  d.wimg = WIMG_I | WIMG_G;
  d.length = iop->instinfo ? (int16_t)iop->instinfo->idata_length : 0;
  // In a transaction no access is made. The address is still generated, so the descriptor
  // describes the operand when HTM_Check_Unsupported is called, and the routine returns without
  // moving the PC itself.
  if (in_transaction(msr(iop))) {
    OperandsOf<II_lwzx> o{word(iop)};
    Setup_Data_EA(iop, o.ra(), gpr(iop, o.rb()));
    HTM_Check_Unsupported(iop, name);
    return EXE_SUCCESS;
  }
  return store ? store_family(iop, F_X) : load_family(iop, F_X);
}
#define CI_ENTRY(name, store)                          \
  extern "C" EXEStatus semantic_##name(IOPDesc* iop) { \
    return caching_inhibited(iop, store, #name);       \
  }
CI_ENTRY(lbzcix, false)
CI_ENTRY(lhzcix, false)
CI_ENTRY(lwzcix, false)
CI_ENTRY(ldcix, false)
CI_ENTRY(stbcix, true)
CI_ENTRY(sthcix, true)
CI_ENTRY(stwcix, true)
CI_ENTRY(stdcix, true)

/* External-process-ID stores: privileged; the ordinary translation. */
static EXEStatus epx_store(IOPDesc* iop, bool wide) {
  // The privilege test comes before the 64-bit check, so a problem-state program gets the
  // privileged interrupt whatever the width.
  if (problem_state(iop)) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  if (wide && !check_64bit_op_ok(iop)) return EXE_FAILURE;
  set_flags(iop, false, false, false);
  return store_family(iop, F_X);
}
extern "C" EXEStatus semantic_stbepx(IOPDesc* iop) { return epx_store(iop, false); }
extern "C" EXEStatus semantic_sthepx(IOPDesc* iop) { return epx_store(iop, false); }
extern "C" EXEStatus semantic_stwepx(IOPDesc* iop) { return epx_store(iop, false); }
extern "C" EXEStatus semantic_stdepx(IOPDesc* iop) { return epx_store(iop, true); }

/* ----- load and store multiple ----- */

static bool page_wimg_differs(IOPDesc* iop, uint32_t kind, uint32_t prev_wimg, bool& differs) {
  // The probe works on a copy, so the caller's descriptor keeps its address, length and
  // attributes. One byte is enough to translate the page and cannot cross into another. When the
  // translation fails, differs is false and the caller goes on to the real access.
  AXD probe = iop->data_axd;
  probe.func = (MMUFunction)kind;
  probe.length = 1;
  MMUStatus s = PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &probe);
  differs = s == MMU_SUCCESS && probe.wimg != prev_wimg;
  return s == MMU_SUCCESS;
}

extern "C" EXEStatus semantic_lmw(IOPDesc* iop) {
  if (CHECK_FOR_UCODE(iop)) return EXE_FAILURE;
  OperandsOf<II_lmw> o{word(iop)};
  unsigned rt = o.rt(), ra = o.ra();
  // Registers from RT up to 31 are loaded: RT = 29 gives three words, so total_length is 12.
  unsigned n = 32 - rt;
  set_flags(iop, false, false, false);
  AXD& d = iop->data_axd;
  d.func = MMU_LOAD;
  d.length = 4;
  d.total_length = (int16_t)(4 * n);
  Setup_Data_EA(iop, ra, o.d());
  d.length = 4;
  // RT <= RA puts the base register among those loaded. If Invalid_Form allows it, the addresses
  // still hold, because the loop steps d.ea and does not read RA again.
  if (rt <= ra && Invalid_Form(iop, "lmw with RT <= RA")) return EXE_FAILURE;
  // Cleared before the first word and set after each completed one, so an interrupt in the middle
  // finds the record saying that part of the instruction has taken effect.
  iop->Partially_Executed = 0;
  if (option(iop, PO_LOAD_STORE_MULTIPLE_MUST_BE_NATURALLY_ALIGNED) && (d.ea & 3)) {
    interrupt_AlignmentException(iop, d.ea, 0, MMU_LOAD, EST_022);
    PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &d);
    return EXE_FAILURE;
  }
  bool bytewise = option(iop, PO_LOAD_STORE_MULTIPLE_SINGLE_BYTE_ACCESS);
  bool wimg_check = option(iop, PO_WIMG_CHECK_ON_PAGE_CROSSINGS);
  uint32_t prev_wimg = 0;
  for (unsigned i = 0; i < n; i++) {
    // The test applies when a later word starts exactly on a 4 KB boundary, such as 0x2000 after
    // 0x1FFC. It compares the new page's attributes with those of the word before.
    if (wimg_check && i > 0 && (d.ea & 0xFFF) == 0) {
      bool differs = false;
      if (page_wimg_differs(iop, MMU_LOAD, prev_wimg, differs) && differs) {
        interrupt_AlignmentException(iop, d.ea, 0, MMU_LOAD, EST_023);
        return EXE_FAILURE;
      }
    }
    uint64_t v = 0;
    // Bytes are gathered with the first in memory as the most significant, so the reversal below
    // suits both ways of loading: 11 22 33 44 gives 0x11223344, or 0x44332211 in little-endian
    // mode. The address and length are put back afterwards, so the step to the next word counts
    // from the word's start.
    if (bytewise) {
      uint64_t ea0 = d.ea;
      for (unsigned b = 0; b < 4; b++) {
        uint64_t byte;
        d.ea = ea0 + b;
        d.length = 1;
        if (!Load_Memory_Value(iop, &byte)) return EXE_FAILURE;
        v = (v << 8) | (byte & 0xFF);
      }
      d.ea = ea0;
      d.length = 4;
    } else {
      d.length = 4;
      if (!Load_Memory_Value(iop, &v)) return EXE_FAILURE;
    }
    if (little_endian(iop, d.func)) v = Reverse_RegValue(v, 4);
    // Each register is written as its word arrives, so a failure on a later word leaves the
    // earlier registers already loaded.
    set_gpr(iop, (rt + i), v);
    d.ea += 4;
    iop->Partially_Executed = 1;
    prev_wimg = d.wimg;
  }
  return done(iop);
}

extern "C" EXEStatus semantic_stmw(IOPDesc* iop) {
  if (CHECK_FOR_UCODE(iop)) return EXE_FAILURE;
  OperandsOf<II_stmw> o{word(iop)};
  unsigned rs = o.rt(), ra = o.ra();
  unsigned n = 32 - rs;
  set_flags(iop, false, false, false);
  AXD& d = iop->data_axd;
  d.func = MMU_STORE;
  d.total_length = (int16_t)(4 * n);
  Setup_Data_EA(iop, ra, o.d());
  d.length = 4;
  // As in lmw, this tells whether some words had already been stored when a later one fails.
  iop->Partially_Executed = 0;
  if (option(iop, PO_LOAD_STORE_MULTIPLE_MUST_BE_NATURALLY_ALIGNED) && (d.ea & 3)) {
    interrupt_AlignmentException(iop, d.ea, 0, MMU_STORE, EST_031);
    PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &d);
    return EXE_FAILURE;
  }
  bool bytewise = option(iop, PO_LOAD_STORE_MULTIPLE_SINGLE_BYTE_ACCESS);
  bool wimg_check = option(iop, PO_WIMG_CHECK_ON_PAGE_CROSSINGS);
  uint32_t prev_wimg = 0;
  for (unsigned i = 0; i < n; i++) {
    if (wimg_check && i > 0 && (d.ea & 0xFFF) == 0) {
      bool differs = false;
      if (page_wimg_differs(iop, MMU_STORE, prev_wimg, differs) && differs) {
        interrupt_AlignmentException(iop, d.ea, 0, MMU_STORE, EST_032);
        return EXE_FAILURE;
      }
    }
    // Only the low word of each register is stored.
    uint64_t v = gpr(iop, (rs + i) & 31) & 0xFFFFFFFFull;
    if (bytewise) {
      /* The bytes in the order the 4-byte store would place them. */
      bool le = little_endian(iop, MMU_STORE);
      uint64_t ea0 = d.ea;
      for (unsigned b = 0; b < 4; b++) {
        // For v = 0x11223344 the byte at the lowest address is 0x44 in little-endian mode and 0x11
        // otherwise.
        uint64_t byte = le ? (v >> (8 * b)) & 0xFF : (v >> (24 - 8 * b)) & 0xFF;
        d.ea = ea0 + b;
        d.length = 1;
        // Only result 1 ends the instruction; after any other result the loop goes on to the next
        // byte.
        if (Store_Memory_Value(iop, byte, 0, 0) == 1) return EXE_FAILURE;
      }
      d.ea = ea0;
      d.length = 4;
    } else {
      d.length = 4;
      if (Store_Memory_Value(iop, v, 0, 0) == 1) return EXE_FAILURE;
    }
    d.ea += 4;
    iop->Partially_Executed = 1;
    prev_wimg = d.wimg;
  }
  return done(iop);
}

/* ----- ldmx ----- */

extern "C" EXEStatus semantic_ldmx(IOPDesc* iop) {
  ThreadState* t = iop->T;
  if (read(iop, t->_SIM_CTRL1) & SIM_CTRL1_LDMX_DISABLE)
    return Unsupported_Instruction(iop, "ldmx");
  if (!pcr_v207(iop)) return EXE_FAILURE;
  // The instruction is accepted in problem state only; elsewhere it is reported as unsupported.
  if (!problem_state(iop)) return Unsupported_Instruction(iop, "ldmx");
  set_flags(iop, false, false, false);
  OperandsOf<II_ldmx> o{word(iop)};
  AXD& d = iop->data_axd;
  d.func = MMU_LOAD;
  Setup_Data_EA(iop, o.ra(), gpr(iop, o.rb()));
  d.length = 8;
  uint64_t v;
  if (!Load_Memory_Value(iop, &v)) return EXE_FAILURE;
  // The swap must come before the monitoring test, which treats the loaded doubleword as an
  // address.
  if (little_endian(iop, d.func)) v = Reverse_RegValue(v, 8);
  uint64_t lmrr = read(iop, t->_LMRR), lmser = read(iop, t->_LMSER), bescr = read(iop, t->_BESCR);
  uint64_t fscr = read(iop, t->_FSCR), hfscr = read(iop, t->_HFSCR);
  // The low four bits of LMRR set the region size, 2^(s + 25) bytes, and the region is split into
  // 64 sections of 2^(s + 19) bytes. With s = 0 that is 32 MB in sections of 512 KB, and a loaded
  // address 0x180000 into the region falls in section 3. LMSER numbers its sections from the most
  // significant bit, so section 3 is tested at shift 60.
  unsigned s = (unsigned)(lmrr & 0xF);
  uint64_t region_mask = (s + 25 >= 64) ? 0 : (~0ull << (s + 25));
  unsigned seg = (unsigned)((s + 19 >= 64 ? 0 : (v >> (s + 19))) & 63);
  // Every condition must hold: the region matches, the section is selected, and the enabling bits
  // are on in BESCR, FSCR and HFSCR. The comparison with 0x880 requires both FSCR bits, where a
  // plain mask would accept either.
  bool monitored = (v & region_mask) == (lmrr & region_mask) && ((lmser >> (63 - seg)) & 1) &&
                   (bescr & 0x8000000000000000ull) && (bescr & 0x400000000ull) &&
                   (fscr & 0x880) == 0x880 && (hfscr & 0x80);
  // The exception takes the place of the load's result: RT is not written, and done is not called.
  if (monitored) {
    LoadMonitored_EBB_exception(iop, read(iop, t->_EBBHR));
    return EXE_SUCCESS;
  }
  unsigned rt = o.rt();
  set_gpr(iop, rt, v);
  HTM_SmodeUndefTargetGpr(iop, &d, (int)rt);
  return done(iop);
}

/* ----- stfiwx ----- */

static uint64_t fpr_low_word(IOPDesc* iop, AXD*, unsigned r) {
  // Passed to EA_Write_Memory_FPReg to fetch the value. It marks the register as accessed for
  // floating point, unless its access state is AC_BLANK, and returns the low 32 bits without any
  // conversion.
  ThreadState* t = iop->T;
  if (t->_fpr_access[r & 31] != AC_BLANK) t->_fpr_access[r & 31] = AC_FP;
  return t->xx_vsxr[r & 31].value.q_uval64[1] & 0xFFFFFFFFull;
}

/* The full path of stfiwx (semantic_stfiwx tries a lean access first). */
EXEStatus stfiwx_full(IOPDesc* iop) {
  OperandsOf<II_stfiwx> o{word(iop)};
  ThreadState* t = iop->T;
  set_flags(iop, false, false, false);
  AXD& d = iop->data_axd;
  d.func = MMU_STORE;
  d.length = 4;
  Setup_Data_EA(iop, o.ra(), gpr(iop, o.rb()));
  d.length = 4;
  // The floating-point check comes after the address is set up but before the store, so a refused
  // instruction leaves memory unchanged.
  if (!fxenv_fp_enabled_check(iop)) return EXE_FAILURE;
  uint64_t stored = 0;
  if (EA_Write_Memory_FPReg(iop, fpr_low_word, o.frs(), &stored) != 0) return EXE_FAILURE;
  // After the store, reservations covering the four bytes at d.pa are revoked in the core-based
  // model. The count is tested first, so the revocation is skipped when no reservation is
  // outstanding.
  MemoryMap* map = t->mcm ? MCM_Memory_Map(t->mcm) : nullptr;
  if (map && t->M && reservations_core_based(t->M) &&
      std::atomic_ref<int32_t>(map->NumReservations).load() > 0)
    revoke_core_reservations_range(t->mcm, t->memclient, d.pa, 4);
  return done(iop);
}
