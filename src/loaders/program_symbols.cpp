// The symbols of the ELF image a machine loaded last, for the commands that
// take a symbol's name where they take an address. A function's name stands
// for the address where its calls arrive: the code address its descriptor
// holds in a 64-bit big-endian image of the first ABI (whose function symbols
// name the descriptor), the local entry point in an image of the second ABI
// (every call, through the global entry point or not, passes there), its value
// elsewhere. Other symbols stand for their value.
#include <cstring>
#include <string>

#include "loaders/elf_image.h"
#include "loaders/loaders.h"

namespace {

constexpr uint8_t STT_FUNC_ = 2, STT_SECTION_ = 3, STT_FILE_ = 4, STT_TLS_ = 6, STT_GNU_IFUNC_ = 10;
constexpr uint8_t STB_LOCAL_ = 0;
constexpr uint64_t SHF_EXECINSTR_ = 4;

struct Symbol {
  uint32_t name = 0;
  uint8_t info = 0, other = 0;
  uint16_t shndx = 0;
  uint64_t value = 0;
};

Symbol read_symbol(const ElfFile& f, uint64_t o) {
  Symbol s;
  s.name = (uint32_t)f.get(o, 4);
  if (f.is64) {
    s.info = (uint8_t)f.get(o + 4, 1);
    s.other = (uint8_t)f.get(o + 5, 1);
    s.shndx = (uint16_t)f.get(o + 6, 2);
    s.value = f.get(o + 8, 8);
  } else {
    s.value = f.get(o + 4, 4);
    s.info = (uint8_t)f.get(o + 12, 1);
    s.other = (uint8_t)f.get(o + 13, 1);
    s.shndx = (uint16_t)f.get(o + 14, 2);
  }
  return s;
}

// The defined symbol `name` of a table (SHT_SYMTAB or SHT_DYNSYM): a global or
// weak one before a local one of the same name.
bool find_in(const ElfFile& f, uint32_t type, const char* name, Symbol& found) {
  bool have = false;
  for (uint32_t i = 0; i < f.shnum; i++) {
    ElfSection t = ElfFile_Section(f, i);
    if (t.type != type || t.link >= f.shnum) continue;
    ElfSection strings = ElfFile_Section(f, t.link);
    uint64_t entry = f.is64 ? 24 : 16;
    if (!f.holds(t.offset, t.size) || !f.holds(strings.offset, strings.size)) continue;
    size_t length = strlen(name);
    for (uint64_t o = t.offset + entry; o + entry <= t.offset + t.size; o += entry) {
      Symbol s = read_symbol(f, o);
      uint8_t kind = s.info & 15;
      if (s.shndx == 0 || kind == STT_SECTION_ || kind == STT_FILE_ || kind == STT_TLS_) continue;
      if (s.name >= strings.size || strings.size - s.name <= length) continue;
      const uint8_t* text = f.bytes.data() + strings.offset + s.name;
      if (memcmp(text, name, length) != 0 || text[length] != 0) continue;
      bool local = (s.info >> 4) == STB_LOCAL_;
      if (!have || (!local && (found.info >> 4) == STB_LOCAL_)) found = s;
      have = true;
      if (!local) return true;
    }
  }
  return have;
}

}  // namespace

bool Program_Symbol_Address(const GenericMachine* M, const char* name, uint64_t* address,
                            std::string* why) {
  why->clear();
  if (!M || !M->loaded_program.known || !name || !*name) return false;
  const Loaded_Program& program = M->loaded_program;
  ElfFile f;
  if (!ElfFile_Read(program.path, f).empty() || !ElfFile_Parse(f, program.path).empty() ||
      (f.machine != 20 && f.machine != 21) || (f.little && !f.is64))
    return false;
  Symbol s;
  if (!find_in(f, SHT_SYMTAB_, name, s) && !find_in(f, SHT_DYNSYM_, name, s)) return false;
  uint8_t kind = s.info & 15;
  if (kind == STT_GNU_IFUNC_) {
    *why = std::string(name) +
           " is an indirect function of the program: its calls go where its resolver chooses "
           "when the program starts; give that function's name or address";
    return false;
  }
  uint64_t at = s.value;
  if (kind == STT_FUNC_ && f.is64) {
    bool second_abi = f.little || (f.flags & 3) == 2;
    if (second_abi) {
      // st_other's top three bits: 2 to 6 put the local entry 1 << n bytes on.
      unsigned n = s.other >> 5;
      if (n >= 2 && n <= 6) at += 1ull << n;
    } else if (s.shndx < f.shnum && s.shndx < 0xFF00) {
      // A function symbol outside the code names its descriptor, whose first
      // doubleword is the code address.
      ElfSection home = ElfFile_Section(f, s.shndx);
      if (!(home.flags & SHF_EXECINSTR_) && home.type == SHT_PROGBITS_ && s.value >= home.addr &&
          s.value - home.addr <= home.size && home.size - (s.value - home.addr) >= 8)
        at = f.get(home.offset + (s.value - home.addr), 8);
    }
  }
  at += program.bias;
  *address = f.is64 ? at : (uint32_t)at;
  return true;
}
