/* The small runtime of the standalone guest programs: raw system calls and
 * integer-only printing. No floating-point or vector code. */
#ifndef QRT_H
#define QRT_H
typedef unsigned long size_t;
typedef long ssize_t;
typedef unsigned long uint64_t;
typedef long int64_t;
typedef unsigned int uint32_t;
typedef int int32_t;
typedef unsigned short uint16_t;
typedef unsigned char uint8_t;

long q_syscall6(long n, long a, long b, long c, long d, long e, long f);
#define q_syscall3(n, a, b, c) q_syscall6((n), (long)(a), (long)(b), (long)(c), 0, 0, 0)

ssize_t q_write(int fd, const void* buf, size_t len);
void q_exit(int code) __attribute__((noreturn));
void* q_brk(void* addr);
void* q_mmap(void* addr, size_t len, int prot, int flags, int fd, long off);
int q_munmap(void* addr, size_t len);
/* Makes n bytes of code written at p visible to instruction fetch:
 * dcbst, sync, icbi and isync over every word. */
void q_sync_icache(void* p, size_t n);

void* memcpy(void* d, const void* s, size_t n);
void* memmove(void* d, const void* s, size_t n);
void* memset(void* d, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* s);
int strcmp(const char* a, const char* b);

void put_str(const char* s);
void put_char(char c);
void put_dec(long v);
void put_udec(unsigned long v);
void put_hex(unsigned long v);                     /* 0x followed by 16 digits */
void put_kv_hex(const char* key, unsigned long v); /* "key=0x...\n" */
void flush(void);
#endif
