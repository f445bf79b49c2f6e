// Processor-specific values.
#include "foundation/psv.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>
#include <strings.h>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "foundation/property_list.h"

PSV_entry* PSV_List;

// The entries of PSV_List in key order ignoring case: start-up adds about a
// thousand keys and every machine looks each of them up. A sorted array:
// the start-up rows come in order, and keys are seldom added later.
namespace {
std::vector<PSV_entry*> psv_index;

// The start-up entries, made in two blocks (each entry and each value of a
// processor type): freed as blocks, not entry by entry.
PSV_entry* start_entries;
size_t start_entry_count;
PSV_specific_entry* start_specific;
size_t start_specific_count;

std::vector<PSV_entry*>::iterator position_of(const char* key) {
  return std::lower_bound(
      psv_index.begin(), psv_index.end(), key,
      [](const PSV_entry* e, const char* k) { return strcasecmp(e->key, k) < 0; });
}
}  // namespace

static PSV_entry* find_entry(const char* key) {
  if (!key) return nullptr;
  auto found = position_of(key);
  return found != psv_index.end() && strcasecmp((*found)->key, key) == 0 ? *found : nullptr;
}

// The value for a processor type: its own value, else the entry's default.
static const char* value_for(const PSV_entry* e, const char* type) {
  if (type)
    for (PSV_specific_entry* s = e->specific; s; s = s->next)
      if (StrCaseEqual(s->type, type)) return s->value;
  return e->default_value;
}

static void add_value(const char* type, const char* key, const char* value, uint32_t is_public) {
  if (!key) return;
  auto at = position_of(key);
  PSV_entry* e = at != psv_index.end() && strcasecmp((*at)->key, key) == 0 ? *at : nullptr;
  if (!e) {
    e = (PSV_entry*)pelko_zalloc(sizeof(PSV_entry), sizeof(PSV_entry), "struct PSV_entry", __FILE__,
                                 __LINE__);
    e->key = key;
    e->next = PSV_List;
    PSV_List = e;
    psv_index.insert(at, e);
  }
  e->is_public = is_public;
  if (!type) {
    e->default_value = value;
    return;
  }
  for (PSV_specific_entry* s = e->specific; s; s = s->next)
    if (StrCaseEqual(s->type, type)) {
      s->value = value;
      return;
    }
  PSV_specific_entry* s =
      (PSV_specific_entry*)pelko_zalloc(sizeof(PSV_specific_entry), sizeof(PSV_specific_entry),
                                        "struct PSV_specific_entry", __FILE__, __LINE__);
  s->type = type;
  s->value = value;
  s->next = e->specific;
  e->specific = s;
}

extern "C" void Add_PSV_Table(const char* type, const char* key, const char* value) {
  add_value(type, key, value, 0);
}
extern "C" void Add_PSV_Table_Public(const char* type, const char* key, const char* value) {
  add_value(type, key, value, 1);
}

extern "C" const char* Search_PSV_Value(const char* type, const char* key) {
  PSV_entry* e = find_entry(key);
  return e ? value_for(e, type) : "0";
}

extern "C" void PSV_For_Each_Value(const char* type,
                                   void (*each)(const char* key, const char* value, void* context),
                                   void* context) {
  for (const PSV_entry* e : psv_index)
    if (const char* value = value_for(e, type)) each(e->key, value, context);
}

extern "C" void PSV_Add_Default_Values(PropertyList* list, const char* prefix) {
  const char* type = PropertyList__GetString(list, "processor/type");
  // In key order: each key then goes in just after the one before.
  struct Where {
    PropertyList* list;
    const char* prefix;
  } where{list, prefix};
  PSV_For_Each_Value(
      type,
      [](const char* key, const char* value, void* context) {
        auto* w = static_cast<Where*>(context);
        Add_Hidden_Default_Value(w->list, w->prefix, key, value, nullptr);
      },
      &where);
}

// ---- The table ----

struct PSV_Row {
  const char* key;
  const char* default_value;
  const char* nivra_value;
};
static constexpr PSV_Row psv_rows[] = {
#define PSV_VALUE(key, default_value, nivra_value) {key, default_value, nivra_value},
#include "foundation/psv_values.def"
#undef PSV_VALUE
};
static_assert(sizeof psv_rows / sizeof psv_rows[0] == 142,
              "142 processor-specific keys besides the options");

struct PSV_Option_Row {
  const char* key;
  const char* default_value;
  const char* nivra_value;
};
#define PSV_OPTION_TEXT(v) #v
static constexpr PSV_Option_Row psv_option_rows[] = {
#define PROCESSOR_OPTION(name, public_flag, default_value, nivra_value, description) \
  {"processor_option/" #name, PSV_OPTION_TEXT(default_value), PSV_OPTION_TEXT(nivra_value)},
#include "foundation/processor_options.def"
#undef PROCESSOR_OPTION
};
static_assert(sizeof psv_option_rows / sizeof psv_option_rows[0] == 452, "452 processor options");

static char sim_ctrl1_text[32];

// Every key that start-up registers, in the index's order (ignoring case),
// with its default, its Nivrathon value and its place among the
// registrations: built with the program, so start-up makes the entries in
// order without searching for any.
namespace {

struct PSV_Start_Row {
  const char* key;
  const char* default_value;
  const char* nivra_value;
  // Order of first registration: the rows with a default, the options and
  // FAKE_DISPATCHER, then the rows that only the Nivrathon values name.
  uint32_t order;
};

constexpr size_t Count_Start_Rows() {
  size_t n = PO_LAST + 1;
  for (const PSV_Row& r : psv_rows) n += r.default_value || r.nivra_value;
  return n;
}
constexpr size_t psv_start_count = Count_Start_Rows();

constexpr std::array<PSV_Start_Row, psv_start_count> Build_Start_Rows() {
  std::array<PSV_Start_Row, psv_start_count> rows{};
  uint32_t n = 0;
  for (const PSV_Row& r : psv_rows)
    if (r.default_value) {
      rows[n] = {r.key, r.default_value, r.nivra_value, n};
      n++;
    }
  for (const PSV_Option_Row& r : psv_option_rows) {
    rows[n] = {r.key, r.default_value, r.nivra_value, n};
    n++;
  }
  rows[n] = {"processor_option/FAKE_DISPATCHER", "FALSE", nullptr, n};
  n++;
  for (const PSV_Row& r : psv_rows)
    if (!r.default_value && r.nivra_value) {
      rows[n] = {r.key, nullptr, r.nivra_value, n};
      n++;
    }
  std::sort(rows.begin(), rows.end(), [](const PSV_Start_Row& a, const PSV_Start_Row& b) {
    return Name_Before_Ignoring_Case(a.key, b.key);
  });
  return rows;
}
constexpr std::array<PSV_Start_Row, psv_start_count> psv_start_rows = Build_Start_Rows();

constexpr bool Keys_Distinct() {
  for (size_t i = 1; i < psv_start_count; i++)
    if (!Name_Before_Ignoring_Case(psv_start_rows[i - 1].key, psv_start_rows[i].key)) return false;
  return true;
}
static_assert(Keys_Distinct(), "every processor-specific key is registered once");

constexpr size_t Count_Start_Nivra_Values() {
  size_t n = 0;
  for (const PSV_Start_Row& r : psv_start_rows) n += r.nivra_value != nullptr;
  return n;
}
constexpr size_t psv_start_nivra_count = Count_Start_Nivra_Values();
}  // namespace

extern "C" void Init_PSV_Table(void) {
  if (!psv_index.empty()) {
    // Entries already there (registered before start-up or kept from an
    // earlier table): register one by one, as any caller would.
    for (const PSV_Row& r : psv_rows) {
      if (!r.default_value) continue;
      if (strcmp(r.key, "processor/number_of_threads") == 0)
        Add_PSV_Table_Public(nullptr, r.key, r.default_value);
      else
        Add_PSV_Table(nullptr, r.key, r.default_value);
    }
    for (const PSV_Option_Row& r : psv_option_rows) Add_PSV_Table(nullptr, r.key, r.default_value);
    Add_PSV_Table(nullptr, "processor_option/FAKE_DISPATCHER", "FALSE");
    Init_Nivra_PSV_Values("NIVRA");
    return;
  }
  // An empty table: the entries the registrations above would make. Every
  // public flag ends cleared: the only public default, the number of
  // threads, is registered again with its Nivrathon value.
  snprintf(sim_ctrl1_text, sizeof sim_ctrl1_text, "0x%016lX", 0x4228301710000000ul);
  start_entries = (PSV_entry*)pelko_zalloc(psv_start_count * sizeof(PSV_entry), sizeof(PSV_entry),
                                           "struct PSV_entry", __FILE__, __LINE__);
  start_specific = (PSV_specific_entry*)pelko_zalloc(
      psv_start_nivra_count * sizeof(PSV_specific_entry), sizeof(PSV_specific_entry),
      "struct PSV_specific_entry", __FILE__, __LINE__);
  if (!start_entries || !start_specific) sim_do_panic(__FILE__, __LINE__, "out of memory");
  start_entry_count = psv_start_count;
  start_specific_count = psv_start_nivra_count;
  psv_index.reserve(psv_start_count);
  std::array<PSV_entry*, psv_start_count> by_order{};
  PSV_specific_entry* s = start_specific;
  for (size_t i = 0; i < psv_start_count; i++) {
    const PSV_Start_Row& r = psv_start_rows[i];
    PSV_entry* e = &start_entries[i];
    e->key = r.key;
    e->default_value = r.default_value;
    if (r.nivra_value) {
      s->type = "NIVRA";
      s->value = strcmp(r.key, "processor/initial/SIM_CTRL1") == 0 ? sim_ctrl1_text : r.nivra_value;
      e->specific = s++;
    }
    psv_index.push_back(e);
    by_order[r.order] = e;
  }
  // The rows are in the order of ASCII case folding; a locale that folds some
  // ASCII letter otherwise (strcasecmp folds through the locale) orders them
  // its own way.
  const int32_t* lower = *__ctype_tolower_loc();
  bool ascii_folding = true;
  for (int c = 1; c < 128 && ascii_folding; c++)
    ascii_folding = lower[c] == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (!ascii_folding)
    std::sort(psv_index.begin(), psv_index.end(), [](const PSV_entry* a, const PSV_entry* b) {
      return strcasecmp(a->key, b->key) < 0;
    });
  // The list in reverse order of registration.
  for (PSV_entry* e : by_order) {
    e->next = PSV_List;
    PSV_List = e;
  }
}

extern "C" void Init_Nivra_PSV_Values(const char* type) {
  snprintf(sim_ctrl1_text, sizeof sim_ctrl1_text, "0x%016lX", 0x4228301710000000ul);
  for (const PSV_Row& r : psv_rows) {
    if (!r.nivra_value) continue;
    const char* value =
        strcmp(r.key, "processor/initial/SIM_CTRL1") == 0 ? sim_ctrl1_text : r.nivra_value;
    Add_PSV_Table(type, r.key, value);
  }
  for (const PSV_Option_Row& r : psv_option_rows) Add_PSV_Table(type, r.key, r.nivra_value);
}

extern "C" void Quit_PSV_Table(void) {
  psv_index.clear();
  auto in = [](const void* p, const void* block, size_t bytes) {
    return (uintptr_t)p >= (uintptr_t)block && (uintptr_t)p < (uintptr_t)block + bytes;
  };
  while (PSV_List) {
    PSV_entry* e = PSV_List;
    PSV_List = e->next;
    while (e->specific) {
      PSV_specific_entry* s = e->specific;
      e->specific = s->next;
      if (!in(s, start_specific, start_specific_count * sizeof *s))
        pelko_free(s, __FILE__, __LINE__);
    }
    if (!in(e, start_entries, start_entry_count * sizeof *e)) pelko_free(e, __FILE__, __LINE__);
  }
  if (start_entries) pelko_free(start_entries, __FILE__, __LINE__);
  if (start_specific) pelko_free(start_specific, __FILE__, __LINE__);
  start_entries = nullptr;
  start_specific = nullptr;
  start_entry_count = start_specific_count = 0;
}

// Models this system does not install.
extern "C" void Init_durvain_PSV_Values(const char*) {}
extern "C" void Init_stindle_PSV_Values(const char*) {}
extern "C" void Init_arvesk_PSV_Values(const char*) {}
extern "C" void Init_brunnel_PSV_Values(const char*) {}
extern "C" void Init_tarskcore_PSV_Values(const char*) {}
extern "C" void Tarsk_Cache_Create_Default_Property_List(PropertyList*) {}
extern "C" void Init_Olvend_PSV_Values(const char*) {}
extern "C" void Init_tessel_PSV_Values(const char*) {}
extern "C" void Init_Varnel_PSV_Values(const char*) {}
extern "C" void Init_Drossel_PSV_Values(const char*) {}
extern "C" void Init_kelvo_PSV_Values(const char*) {}
extern "C" void Init_purebooke_PSV_Values(const char*) {}
extern "C" void Init_pureppc_PSV_Values(const char*) {}
extern "C" void Init_brannoc_PSV_Values(const char*) {}
