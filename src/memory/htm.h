// The thread's transactional-memory checkpoint. The transactional-memory
// model itself (states, footprint, failures) builds on it.
#pragma once

#include <cstdint>

#include "registers/reg_cell.h"

struct htm_user_state_s {
    uint64_t gpr[32];
    uint64_t lr;
    uint64_t ctr;
    uint64_t xer;
    uint32_t cr;
    QuadWord vsr[64];
};

// A zero-filled checkpoint (null when memory is short), and its release.
htm_user_state_s* htm_new_user_state();
void htm_free_user_state(htm_user_state_s* state);
