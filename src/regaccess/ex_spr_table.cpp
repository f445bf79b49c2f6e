// The external SPR table: named registers without an SPR number (PC, MSR, CR,
// shadows, scratch registers, TLB entry images, branch-history entries) that
// commands can display, set and trigger on by name.
#include <cinttypes>
#include <cstdio>

#include "foundation/alloc.h"
#include "foundation/utils.h"
#include "registers/reg_env.h"
#include "registers/sim_ctrl_bits.h"
#include "regaccess/spr_routines.h"

using spr_slot::Fo;
using spr_slot::G;

namespace {

// Appends one register and returns its stored name. The slot index becomes the id that lookups and
// accessors use, so registration order decides ids. A number of -1 marks a register that stands
// alone; any other number is appended to the name ("TLBER" and 5 give "TLBER5") and later passed
// to the accessors. Growth may move the array, so no ex_spr_reg pointer may be kept across a
// registration.
const char* register_entry(ProcessorState* P, const char* name, int number, int size, void* guess,
                           void* force) {
  if (P->number_in_ex_spr_table >= P->size_of_ex_spr_table) {
    // Doubling plus 32 lets growth start from an empty table: 0, 32, 96, 224, 480, 992, 2016.
    int cap = P->size_of_ex_spr_table * 2 + 32;
    P->ex_spr_table =
        (ex_spr_reg*)pelko_realloc(P->ex_spr_table, sizeof(ex_spr_reg) * (uint64_t)cap,
                                   sizeof(ex_spr_reg), "ex_spr_reg", __FILE__, __LINE__);
    for (int k = P->size_of_ex_spr_table; k < cap; ++k) P->ex_spr_table[k] = ex_spr_reg{};
    P->size_of_ex_spr_table = cap;
  }
  ex_spr_reg* e = &P->ex_spr_table[P->number_in_ex_spr_table++];
  char buf[32];
  if (number != -1)
    join_strings(buf, sizeof buf, {name, Decimal_Text(number).text});
  else
    join_strings(buf, sizeof buf, {name});
  e->next = nullptr;
  e->valid = 1;
  e->name = remember_string(buf, __FILE__, __LINE__);
  e->number = number;
  e->size = size;
  e->guess_spr = guess;
  e->force_spr = force;
  return e->name;
}

// The table of a processor whose table waits for its first use.
void ex_spr_ready(ProcessorState* P) {
  if (!P || !P->ex_spr_table_deferred) return;
  P->ex_spr_table_deferred = false;
  INIT_ex_spr_table(P);
}

// Builds a deferred table before checking the id, since the count is zero until then and every id
// would fail. A null processor or an id out of range gives nullptr, which callers turn into 0,
// nullptr or no action.
ex_spr_reg* entry(ProcessorState* P, int id) {
  ex_spr_ready(P);
  if (!P || !P->ex_spr_table || id < 0 || id >= P->number_in_ex_spr_table) return nullptr;
  return &P->ex_spr_table[id];
}

// Registers whose accessors belong to processor control, and raw views.
using spr_raw::f_PURR;
using spr_raw::f_SPURR;
using spr_raw::g_PURR;
using spr_raw::g_SPURR;
// Goes through _WriteMSR instead of storing into the cell, because thread fields such as word_size
// are derived from the MSR and a bare store would leave them stale.
void f_MSR(ThreadState* T, uint64_t v, Register_Access_Reason) {
  _WriteMSR(T, v & mask64(T->_MSR), 0, 0, "common/processor/special_case_thread_regs", 21);
}
void f_SIM_CTRL(ThreadState* T, uint64_t v, Register_Access_Reason r) {
  COOKED_SET_SIM_CTRL(T, v, r);
}
void f_SIM_CTRL1(ThreadState* T, uint64_t v, Register_Access_Reason r) {
  COOKED_SET_SIM_CTRL1(T, v, r);
}
uint64_t g_FPSCR_CHANGE(ThreadState* T, Register_Access_Reason) { return T->_FPSCR_CHANGE.value; }
void f_FPSCR_CHANGE(ThreadState* T, uint64_t v, Register_Access_Reason) {
  T->_FPSCR_CHANGE.value = v & mask64(T->_FPSCR_CHANGE);
}
uint64_t g_FPR_INVALID_MAP(ThreadState* T, Register_Access_Reason) {
  return T->_FPR_INVALID_MAP.value;
}
void f_FPR_INVALID_MAP(ThreadState* T, uint64_t v, Register_Access_Reason) {
  T->_FPR_INVALID_MAP.value = v;
}
uint64_t g_VSCR_CHANGE(ThreadState* T, Register_Access_Reason) { return T->_VSCR_CHANGE.value; }
void f_VSCR_CHANGE(ThreadState* T, uint64_t v, Register_Access_Reason) {
  T->_VSCR_CHANGE.value = (uint32_t)(v & mask32(T->_VSCR_CHANGE));
}

// Accessors of different signatures share one pointer type in the table. GUESS_ex_spr and
// FORCE_ex_spr choose the cast back from the entry's number, so an accessor registered with -1
// must not take a number parameter, and a family accessor must.
void* fp(auto f) { return reinterpret_cast<void*>(f); }

}  // namespace

// --- family routines -------------------------------------------------------------------

uint64_t xGUESS_BHRBE(ThreadState* T, int number, Register_Access_Reason) {
  return (number >= 0 && number < 16) ? T->_bhrbe[number].value : 0;
}

void xFORCE_BHRBE(ThreadState* T, int number, uint64_t value, Register_Access_Reason) {
  if (number < 0 || number >= 16) return;
  T->_bhrbe[number].value = value;
  if (T->_bhrbe[number].rti) T->_bhrbe[number].rti->add_zeros_to_return = value != 0;
}

// Computed from a SIM_CTRL1 bit at each read. No value is stored, so the matching force routine
// ignores writes.
uint64_t xGUESS_CTSR(ThreadState* T, Register_Access_Reason) {
  return (T->_SIM_CTRL1.value & SIM_CTRL1_LPAR_PER_THREAD) ? 0 : 1;
}
void xFORCE_CTSR(ThreadState*, uint64_t, Register_Access_Reason) {}

// The output pointers may be used only after a true result; without a tlb_entry hook the result is
// false.
static bool tlb_words(ThreadState* T, int i, uint64_t** w0, uint64_t** w1, int** seg) {
  return reg_env.tlb_entry && reg_env.tlb_entry(T, i, w0, w1, seg);
}

static inline uint64_t bit(uint64_t v, int b) { return (v >> b) & 1; }

uint64_t xGUESS_TLBEV(ThreadState* T, int number, Register_Access_Reason) {
  uint64_t *w0, *w1;
  int* seg;
  if (!tlb_words(T, number, &w0, &w1, &seg)) return 0;
  // Bits 7-62 of word 0 move down to bits 0-55, so a word of 0x180 reads as 3.
  return (*w0 >> 7) & 0x00FFFFFFFFFFFFFFull;
}

void xFORCE_TLBEV(ThreadState* T, int number, uint64_t value, Register_Access_Reason) {
  uint64_t *w0, *w1;
  int* seg;
  if (!tlb_words(T, number, &w0, &w1, &seg)) return;
  *w0 = ((value & 0x00FFFFFFFFFFFFFFull) << 7) | (*w0 & 0xC00000000000007Full);
}

uint64_t xGUESS_TLBER(ThreadState* T, int number, Register_Access_Reason) {
  uint64_t *w0p, *w1p;
  int* seg;
  if (!tlb_words(T, number, &w0p, &w1p, &seg)) return 0;
  uint64_t w0 = *w0p, w1 = *w1p, v = 0;
  v |= (w1 >> 12) & 0xFFFFFFFFFull;  // bits 0-35
  v |= bit(w0, 2) << 48;
  v |= bit(w1, 2) << 49;
  // The four-bit field at bits 3-6 of word 1 gets three image bits, 50-52. Value 14 appears as 2
  // (bit 51 alone) instead of its low bits, 6; other values lose their top bit, so 9 appears as 1.
  if (((w1 >> 3) & 0xF) == 14)
    v |= 1ull << 51;
  else
    v |= ((w1 >> 3) & 7) << 50;
  v |= bit(w1, 7) << 54;
  v |= (w1 & 3) << 56;
  v |= bit(w1, 63) << 58;
  v |= ((w1 >> 9) & 7) << 59;
  uint64_t ss_upper =
      (T->_SIM_CTRL1.value & SIM_CTRL1_Nivra_NEW_PTE_FORMAT) ? bit(w1, 59) : bit(w0, 63);
  v |= ss_upper << 46;
  return v;
}

void xFORCE_TLBER(ThreadState* T, int number, uint64_t v, Register_Access_Reason) {
  uint64_t *w0, *w1;
  int* seg;
  if (!tlb_words(T, number, &w0, &w1, &seg)) return;
  *seg = bit(v, 46) ? 40 : 28;
  // Word 1 is built from zero, so bits that the image does not carry end up cleared. Word 0
  // changes only in bits 2 and 63, which leaves the TLBEV part alone.
  uint64_t n1 = 0;
  n1 |= (v >> 56) & 3;
  n1 |= bit(v, 58) << 63;
  n1 |= (v & 0xFFFFFFFFFull) << 12;
  n1 |= bit(v, 55) << 62;
  n1 |= ((v >> 59) & 7) << 9;
  n1 |= bit(v, 54) << 7;
  n1 |= bit(v, 49) << 2;
  n1 |= ((v >> 50) & 7) << 3;
  *w1 = n1;
  *w0 = (*w0 & ~((1ull << 2) | (1ull << 63))) | (bit(v, 48) << 2) | (bit(v, 46) << 63);
}

extern "C" uint64_t xGUESS_SPR_MODEREG(ThreadState* T) { return T->processor->_SPR_MODEREG.value; }
extern "C" uint64_t xGUESS_AVP_OUTPUT(ThreadState* T) { return T->processor->_AVP_OUTPUT.value; }
extern "C" uint64_t xGUESS_CHECKSTOP(ThreadState* T) { return T->processor->_CHECKSTOP.value; }
// These cells belong to the processor, so a write from one thread is seen by its other threads.
// The cooked store masks the value and fires no write triggers.
extern "C" void xFORCE_SPR_MODEREG(ThreadState* T, uint64_t v) {
  cell_cooked_set(T->processor->_SPR_MODEREG, v);
}
extern "C" void xFORCE_AVP_OUTPUT(ThreadState* T, uint64_t v) {
  cell_cooked_set(T->processor->_AVP_OUTPUT, v);
}
extern "C" void xFORCE_CHECKSTOP(ThreadState* T, uint64_t v) {
  cell_cooked_set(T->processor->_CHECKSTOP, v);
}

// --- the table ---------------------------------------------------------------------------

const char* Register_ex_SPR32(ProcessorState* P, const char* name, int number, void* guess,
                              void* force) {
  return register_entry(P, name, number, 4, guess, force);
}
const char* Register_ex_SPR64(ProcessorState* P, const char* name, int number, void* guess,
                              void* force) {
  return register_entry(P, name, number, 8, guess, force);
}
const char* Register_ex_SPR64_unique(ProcessorState* P, const char* name, void* guess,
                                     void* force) {
  return register_entry(P, name, -1, 8, guess, force);
}

// Pairs a name with its tGUESS_ and tFORCE_ routines, so both must exist for it. The macro expects
// a ProcessorState* called P in scope.
#define EX64(NAME) Register_ex_SPR64_unique(P, #NAME, fp(G<tGUESS_##NAME>), fp(Fo<tFORCE_##NAME>))

// More than a thousand named entries that only commands look at: a new
// processor builds its table when a command first asks.
void Defer_ex_spr_table(ProcessorState* P) {
  QUIT_ex_spr_table(P);
  // Must follow QUIT_ex_spr_table, which clears this flag.
  P->ex_spr_table_deferred = true;
}

int ex_SPR_count(ProcessorState* P) {
  ex_spr_ready(P);
  return P ? P->number_in_ex_spr_table : 0;
}

// Ids follow the order below: "PC" is 0, the single registers end at 33, TLBER i is 34 + 2i, TLBEV
// i is 35 + 2i and BHRBE i is 1058 + i, 1074 entries in all. A new line shifts the ids after it.
// Clearing the old table first makes a repeated call rebuild it instead of adding duplicates.
void INIT_ex_spr_table(ProcessorState* P) {
  QUIT_ex_spr_table(P);
  Register_ex_SPR64_unique(P, "PC", fp(G<tGUESS_PC>), fp(Fo<tFORCE_PC>));
  Register_ex_SPR64_unique(P, "MSR", fp(G<tGUESS_MSR>), fp(f_MSR));
  Register_ex_SPR32(P, "CR", -1, fp(G<tGUESS_CR>), fp(Fo<tFORCE_CR>));
  EX64(FPSCR);
  Register_ex_SPR32(P, "VSCR", -1, fp(G<tGUESS_VSCR>), fp(Fo<tFORCE_VSCR>));
  EX64(IMA0);
  EX64(IMA1);
  EX64(IMA2);
  EX64(IMA3);
  EX64(IMA4);
  EX64(IMA8);
  EX64(IMA9);
  EX64(IMA10);
  EX64(IMA11);
  EX64(IMA12);
  Register_ex_SPR64_unique(P, "SIM_CTRL", fp(G<tGUESS_SIM_CTRL>), fp(f_SIM_CTRL));
  Register_ex_SPR64_unique(P, "SIM_CTRL1", fp(G<tGUESS_SIM_CTRL1>), fp(f_SIM_CTRL1));
  EX64(XER_CHANGE);
  Register_ex_SPR64_unique(P, "FPSCR_CHANGE", fp(g_FPSCR_CHANGE), fp(f_FPSCR_CHANGE));
  Register_ex_SPR64_unique(P, "FPR_INVALID_MAP", fp(g_FPR_INVALID_MAP), fp(f_FPR_INVALID_MAP));
  Register_ex_SPR32(P, "VSCR_CHANGE", -1, fp(g_VSCR_CHANGE), fp(f_VSCR_CHANGE));
  EX64(SPR_MODEREG);
  EX64(SCRATCH0);
  EX64(SCRATCH1);
  EX64(SCRATCH2);
  EX64(SCRATCH3);
  EX64(SCRATCH4);
  EX64(SCRATCH5);
  EX64(SCRATCH6);
  EX64(SCRATCH7);
  Register_ex_SPR64_unique(P, "PURR", fp(g_PURR), fp(f_PURR));
  Register_ex_SPR64_unique(P, "SPURR", fp(g_SPURR), fp(f_SPURR));
  EX64(SPATTN);
  Register_ex_SPR64_unique(P, "CTSR", fp(xGUESS_CTSR), fp(xFORCE_CTSR));
  for (int i = 0; i < 512; ++i) {
    Register_ex_SPR64(P, "TLBER", i, fp(xGUESS_TLBER), fp(xFORCE_TLBER));
    Register_ex_SPR64(P, "TLBEV", i, fp(xGUESS_TLBEV), fp(xFORCE_TLBEV));
  }
  for (int i = 0; i < 16; ++i) Register_ex_SPR64(P, "BHRBE", i, fp(xGUESS_BHRBE), fp(xFORCE_BHRBE));
}

// Gives the names back before freeing the array that points to them. Zeroed counts let
// register_entry start afresh, and with the deferred flag down, lookups find nothing until the
// table is built or deferred again.
void QUIT_ex_spr_table(ProcessorState* P) {
  if (!P) return;
  P->ex_spr_table_deferred = false;
  for (int i = 0; i < P->number_in_ex_spr_table; ++i)
    if (P->ex_spr_table[i].name) forget_string(P->ex_spr_table[i].name, __FILE__, __LINE__);
  if (P->ex_spr_table) pelko_free(P->ex_spr_table, __FILE__, __LINE__);
  P->ex_spr_table = nullptr;
  P->size_of_ex_spr_table = 0;
  P->number_in_ex_spr_table = 0;
}

// Scans in id order and ignores case, so "tlber2" gives 38. A null argument or an unknown name
// gives NO_SPR_NUMBER.
extern "C" int Convert_ex_SPR_Name_To_Enum(ProcessorState* P, const char* name) {
  if (!P || !name) return NO_SPR_NUMBER;
  ex_spr_ready(P);
  for (int i = 0; i < P->number_in_ex_spr_table; ++i)
    if (P->ex_spr_table[i].name && StrCaseEqual(P->ex_spr_table[i].name, name)) return i;
  return NO_SPR_NUMBER;
}

extern "C" const char* Find_ex_SPR_Name(ProcessorState* P, int id) {
  ex_spr_reg* e = entry(P, id);
  return e ? e->name : nullptr;
}

extern "C" int Valid_ex_SPR(ProcessorState* P, int id) {
  ex_spr_reg* e = entry(P, id);
  return e ? e->valid : 0;
}

extern "C" int ex_SPR_size(ProcessorState* P, int id) {
  ex_spr_reg* e = entry(P, id);
  return e ? e->size : 0;
}

// A result of 0 can also mean an unknown id or a register without a read routine; Valid_ex_SPR
// tells an unknown id apart. Four-byte registers lose the upper half of what their accessor
// returns.
extern "C" uint64_t GUESS_ex_spr(ThreadState* T, int id, Register_Access_Reason reason) {
  ex_spr_reg* e = entry(T ? T->processor : nullptr, id);
  if (!e || !e->valid || !e->guess_spr) return 0;
  uint64_t v = e->number == -1
                   ? reinterpret_cast<ex_spr_guess_single>(e->guess_spr)(T, reason)
                   : reinterpret_cast<ex_spr_guess_family>(e->guess_spr)(T, e->number, reason);
  return e->size == 4 ? (uint32_t)v : v;
}

// The accessor receives RAR_INST whatever reason the caller passed. An unknown id is ignored
// without a message.
extern "C" void FORCE_ex_spr(ThreadState* T, int id, uint64_t value, Register_Access_Reason) {
  ex_spr_reg* e = entry(T ? T->processor : nullptr, id);
  if (!e || !e->valid || !e->force_spr) return;
  if (e->number == -1) {
    if (e->size == 4) value = (uint32_t)value;
    reinterpret_cast<ex_spr_force_single>(e->force_spr)(T, value, RAR_INST);
  } else {
    reinterpret_cast<ex_spr_force_family>(e->force_spr)(T, e->number, value, RAR_INST);
  }
}

extern "C" const char* ex_spr_value(ThreadState* T, int id) {
  // One buffer serves all calls and threads, so the text lasts only until the next call. The
  // longest text takes 19 bytes: "0x", 16 digits and the final zero.
  static char buffer[20];
  ex_spr_reg* e = entry(T ? T->processor : nullptr, id);
  if (!e || !e->valid) return nullptr;
  uint64_t v = GUESS_ex_spr(T, id, RAR_INST);
  if (e->size == 4)
    std::snprintf(buffer, sizeof buffer, "0x%08X", (unsigned)v);
  else
    std::snprintf(buffer, sizeof buffer, "0x%016" PRIX64, v);
  return buffer;
}

// Returns the address of the cell's descriptor pointer, not the descriptor, so a caller can attach
// one where the cell has none. Registers other than these three give nullptr.
extern "C" Reg_Trigger_Desc** get_ex_spr_register_trig(ThreadState* T, int id) {
  ex_spr_reg* e = entry(T ? T->processor : nullptr, id);
  if (!e || !e->name) return nullptr;
  if (StrCaseEqual(e->name, "MSR")) return &T->_MSR.trig;
  if (StrCaseEqual(e->name, "CR")) return &T->_CR.trig;
  if (StrCaseEqual(e->name, "FPSCR")) return &T->_FPSCR.trig;
  return nullptr;
}

// SCOMC selects the register: its address yields a name, the name an id, and the id an accessor.
// With SCOMC at 0x80, bits 3-9 hold 16, so the read goes to "PURR". If either lookup fails, a
// warning is issued and 0 returned.
uint64_t GUESS_SCOMD_Register(ThreadState* T, Register_Access_Reason reason) {
  uint64_t index = T->_SCOMC.value;
  const char* name = SCOMD_Register_Name(T, index);
  if (!name) {
    sim_do_warning(WARN_NORMAL, "Illegal SCOMD index: 0x%016" PRIX64, index);
    return 0;
  }
  int id = Convert_ex_SPR_Name_To_Enum(T->processor, name);
  if (id == NO_SPR_NUMBER) {
    sim_do_warning(WARN_NORMAL, "unknown SCOM name=%s, index=0x%016" PRIX64, name, index);
    return 0;
  }
  return GUESS_ex_spr(T, id, reason);
}

void FORCE_SCOMD_Register(ThreadState* T, uint64_t value, Register_Access_Reason) {
  uint64_t index = T->_SCOMC.value;
  const char* name = SCOMD_Register_Name(T, index);
  if (!name) {
    sim_do_warning(WARN_NORMAL, "Illegal SCOMD index: 0x%016" PRIX64, index);
    return;
  }
  int id = Convert_ex_SPR_Name_To_Enum(T->processor, name);
  if (id == NO_SPR_NUMBER) {
    sim_do_warning(WARN_NORMAL, "unknown SCOM name=%s, index=0x%016" PRIX64, name, index);
    return;
  }
  FORCE_ex_spr(T, id, value, RAR_INST);
}
