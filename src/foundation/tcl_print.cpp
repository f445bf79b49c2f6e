// Text appended to the interpreter's result (at most 4095 characters a call).
#include <cstdio>
#include <cstring>

#include <tcl.h>

#include "foundation/startup.h"

// Appends formatted text to an interpreter's result and recognises the error code of a deferred
// exit. SIM_TCLPRINT packs its arguments for SIM_TCLVPRINT, whose return value is vsnprintf's full
// length, even when the text was cut.
extern "C" int SIM_TCLVPRINT(Tcl_Interp* interp, const char* format, va_list ap) {
  if (!interp || !format) return 0;
  char text[4096];
  int n = vsnprintf(text, sizeof text, format, ap);
  if (strcmp(text, "(null)") == 0) return 0;
  Tcl_AppendResult(interp, text, (char*)nullptr);
  return n;
}

extern "C" int SIM_TCLPRINT(Tcl_Interp* interp, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = SIM_TCLVPRINT(interp, format, ap);
  va_end(ap);
  return n;
}

bool Tcl_Error_Is_Deferred_Exit(Tcl_Interp* interp) {
  const char* code = interp ? Tcl_GetVar2(interp, "errorCode", nullptr, TCL_GLOBAL_ONLY) : nullptr;
  // Comparing 14 characters accepts a code with more elements after these two.
  return code && strncmp(code, "QUENDALOR EXIT", 14) == 0;
}
