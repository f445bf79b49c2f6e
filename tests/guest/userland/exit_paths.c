/* The ways a program ends, with its output still buffered (standard output
   is a pipe): returning from main, exit, _exit and abort from another
   thread, pthread_exit of the first thread, returning while other threads
   sleep or spin, and signals it sends itself. atexit, on_exit and
   destructors run where the C library runs them. */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void at1(void) { printf("atexit 1\n"); }
static void at2(void) { printf("atexit 2\n"); }
static void onex(int status, void* arg) { printf("on_exit %d %s\n", status, (char*)arg); }
__attribute__((destructor)) static void dtor(void) { printf("destructor\n"); }

static void* exiter(void* arg) {
  const char* how = arg;
  usleep(1000);
  if (!strcmp(how, "thread_exit")) exit(5);
  if (!strcmp(how, "thread__exit")) _exit(6);
  if (!strcmp(how, "thread_abort")) abort();
  return NULL;
}

static void* spinner(void* arg) {
  (void)arg;
  for (;;) usleep(100);
  return NULL;
}

static void* busy(void* arg) {
  volatile unsigned long* n = arg;
  for (;;) (*n)++;
  return NULL;
}

int main(int argc, char** argv) {
  const char* how = argc > 1 ? argv[1] : "return";
  printf("buffered before %s\n", how); /* stdout is a pipe: fully buffered */
  atexit(at1);
  atexit(at2);
  on_exit(onex, "arg");
  if (!strcmp(how, "return")) return 3;
  if (!strcmp(how, "exit")) exit(4);
  if (!strcmp(how, "_exit")) _exit(9);
  if (!strcmp(how, "abort")) abort();
  if (!strcmp(how, "raise_term")) raise(SIGTERM);
  if (!strcmp(how, "kill_self")) kill(getpid(), SIGKILL);
  if (!strcmp(how, "pthread_exit")) {
    pthread_t t;
    pthread_create(&t, NULL, exiter, "none");
    pthread_exit(NULL);
  }
  if (!strncmp(how, "thread", 6)) {
    pthread_t t;
    pthread_create(&t, NULL, exiter, (void*)how);
    for (;;) pause();
  }
  if (!strcmp(how, "return_running")) {
    pthread_t t, u;
    static unsigned long n;
    pthread_create(&t, NULL, spinner, NULL);
    pthread_create(&u, NULL, busy, &n);
    usleep(2000);
    return 12;
  }
  if (!strcmp(how, "quick")) {
    at_quick_exit(at1);
    quick_exit(13);
  }
  printf("unknown\n");
  return 1;
}
