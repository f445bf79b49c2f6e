// The C++ runtime of an ordinary program: standard streams, exceptions
// thrown and caught across functions, containers, strings and call_once
// (pthread_once underneath), static constructors and destructors.
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The object noisy is built before main starts and destroyed after main returns, so its two lines
// should enclose all that main writes to standard output.
struct Noisy {
  Noisy() { std::cout << "static constructor ran" << std::endl; }
  ~Noisy() { std::cout << "static destructor ran" << std::endl; }
} noisy;

// Accepts text only when the whole of it is a number. For "12x", stoi stops after 2 of 3
// characters and the size check throws; for "oops", stoi itself throws invalid_argument.
int parse(const std::string& text) {
  std::size_t used = 0;
  int value = std::stoi(text, &used);
  if (used != text.size()) throw std::invalid_argument("trailing characters in '" + text + "'");
  return value;
}

struct Custom : std::runtime_error {
  int code;
  explicit Custom(int c) : std::runtime_error("custom"), code(c) {}
};

// thrower(10) leaves ten frames holding a string when depth 0 throws, and unwinding must destroy
// each of them.
void thrower(int depth) {
  if (depth == 0) throw Custom(42);
  std::string keep(100, 'x');  // unwound on the way out
  thrower(depth - 1);
}

pthread_once_t once = PTHREAD_ONCE_INIT;
int once_runs = 0;
void once_body() { once_runs++; }

}  // namespace

int main() {
  std::cout << "hello from C++ " << 2024 << ' ' << 3.25 << std::endl;

  std::map<std::string, int> counts;
  std::istringstream words("the quick brown fox jumps over the lazy dog the end");
  // A new word starts at zero through operator[], so "the" reaches 3.
  for (std::string w; words >> w;) counts[w]++;
  for (const auto& [word, n] : counts) std::cout << word << '=' << n << ' ';
  std::cout << '\n';

  for (const char* text : {"17", "12x", "oops"}) {
    try {
      // Operands of << are evaluated left to right since C++17, so "parse(12x) = " is already
      // printed when parse throws, and the handler's text follows on the same line.
      std::cout << "parse(" << text << ") = " << parse(text) << '\n';
    } catch (const std::invalid_argument& e) {
      std::cout << "parse(" << text << ") threw invalid_argument: " << e.what() << '\n';
    }
  }
  try {
    thrower(10);
  } catch (const Custom& e) {
    std::cout << "caught Custom with code " << e.code << " through 10 frames\n";
  }
  try {
    try {
      throw std::out_of_range("inner");
    } catch (const std::exception& e) {
      std::cout << "rethrowing " << e.what() << '\n';
      // A bare throw passes on the same object with its real type, so the outer out_of_range
      // handler matches although this one caught a std::exception reference.
      throw;
    }
  } catch (const std::out_of_range& e) {
    std::cout << "caught rethrown " << e.what() << '\n';
  }

  std::vector<std::unique_ptr<std::string>> owned;
  for (int i = 0; i < 5; i++) owned.push_back(std::make_unique<std::string>(std::to_string(i * i)));
  // Compares the strings, not the pointers, and as text in descending order: 9 4 16 1 0.
  std::sort(owned.begin(), owned.end(), [](auto& a, auto& b) { return *a > *b; });
  for (auto& s : owned) std::cout << *s << ' ';
  std::cout << '\n';

  for (int i = 0; i < 3; i++) pthread_once(&once, once_body);
  std::once_flag flag;
  int call_once_runs = 0;
  for (int i = 0; i < 3; i++) std::call_once(flag, [&] { call_once_runs++; });
  std::mutex m;
  {
    std::lock_guard<std::mutex> lock(m);
    std::cout << "pthread_once ran " << once_runs << " time(s), call_once " << call_once_runs
              << " time(s)\n";
  }
  std::cerr << "to standard error" << std::endl;
  return 0;
}
