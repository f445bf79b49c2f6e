/* Uses the accelerators the way a program does: builds request blocks in
 * memory and pastes them to the accelerator window with copy and paste.
 * Compresses a text (completion by a store), decompresses the result in one
 * request (completion through the interrupt queue) and again as a stream of
 * three requests, and asks for random numbers. Prints the compressed bytes
 * so that the test can compare them with zlib's. */
#include "qrt.h"

#define WINDOW 0x0008000000000000ul /* real-address space 1: the accelerator window */
#define CMP_PAGE 0x6000004000ul     /* the compression unit's registers */
#define TEXT_BYTES 8000

/* Fixed real addresses (the program runs in real mode), in pages it maps
 * first, as a program maps the memory it uses. */
#define IN ((uint8_t*)0x30000000ul)
#define OUT ((uint8_t*)0x30100000ul)
#define BACK ((uint8_t*)0x30200000ul)
#define RING ((uint8_t*)0x30300000ul)
#define REQ ((uint8_t*)0x30400000ul)
#define CSB ((volatile uint8_t*)0x30401000ul)
#define DONE ((volatile uint64_t*)0x30402000ul)
#define RNG_OUT ((volatile uint8_t*)0x30403000ul)

static void put_be(uint8_t* p, int n, unsigned long v) {
  for (int i = n - 1; i >= 0; i--) {
    p[i] = (uint8_t)v;
    v >>= 8;
  }
}

static unsigned long get_be(const volatile uint8_t* p, int n) {
  unsigned long v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | p[i];
  return v;
}

/* The same text as the test builds on the host. */
static void make_text(uint8_t* p, int n) {
  static const char* words[] = {"copy ", "paste ", "engine ", "window\n", "deflate ", "zlib, "};
  unsigned long x = 12345;
  int at = 0;
  while (at < n) {
    x = x * 6364136223846793005ul + 1442695040888963407ul;
    for (const char* c = words[(x >> 33) % 6]; *c && at < n; c++) p[at++] = (uint8_t)*c;
  }
}

static void dde(uint8_t* at, unsigned long addr, unsigned long count) {
  memset(at, 0, 16);
  put_be(at + 4, 4, count);
  put_be(at + 8, 8, addr);
}

/* A request block: the command header in bytes 0-5, the CSB address, the
 * source and target DDEs. */
static void request(unsigned ccw, unsigned ct, unsigned long src, unsigned long src_n,
                    unsigned long dst, unsigned long dst_n) {
  memset(REQ, 0, 128);
  put_be(REQ, 4, ccw);
  REQ[4] = (uint8_t)ct;
  put_be(REQ + 16, 8, (unsigned long)CSB | 2); /* AT: real addresses */
  dde(REQ + 24, src, src_n);
  dde(REQ + 40, dst, dst_n);
}

static void completion(unsigned long cv, unsigned long ca, int cm) {
  put_be(REQ + 16, 8, get_be(REQ + 16, 8) | 8);
  put_be(REQ + 56, 8, cv);
  put_be(REQ + 64, 8, ca | (unsigned long)cm);
}

static void chain(int ch, int cs, int append) {
  REQ[14] = (uint8_t)((append ? 0x20 : 0) | ch);
  REQ[15] = (uint8_t)cs;
}

/* copy the block, paste it to the window; CR0 EQ says whether it was taken. */
static int paste(void) {
  unsigned long cr;
  __asm__ volatile(
      "sync\n\t"
      "mr 9,%1\n\t"
      ".long 0x7C204E0C\n\t" /* copy 0,9 */
      "mr 9,%2\n\t"
      ".long 0x7C204F0D\n\t" /* paste. 0,9 */
      "mfcr %0"
      : "=r"(cr)
      : "r"(REQ), "r"(WINDOW)
      : "r9", "cr0", "memory");
  return (cr & 0x20000000) != 0;
}

static void submit(void) {
  CSB[0] &= 0x7F; /* V off; the stream's CH and CS stay */
  while (!paste())
    ;
}

static void wait_csb(void) {
  while (!(CSB[0] & 0x80))
    ;
}

/* A register of the compression unit, big-endian like every register. */
static void cmp_reg(unsigned offset, unsigned long value) {
  volatile uint8_t* r = (volatile uint8_t*)(CMP_PAGE + offset);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  value = __builtin_bswap64(value);
#endif
  *(volatile unsigned long*)r = value;
}

static void report(const char* what) {
  put_str(what);
  put_str(" cc=");
  put_udec(CSB[2]);
  put_str(" rbc=");
  put_udec(get_be(CSB + 4, 4));
  put_char('\n');
}

int main(void) {
  /* PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED */
  if (q_mmap(IN, 0x404000, 3, 0x32, -1, 0) != IN) {
    put_str("cannot map the buffers\n");
    return 1;
  }
  make_text(IN, TEXT_BYTES);

  /* Compression with the Adler-32 trailer; completion by a store of CV. */
  *DONE = 0;
  request(0, 0, (unsigned long)IN, TEXT_BYTES, (unsigned long)OUT, 0x10000);
  completion(0x600DF00Dul, (unsigned long)DONE, 0);
  submit();
  while (get_be((volatile uint8_t*)DONE, 8) != 0x600DF00Dul)
    ;
  report("compress");
  unsigned long packed = get_be(CSB + 4, 4);
  put_str("compressed");
  for (unsigned long i = 0; i < packed; i++) {
    if (i % 32 == 0) put_char('\n');
    static const char digits[] = "0123456789abcdef";
    put_char(digits[OUT[i] >> 4]);
    put_char(digits[OUT[i] & 15]);
  }
  put_char('\n');

  /* Decompression in one request; completion through interrupt queue 4. */
  memset(RING, 0, 4096);
  cmp_reg(0x80 + 0x40 * 4 + 0x08, (unsigned long)RING); /* IMQ_BAR */
  cmp_reg(0x80 + 0x40 * 4 + 0x10, 0x3FF000);            /* IMQ_MASK: 64 entries */
  cmp_reg(0x80 + 0x40 * 4 + 0x00, 0x10);                /* IMQ_ISN */
  memset(BACK, 0, TEXT_BYTES);
  request(2, 0, (unsigned long)OUT, packed, (unsigned long)BACK, 0x10000);
  completion(0x11, 0, 1);
  chain(3, 0, 0);
  submit();
  volatile uint8_t* entry = RING;
  while (!(entry[0] & 0x80))
    ;
  report("decompress");
  put_str("queue entry trigger=");
  put_udec((entry[0] >> 2) & 15);
  put_str(" channel=");
  put_udec((entry[1] >> 4) & 7);
  put_str(" csb-valid=");
  put_udec(entry[16] >> 7);
  put_char('\n');
  put_str(memcmp(BACK, IN, TEXT_BYTES) == 0 ? "roundtrip ok\n" : "roundtrip differs\n");

  /* The same stream in three requests sharing one CSB. */
  memset(BACK, 0, TEXT_BYTES);
  CSB[0] = 0x83; /* the previous stream has ended */
  unsigned long third = packed / 3;
  request(2, 0, (unsigned long)OUT, third, (unsigned long)BACK, 0x10000);
  chain(2, 1, 1);
  submit();
  wait_csb();
  report("stream first");
  request(2, 0, (unsigned long)OUT + third, third, 0, 0);
  chain(0, 2, 0);
  submit();
  wait_csb();
  report("stream middle");
  request(2, 0, (unsigned long)OUT + 2 * third, packed - 2 * third, 0, 0);
  chain(1, 3, 0);
  submit();
  wait_csb();
  report("stream last");
  put_str(memcmp(BACK, IN, TEXT_BYTES) == 0 ? "stream ok\n" : "stream differs\n");

  /* Eight random bytes. */
  for (int i = 0; i < 8; i++) RNG_OUT[i] = 0;
  request(0, 57, 0, 0, (unsigned long)RNG_OUT, 8);
  submit();
  wait_csb();
  report("random");
  int nonzero = 0;
  for (int i = 0; i < 8; i++) nonzero |= RNG_OUT[i];
  put_str(nonzero ? "random bytes written\n" : "random bytes missing\n");
  return 0;
}
