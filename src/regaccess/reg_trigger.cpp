// Register triggers: the trigger commands of one register and the firing of
// the enabled triggers when an instruction reads or writes it.
//
// A trigger runs as a Tcl command built word by word (Tcl_EvalObjv): the
// user's procedure (a command prefix, itself a Tcl list), then the header words
// "mcm N cpu N thread N reg NAME val 0x..." and the kind's words, so neither a
// register name nor a value is ever parsed as script.
#include <tcl.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/alloc.h"
#include "foundation/attention.h"
#include "processor/mcm.h"
#include "registers/reg_env.h"
#include "regaccess/reg_internal.h"

namespace {

// The interpreter is looked up at each firing, not stored here, so one set after start-up is
// picked up. run_trigger treats null as nothing to run.
Tcl_Interp* default_interp() { return pelko_common.interp; }

// The walk starts by passing null, hands each machine back to get its successor and ends on null.
// Both hooks have to be set; otherwise no flush takes place and nothing is reported.
void default_xlate_flush_all() {
  if (!reg_env.regtrigger_xlate_flush || !reg_env.machine_list_next) return;
  for (GenericMachine* M = reg_env.machine_list_next(nullptr); M; M = reg_env.machine_list_next(M))
    reg_env.regtrigger_xlate_flush(M);
}

// The file and line passed on are those of this wrapper, so the reason text is what tells one
// caller from another.
void default_emat_zap(const char* reason) {
  if (reg_env.emat_zap) reg_env.emat_zap(reason, __FILE__, __LINE__);
}

}  // namespace

// Enable_Trigger and run_trigger reach the interpreter and the translator through this table and
// test an entry for null before calling it, so entries can be replaced or cleared.
Reg_Trigger_Env reg_trigger_env = {default_interp, default_xlate_flush_all, default_emat_zap};

namespace {

// --- list handling -----------------------------------------------------------------

Reg_Trigger_Node* new_node(Reg_Trigger_List* l, void* trig) {
  // A null trig makes an unassigned slot. The next pointer is not set here, so the end of the list
  // depends on pelko_zalloc returning cleared memory.
  auto* n = (Reg_Trigger_Node*)pelko_zalloc(sizeof(Reg_Trigger_Node), sizeof(Reg_Trigger_Node),
                                            "Reg_Trigger_Node", __FILE__, __LINE__);
  n->trig = trig;
  n->prev = l->tail;
  if (l->tail)
    l->tail->next = n;
  else
    l->head = n;
  l->tail = n;
  l->n++;
  return n;
}

// Frees the node but not the record in trig, which a slot node and an active node can share. Read
// n->next before the call if the walk has to go on.
void unlink_node(Reg_Trigger_List* l, Reg_Trigger_Node* n) {
  if (n->prev)
    n->prev->next = n->next;
  else
    l->head = n->next;
  if (n->next)
    n->next->prev = n->prev;
  else
    l->tail = n->prev;
  l->n--;
  pelko_free(n, __FILE__, __LINE__);
}

// The slot list and the active list have separate nodes that point to the same record, so the
// search compares trig and not the node. A trigger is enabled exactly when it is found here.
Reg_Trigger_Node* find_active(Reg_Trigger_List* active, void* trig) {
  for (Reg_Trigger_Node* n = active->head; n; n = n->next)
    if (n->trig == trig) return n;
  return nullptr;
}

// Returns null when the list is shorter than the index. A negative index would yield the head, so
// callers test for it first.
Reg_Trigger_Node* slot(Reg_Trigger_List* l, long index) {
  Reg_Trigger_Node* n = l->head;
  for (long i = 0; n && i < index; ++i) n = n->next;
  return n;
}

// The reverse of slot: it turns the node just defined into the number that a later "id N" command
// takes.
long slot_index(Reg_Trigger_List* l, Reg_Trigger_Node* node) {
  long i = 0;
  for (Reg_Trigger_Node* n = l->head; n; n = n->next, ++i)
    if (n == node) return i;
  return -1;
}

// Empties the active list without touching the translator.
void clear_active(Reg_Trigger_List* active) {
  while (active->head) unlink_node(active, active->head);
}

// The slot stays in the list with a null trig, so the numbers behind it do not move: after slot 1
// of 0, 1 and 2 is deleted, slot 2 is still 2, and the next definition without an index takes 1.
void delete_one(Reg_Trigger_List* active, Reg_Trigger_Node* node) {
  if (!node->trig) return;
  // The active node goes before the record is freed; otherwise the active list would keep a
  // dangling pointer for the next access to follow.
  if (Reg_Trigger_Node* a = find_active(active, node->trig)) unlink_node(active, a);
  pelko_free(node->trig, __FILE__, __LINE__);
  node->trig = nullptr;
}

// Unlike delete_one this removes the slots too, so numbering starts again at 0. The active list is
// emptied first because its nodes point to the records freed below.
void delete_all(Reg_Trigger_List* list, Reg_Trigger_List* active) {
  clear_active(active);
  while (list->head) {
    Reg_Trigger_Node* n = list->head;
    if (n->trig) pelko_free(n->trig, __FILE__, __LINE__);
    unlink_node(list, n);
  }
}

// --- command words --------------------------------------------------------------------

char keyword(const char* w) { return (char)std::tolower((unsigned char)w[0]); }

// Base 0 lets the prefix choose the radix: "0x10" is 16, "010" is 8 and "10" is 10. The word has
// to be used up to its end, so "12x" fails. A leading minus is refused because strtoull would
// accept it and wrap the value. On failure *out is left as it was.
bool parse_u64(const char* w, uint64_t* out) {
  if (!w || !*w || *w == '-') return false;
  // strtoull sets errno on overflow but does not clear it on success, so a value left by an
  // earlier call would look like a failure.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(w, &end, 0);
  if (errno || end == w || *end) return false;
  *out = v;
  return true;
}

// Unlike parse_u64 this accepts a minus sign, because a negative id stands for the whole list.
bool parse_long(const char* w, long* out) {
  if (!w || !*w) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(w, &end, 0);
  if (errno || end == w || *end) return false;
  *out = (long)v;
  return true;
}

void append(Tcl_Interp* interp, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Text beyond 1023 characters is cut off. The piece is added to the interpreter's result, not put
// in its place, so a listing grows line by line over several calls. The final null ends Tcl's
// argument list.
void append(Tcl_Interp* interp, const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  Tcl_AppendResult(interp, buf, (char*)nullptr);
}

// The state is not stored in the record; it is membership of the active list.
const char* status(Reg_Trigger_List* active, void* trig) {
  return find_active(active, trig) ? "enabled" : "disabled";
}

void list_read_slot(Tcl_Interp* interp, Reg_Trigger_Desc* D, long i, Reg_Trigger_Node* n) {
  if (!n->trig) {
    append(interp, "[%ld]: (READ) unassigned\n", i);
    return;
  }
  append(interp, "[%ld]: (READ) proc '%s', status %s\n", i, ((Reg_Trigger_Read*)n->trig)->proc,
         status(&D->ractive, n->trig));
}

void list_write_slot(Tcl_Interp* interp, Reg_Trigger_Desc* D, long i, Reg_Trigger_Node* n) {
  if (!n->trig) {
    append(interp, "[%ld]: (WRITE) unassigned\n", i);
    return;
  }
  auto* w = (Reg_Trigger_Write*)n->trig;
  const char* st = status(&D->wactive, n->trig);
  // The kind is not stored either, but read back from the masks: a change mask of all ones lists
  // as WRITE, another non-zero one as CHANGE and zero as MATCH. A change trigger defined without a
  // mask therefore lists as WRITE.
  if (w->change_mask == ~uint64_t{0})
    append(interp, "[%ld]: (WRITE) proc '%s', status %s\n", i, w->proc, st);
  else if (w->change_mask)
    append(interp, "[%ld]: (CHANGE) proc '%s', mask 0x%016" PRIX64 ", status %s\n", i, w->proc,
           w->change_mask, st);
  else
    append(interp,
           "[%ld]: (MATCH) proc '%s', value 0x%016" PRIX64 " mask 0x%016" PRIX64 ", status %s\n", i,
           w->proc, w->match_value, w->match_mask, st);
}

void list_reads(Tcl_Interp* interp, Reg_Trigger_Desc* D) {
  append(interp, "READ Trigger List (%u entries):\n", D->rlist.n);
  long i = 0;
  for (Reg_Trigger_Node* n = D->rlist.head; n; n = n->next) list_read_slot(interp, D, i++, n);
}

void list_writes(Tcl_Interp* interp, Reg_Trigger_Desc* D) {
  append(interp, "WRITE Trigger List (%u entries):\n", D->wlist.n);
  long i = 0;
  for (Reg_Trigger_Node* n = D->wlist.head; n; n = n->next) list_write_slot(interp, D, i++, n);
}

// The destination must have room for 256 bytes. A longer procedure text is cut to 255 characters.
void copy_proc(char* dst, const char* proc) { std::snprintf(dst, 256, "%s", proc); }

// The first name given stays, and run_trigger passes it to the procedures as the "reg" word.
void name_descriptor(Reg_Trigger_Desc* D, const char* name) {
  if (!D->name[0]) std::snprintf(D->name, sizeof D->name, "%s", name ? name : "");
}

// Takes the lowest unassigned slot before growing the list. The slot returned has a null trig
// until set_read or set_write fills it.
Reg_Trigger_Node* free_slot(Reg_Trigger_List* l) {
  for (Reg_Trigger_Node* n = l->head; n; n = n->next)
    if (!n->trig) return n;
  return new_node(l, nullptr);
}

// An existing record is overwritten in place, so an active node that points to it remains valid.
// Redefining a disabled trigger also enables it.
void set_read(Reg_Trigger_Desc* D, Reg_Trigger_Node* n, const char* proc) {
  if (!n->trig)
    n->trig = pelko_zalloc(sizeof(Reg_Trigger_Read), sizeof(Reg_Trigger_Read), "Reg_Trigger_Read",
                           __FILE__, __LINE__);
  copy_proc(((Reg_Trigger_Read*)n->trig)->proc, proc);
  Enable_Trigger(&D->ractive, n, 1);
}

// Write, change and match triggers share one record type and differ in their masks, so redefining
// a slot can turn one kind into another. If the trigger is already active, Enable_Trigger returns
// at once and no flush follows.
void set_write(Reg_Trigger_Desc* D, Reg_Trigger_Node* n, const char* proc, uint64_t change_mask,
               uint64_t match_mask, uint64_t match_value) {
  if (!n->trig)
    n->trig = pelko_zalloc(sizeof(Reg_Trigger_Write), sizeof(Reg_Trigger_Write),
                           "Reg_Trigger_Write", __FILE__, __LINE__);
  auto* w = (Reg_Trigger_Write*)n->trig;
  copy_proc(w->proc, proc);
  w->change_mask = change_mask;
  w->match_mask = match_mask;
  w->match_value = match_value;
  Enable_Trigger(&D->wactive, n, 1);
}

}  // namespace

// Enabling appends to the active list, so procedures run in the order in which they were enabled,
// not by slot number; disabling and enabling again moves a trigger to the end. A trigger already
// in the wanted state causes no flush.
void Enable_Trigger(Reg_Trigger_List* active, Reg_Trigger_Node* node, int on) {
  if (!node || !node->trig) return;
  Reg_Trigger_Node* a = find_active(active, node->trig);
  if (a) {
    if (on) return;
    unlink_node(active, a);
    if (reg_trigger_env.xlate_flush_all_machines) reg_trigger_env.xlate_flush_all_machines();
    return;
  }
  if (!on) return;
  new_node(active, node->trig);
  // Translated code written before the trigger existed does not check it.
  if (reg_trigger_env.xlate_flush_all_machines) reg_trigger_env.xlate_flush_all_machines();
  if (reg_trigger_env.emat_zap) reg_trigger_env.emat_zap("Enable_Trigger");
}

// Returns 0 with *index set, or 1 with a message in the result and *index untouched. The number is
// taken from argv[1] and has to lie in 0 to count - 1.
extern "C" int Indexed_Reg_Trigger_Index(Tcl_Interp* interp, const char* kind, int count, int argc,
                                         const char* const* argv, int* index) {
  const char* cmd = argc > 0 && argv[0] ? argv[0] : "";
  if (argc < 2) {
    append(interp, "?%s: need %s index?", cmd, kind);
    return 1;
  }
  int v = 0;
  // Tcl gets no interpreter here, so it adds no error text of its own to the message below.
  if (Tcl_GetInt(nullptr, argv[1], &v) != TCL_OK) {
    append(interp, "?%s: invalid %s number '%s'?", cmd, kind, argv[1]);
    return 1;
  }
  if (v < 0 || v >= count) {
    append(interp, "?%s: %s number %d outside range [0..%d]?", cmd, kind, v, count);
    return 1;
  }
  *index = v;
  return 0;
}

extern "C" {
// Counts descriptors that have at least one enabled trigger, not the triggers: a register with
// three enabled triggers adds 1.
uint32_t Reg_Triggers_Armed = 0;
}

namespace {

bool armed(const Reg_Trigger_Desc* D) { return D->ractive.head || D->wactive.head; }

// Keeps Reg_Triggers_Armed in step with a descriptor that was armed or not
// before a change; the threads look again at what they must watch.
void note_armed(bool was, bool is) {
  // Only a change between armed and not armed counts. Enabling a second trigger on an armed
  // register leaves both the counter and the threads alone.
  if (was == is) return;
  if (is)
    Reg_Triggers_Armed++;
  else
    Reg_Triggers_Armed--;
  Attention_Raise();
}

int trigger_command(Tcl_Interp* interp, const char* register_name, Reg_Trigger_Desc* D, int argc,
                    const char* const* argv, int first);

}  // namespace

extern "C" void Reg_Trigger_Desc_Free(Reg_Trigger_Desc** anchor) {
  if (!anchor || !*anchor) return;
  Reg_Trigger_Desc* D = *anchor;
  // The count is settled while the active lists are still filled, since armed reads them. Once
  // they were emptied the descriptor would look unarmed and the counter would stay too high.
  note_armed(armed(D), false);
  delete_all(&D->rlist, &D->ractive);
  delete_all(&D->wlist, &D->wactive);
  pelko_free(D, __FILE__, __LINE__);
  *anchor = nullptr;
}

// The first command on a register creates its descriptor, even if it is just a listing, and the
// descriptor stays until Reg_Trigger_Desc_Free. Comparing the armed state before and after covers
// every way through trigger_command, failures included.
extern "C" int Reg_Trigger_Command(Tcl_Interp* interp, const char* register_name,
                                   Reg_Trigger_Desc** anchor, int argc, const char* const* argv,
                                   int first) {
  if (!anchor) return 1;
  if (!*anchor)
    *anchor = (Reg_Trigger_Desc*)pelko_zalloc(sizeof(Reg_Trigger_Desc), sizeof(Reg_Trigger_Desc),
                                              "Reg_Trigger_Desc", __FILE__, __LINE__);
  Reg_Trigger_Desc* D = *anchor;
  bool was = armed(D);
  int rc = trigger_command(interp, register_name, D, argc, argv, first);
  note_armed(was, armed(D));
  return rc;
}

namespace {

// The command words of one register's descriptor (see reg_trigger.h).
int trigger_command(Tcl_Interp* interp, const char* register_name, Reg_Trigger_Desc* D, int argc,
                    const char* const* argv, int first) {
  const char* cmd = argc > 0 && argv[0] ? argv[0] : "";
  const char* rn = register_name ? register_name : "";
  int i = first;

  if (i >= argc) {
    list_reads(interp, D);
    list_writes(interp, D);
    return 0;
  }

  // -1 means that no index was given, and a negative "id" ends up the same: "id -1 read" without a
  // procedure deletes all read triggers, just like "read".
  long idx = -1;
  if (keyword(argv[i]) == 'i') {
    if (i + 1 >= argc) {
      append(interp, "?%s: %s id -- missing trigger number?", cmd, rn);
      return 1;
    }
    if (!parse_long(argv[i + 1], &idx)) {
      append(interp, "?%s: %s id %s -- error parsing value '%s'?", cmd, rn, argv[i + 1],
             argv[i + 1]);
      return 1;
    }
    // Read and write triggers are numbered apart, so an index passes if either list has it. With 3
    // read and 1 write slots, id 2 is accepted here, and "id 2 write" is then refused by
    // bad_write.
    if (idx >= 0 && idx >= (long)D->rlist.n && idx >= (long)D->wlist.n) {
      char r[64], w[64];
      if (D->rlist.n)
        std::snprintf(r, sizeof r, "read:[0..%u]", D->rlist.n);
      else
        std::snprintf(r, sizeof r, "no read triggers");
      if (D->wlist.n)
        std::snprintf(w, sizeof w, "write:[0..%u]", D->wlist.n);
      else
        std::snprintf(w, sizeof w, "no write triggers");
      append(interp, "?%s: %s id %ld -- trigger number is out of range (%s, %s)", cmd, rn, idx, r,
             w);
      return 1;
    }
    i += 2;
    if (idx >= 0 && i >= argc) {
      if (Reg_Trigger_Node* n = slot(&D->rlist, idx)) list_read_slot(interp, D, idx, n);
      if (Reg_Trigger_Node* n = slot(&D->wlist, idx)) list_write_slot(interp, D, idx, n);
      return 0;
    }
    if (i >= argc) {  // a negative index lists everything
      list_reads(interp, D);
      list_writes(interp, D);
      return 0;
    }
  }
  const bool indexed = idx >= 0;
  const char* op = argv[i];
  const char* arg1 = i + 1 < argc ? argv[i + 1] : nullptr;
  const char* arg2 = i + 2 < argc ? argv[i + 2] : nullptr;
  const char* arg3 = i + 3 < argc ? argv[i + 3] : nullptr;
  // Either slot is null when its own list is too short for the index, so the operations below test
  // the one they need.
  Reg_Trigger_Node* rn_slot = indexed ? slot(&D->rlist, idx) : nullptr;
  Reg_Trigger_Node* wn_slot = indexed ? slot(&D->wlist, idx) : nullptr;

  auto bad_read = [&](const char* what) {
    append(interp, "?%s: %s id %ld %s -- bad trigger number (%u read triggers defined)?", cmd, rn,
           idx, what, D->rlist.n);
    return 1;
  };
  auto bad_write = [&](const char* what) {
    append(interp, "?%s: %s id %ld %s -- bad trigger number (%u write triggers defined)?", cmd, rn,
           idx, what, D->wlist.n);
    return 1;
  };

  // Only the first letter counts, in either case: "enable", "E" and "e" are the same operation.
  switch (keyword(op)) {
    case 'l': {  // list
      char which = arg1 ? keyword(arg1) : 0;
      if (!indexed) {
        if (!arg1 || which == 'r') list_reads(interp, D);
        if (!arg1 || which == 'w') list_writes(interp, D);
        return 0;
      }
      if (!arg1) {
        if (rn_slot) list_read_slot(interp, D, idx, rn_slot);
        if (wn_slot) list_write_slot(interp, D, idx, wn_slot);
      } else if (which == 'r') {
        if (!rn_slot) return bad_read("list read");
        list_read_slot(interp, D, idx, rn_slot);
      } else if (which == 'w') {
        if (!wn_slot) return bad_write("list write");
        list_write_slot(interp, D, idx, wn_slot);
      }
      return 0;
    }
    case 'e':
    case 'd': {  // enable, disable
      int on = keyword(op) == 'e';
      char which = arg1 ? keyword(arg1) : 0;
      if (!indexed) {
        // Enable_Trigger passes over unassigned and already active slots and flushes for each one
        // it adds. Disabling everything just empties the active lists; the slots keep their
        // records, so a later enable brings the triggers back.
        if (on) {
          if (!arg1 || which == 'r')
            for (Reg_Trigger_Node* n = D->rlist.head; n; n = n->next)
              Enable_Trigger(&D->ractive, n, 1);
          if (!arg1 || which == 'w')
            for (Reg_Trigger_Node* n = D->wlist.head; n; n = n->next)
              Enable_Trigger(&D->wactive, n, 1);
        } else {
          if (!arg1 || which == 'r') clear_active(&D->ractive);
          if (!arg1 || which == 'w') clear_active(&D->wactive);
        }
        return 0;
      }
      // Without "read" or "write" the number applies to both lists, although read slot 0 and write
      // slot 0 are unrelated triggers.
      if (!arg1) {
        if (rn_slot) Enable_Trigger(&D->ractive, rn_slot, on);
        if (wn_slot) Enable_Trigger(&D->wactive, wn_slot, on);
      } else if (which == 'r') {
        if (!rn_slot) return bad_read(on ? "enable read" : "disable read");
        Enable_Trigger(&D->ractive, rn_slot, on);
      } else if (which == 'w') {
        if (!wn_slot) return bad_write(on ? "enable write" : "disable write");
        Enable_Trigger(&D->wactive, wn_slot, on);
      }
      return 0;
    }
    // With an index, a procedure redefines that slot and a missing one deletes its trigger.
    // Without an index, a procedure fills a free slot and a missing one deletes the whole list.
    case 'r': {  // read
      if (indexed) {
        if (!rn_slot) return bad_read("read");
        if (arg1)
          set_read(D, rn_slot, arg1);
        else
          delete_one(&D->ractive, rn_slot);
        return 0;
      }
      if (!arg1) {
        delete_all(&D->rlist, &D->ractive);
        return 0;
      }
      name_descriptor(D, rn);
      Reg_Trigger_Node* n = free_slot(&D->rlist);
      set_read(D, n, arg1);
      Tcl_SetObjResult(interp, Tcl_NewLongObj(slot_index(&D->rlist, n)));
      return 0;
    }
    case 'w':
    case 'c':
    case 'm': {  // write, change, match
      char k = keyword(op);
      const char* what = k == 'w' ? "write" : k == 'c' ? "change" : "match";
      // These defaults describe a plain write trigger. Masks and values are parsed before a slot
      // is touched, so a bad number leaves the existing trigger as it was.
      uint64_t change_mask = ~uint64_t{0}, match_mask = 0, match_value = 0;
      if (arg1 && k == 'c' && arg2 && !parse_u64(arg2, &change_mask)) {
        append(interp, "?%s: %s change %s -- error parsing mask '%s'?", cmd, rn, arg1, arg2);
        return 1;
      }
      if (arg1 && k == 'm') {
        if (!arg2) {
          append(interp, "?%s: %s match %s -- missing match value?", cmd, rn, arg1);
          return 1;
        }
        if (!parse_u64(arg2, &match_value)) {
          append(interp, "?%s: %s match %s -- error parsing value '%s'?", cmd, rn, arg1, arg2);
          return 1;
        }
        match_mask = ~uint64_t{0};
        if (arg3 && !parse_u64(arg3, &match_mask)) {
          append(interp, "?%s: %s match %s %s -- error parsing mask '%s'?", cmd, rn, arg1, arg2,
                 arg3);
          return 1;
        }
        // A zero change mask is what makes list_write_slot show the trigger as a match.
        change_mask = 0;
      }
      if (indexed) {
        if (!wn_slot) return bad_write(what);
        if (arg1)
          set_write(D, wn_slot, arg1, change_mask, match_mask, match_value);
        else
          delete_one(&D->wactive, wn_slot);
        return 0;
      }
      if (!arg1) {
        delete_all(&D->wlist, &D->wactive);
        return 0;
      }
      name_descriptor(D, rn);
      Reg_Trigger_Node* n = free_slot(&D->wlist);
      set_write(D, n, arg1, change_mask, match_mask, match_value);
      // The slot number becomes the command's result, ready for use with "id".
      Tcl_SetObjResult(interp, Tcl_NewLongObj(slot_index(&D->wlist, n)));
      return 0;
    }
    default:
      append(interp, "?%s: %s -- unknown operation '%s'?", cmd, rn, op);
      return 1;
  }
}

// --- firing ------------------------------------------------------------------------------

// Runs one trigger: the procedure's words, the header words, then `extra`.
void run_trigger(IOPDesc* iop, Reg_Trigger_Desc* D, const char* proc, uint64_t value,
                 const char* extra_word, const uint64_t* extra_value) {
  Tcl_Interp* interp = reg_trigger_env.interp ? reg_trigger_env.interp() : nullptr;
  if (!interp) return;
  // An access without a descriptor, thread, machine or processor reports 0 in its place, so the
  // header words keep their number and order.
  ThreadState* T = iop ? iop->T : nullptr;
  long mcm = (T && T->mcm) ? T->mcm->myChipNum : 0;
  long cpu = (T && T->processor) ? T->processor->core_id : 0;
  long thread = T ? (long)T->thread_id_in_core : 0;
  char val[24], xval[24];
  std::snprintf(val, sizeof val, "0x%016" PRIX64, value);

  Tcl_Obj* prefix = Tcl_NewStringObj(proc, -1);
  Tcl_IncrRefCount(prefix);
  int nprefix = 0;
  Tcl_Obj** prefix_words = nullptr;
  // A procedure "log -v" becomes two words. Text that is not a valid list, or an empty one, is
  // passed on whole as the command name, and the evaluation below reports the outcome.
  bool as_list =
      Tcl_ListObjGetElements(nullptr, prefix, &nprefix, &prefix_words) == TCL_OK && nprefix > 0;

  std::vector<Tcl_Obj*> words;
  if (as_list)
    words.assign(prefix_words, prefix_words + nprefix);
  else
    words.push_back(prefix);
  words.push_back(Tcl_NewStringObj("mcm", -1));
  words.push_back(Tcl_NewLongObj(mcm));
  words.push_back(Tcl_NewStringObj("cpu", -1));
  words.push_back(Tcl_NewLongObj(cpu));
  words.push_back(Tcl_NewStringObj("thread", -1));
  words.push_back(Tcl_NewLongObj(thread));
  words.push_back(Tcl_NewStringObj("reg", -1));
  words.push_back(Tcl_NewStringObj(D->name, -1));
  words.push_back(Tcl_NewStringObj("val", -1));
  words.push_back(Tcl_NewStringObj(val, -1));
  if (extra_word) {
    std::snprintf(xval, sizeof xval, "0x%016" PRIX64, *extra_value);
    words.push_back(Tcl_NewStringObj(extra_word, -1));
    words.push_back(Tcl_NewStringObj(xval, -1));
  }
  // New Tcl objects start with no references, so each is held across the evaluation. The prefix's
  // own words gain a second reference, which keeps them valid even if the list object changes its
  // form.
  for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);

  // The trigger runs inside another command: keep that command's result.
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  // A failing procedure is printed and goes no further, so the access and the remaining triggers
  // carry on. The global flag keeps the procedure out of the local variables of the command it
  // interrupts. The message has to be read before the state is restored.
  if (Tcl_EvalObjv(interp, (int)words.size(), words.data(), TCL_EVAL_GLOBAL) != TCL_OK)
    SIM_PRINT("register trigger '%s' on %s failed: %s\n", proc, D->name,
              Tcl_GetStringResult(interp));
  Tcl_RestoreInterpState(interp, saved);

  for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
  Tcl_DecrRefCount(prefix);
}

}  // namespace

// The procedures run in the order of the active list as it was when the access
// happened; a procedure that changes the triggers affects the next access.
extern "C" void Invoke_Reg_Read_Triggers(IOPDesc* iop, Reg_Trigger_Desc* D, uint64_t value) {
  if (!D || !D->ractive.head) return;
  // The texts are copied first because a procedure may disable or delete triggers and so free the
  // nodes and records being walked. The descriptor itself must outlive the loop, since run_trigger
  // reads its name.
  std::vector<std::string> procs;
  for (Reg_Trigger_Node* n = D->ractive.head; n; n = n->next)
    if (n->trig) procs.emplace_back(((Reg_Trigger_Read*)n->trig)->proc);
  for (const std::string& p : procs) run_trigger(iop, D, p.c_str(), value, nullptr, nullptr);
}

extern "C" void Invoke_Reg_Write_Triggers(IOPDesc* iop, Reg_Trigger_Desc* D, uint64_t* old_value,
                                          uint64_t new_value) {
  if (!D || !D->wactive.head) return;
  std::vector<Reg_Trigger_Write> fired;
  for (Reg_Trigger_Node* n = D->wactive.head; n; n = n->next) {
    auto* w = (Reg_Trigger_Write*)n->trig;
    if (!w) continue;
    bool fires;
    // A match mask of 0xF0 with value 0x30 fires for a new value of 0x35, as 0x35 & 0xF0 is 0x30.
    // With change mask 0xF0 and old value 0x12, writing 0x13 changes just bit 0x01 and does not
    // fire, while 0x22 changes 0x30 and does. Without an old value the set bits of the new one are
    // tested.
    if (w->match_mask)
      fires = (new_value & w->match_mask) == w->match_value;
    else if (old_value)
      fires = ((*old_value ^ new_value) & w->change_mask) != 0;
    else
      fires = (new_value & w->change_mask) != 0;
    if (fires) fired.push_back(*w);
  }
  // Copied before the first procedure runs, so all of them see the same old value even if one
  // alters the storage behind old_value.
  const uint64_t old = old_value ? *old_value : 0;
  for (const Reg_Trigger_Write& w : fired) {
    if (w.match_mask) {
      // The extra "match" word carries the masked value, while "val" keeps the full one: writing
      // 0x35 under mask 0xF0 reports val 0x35 and match 0x30.
      uint64_t m = new_value & w.match_mask;
      run_trigger(iop, D, w.proc, new_value, "match", &m);
    } else if (old_value) {
      run_trigger(iop, D, w.proc, new_value, "old", &old);
    } else {
      run_trigger(iop, D, w.proc, new_value, nullptr, nullptr);
    }
  }
}
