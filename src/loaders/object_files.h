// The object-file symbol database and the source-line decode tables: read-only
// views of guest executables on the host, for commands and plug-ins.
#pragma once

#include <cstdint>

// Declares the records behind two separate readers of host ELF files. One hangs search directories
// and loaded files off gElfData: directories go in first through Object_Dir, Object_File finds
// files along them, and the queries take the ELF_Info it returns. The other builds a
// self-contained elf_decode_t from a path, to be searched by address and released with
// elf_decode_free.
struct Tcl_Interp;

struct ElfDirEntry {
  char* name;
  ElfDirEntry* next;
};

// Both ends are inclusive, and data points into the image of the ELF_Info that holds the range.
struct ELF_Section_Range {
  const uint8_t* data;
  uint64_t first;
  uint64_t last;
};

constexpr int ELF_INFO_MAX_SECTIONS = 200;

struct ELF_Info {
  int kind;  // 0 LE32 (refused), 1 LE64, 2 BE32, 3 BE64, 4 fresh
  // The three tables point into image, so they are valid only as long as it is, and stay null when
  // not found.
  const char* strtab;
  uint64_t strtab_size;
  const char* shstrtab;
  uint64_t shstrtab_size;
  const uint8_t* symtab;
  uint64_t symtab_size;
  uint64_t entry;
  // This and toc are all ones while unknown.
  uint64_t entry_function;
  uint64_t toc;
  uint8_t* image;
  uint64_t image_size;
  char* path;
  char* name;
  ELF_Section_Range sections[ELF_INFO_MAX_SECTIONS];
  int section_count;
  int initialised;
  ELF_Info* next;
};

struct ElfData {
  int in_use;
  ELF_Info* files;
  ElfDirEntry* dirs;
};

// Source-line decode tables.
struct ed_function_st {
  const char* dir;
  const char* file;
  char* name;
  uint32_t start;
  uint32_t size;
  uint32_t line;
};

struct ed_line_num_st {
  const char* dir;
  const char* file;
  uint32_t address;
  uint32_t line;
  // An index into functions, not a pointer, because that array moves when it grows; 0xFFFFFFFF
  // means no function.
  uint32_t function;
};

struct elf_decode_t {
  ed_function_st* functions;
  ed_line_num_st* lines;
  uint32_t num_functions;
  uint32_t num_lines;
  uint32_t cap_functions;
  uint32_t cap_lines;
  // Host copies of the files' string tables, owned by the table.
  char** strings;
  uint32_t num_strings;
};

extern "C" {
extern ElfData gElfData;

const char* Object_Dir(const char* dir);
ELF_Info* Object_File(const char* name);
const char* Object_Load(const char* name);
void GED_Init(ElfData* db);
ELF_Info* GED_FirstFile(ElfData* db);
ElfDirEntry* GED_FirstDir(ElfData* db);
const char* ELF_Info_SymbolStringTableEntry(ELF_Info* info, uint64_t index);
void Object_Functions(ELF_Info* info, Tcl_Interp* interp);
void Object_Address(ELF_Info* info, const char* name, Tcl_Interp* interp);
void Object_Label(ELF_Info* info, uint64_t address, Tcl_Interp* interp);
void Object_InstData(ELF_Info* info, uint64_t first, uint64_t last, Tcl_Interp* interp);
int ELF_Info_FindFunction(ELF_Info* info, uint64_t address);
void ELF_Info_DumpFunctions(ELF_Info* info);

elf_decode_t* elf_decode_init(const char* filename, elf_decode_t* table);
ed_line_num_st* elf_decode_lookup(uint32_t address, elf_decode_t* table);
uint32_t get_function(uint32_t index, elf_decode_t* table);
uint32_t get_sys_execve(void);
void elf_decode_free(elf_decode_t* table);
}
