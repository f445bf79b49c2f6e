// Answers of command handlers: printf-formatted text appended to the
// interpreter's result.
#include <tcl.h>

#include <cstdio>
#include <cstring>

#include "command/command.h"

enum { BUFFER_STR_MAX = 4096 };

int SIM_TCLVPRINT(Tcl_Interp *interp, const char *format, va_list args)
{
  char buffer[BUFFER_STR_MAX];
  vsnprintf(buffer, sizeof buffer, format, args);
  // A null string printed alone formats as "(null)": append nothing then.
  if (strcmp(buffer, "(null)") == 0 || !interp)
    return 0;
  Tcl_AppendResult(interp, buffer, (char *)nullptr);
  return 0;
}

int SIM_TCLPRINT(Tcl_Interp *interp, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  int rc = SIM_TCLVPRINT(interp, format, args);
  va_end(args);
  return rc;
}
