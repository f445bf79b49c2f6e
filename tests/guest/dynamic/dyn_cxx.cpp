// C++ through the shared C++ library: streams, exceptions, threads.
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <mutex>
#include <map>

// Throws from the bottom of a recursion and catches it in main, adds up sums from four threads
// under one mutex, then prints a map in key order and a line to stderr.
static int depth(int n) {
  if (n == 0) throw std::runtime_error("deep");
  return depth(n - 1) + 1;
}

int main(int argc, char** argv) {
  std::cout << "args " << argc << "\n";
  try {
    depth(5);
  } catch (const std::exception& e) {
    std::cout << "caught " << e.what() << "\n";
  }
  std::mutex m;
  long total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      long sum = 0;
      for (int i = 0; i < 1000; i++) sum += i * (t + 1);
      // Locks only the final add; the total is 499500 * (1+2+3+4) = 4995000.
      std::lock_guard<std::mutex> lock(m);
      total += sum;
    });
  for (auto& t : threads) t.join();
  std::cout << "total " << total << "\n";
  std::map<std::string, int> words{{"b", 2}, {"a", 1}};
  for (auto& w : words) std::cout << w.first << "=" << w.second << "\n";
  std::cerr << "to stderr\n";
  return 0;
}
