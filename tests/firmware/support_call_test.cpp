// The support-call dispatcher: the code table, completion, the stop cause,
// pass-through codes and their claimants, and the CALLTHRU announcement.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

#include "processor/iop_desc.h"
#include "firmware/firmware.h"
#include "foundation/callbacks.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "observe/triggers.h"
#include "processor/thread_state.h"

namespace {

int claimed_code = -1;
int claim_300(void*, uint64_t code) {
  if (code != 300) return 0;
  claimed_code = (int)code;
  return 1;
}

struct Support : ::testing::Test {
  GenericMachine M{};
  ThreadState T{};
  IOPDesc iop{};
  Tcl_Interp* interp = nullptr;
  char name[4] = "m1";
  void SetUp() override {
    M.name = name;
    M.triggerTable = Triggers_Init();
    Assoc_Trigger_Init(&M);
    T.M = &M;
    iop.T = &T;
    interp = Tcl_CreateInterp();
    pelko_common.interp = interp;
    Tcl_Eval(interp, "proc rec {args} { lappend ::calls $args }; set ::calls {}");
    Assoc_Trigger_Set(M.triggerTable, "CALLTHRU", "rec");
    stop_simulation = 0;
    Set_BogusHalt(1);
  }
  void TearDown() override {
    Triggers_Quit(&M);
    pelko_common.interp = nullptr;
    Tcl_DeleteInterp(interp);
    stop_simulation = 0;
    Set_BogusHalt(1);
  }
  uint32_t call(uint64_t code, uint64_t a4 = 0x44, uint64_t a5 = 0x55, uint64_t a6 = 0x66) {
    T._gpr[3].value = code;
    T._gpr[4].value = a4;
    T._gpr[5].value = a5;
    T._gpr[6].value = a6;
    return SimSupport(&iop);
  }
  std::string calls() { return Tcl_GetVar(interp, "::calls", 0); }
};

TEST_F(Support, CodesOfThisPart) {
  struct {
    uint64_t code;
    uint32_t complete;
    uint64_t gpr3;
    uint32_t stop;
  } cases[] = {
      {25, 1, 25, 0},
      {143, 1, 143, 0},  // nothing, GPR3 unchanged
      {32, 1, 0, 0},
      {174, 1, 0, 0},                 // GPR3 = 0
      {102, 1, 102, 0},               // reads GPR4 only
      {31, 1, 31, STOP_SIM_SUPPORT},  // stops and completes
      {20, 0, 20, STOP_SIM_ERROR},    // cannot complete: stops with a message
      {112, 0, 112, STOP_SIM_ERROR},
      {8, 1, 8, STOP_SIM_ERROR},  // reported as not supported
  };
  for (auto& c : cases) {
    stop_simulation = 0;
    EXPECT_EQ(call(c.code), c.complete) << c.code;
    EXPECT_EQ(T._gpr[3].value, c.gpr3) << c.code;
    EXPECT_EQ(stop_simulation & (STOP_SIM_SUPPORT | STOP_SIM_ERROR), c.stop) << c.code;
  }
}

TEST_F(Support, IdleSkipCodes) {
  EXPECT_EQ(Get_BogusHalt(), 1u);
  EXPECT_EQ(call(169), 1u);
  EXPECT_EQ(Get_BogusHalt(), 0u);
  EXPECT_EQ(call(126), 1u);  // idle skip off: completes and does nothing
  EXPECT_EQ(BogusHalt_Thread(&T), 0u);
  Set_BogusHalt(1);
  T.pending_decrementer_exception = 1;
  EXPECT_EQ(BogusHalt_Thread(&T), 1u);  // an interrupt is pending: no delay
}

TEST_F(Support, IdleSkipDelay) {
  uint64_t saved = BogusHaltDelay;
  BogusHaltDelay = 1000;
  EXPECT_EQ(BogusHalt_Delay_Ticks(&T), 1000u);  // no time domain: scale 1
  T.in_chunky_mode = 1;
  EXPECT_EQ(BogusHalt_Delay_Ticks(&T), 0x40000000u);
  BogusHaltDelay = saved;
}

TEST_F(Support, AnnouncementShowsArgumentsBeforeTheHandler) {
  call(32, 1, 2, 3);
  EXPECT_EQ(calls(),
            "{{cpu {} code 32 gpr4 0x0000000000000001 gpr5 0x0000000000000002 gpr6 "
            "0x0000000000000003}}");
}

TEST_F(Support, ExceptedCodesAreNeverAnnounced) {
  // Codes 60 (no console here), 104 and 121 (unclaimed) complete unannounced;
  // codes 0 and 187 read guest memory and are covered on a whole machine.
  for (uint64_t code : {60, 104, 121}) EXPECT_EQ(call(code), 1u);
  EXPECT_EQ(calls(), "");
}

TEST_F(Support, PassThroughCodesGoToTheClaimants) {
  EXPECT_EQ(call(227), 1u);  // unclaimed: warning, GPR3 unchanged, no announcement
  EXPECT_EQ(T._gpr[3].value, 227u);
  EXPECT_EQ(calls(), "");
  Callback_register_callthru(0, "test", reinterpret_cast<Callback_Fn>(claim_300), 0);
  EXPECT_EQ(call(300), 1u);
  EXPECT_EQ(claimed_code, 300);
  EXPECT_NE(calls().find("code 300"), std::string::npos);  // a claimed code is announced
}

TEST(SupportTable, NamesFollowTheCodes) {
  EXPECT_STREQ(SimSupport_Code_Name(0), "SimConsoleWriteCode");
  EXPECT_STREQ(SimSupport_Code_Name(31), "SimStopCode");
  EXPECT_STREQ(SimSupport_Code_Name(226), "SimSocketNewRecvConnCode");
  EXPECT_EQ(SimSupport_Code_Name(1), nullptr);
  EXPECT_EQ(SimSupport_Code_Name(227), nullptr);
}

}  // namespace
