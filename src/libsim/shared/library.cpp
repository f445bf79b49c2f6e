// libquendalor: the simulator's objects, the same as the program's, as one
// shared library whose embedding interface is declared in libsim/libsim.h.
#include "libsim/libsim.h"
