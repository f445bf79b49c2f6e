// Named bit fields.
#include "foundation/named_fields.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <tcl.h>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/startup.h"
#include "foundation/utils.h"

static Tcl_HashTable* new_field_table(void) {
  Tcl_HashTable* t = (Tcl_HashTable*)pelko_zalloc(sizeof(Tcl_HashTable), sizeof(Tcl_HashTable),
                                                  "Tcl_HashTable", __FILE__, __LINE__);
  Tcl_InitHashTable(t, TCL_STRING_KEYS);
  return t;
}

extern "C" void Field_Val_Init(Field_Val* value) {
  value->name = remember_string("f", __FILE__, __LINE__);
  value->path = nullptr;
  value->value = 0;
  value->width = 64;
  value->fields = new_field_table();
  value->display_handler = nullptr;
  value->set_handler = nullptr;
}

extern "C" void Field_Val_Cleanup(Field_Val* value) {
  if (!value) return;
  if (value->fields) {
    Tcl_HashSearch search;
    for (Tcl_HashEntry* e = Tcl_FirstHashEntry(value->fields, &search); e;
         e = Tcl_NextHashEntry(&search))
      pelko_free(Tcl_GetHashValue(e), __FILE__, __LINE__);
    Tcl_DeleteHashTable(value->fields);
    pelko_free(value->fields, __FILE__, __LINE__);
    value->fields = nullptr;
  }
  forget_string(value->name, __FILE__, __LINE__);
  forget_string(value->path, __FILE__, __LINE__);
  value->name = value->path = nullptr;
}

extern "C" const Range* Field_Val_Find_Range(Field_Val* value, const char* field_name) {
  if (!value || !value->fields || !field_name) return nullptr;
  Tcl_HashEntry* e = Tcl_FindHashEntry(value->fields, field_name);
  return e ? static_cast<const Range*>(Tcl_GetHashValue(e)) : nullptr;
}

static uint64_t field_mask(const Range* r) { return MakeMask64(r->word_start, r->word_end); }

extern "C" uint64_t Field_Val_Get_Scalar(Field_Val* value) { return value->value; }
extern "C" void Field_Val_Put_Scalar(Field_Val* value, uint64_t scalar) { value->value = scalar; }

extern "C" uint64_t Field_Val_Get_Field(Field_Val* value, const char* field_name) {
  const Range* r = Field_Val_Find_Range(value, field_name);
  if (!r) return 0;
  return (value->value & field_mask(r)) >> (63 - r->word_end);
}

extern "C" uint64_t Field_Val_Put_Field(Field_Val* value, const char* field_name,
                                        uint64_t field_value) {
  const Range* r = Field_Val_Find_Range(value, field_name);
  if (!r) return value->value;
  uint64_t mask = field_mask(r);
  value->value = (value->value & ~mask) | ((field_value << (63 - r->word_end)) & mask);
  return value->value;
}

extern "C" void Field_Val_Declare_Field(Field_Val* value, const char* field_name, uint32_t start,
                                        uint32_t end, PropertyList* list) {
  if (!field_name) return;
  if (start >= value->width) {
    sim_do_error(__FILE__, __LINE__,
                 "Range_Init: Start bit position %d for field '%s' past width %d", (int)start,
                 field_name, (int)value->width);
    return;
  }
  if (end >= value->width) {
    sim_do_error(__FILE__, __LINE__, "Range_Init: End bit position %d for field '%s' past width %d",
                 (int)end, field_name, (int)value->width);
    return;
  }
  if (start > end) {
    uint32_t t = start;
    start = end;
    end = t;
  }
  Range* r = (Range*)pelko_zalloc(sizeof(Range), sizeof(Range), "Range", __FILE__, __LINE__);
  r->start = start;
  r->end = end;
  r->word_start = 64 - value->width + start;
  r->word_end = 64 - value->width + end;
  r->length = end - start + 1;
  int is_new;
  Tcl_HashEntry* e = Tcl_CreateHashEntry(value->fields, field_name, &is_new);
  if (!is_new) pelko_free(Tcl_GetHashValue(e), __FILE__, __LINE__);
  Tcl_SetHashValue(e, r);
  uint64_t initial;
  if (list && Find_Property_FieldVal(list, value->path, nullptr, '/', field_name, &initial))
    Field_Val_Put_Field(value, field_name, initial);
}

extern "C" void Field_Val_Declare_Bit(Field_Val* value, const char* field_name, uint32_t bit,
                                      PropertyList* list) {
  Field_Val_Declare_Field(value, field_name, bit, bit, list);
}

extern "C" void Field_Val_Declare(Field_Val* value, const char* base_path, const char* name,
                                  uint64_t default_value, uint32_t width, PropertyList* list,
                                  Field_Val_Handler display_handler, Field_Val_Handler set_handler,
                                  ...) {
  if (!value->fields) value->fields = new_field_table();
  forget_string(value->name, __FILE__, __LINE__);
  forget_string(value->path, __FILE__, __LINE__);
  value->name = remember_string(name, __FILE__, __LINE__);
  value->path = base_path ? Config_Construct_Path(base_path, name, (const char*)nullptr)
                          : remember_string(name, __FILE__, __LINE__);
  uint64_t initial;
  value->value = (list && Find_Property_FieldVal(list, base_path, nullptr, '/', name, &initial))
                     ? initial
                     : default_value;
  value->width = width == 0 || width > 64 ? 64 : width;
  value->display_handler = display_handler;
  value->set_handler = set_handler;
  va_list ap;
  va_start(ap, set_handler);
  while (const char* field_name = va_arg(ap, const char*)) {
    uint32_t a = va_arg(ap, uint32_t);
    uint32_t b = va_arg(ap, uint32_t);
    Field_Val_Declare_Field(value, field_name, a, b, list);
  }
  va_end(ap);
}

// ---- The "set" and "display" methods ----

extern "C" int Field_Val_TCL_Set(Field_Val* value, Tcl_Interp* interp, int argc,
                                 const char* const* argv) {
  if (value->set_handler) return value->set_handler(value, interp, argc, argv);
  const char* command = argc > 0 ? argv[0] : "set";
  if (argc < 2) {
    SIM_TCLPRINT(interp, "usage: %s <value>", command);
    return 1;
  }
  for (int i = 1; i < argc; i += 2) {
    const char* field = argv[i];
    if (!Field_Val_Find_Range(value, field)) {
      SIM_TCLPRINT(interp, "%s: unknown field '%s'", command, field);
      return 1;
    }
    if (i + 1 >= argc) {
      SIM_TCLPRINT(interp, "%s %s: expecting value", command, field);
      return 1;
    }
    const char* text = argv[i + 1];
    char* end = nullptr;
    uint64_t v = strtoull(text, &end, 0);
    if (!text[0] || end == text || *end) {
      SIM_TCLPRINT(interp, "%s %s: Error reading value got 0x%016lX from '%s'\n", command, field,
                   (unsigned long)v, text);
      return 1;
    }
    Field_Val_Put_Field(value, field, v);
  }
  return 0;
}

enum : unsigned { SHOW_VALUE = 1, SHOW_RANGE = 2, SHOW_LENGTH = 4 };

static void show_parts(Tcl_Interp* interp, const Range* r, uint64_t field_value, unsigned parts) {
  if (parts & SHOW_VALUE) SIM_TCLPRINT(interp, "val 0x%016lX ", (unsigned long)field_value);
  if (parts & SHOW_RANGE) SIM_TCLPRINT(interp, "range {%d %d} ", (int)r->start, (int)r->end);
  if (parts & SHOW_LENGTH) SIM_TCLPRINT(interp, "len %d ", (int)r->length);
}

static bool option_word(const char* word, unsigned* parts) {
  if (strcmp(word, "value") == 0)
    *parts |= SHOW_VALUE;
  else if (strcmp(word, "range") == 0)
    *parts |= SHOW_RANGE;
  else if (strcmp(word, "length") == 0)
    *parts |= SHOW_LENGTH;
  else if (strcmp(word, "all") == 0)
    *parts |= SHOW_VALUE | SHOW_RANGE | SHOW_LENGTH;
  else
    return false;
  return true;
}

extern "C" int Field_Val_TCL_Display(Field_Val* value, Tcl_Interp* interp, int argc,
                                     const char* const* argv) {
  if (value->display_handler) return value->display_handler(value, interp, argc, argv);
  const char* command = argc > 0 ? argv[0] : "display";
  if (argc < 2) {
    SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)value->value);
    return 0;
  }
  if (strcmp(argv[1], "list") == 0) {
    unsigned parts = 0;
    for (int i = 2; i < argc; i++) {
      if (strcmp(argv[i], "names") == 0) continue;
      if (strcmp(argv[i], "values") == 0)
        parts |= SHOW_VALUE;
      else if (strcmp(argv[i], "ranges") == 0)
        parts |= SHOW_RANGE;
      else if (strcmp(argv[i], "lengths") == 0)
        parts |= SHOW_LENGTH;
      else if (strcmp(argv[i], "all") == 0)
        parts |= SHOW_VALUE | SHOW_RANGE | SHOW_LENGTH;
      else {
        SIM_TCLPRINT(interp, "%s: unknown list option '%s'", command, argv[i]);
        return 1;
      }
    }
    Tcl_HashSearch search;
    for (Tcl_HashEntry* e = Tcl_FirstHashEntry(value->fields, &search); e;
         e = Tcl_NextHashEntry(&search)) {
      const char* name = (const char*)Tcl_GetHashKey(value->fields, e);
      const Range* r = static_cast<const Range*>(Tcl_GetHashValue(e));
      uint64_t v = Field_Val_Get_Field(value, name);
      switch (parts) {
        case 0:
          SIM_TCLPRINT(interp, "%s ", name);
          break;
        case SHOW_VALUE:
          SIM_TCLPRINT(interp, "%s 0x%016lX ", name, (unsigned long)v);
          break;
        case SHOW_RANGE:
          SIM_TCLPRINT(interp, "%s {%d %d} ", name, (int)r->start, (int)r->end);
          break;
        case SHOW_LENGTH:
          SIM_TCLPRINT(interp, "%s %d ", name, (int)r->length);
          break;
        default:
          SIM_TCLPRINT(interp, "%s {", name);
          show_parts(interp, r, v, parts);
          SIM_TCLPRINT(interp, "} ");
          break;
      }
    }
    return 0;
  }
  for (int i = 1; i < argc;) {
    const char* field = argv[i++];
    const Range* r = Field_Val_Find_Range(value, field);
    if (!r) {
      SIM_TCLPRINT(interp, "%s: unknown field '%s'", command, field);
      return 1;
    }
    unsigned parts = 0;
    while (i < argc && option_word(argv[i], &parts)) i++;
    uint64_t v = Field_Val_Get_Field(value, field);
    if ((parts & (SHOW_RANGE | SHOW_LENGTH)) == 0) {
      SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)v);
    } else {
      SIM_TCLPRINT(interp, "{");
      show_parts(interp, r, v, parts | SHOW_VALUE);
      SIM_TCLPRINT(interp, "}");
    }
  }
  return 0;
}
