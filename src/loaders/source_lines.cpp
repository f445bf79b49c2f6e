// Source-line decode tables of 32-bit big-endian ELF files: functions from the
// global symbols and lines from the stabs sections, sorted by address.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "loaders/elf_image.h"
#include "loaders/object_files.h"

// Builds a table that maps addresses of a 32-bit big-endian ELF file to source lines.
// elf_decode_init first adds each global .text symbol as a function with a marker line, then adds
// functions and lines from the stabs records, and finally sorts the lines and drops markers that
// real lines replace. elf_decode_lookup relies on that order for its binary search. Names point
// into string tables the table keeps, so they last until elf_decode_free. This address is shared
// by all tables and set while reading a file named vmlinux.
static uint32_t sys_execve_address = 0;

namespace {

// Marks three things: a line number that is not known (entries made from symbols), no current
// function, and the address of a line entry due for removal.
constexpr uint32_t NONE = 0xFFFFFFFFu;

// Keeps a copy of a string table for the life of the table.
const char* keep(elf_decode_t* t, const uint8_t* data, uint64_t size) {
  // The extra zero byte ends the last string even if the file's table does not, so strlen and
  // strchr on any name stop inside the copy.
  char* s = static_cast<char*>(malloc(size + 1));
  memcpy(s, data, size);
  s[size] = 0;
  t->strings = static_cast<char**>(realloc(t->strings, sizeof(char*) * (t->num_strings + 1)));
  t->strings[t->num_strings++] = s;
  return s;
}

// Grows the array 1000 entries at a time. The old pointer is replaced only after realloc succeeds,
// so a failure leaves the table intact. Growth can move the array, so keep indexes, not pointers,
// across calls.
bool add_function(elf_decode_t* t, const ed_function_st& f) {
  if (t->num_functions == t->cap_functions) {
    auto* p = static_cast<ed_function_st*>(
        realloc(t->functions, sizeof(ed_function_st) * (t->cap_functions + 1000)));
    if (!p) {
      SIM_PRINT("realloc of function list failed");
      return false;
    }
    t->functions = p;
    t->cap_functions += 1000;
  }
  t->functions[t->num_functions++] = f;
  return true;
}

bool add_line(elf_decode_t* t, const ed_line_num_st& l) {
  if (t->num_lines == t->cap_lines) {
    auto* p = static_cast<ed_line_num_st*>(
        realloc(t->lines, sizeof(ed_line_num_st) * (t->cap_lines + 10000)));
    if (!p) {
      SIM_PRINT("realloc of elf_decode->lines list failed");
      return false;
    }
    t->lines = p;
    t->cap_lines += 10000;
  }
  t->lines[t->num_lines++] = l;
  return true;
}

// A missing table or an offset at or past its end gives an empty name.
const char* str_at(const char* table, uint64_t size, uint64_t off) {
  return (table && off < size) ? table + off : "";
}

// Where a marker and a real line share an address, the marker goes: its address becomes NONE, the
// next sort moves it to the end, and it is trimmed there. Only neighbours are compared, so two
// markers before one line need two rounds, hence the loop until nothing is dropped. Real lines at
// one address all stay, in the order they were added.
void sort_and_trim(elf_decode_t* t) {
  for (;;) {
    std::stable_sort(
        t->lines, t->lines + t->num_lines,
        [](const ed_line_num_st& a, const ed_line_num_st& b) { return a.address < b.address; });
    while (t->num_lines && t->lines[t->num_lines - 1].address == NONE) t->num_lines--;
    bool dropped = false;
    for (uint32_t i = 0; i + 1 < t->num_lines; i++) {
      ed_line_num_st &a = t->lines[i], &b = t->lines[i + 1];
      if (a.address != b.address) continue;
      if (a.line == NONE && b.line != NONE) {
        a.address = NONE;
        dropped = true;
      } else if (b.line == NONE && a.line != NONE) {
        b.address = NONE;
        dropped = true;
      }
    }
    if (!dropped) return;
  }
}

}  // namespace

// With a null table it allocates one and frees it again on failure. A caller's own table must be
// zeroed or already filled by this function, because entries are appended; on failure it stays
// with the caller, with whatever was added so far.
elf_decode_t* elf_decode_init(const char* filename, elf_decode_t* table) {
  elf_decode_t* t = table ? table : static_cast<elf_decode_t*>(calloc(1, sizeof(elf_decode_t)));
  auto fail = [&]() -> elf_decode_t* {
    if (!table) elf_decode_free(t);
    return nullptr;
  };
  ElfFile f;
  if (!filename || !ElfFile_Read(filename, f).empty()) {
    SIM_PRINT("file %s not found\n", filename ? filename : "");
    return fail();
  }
  // 52 bytes is the size of a 32-bit ELF header, so the identification bytes can be read. They
  // must say 32-bit, big-endian, version 1. The magic is split into two literals because the E
  // would otherwise be read as part of the hex escape.
  if (f.size() < 52 ||
      memcmp(f.bytes.data(),
             "\x7F"
             "ELF",
             4) != 0 ||
      f.bytes[4] != 1 || f.bytes[5] != 2 || f.bytes[6] != 1) {
    SIM_PRINT("file %s not 32 bit, MSB elf format\n", filename);
    return fail();
  }
  if (!ElfFile_Parse(f, filename).empty() || f.is64) {
    SIM_PRINT("file %s not 32 bit, MSB elf format\n", filename);
    return fail();
  }
  if (f.shnum == 0 || f.shstrndx >= f.shnum) {
    SIM_PRINT(".text symbol info missing!!!\n");
    return fail();
  }
  ElfSection names = ElfFile_Section(f, f.shstrndx);
  if (names.type != SHT_STRTAB_) {
    SIM_PRINT("unexpected strin sh type: index %d, type: %d\n", (int)f.shstrndx, (int)names.type);
    return fail();
  }
  const char* shstr = keep(t, f.bytes.data() + names.offset, names.size);
  int stab = -1, stabstr = -1, symtab = -1;
  std::vector<uint32_t> texts;
  for (uint32_t i = 0; i < f.shnum; i++) {
    ElfSection s = ElfFile_Section(f, i);
    const char* n = str_at(shstr, names.size, s.name);
    // A table without its bytes in the file (NOBITS, whose size the file's
    // checks leave alone) counts as missing.
    bool in_file = s.type != SHT_NOBITS_ && f.holds(s.offset, s.size);
    if (!strcmp(n, ".stabstr") && in_file) stabstr = (int)i;
    if (!strcmp(n, ".stab") && in_file) stab = (int)i;
    if (!strcmp(n, ".symtab") && in_file) symtab = (int)i;
    if (!strcmp(n, ".text")) texts.push_back(i);
  }
  if (texts.empty() || symtab < 0) {
    SIM_PRINT(".text symbol info missing!!!\n");
    return fail();
  }
  ElfSection sym = ElfFile_Section(f, (uint32_t)symtab);
  ElfSection symstr = sym.link < f.shnum ? ElfFile_Section(f, sym.link) : ElfSection{};
  const char* strtab = f.holds(symstr.offset, symstr.size)
                           ? keep(t, f.bytes.data() + symstr.offset, symstr.size)
                           : "";
  // Never steps by less than one symbol; an entry size of 0 in the file would otherwise keep the
  // loop in place forever.
  uint64_t entsize = sym.entsize >= 16 ? sym.entsize : 16;
  bool is_vmlinux = !strcmp(filename, "vmlinux") ||
                    (strlen(filename) > 8 && !strcmp(filename + strlen(filename) - 8, "/vmlinux"));
  for (uint64_t o = sym.offset; o + 16 <= sym.offset + sym.size; o += entsize) {
    uint32_t name = (uint32_t)f.get(o, 4), value = (uint32_t)f.get(o + 4, 4);
    uint8_t info = f.bytes[o + 12];
    uint16_t shndx = (uint16_t)f.get(o + 14, 2);
    // Binding 1 is global; local and weak symbols are passed over.
    if ((info >> 4) != 1) continue;
    for (uint32_t ti : texts) {
      if (shndx != ti) continue;
      ElfSection ts = ElfFile_Section(f, ti);
      const char* n = str_at(strtab, symstr.size, name);
      // The size is provisional, running to the end of the section: a symbol at 0x1100 in a
      // section of 0x400 bytes at 0x1000 gets 0x300. The last loop of this function shortens it.
      // The line entry is a marker that holds the function's place in address order.
      if (!add_function(t, {nullptr, nullptr, const_cast<char*>(n), value,
                            (uint32_t)(ts.addr + ts.size - value), NONE}) ||
          !add_line(t, {nullptr, nullptr, value, NONE, t->num_functions - 1}))
        return fail();
      if (is_vmlinux && !strcmp(n, "do_execve")) sys_execve_address = value;
    }
  }
  // Symbols alone are not enough, so the call fails here, but an address already stored for
  // get_sys_execve stays set.
  if (stab < 0 || stabstr < 0) {
    SIM_PRINT("%s: Debug info missing!!!\n", filename);
    return fail();
  }
  ElfSection st = ElfFile_Section(f, (uint32_t)stab), ss = ElfFile_Section(f, (uint32_t)stabstr);
  char* sstr = const_cast<char*>(keep(t, f.bytes.data() + ss.offset, ss.size));
  uint64_t step = st.entsize >= 12 ? st.entsize : 12;
  const char *dir = nullptr, *file = nullptr;
  uint32_t base = 0, current = NONE;
  bool other_file = false;
  uint32_t number = 0;
  for (uint64_t o = st.offset; o + 12 <= st.offset + st.size; o += step, number++) {
    uint32_t strx = (uint32_t)f.get(o, 4), value = (uint32_t)f.get(o + 8, 4);
    uint8_t type = f.bytes[o + 4], other = f.bytes[o + 5];
    uint16_t desc = (uint16_t)f.get(o + 6, 2);
    // An offset outside the strings points at the zero byte that keep added, giving an empty name.
    char* n = strx < ss.size ? sstr + strx : sstr + ss.size;
    switch (type) {
      case 100:  // N_SO
        // A name ending in a slash is the directory; the one without is the source file, and its
        // value is the base for line records until a function sets its own.
        if (*n && n[strlen(n) - 1] == '/') {
          dir = n;
        } else {
          file = n;
          base = value;
          other_file = false;
        }
        break;
      case 132:  // N_SOL
        // Lines that come from another file, such as an included header, are skipped until a
        // record names the main file again.
        other_file = !file || strcmp(n, file) != 0;
        break;
      case 36:  // N_FUN
        // A named record opens a function and an empty one closes it, with the size as its value.
        // The text looks like "main:F1"; zeroing the colon leaves "main" as the name in the kept
        // strings.
        if (*n) {
          char* colon = strchr(n, ':');
          if (!colon) {
            SIM_PRINT("$$ Unrecognized function def:\n");
            SIM_PRINT("$$ %4d:\t%6d\t0x%2X\t%2u %2u\t%4u\t%5u\t0x%08X\n", (int)number, (int)strx,
                      type, type >> 4, type & 15, other, desc, value);
            break;
          }
          char* after = colon;
          while (*after == ':') *after++ = 0;
          if (*after != 'F' && *after != 'f') {
            SIM_PRINT("$$ Unrecognized function def <%s>:\n", n);
            SIM_PRINT("$$ (%4d)\t%6d\t0x%2X\t%2u %2u\t%4u\t%5u\t0x%08X\n", (int)number, (int)strx,
                      type, type >> 4, type & 15, other, desc, value);
          }
          if (!add_function(t, {dir, file, n, value, 0, desc})) return fail();
          current = t->num_functions - 1;
          // Line records inside a function hold offsets from its start: value 0x24 in a function
          // at 0x1000 becomes 0x1024.
          base = value;
        } else if (current != NONE) {
          t->functions[current].size = value;
          current = NONE;
        }
        break;
      case 68:  // N_SLINE
        if (!other_file && !add_line(t, {dir, file, value + base, desc, current})) return fail();
        break;
    }
  }
  // A stabs function without an end record takes the size of the symbol of
  // the same start.
  for (uint32_t i = 0; i < t->num_functions; i++) {
    ed_function_st& fn = t->functions[i];
    if (fn.line == NONE || fn.size != 0) continue;
    for (uint32_t j = 0; j < t->num_functions; j++)
      if (t->functions[j].line == NONE && t->functions[j].start == fn.start)
        fn.size = t->functions[j].size;
  }
  sort_and_trim(t);
  // Shortens functions known only from symbols to the start of the function that owns the next
  // line entry: size 0x300 at 0x1100 becomes 0x80 if the next starts at 0x1180. This needs the
  // lines already sorted.
  for (uint32_t i = 0; i + 1 < t->num_lines; i++) {
    ed_line_num_st& l = t->lines[i];
    if (l.line != NONE || l.function >= t->num_functions) continue;
    uint32_t next = t->lines[i + 1].function;
    if (next >= t->num_functions) continue;
    ed_function_st& fn = t->functions[l.function];
    uint32_t gap = t->functions[next].start - fn.start;
    if (fn.size > gap) fn.size = gap;
  }
  return t;
}

// Finds the last entry at or below the address. With entries at 0x100, 0x108 and 0x110, address
// 0x10C ends with lo at 2 and takes entry 1. Null comes back below the first entry, for a line
// without a function, or beyond the function's end.
ed_line_num_st* elf_decode_lookup(uint32_t address, elf_decode_t* t) {
  if (!t || t->num_lines == 0) return nullptr;
  uint32_t lo = 0, hi = t->num_lines;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (t->lines[mid].address <= address)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return nullptr;
  ed_line_num_st* l = &t->lines[lo - 1];
  if (l->function >= t->num_functions) return nullptr;
  ed_function_st& f = t->functions[l->function];
  if (address < f.start || address > f.start + f.size) return nullptr;
  // Cuts the name in place at its first colon, so a lookup can change the table's strings.
  if (char* c = f.name ? strchr(f.name, ':') : nullptr) *c = 0;
  return l;
}

// Gives 0 for an index out of range, which looks the same as a function starting at 0.
uint32_t get_function(uint32_t index, elf_decode_t* t) {
  return (t && index < t->num_functions) ? t->functions[index].start : 0;
}

uint32_t get_sys_execve(void) { return sys_execve_address; }

// Also frees the table itself, so it must come from malloc or calloc. Names and file pointers
// taken from it are invalid afterwards.
void elf_decode_free(elf_decode_t* t) {
  if (!t) return;
  for (uint32_t i = 0; i < t->num_strings; i++) free(t->strings[i]);
  free(t->strings);
  free(t->functions);
  free(t->lines);
  free(t);
}
