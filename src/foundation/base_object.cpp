// The base-object registry.
#include "foundation/base_object.h"

#include <cstring>

#include "foundation/alloc.h"
#include "foundation/hooks.h"
#include "foundation/startup.h"
#include "foundation/utils.h"

// Keeps the simulator's named objects in one growable array whose index is the object's id.
// BaseObject__New appends a record and grows the array when it is full; deletion only marks the
// record and drops its name, so the other ids keep their meaning. The lookups by id check against
// last_base_object, while the lookup by name and the listing walk the array and skip marked
// records. A pointer to a record holds only until the next growth, so an id is the lasting
// reference.
BaseObject_t* base_objects;
uint32_t base_objects_max;
uint32_t last_base_object;

static const IDNamePair object_type_names[] = {
    {BO_CONFIGURATION, "Configuration Object"},
    {BO_MACHINE, "Machine"},
    {BO_MEMORY_SPACE, "Memory space"},
    {BO_PROCESSOR, "Processor"},
    {BO_THREAD, "Thread"},
    {BO_KESSIL, "Kessil"},
    {BO_PBIC, "PBIC"},
    {BO_TIME_DOMAIN, "Time Domain"},
    {BO_INTERRUPT_CONTROLLER, "Interrupt Controller"},
    {BO_MEMORY_MAPPED_DEVICE, "Memory Mapped Device"},
    {0, nullptr},
};

extern "C" const char* ObjectType_Name(uint32_t type) {
  for (const IDNamePair* p = object_type_names; p->name; p++)
    if (p->id == type) return p->name;
  return "Unknown object type";
}

extern "C" uint32_t BaseObject__New(const char* name, uint32_t type, void* object) {
  // Grows by 256 records at a time into zeroed memory: once ids 0 to 255 are taken, id 256 moves
  // the table to 512 slots. The old records are copied before their block is freed.
  if (last_base_object >= base_objects_max) {
    uint32_t capacity = base_objects_max + 256;
    BaseObject_t* grown = TYPED_CALLOC(BaseObject_t, capacity);
    if (base_objects) memcpy(grown, base_objects, sizeof(BaseObject_t) * base_objects_max);
    pelko_free(base_objects, __FILE__, __LINE__);
    base_objects = grown;
    base_objects_max = capacity;
  }
  uint32_t id = last_base_object++;
  BaseObject_t& r = base_objects[id];
  r.id = (int32_t)id;
  r.name = remember_string(name, __FILE__, __LINE__);
  r.deleted = 0;
  r.type = type;
  r.object = object;
  return id;
}

extern "C" uint32_t BaseObject__Get_By_Name(const char* name) {
  // Registration does not check for duplicate names; the live record with the lowest id wins.
  for (uint32_t i = 0; i < last_base_object; i++)
    if (!base_objects[i].deleted && StrEqual(base_objects[i].name, name)) return i;
  return 0xFFFFFFFFu;
}

extern "C" void BaseObject__Delete(uint32_t id) {
  if (id >= last_base_object) return;
  base_objects[id].deleted = 1;
  forget_string(base_objects[id].name, __FILE__, __LINE__);
  base_objects[id].name = nullptr;
}

extern "C" void BaseObject__Delete_by_Name(const char* name) {
  uint32_t id = BaseObject__Get_By_Name(name);
  if (id != 0xFFFFFFFFu) BaseObject__Delete(id);
}

// Renaming a deleted id stores the name but leaves the mark, so BaseObject__Get_By_Name still
// passes it over.
extern "C" const char* BaseObject__ChangeName(uint32_t id, const char* name) {
  if (id >= last_base_object) return nullptr;
  forget_string(base_objects[id].name, __FILE__, __LINE__);
  base_objects[id].name = remember_string(name, __FILE__, __LINE__);
  return base_objects[id].name;
}

extern "C" uint32_t BaseObject__GetType(uint32_t id) {
  return id < last_base_object ? base_objects[id].type : 0;
}
// Still answers for a deleted id, since deletion leaves type and object in place.
extern "C" void* BaseObject__GetObj(uint32_t id) {
  return id < last_base_object ? base_objects[id].object : nullptr;
}
extern "C" const char* BaseObject__GetName(uint32_t id) {
  return id < last_base_object ? base_objects[id].name : nullptr;
}
extern "C" int BaseObject__IsPPC(uint32_t id) { return BaseObject__GetType(id) == BO_THREAD; }
// The capacity, not the number of ids handed out: 256 after the first registration.
extern "C" uint32_t BaseObject__GetMax(void) { return base_objects_max; }

extern "C" void List_All_Objects(Tcl_Interp* interp) {
  for (uint32_t i = 0; i < last_base_object; i++) {
    if (base_objects[i].deleted) continue;
    SIM_TCLPRINT(interp, "%s\t%s", base_objects[i].name ? base_objects[i].name : "",
                 ObjectType_Name(base_objects[i].type));
    SIM_TCLPRINT(interp, "\n");
  }
}

extern "C" const char* Get_Pelko_Machine_Name(void* selector) {
  if (!selector || !foundation_hooks.machine_name_of_selector) return nullptr;
  return foundation_hooks.machine_name_of_selector(selector);
}
