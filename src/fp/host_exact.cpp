// The host's FMA unit, asked once: the error terms of host_exact.h need it.
#include "fp/host_exact.h"

namespace fpx {

const bool host_fma = (__builtin_cpu_init(), __builtin_cpu_supports("fma"));

}  // namespace fpx
