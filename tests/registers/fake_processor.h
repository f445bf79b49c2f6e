// Small stand-ins for processor control, used by the register model's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ThreadState;

struct FakeProcessorControl {
  std::vector<std::string>
      interrupts;  // "privileged", "illegal", "illegal_spr:N", "facility:N", "hfacility:N", ...
  uint64_t tb = 0, vtb = 0, hdec = 0;
  uint64_t dec[4] = {};
  uint64_t purr[4] = {}, spurr[4] = {}, tfmr[4] = {};
  uint64_t pmc[7] = {};
  int group_id_calls = 0;
  int imc_checks = 0;
  int last_imc_n = -1;
  uint64_t last_imc_value = 0;
  std::vector<uint64_t> msr_writes;
  std::vector<uint64_t> lpcr_writes;
  std::vector<uint64_t> sim_ctrl_writes;
  uint32_t chip_version = 0x200;
  void reset() { *this = FakeProcessorControl{}; }
};
extern FakeProcessorControl fake;
