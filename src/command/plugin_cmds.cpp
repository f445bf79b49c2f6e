// Plug-in commands: load shared libraries at run time and attach their
// functions to the plug-in events ("normal" plug-ins) or take mapped-device
// kinds from them ("device" plug-ins), signal them, list them and unload them.
// The table is the "plugin" subtable of every machine table.
//
// A library is opened from the path given, never searched for, with every
// symbol bound at once and nothing exported to later libraries. It exports
// plugin_init, and optionally plugin_signal, plugin_quit and, per event or
// device-class name N, N_init and N_quit.
#include <dlfcn.h>
#include <elf.h>
#include <tcl.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command/command.h"
#include "foundation/alloc.h"
#include "foundation/utils.h"
#include "machine/memory_map.h"
#include "observe/plugin_events.h"

namespace {

// Implements the plug-in commands around two file-wide lists: the loaded plug-ins, ordered by
// path, and the device classes, ordered by name, where a class also sits in its owner's list. Load
// opens a library, runs its plugin_init to get a null-ended array of names, and turns those names
// into event listeners or device classes; the plug-in record joins the list only once that has
// succeeded. Device commands find a class, map or remove an address range of its kind and keep the
// class's device count, which makes unload refuse while devices remain. Unload runs the quit
// functions first, then detaches the listeners, closes the library and frees the records.
typedef char** (*PluginInitFn)(int count, char** vector, void* selector);
// Receives a vector of the same shape as plugin_init: entry 0 is the path, the caller's words
// follow, and a null ends it. The vector is freed as soon as the call returns, so a plug-in must
// copy what it wants to keep.
typedef void (*PluginSignalFn)(int count, char** vector);
typedef void (*PluginQuitFn)(void);
typedef void (*EventInitFn)(void* selector);
// A null result means the class is unusable; the loader then skips that class without failing the
// load.
typedef MMAPIentry_s* (*ClassInitFn)(void* selector);
typedef void (*NameQuitFn)(void);

constexpr int PLUGIN_NORMAL = 0;
constexpr int PLUGIN_DEVICE = 1;
// Longest accepted name in characters, without the terminating null.
constexpr size_t NAME_LIMIT = 100;

struct Plugin_Info;

// A record sits in two doubly linked lists at once, so adding, removing or renaming a class must
// update both pairs of links.
struct Device_Class_Info {
  Device_Class_Info* next;  // all classes, in name order
  Device_Class_Info* prev;
  Plugin_Info* owner;
  Device_Class_Info* owner_next;  // the owner's classes, in name order
  Device_Class_Info* owner_prev;
  std::string name;
  std::string given_name;  // as the plug-in named it: N_quit is looked up by it
  // Returned by the plug-in's N_init. Its address also serves as identity: deleting a device finds
  // the class by comparing this pointer.
  MMAPIentry_s* kind;
  // Raised by "new device" and lowered by "delete device"; unload is refused while it is above
  // zero.
  int devices;
};

// One listener the loader attached, with its event's index in the table.
struct PluginListener {
  // Allocated by attach and freed by detach_all, which also takes it out of the event's ring.
  Listener* node;
  int event;
};

// The address of this record is the data pointer of the plug-in's listeners, so it must not move
// or be freed before detach_all has run.
struct Plugin_Info {
  Plugin_Info* next;  // all plug-ins, in path order
  Plugin_Info* prev;
  Device_Class_Info* classes;
  // The path exactly as typed in the load command. Lookups compare this text, so unload and signal
  // must use the same spelling.
  std::string file_name;
  void* handle;
  int type;
  // In order of attachment, which is also the order in which the event lists print and N_quit runs
  // for a normal plug-in.
  std::vector<PluginListener> listeners;
  // Kept equal to the length of the classes list; the list commands print it as the total.
  int n_classes;
};

Plugin_Info* plugins = nullptr;
Device_Class_Info* classes = nullptr;

// --- lists kept in byte order of their names ----------------------------------

template <class T, class Next, class Prev, class Key>
void insert_sorted(T*& head, T* item, Next next, Prev prev, Key key) {
  // The link members come in as pointers to members, so the same code serves the plug-in list and
  // both class lists. The walk stops at the first key not less than the new one: inserting "uart"
  // into "rtc", "timer" passes both and appends, while "spi" stops at "timer" and lands between
  // them. Order is by bytes, so "Z" comes before "a".
  T* before = nullptr;
  T* at = head;
  while (at && key(at) < key(item)) {
    before = at;
    at = at->*next;
  }
  // With `before` null the item becomes the new head, which also covers an empty list; with `at`
  // null it becomes the tail.
  item->*prev = before;
  item->*next = at;
  if (at) at->*prev = item;
  if (before)
    before->*next = item;
  else
    head = item;
}

template <class T, class Next, class Prev>
void unlink(T*& head, T* item, Next next, Prev prev) {
  if (item->*prev)
    (item->*prev)->*next = item->*next;
  else
    head = item->*next;
  if (item->*next) (item->*next)->*prev = item->*prev;
  // Clearing the links means a loop cannot step on from an item it has just unlinked; free_classes
  // restarts from the head for this reason.
  item->*next = item->*prev = nullptr;
}

const std::string& path_key(const Plugin_Info* p) { return p->file_name; }
const std::string& class_key(const Device_Class_Info* c) { return c->name; }

Plugin_Info* find_plugin(const char* path) {
  for (Plugin_Info* p = plugins; p; p = p->next)
    if (p->file_name == path) return p;
  return nullptr;
}
Device_Class_Info* find_class(const char* name) {
  for (Device_Class_Info* c = classes; c; c = c->next)
    if (c->name == name) return c;
  return nullptr;
}
// Matches by pointer, not by content, and returns null for a kind that no loaded plug-in supplied.
Device_Class_Info* find_class_of_kind(MMAPIentry_s* kind) {
  for (Device_Class_Info* c = classes; c; c = c->next)
    if (c->kind == kind) return c;
  return nullptr;
}
// The loaded plug-in whose record a listener node carries, or null (a
// listener of an embedding host).
Plugin_Info* plugin_of_node(const Listener* node) {
  // The node's data is only compared with known records and never dereferenced, because a listener
  // attached by other code may carry a pointer of a different type.
  for (Plugin_Info* p = plugins; p; p = p->next)
    if (node->data == p) return p;
  return nullptr;
}

// --- argument vectors --------------------------------------------------------

// One allocation: the pointers, ended by null, then the strings. Entry 0 is
// the plug-in's path.
char** make_vector(const char* path, int count, const char** words) {
  // The two extra pointers are for the path and the closing null. With path "/a.so" and words "x"
  // and "y", and 8-byte pointers, that is 4 * 8 bytes of pointers, 6 for the path and 2 for each
  // word: 42 bytes.
  size_t size = (size_t)(count + 2) * sizeof(char*) + std::strlen(path) + 1;
  for (int i = 0; i < count; i++) size += std::strlen(words[i]) + 1;
  char** v = static_cast<char**>(pelko_malloc(size, 1, "plugin argv", __FILE__, __LINE__));
  if (!v) return nullptr;
  // The strings start right after the last pointer slot, so one PELKO_FREE of the vector releases
  // both parts.
  char* text = reinterpret_cast<char*>(v + count + 2);
  auto put = [&](int i, const char* s) {
    size_t n = std::strlen(s) + 1;
    std::memcpy(text, s, n);
    v[i] = text;
    text += n;
  };
  put(0, path);
  for (int i = 0; i < count; i++) put(i + 1, words[i]);
  v[count + 1] = nullptr;
  return v;
}

// dlopen searches the library path for a name without a slash: only the
// path given is opened.
std::string explicit_path(const char* path) {
  // "trace.so" becomes "./trace.so", while "lib/trace.so" and "/opt/trace.so" already hold a slash
  // and pass unchanged.
  return std::strchr(path, '/') ? std::string(path) : "./" + std::string(path);
}

void* symbol(void* handle, const std::string& name) { return dlsym(handle, name.c_str()); }

bool printable_name(const char* s) {
  size_t n = 0;
  for (; s[n]; n++) {
    // The limit is tested on a character that exists, so a name of exactly 100 characters passes
    // and one of 101 fails at n = 100. The cast is needed because isprint is undefined for
    // negative char values.
    if (n >= NAME_LIMIT || !std::isprint((unsigned char)s[n])) return false;
  }
  return true;
}

// Attaches a listener of the plug-in to an event, at the end of its ring.
bool attach(Plugin_Info* p, int event, void* function) {
  // Each event owns a circular, doubly linked ring whose head is a sentinel; head->back is the
  // last listener. An empty ring is a head linked to itself, so the steps below need no special
  // case.
  Listener* head = PE_Desc_Table[event].head;
  Listener* node = TYPED_MALLOC(Listener, 1);
  if (!node) return false;
  node->function = function;
  node->data = p;
  // The old tail must be read and linked to the new node before head->back is overwritten, or the
  // rest of the ring could no longer be reached from here.
  node->back = head->back;
  head->back->forward = node;
  head->back = node;
  node->forward = head;
  // Without this entry detach_all would not find the node, and it would stay in the ring after the
  // library is closed.
  p->listeners.push_back({node, event});
  return true;
}

// Whether the shared library at `path` calls the function `name` of the
// program (an undefined symbol of its dynamic symbol table).
bool library_imports(const std::string& path, const char* name) {
  // Reads the whole file into memory and parses the section headers itself, as dlsym cannot tell
  // which symbols a library needs. A file that cannot be read gives an empty buffer, fails the
  // first size check and counts as not importing the name.
  std::ifstream in(path, std::ios::binary);
  std::vector<char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto fits = [&](uint64_t offset, uint64_t size) {
    // Written as a subtraction so that a huge offset or size from the file cannot wrap around:
    // offset + size could overflow 64 bits and appear to fit.
    return offset <= f.size() && size <= f.size() - offset;
  };
  if (!fits(0, sizeof(Elf64_Ehdr))) return false;
  Elf64_Ehdr eh;
  // Headers and symbols are copied out with memcpy because their offsets in the byte buffer need
  // not be aligned for the structures.
  std::memcpy(&eh, f.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_shentsize != sizeof(Elf64_Shdr) ||
      !fits(eh.e_shoff, (uint64_t)eh.e_shnum * sizeof(Elf64_Shdr)))
    return false;
  auto section = [&](unsigned i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, f.data() + eh.e_shoff + (uint64_t)i * sizeof sh, sizeof sh);
    return sh;
  };
  for (unsigned i = 0; i < eh.e_shnum; i++) {
    Elf64_Shdr sym = section(i);
    // For a dynamic symbol table, sh_link is the section index of its string table, so it must be
    // a valid index before section() is called with it.
    if (sym.sh_type != SHT_DYNSYM || sym.sh_link >= eh.e_shnum || !fits(sym.sh_offset, sym.sh_size))
      continue;
    Elf64_Shdr str = section(sym.sh_link);
    if (!fits(str.sh_offset, str.sh_size)) continue;
    for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= sym.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym s;
      std::memcpy(&s, f.data() + sym.sh_offset + at, sizeof s);
      // An undefined section index marks a symbol that the library expects from elsewhere; one
      // that it defines itself does not count.
      if (s.st_shndx != SHN_UNDEF || s.st_name >= str.sh_size) continue;
      const char* text = f.data() + str.sh_offset + s.st_name;
      // strnlen keeps the scan inside the string table even when the last string has no
      // terminator. Comparing lengths first rules out prefixes: "Foo" does not match "FooBar".
      if (strnlen(text, str.sh_size - s.st_name) == std::strlen(name) &&
          std::strncmp(text, name, std::strlen(name)) == 0)
        return true;
    }
  }
  return false;
}

void detach_all(Plugin_Info* p) {
  // Called whether or not load registered the plug-in as a session listener, so both ways out,
  // failed load and unload, go through the same steps.
  PE_Set_Session_Listener(p, false);
  for (PluginListener& l : p->listeners) {
    // The head is a permanent part of the ring, so both neighbours exist even for the only
    // listener.
    l.node->back->forward = l.node->forward;
    l.node->forward->back = l.node->back;
    PELKO_FREE(l.node);
  }
  p->listeners.clear();
}

// The event table ends with an entry whose name is null. The index returned is the one stored in
// PluginListener.
int event_index(const char* name) {
  for (int i = 0; PE_Desc_Table[i].name; i++)
    if (std::strcmp(PE_Desc_Table[i].name, name) == 0) return i;
  return -1;
}

// Only releases the records and does not call N_quit; unload does that beforehand, while the
// library is still open.
void free_classes(Plugin_Info* p) {
  while (Device_Class_Info* c = p->classes) {
    // Moves p->classes on to the next class, which is what ends the loop.
    unlink(p->classes, c, &Device_Class_Info::owner_next, &Device_Class_Info::owner_prev);
    unlink(classes, c, &Device_Class_Info::next, &Device_Class_Info::prev);
    delete c;
  }
  p->n_classes = 0;
}

// The quit function is optional, so a missing symbol is simply skipped.
void call_name_quit(void* handle, const std::string& name) {
  if (auto quit = reinterpret_cast<NameQuitFn>(symbol(handle, name + "_quit"))) quit();
}

// --- load --------------------------------------------------------------------

// Attaches the listeners of a normal plug-in, one per returned name.
bool attach_events(Plugin_Info* p, Tcl_Interp* interp, char** names, const char* path) {
  // Here a name must be both a symbol of the library and a known event. The first that is not ends
  // the load, and the caller's cleanup detaches the listeners attached so far.
  for (int i = 0; names[i]; i++) {
    // Drops any older error message, so that the dlerror below reports this lookup. It can still
    // be null when the symbol exists with a null value, hence the fallback to the name.
    dlerror();
    void* fn = symbol(p->handle, names[i]);
    if (!fn) {
      const char* why = dlerror();
      SIM_TCLPRINT(interp, "Error: %s\n", why ? why : names[i]);
      return false;
    }
    int event = event_index(names[i]);
    if (event < 0) {
      SIM_TCLPRINT(interp, "Error: event %s in plugin %s is not provided by pelko\n", names[i],
                   path);
      return false;
    }
    if (!attach(p, event, fn)) {
      SIM_TCLPRINT(interp, "Error: cannot alloc memory for plugin %s\n", path);
      return false;
    }
    SIM_TCLPRINT(interp, "\tFind event: %s\n", names[i]);
  }
  return true;
}

// A device plug-in: the events it exports, then its device classes.
bool attach_device_classes(Plugin_Info* p, Tcl_Interp* interp, char** names, const char* path,
                           void* selector) {
  // Events of a device plug-in are not in the returned names; each event name of the table is
  // tried as a symbol, and a missing one is normal. This loop holds the only failing return and
  // runs before any class is initialised, so a failed load has no N_quit to call.
  for (int e = 0; PE_Desc_Table[e].name; e++) {
    void* fn = symbol(p->handle, PE_Desc_Table[e].name);
    if (!fn) continue;
    if (!attach(p, e, fn)) {
      SIM_TCLPRINT(interp, "Error: cannot alloc memory for plugin %s\n", path);
      return false;
    }
    SIM_TCLPRINT(interp, "\tFind event: %s\n", PE_Desc_Table[e].name);
  }
  for (int i = 0; names[i]; i++) {
    const std::string name = names[i];
    // Class names are unique across plug-ins, under their current names. The class already there
    // wins, and the new one is skipped before its init runs, so it needs no quit.
    if (Device_Class_Info* other = find_class(names[i])) {
      SIM_TCLPRINT(interp, "Warning: another plugin %s has the same device class name %s\n",
                   other->owner->file_name.c_str(), names[i]);
      continue;
    }
    auto init = reinterpret_cast<ClassInitFn>(symbol(p->handle, name + "_init"));
    if (!init) {
      SIM_TCLPRINT(interp, "Warning: cannot find function %s in plugin %s\n",
                   (name + "_init").c_str(), path);
      continue;
    }
    MMAPIentry_s* kind = init(selector);
    if (!kind) {
      SIM_TCLPRINT(interp, "Warning: cannot get MMAPI for device class %s in plugin %s\n", names[i],
                   path);
      // N_init has already run and no class record will exist for unload to find, so its
      // counterpart has to be called now.
      call_name_quit(p->handle, name);
      continue;
    }
    // name and given_name start out equal; only name changes on a rename.
    auto* c = new Device_Class_Info{nullptr, nullptr, p, nullptr, nullptr, name, name, kind, 0};
    insert_sorted(classes, c, &Device_Class_Info::next, &Device_Class_Info::prev, class_key);
    insert_sorted(p->classes, c, &Device_Class_Info::owner_next, &Device_Class_Info::owner_prev,
                  class_key);
    p->n_classes++;
    SIM_TCLPRINT(interp, "\tFind device class: %s\n", names[i]);
  }
  // Only a warning: a device plug-in without usable classes stays loaded, for instance to serve
  // its events.
  if (p->n_classes == 0)
    SIM_TCLPRINT(interp, "Warning: no device class found in plugin %s\n", path);
  return true;
}

int load_failed(Tcl_Interp* interp, const char* path) {
  SIM_TCLPRINT(interp, "Load plugin %s fail", path);
  return 1;
}

// plugin load {type} {path} {optional words}
int PluginLoad_Cmd(void* selector, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc < 3) {
    SIM_TCLPRINT(interp, "Usage:\n");
    SIM_TCLPRINT(interp, "plugin load {plugin-type} {plugin-fullpath-name} {optional-args}");
    return 1;
  }
  const char* type_word = argv[1];
  const char* path = argv[2];
  int type;
  if (std::strcmp(type_word, "normal") == 0) {
    type = PLUGIN_NORMAL;
  } else if (std::strcmp(type_word, "device") == 0) {
    type = PLUGIN_DEVICE;
  } else {
    SIM_TCLPRINT(interp, "Error: unknown plugin type %s for plugin %s\n", type_word, path);
    return load_failed(interp, path);
  }
  if (find_plugin(path)) {
    SIM_TCLPRINT(interp, "Error: plugin %s is already loaded\n", path);
    return load_failed(interp, path);
  }
  void* handle = dlopen(explicit_path(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    SIM_TCLPRINT(interp, "Error: %s\n", why ? why : path);
    return load_failed(interp, path);
  }
  // Common exit for failures after dlopen. call_quit is true only once plugin_init has run. The
  // record is not yet in the plug-in list, so nothing has to be unlinked there, and plugin_quit
  // must be looked up and called before dlclose.
  auto fail = [&](Plugin_Info* p, bool call_quit) {
    if (p) {
      detach_all(p);
      free_classes(p);
      delete p;
    }
    if (call_quit) {
      if (auto quit = reinterpret_cast<PluginQuitFn>(symbol(handle, "plugin_quit"))) quit();
    }
    dlclose(handle);
    return load_failed(interp, path);
  };

  // For "load normal /a.so x y" argc is 5, so two words go in from argv[3] and the vector holds
  // "/a.so", "x", "y" and null. plugin_init is then given the count argc - 2 = 3, which includes
  // the path.
  char** vector = make_vector(path, argc - 3, argv + 3);
  if (!vector) {
    SIM_TCLPRINT(interp, "Error: cannot alloc memory for plugin %s\n", path);
    return fail(nullptr, false);
  }
  auto init = reinterpret_cast<PluginInitFn>(symbol(handle, "plugin_init"));
  if (!init) {
    PELKO_FREE(vector);
    SIM_TCLPRINT(interp, "Error: cannot find function plugin_init in plugin %s\n", path);
    return fail(nullptr, false);
  }
  char** names = init(argc - 2, vector, selector);
  PELKO_FREE(vector);

  if (!names || !names[0]) {
    SIM_TCLPRINT(interp, "Error: function plugin_init in plugin %s returns empty strings\n", path);
    return fail(nullptr, true);
  }
  // The whole array is checked before anything is attached. The inner loop compares a name with
  // the earlier ones only, which covers each pair once.
  for (int i = 0; names[i]; i++) {
    if (!printable_name(names[i])) {
      SIM_TCLPRINT(interp,
                   "Error: the %dth name string is too long or non-printable in plugin %s\n", i + 1,
                   path);
      return fail(nullptr, true);
    }
    for (int j = 0; j < i; j++) {
      if (std::strcmp(names[i], names[j]) == 0) {
        SIM_TCLPRINT(interp, "Error: plugin %s has duplicate name string %s\n", path, names[i]);
        return fail(nullptr, true);
      }
    }
  }

  auto* p = new Plugin_Info{nullptr, nullptr, nullptr, path, handle, type, {}, 0};
  // A plug-in that announces its trace sessions (a trace plug-in) follows
  // single instructions only inside them.
  if (library_imports(path, "Pelko_Ombrel_Plugin_Start")) PE_Set_Session_Listener(p, true);
  if (type == PLUGIN_NORMAL) {
    if (!attach_events(p, interp, names, path)) return fail(p, true);
    // N_init runs only after all the names have been attached, because a failure there calls
    // plugin_quit but no N_quit. From here on the load cannot fail.
    for (int i = 0; names[i]; i++) {
      auto event_init =
          reinterpret_cast<EventInitFn>(symbol(handle, std::string(names[i]) + "_init"));
      if (event_init) event_init(selector);
    }
  } else if (!attach_device_classes(p, interp, names, path, selector)) {
    return fail(p, true);
  }
  insert_sorted(plugins, p, &Plugin_Info::next, &Plugin_Info::prev, path_key);
  SIM_TCLPRINT(interp, "Plugin %s loaded", path);
  return 0;
}

// --- unload, signal, rename --------------------------------------------------

int PluginUnload_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  const char* path = argv[1];
  Plugin_Info* p = find_plugin(path);
  if (!p) {
    SIM_TCLPRINT(interp, "Error: plugin %s is not loaded", path);
    return 1;
  }
  // Checked before any quit function runs, so a refused unload leaves the plug-in fully working.
  for (Device_Class_Info* c = p->classes; c; c = c->owner_next) {
    if (c->devices > 0) {
      SIM_TCLPRINT(interp, "Error: plugin %s has devices\n", path);
      SIM_TCLPRINT(interp, "Delete these devices first");
      return 1;
    }
  }
  // Mirrors load: a device plug-in had N_init called for its classes, a normal one for its events.
  // Events of a device plug-in get neither call.
  if (p->type == PLUGIN_DEVICE) {
    for (Device_Class_Info* c = p->classes; c; c = c->owner_next)
      call_name_quit(p->handle, c->given_name);
  } else {
    for (const PluginListener& l : p->listeners)
      call_name_quit(p->handle, PE_Desc_Table[l.event].name);
  }
  if (auto quit = reinterpret_cast<PluginQuitFn>(symbol(p->handle, "plugin_quit"))) quit();
  // The listeners go before the library: nothing may call into it once closed.
  detach_all(p);
  // The record outlives the library, but from here on only its own links and strings are used.
  dlclose(p->handle);
  unlink(plugins, p, &Plugin_Info::next, &Plugin_Info::prev);
  free_classes(p);
  SIM_TCLPRINT(interp, "plugin %s unloaded", path);
  delete p;
  return 0;
}

int PluginSignal_Cmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc < 2) {
    SIM_TCLPRINT(interp, "Usage:\n");
    SIM_TCLPRINT(interp, "signal {plugin-fullpath-name} {arguments(optional)}");
    return 1;
  }
  const char* path = argv[1];
  Plugin_Info* p = find_plugin(path);
  if (!p) {
    SIM_TCLPRINT(interp, "Error: plugin %s is not loaded", path);
    return 1;
  }
  // For "signal /a.so go" argc is 3: one word is copied from argv[2], and the plug-in sees a count
  // of 2 with the path as entry 0.
  char** vector = make_vector(path, argc - 2, argv + 2);
  if (!vector) {
    SIM_TCLPRINT(interp, "Error: cannot alloc memory for plugin %s", path);
    return 1;
  }
  auto signal = reinterpret_cast<PluginSignalFn>(symbol(p->handle, "plugin_signal"));
  if (!signal) {
    PELKO_FREE(vector);
    SIM_TCLPRINT(interp, "Error: cannot find function plugin_signal in plugin %s", path);
    return 1;
  }
  signal(argc - 1, vector);
  PELKO_FREE(vector);
  return 0;
}

int PluginRename_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  const char* old_name = argv[1];
  const char* new_name = argv[2];
  // Checked first and against all classes, so renaming a class to its present name is refused as
  // well.
  if (Device_Class_Info* taken = find_class(new_name)) {
    SIM_TCLPRINT(interp, "Error: new device class name %s already exists in plugin %s\n", new_name,
                 taken->owner->file_name.c_str());
    return 1;
  }
  Device_Class_Info* c = find_class(old_name);
  if (!c) {
    SIM_TCLPRINT(interp, "Error: device class name %s is not found", old_name);
    return 1;
  }
  // The position in both lists depends on the name, so the class is taken out, renamed and
  // inserted again. Changing the name in place would break the sort order that insert_sorted
  // relies on.
  unlink(classes, c, &Device_Class_Info::next, &Device_Class_Info::prev);
  unlink(c->owner->classes, c, &Device_Class_Info::owner_next, &Device_Class_Info::owner_prev);
  c->name = new_name;
  insert_sorted(classes, c, &Device_Class_Info::next, &Device_Class_Info::prev, class_key);
  insert_sorted(c->owner->classes, c, &Device_Class_Info::owner_next,
                &Device_Class_Info::owner_prev, class_key);
  SIM_TCLPRINT(interp, "Device class name %s is changed to %s", old_name, new_name);
  return 0;
}

// --- devices -----------------------------------------------------------------

bool read_address(const char* word, uint64_t* value) {
  // A nonzero rc counts as success here, the reverse of the usual exit code.
  int rc = 0;
  *value = STRING2INT_rc(word, &rc);
  return rc != 0;
}

int PluginNewDevice_Cmd(void* selector, Tcl_Interp* interp, int, const char** argv) {
  const char* class_name = argv[1];
  const char* device = argv[2];
  Device_Class_Info* c = find_class(class_name);
  if (!c) {
    SIM_TCLPRINT(interp, "Error: unknown device classes %s", class_name);
    return 1;
  }
  uint64_t start, end;
  if (!read_address(argv[3], &start)) {
    SIM_TCLPRINT(interp, "Error: device %s has invalid start-addr(hex) %s", device, argv[3]);
    return 1;
  }
  if (!read_address(argv[4], &end)) {
    SIM_TCLPRINT(interp, "Error: device %s has invalid end-addr(hex) %s", device, argv[4]);
    return 1;
  }
  // Equal addresses are accepted; only a start above the end is refused.
  if (start > end) {
    SIM_TCLPRINT(interp, "Error: device %s has start address 0x%016lX > end address 0x%016lX",
                 device, (unsigned long)start, (unsigned long)end);
    return 1;
  }
  MCM* mcm = select_mcm(static_cast<Selector*>(selector));
  MemoryMap* map = MCM_Memory_Map(mcm);
  if (!map) {
    SIM_TCLPRINT(interp, "Error: cannot find device %s", device);
    return 1;
  }
  // Devices are deleted by name, so a name may be used only once in a map.
  if (MemMap_SearchByName(map, device)) {
    SIM_TCLPRINT(interp, "Error: device %s exists", device);
    return 1;
  }
  MemMap_Define(mcm, device, c->kind, start, end, nullptr);
  c->devices++;
  return 0;
}

int PluginDeleteDevice_Cmd(void* selector, Tcl_Interp* interp, int, const char** argv) {
  const char* device = argv[1];
  MemoryMap* map = MCM_Memory_Map(select_mcm(static_cast<Selector*>(selector)));
  // A missing memory map is reported in the same way as an unknown device.
  MapListElement* e = map ? MemMap_SearchByName(map, device) : nullptr;
  if (!e) {
    SIM_TCLPRINT(interp, "Error: cannot find device %s", device);
    return 1;
  }
  // A mapped range whose kind belongs to no loaded plug-in is refused, so this command removes
  // plug-in devices only.
  Device_Class_Info* c = find_class_of_kind(e->mmapi);
  if (!c) {
    SIM_TCLPRINT(interp, "Error: cannot find device class for device %s", device);
    return 1;
  }
  MemMap_Delete(map, device);
  c->devices--;
  return 0;
}

// --- lists -------------------------------------------------------------------

int PluginListPluginType_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "\tnormal\n");
  SIM_TCLPRINT(interp, "\tdevice\n");
  SIM_TCLPRINT(interp, "Totally 2 types");
  return 0;
}

int PluginListFilename_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  if (!plugins) {
    SIM_TCLPRINT(interp, "No plugin loaded");
    return 0;
  }
  int n = 0;
  for (Plugin_Info* p = plugins; p; p = p->next, n++)
    SIM_TCLPRINT(interp, "\t%s\n", p->file_name.c_str());
  SIM_TCLPRINT(interp, "Totally %d files", n);
  return 0;
}

// The events of one plug-in as "\t<event>\n" lines; their number.
int print_plugin_events(Tcl_Interp* interp, const Plugin_Info* p) {
  // Prints and counts in one step, so that callers can add their own total line.
  for (const PluginListener& l : p->listeners)
    SIM_TCLPRINT(interp, "\t%s\n", PE_Desc_Table[l.event].name);
  return (int)p->listeners.size();
}
int print_plugin_classes(Tcl_Interp* interp, const Plugin_Info* p) {
  for (Device_Class_Info* c = p->classes; c; c = c->owner_next)
    SIM_TCLPRINT(interp, "\t%s\n", c->name.c_str());
  return p->n_classes;
}

int PluginListEvent_Cmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc > 2) {
    SIM_TCLPRINT(interp, "Usage:\n");
    SIM_TCLPRINT(interp, "event {filename(optional)}");
    return 1;
  }
  // The total has two meanings: without a file name it counts the events in the table, with or
  // without listeners; with one it counts the listeners attached for that plug-in.
  int n = 0;
  if (argc == 1) {
    for (; PE_Desc_Table[n].name; n++) {
      SIM_TCLPRINT(interp, "%s\n", PE_Desc_Table[n].name);
      Listener* head = PE_Desc_Table[n].head;
      // Walks the ring until it is back at the sentinel, so the plug-ins appear in the order in
      // which they were attached. Listeners that belong to no plug-in are left out.
      for (Listener* node = head->forward; node != head; node = node->forward)
        if (Plugin_Info* p = plugin_of_node(node))
          SIM_TCLPRINT(interp, "\t%s\n", p->file_name.c_str());
    }
  } else {
    Plugin_Info* p = find_plugin(argv[1]);
    if (!p) {
      SIM_TCLPRINT(interp, "Error: cannot find plugin %s", argv[1]);
      return 1;
    }
    SIM_TCLPRINT(interp, "%s\n", p->file_name.c_str());
    n = print_plugin_events(interp, p);
  }
  if (n)
    SIM_TCLPRINT(interp, "Totally %d events", n);
  else
    SIM_TCLPRINT(interp, "No event");
  return 0;
}

int PluginListDeviceClass_Cmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc > 2) {
    SIM_TCLPRINT(interp, "Usage:\n");
    SIM_TCLPRINT(interp, "device-class {filename(optional)}");
    return 1;
  }
  int n = 0;
  if (argc == 1) {
    for (Device_Class_Info* c = classes; c; c = c->next, n++)
      SIM_TCLPRINT(interp, "\t%s(%s)\n", c->name.c_str(), c->owner->file_name.c_str());
  } else {
    Plugin_Info* p = find_plugin(argv[1]);
    if (!p) {
      SIM_TCLPRINT(interp, "Error: cannot find plugin %s", argv[1]);
      return 0;
    }
    SIM_TCLPRINT(interp, "%s\n", p->file_name.c_str());
    n = print_plugin_classes(interp, p);
  }
  if (n)
    SIM_TCLPRINT(interp, "Totally %d device classes", n);
  else
    SIM_TCLPRINT(interp, "No device class");
  return 0;
}

void list_normal(Tcl_Interp* interp, const Plugin_Info* p) {
  SIM_TCLPRINT(interp, "%s\n", p->file_name.c_str());
  int n = print_plugin_events(interp, p);
  if (n)
    SIM_TCLPRINT(interp, "Totally %d events\n", n);
  else
    SIM_TCLPRINT(interp, "No event\n");
}

// class_total is a printf format that must take exactly one int; the two callers word the line
// differently.
void list_device(Tcl_Interp* interp, const Plugin_Info* p, const char* class_total) {
  SIM_TCLPRINT(interp, "%s\n", p->file_name.c_str());
  int n = print_plugin_classes(interp, p);
  if (n)
    SIM_TCLPRINT(interp, class_total, n);
  else
    SIM_TCLPRINT(interp, "No device class\n");
  // Unlike list_normal, a plug-in without events gets no line about them.
  if (!p->listeners.empty()) {
    int e = print_plugin_events(interp, p);
    SIM_TCLPRINT(interp, "Totally %d events\n", e);
  }
}

int PluginListAll_Cmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc > 2) {
    SIM_TCLPRINT(interp, "Usage:\n");
    SIM_TCLPRINT(interp, "all {filename(optional)}");
    return 1;
  }
  if (argc == 2) {
    Plugin_Info* p = find_plugin(argv[1]);
    if (!p) {
      SIM_TCLPRINT(interp, "Error: cannot find plugin %s", argv[1]);
      return 1;
    }
    if (p->type == PLUGIN_DEVICE)
      list_device(interp, p, "Totally %d device classes\n");
    else
      list_normal(interp, p);
    return 0;
  }
  if (!plugins) {
    SIM_TCLPRINT(interp, "No plugin loaded");
    return 1;
  }
  // Two passes put the normal plug-ins first and the device ones after them, each group in path
  // order. A blank line follows each normal plug-in.
  for (Plugin_Info* p = plugins; p; p = p->next) {
    if (p->type != PLUGIN_NORMAL) continue;
    list_normal(interp, p);
    SIM_TCLPRINT(interp, "\n");
  }
  for (Plugin_Info* p = plugins; p; p = p->next)
    if (p->type == PLUGIN_DEVICE) list_device(interp, p, "Totally %d device class\n");
  return 0;
}

}  // namespace

// The table carries no plug-in state of its own: each table built here works on the same file-wide
// lists, so a plug-in loaded through one is visible through the others.
extern "C" SimCmdTable* build_plugin_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("plugin");
  // Commands registered with -1 check argc and print their usage themselves. Those with a fixed
  // count read argv by index without checking, so the number given here must match what the
  // handler reads.
  ADD_CMD(t, "load", PluginLoad_Cmd, -1, nullptr);
  ADD_CMD(t, "unload", PluginUnload_Cmd, 1, "{plugin-fullpath-filename}");
  ADD_CMD(t, "rename", PluginRename_Cmd, 2, "{old-device-class-name} {new-device-class-name}");
  ADD_CMD(t, "signal", PluginSignal_Cmd, -1, nullptr);
  SimCmdTable* add = Init_SimCmdTable("new");
  ADD_CMD(add, "device", PluginNewDevice_Cmd, 4,
          "{deice-class} {device-name} {start-addr(hex)} {end-addr(hex)}");
  connect_subtable(t, "new", add, SCT_HR_REVEALED, nullptr, nullptr);
  SimCmdTable* del = Init_SimCmdTable("delete");
  ADD_CMD(del, "device", PluginDeleteDevice_Cmd, 1, "{device-name}");
  connect_subtable(t, "delete", del, SCT_HR_REVEALED, nullptr, nullptr);
  SimCmdTable* list = Init_SimCmdTable("list");
  ADD_CMD(list, "plugin-type", PluginListPluginType_Cmd, 0, nullptr);
  ADD_CMD(list, "filename", PluginListFilename_Cmd, 0, nullptr);
  ADD_CMD(list, "event", PluginListEvent_Cmd, -1, nullptr);
  ADD_CMD(list, "device-class", PluginListDeviceClass_Cmd, -1, nullptr);
  ADD_CMD(list, "all", PluginListAll_Cmd, -1, nullptr);
  connect_subtable(t, "list", list, SCT_HR_REVEALED, nullptr, nullptr);
  return t;
}
