// Instruction-mix counts: executed instructions per crack id, per hardware
// thread and per privilege state, printed when counting is switched off.
#include <string>

#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "processor/thread_state.h"
#include "turbo/crack.h"
#include "turbo/trace.h"
#include "turbo/turbo.h"

// Keeps a flag that says whether counting is on, and drains up to three counter tables per thread.
// Switching on zeroes the tables of the listed machines and discards translated code; switching
// off discards it again and prints one report per machine. Printing also zeroes the counters, so a
// second report shows only what was counted since. The tables are indexed directly by crack id, so
// they must be longer than the id range.
static_assert(CRACK_MIX_COUNTERS > (int)CRACK_ID_COUNT, "an instruction-mix counter per crack id");

namespace {

int imix_on;

// A thread may lack a table for a state, so null pointers are passed over here and read as 0 by
// at().
void clear_tables(ThreadState* T) {
  thread_turbo& t = T->turbo;
  for (uint64_t* table : {t.imix_table_user, t.imix_table_super, t.imix_table_hyper})
    if (table)
      for (int i = 0; i < CRACK_MIX_COUNTERS; i++) table[i] = 0;
}

uint64_t at(const uint64_t* table, uint32_t id) { return table ? table[id] : 0; }

}  // namespace

int imix_is_on(void) { return imix_on; }

void trc_imix_on(void) {
  imix_on = 1;
  for (GenericMachine* M = Pelko_Machine_List; M; M = M->next)
    menv_for_each_thread(M, clear_tables);
  // Whether translated code counts is fixed when a page is translated.
  trc_flush_all_translations();
}

void imix_report(GenericMachine* M) {
  std::string line = "t tu ts th";
  int threads = menv_device_count(M, "Thread");
  char buf[64];
  for (int i = 0; i < threads; i++) {
    snprintf(buf, sizeof buf, " u%d s%d h%d", i, i, i);
    line += buf;
  }
  SIM_PRINT("%s\n", line.c_str());
  for (uint32_t id = 0; id < CRACK_ID_COUNT; id++) {
    uint64_t tu = 0, ts = 0, th = 0;
    menv_for_each_thread(M, [&](ThreadState* T) {
      tu += at(T->turbo.imix_table_user, id);
      ts += at(T->turbo.imix_table_super, id);
      th += at(T->turbo.imix_table_hyper, id);
    });
    uint64_t total = tu + ts + th;
    if (total == 0) continue;
    // With two threads, 5 user counts on the first and 2 super counts on the second, the row is
    // the name, then 7, then 5 2 0, then 5 0 0 and 0 2 0.
    snprintf(buf, sizeof buf, "%s %lld", turbo_id_name((int32_t)id), (long long)total);
    line = buf;
    for (uint64_t v : {tu, ts, th}) {
      snprintf(buf, sizeof buf, " %lld", (long long)v);
      line += buf;
    }
    menv_for_each_thread(M, [&](ThreadState* T) {
      thread_turbo& t = T->turbo;
      for (uint64_t* table : {t.imix_table_user, t.imix_table_super, t.imix_table_hyper}) {
        snprintf(buf, sizeof buf, " %lld", (long long)at(table, id));
        line += buf;
        // Cleared only in this second pass, because the first one sums the same counters for the
        // totals.
        if (table) table[id] = 0;
      }
    });
    SIM_PRINT("%s\n", line.c_str());
  }
}

void trc_imix_off(void) {
  imix_on = 0;
  trc_flush_all_translations();
  for (GenericMachine* M = Pelko_Machine_List; M; M = M->next) imix_report(M);
}

void TRC_IMIX_ON(void) { trc_imix_on(); }
void TRC_IMIX_OFF(void) { trc_imix_off(); }
