/* Rewrites the code it runs: a routine whose immediate is patched before
 * every call, a routine that patches an instruction ahead of itself in the
 * same run, a loop that rewrites the word its branch goes back to, a
 * routine that keeps a counter in its own page and is patched later, and
 * two words replaced by one doubleword store; each change made visible with
 * dcbst, sync, icbi and isync. */
#include "qrt.h"

#define PROT_RWX 7
#define MAP_PRIVATE 0x02
#define MAP_ANONYMOUS 0x20

static uint32_t addi(int rt, int ra, int si) {
  return 0x38000000u | rt << 21 | ra << 16 | (si & 0xFFFF);
}

static const uint32_t BLR = 0x4E800020u, ISYNC = 0x4C00012Cu;

/* Calls code with r3..r6 as arguments and returns r3. */
static long call(uint32_t* code, long a, long b, long c, long d) {
  register long r3 __asm__("r3") = a;
  register long r4 __asm__("r4") = b;
  register long r5 __asm__("r5") = c;
  register long r6 __asm__("r6") = d;
  __asm__ volatile("mtctr %4\n\tbctrl"
                   : "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6)
                   : "r"(code)
                   : "ctr", "lr", "r0", "r7", "r8", "r9", "r10", "r11", "r12", "cr0", "memory");
  return r3;
}

int main(void) {
  uint32_t* code = q_mmap(0, 0x2000, PROT_RWX, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if ((long)code < 0 && (long)code > -4096) {
    put_str("mmap failed\n");
    return 1;
  }

  /* A routine patched between calls: addi r3,r3,N ; blr. */
  long sum = 0;
  code[1] = BLR;
  for (int i = 1; i <= 50; i++) {
    code[0] = addi(3, 3, 3 * i);
    q_sync_icache(&code[0], 4);
    sum += call(code, i, 0, 0, 0);
  }
  put_str("patched between calls: ");
  put_dec(sum);
  put_char('\n');

  /* A routine that patches its sixth word before reaching it:
   *   stw r4,20(r5) ; dcbst 0,r6 ; sync ; icbi 0,r6 ; isync ; <word> ; blr */
  uint32_t* self = code + 256;
  self[0] = 0x90850014u; /* stw r4,20(r5) */
  self[1] = 0x7C00306Cu; /* dcbst 0,r6 */
  self[2] = 0x7C0004ACu; /* sync */
  self[3] = 0x7C0037ACu; /* icbi 0,r6 */
  self[4] = ISYNC;
  self[5] = addi(3, 3, 1); /* replaced while the routine runs */
  self[6] = BLR;
  q_sync_icache(self, 4);
  q_sync_icache(self + 5, 4);
  long total = 0;
  for (int i = 0; i < 20; i++) {
    long r = call(self, 1000, addi(3, 3, 7 * i), (long)self, (long)(self + 5));
    total += r;
    self[5] = addi(3, 3, 1); /* back to the original for the next round */
    q_sync_icache(self + 5, 4);
  }
  put_str("patched while running: ");
  put_dec(total);
  put_char('\n');

  /* A loop whose first word is rewritten on every pass (r4 the next word,
   * r5 its address, r6 the passes):
   *   mtctr r6 ; L: <addi r3,r3,k> ; stw r4,0(r5) ; addi r4,r4,1 ;
   *   dcbst 0,r5 ; sync ; icbi 0,r5 ; isync ; bdnz L ; blr */
  uint32_t* loop = code + 512;
  static const uint32_t loop_words[] = {0x7CC903A6u, 0x38630000u, 0x90850000u, 0x38840001u,
                                        0x7C00286Cu, 0x7C0004ACu, 0x7C002FACu, ISYNC,
                                        0x4200FFE4u, BLR};
  long looped = 0;
  for (int round = 0; round < 3; round++) {
    for (unsigned i = 0; i < sizeof loop_words / 4; i++) loop[i] = loop_words[i];
    q_sync_icache(loop, sizeof loop_words);
    looped += call(loop, 0, addi(3, 3, 1), (long)(loop + 1), 30 + round);
  }
  put_str("loop rewriting its own body: ");
  put_dec(looped);
  put_char('\n');

  /* Code and the data it writes in one page: the counter below the routine
   * goes up by r4 on each call; then the add becomes a subtract.
   *   lwz r7,0(r5) ; add r7,r7,r4 ; stw r7,0(r5) ; mr r3,r7 ; blr */
  uint32_t* mixed = code + 768;
  uint32_t* counter = code + 800;
  mixed[0] = 0x80E50000u;
  mixed[1] = 0x7CE72214u;
  mixed[2] = 0x90E50000u;
  mixed[3] = 0x7CE33B78u;
  mixed[4] = BLR;
  *counter = 0;
  q_sync_icache(mixed, 20);
  long last = 0;
  for (int i = 1; i <= 40; i++) last = call(mixed, 0, i, (long)counter, 0);
  put_str("counter in the code page: ");
  put_dec(last);
  mixed[1] = 0x7CE43850u; /* subf r7,r4,r7 */
  q_sync_icache(mixed + 1, 4);
  for (int i = 1; i <= 10; i++) last = call(mixed, 0, i, (long)counter, 0);
  put_str(", after the patch: ");
  put_dec(last);
  put_char('\n');

  /* Two words replaced at once by a doubleword store. */
  uint32_t* pair = code + 1024 + 16;
  pair[0] = addi(3, 3, 1);
  pair[1] = addi(3, 3, 2);
  pair[2] = BLR;
  q_sync_icache(pair, 12);
  long both = call(pair, 10, 0, 0, 0);
  for (int k = 1; k <= 5; k++) {
    uint32_t words[2] = {addi(3, 3, 100 * k), addi(3, 3, 1000 * k)};
    uint64_t d;
    __builtin_memcpy(&d, words, 8);
    *(volatile uint64_t*)pair = d;
    q_sync_icache(pair, 8);
    both += call(pair, 10, 0, 0, 0);
  }
  put_str("doubleword patch: ");
  put_dec(both);
  put_char('\n');
  return 0;
}
