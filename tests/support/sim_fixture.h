// A whole simulated machine for instruction tests: the default processor,
// defined through the command language like a user's start-up script would,
// with thread 0 of processor 0 ready to run single instruction words.
//
//   SimMachine &sim = SimMachine::get();   // one machine per test program
//   sim.reset(/*little_endian=*/true);     // fresh registers, FP/VMX/VSX on
//   sim.set_vsr(34, hi, lo);               // VR2
//   sim.exec(0x10000484);                  // vor v0,v0,v0 (say)
//   EXPECT_FALSE(sim.interrupted());
//
// Register values are given and returned in the ISA's terms: a 128-bit
// register as its most significant doubleword (`hi`, ISA doubleword 0) and its
// least significant one (`lo`); FPR n is the most significant doubleword of
// VSR n. Tests that link this fixture must link the whole simulator
// (quendalor_link_whole).
#pragma once

#include <tcl.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "isa/operands.h"

struct GenericMachine;
struct ProcessorState;
struct ThreadState;

struct SimMachine {
  static SimMachine& get();

  // Where exec() places its words, and a data area tests may use freely.
  static constexpr uint64_t CODE = 0x10000;
  static constexpr uint64_t DATA = 0x20000;
  static constexpr uint64_t DATA_SIZE = 0x10000;

  // MSR bits a test may want to change.
  static constexpr uint64_t MSR_SF = 0x8000000000000000ull;
  static constexpr uint64_t MSR_HV = 0x1000000000000000ull;
  static constexpr uint64_t MSR_VEC = 0x2000000ull;
  static constexpr uint64_t MSR_VSX = 0x800000ull;
  static constexpr uint64_t MSR_PR = 0x4000ull;
  static constexpr uint64_t MSR_FP = 0x2000ull;
  static constexpr uint64_t MSR_ME = 0x1000ull;
  static constexpr uint64_t MSR_FE0 = 0x800ull;
  static constexpr uint64_t MSR_FE1 = 0x100ull;
  static constexpr uint64_t MSR_LE = 0x1ull;

  // Clears GPRs, VSRs, CR, XER, FPSCR, VSCR, SRR0/1, the data area and the
  // code area; MSR = SF|HV|ME|FP|VEC|VSX (|LE); PC = CODE. A check-stopped
  // processor runs again.
  void reset(bool little_endian = true);

  // Runs one instruction word at CODE (or several in sequence, one step
  // each). Returns the PC after the last step.
  uint64_t exec(uint32_t word);
  uint64_t exec(std::initializer_list<uint32_t> words);
  // True when the last exec() ended somewhere other than right after its
  // words: an interrupt was taken (its vector is pc(); srr0(), or hsrr0() for
  // the hypervisor interrupts such as 0xE40 for an illegal word in
  // hypervisor state, is the instruction's address). Taking an interrupt
  // changes the MSR as the machine does: set_msr() again before more words.
  bool interrupted() const;
  uint64_t vector() const { return pc(); }

  // Registers.
  uint64_t gpr(int n) const;
  void set_gpr(int n, uint64_t v);
  uint64_t fpr(int n) const;        // doubleword 0 of VSR n
  void set_fpr(int n, uint64_t v);  // doubleword 1 becomes 0
  uint64_t vsr_hi(int n) const;     // ISA doubleword 0
  uint64_t vsr_lo(int n) const;     // ISA doubleword 1
  void set_vsr(int n, uint64_t hi, uint64_t lo);
  uint64_t vr_hi(int n) const { return vsr_hi(32 + n); }
  uint64_t vr_lo(int n) const { return vsr_lo(32 + n); }
  void set_vr(int n, uint64_t hi, uint64_t lo) { set_vsr(32 + n, hi, lo); }
  uint32_t cr() const;
  void set_cr(uint32_t v);
  uint32_t cr_field(int bf) const { return (cr() >> (28 - 4 * bf)) & 0xF; }
  uint64_t xer() const;
  void set_xer(uint64_t v);
  uint64_t fpscr() const;
  void set_fpscr(uint64_t v);
  uint32_t vscr() const;
  void set_vscr(uint32_t v);
  uint64_t msr() const;
  void set_msr(uint64_t v);
  uint64_t pc() const;
  uint64_t srr0() const;
  uint64_t srr1() const;
  uint64_t hsrr0() const;
  uint64_t hsrr1() const;

  // Relocation through a hashed page table at real address `htaborg` (its
  // 256 KB cleared) for the thread, with its SLB, ERATs and the TLB emptied:
  // the test then adds its own segments and page table entries.
  void use_hashed_page_table(uint64_t htaborg);

  // Makes `command` a command-language command that only counts its calls in
  // `*counter`: a trigger's action for tests that count how often it fires.
  void count_calls(const char* command, int* counter);

  // Guest memory (real addresses), in bytes as they lie in memory.
  void write_mem(uint64_t addr, const void* bytes, size_t n);
  void read_mem(uint64_t addr, void* bytes, size_t n) const;
  std::vector<uint8_t> mem(uint64_t addr, size_t n) const;
  // A value stored in the guest's byte order (the current MSR[LE]), or in
  // the byte order given (page tables are big-endian whatever the guest's).
  void store(uint64_t addr, uint64_t value, int size);
  void store_ordered(uint64_t addr, uint64_t value, int size, bool le);
  uint64_t load(uint64_t addr, int size) const;

  // Evaluates a command-language script; returns its result text.
  std::string tcl(const std::string& script);

  Tcl_Interp* interp = nullptr;
  GenericMachine* M = nullptr;
  ProcessorState* P = nullptr;
  ThreadState* T = nullptr;

 private:
  SimMachine();
  uint64_t expected_pc_ = 0;
};
