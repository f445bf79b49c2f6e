// The fake guest the execution-loop tests run on (see fakes.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeWorld {
  std::vector<uint8_t> memory;
  int illegal = 0, ipi = 0, fp_exceptions = 0, interrupts_checked = 0, flushed = 0;
  std::vector<std::string> illegal_texts;
  bool translate_fails = false, read_fails = false;
  int can_run_budget = -1;  // Check_Can_Run answers yes this many times (-1: always)
  uint64_t dec_limit = ~0ull;
  int htm_doomed = 0;
  std::vector<uint64_t> engine_asked;  // counts fast_go was called with
  std::vector<uint64_t> engine_runs;   // what it returns, call by call

  void reset();
  void put_word(uint64_t address, uint32_t word, bool little_endian = false);
};
extern FakeWorld fake;
