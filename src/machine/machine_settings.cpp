// The settings table and the checks of `define machine`: every key of a
// machine's property list that the table names must hold a value the machine
// can be built with; a key the user set that nothing names nor reads is
// reported, since it changes nothing.
#include "machine/machine_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "foundation/property_list.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"

const Setting_Row machine_settings[] = {
#define SETTING(key, kind, low, high, flags, choices) {key, kind, low, high, flags, choices},
#include "machine/machine_settings.def"
#undef SETTING
};
const size_t machine_settings_count = sizeof machine_settings / sizeof machine_settings[0];

namespace {

// ---------------------------------------------------------------------------
// Keys.

struct Key_Form {
  std::string pattern;  // "#" a number, a last "*" any name
  const Setting_Row* row;
  bool wildcard;
};

// Each row's key and the unit and module forms its flags allow; the forms of
// rows without "*" come first, so a named key wins over a wildcard.
const std::vector<Key_Form>& key_forms() {
  static const std::vector<Key_Form> forms = [] {
    std::vector<Key_Form> out;
    for (int pass = 0; pass < 2; pass++)
      for (size_t i = 0; i < machine_settings_count; i++) {
        const Setting_Row& r = machine_settings[i];
        bool wildcard = strchr(r.key, '*') != nullptr;
        if (wildcard != (pass == 1)) continue;
        std::string key = r.key;
        out.push_back({key, &r, wildcard});
        if (r.flags & SF_UNIT) {
          size_t slash = key.find('/');
          if (slash != std::string::npos)
            out.push_back({key.substr(0, slash) + "/#" + key.substr(slash), &r, wildcard});
        }
        if (r.flags & SF_CPU) {
          out.push_back({"cpu/" + key, &r, wildcard});
          out.push_back({"cpu/#/" + key, &r, wildcard});
        }
        if (r.flags & SF_MCM) out.push_back({"MCM/#/" + key, &r, wildcard});
      }
    return out;
  }();
  return forms;
}

bool all_digits(const char* s, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The most components a form has (a key's own and the two of "cpu/#/" or
// "MCM/#/" before them) is below this, so a key is split into so many at most.
constexpr size_t most_components = 8;
constexpr size_t components_of(const char* key) {
  size_t n = 1;
  for (; *key; key++) n += *key == '/';
  return n;
}
constexpr bool keys_are_shallow() {
  constexpr const char* keys[] = {
#define SETTING(key, kind, low, high, flags, choices) key,
#include "machine/machine_settings.def"
#undef SETTING
  };
  for (const char* key : keys)
    if (components_of(key) + 2 >= most_components) return false;
  return true;
}
static_assert(keys_are_shallow(), "a setting's key has more components than find_form splits");

// The forms indexed by their components, so that a key is found by a few hash
// look-ups instead of a match against every form (a machine's list holds
// thousands of keys, most of them options and registers that only the
// wildcards at the end of the forms name).
//
// A component is written "L<word>" (a word, lower case) or "D" (a number where
// the pattern says "#"), so that a key's literal "#" is no number. A pattern's
// component "a|b" gives one entry per word; an empty component matches
// nothing. A form whose last component is "*" is indexed by the components
// before it and matches a key with more after them. Each entry keeps the first
// form that gives it: the scan's first match is the lowest form index among
// all the entries a key hits.
struct Text_Hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using Form_Map = std::unordered_map<std::string, uint32_t, Text_Hash, std::equal_to<>>;

struct Form_Index {
  Form_Map whole;                                // a whole key
  Form_Map prefix;                               // the components before "*"
  std::unordered_set<std::string> number_words;  // words of the patterns that are numbers
  size_t whole_depth = 0;                        // components of the longest whole form
  size_t prefix_depth = 0;                       // components of the longest prefix
};

void lower_into(std::string& out, const char* s, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char c = s[i];
    out += (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
  }
}

// Every encoding of the components, joined by "/", added with the form index.
void add_products(Form_Map& map, const std::vector<std::vector<std::string>>& parts, size_t at,
                  std::string& path, uint32_t index) {
  if (at == parts.size()) {
    map.emplace(path, index);
    return;
  }
  for (const std::string& part : parts[at]) {
    size_t mark = path.size();
    if (at) path += '/';
    path += part;
    add_products(map, parts, at + 1, path, index);
    path.resize(mark);
  }
}

const Form_Index& form_index() {
  static const Form_Index index = [] {
    Form_Index out;
    const std::vector<Key_Form>& forms = key_forms();
    for (size_t i = 0; i < forms.size(); i++) {
      const std::string& pattern = forms[i].pattern;
      std::vector<std::vector<std::string>> parts;
      bool rest = false;
      bool never = false;
      for (size_t at = 0;;) {
        size_t slash = pattern.find('/', at);
        size_t end = slash == std::string::npos ? pattern.size() : slash;
        std::string component = pattern.substr(at, end - at);
        if (component == "*" && slash == std::string::npos) {
          rest = true;
          break;
        }
        std::vector<std::string> words;
        if (component == "#") {
          words.push_back("D");
        } else if (component.empty()) {
          never = true;
        } else {
          for (size_t w = 0;;) {
            size_t bar = component.find('|', w);
            size_t wend = bar == std::string::npos ? component.size() : bar;
            std::string word = "L";
            lower_into(word, component.data() + w, wend - w);
            if (all_digits(component.data() + w, wend - w))
              out.number_words.insert(component.substr(w, wend - w));
            words.push_back(word);
            if (bar == std::string::npos) break;
            w = bar + 1;
          }
        }
        parts.push_back(words);
        if (slash == std::string::npos) break;
        at = slash + 1;
      }
      if (never) continue;
      std::string path;
      if (rest) {
        add_products(out.prefix, parts, 0, path, (uint32_t)i);
        if (parts.size() > out.prefix_depth) out.prefix_depth = parts.size();
      } else {
        add_products(out.whole, parts, 0, path, (uint32_t)i);
        if (parts.size() > out.whole_depth) out.whole_depth = parts.size();
      }
    }
    return out;
  }();
  return index;
}

const Key_Form* find_form(const char* key) {
  if (!key) return nullptr;
  const Form_Index& index = form_index();
  // The components no form is deeper than, and how many the key has.
  constexpr size_t most = most_components;
  std::string_view components[most];
  size_t count = 0;
  for (const char* k = key;; count++) {
    const char* slash = strchr(k, '/');
    if (count < most) components[count] = {k, slash ? (size_t)(slash - k) : strlen(k)};
    if (!slash) break;
    k = slash + 1;
  }
  count++;
  size_t depth = std::min({std::max(index.whole_depth, index.prefix_depth), count, most});
  // A number is "D", or also the word where a pattern has that number as a
  // word: one encoding of the key per choice.
  uint32_t either = 0;
  for (size_t i = 0; i < depth; i++)
    if (all_digits(components[i].data(), components[i].size()) &&
        index.number_words.count(std::string(components[i])))
      either |= 1u << i;
  constexpr uint32_t none = UINT32_MAX;
  uint32_t best = none;
  std::string path;
  path.reserve(strlen(key) + 2 * most);
  size_t ends[most];  // where each component's encoding ends
  for (uint32_t choice = either;; choice = (choice - 1) & either) {
    path.clear();
    for (size_t i = 0; i < depth; i++) {
      std::string_view c = components[i];
      if (i) path += '/';
      if (!(choice & (1u << i)) && all_digits(c.data(), c.size())) {
        path += 'D';
      } else {
        path += 'L';
        lower_into(path, c.data(), c.size());
      }
      ends[i] = path.size();
    }
    auto consider = [&](const Form_Map& map, std::string_view encoded) {
      auto it = map.find(encoded);
      if (it != map.end() && it->second < best) best = it->second;
    };
    if (count <= index.whole_depth) consider(index.whole, path);
    // "*" after n components stands for the rest of the key, when there is
    // one: the text after the n-th "/" (the whole key for n = 0).
    for (size_t n = 0; n <= index.prefix_depth && n < count; n++) {
      const char* rest = n ? components[n].data() : key;
      if (*rest == 0) continue;
      consider(index.prefix, std::string_view(path).substr(0, n ? ends[n - 1] : 0));
    }
    if (choice == 0) break;
  }
  return best == none ? nullptr : &key_forms()[best];
}

// ---------------------------------------------------------------------------
// Values.

bool is_blank(const char* t) { return !t || !*t; }

// A number with an optional run of scale letters (K, M, G, T, P), each a
// power of `base`; false when it is not one or does not fit 64 bits.
bool read_scaled(const char* text, uint64_t base, uint64_t* out) {
  int rc = 0;
  uint64_t check = STRING2SCALED_INT_rc_warn(text, &rc, base, 0);
  if (!rc) return false;
  size_t n = strlen(text);
  size_t digits = n;
  while (digits > 0 && strchr("kmgtpKMGTP", text[digits - 1])) digits--;
  std::string number(text, digits);
  uint64_t v = STRING2INT_rc_silent(number.c_str(), &rc);
  if (!rc || number.empty()) return false;
  for (size_t i = digits; i < n; i++) {
    int power = 1 + (int)(strchr("kmgtp", tolower((unsigned char)text[i])) - "kmgtp");
    while (power--)
      if (__builtin_mul_overflow(v, base, &v)) return false;
  }
  *out = v;
  return v == check;
}

bool read_number(const char* text, uint64_t* out) {
  int rc = 0;
  uint64_t v = STRING2INT_rc_silent(text, &rc);
  if (!rc || is_blank(text)) return false;
  *out = v;
  return true;
}

bool read_boolean(const char* text, uint32_t* out) {
  return !is_blank(text) && convert_plist_boolean(nullptr, text, out);
}

// A ratio of the base clock as the frequency readers take it: n or n/d,
// optionally followed by "*" and anything; each term at least 1.
constexpr long MAX_RATIO_TERM = 65536;
bool read_ratio(const char* text) {
  char* end = nullptr;
  errno = 0;
  long n = strtol(text, &end, 0);
  if (end == text || errno) return false;
  long d = 1;
  if (*end == '/') {
    const char* start = end + 1;
    d = strtol(start, &end, 0);
    if (end == start || errno) return false;
  }
  if (*end != '\0' && *end != '*') return false;
  return n >= 1 && d >= 1 && n <= MAX_RATIO_TERM && d <= MAX_RATIO_TERM;
}

bool is_ratio(const char* text) { return strchr(text, '/') || strchr(text, '*'); }

bool in_range(const Setting_Row* row, uint64_t v) {
  if (v == 0 && (row->flags & SF_ZERO)) return true;
  if (v < row->low || v > row->high) return false;
  if ((row->flags & SF_POW2) && (v & (v - 1)) != 0) return false;
  if ((row->flags & SF_PAGE) && (v & 4095) != 0) return false;
  return true;
}

void append(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void append(char* out, size_t size, const char* format, ...) {
  size_t used = strnlen(out, size);
  if (used + 1 >= size) return;
  va_list ap;
  va_start(ap, format);
  vsnprintf(out + used, size - used, format, ap);
  va_end(ap);
}

// A bound in the notation of its kind.
void append_bound(char* out, size_t size, Setting_Kind kind, uint64_t v) {
  static const char* const binary[] = {"", "K", "M", "G", "T", "P"};
  static const char* const decimal[] = {"Hz", "KHz", "MHz", "GHz"};
  if (kind == SK_SIZE) {
    int k = 0;
    while (k < 5 && v != 0 && v % 1024 == 0) {
      v /= 1024;
      k++;
    }
    append(out, size, "%lu%s", (unsigned long)v, binary[k]);
  } else if (kind == SK_FREQUENCY) {
    int k = 0;
    while (k < 3 && v != 0 && v % 1000 == 0) {
      v /= 1000;
      k++;
    }
    append(out, size, "%lu%s", (unsigned long)v, decimal[k]);
  } else if (v > 0xFFFFFFFFull) {
    append(out, size, "0x%lX", (unsigned long)v);
  } else {
    append(out, size, "%lu", (unsigned long)v);
  }
}

// What a malformed value of the kind is not, with the notation it takes.
const char* kind_text(const Setting_Row* row) {
  switch (row->kind) {
    case SK_NUMBER:
    case SK_MASK:
    case SK_FLOAT:
      return "not a number";
    case SK_SIZE:
      return "not a size (a number with an optional K, M, G, T or P)";
    case SK_FREQUENCY:
      return (row->flags & SF_HZ)
                 ? "not a frequency (Hz with an optional K, M or G)"
                 : "not a frequency (Hz with an optional K, M or G, or a ratio n/d of the base "
                   "clock)";
    case SK_BOOLEAN:
    case SK_BIT:
      return "not a boolean";
    case SK_CHOICE:
    case SK_TEXT:
      break;
  }
  return "not a value";
}

// The words a choice allows, separated by "|".
std::string choice_words(const Setting_Row* row) {
  const char* choices = row->choices ? row->choices : "";
  if (strcmp(choices, SN_PROCESSOR_TYPES) != 0) return choices;
  std::string words;
  for (const IDNamePair* p = Processor_Name_and_Type; p->name; p++)
    words += (words.empty() ? "" : "|") + std::string(p->name);
  return words;
}

// Levenshtein distance, case ignored, of two short keys.
size_t key_distance(const char* a, const char* b) {
  size_t n = strlen(a), m = strlen(b);
  std::vector<size_t> row(m + 1);
  for (size_t j = 0; j <= m; j++) row[j] = j;
  for (size_t i = 1; i <= n; i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= m; j++) {
      size_t above = row[j];
      bool same = tolower((unsigned char)a[i - 1]) == tolower((unsigned char)b[j - 1]);
      size_t best = diagonal + (same ? 0 : 1);
      if (above + 1 < best) best = above + 1;
      if (row[j - 1] + 1 < best) best = row[j - 1] + 1;
      row[j] = best;
      diagonal = above;
    }
  }
  return row[m];
}

// The named setting nearest a mistyped key, or null when none is near.
const char* nearest_setting(const char* key) {
  const char* best = nullptr;
  size_t best_distance = 3;  // two edits at most
  for (size_t i = 0; i < machine_settings_count; i++) {
    const char* k = machine_settings[i].key;
    if (strpbrk(k, "#*") || (machine_settings[i].flags & SF_UNREAD)) continue;
    size_t d = key_distance(key, k);
    if (d < best_distance) {
      best_distance = d;
      best = k;
    }
  }
  return best;
}

}  // namespace

// ---------------------------------------------------------------------------

const Setting_Row* Machine_Setting_Find(const char* key) {
  const Key_Form* f = find_form(key);
  return f ? f->row : nullptr;
}

bool Machine_Setting_Is_Wildcard(const Setting_Row* row) {
  return row && strchr(row->key, '*') != nullptr;
}

void Machine_Setting_Describe(const Setting_Row* row, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (!row) return;
  switch (row->kind) {
    case SK_BOOLEAN:
      append(out, size, "on, off, true, false, yes, no, 1 or 0");
      return;
    case SK_BIT:
      append(out, size, "on, off, true, false, yes, no or a number");
      return;
    case SK_MASK:
      append(out, size, "a 64-bit number");
      return;
    case SK_TEXT:
      append(out, size, "any text");
      return;
    case SK_CHOICE: {
      std::string words = choice_words(row);
      for (size_t at = words.find('|'); at != std::string::npos; at = words.find('|', at))
        words.replace(at, 1, ", ");
      append(out, size, "one of %s", words.c_str());
      return;
    }
    case SK_FLOAT:
      append(out, size, "from %lu to %lu", (unsigned long)row->low, (unsigned long)row->high);
      return;
    case SK_NUMBER:
    case SK_SIZE:
    case SK_FREQUENCY:
      break;
  }
  if (row->flags & SF_ZERO) append(out, size, "0 or ");
  if (row->flags & SF_POW2) append(out, size, "a power of two ");
  if (row->flags & SF_PAGE) append(out, size, "a multiple of 4K ");
  append(out, size, "from ");
  append_bound(out, size, row->kind, row->low);
  append(out, size, " to ");
  append_bound(out, size, row->kind, row->high);
  if (row->kind == SK_FREQUENCY && !(row->flags & SF_HZ))
    append(out, size, ", or a ratio n/d with terms from 1 to %ld", MAX_RATIO_TERM);
}

int Machine_Setting_Check_Value(const Setting_Row* row, const char* value, char* why, size_t size) {
  if (!row) return 1;
  if (why && size) why[0] = 0;
  const char* text = value ? value : "";
  bool ok = true;
  bool range = true;
  uint64_t v = 0;
  uint32_t b = 0;
  switch (row->kind) {
    case SK_TEXT:
      return 1;
    case SK_CHOICE: {
      ok = false;
      size_t n = strlen(text);
      std::string words = choice_words(row);
      for (const char* c = words.c_str(); *c && !ok;) {
        const char* e = strchr(c, '|');
        size_t cn = e ? (size_t)(e - c) : strlen(c);
        ok = cn == n && n > 0 && strncasecmp(c, text, n) == 0;
        c = e ? e + 1 : c + cn;
      }
      range = ok;
      break;
    }
    case SK_BOOLEAN:
      ok = read_boolean(text, &b);
      break;
    case SK_BIT:
      ok = read_boolean(text, &b) || read_number(text, &v);
      break;
    case SK_MASK:
      ok = read_number(text, &v);
      break;
    case SK_NUMBER:
      ok = read_number(text, &v);
      range = ok && in_range(row, v);
      break;
    case SK_SIZE:
      ok = !is_blank(text) && read_scaled(text, 1024, &v);
      range = ok && in_range(row, v);
      break;
    case SK_FREQUENCY:
      if (!is_blank(text) && is_ratio(text)) {
        ok = !(row->flags & SF_HZ) && read_ratio(text);
      } else {
        ok = !is_blank(text) && read_scaled(text, 1000, &v);
        range = ok && in_range(row, v);
      }
      break;
    case SK_FLOAT: {
      char* end = nullptr;
      double d = is_blank(text) ? 0.0 : strtod(text, &end);
      ok = !is_blank(text) && end && *end == 0 && std::isfinite(d);
      range = ok && d >= (double)row->low && d <= (double)row->high;
      break;
    }
  }
  if (ok && range) return 1;
  if (why && size) {
    char allowed[256];
    Machine_Setting_Describe(row, allowed, sizeof allowed);
    if (row->kind == SK_CHOICE)
      snprintf(why, size, "is not a choice: it must be %s", allowed);
    else if (!ok)
      snprintf(why, size, "is %s: it must be %s", kind_text(row), allowed);
    else
      snprintf(why, size, "is out of range: it must be %s", allowed);
  }
  return 0;
}

namespace {
struct Check_State {
  char* why;
  size_t size;
  bool failed;
};
}  // namespace

int Machine_Settings_Check(PropertyList* list, char* why, size_t size) {
  if (why && size) why[0] = 0;
  if (!list) return 1;
  Check_State state{why, size, false};
  PropertyList__Visit(
      list,
      [](ConfigEntry* e, void* context) {
        auto* s = static_cast<Check_State*>(context);
        if (s->failed || !e->name) return;
        const Setting_Row* row = Machine_Setting_Find(e->name);
        char reason[384];
        if (!row || Machine_Setting_Check_Value(row, e->value, reason, sizeof reason)) return;
        s->failed = true;
        if (s->why && s->size)
          snprintf(s->why, s->size, "property %s: '%s' %s", e->name, e->value ? e->value : "",
                   reason);
      },
      &state);
  return state.failed ? 0 : 1;
}

namespace {

struct Warn_State {
  const char* machine;
  int (*has_register)(const char* name, void* context);
  void* context;
  int count;
};

// Whether the name that a "*" of the row stands for is one of its family's.
bool family_name(const Setting_Row* row, const char* name, const Warn_State* s) {
  const char* family = row->choices ? row->choices : "";
  if (strcmp(family, SN_OPTIONS) == 0) {
    for (uint32_t i = 0; i < PO_LAST; i++)
      if (strcasecmp(PO_list[i].name, name) == 0) return true;
    return strcasecmp(name, "FAKE_DISPATCHER") == 0;  // a default that names no option
  }
  if (strcmp(family, SN_MACHINE_OPTIONS) == 0) {
    for (int i = 0; i < MO_last_option; i++)
      if (strcasecmp(machine_option_table[i].name, name) == 0) return true;
    return false;
  }
  if (strcmp(family, SN_REGISTERS) == 0)
    return !s->has_register || s->has_register(name, s->context);
  return true;
}

void warn_unknown_entry(ConfigEntry* e, void* context) {
  auto* s = static_cast<Warn_State*>(context);
  // Hidden entries are the defaults the lists were made with.
  if (!e->name || !e->is_visible) return;
  const Setting_Row* row = Machine_Setting_Find(e->name);
  if (row && (row->flags & SF_UNREAD)) {
    sim_print_warning(WARN_NORMAL, "%s: property %s is not read by the machine", s->machine,
                      e->name);
    s->count++;
    return;
  }
  if (row && Machine_Setting_Is_Wildcard(row)) {
    const char* last = strrchr(e->name, '/');
    if (family_name(row, last ? last + 1 : e->name, s)) return;
    sim_print_warning(WARN_NORMAL, "%s: property %s: '%s' is none of the %s", s->machine, e->name,
                      last ? last + 1 : e->name, row->choices);
    s->count++;
    return;
  }
  if (row) return;
  if (const char* near = nearest_setting(e->name))
    sim_print_warning(WARN_NORMAL, "%s: property %s is not a machine setting (did you mean %s?)",
                      s->machine, e->name, near);
  else
    sim_print_warning(WARN_NORMAL, "%s: property %s is not a machine setting", s->machine, e->name);
  s->count++;
}

}  // namespace

int Machine_Settings_Warn_Unknown(PropertyList* list, const char* machine,
                                  int (*has_register)(const char* name, void* context),
                                  void* context) {
  if (!list) return 0;
  Warn_State state{machine ? machine : "", has_register, context, 0};
  PropertyList__Visit(list, warn_unknown_entry, &state);
  return state.count;
}
