// The embedding interface's trace calls: each forwards to the translator's
// trace libraries, counts and profile.
#include <cstdint>

#include "libsim/libsim.h"
#include "turbo/trace.h"

// Hands the host's trace requests straight to the trace layer, returning its results unchanged and
// turning on/off arguments into the matching pair of calls.
int LIBSIM__Trc_load(const char* path, int argc, char** argv) {
  return TRC_LOAD_LIB(path, argc, argv);
}

int LIBSIM__Trc_unload(int id) { return TRC_UNLOAD_LIB(id); }

int LIBSIM__Trc_cmd(int id, int argc, char** argv) { return TRC_LIB_CMD(id, argc, argv); }

void LIBSIM__Trc_threads(int n) { TRC_THREADS(n); }

void LIBSIM__Trc_set_mode(uint64_t on, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  if (on)
    TRC_SET_ON();
  else
    TRC_SET_OFF();
}

int LIBSIM__Trc_get_mode(void) { return TRC_IS_ON(); }

// Only the low 32 bits of the argument decide: 1 turns the mix on, while 0x100000000 turns it off.
void LIBSIM__Trc_imix(uint64_t on) {
  if ((uint32_t)on)
    TRC_IMIX_ON();
  else
    TRC_IMIX_OFF();
}

void LIBSIM__Trc_prof(uint64_t on) {
  if (on)
    TRC_PROF_ON();
  else
    (void)TRC_PROF_OFF();
}
