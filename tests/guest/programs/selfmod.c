/* Self-modifying code: instructions written into an executable mapping are
 * run, rewritten in place (the same words' slots and a new word in the
 * middle of a sequence) and run again, with the cache-block and
 * instruction-cache sequence between the write and the call. Each call
 * prints its result. */
#include "qrt.h"

#define PROT_READ 1
#define PROT_WRITE 2
#define PROT_EXEC 4
#define MAP_PRIVATE 0x02
#define MAP_ANONYMOUS 0x20

typedef long (*code_fn)(long);

static uint32_t* code;

static long call(long arg) {
#if defined(_CALL_ELF) && _CALL_ELF == 2
  return ((code_fn)(void*)code)(arg);
#else
  /* ELFv1 calls through a descriptor: entry, TOC, environment. */
  static unsigned long desc[3];
  desc[0] = (unsigned long)code;
  return ((code_fn)(void*)desc)(arg);
#endif
}

static uint32_t addi(int rt, int ra, int si) {
  return 0x38000000u | rt << 21 | ra << 16 | (si & 0xFFFF);
}
static uint32_t mulli(int rt, int ra, int si) {
  return 0x1C000000u | rt << 21 | ra << 16 | (si & 0xFFFF);
}
static const uint32_t BLR = 0x4E800020u;

int main(void) {
  code = q_mmap(0, 8192, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if ((long)code < 0 && (long)code > -4096) {
    put_str("mmap failed\n");
    return 1;
  }

  /* r3 = r3 + k, rewritten with a new k each time. */
  for (int k = 1; k <= 4; k++) {
    code[0] = addi(3, 3, k * 7);
    code[1] = BLR;
    q_sync_icache(code, 8);
    put_str("add ");
    put_dec(k * 7);
    put_str(" -> ");
    put_dec(call(100));
    put_char('\n');
  }
  /* A longer sequence with its middle word replaced: add, multiply, add. */
  code[0] = addi(3, 3, 1);
  code[1] = mulli(3, 3, 3);
  code[2] = addi(3, 3, 2);
  code[3] = BLR;
  q_sync_icache(code, 16);
  put_str("seq ");
  put_dec(call(10));
  put_char('\n');
  code[1] = mulli(3, 3, 5);
  q_sync_icache(code + 1, 4);
  put_str("seq ");
  put_dec(call(10));
  put_char('\n');
  code[1] = addi(3, 3, -1);
  q_sync_icache(code + 1, 4);
  put_str("seq ");
  put_dec(call(10));
  put_char('\n');
  /* The same words on the second page: the first page's decoded
   * instructions do not serve it. */
  uint32_t* second = code + 1024;
  second[0] = mulli(3, 3, 11);
  second[1] = BLR;
  q_sync_icache(second, 8);
  code[0] = 0x48000000u | (4096 & 0x3FFFFFC); /* b +4096 */
  q_sync_icache(code, 4);
  put_str("far ");
  put_dec(call(6));
  put_char('\n');
  flush();
  return 0;
}
