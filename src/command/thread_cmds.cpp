// Thread control and utility commands: step, config_on, stall, start and stop
// a thread, place an argument vector in guest memory, disassemble one given
// instruction word or a range of guest memory, execute one given instruction
// word, and translate addresses.
#include <tcl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command/command_internal.h"
#include "exec/instr_table.h"
#include "exec/iop_pool.h"
#include "fixedpoint/semantics.h"  // MSR bits
#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/utils.h"
#include "loaders/loaders.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "memory/translate.h"
#include "processor/exception.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

static Selector* sel(void* s) { return static_cast<Selector*>(s); }

// Why a thread cannot take a step now, or null when it can: a thread that is
// switched off, not started or stalled never runs by itself, and a step
// that waits for it would run the other threads for ever.
static const char* cannot_step(ThreadState* t) {
  ProcessorState* p = t->processor;
  if (!p || p->x_cpuState != CPU_RUNNING) return "its processor is not running";
  if (t->manual_disable) return "it was stalled by the stall command";
  if (!t->x_smt_enable) return "it is not enabled in the processor's SMT mode";
  switch (t->x_threadState) {
    case CPU_RUNNING:
    case CPU_WAITING:
      return nullptr;
    case CPU_NOT_BOOTED:
      return "it has not been started";
    case CPU_CHECK_STOP:
      return "it is check-stopped";
    default:
      return "it is stalled";
  }
}

// step N: N is a count that fits a signed 64-bit number; 0 (or an empty
// word) takes one step with a note. Bad counts are refused before anything runs.
int PPC_Step(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  Selector* selector = sel(s);
  if (argc != 2) {
    SIM_TCLPRINT(interp, "Usage: %s {number of instrs}", argv[0]);
    return 1;
  }
  int ok = 0;
  uint64_t n = STRING2INT_rc(argv[1], &ok);
  if (!ok || (int64_t)n < 0) {
    SIM_TCLPRINT(interp, "Usage: %s {number of instrs}: '%s' is not a count of instructions",
                 argv[0], argv[1]);
    return 1;
  }
  GenericMachine* m = select_machine(selector);
  if (Refuse_Run(interp, m)) return 1;
  ThreadState* t = nullptr;
  if (what_selector_level(selector) >= 2) {
    t = select_thread(selector);
    if (!t) return 1;
    if (const char* why = cannot_step(t)) {
      SIM_TCLPRINT(interp, "%s: thread %s cannot step: %s", argv[0], t->name, why);
      return 1;
    }
  }
  if (n == 0) {
    SIM_TCLPRINT(interp, "Value (0x%016lX) was less than or equal to 0; treat as 1\n",
                 (unsigned long)n);
    n = 1;
  }
  uint64_t count;
  if (!t) {
    uint64_t before = m->Instruction_Number;
    StopAfterInstructions(m, n);
    GenericMachine__Run(m);
    count = m->Instruction_Number - before;
  } else {
    count = ThreadState__Step(t, n);
  }
  SIM_TCLPRINT(interp, "%ld", (long)count);
  return 0;
}

int PPC_configonCmd(void* s, Tcl_Interp* interp, int, const char**) {
  ProcessorState* p = select_processor(sel(s));
  ThreadState* t = select_thread(sel(s));
  if (t) Thread_Set_Manual_Disable(t, 0);
  if (!p) {
    SIM_TCLPRINT(interp, "Must specify a processor to config-on");
    return 1;
  }
  CPU_RunState(p, "TCL command config-on");
  ThreadState* run = t ? t : &p->smt_threads[0];
  Thread_RunState(run, "TCL command config-on");
  SIM_TCLPRINT(interp, "CPU %s set running", run->name);
  return 0;
}

int PPC_stallCmd(void* s, Tcl_Interp* interp, int, const char**) {
  ProcessorState* p = select_processor(sel(s));
  ThreadState* t = select_thread(sel(s));
  if (!p || !t) {
    SIM_TCLPRINT(interp, "Must specify a processor");
    return 1;
  }
  Thread_StallState(t, "TCL command stall", CPU_STALL_TCL_CMD);
  Thread_Set_Manual_Disable(t, 1);
  SIM_TCLPRINT(interp, "Thread %s stalled\n", t->name);
  if (p->x_cpuState != CPU_RUNNING) SIM_TCLPRINT(interp, "CPU %s stalled", p->name);
  return 0;
}

int Start_Thread_Cmd(void* s, Tcl_Interp*, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  int ok = 0;
  uint64_t address = STRING2INT_rc(argv[1], &ok);
  return SMTA_Start_Thread(t, 0, address) ? 0 : 1;
}

int Stop_Thread_Cmd(void* s, Tcl_Interp*, int, const char**) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  return SMTA_Stop_Thread(t) ? 0 : 1;
}

// The command word at the end of a command path ("mysim cpu 0 setargs").
static const char* command_word(const char* path) {
  const char* space = strrchr(path, ' ');
  return space ? space + 1 : path;
}

// The simulator's command line as the host gave it.
static std::vector<std::string> command_line_bytes;

void Host_Words_Remember_Command_Line(int argc, char** argv) {
  command_line_bytes.clear();
  for (int i = 0; i < argc; i++)
    if (argv[i]) command_line_bytes.emplace_back(argv[i]);
}

extern char** environ;

// A command's words as host bytes. Tcl holds the words of its command line
// decoded from the system encoding; a program must get back the bytes it
// was given (a UTF-8 "é" read under the C locale would otherwise reach it as
// two characters of four bytes). Decoding is not always reversible: under a
// UTF-8 locale Tcl reads each byte of an invalid sequence (a lone 0x80, an
// overlong form) as the character of that number, which encodes back as
// other bytes. A word that is such a decoding of a word of the simulator's
// command line or of an entry of its environment gets that word's own bytes.
class Host_Words {
 public:
  Host_Words(int count, const char* const* words) {
    std::vector<std::pair<std::string, std::string>> changed;  // decoded, host bytes
    auto consider = [&](const char* raw) {
      Tcl_DString utf, back;
      Tcl_ExternalToUtfDString(nullptr, raw, -1, &utf);
      Tcl_UtfToExternalDString(nullptr, Tcl_DStringValue(&utf), Tcl_DStringLength(&utf), &back);
      if (std::string(Tcl_DStringValue(&back), (size_t)Tcl_DStringLength(&back)) != raw)
        changed.emplace_back(std::string(Tcl_DStringValue(&utf), (size_t)Tcl_DStringLength(&utf)),
                             raw);
      Tcl_DStringFree(&utf);
      Tcl_DStringFree(&back);
    };
    for (const std::string& w : command_line_bytes) consider(w.c_str());
    for (char** e = environ; e && *e; e++) consider(*e);
    for (int i = 0; i < count; i++) {
      const char* word = words[i] ? words[i] : "";
      auto same = [&](const auto& c) { return c.first == word; };
      if (auto it = std::find_if(changed.begin(), changed.end(), same); it != changed.end()) {
        bytes_.push_back(it->second);
        continue;
      }
      Tcl_DString host;
      Tcl_UtfToExternalDString(nullptr, word, -1, &host);
      bytes_.emplace_back(Tcl_DStringValue(&host), (size_t)Tcl_DStringLength(&host));
      Tcl_DStringFree(&host);
    }
    for (const std::string& b : bytes_) words_.push_back(b.c_str());
  }
  int count() const { return (int)words_.size(); }
  const char* const* words() const { return words_.data(); }

 private:
  std::vector<std::string> bytes_;
  std::vector<const char*> words_;
};

// Gives the program its argument vector: the words after setargs, the
// program's name first. A standalone program gets a whole new initial
// process stack; otherwise the vector goes just below the loaded image (the
// pointers, two reserved slots, then the strings), with the count in GPR3
// and the vector's address in GPR4.
int setargsConfigCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  GenericMachine* m = select_machine(sel(s));
  if (!t || !m) return 1;
  if (m->ObjectStart == ~0ull) {
    SIM_TCLPRINT(interp, "\nERROR: config setargs needs to have an elf object loaded first!");
    return 1;
  }
  Host_Words host(argc - 1, argv + 1);
  if (Standalone_Set_Arguments(t, host.count(), host.words())) return 0;
  uint64_t msr = t->_MSR.value;
  uint64_t P = (msr & MSR_SF) ? 8 : 4;
  std::vector<const char*> words(host.words(), host.words() + host.count());
  uint64_t n = words.size();
  uint64_t size = (n + 2) * P;
  for (const char* w : words) size += strlen(w) + 8;
  // Full 64-bit addresses: the vector goes just below the image wherever it is.
  uint64_t base = (m->ObjectStart - size) & ~7ull;
  m->ObjectStart = base;
  t->_gpr[3].value = n;
  t->_gpr[4].value = base;
  uint64_t strings = base + (n + 2) * P;
  int failures = 0;
  for (uint64_t i = 0; i < n; i++) {
    uint64_t pointer = strings;
    if (msr & MSR_LE)
      pointer = P == 8 ? __builtin_bswap64(pointer) : __builtin_bswap32((uint32_t)pointer);
    // The mapped write answers non-zero when the value was stored.
    if (Write_Mapped_Memory_Reg(t->memclient, base + i * P, (int)P, pointer, 0, 0) == 0) failures++;
    size_t len = strlen(words[i]) + 1;
    PA_copy_buffer_directly_to_memory(t->memclient, strings, words[i], (int)len, 0);
    strings += len;
  }
  if (failures) {
    SIM_TCLPRINT(interp, "setargs: %d argument pointers could not be written", failures);
    return 1;
  }
  return 0;
}

// Gives a standalone program its environment: the words after setenv, each
// NAME=VALUE; none gives an empty environment. Without setenv a program gets
// the simulator's own environment. Takes effect at once on a loaded program
// and on every program loaded later.
int setenvConfigCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  GenericMachine* m = select_machine(sel(s));
  if (!t || !m) return 1;
  for (int i = 1; i < argc; i++)
    if (!strchr(argv[i], '=') || argv[i][0] == '=') {
      SIM_TCLPRINT(interp, "setenv: '%s' is not NAME=VALUE", argv[i]);
      return 1;
    }
  Host_Words host(argc - 1, argv + 1);
  Standalone_Set_Environment(t, host.count(), host.words());
  return 0;
}

int setargs_dynamicConfigCmd(void* s, Tcl_Interp*, int argc, const char** argv) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  DynamicArgs* args = TYPED_CALLOC(DynamicArgs, 1);
  args->argc = argc;
  args->argv = TYPED_CALLOC(char*, argc + 1);
  for (int i = 0; i < argc; i++) {
    const char* word = i == 0 ? command_word(argv[0]) : argv[i];
    args->argv[i] = REMEMBER_STRING(word);
    SIM_PRINT("Loading argument %s into Machine state\n", word);
  }
  if (DynamicArgs* old = m->loader_args) {
    for (int i = 0; i < old->argc; i++) FORGET_STRING(old->argv[i]);
    PELKO_FREE(old->argv);
    PELKO_FREE(old);
  }
  m->loader_args = args;
  return 0;
}

// ---------------------------------------------------------------------------
// Utilities

// util ppc_disasm W A: the word is a value as the user typed it, not bytes
// from memory, so it is disassembled as it is whatever the thread's byte order.
static int PPC_DisasmCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  uint64_t word, address;
  if (!parse_u64_whole(argv[1], &word) || word > 0xFFFFFFFFull) {
    SIM_TCLPRINT(interp, "disasm: error reading encoding %s", argv[1]);
    return 1;
  }
  if (!parse_u64_whole(argv[2], &address)) {
    SIM_TCLPRINT(interp, "disasm: error reading address %s", argv[2]);
    return 1;
  }
  if (!t) return 1;
  IOPDesc record;
  INITIAL_IOP(&record, nullptr);
  record.T = t;
  record.addr_axd.ea = address;
  record.instbody = (uint32_t)word;
  record.instinfo = Processor_Decode_Instruction(t->processor, record.instbody);
  char buffer[400];
  disassemble(buffer, sizeof buffer, &record, 0);
  SIM_TCLPRINT(interp, "%s", buffer);
  return 0;
}

static int PPC_StuffCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  uint64_t word = strtoull(argv[1], nullptr, 0);
  if ((uint32_t)word == 0) {
    SIM_TCLPRINT(interp, "sorry cannot support mnemomics: %s", argv[1]);
    return 1;
  }
  if (!t) return 1;
  IOPDesc record;
  INITIAL_IOP(&record, t);
  record.instbody = (uint32_t)word;
  int done = StuffInstr(&record);
  // An interrupt the word raised stays on this record, which no loop
  // delivers: let it go with the record.
  Discard_Instruction_Bound_Exceptions(&record, 0);
  if (!done) {
    SIM_TCLPRINT(interp, "Stuff Failed of: 0x%x", (unsigned)word);
    return 1;
  }
  return 0;
}

// Translates an address as the thread would (an instruction fetch or a
// load), without side effects or interrupts. An instruction address that does
// not translate but lies in the chip's memory map is taken as a real address.
static bool debugger_translate(ThreadState* t, uint64_t address, uint16_t size, int data,
                               uint64_t* pa, uint32_t* wimg) {
  IOPDesc record;
  INITIAL_IOP(&record, t);
  AXD axd = INITIAL_AXD;
  axd.ea = address;
  axd.length = (int16_t)size;
  axd.func = data ? MMU_LOAD : MMU_IFETCH;
  axd.wimg = 0xdeadbeef;
  axd.iop = &record;
  MMUStatus status =
      PPC_MMU_AddressTranslate(ADRX_NOSIDE | ADRX_NOEXCEPTION | ADRX_UNPROT, &record, &axd);
  *pa = axd.pa;
  if (wimg) *wimg = axd.wimg;
  if (data) Discard_Instruction_Bound_Exceptions(&record, 1);
  if (status == MMU_SUCCESS) return true;
  MemoryMap* map = t->mcm && t->mcm->mbus ? t->mcm->mbus->memory_map : nullptr;
  if (data || !map || !MemMap_ValidAddr(map, address)) return false;
  *pa = address;
  return true;
}

static int translate_common(ThreadState* t, Tcl_Interp* interp, int argc, const char** argv,
                            int data, bool wimg) {
  if (argc < 2 || argc > 3) {
    SIM_TCLPRINT(interp, "Usage: %s <address> {<size>=1}\n", argv[0]);
    return 1;
  }
  // The number reader takes the empty word as 0: an empty address or size
  // is refused as text that is not a number.
  int ok = 0;
  uint64_t address = STRING2INT_rc(argv[1], &ok);
  if (!ok || !argv[1][0]) {
    SIM_TCLPRINT(interp, "Error reading address got 0x%016lX from %s\n", (unsigned long)address,
                 argv[1]);
    return 1;
  }
  uint16_t size = 1;
  if (argc > 2) {
    size = (uint16_t)STRING2INT_rc(argv[2], &ok);
    if (!ok || !argv[2][0]) {
      SIM_TCLPRINT(interp, "Error reading length got %d from %s\n", size, argv[2]);
      return 1;
    }
  }
  if (!t) return 1;
  uint64_t pa = 0;
  uint32_t attributes = 0;
  if (!debugger_translate(t, address, size, data, &pa, &attributes)) {
    SIM_TCLPRINT(interp, "%s address translation for 0x%016lX failed", data ? "data" : "inst",
                 (unsigned long)address);
    return 1;
  }
  if (wimg)
    SIM_TCLPRINT(interp, "%s", Prepare_WIMG(attributes));
  else
    SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)pa);
  return 0;
}

// util disasm A [N]: N instruction words (1 by default) from effective
// address A on, as the thread would fetch them (its translation and byte
// order), one line each: address, word and assembly text. A word that cannot
// be fetched says why, and the listing goes on with the next.
static int PPC_DisasmRangeCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  constexpr uint64_t most_words = 65536;
  if (argc != 2 && argc != 3) {
    SIM_TCLPRINT(interp, "Usage: %s {address} [count]", argv[0]);
    return 1;
  }
  uint64_t address, count = 1;
  if (!parse_u64_whole(argv[1], &address)) {
    SIM_TCLPRINT(interp, "%s: %s is not an address", argv[0], argv[1]);
    return 1;
  }
  if (address & 3) {
    SIM_TCLPRINT(interp, "%s: %s is not a word-aligned address", argv[0], argv[1]);
    return 1;
  }
  if (argc == 3 && (!parse_u64_whole(argv[2], &count) || count == 0 || count > most_words)) {
    SIM_TCLPRINT(interp, "%s: the count must be a number of words from 1 to %lu, not %s", argv[0],
                 (unsigned long)most_words, argv[2]);
    return 1;
  }
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  const bool little = (t->_MSR.value & MSR_LE) != 0;
  const int is64 = (t->_MSR.value & MSR_SF) ? 1 : 0;
  for (uint64_t i = 0; i < count; i++) {
    uint64_t ea = address + 4 * i, pa = 0, value = 0;
    if (!is64) ea &= 0xFFFFFFFFull;
    if (i) SIM_TCLPRINT(interp, "\n");
    SIM_TCLPRINT(interp, "0x%016lX: ", (unsigned long)ea);
    if (!debugger_translate(t, ea, 4, 0, &pa, nullptr)) {
      SIM_TCLPRINT(interp, "(no translation)");
      continue;
    }
    if (!Debugger_Read_Physical(t, pa, 4, &value)) {
      SIM_TCLPRINT(interp, "(no memory at 0x%016lX)", (unsigned long)pa);
      continue;
    }
    IOPDesc record;
    INITIAL_IOP(&record, nullptr);
    record.T = t;
    record.addr_axd.ea = ea;
    record.instbody = little ? __builtin_bswap32((uint32_t)value) : (uint32_t)value;
    record.instinfo = Processor_Decode_Instruction(t->processor, record.instbody);
    char text[400];
    disassemble(text, sizeof text, &record, is64);
    SIM_TCLPRINT(interp, "%08X  %s", record.instbody, text);
  }
  return 0;
}

int UTIL_Thread_iTransCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  return translate_common(select_thread(sel(s)), interp, argc, argv, 0, false);
}
int UTIL_Thread_dTransCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  return translate_common(select_thread(sel(s)), interp, argc, argv, 1, false);
}
int UTIL_Thread_iTransWIMG_Cmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  return translate_common(select_thread(sel(s)), interp, argc, argv, 0, true);
}
int UTIL_Thread_dTransWIMG_Cmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  return translate_common(select_thread(sel(s)), interp, argc, argv, 1, true);
}

SimCmdTable* build_UtilCmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("Util");
  ADD_CMD(t, "ppc_disasm", PPC_DisasmCmd, 2, "{instruction} {address}");
  ADD_CMD(t, "disasm", PPC_DisasmRangeCmd, -1, "{address} [count]");
  ADD_CMD(t, "stuff", PPC_StuffCmd, 1, "{instruction}");
  ADD_CMD(t, "itranslate", UTIL_Thread_iTransCmd, -1, "{address} [size]");
  ADD_CMD(t, "dtranslate", UTIL_Thread_dTransCmd, -1, "{address} [size]");
  ADD_CMD(t, "itranslate_wimg", UTIL_Thread_iTransWIMG_Cmd, -1, "{address} [size]");
  ADD_CMD(t, "dtranslate_wimg", UTIL_Thread_dTransWIMG_Cmd, -1, "{address} [size]");
  return t;
}
