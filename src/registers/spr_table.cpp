// The 1024-entry SPR table of a processor: definitions, lookups and the list
// of SPRs every processor defines.
#include <cstdio>
#include <initializer_list>

#include "foundation/alloc.h"
#include "foundation/property_list.h"
#include "foundation/utils.h"
#include "registers/spr_routines.h"

// --- lookups ---------------------------------------------------------------------

extern "C" int valid_spr_number(ProcessorState* P, int n) {
  // The upper bound is the table's own count, which QUIT_SPR_Table sets to 0, so after teardown
  // every number fails here. The table pointer is not tested, which is why the callers test it
  // themselves.
  return P && n >= 0 && n < P->number_in_spr_table;
}

// An in-range number gives an entry even if no SPR was ever defined there, so a non-null result
// does not mean the SPR exists; Valid_SPR answers that. The same warning is given for a null
// processor or an absent table.
extern "C" spr_table_entry* Index_SPR_Table(ProcessorState* P, int n) {
  if (!valid_spr_number(P, n) || !P->spr_table) {
    sim_do_warning(WARN_NORMAL, "SPR number out of range for %d", n);
    return nullptr;
  }
  return &P->spr_table[n];
}

// Accepts null, so the result of Index_SPR_Table can be passed straight in. The name belongs to
// the register descriptor, and an undefined slot has none.
extern "C" const char* SPR_Name(spr_table_entry* entry) {
  if (!entry || !entry->rdte) return nullptr;
  return entry->rdte->name;
}

// Goes through Index_SPR_Table, so an out-of-range number gives a warning as well as null.
// Find_SPR_IDX and Valid_SPR stay silent for the same number.
extern "C" const char* Find_SPR_Name(ProcessorState* P, int n) {
  return SPR_Name(Index_SPR_Table(P, n));
}

// Reports the valid flag alone. set_spre_valid can clear that flag while the descriptor and the
// routines stay in the slot, so an SPR can have a name and a size here and still not be valid.
extern "C" int Valid_SPR(ProcessorState* P, int n) {
  if (n == NO_SPR_NUMBER || !valid_spr_number(P, n) || !P->spr_table) return 0;
  return P->spr_table[n].valid;
}

// The size in bytes comes from the descriptor, not from the slot; 0 means out of range or never
// defined.
extern "C" int SPR_size(ProcessorState* P, int n) {
  spr_table_entry* e = Index_SPR_Table(P, n);
  return e && e->rdte ? e->rdte->size : 0;
}

// IDX_NONE is returned just for an out-of-range number or an absent table. A slot in range that
// was never defined returns the idx left by the zero-filled allocation, so test Valid_SPR first
// where that matters.
extern "C" SPR_IDX Find_SPR_IDX(ProcessorState* P, int n) {
  if (!valid_spr_number(P, n) || !P->spr_table) return IDX_NONE;
  return P->spr_table[n].idx;
}

// Scans upwards and ignores case, so the lowest number wins when several SPRs carry one name: with
// both DSCR rows defined, "DSCR" gives 3 and not 17. The valid flag is not looked at, so a
// switched-off SPR is still found.
extern "C" int Find_SPR_Number(ProcessorState* P, const char* name) {
  if (!P || !P->spr_table || !name) return NO_SPR_NUMBER;
  for (int n = 0; n < P->number_in_spr_table; ++n) {
    reg_desc_table_entry* d = P->spr_table[n].rdte;
    if (d && d->name && StrCaseEqual(d->name, name)) return n;
  }
  return NO_SPR_NUMBER;
}

// Keeps one callback per SPR number; a later request replaces the earlier one. Call it after the
// SPR is defined: an empty slot has no descriptor to mark as special, and Define_SPR does not add
// the mark later. The mark sits on the descriptor, so it also covers other numbers that share the
// name.
extern "C" void Request_MFSPR_Event(ProcessorState* P, int n, MFSPR_CallbackP callback) {
  if (!valid_spr_number(P, n) || !P->spr_table) return;
  spr_table_entry* e = &P->spr_table[n];
  e->mfspr_event_requested = 1;
  e->mfspr_callback = callback;
  if (e->rdte) e->rdte->special = 1;
}

// The write-side twin of Request_MFSPR_Event. The two requests have separate flags and callbacks,
// so a number can have both, but they set the same special mark on the descriptor.
extern "C" void Request_MTSPR_Event(ProcessorState* P, int n, MTSPR_CallbackP callback) {
  if (!valid_spr_number(P, n) || !P->spr_table) return;
  spr_table_entry* e = &P->spr_table[n];
  e->mtspr_event_requested = 1;
  e->mtspr_callback = callback;
  if (e->rdte) e->rdte->special = 1;
}

// Changes the flag and nothing else, so an SPR that was switched off comes back complete when
// switched on again. Raise the flag only on a defined slot, since this fills in no routines or
// descriptor. While it is down, Define_SPR treats the slot as free and would overwrite it.
void set_spre_valid(ProcessorState* P, int n, boolean flag) {
  if (valid_spr_number(P, n) && P->spr_table) P->spr_table[n].valid = flag;
}

// 25 is the SDR1 row of INIT_SPR_Table, which leaves it valid, so a call that turns it off has to
// come after that function.
void Nivra_SDR1_Enable(ProcessorState* P, boolean flag) { set_spre_valid(P, 25, flag); }

void Change_Lumet_Chip_Version(ProcessorState* P) {
  // The six numbers are valid on every chip version except the one tested here. The answer is
  // worked out afresh on each call, so call again after the version changes. Define the entries
  // first: once the flag is up, Define_SPR refuses the slot as already defined.
  boolean v = !PROCESSOR_CHIP_VERSION_IS_DD20(P);
  for (int n : {955, 956, 957, 979, 980, 981}) set_spre_valid(P, n, v);
}

extern "C" void* get_spr_register(ThreadState*, int) { return nullptr; }
void Define_Mapping_SPR(...) {}

// --- definition ---------------------------------------------------------------------

spr_table_entry* Define_SPR(ProcessorState* P, int n, SPR_IDX idx, const char* name, int size,
                            SPR_Read_FunctionP read_spr, reg_access_level_e read_level,
                            SPR_Write_FunctionP write_spr, reg_access_level_e write_level,
                            SPR_Guess_FunctionP guess_spr, SPR_Force_FunctionP force_spr) {
  // Both refusals return null and leave the table as it was, so a caller must test the result
  // before changing the entry. A bad number is an error, while a repeated definition is only a
  // warning. With no processor the printed range is [0..-1].
  if (!P || !P->spr_table || n < 0 || n >= P->number_in_spr_table) {
    sim_do_error(__FILE__, __LINE__, "SPR %s: number %d is outside the SPR table [0..%d]",
                 name ? name : "?", n, (P ? P->number_in_spr_table : 0) - 1);
    return nullptr;
  }
  spr_table_entry* e = &P->spr_table[n];
  // The first definition of a number wins. This relies on the zero-filled table, where valid
  // starts at 0, and it matters for the configured numbers, which can collide with a fixed row.
  if (e->valid) {
    sim_do_warning(WARN_NORMAL, "SPR %d (%s) is already defined", n, name ? name : "?");
    return nullptr;
  }
  e->valid = 1;
  e->idx = idx;
  e->read_spr = read_spr;
  e->write_spr = write_spr;
  e->guess_spr = guess_spr;
  e->force_spr = force_spr;
  e->read_required_access_level = read_level;
  e->write_required_access_level = write_level;
  // Starts cleared for every SPR; a caller that needs it set changes the returned entry.
  e->spr_64bit_only = 0;
  // Descriptors are found by name, so numbers defined under one name share a single descriptor: 17
  // and 3 are both "DSCR". Type and size are used only when the descriptor is created; a later row
  // with the same name does not change them.
  reg_desc_table_entry* d = Find_Register_Table_Entry_By_Name(&P->rdt, name);
  if (!d)
    d = Register_Table_Entry(&P->rdt, name, size == 4 ? RT_Reg32 : RT_Reg64, size, n, RO_Other, 0);
  // With a shared descriptor the last definition sets the number: "DSCR" is defined at 17 and then
  // at 3, so its item_number ends as 3. The table slots themselves keep their own numbers.
  d->item_number = n;
  e->rdte = d;
  return e;
}

// Has the same checks and null returns as Define_SPR, with the size fixed at 8, so a descriptor
// created here is an RT_Reg64.
spr_table_entry* Define_SPR64(ProcessorState* P, int n, SPR_IDX idx, const char* name,
                              SPR_Read_FunctionP read_spr, reg_access_level_e read_level,
                              SPR_Write_FunctionP write_spr, reg_access_level_e write_level,
                              SPR_Guess_FunctionP guess_spr, SPR_Force_FunctionP force_spr) {
  return Define_SPR(P, n, idx, name, 8, read_spr, read_level, write_spr, write_level, guess_spr,
                    force_spr);
}

// Clearing the pointer and the count makes the lookups reject every number afterwards and lets a
// second call do nothing. The descriptors live in the processor's register table and are not freed
// here.
void QUIT_SPR_Table(ProcessorState* P) {
  if (!P) return;
  if (P->spr_table) pelko_free(P->spr_table, __FILE__, __LINE__);
  P->spr_table = nullptr;
  P->number_in_spr_table = 0;
}

// --- slot adapters -------------------------------------------------------------------

namespace {

using spr_slot::Fo;
using spr_slot::G;
using spr_slot::R;
using spr_slot::W;

// Registers whose accessors live in processor control.
uint64_t g_TB(ThreadState* T, Register_Access_Reason) { return ProcessorState__GetTB(T->lpar_PS); }
// The g_ and f_ adapters fill the guess and force slots of a row. They take a thread and not an
// instruction, and call no register triggers themselves. The time base is reached through lpar_PS,
// so a change is seen by every thread with the same lpar_PS.
void f_TB(ThreadState* T, uint64_t v, Register_Access_Reason) {
  ProcessorState__SetTB(T->lpar_PS, v);
}
uint64_t g_TBU(ThreadState* T, Register_Access_Reason) {
  return ProcessorState__GetTBU(T->lpar_PS);
}
void f_TBU(ThreadState* T, uint64_t v, Register_Access_Reason) {
  ProcessorState__SetTBU(T->lpar_PS, v);
}
uint64_t g_TBL(ThreadState* T, Register_Access_Reason) {
  return ProcessorState__GetTBL(T->lpar_PS);
}
void f_TBL(ThreadState* T, uint64_t v, Register_Access_Reason) {
  ProcessorState__SetTBL(T->lpar_PS, v);
}
uint64_t g_HDEC(ThreadState* T, Register_Access_Reason) {
  return ProcessorState__GetHDEC(T->lpar_PS);
}
// Cuts the value to the mask of the _HDEC cell, just as w_HDEC does, so a forced value and one
// written by an instruction keep the same bits.
void f_HDEC(ThreadState* T, uint64_t v, Register_Access_Reason) {
  ProcessorState__SetHDEC(T->lpar_PS, v & mask64(T->lpar_PS->_HDEC));
}
uint64_t g_VTB(ThreadState* T, Register_Access_Reason) {
  return ProcessorState__GetVTB(T->lpar_PS);
}
void f_VTB(ThreadState* T, uint64_t v, Register_Access_Reason) {
  ProcessorState__SetVTB(T->lpar_PS, v);
}
// PURR, SPURR and TFMR are kept per thread, so these adapters use T itself and not lpar_PS.
uint64_t g_PURR(ThreadState* T, Register_Access_Reason) { return RAW_GET_PURR(T); }
void f_PURR(ThreadState* T, uint64_t v, Register_Access_Reason) {
  RAW_SET_PURR(T, v & mask64(T->_PURR));
}
uint64_t g_SPURR(ThreadState* T, Register_Access_Reason) { return RAW_GET_SPURR(T); }
void f_SPURR(ThreadState* T, uint64_t v, Register_Access_Reason) {
  RAW_SET_SPURR(T, v & mask64(T->_SPURR));
}
uint64_t g_TFMR(ThreadState* T, Register_Access_Reason) { return RAW_GET_TFMR(T); }
void f_TFMR(ThreadState* T, uint64_t v, Register_Access_Reason) {
  RAW_SET_TFMR(T, v & mask64(T->_TFMR));
}
// Unlike the adapters above, the TSRL pair hands the access reason on, because the cooked
// accessors take it as an argument.
uint64_t g_TSRL(ThreadState* T, Register_Access_Reason r) { return COOKED_GET_TSRL(T, r); }
void f_TSRL(ThreadState* T, uint64_t v, Register_Access_Reason r) { COOKED_SET_TSRL(T, v, r); }
// tFORCE_PVR takes no access reason, so this adapter drops it to fit the force slot of the PVR
// row.
void f_PVR(ThreadState* T, uint64_t v, Register_Access_Reason) { tFORCE_PVR(T, v); }

// The triggers run before the store, so they get both the old and the new value. The old one comes
// from ThreadState__GetDEC and not from the cell. The triggers see v as the instruction gave it;
// only the stored value is masked.
void w_DEC(IOPDesc* iop, uint64_t v) {
  ThreadState* T = iop->T;
  cell_fire_write(iop, T->_DEC, ThreadState__GetDEC(T), v);
  ThreadState__SetDEC(T, v & mask64(T->_DEC));
}
// The register belongs to the partition's processor state, but its triggers are fired for the
// instruction of the writing thread. As in w_DEC, the old value has to be fetched before the
// store.
void w_HDEC(IOPDesc* iop, uint64_t v) {
  ProcessorState* L = iop->T->lpar_PS;
  cell_fire_write(iop, L->_HDEC, ProcessorState__GetHDEC(L), v);
  ProcessorState__SetHDEC(L, v & mask64(L->_HDEC));
}
// The counter is read once, so the triggers and the instruction get the same value; a second read
// could differ. The boolean argument is not touched.
uint64_t r_PURR(IOPDesc* iop, boolean*) {
  ThreadState* T = iop->T;
  uint64_t v = RAW_GET_PURR(T);
  if (Reg_Has_Read_Triggers_Inline(T->_PURR.trig)) Invoke_Reg_Read_Triggers(iop, T->_PURR.trig, v);
  return v;
}
// Fires the triggers with the unmasked value while the old one can still be read, then stores the
// masked value.
void w_PURR(IOPDesc* iop, uint64_t v) {
  ThreadState* T = iop->T;
  cell_fire_write(iop, T->_PURR, RAW_GET_PURR(T), v);
  RAW_SET_PURR(T, v & mask64(T->_PURR));
}
// Follows r_PURR: one raw read serves both the triggers and the result.
uint64_t r_SPURR(IOPDesc* iop, boolean*) {
  ThreadState* T = iop->T;
  uint64_t v = RAW_GET_SPURR(T);
  if (Reg_Has_Read_Triggers_Inline(T->_SPURR.trig))
    Invoke_Reg_Read_Triggers(iop, T->_SPURR.trig, v);
  return v;
}
void w_SPURR(IOPDesc* iop, uint64_t v) {
  ThreadState* T = iop->T;
  cell_fire_write(iop, T->_SPURR, RAW_GET_SPURR(T), v);
  RAW_SET_SPURR(T, v & mask64(T->_SPURR));
}
// Reads of the IAR row give the next PC, while its write, guess and force slots work on the PC.
uint64_t r_NEXT_PC(IOPDesc* iop, boolean*) { return iGET_NEXT_PC(iop); }

constexpr reg_access_level_e NONE_ = RAL_none, ULTRA = RAL_ultra, HYPER = RAL_hyper,
                             SUPER = RAL_super, USER = RAL_user;

// Standard rows: iGET/iSET accessors with tGUESS/tFORCE.
#define STD_ROW(P, n, IDX, NAME, SIZE, RL, WL, REG)                                        \
  Define_SPR(P, n, IDX, NAME, SIZE, R<iGET_##REG>, RL, W<iSET_##REG>, WL, G<tGUESS_##REG>, \
             Fo<tFORCE_##REG>)

// Property-defined SPR number, checked against the table before use.
int configured_spr_number(ProcessorState* P, PropertyList* plist, const char* key, bool* ok) {
  // Without a property list the number is 0, which passes the check. The value arrives unsigned,
  // so the cast brings out a negative setting such as -1, and the error prints it as -1. With 1024
  // entries, 1023 is accepted and 1024 is refused.
  uint64_t v = plist ? get_plist_int(plist, "processor", P->core_id, key) : 0;
  if ((int64_t)v < 0 || v >= SPR_TABLE_SIZE) {
    sim_do_error(__FILE__, __LINE__,
                 "processor/%s: SPR number %ld is outside the SPR table [0..%d]", key,
                 (long)(int64_t)v, SPR_TABLE_SIZE - 1);
    *ok = false;
    // -1 tells INIT_SPR_Table to skip the row. ok is only ever cleared, never set again, so one
    // flag can collect the result of several calls.
    return -1;
  }
  return (int)v;
}

}  // namespace

// Allocates the table, reads the configured numbers, then defines the rows. A bad number does not
// stop it: the row is skipped, the others are still defined and -1 is returned at the end. A row
// refused as a duplicate only warns and does not change the result. The table stays allocated on
// failure, so QUIT_SPR_Table is still needed.
int INIT_SPR_Table(ProcessorState* P, PropertyList* plist) {
  // Must be set before the first row, since Define_SPR checks each number against this count.
  P->number_in_spr_table = SPR_TABLE_SIZE;
  P->spr_table = (spr_table_entry*)pelko_zalloc(sizeof(spr_table_entry) * SPR_TABLE_SIZE,
                                                sizeof(spr_table_entry), "spr_table_entry",
                                                __FILE__, __LINE__);
  bool ok = true;
  int pid = configured_spr_number(P, plist, "pid_spr_number", &ok);
  int pir = configured_spr_number(P, plist, "pir_spr_number", &ok);
  int siar = configured_spr_number(P, plist, "siar_spr_number", &ok);
  int trig0 = configured_spr_number(P, plist, "trig0_spr_number", &ok);
  // A refused number is stored as -1 here, so users of this field have to allow for it.
  P->pir_spr_number = pir;
  // Numbers derived from a configured one are checked too; a bad one is reported and skipped.
  auto derived = [&](int base, int delta, const char* what) {
    // A base of -1 has already been reported, so it passes through without a second error. For
    // example, siar 796 gives USIAR 780, but siar 10 gives -6 and is refused; trig0 1022 gives
    // TRIG1 1023 and a refused TRIG2 at 1024.
    int n = base < 0 ? -1 : base + delta;
    if (base >= 0 && (n < 0 || n >= SPR_TABLE_SIZE)) {
      // The message picks the property name by the sign of delta. This holds as long as only siar
      // has a negative offset, so a new derived number may need its own name here.
      sim_do_error(__FILE__, __LINE__,
                   "SPR %s: number %d (from processor/%s) is outside the SPR table [0..%d]", what,
                   n, delta < 0 ? "siar_spr_number" : "trig0_spr_number", SPR_TABLE_SIZE - 1);
      ok = false;
      return -1;
    }
    return n;
  };
  int usiar = derived(siar, -16, "USIAR");
  int trig1 = derived(trig0, 1, "TRIG1");
  int trig2 = derived(trig0, 2, "TRIG2");

  const bool user_tb = PO(P, PO_USER_CAN_READ_TB);
  spr_table_entry* e;

  Define_SPR(P, 1, IDX_XER, "XER", 8, MF_XER, USER, MT_XER, USER, G<tGUESS_XER>, Fo<tFORCE_XER>);
  STD_ROW(P, 8, IDX_LR, "LR", 8, USER, USER, LR);
  STD_ROW(P, 9, IDX_CTR, "CTR", 8, USER, USER, CTR);
  Define_SPR(P, 256, IDX_VRSAVE, "VRSAVE", 4, MF_VRSAVE, USER, MT_VRSAVE, USER, G<tGUESS_VRSAVE>,
             Fo<tFORCE_VRSAVE>);
  // A second number for SPRG3: it reads, guesses and forces the same register but has a descriptor
  // of its own, because the name differs.
  if (PO(P, PO_USPRG3_RO))
    Define_SPR(P, 259, IDX_SPRG3_ro, "SPRG3_ro", 8, R<iGET_SPRG3>, USER, MT_SPRG3_RO, USER,
               G<tGUESS_SPRG3>, Fo<tFORCE_SPRG3>);
  e = Define_SPR(P, 287, IDX_PVR, "PVR", 4, R<iMFGET_PVR>, SUPER, MT_PVR, SUPER, G<tGUESS_PVR>,
                 f_PVR);
  // Without this option the write slot is emptied after the definition; with it, MT_PVR stays. e
  // is null if the row was refused. Forcing the value through f_PVR works either way.
  if (e && !PO(P, PO_WRITE_ONLY_SPR_IGNORE)) e->write_spr = nullptr;
  if (pid >= 0)
    Define_SPR(P, pid, IDX_PID, "PIDR", 4, R<iMFGET_PIDR>, SUPER, MT_PIDR, SUPER, G<tGUESS_PIDR>,
               Fo<tFORCE_PIDR>);
  if (pir >= 0) {
    e = Define_SPR(P, pir, IDX_PIR, "PIR", 4, R<iGET_PIR>, SUPER, MT_PIR, SUPER, G<tGUESS_PIR>,
                   Fo<tFORCE_PIR>);
    // The write routine is kept if either option is on: one for ignored writes, the other for a
    // writable PIR. Only with both off is the slot emptied.
    if (e && !PO(P, PO_WRITE_ONLY_SPR_IGNORE) && !PO(P, PO_PIR_IS_WRITABLE)) e->write_spr = nullptr;
  }
  STD_ROW(P, 26, IDX_SRR0, "SRR0", 8, SUPER, SUPER, SRR0);
  Define_SPR(P, 27, IDX_SRR1, "SRR1", 8, MF_SRR1, SUPER, MT_SRR1, SUPER, G<tGUESS_SRR1>,
             Fo<tFORCE_SRR1>);
  Define_SPR(P, 28, IDX_CFAR, "CFAR", 8, R<iGET_CFAR>, SUPER, MT_CFAR, SUPER, G<tGUESS_CFAR>,
             Fo<tFORCE_CFAR>);
  STD_ROW(P, 272, IDX_SPRG0, "SPRG0", 8, SUPER, SUPER, SPRG0);
  STD_ROW(P, 273, IDX_SPRG1, "SPRG1", 8, SUPER, SUPER, SPRG1);
  STD_ROW(P, 274, IDX_SPRG2, "SPRG2", 8, SUPER, SUPER, SPRG2);
  // The option lowers just the read level; writing SPRG3 stays at supervisor level in both cases.
  STD_ROW(P, 275, IDX_SPRG3, "SPRG3", 8, PO(P, PO_SPRG3_USER_RO) ? USER : SUPER, SUPER, SPRG3);
  STD_ROW(P, 18, IDX_DSISR, "DSISR", 4, SUPER, SUPER, DSISR);
  STD_ROW(P, 19, IDX_DAR, "DAR", 8, SUPER, SUPER, DAR);
  Define_SPR(P, 464, IDX_PTCR, "PTCR", 8, R<iGET_PTCR>, HYPER, MT_PTCR, HYPER, G<tGUESS_PTCR>,
             Fo<tFORCE_PTCR>);
  STD_ROW(P, 816, IDX_ASDR, "ASDR", 8, HYPER, HYPER, ASDR);
  // Always defined as valid; Nivra_SDR1_Enable switches it off or on later.
  Define_SPR(P, 25, IDX_SDR1, "SDR1", 8, R<iGET_SDR1>, HYPER, MT_SDR1, HYPER, G<tGUESS_SDR1>,
             Fo<tFORCE_SDR1>);
  // This row has no guess or force routine, so code that uses those slots must test them for null.
  Define_SPR(P, 158, IDX_GSR, "GSR", 8, MF_GSR, SUPER, MT_GSR, SUPER, nullptr, nullptr);
  STD_ROW(P, 306, IDX_HDSISR, "HDSISR", 4, HYPER, HYPER, HDSISR);
  STD_ROW(P, 307, IDX_HDAR, "HDAR", 8, HYPER, HYPER, HDAR);
  Define_SPR(P, 1008, IDX_HID0, "HID", 8, R<iMFGET_HID>, HYPER, W<iSET_HID>, HYPER, G<tGUESS_HID>,
             Fo<tFORCE_HID>);
  // Shares the name "PPR", and so the descriptor, with number 896 below, but has its own idx and
  // routines. Tell the two apart by number or idx, not by name.
  Define_SPR(P, 898, IDX_PPR32, "PPR", 8, MF_PPR32, USER, MT_PPR32, USER, G<tGUESS_PPR32>,
             Fo<tFORCE_PPR32>);
  if (user_tb) {
    // With user reads allowed, number 268 has no write routine at all and its write level is
    // NONE_.
    Define_SPR(P, 268, IDX_TB, "TB", 8, MF_TB, USER, nullptr, NONE_, g_TB, f_TB);
    Define_SPR(P, 269, IDX_TBU_ro, "TBU_ro", 4, MF_TBU, USER, MT_TBU_RO, USER, g_TBU, f_TBU);
  } else {
    Define_SPR(P, 268, IDX_TB, "TB", 8, MF_TB, SUPER, MT_TB, HYPER, g_TB, f_TB);
    // This layout makes 269 writable and gives it IDX_TBU, but the name stays "TBU_ro", which
    // keeps its descriptor separate from that of 285, "TBU".
    Define_SPR(P, 269, IDX_TBU, "TBU_ro", 4, MF_TBU, SUPER, MT_TBU, HYPER, g_TBU, f_TBU);
  }
  // One read routine serves both 284 and 285; the write, guess and force routines are separate.
  Define_SPR(P, 284, IDX_TBL, "TBL", 4, MF_TBL_TBU, SUPER, MT_TBL, SUPER, g_TBL, f_TBL);
  Define_SPR(P, 285, IDX_TBU, "TBU", 4, MF_TBL_TBU, SUPER, MT_TBU, HYPER, g_TBU, f_TBU);
  Define_SPR(P, 22, IDX_DEC, "DEC", 8, MF_DEC, SUPER, w_DEC, SUPER, PGUESS_DEC, PFORCE_DEC);
  STD_ROW(P, 304, IDX_HSPRG0, "HSPRG0", 8, HYPER, HYPER, HSPRG0);
  STD_ROW(P, 305, IDX_HSPRG1, "HSPRG1", 8, HYPER, HYPER, HSPRG1);
  Define_SPR(P, 310, IDX_HDEC, "HDEC", 8, MF_HDEC, HYPER, w_HDEC, HYPER, g_HDEC, f_HDEC);
  STD_ROW(P, 314, IDX_HSRR0, "HSRR0", 8, HYPER, HYPER, HSRR0);
  Define_SPR(P, 315, IDX_HSRR1, "HSRR1", 8, MF_HSRR1, HYPER, MT_HSRR1, HYPER, G<tGUESS_HSRR1>,
             Fo<tFORCE_HSRR1>);
  STD_ROW(P, 313, IDX_HRMOR, "HRMOR", 8, HYPER, HYPER, HRMOR);
  STD_ROW(P, 496, IDX_USPRG0, "USPRG0", 8, ULTRA, ULTRA, USPRG0);
  STD_ROW(P, 497, IDX_USPRG1, "USPRG1", 8, ULTRA, ULTRA, USPRG1);
  STD_ROW(P, 505, IDX_URMOR, "URMOR", 8, ULTRA, ULTRA, URMOR);
  STD_ROW(P, 506, IDX_USRR0, "USRR0", 8, ULTRA, ULTRA, USRR0);
  STD_ROW(P, 507, IDX_USRR1, "USRR1", 8, ULTRA, ULTRA, USRR1);
  STD_ROW(P, 511, IDX_SMFCTRL, "SMFCTRL", 8, ULTRA, ULTRA, SMFCTRL);
  Define_SPR(P, 318, IDX_LPCR, "LPCR", 8, MF_LPCR, HYPER, MT_LPCR, HYPER, G<tGUESS_LPCR>,
             Fo<tFORCE_LPCR>);
  Define_SPR(P, 319, IDX_LPIDR, "LPIDR", 4, R<iGET_LPIDR>, HYPER, MT_LPIDR, HYPER, G<tGUESS_LPIDR>,
             Fo<tFORCE_LPIDR>);
  Define_SPR(P, 338, IDX_PCR, "PCR", 8, R<iGET_PCR>, HYPER, MT_PCR, HYPER, G<tGUESS_PCR>,
             Fo<tFORCE_PCR>);
  STD_ROW(P, 339, IDX_HEIR, "HEIR", 4, HYPER, HYPER, HEIR);
  Define_SPR(P, 187, IDX_CIABR, "CIABR", 8, R<iMFGET_CIABR>, HYPER, W<iSET_CIABR>, HYPER,
             G<tGUESS_CIABR>, Fo<tFORCE_CIABR>);
  Define_SPR(P, 180, IDX_DAWR0, "DAWR0", 8, MF_DAWR0, HYPER, MT_DAWR0, HYPER, G<tGUESS_DAWR0>,
             Fo<tFORCE_DAWR0>);
  Define_SPR(P, 188, IDX_DAWRX0, "DAWRX0", 8, MF_DAWRX0, HYPER, MT_DAWRX0, HYPER, G<tGUESS_DAWRX0>,
             Fo<tFORCE_DAWRX0>);
  Define_SPR(P, 29, IDX_AMR, "AMR", 8, R<iMFGET_AMR>, SUPER, MT_AMR, SUPER, G<tGUESS_AMR>,
             Fo<tFORCE_AMR>);
  Define_SPR(P, 349, IDX_AMOR, "AMOR", 8, R<iGET_AMOR>, HYPER, MT_AMOR, HYPER, G<tGUESS_AMOR>,
             Fo<tFORCE_AMOR>);
  // Another number for AMR, with the same idx, write, guess and force routines as 29. The read
  // routine and the access levels differ, and the name gives it its own descriptor.
  Define_SPR(P, 13, IDX_AMR, "UAMR", 8, MF_UAMR, USER, MT_AMR, USER, G<tGUESS_AMR>, Fo<tFORCE_AMR>);
  Define_SPR(P, 157, IDX_UAMOR, "UAMOR", 8, R<iGET_UAMOR>, SUPER, MT_UAMOR, SUPER, G<tGUESS_UAMOR>,
             Fo<tFORCE_UAMOR>);
  Define_SPR(P, 61, IDX_IAMR, "IAMR", 8, R<iGET_IAMR>, SUPER, MT_IAMR, SUPER, G<tGUESS_IAMR>,
             Fo<tFORCE_IAMR>);
  Define_SPR(P, 799, IDX_IMC, "IMC", 8, MF_IMC, HYPER, MT_IMC, HYPER, G<tGUESS_IMC>,
             Fo<tFORCE_IMC>);
  // Numbers 136 and 152 share their guess and force routines, so both show the same CTRL value
  // outside instruction execution.
  Define_SPR(P, 136, IDX_CTRL_ro, "CTRL_ro", 4, MF_CTRL_RO, USER, MT_CTRL_RO, USER, GUESS_CTRL,
             FORCE_CTRL);
  Define_SPR(P, 152, IDX_CTRL, "CTRL", 4, MF_CTRL, USER, MT_CTRL, SUPER, GUESS_CTRL, FORCE_CTRL);
  Define_SPR(P, 896, IDX_TSRL, "PPR", 8, MF_PPR, USER, MT_PPR, USER, g_TSRL, f_TSRL);
  Define_SPR(P, 897, IDX_TSR1, "TSR1", 8, nullptr, USER, nullptr, USER, PGUESS_TSR1, PFORCE_TSR1);
  Define_SPR(P, 921, IDX_TSCR, "TSCR", 4, R<iMFGET_TSCR>, HYPER, W<iSET_TSCR>, HYPER,
             G<tGUESS_TSCR>, Fo<tFORCE_TSCR>);
  Define_SPR(P, 922, IDX_TST, "TTR", 8, R<iMFGET_TST>, HYPER, W<iSET_TST>, HYPER, G<tGUESS_TST>,
             Fo<tFORCE_TST>);
  if (siar >= 0)
    Define_SPR(P, siar, IDX_SIAR, "SIAR", 8, MF_SIAR, SUPER, MT_SIAR, SUPER, G<tGUESS_SIAR>,
               Fo<tFORCE_SIAR>);
  // Guess and force go to SIAR, so this number has no storage of its own there. It is skipped if
  // siar was refused or lies below 16.
  if (usiar >= 0)
    Define_SPR(P, usiar, IDX_USIAR, "USIAR", 8, MF_USIAR, USER, MT_USIAR, USER, G<tGUESS_SIAR>,
               Fo<tFORCE_SIAR>);
  Define_SPR(P, 797, IDX_SDAR, "SDAR", 8, MF_SDAR, SUPER, MT_SDAR, SUPER, G<tGUESS_SDAR>,
             Fo<tFORCE_SDAR>);
  Define_SPR(P, 781, IDX_USDAR, "USDAR", 8, MF_USDAR, USER, MT_USDAR, USER, G<tGUESS_SDAR>,
             Fo<tFORCE_SDAR>);
  Define_SPR(P, 795, IDX_MMCR0, "MMCR0", 8, MF_MMCR0, SUPER, MT_MMCR0, SUPER, G<tGUESS_MMCR0>,
             Fo<tFORCE_MMCR0>);
  Define_SPR(P, 798, IDX_MMCR1, "MMCR1", 8, MF_MMCR1, SUPER, MT_MMCR1, SUPER, G<tGUESS_MMCR1>,
             Fo<tFORCE_MMCR1>);
  // The user-level numbers of the performance monitor follow one pattern: read and write routines
  // of their own, with the guess and force routines of the supervisor register.
  Define_SPR(P, 779, IDX_UMMCR0, "UMMCR0", 8, MF_UMMCR0, USER, MT_UMMCR0, USER, G<tGUESS_MMCR0>,
             Fo<tFORCE_MMCR0>);
  Define_SPR(P, 782, IDX_UMMCR1, "UMMCR1", 8, MF_UMMCR1, USER, MT_UMMCR1, USER, G<tGUESS_MMCR1>,
             Fo<tFORCE_MMCR1>);
  // The PMC guess and force routines already have the slot's signature, so they are passed
  // directly, without the G and Fo wrappers. The UPMC rows reuse them.
  Define_SPR(P, 787, IDX_PMC1, "PMC1", 4, MF_PMC1, SUPER, MT_PMC1, SUPER, PGUESS_PMC1, PFORCE_PMC1);
  Define_SPR(P, 788, IDX_PMC2, "PMC2", 4, MF_PMC2, SUPER, MT_PMC2, SUPER, PGUESS_PMC2, PFORCE_PMC2);
  Define_SPR(P, 789, IDX_PMC3, "PMC3", 4, MF_PMC3, SUPER, MT_PMC3, SUPER, PGUESS_PMC3, PFORCE_PMC3);
  Define_SPR(P, 790, IDX_PMC4, "PMC4", 4, MF_PMC4, SUPER, MT_PMC4, SUPER, PGUESS_PMC4, PFORCE_PMC4);
  Define_SPR(P, 771, IDX_UPMC1, "UPMC1", 4, MF_UPMC1, USER, MT_UPMC1, USER, PGUESS_PMC1,
             PFORCE_PMC1);
  Define_SPR(P, 772, IDX_UPMC2, "UPMC2", 4, MF_UPMC2, USER, MT_UPMC2, USER, PGUESS_PMC2,
             PFORCE_PMC2);
  Define_SPR(P, 773, IDX_UPMC3, "UPMC3", 4, MF_UPMC3, USER, MT_UPMC3, USER, PGUESS_PMC3,
             PFORCE_PMC3);
  Define_SPR(P, 774, IDX_UPMC4, "UPMC4", 4, MF_UPMC4, USER, MT_UPMC4, USER, PGUESS_PMC4,
             PFORCE_PMC4);
  Define_SPR(P, 786, IDX_MMCRA, "MMCRA", 8, MF_MMCRA, SUPER, MT_MMCRA, SUPER, G<tGUESS_MMCRA>,
             Fo<tFORCE_MMCRA>);
  Define_SPR(P, 770, IDX_UMMCRA, "UMMCRA", 8, MF_UMMCRA, USER, MT_UMMCRA, USER, G<tGUESS_MMCRA>,
             Fo<tFORCE_MMCRA>);
  Define_SPR(P, 791, IDX_PMC5, "PMC5", 4, MF_PMC5, SUPER, MT_PMC5, SUPER, PGUESS_PMC5, PFORCE_PMC5);
  Define_SPR(P, 792, IDX_PMC6, "PMC6", 4, MF_PMC6, SUPER, MT_PMC6, SUPER, PGUESS_PMC6, PFORCE_PMC6);
  Define_SPR(P, 775, IDX_UPMC5, "UPMC5", 4, MF_UPMC5, USER, MT_UPMC5, USER, PGUESS_PMC5,
             PFORCE_PMC5);
  Define_SPR(P, 776, IDX_UPMC6, "UPMC6", 4, MF_UPMC6, USER, MT_UPMC6, USER, PGUESS_PMC6,
             PFORCE_PMC6);
  Define_SPR(P, 784, IDX_SIER, "SIER", 8, MF_SIER, SUPER, MT_SIER, SUPER, G<tGUESS_SIER>,
             Fo<tFORCE_SIER>);
  Define_SPR(P, 785, IDX_MMCR2, "MMCR2", 8, MF_MMCR2, SUPER, MT_MMCR2, SUPER, G<tGUESS_MMCR2>,
             Fo<tFORCE_MMCR2>);
  // Carries the same name as 784 and so shares its descriptor, but has its own idx. Number 769
  // below shares both name and idx with 785.
  Define_SPR(P, 768, IDX_SIER_ro, "SIER", 8, MF_USIER, USER, MT_USIER, USER, G<tGUESS_SIER>,
             Fo<tFORCE_SIER>);
  Define_SPR(P, 769, IDX_MMCR2, "MMCR2", 8, MF_UMMCR2, USER, MT_UMMCR2, USER, G<tGUESS_MMCR2>,
             Fo<tFORCE_MMCR2>);
  Define_SPR(P, 309, IDX_PURR, "PURR", 8, r_PURR, SUPER, w_PURR, HYPER, g_PURR, f_PURR);
  Define_SPR(P, 1006, IDX_TRACE, "TRACE", 8, MF_TRACE, USER, W<iSET_TRACE>, USER, G<tGUESS_TRACE>,
             Fo<tFORCE_TRACE>);
  Define_SPR(P, 884, IDX_PMCR, "PMCR", 8, R<iMFGET_PMCR>, HYPER, MT_PMCR, HYPER, G<tGUESS_PMCR>,
             Fo<tFORCE_PMCR>);
  Define_SPR(P, 885, IDX_RWMR, "RWMR", 8, R<iMFGET_RWMR>, HYPER, MT_RWMR, HYPER, G<tGUESS_RWMR>,
             Fo<tFORCE_RWMR>);
  Define_SPR(P, 283, IDX_CIR, "CIR", 4, R<iGET_CIR>, SUPER, MT_CIR, USER, G<tGUESS_CIR>,
             Fo<tFORCE_CIR>);
  Define_SPR(P, 308, IDX_SPURR, "SPURR", 8, r_SPURR, SUPER, w_SPURR, HYPER, g_SPURR, f_SPURR);
  Define_SPR(P, 851, IDX_MMCRC, "MMCRC", 8, R<iMFGET_MMCRC>, HYPER, W<iSET_MMCRC>, HYPER,
             G<tGUESS_MMCRC>, Fo<tFORCE_MMCRC>);
  Define_SPR(P, 848, IDX_ICR, "ICR", 8, R<iMFGET_ICR>, SUPER, W<iSET_ICR>, HYPER, G<tGUESS_ICR>,
             Fo<tFORCE_ICR>);
  Define_SPR(P, 849, IDX_VTB, "VTB", 8, R<iMFGET_VTB>, SUPER, W<iSET_VTB>, HYPER, g_VTB, f_VTB);
  Define_SPR(P, 850, IDX_LDBAR, "LDBAR", 8, R<iMFGET_LDBAR>, HYPER, W<iSET_LDBAR>, HYPER,
             G<tGUESS_LDBAR>, Fo<tFORCE_LDBAR>);
  Define_SPR(P, 853, IDX_PMSR, "PMSR", 8, MF_PMSR, SUPER, MT_PMSR, SUPER, G<tGUESS_PMSR>,
             Fo<tFORCE_PMSR>);
  Define_SPR(P, 144, IDX_TIDR, "TIDR", 8, R<iMFGET_TIDR>, SUPER, W<iSET_TIDR>, SUPER,
             G<tGUESS_TIDR>, Fo<tFORCE_TIDR>);
  Define_SPR(P, 276, IDX_SCOMC, "SCOMC", 8, R<iGET_SCOMC>, HYPER, MT_SCOMC, HYPER, G<tGUESS_SCOMC>,
             Fo<tFORCE_SCOMC>);
  Define_SPR(P, 277, IDX_SCOMD, "SCOMD", 8, MF_SCOMD, HYPER, MT_SCOMD, HYPER, G<tGUESS_SCOMD>,
             Fo<tFORCE_SCOMD>);
  Define_SPR(P, 286, IDX_TB40, "TB40", 8, MF_TB40, SUPER, MT_TB40, SUPER, PGUESS_TB40, PFORCE_TB40);
  Define_SPR(P, 17, IDX_DSCR, "DSCR", 8, MF_DSCR, SUPER, MT_DSCR, SUPER, G<tGUESS_DSCR>,
             Fo<tFORCE_DSCR>);
  // The user-level number of DSCR. It shares idx, descriptor, guess and force with 17; only the
  // read and write routines and their levels differ.
  Define_SPR(P, 3, IDX_DSCR, "DSCR", 8, MF_UDSCR, USER, MT_UDSCR, USER, G<tGUESS_DSCR>,
             Fo<tFORCE_DSCR>);
  Define_SPR(P, 317, IDX_TFMR, "TFMR", 8, MF_TFMR, HYPER, MT_TFMR, HYPER, g_TFMR, f_TFMR);
  Define_SPR(P, 336, IDX_HMER, "HMER", 8, R<iGET_HMER>, HYPER, MT_HMER, HYPER, G<tGUESS_HMER>,
             Fo<tFORCE_HMER>);
  Define_SPR(P, 337, IDX_HMEER, "HMEER", 8, R<iGET_HMEER>, HYPER, MT_HMEER, HYPER, G<tGUESS_HMEER>,
             Fo<tFORCE_HMEER>);
  // The three TRIG rows take consecutive numbers from trig0 and share one read and one write
  // routine, while guess and force are separate for each. Each row has its own guard, so a trig0
  // near the end of the table still gets the rows that fit.
  if (trig0 >= 0)
    Define_SPR(P, trig0, IDX_TRIG0, "TRIG0", 8, MF_TRIG, SUPER, MT_TRIG, SUPER, G<tGUESS_TRIG0>,
               Fo<tFORCE_TRIG0>);
  if (trig1 >= 0)
    Define_SPR(P, trig1, IDX_TRIG1, "TRIG1", 8, MF_TRIG, SUPER, MT_TRIG, SUPER, G<tGUESS_TRIG1>,
               Fo<tFORCE_TRIG1>);
  if (trig2 >= 0)
    Define_SPR(P, trig2, IDX_TRIG2, "TRIG2", 8, MF_TRIG, SUPER, MT_TRIG, SUPER, G<tGUESS_TRIG2>,
               Fo<tFORCE_TRIG2>);
  if (PO(P, PO_IAR))
    Define_SPR(P, 882, IDX_IAR, "IAR", 8, r_NEXT_PC, HYPER, W<iSET_PC>, HYPER, G<tGUESS_PC>,
               Fo<tFORCE_PC>);
  Define_SPR(P, 128, IDX_TFHAR, "TFHAR", 8, MF_TFHAR, USER, MT_TFHAR, USER, G<tGUESS_TFHAR>,
             Fo<tFORCE_TFHAR>);
  Define_SPR(P, 129, IDX_TFIAR, "TFIAR", 8, MF_TFIAR, USER, MT_TFIAR, USER, G<tGUESS_TFIAR>,
             Fo<tFORCE_TFIAR>);
  Define_SPR(P, 130, IDX_TEXASR, "TEXASR", 8, MF_TEXASR, USER, MT_TEXASR, USER, G<tGUESS_TEXASR>,
             PFORCE_TEXASR);
  // Uses the idx of TEXASR but a name, and so a descriptor, of its own, along with separate guess
  // and force routines.
  Define_SPR(P, 131, IDX_TEXASR, "TEXASRU", 8, MF_TEXASRU, USER, MT_TEXASRU, USER, PGUESS_TEXASRU,
             PFORCE_TEXASRU);
  Define_SPR(P, 815, IDX_TAR, "TAR", 8, MF_TAR, USER, MT_TAR, USER, G<tGUESS_TAR>, Fo<tFORCE_TAR>);
  Define_SPR(P, 895, IDX_WORT, "WORT", 4, R<iGET_WORT>, SUPER, MT_WORT, SUPER, G<tGUESS_WORT>,
             Fo<tFORCE_WORT>);
  Define_SPR(P, 813, IDX_LMRR, "LMRR", 8, MF_LMRR, USER, MT_LMRR, USER, G<tGUESS_LMRR>,
             Fo<tFORCE_LMRR>);
  Define_SPR(P, 814, IDX_LMSER, "LMSER", 8, MF_LMSER, USER, MT_LMSER, USER, G<tGUESS_LMSER>,
             Fo<tFORCE_LMSER>);
  // Five numbers, 800 to 803 and 806, reach this one register with the same idx, name, guess and
  // force. What sets them apart is the write routine, and 801 and 803 also read through MF_BESCRU.
  // The shared descriptor ends up with item_number 806, the last one defined.
  Define_SPR(P, 800, IDX_BESCR, "BESCR", 8, MF_BESCR, USER, MT_BESCRS, USER, G<tGUESS_BESCR>,
             Fo<tFORCE_BESCR>);
  Define_SPR(P, 801, IDX_BESCR, "BESCR", 8, MF_BESCRU, USER, MT_BESCRSU, USER, G<tGUESS_BESCR>,
             Fo<tFORCE_BESCR>);
  Define_SPR(P, 802, IDX_BESCR, "BESCR", 8, MF_BESCR, USER, MT_BESCRR, USER, G<tGUESS_BESCR>,
             Fo<tFORCE_BESCR>);
  Define_SPR(P, 803, IDX_BESCR, "BESCR", 8, MF_BESCRU, USER, MT_BESCRRU, USER, G<tGUESS_BESCR>,
             Fo<tFORCE_BESCR>);
  Define_SPR(P, 804, IDX_EBBHR, "EBBHR", 8, MF_EBBHR, USER, MT_EBBHR, USER, G<tGUESS_EBBHR>,
             Fo<tFORCE_EBBHR>);
  Define_SPR(P, 805, IDX_EBBRR, "EBBRR", 8, MF_EBBRR, USER, MT_EBBRR, USER, G<tGUESS_EBBRR>,
             Fo<tFORCE_EBBRR>);
  Define_SPR(P, 806, IDX_BESCR, "BESCR", 8, MF_BESCR, USER, MT_BESCR, USER, G<tGUESS_BESCR>,
             Fo<tFORCE_BESCR>);
  Define_SPR(P, 153, IDX_FSCR, "FSCR", 8, R<iGET_FSCR>, SUPER, MT_FSCR, SUPER, G<tGUESS_FSCR>,
             Fo<tFORCE_FSCR>);
  Define_SPR(P, 190, IDX_HFSCR, "HFSCR", 8, R<iGET_HFSCR>, HYPER, MT_HFSCR, HYPER, G<tGUESS_HFSCR>,
             Fo<tFORCE_HFSCR>);
  // Without its option the slot stays undefined and Valid_SPR returns 0 for it; the same goes for
  // ELPIDR.
  if (PO(P, PO_EPID_EXISTS)) STD_ROW(P, 49, IDX_EPID, "EPID", 8, SUPER, SUPER, EPID);
  if (PO(P, PO_ELPIDR_EXISTS)) STD_ROW(P, 350, IDX_ELPIDR, "ELPIDR", 4, HYPER, HYPER, ELPIDR);
  Define_SPR(P, 176, IDX_DPDES, "DPDES", 8, MF_DPDES, SUPER, MT_DPDES, HYPER, G<tGUESS_DPDES>,
             Fo<tFORCE_DPDES>);
  Define_SPR(P, 446, IDX_TIR, "TIR", 8, MF_TIR, SUPER, MT_TIR, SUPER, G<tGUESS_TIR>,
             Fo<tFORCE_TIR>);
  STD_ROW(P, 159, IDX_PSPB, "PSPB", 4, SUPER, SUPER, PSPB);
  STD_ROW(P, 186, IDX_RPR, "RPR", 8, HYPER, HYPER, RPR);
  Define_SPR(P, 861, IDX_L2QOSR, "L2QOSR", 8, MF_L2QOSR, SUPER, MT_L2QOSR, SUPER, G<tGUESS_L2QOSR>,
             Fo<tFORCE_L2QOSR>);
  // Numbers 823 and 855 share idx and descriptor, but the supervisor one has its own guess and
  // force routines too, so a value guessed or forced must go through the slot of the number that
  // is meant.
  Define_SPR(P, 823, IDX_PSSCR, "PSSCR", 8, MF_PSSCR_SU, SUPER, MT_PSSCR_SU, SUPER, PGUESS_PSSCR_SU,
             PFORCE_PSSCR_SU);
  Define_SPR(P, 855, IDX_PSSCR, "PSSCR", 8, R<iGET_PSSCR>, HYPER, MT_PSSCR, HYPER, G<tGUESS_PSSCR>,
             Fo<tFORCE_PSSCR>);
  // -1 reports a configured or derived number outside the table; the rows with good numbers are in
  // place even then.
  return ok ? 0 : -1;
}
