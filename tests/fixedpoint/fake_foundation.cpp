// The foundation services the fixed-point routines use, faked for the unit
// tests that link no other subsystem: messages become entries of the world's
// log, allocation is malloc.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fake_env.h"
#include "foundation/alloc.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"

using namespace fake;

int32_t debug_state[DEBUG_SWITCH_LAST];
debug_name_record debug_name[DEBUG_SWITCH_LAST];
uint32_t quiet_mode = 1;

extern "C" {
int SIM_PRINT(const char*, ...) { return 0; }
void sim_do_error(const char*, int, const char* format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (current) current->interrupts.push_back(Interrupt{"error", buf, 0, 0});
}
void sim_do_warning(int, const char*, ...) {}
void sim_do_debug(const char*, ProcessorState*, ThreadState*, const char*, ...) {}
void* pelko_zalloc(uint64_t size, uint64_t, const char*, const char*, int) {
  return calloc(1, (size_t)size);
}
char* remember_string(const char* text, const char*, int) { return strdup(text); }
}

extern "C" void* pelko_malloc(uint64_t size, uint64_t, const char*, const char*, int) {
  return malloc((size_t)size);
}
extern "C" void pelko_free(void* p, const char*, int) { free(p); }
