// Default property values of a machine and the 452 processor options.
#pragma once

#include <cstdint>

#include "foundation/utils.h"

struct PropertyList;

enum Processor_Option : uint32_t {
#define PROCESSOR_OPTION(name, public_flag, default_value, nivra_value, description) PO_##name,
#include "foundation/processor_options.def"
#undef PROCESSOR_OPTION
  PO_LAST,
};
static_assert(PO_LAST == 452, "452 processor options");

struct PO_record {
  uint32_t id;
  const char* name;
  const char* description;
  uint64_t is_public;
};
extern const PO_record PO_list[PO_LAST + 1];  // ended by the record whose id is 452

// Processor types.
enum Processor_Type : uint32_t {
  ProcType_NONE = 0,
  ProcType_NIVRA = 14,
};
extern const IDNamePair Processor_Name_and_Type[];

extern "C" void base_Add_Default_Values(PropertyList* list, const char* prefix);
extern "C" void Processor_Add_Default_Values(PropertyList* list, const char* prefix);
extern "C" void Processor_Option_Add_Default_Values(PropertyList* list, const char* prefix);
// Fills switches[PO_LAST]: the global value of each option, overridden per processor
// (cpu/<core_id>/processor_option/<name>, the cpu unit's dup link, cpu/processor_option/<name>).
extern "C" void Processor_Options_Fill(uint32_t* switches, uint32_t core_id, PropertyList* list);
extern "C" void Processor_Options_Print(const uint32_t* switches);
extern "C" uint32_t ProcessorName_2_Type(const char* name);
extern "C" const char* ProcessorType_2_Name(uint32_t type);
