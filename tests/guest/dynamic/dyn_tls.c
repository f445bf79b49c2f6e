/* Thread-local variables of a shared library (found through its run path),
   each thread with its own copy, and the library's constructor and
   destructor around the program. */
#include <pthread.h>
#include <stdio.h>

extern __thread int counter;
int bump(int by);
const char* lib_name(void);

static void* worker(void* arg) {
  for (int i = 0; i < 1000; i++) bump(1);
  return (void*)(long)(bump(0) + (long)arg);
}

int main(void) {
  pthread_t threads[3];
  for (long i = 0; i < 3; i++) pthread_create(&threads[i], 0, worker, (void*)(i * 100));
  for (int i = 0; i < 3; i++) {
    void* result;
    pthread_join(threads[i], &result);
    printf("thread %d: %ld\n", i, (long)result);
  }
  printf("main: %d %d %s\n", bump(2), counter, lib_name());
  return 0;
}
