// Threads of an ordinary C++ program: std::thread with thread-local storage,
// mutexes, condition variables (with and without a timeout), futures,
// pthread joins and exit values, a barrier, detached threads, sleeping and
// yielding threads, a pipe between threads, many threads in turn, and the
// scheduling calls (affinity, policy, nice value).
// Everything printed is the same whatever order the threads run in.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

thread_local int tls_value = 7;
thread_local std::vector<int> tls_vector{1, 2, 3};

std::mutex m;
std::condition_variable cv;
int turn = 0;

pthread_barrier_t barrier;
std::atomic<int> past_barrier{0};

void* barrier_body(void* arg) {
  past_barrier++;
  int serial = pthread_barrier_wait(&barrier) == PTHREAD_BARRIER_SERIAL_THREAD;
  (void)serial;
  if (past_barrier.load() != 3) std::puts("a thread passed the barrier early");
  return arg;
}

void* exit_body(void* arg) {
  long n = (long)arg;
  if (n == 2) pthread_exit((void*)(n * 11));
  return (void*)(n * 10);
}

}  // namespace

int main() {
  // Work in several threads, each with its own thread-local values.
  std::vector<std::thread> workers;
  long sums[4] = {};
  for (int i = 0; i < 4; i++)
    workers.emplace_back([i, &sums] {
      tls_value = i * 100;
      tls_vector.push_back(i);
      long s = 0;
      for (int k = 0; k < 20000; k++) s += k % (i + 2);
      sums[i] = s + tls_value + (long)tls_vector.size();
    });
  for (auto& t : workers) t.join();
  for (long s : sums) std::printf("sum %ld\n", s);
  std::printf("main's thread-local values: %d %zu\n", tls_value, tls_vector.size());

  // A mutex shared by threads that each take it many times.
  std::atomic<int> counter{0};
  long shared = 0;
  std::mutex shared_mutex;
  std::vector<std::thread> adders;
  for (int i = 0; i < 3; i++)
    adders.emplace_back([&] {
      for (int k = 0; k < 2000; k++) {
        std::lock_guard<std::mutex> g(shared_mutex);
        shared += 1;
        counter++;
        if (k % 500 == 0) std::this_thread::yield();
      }
    });
  for (auto& t : adders) t.join();
  std::printf("shared %ld counter %d\n", shared, counter.load());

  // Ping-pong through a condition variable.
  std::thread pong([] {
    for (int i = 0; i < 3; i++) {
      std::unique_lock<std::mutex> l(m);
      cv.wait(l, [] { return turn == 1; });
      std::printf("pong %d\n", i);
      turn = 0;
      cv.notify_one();
    }
  });
  for (int i = 0; i < 3; i++) {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [] { return turn == 0; });
    std::printf("ping %d\n", i);
    turn = 1;
    cv.notify_one();
  }
  pong.join();

  // A wait that times out, and one that a sleeping thread ends.
  {
    std::unique_lock<std::mutex> l(m);
    bool woken = cv.wait_for(l, std::chrono::milliseconds(20), [] { return turn == 5; });
    std::printf("wait_for without a notify: %d\n", woken);
    std::thread later([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard<std::mutex> g(m);
      turn = 5;
      cv.notify_all();
    });
    woken = cv.wait_for(l, std::chrono::seconds(10), [] { return turn == 5; });
    std::printf("wait_for with a notify: %d\n", woken);
    l.unlock();
    later.join();
  }

  // Futures and promises.
  auto f = std::async(std::launch::async, [] { return 6 * 7; });
  std::printf("async %d\n", f.get());
  std::promise<int> p;
  auto fut = p.get_future();
  std::thread setter([&p] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    p.set_value(99);
  });
  std::printf("promise %d\n", fut.get());
  setter.join();
  auto thrown =
      std::async(std::launch::async, []() -> int { throw std::runtime_error("in a thread"); });
  try {
    thrown.get();
  } catch (const std::exception& e) {
    std::printf("exception from a thread: %s\n", e.what());
  }

  // pthread joins with exit values, and a barrier of three.
  pthread_t ids[3];
  for (long i = 0; i < 3; i++) pthread_create(&ids[i], nullptr, exit_body, (void*)i);
  for (long i = 0; i < 3; i++) {
    void* value;
    pthread_join(ids[i], &value);
    std::printf("thread %ld gave %ld\n", i, (long)value);
  }
  pthread_barrier_init(&barrier, nullptr, 3);
  for (long i = 0; i < 3; i++) pthread_create(&ids[i], nullptr, barrier_body, nullptr);
  for (long i = 0; i < 3; i++) pthread_join(ids[i], nullptr);
  std::printf("past the barrier: %d\n", past_barrier.load());

  // A detached thread that the main thread waits for by sleeping.
  std::atomic<bool> done{false};
  std::thread([&done] { done = true; }).detach();
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::printf("detached thread ran: %d\n", done.load());

  // A pipe between threads: the reader waits until the writer has written.
  int ends[2];
  if (pipe(ends) != 0) return 1;
  std::thread reader([&ends] {
    char buf[16] = {};
    ssize_t n = read(ends[0], buf, sizeof buf - 1);
    std::printf("read from the pipe: %zd %s\n", n, buf);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (write(ends[1], "hello", 5) != 5) return 1;
  reader.join();

  // Many threads, one after another and at once.
  int made = 0;
  for (int round = 0; round < 5; round++) {
    std::vector<std::thread> many;
    for (int i = 0; i < 20; i++)
      many.emplace_back([&shared_mutex, &made] {
        std::lock_guard<std::mutex> g(shared_mutex);
        made++;
      });
    for (auto& t : many) t.join();
  }
  std::printf("threads made: %d, ids differ: %d\n", made,
              std::this_thread::get_id() != std::thread::id());

  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(0, &cpus);
  std::printf("affinity to processor 0: %d, ", sched_setaffinity(0, sizeof cpus, &cpus));
  std::printf("in a thread: %d\n", [&cpus] {
    int r = -2;
    std::thread([&] { r = pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus); }).join();
    return r;
  }());
  sched_param param{};
  std::printf("policy %d, getparam %d priority %d, FIFO priorities %d to %d\n",
              sched_getscheduler(0), sched_getparam(0, &param), param.sched_priority,
              sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
  std::printf("nice(2): %d, getpriority %d\n", nice(2), getpriority(PRIO_PROCESS, 0));
  return 0;
}
