// Every machine setting with its extremes, through the command language as a
// start-up script gives them: a value outside the setting's range is refused
// by `define machine` with the key, the value and the range named, and no
// machine is made; a value inside it gives a machine that runs a small loop in
// each engine and quits. One test per setting (parameterised over the
// settings table), so a fault names its key.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "command/command.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "foundation/property_list.h"
#include "machine/console.h"
#include "machine/generic_machine.h"
#include "machine/machine_settings.h"

namespace {

Tcl_Interp* interp() {
  static Tcl_Interp* in = [] {
    quiet_mode = 1;
    very_very_quiet_mode = 1;
    useXterms = 0;
    Tcl_Interp* i = Tcl_CreateInterp();
    Pelko_Init(i);
    return i;
  }();
  return in;
}

int eval(const std::string& script, std::string* result = nullptr) {
  int rc = Tcl_Eval(interp(), script.c_str());
  if (result) *result = Tcl_GetStringResult(interp());
  return rc;
}

std::string text_of(uint64_t v) { return std::to_string(v); }

// A key of the row with its "#" a unit number, its "*" a name of its family
// and its alternatives the first.
std::string example_key(const Setting_Row& row) {
  std::string key = row.key;
  for (size_t at; (at = key.find('#')) != std::string::npos;) key.replace(at, 1, "0");
  if (size_t star = key.find('*'); star != std::string::npos) {
    std::string family = row.choices ? row.choices : "";
    const char* name = family.find("registers") != std::string::npos ? "DSCR"
                       : family == "machine options"                 ? "CONSOLE_CR"
                                                                     : "HTM_SUPPORTED";
    key.replace(star, 1, name);
  }
  for (size_t bar; (bar = key.find('|')) != std::string::npos;) {
    size_t end = key.find('/', bar);
    key.erase(bar, end == std::string::npos ? std::string::npos : end - bar);
  }
  return key;
}

struct Case {
  std::string value;
  bool accepted;
};

// The extremes of a row and whether the row allows each.
std::vector<Case> cases_of(const Setting_Row& row) {
  const uint64_t max = ~0ull;
  std::vector<Case> cases;
  auto number = [&](uint64_t v) {
    bool in = v >= row.low && v <= row.high;
    if ((row.flags & SF_POW2) && (v & (v - 1))) in = false;
    if ((row.flags & SF_PAGE) && (v & 4095)) in = false;
    if (v == 0 && (row.flags & SF_ZERO)) in = true;
    return in;
  };
  switch (row.kind) {
    case SK_NUMBER:
    case SK_SIZE:
    case SK_FREQUENCY:
      cases.push_back({"-1", number(max)});
      cases.push_back({"0", number(0)});
      cases.push_back({text_of(row.low), true});
      cases.push_back({text_of(row.high), true});
      if (row.low > 0) cases.push_back({text_of(row.low - 1), number(row.low - 1)});
      if (row.high < max) cases.push_back({text_of(row.high + 1), number(row.high + 1)});
      cases.push_back({"18446744073709551615", number(max)});
      cases.push_back({"99999999999999999999", false});  // beyond 64 bits
      cases.push_back({"text", false});
      cases.push_back({"", false});
      if (row.kind == SK_SIZE) cases.push_back({"20000000P", false});  // overflows when scaled
      if (row.kind == SK_FREQUENCY) {
        cases.push_back({"3/2", !(row.flags & SF_HZ)});
        cases.push_back({"0/1", false});
        cases.push_back({"1/-2", false});
      }
      break;
    case SK_MASK:
      cases = {{"-1", true}, {"0", true}, {"18446744073709551615", true}, {"text", false}};
      break;
    case SK_BOOLEAN:
      cases = {{"on", true}, {"FALSE", true},  {"0", true}, {"-1", false},
               {"2", false}, {"maybe", false}, {"", false}};
      break;
    case SK_BIT:
      cases = {{"on", true}, {"false", true}, {"-1", true}, {"maybe", false}};
      break;
    case SK_FLOAT:
      cases = {{"-1", row.low == 0 ? false : true},
               {"0", row.low == 0},
               {text_of(row.low), true},
               {text_of(row.high), true},
               {text_of(row.high + 1), false},
               {"1e400", false},
               {"nan", false},
               {"text", false}};
      break;
    case SK_CHOICE: {
      std::string words = row.choices;
      if (words == "processor types") {  // the names of the processor-type table
        words.clear();
        for (const IDNamePair* p = Processor_Name_and_Type; p->name; p++)
          words += (words.empty() ? "" : "|") + std::string(p->name);
      }
      for (size_t at = 0; at <= words.size();) {
        size_t bar = words.find('|', at);
        if (bar == std::string::npos) bar = words.size();
        cases.push_back({words.substr(at, bar - at), true});
        at = bar + 1;
      }
      cases.push_back({"text", false});
      break;
    }
    case SK_TEXT:
      cases = {{"text", true}};
      break;
  }
  return cases;
}

// Settings whose largest values need others to make a machine: the thread
// limit of the whole machine, the chips of the nodes, the memory systems of
// distributed memory, the base clock of a ratio, the length of the overflow
// agent's pattern, the other end of the interrupt controller's region.
std::string companions(const std::string& key, const std::string& value) {
  if (key == "nodes" || key == "chips")
    return "sweep_cfg config chips 512\nsweep_cfg config cores_per_chip 1\n"
           "sweep_cfg config processor/number_of_threads 1\n";
  if (key == "cpus" || key == "cores_per_chip")
    return "sweep_cfg config processor/number_of_threads 1\n";
  if (key == "chip/0/cores_per_chip")  // chip 1 has a core when chip 0 has none
    return value == "0" ? "sweep_cfg config chips 2\nsweep_cfg config cpus 2\n"
                        : "sweep_cfg config processor/number_of_threads 1\n";
  if (key == "enable_distributed_smp_support")
    return "sweep_cfg config dsmp_memory_system/0/memory_size 0x1000000\n";
  if (key == "processor/cpu_frequency")  // a ratio of the base clock needs one given in Hz
    return "sweep_cfg config base_frequency 2G\n";
  if (key == "MEMORY_OVERFLOW/constant_reads")
    return "sweep_cfg config MEMORY_OVERFLOW/alignment 8\n";
  // The interrupt controller's region: an extreme of one end takes the other
  // past it, so that the region does not end before it starts.
  uint64_t number = strtoull(value.c_str(), nullptr, 0);
  if (key == "ppcic/start" && number > 0x3FFFE07FFFFull)
    return "sweep_cfg config ppcic/end 0xFFFFFFFFFFFFFFFF\n";
  if (key == "ppcic/end" && number < 0x3FFFE000000ull) return "sweep_cfg config ppcic/start 0\n";
  return "";
}

class MachineSetting : public testing::TestWithParam<size_t> {};

// A machine built from the value runs a loop (addi r3,r3,1; b .-4) in each
// engine and quits; a machine refused leaves no command behind.
void check_value(const std::string& key, const Case& c) {
  SCOPED_TRACE(key + " '" + c.value + "'");
  ASSERT_EQ(eval("define dup nivra sweep_cfg\n"
                 "sweep_cfg config enable_pontiv_nvram off\n"
                 "sweep_cfg config memory_size 16M\n" +
                 companions(key, c.value) +
                 // Fatal errors (a value the machine could not take after all) are collected.
                 "set ::fatal {}\n"
                 "proc sweep_fatal {args} { lappend ::fatal $args }\n"
                 "trigger set assoc FATAL_ERROR sweep_fatal\n"),
            TCL_OK);
  ASSERT_EQ(eval("sweep_cfg config {" + key + "} {" + c.value + "}"), TCL_OK);
  std::string result;
  int rc = eval("define machine sweep_cfg sweep_m", &result);
  if (c.accepted) {
    EXPECT_EQ(rc, TCL_OK) << result;
    if (rc == TCL_OK) {
      eval(
          "sweep_m memory set 0x800 4 0x38630001\n"
          "sweep_m memory set 0x804 4 0x4BFFFFFC\n"
          "sweep_m cpu 0 config_on\n"
          "sweep_m cpu 0:0 set spr pc 0x800");
      for (const char* mode : {"simple", "fast", "turbo"}) {
        eval(std::string("sweep_m mode ") + mode + "\nsweep_m cpu 0:0 step 300\nsweep_m tick 5000");
        EXPECT_EQ(eval("sweep_m display number_of_threads"), TCL_OK) << mode;
        // The loop ran (it has no memory with memory_start above its address).
        EXPECT_EQ(eval("sweep_m cpu 0:0 display gpr 3", &result), TCL_OK);
        if (key != "memory_start") {
          EXPECT_NE(result, "0x0000000000000000") << mode;
        }
      }
      EXPECT_EQ(eval("sweep_m quit"), TCL_OK);
      eval("set ::fatal", &result);
      EXPECT_EQ(result, "") << "fatal errors";
    }
  } else {
    EXPECT_EQ(rc, TCL_ERROR);
    std::string expected = "Failed to create sweep_m: property " + key + ": '" + c.value + "' is ";
    EXPECT_EQ(result.compare(0, expected.size(), expected), 0) << result;
    EXPECT_NE(result.find("it must be"), std::string::npos) << "the range is named: " << result;
    if (rc == TCL_OK) eval("sweep_m quit");
  }
  EXPECT_EQ(eval("info commands sweep_m", &result), TCL_OK);
  EXPECT_EQ(result, "");
  eval("sweep_cfg quit");
}

TEST_P(MachineSetting, ExtremesAreRefusedOrBuildAWorkingMachine) {
  const Setting_Row& row = machine_settings[GetParam()];
  std::string key = example_key(row);
  for (const Case& c : cases_of(row)) check_value(key, c);
  // One core's value is checked as the machine-wide one is.
  if (row.flags & SF_UNIT) {
    std::string unit_key = key;
    unit_key.insert(unit_key.find('/'), "/0");
    std::vector<Case> cases = cases_of(row);
    for (const Case& c : cases)
      if (!c.accepted) {
        check_value(unit_key, c);
        break;
      }
  }
}

std::string row_name(const testing::TestParamInfo<size_t>& info) {
  std::string name = example_key(machine_settings[info.param]);
  for (char& ch : name)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return name;
}

// Every key of the default property list (hidden defaults too) has a row,
// and its default is one the row allows: the table is complete.
TEST(SettingsTable, EveryDefaultKeyHasARowThatAllowsItsDefault) {
  interp();
  PropertyList* defaults = Find_PropertyList_By_Name("nivra");
  ASSERT_NE(defaults, nullptr);
  std::vector<std::string> faults;
  PropertyList__Visit(
      defaults,
      [](ConfigEntry* e, void* context) {
        auto* out = static_cast<std::vector<std::string>*>(context);
        const Setting_Row* row = Machine_Setting_Find(e->name);
        char why[384];
        if (!row)
          out->push_back(std::string(e->name) + ": no row");
        else if (!Machine_Setting_Check_Value(row, e->value, why, sizeof why))
          out->push_back(std::string(e->name) + ": " + why);
      },
      &faults);
  EXPECT_EQ(faults, std::vector<std::string>{});
}

// The row each form of a key finds: case ignored, a number where the row
// says "#" (and nothing else there), the unit, cpu and module forms, and a
// wildcard only with a name after it.
TEST(SettingsTable, KeysFindTheRowOfTheirForm) {
  struct Case {
    const char* key;
    const char* row;  // null: no row
  };
  const Case cases[] = {
      {"memory_size", "memory_size"},
      {"MEMORY_Size", "memory_size"},
      {"memory_size/", nullptr},
      {"memory_size/0", nullptr},
      {"/memory_size", nullptr},
      {"", nullptr},
      {"chip/3/cores_per_chip", "chip/#/cores_per_chip"},
      {"chip/0012/cores_per_chip", "chip/#/cores_per_chip"},
      {"chip/#/cores_per_chip", nullptr},
      {"chip//cores_per_chip", nullptr},
      {"chip/3x/cores_per_chip", nullptr},
      {"processor/number_of_threads", "processor/number_of_threads"},
      {"processor/7/Number_Of_Threads", "processor/number_of_threads"},
      {"cpu/processor/number_of_threads", nullptr},
      {"ppcic/start", "ppcic/start"},
      {"mcm/1/PPCIC/start", "ppcic/start"},
      {"MCM/x/ppcic/start", nullptr},
      {"processor/mask/R3", "processor/mask/*"},
      {"processor/2/mask/msr", "processor/mask/*"},
      {"processor/mask/a/b", "processor/mask/*"},
      {"processor/mask/", nullptr},
      {"processor/mask", nullptr},
      {"processor_option/FAKE_DISPATCHER", "processor_option/*"},
      {"cpu/processor_option/x", "processor_option/*"},
      {"cpu/3/processor_option/x", "processor_option/*"},
      {"cpu/3/processor_option/", nullptr},
      {"cpu/3/dup", "cpu/#/dup"},
      {"no_such_setting", nullptr},
  };
  for (const Case& c : cases) {
    const Setting_Row* row = Machine_Setting_Find(c.key);
    EXPECT_STREQ(row ? row->key : nullptr, c.row) << c.key;
  }
  EXPECT_EQ(Machine_Setting_Find(nullptr), nullptr);
}

// A seeded mix of settings: a few rows at a time, each with one of its
// extremes, then, on a machine that was built, commands of random words with
// awkward arguments. Every definition is made or refused with the refusal's
// message, every command answers, and no fatal error is raised.
TEST(SettingsFuzz, RandomSettingsAndCommandWordsNeverRaiseAFatalError) {
  std::mt19937_64 random(60);
  auto pick = [&](size_t n) { return (size_t)(random() % n); };
  const std::vector<std::string> words = {"display",
                                          "set",
                                          "cpu",
                                          "0",
                                          "0:0",
                                          "1",
                                          "memory",
                                          "spr",
                                          "gpr",
                                          "pc",
                                          "msr",
                                          "trigger",
                                          "clear",
                                          "config",
                                          "mode",
                                          "simple",
                                          "fast",
                                          "turbo",
                                          "step",
                                          "tick",
                                          "help",
                                          "-1",
                                          "{}",
                                          "text",
                                          "0x10000",
                                          "4",
                                          "8",
                                          "99999999999999999999",
                                          "18446744073709551615",
                                          "interrupt",
                                          "External",
                                          "raise",
                                          "fetch",
                                          "4096",
                                          "load",
                                          "elf",
                                          "/nonexistent"};
  std::string result;
  for (int round = 0; round < 80; round++) {
    std::string script =
        "define dup nivra fuzz_cfg\n"
        "fuzz_cfg config enable_pontiv_nvram off\n"
        "fuzz_cfg config memory_size 16M\n"
        "set ::fatal {}\n"
        "proc fuzz_fatal {args} { lappend ::fatal $args }\n"
        "trigger set assoc FATAL_ERROR fuzz_fatal\n";
    ASSERT_EQ(eval(script), TCL_OK);
    std::string set;
    for (size_t n = 1 + pick(3); n > 0; n--) {
      const Setting_Row& row = machine_settings[pick(machine_settings_count)];
      std::vector<Case> cases = cases_of(row);
      const Case& c = cases[pick(cases.size())];
      std::string line = "fuzz_cfg config {" + example_key(row) + "} {" + c.value + "}";
      set += line + "; ";
      ASSERT_EQ(eval(line), TCL_OK) << line;
    }
    SCOPED_TRACE("round " + std::to_string(round) + ": " + set);
    int rc = eval("define machine fuzz_cfg fuzz_m", &result);
    if (rc != TCL_OK) {
      EXPECT_EQ(result.rfind("Failed to create fuzz_m: ", 0), 0u) << result;
    } else {
      for (int command = 0; command < 12; command++) {
        std::string line = "fuzz_m";
        for (size_t n = 1 + pick(5); n > 0; n--) line += " " + words[pick(words.size())];
        // Runs are short: a step or tick takes 10, never a word of the list.
        for (const char* run : {" step", " tick"})
          if (size_t at = line.find(run); at != std::string::npos)
            line.replace(at + 5, std::string::npos, " 10");
        int answer = eval(line, &result);
        EXPECT_TRUE(answer == TCL_OK || answer == TCL_ERROR) << line;
      }
      eval("catch {fuzz_m quit}");
    }
    eval("set ::fatal", &result);
    EXPECT_EQ(result, "") << "fatal errors";
    EXPECT_EQ(eval("info commands fuzz_m", &result), TCL_OK);
    EXPECT_EQ(result, "");
    eval("trigger clear assoc FATAL_ERROR; fuzz_cfg quit");
  }
}

INSTANTIATE_TEST_SUITE_P(EverySetting, MachineSetting,
                         testing::Range<size_t>(0, machine_settings_count), row_name);

}  // namespace
