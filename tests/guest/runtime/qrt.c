/*
 * Makes Linux system calls directly with the sc instruction, supplies byte-wise memory and string
 * routines, and prints integers and text through one shared buffer. The print functions all end in
 * put_char, which appends to outbuf and calls flush at a newline or a full buffer; flush passes
 * the bytes to descriptor 1. Text without a final newline therefore waits until flush or q_exit
 * runs. The buffer has no lock, so threads must not print at the same time.
 */
#include "qrt.h"

long q_syscall6(long n, long a, long b, long c, long d, long e, long f) {
  register long r0 __asm__("r0") = n;
  register long r3 __asm__("r3") = a;
  register long r4 __asm__("r4") = b;
  register long r5 __asm__("r5") = c;
  register long r6 __asm__("r6") = d;
  register long r7 __asm__("r7") = e;
  register long r8 __asm__("r8") = f;
  /* The kernel reports failure by setting the summary-overflow bit of cr0 and leaving a positive
     errno in r3. The neg turns that into a negative result, so errno 9 comes back as -9; bns+
     skips it on success. */
  __asm__ __volatile__(
      "sc\n\t"
      "bns+ 1f\n\t"
      "neg %1,%1\n"
      "1:"
      : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6), "+r"(r7), "+r"(r8)
      :
      : "r9", "r10", "r11", "r12", "cr0", "ctr", "xer", "memory");
  return r3;
}

ssize_t q_write(int fd, const void* buf, size_t len) { return q_syscall3(4, fd, buf, len); }
void q_exit(int code) {
  flush();
  q_syscall3(234, code, 0, 0); /* exit_group */
  q_syscall3(1, code, 0, 0);   /* exit */
  for (;;) {
  }
}
void* q_brk(void* addr) { return (void*)q_syscall3(45, addr, 0, 0); }
void* q_mmap(void* addr, size_t len, int prot, int flags, int fd, long off) {
  return (void*)q_syscall6(90, (long)addr, (long)len, prot, flags, fd, off);
}
int q_munmap(void* addr, size_t len) { return (int)q_syscall3(91, addr, len, 0); }

void* memcpy(void* d, const void* s, size_t n) {
  unsigned char* dp = d;
  const unsigned char* sp = s;
  while (n--) *dp++ = *sp++;
  return d;
}
void* memmove(void* d, const void* s, size_t n) {
  unsigned char* dp = d;
  const unsigned char* sp = s;
  if (dp < sp) {
    while (n--) *dp++ = *sp++;
  } else {
    /* With the destination above the source, copying from the end reads each overlapping byte
       before it is overwritten. */
    dp += n;
    sp += n;
    while (n--) *--dp = *--sp;
  }
  return d;
}
void* memset(void* d, int c, size_t n) {
  unsigned char* dp = d;
  while (n--) *dp++ = (unsigned char)c;
  return d;
}
int memcmp(const void* a, const void* b, size_t n) {
  const unsigned char *x = a, *y = b;
  for (; n; n--, x++, y++)
    if (*x != *y) return *x - *y;
  return 0;
}
size_t strlen(const char* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}
int strcmp(const char* a, const char* b) {
  while (*a && *a == *b) {
    a++;
    b++;
  }
  return (unsigned char)*a - (unsigned char)*b;
}

/* Output is buffered and written in lines so that the system-call trace of a
 * run stays short. */
static char outbuf[512];
static size_t outlen;
void flush(void) {
  if (outlen) q_write(1, outbuf, outlen);
  outlen = 0;
}
void put_char(char c) {
  outbuf[outlen++] = c;
  if (c == '\n' || outlen == sizeof outbuf) flush();
}
void put_str(const char* s) {
  while (*s) put_char(*s++);
}
void put_udec(unsigned long v) {
  char tmp[24];
  int i = 0;
  /* The body runs once even for 0, which prints one digit. Digits come out lowest first, hence the
     reversed loop below; 64 bits need at most 20 of the 24 places. */
  do {
    tmp[i++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  while (i) put_char(tmp[--i]);
}
void put_dec(long v) {
  if (v < 0) {
    put_char('-');
    /* Negating as unsigned also works for the most negative long, whose magnitude does not fit in
       a long. */
    put_udec(0 - (unsigned long)v);
  } else
    put_udec((unsigned long)v);
}
void put_hex(unsigned long v) {
  put_str("0x");
  for (int i = 60; i >= 0; i -= 4) put_char("0123456789abcdef"[(v >> i) & 15]);
}
void put_kv_hex(const char* key, unsigned long v) {
  put_str(key);
  put_char('=');
  put_hex(v);
  put_char('\n');
}

void q_sync_icache(void* p, size_t n) {
  for (size_t i = 0; i < n; i += 4) __asm__ volatile("dcbst 0,%0" : : "r"((char*)p + i) : "memory");
  /* The stores must have reached memory before icbi drops the old instructions, or a refetch could
     bring back stale ones. */
  __asm__ volatile("sync" : : : "memory");
  for (size_t i = 0; i < n; i += 4) __asm__ volatile("icbi 0,%0" : : "r"((char*)p + i) : "memory");
  __asm__ volatile("isync" : : : "memory");
}
