// The settings a machine reads from its property list, each with the values
// it can be built with (machine_settings.def), and the checks that
// `define machine` makes with them.
#pragma once

#include <cstddef>
#include <cstdint>

struct PropertyList;

enum Setting_Kind : uint8_t {
  SK_NUMBER,
  SK_SIZE,
  SK_FREQUENCY,
  SK_BOOLEAN,
  SK_BIT,
  SK_FLOAT,
  SK_MASK,
  SK_CHOICE,
  SK_TEXT,
};

enum : uint32_t {
  SF_UNIT = 0x1,     // also "<first word>/<n>/<rest>": one core's value
  SF_CPU = 0x2,      // also "cpu/<key>" and "cpu/<n>/<key>"
  SF_MCM = 0x4,      // also "MCM/<n>/<key>": one chip module's value
  SF_POW2 = 0x8,     // a power of two
  SF_ZERO = 0x10,    // 0 as well as the range
  SF_PAGE = 0x20,    // a multiple of 4K
  SF_UNREAD = 0x40,  // declared with a default, read by nothing
  SF_HZ = 0x80       // SK_FREQUENCY in Hz only, not a ratio of the base clock
};

struct Setting_Row {
  const char* key;
  Setting_Kind kind;
  uint64_t low;
  uint64_t high;
  uint32_t flags;
  const char* choices;  // SK_CHOICE: the words, separated by "|"
};

extern const Setting_Row machine_settings[];
extern const size_t machine_settings_count;

// The row that names the key (case ignored, unit and module forms included),
// or null.
const Setting_Row* Machine_Setting_Find(const char* key);
// Whether the row names keys of any name ("processor/mask/<register>").
bool Machine_Setting_Is_Wildcard(const Setting_Row* row);
// Checks a value against its row: 1, or 0 with why the value cannot be used
// ("is out of range: it must be from 1 to 8") written to `why`.
int Machine_Setting_Check_Value(const Setting_Row* row, const char* value, char* why, size_t size);
// The values a row allows, as the refusals say them ("a power of two from
// 16 to 4096", "one of LRU, RANDOM").
void Machine_Setting_Describe(const Setting_Row* row, char* out, size_t size);
// Checks every key of the list that a row names: 1, or 0 with the first
// refusal ("property KEY: 'VALUE' is ...") written to `why`.
int Machine_Settings_Check(PropertyList* list, char* why, size_t size);
// After a machine was built from the list: warns of each key set by the user
// (a visible entry) that no row names (a typo changes nothing), that names a
// register or option the machine does not have (asked through has_register
// for registers), or that nothing reads. Returns how many were named.
int Machine_Settings_Warn_Unknown(PropertyList* list, const char* machine,
                                  int (*has_register)(const char* name, void* context),
                                  void* context);
