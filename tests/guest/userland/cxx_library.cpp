// The C++ library as ordinary programs use it: stream formatting (fixed,
// scientific, hexadecimal floats, bases, widths and fills), exceptions
// unwinding destructors across frames, nested exceptions, exception_ptr,
// the library's own exceptions (out_of_range, length_error, bad_alloc),
// unordered_map and map, stable_sort over floating-point keys, regex
// search and replace, string conversions and string streams. With the
// argument "terminate" an exception nobody catches ends the program through
// std::terminate (its message on standard error, SIGABRT); "noexcept"
// throws out of a noexcept function, "direct" calls std::terminate.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iomanip>
#include <iostream>
#include <map>
#include <numeric>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// The "noexcept" ending throws where nothing may: that is the point.
#pragma GCC diagnostic ignored "-Wterminate"

struct Tracker {
  const char* n;
  explicit Tracker(const char* s) : n(s) {}
  // Prints as the object dies, so the output shows the order of unwinding: level3 first, then
  // level2, both before the handler in level1 runs.
  ~Tracker() { std::cout << "unwound " << n << '\n'; }
};

void level3() {
  Tracker t("level3");
  throw std::runtime_error("deep failure");
}
void level2() {
  Tracker t("level2");
  level3();
}
void level1() {
  try {
    level2();
  } catch (...) {
    // Works only inside a handler: it captures the exception being handled and throws an object
    // that is both a logic_error and a std::nested_exception. The runtime_error from level3
    // travels inside it.
    std::throw_with_nested(std::logic_error("level1 wraps"));
  }
}
// Walks the chain by rethrowing the inner exception and catching it one level deeper.
// rethrow_if_nested does nothing when e carries no nested exception, which ends the recursion.
// Here it prints "level1 wraps", then "deep failure" indented by two spaces.
void print_nested(const std::exception& e, int depth = 0) {
  std::cout << std::string(depth * 2, ' ') << "exception: " << e.what() << '\n';
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    print_nested(inner, depth + 1);
  }
}

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  // The precision stays at 3 through every format change: 3.142, then 1.000e-10, then 0.667 once
  // defaultfloat is back. The hexadecimal form ignores it.
  std::cout << std::fixed << std::setprecision(3) << 3.14159265 << ' ' << std::scientific << 1e-10
            << ' ' << std::hexfloat << 1.5 << std::defaultfloat << ' ' << 2.0 / 3 << '\n';
  // Width applies to the next item only, giving ******42, while base and fill persist and so are
  // put back by hand.
  std::cout << std::hex << std::showbase << 255 << ' ' << std::oct << 8 << std::dec << ' '
            << std::setw(8) << std::setfill('*') << 42 << std::setfill(' ') << '\n';
  // boolalpha is never switched off, so the regex_match result further down also prints as a word.
  std::cout << std::boolalpha << true << ' ' << std::setw(10) << std::left << "left"
            << "|" << std::right << '\n';
  try {
    level1();
  } catch (const std::exception& e) {
    print_nested(e);
  }
  try {
    std::vector<int> v(3);
    v.at(7) = 1;
  } catch (const std::out_of_range& e) {
    std::cout << "out_of_range caught\n";
  }
  try {
    throw 42;
  } catch (int x) {
    std::cout << "int " << x << '\n';
  }
  try {
    std::string s;
    // One past the maximum is refused by the length check, before any allocation is tried.
    s.reserve(s.max_size() + 1);
  } catch (const std::length_error&) {
    std::cout << "length_error\n";
  }
  try {
    new char[(size_t)1 << 62];
  } catch (const std::bad_alloc&) {
    std::cout << "bad_alloc\n";
  }
  std::exception_ptr ep;
  try {
    throw std::domain_error("saved");
  } catch (...) {
    // The pointer keeps the exception object alive after this handler ends, so it can be thrown
    // again below.
    ep = std::current_exception();
  }
  try {
    std::rethrow_exception(ep);
  } catch (const std::domain_error& e) {
    std::cout << "rethrown " << e.what() << '\n';
  }

  std::unordered_map<std::string, int> um;
  // 1000 values fall on 337 keys, k0 to k336. The total is a plain sum, so it doesn't depend on
  // the order in which the table is walked.
  for (int i = 0; i < 1000; i++) um["k" + std::to_string(i % 337)] += i;
  long total = 0;
  for (auto& [k, v] : um) total += v * (long)k.size();
  std::cout << "unordered " << um.size() << ' ' << total << '\n';
  std::map<int, std::string> m;
  // 7 and 11 share no factor, so i from 10 down to 1 gives ten distinct keys, 1 to 10. For
  // example, i = 10 gives 70 % 11 = 4, stored as 4:10.
  for (int i = 10; i > 0; i--) m[i * 7 % 11] = std::to_string(i);
  for (auto& [k, v] : m) std::cout << k << ':' << v << ' ';
  std::cout << '\n';
  std::vector<double> d;
  unsigned x = 12345;
  for (int i = 0; i < 5000; i++) {
    // Unsigned arithmetic wraps, and the seed is fixed, so each run produces the same numbers. The
    // shift leaves 24 bits, which puts the values between -5000 and 11777.215.
    x = x * 1103515245 + 12345;
    d.push_back((x >> 8) / 1000.0 - 5000);
  }
  // Sorting by value first fixes the order inside each group of the stable sort that follows. Its
  // key keeps the sign of the number, so groups run from -6 to 6, ascending within each.
  std::sort(d.begin(), d.end());
  std::stable_sort(d.begin(), d.end(),
                   [](double a, double b) { return (long)a % 7 < (long)b % 7; });
  std::cout << std::setprecision(10) << d.front() << ' ' << d.back() << ' '
            << std::accumulate(d.begin(), d.end(), 0.0) << '\n';
  std::regex re(R"((\w+)@(\w+)\.com)");
  std::string text = "mail alice@example.com and bob@test.com now";
  // A default-constructed iterator marks the end. The other one refers to text and re, so both
  // must outlive the loop unchanged.
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    std::cout << "match " << (*it)[1] << " at " << (*it)[2] << '\n';
  std::cout << std::regex_replace(text, re, "<$2:$1>") << '\n';
  std::cout << std::regex_match("2024-01-15", std::regex(R"(\d{4}-\d{2}-\d{2})")) << '\n';
  std::string s = "Hello, World";
  std::transform(s.begin(), s.end(), s.begin(), ::toupper);
  std::cout << s << ' ' << s.find("WORLD") << ' ' << s.substr(2, 5) << ' ' << std::stod("2.5e3")
            << ' ' << std::stoll("-123456789012") << '\n';
  std::istringstream in("3.5 7 word 1e300");
  double a;
  int b;
  std::string w;
  double c;
  in >> a >> b >> w >> c;
  std::cout << a << ' ' << b << ' ' << w << ' ' << c << '\n';
  // std::terminate ends in abort, which doesn't flush std::cout, so the output so far has to go
  // out here.
  std::cout.flush();
  if (mode == "terminate") throw std::runtime_error("nobody catches this");
  if (mode == "noexcept") {
    struct F {
      static void f() noexcept { throw 1; }
    };
    F::f();
  }
  if (mode == "direct") {
    std::terminate();
  }
  return 0;
}
