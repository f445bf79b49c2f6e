/* Atomic add with larx/stcx. for the threaded guests: adds v to *p and
 * returns the value it had. */
#ifndef THREADS_FETCH_ADD_H
#define THREADS_FETCH_ADD_H

static uint64_t fetch_add(volatile uint64_t* p, uint64_t v) {
  uint64_t old, tmp;
  __asm__ volatile(
      "1: ldarx %0,0,%2\n"
      "   add %1,%0,%3\n"
      "   stdcx. %1,0,%2\n"
      "   bne- 1b\n"
      : "=&r"(old), "=&r"(tmp)
      : "r"(p), "r"(v)
      : "cr0", "memory");
  return old;
}

#endif
