// Accessor families of the registers whose values live in processor control's
// models: the time-base registers, DEC, PURR, SPURR, TFMR, TSRL, CTRL and PVR.
#include "processor/register_families.h"

#include "processor/iop_desc.h"
#include "processor/processor_internal.h"

namespace {

// Takes the value already read, so the triggers see what the caller returns. A register without a
// descriptor or without read triggers costs only the test.
void fire_read(IOPDesc* iop, Reg_Trigger_Desc* trig, uint64_t value) {
  if (trig && Reg_Has_Read_Triggers(trig)) Invoke_Reg_Read_Triggers(iop, trig, value);
}

// Setters call this before they store, with the value as written, not yet masked. The old value
// goes by address of the parameter, so whatever a trigger does to it changes only this copy and
// not the register.
void fire_write(IOPDesc* iop, Reg_Trigger_Desc* trig, uint64_t old_value, uint64_t new_value) {
  if (trig && Reg_Has_Write_Triggers(trig))
    Invoke_Reg_Write_Triggers(iop, trig, &old_value, new_value);
}

// Time-base registers of a processor.
uint64_t tb_get(ProcessorState* P) { return ProcessorState__GetTB(P); }
// The low word only: a time base of 0x123456789 reads as 0x23456789. These small wrappers give the
// getters and setters one signature, which lets the family macros below take them as arguments.
uint64_t tbl_get(ProcessorState* P) { return ProcessorState__GetTB(P) & 0xFFFFFFFFull; }
uint64_t tbu_get(ProcessorState* P) { return ProcessorState__GetTBU(P); }
uint64_t vtb_get(ProcessorState* P) { return ProcessorState__GetVTB(P); }
uint64_t hdec_get(ProcessorState* P) { return ProcessorState__GetHDEC(P); }
void tb_set(ProcessorState* P, uint64_t v) { RAW_SET_TB(P, v); }
void tbl_set(ProcessorState* P, uint64_t v) { RAW_SET_TBL(P, v); }
void tbu_set(ProcessorState* P, uint64_t v) { RAW_SET_TBU(P, v); }
void vtb_set(ProcessorState* P, uint64_t v) { RAW_SET_VTB(P, v); }
void hdec_set(ProcessorState* P, uint64_t v) { ProcessorState__SetHDEC(P, v); }

}  // namespace

// Raw forms work on the thread's own processor, the others on its partition.
#define QPROC_TIME_FAMILY(N, B, GET, SET)                                                    \
  extern "C" QREG_V(B) tRAW_GET_##N(ThreadState* T) {                                        \
    return T->processor ? (QREG_V(B))GET(T->processor) : 0;                                  \
  }                                                                                          \
  extern "C" QREG_V(B) tRAW_MFGET_##N(ThreadState* T) { return tRAW_GET_##N(T); }            \
  extern "C" void tRAW_SET_##N(ThreadState* T, QREG_V(B) value) {                            \
    if (T->processor) SET(T->processor, value);                                              \
  }                                                                                          \
  extern "C" QREG_V(B)                                                                       \
      tCOOKED_GET_##N(ThreadState* T, Register_Access_Reason, reg_desc_table_entry*) {       \
    return T->lpar_PS ? (QREG_V(B))GET(T->lpar_PS) : 0;                                      \
  }                                                                                          \
  extern "C" QREG_V(B)                                                                       \
      tCOOKED_MFGET_##N(ThreadState* T, Register_Access_Reason r, reg_desc_table_entry* d) { \
    return tCOOKED_GET_##N(T, r, d);                                                         \
  }                                                                                          \
  extern "C" QREG_V(B) tGUESS_##N(ThreadState* T, Register_Access_Reason r) {                \
    return tCOOKED_GET_##N(T, r, nullptr);                                                   \
  }                                                                                          \
  extern "C" void tCOOKED_SET_##N(ThreadState* T, QREG_V(B) value, Register_Access_Reason) { \
    if (T->lpar_PS) SET(T->lpar_PS, value& Reg_Mask(T->lpar_PS->_##N));                      \
  }                                                                                          \
  extern "C" void tFORCE_##N(ThreadState* T, QREG_V(B) value, Register_Access_Reason r) {    \
    tCOOKED_SET_##N(T, value, r);                                                            \
  }

// Each line expands to the raw, cooked, guess and force accessors of one register. A thread
// without a processor, or without a partition for the cooked forms, reads 0 and drops writes. Raw
// writes pass the value whole, while cooked and forced writes first cut it with the mask of the
// partition's register. The width argument narrows results, so TBL and TBU return 32 bits.
QPROC_TIME_FAMILY(TB, 64, tb_get, tb_set)
QPROC_TIME_FAMILY(TBL, 32, tbl_get, tbl_set)
QPROC_TIME_FAMILY(TBU, 32, tbu_get, tbu_set)
QPROC_TIME_FAMILY(VTB, 64, vtb_get, vtb_set)
QPROC_TIME_FAMILY(HDEC, 64, hdec_get, hdec_set)

#define QPROC_TIME_ISET(N, B, GET, SET)                     \
  extern "C" void iSET_##N(IOPDesc* iop, QREG_V(B) value) { \
    ProcessorState* L = iop->T->lpar_PS;                    \
    if (!L) return;                                         \
    fire_write(iop, L->_##N.trig, GET(L), value);           \
    SET(L, value& Reg_Mask(L->_##N));                       \
  }
QPROC_TIME_ISET(TB, 64, tb_get, tb_set)
QPROC_TIME_ISET(TBL, 32, tbl_get, tbl_set)
QPROC_TIME_ISET(TBU, 32, tbu_get, tbu_set)
QPROC_TIME_ISET(HDEC, 64, hdec_get, hdec_set)

// Thread counters kept by processor control.
namespace {
// These wrappers work on a thread, not on a processor, and again serve as macro arguments with one
// common signature.
uint64_t dec_get(ThreadState* T) { return ThreadState__GetDEC(T); }
void dec_set(ThreadState* T, uint64_t v) { ThreadState__SetDEC(T, v); }
// This read has side effects: it settles the pending ticks of the threads on the processor and
// moves the baseline, so even a guess or raw read changes PURR and SPURR state.
uint64_t purr_get(ThreadState* T) { return RAW_GET_PURR(T); }
// Settles pending ticks before it stores, so the other threads and this thread's SPURR keep the
// time that passed up to the write.
void purr_set(ThreadState* T, uint64_t v) { RAW_SET_PURR(T, v); }
uint64_t spurr_get(ThreadState* T) { return RAW_GET_SPURR(T); }
void spurr_set(ThreadState* T, uint64_t v) { RAW_SET_SPURR(T, v); }
uint64_t tfmr_get(ThreadState* T) { return RAW_GET_TFMR(T); }
// A write can reach far beyond the thread: it changes the part shared by the processor and, on one
// command bit, sets the time bases of all processors in the machine.
void tfmr_set(ThreadState* T, uint64_t v) { RAW_SET_TFMR(T, v); }
}  // namespace

// All read forms share one GET and ignore the access reason. The raw setter passes the value
// unmasked; the cooked, forced and instruction setters cut it with the register's mask. N is
// pasted into both the function names and the field `_N`, so the thread must have a field of that
// name. In iSET the old value is fetched even when no trigger exists, so the side effects of GET
// happen on each instruction write.
#define QPROC_THREAD_FAMILY(N, GET, SET)                                                    \
  extern "C" uint64_t tRAW_GET_##N(ThreadState* T) { return GET(T); }                       \
  extern "C" uint64_t tRAW_MFGET_##N(ThreadState* T) { return GET(T); }                     \
  extern "C" void tRAW_SET_##N(ThreadState* T, uint64_t value) { SET(T, value); }           \
  extern "C" uint64_t tCOOKED_GET_##N(ThreadState* T, Register_Access_Reason,               \
                                      reg_desc_table_entry*) {                              \
    return GET(T);                                                                          \
  }                                                                                         \
  extern "C" uint64_t tCOOKED_MFGET_##N(ThreadState* T, Register_Access_Reason,             \
                                        reg_desc_table_entry*) {                            \
    return GET(T);                                                                          \
  }                                                                                         \
  extern "C" uint64_t tGUESS_##N(ThreadState* T, Register_Access_Reason) { return GET(T); } \
  extern "C" void tCOOKED_SET_##N(ThreadState* T, uint64_t value, Register_Access_Reason) { \
    SET(T, value& Reg_Mask(T->_##N));                                                       \
  }                                                                                         \
  extern "C" void tFORCE_##N(ThreadState* T, uint64_t value, Register_Access_Reason) {      \
    SET(T, value& Reg_Mask(T->_##N));                                                       \
  }                                                                                         \
  extern "C" void iSET_##N(IOPDesc* iop, uint64_t value) {                                  \
    ThreadState* T = iop->T;                                                                \
    fire_write(iop, T->_##N.trig, GET(T), value);                                           \
    SET(T, value& Reg_Mask(T->_##N));                                                       \
  }

// The register model reads DEC at the instruction level itself.
#define QPROC_THREAD_IGET(N, GET)              \
  extern "C" uint64_t iGET_##N(IOPDesc* iop) { \
    uint64_t v = GET(iop->T);                  \
    fire_read(iop, iop->T->_##N.trig, v);      \
    return v;                                  \
  }                                            \
  extern "C" uint64_t iMFGET_##N(IOPDesc* iop) { return iGET_##N(iop); }

// For TFMR the mask is applied before RAW_SET_TFMR sees the value, so in a cooked write a bit
// outside the mask cannot start any of its commands. A raw write can.
QPROC_THREAD_FAMILY(DEC, dec_get, dec_set)
QPROC_THREAD_FAMILY(PURR, purr_get, purr_set)
QPROC_THREAD_FAMILY(SPURR, spurr_get, spurr_set)
QPROC_THREAD_FAMILY(TFMR, tfmr_get, tfmr_set)
QPROC_THREAD_IGET(PURR, purr_get)
QPROC_THREAD_IGET(SPURR, spurr_get)
QPROC_THREAD_IGET(TFMR, tfmr_get)

// TSRL (the thread's priority register).
extern "C" uint64_t tCOOKED_GET_TSRL(ThreadState* T, Register_Access_Reason r,
                                     reg_desc_table_entry*) {
  // The access reason is handed on here, unlike in the families above, so the TSRL model can tell
  // who is asking.
  return COOKED_GET_TSRL(T, r);
}
extern "C" uint64_t tCOOKED_MFGET_TSRL(ThreadState* T, Register_Access_Reason r,
                                       reg_desc_table_entry*) {
  return COOKED_GET_TSRL(T, r);
}
// A guess is an ordinary cooked read for this register; there is no separate cheaper value.
extern "C" uint64_t tGUESS_TSRL(ThreadState* T, Register_Access_Reason r) {
  return COOKED_GET_TSRL(T, r);
}
extern "C" void tCOOKED_SET_TSRL(ThreadState* T, uint64_t value, Register_Access_Reason r) {
  // No mask is applied at this level: value and reason go whole to the TSRL model.
  COOKED_SET_TSRL(T, value, r);
}
// Forcing gives no extra power here; it takes the same path as a cooked write.
extern "C" void tFORCE_TSRL(ThreadState* T, uint64_t value, Register_Access_Reason r) {
  COOKED_SET_TSRL(T, value, r);
}
extern "C" uint64_t iGET_TSRL(IOPDesc* iop) {
  // Read once and kept, so that the trigger and the caller get the same value.
  uint64_t v = COOKED_GET_TSRL(iop->T, RAR_INST);
  fire_read(iop, iop->T->_TSRL.trig, v);
  return v;
}
// Goes through iGET_TSRL so that read triggers fire for this form too.
extern "C" uint64_t iMFGET_TSRL(IOPDesc* iop) { return iGET_TSRL(iop); }
extern "C" void iSET_TSRL(IOPDesc* iop, uint64_t value) {
  ThreadState* T = iop->T;
  // The old value is read and the triggers run before the store; after it the previous value would
  // be gone.
  fire_write(iop, T->_TSRL.trig, COOKED_GET_TSRL(T, RAR_INST), value);
  COOKED_SET_TSRL(T, value, RAR_INST);
}

// CTRL.
extern "C" uint32_t tCOOKED_GET_CTRL(ThreadState* T, Register_Access_Reason,
                                     reg_desc_table_entry*) {
  // The shared CTRL reader's result is cut to the register's 32 bits. The access reason is not
  // used for CTRL.
  return (uint32_t)cooked_get_CTRL(T);
}
extern "C" uint32_t tCOOKED_MFGET_CTRL(ThreadState* T, Register_Access_Reason,
                                       reg_desc_table_entry*) {
  return (uint32_t)cooked_get_CTRL(T);
}
extern "C" uint32_t tGUESS_CTRL(ThreadState* T, Register_Access_Reason) {
  return (uint32_t)cooked_get_CTRL(T);
}
extern "C" void tCOOKED_SET_CTRL(ThreadState* T, uint32_t value, Register_Access_Reason) {
  // The value goes to the CTRL model without a mask from here, and the forced form does the same.
  cooked_set_CTRL(T, value);
}
extern "C" void tFORCE_CTRL(ThreadState* T, uint32_t value, Register_Access_Reason) {
  cooked_set_CTRL(T, value);
}
extern "C" uint32_t iGET_CTRL(IOPDesc* iop) {
  // Instruction reads go through Read_CTRL, which gets the whole operation and not just the
  // thread, so they may not be swapped for the cooked getter.
  uint32_t v = (uint32_t)Read_CTRL(iop);
  fire_read(iop, iop->T->_CTRL.trig, v);
  return v;
}
// Shares iGET_CTRL, so the read triggers fire here as well.
extern "C" uint32_t iMFGET_CTRL(IOPDesc* iop) { return iGET_CTRL(iop); }
extern "C" void iSET_CTRL(IOPDesc* iop, uint32_t value) {
  // Read_CTRL runs even if no write trigger is set, because it is evaluated as an argument. It
  // must come before Write_CTRL to deliver the previous value.
  fire_write(iop, iop->T->_CTRL.trig, Read_CTRL(iop), value);
  Write_CTRL(iop, value);
}

// PVR writes (the partition processor's PVR, masked by its implemented bits).
extern "C" void tRAW_SET_PVR(ThreadState* T, uint32_t value) {
  // The raw form writes the thread's own processor and applies no mask; without a processor the
  // write is dropped.
  if (T->processor) RAW_SET_PVR(T->processor, value);
}
extern "C" void tCOOKED_SET_PVR(ThreadState* T, uint32_t value, Register_Access_Reason) {
  ProcessorState* L = T->lpar_PS;
  // The cooked form writes the partition's processor, which may differ from the one the raw form
  // writes. Bits outside the mask are written as zero, not kept from the old value.
  if (L) RAW_SET_PVR(L, value & Reg_Mask(L->_PVR));
}
extern "C" void tFORCE_PVR(ThreadState* T, uint32_t value, Register_Access_Reason r) {
  // Delegates, so a forced write is masked and dropped under the same conditions as a cooked one.
  tCOOKED_SET_PVR(T, value, r);
}
