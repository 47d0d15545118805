/*
 * Converts date texts and date fields to stamps, skipping the calendar conversion while the day
 * stays the same. Both entry points test sameDay first and, on a miss, let remember decide whether
 * the new day may serve later calls.
 */
#include "core/model/date_time_parser.h"

namespace kv {

Stamp DateTimeParser::parse(std::string_view text) {
  const DateTextFields f = dateTextFields(text, DateTime);
  const bool usualTime = f.hour >= 0 && f.hour <= 23 && f.minute >= 0 && f.minute <= 59 && f.second >= 0 &&
                         f.second <= 59;
  // With the day remembered, 13:05:09 is midnight_ + 46800 + 300 + 9.
  if (f.ok && usualTime && sameDay(f)) return midnight_ + f.hour * 3600 + f.minute * 60 + f.second;
  Stamp s = 0;
  if (!parseDateTextChecked(text, DateTime, s)) return -1;
  if (f.ok && usualTime) remember(f);
  return s;
}

Stamp DateTimeParser::stamp(int year, int month, int day, int hour, int minute, int second) {
  DateTextFields f;
  f.year = year;
  f.month = month;
  f.day = day;
  if (!sameDay(f)) {
    remember(f);
    if (!valid_) return makeStamp(year, month, day, hour, minute, second);
  }
  return midnight_ + hour * 3600 + minute * 60 + second;
}

void DateTimeParser::remember(const DateTextFields& f) {
  // Cleared first, so each early return below leaves no day remembered and sameDay fails until a
  // later call succeeds.
  valid_ = false;
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.month - 1, f.year - 1900)) return;
  const Stamp midnight = makeStamp(f.year, f.month, f.day);
  const Stamp next = makeStamp(f.year, f.month, f.day + 1);
  // A day of 23 hours gives 82800 here and is not remembered.
  if (midnight == -1 || next == -1 || next - midnight != 86400) return;
  // The same offset from UTC at both ends of the day: no change of the clock in between.
  if (localTime(midnight).tm_gmtoff != localTime(next - 1).tm_gmtoff) return;
  year_ = f.year;
  month_ = f.month;
  day_ = f.day;
  midnight_ = midnight;
  valid_ = true;
}

}  // namespace kv
