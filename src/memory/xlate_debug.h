// The translation debug record: per-thread text of the translations of the
// current instruction (fetch, up to two data pages), printed after it as the
// "EXXLATE" summary. Recording costs nothing when the thread has no record.
#pragma once

#include <cstdint>

struct ThreadState;
struct AXD;

enum : int {
  XLATE_DEBUG_SLOTS = 3,
  XLATE_DEBUG_TEXT_MAX = 12500,
};

// Command codes of the record; commands 14..45 are the modes 2..33 (mode + 12).
enum XLAT_DEBUG_COMMAND : uint32_t {
  XLAT_DEBUG_Unknown = 0,
  XLAT_DEBUG_Start = 1,
  XLAT_DEBUG_Info = 2,
  XLAT_DEBUG_HR_GR_State = 3,
  XLAT_DEBUG_Info_Quad = 4,
  XLAT_DEBUG_Info_3 = 5,
  XLAT_DEBUG_Info_EA = 6,
  XLAT_DEBUG_Info_ONL = 7,
  XLAT_DEBUG_Pause = 8,
  XLAT_DEBUG_Fail = 9,
  XLAT_DEBUG_Interrupt = 10,
  XLAT_DEBUG_End = 11,
  XLAT_DEBUG_COMMAND_LAST = 12,
  XLAT_DEBUG_Translate_Mode_Not_Determined = 13,
  XLAT_DEBUG_CMD_LAST = 46,
};

struct Xlate_Debug_Slot {
  uint64_t ea;        // all ones until the slot is started
  int32_t page_bits;  // -1 until then
  int32_t mode;       // mode command; 13 = not determined
  int32_t failed;
  int32_t text_length;
  char text[XLATE_DEBUG_TEXT_MAX + 1];
};

struct Xlate_Debug {
  int32_t flush;  // 0 recording, -1 suspended, > 0 nested translations skipped
  int32_t saved_flush;
  int32_t index;   // slot being written; 3 = full
  int32_t paused;  // a child translation is being recorded in the slot
  uint64_t saved_ea;
  int32_t saved_page_bits;
  int32_t saved_mode;
  Xlate_Debug_Slot slot[XLATE_DEBUG_SLOTS];
};

// Creation and the reset made before every instruction.
Xlate_Debug* Xlate_Debug_New();
void Xlate_Debug_Delete(Xlate_Debug* xd);
void Xlate_Debug_Reset(Xlate_Debug* xd);

// Name of a command (values above 45 print as entry 45).
const char* Xlate_Debug_Command_Name(uint32_t command);
// The command of translation mode m: m + 12 for 3..32, else 0.
uint32_t Xlate_Debug_Mode_Command(int mode);

extern "C" void Xlate_Debug_Printf(ThreadState* T, uint32_t command, AXD* axd, const char* format,
                                   ...) __attribute__((format(printf, 4, 5)));
extern "C" void Record_Xlate_Debug(ThreadState* T, AXD* axd, uint32_t command, const char* message);
char* IndentAndAppend(Xlate_Debug* xd, uint32_t command, int slot, const char* message);
char* InsertStrInStr(char* dst, const char* src, int n);
void Print_Xlate_Debug(ThreadState* T);
void Xlate_Debug_Suspend(ThreadState* T);
void Xlate_Debug_Resume(ThreadState* T);
void Xlate_Debug_Pad(ThreadState* T);
// State records of the mode decision (under the HR_GR_State and Info_Quad commands).
void Xlate_Debug_SDR1_State(ThreadState* T, AXD* axd);
void Xlate_Debug_HR_GR_State(ThreadState* T, AXD* axd);
void Xlate_Debug_Quadrant(ThreadState* T, AXD* axd);
const char* Xlate_Header_Thread_Name(ThreadState* T);
void Print_Xlate_Debug_Pause_Header(ThreadState* T);
void Print_Xlate_Debug_Resume_Header(ThreadState* T);
