// Time domains: tick frequency as the LCM of the domains, scales, exact
// conversions, frequency texts, and refusal of unusable frequency settings.
#include <gtest/gtest.h>

#include <string>

#include "machine/time_domain.h"

namespace {

struct Domains {
  machine_time_domain mtd;
  FreqSpec fs[6];
  Domains() {
    Initialize_Machine_Time_Domain_Variables(&mtd);
    for (FreqSpec& f : fs) Initialize_FreqSpec(&f);
  }
  ~Domains() { Quit_Machine_Time_Domain(&mtd); }
  time_domain* absolute(int i, uint64_t hz, const char* name) {
    Define_FreqSpec_Frequency(&fs[i], hz);
    return TD_declare_time_domain(name, &mtd, &fs[i]);
  }
  time_domain* ratio(int i, int n, int d, int of, const char* name) {
    Define_FreqSpec_Ratio(&fs[i], Ratio{n, d}, &fs[of]);
    return TD_declare_time_domain(name, &mtd, &fs[i]);
  }
};

}  // namespace

TEST(TimeDomain, TickFrequencyIsTheLcmAndScalesFollow) {
  Domains d;
  time_domain* one = d.absolute(0, 1000000000, "one");
  EXPECT_EQ(d.mtd.tick_frequency, 1000000000u);
  time_domain* three = d.absolute(1, 3000000000, "three");
  time_domain* half = d.ratio(2, 1, 2, 0, "half");
  EXPECT_EQ(d.mtd.tick_frequency, 3000000000u);
  EXPECT_EQ(one->ts_td.scale_factor, 3u);
  EXPECT_EQ(three->ts_td.scale_factor, 1u);
  EXPECT_EQ(half->ts_td.scale_factor, 6u);
  EXPECT_EQ(d.mtd.pico_scaling_num, 1000u);
  EXPECT_EQ(d.mtd.pico_scaling_denom, 3u);

  // 2 GHz on a 3 GHz clock raises the tick frequency to 6 GHz and rescales.
  time_domain* two = d.absolute(3, 2000000000, "two");
  EXPECT_EQ(d.mtd.tick_frequency, 6000000000u);
  EXPECT_EQ(three->ts_td.scale_factor, 2u);
  EXPECT_EQ(two->ts_td.scale_factor, 3u);
  EXPECT_EQ(one->ts_td.scale_factor, 6u);
  EXPECT_EQ(half->ts_td.scale_factor, 12u);
  EXPECT_EQ(TD_find_time_domain(&d.mtd, "two"), two);
  EXPECT_EQ(TD_find_time_domain(&d.mtd, "Two"), nullptr);
}

TEST(TimeDomain, RatiosEvaluateProductBeforeDivision) {
  Domains d;
  Define_FreqSpec_Frequency(&d.fs[0], 512000000);
  Define_FreqSpec_Ratio(&d.fs[1], Ratio{1, 16}, &d.fs[0]);
  EXPECT_EQ(evaluate_frequency_ratio(&d.fs[1]), 32000000u);
  Define_FreqSpec_Frequency(&d.fs[2], 100);
  Define_FreqSpec_Ratio(&d.fs[3], Ratio{3, 2}, &d.fs[2]);
  EXPECT_EQ(evaluate_frequency_ratio(&d.fs[3]), 150u);
}

TEST(TimeDomain, ConversionsAreExactIntegerArithmetic) {
  // Hand-computed: tick clock 6 GHz (domains 2 GHz scale 3, 3 GHz scale 2),
  // one tick is 1000/6 ps = 500/3 ps.
  Domains d;
  time_domain* two = d.absolute(0, 2000000000, "two");
  time_domain* three = d.absolute(1, 3000000000, "three");
  ASSERT_EQ(d.mtd.tick_frequency, 6000000000u);
  ASSERT_EQ(d.mtd.pico_scaling_num, 500u);
  ASSERT_EQ(d.mtd.pico_scaling_denom, 3u);

  struct TickCase {
    uint64_t ticks, scale, cycles;
  };
  for (const TickCase& c : {TickCase{0, 6, 0}, TickCase{1, 6, 1}, TickCase{6, 6, 1},
                            TickCase{7, 6, 2}, TickCase{12, 6, 2}, TickCase{~0ull, 1, ~0ull}}) {
    time_domain td{};
    td.ts_td.scale_factor = c.scale;
    EXPECT_EQ(TD_ticks_to_cycles(c.ticks, &td), c.cycles)
        << c.ticks << " ticks at scale " << c.scale;
  }
  EXPECT_EQ(TD_ticks_to_cycles(5, nullptr), 5u);

  struct PicoCase {
    uint64_t cycles;
    time_domain* td;
    uint64_t pico;
  };
  // cycles * scale * 500 / 3, rounded up.
  for (const PicoCase& c :
       {PicoCase{0, two, 0}, PicoCase{1, two, 500}, PicoCase{1, three, 334},
        PicoCase{3, three, 1000}, PicoCase{2000000000, two, 1000000000000ull}}) {
    EXPECT_EQ(TD_convert_cycle_to_pico(&d.mtd, c.cycles, c.td), c.pico) << c.cycles;
  }
  struct CycleCase {
    uint64_t pico;
    time_domain* td;
    uint64_t cycles;
  };
  // ticks = ceil(pico * 3 / 500); cycles = ceil(ticks / scale).
  for (const CycleCase& c :
       {CycleCase{0, two, 0}, CycleCase{1, two, 1}, CycleCase{500, two, 1}, CycleCase{501, two, 2},
        CycleCase{1000, three, 3}, CycleCase{1000000000000ull, two, 2000000000}}) {
    EXPECT_EQ(TD_convert_pico_to_cycles(&d.mtd, c.pico, c.td), c.cycles) << c.pico;
  }
  struct CrossCase {
    uint64_t count;
    time_domain* from;
    time_domain* to;
    uint64_t result;
  };
  // ceil(count * scale(from) / scale(to)).
  for (const CrossCase& c : {CrossCase{0, two, three, 0}, CrossCase{2, two, three, 3},
                             CrossCase{3, three, two, 2}, CrossCase{1, three, two, 1},
                             CrossCase{7, nullptr, two, 7}, CrossCase{7, two, nullptr, 7}}) {
    EXPECT_EQ(TD_Cross_Domain_Convert(c.count, c.from, c.to), c.result) << c.count;
  }
}

TEST(TimeDomain, UndeclaringLeavesTheTickFrequency) {
  Domains d;
  d.absolute(0, 2000000000, "two");
  time_domain* three = d.absolute(1, 3000000000, "three");
  TD_undeclare_time_domain(three);
  EXPECT_EQ(d.mtd.tick_frequency, 6000000000u);
  EXPECT_EQ(d.fs[1].td, nullptr);
  EXPECT_EQ(TD_find_time_domain(&d.mtd, "three"), nullptr);
}

TEST(TimeDomain, FrequencyTexts) {
  struct Case {
    uint64_t hz;
    const char* text;
  };
  for (const Case& c : {Case{512000000, "512MHz"}, Case{1500, "1500Hz"}, Case{1000, "1KHz"},
                        Case{0, "0GHz"}, Case{3000000000ull, "3GHz"}, Case{1500000, "1500KHz"}}) {
    EXPECT_STREQ(Prepare_AbsoluteFrequency(c.hz), c.text);
  }

  struct RatioCase {
    const char* text;
    int ok, n, d;
  };
  for (const RatioCase& c :
       {RatioCase{"1/16", 1, 1, 16}, RatioCase{"4/8", 1, 1, 2}, RatioCase{"2*anything", 1, 2, 1},
        RatioCase{"3", 1, 3, 1}, RatioCase{"0x10/4", 1, 4, 1}, RatioCase{"2x", 0, 0, 0},
        RatioCase{"3/4x", 0, 0, 0}, RatioCase{"0/4", 0, 0, 0}, RatioCase{"4/0", 0, 0, 0},
        RatioCase{"-1/2", 0, 0, 0}, RatioCase{"/", 0, 0, 0}}) {
    Ratio r{0, 0};
    EXPECT_EQ(ConvertRatio(c.text, &r), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r.numerator, c.n) << c.text;
      EXPECT_EQ(r.denominator, c.d) << c.text;
    }
  }
}

TEST(TimeDomain, PropertyFrequencyTexts) {
  Domains d;
  time_domain* base = d.absolute(0, 2000000000, "base");
  struct Case {
    const char* text;
    int ok;
    uint64_t hz;
  };
  for (const Case& c : {Case{"512M", 1, 512000000}, Case{"2g", 1, 2000000000},
                        Case{"1kk", 1, 1000000}, Case{"1/4", 1, 500000000}, Case{"3.4g", 0, 0},
                        Case{"2GHz", 0, 0}, Case{"0", 0, 0}, Case{"0M", 0, 0}, Case{"1/0", 0, 0}}) {
    FreqSpec fs;
    Initialize_FreqSpec(&fs);
    EXPECT_EQ(convert_plist_frequency(base, "key", c.text, &fs), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(FreqSpec_Frequency(&fs), c.hz) << c.text;
    }
  }
  FreqSpec fs;
  Initialize_FreqSpec(&fs);
  EXPECT_EQ(convert_plist_frequency(base, "key", nullptr, &fs), 0);
  EXPECT_EQ(convert_plist_frequency(nullptr, "key", "1/2", &fs), 0);  // a ratio needs a base
}

TEST(TimeDomain, UnusableFrequencySettingsAreRefused) {
  Domains d;
  // A frequency of 0 is refused and leaves the setting as it was.
  Define_FreqSpec_Frequency(&d.fs[0], 1000);
  Define_FreqSpec_Frequency(&d.fs[0], 0);
  EXPECT_EQ(d.fs[0].frequency, 1000u);

  // A zero ratio term is refused.
  Define_FreqSpec_Ratio(&d.fs[1], Ratio{0, 1}, &d.fs[0]);
  EXPECT_TRUE(d.fs[1].absolute);
  Define_FreqSpec_Ratio(&d.fs[1], Ratio{1, 0}, &d.fs[0]);
  EXPECT_TRUE(d.fs[1].absolute);

  // A cycle of relative settings is refused: fs2 = 1/2 of fs3, fs3 = 2 x fs2.
  Define_FreqSpec_Ratio(&d.fs[2], Ratio{1, 2}, &d.fs[0]);
  Define_FreqSpec_Ratio(&d.fs[3], Ratio{2, 1}, &d.fs[2]);
  Define_FreqSpec_Ratio(&d.fs[2], Ratio{1, 2}, &d.fs[3]);
  EXPECT_EQ(d.fs[2].relative_fs, &d.fs[0]);
  EXPECT_EQ(FreqSpec_Frequency(&d.fs[3]), 1000u);
  Define_FreqSpec_Ratio(&d.fs[4], Ratio{1, 1}, &d.fs[4]);
  EXPECT_TRUE(d.fs[4].absolute);

  // A domain whose frequency cannot be evaluated is not declared.
  FreqSpec zero;
  Initialize_FreqSpec(&zero);
  EXPECT_EQ(TD_declare_time_domain("zero", &d.mtd, &zero), nullptr);
  EXPECT_EQ(d.mtd.TD_List, nullptr);
  EXPECT_EQ(evaluate_frequency_ratio(nullptr), 0u);
}

// Whether a domain may take a frequency: the tick frequency with it must
// leave the 64-bit clock 7 bits of whole seconds; nothing changes either way.
TEST(TimeDomain, FrequenciesThatCanBeSimulated) {
  Domains d;
  d.absolute(0, 2000000000, "base");
  d.ratio(1, 1, 4, 0, "quarter");
  d.absolute(2, 512000000, "timebase");
  ASSERT_EQ(d.mtd.tick_frequency, 64000000000u);
  struct Case {
    uint64_t hz;
    int fits;
  } cases[] = {
      {3000000000, 1},
      {1, 1},                        // 1 Hz: the others still set the tick clock
      {0, 0},                        // no clock at all
      {0xdead0000000ull * 1000, 0},  // a guest's wild request: past 2^64 ticks a second
      {~0ull, 0},
      {1ull << 57, 0},       // alone it leaves 7 bits; the LCM does not fit
      {999999999989ull, 0},  // a prime near 1 THz: the LCM overflows 64 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TD_Frequency_Can_Be_Simulated(&d.mtd, &d.fs[0], c.hz), c.fits) << c.hz;
    EXPECT_EQ(d.fs[0].frequency, 2000000000u);
    EXPECT_EQ(d.mtd.tick_frequency, 64000000000u);
  }
  // A domain of its own at the largest frequency that leaves 7 bits.
  Domains alone;
  alone.absolute(0, 1000, "slow");
  EXPECT_EQ(TD_Frequency_Can_Be_Simulated(&alone.mtd, &alone.fs[0], UINT64_MAX >> 7), 1);
  EXPECT_EQ(TD_Frequency_Can_Be_Simulated(&alone.mtd, &alone.fs[0], UINT64_MAX >> 6), 0);
}

TEST(TimeDomain, SetFrequencyAndStepdownAnswers) {
  Domains d;
  Define_FreqSpec_Frequency(&d.fs[0], 2000000000);
  EXPECT_EQ(Set_frequency(nullptr, "cpu", &d.fs[1], "1/2", &d.fs[0]), 0);
  EXPECT_EQ(FreqSpec_Frequency(&d.fs[1]), 1000000000u);
  EXPECT_EQ(Set_frequency(nullptr, "cpu", &d.fs[1], "3G", &d.fs[0]), 0);
  EXPECT_EQ(FreqSpec_Frequency(&d.fs[1]), 3000000000u);
  EXPECT_EQ(Set_frequency(nullptr, "cpu", &d.fs[1], "2*", &d.fs[0]), 1);
  EXPECT_EQ(Set_frequency(nullptr, "cpu", &d.fs[1], "0", &d.fs[0]), 1);
  EXPECT_EQ(FreqSpec_Frequency(&d.fs[1]), 3000000000u);
  EXPECT_EQ(Set_stepdown(nullptr, "cpu", &d.fs[1], "1/4", &d.fs[0]), 0);
  EXPECT_EQ(FreqSpec_Frequency(&d.fs[1]), 500000000u);
  EXPECT_EQ(Set_stepdown(nullptr, "cpu", &d.fs[1], "junk", &d.fs[0]), 0);
  EXPECT_EQ(FreqSpec_Frequency(&d.fs[1]), 500000000u);
}
