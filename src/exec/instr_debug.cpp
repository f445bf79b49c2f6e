// Instruction debug lines and register dumps.
//
// Per-thread debug files: one per hardware thread of the machine (the table grows
// with the thread numbers), named after the thread with a safe file name, and
// never written over: when the name is taken, ".1", ".2", ... is appended.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "exec/exec_internal.h"
#include "exec/exec_env.h"
#include "processor/iop_desc.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "processor/exception.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "processor/time_base.h"
#include "registers/registers.h"

namespace {

// Indexed by the thread's number in the machine.
std::vector<FILE*> thread_debug_files;

// A null machine counts as not translating, so callers can pass T->M without testing it.
bool Translating_Mode(GenericMachine* M) { return M && Mode_Is_Translating(M->current_mode); }

// Turns a missing thread or name into an empty string, so the header code is not handed a null
// pointer.
const char* Header_Name(ThreadState* T) {
  const char* n = T ? Thread_Print_Name(T) : nullptr;
  return n ? n : "";
}

// Opens a new file for writing without replacing an existing one.
FILE* Open_New_File(const char* base, char* used, size_t size) {
  // Tries base, then base.1 up to base.999. O_EXCL makes the existence test and the creation one
  // step, so a file that appears in between is not overwritten. Only EEXIST moves on to the next
  // suffix; another error ends the search. On success, used holds the name that was opened.
  for (int k = 0; k < 1000; k++) {
    if (k == 0)
      snprintf(used, size, "%s", base);
    else
      snprintf(used, size, "%s.%d", base, k);
    int fd = open(used, O_RDWR | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) return fdopen(fd, "w+");
    if (errno != EEXIST) break;
  }
  return nullptr;
}

// Opens the file on the thread's first line and keeps it for later ones. It returns null for a
// missing thread, a negative number or a failed open, and the caller then prints to the simulator
// output. After a failure the slot stays null, so the next line tries again.
FILE* Thread_Debug_File(ThreadState* T) {
  if (T == nullptr || T->thread_id_in_machine < 0) return nullptr;
  size_t i = (size_t)T->thread_id_in_machine;
  // New slots start as null, meaning not opened yet; growing the table keeps the files already in
  // it.
  if (i >= thread_debug_files.size()) thread_debug_files.resize(i + 1, nullptr);
  if (thread_debug_files[i] == nullptr) {
    // used is larger than name to leave room for the suffix: 255 characters plus ".999" and the
    // terminator need 260 bytes.
    char name[256], used[280];
    Thread_Debug_File_Name(T, name, sizeof name);
    FILE* f = Open_New_File(name, used, sizeof used);
    if (f == nullptr) {
      SIM_WARNING(2, "Cannot create the instruction debug file %s: %s", name, strerror(errno));
      return nullptr;
    }
    if (strcmp(name, used) != 0)
      SIM_INFO("%s exists; instruction debug lines go to %s", name, used);
    thread_debug_files[i] = f;
  }
  return thread_debug_files[i];
}

// Prints to the thread's file or, without one, to the simulator output.
void Out(FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One call passes on at most 511 characters and cuts the rest, so long output has to be split over
// several calls, as the register dump does.
void Out(FILE* f, const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (f)
    fputs(text, f);
  else
    SIM_PRINT("%s", text);
}

// Without the formatter hook the value is printed as plain hex into a static buffer. The next call
// overwrites it, so use the text before asking for another.
const char* FPSCR_Text(uint64_t v) {
  static char text[32];
  if (exec_env.Prepare_FPSCR) return exec_env.Prepare_FPSCR(v);
  snprintf(text, sizeof text, "0x%016lX", (unsigned long)v);
  return text;
}

void GPR_Lines(FILE* f, ThreadState* T) {
  for (int r = 0; r < 32; r += 4)
    Out(f, "   r%02d:0x%016lX r%02d:0x%016lX r%02d:0x%016lX r%02d:0x%016lX\n", r,
        (unsigned long)T->_gpr[r].value, r + 1, (unsigned long)T->_gpr[r + 1].value, r + 2,
        (unsigned long)T->_gpr[r + 2].value, r + 3, (unsigned long)T->_gpr[r + 3].value);
}

void Register_Dump(IOPDesc* iop, FILE* f) {
  ThreadState* T = iop->T;
  // While translating, CR, XER and FPSCR are read through the translator's hooks instead of the
  // thread's fields. The CR hook decides for all three: without it none is asked for. A missing
  // XER or FPSCR hook only sends that one register back to its field.
  bool turbo = exec_env.turbo_get_CR && Translating_Mode(T->M);
  uint32_t cr = turbo ? exec_env.turbo_get_CR(T) : T->_CR.value;
  uint64_t xer = (turbo && exec_env.turbo_get_XER) ? exec_env.turbo_get_XER(T) : T->_XER.value;
  uint64_t fpscr =
      (turbo && exec_env.turbo_get_FPSCR) ? exec_env.turbo_get_FPSCR(T) : T->_FPSCR.value;
  char msr[256];
  Out(f, "  lr:0x%016lX ctr:0x%016lX cr:0x%08X xer:0x%016lX\n", (unsigned long)T->_LR.value,
      (unsigned long)T->_CTR.value, cr, (unsigned long)xer);
  Out(f, "  msr:%s srr0:0x%016lX srr1:0x%016lX\n", Prepare_MSR(msr, T->_MSR.value),
      (unsigned long)T->_SRR0.value, (unsigned long)T->_SRR1.value);
  Out(f, "  fpscr:%s\n", FPSCR_Text(fpscr));
  GPR_Lines(f, T);
  // Either all 64 vector-scalar registers with both doublewords, or the floating-point view:
  // doubleword 1 of the first 32 entries, four to a line.
  if (DEBUG_ON(DEBUG_INSTRUCTION_W_VSX_REGS)) {
    for (int v = 0; v < 64; v += 2)
      SIM_PRINT("   v%02d:0x%016lX 0x%016lX v%02d:0x%016lX 0x%016lX\n", v,
                (unsigned long)T->xx_vsxr[v].value.q_uval64[1],
                (unsigned long)T->xx_vsxr[v].value.q_uval64[0], v + 1,
                (unsigned long)T->xx_vsxr[v + 1].value.q_uval64[1],
                (unsigned long)T->xx_vsxr[v + 1].value.q_uval64[0]);
  } else {
    for (int r = 0; r < 32; r += 4)
      SIM_PRINT("   f%02d:0x%016lX f%02d:0x%016lX f%02d:0x%016lX f%02d:0x%016lX\n", r,
                (unsigned long)T->xx_vsxr[r].value.q_uval64[1], r + 1,
                (unsigned long)T->xx_vsxr[r + 1].value.q_uval64[1], r + 2,
                (unsigned long)T->xx_vsxr[r + 2].value.q_uval64[1], r + 3,
                (unsigned long)T->xx_vsxr[r + 3].value.q_uval64[1]);
  }
}

}  // namespace

// Characters other than letters, digits, '.', '-' and '_' become '_', so a slash in a thread name
// cannot point into another directory: "a/b:0" gives "a_b_0". Longer names are cut to fit; size
// must be at least 1.
void Thread_Debug_File_Name(ThreadState* T, char* buffer, size_t size) {
  const char* name = (T && T->name) ? T->name : "";
  size_t n = 0;
  for (const char* p = name; *p && n + 1 < size; p++)
    buffer[n++] = (isalnum((unsigned char)*p) || *p == '.' || *p == '-' || *p == '_') ? *p : '_';
  // The terminator must be in place before strspn reads the buffer. The dot count equals n for an
  // empty name (0 and 0) as for ".." (2 and 2), so thread 3 would get "thread3" in both cases.
  buffer[n] = 0;
  // An empty name or one made of dots only would not name a file of its own.
  if (strspn(buffer, ".") == n) snprintf(buffer, size, "thread%d", T ? T->thread_id_in_machine : 0);
}

// Closes only the files of this processor's threads, finding them through smt_threads, so call it
// while that array still exists.
void Close_Thread_Debug_Files(ProcessorState* P) {
  if (P == nullptr || P->smt_threads == nullptr) return;
  for (uint32_t k = 0; k < P->num_threads; k++) {
    int i = P->smt_threads[k].thread_id_in_machine;
    if (i >= 0 && (size_t)i < thread_debug_files.size() && thread_debug_files[i]) {
      fclose(thread_debug_files[i]);
      // The null slot prevents a second close and lets a later debug line open a new file, which
      // gets a suffix if the old one is still there.
      thread_debug_files[i] = nullptr;
    }
  }
}

// Decides whether the instruction is printed: first a debug flag or the translator's mark on the
// thread must ask for it, then the optional thread filter must match.
void CheckDebugInstruction(IOPDesc* iop) {
  ThreadState* T = iop->T;
  if (T == nullptr) return;
  if (!DEBUG_ON(DEBUG_INSTRUCTION) && !DEBUG_ON(DEBUG_ISIG)) {
    // The translator marks the threads whose translated instructions print.
    if (!Translating_Mode(T->M) ||
        !(exec_env.turbo_instruction_debug && exec_env.turbo_instruction_debug(T)))
      return;
  }
  // Chip, core and thread must all match the filter. A processor without an mcm counts as chip 0,
  // and a thread without a processor is not printed.
  if (debug_thread_filter_enable == 1) {
    ProcessorState* P = T->processor;
    uint32_t chip = (P && P->mcm) ? (uint32_t)P->mcm->myChipNum : 0;
    if (P == nullptr || chip != debug_mcm_filter_id ||
        (uint32_t)P->core_id != debug_proc_filter_id ||
        T->thread_id_in_core != debug_thread_filter_id)
      return;
  }
  DisassembleInstruction(iop, "INSTRUCTION");
}

void DisassembleInstruction(IOPDesc* iop, const char* label) {
  ThreadState* T = iop->T;
  if (T == nullptr) return;
  uint64_t msr = iGET_MSR(iop);
  char text[400];
  // The top MSR bit, SF, tells the disassembler whether the thread is in 64-bit mode.
  disassemble(text, sizeof text, iop, (msr >> 63) & 1);
  const char* header = Make_Print_Header(T->M, iop->extra_instructions, Header_Name(T));
  // A reason recorded in the instruction wins; the translator's exit reason is only asked for when
  // there is none and the machine is translating.
  const char* reason = iop->why;
  if (reason == nullptr && Translating_Mode(T->M) && exec_env.turbo_exit_reason_text)
    reason = exec_env.turbo_exit_reason_text(T);
  FILE* f = debug_file_per_thread ? Thread_Debug_File(T) : nullptr;
  if (f == nullptr) {
    SIM_PRINT("DEBUG: %s%s: PC=0x%016lX: [0x%08X]: %s", header, label,
              (unsigned long)iop->addr_axd.ea, iop->instbody, text);
    if (reason) SIM_PRINT(" [%s]", reason);
  } else {
    fprintf(f, "DEBUG: %s%s: PC = 0x%016lX: [0x%08X] : %s", header, label,
            (unsigned long)iop->addr_axd.ea, iop->instbody, text);
    if (reason) fprintf(f, " [%s]", reason);
  }
  // The reason belongs to this one line; left in place, it would show up again the next time this
  // record is printed.
  iop->why = nullptr;
  if (iop->exception) {
    SIM_PRINT(" <");
    for (PowerPCException* e = iop->exception; e; e = e->_next)
      SIM_PRINT("%s%s", Exception_Name(e), e->_next ? ", " : "");
    SIM_PRINT(">");
  }
  Out(f, "\n");
  if (DEBUG_ON(DEBUG_INSTRUCTION_W_REGS)) Register_Dump(iop, f);
}

// Shows the address from the thread's PC, whereas DisassembleInstruction takes it from the
// instruction record.
void PrintInstruction(IOPDesc* iop) {
  if (iop == nullptr || iop->T == nullptr) return;
  ThreadState* T = iop->T;
  uint64_t msr = iGET_MSR(iop);
  char text[200];
  disassemble(text, sizeof text, iop, (msr >> 63) & 1);
  SIM_PRINT("%s0x%016lX : %s\n", Make_Print_Header(T->M, 0, Header_Name(T)),
            (unsigned long)T->_PC.value, text);
}

void PrintInstructionAndDumpState(IOPDesc* iop) {
  if (iop == nullptr || iop->T == nullptr) {
    // No caller passes none: without the record there is no thread to name.
    SIM_PRINT("[%s]: %ld: *** No Instruction Information Provided\n", "", 0L);
    return;
  }
  ThreadState* T = iop->T;
  PrintInstruction(iop);
  char msr[256];
  SIM_PRINT("  lr:0x%016lX  ctr:0x%016lX  cr:%s\n", (unsigned long)T->_LR.value,
            (unsigned long)T->_CTR.value, Prepare_CR(T->_CR.value));
  SIM_PRINT("  msr:%s srr0:0x%016lX srr1:0x%016lX\n", Prepare_MSR(msr, T->_MSR.value),
            (unsigned long)T->_SRR0.value, (unsigned long)T->_SRR1.value);
  // A thread with no lpar_PS shows a time base of 0.
  uint64_t tb = T->lpar_PS ? ProcessorState__GetTB(T->lpar_PS) : 0;
  uint64_t dec = tGUESS_DEC(T);
  // Only the low 32 bits of the decrementer are shown.
  SIM_PRINT("  tb:0x%016lX  dec:0x%08X\n", (unsigned long)tb, (uint32_t)dec);
  SIM_PRINT("  fpscr:%s\n", FPSCR_Text(T->_FPSCR.value));
  // The null file sends the general registers to the simulator output, like the rest of this dump.
  GPR_Lines(nullptr, T);
}
