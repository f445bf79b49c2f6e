/*
 * Gives the machine code just enough of its surroundings to be built, run and torn down in a test.
 * Adding a processor creates its thread records and registers both with the device manager, and
 * later lookups by class name and number go back through that manager. Frequencies come from
 * property-list text and are worked out on demand, while chips bring up a real bus and, unless
 * switched off, a real interrupt controller. A build switch picks either the real event kernel or
 * inert handles behind the same functions. Hooks that tests observe record their calls in one
 * global set of counters, which nothing here resets.
 */
#include "fake_env.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "machine/interrupts.h"
#include "machine/memory_devices.h"
#include "machine/time_domain.h"
#include "processor/mcm.h"
#if QUENDALOR_REAL_TSIM
#include "tsim/tsim.h"
#endif

// Shared by every test in the program, and some fields are inputs: threads_per_core and
// fail_processor are read when a processor is added, so set them before building a machine.
// Assigning a new FakeCounters() restores the defaults.
FakeCounters fake;

// The arg is the address of the capture's string, passed as an integer at registration and cast
// back here.
static int capture_sink(uint64_t arg, uint32_t, const char* text) {
  reinterpret_cast<std::string*>(arg)->append(text);
  return 0;
}
// The sink keeps the address of text, so the object must stay where it is while it is registered.
// Only one capture works at a time: the destructor passes null rather than an earlier sink, so
// ending an inner capture does not bring back an outer one.
MessageCapture::MessageCapture() { mm_change_print_function(capture_sink, (uint64_t)&text); }
MessageCapture::~MessageCapture() { mm_change_print_function(nullptr, 0); }

PropertyList* fake_plist(std::initializer_list<std::pair<const char*, const char*>> kv) {
  static int n = 0;
  char name[64];
  // The static counter keeps names distinct across calls: fake_plist_0, fake_plist_1 and so on.
  snprintf(name, sizeof name, "fake_plist_%d", n++);
  PropertyList* l = PropertyList__New(name);
  for (auto& p : kv) PropertyList__UpdatePropertyValue(l, p.first, p.second, nullptr, 1);
  return l;
}

GenericMachine* fake_machine(std::initializer_list<std::pair<const char*, const char*>> kv) {
  static int n = 0;
  char name[64];
  snprintf(name, sizeof name, "fake_machine_%d", n++);
  PropertyList* l = fake_plist(kv);
  GenericMachine* M = GenericMachine_Create(name, l);
  // On failure there is no machine to hand back, so the list is released here. On success it stays
  // alive until fake_machine_quit deletes what M->plist points to.
  if (!M) PropertyList__Delete(l);
  return M;
}

void fake_machine_quit(GenericMachine* M) {
  // The list pointer is saved and detached before the quit call, because M must not be read
  // afterwards. Deleting the list last keeps it valid throughout the machine's teardown.
  PropertyList* l = M->plist;
  M->plist = nullptr;
  GenericMachine_Quit(M);
  if (l) PropertyList__Delete(l);
}

ThreadState* fake_thread(GenericMachine* M, int n) { return menv_machine_thread(M, n); }

// --- time domains ---------------------------------------------------------------

void Initialize_Machine_Time_Domain_Variables(machine_time_domain* mtd) {
  // Zeroing also empties TD_List, which TD_declare_time_domain pushes onto, so this has to run
  // before the first declaration.
  memset(mtd, 0, sizeof *mtd);
  mtd->tick_frequency = 1;
}
void Initialize_FreqSpec(FreqSpec* fs) {
  memset(fs, 0, sizeof *fs);
  // A fresh spec is absolute with frequency 0, so FreqSpec_Frequency returns 0 until a value is
  // defined.
  fs->absolute = 1;
}
// Pushes the new domain onto the head of the machine's list, so the list runs from newest to
// oldest. The list owns the domain and its copied name, both freed by Quit_Machine_Time_Domain;
// the FreqSpec stays the caller's and is only linked both ways.
time_domain* TD_declare_time_domain(const char* name, machine_time_domain* mtd, FreqSpec* fs) {
  time_domain* td = new time_domain{};
  td->ts_td.name = strdup(name);
  td->ts_td.scale_factor = 1;
  td->mtd = mtd;
  td->fs = fs;
  td->next = mtd->TD_List;
  mtd->TD_List = td;
  fs->td = td;
  return td;
}
void Quit_Machine_Time_Domain(machine_time_domain* mtd) {
  while (time_domain* td = mtd->TD_List) {
    // The head moves on before the node is deleted, since next lives inside the node.
    mtd->TD_List = td->next;
    free(td->ts_td.name);
    delete td;
  }
}
// Resolves a relative spec by recursing through relative_fs until it meets an absolute one. A null
// spec, a missing parent or a zero denominator gives 0. The chain must not contain a loop.
uint64_t FreqSpec_Frequency(FreqSpec* fs) {
  if (!fs) return 0;
  if (fs->absolute) return fs->frequency;
  if (!fs->relative_fs || fs->ratio.denominator == 0) return 0;
  // Multiplying before dividing keeps precision: 100 Hz at 2/3 gives 200 / 3 = 66, whereas
  // dividing first would give 33 * 2 = 66 here but 0 for 1 Hz at 3/2 written as 1 / 2 * 3.
  return FreqSpec_Frequency(fs->relative_fs) * (uint64_t)fs->ratio.numerator /
         (uint64_t)fs->ratio.denominator;
}
void Define_FreqSpec_Frequency(FreqSpec* fs, uint64_t hz) {
  // Setting absolute makes FreqSpec_Frequency ignore any ratio or parent left from earlier use.
  fs->absolute = 1;
  fs->frequency = hz;
}
void menv_thread_clock_changed(ThreadState*) {}
int TD_Frequency_Can_Be_Simulated(machine_time_domain*, FreqSpec*, uint64_t hz) { return hz != 0; }
uint64_t TD_scale(time_domain* td) { return td ? td->ts_td.scale_factor : 1; }
// Turns text into a spec and returns 0 for null or an unknown suffix, leaving the spec untouched
// in those cases. Text with a slash, such as "1/4", becomes a ratio; the parent is not set here,
// so the frequency reads as 0 until relative_fs is linked.
static int parse_freq(const char* text, FreqSpec* fs) {
  if (!text) return 0;
  if (strchr(text, '/')) {
    fs->absolute = 0;
    sscanf(text, "%d/%d", &fs->ratio.numerator, &fs->ratio.denominator);
    return 1;
  }
  char* end;
  // Base 0 lets strtoull accept hexadecimal with a 0x prefix as well as decimal.
  uint64_t v = strtoull(text, &end, 0);
  for (; *end; end++) {
    // Setting bit 0x20 folds upper case to lower case, so "2G" and "2g" both give 2000000000.
    // Units are powers of 1000, not 1024. A decimal point is not a suffix, so "1.5g" stops at the
    // point and fails.
    switch (*end | 0x20) {
      case 'k':
        v *= 1000;
        break;
      case 'm':
        v *= 1000000;
        break;
      case 'g':
        v *= 1000000000;
        break;
      default:
        return 0;
    }
  }
  Define_FreqSpec_Frequency(fs, v);
  return 1;
}
int convert_plist_frequency(time_domain*, const char*, const char* text, FreqSpec* fs) {
  return parse_freq(text, fs);
}
int get_plist_frequency(PropertyList* plist, const char* prefix, int index, const char* key,
                        FreqSpec* fs) {
  char k[256];
  // Looks for a setting for this index first, then for one shared by all indexes. With prefix
  // "processor", index 0 and key "cpu_frequency" it tries "processor/0/cpu_frequency", then
  // "processor/cpu_frequency", and falls back to 2 GHz.
  snprintf(k, sizeof k, "%s/%d/%s", prefix, index, key);
  const char* t = PropertyList__GetString(plist, k);
  if (!t || !*t) {
    snprintf(k, sizeof k, "%s/%s", prefix, key);
    t = PropertyList__GetString(plist, k);
  }
  return parse_freq(t && *t ? t : "2g", fs);
}
// Unlike get_plist_frequency, this tries only the indexed key and then the caller's default. A
// null default makes parse_freq return 0 and leaves fs as it was.
int get_plist_frequency_wd(PropertyList* plist, const char* prefix, int index, const char* key,
                           FreqSpec* fs, const char* dflt) {
  char k[256];
  snprintf(k, sizeof k, "%s/%d/%s", prefix, index, key);
  const char* t = PropertyList__GetString(plist, k);
  return parse_freq(t && *t ? t : dflt, fs);
}

// --- event kernel ------------------------------------------------------------------

#if QUENDALOR_REAL_TSIM
// The real event kernel, for the tests that run jobs.
tsim_struct* menv_tsim_new(const char* name, uint64_t start_tick) {
  tsim_p sim = tsim_new(name);
  // The start tick is written straight into the clock, before the caller can add jobs to this
  // kernel.
  if (sim) sim->now = start_tick;
  return sim;
}
void menv_tsim_free(tsim_struct* sim) { tsim_free(sim); }
uint64_t menv_tsim_now(tsim_struct* sim) { return sim ? sim->now : 0; }
int menv_tsim_running(tsim_struct* sim) { return sim && sim->running; }
void menv_tsim_set_async_flag(tsim_struct* sim) { sim->schedule_asynchronous_jobs_flag = 1; }
job_s* menv_job_new(tsim_struct* sim, const char* name, void (*body)(void*), void* arg) {
  return job_new(sim, name, body, arg);
}
void menv_job_free(job_s* job) { job_free(job); }
void menv_delay_ticks(uint64_t ticks) { current_delay_ticks(ticks); }
counter_s* menv_counter_new(tsim_struct* sim, const char* name) { return counter_new(sim, name); }
// The value is narrowed to 32 bits here, while the inert version below stores all 64.
void menv_counter_set(counter_s* c, int64_t v) { counter_set(c, (int32_t)v); }
int64_t menv_counter_get(counter_s* c) { return counter_get(c); }
void menv_counter_free(counter_s* c) { counter_free(c); }
later_s* menv_later_new(tsim_struct* sim, const char* name) { return later_new(sim, name); }
void menv_later_free(later_s* l) { later_free(l); }
gate_s* menv_gate_new(tsim_struct* sim, int capacity) { return gate_new(sim, (uint32_t)capacity); }
void menv_gate_enter(gate_s* g) { gate_enter(g); }
void menv_gate_leave(gate_s* g) { gate_leave(g); }
void menv_gate_free(gate_s* g) { gate_free(g); }
void menv_idle_scheduler_init(GenericMachine*) {}
void menv_idle_scheduler_quit(GenericMachine*) {}
void menv_idle_scheduler_follow_base_clock(GenericMachine*) {}
void menv_add_input_delay_task(GenericMachine*) {}
void menv_calling_job_stack_trace(void) {}
uint64_t menv_raw_time(GenericMachine* M) { return M->sim ? M->sim->now : 0; }
// The inert branch repeats this test, so a change to the mode list has to be made in both.
int menv_mode_is_modelled(int mode) { return mode != 7 && mode != 10 && mode != 11 && mode != 12; }
#else

// Only its address matters: it gives callers a non-null kernel handle that must not be
// dereferenced. Every machine shares it, which is why menv_tsim_free has nothing to release.
static char fake_kernel;
tsim_struct* menv_tsim_new(const char*, uint64_t) {
  return reinterpret_cast<tsim_struct*>(&fake_kernel);
}
void menv_tsim_free(tsim_struct*) {}
uint64_t menv_tsim_now(tsim_struct*) { return 0; }
int menv_tsim_running(tsim_struct*) { return 0; }
void menv_tsim_set_async_flag(tsim_struct*) {}
job_s* menv_job_new(tsim_struct*, const char*, void (*)(void*), void*) { return nullptr; }
void menv_job_free(job_s*) {}
void menv_delay_ticks(uint64_t) {}
counter_s* menv_counter_new(tsim_struct*, const char*) {
  // Counters keep working without a kernel: the handle is really a heap int64_t, and set, get and
  // free cast it back to that type.
  return reinterpret_cast<counter_s*>(new int64_t(0));
}
void menv_counter_set(counter_s* c, int64_t v) { *reinterpret_cast<int64_t*>(c) = v; }
int64_t menv_counter_get(counter_s* c) { return *reinterpret_cast<int64_t*>(c); }
void menv_counter_free(counter_s* c) { delete reinterpret_cast<int64_t*>(c); }
later_s* menv_later_new(tsim_struct*, const char*) { return nullptr; }
void menv_later_free(later_s*) {}
gate_s* menv_gate_new(tsim_struct*, int) { return nullptr; }
void menv_gate_enter(gate_s*) {}
void menv_gate_leave(gate_s*) {}
void menv_gate_free(gate_s*) {}
void menv_idle_scheduler_init(GenericMachine*) {}
void menv_idle_scheduler_quit(GenericMachine*) {}
void menv_idle_scheduler_follow_base_clock(GenericMachine*) {}
void menv_add_input_delay_task(GenericMachine*) {}
void menv_calling_job_stack_trace(void) {}
uint64_t menv_raw_time(GenericMachine*) { return 0; }
int menv_mode_is_modelled(int mode) { return mode != 7 && mode != 10 && mode != 11 && mode != 12; }

#endif

// --- chip modules -----------------------------------------------------------------------

MCM* menv_mcm_init(GenericMachine* M, int chip, PropertyList* plist) {
  MCM* m = new MCM{};
  m->M = M;
  m->myChipNum = chip;
  char name[128];
  // A single chip takes the machine's own name; with more, the number is added, so chip 1 of "m"
  // becomes "m:1".
  if (M->mach_conf.num_mcms < 2)
    snprintf(name, sizeof name, "%s", M->name);
  else
    snprintf(name, sizeof name, "%s:%d", M->name, chip);
  m->name = strdup(name);
  // Cores are shared out evenly and a remainder is dropped. A chip count of 0 is treated as 1 to
  // avoid dividing by zero.
  m->num_cpus = (int)(M->mach_conf.top_config.num_of_cores /
                      (M->mach_conf.num_mcms ? M->mach_conf.num_mcms : 1));
  m->mbus = MBUS__Init(m, name, plist);
  return m;
}
void menv_mcm_quit(MCM* m) {
  // The bus was created with a pointer to this chip, so it goes before the chip's name and memory.
  MBUS__Quit(m->mbus);
  free(m->name);
  delete m;
}
int menv_mcm_fix(MCM*, PropertyList*) { return 1; }
int menv_mcm_memory_map_populate(MCM* m, PropertyList* plist) {
  GenericMachine* M = m->M;
  if (!M->options.machine_options[MO_NO_PPCIC]) {
    char name[64];
    snprintf(name, sizeof name, "PPCIC_%d", m->myChipNum);
    void* ic =
        MemMap_Define(m, name, &G_MMAPI_PPCIC, PPCIC_DEFAULT_START, PPCIC_DEFAULT_END, nullptr);
    m->ppcic = static_cast<PPCIC_struct*>(ic);
    if (m->ppcic) {
      // The thread count is read at this moment, so the processors must be added before the memory
      // map is populated. Two cores of two threads give 4.
      PPCIC_init(m->ppcic, menv_device_count(M, "Thread"));
      m->ppcic->mcm = m;
    }
  }
  return MBUS_Memory_Map_Populate(m->mbus, plist);
}
uint32_t menv_mcm_number(MCM* m) { return m ? (uint32_t)m->myChipNum : 0; }
const char* menv_mcm_name(MCM* m) { return m ? m->name : "<null>"; }
GenericMachine* menv_mcm_machine(MCM* m) { return m ? m->M : nullptr; }
MBUS* menv_mcm_mbus(MCM* m) { return m ? m->mbus : nullptr; }
InstanceLink* menv_mcm_ilink(MCM*) { return nullptr; }
uint32_t menv_mcm_num_cpus(MCM* m) { return m ? (uint32_t)m->num_cpus : 0; }
PPCIC_struct* menv_mcm_ppcic(MCM* m) { return m ? m->ppcic : nullptr; }
MCM* menv_assign_mcm(GenericMachine* M, int n, int* index) {
  // Splits cores into equal runs per chip. With 8 cores on 2 chips, per is 4, so processor 5 lands
  // on chip 1 at index 1.
  unsigned per =
      M->mach_conf.top_config.num_of_cores / (M->actual_num_mcms ? M->actual_num_mcms : 1);
  if (per == 0) per = 1;
  unsigned chip = (unsigned)n / per;
  // Leftover processors go to the last chip. With 7 cores on 2 chips, per is 3; processor 6
  // computes chip 2, is held to chip 1, and gets index 3.
  if (chip >= M->actual_num_mcms) chip = M->actual_num_mcms - 1;
  *index = (int)((unsigned)n - chip * per);
  return M->mcm[chip];
}
InstanceLink* menv_instance_link_new(GenericMachine*, MCM*) { return nullptr; }
void menv_instance_link_free(InstanceLink*) {}

// --- processors and threads ------------------------------------------------------------

static void processor_kill(void* d) {
  ProcessorState* P = static_cast<ProcessorState*>(d);
  for (int i = 0; i < P->nthreads; i++) {
    ThreadState* T = &P->threads[i];
    // Clients exist only for threads that asked for one through menv_thread_memclient. They must
    // go before the array that holds their pointers.
    if (T->memclient) MemoryClientDelete(T->mcm, T->memclient);
  }
  delete[] P->threads;
  delete P;
}

int menv_cache_type_by_name(const char*) { return 1; }
int menv_add_processor(GenericMachine* M, int n, MCM* mcm, const char*, MBUS*) {
  // Lets a test force a failure; it returns before anything is allocated or registered.
  if (fake.fail_processor) return 0;
  ProcessorState* P = new ProcessorState{};
  P->number = n;
  P->nthreads = fake.threads_per_core;
  P->threads = new ThreadState[P->nthreads]{};
  // The device manager gets processor_kill with the processor, so that one callback releases the
  // processor and its whole thread array.
  DeviceMgr__AddDevice(M->devmgr, P, DeviceMgr__GetDeviceMajorNum(M->devmgr, "Processor"),
                       (uint32_t)n, processor_kill);
  uint32_t tmajor = DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread");
  for (int i = 0; i < P->nthreads; i++) {
    ThreadState* T = &P->threads[i];
    T->M = M;
    T->mcm = mcm;
    T->processor = P;
    // The top MSR bit selects 64-bit mode, so menv_set_pc_like keeps full addresses from the
    // start.
    T->regs[MENV_MSR] = 0x8000000000000000ull;
    // The current count serves as the next number, so threads are numbered across the whole
    // machine: with two per core, the second processor's threads become 2 and 3.
    uint32_t minor = DeviceMgr__GetDeviceCount(M->devmgr, tmajor);
    // No kill callback here, because threads are elements of the processor's array and must not be
    // freed one by one.
    DeviceMgr__AddDevice(M->devmgr, T, tmajor, minor, nullptr);
  }
  return 1;
}

int menv_device_count(GenericMachine* M, const char* klass) {
  // Without a device manager the count is 0 and the lookups below return null, which covers calls
  // made before menv_devmgr_new or after menv_devmgr_quit.
  if (!M->devmgr) return 0;
  return (int)DeviceMgr__GetDeviceCount(M->devmgr, DeviceMgr__GetDeviceMajorNum(M->devmgr, klass));
}
ThreadState* menv_machine_thread(GenericMachine* M, int n) {
  if (!M->devmgr) return nullptr;
  return static_cast<ThreadState*>(DeviceMgr__GetDevice(
      M->devmgr, DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread"), (uint32_t)n));
}
ProcessorState* menv_machine_processor(GenericMachine* M, int n) {
  if (!M->devmgr) return nullptr;
  return static_cast<ProcessorState*>(DeviceMgr__GetDevice(
      M->devmgr, DeviceMgr__GetDeviceMajorNum(M->devmgr, "Processor"), (uint32_t)n));
}
int menv_processor_has_register(GenericMachine*, const char*) { return 1; }
void menv_devmgr_new(GenericMachine* M) { M->devmgr = DeviceMgr__New(M->name); }
void menv_devmgr_quit(GenericMachine* M) {
  if (M->devmgr) DeviceMgr__Quit(M->devmgr);
  M->devmgr = nullptr;
}
MemoryClient* menv_thread_memclient(ThreadState* T) {
  if (!T) return nullptr;
  // Created on first use and kept in the thread, so repeated calls return the same client;
  // processor_kill deletes it.
  if (!T->memclient) T->memclient = MemoryClientCreate(T->M, T->mcm, "thread", 0);
  return T->memclient;
}
MCM* menv_thread_mcm(ThreadState* T) { return T ? T->mcm : nullptr; }
GenericMachine* menv_thread_machine(ThreadState* T) { return T ? T->M : nullptr; }
ProcessorState* menv_thread_processor(ThreadState* T) { return T ? T->processor : nullptr; }
void menv_switch_fused(ProcessorState*, int) {}
// The limit matches the size of regs: reads beyond it give 0 and writes beyond it are dropped.
uint64_t menv_read_reg(ThreadState* T, uint32_t r) { return r < 100 ? T->regs[r] : 0; }
void menv_write_reg(ThreadState* T, uint32_t r, uint64_t v) {
  if (r < 100) T->regs[r] = v;
}
void menv_set_pc_like(ThreadState* T, uint32_t r, uint64_t v) {
  // Outside 64-bit mode the address is cut to 32 bits, and the low two bits are cleared because
  // instructions are word aligned. With the top MSR bit clear, 0x100000007 is stored as 0x4.
  if (!(T->regs[MENV_MSR] & 0x8000000000000000ull)) v &= 0xFFFFFFFFull;
  T->regs[r] = v & ~3ull;
}
void menv_write_msr(ThreadState* T, uint64_t v) { T->regs[MENV_MSR] = v; }
void menv_set_initial_state(GenericMachine*) { fake.initial_state++; }
void menv_cpu_config_on(ThreadState* T, const char*) { T->config_on++; }
void menv_standalone_initial_state(ThreadState* T) { T->standalone_state++; }
void menv_set_rtas_stopped_state(ThreadState* T, int s) { T->rtas_stopped = s; }
void menv_set_xcoff(ThreadState* T, XcoffInfo* info, int (*h)(ThreadState*, uint32_t)) {
  T->xcoff = info;
  T->handler = h;
}
XcoffInfo* menv_get_xcoff(ThreadState* T) { return T->xcoff; }

// --- firmware, observation, translator, commands ---------------------------------------

void menv_postfirmware_settings(GenericMachine*) { fake.postfirmware++; }
void menv_pt_init(GenericMachine*) {}
void menv_pt_quit(GenericMachine*) {}
void menv_pt_new_process(GenericMachine*, int, const char*) {}
void menv_forget_program_pages(ThreadState*) {}
void menv_pt_loaded_file(GenericMachine*, const char*, uint64_t, uint64_t, uint64_t) {}
void menv_bogus_setup(GenericMachine*) {}
void menv_bogus_cleanup(GenericMachine*) {}
void menv_openfirmware_quit(GenericMachine*) {}
void menv_cop_add_default_values(PropertyList*) {}
void menv_triggers_init(GenericMachine*) {}
void menv_triggers_quit(GenericMachine*) {}
int menv_fire_assoc_trigger(GenericMachine*, const char* name, int argc, const char* const* argv) {
  fake.assoc_fired++;
  // The text is replaced on each call, so it describes the latest trigger while assoc_fired counts
  // them all. Name "load" with arguments "a" and "b" gives "load [a] [b]".
  fake.assoc_args = name;
  for (int i = 0; i < argc; i++) fake.assoc_args += std::string(" [") + argv[i] + "]";
  return 1;
}
void menv_run_callbacks(const char*, GenericMachine*, PropertyList*, int) {}
void* menv_ipt_new(MemoryMap*) { return nullptr; }
void menv_ipt_free(void*) {}
void* menv_segtab_new(MemoryMap*) { return nullptr; }
void menv_segtab_free(void*) {}
void menv_turbo_flush_for_pa(uint64_t pa, void*, MemoryClient*) {
  fake.flushes++;
  fake.last_flush_pa = pa;
}
void menv_memory_map_changed(GenericMachine*) {}
void menv_memory_written(GenericMachine*, uint64_t, uint64_t) {}
void menv_quit_turbo_performance_mode(GenericMachine*) {}
void menv_emat_zap_all(GenericMachine*, const char*) {}
void menv_revoke_core_reservations(MCM*, MemoryClient*, uint64_t) {}
void menv_console_trigger_stop(void) {}
void menv_machine_command_init(GenericMachine*) {}
void menv_machine_command_quit(GenericMachine*) {}
int menv_console_trigger_match(GenericMachine*, void*, const char*, char*, int, char*, int) {
  return 0;
}
