// The embedding interface's trace calls: each forwards to the translator's
// trace libraries, counts and profile, which are weak references here so
// that a build without the translator still links.
#include <cstdint>

#include "libsim/libsim.h"

int TRC_LOAD_LIB(const char* path, int argc, char** argv) __attribute__((weak));
int TRC_UNLOAD_LIB(int id) __attribute__((weak));
int TRC_LIB_CMD(int id, int argc, char** argv) __attribute__((weak));
void TRC_THREADS(int n) __attribute__((weak));
void TRC_SET_ON(void) __attribute__((weak));
void TRC_SET_OFF(void) __attribute__((weak));
int TRC_IS_ON(void) __attribute__((weak));
void TRC_IMIX_ON(void) __attribute__((weak));
void TRC_IMIX_OFF(void) __attribute__((weak));
void TRC_PROF_ON(void) __attribute__((weak));
int TRC_PROF_OFF(void) __attribute__((weak));

int LIBSIM__Trc_load(const char* path, int argc, char** argv) {
  return TRC_LOAD_LIB ? TRC_LOAD_LIB(path, argc, argv) : -1;
}

int LIBSIM__Trc_unload(int id) { return TRC_UNLOAD_LIB ? TRC_UNLOAD_LIB(id) : 0; }

int LIBSIM__Trc_cmd(int id, int argc, char** argv) {
  return TRC_LIB_CMD ? TRC_LIB_CMD(id, argc, argv) : 1;
}

void LIBSIM__Trc_threads(int n) {
  if (TRC_THREADS) TRC_THREADS(n);
}

void LIBSIM__Trc_set_mode(uint64_t on, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  if (on && TRC_SET_ON) TRC_SET_ON();
  if (!on && TRC_SET_OFF) TRC_SET_OFF();
}

int LIBSIM__Trc_get_mode(void) { return TRC_IS_ON ? TRC_IS_ON() : 0; }

void LIBSIM__Trc_imix(uint64_t on) {
  if ((uint32_t)on && TRC_IMIX_ON) TRC_IMIX_ON();
  if (!(uint32_t)on && TRC_IMIX_OFF) TRC_IMIX_OFF();
}

void LIBSIM__Trc_prof(uint64_t on) {
  if (on && TRC_PROF_ON) TRC_PROF_ON();
  if (!on && TRC_PROF_OFF) (void)TRC_PROF_OFF();
}
