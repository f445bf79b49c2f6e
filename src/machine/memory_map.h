// Physical memory maps: ordered lists of named address ranges, each served by
// a mapped-device kind; the memory clients that hold reservations; the memory
// bus of a chip module; and the physical-access entry points.
#pragma once

#include <cstdint>

struct Tcl_Interp;
struct PropertyList;
struct InstanceLink;
struct GenericMachine;
struct MCM;
struct ThreadState;
typedef struct gate_struct gate_s;  // tsim/tsim.h
struct ConsoleDevice;
struct MemoryClient;

constexpr uint64_t MMAPI_VERSION = 7;

// Access record handed to a kind's read and write slots.
struct MMAPI_Status {
  uint32_t attributes;
  uint32_t failed;  // a device sets it to ask for the phantom value
  MemoryClient* client;
};

using MMAPI_Init_Fn = void* (*)(const char* name, PropertyList* plist, InstanceLink* link,
                                uint64_t start, uint64_t end);
using MMAPI_Quit_Fn = void (*)(void* context);
using MMAPI_Read_Fn = int (*)(MMAPI_Status* st, void* context, uint64_t offset, uint64_t* value,
                              int length, uint32_t flags);
using MMAPI_Write_Fn = int (*)(MMAPI_Status* st, void* context, uint64_t offset, uint64_t value,
                               int length, uint32_t flags);
using MMAPI_BlockRead_Fn = int (*)(MMAPI_Status* st, void* context, uint64_t offset,
                                   uint64_t length, void* buffer);
using MMAPI_BlockWrite_Fn = int (*)(MMAPI_Status* st, void* context, uint64_t offset,
                                    uint64_t length, const void* buffer);
using MMAPI_Resolve_Fn = void* (*)(MemoryClient* client, void* context, uint64_t page_offset);

// A mapped-device kind.
struct MMAPIentry_s {
  uint64_t version;
  MMAPI_Init_Fn init;
  MMAPI_Quit_Fn quit;
  MMAPI_Read_Fn read;
  MMAPI_Write_Fn write;
  MMAPI_BlockRead_Fn block_read;
  MMAPI_BlockWrite_Fn block_write;
  MMAPI_Resolve_Fn resolve;
};
static_assert(sizeof(MMAPIentry_s) == 64, "a mapped-device kind is eight words");

struct MapList;
using MapList_Print_Proc = void (*)(Tcl_Interp* interp, const char* format, const char* name,
                                    uint64_t start, uint64_t end, const char* print_arg);

struct MapListElement {
  MapListElement* next;
  char* name;
  MMAPIentry_s* mmapi;
  void* context;
  uint64_t start;
  uint64_t end;  // inclusive
  int32_t enabled;
  int32_t duplicate;  // the context belongs to another element
  MapList_Print_Proc print_proc;
  char* print_arg;
  MapList* maplist;
};

struct MapList {
  char* name;
  uint32_t count;
  MapListElement* first;
  MapListElement* overflow;
  MapList* next;
};

struct MemoryClient {
  int obj_id;
  MemoryClient* next;
  MemoryClient* next_reserved;
  char* name;
  GenericMachine* M;
  MCM* mcm;
  void* cache;
  uint32_t has_reservation;
  uint64_t reserve_addr;
  int reserve_length;
  uint64_t reservation_created_at_instruction_number;
  void (*revoke_notify_function)(MemoryClient* client, void* data);
  void* revoke_notify_data;
  ThreadState* pic_target;
};

struct MemoryMap {
  MemoryMap* next;
  MCM* mcm;
  char* name;
  MemoryClient* clients;
  MemoryClient* reservation_clients;
  int32_t NumReservations;
  int32_t mmm_pad1;
  void* segtab;
  void* ipt;
  gate_s* stcx_gate;  // owned; capacity 1
  MapList* internal_mappings;
};

struct DevicePath {
  char* fullname;
  char* rootname;
};

struct MBUS {
  InstanceLink* ilink;
  GenericMachine* M;
  MCM* mcm;
  char* name;
  DevicePath devpath;
  MemoryMap* memory_map;
  ConsoleDevice* console;
  uint64_t phantom_mmio_value;
  void* pbicList;
};

extern "C" {
// Set by plug-ins: every memory region becomes dataless.
extern int memoryDataless;
// Set by the program's regression option: no stack traces on bad writes.
extern int machine_regression_mode;

// Map lists.
MapList* MapList_Init(const char* name);
void MapList_Quit(MapList* list);
void MapList_Add_Element(MapList* list, MapListElement* e);
MapListElement* MapList_Delete_Element(MapList* list, const char* name);
MapListElement* MapList_First(MapList* list);
MapListElement* MapList_SearchByAddr(MapList* list, uint64_t address);
MapListElement* MapList_SearchByName(MapList* list, const char* name);
MapListElement* MapList_SearchForUniqueByAddr(MapList* list, uint64_t address, uint64_t length);
int MapList_CheckForOverlap(MapList* list, const char* name, uint64_t start, uint64_t end);
void MapList_Clear(MapList* list);
void MapList_Quit_All(MapList* list);
void* MapList_Define(MapList* list, PropertyList* plist, const char* name, MMAPIentry_s* kind,
                     uint64_t start, uint64_t end, void* context);
MapListElement* mmap_mapping_create(MapList* list, const char* name, void* context);
void MapList_Print(MapList* list);
void MapList_TCL_Print(MapList* list, Tcl_Interp* interp, const char* format);
void MapList_TCL_Dump_Map_By_Name(Tcl_Interp* interp, const char* prefix, const char* format);

// Elements.
MapListElement* New_Memory_Map_Entry(const char* name, MMAPIentry_s* kind, uint64_t start,
                                     uint64_t end, void* context, int duplicate);
void MLE_enable(MapListElement* e);
void MLE_duplicate(MapListElement* e);
void MLE_set_range(MapListElement* e, uint64_t start, uint64_t size);
void MLE_Free(MapListElement* e);
MapListElement* Add_to_MapList(MapList* list, const char* name, MMAPIentry_s* kind, uint64_t start,
                               uint64_t end, void* context);
MapListElement* Duplicate_in_MapList(MapList* list, const char* name, MMAPIentry_s* kind,
                                     uint64_t start, uint64_t end, void* context);
MMAPIentry_s* new_mmapi_entry(int ignored);
void mmapi_free_dynamic_entries(void);

// Memory maps.
MemoryMap* MemMap_New(MCM* mcm, const char* name);
MemoryMap* MemMap_Create(MCM* mcm);
MemoryMap* MCM_Memory_Map(MCM* mcm);
void* MemMap_Define(MCM* mcm, const char* name, MMAPIentry_s* kind, uint64_t start, uint64_t end,
                    void* context);
void* MemMap_Define_Overflow(MapList* list, PropertyList* plist, const char* name,
                             MMAPIentry_s* kind, uint64_t start, uint64_t end);
void MemMap_Delete(MemoryMap* map, const char* name);
void default_unmap_proc(void* ignored, MCM* mcm, const char* name);
void MemMap_DeleteAll(MemoryMap* map);
void MemMap_DeleteMap(MemoryMap* map);
MapListElement* MemMap_SearchByAddr(MemoryMap* map, uint64_t address);
MapListElement* MemMap_SearchByName(MemoryMap* map, const char* name);
uint64_t MemMap_StartByName(MemoryMap* map, const char* name);
uint64_t MemMap_EndByName(MemoryMap* map, const char* name);
int MemMap_ValidAddr(MemoryMap* map, uint64_t address);
void* MemMap_GetIptForPA(MemoryMap* map, uint64_t address);
const char* MCM_Unique_Name(MCM* mcm, const char* name);

// Memory clients.
MemoryClient* MemoryClientCreate(GenericMachine* M, MCM* mcm, const char* name, int id);
MemoryClient* MemoryClientRemoveFromReservationList(MemoryMap* map, MemoryClient* client);
void MemoryClientDelete(MCM* mcm, MemoryClient* client);

// Memory bus.
MBUS* MBUS__Init(MCM* mcm, const char* name, PropertyList* plist);
int MBUS_Memory_Map_Populate(MBUS* bus, PropertyList* plist);
int MBUS_Fix(MBUS* bus);
void MBUS_Memory_Map_Quit(MBUS* bus);
void MBUS__Quit(MBUS* bus);
MBUS* Assign_MBUS(GenericMachine* M, int processor_index);

// Physical access through the map of the client's chip module.
int Read_Mapped_Memory_Reg(MemoryClient* client, uint64_t address, int length, uint64_t* value,
                           uint32_t attributes, int warn);
int Write_Mapped_Memory_Reg(MemoryClient* client, uint64_t address, int length, uint64_t value,
                            uint32_t attributes, int warn);
void* Resolve_Mapped_Memory(MemoryClient* client, uint64_t address);
// Host address of the 4 KB page at `page` when one memory region (plain RAM,
// read and written by the host address) covers all of it, else null.
void* Memory_Plain_RAM_Page(MemoryClient* client, uint64_t page);
void* Resolve_Mapped_Memory_MCM(MemoryClient* client, MCM* mcm, uint64_t address);
void PA_copy_buffer_directly_from_memory(MemoryClient* client, uint64_t address, void* buffer,
                                         int length, int warn);
void PA_copy_buffer_directly_to_memory(MemoryClient* client, uint64_t address, const void* buffer,
                                       int length, int warn);
void PA_copy_memory_directly_to_memory(MemoryClient* client, uint64_t dest, uint64_t src,
                                       int length, int warn);
void PA_set_memory_directly(ThreadState* T, uint64_t address, int length, int value, int warn);
void PA_clear_memory_directly(ThreadState* T, uint64_t address, int length, int warn);
// Map-level forms of set and clear for callers without a thread (loaders).
void PA_set_memory_client(MemoryClient* client, uint64_t address, uint64_t length, int value);
// Backs the host pages of the plain RAM in [address, address + length) at once
// (for a loader about to fill the range); the contents do not change.
void PA_back_memory(MemoryClient* client, uint64_t address, uint64_t length);
}
