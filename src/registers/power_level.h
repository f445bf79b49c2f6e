// Power levels of a processor. A register whose descriptor's
// required_power_level is at or above the level a processor enters loses its
// value, so the register layer owns the levels and the processor's run state
// (processor/cpu_state.h) uses them.
#pragma once

#include <cstdint>

extern "C" {

// Power levels; lower is deeper.
enum CPU_Power_Mode : int32_t {
  POWER_MODE_LEVEL_OFF = 0,
  POWER_MODE_LEVEL_WINKLE = 1,
  POWER_MODE_LEVEL_SLEEP = 2,
  POWER_MODE_LEVEL_NAP = 3,
  POWER_MODE_LEVEL_DOZE = 4,
  POWER_MODE_LEVEL_STOP_QUAD_DEEP_WINKLEPLUS = 5,
  POWER_MODE_LEVEL_STOP_QUAD_DEEP_WINKLE = 6,
  POWER_MODE_LEVEL_STOP_QUAD_FAST_WINKLE = 7,
  POWER_MODE_LEVEL_STOP_HALFQUAD_DEEP_SLEEPPLUS = 8,
  POWER_MODE_LEVEL_STOP_DEEP_SLEEP_WOF = 9,
  POWER_MODE_LEVEL_STOP_DEEP_SLEEP = 10,
  POWER_MODE_LEVEL_STOP_FAST_SLEEP_LINUX = 11,
  POWER_MODE_LEVEL_STOP_FAST_SLEEP = 12,
  POWER_MODE_LEVEL_STOP_NAP = 13,
  POWER_MODE_LEVEL_STOP_THREAD_SWITCH = 14,
  POWER_MODE_LEVEL_STOP_LIGHTER_FAST_SLEEP_VMIN = 15,
  POWER_MODE_LEVEL_STOP_LIGHTER_FAST_SLEEP = 16,
  POWER_MODE_LEVEL_STOP_DOZE = 17,
  POWER_MODE_LEVEL_STOP_NO_DISPATCH = 18,
  POWER_MODE_LEVEL_ACTIVE = 19,
};

}  // extern "C"
