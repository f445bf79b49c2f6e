// The RTAS console window nested in guest memory, and field tables that map a
// device's register fields into the memory map.
#include <cstdio>
#include <cstring>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/utils.h"
#include "machine/console.h"
#include "machine/field_table.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "machine/memory_map.h"

extern "C" {
// When nonzero, characters sent to the console are also printed to the simulator's output.
int DEBUG_RTAS_CONSOLE_on = 0;
}

// A window over a range that another map element already serves. It stores no guest data: reads
// and writes go on to target, and stores to one index word also print to console. Both pointers
// are borrowed, so the target element must stay in place while the window is in use.
struct RTAS_CONSOLE {
  uint64_t start;
  uint64_t end;
  uint64_t size;
  MapListElement* target;
  ConsoleDevice* console;
};

// Only the range is known here. Setup_RTAS_CONSOLE fills in target and console after the mapping
// is made, and until then accesses fail with 0.
static void* RTAS_CONSOLE_INIT_MMAPI_FUNCTION(const char*, PropertyList*, InstanceLink*,
                                              uint64_t start, uint64_t end) {
  RTAS_CONSOLE* w = TYPED_CALLOC(RTAS_CONSOLE, 1);
  if (!w) return nullptr;
  w->start = start;
  w->end = end;
  // The end is inclusive: 0x1000 to 0x1FFF gives a size of 0x1000.
  w->size = end + 1 - start;
  return w;
}

static void RTAS_CONSOLE_QUIT_MMAPI_FUNCTION(void* c) { PELKO_FREE(c); }

// Calls the backing device's read slot directly, without a map lookup. When there is no such slot,
// *v is left alone, which is why the callers below set their variables to 0 first.
static int target_read(MMAPI_Status* st, RTAS_CONSOLE* w, uint64_t address, uint64_t* v, int len,
                       uint32_t flags) {
  MapListElement* t = w->target;
  if (!t || !t->mmapi || !t->mmapi->read) return 0;
  return t->mmapi->read(st, t->context, address, v, len, flags);
}

static int RTAS_CONSOLE_READ_MMAPI_FUNCTION(MMAPI_Status* st, void* c, uint64_t off, uint64_t* v,
                                            int len, uint32_t flags) {
  RTAS_CONSOLE* w = static_cast<RTAS_CONSOLE*>(c);
  // A negative length is tested first because the cast would turn it into a huge number. In a
  // window of size 0x1000, four bytes at 0xFFC are the last that fit.
  if (len < 0 || off + (uint64_t)len > w->size) {
    SIM_ERROR(
        "RTAS_CONSOLE_Read: reference exceeds size of memory 0x%016lX + length %d = 0x%016lX > "
        "0x%016lX",
        (unsigned long)off, len, (unsigned long)(off + len), (unsigned long)w->size);
    *v = 0;
    return 0;
  }
  return target_read(st, w, w->start + off, v, len, flags);
}

static int RTAS_CONSOLE_WRITE_MMAPI_FUNCTION(MMAPI_Status* st, void* c, uint64_t off,
                                             uint64_t value, int len, uint32_t flags) {
  RTAS_CONSOLE* w = static_cast<RTAS_CONSOLE*>(c);
  if (len < 0 || off + (uint64_t)len > w->size) {
    SIM_ERROR(
        "RTAS_CONSOLE_Write: reference exceeds size of memory 0x%016lX + length %d = 0x%016lX > "
        "0x%016lX",
        (unsigned long)off, len, (unsigned long)(off + len), (unsigned long)w->size);
    return 0;
  }
  uint64_t a = w->start + off;
  // The index word holds the guest address just past the last character. The store moves it
  // forward, and the bytes between the old and new values are the text to print, so the old value
  // has to be read before the store is passed on.
  if (a == RTAS_CONSOLE_INDEX_WORD && len == 4) {
    uint64_t old = 0;
    target_read(st, w, a, &old, 4, flags);
    // The difference is taken as signed: going from 0x2000 to 0x2005 prints the five bytes from
    // 0x2000 to 0x2004, while an index that moves back gives a negative count and prints nothing.
    int32_t n = (int32_t)((uint32_t)value - (uint32_t)old);
    // One store prints at most one window's worth: a wild index cannot stall the run.
    if (n > (int32_t)RTAS_CONSOLE_MAX_BURST) n = (int32_t)RTAS_CONSOLE_MAX_BURST;
    // The new index is stored in full below even if n was capped, so characters beyond the cap are
    // skipped for good, not printed by the next store.
    for (int32_t k = 0; k < n; k++) {
      uint64_t b = 0;
      target_read(st, w, (uint32_t)old + (uint64_t)k, &b, 1, flags);
      if (DEBUG_RTAS_CONSOLE_on) SIM_PRINT("%s", printrep((int)(b & 0xFF)));
      Console_Write(w->console, (int)(b & 0xFF));
    }
  }
  MapListElement* t = w->target;
  // Every store that is in range, the index word included, reaches the backing device, which holds
  // the only copy of the data.
  if (!t || !t->mmapi || !t->mmapi->write) return 0;
  return t->mmapi->write(st, t->context, a, value, len, flags);
}

// Handing out a host address would let stores bypass the write slot, and index updates would then
// go unseen.
static void* RTAS_CONSOLE_RESOLVE_MMAPI_FUNCTION(MemoryClient*, void*, uint64_t) { return nullptr; }

MMAPIentry_s G_MMAPI_RTAS_CONSOLE = {MMAPI_VERSION,
                                     RTAS_CONSOLE_INIT_MMAPI_FUNCTION,
                                     RTAS_CONSOLE_QUIT_MMAPI_FUNCTION,
                                     RTAS_CONSOLE_READ_MMAPI_FUNCTION,
                                     RTAS_CONSOLE_WRITE_MMAPI_FUNCTION,
                                     nullptr,
                                     nullptr,
                                     RTAS_CONSOLE_RESOLVE_MMAPI_FUNCTION};

// Maps the window from two properties and returns the console it prints to. An absent or empty
// property counts as not set: with neither set the result is null without a warning, with just one
// there is a warning.
ConsoleDevice* Setup_RTAS_CONSOLE(PropertyList* plist, MCM* mcm) {
  if (!plist || !mcm) return nullptr;
  const char* ts = PropertyList__GetString(plist, "RTAS_CONSOLE_START");
  const char* te = PropertyList__GetString(plist, "RTAS_CONSOLE_END");
  bool hs = ts && *ts, he = te && *te;
  if (!hs && !he) return nullptr;
  if (!hs || !he) {
    sim_do_warning(WARN_NORMAL, "Need both %s (%s) and %s (%s)", "RTAS_CONSOLE_START", hs ? ts : "",
                   "RTAS_CONSOLE_END", he ? te : "");
    return nullptr;
  }
  int rc1 = 0, rc2 = 0;
  uint64_t start = STRING2INT_rc(ts, &rc1), end = STRING2INT_rc(te, &rc2);
  // The conversion reports success through a nonzero rc. The end is inclusive, yet start == end is
  // refused as well, so the smallest window has two bytes.
  if (!rc1 || !rc2 || start >= end) {
    sim_do_warning(WARN_NORMAL, "found RTAS_CONSOLE, but start = 0x%016lX, end = 0x%016lX",
                   (unsigned long)start, (unsigned long)end);
    return nullptr;
  }
  MemoryMap* map = MCM_Memory_Map(mcm);
  // The lookup must come before the window is defined, or it could find the window itself. An
  // element is one contiguous range, so finding the same one at both ends means that it spans
  // everything between them.
  MapListElement *a = MemMap_SearchByAddr(map, start), *b = MemMap_SearchByAddr(map, end);
  if (!a || a != b) {
    sim_do_warning(
        WARN_NORMAL,
        "RTAS_CONSOLE (from 0x%016lX to 0x%016lX) is backed by two different devices (%s,%s)",
        (unsigned long)start, (unsigned long)end, a ? a->name : "none", b ? b->name : "none");
    return nullptr;
  }
  // No context is passed, so the pointer that comes back is taken as the object made by the
  // window's init function.
  RTAS_CONSOLE* w = static_cast<RTAS_CONSOLE*>(
      MemMap_Define(mcm, "RTAS_CONSOLE", &G_MMAPI_RTAS_CONSOLE, start, end, nullptr));
  if (!w) return nullptr;
  GenericMachine* M = menv_mcm_machine(mcm);
  w->target = a;
  w->console = Get_Console(M);
  return w->console;
}

// ---------------------------------------------------------------------------
// Field tables.

static int default_error_proc(MMAPI_Status* st, void* arg, field_access* acc) {
  field_table* t = static_cast<field_table*>(arg);
  // The field is null when the offset lies past the last field of a list, so an empty name stands
  // in.
  const char* fname = acc->field && acc->field->name ? acc->field->name : "";
  unsigned long a = (unsigned long)acc->address;
  switch (acc->error) {
    case 1:
      sim_do_warning(
          WARN_NORMAL,
          "Size error accessing field in table %s, field= %s, address= 0x%016lX, size=%d", t->name,
          fname, a, (int)acc->length);
      break;
    case 2:
      sim_do_warning(WARN_NORMAL,
                     "Alignment error accessing field in table %s, field= %s, address= 0x%016lX",
                     t->name, fname, a);
      break;
    case 3:
      sim_do_warning(WARN_NORMAL,
                     "Permissions error accessing field in table %s, field= %s, address= 0x%016lX",
                     t->name, fname, a);
      break;
    case 4:
      sim_do_warning(
          WARN_NORMAL,
          "Address overflow error accessing field in table %s, field= %s, address= 0x%016lX",
          t->name, fname, a);
      break;
    case 5:
      sim_do_warning(WARN_NORMAL, "Attempt to access reserved field in table %s, address= 0x%016lX",
                     t->name, a);
      break;
    case 6:
      sim_do_warning(
          WARN_NORMAL,
          "Attempt to access unimplemented field in table %s, field= %s, address= 0x%016lX",
          t->name, fname, a);
      break;
    default:
      sim_do_warning(WARN_NORMAL,
                     "Error accessing field in table %s, field= %s, code= %d, address= 0x%016lX",
                     t->name, fname, (int)acc->error, a);
  }
  if (st) st->failed = 1;
  return 0;
}

// A null string is copied as an empty one. The copy belongs to the table or list and is freed by
// field_table_delete.
static char* ft_copy(const char* s) {
  size_t n = strlen(s ? s : "") + 1;
  char* p = static_cast<char*>(pelko_malloc(n, 1, "char", __FILE__, __LINE__));
  memcpy(p, s ? s : "", n);
  return p;
}

// Builds a table with at most one field list. The descriptor array is not copied, and its first
// entry may be changed, so it must be writable and outlive the table. Faults in the descriptors
// are only reported; the table is returned all the same.
field_table* field_table_create(MCM* mcm, const char* name, field_desc* fields, void* access_arg,
                                field_access_proc access) {
  field_table* t = TYPED_CALLOC(field_table, 1);
  if (!t) return nullptr;
  t->mcm = mcm;
  t->name = ft_copy(name);
  t->error_proc = default_error_proc;
  t->error_arg = t;
  if (!fields) return t;
  field_list* l = TYPED_CALLOC(field_list, 1);
  l->name = ft_copy(mcm ? MCM_Unique_Name(mcm, name) : name);
  l->base = 0;
  l->access_proc = access;
  l->access_arg = access_arg;
  t->lists = l;
  field_desc* d = fields;
  if ((fields[0].flags & FIELD_END)) {
    SIM_ERROR("Field list %s in table %s, field list has no entries ", l->name, t->name);
    l->fields = fields;
    return t;
  }
  bool skipped = false;
  // The first entry's end is derived from the second entry's start: a start of 0x10 gives an end
  // of 0x0F. If the second entry is the end mark or starts at 0, there is no room for the first,
  // and it is skipped.
  if ((fields[1].flags & FIELD_END) || fields[1].start == 0) {
    d = fields + 1;
    skipped = true;
  } else {
    fields[0].end = fields[1].start - 1;
  }
  l->fields = d;
  if (d->flags & FIELD_END) {
    if (skipped)
      SIM_ERROR("Field list %s in table %s has no fields", l->name, t->name);
    else
      SIM_ERROR("Field list %s in table %s, field list has no entries ", l->name, t->name);
    return t;
  }
  // Fields must be in ascending order without overlap, because the search in field_access_run
  // stops at the first field that ends at or after the offset. The end mark takes part too: its
  // start must lie above the last field's end. Checking stops at the first conflict.
  for (field_desc* p = d; !(p->flags & FIELD_END); p++) {
    field_desc* s = p + 1;
    if (p->end > s->start - 1 || s->start == 0) {
      if (s->flags & FIELD_END)
        SIM_ERROR(
            "1: Field list %s in table %s, field starting at address 0x%08X overflows 32-bit "
            "address range",
            l->name, t->name, p->start);
      else
        SIM_ERROR(
            "2: Field list %s in table %s, field starting at address 0x%08X overlaps field "
            "starting at 0x%08X",
            l->name, t->name, p->start, s->start);
      break;
    }
  }
  return t;
}

// Frees the lists and names but not the descriptors or the access argument, which belong to the
// caller. A mapping made by field_table_add_to_MemoryMap keeps a plain pointer to the table, so it
// must not be accessed afterwards.
void field_table_delete(field_table* t) {
  if (!t) return;
  while (field_list* l = t->lists) {
    t->lists = l->next;
    PELKO_FREE(l->name);
    PELKO_FREE(l);
  }
  PELKO_FREE(t->name);
  PELKO_FREE(t);
}

// Tries the lists in order. One with no field at the offset, or an unimplemented one, is passed
// over with its error noted; the first list with an implemented field there settles the result,
// good or bad. If none does, the last error noted is reported.
static int field_access_run(MMAPI_Status* st, field_table* t, uint64_t offset, uint8_t* buffer,
                            uint32_t length, uint32_t right) {
  field_access acc{};
  acc.right = right;
  acc.address = offset;
  acc.length = length;
  acc.buffer = buffer;
  for (field_list* l = t->lists; l; l = l->next) {
    if (offset < l->base) continue;
    uint64_t o = offset - l->base;
    // The scan stops at the first field whose end is not below the offset. Widening the end to 64
    // bits before adding 1 keeps an end of 0xFFFFFFFF from wrapping to 0.
    field_desc* d = l->fields;
    while (d && !(d->flags & FIELD_END) && !(o < (uint64_t)d->end + 1)) d++;
    if (!d || (d->flags & FIELD_END)) {
      acc.error = 5;
      acc.field = nullptr;
      continue;
    }
    acc.field = d;
    // The offset falls in a gap before this field, which counts as reserved.
    if (o < d->start) {
      acc.error = 5;
      continue;
    }
    acc.field_offset = (uint32_t)(o - d->start);
    if (d->flags & FIELD_UNIMPLEMENTED) {
      acc.error = 6;
      continue;
    }
    // Rights come first, then alignment relative to the field's start: four bytes at field offset
    // 2 give 3 & 2, an error. The low four flag bits list the permitted sizes, so length 4 needs
    // bit 4 set. Last, the access must end inside the field: eight bytes at 0x1C overrun a field
    // that ends at 0x1F.
    if (!(d->flags & right))
      acc.error = 3;
    else if (((length - 1) & 15 & acc.field_offset) != 0)
      acc.error = 2;
    else if ((length & 15 & ~d->flags) != 0)
      acc.error = 1;
    else if (o + length > (uint64_t)d->end + 1)
      acc.error = 4;
    else {
      acc.error = 0;
      // The access procedure moves the data itself through acc.buffer and returns nonzero on
      // success. It is given the offset just past the access, not its start.
      if (l->access_proc && l->access_proc(st, l->access_arg, &acc, o + length, l->base, l))
        return 1;
      acc.error = 7;
    }
    t->error_proc(st, t->error_arg, &acc);
    return 0;
  }
  // The error is still 0 only if there were no lists or all of them begin above the offset; this
  // is reported as reserved.
  if (acc.error == 0) acc.error = 5;
  t->error_proc(st, t->error_arg, &acc);
  return 0;
}

// The buffer is cleared first, so an access refused before the access procedure runs reads as
// zeros.
int field_read(MMAPI_Status* st, field_table* t, uint64_t offset, void* buffer, uint32_t length) {
  memset(buffer, 0, length);
  return field_access_run(st, t, offset, static_cast<uint8_t*>(buffer), length, FIELD_READ);
}

// One buffer pointer serves both directions in field_access, hence the cast. An access procedure
// must not modify the buffer when the right is FIELD_WRITE.
int field_write(MMAPI_Status* st, field_table* t, uint64_t offset, const void* buffer,
                uint32_t length) {
  return field_access_run(st, t, offset, const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)),
                          length, FIELD_WRITE);
}

// A value of 1, 2, 4 or 8 bytes in host order, read from or written to a
// field buffer; false for any other length.
static bool load_sized(const uint8_t* buffer, uint32_t length, uint64_t* value) {
  // Shorter values are zero-extended to 64 bits, and memcpy allows a buffer of any alignment. For
  // other lengths *value is not touched.
  switch (length) {
    case 1:
      *value = buffer[0];
      return true;
    case 2: {
      uint16_t x;
      memcpy(&x, buffer, 2);
      *value = x;
      return true;
    }
    case 4: {
      uint32_t x;
      memcpy(&x, buffer, 4);
      *value = x;
      return true;
    }
    case 8:
      memcpy(value, buffer, 8);
      return true;
  }
  return false;
}

// Keeps the low bytes of the value: 0x1234 stored with length 1 leaves 0x34. Nothing is written
// for an unsupported length.
static bool store_sized(uint8_t* buffer, uint32_t length, uint64_t value) {
  switch (length) {
    case 1:
      buffer[0] = (uint8_t)value;
      return true;
    case 2: {
      uint16_t x = (uint16_t)value;
      memcpy(buffer, &x, 2);
      return true;
    }
    case 4: {
      uint32_t x = (uint32_t)value;
      memcpy(buffer, &x, 4);
      return true;
    }
    case 8:
      memcpy(buffer, &value, 8);
      return true;
  }
  return false;
}

// Also protects the callers' 8-byte local buffers, which a longer access would overrun.
static bool register_length(int length) {
  return length == 1 || length == 2 || length == 4 || length == 8;
}

// A bad length returns the marker value and 0 without calling the table's error procedure. When
// the access itself is refused, the buffer has already been zeroed by field_read, so the value is
// 0.
int field_read_reg(MMAPI_Status* st, field_table* t, uint64_t offset, uint64_t* value, int length) {
  if (!register_length(length)) {
    *value = 0xDEADBEEF;
    return 0;
  }
  uint8_t buf[8];
  int rc = field_read(st, t, offset, buf, (uint32_t)length);
  load_sized(buf, (uint32_t)length, value);
  return rc;
}

int field_write_reg(MMAPI_Status* st, field_table* t, uint64_t offset, uint64_t value, int length) {
  if (!register_length(length)) return 0;
  uint8_t buf[8];
  store_sized(buf, (uint32_t)length, value);
  return field_write(st, t, offset, buf, (uint32_t)length);
}

// For use in access procedures. The result cannot be told apart from a field that really holds the
// marker value.
uint64_t field_convert_to_reg(field_access* a) {
  uint64_t v;
  return load_sized(a->buffer, a->length, &v) ? v : 0xDEADBEEFDEADBEEFull;
}

// The 32-bit forms take no doubleword field.
uint32_t field_convert_to_uint(field_access* a) {
  uint64_t v;
  return a->length != 8 && load_sized(a->buffer, a->length, &v) ? (uint32_t)v : 0xDEADBEEF;
}

// The marker is written only where all 8 bytes fit; a shorter buffer of odd length keeps its
// contents.
static void store_dead(field_access* a) {
  uint64_t x = 0xDEADBEEFDEADBEEFull;
  if (a->length >= 8) memcpy(a->buffer, &x, 8);
}

void field_convert_from_reg(field_access* a, uint64_t v) {
  if (!store_sized(a->buffer, a->length, v)) store_dead(a);
}

// A doubleword field gets the 64-bit marker instead of a zero-extended value, matching
// field_convert_to_uint, which refuses length 8.
void field_convert_from_uint(field_access* a, uint32_t v) {
  if (a->length == 8 || !store_sized(a->buffer, a->length, v)) store_dead(a);
}

// Run-time device kind that serves a field table.
struct MemoryMap_to_field_table {
  field_table* table;
  uint64_t start;
  void (*quit)(void*);
  void* quit_arg;
};

// The table being mapped: the kind's init has no argument for it.
static thread_local MemoryMap_to_field_table* mapping_in_progress = nullptr;

// Leaves the new object in mapping_in_progress, where field_table_add_to_MemoryMap can find it.
// The table pointer is still null at this point.
static void* ft_init(const char*, PropertyList*, InstanceLink*, uint64_t start, uint64_t) {
  MemoryMap_to_field_table* m = TYPED_CALLOC(MemoryMap_to_field_table, 1);
  m->start = start;
  mapping_in_progress = m;
  return m;
}
// Runs the owner's callback before freeing the mapping. The table is not freed here, so an owner
// that wants it gone must see to that itself.
static void ft_quit(void* c) {
  MemoryMap_to_field_table* m = static_cast<MemoryMap_to_field_table*>(c);
  if (!m) return;
  if (m->quit) m->quit(m->quit_arg);
  PELKO_FREE(m);
}
static int ft_read(MMAPI_Status* st, void* c, uint64_t off, uint64_t* v, int len, uint32_t) {
  return field_read_reg(st, static_cast<MemoryMap_to_field_table*>(c)->table, off, v, len);
}
static int ft_write(MMAPI_Status* st, void* c, uint64_t off, uint64_t v, int len, uint32_t) {
  return field_write_reg(st, static_cast<MemoryMap_to_field_table*>(c)->table, off, v, len);
}
static void* ft_resolve(MemoryClient*, void*, uint64_t) { return nullptr; }

// Maps the table so that its offset 0 lies at start, using a device kind made for this mapping.
// The quit callback runs when the mapping is torn down.
void* field_table_add_to_MemoryMap(field_table* t, uint64_t start, uint64_t end,
                                   void (*quit)(void*), void* quit_arg) {
  if (!t) return nullptr;
  MMAPIentry_s* kind = new_mmapi_entry(0);
  kind->init = ft_init;
  kind->quit = ft_quit;
  kind->read = ft_read;
  kind->write = ft_write;
  kind->resolve = ft_resolve;
  // Cleared so that an object left from an earlier mapping is not mistaken for this one if init
  // does not run.
  mapping_in_progress = nullptr;
  void* ctx = MemMap_Define(t->mcm, MCM_Unique_Name(t->mcm, t->name), kind, start, end, nullptr);
  MemoryMap_to_field_table* m = static_cast<MemoryMap_to_field_table*>(ctx);
  // If no context is returned although init ran, the object is picked up from the thread-local
  // pointer.
  if (!m) m = mapping_in_progress;
  if (m) {
    // The table must be set before the first access, because ft_read and ft_write use it without a
    // null check.
    m->table = t;
    m->quit = quit;
    m->quit_arg = quit_arg;
  }
  return m;
}

void FieldHash_Init(FieldHash* hash, const uint32_t* table) { hash->table = table; }

// Searches in order through entries of ten words, of which the first three are start, size and
// flags; a start of 0xFFFFFFFF ends the table. The first entry that covers the offset and shares a
// flag bit with the request is returned. On a miss the result is null and *length_out is
// unchanged.
const uint32_t* FieldHash_Lookup(FieldHash* hash, uint32_t offset, uint32_t length,
                                 uint32_t* length_out, uint32_t flags) {
  for (const uint32_t* e = hash->table; e && e[0] != 0xFFFFFFFFu; e += 10) {
    uint32_t s = e[0], size = e[1], f = e[2];
    if (size == 0 || offset < s || offset > s + size - 1 || !(f & flags)) continue;
    // Cuts the length at the entry's end: with start 0x100 and size 0x10, eight bytes at 0x10C are
    // cut to 4.
    uint32_t room = s + size - offset;
    if (length_out) *length_out = length < room ? length : room;
    return e;
  }
  return nullptr;
}
