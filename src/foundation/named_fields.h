// Named bit fields: a scalar of a declared width (at most 64 bits) with named
// fields in big-endian bit numbering (bit 0 is the most significant bit of the
// declared width), initialised from a property list.
#pragma once

#include <cstdint>

#include "foundation/property_list.h"

struct Tcl_Interp;
struct Tcl_HashTable;

struct Range {
  uint32_t start;
  uint32_t end;
  uint32_t word_start;  // 64 - width + start
  uint32_t word_end;    // 64 - width + end
  uint32_t length;      // end - start + 1
};

struct Field_Val;
// Method handlers: (value, interp, argc, argv) -> 0 success, 1 error.
typedef int (*Field_Val_Handler)(Field_Val* value, Tcl_Interp* interp, int argc,
                                 const char* const* argv);

struct Field_Val {
  char* name;
  char* path;
  uint64_t value;
  uint32_t width;
  Tcl_HashTable* fields;  // field name -> Range
  Field_Val_Handler display_handler;
  Field_Val_Handler set_handler;
};

extern "C" void Field_Val_Init(Field_Val* value);
extern "C" void Field_Val_Cleanup(Field_Val* value);
// The variable part: (field name, bit position, bit position) triples ended by a null name.
extern "C" void Field_Val_Declare(Field_Val* value, const char* base_path, const char* name,
                                  uint64_t default_value, uint32_t width, PropertyList* list,
                                  Field_Val_Handler display_handler, Field_Val_Handler set_handler,
                                  ...);
extern "C" void Field_Val_Declare_Field(Field_Val* value, const char* field_name, uint32_t start,
                                        uint32_t end, PropertyList* list);
extern "C" void Field_Val_Declare_Bit(Field_Val* value, const char* field_name, uint32_t bit,
                                      PropertyList* list);
extern "C" uint64_t Field_Val_Get_Scalar(Field_Val* value);
extern "C" void Field_Val_Put_Scalar(Field_Val* value, uint64_t scalar);
extern "C" uint64_t Field_Val_Get_Field(Field_Val* value, const char* field_name);
extern "C" uint64_t Field_Val_Put_Field(Field_Val* value, const char* field_name,
                                        uint64_t field_value);
extern "C" const Range* Field_Val_Find_Range(Field_Val* value, const char* field_name);
// The built-in methods "set" and "display" (the result goes to the interpreter).
extern "C" int Field_Val_TCL_Set(Field_Val* value, Tcl_Interp* interp, int argc,
                                 const char* const* argv);
extern "C" int Field_Val_TCL_Display(Field_Val* value, Tcl_Interp* interp, int argc,
                                     const char* const* argv);
