// Typed configuration lookup: converters, unit, MCM and processor getters and
// path lookups over property lists.
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "foundation/alloc.h"
#include "foundation/hooks.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"

// ---- Converters ----

extern "C" int convert_plist_boolean(const char* name, const char* text, uint32_t* out) {
  // A null text means the property is absent: 0 comes back without a warning and *out keeps the
  // caller's value. The other converters treat null the same way, so an optional key costs no
  // message.
  if (!text) return 0;
  // Each word is lower case: a text equal to one ignoring case starts with
  // that word's letter through tolower, so only the words of that letter
  // are compared (machine creation converts some five hundred options).
  static constexpr struct {
    const char* word;
    uint32_t value;
  } words[] = {{"on", 1},  {"1", 1}, {"yes", 1}, {"true", 1},
               {"off", 0}, {"0", 0}, {"no", 0},  {"false", 0}};
  // The cast is needed because tolower is undefined for a negative char other than EOF. "OFF"
  // gives 'o' and is compared with "on" and "off" only; an empty text gives 0, matches no word and
  // ends in the warning.
  const int first = tolower((unsigned char)text[0]);
  for (const auto& w : words)
    if (first == w.word[0] && strcasecmp(text, w.word) == 0) {
      *out = w.value;
      return 1;
    }
  sim_do_warning(WARN_NORMAL, "%s: bad boolean value %s", name ? name : "", text);
  return 0;
}

extern "C" int convert_plist_int(const char* name, const char* text, uint64_t* out) {
  if (!text) return 0;
  int rc;
  uint64_t v = STRING2INT_rc(text, &rc);
  if (!rc) {
    sim_do_warning(WARN_NORMAL, "%s: bad integer value %s", name ? name : "", text);
    return 0;
  }
  *out = v;
  return 1;
}

extern "C" int convert_plist_Tick(const char* name, const char* text, uint64_t* out) {
  return convert_plist_int(name, text, out);
}

extern "C" int convert_plist_Cycle(const char* name, const char* text, uint64_t* out) {
  return convert_plist_int(name, text, out);
}

extern "C" int convert_plist_PA(const char* name, const char* text, uint64_t* out) {
  if (!text) return 0;
  int rc;
  uint64_t v = STRING2PA_rc(text, &rc);
  if (!rc) {
    sim_do_warning(WARN_NORMAL, "%s: bad address value %s", name ? name : "", text);
    return 0;
  }
  *out = v;
  return 1;
}

extern "C" int convert_plist_scaled_int(const char* name, const char* text, uint64_t base,
                                        uint64_t* out) {
  if (!text) return 0;
  int rc;
  uint64_t v = STRING2SCALED_INT_rc(text, &rc, base);
  if (!rc) {
    sim_do_warning(WARN_NORMAL, "%s: bad scaled integer value %s", name ? name : "", text);
    return 0;
  }
  *out = v;
  return 1;
}

extern "C" int convert_plist_float(const char* name, const char* text, double* out) {
  // Empty text and leading white space are refused here without a warning; strtod itself would
  // skip the white space.
  if (!text || !text[0] || isspace((unsigned char)text[0])) return 0;
  char* end = nullptr;
  double v = strtod(text, &end);
  // The whole text must be a number: "1.5x" stops at 'x' and is refused, as is "abc", where end
  // stays at the start.
  if (end == text || *end) {
    sim_do_warning(WARN_NORMAL, "%s: bad floating-point value %s", name ? name : "", text);
    return 0;
  }
  *out = v;
  return 1;
}

static const IDNamePair replace_modes[] = {
    {CS_REPLACE_LRU, "lru"},
    {CS_REPLACE_LRU, "perfect_lru"},
    {CS_REPLACE_FIFO, "fifo"},
    {CS_REPLACE_PSEUDO_LRU, "pseudo_lru"},
    {0, nullptr},
};

extern "C" int convert_plist_e_cs_ReplaceMode(const char* name, const char* text, uint32_t* out) {
  return convert_plist_name2id(name, text, replace_modes, out);
}

extern "C" int convert_plist_name2id(const char* name, const char* text, const IDNamePair* table,
                                     uint32_t* out) {
  if (!text) return 0;
  // 0xFFFFFFFF is the answer for no match, so a table cannot use it as an id.
  uint32_t id = Name2ID(table, text);
  if (id == 0xFFFFFFFFu) {
    sim_do_warning(WARN_NORMAL, "%s: unknown value %s", name ? name : "", text);
    return 0;
  }
  *out = id;
  return 1;
}

// ---- Whole-list getters ----

extern "C" uint32_t PropertyList__GetBoolean(PropertyList* list, const char* key) {
  // Absent, unreadable and a real zero all read as 0 here; a caller that must tell them apart
  // needs the converter's return value.
  uint32_t v = 0;
  return convert_plist_boolean(key, PropertyList__GetString(list, key), &v) ? v : 0;
}

extern "C" uint64_t PropertyList__GetUint64(PropertyList* list, const char* key) {
  uint64_t v = 0;
  return convert_plist_int(key, PropertyList__GetString(list, key), &v) ? v : 0;
}

extern "C" uint64_t get_plist_scaled_int(PropertyList* list, const char* key, uint64_t base) {
  uint64_t v = 0;
  return convert_plist_scaled_int(key, PropertyList__GetString(list, key), base, &v) ? v : 0;
}

extern "C" double get_plist_float(PropertyList* list, const char* key) {
  double v = 0.0;
  return convert_plist_float(key, PropertyList__GetString(list, key), &v) ? v : 0.0;
}

extern "C" uint32_t get_plist_name2id(PropertyList* list, const char* key,
                                      const IDNamePair* table) {
  // 0 can be a valid id, so failure is reported as 0xFFFFFFFF instead, the same value that Name2ID
  // gives for no match.
  uint32_t v = 0;
  return convert_plist_name2id(key, PropertyList__GetString(list, key), table, &v) ? v
                                                                                   : 0xFFFFFFFFu;
}

extern "C" int PropertyList__GetU64Pair(PropertyList* list, const char* key_a, uint64_t* a,
                                        const char* key_b, uint64_t* b) {
  const char* ta = PropertyList__GetString(list, key_a);
  const char* tb = PropertyList__GetString(list, key_b);
  if (ta && tb) {
    *a = 0;
    *b = 0;
    // Both conversions run before the results are combined, so two bad values give two warnings.
    // Each output was zeroed above and stays 0 if its own text is bad, while the other may still
    // be filled.
    int ok_a = convert_plist_int(key_a, ta, a);
    int ok_b = convert_plist_int(key_b, tb, b);
    return ok_a && ok_b;
  }
  // One key without the other draws a warning; with neither, 0 comes back silently. The outputs
  // are not touched in either case.
  if (ta || tb)
    sim_do_warning(WARN_NORMAL, "Need both %s (%s) and %s (%s)", key_a, ta ? ta : "(null)", key_b,
                   tb ? tb : "(null)");
  return 0;
}

// ---- Unit getters ----

static const char* lookup_joined(PropertyList* list, std::initializer_list<const char*> pieces) {
  char key[256];
  return PropertyList__GetString(list, join_strings(key, sizeof key, pieces));
}

// The lookup chain; `visited` holds the indices already tried through dup links.
static const char* unit_lookup(PropertyList* list, const char* unit, int index, const char* key,
                               std::string& visited) {
  // Tries the numbered key, then the dup target, then the unit-wide key. For unit "L2", index 3,
  // key "size" and "L2/3/dup" set to 1, the order is L2/3/size, L2/1/size, L2/size. The bare
  // "size" is not tried when a unit is given. A negative index goes straight to the last step.
  if (index >= 0) {
    const char* dup;
    if (unit) {
      Decimal_Text number(index);
      const char* v = key ? lookup_joined(list, {unit, "/", number.text, "/", key})
                          : lookup_joined(list, {unit, "/", number.text});
      if (v) return v;
      dup = lookup_joined(list, {unit, "/", number.text, "/dup"});
    } else {
      // Without a unit no numbered key is tried, only the dup link; the key itself is looked up at
      // the end.
      dup = lookup_joined(list, {Decimal_Text(index).text, "/dup"});
    }
    int rc;
    // rc is set only when there is a dup text, so the test below must look at dup first.
    uint64_t d = dup ? STRING2INT_rc_silent(dup, &rc) : 0;
    // The bound keeps the cast to int from turning negative, which would be taken as no index.
    if (dup && rc && d <= 0x7FFFFFFF) {
      // Commas on both sides keep 1 from matching inside ",12,". If 3 dups 1 and 1 dups 3, the
      // second visit to 3 is found in visited and the chain ends there.
      std::string mark = "," + std::to_string(d) + ",";
      if (visited.find(mark) == std::string::npos) {
        visited += mark;
        if (const char* v = unit_lookup(list, unit, (int)d, key, visited)) return v;
      }
    }
  }
  // With a null key the unit's own entry is read: "L2/3" above, "L2" here.
  if (unit)
    return key ? lookup_joined(list, {unit, "/", key}) : PropertyList__GetString(list, unit);
  return key ? PropertyList__GetString(list, key) : nullptr;
}

extern "C" const char* get_plist_string(PropertyList* list, const char* unit, int index,
                                        const char* key) {
  if (!list) return nullptr;
  // The starting index counts as visited, so a unit that dups itself does not recurse.
  std::string visited = index >= 0 ? "," + std::to_string(index) + "," : "";
  return unit_lookup(list, unit, index, key, visited);
}

// Builds the name shown in warnings, such as "L2/3/size". It is the key that was asked for, even
// when the value came through a dup link or from the unit-wide key.
static std::string unit_key_name(const char* unit, int index, const char* key) {
  std::string s;
  if (unit) s += std::string(unit) + "/";
  if (index >= 0) s += std::to_string(index) + "/";
  if (key) s += key;
  return s;
}

extern "C" uint64_t get_plist_int(PropertyList* list, const char* unit, int index,
                                  const char* key) {
  return get_plist_int_wd(list, unit, index, key, 0);
}

extern "C" uint64_t get_plist_int_wd(PropertyList* list, const char* unit, int index,
                                     const char* key, uint64_t default_value) {
  // The default comes back both when no value is found, silently, and when the text is unreadable,
  // after a warning.
  uint64_t v = default_value;
  return convert_plist_int(unit_key_name(unit, index, key).c_str(),
                           get_plist_string(list, unit, index, key), &v)
             ? v
             : default_value;
}

extern "C" uint64_t get_plist_scaled_int_wd(PropertyList* list, const char* unit, int index,
                                            const char* key, uint64_t base,
                                            uint64_t default_value) {
  uint64_t v = default_value;
  return convert_plist_scaled_int(unit_key_name(unit, index, key).c_str(),
                                  get_plist_string(list, unit, index, key), base, &v)
             ? v
             : default_value;
}

extern "C" double get_plist_float_wd(PropertyList* list, const char* unit, int index,
                                     const char* key, double default_value) {
  double v = default_value;
  return convert_plist_float(unit_key_name(unit, index, key).c_str(),
                             get_plist_string(list, unit, index, key), &v)
             ? v
             : default_value;
}

extern "C" uint32_t get_plist_boolean(PropertyList* list, const char* unit, int index,
                                      const char* key) {
  uint32_t v = 0;
  return convert_plist_boolean(unit_key_name(unit, index, key).c_str(),
                               get_plist_string(list, unit, index, key), &v)
             ? v
             : 0;
}

// A bit reads a boolean word or a number (non-zero is 1).
static int convert_bit(const char* name, const char* text, uint32_t* out) {
  if (!text) return 0;
  uint32_t b;
  // Words go first: "yes" is settled here, while "12" is no boolean word and falls through to the
  // number below.
  if (convert_plist_boolean(name, text, &b)) {
    *out = b;
    return 1;
  }
  uint64_t n;
  // The number is tested as 64 bits, so 0x100000000 gives 1 although its low half is zero.
  if (convert_plist_int(name, text, &n)) {
    *out = n != 0;
    return 1;
  }
  return 0;
}

extern "C" uint32_t get_plist_bit(PropertyList* list, const char* unit, int index,
                                  const char* key) {
  return get_plist_bit_wd(list, unit, index, key, 0);
}

extern "C" uint32_t get_plist_bit_wd(PropertyList* list, const char* unit, int index,
                                     const char* key, uint32_t default_value) {
  uint32_t v;
  return convert_bit(unit_key_name(unit, index, key).c_str(),
                     get_plist_string(list, unit, index, key), &v)
             ? v
             : default_value;
}

// Gives each key the value that get_plist_bit with a null unit would give it, but follows the dup
// links once for the whole batch instead of once per key.
extern "C" void get_plist_bits(PropertyList* list, int index, const char* const* keys,
                               uint32_t count, uint32_t* out) {
  if (!list) {
    for (uint32_t i = 0; i < count; i++) out[i] = 0;
    return;
  }
  // Without a unit the dup links of the index lead to no key of their own:
  // every key's value is its global one, whatever the links say. They are
  // still read, as each single look-up reads them.
  if (index >= 0) {
    std::string visited = "," + std::to_string(index) + ",";
    unit_lookup(list, nullptr, index, nullptr, visited);
  }
  // The prefix, such as "3/", is built once, and a key is appended to it only when there is a text
  // to convert; the name serves warnings alone.
  std::string name = unit_key_name(nullptr, index, "");
  const size_t prefix = name.size();
  for (uint32_t i = 0; i < count; i++) {
    const char* text = PropertyList__GetString(list, keys[i]);
    uint32_t v = 0;
    if (text) {
      name.resize(prefix);
      name += keys[i];
      if (!convert_bit(name.c_str(), text, &v)) v = 0;
    }
    out[i] = v;
  }
}

extern "C" uint32_t get_plist_enum(PropertyList* list, const char* unit, int index, const char* key,
                                   const IDNamePair* table) {
  return get_plist_enum_wd(list, unit, index, key, table, 0);
}

extern "C" uint32_t get_plist_enum_wd(PropertyList* list, const char* unit, int index,
                                      const char* key, const IDNamePair* table,
                                      uint32_t default_value) {
  uint32_t v;
  return convert_plist_name2id(unit_key_name(unit, index, key).c_str(),
                               get_plist_string(list, unit, index, key), table, &v)
             ? v
             : default_value;
}

extern "C" const char* ROM_file_name(PropertyList* list, const char* unit, int index) {
  // The first key runs through the whole chain before the second is tried, so a unit-wide
  // "ROM/file_name" beats a "ROM_file" set for this very index.
  const char* name = get_plist_string(list, unit, index, "ROM/file_name");
  return name ? name : get_plist_string(list, unit, index, "ROM_file");
}

// ---- MCM and processor getters ----

extern "C" const char* get_mcm_plist_string(MCM* mcm, PropertyList* list, const char* key) {
  if (mcm) {
    // Without the hook the MCM counts as number 0. For number 2 and key "size", "MCM/2/size" is
    // tried before the plain "size".
    uint32_t n = foundation_hooks.mcm_number ? foundation_hooks.mcm_number(mcm) : 0;
    if (const char* v = lookup_joined(list, {"MCM/", Decimal_Text((int)n).text, "/", key}))
      return v;
  }
  return PropertyList__GetString(list, key);
}

extern "C" const char* get_cpu_plist_string(ProcessorState* processor, PropertyList* list,
                                            const char* key) {
  // Stays null without a processor or without the hook, and get_mcm_plist_string then goes
  // straight to the plain key. For core 1 in MCM 0 the full order is CPU/1/key, MCM/0/key, key,
  // the narrowest setting first.
  MCM* mcm = nullptr;
  if (processor) {
    uint32_t id =
        foundation_hooks.processor_core_id ? foundation_hooks.processor_core_id(processor) : 0;
    if (const char* v = lookup_joined(list, {"CPU/", Decimal_Text((int)id).text, "/", key}))
      return v;
    if (foundation_hooks.processor_mcm) mcm = foundation_hooks.processor_mcm(processor);
  }
  return get_mcm_plist_string(mcm, list, key);
}

extern "C" uint64_t get_cpu_plist_int(ProcessorState* processor, PropertyList* list,
                                      const char* key) {
  // Warnings name the plain key, not the CPU or MCM path under which the text was found.
  uint64_t v = 0;
  return convert_plist_int(key, get_cpu_plist_string(processor, list, key), &v) ? v : 0;
}

extern "C" uint32_t get_cpu_plist_boolean(ProcessorState* processor, PropertyList* list,
                                          const char* key) {
  uint32_t v = 0;
  return convert_plist_boolean(key, get_cpu_plist_string(processor, list, key), &v) ? v : 0;
}

extern "C" uint32_t get_cpu_plist_name2id(ProcessorState* processor, PropertyList* list,
                                          const char* key, const IDNamePair* table) {
  uint32_t v = 0;
  return convert_plist_name2id(key, get_cpu_plist_string(processor, list, key), table, &v)
             ? v
             : 0xFFFFFFFFu;
}

// The getters ending in _rc pass on whether the conversion succeeded, so a caller can tell a
// missing or bad value from a real 0; *out is written only on success.
extern "C" int get_conditional_mcm_property_uint64_t_rc(MCM* mcm, PropertyList* list,
                                                        const char* key, uint64_t* out) {
  return convert_plist_int(key, get_mcm_plist_string(mcm, list, key), out);
}

extern "C" int get_conditional_mcm_property_int_rc(MCM* mcm, PropertyList* list, const char* key,
                                                   uint32_t* out) {
  // Parsed as 64 bits and narrowed afterwards: 0x100000005 arrives as 5.
  uint64_t v;
  if (!convert_plist_int(key, get_mcm_plist_string(mcm, list, key), &v)) return 0;
  *out = (uint32_t)v;
  return 1;
}

extern "C" int get_mcm_plist_int_rc(MCM* mcm, PropertyList* list, const char* key, uint32_t* out) {
  return get_conditional_mcm_property_int_rc(mcm, list, key, out);
}

extern "C" int get_conditional_mcm_property_Tick_rc(MCM* mcm, PropertyList* list, const char* key,
                                                    uint64_t* out) {
  return convert_plist_Tick(key, get_mcm_plist_string(mcm, list, key), out);
}

extern "C" int get_conditional_mcm_property_Cycle_rc(MCM* mcm, PropertyList* list, const char* key,
                                                     uint64_t* out) {
  return convert_plist_Cycle(key, get_mcm_plist_string(mcm, list, key), out);
}

extern "C" int get_mcm_plist_float_rc(MCM* mcm, PropertyList* list, const char* key, double* out) {
  return convert_plist_float(key, get_mcm_plist_string(mcm, list, key), out);
}

extern "C" int get_mcm_plist_scaled_int_rc(MCM* mcm, PropertyList* list, const char* key,
                                           uint64_t base, uint64_t* out) {
  return convert_plist_scaled_int(key, get_mcm_plist_string(mcm, list, key), base, out);
}

extern "C" int get_mcm_plist_boolean_rc(MCM* mcm, PropertyList* list, const char* key,
                                        uint32_t* out) {
  return convert_plist_boolean(key, get_mcm_plist_string(mcm, list, key), out);
}

extern "C" int get_mcm_plist_cs_ReplaceMode_rc(MCM* mcm, PropertyList* list, const char* key,
                                               uint32_t* out) {
  return convert_plist_e_cs_ReplaceMode(key, get_mcm_plist_string(mcm, list, key), out);
}

extern "C" uint32_t get_mcm_plist_int(MCM* mcm, PropertyList* list, const char* key) {
  uint32_t v = 0;
  return get_mcm_plist_int_rc(mcm, list, key, &v) ? v : 0;
}

extern "C" uint64_t get_mcm_plist_scaled_int(MCM* mcm, PropertyList* list, const char* key,
                                             uint64_t base) {
  uint64_t v = 0;
  return get_mcm_plist_scaled_int_rc(mcm, list, key, base, &v) ? v : 0;
}

extern "C" uint32_t get_mcm_plist_boolean(MCM* mcm, PropertyList* list, const char* key) {
  uint32_t v = 0;
  return get_mcm_plist_boolean_rc(mcm, list, key, &v) ? v : 0;
}

extern "C" uint32_t get_mcm_plist_cs_ReplaceMode(MCM* mcm, PropertyList* list, const char* key) {
  uint32_t v = 0;
  return get_mcm_plist_cs_ReplaceMode_rc(mcm, list, key, &v) ? v : 0;
}

extern "C" uint32_t get_mcm_plist_int_wd(MCM* mcm, PropertyList* list, const char* key,
                                         uint32_t default_value) {
  // Written only when the call returns 1; otherwise the default is used and this is not read.
  uint32_t v;
  return get_mcm_plist_int_rc(mcm, list, key, &v) ? v : default_value;
}

extern "C" uint64_t get_mcm_plist_scaled_int_wd(MCM* mcm, PropertyList* list, const char* key,
                                                uint64_t base, uint64_t default_value) {
  uint64_t v;
  return get_mcm_plist_scaled_int_rc(mcm, list, key, base, &v) ? v : default_value;
}

// ---- Path lookups ----

extern "C" char* Config_Construct_Path(const char* first, ...) {
  if (!first) return nullptr;
  std::string path = first;
  va_list ap;
  va_start(ap, first);
  // The parts must end with a null pointer of type const char*, the only end mark the loop has.
  // "a", "b", null gives "a/b".
  while (const char* part = va_arg(ap, const char*)) {
    path += '/';
    path += part;
  }
  va_end(ap);
  // The result is a tracked copy that the caller owns and gives back with forget_string.
  return remember_string(path.c_str(), __FILE__, __LINE__);
}

extern "C" const char* Find_Property_Value(PropertyList* list, const char* base,
                                           const char* instance, char separator, const char* key,
                                           char* key_out, int key_out_length) {
  const std::string sep(1, separator);
  std::string parent;
  bool has_parent = false;
  if (instance) {
    // Only the last component is cut off: instance "n0.c1.t2" with separator '.' has the parent
    // "n0.c1". An instance without a separator has no parent step.
    const char* last = strrchr(instance, separator);
    if (last) {
      parent.assign(instance, (size_t)(last - instance));
      has_parent = true;
    }
  }
  const std::string k = key ? key : "";
  std::string found_key;
  const char* value = nullptr;
  // Does nothing once a value is found, so the attempts can be listed in order of preference and
  // the first hit stands.
  auto attempt = [&](const std::string& candidate) {
    if (value) return;
    if (const char* v = PropertyList__GetString(list, candidate.c_str())) {
      value = v;
      found_key = candidate;
    }
  };
  if (!base) {
    if (instance) attempt(std::string(instance) + sep + k);
    if (has_parent) attempt(parent + sep + k);
    attempt(k);
  } else {
    std::string b = base;
    // With base "x.y", instance "a.b", key "k" and separator '.', the order is x.y.a.b.k, x.y.a.k,
    // x.y.k, then x.a.b.k, x.a.k, x.k. The loop ends at the first hit or when the base has no
    // separator left, so the plain "k" is not tried here, unlike in the branch above.
    for (;;) {
      if (instance) attempt(b + sep + instance + sep + k);
      if (has_parent) attempt(b + sep + parent + sep + k);
      attempt(b + sep + k);
      if (value) break;
      size_t cut = b.rfind(separator);
      if (cut == std::string::npos) break;
      b.erase(cut);
    }
  }
  if (key_out && key_out_length > 0)
    strncpy(key_out, value ? found_key.c_str() : "", (size_t)key_out_length);
  return value;
}

namespace {
// What Find_Property_Value finds for a key, with the key it was found under
// (terminated, for messages).
struct FoundProperty {
  char key[1024];
  const char* text;
  FoundProperty(PropertyList* list, const char* base, const char* instance, char separator,
                const char* wanted) {
    text = Find_Property_Value(list, base, instance, separator, wanted, key, sizeof key);
    // strncpy leaves no terminator when the key fills the buffer, so the last byte is set here. A
    // longer key is cut to 1023 characters for messages, while text is not affected.
    key[sizeof key - 1] = '\0';
  }
};

// A 32-bit number; WARN_WIDE names a value that does not fit.
int find_property_word(PropertyList* list, const char* base, const char* instance, char separator,
                       const char* key, uint32_t* out, bool warn_wide) {
  // A missing key clears *out; a text that does not parse leaves it as it was. The return value is
  // 0 in both cases.
  FoundProperty found(list, base, instance, separator, key);
  if (!found.text) {
    *out = 0;
    return 0;
  }
  uint64_t v;
  if (!convert_plist_int(found.key, found.text, &v)) return 0;
  // The warning does not stop the store below, which keeps the low 32 bits: 0x100000005 gives 5
  // with or without warn_wide.
  if (warn_wide && v >> 32)
    sim_do_warning(WARN_NORMAL, "%s: value 0x%lX does not fit 32 bits", found.key,
                   (unsigned long)v);
  *out = (uint32_t)v;
  return 1;
}
}  // namespace

extern "C" int Find_Property_int(PropertyList* list, const char* base, const char* instance,
                                 char separator, const char* key, uint32_t* out) {
  return find_property_word(list, base, instance, separator, key, out, false);
}

extern "C" int Find_Property_UINT32(PropertyList* list, const char* base, const char* instance,
                                    char separator, const char* key, uint32_t* out) {
  return find_property_word(list, base, instance, separator, key, out, true);
}

extern "C" int Find_Property_UINT64(PropertyList* list, const char* base, const char* instance,
                                    char separator, const char* key, uint64_t* out) {
  FoundProperty found(list, base, instance, separator, key);
  uint64_t v;
  // Here a missing key and an unreadable text both clear *out, unlike in find_property_word.
  if (!found.text || !convert_plist_int(found.key, found.text, &v)) {
    *out = 0;
    return 0;
  }
  *out = v;
  return 1;
}

extern "C" int Find_Property_RegValue(PropertyList* list, const char* base, const char* instance,
                                      char separator, const char* key, uint64_t* out) {
  return Find_Property_UINT64(list, base, instance, separator, key, out);
}

extern "C" int Find_Property_FieldVal(PropertyList* list, const char* base, const char* instance,
                                      char separator, const char* key, uint64_t* out) {
  return Find_Property_UINT64(list, base, instance, separator, key, out);
}

extern "C" int Find_Property_PA(PropertyList* list, const char* base, const char* instance,
                                char separator, const char* key, uint64_t* out) {
  return Find_Property_UINT64(list, base, instance, separator, key, out);
}

extern "C" int Find_Property_Boolean(PropertyList* list, const char* base, const char* instance,
                                     char separator, const char* key, uint32_t* out) {
  FoundProperty found(list, base, instance, separator, key);
  if (!found.text) {
    *out = 0;
    return 0;
  }
  return convert_plist_boolean(found.key, found.text, out);
}

extern "C" int Find_Property_Frequency(PropertyList* list, const char* base, const char* instance,
                                       char separator, const char* key, FreqSpec* fs,
                                       InstanceLink* link) {
  FoundProperty found(list, base, instance, separator, key);
  // Reading a frequency is left to the hook; without it the property counts as missing and fs is
  // not touched. Only an answer of exactly 1 from the hook is a success.
  if (!found.text || !foundation_hooks.convert_frequency) return 0;
  return foundation_hooks.convert_frequency(link, found.key, found.text, fs) == 1;
}

// ---- Units ----

extern "C" int copy_configuration_data_from_another_unit(void** array, PropertyList* list,
                                                         const char* unit, int index) {
  // With a unit given, the lookup falls back to the unit-wide key, so "L2/dup" serves each index
  // that has no dup of its own.
  if (const char* dup = get_plist_string(list, unit, index, "dup")) {
    int rc;
    int64_t d = (int64_t)STRING2INT_rc_silent(dup, &rc);
    // An unreadable dup counts as 0 and so points at the first entry.
    if (!rc) d = 0;
    // The array has to be filled in rising index order, since array[d] is usable only once it is
    // set. Index 2 with dup 5 panics here.
    if (d > index) sim_do_panic(__FILE__, __LINE__, "Cannot dup a later config");
    // A dup of the unit itself is no copy and falls through to the test for a configuration of its
    // own.
    if (d != index && d >= 0) {
      // Copies the pointer, not the object: both slots then share one configuration, which matters
      // to whoever releases the array.
      array[index] = array[d];
      return 1;
    }
  }
  // With a unit and an index, this is looked up without dup links or the unit-wide fallback:
  // "L2/configured" says nothing about index 3. Only the presence of the key counts, not its
  // value.
  const char* configured;
  if (!unit)
    configured = PropertyList__GetString(list, "configured");
  else if (index < 0)
    configured = lookup_joined(list, {unit, "/configured"});
  else
    configured = lookup_joined(list, {unit, "/", Decimal_Text(index).text, "/configured"});
  // A later index with no entry of its own shares entry 0, which therefore has to be filled first.
  if (!configured && index >= 1) {
    array[index] = array[0];
    return 1;
  }
  // Nothing was copied, so array[index] is still the caller's to build.
  return 0;
}
