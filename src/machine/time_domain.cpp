// Time domains and frequencies: the tick frequency is the least common multiple
// of every domain's frequency; each domain counts scale_factor ticks per cycle.
#include "machine/time_domain.h"

#include <tcl.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/alloc.h"
#include "foundation/base_object.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "tsim/tsim.h"

namespace {

constexpr uint64_t PICO_PER_SECOND = 1000000000000ull;
// Longest chain of relative frequency settings that is followed; deeper chains (and
// cycles) are refused.
constexpr int MAX_RATIO_DEPTH = 64;

// Rounds up without forming a + b - 1, which could wrap for large a. b must not be 0.
uint64_t ceil_div(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// Frequency of a setting, following relative ones; 0 when the chain has a
// zero term, a missing link or a cycle.
uint64_t freq_of(const FreqSpec* fs, int depth) {
  // A cycle never reaches an absolute setting, so the depth limit is what ends the recursion.
  // Callers that start at a setting's base instead of the setting itself pass depth 1.
  if (!fs || depth > MAX_RATIO_DEPTH) return 0;
  if (fs->absolute) return fs->frequency;
  if (fs->ratio.numerator <= 0 || fs->ratio.denominator <= 0) return 0;
  uint64_t base = freq_of(fs->relative_fs, depth + 1);
  if (base == 0) return 0;
  // Multiplies before dividing to lose less in the truncation: 10 Hz at 3/4 gives 30 / 4 = 7,
  // where dividing first would give 6.
  return base * (uint64_t)(int64_t)fs->ratio.numerator / (uint64_t)(int64_t)fs->ratio.denominator;
}

// The least common multiple of every domain's term, in *L; false when it
// does not fit 64 bits (a term that does not fit counts the same).
bool domains_lcm(const machine_time_domain* mtd, uint64_t* L) {
  // 1 is the neutral start for a least common multiple, so an empty list, or one with no usable
  // setting, yields 1 and never 0. tick_frequency_fits relies on that when it divides by the
  // result.
  uint64_t l = 1;
  for (const time_domain* d = mtd->TD_List; d; d = d->next) {
    if (!d->fs) continue;
    uint64_t x;
    if (d->fs->absolute) {
      x = d->fs->frequency;
    } else {
      // A relative frequency need not be a whole number of Hz, so the term is the numerator of the
      // reduced fraction base * n / q. With base 100 and ratio 2/3, p = 200 and x = 200; at 200
      // ticks per second, one cycle of the 66.67 Hz domain is exactly 3 ticks. The truncated 66
      // from freq_of would not give that.
      uint64_t base = freq_of(d->fs->relative_fs, 1), p;
      uint64_t n = (uint64_t)(int64_t)d->fs->ratio.numerator;
      uint64_t q = (uint64_t)(int64_t)d->fs->ratio.denominator;
      if (base == 0 || n == 0 || q == 0) continue;
      if (__builtin_mul_overflow(base, n, &p)) return false;
      x = p / TD_gcd(p, q);
    }
    // An unusable setting is left out, as a term of 0 would turn the whole multiple into 0.
    if (x == 0) continue;
    // Dividing by the gcd first keeps the product as small as possible, so overflow is reported
    // only when the multiple itself does not fit: l = 4 and x = 6 give 4 * 3 = 12.
    if (__builtin_mul_overflow(l, x / TD_gcd(l, x), &l)) return false;
  }
  *L = l;
  return true;
}

// The fewest bits of whole seconds the 64-bit tick clock must be able to count.
constexpr uint32_t MIN_SECOND_BITS = 7;

// UINT64_MAX / L is the number of whole seconds that can be counted before the tick clock wraps. L
// must be nonzero.
bool tick_frequency_fits(uint64_t L) { return Bit_Range(UINT64_MAX / L) >= MIN_SECOND_BITS; }

// True when making `fs` relative to `relative_fs` would close a cycle.
bool closes_cycle(const FreqSpec* fs, const FreqSpec* relative_fs) {
  int depth = 0;
  // The walk ends at an absolute setting because its value depends on nothing else. The comparison
  // comes before that step, so a setting made relative to itself is caught even while it is still
  // absolute.
  for (const FreqSpec* r = relative_fs; r; r = r->absolute ? nullptr : r->relative_fs) {
    if (r == fs || ++depth > MAX_RATIO_DEPTH) return true;
  }
  return false;
}

// Shared by the ratio setters. Returns 1 when the ratio was stored and 0 when it was refused. The
// checks all come before the first write, so a refused ratio leaves fs as it was.
int define_ratio_checked(FreqSpec* fs, Ratio ratio, FreqSpec* relative_fs) {
  if (!fs) return 0;
  if (ratio.numerator <= 0 || ratio.denominator <= 0) {
    sim_do_error(__FILE__, __LINE__, "Frequency ratio %d/%d must have positive terms",
                 ratio.numerator, ratio.denominator);
    return 0;
  }
  if (!relative_fs) {
    sim_do_error(__FILE__, __LINE__, "Frequency ratio %d/%d has no base frequency", ratio.numerator,
                 ratio.denominator);
    return 0;
  }
  if (closes_cycle(fs, relative_fs)) {
    sim_do_error(__FILE__, __LINE__,
                 "Frequency ratio %d/%d would make the frequency depend on itself", ratio.numerator,
                 ratio.denominator);
    return 0;
  }
  fs->absolute = 0;
  fs->ratio = ratio;
  fs->relative_fs = relative_fs;
  // The scale factors derive from this setting, so a bound domain is evaluated again at once. A
  // setting without a domain is just stored and takes effect when one is declared on it.
  if (fs->td && fs->td->fs) Reevaluate_time_domain(fs->td);
  return 1;
}

// Set after the first mismatch found by TD_Cross_Domain_Convert, so the warning appears once per
// process and the cross-check is skipped from then on.
bool cross_domain_disagreement_seen = false;

}  // namespace

extern "C" {

// Euclid's algorithm. A zero argument yields the other one, so a running gcd can start from 0;
// only two zeros give 0.
uint64_t TD_gcd(uint64_t a, uint64_t b) {
  if (a < b) {
    uint64_t t = a;
    a = b;
    b = t;
  }
  while (b != 0) {
    uint64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

void Initialize_Machine_Time_Domain_Variables(machine_time_domain* mtd) {
  mtd->TD_List = nullptr;
  mtd->tick_frequency = 1;
  mtd->frequency_gcd = 0;
  mtd->pico_scaling_num = PICO_PER_SECOND;
  mtd->pico_scaling_denom = 1;
  mtd->tick_overflow = 0;
}

// The fresh setting is absolute at 0 Hz, which counts as unusable: TD_declare_time_domain refuses
// it until a frequency or ratio is defined.
void Initialize_FreqSpec(FreqSpec* fs) {
  fs->absolute = 1;
  fs->frequency = 0;
  fs->ratio.numerator = 0;
  fs->ratio.denominator = 0;
  fs->relative_fs = nullptr;
  fs->td = nullptr;
}

uint64_t evaluate_frequency_ratio(FreqSpec* fs) {
  if (!fs) {
    sim_do_error(__FILE__, __LINE__, "evaluate_frequency_ratio: no frequency setting");
    return 0;
  }
  // The absolute flag is not consulted here. A setting made absolute has no relative_fs, so it
  // gives 0; FreqSpec_Frequency is the call that handles both kinds.
  uint64_t base = freq_of(fs->relative_fs, 1);
  if (base == 0 || fs->ratio.numerator <= 0 || fs->ratio.denominator <= 0) return 0;
  return base * (uint64_t)(int64_t)fs->ratio.numerator / (uint64_t)(int64_t)fs->ratio.denominator;
}

uint64_t FreqSpec_Frequency(FreqSpec* fs) { return freq_of(fs, 0); }

int TD_Frequency_Can_Be_Simulated(machine_time_domain* mtd, FreqSpec* fs, uint64_t hz) {
  if (!fs || hz == 0) return 0;
  if (!mtd) return 1;
  // Every domain's term is taken with fs at hz, as Reevaluate_time_domain
  // would take it after the change; fs is given back as it was.
  FreqSpec saved = *fs;
  fs->absolute = 1;
  fs->frequency = hz;
  fs->relative_fs = nullptr;
  // The trial value sits in fs itself so that settings relative to it, directly or through a
  // chain, are evaluated with hz as well.
  uint64_t L = 0;
  bool ok = domains_lcm(mtd, &L) && tick_frequency_fits(L);
  // A frequency no domain uses yet still needs room for its own ticks.
  ok = ok && tick_frequency_fits(hz);
  *fs = saved;
  return ok ? 1 : 0;
}

// A refused 0 Hz leaves the former setting in force.
void Define_FreqSpec_Frequency(FreqSpec* fs, uint64_t hz) {
  if (!fs) return;
  if (hz == 0) {
    sim_do_error(__FILE__, __LINE__, "A frequency of 0 Hz cannot be simulated");
    return;
  }
  fs->absolute = 1;
  fs->frequency = hz;
  fs->relative_fs = nullptr;
  if (fs->td && fs->td->fs) Reevaluate_time_domain(fs->td);
}

void Define_FreqSpec_Ratio(FreqSpec* fs, Ratio ratio, FreqSpec* relative_fs) {
  define_ratio_checked(fs, ratio, relative_fs);
}

// Brings one domain up to date after its setting changed. If the current tick rate is already a
// multiple of its frequency, only this domain's scale changes; otherwise the tick rate is computed
// anew and the scales of the listed domains follow it. The domain must already be in TD_List for
// its term to count.
int Reevaluate_time_domain(time_domain* td) {
  machine_time_domain* mtd = td->mtd;
  uint64_t f = freq_of(td->fs, 0);
  if (f == 0) {
    sim_do_error(__FILE__, __LINE__, "Time domain %s has no usable frequency (%s)", td->ts_td.name,
                 td->fs ? Prepare_FreqSpec(td->fs) : "none");
    // Conversions divide by the scale, so even an unusable domain gets a nonzero one.
    if (td->ts_td.scale_factor == 0) td->ts_td.scale_factor = 1;
    return 0;
  }
  // Holds the plain frequency for now; TD_Cross_Domain_Convert divides it by the common gcd when
  // it next finds frequency_gcd at 0.
  td->ts_td.scaled_frequency = f;
  // The quotient is 0 while the tick rate is still below f, as for the first domain at 1 GHz when
  // the tick rate is 1. The scale is then 1 until the loop below sets it.
  td->ts_td.scale_factor = mtd->tick_frequency / f ? mtd->tick_frequency / f : 1;
  mtd->frequency_gcd = 0;
  if (mtd->tick_frequency % f == 0) return 1;

  // A tick rate whose second leaves too few bits of the tick clock cannot be
  // simulated: the machine that asks for it is refused (its builder reads
  // tick_overflow), and the tick rate stays as it was.
  uint64_t L = 0;
  if (!domains_lcm(mtd, &L) || !tick_frequency_fits(L)) {
    sim_do_warning(WARN_SERIOUS,
                   "Tick frequency (the least common multiple of all the frequencies) is too "
                   "large to simulate");
    mtd->tick_overflow = 1;
    return 0;
  }
  // The multiple can come out unchanged: base 100 and ratio 2/3 give f = 66, which does not divide
  // 200, yet L is 200 again. The warning and the picosecond scaling are then skipped.
  if (L != mtd->tick_frequency) {
    mtd->tick_frequency = L;
    uint32_t bits = Bit_Range(UINT64_MAX / L);
    if (bits <= 32)
      sim_do_warning(WARN_SERIOUS,
                     "Tick frequency needs %u bits for seconds: %" PRIu64 " ticks/s, %" PRIu64
                     " hours can be simulated",
                     bits, L, UINT64_MAX / L / 3600);
    // Reduces picoseconds per tick to lowest terms, which keeps later products small. For L = 3
    // GHz the gcd is 1000000000, giving 1000/3.
    uint64_t g = TD_gcd(PICO_PER_SECOND, L);
    mtd->pico_scaling_num = PICO_PER_SECOND / g;
    mtd->pico_scaling_denom = L / g;
  }
  // The old scales counted ticks of the old rate, so other domains need new ones too, not just td.
  for (time_domain* d = mtd->TD_List; d; d = d->next) {
    if (!d->fs) continue;
    if (d->fs->absolute) {
      if (d->fs->frequency) d->ts_td.scale_factor = mtd->tick_frequency / d->fs->frequency;
    } else {
      // Works from the base frequency, not the truncated result: 200 ticks per second, base 100
      // and ratio 2/3 give 2 * 3 / 2 = 3 ticks per cycle. A domain whose base is unusable keeps
      // its former scale.
      uint64_t rel = freq_of(d->fs->relative_fs, 1);
      if (rel && d->fs->ratio.numerator > 0)
        d->ts_td.scale_factor = (mtd->tick_frequency / rel) *
                                (uint64_t)(int64_t)d->fs->ratio.denominator /
                                (uint64_t)(int64_t)d->fs->ratio.numerator;
    }
  }
  return 1;
}

time_domain* TD_declare_time_domain(const char* name, machine_time_domain* mtd, FreqSpec* fs) {
  if (!mtd || !fs || !name) return nullptr;
  // Checked before anything is allocated or linked, so a refusal leaves mtd and fs untouched.
  if (freq_of(fs, 0) == 0) {
    sim_do_error(__FILE__, __LINE__, "Time domain %s has no usable frequency (%s)", name,
                 Prepare_FreqSpec(fs));
    return nullptr;
  }
  time_domain* td = TYPED_CALLOC(time_domain, 1);
  td->ts_td.name = REMEMBER_STRING(name);
  td->ts_td.scale_factor = 1;
  td->mtd = mtd;
  td->fs = fs;
  // This back link is what lets a later change of fs reach the domain.
  fs->td = td;
  // Linked before the evaluation below, because domains_lcm only sees domains in the list.
  // Duplicate names are accepted, and a lookup finds the newest.
  td->next = mtd->TD_List;
  mtd->TD_List = td;
  td->obj_id = (int32_t)BaseObject__New(td->ts_td.name, TD_BASE_OBJECT_TYPE, td);
  // The result is not passed on: a domain whose tick rate does not fit is still returned, and
  // tick_overflow carries the failure.
  Reevaluate_time_domain(td);
  return td;
}

void TD_undeclare_time_domain(time_domain* td) {
  if (!td) return;
  // The base object refers to td, so it is deleted while td and its name still exist.
  BaseObject__Delete((uint32_t)td->obj_id);
  FORGET_STRING(td->ts_td.name);
  td->ts_td.name = nullptr;
  // The setting outlives the domain. Its link is cleared only if it still points here, since a
  // later domain may have been declared on the same setting.
  if (td->fs && td->fs->td == td) td->fs->td = nullptr;
  if (td->mtd) {
    // Walking the links themselves lets the head be removed like any other entry. The tick rate
    // and the other domains' scales stay as they are.
    for (time_domain** pp = &td->mtd->TD_List; *pp; pp = &(*pp)->next) {
      if (*pp == td) {
        *pp = td->next;
        break;
      }
    }
  }
  PELKO_FREE(td);
}

void Quit_Machine_Time_Domain(machine_time_domain* mtd) {
  while (mtd->TD_List) TD_undeclare_time_domain(mtd->TD_List);
}

time_domain* TD_find_time_domain(machine_time_domain* mtd, const char* name) {
  if (!mtd || !name) return nullptr;
  for (time_domain* td = mtd->TD_List; td; td = td->next)
    if (StrEqual(td->ts_td.name, name)) return td;
  return nullptr;
}

// Never returns 0, so callers can divide by it.
uint64_t TD_scale(time_domain* td) {
  return (td && td->ts_td.scale_factor) ? td->ts_td.scale_factor : 1;
}

// A cycle that has begun counts as a whole one: at 3 ticks per cycle, ticks 1 to 3 give 1 and tick
// 4 gives 2.
uint64_t TD_ticks_to_cycles(uint64_t ticks, time_domain* td) {
  return ticks == 0 ? 0 : ceil_div(ticks, TD_scale(td));
}

uint64_t TD_get_current_cycles(time_domain* td) { return TD_ticks_to_cycles(tsim_now(), td); }

uint64_t GenericMachine__Current_Cycles(GenericMachine* M, time_domain* td) {
  if (!M || !M->sim) {
    sim_do_error(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    return 0;
  }
  // Reads the clock of the given machine, where TD_get_current_cycles uses tsim_now().
  return TD_ticks_to_cycles(M->sim->now, td);
}

uint64_t TD_get_current_pico(machine_time_domain* mtd) {
  return ceil_div(tsim_now() * mtd->pico_scaling_num, mtd->pico_scaling_denom);
}

uint64_t TD_convert_cycle_to_pico(machine_time_domain* mtd, uint64_t cycles, time_domain* td) {
  if (cycles == 0) return 0;
  // With scale 3 and scaling 1000/3, 2 cycles are 6 ticks and 6000 / 3 = 2000 ps.
  return ceil_div(cycles * TD_scale(td) * mtd->pico_scaling_num, mtd->pico_scaling_denom);
}

uint64_t TD_convert_pico_to_cycles(machine_time_domain* mtd, uint64_t pico, time_domain* td) {
  // Rounds up twice, first to ticks and then to cycles. With scaling 1000/3 and scale 3, 2000 ps
  // is 6 ticks and 2 cycles, but 2001 ps is 7 ticks and 3 cycles.
  uint64_t ticks = ceil_div(pico * mtd->pico_scaling_denom, mtd->pico_scaling_num);
  return ticks == 0 ? 0 : ceil_div(ticks, TD_scale(td));
}

// Converts through ticks and rounds up: 4 cycles at scale 2 are 8 ticks, or 3 cycles at scale 3.
// If either domain is null the count comes back unchanged.
uint64_t TD_Cross_Domain_Convert(uint64_t count, time_domain* from, time_domain* to) {
  if (!from || !to) return count;
  uint64_t from_scale = from->ts_td.scale_factor, to_scale = TD_scale(to);
  uint64_t r = (count == 0 || count * from_scale == 0) ? 0 : ceil_div(count * from_scale, to_scale);
  machine_time_domain* mtd = to->mtd;
  // The gcd is computed lazily: Reevaluate_time_domain marks it stale with 0, and the first
  // conversion afterwards refreshes scaled_frequency for the whole list. Domains at 3 GHz and 2
  // GHz get 3 and 2.
  if (mtd && mtd->frequency_gcd == 0 && mtd->TD_List) {
    uint64_t g = 0;
    for (time_domain* d = mtd->TD_List; d; d = d->next) g = TD_gcd(g, freq_of(d->fs, 0));
    if (g) {
      mtd->frequency_gcd = g;
      for (time_domain* d = mtd->TD_List; d; d = d->next)
        d->ts_td.scaled_frequency = freq_of(d->fs, 0) / g;
    }
  }
  // Repeats the conversion from the frequencies as a cross-check: 4 cycles from 3 GHz to 2 GHz
  // give 8 / 3, rounded up to 3. A mismatch is only reported; the tick-based result is returned
  // either way.
  if (from->ts_td.scaled_frequency && !cross_domain_disagreement_seen) {
    uint64_t check = ceil_div(count * to->ts_td.scaled_frequency, from->ts_td.scaled_frequency);
    if (check != r) {
      sim_do_warning(WARN_SERIOUS, "TD_Cross_Domain_Convert: %" PRIu64 " vs %" PRIu64, check, r);
      cross_domain_disagreement_seen = true;
    }
  }
  return r;
}

// Picks the largest unit that divides hz exactly, so no digits are lost: 1500000000 prints as
// 1500MHz. The text lives in a static buffer that the next call overwrites.
const char* Prepare_AbsoluteFrequency(uint64_t hz) {
  static char buffer[64];
  if (hz % 1000000000ull == 0)
    snprintf(buffer, sizeof buffer, "%" PRId64 "GHz", (int64_t)(hz / 1000000000ull));
  else if (hz % 1000000ull == 0)
    snprintf(buffer, sizeof buffer, "%" PRId64 "MHz", (int64_t)(hz / 1000000ull));
  else if (hz % 1000ull == 0)
    snprintf(buffer, sizeof buffer, "%" PRId64 "KHz", (int64_t)(hz / 1000ull));
  else
    snprintf(buffer, sizeof buffer, "%" PRId64 "Hz", (int64_t)hz);
  return buffer;
}

// A ratio is shown as its two terms, not evaluated, so this also works for settings without a
// usable frequency. fs must not be null, and the text must be used before the next call.
const char* Prepare_FreqSpec(FreqSpec* fs) {
  static char buffer[64];
  if (fs->absolute) return Prepare_AbsoluteFrequency(fs->frequency);
  snprintf(buffer, sizeof buffer, "%d/%d", fs->ratio.numerator, fs->ratio.denominator);
  return buffer;
}

// Accepts n, n/d, and either one followed by '*'; whatever comes after the '*' is ignored. On
// failure *ratio is not written.
int ConvertRatio(const char* text, Ratio* ratio) {
  if (!text || !ratio) return 0;
  char* end = nullptr;
  // Base 0 also admits hexadecimal and octal, so a leading zero matters: 010 is read as 8.
  long n = strtol(text, &end, 0);
  long d = 1;
  if (end == text || (*end != '\0' && *end != '/' && *end != '*')) {
    sim_do_warning(WARN_SERIOUS, "bad frequency ratio '%s'", text);
    return 0;
  }
  if (*end == '/') {
    const char* start = end + 1;
    d = strtol(start, &end, 0);
    if (end == start || (*end != '\0' && *end != '*')) {
      sim_do_warning(WARN_SERIOUS, "bad frequency ratio '%s'", text);
      return 0;
    }
  }
  // A zero or negative term would make the frequency 0, negative or a division
  // by zero; such ratios are refused.
  if (n <= 0 || d <= 0 || n > INT32_MAX || d > INT32_MAX) {
    sim_do_warning(WARN_SERIOUS, "frequency ratio '%s' needs positive terms", text);
    return 0;
  }
  // Stored in lowest terms: 6/4 becomes 3/2. Both terms are positive here, so g is at least 1.
  uint64_t g = TD_gcd((uint64_t)n, (uint64_t)d);
  if (g > 1) {
    n /= (long)g;
    d /= (long)g;
  }
  ratio->numerator = (int32_t)n;
  ratio->denominator = (int32_t)d;
  return 1;
}

int convert_plist_frequency(time_domain* base_td, const char* key, const char* text, FreqSpec* fs) {
  if (!text || !fs) return 0;
  // A '/' or '*' marks a ratio of the base domain's setting; other text is read as a frequency in
  // Hz.
  if (strchr(text, '/') || strchr(text, '*')) {
    Ratio r;
    if (!ConvertRatio(text, &r)) {
      sim_do_warning(WARN_SERIOUS, "%s: bad frequency ratio '%s'", key ? key : "frequency", text);
      return 0;
    }
    if (!base_td || !base_td->fs) {
      sim_do_error(__FILE__, __LINE__, "%s: frequency ratio '%s' needs a base frequency",
                   key ? key : "frequency", text);
      return 0;
    }
    // The link goes to the base's setting, not its present value, so a later evaluation follows
    // changes to the base clock.
    return define_ratio_checked(fs, r, base_td->fs);
  }
  int rc = 0;
  uint64_t hz = STRING2SCALED_INT_rc(text, &rc, 1000);
  // rc tells unreadable text from a number that really is 0, which gets its own message below.
  if (!rc) return 0;
  if (hz == 0) {
    sim_do_error(__FILE__, __LINE__, "%s: a frequency of 0 Hz cannot be simulated",
                 key ? key : "frequency");
    return 0;
  }
  Define_FreqSpec_Frequency(fs, hz);
  return 1;
}

static time_domain* current_base_td() {
  // Without a current machine there is no base, so convert_plist_frequency refuses ratios but
  // still takes absolute frequencies.
  GenericMachine* M = currentMachine;
  return M ? M->base_td : nullptr;
}

int get_plist_frequency(PropertyList* plist, const char* prefix, int index, const char* key,
                        FreqSpec* fs) {
  const char* text = get_plist_string(plist, prefix, index, key);
  // A missing entry returns 0 and leaves fs alone, so the caller's earlier value stands.
  if (!text) return 0;
  return convert_plist_frequency(current_base_td(), key, text, fs);
}

int get_plist_frequency_wd(PropertyList* plist, const char* prefix, int index, const char* key,
                           FreqSpec* fs, const char* default_text) {
  const char* text = get_plist_string(plist, prefix, index, key);
  time_domain* base = current_base_td();
  // The default is used when the entry is missing and also when its text is rejected; in the
  // latter case the rejection may already have been reported.
  if (text && convert_plist_frequency(base, key, text, fs)) return 1;
  return convert_plist_frequency(base, key, default_text, fs);
}

static void set_result(Tcl_Interp* interp, const char* text) {
  if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
}

// Returns 0 on success and 1 on failure, matching TCL_OK and TCL_ERROR, and leaves a message as
// the interpreter's result. Only '/' selects the ratio form here.
int Set_frequency(Tcl_Interp* interp, const char* label, FreqSpec* fs, const char* text,
                  FreqSpec* relative_fs) {
  char answer[256];
  int ok = 0;
  if (text && strchr(text, '/')) {
    Ratio r;
    ok = ConvertRatio(text, &r) && define_ratio_checked(fs, r, relative_fs);
  } else if (text) {
    int rc = 0;
    uint64_t hz = STRING2SCALED_INT_rc(text, &rc, 1000);
    if (rc && hz != 0) {
      Define_FreqSpec_Frequency(fs, hz);
      ok = 1;
    }
  }
  if (!ok) {
    snprintf(answer, sizeof answer, "1: Error reading freq; got %s", text ? text : "");
    set_result(interp, answer);
    return 1;
  }
  snprintf(answer, sizeof answer, "Set %s frequency to %s", label, Prepare_FreqSpec(fs));
  set_result(interp, answer);
  return 0;
}

// Returns 0 even when nothing changed; the result text tells whether the ratio was taken or the
// former setting kept. Plain frequencies are not accepted, and fs must not be null because both
// messages print it.
int Set_stepdown(Tcl_Interp* interp, const char* label, FreqSpec* fs, const char* text,
                 FreqSpec* relative_fs) {
  char answer[256];
  Ratio r;
  bool is_ratio = text && (strchr(text, '/') || strchr(text, '*'));
  if (is_ratio && ConvertRatio(text, &r) && define_ratio_checked(fs, r, relative_fs))
    snprintf(answer, sizeof answer, "Set %s frequency to %s", label, Prepare_FreqSpec(fs));
  else
    snprintf(answer, sizeof answer, "%s frequency left at %s", label, Prepare_FreqSpec(fs));
  set_result(interp, answer);
  return 0;
}

}  // extern "C"
