/* A small program on the static C library: formatted output, strings,
 * the heap (small blocks from the break, a large one from a mapping) and
 * qsort. Integer work only; the output depends on nothing but the code. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int by_value(const void* a, const void* b) {
  long x = *(const long*)a, y = *(const long*)b;
  return (x > y) - (x < y);
}

static int by_text(const void* a, const void* b) {
  return strcmp(*(char* const*)a, *(char* const*)b);
}

int main(void) {
  printf("Hello from the C library, %s!\n", "PowerPC");
  const char* word = "quendalor";
  printf("strlen(\"%s\")=%zu upper-first=%c%s\n", word, strlen(word), word[0] - 32, word + 1);
  printf("formats: [%5d] [%-5d] [%05d] [%x] [%#lo] [%+ld] [%.3s]\n", 42, 42, 42, 0xbeefu, 8UL,
         -9223372036854775807L - 1, "abcdef");

  /* a pseudo-random array, sorted by qsort */
  unsigned long seed = 12345;
  size_t n = 1000;
  long* values = malloc(n * sizeof *values);
  if (!values) {
    puts("malloc failed");
    return 1;
  }
  for (size_t i = 0; i < n; i++) {
    seed = seed * 6364136223846793005UL + 1442695040888963407UL;
    values[i] = (long)(seed >> 33) - (1L << 30);
  }
  qsort(values, n, sizeof *values, by_value);
  int sorted = 1;
  long weighted = 0;
  for (size_t i = 0; i < n; i++) {
    if (i && values[i - 1] > values[i]) sorted = 0;
    weighted += values[i] % 1000 * (long)(i + 1);
  }
  printf("qsort n=%zu sorted=%s min=%ld max=%ld weighted=%ld\n", n, sorted ? "yes" : "no",
         values[0], values[n - 1], weighted);

  /* strings built with snprintf, duplicated, sorted and joined */
  char* names[8];
  for (int i = 0; i < 8; i++) {
    char buf[32];
    snprintf(buf, sizeof buf, "item-%03ld", labs(values[i * 97]) % 1000);
    names[i] = strdup(buf);
  }
  qsort(names, 8, sizeof names[0], by_text);
  size_t cap = 16, len = 0;
  char* joined = malloc(cap);
  joined[0] = 0;
  for (int i = 0; i < 8; i++) {
    size_t add = strlen(names[i]) + 1;
    while (len + add + 1 > cap) joined = realloc(joined, cap *= 2);
    strcat(joined, names[i]);
    strcat(joined, i < 7 ? "," : "");
    len = strlen(joined);
    free(names[i]);
  }
  printf("joined=%s (%zu bytes, capacity %zu)\n", joined, len, cap);
  printf("strtol: %ld %ld %lu\n", strtol("-12345", NULL, 10), strtol("7fffffff", NULL, 16),
         strtoul("777", NULL, 8));
  char* found = strstr(joined, "item-");
  printf("strstr offset=%ld strchr=%s\n", found ? (long)(found - joined) : -1L,
         strchr(joined, ',') ? "yes" : "no");

  /* a large block (served from a mapping by the C library) and small ones after it */
  size_t big = 300000;
  unsigned char* block = malloc(big);
  if (!block) {
    puts("large malloc failed");
    return 1;
  }
  for (size_t i = 0; i < big; i++) block[i] = (unsigned char)(i * 7 + 3);
  void* small[64];
  for (int i = 0; i < 64; i++) {
    small[i] = malloc(100 + (size_t)i * 40);
    memset(small[i], i, 100 + (size_t)i * 40);
  }
  unsigned long sum = 0;
  int intact = 1;
  for (size_t i = 0; i < big; i++) {
    sum = sum * 31 + block[i];
    if (block[i] != (unsigned char)(i * 7 + 3)) intact = 0;
  }
  for (int i = 0; i < 64; i++) {
    unsigned char* p = small[i];
    for (size_t k = 0; k < 100 + (size_t)i * 40; k++)
      if (p[k] != i) intact = 0;
    free(p);
  }
  printf("heap large=%zu intact=%s sum=%lx\n", big, intact ? "yes" : "no", sum);
  free(block);
  free(joined);
  free(values);
  return 0;
}
