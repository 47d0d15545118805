#include "core/model/calendar.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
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

std::tm LocalClock::at(Stamp stamp) {
  const int64_t t = stamp;
  if (even_ && t >= midnight_ && t < midnight_ + 86400) {
    std::tm tm = date_;
    const int64_t s = t - midnight_;
    tm.tm_hour = static_cast<int>(s / 3600);
    tm.tm_min = static_cast<int>(s / 60 % 60);
    tm.tm_sec = static_cast<int>(s % 60);
    return tm;
  }
  const std::tm tm = localTime(stamp);
  midnight_ = t - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  even_ = false;
  if (midnight_ >= std::numeric_limits<Stamp>::min() && midnight_ + 86399 <= std::numeric_limits<Stamp>::max()) {
    const std::tm first = localTime(static_cast<Stamp>(midnight_));
    const std::tm last = localTime(static_cast<Stamp>(midnight_ + 86399));
    even_ = first.tm_mday == tm.tm_mday && first.tm_hour == 0 && first.tm_min == 0 && first.tm_sec == 0 &&
            last.tm_mday == tm.tm_mday && last.tm_hour == 23 && last.tm_min == 59 && last.tm_sec == 59 &&
            first.tm_gmtoff == last.tm_gmtoff;
  }
  date_ = tm;
  return tm;
}

bool pinLocalTimeZone(const char* systemZoneFile) {
  if (std::getenv("TZ")) return false;
  const std::string zone = std::string(":") + systemZoneFile;
  if (setenv("TZ", zone.c_str(), 1) != 0) return false;
  tzset();
  return true;
}

// Days from 1 January 1970 to the given day of the proleptic Gregorian calendar (month 1..12).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

namespace {

enum class Range { Refuse, Clamp };

// The local clock's offset from UTC at a moment (0 where the C library cannot tell).
int64_t offsetAt(int64_t t) {
  std::tm tm{};
  const std::time_t tt = static_cast<std::time_t>(t);
  if (!localtime_r(&tt, &tm)) return 0;
  return tm.tm_gmtoff;
}

}  // namespace

int64_t momentOfLocalTime(int64_t local) {
  // The offsets in force a day before and a day after the wall-clock time (no zone is more than
  // 15 hours off UTC, so these lie on either side of it), and those they lead to.
  int64_t candidates[4];
  candidates[0] = offsetAt(local - 86400);
  candidates[1] = offsetAt(local + 86400);
  // Most times: the same offset before and after, and it holds at the moment itself.
  if (candidates[0] == candidates[1] && offsetAt(local - candidates[0]) == candidates[0]) return local - candidates[0];
  candidates[2] = offsetAt(local - candidates[0]);
  candidates[3] = offsetAt(local - candidates[1]);
  bool found = false;
  int64_t first = 0;
  int64_t largest = candidates[0];
  for (int64_t offset : candidates) {
    if (offset > largest) largest = offset;
    const int64_t t = local - offset;
    if (offsetAt(t) != offset) continue;
    // A time the clock shows twice (the hour repeated when it is put back): the first instance.
    if (!found || t < first) first = t;
    found = true;
  }
  if (found) return first;
  // A time the clock skips (put forward): read with the offset in force before the change, so
  // 02:30 on the spring day is the moment a clock not yet put forward shows 02:30 (03:30 after).
  return local - offsetAt(local - largest);
}

namespace {

Stamp stampFromTm(std::tm tm, Range range = Range::Refuse) {
  // Fields out of their usual range carry over as the clock would count them (day 32 of
  // January is 1 February, hour 24 is the next day's midnight).
  int64_t month0 = tm.tm_mon;
  const int64_t carry = month0 >= 0 ? month0 / 12 : -((-month0 + 11) / 12);
  const int64_t year = int64_t{tm.tm_year} + 1900 + carry;
  month0 -= carry * 12;
  const int64_t local = (daysFromCivil(year, month0 + 1, 1) + int64_t{tm.tm_mday} - 1) * 86400 +
                        int64_t{tm.tm_hour} * 3600 + int64_t{tm.tm_min} * 60 + tm.tm_sec;
  const int64_t t = momentOfLocalTime(local);
  // A period bound beyond the 32-bit range is the last (first) second a stamp can hold, so the
  // periods at the calendar's limits are not empty.
  if (range == Range::Clamp) {
    if (t > INT32_MAX) return INT32_MAX;
    if (t < INT32_MIN) return INT32_MIN;
  }
  // A stamp is 32 bits: a date beyond its range cannot become one.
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
  return stampFromTm(tm, Range::Clamp);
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
      return stampFromTm(tm);
  }
  return stampFromTm(tm, Range::Clamp);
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

namespace {

// The parts of a date text, read in 64 bits so that no text, however extreme, overflows.
struct DateParts {
  int64_t day = 1, month = 1, year = 0, hour = 0, minute = 0, second = 0;
  bool numbers = true;  // every date part the kind has holds a number
};

DateParts splitDateText(std::string_view text, int kind) {
  DateParts p;
  size_t firstDot = text.find('.');
  size_t lastDot = text.rfind('.');
  auto after = [&](size_t pos) { return pos == std::string_view::npos ? std::string_view() : text.substr(pos + 1); };
  auto part = [&p](std::string_view t) {
    if (!holdsLeadingNumber(t)) p.numbers = false;
    return leadingInt64(t);
  };

  if (kind == DateYear) {
    p.year = part(text);
  } else if (kind == DateMonthYear) {
    p.month = part(text.substr(0, firstDot == std::string_view::npos ? text.size() : firstDot));
    p.year = part(after(lastDot));
  } else {
    p.day = part(text.substr(0, firstDot == std::string_view::npos ? text.size() : firstDot));
    // The month is the text between the first and the last ".".
    if (firstDot != std::string_view::npos && lastDot > firstDot) {
      p.month = part(text.substr(firstDot + 1, lastDot - firstDot - 1));
    } else {
      p.month = 0;
      p.numbers = false;
    }
    p.year = part(after(lastDot));
    if (kind == DateTime) {
      size_t blank = text.find(' ');
      size_t firstColon = text.find(':');
      size_t lastColon = text.rfind(':');
      if (blank != std::string_view::npos) p.hour = leadingInt64(text.substr(blank));
      p.minute = leadingInt64(after(firstColon));
      p.second = leadingInt64(after(lastColon));
    }
  }
  if (p.year >= 90 && p.year <= 99) p.year += 1900;
  else if (p.year <= 199) p.year += 2000;
  return p;
}

// The stamp of the parts; -1 when they name no time a stamp can hold.
Stamp stampOfParts(DateParts p) {
  // Months beyond 12 carry into the year here; what is left for the conversion is small. The parts may be
  // anywhere in 64 bits (a number too long for them saturates), so the carry is reckoned in 128.
  __extension__ typedef __int128 Wide;
  Wide month0 = static_cast<Wide>(p.month) - 1;
  const Wide carry = month0 >= 0 ? month0 / 12 : -((-month0 + 11) / 12);
  const Wide year = static_cast<Wide>(p.year) + carry;
  month0 -= carry * 12;
  if (year < 1000 || year > 3000) return -1;
  p.year = static_cast<int64_t>(year);
  // A stamp spans 1901 to 2038: anything far beyond cannot become one, whatever the days add.
  constexpr int64_t kDays = 1000000, kSeconds = 100000000;
  if (p.day < -kDays || p.day > kDays || p.hour < -kSeconds ||
      p.hour > kSeconds || p.minute < -kSeconds || p.minute > kSeconds || p.second < -kSeconds ||
      p.second > kSeconds)
    return -1;
  std::tm tm{};
  tm.tm_year = static_cast<int>(p.year - 1900);
  tm.tm_mon = static_cast<int>(month0);
  tm.tm_mday = static_cast<int>(p.day);
  tm.tm_hour = static_cast<int>(p.hour);
  tm.tm_min = static_cast<int>(p.minute);
  tm.tm_sec = static_cast<int>(p.second);
  return stampFromTm(tm);
}

}  // namespace

DateTextFields dateTextFields(std::string_view text, int kind) {
  // The usual form of the data files, "DD.MM.YY HH:MM:SS" with every digit in place, read at once:
  // what splitDateText makes of it.
  if (kind == DateTime && text.size() == 17 && text[2] == '.' && text[5] == '.' && text[8] == ' ' &&
      text[11] == ':' && text[14] == ':') {
    auto two = [&text](size_t at) {
      const unsigned a = static_cast<unsigned char>(text[at]) - '0', b = static_cast<unsigned char>(text[at + 1]) - '0';
      return a < 10 && b < 10 ? static_cast<int>(a * 10 + b) : -1;
    };
    const int day = two(0), month = two(3), year = two(6), hour = two(9), minute = two(12), second = two(15);
    if ((day | month | year | hour | minute | second) >= 0)
      return DateTextFields{year >= 90 ? 1900 + year : 2000 + year, month, day, hour, minute, second, true};
  }
  const DateParts p = splitDateText(text, kind);
  DateTextFields f;
  constexpr int64_t kLimit = 1000000000;
  auto fits = [](int64_t v) { return v >= -kLimit && v <= kLimit; };
  f.ok = p.numbers && fits(p.year) && fits(p.month) && fits(p.day) && fits(p.hour) && fits(p.minute) &&
         fits(p.second);
  if (!f.ok) return f;
  f.year = static_cast<int>(p.year);
  f.month = static_cast<int>(p.month);
  f.day = static_cast<int>(p.day);
  f.hour = static_cast<int>(p.hour);
  f.minute = static_cast<int>(p.minute);
  f.second = static_cast<int>(p.second);
  return f;
}

Stamp parseDateText(std::string_view text, int kind) {
  Stamp s = stampOfParts(splitDateText(text, kind));
  return s == -1 ? 0 : s;
}

bool parseDateTextChecked(std::string_view text, int kind, Stamp& stamp) {
  DateParts p = splitDateText(text, kind);
  if (!p.numbers) return false;
  Stamp s = stampOfParts(p);
  if (s == -1) return false;
  stamp = s;
  return true;
}

namespace {

// zeroPadded(v, width) appended.
void appendPadded(std::string& out, int v, int width) {
  if (v < 0 || (width == 2 && v > 99) || (width == 4 && v > 9999)) {
    out += zeroPadded(v, width);
    return;
  }
  if (width == 4) {
    out += static_cast<char>('0' + v / 1000);
    out += static_cast<char>('0' + v / 100 % 10);
  }
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

void appendStamp(std::string& out, const std::tm& tm, int kind) {
  const int year = tm.tm_year + 1900;
  const int yy = year - 2000;
  auto date = [&](bool longYear) {
    appendPadded(out, tm.tm_mday, 2);
    out += '.';
    appendPadded(out, tm.tm_mon + 1, 2);
    out += '.';
    appendPadded(out, longYear ? year : yy, longYear ? 4 : 2);
  };
  auto time = [&] {
    out += ' ';
    appendPadded(out, tm.tm_hour, 2);
    out += ':';
    appendPadded(out, tm.tm_min, 2);
    out += ':';
    appendPadded(out, tm.tm_sec, 2);
  };
  switch (kind) {
    case FormatDateTimeLong: date(true); time(); break;
    case FormatDateLong: date(true); break;
    case FormatMonthLong:
      appendPadded(out, tm.tm_mon + 1, 2);
      out += '.';
      appendPadded(out, year, 4);
      break;
    case FormatDateShort: date(false); break;
    case FormatDateTimeShort: date(false); time(); break;
    case FormatCompact:
      appendPadded(out, yy, 2);
      appendPadded(out, tm.tm_mon + 1, 2);
      appendPadded(out, tm.tm_mday, 2);
      break;
    default: break;
  }
}

std::string formatStamp(Stamp stamp, int kind) {
  std::string text;
  appendStamp(text, localTime(stamp), kind);
  return text;
}

bool isDayDateText(std::string_view text) {
  const std::string trimmed = trimBlanks(std::string(text));
  Fields parts(trimmed, '.');
  if (parts.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (parts[i].empty()) return false;
    for (char c : parts[i])
      if (c < '0' || c > '9') return false;
  }
  if (parts[0].size() > 2 || parts[1].size() > 2 || (parts[2].size() != 2 && parts[2].size() != 4)) return false;
  const int day = parts.intAt(0), month = parts.intAt(1);
  int year = parts.intAt(2);
  if (parts[2].size() == 2) year += year >= 90 ? 1900 : 2000;  // the window of the date texts
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(month - 1, year - 1900)) return false;
  return makeStamp(year, month, day) != -1;
}

}  // namespace kv
