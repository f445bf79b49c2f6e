// Interrupt lines, the chip's interrupt controller and the PCI host bridge.
#include "machine/interrupts.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"

// ---------------------------------------------------------------------------
// Interrupt lines.

IntHandler* IntHandler__New(const char* name) {
  IntHandler* h = static_cast<IntHandler*>(
      pelko_zalloc(sizeof(IntHandler), sizeof(IntHandler), "IntHandler", __FILE__, __LINE__));
  if (!h) {
    SIM_ERROR("IntHandler__New: allocation failed");
    return nullptr;
  }
  // A null name is stored as an empty string, and a name longer than the array is cut to fit.
  snprintf(h->name, sizeof h->name, "%s", name ? name : "");
  return h;
}

void IntHandler__Delete(IntHandler* h) { PELKO_FREE(h); }

// Setting isSetup does not depend on the callback being non-null; send_event and IntHandler__State
// test the callback itself.
void IntHandler__Set(IntHandler* h, IntHandler_Callback callback, void* arg) {
  if (!h) return;
  h->callback = callback;
  h->arg = arg;
  h->isSetup = 1;
}

// Takes a snapshot of the callback and its argument. The destination keeps its own name and
// status, and a later IntHandler__Set on the source does not reach it.
void IntHandler__Copy(IntHandler* dest, IntHandler* src) {
  if (!dest || !src) return;
  dest->callback = src->callback;
  dest->arg = src->arg;
  dest->isSetup = 1;
}

int IntHandler__isSetup(IntHandler* h) { return h ? h->isSetup : 0; }

// Common path for the three events that change a line. With no callback it warns and returns 0,
// leaving status as it was.
static uint64_t send_event(IntHandler* h, uint32_t event, uint32_t index, uint32_t source,
                           const char* verb) {
  if (!h || !h->callback) {
    sim_do_warning(WARN_NORMAL,
                   "Attempt to %s interrupt with handler %s but handler is not initialized", verb,
                   h ? h->name : "<null>");
    return 0;
  }
  // Recorded before the call, so a callback that looks at the status already sees the new event.
  // State queries bypass this function and leave the status alone.
  h->status = event;
  return h->callback(h->arg, event, index, source);
}

uint64_t IntHandler__Raise(IntHandler* h, uint32_t index, uint32_t source, const char*) {
  return send_event(h, IH_RAISE, index, source, "raise");
}
uint64_t IntHandler__Lower(IntHandler* h, uint32_t index, uint32_t source, const char*) {
  return send_event(h, IH_LOWER, index, source, "lower");
}
uint64_t IntHandler__Message(IntHandler* h, uint32_t index, uint32_t source, const char*) {
  return send_event(h, IH_MESSAGE, index, source, "raise");
}

uint64_t IntHandler__State(IntHandler* h, uint32_t index, uint32_t source) {
  if (!h || !h->callback) {
    sim_do_warning(
        WARN_NORMAL,
        "Attempt to query interrupt state with handler %s but handler is not initialized",
        h ? h->name : "<null>");
    // 2 marks an unconnected line, distinct from the 0 and 1 that PPCIC__Interrupt gives for a
    // state query.
    return 2;
  }
  return h->callback(h->arg, IH_STATE, index, source);
}

uint32_t IntHandler__Status(IntHandler* h) { return h ? h->status : 0; }

// ---------------------------------------------------------------------------
// Requests and sources.

ic_PIR_struct* ireq_new(uint32_t server, interrupt_priority_t pri, uint32_t level, int is_IPI,
                        uint32_t chipid) {
  ic_PIR_struct* r = static_cast<ic_PIR_struct*>(
      pelko_zalloc(sizeof(ic_PIR_struct), sizeof(ic_PIR_struct), "PIR_s", __FILE__, __LINE__));
  // pir_src and pir_next are not set below, so the code depends on zeroed memory: ireq_free would
  // otherwise follow a stray source pointer.
  if (!r) SIM_PANIC("ireq_new: allocation failed");
  r->pir_server = server;
  r->pir_pri = pri;
  r->pir_level = level;
  r->pir_is_IPI = is_IPI;
  r->pir_chipid = chipid;
  return r;
}

PPC_Int_Source_Struct* int_source_new(uint32_t irq) {
  PPC_Int_Source_Struct* s = static_cast<PPC_Int_Source_Struct*>(
      pelko_zalloc(sizeof(PPC_Int_Source_Struct), sizeof(PPC_Int_Source_Struct), "PPC_Int_Source_s",
                   __FILE__, __LINE__));
  if (!s) SIM_PANIC("int_source_new: allocation failed");
  // A new source starts at the least urgent priority, the value PPC_PHB_IVT_Read treats as
  // disabled. Server, enable and pending flags rely on the zeroed allocation.
  s->int_pri = MAX_PPCIC_PRIORITY;
  s->int_irq = irq;
  return s;
}

// A source stays allocated while requests still point at it.
static void source_put(PPC_Int_Source_Struct* s) {
  if (!s) return;
  // queued counts the requests whose pir_src points here. A source that has left its list is freed
  // when the last of them goes.
  if (s->queued) s->queued--;
  if (s->released && s->queued == 0) PELKO_FREE(s);
}

// Drops the request's hold on its source before freeing it. The caller must already have unlinked
// the request from the pending list or the active slot.
static void ireq_free(ic_PIR_struct* r) {
  if (!r) return;
  source_put(r->pir_src);
  PELKO_FREE(r);
}

// The caller must unlink the source first, because int_next is cleared here. Clearing int_asserted
// also stops process_ack from requeuing a request for a source that is going away.
static void release_source(PPC_Int_Source_Struct* s) {
  s->int_asserted = 0;
  s->int_next = nullptr;
  if (s->queued)
    s->released = 1;
  else
    PELKO_FREE(s);
}

// ---------------------------------------------------------------------------
// Presentation.

static void raise_line(PPCIC_struct* ic, uint32_t index, const char* label) {
  if (ic->outcoming_int_handler) IntHandler__Raise(ic->outcoming_int_handler, index, 0, label);
}
static void lower_line(PPCIC_struct* ic, uint32_t index, const char* label) {
  if (ic->outcoming_int_handler) IntHandler__Lower(ic->outcoming_int_handler, index, 0, label);
}

// Presents the most urgent pending request if the area has none active. Lower numbers are more
// urgent, and a request must be strictly below ic_CPRR: with ic_CPRR 5, a request at 3 is
// presented, while one at 5 or 7 waits. An ic_CPRR of 0 blocks everything.
void schedule_interrupts(PPCIC_PPS_struct* a) {
  PPCIC_struct* ic = a->ic_pic;
  if (!ic || !ic->ic_enabled || a->ic_active_interrupt || a->ic_CPRR == 0) return;
  for (uint32_t p = 0; p <= MAX_PPCIC_PRIORITY; p++) {
    // This test comes before both the pending list and ic_MFRR, so work at a priority equal to
    // ic_CPRR stays blocked.
    if (p >= 1 && p == a->ic_CPRR) return;
    if (ic_PIR_struct* r = a->ic_pending_interrupt_list[p]) {
      a->ic_pending_interrupt_list[p] = r->pir_next;
      r->pir_next = nullptr;
      a->ic_active_interrupt = r;
      raise_line(ic, r->pir_server, "schedule_interrupts:ir!=NULL");
      return;
    }
    // ic_MFRR acts as a standing IPI request, built on demand and presented after queued requests
    // of the same priority. It is not cleared here: with ic_MFRR 4, the acknowledge sets ic_CPRR
    // to 4 and the scan then stops before this test, but raising ic_CPRR again while ic_MFRR is
    // still 4 presents another IPI.
    if (p == a->ic_MFRR) {
      a->ic_active_interrupt = ireq_new(0, a->ic_MFRR, IPI_LEVEL, 1, 0);
      raise_line(ic, a->ic_pIndex, "schedule_interrupts:IPI");
      return;
    }
  }
}

// Takes ownership of the request, which may be freed before this returns. The priority indexes the
// pending array, so an out-of-range value is discarded first.
void queue_interrupt(PPCIC_PPS_struct* a, ic_PIR_struct* req) {
  if (req->pir_pri > MAX_PPCIC_PRIORITY) {
    ireq_free(req);
    return;
  }
  ic_PIR_struct* cur = a->ic_active_interrupt;
  // A more urgent request replaces the active one without raising the line again, since it is
  // already up from the first presentation. With 6 active and 2 arriving, 6 returns to the head of
  // its list and 2 becomes what the next acknowledge reports.
  if (cur && req->pir_pri < cur->pir_pri) {
    cur->pir_next = a->ic_pending_interrupt_list[cur->pir_pri];
    a->ic_pending_interrupt_list[cur->pir_pri] = cur;
    a->ic_active_interrupt = req;
    return;
  }
  // Requests are pushed at the head, so within one priority the latest to arrive is presented
  // first.
  req->pir_next = a->ic_pending_interrupt_list[req->pir_pri];
  a->ic_pending_interrupt_list[req->pir_pri] = req;
  // Does nothing while another request is active; the new one then waits for a later scan.
  schedule_interrupts(a);
}

// Packs the chip number above bit 17 and the level below it, cut to 24 bits. Chip 2 with level
// 0x10 gives 0x40010; no request gives 0.
static uint32_t xisr_of(ic_PIR_struct* r) {
  return r ? (((r->pir_chipid << 17) | r->pir_level) & 0xFFFFFF) : 0;
}

// Accepts the active request and raises the bar for further ones to its priority. With ic_CPRR
// 0xFF and an active request of priority 5, level 0x10 and chip 0, it returns 0xFF000010 and
// leaves ic_CPRR at 5.
uint32_t process_ack(PPCIC_PPS_struct* a) {
  ic_PIR_struct* r = a->ic_active_interrupt;
  // Must be computed before ic_CPRR changes, because the top byte carries the old priority that
  // software writes back when it is done.
  uint32_t result = (a->ic_CPRR << 24) | xisr_of(r);
  lower_line(a->ic_pic, a->ic_pIndex, "process_ack");
  if (r) {
    a->ic_active_interrupt = nullptr;
    a->ic_CPRR = r->pir_pri;
    // A line that is still asserted has to interrupt again, so its request goes back on the list
    // with its source reference intact. ic_CPRR now equals its priority, which holds it back until
    // software raises ic_CPRR. Messages and IPIs carry no source and are freed after one
    // acknowledge.
    if (r->pir_src && r->pir_src->int_asserted && !r->pir_src->released) {
      r->pir_next = nullptr;
      queue_interrupt(a, r);
    } else {
      ireq_free(r);
    }
  }
  return result;
}

// Withdraws a request that has not been acknowledged. Just the list for pri is searched, so pri
// must be the priority the request was queued with. IPIs are skipped because their level is not an
// IRQ number.
void dequeue_interrupt(PPCIC_PPS_struct* a, interrupt_priority_t pri, uint32_t irq) {
  if (pri > MAX_PPCIC_PRIORITY) return;
  for (ic_PIR_struct** pp = &a->ic_pending_interrupt_list[pri]; *pp; pp = &(*pp)->pir_next) {
    ic_PIR_struct* r = *pp;
    if (r->pir_level == irq && !r->pir_is_IPI) {
      *pp = r->pir_next;
      ireq_free(r);
      // At most one pending request is removed per call.
      break;
    }
  }
  // The request may instead have been presented already. Then the line has to drop before the next
  // candidate is chosen, and schedule_interrupts may raise it again at once.
  ic_PIR_struct* cur = a->ic_active_interrupt;
  if (cur && cur->pir_pri == pri && cur->pir_level == irq && !cur->pir_is_IPI) {
    a->ic_active_interrupt = nullptr;
    lower_line(a->ic_pic, a->ic_pIndex, "descheduled");
    ireq_free(cur);
    schedule_interrupts(a);
  }
}

void PPCIC_init(PPCIC_struct* ic, int n) {
  if (!ic) return;
  // A bad count leaves the controller untouched, and so not enabled if it was new.
  if (n > MAX_PPCIC_PROCESSOR || n < 0) {
    SIM_ERROR("more than %d threads", MAX_PPCIC_PROCESSOR);
    return;
  }
  for (int i = 0; i < n; i++) {
    PPCIC_PPS_struct& a = ic->ic_processor[i];
    a.ic_pIndex = (uint32_t)i;
    // With both registers at the least urgent value, the scan stops at ic_CPRR before it can match
    // ic_MFRR, so no IPI appears until software writes them.
    a.ic_CPRR = MAX_PPCIC_PRIORITY;
    a.ic_MFRR = MAX_PPCIC_PRIORITY;
    a.ic_active_interrupt = nullptr;
    a.ic_pic = ic;
    for (auto& l : a.ic_pending_interrupt_list) l = nullptr;
  }
  while (PPC_Int_Source_Struct* s = ic->ic_int_source_first) {
    ic->ic_int_source_first = s->int_next;
    release_source(s);
  }
  ic->ic_enabled = 1;
  // Holds a count, not the highest index: valid servers are 0 to max_ppc_id - 1.
  ic->max_ppc_id = n;
}

void PPCIC__Register_Outgoing_IntHandler(PPCIC_struct* ic, IntHandler* line) {
  // The callback is copied into the controller's own line, so the caller keeps ownership of the
  // one passed in.
  if (ic) IntHandler__Copy(ic->outcoming_int_handler, line);
}

IntHandler* PPCIC__Incoming_IntHandler(PPCIC_struct* ic) {
  return ic ? ic->incoming_int_handler : nullptr;
}

// Looks in the controller's list, then in the bridge's IVT, and at last creates a default source
// that is disabled. The result is therefore not null, and an unknown IRQ leaves a new entry behind
// even when the caller just wants to read it.
PPC_Int_Source_Struct* find_int_source(PPCIC_struct* ic, uint32_t irq) {
  for (PPC_Int_Source_Struct* s = ic->ic_int_source_first; s; s = s->int_next)
    if (s->int_irq == irq) return s;
  // PPC_PHB_IVT_Read links its result into the list itself, so it must not be linked a second time
  // here.
  if (PPC_Int_Source_Struct* s = PPC_PHB_IVT_Read(ic, irq)) return s;
  PPC_Int_Source_Struct* s = int_source_new(irq);
  s->int_next = ic->ic_int_source_first;
  ic->ic_int_source_first = s;
  return s;
}

static PPCIC_PPS_struct* area_of(PPCIC_struct* ic, uint32_t server, const char* what) {
  // Before PPCIC_init runs max_ppc_id is -1, so even server 0 is refused.
  if (!ic || (int)server >= ic->max_ppc_id) {
    sim_do_warning(WARN_NORMAL, "%s: interrupt server %u has no presentation area", what, server);
    return nullptr;
  }
  return &ic->ic_processor[server];
}

static void queue_from_source(PPCIC_PPS_struct* a, PPC_Int_Source_Struct* s, uint32_t irq,
                              uint32_t chip, bool keep_source) {
  if (!a || s->int_pri > MAX_PPCIC_PRIORITY) return;
  ic_PIR_struct* r = ireq_new(s->int_server, s->int_pri, irq, 0, chip);
  // The reference taken here is given back by ireq_free. It is set up before queuing because
  // queue_interrupt takes over the request.
  if (keep_source) {
    r->pir_src = s;
    s->queued++;
  }
  queue_interrupt(a, r);
}

// Callback of the controller's incoming line; arg is the controller and the last parameter is the
// IRQ. It finds the source, works out the target presentation area, then applies the event. The
// area may stay null, in which case the source's flags are still updated but nothing is queued.
uint64_t PPCIC__Interrupt(void* arg, uint32_t event, uint32_t, uint32_t irq) {
  PPCIC_struct* ic = static_cast<PPCIC_struct*>(arg);
  uint32_t chip = ic->mcm ? menv_mcm_number(ic->mcm) : 0;
  GenericMachine* M = ic->mcm ? menv_mcm_machine(ic->mcm) : nullptr;
  PPC_Int_Source_Struct* s;
  PPCIC_PPS_struct* area = nullptr;
  if (!M || M->mach_conf.num_mcms <= 1) {
    s = find_int_source(ic, irq);
    area = area_of(ic, s->int_server, "PPCIC__Interrupt");
  } else {
    // With several chips, sources are kept in chip 0's controller so that each IRQ has one shared
    // state, whichever chip it arrives on.
    MCM* m0 = GenericMachine_Get_MCM(M, 0);
    PPCIC_struct* ic0 = m0 ? menv_mcm_ppcic(m0) : nullptr;
    if (!ic0) return 0;
    s = find_int_source(ic0, irq);
    // Threads per chip, taking the first core's thread count for all cores. It splits a
    // machine-wide server number: with 32 threads per chip, server 70 is thread 6 of chip 2.
    uint32_t T =
        menv_mcm_num_cpus(ic->mcm) * (M->mach_conf.top_config.core_config
                                          ? M->mach_conf.top_config.core_config[0].num_of_threads
                                          : 0);
    // Guards the division and remainder below against zero.
    if (T == 0) {
      SIM_ERROR("PPCIC__Interrupt: no threads per chip to route IRQ 0x%X", irq);
    } else if (MCM* target = GenericMachine_Get_MCM(M, s->int_server / T)) {
      area = area_of(menv_mcm_ppcic(target), s->int_server % T, "PPCIC__Interrupt");
    }
  }
  switch (event) {
    case IH_RAISE:
      // Recorded even for a disabled source, so that enable_InterruptSource can deliver it later.
      s->int_pending = 1;
      s->int_asserted = 1;
      if (s->int_enabled) queue_from_source(area, s, irq, chip, true);
      return 1;
    case IH_LOWER:
      s->int_pending = 0;
      s->int_asserted = 0;
      // dequeue_interrupt does not accept a null area, unlike queue_from_source, hence the check
      // here.
      if (s->int_enabled && area) dequeue_interrupt(area, s->int_pri, irq);
      return 0;
    case IH_STATE:
      return s->int_pending ? 1 : 0;
    case IH_MESSAGE:
      s->int_pending = 1;
      // A message has no level to hold. Leaving the source unasserted and out of the request means
      // one acknowledge uses it up.
      s->int_asserted = 0;
      if (s->int_enabled) queue_from_source(area, s, irq, chip, false);
      return 1;
    default:
      sim_do_warning(WARN_NORMAL, "PPCIC__Interrupt called with unknown event %d", (int)event);
      return 0;
  }
}

PPCIC_struct* MCM_PPCIC(MCM* mcm) { return mcm ? menv_mcm_ppcic(mcm) : nullptr; }

static PPCIC_struct* thread_ppcic(ThreadState* T) { return MCM_PPCIC(menv_thread_mcm(T)); }

// Returns 0 and leaves both outputs untouched when the thread's chip has no controller.
int get_InterruptSource_Config(ThreadState* T, uint32_t irq, uint32_t* server, uint32_t* priority) {
  PPCIC_struct* ic = thread_ppcic(T);
  if (!ic) return 0;
  PPC_Int_Source_Struct* s = find_int_source(ic, irq);
  *server = s->int_server;
  *priority = s->int_pri;
  return 1;
}

PPC_Int_Source_Struct* set_InterruptSource_Config(ThreadState* T, uint32_t irq, uint32_t server,
                                                  uint32_t priority) {
  PPCIC_struct* ic = thread_ppcic(T);
  if (!ic) return nullptr;
  // Until PPCIC_init has set a count, just the size of the area array limits the server.
  if (server >= MAX_PPCIC_PROCESSOR || (ic->max_ppc_id >= 0 && (int)server >= ic->max_ppc_id)) {
    sim_do_warning(WARN_NORMAL, "Tried to set IRQ server for IRQ 0x%X to out of bounds value %d\n",
                   irq, (int)server);
    return nullptr;
  }
  if (priority > MAX_PPCIC_PRIORITY) {
    sim_do_warning(WARN_NORMAL,
                   "Tried to set IRQ priority for IRQ 0x%X to out of bounds value %u\n", irq,
                   priority);
    return nullptr;
  }
  PPC_Int_Source_Struct* s = find_int_source(ic, irq);
  // Requests copy priority and server when they are made, so those already queued keep the old
  // values. The enable flag is not changed either.
  s->int_pri = priority;
  s->int_server = server;
  return s;
}

// Unlike find_int_source this neither reads the IVT nor creates an entry, so enabling or disabling
// an IRQ nobody has configured or raised is reported.
static PPC_Int_Source_Struct* known_source(PPCIC_struct* ic, uint32_t irq) {
  for (PPC_Int_Source_Struct* s = ic->ic_int_source_first; s; s = s->int_next)
    if (s->int_irq == irq) return s;
  return nullptr;
}

int enable_InterruptSource(ThreadState* T, uint32_t irq) {
  PPCIC_struct* ic = thread_ppcic(T);
  PPC_Int_Source_Struct* s = ic ? known_source(ic, irq) : nullptr;
  if (!s) {
    sim_do_warning(WARN_NORMAL,
                   "Enable interrupt request without an established interrupt source for irq=0x%0X",
                   irq);
    return 0;
  }
  s->int_enabled = 1;
  // Delivers an interrupt that arrived while the source was disabled.
  if (s->int_pending)
    queue_from_source(area_of(ic, s->int_server, "enable_InterruptSource"), s, irq, 0, true);
  return 1;
}

int disable_InterruptSource(ThreadState* T, uint32_t irq) {
  PPCIC_struct* ic = thread_ppcic(T);
  PPC_Int_Source_Struct* s = ic ? known_source(ic, irq) : nullptr;
  if (!s) {
    sim_do_warning(
        WARN_NORMAL,
        "Disable interrupt request without an established interrupt source for irq=0x%0X", irq);
    return 0;
  }
  // int_pending is kept while the queued request is withdrawn, so enabling the source again queues
  // it anew.
  s->int_enabled = 0;
  if (s->int_pending)
    if (PPCIC_PPS_struct* a = area_of(ic, s->int_server, "disable_InterruptSource"))
      dequeue_interrupt(a, s->int_pri, irq);
  return 1;
}

// ---------------------------------------------------------------------------
// G_MMAPI_PPCIC

static void* PPCIC_INIT_MMAPI_FUNCTION(const char*, PropertyList*, InstanceLink*, uint64_t,
                                       uint64_t) {
  PPCIC_struct* ic = static_cast<PPCIC_struct*>(
      pelko_zalloc_table(sizeof(PPCIC_struct), "PPCIC_s", __FILE__, __LINE__));
  if (!ic) return nullptr;
  ic->outcoming_int_handler = IntHandler__New("PPCIC IntHandler");
  ic->incoming_int_handler = IntHandler__New("PPCIC Incoming");
  IntHandler__Set(ic->incoming_int_handler, PPCIC__Interrupt, ic);
  // Marks a controller with no presentation areas yet; register accesses are refused until
  // PPCIC_init sets the count.
  ic->max_ppc_id = -1;
  return ic;
}

// Releases everything the controller owns: pending and presented requests,
// sources, the bridge's name and both lines.
static void PPCIC_QUIT_MMAPI_FUNCTION(void* c) {
  PPCIC_struct* ic = static_cast<PPCIC_struct*>(c);
  if (!ic) return;
  // Requests go first so that their source references are dropped and release_source can free the
  // sources at once. A source still referenced elsewhere is freed with its last request. A count
  // of -1 skips the loop.
  for (int i = 0; i < ic->max_ppc_id; i++) {
    PPCIC_PPS_struct& a = ic->ic_processor[i];
    for (auto& head : a.ic_pending_interrupt_list)
      while (ic_PIR_struct* r = head) {
        head = r->pir_next;
        ireq_free(r);
      }
    ireq_free(a.ic_active_interrupt);
    a.ic_active_interrupt = nullptr;
  }
  while (PPC_Int_Source_Struct* s = ic->ic_int_source_first) {
    ic->ic_int_source_first = s->int_next;
    release_source(s);
  }
  PELKO_FREE(ic->phb.name);
  IntHandler__Delete(ic->incoming_int_handler);
  IntHandler__Delete(ic->outcoming_int_handler);
  pelko_free_table(ic, __FILE__, __LINE__);
}

static void* PPCIC_RESOLVE_MMAPI_FUNCTION(MemoryClient*, void*, uint64_t) { return nullptr; }

static int ppcic_bad(bool read, uint64_t off, uint64_t inner, int len) {
  SIM_ERROR("Invalid %s. MMIO offset 0x%016lX  internal offset 0x%016lX length %d",
            read ? "read" : "write", (unsigned long)off, (unsigned long)inner, len);
  return 0;
}

static int PPCIC_READ_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t* v, int len,
                                     uint32_t) {
  PPCIC_struct* ic = static_cast<PPCIC_struct*>(c);
  // Each server has its own 4096-byte page: offset 0x2004 is register 4 of server 2.
  uint64_t page = off / 4096, inner = off % 4096;
  if ((int64_t)page >= ic->max_ppc_id) {
    SIM_ERROR("1: Invalid offset 0x%016lX", (unsigned long)off);
    return 0;
  }
  PPCIC_PPS_struct& a = ic->ic_processor[page];
  switch (inner) {
    // Reads the same value as register 4 but without acknowledging, so it can be polled.
    case 0:
      *v = len == 1 ? a.ic_CPRR : ((a.ic_CPRR << 24) | xisr_of(a.ic_active_interrupt));
      return 1;
    case 4:
      if (len == 1) {
        *v = a.ic_CPRR;
        return 1;
      }
      // This read has a side effect: it accepts the active interrupt and changes ic_CPRR. The
      // one-byte read above does not.
      if (len == 4) {
        *v = process_ack(&a);
        return 1;
      }
      return ppcic_bad(true, off, inner, len);
    case 12:
      if (len != 1) return ppcic_bad(true, off, inner, len);
      *v = a.ic_MFRR;
      return 1;
    case 16:
      *v = a.ic_LINKA;
      return 1;
    case 20:
      *v = a.ic_LINKB;
      return 1;
    case 24:
      *v = a.ic_LINKC;
      return 1;
  }
  return ppcic_bad(true, off, inner, len);
}

static void write_cppr(PPCIC_PPS_struct& a, uint32_t v) {
  uint32_t old = a.ic_CPRR;
  a.ic_CPRR = v & 0xFF;
  // Only a higher value can let a waiting request through, so lowering ic_CPRR needs no scan.
  if (a.ic_CPRR > old) schedule_interrupts(&a);
}

static int PPCIC_WRITE_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t v, int len,
                                      uint32_t) {
  PPCIC_struct* ic = static_cast<PPCIC_struct*>(c);
  uint64_t page = off / 4096, inner = off % 4096;
  if ((int64_t)page >= ic->max_ppc_id) {
    SIM_ERROR("2: Invalid offset 0x%016lX", (unsigned long)off);
    return 0;
  }
  PPCIC_PPS_struct& a = ic->ic_processor[page];
  if (inner < 4) {
    SIM_ERROR("Write to XIRR(0) which is R/O");
    return 0;
  }
  switch (inner) {
    case 4:
      if (len == 1) {
        write_cppr(a, (uint32_t)v);
        return 1;
      }
      // The top byte is the new priority and the low 24 bits are ignored. Writing back 0xFF000010
      // from an acknowledge restores 0xFF, and a source that is still asserted is then presented
      // again.
      if (len == 4) {
        write_cppr(a, (uint32_t)(v >> 24));
        return 1;
      }
      return ppcic_bad(false, off, inner, len);
    case 12:
      if (len != 1) return ppcic_bad(false, off, inner, len);
      a.ic_MFRR = (uint32_t)(v & 0xFF);
      // 255 asks for no IPI, so no scan is needed. An IPI already presented is not withdrawn by
      // this write.
      if (a.ic_MFRR <= 254) schedule_interrupts(&a);
      return 1;
    case 16:
      // The write is accepted and its value dropped.
      return 1;
  }
  return ppcic_bad(false, off, inner, len);
}

MMAPIentry_s G_MMAPI_PPCIC = {MMAPI_VERSION,
                              PPCIC_INIT_MMAPI_FUNCTION,
                              PPCIC_QUIT_MMAPI_FUNCTION,
                              PPCIC_READ_MMAPI_FUNCTION,
                              PPCIC_WRITE_MMAPI_FUNCTION,
                              nullptr,
                              nullptr,
                              PPCIC_RESOLVE_MMAPI_FUNCTION};

// ---------------------------------------------------------------------------
// PCI host bridge.

uint64_t phb_ivt_length_mask(const char* name, uint64_t ivt_bar) {
  // Turns the table length into an index mask, which works just for powers of two: 2048 gives
  // 0x7FF. A rejected length gives 0, and so does a length of 1, which therefore also draws the
  // final warning.
  uint32_t length = (uint32_t)(ivt_bar & PHB_IVT_BAR_LENGTH);
  uint64_t mask = 0;
  if (length == 0)
    sim_do_warning(WARN_NORMAL, "PHB_IVT_BAR[IVT Length][%s]: %u cannot be 0", name, length);
  else if (length > PHB_IVT_BAR_LENGTH_MAX)
    sim_do_warning(WARN_NORMAL, "PHB_IVT_BAR[IVT Length][%s]: %u > %u", name, length,
                   PHB_IVT_BAR_LENGTH_MAX);
  else if (length & (length - 1))
    sim_do_warning(WARN_NORMAL, "PHB_IVT_BAR[IVT Length][%s]: %u is not a power of 2", name,
                   length);
  else
    mask = length - 1;
  if (mask == 0) sim_do_warning(WARN_NORMAL, "PHB_IVT_BAR[IVT Length][%s]: is bad", name);
  return mask;
}

void phb_free_int_sources(PPC_Int_Source_Struct** head) {
  if (!head) return;
  // Each source is unlinked before release_source, which clears int_next and may free it.
  while (PPC_Int_Source_Struct* s = *head) {
    *head = s->int_next;
    release_source(s);
  }
  *head = nullptr;
}

// Builds a source from the bridge's table in simulated memory and links it into the controller's
// list. Callers must search that list first, since no check for duplicates is made here.
PPC_Int_Source_Struct* PPC_PHB_IVT_Read(PPCIC_struct* ic, uint32_t irq) {
  PHB_struct& phb = ic->phb;
  if (!phb.initialized) return nullptr;
  const char* name = phb.name ? phb.name : "PHB";
  uint64_t bar = phb.PHB_regs.PHB_IVT_BAR.value;
  if (!(bar & PHB_IVT_BAR_ENABLE)) {
    sim_do_warning(WARN_NORMAL, "IVT_BAR[%s]: not Enabled", name);
    return nullptr;
  }
  uint64_t base = bar & PHB_IVT_BAR_BASE_ADDR;
  uint64_t mask = phb_ivt_length_mask(name, bar);
  uint64_t index = irq & mask;
  // Entries are 128 or 16 bytes apart depending on the control register. IRQ 5 lies at base + 640
  // or base + 80.
  uint64_t address = base + index * (phb.PHB_ctrlr_reg.int_ive_cache_line ? 128 : 16);
  uint64_t entry = 0;
  if (!phb.mem_client || !Read_Mapped_Memory_Reg(phb.mem_client, address, 8, &entry, 0, 0)) {
    sim_do_warning(WARN_NORMAL, "PHB: error reading IVT Table 0x%016lX", (unsigned long)address);
    return nullptr;
  }
  // An IRQ beyond the table wraps round and is only warned about: with mask 2047, IRQ 2053 uses
  // entry 5, while the source still keeps number 2053.
  if (index != irq) {
    if (index == 0)
      sim_do_warning(WARN_NORMAL, "IVTE is 0 for IRQ %u, ivt_mask = %u", irq, (unsigned)mask);
    sim_do_warning(WARN_NORMAL, "IVT[%u] doesn't match IRQ %u !!", (unsigned)index, irq);
    sim_do_warning(WARN_NORMAL, "      The IVT holds at most 2K entries.");
    sim_do_warning(WARN_NORMAL, "      IVT Length is: %u", (unsigned)(bar & PHB_IVT_BAR_LENGTH));
    sim_do_warning(WARN_NORMAL, "      IVTE is derived by: IRQ & IVT Length.");
    sim_do_warning(WARN_NORMAL, "      In this case, IRQ is exceeding the defined IVT Length.");
  }
  PPC_Int_Source_Struct* s = int_source_new(irq);
  s->int_next = ic->ic_int_source_first;
  ic->ic_int_source_first = s;
  s->int_pri = (uint32_t)((entry & PHB_IVT_PRIORITY) >> 32);
  s->int_server = (uint32_t)((entry & PHB_IVT_SERVER) >> 42);
  // The least urgent priority in the table entry means the source is disabled.
  s->int_enabled = s->int_pri != MAX_PPCIC_PRIORITY;
  // Gives the bridge access to the controller's whole list, so that an invalidate or shutdown can
  // empty it. It is null until a table read has succeeded.
  phb.int_source_head = &ic->ic_int_source_first;
  return s;
}

static void* PHB_BASE_INIT_MMAPI_FUNCTION(const char*, PropertyList*, InstanceLink*, uint64_t,
                                          uint64_t) {
  return nullptr;
}

static void PHB_BASE_QUIT_MMAPI_FUNCTION(void* c) {
  PHB_struct* phb = static_cast<PHB_struct*>(c);
  if (!phb) return;
  phb_free_int_sources(phb->int_source_head);
  phb->int_source_head = nullptr;
  // Turns off table lookups. The structure and its name belong to the controller, which frees
  // them.
  phb->initialized = 0;
}

static PHB_Reg64* phb_reg(PHB_struct* phb, uint64_t off) {
  switch (off) {
    case PHB_IVT_BAR_OFFSET:
      return &phb->PHB_regs.PHB_IVT_BAR;
    case PHB_FFI_REQ_OFFSET:
      return &phb->PHB_regs.PHB_FFI_REQ;
    case PHB_FFI_LOCK_OFFSET:
      return &phb->PHB_regs.PHB_FFI_LOCK;
    case PHB_IVC_INVLDT_OFFSET:
      return &phb->PHB_regs.PHB_IVC_INVLDT;
    case PHB_IVC_UPD_OFFSET:
      return &phb->PHB_regs.PHB_IVC_UPD;
    case PHB_CTRLR_OFFSET:
      return &phb->PHB_regs.PHB_CTRLR;
  }
  return nullptr;
}

static bool phb_access_ok(uint64_t off, int len) {
  if (len == 8 && off % 8 == 0) return true;
  sim_do_warning(WARN_NORMAL,
                 "PHB: Only 8 byte accesses are allowed: Address 0x%016lX and length %d",
                 (unsigned long)off, len);
  return false;
}

static int PHB_BASE_READ_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t* v, int len,
                                        uint32_t) {
  if (!phb_access_ok(off, len)) return 0;
  // An aligned offset without a register reads as 0 and still succeeds.
  PHB_Reg64* r = phb_reg(static_cast<PHB_struct*>(c), off);
  *v = r ? r->value : 0;
  return 1;
}

static int PHB_BASE_WRITE_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t v, int len,
                                         uint32_t) {
  if (!phb_access_ok(off, len)) return 0;
  PHB_struct* phb = static_cast<PHB_struct*>(c);
  PHB_Reg64* r = phb_reg(phb, off);
  if (!r) {
    sim_do_warning(WARN_NORMAL, "PHB: attempt to write unsupported offset");
    return 1;
  }
  r->value = v;
  switch (off) {
    case PHB_IVT_BAR_OFFSET:
      // Called for its warnings alone; the mask is worked out again at each table read.
      if (v & PHB_IVT_BAR_ENABLE) phb_ivt_length_mask(phb->name ? phb->name : "PHB", v);
      break;
    // Dropping the cached sources makes the next lookup of an IRQ read the table again. Their
    // pending and enable flags go with them, while queued requests keep their own source alive.
    case PHB_IVC_INVLDT_OFFSET:
      phb_free_int_sources(phb->int_source_head);
      phb->int_source_head = nullptr;
      break;
    case PHB_CTRLR_OFFSET:
      // Bit 39 selects the 128-byte entry spacing used by PPC_PHB_IVT_Read.
      phb->PHB_ctrlr_reg.int_ive_cache_line = (v & 0x0000008000000000ull) ? 1 : 0;
      break;
  }
  return 1;
}

static void* PHB_BASE_RESOLVE_MMAPI_FUNCTION(MemoryClient*, void*, uint64_t) { return nullptr; }

MMAPIentry_s G_MMAPI_PHB_BASE = {MMAPI_VERSION,
                                 PHB_BASE_INIT_MMAPI_FUNCTION,
                                 PHB_BASE_QUIT_MMAPI_FUNCTION,
                                 PHB_BASE_READ_MMAPI_FUNCTION,
                                 PHB_BASE_WRITE_MMAPI_FUNCTION,
                                 nullptr,
                                 nullptr,
                                 PHB_BASE_RESOLVE_MMAPI_FUNCTION};

int phb_create(MCM* mcm, uint64_t base) {
  PPCIC_struct* ic = MCM_PPCIC(mcm);
  if (!ic) {
    SIM_ERROR("phb create: chip module %s has no interrupt controller",
              mcm ? menv_mcm_name(mcm) : "<null>");
    return 0;
  }
  PHB_struct& phb = ic->phb;
  const char* uname = MCM_Unique_Name(mcm, "PHB");
  // Frees the name from an earlier call, so that creating the bridge again does not leak it.
  PELKO_FREE(phb.name);
  size_t n = strlen(uname) + 1;
  phb.name = static_cast<char*>(pelko_malloc(n, 1, "char", __FILE__, __LINE__));
  memcpy(phb.name, uname, n);
  GenericMachine* M = menv_mcm_machine(mcm);
  // Table reads go through the memory client of thread 0. Without one, the bridge is still
  // created, but lookups warn and fall back to default sources.
  ThreadState* T0 = M ? menv_machine_thread(M, 0) : nullptr;
  phb.mem_client = T0 ? menv_thread_memclient(T0) : nullptr;
  char name[300];
  snprintf(name, sizeof name, "%s_p1", phb.name);
  // The end address is inclusive, so this maps 4096 bytes. The bridge state embedded in the
  // controller is handed over as the device's context.
  MemMap_Define(mcm, name, &G_MMAPI_PHB_BASE, base, base + 4095, &phb);
  phb.phb_base = base;
  phb.initialized = 1;
  phb.int_source_head = nullptr;
  return 1;
}
