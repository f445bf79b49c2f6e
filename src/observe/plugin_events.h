// Plug-in event lists: a fixed table of named events, each with a ring of
// listeners that the raising function calls in the order they were attached.
// Plug-ins and embedding hosts look these up by name (C linkage, exported).
#pragma once

#include <cstdint>

#include "observe/plugin_accessors.h"  // PTE_Event_Info, RTPTE_Event_Info

struct IOPDesc;
struct ThreadState;

// One node of an event's ring; the ring head has the same shape.
struct Listener {
  Listener* back;
  Listener* forward;
  void* function;
  void* data;
};

struct PE_Desc {
  const char* name;
  Listener* head;
};
// The events, in the order of their rows in PE_Desc_Table ("Event_" and the name).
// clang-format off
#define PE_EVENTS(X)          \
  X(Instruction_PreExecution) \
  X(Instruction_Commit)       \
  X(PTE_Access)               \
  X(RTPTE_Access)             \
  X(Attn_Inst)                \
  X(Sleep_Enter_Inst)         \
  X(Sleep_Exit_Inst)          \
  X(Winkle_Enter_Inst)        \
  X(Winkle_Exit_Inst)         \
  X(Stop_Enter_Inst)          \
  X(Stop_Exit_Inst)           \
  X(Magic_Inst)               \
  X(Core_Exception)           \
  X(Core_Mode_Change)         \
  X(Core_Sync_Instruction)    \
  X(Core_Exception_Return)    \
  X(MFSPR)                    \
  X(MTSPR)                    \
  X(DCBZ_Start_End)           \
  X(Clear_Pages)              \
  X(Morvex_Nx_Interrupt)      \
  X(Extsim_Stop)              \
  X(Thread_Enabled)
// clang-format on

// An event's row in PE_Desc_Table.
enum PE_Event : int {
#define PE_ENUM(n) PE_##n,
  PE_EVENTS(PE_ENUM)
#undef PE_ENUM
};
constexpr int PE_EVENT_COUNT = PE_Thread_Enabled + 1;
static_assert(PE_EVENT_COUNT == 23, "the plug-in interface has 23 events");

extern "C" {
extern PE_Desc PE_Desc_Table[PE_EVENT_COUNT + 1];
extern uint32_t omPluginOn;
extern uint32_t omRampedUp;

Listener* FindListener(const char* name);
int AnyoneListening(const char* name);
Listener* RegisterListener(const char* name, void* function, void* data);
int UnRegisterListener(const char* name, void* function);
void Pelko_Ombrel_Plugin_Start(void);
void Pelko_Ombrel_Plugin_Stop(void);

void Event_Instruction_PreExecution(IOPDesc* iop);
void Event_Instruction_Commit(IOPDesc* iop);
void Event_PTE_Access(IOPDesc* iop, PTE_Event_Info* info);
void Event_RTPTE_Access(IOPDesc* iop, RTPTE_Event_Info* info);
void Event_Attn_Inst(ThreadState* T, uint32_t code);
void Event_Sleep_Enter_Inst(ThreadState* T);
void Event_Sleep_Exit_Inst(ThreadState* T);
void Event_Winkle_Enter_Inst(ThreadState* T);
void Event_Winkle_Exit_Inst(ThreadState* T);
void Event_Stop_Enter_Inst(ThreadState* T, uint32_t level);
void Event_Stop_Exit_Inst(ThreadState* T);
void Event_Magic_Inst(ThreadState* T, uint32_t code);
void Event_Core_Exception(ThreadState* T, uint32_t type);
void Event_Core_Mode_Change(ThreadState* T, uint32_t mode);
void Event_Core_Sync_Instruction(ThreadState* T, uint32_t kind);
void Event_Core_Exception_Return(ThreadState* T);
void Event_MFSPR(void* pointer, uint32_t value);
void Event_MTSPR(void* pointer, uint32_t value);
uint64_t Event_DCBZ_Start_End(ThreadState* T, uint64_t ea, uint64_t ra, uint32_t length);
uint64_t Event_Clear_Pages(ThreadState* T, uint64_t ea, uint64_t ra, uint32_t length);
uint64_t Event_Morvex_Nx_Interrupt(uint32_t type, uint32_t instance, uint64_t data);
void Event_Extsim_Stop(uint32_t value);
void Event_Thread_Enabled(void* pointer);
}

// Listeners of a plug-in that follows single instructions only while its
// trace session is open (from Pelko_Ombrel_Plugin_Start to
// Pelko_Ombrel_Plugin_Stop), named by the data word of their nodes: outside
// a session they hear nothing, so they do not keep a thread interpreted.
void PE_Set_Session_Listener(const void* data, bool session_only);
// Whether a listener of Instruction_PreExecution or Instruction_Commit
// wants its events now.
bool PE_Instruction_Events_Wanted();

// Whether a listener is attached to the event (AnyoneListening by its row,
// without looking the name up).
inline bool PE_Listening(PE_Event event) {
  const Listener* h = PE_Desc_Table[event].head;
  return h && h->forward != h;
}
