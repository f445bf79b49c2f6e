/* A guest that uses the paravirtual devices: it reads and writes a disk
 * image, exchanges frames with a network peer and bytes with a TCP peer,
 * and prints what it got. The test that runs it provides the peers. */
#include "support.h"

static char sector[1024];
static char frame[2048];
static char bytes[256];

/* Calls a receive until it answers something other than `nothing`. */
static long poll_receive(long code, long dev, long buf, long len, long nothing) {
  long r = nothing;
  for (long i = 0; i < 2000000 && r == nothing; i++) r = support(code, dev, buf, len, 0);
  return r;
}

static void show_bytes(const char* what, long n, const char* p) {
  put_str(what);
  put_str(" -> ");
  put_dec(n);
  put_str(" '");
  for (long i = 0; i < n && i < 40; i++) put_char(p[i] >= ' ' && p[i] < 127 ? p[i] : '.');
  put_str("'\n");
  flush();
}

int main(void) {
  /* Disk 0: the image's sector 1, then a sector of our own at sector 2. */
  show("disk blocks of 1 KiB", support(118, 3, 0, 0, 0));
  show("disk read", support(116, (long)sector, 1, (1L << 16) | 0, 0));
  show_bytes("sector 1", 16, sector);
  for (int i = 0; i < 512; i++) sector[i] = "guest wrote this sector. "[i % 25];
  show("disk write", support(117, (long)sector, 2, (1L << 16) | 0, 0));
  show("disk write past the end", support(117, (long)sector, 64, (1L << 16) | 0, 0));
  show("disk sync", support(118, 0, 0, 0, 0));

  /* Network device 0: a frame to the peer, its answer back. */
  const char out[] = "\xff\xff\xff\xff\xff\xff\x02\x00\x00\x00\x00\x01\x88\xb5guest frame";
  show("net send", support(120, 0, (long)out, sizeof out - 1, 0));
  long n = poll_receive(121, 0, (long)frame, sizeof frame, 0);
  show_bytes("net receive", n - 14, frame + 14);

  /* Socket device 0: bytes to the TCP peer and its answer. */
  show("socket send", support(178, 0, (long)"hello peer", 10, 0));
  n = poll_receive(179, 0, (long)bytes, sizeof bytes, -1);
  show_bytes("socket receive", n, bytes);

  support(31, 0, 0, 0, 0); /* stop */
  return 0;
}
