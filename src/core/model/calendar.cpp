#include "core/model/calendar.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/base/log.h"
#include "core/base/text.h"
#include "core/model/date_time_parser.h"

namespace kv {

std::tm localTime(Stamp stamp) {
  std::tm tm{};
  std::time_t t = stamp;
  localtime_r(&t, &tm);
  return tm;
}

bool pinLocalTimeZone(const char* systemZoneFile) {
  if (std::getenv("TZ")) return false;
  const std::string zone = std::string(":") + systemZoneFile;
  if (setenv("TZ", zone.c_str(), 1) != 0) return false;
  tzset();
  return true;
}

namespace {

Stamp stampFromTm(std::tm tm) {
  tm.tm_isdst = -1;
  tm.tm_wday = 0;
  tm.tm_yday = 0;
  std::time_t t = std::mktime(&tm);
  // A stamp is 32 bits: a date beyond its range is as unconvertible as one mktime refuses.
  if (t < INT32_MIN || t > INT32_MAX) return -1;
  return static_cast<Stamp>(t);
}

}  // namespace

Stamp makeStamp(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return stampFromTm(tm);
}

Stamp createStartStamp(Stamp stamp, int period) {
  std::tm tm = localTime(stamp);
  switch (period) {
    case PeriodDay:
      break;
    case PeriodMonth:
      tm.tm_mday = 1;
      break;
    case PeriodYear:
      tm.tm_mday = 1;
      tm.tm_mon = 0;
      break;
    default:
      KV_LOG_MSG("createStartStamp: WARNING UNHANDLED CASE !!!");
      return stampFromTm(tm);
  }
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  return stampFromTm(tm);
}

Stamp createEndStamp(Stamp stamp, int period) {
  std::tm tm = localTime(stamp);
  switch (period) {
    case PeriodDay:
      tm.tm_hour = 23;
      tm.tm_min = 59;
      tm.tm_sec = 59;
      break;
    case PeriodMonth:
      tm.tm_mday = daysInMonth(tm.tm_mon, tm.tm_year);
      tm.tm_hour = 23;
      tm.tm_min = 59;
      tm.tm_sec = 59;
      break;
    case PeriodYear:
      // The start of 31 December: a year range holds that day's record but none of its minutes.
      tm.tm_mon = 11;
      tm.tm_mday = 31;
      tm.tm_hour = 0;
      tm.tm_min = 0;
      tm.tm_sec = 0;
      break;
    default:
      KV_LOG_MSG("createEndStamp: WARNING UNHANDLED CASE !!!");
      break;
  }
  return stampFromTm(tm);
}

int daysInMonth(int month, int yearsSince1900) {
  switch (month) {
    case 3: case 5: case 8: case 10:
      return 30;
    case 1: {
      int year = yearsSince1900 + 1900;
      bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      return leap ? 29 : 28;
    }
    default:
      return 31;
  }
}

DateTextFields dateTextFields(std::string_view text, int kind) {
  DateTextFields f;
  size_t firstDot = text.find('.');
  size_t lastDot = text.rfind('.');
  auto after = [&](size_t pos) { return pos == std::string_view::npos ? std::string_view() : text.substr(pos + 1); };

  if (kind == DateYear) {
    f.year = leadingInt(text);
  } else if (kind == DateMonthYear) {
    f.month = leadingInt(text.substr(0, firstDot == std::string_view::npos ? text.size() : firstDot));
    f.year = leadingInt(after(lastDot));
  } else {
    f.day = leadingInt(text.substr(0, firstDot == std::string_view::npos ? text.size() : firstDot));
    // The month is the text between the first and the last ".".
    f.month = (firstDot != std::string_view::npos && lastDot > firstDot)
                  ? leadingInt(text.substr(firstDot + 1, lastDot - firstDot - 1))
                  : 0;
    f.year = leadingInt(after(lastDot));
    if (kind == DateTime) {
      size_t blank = text.find(' ');
      size_t firstColon = text.find(':');
      size_t lastColon = text.rfind(':');
      if (blank != std::string_view::npos) f.hour = leadingInt(text.substr(blank));
      f.minute = leadingInt(after(firstColon));
      f.second = leadingInt(after(lastColon));
    }
  }
  if (f.year >= 90 && f.year <= 99) f.year += 1900;
  else if (f.year <= 199) f.year += 2000;
  return f;
}

Stamp parseDateText(std::string_view text, int kind) {
  const DateTextFields f = dateTextFields(text, kind);
  Stamp s = makeStamp(f.year, f.month, f.day, f.hour, f.minute, f.second);
  return s == -1 ? 0 : s;
}

std::string formatStamp(Stamp stamp, int kind) {
  std::tm tm = localTime(stamp);
  const int year = tm.tm_year + 1900;
  const int yy = year - 2000;
  auto p2 = [](int v) { return zeroPadded(v, 2); };
  switch (kind) {
    case FormatDateTimeLong:
      return p2(tm.tm_mday) + "." + p2(tm.tm_mon + 1) + "." + zeroPadded(year, 4) + " " + p2(tm.tm_hour) + ":" +
             p2(tm.tm_min) + ":" + p2(tm.tm_sec);
    case FormatDateLong:
      return p2(tm.tm_mday) + "." + p2(tm.tm_mon + 1) + "." + zeroPadded(year, 4);
    case FormatMonthLong:
      return p2(tm.tm_mon + 1) + "." + zeroPadded(year, 4);
    case FormatDateShort:
      return p2(tm.tm_mday) + "." + p2(tm.tm_mon + 1) + "." + p2(yy);
    case FormatDateTimeShort:
      return p2(tm.tm_mday) + "." + p2(tm.tm_mon + 1) + "." + p2(yy) + " " + p2(tm.tm_hour) + ":" + p2(tm.tm_min) +
             ":" + p2(tm.tm_sec);
    case FormatCompact:
      return p2(yy) + p2(tm.tm_mon + 1) + p2(tm.tm_mday);
    default:
      return std::string();
  }
}

}  // namespace kv
