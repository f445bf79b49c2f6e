// Processors (cores): creation, initialisation, reset and teardown; chip
// versions, PVR, the simulator-control registers and partition-scoped registers.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/alloc.h"
#include "foundation/base_object.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/psv.h"
#include "memory/erat.h"
#include "processor/htm.h"
#include "memory/slb.h"
#include "memory/tlb.h"
#include "processor/mcm.h"
#include "processor/page_sizes.h"
#include "processor/processor_env.h"
#include "processor/processor_internal.h"
#include "registers/registers.h"

// ---------------------------------------------------------------------------
// Device helpers shared by the processor sources.

int processor_device_count(GenericMachine* M) {
  // A missing machine, device manager or "Processor" device class all count as zero processors, so
  // loops over the count do not run.
  if (!M || !M->devmgr) return 0;
  uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, "Processor");
  if (major == 0xFFFFFFFFu) return 0;
  return (int)DeviceMgr__GetDeviceCount(M->devmgr, major);
}

// Gives the processors in ascending order of minor number, and null for an index out of range. The
// range test must come before the position is worked out, because count - 1 - index is converted
// to unsigned.
ProcessorState* processor_device(GenericMachine* M, int index) {
  int count = processor_device_count(M);
  if (index < 0 || index >= count) return nullptr;
  uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, "Processor");
  // Position 0 of the list is the highest minor: ascending order is from the end.
  uint32_t minor = DeviceMgr__GetIndexMinor(M->devmgr, major, (uint32_t)(count - 1 - index));
  if (minor == 0xFFFFFFFFu) return nullptr;
  return static_cast<ProcessorState*>(DeviceMgr__GetDevice(M->devmgr, major, minor));
}

tsim_p thread_tsim(ThreadState* T) { return (T && T->M) ? T->M->sim : nullptr; }
tsim_p processor_tsim(ProcessorState* P) { return (P && P->M) ? P->M->sim : nullptr; }

namespace {

// The unit_ helpers read a property of this core, selected by core_id. Without a property list
// they give null, 0 or the caller's default, so Processor_Init can run with no list at all.
const char* unit_string(PropertyList* plist, ProcessorState* P, const char* key) {
  return plist ? get_plist_string(plist, "processor", P->core_id, key) : nullptr;
}
uint64_t unit_int(PropertyList* plist, ProcessorState* P, const char* key) {
  return plist ? get_plist_int(plist, "processor", P->core_id, key) : 0;
}
uint64_t unit_int_wd(PropertyList* plist, ProcessorState* P, const char* key, uint64_t dflt) {
  return plist ? get_plist_int_wd(plist, "processor", P->core_id, key, dflt) : dflt;
}

// The generation's value of a processor key, for keys that must not be 0.
uint64_t generation_default(ProcessorState* P, const char* key, uint64_t fallback) {
  // A processor without a type uses the NIVRA values. The fallback is returned both when the key
  // is missing and when its text cannot be converted.
  const char* v = Search_PSV_Value(P->type ? P->type : "NIVRA", key);
  if (!v) return fallback;
  uint64_t out = 0;
  return convert_plist_int(key, v, &out) ? out : fallback;
}

// Subtracting 1 flips the lowest set bit and the zeros below it: 8 & 7 is 0, but 6 & 5 is 4. Zero
// passes as well, so callers that cannot use 0 must test for it separately.
bool power_of_two_or_zero(uint64_t n) { return (n & (n - 1)) == 0; }

// Value accessors of the core registers, kept in their descriptors.
#define QPR_CG(N)                                                                         \
  uint64_t prget_##N(ThreadState* T, Register_Access_Reason r, reg_desc_table_entry* d) { \
    return tCOOKED_GET_##N(T, r, d);                                                      \
  }
// The cast narrows the 64-bit value to the register's own width before it reaches the cooked
// setter. The 0 returned is the accessor's fixed result, whatever was written.
#define QPR_CS(N, B)                                                    \
  int prset_##N(ThreadState* T, uint64_t v, Register_Access_Reason r) { \
    tCOOKED_SET_##N(T, (QREG_V(B))v, r);                                \
    return 0;                                                           \
  }
#define QPR_FAMILY_STD(N, B) QPR_CG(N) QPR_CS(N, B)
#define QPR_FAMILY_IMA(N, B) QPR_FAMILY_STD(N, B)
#define QPR_FAMILY_TIME(N, B) QPR_FAMILY_STD(N, B)
#define QPR_FAMILY_PVR(N, B) QPR_FAMILY_STD(N, B)
// Each entry of register_list.def expands to a prget_ and prset_ pair through the macro of its
// family, and all the families end in the standard pair. This must come before core_register_rows,
// whose entries name these functions.
#define CORE_REG(NAME, FILE_NAME, BITS, FAMILY) QPR_FAMILY_##FAMILY(NAME, BITS)
#define PART_REG(NAME, FILE_NAME, BITS, FAMILY) QPR_FAMILY_##FAMILY(NAME, BITS)
#include "registers/register_list.def"

// One core register. The cell is stored as an offset into ProcessorState and not as a pointer, so
// this one table serves every processor.
struct Core_Register_Row {
  const char* name;
  reg_type_e kind;
  int bytes;
  size_t offset;
  Reg_Value_Read_FunctionP get;
  Reg_Value_Write_FunctionP set;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The macro ends with its own comma, which is why the rows below stand side by side without one.
// The second argument is the name the register is defined under and may differ from the field:
// _TST is defined as TTR.
#define QPR_ROW(N, F, B, RT) {F, RT, B / 8, offsetof(ProcessorState, _##N), prget_##N, prset_##N},
// Definition order of the core registers (CTRL is defined first, separately).
const Core_Register_Row core_register_rows[] = {
    QPR_ROW(PVR, "PVR", 32, RT_Reg32) QPR_ROW(TB, "TB", 64, RT_Reg64) QPR_ROW(
        TBL, "TBL", 32, RT_Reg32) QPR_ROW(TBU, "TBU", 32, RT_Reg32) QPR_ROW(HID, "HID", 64, RT_Reg)
        QPR_ROW(HMEER, "HMEER", 64, RT_Reg) QPR_ROW(RWMR, "RWMR", 64, RT_Reg64) QPR_ROW(
            PMCR, "PMCR", 64, RT_Reg64) QPR_ROW(IMC, "IMC", 64, RT_Reg64) QPR_ROW(IMA0, "IMA0", 64,
                                                                                  RT_Reg64)
            QPR_ROW(IMA1, "IMA1", 64, RT_Reg64) QPR_ROW(IMA2, "IMA2", 64, RT_Reg64) QPR_ROW(
                IMA3, "IMA3", 64, RT_Reg64) QPR_ROW(IMA4, "IMA4", 64, RT_Reg64)
                QPR_ROW(IMA8, "IMA8", 64, RT_Reg64) QPR_ROW(IMA9, "IMA9", 64, RT_Reg64) QPR_ROW(
                    IMA10, "IMA10",
                    64, RT_Reg64) QPR_ROW(IMA11, "IMA11", 64,
                                          RT_Reg64) QPR_ROW(IMA12, "IMA12", 64, RT_Reg64)
                    QPR_ROW(SPR_MODEREG, "SPR_MODEREG", 64, RT_Reg64) QPR_ROW(
                        SDR1, "SDR1", 64, RT_Reg) QPR_ROW(HDEC, "HDEC", 64, RT_Reg)
                        QPR_ROW(HRMOR, "HRMOR", 64, RT_Reg64) QPR_ROW(
                            URMOR, "URMOR",
                            64,
                            RT_Reg64) QPR_ROW(SMFCTRL, "SMFCTRL", 64,
                                              RT_Reg64) QPR_ROW(PCR, "PCR", 64, RT_Reg64)
                            QPR_ROW(TST, "TTR", 64, RT_Reg64) QPR_ROW(
                                LPIDR, "LPIDR",
                                32,
                                RT_Reg32) QPR_ROW(TRACE, "TRACE", 64,
                                                  RT_Reg64) QPR_ROW(AMOR, "AMOR", 64, RT_Reg)
                                QPR_ROW(CIR, "CIR", 32, RT_Reg32) QPR_ROW(
                                    DPDES, "DPDES",
                                    64,
                                    RT_Reg64) QPR_ROW(RPR, "RPR", 64,
                                                      RT_Reg64) QPR_ROW(VTB, "VTB", 64, RT_Reg64)
                                    QPR_ROW(LDBAR, "LDBAR", 64, RT_Reg64) QPR_ROW(
                                        PMSR, "PMSR", 64,
                                        RT_Reg64) QPR_ROW(TSCR, "TSCR", 32, RT_Reg32)
                                        QPR_ROW(MMCRC, "MMCRC", 64, RT_Reg64) QPR_ROW(
                                            AUTOINCREMENT, "AUTOINCREMENT",
                                            64,
                                            RT_Reg64) QPR_ROW(CHECKSTOP, "CHECKSTOP", 64, RT_Reg64)
                                            QPR_ROW(AVP_OUTPUT, "AVP_OUTPUT", 64, RT_Reg64) QPR_ROW(
                                                SCRATCH0, "SCRATCH0",
                                                64, RT_Reg64) QPR_ROW(SCRATCH1, "SCRATCH1", 64,
                                                                      RT_Reg64)
                                                QPR_ROW(SCRATCH2, "SCRATCH2", 64, RT_Reg64) QPR_ROW(
                                                    SCRATCH3, "SCRATCH3", 64, RT_Reg64)
                                                    QPR_ROW(SCRATCH4, "SCRATCH4", 64, RT_Reg64)
                                                        QPR_ROW(SCRATCH5, "SCRATCH5", 64, RT_Reg64)
                                                            QPR_ROW(SCRATCH6, "SCRATCH6", 64,
                                                                    RT_Reg64) QPR_ROW(SCRATCH7,
                                                                                      "SCRATCH7",
                                                                                      64, RT_Reg64)
                                                                QPR_ROW(SPATTN, "SPATTN", 64,
                                                                        RT_Reg64)
                                                                    QPR_ROW(CTSR, "CTSR", 64,
                                                                            RT_Reg64)
                                                                        QPR_ROW(L2QOSR, "L2QOSR",
                                                                                64, RT_Reg64)
                                                                            QPR_ROW(PTCR, "PTCR",
                                                                                    64, RT_Reg64)};
#pragma GCC diagnostic pop

// Define_Processor_Registers marks these names as special in the descriptor table once the core
// registers have been defined.
const char* const special_core_registers[] = {
    "TBL",  "TBU",  "VTB",  "LPIDR", "TB",   "HDEC", "HRMOR", "PURR",  "SPURR", "IMC",  "IMA0",
    "IMA1", "IMA2", "IMA3", "IMA4",  "IMA8", "IMA9", "IMA10", "IMA11", "IMA12", "TRACE"};

// Registers that belong to a partition and not to the whole core. LPAR_CORRECT_RTI hands their
// trace entries to a partition's thread.
const char* const partition_registers[] = {"PVR", "TB",    "TBL",  "TBU",   "SDR1", "HDEC",
                                           "PCR", "LPIDR", "AMOR", "DPDES", "VTB",  "LDBAR"};

// Adapters that give CTRL the same accessor signatures as the generated pairs; the access reason
// is dropped.
uint64_t ctrl_rfget(ThreadState* T, Register_Access_Reason, reg_desc_table_entry*) {
  return cooked_get_CTRL(T);
}
int ctrl_rfset(ThreadState* T, uint64_t v, Register_Access_Reason) {
  cooked_set_CTRL(T, v);
  return 0;
}

template <typename Cell>
uint64_t desc_init(const Cell& c) {
  return cell_init(c);
}

// Reset step for one register: the descriptor's initial value goes through the masked store, so
// bits outside the register's mask are not taken from it.
template <typename Cell>
void set_from_init(Cell& c) {
  cell_set_masked(c, cell_init(c));
}

// Register cell of a partition processor L that corresponds to `cell` of P.
template <typename Cell>
Cell& same_cell(ProcessorState* L, ProcessorState* P, Cell& cell) {
  // The cell's byte offset within P is applied to L, so cell must be a member of P itself. When L
  // is P, the result is the cell that was passed in.
  return *reinterpret_cast<Cell*>(reinterpret_cast<char*>(L) +
                                  (reinterpret_cast<char*>(&cell) - reinterpret_cast<char*>(P)));
}

// value = init of P's descriptor AND mask of L's descriptor, assigned.
template <typename Cell>
void set_partition_cell(ProcessorState* L, ProcessorState* P, Cell& cell) {
  Cell& target = same_cell(L, P, cell);
  target.value = (decltype(target.value))(cell_init(cell) & Reg_Mask(target));
  target.value_has_been_assigned = 1;
}

}  // namespace

extern "C" {

// The entry with the null name ends the table and also stands for "not found". A new version must
// go before it, and CHIP_VERSION_COUNT must grow with it, since the searches stop at that count.
const chip_version_info known_chip_versions[] = {
    {"DD1.0", 0x100}, {"DD1.1", 0x101}, {"DD2.0", 0x200}, {"DD2.1", 0x201},
    {"DD3.0", 0x300}, {"DD3.1", 0x301}, {nullptr, 0},
};
constexpr int CHIP_VERSION_COUNT = 6;

// Does not return null: an unknown or null name yields the end entry, so callers test the name
// field of the result.
const chip_version_info* get_chip_version_info_by_string(const char* name) {
  int i = 0;
  for (; i < CHIP_VERSION_COUNT; ++i)
    if (name && strcmp(known_chip_versions[i].name, name) == 0) break;
  return &known_chip_versions[i];
}

// An unknown number yields the end entry with its null name, just as in the search by string.
const chip_version_info* get_chip_version_info_by_numeric(uint32_t value) {
  int i = 0;
  for (; i < CHIP_VERSION_COUNT; ++i)
    if (known_chip_versions[i].value == value) break;
  return &known_chip_versions[i];
}

// An unknown or missing name is reported and replaced by DD2.0, so chip_ver is set in either case
// and the result is 1.
int set_chip_version_info_by_string(const chip_version_info** chip_ver, const char* name) {
  const chip_version_info* v = get_chip_version_info_by_string(name);
  if (!v->name) {
    sim_do_error(__FILE__, __LINE__, "Unknown chip version '%s'.  Using DD2.0.", name ? name : "");
    v = get_chip_version_info_by_string("DD2.0");
  }
  *chip_ver = v;
  return 1;
}

uint32_t PROCESSOR_CHIP_VERSION(ProcessorState* P) { return P->chip_ver ? P->chip_ver->value : 0; }
// 511 is 0x1FF, so this holds for DD2.0 (0x200) and for everything later, DD3.1 included, and not
// for DD2.0 alone.
int PROCESSOR_CHIP_VERSION_IS_DD20(ProcessorState* P) { return PROCESSOR_CHIP_VERSION(P) > 511; }

void RAW_SET_PVR(ProcessorState* P, uint64_t value) {
  // The low 16 bits of the PVR carry the chip version: a value ending in 0x0201 selects DD2.1. If
  // they match no known version, chip_ver stays as it is, but the PVR is still stored in full.
  const chip_version_info* v = get_chip_version_info_by_numeric((uint32_t)(value & 0xFFFF));
  if (v->name && v != P->chip_ver) {
    sim_do_warning(WARN_SERIOUS, "PVR write switches chip version to %s", v->name);
    set_chip_version_info_by_string(&P->chip_ver, v->name);
  }
  P->_PVR.value = (uint32_t)value;
  P->_PVR.value_has_been_assigned = 1;
}

uint64_t Default_PVR_Value(void*, PropertyList* plist) {
  return plist ? PropertyList__GetUint64(plist, "processor/initial/PVR") : 0;
}

// ---------------------------------------------------------------------------
// Simulator-control registers.

void COOKED_SET_SIM_CTRL(ThreadState* T, uint64_t value, Register_Access_Reason) {
  uint64_t v = value & Reg_Mask(T->_SIM_CTRL);
  // With PO_LUMET_DSCR one bit of SIM_CTRL decides how wide DSCR is: the descriptor mask becomes
  // 63 (six bits) when it is set and 31 (five bits) when it is clear. A write to SIM_CTRL can
  // therefore change which DSCR bits later masked writes keep.
  if (PO(T->processor, PO_LUMET_DSCR) && T->_DSCR.rti && T->_DSCR.rti->rdte)
    T->_DSCR.rti->rdte->implemented_bits_mask = (v & 0x0001000000000000ull) ? 63 : 31;
  T->_SIM_CTRL.value = v;
  T->_SIM_CTRL.value_has_been_assigned = 1;
  HTM_Set_Conflict_Mode_From_SIM_CTRL(T, v);
}

void COOKED_SET_SIM_CTRL1(ThreadState* T, uint64_t value, Register_Access_Reason) {
  uint64_t v = value & Reg_Mask(T->_SIM_CTRL1);
  T->_SIM_CTRL1.value = v;
  T->_SIM_CTRL1.value_has_been_assigned = 1;
  // The SDR1 setting follows the bit on every write, so clearing the bit turns it off again.
  if (T->processor) Nivra_SDR1_Enable(T->processor, (v & 0x0010000000000000ull) ? 1 : 0);
}

void tCOOKED_SET_SIM_CTRL(ThreadState* T, uint64_t value, Register_Access_Reason reason) {
  COOKED_SET_SIM_CTRL(T, value, reason);
}
// Forcing the register takes the same path as a normal write, so the mask and the side effects
// apply here too.
void tFORCE_SIM_CTRL(ThreadState* T, uint64_t value, Register_Access_Reason reason) {
  COOKED_SET_SIM_CTRL(T, value, reason);
}
void tCOOKED_SET_SIM_CTRL1(ThreadState* T, uint64_t value, Register_Access_Reason reason) {
  COOKED_SET_SIM_CTRL1(T, value, reason);
}
void tFORCE_SIM_CTRL1(ThreadState* T, uint64_t value, Register_Access_Reason reason) {
  COOKED_SET_SIM_CTRL1(T, value, reason);
}

// ---------------------------------------------------------------------------
// Creation.

ProcessorState* Processor_Create(PropertyList*, const char* name) {
  // The hooks are installed before the first allocation and the object registration below.
  Processor_Install_Foundation_Hooks();
  ProcessorState* P = TYPED_CALLOC(ProcessorState, 1);
  if (!P) return nullptr;
  // The base object and the remembered name exist only for a named processor; Processor_Quit tests
  // the name before it releases them.
  if (name) {
    P->obj_id = (int32_t)BaseObject__New(name, PROCESSOR_BASE_OBJECT_TYPE, P);
    P->name = REMEMBER_STRING(name);
  }
  // The core is its own sub-processor 0. place_thread relies on this as its fallback, and
  // Processor_Quit starts at index 1 so that it does not tear down the core twice.
  P->PS_sub[0] = P;
  P->PS_partitions = 1;
  // Which page sizes its host and guest translations have used (the memory
  // system sets them, plug-ins read them).
  P->hpagesizes = TYPED_CALLOC(PAGE_SIZES_USED, 1);
  P->gpagesizes = TYPED_CALLOC(PAGE_SIZES_USED, 1);
  return P;
}

// Expects the register file to exist and the threads to be set up, because thread 0 is passed
// along as the thread of every core register. With no threads, null is passed instead.
void Define_Processor_Registers(ProcessorState* P) {
  Init_TimeBase(&P->time_base, P);
  Init_TimeBase(&P->vtime_base, P);
  Init_HDecrementer(P);
  ThreadState* T0 = P->num_threads ? &P->smt_threads[0] : nullptr;
  Define_Register(nullptr, P, T0, "CTRL", RT_Reg32, 0, 4, &P->x_CTRL, CTRL_Register_Read,
                  CTRL_Register_Write, ctrl_rfget, ctrl_rfset);
  for (const Core_Register_Row& row : core_register_rows) {
    void* cell = reinterpret_cast<char*>(P) + row.offset;
    // The size in the table picks the raw accessors: 4 bytes use the 32-bit pair and other sizes
    // the 64-bit pair.
    bool is32 = row.bytes == 4;
    Define_Register(nullptr, P, T0, row.name, row.kind, 0, row.bytes, cell,
                    is32 ? Read_Register_Reg32 : Read_Register_Reg64,
                    is32 ? Write_Register_Reg32 : Write_Register_Reg64, row.get, row.set);
  }
  // The names are looked up in the descriptor table, so this has to follow the definitions above.
  for (const char* name : special_core_registers) make_register_special(&P->rdt, name);
}

// Points the trace entries of the partition registers at T and marks them as owned by the
// partition. The entries belong to P's register file, so when several threads share P, the last
// call decides which thread they refer to. Names that are not defined there are skipped.
void LPAR_CORRECT_RTI(ProcessorState* P, ThreadState* T) {
  for (const char* name : partition_registers) {
    reg_trace_info* e = P->rf ? Search_Register_File(P->rf, name) : nullptr;
    if (!e) continue;
    e->T = T;
    e->is_lpar_reloc = 1;
    e->reg_owner = RO_Partition;
    if (e->rdte) e->rdte->reg_owner = RO_Partition;
  }
}

// Cores pair up as 0 and 1, 2 and 3, and so on: the partner of core 5 is 4 and that of core 4 is
// 5. If no such core exists, P itself is returned and not null, so callers compare the result with
// P to find out whether the core has a partner.
ProcessorState* Fused_ProcessorState(ProcessorState* P) {
  GenericMachine* M = P->M;
  int c = P->core_id;
  int partner = (c & 1) ? c - 1 : c + 1;
  for (int i = 0, n = processor_device_count(M); i < n; ++i) {
    ProcessorState* Q = processor_device(M, i);
    if (Q && Q->core_id == partner) return Q;
  }
  return P;
}

void Processor_Init(ProcessorState* P, PropertyList* plist) {
  GenericMachine* M = P->M;

  // 1-3: type, options, chip version.
  const char* type = plist ? PropertyList__GetString(plist, "processor/type") : nullptr;
  P->type = type ? REMEMBER_STRING(type) : nullptr;
  P->processor_type = (int32_t)(type ? ProcessorName_2_Type(type) : 0);
  if (P->processor_type == 0)
    sim_do_warning(WARN_SERIOUS, "creating processor without a processor_type");
  if (plist) Processor_Options_Init(P, plist);
  // Without a chip_version property this passes null, which is reported and gives DD2.0.
  set_chip_version_info_by_string(&P->chip_ver, unit_string(plist, P, "chip_version"));

  // 4: reservation granule.
  int64_t granule = (int64_t)unit_int(plist, P, "reservation_granularity");
  // A granule that is missing or not positive takes the machine's coherence block size. It is
  // stored only when the processor already has an mcm.
  if (granule <= 0 && M) granule = M->mach_conf.coherence_block_size;
  if (P->mcm) P->mcm->reservation_granule_size = (int32_t)granule;

  // 5: instruction table, decoder, commands.
  int table_id = plist ? (int)get_plist_int(plist, "core", P->core_id, "private_ii_table") : 0;
  // The processor_env hooks are optional; where one is not installed, the field is left null.
  P->instrinfo_table =
      processor_env.instruction_table ? processor_env.instruction_table(table_id) : nullptr;
  P->Processor_Instruction_Decode =
      processor_env.select_decoder ? processor_env.select_decoder(P->type ? P->type : "") : nullptr;
  P->tcl_command_table =
      processor_env.processor_commands ? processor_env.processor_commands(P->type) : nullptr;

  // 6: core time domain.
  if (M && M->mach_conf.top_config.core_config) {
    uint32_t cores = M->mach_conf.top_config.num_of_cores;
    // A core_id beyond the configured cores uses the record of core 0, so the index stays inside
    // the array. The thread count further down is chosen by the same rule.
    CoreTopConfig* rec =
        &M->mach_conf.top_config.core_config[(uint32_t)P->core_id < cores ? P->core_id : 0];
    P->cpu_time_domain = rec->tdomain;
    // This keeps a pointer and not a copy: the domain's frequency when the core has a domain,
    // otherwise the one in the machine's configuration. That record must outlive the processor.
    P->freq_spec = rec->tdomain ? rec->tdomain->fs : &rec->frequency;
  }

  // 7: time-base domain.
  Initialize_FreqSpec(&P->timebase_freq_spec);
  // The core's own property comes first; if it is missing or cannot be read, the generation's
  // value is converted instead.
  if (!plist || !get_plist_frequency(plist, "processor", P->core_id, "timebase_frequency",
                                     &P->timebase_freq_spec))
    convert_plist_frequency(
        M ? M->base_td : nullptr, "timebase_frequency",
        Search_PSV_Value(P->type ? P->type : "NIVRA", "processor/timebase_frequency"),
        &P->timebase_freq_spec);
  if (M) {
    char name[64];
    // With several cores the core number is part of the name, as in timebase-3, so that each core
    // declares a domain of its own.
    if (M->mach_conf.top_config.num_of_cores <= 1)
      snprintf(name, sizeof name, "timebase");
    else
      snprintf(name, sizeof name, "timebase-%d", P->core_id);
    P->timebase_domain = TD_declare_time_domain(name, &M->mtd, &P->timebase_freq_spec);
  }

  // 8: ERATs.  A bad count is reported and replaced by one ERAT, so that a
  // mistyped property does not end the program.
  uint64_t ni = unit_int(plist, P, "number_of_iERATs"), nd = unit_int(plist, P, "number_of_dERATs");
  if (!power_of_two_or_zero(ni)) {
    sim_do_error(__FILE__, __LINE__, "Num_of_iERATs (%d) isn't a power of 2.", (int)ni);
    ni = 1;
  }
  if (!power_of_two_or_zero(nd)) {
    sim_do_error(__FILE__, __LINE__, "Num_of_dERATs (%d) isn't a power of 2.", (int)nd);
    nd = 1;
  }
  // Zero passes the power-of-two test above, so it is caught here. After this both counts are at
  // least 1.
  if (ni == 0 || nd == 0) {
    sim_do_error(__FILE__, __LINE__, "Num_of_dERATs or Num_of_iERATs is 0");
    if (ni == 0) ni = 1;
    if (nd == 0) nd = 1;
  }
  P->num_ierats = (uint32_t)ni;
  P->num_derats = (uint32_t)nd;
  P->ierat_entries = (int32_t)unit_int(plist, P, "number_of_iERAT_entries");
  P->derat_entries = (int32_t)unit_int(plist, P, "number_of_dERAT_entries");
  P->ierat_depth = (int32_t)unit_int(plist, P, "iERAT_depth");
  P->derat_depth = (int32_t)unit_int(plist, P, "dERAT_depth");
  P->ierat_mapped_large_page = unit_int(plist, P, "IERAT_mapped_large_page");
  P->derat_mapped_large_page = unit_int(plist, P, "DERAT_mapped_large_page");
  P->ierat_mapped_base_page = unit_int(plist, P, "IERAT_mapped_base_page");
  P->derat_mapped_base_page = unit_int(plist, P, "DERAT_mapped_base_page");
  P->I_ERAT_MSR_MASK = unit_int(plist, P, "ierat_msr_mask");
  P->D_ERAT_MSR_MASK = unit_int(plist, P, "derat_msr_mask");
  P->ERAT_ADD_MSR_CHECK_BITS = unit_int(plist, P, "erat_add_msr_check_bits");
  P->TLB_ADD_MSR_CHECK_BITS = unit_int(plist, P, "tlb_add_msr_check_bits");
  P->ierats = TYPED_CALLOC(ERAT_Struct, P->num_ierats);
  P->derats = TYPED_CALLOC(ERAT_Struct, P->num_derats);
  // The ERAT entry counts and depths must have been read by now, since ERAT_Init takes them as
  // arguments. Its last argument is 1 for the instruction side and 0 for the data side.
  for (uint32_t i = 0; i < P->num_ierats; ++i)
    ERAT_Init(P, (int)i, &P->ierats[i], P->ierat_entries, P->ierat_depth, 1);
  for (uint32_t i = 0; i < P->num_derats; ++i)
    ERAT_Init(P, (int)i, &P->derats[i], P->derat_entries, P->derat_depth, 0);

  // 9: TLB.
  P->config.entries = (int32_t)unit_int(plist, P, "number_of_TLB_entries");
  P->config.associativity = (int32_t)unit_int(plist, P, "TLB_associativity");
  const char* policy = unit_string(plist, P, "TLB_repl_policy");
  // Only RANDOM, in any letter case, selects random replacement. A missing or unknown policy gives
  // LRU.
  P->config.repl_policy =
      (policy && strcasecmp(policy, "RANDOM") == 0) ? TLB_REPL_RANDOM : TLB_REPL_LRU;
  P->config.tlbie_clears_class =
      plist ? (int32_t)get_plist_boolean(plist, "processor", P->core_id, "TLB_tlbie_clears_class")
            : 0;
  // The configuration must be complete before this call. It is a member of P, so the pointer
  // passed here stays valid as long as the processor does.
  P->tlb = TLB_new(&P->config, P, 117, 2);

  // 10-16: masks and sizes.
  P->mmcr0_interrupt_enabled_mask =
      plist ? PropertyList__GetUint64(plist, "processor/mmcr0_interrupt_enabled_mask") : 0;
  P->msr_pelko_bit = plist ? PropertyList__GetUint64(plist, "processor/pelko_msr_bit") : 0;
  // The MSR bits that are implemented: a base set, adjusted by the processor options and then cut
  // down by the mask/MSR property, which can remove bits but not add them. The option that removes
  // the WE bit here also makes Update_RunState_for_MSR_change ignore it.
  uint64_t B = 0x9400000702C4FF37ull;
  if (PO(P, PO_RESERVE_MSR_WE_BIT)) B &= ~0x40000ull;
  if (PO(P, PO_MSR_IP_BIT)) B |= 0x40;
  if (PO(P, PO_MSR_US_BIT)) B |= 0x80;
  if (PO(P, PO_MSR_ILE_BIT)) B |= 0x10000;
  if (PO(P, PO_MSR_SO_BIT)) B |= 0x8;
  P->implemented_msr_bits = B & unit_int_wd(plist, P, "mask/MSR", ~0ull);
  // The constant bits are added after the property is read, so a configured mask cannot take them
  // away; the same goes for HSRR1.
  P->srr1_mask = unit_int(plist, P, "mask/SRR1") | 0x702200000ull;
  P->hsrr1_mask = unit_int(plist, P, "mask/HSRR1") | 0x700000000ull;
  P->slbe_esid_mask = unit_int(plist, P, "SLBE_esid_mask");
  P->slbe_vsid_mask = unit_int(plist, P, "SLBE_vsid_mask");
  P->PCR_mask = unit_int(plist, P, "mask/PCR");
  // An absent real_mode_address_bits takes the generation's value instead of
  // giving a real-mode mask of 0.
  uint64_t rbits = unit_int(plist, P, "real_mode_address_bits");
  if (rbits == 0) rbits = generation_default(P, "processor/real_mode_address_bits", 56);
  // 56 address bits give 0x00FFFFFFFFFFFFFF. From 64 bits on the shift would be undefined, so the
  // mask is simply all ones, as it is in standalone mode.
  P->real_mode_mask =
      (rbits >= 64 || standalone_mode || rbits > 63) ? ~0ull : ((1ull << rbits) - 1);
  // 28 is the offset width of a 256 MB segment, so k is the number of VSID bits. With 78 address
  // bits k is 50 and the mask is 0x3FFFFFFFFFFFF000. A missing property makes k negative, and the
  // mask is then 0.
  int64_t k = (int64_t)unit_int(plist, P, "virtual_address_bits") - 28;
  P->VSID_unshifted_mask =
      k > 63 ? 0xFFFFFFFFFFFFF000ull : (k <= 0 ? 0 : (((1ull << k) - 1) << 12));
  uint64_t bbits = unit_int(plist, P, "slbe_B_field_bits");
  // Two bits give a mask of 3. Widths over 63 are handled apart, because shifting a 64-bit value
  // by 64 or more is undefined.
  P->slbe_B_field_mask = (int32_t)(bbits > 63 ? 0xFFFFFFFFu : (uint32_t)((1ull << bbits) - 1));
  P->number_of_storage_keys = (int32_t)unit_int(plist, P, "number_of_storage_keys");

  // 17-18: counters and run state.
  tsim_p sim = processor_tsim(P);
  // Without a simulation the counters stay null, which Processor_Quit allows for.
  if (sim) {
    P->PS_Advance_counter = counter_new(sim, "ppu counter");
    P->threads_sync_counter = counter_new(sim, "SMT thread job sync counter");
  }
  P->blocked_threads = 0;
  P->thread_last_cycle_FX = P->thread_last_cycle_FP = 0;
  CPU_InitState(P);

  // 19: threads.
  uint32_t threads = 1;
  if (M && M->mach_conf.top_config.core_config) {
    uint32_t cores = M->mach_conf.top_config.num_of_cores;
    threads = M->mach_conf.top_config.core_config[(uint32_t)P->core_id < cores ? P->core_id : 0]
                  .num_of_threads;
  }
  // A core has at least one thread, even if the configuration says 0, so smt_threads[0] exists for
  // the register definitions and for the reset.
  if (threads == 0) threads = 1;
  P->num_threads = threads;
  P->smt_threads = TYPED_CALLOC(ThreadState, threads);
  // The threads are initialised before the core's registers are defined, because those definitions
  // refer to thread 0.
  for (uint32_t i = 0; i < threads; ++i) Thread_Init(P, i, &P->smt_threads[i], plist);

  // 20-21: registers.
  P->estimate_bits = (int32_t)unit_int(plist, P, "floating_point_estimate_precision");
  // The register file has to exist before the definitions that follow, which search it and its
  // descriptors by name.
  P->rf = Init_Register_File();
  Define_Processor_Registers(P);
  INIT_SPR_Table(P, plist);
  Defer_ex_spr_table(P);

  // 22-26: initial state.
  for (uint32_t i = 0; i < threads; ++i)
    Thread_StallState(&P->smt_threads[i], "Thread_Init", CPU_STALL_INIT);
  if (M) P->cpi = M->cpi;
  // The reset below writes PVR from the descriptor's initial value, so the configured value must
  // be put there first.
  if (reg_desc_table_entry* pvr = Find_Register_Table_Entry_By_Name(&P->rdt, "PVR"))
    pvr->initial_value = (uint32_t)Default_PVR_Value(nullptr, plist);
  for (uint32_t i = 0; i < threads; ++i) {
    Set_Initial_MSR(&P->smt_threads[i]);
    Set_Initial_PC(&P->smt_threads[i]);
  }
  // Runs last, since it reads initial values and masks from the register descriptors and walks the
  // threads, all of which had to be set up above.
  ProcessorState__SetInitialState(P);
}

// ---------------------------------------------------------------------------
// Reset.

void ProcessorState__SetInitialState(ProcessorState* P) {
  PropertyList* plist = P->M ? P->M->plist : nullptr;
  // The core's own registers are reset inside the loop over the threads, so they are written once
  // per thread from the same initial values. The partition registers go to the thread's partition
  // processor, which can differ from one thread to the next.
  for (uint32_t t = 0; t < P->num_threads; ++t) {
    ThreadState* T = &P->smt_threads[t];
    // A thread that has not been placed in a partition yet uses the core itself.
    ProcessorState* L = T->lpar_PS ? T->lpar_PS : P;

    // Only the value is set; value_has_been_assigned is not touched, unlike in set_partition_cell.
    for (Reg& g : T->_gpr) g.value = cell_init(g);

    // For partition registers the initial value comes from P's descriptor but is masked by L's.
    // The PVR written here is provisional: it is replaced at the end of the loop body.
    RAW_SET_PVR(L, cell_init(P->_PVR) & Reg_Mask(L->_PVR));
    RAW_SET_TB(L, cell_init(P->_TB) & Reg_Mask(L->_TB));
    RAW_SET_TBL(L, cell_init(P->_TBL) & Reg_Mask(L->_TBL));
    RAW_SET_TBU(L, cell_init(P->_TBU) & Reg_Mask(L->_TBU));
    set_partition_cell(L, P, P->_SDR1);
    ProcessorState__SetHDEC(L, cell_init(P->_HDEC) & Reg_Mask(L->_HDEC));
    set_partition_cell(L, P, P->_PCR);
    set_partition_cell(L, P, P->_LPIDR);
    set_partition_cell(L, P, P->_AMOR);
    set_partition_cell(L, P, P->_DPDES);
    RAW_SET_VTB(L, cell_init(P->_VTB) & Reg_Mask(L->_VTB));
    set_partition_cell(L, P, P->_LDBAR);

    set_from_init(P->_HID);
    set_from_init(P->_HMEER);
    set_from_init(P->_RWMR);
    set_from_init(P->_PMCR);
    set_from_init(P->_IMC);
    set_from_init(P->_SPR_MODEREG);
    set_from_init(P->_HRMOR);
    set_from_init(P->_URMOR);
    set_from_init(P->_SMFCTRL);
    set_from_init(P->_TST);
    set_from_init(P->_TRACE);
    set_from_init(P->_CIR);
    set_from_init(P->_RPR);
    set_from_init(P->_PMSR);
    set_from_init(P->_TSCR);
    set_from_init(P->_MMCRC);
    set_from_init(P->_AUTOINCREMENT);
    set_from_init(P->_CHECKSTOP);
    set_from_init(P->_AVP_OUTPUT);
    set_from_init(P->_SCRATCH0);
    set_from_init(P->_SCRATCH1);
    set_from_init(P->_SCRATCH2);
    set_from_init(P->_SCRATCH3);
    set_from_init(P->_SCRATCH4);
    set_from_init(P->_SCRATCH5);
    set_from_init(P->_SCRATCH6);
    set_from_init(P->_SCRATCH7);
    set_from_init(P->_SPATTN);
    set_from_init(P->_CTSR);
    set_from_init(P->_L2QOSR);
    set_from_init(P->_PTCR);
    // The two arrays run in parallel, because the register numbers jump from 4 to 8 and cannot be
    // derived from the index. A register added to one must be added at the same place in the
    // other, and the loop bound raised.
    Reg64* ima[] = {&P->_IMA0, &P->_IMA1, &P->_IMA2,  &P->_IMA3,  &P->_IMA4,
                    &P->_IMA8, &P->_IMA9, &P->_IMA10, &P->_IMA11, &P->_IMA12};
    const int ima_number[] = {0, 1, 2, 3, 4, 8, 9, 10, 11, 12};
    for (int i = 0; i < 10; ++i) {
      ima[i]->value = cell_init(*ima[i]) & Reg_Mask(*ima[i]);
      Decide_if_we_want_to_check_IMC(P, ima_number[i], ima[i]->value);
    }

    set_from_init(T->_LR);
    set_from_init(T->_CTR);
    set_from_init(T->_XER);
    set_from_init(T->_XER_CHANGE);
    set_from_init(T->_PIR);
    set_from_init(T->_PIDR);
    set_from_init(T->_SRR0);
    set_from_init(T->_SRR1);
    set_from_init(T->_SPRG0);
    set_from_init(T->_SPRG1);
    set_from_init(T->_SPRG2);
    set_from_init(T->_SPRG3);
    set_from_init(T->_VRSAVE);
    set_from_init(T->_HDSISR);
    set_from_init(T->_HDAR);
    set_from_init(T->_ASDR);
    set_from_init(T->_DSISR);
    set_from_init(T->_DAR);
    set_from_init(T->_HSRR0);
    set_from_init(T->_HSRR1);
    set_from_init(T->_HSPRG0);
    set_from_init(T->_HSPRG1);
    set_from_init(T->_USRR0);
    set_from_init(T->_USRR1);
    set_from_init(T->_USPRG0);
    set_from_init(T->_USPRG1);
    set_from_init(T->_LPCR);
    set_from_init(T->_HEIR);
    set_from_init(T->_DAWR0);
    set_from_init(T->_DAWRX0);
    set_from_init(T->_CIABR);
    set_from_init(T->_AMR);
    set_from_init(T->_IAMR);
    set_from_init(T->_UAMOR);
    // DEC goes through its own setter, as HDEC does above, and not through a plain store of the
    // cell.
    ThreadState__SetDEC(T, cell_init(T->_DEC) & Reg_Mask(T->_DEC));
    set_from_init(T->_SIAR);
    set_from_init(T->_SDAR);
    set_from_init(T->_MMCR0);
    set_from_init(T->_MMCR1);
    set_from_init(T->_PMC1);
    set_from_init(T->_PMC2);
    set_from_init(T->_PMC3);
    set_from_init(T->_PMC4);
    set_from_init(T->_MMCRA);
    set_from_init(T->_PMC5);
    set_from_init(T->_PMC6);
    set_from_init(T->_SIER);
    set_from_init(T->_MMCR2);
    set_from_init(T->_BESCR);
    set_from_init(T->_EBBHR);
    set_from_init(T->_EBBRR);
    set_from_init(T->_LMRR);
    set_from_init(T->_LMSER);
    RAW_SET_PURR(T, cell_init(T->_PURR) & Reg_Mask(T->_PURR));
    RAW_SET_SPURR(T, cell_init(T->_SPURR) & Reg_Mask(T->_SPURR));
    set_from_init(T->_SCOMC);
    set_from_init(T->_SCOMD);
    RAW_SET_TFMR(T, cell_init(T->_TFMR) & Reg_Mask(T->_TFMR));
    set_from_init(T->_DSCR);
    set_from_init(T->_HMER);
    set_from_init(T->_CFAR);
    set_from_init(T->_TRIG0);
    set_from_init(T->_TRIG1);
    set_from_init(T->_TRIG2);
    set_from_init(T->_PPR32);
    set_from_init(T->_TIR);
    COOKED_SET_TSRL(T, cell_init(T->_TSRL), RAR_INIT);
    set_from_init(T->_HACOP);
    // The simulator-control registers use their cooked setters because the side effects are part
    // of the reset: the DSCR width, the transactional conflict mode and the SDR1 setting must
    // match the initial values.
    COOKED_SET_SIM_CTRL(T, cell_init(T->_SIM_CTRL), RAR_INIT);
    COOKED_SET_SIM_CTRL1(T, cell_init(T->_SIM_CTRL1), RAR_INIT);
    set_from_init(T->_IRPT_CTL);
    set_from_init(T->_IRPT_CTL_MSR);
    set_from_init(T->_IRPT_CTL_MSR_MASK);
    set_from_init(T->_TFHAR);
    set_from_init(T->_TEXASR);
    set_from_init(T->_TFIAR);
    set_from_init(T->_TDOOMED);
    set_from_init(T->_TAR);
    set_from_init(T->_FSCR);
    set_from_init(T->_HFSCR);
    set_from_init(T->_EPID);
    set_from_init(T->_ELPIDR);
    set_from_init(T->_PSPB);
    set_from_init(T->_WORT);
    set_from_init(T->_ICR);
    set_from_init(T->_TIDR);
    set_from_init(T->_GSR);
    set_from_init(T->_PSSCR);
    set_from_init(T->_CP_STATE);
    set_from_init(T->_CP_DAR);

    // The MSR is written after LPCR and DEC, so the interrupt checks this can set off see their
    // reset values. With no current instruction those checks are skipped. The PC follows further
    // down, so a PC cut to 32 bits by this write does not survive the reset.
    _WriteMSR(T, cell_init(T->_MSR) & Reg_Mask(T->_MSR), 0, 0,
              "common/processor/special_case_thread_regs", 21);

    T->_CR.value = (uint32_t)(cell_init(T->_CR) & Reg_Mask(T->_CR));
    T->_FPSCR.value = cell_init(T->_FPSCR) & Reg_Mask(T->_FPSCR);
    T->_FPSCR_CHANGE.value = cell_init(T->_FPSCR_CHANGE) & Reg_Mask(T->_FPSCR_CHANGE);
    T->_VSCR.value = (uint32_t)(cell_init(T->_VSCR) & Reg_Mask(T->_VSCR));
    T->_VSCR_CHANGE.value = (uint32_t)(cell_init(T->_VSCR_CHANGE) & Reg_Mask(T->_VSCR_CHANGE));
    T->_FPR_INVALID_MAP.value = cell_init(T->_FPR_INVALID_MAP);

    FORCE_CTRL(T, cell_init(T->_CTRL), RAR_INIT);
    set_from_init(T->_PC);

    for (Reg64& c : T->_cp) c.value = cell_init(c);
    for (Reg64& b : T->_bhrbe) {
      b.value = cell_init(b);
      // Entries whose initial value is not 0 have add_zeros_to_return set, the others have it
      // cleared.
      if (b.rti) b.rti->add_zeros_to_return = cell_init(b) != 0;
    }

    // Replaces the PIR value written earlier with one that carries the thread's number in the
    // core: an initial value of 0x20 and thread 3 give 0x23. The threads differ only if the
    // initial value leaves those low bits clear.
    T->_PIR.value = (uint32_t)((cell_init(T->_PIR) | T->thread_id_in_core) & Reg_Mask(T->_PIR));
    T->_PIR.value_has_been_assigned = 1;

    Reset_Decrementer(T);
    SMTA_Set_Power_On_Thread_Priority(T);
    SLB_Reset(T);

    // The next pointer is read before the exception is freed. Persistent exceptions stay in the
    // queue across a reset; the others are taken off the schedule first and then released.
    for (PowerPCException* e = T->active_interrupt_queue.head; e;) {
      PowerPCException* next = e->_next;
      if (!e->persistent) {
        UnScheduleException(T, e, "Reset");
        FreeException(e, __FILE__, __LINE__);
      }
      e = next;
    }
    T->pending_HDEC = 0;
    T->active_interrupt_queue.name = "active interrupt queue";
    T->active_interrupt_queue.mcm = T->mcm;

    // The configured PVR has the last word over the value written at the top of the loop.
    // RAW_SET_PVR also moves chip_ver to the version in its low 16 bits if that version is known.
    RAW_SET_PVR(L, Default_PVR_Value(nullptr, plist) & Reg_Mask(L->_PVR));
  }

  // From here on the state belongs to the whole core and is set once, after every thread has been
  // reset.
  CPU_InitState(P);
  P->Ras_Mode_Reg_mr_fence_interrupts = 0;
  P->tfmr_per_processor = 0;
  P->smt_mode = smt_InitialMode(P);
  // The thread arbitration state is set up only when there are at least two threads to share the
  // core.
  if (P->num_threads >= 2) SMTA_InitState(P, &P->smt_threads[0]);
  Init_TimeBase(&P->time_base, P);
  Update_PURR_state(P);
  Reset_HDecrementer(P);
}

void Processor_Reset(ProcessorState* P) { ProcessorState__SetInitialState(P); }

// There is nothing to do per core in standalone mode; GenericMachine__SetInitialState applies the
// standalone state to the threads instead.
void ProcessorState__SetStandaloneModeInitialState(ProcessorState*) {}

int GenericMachine__SetInitialState(GenericMachine* M) {
  int n = processor_device_count(M);
  for (int i = 0; i < n; ++i) {
    ProcessorState* P = processor_device(M, i);
    if (!P) continue;
    ProcessorState__SetInitialState(P);
    // The standalone state is laid over the normal reset, so it must come second.
    if (standalone_mode) {
      ProcessorState__SetStandaloneModeInitialState(P);
      for (uint32_t t = 0; t < P->num_threads; ++t)
        ThreadState__SetStandaloneModeInitialState(&P->smt_threads[t]);
    }
  }
  // This is the number of processor positions, including those that held no processor and were
  // skipped.
  return n;
}

// ---------------------------------------------------------------------------
// Teardown.

void Processor_Quit(ProcessorState* P) {
  if (!P) return;
  // Threads are shut down while the register file, the TLB and the ERATs still exist. Setting the
  // count to 0 afterwards keeps later loops away from the freed array.
  for (uint32_t i = 0; i < P->num_threads; ++i) Thread_Quit(&P->smt_threads[i]);
  PELKO_FREE(P->smt_threads);
  P->smt_threads = nullptr;
  P->num_threads = 0;
  if (processor_env.close_debug_files) processor_env.close_debug_files(P);
  for (int i = 1; i < MAX_PARTITIONS_PER_CORE; ++i) {
    // The comparison with P matters because an entry may point back to the core itself, and
    // tearing that down here would recurse into the same processor.
    if (P->PS_sub[i] && P->PS_sub[i] != P) {
      Processor_Quit(P->PS_sub[i]);
      P->PS_sub[i] = nullptr;
    }
  }
  if (P->rf) {
    // The triggers are released first, while the registers are still defined; the address and size
    // passed cover the whole of P, where the core's register cells live.
    Register_File_Release_Triggers(P->rf, P, sizeof *P);
    UnDefine_Registers(P->rf);
    Quit_Register_File(P->rf);
    P->rf = nullptr;
  }
  if (P->tlb) {
    TLB_Quit(P->tlb);
    P->tlb = nullptr;
  }
  // Each ERAT is destroyed before the arrays are freed, since ERAT_Destroy works on the entries
  // inside them.
  for (uint32_t i = 0; i < P->num_derats; ++i) ERAT_Destroy(&P->derats[i]);
  for (uint32_t i = 0; i < P->num_ierats; ++i) ERAT_Destroy(&P->ierats[i]);
  PELKO_FREE(P->derats);
  PELKO_FREE(P->ierats);
  P->derats = P->ierats = nullptr;
  Quit_HDecrementer(P);
  if (P->PS_Advance_counter) {
    counter_free(P->PS_Advance_counter);
    P->PS_Advance_counter = nullptr;
  }
  if (P->threads_sync_counter) {
    counter_free(P->threads_sync_counter);
    P->threads_sync_counter = nullptr;
  }
  if (P->timebase_domain) {
    TD_undeclare_time_domain(P->timebase_domain);
    P->timebase_domain = nullptr;
  }
  if (P->EX_ScomRegs) ex_scom_quit(P);
  QUIT_SPR_Table(P);
  QUIT_ex_spr_table(P);
  // The descriptor table goes after the register file, whose trace entries point to its
  // descriptors.
  QUIT_rdt(&P->rdt);
  if (P->tcl_command_table && processor_env.release_commands)
    processor_env.release_commands(P->tcl_command_table);
  if (P->name) {
    // The object id was given out only for a named processor, so it is returned under the same
    // condition.
    BaseObject__Delete((uint32_t)P->obj_id);
    FORGET_STRING(P->name);
  }
  if (P->type) FORGET_STRING(P->type);
  PELKO_FREE(P->hpagesizes);
  PELKO_FREE(P->gpagesizes);
  // P is freed last, and the caller's pointer is invalid after this call.
  PELKO_FREE(P);
}

}  // extern "C"
