#pragma once
// Reading "DD.MM.YY HH:MM:SS" texts in bulk, as parseDateText(text, DateTime) does, with the last
// day remembered: the lines of a data file come day by day, and within a day without a change of
// the clock a time of day is its local midnight plus the seconds since then. Only the first line
// of a day, a day with a daylight-saving change and fields out of their usual range go through
// the full conversion (makeStamp's rule). One parser per reader (it is not shared between threads).
#include <string_view>

#include "core/model/calendar.h"

namespace kv {

// The numbers of a date text of the given kind, as parseDateText reads them (year with century);
// ok is false when a part holds no number or lies far outside what a stamp can hold.
struct DateTextFields {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool ok = false;
};
DateTextFields dateTextFields(std::string_view text, int kind);

class DateTimeParser {
 public:
  // The same stamp as parseDateTextChecked(text, DateTime, ...), or -1 when that refuses the text.
  Stamp parse(std::string_view text);
  // makeStamp(year, month, day, hour, minute, second) for a calendar date and a time of day in
  // their usual ranges (hour 0 to 23, minute and second 0 to 59), with the day remembered as
  // parse() remembers it. A reader that checks its dates itself converts them with this.
  Stamp stamp(int year, int month, int day, int hour, int minute, int second);

 private:
  bool sameDay(const DateTextFields& f) const {
    return valid_ && f.year == year_ && f.month == month_ && f.day == day_;
  }
  void remember(const DateTextFields& f);

  bool valid_ = false;  // a day is remembered and its clock runs evenly from midnight to midnight
  int year_ = 0, month_ = 0, day_ = 0;
  Stamp midnight_ = 0;
};

}  // namespace kv
