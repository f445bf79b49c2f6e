// Property lists.
#include "foundation/property_list.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>
#include <strings.h>

#include <tcl.h>

#include "foundation/alloc.h"
#include "foundation/base_object.h"
#include "foundation/messages.h"
#include "foundation/startup.h"

PropertyList* Pelko_PropertyList_List;

static int key_compare(const char* a, const char* b) { return strcasecmp(a, b); }

// Machine creation copies and fills lists of thousands of keys: an ordered
// index beside the sorted chain finds a key, and where a new key goes in the
// chain, without walking it. The index's keys are the entries' own names.
// A sorted array: lists are filled mostly in key order, so most keys go at
// or near its end, and an insertion moves a few pointers where a tree would
// allocate and rebalance a node.
namespace {
struct Entry_Index {
  using value_type = std::pair<const char*, ConfigEntry*>;
  using iterator = std::vector<value_type>::iterator;
  std::vector<value_type> items;
  // The position of the entry made or updated last (none: npos): tables are
  // mostly added in key order, so the next key usually goes right after it,
  // found with two comparisons.
  static constexpr size_t npos = ~size_t{0};
  size_t last = npos;

  iterator begin() { return items.begin(); }
  iterator end() { return items.end(); }
  bool empty() const { return items.empty(); }
  iterator lower_bound(const char* key) {
    return std::lower_bound(
        items.begin(), items.end(), key,
        [](const value_type& v, const char* k) { return key_compare(v.first, k) < 0; });
  }
  iterator find(const char* key) {
    auto at = lower_bound(key);
    return at != end() && key_compare(at->first, key) == 0 ? at : end();
  }
  // Inserts the key's entry before `at`, where the key goes; it becomes the last made.
  void insert(iterator at, ConfigEntry* e) {
    last = (size_t)(items.insert(at, value_type{e->name, e}) - items.begin());
  }
  void erase(iterator at) {
    items.erase(at);
    last = npos;
  }
};
}  // namespace

static Entry_Index& index_of(PropertyList* list) {
  if (!list->index) {
    auto* index = new Entry_Index;
    // The chain is in key order, each key once.
    for (ConfigEntry* e = list->list; e; e = e->next)
      if (e->name) index->items.emplace_back(e->name, e);
    list->index = index;
  }
  return *static_cast<Entry_Index*>(list->index);
}

// Copies share entries: a list copied whole into an empty one hands its
// entries to a Shared_Entries record, and from then on the list and each copy
// show their own entries over the shared ones. The shared entries are never
// changed: a list that changes a shared key first takes its own copy of that
// entry, and one that deletes a shared key keeps a marker entry
// (is_deleted), so no list ever sees another's changes. Creating a machine
// copies the default list twice: the copies now cost a few entries each.
// Filters of keys: a machine's list is asked mostly for keys that it has
// neither itself nor shared (registers' masks and initial values that no one
// sets), and one bit per key lets most such look-ups skip a search. The hash
// is the same for keys equal but for case: their length and their last
// eight characters through the locale's tolower, as strcasecmp compares
// them.
static uint32_t key_hash(const char* key) {
  const int32_t* lower = *__ctype_tolower_loc();  // tolower's own table
  size_t n = strlen(key);
  uint32_t h = (uint32_t)n;
  for (size_t i = n > 8 ? n - 8 : 0; i < n; i++)
    h = h * 31u + (uint32_t)lower[(unsigned char)key[i]];
  return h * 0x9E3779B1u;
}

// Bit (the top bits of the hash) of a filter of 64-bit words.
template <size_t Words>
static bool filter_has(const uint64_t (&filter)[Words], uint32_t hash) {
  constexpr unsigned bits = std::bit_width(Words * 64) - 1;
  uint32_t i = hash >> (32 - bits);
  return (filter[i / 64] >> (i % 64)) & 1;
}
template <size_t Words>
static void filter_add(uint64_t (&filter)[Words], uint32_t hash) {
  constexpr unsigned bits = std::bit_width(Words * 64) - 1;
  uint32_t i = hash >> (32 - bits);
  filter[i / 64] |= uint64_t{1} << (i % 64);
}

namespace {
// A slot of the shared keys' hash table: the key's hash and its entry.
struct Shared_Slot {
  uint32_t hash;
  ConfigEntry* entry;  // null: a free slot
};

struct Shared_Entries {
  int users;          // lists that show these entries
  ConfigEntry* list;  // in key order
  Entry_Index* index;
  uint64_t keys[128];  // a filter of the keys, 8192 bits
  // The keys by hash (open addressing, at most half full), for look-ups: a
  // machine asks for hundreds of keys that share long prefixes, which the
  // ordered index compares over and over. The index still serves prefixes.
  std::vector<Shared_Slot> slots;
};

void fill_slots(Shared_Entries* shared) {
  size_t count = 0;
  for (ConfigEntry* e = shared->list; e; e = e->next) count++;
  size_t size = 16;
  while (size < 2 * count) size *= 2;
  shared->slots.assign(size, Shared_Slot{0, nullptr});
  const size_t mask = size - 1;
  for (ConfigEntry* e = shared->list; e; e = e->next) {
    uint32_t hash = key_hash(e->name);
    filter_add(shared->keys, hash);
    size_t i = hash & mask;
    while (shared->slots[i].entry) i = (i + 1) & mask;
    shared->slots[i] = {hash, e};
  }
}
}  // namespace

static Shared_Entries* shared_of(PropertyList* list) {
  return static_cast<Shared_Entries*>(list->shared);
}

static ConfigEntry* shared_find(PropertyList* list, const char* key, uint32_t hash) {
  Shared_Entries* shared = shared_of(list);
  if (!shared || !filter_has(shared->keys, hash)) return nullptr;
  // Keys equal ignoring case have the same hash, and the shared keys are
  // distinct ignoring case: the one with an equal name is the key's entry.
  const size_t mask = shared->slots.size() - 1;
  for (size_t i = hash & mask; shared->slots[i].entry; i = (i + 1) & mask)
    if (shared->slots[i].hash == hash && key_compare(shared->slots[i].entry->name, key) == 0)
      return shared->slots[i].entry;
  return nullptr;
}

static ConfigEntry* shared_find(PropertyList* list, const char* key) {
  return shared_of(list) ? shared_find(list, key, key_hash(key)) : nullptr;
}

// The filter of the list's own keys (256 bits), kept while it has shared
// ones (only they make a look-up search twice).
static void note_own_key(PropertyList* list, const char* key) {
  if (list->shared) filter_add(list->own_keys, key_hash(key));
}

// The list's own entry of the key, a deletion marker included, or null.
static ConfigEntry* own_find(PropertyList* list, const char* key, uint32_t hash) {
  if (!list->list || !filter_has(list->own_keys, hash)) return nullptr;
  Entry_Index& index = index_of(list);
  auto found = index.find(key);
  return found == index.end() ? nullptr : found->second;
}

static ConfigEntry* own_find(PropertyList* list, const char* key) {
  if (!list->list) return nullptr;
  Entry_Index& index = index_of(list);
  auto found = index.find(key);
  return found == index.end() ? nullptr : found->second;
}

static ConfigEntry* take_own(PropertyList* list, const ConfigEntry* shared);

// Calls visit(entry, is_shared) for each entry the list shows, in key order,
// until it returns false. The visitor may add own entries before the one
// visited next (a copy of the shared entry it is given): they are not visited.
template <typename Visit>
static void visit_entries(PropertyList* list, Visit visit) {
  ConfigEntry* own = list->list;
  ConfigEntry* shared = shared_of(list) ? shared_of(list)->list : nullptr;
  while (own || shared) {
    ConfigEntry* e;
    bool is_shared = false;
    int order = !shared ? -1 : !own ? 1 : key_compare(own->name, shared->name);
    if (order <= 0) {
      e = own;
      own = own->next;
      if (order == 0) shared = shared->next;  // the list's own entry stands for it
    } else {
      e = shared;
      shared = shared->next;
      is_shared = true;
    }
    if (e->is_deleted) continue;
    if (!visit(e, is_shared)) return;
  }
}

// The first entry whose key is not before the key (std::map::lower_bound),
// tried first just after the entry made last.
static Entry_Index::iterator position_of(Entry_Index& index, const char* key) {
  if (index.last < index.items.size() && key_compare(index.items[index.last].first, key) < 0) {
    auto next = index.begin() + (ptrdiff_t)index.last + 1;
    if (next == index.end() || key_compare(key, next->first) <= 0) return next;
  }
  return index.lower_bound(key);
}

// The key "prefix/key", or the key alone without a prefix; at most 255
// characters. A key alone that fits is used where it is, without a copy.
struct Prefixed_Key {
  const char* text;
  char buffer[256];
  Prefixed_Key(const char* prefix, const char* key) : text(buffer) {
    if (prefix && prefix[0])
      join_strings(buffer, sizeof buffer, {prefix, "/", key});
    else if (key && strnlen(key, sizeof buffer) < sizeof buffer)
      text = key;
    else
      join_strings(buffer, sizeof buffer, {key});
  }
};

extern "C" PropertyList* PropertyList_Alloc(const char* name) {
  PropertyList* l = (PropertyList*)pelko_zalloc(sizeof(PropertyList), sizeof(PropertyList),
                                                "PropertyList", __FILE__, __LINE__);
  if (!l) return nullptr;
  l->name = remember_string(name ? name : "", __FILE__, __LINE__);
  l->is_mutable = 1;
  return l;
}

extern "C" PropertyList* PropertyList__New(const char* name) {
  PropertyList* l = PropertyList_Alloc(name);
  if (!l) return nullptr;
  PropertyList* head = Pelko_PropertyList_List;
  if (!head || key_compare(l->name, head->name) < 0) {
    l->next = head;
    Pelko_PropertyList_List = l;
  } else {
    PropertyList* at = head;
    while (at->next && key_compare(at->next->name, l->name) < 0) at = at->next;
    l->next = at->next;
    at->next = l;
  }
  BaseObject__New(l->name, BO_CONFIGURATION, l);
  return l;
}

extern "C" PropertyList* PropertyList__New_Command(Tcl_Interp* interp, const char* name) {
  if (!name || !name[0]) {
    if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj("property list needs a name", -1));
    return nullptr;
  }
  Tcl_CmdInfo info;
  if (interp && Tcl_GetCommandInfo(interp, name, &info)) {
    Tcl_SetObjResult(interp,
                     Tcl_ObjPrintf("cannot create property list \"%s\": a command of that name "
                                   "already exists",
                                   name));
    return nullptr;
  }
  return PropertyList__New(name);
}

extern "C" PropertyList* Find_PropertyList_By_Name(const char* name) {
  if (!name) return nullptr;
  for (PropertyList* l = Pelko_PropertyList_List; l; l = l->next)
    if (StrCaseEqual(l->name, name)) return l;
  return nullptr;
}

extern "C" boolean CheckPropertyList(const char* name) {
  return Find_PropertyList_By_Name(name) != nullptr;
}

extern "C" void PropertyList__Set_Immutable(PropertyList* list) {
  if (list) list->is_mutable = 0;
}

// The caller may change the entry it gets: a shared one becomes the list's own first.
extern "C" ConfigEntry* PropertyList__FindEntry(PropertyList* list, const char* key) {
  if (!list || !key) return nullptr;
  if (ConfigEntry* e = own_find(list, key)) return e->is_deleted ? nullptr : e;
  ConfigEntry* shared = shared_find(list, key);
  return shared ? take_own(list, shared) : nullptr;
}

extern "C" boolean PropertyList__HasPrefix(PropertyList* list, const char* prefix) {
  if (!list || !prefix) return 0;
  // Keys with the prefix, in any case, sort from the prefix itself onwards.
  size_t n = strlen(prefix);
  if (list->list) {
    Entry_Index& index = index_of(list);
    for (auto at = index.lower_bound(prefix);
         at != index.end() && strncasecmp(at->first, prefix, n) == 0; ++at)
      if (!at->second->is_deleted) return 1;
  }
  if (Shared_Entries* shared = shared_of(list)) {
    for (auto at = shared->index->lower_bound(prefix);
         at != shared->index->end() && strncasecmp(at->first, prefix, n) == 0; ++at)
      if (!own_find(list, at->first)) return 1;  // own entries with the prefix are deleted ones
  }
  return 0;
}

extern "C" const char* PropertyList__GetString(PropertyList* list, const char* key) {
  if (!list || !key) return nullptr;
  if (!list->shared) {
    ConfigEntry* e = own_find(list, key);
    if (!e) return nullptr;
    e->used = 1;
    return e->value;
  }
  uint32_t hash = key_hash(key);
  if (ConfigEntry* e = own_find(list, key, hash)) {
    if (e->is_deleted) return nullptr;
    e->used = 1;
    return e->value;
  }
  // Use is marked on the list's own entries only: shared ones are not written to.
  ConfigEntry* shared = shared_find(list, key, hash);
  return shared ? shared->value : nullptr;
}

extern "C" ConfigEntry* PropertyList__FindRoot(PropertyList* list, const char* prefix) {
  if (!list || !prefix) return nullptr;
  size_t prefix_length = strlen(prefix);
  ConfigEntry* root = nullptr;
  bool root_is_shared = false;
  visit_entries(list, [&](ConfigEntry* e, bool is_shared) {
    const char* slash = strrchr(e->name, '/');
    size_t n = prefix_length;
    if (slash && (size_t)(slash - e->name) > n) n = (size_t)(slash - e->name);
    if (strncasecmp(e->name, prefix, n) == 0) {
      root = e;
      root_is_shared = is_shared;
      return false;
    }
    return key_compare(e->name, prefix) <= 0;
  });
  // The caller may change the entry, as one from PropertyList__FindEntry.
  return root && root_is_shared ? take_own(list, root) : root;
}

// An entry is made in one allocation: the record, then its key, its first
// value and its first comment ("" in place of a missing one), so that
// building and copying lists of thousands of keys allocates once per key. A
// value or comment set later has an allocation of its own.
static char* inline_text(ConfigEntry* e) { return reinterpret_cast<char*>(e + 1); }

static bool is_inline(ConfigEntry* e, const char* text) {
  const char* start = inline_text(e);
  const char* end = start;
  for (int k = 0; k < 3; k++) end += strlen(end) + 1;
  return (uintptr_t)text >= (uintptr_t)start && (uintptr_t)text < (uintptr_t)end;
}

static void forget_entry_string(ConfigEntry* e, char* text) {
  if (text && !is_inline(e, text)) forget_string(text, __FILE__, __LINE__);
}

static ConfigEntry* new_entry(const char* key, const char* value, const char* comment) {
  const size_t k = strlen(key) + 1, v = value ? strlen(value) + 1 : 1,
               c = comment ? strlen(comment) + 1 : 1;
  ConfigEntry* e = (ConfigEntry*)pelko_malloc(sizeof(ConfigEntry) + k + v + c, 1, "ConfigEntry",
                                              __FILE__, __LINE__);
  if (!e) return nullptr;
  char* p = inline_text(e);
  // Copies a text (the empty one for null) and returns where it went, or null.
  auto put = [&p](const char* text, size_t n) -> char* {
    char* at = p;
    if (text)
      memcpy(at, text, n);
    else
      *at = '\0';
    p += n;
    return text ? at : nullptr;
  };
  e->next = nullptr;
  e->name = put(key, k);
  e->value = put(value, v);
  e->used = 0;
  e->is_visible = 1;
  e->comment = put(comment, c);
  e->is_deleted = 0;
  return e;
}

static void free_entry(ConfigEntry* e);

// Links an entry into the list's own entries, where its key goes (the list
// has no own entry of that key).
static void link_own(PropertyList* list, ConfigEntry* e) {
  Entry_Index& index = index_of(list);
  bool past_end = !index.empty() && key_compare(std::prev(index.end())->first, e->name) < 0;
  auto after = past_end ? index.end() : position_of(index, e->name);
  ConfigEntry** link = after == index.begin() ? &list->list : &std::prev(after)->second->next;
  e->next = *link;
  *link = e;
  index.insert(after, e);
  note_own_key(list, e->name);
}

static void unlink_own(PropertyList* list, ConfigEntry* e) {
  Entry_Index& index = index_of(list);
  auto at = index.find(e->name);
  ConfigEntry** link = at == index.begin() ? &list->list : &std::prev(at)->second->next;
  *link = e->next;
  index.erase(at);
}

// A copy of an entry, flags included.
static ConfigEntry* clone_entry(const ConfigEntry* from) {
  ConfigEntry* e = new_entry(from->name, from->value, from->comment);
  if (!e) return nullptr;
  e->used = from->used;
  e->is_visible = from->is_visible;
  e->is_deleted = from->is_deleted;
  return e;
}

// The list's own copy of a shared entry, to be changed.
static ConfigEntry* take_own(PropertyList* list, const ConfigEntry* shared) {
  ConfigEntry* e = clone_entry(shared);
  if (e) link_own(list, e);
  return e;
}

static void replace_value(ConfigEntry* e, const char* value) {
  // The same text again (defaults are often added over equal ones) keeps its copy.
  if (value && e->value && strcmp(value, e->value) == 0) return;
  char* copy = remember_string(value, __FILE__, __LINE__);
  forget_entry_string(e, e->value);
  e->value = copy;
}

extern "C" ConfigEntry* PropertyList__UpdatePropertyValue(PropertyList* list, const char* key,
                                                          const char* value, const char* comment,
                                                          boolean create) {
  if (!list || !key) return nullptr;
  if (!list->is_mutable) {
    sim_do_warning(WARN_NORMAL, "property list %s is immutable", list->name);
    return nullptr;
  }
  // One search finds the key or where it goes; a key after the last one is
  // new and needs none (lists are mostly filled in key order).
  Entry_Index& index = index_of(list);
  bool past_end = !index.empty() && key_compare(std::prev(index.end())->first, key) < 0;
  auto after = past_end ? index.end() : position_of(index, key);
  ConfigEntry* e = nullptr;
  if (after != index.end() && key_compare(after->first, key) == 0) {
    index.last = (size_t)(after - index.begin());
    e = after->second;
    if (e->is_deleted) {
      // A shared key this list deleted: made anew, as a deleted key is.
      if (!create) return nullptr;
      unlink_own(list, e);
      free_entry(e);
      e = new_entry(key, value, comment);
      if (e) link_own(list, e);
      return e;
    }
  } else if (ConfigEntry* shared = shared_find(list, key)) {
    e = take_own(list, shared);
    if (!e) return nullptr;
  }
  if (e) {
    replace_value(e, value);
    e->is_visible = 1;
    if (!e->comment && comment) e->comment = remember_string(comment, __FILE__, __LINE__);
    return e;
  }
  if (!create) return nullptr;
  e = new_entry(key, value, comment);
  if (!e) return nullptr;
  // After the last entry whose key sorts before the new one (no entry has its key).
  ConfigEntry** link = after == index.begin() ? &list->list : &std::prev(after)->second->next;
  e->next = *link;
  *link = e;
  index.insert(after, e);
  note_own_key(list, e->name);
  return e;
}

extern "C" ConfigEntry* PropertyList__UpdateValue_Boolean(PropertyList* list, const char* prefix,
                                                          const char* key, boolean flag) {
  Prefixed_Key k(prefix, key);
  return PropertyList__UpdatePropertyValue(list, k.text, flag ? "true" : "false", nullptr, 0);
}

extern "C" ConfigEntry* PropertyList__UpdateValue_PA(PropertyList* list, const char* prefix,
                                                     const char* key, uint64_t value) {
  Prefixed_Key k(prefix, key);
  char text[32];
  snprintf(text, sizeof text, "0x%016lX", (unsigned long)value);
  return PropertyList__UpdatePropertyValue(list, k.text, text, nullptr, 0);
}

extern "C" ConfigEntry* PropertyList__AddDefaultString(PropertyList* list, const char* prefix,
                                                       const char* key, const char* value,
                                                       const char* comment) {
  if (!value) return nullptr;
  Prefixed_Key k(prefix, key);
  ConfigEntry* e = PropertyList__UpdatePropertyValue(list, k.text, value, comment, 1);
  if (e) e->is_visible = 0;
  return e;
}

extern "C" ConfigEntry* PropertyList__AddDefaultString_Public(PropertyList* list,
                                                              const char* prefix, const char* key,
                                                              const char* value,
                                                              const char* comment) {
  ConfigEntry* e = PropertyList__AddDefaultString(list, prefix, key, value, comment);
  if (e) e->is_visible = 1;
  return e;
}

extern "C" ConfigEntry* PropertyList__AddDefaultInt(PropertyList* list, const char* prefix,
                                                    const char* key, uint64_t value,
                                                    const char* comment) {
  char text[32];
  snprintf(text, sizeof text, "0x%016lX", (unsigned long)value);
  return PropertyList__AddDefaultString(list, prefix, key, text, comment);
}

extern "C" ConfigEntry* PropertyList__AddDefaultBoolean(PropertyList* list, const char* prefix,
                                                        const char* key, boolean flag,
                                                        const char* comment) {
  return PropertyList__AddDefaultString(list, prefix, key, flag ? "TRUE" : "FALSE", comment);
}

extern "C" ConfigEntry* Add_Hidden_Default_Value(PropertyList* list, const char* prefix,
                                                 const char* key, const char* value,
                                                 const char* comment) {
  ConfigEntry* e = PropertyList__AddDefaultString(list, prefix, key, value, comment);
  if (e) e->is_visible = 0;
  return e;
}

extern "C" ConfigEntry* Add_Visible_Default_Value(PropertyList* list, const char* prefix,
                                                  const char* key, const char* value,
                                                  const char* comment) {
  ConfigEntry* e = PropertyList__AddDefaultString(list, prefix, key, value, comment);
  if (e) e->is_visible = 1;
  return e;
}

static ConfigEntry* set_visibility(PropertyList* list, const char* prefix, const char* key,
                                   boolean visible) {
  Prefixed_Key k(prefix, key);
  ConfigEntry* e = PropertyList__FindEntry(list, k.text);
  if (e) e->is_visible = visible;
  return e;
}

extern "C" ConfigEntry* PropertyList__Set_Hidden_Value(PropertyList* list, const char* prefix,
                                                       const char* key) {
  return set_visibility(list, prefix, key, 0);
}
extern "C" ConfigEntry* PropertyList__Hide_In_Public_Release(PropertyList* list, const char* prefix,
                                                             const char* key) {
  return set_visibility(list, prefix, key, 0);
}
extern "C" ConfigEntry* PropertyList__Set_Visible_Value(PropertyList* list, const char* prefix,
                                                        const char* key) {
  return set_visibility(list, prefix, key, 1);
}
extern "C" ConfigEntry* PropertyList__Show_In_Public_Release(PropertyList* list, const char* prefix,
                                                             const char* key) {
  return set_visibility(list, prefix, key, 1);
}

extern "C" void PropertyList__Set_Hidden_Value_Match(PropertyList* list, const char* prefix,
                                                     const char* substring) {
  if (!list || !prefix || !prefix[0]) return;
  char start[256];
  snprintf(start, sizeof start, "%s/", prefix);
  size_t n = strlen(start);
  visit_entries(list, [&](ConfigEntry* e, bool is_shared) {
    if (!e->is_visible || strncasecmp(e->name, start, n) != 0) return true;
    if (substring && !StrCaseStr(e->name, substring)) return true;
    if (is_shared) e = take_own(list, e);
    if (e) e->is_visible = 0;
    return true;
  });
}

static void free_entry(ConfigEntry* e) {
  forget_entry_string(e, e->value);
  forget_entry_string(e, e->comment);
  pelko_free(e, __FILE__, __LINE__);
}

extern "C" void PropertyList__DeleteValue(PropertyList* list, const char* key) {
  if (!list) return;
  if (!list->is_mutable) {
    sim_do_warning(WARN_NORMAL, "property list %s is immutable", list->name);
    return;
  }
  ConfigEntry* own = key ? own_find(list, key) : nullptr;
  ConfigEntry* shared = key ? shared_find(list, key) : nullptr;
  if (own && own->is_deleted) own = shared = nullptr;  // already gone
  if (!own && !shared) {
    sim_do_warning(WARN_NORMAL, "property list %s: no key %s", list->name, key ? key : "(null)");
    return;
  }
  if (own) {
    unlink_own(list, own);
    free_entry(own);
  }
  if (shared) {
    // The shared entry stays for the other lists; this one keeps a marker.
    ConfigEntry* marker = new_entry(shared->name, nullptr, nullptr);
    if (!marker) return;
    marker->is_deleted = 1;
    link_own(list, marker);
  }
}

static char squash_buffer[256];

extern "C" const char* SquashArgV(int argc, const char* const* argv) {
  squash_buffer[0] = '\0';
  for (int i = 1; i < argc; i++) {
    if (i > 1) safe_strcat(squash_buffer, "/", sizeof squash_buffer);
    safe_strcat(squash_buffer, argv[i] ? argv[i] : "", sizeof squash_buffer);
  }
  return squash_buffer;
}

extern "C" void PropertyList__DeletePropertyValue(PropertyList* list, int argc,
                                                  const char* const* argv) {
  PropertyList__DeleteValue(list, SquashArgV(argc, argv));
}

extern "C" ConfigEntry* PropertyList__InsertPropertyValue(PropertyList* list, int argc,
                                                          const char* const* argv) {
  if (argc < 3) return nullptr;
  char key[256] = "";
  for (int i = 1; i <= argc - 2; i++) {
    if (i > 1) safe_strcat(key, "/", sizeof key);
    safe_strcat(key, argv[i] ? argv[i] : "", sizeof key);
  }
  return PropertyList__UpdatePropertyValue(list, key, argv[argc - 1], nullptr, 1);
}

static void free_entries(ConfigEntry* e) {
  while (e) {
    ConfigEntry* next = e->next;
    free_entry(e);
    e = next;
  }
}

// An empty list shows what the source shows: the source's entries become
// shared (unless they are already), and the source's own entries, changes
// and deletions since, are copied.
static void share_entries(PropertyList* destination, PropertyList* source) {
  if (!source->shared) {
    if (!source->list) return;
    Entry_Index& index = index_of(source);
    index.last = Entry_Index::npos;
    auto* shared = new Shared_Entries{1, source->list, &index, {}, {}};
    fill_slots(shared);
    source->shared = shared;
    source->list = nullptr;
    source->index = nullptr;
    for (uint64_t& word : source->own_keys) word = 0;
  }
  Shared_Entries* shared = shared_of(source);
  shared->users++;
  destination->shared = shared;
  ConfigEntry** tail = &destination->list;
  for (ConfigEntry* e = source->list; e; e = e->next) {
    ConfigEntry* copy = clone_entry(e);
    if (!copy) break;
    copy->used = 0;
    note_own_key(destination, copy->name);
    *tail = copy;
    tail = &copy->next;
  }
}

extern "C" void PropertyList__Copy(PropertyList* destination, PropertyList* source) {
  if (!destination || !source || destination == source) return;
  if (!destination->list && !destination->shared && destination->is_mutable) {
    share_entries(destination, source);
    return;
  }
  visit_entries(source, [destination](ConfigEntry* e, bool) {
    ConfigEntry* d =
        PropertyList__UpdatePropertyValue(destination, e->name, e->value, e->comment, 1);
    if (d) d->is_visible = e->is_visible;
    return true;
  });
}

extern "C" void PropertyList__Visit(PropertyList* list, void (*visit)(ConfigEntry*, void*),
                                    void* context) {
  if (!list || !visit) return;
  visit_entries(list, [&](ConfigEntry* e, bool) {
    visit(e, context);
    return true;
  });
}

extern "C" void PropertyList__Delete(PropertyList* list) {
  if (!list) return;
  free_entries(list->list);
  list->list = nullptr;
  delete static_cast<Entry_Index*>(list->index);
  list->index = nullptr;
  if (Shared_Entries* shared = shared_of(list)) {
    if (--shared->users == 0) {
      free_entries(shared->list);
      delete shared->index;
      delete shared;
    }
    list->shared = nullptr;
  }
  for (PropertyList** link = &Pelko_PropertyList_List; *link; link = &(*link)->next)
    if (*link == list) {
      *link = list->next;
      break;
    }
  // The list's own base object: another list may carry the same name.
  for (uint32_t id = 0; id < last_base_object; id++)
    if (!base_objects[id].deleted && base_objects[id].type == BO_CONFIGURATION &&
        base_objects[id].object == list) {
      BaseObject__Delete(id);
      break;
    }
  forget_string(list->name, __FILE__, __LINE__);
  pelko_free(list, __FILE__, __LINE__);
}

extern "C" void Delete_All_Property_Lists(void) {
  while (Pelko_PropertyList_List) PropertyList__Delete(Pelko_PropertyList_List);
}

extern "C" void Quit_Property_List(PropertyList* list) {
  if (!list) return;
  if (!list->is_mutable) {
    sim_do_warning(WARN_NORMAL, "property list %s is immutable", list->name);
    return;
  }
  if (pelko_common.interp) Tcl_DeleteCommand(pelko_common.interp, list->name);
  PropertyList__Delete(list);
}

extern "C" void PropertyList__Print(PropertyList* list) {
  if (!list) return;
  SIM_PRINT("%s:\n", list->name);
  visit_entries(list, [](ConfigEntry* e, bool) {
    if (e->comment)
      SIM_PRINT("    %s = %s  (%s)\n", e->name, e->value ? e->value : "", e->comment);
    else
      SIM_PRINT("    %s = %s\n", e->name, e->value ? e->value : "");
    return true;
  });
}

static bool listed(const ConfigEntry* e, const char* substring) {
  return e->name && e->is_visible &&
         (!substring || !substring[0] || StrCaseStr(e->name, substring));
}

extern "C" void TCL_Print_PropertyList_Annotated(Tcl_Interp* interp, PropertyList* list,
                                                 const char* substring) {
  if (!list) return;
  SIM_TCLPRINT(interp, "%s:\n", list->name);
  visit_entries(list, [&](ConfigEntry* e, bool) {
    if (!listed(e, substring)) return true;
    if (e->comment)
      SIM_TCLPRINT(interp, "    %s = %s  (%s)\n", e->name, e->value ? e->value : "", e->comment);
    else
      SIM_TCLPRINT(interp, "    %s = %s\n", e->name, e->value ? e->value : "");
    return true;
  });
}

extern "C" void TCL_Print_PropertyList(Tcl_Interp* interp, PropertyList* list,
                                       const char* substring) {
  if (!list) return;
  visit_entries(list, [&](ConfigEntry* e, bool) {
    if (listed(e, substring)) SIM_TCLPRINT(interp, "%s %s ", e->name, e->value ? e->value : "");
    return true;
  });
}

extern "C" void List_All_Property_Lists(Tcl_Interp* interp) {
  if (!Pelko_PropertyList_List) return;
  char names[256] = "";
  for (PropertyList* l = Pelko_PropertyList_List; l; l = l->next) {
    if (l != Pelko_PropertyList_List) safe_strcat(names, " ", sizeof names);
    safe_strcat(names, l->name, sizeof names);
  }
  SIM_TCLPRINT(interp, "%s\n", names);
}

extern "C" void PropertyList__Print_Unused_Values(PropertyList*) {}
