/* Compiler-generated VSX data movement, as a C library's string functions
 * do it: 16-byte loads and stores at every alignment, length-controlled
 * loads and stores for the tails, splats and byte reversal. Results are
 * hashes of memory bytes, independent of the byte order.
 * guest-flags: -O3 -fno-tree-vectorize */
#include <altivec.h>

#include "qrt.h"

/* Runs small vector loops over two static 320-byte buffers and prints a hash of what each leaves
   in dst. main gives src a fixed pattern first, since the copies, reversals and merges read it.
   Before each copy and fill it resets dst, so the hash also covers bytes that must stay untouched.
   The reversal and merge loops instead overwrite the whole range that is hashed. */
typedef unsigned long u64;

static unsigned char src[320] __attribute__((aligned(16)));
static unsigned char dst[320] __attribute__((aligned(16)));

static u64 hash(const unsigned char* p, int n) {
  u64 h = 1469598103934665603ul;
  for (int i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ul;
  return h;
}

/* Whole 16-byte blocks go first, then one length-controlled load and store moves the remaining 1
   to 15 bytes without touching any beyond them. For n = 35 the blocks start at 0 and 16 and the
   tail is 3 bytes at 32; n = 0 does nothing. */
__attribute__((noinline)) static void copy_vec(unsigned char* d, const unsigned char* s,
                                               unsigned long n) {
  unsigned long i = 0;
  for (; i + 16 <= n; i += 16) vec_xst(vec_xl(0, s + i), 0, d + i);
  if (i < n) vec_xst_len(vec_xl_len((unsigned char*)s + i, n - i), d + i, n - i);
}

__attribute__((noinline)) static void fill_vec(unsigned char* d, unsigned char c, unsigned long n) {
  vector unsigned char v = vec_splats(c);
  unsigned long i = 0;
  for (; i + 16 <= n; i += 16) vec_xst(v, 0, d + i);
  if (i < n) vec_xst_len(v, d + i, n - i);
}

__attribute__((noinline)) static void reverse_doublewords(unsigned long long* d,
                                                          const unsigned long long* s,
                                                          unsigned long blocks) {
  for (unsigned long b = 0; b < blocks; b++) vec_xst(vec_revb(vec_xl(0, s + 2 * b)), 0, d + 2 * b);
}

__attribute__((noinline)) static void reverse_words(unsigned int* d, const unsigned int* s,
                                                    unsigned long blocks) {
  for (unsigned long b = 0; b < blocks; b++) vec_xst(vec_revb(vec_xl(0, s + 4 * b)), 0, d + 4 * b);
}

/* Interleaves words: block 0 writes s0 s4 s1 s5, then s2 s6 s3 s7. The source advances 4 words per
   block and the destination 8, so 8 blocks read 36 words and write 64. */
__attribute__((noinline)) static void swap_words(unsigned int* d, const unsigned int* s,
                                                 unsigned long blocks) {
  for (unsigned long b = 0; b < blocks; b++) {
    vector unsigned int v = vec_xl(0, s + 4 * b);
    vector unsigned int w = vec_xl(0, s + 4 * b + 4);
    vec_xst(vec_mergeh(v, w), 0, d + 8 * b);
    vec_xst(vec_mergel(v, w), 0, d + 8 * b + 4);
  }
}

int main(void) {
  for (int i = 0; i < 320; i++) src[i] = (unsigned char)(i * 37 + 11);

  /* Copies at every source and destination alignment and many lengths. */
  u64 all = 0;
  for (int so = 0; so < 16; so++) {
    for (int dof = 0; dof < 16; dof += 3) {
      for (unsigned long n = 0; n <= 70; n += 7) {
        for (int i = 0; i < 320; i++) dst[i] = 0xA5;
        copy_vec(dst + dof, src + so, n);
        /* The furthest byte written is at 15 + 70 - 1 = 84, so hashing 120 bytes also catches
           stray writes around the copy. The total carries over between source offsets, so a
           difference normally shows in later lines too. */
        all = all * 31 + hash(dst, 120);
      }
    }
    put_str("copy from offset ");
    put_dec(so);
    put_char(' ');
    put_hex(all);
    put_char('\n');
  }

  for (unsigned long n = 0; n <= 40; n += 5) {
    for (int i = 0; i < 320; i++) dst[i] = 0;
    fill_vec(dst + 3, (unsigned char)(0x40 + n), n);
    put_str("fill ");
    put_udec(n);
    put_char(' ');
    put_hex(hash(dst, 64));
    put_char('\n');
  }

  reverse_doublewords((unsigned long long*)dst, (const unsigned long long*)src, 8);
  put_kv_hex("reverse doublewords", hash(dst, 128));
  reverse_words((unsigned int*)dst, (const unsigned int*)(src + 16), 8);
  put_kv_hex("reverse words", hash(dst, 128));
  swap_words((unsigned int*)dst, (const unsigned int*)src, 8);
  put_kv_hex("merge words", hash(dst, 256));
  return 0;
}
