/* Services the fixed-point routines call whose owners are not built yet: the
 * translator and its trace libraries. They are weak references; each call
 * site tests for null and goes on without the service. When an owner provides
 * one, its header replaces the declaration here (the weak-reference check
 * fails while a definition and a declaration disagree). */
#pragma once

#include <cstdint>

struct GenericMachine;
struct ThreadState;

extern "C" {
int trc_is_active(int hook) __attribute__((weak));
void* prof_lookup(uint32_t word, uint32_t index, uint64_t page) __attribute__((weak));
void trc_branch(uint64_t from, uint64_t to, int taken, void* profile, uint32_t word,
                int unconditional) __attribute__((weak));
void Record_manage(ThreadState* T) __attribute__((weak));
}
