/* The maths library over edge values (zeros of both signs, subnormals, the
 * largest and smallest normals, infinities, NaN, values near overflow and
 * underflow of exp): exp, log, pow, the trigonometric and hyperbolic
 * functions, fma, lgamma and tgamma, nextafter, remainder and the rounding
 * functions, every result printed exactly (%a); the four rounding modes and
 * the exception flags; strtod, strtof and strtold, printf and sscanf of
 * double and long double. */
#include <fenv.h>
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
/* Runs the C maths, floating-point environment and number-text routines on fixed inputs and prints
   the results as plain text, so two runs can be compared line by line. Nothing is judged here: a
   difference in the output is the only sign of a failure. The edge table drives the first loop,
   and the later blocks carry their own inputs. Rounding mode and exception flags are shared state,
   so the mode is put back and the flags are cleared before the parts that depend on them. */
static const double edge[] = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              0.5,
                              2.0,
                              10.0,
                              -10.0,
                              1e-310,
                              -4.9e-324,
                              DBL_MIN,
                              DBL_MAX,
                              1e300,
                              -1e300,
                              710.0,
                              -745.5,
                              3.141592653589793,
                              1e22,
                              0.1,
                              1.0000000000000002,
                              INFINITY,
                              -INFINITY,
                              NAN,
                              88.7,
                              -0.75,
                              1e-20,
                              123456.789};
#define N (sizeof edge / sizeof *edge)
static void p(const char* name, double v) { printf(" %s=%a", name, v); }
int main(void) {
  for (size_t i = 0; i < N; i++) {
    /* With 27 entries and a step of 7, which share no factor, each entry serves as y exactly once:
       i = 0 pairs 0.0 with edge[3], -1.0. Changing the table's length changes the pairs, and a
       multiple of 7 would lose this coverage. */
    double x = edge[i], y = edge[(i * 7 + 3) % N];
    printf("x=%a y=%a\n ", x, y);
    p("exp", exp(x));
    p("log", log(x));
    p("pow", pow(x, y));
    p("sin", sin(x));
    p("cos", cos(x));
    p("tan", tan(x));
    p("atan2", atan2(x, y));
    p("sqrt", sqrt(x));
    p("cbrt", cbrt(x));
    printf("\n ");
    p("fma", fma(x, y, 0.1));
    p("lgamma", lgamma(x));
    p("tgamma", tgamma(x));
    p("nextup", nextafter(x, INFINITY));
    p("nextdown", nextafter(x, -INFINITY));
    p("hypot", hypot(x, y));
    p("expm1", expm1(x));
    p("log1p", log1p(x));
    printf("\n ");
    p("erf", erf(x));
    p("erfc", erfc(x));
    /* fmod truncates the quotient and remainder rounds it to nearest. For x = 10 and y = 0.1,
       stored slightly above a tenth, the quotients are 99 and 100, giving just under 0.1 and about
       -5.6e-16. */
    p("fmod", fmod(x, y));
    p("remainder", remainder(x, y));
    p("round", round(x));
    p("rint", rint(x));
    p("trunc", trunc(x));
    p("floor", floor(x));
    p("log10", log10(x));
    p("log2", log2(x));
    p("exp2", exp2(x));
    int e;
    p("frexp", frexp(x, &e));
    /* A separate call, because e is only set once frexp has run; 10.0 gives 0.625 with e = 4. */
    printf(" e=%d", e);
    p("ldexp", ldexp(x, 100));
    p("asinh", asinh(x));
    p("atanh", atanh(x));
    printf(" f:%a %a %a", (double)expf((float)x), (double)sinf((float)x),
           (double)powf((float)x, 1.5f));
    printf("\n");
  }
  int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  for (int m = 0; m < 4; m++) {
    fesetround(modes[m]);
    /* volatile makes the divisions run under the mode just set instead of being folded beforehand.
       Rounding upward, 1/3 ends in ...556 and -1/3 in ...555. */
    volatile double a = 1.0, b = 3.0;
    printf("mode %d: %a %a %a %ld %a\n", m, a / b, -a / b, rint(2.5), lrint(-2.5), sqrt(2.0));
  }
  /* Later decimal conversions also round by the current mode. */
  fesetround(FE_TONEAREST);
  /* Flags are sticky, and the loops above have already raised some. */
  feclearexcept(FE_ALL_EXCEPT);
  volatile double z = 0.0, one = 1.0;
  volatile double r = one / z;
  printf("divbyzero %d %a\n", fetestexcept(FE_DIVBYZERO) != 0, r);
  feclearexcept(FE_ALL_EXCEPT);
  r = sqrt(-one);
  printf("invalid %d\n", fetestexcept(FE_INVALID) != 0);
  feclearexcept(FE_ALL_EXCEPT);
  r = DBL_MAX * 2;
  printf("overflow %d inexact %d\n", fetestexcept(FE_OVERFLOW) != 0, fetestexcept(FE_INEXACT) != 0);
  const char* texts[] = {"3.14159",
                         "1e-320",
                         "0x1.8p3",
                         "inf",
                         "-nan",
                         "1e400",
                         "  -0.0",
                         "123abc",
                         "4.9406564584124654e-324",
                         "2.2250738585072011e-308"};
  for (int i = 0; i < 10; i++) {
    char* end;
    double d = strtod(texts[i], &end);
    /* Parsed from the text again rather than narrowed from d, which would round twice. */
    float f = strtof(texts[i], NULL);
    long double l = strtold(texts[i], NULL);
    printf("strtod(%s)=%a rest='%s' f=%a %.17g %Lg %.20Le\n", texts[i], d, end, (double)f, d, l, l);
  }
  /* 2.5 and 3.5 are ties for %.0f, giving 2 and 4 under round-half-even; 1e15 + 0.3 is stored as
     1e15 + 0.25, since doubles there are 0.125 apart. */
  double vals[] = {0.1, 1.0 / 3, 1e21, 123456789.125, 5e-324, -0.0, 2.5, 3.5, 1e15 + 0.3};
  for (int i = 0; i < 9; i++)
    printf("%g|%e|%f|%.0f|%.30g|%10.3e|%-12.4g|%+.2f|%a\n", vals[i], vals[i], vals[i], vals[i],
           vals[i], vals[i], vals[i], vals[i], vals[i]);
  long double ld = 1.0L / 3;
  printf("long double %Lf %.30Lg %Le %La sizeof %zu mant %d\n", ld, ld, ld * 1e100L, ld, sizeof ld,
         LDBL_MANT_DIG);
  long double ls = sqrtl(2.0L), le = expl(1.0L), lp = powl(2.0L, 0.5L);
  printf("sqrtl %.30Lg expl %.30Lg powl %.30Lg\n", ls, le, lp);
  double sd;
  float sf;
  long double sl;
  int n;
  /* Three conversions leave 99 unread, so n is 3. */
  n = sscanf("2.75 -1.5e-3 0x1p-2 99", "%lf %f %Lf", &sd, &sf, &sl);
  printf("sscanf %d %a %a %Lg\n", n, sd, (double)sf, sl);
  n = sscanf("nan inf", "%lf %f", &sd, &sf);
  printf("sscanf %d %f %f\n", n, sd, (double)sf);
  return 0;
}
