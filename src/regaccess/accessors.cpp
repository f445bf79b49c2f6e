// The register accessor families, generated from registers/register_list.def.
//
// Each family differs only in where it finds the cell (the thread, its
// processor, or its partition processor), whether it masks with the
// implemented bits, whether it sets the assigned flag, and whether it fires
// register triggers.  The rows' FAMILY column selects the set of families and
// the few deviations.
#include "regaccess/reg_internal.h"

namespace {

// Cell homes for the cooked, debugger and instruction families.
#define QH_T(N) (T->_##N)
// The cell homes name a variable T, so each body that uses them needs a ThreadState pointer of
// that name in scope; this is why the instruction accessors first copy iop->T. Neither this home
// nor the next tests its pointer, so the cooked, debugger and instruction accessors of a core or
// partition register need a thread whose processor or lpar_PS is set.
#define QH_C(N) (T->processor->_##N)
#define QH_P(N) (T->lpar_PS->_##N)
// Cell homes for the raw families: null when the thread has no processor.
template <typename C>
inline C* nonnull(C* c) {
  // Returns its argument unchanged. It gives the thread home the form of a plain pointer, so the
  // raw bodies can apply one null test to all three homes.
  return c;
}
#define QRAW_T(N) nonnull(&T->_##N)
// The test on T->processor lets the raw accessors be called on a thread that is not attached to a
// processor: a read then gives 0 and a write is dropped.
#define QRAW_C(N) (T->processor ? &T->processor->_##N : nullptr)
// Partition registers are reached through T->processor here, whereas QH_P goes through lpar_PS.
// Raw and cooked accessors of such a register therefore share one cell only while the two pointers
// are equal.
#define QRAW_P(N) (T->processor ? &T->processor->_##N : nullptr)

// SRR1/HSRR1 hide bit 0x400000 from the raw families while SMFCTRL's low two bits are set.
inline bool srr1_hides_s(ThreadState* T) {
  // Either bit is enough, so the values 1, 2 and 3 all hide the bit. A thread without a processor
  // hides nothing. The SRR1 family asks this on raw reads and again on raw writes, so a raw write
  // made while hiding is on stores the register with the bit cleared, and it stays cleared after
  // hiding is turned off. The cooked and instruction accessors of that family do not ask.
  return T->processor && (T->processor->_SMFCTRL.value & 3);
}

// Number n of IMAn from the register's name.
constexpr int ima_number(const char* name) {
  // Skips the three letters and reads the rest as decimal: for IMA12 n goes 0, 1, 12. There is no
  // check for other characters, so the name must be exactly three letters followed by digits. The
  // IMA family passes the result to Decide_if_we_want_to_check_IMC after each raw or cooked write,
  // to tell it which register changed.
  int n = 0;
  for (const char* p = name + 3; *p; ++p) n = n * 10 + (*p - '0');
  return n;
}

}  // namespace

// --- family bodies ---------------------------------------------------------

#define QREG_DEF_RAWGET(N, B, H)                      \
  extern "C" QREG_V(B) tRAW_GET_##N(ThreadState* T) { \
    auto* c = QRAW_##H(N);                            \
    return c ? c->value : 0;                          \
  }                                                   \
  extern "C" QREG_V(B) tRAW_MFGET_##N(ThreadState* T) { return tRAW_GET_##N(T); }

// Stores v as given, with no implemented-bits mask, and marks the cell as assigned, so a following
// raw read returns just what was written. Three families replace this body: IMA masks the value
// and then calls the IMC check, SRR1 may clear the hidden bit, and SIMCTRL first sets the
// implemented bits of DSCR to 0x3F or 0x1F, depending on one bit of v, if PO_LUMET_DSCR is on and
// DSCR has a descriptor.
#define QREG_DEF_RAWSET(N, B, H)                              \
  extern "C" void tRAW_SET_##N(ThreadState* T, QREG_V(B) v) { \
    auto* c = QRAW_##H(N);                                    \
    if (!c) return;                                           \
    c->value = v;                                             \
    c->value_has_been_assigned = 1;                           \
  }

// All three getters return the cell as it stands and ignore the reason and the table entry. They
// fire no trigger and change nothing, so code that inspects state can use them without disturbing
// the run. The TIR family replaces them, because its value is not taken from the cell.
#define QREG_DEF_CGET(N, B, H)                                                           \
  extern "C" QREG_V(B)                                                                   \
      tCOOKED_GET_##N(ThreadState* T, Register_Access_Reason, reg_desc_table_entry*) {   \
    return QH_##H(N).value;                                                              \
  }                                                                                      \
  extern "C" QREG_V(B)                                                                   \
      tCOOKED_MFGET_##N(ThreadState* T, Register_Access_Reason, reg_desc_table_entry*) { \
    return QH_##H(N).value;                                                              \
  }                                                                                      \
  extern "C" QREG_V(B) tGUESS_##N(ThreadState* T, Register_Access_Reason) {              \
    return QH_##H(N).value;                                                              \
  }

// Setting and forcing are the same operation here, and neither fires a write trigger; that belongs
// to the instruction setter. NOTRIG and UNMASKED supply their own pair instead: NOTRIG stores v
// cut to the implemented bits, UNMASKED stores it whole, and both leave the assigned flag as it
// was.
#define QREG_DEF_CSET(N, B, H)                                                           \
  extern "C" void tCOOKED_SET_##N(ThreadState* T, QREG_V(B) v, Register_Access_Reason) { \
    cell_cooked_set(QH_##H(N), v);                                                       \
  }                                                                                      \
  extern "C" void tFORCE_##N(ThreadState* T, QREG_V(B) v, Register_Access_Reason) {      \
    cell_cooked_set(QH_##H(N), v);                                                       \
  }

// Access by a simulated instruction. The iMFGET form calls iGET rather than reading the cell, so
// both go through cell_iget in the same way. PMC rows do not use this body; they return the cell
// value directly, so a read of a PMC fires no trigger.
#define QREG_DEF_IGET(N, B, H)                  \
  extern "C" QREG_V(B) iGET_##N(IOPDesc* iop) { \
    ThreadState* T = iop->T;                    \
    return cell_iget(iop, QH_##H(N));           \
  }                                             \
  extern "C" QREG_V(B) iMFGET_##N(IOPDesc* iop) { return iGET_##N(iop); }

// The write is announced before the store because the trigger call takes both the old and the new
// value, and the old one is gone afterwards. The trigger sees v as the instruction supplied it,
// before cell_cooked_set handles it. The old value is widened to 64 bits so that narrower cells
// can use the same call. PMC rows leave out the announcement and only store.
#define QREG_DEF_ISET(N, B, H)                                     \
  extern "C" void iSET_##N(IOPDesc* iop, QREG_V(B) v) {            \
    ThreadState* T = iop->T;                                       \
    cell_fire_write(iop, QH_##H(N), (uint64_t)QH_##H(N).value, v); \
    cell_cooked_set(QH_##H(N), v);                                 \
  }

// --- families ----------------------------------------------------------------

// clang-format off
#define QREG_FAMILY_STD(N, B, H) \
  QREG_DEF_RAWGET(N, B, H)       \
  QREG_DEF_RAWSET(N, B, H)       \
  QREG_DEF_CGET(N, B, H)         \
  QREG_DEF_CSET(N, B, H)         \
  QREG_DEF_IGET(N, B, H)         \
  QREG_DEF_ISET(N, B, H)
// clang-format on

// clang-format off
#define QREG_FAMILY_SRR1(N, B, H)                                                 \
  extern "C" QREG_V(B) tRAW_GET_##N(ThreadState* T) {                             \
    uint64_t v = T->_##N.value;                                                   \
    return srr1_hides_s(T) ? v & ~0x400000ull : v;                                \
  }                                                                               \
  extern "C" QREG_V(B) tRAW_MFGET_##N(ThreadState* T) { return tRAW_GET_##N(T); } \
  extern "C" void tRAW_SET_##N(ThreadState* T, QREG_V(B) v) {                     \
    T->_##N.value = srr1_hides_s(T) ? v & ~0x400000ull : v;                       \
    T->_##N.value_has_been_assigned = 1;                                          \
  }                                                                               \
  QREG_DEF_CGET(N, B, H)                                                          \
  QREG_DEF_CSET(N, B, H)                                                          \
  QREG_DEF_IGET(N, B, H)                                                          \
  QREG_DEF_ISET(N, B, H)
// clang-format on

// clang-format off
#define QREG_FAMILY_TIR(N, B, H)                                                         \
  QREG_DEF_RAWGET(N, B, H)                                                               \
  QREG_DEF_RAWSET(N, B, H)                                                               \
  QREG_DEF_CSET(N, B, H)                                                                 \
  extern "C" QREG_V(B)                                                                   \
      tCOOKED_GET_##N(ThreadState* T, Register_Access_Reason, reg_desc_table_entry*) {   \
    return COOKED_GET_TIR(T);                                                            \
  }                                                                                      \
  extern "C" QREG_V(B)                                                                   \
      tCOOKED_MFGET_##N(ThreadState* T, Register_Access_Reason, reg_desc_table_entry*) { \
    return COOKED_GET_TIR(T);                                                            \
  }                                                                                      \
  extern "C" QREG_V(B) tGUESS_##N(ThreadState* T, Register_Access_Reason) {              \
    return COOKED_GET_TIR(T);                                                            \
  }                                                                                      \
  extern "C" QREG_V(B) iGET_##N(IOPDesc* iop) {                                          \
    ThreadState* T = iop->T;                                                             \
    uint64_t v = COOKED_GET_TIR(T);                                                      \
    if (Reg_Has_Read_Triggers_Inline(T->_##N.trig))                                      \
      Invoke_Reg_Read_Triggers(iop, T->_##N.trig, v);                                    \
    return v;                                                                            \
  }                                                                                      \
  extern "C" QREG_V(B) iMFGET_##N(IOPDesc* iop) { return iGET_##N(iop); }                \
  extern "C" void iSET_##N(IOPDesc* iop, QREG_V(B) v) {                                  \
    ThreadState* T = iop->T;                                                             \
    cell_fire_write(iop, T->_##N, COOKED_GET_TIR(T), v);                                 \
    cell_cooked_set(T->_##N, v);                                                         \
  }
// clang-format on

// clang-format off
#define QREG_FAMILY_NOTRIG(N, B, H)                                                 \
  QREG_DEF_RAWGET(N, B, H)                                                          \
  QREG_DEF_RAWSET(N, B, H)                                                          \
  QREG_DEF_CGET(N, B, H)                                                            \
  extern "C" void tCOOKED_SET_##N(ThreadState* T, QREG_V(B) v,                      \
                                                         Register_Access_Reason) {  \
    QH_##H(N).value = (QREG_V(B))(v & Reg_Mask(QH_##H(N)));                         \
  }                                                                                 \
  extern "C" void tFORCE_##N(ThreadState* T, QREG_V(B) v, Register_Access_Reason) { \
    QH_##H(N).value = (QREG_V(B))(v & Reg_Mask(QH_##H(N)));                         \
  }
// clang-format on

// clang-format off
#define QREG_FAMILY_UNMASKED(N, B, H)                                               \
  QREG_DEF_RAWGET(N, B, H)                                                          \
  QREG_DEF_RAWSET(N, B, H)                                                          \
  QREG_DEF_CGET(N, B, H)                                                            \
  extern "C" void tCOOKED_SET_##N(ThreadState* T, QREG_V(B) v,                      \
                                                         Register_Access_Reason) {  \
    QH_##H(N).value = v;                                                            \
  }                                                                                 \
  extern "C" void tFORCE_##N(ThreadState* T, QREG_V(B) v, Register_Access_Reason) { \
    QH_##H(N).value = v;                                                            \
  }
// clang-format on

// clang-format off
#define QREG_FAMILY_IMA(N, B, H)                                                         \
  QREG_DEF_RAWGET(N, B, H)                                                               \
  QREG_DEF_CGET(N, B, H)                                                                 \
  QREG_DEF_IGET(N, B, H)                                                                 \
  extern "C" void tRAW_SET_##N(ThreadState* T, QREG_V(B) v) {                            \
    ProcessorState* P = T->processor;                                                    \
    if (!P) return;                                                                      \
    P->_##N.value = v & Reg_Mask(P->_##N);                                               \
    Decide_if_we_want_to_check_IMC(P, ima_number(#N), v);                                \
  }                                                                                      \
  extern "C" void tCOOKED_SET_##N(ThreadState* T, QREG_V(B) v, Register_Access_Reason) { \
    ProcessorState* P = T->processor;                                                    \
    P->_##N.value = v & Reg_Mask(P->_##N);                                               \
    Decide_if_we_want_to_check_IMC(P, ima_number(#N), P->_##N.value);                    \
  }                                                                                      \
  extern "C" void tFORCE_##N(ThreadState* T, QREG_V(B) v, Register_Access_Reason r) {    \
    tCOOKED_SET_##N(T, v, r);                                                            \
  }                                                                                      \
  extern "C" void iSET_##N(IOPDesc* iop, QREG_V(B) v) {                                  \
    ThreadState* T = iop->T;                                                             \
    cell_fire_write(iop, T->processor->_##N, T->processor->_##N.value, v);               \
    tCOOKED_SET_##N(T, v, RAR_INST);                                                     \
  }
// clang-format on

// clang-format off
#define QREG_FAMILY_PMC(N, B, H)                                               \
  QREG_DEF_RAWGET(N, B, H)                                                     \
  QREG_DEF_RAWSET(N, B, H)                                                     \
  QREG_DEF_CGET(N, B, H)                                                       \
  QREG_DEF_CSET(N, B, H)                                                       \
  extern "C" QREG_V(B) iGET_##N(IOPDesc* iop) {                                \
    return iop->T->_##N.value;                                                 \
  }                                                                            \
  extern "C" QREG_V(B) iMFGET_##N(IOPDesc* iop) { return iop->T->_##N.value; } \
  extern "C" void iSET_##N(IOPDesc* iop, QREG_V(B) v) { cell_cooked_set(iop->T->_##N, v); }
// clang-format on

// clang-format off
#define QREG_FAMILY_SIMCTRL(N, B, H)                                                         \
  QREG_DEF_RAWGET(N, B, H)                                                                   \
  QREG_DEF_CGET(N, B, H)                                                                     \
  QREG_DEF_IGET(N, B, H)                                                                     \
  extern "C" void tRAW_SET_##N(ThreadState* T, QREG_V(B) v) {                                \
    if (TPO(T, PO_LUMET_DSCR) && T->_DSCR.rti && T->_DSCR.rti->rdte)                         \
      T->_DSCR.rti->rdte->implemented_bits_mask = (v & 0x0001000000000000ull) ? 0x3F : 0x1F; \
    T->_##N.value = v;                                                                       \
    T->_##N.value_has_been_assigned = 1;                                                     \
  }                                                                                          \
  extern "C" void iSET_##N(IOPDesc* iop, QREG_V(B) v) {                                      \
    ThreadState* T = iop->T;                                                                 \
    cell_fire_write(iop, T->_##N, T->_##N.value, v);                                         \
    COOKED_SET_##N(T, v, RAR_INST);                                                          \
  }
// clang-format on

// clang-format off
#define QREG_FAMILY_SIMCTRL1(N, B, H)                   \
  QREG_DEF_RAWGET(N, B, H)                              \
  QREG_DEF_RAWSET(N, B, H)                              \
  QREG_DEF_CGET(N, B, H)                                \
  QREG_DEF_IGET(N, B, H)                                \
  extern "C" void iSET_##N(IOPDesc* iop, QREG_V(B) v) { \
    ThreadState* T = iop->T;                            \
    cell_fire_write(iop, T->_##N, T->_##N.value, v);    \
    COOKED_SET_##N(T, v, RAR_INST);                     \
  }
// clang-format on

// clang-format off
#define QREG_FAMILY_PVR(N, B, H)                         \
  QREG_DEF_RAWGET(N, B, H)                               \
  QREG_DEF_CGET(N, B, H)                                 \
  QREG_DEF_IGET(N, B, H)                                 \
  extern "C" void iSET_##N(IOPDesc* iop, QREG_V(B) v) {  \
    ThreadState* T = iop->T;                             \
    cell_fire_write(iop, QH_##H(N), QH_##H(N).value, v); \
    RAW_SET_##N(T->lpar_PS, v& Reg_Mask(QH_##H(N)));     \
  }
// clang-format on

// clang-format off
#define QREG_FAMILY_MSR(N, B, H) \
  QREG_DEF_RAWGET(N, B, H)       \
  QREG_DEF_RAWSET(N, B, H)       \
  QREG_DEF_CGET(N, B, H)
// clang-format on
// clang-format off
#define QREG_FAMILY_PC(N, B, H) \
  QREG_DEF_RAWGET(N, B, H)      \
  QREG_DEF_RAWSET(N, B, H)      \
  QREG_DEF_CGET(N, B, H)        \
  QREG_DEF_CSET(N, B, H)
// clang-format on
#define QREG_FAMILY_RAWONLY(N, B, H) QREG_DEF_RAWGET(N, B, H) QREG_DEF_RAWSET(N, B, H)
// Expands to nothing, so a row marked EXTERNAL gets no accessor from the list. Any accessor that
// is called for such a register must be written by hand, or the program will not link.
#define QREG_FAMILY_EXTERNAL(N, B, H)
// For counters that are brought up to date when read. The name is pasted into the call, so N = TB
// calls ProcessorState__GetTB, and a register can join this family only if such a function exists
// for it. The count is fetched once and kept in v, so the trigger and the instruction see the same
// number; a second fetch could return a later one. The cell serves only for its trigger list. The
// H argument is ignored in favour of lpar_PS, and no setter is made.
#define QREG_FAMILY_TIME(N, B, H)                       \
  extern "C" QREG_V(B) iGET_##N(IOPDesc* iop) {         \
    ProcessorState* L = iop->T->lpar_PS;                \
    QREG_V(B) v = (QREG_V(B))ProcessorState__Get##N(L); \
    if (Reg_Has_Read_Triggers_Inline(L->_##N.trig))     \
      Invoke_Reg_Read_Triggers(iop, L->_##N.trig, v);   \
    return v;                                           \
  }                                                     \
  extern "C" QREG_V(B) iMFGET_##N(IOPDesc* iop) { return iGET_##N(iop); }

// Each row of the list picks its generator by name: FAMILY = STD becomes QREG_FAMILY_STD(NAME,
// BITS, T), and the final T is then pasted into QH_T and QRAW_T to find the cell. A new FAMILY
// value needs a macro with the matching name. SRR1, TIR, PMC, SIMCTRL and SIMCTRL1 contain bodies
// that name the thread's own cell directly, so they suit only rows of this kind.
#define THREAD_REG(NAME, FILE_NAME, BITS, RT, FAMILY) QREG_FAMILY_##FAMILY(NAME, BITS, T)
// C selects the cell in T->processor. The IMA family belongs with these rows, since its setters
// write to the processor whatever home is passed. Its raw setter hands the IMC check the value as
// written, its cooked setter the masked one.
#define CORE_REG(NAME, FILE_NAME, BITS, FAMILY) QREG_FAMILY_##FAMILY(NAME, BITS, C)
// P selects the cell in lpar_PS for all but the raw accessors. A PVR row fits here: its
// instruction setter masks v and passes it to the raw setter of lpar_PS, and the family defines no
// thread-level raw or cooked setter. In all three row kinds the choice of family also decides what
// is absent: MSR rows get no cooked setter and no instruction accessors, and PC rows only lack the
// latter.
#define PART_REG(NAME, FILE_NAME, BITS, FAMILY) QREG_FAMILY_##FAMILY(NAME, BITS, P)
#include "registers/register_list.def"

// --- hand-written members ------------------------------------------------------

extern "C" uint64_t COOKED_GET_TIR(ThreadState* T, Register_Access_Reason) {
  // The value comes from the thread's position in its core, not from the TIR cell. Writing the
  // register changes the cell, which raw reads return, but cooked and instruction reads keep
  // giving the thread number.
  return T->thread_id_in_core;
}

// Address of the following instruction: a PC of 0x1000 and a length of 4 give 0x1004. The PC cell
// is read directly, so no read trigger fires.
extern "C" uint64_t iGET_NEXT_PC(IOPDesc* iop) { return iop->T->_PC.value + iop->length; }

// The mask keeps the index within 0 to 31 whatever is passed: 32 selects register 0 and -1 selects
// 31.
extern "C" uint64_t iGET_GPR(IOPDesc* iop, int n) { return cell_iget(iop, iop->T->_gpr[n & 31]); }

extern "C" uint64_t iGET_PCR_local(IOPDesc* iop) { return iGET_PCR(iop); }

extern "C" uint32_t Fetch_LPIDR(IOPDesc* iop) { return iGET_LPIDR(iop); }

// The generated TIME family has no setter, and an ordinary one would store into the cell, while
// the count is kept in vtime_base.
extern "C" void iSET_VTB(IOPDesc* iop, uint64_t v) {
  ProcessorState* L = iop->T->lpar_PS;
  // The old value is fetched through ProcessorState__GetVTB so that the trigger gets the count as
  // of now and not the one from the last update. It must happen before the store.
  cell_fire_write(iop, L->_VTB, ProcessorState__GetVTB(L), v);
  // Only implemented bits are stored, although the trigger above saw the full v. The setter also
  // restamps the counter and carries the value to a fused partner.
  RAW_SET_VTB(L, v & Reg_Mask(L->_VTB));
}

// The count is kept in THE_DEC and worked out by ThreadState__GetDEC; the _DEC cell is used here
// for its trigger list only. A thread without a decrementer reads as 0, and its read trigger can
// still fire.
extern "C" uint64_t iGET_DEC(IOPDesc* iop) {
  ThreadState* T = iop->T;
  uint64_t v = ThreadState__GetDEC(T);
  if (Reg_Has_Read_Triggers_Inline(T->_DEC.trig)) Invoke_Reg_Read_Triggers(iop, T->_DEC.trig, v);
  return v;
}
// Goes through iGET_DEC, so this form brings the count up to date and fires the read trigger as
// well.
extern "C" uint64_t iMFGET_DEC(IOPDesc* iop) { return iGET_DEC(iop); }

// Ordinary function around the inline test, for callers that need a symbol to link against; the
// write version below does the same.
bool Reg_Has_Read_Triggers(const Reg_Trigger_Desc* desc) {
  return Reg_Has_Read_Triggers_Inline(desc);
}
bool Reg_Has_Write_Triggers(const Reg_Trigger_Desc* desc) {
  return Reg_Has_Write_Triggers_Inline(desc);
}

// Each kind is tied to one per-thread option, 0 to undefined bits and 1 to unmodeled bits, and is
// acceptable only while that option is on. A kind outside these two is refused, so a new kind
// stays off until it gets a line here.
boolean u_acceptable_reason(ThreadState* T, int kind) {
  if (kind == 0) return TPO(T, PO_TRACK_ARCHITECTURALLY_UNDEFINED_BITS);
  if (kind == 1) return TPO(T, PO_TRACK_UNMODELED_BITS);
  return 0;
}
