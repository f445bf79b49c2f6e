/* A seeded fuzz of the guest's requests: support calls and system calls
 * with wild arguments, from a fixed seed so that every run makes the same
 * calls. The simulator must answer each (a result, or a stop with a message
 * that the runner resumes from) without crashing, hanging, or touching the
 * host beyond what the guest may touch. Calls that are services by design
 * (host files and streams, Tcl, starting processors or threads, switching
 * modes, blocking waits, the Lintrel link, stopping the simulation) are left
 * out; so are writes of the guest's own code and stack, which would only end
 * the guest. The program prints how many calls it made. */
#include "qrt.h"
#include "support.h"

#ifndef SEED
#define SEED 0x243F6A8885A308D3UL
#endif
#define CALLS 1500

static unsigned long state = SEED;

static unsigned long next(void)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

static unsigned long below(unsigned long n) { return next() % n; }

#define SCRATCH 65536
static unsigned char scratch[SCRATCH + 64];
static const long memory_size = 1L << 30; /* the runner's machine */

/* A value with no meaning to the call: the edges of each width, small
 * numbers, and noise. */
static long wild(void)
{
    static const unsigned long edges[] = {
        0, 1, 2, 3, 7, 8, 15, 16, 31, 32, 63, 64, 127, 255, 256, 4095, 4096, 65535, 65536,
        0x7FFFFFFFUL, 0x80000000UL, 0xFFFFFFFFUL, 0x100000000UL, 0x7FFFFFFFFFFFFFFFUL,
        0x8000000000000000UL, 0xFFFFFFFFFFFFFFFFUL, 0xFFFFFFFFFFFFFFFEUL, 0xdead0000000UL,
        0x0FFFFFFFFFFFFFFFUL, 0xFFFFFFFF00000000UL,
    };
    switch (below(4)) {
    case 0: return (long)edges[below(sizeof edges / sizeof edges[0])];
    case 1: return (long)below(64);
    case 2: return -(long)below(64);
    default: return (long)next();
    }
}

/* An address the simulator may read but whose bytes the guest does not
 * mind: inside the scratch area, or one that is no memory at all. */
static long pointer(void)
{
    switch (below(6)) {
    case 0:
    case 1: return (long)(scratch + below(SCRATCH));
    case 2: return (long)(scratch + SCRATCH - below(16));    /* at the area's end */
    case 3: return memory_size - (long)below(64);            /* the end of memory */
    case 4: return memory_size + (long)below(1L << 40);      /* past it */
    default: return wild();
    }
}

/* A byte count to go with a pointer: one that stays inside the scratch
 * area for a scratch pointer (so that no call writes the guest's code or
 * stack), or anything at all for an address that is no memory. */
static long length_for(long p)
{
    unsigned long p_u = (unsigned long)p, s = (unsigned long)scratch;
    if (p_u >= s && p_u < s + SCRATCH) {
        unsigned long room = s + SCRATCH - p_u;
        switch (below(3)) {
        case 0: return (long)below(room + 1);
        case 1: return (long)(room < 16 ? room : below(16));
        default: return memory_size + (long)below(1L << 32); /* longer than memory */
        }
    }
    return wild();
}

/* A delay in cycles: one whose end the clock cannot hold, or one of at
 * most some minutes of simulated time. (A delay of simulated years is served
 * as any long run is, one periodic event after another, and stops when the
 * user stops it; it has no place in a test that runs in seconds.) */
static long delay(void)
{
    switch (below(4)) {
    case 0: return -1L;
    case 1: return (long)0x8000000000000000UL;
    default: return (long)below(1UL << 36);
    }
}

/* Codes whose handlers the fuzz calls, and the kind of each argument:
 * v a value, p a pointer, l a length for the pointer before it, d a delay,
 * x a scratch pointer whose contents are noise (the client interface's
 * argument array). */
static const struct {
    short code;
    const char *args; /* GPR4 upward */
} calls[] = {
    {0, "plv"},   {3, "vv"},    {4, "v"},     {7, "v"},     {11, ""},     {12, "v"},
    {13, "v"},    {14, "vv"},   {15, "v"},    {21, "v"},    {25, ""},     {26, "pl"},
    {30, "p"},    {32, ""},     {34, "ppl"},  {36, "v"},    {37, ""},     {38, ""},
    {39, ""},     {42, ""},     {43, "pl"},   {44, "v"},    {45, ""},     {46, "vpl"},
    {47, "vpl"},  {48, "vpl"},  {49, ""},     {52, ""},     {59, "v"},    {63, "ppl"},
    {65, "v"},    {66, ""},     {67, ""},     {68, "v"},    {69, "ppl"},  {70, ""},
    {71, "pvl"},  {84, "p"},    {85, "pv"},   {99, "x"},    {101, "vvv"}, {102, "v"},
    {103, "vpl"}, {104, "vv"},  {105, "v"},   {106, "vvv"}, {116, "pvv"}, {117, "pvv"},
    {118, "vv"},  {119, "vvv"}, {120, "pvv"}, {121, "pvv"}, {123, "vp"},  {124, "plvvvvv"},
    {125, "pl"},  {126, ""},    {127, ""},    {129, "vpl"}, {130, "v"},   {131, "d"},
    {132, "v"},   {133, "v"},   {135, "v"},   {137, "v"},   {139, "v"},   {141, "v"},
    {144, "v"},   {146, "v"},   {147, "v"},   {148, ""},    {149, "p"},   {150, ""},
    {151, "plv"}, {157, "v"},   {162, "vpl"}, {163, "vpl"}, {164, "pl"},  {166, ""},
    {167, "v"},   {168, "v"},   {169, ""},    {170, ""},    {173, "p"},   {175, "pvv"},
    {176, "pvv"}, {177, "vv"},  {178, "vvpl"}, {179, "vvpl"}, {180, "vppl"}, {181, "vpvl"},
    {183, "v"},   {187, "plv"}, {188, "v"},   {224, "vvv"}, {225, "vvvpl"}, {226, "vvvpl"},
    /* codes without a handler, and codes past the table */
    {1, "vvv"},   {100, "vvv"}, {200, "vvv"}, {227, "vvv"}, {4096, "vvv"}, {-1, "vvv"},
};

/* writev: to a descriptor that is not open with anything at all, or to
 * standard error with entries of wild bases and a few bytes each (the
 * bytes of any readable address are the guest's to write). */
static long fuzz_writev(void)
{
    if (below(2)) return q_syscall3(146, 99, pointer(), wild());
    long *iov = (long *)(scratch + SCRATCH - 16 * 16);
    long count = (long)below(17);
    for (long i = 0; i < count; i++) {
        iov[2 * i] = pointer();
        iov[2 * i + 1] = (long)below(8);
    }
    return q_syscall3(146, 2, (long)iov, count);
}

/* System calls with wild arguments: descriptors that are open, closed or
 * no descriptor at all, and pointers as above. Files are opened for reading
 * only; writes go to standard error in small counts or to descriptors that
 * are not open. */
static long fuzz_syscall(void)
{
    static const long fds[] = {-1, 2, 3, 99, 1000000, 0x7FFFFFFF};
    long fd = fds[below(sizeof fds / sizeof fds[0])];
    long p = pointer(), q = pointer();
    switch (below(14)) {
    case 0: return q_syscall3(3, fd == 2 ? 99 : fd, p, length_for(p));           /* read */
    case 1: return q_syscall3(4, fd, p, fd == 2 ? (long)below(8) : wild());      /* write */
    case 2: return q_syscall3(5, p, 0, 0);                                        /* open, read only */
    case 3: return q_syscall3(286, -100, p, 0);                                   /* openat, read only */
    case 4: return q_syscall3(6, fds[below(2) ? 3 : 4], 0, 0);                    /* close */
    case 5: return q_syscall3(106, p, q, 0);                                      /* stat */
    case 6: return q_syscall3(108, fd, p, 0);                                     /* fstat */
    case 7: return q_syscall3(78, p, q, 0);                                       /* gettimeofday */
    case 8: return q_syscall3(122, p, 0, 0);                                      /* uname */
    case 9: return fuzz_writev();
    case 10: return q_syscall3(85, p, q, length_for(q));                          /* readlink */
    case 11: return q_syscall3(33, p, wild(), 0);                                 /* access */
    case 12: return q_syscall6(90, wild(), wild(), wild(), wild(), fd, wild());   /* mmap */
    default: {
        /* a number this program does not serve */
        static const long numbers[] = {0, 400, 10000, -5, 0x100000000L};
        return q_syscall3(numbers[below(5)], wild(), wild(), wild());
    }
    }
}

int main(void)
{
    long sum = 0;
    for (int n = 0; n < CALLS; n++) {
        /* Noise in the scratch area for calls that read structures there. */
        for (int i = 0; i < 64; i++) scratch[below(SCRATCH)] = (unsigned char)next();
        if (below(4) == 0) {
            sum += fuzz_syscall();
            continue;
        }
        int which = (int)below(sizeof calls / sizeof calls[0]);
        long a[7] = {0, 0, 0, 0, 0, 0, 0};
        const char *kinds = calls[which].args;
        for (int k = 0; kinds[k] && k < 7; k++) {
            switch (kinds[k]) {
            case 'p': a[k] = pointer(); break;
            case 'l': a[k] = k > 0 ? length_for(a[k - 1]) : wild(); break;
            case 'x': a[k] = (long)(scratch + below(SCRATCH - 64)); break;
            case 'd': a[k] = delay(); break;
            default: a[k] = wild(); break;
            }
        }
        sum += support7(calls[which].code, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    }
    (void)sum;
    put_str("fuzz: ");
    put_dec(CALLS);
    put_str(" calls made\n");
    flush();
    return 0;
}
