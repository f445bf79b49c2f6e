// Fast mode's handler families that reach guest memory: loads and stores,
// load and store multiple and string, reservations and cache operations.
// An effective address goes to a host address through the data EMAT; an
// access the interpreter would check for alignment, an unmapped page, a
// store while another client may hold a reservation and the invalid forms
// leave the run before the instruction, so that the interpreter performs
// it with every check.
#pragma once

#include <cstring>

#include "fast/fast.h"
#include "fast/fast_state.h"
#include "machine/generic_machine.h"
#include "memory/emat.h"

namespace fast {

enum Extend : uint8_t { EXTEND_ZERO, EXTEND_SIGN };
// How a load or store forms its address and moves its value: plain, the
// update form (RA = EA), byte-reversed.
enum Access : uint8_t { ACCESS_PLAIN, ACCESS_UPDATE, ACCESS_REVERSED };

// A load of U into RT, zero- or sign-extended, at any address within a page
// where the processor allows it. Doubleword loads and lwa are
// the interpreter's in 32-bit mode where the options say, ldbrx where the
// processor does not reverse doublewords or the PCR disables 2.05; an
// update form with RA 0 or RA = RT is invalid.
template <class R, int I, class U, Extend EXTEND, Access ACCESS>
FAST_INLINE Flow Load(R& r, Inst w) {
  constexpr bool UPDATE = ACCESS == ACCESS_UPDATE;
  constexpr bool GATED = sizeof(U) == 8 || (sizeof(U) == 4 && EXTEND == EXTEND_SIGN);
  if (GATED && r.No64()) return FLOW_LEAVE;
  if (sizeof(U) == 8 && ACCESS == ACCESS_REVERSED && !r.set.brx_ok) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  const unsigned rt = Data_Register(o);
  if (UPDATE && (o.ra() == 0 || o.ra() == rt)) return FLOW_LEAVE;
  const uint64_t ea = Effective_Address<UPDATE>(r, o);
  uint8_t* h = r.template Load_Host<true>(ea, sizeof(U));
  if (!h) return FLOW_LEAVE;
  const U v = host_memory::load<U>(h, ACCESS == ACCESS_REVERSED ? !R::BE : R::BE);
  using S = std::make_signed_t<U>;
  r.Gpr(rt) = EXTEND == EXTEND_SIGN ? (uint64_t)(int64_t)(S)v : (uint64_t)v;
  if (UPDATE) r.Gpr(o.ra()) = ea;
  return FLOW_NEXT;
}

// A store of RS's low bytes (at any address within a page where the
// processor allows it; stdbrx gated as ldbrx); an update form with
// RA 0 is left to the interpreter.
template <class R, int I, class U, Access ACCESS>
FAST_INLINE Flow Store(R& r, Inst w) {
  constexpr bool UPDATE = ACCESS == ACCESS_UPDATE;
  if (sizeof(U) == 8 && r.No64()) return FLOW_LEAVE;
  if (sizeof(U) == 8 && ACCESS == ACCESS_REVERSED && !r.set.brx_ok) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  if (UPDATE && o.ra() == 0) return FLOW_LEAVE;
  const uint64_t ea = Effective_Address<UPDATE>(r, o);
  uint8_t* h = r.template Store_Host<true>(ea, sizeof(U));
  if (!h) return FLOW_LEAVE;
  host_memory::store<U>(h, (U)r.Gpr(Data_Register(o)), ACCESS == ACCESS_REVERSED ? !R::BE : R::BE);
  if (UPDATE) r.Gpr(o.ra()) = ea;
  return FLOW_NEXT;
}

// lmw, stmw: big-endian only (in little-endian mode they take the alignment
// interrupt). Both pages a transfer touches are looked up before anything
// is moved.
template <class R, int I, bool STORE>
FAST_INLINE Flow Load_Store_Multiple(R& r, Inst w) {
  if constexpr (R::LE) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  const unsigned rt = Data_Register(o);
  if (!STORE && o.ra() >= rt) return FLOW_LEAVE;  // RA among the targets: invalid form
  const uint64_t ea = r.Ra0(o.ra()) + (uint64_t)Displacement(o);
  if (ea & 3) return FLOW_LEAVE;
  if (STORE && r.resv == FAST_RESV_SHARED) return FLOW_LEAVE;
  const unsigned n = 32 - rt, k = (unsigned)((4096 - (ea & 0xFFF)) / 4);
  uint8_t* first;
  uint8_t* second = nullptr;
  const uint64_t next_page = (ea & ~0xFFFull) + 4096;
  if constexpr (STORE) {
    frame_s* f = r.Store_Frame(ea);
    if (!f) return FLOW_LEAVE;
    first = f->ma + (ea & 0xFFF);
    if (n > k) {
      frame_s* g = r.Store_Frame(next_page);
      if (!g) return FLOW_LEAVE;
      second = g->ma;
    }
  } else {
    first = r.Load_Host(ea, 4);
    if (!first) return FLOW_LEAVE;
    if (n > k) {
      second = r.Load_Host(next_page, 4);
      if (!second) return FLOW_LEAVE;
    }
  }
  for (unsigned i = 0; i < n; i++) {
    uint8_t* p = i < k ? first + 4 * i : second + 4 * (i - k);
    if constexpr (STORE)
      host_memory::store<uint32_t>(p, (uint32_t)r.Gpr(rt + i), true);
    else
      r.Gpr(rt + i) = host_memory::load<uint32_t>(p, true);
  }
  // One access, at the first word, as the interpreter records it.
  r.Observe_Access(STORE ? 2 : 1, ea);
  return FLOW_NEXT;
}

// lswi, stswi: big-endian only, whole words within one page.
template <class R, int I, bool STORE>
FAST_INLINE Flow String_Immediate(R& r, Inst w) {
  if constexpr (R::LE) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  const unsigned nb = o.nb() ? o.nb() : 32, rt = Data_Register(o), words = nb / 4;
  if (nb & 3) return FLOW_LEAVE;
  const uint64_t ea = r.Ra0(o.ra());
  if ((ea & 3) || nb > 4096 - (ea & 0xFFF)) return FLOW_LEAVE;
  if (!STORE) {
    // RA among the registers loaded: invalid form.
    for (unsigned i = 0; i < words; i++)
      if (((rt + i) & 31) == o.ra()) return FLOW_LEAVE;
  }
  uint8_t* h = STORE ? r.Store_Host(ea, 4) : r.Load_Host(ea, 4);
  if (!h) return FLOW_LEAVE;
  for (unsigned i = 0; i < words; i++) {
    const unsigned reg = (rt + i) & 31;
    if constexpr (STORE)
      host_memory::store<uint32_t>(h + 4 * i, (uint32_t)r.Gpr(reg), true);
    else
      r.Gpr(reg) = host_memory::load<uint32_t>(h + 4 * i, true);
  }
  r.Observe_Access(STORE ? 2 : 1, ea);
  return FLOW_NEXT;
}

// lwarx, ldarx: the load, and the reservation of its granule for the run.
template <class R, int I, class U>
FAST_INLINE Flow Load_Reserve(R& r, Inst w) {
  if (sizeof(U) == 8 && r.No64()) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  const uint64_t ea = r.Ra0(o.ra()) + r.Gpr(o.rb());
  if (ea & (sizeof(U) - 1)) return FLOW_LEAVE;
  const uint64_t a = Map<R::SF>(ea, r.dmap);
  emat_page_entry* pe = Page_Of(r.data_emat, r.bias, a);
  if (!pe || !pe->load_ma || !pe->frame) {
    r.T->emat_needs = EMAT_NEEDS_LOAD;
    return FLOW_LEAVE;
  }
  uint8_t* h = r.bias + pe->load_ma + (a & 0xFFF);
  frame_s* f = reinterpret_cast<frame_s*>(r.bias + pe->frame);
  r.Gpr(o.rt()) = host_memory::load<U>(h, R::BE);
  if (r.resv == FAST_RESV_NONE) r.resv = FAST_RESV_OWN;
  r.resv_pa = (f->pa + (a & 0xFFF)) & ~(r.granule - 1);
  r.resv_length = (int)sizeof(U);
  r.resv_at = r.budget - r.Left();
  r.Observe_Access(1, ea);
  return FLOW_NEXT;
}

// stwcx., stdcx.: stores when the run's own reservation holds the granule;
// CR0 says whether it did; the reservation ends either way.
template <class R, int I, class U>
FAST_INLINE Flow Store_Conditional(R& r, Inst w) {
  if (sizeof(U) == 8 && r.No64()) return FLOW_LEAVE;
  if (!r.set.record_ok) return FLOW_LEAVE;
  if (r.resv == FAST_RESV_SHARED) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  const uint64_t ea = r.Ra0(o.ra()) + r.Gpr(o.rb());
  if (ea & (sizeof(U) - 1)) return FLOW_LEAVE;
  frame_s* f = r.Store_Frame(ea);
  if (!f) return FLOW_LEAVE;
  const uint64_t pa = f->pa + (ea & 0xFFF);
  // A store-conditional that fails is recorded as a store too.
  r.Observe_Access(2, ea);
  uint32_t code = r.So();
  if (r.resv == FAST_RESV_OWN && (pa & ~(r.granule - 1)) == r.resv_pa) {
    host_memory::store<U>(f->ma + (ea & 0xFFF), (U)r.Gpr(o.rs()), R::BE);
    code |= fxops::CR_EQ;
  }
  r.cr = (r.cr & 0x0FFFFFFFu) | (code << 28);
  r.Set_Fxcc(code);
  r.resv = FAST_RESV_NONE;
  r.resv_pa = ~0ull;
  r.resv_length = 0;
  return FLOW_NEXT;
}

// dcbst, dcbf, icbi, dcbt, dcbtst: nothing to do once the page is mapped
// for loads. A touch hint other than TH 0 (streams, which form no address,
// and those the processor's options decide about) is the interpreter's in
// an observing run, which records the word as a cache-block access. The
// extended forms (a touch with TH other than 0, dcbf with L's low bit set)
// are the interpreter's, which refuses them, where the processor lacks them.
template <class R, int I, bool TOUCH, bool ALIGNED>
FAST_INLINE Flow Cache_Block(R& r, Inst w) {
  OperandsOf<I> o{w};
  if constexpr (TOUCH) {
    if (o.th() != 0 && (R::OBS || !(I == II_dcbtst ? r.set.dcbtst_ext : r.set.dcbt_ext)))
      return FLOW_LEAVE;
  } else if constexpr (I == II_dcbf) {
    if ((o.L() & 1) && !r.set.dcbf_ext) return FLOW_LEAVE;
  }
  const uint64_t ea = r.Ra0(o.ra()) + r.Gpr(o.rb());
  if (ALIGNED && (ea & 3)) return FLOW_LEAVE;
  if (!r.Load_Host(ea, 1)) return FLOW_LEAVE;
  r.Observe_Access(3, ea);
  return FLOW_NEXT;
}

// dcbz: the cache block of this thread's machine, read each time (machines
// of one process may differ), zeroed within its page.
template <class R, int I>
FAST_INLINE Flow Zero_Block(R& r, Inst w) {
  ThreadState* T = r.T;
  const uint64_t bs = T->M && T->M->mach_conf.cache_block_size > 0
                          ? (uint64_t)T->M->mach_conf.cache_block_size
                          : 128;
  if (bs < 8 || bs > 4096 || (bs & (bs - 1))) return FLOW_LEAVE;
  if (r.resv == FAST_RESV_SHARED) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  const uint64_t ea = r.Ra0(o.ra()) + r.Gpr(o.rb());
  frame_s* f = r.Store_Frame(ea & ~(bs - 1));
  if (!f) return FLOW_LEAVE;
  memset(f->ma + ((ea & ~(bs - 1)) & 0xFFF), 0, bs);
  r.Observe_Access(4, ea);
  return FLOW_NEXT;
}

}  // namespace fast
