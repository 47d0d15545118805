#pragma once
// Calendar time stamps: signed 32-bit seconds of local time, read back with localtime_r and built
// from a local time by one fixed rule (momentOfLocalTime) that needs no daylight-saving flag and
// remembers nothing between calls. Days, months and years are keyed by the local midnight that
// starts them.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace kv {

using Stamp = int32_t;

enum Period : int { PeriodDay = 1, PeriodMonth = 2, PeriodYear = 3 };

// Kinds of date texts for parseDateText.
enum DateTextKind : int {
  DateDayMonthYear = 0,   // DD.MM.YY (kind 1 is the same)
  DateMonthYear = 2,      // MM.YY
  DateYear = 3,           // YY
  DateTime = 4,           // DD.MM.YY HH:MM:SS
};

// Kinds of formatStamp output.
enum StampFormat : int {
  FormatDateTimeLong = 0,  // DD.MM.YYYY HH:MM:SS
  FormatDateLong = 1,      // DD.MM.YYYY
  FormatMonthLong = 2,     // MM.YYYY
  FormatNone = 3,          // empty
  FormatDateShort = 4,     // DD.MM.YY
  FormatDateTimeShort = 5, // DD.MM.YY HH:MM:SS
  FormatCompact = 6,       // YYMMDD
};

Stamp createStartStamp(Stamp stamp, int period);
Stamp createEndStamp(Stamp stamp, int period);
// month 0..11, years since 1900
int daysInMonth(int month, int yearsSince1900);
Stamp parseDateText(std::string_view text, int kind);
// A calendar date DD.MM.YY or DD.MM.YYYY (day and month may have one digit, blanks around it are
// allowed) that a stamp can hold: the check of every date a user types in.
bool isDayDateText(std::string_view text);
// parseDateText for readers that must not store a record under a made-up date: false when a
// date part (day, month or year, as the kind has them) holds no number, or the date lies outside
// the 32-bit stamp range. Day and month numbers outside their usual range carry over (day 32 of
// January is 1 February).
bool parseDateTextChecked(std::string_view text, int kind, Stamp& stamp);
std::string formatStamp(Stamp stamp, int kind);
// formatStamp of the local time `tm` appended to `out`: for writers of many stamps, which convert
// each once (localTime) and write its text into a buffer of their own.
void appendStamp(std::string& out, const std::tm& tm, int kind);

// Local broken-down time of a stamp (thread-safe).
std::tm localTime(Stamp stamp);

// localTime for many stamps in a row, a day's stamps together: within a day whose clock runs
// evenly from midnight to midnight (no change of the offset from UTC) a stamp's local time follows
// from the day's midnight, converted once for the day; other stamps are converted one by one.
// localtime takes a lock of the whole process: threads that format many stamps keep one each.
class LocalClock {
 public:
  std::tm at(Stamp stamp);

 private:
  int64_t midnight_ = 0;
  bool even_ = false;  // [midnight_, midnight_ + 86400) is such a day
  std::tm date_{};     // the local time of the stamp that began the day
};
// Local time to stamp (momentOfLocalTime); -1 when the moment lies outside the 32-bit range
// (before 1901 or after 19 January 2038). Fields out of their usual range carry over.
Stamp makeStamp(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The moment (seconds since the epoch, UTC) of a local wall-clock time given as seconds since
// 01.01.1970 00:00:00 of the local calendar. The same answer whatever was converted before and on
// whichever thread: a time the clock shows twice (the hour repeated when it is put back) is its
// first instance, the one a reader walking a file in order meets first; a time the clock skips
// (the hour lost when it is put forward) is read with the offset in force before the change
// (02:30 on the spring day in Central Europe is 03:30 summer time).
int64_t momentOfLocalTime(int64_t local);

// Days from 1 January 1970 to the given day of the proleptic Gregorian calendar (month 1..12):
// consecutive whatever the length of the local day (23, 24 or 25 hours).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day);

// The zone file the C library uses when TZ is unset.
inline constexpr const char* kSystemZoneFile = "/etc/localtime";

// Fixes the local time zone for the whole run. With TZ unset the C library looks at the system's
// zone file again on many time conversions (a file-system call per date); naming that same file
// in TZ (":/etc/localtime") gives the same zone, read once. A TZ that is set, even empty, stays.
// Call first thing in main, before any thread starts (it changes the environment). Returns true
// when it set TZ.
bool pinLocalTimeZone(const char* systemZoneFile = kSystemZoneFile);

}  // namespace kv
