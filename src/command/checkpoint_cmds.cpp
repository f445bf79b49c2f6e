// Checkpoint directories: the table "save" writes the registers of every
// processor and thread as text and the machine's memory as raw images, the
// table "ram" reads them back into a machine of the same shape. The
// directory is the one the user names; nothing here runs a shell.
#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "command/object_cmds.h"
#include "foundation/alloc.h"
#include "foundation/device_registry.h"
#include "machine/generic_machine.h"
#include "machine/memory_devices.h"
#include "memory/slb.h"
#include "processor/checkpoint.h"
#include "processor/processor_state.h"
#include "processor/register_families.h"
#include "processor/thread_state.h"
#include "processor/time_base.h"
#include "registers/registers.h"

namespace {

// Writes registers and memory to a checkpoint directory and reads them back for the "save" and
// "ram" commands. Two tables describe the named registers, and both directions walk the same
// processors, threads and tables in the same order, so the text needs no index and any difference
// in order, name or width stops the restore. Memory goes through raw image files of less than 2
// GiB. A command selects the machine, opens or creates the directory, runs the register part, the
// memory part or both, and frees the directory name.
Selector* sel(void* s) { return static_cast<Selector*>(s); }

// Longest processor or thread name a register file may carry.
constexpr size_t MAX_OBJECT_NAME = 255;

// One register line: its name, width, and how the value is read for saving
// and stored when restoring. Processor lines reach the processor through its
// thread 0.
struct RegLine {
  const char* name;
  // Sets the text form in both directions: 32 prints 8 hex digits and any other width 16, while
  // reading accepts up to bits / 4 digits.
  int bits;
  uint64_t (*get)(ThreadState* T);
  void (*set)(ThreadState* T, uint64_t value);
};

// Registers whose raw accessors keep the value as it is (masked by the
// implemented bits where the register has them).
#define RAW_LINE(N, B)                                                                           \
  {                                                                                              \
#N, B,                                                                                       \
        [](ThreadState *                                                                         \
           T) -> uint64_t { return tRAW_GET_##N(T); },                                           \
                                                    [](ThreadState * T,                          \
                                                       uint64_t                                  \
                                                           v) { tRAW_SET_##N(T, (QREG_V(B))v); } \
  }
// GET and SET are expressions that use the names T and v of the lambdas around them. The lambdas
// capture nothing, which lets them convert to the plain function pointers in RegLine. The void
// casts keep the compiler quiet when SET leaves a parameter unused.
#define SPECIAL_LINE(N, B, GET, SET)                                                                             \
  {                                                                                                              \
#N, B, [](ThreadState *T) -> uint64_t { return GET; }, [](ThreadState *T, uint64_t v) { (void)T, (void)v; SET; } \
  }

// The order of the rows is the order of the lines in the file, and of the stores on restore.
// Moving, renaming or resizing a row makes files saved before the change unreadable.
const RegLine processor_lines[] = {
    SPECIAL_LINE(PVR, 32, tRAW_GET_PVR(T), RAW_SET_PVR(T->processor, v)),
    SPECIAL_LINE(TB, 64, ProcessorState__GetTB(T->processor), RAW_SET_TB(T->processor, v)),
    SPECIAL_LINE(TBL, 32, ProcessorState__GetTBL(T->processor), RAW_SET_TBL(T->processor, v)),
    SPECIAL_LINE(TBU, 32, ProcessorState__GetTBU(T->processor), RAW_SET_TBU(T->processor, v)),
    RAW_LINE(HID, 64),
    RAW_LINE(HMEER, 64),
    RAW_LINE(RWMR, 64),
    RAW_LINE(PMCR, 64),
    RAW_LINE(IMC, 64),
    RAW_LINE(IMA0, 64),
    RAW_LINE(IMA1, 64),
    RAW_LINE(IMA2, 64),
    RAW_LINE(IMA3, 64),
    RAW_LINE(IMA4, 64),
    RAW_LINE(IMA8, 64),
    RAW_LINE(IMA9, 64),
    RAW_LINE(IMA10, 64),
    RAW_LINE(IMA11, 64),
    RAW_LINE(IMA12, 64),
    RAW_LINE(SPR_MODEREG, 64),
    RAW_LINE(SDR1, 64),
    SPECIAL_LINE(HDEC, 64, ProcessorState__GetHDEC(T->processor),
                 ProcessorState__SetHDEC(T->processor, v)),
    RAW_LINE(HRMOR, 64),
    RAW_LINE(URMOR, 64),
    RAW_LINE(SMFCTRL, 64),
    RAW_LINE(PCR, 64),
    RAW_LINE(TST, 64),
    RAW_LINE(LPIDR, 32),
    RAW_LINE(TRACE, 64),
    RAW_LINE(AMOR, 64),
    RAW_LINE(CIR, 32),
    RAW_LINE(DPDES, 64),
    RAW_LINE(RPR, 64),
    SPECIAL_LINE(VTB, 64, ProcessorState__GetVTB(T->processor), RAW_SET_VTB(T->processor, v)),
    RAW_LINE(LDBAR, 64),
    RAW_LINE(PMSR, 64),
    RAW_LINE(TSCR, 32),
    RAW_LINE(MMCRC, 64),
    RAW_LINE(AUTOINCREMENT, 64),
    RAW_LINE(CHECKSTOP, 64),
    RAW_LINE(AVP_OUTPUT, 64),
    RAW_LINE(SCRATCH0, 64),
    RAW_LINE(SCRATCH1, 64),
    RAW_LINE(SCRATCH2, 64),
    RAW_LINE(SCRATCH3, 64),
    RAW_LINE(SCRATCH4, 64),
    RAW_LINE(SCRATCH5, 64),
    RAW_LINE(SCRATCH6, 64),
    RAW_LINE(SCRATCH7, 64),
    RAW_LINE(SPATTN, 64),
    RAW_LINE(CTSR, 64),
    RAW_LINE(L2QOSR, 64),
    RAW_LINE(PTCR, 64),
    SPECIAL_LINE(CTRL, 32, cooked_get_CTRL(T), FORCE_CTRL(T, v, RAR_TCL)),
};
// Catches a row added or dropped by accident, which would change the file format.
static_assert(sizeof processor_lines / sizeof processor_lines[0] == 54,
              "54 processor register lines");

// Written once for each thread, after its gpr, fpr, vmx and slb lines, and bound by the same rule
// on row order. Rows that use a cooked, Set or FORCE function go through that function on restore
// instead of a raw store; the MSR value is also masked with the register's mask first.
const RegLine thread_lines[] = {
    RAW_LINE(LR, 64),
    RAW_LINE(CTR, 64),
    RAW_LINE(XER, 64),
    RAW_LINE(XER_CHANGE, 64),
    RAW_LINE(PIR, 32),
    RAW_LINE(PIDR, 32),
    RAW_LINE(SRR0, 64),
    RAW_LINE(SRR1, 64),
    RAW_LINE(SPRG0, 64),
    RAW_LINE(SPRG1, 64),
    RAW_LINE(SPRG2, 64),
    RAW_LINE(SPRG3, 64),
    RAW_LINE(VRSAVE, 32),
    RAW_LINE(HDSISR, 32),
    RAW_LINE(HDAR, 64),
    RAW_LINE(ASDR, 64),
    RAW_LINE(DSISR, 32),
    RAW_LINE(DAR, 64),
    RAW_LINE(HSRR0, 64),
    RAW_LINE(HSRR1, 64),
    RAW_LINE(HSPRG0, 64),
    RAW_LINE(HSPRG1, 64),
    RAW_LINE(USRR0, 64),
    RAW_LINE(USRR1, 64),
    RAW_LINE(USPRG0, 64),
    RAW_LINE(USPRG1, 64),
    RAW_LINE(LPCR, 64),
    RAW_LINE(HEIR, 32),
    RAW_LINE(DAWR0, 64),
    RAW_LINE(DAWRX0, 64),
    RAW_LINE(CIABR, 64),
    RAW_LINE(AMR, 64),
    RAW_LINE(IAMR, 64),
    RAW_LINE(UAMOR, 64),
    SPECIAL_LINE(DEC, 64, ThreadState__GetDEC(T), ThreadState__SetDEC(T, v)),
    RAW_LINE(SIAR, 64),
    RAW_LINE(SDAR, 64),
    RAW_LINE(MMCR0, 64),
    RAW_LINE(MMCR1, 64),
    RAW_LINE(PMC1, 32),
    RAW_LINE(PMC2, 32),
    RAW_LINE(PMC3, 32),
    RAW_LINE(PMC4, 32),
    RAW_LINE(MMCRA, 64),
    RAW_LINE(PMC5, 32),
    RAW_LINE(PMC6, 32),
    RAW_LINE(SIER, 64),
    RAW_LINE(MMCR2, 64),
    RAW_LINE(BESCR, 64),
    RAW_LINE(EBBHR, 64),
    RAW_LINE(EBBRR, 64),
    RAW_LINE(LMRR, 64),
    RAW_LINE(LMSER, 64),
    SPECIAL_LINE(PURR, 64, RAW_GET_PURR(T), RAW_SET_PURR(T, v)),
    SPECIAL_LINE(SPURR, 64, RAW_GET_SPURR(T), RAW_SET_SPURR(T, v)),
    RAW_LINE(SCOMC, 64),
    RAW_LINE(SCOMD, 64),
    SPECIAL_LINE(TFMR, 64, RAW_GET_TFMR(T), RAW_SET_TFMR(T, v)),
    RAW_LINE(DSCR, 64),
    RAW_LINE(HMER, 64),
    RAW_LINE(CFAR, 64),
    RAW_LINE(TRIG0, 64),
    RAW_LINE(TRIG1, 64),
    RAW_LINE(TRIG2, 64),
    RAW_LINE(PPR32, 64),
    SPECIAL_LINE(TIR, 64, COOKED_GET_TIR(T), tRAW_SET_TIR(T, v)),
    SPECIAL_LINE(TSRL, 64, COOKED_GET_TSRL(T), COOKED_SET_TSRL(T, v)),
    RAW_LINE(HACOP, 64),
    SPECIAL_LINE(SIM_CTRL, 64, tRAW_GET_SIM_CTRL(T), COOKED_SET_SIM_CTRL(T, v)),
    SPECIAL_LINE(SIM_CTRL1, 64, tRAW_GET_SIM_CTRL1(T), COOKED_SET_SIM_CTRL1(T, v)),
    RAW_LINE(IRPT_CTL, 64),
    RAW_LINE(IRPT_CTL_MSR, 64),
    RAW_LINE(IRPT_CTL_MSR_MASK, 64),
    RAW_LINE(TFHAR, 64),
    RAW_LINE(TEXASR, 64),
    RAW_LINE(TFIAR, 64),
    RAW_LINE(TDOOMED, 32),
    RAW_LINE(TAR, 64),
    RAW_LINE(FSCR, 64),
    RAW_LINE(HFSCR, 64),
    RAW_LINE(EPID, 64),
    RAW_LINE(ELPIDR, 32),
    RAW_LINE(PSPB, 32),
    RAW_LINE(WORT, 32),
    RAW_LINE(ICR, 64),
    RAW_LINE(TIDR, 64),
    RAW_LINE(GSR, 64),
    RAW_LINE(PSSCR, 64),
    RAW_LINE(CP_STATE, 32),
    RAW_LINE(CP_DAR, 64),
    SPECIAL_LINE(MSR, 64, tRAW_GET_MSR(T), Set_New_MSR(T, v& Reg_Mask(T->_MSR))),
    RAW_LINE(CR, 32),
    RAW_LINE(FPSCR, 64),
    RAW_LINE(FPSCR_CHANGE, 64),
    RAW_LINE(VSCR, 32),
    RAW_LINE(VSCR_CHANGE, 32),
    RAW_LINE(FPR_INVALID_MAP, 64),
    SPECIAL_LINE(CTRL, 32, cooked_get_CTRL(T), FORCE_CTRL(T, v, RAR_TCL)),
    RAW_LINE(PC, 64),
};
static_assert(sizeof thread_lines / sizeof thread_lines[0] == 99, "99 thread register lines");

#undef RAW_LINE
#undef SPECIAL_LINE

// The table is held under another type, hence the cast. There is no range check, so callers test
// slb_table for null and keep i below slb_entries.
SLB* slb_entry(ThreadState* T, int i) { return reinterpret_cast<SLB*>(T->slb_table) + i; }

// The processors of a machine in registry order.
template <typename Visit>
bool for_each_processor(GenericMachine* M, Visit visit) {
  // A machine without a device manager has no processors to visit, which counts as success.
  if (!M->devmgr) return true;
  // A negative number means it has not been looked up yet; the result is kept in the machine for
  // later calls.
  if (M->major_processor < 0)
    M->major_processor = (int)DeviceMgr__GetDeviceMajorNum(M->devmgr, "Processor");
  uint32_t count = DeviceMgr__GetDeviceCount(M->devmgr, (uint32_t)M->major_processor);
  for (uint32_t i = 0; i < count; i++) {
    auto* P = static_cast<ProcessorState*>(
        DeviceMgr__GetDevice(M->devmgr, (uint32_t)M->major_processor, i));
    // Empty device slots are skipped. The first visit that returns false ends the walk, and that
    // false reaches the caller, which is how a bad line stops a whole restore.
    if (P && !visit(P)) return false;
  }
  return true;
}

void print_line(FILE* f, const char* owner, const RegLine& line, ThreadState* T) {
  uint64_t v = line.get(T);
  if (line.bits == 32)
    fprintf(f, "%s : %s = 0x%08X\n", owner, line.name, (unsigned)v);
  else
    fprintf(f, "%s : %s = 0x%016lX\n", owner, line.name, (unsigned long)v);
}

void write_registers(FILE* f, GenericMachine* M) {
  for_each_processor(M, [&](ProcessorState* P) {
    // read_registers skips a processor without threads by the same test. The two tests have to
    // stay alike, or the reader would expect lines that were not written.
    if (!P->smt_threads || P->num_threads == 0) return true;
    // Processor registers are written once per processor, under its name and through thread 0,
    // ahead of the lines of its threads.
    for (const RegLine& line : processor_lines) print_line(f, P->name, line, &P->smt_threads[0]);
    for (uint32_t t = 0; t < P->num_threads; t++) {
      ThreadState* T = &P->smt_threads[t];
      // The vector registers are split in two: fpr i is word 1 of xx_vsxr[i], and vmx i is both
      // words of xx_vsxr[32 + i] with word 1 first, so vmx 0 comes from xx_vsxr[32].
      for (int i = 0; i < 32; i++)
        fprintf(f, "%s : gpr %d = 0x%016lX\n", T->name, i, (unsigned long)T->_gpr[i].value);
      for (int i = 0; i < 32; i++)
        fprintf(f, "%s : fpr %d = 0x%016lX\n", T->name, i,
                (unsigned long)T->xx_vsxr[i].value.q_uval64[1]);
      for (int i = 0; i < 32; i++)
        fprintf(f, "%s : vmx %d = 0x%016lX 0x%016lX\n", T->name, i,
                (unsigned long)T->xx_vsxr[32 + i].value.q_uval64[1],
                (unsigned long)T->xx_vsxr[32 + i].value.q_uval64[0]);
      // The null test sits in the loop condition, so a thread without an SLB table writes no slb
      // lines. read_thread uses the same condition.
      for (int i = 0; T->slb_table && i < T->slb_entries; i++)
        fprintf(f, "%s : slb %d = e 0x%016lX v 0x%016lX\n", T->name, i,
                (unsigned long)slb_entry(T, i)->_SLBE.value,
                (unsigned long)slb_entry(T, i)->_SLBV.value);
      for (const RegLine& line : thread_lines) print_line(f, T->name, line, T);
    }
    return true;
  });
}

// ---------------------------------------------------------------------------
// Reading the register text back: one line at a time, each checked in full.

class LineReader {
 public:
  explicit LineReader(FILE* f) : file_(f) {}

  // The next line without its newline; false at the end of the file or when
  // the line is longer than any line this file can hold.
  bool next() {
    if (!fgets(line_, sizeof line_, file_)) return false;
    size_t n = strlen(line_);
    // A missing newline is accepted on the last line of the file; anywhere else it means the line
    // did not fit the buffer of 383 bytes.
    if (n && line_[n - 1] == '\n')
      line_[--n] = 0;
    else if (!feof(file_))
      return false;
    pos_ = line_;
    return true;
  }
  // The owner's name followed by " : ".
  bool owner(const char* name) {
    size_t n = strlen(name);
    // strncmp stops at the end of the line, so a line shorter than the name fails without being
    // read past its end.
    if (n > MAX_OBJECT_NAME || strncmp(pos_, name, n) != 0) return false;
    pos_ += n;
    return literal(" : ");
  }
  bool literal(const char* text) {
    size_t n = strlen(text);
    if (strncmp(pos_, text, n) != 0) return false;
    pos_ += n;
    return true;
  }
  // Matches a prefix: an expected 1 also matches the start of "12". The literal that indexed_head
  // checks next, " = ", then refuses the line because "2" follows.
  bool decimal(int expected) {
    char buf[16];
    int n = snprintf(buf, sizeof buf, "%d", expected);
    return strncmp(pos_, buf, (size_t)n) == 0 && (pos_ += n, true);
  }
  // "0x" and 1 to max_digits hex digits.
  bool hex(int max_digits, uint64_t* value) {
    // Reading stops at the first character that is not a hex digit and leaves it for the caller's
    // next check. "0x1F" gives 1, then 1 * 16 + 15 = 31.
    if (!literal("0x")) return false;
    uint64_t v = 0;
    int digits = 0;
    for (;; pos_++, digits++) {
      char c = *pos_;
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) break;
      // Tested before the shift, so with a limit of 16 digits no bits are pushed out of the 64-bit
      // value.
      if (digits == max_digits) return false;
      v = v << 4 | (uint64_t)d;
    }
    // A bare "0x" is refused.
    if (digits == 0) return false;
    *value = v;
    return true;
  }
  bool at_end() const { return *pos_ == 0; }

 private:
  FILE* file_;
  char line_[MAX_OBJECT_NAME + 128];
  const char* pos_ = line_;
};

// "<owner> : <what> <index> = " as the start of an indexed line.
bool indexed_head(LineReader& r, const char* owner, const char* what, int index) {
  // Each check moves the position on and the first failure ends the chain. The reader is then left
  // inside the line, which does no harm because the callers give up the restore.
  return r.next() && r.owner(owner) && r.literal(what) && r.literal(" ") && r.decimal(index) &&
         r.literal(" = ");
}

// The register is set after the whole line has passed, including the test that nothing follows the
// number.
bool read_register_line(LineReader& r, const char* owner, const RegLine& line, ThreadState* T) {
  uint64_t v;
  if (!r.next() || !r.owner(owner) || !r.literal(line.name) || !r.literal(" = ") ||
      !r.hex(line.bits / 4, &v) || !r.at_end())
    return false;
  line.set(T, v);
  return true;
}

// Expects the lines in exactly the order write_registers gives them. Values are stored as their
// lines are read, so when a later line fails, the registers before it already hold the restored
// values.
bool read_thread(LineReader& r, ThreadState* T) {
  uint64_t v, w;
  for (int i = 0; i < 32; i++) {
    if (!indexed_head(r, T->name, "gpr", i) || !r.hex(16, &v) || !r.at_end()) return false;
    T->_gpr[i].value = v;
  }
  for (int i = 0; i < 32; i++) {
    if (!indexed_head(r, T->name, "fpr", i) || !r.hex(16, &v) || !r.at_end()) return false;
    T->xx_vsxr[i].value.q_uval64[1] = v;
    // The fpr line carries word 1 alone, so word 0 is set to zero rather than keeping what it held
    // before the restore.
    T->xx_vsxr[i].value.q_uval64[0] = 0;
  }
  for (int i = 0; i < 32; i++) {
    if (!indexed_head(r, T->name, "vmx", i) || !r.hex(16, &v) || !r.literal(" ") ||
        !r.hex(16, &w) || !r.at_end())
      return false;
    T->xx_vsxr[32 + i].value.q_uval64[1] = v;
    T->xx_vsxr[32 + i].value.q_uval64[0] = w;
  }
  // The machine's own entry count decides how many lines are expected, so a file from a machine
  // with a different SLB size fails here or at the first register line.
  for (int i = 0; T->slb_table && i < T->slb_entries; i++) {
    if (!indexed_head(r, T->name, "slb", i) || !r.literal("e ") || !r.hex(16, &v) ||
        !r.literal(" v ") || !r.hex(16, &w) || !r.at_end())
      return false;
    Set_SLB_From_Words(slb_entry(T, i), T->processor, v, w);
  }
  for (const RegLine& line : thread_lines)
    if (!read_register_line(r, T->name, line, T)) return false;
  return true;
}

bool read_registers(FILE* f, GenericMachine* M) {
  LineReader r(f);
  // The reader is created once outside the visit, so its place in the file carries over from one
  // processor to the next.
  return for_each_processor(M, [&](ProcessorState* P) {
    if (!P->smt_threads || P->num_threads == 0) return true;
    for (const RegLine& line : processor_lines)
      if (!read_register_line(r, P->name, line, &P->smt_threads[0])) return false;
    for (uint32_t t = 0; t < P->num_threads; t++)
      if (!read_thread(r, &P->smt_threads[t])) return false;
    return true;
  });
}

// The directory of a command: its first argument, "save" without one.
const char* dir_word(int argc, const char** argv) { return argc > 1 ? argv[1] : "save"; }

// Saves the file "registers" into a new directory; *dir receives its name.
bool save_registers(GenericMachine* M, Tcl_Interp* interp, const char* name, char** dir) {
  if (!checkpoint_create_dir(dir, name)) {
    SIM_TCLPRINT(interp, "Error opening save file: %s", name);
    // The name may have been set even though the creation failed. It is freed and cleared so that
    // the caller, which tests it for null, neither reports nor frees it again.
    if (*dir) FORGET_STRING(*dir);
    *dir = nullptr;
    return false;
  }
  checkpoint_file h;
  // Here *dir stays set: the caller then reports the file as not written and frees the name.
  if (!checkpoint_open(&h, *dir, "registers", "w")) return false;
  write_registers(h.file, M);
  checkpoint_close(&h);
  return true;
}

bool restore_registers(GenericMachine* M, const char* dir) {
  checkpoint_file h;
  if (!checkpoint_open(&h, dir, "registers", "r")) return false;
  bool ok = read_registers(h.file, M);
  // Closed whether or not the lines were accepted.
  checkpoint_close(&h);
  return ok;
}

// Null stands for a machine without memory; chunk_count turns it into 0.
sim_memory* first_region(GenericMachine* M) {
  return M->s_mem && M->mach_conf.num_of_memory_regions > 0 ? M->s_mem[0] : nullptr;
}

// The single memory image: memory_total_size bytes of the first chunk of the
// first region. Refused (with a message) where that is not the whole memory
// or does not fit the file routines.
uint8_t* single_image(GenericMachine* M, Tcl_Interp* interp, int32_t* size) {
  sim_memory* m = first_region(M);
  uint64_t total = M->mach_conf.memory_total_size;
  if (!m || M->mach_conf.num_of_memory_regions != 1 || total > (uint64_t)m->chunk_size) {
    SIM_TCLPRINT(
        interp,
        "No support for memory images of a machine whose memory is not one region in one chunk");
    return nullptr;
  }
  // The size is passed on as an int32_t, whose largest value is 0x7FFFFFFF, one byte less than 2
  // GiB.
  if (total >= 0x80000000ull) {
    SIM_TCLPRINT(interp, "No support for memory images of 2 GiB or more");
    return nullptr;
  }
  // Asks for the address of offset 0 with the full size as the length, since the image is handled
  // as one continuous block.
  uint8_t* p = MEM_PA_OFFSET_TO_SIM_MEMORY(M, m, 0, (int64_t)total);
  if (!p) SIM_TCLPRINT(interp, "Memory of %ld bytes is not available", (long)total);
  *size = (int32_t)total;
  return p;
}

// A machine without memory gives 0, passes the callers' test for two or more chunks and is then
// refused by single_image with its message.
int chunk_count(GenericMachine* M) {
  sim_memory* m = first_region(M);
  return m ? m->num_chunks : 0;
}

}  // namespace

void Set_SLB_From_Words(SLB* slbe, ProcessorState* P, uint64_t e, uint64_t v) {
  Set_SLBE_From_Word(slbe, e);
  Set_SLBV_From_Word(slbe, P, v);
}

// The low 28 bits of e are cut from the address part, and of these just V (0x8000000) and BO
// (0x4000000) are kept. For e = 0xC000000008000001 the address part is 0xC000000000000000, V is 1
// and BO is 0. The stored word is rebuilt as 0xC000000008000000, without the low 1.
void Set_SLBE_From_Word(SLB* slbe, uint64_t e) {
  slbe->esid_unshifted = e & ~0xFFFFFFFull;
  slbe->_V = (e & 0x8000000) ? 1 : 0;
  slbe->BO = (e & 0x4000000) ? 1 : 0;
  slbe->_SLBE.value =
      slbe->esid_unshifted | (slbe->_V ? 0x8000000u : 0u) | (slbe->BO ? 0x4000000u : 0u);
}

// The processor supplies the masks for the VSID and for the B field in the top two bits. As an
// example of the low bits, v = 0x510 sets Kp (0x400) and L (0x100), and LP becomes (0x510 >> 4) &
// 3 = 1.
void Set_SLBV_From_Word(SLB* slbe, ProcessorState* P, uint64_t v) {
  slbe->vsid_unshifted = v & P->VSID_unshifted_mask;
  slbe->B = (uint8_t)((v >> 62) & (uint64_t)P->slbe_B_field_mask);
  slbe->Ks = (v & 0x800) ? 1 : 0;
  slbe->Kp = (v & 0x400) ? 1 : 0;
  slbe->N = (v & 0x200) ? 1 : 0;
  slbe->L = (v & 0x100) ? 1 : 0;
  slbe->s_class = (v & 0x80) ? 1 : 0;
  slbe->TA = (v & 0x40) ? 1 : 0;
  slbe->LP = (uint8_t)((v >> 4) & 3);
  // Comes last because the word is built from the fields set above.
  slbe->_SLBV.value = SLB_Build_SLBV(slbe);
}

extern "C" int saveRegistersCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  GenericMachine* M = select_machine(sel(s));
  if (!M) return 1;
  char* dir = nullptr;
  bool ok = save_registers(M, interp, dir_word(argc, argv), &dir);
  // A null name means that save_registers has already answered, so nothing is added.
  if (dir) {
    SIM_TCLPRINT(interp, ok ? "%s/%s written" : "%s/%s not written", dir, "registers");
    FORGET_STRING(dir);
  }
  return ok ? 0 : 1;
}

// Writes one file for each chunk of the first region, named memory0, memory1 and so on, and stops
// at the first that fails. Files written before that stay in the directory.
extern "C" int saveMemoryCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  GenericMachine* M = select_machine(sel(s));
  if (!M) return 1;
  const char* name = dir_word(argc, argv);
  char* dir = nullptr;
  if (!checkpoint_create_dir(&dir, name)) {
    SIM_TCLPRINT(interp, "Error opening save file: %s", name);
    if (dir) FORGET_STRING(dir);
    return 1;
  }
  sim_memory* m = first_region(M);
  int ok = 1;
  for (int k = 0; m && k < m->num_chunks && ok; k++) {
    char file[32];
    snprintf(file, sizeof file, "memory%d", k);
    // An unallocated chunk leaves its file empty and ends the command.
    const uint8_t* chunk = m->mem_Memory ? m->mem_Memory[k] : nullptr;
    // A chunk of 2 GiB or more does not fit an int32_t; it is marked with -1 and passed on without
    // data.
    int32_t size = m->chunk_size < 0x80000000ll ? (int32_t)m->chunk_size : -1;
    ok = checkpoint_memory_to_file(dir, file, size >= 0 ? chunk : nullptr, size);
    if (ok) SIM_TCLPRINT(interp, "%s/%s written\n\r", dir, file);
  }
  FORGET_STRING(dir);
  return ok ? 0 : 1;
}

// Saves the registers first, then the memory as the one file "memory", which is the name
// restore_memory reads. When the memory is refused, the registers file stays in place and the
// command returns 1.
extern "C" int saveBothCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  GenericMachine* M = select_machine(sel(s));
  if (!M) return 1;
  char* dir = nullptr;
  bool ok = save_registers(M, interp, dir_word(argc, argv), &dir);
  if (ok) {
    int32_t size = 0;
    uint8_t* image = nullptr;
    // Tested ahead of single_image so that the user gets the message about chunks rather than the
    // general one.
    if (chunk_count(M) >= 2) {
      SIM_TCLPRINT(interp, "No support for saving multiple chunks memory");
      ok = false;
    } else if (!(image = single_image(M, interp, &size))) {
      ok = false;
    } else if (!checkpoint_memory_to_file(dir, "memory", image, size)) {
      ok = false;
    } else {
      SIM_TCLPRINT(interp, "%s written", dir);
    }
  }
  if (dir) FORGET_STRING(dir);
  return ok ? 0 : 1;
}

namespace {

// Reads the file "memory" into the single image; appends `done` on success.
int restore_memory(GenericMachine* M, Tcl_Interp* interp, const char* dir, bool whole_dir) {
  // The same limits as in saveBothCmd, checked before the file is opened so that memory is not
  // touched on a refusal.
  if (chunk_count(M) >= 2) {
    SIM_TCLPRINT(interp, "No support for restoring multiple chunks memory");
    return 1;
  }
  int32_t size = 0;
  uint8_t* image = single_image(M, interp, &size);
  if (!image || !restore_memory_from_file(dir, "memory", image, size)) return 1;
  // whole_dir changes just the wording of the answer, because "ram both" has restored the
  // registers as well.
  if (whole_dir)
    SIM_TCLPRINT(interp, "%s restored", dir);
  else
    SIM_TCLPRINT(interp, "%s/%s restored", dir, "memory");
  return 0;
}

// Runs `restore` on the checkpoint directory the command names, once it is
// known to be readable.
template <class Restore>
int restore_from_dir(void* s, Tcl_Interp* interp, int argc, const char** argv, Restore restore) {
  GenericMachine* M = select_machine(sel(s));
  if (!M) return 1;
  const char* name = dir_word(argc, argv);
  char* dir = nullptr;
  if (!checkpoint_open_dir(&dir, name)) {
    SIM_TCLPRINT(interp, "Error opening save file: %s", name);
    return 1;
  }
  // The callback borrows the directory name and must not keep or free it; it is freed here
  // whatever the callback returns.
  int rc = restore(M, dir);
  FORGET_STRING(dir);
  return rc;
}

}  // namespace

extern "C" int ramRegistersCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  return restore_from_dir(s, interp, argc, argv, [&](GenericMachine* M, const char* dir) {
    bool ok = restore_registers(M, dir);
    SIM_TCLPRINT(interp, ok ? "%s/%s restored" : "%s/%s not restored", dir, "registers");
    return ok ? 0 : 1;
  });
}

extern "C" int ramMemoryCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  return restore_from_dir(s, interp, argc, argv, [&](GenericMachine* M, const char* dir) {
    return restore_memory(M, interp, dir, false);
  });
}

extern "C" int ramBothCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  return restore_from_dir(s, interp, argc, argv, [&](GenericMachine* M, const char* dir) {
    // Memory is read only after every register line has been accepted, so a bad registers file
    // leaves the memory as it was.
    return restore_registers(M, dir) ? restore_memory(M, interp, dir, true) : 1;
  });
}

// All three commands are registered with -1 because the name is optional; dir_word supplies the
// default.
extern "C" SimCmdTable* build_saveCmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("save");
  ADD_CMD(t, "registers", saveRegistersCmd, -1, "[name]");
  ADD_CMD(t, "memory", saveMemoryCmd, -1, "[name]");
  ADD_CMD(t, "both", saveBothCmd, -1, "[name]");
  return t;
}

// Uses the same three words and the same default name as the "save" table, so "ram both" without a
// name reads what "save both" without a name wrote.
extern "C" SimCmdTable* build_ramCmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("ram");
  ADD_CMD(t, "registers", ramRegistersCmd, -1, "[name]");
  ADD_CMD(t, "memory", ramMemoryCmd, -1, "[name]");
  ADD_CMD(t, "both", ramBothCmd, -1, "[name]");
  return t;
}
