// The register model's outward calls; their owners fill the slots at start-up.
#include "registers/reg_env.h"

Reg_Env reg_env = {};
