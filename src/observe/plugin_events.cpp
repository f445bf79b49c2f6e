// The plug-in event table, its rings of listeners and the raising functions.
// An empty ring costs one comparison per raise and nothing is allocated while
// raising.
#include "observe/plugin_events.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/alloc.h"
#include "foundation/attention.h"
#include "foundation/messages.h"

namespace {

// Ring heads start pointing at themselves (an empty ring).
#define PE_HEAD(n) Listener head_##n = {&head_##n, &head_##n, nullptr, nullptr};
// Keeps a circular, doubly linked ring of callbacks for each event and calls them when the event
// is raised. Outside code finds a ring by name through the table, while the raising functions
// reach their head directly. New nodes go in at the tail, so listeners run in the order they were
// attached. A list of data words marks listeners that count only while omPluginOn is set; it
// changes the answer of PE_Instruction_Events_Wanted, not which nodes a raise calls.
PE_EVENTS(PE_HEAD)
#undef PE_HEAD

}  // namespace

extern "C" {

// Row i belongs to PE_Event value i because both come from PE_EVENTS, and wanted_on indexes by it.
// The extra last row has a null name, which ends the search in FindListener.
PE_Desc PE_Desc_Table[PE_EVENT_COUNT + 1] = {
#define PE_ROW(n) {"Event_" #n, &head_##n},
    PE_EVENTS(PE_ROW)
#undef PE_ROW
        {nullptr, nullptr},
};

uint32_t omPluginOn = 0;
uint32_t omRampedUp = 0;

// The match is exact and includes the prefix: "Event_MFSPR" is found, "MFSPR" is not. The result
// is the ring's head, so it is non-null even when nobody listens.
Listener* FindListener(const char* name) {
  if (!name) return nullptr;
  for (PE_Desc* d = PE_Desc_Table; d->name; d++)
    if (std::strcmp(d->name, name) == 0) return d->head;
  return nullptr;
}

int AnyoneListening(const char* name) {
  Listener* h = FindListener(name);
  return (h && h->forward != h) ? 1 : 0;
}

// A listener attached while its own event is being raised lands at the tail and is still called in
// that raise.
Listener* RegisterListener(const char* name, void* function, void* data) {
  Listener* h = FindListener(name);
  if (!h) {
    sim_do_warning(WARN_NORMAL, "Attempt to register listener to unknown event (%s)",
                   name ? name : "(null)");
    return nullptr;
  }
  Listener* node = TYPED_MALLOC(Listener, 1);
  if (!node) {
    SIM_ERROR("Failed to allocate space for listener (%s)", name);
    return nullptr;
  }
  node->function = function;
  node->data = data;
  // The old tail must be read from h->back before that link is overwritten. In an empty ring
  // h->back is h itself, so h->forward becomes the node without a special case.
  node->back = h->back;
  h->back->forward = node;
  h->back = node;
  node->forward = h;
  // A listener of per-instruction events needs the interpreter's full path.
  Attention_Raise();
  return node;
}

// Detaches the first node with this function, whatever its data word, so a function registered
// twice needs two calls.
int UnRegisterListener(const char* name, void* function) {
  Listener* h = FindListener(name);
  if (!h) {
    sim_do_warning(WARN_NORMAL, "Attempt to unregister listener to unknown event (%s)",
                   name ? name : "(null)");
    return 0;
  }
  for (Listener* n = h->forward; n != h; n = n->forward) {
    if (n->function == function) {
      // The node is unlinked but not freed, and its own forward link stays as it was. A raise that
      // is running this listener reads that link after the call to find the next one.
      n->back->forward = n->forward;
      n->forward->back = n->back;
      return 1;
    }
  }
  return 0;
}

}  // extern "C"

namespace {
std::vector<const void*> session_listeners;

// During a session one node is enough. Outside it, a ring holding only listed data words gives
// false, and one unlisted node beside them gives true. An empty ring gives false either way.
bool wanted_on(PE_Event event) {
  const Listener* h = PE_Desc_Table[event].head;
  for (const Listener* n = h->forward; n != h; n = n->forward)
    if (omPluginOn || std::find(session_listeners.begin(), session_listeners.end(), n->data) ==
                          session_listeners.end())
      return true;
  return false;
}
}  // namespace

// The mark belongs to the data word, so it covers every node that carries the value, attached
// before or after. Duplicates are never added, so one erase removes the mark.
void PE_Set_Session_Listener(const void* data, bool session_only) {
  auto it = std::find(session_listeners.begin(), session_listeners.end(), data);
  if (session_only && it == session_listeners.end()) session_listeners.push_back(data);
  if (!session_only && it != session_listeners.end()) session_listeners.erase(it);
}

bool PE_Instruction_Events_Wanted() {
  return wanted_on(PE_Instruction_PreExecution) || wanted_on(PE_Instruction_Commit);
}

extern "C" {

void Pelko_Ombrel_Plugin_Start(void) {
  omPluginOn = 1;
  omRampedUp = 0;
}
void Pelko_Ombrel_Plugin_Stop(void) { omPluginOn = 0; }

}  // extern "C"

// Raising: every node from the head's forward link, the next link read after
// each call (a listener may detach itself).
#define PE_RAISE(event, fn_type, ...)                             \
  for (Listener* n = head_##event.forward; n != &head_##event;) { \
    Listener* cur = n;                                            \
    reinterpret_cast<fn_type>(cur->function)(__VA_ARGS__);        \
    n = cur->forward;                                             \
  }
// Returns from the enclosing function, so nothing after it would run. Without listeners the sum is
// 0; results of 3 and 5 give 8.
#define PE_SUM(event, fn_type, ...)                               \
  uint64_t sum = 0;                                               \
  for (Listener* n = head_##event.forward; n != &head_##event;) { \
    Listener* cur = n;                                            \
    sum += reinterpret_cast<fn_type>(cur->function)(__VA_ARGS__); \
    n = cur->forward;                                             \
  }                                                               \
  return sum;

extern "C" {
// The function type in each raise is the signature its listeners must have, since RegisterListener
// takes a plain void* and cannot check it.
void Event_Instruction_PreExecution(IOPDesc* iop) {
  PE_RAISE(Instruction_PreExecution, void (*)(IOPDesc*), iop)
}
void Event_Instruction_Commit(IOPDesc* iop) {
  PE_RAISE(Instruction_Commit, void (*)(IOPDesc*), iop)
}
void Event_PTE_Access(IOPDesc* iop, PTE_Event_Info* info) {
  PE_RAISE(PTE_Access, void (*)(IOPDesc*, PTE_Event_Info*), iop, info)
}
void Event_RTPTE_Access(IOPDesc* iop, RTPTE_Event_Info* info) {
  PE_RAISE(RTPTE_Access, void (*)(IOPDesc*, RTPTE_Event_Info*), iop, info)
}
void Event_Attn_Inst(ThreadState* T, uint32_t code) {
  PE_RAISE(Attn_Inst, void (*)(ThreadState*, uint32_t), T, code)
}
void Event_Sleep_Enter_Inst(ThreadState* T) {
  PE_RAISE(Sleep_Enter_Inst, void (*)(ThreadState*), T)
}
void Event_Sleep_Exit_Inst(ThreadState* T) { PE_RAISE(Sleep_Exit_Inst, void (*)(ThreadState*), T) }
void Event_Winkle_Enter_Inst(ThreadState* T) {
  PE_RAISE(Winkle_Enter_Inst, void (*)(ThreadState*), T)
}
void Event_Winkle_Exit_Inst(ThreadState* T) {
  PE_RAISE(Winkle_Exit_Inst, void (*)(ThreadState*), T)
}
void Event_Stop_Enter_Inst(ThreadState* T, uint32_t level) {
  PE_RAISE(Stop_Enter_Inst, void (*)(ThreadState*, uint32_t), T, level)
}
void Event_Stop_Exit_Inst(ThreadState* T) { PE_RAISE(Stop_Exit_Inst, void (*)(ThreadState*), T) }
void Event_Magic_Inst(ThreadState* T, uint32_t code) {
  PE_RAISE(Magic_Inst, void (*)(ThreadState*, uint32_t), T, code)
}
void Event_Core_Exception(ThreadState* T, uint32_t type) {
  PE_RAISE(Core_Exception, void (*)(ThreadState*, uint32_t), T, type)
}
void Event_Core_Mode_Change(ThreadState* T, uint32_t mode) {
  PE_RAISE(Core_Mode_Change, void (*)(ThreadState*, uint32_t), T, mode)
}
void Event_Core_Sync_Instruction(ThreadState* T, uint32_t kind) {
  PE_RAISE(Core_Sync_Instruction, void (*)(ThreadState*, uint32_t), T, kind)
}
void Event_Core_Exception_Return(ThreadState* T) {
  PE_RAISE(Core_Exception_Return, void (*)(ThreadState*), T)
}
void Event_MFSPR(void* pointer, uint32_t value) {
  PE_RAISE(MFSPR, void (*)(void*, uint32_t), pointer, value)
}
void Event_MTSPR(void* pointer, uint32_t value){
    PE_RAISE(MTSPR, void (*)(void*, uint32_t), pointer, value)} uint64_t
    Event_DCBZ_Start_End(ThreadState* T, uint64_t ea, uint64_t ra, uint32_t length){
        PE_SUM(DCBZ_Start_End, uint64_t (*)(ThreadState*, uint64_t, uint64_t, uint32_t), T, ea, ra,
               length)} uint64_t
    Event_Clear_Pages(ThreadState* T, uint64_t ea, uint64_t ra, uint32_t length){
        PE_SUM(Clear_Pages, uint64_t (*)(ThreadState*, uint64_t, uint64_t, uint32_t), T, ea, ra,
               length)} uint64_t
    Event_Morvex_Nx_Interrupt(uint32_t type, uint32_t instance, uint64_t data) {
  PE_SUM(Morvex_Nx_Interrupt, uint64_t(*)(uint32_t, uint32_t, uint64_t), type, instance, data)
}
void Event_Extsim_Stop(uint32_t value) { PE_RAISE(Extsim_Stop, void (*)(uint32_t), value) }
void Event_Thread_Enabled(void* pointer) { PE_RAISE(Thread_Enabled, void (*)(void*), pointer) }
}
