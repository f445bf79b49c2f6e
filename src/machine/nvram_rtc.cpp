// The NVRAM image of a machine and the memory-mapped real-time clock.
#include "machine/nvram_rtc.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/startup.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "machine/time_domain.h"

// ---------------------------------------------------------------------------
// NVRAM

static const char* const nvram_common_strings[] = {"auto-boot?=true",
                                                   "diag-switch?=false",
                                                   "fcode-debug?=false",
                                                   "oem-banner?=false",
                                                   "oem-logo?=false",
                                                   "use-nvramrc?=false",
                                                   "little-endian?=false",
                                                   "real-mode?=true",
                                                   "menu?=false",
                                                   "screen-#columns=100",
                                                   "screen-#rows=40",
                                                   "security-#badlogins=0",
                                                   "security-mode=none",
                                                   "selftest-#megs=0",
                                                   "loadbase=16384",
                                                   "boot-command=boot",
                                                   "boot-file=",
                                                   "diag-file=diag",
                                                   "nvramrc=",
                                                   "oem-banner=",
                                                   "reboot-command="};
// The assert guards the number of strings, not their length. With their terminators they take 346
// bytes after the 16-byte header, so the closing zero lands at 362. Text added here must stay
// below NVRAM_COMMON_LENGTH, where the next header is written over whatever is there.
static_assert(sizeof nvram_common_strings / sizeof nvram_common_strings[0] == 21,
              "21 configuration strings");

// This must agree with the block count 0x17 in the first header: 23 * 16 = 368. It is also the
// offset of the second partition.
constexpr int NVRAM_COMMON_LENGTH = 368;  // 0x17 blocks of 16 bytes

// Adds the header bytes with an end-around carry. Byte 1 is left out because it holds the result,
// so the same call serves both to fill in a header and to check one.
uint8_t nvram_header_checksum(const uint8_t header[16]) {
  uint32_t c = 0;
  for (int i = 0; i < 16; i++) {
    if (i == 1) continue;
    uint32_t s = (c & 0xFF) + header[i];
    // The carry out of the low byte is added back in: 0xF0 + 0x20 gives 0x110, then 0x111, of
    // which the next round keeps 0x11.
    c = s + ((s & 0xFFFF) >> 8);
  }
  return (uint8_t)(c & 0xFF);
}

// Formats an image as two partitions, the configuration strings and the free rest. The minimum of
// 384 is the first partition plus the second one's 16-byte header. Bytes that are neither header
// nor string are left as they were, so the caller passes a zeroed buffer.
void write_new_nvram_file(uint8_t* image, int size) {
  if (!image || size < 384) return;
  // Bytes 2 and 3 hold the partition length in 16-byte blocks, high byte first, with the header
  // itself counted. The checksum of this header comes to 0x13.
  uint8_t h[16] = {0x70, 0, 0x00, 0x17, 'c', 'o', 'm', 'm', 'o', 'n', 0, 0, 0, 0, 0, 0};
  h[1] = nvram_header_checksum(h);
  memcpy(image, h, 16);
  int pos = 16;
  for (const char* s : nvram_common_strings) {
    size_t n = strlen(s) + 1;
    memcpy(image + pos, s, n);
    pos += (int)n;
  }
  // A zero straight after the last string's own terminator reads as an empty string and ends the
  // list.
  image[pos] = 0;
  // The second partition takes all whole blocks that remain. For PONTIV_NVRAM_SIZE, (122880 - 368)
  // / 16 = 7657, stored as 0x1D and 0xE9.
  int blocks = (size - NVRAM_COMMON_LENGTH) / 16;
  uint8_t f[16] = {0x7F,
                   0,
                   (uint8_t)(blocks >> 8),
                   (uint8_t)blocks,
                   'w',
                   'w',
                   'w',
                   'w',
                   'w',
                   'w',
                   'w',
                   'w',
                   'w',
                   'w',
                   'w',
                   'w'};
  f[1] = nvram_header_checksum(f);
  memcpy(image + NVRAM_COMMON_LENGTH, f, 16);
}

// An existing image is used only when it is a regular file of at least the
// image size whose first partition header is intact.
static bool nvram_file_usable(int fd, int size) {
  // A longer file passes too, as only its first size bytes are ever loaded. The descriptor stays
  // open whatever the answer, and closing it is up to the caller.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < size) return false;
  uint8_t h[16];
  if (pread(fd, h, sizeof h, 0) != (ssize_t)sizeof h) return false;
  return h[0] == 0x70 && h[1] == nvram_header_checksum(h);
}

// The image is a private anonymous copy of the file's first size bytes, not a
// mapping of the file: a file cut short while the machine runs (by another
// program, or by a user clearing old files) would fault the host on the
// guest's next read of a page past its new end.
static pontiv_nvram* nvram_map(pontiv_nvram* nv, int fd, const char* path, int size, int created) {
  // This function takes over both fd and nv. On success they live on in the returned object; on
  // failure the descriptor is closed, nv is freed, and the file is unlinked only if this run
  // created it.
  void* p = mmap(nullptr, (size_t)size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ssize_t got = 0;
  while (p != MAP_FAILED && got < size) {
    // The explicit offset matters: a file just created has its position at the end after the
    // writes, so a plain read would return nothing. End of file before size bytes stops the loop
    // and counts as failure.
    ssize_t n = pread(fd, static_cast<uint8_t*>(p) + got, (size_t)(size - got), got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  if (p == MAP_FAILED || got != size) {
    if (p != MAP_FAILED) munmap(p, (size_t)size);
    close(fd);
    if (created) unlink(path);
    PELKO_FREE(nv);
    return nullptr;
  }
  // The path is kept absolute, so that the file made for the run is removed
  // where it was made even when the user has changed directory since.
  std::string where = path;
  // If the current directory cannot be obtained, the path is kept relative as given.
  if (path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) where = std::string(cwd) + "/" + path;
  }
  size_t n = where.size() + 1;
  nv->path = static_cast<char*>(pelko_malloc(n, 1, "char", __FILE__, __LINE__));
  memcpy(nv->path, where.c_str(), n);
  // Registers the file for removal should the run end without pontiv_nvram_close, which cancels
  // the entry with Pelko_Forget_At_Exit.
  if (created) Pelko_Remove_At_Exit(nv->path);
  nv->fd = fd;
  nv->image = static_cast<uint8_t*>(p);
  nv->size = size;
  nv->created = created;
  return nv;
}

// Tries to create the file first and falls back to an existing one only on EEXIST, so the creation
// itself tells whether this run owns the file. Returns null in standalone mode, for a size too
// small to format, and on any failure.
pontiv_nvram* pontiv_nvram_open(const char* path, int size) {
  if (standalone_mode || !path || size < 384) return nullptr;
  pontiv_nvram* nv = TYPED_CALLOC(pontiv_nvram, 1);
  if (!nv) return nullptr;
  // Create the file ourselves, never through a link another user planted.
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    // A file that fails the check is left untouched rather than reformatted, since it may hold
    // something else.
    if (fd < 0 || !nvram_file_usable(fd, size)) {
      SIM_ERROR("NVRAM file %s exists but is not an NVRAM image of %d bytes; not used", path, size);
      if (fd >= 0) close(fd);
      PELKO_FREE(nv);
      return nullptr;
    }
    return nvram_map(nv, fd, path, size, 0);
  }
  if (fd < 0) {
    PELKO_FREE(nv);
    return nullptr;
  }
  sim_do_warning(WARN_NORMAL,
                 "No NVRAM found, creating new NVRAM file from scratch (normal if booting Oxtel)");
  // The file holds the formatted image, so another machine of this run that
  // finds it gets a usable NVRAM; guest changes stay in each private mapping.
  uint8_t* fresh =
      static_cast<uint8_t*>(pelko_zalloc((uint64_t)size, 1, "nvram image", __FILE__, __LINE__));
  if (fresh) write_new_nvram_file(fresh, size);
  ssize_t written = 0;
  // If the buffer could not be allocated the loop is skipped, written stays 0, and the size test
  // below takes the failure path.
  while (fresh && written < size) {
    ssize_t n = write(fd, fresh + written, (size_t)(size - written));
    if (n <= 0) break;
    written += n;
  }
  PELKO_FREE(fresh);
  if (written != size) {
    SIM_ERROR("pontiv_nvram_open: write of %d failed.   Got %d response.", size, (int)written);
    close(fd);
    // A partly written file must not stay behind: the next open would find it, judge it too short
    // and refuse to use it.
    unlink(path);
    PELKO_FREE(nv);
    return nullptr;
  }
  return nvram_map(nv, fd, path, size, 1);
}

// An index outside the image, or a null nv, yields byte 0 and return value 0, so the caller gets a
// defined byte either way.
int pontiv_nvram_read(pontiv_nvram* nv, uint8_t* byte, int index) {
  if (nv && index >= 0 && index < nv->size) {
    *byte = nv->image[index];
    return 1;
  }
  *byte = 0;
  return 0;
}

// Changes only the image in memory. The backing file keeps its old contents; pontiv_nvram_copy is
// what writes the image out.
int pontiv_nvram_write(pontiv_nvram* nv, uint8_t byte, int index) {
  if (!nv || index < 0 || index >= nv->size) return 0;
  nv->image[index] = byte;
  return 1;
}

void pontiv_nvram_close(pontiv_nvram* nv) {
  if (!nv) return;
  // A private mapping has nothing to write back: at process exit the system
  // drops it with the rest. The file made for this run is still removed.
  if (!pelko_memory_kept_until_exit()) munmap(nv->image, (size_t)nv->size);
  close(nv->fd);
  // A file that existed before the run has created == 0 and stays. The path is needed for both
  // calls here, so it is freed after them.
  if (nv->created) {
    unlink(nv->path);
    Pelko_Forget_At_Exit(nv->path);
  }
  PELKO_FREE(nv->path);
  PELKO_FREE(nv);
}

// Writes the whole image to a file that must already exist, because the open has no O_CREAT. The
// file is truncated on opening, so a failed write leaves it short and only a warning tells of it.
void pontiv_nvram_copy(pontiv_nvram* nv, const char* path) {
  if (!nv || !path) return;
  int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    sim_do_warning(WARN_NORMAL, "PONTIV NVRAM: Unable to open pontiv nvram file for writing: %s",
                   path);
    return;
  }
  ssize_t done = 0;
  while (done < nv->size) {
    ssize_t n = write(fd, nv->image + done, (size_t)(nv->size - done));
    if (n <= 0) break;
    done += n;
  }
  if (done != nv->size)
    sim_do_warning(WARN_NORMAL, "PONTIV NVRAM: attempted write of %d bytes, resulted in %d",
                   nv->size, (int)done);
  close(fd);
}

// ---------------------------------------------------------------------------
// Real-time clock

static const char* const rtc_reg_names[8] = {"CENTURY", "SECOND",   "MINUTE", "HOUR",
                                             "DAY",     "DAYMONTH", "MONTH",  "YEAR"};

// The year is 0 to 99 within its century. Year 0 is a leap year only when the century divides by
// 4: 2000 is (20 % 4 == 0), 1900 is not (19 % 4 == 3).
static bool rtc_leap(int century, int year) {
  return year == 0 ? (century % 4 == 0) : (year % 4 == 0);
}

// Months count from 0, so 1 is February. The modulo keeps the index inside the table when the
// guest has stored an odd month: writing month 0 stores 255, which indexes entry 3.
static int rtc_month_length(int month, bool leap) {
  static const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && leap ? 29 : len[month % 12];
}

// One decimal digit per nibble, for values up to 99: 59 becomes 0x59, and from_bcd turns that back
// into 5 * 10 + 9.
static uint8_t to_bcd(uint8_t v) { return (uint8_t)(((v / 10) << 4) | (v % 10)); }
static uint8_t from_bcd(uint8_t v) { return (uint8_t)(((v >> 4) & 15) * 10 + (v & 15)); }

// The zeroed object has m_Control 0, so field writes are ignored until the guest sets the write
// bit. Time does not advance before Set_RTC_Freq has attached a machine and started the job.
static void* RTC_INIT_MMAPI_FUNCTION(const char* name, PropertyList*, InstanceLink*, uint64_t start,
                                     uint64_t end) {
  RTC* r = TYPED_CALLOC(RTC, 1);
  if (!r) return nullptr;
  size_t n = strlen(name ? name : "RTC") + 1;
  r->name = static_cast<char*>(pelko_malloc(n, 1, "char", __FILE__, __LINE__));
  memcpy(r->name, name ? name : "RTC", n);
  r->m_Start = start;
  r->m_End = end;
  return r;
}

// The job goes first because its body uses r. The machine's pointer is cleared only if it still
// names this clock.
static void RTC_QUIT_MMAPI_FUNCTION(void* c) {
  RTC* r = static_cast<RTC*>(c);
  if (!r) return;
  if (r->rtc_job) menv_job_free(r->rtc_job);
  if (r->M && r->M->rtc == r) r->M->rtc = nullptr;
  PELKO_FREE(r->name);
  PELKO_FREE(r);
}

// Each register is one byte wide and the access length is ignored. An illegal offset returns 0
// with the value left unset.
static int RTC_READ_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t* v, int,
                                   uint32_t) {
  RTC* r = static_cast<RTC*>(c);
  if (off >= 8) {
    SIM_ERROR("1: RTC_Read: illegal offset 0x%016lX", (unsigned long)off);
    return 0;
  }
  bool binary = r->m_RegB & RTC_MODE_BINARY;
  auto conv = [binary](uint8_t x) { return binary ? x : to_bcd(x); };
  uint8_t b = 0;
  switch ((int)off) {
    case RTC_REG_CENTURY:
      // The century shares its register with the two control bits: century 20 in BCD with the
      // write bit set reads as 0xA0.
      b = (uint8_t)(r->m_Control | conv(r->m_Century));
      break;
    case RTC_REG_SECOND:
      b = conv(r->m_Second);
      break;
    case RTC_REG_MINUTE:
      b = conv(r->m_Minute);
      break;
    case RTC_REG_HOUR:
      b = conv(r->m_Hour);
      break;
    case RTC_REG_DAY:
      // Weekday, day of month and month are stored from 0 but seen by the guest from 1, hence the
      // + 1 here and the - 1 on writes.
      b = (uint8_t)(conv((uint8_t)(r->m_Day + 1)) | RTC_BATTERY_FLAG);
      break;
    case RTC_REG_DAYMONTH:
      b = conv((uint8_t)(r->m_DayOfMonth + 1));
      break;
    case RTC_REG_MONTH:
      b = conv((uint8_t)(r->m_Month + 1));
      break;
    case RTC_REG_YEAR:
      b = conv(r->m_Year);
      break;
  }
  *v = b;
  return 1;
}

// To set the clock, the guest writes 0x80 to the century register, then the fields, then the
// century again with the write bit clear, which stores it and locks the fields.
static int RTC_WRITE_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t value, int,
                                    uint32_t) {
  RTC* r = static_cast<RTC*>(c);
  if (off >= 8) {
    SIM_ERROR("1: RTC_Write: illegal offset 0x%016lX", (unsigned long)off);
    return 0;
  }
  uint8_t raw = (uint8_t)value;
  bool binary = r->m_RegB & RTC_MODE_BINARY;
  uint8_t x = binary ? raw : from_bcd(raw);
  if (off == RTC_REG_CENTURY) {
    // The control value from before this write decides. After 0x80 has armed the clock, a write of
    // 0x20 in BCD mode stores century 20 and drops m_Control to 0.
    if (r->m_Control == RTC_WRITE) r->m_Century = binary ? raw : from_bcd(raw);
    r->m_Control = raw & 0xC0;
    return 1;
  }
  // The comparison is exact, so having both control bits set does not enable writes. An ignored
  // write still returns 1, as the access itself was handled.
  if (r->m_Control != RTC_WRITE) {
    sim_do_warning(WARN_NORMAL, "RTC_Write: ignoring write to %s with control = %d",
                   rtc_reg_names[off], r->m_Control);
    return 1;
  }
  switch ((int)off) {
    case RTC_REG_SECOND:
      r->m_Second = x;
      break;
    case RTC_REG_MINUTE:
      r->m_Minute = x;
      break;
    case RTC_REG_HOUR:
      r->m_Hour = x;
      break;
    case RTC_REG_DAY:
      r->m_Day = (uint8_t)(x - 1);
      break;
    case RTC_REG_DAYMONTH:
      r->m_DayOfMonth = (uint8_t)(x - 1);
      break;
    case RTC_REG_MONTH:
      r->m_Month = (uint8_t)(x - 1);
      break;
    case RTC_REG_YEAR:
      r->m_Year = x;
      break;
  }
  return 1;
}

// No host address is given out: register values are put together in the read slot, and writes need
// the control check.
static void* RTC_RESOLVE_MMAPI_FUNCTION(MemoryClient*, void*, uint64_t) { return nullptr; }

MMAPIentry_s G_MMAPI_RTC = {MMAPI_VERSION,
                            RTC_INIT_MMAPI_FUNCTION,
                            RTC_QUIT_MMAPI_FUNCTION,
                            RTC_READ_MMAPI_FUNCTION,
                            RTC_WRITE_MMAPI_FUNCTION,
                            nullptr,
                            nullptr,
                            RTC_RESOLVE_MMAPI_FUNCTION};

// Advances the clock by n seconds and carries as far as needed. Set_RTC_Freq must have given the
// fields a valid date for the carries to make sense; the clock job passes 1.
void RTC_Body(RTC* r, int n) {
  if (!r) return;
  if (n > 360) SIM_ERROR("RTC_Body: Why are we advancing clock so much ?");
  r->m_Second = (uint8_t)(r->m_Second + n);
  if (r->m_Second > 59) {
    r->m_Minute = (uint8_t)(r->m_Minute + r->m_Second / 60);
    r->m_Second %= 60;
  }
  // Each pass carries one hour, and continue ends the carry chain at the first field that does not
  // overflow. One second after 23:59:59 on 31 December 1999, day index 31 is no longer below 31,
  // month 12 and year 100 wrap to 0, and the century becomes 20.
  while (r->m_Minute > 59) {
    r->m_Minute = (uint8_t)(r->m_Minute - 60);
    if (++r->m_Hour < 24) continue;
    r->m_Hour = 0;
    r->m_Day = (uint8_t)((r->m_Day + 1) % 7);
    r->m_DayOfMonth++;
    if (r->m_DayOfMonth < rtc_month_length(r->m_Month, rtc_leap(r->m_Century, r->m_Year))) continue;
    r->m_DayOfMonth = 0;
    if (++r->m_Month < 12) continue;
    r->m_Month = 0;
    if (++r->m_Year < 100) continue;
    r->m_Year = 0;
    r->m_Century++;
  }
}

// Base-clock cycles per clock second; never 0, so the job always waits.
static uint64_t rtc_interval(RTC* r) {
  uint64_t f = GenericMachine_Base_Frequency(r->M);
  // A positive rtc_speedup in the machine overrides the default; a larger speed gives a shorter
  // interval and a faster clock.
  uint64_t speed = r->M && r->M->rtc_speedup > 0 ? (uint64_t)r->M->rtc_speedup : RTC_SPEEDUP;
  uint64_t i = f / speed;
  return i ? i : 1;
}

// Runs until RTC_QUIT_MMAPI_FUNCTION frees the job. The interval is worked out anew for each
// second, so a changed base frequency or speedup takes effect after the current wait.
static void rtc_job_body(void* arg) {
  RTC* r = static_cast<RTC*>(arg);
  for (;;) {
    r->one_second_interval = rtc_interval(r);
    // The interval counts base-clock cycles, and the time domain's scale turns it into simulator
    // ticks.
    menv_delay_ticks(r->one_second_interval * (r->M ? TD_scale(r->M->base_td) : 1));
    RTC_Body(r, 1);
  }
}

// Loads the date from the machine's base time and starts the clock job. A later call sets the date
// again but keeps the existing job.
void Set_RTC_Freq(RTC* r, GenericMachine* M) {
  if (!r) return;
  r->M = M;
  uint64_t f = GenericMachine_Base_Frequency(M);
  if (f < RTC_MINIMUM_BASE_HZ)
    SIM_ERROR("RTC: base clock of %lu Hz is below %lu Hz; the clock advances once per cycle",
              (unsigned long)f, (unsigned long)RTC_MINIMUM_BASE_HZ);
  r->one_second_interval = rtc_interval(r);
  int64_t t = M ? (int64_t)M->rtc_base_time : 0;
  if (t < 0) t = 0;
  // The base time counts seconds from 1 January 1970. For 1000000000 this gives 11574 days and
  // 6400 seconds, which is 1:46:40.
  int64_t days = t / 86400, s = t - days * 86400;
  r->m_Hour = (uint8_t)(s / 3600);
  r->m_Minute = (uint8_t)((s % 3600) / 60);
  r->m_Second = (uint8_t)(s % 60);
  // Day 0 was a Thursday, which is 4 with Sunday as 0. For day 11574, 11574 % 7 = 3, and (3 + 4) %
  // 7 = 0, a Sunday.
  r->m_Day = (uint8_t)((days % 7 + 4) % 7);
  int century = 19, year = 70;
  // Takes off whole years and then whole months; what is left is the day of the month from 0. Day
  // 11574 leaves 251 in 2001, then 8 in month 8, which is 9 September.
  while (days >= (rtc_leap(century, year) ? 366 : 365)) {
    days -= rtc_leap(century, year) ? 366 : 365;
    if (++year > 99) {
      year = 0;
      century++;
    }
  }
  int month = 0;
  while (days >= rtc_month_length(month, rtc_leap(century, year))) {
    days -= rtc_month_length(month, rtc_leap(century, year));
    month++;
  }
  r->m_Century = (uint8_t)century;
  r->m_Year = (uint8_t)year;
  r->m_Month = (uint8_t)month;
  r->m_DayOfMonth = (uint8_t)days;
  SIM_PRINT("Set RTC to %d:%d:%d of %d/%d/%d\n", r->m_Hour, r->m_Minute, r->m_Second,
            r->m_Month + 1, r->m_DayOfMonth + 1, century * 100 + year);
  // Clearing m_RegB selects BCD for the registers.
  r->m_RegA = r->m_RegB = r->m_RegC = r->m_RegD = r->m_WrapCtl = 0;
  // Without a simulator the date is set but no job moves it forward.
  if (!r->rtc_job && M && M->sim) r->rtc_job = menv_job_new(M->sim, "rtc", rtc_job_body, r);
}
