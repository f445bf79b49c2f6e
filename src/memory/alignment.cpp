// Alignment and cache-inhibited checks of translated accesses: the rules of
// this processor, each queuing an alignment or data storage interrupt whose
// subtype names the rule. Inside a transaction the rules marked so fail the
// transaction instead.
#include "memory/mem_env.h"
#include "memory/translate.h"

namespace {

// The mask stands for divisibility only when k is a power of two: 0x1006 with k = 4 leaves 2, so
// it is misaligned. A k of 0 or 1 passes, which lets an access of unknown length through.
bool misaligned(uint64_t address, uint64_t k) { return k > 1 && (address & (k - 1)) != 0; }

// Compares the 32-byte blocks of the first and last byte. From 0x1C, 4 bytes end at 0x1F and stay
// inside; 8 bytes end at 0x23 and cross. Size 0 is excluded because the last byte would fall
// before the address.
bool crosses_32(uint64_t address, uint64_t size) {
  return size > 0 && (((address + size - 1) ^ address) & ~0x1Full) != 0;
}

// Collects the outcome of one check: result starts at 1 and drops to 0 once an interrupt is
// queued. Queuing does not end the check by itself, so later rules still run unless the caller
// returns.
struct Rules {
  IOPDesc* iop;
  AXD* axd;
  int result = 1;

  bool has(mem_it f) const { return mem_iop_has_type(iop, f) != 0; }

  void alignment(EA address, uint32_t func, uint32_t est) {
    mem_interrupt(MINT_ALIGNMENT, iop, axd, address, func, est);
    result = 0;
  }
  void dsi(EA address, uint32_t func, uint32_t est) {
    mem_interrupt(MINT_DSI_ACCESS, iop, axd, address, func, est);
    result = 0;
  }
};

// Adjusts the descriptor of a VSX access whose pieces lie in two pages.
void vsx_page_adjust(AXD* axd) {
  unsigned b = axd->page_offset_bits;
  if (b < 64 && (axd->ea >> b) != (axd->start_ea >> b)) {
    axd->reported_ea += 16;
    axd->crosses_page = 1;
  }
}

// The SLE bit inverts the byte order that LE selects, for data only: with both set, a load is
// big-endian while a fetch stays little-endian.
bool little_endian_access(ThreadState* T, AXD* axd) {
  uint64_t msr = mem_read_reg(T, MREG_MSR);
  bool le = msr & MEM_MSR_LE;
  if ((msr & MEM_MSR_SLE) && axd->func != MMU_IFETCH) le = !le;
  return le;
}

}  // namespace

// Returns 1 when it has failed the running transaction, and the caller must then leave without
// queuing its own interrupt.
uint32_t TerminatePendingTransaction(IOPDesc* iop) {
  ThreadState* T = mem_iop_thread(iop);
  uint64_t msr = mem_read_reg(T, MREG_MSR);
  // A thread already doomed gets 0, so the caller's rule goes on to queue its ordinary interrupt.
  if ((msr & MEM_MSR_TS_MASK) == MEM_MSR_TS_T && !mem_thread_htm_doomed(T)) {
    mem_interrupt_htm_op_failure(iop, 0x1800000, mem_read_reg(T, MREG_PC), 1, 0);
    return 1;
  }
  return 0;
}

uint32_t PPC_MMU_CheckAlignment(IOPDesc* iop, AXD* axd) {
  return PPC_MMU_CheckDrosselAlignment(iop, axd);
}

// Returns 1 when the access may go on or when a transaction was failed in its place, and 0 when an
// interrupt was queued. The first rules run in sequence without returning, so one access can break
// several of them.
uint32_t PPC_MMU_CheckDrosselAlignment(IOPDesc* iop, AXD* axd) {
  ThreadState* T = mem_iop_thread(iop);
  // The parent test also exempts accesses made on behalf of an instruction fetch, whose own func
  // is not MMU_IFETCH.
  if (mem_standalone_mode(T) || axd->func == MMU_IFETCH ||
      (axd->ParentAXD && axd->ParentAXD->func == MMU_IFETCH) || mem_iop_has_type(iop, MIT_CACHE))
    return 1;
  // Every rule below needs cache-inhibited storage or an instruction with
  // rules of its own.
  if (!(axd->wimg & WIMG_I) && mem_iop_plain_access(iop)) return 1;

  Rules r{iop, axd};
  const uint32_t func = axd->func;
  const bool I = axd->wimg & WIMG_I, W = axd->wimg & WIMG_W, G = axd->wimg & WIMG_G;
  // An access may arrive in pieces with the same start_ea. Rules about the whole operand test this
  // flag so that they fire for the first piece only.
  const bool first = axd->ea == axd->start_ea;
  const uint64_t len = axd->length > 0 ? (uint64_t)axd->length : 0;
  // N is the size of the whole operand. A total_length of -1 means it was not set, so the
  // instruction's data length is used; a result of 0 becomes 1, which no address can violate.
  uint64_t N = axd->total_length == -1 ? mem_iop_idata_length(iop)
                                       : (uint64_t)(axd->total_length > 0 ? axd->total_length : 0);
  if (N == 0) N = 1;
  const uint64_t A = axd->special_alignment < 0 ? len : (uint64_t)axd->special_alignment;
  const bool load = r.has(MIT_LOAD), store = r.has(MIT_STORE);

  // Rules marked (TM) let a transaction fail instead, which ends the checks.
#define TM_GUARD                                    \
  do {                                              \
    if (TerminatePendingTransaction(iop)) return 1; \
  } while (0)

  // The guard returns from the whole function, so neither this interrupt nor any later rule
  // follows a failed transaction.
  if (r.has(MIT_LOAD_STORE_Q) && I) {
    TM_GUARD;
    r.dsi(axd->reported_ea, load ? MMU_LOAD : MMU_STORE, 236);
  }
  // Vector accesses are left out here because they have alignment rules of their own further down.
  if (!r.has(MIT_VSX) && !r.has(MIT_VMX32) && (load || store) && first && I &&
      misaligned(axd->ea, N)) {
    TM_GUARD;
    r.alignment(axd->reported_ea, func, 87);
  }
  if (r.has(MIT_COPY_PASTE) && misaligned(axd->ea, 128) && first) {
    TM_GUARD;
    r.alignment(axd->reported_ea, func, 337);
  }
  if (r.has(MIT_COPY_PASTE) && I) {
    TM_GUARD;
    r.dsi(axd->reported_ea, func, 318);
  }
  if (r.has(MIT_AMO_LOAD_STORE)) {
    if ((W || I || G) && first) {
      TM_GUARD;
      r.dsi(axd->reported_ea, func, 296);
    }
    // This five-bit field of the instruction word selects how many bytes around start_ea the
    // operation touches.
    unsigned fc = (mem_iop_instbody(iop) >> 11) & 0x1F;
    if (load) {
      uint64_t from = axd->start_ea, size = 0;
      // Codes not listed leave size at 0 and skip the crossing test. With code 28, len 8 and
      // start_ea 0x1020, the span is 0x1018 to 0x1027 and crosses a 32-byte boundary; code 0 at
      // the same address covers 0x1020 to 0x1027 and passes.
      if (fc < 9 || fc == 16)
        size = len;
      else if (fc == 24 || fc == 25)
        size = 2 * len;
      else if (fc == 28) {
        size = 2 * len;
        from = axd->start_ea - len;
      }
      if (size && crosses_32(from, size)) {
        TM_GUARD;
        r.alignment(axd->start_ea, func, 298);
      }
    }
    if (store) {
      uint64_t size = fc < 8 ? len : (fc == 24 ? 2 * len : 0);
      if (size && crosses_32(axd->start_ea, size)) {
        TM_GUARD;
        r.alignment(axd->start_ea, func, 298);
      }
    }
    if (misaligned(axd->reported_ea, len)) {
      TM_GUARD;
      r.alignment(axd->reported_ea, func, 297);
    }
  }
  // Unlike the general rule with the same subtype, this one fires for an aligned address too:
  // inhibited storage alone is enough.
  if ((r.has(MIT_LOAD_STORE_FLOAT_PAIR) || r.has(MIT_LARX_STCX)) && (load || store) && first && I) {
    TM_GUARD;
    r.alignment(axd->reported_ea, func, 87);
  }
  // Returns at once, so the VSX and vector rules below cannot add a second interrupt for the same
  // access.
  if (r.has(MIT_VSX_VMX_LD_ST_L) && I) {
    TM_GUARD;
    r.alignment(axd->ea, func, 317);
    return 0;
  }
  if (r.has(MIT_VECTOR) && r.has(MIT_VSX) && I) {
    // A 16-byte instruction must start on a 16-byte boundary; other sizes need only the alignment
    // of the piece. The page adjustment comes first because mem_interrupt is handed the same
    // descriptor.
    if (misaligned(axd->start_ea, 16) && mem_iop_idata_length(iop) == 16) {
      TM_GUARD;
      vsx_page_adjust(axd);
      r.alignment(axd->ea, func, 59);
    } else if (misaligned(axd->start_ea, len)) {
      TM_GUARD;
      r.alignment(axd->ea, func, 60);
    }
  }
  // The start of the operand is tested before the current piece, and the first failure decides the
  // subtype. An LXVDSX access with len 4 and start_ea 0x1004 passes the length test but not the
  // 8-byte one, giving subtype 158.
  if (r.has(MIT_VSX) && !r.has(MIT_VECTOR) && I) {
    if (misaligned(axd->start_ea, len)) {
      TM_GUARD;
      vsx_page_adjust(axd);
      r.alignment(axd->ea, func, 51);
    } else if (!r.has(MIT_LXVDSX)) {
      if (misaligned(axd->ea, len)) {
        TM_GUARD;
        vsx_page_adjust(axd);
        r.alignment(axd->ea, func, 50);
      }
    } else if (misaligned(axd->start_ea, 8)) {
      TM_GUARD;
      vsx_page_adjust(axd);
      r.alignment(axd->ea, func, 158);
    } else if (misaligned(axd->ea, 4)) {
      TM_GUARD;
      r.alignment(axd->ea, func, 159);
    }
  }
  // Left forms fault at any address, right forms only when reported_ea is not a multiple of A. No
  // transaction guard applies here, and each fault ends the check.
  if ((r.has(MIT_VMX_LD_ST_LFT) || r.has(MIT_VMX_LD_ST_RHT)) && I) {
    bool right = r.has(MIT_VMX_LD_ST_RHT);
    bool storeish = r.has(MIT_DCBZ) || store;
    if (load && !right) {
      r.alignment(axd->reported_ea, func, 145);
      return 0;
    }
    if (load && right && misaligned(axd->reported_ea, A)) {
      r.alignment(axd->reported_ea, func, 146);
      return 0;
    }
    if (!load && storeish && !right) {
      r.alignment(axd->reported_ea, func, 208);
      return 0;
    }
    if (right && storeish && misaligned(axd->reported_ea, A)) {
      r.alignment(axd->reported_ea, func, 209);
      return 0;
    }
  }
  // From here on the rules apply to cacheable storage too and have no transaction guard. The sign
  // test must precede the cast, since a register_size of -1 would become an enormous alignment.
  if (r.has(MIT_LOAD_STORE_MULTIPLE) && !mem_option(T, MPO_ALLOW_UNALIGNED_LD_ST_MULT) && first &&
      axd->register_size > 0 && misaligned(axd->ea, (uint64_t)axd->register_size))
    r.alignment(axd->ea, func, 80);
  if (r.has(MIT_LOAD_STORE_Q) && first && misaligned(axd->ea, N)) r.alignment(axd->ea, func, 80);
  if ((r.has(MIT_LOAD_STORE_MULTIPLE) || r.has(MIT_LOAD_STORE_STRING)) && first &&
      little_endian_access(T, axd))
    r.alignment(axd->ea, func, 86);
  // Adding 15 leaves the 16-byte block unless the address is a multiple of 16: 0x1000 reaches
  // 0x100F and passes, 0x1008 reaches 0x1017 and faults.
  if (r.has(MIT_LOAD_STORE_FLOAT_PAIR) && first && ((axd->ea ^ (axd->ea + 15)) & ~0xFull))
    r.alignment(axd->reported_ea, MMU_STORE, 90);
  if (r.has(MIT_LARX_STCX) && first && misaligned(axd->ea, N)) r.alignment(axd->ea, func, 80);
  // The chain queues at most one interrupt, with cache-inhibited storage taking precedence over
  // write-through and both over alignment.
  if (r.has(MIT_COPROCESSOR_ST)) {
    if (I)
      r.dsi(axd->reported_ea, MMU_STORE, 237);
    else if (W)
      r.dsi(axd->reported_ea, MMU_STORE, 287);
    else if (misaligned(axd->ea, 128))
      r.alignment(axd->reported_ea, MMU_STORE, 78);
    return r.result;
  }
#undef TM_GUARD
  return r.result;
}

// The result has the opposite sense to the alignment check: 1 means a fault was raised, 0 that
// none was. With ADRX_NOSIDE the function returns before it can queue anything.
uint32_t CheckInhibitedFaults(IOPDesc* iop, AXD* axd, uint32_t wimg, uint32_t flags) {
  if (axd->func == MMU_IFETCH || !(wimg & WIMG_I) || (flags & ADRX_NOSIDE)) return 0;
  ThreadState* T = mem_iop_thread(iop);
  uint32_t result = 0;
  auto has = [&](mem_it f) { return mem_iop_has_type(iop, f) != 0; };
  auto alignment = [&](uint32_t func, uint32_t est) {
    mem_interrupt(MINT_ALIGNMENT, iop, axd, axd->ea, func, est);
    result = 1;
  };
  const uint32_t func = axd->func;
  const bool is_load = func == MMU_LOAD;
  const uint64_t len = axd->length > 0 ? (uint64_t)axd->length : 0;

  if (mem_option(T, MPO_UNCACHED_FLOAT_DOUBLE_MUST_BE_ALIGNED) && has(MIT_FLOAT) && len == 8 &&
      misaligned(axd->ea, 8))
    alignment(func, 133);
  // This rule is independent of the MPO_POWERPC_V2 one below, so with both options on, an access
  // outside a transaction can queue two interrupts.
  if (has(MIT_LARX_STCX) && mem_option(T, MPO_CACHE_INHIBITED_LSWD_ARX)) {
    if (mem_option(T, MPO_CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI)) {
      mem_interrupt(MINT_DSI_ACCESS, iop, axd, axd->ea, func, 228);
      result = 1;
    } else {
      alignment(func, 82);
    }
  }
  if (mem_option(T, MPO_POWERPC_V2)) {
    if (has(MIT_LOAD_STORE_MULTIPLE) || has(MIT_LOAD_STORE_STRING)) {
      // A failed transaction also counts as a fault for the caller, hence 1 and not 0.
      if (TerminatePendingTransaction(iop)) return 1;
      alignment(func, (is_load || (flags & ADRX_OLD_C_BIT)) ? 267 : 135);
    }
    if (has(MIT_LARX_STCX)) {
      if (TerminatePendingTransaction(iop)) return 1;
      alignment(func, 81);
    }
  }
  if (mem_option(T, MPO_LOAD_ALGEBRAIC_MUST_BE_CACHE_ENABLED) && has(MIT_ALGEBRAIC) &&
      has(MIT_LOAD))
    alignment(MMU_LOAD, 122);
  if (mem_option(T, MPO_INHIBITED_MEMORY_MUST_BE_ALIGNED)) {
    uint64_t A = axd->special_alignment < 0 ? len : (uint64_t)axd->special_alignment;
    // Only the first piece is tested, so an operand split into pieces reports its misalignment
    // once.
    if (axd->start_ea == axd->ea && misaligned(axd->ea, A)) {
      uint32_t est;
      if (is_load || (flags & ADRX_OLD_C_BIT))
        est = 265;
      else if (has(MIT_VMX32) || has(MIT_VMX128))
        est = 266;
      else
        est = 134;
      alignment(func, est);
    }
  }
  return result;
}
