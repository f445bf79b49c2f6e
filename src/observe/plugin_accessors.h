// The instruction accessors of plug-ins. A listener of the instruction
// events receives the instruction's record as an opaque Instruction_Handler
// and asks about it through these exported functions: the word and its
// disassembly, its addresses and how they were translated (fetch and data),
// the thread's mode, a few registers and the registers the instruction wrote.
// Every value is read at the moment of the call.
#pragma once

#include <cstdint>

#include "memory/translate.h"      // RDX_MODE, RDX_XLATE_MODE, MMUStatus
#include "processor/page_sizes.h"  // PAGE_SIZES_USED
#include "registers/reg_cell.h"    // QuadWord, boolean

struct ThreadState;
struct InstrInfo;

typedef void* Instruction_Handler;

// Arguments of the page-table events: a hashed page table entry read, and
// the addresses of one host radix walk.
struct PTE_Event_Info {
  uint64_t pa;
  struct {
    uint64_t upper;
    uint64_t lower;
  } pte;
};
struct RTPTE_Event_Info {
  uint64_t RTPDE_ra_l1;
  uint64_t RTPDE_ra_l2;
  uint64_t RTPDE_ra_l3;
  uint64_t RTPTE_ra;
  uint64_t pa;
};

// The registers an instruction read or wrote, as Get_Inst_Input_Registers and
// Get_Inst_Output_Registers report them. SPR 0x1001 stands for the FPSCR; VMX
// and VSX registers both go into the vmx_ lists (VSX register numbers 0 to 63).
constexpr int PLUGIN_FPSCR_SPR = 0x1001;
struct Plugin_Inst_Registers {
  int gpr_num;
  int gpr_index[32];
  uint64_t gpr_value[32];
  int fpr_num;
  int fpr_index[4];
  uint64_t fpr_value[4];
  int spr_num;
  int spr_index[6];
  uint64_t spr_value[6];
  int vsx_num;
  int vsx_index[4];
  QuadWord vsx_value[4];
  int vmx_num;
  int vmx_index[4];
  QuadWord vmx_value[4];
};

extern "C" {
#define AXD_ACCESSOR(fetch, data, type, value) \
  type fetch(Instruction_Handler rec);         \
  type data(Instruction_Handler rec);
#define AXD_WALK_ACCESSOR(fetch, data, walk, entries, field) \
  uint64_t fetch(Instruction_Handler rec, uint32_t n);       \
  uint64_t data(Instruction_Handler rec, uint32_t n);
#include "observe/plugin_accessors.def"
#undef AXD_ACCESSOR
#undef AXD_WALK_ACCESSOR

// The record.
uint64_t Get_Inst_SeqNumber(Instruction_Handler rec);
uint32_t Get_Inst_Instbody(Instruction_Handler rec);
uint32_t Get_Inst_ThreadId(Instruction_Handler rec);
uint32_t Get_Thread_Id(ThreadState* thread);
boolean In_Cycle_Mode(Instruction_Handler rec);
boolean Is_Inst_Done(Instruction_Handler rec);
boolean Is_Inst_Data_EA_Valid(Instruction_Handler rec);
boolean Is_Inst_Exception(Instruction_Handler rec);
boolean Is_Inst_Data_PA_Valid(Instruction_Handler rec);
uint64_t Get_Inst_NPC(Instruction_Handler rec);
uint64_t Get_Inst_NPC_Predicted(Instruction_Handler rec);
const char* Get_Inst_Name(Instruction_Handler rec);
const char* Get_Inst_PrintFormat(Instruction_Handler rec);
// The disassembly into buf: at most len bytes, terminated within them.
void Get_Inst_Name_And_Operand(Instruction_Handler rec, char* buf, int len);
boolean Is_Inst_Filtered(Instruction_Handler rec);
boolean Is_Inst_SimSupport(Instruction_Handler rec);

// Instruction kinds.
boolean Is_Inst_Branch(Instruction_Handler rec);
boolean Is_Inst_Load(Instruction_Handler rec);
boolean Is_Inst_Store(Instruction_Handler rec);
boolean Is_Inst_Cache(Instruction_Handler rec);
boolean Is_Inst_String(Instruction_Handler rec);
boolean Is_Inst_VMX(Instruction_Handler rec);
boolean Is_Inst_VSX(Instruction_Handler rec);
boolean Is_Inst_VMX32(InstrInfo* info);
boolean Is_Inst_VMX64(InstrInfo* info);
boolean Is_Inst_VMX128(InstrInfo* info);
boolean Is_Inst_Unconditional_Branch(Instruction_Handler rec);
boolean Is_Inst_Branch_Taken(Instruction_Handler rec);
// Byte count of a string instruction; 0xFFFF when it is unknown.
uint16_t Get_String_Length(Instruction_Handler rec, boolean read_xer);

// Thread, processor and machine state.
boolean Is_Inst_Relocated(Instruction_Handler rec);
boolean Is_Data_Relocated(Instruction_Handler rec);
boolean Is_Mode_64bit(Instruction_Handler rec);
boolean Is_LE_Mode(Instruction_Handler rec);
boolean Is_Mode_Kernel(Instruction_Handler rec);
uint64_t Get_Reg_PTCR(Instruction_Handler rec);
uint64_t Get_Inst_SDR1(Instruction_Handler rec);
uint64_t Get_Reg_LPIDR(Instruction_Handler rec);
uint32_t Get_Reg_PIDR(Instruction_Handler rec);
boolean Get_Check_IF_LPID_Change(Instruction_Handler rec);
boolean Get_Check_IF_PID_Change(Instruction_Handler rec);
uint64_t Get_Memory_Total_Size(Instruction_Handler rec);
PAGE_SIZES_USED Get_Pages_Used(Instruction_Handler rec);
PAGE_SIZES_USED Get_gPages_Used(Instruction_Handler rec);
uint32_t Get_Version_Pelko(void);

// Registers of the instruction, from its operands: those it reads (a base
// register it updates in both lists) and those it writes, with their values
// at the time of the call.
void Get_Inst_Input_Registers(Instruction_Handler rec, Plugin_Inst_Registers* regs);
void Get_Inst_Output_Registers(Instruction_Handler rec, Plugin_Inst_Registers* regs);
}
