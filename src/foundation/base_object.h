// The base-object registry: every named simulator object under a small id.
// Ids are never reused; a deleted record stays with its deleted flag set.
#pragma once

#include <cstdint>

// Declares a registry in which BaseObject__New hands out an id that the other calls take to read,
// rename or delete the record, with the table itself exposed as globals whose used part is the
// entries below last_base_object.
struct Tcl_Interp;

enum BaseObject_Type : uint32_t {
  // Starts at 1, so the 0 that BaseObject__GetType gives for an id out of range is not a type.
  BO_CONFIGURATION = 1,
  BO_MACHINE = 2,
  BO_MEMORY_SPACE = 3,
  BO_PROCESSOR = 4,
  BO_THREAD = 5,
  BO_KESSIL = 6,
  BO_PBIC = 7,
  BO_TIME_DOMAIN = 8,
  BO_INTERRUPT_CONTROLLER = 9,
  BO_MEMORY_MAPPED_DEVICE = 10,
};

struct BaseObject_t {
  int32_t id;
  // A tracked copy that belongs to the record; deletion sets it to null.
  char* name;
  uint32_t deleted;
  uint32_t type;
  void* object;
};

extern BaseObject_t* base_objects;
extern uint32_t base_objects_max;
extern uint32_t last_base_object;

extern "C" const char* ObjectType_Name(uint32_t type);
extern "C" uint32_t BaseObject__New(const char* name, uint32_t type, void* object);
extern "C" uint32_t BaseObject__Get_By_Name(const char* name);
extern "C" void BaseObject__Delete(uint32_t id);
extern "C" void BaseObject__Delete_by_Name(const char* name);
extern "C" const char* BaseObject__ChangeName(uint32_t id, const char* name);
extern "C" uint32_t BaseObject__GetType(uint32_t id);
extern "C" void* BaseObject__GetObj(uint32_t id);
extern "C" const char* BaseObject__GetName(uint32_t id);
extern "C" int BaseObject__IsPPC(uint32_t id);
extern "C" uint32_t BaseObject__GetMax(void);
extern "C" void List_All_Objects(Tcl_Interp* interp);
extern "C" const char* Get_Pelko_Machine_Name(void* selector);
