/* Generated instruction blocks: a seeded generator writes blocks of random
 * integer, compare, condition-register, special-register, branch, load and
 * store (unaligned, across a page boundary, with update), string, multiple,
 * reservation and cache instructions, runs each once and prints the
 * registers, CR, XER, CTR, LR and a hash of the data the block may touch.
 * The printed text is the same whatever engine runs the program.
 *
 * Register use inside a block: r12 holds the data base and is never written;
 * r0, r3 to r11 and r28 to r31 are written (r28 to r31 are saved and restored
 * around the block, and so is LR); only the volatile CR fields 0, 1, 5, 6, 7
 * are written. */
#include "qrt.h"

#define PROT_READ 1
#define PROT_WRITE 2
#define PROT_EXEC 4
#define MAP_PRIVATE 0x02
#define MAP_ANONYMOUS 0x20

#define BLOCKS 200
#define BODY 60
/* The bytes around the data base (data + 4096) a block may touch. */
#define WINDOW_START (4096 - 384)
#define WINDOW_END (4096 + 384)

static uint32_t* code;
static uint32_t* at;
static uint8_t data[4 * 4096] __attribute__((aligned(4096)));
static uint64_t state[32];
static uint64_t seed = 0x9E3779B97F4A7C15ull;

static uint32_t rnd(void) {
  seed = seed * 6364136223846793005ull + 1442695040888963407ull;
  return (uint32_t)(seed >> 33);
}
static uint64_t rnd64(void) { return ((uint64_t)rnd() << 32) ^ rnd() ^ ((uint64_t)rnd() << 17); }

static const int writable[] = {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 28, 29, 30, 31};
static int rw(void) { return writable[rnd() % 14]; }
static int rr(void) { return rnd() % 15 == 0 ? 12 : rw(); }
static const int vol_fields[] = {0, 1, 5, 6, 7};
static int crf(void) { return vol_fields[rnd() % 5]; }
static int crbit(void) { return crf() * 4 + rnd() % 4; }

static void emit(uint32_t w) { *at++ = w; }
static uint32_t d_form(int op, int rt, int ra, int d) {
  return (uint32_t)op << 26 | rt << 21 | ra << 16 | (d & 0xFFFF);
}
static uint32_t x_form(int op, int rt, int ra, int rb, int xo, int rc) {
  return (uint32_t)op << 26 | rt << 21 | ra << 16 | rb << 11 | xo << 1 | rc;
}
static void li(int rt, int v) { emit(d_form(14, rt, 0, v)); }

/* A register that is not r12 and not `avoid`. */
static int rw_not(int avoid) {
  int r;
  do r = rw();
  while (r == avoid);
  return r;
}

static void gen_arith(void) {
  static const int xo[] = {266, 10, 138, 234, 202, 40,  8,   136, 104, 235, 233,
                           75,  11, 491, 459, 489, 457, 200, 232, 73,  9};
  int x = xo[rnd() % 21];
  int oe = (x == 75 || x == 11 || x == 73 || x == 9) ? 0 : (rnd() % 4 == 0);
  emit(x_form(31, rw(), rr(), rr(), x | oe << 9, rnd() % 3 == 0));
}

static void gen_immediate(void) {
  static const int ops[] = {14, 15, 12, 13, 8, 7, 24, 25, 26, 27, 28, 29};
  int op = ops[rnd() % 12];
  int d = (rnd() % 4 == 0) ? (int)(rnd() & 0xFFFF) : (int)(rnd() % 64) - 32;
  if (op >= 24)
    emit(d_form(op, rr(), rw(), d)); /* RS, RA */
  else
    emit(d_form(op, rw(), rr(), d));
}

static void gen_logical(void) {
  static const int xo[] = {28,  60, 444, 412, 124, 476, 284, 316, 954, 922,
                           986, 26, 58,  24,  536, 792, 27,  539, 794};
  int x = xo[rnd() % 19];
  int rs = rr(), ra = rw(), rb = rr();
  if (x == 444 && rs == ra && ra == rb) rb = 12;
  emit(x_form(31, rs, ra, rb, x, rnd() % 3 == 0));
}

static void gen_shift_immediate(void) {
  int sh = rnd() % 64;
  if (rnd() & 1)
    emit(x_form(31, rr(), rw(), sh & 31, 824, rnd() & 1)); /* srawi */
  else
    emit((uint32_t)31 << 26 | rr() << 21 | rw() << 16 | (sh & 31) << 11 | 413 << 2 |
         (sh >> 5) << 1 | (rnd() & 1)); /* sradi */
}

static void gen_rotate(void) {
  int rs = rr(), ra = rw(), k = rnd() % 6;
  int sh = rnd() % 64, mb = rnd() % 64, me = rnd() % 32, rc = rnd() & 1;
  switch (k) {
    case 0:
      emit((uint32_t)21 << 26 | rs << 21 | ra << 16 | (sh & 31) << 11 | (mb & 31) << 6 | me << 1 |
           rc);
      break;
    case 1:
      emit((uint32_t)20 << 26 | rs << 21 | ra << 16 | (sh & 31) << 11 | (mb & 31) << 6 | me << 1 |
           rc);
      break;
    case 2:
      emit((uint32_t)23 << 26 | rs << 21 | ra << 16 | rr() << 11 | (mb & 31) << 6 | me << 1 | rc);
      break;
    default: {
      int xo = rnd() % 4; /* rldicl, rldicr, rldic, rldimi */
      emit((uint32_t)30 << 26 | rs << 21 | ra << 16 | (sh & 31) << 11 | (mb & 31) << 6 |
           (mb >> 5) << 5 | xo << 2 | (sh >> 5) << 1 | rc);
    }
  }
}

static void gen_compare(void) {
  int bf = crf(), l = rnd() & 1;
  switch (rnd() % 4) {
    case 0:
      emit(x_form(31, bf << 2 | l, rr(), rr(), 0, 0));
      break;
    case 1:
      emit(x_form(31, bf << 2 | l, rr(), rr(), 32, 0));
      break;
    case 2:
      emit(d_form(11, bf << 2 | l, rr(), (int)(rnd() % 64) - 32));
      break;
    default:
      emit(d_form(10, bf << 2 | l, rr(), (int)(rnd() % 64)));
      break;
  }
}

static void gen_cr(void) {
  static const int xo[] = {449, 193, 257, 33, 289, 129, 417, 225};
  static const int masks[] = {0x80, 0x40, 0x04, 0x02, 0x01, 0xC7, 0x83, 0x45};
  switch (rnd() % 5) {
    case 0:
    case 1:
      emit(x_form(19, crbit(), crbit(), crbit(), xo[rnd() % 8], 0));
      break;
    case 2:
      emit(x_form(19, crf() << 2, crf() << 2, 0, 0, 0));
      break;
    case 3: {
      int m = masks[rnd() % 8], one = rnd() & 1;
      if (one) m = masks[rnd() % 5];
      emit((uint32_t)31 << 26 | rr() << 21 | one << 20 | m << 12 | 144 << 1);
      break;
    }
    default: {
      int one = rnd() % 4 == 0;
      emit((uint32_t)31 << 26 | rw() << 21 | one << 20 | (one ? masks[rnd() % 5] : 0) << 12 |
           19 << 1);
    }
  }
}

static void gen_spr(void) {
  static const int sprs[] = {1, 8, 9};
  int spr = sprs[rnd() % 3];
  int field = (spr & 31) << 5 | spr >> 5;
  if (rnd() & 1)
    emit((uint32_t)31 << 26 | rr() << 21 | field << 11 | 467 << 1);
  else
    emit((uint32_t)31 << 26 | rw() << 21 | field << 11 | 339 << 1);
}

static int disp(int align) { return ((int)(rnd() % 128) - 64) & ~(align - 1); }

static void gen_load_store(void) {
  static const int dops[] = {34, 40, 42, 32, 38, 44, 36};
  static const int xops[] = {87, 279, 343, 23, 341, 21, 534, 215, 407, 151, 149, 662};
  int rt = rw(), k = rnd() % 6;
  if (k == 0 || k == 1) {
    emit(d_form(dops[rnd() % 7], rt, 12, disp(1)));
  } else if (k == 2) {
    static const int ds[][2] = {{58, 0}, {58, 2}, {62, 0}}; /* ld, lwa, std */
    int i = rnd() % 3;
    emit(d_form(ds[i][0], rt, 12, disp(4) | ds[i][1]));
  } else if (k == 3) {
    int rb = rw_not(rt);
    li(rb, disp(1));
    emit(x_form(31, rt, 12, rb, xops[rnd() % 12], 0));
  } else if (k == 4) {
    /* update forms through a copy of the base */
    static const int du[] = {35, 41, 33, 39, 45, 37};
    int ru = rw_not(rt);
    while (ru == 0) ru = rw_not(rt);
    emit(d_form(14, ru, 12, disp(1)));
    int op = du[rnd() % 6];
    if (rnd() % 3 == 0)
      emit(d_form(rnd() & 1 ? 58 : 62, rt, ru, disp(4) | 1)); /* ldu, stdu */
    else
      emit(d_form(op, rt, ru, disp(1)));
  } else {
    static const int xu[] = {119, 183, 181};
    int ru = rw_not(rt), rb = rw_not(rt);
    while (ru == 0) ru = rw_not(rt);
    while (rb == ru) rb = rw_not(rt);
    emit(d_form(14, ru, 12, disp(1)));
    li(rb, disp(1));
    emit(x_form(31, rt, ru, rb, xu[rnd() % 3], 0));
  }
}

static __attribute__((unused)) void gen_multiple_string(void) {
  int k = rnd() % 4;
  if (k == 0)
    emit(d_form(46, 28 + rnd() % 4, 12, disp(4))); /* lmw r28.. */
  else if (k == 1)
    emit(d_form(47, 26 + rnd() % 6, 12, disp(4))); /* stmw */
  else if (k == 2)
    emit(x_form(31, 28, 12, 4 * (1 + rnd() % 4), 597, 0)); /* lswi r28.., 4..16 */
  else
    emit(x_form(31, rr(), 12, rnd() % 17, 725, 0)); /* stswi */
}

static void gen_reservation(void) {
  int ru = rw(), rt = rw_not(ru), dw = rnd() & 1;
  emit(d_form(14, ru, 12, disp(dw ? 8 : 4)));
  emit(x_form(31, rt, 0, ru, dw ? 84 : 20, 0));
  if (rnd() & 1) emit(x_form(31, rw_not(ru), rr(), rr(), 266, 0));
  if (rnd() % 4 == 0) emit(d_form(14, ru, 12, disp(dw ? 8 : 4)));
  emit(x_form(31, rr(), 0, ru, dw ? 214 : 150, 1));
}

static void gen_cache(void) {
  static const int xo[] = {278, 246, 54, 86, 982, 1014};
  int rb = rw();
  li(rb, disp(1));
  emit(x_form(31, 0, 12, rb, xo[rnd() % 6], 0));
}

static void gen_misc(void) {
  switch (rnd() % 6) {
    case 0:
      emit(x_form(31, 0, 0, 0, 598, 0));
      break; /* sync */
    case 1:
      emit(x_form(19, 0, 0, 0, 150, 0));
      break; /* isync */
    case 2:
      emit(x_form(31, 0, 0, 0, 854, 0));
      break; /* eieio */
    case 3: {
      int r = rr();
      emit(x_form(31, 0x1B & rnd(), r, r, 4, 0));
      break;
    } /* tw, never taken */
    case 4:
      emit(d_form(3, 0, rr(), rnd()));
      break; /* twi 0 */
    default: {
      /* instructions fast mode leaves to the interpreter */
      switch (rnd() % 3) {
        case 0:
          emit((uint32_t)31 << 26 | rw() << 21 | rr() << 16 | rr() << 11 | crbit() << 6 | 15 << 1);
          break; /* isel */
        case 1:
          emit(x_form(31, rr(), rw(), 0, rnd() & 1 ? 378 : 122, 0));
          break; /* popcntw, popcntb */
        default:
          emit(x_form(31, rr(), rw(), rr(), 508, 0));
          break; /* cmpb */
      }
    }
  }
}

/* A forward branch over the next `skip` words; returns the words it emitted. */
static void gen_branch(int room) {
  static const int bos[] = {4, 12, 20, 16, 18, 0, 2, 8, 10, 5, 13};
  int skip = 1 + rnd() % 3;
  if (room < skip + 8) return;
  int k = rnd() % 4;
  if (k == 0) {
    emit(0x48000000u | ((skip + 1) * 4) | (rnd() % 4 == 0)); /* b or bl */
  } else if (k == 1) {
    emit(0x40000000u | bos[rnd() % 11] << 21 | crbit() << 16 | ((skip + 1) * 4) | (rnd() % 4 == 0));
  } else {
    /* bclr or bcctr to the word after the skipped ones */
    int r = rw_not(0), to_ctr = k == 3;
    emit(0x429F0005u);                                       /* bcl 20,31,.+4 */
    emit((uint32_t)31 << 26 | r << 21 | 8 << 16 | 339 << 1); /* mflr r */
    emit(d_form(14, r, r, (4 + skip) * 4));                  /* target: after the skipped words */
    emit((uint32_t)31 << 26 | r << 21 | (to_ctr ? 9 : 8) << 16 | 467 << 1); /* mtctr/mtlr r */
    int bo = to_ctr ? (rnd() & 1 ? 20 : 12) : bos[rnd() % 11];
    emit((uint32_t)19 << 26 | bo << 21 | crbit() << 16 | (to_ctr ? 528 : 16) << 1 |
         (rnd() % 3 == 0));
  }
  for (int i = 0; i < skip; i++) gen_arith();
}

static void generate(void) {
  at = code + 1024 - 24; /* the block crosses into the next page */
  /* save LR and r28..r31 below the stack pointer, load the start state */
  emit(0x7C0802A6u);          /* mflr r0 */
  emit(d_form(62, 0, 1, -8)); /* std r0,-8(r1) */
  for (int i = 0; i < 4; i++) emit(d_form(62, 28 + i, 1, -16 - 8 * i));
  emit(d_form(58, 12, 3, 8 * 12)); /* ld r12, state[12] */
  for (int i = 0; i < 14; i++)
    if (writable[i] != 3) emit(d_form(58, writable[i], 3, 8 * writable[i]));
  emit(d_form(58, 0, 3, 8 * 13));                   /* state[13]: CR */
  emit((uint32_t)31 << 26 | 0xC7 << 12 | 144 << 1); /* mtcrf 0xC7,r0 */
  emit(d_form(58, 0, 3, 8 * 1));                    /* state[1]: XER */
  emit((uint32_t)31 << 26 | 0 << 21 | (1 << 5) << 11 | 467 << 1);
  emit(d_form(58, 0, 3, 8 * 2)); /* state[2]: CTR */
  emit((uint32_t)31 << 26 | 0 << 21 | (9 << 5) << 11 | 467 << 1);
  emit(d_form(58, 0, 3, 8 * 0));
  emit(d_form(58, 3, 3, 8 * 3));
  uint32_t* end = at + BODY;
  while (at < end) {
    int room = (int)(end - at);
    switch (rnd() % 16) {
      case 0:
      case 1:
      case 2:
        gen_arith();
        break;
      case 3:
      case 4:
        gen_immediate();
        break;
      case 5:
        gen_logical();
        break;
      case 6:
        gen_shift_immediate();
        break;
      case 7:
        gen_rotate();
        break;
      case 8:
        gen_compare();
        break;
      case 9:
        gen_cr();
        break;
      case 10:
        gen_spr();
        break;
      case 11:
      case 12:
        gen_load_store();
        break;
      case 13:
#if !defined(__LITTLE_ENDIAN__)
        /* little-endian mode makes these take the alignment interrupt */
        if (rnd() & 1) {
          gen_multiple_string();
          break;
        }
#endif
        gen_reservation();
        break;
      case 14:
        if (rnd() & 1)
          gen_cache();
        else
          gen_misc();
        break;
      default:
        gen_branch(room);
        break;
    }
  }
  /* results at r12 + 2048, then r28..r31 and LR back */
  for (int i = 0; i < 14; i++) emit(d_form(62, writable[i], 12, 2048 + 8 * writable[i]));
  emit(0x7C000026u); /* mfcr r0 */
  emit(d_form(62, 0, 12, 2048 + 8 * 13));
  emit((uint32_t)31 << 26 | 0 << 21 | (1 << 5) << 11 | 339 << 1); /* mfxer */
  emit(d_form(62, 0, 12, 2048 + 8 * 1));
  emit((uint32_t)31 << 26 | 0 << 21 | (9 << 5) << 11 | 339 << 1); /* mfctr */
  emit(d_form(62, 0, 12, 2048 + 8 * 2));
  emit((uint32_t)31 << 26 | 0 << 21 | (8 << 5) << 11 | 339 << 1); /* mflr */
  emit(d_form(62, 0, 12, 2048 + 8 * 12));
  for (int i = 0; i < 4; i++) emit(d_form(58, 28 + i, 1, -16 - 8 * i));
  emit(d_form(58, 0, 1, -8));
  emit(0x7C0803A6u); /* mtlr r0 */
  emit(0x4E800020u); /* blr */
}

typedef void (*block_fn)(uint64_t*);

static void call_block(void) {
#if defined(_CALL_ELF) && _CALL_ELF == 2
  ((block_fn)(void*)(code + 1024 - 24))(state);
#else
  static unsigned long desc[3];
  desc[0] = (unsigned long)(code + 1024 - 24);
  ((block_fn)(void*)desc)(state);
#endif
}

int main(void) {
  code =
      q_mmap(0, 3 * 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if ((long)code < 0 && (long)code > -4096) {
    put_str("mmap failed\n");
    return 1;
  }
  for (int b = 0; b < BLOCKS; b++) {
    for (int i = WINDOW_START; i < WINDOW_END; i += 8) *(uint64_t*)(data + i) = rnd64();
    for (int i = 0; i < 32; i++) state[i] = rnd() % 4 == 0 ? rnd() % 64 : rnd64();
    state[12] = (uint64_t)(data + 4096);
    generate();
    q_sync_icache(code + 1024 - 24, (size_t)((char*)at - (char*)(code + 1024 - 24)));
    call_block();
    const uint64_t* out = (const uint64_t*)(data + 4096 + 2048);
    uint64_t h = 1469598103934665603ull;
    for (int i = WINDOW_START; i < WINDOW_END; i++) h = (h ^ data[i]) * 1099511628211ull;
    put_str("block ");
    put_dec(b);
    put_str("\n r0=");
    put_hex(out[0]);
    for (int i = 3; i <= 11; i++) {
      put_str(" r");
      put_dec(i);
      put_char('=');
      put_hex(out[i]);
    }
    for (int i = 28; i <= 31; i++) {
      put_str(" r");
      put_dec(i);
      put_char('=');
      put_hex(out[i]);
    }
    put_str("\n cr=");
    put_hex(out[13]);
    put_str(" xer=");
    put_hex(out[1]);
    put_str(" ctr=");
    put_hex(out[2]);
    put_str(" lr-offset=");
    put_hex(out[12] - (uint64_t)code);
    put_str(" data=");
    put_hex(h);
    put_char('\n');
  }
  flush();
  return 0;
}
