// Statistics boxes and their time and number tables.
#include "observe/stat_box.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/messages.h"
#include "tsim/tsim.h"

// Measures how long items stay in a box and how many are inside. Entering raises the count and
// notes the entry time in a map; exiting lowers the count, looks that time up and records the
// difference. Both tables keep running totals rather than samples, so means and variance are
// computed on request.
uint32_t stat_box::nboxes = 0;

void stat_time_tbl::reset() {
  min_ = max_ = sum_ = sum_square_ = 0;
  cnt_ = 0;
}

uint64_t stat_time_tbl::record(double x) {
  // The zeros left by reset are not samples; without this case the minimum of positive times would
  // stay 0.
  if (cnt_ == 0) {
    min_ = max_ = x;
  } else {
    if (x < min_) min_ = x;
    if (x > max_) max_ = x;
  }
  cnt_++;
  sum_ += x;
  sum_square_ += x * x;
  return cnt_;
}

double stat_time_tbl::mean() const { return cnt_ ? sum_ / (double)cnt_ : 0.0; }

double stat_time_tbl::var() const {
  if (cnt_ < 2) return 0.0;
  double n = (double)cnt_;
  // Sample variance from the running sums: 2, 4 and 6 give (56 * 3 - 12 * 12) / (3 * 2) = 4.
  return (sum_square_ * n - sum_ * sum_) / (n * (n - 1));
}

double stat_time_tbl::stddev() const { return std::sqrt(var()); }
double stat_time_tbl::cv() const { return stddev() / mean(); }

void stat_number_tbl::reset() {
  current_ = n_entries_ = n_exits_ = peak_ = 0;
  area_ = 0;
  // Zero works here because current_ is 0 too, so the first change adds no area.
  last_change_ = 0;
  start_ = tsim_now();
}

void stat_number_tbl::change_num(int64_t delta, uint64_t t) {
  // The old count is charged for the time it lasted, so this must precede the update. Entries at
  // 10 and 20 and an exit at 30 add 0, 10 and 20.
  area_ += (double)((t - last_change_) * current_);
  last_change_ = t;
  // A delta of -1 becomes the largest unsigned value, and the wrapping addition subtracts one.
  current_ += (uint64_t)delta;
  if (current_ > peak_) peak_ = current_;
}

void stat_number_tbl::note_entry(uint64_t t) {
  n_entries_++;
  change_num(+1, t);
}

void stat_number_tbl::note_exit(uint64_t t) {
  n_exits_++;
  change_num(-1, t);
}

double stat_number_tbl::mean() const { return area_ / (double)(tsim_now() - start_); }

stat_box::stat_box() {
  init();
  set_name("def");
}

stat_box::stat_box(const char* name) {
  init();
  set_name(name);
}

stat_box::~stat_box() {
  delete[] name_;
  delete time_;
  delete number_;
  delete open_;
}

void stat_box::init() {
  box_number_ = ++nboxes;
  name_ = nullptr;
  time_ = new stat_time_tbl;
  number_ = new stat_number_tbl;
  open_ = new std::map<uint64_t, int>;
  // Moves the start of the averaging period from 0 to the current tick.
  reset();
}

void stat_box::set_name(const char* name) {
  delete[] name_;
  name_ = nullptr;
  if (!name) return;
  size_t n = std::strlen(name);
  name_ = new char[n + 1];
  std::memcpy(name_, name, n + 1);
}

void stat_box::reset() {
  time_->reset();
  number_->reset();
}

// The returned time is the key that exit needs; items entering at the same tick share one counted
// map entry.
uint64_t stat_box::enter(uint64_t t) {
  number_->note_entry(t);
  (*open_)[t]++;
  return t;
}

void stat_box::exit(uint64_t entry_time, uint64_t now) {
  number_->note_exit(now);
  auto it = open_->find(entry_time);
  if (it == open_->end())
    SIM_PANIC("stat_box not entered at %ldt or multiple exit calls.", (long)entry_time);
  if (--it->second == 0) open_->erase(it);
  time_->record((double)(now - entry_time));
}

void stat_box::report() const {
  std::printf("BOX %d: %s\n", (int)box_number_, name_ ? name_ : "");
  std::printf("      statistics on elapsed times\n");
  std::printf("\n");
  std::printf("      minimum       %10.6f          mean                %12.6f\n", time_->min(),
              time_->mean());
  std::printf("      maximum       %10.6f          variance            %12.6f\n", time_->max(),
              time_->var());
  std::printf("      range         %10.6f          standard deviation  %12.6f\n",
              time_->max() - time_->min(), time_->stddev());
  std::printf("      observations  %10ld          coefficient of var  %12.6f\n", (long)time_->cnt(),
              time_->cv());
}

extern "C" {
stat_box* stat_box_alloc(const char* name) { return new stat_box(name); }
void stat_box_free(stat_box* box) { delete box; }
uint64_t stat_box_enter(stat_box* box, uint64_t t) { return box->enter(t); }
void stat_box_exit(stat_box* box, uint64_t entry_time, uint64_t now) { box->exit(entry_time, now); }
void stat_box_reset(stat_box* box) { box->reset(); }
void stat_box_report(stat_box* box) { box->report(); }
void stat_box_set_name(stat_box* box, const char* name) { box->set_name(name); }
// The pointer is the box's own buffer, valid until the next rename or the box is freed.
const char* stat_box_name(stat_box* box) { return box->name(); }
}
