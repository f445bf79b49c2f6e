// Time base, VTB, decrementers, PURR/SPURR and TFMR.
//
// None of these counters is stepped per instruction: each holds a value and the
// time-base cycle of its last update and is brought up to date when read or
// written.  Decrementer interrupts come from event-kernel jobs that sleep until
// the counter would turn negative.
#pragma once

#include <cstdint>

#include "processor/cpu_state.h"
#include "registers/reg_cell.h"

extern "C" {

struct ThreadState;
struct ProcessorState;
struct GenericMachine;

struct TIME_BASE {
  Reg64 tb;               // value is the counter
  Cycle lastupdate_time;  // time-base cycle of the last update
  boolean frozen;
};

struct DECREMENTER {
  uint64_t value;  // only the implemented width is significant
  Cycle lastupdate_time;
  boolean frozen;
};

struct HDECREMENTER {
  uint64_t value;
  Cycle lastupdate_time;
};

// Current cycle of a processor's time-base domain ("now" of this file).
Cycle ProcessorState__TB_Now(ProcessorState* P);

// Widths (is_hdec selects HDEC).
uint64_t Get_Dec_Mask(ThreadState* T, int is_hdec);
uint64_t MAX_DEC_POSITIVE_VALUE(ThreadState* T, int is_hdec);
int IsSetDecSignBit(ThreadState* T, uint64_t value, int is_hdec);
uint64_t SignExtendedDEC(ThreadState* T, uint64_t value, int is_hdec);

// Time base and VTB.
void Init_TimeBase(TIME_BASE* tb, ProcessorState* P);
void ProcessorState__UpdateTB(ProcessorState* P);
void ProcessorState__UpdateVTB(ProcessorState* P);
uint64_t ProcessorState__GetTB(ProcessorState* P);
uint64_t ProcessorState__GetVTB(ProcessorState* P);
uint64_t ProcessorState__GetTBL(ProcessorState* P);
uint64_t ProcessorState__GetTBU(ProcessorState* P);
uint64_t ThreadState__GetTB(ThreadState* T);
uint64_t ThreadState__GetVTB(ThreadState* T);
uint64_t ThreadState__GetTBU(ThreadState* T);
void ProcessorState__SetTB(ProcessorState* P, uint64_t value, const char* name = nullptr);
void ProcessorState__SetVTB(ProcessorState* P, uint64_t value);
void ProcessorState__SetTBL(ProcessorState* P, uint64_t low);
void ProcessorState__SetTBU(ProcessorState* P, uint64_t high);
void ProcessorState__SetTB40(ProcessorState* P, uint64_t value);
void RAW_SET_TB(ProcessorState* P, uint64_t value);
void RAW_SET_TBL(ProcessorState* P, uint64_t low);
void RAW_SET_TBU(ProcessorState* P, uint64_t high);
void RAW_SET_VTB(ProcessorState* P, uint64_t value);
void ThreadState__SetTB(ThreadState* T, uint64_t value);
void ThreadState__SetVTB(ThreadState* T, uint64_t value);
void ThreadState__SetTBL(ThreadState* T, uint64_t low);
void ThreadState__SetTBU(ThreadState* T, uint64_t high);
void ThreadState__SetTB40(ThreadState* T, uint64_t value);

// Decrementers.
void Init_Decrementer(ThreadState* T);
void Quit_Decrementer(ThreadState* T);
void ereg_dec(ThreadState* T);
void Reset_Decrementer(ThreadState* T);
void ThreadState__UpdateDEC(ThreadState* T);
uint64_t ThreadState__GetDEC(ThreadState* T);
void ThreadState__SetDEC(ThreadState* T, uint64_t value);
void Init_HDecrementer(ProcessorState* P);
void Quit_HDecrementer(ProcessorState* P);
void Reset_HDecrementer(ProcessorState* P);
uint64_t ProcessorState__GetHDEC(ProcessorState* P);
void ProcessorState__SetHDEC(ProcessorState* P, uint64_t value);
int enabled_HDEC_Interrupt(ThreadState* T);
uint64_t ThreadState__GetDecCyclesToInterrupt(ThreadState* T, uint64_t used, uint64_t limit);
uint64_t ThreadState__GetHDecCyclesToInterrupt(ThreadState* T, uint64_t used, uint64_t limit);
uint64_t ThreadState__DecLimits(ThreadState* T, uint64_t used, uint64_t limit);

void ProcessorState_Freeze_Time_Base(ProcessorState* P);
void ProcessorState_Thaw_Time_Base(ProcessorState* P);
void GenericMachine__Freeze_Time_Base(GenericMachine* M);
void GenericMachine__Thaw_Time_Base(GenericMachine* M);

// PURR, SPURR, TFMR.
void Adjust_PURR_Values(ThreadState* T);
void Update_PURR_state(ProcessorState* P);
uint64_t RAW_GET_PURR(ThreadState* T);
uint64_t RAW_GET_SPURR(ThreadState* T);
void RAW_SET_PURR(ThreadState* T, uint64_t value);
void RAW_SET_SPURR(ThreadState* T, uint64_t value);
uint64_t RAW_GET_TFMR(ThreadState* T);
void RAW_SET_TFMR(ThreadState* T, uint64_t value);

}  // extern "C"
