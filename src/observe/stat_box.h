// Statistics boxes: how long items stay inside some region of a model and how
// many are inside at a time. A model calls enter with an item's entry time and
// exit with that entry time and the current time; the box keeps the
// distribution of residence times and the time-weighted mean of the number of
// items inside, and prints a short report. Times are event-kernel ticks. The
// classes and the plain functions are exported for plug-ins and embedding
// code.
#pragma once

#include <cstdint>
#include <map>

// Residence times recorded since the last reset.
class stat_time_tbl {
 public:
  stat_time_tbl() { reset(); }
  void reset();
  uint64_t record(double x);
  double mean() const;
  double var() const;
  double stddev() const;
  double cv() const;
  double min() const { return min_; }
  double max() const { return max_; }
  double sum() const { return sum_; }
  double sum_square() const { return sum_square_; }
  uint64_t cnt() const { return cnt_; }

 private:
  double min_, max_, sum_, sum_square_;
  uint64_t cnt_;
};

// The number of items inside over time. `current` and `peak` are unsigned: an
// exit without an entry wraps `current` around and makes it the peak.
class stat_number_tbl {
 public:
  stat_number_tbl() {
    reset();
    start_ = 0;
  }
  void reset();
  void change_num(int64_t delta, uint64_t t);
  void note_entry(uint64_t t);
  void note_exit(uint64_t t);
  double mean() const;
  uint64_t entries() const { return n_entries_; }
  uint64_t exits() const { return n_exits_; }
  uint64_t final() const { return current_; }
  uint64_t max() const { return peak_; }

 private:
  uint64_t current_, n_entries_, n_exits_, peak_;
  double area_;
  uint64_t last_change_, start_;
};

class stat_box {
 public:
  stat_box();
  explicit stat_box(const char* name);
  ~stat_box();
  stat_box(const stat_box&) = delete;
  stat_box& operator=(const stat_box&) = delete;

  void set_name(const char* name);
  const char* name() const { return name_; }
  void reset();
  uint64_t enter(uint64_t t);
  void exit(uint64_t entry_time, uint64_t now);
  void report() const;
  const stat_time_tbl& times() const { return *time_; }
  const stat_number_tbl& numbers() const { return *number_; }

  static uint32_t nboxes;  // boxes made so far; the first box is 1

 private:
  void init();
  char* name_ = nullptr;
  stat_time_tbl* time_ = nullptr;
  stat_number_tbl* number_ = nullptr;
  uint32_t box_number_ = 0;
  std::map<uint64_t, int>* open_ = nullptr;  // entry time -> items still inside
};

extern "C" {
stat_box* stat_box_alloc(const char* name);
void stat_box_free(stat_box* box);
uint64_t stat_box_enter(stat_box* box, uint64_t t);
void stat_box_exit(stat_box* box, uint64_t entry_time, uint64_t now);
void stat_box_reset(stat_box* box);
void stat_box_report(stat_box* box);
void stat_box_set_name(stat_box* box, const char* name);
const char* stat_box_name(stat_box* box);
}
