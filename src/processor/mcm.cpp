// Chip modules: creation, memory-map population, processor assignment,
// defaults, external paste accelerators and instance links.
#include "processor/mcm.h"

#include <cstdio>

#include "foundation/alloc.h"
#include "foundation/base_object.h"
#include "foundation/callbacks.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/psv.h"
#include "machine/interrupts.h"
#include "machine/time_domain.h"
#include "processor/processor_env.h"
#include "processor/processor_internal.h"

namespace {

// Formats into a local buffer, so the text must be copied by REMEMBER_STRING before returning.
// Each call yields a string that its holder gives back with FORGET_STRING; chip 3 gives "/MCM/3".
char* chip_path(int chip) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "/MCM/%d", chip);
  return REMEMBER_STRING(buffer);
}

// Adapter installed on the module's "Processor" interrupt handler by MCM_Memory_Map_Populate,
// which supplies the module as arg.
uint64_t processor_interrupt_thunk(void* arg, uint32_t event, uint32_t index, uint32_t source) {
  return Processor_Interrupt_Handler(arg, event, index, source);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Instance links.

InstanceLink* InstanceLink__New(GenericMachine* machine, tsim_struct* tsim, MCM* owner,
                                InstanceLink_MemMapDefine memmap_define) {
  InstanceLink* link = TYPED_CALLOC(InstanceLink, 1);
  if (!link) {
    sim_do_error(__FILE__, __LINE__, "InstanceLink__New failed to allocate space");
    return nullptr;
  }
  link->machine = machine;
  link->tsim = tsim;
  link->owner = owner;
  link->memmap_define = memmap_define;
  return link;
}

// The copy is a separate allocation that needs its own InstanceLink__Free, but it points to the
// same machine, event kernel and module as the source.
InstanceLink* InstanceLink__NewCopy(InstanceLink* link) {
  return link ? InstanceLink__New(link->machine, link->tsim, link->owner, link->memmap_define)
              : nullptr;
}

// Releases the link alone; the machine, event kernel and module it points to are untouched.
void InstanceLink__Free(InstanceLink* link) { PELKO_FREE(link); }

void InstanceLink__SetMemMap_Func(InstanceLink* link, InstanceLink_MemMapDefine f) {
  if (link) link->memmap_define = f;
}

GenericMachine* InstanceLink__GetMachine(InstanceLink* link) {
  return link ? link->machine : nullptr;
}
MCM* InstanceLink__GetMcm(InstanceLink* link) { return link ? link->owner : nullptr; }
tsim_struct* InstanceLink__GetTsim(InstanceLink* link) { return link ? link->tsim : nullptr; }

time_domain* InstanceLink__NewTimeDomain(InstanceLink* link, const char* name, FreqSpec* fs) {
  GenericMachine* M = InstanceLink__GetMachine(link);
  return M ? TD_declare_time_domain(name, &M->mtd, fs) : nullptr;
}

int get_mcm_plist_frequency(InstanceLink* link, PropertyList* plist, const char* key,
                            FreqSpec* fs) {
  const char* text = get_mcm_plist_string(InstanceLink__GetMcm(link), plist, key);
  // An absent property returns 0 here and leaves *fs as the caller set it. Otherwise the result of
  // the conversion is returned.
  if (!text) return 0;
  GenericMachine* M = InstanceLink__GetMachine(link);
  return convert_plist_frequency(M ? M->base_td : nullptr, key, text, fs);
}

void* InstanceLink__MemMap_Define(InstanceLink* link, const char* name, MMAPIentry_s* kind,
                                  uint64_t start, uint64_t end, void* context) {
  // A null link and a link without a define function are handled alike: a warning and a null
  // result, so callers must check the returned pointer.
  if (!link || !link->memmap_define) {
    sim_do_warning(WARN_SERIOUS,
                   "InstanceLink__MemMap_Define: mem map define function ptr not setup");
    return nullptr;
  }
  return link->memmap_define(link->owner, name, kind, start, end, context);
}

void stat_startIO(InstanceLink* link) {
  if (GenericMachine* M = InstanceLink__GetMachine(link)) M->ioCount++;
}

// ---------------------------------------------------------------------------
// Creation and teardown.

void rename_mcm(MCM* mcm, const char* name) {
  // The object registry is told of a new name only when the module already had one. On the first
  // naming, in MCM__Init, the object is not registered yet and obj_id holds no valid id. A null
  // name just releases the stored string.
  if (name) {
    if (mcm->name) {
      BaseObject__ChangeName((uint32_t)mcm->obj_id, name);
      FORGET_STRING(mcm->name);
    }
    mcm->name = REMEMBER_STRING(name);
  } else if (mcm->name) {
    FORGET_STRING(mcm->name);
    mcm->name = nullptr;
  }
}

// Builds a module in dependency order: the link first, then the name, then the registered object
// and the memory bus, which both take that name. Interrupt handlers and the controller are left to
// MCM_Memory_Map_Populate.
MCM* MCM__Init(GenericMachine* M, int chip, PropertyList* plist) {
  Processor_Install_Foundation_Hooks();
  MCM* mcm = TYPED_CALLOC(MCM, 1);
  if (!mcm) return nullptr;
  mcm->myChipNum = chip;
  mcm->M = M;
  mcm->ilink = InstanceLink__New(M, M ? M->sim : nullptr, mcm, MemMap_Define);
  mcm->tcl_command_table = processor_env.mcm_commands ? processor_env.mcm_commands() : nullptr;
  // At least one module is assumed, which also keeps the division below from dividing by zero. The
  // division drops any remainder: 17 cores over 2 modules give 8 each, and Assign_MCM later grows
  // the last module when the 17th processor is assigned.
  unsigned modules = M && M->mach_conf.num_mcms ? M->mach_conf.num_mcms : 1;
  mcm->num_cpus = M ? (int32_t)(M->mach_conf.top_config.num_of_cores / modules) : 0;
  mcm->time_domain_declared = 0;
  const char* machine_name = (M && M->name) ? M->name : "";
  char name[256];
  // A lone module takes the machine's name unchanged; with several, the chip number is appended to
  // tell them apart, so chip 1 of machine "m" becomes "m:1".
  if (modules < 2)
    snprintf(name, sizeof name, "%s", machine_name);
  else
    snprintf(name, sizeof name, "%s:%d", machine_name, chip);
  rename_mcm(mcm, name);
  mcm->obj_id = (int32_t)BaseObject__New(mcm->name, MCM_BASE_OBJECT_TYPE, mcm);
  // Two separate copies of the same path, because MCM__Quit releases each field on its own.
  mcm->devpath.fullname = chip_path(chip);
  mcm->devpath.rootname = chip_path(chip);
  mcm->master_thread_stcx_fail_count = 0;
  mcm->mbus = MBUS__Init(mcm, mcm->name, plist);
  mcm->xscom = nullptr;
  mcm->HA_DirtyTable = nullptr;
  mcm->MC_ScomRegs = nullptr;
  hca_scom_init(mcm);
  if (processor_env.attach_nest) processor_env.attach_nest(mcm, plist);
  mcm->ext_ra_paste_accelerator = nullptr;
  return mcm;
}

int MCM_Memory_Map_Populate(MCM* mcm, PropertyList* plist) {
  GenericMachine* M = mcm->M;
  mcm->ic_int_handler = nullptr;
  // Created before the controller, which is handed this handler below as the target of its
  // outgoing interrupts.
  mcm->cpu_int_handler = IntHandler__New("Processor");
  if (mcm->cpu_int_handler) IntHandler__Set(mcm->cpu_int_handler, processor_interrupt_thunk, mcm);
  // With MO_NO_PPCIC set, or when the range cannot be defined, ic_int_handler stays null; users of
  // that field must allow for it.
  if (!(M && M->options.machine_options[MO_NO_PPCIC])) {
    // A bound whose property is missing stays 0.
    uint64_t start = 0, end = 0;
    if (const char* s = get_mcm_plist_string(mcm, plist, "ppcic/start"))
      convert_plist_int("ppcic/start", s, &start);
    if (const char* e = get_mcm_plist_string(mcm, plist, "ppcic/end"))
      convert_plist_int("ppcic/end", e, &end);
    char name[64];
    snprintf(name, sizeof name, "PPCIC_%d", mcm->myChipNum);
    mcm->ppcic =
        static_cast<PPCIC_struct*>(MemMap_Define(mcm, name, &G_MMAPI_PPCIC, start, end, nullptr));
    if (mcm->ppcic) {
      // Counts the "Thread" devices known to the device manager at this moment, so threads must be
      // registered before this runs to be included. Without a device manager the count is 0.
      uint32_t threads = 0;
      if (M && M->devmgr)
        threads =
            DeviceMgr__GetDeviceCount(M->devmgr, DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread"));
      PPCIC_init(mcm->ppcic, (int)threads);
      mcm->ppcic->mcm = mcm;
      PPCIC__Register_Outgoing_IntHandler(mcm->ppcic, mcm->cpu_int_handler);
      mcm->ic_int_handler = PPCIC__Incoming_IntHandler(mcm->ppcic);
    }
  }
  return MBUS_Memory_Map_Populate(mcm->mbus, plist);
}

// The first module to get here makes the machine's base domain its stepping domain; a domain
// already chosen is kept. The flag stops a repeat until undeclare_MCM_time_domains clears it. The
// result is always 1.
int MCM_Fix(MCM* mcm, PropertyList*) {
  GenericMachine* M = mcm->M;
  if (!mcm->time_domain_declared && M && !M->step_cyc_domain) M->step_cyc_domain = M->base_td;
  mcm->time_domain_declared = 1;
  return 1;
}

// Returns the previous flag and re-arms MCM_Fix. The machine's step_cyc_domain is not reset.
int undeclare_MCM_time_domains(MCM* mcm) {
  int old = mcm->time_domain_declared;
  mcm->time_domain_declared = 0;
  return old;
}

// Tears down roughly in reverse of creation. The nest is detached first, while the bus, register
// sets and name it may refer to still exist.
void MCM__Quit(MCM* mcm) {
  if (!mcm) return;
  if (processor_env.detach_nest) processor_env.detach_nest(mcm);
  MBUS__Quit(mcm->mbus);
  mcm->mbus = nullptr;
  if (mcm->cpu_int_handler) IntHandler__Delete(mcm->cpu_int_handler);
  mcm->cpu_int_handler = nullptr;
  if (mcm->tcl_command_table && processor_env.release_commands)
    processor_env.release_commands(mcm->tcl_command_table);
  mcm->tcl_command_table = nullptr;
  // The module owns its HCA register set and HA records; release them too.
  hca_scom_quit(mcm);
  ha_free_table(mcm);
  // The head is unlinked before it is freed, so next is never read from released memory. cp_data
  // belongs to the registrant and is not freed.
  while (extRApasteAccelerator* a = mcm->ext_ra_paste_accelerator) {
    mcm->ext_ra_paste_accelerator = a->next;
    PELKO_FREE(a);
  }
  FORGET_STRING(mcm->devpath.rootname);
  FORGET_STRING(mcm->devpath.fullname);
  InstanceLink__Free(mcm->ilink);
  mcm->ilink = nullptr;
  // The object is deleted before the name is dropped, since a present name is the sign that it was
  // registered. The rename with null then only releases the string.
  if (mcm->name) BaseObject__Delete((uint32_t)mcm->obj_id);
  rename_mcm(mcm, nullptr);
  PELKO_FREE(mcm);
}

// Maps a machine-wide processor number to its module and stores the position within that module in
// *index, if index is given. With two modules of 4, processor 5 is index 1 of the second.
MCM* Assign_MCM(GenericMachine* M, int cpu, int* index) {
  MCM* result = nullptr;
  if (!M || !M->mcm || M->actual_num_mcms == 0) {
    sim_do_error(__FILE__, __LINE__, "bad mcm number: %d", 0);
  } else {
    int remaining = cpu;
    for (unsigned i = 0; i < M->actual_num_mcms; ++i) {
      MCM* m = M->mcm[i];
      if (!m) {
        sim_do_error(__FILE__, __LINE__, "bad mcm number: %d", (int)i);
        break;
      }
      if (remaining < m->num_cpus) {
        result = m;
        break;
      }
      // This changes the module: with two modules of 4, processor 9 leaves 5 at the last one,
      // whose num_cpus becomes 6, and the index is 5. Later calls see the larger count.
      if (i + 1 == M->actual_num_mcms) {
        // Past the end of every module: the last one grows.
        m->num_cpus = remaining + 1;
        result = m;
        break;
      }
      remaining -= m->num_cpus;
    }
    if (result && index) *index = remaining;
  }
  if (!result) sim_do_panic(__FILE__, __LINE__, "%s:%d: mcm is NULL", __FILE__, __LINE__);
  return result;
}

void MCM_Add_Default_Values(PropertyList* plist, const char* prefix) {
  PropertyList__AddDefaultString(plist, prefix, "nodes", "1", "number of nodes");
  PropertyList__AddDefaultString(plist, prefix, "chips", "1", "number of chips");
  PropertyList__AddDefaultString_Public(plist, prefix, "cpus", "1", "number of cpus per MCM");
  PropertyList__AddDefaultString(plist, prefix, "cpi", "0", "cycles per instruction");
  PropertyList__AddDefaultString(plist, prefix, "standalone_app", "off",
                                 "is this a standalone simulation");
  PropertyList__AddDefaultString(plist, prefix, "standalone_stdio", "off",
                                 "standalone program uses the simulator's stdin, stdout, stderr");
  // The processor type selects the values looked up below, so it must already be in the list when
  // this function is called.
  const char* type = PropertyList__GetString(plist, "processor/type");
  auto psv = [&](const char* pfx, const char* key, const char* comment) {
    // A key with no value for this type gets no default at all, rather than an empty one.
    const char* v = Search_PSV_Value(type ? type : "", key);
    if (v) PropertyList__AddDefaultString(plist, pfx, key, v, comment);
  };
  psv(prefix, "coherence_block_size", "coherence block size");
  psv(prefix, "cache_block_size", "cache block size");
  psv(prefix, "processor/cpu_frequency", "cpu frequency");
  psv(prefix, "processor/timebase_frequency", "timebase frequency");
  psv(prefix, "processor/number_of_threads", "number of threads per cpu");
  psv(prefix, "processor/pelko_msr_bit", "MSR bit(s) to indicate execution on Pelko");
  psv(prefix, "processor/siar_spr_number", "SPR number for SIAR");
  psv(prefix, "processor/number_of_SLB_Entries", "number of entries in the SLB");
  psv(prefix, "processor/number_of_TLB_entries", "number of entries in the TLB");
  psv(prefix, "processor/TLB_associativity", "number of ways in the TLB");
  psv(prefix, "processor/TLB_associativity", "number of ways of TLB");
  psv(prefix, "processor/TLB_repl_policy", "TLB replacement policy");
  psv(prefix, "processor/TLB_tlbie_clears_class",
      "tlbie instructions clears entire TLB congruence class");
  psv(prefix, "processor/number_of_iERATs", "number of I-ERATs");
  psv(prefix, "processor/number_of_dERATs", "number of D-ERATs");
  psv(prefix, "processor/number_of_iERAT_entries", "number of entries in each iERAT");
  psv(prefix, "processor/number_of_dERAT_entries", "number of entries in the dERAT");
  psv(prefix, "processor/iERAT_depth", "size of congruence class for iERAT");
  psv(prefix, "processor/dERAT_depth", "size of congruence class for dERAT");
  psv(nullptr, "processor/DERAT_mapped_large_page", "size of largest page supported in DERAT");
  psv(nullptr, "processor/IERAT_mapped_large_page", "size of largest page supported in IERAT");
  PropertyList__AddDefaultString(plist, nullptr, "processor/IERAT_mapped_base_page", "0x1000", "");
  PropertyList__AddDefaultString(plist, nullptr, "processor/DERAT_mapped_base_page", "0x1000", "");
  psv(prefix, "processor/chip_version", "chip version number");
  typedef void (*create_default_fn)(uint64_t data, PropertyList * list);
  // Callbacks run last, so they see the list with the defaults above in place. Each registered
  // function must really have the create_default_fn signature, as the cast cannot check it.
  for (Callback_Function* f = callBackFunctionLists[CB_CREATE_DEFAULT_PROPERTY_LIST].first; f;
       f = f->next)
    reinterpret_cast<create_default_fn>(f->function)(f->data, plist);
}

// ---------------------------------------------------------------------------
// External paste accelerators.

extRApasteAccelerator* MCM_register_external_ra_paste_accelerator(
    MCM* mcm, extRApasteAccelerator_FunctionP routine, uint8_t* cp_data, int size) {
  if (!mcm) return nullptr;
  extRApasteAccelerator* a = TYPED_CALLOC(extRApasteAccelerator, 1);
  a->routine = routine;
  // Only the pointer is kept, so the buffer must outlive the registration. A size under 128 is
  // accepted here, but such an entry is skipped when accelerators are called.
  a->cp_data = cp_data;
  a->size = size;
  a->next = mcm->ext_ra_paste_accelerator;
  mcm->ext_ra_paste_accelerator = a;
  return a;
}

// Offers the thread's sixteen _cp registers to every usable accelerator, newest first, and ORs
// their results. A nonzero result does not end the walk; 0 comes back when there is no module or
// no usable entry.
uint32_t MCM_call_external_ra_paste_accelerator(ThreadState* T, uint64_t real_address) {
  MCM* mcm = T->mcm;
  if (!mcm) return 0;
  uint32_t result = 0;
  for (extRApasteAccelerator* a = mcm->ext_ra_paste_accelerator; a; a = a->next) {
    // The copy below writes 16 registers of 8 bytes, 128 in all, so a smaller buffer would be
    // overrun.
    if (a->size < 128 || !a->cp_data || !a->routine) continue;
    for (int r = 0; r < 16; ++r) {
      uint64_t v = T->_cp[r].value;
      // Stores the most significant byte first whatever the host's byte order: for b = 0 the shift
      // is 56, for b = 7 it is 0. Register 2 fills bytes 16 to 23.
      for (int b = 0; b < 8; ++b) a->cp_data[r * 8 + b] = (uint8_t)(v >> (56 - 8 * b));
    }
    result |= a->routine(a->cp_data, real_address);
  }
  return result;
}

}  // extern "C"
