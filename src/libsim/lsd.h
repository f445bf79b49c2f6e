// The library instance record and the helpers every part of the embedding
// interface shares: the machine on demand and the register of thread handles
// that the interface handed out.
#pragma once

#include <cstdint>

#include "libsim/libsim.h"
#include "processor/mcm.h"

struct MCM;
struct MemoryClient;
struct ProcessorState;

struct vLIBSIM_data {
  GenericMachine* machine;  // null until first needed
  MCM* mcm;                 // the machine's first chip module
  PropertyList* plist;      // the instance's configuration (owned)
  MemoryClient* memclient;  // created on first need
  LIBSIM_Read_Func read_func;
  LIBSIM_Write_Func write_func;
  LIBSIM_Resolve_Func resolve_func;
  LIBSIM_DiskConfig disk;
};

// The instance's machine, built from its configuration on first need; null
// (with a warning) when it cannot be built, and the next call tries again.
GenericMachine* LIBSIM_Create_Machine(vLIBSIM_data* lsd);

// Thread handles: the interface records every thread it hands out and forgets
// them when their instance is destroyed, so a stale handle is refused rather
// than followed.  `live_thread` reports a bad handle (named by the calling
// function) and returns false.
void remember_thread(vLIBSIM_data* lsd, ThreadState* T);
void forget_threads(vLIBSIM_data* lsd);
bool live_thread(ThreadState* T, const char* caller);
// Register holders of LIBSIM__CallocThread are accepted by the register calls.
void remember_holder(ThreadState* T);
bool forget_holder(ThreadState* T);
bool is_holder(ThreadState* T);
// A live thread or a holder (the register calls take either).
bool register_target(ThreadState* T, const char* caller);

// The "Thread" device of a minor number, or null.
ThreadState* machine_thread(GenericMachine* M, unsigned index);

struct AXD;
struct MemoryClient;
// One side-effect-free translation for the host (code: LIBSIM_LOAD, _STORE or
// _IFETCH; nest: on behalf of the nest MMU); the physical address is stored
// whatever the outcome; 1 when it translated.
int Thread_Translate(ThreadState* T, uint64_t ea, uint64_t* pa, AXD* axd_out, int code, int nest);
// The instance's own memory client, created on first need.
MemoryClient* LSD_MemoryClient(vLIBSIM_data* lsd);

// The access authority (LIBSIM_NMMU_ACC_*) that a hashed translation's page
// protection byte (pp0 at 0x20, Ks 0x8, Kp 0x4, pp1-2 in the low bits)
// grants in the problem or the privileged state.
uint32_t nest_hashed_access(uint8_t ks_kp_pp, bool problem_state);
