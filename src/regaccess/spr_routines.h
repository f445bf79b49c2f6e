// The per-SPR routines of the SPR table (mfspr read, mtspr write, debugger
// guess and force) where an access is more than a load or a masked store.
#pragma once

#include "regaccess/reg_internal.h"

#define SPR_MF(name) uint64_t MF_##name(IOPDesc* iop, boolean* no_result)
#define SPR_MT(name) void MT_##name(IOPDesc* iop, uint64_t value)
#define SPR_PGUESS(name) uint64_t PGUESS_##name(ThreadState* T, Register_Access_Reason reason)
#define SPR_PFORCE(name) \
  void PFORCE_##name(ThreadState* T, uint64_t value, Register_Access_Reason reason)

// System registers.
SPR_MF(XER);
SPR_MT(XER);
SPR_MF(VRSAVE);
SPR_MT(VRSAVE);
SPR_MF(UAMR);
SPR_MT(AMOR);
SPR_MT(UAMOR);
SPR_MT(IAMR);
SPR_MF(SRR1);
SPR_MT(SRR1);
SPR_MF(HSRR1);
SPR_MT(HSRR1);
SPR_MT(CFAR);
SPR_MF(LPCR);
SPR_MT(LPCR);
SPR_MT(PCR);
SPR_MT(LPIDR);
SPR_MT(PIDR);
SPR_MT(SDR1);
SPR_MT(PTCR);
SPR_MT(PVR);
SPR_MT(PIR);
SPR_MT(FSCR);
SPR_MT(HFSCR);
SPR_MF(TB);
SPR_MT(TB);
SPR_MF(TBU);
SPR_MF(TBL_TBU);
SPR_MT(TBL);
SPR_MT(TBU);
SPR_MT(TBU_RO);
SPR_MF(TB40);
SPR_MT(TB40);
SPR_PGUESS(TB40);
SPR_PFORCE(TB40);
SPR_MF(DEC);
SPR_PGUESS(DEC);
SPR_PFORCE(DEC);
SPR_MF(HDEC);
SPR_MF(TFMR);
SPR_MT(TFMR);
SPR_MT(HMER);
SPR_MT(HMEER);
SPR_MT(RWMR);
SPR_MF(DPDES);
SPR_MT(DPDES);
SPR_MF(TIR);
SPR_MT(TIR);
SPR_MF(PMSR);
SPR_MT(PMSR);
SPR_MT(PMCR);
SPR_MT(SCOMC);
SPR_MF(SCOMD);
SPR_MT(SCOMD);
SPR_MF(CTRL_RO);
SPR_MT(CTRL_RO);
SPR_MF(CTRL);
SPR_MT(CTRL);
SPR_MT(CIR);
SPR_MF(GSR);
SPR_MT(GSR);
SPR_MF(TRIG);
SPR_MT(TRIG);
SPR_MF(TRACE);
SPR_MT(SPRG3_RO);
SPR_MF(L2QOSR);
SPR_MT(L2QOSR);
SPR_MF(PSSCR_SU);
SPR_MT(PSSCR_SU);
SPR_MT(PSSCR);
SPR_PGUESS(PSSCR_SU);
SPR_PFORCE(PSSCR_SU);
SPR_MF(IMC);
SPR_MT(IMC);
SPR_MF(DAWR0);
SPR_MF(DAWRX0);
SPR_MT(DAWR0);
SPR_MT(DAWRX0);
SPR_MF(PPR);
SPR_MF(PPR32);
SPR_MT(PPR);
SPR_PGUESS(TSR1);
SPR_PFORCE(TSR1);

// Performance monitor.
SPR_MF(MMCR0);
SPR_MF(MMCR1);
SPR_MF(MMCR2);
SPR_MF(MMCRA);
SPR_MF(SIER);
SPR_MF(SIAR);
SPR_MF(SDAR);
SPR_MF(PMC1);
SPR_MF(PMC2);
SPR_MF(PMC3);
SPR_MF(PMC4);
SPR_MF(PMC5);
SPR_MF(PMC6);
SPR_MT(MMCR0);
SPR_MT(MMCR1);
SPR_MT(MMCRA);
SPR_MT(MMCR2);
SPR_MT(SIER);
SPR_MT(SDAR);
SPR_MT(SIAR);
SPR_MT(PMC1);
SPR_MT(PMC2);
SPR_MT(PMC3);
SPR_MT(PMC4);
SPR_MT(PMC5);
SPR_MT(PMC6);
SPR_MF(UMMCR0);
SPR_MF(UMMCR1);
SPR_MF(UMMCRA);
SPR_MF(UMMCR2);
SPR_MF(USIER);
SPR_MF(UPMC1);
SPR_MF(UPMC2);
SPR_MF(UPMC3);
SPR_MF(UPMC4);
SPR_MF(UPMC5);
SPR_MF(UPMC6);
SPR_MF(USDAR);
SPR_MF(USIAR);
SPR_MT(UMMCR0);
SPR_MT(UMMCR2);
SPR_MT(UMMCRA);
SPR_MT(UPMC1);
SPR_MT(UPMC2);
SPR_MT(UPMC3);
SPR_MT(UPMC4);
SPR_MT(UPMC5);
SPR_MT(UPMC6);
SPR_MT(UMMCR1);
SPR_MT(USDAR);
SPR_MT(USIAR);
SPR_MT(USIER);
SPR_PGUESS(PMC1);
SPR_PGUESS(PMC2);
SPR_PGUESS(PMC3);
SPR_PGUESS(PMC4);
SPR_PGUESS(PMC5);
SPR_PGUESS(PMC6);
SPR_PFORCE(PMC1);
SPR_PFORCE(PMC2);
SPR_PFORCE(PMC3);
SPR_PFORCE(PMC4);
SPR_PFORCE(PMC5);
SPR_PFORCE(PMC6);

// Event-based branches.
SPR_MF(BESCR);
SPR_MF(BESCRU);
SPR_MT(BESCR);
SPR_MT(BESCRS);
SPR_MT(BESCRSU);
SPR_MT(BESCRR);
SPR_MT(BESCRRU);
SPR_MF(EBBHR);
SPR_MF(EBBRR);
SPR_MT(EBBHR);
SPR_MT(EBBRR);

// TAR, DSCR, load monitoring, WORT.
SPR_MF(TAR);
SPR_MT(TAR);
SPR_MF(DSCR);
SPR_MT(DSCR);
SPR_MF(UDSCR);
SPR_MT(UDSCR);
SPR_MF(LMRR);
SPR_MF(LMSER);
SPR_MT(LMRR);
SPR_MT(LMSER);
SPR_MT(WORT);

// Transactional memory.
SPR_MF(TFHAR);
SPR_MT(TFHAR);
SPR_MF(TFIAR);
SPR_MT(TFIAR);
SPR_MF(TEXASR);
SPR_MF(TEXASRU);
SPR_MT(TEXASR);
SPR_MT(TEXASRU);
SPR_PGUESS(TEXASRU);
SPR_PFORCE(TEXASRU);
SPR_PFORCE(TEXASR);

// Slot adapters from the accessor families to the table's u64 signatures.
namespace spr_slot {
template <auto F>
uint64_t R(IOPDesc* iop, boolean*) {
  return (uint64_t)F(iop);
}
template <auto F>
void W(IOPDesc* iop, uint64_t v) {
  F(iop, v);
}
template <auto F>
uint64_t G(ThreadState* T, Register_Access_Reason r) {
  return (uint64_t)F(T, r);
}
template <auto F>
void Fo(ThreadState* T, uint64_t v, Register_Access_Reason r) {
  F(T, v, r);
}
}  // namespace spr_slot

// PURR and SPURR as both SPR tables reach them: read raw, written raw through
// the register's mask.
namespace spr_raw {
inline uint64_t g_PURR(ThreadState* T, Register_Access_Reason) { return RAW_GET_PURR(T); }
inline void f_PURR(ThreadState* T, uint64_t v, Register_Access_Reason) {
  RAW_SET_PURR(T, v & mask64(T->_PURR));
}
inline uint64_t g_SPURR(ThreadState* T, Register_Access_Reason) { return RAW_GET_SPURR(T); }
inline void f_SPURR(ThreadState* T, uint64_t v, Register_Access_Reason) {
  RAW_SET_SPURR(T, v & mask64(T->_SPURR));
}
}  // namespace spr_raw

// Helpers shared by the routine files.
// SPR number of the record's instruction word.
inline int IOP_SPR(IOPDesc* iop) { return SPR_Number_Of(iop->instbody); }
// The LPCR EVIRT rule: under PO_NIVRA_UNKNOWN_SPR_BIT10 with LPCR[EVIRT] set,
// optionally sets hei_evirt and raises illegal instruction (or illegal
// instruction for an unsupported SPR).  True when it raised.
bool SPR_EVIRT(IOPDesc* iop, bool set_hei, bool unsupported);
// Writes GPR RT of an mfspr itself, with the GPR's write triggers.
void SPR_Set_RT(IOPDesc* iop, uint64_t value);
// The fused partner core of the thread's processor, or null.
ProcessorState* SPR_Fused_Partner(ThreadState* T);
