// Threads that wait for each other by spinning on memory, with no system
// call in the loop: a flag another thread sets, a ping-pong on one atomic
// word, a spin lock around a counter (whose holder is sometimes switched out
// between its load-and-reserve and its store-conditional), a spin lock whose
// holder makes system calls inside it, and threads that compute in
// floating-point and vector registers while others spin. Everything printed
// is the same whatever order the threads run in. With the argument "timers"
// one thread spins until timers' signals (real time, then processor time)
// end its loops, and a last timer's signal ends the program (status 142).
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> ready{false};
std::atomic<int> turn{0};
std::atomic_flag lock = ATOMIC_FLAG_INIT;
long counter = 0;

void spin_lock() {
  while (lock.test_and_set(std::memory_order_acquire)) {
  }
}
void spin_unlock() { lock.clear(std::memory_order_release); }

// A sum whose terms keep floating-point and vector registers busy; the
// value does not depend on when the thread is switched out.
double float_work(int seed) {
  double v[64];
  for (int i = 0; i < 64; i++) v[i] = seed + i * 0.5;
  double total = 0;
  for (int round = 0; round < 1500; round++)
    for (int i = 0; i < 64; i++) {
      v[i] = v[i] * 0.999 + 0.25;
      total += v[i];
    }
  return total;
}

volatile sig_atomic_t alarmed = 0, ticks = 0;

// Loops that make no system call end when a timer's handler says so.
int spin_on_timers() {
  std::signal(SIGALRM, [](int) { alarmed = 1; });
  itimerval once = {{0, 0}, {0, 200}};
  setitimer(ITIMER_REAL, &once, nullptr);
  // At least 64 rounds, so that x has reached 2.000 however soon the
  // timer fires (a loaded host running the program natively may be slow).
  volatile double x = 0;
  for (int round = 0; round < 64 || !alarmed; round++) x = x * 0.5 + 1.0;
  std::printf("the real-time timer ended the loop: x %.3f\n", x);
  std::signal(SIGPROF, [](int) { ticks = ticks + 1; });
  itimerval every = {{0, 100}, {0, 100}};
  setitimer(ITIMER_PROF, &every, nullptr);
  while (ticks < 5) x = x * 0.5 + 1.0;
  itimerval off = {};
  setitimer(ITIMER_PROF, &off, nullptr);
  std::printf("the processor-time timer ticked %d times\n", (int)ticks);
  std::signal(SIGALRM, SIG_DFL);
  setitimer(ITIMER_REAL, &once, nullptr);
  for (;;) x = x + 1.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc > 1 && std::string(argv[1]) == "timers") return spin_on_timers();

  // A busy wait for another thread's store.
  std::thread setter([] {
    volatile long spent = 0;
    for (long i = 0; i < 50000; i++) spent = spent + i;
    ready.store(true, std::memory_order_release);
  });
  while (!ready.load(std::memory_order_acquire)) {
  }
  setter.join();
  std::printf("flag seen\n");

  // Ping-pong: each side waits, spinning, for the other's turn.
  const int rounds = 50;
  std::thread pong([] {
    for (int i = 0; i < rounds; i++) {
      while (turn.load() != 1) {
      }
      turn.store(0);
    }
  });
  for (int i = 0; i < rounds; i++) {
    turn.store(1);
    while (turn.load() != 0) {
    }
  }
  pong.join();
  std::printf("ping-pong: %d rounds\n", rounds);

  // A spin lock taken by four threads many times.
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; t++)
    workers.emplace_back([] {
      for (int i = 0; i < 8000; i++) {
        spin_lock();
        counter++;
        spin_unlock();
      }
    });
  for (std::thread& w : workers) w.join();
  std::printf("spin lock: counter %ld\n", counter);

  // A holder that makes system calls while others spin for the lock.
  counter = 0;
  workers.clear();
  for (int t = 0; t < 3; t++)
    workers.emplace_back([] {
      for (int i = 0; i < 20; i++) {
        spin_lock();
        long before = counter;
        if (getpid() <= 0) std::printf("no process id\n");
        sched_yield();
        counter = before + 1;
        spin_unlock();
      }
    });
  for (std::thread& w : workers) w.join();
  std::printf("system calls under a spin lock: counter %ld\n", counter);

  // Computing threads switched out between any two instructions keep their
  // registers; the main thread spins until both are done.
  std::atomic<int> done{0};
  double results[2];
  std::thread a([&] {
    results[0] = float_work(1);
    done++;
  });
  std::thread b([&] {
    results[1] = float_work(2);
    done++;
  });
  while (done.load() != 2) {
  }
  a.join();
  b.join();
  std::printf("float work: %s %s\n", results[0] == float_work(1) ? "same" : "differs",
              results[1] == float_work(2) ? "same" : "differs");
  std::printf("%.6f %.6f\n", results[0], results[1]);
  return 0;
}
