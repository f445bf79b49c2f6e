// Observation's outward calls in the unit tests of this folder: no translator,
// no process tree and none of the subsystems below observation that the tests
// leave out; the calls the translator would get are written down in
// observe_env_calls, one word each, for the tests to read.
#include <string>

#include "observe/observe_env.h"

std::string observe_env_calls;

namespace {

void drop_translations(const char* why) { observe_env_calls += std::string("drop:") + why + ";"; }
void memory_triggers_changed() { observe_env_calls += "memory;"; }

}  // namespace

Observe_Env observe_env = {
    /* drop_translations */ drop_translations,
    /* memory_triggers_changed */ memory_triggers_changed,
    /* drop_translations_at */ nullptr,
    /* tracked_threads */ nullptr,
    /* process_changed */ nullptr,
    /* current_process_slot */ nullptr,
    /* sync_time */ nullptr,
    /* stall */ nullptr,
    /* emat_invalidate_ea */ nullptr,
    /* emat_zap */ nullptr,
    /* erat_lru_way */ nullptr,
    /* reg_read_triggers */ nullptr,
    /* ipt_for_pa */ nullptr,
};
