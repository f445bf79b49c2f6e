// The ELF image reader: places a guest executable or kernel in physical
// memory and reports where it starts.  The image is checked and its pieces
// planned first; guest memory is written only when the whole plan fits.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "loaders/elf_image.h"
#include "loaders/loaders.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "machine/memory_map.h"

extern "C" {
char standalone_ld64_default[4096] = "/usr/powerpc64le-linux-gnu/lib/ld64.so.2";
int DEBUG_ELF_LOADER_on = 0;
int DEBUG_SHARED_OBJ_on = 0;
}

// Why the last load failed, in the words the load command answers with.
static std::string load_error;

extern "C" const char* Elf_Load_Error(void) { return load_error.c_str(); }

// The reason for a piece that does not fit in the machine's memory.
static void note_beyond_memory(uint64_t last) {
  char text[160];
  snprintf(text, sizeof text,
           "the image reaches 0x%016lX, beyond the machine's memory (its memory_size)",
           (unsigned long)last);
  load_error = text;
}

namespace {

// One piece of the plan: copy bytes from the file, or clear guest memory.
struct Piece {
  uint64_t file_offset;
  uint64_t address;
  uint64_t length;
  bool clear;
  bool printed;  // a copied section that moves ObjectStart with the message
};

struct Plan {
  std::vector<Piece> pieces;
  uint64_t entry = ~0ull, toc = ~0ull;
  uint64_t start = 0;  // where a self-relocating ELFv1 program starts (its descriptor's code)
  bool toc_found = false;
  uint64_t phdr_addr = 0, phent = 0, phnum = 0;
  uint64_t bias = 0;  // added to the image's addresses where it is placed
  uint32_t dynamic = 0, elfv2 = 0;
  bool interp = false;
  uint64_t highest_end = 0;
  uint64_t high_mem = 0;
  bool check_entry = false;
  const char* entry_kind = "Elf64";
};

bool alloc_copy_kind(uint32_t type, bool with_rela) {
  return type == SHT_PROGBITS_ || type == SHT_INIT_ARRAY_ || type == SHT_FINI_ARRAY_ ||
         type == SHT_PREINIT_ARRAY_ || (with_rela && type == SHT_RELA_);
}

// A section the program finds zeroed (.bss): cleared at every load, so that a
// program loaded again starts from zeros, not from what its last run left.
// Thread-local ones are only the image of each thread's copy.
bool zeroed_section(const ElfSection& s) {
  return s.type == SHT_NOBITS_ && (s.flags & SHF_ALLOC_) && !(s.flags & SHF_TLS_) && s.size;
}

void print_section_flags(const ElfFile& f, uint64_t flags) {
  if (!DEBUG_ELF_LOADER_on) return;
  if (f.is64)
    SIM_PRINT(" Flags 0x%016lX : ", (unsigned long)flags);
  else
    SIM_PRINT(" Flags 0x%02X : ", (unsigned)flags);
  static const struct {
    uint64_t bit;
    const char* text;
  } names[] = {{0x1, "WRITABLE "},
               {0x2, "MEM-DURING-EXEC "},
               {0x4, "EXECUTABLE "},
               {0x10, "MIGHT-BE-MERGED "},
               {0x20, "STRINGS "},
               {0x40, "sh_info-CONTAINS-SHT-INDEX "},
               {0x80, "PRESERVER-ORDER-AFTER-COMBINING "},
               {0x100, "NON-STANDARD-OS-SPECIFIC "},
               {0x0FF00000, "OS-SPECIFIC "},
               {0xF0000000, "PROCESSOR-SPECIFIC "}};
  for (auto& n : names)
    if (flags & n.bit) SIM_PRINT("%s", n.text);
  SIM_PRINT("\n");
}

// Reads the 16-byte function descriptor at a file offset, in the image's order.
bool read_descriptor(const ElfFile& f, uint64_t offset, uint64_t& entry, uint64_t& toc) {
  if (!f.holds(offset, 16)) return false;
  entry = f.get(offset, 8);
  toc = f.get(offset + 8, 8);
  return true;
}

// Where a program whose ABI has function descriptors starts: at the function
// of the descriptor e_entry names when that function lies in the image, else
// at e_entry itself when that lies in the image (a program written without
// descriptors, such as an assembler _start: it needs no symbol to start).
// "" when found, else why not.
std::string descriptor_entry(const ElfFile& f, uint64_t start, Plan& p) {
  auto placed = [&](uint64_t a) -> const Piece* {
    for (const Piece& pc : p.pieces)
      if (!pc.clear && a >= pc.address && a - pc.address < pc.length) return &pc;
    return nullptr;
  };
  const Piece* at = placed(start);
  if (!at) {
    char text[128];
    snprintf(text, sizeof text, "the entry point 0x%016lX lies outside the image's contents",
             (unsigned long)start);
    return text;
  }
  uint64_t e, t, into = start - at->address;
  if (at->length - into >= 16 && read_descriptor(f, at->file_offset + into, e, t) && placed(e)) {
    p.entry = e;
    p.toc = t;
    p.toc_found = true;
  } else {
    p.entry = start;
  }
  return "";
}

// The guest address of the program header table: inside the segment that
// holds it in the file, else the first segment's address plus its offset.
uint64_t phdr_address(const ElfFile& f, uint64_t bias) {
  for (uint32_t i = 0; i < f.phnum; i++) {
    ElfProgramHeader p = ElfFile_Program(f, i);
    if (p.type == PT_PHDR_) return p.vaddr + bias;
  }
  for (uint32_t i = 0; i < f.phnum; i++) {
    ElfProgramHeader p = ElfFile_Program(f, i);
    if (p.type == PT_LOAD_ && p.offset <= f.phoff && f.phoff < p.offset + p.filesz)
      return p.vaddr + (f.phoff - p.offset) + bias;
  }
  return f.phnum ? ElfFile_Program(f, 0).vaddr + f.phoff + bias : 0;
}

std::string plan_32(ElfFile& f, int relocate, uint64_t load_address, Plan& p) {
  uint32_t start = (uint32_t)f.entry;
  // Without sections, the part of a segment past the end of the file reads
  // as zeros: it is cleared in the guest's memory, never made in the host's
  // (a small file could otherwise ask for gigabytes of host memory).
  if (f.shnum == 0) {
    for (uint32_t i = 0; i < f.phnum; i++) {
      ElfProgramHeader ph = ElfFile_Program(f, i);
      if (ph.type == PT_LOAD_ && ph.offset + ph.filesz > (1ull << 32)) return "segment too large";
    }
  }
  uint32_t offset = 0;
  if (relocate && f.shnum) {
    uint64_t lowest = ~0ull;
    for (uint32_t i = 0; i < f.shnum; i++) {
      ElfSection s = ElfFile_Section(f, i);
      if (alloc_copy_kind(s.type, false) && (s.flags & SHF_ALLOC_) && s.size && s.addr < lowest)
        lowest = s.addr;
    }
    if (lowest != ~0ull) offset = (uint32_t)(load_address - lowest);
  }
  start += offset;
  p.bias = offset;
  uint32_t highest = 0;
  if (f.shnum) {
    for (uint32_t i = 0; i < f.shnum; i++) {
      ElfSection s = ElfFile_Section(f, i);
      print_section_flags(f, s.flags);
      uint32_t end = (uint32_t)(s.addr + s.size);
      if (end > highest) highest = end;
      if (s.type == SHT_DYNAMIC_) p.dynamic = 1;
      if (zeroed_section(s))
        p.pieces.push_back({0, (uint32_t)(s.addr + offset), s.size, true, false});
      if (alloc_copy_kind(s.type, false) && (s.flags & SHF_ALLOC_) && s.size)
        p.pieces.push_back({s.offset, (uint32_t)(s.addr + offset), s.size, false, true});
    }
  } else {
    for (uint32_t i = 0; i < f.phnum; i++) {
      ElfProgramHeader ph = ElfFile_Program(f, i);
      if (DEBUG_ELF_LOADER_on) {
        SIM_PRINT(" Flags 0x%02X : ", ph.flags);
        if (ph.flags & 1) SIM_PRINT("EXECUTE ");
        if (ph.flags & 2) SIM_PRINT("WRITE ");
        if (ph.flags & 0xF0000000u)
          SIM_PRINT("Processor specific program segment flags = 0x%X", ph.flags >> 28);
        SIM_PRINT("\n");
      }
      uint32_t end = (uint32_t)(ph.vaddr + ph.filesz);
      if (end > highest) highest = end;
      if (ph.type == PT_LOAD_ && ph.filesz) {
        uint64_t in_file = ph.offset < f.size() ? std::min(ph.filesz, f.size() - ph.offset) : 0;
        if (in_file) p.pieces.push_back({ph.offset, ph.vaddr, in_file, false, false});
        if (in_file < ph.filesz)
          p.pieces.push_back({0, ph.vaddr + in_file, ph.filesz - in_file, true, false});
      }
    }
  }
  // The program headers and the ELF header in the guest's memory, where the
  // segment that starts at file offset 0 puts them: a C library's start-up
  // reads them there (the auxiliary vector's AT_PHDR, __ehdr_start).
  if (f.phnum) {
    constexpr uint64_t ELF32_HEADER_SIZE = 52;
    for (uint32_t i = 0; i < f.phnum; i++) {
      ElfProgramHeader ph = ElfFile_Program(f, i);
      if (ph.type == PT_LOAD_ && ph.offset == 0 && ph.filesz >= ELF32_HEADER_SIZE &&
          f.phoff + (uint64_t)f.phentsize * f.phnum <= ph.filesz) {
        p.pieces.push_back({0, (uint32_t)(ph.vaddr + offset),
                            f.phoff + (uint64_t)f.phentsize * f.phnum, false, false});
        break;
      }
    }
    p.phdr_addr = (uint32_t)phdr_address(f, offset);
    p.phent = f.phentsize;
    p.phnum = f.phnum;
  }
  p.entry = start;
  p.check_entry = true;
  p.entry_kind = "Elf32";
  p.high_mem = ((uint64_t)highest + 4096) & ~0xFFFull;
  return "";
}

// A 64-bit big-endian image without section headers: its PT_LOAD segments,
// the part of each beyond its file bytes cleared.
std::string plan_64be_segments(ElfFile& f, int relocate, uint64_t load_address, Plan& p) {
  uint64_t offset = 0;
  if (relocate) {
    uint64_t lowest = ~0ull;
    for (uint32_t i = 0; i < f.phnum; i++) {
      ElfProgramHeader ph = ElfFile_Program(f, i);
      if (ph.type == PT_LOAD_ && ph.memsz && ph.vaddr < lowest) lowest = ph.vaddr;
    }
    if (lowest != ~0ull) offset = load_address - lowest;
  }
  p.bias = offset;
  uint64_t highest = 0;
  for (uint32_t i = 0; i < f.phnum; i++) {
    ElfProgramHeader ph = ElfFile_Program(f, i);
    if (ph.type != PT_LOAD_) continue;
    uint64_t at = ph.vaddr + offset;
    if (ph.filesz) p.pieces.push_back({ph.offset, at, ph.filesz, false, true});
    if (ph.memsz > ph.filesz)
      p.pieces.push_back({0, at + ph.filesz, ph.memsz - ph.filesz, true, false});
    if (ph.vaddr + ph.memsz > highest) highest = ph.vaddr + ph.memsz;
  }
  if (p.pieces.empty()) return "the image has neither sections nor segments to load";
  if (f.phnum) {
    p.phdr_addr = phdr_address(f, offset);
    p.phent = f.phentsize;
    p.phnum = f.phnum;
  }
  if (relocate) {
    p.entry = load_address;
  } else {
    std::string why = descriptor_entry(f, f.entry, p);
    if (!why.empty()) return why;
  }
  p.check_entry = true;
  p.entry_kind = "Elf64";
  p.high_mem = (highest + 4096) & ~0xFFFull;
  return "";
}

std::string plan_64be(ElfFile& f, int relocate, uint64_t load_address, Plan& p) {
  uint64_t start = f.entry;
  if (f.shnum == 0 && !f.extended_sections) return plan_64be_segments(f, relocate, load_address, p);
  if (f.shnum == 0 || (f.extended_sections && f.shnum <= 0xFF00))
    return "Section header number invalid";
  uint32_t first = f.extended_sections ? 1 : 0;
  uint64_t offset = 0;
  if (relocate) {
    uint64_t lowest = ~0ull;
    for (uint32_t i = first; i < f.shnum; i++) {
      ElfSection s = ElfFile_Section(f, i);
      if (alloc_copy_kind(s.type, true) && (s.flags & SHF_ALLOC_) && s.size && s.addr < lowest)
        lowest = s.addr;
    }
    if (lowest != ~0ull) offset = load_address - lowest;
    start += offset;
  }
  p.bias = offset;
  if (f.phnum) {
    uint64_t a = ElfFile_Program(f, 0).vaddr + (relocate ? offset : 0) + f.phoff;
    p.pieces.push_back({f.phoff, a, (uint64_t)f.phentsize * f.phnum, false, true});
    p.phdr_addr = a;
    p.phent = f.phentsize;
    p.phnum = f.phnum;
    // The segment that starts at file offset 0 holds the ELF header in the
    // guest's memory too: a C library's start-up reads it there (through the
    // linker's __ehdr_start), although no section covers it.
    constexpr uint64_t ELF64_HEADER_SIZE = 64;
    for (uint32_t i = 0; i < f.phnum; i++) {
      ElfProgramHeader ph = ElfFile_Program(f, i);
      if (ph.type == PT_LOAD_ && ph.offset == 0 && ph.filesz >= ELF64_HEADER_SIZE) {
        p.pieces.push_back(
            {0, ph.vaddr + (relocate ? offset : 0), ELF64_HEADER_SIZE, false, false});
        break;
      }
    }
  }
  uint64_t highest = 0;
  for (uint32_t i = first; i < f.shnum; i++) {
    ElfSection s = ElfFile_Section(f, i);
    print_section_flags(f, s.flags);
    if (s.addr + s.size > highest) highest = s.addr + s.size;
    if (s.type == SHT_DYNAMIC_) p.dynamic = 1;
    if (zeroed_section(s))
      p.pieces.push_back({0, s.addr + (relocate ? offset : 0), s.size, true, false});
    if (!(alloc_copy_kind(s.type, true) && (s.flags & SHF_ALLOC_) && s.size)) continue;
    p.pieces.push_back({s.offset, s.addr + (relocate ? offset : 0), s.size, false, true});
  }
  if (relocate) {
    p.entry = load_address;
  } else {
    std::string why = descriptor_entry(f, start, p);
    if (!why.empty()) return why;
  }
  p.check_entry = true;
  p.entry_kind = "Elf64";
  p.high_mem = (highest + 4096) & ~0xFFFull;
  return "";
}

// A dynamically linked standalone program of another order or width than
// little-endian 64-bit, or its dynamic linker, placed as Linux maps a
// process's image: each PT_LOAD segment at its address plus the bias, its
// file bytes copied and the rest of its memory cleared. The ELF header and
// the program headers are in memory where the first segment maps them. A
// program reports its own e_entry (the auxiliary vector's AT_ENTRY: an ELFv1
// program's is the address of its entry descriptor, which the linker calls
// through); a linker reports where it starts: for a 64-bit ELFv1 linker the
// code and TOC its entry descriptor names, moved by the bias (Linux reads the
// descriptor before the linker has relocated it).
std::string plan_process_segments(ElfFile& f, uint64_t bias, Plan& p, bool main_image,
                                  bool self_relocating) {
  auto address = [&](uint64_t a) { return f.is64 ? a : (uint64_t)(uint32_t)a; };
  p.bias = bias;
  uint64_t highest = 0;
  for (uint32_t i = 0; i < f.phnum; i++) {
    ElfProgramHeader ph = ElfFile_Program(f, i);
    if (ph.type == PT_INTERP_) p.interp = true;
    if (ph.type == PT_DYNAMIC_) p.dynamic = 1;
    if (ph.type != PT_LOAD_ || !ph.memsz) continue;
    // Where the segment lands: it must end inside a process's address space
    // (4 PB for 64-bit programs, as Linux gives them), also once moved by
    // the bias.
    constexpr uint64_t USER_SPACE_64 = 1ull << 52;
    uint64_t start = ph.vaddr + bias;
    bool wraps = f.is64 ? start < ph.vaddr || start + ph.memsz - 1 < start ||
                              start + ph.memsz > USER_SPACE_64
                        : start + ph.memsz > (1ull << 32);
    if (ph.filesz > ph.memsz || !f.holds(ph.offset, ph.filesz) || wraps)
      return "2: ElfLoadImage: a loadable segment lies outside the file or the address space";
    uint64_t at = address(start);
    if (ph.filesz) p.pieces.push_back({ph.offset, at, ph.filesz, false, true});
    if (ph.memsz > ph.filesz)
      p.pieces.push_back({0, at + ph.filesz, ph.memsz - ph.filesz, true, false});
    highest = std::max(highest, ph.vaddr + ph.memsz);
  }
  if (p.pieces.empty()) return "2: ElfLoadImage: the image has no loadable segments";
  if (main_image && f.phnum) {
    p.phdr_addr = address(phdr_address(f, bias));
    p.phent = f.phentsize;
    p.phnum = f.phnum;
  }
  p.entry = address(f.entry + bias);
  // A 64-bit ELFv1 image that relocates itself (a dynamic linker, or a
  // program that names no linker) starts at the code and TOC of its entry
  // descriptor as the file holds them, moved by the bias; a program's own
  // entry (AT_ENTRY) stays the descriptor's address.
  if ((!main_image || self_relocating) && f.is64 && (f.flags & 3) != 2) {
    // The file offset of the descriptor e_entry names.
    for (uint32_t i = 0; i < f.phnum; i++) {
      ElfProgramHeader ph = ElfFile_Program(f, i);
      if (ph.type != PT_LOAD_ || f.entry < ph.vaddr || f.entry - ph.vaddr + 16 > ph.filesz)
        continue;
      uint64_t e, t;
      if (!read_descriptor(f, ph.offset + (f.entry - ph.vaddr), e, t)) break;
      (main_image ? p.start : p.entry) = e + bias;
      p.toc = t + bias;
      p.toc_found = true;
      break;
    }
    if (!p.toc_found)
      return "2: ElfLoadImage: the entry descriptor lies outside the image's contents";
  }
  p.highest_end = address(highest + bias);
  p.high_mem = (p.highest_end + 4095) & ~0xFFFull;
  p.check_entry = true;
  p.entry_kind = f.is64 ? "Elf64" : "Elf32";
  return "";
}

std::string plan_64le(ElfFile& f, int relocate, uint64_t load_address, Plan& p, bool main_image) {
  uint64_t start = f.entry;
  p.elfv2 = f.flags == 2;
  uint64_t bias;
  if (relocate) {
    uint64_t lowest = ~0ull;
    for (uint32_t i = 0; i < f.phnum; i++) {
      ElfProgramHeader ph = ElfFile_Program(f, i);
      if (ph.filesz && ph.vaddr < lowest) lowest = ph.vaddr;
    }
    bias = lowest != ~0ull ? load_address - lowest : load_address;
    start += bias;
  } else {
    bias = load_address;
  }
  uint64_t applied = relocate ? bias : 0;
  p.bias = applied;
  for (uint32_t i = 0; i < f.phnum; i++) {
    ElfProgramHeader ph = ElfFile_Program(f, i);
    if (ph.type == PT_INTERP_) p.interp = true;
    if (ph.filesz) p.pieces.push_back({ph.offset, ph.vaddr + applied, ph.filesz, false, true});
  }
  if (main_image && f.phnum) {
    p.phdr_addr = phdr_address(f, applied);
    p.phent = f.phentsize;
    p.phnum = f.phnum;
  }
  uint64_t highest = 0;
  uint32_t first = f.extended_sections ? 1 : 0;
  for (uint32_t i = first; i < f.shnum; i++) {
    ElfSection s = ElfFile_Section(f, i);
    print_section_flags(f, s.flags);
    if (s.addr + s.size > highest) highest = s.addr + s.size;
    if (s.type == SHT_DYNAMIC_) p.dynamic = 1;
    if (zeroed_section(s)) p.pieces.push_back({0, s.addr + applied, s.size, true, true});
  }
  if (main_image) {
    if (p.elfv2) {
      p.entry = start;
    } else if (relocate) {
      p.entry = load_address;
    } else {
      // An image that does not declare the ELFv2 ABI may name a descriptor.
      std::string why = descriptor_entry(f, start, p);
      if (!why.empty()) return why;
    }
  } else {
    p.entry = start;
  }
  p.highest_end = highest;
  p.high_mem = (highest + 4096) & ~0xFFFull;
  p.check_entry = false;
  return "";
}

// The executable segments of an image (PT_LOAD with PF_X), moved by the
// bias its plan placed it with.
Code_Ranges code_ranges(const ElfFile& f, uint64_t bias) {
  Code_Ranges code{};
  code.known = f.phnum != 0;
  for (uint32_t i = 0; i < f.phnum; i++) {
    ElfProgramHeader ph = ElfFile_Program(f, i);
    if (ph.type != PT_LOAD_ || !(ph.flags & PF_X_) || !ph.memsz) continue;
    if (code.count == Code_Ranges::kMax) return Code_Ranges{};
    uint64_t start = f.is64 ? ph.vaddr + bias : (uint32_t)(ph.vaddr + bias);
    code.range[code.count++] = {start, ph.memsz};
  }
  return code;
}

// The loadable segments of an image and the stack's permission, moved by
// the bias its plan placed it with.
Segment_Ranges segment_ranges(const ElfFile& f, uint64_t bias) {
  Segment_Ranges segments{};
  segments.known = f.phnum != 0;
  segments.stack_flags = PF_R_ | PF_W_;
  for (uint32_t i = 0; i < f.phnum; i++) {
    ElfProgramHeader ph = ElfFile_Program(f, i);
    if (ph.type == PT_GNU_STACK_) segments.stack_flags = ph.flags & (PF_R_ | PF_W_ | PF_X_);
    if (ph.type != PT_LOAD_ || !ph.memsz) continue;
    if (segments.count == Segment_Ranges::kMax) return Segment_Ranges{};
    uint64_t start = f.is64 ? ph.vaddr + bias : (uint32_t)(ph.vaddr + bias);
    segments.range[segments.count++] = {start, ph.memsz, ph.flags & (PF_R_ | PF_W_ | PF_X_),
                                        ph.offset, std::min(ph.filesz, ph.memsz)};
  }
  return segments;
}

std::string error_text(const char* format, const char* name, uint64_t a = 0) {
  char buf[512];
  snprintf(buf, sizeof buf, format, name, (int)a, (unsigned)a);
  return buf;
}

// Checks the image and plans its pieces; "" when it can be loaded.
std::string plan_image(ElfFile& f, const char* filename, int relocate, uint64_t load_address,
                       Plan& p, bool main_image) {
  std::string why = ElfFile_Parse(f, filename);
  if (!why.empty()) return "2: ElfLoadImage: " + why;
  uint8_t enc = f.bytes[5];
  if (enc == 1) {
    if (f.machine == 20) return "2: Elf_Load32bitLE: Elf32 LSB loading not supported yet...";
    if (f.machine != 21)
      return error_text(
          "2: ElfLoadImageLE: %s is not 32 or 64 bit PowerPC Elf, Unknown mcm type %d (0x%08X)",
          filename, f.machine);
    return plan_64le(f, relocate, load_address, p, main_image);
  }
  if (enc == 2) {
    if (f.machine != 20 && f.machine != 21)
      return error_text(
          "2: ElfLoadImageBE: %s is not 32 or 64 bit PowerPC Elf, Unknown mcm type %d (0x%08X)",
          filename, f.machine);
    return f.machine == 20 ? plan_32(f, relocate, load_address, p)
                           : plan_64be(f, relocate, load_address, p);
  }
  return error_text(
      "2: ElfLoadImage: %s is not little endian or big endian, Unknown endianness %d (0x%08X)",
      filename, enc);
}

}  // namespace

int Elf_CopyToMemory(MemoryClient* client, const uint8_t* image, const char* filename,
                     uint64_t file_offset, uint64_t address, uint64_t length) {
  if (!client || length == 0) return 1;
  MemoryMap* map = MCM_Memory_Map(client->mcm);
  uint64_t last = address + length - 1;
  if (last < address || !MemMap_ValidAddr(map, last)) {
    sim_do_warning(WARN_NORMAL, "Load Failure: Section End 0x%016lX not a legal address",
                   (unsigned long)last);
    note_beyond_memory(last);
    return 0;
  }
  menv_pt_loaded_file(client->M, filename, address, length, file_offset);
  for (uint64_t done = 0; done < length;) {
    int chunk = (int)((length - done) > 0x40000000 ? 0x40000000 : (length - done));
    PA_copy_buffer_directly_to_memory(client, address + done, image + file_offset + done, chunk, 0);
    done += (uint64_t)chunk;
  }
  return 1;
}

void Elf_FireObjectLoad(GenericMachine* M, const char* filename, uint64_t address, uint64_t size) {
  char addr[32], sz[32];
  snprintf(addr, sizeof addr, "0x%016lX", (unsigned long)address);
  snprintf(sz, sizeof sz, "%ld", (long)size);
  // The file name is one list word; it is never parsed as a script.
  const char* words[] = {"filename", filename, "address", addr, "size", sz};
  menv_fire_assoc_trigger(M, "OBJECT_LOAD", 6, words);
}

// Checks every piece's end address against the map before anything is
// written; with report, the loader's messages say which piece does not fit.
static bool plan_fits(MemoryClient* client, const Plan& p, bool report) {
  MemoryMap* map = MCM_Memory_Map(client->mcm);
  uint64_t memory = client->M ? client->M->mach_conf.memory_total_size : 0;
  for (const Piece& pc : p.pieces) {
    if (pc.length == 0) continue;
    if (memory && pc.length > memory) {
      if (report)
        SIM_ERROR(
            "Load Failure: a piece of 0x%016lX bytes at 0x%016lX is larger than the machine's "
            "memory",
            (unsigned long)pc.length, (unsigned long)pc.address);
      note_beyond_memory(pc.address + pc.length - 1);
      return false;
    }
    uint64_t last = pc.address + pc.length - 1;
    if (last < pc.address || !MemMap_ValidAddr(map, last)) {
      if (report)
        sim_do_warning(WARN_NORMAL, "Load Failure: Section End 0x%016lX not a legal address",
                       (unsigned long)last);
      note_beyond_memory(last);
      return false;
    }
  }
  return true;
}

// linker: the image is a standalone program's dynamic linker, placed by its
// segments at load_address.
static int read_image(MemoryClient* client, const char* filename, ElfLoadInfo* info, int relocate,
                      uint64_t load_address, bool main_image, bool linker = false);

// The image Elf_CheckImage read is handed to the load of the same file that
// follows it: the file is read once, and the load places the very bytes that
// were checked.
namespace {
ElfFile checked_image;
std::string checked_path;

void forget_checked_image() {
  checked_image = ElfFile();
  checked_path.clear();
}
}  // namespace

static std::string read_main_or_checked(const char* filename, ElfFile& f, bool main_image) {
  if (main_image && !checked_path.empty() && checked_path == filename) {
    f = std::move(checked_image);
    forget_checked_image();
    return "";
  }
  return ElfFile_Read(filename, f);
}

// A failed load: the error the loader prints, and the reason the load command
// answers with.
static void refuse_load(const std::string& printed, const std::string& reason) {
  SIM_ERROR("%s", printed.c_str());
  load_error = reason;
}

// The reason in a message of the image checks, without the loader's tag
// ("2: ElfLoadImage: ...").
static std::string untagged(const std::string& text) {
  if (text.compare(0, 3, "2: ") != 0) return text;
  size_t colon = text.find(": ", 3);
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

// Reads the image, or reports why it cannot be read.
static bool read_or_refuse(const char* filename, ElfFile& f, bool main_image) {
  std::string rc = read_main_or_checked(filename, f, main_image);
  if (rc.empty()) return true;
  const char* printed = rc == "stat"                   ? "Unable to stat image file : %s"
                        : rc == "open" || rc == "type" ? "Unable to open image file : %s"
                                                       : "Unable to read entire file: %s";
  char text[4200];
  snprintf(text, sizeof text, printed, filename);
  refuse_load(text, std::string(filename) + ": " +
                        (rc == "type" ? "not a regular file" : strerror(errno ? errno : EIO)));
  return false;
}

// The program interpreter an image names (PT_INTERP), or "".
static std::string interpreter_of(const ElfFile& f);

// The directory under which a dynamically linked standalone program's
// absolute paths are looked up first: standalone_sysroot, else the parent of
// standalone_libpath, else the cross toolchain's directory of its kind.
static std::string standalone_sysroot_of(const ElfFile& f) {
  std::string root = standalone_sysroot;
  if (root.empty() && standalone_libpath[0]) {
    root = standalone_libpath;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    size_t slash = root.rfind('/');
    root = slash == std::string::npos ? "." : root.substr(0, slash);
  }
  if (root.empty())
    root = !f.is64    ? "/usr/powerpc-linux-gnu"
           : f.little ? "/usr/powerpc64le-linux-gnu"
                      : "/usr/powerpc64-linux-gnu";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root == "/" ? "" : root;
}

// The host file of a standalone program's dynamic linker: the linker's name
// in standalone_libpath when that is set, else its path under the sysroot.
static std::string standalone_linker_path(const ElfFile& f, const std::string& interpreter) {
  if (standalone_libpath[0]) {
    std::string dir = standalone_libpath;
    if (dir.back() != '/') dir += '/';
    size_t slash = interpreter.rfind('/');
    return dir + (slash == std::string::npos ? interpreter : interpreter.substr(slash + 1));
  }
  return standalone_sysroot_of(f) + (interpreter[0] == '/' ? "" : "/") + interpreter;
}

static std::string interpreter_of(const ElfFile& f) {
  for (uint32_t i = 0; i < f.phnum; i++) {
    ElfProgramHeader ph = ElfFile_Program(f, i);
    if (ph.type != PT_INTERP_) continue;
    if (!f.holds(ph.offset, ph.filesz)) return "?";
    std::string path((const char*)f.bytes.data() + ph.offset, (size_t)ph.filesz);
    path = path.substr(0, path.find('\0'));
    return path.empty() ? "?" : path;
  }
  return "";
}

static void load_dynamic_linker(MemoryClient* client, const char* main_name, ElfLoadInfo* info) {
  std::string path = standalone_libpath[0] ? std::string(standalone_libpath) + "ld64.so.2"
                                           : standalone_ld64_default;
  SIM_INFO("Creating a new SharedObj - %s", path.c_str());
  if (DEBUG_SHARED_OBJ_on) {
    std::string dir = main_name;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    SIM_PRINT("Shared Object %s\n", main_name);
    SIM_PRINT("RunPath %s\n", dir.c_str());
    SIM_PRINT("Offset: 0x%016lX\n", 0ul);
  }
  ElfLoadInfo li = *info;
  if (!read_image(client, path.c_str(), &li, 1, 0, false)) {
    SIM_ERROR("Library %s failed to load", path.c_str());
    return;
  }
  info->interp_entry = li.entry;
  info->interp_loaded = 1;
  info->elfv2 = li.elfv2;
}

// Where a position-independent standalone program is placed: where
// programs linked at a fixed address usually are.
constexpr uint64_t PIE_BASE = 0x10000000;
// Segments of the dynamic linker are aligned to 64 KiB.
constexpr uint64_t LINKER_ALIGN = 0x10000;

// The end of the highest loadable segment of a placed image.
static uint64_t segments_end(const Segment_Ranges& s) {
  uint64_t end = 0;
  for (uint32_t i = 0; i < s.count; i++) end = std::max(end, s.range[i].start + s.range[i].size);
  return end;
}

// Places a standalone program's dynamic linker above the program (as Linux
// maps it away from the program) and adds its segments to the program's, so
// that its pages are the process's from the start. False with the reason
// when it cannot be placed.
static bool load_standalone_linker(MemoryClient* client, const ElfFile& main, ElfLoadInfo* info) {
  GenericMachine* M = client->M;
  std::string interpreter = interpreter_of(main);
  std::string path = standalone_linker_path(main, interpreter);
  uint64_t program_start = M->ObjectStart;
  uint64_t base = (segments_end(info->segments) + LINKER_ALIGN - 1) & ~(LINKER_ALIGN - 1);
  SIM_INFO("Creating a new SharedObj - %s", path.c_str());
  ElfLoadInfo li;
  memset(&li, 0, sizeof li);
  li.entry = ~0ull;
  li.toc = ~0ull;
  if (!read_image(client, path.c_str(), &li, 1, base, false, true)) {
    std::string why = load_error;
    load_error = "its dynamic linker " + path + " failed to load" + (why.empty() ? "" : ": " + why);
    SIM_ERROR("Library %s failed to load", path.c_str());
    return false;
  }
  info->interp_entry = li.entry;
  if (li.toc != ~0ull) info->toc = li.toc;
  info->interp_loaded = 1;
  info->interp_base = base;
  info->elfv2 = li.elfv2;
  // The process's pages: the program's segments and the linker's.
  info->program_segments = info->segments.count;
  char* absolute = realpath(path.c_str(), nullptr);
  snprintf(info->linker_path, sizeof info->linker_path, "%s", absolute ? absolute : path.c_str());
  free(absolute);
  for (uint32_t i = 0; i < li.segments.count; i++) {
    if (info->segments.count == Segment_Ranges::kMax) {
      info->segments.known = 0;
      break;
    }
    info->segments.range[info->segments.count++] = li.segments.range[i];
  }
  for (uint32_t i = 0; i < li.code.count; i++) {
    if (info->code.count == Code_Ranges::kMax) {
      info->code.known = 0;
      break;
    }
    info->code.range[info->code.count++] = li.code.range[i];
  }
  M->ObjectStart = std::min(M->ObjectStart, program_start);
  // The program's heap starts above both.
  M->LoaderHighMem = (segments_end(li.segments) + 4095) & ~0xFFFull;
  snprintf(info->sysroot, sizeof info->sysroot, "%s", standalone_sysroot_of(main).c_str());
  return true;
}

// A standalone program that runs in a dynamic linker its PT_INTERP names.
static bool standalone_dynamic_program(const ElfFile& f) {
  if (!standalone_mode) return false;
  std::string interpreter = interpreter_of(f);
  return !interpreter.empty() && interpreter != "?";
}

// A standalone position-independent program that names no linker (a
// dynamic linker run as the program, or a program linked -static-pie)
// relocates itself: it is placed away from address 0 as a
// position-independent program is, and starts as a static program does.
static bool standalone_alone(const ElfFile& f, bool main_image) {
  return main_image && standalone_mode && f.get(16, 2) == 3 && interpreter_of(f).empty();
}

// Plans an image as its load places it: checked, its pieces planned, and
// each piece and its entry point checked against the machine's memory. False
// with the reason in load_error when it cannot be placed (and, with report,
// the loader's messages printed).
static bool plan_placement(MemoryClient* client, ElfFile& f, const char* filename, int relocate,
                           uint64_t load_address, bool main_image, bool linker, Plan& p,
                           bool report) {
  auto refuse = [&](const std::string& why) {
    if (report)
      refuse_load(why, untagged(why));
    else
      load_error = untagged(why);
    return false;
  };
  std::string why = plan_image(f, filename, relocate, load_address, p, main_image);
  if (!why.empty()) return refuse(why);
  // A standalone program with a dynamic linker: a position-independent one
  // (ELF type ET_DYN) is placed away from address 0.
  const bool standalone_dynamic = main_image && standalone_dynamic_program(f);
  const bool position_independent = f.get(16, 2) == 3;
  const bool alone = standalone_alone(f, main_image);
  if ((standalone_dynamic || alone) && f.little && f.is64 && position_independent) {
    p = Plan{};
    plan_image(f, filename, 1, PIE_BASE, p, true);
  } else if ((standalone_dynamic || alone || linker) && !(f.little && f.is64)) {
    // Other orders and widths are placed by their segments, as Linux maps them.
    p = Plan{};
    uint64_t bias = linker ? load_address : position_independent ? PIE_BASE : 0;
    why = plan_process_segments(f, bias, p, main_image, alone);
    if (!why.empty()) return refuse(why);
  }
  if (!plan_fits(client, p, report)) return false;
  if (p.check_entry) {
    uint64_t e = p.entry;
    if (e == ~0ull || !MemMap_ValidAddr(MCM_Memory_Map(client->mcm), e)) {
      if (report)
        sim_do_warning(WARN_NORMAL, "%s Entry point (0x%016lX) is not a valid address",
                       p.entry_kind, (unsigned long)e);
      char text[128];
      snprintf(text, sizeof text, "its entry point 0x%016lX is not an address of the machine",
               (unsigned long)e);
      load_error = text;
      return false;
    }
  }
  return true;
}

static int read_image(MemoryClient* client, const char* filename, ElfLoadInfo* info, int relocate,
                      uint64_t load_address, bool main_image, bool linker) {
  SIM_PRINT("LOAD : Opening ELF image file: %s\n", filename);
  GenericMachine* M = client ? client->M : nullptr;
  if (!client || !M) {
    SIM_ERROR("Unable to open image file : %s", filename);
    return 0;
  }
  ElfFile f;
  if (!read_or_refuse(filename, f, main_image)) return 0;
  uint64_t file_size = f.size();
  Plan p;
  const bool standalone_dynamic = main_image && standalone_dynamic_program(f);
  if (!plan_placement(client, f, filename, relocate, load_address, main_image, linker, p, true))
    return 0;
  // The image fits: place it, its memory backed first in a call or two.
  M->ObjectStart = ~0ull;
  for (const Piece& pc : p.pieces) PA_back_memory(client, pc.address, pc.length);
  for (const Piece& pc : p.pieces) {
    if (pc.clear) {
      PA_set_memory_client(client, pc.address, pc.length, 0);
    } else if (!Elf_CopyToMemory(client, f.bytes.data(), filename, pc.file_offset, pc.address,
                                 pc.length)) {
      return 0;
    }
    if (pc.address < M->ObjectStart) {
      M->ObjectStart = pc.address;
      if (pc.printed)
        SIM_PRINT("Elf text start address saved is 0x%016lX\n", (unsigned long)M->ObjectStart);
    }
  }
  info->dynamic = p.dynamic;
  info->little_endian = f.little ? 1 : 0;
  info->entry = p.entry;
  if (main_image) info->bias = p.bias;
  info->code = code_ranges(f, p.bias);
  info->segments = segment_ranges(f, p.bias);
  if (p.toc_found) info->toc = p.toc;
  if (f.little) info->elfv2 = p.elfv2;
  if (main_image) {
    info->phdr_addr = p.phdr_addr;
    info->phent = p.phent;
    info->phnum = p.phnum;
  }
  if (standalone_dynamic) {
    if (!load_standalone_linker(client, f, info)) return 0;
  } else if (standalone_alone(f, main_image)) {
    // Started as a static program: its own entry, the process stack of
    // Linux, the heap above its highest segment; absolute paths it reads
    // (a linker's libraries) are looked up under the sysroot.
    info->dynamic = 0;
    info->start = p.start;
    M->LoaderHighMem = (segments_end(info->segments) + 4095) & ~0xFFFull;
    snprintf(info->sysroot, sizeof info->sysroot, "%s", standalone_sysroot_of(f).c_str());
  } else if (f.little && p.interp && main_image) {
    load_dynamic_linker(client, filename, info);
    M->LoaderHighMem = (p.highest_end + 4095) & ~0xFFFull;
  } else {
    M->LoaderHighMem = p.high_mem;
  }
  Elf_FireObjectLoad(M, filename, load_address, file_size);
  return 1;
}

int Elf_ReadImage(MemoryClient* client, const char* filename, ElfLoadInfo* info, int relocate,
                  uint64_t load_address, SharedObj*) {
  if (!filename || !info) return 0;
  return read_image(client, filename, info, relocate, load_address, true);
}

// Why the program interpreter header of a dynamically linked program names
// no path a process can start with (as Linux refuses one: empty, longer than
// a path may be, or not ended by a NUL byte); "" when it names one.
static std::string interpreter_header_trouble(const ElfFile& f) {
  constexpr uint64_t PATH_LIMIT = 4096;
  for (uint32_t i = 0; i < f.phnum; i++) {
    ElfProgramHeader ph = ElfFile_Program(f, i);
    if (ph.type != PT_INTERP_) continue;
    if (interpreter_of(f) == "?")
      return " names no dynamic linker in its program interpreter header (PT_INTERP is empty); "
             "link it with -static or name its linker";
    if (ph.filesz > PATH_LIMIT)
      return ": its program interpreter header (PT_INTERP) is longer than a path may be (" +
             std::to_string(ph.filesz) + " bytes)";
    if (f.bytes[ph.offset + ph.filesz - 1] != 0)
      return ": the path in its program interpreter header (PT_INTERP) does not end with a NUL "
             "byte";
    return "";
  }
  return "";
}

// Why a dynamically linked standalone program cannot start in its dynamic
// linker: its program interpreter header, the linker's file and kind, and
// both images' segments are checked, and both are planned where the load
// will place them; "" when it can start.
static std::string dynamic_program_trouble(MemoryClient* client, ElfFile& f, const char* filename) {
  std::string name = filename;
  std::string trouble = interpreter_header_trouble(f);
  if (!trouble.empty()) return name + trouble;
  std::string interpreter = interpreter_of(f);
  std::string linker = standalone_linker_path(f, interpreter);
  struct stat st, program;
  if (stat(linker.c_str(), &st) != 0)
    return name + " is dynamically linked and its dynamic linker " + interpreter + " is not at " +
           linker +
           " (modify standalone_sysroot names the directory of its libraries; or link it with "
           "-static)";
  auto cannot = [&](const std::string& why) {
    return name + " is dynamically linked and its dynamic linker " + linker +
           " cannot be loaded: " + why;
  };
  if (stat(filename, &program) == 0 && program.st_dev == st.st_dev && program.st_ino == st.st_ino)
    return cannot("it is the program itself");
  // The linker is checked as the program was, so that a linker that cannot
  // be placed refuses the load before anything is placed.
  ElfFile lf;
  errno = 0;
  trouble = ElfFile_Read(linker.c_str(), lf);
  if (!trouble.empty())
    return cannot(trouble == "type" ? "not a regular file" : strerror(errno ? errno : EIO));
  Plan lp;
  trouble = untagged(plan_image(lf, linker.c_str(), 1, 0, lp, false));
  if (!trouble.empty()) return cannot(trouble);
  if (lf.little != f.little || lf.is64 != f.is64)
    return cannot(std::string("it is not a ") + (f.little ? "little" : "big") + "-endian " +
                  (f.is64 ? "64" : "32") + "-bit image, as the program is");
  // It is placed above the program, wherever that ends: only a
  // position-independent linker works there.
  if (lf.get(16, 2) != 3)
    return cannot("it is not position-independent (its ELF type is not ET_DYN)");
  // Both where the load places them: the program's segments, moved by where
  // it goes, then the linker's above them, each in the machine's memory.
  const bool machine = client && client->M;
  Plan mp;
  if (machine && !plan_placement(client, f, filename, 0, 0, true, false, mp, false))
    return name + ": " + load_error;
  uint64_t bias = mp.bias;
  mp = Plan{};
  trouble = untagged(plan_process_segments(f, bias, mp, true, false));
  if (!trouble.empty()) return name + ": " + trouble;
  uint64_t base = (segments_end(segment_ranges(f, bias)) + LINKER_ALIGN - 1) & ~(LINKER_ALIGN - 1);
  lp = Plan{};
  trouble = untagged(plan_process_segments(lf, base, lp, false, false));
  if (!trouble.empty()) return cannot(trouble);
  lp = Plan{};
  if (machine && !plan_placement(client, lf, linker.c_str(), 1, base, false, true, lp, false))
    return cannot(load_error);
  return "";
}

int Elf_CheckImage(MemoryClient* client, const char* filename) {
  forget_checked_image();
  load_error.clear();
  ElfFile f;
  if (!read_or_refuse(filename, f, false)) return 0;
  Plan p;
  std::string why = plan_image(f, filename, 0, 0, p, true);
  if (!why.empty()) {
    refuse_load(why, untagged(why));
    return 0;
  }
  // A dynamically linked standalone program runs in its dynamic linker,
  // taken from the sysroot: only when the linker is there, of the program's
  // order and width, and both can be placed; otherwise it is refused before
  // anything is placed.
  if (standalone_mode && !interpreter_of(f).empty()) {
    std::string reason = dynamic_program_trouble(client, f, filename);
    if (!reason.empty()) {
      refuse_load("Load_Elf: " + reason, reason);
      return 0;
    }
  }
  checked_image = std::move(f);
  checked_path = filename;
  return 1;
}
