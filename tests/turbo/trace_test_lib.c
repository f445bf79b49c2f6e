/* A trace library for the tests: writes every instruction record it receives
 * (the word with its branch flag, and the address) to the file named by its
 * first load argument, and the instruction count it was told at unload.
 * Built with TRACE_MEMORY it also takes the data-access, branch,
 * TLB-invalidation, privilege-change and thread-state records; built with
 * TRACE_COUNTS the data-access counts and the periodic cycle records; built
 * with TRACE_PROFILE the records around translated-code runs and the
 * profile listing hooks (TRACE_LABEL adds the label of its listing). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct state {
  FILE* out;
  char label[64];
  uint64_t records; /* instruction records received */
  uint64_t counted;
  uint64_t accesses, reads, writes;
  int flushes;
};

uint64_t evt_load(int argc, char** argv) {
  struct state* s = calloc(1, sizeof *s);
  if (!s) return 0;
  s->out = argc > 1 ? fopen(argv[1], "w") : NULL;
  snprintf(s->label, sizeof s->label, "%s", argc > 2 ? argv[2] : "test");
  return (uint64_t)(uintptr_t)s;
}

void evt_unload(uint64_t state) {
  struct state* s = (struct state*)(uintptr_t)state;
  if (!s) return;
  if (s->out) {
    fprintf(s->out, "counted %llu\n", (unsigned long long)s->counted);
#ifdef TRACE_COUNTS
    fprintf(s->out, "accesses %llu reads %llu writes %llu\n", (unsigned long long)s->accesses,
            (unsigned long long)s->reads, (unsigned long long)s->writes);
#endif
    fclose(s->out);
  }
  free(s);
}

void evt_flush(uint64_t state) {
  struct state* s = (struct state*)(uintptr_t)state;
  if (s) s->flushes++;
}

void trc_ins(uint64_t state, uint64_t* record, void* slot) {
  struct state* s = (struct state*)(uintptr_t)state;
  if (!s) return;
  s->records++;
#ifdef TRACE_PROFILE
  /* The library's word of the instruction's profile record counts the
   * instruction's records: the listing compares it with the profile's count. */
  if (slot) ++*(uint64_t*)slot;
#else
  (void)slot;
#endif
  if (s->out)
    fprintf(s->out, "%09llx %llx\n", (unsigned long long)record[1], (unsigned long long)record[2]);
}

void cnt_ins(uint64_t state, uint64_t count) {
  struct state* s = (struct state*)(uintptr_t)state;
  if (s) s->counted += count;
}

#if defined(TRACE_MEMORY) || defined(TRACE_COUNTS) || defined(TRACE_PROFILE)
static void line(uint64_t state, const char* format, uint64_t a, uint64_t b) {
  struct state* s = (struct state*)(uintptr_t)state;
  if (s && s->out) fprintf(s->out, format, (unsigned long long)a, (unsigned long long)b);
}
#endif

#ifdef TRACE_MEMORY
/* The profile slot is left out: profiling is off in the tests. */
void trc_mem(uint64_t state, uint64_t* record, void* slot) {
  (void)slot;
  line(state, "m %llx\n", record[1], 0);
}
void trc_mem_read(uint64_t state, uint64_t* record, uint64_t* same) {
  (void)same;
  line(state, "r %llx\n", record[1], 0);
}
void trc_mem_write(uint64_t state, uint64_t* record, uint64_t* same) {
  (void)same;
  line(state, "w %llx %llx\n", record[1], record[2]);
}
/* Privilege changes (the new MSR and the two addresses), and the thread
 * state sent when tracing is switched on. */
static void mode(uint64_t state, const char* kind, uint64_t* record) {
  struct state* s = (struct state*)(uintptr_t)state;
  if (s && s->out)
    fprintf(s->out, "%s %llx %llx %llx\n", kind, (unsigned long long)record[1],
            (unsigned long long)record[2], (unsigned long long)record[3]);
}
void evt_priv(uint64_t state, uint64_t* record, uint64_t* same) {
  (void)same;
  mode(state, "priv", record);
}
void evt_prob(uint64_t state, uint64_t* record, uint64_t* same) {
  (void)same;
  mode(state, "prob", record);
}
void evt_priv_hyp(uint64_t state, uint64_t* record, uint64_t* same) {
  (void)same;
  mode(state, "hyp", record);
}
void evt_lpid(uint64_t state, uint64_t* record, uint64_t* same) {
  (void)same;
  line(state, "lpid %llx\n", record[1], 0);
}
void evt_pid(uint64_t state, uint64_t* record, uint64_t* same) {
  (void)same;
  line(state, "pid %llx\n", record[1], 0);
}
/* A TLB invalidation's operand. */
void trc_tlbie(uint64_t state, uint64_t* record, uint64_t* same) {
  (void)same;
  line(state, "t %llx\n", record[1], 0);
}
/* The branch's address, target, kind and word; whether it came with a
 * profile slot (always: branches look their profile record up). */
void trc_branch(uint64_t state, uint64_t* record, void* slot) {
  struct state* s = (struct state*)(uintptr_t)state;
  if (s && s->out)
    fprintf(s->out, "b %llx %llx %llu %08llx %d\n", (unsigned long long)record[1],
            (unsigned long long)record[3], (unsigned long long)record[4],
            (unsigned long long)record[5], slot != NULL);
}
#endif

#ifdef TRACE_COUNTS
void evt_10M(uint64_t state, uint64_t* record, uint64_t* same) {
  (void)same;
  line(state, "cycle %llu\n", record[1], 0);
}
void cnt_mem(uint64_t state, uint64_t count) {
  struct state* s = (struct state*)(uintptr_t)state;
  if (s) s->accesses += count;
}
void cnt_mem_read(uint64_t state, uint64_t count) {
  struct state* s = (struct state*)(uintptr_t)state;
  if (s) s->reads += count;
}
void cnt_mem_write(uint64_t state, uint64_t count) {
  struct state* s = (struct state*)(uintptr_t)state;
  if (s) s->writes += count;
}
#endif

#if defined(TRACE_MEMORY) || defined(TRACE_PROFILE)
/* The library's value for a thread counts the thread's switch records. */
uint64_t evt_smt(uint64_t state, uint64_t value, uint64_t* record) {
  line(state, "smt %llx %llu\n", record[1], value);
  return value + 1;
}
#endif

#ifdef TRACE_PROFILE
/* A translated-code run: its budget, then the instructions it executed. */
void evt_turbo(uint64_t state, uint64_t* record, uint64_t* same) {
  (void)same;
  line(state, "turbo %llu\n", record[1], 0);
}
void evt_simple(uint64_t state, uint64_t* record, uint64_t* same) {
  (void)same;
  line(state, "ran %llu\n", record[1], 0);
}
/* One line of the library's own profile listing: the record's fields and
 * the library's word of it. */
void evt_print_prof_record(uint64_t state, FILE* file, uint64_t profid, uint64_t epc, uint64_t pa,
                           uint32_t inst, uint64_t cnt, uint64_t* slot) {
  (void)state;
  fprintf(file, "%llu %llx %llx %08x %llu %llu\n", (unsigned long long)profid,
          (unsigned long long)epc, (unsigned long long)pa, inst, (unsigned long long)cnt,
          slot ? (unsigned long long)*slot : 0ull);
}
#endif

#ifdef TRACE_LABEL
/* The label is the second load argument ("test" without one). */
void evt_get_label(uint64_t state, char* dst, size_t n) {
  struct state* s = (struct state*)(uintptr_t)state;
  snprintf(dst, n, "%s", s ? s->label : "none");
}
#endif

/* "mark TEXT" writes TEXT; "flushes" answers the number of buffers seen,
 * "records" the number of instruction records; anything else is an error
 * (7). */
int evt_cmd(uint64_t state, int argc, char** argv) {
  struct state* s = (struct state*)(uintptr_t)state;
  if (!s) return 7;
  if (argc == 2 && strcmp(argv[0], "mark") == 0) {
    if (s->out) fprintf(s->out, "mark %s\n", argv[1]);
    return 0;
  }
  if (argc == 1 && strcmp(argv[0], "flushes") == 0) return s->flushes;
  if (argc == 1 && strcmp(argv[0], "records") == 0) return (int)s->records;
  return 7;
}
