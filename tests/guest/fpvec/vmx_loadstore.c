/* VMX loads and stores in both byte orders: quadword loads and stores at
 * unaligned addresses (aligned down), element loads and stores at every
 * element position, the shift-control vectors lvsl/lvsr, the classic
 * unaligned-load idiom built on them, and a vector string-length loop that
 * branches on CR6. Memory results are printed in memory order, registers in
 * big-endian element terms (vmx_guest.h), so both byte orders print the same. */
#include "vmx_guest.h"

static unsigned char src[96] __attribute__((aligned(16)));
static unsigned char out[32] __attribute__((aligned(16)));

static void fill_out(void) {
  for (int i = 0; i < 32; i++) out[i] = 0xEE;
}

static vuc lvx(const void* base, long off) {
  vuc v;
  __asm__ volatile("lvx %0,%1,%2" : "=v"(v) : "b"(base), "r"(off) : "memory");
  return v;
}

static vuc lvxl(const void* base, long off) {
  vuc v;
  __asm__ volatile("lvxl %0,%1,%2" : "=v"(v) : "b"(base), "r"(off) : "memory");
  return v;
}

static void stvx(vuc v, void* base, long off) {
  __asm__ volatile("stvx %0,%1,%2" : : "v"(v), "b"(base), "r"(off) : "memory");
}
static void stvxl(vuc v, void* base, long off) {
  __asm__ volatile("stvxl %0,%1,%2" : : "v"(v), "b"(base), "r"(off) : "memory");
}

/* Element loads into a register preset to junk; only the element is defined. */
#define ELOAD(mn, v, base, off) \
  __asm__ volatile(#mn " %0,%1,%2" : "+v"(v) : "b"(base), "r"(off) : "memory")
#define ESTORE(mn, v, base, off) \
  __asm__ volatile(#mn " %0,%1,%2" : : "v"(v), "b"(base), "r"(off) : "memory")

static u64 bytes_at(const unsigned char* p, int n) {
  u64 v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | p[i];
  return v;
}

static void quadwords(void) {
  static const int offs[] = {0, 3, 15, 16, 33};
  for (unsigned i = 0; i < sizeof offs / sizeof offs[0]; i++) {
    fill_out();
    stvx(lvx(src, offs[i]), out, 0);
    put_str("lvx+");
    put_dec(offs[i]);
    put_char(' ');
    show_mem("", out);
    fill_out();
    stvxl(lvxl(src + 16, offs[i]), out, 16 + offs[i] % 16);
    put_str("lvxl/stvxl+");
    put_dec(offs[i]);
    show_mem(" lo", out);
    show_mem(" hi", out + 16);
  }
}

static void elements(void) {
  for (int off = 0; off < 16; off++) {
    vuc junk = mk(0xA5A5A5A5A5A5A5A5ul, 0x5A5A5A5A5A5A5A5Aul);
    vuc v = junk;
    int n;
    /* lvebx: the byte at src+16+off lands where stvx puts it back. */
    ELOAD(lvebx, v, src + 16, off);
    fill_out();
    stvx(v, out, 0);
    put_str("lvebx+");
    put_dec(off);
    put_kv_hex("", bytes_at(out + off, 1));
    v = junk;
    ELOAD(lvehx, v, src + 16, off);
    fill_out();
    stvx(v, out, 0);
    n = off & ~1;
    put_str("lvehx+");
    put_dec(off);
    put_kv_hex("", bytes_at(out + n, 2));
    v = junk;
    ELOAD(lvewx, v, src + 16, off);
    fill_out();
    stvx(v, out, 0);
    n = off & ~3;
    put_str("lvewx+");
    put_dec(off);
    put_kv_hex("", bytes_at(out + n, 4));

    /* Element stores of a register loaded from src+32: only the
     * element's bytes change, at the aligned-down address. */
    vuc s = lvx(src, 32);
    fill_out();
    ESTORE(stvebx, s, out, off);
    put_str("stvebx+");
    put_dec(off);
    show_mem("", out);
    fill_out();
    ESTORE(stvehx, s, out, off);
    put_str("stvehx+");
    put_dec(off);
    show_mem("", out);
    fill_out();
    ESTORE(stvewx, s, out, off);
    put_str("stvewx+");
    put_dec(off);
    show_mem("", out);
  }
}

static void shift_controls(void) {
  for (int off = 0; off < 16; off += 3) {
    vuc l, r;
    __asm__ volatile("lvsl %0,%2,%3\n\tlvsr %1,%2,%3"
                     : "=v"(l), "=v"(r)
                     : "b"(src), "r"((long)off));
    put_str("lvsl+");
    put_dec(off);
    show(" ", l);
    put_str("lvsr+");
    put_dec(off);
    show(" ", r);
  }
}

/* The 16 bytes at any address from two aligned loads and a permute. */
static vuc load_unaligned(const unsigned char* p) {
  vuc a = lvx(p, 0), b = lvx(p, 15), ctl, r;
#if LE
  __asm__ volatile("lvsr %0,0,%1" : "=v"(ctl) : "r"(p));
  __asm__ volatile("vperm %0,%1,%2,%3" : "=v"(r) : "v"(b), "v"(a), "v"(ctl));
#else
  __asm__ volatile("lvsl %0,0,%1" : "=v"(ctl) : "r"(p));
  __asm__ volatile("vperm %0,%1,%2,%3" : "=v"(r) : "v"(a), "v"(b), "v"(ctl));
#endif
  return r;
}

static void unaligned_idiom(void) {
  for (int off = 0; off < 20; off += 3) {
    fill_out();
    stvx(load_unaligned(src + off), out, 0);
    put_str("unaligned+");
    put_dec(off);
    show_mem("", out);
  }
}

/* strlen by quadwords: vcmpequb. against zero, CR6 bit "none equal" decides
 * whether to go on; the end is then found in the block byte by byte. */
static long vstrlen(const char* s) {
  const unsigned char* q = (const unsigned char*)((unsigned long)s & ~15ul);
  vuc zero = mk(0, 0);
  for (;; q += 16) {
    vuc v = lvx(q, 0), r;
    u64 cr;
    __asm__ volatile("vcmpequb. %0,%2,%3\n\tmfcr %1"
                     : "=v"(r), "=r"(cr)
                     : "v"(v), "v"(zero)
                     : "cr6");
    (void)r;
    if (cr & 0x20) continue; /* CR6 bit 2: no byte was zero */
    for (const unsigned char* p = q; p < q + 16; p++)
      if (p >= (const unsigned char*)s && *p == 0) return (long)(p - (const unsigned char*)s);
  }
}

static void string_lengths(void) {
  static char text[80] __attribute__((aligned(16)));
  for (int start = 0; start < 5; start++)
    for (int len = 0; len < 40; len += 7) {
      for (int i = 0; i < 80; i++) text[i] = (char)(i < start ? 0 : 'a' + (i % 26));
      text[start + len] = 0;
      put_str("strlen start=");
      put_dec(start);
      put_str(" len=");
      put_dec(len);
      put_str(" got=");
      put_dec(vstrlen(text + start));
      put_char('\n');
    }
}

int main(void) {
  for (int i = 0; i < 96; i++) src[i] = (unsigned char)(0x10 + i);
  clear_vscr();
  quadwords();
  elements();
  shift_controls();
  unaligned_idiom();
  string_lengths();
  return 0;
}
