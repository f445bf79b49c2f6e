// The machine's NVRAM image and its memory-mapped real-time clock.
#pragma once

#include <cstdint>
#include <ctime>

#include "machine/memory_map.h"

struct GenericMachine;
typedef struct job_struct job_s;  // tsim/tsim.h

struct pontiv_nvram {
  int fd;
  uint8_t* image;
  char* path;
  int size;
  int32_t created;  // this run created the file and removes it at close
};

constexpr int PONTIV_NVRAM_SIZE = 0x1E000;

struct RTC {
  GenericMachine* M;
  char* name;
  uint64_t m_Start, m_End;
  uint64_t one_second_interval;
  uint8_t m_Control;
  uint8_t m_Second;
  uint8_t m_SecAlarm;
  uint8_t m_Minute;
  uint8_t m_MinAlarm;
  uint8_t m_Hour;
  uint8_t m_HourAlarm;
  uint8_t m_Day;
  uint8_t m_DayOfMonth;
  uint8_t m_Month;
  uint8_t m_Year;
  uint8_t m_Century;
  uint8_t m_RegA, m_RegB, m_RegC, m_RegD;
  uint8_t m_WrapCtl;
  job_s* rtc_job;
};

enum : uint8_t {
  RTC_WRITE = 0x80,
  RTC_READ = 0x40,
  RTC_MODE_BINARY = 0x04,
  RTC_BATTERY_FLAG = 0x80
};
enum : int {
  RTC_REG_CENTURY = 0,
  RTC_REG_SECOND = 1,
  RTC_REG_MINUTE = 2,
  RTC_REG_HOUR = 3,
  RTC_REG_DAY = 4,
  RTC_REG_DAYMONTH = 5,
  RTC_REG_MONTH = 6,
  RTC_REG_YEAR = 7,
};
// Base clocks below this give the clock job no time between its seconds.
constexpr uint64_t RTC_MINIMUM_BASE_HZ = 1000;

extern "C" {
pontiv_nvram* pontiv_nvram_open(const char* path, int size);
int pontiv_nvram_read(pontiv_nvram* nv, uint8_t* byte, int index);
int pontiv_nvram_write(pontiv_nvram* nv, uint8_t byte, int index);
void pontiv_nvram_close(pontiv_nvram* nv);
void pontiv_nvram_copy(pontiv_nvram* nv, const char* path);
void write_new_nvram_file(uint8_t* image, int size);
uint8_t nvram_header_checksum(const uint8_t header[16]);

extern MMAPIentry_s G_MMAPI_RTC;
void Set_RTC_Freq(RTC* rtc, GenericMachine* M);
void RTC_Body(RTC* rtc, int seconds);
}
