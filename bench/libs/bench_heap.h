/* Heap set-up shared by the benchmark drivers: the C library's allocator
   takes all its memory from the program break, never from mmap, and never
   gives the break back. The standalone mode's mmap takes its memory from the
   same region as the break, so a heap that mixed the two could be handed
   memory it already holds; a break that never shrinks also keeps the
   memory that the allocator takes as zeroed really zeroed. The same program
   runs the same way under qemu-user. */
#ifndef BENCH_HEAP_H
#define BENCH_HEAP_H
#include <malloc.h>

static void bench_heap_setup(void)
{
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 1 << 20);
}
#endif
