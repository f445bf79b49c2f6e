// Tcl's library script (init.tcl) read on first need instead of at start-up.
//
// Tcl_Init finds the library directory and sources its init.tcl, which sets
// auto_path, the handlers for unknown commands and packages, the clock
// stubs and a few procedures. Reading and evaluating it is about an eighth of
// an empty run's start-up, and most runs never use any of it. So Tcl's own
// search runs as before (tcl_library comes out the same, and a missing
// library is the same error), but the source of init.tcl is only noted, and
// stand-ins load it when something needs it:
//   - ::unknown, which every command that init.tcl defines, every command
//     found through auto_index (history, parray, package handlers) and a
//     missing math function reaches;
//   - the clock ensemble's add, format and scan;
//   - auto_import, which namespace import calls when it exists;
//   - traces on auto_path (any read, write or unset) and on tcl_library.
// In the usual case (tcl_library and TCL_LIBRARY not set, the compiled-in
// directory has init.tcl) the search would take that directory at once: the
// program sets tcl_library and notes init.tcl itself, without evaluating the
// search's script.
// The package-unknown handler is set at once: its procedures are found
// through auto_index anyway. Whatever the script changed first keeps the
// script's value: its own unknown (replaced, or renamed and wrapped), its
// package-unknown handler, an auto_path it set or unset, tcl_library, and
// its traces on auto_path. Until the load only introspection tells: the
// library's procedures are not yet listed by info procs, unknown is a
// command rather than a procedure, and the namespace pelko_tcl_init exists.
// After the load the stand-ins, the traces and that namespace are gone.
#include <tcl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "command/command_internal.h"

namespace {

// Evaluated before Tcl_Init: Tcl's search calls "source" on the init.tcl it
// finds; the stand-in only notes the file.
const char before_init[] = R"TCL(
namespace eval ::pelko_tcl_init {
    variable file {}
}
rename ::source ::pelko_tcl_init::real_source
proc ::source {args} {
    set ::pelko_tcl_init::file [lindex $args end]
}
# Tcl's search takes its compiled-in directory first unless tcl_library or
# TCL_LIBRARY says otherwise; when that directory has init.tcl, the search
# (a long procedure, compiled for one call) comes to the same answer.
if {![info exists ::tcl_library]
    && !([info exists ::env(TCL_LIBRARY)] && $::env(TCL_LIBRARY) ne {})} {
    if {[info exists ::tclDefaultLibrary]} {
        set ::pelko_tcl_init::dir $::tclDefaultLibrary
    } else {
        set ::pelko_tcl_init::dir [::tcl::pkgconfig get scriptdir,runtime]
    }
    if {[file exists [file join $::pelko_tcl_init::dir init.tcl]]} {
        proc ::tclInit {} {
            rename ::tclInit {}
            set ::tcl_library $::pelko_tcl_init::dir
            unset -nocomplain ::tclDefaultLibrary
            uplevel #0 [list source [file join $::tcl_library init.tcl]]
        }
    }
}
)TCL";

// After Tcl_Init succeeded (or in its place, below): the package handler
// init.tcl sets (its commands are found through auto_index anyway), a
// placeholder auto_path whose first use loads the library, and the load
// itself. These are commands called with their words, none of them parsed
// or compiled: evaluating them as a script was most of the cost here.

// ::pelko_tcl_init::traced {name1 name2 op}
const char traced_body[] = R"TCL(
    ::pelko_tcl_init::read_library [string trimleft $name1 :] $op
)TCL";

// Reads init.tcl. "standins": the current names of the unknown and
// auto_import stand-ins ({} for one the script deleted). "variable" and
// "op": the traced variable whose access asks for the load.
const char load_arguments[] = "standins {variable {}} {op {}}";
const char load_body[] = R"TCL(
    variable file
    variable library
    set ns ::pelko_tcl_init
    trace remove variable ::auto_path {read write unset} ${ns}::traced
    trace remove variable ::tcl_library {write unset} ${ns}::traced

    # What the script has set so far is put back after the load.
    set keep_path [expr {$variable eq "auto_path" && $op ne "read"}]
    set path_exists [info exists ::auto_path]
    if {$path_exists} {set path $::auto_path}
    # init.tcl adds to the value it starts from; the variable stays, with
    # any trace the script put on it.
    if {$keep_path} {set ::auto_path [initial_path]}
    set library_exists [info exists ::tcl_library]
    if {$library_exists} {set user_library $::tcl_library}
    set ::tcl_library $library
    set package_handler [package unknown]
    set kept {}
    foreach command {::unknown ::auto_import} standin $standins {
        if {$standin ne ""} {rename $standin {}}
        set replaced [expr {[namespace which -command $command] ne ""}]
        if {$replaced} {rename $command ${ns}::kept[llength $kept]}
        lappend kept [list $command $standin $replaced]
    }
    set saved_info [expr {[info exists ::errorInfo] ? [list $::errorInfo] : {}}]
    set saved_code [expr {[info exists ::errorCode] ? [list $::errorCode] : {}}]

    set failed [catch {uplevel #0 [list namespace eval :: [list ::source $file]]} message options]

    if {[llength $saved_info]} {set ::errorInfo [lindex $saved_info 0]}
    if {[llength $saved_code]} {set ::errorCode [lindex $saved_code 0]}
    # Tcl's command takes the stand-in's name, wherever the script
    # moved it; one the script replaced or deleted stays so.
    set i 0
    foreach item $kept {
        lassign $item command standin replaced
        if {[namespace which -command $command] ne "" && $standin ne $command} {
            if {$standin ne ""} {rename $command $standin} else {rename $command {}}
        }
        if {$replaced} {rename ${ns}::kept$i $command}
        incr i
    }
    package unknown $package_handler
    if {$keep_path} {
        if {$path_exists} {set ::auto_path $path} else {unset -nocomplain ::auto_path}
    }
    if {$library_exists} {set ::tcl_library $user_library} else {unset ::tcl_library}
    namespace delete $ns
    if {$failed} {
        return -options $options "$file: $message"
    }
)TCL";

// The clock ensemble's procedures add, format and scan: an ensemble does not
// reach unknown the way a command does.
const char clock_body[] = R"TCL(
    ::pelko_tcl_init::read_library
    tailcall [lindex [info level 0] 0] {*}$args
)TCL";

// The value auto_path starts from.
const char initial_path_body[] = R"TCL(
    if {[info exists ::env(TCLLIBPATH)] && ![interp issafe]} {
        return $::env(TCLLIBPATH)
    }
    return {}
)TCL";

// Calls one command with the given words.
int call(Tcl_Interp* interp, std::initializer_list<const char*> words) {
  Tcl_Obj* objv[8] = {};
  int objc = 0;
  for (const char* w : words) {
    if (objc == 8) break;
    objv[objc] = Tcl_NewStringObj(w, -1);
    Tcl_IncrRefCount(objv[objc]);
    objc++;
  }
  int result = Tcl_EvalObjv(interp, objc, objv, TCL_EVAL_GLOBAL);
  for (int i = 0; i < objc; i++) Tcl_DecrRefCount(objv[i]);
  return result;
}

// What the after-Tcl_Init script of the load on first need did: "renamed"
// when the stand-in for source is still in place.
int prepare_load(Tcl_Interp* interp, bool renamed) {
  if (renamed && (call(interp, {"rename", "::source", ""}) != TCL_OK ||
                  call(interp, {"rename", "::pelko_tcl_init::real_source", "::source"}) != TCL_OK))
    return TCL_ERROR;
  Tcl_Obj* library = Tcl_GetVar2Ex(interp, "::tcl_library", nullptr, TCL_GLOBAL_ONLY);
  if (!library ||
      !Tcl_SetVar2Ex(interp, "::pelko_tcl_init::library", nullptr, library, TCL_LEAVE_ERR_MSG))
    return TCL_ERROR;
  const char* os = Tcl_GetVar2(interp, "::tcl_platform", "os", TCL_GLOBAL_ONLY);
  const char* platform = Tcl_GetVar2(interp, "::tcl_platform", "platform", TCL_GLOBAL_ONLY);
  bool darwin = os && platform && strcmp(os, "Darwin") == 0 && strcmp(platform, "unix") == 0;
  // auto_path starts as initial_path would make it; the environment array
  // is read (converting its values) only when the variable is there.
  Tcl_Obj* path = nullptr;
  if (getenv("TCLLIBPATH") && !Tcl_IsSafe(interp))
    path = Tcl_GetVar2Ex(interp, "::env", "TCLLIBPATH", TCL_GLOBAL_ONLY);
  if (!path) path = Tcl_NewObj();
  Tcl_IncrRefCount(path);
  bool ok =
      call(interp, {"proc", "::pelko_tcl_init::traced", "name1 name2 op", traced_body}) == TCL_OK &&
      call(interp, {"proc", "::pelko_tcl_init::load", load_arguments, load_body}) == TCL_OK &&
      call(interp, {"package", "unknown",
                    darwin ? "::tcl::tm::UnknownHandler {::tcl::MacOSXPkgUnknown ::tclPkgUnknown}"
                           : "::tcl::tm::UnknownHandler ::tclPkgUnknown"}) == TCL_OK &&
      call(interp, {"proc", "::tcl::clock::add", "args", clock_body}) == TCL_OK &&
      call(interp, {"proc", "::tcl::clock::format", "args", clock_body}) == TCL_OK &&
      call(interp, {"proc", "::tcl::clock::scan", "args", clock_body}) == TCL_OK &&
      call(interp, {"proc", "::pelko_tcl_init::initial_path", "", initial_path_body}) == TCL_OK &&
      Tcl_SetVar2Ex(interp, "::auto_path", nullptr, path, TCL_LEAVE_ERR_MSG) &&
      call(interp, {"trace", "add", "variable", "::auto_path", "read write unset",
                    "::pelko_tcl_init::traced"}) == TCL_OK &&
      call(interp, {"trace", "add", "variable", "::tcl_library", "write unset",
                    "::pelko_tcl_init::traced"}) == TCL_OK;
  Tcl_DecrRefCount(path);
  return ok ? TCL_OK : TCL_ERROR;
}

// Tcl_Init's search, when the stand-in tclInit above would be the one to
// answer it, without the search: tcl_library is not set nor TCL_LIBRARY, and
// the compiled-in directory has init.tcl. Then tcl_library is that
// directory, tclDefaultLibrary is gone and init.tcl is noted, as they would
// be; otherwise (false) nothing has changed.
bool library_found_at_once(Tcl_Interp* interp) {
  if (Tcl_GetVar2(interp, "::tcl_library", nullptr, TCL_GLOBAL_ONLY)) return false;
  const char* variable = getenv("TCL_LIBRARY");
  if (variable && variable[0]) return false;
  Tcl_Obj* dir = Tcl_GetVar2Ex(interp, "::tclDefaultLibrary", nullptr, TCL_GLOBAL_ONLY);
  if (!dir) {
    if (call(interp, {"::tcl::pkgconfig", "get", "scriptdir,runtime"}) != TCL_OK) {
      Tcl_ResetResult(interp);
      return false;
    }
    dir = Tcl_GetObjResult(interp);
  }
  Tcl_IncrRefCount(dir);
  Tcl_Obj* name = Tcl_NewStringObj("init.tcl", -1);
  Tcl_IncrRefCount(name);
  Tcl_Obj* file = Tcl_FSJoinToPath(dir, 1, &name);
  Tcl_IncrRefCount(file);
  // An absolute path is asked of the system directly: Tcl's access would
  // first normalise it, a readlink for each of its directories. Any other
  // path goes through Tcl's filesystem (relative, or with a tilde).
  const char* path = Tcl_GetString(file);
  bool found = path[0] == '/' ? access(path, F_OK) == 0 : Tcl_FSAccess(file, F_OK) == 0;
  if (found) {
    found = Tcl_CreateNamespace(interp, "::pelko_tcl_init", nullptr, nullptr) &&
            Tcl_SetVar2Ex(interp, "::pelko_tcl_init::file", nullptr, file, 0) &&
            Tcl_SetVar2Ex(interp, "::tcl_library", nullptr, dir, TCL_GLOBAL_ONLY);
    Tcl_UnsetVar2(interp, "::tclDefaultLibrary", nullptr, TCL_GLOBAL_ONLY);
  }
  Tcl_DecrRefCount(file);
  Tcl_DecrRefCount(name);
  Tcl_DecrRefCount(dir);
  Tcl_ResetResult(interp);
  return found;
}

// The stand-ins for ::unknown and ::auto_import, and whether the library is
// still to be read.
struct Lazy_State {
  Tcl_Command standin[2] = {nullptr, nullptr};
  bool pending = false;
};
Lazy_State lazy;

// Each token is cleared when its command goes, whoever deletes it.
void standin_deleted(ClientData data) { *static_cast<Tcl_Command*>(data) = nullptr; }

// Reads the library once; "variable" and "op" as for the Tcl load procedure.
int load_library(Tcl_Interp* interp, Tcl_Obj* variable, Tcl_Obj* op) {
  if (!lazy.pending) return TCL_OK;
  lazy.pending = false;
  Tcl_Obj* names = Tcl_NewListObj(0, nullptr);
  for (Tcl_Command& token : lazy.standin) {
    Tcl_Obj* name = Tcl_NewObj();
    if (token) Tcl_GetCommandFullName(interp, token, name);
    Tcl_ListObjAppendElement(nullptr, names, name);
  }
  Tcl_Obj* words[4] = {Tcl_NewStringObj("::pelko_tcl_init::load", -1), names,
                       variable ? variable : Tcl_NewObj(), op ? op : Tcl_NewObj()};
  for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
  int result = Tcl_EvalObjv(interp, 4, words, TCL_EVAL_GLOBAL);
  for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
  return result;
}

// ::unknown and ::auto_import until the library is read: read it, then run
// the same words again, now reaching Tcl's own command (NOERR: the error
// trace stays as if Tcl's command had been called directly). A command that
// the library defines (auto_execok, the clock stubs, the min and max math
// functions) is called itself: Tcl's unknown only finds indexed ones.
int standin_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (load_library(interp, nullptr, nullptr) != TCL_OK) return TCL_ERROR;
  Tcl_ResetResult(interp);
  bool is_unknown = data == &lazy.standin[0];
  if (is_unknown && objc > 1 && Tcl_GetCommandFromObj(interp, objv[1]))
    return Tcl_EvalObjv(interp, objc - 1, objv + 1, TCL_EVAL_NOERR);
  return Tcl_EvalObjv(interp, objc, objv, TCL_EVAL_NOERR);
}

// The traces' way in: ::pelko_tcl_init::traced calls it.
int load_command(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  return load_library(interp, objc > 1 ? objv[1] : nullptr, objc > 2 ? objv[2] : nullptr);
}

}  // namespace

// Tcl_Init with init.tcl read on first need. QUENDALOR_EAGER_TCL_INIT set in
// the environment reads it at once, as Tcl_Init alone does.
int Init_Tcl_Library(Tcl_Interp* interp) {
  const char* eager = getenv("QUENDALOR_EAGER_TCL_INIT");
  if (eager && eager[0]) return Tcl_Init(interp);
  bool searched = !library_found_at_once(interp);
  if (searched && Tcl_EvalEx(interp, before_init, -1, TCL_EVAL_GLOBAL) != TCL_OK)
    return Tcl_Init(interp);
  int result = searched ? Tcl_Init(interp) : TCL_OK;
  Tcl_Obj* saved = Tcl_GetObjResult(interp);
  Tcl_IncrRefCount(saved);
  if (result != TCL_OK) {
    // Put "source" back; Tcl_Init's message stays the result.
    Tcl_EvalEx(interp,
               "rename ::source {}; rename ::pelko_tcl_init::real_source ::source;"
               " namespace delete ::pelko_tcl_init",
               -1, TCL_EVAL_GLOBAL);
    Tcl_SetObjResult(interp, saved);
    Tcl_DecrRefCount(saved);
    return result;
  }
  const char* file = Tcl_GetVar(interp, "::pelko_tcl_init::file", TCL_GLOBAL_ONLY);
  int ok = file && file[0] ? prepare_load(interp, searched) : TCL_ERROR;
  if (ok != TCL_OK) {
    // Nothing noted (or no way to defer it): read it now.
    Tcl_EvalEx(interp,
               "if {[namespace exists ::pelko_tcl_init]} {"
               "  set f $::pelko_tcl_init::file; namespace delete ::pelko_tcl_init;"
               "  if {$f ne {}} {uplevel #0 [list source $f]}}",
               -1, TCL_EVAL_GLOBAL);
  } else {
    Tcl_CreateObjCommand(interp, "::pelko_tcl_init::read_library", load_command, nullptr, nullptr);
    const char* names[2] = {"::unknown", "::auto_import"};
    for (int i = 0; i < 2; i++) {
      Tcl_CmdInfo info;
      if (Tcl_GetCommandInfo(interp, names[i], &info)) continue;
      lazy.standin[i] = Tcl_CreateObjCommand(interp, names[i], standin_command, &lazy.standin[i],
                                             standin_deleted);
    }
    lazy.pending = true;
  }
  Tcl_SetObjResult(interp, saved);
  Tcl_DecrRefCount(saved);
  return TCL_OK;
}
