// Accelerator and bridge commands of a machine: bus interfaces (PBICs) and
// their coprocessors, the PCI host bridge of chip module 0, and the chip's
// XSCOM window; they create them and read back their numbers.
#include <tcl.h>

#include <cstdint>
#include <initializer_list>

#include "accel/accel.h"
#include "accel/nest.h"
#include "command/command.h"
#include "foundation/messages.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "machine/interrupts.h"
#include "processor/mcm.h"

namespace {

// Adds the "pbic", "cop", "phb" and "xscom" subtables to a machine's command table and carries out
// their commands. A handler gets the machine's selector as an untyped pointer, turns its words
// into a chip, a PBIC or a coprocessor type through the shared helpers, then searches or creates
// and returns 0, or 1 on failure. The helpers that take a word answer in the interpreter
// themselves, so a handler just returns 1 when one fails. The objects made live on the chips and
// no state is kept here. A PBIC has to exist before a coprocessor can be created under it, since
// the coprocessor names it by ci.
Selector* sel(void* s) { return static_cast<Selector*>(s); }

// The chip module a chip-number word names; null after the answer.
MCM* chip_arg(void* s, Tcl_Interp* interp, const char* word) {
  GenericMachine* M = select_machine(sel(s));
  int rc = 0;
  uint64_t n = STRING2INT_rc_silent(word, &rc);
  // The conversion sets rc to nonzero on success, the reverse of the 0 that the command handlers
  // return.
  if (!rc) {
    SIM_TCLPRINT(interp, "Error: chip number %s is invalid.", word);
    return nullptr;
  }
  if (M && n >= M->actual_num_mcms) SIM_ERROR("bad mcm number: %d", (int)n);
  // The tests run from left to right: the machine, its chip array and the range are settled before
  // mcm[n] is read. The last test covers a slot inside the range that holds no chip.
  if (!M || !M->mcm || n >= M->actual_num_mcms || !M->mcm[n]) {
    SIM_TCLPRINT(interp, "Error: chip %s does not exit.", word);
    return nullptr;
  }
  return M->mcm[n];
}

// The search covers the whole machine rather than one chip, which works because
// COP_cmd_create_pbic refuses a ci that is in use on any chip. Null is returned after the answer
// has been given.
PBICState* pbic_by_ci(void* s, Tcl_Interp* interp, const char* word) {
  int rc = 0;
  uint64_t ci = STRING2INT_rc_silent(word, &rc);
  if (!rc) {
    SIM_TCLPRINT(interp, "Error: PBIC with ci %s is invalid.", word);
    return nullptr;
  }
  PBICState* p = search_pbic_by_ci(select_machine(sel(s)), (int)ci);
  if (!p) SIM_TCLPRINT(interp, "PBIC with CI %d is not created before.", (int)ci);
  return p;
}

// Looks up by the machine-wide index instead of the ci. With two PBICs present, the next one is
// created with index 2, whichever chip it goes to.
PBICState* pbic_by_index(void* s, Tcl_Interp* interp, const char* word) {
  int rc = 0;
  uint64_t index = STRING2INT_rc_silent(word, &rc);
  if (!rc) {
    SIM_TCLPRINT(interp, "Error: PBIC index %s is invalid.", word);
    return nullptr;
  }
  PBICState* p = search_pbic_by_index(select_machine(sel(s)), (int)index);
  if (!p) SIM_TCLPRINT(interp, "PBIC index %d is not created before.", (int)index);
  return p;
}

// A coprocessor type by name (in the coprocessor table) or number.
bool cop_type_arg(Tcl_Interp* interp, const char* word, uint32_t* type) {
  if (cop_table_entry* e = Search_Coprocessor_Table_by_Name(&Global_Coprocessor_Table, word)) {
    *type = e->ct;
    return true;
  }
  int rc = 0;
  uint64_t n = STRING2INT_rc_silent(word, &rc);
  if (!rc || n >= COP_TABLE_ROWS) {
    SIM_TCLPRINT(interp, "Error: coprocessor type %s is invalid.", word);
    return false;
  }
  *type = (uint32_t)n;
  return true;
}

// Counts over all chips, since the result becomes the machine-wide index of the next PBIC. Without
// a machine or a chip array the loop condition fails at once and the count is 0.
int pbic_count(GenericMachine* M) {
  int n = 0;
  for (unsigned i = 0; M && M->mcm && i < M->actual_num_mcms; i++)
    for (PBICState* p = pbic_list(M->mcm[i]); p; p = p->next) n++;
  return n;
}

// For commands that take no chip number. A non-null result also proves that the machine and its
// chip array exist, which XSCOM_cmd_create relies on. Failure is reported through SIM_ERROR and
// leaves no answer in the interpreter.
MCM* chip_zero(void* s) {
  GenericMachine* M = select_machine(sel(s));
  if (!M || !M->mcm || M->actual_num_mcms == 0 || !M->mcm[0]) {
    SIM_ERROR("bad mcm number: %d", 0);
    return nullptr;
  }
  return M->mcm[0];
}

// A table without commands, so that words such as "set" exist as subtables.
SimCmdTable* empty_table(void*) { return Init_SimCmdTable("empty"); }

}  // namespace

extern "C" {

// Checks run in the order chip, ci, duplicate, window, and the PBIC is created last, so a refused
// command changes nothing.
int COP_cmd_create_pbic(void* s, Tcl_Interp* interp, int, const char** argv) {
  MCM* mcm = chip_arg(s, interp, argv[1]);
  if (!mcm) return 1;
  int rc = 0;
  uint64_t ci = STRING2INT_rc_silent(argv[2], &rc);
  // The ci is kept as an int: -1 (read as all ones) or a number past the
  // int range would be cut to another ci.
  if (!rc || ci == 0 || ci > INT32_MAX) {
    SIM_TCLPRINT(interp, "Error: PBIC CI %s is invalid.", argv[2]);
    return 1;
  }
  GenericMachine* M = mcm->M;
  // A ci already in use is answered with a message and 0, so a script may repeat its create
  // command. The window words are not looked at in that case, and the existing PBIC keeps its
  // window.
  if (search_pbic_by_ci(M, (int)ci)) {
    SIM_TCLPRINT(interp, "PBIC with CI(%d) has been created before.", (int)ci);
    return 0;
  }
  int rc_start = 0, rc_stop = 0;
  // The two conversions have separate result flags because either word may be bad. A stop equal to
  // the start is accepted. The page size is subtracted from the top address, not added to the
  // start, because that sum could wrap past 64 bits and pass the test.
  uint64_t start = STRING2PA_rc(argv[3], &rc_start), stop = STRING2PA_rc(argv[4], &rc_stop);
  // The window's register page must fit below the top of the address space.
  if (!rc_start || !rc_stop || stop < start || start > ~0ull - (PBIC_REG_PAGE_BYTES - 1)) {
    SIM_TCLPRINT(interp, "Error: PBIC window %s to %s is invalid.", argv[3], argv[4]);
    return 1;
  }
  // The count is taken before the new PBIC is linked in, so the first one gets index 0.
  PBICState* p = new_pbic(mcm, pbic_count(M), (int)ci, start, stop);
  SIM_TCLPRINT(interp, "%s created on chip %s.", p->name, argv[1]);
  return 0;
}

// Walks the list of the named chip, whereas pbic_count covers the machine.
int PBIC_cmd_get_number(void* s, Tcl_Interp* interp, int, const char** argv) {
  MCM* mcm = chip_arg(s, interp, argv[1]);
  if (!mcm) return 1;
  int n = 0;
  for (PBICState* p = pbic_list(mcm); p; p = p->next) n++;
  SIM_TCLPRINT(interp, "%d", n);
  return 0;
}

// Gives the ci values of one chip in list order with a space after each; PBICs with ci 3 and 7 in
// that order give "3 7 ". A chip without PBICs adds nothing and still returns 0.
int PBIC_cmd_get_instances(void* s, Tcl_Interp* interp, int, const char** argv) {
  MCM* mcm = chip_arg(s, interp, argv[1]);
  if (!mcm) return 1;
  for (PBICState* p = pbic_list(mcm); p; p = p->next) SIM_TCLPRINT(interp, "%d ", p->ci);
  return 0;
}

// Takes the index and prints through SIM_PRINT, while the other display commands answer through
// SIM_TCLPRINT.
int PBIC_Display(void* s, Tcl_Interp* interp, int, const char** argv) {
  PBICState* p = pbic_by_index(s, interp, argv[1]);
  if (!p) return 1;
  SIM_PRINT("%s: MMIO(0x%016lX --> 0x%016lX)\n", p->name, (unsigned long)p->pa_start,
            (unsigned long)p->pa_stop);
  for (COProcessorState* c = p->copList; c; c = c->next)
    SIM_PRINT("\tCoProcessor %s, type = %d\n", c->name, (int)c->type);
  return 0;
}

// The step from index to ci: the remaining display commands and the creation of a coprocessor take
// the ci this returns.
int PBIC_Display_CI(void* s, Tcl_Interp* interp, int, const char** argv) {
  PBICState* p = pbic_by_index(s, interp, argv[1]);
  if (!p) return 1;
  SIM_TCLPRINT(interp, "%d", p->ci);
  return 0;
}

int PBIC_Display_MMIOStart(void* s, Tcl_Interp* interp, int, const char** argv) {
  PBICState* p = pbic_by_ci(s, interp, argv[1]);
  if (!p) return 1;
  SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)p->pa_start);
  return 0;
}

int PBIC_Display_MMIOStop(void* s, Tcl_Interp* interp, int, const char** argv) {
  PBICState* p = pbic_by_ci(s, interp, argv[1]);
  if (!p) return 1;
  SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)p->pa_stop);
  return 0;
}

int PBIC_Display_COPNum(void* s, Tcl_Interp* interp, int, const char** argv) {
  PBICState* p = pbic_by_ci(s, interp, argv[1]);
  if (!p) return 1;
  SIM_TCLPRINT(interp, "%d", p->cop_num);
  return 0;
}

// Shared body of the two commands below; ct selects the type, otherwise the ci is shown. An
// unreadable index returns 1, but a readable index with no coprocessor gets a message and returns
// 0, so a script has to look at the answer and not just the return code.
static int display_cop_field(void* s, Tcl_Interp* interp, const char** argv, bool ct) {
  PBICState* p = pbic_by_ci(s, interp, argv[1]);
  if (!p) return 1;
  int rc = 0;
  uint64_t index = STRING2INT_rc_silent(argv[2], &rc);
  if (!rc) {
    SIM_TCLPRINT(interp, "Error: COP index %s is invalid.", argv[2]);
    return 1;
  }
  COProcessorState* c = search_cop_by_index(p, (int)index);
  if (!c)
    SIM_TCLPRINT(interp, "COP%d is not created before.", (int)index);
  else
    SIM_TCLPRINT(interp, "%d", ct ? (int)c->type : c->ci);
  return 0;
}

int PBIC_Display_COP_CT(void* s, Tcl_Interp* interp, int, const char** argv) {
  return display_cop_field(s, interp, argv, true);
}

int PBIC_Display_COP_CI(void* s, Tcl_Interp* interp, int, const char** argv) {
  return display_cop_field(s, interp, argv, false);
}

int COP_cmd_create_cop(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  // argc counts the command word too, so 4 means three arguments and 5 adds is_gbif. The table
  // registers this command with -1 because of the optional word, and the count is checked here.
  if (argc != 4 && argc != 5) {
    SIM_TCLPRINT(interp, "Usage: pbic_ci cop_type cop_ci [is_gbif - default: false]");
    return 1;
  }
  PBICState* p = pbic_by_ci(s, interp, argv[1]);
  if (!p) return 1;
  uint32_t type;
  if (!cop_type_arg(interp, argv[2], &type)) return 1;
  int rc = 0;
  uint64_t ci = STRING2INT_rc_silent(argv[3], &rc);
  // The ci has to lie in 1 to 0x3FFF (16383), which is 14 bits. "-1" reads as all ones and is
  // refused here as well.
  if (!rc || ci == 0 || ci > 0x3FFF) {
    SIM_TCLPRINT(interp, "Error: coprocessor ci %s is invalid.", argv[3]);
    return 1;
  }
  int gbif = 0;
  if (argc == 5 && Tcl_GetBoolean(interp, argv[4], &gbif) != TCL_OK) {
    // Tcl_GetBoolean leaves its own error text in the interpreter; it is cleared so that the
    // answer below stands alone.
    Tcl_ResetResult(interp);
    SIM_TCLPRINT(interp, "Error: is_gbif %s is invalid.", argv[4]);
    return 1;
  }
  GenericMachine* M = select_machine(sel(s));
  // A pair of type and ci may exist once in the machine, so the PBICs of all chips are searched,
  // not just the one named. For example, type 2 with ci 5 on chip 1 blocks the same pair on chip
  // 0.
  for (unsigned i = 0; M && M->mcm && i < M->actual_num_mcms; i++)
    for (PBICState* q = pbic_list(M->mcm[i]); q; q = q->next)
      if (COProcessorState* c = search_cop_by_type(q, type, (int)ci)) {
        // A hit counts as a duplicate only when its ci is the requested one.
        if (c->ci != (int)ci) continue;
        SIM_TCLPRINT(interp,
                     "Co-Processor of ct(%d) and ci(%d) has been created before on pbic(ci:%d) in "
                     "chip(%d).",
                     (int)type, (int)ci, q->ci, (int)i);
        return 1;
      }
  // Reached after every argument has passed, so a rejected command leaves no partly made
  // coprocessor behind.
  COProcessorState* c = new_cop(p, type, (int)ci, gbif != 0);
  if (!c) {
    SIM_TCLPRINT(interp, "Error: failed to create co-processor of type %d.", (int)type);
    return 1;
  }
  SIM_TCLPRINT(interp, "Co-Processor %s created under %s and %s use GBIF", c->name, p->name,
               c->uses_gbif ? "does" : "does NOT");
  return 0;
}

// The PBIC, the type and the ci are checked, but no MMIO range is set up: a valid nonzero ci gets
// a note and returns 0. The two address words are not read.
int COP_cmd_mmio_cop(void* s, Tcl_Interp* interp, int, const char** argv) {
  if (!pbic_by_ci(s, interp, argv[1])) return 1;
  uint32_t type;
  if (!cop_type_arg(interp, argv[2], &type)) return 1;
  int rc = 0;
  uint64_t ci = STRING2INT_rc_silent(argv[3], &rc);
  if (rc && ci != 0) {
    SIM_TCLPRINT(interp, "Note: coprocessor ci %s does not support MMIO; ignored.", argv[3]);
    return 0;
  }
  SIM_TCLPRINT(interp, "Error: coprocessor ci %s is invalid.", argv[3]);
  return 1;
}

int COP_cmd_list(void* s, Tcl_Interp* interp, int, const char**) {
  if (!show_cop_pbic_list(select_machine(sel(s)))) {
    SIM_TCLPRINT(interp, "Error: failed to show coprocessor list.");
    return 1;
  }
  return 0;
}

int PHB_cmd_create(void* s, Tcl_Interp* interp, int, const char** argv) {
  MCM* mcm = chip_zero(s);
  if (!mcm) return 1;
  int rc = 0;
  uint64_t base = STRING2PA_rc(argv[1], &rc);
  SIM_PRINT("will call phb_create(0x%016lX)\n", (unsigned long)base);
  (void)interp;
  // phb_create returns nonzero on success, so its result is turned round into the command's 0 or
  // 1.
  return phb_create(mcm, base) ? 0 : 1;
}

int PHB_cmd_display(void* s, Tcl_Interp* interp, int, const char** argv) {
  MCM* mcm = chip_zero(s);
  // Without chip 0 the interrupt controller pointer is null too, so the one test below covers both
  // cases.
  PPCIC_struct* ic = mcm ? MCM_PPCIC(mcm) : nullptr;
  if (!ic) return 1;
  const PHB_struct& phb = ic->phb;
  // An attribute that matches none of the three names leaves the answer empty and still returns 0.
  if (StrCaseEqual(argv[1], "phb_base"))
    SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)phb.phb_base);
  else if (StrCaseEqual(argv[1], "ivt_bar"))
    SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)phb.PHB_regs.PHB_IVT_BAR.value);
  else if (StrCaseEqual(argv[1], "ivc_invlt"))
    SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)phb.PHB_regs.PHB_IVC_INVLDT.value);
  return 0;
}

// Every chip gets its XSCOM window: chip n's at base + n x 32 GiB, so that an
// access reaches the chip whose window it falls in.
int XSCOM_cmd_create(void* s, Tcl_Interp* interp, int, const char** argv) {
  // This has to come first: it shows that the machine and its chip array are not null, and the
  // loop below uses both without a test.
  if (!chip_zero(s)) return 1;
  GenericMachine* M = select_machine(sel(s));
  int rc = 0;
  uint64_t base = STRING2PA_rc(argv[1], &rc);
  if (!rc) {
    SIM_TCLPRINT(interp, "Error: XSCOM base %s is invalid.", argv[1]);
    return 1;
  }
  // A base of one window or more is rounded down to a window boundary with a warning: 0x1200000000
  // becomes 0x1000000000 with windows of 0x800000000 bytes. A smaller base is taken as given.
  if (base >= XSCOM_WINDOW_BYTES && base % XSCOM_WINDOW_BYTES) {
    base -= base % XSCOM_WINDOW_BYTES;
    sim_do_warning(WARN_NORMAL, "XSCOM: Invalid base address for XSCOM! Using 0x%016lX",
                   (unsigned long)base);
  }
  // The offset follows the chip number and not the count of chips present, so with chip 1 absent
  // chip 2 still gets base + 64 GiB. The first failure ends the command, and windows made before
  // it stay.
  for (unsigned i = 0; i < M->actual_num_mcms; i++)
    if (M->mcm[i] && !xscom_create(M->mcm[i], base + i * XSCOM_WINDOW_BYTES)) return 1;
  return 0;
}

SimCmdTable* build_xscomCmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("xscom");
  ADD_CMD(t, "create", XSCOM_cmd_create, 1, "{base}");
  return t;
}

SimCmdTable* build_pbic_create_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("create");
  ADD_CMD(t, "pbic", COP_cmd_create_pbic, 4, "{chip number} {pbic ci} {start pa} {stop pa}");
  return t;
}

SimCmdTable* build_pbic_display_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("display");
  ADD_CMD(t, "pbic", PBIC_Display, 1, "{pbic index}");
  ADD_CMD(t, "ci", PBIC_Display_CI, 1, "{pbic index}");
  ADD_CMD(t, "mmio_start", PBIC_Display_MMIOStart, 1, "{pbic ci}");
  ADD_CMD(t, "mmio_stop", PBIC_Display_MMIOStop, 1, "{pbic ci}");
  ADD_CMD(t, "cop_num", PBIC_Display_COPNum, 1, "{pbic ci}");
  ADD_CMD(t, "cop_ct", PBIC_Display_COP_CT, 2, "{pbic ci} {cop index}");
  ADD_CMD(t, "cop_ci", PBIC_Display_COP_CI, 2, "{pbic ci} {cop index}");
  return t;
}

// The machine pointer is handed on to each nested table, as Add_Accel_Cmds does for this one.
SimCmdTable* build_pbicCmd_table(void* machine) {
  SimCmdTable* t = Init_SimCmdTable("pbic");
  add_simtable(t, "create", nullptr, nullptr, build_pbic_create_table, machine, SCT_HR_REVEALED,
               nullptr);
  ADD_CMD(t, "get_number", PBIC_cmd_get_number, 1, "{chip number}");
  ADD_CMD(t, "get_instances", PBIC_cmd_get_instances, 1, "{chip number}");
  add_simtable(t, "display", nullptr, nullptr, build_pbic_display_table, machine, SCT_HR_REVEALED,
               nullptr);
  add_simtable(t, "set", nullptr, nullptr, empty_table, machine, SCT_HR_REVEALED, nullptr);
  return t;
}

SimCmdTable* build_cop_create_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("create");
  // The same handler as in the "pbic" table, so "pbic create pbic" and "cop create pbic" do the
  // same thing and share the duplicate check.
  ADD_CMD(t, "pbic", COP_cmd_create_pbic, 4, "{chip number} {pbic ci} {start pa} {stop pa}");
  ADD_CMD(t, "cop", COP_cmd_create_cop, -1, "{pbic ci} {cop type} {cop ci} {is_gbif}");
  return t;
}

SimCmdTable* build_cop_mmio_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("mmio");
  ADD_CMD(t, "cop", COP_cmd_mmio_cop, 5,
          "{pbic ci} {cop type} {cop ci} {cop pa_start} {cop pa_stop}");
  return t;
}

SimCmdTable* build_copCmd_table(void* machine) {
  SimCmdTable* t = Init_SimCmdTable("cop");
  add_simtable(t, "create", nullptr, nullptr, build_cop_create_table, machine, SCT_HR_REVEALED,
               nullptr);
  add_simtable(t, "mmio", nullptr, nullptr, build_cop_mmio_table, machine, SCT_HR_REVEALED,
               nullptr);
  ADD_CMD(t, "list", COP_cmd_list, -1, nullptr);
  for (const char* name : {"set", "display", "connect"})
    add_simtable(t, name, nullptr, nullptr, empty_table, machine, SCT_HR_REVEALED, nullptr);
  return t;
}

SimCmdTable* build_phbCmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("phb");
  ADD_CMD(t, "create", PHB_cmd_create, 1, "{phb_base}");
  ADD_CMD(t, "display", PHB_cmd_display, 1, "{attribute}");
  return t;
}

// The accelerator and bridge subtables of a machine's table.
void Add_Accel_Cmds(SimCmdTable* table, GenericMachine* machine) {
  add_simtable(table, "pbic", nullptr, nullptr, build_pbicCmd_table, machine, SCT_HR_REVEALED,
               nullptr);
  add_simtable(table, "cop", nullptr, nullptr, build_copCmd_table, machine, SCT_HR_REVEALED,
               nullptr);
  add_simtable(table, "phb", nullptr, nullptr, build_phbCmd_table, machine, SCT_HR_REVEALED,
               nullptr);
  add_simtable(table, "xscom", nullptr, nullptr, build_xscomCmd_table, machine, SCT_HR_REVEALED,
               nullptr);
}

}  // extern "C"
