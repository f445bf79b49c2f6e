// What the memory system needs of its neighbours (threads, registers,
// processor options, the memory map, triggers, interrupts, messages), as one
// narrow set of calls. The translation and access code of this folder uses
// only these; mem_env.cpp binds them to the owning subsystems, so the rest of
// the folder depends on no other subsystem's record layout.
#pragma once

#include <cstdint>

#include "memory/translate.h"

struct Xlate_Debug;
struct ERAT_Struct;
struct emat_s;
struct MCM;
struct MemoryMap;
struct PowerPCException;
struct ProcessorState;
struct TLB;
struct Xlate_Cache;

// Registers read by the translation (all through their register cells).
enum mem_reg : uint32_t {
  MREG_MSR = 0,
  MREG_LPCR,
  MREG_HRMOR,
  MREG_URMOR,
  MREG_SMFCTRL,
  MREG_LPIDR,  // of the thread's partition processor
  MREG_PIDR,
  MREG_PTCR,
  MREG_SDR1,
  MREG_SIM_CTRL,
  MREG_SIM_CTRL1,
  MREG_PC,
  MREG_AMR,
  MREG_IAMR,
  MREG_COUNT,
};

// Processor options the memory system tests.
enum mem_po : uint32_t {
  MPO_RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION = 0,
  MPO_WRITE_THRU_LSWD_ARX,
  MPO_CACHE_INHIBITED_LSWD_ARX,
  MPO_CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI,
  MPO_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION,
  MPO_LOADS_STORES_CROSSING_OPERAND_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION,
  MPO_LOADS_STORES_CROSSING_4K_BOUNDING_SAME_WIMG_ONLY,
  MPO_INHIBITED_MEMORY_MUST_BE_ALIGNED,
  MPO_UNCACHED_FLOAT_DOUBLE_MUST_BE_ALIGNED,
  MPO_POWERPC_V2,
  MPO_POWERPC_V206,
  MPO_LOAD_ALGEBRAIC_MUST_BE_CACHE_ENABLED,
  MPO_ALLOW_UNALIGNED_LD_ST_MULT,
  MPO_LPES_1_REMOVED,
  MPO_NIVRA_VIRTUAL_REAL_MODE,
  MPO_SUPPORTS_WIMG_M_BIT,
  MPO_SUPPORTS_WIMG_W_BIT,
  MPO_SUPPORTS_RMSC,
  MPO_LUMET_VMX,
  MPO_IGNORE_ERATS_FOR_HULVEK,
  MPO_PP_IS_3_BITS,
  MPO_NIVRA_RADIX,
  MPO_IGNORE_TLBS_FOR_HULVEK,
  MPO_CHECK_FOR_STALE_TLB_ENTRIES,
  MPO_LPCR_HR_SHOULD_MATCH_PATE_HR,
  MPO_SLB_1M,
  MPO_COUNT,
};

// Instruction type flags the alignment rules and the transactional model test.
enum mem_it : uint32_t {
  MIT_LOAD = 0,
  MIT_STORE,
  MIT_CACHE,
  MIT_FLOAT,
  MIT_VSX,
  MIT_VMX32,
  MIT_VMX128,
  MIT_VECTOR,
  MIT_COPY_PASTE,
  MIT_AMO_LOAD_STORE,
  MIT_LOAD_STORE_FLOAT_PAIR,
  MIT_LARX_STCX,
  MIT_VSX_VMX_LD_ST_L,
  MIT_LXVDSX,
  MIT_VMX_LD_ST_LFT,
  MIT_VMX_LD_ST_RHT,
  MIT_DCBZ,
  MIT_LOAD_STORE_MULTIPLE,
  MIT_LOAD_STORE_STRING,
  MIT_LOAD_STORE_Q,
  MIT_COPROCESSOR_ST,
  MIT_ALGEBRAIC,
  MIT_CACHE_INHIB_LOAD_STORE,
  MIT_TM,
  MIT_COUNT,
};

// Debug classes the memory system prints under.
enum mem_dbg : uint32_t {
  MDBG_XLATE_EXTENDED = 0,
  MDBG_XLATE_EXTENDED_PRINT,
  MDBG_MEM_REFS,
  MDBG_HULVEK,
  MDBG_EMAT_DETAILS,
  MDBG_EMAT_RADIX,
  MDBG_HTM,
  MDBG_COUNT,
};

// Simulation modes as the machine numbers them.
enum : int {
  MEM_MODE_TURBO = 1,
  MEM_MODE_TURBO_PERF = 2,
  MEM_MODE_PTURBO = 3,
  MEM_MODE_SIMPLE = 6,
  MEM_MODE_WARMUP = 7,
  MEM_MODE_TURBO_WARMUP = 9,
  MEM_MODE_FULL = 10,
  MEM_MODE_CACHE = 11,
  MEM_MODE_CYCLE = 12,
};

// Interrupt kinds the memory system queues.
enum mem_int : uint32_t {
  MINT_ALIGNMENT = 0,   // (address, kind, subtype)
  MINT_DSI_ACCESS,      // interrupt_DataStorageAccess
  MINT_DSI_PROTECTION,  // interrupt_DataStorageProtection
  MINT_DSI_SEGMENT,     // interrupt_DataStorageSegmentFault
  MINT_ISI,             // interrupt_InstStorage_ISI
  MINT_RADIX_FAULT,     // interrupt_StoragePageFaultRadix
  MINT_PAGE_FAULT,      // interrupt_DataStoragePageFault (subtype unused)
  MINT_COUNT,
};

// Exception type numbers used for xlatestatus.
enum : uint32_t {
  MEM_EXCPT_DATA_STORAGE = 9,
  MEM_EXCPT_INSTRUCTION_STORAGE = 16,
  MEM_EXCPT_DATA_SEG_FAULT = 15,
};

// --- the instruction record ----------------------------------------------
ThreadState* mem_iop_thread(IOPDesc* iop);
AXD* mem_iop_data_axd(IOPDesc* iop);
AXD* mem_iop_addr_axd(IOPDesc* iop);
int mem_iop_has_exception(IOPDesc* iop);
// Subtype of the first interrupt queued on the record, 0 when none.
uint32_t mem_iop_first_exception_subtype(IOPDesc* iop);
void mem_iop_discard_exceptions(IOPDesc* iop);
void mem_iop_set_partially_executed(IOPDesc* iop);
int mem_iop_has_type(IOPDesc* iop, mem_it flag);
uint32_t mem_iop_idata_length(IOPDesc* iop);
uint32_t mem_iop_instbody(IOPDesc* iop);
// The mnemonic of the record's instruction (null before decoding).
const char* mem_iop_mnemonic(IOPDesc* iop);
// The TH field of a data-cache touch (dcbt, dcbtst).
uint32_t mem_iop_touch_hint(IOPDesc* iop);
// The FPSCR the instruction cached into *value; 0 when it cached none.
int mem_iop_cached_fpscr(IOPDesc* iop, uint64_t* value);
// The interrupts queued on the record, first first (null when none).
PowerPCException* mem_iop_exceptions(IOPDesc* iop);
// A scratch no-op record of T (one per host thread), freshly initialised.
IOPDesc* mem_temp_iop(ThreadState* T);

// --- the thread and its processor ------------------------------------------
uint64_t mem_read_reg(ThreadState* T, mem_reg reg);  // fires read triggers
uint64_t mem_peek_reg(ThreadState* T, mem_reg reg);  // no triggers
// out[i] = mem_peek_reg(T, regs[i]) for the n registers, in one call.
void mem_peek_regs(ThreadState* T, const mem_reg* regs, int n, uint64_t* out);
uint64_t mem_real_mode_mask(ThreadState* T);
// Notes that T's processor translated with a page of 2^bits bytes, in its
// record of host page sizes, of guest page sizes, or both.
void mem_note_page_size(ThreadState* T, bool host, bool guest, unsigned bits);
int mem_option(ThreadState* T, mem_po option);
int mem_standalone_mode(ThreadState* T);
int mem_machine_mode(ThreadState* T);
GenericMachine* mem_thread_machine(ThreadState* T);
// The memory map of the thread's chip module (null without one).
MemoryMap* mem_thread_memory_map(ThreadState* T);
// 1 when a store of T need not pass the store-conditional gate of that map
// for the gate's sake: the mode is above the modelled ones, there is no map
// or gate, or the gate is idle.
int mem_store_gate_idle(ThreadState* T);
MCM* mem_thread_mcm(ThreadState* T);
ThreadState* mem_machine_thread0(GenericMachine* M);
int mem_machine_is_standalone(GenericMachine* M);
uint32_t mem_thread_cur_pid(ThreadState* T);
// Delays the current event-kernel job by 10 ticks scaled by T's time domain.
void mem_delay_job(ThreadState* T);
const char* mem_thread_name(ThreadState* T);
// 1 when the machine has several processors or the processor several threads.
int mem_thread_name_needed(ThreadState* T);
// The record of the instruction the thread is interpreting (null when none).
IOPDesc* mem_thread_curinst(ThreadState* T);
// Sets the thread's current instruction record (null: register reads fire no
// triggers, as outside an instruction); returns the one it replaces.
IOPDesc* mem_thread_swap_curinst(ThreadState* T, IOPDesc* iop);
// Assembler text of the record's instruction into buf.
void mem_disassemble(IOPDesc* iop, char* buf, int size);
// The machine's simulated time as text.
const char* mem_time_string(ThreadState* T);
uint32_t mem_thread_id_in_core(ThreadState* T);
uint32_t mem_thread_id_in_machine(ThreadState* T);
uint32_t mem_thread_obj_id(ThreadState* T);
uint64_t mem_thread_instruction_number(ThreadState* T);
uint32_t mem_threads_in_htm_mode(ThreadState* T);
void mem_set_pending_write_value(ThreadState* T, uint64_t value);
uint64_t mem_current_tick(ThreadState* T);
int mem_in_chunky_mode(ThreadState* T);
void mem_sync_time(ThreadState* T, const char* why);
Xlate_Debug* mem_thread_xlate_debug(ThreadState* T);
// The core's ERATs of a kind (count in *n).
ERAT_Struct* mem_core_erats(ThreadState* T, int is_instruction, uint32_t* n);
// What ERAT_Init reads of the processor.
void mem_processor_erat_config(ProcessorState* P, int is_instruction, const char** name,
                               uint64_t* large_page, uint64_t* msr_mask);
// Hands an ERAT trigger text to the ERAT's Tcl procedure.
void mem_erat_trigger(ThreadState* T, ERAT_Struct* erat, const char* text);
emat_s** mem_thread_emats(ThreadState* T);
int* mem_thread_emat_needs(ThreadState* T);
uint32_t mem_thread_htm_doomed(ThreadState* T);
uint32_t mem_thread_htm_number(ThreadState* T);
void mem_htm_record_failure(ThreadState* T, uint64_t cause, uint64_t address, int exact, int reason,
                            uint64_t msr);
// The translator's time scale for "Thread" devices: number of threads of the machine.
uint32_t mem_machine_thread_count(ThreadState* T);
uint64_t* mem_machine_turbo_xlimit(ThreadState* T);
// Thread i of T's machine (the "Thread" devices), null past the end.
ThreadState* mem_machine_thread(ThreadState* T, uint32_t i);
// The frame-table and segment-table slots of a chip module's memory map.
void** mem_mcm_ipt_slot(MCM* mcm);
void** mem_mcm_segtab_slot(MCM* mcm);
GenericMachine* mem_mcm_machine(MCM* mcm);

// --- the translation cache (memory/xlate_cache.h) ----------------------------
// The thread's cache slot.
Xlate_Cache** mem_thread_xlate_cache(ThreadState* T);
// The machine's translation_cache setting.
int mem_translation_cache_setting(ThreadState* T);
// Whether plug-ins listen to the page-table events of the road.
int mem_page_table_listeners();
// The event kernel's clock of the thread's machine.
const uint64_t* mem_clock(ThreadState* T);
// The fetch descriptor's reset before an instruction (exec).
void mem_reset_fetch_axd(IOPDesc* iop, EA pc);
// 1 when the record's instruction accesses memory with no rule of its own
// (no string, multiple, quadword, atomic, reservation, cache-inhibited,
// cache, copy-paste, left/right vector or coprocessor access).
int mem_iop_plain_access(IOPDesc* iop);
// Host address of a 4 KB physical page served by plain RAM of the machine's
// memory map (one memory region covering the whole page), else null.
uint8_t* mem_plain_ram_page(ThreadState* T, PA page);
// 1 when a device of the machine's memory map serves the physical address
// (not a memory region, not the catch-all for addresses nothing serves).
int mem_device_address(ThreadState* T, PA pa);

// --- physical memory -------------------------------------------------------
// 1 when the map served the access, 0 when nothing is mapped there.
int mem_map_read(ThreadState* T, PA pa, int length, uint64_t* value, int with_effects);
int mem_map_write(ThreadState* T, PA pa, int length, uint64_t value, int with_effects);
// Host address of the 4 KB page holding pa, or null.
uint8_t* mem_resolve(ThreadState* T, PA pa);
// Host address of pa when it lies in a RAM region of the machine that may be
// written directly (mode SIMPLE or below), else null.
uint8_t* mem_ram_direct(ThreadState* T, PA pa, uint64_t length);
// Discards the translated code of every page in [pa, pa + length).
void mem_flush_translated_pages(ThreadState* T, PA pa, uint64_t length);
// Checkers of physical accesses the machine may enable: bit 1 the
// cache-contained checker, bit 2 the page cache-mode checker.
enum : int { MEM_CHECK_CACHE_CONTAINED = 1, MEM_CHECK_PAGE_CACHE_MODE = 2 };
int mem_access_checkers(ThreadState* T);
// The cache-contained check of an access (kind 1 fetch, 2 read, 4 write).
void mem_cc_check_access(ThreadState* T, PA pa, int kind);
// The page cache-mode check of an access.
void mem_page_check(ThreadState* T, AXD* axd);
// Transactional footprint accesses: 1 done, 0 failed.
int mem_htm_read(IOPDesc* iop, AXD* axd, uint64_t* value);
int mem_htm_write(IOPDesc* iop, AXD* axd, uint64_t value);

// --- triggers and stopping -------------------------------------------------
uint32_t mem_stop_flag();
// kind 0 real address, 1 effective address; fire as Trigger_Memory__Check_Addr.
int mem_trigger_check(ThreadState* T, uint64_t address, int length, int kind, uint32_t func,
                      int fire);
// Whether a trigger watches the 4K page: a memory trigger by effective
// address on page ea or by real address on page pa (pass ~0 to leave one
// out), or, for fetch, a real-address PC trigger on page pa.
bool mem_trigger_watches_page(ThreadState* T, EA ea, PA pa, bool fetch);
// Counts the changes of the triggers mem_trigger_watches_page looks at.
uint32_t mem_trigger_generation(ThreadState* T);
// Data address watchpoint: 1 on a match (its interrupt then queued).
int mem_check_dawr(IOPDesc* iop, EA ea, AXD* axd, int x);

// Foreign-memory refusal of a real address (0 when the access may go on;
// otherwise its status is in *status).
int mem_reject_foreign(uint32_t flags, IOPDesc* iop, AXD* axd, PA ra, uint32_t* status);

// --- interrupts --------------------------------------------------------------
void mem_interrupt(mem_int kind, IOPDesc* iop, AXD* axd, EA address, uint32_t func,
                   uint32_t subtype);
// Radix storage interrupt; under ADRX_NOEXCEPTION in flags it queues nothing
// (and notes the failure in xlatestatus with ADRX_SAVE_XLATE_STATUS).
void mem_interrupt_radix(IOPDesc* iop, AXD* axd, uint32_t flags, uint32_t subtype, uint64_t dsisr,
                         EA address, int host_level);
void mem_interrupt_bad_address(IOPDesc* iop, PA pa, int is_write);
void mem_interrupt_htm_op_failure(IOPDesc* iop, uint64_t cause, uint64_t pc, int exact, int reason);
// Radix storage interrupt whose ASDR comes from `asdr` (null: none); with
// asdr_undefined the queued record's ASDR is marked undefined. 1 when an
// interrupt record was queued.
int mem_interrupt_radix_asdr(IOPDesc* iop, AXD* axd, uint32_t flags, uint32_t subtype,
                             uint64_t dsisr, EA address, AXD* asdr, int host_level,
                             int asdr_undefined);

// --- radix walks and the TLB -------------------------------------------------
// The core's TLB (null when the processor has none).
TLB* mem_core_tlb(ThreadState* T);
// The processor's tlb_add_msr_check_bits.
uint64_t mem_tlb_add_msr_check_bits(ThreadState* T);
// Hands a TLB trigger text to the TLB's Tcl procedure.
void mem_tlb_trigger(TLB* tlb, const char* text);
// Hands a TLB invalidation's operand to the trace libraries.
void mem_trace_tlbie(uint64_t rb);
// The plug-in event of a finished host radix walk (first host walk and pa).
void mem_event_rtpte(IOPDesc* iop, AXD* axd);

// Whether the process is exiting with its memory kept: mappings are left for
// the system to take back.
bool mem_memory_kept_until_exit(void);

// --- messages ----------------------------------------------------------------
void mem_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void mem_panic(const char* format, ...) __attribute__((format(printf, 1, 2)));
void mem_warning(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void mem_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
int mem_debug_on(mem_dbg flag);
// The message header of a thread (time, thread name) for debug echoes.
const char* mem_print_header(ThreadState* T);

// MSR bits used throughout the folder.
enum : uint64_t {
  MEM_MSR_SF = 0x8000000000000000ull,
  MEM_MSR_HV = 0x1000000000000000ull,
  MEM_MSR_SLE = 0x0400000000000000ull,
  MEM_MSR_TS_MASK = 0x0000000600000000ull,
  MEM_MSR_TS_T = 0x0000000400000000ull,
  MEM_MSR_S = 0x0000000000400000ull,
  MEM_MSR_PR = 0x0000000000004000ull,
  MEM_MSR_IR = 0x0000000000000020ull,
  MEM_MSR_DR = 0x0000000000000010ull,
  MEM_MSR_LE = 0x0000000000000001ull,
};

// --- segments, hashed page table and storage keys ------------------------------
// Processor options of the hashed translation.
enum mem_hpo : uint32_t {
  MHPO_DEFINE_PAGE_SIZE_HID_LB = 0,
  MHPO_DEFINE_PAGE_SIZE_DURVAIN_FIXED,
  MHPO_DEFINE_PAGE_SIZE_MIREO_FIXED,
  MHPO_DEFINE_PAGE_SIZE_NIVRA_FIXED,
  MHPO_SLB_1M,
  MHPO_IGNORE_TLBS_FOR_HULVEK,
  MHPO_CHECK_FOR_STALE_TLB_ENTRIES,
  MHPO_TLBE_NOT_BACKED_BY_PTE_IS_STALE,
  MHPO_RFC2207_CHECK_TLB_R_BIT,
  MHPO_QUILLET_INSTRUCTION_FETCH,
  MHPO_SUPPRESS_PTE_RC_FOR_ISI,
  MHPO_SDR1_RELAXED_ALIGNMENT,
  MHPO_EARLY_XLATE_EXCEPTIONS_EXIT,
  MHPO_NIVRA_HALT_XLATE_NULL_PTE_QUEUED_EXCP,
  MHPO_DCB_OPS_SET_PTE_REFERENCE,
  MHPO_CONFIG_NO_WIMG_RC_CHANGE,
  MHPO_RESERVATION_LOST_WHEN_R_C_CHANGED,
  MHPO_COUNT,
};
int mem_hash_option(ThreadState* T, mem_hpo option);
// The thread's SLB and its number of entries (null and 0 when it has none).
SLB* mem_thread_slb(ThreadState* T, int* entries);
// The processor's number_of_storage_keys and ERAT_ADD_MSR_CHECK_BITS.
uint32_t mem_storage_keys(ThreadState* T);
uint64_t mem_erat_add_msr_check_bits(ThreadState* T);
// The machine configuration's PTEG_RA_search_mask.
uint64_t mem_pteg_search_mask(ThreadState* T);
// The plug-in event of one PTE read, and the machine's PTE_LOAD trigger.
void mem_event_pte(IOPDesc* iop, PA pa, uint64_t upper, uint64_t lower);
void mem_pte_load_trigger(ThreadState* T, EA ea, PA pa);
// Drops the thread's reservation.
void mem_clear_reservation(ThreadState* T);
// Whether a floating-point soft-patch interrupt is queued on the record.
int mem_iop_has_softpatch_exception(IOPDesc* iop);
// The storage-key interrupt (interrupt_DataStorageKey) and the machine check
// with a fault address (interrupt_MachineCheck_W_DAR; with_dsisr 0: none).
void mem_interrupt_key(IOPDesc* iop, AXD* axd, EA address, uint32_t func, uint32_t dsisr,
                       uint64_t srr1);
void mem_interrupt_machine_check_dar(IOPDesc* iop, EA dar, uint64_t srr1, int with_dsisr,
                                     uint32_t dsisr, uint32_t subtype);
// Exception type numbers the hashed road notes in xlatestatus.
enum : uint32_t {
  MEM_EXCPT_DATA_STORAGE_KEY = 10,
  MEM_EXCPT_DATA_PROTECTION = 11,
  MEM_EXCPT_INSTRUCTION_KEY = 17,
  MEM_EXCPT_INSTRUCTION_PROTECTION = 18,
};
