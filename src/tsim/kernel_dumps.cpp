// Indented dumps of the event kernel's jobs and synchronisation objects, and
// the mailbox slot helper; they only read the kernel's records.
#include "foundation/statistics.h"
#include "foundation/utils.h"
#include "tsim/kernel_dumps.h"
#include "tsim/tsim.h"

// Prints an indented text picture of jobs and the objects they block on. Each dump returns
// silently on a null object, and most also skip an idle one, so a full walk shows little beyond
// what is in use. An object prints its own line at the given level, then its blocked jobs one
// level deeper through Jobq_dump, which calls Job_dump for each queued proxy. Ports and arbiters
// hand their payloads to a printer callback supplied by the caller. Mbox_index stands apart: it
// prints nothing and maps a message position to a ring slot.
static const IDNamePair proxy_state_names[] = {
    {0, "Ready"}, {1, "Frozen"}, {2, "Blocked"}, {3, "Terminated"}, {0, nullptr},
};

extern "C" void Job_dump(int level, job_struct* job) {
  if (!job) return;
  Dump_print(level, "job:%s(<%p>): id=%d, state=%s, at=%ldt\n", job->name ? job->name : "",
             (void*)job, (int)job->job_number, ID2Name(proxy_state_names, job->proxy.proxy_state),
             (long)job->proxy.at);
}

extern "C" void Jobq_dump(int level, jobq_struct* queue) {
  if (!queue) return;
  for (job_proxy_p p = queue->p_first; p; p = p->next) Job_dump(level, p->real_job);
}

extern "C" void Gate_dump(int level, gate_struct* gate, const char* name) {
  if (!gate || gate->count == 0) return;
  // A count above max is read as jobs held back: max=2 with count=3 adds the suffix and lists the
  // queue, while max=2 with count=2 prints the single line.
  bool blocked = gate->count > gate->max;
  Dump_print(level, "gate(%s): max=%d, count=%d%s\n", name ? name : "", (int)gate->max,
             (int)gate->count, blocked ? ", blocked jobs are" : "");
  if (blocked) Jobq_dump(level + 1, &gate->waiting);
}

extern "C" void PGate_dump(int level, pgate_struct* pgate, const char* name) {
  // Unlike Gate_dump, a pgate with a zero count still gets its line.
  if (!pgate) return;
  bool blocked = pgate->count > pgate->max;
  Dump_print(level, "gate(%s): max=%d, count=%d%s\n", name ? name : "", (int)pgate->max,
             (int)pgate->count, blocked ? ", blocked jobs are" : "");
  if (blocked) Jobq_dump(level + 1, &pgate->waiting);
}

extern "C" void Counter_dump(int level, counter_struct* counter) {
  // A counter without waiters is skipped, which is why the waiting field below can be a constant
  // YES.
  if (!counter || !counter->waiting.p_first) return;
  Dump_print(level, "counter(%s): count=%d, waiting=%s\n", counter->name ? counter->name : "",
             (int)counter->count, "YES");
  Jobq_dump(level + 1, &counter->waiting);
}

extern "C" void Tagcount_dump(int level, tagcount_struct* tc) {
  if (!tc || (!tc->allocating && !tc->waiting.p_first)) return;
  // The guard above leaves an allocating job, a non-empty queue or both. NO therefore means that
  // one job is allocating and nobody is queued behind it.
  const char* waiting = (tc->allocating && !tc->waiting.p_first) ? "NO" : "YES";
  Dump_print(level, "tagcount(%s): count=%d, max=%d, waiting=%s\n", tc->name ? tc->name : "",
             (int)tc->count, (int)tc->max, waiting);
  // The allocating job may be null here; Job_dump then prints nothing.
  Job_dump(level + 1, tc->allocating);
  Jobq_dump(level + 1, &tc->waiting);
  for (tagcount_release_p r = tc->first; r; r = r->next)
    Dump_print(level + 1, "Releasing %u at %ldt\n", r->amount, (long)r->tick);
}

extern "C" void Port_dump(int level, port_struct* port, const char* name,
                          Dump_Item_Printer message_printer, void* argument) {
  if (!port || port->nActivePortJobs == 0) return;
  Dump_print(level, "port(%s): max=%d, n=%d%s\n", name ? name : "", (int)port->max,
             (int)port->nActivePortJobs, port->first_msg ? ", stalled messages" : "");
  // Without a printer the summary line is the whole dump, since the payload layout is known only
  // to the caller.
  if (!message_printer) return;
  // The payload starts directly behind the message header, so m + 1 is its address.
  for (message_p m = port->first_msg; m; m = m->next) message_printer(level + 1, m + 1, argument);
}

extern "C" void Arbiter_dump(int level, arbiter_struct* arbiter, const char* name,
                             Dump_Item_Printer entry_printer, void* argument) {
  if (!arbiter || arbiter->pending == 0) return;
  // An arbiter without a job shows -1 as its tick.
  Dump_print(level, "arbiter(%s): max=%d, count=%d, job->at=%lld\n", name ? name : "",
             (int)arbiter->nslots, (int)arbiter->pending,
             arbiter->job ? (long long)arbiter->job->proxy.at : -1LL);
  for (uint32_t i = 0; i < arbiter->nslots; i++) {
    if (!arbiter->slots[i].busy) continue;
    Dump_print(0, "entry-%d:", (int)i);
    if (entry_printer) entry_printer(0, arbiter->slots[i].data, argument);
  }
}

extern "C" uint32_t Mbox_index(mbox_struct* mailbox, uint32_t i) {
  // A negative count is refused before the casts below, which would turn it into a huge unsigned
  // number of messages.
  if (!mailbox || mailbox->count < 0) return 0xFFFFFFFFu;
  return Mbox_slot((uint32_t)mailbox->get, (uint32_t)mailbox->count, (uint32_t)mailbox->size, i);
}
