/*
 * Builds a small machine, takes it down again and runs its event kernel up to a chosen tick. The
 * constructor works from the bottom up: the property list, the machine record with its registry,
 * kernel and time domains, then the chip module and last the cores, because the later stages are
 * given what the earlier ones made. The destructor starts with the cores and ends with the
 * property list. run_until adds a job that raises a stop flag at the wanted tick and lets the
 * kernel run until then.
 */
#include "fixture.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/alloc.h"
#include "foundation/device_registry.h"
#include "foundation/processor_options.h"
#include "foundation/property_list.h"
#include "foundation/psv.h"

namespace {
void set_key(PropertyList* list, const char* key, const char* value) {
  PropertyList__UpdatePropertyValue(list, key, value, nullptr, 1);
}

}  // namespace

TestMachine::TestMachine(const TestMachineConfig& config) {
  // The table is set up once per process, however many machines the tests create.
  static bool psv_ready = false;
  if (!psv_ready) {
    Init_PSV_Table();
    psv_ready = true;
  }
  plist = PropertyList__New("test_config");
  set_key(plist, "processor/type", "NIVRA");
  Processor_Add_Default_Values(plist, "");
  set_key(plist, "processor/timebase_frequency", config.timebase_frequency);
  // The extra keys come last, so a test can replace a default or a value set above.
  for (auto& kv : config.extra) set_key(plist, kv.first, kv.second);

  M = static_cast<GenericMachine*>(calloc(1, sizeof(GenericMachine)));
  M->name = const_cast<char*>("m");
  M->plist = plist;
  M->devmgr = DeviceMgr__New("m");
  M->sim = tsim_new("m");
  M->heartbeatInterval = 1000000;
  M->mach_conf.coherence_block_size = 128;
  Initialize_Machine_Time_Domain_Variables(&M->mtd);
  Initialize_FreqSpec(&M->base_freq_spec);
  convert_plist_frequency(nullptr, "base_frequency", config.base_frequency, &M->base_freq_spec);
  M->base_td = TD_declare_time_domain("base", &M->mtd, &M->base_freq_spec);
  M->functional_mode_go_counter = counter_new(M->sim, "go");
  counter_set(M->functional_mode_go_counter, 0);
  M->switch_mode_counter = counter_new(M->sim, "switch");
  M->switch_done_counter = counter_new(M->sim, "switch done");

  // The vector gets its final size before its address is stored in the machine record. Resizing it
  // later could move the elements and leave that pointer dangling.
  core_config.resize((size_t)config.cores);
  M->mach_conf.top_config.num_of_cores = (uint32_t)config.cores;
  M->mach_conf.top_config.core_config = core_config.data();
  M->mach_conf.num_mcms = 1;
  for (int i = 0; i < config.cores; ++i) {
    CoreTopConfig& c = core_config[(size_t)i];
    c.num_of_threads = (uint32_t)config.threads;
    Initialize_FreqSpec(&c.frequency);
    // The ratio of 1 to 1 makes each core run at the base frequency, 2G unless the test asks for
    // another.
    Define_FreqSpec_Ratio(&c.frequency, Ratio{1, 1}, &M->base_freq_spec);
    char name[32];
    snprintf(name, sizeof name, "core-0-%d", i);
    c.tdomain = TD_declare_time_domain(name, &M->mtd, &c.frequency);
  }

  M->actual_num_mcms = 1;
  M->mcm = static_cast<MCM**>(calloc(1, sizeof(MCM*)));
  mcm = M->mcm[0] = MCM__Init(M, 0, plist);
  uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, "Processor");
  for (int i = 0; i < config.cores; ++i) {
    char name[32];
    snprintf(name, sizeof name, "0:%d", i);
    ProcessorState* P = Processor_Create(plist, name);
    P->core_id = (int32_t)DeviceMgr__AddDevice(M->devmgr, P, major, 0xFFFFFFFFu, nullptr);
    P->M = M;
    P->mcm = mcm;
    P->PS_sub[0] = P;
    cores.push_back(P);
    // The core is initialised after it has its id and its links to the machine and the module.
    Processor_Init(P, plist);
  }
}

TestMachine::~TestMachine() {
  // The cores go first, while the module, time domains and event kernel they were attached to
  // still exist.
  for (ProcessorState* P : cores) Processor_Quit(P);
  MCM__Quit(mcm);
  free(M->mcm);
  Quit_Machine_Time_Domain(&M->mtd);
  counter_free(M->functional_mode_go_counter);
  counter_free(M->switch_mode_counter);
  counter_free(M->switch_done_counter);
  DeviceMgr__Quit(M->devmgr);
  tsim_free(M->sim);
  free(M);
  PropertyList__Delete(plist);
}

namespace {
struct StopAt {
  uint64_t tick;
  volatile uint32_t* flag;
};
void stop_at_tick(void* arg) {
  auto* s = static_cast<StopAt*>(arg);
  current_delay_to_tick(s->tick);
  *s->flag = 1;
  current_done();
}
}  // namespace

void TestMachine::run_until(uint64_t tick) {
  // The flag is static and volatile because the kernel watches it through a pointer while the job
  // sets it. It is cleared on each call, since the previous run left it at 1.
  static volatile uint32_t stop;
  stop = 0;
  // The job holds a pointer to this local, which stays valid because tsim_run returns before the
  // function does.
  StopAt s{tick, &stop};
  job_p j = job_new(M->sim, "stop", stop_at_tick, &s);
  job_set_priority(j, INT32_MIN + 20);
  tsim_run(M->sim, &stop);
}
