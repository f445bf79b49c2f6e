// The object-file symbol database: ELF files read from the host along a list
// of search directories, answering which function holds an address, where a
// function starts and ends and which instruction words a range holds.
#include "loaders/object_files.h"

#include <sys/stat.h>
#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "loaders/elf_image.h"

extern "C" {
// Holds the two lists everything here works on: search directories, filled by Object_Dir, and
// files already read, filled by Object_File. A file is looked up among the read ones first, then
// along the directories, checked, copied to the heap and linked in. The queries then walk that
// copy's symbol table or section ranges and append text to the Tcl result. Zero values are a
// usable empty state, so both functions work from the null heads.
ElfData gElfData = {0, nullptr, nullptr};
}

namespace {

// The extra byte takes the terminator. The result belongs to the record it is stored in and comes
// from pelko_malloc, so it goes back through PELKO_FREE, as in release.
char* copy(const std::string& s) {
  char* p = static_cast<char*>(pelko_malloc(s.size() + 1, 1, "char", __FILE__, __LINE__));
  memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Runs its body once per record: TYPED_CALLOC leaves initialised at 0, and later calls return at
// once. That lets the public functions call it on a record already filled without losing its
// tables.
void initialise(ELF_Info* e) {
  if (e->initialised == 1) return;
  e->kind = 4;
  e->strtab = e->shstrtab = nullptr;
  e->strtab_size = e->shstrtab_size = e->symtab_size = 0;
  e->symtab = nullptr;
  // All ones stands for "not known"; read_info replaces it only when it finds the values.
  e->entry_function = e->toc = ~0ull;
  e->section_count = 0;
  e->initialised = 1;
}

// Serves the failure paths of read_info, where the record is not yet linked into gElfData. The
// string and symbol tables are not freed separately because they point into image.
void release(ELF_Info* e) {
  if (!e) return;
  PELKO_FREE(e->image);
  PELKO_FREE(e->path);
  PELKO_FREE(e->name);
  PELKO_FREE(e);
}

bool big_endian(const ELF_Info* e) { return e->kind == 2 || e->kind == 3; }

// Reads n bytes, most significant first, by walking up for big-endian files and down for
// little-endian ones: bytes 12 34 give 0x1234 or 0x3412. The kind must be set before the call,
// because a fresh record (kind 4) reads as little-endian.
uint64_t get(const ELF_Info* e, const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | p[big_endian(e) ? i : n - 1 - i];
  return v;
}

struct Sym {
  uint32_t name;
  uint32_t type;
  uint64_t value, size;
};

// A symbol takes 16 bytes in a 32-bit file and 24 in a 64-bit one. The division drops a partial
// entry at the end: 50 bytes of 64-bit symbols count as 2. Without a table the size is 0, so the
// loops over symbols do not run.
uint64_t sym_count(const ELF_Info* e) { return e->symtab_size / (e->kind == 2 ? 16 : 24); }

// Does no range check, so i must be below sym_count. The two classes order their fields
// differently: the info byte, whose low four bits are the type, is at offset 12 in 32-bit files
// and at 4 in 64-bit ones.
Sym sym_at(const ELF_Info* e, uint64_t i) {
  Sym s{};
  if (e->kind == 2) {
    const uint8_t* p = e->symtab + i * 16;
    s.name = (uint32_t)get(e, p, 4);
    s.value = get(e, p + 4, 4);
    s.size = get(e, p + 8, 4);
    s.type = p[12] & 0xF;
  } else {
    const uint8_t* p = e->symtab + i * 24;
    s.name = (uint32_t)get(e, p, 4);
    s.type = p[4] & 0xF;
    s.value = get(e, p + 8, 8);
    s.size = get(e, p + 16, 8);
  }
  return s;
}

const char* name_in(const char* table, uint64_t size, uint64_t off, const char* bad) {
  if (!table || off > size) return bad;
  // A name must end inside its table.
  if (!memchr(table + off, 0, size - off)) return bad;
  return table + off;
}

// Returns a new record not yet on any list, or null after reporting the reason. Each failure past
// the allocation must release the record first, since nothing else holds it.
ELF_Info* read_info(const char* name) {
  ELF_Info* e = TYPED_CALLOC(ELF_Info, 1);
  initialise(e);
  std::string path;
  for (ElfDirEntry* d = gElfData.dirs; d; d = d->next) {
    std::string p = std::string(d->name) + "/" + name;
    struct stat st;
    // The first directory with an entry of this name decides. If that file then proves unreadable
    // or of the wrong type, the later directories are not tried.
    if (stat(p.c_str(), &st) == 0) {
      path = p;
      break;
    }
  }
  if (path.empty()) {
    sim_do_warning(
        WARN_NORMAL,
        "Cannot find elf file %s (be sure to use the (object dir) command to specify search path)",
        name);
    release(e);
    return nullptr;
  }
  // The name is kept as the caller gave it, without the directory, because Object_File compares
  // against it to recognise a file already read.
  e->name = copy(name);
  e->path = copy(path);
  SIM_PRINT("Elf_ReadImage: Opening ELF image file: %s\n", path.c_str());
  ElfFile f;
  std::string rc = ElfFile_Read(path.c_str(), f);
  if (!rc.empty()) {
    if (rc == "stat")
      SIM_ERROR("Unable to stat image file : %s\n", path.c_str());
    else if (rc == "open" || rc == "type")
      SIM_ERROR("Unable to open image file : %s\n", path.c_str());
    else
      SIM_ERROR("Unable to read entire file: %s\n", path.c_str());
    release(e);
    return nullptr;
  }
  SIM_PRINT("Elf_ReadImage: alloc-ed %d bytes for %s \n", (int)f.size(), path.c_str());
  std::string why = ElfFile_Parse(f, path.c_str());
  if (!why.empty()) {
    SIM_ERROR("1: ElfLoadImage: %s", why.c_str());
    release(e);
    return nullptr;
  }
  // Byte 5 of the ELF identification gives the byte order: 1 is little-endian, 2 is big-endian.
  // With the machine number (20 for 32-bit PowerPC, 21 for 64-bit) it selects the kind, on which
  // get and sym_at depend.
  uint8_t enc = f.bytes[5];
  if (enc == 1) {
    if (f.machine == 20) {
      SIM_ERROR("1: Elf_Load32bitLE: Elf32 LSB loading not supported yet...");
      release(e);
      return nullptr;
    }
    if (f.machine != 21) {
      SIM_ERROR(
          "1: ElfLoadImageLE: %s is not 32 or 64 bit PowerPC Elf, Unknown mach type %d (0x%08X)",
          path.c_str(), f.machine, f.machine);
      release(e);
      return nullptr;
    }
    e->kind = 1;
  } else if (enc == 2) {
    if (f.machine != 20 && f.machine != 21) {
      SIM_ERROR(
          "1: ElfLoadImageBE: %s is not 32 or 64 bit PowerPC Elf, Elf, Unknown mach type %d "
          "(0x%08X)",
          path.c_str(), f.machine, f.machine);
      release(e);
      return nullptr;
    }
    e->kind = f.machine == 20 ? 2 : 3;
  } else {
    SIM_ERROR(
        "1: ElfLoadImage: %s is not little endian or big endian, Unknown endianness %d (0x%08X)",
        path.c_str(), enc, enc);
    release(e);
    return nullptr;
  }
  // The record needs its own copy because f and its bytes go away on return, while the table and
  // section pointers set below must last as long as the record. An empty size still asks for one
  // byte.
  e->image = static_cast<uint8_t*>(
      pelko_malloc(f.size() ? f.size() : 1, 1, "elf image", __FILE__, __LINE__));
  memcpy(e->image, f.bytes.data(), f.size());
  e->image_size = f.size();
  e->entry = f.entry;
  if (e->kind == 2) e->entry_function = e->entry;
  // The section names must be found before the loop, which tells sections apart by them. If they
  // are missing, name_in gives its fallback text, which never equals ".strtab".
  if (f.shnum && f.shstrndx < f.shnum) {
    ElfSection names = ElfFile_Section(f, f.shstrndx);
    if (f.holds(names.offset, names.size)) {
      e->shstrtab = reinterpret_cast<const char*>(e->image + names.offset);
      e->shstrtab_size = names.size;
    }
  }
  // With extended numbering, section 0 carries header counts in its fields instead of describing
  // real contents, so it is skipped.
  for (uint32_t i = f.extended_sections ? 1 : 0; i < f.shnum; i++) {
    ElfSection s = ElfFile_Section(f, i);
    const char* sname = name_in(e->shstrtab, e->shstrtab_size, s.name, "BAD-SHR-TBL-STRING-INDEX");
    bool inside = f.holds(s.offset, s.size);
    // Matched by name as well as type, because the section names and dynamic strings are string
    // tables too.
    if (s.type == SHT_STRTAB_ && strcmp(sname, ".strtab") == 0 && inside) {
      e->strtab = reinterpret_cast<const char*>(e->image + s.offset);
      e->strtab_size = s.size;
    } else if (s.type == SHT_SYMTAB_ && inside) {
      e->symtab = e->image + s.offset;
      e->symtab_size = s.size;
    } else if (s.type == SHT_PROGBITS_ && (s.flags & SHF_ALLOC_) && s.size && inside) {
      // Both ends are inclusive: 0x20 bytes at 0x1000 are stored as 0x1000 to 0x101F. The size was
      // tested as nonzero, so the subtraction cannot fall below the start. Sections past the limit
      // are not recorded, though the entry test below still looks at them.
      if (e->section_count < ELF_INFO_MAX_SECTIONS)
        e->sections[e->section_count++] = {e->image + s.offset, s.addr, s.addr + s.size - 1};
      // The entry's descriptor (two doublewords) when it lies inside the
      // section; the distance is compared without adding to it, which wraps.
      if (e->kind != 2 && e->entry >= s.addr && e->entry - s.addr < s.size &&
          s.size - (e->entry - s.addr) >= 16) {
        const uint8_t* d = e->image + s.offset + (e->entry - s.addr);
        e->entry_function = get(e, d, 8);
        e->toc = get(e, d + 8, 8);
      }
    }
  }
  return e;
}

// A null interpreter drops the text. Tcl_AppendResult takes a variable argument list, and the null
// pointer ends it.
void append(Tcl_Interp* interp, const char* text) {
  if (interp) Tcl_AppendResult(interp, text, (char*)nullptr);
}

}  // namespace

// Call this before adding directories or files, since entries already linked would no longer be
// reachable.
void GED_Init(ElfData* db) {
  db->in_use = 1;
  db->files = nullptr;
  db->dirs = nullptr;
}
ELF_Info* GED_FirstFile(ElfData* db) { return db ? db->files : nullptr; }
ElfDirEntry* GED_FirstDir(ElfData* db) { return db ? db->dirs : nullptr; }

// Adds a directory at the tail, so searches follow the order of addition; a repeated one keeps its
// first place. The returned string belongs to the list.
const char* Object_Dir(const char* dir) {
  if (!dir) return nullptr;
  ElfDirEntry** pp = &gElfData.dirs;
  for (; *pp; pp = &(*pp)->next)
    if (strcmp((*pp)->name, dir) == 0) return (*pp)->name;
  ElfDirEntry* d = TYPED_CALLOC(ElfDirEntry, 1);
  d->name = copy(dir);
  *pp = d;
  return d->name;
}

// Reads a file once and afterwards returns the same record, even if a directory added later holds
// another file of that name. A failed read is not remembered, so the call can succeed after a
// directory is added.
ELF_Info* Object_File(const char* name) {
  if (!name) return nullptr;
  for (ELF_Info* e = gElfData.files; e; e = e->next)
    if (e->name && strcmp(e->name, name) == 0) return e;
  ELF_Info* e = read_info(name);
  if (!e) return nullptr;
  ELF_Info** pp = &gElfData.files;
  while (*pp) pp = &(*pp)->next;
  *pp = e;
  return e;
}

const char* Object_Load(const char* name) {
  ELF_Info* e = Object_File(name);
  return e ? e->path : nullptr;
}

const char* ELF_Info_SymbolStringTableEntry(ELF_Info* info, uint64_t index) {
  if (!info) return "BAD-SYM-TBL-STRING-INDEX";
  initialise(info);
  if (!info->strtab || index > info->strtab_size) return "BAD-SYM-TBL-STRING-INDEX";
  // An index exactly at the end is an empty name; name_in would report it as bad.
  if (index == info->strtab_size) return "";
  return name_in(info->strtab, info->strtab_size, index, "BAD-SYM-TBL-STRING-INDEX");
}

// Lists the symbols of type 2, the ELF function type. FUNC_END here is one past the last byte:
// 0x20 bytes at 0x1000 show 0x1020, where Object_Address shows 0x101F.
void Object_Functions(ELF_Info* info, Tcl_Interp* interp) {
  if (!info) return;
  initialise(info);
  for (uint64_t i = 0; i < sym_count(info); i++) {
    Sym s = sym_at(info, i);
    if (s.type != 2) continue;
    char buf[512];
    snprintf(buf, sizeof buf, "{FUNC %40s FUNC_START 0x%016lX FUNC_END 0x%016lX} ",
             ELF_Info_SymbolStringTableEntry(info, s.name), (unsigned long)s.value,
             (unsigned long)(s.value + s.size));
    append(interp, buf);
  }
}

// The last byte a function covers. One of size 0 covers just its own address, which also avoids an
// end below the start.
static uint64_t last_address(const Sym& s) { return s.size ? s.value + s.size - 1 : s.value; }

// Reports the first function in table order whose name matches exactly, and appends nothing when
// there is none.
void Object_Address(ELF_Info* info, const char* name, Tcl_Interp* interp) {
  if (!info || !name) return;
  initialise(info);
  for (uint64_t i = 0; i < sym_count(info); i++) {
    Sym s = sym_at(info, i);
    if (s.type != 2 || strcmp(ELF_Info_SymbolStringTableEntry(info, s.name), name) != 0) continue;
    char buf[512];
    snprintf(buf, sizeof buf, "FUNC %40s FUNC_START 0x%016lX FUNC_END 0x%016lX", name,
             (unsigned long)s.value, (unsigned long)last_address(s));
    append(interp, buf);
    return;
  }
}

// Takes the first function in table order that covers the address and gives the offset in decimal:
// 0x1010 in main at 0x1000 is labelled main+16.
void Object_Label(ELF_Info* info, uint64_t address, Tcl_Interp* interp) {
  if (!info) return;
  initialise(info);
  for (uint64_t i = 0; i < sym_count(info); i++) {
    Sym s = sym_at(info, i);
    if (s.type != 2 || address < s.value || address > last_address(s)) continue;
    const char* n = ELF_Info_SymbolStringTableEntry(info, s.name);
    char buf[640];
    snprintf(buf, sizeof buf, "FUNC %40s FUNC_START 0x%016lX FUNC_END 0x%016lX LABEL %s+%d", n,
             (unsigned long)s.value, (unsigned long)last_address(s), n, (int)(address - s.value));
    append(interp, buf);
    return;
  }
}

void Object_InstData(ELF_Info* info, uint64_t first, uint64_t last, Tcl_Interp* interp) {
  if (!info) return;
  initialise(info);
  for (uint64_t a = first; a <= last && a >= first;) {
    // The word at a when a section holds all four bytes (compared without
    // adding to a, which wraps at the top of the address space); else the
    // next address of the walk that a section starts at or after, so that
    // a range of the whole address space costs only the sections' words.
    bool shown = false;
    // All ones means no section starts above a.
    uint64_t next = ~0ull;
    for (int k = 0; k < info->section_count; k++) {
      const ELF_Section_Range& r = info->sections[k];
      if (a >= r.first && a <= r.last && r.last - a >= 3) {
        const uint8_t* p = r.data + (a - r.first);
        char buf[64];
        // The first byte in memory becomes the top byte of the word, whatever the kind of the
        // image.
        snprintf(buf, sizeof buf, "0x%016lX 0x%08X ", (unsigned long)a,
                 (unsigned)(((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) |
                            ((uint32_t)p[2] << 8) | p[3]));
        append(interp, buf);
        shown = true;
        break;
      }
      if (r.first > a && r.first < next) next = r.first;
    }
    // Nothing shown and no section ahead ends the walk, as does a step that would wrap past the
    // top address.
    if (shown || next == ~0ull) {
      if (a + 4 < a || !shown) break;
      a += 4;
    } else {
      uint64_t gap = next - a;  // keeps a's place in the walk of 4-byte steps
      // Rounds the gap up to whole words: from 0x1002 to a section at 0x1009 the gap is 7, the
      // step 8 and the next address 0x100A. Rounding a gap near the top of the range can wrap to
      // 0, which the next line catches before it loops forever.
      uint64_t step = gap / 4 * 4 + (gap % 4 ? 4 : 0);
      if (step == 0 || a + step < a) break;
      a += step;
    }
  }
}

// Applies the same covering test as Object_Label, but only answers 1 or 0; a null record gives 0.
int ELF_Info_FindFunction(ELF_Info* info, uint64_t address) {
  if (!info) return 0;
  initialise(info);
  for (uint64_t i = 0; i < sym_count(info); i++) {
    Sym s = sym_at(info, i);
    if (s.type == 2 && address >= s.value && address <= last_address(s)) return 1;
  }
  return 0;
}

void ELF_Info_DumpFunctions(ELF_Info* info) {
  if (info) initialise(info);
}
