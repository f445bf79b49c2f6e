/* Services of the translator and its trace libraries that the fixed-point
 * routines call. The folder's unit tests link it without the translator, so
 * they are weak references (each call site tests for null); their signatures
 * come from the owners' headers. */
#pragma once

#include "turbo/trace.h"
#include "turbo/turbo.h"

#pragma weak trc_is_active
#pragma weak prof_lookup
#pragma weak trc_branch_held
#pragma weak Record_manage
#pragma weak turbo_xlate_flush
