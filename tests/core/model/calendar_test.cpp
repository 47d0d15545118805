// Calendar stamps in local time (the tests run with TZ=Europe/Berlin, so daylight saving is real).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "core/model/calendar.h"
#include "core/model/date_time_parser.h"
#include "core/base/log.h"
#include "test_support.h"

using namespace kv;

namespace {

struct BerlinTime : ::testing::Test {
  // Berlin for the test, the zone before it afterwards (other tests run in the zone of the run).
  kvtest::ZoneScope berlin_{"Europe/Berlin"};
};

std::string longText(Stamp s) { return formatStamp(s, FormatDateTimeLong); }

TEST_F(BerlinTime, PeriodBoundsOfMonthDayAndYear) {
  const Stamp mid = makeStamp(2017, 3, 15, 13, 4, 9);
  EXPECT_EQ(longText(createStartStamp(mid, PeriodMonth)), "01.03.2017 00:00:00");
  EXPECT_EQ(longText(createEndStamp(mid, PeriodMonth)), "31.03.2017 23:59:59");
  EXPECT_EQ(longText(createStartStamp(mid, PeriodDay)), "15.03.2017 00:00:00");
  EXPECT_EQ(longText(createEndStamp(mid, PeriodDay)), "15.03.2017 23:59:59");
  EXPECT_EQ(longText(createStartStamp(mid, PeriodYear)), "01.01.2017 00:00:00");
  // The year period ends at the start of 31 December, not at its end.
  EXPECT_EQ(longText(createEndStamp(makeStamp(2016, 6, 1), PeriodYear)), "31.12.2016 00:00:00");
  EXPECT_EQ(longText(createEndStamp(makeStamp(2016, 2, 10), PeriodMonth)), "29.02.2016 23:59:59");
}

// The daylight-saving cases of Berlin's calendar, for whichever way the zone was chosen.
void checkBerlinDaylightSaving() {
  // 26 March 2017: clocks go forward; 29 October 2017: back.
  const Stamp spring = makeStamp(2017, 3, 26, 12, 0, 0);
  EXPECT_EQ(createEndStamp(spring, PeriodDay) - createStartStamp(spring, PeriodDay), 23 * 3600 - 1);
  const Stamp autumn = makeStamp(2017, 10, 29, 12, 0, 0);
  EXPECT_EQ(createEndStamp(autumn, PeriodDay) - createStartStamp(autumn, PeriodDay), 25 * 3600 - 1);
  const Stamp normal = makeStamp(2017, 7, 5, 12, 0, 0);
  EXPECT_EQ(createEndStamp(normal, PeriodDay) - createStartStamp(normal, PeriodDay), 24 * 3600 - 1);
  // Midnight after the change is found on both sides of it.
  EXPECT_EQ(longText(createStartStamp(makeStamp(2017, 3, 26, 23, 0, 0), PeriodDay)), "26.03.2017 00:00:00");
  EXPECT_EQ(longText(createStartStamp(makeStamp(2017, 10, 29, 1, 30, 0), PeriodDay)), "29.10.2017 00:00:00");
  // The instants themselves: midnight in winter is 23:00 UTC, in summer 22:00 UTC.
  EXPECT_EQ(makeStamp(2017, 3, 26), 1490482800);
  EXPECT_EQ(makeStamp(2017, 3, 27), 1490565600);
  EXPECT_EQ(parseDateText("29.10.17 03:00:00", DateTime), 1509242400);
  // 02:00 comes twice: in summer time, then an hour later in winter time.
  EXPECT_EQ(formatStamp(1509235200, FormatDateTimeLong), "29.10.2017 02:00:00");
  EXPECT_EQ(formatStamp(1509238800, FormatDateTimeLong), "29.10.2017 02:00:00");
  // The 32-bit limits: the last representable day, and a day beyond it.
  EXPECT_EQ(parseDateText("19.01.38", DateDayMonthYear), 2147468400);
  EXPECT_EQ(parseDateText("20.01.38", DateDayMonthYear), 0);
  EXPECT_EQ(parseDateText("01", DateYear), 978303600);  // 01.01.2001
}

}  // namespace

TEST_F(BerlinTime, DaysAcrossDaylightSavingChanges) { checkBerlinDaylightSaving(); }

// With TZ unset the zone is the system's zone file. pinLocalTimeZone names that file in TZ, here
// a copy of Berlin's in a temporary folder standing in for /etc/localtime. The copy is removed
// after the first conversion: the dates still come out in Berlin time, so no conversion goes
// back to the file.
TEST(Calendar, PinnedSystemZoneKeepsDaylightSavingWithoutRereadingTheFile) {
  kvtest::TempDir dir;
  const std::string zone = dir.file("localtime");
  const std::string berlin = kvtest::readFile("/usr/share/zoneinfo/Europe/Berlin");
  ASSERT_FALSE(berlin.empty()) << "tzdata is needed";
  kvtest::writeFile(zone, berlin);

  unsetenv("TZ");
  ASSERT_TRUE(pinLocalTimeZone(zone.c_str()));
  ASSERT_NE(std::getenv("TZ"), nullptr);
  EXPECT_EQ(std::string(std::getenv("TZ")), ":" + zone);
  EXPECT_EQ(makeStamp(2017, 1, 1), 1483225200);
  ASSERT_EQ(std::remove(zone.c_str()), 0);
  checkBerlinDaylightSaving();

  // A zone that is set stays as it is, even an empty one (UTC).
  EXPECT_FALSE(pinLocalTimeZone(zone.c_str()));
  setenv("TZ", "", 1);
  EXPECT_FALSE(pinLocalTimeZone(zone.c_str()));
  EXPECT_EQ(std::string(std::getenv("TZ")), "");
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
}

TEST_F(BerlinTime, UnhandledPeriodKeepsTimeAndLogs) {
  ScopedLogCapture log;
  const Stamp s = makeStamp(2017, 7, 5, 13, 4, 9);
  EXPECT_EQ(createStartStamp(s, 7), s);
  EXPECT_TRUE(log.contains("createStartStamp: WARNING UNHANDLED CASE !!!"));
  EXPECT_EQ(createEndStamp(s, 0), s);
}

TEST(Calendar, DaysInMonth) {
  struct Case { int month; int year; int days; } cases[] = {
      {1, 116, 29}, {1, 100, 29}, {1, 117, 28}, {1, 0, 28},  // 2016, 2000, 2017, 1900
      {0, 117, 31}, {3, 117, 30}, {5, 117, 30}, {8, 117, 30}, {10, 117, 30}, {11, 117, 31}, {6, 117, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "month " << c.month << " year " << c.year);
    EXPECT_EQ(daysInMonth(c.month, c.year), c.days);
  }
}

TEST_F(BerlinTime, ParseDateTexts) {
  struct Case { const char* text; int kind; const char* expected; } cases[] = {
      {"05.07.17 13:04:09", DateTime, "05.07.2017 13:04:09"},
      {"05.07.95", DateDayMonthYear, "05.07.1995 00:00:00"},
      {"05.07.2017", DateDayMonthYear, "05.07.2017 00:00:00"},
      {"05.07.17", 1, "05.07.2017 00:00:00"},
      {"07.17", DateMonthYear, "01.07.2017 00:00:00"},
      {"17", DateYear, "01.01.2017 00:00:00"},
      {"2017", DateYear, "01.01.2017 00:00:00"},
      {"05.07.17 13:04:09", DateDayMonthYear, "05.07.2017 00:00:00"},  // year stops at the blank
      {"31.12.37", DateDayMonthYear, "31.12.2037 00:00:00"},             // below 90: this century
      {"01.01.00", DateDayMonthYear, "01.01.2000 00:00:00"},
      {"32.01.17", DateDayMonthYear, "01.02.2017 00:00:00"},             // mktime normalises
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(longText(parseDateText(c.text, c.kind)), c.expected);
  }
}

TEST_F(BerlinTime, DatesBeyondThe32BitRangeGiveZero) {
  // 2089 and 2199 lie beyond January 2038: a truncated stamp would be a wrong date, 0 says "none".
  EXPECT_EQ(parseDateText("31.12.89", DateDayMonthYear), 0);
  EXPECT_EQ(parseDateText("199", DateYear), 0);
  EXPECT_EQ(parseDateText("01.01.1850", DateDayMonthYear), 0);
  EXPECT_NE(parseDateText("19.01.38", DateDayMonthYear), 0);
}

TEST_F(BerlinTime, CheckedParsingRefusesWhatIsNoCalendarDate) {
  struct Case {
    const char* text;
    int kind;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"05.07.17", DateDayMonthYear, "05.07.2017 00:00:00"},
      {"32.01.17", DateDayMonthYear, "01.02.2017 00:00:00"},  // normalised on purpose, kept
      {"05.13.17", DateDayMonthYear, "05.01.2018 00:00:00"},
      {"05.07.17 12:30:00", DateTime, "05.07.2017 12:30:00"},
      {"19.01.38 04:14:07", DateTime, "19.01.2038 04:14:07"},  // the last second a stamp holds
      {"19.01.38 04:14:08", DateTime, nullptr},
      {"20.01.38 12:00:00", DateTime, nullptr},
      {"13.12.1901 21:45:52", DateTime, "13.12.1901 21:45:52"},  // the first one
      {"ab.cd.ef", DateDayMonthYear, nullptr},
      {"05.xx.17", DateDayMonthYear, nullptr},
      {"05.07.", DateDayMonthYear, nullptr},
      {"", DateDayMonthYear, nullptr},
      {"0507", DateDayMonthYear, nullptr},
      {"01.-2147483648.17", DateDayMonthYear, nullptr},
      {"01.99999999999999999999.17", DateDayMonthYear, nullptr},
      {"99999999999.01.17", DateDayMonthYear, nullptr},
      // A year that saturates 64 bits and a month that carries more years into it; the lowest month.
      {"06.0776777777.777777000000132533197", DateDayMonthYear, nullptr},
      {"01.-9223372036854775808.17", DateDayMonthYear, nullptr},
      {"01.-23975.4017", DateDayMonthYear, "01.01.2019 00:00:00"},  // months carried back into range
      {"07.17", DateMonthYear, "01.07.2017 00:00:00"},
      {"x.17", DateMonthYear, nullptr},
      {"17", DateYear, "01.01.2017 00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Stamp t = 12345;
    const bool ok = parseDateTextChecked(c.text, c.kind, t);
    EXPECT_EQ(ok, c.expected != nullptr);
    if (ok && c.expected) {
      EXPECT_EQ(longText(t), c.expected);
    }
    if (!ok) {
      EXPECT_EQ(t, 12345);
    }
  }
  // The unchecked reading gives 0 for those, as before, without overflowing anywhere.
  EXPECT_EQ(parseDateText("01.-2147483648.17", DateDayMonthYear), 0);
  EXPECT_EQ(parseDateText("01.2147483647.17 2147483647:2147483647:2147483647", DateTime), 0);
}

TEST_F(BerlinTime, PeriodsAtTheCalendarLimitsAreNotEmpty) {
  const Stamp lastDay = makeStamp(2038, 1, 19);
  ASSERT_NE(lastDay, -1);
  EXPECT_EQ(createStartStamp(lastDay + 3600, PeriodDay), lastDay);
  EXPECT_EQ(createEndStamp(lastDay, PeriodDay), INT32_MAX);
  EXPECT_EQ(createEndStamp(lastDay, PeriodMonth), INT32_MAX);
  EXPECT_EQ(createEndStamp(lastDay, PeriodYear), INT32_MAX);
  EXPECT_EQ(createStartStamp(lastDay, PeriodYear), makeStamp(2038, 1, 1));

  const Stamp first = INT32_MIN;  // 13.12.1901 21:45:52 local time
  EXPECT_EQ(createStartStamp(first, PeriodDay), INT32_MIN);
  EXPECT_EQ(createStartStamp(first, PeriodMonth), INT32_MIN);
  EXPECT_EQ(createStartStamp(first, PeriodYear), INT32_MIN);
  EXPECT_EQ(longText(createEndStamp(first, PeriodDay)), "13.12.1901 23:59:59");
}

TEST_F(BerlinTime, MalformedDateTextsNeverCrash) {
  // Whatever comes in, a stamp comes out; an empty year reads as 2000.
  EXPECT_EQ(longText(parseDateText("..", DateDayMonthYear)), longText(makeStamp(2000, 0, 0)));
  for (const char* text : {"", ".", "abc", "1.2", "99999999999.99999999.9999999999", ":::", "  .  . ", "-5.-3.-1"}) {
    for (int kind : {0, 1, 2, 3, 4}) {
      SCOPED_TRACE(testing::Message() << '"' << text << "\" kind " << kind);
      (void)parseDateText(text, kind);
    }
  }
}

TEST_F(BerlinTime, FormatKinds) {
  const Stamp s = makeStamp(2017, 7, 5, 13, 4, 9);
  struct Case { int kind; const char* text; } cases[] = {
      {0, "05.07.2017 13:04:09"}, {1, "05.07.2017"}, {2, "07.2017"}, {3, ""},
      {4, "05.07.17"}, {5, "05.07.17 13:04:09"}, {6, "170705"}, {9, ""}, {-1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(formatStamp(s, c.kind), c.text);
  }
}

TEST_F(BerlinTime, RoundTripOfEveryDayOfALeapYear) {
  for (Stamp day = makeStamp(2016, 1, 1); day < makeStamp(2017, 1, 1); day = createEndStamp(day, PeriodDay) + 1) {
    const std::string text = formatStamp(day, FormatDateShort);
    ASSERT_EQ(parseDateText(text, DateDayMonthYear), day) << text;
    ASSERT_EQ(createStartStamp(day + 3600 * 13, PeriodDay), day) << text;
  }
}

// One local time is one stamp: the hour the clock shows twice and the hour it skips give the same
// stamps whatever was converted before, in which order, on which thread and through which entry
// (makeStamp, parseDateText, the bulk parser). The repeated hour is its first instance; a skipped
// time is read with the offset before the change.
namespace {

struct ChangeOfClock {
  const char* text;
  int year, month, day, hour, minute, second;
  Stamp berlin;  // the stamp in Europe/Berlin
};
const ChangeOfClock kChanges[] = {
    {"31.10.21 01:59:00", 2021, 10, 31, 1, 59, 0, 1635638340},
    {"31.10.21 02:00:00", 2021, 10, 31, 2, 0, 0, 1635638400},  // first 02:00 (summer time)
    {"31.10.21 02:30:00", 2021, 10, 31, 2, 30, 0, 1635640200},  // not 1635643800, the second instance
    {"31.10.21 02:59:59", 2021, 10, 31, 2, 59, 59, 1635641999},
    {"31.10.21 03:00:00", 2021, 10, 31, 3, 0, 0, 1635645600},
    {"28.03.21 01:59:00", 2021, 3, 28, 1, 59, 0, 1616893140},
    {"28.03.21 02:00:00", 2021, 3, 28, 2, 0, 0, 1616893200},  // skipped: 03:00 summer time
    {"28.03.21 02:30:00", 2021, 3, 28, 2, 30, 0, 1616895000},  // skipped: 03:30 summer time
    {"28.03.21 03:00:00", 2021, 3, 28, 3, 0, 0, 1616893200},
    {"25.10.15 02:45:00", 2015, 10, 25, 2, 45, 0, 1445733900},
    {"01.07.21 12:00:00", 2021, 7, 1, 12, 0, 0, 1625133600},
    {"01.01.22 12:00:00", 2022, 1, 1, 12, 0, 0, 1641034800},
};

// The stamps of every text, converted in the given order by every entry point.
std::vector<Stamp> stampsInOrder(const std::vector<size_t>& order) {
  std::vector<Stamp> stamps(std::size(kChanges));
  DateTimeParser bulk;
  for (size_t i : order) {
    const ChangeOfClock& c = kChanges[i];
    const Stamp made = makeStamp(c.year, c.month, c.day, c.hour, c.minute, c.second);
    const Stamp parsed = parseDateText(c.text, DateTime);
    EXPECT_EQ(made, parsed) << c.text;
    EXPECT_EQ(bulk.parse(c.text), parsed) << c.text;
    stamps[i] = parsed;
  }
  return stamps;
}

void checkOneStampPerLocalTime(bool berlin) {
  std::vector<size_t> forward(std::size(kChanges)), backward;
  for (size_t i = 0; i < forward.size(); ++i) forward[i] = i;
  backward.assign(forward.rbegin(), forward.rend());
  // After a time in winter, after one in summer, and the other way round.
  const std::vector<Stamp> first = stampsInOrder(forward);
  EXPECT_EQ(stampsInOrder(backward), first);
  for (const char* before : {"15.01.21 12:00:00", "15.07.21 12:00:00", "31.10.21 03:30:00", "31.10.21 00:30:00"})
    for (size_t i = 0; i < forward.size(); ++i) {
      (void)parseDateText(before, DateTime);
      EXPECT_EQ(parseDateText(kChanges[i].text, DateTime), first[i]) << kChanges[i].text << " after " << before;
    }
  // A second thread converting other times meanwhile changes nothing.
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop) {
      (void)makeStamp(2021, 1, 15, 12);
      (void)makeStamp(2021, 7, 15, 12);
    }
  });
  for (int round = 0; round < 200; ++round)
    for (size_t i = 0; i < forward.size(); ++i)
      ASSERT_EQ(parseDateText(kChanges[i].text, DateTime), first[i]) << kChanges[i].text;
  stop = true;
  other.join();
  for (size_t i = 0; i < forward.size(); ++i) {
    const ChangeOfClock& c = kChanges[i];
    if (berlin) {
      EXPECT_EQ(first[i], c.berlin) << c.text;
    } else {
      // Whatever the system's zone: a time that exists comes back as written, a skipped one is
      // later than the moment before it.
      const std::string back = formatStamp(first[i], FormatDateTimeShort);
      if (back != c.text) {
        EXPECT_GT(first[i], makeStamp(c.year, c.month, c.day, 1, 59)) << c.text;
      }
    }
  }
}

}  // namespace

TEST_F(BerlinTime, RepeatedAndSkippedHoursGiveOneStampInAnyOrder) { checkOneStampPerLocalTime(true); }

TEST(Calendar, RepeatedAndSkippedHoursGiveOneStampInAnyOrderWithTzUnset) {
  unsetenv("TZ");
  tzset();
  checkOneStampPerLocalTime(false);
  // The system's zone pinned as at start-up gives the same.
  ASSERT_TRUE(pinLocalTimeZone());
  checkOneStampPerLocalTime(false);
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
}

namespace {

// Every text kind of a stamp, also for years that two digits do not hold (before 2000, after 2099)
// and the largest stamp; appendStamp appends the same text as formatStamp gives.
TEST_F(BerlinTime, StampTextsOfEveryKind) {
  struct Case {
    Stamp stamp;
    int kind;
    const char* text;
  } cases[] = {
      {makeStamp(2017, 7, 5, 9, 3, 7), FormatDateTimeLong, "05.07.2017 09:03:07"},
      {makeStamp(2017, 7, 5, 9, 3, 7), FormatDateLong, "05.07.2017"},
      {makeStamp(2017, 7, 5, 9, 3, 7), FormatMonthLong, "07.2017"},
      {makeStamp(2017, 7, 5, 9, 3, 7), FormatNone, ""},
      {makeStamp(2017, 7, 5, 9, 3, 7), FormatDateShort, "05.07.17"},
      {makeStamp(2017, 7, 5, 9, 3, 7), FormatDateTimeShort, "05.07.17 09:03:07"},
      {makeStamp(2017, 7, 5, 9, 3, 7), FormatCompact, "170705"},
      {makeStamp(1999, 12, 31, 23, 59, 59), FormatDateTimeShort, "31.12.-1 23:59:59"},
      {makeStamp(1995, 1, 2), FormatCompact, "-50102"},
      {makeStamp(1901, 12, 14, 22, 0, 0), FormatDateTimeLong, "14.12.1901 22:00:00"},
      {2147483647, FormatDateTimeShort, "19.01.38 04:14:07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatStamp(c.stamp, c.kind), c.text);
    std::string out = "x";
    appendStamp(out, localTime(c.stamp), c.kind);
    EXPECT_EQ(out, std::string("x") + c.text);
  }
}

}  // namespace

// LocalClock gives localTime's answer for every stamp, in zones whose clocks jump by an hour, by
// half an hour (Lord Howe Island) and at midnight (Santiago, Cairo's changes at 00:00 in some
// years), walking 5-minute samples through two years in order and then jumping at random (seeded),
// and with TZ unset.
TEST(Calendar, LocalClockAgreesWithLocalTime) {
  auto same = [](const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
  };
  for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe", "America/Santiago", "Africa/Cairo", ""}) {
    SCOPED_TRACE(zone);
    if (*zone) setenv("TZ", zone, 1);
    else unsetenv("TZ");
    tzset();
    LocalClock clock;
    const Stamp start = 1483225200;  // 1 January 2017, 00:00 in Berlin
    for (Stamp t = start; t < start + 2 * 366 * 86400; t += 300)
      ASSERT_TRUE(same(clock.at(t), localTime(t))) << t;
    std::mt19937 rng(35);
    for (int k = 0; k < 20000; ++k) {
      const Stamp t = static_cast<Stamp>(rng() % 2000000000u) + (k % 2 ? 0 : -1000000000);
      ASSERT_TRUE(same(clock.at(t), localTime(t))) << t;
      ASSERT_TRUE(same(clock.at(t + 61), localTime(t + 61))) << t + 61;  // the same day, mostly
    }
  }
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
}
