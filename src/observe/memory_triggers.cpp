// Memory triggers: callbacks run when a thread loads from or stores to an
// address range, seen as effective addresses (checked by address translation)
// or as real addresses (checked on the physical access). A table keeps one
// list sorted by start address; equal adds share a record by reference count,
// and a summary per kind rejects most accesses without a scan.
#include <tcl.h>

#include <cstdint>
#include <cstring>

#include "foundation/alloc.h"
#include "foundation/attention.h"
#include "foundation/base_object.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "observe/observe_env.h"
#include "observe/triggers.h"
#include "processor/thread_state.h"

namespace {

TriggerTable* table_of(GenericMachine* M) { return M ? M->triggerTable : nullptr; }

void translator_reset() {
  if (observe_env.memory_triggers_changed) observe_env.memory_triggers_changed();
}

int token_counter = 0;

Memory_Trigger* new_record(uint64_t addr1, uint64_t addr2, int effective, bool is_read, int token,
                           Trigger_FunctionP callback, void* data) {
  Memory_Trigger* r = TYPED_CALLOC(Memory_Trigger, 1);
  if (!r) {
    SIM_ERROR("Internal Error: failed to allocate memory trigger");
    return nullptr;
  }
  std::memset(r, 0, sizeof *r);
  r->addr1 = addr1;
  r->addr2 = addr2;
  r->effective = effective != 0;
  r->is_read = is_read;
  r->refcount = 1;
  r->token = token;
  r->tevent.cb_func = callback;
  r->tevent.cb_data = data;
  return r;
}

// Inserts a record in ascending addr1; an equal record already in the list
// gains a reference instead. Returns the record that holds the trigger.
Memory_Trigger* insert(TriggerTable* t, Memory_Trigger* r) {
  if (!t->mtrigger_head) {
    r->next = nullptr;
    t->mtrigger_head = t->mtrigger_tail = r;
    return r;
  }
  Memory_Trigger *before = nullptr, *at = t->mtrigger_head;
  while (at && at->addr1 < r->addr1) {
    before = at;
    at = at->next;
  }
  if (!at) {  // beyond every start: the new tail
    r->next = nullptr;
    t->mtrigger_tail->next = r;
    t->mtrigger_tail = r;
    return r;
  }
  if (at->addr1 > r->addr1) {
    r->next = at;
    if (before)
      before->next = r;
    else
      t->mtrigger_head = r;
    return r;
  }
  // A run of records with the same start: merge with an equal one, else
  // insert after the run's last record.
  Memory_Trigger* last = at;
  for (Memory_Trigger* m = at; m && m->addr1 == r->addr1; m = m->next) {
    if (Trigger_Memory__Equal(m, r)) {
      m->refcount++;
      Trigger_Memory__Delete(r);
      return m;
    }
    last = m;
  }
  r->next = last->next;
  last->next = r;
  if (t->mtrigger_tail == last) t->mtrigger_tail = r;
  return r;
}

// Removes every record of one kind and token, one reference each.
Memory_Trigger* remove_by_token(GenericMachine* M, bool effective, int token) {
  TriggerTable* t = table_of(M);
  if (!t) return nullptr;
  for (Memory_Trigger* r = t->mtrigger_head; r;) {
    Memory_Trigger* following = r->next;
    if (r->effective == effective && r->token == token) {
      t->last_removed_trigger = *r;
      // The copy keeps the fields, not the last-hit array released with the record.
      t->last_removed_trigger.past_hits = nullptr;
      t->last_removed_trigger.past_hits_max = 0;
      Trigger_Memory__Remove_From_List(t, r);
      if (r->refcount <= 0) Trigger_Memory__Delete(r);
    }
    r = following;
  }
  translator_reset();
  return &t->last_removed_trigger;
}

// The last byte of an access; an access running past the top of the address
// space ends there.
uint64_t last_byte(uint64_t address, int length) {
  uint64_t last = address + (uint64_t)(length > 0 ? length - 1 : 0);
  return last < address ? ~0ull : last;
}

bool overlaps(const Memory_Trigger* r, uint64_t address, int length) {
  return address <= r->addr2 && last_byte(address, length) >= r->addr1;
}

}  // namespace

extern "C" int Trigger_Memory__Equal(const Memory_Trigger* a, const Memory_Trigger* b) {
  if (!a || !b) return 0;
  return a->addr1 == b->addr1 && a->addr2 == b->addr2 && a->effective == b->effective &&
         a->is_read == b->is_read && a->tevent.cb_func == b->tevent.cb_func &&
         a->tevent.cb_data == b->tevent.cb_data && a->token == b->token;
}

extern "C" void Trigger_Memory__Update_Meta(TriggerTable* t) {
  if (!t) return;
  for (auto& by_read : t->mtrigger_meta)
    for (auto& m : by_read) {
      m.num_triggers = 0;
      m.start = ~0ull;
      m.end = 0;
    }
  uint32_t live = 0;
  for (Memory_Trigger* r = t->mtrigger_head; r; r = r->next) {
    if (!r->mtrigger_is_deleted) live++;
    MemTrigger_Meta_Info& m = t->mtrigger_meta[r->is_read ? 1 : 0][r->effective ? 1 : 0];
    m.num_triggers++;
    if (r->addr1 < m.start) m.start = r->addr1;
    if (r->addr2 > m.end) m.end = r->addr2;
  }
  t->numberOfMemoryTriggers = live;
  t->watch_generation++;
  Attention_Raise();
}

int Trigger_Memory__Watches_Range(const TriggerTable* t, uint64_t first, uint64_t last,
                                  int effective) {
  if (!t || t->numberOfMemoryTriggers == 0) return 0;
  for (const Memory_Trigger* r = t->mtrigger_head; r; r = r->next)
    if (!r->mtrigger_is_deleted && r->effective == (effective != 0) && first <= r->addr2 &&
        last >= r->addr1)
      return 1;
  return 0;
}

extern "C" Memory_Trigger* Trigger_Memory__Add_token(GenericMachine* machine, uint64_t addr1,
                                                     uint64_t addr2, int effective, int flags,
                                                     int token, Trigger_FunctionP callback,
                                                     void* data) {
  TriggerTable* t = table_of(machine);
  if (!t) return nullptr;
  Memory_Trigger* result = nullptr;
  if (flags & MEMTRIGGER_ON_STORE) {
    if (Memory_Trigger* r = new_record(addr1, addr2, effective, false, token, callback, data))
      result = insert(t, r);
  }
  if (flags & MEMTRIGGER_ON_LOAD) {
    if (Memory_Trigger* r = new_record(addr1, addr2, effective, true, token, callback, data))
      result = insert(t, r);
  }
  if (flags & (MEMTRIGGER_ON_LOAD | MEMTRIGGER_ON_STORE)) translator_reset();
  Trigger_Memory__Update_Meta(t);
  return result;
}

extern "C" Memory_Trigger* Trigger_Memory__Add(GenericMachine* machine, uint64_t addr1,
                                               uint64_t addr2, int effective, int flags,
                                               Trigger_FunctionP callback, void* data) {
  return Trigger_Memory__Add_token(machine, addr1, addr2, effective, flags, 0, callback, data);
}

extern "C" int Trigger_Memory__get_token(void) { return ++token_counter; }

extern "C" Memory_Trigger* Trigger_Memory__Remove(GenericMachine* machine, uint64_t addr1,
                                                  uint64_t addr2, int flags) {
  TriggerTable* t = table_of(machine);
  if (t) {
    for (Memory_Trigger* r = t->mtrigger_head; r; r = r->next) {
      if (r->addr1 != addr1 || r->addr2 != addr2) continue;
      if (!((r->is_read && (flags & MEMTRIGGER_ON_LOAD)) ||
            (!r->is_read && (flags & MEMTRIGGER_ON_STORE))))
        continue;
      Trigger_Memory__Remove_From_List(t, r);
      return r;
    }
  }
  translator_reset();
  return nullptr;
}

extern "C" void Trigger_Memory__Remove_From_List(TriggerTable* t, Memory_Trigger* record) {
  if (!t || !record) return;
  record->refcount--;
  if (record->refcount <= 0) {
    Memory_Trigger *before = nullptr, *at = t->mtrigger_head;
    while (at && at != record) {
      before = at;
      at = at->next;
    }
    if (!at) {
      sim_do_warning(2, "Trigger_Memory__Remove_From_List: %s:%d: Did not find mtrig:<%p> in table",
                     __FILE__, __LINE__, (void*)record);
    } else {
      if (before)
        before->next = record->next;
      else
        t->mtrigger_head = record->next;
      if (t->mtrigger_tail == record) t->mtrigger_tail = before;
      record->next = nullptr;
    }
  }
  Trigger_Memory__Update_Meta(t);
  translator_reset();
}

extern "C" void Trigger_Memory__Delete(Memory_Trigger* record) {
  if (!record) return;
  if (record->past_hits) PELKO_FREE(record->past_hits);
  PELKO_FREE(record);
}

extern "C" Memory_Trigger* Trigger_Memory_Real__Remove_token(GenericMachine* machine, int token) {
  return remove_by_token(machine, false, token);
}
extern "C" Memory_Trigger* Trigger_Memory_Effective__Remove_token(GenericMachine* machine,
                                                                  int token) {
  return remove_by_token(machine, true, token);
}
extern "C" Memory_Trigger* Trigger_Memory_Real__Remove(GenericMachine* machine) {
  return Trigger_Memory_Real__Remove_token(machine, 0);
}
extern "C" Memory_Trigger* Trigger_Memory_Effective__Remove(GenericMachine* machine) {
  return Trigger_Memory_Effective__Remove_token(machine, 0);
}

extern "C" Memory_Trigger* Trigger_Memory__First(GenericMachine* machine) {
  TriggerTable* t = table_of(machine);
  Memory_Trigger* r = t ? t->mtrigger_head : nullptr;
  while (r && r->mtrigger_is_deleted) r = r->next;
  return r;
}

extern "C" Memory_Trigger* Trigger_Memory__Next(GenericMachine*, Memory_Trigger* record) {
  Memory_Trigger* r = record ? record->next : nullptr;
  while (r && r->mtrigger_is_deleted) r = r->next;
  return r;
}

extern "C" void Trigger_Memory__Free_List(TriggerTable* t) {
  if (!t) return;
  for (Memory_Trigger* r = t->mtrigger_head; r;) {
    Memory_Trigger* following = r->next;
    Trigger_Memory__Delete(r);
    r = following;
  }
  t->mtrigger_head = t->mtrigger_tail = nullptr;
  Trigger_Memory__Update_Meta(t);
}

extern "C" int Trigger_Memory__Check_Addr(GenericMachine* machine, ThreadState* thread,
                                          uint64_t address, int length, int effective,
                                          int direction, int obj_id, uint64_t instruction_number,
                                          int fire) {
  const bool want_effective = effective != 0;
  int result = 0;
rescan:
  TriggerTable* t = table_of(machine);
  if (!t || t->numberOfMemoryTriggers == 0 || (direction != 0 && direction != 1)) return 0;
  const bool is_read = direction == 0;
  const MemTrigger_Meta_Info& meta = t->mtrigger_meta[is_read ? 1 : 0][want_effective ? 1 : 0];
  if (meta.num_triggers == 0 || last_byte(address, length) < meta.start || meta.end < address)
    return 0;

  for (Memory_Trigger* r = t->mtrigger_head; r; r = r->next) {
    if (r->mtrigger_is_deleted || r->effective != want_effective || r->is_read != is_read) continue;
    if (!overlaps(r, address, length)) continue;
    if (thread && thread->in_chunky_mode && observe_env.sync_time) {
      // The callback must see the thread's true time; the tables are read
      // again afterwards. A thread that cannot leave chunky mode goes on.
      observe_env.sync_time(thread, "Trigger_Memory__Check_Addr");
      if (!thread->in_chunky_mode) goto rescan;
    }
    if (!fire) {
      result = 1;
      continue;
    }
    // A trigger fires at most once for an object's instruction and the one
    // right after it (a resumed run, the second half of a split access). A
    // slot of all ones has never fired.
    if (obj_id < 0) {
      sim_do_warning(2, "C trigger callback don't work with non-ThreadState objects");
      continue;
    }
    uint64_t previous = obj_id < r->past_hits_max ? r->past_hits[obj_id] : ~0ull;
    if (previous != ~0ull && (previous == instruction_number || previous == instruction_number - 1))
      continue;
    Trigger_Set_Last_Hit(&r->past_hits, &r->past_hits_max, obj_id, instruction_number);
    // Without a recorded hit the rescan below would fire it again forever.
    if (obj_id >= r->past_hits_max || r->past_hits[obj_id] != instruction_number) continue;
    r->triggered_addr = address;
    r->length = length;
    if (observe_env.drop_translations) observe_env.drop_translations("Memory Trigger");
    // The callback may change anything: a fast run of instructions ends
    // after this one.
    Attention_Raise();
    if (BaseObject__IsPPC((uint32_t)obj_id)) {
      auto* T = static_cast<ThreadState*>(BaseObject__GetObj((uint32_t)obj_id));
      uint64_t value = (!r->is_read && T) ? T->pendingWriteValue : 0;
      result = r->tevent.cb_func ? r->tevent.cb_func(r->tevent.cb_data, T, r->triggered_addr,
                                                     r->length, r->effective ? 1 : 0, value)
                                 : 0;
    } else {
      sim_do_warning(2, "C trigger callback don't work with non-ThreadState objects");
      result = 0;
    }
    // The callback may have changed the list: scan again from its head.
    goto rescan;
  }
  return result;
}

extern "C" int memory_trigger_callback(void* data, ThreadState* thread, uint64_t address, int,
                                       int effective, uint64_t) {
  auto* d = static_cast<cb_memory_data*>(data);
  if (!d || !d->proc) return TCL_ERROR;
  const char* type = d->kind == 1 ? "r" : d->kind == 2 ? "w" : d->kind == 3 ? "rw" : "none";
  const char* name = (thread && thread->name) ? thread->name : "";
  return Triggers_TCL_Call(thread ? thread->M : nullptr, d->proc,
                           "{address 0x%016lX %s type %s translate %d}", (unsigned long)address,
                           name, type, effective);
}
