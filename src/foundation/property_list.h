// Property lists: named lists of string keys and string values, kept sorted by
// key ignoring case, and the typed lookups and machine-description files built
// on them. A list copied whole into an empty one shares its entries with the
// copy instead of duplicating them; each list keeps its own changes.
#pragma once

#include <cstdint>

#include "foundation/utils.h"

// Stores machine configuration as text and hands it back as typed values. Text comes in through
// the update, add-default and insert calls or from the name/value pairs of a machine-description
// file, and is kept in a PropertyList as ConfigEntry records. On the way out, the getter families
// differ mainly in how they arrive at the key: a whole key, a unit with an index, an MCM or
// processor, or a path walked upwards. The convert_plist functions define how text becomes a
// number, a flag or an id. Lists are chained in one global list and may share entries, so changes
// belong in these functions and not in direct writes to the structs.
struct Tcl_Interp;
struct MCM;
struct ProcessorState;
struct FreqSpec;
struct InstanceLink;

// One key with its text. The same record can be on view in several lists after a copy, so a write
// through a pointer to it could change what another list shows; go through the list functions to
// change a value, and let them decide where the change is kept.
struct ConfigEntry {
  // The chain follows key order ignoring case, so a new entry has to be linked at its sorted
  // place, not at the end.
  ConfigEntry* next;
  // The sorted order, the index and the own_keys filter all depend on this text. Changing it in
  // place would leave the three of them describing the old key.
  char* name;  // the key, e.g. "processor/initial/PVR"
  // Numbers and flags are held as text too, and are parsed when a typed getter asks for them.
  char* value;
  // Because of this mark a lookup is not a pure query: reading a value can change the state of the
  // entry.
  boolean used;  // set when the value is read
  boolean is_visible;
  char* comment;       // or null
  // Such a record must stay among the list's own entries. If it were unlinked, the shared entry
  // with the same key would show again.
  boolean is_deleted;  // marks a shared key that this list has deleted
};

// What a list shows is its own entries laid over the shared ones. Suppose the shared entries are
// A=1, B=2 and C=3, and the list itself holds B=9 and a deletion mark for C: it then shows A=1 and
// B=9, while another list on the same shared entries can still show all three.
struct PropertyList {
  // Renaming a list in place would break the ascending order, since the link position depends on
  // the name.
  PropertyList* next;  // next list in the global list (ascending names, ignoring case)
  char* name;
  boolean is_mutable;
  // Walking from here misses the shared entries and meets records that only mark deletions. Use
  // PropertyList__Visit to see what the list really shows.
  ConfigEntry* list;  // first entry of the list's own entries
  // Must agree with the chain in list: an entry linked or unlinked by hand would leave the index
  // out of step.
  void* index;        // the entries by key ignoring case; kept by the property-list routines alone
  // Entries shared with the lists copied from or to this one, read-only: the
  // list shows its own entries and the shared ones it does not have itself.
  // Kept by the property-list routines alone.
  void* shared;
  // Holds 4 x 64 = 256 bits. It covers only the list's own entries, so a key it rules out may
  // still be shown from the shared ones, and a key it lets through still needs a real comparison,
  // because many keys fall on few bits. A new own entry has to be entered here as well, or a
  // lookup that trusts the filter would pass it by.
  uint64_t own_keys[4];  // a filter of the keys of the list's own entries
};

// Head of the chain that runs through PropertyList::next.
extern PropertyList* Pelko_PropertyList_List;

extern "C" PropertyList* PropertyList_Alloc(const char* name);
extern "C" PropertyList* PropertyList__New(const char* name);
// Creation for the command language: refuses (null, with an error message)
// a name that is already a Tcl command of the interpreter.
extern "C" PropertyList* PropertyList__New_Command(Tcl_Interp* interp, const char* name);
extern "C" PropertyList* Find_PropertyList_By_Name(const char* name);
extern "C" boolean CheckPropertyList(const char* name);
extern "C" void PropertyList__Set_Immutable(PropertyList* list);
// The key may be one the list shows from its shared entries, so treat the result as read-only and
// make changes with the update calls.
extern "C" ConfigEntry* PropertyList__FindEntry(PropertyList* list, const char* key);
extern "C" const char* PropertyList__GetString(PropertyList* list, const char* key);
// Key order puts all keys with a common prefix side by side. With "CPU/0/a", "CPU/0/b" and
// "CPU/1/a", the prefix "cpu/0/" covers an unbroken run of the first two.
extern "C" ConfigEntry* PropertyList__FindRoot(PropertyList* list, const char* prefix);
// Whether some key starts with the prefix (case ignored).
extern "C" boolean PropertyList__HasPrefix(PropertyList* list, const char* prefix);
// Takes the whole key in one string, unlike the calls below that take a prefix and a key apart.
extern "C" ConfigEntry* PropertyList__UpdatePropertyValue(PropertyList* list, const char* key,
                                                          const char* value, const char* comment,
                                                          boolean create);
extern "C" ConfigEntry* PropertyList__UpdateValue_Boolean(PropertyList* list, const char* prefix,
                                                          const char* key, boolean flag);
// An entry holds only text, so the 64-bit value has to be written out as characters and parsed
// again on reading. The form written here must therefore be one that the converter used by the
// readers accepts.
extern "C" ConfigEntry* PropertyList__UpdateValue_PA(PropertyList* list, const char* prefix,
                                                     const char* key, uint64_t value);
extern "C" ConfigEntry* PropertyList__AddDefaultString(PropertyList* list, const char* prefix,
                                                       const char* key, const char* value,
                                                       const char* comment);
extern "C" ConfigEntry* PropertyList__AddDefaultString_Public(PropertyList* list,
                                                              const char* prefix, const char* key,
                                                              const char* value,
                                                              const char* comment);
extern "C" ConfigEntry* PropertyList__AddDefaultInt(PropertyList* list, const char* prefix,
                                                    const char* key, uint64_t value,
                                                    const char* comment);
extern "C" ConfigEntry* PropertyList__AddDefaultBoolean(PropertyList* list, const char* prefix,
                                                        const char* key, boolean flag,
                                                        const char* comment);
extern "C" ConfigEntry* Add_Hidden_Default_Value(PropertyList* list, const char* prefix,
                                                 const char* key, const char* value,
                                                 const char* comment);
extern "C" ConfigEntry* Add_Visible_Default_Value(PropertyList* list, const char* prefix,
                                                  const char* key, const char* value,
                                                  const char* comment);
extern "C" ConfigEntry* PropertyList__Set_Hidden_Value(PropertyList* list, const char* prefix,
                                                       const char* key);
extern "C" ConfigEntry* PropertyList__Hide_In_Public_Release(PropertyList* list, const char* prefix,
                                                             const char* key);
extern "C" ConfigEntry* PropertyList__Set_Visible_Value(PropertyList* list, const char* prefix,
                                                        const char* key);
extern "C" ConfigEntry* PropertyList__Show_In_Public_Release(PropertyList* list, const char* prefix,
                                                             const char* key);
// A substring can match several entries, so no single entry is returned, unlike the calls above
// that name one key.
extern "C" void PropertyList__Set_Hidden_Value_Match(PropertyList* list, const char* prefix,
                                                     const char* substring);
extern "C" void PropertyList__DeleteValue(PropertyList* list, const char* key);
extern "C" void PropertyList__DeletePropertyValue(PropertyList* list, int argc,
                                                  const char* const* argv);
extern "C" ConfigEntry* PropertyList__InsertPropertyValue(PropertyList* list, int argc,
                                                          const char* const* argv);
extern "C" const char* SquashArgV(int argc, const char* const* argv);
// The destination comes first, as in memcpy. The source is not const: copying can turn its entries
// into shared, read-only ones too, so do not write through entry pointers taken from either list
// before the copy.
extern "C" void PropertyList__Copy(PropertyList* destination, PropertyList* source);
// Calls visit(entry, context) for each entry the list shows, in key order.
// The entries may be shared with other lists: the visitor only reads them.
extern "C" void PropertyList__Visit(PropertyList* list, void (*visit)(ConfigEntry*, void*),
                                    void* context);
extern "C" void PropertyList__Delete(PropertyList* list);
extern "C" void Delete_All_Property_Lists(void);
extern "C" void Quit_Property_List(PropertyList* list);
extern "C" void PropertyList__Print(PropertyList* list);
extern "C" void TCL_Print_PropertyList(Tcl_Interp* interp, PropertyList* list,
                                       const char* substring);
extern "C" void TCL_Print_PropertyList_Annotated(Tcl_Interp* interp, PropertyList* list,
                                                 const char* substring);
extern "C" void List_All_Property_Lists(Tcl_Interp* interp);
extern "C" void PropertyList__Print_Unused_Values(PropertyList* list);

// ---- Typed configuration lookup ----

// Converters: 1 and the out-value on success; 0 (out-value untouched) when the
// text is null or bad.
extern "C" int convert_plist_boolean(const char* name, const char* text, uint32_t* out);
// Since a failure leaves the out-value alone, a caller can load a fallback first: with *out set to
// 8 and a null text, the result is 0 and *out is still 8.
extern "C" int convert_plist_int(const char* name, const char* text, uint64_t* out);
extern "C" int convert_plist_Tick(const char* name, const char* text, uint64_t* out);
extern "C" int convert_plist_Cycle(const char* name, const char* text, uint64_t* out);
extern "C" int convert_plist_PA(const char* name, const char* text, uint64_t* out);
extern "C" int convert_plist_scaled_int(const char* name, const char* text, uint64_t base,
                                        uint64_t* out);
extern "C" int convert_plist_float(const char* name, const char* text, double* out);
// The mode is written through a uint32_t pointer, and C++ does not convert a pointer to
// e_cs_ReplaceMode to that type. Receive it in a uint32_t and cast the value.
extern "C" int convert_plist_e_cs_ReplaceMode(const char* name, const char* text, uint32_t* out);
// No table length is passed, so the table itself has to show where it ends.
extern "C" int convert_plist_name2id(const char* name, const char* text, const IDNamePair* table,
                                     uint32_t* out);

// Cache replacement modes.
enum e_cs_ReplaceMode : uint32_t {
  // Zero is a real mode, so a zeroed field reads as LRU and cannot be told from one that was never
  // set.
  CS_REPLACE_LRU = 0,
  CS_REPLACE_FIFO = 1,
  CS_REPLACE_PSEUDO_LRU = 2,
};

// Whole-list getters.
extern "C" uint32_t PropertyList__GetBoolean(PropertyList* list, const char* key);
extern "C" uint64_t PropertyList__GetUint64(PropertyList* list, const char* key);
extern "C" uint64_t get_plist_scaled_int(PropertyList* list, const char* key, uint64_t base);
extern "C" double get_plist_float(PropertyList* list, const char* key);
extern "C" uint32_t get_plist_name2id(PropertyList* list, const char* key, const IDNamePair* table);
extern "C" int PropertyList__GetU64Pair(PropertyList* list, const char* key_a, uint64_t* a,
                                        const char* key_b, uint64_t* b);

// Unit getters: unit/index/key, then the unit's dup link, then unit/key.
extern "C" const char* get_plist_string(PropertyList* list, const char* unit, int index,
                                        const char* key);
// For unit "L2", index 3 and key "SIZE", the order is "L2/3/SIZE", then the unit that the dup link
// of "L2/3" names, then "L2/SIZE". A setting for one index thus wins over the setting for the
// whole unit.
extern "C" uint64_t get_plist_int(PropertyList* list, const char* unit, int index, const char* key);
// The fallback travels with the call, so two callers that pass different defaults can see
// different values for the same unset key. Keep the defaults equal wherever one key is read in
// several places.
extern "C" uint64_t get_plist_int_wd(PropertyList* list, const char* unit, int index,
                                     const char* key, uint64_t default_value);
extern "C" uint64_t get_plist_scaled_int_wd(PropertyList* list, const char* unit, int index,
                                            const char* key, uint64_t base, uint64_t default_value);
extern "C" double get_plist_float_wd(PropertyList* list, const char* unit, int index,
                                     const char* key, double default_value);
extern "C" uint32_t get_plist_boolean(PropertyList* list, const char* unit, int index,
                                      const char* key);
extern "C" uint32_t get_plist_bit(PropertyList* list, const char* unit, int index, const char* key);
extern "C" uint32_t get_plist_bit_wd(PropertyList* list, const char* unit, int index,
                                     const char* key, uint32_t default_value);
// get_plist_bit(list, no unit, index, keys[i]) into out[i] for each of `count`
// keys, following the index's dup links once for all.
extern "C" void get_plist_bits(PropertyList* list, int index, const char* const* keys,
                               uint32_t count, uint32_t* out);
extern "C" uint32_t get_plist_enum(PropertyList* list, const char* unit, int index, const char* key,
                                   const IDNamePair* table);
// The default is an id, not a name to be looked up in the table.
extern "C" uint32_t get_plist_enum_wd(PropertyList* list, const char* unit, int index,
                                      const char* key, const IDNamePair* table,
                                      uint32_t default_value);
extern "C" const char* ROM_file_name(PropertyList* list, const char* unit, int index);

// MCM ("MCM/%d/%s") and processor ("CPU/%d/%s") getters.
extern "C" const char* get_mcm_plist_string(MCM* mcm, PropertyList* list, const char* key);
// With the key "PVR", processor 0 reads "CPU/0/PVR". The processor comes before the list in the
// arguments, while the unit getters start with the list.
extern "C" const char* get_cpu_plist_string(ProcessorState* processor, PropertyList* list,
                                            const char* key);
extern "C" uint64_t get_cpu_plist_int(ProcessorState* processor, PropertyList* list,
                                      const char* key);
extern "C" uint32_t get_cpu_plist_boolean(ProcessorState* processor, PropertyList* list,
                                          const char* key);
extern "C" uint32_t get_cpu_plist_name2id(ProcessorState* processor, PropertyList* list,
                                          const char* key, const IDNamePair* table);
// The value goes through a pointer and the return value is left for the status, so a stored 0
// stays distinct from a failed lookup.
extern "C" int get_conditional_mcm_property_uint64_t_rc(MCM* mcm, PropertyList* list,
                                                        const char* key, uint64_t* out);
// The out-value is 32 bits wide here, so 4294967296 (2 to the 32nd) and above cannot be
// represented; the uint64_t variant above has room for them.
extern "C" int get_conditional_mcm_property_int_rc(MCM* mcm, PropertyList* list, const char* key,
                                                   uint32_t* out);
extern "C" int get_mcm_plist_int_rc(MCM* mcm, PropertyList* list, const char* key, uint32_t* out);
// Ticks and cycles both arrive as plain uint64_t, so the compiler will not notice if one is used
// for the other. Keep the variable's unit in step with the getter.
extern "C" int get_conditional_mcm_property_Tick_rc(MCM* mcm, PropertyList* list, const char* key,
                                                    uint64_t* out);
extern "C" int get_conditional_mcm_property_Cycle_rc(MCM* mcm, PropertyList* list, const char* key,
                                                     uint64_t* out);
extern "C" int get_mcm_plist_float_rc(MCM* mcm, PropertyList* list, const char* key, double* out);
extern "C" int get_mcm_plist_scaled_int_rc(MCM* mcm, PropertyList* list, const char* key,
                                           uint64_t base, uint64_t* out);
extern "C" int get_mcm_plist_boolean_rc(MCM* mcm, PropertyList* list, const char* key,
                                        uint32_t* out);
extern "C" int get_mcm_plist_cs_ReplaceMode_rc(MCM* mcm, PropertyList* list, const char* key,
                                               uint32_t* out);
// Returns 32 bits, whereas get_plist_int and get_cpu_plist_int return 64.
extern "C" uint32_t get_mcm_plist_int(MCM* mcm, PropertyList* list, const char* key);
extern "C" uint64_t get_mcm_plist_scaled_int(MCM* mcm, PropertyList* list, const char* key,
                                             uint64_t base);
extern "C" uint32_t get_mcm_plist_boolean(MCM* mcm, PropertyList* list, const char* key);
extern "C" uint32_t get_mcm_plist_cs_ReplaceMode(MCM* mcm, PropertyList* list, const char* key);
// A wider default is cut to 32 bits at the call: 4294967297 would arrive as 1.
extern "C" uint32_t get_mcm_plist_int_wd(MCM* mcm, PropertyList* list, const char* key,
                                         uint32_t default_value);
extern "C" uint64_t get_mcm_plist_scaled_int_wd(MCM* mcm, PropertyList* list, const char* key,
                                                uint64_t base, uint64_t default_value);

// Path lookups (walking a base path upwards).
extern "C" char* Config_Construct_Path(const char* first, ...);
// The walk meets the most specific setting first: with base "a/b/c", a key set under "a/b/c" is
// found before the same key under "a/b", and that before one under "a". As the walk can stop at
// any level, key_out gives the caller a place to receive a key; the caller owns that buffer and
// key_out_length must not exceed its real size.
extern "C" const char* Find_Property_Value(PropertyList* list, const char* base,
                                           const char* instance, char separator, const char* key,
                                           char* key_out, int key_out_length);
// This and the typed lookups below have no key_out, so a caller that must know the level at which
// the value was found needs Find_Property_Value.
extern "C" int Find_Property_int(PropertyList* list, const char* base, const char* instance,
                                 char separator, const char* key, uint32_t* out);
extern "C" int Find_Property_UINT32(PropertyList* list, const char* base, const char* instance,
                                    char separator, const char* key, uint32_t* out);
extern "C" int Find_Property_UINT64(PropertyList* list, const char* base, const char* instance,
                                    char separator, const char* key, uint64_t* out);
extern "C" int Find_Property_RegValue(PropertyList* list, const char* base, const char* instance,
                                      char separator, const char* key, uint64_t* out);
extern "C" int Find_Property_FieldVal(PropertyList* list, const char* base, const char* instance,
                                      char separator, const char* key, uint64_t* out);
extern "C" int Find_Property_PA(PropertyList* list, const char* base, const char* instance,
                                char separator, const char* key, uint64_t* out);
extern "C" int Find_Property_Boolean(PropertyList* list, const char* base, const char* instance,
                                     char separator, const char* key, uint32_t* out);
extern "C" int Find_Property_Frequency(PropertyList* list, const char* base, const char* instance,
                                       char separator, const char* key, FreqSpec* fs,
                                       InstanceLink* link);

// Machine-description (.mdf) files.
enum : int { MAX_NAME_VALUE_PAIRS = 256 };
// Pair i is names[i] with values[i], so the two arrays must be filled and moved together. With
// 8-byte pointers the struct takes 8 + 4 + 4 (padding) + 2 x 2048 = 4112 bytes, which matters when
// it is placed on a small stack.
struct name_value_pairs {
  // A text here does not prove that the file was read, because a failed search leaves its message
  // in the same field.
  char* source;  // the file's path, or "Unable to find <path>"
  // Slots 0 to count - 1 are in use, so count may reach 256 but the last valid index is 255. Check
  // for room before storing a pair.
  int32_t count;
  char* names[MAX_NAME_VALUE_PAIRS];
  char* values[MAX_NAME_VALUE_PAIRS];
};
extern "C" const char* Find_MDF_File(const char* name);
extern "C" void Add_Name_Value_Pairs_From_File(const char* path, name_value_pairs* pairs);
// Comes last: the names and values must not be read afterwards, so apply the pairs to the list
// first.
extern "C" void Free_Name_Value_Pairs(name_value_pairs* pairs);
extern "C" void Apply_Design_Specific_Properties(name_value_pairs* pairs, PropertyList* list);
// Needs only a name and a list, so the caller has no name_value_pairs to set up or free.
extern "C" void Find_MDF_and_Apply(const char* name, PropertyList* list);

// Units.
extern "C" int copy_configuration_data_from_another_unit(void** array, PropertyList* list,
                                                         const char* unit, int index);
