/* PCRE2 benchmark driver: makes a deterministic text of log-like lines
   (words, dates, addresses, numbers, some UTF-8) and runs a set of regular
   expressions over it with the interpreter (match, all matches, the DFA
   matcher, substitution), printing match counts and a checksum. */
#include <stdio.h>
#include "bench_heap.h"
#include <string.h>
#include "pcre2.h"

#ifndef BENCH_SCALE
#define BENCH_SCALE 1
#endif

#ifndef TEXT_SIZE
/* Must be larger than 256, since make_text keeps that much free for its last line. */
#define TEXT_SIZE (40 * 1024)
#endif
static char text[TEXT_SIZE];
/* The replacement only reorders the parts of a date, ten bytes in and ten out, so the result is as
   long as the text and fits with its terminator. */
static char subst_out[TEXT_SIZE * 2];
static unsigned long seed = 2463534242UL;

/* A xorshift generator: the state must never be 0, or it would stay 0 for good. The lowest 11 bits
   are dropped before the remainder is taken. The result lies in 0..m-1, so m must not be 0. */
static unsigned rnd(unsigned m)
{
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return (unsigned)((seed >> 11) % m);
}

static size_t make_text(void)
{
    /* The 14 entries go with the rnd(14) calls below, so a change to the list needs a change there
       too. The patterns rely on some of the words: ERROR, warning and fault for the alternations,
       page for the negative lookahead, and the Greek word for the script property. */
    static const char *const words[] = { "alpha", "beta", "gamma", "delta", "kernel", "firmware", "page",
                                         "Überlauf", "naïve", "thread", "ERROR", "warning", "σύστημα", "fault" };
    size_t len = 0;
    /* A line is only started while 256 bytes are free. The longest possible line is well below
       that, so snprintf never truncates, its return value is the real length, and room for the
       final zero remains. */
    while (len < TEXT_SIZE - 256) {
        int n = snprintf(text + len, 256, "%04u-%02u-%02u %02u:%02u:%02u host%u.example.org [%s] %s %s 0x%08x user%u@mail%u.test %u.%02u\n",
                         2000 + rnd(30), 1 + rnd(12), 1 + rnd(28), rnd(24), rnd(60), rnd(60), rnd(50),
                         words[rnd(14)], words[rnd(14)], words[rnd(14)], rnd(0x7fffffff), rnd(1000), rnd(9),
                         rnd(100000), rnd(100));
        len += (size_t)n;
    }
    text[len] = 0;
    return len;
}

/* Options are set per pattern. Only the one with Unicode properties asks for PCRE2_UTF; the others
   see the UTF-8 words as single bytes. Match offsets count bytes in both cases, so they can be
   mixed into one checksum. */
static const struct {
    const char *pattern;
    uint32_t options;
} patterns[] = {
    { "\\b(\\d{4})-(\\d{2})-(\\d{2})\\b", 0 },
    { "[\\w.]+@[\\w]+\\.test", 0 },
    { "\\[(ERROR|warning|fault)\\]", PCRE2_CASELESS },
    { "0x[0-9a-f]{8}", 0 },
    { "host(\\d+)\\.example\\.org.*?(kernel|firmware)", 0 },
    { "\\p{Greek}+|\\p{Lu}\\p{Ll}+", PCRE2_UTF },
    { "(?:alpha|beta|gamma|delta)\\s+(?!page)\\w+", 0 },
    { "^\\d{4}-\\d\\d-\\d\\d (?:\\d\\d:){2}\\d\\d .*\\d+\\.\\d\\d$", PCRE2_MULTILINE },
};

int main(void)
{
    bench_heap_setup();
    size_t len = make_text();
    unsigned long checksum = 0;
    /* One block serves every match below, and each call overwrites the offsets of the one before.
       32 pairs are plenty: the largest pattern has three groups and so needs four pairs, which
       means pcre2_match has no cause to return 0 for a full vector. */
    pcre2_match_data *md = pcre2_match_data_create(32, NULL);
    printf("text %zu bytes\n", len);
    for (size_t p = 0; p < sizeof patterns / sizeof patterns[0]; p++) {
        int err;
        PCRE2_SIZE erroff;
        pcre2_code *re = pcre2_compile((PCRE2_SPTR)patterns[p].pattern, PCRE2_ZERO_TERMINATED, patterns[p].options,
                                       &err, &erroff, NULL);
        if (re == NULL) {
            PCRE2_UCHAR msg[120];
            pcre2_get_error_message(err, msg, sizeof msg);
            fprintf(stderr, "pcre2_bench: pattern %zu: %s at %zu\n", p, (char *)msg, (size_t)erroff);
            return 1;
        }
        unsigned long matches = 0;
        for (int round = 0; round < BENCH_SCALE; round++) {
            PCRE2_SIZE start = 0;
            while (start < len) {
                int rc = pcre2_match(re, (PCRE2_SPTR)text, len, start, 0, md, NULL);
                /* Negative covers both "no match" and real errors, and either one ends the scan of
                   this round. */
                if (rc < 0)
                    break;
                PCRE2_SIZE *ov = pcre2_get_ovector_pointer(md);
                matches++;
                /* Mixes in the start, the length and the highest matched group plus one. The text
                   opens with a date, so the very first match has start 0, length 10 and rc 4,
                   which gives 0 + 70 + 4 = 74. */
                checksum = checksum * 33 + ov[0] + (ov[1] - ov[0]) * 7 + (unsigned)rc;
                /* Continues after the match. The other branch would step one byte past an empty
                   match, which would otherwise be found again forever; none of the present
                   patterns can match empty. */
                start = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
            }
        }
        /* Every round finds the same matches, so the division gives the count of a single pass.
           The checksum does take in all rounds and so changes with BENCH_SCALE. */
        printf("pattern %zu: %lu matches\n", p, matches / BENCH_SCALE);
        pcre2_code_free(re);
    }

    /* The DFA matcher over the first part of the text. */
    {
        int err;
        PCRE2_SIZE erroff;
        int ws[200];
        pcre2_code *re = pcre2_compile((PCRE2_SPTR)"(ERROR|fault|warning) [a-z]+", PCRE2_ZERO_TERMINATED, 0, &err,
                                       &erroff, NULL);
        unsigned long matches = 0;
        PCRE2_SIZE start = 0, end = len / 4;
        while (re != NULL && start < end) {
            /* Passing end as the subject length keeps matches from running past the first quarter.
               This matcher records no groups: the first offset pair is the longest match found at
               that start, and ws is its working memory. */
            int rc = pcre2_dfa_match(re, (PCRE2_SPTR)text, end, start, 0, md, NULL, ws, 200);
            if (rc < 0)
                break;
            PCRE2_SIZE *ov = pcre2_get_ovector_pointer(md);
            matches++;
            checksum = checksum * 31 + ov[1];
            start = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
        }
        printf("dfa: %lu matches\n", matches);
        pcre2_code_free(re);
    }

    /* Global substitution that reorders the dates. */
    {
        int err;
        PCRE2_SIZE erroff;
        pcre2_code *re = pcre2_compile((PCRE2_SPTR)"(\\d{4})-(\\d\\d)-(\\d\\d)", PCRE2_ZERO_TERMINATED, 0, &err,
                                       &erroff, NULL);
        PCRE2_SIZE outlen = sizeof subst_out;
        /* outlen goes in as the buffer's capacity and comes back as the length written, without
           the terminating zero. On success rc is the number of replacements. 2012-03-04 becomes
           04/03/2012. */
        int rc = re == NULL ? -1
                            : pcre2_substitute(re, (PCRE2_SPTR)text, len, 0, PCRE2_SUBSTITUTE_GLOBAL, md, NULL,
                                               (PCRE2_SPTR) "$3/$2/$1", PCRE2_ZERO_TERMINATED,
                                               (PCRE2_UCHAR *)subst_out, &outlen);
        printf("substitute: %d replacements, %zu bytes, %.30s\n", rc, (size_t)outlen, subst_out);
        for (size_t i = 0; i < outlen; i++)
            checksum = checksum * 3 + (unsigned char)subst_out[i];
        pcre2_code_free(re);
    }
    pcre2_match_data_free(md);
    printf("checksum %016lx\n", checksum);
    return 0;
}
