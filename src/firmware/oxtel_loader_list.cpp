// The Oxtel process loader list. The process-entry images come from guest
// memory: every field is read within the image's length, and the printers
// stop at a parent link that would lead back into the tree.
#include "firmware/oxtel_loader_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "foundation/messages.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

OxtelProcess* OxtelProcessAnchor = nullptr;
OxtelLoadElement* OxtelKernelLoadListAnchor = nullptr;

namespace {

constexpr size_t HEADER = 84;  // pid, ppid, flag, segment registers: the first loader entry

uint64_t be(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | p[i];
  return v;
}

const char* after_slash(const char* path) {
  const char* s = strrchr(path, '/');
  return s ? s + 1 : path;
}

void free_list(OxtelLoadElement* e) {
  while (e) {
    OxtelLoadElement* next = e->next;
    free(e->basename);
    free(e->path);
    delete e;
    e = next;
  }
}

// A NUL-terminated string at offset `at` that ends before `end`; false when
// it does not.
bool text_at(const uint8_t* image, size_t at, size_t end, std::string* out) {
  if (at >= end) return false;
  const void* nul = memchr(image + at, 0, end - at);
  if (!nul) return false;
  out->assign(reinterpret_cast<const char*>(image + at));
  return true;
}

void add_entries(ThreadState* T, OxtelProcess* p, const uint8_t* image, size_t length) {
  ProcessorState* P = T ? T->processor : nullptr;
  size_t at = HEADER;
  // An entry's first word is the offset to the next one; 0 ends the list.
  while (at + 4 <= length) {
    uint32_t step = (uint32_t)be(image + at, 4);
    if (step == 0) return;
    size_t end = step < length - at ? at + step : length;
    std::string path, member;
    uint64_t ta, tl, da, dl, ts, ds;
    size_t names;
    if (!p->is64) {
      if (at + 24 > end) return;
      ta = be(image + at + 8, 4);
      tl = be(image + at + 12, 4);
      da = be(image + at + 16, 4);
      dl = be(image + at + 20, 4);
      ts = p->segment_registers[(ta >> 28) & 0xF];
      ds = p->segment_registers[(da >> 28) & 0xF];
      names = at + 24;
    } else {
      if (at + 48 > end) return;
      ta = be(image + at + 16, 8);
      tl = be(image + at + 24, 8);
      da = be(image + at + 32, 8);
      dl = be(image + at + 40, 8);
      ts = ds = ~0ull;
      names = at + 48;
    }
    if (!text_at(image, names, end, &path) ||
        !text_at(image, names + path.size() + 1, end, &member)) {
      sim_do_warning(WARN_NORMAL, "Oxtel loader entry at offset %zu has no names", at);
      return;
    }
    add_load_list_element(P, p, path.c_str(), member.c_str(), ts, ta, tl, ds, da, dl);
    if (step > length - at) return;
    at += step;
  }
}

void print_tree(Oxtel_Printer printer, OxtelProcess* p, int depth, std::set<OxtelProcess*>& seen) {
  for (; p && seen.insert(p).second; p = p->sibling) {
    print_oxtel_process(printer, p, depth);
    print_tree(printer, p->children, depth + 1, seen);
  }
}

}  // namespace

extern "C" OxtelLoadElement* add_load_list_element(ProcessorState* P, OxtelProcess* process,
                                                   const char* path, const char* member,
                                                   uint64_t text_segment, uint64_t text_address,
                                                   uint64_t text_length, uint64_t data_segment,
                                                   uint64_t data_address, uint64_t data_length) {
  if (!path) path = "";
  LogEntry("OXTEL_LOAD", P ? P->core_id : 0, "path=%s text_ea=0x%016lX text_len=%lld\n", path,
           (unsigned long)text_address, (long long)text_length);
  std::string stored = path, base = after_slash(path);
  if (member && *member) {
    stored += std::string("[") + member + "]";
    base += std::string("[") + member + "]";
  }
  OxtelLoadElement* e = new OxtelLoadElement{};
  e->process = process;
  e->basename = strdup(base.c_str());
  e->path = strdup(stored.c_str());
  e->text_segment = text_segment;
  e->text_address = text_address;
  e->text_length = text_length;
  e->data_segment = data_segment;
  e->data_address = data_address;
  e->data_length = data_length;
  if (!process) {
    e->next = OxtelKernelLoadListAnchor;
    OxtelKernelLoadListAnchor = e;
  } else {
    OxtelLoadElement** pp = &process->load_list;
    while (*pp) pp = &(*pp)->next;
    *pp = e;
  }
  return e;
}

extern "C" OxtelProcess* add_oxtel_process(ThreadState* T, const uint8_t* image, size_t length) {
  if (!image || length < HEADER) return nullptr;
  uint32_t pid = (uint32_t)be(image + 4, 4);
  OxtelProcess** pp = &OxtelProcessAnchor;
  while (*pp && (*pp)->pid < pid) pp = &(*pp)->next;
  OxtelProcess* p = *pp;
  if (!p || p->pid != pid) {
    p = new OxtelProcess{};
    p->next = *pp;
    *pp = p;
  }
  p->pid = pid;
  p->ppid = (uint32_t)be(image + 8, 4);
  p->is64 = image[12];
  p->children = p->sibling = nullptr;
  free_list(p->load_list);
  p->load_list = nullptr;
  for (int i = 0; i < 16; i++) p->segment_registers[i] = (uint32_t)be(image + 20 + 4 * i, 4);
  add_entries(T, p, image, length);
  return p;
}

extern "C" void delete_oxtel_process(uint32_t pid) {
  for (OxtelProcess** pp = &OxtelProcessAnchor; *pp; pp = &(*pp)->next) {
    OxtelProcess* p = *pp;
    if (p->pid != pid) continue;
    *pp = p->next;
    // No other record may keep pointing at it.
    for (OxtelProcess* q = OxtelProcessAnchor; q; q = q->next) {
      if (q->children == p) q->children = nullptr;
      if (q->sibling == p) q->sibling = nullptr;
    }
    free_list(p->load_list);
    delete p;
    return;
  }
}

extern "C" OxtelProcess* find_oxtel_process(uint32_t pid) {
  for (OxtelProcess* p = OxtelProcessAnchor; p; p = p->next)
    if (p->pid == pid) return p;
  return nullptr;
}

extern "C" OxtelProcess* find_oxtel_process_by_name(const char* name) {
  for (OxtelProcess* p = OxtelProcessAnchor; p; p = p->next)
    if (p->load_list && name && strcmp(p->load_list->path, name) == 0) return p;
  return nullptr;
}

extern "C" OxtelLoadElement* find_load_list_element(OxtelLoadElement* list, const char* name) {
  if (!name) return nullptr;
  if (list) {
    for (OxtelLoadElement* e = list; e; e = e->next)
      if (strcmp(e->basename, name) == 0) return e;
    return nullptr;
  }
  for (OxtelProcess* p = OxtelProcessAnchor; p; p = p->next)
    if (OxtelLoadElement* e = find_load_list_element(p->load_list, name)) return e;
  return nullptr;
}

extern "C" void print_oxtel_process(Oxtel_Printer printer, OxtelProcess* process, int depth) {
  for (int i = 0; i < depth; i++) printer("  ");
  printer("pid %d  %s\n", (int)process->pid,
          process->load_list ? process->load_list->basename : "");
}

extern "C" void print_oxtel_process_tree(Oxtel_Printer printer, OxtelProcess* process, int depth) {
  std::set<OxtelProcess*> seen;
  print_tree(printer, process, depth, seen);
}

extern "C" int ShowProcessTree(Oxtel_Printer printer) {
  for (OxtelProcess* p = OxtelProcessAnchor; p; p = p->next) p->children = p->sibling = nullptr;
  for (OxtelProcess* p = OxtelProcessAnchor; p; p = p->next) {
    if (p->ppid == 0 || p->ppid == p->pid) continue;
    OxtelProcess* parent = find_oxtel_process(p->ppid);
    if (!parent) continue;
    p->sibling = parent->children;
    parent->children = p;
  }
  print_oxtel_process_tree(printer, OxtelProcessAnchor, 0);
  return 0;
}

extern "C" void print_load_list(Oxtel_Printer printer, OxtelLoadElement* list) {
  for (OxtelLoadElement* e = list; e; e = e->next)
    printer("    %s  text (vsid 0x%016lX, ea 0x%016lX)  data (vsid 0x%016lX, ea 0x%016lX)\n",
            e->path, (unsigned long)(e->text_segment & 0xfffff), (unsigned long)e->text_address,
            (unsigned long)(e->data_segment & 0xfffff), (unsigned long)e->data_address);
}

extern "C" int ShowLoadList(Oxtel_Printer printer, const char* text) {
  if (!text) text = "";
  int number = 0;
  OxtelProcess* p;
  if (sscanf(text, "%d", &number) == 1) {
    if (number == 0) {
      printer("kernel load list:\n");
      print_load_list(printer, OxtelKernelLoadListAnchor);
      return 0;
    }
    p = find_oxtel_process((uint32_t)number);
  } else {
    p = find_oxtel_process_by_name(text);
  }
  if (!p) {
    printer("process %s not found\n", text);
    return 0;
  }
  print_oxtel_process(printer, p, 0);
  print_load_list(printer, p->load_list);
  return 0;
}

extern "C" int ShowAddresses(Oxtel_Printer printer, const char* text) {
  std::istringstream words(text ? text : "");
  std::string process_name, module_path;
  words >> process_name >> module_path;
  const char* module = after_slash(module_path.c_str());
  sim_do_warning(WARN_MINOR, "ShowAddresses: process %s module %s", process_name.c_str(), module);
  if (process_name.empty() || module_path.empty() || process_name == "0") {
    printer("");
    return 0;
  }
  OxtelProcess* p = find_oxtel_process_by_name(process_name.c_str());
  if (!p) {
    sim_do_warning(WARN_MINOR, "ShowAddresses: process %s not found", process_name.c_str());
    printer("");
    return 0;
  }
  OxtelLoadElement* e = find_load_list_element(p->load_list, module);
  if (!e) {
    printer("");
    return 0;
  }
  printer("32 0x%016lX 0x%016lX", (unsigned long)e->text_address, (unsigned long)e->data_address);
  return 0;
}

extern "C" void oxtel_clear(void) {
  while (OxtelProcessAnchor) delete_oxtel_process(OxtelProcessAnchor->pid);
  free_list(OxtelKernelLoadListAnchor);
  OxtelKernelLoadListAnchor = nullptr;
}
