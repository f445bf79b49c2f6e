// The arithmetic words, double and single precision, compute their common
// case on the host's double unit: the same words on the same operands give the same
// target, FPSCR and CR with that path on and off (every case on the exact
// path), whatever the operands: moderate, far apart, tiny, huge, zero,
// infinite or NaN, and under every rounding mode and enabled exception.
// With triggers on the FPSCR, the host path reads and writes the register as
// the exact path does, access for access.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "exec/instr_table.h"
#include "fp/fp_frame.h"
#include "fp/fpscr.h"
#include "support/sim_fixture.h"

namespace {

uint64_t operand(std::mt19937_64& rng) {
  uint64_t fraction = rng() & 0x800FFFFFFFFFFFFFull;
  // Half of them singles (the single-precision words' common case).
  if (rng() % 2) fraction &= ~((1ull << 29) - 1);
  switch (rng() % 16) {
    case 0:
      return fraction & 0x8000000000000000ull;  // a zero
    case 1:
      return fraction | 0x7FF0000000000000ull;  // infinity or NaN
    case 2:
      return fraction | (rng() % 3) << 52;  // denormal or tiny
    case 3:
      return fraction | (2046 - rng() % 3) << 52;  // huge
    case 4:
      return fraction | (1023 - 500 + rng() % 1000) << 52;  // far from 1
    case 5:
      return fraction | (1023 - 126 - rng() % 4) << 52;  // near the single's smallest
    case 6:
      return fraction | (1023 + 127 - rng() % 4) << 52;  // near the single's largest
    default:
      return fraction | (1023 - 30 + rng() % 60) << 52;
  }
}

struct Outcome {
  uint64_t frt, fpscr;
  uint32_t cr;
  bool operator==(const Outcome&) const = default;
};

const uint32_t kWords[] = {
    Encode_Instruction<II_fadd>({.frt = 3, .fra = 1, .frb = 2}),
    Encode_Instruction<II_fsub_dot>({.frt = 3, .fra = 1, .frb = 2}),
    Encode_Instruction<II_fmul>({.frt = 3, .fra = 1, .frc = 4}),
    Encode_Instruction<II_fdiv_dot>({.frt = 3, .fra = 1, .frb = 2}),
    Encode_Instruction<II_fmadd>({.frt = 3, .fra = 1, .frb = 2, .frc = 4}),
    Encode_Instruction<II_fmsub_dot>({.frt = 3, .fra = 1, .frb = 2, .frc = 4}),
    Encode_Instruction<II_fnmadd>({.frt = 3, .fra = 1, .frb = 2, .frc = 4}),
    Encode_Instruction<II_fnmsub>({.frt = 3, .fra = 1, .frb = 2, .frc = 4}),
    // the target is also an operand
    Encode_Instruction<II_fmadd>({.frt = 1, .fra = 1, .frb = 2, .frc = 4}),
    Encode_Instruction<II_fadds>({.frt = 3, .fra = 1, .frb = 2}),
    Encode_Instruction<II_fsubs_dot>({.frt = 3, .fra = 1, .frb = 2}),
    Encode_Instruction<II_fmuls>({.frt = 3, .fra = 1, .frc = 4}),
    Encode_Instruction<II_fdivs>({.frt = 3, .fra = 1, .frb = 2}),
    Encode_Instruction<II_fmadds>({.frt = 3, .fra = 1, .frb = 2, .frc = 4}),
    Encode_Instruction<II_fmsubs>({.frt = 3, .fra = 1, .frb = 2, .frc = 4}),
    Encode_Instruction<II_fnmadds_dot>({.frt = 3, .fra = 1, .frb = 2, .frc = 4}),
    Encode_Instruction<II_fnmsubs>({.frt = 2, .fra = 1, .frb = 2, .frc = 4}),
};

TEST(FpHostArithmetic, AgreesWithTheExactPath) {
  SimMachine& sim = SimMachine::get();
  const auto& words = kWords;
  std::mt19937_64 rng(58);
  int failures = 0;
  for (int k = 0; k < 12000; k++) {
    const uint32_t word = words[k % (sizeof words / sizeof words[0])];
    const uint64_t a = operand(rng), b = operand(rng), c = operand(rng);
    // Mostly round to nearest with nothing enabled, the host path's case.
    uint64_t fpscr = rng() % 4 == 0 ? rng() & 0xFFFFFFFFull & ~(uint64_t)FPS_FEX : 0;
    if (rng() % 2) fpscr |= FPS_XX | FPS_FI;
    auto run = [&](bool host) {
      fp_host_arithmetic = host;
      sim.reset(true);
      sim.set_fpscr(fpscr);
      sim.set_cr(0x12345678);
      sim.set_fpr(1, a);
      sim.set_fpr(2, b);
      sim.set_fpr(4, c);
      sim.exec(word);
      return Outcome{sim.fpr(word >> 21 & 31), sim.fpscr(), sim.cr()};
    };
    const Outcome exact = run(false), host = run(true);
    if (!(exact == host) && ++failures <= 8)
      ADD_FAILURE() << std::hex << "word " << word << " a " << a << " b " << b << " c " << c
                    << " fpscr " << fpscr << ": exact " << exact.frt << "/" << exact.fpscr << "/"
                    << exact.cr << ", host " << host.frt << "/" << host.fpscr << "/" << host.cr;
  }
  fp_host_arithmetic = true;
  EXPECT_EQ(failures, 0);
}

TEST(FpHostArithmetic, FpscrTriggersSeeTheExactPathsAccesses) {
  SimMachine& sim = SimMachine::get();
  sim.tcl("proc host_fpscr_seen {args} { lappend ::host_fpscr_log $args }");
  sim.tcl("fixture_sim cpu 0:0 trigger spr fpscr read host_fpscr_seen");
  sim.tcl("fixture_sim cpu 0:0 trigger spr fpscr write host_fpscr_seen");
  std::mt19937_64 rng(59);
  int failures = 0;
  for (int k = 0; k < 1500; k++) {
    const uint32_t word = kWords[k % (sizeof kWords / sizeof kWords[0])];
    // Moderate singles, so most words take the host path; the sticky bits
    // and the enables vary what the summaries write.
    auto moderate = [&] {
      return (rng() & 0x800FFFFFE0000000ull) | (1023 - 20 + rng() % 40) << 52;
    };
    const uint64_t a = moderate(), b = moderate(), c = moderate();
    const uint64_t fpscr = rng() & (FPSCR_STICKY | FPS_ENABLES) & ~(uint64_t)(FPS_FEX | FPS_VX);
    auto run = [&](bool host) {
      fp_host_arithmetic = host;
      sim.reset(true);
      sim.set_fpscr(fpscr);
      sim.set_fpr(1, a);
      sim.set_fpr(2, b);
      sim.set_fpr(4, c);
      sim.tcl("set ::host_fpscr_log {}");
      sim.exec(word);
      return std::to_string(sim.fpr(word >> 21 & 31)) + " " + std::to_string(sim.fpscr()) + " " +
             sim.tcl("set ::host_fpscr_log");
    };
    const std::string exact = run(false), host = run(true);
    if (exact != host && ++failures <= 4)
      ADD_FAILURE() << std::hex << "word " << word << " a " << a << " b " << b << " c " << c
                    << " fpscr " << fpscr << ":\n exact " << exact << "\n host  " << host;
  }
  fp_host_arithmetic = true;
  sim.tcl("fixture_sim cpu 0:0 trigger spr fpscr read");
  sim.tcl("fixture_sim cpu 0:0 trigger spr fpscr write");
  EXPECT_EQ(failures, 0);
}

}  // namespace
