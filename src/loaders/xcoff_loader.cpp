// The XCOFF loader: places a 32- or 64-bit XCOFF program, applies its
// relocations, turns calls of a few library functions into trap words, lays
// out its arguments and heap and sets the registers.  Every header, table and
// section is checked against the file before the machine is touched.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/callbacks.h"
#include "foundation/messages.h"
#include "loaders/elf_image.h"
#include "loaders/loaders.h"
#include "loaders/xcoff.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "machine/memory_map.h"

extern "C" {
// When nonzero, Load_XCOFF also prints the symbol list and hex dumps of up to 4096 bytes of each
// section.
int DEBUG_XCOFF_LOADER_on = 0;
}

namespace {

// File geometry that differs between the two formats, filled by layout_of. The fields fhdr, shdr
// and reloc are the byte sizes of the file header, one section header and one relocation entry.
struct Layout {
  bool is64;
  uint32_t nscns, nsyms, opthdr;
  uint64_t symptr;
  uint32_t fhdr, shdr, reloc;
};

// Reads an n-byte big-endian number. Bytes 0x01 0xF7 give 0x01F7. A field that runs past the end
// of the file reads as 0 instead of failing, so a caller that must tell a real zero from a missing
// field has to call holds first.
uint64_t field(const std::vector<uint8_t>& f, uint64_t off, int n) {
  uint64_t v = 0;
  if (off > f.size() || (uint64_t)n > f.size() - off) return 0;
  for (int i = 0; i < n; i++) v = (v << 8) | f[off + i];
  return v;
}

// Sign-extends from the top bit of the n-byte field. With n = 2, 0xFFFE has bit 15 set, so the
// upper 48 bits are filled and the result is -2. Eight-byte values skip the step, as a shift by 64
// would be undefined.
int64_t field_signed(const std::vector<uint8_t>& f, uint64_t off, int n) {
  uint64_t v = field(f, off, n);
  if (n < 8 && (v >> (8 * n - 1)) & 1) v |= ~0ull << (8 * n);
  return (int64_t)v;
}

// Compares by subtraction because off + len could wrap. With a 20-byte file, off 10 and len 2^64 -
// 1, the sum would wrap to 9 and pass, whereas len <= 10 fails as it must.
bool holds(const std::vector<uint8_t>& f, uint64_t off, uint64_t len) {
  return off <= f.size() && len <= f.size() - off;
}

// Picks the format by the magic number and fails on any other value. The 20-byte test covers the
// smaller header; the 64-bit one needs 24 because its symbol count sits at offset 20. Nothing
// beyond the file header is checked here, so offsets and counts remain unverified until check_file
// has run.
bool layout_of(const std::vector<uint8_t>& f, Layout& l) {
  if (f.size() < 20) return false;
  uint32_t magic = (uint32_t)field(f, 0, 2);
  if (magic != 0x01DF && magic != 0x01F7) return false;
  l.is64 = magic == 0x01F7;
  if (l.is64 && f.size() < 24) return false;
  l.nscns = (uint32_t)field(f, 2, 2);
  l.symptr = l.is64 ? field(f, 8, 8) : field(f, 8, 4);
  l.nsyms = (uint32_t)field(f, l.is64 ? 20 : 12, 4);
  l.opthdr = (uint32_t)field(f, 16, 2);
  l.fhdr = l.is64 ? 24 : 20;
  l.shdr = l.is64 ? 72 : 40;
  l.reloc = l.is64 ? 14 : 10;
  return true;
}

struct SectionHeader {
  uint64_t vaddr, size, scnptr, relptr;
  uint32_t nreloc, flags;
};

// Index i counts from 0, while messages and symbols number sections from 1. The headers follow the
// optional header directly. With a 32-bit file, a 72-byte optional header and i = 1, the entry
// starts at 20 + 72 + 40 = 132.
SectionHeader section_header(const std::vector<uint8_t>& f, const Layout& l, uint32_t i) {
  uint64_t o = l.fhdr + l.opthdr + (uint64_t)i * l.shdr;
  SectionHeader s{};
  if (l.is64) {
    s.vaddr = field(f, o + 16, 8);
    s.size = field(f, o + 24, 8);
    s.scnptr = field(f, o + 32, 8);
    s.relptr = field(f, o + 40, 8);
    s.nreloc = (uint32_t)field(f, o + 56, 4);
    s.flags = (uint32_t)field(f, o + 64, 4);
  } else {
    s.vaddr = field(f, o + 12, 4);
    s.size = field(f, o + 16, 4);
    s.scnptr = field(f, o + 20, 4);
    s.relptr = field(f, o + 24, 4);
    s.nreloc = (uint32_t)field(f, o + 32, 2);
    s.flags = (uint32_t)field(f, o + 36, 4);
  }
  return s;
}

// Maps section flags to an index in info->sections: 0 for .text, 1 for .data, 2 for .bss. The
// first matching bit wins, and -1 marks a section that the loader neither checks, places nor
// relocates.
int kind_of(uint32_t flags) {
  if (flags & 0x20) return 0;
  if (flags & 0x40) return 1;
  if (flags & 0x80) return 2;
  return -1;
}

// Checks the geometry of every table the loader reads; "" when sound.
std::string check_file(const std::vector<uint8_t>& f, const Layout& l, const char* name) {
  char buf[512];
  if (!holds(f, l.fhdr, l.opthdr) || !holds(f, l.fhdr + l.opthdr, (uint64_t)l.nscns * l.shdr)) {
    snprintf(buf, sizeof buf, "LOAD XCOFF : %s: section headers lie outside the file\n", name);
    return buf;
  }
  for (uint32_t i = 0; i < l.nscns; i++) {
    SectionHeader s = section_header(f, l, i);
    int k = kind_of(s.flags);
    if (k < 0) continue;
    // A .bss section has a size but no bytes in the file, so its file range is not tested. Its
    // relocation range still is.
    if (k != 2 && s.size && !holds(f, s.scnptr, s.size)) {
      snprintf(buf, sizeof buf, "LOAD XCOFF : %s: section %u lies outside the file\n", name, i + 1);
      return buf;
    }
    if (s.nreloc && !holds(f, s.relptr, (uint64_t)s.nreloc * l.reloc)) {
      snprintf(buf, sizeof buf, "LOAD XCOFF : %s: relocations of section %u lie outside the file\n",
               name, i + 1);
      return buf;
    }
    if (s.size > (1ull << 32)) {
      snprintf(buf, sizeof buf, "LOAD XCOFF : %s: section %u is too large\n", name, i + 1);
      return buf;
    }
  }
  // The count is widened before multiplying: 2^28 symbols of 18 bytes need more than 32 bits, and
  // a wrapped product would let a huge table pass.
  if (l.nsyms && !holds(f, l.symptr, (uint64_t)l.nsyms * 18)) {
    snprintf(buf, sizeof buf, "LOAD XCOFF : %s: symbol table lies outside the file\n", name);
    return buf;
  }
  return "";
}

// The alignment a must be a power of two, since a - 1 serves as the mask. With a = 4096, 0x1001
// becomes 0x2000 and 0x1000 stays as it is.
uint64_t round_up(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

// What apply_relocations needs for one load. The info record belongs to the thread, so nothing
// here is freed when the load ends.
struct Loading {
  XcoffInfo* info;
  Layout l;
  ThreadState* T;
  MemoryClient* mc;
};

// The distance a section moved from its linked address, or 0 for section numbers outside 1 to 3.
// Number n reads slot n - 1, so the result rests on sections 1, 2 and 3 being text, data and bss.
// A section placed below its linked address gives a wrapped unsigned difference, and adding that
// to an address wraps back to the right place.
uint64_t displacement(const XcoffInfo* info, int section_number) {
  if (section_number < 1 || section_number > 3) return 0;
  const XcoffSection& s = info->sections[section_number - 1];
  return s.address - s.vaddr;
}

void guest_write(MemoryClient* mc, uint64_t a, uint64_t v, int n) {
  Write_Mapped_Memory_Reg(mc, a, n, v, 0, 1);
}
uint64_t guest_read(MemoryClient* mc, uint64_t a, int n) {
  // Starting from zero gives the caller a defined result even if the read stores nothing.
  uint64_t v = 0;
  Read_Mapped_Memory_Reg(mc, a, n, &v, 0, 1);
  return v;
}

// Patches one placed section in guest memory. The location to patch moves with the section that
// holds it, while the amount added depends on the section of the symbol it refers to. Symbols are
// extracted from the file again, because info->symbols is filled later in Load_XCOFF.
void apply_relocations(Loading& ld, uint32_t section_index, int kind) {
  XcoffInfo* info = ld.info;
  SectionHeader s = section_header(info->file, ld.l, section_index);
  uint64_t own = info->sections[kind].address - info->sections[kind].vaddr;
  for (uint32_t r = 0; r < s.nreloc; r++) {
    XcoffReloc rel;
    if (!xcoff_extract_reloc(&rel, info, (int)section_index, r) || rel.fixup) continue;
    XcoffSymbol sym;
    // Zero and negative results both mean that the symbol has no usable record, so the word keeps
    // its value from the file.
    if (xcoff_extract_symbol(&sym, info, rel.r_symndx) <= 0) continue;
    uint64_t at = rel.r_vaddr + own;
    int width = ld.l.is64 ? 64 : 32;
    // A full pointer to a symbol in section 1 to 3: the word already holds the linked address, so
    // the symbol's displacement is added to it. If the data section moved from 0x2000 to 0x13000,
    // a stored 0x2010 becomes 0x13010.
    if (rel.r_rtype == 0 && (int)rel.bits == width && sym.n_scnum >= 1 && sym.n_scnum <= 3) {
      int n = width / 8;
      uint64_t v = guest_read(ld.mc, at, n) + displacement(info, sym.n_scnum);
      guest_write(ld.mc, at, v, n);
    } else if (rel.r_rtype == 26 && sym.n_scnum == 0) {
      guest_write(ld.mc, at, xcoff_trap_for(sym.name), 4);
    }
  }
}

}  // namespace

// Decodes entry index of the zero-based section and returns 1, or 0 if the section, the index or
// the entry's bytes are out of range. Nothing is written to out when it returns 0.
int xcoff_extract_reloc(XcoffReloc* out, const XcoffInfo* info, int section, uint32_t index) {
  Layout l;
  if (!layout_of(info->file, l) || section < 0 || (uint32_t)section >= l.nscns) return 0;
  SectionHeader s = section_header(info->file, l, (uint32_t)section);
  if (index >= s.nreloc) return 0;
  uint64_t o = s.relptr + (uint64_t)index * l.reloc;
  if (!holds(info->file, o, l.reloc)) return 0;
  const auto& f = info->file;
  out->r_vaddr = l.is64 ? field(f, o, 8) : field(f, o, 4);
  out->r_symndx = (uint32_t)field(f, o + (l.is64 ? 8 : 4), 4);
  uint32_t rsize = (uint32_t)field(f, o + (l.is64 ? 12 : 8), 1);
  out->r_rtype = (uint32_t)field(f, o + (l.is64 ? 13 : 9), 1);
  // The size byte packs three values: bit 0x80 is the sign, bit 0x40 the fixup mark, and the low
  // six bits the field length less one. A byte of 0x1F therefore gives bits = 32, the width
  // apply_relocations wants in a 32-bit file.
  out->is_signed = rsize & 0x80;
  out->fixup = rsize & 0x40;
  out->bits = (rsize & 0x3F) + 1;
  return 1;
}

// Returns how many table entries the symbol takes, counting its auxiliary ones: positive for a
// decoded symbol, negative for a storage class that is passed over, 0 when the walk cannot go on.
// A symbol with one auxiliary entry gives 2 or -2, so a caller can step to the next symbol in both
// cases.
int xcoff_extract_symbol(XcoffSymbol* out, const XcoffInfo* info, uint32_t index) {
  Layout l;
  const auto& f = info->file;
  if (!layout_of(f, l) || index >= l.nsyms) return 0;
  uint64_t o = l.symptr + (uint64_t)index * 18;
  // The string table begins right after the last 18-byte symbol entry, so its position follows
  // from the symbol count.
  uint64_t strtab = l.symptr + (uint64_t)l.nsyms * 18;
  *out = XcoffSymbol{};
  out->index = index;
  auto string_at = [&](uint64_t off) {
    std::string s;
    // The string table's length word counts itself; names lie after it.
    for (uint64_t p = strtab + off; p < f.size() && f[p]; p++) s += (char)f[p];
    return s;
  };
  if (l.is64) {
    out->n_value = field(f, o, 8);
    out->name = string_at(field(f, o + 8, 4));
  } else {
    // A 32-bit name of up to eight characters is stored in the entry itself, with no terminating
    // zero when all eight are used. Four leading zero bytes mean that an offset into the string
    // table follows. The loop indexes the file directly and relies on check_file having found the
    // symbol table inside it.
    if (field(f, o, 4) != 0) {
      for (int i = 0; i < 8 && f[o + i]; i++) out->name += (char)f[o + i];
    } else {
      out->name = string_at(field(f, o + 4, 4));
    }
    out->n_value = field(f, o + 8, 4);
  }
  out->n_scnum = (int32_t)field_signed(f, o + 12, 2);
  out->n_type = (uint32_t)field(f, o + 14, 2);
  out->n_sclass = (uint32_t)field(f, o + 16, 1);
  out->n_numaux = (uint32_t)field(f, o + 17, 1);
  int used = 1 + (int)out->n_numaux;
  // The auxiliary entries must also lie within the table, otherwise the loop below would decode
  // string table bytes as entries.
  if (index + out->n_numaux >= l.nsyms) return 0;
  uint32_t c = out->n_sclass;
  bool accepted = l.is64 ? (c == 2 || c == 3 || c == 100 || c == 101 || c == 107)
                         : (c == 2 || c == 107 || c == 100 || c == 101);
  if (!accepted) return -used;
  for (uint32_t a = 1; a <= out->n_numaux; a++) {
    uint64_t ao = o + 18ull * a;
    if (l.is64) {
      // In the 64-bit format, the last byte of each auxiliary entry tells its kind. An unknown
      // kind gives 0, which ends the symbol walk in Load_XCOFF.
      switch (field(f, ao + 17, 1)) {
        case 251:
          // The 64-bit length is split, with its low word at offset 0 and its high word at offset
          // 12. A low word of 0x10 and a high word of 1 give 0x100000010.
          out->x_scnlen = field(f, ao, 4) | (field(f, ao + 12, 4) << 32);
          // One byte holds both values: the type in the low three bits, the alignment in the upper
          // five. A byte of 0x11 gives smtyp 1 and align 2.
          out->smtyp = (uint32_t)field(f, ao + 10, 1) & 7;
          out->align = ((uint32_t)field(f, ao + 10, 1) >> 3) & 31;
          out->smclas = (uint32_t)field(f, ao + 11, 1);
          break;
        case 252:
          out->file_name = string_at(field(f, ao + 4, 4));
          break;
        case 253:
          out->line = (uint32_t)field(f, ao, 4);
          break;
        case 254:
          out->lnnoptr = field(f, ao, 8);
          out->fsize = field(f, ao + 8, 4);
          out->endndx = field(f, ao + 12, 4);
          break;
        case 255:
          out->exptr = field(f, ao, 8);
          break;
        default:
          return 0;
      }
    } else if (c == 2 || c == 107) {
      // The 32-bit entries carry no kind byte, so position decides: with two entries the first
      // describes the function and the second the section part, and a single entry is the section
      // part.
      if (out->n_numaux == 2 && a == 1) {
        out->exptr = field(f, ao, 4);
        out->fsize = field(f, ao + 4, 4);
        out->lnnoptr = field(f, ao + 8, 4);
        out->endndx = field(f, ao + 12, 4);
      } else {
        out->x_scnlen = field(f, ao, 4);
        out->smtyp = (uint32_t)field(f, ao + 10, 1) & 7;
        out->align = ((uint32_t)field(f, ao + 10, 1) >> 3) & 31;
        out->smclas = (uint32_t)field(f, ao + 11, 1);
      }
    } else {
      out->line = (uint32_t)field(f, ao + 4, 2);
    }
  }
  if ((c == 2 || c == 107) && !l.is64 && (out->n_numaux < 1 || out->n_numaux > 2)) return 0;
  return used;
}

// Matches the index of a symbol's main entry. The index of an auxiliary entry, or of a symbol that
// was passed over, gives nullptr.
const XcoffSymbolNode* get_symbol_by_index(const XcoffInfo* info, uint32_t index) {
  for (const XcoffSymbolNode& n : info->symbols)
    if (n.sym.index == index) return &n;
  return nullptr;
}

// Load_XCOFF inserts at the front of the list, so among symbols of the same name the one latest in
// the file is found. Class 107 entries are ignored even when their name matches.
const XcoffSymbolNode* xcoff_find_symbol(const XcoffInfo* info, const char* name) {
  for (const XcoffSymbolNode& n : info->symbols)
    if (n.sym.name == name && n.sym.n_sclass != 107) return &n;
  return nullptr;
}

// Reads hex digits up to the first other character, so "0x1G" gives 1 and null gives 0. The prefix
// is dropped only if something follows it; a bare "0x" stops at the x and also gives 0. Beyond 16
// digits the leading ones are shifted out.
uint64_t xcoff_get_hex(const char* text) {
  if (!text) return 0;
  if (strlen(text) >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  uint64_t v = 0;
  for (; *text; text++) {
    int d;
    if (*text >= '0' && *text <= '9')
      d = *text - '0';
    else if (*text >= 'a' && *text <= 'f')
      d = *text - 'a' + 10;
    else if (*text >= 'A' && *text <= 'F')
      d = *text - 'A' + 10;
    else
      break;
    v = (v << 4) | (uint64_t)d;
  }
  return v;
}

void XcoffInfo_Free(XcoffInfo* info) { delete info; }

// What a thread keeps of its XCOFF program (the file, its symbols) goes with
// the machine.
static void xcoff_quit_machine(uint64_t, GenericMachine* M) {
  menv_for_each_thread(M, [](ThreadState* T) {
    if (XcoffInfo* info = menv_get_xcoff(T)) {
      // The thread is detached from the record before the record is freed, so it is not left
      // holding a dangling pointer.
      menv_set_xcoff(T, nullptr, nullptr);
      XcoffInfo_Free(info);
    }
  });
}

// Can be called on every load: the list is searched first, so the callback is added once. One
// entry is enough, as the callback walks all threads of the machine it is given.
static void register_xcoff_quit() {
  for (Callback_Function* f = Callback_List_First(CB_QUIT_MACHINE); f; f = f->next)
    if (f->function == CALLBACK_FN(xcoff_quit_machine)) return;
  Callback_register_quit_machine(0, "XCOFF programs", CALLBACK_FN(xcoff_quit_machine), 0);
}

static void dump(MemoryClient* mc, const char* title, uint64_t a, uint64_t len) {
  SIM_PRINT("%-24s addr 0x%llX      length 0x%llX\n", title, (unsigned long long)a,
            (unsigned long long)len);
  for (uint64_t o = 0; o < len; o += 16) {
    char line[128] = "";
    size_t p = 0;
    for (uint64_t k = 0; k < 16 && o + k < len; k++) {
      p += (size_t)snprintf(line + p, sizeof line - p, "%.2X",
                            (unsigned)guest_read(mc, a + o + k, 1));
      if (k % 4 == 3) p += (size_t)snprintf(line + p, sizeof line - p, " ");
    }
    SIM_PRINT("    0x%16llX  %s\n", (unsigned long long)(a + o), line);
  }
}

// Loads in a fixed order: read and check the file, plan addresses, place sections, relocate, then
// build symbols, arguments and registers. An entry of ~0 in section_addr means that no address was
// given. Returns 1 on success and 0 on failure.
int Load_XCOFF(ThreadState* T, int raw, const char* filename, const char* entry_name,
               uint64_t section_addr[3], int relocate, int reset, int argc,
               const char* const* argv) {
  GenericMachine* M = menv_thread_machine(T);
  MemoryClient* mc = menv_thread_memclient(T);
  if (!M || !mc || !filename) return 0;
  // Read and check the whole file first.
  ElfFile raw_file;
  std::string rc = ElfFile_Read(filename, raw_file);
  if (!rc.empty()) {
    SIM_PRINT(
        rc == "stat" ? "LOAD XCOFF : cannot stat file %s\n" : "LOAD XCOFF : cannot open file %s\n",
        filename);
    return 0;
  }
  Layout l{};
  uint64_t load = section_addr[0] != ~0ull ? section_addr[0] : 0x10000;
  const memory_region& r0 = M->mach_conf.memory_regions[0];
  if (!raw && (load < r0.start || load >= r0.end)) {
    SIM_PRINT(
        "LOAD XCOFF : load address(0x%016lX) not within memory region(0x%016lX to 0x%016lX)\n",
        (unsigned long)load, (unsigned long)r0.start, (unsigned long)r0.end);
    return 0;
  }
  if (!layout_of(raw_file.bytes, l)) {
    SIM_PRINT("LOAD XCOFF : %s is not an XCOFF file\n", filename);
    return 0;
  }
  std::string bad = check_file(raw_file.bytes, l, filename);
  if (!bad.empty()) {
    SIM_PRINT("%s", bad.c_str());
    return 0;
  }
  // Where each section goes, every one checked against the memory map before
  // the machine is touched.
  std::vector<uint64_t> place(l.nscns, 0);
  uint64_t running = raw ? 0 : load;
  if (raw && section_addr[0] != ~0ull) running = section_addr[0];
  for (uint32_t i = 0; i < l.nscns; i++) {
    SectionHeader s = section_header(raw_file.bytes, l, i);
    uint64_t given = i < 3 ? section_addr[i] : ~0ull;
    uint64_t at;
    // A 64-bit file loaded without relocation stays at its linked addresses, whatever section_addr
    // says. That is also why the page rounding below leaves it alone.
    if (l.is64 && !relocate)
      at = s.vaddr;
    else
      at = given != ~0ull ? given : running;
    if (!raw && !(l.is64 && !relocate)) at = round_up(at, 4096);
    int k = kind_of(s.flags);
    if (k < 0) continue;
    uint64_t last = s.size ? at + s.size - 1 : at;
    // A section larger than the machine's memory cannot fit, whatever its two
    // ends name: clearing such a .bss across the holes of the map took hours.
    uint64_t memory = M->mach_conf.memory_total_size;
    // The first test catches a section whose end wraps past the top of the address space, which
    // would otherwise yield a small and perhaps valid last address.
    if (s.size && (last < at || (memory && s.size > memory) ||
                   !MemMap_ValidAddr(MCM_Memory_Map(mc->mcm), last))) {
      SIM_PRINT("LOAD XCOFF : %s: section %u at 0x%016lX does not fit the memory map\n", filename,
                i + 1, (unsigned long)at);
      return 0;
    }
    place[i] = at;
    running = at + s.size;
    // Leaves room for the return trap on the page after the text. With text at 0x10000 and size
    // 0x1234, the trap goes to 0x12000, running becomes 0x12004, and a following section without a
    // given address is rounded up to 0x13000.
    if (k == 0 && !raw) running = round_up(at + s.size, 4096) + 4;
  }
  if (reset) menv_set_initial_state(M);
  register_xcoff_quit();
  XcoffInfo* info = new XcoffInfo{};
  if (XcoffInfo* old = menv_get_xcoff(T)) XcoffInfo_Free(old);
  // From here the thread owns the record, so the later failure returns do not free it; the quit
  // callback or the next load does.
  menv_set_xcoff(T, info, xcoff_call_dispatch);
  info->word_size = l.is64 ? 64 : 32;
  info->raw = raw;
  info->file_name = filename;
  // The bytes are moved, not copied, so raw_file must not be used below. Later code reads them
  // through info->file.
  info->file = std::move(raw_file.bytes);
  info->sections[0].name = ".text";
  info->sections[1].name = ".data";
  info->sections[2].name = ".bss";
  const auto& f = info->file;
  Loading ld{info, l, T, mc};
  if (!raw && l.opthdr) {
    uint64_t e = l.is64 ? field(f, 104, 8) : field(f, 36, 4);
    uint64_t ones = l.is64 ? ~0ull : 0xFFFFFFFFull;
    info->entry_descriptor = e;
    info->entry_section = (int)field(f, l.is64 ? 56 : 52, 2);
    // Zero and all ones both mean that the header names no entry point. All ones is 0xFFFFFFFF in
    // a 32-bit file, because the 4-byte field is not sign-extended.
    info->entry_known = e != 0 && e != ones;
  }
  // Placement, where the addresses were planned.
  for (uint32_t i = 0; i < l.nscns; i++) {
    SectionHeader s = section_header(f, l, i);
    int k = kind_of(s.flags);
    if (k < 0) continue;
    uint64_t at = place[i];
    if (k == 2)
      PA_set_memory_client(mc, at, s.size, 0);
    else
      for (uint64_t done = 0; done < s.size; done += 0x40000000)
        PA_copy_buffer_directly_to_memory(
            mc, at + done, f.data() + s.scnptr + done,
            (int)(s.size - done < 0x40000000 ? s.size - done : 0x40000000), 0);
    info->sections[k].address = at;
    info->sections[k].vaddr = s.vaddr;
    info->sections[k].length = (uint32_t)s.size;
    if (k == 0 && !raw) {
      // Must be the same calculation as in the planning loop, which reserved this word.
      uint64_t trap = round_up(at + s.size, 4096);
      guest_write(mc, trap, XCOFF_TRAP_MAINRET, 4);
      info->trap_address = trap;
      info->trap_length = 4;
    }
  }
  // Relocation waits until every section is placed: a word in the text may refer to the data
  // section, whose displacement is known only once its address is recorded.
  for (uint32_t i = 0; i < l.nscns; i++) {
    int k = kind_of(section_header(f, l, i).flags);
    if (k >= 0) apply_relocations(ld, i, k);
  }
  // A raw load ends with the relocated sections in memory; it gets no heap, arguments, symbol list
  // or register values.
  if (raw) {
    if (DEBUG_XCOFF_LOADER_on) {
      SIM_PRINT("LOAD XCOFF : file %s raw load successful\n", filename);
      for (auto& s : info->sections) dump(mc, s.name, s.address, s.length < 4096 ? s.length : 4096);
    }
    return 1;
  }
  // A descriptor address from the header is still the linked one and has to move with its section.
  // One found later by symbol name takes the node's value, which is already displaced.
  if (info->entry_known) info->entry_descriptor += displacement(info, info->entry_section);
  info->heap_start = info->heap_pointer = round_up(running, 4096);
  info->stack_pointer = (r0.end + 1 - 4096) & ~0xFFFull;
  if (info->heap_start >= info->stack_pointer) {
    SIM_PRINT("LOAD XCOFF : %s does not fit below the stack at 0x%016lX\n", filename,
              (unsigned long)info->stack_pointer);
    return 0;
  }
  info->half_space[0] = info->half_space[1] = (info->stack_pointer - info->heap_start) / 2;
  // The step comes from the extractor, since a symbol and its auxiliary entries share one index
  // space. Advancing by 1 would decode auxiliary entries as symbols.
  for (uint32_t i = 0; i < l.nsyms;) {
    XcoffSymbol sym;
    int used = xcoff_extract_symbol(&sym, info, i);
    if (used == 0) break;
    if (used < 0) {
      i += (uint32_t)(-used);
      continue;
    }
    XcoffSymbolNode node{sym.n_scnum != 0,
                         sym.n_scnum ? sym.n_value + displacement(info, sym.n_scnum) : 0, sym};
    info->symbols.insert(info->symbols.begin(), node);
    i += (uint32_t)used;
  }
  if (DEBUG_XCOFF_LOADER_on) {
    SIM_PRINT("---- symbol list ----------------\n");
    int pos = 0;
    for (auto& n : info->symbols)
      SIM_PRINT("  [%d] %s (old 0x%llX, new 0x%llX) %s\n", pos++, n.sym.name.c_str(),
                (unsigned long long)n.sym.n_value, (unsigned long long)n.value,
                n.defined ? "" : "UNDEFINED");
    SIM_PRINT("---------------------------------\n");
  }
  // Arguments: the file name, then the words after the first "-".
  int ptr = l.is64 ? 8 : 4;
  int first = -1;
  // With argv of "x", "y", "prog", "-", "a", "b", the dash is found at 3 and first becomes 4, so
  // the guest gets the file name, "a" and "b". Without a dash it gets the file name alone.
  for (int i = 2; i < argc; i++)
    if (argv[i] && strcmp(argv[i], "-") == 0) {
      first = i + 1;
      break;
    }
  std::vector<std::string> args{filename};
  if (first > 0)
    for (int i = first; i < argc; i++) args.push_back(argv[i] ? argv[i] : "");
  info->argc = args.size();
  info->argv = info->heap_pointer;
  // The strings follow the pointer array, which has one extra slot for the closing null pointer.
  // Three arguments in a 32-bit program take 4 * 4 = 16 bytes, so the first string lies at argv +
  // 16.
  uint64_t strings = info->argv + (args.size() + 1) * (uint64_t)ptr;
  for (size_t i = 0; i < args.size(); i++) {
    PA_copy_buffer_directly_to_memory(mc, strings, args[i].c_str(), (int)args[i].size() + 1, 0);
    guest_write(mc, info->argv + i * ptr, strings, ptr);
    strings += args[i].size() + 1;
  }
  guest_write(mc, info->argv + args.size() * ptr, 0, ptr);
  info->heap_pointer = round_up(strings, 16);
  if (!info->entry_known) {
    const XcoffSymbolNode* n = nullptr;
    if (entry_name) {
      n = xcoff_find_symbol(info, entry_name);
      if (!n)
        SIM_PRINT("LOAD XCOFF : cannot find \"%s\" entry point; trying \"main\"\n", entry_name);
    }
    if (!n) n = xcoff_find_symbol(info, "main");
    if (!n) {
      SIM_PRINT("LOAD XCOFF : cannot find \"main\" entry point\n");
      return 0;
    }
    info->entry_descriptor = n->value;
  }
  // The entry point is a descriptor, not code: its first word is the address of the first
  // instruction and its second the TOC value. Both are read from guest memory because relocation
  // has already adjusted them there.
  info->first_instruction = guest_read(mc, info->entry_descriptor, ptr);
  info->toc = guest_read(mc, info->entry_descriptor + ptr, ptr);
  if (DEBUG_XCOFF_LOADER_on) {
    SIM_PRINT("LOAD XCOFF : file %s load successful\n", filename);
    for (auto& s : info->sections) dump(mc, s.name, s.address, s.length < 4096 ? s.length : 4096);
    dump(mc, "  Additional code", info->trap_address, info->trap_length);
  }
  menv_write_reg(T, MENV_GPR0 + 1, info->stack_pointer);
  menv_write_reg(T, MENV_GPR0 + 2, info->toc);
  menv_write_reg(T, MENV_GPR0 + 3, info->argc);
  menv_write_reg(T, MENV_GPR0 + 4, info->argv);
  menv_write_msr(T, l.is64 ? 0x9000000000001000ull : 0x1000000000001000ull);
  menv_set_pc_like(T, MENV_PC, info->first_instruction);
  // The first function returns through the link register, so its return lands on the
  // XCOFF_TRAP_MAINRET word placed after the text.
  menv_set_pc_like(T, MENV_LR, info->trap_address);
  menv_postfirmware_settings(M);
  if (standalone_mode) menv_standalone_initial_state(T);
  menv_cpu_config_on(T, "XCOFF Loader");
  return 1;
}
