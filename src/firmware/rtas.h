// RTAS, the run-time firmware services: the RTAS call instruction and the
// table of service tokens (1000 to 1058) that the device tree publishes.
#pragma once

#include <cstdint>

#include "isa/instr_info.h"  // EXEStatus

struct IOPDesc;
struct IDNamePair;

// Most argument or result cells one call may carry; a block asking for more
// gets the failure status.
constexpr uint32_t RTAS_MAX_CELLS = 64;

// The token table, 57 services and a closing row {1059, no name}.
extern const IDNamePair rtas_func_names[];

extern "C" {
EXEStatus semantic_rtascall(IOPDesc* iop);
// Performs one call: 1, or 0 when the block could not be read or written
// (the access's interrupt is queued and the instruction does not complete).
uint32_t core_rtascall(IOPDesc* iop);
// Token of a service name (any case), 0xFFFFFFFF when none; and the reverse,
// "Name for %d not found" for a token without a name.
uint32_t RTAS_func_name2id(const char* name);
const char* RTAS_func_id2name(uint32_t token);
}
