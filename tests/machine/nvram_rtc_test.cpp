// The NVRAM image and the real-time clock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fake_env.h"
#include "machine/nvram_rtc.h"

namespace {

// The tag keeps the tests' files apart and the process id keeps concurrent runs apart. A leftover
// of the same name is deleted first, so the next pontiv_nvram_open has to create and format the
// image.
std::string temp_path(const char* tag) {
  char buf[128];
  snprintf(buf, sizeof buf, "/tmp/quendalor_nvram_%s_%d.bin", tag, (int)getpid());
  unlink(buf);
  return buf;
}

// Reads the file itself, not the in-memory image, so a test can compare the two. A file that can't
// be opened gives an empty vector, so callers that index the result need the file to exist.
std::vector<uint8_t> file_bytes(const std::string& p) {
  std::vector<uint8_t> b;
  FILE* f = fopen(p.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
  fclose(f);
  return b;
}

TEST(Nvram, NewImageHasTheStandardPartitions) {
  std::string p = temp_path("new");
  pontiv_nvram* nv = pontiv_nvram_open(p.c_str(), PONTIV_NVRAM_SIZE);
  ASSERT_NE(nv, nullptr);
  // Bytes 2 and 3 hold the length in 16-byte units: 0x0017 is 23 units, or 368 bytes, which is
  // where the next header is expected below. Byte 1 is the checksum: the other 15 bytes add up to
  // 0x310, and folding the carry back in gives 0x10 + 3 = 0x13.
  const uint8_t common[16] = {0x70, 0x13, 0x00, 0x17, 'c', 'o', 'm', 'm',
                              'o',  'n',  0,    0,    0,   0,   0,   0};
  EXPECT_EQ(memcmp(nv->image, common, 16), 0);
  const uint8_t free_hdr[16] = {0x7F, 0x20, 0x1D, 0xE9, 'w', 'w', 'w', 'w',
                                'w',  'w',  'w',  'w',  'w', 'w', 'w', 'w'};
  EXPECT_EQ(memcmp(nv->image + 368, free_hdr, 16), 0);
  EXPECT_EQ(nv->image[16], 'a');
  EXPECT_STREQ(reinterpret_cast<char*>(nv->image + 16), "auto-boot?=true");
  // The 15 characters start at 346 and the string must end at 361, so this variable is present
  // with an empty value.
  EXPECT_STREQ(reinterpret_cast<char*>(nv->image + 361 - strlen("reboot-command=")),
               "reboot-command=");
  EXPECT_EQ(nv->image[361], 0);
  EXPECT_EQ(nvram_header_checksum(nv->image), 0x13);
  // The file was made by this run, for this user only.
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, PONTIV_NVRAM_SIZE);
  // Starts non-zero so that the read past the end is seen to store 0 as well as return 0.
  uint8_t b = 9;
  EXPECT_EQ(pontiv_nvram_read(nv, &b, PONTIV_NVRAM_SIZE), 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(pontiv_nvram_read(nv, &b, PONTIV_NVRAM_SIZE - 1), 1);
  EXPECT_EQ(pontiv_nvram_read(nv, &b, -1), 0);
  EXPECT_EQ(pontiv_nvram_write(nv, 0x42, 100), 1);
  EXPECT_EQ(pontiv_nvram_write(nv, 0x42, PONTIV_NVRAM_SIZE), 0);
  pontiv_nvram_read(nv, &b, 100);
  EXPECT_EQ(b, 0x42);
  EXPECT_EQ(file_bytes(p)[100], (uint8_t) "l"[0]);  // changes stay in memory
  EXPECT_EQ(file_bytes(p)[0], 0x70);                // the file itself holds the formatted image
  // This open created the file, so closing deletes it; an image that already existed is kept, as
  // the next test checks.
  pontiv_nvram_close(nv);
  EXPECT_NE(access(p.c_str(), F_OK), 0);
}

TEST(Nvram, ExistingImagesAreCheckedAndKept) {
  std::string p = temp_path("old"), scratch = temp_path("scratch");
  // A valid image made by another run is used and left in place.
  pontiv_nvram* first = pontiv_nvram_open(scratch.c_str(), PONTIV_NVRAM_SIZE);
  ASSERT_NE(first, nullptr);
  close(open(p.c_str(), O_WRONLY | O_CREAT, 0600));
  // Must come before the close, which ends the use of first and deletes its scratch file.
  pontiv_nvram_copy(first, p.c_str());  // the formatted image, written out
  pontiv_nvram_close(first);
  EXPECT_NE(access(scratch.c_str(), F_OK), 0);
  pontiv_nvram* again = pontiv_nvram_open(p.c_str(), PONTIV_NVRAM_SIZE);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->image[0], 0x70);
  pontiv_nvram_close(again);
  EXPECT_EQ(access(p.c_str(), F_OK), 0);
  // A short file, or one with a broken header, is not used and not removed.
  truncate(p.c_str(), 100);
  {
    MessageCapture cap;
    EXPECT_EQ(pontiv_nvram_open(p.c_str(), PONTIV_NVRAM_SIZE), nullptr);
    EXPECT_TRUE(cap.has("is not an NVRAM image"));
  }
  // Growing the file back restores the right length, so the refusal below comes from the contents
  // and not from the size check.
  truncate(p.c_str(), PONTIV_NVRAM_SIZE);
  {
    int fd = open(p.c_str(), O_WRONLY);
    const char zeros[16] = {};
    ASSERT_EQ(pwrite(fd, zeros, 16, 0), 16);  // no partition header
    close(fd);
  }
  EXPECT_EQ(pontiv_nvram_open(p.c_str(), PONTIV_NVRAM_SIZE), nullptr);
  EXPECT_EQ(access(p.c_str(), F_OK), 0);
  // The name must be free, since symlink fails on an existing path.
  unlink(p.c_str());
  // A link planted in the path is not followed.
  symlink("/tmp/quendalor_nvram_target_does_not_exist", p.c_str());
  EXPECT_EQ(pontiv_nvram_open(p.c_str(), PONTIV_NVRAM_SIZE), nullptr);
  // Opening through the dangling link with creation allowed would have made the target, so its
  // absence shows the link was not followed.
  EXPECT_NE(access("/tmp/quendalor_nvram_target_does_not_exist", F_OK), 0);
  unlink(p.c_str());
}

// The image is the machine's own copy: a file cut short, or emptied, while the
// machine runs changes nothing the guest reads (a mapping of the file would
// fault the host on the first page past the new end).
TEST(Nvram, ImageOutlivesItsFileBeingCut) {
  std::string p = temp_path("cut");
  pontiv_nvram* nv = pontiv_nvram_open(p.c_str(), PONTIV_NVRAM_SIZE);
  ASSERT_NE(nv, nullptr);
  ASSERT_EQ(truncate(p.c_str(), 0), 0);
  uint8_t b = 0;
  // Had the image followed the cut file, no formatted bytes would be left; a non-zero sum shows
  // they are still there.
  unsigned sum = 0;
  for (int i = 0; i < PONTIV_NVRAM_SIZE; i++) {
    ASSERT_EQ(pontiv_nvram_read(nv, &b, i), 1);
    sum += b;
  }
  EXPECT_NE(sum, 0u);
  EXPECT_EQ(pontiv_nvram_write(nv, 0x42, PONTIV_NVRAM_SIZE - 1), 1);
  pontiv_nvram_read(nv, &b, PONTIV_NVRAM_SIZE - 1);
  EXPECT_EQ(b, 0x42);
  pontiv_nvram_close(nv);
}

// Fixture with a 2 GHz base clock and one RTC device. Tests change M first and then call set(),
// which hands M to the clock; reg() reads one register by its index, not by its address in the
// 0x1000 range.
struct Clock : ::testing::Test {
  GenericMachine M{};
  RTC* rtc = nullptr;
  MMAPI_Status st{};
  void SetUp() override {
    M.rtc_speedup = RTC_SPEEDUP;
    M.base_freq_spec.absolute = 1;
    M.base_freq_spec.frequency = 2000000000;
    rtc = static_cast<RTC*>(G_MMAPI_RTC.init("RTC", nullptr, nullptr, 0x1000, 0x1007));
  }
  void TearDown() override { G_MMAPI_RTC.quit(rtc); }
  uint8_t reg(int i) {
    uint64_t v = 0;
    EXPECT_EQ(G_MMAPI_RTC.read(&st, rtc, (uint64_t)i, &v, 1, 0), 1);
    return (uint8_t)v;
  }
  void set(time_t t) {
    M.rtc_base_time = t;
    Set_RTC_Freq(rtc, &M);
  }
};

TEST_F(Clock, StartsAtTheMachinesBaseTime) {
  MessageCapture cap;
  set(RTC_BASE_TIME_DEFAULT);
  EXPECT_TRUE(cap.has("Set RTC to 22:26:59 of 6/13/2002"));
  // Registers hold two decimal digits per byte, so 22:26:59 reads as 0x59, 0x26, 0x22 in registers
  // 1 to 3. Month and day are kept from zero inside the clock but read from one: 5 gives 0x06 and
  // 12 gives 0x13.
  const uint8_t want[8] = {0x20, 0x59, 0x26, 0x22, 0x85, 0x13, 0x06, 0x02};
  for (int i = 0; i < 8; i++) EXPECT_EQ(reg(i), want[i]) << i;
  EXPECT_EQ(rtc->one_second_interval, 2000000u);
  uint64_t v;
  EXPECT_EQ(G_MMAPI_RTC.read(&st, rtc, 8, &v, 1, 0), 0);
}

// The clock's calendar agrees with the host's for dates across leap years.
TEST_F(Clock, CalendarMatchesTheHost) {
  // 2000 is a leap year and 2100 is not, and one second after the 2038 entry no longer fits a
  // signed 32-bit time.
  const char* dates[] = {"1970-01-01 00:00:00", "1972-02-29 12:00:00", "1999-12-31 23:59:59",
                         "2000-02-29 06:30:00", "2000-03-01 00:00:00", "2001-02-28 23:59:59",
                         "2004-12-31 10:11:12", "2038-01-19 03:14:07", "2099-12-31 23:59:59",
                         "2100-03-01 00:00:00"};
  for (const char* d : dates) {
    struct tm tm {};
    strptime(d, "%Y-%m-%d %H:%M:%S", &tm);
    // timegm takes the fields as UTC, so the host's time zone can't shift the expected date.
    time_t t = timegm(&tm);
    struct tm g;
    gmtime_r(&t, &g);
    set(t);
    EXPECT_EQ(rtc->m_Century * 100 + rtc->m_Year, g.tm_year + 1900) << d;
    EXPECT_EQ(rtc->m_Month, g.tm_mon) << d;
    EXPECT_EQ(rtc->m_DayOfMonth + 1, g.tm_mday) << d;
    EXPECT_EQ(rtc->m_Day, g.tm_wday) << d;
    EXPECT_EQ(rtc->m_Hour, g.tm_hour) << d;
    EXPECT_EQ(rtc->m_Minute, g.tm_min) << d;
    EXPECT_EQ(rtc->m_Second, g.tm_sec) << d;
    // One second later, by the clock and by the host.
    RTC_Body(rtc, 1);
    t += 1;
    gmtime_r(&t, &g);
    // The added second must carry through every field: 1999-12-31 23:59:59 becomes 2000-01-01
    // 00:00:00, which changes the century too.
    EXPECT_EQ(rtc->m_Century * 100 + rtc->m_Year, g.tm_year + 1900) << d;
    EXPECT_EQ(rtc->m_Month, g.tm_mon) << d;
    EXPECT_EQ(rtc->m_DayOfMonth + 1, g.tm_mday) << d;
    EXPECT_EQ(rtc->m_Day, g.tm_wday) << d;
    EXPECT_EQ(rtc->m_Hour * 3600 + rtc->m_Minute * 60 + rtc->m_Second,
              g.tm_hour * 3600 + g.tm_min * 60 + g.tm_sec)
        << d;
  }
}

TEST_F(Clock, WritesNeedTheWriteControlState) {
  set(RTC_BASE_TIME_DEFAULT);
  MessageCapture cap;
  G_MMAPI_RTC.write(&st, rtc, 3, 0x15, 1, 0);
  EXPECT_EQ(rtc->m_Hour, 22);
  // With writes still locked, 0x80 in register 0 acts as the control that unlocks them, so the
  // same hour write now succeeds. 0x15 is stored as decimal 15, not 21.
  G_MMAPI_RTC.write(&st, rtc, 0, 0x80, 1, 0);
  G_MMAPI_RTC.write(&st, rtc, 3, 0x15, 1, 0);
  EXPECT_EQ(rtc->m_Hour, 15);
  // Once unlocked, the same byte to register 0 is data and sets the century to 80.
  G_MMAPI_RTC.write(&st, rtc, 0, 0x80, 1, 0);
  EXPECT_EQ(rtc->m_Century, 80);
  EXPECT_EQ(G_MMAPI_RTC.write(&st, rtc, 9, 0, 1, 0), 0);
}

TEST_F(Clock, SlowBaseClocksStillWaitBetweenSeconds) {
  // At 2 GHz the interval is 2000000, a thousandth of the frequency. The same division gives 0 for
  // 10 Hz, so the interval is held at 1 and a warning is printed.
  M.base_freq_spec.frequency = 10;
  MessageCapture cap;
  set(0);
  EXPECT_EQ(rtc->one_second_interval, 1u);
  EXPECT_TRUE(cap.has("below 1000 Hz"));
}

}  // namespace
