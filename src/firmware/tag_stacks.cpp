// Tag stacks and their support calls. Stacks and tags grow and shrink in
// steps of 10 slots; a handle and every length comes from the guest and is
// checked before use.
#include "firmware/tag_stacks.h"

#include <cstring>
#include <vector>

#include "processor/iop_desc.h"
#include "firmware/firmware.h"
#include "firmware/support_handlers.h"
#include "fixedpoint/semantics.h"
#include "memory/translate.h"
#include "processor/thread_state.h"

namespace {

// Pool slots and tag slots are both resized by this amount, so a stack's capacity is always a
// multiple of 10.
constexpr uint32_t GROWTH = 10;
constexpr uint32_t EMPTY_TOP = 0xFFFFFFFFu;

struct Tag {
  char text[TSTACK_TAG_SIZE];
};

struct TStack {
  char name[TSTACK_TAG_SIZE];
  uint32_t top;       // index of the top tag, EMPTY_TOP when empty
  uint32_t capacity;  // tag slots allocated
  std::vector<Tag> tags;
};

struct TStack_Pool {
  uint32_t count;     // slots in use so far: the search range for free slots
  uint32_t capacity;  // slots allocated
  std::vector<TStack*> slots;
  // Running sum of the capacities of all live stacks. set_capacity and free_stack keep it exact,
  // and the budget test relies on it.
  uint64_t tag_slots;  // tag slots allocated over all stacks
};

TStack_Pool* pool = nullptr;

void copy_text(char* dst, const char* src) {
  // strncpy writes no terminator when the source has 79 or more characters, so the last byte is
  // set separately. A null source is replaced before the call.
  strncpy(dst, src ? src : "", TSTACK_TAG_SIZE - 1);
  dst[TSTACK_TAG_SIZE - 1] = 0;
}

TStack* stack_of(TSPool_Handle h) {
  // TSPOOL_NO_HANDLE fails this range test as well, since count stops at TSPOOL_MAX_STACKS. A
  // deleted stack's slot is inside the range but holds null, so callers get null for it too.
  if (!pool || h >= pool->count) return nullptr;
  return pool->slots[h];
}

uint32_t depth(const TStack* s) { return s->top == EMPTY_TOP ? 0 : s->top + 1; }

// Resizes the stack's tag slots; false when the pool's budget forbids it.
bool set_capacity(TStack* s, uint32_t capacity) {
  // The stack's own slots are taken out first, so only its new size counts. With 262140 slots in
  // use, a stack going from 20 to 30 gives 262120 + 30 = 262150, over the limit of 262144, and is
  // refused with nothing changed.
  uint64_t others = pool->tag_slots - s->capacity;
  if (others + capacity > TSPOOL_MAX_TAG_SLOTS) return false;
  // The resize may move the tags, so no pointer into them may be held across this call. A smaller
  // capacity must still cover the depth.
  s->tags.resize(capacity);
  // Every slot above the top holds the empty string.
  for (uint32_t i = depth(s); i < capacity; i++) s->tags[i].text[0] = 0;
  pool->tag_slots = others + capacity;
  s->capacity = capacity;
  return true;
}

// Needs a live pool and h below count. The slot becomes null but count stays, so the search in
// TSPool_NewStack finds it again.
void free_stack(TSPool_Handle h) {
  TStack* s = pool->slots[h];
  if (!s) return;
  pool->tag_slots -= s->capacity;
  delete s;
  pool->slots[h] = nullptr;
}

}  // namespace

extern "C" TSPool_Handle TSPool_NewStack(const char* name) {
  if (!pool) {
    pool = new TStack_Pool{0, GROWTH, std::vector<TStack*>(GROWTH, nullptr), 0};
  }
  // First fit: the lowest free slot is taken, so the number of a deleted stack is given out again.
  TSPool_Handle h = 0;
  while (h < pool->count && pool->slots[h]) h++;
  if (h == pool->count) {
    if (pool->count >= TSPOOL_MAX_STACKS) return TSPOOL_NO_HANDLE;
    // Slots are added only when no free one was found and the array is full: the eleventh live
    // stack raises the capacity from 10 to 20.
    if (pool->count == pool->capacity) {
      pool->capacity += GROWTH;
      pool->slots.resize(pool->capacity, nullptr);
    }
    pool->count++;
  }
  TStack* s = new TStack{};
  if (name) {
    copy_text(s->name, name);
  } else {
    snprintf(s->name, sizeof s->name, "<%d>", (int)h);
  }
  // Must come before set_capacity, which reads the depth: the zero left by TStack{} would count as
  // one tag.
  s->top = EMPTY_TOP;
  s->capacity = 0;
  // The stack goes into its slot before the budget test so that free_stack can undo everything on
  // failure. Its capacity is still 0 then, so the total does not change.
  pool->slots[h] = s;
  if (!set_capacity(s, GROWTH)) {
    free_stack(h);
    return TSPOOL_NO_HANDLE;
  }
  return h;
}

extern "C" void TSPool_DeleteStack(TSPool_Handle h) {
  if (stack_of(h)) free_stack(h);
}

extern "C" void TSPool_Delete(void) {
  if (!pool) return;
  // free_stack updates the pool's total, so the pool itself can go only after the loop. The next
  // TSPool_NewStack builds a new pool and starts again at handle 0.
  for (TSPool_Handle h = 0; h < pool->count; h++) free_stack(h);
  delete pool;
  pool = nullptr;
}

extern "C" int TSPool_Valid(TSPool_Handle h) { return stack_of(h) != nullptr; }

extern "C" int TStack_Push(TSPool_Handle h, const char* tag) {
  TStack* s = stack_of(h);
  if (!s) return 0;
  uint32_t top = s->top == EMPTY_TOP ? 0 : s->top + 1;
  // Grows as soon as the new tag would take the last slot, which keeps one spare slot above the
  // top: at capacity 10, the tenth push (top 9) makes it 20. The top moves only after this
  // succeeds, so a refused push leaves the stack as it was.
  if (top + 1 == s->capacity && !set_capacity(s, s->capacity + GROWTH)) return 0;
  s->top = top;
  copy_text(s->tags[top].text, tag);
  return 1;
}

extern "C" int TStack_TOS(TSPool_Handle h, char* buf) {
  TStack* s = stack_of(h);
  if (!s || s->top == EMPTY_TOP) {
    if (buf) buf[0] = 0;
    return 0;
  }
  if (buf) copy_text(buf, s->tags[s->top].text);
  return 1;
}

extern "C" int TStack_Pop(TSPool_Handle h, char* buf) {
  TStack* s = stack_of(h);
  if (!s || s->top == EMPTY_TOP) return 0;
  if (s->top > 0) {
    // Cleared before the top moves down, to keep every slot above the top empty.
    s->tags[s->top].text[0] = 0;
    s->top--;
    // Shrinks late so that pushes and pops around a boundary do not resize each time. At capacity
    // 20, the pop that leaves top 4 gives 16 > 15 and shrinks to 10; five more pushes pass before
    // it grows again.
    if (s->capacity - s->top > 15) set_capacity(s, s->capacity - GROWTH);
  } else {
    s->tags[0].text[0] = 0;
    s->top = EMPTY_TOP;
  }
  // The caller receives the tag now on top, not the one removed. Popping the last tag gives an
  // empty buf and still returns 1.
  TStack_TOS(h, buf);
  return 1;
}

extern "C" const char* TStack_GetName(TSPool_Handle h) {
  TStack* s = stack_of(h);
  return s ? s->name : nullptr;
}

extern "C" uint32_t TStack_GetDepth(TSPool_Handle h) {
  TStack* s = stack_of(h);
  return s ? depth(s) : 0;
}

extern "C" uint32_t TStack_GetCapacity(TSPool_Handle h) {
  TStack* s = stack_of(h);
  return s ? s->capacity : 0;
}

extern "C" void TStack_Print(FILE* f, TSPool_Handle h) {
  TStack* s = stack_of(h);
  if (!s) return;
  if (s->top == EMPTY_TOP) {
    fprintf(f, "\tStack[%d]: '%s'- EMPTY, slack = %d\n", (int)h, s->name, (int)s->capacity);
    return;
  }
  fprintf(f, "\tStack[%d]: top = %d (%d depth), slack = %d\n", (int)h, (int)s->top, (int)depth(s),
          (int)s->capacity);
  // The index is unsigned, so the loop stops at 1 and tag 0 is printed on its own.
  for (uint32_t i = s->top; i >= 1; i--) fprintf(f, "\t\ttag[%d]- '%s'\n", (int)i, s->tags[i].text);
  fprintf(f, "\t\ttag[0]- '%s'\n", s->tags[0].text);
}

extern "C" void TSPool_Print(FILE* f) {
  if (!pool) {
    fprintf(f, "Stack Pool is uninitialized\n");
    return;
  }
  fprintf(f, "Pool: Search range [0..%d]\n", (int)pool->count - 1);
  fprintf(f, "Pool: Slack = %d\n", (int)pool->capacity);
  fprintf(f, "Pool: Stacks...\n");
  for (TSPool_Handle h = 0; h < pool->count; h++) {
    if (pool->slots[h])
      TStack_Print(f, h);
    else
      fprintf(f, "\tSlot[%d]: FREE\n", (int)h);
  }
}

// ----- support calls -----

namespace {

uint64_t arg(IOPDesc* iop, int n) { return SimSupport_Arg(iop, n); }

void set_handle(IOPDesc* iop, TSPool_Handle h) {
  if (iop->T) iop->T->tsp_handle = (int32_t)h;
}

// Copies a name or tag of at most `length` characters from the guest: the
// limit is length + 1 bytes, at most TSTACK_TAG_SIZE.
bool guest_text(IOPDesc* iop, uint64_t ea, uint64_t length, char* out) {
  uint64_t limit = length + 1;
  if (limit > TSTACK_TAG_SIZE) limit = TSTACK_TAG_SIZE;
  memset(out, 0, TSTACK_TAG_SIZE);
  if (!EA_copy_string_from_memory(iop, ea, out, (unsigned)limit)) return false;
  out[TSTACK_TAG_SIZE - 1] = 0;
  return true;
}

// Writes a tag to the guest as a NUL-terminated string of at most `size`
// bytes (the tag itself is never longer than TSTACK_TAG_SIZE).
bool guest_put(IOPDesc* iop, uint64_t ea, uint64_t size, const char* tag) {
  // Clamped while still 64 bits wide: a size of 0x100000001 would otherwise be cut to 1 by the
  // cast.
  if (size > TSTACK_TAG_SIZE) size = TSTACK_TAG_SIZE;
  return EA_copy_string_to_memory(iop, ea, tag, (unsigned)size) != 0;
}

}  // namespace

uint32_t SimTagStackNew(IOPDesc* iop) {
  uint64_t ea = arg(iop, 4);
  TSPool_Handle h;
  if (ea == 0) {
    h = TSPool_NewStack(nullptr);
  } else {
    char name[TSTACK_TAG_SIZE];
    h = guest_text(iop, ea, arg(iop, 5), name) ? TSPool_NewStack(name) : TSPOOL_NO_HANDLE;
  }
  SET_GPR(iop, 3, h);
  set_handle(iop, h);
  return 1;
}

uint32_t SimTagStackDelete(IOPDesc* iop) {
  TSPool_Handle h = (TSPool_Handle)arg(iop, 4);
  // Validity has to be taken before the delete, which leaves nothing to test.
  bool valid = TSPool_Valid(h);
  TSPool_DeleteStack(h);
  SET_GPR(iop, 3, valid ? 1 : 0);
  set_handle(iop, TSPOOL_NO_HANDLE);
  return 1;
}

uint32_t SimTagPoolDelete(IOPDesc* iop) {
  TSPool_Delete();
  SET_GPR(iop, 3, 1);
  set_handle(iop, TSPOOL_NO_HANDLE);
  return 1;
}

uint32_t SimTagPush(IOPDesc* iop) {
  TSPool_Handle h = (TSPool_Handle)arg(iop, 4);
  char tag[TSTACK_TAG_SIZE];
  // The tag is copied first, so an unreadable guest address leaves the stack untouched.
  bool ok = guest_text(iop, arg(iop, 5), arg(iop, 6), tag) && TStack_Push(h, tag);
  SET_GPR(iop, 3, ok ? 1 : 0);
  set_handle(iop, h);
  return 1;
}

namespace {
// Pop (47) and top (48): the new or present top tag goes to the guest.
uint32_t tag_to_guest(IOPDesc* iop, int (*operation)(TSPool_Handle, char*)) {
  TSPool_Handle h = (TSPool_Handle)arg(iop, 4);
  char top[TSTACK_TAG_SIZE];
  uint64_t r = 0;
  // top is filled only when the operation succeeds, since a pop of an empty stack does not write
  // it. A failed copy to the guest also gives 0, but the pop is not undone.
  if (operation(h, top)) r = guest_put(iop, arg(iop, 5), arg(iop, 6), top) ? 1 : 0;
  SET_GPR(iop, 3, r);
  set_handle(iop, h);
  return 1;
}
}  // namespace

uint32_t SimTagPop(IOPDesc* iop) { return tag_to_guest(iop, TStack_Pop); }
uint32_t SimTagTop(IOPDesc* iop) { return tag_to_guest(iop, TStack_TOS); }

uint32_t SimTagHandle(IOPDesc* iop) {
  SET_GPR(iop, 3, iop->T ? (uint32_t)iop->T->tsp_handle : TSPOOL_NO_HANDLE);
  return 1;
}

uint32_t SimTagDepth(IOPDesc* iop) {
  TSPool_Handle h = (TSPool_Handle)arg(iop, 4);
  // A handle that names no stack gives 0, the same as an empty stack.
  SET_GPR(iop, 3, TStack_GetDepth(h));
  set_handle(iop, h);
  return 1;
}
