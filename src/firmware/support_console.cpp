// Support calls that move text and data between the guest and the host: the
// machine's console, diagnostic lines on the simulator's output, one
// process-wide host stream and a table of numbered host files.
//
// Host files are opened by the name the guest gives: that is the service.
// Names are used as they are (no shell, no expansion); a bad guest address,
// a name that does not fit or a bad file number gets the error result.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "processor/iop_desc.h"
#include "firmware/firmware.h"
#include "firmware/support_handlers.h"
#include "fixedpoint/semantics.h"
#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "machine/console.h"
#include "machine/generic_machine.h"
#include "machine/time_domain.h"
#include "memory/translate.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

namespace {

constexpr unsigned TEXT_MAX = 4096;
constexpr int MAX_FILES = 100;  // guest file numbers 0 to 99; entry 100 is the overflow

struct File_Entry {
  char name[TEXT_MAX];
  FILE* handle;
  uint32_t in_use;
};

FILE* host_stream = nullptr;
char host_stream_name[TEXT_MAX];
// 400 KB, of which a run uses a few entries: a mapping of its own, zeroed by
// the system page by page as entries are first used (see the lock tables).
static_assert(std::is_trivially_default_constructible_v<File_Entry>);
File_Entry (&FileTable)[MAX_FILES + 1] = *static_cast<File_Entry (*)[MAX_FILES + 1]>(
    pelko_zalloc_table(sizeof(File_Entry[MAX_FILES + 1]), "File_Entry", __FILE__, __LINE__));
int files_open = 0;

uint64_t arg(IOPDesc* iop, int n) { return SimSupport_Arg(iop, n); }
void result(IOPDesc* iop, uint64_t v) { SET_GPR(iop, 3, v); }
constexpr uint64_t MINUS_ONE = ~0ull;

// The second and third ":"-separated fields of the thread's name as numbers
// (a missing field counts as 0).
void name_numbers(ThreadState* T, int* a, int* b) {
  *a = *b = 0;
  const char* name = T ? T->name : nullptr;
  if (!name) return;
  const char* f1 = strchr(name, ':');
  if (!f1) return;
  *a = atoi(f1 + 1);
  const char* f2 = strchr(f1 + 1, ':');
  if (f2) *b = atoi(f2 + 1);
}

// Reads the text of codes 0, 151 and 187 into buf (TEXT_MAX + 1 bytes).
// 1: text read; 0: a storage interrupt is pending (the call does not
// complete); -1: the real address was refused (reported, GPR3 = -1).
int read_guest_text(IOPDesc* iop, char* buf, const char* error_text) {
  uint64_t ea = arg(iop, 4);
  int32_t n = (int32_t)arg(iop, 5);
  uint64_t mode = arg(iop, 6);
  if (n < 0) n = 0;
  if (n > (int32_t)TEXT_MAX) n = TEXT_MAX;
  memset(buf, 0, TEXT_MAX + 1);
  if (mode == 1) {
    if (!EA_copy_buffer_from_memory_exception(iop, ea, (uint8_t*)buf, (unsigned)n, 1)) return 0;
  } else {
    uint64_t pa = ea;
    uint32_t status = 0;
    if (PA_canonical(iop, nullptr, &pa, &status) != 1 || status != 0) {
      sim_do_error(__FILE__, __LINE__, "%s", error_text);
      result(iop, MINUS_ONE);
      return -1;
    }
    PA_read_string_NoEffect(iop, pa, buf, (unsigned)n + 1, ea);
  }
  buf[n] = 0;
  return 1;
}

uint32_t console_text(IOPDesc* iop, bool tagged) {
  char text[TEXT_MAX + 1];
  int r = read_guest_text(iop, text, "2: Error in EA_copy_buffer_from_memory(2)");
  if (r <= 0) return r == 0 ? 0 : 1;
  ThreadState* T = iop->T;
  ConsoleDevice* c = T && T->M ? Get_Console(T->M) : nullptr;
  if (!c) {
    SIM_PRINT("simConsolePrintf: %s\n", text);
    result(iop, MINUS_ONE);
    return 1;
  }
  if (tagged) {
    int a, b;
    name_numbers(T, &a, &b);
    char prefix[32];
    snprintf(prefix, sizeof prefix, "<%02d:%02d> ", a, b);
    for (const char* p = prefix; *p; p++) Console_Write(c, (unsigned char)*p);
  }
  for (const char* p = text; *p; p++) Console_Write(c, (unsigned char)*p);
  return 1;
}

// A file number is valid when it names an entry in use that holds a handle.
File_Entry* valid_file(uint64_t number) {
  uint32_t n = (uint32_t)number;
  if (n > 99) return nullptr;
  File_Entry* e = &FileTable[n];
  return e->in_use && e->handle ? e : nullptr;
}

// Copies a string of at most limit - 1 characters from the guest.
bool guest_string(IOPDesc* iop, uint64_t ea, char* dst, unsigned limit) {
  dst[0] = 0;
  if (!EA_copy_string_from_memory(iop, ea, dst, limit)) return false;
  dst[limit - 1] = 0;
  return true;
}

// The byte size of count items of size bytes; false when it does not fit
// the 32-bit sizes the guest interface works with.
bool item_bytes(uint64_t size, uint64_t count, uint32_t* bytes) {
  uint64_t s = (uint32_t)size, c = (uint32_t)count;
  uint64_t b = s * c;
  if (b > 0xFFFFFFFFull) return false;
  *bytes = (uint32_t)b;
  return true;
}

}  // namespace

uint32_t SimConsoleWrite(IOPDesc* iop) { return console_text(iop, false); }
uint32_t SimConsolePrintf(IOPDesc* iop) { return console_text(iop, true); }

uint32_t SimConsoleRead(IOPDesc* iop) {
  ThreadState* T = iop->T;
  ConsoleDevice* c = T && T->M ? Get_Console(T->M) : nullptr;
  if (!c) {
    result(iop, MINUS_ONE);
    return 1;
  }
  result(iop, (uint64_t)(int64_t)(int32_t)Console_Read(c));
  return 1;
}

uint32_t SimDebugString(IOPDesc* iop) {
  char text[TEXT_MAX + 1];
  int r = read_guest_text(iop, text, "1: Error in EA_copy_buffer_from_memory(2)");
  if (r <= 0) return r == 0 ? 0 : 1;
  ThreadState* T = iop->T;
  SIM_PRINT("CALLTHRU_DEBUG_STRING (CLOCK:%ld CPU:%d) : %s\n", (long)SimSupport_Current_Cycle(T),
            T ? T->thread_id_in_machine : 0, text);
  result(iop, MINUS_ONE);
  return 1;
}

uint32_t SimPrintGPR4(IOPDesc* iop) {
  uint64_t v = arg(iop, 4);
  SIM_PRINT("GPR4 contents = 0x%016lX, %ld\n", (unsigned long)v, (long)v);
  return 1;
}

uint32_t SimPrintGPR4Tagged(IOPDesc* iop) {
  int a, b;
  name_numbers(iop->T, &a, &b);
  uint64_t v = arg(iop, 4);
  printf("<%d:%d> GPR4 contents = 0x%016lX, %ld\n", a, b, (unsigned long)v, (long)v);
  fflush(stdout);
  return 1;
}

uint32_t SimHostPrint(IOPDesc* iop) {
  std::vector<char> text(TEXT_MAX + 1);
  if (!guest_string(iop, arg(iop, 4), text.data(), TEXT_MAX + 1)) {
    sim_do_error(__FILE__, __LINE__, "Error in EA_copy_string_from_memory");
    result(iop, MINUS_ONE);
    return 1;
  }
  int n = printf("%s", text.data());
  fflush(stdout);
  result(iop, (uint64_t)(int64_t)n);
  return 1;
}

uint32_t SimLogStats(IOPDesc* iop) {
  char label[100];
  // An unreadable label prints as the empty text.
  if (!guest_string(iop, arg(iop, 4), label, sizeof label)) label[0] = 0;
  ThreadState* T = iop->T;
  SIM_PRINT("LOG-STATS: %s:%ld : INSTS:%ld\n", label, (long)arg(iop, 5),
            (long)(T ? T->Instruction_Number : 0));
  return 1;
}

uint32_t SimStateDump(IOPDesc* iop) {
  ThreadState* T = iop->T;
  uint64_t pc = T ? T->_PC.value : 0;
  uint64_t lr = iGET_LR(iop);
  LogEntry("State Dump", T ? T->thread_id_in_machine : 0, "PC:0x%016lX LR:0x%016lX\n",
           (unsigned long)pc, (unsigned long)lr);
  result(iop, 0);
  return 1;
}

uint32_t SimHexDump(IOPDesc* iop) {
  std::vector<char> text(TEXT_MAX + 1, 0);
  // Bytes past the string's end dump as zeroes.
  if (!guest_string(iop, arg(iop, 4), text.data(), TEXT_MAX)) text[0] = 0;
  uint64_t n = (uint64_t)(uint32_t)arg(iop, 5) + 1;
  if (n > TEXT_MAX) n = TEXT_MAX;
  ThreadState* T = iop->T;
  const char* file = T && T->M ? T->M->mach_conf.hexdump_file_name : nullptr;
  if (file && *file) {
    FILE* f = fopen(file, "a+");
    if (!f) {
      result(iop, 0);
      return 1;
    }
    hexdump(text.data(), (int64_t)n, f);
    fclose(f);
  } else {
    hexdump(text.data(), (int64_t)n, nullptr);
  }
  result(iop, 1);
  return 1;
}

namespace {
uint32_t probe(IOPDesc* iop, unsigned limit, uint64_t ok, uint64_t failed) {
  std::vector<char> scratch(limit + 1);
  bool r = EA_copy_string_from_memory(iop, arg(iop, 4), scratch.data(), limit) != 0;
  result(iop, r ? ok : failed);
  return 1;
}
}  // namespace

uint32_t SimProbeString(IOPDesc* iop) {
  int64_t limit = (int64_t)(uint32_t)arg(iop, 5) + 1;
  if (limit > (int64_t)TEXT_MAX) limit = TEXT_MAX;
  return probe(iop, (unsigned)limit, 1, 0);
}

uint32_t SimProbeShortString(IOPDesc* iop) { return probe(iop, 128, 0, MINUS_ONE); }

// ----- the host stream -----

uint32_t SimStreamOpen(IOPDesc* iop) {
  char name[TEXT_MAX];
  if (!guest_string(iop, arg(iop, 4), name, sizeof name) || !name[0]) {
    result(iop, MINUS_ONE);
    return 1;
  }
  memcpy(host_stream_name, name, sizeof name);
  char mode[2] = {(char)(arg(iop, 5) & 0xFF), 0};
  // Only the stdio mode letters are passed on; any other mode fails to open.
  bool mode_ok = mode[0] == 'r' || mode[0] == 'w' || mode[0] == 'a';
  // The earlier stream is closed rather than leaked.
  if (host_stream) fclose(host_stream);
  host_stream = mode_ok ? fopen(name, mode) : nullptr;
  result(iop, host_stream ? 0 : MINUS_ONE);
  return 1;
}

uint32_t SimStreamClose(IOPDesc* iop) {
  if (host_stream) fclose(host_stream);
  host_stream = nullptr;
  result(iop, 0);
  return 1;
}

uint32_t SimStreamRead(IOPDesc* iop) {
  std::vector<uint8_t> buf(TEXT_MAX);
  // Without a stream there is nothing to read.
  size_t n = host_stream ? fread(buf.data(), 1, TEXT_MAX, host_stream) : 0;
  bool ok = EA_copy_buffer_to_memory(iop, arg(iop, 4), buf.data(), (unsigned)n) != 0;
  result(iop, ok ? n : 0);
  return 1;
}

uint32_t SimStreamWrite(IOPDesc* iop) {
  uint64_t ea = arg(iop, 4);
  uint32_t n = (uint32_t)arg(iop, 5);
  if (n > TEXT_MAX) n = TEXT_MAX;  // the buffer's size
  std::vector<uint8_t> buf(TEXT_MAX);
  if (!EA_copy_buffer_from_memory(iop, ea, buf.data(), n)) {
    sim_do_error(__FILE__, __LINE__, "Error in EA_copy_buffer_from_memory for FileWrite");
    result(iop, 0);
    return 1;
  }
  size_t written = 0;
  if (host_stream) {
    written = fwrite(buf.data(), 1, n, host_stream);
    fflush(host_stream);
  }
  result(iop, written);
  return 1;
}

// ----- the host files -----

uint32_t SimFileOpen(IOPDesc* iop) {
  std::vector<char> name(TEXT_MAX);
  char mode[8];
  if (!guest_string(iop, arg(iop, 4), name.data(), TEXT_MAX) ||
      !guest_string(iop, arg(iop, 5), mode, sizeof mode) || !name[0]) {
    result(iop, MINUS_ONE);
    return 1;
  }
  FILE* f = fopen(name.data(), mode);
  if (!f) {
    result(iop, MINUS_ONE);
    return 1;
  }
  if (files_open > 99) {
    sim_do_error(__FILE__, __LINE__, "Too many sim_support files open. Pelko cannot handle");
    fclose(f);  // not recorded, so not kept open either
    result(iop, 100);
    return 1;
  }
  int i = 0;
  while (i < MAX_FILES && FileTable[i].in_use) i++;
  File_Entry& e = FileTable[i];
  snprintf(e.name, sizeof e.name, "%s", name.data());
  e.handle = f;
  e.in_use = 1;
  files_open++;
  result(iop, (uint64_t)i);
  return 1;
}

uint32_t SimFileClose(IOPDesc* iop) {
  uint64_t number = arg(iop, 4);
  File_Entry* e = valid_file(number);
  if (!e) {
    sim_do_error(__FILE__, __LINE__, "File %d to be closed not found", (int)number);
    result(iop, MINUS_ONE);
    return 1;
  }
  fclose(e->handle);
  e->handle = nullptr;
  e->in_use = 0;
  files_open--;
  result(iop, 0);
  return 1;
}

uint32_t SimFileRead(IOPDesc* iop) {
  uint64_t ea = arg(iop, 4), size = arg(iop, 5), count = arg(iop, 6), number = arg(iop, 7);
  File_Entry* e = valid_file(number);
  if (!e) {
    sim_do_error(__FILE__, __LINE__, "SIMSUPPORT: SimFileRead (%d): No such file", (int)number);
    result(iop, MINUS_ONE);
    return 1;
  }
  uint32_t bytes;
  if (!item_bytes(size, count, &bytes)) {
    sim_do_warning(WARN_NORMAL, "Error reading input (%d) filename=%s => %d", (int)number, e->name,
                   -1);
    result(iop, MINUS_ONE);
    return 1;
  }
  // Bytes the host did not deliver reach the guest as zeroes.
  std::vector<uint8_t> buf(bytes ? bytes : 1, 0);
  size_t items = bytes ? fread(buf.data(), (uint32_t)size, (uint32_t)count, e->handle) : 0;
  bool ok = EA_copy_buffer_to_memory(iop, ea, buf.data(), bytes) != 0;
  result(iop, ok ? items : 0);
  return 1;
}

uint32_t SimFileWrite(IOPDesc* iop) {
  uint64_t ea = arg(iop, 4), size = arg(iop, 5), count = arg(iop, 6), number = arg(iop, 7);
  File_Entry* e = valid_file(number);
  if (!e) {
    sim_do_error(__FILE__, __LINE__, "SIMSUPPORT: SimFileWrite (%d): No such file", (int)number);
    result(iop, MINUS_ONE);
    return 1;
  }
  uint32_t bytes;
  if (!item_bytes(size, count, &bytes)) {
    sim_do_warning(WARN_NORMAL, "Error writing output (%d) filename=%s => %d", (int)number, e->name,
                   -1);
    result(iop, 0);
    return 1;
  }
  std::vector<uint8_t> buf(bytes ? bytes : 1, 0);
  if (!EA_copy_buffer_from_memory(iop, ea, buf.data(), bytes)) {
    result(iop, 0);
    return 1;
  }
  size_t items = bytes ? fwrite(buf.data(), (uint32_t)size, (uint32_t)count, e->handle) : 0;
  result(iop, items);
  return 1;
}

uint32_t SimFileSeek(IOPDesc* iop) {
  uint64_t number = arg(iop, 4), offset = arg(iop, 5), whence = arg(iop, 6);
  File_Entry* e = valid_file(number);
  if (!e) {
    sim_do_error(__FILE__, __LINE__, "SIMSUPPORT: SimFileSeek (%d): No such file", (int)number);
    result(iop, MINUS_ONE);
    return 1;
  }
  if ((uint32_t)whence > 2) {
    sim_do_error(__FILE__, __LINE__, "SimFileSeek: Bad fseek(whence=%d)", (int)whence);
    result(iop, MINUS_ONE);
    return 1;
  }
  static_assert(SEEK_SET == 0 && SEEK_CUR == 1 && SEEK_END == 2,
                "origins are passed on as they are");
  int r = fseek(e->handle, (long)offset, (int)whence);
  if (r != 0) {
    sim_do_error(__FILE__, __LINE__, "SimFileSeek: Error in fseek (%d)", r);
    result(iop, MINUS_ONE);
    return 1;
  }
  result(iop, 0);
  return 1;
}

uint32_t SimFileEOF(IOPDesc* iop) {
  uint64_t number = arg(iop, 4);
  File_Entry* e = valid_file(number);
  if (!e) {
    sim_do_error(__FILE__, __LINE__, "SIMSUPPORT: SimFileEOF (%d): No such file", (int)number);
    result(iop, MINUS_ONE);
    return 1;
  }
  result(iop, (uint64_t)(int64_t)feof(e->handle));
  return 1;
}

uint32_t SimFileTell(IOPDesc* iop) {
  uint64_t number = arg(iop, 4);
  File_Entry* e = valid_file(number);
  if (!e) {
    sim_do_error(__FILE__, __LINE__, "SIMSUPPORT: SimFileTell (%d): No such file", (int)number);
    result(iop, MINUS_ONE);
    return 1;
  }
  long pos = ftell(e->handle);
  if (pos == -1) {
    sim_do_error(__FILE__, __LINE__, "SimFileTell: Error in ftell(%s): %s", e->name,
                 strerror(errno));
    result(iop, MINUS_ONE);
    return 1;
  }
  result(iop, (uint64_t)pos);
  return 1;
}

extern "C" void SimSupport_Close_Host_Files(void) {
  for (File_Entry& e : FileTable) {
    if (e.handle) fclose(e.handle);
    e.handle = nullptr;
    e.in_use = 0;
  }
  files_open = 0;
  if (host_stream) fclose(host_stream);
  host_stream = nullptr;
}
