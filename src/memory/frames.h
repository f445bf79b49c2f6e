// Frames and the frame table: the record of one 4 KiB host page of simulated
// memory, with up to four translations of it by the translator (one per
// MSR[SF], MSR[LE] combination), found through each memory map's inverted
// page table by host address. EMAT page entries point to frames; what a
// translation (xframe) holds is the translator's.
#pragma once

#include <cstdint>

#include "foundation/spin_lock.h"

struct MCM;
struct AXD;
struct ThreadState;
struct xframe_s;

struct frame_s {
  void* ipt;      // the inverted page table that holds the frame
  frame_s* next;  // in the same bucket
  uint64_t pa;    // guest physical page of the translation that made it
  uint8_t* ma;    // host page: the key
  ThreadState* last_thread;
  uint64_t store_address;  // biased host page address
  uint64_t xframes[4];     // biased, by 2 x MSR[LE] + MSR[SF]
  // Translated code re-reads each word before running it. Clear until the
  // page is found changed or stored into by translated code: until then its
  // translations compare the whole page once per code epoch on entry, and
  // translated stores to it leave (`stores_leave`, store address 0).
  uint32_t check;
  uint32_t stores_leave;
  uint32_t regtrigger_code;
  uint32_t xlate_failed;             // combinations whose translation could not be made
  pturbo_spinlock reservation_lock;  // "frame_reservation"
  pturbo_spinlock xlate_lock;        // one translation of a combination at a time
};

extern "C" {
void* ipt_new(MCM* mcm);
void ipt_free(void* ipt);
MCM* ipt_mcm(void* ipt);
// The frame whose page holds host address ma; made (with axd's physical
// page) when missing and `create` is set.
frame_s* ipt_lookup(void* ipt, uint8_t* ma, int create, int remove, AXD* axd);
void ipt_xflush_frames(void* ipt, int (*select)(frame_s*));
void ipt_remove_frames(void* ipt);
// Frees the frames of every frame table (part of a zap).
void ipt_remove_all_frames(void);
int unconditional_flush_lambda(frame_s* frame);
int regtriggers_flush_lambda(frame_s* frame);

frame_s* frame_new(void* ipt, uint64_t pa, uint8_t* ma);
// The translation of the frame for (mode64, modeLE), made when missing.
xframe_s* frame_xlate(frame_s* frame, int mode64, int modeLE);
void frame_drop_xlate(frame_s* frame);
void frame_free(frame_s* frame);
// After the EMAT took a store translation of the frame's page: a page whose
// translations made translated stores leave is translated again with each
// word checked, so that its stores stay in translated code.
void frame_update_for_sm_handling(frame_s* frame, AXD* axd, ThreadState* T);
// Drops the translations of the frame of host address ma in the chip's table.
void EMAT_XFLUSH(MCM* mcm, uint64_t ma);
}

// Services the frame table takes from the translator, which defines them (the
// memory system's own tests link stand-ins).
xframe_s* xframe_new(MCM* mcm, frame_s* frame, int machine64, int mode64, int modeLE,
                     uint32_t check_interval);
void xframe_free(xframe_s* xframe);
int turbo_mcm_in_pturbo(MCM* mcm);
uint32_t turbo_mcm_minimum(MCM* mcm);
extern "C" void pturbo_zap_all_threads_now(const char* why);
// Around dropping many translations at once: one release of the code arena
// when they were all; begin answers whether this call started the gathering.
bool code_arena_bulk_begin(void);
void code_arena_bulk_end(bool started);
