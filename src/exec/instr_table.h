// The instruction table of the running program and its private copies, the
// decoder, and the operand-field printers of the instruction-parameter table.
// What a record holds, and the record numbers, are in isa/instr_info.h.
#pragma once

#include <array>
#include <cstdint>

#include "isa/instr_info.h"

struct ProcessorState;

// The shared static table, in ascending byte order of the mnemonics.
extern InstrInfo instruction_info_table[NUM_II_ENTRIES];

// The table for a table identifier (0: the shared static table; others: a
// private copy shared by processors naming the same identifier).
InstrInfo* InstrInfo__id2table(int id);
int InstrInfo_Table_Size(InstrInfo* table);
void InstrInfo__Quit();
InstrInfo* Search_II_Table(InstrInfo* table, const char* name);
void Set_instr_throughput_and_iops(InstrInfo* table, const char* name, unsigned throughput,
                                   int iops);
void Add_instr_flag(InstrInfo* table, const char* name, unsigned flag);
void Clear_instr_tea(InstrInfo* table, const char* name);
const char* Constrain_Mask2String(InstrInfo* r);
const char* Serialize_Mask2String(InstrInfo* r);

// Operand-field printers of the instruction-parameter table.
typedef void (*NIF_PrintFunctionP)(Inst word);
constexpr int NUM_NIF_FIELDS = 176;  // identifiers 1..175, entry 0 unused
extern const std::array<const uint8_t*, IPR_LAST + 1> iparameter_table;
extern const std::array<NIF_PrintFunctionP, NUM_NIF_FIELDS> nif_table;
void Init_Instruction_Parameter_Table();
void print_iparameter(IOPDesc* iop);

// Decoding (decode tree).
typedef InstrInfo* (*InstructionDecode_FP)(InstrInfo* table, uint32_t word);
typedef void (*InitDecodeTable_FP)();
extern InstructionDecode_FP DecodeInstr;
extern InitDecodeTable_FP Init_DecodeTable;
InstrInfo* DecodeInstr_Nivra(InstrInfo* table, uint32_t word);
void Init_DecodeTable_Nivra();
InstructionDecode_FP SelectDecoder(const char* processor_name);
InstrInfo* Processor_Decode_Instruction(ProcessorState* P, uint32_t word);

// Called by the semantic stub of records whose routine is not linked.
extern "C" EXEStatus semantic_not_implemented(IOPDesc* iop);
