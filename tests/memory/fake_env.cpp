// The fake neighbours of the memory system for its unit tests.
#include "fake_env.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "isa/operands.h"

// State of the machine that all fakes share: memory, address ranges, triggers and logs. What
// belongs to one thread is kept in its FakeThread and reached through fake(T). This object
// outlives each test, so a test has to call reset() before it relies on any of it.
FakeWorld world;

// Returns the host memory of the 4 KB page that holds pa, making a zeroed one at first use. It
// does not ask whether pa is RAM; callers that care check the ranges first. The result points to
// the start of the page, not to pa, and is valid until reset().
uint8_t* FakeWorld::page(uint64_t pa) {
  uint64_t p = pa & ~0xFFFull;
  auto it = pages.find(p);
  if (it == pages.end()) {
    // Page alignment keeps the low 12 bits of host and real addresses equal.
    auto* mem = static_cast<uint8_t*>(aligned_alloc(4096, 4096));
    memset(mem, 0, 4096);
    it = pages.emplace(p, std::unique_ptr<uint8_t, FreePage>(mem)).first;
  }
  return it->second.get();
}

// Ranges are half open: with the default {0, 0x100000}, 0xFFFFF is RAM and 0x100000 is not.
bool FakeWorld::is_ram(uint64_t pa) const {
  for (auto& r : ram)
    if (pa >= r.first && pa < r.second) return true;
  return false;
}

bool FakeWorld::is_device(uint64_t pa) const {
  for (auto& r : devices)
    if (pa >= r.first && pa < r.second) return true;
  return false;
}

bool FakeWorld::is_backed(uint64_t pa) const {
  for (auto& r : backed)
    if (pa >= r.first && pa < r.second) return true;
  return false;
}

void FakeWorld::reset() {
  // Frees the host pages, so pointers obtained from page() earlier must not be used afterwards.
  pages.clear();
  // The first megabyte, and 64 KB on each side of the 4 GB line, so that accesses can run across
  // the 32-bit boundary.
  ram = {{0, 0x100000}, {0xFFFF0000ull, 0x100010000ull}};
  devices = {{0xF0000000ull, 0xF0001000ull}};
  backed.clear();
  device_log.clear();
  flushed.clear();
  checkers = 0;
  cc_log.clear();
  // A low bound above the high bound means that no trigger is armed.
  trigger_lo = ~0ull;
  trigger_kind = 0;
  trigger_hi = 0;
  stop = 0;
  // The watch matches on equality, so this value leaves just an access at the very last address to
  // hit it.
  dawr = ~0ull;
  thread0 = nullptr;
  standalone_machine = 0;
  translation_cache = false;
  for (auto& d : debug) d = false;
  out.clear();
  errors.clear();
  warnings.clear();
}

// Replaces the whole thread without freeing what its pointers refer to; tables from an earlier use
// must be released first.
void fake_thread_init(ThreadState* T) {
  *fake(T) = FakeThread{};
  // IR and DR are clear, so accesses run in real mode until a test sets them.
  fake(T)->regs[MREG_MSR] = MEM_MSR_SF | MEM_MSR_HV;
  fake(T)->regs[MREG_SIM_CTRL1] = 0x4228301710000000ull;
  fake(T)->regs[MREG_LPCR] = 0x4;  // LPES[1]
}

void fake_iop_init(IOPDesc* iop, ThreadState* T) {
  *iop = IOPDesc{};
  iop->T = T;
  iop->data_axd = INITIAL_AXD;
  iop->addr_axd = INITIAL_AXD;
  // The back pointers have to follow the two INITIAL_AXD assignments, which overwrite the entire
  // AXD.
  iop->data_axd.iop = iop;
  iop->addr_axd.iop = iop;
}

// Replaces the set of types; it does not add to it, and an empty list makes the access plain
// again. Each type is one bit, for example type 3 sets 0x8, which mem_iop_has_type tests.
void fake_set_type(IOPDesc* iop, std::initializer_list<mem_it> flags) {
  iop->type_flags = 0;
  for (mem_it f : flags) iop->type_flags |= 1u << f;
}

uint8_t fake_peek(uint64_t pa) { return world.page(pa)[pa & 0xFFF]; }
void fake_poke(uint64_t pa, uint8_t v) { world.page(pa)[pa & 0xFFF] = v; }

namespace {
// Texts longer than 8191 characters are cut at the end of the buffer.
std::string vformat(const char* f, va_list ap) {
  char buf[8192];
  vsnprintf(buf, sizeof buf, f, ap);
  return buf;
}
// Notes an interrupt twice: its subtype on the instruction, where the code under test looks for
// pending exceptions, and the full record on the thread, where tests look. Without an instruction
// nothing is noted.
void record(IOPDesc* iop, RecordedInterrupt r) {
  if (iop) {
    iop->attached.push_back(r.subtype);
    if (iop->T) fake(iop->T)->interrupts.push_back(r);
  }
}
}  // namespace

ThreadState* mem_iop_thread(IOPDesc* iop) { return iop->T; }
AXD* mem_iop_data_axd(IOPDesc* iop) { return &iop->data_axd; }
AXD* mem_iop_addr_axd(IOPDesc* iop) { return &iop->addr_axd; }
int mem_iop_has_exception(IOPDesc* iop) { return !iop->attached.empty(); }
// 0 stands for no exception but is also a possible subtype, so mem_iop_has_exception has to be
// asked to tell them apart.
uint32_t mem_iop_first_exception_subtype(IOPDesc* iop) {
  return iop->attached.empty() ? 0 : iop->attached[0];
}
// Clears the instruction's list; the thread's record of interrupts keeps its entries.
void mem_iop_discard_exceptions(IOPDesc* iop) { iop->attached.clear(); }
void mem_iop_set_partially_executed(IOPDesc* iop) { iop->partially = 1; }
int mem_iop_has_type(IOPDesc* iop, mem_it f) { return (iop->type_flags >> f) & 1; }
uint32_t mem_iop_idata_length(IOPDesc* iop) { return iop->idata_length; }
uint32_t mem_iop_instbody(IOPDesc* iop) { return iop->instbody; }
const char* mem_iop_mnemonic(IOPDesc*) { return nullptr; }
uint32_t mem_iop_touch_hint(IOPDesc* iop) { return OperandsOf<II_dcbt>{iop->instbody}.th(); }
int mem_iop_cached_fpscr(IOPDesc*, uint64_t*) { return 0; }
PowerPCException* mem_iop_exceptions(IOPDesc*) { return nullptr; }
// There is one scratch instruction for all threads, and each call wipes it, so a result must not
// be kept across another call.
IOPDesc* mem_temp_iop(ThreadState* T) {
  static IOPDesc scratch;
  fake_iop_init(&scratch, T);
  return &scratch;
}

uint64_t mem_read_reg(ThreadState* T, mem_reg r) { return fake(T)->regs[r]; }
uint64_t mem_peek_reg(ThreadState* T, mem_reg r) { return fake(T)->regs[r]; }
void mem_peek_regs(ThreadState* T, const mem_reg* regs, int n, uint64_t* out) {
  for (int i = 0; i < n; i++) out[i] = mem_peek_reg(T, regs[i]);
}
uint64_t mem_real_mode_mask(ThreadState* T) { return fake(T)->real_mode_mask; }
void mem_note_page_size(ThreadState*, bool, bool, unsigned) {}
int mem_option(ThreadState* T, mem_po o) { return fake(T)->options[o]; }
int mem_standalone_mode(ThreadState* T) { return fake(T)->standalone; }
int mem_machine_mode(ThreadState* T) { return fake(T)->mode; }
// The handle is just the address of world in disguise. It may be passed around and compared, but
// never used as a real machine object.
GenericMachine* mem_thread_machine(ThreadState*) {
  return reinterpret_cast<GenericMachine*>(&world);
}
MemoryMap* mem_thread_memory_map(ThreadState*) { return nullptr; }
int mem_store_gate_idle(ThreadState*) { return 1; }
// The thread serves as its own MCM, which is why the mem_mcm_ slot functions can cast the handle
// straight back to a FakeThread.
MCM* mem_thread_mcm(ThreadState* T) { return reinterpret_cast<MCM*>(T); }
ThreadState* mem_machine_thread0(GenericMachine*) { return world.thread0; }
int mem_machine_is_standalone(GenericMachine*) { return world.standalone_machine; }
uint32_t mem_thread_cur_pid(ThreadState* T) { return fake(T)->cur_pid; }
void mem_delay_job(ThreadState* T) { fake(T)->delays++; }
const char* mem_thread_name(ThreadState*) { return "0:0:0"; }
int mem_thread_name_needed(ThreadState*) { return 0; }
IOPDesc* mem_thread_curinst(ThreadState* T) { return fake(T)->curinst; }
// Hands back the previous instruction so that the caller can restore it when done.
IOPDesc* mem_thread_swap_curinst(ThreadState* T, IOPDesc* iop) {
  IOPDesc* old = fake(T)->curinst;
  fake(T)->curinst = iop;
  return old;
}
void mem_disassemble(IOPDesc*, char* buf, int size) { snprintf(buf, (size_t)size, "nop"); }
const char* mem_time_string(ThreadState*) { return "0"; }
uint32_t mem_thread_id_in_core(ThreadState* T) { return fake(T)->id_in_core; }
uint32_t mem_thread_id_in_machine(ThreadState* T) { return fake(T)->id_in_core; }
uint32_t mem_thread_obj_id(ThreadState*) { return 1; }
uint64_t mem_thread_instruction_number(ThreadState*) { return 0; }
uint32_t mem_threads_in_htm_mode(ThreadState* T) { return (uint32_t)fake(T)->htm_threads; }
void mem_set_pending_write_value(ThreadState* T, uint64_t v) { fake(T)->pending_write = v; }
uint64_t mem_current_tick(ThreadState* T) { return fake(T)->tick; }
int mem_in_chunky_mode(ThreadState* T) { return fake(T)->chunky; }
// Counts the call and ends chunky mode, so code that syncs and then asks mem_in_chunky_mode sees
// 0.
void mem_sync_time(ThreadState* T, const char*) {
  fake(T)->syncs++;
  fake(T)->chunky = 0;
}
Xlate_Debug* mem_thread_xlate_debug(ThreadState* T) { return fake(T)->xlate_debug; }
Xlate_Cache** mem_thread_xlate_cache(ThreadState* T) { return &fake(T)->xlate_cache; }
int mem_translation_cache_setting(ThreadState*) { return world.translation_cache ? 1 : 0; }
int mem_page_table_listeners() { return 0; }
// Points at the live tick, so a test's later change of T.tick is seen through a pointer taken
// earlier.
const uint64_t* mem_clock(ThreadState* T) { return &fake(T)->tick; }
void mem_reset_fetch_axd(IOPDesc* iop, EA pc) {
  iop->addr_axd.ea = pc;
  iop->addr_axd.length = 4;
  iop->addr_axd.func = MMU_IFETCH;
}
// Plain means that none of the listed types is set, so an instruction with no type at all is
// plain.
int mem_iop_plain_access(IOPDesc* iop) {
  for (mem_it f : {MIT_CACHE, MIT_COPY_PASTE, MIT_AMO_LOAD_STORE, MIT_LOAD_STORE_FLOAT_PAIR,
                   MIT_LARX_STCX, MIT_VSX_VMX_LD_ST_L, MIT_LXVDSX, MIT_VMX_LD_ST_LFT,
                   MIT_VMX_LD_ST_RHT, MIT_DCBZ, MIT_LOAD_STORE_MULTIPLE, MIT_LOAD_STORE_STRING,
                   MIT_LOAD_STORE_Q, MIT_COPROCESSOR_ST, MIT_CACHE_INHIB_LOAD_STORE})
    if (mem_iop_has_type(iop, f)) return 0;
  return 1;
}
// Judged by the address given, which should be the start of a page. Devices get nullptr even when
// host memory backs them, unlike in mem_resolve.
uint8_t* mem_plain_ram_page(ThreadState*, PA page) {
  return world.is_ram(page) ? world.page(page) : nullptr;
}
int mem_device_address(ThreadState*, PA pa) { return world.is_device(pa) ? 1 : 0; }
// An ERAT whose table was not set up counts as absent: the count is 0 and the result nullptr. That
// is how a test without ERAT_Init runs the front end with no ERAT in the way.
ERAT_Struct* mem_core_erats(ThreadState* T, int is_instruction, uint32_t* n) {
  ERAT_Struct* e = is_instruction ? &fake(T)->ierat : &fake(T)->derat;
  *n = e->ERAT_Table ? 1 : 0;
  return *n ? e : nullptr;
}
void mem_processor_erat_config(ProcessorState*, int is_instruction, const char** name,
                               uint64_t* large, uint64_t* mask) {
  *name = "0:0";
  *large = 0;
  *mask = is_instruction ? 0x50000000000040A0ull : 0x5000000000004090ull;
}
void mem_erat_trigger(ThreadState*, ERAT_Struct*, const char* text) {
  world.out += std::string(text) + "\n";
}
emat_s** mem_thread_emats(ThreadState* T) { return fake(T)->emats; }
int* mem_thread_emat_needs(ThreadState* T) { return &fake(T)->emat_needs; }
uint32_t mem_thread_htm_doomed(ThreadState*) { return 0; }
uint32_t mem_thread_htm_number(ThreadState*) { return 0; }
// Goes to the thread's record directly and attaches nothing to an instruction, unlike
// mem_interrupt_htm_op_failure, which uses the same kind, 102.
void mem_htm_record_failure(ThreadState* T, uint64_t cause, uint64_t, int, int, uint64_t) {
  fake(T)->interrupts.push_back({102, 0, 0, (uint32_t)cause, 0});
}
uint32_t mem_machine_thread_count(ThreadState*) { return 1; }
uint64_t* mem_machine_turbo_xlimit(ThreadState* T) { return &fake(T)->turbo_xlimit; }
ThreadState* mem_machine_thread(ThreadState* T, uint32_t i) { return i == 0 ? T : nullptr; }
void** mem_mcm_ipt_slot(MCM* mcm) { return &reinterpret_cast<FakeThread*>(mcm)->ipt; }
void** mem_mcm_segtab_slot(MCM* mcm) { return &reinterpret_cast<FakeThread*>(mcm)->segtab; }
GenericMachine* mem_mcm_machine(MCM*) { return reinterpret_cast<GenericMachine*>(&world); }

// Builds the value big-endian, one byte at a time, so it may cross pages: bytes 12 34 give 0x1234.
// A device byte reads as 0xEE, so four of them give 0xEEEEEEEE. If any byte is neither RAM nor
// device the read fails and *value is left as it was.
int mem_map_read(ThreadState*, PA pa, int length, uint64_t* value, int) {
  uint64_t v = 0;
  for (int i = 0; i < length; i++) {
    uint64_t a = pa + (uint64_t)i;
    if (world.is_device(a)) {
      v = (v << 8) | 0xEE;
      continue;
    }
    if (!world.is_ram(a)) return 0;
    v = (v << 8) | fake_peek(a);
  }
  *value = v;
  return 1;
}

int mem_map_write(ThreadState*, PA pa, int length, uint64_t value, int) {
  // Every byte is checked before the first is stored, so a failing write changes nothing.
  for (int i = 0; i < length; i++)
    if (!world.is_ram(pa + (uint64_t)i) && !world.is_device(pa + (uint64_t)i)) return 0;
  // The first byte decides. A device write is logged as one entry with the whole value, and no
  // memory changes.
  if (world.is_device(pa)) {
    world.device_log.push_back({pa, value});
    return 1;
  }
  // Stores from the last byte back, taking the low byte each time: 0x1234 with length 2 puts 0x34
  // at pa + 1, then 0x12 at pa.
  for (int i = length - 1; i >= 0; i--) {
    fake_poke(pa + (uint64_t)i, (uint8_t)value);
    value >>= 8;
  }
  return 1;
}

// Gives the start of the host page, without the offset of pa, whereas mem_ram_direct includes the
// offset.
uint8_t* mem_resolve(ThreadState*, PA pa) {
  return world.is_ram(pa) || world.is_backed(pa) ? world.page(pa) : nullptr;
}
// Refuses in every mode above MEM_MODE_SIMPLE. Host pages are separate blocks, so the pointer may
// be followed no further than the end of pa's own page.
uint8_t* mem_ram_direct(ThreadState* T, PA pa, uint64_t length) {
  if (fake(T)->mode > MEM_MODE_SIMPLE || !world.is_ram(pa) || !world.is_ram(pa + length - 1))
    return nullptr;
  return world.page(pa) + (pa & 0xFFF);
}
void mem_flush_translated_pages(ThreadState*, PA pa, uint64_t length) {
  world.flushed.push_back({pa, length});
}
int mem_access_checkers(ThreadState*) { return world.checkers; }
void mem_cc_check_access(ThreadState*, PA pa, int kind) {
  world.cc_log.push_back({pa, (uint64_t)kind});
}
// Kind 99 marks a page check in the log that it shares with mem_cc_check_access.
void mem_page_check(ThreadState*, AXD* axd) { world.cc_log.push_back({axd->pa, 99}); }
int mem_htm_read(IOPDesc*, AXD*, uint64_t*) { return 0; }
int mem_htm_write(IOPDesc*, AXD*, uint64_t) { return 0; }

uint32_t mem_stop_flag() { return world.stop; }
// Hits when the access and the closed range trigger_lo to trigger_hi overlap and the kind is the
// same. With both bounds at 0x1003, four bytes at 0x1000 end at 0x1003 and hit, while three do
// not. A length of 0 or less counts as one byte.
int mem_trigger_check(ThreadState*, uint64_t address, int length, int kind, uint32_t, int fire) {
  if (kind != world.trigger_kind) return 0;
  uint64_t last = address + (uint64_t)(length > 0 ? length : 1) - 1;
  if (world.trigger_lo > world.trigger_hi || last < world.trigger_lo || address > world.trigger_hi)
    return 0;
  // Without fire the call is a mere question and leaves the stop flag alone.
  if (fire) world.stop |= 0x20;
  return 1;
}
// Tells whether any byte of the page could hit: for a watch at 0x1234, page 0x1000 qualifies since
// 0x1FFF is not below it and 0x1000 is not above it. Kind 1 compares the effective address, other
// kinds the real one, and an address of all ones never matches.
bool mem_trigger_watches_page(ThreadState*, EA ea, PA pa, bool fetch) {
  if (fetch || world.trigger_lo > world.trigger_hi) return false;
  uint64_t a = world.trigger_kind == 1 ? ea : pa;
  return a != ~0ull && (a | 0xFFF) >= world.trigger_lo && (a & ~0xFFFull) <= world.trigger_hi;
}
// Changes with the fake trigger.
uint32_t mem_trigger_generation(ThreadState*) {
  // The different weights make moving one bound by one change the number: 3 for the low bound, 5
  // for the high one.
  return (uint32_t)(world.trigger_lo * 3 + world.trigger_hi * 5 + (uint64_t)world.trigger_kind);
}
// Compares the start address alone, so an access that begins below the watched address and runs
// over it does not match.
int mem_check_dawr(IOPDesc* iop, EA ea, AXD* axd, int) {
  if (ea != world.dawr) return 0;
  record(iop, {200, ea, axd->func, 0, 0});
  return 1;
}
int mem_reject_foreign(uint32_t, IOPDesc*, AXD*, PA, uint32_t*) { return 0; }

// The kind is kept as its own number. Interrupts that have a function of their own are recorded
// under 100 to 104, and a watch match under 200, for tests to tell them apart.
void mem_interrupt(mem_int kind, IOPDesc* iop, AXD*, EA address, uint32_t func, uint32_t subtype) {
  record(iop, {(int)kind, address, func, subtype, 0});
}
void mem_interrupt_radix(IOPDesc* iop, AXD* axd, uint32_t flags, uint32_t subtype, uint64_t dsisr,
                         EA address, int) {
  // With exceptions suppressed nothing is recorded. If the status is wanted too, it goes to the
  // parent AXD when there is one, and the first failure stays, since a status that is already set
  // is not overwritten.
  if (flags & ADRX_NOEXCEPTION) {
    AXD* top = axd->ParentAXD ? axd->ParentAXD : axd;
    if ((flags & ADRX_SAVE_XLATE_STATUS) && top->xlatestatus.mmu_status == 0) {
      top->xlatestatus.mmu_status = MMU_EXCEPTION;
      top->xlatestatus.exception_subtype = subtype;
    }
    return;
  }
  record(iop, {101, address, 0, subtype, dsisr});
}
int mem_interrupt_radix_asdr(IOPDesc* iop, AXD* axd, uint32_t flags, uint32_t subtype,
                             uint64_t dsisr, EA address, AXD*, int host_level, int) {
  // Reports whether an interrupt was really attached by comparing the list's size, so a call with
  // ADRX_NOEXCEPTION returns 0. The instruction must not be null here, although record would
  // accept that.
  size_t before = iop->attached.size();
  mem_interrupt_radix(iop, axd, flags, subtype, dsisr, address, host_level);
  return iop->attached.size() > before ? 1 : 0;
}
void mem_interrupt_bad_address(IOPDesc* iop, PA pa, int is_write) {
  record(iop, {100, pa, (uint32_t)is_write, 0, 0});
}
void mem_interrupt_htm_op_failure(IOPDesc* iop, uint64_t cause, uint64_t, int, int) {
  record(iop, {102, 0, 0, (uint32_t)cause, 0});
}

bool mem_memory_kept_until_exit(void) { return false; }

// Each call adds one complete string, so tests can check both the number of errors and their exact
// text.
void mem_error(const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  world.errors.push_back(vformat(f, ap));
  va_end(ap);
}
// Has to end the process, because callers do not expect it to return. The text goes to stderr, as
// world is lost with the process.
void mem_panic(const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  std::string s = vformat(f, ap);
  va_end(ap);
  fprintf(stderr, "panic: %s\n", s.c_str());
  abort();
}
void mem_warning(int, const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  world.warnings.push_back(vformat(f, ap));
  va_end(ap);
}
// Appends the text as it is, whereas the trigger functions add a newline to theirs.
void mem_print(const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  world.out += vformat(f, ap);
  va_end(ap);
}
int mem_debug_on(mem_dbg flag) { return world.debug[flag]; }
const char* mem_print_header(ThreadState*) { return ""; }

TLB* mem_core_tlb(ThreadState* T) { return fake(T)->tlb; }
uint64_t mem_tlb_add_msr_check_bits(ThreadState* T) { return fake(T)->tlb_add_msr_check_bits; }
void mem_tlb_trigger(TLB*, const char* text) { world.out += std::string(text) + "\n"; }
void mem_trace_tlbie(uint64_t) {}
void mem_event_rtpte(IOPDesc*, AXD*) {}

// Segments, hashed page table and storage keys.
int mem_hash_option(ThreadState* T, mem_hpo o) { return fake(T)->hash_options[o]; }
// Without an SLB the entry count is 0 as well, so a loop over the entries does nothing.
SLB* mem_thread_slb(ThreadState* T, int* entries) {
  *entries = fake(T)->slb ? fake(T)->slb_entries : 0;
  return fake(T)->slb;
}
uint32_t mem_storage_keys(ThreadState* T) { return fake(T)->storage_keys; }
uint64_t mem_erat_add_msr_check_bits(ThreadState*) { return 0; }
uint64_t mem_pteg_search_mask(ThreadState*) { return ~0ull; }
void mem_event_pte(IOPDesc*, PA, uint64_t, uint64_t) {}
void mem_pte_load_trigger(ThreadState*, EA, PA) {}
void mem_clear_reservation(ThreadState* T) { fake(T)->reservation_cleared++; }
int mem_iop_has_softpatch_exception(IOPDesc*) { return 0; }
void mem_interrupt_key(IOPDesc* iop, AXD*, EA address, uint32_t func, uint32_t dsisr, uint64_t) {
  record(iop, {103, address, func, 0, dsisr});
}
// srr1 takes the place that holds dsisr in the radix and key records.
void mem_interrupt_machine_check_dar(IOPDesc* iop, EA dar, uint64_t srr1, int, uint32_t,
                                     uint32_t subtype) {
  record(iop, {104, dar, 0, subtype, srr1});
}

// The translator as the frame table sees it: no translations are made here.
xframe_s* xframe_new(MCM*, frame_s*, int, int, int, uint32_t) { return nullptr; }
void xframe_free(xframe_s*) {}
bool code_arena_bulk_begin(void) { return false; }
void code_arena_bulk_end(bool) {}
int turbo_mcm_in_pturbo(MCM*) { return 0; }
uint32_t turbo_mcm_minimum(MCM*) { return 20; }
extern "C" void pturbo_zap_all_threads_now(const char*) {}
extern "C" void sim_do_warning(int, const char*, ...) {}
// The ERATs' tables: zeroed heap blocks here.
extern "C" void* pelko_zalloc_table(uint64_t size, const char*, const char*, int) {
  // Memory comes zeroed from the heap, so it has to be released through pelko_free_table, which
  // calls free.
  return calloc(1, size);
}
extern "C" void pelko_free_table(void* pointer, const char*, int) { free(pointer); }
extern "C" void pelko_pointer_region_add(void*, size_t) {}
extern "C" void pelko_pointer_region_remove(void*, size_t) {}
