// The embedding interface: external registers (every named register cell of a
// thread and of its core, and some state fields, under one numbering), and
// free-standing register holders copied into a live thread.
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/utils.h"
#include "libsim/lsd.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "processor/time_base.h"
#include "registers/registers.h"

namespace {

using Getter = uint64_t (*)(ThreadState*);
using Setter = void (*)(ThreadState*, uint64_t);
using Assigned = bool (*)(ThreadState*);

// One register cell: its name in the register list, raw access and whether a
// value was ever stored in it.
struct Cell {
  // Made from the macro argument by #N, and compared case-sensitively by find_cell. External names
  // must therefore be turned into this spelling first, see cell_name.
  const char* name;
  // Null for cells whose value is kept by another model; cell_get then depends on an entry in
  // specials.
  Getter get;
  Setter set;
  // Reads the flag kept beside the value. It decides which cells LIBSIM__CopyAndFreeThreadState
  // carries over.
  Assigned assigned;
  bool core;  // a cell of the core rather than of the thread
  // The bare cell, for register holders (which have no time-base model).
  Getter hold_get;
  // Stores the value and sets the assigned flag itself, since no raw setter runs for a holder.
  Setter hold_set;
};

// Expands to two lambdas with a comma between them, filling hold_get and hold_set, the last two
// members of Cell. OWNER is pasted as text into each body, so the parameter must be called T for
// "T->processor" to work.
#define HOLD(N, OWNER)                                                                           \
  [](ThreadState* T) -> uint64_t { return OWNER->_##N.value; }, [](ThreadState* T, uint64_t v) { \
    OWNER->_##N.value = (decltype(OWNER->_##N.value))v;                                          \
    OWNER->_##N.value_has_been_assigned = 1;                                                     \
  }

// Families with the raw accessors of the register list.
#define RAW_CELL(N, OWNER, CORE)                                                      \
  {#N,                                                                                \
   [](ThreadState* T) -> uint64_t { return tRAW_GET_##N(T); },                        \
   [](ThreadState* T, uint64_t v) { tRAW_SET_##N(T, (decltype(tRAW_GET_##N(T)))v); }, \
   [](ThreadState* T) -> bool { return OWNER->_##N.value_has_been_assigned; },        \
   CORE,                                                                              \
   HOLD(N, OWNER)},
// The register list names a family per register, and CELL_##FAMILY picks the macro of that name. A
// family new to the list needs its own line here or the table does not compile.
#define CELL_STD(N, OWNER, CORE) RAW_CELL(N, OWNER, CORE)
#define CELL_SRR1(N, OWNER, CORE) RAW_CELL(N, OWNER, CORE)
#define CELL_TIR(N, OWNER, CORE) RAW_CELL(N, OWNER, CORE)
#define CELL_NOTRIG(N, OWNER, CORE) RAW_CELL(N, OWNER, CORE)
#define CELL_UNMASKED(N, OWNER, CORE) RAW_CELL(N, OWNER, CORE)
#define CELL_IMA(N, OWNER, CORE) RAW_CELL(N, OWNER, CORE)
#define CELL_PMC(N, OWNER, CORE) RAW_CELL(N, OWNER, CORE)
#define CELL_SIMCTRL(N, OWNER, CORE) RAW_CELL(N, OWNER, CORE)
#define CELL_SIMCTRL1(N, OWNER, CORE) RAW_CELL(N, OWNER, CORE)
#define CELL_MSR(N, OWNER, CORE) RAW_CELL(N, OWNER, CORE)
#define CELL_PC(N, OWNER, CORE) RAW_CELL(N, OWNER, CORE)
#define CELL_RAWONLY(N, OWNER, CORE) RAW_CELL(N, OWNER, CORE)
// Cells whose value lives in the time-base and utilisation models, and the
// processor version register: through their owners' own accessors.
#define CELL_PVR(N, OWNER, CORE)                                                      \
  {#N,                                                                                \
   [](ThreadState* T) -> uint64_t { return T->processor->_PVR.value; },               \
   [](ThreadState* T, uint64_t v) { RAW_SET_PVR(T->processor, v); },                  \
   [](ThreadState* T) -> bool { return T->processor->_PVR.value_has_been_assigned; }, \
   CORE,                                                                              \
   HOLD(N, OWNER)},
// Get and set stay null because the bare cell does not hold the live value. A register of this
// kind without an entry in specials reads as 0 on a live thread and ignores writes; a holder still
// uses the bare cell.
#define CELL_EXTERNAL(N, OWNER, CORE)       \
  {#N,      nullptr,                        \
   nullptr, [](ThreadState* T) -> bool { return OWNER->_##N.value_has_been_assigned; }, \
   CORE,    HOLD(N, OWNER)},
#define CELL_TIME(N, OWNER, CORE) CELL_EXTERNAL(N, OWNER, CORE)

// The register list is included as the table's body, each macro yielding one entry. CORE_REG and
// PART_REG entries both live in T->processor and are marked core, so they are copied in the first
// pass.
const Cell cells[] = {
#define THREAD_REG(N, FILE_NAME, BITS, RT, FAMILY) CELL_##FAMILY(N, T, false)
#define CORE_REG(N, FILE_NAME, BITS, FAMILY) CELL_##FAMILY(N, T->processor, true)
#define PART_REG(N, FILE_NAME, BITS, FAMILY) CELL_##FAMILY(N, T->processor, true)
#include "registers/register_list.def"
#undef THREAD_REG
#undef CORE_REG
#undef PART_REG
};

// The accessors of the cells that the register list leaves to their owners.
struct Special {
  // Must equal the cell's name exactly, because both tables are searched with the same string.
  const char* name;
  Getter get;
  Setter set;
};
// Searched before cells on a live thread. The time-base entries go through T->lpar_PS, not
// T->processor, and TBL is cut to its low 32 bits when read.
const Special specials[] = {
    {"DEC", ThreadState__GetDEC, ThreadState__SetDEC},
    {"PURR", RAW_GET_PURR, RAW_SET_PURR},
    {"SPURR", RAW_GET_SPURR, RAW_SET_SPURR},
    {"TFMR", RAW_GET_TFMR, RAW_SET_TFMR},
    {"TB", [](ThreadState* T) -> uint64_t { return ProcessorState__GetTB(T->lpar_PS); },
     [](ThreadState* T, uint64_t v) { RAW_SET_TB(T->lpar_PS, v); }},
    {"TBL",
     [](ThreadState* T) -> uint64_t { return ProcessorState__GetTBL(T->lpar_PS) & 0xFFFFFFFFull; },
     [](ThreadState* T, uint64_t v) { RAW_SET_TBL(T->lpar_PS, v); }},
    {"TBU", [](ThreadState* T) -> uint64_t { return ProcessorState__GetTBU(T->lpar_PS); },
     [](ThreadState* T, uint64_t v) { RAW_SET_TBU(T->lpar_PS, v); }},
    {"VTB", [](ThreadState* T) -> uint64_t { return ProcessorState__GetVTB(T->lpar_PS); },
     [](ThreadState* T, uint64_t v) { RAW_SET_VTB(T->lpar_PS, v); }},
    {"HDEC", [](ThreadState* T) -> uint64_t { return ProcessorState__GetHDEC(T->lpar_PS); },
     [](ThreadState* T, uint64_t v) { ProcessorState__SetHDEC(T->lpar_PS, v); }},
};

// The external-register names in id order: core registers, thread registers,
// fields of the thread's processor, fields of the thread.  Where the name
// differs from the cell's, the cell is named after the colon.
const char* const exsr_names[] = {
    "PVR", "TB", "TBL", "TBU", "HID", "HMEER", "RWMR", "PMCR", "IMC", "IMA0", "IMA1", "IMA2",
    "IMA3", "IMA4", "IMA8", "IMA9", "IMA10", "IMA11", "IMA12", "SPR_MODEREG", "SDR1", "HDEC",
    "HRMOR", "URMOR", "SMFCTRL", "PCR", "TTR:TST", "LPIDR", "TRACE", "AMOR", "CIR", "DPDES", "RPR",
    "VTB", "LDBAR", "PMSR", "TSCR", "MMCRC", "AUTOINCREMENT", "CHECKSTOP", "AVP_OUTPUT", "SCRATCH0",
    "SCRATCH1", "SCRATCH2", "SCRATCH3", "SCRATCH4", "SCRATCH5", "SCRATCH6", "SCRATCH7", "SPATTN",
    "CTSR", "L2QOSR", "PTCR",
    // 53: thread registers
    "LR", "CTR", "XER", "XER_CHANGE", "PIR", "PIDR", "SRR0", "SRR1", "SPRG0", "SPRG1", "SPRG2",
    "SPRG3", "VRSAVE", "HDSISR", "HDAR", "ASDR", "DSISR", "DAR", "HSRR0", "HSRR1", "HSPRG0",
    "HSPRG1", "USRR0", "USRR1", "USPRG0", "USPRG1", "LPCR", "HEIR", "DAWR0", "DAWRX0", "CIABR",
    "AMR", "IAMR", "UAMOR", "DEC", "SIAR", "SDAR", "MMCR0", "MMCR1", "PMC1", "PMC2", "PMC3", "PMC4",
    "MMCRA", "PMC5", "PMC6", "SIER", "MMCR2", "BESCR", "EBBHR", "EBBRR", "LMRR", "LMSER", "PURR",
    "SPURR", "SCOMC", "SCOMD", "TFMR", "DSCR", "HMER", "CFAR", "TRIG0", "TRIG1", "TRIG2",
    "PPR:PPR32", "TIR", "TSRL", "HACOP", "SIM_CTRL", "SIM_CTRL1", "IRPT_CTL", "IRPT_CTL_MSR",
    "IRPT_CTL_MSR_MASK", "TFHAR", "TEXASR", "TFIAR", "TDOOMED", "TAR", "FSCR", "HFSCR", "EPID",
    "ELPIDR", "PSPB", "WORT", "ICR", "TIDR", "GSR", "PSSCR", "CP_STATE", "CP_DAR", "MSR", "CR",
    "FPSCR", "FPSCR_CHANGE", "VSCR", "VSCR_CHANGE", "FPR_INVALID_MAP", "CTRL", "PC",
    // 152: fields of the thread's processor
    "core_id", "processor_type", "x_cpuState", "num_threads", "tfmr_per_processor", "smt_mode",
    "hypervisor_read_restricted",
    // 159: fields of the thread
    "thread_id_in_core", "wake_me_up_if_my_priority_changes", "x_threadState", "manual_disable",
    "Instruction_Number", "inst_xlate_version", "x_smt_enable", "x_smt_priority",
    "x_smt_internal_priority", "x_smt_run_latch", "pending_decrementer_exception",
    "tfmr_per_thread", "pending_HDEC"};
constexpr unsigned EXSR_COUNT = sizeof exsr_names / sizeof exsr_names[0];
// An id is a position in exsr_names, and field_io repeats the last twenty as literal case labels.
// The assertion catches an added or lost name but not two names changing places.
static_assert(EXSR_COUNT == 172, "172 external registers");
// Ids below this are register cells found by name; ids from here on are plain fields reached
// through field_io.
constexpr unsigned FIRST_FIELD = 152;

// A plain state field: its address in the thread or its processor and width.
template <typename F>
void field_io(ThreadState* T, unsigned id, F&& io) {
  // Read from the thread, so T->processor must be set; holders get one of their own in
  // LIBSIM__CallocThread. The callback receives a pointer of the field's real type and takes the
  // width from it.
  ProcessorState* P = T->processor;
  switch (id) {
    case 152:
      // The one field marked as signed: a core_id of -1 reads as all ones in 64 bits, not as a
      // large 32-bit number.
      return io(&P->core_id, true);
    case 153:
      return io(&P->processor_type, false);
    case 154:
      return io(&P->x_cpuState, false);
    case 155:
      return io(&P->num_threads, false);
    case 156:
      return io(&P->tfmr_per_processor, false);
    case 157:
      return io(&P->smt_mode, false);
    case 158:
      return io(&P->hypervisor_read_restricted, false);
    case 159:
      return io(&T->thread_id_in_core, false);
    case 160:
      return io(&T->wake_me_up_if_my_priority_changes, false);
    case 161:
      return io(&T->x_threadState, false);
    case 162:
      return io(&T->manual_disable, false);
    case 163:
      return io(&T->Instruction_Number, false);
    case 164:
      return io(&T->inst_xlate_version, false);
    case 165:
      return io(&T->x_smt_enable, false);
    case 166:
      return io(&T->x_smt_priority, false);
    case 167:
      return io(&T->x_smt_internal_priority, false);
    case 168:
      return io(&T->x_smt_run_latch, false);
    case 169:
      return io(&T->pending_decrementer_exception, false);
    case 170:
      return io(&T->tfmr_per_thread, false);
    case 171:
      return io(&T->pending_HDEC, false);
    // The callback is not run for an id outside the list, so a read keeps its initial 0 and a
    // write changes nothing.
    default:
      return;
  }
}

// Extends a field to 64 bits according to its width. The byte 0xFF gives 255 unsigned and
// 0xFFFFFFFFFFFFFFFF signed.
uint64_t widen(const void* p, size_t size, bool sign) {
  switch (size) {
    case 1:
      return sign ? (uint64_t)(int64_t) * (const int8_t*)p : *(const uint8_t*)p;
    case 2:
      return sign ? (uint64_t)(int64_t) * (const int16_t*)p : *(const uint16_t*)p;
    case 4:
      return sign ? (uint64_t)(int64_t) * (const int32_t*)p : *(const uint32_t*)p;
    // Taken for eight-byte fields, where the sign makes no difference. A field of some other width
    // would be read as eight bytes too, so new fields must be 1, 2, 4 or 8 bytes wide.
    default:
      return *(const uint64_t*)p;
  }
}

// The cell name of an external-register id.
const char* cell_name(unsigned id, char* buf, size_t size) {
  // "TTR:TST" gives "TST", and a name without a colon is copied whole. The callers' 24-byte
  // buffers suffice because only ids below FIRST_FIELD come here; the longest such name,
  // IRPT_CTL_MSR_MASK, takes 18 bytes with its terminator.
  const char* n = exsr_names[id];
  const char* colon = strchr(n, ':');
  snprintf(buf, size, "%s", colon ? colon + 1 : n);
  return buf;
}

const Cell* find_cell(const char* name) {
  for (const Cell& c : cells)
    if (!strcmp(c.name, name)) return &c;
  return nullptr;
}

const Special* find_special(const char* name) {
  for (const Special& s : specials)
    if (!strcmp(s.name, name)) return &s;
  return nullptr;
}

// Tries three sources in a fixed order: the bare cell for a holder, then the owner's accessor,
// then the raw accessor. An unknown name reads as 0.
uint64_t cell_get(ThreadState* T, const char* name) {
  // Holders are sorted out first because they are just two zeroed blocks; the special accessors
  // would look for models that a holder does not have.
  if (is_holder(T)) {
    const Cell* c = find_cell(name);
    return c ? c->hold_get(T) : 0;
  }
  if (const Special* s = find_special(name)) return s->get(T);
  const Cell* c = find_cell(name);
  return (c && c->get) ? c->get(T) : 0;
}

// Follows the same order as cell_get, so a value is written to the place it is read from. Unknown
// names and cells without a setter are ignored silently.
void cell_set(ThreadState* T, const char* name, uint64_t v) {
  if (is_holder(T)) {
    if (const Cell* c = find_cell(name)) c->hold_set(T, v);
    return;
  }
  if (const Special* s = find_special(name)) return s->set(T, v);
  if (const Cell* c = find_cell(name))
    if (c->set) c->set(T, v);
}

}  // namespace

extern "C" {

int LIBSIM__EXSR_Count(void) { return (int)EXSR_COUNT; }

// Matches only the part before the colon, ignoring case: "ttr" gives 26, while "TST" and "TTR:TST"
// are not found.
unsigned LIBSIM__EXSR_Number(const char* name) {
  if (!name) return LIBSIM_NOT_FOUND;
  for (unsigned id = 0; id < EXSR_COUNT; id++) {
    const char* n = exsr_names[id];
    size_t len = strcspn(n, ":");
    // The length test is needed because strncasecmp looks at len characters only; without it "TBL"
    // would match the earlier entry "TB".
    if (strlen(name) == len && !strncasecmp(n, name, len)) return id;
  }
  return LIBSIM_NOT_FOUND;
}

const char* LIBSIM__EXSR_Name(unsigned id) {
  // The part before a colon has no terminator of its own, so names are copied here on first
  // request. The returned pointer stays valid and belongs to the library, and the host must not
  // free it.
  static char names[EXSR_COUNT][24];
  if (id >= EXSR_COUNT) {
    sim_do_warning(WARN_NORMAL, "LIBSIM__EXSR_Name: Unknown EXSR id of %d", (int)id);
    return "Unknown";
  }
  if (!names[id][0])
    snprintf(names[id], sizeof names[id], "%.*s", (int)strcspn(exsr_names[id], ":"),
             exsr_names[id]);
  return names[id];
}

// All ones reports an unknown id or a refused thread, but a register may also hold that value, so
// the result alone does not prove a failure.
uint64_t LIBSIM__EXSR_Get(ThreadState* T, unsigned id) {
  if (id >= EXSR_COUNT) {
    sim_do_warning(WARN_NORMAL, "LIBSIM__EXSR_Get: Unknown EXSR id of %d", (int)id);
    return ~0ull;
  }
  if (!register_target(T, "LIBSIM__EXSR_Get")) return ~0ull;
  if (id >= FIRST_FIELD) {
    uint64_t v = 0;
    // The generic lambda is instantiated once per field type, which is how sizeof *p yields each
    // field's own width.
    field_io(T, id, [&](auto* p, bool sign) { v = widen(p, sizeof *p, sign); });
    return v;
  }
  char buf[24];
  return cell_get(T, cell_name(id, buf, sizeof buf));
}

void LIBSIM__EXSR_Set(ThreadState* T, unsigned id, uint64_t value) {
  if (id >= EXSR_COUNT) {
    sim_do_warning(WARN_NORMAL, "LIBSIM__EXSR_Set: Unknown EXSR id of %d", (int)id);
    return;
  }
  if (!register_target(T, "LIBSIM__EXSR_Set")) return;
  if (id >= FIRST_FIELD) {
    // Stored with the field's width: the value is truncated.
    field_io(T, id, [&](auto* p, bool) {
      // decltype(*p) is a reference type, so the reference is removed to get a plain value of the
      // field's type. For a one-byte integer field 0x1FF becomes 0xFF, and the neighbouring fields
      // stay untouched.
      auto narrow = (std::remove_reference_t<decltype(*p)>)value;
      memcpy(p, &narrow, sizeof narrow);
    });
    return;
  }
  char buf[24];
  // On a holder this also marks the cell as assigned, which makes it part of the later copy.
  // Fields stored by the branch above have no such flag and are not carried over.
  cell_set(T, cell_name(id, buf, sizeof buf), value);
}

// ---------------------------------------------------------------------------
// Register holders.

ThreadState* LIBSIM__CallocThread(void) {
  // Zeroed memory matters: every assigned flag starts at 0, so only registers the host sets later
  // are copied.
  auto* T = TYPED_CALLOC(ThreadState, 1);
  if (!T) return nullptr;
  T->processor = TYPED_CALLOC(ProcessorState, 1);
  if (!T->processor) {
    // The thread block is given back when its processor block cannot be had, so the host receives
    // either a complete holder or null.
    PELKO_FREE(T);
    return nullptr;
  }
  // Accesses through lpar_PS then land in the holder's own processor block instead of following a
  // null pointer.
  T->lpar_PS = T->processor;
  // Registration is what makes is_holder answer yes. Without it the register calls would take the
  // paths for live threads, and the copy would refuse to free the holder.
  remember_holder(T);
  return T;
}

// Copies every cell the holder assigned, core cells first, then frees it.
void LIBSIM__CopyAndFreeThreadState(ThreadState* holder, ThreadState* T) {
  // Checked before anything is read or freed. A second call with the same pointer stops here too,
  // as the first one has forgotten it.
  if (!is_holder(holder)) {
    SIM_ERROR("LIBSIM__CopyAndFreeThreadState: not a register holder");
    return;
  }
  // A refused target only skips the copy; the holder is still freed below, so the host must not
  // use it again in either case.
  if (live_thread(T, "LIBSIM__CopyAndFreeThreadState")) {
    for (int pass = 0; pass < 2; pass++) {
      for (const Cell& c : cells) {
        // Pass 0 takes the core cells and pass 1 the thread cells. Cells never assigned are
        // skipped, so the live thread keeps its own values there instead of receiving zeros.
        if (c.core != (pass == 0) || !c.assigned(holder)) continue;
        // The two calls take different paths: the holder's bare cell is read, while the write goes
        // through the owner's accessor or the raw setter. A held DEC thus reaches the thread
        // through ThreadState__SetDEC.
        cell_set(T, c.name, cell_get(holder, c.name));
      }
    }
  }
  // Forgotten before the memory is released, so a later allocation at the same address is not
  // mistaken for a holder.
  forget_holder(holder);
  // The processor block goes first because its address is read from the thread block.
  PELKO_FREE(holder->processor);
  PELKO_FREE(holder);
}

}  // extern "C"
