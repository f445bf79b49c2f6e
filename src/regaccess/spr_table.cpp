// The 1024-entry SPR table of a processor: definitions, lookups and the list
// of SPRs every processor defines.
#include <cstdio>
#include <initializer_list>

#include "foundation/alloc.h"
#include "foundation/property_list.h"
#include "foundation/utils.h"
#include "registers/reg_trigger.h"
#include "regaccess/spr_routines.h"

// --- lookups ---------------------------------------------------------------------

extern "C" int valid_spr_number(ProcessorState* P, int n) {
  // The bound is the table's current count, which QUIT_SPR_Table sets to 0, so afterwards no
  // number passes. With 1024 entries, 0 and 1023 pass while -1 and 1024 fail. Passing says nothing
  // about whether an SPR is defined there; Valid_SPR answers that.
  return P && n >= 0 && n < P->number_in_spr_table;
}

extern "C" spr_table_entry* Index_SPR_Table(ProcessorState* P, int n) {
  if (!valid_spr_number(P, n) || !P->spr_table) {
    sim_do_warning(WARN_NORMAL, "SPR number out of range for %d", n);
    return nullptr;
  }
  // A slot inside the table is returned even if no SPR was ever defined in it, so callers still
  // have to look at valid or rdte.
  return &P->spr_table[n];
}

extern "C" const char* SPR_Name(spr_table_entry* entry) {
  // A slot that Define_SPR has not filled has no descriptor, so an undefined number gives a null
  // name.
  if (!entry || !entry->rdte) return nullptr;
  return entry->rdte->name;
}

extern "C" const char* Find_SPR_Name(ProcessorState* P, int n) {
  return SPR_Name(Index_SPR_Table(P, n));
}

extern "C" int Valid_SPR(ProcessorState* P, int n) {
  // Unlike Index_SPR_Table this gives no warning, so it suits probing a number that may not exist.
  // NO_SPR_NUMBER is tested on its own, so the answer does not depend on whether that constant
  // lies inside the table.
  if (n == NO_SPR_NUMBER || !valid_spr_number(P, n) || !P->spr_table) return 0;
  return P->spr_table[n].valid;
}

extern "C" int SPR_size(ProcessorState* P, int n) {
  spr_table_entry* e = Index_SPR_Table(P, n);
  // The size comes from the register descriptor. If Define_SPR found an existing descriptor by
  // name, this is that descriptor's size and not the one passed to Define_SPR. 0 means no such
  // SPR.
  return e && e->rdte ? e->rdte->size : 0;
}

extern "C" SPR_IDX Find_SPR_IDX(ProcessorState* P, int n) {
  if (!valid_spr_number(P, n) || !P->spr_table) return IDX_NONE;
  // IDX_NONE is returned just for a number or table that cannot be used. An undefined slot gives
  // whatever its zero-filled idx means, so check Valid_SPR first where that matters.
  return P->spr_table[n].idx;
}

extern "C" int Find_SPR_Number(ProcessorState* P, const char* name) {
  if (!P || !P->spr_table || !name) return NO_SPR_NUMBER;
  for (int n = 0; n < P->number_in_spr_table; ++n) {
    reg_desc_table_entry* d = P->spr_table[n].rdte;
    // Case is ignored and the lowest number wins if two slots share a name. The valid flag is not
    // consulted, so an SPR switched off by set_spre_valid is still found.
    if (d && d->name && StrCaseEqual(d->name, name)) return n;
  }
  return NO_SPR_NUMBER;
}

// Translated code moves some SPRs itself: the pages translated before an
// event was asked for are translated again, so that the event reaches them.
static void translations_move_spr_again() {
  if (reg_trigger_env.xlate_flush_all_machines) reg_trigger_env.xlate_flush_all_machines();
}

extern "C" void Request_MFSPR_Event(ProcessorState* P, int n, MFSPR_CallbackP callback) {
  if (!valid_spr_number(P, n) || !P->spr_table) return;
  spr_table_entry* e = &P->spr_table[n];
  // The old flag is read before it is set, so a repeated request just replaces the callback and
  // does not pay for another flush.
  bool was_requested = e->mfspr_event_requested;
  e->mfspr_event_requested = 1;
  e->mfspr_callback = callback;
  if (e->rdte) e->rdte->special = 1;
  // The flush comes last because pages translated again from here on must find the flag, the
  // callback and the special mark already in place.
  if (!was_requested) translations_move_spr_again();
}

extern "C" void Request_MTSPR_Event(ProcessorState* P, int n, MTSPR_CallbackP callback) {
  if (!valid_spr_number(P, n) || !P->spr_table) return;
  spr_table_entry* e = &P->spr_table[n];
  // Reads and writes have separate flags, so a first write request flushes even if a read event
  // was requested earlier on the same SPR.
  bool was_requested = e->mtspr_event_requested;
  e->mtspr_event_requested = 1;
  e->mtspr_callback = callback;
  if (e->rdte) e->rdte->special = 1;
  if (!was_requested) translations_move_spr_again();
}

void set_spre_valid(ProcessorState* P, int n, boolean flag) {
  // Nothing but the flag changes; accessors and descriptor stay, so a defined SPR can be switched
  // off and on again. Use it after INIT_SPR_Table has defined the SPRs: a flag set on an empty
  // slot would make Define_SPR refuse it as already defined.
  if (valid_spr_number(P, n) && P->spr_table) P->spr_table[n].valid = flag;
}

void Nivra_SDR1_Enable(ProcessorState* P, boolean flag) { set_spre_valid(P, 25, flag); }

void Change_Lumet_Chip_Version(ProcessorState* P) {
  // These six SPRs are valid on every chip version except DD20. The flag is written both ways, so
  // calling this again after a version change corrects the table in either direction.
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
  if (!P || !P->spr_table || n < 0 || n >= P->number_in_spr_table) {
    // For a null P the count is taken as 0, so the message shows the range as [0..-1].
    sim_do_error(__FILE__, __LINE__, "SPR %s: number %d is outside the SPR table [0..%d]",
                 name ? name : "?", n, (P ? P->number_in_spr_table : 0) - 1);
    return nullptr;
  }
  spr_table_entry* e = &P->spr_table[n];
  // The first definition wins: a second one leaves the entry untouched and returns null, so
  // callers must test the result before using it.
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
  e->spr_64bit_only = 0;
  // Descriptors are shared by name with the rest of the register table, so an existing one is
  // reused and a new one is made only if the name is unknown.
  reg_desc_table_entry* d = Find_Register_Table_Entry_By_Name(&P->rdt, name);
  if (!d)
    d = Register_Table_Entry(&P->rdt, name, size == 4 ? RT_Reg32 : RT_Reg64, size, n, RO_Other, 0);
  // Two SPR numbers with one name share a descriptor, and it then holds the number defined last.
  d->item_number = n;
  e->rdte = d;
  return e;
}

spr_table_entry* Define_SPR64(ProcessorState* P, int n, SPR_IDX idx, const char* name,
                              SPR_Read_FunctionP read_spr, reg_access_level_e read_level,
                              SPR_Write_FunctionP write_spr, reg_access_level_e write_level,
                              SPR_Guess_FunctionP guess_spr, SPR_Force_FunctionP force_spr) {
  return Define_SPR(P, n, idx, name, 8, read_spr, read_level, write_spr, write_level, guess_spr,
                    force_spr);
}

void QUIT_SPR_Table(ProcessorState* P) {
  if (!P) return;
  // Only the slots are freed; the descriptors they point to belong to P->rdt.
  if (P->spr_table) pelko_free(P->spr_table, __FILE__, __LINE__);
  // Clearing both pointer and count makes later lookups fail their checks and a second call do
  // nothing.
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
// The time base, HDEC and VTB are reached through lpar_PS, not kept in the thread, so a value set
// through one thread is seen by all threads with the same lpar_PS.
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
void f_HDEC(ThreadState* T, uint64_t v, Register_Access_Reason) {
  ProcessorState__SetHDEC(T->lpar_PS, v & mask64(T->lpar_PS->_HDEC));
}
uint64_t g_VTB(ThreadState* T, Register_Access_Reason) {
  return ProcessorState__GetVTB(T->lpar_PS);
}
void f_VTB(ThreadState* T, uint64_t v, Register_Access_Reason) {
  ProcessorState__SetVTB(T->lpar_PS, v);
}
using spr_raw::f_PURR;
using spr_raw::f_SPURR;
using spr_raw::g_PURR;
using spr_raw::g_SPURR;
uint64_t g_TFMR(ThreadState* T, Register_Access_Reason) { return RAW_GET_TFMR(T); }
void f_TFMR(ThreadState* T, uint64_t v, Register_Access_Reason) {
  RAW_SET_TFMR(T, v & mask64(T->_TFMR));
}
// The access reason is passed on here, while the neighbouring adapters drop it.
uint64_t g_TSRL(ThreadState* T, Register_Access_Reason r) { return COOKED_GET_TSRL(T, r); }
void f_TSRL(ThreadState* T, uint64_t v, Register_Access_Reason r) { COOKED_SET_TSRL(T, v, r); }
void f_PVR(ThreadState* T, uint64_t v, Register_Access_Reason) { tFORCE_PVR(T, v); }

void w_DEC(IOPDesc* iop, uint64_t v) {
  ThreadState* T = iop->T;
  // Triggers fire before the store, while the old value can still be read. They get the new value
  // as written, before the mask on the next line is applied.
  cell_fire_write(iop, T->_DEC, ThreadState__GetDEC(T), v);
  ThreadState__SetDEC(T, v & mask64(T->_DEC));
}
void w_HDEC(IOPDesc* iop, uint64_t v) {
  ProcessorState* L = iop->T->lpar_PS;
  cell_fire_write(iop, L->_HDEC, ProcessorState__GetHDEC(L), v);
  ProcessorState__SetHDEC(L, v & mask64(L->_HDEC));
}
uint64_t r_PURR(IOPDesc* iop, boolean*) {
  ThreadState* T = iop->T;
  uint64_t v = RAW_GET_PURR(T);
  // The value is fetched once, so the triggers are given the same reading that the instruction
  // receives, even if the counter moves on meanwhile.
  if (Reg_Has_Read_Triggers_Inline(T->_PURR.trig)) Invoke_Reg_Read_Triggers(iop, T->_PURR.trig, v);
  return v;
}
void w_PURR(IOPDesc* iop, uint64_t v) {
  ThreadState* T = iop->T;
  cell_fire_write(iop, T->_PURR, RAW_GET_PURR(T), v);
  RAW_SET_PURR(T, v & mask64(T->_PURR));
}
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
uint64_t r_NEXT_PC(IOPDesc* iop, boolean*) { return iGET_NEXT_PC(iop); }

constexpr reg_access_level_e NONE_ = RAL_none, ULTRA = RAL_ultra, HYPER = RAL_hyper,
                             SUPER = RAL_super, USER = RAL_user;

// Property-defined SPR number, checked against the table before use.
int configured_spr_number(ProcessorState* P, PropertyList* plist, const char* key, bool* ok) {
  // Without a property list the number is 0, which passes the range check.
  uint64_t v = plist ? get_plist_int(plist, "processor", P->core_id, key) : 0;
  // The value is unsigned, so the cast is what recognises a negative setting: -1 arrives as
  // 0xFFFFFFFFFFFFFFFF and is reported as -1.
  if ((int64_t)v < 0 || v >= SPR_TABLE_SIZE) {
    sim_do_error(__FILE__, __LINE__,
                 "processor/%s: SPR number %ld is outside the SPR table [0..%d]", key,
                 (long)(int64_t)v, SPR_TABLE_SIZE - 1);
    *ok = false;
    return -1;
  }
  return (int)v;
}

}  // namespace

int INIT_SPR_Table(ProcessorState* P, PropertyList* plist) {
  // The count and the table must be in place before any definition, because Define_SPR checks
  // both. The table must also start zeroed, or slots would look already defined.
  P->number_in_spr_table = SPR_TABLE_SIZE;
  P->spr_table = (spr_table_entry*)pelko_zalloc(sizeof(spr_table_entry) * SPR_TABLE_SIZE,
                                                sizeof(spr_table_entry), "spr_table_entry",
                                                __FILE__, __LINE__);
  bool ok = true;
  // All four properties are read even if one fails, and ok is only ever cleared, so one run
  // reports every bad setting.
  int pid = configured_spr_number(P, plist, "pid_spr_number", &ok);
  int pir = configured_spr_number(P, plist, "pir_spr_number", &ok);
  int siar = configured_spr_number(P, plist, "siar_spr_number", &ok);
  int trig0 = configured_spr_number(P, plist, "trig0_spr_number", &ok);
  P->pir_spr_number = pir;
  // Numbers derived from a configured one are checked too; a bad one is reported and skipped.
  auto derived = [&](int base, int delta, const char* what) {
    // A base of -1 was already reported, so it passes through without a second error. With 1024
    // entries, a trig0 of 1022 gives TRIG1 as 1023, but TRIG2 as 1024 is refused; a siar of 10
    // gives USIAR as -6, also refused.
    int n = base < 0 ? -1 : base + delta;
    if (base >= 0 && (n < 0 || n >= SPR_TABLE_SIZE)) {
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
  auto define = [&](bool when, int n, SPR_IDX idx, const char* name, int size,
                    SPR_Read_FunctionP rd, reg_access_level_e rl, SPR_Write_FunctionP wr,
                    reg_access_level_e wl, SPR_Guess_FunctionP g, SPR_Force_FunctionP f) {
    // A false condition leaves the slot undefined, so the table can list alternatives for one
    // number as long as at most one condition holds. The other arguments are evaluated either way.
    return when ? Define_SPR(P, n, idx, name, size, rd, rl, wr, wl, g, f) : nullptr;
  };
#define SPR(WHEN, N, IDX, NAME, SIZE, RD, RL, WR, WL, G_, F_) \
  define(WHEN, N, IDX, NAME, SIZE, RD, RL, WR, WL, G_, F_);
// REG is pasted into four accessor names: CTR, for example, would need iGET_CTR, iSET_CTR,
// tGUESS_CTR and tFORCE_CTR.
#define SPR_STD(WHEN, N, IDX, NAME, SIZE, RL, WL, REG)                                    \
  define(WHEN, N, IDX, NAME, SIZE, R<iGET_##REG>, RL, W<iSET_##REG>, WL, G<tGUESS_##REG>, \
         Fo<tFORCE_##REG>);
// The entry is defined with its writer, which is then removed if WRITABLE is false; the write
// access level stays. A skipped or refused definition gives a null e and is left alone.
#define SPR_READ_ONLY_UNLESS(WRITABLE, WHEN, N, IDX, NAME, SIZE, RD, RL, WR, WL, G_, F_) \
  if (spr_table_entry* e = define(WHEN, N, IDX, NAME, SIZE, RD, RL, WR, WL, G_, F_);     \
      e && !(WRITABLE))                                                                  \
    e->write_spr = nullptr;
#include "registers/spr_table.def"
#undef SPR
#undef SPR_STD
#undef SPR_READ_ONLY_UNLESS
  // A bad number does not stop the other definitions, so even on -1 the table exists and
  // QUIT_SPR_Table has to free it.
  return ok ? 0 : -1;
}
