// PC triggers: callbacks run when a thread is about to execute the instruction
// at an effective address (looked up before each interpreted instruction) or
// at a real address (looked up after the fetch is translated). Of several
// triggers on one address the one added last is found and fires; a trigger
// fires at most once per thread and instruction number, so a run that it
// stopped resumes past it.
#include <cstdint>
#include <cstring>

#include "processor/iop_desc.h"
#include "foundation/address_hash.h"
#include "foundation/alloc.h"
#include "foundation/attention.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "observe/observe_env.h"
#include "observe/triggers.h"
#include "processor/mcm.h"
#include "processor/thread_state.h"

namespace {

TriggerTable* table_of(GenericMachine* M) { return M ? M->triggerTable : nullptr; }

// The effective-address or the real-address half of a table.
struct PC_Kind {
  HASH2_Table* TriggerTable::*hash;
  uint32_t TriggerTable::*count;
};
constexpr PC_Kind EA_KIND{&TriggerTable::PC_HashTable, &TriggerTable::numberOfPCTriggers};
constexpr PC_Kind RA_KIND{&TriggerTable::RealPC_HashTable, &TriggerTable::numberOfRealPCTriggers};

// Every thread of the machine, in device order; a missing one is reported.
template <typename F>
void for_each_thread(GenericMachine* M, F f) {
  if (!M || !M->devmgr) return;
  uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread");
  int count = (int)DeviceMgr__GetDeviceCount(M->devmgr, major);
  for (int i = 0; i < count; i++) {
    auto* T = static_cast<ThreadState*>(DeviceMgr__GetDevice(M->devmgr, major, (uint32_t)i));
    if (!T) {
      SIM_ERROR("Machine thread %d (of %d) returned a NULL pointer", i, count);
      continue;
    }
    f(T);
  }
}

// Drops translated code of a real address: through the inverted page table of
// the first chip module whose memory map maps it, on every thread.
void flush_for_pa(GenericMachine* M, uint64_t address) {
  if (!M || !observe_env.drop_translations_at || !observe_env.ipt_for_pa || !M->mcm) return;
  void* ipt = nullptr;
  for (unsigned i = 0; i < M->actual_num_mcms && !ipt; i++)
    if (M->mcm[i]) ipt = observe_env.ipt_for_pa(M->mcm[i], address);
  if (!ipt) return;
  for_each_thread(
      M, [&](ThreadState* T) { observe_env.drop_translations_at(address, ipt, T->memclient); });
}

bool is_effective(const PC_Kind& k) { return k.hash == EA_KIND.hash; }

void filter_set(TriggerTable* t, uint64_t address) {
  uint64_t bit = (address >> 2) & (PC_WORD_FILTER_BITS - 1);
  t->pc_word_filter[bit >> 6] |= 1ull << (bit & 63);
}

// The filter of the effective-address triggers again from the table, and a
// new count of the watched addresses' changes.
void filter_rebuild(TriggerTable* t) {
  std::memset(t->pc_word_filter, 0, sizeof t->pc_word_filter);
  if (t->PC_HashTable)
    for (HASH2_Header* h = t->PC_HashTable->first; h; h = h->order_next) filter_set(t, h->key1);
}

void add(GenericMachine* M, const PC_Kind& k, uint64_t address, Trigger_FunctionP callback,
         void* data) {
  TriggerTable* t = table_of(M);
  if (!t) return;
  Attention_Raise();
  HASH2_Table*& hash = t->*k.hash;
  if (!hash) {
    hash = TYPED_CALLOC(HASH2_Table, 1);
    if (!hash) {
      SIM_ERROR("Internal Error: failed to allocate trigger hash table");
      return;
    }
    HASH2_InitTable(hash);
  }
  PC_TriggerEntry* e = TYPED_CALLOC(PC_TriggerEntry, 1);
  if (!e) {
    SIM_ERROR("Internal Error: failed to allocate PC trigger entry");
    return;
  }
  std::memset(e, 0, sizeof *e);
  e->header.key1 = address;
  e->header.key2 = 0;
  e->tevent.cb_func = callback;
  e->tevent.cb_data = data;
  HASH2_AddEntry(hash, e);
  (t->*k.count)++;
  if (is_effective(k)) filter_set(t, address);
  t->watch_generation++;
}

PC_TriggerEntry* search(GenericMachine* M, const PC_Kind& k, uint64_t address) {
  TriggerTable* t = table_of(M);
  if (!t || !(t->*k.hash) || t->*k.count == 0) return nullptr;
  return static_cast<PC_TriggerEntry*>(HASH2_GetByValue(t->*k.hash, address, 0));
}

PC_TriggerEntry* first(GenericMachine* M, const PC_Kind& k) {
  TriggerTable* t = table_of(M);
  return (t && t->*k.hash) ? reinterpret_cast<PC_TriggerEntry*>((t->*k.hash)->first) : nullptr;
}

PC_TriggerEntry* next(GenericMachine* M, PC_TriggerEntry* e) {
  return (table_of(M) && e) ? reinterpret_cast<PC_TriggerEntry*>(e->header.order_next) : nullptr;
}

PC_TriggerEntry* remove(GenericMachine* M, const PC_Kind& k, uint64_t address) {
  TriggerTable* t = table_of(M);
  if (!t || !(t->*k.hash) || t->*k.count == 0) return nullptr;
  auto* e = static_cast<PC_TriggerEntry*>(HASH2_RemoveEntry(t->*k.hash, address, 0));
  if (!e) return nullptr;
  (t->*k.count)--;
  if (is_effective(k)) filter_rebuild(t);
  t->watch_generation++;
  flush_for_pa(M, address);
  return e;
}

void free_table(GenericMachine* M, const PC_Kind& k) {
  TriggerTable* t = table_of(M);
  if (!t) return;
  HASH2_Table*& hash = t->*k.hash;
  if (hash) {
    for (HASH2_Header* h = hash->first; h;) {
      HASH2_Header* following = h->order_next;
      Trigger_PC__Delete(reinterpret_cast<PC_TriggerEntry*>(h));
      h = following;
    }
    PELKO_FREE(hash);
    hash = nullptr;
  }
  t->*k.count = 0;
  if (is_effective(k)) filter_rebuild(t);
  t->watch_generation++;
}

// The common firing steps; *fired tells whether the callback ran.
int find_and_fire(GenericMachine* M, const PC_Kind& k, uint64_t address, ThreadState* T, int fire,
                  const char* why, bool* fired) {
  *fired = false;
  PC_TriggerEntry* e = search(M, k, address);
  if (!e) return 0;
  if (!fire) return 1;
  if (T && T->in_chunky_mode && observe_env.sync_time) {
    // The callback must see the thread's true time; the tables are read again
    // afterwards. A thread that cannot leave chunky mode goes on as it is.
    observe_env.sync_time(T, why);
    e = search(M, k, address);
    if (!e) return 0;
  }
  if (T &&
      !Trigger_Set_Last_Hit(&e->past_hits, &e->past_hits_max, T->obj_id, T->Instruction_Number))
    return 1;
  if (observe_env.drop_translations) observe_env.drop_translations("PC Trigger");
  *fired = true;
  if (!e->tevent.cb_func) return 0;
  return e->tevent.cb_func(e->tevent.cb_data, T, address, 4, 1, 0);
}

}  // namespace

// ----- effective-address triggers -----

extern "C" void Trigger_PC__Add(GenericMachine* machine, uint64_t address,
                                Trigger_FunctionP callback, void* data) {
  add(machine, EA_KIND, address, callback, data);
  if (!table_of(machine)) return;
  if (observe_env.emat_invalidate_ea)
    for_each_thread(machine, [&](ThreadState* T) {
      observe_env.emat_invalidate_ea(T, address, "PC_Trigger_Set");
    });
  if (observe_env.emat_zap) observe_env.emat_zap("tt_ea", __FILE__, __LINE__);
}

extern "C" PC_TriggerEntry* Trigger_PC__Search(GenericMachine* machine, uint64_t address) {
  return search(machine, EA_KIND, address);
}
extern "C" PC_TriggerEntry* Trigger_PC__First(GenericMachine* machine) {
  return first(machine, EA_KIND);
}
extern "C" PC_TriggerEntry* Trigger_PC__Next(GenericMachine* machine, PC_TriggerEntry* entry) {
  return next(machine, entry);
}
extern "C" PC_TriggerEntry* Trigger_PC__Remove(GenericMachine* machine, uint64_t address) {
  return remove(machine, EA_KIND, address);
}

extern "C" void Trigger_PC__Delete(PC_TriggerEntry* entry) {
  if (!entry) return;
  if (entry->past_hits) PELKO_FREE(entry->past_hits);
  PELKO_FREE(entry);
}

extern "C" void Trigger_PC__Free_Table(GenericMachine* machine) { free_table(machine, EA_KIND); }
extern "C" void Trigger_PC__Clear_All(GenericMachine* machine) { Trigger_PC__Free_Table(machine); }

extern "C" int Trigger_PC__Find(GenericMachine* machine, uint64_t address, ThreadState* thread,
                                int fire) {
  bool fired;
  // The callback's result is not used here: a stop goes through the stop flags.
  find_and_fire(machine, EA_KIND, address, thread, fire, "Trigger_PC__Find", &fired);
  return search(machine, EA_KIND, address) || fired ? 1 : 0;
}

extern "C" int Trigger_Has_PC_and_EA(GenericMachine* machine, uint64_t address) {
  return Trigger_PC__Find_OnPage(machine, address, ~0xFFFull);
}

extern "C" int Trigger_PC__Find_OnPage(GenericMachine* machine, uint64_t address, uint64_t mask) {
  TriggerTable* t = table_of(machine);
  if (!t || !t->PC_HashTable || t->numberOfPCTriggers == 0) return 0;
  for (HASH2_Header* h = t->PC_HashTable->first; h; h = h->order_next)
    if (((h->key1 ^ address) & ~mask) == 0) return 1;
  return 0;
}

// ----- real-address triggers -----

extern "C" void Trigger_RealPC__Add(GenericMachine* machine, uint64_t address,
                                    Trigger_FunctionP callback, void* data) {
  add(machine, RA_KIND, address, callback, data);
  flush_for_pa(machine, address);
}

extern "C" PC_TriggerEntry* Trigger_RealPC__Search(GenericMachine* machine, uint64_t address) {
  return search(machine, RA_KIND, address);
}
extern "C" PC_TriggerEntry* Trigger_RealPC__First(GenericMachine* machine) {
  return first(machine, RA_KIND);
}
extern "C" PC_TriggerEntry* Trigger_RealPC__Next(GenericMachine* machine, PC_TriggerEntry* entry) {
  return next(machine, entry);
}
extern "C" PC_TriggerEntry* Trigger_RealPC__Remove(GenericMachine* machine, uint64_t address) {
  return remove(machine, RA_KIND, address);
}
extern "C" void Trigger_RealPC__Delete(PC_TriggerEntry* entry) { Trigger_PC__Delete(entry); }
extern "C" void Trigger_RealPC__Free_Table(GenericMachine* machine) {
  free_table(machine, RA_KIND);
}
extern "C" void Trigger_RealPC__Clear_All(GenericMachine* machine) {
  Trigger_RealPC__Free_Table(machine);
}

int Trigger_RealPC__Find_And_Doit(GenericMachine* machine, ThreadState* thread,
                                  uint64_t real_address) {
  bool fired;
  int r = find_and_fire(machine, RA_KIND, real_address, thread, 1, "Trigger_RealPC__Find_And_Doit",
                        &fired);
  return fired ? r : 0;
}

// ----- check points of the execution loop -----

void Check_For_Triggers_Before_Next_Instr_T(ThreadState* T) {
  if (!T) return;
  uint64_t pc = T->_PC.value;
  TriggerTable* t = table_of(T->M);
  if (t && t->numberOfPCTriggers) Trigger_PC__Find(T->M, pc, T, 1);
  T->RA_TriggeredByEA = pc;
}

void Check_For_Triggers_Before_Next_Instr(IOPDesc* iop) {
  if (iop) Check_For_Triggers_Before_Next_Instr_T(iop->T);
}
