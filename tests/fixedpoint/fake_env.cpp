// The neighbours of the fixed-point semantics, faked for the unit tests.
#include "fake_env.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/alloc.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "processor/exception.h"
#include "registers/reg_trigger.h"
#include "registers/registers.h"

namespace fake {

// Lets the fixed-point routines run against a World, a byte array plus logs, instead of a whole
// machine. A test builds a World, sets registers, calls prepare, runs a routine and then reads
// memory, registers and the logs. Calls that carry an instruction, a thread or an MCM find their
// World by the address of its MCM; calls that carry just a GenericMachine use current, the World
// last built or last prepared. Translation yields the effective address as the physical one, which
// the memory routines then use as an index. Interrupts become log entries and a non-null
// iop->exception, and control returns to the routine.
World* current = nullptr;
static std::vector<World*> worlds;
static std::mutex worlds_lock;
// What it holds does not matter: its address is the non-null mark that log_interrupt leaves in
// iop->exception.
static PowerPCException dummy_exception;

// All threads share the one processor state and the one MCM. The MCM address is the key world_of
// searches by, so a World must stay where it was built.
World::World(int nthreads, uint64_t base_, uint64_t size) : mem(size, 0), base(base_) {
  mcm.reservation_granule_size = 128;
  P.core_id = 0;
  for (int i = 0; i < nthreads; i++) {
    auto th = std::make_unique<Thread>();
    th->world = this;
    th->T.processor = &P;
    th->T.lpar_PS = &P;
    th->T.mcm = &mcm;
    th->T.thread_id_in_machine = i;
    th->T.name = const_cast<char*>("0:0:0");
    th->T.memclient = &th->client;
    th->T.curinst = &th->iop;
    // With no other bit set, MSR_LE is off, so a test of little-endian data has to set it.
    th->T._MSR.value = MSR_SF;
    th->client.mcm = &mcm;
    // The thread points into itself (memclient, curinst). The vector may move its unique_ptrs as
    // it grows, but the Thread objects stay put, so those pointers hold.
    threads.push_back(std::move(th));
  }
  std::lock_guard<std::mutex> g(worlds_lock);
  worlds.push_back(this);
  current = this;
}

World::~World() {
  std::lock_guard<std::mutex> g(worlds_lock);
  for (size_t i = 0; i < worlds.size(); i++)
    if (worlds[i] == this) worlds.erase(worlds.begin() + (long)i);
  // With nested worlds, the end of the inner one makes the latest survivor current again; after
  // the last one current is null.
  if (current == this) current = worlds.empty() ? nullptr : worlds.back();
}

// The lock covers the search, not the World handed back, so a World must outlive the calls made on
// its threads. An unregistered MCM gives null, which most callers here dereference unchecked.
static World* world_of(MCM* mcm) {
  std::lock_guard<std::mutex> g(worlds_lock);
  for (World* w : worlds)
    if (&w->mcm == mcm) return w;
  return nullptr;
}
static World* world_of(ThreadState* T) { return world_of(T->mcm); }
static World* world_of(IOPDesc* iop) { return world_of(iop->T); }

// Clears what the previous instruction left in the record, its exception included, while
// registers, memory and logs carry over. Set the PC first: it is copied into addr_axd.ea here, and
// a later change does not reach the record.
IOPDesc* prepare(World& w, int i, uint32_t word, const char* name, uint16_t data_length,
                 uint64_t type_flags) {
  Thread& th = w.t(i);
  th.info = InstrInfo{};
  th.info.name = name;
  th.info.idata_length = data_length;
  th.info.inst_type_flags = type_flags;
  IOPDesc& iop = th.iop;
  iop = IOPDesc{};
  iop.T = &th.T;
  iop.instinfo = &th.info;
  iop.instbody = word;
  iop.length = 4;
  iop.addr_axd = INITIAL_AXD;
  iop.addr_axd.ea = th.T._PC.value;
  iop.data_axd = INITIAL_AXD;
  // Has to follow the copy of INITIAL_AXD, which overwrites the whole descriptor.
  iop.data_axd.iop = &iop;
  current = &w;
  return &iop;
}

// Without an instruction the entry goes to the current world and no exception is marked; a null
// reason is stored as an empty string.
static void log_interrupt(IOPDesc* iop, const char* kind, const char* reason = "", int subtype = 0,
                          uint64_t ea = 0) {
  World* w = iop ? world_of(iop) : current;
  if (w) w->interrupts.push_back(Interrupt{kind, reason ? reason : "", subtype, ea});
  if (iop) iop->exception = &dummy_exception;
}

// The whole range must fit, and a length below 1 counts as one byte. With base 0 and 0x10000
// bytes, 8 bytes at 0xFFF8 end exactly at the limit and pass; at 0xFFFC they would end at 0x10004
// and fail.
static bool mapped(World* w, uint64_t ea, int len) {
  if (len < 1) len = 1;
  return ea >= w->base && ea < w->unmapped_from && ea + (uint64_t)len <= w->unmapped_from &&
         ea - w->base + (uint64_t)len <= w->mem.size();
}

}  // namespace fake

using namespace fake;

// ---------------------------------------------------------------------------
// Memory system.

static AXD make_initial_axd() {
  // Three fields rest at all ones, not at zero, so a plain AXD{} is no substitute for INITIAL_AXD.
  AXD a{};
  a.special_alignment = -1;
  a.effLPID = ~0ull;
  a.effPID = ~0ull;
  return a;
}
const AXD INITIAL_AXD = make_initial_axd();

// The order of the tests decides the answer: unmapped first, then page crossing, then alignment.
// The physical address and wimg are filled in before the last two, so they are valid with those
// statuses as well.
extern "C" MMUStatus PPC_MMU_AddressTranslate(uint32_t flags, IOPDesc* iop, AXD* axd) {
  World* w = world_of(iop);
  int len = axd->length > 0 ? axd->length : 1;
  if (!mapped(w, axd->ea, len)) {
    // The caller asked for a quiet miss: nothing is logged and iop->exception stays as it was.
    if (flags & ADRX_NOEXCEPTION) return MMU_TRANSLATION_MISS;
    log_interrupt(iop, "dsi", "", 0, axd->ea);
    return MMU_EXCEPTION;
  }
  axd->pa = axd->ea;
  axd->wimg = w->wimg;
  // 8 bytes at 0xFFC reach 0x1004 and cross; 4 bytes there end at 0x1000 and do not.
  if (len > 1 && (axd->ea & 0xFFF) + (uint64_t)len > 0x1000) return MMU_CROSSES_PAGE;
  if (w->unaligned_le_status && (iop->T->_MSR.value & MSR_LE) && (axd->ea % (uint64_t)len) != 0)
    return MMU_UNALIGNED_LE;
  return MMU_SUCCESS;
}

uint32_t PPC_MMU_CheckAlignment(IOPDesc*, AXD*) { return 0; }

// Indexes by axd->pa without a mapping test, so a successful translation must come first.
uint32_t PA_Read_Memory_BigEndian_Buffer(IOPDesc* iop, uint8_t* buffer, AXD* axd, unsigned) {
  World* w = world_of(iop);
  memcpy(buffer, &w->at(axd->pa), (size_t)axd->length);
  return 0;
}

uint32_t PA_Read_Memory_Value(IOPDesc* iop, uint64_t* value, AXD* axd, unsigned e) {
  uint8_t buffer[8] = {};
  uint32_t st = PA_Read_Memory_BigEndian_Buffer(iop, buffer, axd, e);
  uint64_t v = 0;
  // The lowest address ends up most significant: bytes 12 34 give 0x1234. The 8-byte buffer limits
  // axd->length to 8.
  for (int i = 0; i < axd->length; i++) v = v << 8 | buffer[i];
  *value = v;
  return st;
}

// No translation cache here: every access takes the fake road.
bool Xlate_Cache_Load(IOPDesc*, AXD*, uint64_t*) { return false; }
bool Xlate_Cache_Store_Translate(IOPDesc*, AXD*, uint8_t**) { return false; }
uint8_t* EA_Write_Direct_Host(IOPDesc*) { return nullptr; }
void EA_Write_Direct(IOPDesc*, uint8_t*, uint64_t) {}

// Bytes ahead of the first unmapped one are already in the buffer when it fails, and the log names
// the failing byte. With memory unmapped from 0x1002, 4 bytes at 0x1000 copy two and log 0x1002.
uint32_t Read_Data_One_Byte_at_a_Time(IOPDesc* iop, uint8_t* buffer, unsigned) {
  World* w = world_of(iop);
  AXD& d = iop->data_axd;
  for (int i = 0; i < d.length; i++) {
    if (!mapped(w, d.ea + (uint64_t)i, 1)) {
      log_interrupt(iop, "dsi", "", 0, d.ea + (uint64_t)i);
      return 1;
    }
    buffer[i] = w->at(d.ea + (uint64_t)i);
  }
  return 0;
}

// The byte at the lowest address goes last: 11 22 33 44 in memory becomes 44 33 22 11. There is no
// mapping test here, so the range must be known to be mapped.
uint32_t Read_LE_Data_One_Byte_at_a_Time(IOPDesc* iop, uint8_t* buffer, unsigned) {
  World* w = world_of(iop);
  AXD& d = iop->data_axd;
  for (int i = 0; i < d.length; i++) buffer[d.length - 1 - i] = w->at(d.ea + (uint64_t)i);
  return 0;
}

uint32_t EA_Write_Memory_Reg_Part2(IOPDesc* iop, uint64_t value, unsigned, uint32_t status) {
  // A failed translation has already logged what it had to, so the status is passed back without a
  // second entry.
  if (status == MMU_EXCEPTION || status == MMU_TRANSLATION_MISS) return status;
  World* w = world_of(iop);
  AXD& d = iop->data_axd;
  if (status == MMU_UNALIGNED_LE)
    value = Reverse_RegValue(value, (unsigned)d.length);  // bytes in reversed order
  for (int i = 0; i < d.length; i++) {
    uint64_t a = d.ea + (uint64_t)i;
    if (!mapped(w, a, 1)) {
      log_interrupt(iop, "dsi", "", 0, a);
      return MMU_EXCEPTION;
    }
    // The value is right-justified: for length 4, 0x11223344 shifts by 24 first and puts 0x11 at
    // the lowest address. Bytes stored before an unmapped one stay written.
    w->at(a) = (uint8_t)(value >> (8 * (d.length - 1 - i)));
  }
  return 0;
}

// Without effects this is a probe: it is counted, and a failure logs nothing. On failure the value
// is left untouched.
uint32_t EA_Read_Memory_Reg(IOPDesc* iop, uint64_t* value, unsigned with_effects) {
  World* w = world_of(iop);
  AXD& d = iop->data_axd;
  if (!with_effects) {
    w->probes++;
    // With fail_probe_after at 1, the first probe passes (1 > 1 is false) and the second fails. A
    // negative setting turns this off.
    if (w->fail_probe_after >= 0 && w->probes > w->fail_probe_after) {
      // Zero makes mapped refuse every address, so the access that follows the probe fails too,
      // until the test sets the limit again.
      w->unmapped_from = 0;  // the mapping went away under the instruction
      return 1;
    }
  }
  if (!mapped(w, d.ea, d.length)) {
    if (with_effects) log_interrupt(iop, "dsi", "", 0, d.ea);
    return 1;
  }
  d.pa = d.ea;
  uint64_t v = 0;
  for (int i = 0; i < d.length; i++) v = (v << 8) | w->at(d.ea + (uint64_t)i);
  *value = v;
  return 0;
}

uint32_t EA_Write_Memory_FPReg(IOPDesc* iop, FPReg_Value_Routine value_routine, unsigned r,
                               uint64_t* stored) {
  AXD& d = iop->data_axd;
  // Translation comes before the value routine, so after an exception the register is not read and
  // *stored is not set.
  MMUStatus s = PPC_MMU_AddressTranslate(0, iop, &d);
  if (s == MMU_EXCEPTION) return s;
  uint64_t v = value_routine(iop, &d, r);
  if (iop->T->_MSR.value & MSR_LE) v = Reverse_RegValue(v, (unsigned)d.length);
  *stored = v;
  return EA_Write_Memory_Reg_Part2(iop, v, 1, s);
}

// ---------------------------------------------------------------------------
// Processor control.

extern "C" {
void interrupt_IllegalInstruction(IOPDesc* iop, const char* text) {
  log_interrupt(iop, "illegal", text);
}
void interrupt_UnimplementedInstruction(IOPDesc* iop) { log_interrupt(iop, "unimplemented"); }
void interrupt_PrivilegedInstruction(IOPDesc* iop) { log_interrupt(iop, "privileged"); }
void interrupt_TrapInstruction(IOPDesc* iop) { log_interrupt(iop, "trap"); }
void interrupt_AlignmentException(IOPDesc* iop, EA ea, uint32_t, int, exception_subtype subtype) {
  log_interrupt(iop, "alignment", "", (int)subtype, ea);
}
void interrupt_DataStorageAccess(IOPDesc* iop, AXD*, EA ea, int, exception_subtype subtype) {
  log_interrupt(iop, "dsi", "", (int)subtype, ea);
}
void interrupt_DataStorageCILoadStore(IOPDesc* iop, AXD*, EA ea, int) {
  log_interrupt(iop, "dsi-ci", "", 0, ea);
}
// The facility number is logged in the subtype field, where a test can compare it.
void interrupt_FacilityUnavailable(IOPDesc* iop, int facility, const char* text) {
  log_interrupt(iop, "facility", text, facility);
}
void interrupt_HyperFacilityUnavailable(IOPDesc* iop, int facility, const char* text) {
  log_interrupt(iop, "hfacility", text, facility);
}
void interrupt_FPUnavailable(IOPDesc* iop) { log_interrupt(iop, "fpu"); }
void LoadMonitored_EBB_exception(IOPDesc* iop, uint64_t) { log_interrupt(iop, "ebb"); }
// Clears the mark on the instruction, but the log entry remains, so a test still sees that the
// interrupt was raised.
void Discard_Instruction_Bound_Exceptions(IOPDesc* iop, int) { iop->exception = nullptr; }
int CheckDAWR(IOPDesc*, EA, AXD*, int) { return 0; }
// Changes the state and returns at once; the host thread does not block.
void Thread_WaitState(ThreadState* T, const char*, CPUStallReason) {
  T->x_threadState = CPU_WAITING;
}
void SMTA_Set_Thread_Disabled(ThreadState* T) { T->x_smt_enable = 0; }
void SMTA_Adjust_Priorities_for_NOP(IOPDesc*) {}
void Drossel_Set_Thread_Priority(IOPDesc*, int) {}
void COOKED_SET_TSRL(ThreadState* T, uint64_t value, Register_Access_Reason) {
  T->_TSRL.value = value;
}

// Register model.
void SET_CR_Field(IOPDesc* iop, int n, uint32_t value) {
  Reg32& c = iop->T->_CR;
  // Field 0 is the most significant nibble. For n = 2 and value 5, s is 20, so 0x00F00000 is
  // cleared and 0x00500000 put in.
  unsigned s = 4 * (7 - (unsigned)(n & 7));
  c.value = (c.value & ~(0xFu << s)) | ((value & 0xF) << s);
  uint32_t bits = 0xF0000000u >> (4 * (n & 7));
  // The first write replaces the mask and later ones widen it: field 0 and then field 2 give
  // 0xF0F00000.
  if (!c.written_bits_has_been_specified) {
    c.written_bits_has_been_specified = 1;
    c.written_bits_mask = bits;
  } else {
    c.written_bits_mask |= bits;
  }
}
}

// Machine.
MemoryMap* MCM_Memory_Map(MCM* mcm) {
  World* w = world_of(mcm);
  return w ? &w->map : nullptr;
}

// Instruction records.
IOPDesc* get_Instruction(ThreadState* T) {
  auto* r = new IOPDesc{};
  r->T = T;
  return r;
}
void return_Instruction(IOPDesc* record) { delete record; }
// Unlike prepare, it sets neither instinfo nor data_axd.iop, and it leaves current alone.
void INITIAL_IOP(IOPDesc* record, ThreadState* T) {
  *record = IOPDesc{};
  record->T = T;
  record->instbody = 0x60000000;
  record->length = 4;
  record->addr_axd = INITIAL_AXD;
  record->data_axd = INITIAL_AXD;
}

// ---------------------------------------------------------------------------
// The fixed-point environment.

int fxenv_option(ThreadState* T, int po) { return T->processor->options[po] != 0; }
uint64_t fxenv_get_PCR(IOPDesc* iop) { return world_of(iop)->pcr; }
int fxenv_core_id(ThreadState* T) { return T->processor->core_id; }
uint32_t fxenv_reservation_granule(MCM* mcm) { return (uint32_t)mcm->reservation_granule_size; }
// Hands out the counter itself, so the caller's increments land in the world's MCM.
uint32_t* fxenv_stcx_fail_count(MCM* mcm) { return &mcm->master_thread_stcx_fail_count; }
int fxenv_machine_mode(GenericMachine*) { return current ? current->mode : 6; }
int fxenv_threads_in_htm_mode(GenericMachine*) { return 0; }
void fxenv_set_bit_accurate_mode(GenericMachine*, int) {}
uint32_t fxenv_cache_block_size(GenericMachine*) { return 128; }
void fxenv_nest_mmu_tlbie(ThreadState*, uint64_t, int, uint32_t, uint32_t, uint32_t, uint32_t,
                          uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void fxenv_nest_mmu_slbieg(ThreadState*, uint64_t, uint32_t, uint32_t) {}
int fxenv_coprocessor_paste(IOPDesc*, uint64_t) { return -1; }
uint32_t fxenv_thread_count(GenericMachine*) {
  return current ? (uint32_t)current->threads.size() : 0;
}
// Needs a current world and n below fxenv_thread_count; neither is checked.
ThreadState* fxenv_thread(GenericMachine*, uint32_t n) { return &current->t((int)n).T; }
void fxenv_write_msr(ThreadState* T, uint64_t msr, uint64_t, uint64_t, const char*, int) {
  T->_MSR.value = msr;
}
void fxenv_bhrb_taken_branch(IOPDesc*, uint64_t, uint64_t, int) {}
// Trigger descriptors in existence: a test that hangs one on a register
// counts it here, as the trigger command does.
uint32_t Reg_Triggers_Armed = 0;
void fxenv_read_triggers(IOPDesc* iop, Reg_Trigger_Desc*, uint64_t) {
  world_of(iop)->read_triggers++;
}
void fxenv_write_triggers(IOPDesc* iop, Reg_Trigger_Desc*, uint64_t* old_value,
                          uint64_t new_value) {
  // The old value is copied at the call, so the entry keeps it even if the cell changes
  // afterwards.
  world_of(iop)->write_triggers.push_back({*old_value, new_value});
}
// Enter and leave count on the current world, so a depth other than 0 after a routine shows an
// unmatched call.
void fxenv_stcx_gate_enter(MemoryMap*) {
  if (current) current->gate_depth++;
}
void fxenv_stcx_gate_leave(MemoryMap*) {
  if (current) current->gate_depth--;
}
void fxenv_htm_record_failure(ThreadState*, uint64_t, uint64_t, int, int, uint64_t) {}
int fxenv_htm_pa_in_footprint(IOPDesc*, uint64_t, int) { return 0; }
int fxenv_htm_reservation_taken_in_S(ThreadState*) { return 0; }
void fxenv_htm_record_reservation_taken_state(IOPDesc*, AXD*) {}
int fxenv_htm_check_S_with_reservation_in_T(ThreadState*) { return 0; }
void fxenv_htm_check_touch_collision(IOPDesc*, uint64_t, int) {}
void fxenv_htm_clear_memory(IOPDesc*, AXD*, int) {}
void fxenv_clear_physical(ThreadState* T, uint64_t pa, uint64_t length) {
  World* w = world_of(T);
  // A range that is not wholly mapped is left untouched, with no log entry.
  if (mapped(w, pa, (int)length)) memset(&w->at(pa), 0, (size_t)length);
}
void fxenv_event_magic_inst(ThreadState* T, uint32_t code) {
  world_of(T)->magic_codes.push_back(code);
}
void fxenv_event_sync(ThreadState*, int) {}
void fxenv_event_dcbz(ThreadState*, uint64_t, uint64_t, uint64_t) {}
int fxenv_assoc_trigger_armed(GenericMachine*, const char*) { return 0; }
void fxenv_bogus_halt(ThreadState* T) { world_of(T)->bogus_halts++; }
void fxenv_translations_flush(GenericMachine*) {}
int fxenv_trace_branch_active(void) { return 0; }
void fxenv_trace_branch(IOPDesc*, uint64_t, uint64_t, int, uint32_t, int) {}
void fxenv_record_manage(ThreadState*) {}
int fxenv_core_icread(IOPDesc*) { return 1; }
int fxenv_fp_enabled_check(IOPDesc*) { return 1; }
// The image passes through with no format conversion: 0x3F800000 loads as 0x3F800000, not as the
// double 0x3FF0000000000000. Tests must expect raw bits.
uint64_t fxenv_load_single_float(uint32_t image) { return image; }
uint32_t fxenv_store_single_float(IOPDesc*, uint64_t value) { return (uint32_t)value; }
void fxenv_update_fpr_invalid_map(IOPDesc*, unsigned, uint64_t) {}
int fxenv_mcm_count(GenericMachine*) { return current ? 1 : 0; }
// The one MCM has index 0, in step with the count above; other indexes give null.
MCM* fxenv_mcm(GenericMachine*, int i) { return current && i == 0 ? &current->mcm : nullptr; }
