// Loaders of guest images: ELF (with the program start of a thread), Linux
// boot images, Plan 9 kernels and XCOFF programs with their emulated calls.
#pragma once

#include <cstdint>
#include <string>

#include "machine/generic_machine.h"

struct Tcl_Interp;
struct GenericMachine;
struct MCM;
struct ThreadState;
struct MemoryClient;

// What the ELF reader reports about an image.
struct ElfLoadInfo {
  uint64_t entry;          // all ones until found
  uint64_t start;          // where the thread starts when not at entry, or 0
  uint64_t interp_entry;   // entry of the dynamic linker, when one was loaded
  uint64_t toc;            // all ones until found
  uint64_t reserved_word;  // thread pointer handed to an ELFv2 program in GPR13
  uint64_t phdr_addr;
  uint64_t phent;
  uint64_t phnum;
  uint32_t dynamic;
  uint32_t little_endian;
  uint32_t elfv2;
  uint32_t interp_loaded;     // the dynamic linker was loaded beside the image
  uint64_t interp_base;       // where a standalone program's linker was placed, or 0
  uint64_t bias;              // added to the image's link addresses where it was placed
  Code_Ranges code;           // the image's executable segments
  Segment_Ranges segments;    // all its loadable segments
  uint32_t program_segments;  // of `segments`, the image's own; the rest its linker's
  char sysroot[4096];         // a standalone dynamic program's library root, or ""
  char linker_path[4096];     // the file of a standalone program's dynamic linker, or ""
};

// Working record of one object being loaded (main image, dynamic linker).
struct SharedObj {
  char* name;
  char* runpath;
  uint64_t offset;
  SharedObj* next;
  SharedObj* main;
  uint64_t entry;
  uint64_t bias;
  uint64_t top;
  const uint8_t* header;
  uint8_t* image;
  uint64_t image_size;
  const char* shstrtab;
};

// The address the name of a symbol of the ELF image M loaded last stands
// for: where the calls of a function arrive, the value of another symbol.
// False when the name is no symbol of it; `why` then says more when there is
// more to say than that (else it is empty).
bool Program_Symbol_Address(const GenericMachine* M, const char* name, uint64_t* address,
                            std::string* why);

// Program arguments laid out for a standalone dynamic program.
struct StandaloneStrings {
  const char* program_path;
  const char* linker_path;
  const char* user;
  const char* path;
  const char* pwd;
};

extern "C" {
// Settings of the loaders (the command layer may change them).
extern char standalone_ld64_default[4096];  // dynamic linker used when standalone_libpath is empty
extern StandaloneStrings standalone_strings;
extern int DEBUG_ELF_LOADER_on;

int Elf_ReadImage(MemoryClient* client, const char* filename, ElfLoadInfo* info, int relocate,
                  uint64_t load_address, SharedObj* so);
// Checks that a file is an ELF image this reader can place; 0 with a message when not.
// The next Elf_ReadImage of the same file places the bytes read here.
int Elf_CheckImage(MemoryClient* client, const char* filename);
// Why the last ELF load failed ("" when no reason was recorded), for the load
// command's answer.
const char* Elf_Load_Error(void);
int Elf_CopyToMemory(MemoryClient* client, const uint8_t* image, const char* filename,
                     uint64_t file_offset, uint64_t address, uint64_t length);
void Elf_FireObjectLoad(GenericMachine* M, const char* filename, uint64_t address, uint64_t size);

int Load_Elf_Processor(ThreadState* T, const char* filename, int relocate, int reset,
                       uint64_t load_address);
// Builds the initial stack of the standalone program loaded on T again, with
// argv (the program's name first) as its argument vector; 0 when no program
// was started in standalone mode.
int Standalone_Set_Arguments(ThreadState* T, int argc, const char* const* argv);
// Sets a standalone program's environment (NAME=VALUE words) and builds the
// loaded program's initial stack again.
void Standalone_Set_Environment(ThreadState* T, int count, const char* const* words);
uint64_t Stack_PushString(ThreadState* T, uint64_t address, const char* text);
uint64_t Stack_PushAuxPair(ThreadState* T, uint64_t address, uint64_t type, uint64_t value);

int Load_Linux(MCM* mcm, const char* filename);
int Linux_ReadBootImage(ThreadState* T, const char* filename, uint64_t* entry);
int Load_Plan9(MCM* mcm, const char* filename);

int Load_XCOFF(ThreadState* T, int raw, const char* filename, const char* entry_name,
               uint64_t section_addr[3], int relocate, int reset, int argc,
               const char* const* argv);
int xcoff_call_dispatch(ThreadState* T, uint32_t word);
uint64_t xcoff_get_hex(const char* text);
}
