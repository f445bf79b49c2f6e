// The random-number engine: 8 random bytes per request, from a small noise
// model (thermal noise drives a chaotic map that sets an oscillator's
// frequency; the oscillator is sampled with jitter and a comparator's edges
// become bits). The noise comes from a generator of the engine's own, so the
// engine neither disturbs nor depends on the process's rand().
#include <cmath>
#include <optional>
#include <random>

#include "accel/accel.h"
#include "accel/gbif.h"
#include "foundation/messages.h"

namespace {

constexpr double R = 2147483647.0;

// The engine's noise source: 31-bit values like rand(), always starting from
// the same state, so that a run's first request gives the same bytes. Seeded
// at the first request: its 5 KB of state are not written at every start.
std::optional<std::mt19937> noise;
int previous_output = 0;  // the comparator's previous output, kept between requests

double draw() { return (double)((*noise)() >> 1); }
double u(double r) { return r / R - 0.5; }
double thermal(double v) { return (v + v) * 4.0 * 1.38e-23 * 285.0 * 1e9 * 7.55e7; }

}  // namespace

extern "C" {

void rnd_reset(void) {
  noise.reset();
  previous_output = 0;
}

void rnd_generate(uint8_t* buffer, int count) {
  if (!noise) noise.emplace(std::mt19937::default_seed);
  double x = 0.0, t = 0.0;
  int b = 0;
  for (uint64_t i = 0; b < count; i++) {
    double r1 = draw(), r2 = draw();
    double n = thermal(u(r2)), v;
    if (1.3245033112582781e-08 > n) {
      double X = (thermal(u(draw())) + 0.0) * 1000.0 * 0.143676 + 0.0;
      v = (X > -1.0 && X < 1.0) ? X * 0.01 : (X >= 1.0 ? 0.01 : -0.01);
    } else {
      v = 1.9029933774834437e-06 * 0.01;
    }
    x = x + v + 0.0;
    x = 0.0 > x ? x + x + 1.0 : x * 1.918204 - 1.0;
    double omega;
    if (x <= -1.0) {
      x = -1.0;
      omega = -3254691373.30475;
    } else if (x < 1.0) {
      double f = 0.5 * x * 3869800440.6000004 + 1416900000.0;
      omega = 6.283185307179586 * f;
    } else {
      x = 1.0;
      omega = 21059981896.79026;
    }
    t = t + ((u(r1) + u(r1)) * 0.01 + 1.0) * 3.2e-07;
    int c = std::sin(omega * t) > 0.001 ? 1 : 0, p = previous_output;
    previous_output = c;
    if ((i & 1) && c != p) {
      uint8_t bit = (uint8_t)(1u << (7 - b % 8));
      if (c > p)
        buffer[b / 8] |= bit;
      else
        buffer[b / 8] &= (uint8_t)~bit;
      b++;
    }
  }
}

int Nexil_RNG_New_Coprocessor(COProcessorState* cop) {
  EngineState* e = new_engine(cop, 0);
  bind_engine_registers(e, PBIC_SQSARUB(4), PBIC_QCRUB(4), PBIC_UBTCR0, PBIC_CR_RNGX);
  return 0;
}

void Nexil_RNG_Define_Work_Function(COProcessorState* cop, EngineState* engine) {
  define_default_engine_job(cop, engine);
  engine->work = COP_Start_RNG;
  if (cop->uses_gbif) rng_register_gbif(engine);
}

int Nexil_RNG_CheckFunction(CRB* crb) { return cop_function_code(crb->CT, crb->CCW) == 0; }

int COP_Start_RNG(EngineState* engine, CRB* crb) {
  PBICState* pbic = engine->cop->pbic;
  if (GetDDE_size(pbic, crb, &crb->TARGET) <= 7) {
    UpdateCSB_byResult(crb->csb, CSB_CC_TGT_SPACE_EXHAUSTED, 0, 0, 0);
    return 0;
  }
  if (cop_function_code(crb->CT, crb->CCW) != 0) {
    UpdateCSB_byResult(crb->csb, 0, 0, 0, 0);
    return 0;
  }
  uint8_t bytes[8] = {0};
  rnd_generate(bytes, 64);
  if (!crb->AT || !PBIC_PA_copy_buffer_to_memory(pbic, crb, crb->TARGET.ADDR, bytes, 8))
    UpdateCSB_byResult(crb->csb, CSB_CC_RNG_WRITE, 0, crb->TARGET.ADDR, 96);
  else
    UpdateCSB_byResult(crb->csb, 0, 0, 0, 0);
  return 0;
}

}  // extern "C"
