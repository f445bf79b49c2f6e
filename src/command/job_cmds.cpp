// Looking into a machine's event kernel: the jobs, the proxies on the ready
// queues and their ticks; freezing and thawing jobs, blocking their debug
// messages, and moving a named job back onto the ready queues.
#include <tcl.h>

#include <cstddef>
#include <cstring>

#include "command/command.h"
#include "command/command_internal.h"
#include "foundation/startup.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "tsim/tsim.h"

namespace {

// Inspects and adjusts the jobs of a simulation kernel, both from Tcl commands and through C entry
// points. Commands reach the kernel through the selected machine, while the entry points are given
// the machine; without one the kernel is null and they end early. Jobs hang on a dynamic and a
// static list, and their proxies are linked twice: by next within a queue and by next_proxy within
// the job. Lookups by name search either the dynamic list or the ready queues, so a static job
// that display shows may not be found by freeze, thaw or showdebug.
tsim_p kernel_of(GenericMachine* M) { return M ? M->sim : nullptr; }

// A service proxy stands for a function, not a job: it has no job and no name.
job_p job_of(job_proxy_p p) { return p->is_service_proxy ? nullptr : p->real_job; }

// Calls f for each proxy, queue by queue. The index restarts in each queue: queues of two and one
// proxies give 0, 1, 0. f must not unlink its proxy, because p->next is read after f returns.
template <typename F>
void for_each_ready_proxy(tsim_p sim, F f) {
  for (jobq_p q = peek_next_readyq(sim); q; q = peek_next_readyq_after(q)) {
    int index = 0;
    for (job_proxy_p p = q->p_first; p; p = p->next) f(q, p, index++);
  }
}

// Accepts a null kernel so that callers can pass kernel_of's result straight in. Jobs without a
// name are skipped, and of several with the same name the first on the list wins.
job_p find_dynamic_job(tsim_p sim, const char* name) {
  if (!sim) return nullptr;
  for (job_p j = sim->tsim_job_dynamic_next; j; j = j->job_dynamic_next)
    if (j->name && strcmp(j->name, name) == 0) return j;
  return nullptr;
}

// Returns the failure code so that a command can report and leave in one statement.
int job_not_found(Tcl_Interp* interp, const char* name) {
  SIM_TCLPRINT(interp, "Job: '%s' was not found.", name);
  return 1;
}

// Puts a proxy into the ready queue of its tick behind every proxy of equal
// or higher priority.
bool insert_by_priority(tsim_p sim, job_proxy_p p) {
  jobq_p q = get_rq_for_tick(sim, p->at);
  if (!q) return false;
  // The search runs from the tail. With priorities 5, 3, 1 and a new 3, it steps over the 1 and
  // stops at the old 3, giving 5, 3, 3, 1. The strict comparison is what keeps equal priorities in
  // arrival order. after ends up null when the queue is empty or holds only lower priorities.
  job_proxy_p after = q->p_last;
  while (after && after->proxy_priority < p->proxy_priority) after = after->prev;
  jobq_insert_me_after(q, p, after);
  p->que = q;
  return true;
}

// Steps back from an embedded member to the structure around it. This is valid only if q really is
// the waiting member of a counter, which display_job establishes by the queue's name before
// calling.
const char* counter_owner_text(jobq_p q, const char** job_name) {
  // A counter's wait queue lies inside the counter.
  counter_p c =
      reinterpret_cast<counter_p>(reinterpret_cast<char*>(q) - offsetof(counter_struct, waiting));
  *job_name = nullptr;
  // A counter with this name is the job_counter inside a job, so a second step back reaches the
  // job. *job_name stays null for other counters and becomes an empty string for a nameless job,
  // which lets the caller tell the two apart.
  if (c->name && strcmp(c->name, "internal counter") == 0) {
    job_p j =
        reinterpret_cast<job_p>(reinterpret_cast<char*>(c) - offsetof(job_struct, job_counter));
    *job_name = j->name ? j->name : "";
  }
  return c->name ? c->name : "";
}

void display_job(Tcl_Interp* interp, job_p j, bool list_form, bool active_only) {
  // A job counts as frozen while its own counter is above zero.
  bool frozen = j->job_counter.count > 0;
  bool blocking = (j->job_flags & JOBF_BLOCKMSGS) != 0;
  const char* name = j->name ? j->name : "";
  // Gives one braced entry per job, for example {{cpu0} frozen showing}. The inner braces keep a
  // name containing blanks together as one element. Proxies are left out of this form.
  if (list_form) {
    SIM_TCLPRINT(interp, "{{%s} %s %s}", name, frozen ? "frozen" : "thawed",
                 blocking ? "blocking" : "showing");
    return;
  }
  if (active_only && frozen) return;
  SIM_TCLPRINT(interp, "\t\"%s\" (%d) -> %s", name, j->job_number, frozen ? "frozen" : "active");
  if (j->id_string) SIM_TCLPRINT(interp, "  %s", j->id_string);
  if (blocking) SIM_TCLPRINT(interp, " and blocking debug messages.");
  int k = 0;
  // Follows next_proxy, the job's own chain; next would lead to other jobs' proxies on the same
  // queue.
  for (job_proxy_p p = j->proxy_first; p; p = p->next_proxy, k++) {
    SIM_TCLPRINT(interp, "\n\t\tproxy[%d]: ", k);
    switch (p->proxy_state) {
      case JOB_READY:
        if (p->que)
          SIM_TCLPRINT(interp, "on ready-queue for time %ldt with priority=%d and rc=<%p>.",
                       (long)p->at, (int)p->proxy_priority, (void*)(uintptr_t)p->awakened_result);
        else
          SIM_TCLPRINT(interp, "ready");
        break;
      case JOB_FROZEN:
        SIM_TCLPRINT(interp, "job_frozen");
        break;
      case JOB_BLOCKED: {
        const char* qname = p->que && p->que->name ? p->que->name : "";
        SIM_TCLPRINT(interp, "blocked on \"%s\" with priority=%d and rc=<%p> ", qname,
                     (int)p->proxy_priority, (void*)(uintptr_t)p->awakened_result);
        // This name is the evidence that the queue sits inside a counter, so the test must precede
        // counter_owner_text.
        if (p->que && strcmp(qname, "counter queue") == 0) {
          const char* owner_job = nullptr;
          SIM_TCLPRINT(interp, " <counter: \"%s\">", counter_owner_text(p->que, &owner_job));
          if (owner_job) SIM_TCLPRINT(interp, " of job (%s)", owner_job);
        }
        break;
      }
      default:
        SIM_TCLPRINT(interp, "%s",
                     j->proxy.proxy_state == JOB_TERMINATED ? "terminated" : "*unknown state *");
        break;
    }
  }
  SIM_TCLPRINT(interp, " \n");
}

int display_cmd(void* selector, Tcl_Interp* interp, int argc, const char** argv) {
  tsim_p sim = kernel_of(select_machine(static_cast<Selector*>(selector)));
  if (!sim) return 0;
  // argc is tested before argv[1] is read. A word other than these two, in any case, gives the
  // full display, as does no word at all.
  bool list_form = argc > 1 && strcasecmp(argv[1], "listformat") == 0;
  bool active_only = argc > 1 && strcasecmp(argv[1], "active") == 0;
  for (job_p j = sim->tsim_job_dynamic_next; j; j = j->job_dynamic_next)
    display_job(interp, j, list_form, active_only);
  for (job_p j = sim->tsim_job_static_next; j; j = j->job_static_next)
    display_job(interp, j, list_form, active_only);
  return 0;
}

int freeze_or_thaw(void* selector, Tcl_Interp* interp, const char* name, int32_t value) {
  // Refused while a job is running, so the counter is changed only from outside the jobs.
  if (tsim_active_job) {
    SIM_TCLPRINT(interp,
                 "The 'job freeze/thaw' commands can only be run from the tcl command prompt.");
    return 1;
  }
  job_p j = find_dynamic_job(kernel_of(select_machine(static_cast<Selector*>(selector))), name);
  if (!j) return job_not_found(interp, name);
  // The new value, 1 to freeze and 0 to thaw, goes in before the queue check so that the check
  // works on the changed job.
  job_set(j, value);
  job_queue_check(j);
  return 0;
}

int freeze_cmd(void* selector, Tcl_Interp* interp, int, const char** argv) {
  return freeze_or_thaw(selector, interp, argv[1], 1);
}

int thaw_cmd(void* selector, Tcl_Interp* interp, int, const char** argv) {
  return freeze_or_thaw(selector, interp, argv[1], 0);
}

// The argument says whether to show messages, while the flag says whether to block them, so the
// sense is reversed: 1 clears JOBF_BLOCKMSGS and 0 sets it.
int showdbg_cmd(void* selector, Tcl_Interp* interp, int, const char** argv) {
  job_p j = find_dynamic_job(kernel_of(select_machine(static_cast<Selector*>(selector))), argv[1]);
  if (!j) return job_not_found(interp, argv[1]);
  int rc = 0;
  if (STRING2INT_rc(argv[2], &rc) != 0)
    j->job_flags &= ~JOBF_BLOCKMSGS;
  else
    j->job_flags |= JOBF_BLOCKMSGS;
  return 0;
}

int readyq_cmd(void* selector, Tcl_Interp* interp, int, const char**) {
  tsim_p sim = kernel_of(select_machine(static_cast<Selector*>(selector)));
  if (!sim) return 0;
  for (jobq_p q = peek_next_readyq(sim); q; q = peek_next_readyq_after(q)) {
    SIM_TCLPRINT(interp, "\nReadyQ for time %ldt", (long)q->jq_at);
    for (job_proxy_p p = q->p_first; p; p = p->next) {
      // A service proxy gives no job here, so it is identified by its function and argument
      // instead.
      if (job_p j = job_of(p))
        SIM_TCLPRINT(interp, "\n\tJob=\"%s\", priority=%d", j->name ? j->name : "",
                     (int)p->proxy_priority);
      else
        SIM_TCLPRINT(interp, "\n\tService Proxy. func=<%p>, arg=<%p>, priority=%d",
                     (void*)p->proxy_serv_func, p->proxy_serv_arg2, (int)p->proxy_priority);
    }
  }
  return 0;
}

}  // namespace

// Returns 1 when a kernel was examined, even if the count is 0; without a kernel it returns 0 and
// leaves *count alone. count may be null.
extern "C" int readyq_job_count(GenericMachine* M, int* count) {
  tsim_p sim = kernel_of(M);
  if (!sim) return 0;
  int n = 0;
  for_each_ready_proxy(sim, [&](jobq_p, job_proxy_p, int) { n++; });
  if (count) *count = n;
  return 1;
}

// Service proxies are counted but have no name: their slot gets an empty
// name with their tick and position.
extern "C" int readyq_job_positions(GenericMachine* M, char (*names)[128], uint64_t* ticks,
                                    uint32_t* positions) {
  tsim_p sim = kernel_of(M);
  if (!sim) return 0;
  int k = 0;
  // Slot k describes the same proxy in all three arrays, and a null array is skipped. No array
  // size is passed in, so the caller must provide room for every ready proxy, as counted by
  // readyq_job_count with the queues unchanged in between.
  for_each_ready_proxy(sim, [&](jobq_p, job_proxy_p p, int index) {
    job_p j = job_of(p);
    if (names) strncpy(names[k], j && j->name ? j->name : "", 128);
    if (ticks) ticks[k] = p->at;
    if (positions) positions[k] = (uint32_t)index;
    k++;
  });
  return k;
}

// Moves the first ready proxy of the named job to the ready queue of its tick
// (the current tick when its tick has passed), in priority order. Service
// proxies have no job and are passed over.
extern "C" job_p find_job_in_RQ_by_name(GenericMachine* M, const char* name) {
  tsim_p sim = kernel_of(M);
  if (!sim || !name) return nullptr;
  for (jobq_p q = peek_next_readyq(sim); q; q = peek_next_readyq_after(q)) {
    for (job_proxy_p p = q->p_first; p; p = p->next) {
      job_p j = job_of(p);
      if (!j || !j->name || strcmp(j->name, name) != 0) continue;
      p->que = q;  // the queue the walk found it on
      jobq_unlink(p);
      // The tick must be settled before the insertion, which picks the queue from p->at. With now
      // at 100, a proxy at 90 moves to 100 and one at 120 stays at 120.
      if (p->at < sim->now) p->at = sim->now;
      p->proxy_state = JOB_READY;
      p->in_use = 1;
      insert_by_priority(sim, p);
      // The walk has to end here, since the proxy's links now belong to its new place.
      return j;
    }
  }
  return nullptr;
}

// The tick does not choose the queue: the lookup requeues the proxy by its own tick, and the
// requested tick is recorded on the job along with the reinitialising flag. Returns 0 if no ready
// proxy belongs to a job of that name.
extern "C" int readyq_job_reposition(GenericMachine* M, const char* name, uint64_t tick, void*) {
  job_p j = find_job_in_RQ_by_name(M, name);
  if (!j) return 0;
  j->job_needs_reinitializing = 1;
  j->reinit_at = tick;
  return 1;
}

// Not registered at start-up: a host or plug-in attaches it where it wants.
SimCmdTable* build_job_cmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("job");
  // The word after display is optional, and display_cmd tests argc for it. The freeze, thaw and
  // showdebug handlers read argv without such a test, so their counts here must agree with what
  // they read.
  ADD_CMD(t, "display", display_cmd, -1, "[listformat | active]");
  ADD_CMD(t, "freeze", freeze_cmd, 1, "{job name}");
  ADD_CMD(t, "thaw", thaw_cmd, 1, "{job name}");
  ADD_CMD(t, "showdebug", showdbg_cmd, 2, "{job name} {0|1}");
  ADD_CMD(t, "readyq", readyq_cmd, 0, "");
  return t;
}
