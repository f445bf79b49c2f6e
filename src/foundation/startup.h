// Common start-up, signals and shutdown shared by the program and the library
// interface.
#pragma once

#include <cstdarg>
#include <cstdint>

struct Tcl_Interp;

extern uint64_t pelko_init_time;
extern const char* pelko_initial_tcl_file_name;
extern const char* default_user_initial_tcl_file_name;  // ".quendalor.tcl"
// -F: the event kernel's fault handler waits for a debugger to attach.
extern "C" int CheckIfDebuggerAttached;

struct Version_Record {
  uint32_t id;
  const char* name;
  const char* format;
  uint32_t a, b, c;
};
extern const Version_Record pelko_version_table[];

extern "C" void Pelko_Common_Init(void);
extern "C" void Initialize_Pelko_Data_Structures(void);
extern "C" void Quit_Pelko_Data_Structures(void);
extern "C" void Pelko_Signal_Setup(void);
extern "C" void Sigusr(int signal_number);
extern "C" void Pelko_SIGIO_Handler(int signal_number);
extern "C" void Install_SIGIO_Handler(void);
extern "C" void Set_legacysigterm(uint32_t flag);
// Files the run made for its own use (a machine's NVRAM image), which their
// owner removes when it closes them. Should the process end without that
// close (SIGTERM while the interpreter is blocked, an internal error), the
// files still registered are removed on the way out. The path should be
// absolute, so that a change of directory does not move it.
extern "C" void Pelko_Remove_At_Exit(const char* path);
extern "C" void Pelko_Forget_At_Exit(const char* path);
extern "C" void Pelko_Remove_Run_Files(void);
// The number of user interrupts (SIGINT, SIGQUIT, SIGTERM) so far: a long
// command notes it when it starts and stops when it changes.
extern "C" uint32_t Interrupt_Count(void);
extern "C" const char* get_initial_tcl_file_name(void);
extern "C" const char* get_pelko_version(void);
extern "C" const char* get_pelko_version_repo(void);
extern "C" uint32_t get_pelko_version_info(void);
extern "C" void Print_Legal_Header(void);
extern "C" void Print_Disclaimer(void);
extern "C" int SIM_TCLPRINT(Tcl_Interp* interp, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
extern "C" int SIM_TCLVPRINT(Tcl_Interp* interp, const char* format, va_list ap);
// True when the interpreter's error is the one by which exit, quit or q end a
// procedure that runs inside a machine command (its code {QUENDALOR EXIT}):
// the program exits once that command ends, and the error is no failure.
bool Tcl_Error_Is_Deferred_Exit(Tcl_Interp* interp);
extern "C" void do_tcl_command(const char* command);
