/* Floating point through the static C library: formatted output and input of
 * doubles and floats, the math library, and a numeric workload. The output
 * depends only on correctly rounded arithmetic and the library's own code. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int by_double(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  /* Two comparisons give -1, 0 or 1; returning x - y as an int would truncate a gap of 0.5 to 0, a
     false tie. */
  return (x > y) - (x < y);
}

int main(void) {
  printf("printf: %.6f %.3e %g %g %a\n", 3.14159265358979, 6.02214076e23, 1e-5, 123456789.0,
         1.0 / 3);
  printf("float: %.9g %.17g %f\n", (double)(1.0f / 3.0f), 0.1, -0.0);
  /* NaN < 0 is false, so fabs runs and clears the sign, which the division may leave set. */
  printf("specials: %f %f %f\n", 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0 < 0 ? 0 : fabs(0.0 / 0.0));

  const char* inputs[] = {"2.5", "-1e-310", "0x1.8p3", "1e400", "  42.125xyz", "nan"};
  for (int i = 0; i < 6; i++) {
    char* end;
    double v = strtod(inputs[i], &end);
    printf("strtod(%s)=%.17g rest=\"%s\"\n", inputs[i], v, end);
  }
  /* 2^24 + 1 lies midway between two floats; ties-to-even gives 16777216.0. */
  float f = strtof("16777217", NULL);
  printf("strtof: %.1f\n", f);

  printf("math: sqrt2=%.17g exp1=%.17g log10=%.17g\n", sqrt(2.0), exp(1.0), log(10.0));
  printf("trig: sin=%.15g cos=%.15g atan2=%.17g\n", sin(0.5), cos(0.5), atan2(1.0, -1.0));
  printf("round: %g %g %g %g %ld\n", floor(-2.5), ceil(-2.5), trunc(2.7), round(-2.5),
         lround(1e10 + 0.5));
  /* fma rounds once, so it keeps the tiny excess of the double 0.1 over one tenth; hypot gives
     5e200 although the squares would overflow. */
  printf("pow=%.17g fma=%.17g hypot=%.17g\n", pow(1.5, 20.25), fma(0.1, 10.0, -1.0),
         hypot(3e200, 4e200));
  printf("ldexp=%g frexp-exp=", ldexp(1.0, -1074));
  int e;
  /* A separate statement, so e is set before printf's arguments are evaluated; here e becomes 11. */
  double m = frexp(-1234.5, &e);
  printf("%d mant=%.17g\n", e, m);

  /* a numeric workload: a small linear system and a series */
  double a[4][5] = {{4, -2, 1, 3, 10}, {3, 6, -4, 2, 9}, {2, 1, 8, -5, 4}, {1, -3, 2, 7, 12}};
  for (int c = 0; c < 4; c++)
    for (int r = c + 1; r < 4; r++) {
      /* Saved first because the loop below zeroes a[r][c]; there is no row exchange, so each pivot
         must be nonzero. */
      double k = a[r][c] / a[c][c];
      for (int j = c; j < 5; j++) a[r][j] -= k * a[c][j];
    }
  double x[4];
  for (int r = 3; r >= 0; r--) {
    double s = a[r][4];
    for (int j = r + 1; j < 4; j++) s -= a[r][j] * x[j];
    x[r] = s / a[r][r];
  }
  printf("solve: %.15g %.15g %.15g %.15g\n", x[0], x[1], x[2], x[3]);
  double pi = 0;
  for (int k = 0; k < 100000; k++) pi += (k & 1 ? -4.0 : 4.0) / (2 * k + 1);
  printf("leibniz=%.15f\n", pi);
  float sum = 0;
  for (int k = 1; k <= 1000; k++) sum += 1.0f / (float)k;
  printf("harmonic float=%.9g\n", (double)sum);

  double values[200];
  unsigned long seed = 99;
  for (int i = 0; i < 200; i++) {
    seed = seed * 6364136223846793005UL + 1442695040888963407UL;
    /* The shift leaves 44 bits, so the cast stays non-negative and values span -1e12 up to 2^32
       above it. */
    values[i] = (double)(long)(seed >> 20) / 4096.0 - 1e12;
  }
  qsort(values, 200, sizeof values[0], by_double);
  double mean = 0;
  /* Adding in sorted order fixes how the sum rounds. */
  for (int i = 0; i < 200; i++) mean += values[i];
  mean /= 200;
  printf("sorted min=%.6f max=%.6f mean=%.6f\n", values[0], values[199], mean);
  char buf[64];
  snprintf(buf, sizeof buf, "%.20e", values[100]);
  printf("snprintf=%s len=%zu\n", buf, strlen(buf));
  return 0;
}
