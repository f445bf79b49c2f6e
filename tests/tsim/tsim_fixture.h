// A kernel per test, jobs from lambdas, and capture of the kernel's messages.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "tsim/tsim.h"

// Gives each test its own kernel and records what its jobs do and what the kernel prints. SetUp
// empties the captured text and routes messages to it before making the kernel, so messages from
// creation are captured too. Tests queue lambdas with spawn or spawn_exec, call run, then check
// trace and logged. The captured text and stop_simulation outlive a fixture, so they are reset
// around each test.
class TsimTest : public ::testing::Test {
 protected:
  tsim_p sim = nullptr;
  std::vector<std::string> trace;  // what the jobs did, in order

  void SetUp() override {
    log().clear();
    mm_change_print_function(&TsimTest::sink, 0);
    stop_simulation = 0;
    sim = tsim_new("test kernel");
    ASSERT_NE(sim, nullptr);
  }

  void TearDown() override {
    tsim_free(sim);
    mm_change_print_function(nullptr, 0);
    stop_simulation = 0;
  }

  static std::string& log() {
    static std::string text;
    return text;
  }

  static int sink(uint64_t, uint32_t, const char* text) {
    log() += text;
    log() += "\n";
    return 0;
  }

  static bool logged(const std::string& text) { return log().find(text) != std::string::npos; }

  // A job running `body`; the function object lives as long as the fixture.
  job_p spawn(const char* name, std::function<void()> body) {
    // The job keeps a raw pointer to the function object, and unique_ptr holds that object still
    // when the vector grows.
    bodies.push_back(std::make_unique<std::function<void()>>(std::move(body)));
    return job_new(sim, name, &TsimTest::run_body, bodies.back().get());
  }

  job_p spawn_exec(const char* name, counter_p done, std::function<void()> body) {
    bodies.push_back(std::make_unique<std::function<void()>>(std::move(body)));
    return job_new_exec(sim, name, done, &TsimTest::run_body, bodies.back().get());
  }

  // At kernel time 5, note("a") appends "a@5".
  void note(const std::string& what) { trace.push_back(what + "@" + std::to_string(sim->now)); }

  void run() { tsim_run(sim, nullptr); }

  static void run_body(void* arg) { (*static_cast<std::function<void()>*>(arg))(); }

 private:
  std::vector<std::unique_ptr<std::function<void()>>> bodies;
};

using Trace = std::vector<std::string>;
