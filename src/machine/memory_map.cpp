// Memory maps: ordered lists of named ranges, the memory clients, the memory
// bus of a chip module and the physical-access entry points.
#include "machine/memory_map.h"

#include <sys/mman.h>
#include <tcl.h>

#include <cstdio>
#include <cstring>

#include "foundation/alloc.h"
#include "foundation/attention.h"
#include "foundation/messages.h"
#include "foundation/utils.h"
#include "machine/console.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "machine/memory_devices.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

extern "C" {
int memoryDataless = 0;
int machine_regression_mode = 0;
int DEBUG_MEM_MAP_on = 0;
}

// Every map list, newest first.
static MapList* all_map_lists = nullptr;

static char* copy_name(const char* name) {
  const char* n = name ? name : "";
  size_t len = strlen(n) + 1;
  char* s = static_cast<char*>(pelko_malloc(len, 1, "char", __FILE__, __LINE__));
  if (s) memcpy(s, n, len);
  return s;
}

// ---------------------------------------------------------------------------
// Map lists.

MapList* MapList_Init(const char* name) {
  MapList* list = TYPED_CALLOC(MapList, 1);
  if (!list) SIM_PANIC("Too many mapped devices");
  list->name = copy_name(name);
  list->next = all_map_lists;
  all_map_lists = list;
  return list;
}

void MapList_Quit(MapList* list) {
  if (!list) return;
  if (list->count != 0) {
    sim_do_warning(WARN_NORMAL, "deleting non-empty maplist: %s", list->name);
    MapList_Print(list);
  }
  MapList** pp = &all_map_lists;
  while (*pp && *pp != list) pp = &(*pp)->next;
  if (*pp)
    *pp = list->next;
  else
    SIM_ERROR("maplist '%s' missing from global map list", list->name);
  PELKO_FREE(list->name);
  PELKO_FREE(list);
}

// Inner ranges before the ranges that hold them: ascending end, and for equal
// ends the larger start first; an equal range goes after the existing one.
void MapList_Add_Element(MapList* list, MapListElement* e) {
  if (!list || !e) return;
  MapListElement** pp = &list->first;
  while (*pp) {
    MapListElement* x = *pp;
    if ((x->start < e->start && x->end >= e->end) || (x->start >= e->start && x->end > e->end))
      break;
    pp = &x->next;
  }
  e->next = *pp;
  *pp = e;
  list->count++;
  e->maplist = list;
}

MapListElement* MapList_Delete_Element(MapList* list, const char* name) {
  if (!list || !name) return nullptr;
  for (MapListElement** pp = &list->first; *pp; pp = &(*pp)->next) {
    MapListElement* e = *pp;
    if (e->name && strcmp(e->name, name) == 0) {
      *pp = e->next;
      e->next = nullptr;
      list->count--;
      e->maplist = nullptr;
      return e;
    }
  }
  return nullptr;
}

MapListElement* MapList_First(MapList* list) { return list ? list->first : nullptr; }

MapListElement* MapList_SearchByAddr(MapList* list, uint64_t address) {
  if (!list) return nullptr;
  for (MapListElement* e = list->first; e; e = e->next)
    if (e->start <= address && address <= e->end) return e;
  return list->overflow;
}

MapListElement* MapList_SearchByName(MapList* list, const char* name) {
  if (!list || !name) return nullptr;
  for (MapListElement* e = list->first; e; e = e->next)
    if (e->name && strcmp(e->name, name) == 0) return e;
  return nullptr;
}

MapListElement* MapList_SearchForUniqueByAddr(MapList* list, uint64_t address, uint64_t length) {
  if (!list || length == 0) return nullptr;
  uint64_t last = address + length - 1;
  MapListElement* found = nullptr;
  for (MapListElement* e = list->first; e; e = e->next) {
    if (e->end >= address && e->start <= last) {
      if (found) return nullptr;
      found = e;
    }
  }
  if (found) return found;
  MapListElement* o = list->overflow;
  if (o && o->end >= address && o->start <= last) return o;
  return nullptr;
}

int MapList_CheckForOverlap(MapList* list, const char* name, uint64_t start, uint64_t end) {
  if (!list) return 1;
  for (MapListElement* e = list->first; e; e = e->next) {
    if (!e->enabled) continue;
    if (e->end >= start && e->start <= end) {
      if (e->start == start && e->end == end && name && e->name && strcmp(e->name, name) == 0)
        return 1;
      sim_do_warning(
          WARN_NORMAL,
          "Address overlap between previous %s (0x%016lX,0x%016lX) and new %s (0x%016lX,0x%016lX)",
          e->name, (unsigned long)e->start, (unsigned long)e->end, name ? name : "",
          (unsigned long)start, (unsigned long)end);
    }
  }
  return 0;
}

void MapList_Clear(MapList* list) {
  if (!list) return;
  while (list->first) {
    MapListElement* e = list->first;
    list->first = e->next;
    list->count--;
    MLE_Free(e);
  }
}

// Another element of any map list that shares this element's context.
static MapListElement* find_sharer(MapListElement* owner) {
  if (!owner->context) return nullptr;
  for (MapList* l = all_map_lists; l; l = l->next)
    for (MapListElement* e = l->first; e; e = e->next)
      if (e != owner && e->duplicate && e->context == owner->context && e->mmapi == owner->mmapi)
        return e;
  return nullptr;
}

// Releases the context of an element leaving its list.  An owner whose
// context another map still uses hands the ownership on instead, so no map
// keeps a context that was released.
static void release_context(MapListElement* e) {
  if (e->duplicate) return;
  if (MapListElement* heir = find_sharer(e)) {
    heir->duplicate = 0;
    return;
  }
  if (e->mmapi && e->mmapi->quit && e->context) e->mmapi->quit(e->context);
}

void MapList_Quit_All(MapList* list) {
  if (!list) return;
  while (list->first) {
    MapListElement* e = list->first;
    list->first = e->next;
    e->next = nullptr;
    list->count--;
    e->maplist = nullptr;
    release_context(e);
    MLE_Free(e);
  }
  if (MapListElement* o = list->overflow) {
    list->overflow = nullptr;
    if (o->mmapi && o->mmapi->quit && o->context) o->mmapi->quit(o->context);
    MLE_Free(o);
  }
}

// A listing format takes, in order, a text (the name), two numbers (start
// and end) and a text (the description); anything else is not used as a format.
static bool listing_format_ok(const char* f) {
  static const char kinds[4] = {'s', 'n', 'n', 's'};
  int k = 0;
  for (const char* p = f; *p; p++) {
    if (*p != '%') continue;
    if (*++p == '%') continue;
    while (*p && strchr("-+ #0", *p)) p++;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
      p++;
      while (*p >= '0' && *p <= '9') p++;
    }
    int longs = 0;
    while (*p == 'l') p++, longs++;
    if (k >= 4 || !*p) return false;
    bool text = *p == 's' && longs == 0, number = longs >= 1 && strchr("dixXuo", *p);
    if ((kinds[k] == 's' && !text) || (kinds[k] == 'n' && !number)) return false;
    k++;
  }
  return true;
}

static void default_print_proc(Tcl_Interp* interp, const char* format, const char* name,
                               uint64_t start, uint64_t end, const char* print_arg) {
  if (!interp) return;
  if (!format || !listing_format_ok(format)) format = "%s: 0x%016lX 0x%016lX %s\n";
  char buf[1024];
  snprintf(buf, sizeof buf, format, name, (unsigned long)start, (unsigned long)end,
           print_arg ? print_arg : "");
  Tcl_AppendResult(interp, buf, (char*)nullptr);
}

MapListElement* New_Memory_Map_Entry(const char* name, MMAPIentry_s* kind, uint64_t start,
                                     uint64_t end, void* context, int duplicate) {
  MapListElement* e = TYPED_CALLOC(MapListElement, 1);
  if (!e) SIM_PANIC("Too many mapped devices");
  e->name = copy_name(name);
  e->mmapi = kind;
  e->context = context;
  e->start = start;
  e->end = end;
  e->print_proc = default_print_proc;
  MLE_enable(e);
  if (duplicate) MLE_duplicate(e);
  return e;
}

void MLE_enable(MapListElement* e) {
  if (!e || e->enabled) return;
  MapList_CheckForOverlap(e->maplist, e->name, e->start, e->end);
  e->enabled = 1;
}

void MLE_duplicate(MapListElement* e) {
  if (e) e->duplicate = 1;
}

void MLE_set_range(MapListElement* e, uint64_t start, uint64_t size) {
  if (!e) return;
  MapList* list = e->maplist;
  if (list) {
    for (MapListElement** pp = &list->first; *pp; pp = &(*pp)->next)
      if (*pp == e) {
        *pp = e->next;
        list->count--;
        break;
      }
    e->next = nullptr;
  }
  e->start = start;
  e->end = start + size - 1;
  MapList_CheckForOverlap(list, e->name, e->start, e->end);
  if (list) MapList_Add_Element(list, e);
}

void MLE_Free(MapListElement* e) {
  if (!e) return;
  PELKO_FREE(e->name);
  PELKO_FREE(e);
}

MapListElement* Add_to_MapList(MapList* list, const char* name, MMAPIentry_s* kind, uint64_t start,
                               uint64_t end, void* context) {
  MapListElement* e = New_Memory_Map_Entry(name, kind, start, end, context, 0);
  MapList_Add_Element(list, e);
  return e;
}

MapListElement* Duplicate_in_MapList(MapList* list, const char* name, MMAPIentry_s* kind,
                                     uint64_t start, uint64_t end, void* context) {
  MapListElement* e = New_Memory_Map_Entry(name, kind, start, end, context, 1);
  MapList_Add_Element(list, e);
  return e;
}

void* MapList_Define(MapList* list, PropertyList* plist, const char* name, MMAPIentry_s* kind,
                     uint64_t start, uint64_t end, void* context) {
  if (!list) return nullptr;
  if (!context && kind && kind->init) context = kind->init(name, plist, nullptr, start, end);
  MapList_CheckForOverlap(list, name, start, end);
  MapList_Add_Element(list, New_Memory_Map_Entry(name, kind, start, end, context, 0));
  if (DEBUG_MEM_MAP_on) MapList_Print(list);
  return context;
}

MapListElement* mmap_mapping_create(MapList* list, const char* name, void* context) {
  MapListElement* e = TYPED_CALLOC(MapListElement, 1);
  if (!e) SIM_PANIC("Too many mapped devices");
  e->name = copy_name(name);
  e->context = context;
  e->print_proc = default_print_proc;
  MapList_Add_Element(list, e);
  return e;
}

void MapList_Print(MapList* list) {
  if (!list) return;
  for (MapListElement* e = list->first; e; e = e->next)
    SIM_PRINT("%s: start: 0x%016lX, end: 0x%016lX\n", e->name, (unsigned long)e->start,
              (unsigned long)e->end);
  if (MapListElement* o = list->overflow)
    SIM_PRINT("%s (Overflow Agent): start: 0x%016lX, end: 0x%016lX\n", o->name,
              (unsigned long)o->start, (unsigned long)o->end);
}

void MapList_TCL_Print(MapList* list, Tcl_Interp* interp, const char* format) {
  if (!list) return;
  for (MapListElement* e = list->first; e; e = e->next)
    if (e->print_proc) e->print_proc(interp, format, e->name, e->start, e->end, e->print_arg);
}

void MapList_TCL_Dump_Map_By_Name(Tcl_Interp* interp, const char* prefix, const char* format) {
  for (MapList* l = all_map_lists; l; l = l->next) {
    if (prefix && !StrNCaseEqual(l->name, prefix, (int)strlen(prefix))) continue;
    Tcl_AppendResult(interp, "LIST: ", l->name, (char*)nullptr);
    if (l->overflow)
      Tcl_AppendResult(interp, " (Overflow: ", l->overflow->name, ")", (char*)nullptr);
    Tcl_AppendResult(interp, "\n", (char*)nullptr);
    MapList_TCL_Print(l, interp, format);
    Tcl_AppendResult(interp, "\n", (char*)nullptr);
  }
}

MMAPIentry_s* new_mmapi_entry(int) { return TYPED_CALLOC(MMAPIentry_s, 1); }

void mmapi_free_dynamic_entries(void) {}

// ---------------------------------------------------------------------------
// Memory maps.

MemoryMap* MemMap_New(MCM* mcm, const char* name) {
  char buf[256];
  if (!name) {
    snprintf(buf, sizeof buf, "MemoryMap for %s", mcm ? menv_mcm_name(mcm) : "<null>");
    name = buf;
  }
  MemoryMap* map = TYPED_CALLOC(MemoryMap, 1);
  if (!map) SIM_PANIC("Too many mapped devices");
  map->mcm = mcm;
  map->name = copy_name(name);
  map->internal_mappings = MapList_Init(name);
  map->ipt = menv_ipt_new(map);
  map->segtab = menv_segtab_new(map);
  return map;
}

MemoryMap* MCM_Memory_Map(MCM* mcm) {
  if (!mcm) return nullptr;
  MBUS* bus = menv_mcm_mbus(mcm);
  return bus ? bus->memory_map : nullptr;
}

MemoryMap* MemMap_Create(MCM* mcm) {
  if (!mcm) return nullptr;
  MBUS* bus = menv_mcm_mbus(mcm);
  if (bus && bus->memory_map) return bus->memory_map;
  GenericMachine* M = menv_mcm_machine(mcm);
  if (M && !M->mach_conf.distributed_smp_support_enable && M->MemoryMap_List) {
    if (bus) bus->memory_map = M->MemoryMap_List;
    return M->MemoryMap_List;
  }
  MemoryMap* map = MemMap_New(mcm, nullptr);
  if (bus) bus->memory_map = map;
  if (M) {
    map->next = M->MemoryMap_List;
    M->MemoryMap_List = map;
    map->stcx_gate = menv_gate_new(M->sim, 1);
  }
  return map;
}

// Region index of an address under the machine's region layout.
static uint64_t region_index(GenericMachine* M, uint64_t address) {
  unsigned shift = M->mach_conf.memory_region_id_shift;
  return shift >= 64 ? 0 : address >> shift;
}

void* MemMap_Define(MCM* mcm, const char* name, MMAPIentry_s* kind, uint64_t start, uint64_t end,
                    void* context) {
  MemoryMap* map = MCM_Memory_Map(mcm);
  if (!map) return nullptr;
  MapList* list = map->internal_mappings;
  GenericMachine* M = menv_mcm_machine(mcm);
  if (memoryDataless && M) {
    // Dataless regions only take devices at the start of a configured region;
    // an address beyond the region table has no region at all.
    uint64_t r = region_index(M, start);
    if (r >= MAX_NUMBER_OF_MEMORY_REGIONS || r >= M->mach_conf.num_of_memory_regions)
      return nullptr;
    if (start != M->mach_conf.memory_regions[r].start) return nullptr;
  }
  if (MapListElement* old = MapList_SearchByName(list, name)) {
    if (old->start == start && old->end == end) return old->context;
    sim_do_warning(WARN_NORMAL,
                   "Duplicate device name already exists: %s: 0x%016lX to 0x%016lX and %s: "
                   "0x%016lX to 0x%016lX",
                   old->name, (unsigned long)old->start, (unsigned long)old->end, name,
                   (unsigned long)start, (unsigned long)end);
  }
  if (MapList_CheckForOverlap(list, name, start, end) == 1) {
    MapListElement* e = MapList_SearchByAddr(list, start);
    if (e && e->start == start && e->end == end) return e->context;
  }
  if (!context) {
    if (kind && kind->init)
      context = kind->init(name, M ? M->plist : nullptr, menv_mcm_ilink(mcm), start, end);
    MapListElement* e = New_Memory_Map_Entry(name, kind, start, end, context, 0);
    MapList_Add_Element(list, e);
  } else {
    MapListElement* e = New_Memory_Map_Entry(name, kind, start, end, context, 1);
    MapList_Add_Element(list, e);
  }
  if (DEBUG_MEM_MAP_on) MapList_Print(list);
  menv_memory_map_changed(M);
  return context;
}

void* MemMap_Define_Overflow(MapList* list, PropertyList* plist, const char* name,
                             MMAPIentry_s* kind, uint64_t start, uint64_t end) {
  if (!list) return nullptr;
  void* context = (kind && kind->init) ? kind->init(name, plist, nullptr, start, end) : nullptr;
  MapListElement* e = New_Memory_Map_Entry(name, kind, start, end, context, 0);
  if (MapListElement* old = list->overflow) {
    if (old->mmapi && old->mmapi->quit && old->context) old->mmapi->quit(old->context);
    MLE_Free(old);
  }
  list->overflow = e;
  return context;
}

void MemMap_Delete(MemoryMap* map, const char* name) {
  if (!map) return;
  MapListElement* e = MapList_Delete_Element(map->internal_mappings, name);
  if (!e) {
    sim_do_warning(WARN_NORMAL, "1: Delete undefined memory mapped region for %s",
                   name ? name : "");
    return;
  }
  release_context(e);
  MLE_Free(e);
  menv_memory_map_changed(menv_mcm_machine(map->mcm));
}

void default_unmap_proc(void*, MCM* mcm, const char* name) {
  MemMap_Delete(MCM_Memory_Map(mcm), name);
}

void MemMap_DeleteAll(MemoryMap* map) {
  if (!map) return;
  MapList_Quit_All(map->internal_mappings);
  menv_memory_map_changed(menv_mcm_machine(map->mcm));
}

void MemMap_DeleteMap(MemoryMap* map) {
  if (!map) return;
  MapList_Quit(map->internal_mappings);
  if (map->ipt) menv_ipt_free(map->ipt);
  if (map->segtab) menv_segtab_free(map->segtab);
  if (map->stcx_gate) menv_gate_free(map->stcx_gate);
  while (map->clients) {
    MemoryClient* c = map->clients;
    map->clients = c->next;
    PELKO_FREE(c->name);
    PELKO_FREE(c);
  }
  PELKO_FREE(map->name);
  PELKO_FREE(map);
}

MapListElement* MemMap_SearchByAddr(MemoryMap* map, uint64_t address) {
  return map ? MapList_SearchByAddr(map->internal_mappings, address) : nullptr;
}

MapListElement* MemMap_SearchByName(MemoryMap* map, const char* name) {
  return map ? MapList_SearchByName(map->internal_mappings, name) : nullptr;
}

uint64_t MemMap_StartByName(MemoryMap* map, const char* name) {
  MapListElement* e = MemMap_SearchByName(map, name);
  return e ? e->start : 0;
}

uint64_t MemMap_EndByName(MemoryMap* map, const char* name) {
  MapListElement* e = MemMap_SearchByName(map, name);
  return e ? e->end : 0;
}

int MemMap_ValidAddr(MemoryMap* map, uint64_t address) {
  return MemMap_SearchByAddr(map, address) ? 1 : 0;
}

void* MemMap_GetIptForPA(MemoryMap* map, uint64_t address) {
  return MemMap_ValidAddr(map, address) ? map->ipt : nullptr;
}

const char* MCM_Unique_Name(MCM* mcm, const char* name) {
  static char buf[512];
  GenericMachine* M = mcm ? menv_mcm_machine(mcm) : nullptr;
  if (!M || M->actual_num_mcms < 2) return name;
  snprintf(buf, sizeof buf, "%s:%s", menv_mcm_name(mcm), name);
  return buf;
}

// ---------------------------------------------------------------------------
// Memory clients.

MemoryClient* MemoryClientCreate(GenericMachine* M, MCM* mcm, const char* name, int id) {
  MemoryClient* c = TYPED_CALLOC(MemoryClient, 1);
  if (!c) SIM_PANIC("MemoryClientCreate: allocation failed");
  c->obj_id = id;
  c->mcm = mcm;
  c->M = M;
  c->name = copy_name(name);
  if (MemoryMap* map = MCM_Memory_Map(mcm)) {
    c->next = map->clients;
    map->clients = c;
  }
  return c;
}

MemoryClient* MemoryClientRemoveFromReservationList(MemoryMap* map, MemoryClient* client) {
  if (!map || !map->reservation_clients) return nullptr;
  for (MemoryClient** pp = &map->reservation_clients; *pp; pp = &(*pp)->next_reserved) {
    if (*pp == client) {
      MemoryClient* after = client->next_reserved;
      *pp = after;
      client->next_reserved = nullptr;
      return after;
    }
  }
  return nullptr;
}

void MemoryClientDelete(MCM* mcm, MemoryClient* client) {
  if (!client) return;
  MemoryMap* map = MCM_Memory_Map(mcm);
  if (map) {
    MemoryClientRemoveFromReservationList(map, client);
    for (MemoryClient** pp = &map->clients; *pp; pp = &(*pp)->next) {
      if (*pp == client) {
        *pp = client->next;
        PELKO_FREE(client->name);
        PELKO_FREE(client);
        return;
      }
    }
  }
  sim_do_warning(
      WARN_NORMAL,
      "MemoryClientDelete for MCM %s, client %s failed.  Client not found on mcm clients list.",
      mcm ? menv_mcm_name(mcm) : "<null>", client->name);
}

// ---------------------------------------------------------------------------
// Memory bus.

MBUS* MBUS__Init(MCM* mcm, const char* name, PropertyList*) {
  MBUS* bus = TYPED_CALLOC(MBUS, 1);
  if (!bus) SIM_PANIC("MBUS__Init: allocation failed");
  bus->mcm = mcm;
  bus->M = mcm ? menv_mcm_machine(mcm) : nullptr;
  bus->ilink = menv_instance_link_new(bus->M, mcm);
  bus->name = copy_name(name);
  bus->devpath.fullname = copy_name(name);
  bus->devpath.rootname = copy_name(name);
  bus->phantom_mmio_value = 0;
  return bus;
}

int MBUS_Fix(MBUS*) { return 1; }

int MBUS_Memory_Map_Populate(MBUS* bus, PropertyList* plist) {
  if (!bus) return 0;
  GenericMachine* M = bus->M;
  if (M && !M->options.machine_options[MO_NO_ROM]) Setup_ROM(plist, bus->mcm);
  if (M && !standalone_mode && !M->options.machine_options[MO_NO_RAM])
    MemMap_Define(bus->mcm, "RAM", &G_MMAPI_RAM, RAM_DEVICE_START, RAM_DEVICE_END, nullptr);
  return MBUS_Fix(bus);
}

void MBUS_Memory_Map_Quit(MBUS* bus) {
  if (bus && bus->console) {
    Console_Quit(bus->console);
    bus->console = nullptr;
  }
}

void MBUS__Quit(MBUS* bus) {
  if (!bus) return;
  MBUS_Memory_Map_Quit(bus);
  PELKO_FREE(bus->devpath.fullname);
  PELKO_FREE(bus->devpath.rootname);
  if (bus->ilink) menv_instance_link_free(bus->ilink);
  PELKO_FREE(bus->name);
  PELKO_FREE(bus);
}

MBUS* Assign_MBUS(GenericMachine* M, int processor_index) {
  int index = 0;
  MCM* mcm = menv_assign_mcm(M, processor_index, &index);
  return mcm ? menv_mcm_mbus(mcm) : nullptr;
}

// ---------------------------------------------------------------------------
// Physical access.

static MemoryMap* client_map(MemoryClient* client) {
  return client ? MCM_Memory_Map(client->mcm) : nullptr;
}

int Read_Mapped_Memory_Reg(MemoryClient* client, uint64_t address, int length, uint64_t* value,
                           uint32_t attributes, int warn) {
  Count_Mapped_Memory_Access();
  MemoryMap* map = client_map(client);
  MapListElement* e = MemMap_SearchByAddr(map, address);
  if (!e) {
    if (warn)
      sim_do_warning(WARN_NORMAL, "Read_Memory_Reg: Unknown address: 0x%016lX, length=%d",
                     (unsigned long)address, length);
    return 0;
  }
  if (length < 1 || address + (uint64_t)length - 1 > e->end ||
      address + (uint64_t)length - 1 < address) {
    if (warn)
      sim_do_warning(WARN_NORMAL, "Read_Memory_Reg (2): Unknown address: 0x%016lX, length=%d",
                     (unsigned long)address, length);
    return 0;
  }
  if (!e->mmapi || !e->mmapi->read) return 0;
  MMAPI_Status st{attributes, 0, client};
  int rc = e->mmapi->read(&st, e->context, address - e->start, value, length, 0);
  GenericMachine* M = client->M;
  if (M && M->mach_conf.enable_phantom_mmio && st.failed) {
    MBUS* bus = menv_mcm_mbus(client->mcm);
    *value = bus ? bus->phantom_mmio_value : 0;
    rc = 1;
  }
  return rc;
}

int Write_Mapped_Memory_Reg(MemoryClient* client, uint64_t address, int length, uint64_t value,
                            uint32_t attributes, int) {
  Count_Mapped_Memory_Access();
  MemoryMap* map = client_map(client);
  MapListElement* e = MemMap_SearchByAddr(map, address);
  if (!e) {
    sim_do_warning(WARN_NORMAL, "Write_Mapped_Memory_Reg: Unknown address: 0x%016lX, length=%d",
                   (unsigned long)address, length);
    if (!machine_regression_mode) menv_calling_job_stack_trace();
    return 0;
  }
  if (length < 1 || address + (uint64_t)length - 1 > e->end ||
      address + (uint64_t)length - 1 < address) {
    sim_do_warning(WARN_NORMAL, "Write_Mapped_Memory_Reg (2): Unknown address: 0x%016lX, length=%d",
                   (unsigned long)address, length);
    return 0;
  }
  if (!e->mmapi || !e->mmapi->write) return 0;
  MMAPI_Status st{attributes, 0, client};
  int rc = e->mmapi->write(&st, e->context, address - e->start, value, length, 0);
  GenericMachine* M = client->M;
  menv_memory_written(M, address, (uint64_t)length);
  if (M && Mode_Is_Translating(M->current_mode)) {
    uint64_t first = address & ~0xFFFull, last = (address + length - 1) & ~0xFFFull;
    for (uint64_t page = first;; page += 0x1000) {
      menv_turbo_flush_for_pa(page, map->ipt, client);
      if (page == last) break;
    }
  }
  if (M && M->mach_conf.enable_phantom_mmio && st.failed) {
    if (MBUS* bus = menv_mcm_mbus(client->mcm)) bus->phantom_mmio_value = value;
    rc = 1;
  }
  return rc;
}

void* Memory_Plain_RAM_Page(MemoryClient* client, uint64_t page) {
  MemoryMap* map = client_map(client);
  if (!map || (page & 0xFFF)) return nullptr;
  MapListElement* e = MapList_SearchForUniqueByAddr(map->internal_mappings, page, 4096);
  if (!e || e->mmapi != &G_MMAPI_MEMORY || e->start > page || e->end < page + 4095) return nullptr;
  return e->mmapi->resolve(client, e->context, page - e->start);
}

// The host pages behind [address, address + length) are backed in one call
// per stretch that is plain RAM and contiguous on the host, before a loader
// copies or clears the range: otherwise each page of it is backed by a page
// fault of its own as the copy first touches it, and a fault costs much more
// than its share of one call (notably on virtual machines). Only advice: no
// byte changes, and ranges of any other device are left alone.
void PA_back_memory(MemoryClient* client, uint64_t address, uint64_t length) {
  if (!client || length == 0 || memoryDataless) return;
  uint64_t last = address + length - 1;
  if (last < address) last = ~0ull;
  uint8_t* run = nullptr;
  uint64_t run_bytes = 0;
  auto back = [&] {
    if (run_bytes) madvise(run, run_bytes, MADV_POPULATE_WRITE);
    run = nullptr;
    run_bytes = 0;
  };
  for (uint64_t page = address & ~0xFFFull;; page += 4096) {
    uint8_t* host = static_cast<uint8_t*>(Memory_Plain_RAM_Page(client, page));
    if (host && run && run + run_bytes == host) {
      run_bytes += 4096;
    } else {
      back();
      if (host) {
        run = host;
        run_bytes = 4096;
      }
    }
    if (last - page < 4096) break;
  }
  back();
}

void* Resolve_Mapped_Memory(MemoryClient* client, uint64_t address) {
  return client ? Resolve_Mapped_Memory_MCM(client, client->mcm, address) : nullptr;
}

void* Resolve_Mapped_Memory_MCM(MemoryClient* client, MCM* mcm, uint64_t address) {
  MemoryMap* map = MCM_Memory_Map(mcm);
  if (!map) return nullptr;
  uint64_t page = address & ~0xFFFull;
  MapListElement* e = MapList_SearchForUniqueByAddr(map->internal_mappings, page, 4096);
  if (!e) return nullptr;
  if (!e->mmapi || !e->mmapi->resolve) {
    sim_do_warning(WARN_NORMAL, "resolve is null for %s", e->name);
    return nullptr;
  }
  return e->mmapi->resolve(client, e->context, page - e->start);
}

// The bytes at [at, at + left) that the block routines of plain RAM (or, for
// a write, of the overflow memory) serve at once: up to the end of at's page
// and of its mapping. 0 when at lies in any other device, which is then
// accessed a byte at a time through its own routines.
static uint64_t memory_block_at(MemoryMap* map, uint64_t at, uint64_t left, bool write,
                                MapListElement** found) {
  MapListElement* e = (map && !memoryDataless) ? MemMap_SearchByAddr(map, at) : nullptr;
  if (!e || at > e->end) return 0;
  bool plain = write ? (e->mmapi == &G_MMAPI_MEMORY || e->mmapi == &G_MMAPI_MEMORY_OVERFLOW) &&
                           e->mmapi->block_write
                     : e->mmapi == &G_MMAPI_MEMORY && e->mmapi->block_read;
  if (!plain) return 0;
  uint64_t n = left, to_page_end = 4096 - (at & 0xFFF);
  if (n > to_page_end) n = to_page_end;
  if (n - 1 > e->end - at) n = e->end - at + 1;
  *found = e;
  return n;
}

// Bytes of plain RAM come in one block per page, as the writes below go;
// bytes of any other device are read one at a time through its read routine
// (an unmapped byte reads as 0).
void PA_copy_buffer_directly_from_memory(MemoryClient* client, uint64_t address, void* buffer,
                                         int length, int warn) {
  uint8_t* b = static_cast<uint8_t*>(buffer);
  MemoryMap* map = client_map(client);
  for (int i = 0; i < length;) {
    uint64_t at = address + (uint64_t)i;
    MapListElement* e = nullptr;
    uint64_t n = memory_block_at(map, at, (uint64_t)(length - i), false, &e);
    if (n < 2) {
      uint64_t v = 0;
      b[i] = Read_Mapped_Memory_Reg(client, at, 1, &v, 0, warn) ? (uint8_t)v : 0;
      i++;
      continue;
    }
    Count_Mapped_Memory_Access();
    MMAPI_Status st{0, 0, client};
    e->mmapi->block_read(&st, e->context, at - e->start, n, b + i);
    i += (int)n;
  }
}

// Bytes bound for plain RAM or for the overflow memory (what lies outside
// every mapping, where a kernel loaded at its link address lands) go in one
// block per page: the same bytes land in the same places as with a write per
// byte, and the page is reported written (and its translations flushed in
// the translating modes) once instead of once per byte; loading a program was
// mostly these per-byte calls. Bytes for any other device still go one at a
// time through its write routine.
void PA_copy_buffer_directly_to_memory(MemoryClient* client, uint64_t address, const void* buffer,
                                       int length, int warn) {
  const uint8_t* b = static_cast<const uint8_t*>(buffer);
  MemoryMap* map = client_map(client);
  for (int i = 0; i < length;) {
    uint64_t at = address + (uint64_t)i;
    MapListElement* e = nullptr;
    uint64_t n = memory_block_at(map, at, (uint64_t)(length - i), true, &e);
    if (n < 2) {
      Write_Mapped_Memory_Reg(client, at, 1, b[i], 0, warn);
      i++;
      continue;
    }
    Count_Mapped_Memory_Access();
    MMAPI_Status st{0, 0, client};
    e->mmapi->block_write(&st, e->context, at - e->start, n, b + i);
    GenericMachine* M = client->M;
    menv_memory_written(M, at, n);
    if (M && Mode_Is_Translating(M->current_mode))
      menv_turbo_flush_for_pa(at & ~0xFFFull, map->ipt, client);
    i += (int)n;
  }
}

// Where both sides are plain RAM the bytes move a page at a time through a
// buffer, cut where either range crosses a page and, when dest lies just
// above src, where the source would reach bytes already written: each byte is
// still read before it is written and after every byte below it was, as a
// byte at a time did. Bytes of any other device are still read and written
// one at a time, in the order they were.
void PA_copy_memory_directly_to_memory(MemoryClient* client, uint64_t dest, uint64_t src,
                                       int length, int warn) {
  MemoryMap* map = client_map(client);
  uint8_t buffer[4096];
  for (int i = 0; i < length;) {
    uint64_t from = src + (uint64_t)i, to = dest + (uint64_t)i;
    MapListElement* e = nullptr;
    uint64_t n = memory_block_at(map, from, (uint64_t)(length - i), false, &e);
    uint64_t m = n ? memory_block_at(map, to, n, true, &e) : 0;
    if (m < n) n = m;
    if (to > from && to - from < n) n = to - from;
    if (n < 2) {
      uint64_t v = 0;
      if (!Read_Mapped_Memory_Reg(client, from, 1, &v, 0, warn)) v = 0;
      Write_Mapped_Memory_Reg(client, to, 1, v & 0xFF, 0, warn);
      i++;
      continue;
    }
    PA_copy_buffer_directly_from_memory(client, from, buffer, (int)n, warn);
    PA_copy_buffer_directly_to_memory(client, to, buffer, (int)n, warn);
    i += (int)n;
  }
}

// Fills with one byte value (clear: 0). Whole pages of host memory are filled
// directly and reported written (their translations flushed in the
// translating modes) once a page; other bytes go through the memory map. A
// byte at a time, a guest's fill of a gigabyte took minutes.
static void set_or_clear(MemoryClient* client, uint64_t address, uint64_t length, int value,
                         bool clear) {
  if (!client || length == 0) return;
  MemoryMap* map = client_map(client);
  GenericMachine* M = client->M;
  if (map && map->stcx_gate) menv_gate_enter(map->stcx_gate);
  if (M && map && M->current_mode <= MODE_TURBO_WARMUP && map->NumReservations > 0)
    menv_revoke_core_reservations(client->mcm, client, address);
  const uint8_t byte = clear ? 0 : (uint8_t)value;
  const uint64_t word = byte * 0x0101010101010101ull;
  uint64_t a = address, left = length;
  while (left > 0) {
    uint64_t in_page = 4096 - (a & 0xFFF), n = left < in_page ? left : in_page;
    uint8_t* host = (n == 4096) ? static_cast<uint8_t*>(Resolve_Mapped_Memory(client, a)) : nullptr;
    if (host && M) {
      memset(host, byte, 4096);
      menv_memory_written(M, a, 4096);
      if (Mode_Is_Translating(M->current_mode) && map) menv_turbo_flush_for_pa(a, map->ipt, client);
    } else if (MapListElement* e = nullptr; n >= 2 && memory_block_at(map, a, n, true, &e) == n) {
      // Part of a page of plain RAM (a dcbz block): one block write, the
      // same bytes as a write per doubleword, reported written once.
      static const uint8_t zeros[4096] = {};
      uint8_t fill[4096];
      const uint8_t* bytes = zeros;
      if (byte != 0) {
        memset(fill, byte, n);
        bytes = fill;
      }
      Count_Mapped_Memory_Access();
      MMAPI_Status st{0, 0, client};
      e->mmapi->block_write(&st, e->context, a - e->start, n, bytes);
      menv_memory_written(M, a, n);
      if (M && Mode_Is_Translating(M->current_mode) && map)
        menv_turbo_flush_for_pa(a & ~0xFFFull, map->ipt, client);
    } else {
      // A clear writes doublewords, a fill single bytes, as devices expect.
      for (uint64_t k = 0; k < n;) {
        int w = !clear ? 1 : (n - k >= 8) ? 8 : (int)(n - k);
        Write_Mapped_Memory_Reg(client, a + k, w, word >> (64 - 8 * w), 0, 0);
        k += (uint64_t)w;
      }
    }
    a += n;
    left -= n;
  }
  if (map && map->stcx_gate) menv_gate_leave(map->stcx_gate);
}

void PA_set_memory_directly(ThreadState* T, uint64_t address, int length, int value, int) {
  if (length > 0) set_or_clear(menv_thread_memclient(T), address, (uint64_t)length, value, false);
}

void PA_clear_memory_directly(ThreadState* T, uint64_t address, int length, int) {
  if (length > 0) set_or_clear(menv_thread_memclient(T), address, (uint64_t)length, 0, true);
}

void PA_set_memory_client(MemoryClient* client, uint64_t address, uint64_t length, int value) {
  set_or_clear(client, address, length, value, value == 0);
}
