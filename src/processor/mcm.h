// Chip modules (MCM) and instance links.
//
// An MCM is one chip module of a machine: processors that share a memory bus,
// an interrupt controller, a coprocessor table, an XSCOM window, the nest SCOM
// register sets and a nest MMU.
#pragma once

#include <cstdint>

#include "machine/memory_map.h"

extern "C" {

struct FreqSpec;
struct GenericMachine;
struct PropertyList;
struct ThreadState;
struct ProcessorState;
struct MBUS;
struct PPCIC_struct;
struct IntHandler;
struct MMAPIentry_s;
struct time_domain;
struct tsim_struct;
struct SimCmdTable;
struct COP_Table;
struct xscom_s;
struct ha_dirty_table_entry;
struct MC_scom_registers;
struct nx_scom_registers;
struct phb_scom_registers;
struct pcie_scom_registers;
struct icp_scom_registers;
struct nv_scom_registers;
struct hca_scom_registers;
struct nestMMU;

// Defines a memory-map range (the signature of MemMap_Define).
typedef void* (*InstanceLink_MemMapDefine)(MCM* mcm, const char* name, MMAPIentry_s* kind,
                                           uint64_t start, uint64_t end, void* context);

// Link of a chip-level object to its machine and the machine's event kernel.
struct InstanceLink {
  GenericMachine* machine;
  tsim_struct* tsim;
  MCM* owner;
  InstanceLink_MemMapDefine memmap_define;
};

// An accelerator that an embedding host registers for paste to a real address.
typedef uint32_t (*extRApasteAccelerator_FunctionP)(uint8_t* cp_data, uint64_t real_address);
struct extRApasteAccelerator {
  extRApasteAccelerator_FunctionP routine;
  uint8_t* cp_data;  // supplied by the registrant
  int32_t size;
  extRApasteAccelerator* next;  // newest first
};

constexpr int MCM_BASE_OBJECT_TYPE = 3;

struct MCM {
  InstanceLink* ilink;
  GenericMachine* M;
  int32_t obj_id;
  char* name;  // owned
  int32_t myChipNum;
  int32_t num_cpus;
  DevicePath devpath;  // "/MCM/%d", owned copies
  uint32_t master_thread_stcx_fail_count;
  SimCmdTable* tcl_command_table;
  int32_t time_domain_declared;
  int32_t reservation_granule_size;
  MBUS* mbus;
  PPCIC_struct* ppcic;
  IntHandler* cpu_int_handler;  // "Processor": interrupts towards the module's processors
  IntHandler* ic_int_handler;   // interrupt controller's incoming handler, or null
  COP_Table* cop_table;
  xscom_s* xscom;
  ha_dirty_table_entry* HA_DirtyTable;
  MC_scom_registers* MC_ScomRegs;
  nx_scom_registers* NX_ScomRegs;
  phb_scom_registers* PHB_ScomRegs;
  pcie_scom_registers* PCIE_ScomRegs;
  icp_scom_registers* ICP_ScomRegs;
  nv_scom_registers* NV_ScomRegs;
  hca_scom_registers* HCA_ScomRegs;
  extRApasteAccelerator* ext_ra_paste_accelerator;
  nestMMU* nmmu;
};

struct vLIBSIM_data;

MCM* MCM__Init(GenericMachine* M, int chip, PropertyList* plist);
void MCM__Quit(MCM* mcm);
void rename_mcm(MCM* mcm, const char* name);
int MCM_Memory_Map_Populate(MCM* mcm, PropertyList* plist);
int MCM_Fix(MCM* mcm, PropertyList* plist);
int undeclare_MCM_time_domains(MCM* mcm);
MCM* Assign_MCM(GenericMachine* M, int cpu, int* index);
void MCM_Add_Default_Values(PropertyList* plist, const char* prefix);
extRApasteAccelerator* MCM_register_external_ra_paste_accelerator(
    MCM* mcm, extRApasteAccelerator_FunctionP routine, uint8_t* cp_data, int size);
uint32_t MCM_call_external_ra_paste_accelerator(ThreadState* T, uint64_t real_address);
MCM* LIBSIM_First_MCM(vLIBSIM_data* handle);

InstanceLink* InstanceLink__New(GenericMachine* machine, tsim_struct* tsim, MCM* owner,
                                InstanceLink_MemMapDefine memmap_define);
InstanceLink* InstanceLink__NewCopy(InstanceLink* link);
void InstanceLink__Free(InstanceLink* link);
void InstanceLink__SetMemMap_Func(InstanceLink* link, InstanceLink_MemMapDefine f);
GenericMachine* InstanceLink__GetMachine(InstanceLink* link);
MCM* InstanceLink__GetMcm(InstanceLink* link);
tsim_struct* InstanceLink__GetTsim(InstanceLink* link);
// A time domain of the link's machine; a frequency setting of the link's chip
// module from its property list (1 when set).
time_domain* InstanceLink__NewTimeDomain(InstanceLink* link, const char* name, FreqSpec* fs);
int get_mcm_plist_frequency(InstanceLink* link, PropertyList* plist, const char* key, FreqSpec* fs);
void* InstanceLink__MemMap_Define(InstanceLink* link, const char* name, MMAPIentry_s* kind,
                                  uint64_t start, uint64_t end, void* context);
void stat_startIO(InstanceLink* link);
// Fills the foundation's hook slots of processor control (done on first creation).
void Processor_Install_Foundation_Hooks(void);
// Fills the slots that only read fields of threads, processors, chip modules
// and time domains (done at static initialisation too).
void Processor_Install_Field_Hooks(void);

// ---------------------------------------------------------------------------
// HCA SCOM registers of a chip module.
struct hca_scom_registers {
  uint64_t HCA_EN_BAR;
  uint64_t HCA_EN_COUNT_BAR;
  uint64_t HCA_EN_REF_BAR;
  uint64_t HCA_EN_MIRROR_BAR;
  uint64_t HCA_EH_BAR;
  uint64_t HCA_EH_COUNT_BAR;
  uint64_t HCA_EH_REF_BAR;
  uint64_t HCA_EH_MIRROR_BAR;
};
void hca_scom_init(MCM* mcm);
void hca_scom_quit(MCM* mcm);
int hca_scom_read(hca_scom_registers* regs, uint64_t address, uint64_t* value);
int hca_scom_write(hca_scom_registers* regs, uint64_t address, uint64_t value);
int hca_scom_check_mask(uint64_t mask, const char* name);

// ---------------------------------------------------------------------------
// HA dirty-address table.
struct ha_dirty_table_entry {
  uint64_t value;
  ThreadState* thread;
  int32_t flushing;
  ha_dirty_table_entry* next;
};
struct IOPDesc;
struct AXD;
ha_dirty_table_entry* ha_find_entry(ha_dirty_table_entry** list, uint64_t line);
void ha_delete_entry(ha_dirty_table_entry** list, ha_dirty_table_entry* entry);
int ha_flush_check(ThreadState* T, uint64_t line);
void ha_add_dirty_address(ThreadState* T, AXD* axd);
void ha_insert_dirty_address(ha_dirty_table_entry** list, ha_dirty_table_entry* entry);
void ha_read_address(ThreadState* T, AXD* axd);
void ha_table_touch(ThreadState* T, uint64_t address, const uint64_t* consumer_masks,
                    const char* regs_name);
void ha_flush_entry(ha_dirty_table_entry* entry, int check);
void ha_walk(IOPDesc* iop);
void ha_free_table(MCM* mcm);

}  // extern "C"
