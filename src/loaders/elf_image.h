// A bounds-checked view of an ELF file held in host memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ElfFile {
  std::vector<uint8_t> bytes;
  bool little = false;
  bool is64 = false;
  uint16_t machine = 0;
  uint32_t flags = 0;
  uint64_t entry = 0;
  uint64_t phoff = 0, shoff = 0;
  uint32_t phentsize = 0, phnum = 0, shentsize = 0, shnum = 0, shstrndx = 0;
  bool extended_sections = false;  // section count taken from section 0

  uint64_t size() const { return bytes.size(); }
  // True when [offset, offset + length) lies inside the file.
  bool holds(uint64_t offset, uint64_t length) const {
    return offset <= bytes.size() && length <= bytes.size() - offset;
  }
  uint64_t get(uint64_t offset, int n) const {
    uint64_t v = 0;
    if (!holds(offset, (uint64_t)n)) return 0;
    for (int i = 0; i < n; i++) {
      uint8_t b = bytes[offset + (little ? (uint64_t)(n - 1 - i) : (uint64_t)i)];
      v = (v << 8) | b;
    }
    return v;
  }
};

struct ElfProgramHeader {
  uint32_t type;
  uint32_t flags;
  uint64_t offset, vaddr, filesz, memsz;
};

struct ElfSection {
  uint32_t name, type;
  uint64_t flags, addr, offset, size;
  uint32_t link;
  uint64_t entsize;
};

enum : uint32_t {
  SHT_PROGBITS_ = 1,
  SHT_SYMTAB_ = 2,
  SHT_STRTAB_ = 3,
  SHT_RELA_ = 4,
  SHT_DYNAMIC_ = 6,
  SHT_NOBITS_ = 8,
  SHT_DYNSYM_ = 11,
  SHT_INIT_ARRAY_ = 14,
  SHT_FINI_ARRAY_ = 15,
  SHT_PREINIT_ARRAY_ = 16,
  PT_LOAD_ = 1,
  PT_DYNAMIC_ = 2,
  PT_INTERP_ = 3,
  PT_PHDR_ = 6,
  PT_GNU_STACK_ = 0x6474e551,
};
constexpr uint64_t SHF_ALLOC_ = 2, SHF_TLS_ = 0x400;
constexpr uint32_t PF_X_ = 1, PF_W_ = 2, PF_R_ = 4;

// Reads the whole file; "" on success, else what failed ("stat", "open" or
// "read", with errno saying why, or "type": the path names no regular file).
std::string ElfFile_Read(const char* path, ElfFile& f);
// Checks the identification and the header and table geometry; "" when the
// image can be read, else a message saying what is wrong.
std::string ElfFile_Parse(ElfFile& f, const char* name);
ElfProgramHeader ElfFile_Program(const ElfFile& f, uint32_t i);
ElfSection ElfFile_Section(const ElfFile& f, uint32_t i);
