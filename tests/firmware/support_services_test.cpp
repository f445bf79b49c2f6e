// The support-call services on a whole machine: the support instruction runs
// on thread 0 with its arguments in GPR3 upward, and the tests look at GPR3,
// guest memory, host files and the stop cause of reported errors.
#include <gtest/gtest.h>
#include <tcl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/exec.h"
#include "firmware/firmware.h"
#include "firmware/support_handlers.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"
#include "services_fixture.h"

namespace {

TEST_F(Services, SoftwareInterruptLevels) {
  pending_external_interrupts = pending_external_mask = temp_external_mask = 0;
  struct {
    uint64_t code, a4;
    uint64_t gpr3;
    bool error;
  } steps[] = {
      {12, 0xFFFFFFFF, 0, false}, {13, 0x00010001, 0, false},
      {11, 0, 15, false},         {11, 0, 31, false},         // lowest-numbered level first
      {11, 0, MINUS_ONE, false},                              // both in service
      {21, 32, 21, true},         {11, 0, MINUS_ONE, false},  // bad level: nothing ends
      {21, 15, 0, false},         {11, 0, 15, false},         // level 15 ended and taken again
      {15, 0x00010000, 0, false}, {21, 15, 0, false},         // lowered: not taken any more
      {11, 0, MINUS_ONE, false},  {13, 0x80000000, 0, false},
      {12, 0x7FFFFFFF, 0, false}, {11, 0, MINUS_ONE, false},  // masked
  };
  for (auto& s : steps) {
    EXPECT_EQ(call(s.code, s.a4), s.gpr3) << "code " << s.code << " " << std::hex << s.a4;
    EXPECT_EQ(errors != 0, s.error) << "code " << s.code;
  }
}

TEST_F(Services, DeviceKindsAndSteering) {
  struct {
    uint64_t code, a4, a5, gpr3;
    bool error;
  } steps[] = {
      {3, 7, 5, 0, false},            // unknown kinds are kind 0
      {3, 1, (uint64_t)-1, 3, true},  // level outside 0..31: reported, nothing recorded
      {3, 2, 32, 3, true},
      {7, 0, 0, MINUS_ONE, false},  // nothing sets a pending device level
      {7, 1, 0, MINUS_ONE, true},   // disk and ethernet are not supported
      {7, 2, 0, MINUS_ONE, true},
      {4, 0, 0, 0, false},
      {14, 33, 9, 0, false},  // level 33 & 31 = 1
  };
  for (auto& s : steps) {
    EXPECT_EQ(call(s.code, s.a4, s.a5), s.gpr3) << "code " << s.code;
    EXPECT_EQ(errors != 0, s.error) << "code " << s.code;
  }
  EXPECT_EQ(simDeviceInfo[1].registered, 0u);
  EXPECT_EQ(simDeviceInfo[2].registered, 0u);
  EXPECT_EQ(simDeviceInfo[0].registered, 0u);
  EXPECT_EQ(external_steering[1], 9u);
}

TEST_F(Services, InterProcessorInterruptBits) {
  zemlo_pending_IPIs = 0;
  EXPECT_EQ(call(65, 33), 0u);
  EXPECT_EQ(zemlo_pending_IPIs, 0u);  // threads from 32 up have no bit
  EXPECT_EQ(call(65, 65), 0u);        // 65 & 63 = 1
  EXPECT_EQ(zemlo_pending_IPIs, 0x40000000u);
  zemlo_pending_IPIs = 0;
}

// The kernel-lock key hash as the guest interface fixes it.
uint32_t first_slot(int32_t k) {
  double x = (double)k * 0.6180339887;
  return (uint32_t)std::floor(16384.0 * (x - std::floor(x)));
}

TEST(KernelLockSlots, CollidingKeysProbeToTheirOwnSlots) {
  int32_t k1 = 1000003, k2 = k1 + 1;
  while (first_slot(k2) != first_slot(k1)) k2++;
  int s1 = kernel_lock_slot(k1), s2 = kernel_lock_slot(k2);
  EXPECT_EQ((uint32_t)s1, first_slot(k1));
  EXPECT_NE(s2, s1);
  EXPECT_EQ(kernel_lock_slot(k1), s1);
  EXPECT_EQ(kernel_lock_slot(k2), s2);
  EXPECT_EQ(kernel_lock_slot(0), 0);  // key 0 keeps slot 0 while nothing else takes it
  EXPECT_EQ(kernel_lock_slot(0), 0);
}

TEST_F(Services, LocksWithoutWaiting) {
  // Tries never wait: a second try on a held lock answers 0.
  EXPECT_EQ(call(141, 5), 1u);
  EXPECT_EQ(call(141, 5), 0u);
  EXPECT_EQ(call(139, 5), 139u);  // unlock leaves GPR3 alone
  EXPECT_EQ(call(141, 5), 1u);
  EXPECT_EQ(call(139, 5), 139u);
  EXPECT_EQ(call(144, 77), 1u);
  EXPECT_EQ(call(144, 77), 0u);
  EXPECT_EQ(call(146, 77), 146u);
  EXPECT_EQ(errors, 0u);
  struct {
    uint64_t code, a4;
  } refused[] = {{137, 16384},        {137, (uint64_t)-1}, {140, 16384},
                 {141, (uint64_t)-1}, {139, 16383},  // never created
                 {146, 123456}};                     // kernel lock never created
  for (auto& r : refused) {
    EXPECT_EQ(call(r.code, r.a4), MINUS_ONE) << "code " << r.code;
    EXPECT_NE(errors, 0u) << "code " << r.code;
  }
}

TEST_F(Services, GatesAndBarrierOfOne) {
  uint64_t h = call(132, 2);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(call(134, h), 134u);
  EXPECT_EQ(call(135, h), 135u);
  EXPECT_EQ(call(134, 0xDEAD0000), 134u);  // no such gate: nothing happens
  EXPECT_EQ(call(133, h), 133u);
  EXPECT_EQ(call(134, h), 134u);  // freed: no longer a gate
  EXPECT_EQ(call(148), 148u);
  EXPECT_EQ(call(138, 1), 138u);  // one participant does not wait
  EXPECT_EQ(call(138, 1), 138u);
  // More participants than the machine has threads could never all arrive:
  // the call is refused instead of waiting for ever.
  const uint64_t threads = sim.M->mach_conf.top_config.num_of_threads;
  for (uint64_t participants : std::initializer_list<uint64_t>{threads + 1, 0xFFFFF8, 0xFFFFFFFF}) {
    EXPECT_EQ(call(138, participants), MINUS_ONE) << participants;
    EXPECT_NE(errors, 0u) << participants;
  }
}

TEST_F(Services, StallTotals) {
  int n = sim.T->thread_id_in_machine;
  total_lock_stall[n] = 5;
  total_barrier_stall[n] = 7;
  call(167, 1);
  call(168, 1);
  EXPECT_GE(total_lock_stall[n], 5u);
  EXPECT_EQ(total_barrier_stall[n], 7u);
  call(37);
  EXPECT_EQ(total_lock_stall[n], 0u);
  EXPECT_EQ(total_barrier_stall[n], 0u);
}

struct TempDir {
  char path[64] = "/tmp/quendalor-support-XXXXXX";
  TempDir() { EXPECT_NE(mkdtemp(path), nullptr); }
  ~TempDir() {
    std::string cmd = std::string("rm -rf ") + path;
    (void)!system(cmd.c_str());
  }
  std::string file(const char* name) const { return std::string(path) + "/" + name; }
};

TEST_F(Services, HostFiles) {
  TempDir dir;
  put_string(DATA, dir.file("a.txt"));
  put_string(DATA + 0x200, "w+");
  put_string(DATA + 0x300, "hello, host");
  uint64_t f = call(53, DATA, DATA + 0x200);
  EXPECT_EQ(f, 0u);
  EXPECT_EQ(call(56, DATA + 0x300, 1, 11, f), 11u);  // 11 items of 1 byte
  EXPECT_EQ(call(189, f), 11u);
  EXPECT_EQ(call(57, f, 0, 3), MINUS_ONE);  // bad origin: no seek
  EXPECT_NE(errors, 0u);
  EXPECT_EQ(call(189, f), 11u);
  EXPECT_EQ(call(57, f, 6, 0), 0u);
  EXPECT_EQ(call(55, DATA + 0x400, 5, 2, f), 1u);  // one whole item of 5 bytes is left
  EXPECT_EQ(std::string((const char*)sim.mem(DATA + 0x400, 10).data(), 10),
            std::string(" host\0\0\0\0\0", 10));
  EXPECT_NE(call(58, f), 0u);  // at the end
  EXPECT_EQ(call(54, f), 0u);
  EXPECT_EQ(call(53, DATA, DATA + 0x200), 0u);  // the freed number is used again
  EXPECT_EQ(call(54, 0), 0u);

  struct {
    uint64_t code, a4, a7;
  } bad[] = {{54, 0, 0},    {54, 100, 0}, {55, DATA, 100},
             {56, DATA, 0}, {57, 99, 0},  {58, 0x100000000ull, 0},
             {189, 7, 0}};
  for (auto& b : bad) {
    EXPECT_EQ(call(b.code, b.a4, 1, 1, b.a7), MINUS_ONE) << "code " << b.code;
    EXPECT_NE(errors, 0u) << "code " << b.code;
  }
  // A file that does not open, and a name the guest cannot supply.
  put_string(DATA, dir.file("missing/x"));
  put_string(DATA + 0x200, "r");
  EXPECT_EQ(call(53, DATA, DATA + 0x200), MINUS_ONE);
  put_string(DATA, dir.file("c.txt"));
  EXPECT_EQ(call_unmapped(53, DATA, DATA + 0x200), MINUS_ONE);
}

TEST_F(Services, HostFileItemsThatDoNotFit) {
  TempDir dir;
  put_string(DATA, dir.file("b.bin"));
  put_string(DATA + 0x200, "w+");
  uint64_t f = call(53, DATA, DATA + 0x200);
  // 0x10000 x 0x10001 bytes do not fit the 32-bit size: refused, not wrapped.
  EXPECT_EQ(call(55, DATA, 0x10000, 0x10001, f), MINUS_ONE);
  EXPECT_EQ(call(56, DATA, 0x10000, 0x10001, f), 0u);
  EXPECT_EQ(call(189, f), 0u);
  EXPECT_EQ(call(54, f), 0u);
}

TEST_F(Services, HostStream) {
  TempDir dir;
  put_string(DATA, dir.file("s.txt"));
  put_string(DATA + 0x300, "stream data");
  EXPECT_EQ(call(16, DATA, 'w'), 0u);
  EXPECT_EQ(call(19, DATA + 0x300, 11), 11u);
  EXPECT_EQ(call(17), 0u);
  EXPECT_EQ(call(16, DATA, 'r'), 0u);
  EXPECT_EQ(call(18, DATA + 0x400), 11u);
  EXPECT_EQ(std::string((const char*)sim.mem(DATA + 0x400, 11).data(), 11), "stream data");
  EXPECT_EQ(call(17), 0u);
  EXPECT_EQ(call(18, DATA + 0x400), 0u);  // no stream: nothing read
  EXPECT_EQ(call(19, DATA + 0x300, 4), 0u);
  EXPECT_EQ(call(16, DATA, 'x'), MINUS_ONE);  // not a mode letter
  EXPECT_EQ(call_unmapped(16, DATA, 'r'), MINUS_ONE);
  EXPECT_EQ(call_unmapped(19, DATA + 0x300, 4), 0u);  // unreadable guest buffer
  EXPECT_NE(errors, 0u);
}

TEST_F(Services, StringProbes) {
  put_string(DATA, "probe");
  struct {
    uint64_t code, a4, a5, gpr3;
  } cases[] = {
      {26, DATA, 10, 1},
      {26, 0, 10, 1},  // address 0 reads nothing, successfully
      {149, DATA, 0, 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(call(c.code, c.a4, c.a5), c.gpr3) << "code " << c.code << " " << std::hex << c.a4;
  EXPECT_EQ(call_unmapped(26, DATA, 10), 0u);
  EXPECT_EQ(call_unmapped(149, DATA), MINUS_ONE);
}

TEST_F(Services, PhysicalCopyAndFill) {
  const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
  sim.write_mem(DATA, src, 6);
  EXPECT_EQ(call(34, DATA + 1, DATA, 4), 4u);  // overlapping: ascending bytes
  EXPECT_EQ(sim.mem(DATA, 6), (std::vector<uint8_t>{1, 1, 1, 1, 1, 6}));
  EXPECT_EQ(call(69, DATA + 0x100, DATA, 6), 6u);
  EXPECT_EQ(sim.mem(DATA + 0x100, 6), (std::vector<uint8_t>{1, 1, 1, 1, 1, 6}));
  EXPECT_EQ(call(34, DATA, DATA, 0), 0u);  // nothing to copy

  EXPECT_EQ(call(71, DATA, 0x1FF, 3), 3u);
  EXPECT_EQ(sim.mem(DATA, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 1}));
  EXPECT_EQ(call(71, DATA + 1, 0, 2), 2u);
  EXPECT_EQ(sim.mem(DATA, 4), (std::vector<uint8_t>{0xFF, 0, 0, 1}));
  // A length that runs past the top of the address space is refused.
  EXPECT_EQ(call(71, DATA, 1, ~0ull - 8), 0u);
  EXPECT_NE(errors, 0u);
}

TEST_F(Services, MachineInformation) {
  GenericMachine* M = sim.M;
  int32_t saved = M->mach_conf.cache_block_size;
  M->mach_conf.cache_block_size = 128;
  std::vector<uint8_t> ones(72, 0xEE);
  sim.write_mem(DATA, ones.data(), ones.size());
  EXPECT_EQ(call(84, DATA), 84u);
  M->mach_conf.cache_block_size = saved;
  EXPECT_EQ(be(DATA, 4), M->mach_conf.top_config.num_of_cores);
  EXPECT_EQ(be(DATA + 4, 4), SimSupport_Processor_Frequency(sim.T) / 1000000);
  EXPECT_EQ(be(DATA + 8, 8), M->mach_conf.memory_total_size);
  for (int off = 16; off < 72; off += 4) {
    bool b = off == 24 || off == 28 || off == 40 || off == 44 || off == 56 || off == 68;
    EXPECT_EQ(be(DATA + off, 4), b ? 128u : 0u) << off;
  }

  EXPECT_EQ(call(42), 0x01010002u);
  EXPECT_EQ(call(67), SimSupport_Processor_Count(sim.T));
  EXPECT_GE(call(67), 1u);
  EXPECT_EQ(call(68, 0), SimSupport_Processor_Count(sim.T));
  EXPECT_EQ(call(68, 1), M->mach_conf.memory_total_size);
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(call(68, 2), MINUS_ONE);
  EXPECT_NE(errors, 0u);
  EXPECT_EQ(call(150), SimSupport_Processor_Frequency(sim.T) / 1000000);
  sim.T->Instruction_Number = 1234;
  EXPECT_EQ(call(66), 1234u);
}

TEST_F(Services, TimeInformation) {
  sim.T->Instruction_Number = 1000;
  EXPECT_EQ(call(30, DATA), 0u);
  uint64_t first = be(DATA, 8);
  sim.T->Instruction_Number = 1500;
  EXPECT_EQ(call(30, DATA + 0x100), 0u);
  EXPECT_EQ(be(DATA + 0x100, 8), 1500u);
  EXPECT_EQ(be(DATA + 0x108, 8), 1500u - first);  // against the previous call
  EXPECT_EQ(be(DATA + 0x118, 8) - be(DATA + 0x18, 8), be(DATA + 0x110, 8));
  // A block that cannot be stored leaves GPR3 alone.
  EXPECT_EQ(call_unmapped(30, DATA), 30u);
}

TEST_F(Services, TclEvaluation) {
  put_string(DATA, "set ::support_tcl_value 41; incr ::support_tcl_value");
  EXPECT_EQ(call(86, DATA, 100), 1u);
  EXPECT_STREQ(Tcl_GetVar(sim.interp, "::support_tcl_value", TCL_GLOBAL_ONLY), "42");
  put_string(DATA, "error boom");
  EXPECT_EQ(call(86, DATA, 100), 0u);
  put_string(DATA, "set ::support_tcl_value 7xyz");
  EXPECT_EQ(call(86, DATA, 25), 1u);  // the length limits the script
  EXPECT_STREQ(Tcl_GetVar(sim.interp, "::support_tcl_value", TCL_GLOBAL_ONLY), "7");
  EXPECT_EQ(call(86, DATA, (uint64_t)-5), 1u);  // no script at all
}

TEST_F(Services, StartOwnProcessorIsRefused) {
  uint64_t msr = sim.msr();
  EXPECT_EQ(call(64, (uint64_t)sim.T->thread_id_in_machine, 0x4000, 9), MINUS_ONE);
  EXPECT_NE(errors, 0u);
  EXPECT_EQ(sim.msr(), msr);
  EXPECT_EQ(sim.pc(), SimMachine::CODE + 4);
  EXPECT_EQ(call(64, 4000, 0x4000, 9), MINUS_ONE);  // no such processor
  EXPECT_NE(errors, 0u);
}

TEST_F(Services, OutputLines) {
  put_string(DATA, "text");
  EXPECT_EQ(call(183, 0x1234), 183u);
  EXPECT_EQ(call(85, DATA, 5), 85u);
  EXPECT_EQ(call(52), 0u);
  EXPECT_EQ(call(151, DATA, 4, 0), MINUS_ONE);
  EXPECT_EQ(call(125, DATA, 3), 1u);
}

}  // namespace
