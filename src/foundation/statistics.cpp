// Statistics lines, accumulators and indented dumps.
#include "foundation/statistics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/hooks.h"
#include "foundation/messages.h"

// Formatted text is reshaped into label and value columns and handed to SIM_PRINT. Stat_print
// fills a fixed buffer, has label_form and value_form rewrite it, and print_stat_line then puts
// the current tag in front. The tag is shared state: Stat_print_set_tag sets it, while both
// Stat_print_head and Stat_print_tail clear it, so a tag has to be set after the head. The
// accumulator printers go through Stat_print and carry the tag too; Config_print and Dump_print
// ignore it.
static char stat_tag[64];

extern "C" void Stat_print_head(const char* name) {
  SIM_PRINT("\n******Start of %s statistics******\n", name ? name : "");
  SIM_PRINT("------------------------------------------");
  stat_tag[0] = '\0';
}

extern "C" void Stat_print_tail(const char* name) {
  SIM_PRINT("------------------------------------------\n");
  SIM_PRINT("******End of %s statistics******\n", name ? name : "");
  stat_tag[0] = '\0';
}

// Formats into text (size bytes) as vsnprintf does; a null format gives the
// empty text.
static void format_text(char* text, size_t size, const char* format, va_list ap) {
  if (format)
    vsnprintf(text, size, format, ap);
  else if (size > 0)
    text[0] = '\0';
}

extern "C" void Stat_print_set_tag(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  format_text(stat_tag, sizeof stat_tag, format, ap);
  va_end(ap);
  // Blanks would split the prefix, so "L2 cache" becomes "L2-cache" and lines start with
  // "L2-cache:: ".
  for (char* p = stat_tag; *p; p++)
    if (*p == ' ' || *p == '\t') *p = '-';
  SIM_PRINT("\n::::::%s stats:::::::\n", stat_tag);
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Copies the label of `text` (up to its first ':') into `out` in label form:
// leading blanks stay blanks, inner blanks become '_', trailing '_' turn back
// into blanks, padded to `column` plus one blank; returns the text after the
// ':' and the blanks that follow it.
static const char* label_form(const char* text, size_t column, std::string& out) {
  const char* p = text;
  while (is_blank(*p)) {
    out += ' ';
    p++;
  }
  // The text must hold a ':', which both callers test first; without one the pointer arithmetic
  // below would start from null.
  const char* colon = strchr(p, ':');
  for (; p < colon; p++) out += is_blank(*p) ? '_' : *p;
  // Blanks before the ':' have just become '_', so they are undone here: "hit rate : 5" gives
  // "hit_rate" and then padding.
  size_t n = out.size();
  while (n > 0 && out[n - 1] == '_') out[--n] = ' ';
  while (out.size() < column) out += ' ';
  // This blank is added even when the label is longer than the column, so label and value never
  // touch.
  out += ' ';
  p = colon + 1;
  while (is_blank(*p)) p++;
  return p;
}

// Value form: '=' becomes ": " and opens a field of width 10, ';' becomes a
// blank; the first blank after a value pads it to its field width.
static void value_form(const char* p, size_t first_width, std::string& out) {
  // The width still owed to the current value; 0 means that blanks are copied as they are. With
  // first_width 12, "5; average=2.50" gives "5" padded to 12 characters, a blank, then "average:
  // 2.50", whose last value stays unpadded because no blank follows it.
  size_t pending = first_width;
  size_t value_start = out.size();
  for (; *p; p++) {
    char c = *p;
    if (c == '=') {
      out += ": ";
      pending = 10;
      value_start = out.size();
      continue;
    }
    if (c == ';') c = ' ';
    if (c == ' ' && pending) {
      out += ' ';
      while (out.size() - value_start < pending) out += ' ';
      pending = 0;
      continue;
    }
    out += c;
  }
}

static void print_stat_line(const std::string& line) {
  // Padding can make the line longer than the buffer it was formatted in, so the length is limited
  // again.
  std::string text = line.size() > 511 ? line.substr(0, 511) : line;
  if (!stat_tag[0]) {
    SIM_PRINT("%s\n", text.c_str());
    return;
  }
  size_t start = 0;
  // Each line of a multi-line text gets its own tag. A final newline leaves an empty last piece,
  // which is dropped, while an empty line in the middle is still printed.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string piece =
        text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (nl == std::string::npos) {
      if (!piece.empty()) SIM_PRINT("%s:: %s\n", stat_tag, piece.c_str());
      break;
    }
    SIM_PRINT("%s:: %s\n", stat_tag, piece.c_str());
    start = nl + 1;
  }
}

extern "C" void Stat_print(int width, const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  format_text(text, sizeof text, format, ap);
  va_end(ap);
  std::string out;
  if (width != 0 && strchr(text, ':')) {
    const char* rest = label_form(text, (size_t)width, out);
    value_form(rest, 12, out);
  } else {
    const char* p = text;
    while (is_blank(*p)) {
      out += ' ';
      p++;
    }
    // Without a label there is no first value to pad, hence width 0; a later '=' still opens a
    // field.
    value_form(p, 0, out);
  }
  print_stat_line(out);
}

extern "C" void Config_print(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  format_text(text, sizeof text, format, ap);
  va_end(ap);
  std::string out;
  if (!strchr(text, ':') || strncmp(text, "\n:", 2) == 0) {
    out = text;
  } else {
    // Only the label is reshaped: '=' and ';' in a configuration value stay as written.
    const char* rest = label_form(text, 26, out);
    out += rest;
  }
  if (out.size() > 511) out.resize(511);
  SIM_PRINT("%s\n", out.c_str());
}

// ---- Accumulators ----

extern "C" void ST_OCCUPANCY_INIT(ST_OCCUPANCY* acc) {
  if (!acc) return;
  *acc = {};
  acc->minimum = 0x7FFFFFFF;
}

extern "C" void ST_OCCUPANCY_ADD(ST_OCCUPANCY* acc, const ST_OCCUPANCY* sample) {
  if (!acc || !sample) return;
  // Sums are merged, not averages, so each sample weighs the same: 2 samples with sum 10 and 8
  // with sum 10 print an average of 2.00.
  acc->samples += sample->samples;
  acc->sum += sample->sum;
}

// Prints the number of samples and their true average.
extern "C" void ST_OCCUPANCY_PRINT(const ST_OCCUPANCY* acc, const char* name) {
  if (!acc) return;
  double average = acc->samples ? (double)acc->sum / (double)acc->samples : 0.0;
  Stat_print(25, "%s: %ld; average=%.2f", name ? name : "", (long)acc->samples, average);
}

extern "C" void ST_CYCLE_EVENT_INIT(ST_CYCLE_EVENT* acc) {
  if (!acc) return;
  *acc = {};
  // The largest value, so that any smaller sample minimum replaces it and merging a freshly
  // initialised accumulator changes nothing.
  acc->minimum = ~0ull;
}

extern "C" void ST_CYCLE_EVENT_ADD(ST_CYCLE_EVENT* acc, const ST_CYCLE_EVENT* sample) {
  if (!acc || !sample) return;
  acc->count += sample->count;
  acc->total += sample->total;
  if (sample->maximum > acc->maximum) acc->maximum = sample->maximum;
  if (sample->minimum < acc->minimum) acc->minimum = sample->minimum;
}

extern "C" void ST_CYCLE_EVENT_PRINT(const ST_CYCLE_EVENT* acc, const char* name,
                                     time_domain* domain) {
  // An empty accumulator prints nothing, which keeps the starting minimum out of the output and
  // avoids a division by zero.
  if (!acc || acc->count == 0) return;
  uint64_t d = 1;
  if (domain && foundation_hooks.time_domain_scale) d = foundation_hooks.time_domain_scale(domain);
  if (d == 0) d = 1;
  // The total is turned into whole cycles before the average is taken: 1005 ticks at scale 10 over
  // 4 events give 100 / 4 = 25.00.
  Stat_print(22, "  %s: %ld; min=%ld max=%ld avrg=%.2f cycles", name ? name : "", (long)acc->count,
             (long)(acc->minimum / d), (long)(acc->maximum / d),
             (double)(acc->total / d) / (double)acc->count);
}

// ---- Dumps ----

extern "C" void Dump_print(int level, const char* format, ...) {
  char line[1448];
  int indent = level > 0 ? 2 * level : 0;
  // At least one byte is left after the indent, so that format_text can still end the string.
  if (indent > (int)sizeof line - 1) indent = (int)sizeof line - 1;
  memset(line, ' ', (size_t)indent);
  va_list ap;
  va_start(ap, format);
  format_text(line + indent, sizeof line - (size_t)indent, format, ap);
  va_end(ap);
  SIM_PRINT("%s", line);
}
