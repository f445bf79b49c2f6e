// The transactional checkpoint record of a thread.
#include <cstdlib>

#include "memory/htm.h"

htm_user_state_s* htm_new_user_state() { return static_cast<htm_user_state_s*>(calloc(1, sizeof(htm_user_state_s))); }

void htm_free_user_state(htm_user_state_s* state) { free(state); }
