/* Walks the whole device tree through the client interface (child, peer,
 * package-to-path, nextprop, getproplen, getprop), the way an operating
 * system's loader flattens it, and writes the flattened tree (version 17)
 * to the host file tree.dtb through the support calls. Every cell of the
 * client interface and of the flattened tree is big-endian. */
#include "support.h"

#if defined(__LITTLE_ENDIAN__)
#define BE32(x) __builtin_bswap32(x)
#else
#define BE32(x) (x)
#endif

static unsigned int ci[16];

/* The client interface, code 99; result 0 of the service. */
static unsigned int of(const char* service, int nargs, int nret, unsigned long a0, unsigned long a1,
                       unsigned long a2, unsigned long a3) {
  const unsigned long a[4] = {a0, a1, a2, a3};
  ci[0] = BE32((unsigned int)(unsigned long)service);
  ci[1] = BE32(nargs);
  ci[2] = BE32(nret);
  for (int i = 0; i < nargs; i++) ci[3 + i] = BE32((unsigned int)a[i]);
  support(99, (long)ci, 0, 0, 0);
  return BE32(ci[3 + nargs]);
}
#define A(p) ((unsigned long)(p))

static unsigned char blob_struct[65536], blob_strings[8192], value[32768];
static unsigned int struct_len, strings_len;

static void put32(unsigned int v) {
  *(unsigned int*)(blob_struct + struct_len) = BE32(v);
  struct_len += 4;
}
static void put_bytes(const void* p, unsigned int n) {
  memcpy(blob_struct + struct_len, p, n);
  struct_len += n;
  while (struct_len & 3) blob_struct[struct_len++] = 0;
}
static unsigned int string_offset(const char* name) {
  for (unsigned int off = 0; off < strings_len; off += strlen((char*)blob_strings + off) + 1)
    if (strcmp((char*)blob_strings + off, name) == 0) return off;
  unsigned int off = strings_len;
  memcpy(blob_strings + off, name, strlen(name) + 1);
  strings_len += strlen(name) + 1;
  return off;
}

static void flatten(unsigned int node) {
  char path[256], name[64] = "";
  memset(path, 0, sizeof path);
  of("package-to-path", 3, 1, node, A(path), sizeof path - 1, 0);
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '/') base = p + 1;
  put32(1); /* begin node */
  put_bytes(base, strlen(base) + 1);
  char prev[64] = "";
  while (of("nextprop", 3, 1, node, prev[0] ? A(prev) : 0, A(name), 0) == 1) {
    memcpy(prev, name, sizeof prev);
    /* A flattened tree names its nodes by their unit names, as loaders
     * flatten it: the "name" property is left out. */
    if (strcmp(name, "name") == 0) continue;
    unsigned int n = of("getproplen", 2, 1, node, A(name), 0, 0);
    if (n > sizeof value) n = sizeof value;
    of("getprop", 4, 1, node, A(name), A(value), n);
    put32(3); /* property */
    put32(n);
    put32(string_offset(name));
    put_bytes(value, n);
  }
  for (unsigned int c = of("child", 1, 1, node, 0, 0, 0); c; c = of("peer", 1, 1, c, 0, 0, 0))
    flatten(c);
  put32(2); /* end node */
}

static unsigned int header[10];
static unsigned int reserve[4];

int main(void) {
  unsigned int root = of("peer", 1, 1, 0, 0, 0, 0);
  flatten(root);
  put32(9); /* end */
  unsigned int off_reserve = sizeof header, off_struct = off_reserve + sizeof reserve;
  unsigned int off_strings = off_struct + struct_len;
  header[0] = BE32(0xD00DFEEDu);
  header[1] = BE32(off_strings + strings_len);
  header[2] = BE32(off_struct);
  header[3] = BE32(off_strings);
  header[4] = BE32(off_reserve);
  header[5] = BE32(17);
  header[6] = BE32(16);
  header[7] = 0;
  header[8] = BE32(strings_len);
  header[9] = BE32(struct_len);
  long f = support(53, (long)"tree.dtb", (long)"wb", 0, 0);
  support(56, (long)header, 1, sizeof header, f);
  support(56, (long)reserve, 1, sizeof reserve, f);
  support(56, (long)blob_struct, 1, struct_len, f);
  support(56, (long)blob_strings, 1, strings_len, f);
  support(54, f, 0, 0, 0);
  of("exit", 0, 0, 0, 0, 0, 0);
  for (;;) {
  }
}
