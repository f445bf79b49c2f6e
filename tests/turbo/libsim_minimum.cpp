// The embedding interface's turbo/minimum setter for the differential tests,
// in a file of its own: the interface's header and the translator's clash.
#include "libsim/lsd.h"

void set_minimum_as_embedded(GenericMachine* M, int minimum) {
  vLIBSIM_data lsd{};
  lsd.machine = M;
  LIBSIM__Set_TurboMinimum(&lsd, minimum);
}
