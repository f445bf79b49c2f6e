// Processor-specific values: defaults per key and per processor type name.
#pragma once

#include <cstdint>

struct PropertyList;

struct PSV_specific_entry {
  PSV_specific_entry* next;
  const char* type;   // processor type name (by reference)
  const char* value;  // by reference
};
struct PSV_entry {
  PSV_entry* next;
  const char* key;            // by reference
  const char* default_value;  // or null
  PSV_specific_entry* specific;
  uint32_t is_public;
};
extern PSV_entry* PSV_List;

extern "C" void Add_PSV_Table(const char* type, const char* key, const char* value);
extern "C" void Add_PSV_Table_Public(const char* type, const char* key, const char* value);
extern "C" const char* Search_PSV_Value(const char* type, const char* key);
extern "C" void PSV_Add_Default_Values(PropertyList* list, const char* prefix);
// Calls each(key, value, context) for every key in key order (case ignored)
// that has a value for the processor type (its own, else the default).
extern "C" void PSV_For_Each_Value(const char* type,
                                   void (*each)(const char* key, const char* value, void* context),
                                   void* context);
extern "C" void Init_PSV_Table(void);
extern "C" void Quit_PSV_Table(void);
extern "C" void Init_Nivra_PSV_Values(const char* type);
// Initialisers of models this system does not install.
extern "C" void Init_durvain_PSV_Values(const char* type);
extern "C" void Init_stindle_PSV_Values(const char* type);
extern "C" void Init_arvesk_PSV_Values(const char* type);
extern "C" void Init_brunnel_PSV_Values(const char* type);
extern "C" void Init_tarskcore_PSV_Values(const char* type);
extern "C" void Tarsk_Cache_Create_Default_Property_List(PropertyList* list);
extern "C" void Init_Olvend_PSV_Values(const char* type);
extern "C" void Init_tessel_PSV_Values(const char* type);
extern "C" void Init_Varnel_PSV_Values(const char* type);
extern "C" void Init_Drossel_PSV_Values(const char* type);
extern "C" void Init_kelvo_PSV_Values(const char* type);
extern "C" void Init_purebooke_PSV_Values(const char* type);
extern "C" void Init_pureppc_PSV_Values(const char* type);
extern "C" void Init_brannoc_PSV_Values(const char* type);
