// A processor with two threads, their register files, the SPR table and the
// external SPR table, built the way processor initialisation builds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "processor/iop_desc.h"
#include "foundation/processor_options.h"
#include "foundation/property_list.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/reg_trigger.h"
#include "registers/registers.h"

#include "fake_processor.h"

constexpr uint64_t TEST_MSR_SF = 0x8000000000000000ull;
constexpr uint64_t TEST_MSR_HV = 0x1000000000000000ull;
constexpr uint64_t TEST_MSR_PR = 0x4000ull;
constexpr uint64_t TEST_MSR_TS_T = 0x0000000400000000ull;

class RegTest : public ::testing::Test {
 protected:
  // Properties applied before the registers are defined (key, value).
  virtual void Configure(PropertyList*) {}
  // Options switched on before the SPR table is built.
  virtual void Options(ProcessorState*) {}

  void SetUp() override;
  void TearDown() override;

  // Privilege states (64-bit mode).
  void hyper() { T->_MSR.value = TEST_MSR_SF | TEST_MSR_HV; }
  void super() { T->_MSR.value = TEST_MSR_SF; }
  void problem() { T->_MSR.value = TEST_MSR_SF | TEST_MSR_PR; }

  // Runs mfspr RT=3 of SPR n on thread 0; the GPR3 result is in gpr3().
  int mfspr(int n);
  // Runs mtspr of SPR n with GPR4 = value.
  int mtspr(int n, uint64_t value);
  uint64_t gpr3() const { return T->_gpr[3].value; }
  void new_instruction() {
    iop.exception = nullptr;
    iop.hei_evirt = 0;
    fake.interrupts.clear();
  }
  void set_mask(const char* name, uint64_t mask);

  PropertyList* plist = nullptr;
  GenericMachine* M = nullptr;
  ProcessorState* P = nullptr;
  ThreadState* threads = nullptr;
  ThreadState* T = nullptr;
  IOPDesc iop{};
  InstrInfo ii_mfspr{}, ii_mtspr{}, ii_branch{}, ii_rfid{}, ii_add{};
  int init_status = 0;
};
