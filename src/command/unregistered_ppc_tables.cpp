// The fuller processor and thread display and set tables: besides the
// registered register commands they show and change single entries of the
// translation caches, the time base, the decrementer, the reservation, the
// cycles-per-instruction setting and instruction timings. No start-up path
// registers these tables yet; their builders are ready for one that does.
#include <strings.h>
#include <tcl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/object_cmds.h"
#include "exec/instr_table.h"
#include "fixedpoint/semantics.h"
#include "foundation/messages.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "machine/time_domain.h"
#include "memory/emat.h"
#include "memory/erat.h"
#include "memory/slb.h"
#include "memory/tlb.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

namespace {

// These handlers show and change processor and thread state: translation caches, time base,
// decrementer, reservation, instruction count and cycles-per-instruction setting. A handler
// resolves its selector to a thread or processor, and small helpers then turn index arguments into
// a pointer to the live entry, printing an error for a bad index. Displays and setters for the
// same item share these helpers. Several displays print a comma-separated line that the matching
// setter reads back, with the current values preloaded so that missing trailing fields keep what
// they had. The display rows for a processor are also added to the chip-module table, so changes
// to Add_CPU_Display_Cmds and Add_CPU_Set_Cmds reach both.
Selector* sel(void* s) { return static_cast<Selector*>(s); }

// An index: prefixed notation, text that is not a number reads as 0, then
// compared as a signed 32-bit number with 0 and the bound.
bool read_index(const char* text, int32_t bound, int32_t* index) {
  // The flag only satisfies the call. The range test below decides alone, so unreadable text
  // selects index 0.
  int ok = 0;
  *index = (int32_t)STRING2INT_rc(text, &ok);
  // The upper bound is exclusive: with a bound of 64, "0x3F" gives 63 and passes, while "64"
  // fails. A bound of 0 refuses every index. The parsed number is stored even when the test fails.
  return *index >= 0 && *index < bound;
}

// Plain pointer arithmetic with no check of its own; slb_arg tests the table and the range before
// calling it.
SLB* slb_of(ThreadState* t, int32_t i) { return reinterpret_cast<SLB*>(t->slb_table) + i; }

// The thread's SLB entry named by argv[1], or null with the index message.
SLB* slb_arg(ThreadState* t, Tcl_Interp* interp, const char** argv) {
  // Stays unset when the thread has no SLB table, since the test below stops before read_index
  // runs. That is why the error path parses the argument again instead of printing i.
  int32_t i;
  if (!t->slb_table || !read_index(argv[1], t->slb_entries, &i)) {
    int ok = 0;
    SIM_TCLPRINT(interp, "Error: (%s) : Invalid slb index found: %s (slb_index=%d)", argv[0],
                 argv[1], (int)(int32_t)STRING2INT_rc(argv[1], &ok));
    return nullptr;
  }
  return slb_of(t, i);
}

// The thread's instruction or data ERAT with its geometry.
struct EratView {
  // Null when the processor has no such array. The geometry fields are filled in regardless, so
  // this pointer has to be tested first.
  ERAT_Struct* erat;
  int32_t rows;
  int32_t cols;
  // Names the cache in error messages, which lets one set of helpers serve both kinds.
  const char* label;
};

// Gathers everything that differs between the instruction and data side, so the code after it
// needs no further case distinction.
EratView erat_of(ThreadState* t, bool instruction) {
  ProcessorState* p = t->processor;
  EratView v{nullptr, 0, 0, instruction ? "ierat" : "derat"};
  uint32_t n = instruction ? p->num_ierats : p->num_derats;
  ERAT_Struct* base = instruction ? p->ierats : p->derats;
  // Threads share the caches by the low bits of their number in the core: with 2 caches, thread 3
  // gives 3 & 1 = 1. The mask spreads threads over all caches only if n is a power of two.
  if (base && n) v.erat = &base[t->thread_id_in_core & (n - 1)];
  v.rows = instruction ? p->ierat_entries : p->derat_entries;
  v.cols = instruction ? p->ierat_depth : p->derat_depth;
  return v;
}

// Checks the cache, its count array and the row, in that order. The count commands need no more
// than this, and erat_entry adds the column check.
bool erat_row(const EratView& v, Tcl_Interp* interp, const char** argv, int32_t* row) {
  if (!v.erat || !v.erat->count || !read_index(argv[1], v.rows, row)) {
    SIM_TCLPRINT(interp, "Error: (%s): Invalid %s row:%s", argv[0], v.label, argv[1]);
    return false;
  }
  return true;
}

ERAT_Entry* erat_entry(const EratView& v, Tcl_Interp* interp, const char** argv) {
  int32_t row, col;
  if (!erat_row(v, interp, argv, &row)) return nullptr;
  // The column has its own bound and message. The entry table is tested here because erat_row has
  // only vouched for the count array.
  if (!v.erat->ERAT_Table || !read_index(argv[2], v.cols, &col)) {
    SIM_TCLPRINT(interp, "Error: (%s): Invalid %s col:%s", argv[0], v.label, argv[2]);
    return nullptr;
  }
  // Rows are laid out one after another, each taking 1 << colshift entries: with a colshift of 2,
  // row 3 and column 1 give entry 13. The row is widened first so that the shift is done in 64
  // bits.
  return &v.erat->ERAT_Table[((int64_t)row << v.erat->colshift) + col];
}

// This format and the scan format below list the same 19 fields in the same order, so a displayed
// line can be passed back to the setter. Change both together, along with the two argument lists.
#define ERAT_ENTRY_FORMAT \
  "0x%016lX,%d,%d,%d,%hd,0x%016lX,0x%016lX,%d,%d,%hd,%d,%hhd,%u,%d,%ldt,%hd,%hd,%d,%u"
// The letter t after the fifteenth field is literal text. A line without it stops the scan there,
// and the fields behind it are not read.
#define ERAT_ENTRY_SCAN "0x%lx,%d,%d,%d,%hd,0x%lx,0x%lx,%d,%d,%hd,%d,%hhd,%u,%d,%ldt,%hd,%hd,%d,%u"

// Prints the address description held in the entry first, then the entry's own five fields. Page
// offset bits and the function code exist in both places, so each appears twice, once from either
// source.
int erat_display_entry(void* s, Tcl_Interp* interp, const char** argv, bool instruction) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  ERAT_Entry* e = erat_entry(erat_of(t, instruction), interp, argv);
  if (!e) return 1;
  const AXD& a = e->axd;
  SIM_TCLPRINT(interp, ERAT_ENTRY_FORMAT, (unsigned long)a.ea, (int)a.length,
               (int)a.special_alignment, (int)a.func, (short)a.type, (unsigned long)a.pa,
               (unsigned long)a.vsid_unshifted, (int)a.wimg, (int)a.xsrc, (short)a.page_offset_bits,
               (int)a.RMT_class_id, (signed char)a.ks_kp_pp, (unsigned)a.AC, (int)a.crosses_page,
               (long)e->lastaccess, (short)e->page_offset_bits, (short)e->page_size_bits,
               (int)e->func, (unsigned)e->thread_id);
  return 0;
}

// Reads the fields of an ERAT entry line; fields the text does not supply keep
// their values.
void erat_set_entry(ERAT_Entry* e, const char* text) {
  AXD& a = e->axd;
  // The locals have the exact types the scan format expects, which differ from those of the stored
  // fields. Loading them with the current values is what makes missing fields keep theirs.
  unsigned long ea = a.ea, pa = a.pa, vsid = a.vsid_unshifted;
  int length = a.length, special = a.special_alignment, func = (int)a.func, wimg = (int)a.wimg,
      xsrc = (int)a.xsrc;
  short type = (short)a.type, axd_pob = a.page_offset_bits, pob = e->page_offset_bits,
        psb = e->page_size_bits;
  int rmt = a.RMT_class_id, crosses = a.crosses_page, efunc = (int)e->func;
  // The byte travels as a signed number: a stored 200 is displayed as -56, and the cast back to
  // uint8_t turns -56 into 200 again.
  signed char kkp = (signed char)a.ks_kp_pp;
  unsigned ac = a.AC, tid = e->thread_id;
  long last = (long)e->lastaccess;
  // The result is not examined. Scanning stops at the first field that does not fit, so a short
  // line changes only the leading fields, and a line with no match changes nothing.
  sscanf(text, ERAT_ENTRY_SCAN, &ea, &length, &special, &func, &type, &pa, &vsid, &wimg, &xsrc,
         &axd_pob, &rmt, &kkp, &ac, &crosses, &last, &pob, &psb, &efunc, &tid);
  // Each local is written back whether or not it was read; an untouched one returns the value
  // loaded above. Narrower fields keep only their low bits.
  a.ea = ea;
  a.length = (int16_t)length;
  a.special_alignment = (int16_t)special;
  a.func = (MMUFunction)func;
  a.type = (AXD_TYPE)type;
  a.pa = pa;
  a.vsid_unshifted = vsid;
  a.wimg = (WIMG_t)wimg;
  a.xsrc = (xsrc_e)xsrc;
  a.page_offset_bits = (uint8_t)axd_pob;
  a.RMT_class_id = rmt;
  a.ks_kp_pp = (uint8_t)kkp;
  a.AC = (uint8_t)ac;
  a.crosses_page = (uint8_t)crosses;
  e->lastaccess = (uint64_t)last;
  e->page_offset_bits = pob;
  e->page_size_bits = psb;
  e->func = (MMUFunction)efunc;
  e->thread_id = (uint16_t)tid;
}

// Null stands for both a missing processor and a processor without a TLB, so callers need a single
// test.
TLB* tlb_of(void* s) {
  ProcessorState* p = select_processor(sel(s));
  return p ? p->tlb : nullptr;
}

TLB_ENTRY_t* tlb_entry(TLB* tlb, Tcl_Interp* interp, const char** argv) {
  int32_t i;
  if (!read_index(argv[1], tlb->entries, &i)) {
    SIM_TCLPRINT(interp, "Error: (%s) : Invalid tlb index found:%s", argv[0], argv[1]);
    return nullptr;
  }
  // The result can be null even for an index in range, and callers test it before use.
  return TLB_FindIndexedMapping(tlb, i);
}

// Rewrites TLB entry n from a new PTE: the address from doubleword 0, L from
// its bit 0x4, the large-page flag from bit 0x1000 of doubleword 1 when L is
// set, the LPID from the top of doubleword 1.
void tlb_rewrite(Tcl_Interp* interp, TLB* tlb, int32_t n, PTE pte) {
  // Drops the low four bits and moves the rest up to page position: an upper word of 0x12345 gives
  // 0x1234, and then the address 0x1234000.
  uint64_t ea = (pte.upper >> 4) << 12;
  int L = (pte.upper & 0x4) ? 1 : 0;
  // Bit 0x1000 counts only together with L; without L the mapping is entered as not large,
  // whatever the lower word holds.
  uint32_t large = L && (pte.lower & 0x1000) ? 1 : 0;
  // Keeps five bits starting at bit 56, so a lower word of 0x0300000000000000 gives 3 and the
  // result lies between 0 and 31.
  uint32_t lpid = (uint32_t)((pte.lower >> 56) & 31);
  // Enters the mapping through the TLB's own function, with address and LPID taken from the new
  // words. Assigning the two words directly would leave the entry's separately stored tag and LPID
  // at their old values.
  TLB_AddIndexedMapping(tlb, (uint32_t)n, &pte, ea, lpid, 12, 28, large, 0);
  SIM_TCLPRINT(interp, "0x%016lX for index %d, ea = 0x%016lX, L=%d, lpid=%d",
               (unsigned long)pte.upper, (int)n, (unsigned long)ea, L, (int)lpid);
}

int cpi_show(Tcl_Interp* interp, ProcessorState* p) {
  // Zero is the stored form of "off"; PPC_CPI_ConfigCmd also turns negative input into it.
  if (p->cpi == 0)
    SIM_TCLPRINT(interp, "Processor %d: cpi is off", p->core_id);
  else
    SIM_TCLPRINT(interp, "Processor %d: cpi is %4.2f", p->core_id, (double)p->cpi);
  return 0;
}

// The reservation commands are meaningful only while reservations are kept
// per core, which the faster translating modes do not do.
bool reservation_mode_ok(ThreadState* t, Tcl_Interp* interp, const char* word) {
  // A thread without a machine passes, since there is no mode to object to. The limit matches the
  // one displayReservationCmd uses to report "on".
  if (t->M && t->M->current_mode > MODE_TURBO_WARMUP) {
    SIM_TCLPRINT(interp, "Error: (%s) : Only useful if core_based_reservation is set", word);
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Display commands

extern "C" int Display_cycles(void* s, Tcl_Interp* interp, int, const char**) {
  // Serves the chip-module table as well as the processor table, so it resolves the selector to a
  // machine and not to a processor.
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  uint64_t cycles = 0;
  // While the machine runs, the base domain supplies the count itself. Otherwise the count is
  // derived from the kernel's tick below.
  if (machine_running(m) && m->base_td) {
    cycles = TD_get_current_cycles(m->base_td);
  } else if (!m->sim) {
    // The error is reported, but the command still prints 0 cycles and succeeds.
    sim_do_error(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
  } else {
    uint64_t scale =
        m->base_td && m->base_td->ts_td.scale_factor ? m->base_td->ts_td.scale_factor : 1;
    // Rounds up in the same way as the clock commands: with a scale of 5 and a tick of 11, 15 / 5
    // gives 3 cycles.
    cycles = (m->sim->now + scale - 1) / scale;
  }
  SIM_TCLPRINT(interp, "%ld", (long)cycles);
  return 0;
}

extern "C" int PPC_Display_ins_seqCmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "0");
  return 0;
}

extern "C" int display_PPC_threadsCmd(void* s, Tcl_Interp* interp, int, const char**) {
  ProcessorState* p = select_processor(sel(s));
  if (!p) return 1;
  SIM_TCLPRINT(interp, "%d", (int)p->num_threads);
  return 0;
}

// Delegates, so the maximum and the current number of threads are the same figure.
extern "C" int display_PPC_max_threadsCmd(void* s, Tcl_Interp* interp, int argc,
                                          const char** argv) {
  return display_PPC_threadsCmd(s, interp, argc, argv);
}

extern "C" int display_PPC_CPI_ConfigCmd(void* s, Tcl_Interp* interp, int, const char**) {
  ProcessorState* p = select_processor(sel(s));
  return p ? cpi_show(interp, p) : 1;
}

// Without names it lists the whole table; with names it prints one line for each one found, in the
// order given. Names are matched exactly, including case, and an unknown name prints nothing.
extern "C" int display_PPC_itimes_Cmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  ProcessorState* p = select_processor(sel(s));
  if (!p) return 1;
  // The processor's own table takes precedence over the table returned for id 0. If neither exists
  // the size becomes 0 and the loops do not run.
  InstrInfo* table = p->instrinfo_table ? p->instrinfo_table : InstrInfo__id2table(0);
  int size = table ? InstrInfo_Table_Size(table) : 0;
  if (argc < 2) {
    // Entry 0 is skipped here and in the search below, and so are entries without a name.
    for (int i = 1; i < size; i++)
      if (table[i].name)
        SIM_TCLPRINT(interp, "%s: throughput %d\n", table[i].name, (int)table[i].throughput);
    return 0;
  }
  for (int a = 1; a < argc; a++)
    for (int i = 1; i < size; i++)
      if (table[i].name && strcmp(table[i].name, argv[a]) == 0) {
        SIM_TCLPRINT(interp, "%s: throughput %d\n", table[i].name, (int)table[i].throughput);
        break;
      }
  return 0;
}

extern "C" int display_setfreqConfigCmd(void* s, Tcl_Interp* interp, int, const char**) {
  ProcessorState* p = select_processor(sel(s));
  if (!p) return 1;
  SIM_TCLPRINT(interp, "CPU Frequency is %s",
               Prepare_AbsoluteFrequency(FreqSpec_Frequency(p->freq_spec)));
  return 0;
}

extern "C" int display_setMSR_pelko_bitConfigCmd(void* s, Tcl_Interp* interp, int, const char**) {
  ProcessorState* p = select_processor(sel(s));
  if (!p) return 1;
  SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)p->msr_pelko_bit);
  return 0;
}

// The interval is kept per thread, so this needs a selector that leads to a thread, unlike the
// frequency and cycles-per-instruction displays.
extern "C" int display_PPC_configKIPSCmd(void* s, Tcl_Interp* interp, int, const char**) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  SIM_TCLPRINT(interp, "Kips Interval for %s = %ld", t->name, (long)t->PERIODIC_STATS_cycles);
  return 0;
}

extern "C" int PPC_DisplayCurrentThreadCmd(void* s, Tcl_Interp* interp, int, const char**) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  SIM_TCLPRINT(interp, "%s", t->name);
  return 0;
}

// In a mode beyond MODE_TURBO_WARMUP the command fails with a message instead of printing an
// address that has no meaning there.
extern "C" int PPC_DisplayReservationCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t || !reservation_mode_ok(t, interp, argv[0])) return 1;
  MemoryClient* c = t->memclient;
  // A thread without a memory client is reported like one that holds no reservation.
  if (!c || !c->has_reservation)
    SIM_TCLPRINT(interp, "none");
  else
    SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)c->reserve_addr);
  return 0;
}

extern "C" int PPC_DisplayTimebaseCmd(void* s, Tcl_Interp* interp, int, const char**) {
  ProcessorState* p = select_processor(sel(s));
  if (!p) return 1;
  // Prints the stored value and its update time as they stand, without advancing them to the
  // present. The setter accepts the same "value,time" form.
  SIM_TCLPRINT(interp, "0x%016lX,%ld", (unsigned long)p->time_base.tb.value,
               (long)p->time_base.lastupdate_time);
  return 0;
}

extern "C" int PPC_DisplayDECCmd(void* s, Tcl_Interp* interp, int, const char**) {
  ThreadState* t = select_thread(sel(s));
  // The decrementer is reached through a pointer in the thread, and a thread without one makes the
  // command fail. The time base, by contrast, is stored in the processor.
  if (!t || !t->THE_DEC) return 1;
  SIM_TCLPRINT(interp, "0x%016lX,%ld", (unsigned long)t->THE_DEC->value,
               (long)t->THE_DEC->lastupdate_time);
  return 0;
}

// The ESID or VSID word of an SLB entry: display and set share the entry
// look-up and the value parsing.
static int slb_word_display(void* s, Tcl_Interp* interp, const char** argv, bool vsid) {
  ThreadState* t = select_thread(sel(s));
  SLB* e = t ? slb_arg(t, interp, argv) : nullptr;
  if (!e) return 1;
  SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)(vsid ? e->_SLBV.value : e->_SLBE.value));
  return 0;
}

static int slb_word_set(void* s, Tcl_Interp* interp, const char** argv, bool vsid) {
  ThreadState* t = select_thread(sel(s));
  SLB* e = t ? slb_arg(t, interp, argv) : nullptr;
  if (!e) return 1;
  uint64_t v;
  // The value is parsed before the entry is touched, so text that is refused leaves the SLB as it
  // was.
  if (!parse_u64_whole(argv[2], &v)) {
    SIM_TCLPRINT(interp, "set %s: error reading value", vsid ? "slbv" : "slbe");
    return 1;
  }
  // The words go in through setter functions because the entry also holds decoded fields, which
  // PPC_ExplainSLBEntryCmd prints. Only the VSID form needs the processor.
  if (vsid)
    Set_SLBV_From_Word(e, t->processor, v);
  else
    Set_SLBE_From_Word(e, v);
  // Echoes the argument text, not the word read back from the entry.
  SIM_TCLPRINT(interp, "%s", argv[2]);
  return 0;
}

extern "C" int PPC_DisplaySLBECmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return slb_word_display(s, interp, argv, false);
}

extern "C" int PPC_DisplaySLBVCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return slb_word_display(s, interp, argv, true);
}

// Prints the ESID word before the VSID word, the order in which PPC_SetSLBEntryCmd takes its two
// values.
extern "C" int PPC_DisplaySLBEntryCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  SLB* e = t ? slb_arg(t, interp, argv) : nullptr;
  if (!e) return 1;
  SIM_TCLPRINT(interp, "0x%016lX 0x%016lX", (unsigned long)e->_SLBE.value,
               (unsigned long)e->_SLBV.value);
  return 0;
}

// Prints each raw word followed by the decoded fields stored in the entry. Nothing is decoded
// here, so the line shows what the entry holds even if word and fields should differ.
extern "C" int PPC_ExplainSLBEntryCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  SLB* e = t ? slb_arg(t, interp, argv) : nullptr;
  if (!e) return 1;
  SIM_TCLPRINT(interp, "0x%016lX # esid=0x%016lX, V=%d\n", (unsigned long)e->_SLBE.value,
               (unsigned long)e->esid_unshifted, (int)e->_V);
  SIM_TCLPRINT(interp, "0x%016lX # vsid=0x%016lX, Ks=%d, Kp=%d, N=%d, L=%d, class=%d, LP=%d, B=%d",
               (unsigned long)e->_SLBV.value, (unsigned long)e->vsid_unshifted, (int)e->Ks,
               (int)e->Kp, (int)e->N, (int)e->L, (int)e->s_class, (int)e->LP, (int)e->B);
  return 0;
}

// The count array has one element per row, so a row is enough and no column is asked for.
static int erat_count_display(void* s, Tcl_Interp* interp, const char** argv, bool instruction) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  EratView v = erat_of(t, instruction);
  int32_t row;
  if (!erat_row(v, interp, argv, &row)) return 1;
  SIM_TCLPRINT(interp, "0x%08X", (unsigned)v.erat->count[row]);
  return 0;
}

// The last argument picks the cache throughout these wrappers: true for the instruction side,
// false for the data side.
extern "C" int PPC_DisplayIERATCCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return erat_count_display(s, interp, argv, true);
}

extern "C" int PPC_DisplayDERATCCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return erat_count_display(s, interp, argv, false);
}

extern "C" int PPC_DisplayIERATECmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return erat_display_entry(s, interp, argv, true);
}

extern "C" int PPC_DisplayDERATECmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return erat_display_entry(s, interp, argv, false);
}

// The argument is "valid", "all" or an index. The two words must match exactly, and other text is
// treated as an index.
extern "C" int PPC_DisplayTLBCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  TLB* tlb = tlb_of(s);
  if (!tlb || !tlb->tlbe) return 1;
  // Starts with the full range. A TLB with no entries gives a last index of -1, so only the
  // heading is printed.
  int32_t first = 0, last = tlb->entries - 1;
  bool only_valid = strcmp(argv[1], "valid") == 0;
  if (!only_valid && strcmp(argv[1], "all") != 0) {
    if (!read_index(argv[1], tlb->entries, &first)) {
      SIM_TCLPRINT(interp, "Error: Invalid TLB number found:%s", argv[1]);
      return 1;
    }
    // Narrows the range to one entry. It is shown even when it is not valid, because the filter
    // applies only to the word "valid".
    last = first;
  }
  SIM_TCLPRINT(interp, "   #       PTE_upper          PTE_lower       lpid   \n");
  for (int32_t i = first; i <= last; i++) {
    const TLB_ENTRY_t* e = TLB_FindIndexedMapping(tlb, i);
    // The look-up can return null for an index in range, so such slots are passed over.
    if (!e || (only_valid && !e->_V)) continue;
    SIM_TCLPRINT(interp, "%4d %c 0x%016lX 0x%016lX %d\n", (int)i, e->_V ? 'V' : ' ',
                 (unsigned long)e->tlb_pte.upper, (unsigned long)e->tlb_pte.lower,
                 (int)e->tlb_lpidr);
  }
  return 0;
}

// The entry a TLB command names in argv[1], or null (reported).
static TLB_ENTRY_t* tlb_entry_arg(void* s, Tcl_Interp* interp, const char** argv, TLB** tlb) {
  *tlb = tlb_of(s);
  // The TLB is handed back through the pointer as well, since tlb_half_set needs it to rewrite the
  // entry. Only a bad index prints a message; a missing TLB gives null silently.
  return *tlb ? tlb_entry(*tlb, interp, argv) : nullptr;
}

// The upper (V) or lower (R) doubleword of a TLB entry's page-table entry.
static int tlb_half_display(void* s, Tcl_Interp* interp, const char** argv, bool lower) {
  TLB* tlb;
  TLB_ENTRY_t* e = tlb_entry_arg(s, interp, argv, &tlb);
  if (!e) return 1;
  SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)(lower ? e->tlb_pte.lower : e->tlb_pte.upper));
  return 0;
}

static int tlb_half_set(void* s, Tcl_Interp* interp, const char** argv, bool lower) {
  TLB* tlb;
  TLB_ENTRY_t* e = tlb_entry_arg(s, interp, argv, &tlb);
  if (!e) return 1;
  uint64_t v;
  if (!parse_u64_whole(argv[2], &v)) {
    SIM_TCLPRINT(interp, "set %s: error reading value", lower ? "tlbr" : "tlbv");
    return 1;
  }
  int ok = 0;
  // Builds a full pair from the new half and the half already stored. The pair is a copy, so the
  // entry stays intact until the rewrite.
  PTE pte = lower ? PTE{e->tlb_pte.upper, v} : PTE{v, e->tlb_pte.lower};
  // The look-up returned a pointer and not the index, so the argument is parsed a second time. It
  // has already passed the range check by then.
  tlb_rewrite(interp, tlb, (int32_t)STRING2INT_rc(argv[1], &ok), pte);
  return 0;
}

extern "C" int PPC_DisplayTLBRCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return tlb_half_display(s, interp, argv, true);
}

extern "C" int PPC_DisplayTLBVCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return tlb_half_display(s, interp, argv, false);
}

// Prints the clock in hexadecimal and the randomizer in decimal, joined by a comma, which is the
// form PPC_SetTLBInfoCmd scans.
extern "C" int PPC_DisplayTLBInfoCmd(void* s, Tcl_Interp* interp, int, const char**) {
  TLB* tlb = tlb_of(s);
  if (!tlb) return 1;
  SIM_TCLPRINT(interp, "0x%016lX,%d", (unsigned long)tlb->TLB_clock, (int)tlb->TLB_randomizer);
  return 0;
}

extern "C" int PPC_DisplayTLBEntryCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  TLB* tlb;
  TLB_ENTRY_t* e = tlb_entry_arg(s, interp, argv, &tlb);
  if (!e) return 1;
  // The six fields appear in the order in which PPC_SetTLBEntryCmd reads them; keep the two in
  // step.
  SIM_TCLPRINT(interp, "%d,0x%016lX,%d,0x%016lX,0x%016lX,0x%016lX", (int)e->_V,
               (unsigned long)e->tag, (int)e->tlb_lpidr, (unsigned long)e->tlb_pte.upper,
               (unsigned long)e->tlb_pte.lower, (unsigned long)e->tlb_time_of_last_use);
  return 0;
}

// ---------------------------------------------------------------------------
// Set commands

extern "C" int PPC_SetTimebaseCmd(void* s, Tcl_Interp*, int, const char** argv) {
  ProcessorState* p = select_processor(sel(s));
  if (!p) return 1;
  // Preloaded so that a partial argument is allowed: "0x10" changes the value and keeps the update
  // time, while "0x10,500" changes both.
  unsigned long value = p->time_base.tb.value;
  long last = (long)p->time_base.lastupdate_time;
  // The 0x prefix is literal text in the format. A plain decimal number matches nothing, and both
  // fields keep their values.
  sscanf(argv[1], "0x%lx,%ld", &value, &last);
  p->time_base.tb.value = value;
  p->time_base.lastupdate_time = (Cycle)last;
  return 0;
}

extern "C" int PPC_SetDECCmd(void* s, Tcl_Interp*, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t || !t->THE_DEC) return 1;
  // Follows the time base setter: the value and the time are preloaded, and only the parts the
  // text supplies are replaced.
  unsigned long value = t->THE_DEC->value;
  long last = (long)t->THE_DEC->lastupdate_time;
  sscanf(argv[1], "0x%lx,%ld", &value, &last);
  t->THE_DEC->value = value;
  t->THE_DEC->lastupdate_time = (Cycle)last;
  return 0;
}

extern "C" int PPC_Set_ins_countCmd(void* s, Tcl_Interp*, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  int ok = 0;
  // The same counter is copied into a reservation when PPC_SetReservationCmd creates one, so
  // changing it affects the number recorded there.
  t->Instruction_Number = STRING2INT_rc(argv[1], &ok);
  return 0;
}

extern "C" int EMAT_Set_Cmd(void* s, Tcl_Interp*, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  // Compares only the first five characters and ignores case, so "RESET" and "resetall" both
  // invalidate. Other words do nothing and still return 0.
  if (strncasecmp(argv[1], "reset", 5) == 0) EMAT_INVALIDATE_ALL(t, 0, "tcl");
  return 0;
}

extern "C" int PPC_CPI_ConfigCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ProcessorState* p = select_processor(sel(s));
  if (!p) return 1;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // make good input look bad.
  errno = 0;
  double cpi = strtod(argv[1], &end);
  // Refuses text with no number, text with anything after the number such as "1.5x", and values
  // out of range. The stored setting is unchanged in these cases.
  if (end == argv[1] || *end || errno) {
    SIM_TCLPRINT(interp, "Expected floating point number; got %s", argv[1]);
    return 1;
  }
  // A negative number is accepted with a notice: "-2" stores 0, and the reply then says that cpi
  // is off.
  if (cpi < 0) {
    SIM_TCLPRINT(interp, "CPI was negative; treat as 0 (off)\n");
    cpi = 0;
  }
  p->cpi = (float)cpi;
  return cpi_show(interp, p);
}

// Takes "none" or an address with a 0x prefix. As in the display command, the mode test comes
// first and makes no change when it fails.
extern "C" int PPC_SetReservationCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t || !reservation_mode_ok(t, interp, argv[0])) return 1;
  MemoryClient* c = t->memclient;
  if (strcmp(argv[1], "none") == 0) {
    // Clears only a reservation that is actually held; otherwise "none" succeeds without doing
    // anything.
    if (c && c->has_reservation) clear_reservation_bit(c);
    return 0;
  }
  unsigned long address;
  char extra;
  // The extra character detects trailing text: "0x100" converts one item and passes, "0x100z"
  // converts two, and text without the prefix converts none.
  if (sscanf(argv[1], "0x%lx%c", &address, &extra) != 1) {
    SIM_TCLPRINT(interp, "set reservation: error reading value");
    return 1;
  }
  // Tested only after parsing, so a malformed address gets its message even on a thread without a
  // memory client.
  if (!c) return 1;
  create_reservation(c, address, 4);
  // Records at which instruction the reservation was made, using the thread's present count.
  c->reservation_created_at_instruction_number = t->Instruction_Number;
  return 0;
}

extern "C" int PPC_SetSLBECmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return slb_word_set(s, interp, argv, false);
}

extern "C" int PPC_SetSLBVCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return slb_word_set(s, interp, argv, true);
}

// Replaces both words of the entry in one command, while the slbe and slbv rows change one and
// leave the other.
extern "C" int PPC_SetSLBEntryCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  SLB* e = t ? slb_arg(t, interp, argv) : nullptr;
  if (!e) return 1;
  int ok = 0;
  // Both values are parsed before the entry is reinitialised, so the steps that change it follow
  // each other directly.
  uint64_t ev = STRING2INT_rc(argv[2], &ok);
  uint64_t vv = STRING2INT_rc(argv[3], &ok);
  // Has to come before the words are set; run afterwards, it would work on the entry that had just
  // been filled.
  SLBE_Init(e, e->T);
  Set_SLB_From_Words(e, t->processor, ev, vv);
  return 0;
}

static int erat_count_set(void* s, Tcl_Interp* interp, const char** argv, bool instruction) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  EratView v = erat_of(t, instruction);
  int32_t row;
  if (!erat_row(v, interp, argv, &row)) return 1;
  // Preloaded with the current count, so text that does not begin with 0x and a hexadecimal number
  // writes the old count back.
  unsigned count = (unsigned)v.erat->count[row];
  sscanf(argv[2], "0x%x", &count);
  v.erat->count[row] = (int)count;
  return 0;
}

extern "C" int PPC_SetIERATCCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return erat_count_set(s, interp, argv, true);
}

extern "C" int PPC_SetDERATCCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return erat_count_set(s, interp, argv, false);
}

// The third argument is a whole entry line in the form the derate and ierate displays print,
// passed as one word. A bad row or column is reported before the text is looked at.
static int erat_entry_set(void* s, Tcl_Interp* interp, const char** argv, bool instruction) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  ERAT_Entry* e = erat_entry(erat_of(t, instruction), interp, argv);
  if (!e) return 1;
  erat_set_entry(e, argv[3]);
  return 0;
}

extern "C" int PPC_SetIERATECmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return erat_entry_set(s, interp, argv, true);
}

extern "C" int PPC_SetDERATECmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return erat_entry_set(s, interp, argv, false);
}

extern "C" int PPC_SetTLBVCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return tlb_half_set(s, interp, argv, false);
}

extern "C" int PPC_SetTLBRCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  return tlb_half_set(s, interp, argv, true);
}

extern "C" int PPC_SetTLBInfoCmd(void* s, Tcl_Interp*, int, const char** argv) {
  TLB* tlb = tlb_of(s);
  if (!tlb) return 1;
  // Both values are preloaded, so "0x5" replaces the clock and keeps the randomizer.
  unsigned long clock = tlb->TLB_clock;
  int randomizer = tlb->TLB_randomizer;
  sscanf(argv[1], "0x%lx,%d", &clock, &randomizer);
  tlb->TLB_clock = clock;
  tlb->TLB_randomizer = randomizer;
  return 0;
}

// Overwrites the fields of the entry directly, without going through TLB_AddIndexedMapping as the
// tlbv and tlbr setters do. The caller can therefore set the tag and LPID independently of the two
// words.
extern "C" int PPC_SetTLBEntryCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  TLB* tlb;
  TLB_ENTRY_t* e = tlb_entry_arg(s, interp, argv, &tlb);
  if (!e) return 1;
  int valid = e->_V;
  unsigned long tag = e->tag, upper = e->tlb_pte.upper, lower = e->tlb_pte.lower,
                used = e->tlb_time_of_last_use;
  int lpid = (int)e->tlb_lpidr;
  // Fields are read from left to right and a short line changes only the first ones: "1,0x20" sets
  // the valid flag and the tag and keeps the other four.
  sscanf(argv[2], "%d,0x%lx,%d,0x%lx,0x%lx,0x%lx", &valid, &tag, &lpid, &upper, &lower, &used);
  e->_V = valid;
  e->tag = tag;
  e->tlb_lpidr = (uint32_t)lpid;
  e->tlb_pte.upper = upper;
  e->tlb_pte.lower = lower;
  e->tlb_time_of_last_use = used;
  return 0;
}

// ---------------------------------------------------------------------------
// The tables

extern "C" void Add_Thread_Display_Cmds(SimCmdTable*, void*) {}

// Used by both the processor and the chip-module display builder, so a row added here appears in
// both tables. Rows that only a processor should offer belong in build_ppc_displayCmd_table.
extern "C" void Add_CPU_Display_Cmds(SimCmdTable* t, void* arg) {
  ADD_CMD(t, "name", display_confignameCmd, 0, "");
  ADD_CMD(t, "frequency", display_setfreqConfigCmd, 0, nullptr);
  ADD_CMD(t, "msr_pelko_bit", display_setMSR_pelko_bitConfigCmd, 0, nullptr);
  ADD_CMD(t, "kips", display_PPC_configKIPSCmd, 0, "");
  ADD_CMD(t, "currentthread", PPC_DisplayCurrentThreadCmd, 0, "");
  ADD_CMD(t, "ngpr", PPC_DisplayNGPRCmd, 0, nullptr);
  ADD_CMD(t, "gpr", PPC_DisplayGPRCmd, 1, "{number|values}");
  ADD_CMD(t, "gprs", PPC_DisplayGPRsCmd, 0, nullptr);
  ADD_CMD(t, "spr", PPC_DisplaySPRCmd, 1, "{name|list|values}");
  ADD_CMD(t, "nfpr", PPC_DisplayNFPRCmd, 0, nullptr);
  ADD_CMD(t, "fpr", PPC_DisplayFPRCmd, 1, "{number}");
  ADD_CMD(t, "fprs", PPC_DisplayFPRsCmd, 0, nullptr);
  ADD_CMD(t, "vmxr", VMX_DisplayVMXRCmd, 1, "{reg-num}");
  ADD_CMD(t, "vmx", VMX_DisplayVMXCmd, 2, "{reg-num} {size}");
  ADD_CMD(t, "vsxr", VSX_DisplayVSXRCmd, 1, "{reg-num}");
  ADD_CMD(t, "slb", PPC_DisplaySLBCmd, 1, "{number|valid|all}");
  // A count of -1 goes with usage text in square brackets, where the arguments are optional.
  ADD_CMD(t, "tm", PPC_DisplayTMCmd, -1, "[{name} [{name|number|list|values}]]");
  ADD_CMD(t, "fpr.double", PPC_DisplayFPRasFPCmd, 1, "{number}");
  ADD_CMD(t, "vmxr.v4_float", VMX_DisplayVMXRasFloatCmd, 1, "{reg-num}");
  ADD_CMD(t, "vmxr.v4_int32", VMX_DisplayVMXRasInt32Cmd, 1, "{reg-num}");
  ADD_CMD(t, "vmxr.v8_int16", VMX_DisplayVMXRasInt16Cmd, 1, "{reg-num}");
  ADD_CMD(t, "vmxr.v16_int8", VMX_DisplayVMXRasInt8Cmd, 1, "{reg-num}");
  ADD_CMD(t, "vsxr.v2_double", VSX_DisplayVSXRasDoubleCmd, 1, "{reg-num}");
  ADD_CMD(t, "vsxr.v4_float", VSX_DisplayVSXRasFloatCmd, 1, "{reg-num}");
  ADD_CMD(t, "vsxr.v4_int32", VSX_DisplayVSXRasInt32Cmd, 1, "{reg-num}");
  ADD_CMD(t, "vsxr.v8_int16", VSX_DisplayVSXRasInt16Cmd, 1, "{reg-num}");
  ADD_CMD(t, "vsxr.v16_int8", VSX_DisplayVSXRasInt8Cmd, 1, "{reg-num}");
  ADD_CMD(t, "reservation", PPC_DisplayReservationCmd, 0, "");
  ADD_CMD(t, "timebase", PPC_DisplayTimebaseCmd, 0, "");
  ADD_CMD(t, "dec", PPC_DisplayDECCmd, 0, "");
  ADD_CMD(t, "slbe", PPC_DisplaySLBECmd, 1, "{number}");
  ADD_CMD(t, "slbv", PPC_DisplaySLBVCmd, 1, "{number}");
  ADD_CMD(t, "slbentry", PPC_DisplaySLBEntryCmd, 1, "{number}");
  ADD_CMD(t, "slbentry_verbose", PPC_ExplainSLBEntryCmd, 1, "{number}");
  ADD_CMD(t, "deratc", PPC_DisplayDERATCCmd, 1, "{row}");
  ADD_CMD(t, "ieratc", PPC_DisplayIERATCCmd, 1, "{row}");
  ADD_CMD(t, "derate", PPC_DisplayDERATECmd, 2, "{row} {col}");
  ADD_CMD(t, "ierate", PPC_DisplayIERATECmd, 2, "{row} {col}");
  ADD_CMD(t, "tlb", PPC_DisplayTLBCmd, 1, "{number|valid|all}");
  ADD_CMD(t, "tlbr", PPC_DisplayTLBRCmd, 1, "{number}");
  ADD_CMD(t, "tlbv", PPC_DisplayTLBVCmd, 1, "{number}");
  ADD_CMD(t, "tlbinfo", PPC_DisplayTLBInfoCmd, 0, "{number}");
  ADD_CMD(t, "tlbentry", PPC_DisplayTLBEntryCmd, 1, "{number}");
  Add_Thread_Display_Cmds(t, arg);
}

// Adds the rows particular to a processor first and the shared ones after them. The chip-module
// builder has its own rows for cycles and thread count, which is why those are not among the
// shared ones.
extern "C" SimCmdTable* build_ppc_displayCmd_table(void* arg) {
  SimCmdTable* t = Init_SimCmdTable("ppc_display");
  ADD_CMD(t, "status", PPC_Display_statusCmd, 0, "");
  ADD_CMD(t, "cycles", Display_cycles, 0, "");
  ADD_CMD(t, "instruction_count", PPC_Display_ins_countCmd, 0, "");
  ADD_CMD(t, "instruction_seq", PPC_Display_ins_seqCmd, 0, "");
  ADD_CMD(t, "number_of_threads", display_PPC_threadsCmd, 0, "");
  ADD_CMD(t, "max_threads", display_PPC_max_threadsCmd, 0, "");
  ADD_CMD(t, "cpi", display_PPC_CPI_ConfigCmd, 0, "");
  // The handler tests argc itself, so it can be called with no name or with several.
  ADD_CMD(t, "itimes", display_PPC_itimes_Cmd, -1, "[symbolic command]");
  Add_CPU_Display_Cmds(t, arg);
  return t;
}

// Adds no rows at present; Add_CPU_Set_Cmds calls it last, so a row placed here would reach both
// set tables.
extern "C" void Add_Thread_Set_Cmds(SimCmdTable*, void*) {}

// Holds the setters common to both set tables. Setters that change registers or cache entries are
// listed in build_ppc_setCmd_table instead and are not offered for a chip module.
extern "C" void Add_CPU_Set_Cmds(SimCmdTable* t, void* arg) {
  ADD_CMD(t, "name", confignameCmd, 1, "{name}");
  ADD_CMD(t, "instruction_seq", PPC_Set_ins_seqCmd, 1, "{value}");
  ADD_CMD(t, "msr_pelko_bit", setMSR_pelko_bitConfigCmd, 1, "{msr mask}");
  ADD_CMD(t, "kips", PPC_configKIPSCmd, 1, "{interval}");
  Add_Thread_Set_Cmds(t, arg);
}

// The argument counts matter to the handlers: most of them read argv[1] to argv[3] without testing
// argc, so a row's count must cover the highest argument its handler uses.
extern "C" SimCmdTable* build_ppc_setCmd_table(void* arg) {
  SimCmdTable* t = Init_SimCmdTable("ppc_set");
  ADD_CMD(t, "gpr", PPC_SetGPRCmd, 2, "{number} {value}");
  ADD_CMD(t, "spr", PPC_SetSPRCmd, 2, "{name} {value}");
  ADD_CMD(t, "fpr", PPC_SetFPRCmd, 2, "{number} {value}");
  ADD_CMD(t, "vmxr", VMX_SetVMXRCmd, 2, "{reg-num} {value}");
  ADD_CMD(t, "vmx", VMX_SetVMXCmd, 4, "{reg-num} {size} {index} {value}");
  ADD_CMD(t, "vsxr", VSX_SetVSXRCmd, 2, "{reg-num} {value}");
  ADD_CMD(t, "reservation", PPC_SetReservationCmd, 1, "{value|\"none\"}");
  ADD_CMD(t, "timebase", PPC_SetTimebaseCmd, 1, "{value}");
  ADD_CMD(t, "dec", PPC_SetDECCmd, 1, "{value}");
  ADD_CMD(t, "slbe", PPC_SetSLBECmd, 2, "{number} {value}");
  ADD_CMD(t, "slbv", PPC_SetSLBVCmd, 2, "{number} {value}");
  ADD_CMD(t, "slbentry", PPC_SetSLBEntryCmd, 3, "{number} {e-value} {v-value}");
  ADD_CMD(t, "deratc", PPC_SetDERATCCmd, 2, "{row} {value}");
  ADD_CMD(t, "ieratc", PPC_SetIERATCCmd, 2, "{row} {value}");
  // Three arguments are needed because the handler takes the entry text from argv[3], after the
  // row and the column.
  ADD_CMD(t, "derate", PPC_SetDERATECmd, 3, "{row} {col} {value}");
  ADD_CMD(t, "ierate", PPC_SetIERATECmd, 3, "{row} {col} {value}");
  ADD_CMD(t, "tlbr", PPC_SetTLBRCmd, 2, "{number} {value}");
  ADD_CMD(t, "tlbv", PPC_SetTLBVCmd, 2, "{number} {value}");
  ADD_CMD(t, "tlbinfo", PPC_SetTLBInfoCmd, 1, "{value}");
  ADD_CMD(t, "tlbentry", PPC_SetTLBEntryCmd, 2, "{number} {value}");
  ADD_CMD(t, "emat", EMAT_Set_Cmd, 1, "{reset}");
  ADD_CMD(t, "instruction_count", PPC_Set_ins_countCmd, 1, "{value}");
  ADD_CMD(t, "cpi", PPC_CPI_ConfigCmd, 1, "{cpi value}");
  Add_CPU_Set_Cmds(t, arg);
  return t;
}
