// XCOFF programs: the loader's records and the emulated library calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ThreadState;

struct XcoffSymbol {
  std::string name;
  uint32_t index;
  uint64_t n_value;
  int32_t n_scnum;
  uint32_t n_type, n_sclass, n_numaux;
  uint64_t x_scnlen;
  uint32_t align, smtyp, smclas;
  std::string file_name;
  uint32_t line;
  uint64_t fsize, lnnoptr, endndx, exptr;
};

struct XcoffSymbolNode {
  bool defined;
  uint64_t value;  // relocated
  XcoffSymbol sym;
};

struct XcoffReloc {
  uint64_t r_vaddr;
  uint32_t r_symndx;
  bool is_signed, fixup;
  uint32_t bits;
  uint32_t r_rtype;
};

struct XcoffSection {
  const char* name;
  uint64_t address;  // where it was placed
  uint64_t vaddr;    // s_vaddr of the file
  uint32_t length;
};

struct XcoffInfo {
  int word_size;  // 32 or 64
  int raw;
  int entry_known;
  std::vector<XcoffSymbolNode> symbols;  // newest first
  std::string file_name;
  std::vector<uint8_t> file;
  uint64_t entry_descriptor;
  int entry_section;
  uint64_t first_instruction;
  uint64_t toc;
  uint64_t stack_pointer;
  uint64_t argc;
  uint64_t argv;
  uint64_t heap_start;
  uint64_t half_space[2];
  uint64_t heap_pointer;
  uint64_t trap_address, trap_length;
  XcoffSection sections[3];
};

// Trap words of the emulated calls.
enum : uint32_t {
  XCOFF_TRAP_MAINRET = 0xFE,
  XCOFF_TRAP_EXIT = 0xFD,
  XCOFF_TRAP_PRINTF = 0xFC,
  XCOFF_TRAP_SPRINTF = 0xF8,
  XCOFF_TRAP_SNPRINTF = 0xF7,
  XCOFF_TRAP_MALLOC = 0xFB,
  XCOFF_TRAP_CALLOC = 0xFA,
  XCOFF_TRAP_FREE = 0xF9,
  XCOFF_TRAP_INVALID = 0xFF,
};

// Trap word of a called library function name (".printf" ...), or the invalid word.
uint32_t xcoff_trap_for(const std::string& name);
// Formats a printf-style call of the guest into dest (always terminated); the
// conversions are the safe subset the emulation supports.
void xcoff_format(char* dest, int size, ThreadState* T, int format_reg, int first_arg_reg);
int xcoff_extract_symbol(XcoffSymbol* out, const XcoffInfo* info, uint32_t index);
int xcoff_extract_reloc(XcoffReloc* out, const XcoffInfo* info, int section, uint32_t index);
const XcoffSymbolNode* xcoff_find_symbol(const XcoffInfo* info, const char* name);
const XcoffSymbolNode* get_symbol_by_index(const XcoffInfo* info, uint32_t index);
void XcoffInfo_Free(XcoffInfo* info);
