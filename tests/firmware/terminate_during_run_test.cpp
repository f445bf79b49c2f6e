// SIGTERM while a machine's run is under way: the process ends as SIGTERM's
// default action would, never going back into the run after its machine was
// torn down.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "foundation/messages.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint32_t SUPPORT = 0x000006B0;

// The only thread enters a gate of one a second time, so the run idles in
// the event kernel's idle job. A first SIGTERM came before the run (the
// orderly end waits for the interpreter), the second comes during it, as
// when a tool sends SIGTERM to the process and then to its whole group.
TEST(TermDuringRunDeathTest, SecondTermWhileTheRunIdlesEndsTheProcess) {
  EXPECT_EXIT(
      {
        SimMachine& sim = SimMachine::get();
        sim.reset(false);
        sim.set_gpr(3, 132);  // a new gate for one
        sim.set_gpr(4, 1);
        sim.exec(SUPPORT);
        const uint64_t gate = sim.gpr(3);
        sim.set_gpr(3, 134);  // enter it
        sim.set_gpr(4, gate);
        sim.exec(SUPPORT);
        raise(SIGTERM);
        stop_simulation = 0;  // the run below starts all the same
        pthread_t runner = pthread_self();
        std::thread([runner] {
          usleep(300000);
          pthread_kill(runner, SIGTERM);
          sleep(10);
          _exit(7);  // nothing ended the process
        }).detach();
        sim.set_gpr(3, 134);  // and again: it waits for ever
        sim.set_gpr(4, gate);
        sim.exec(SUPPORT);
        fprintf(stderr, "the run came back\n");
        _exit(3);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
