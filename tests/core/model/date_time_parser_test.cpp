// The bulk date-time reader gives what parseDateText gives, line after line, across the changes
// of the clock, odd fields and the 32-bit limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include "core/model/calendar.h"
#include "core/model/date_time_parser.h"
#include "test_support.h"

using namespace kv;

namespace {

struct DateTimeParserTest : ::testing::Test {
  // Berlin for the test, the zone before it afterwards (other tests run in the zone of the run).
  kvtest::ZoneScope berlin_{"Europe/Berlin"};
};

}  // namespace

TEST_F(DateTimeParserTest, SameStampsAsParseDateTextInAnyOrder) {
  const char* texts[] = {
      "25.03.17 12:00:00", "26.03.17 00:00:00", "26.03.17 01:59:59",
      "26.03.17 02:30:00",  // does not exist: mktime's answer
      "26.03.17 03:00:00", "26.03.17 23:55:00", "27.03.17 00:05:00", "27.03.17 12:00:00",
      "29.10.17 01:00:00", "29.10.17 02:30:00",  // twice on the clock: mktime's choice
      "29.10.17 03:00:00", "29.10.17 23:59:59", "30.10.17 00:00:00",
      "05.07.17 13:04:09", "05.07.17 24:00:00", "05.07.17 12:60:00", "05.07.17 12:00:61", "05.07.17 -1:00:00",
      "05.07.17 13:04:09", "31.02.17 10:00:00", "00.01.17 10:00:00", "01.13.17 10:00:00", "01.00.17 10:00:00",
      "19.01.38 03:14:07", "19.01.38 04:14:07", "19.01.38 05:00:00", "20.01.38 00:00:00",
      "13.12.01 21:45:52", "01.01.90 00:00:00", "31.12.89 12:00:00", "", "garbage", "05.07.17", "05.07.17 13",
      "05.07.17 13:04:09",
  };
  DateTimeParser parser;
  for (int pass = 0; pass < 2; ++pass)
    for (const char* text : texts) {
      SCOPED_TRACE(text);
      Stamp checked = 0;
      const Stamp expected = parseDateTextChecked(text, DateTime, checked) ? checked : -1;
      EXPECT_EQ(parser.parse(text), expected);
    }
}

// Five-minute lines of two whole years, as a backup holds them.
TEST_F(DateTimeParserTest, EveryFiveMinutesOfTwoYears) {
  DateTimeParser parser;
  for (Stamp day = makeStamp(2016, 1, 1); day < makeStamp(2018, 1, 1); day = createEndStamp(day, PeriodDay) + 1) {
    const std::string date = formatStamp(day, FormatDateShort);
    for (int minute = 0; minute < 24 * 60; minute += 5) {
      char text[32];
      std::snprintf(text, sizeof text, "%s %02d:%02d:%02d", date.c_str(), minute / 60, minute % 60, minute % 7);
      ASSERT_EQ(parser.parse(text), parseDateText(text, DateTime)) << text;
    }
  }
}

// Texts of the usual form's length (seeded): runs of one date with times in any two-digit range,
// the fields in and out of their usual ranges, now and then a sign, a blank, a letter or another
// separator in place of a character; read one after another (so that a remembered day is met
// again) as parseDateText reads them.
TEST_F(DateTimeParserTest, TextsOfTheUsualFormAsParseDateText) {
  std::mt19937 rng(35);
  const char odd[] = "-+ x.:/9";
  DateTimeParser parser;
  char text[18];
  auto two = [&](int at, int limit) { std::snprintf(text + at, 3, "%02d", static_cast<int>(rng() % limit)); };
  for (int run = 0; run < 4000; ++run) {
    two(0, run % 3 ? 29 : 100);
    two(3, run % 3 ? 13 : 100);
    two(6, 100);
    for (int n = 0; n < 6; ++n) {
      two(9, run % 3 ? 24 : 100);
      two(12, run % 3 ? 60 : 100);
      two(15, run % 3 ? 60 : 100);
      text[2] = '.', text[5] = '.', text[8] = ' ', text[11] = ':', text[14] = ':';
      std::string s(text, 17);
      if (rng() % 8 == 0) s[rng() % 17] = odd[rng() % (sizeof odd - 1)];
      SCOPED_TRACE(s);
      Stamp checked = 0;
      const Stamp expected = parseDateTextChecked(s, DateTime, checked) ? checked : -1;
      ASSERT_EQ(parser.parse(s), expected);
    }
  }
}

// stamp() gives makeStamp's stamp for checked fields, every five minutes (seconds varying) of two
// years in zones whose clock changes at 02:00 or 03:00 (Berlin), at midnight (São Paulo in
// 2016-2018: the day starts at 01:00, or 23:00 comes twice), or never (UTC), and on the days at
// the 32-bit limits.
TEST_F(DateTimeParserTest, StampOfFieldsAsMakeStamp) {
  struct Case {
    const char* zone;
    int fromYear, toYear;
  } cases[] = {{"Europe/Berlin", 2016, 2018}, {"America/Sao_Paulo", 2016, 2018}, {"UTC", 2016, 2017},
               {"Europe/Berlin", 1901, 1902}, {"Europe/Berlin", 2037, 2038}};
  for (const Case& c : cases) {
    kvtest::ZoneScope zone(c.zone);
    SCOPED_TRACE(c.zone);
    DateTimeParser parser;
    for (int year = c.fromYear; year <= c.toYear; ++year)
      for (int month = 1; month <= 12; ++month)
        for (int day = 1; day <= daysInMonth(month - 1, year - 1900); ++day)
          for (int minute = 0; minute < 24 * 60; minute += 5) {
            const int hour = minute / 60, second = (minute + day) % 60;
            ASSERT_EQ(parser.stamp(year, month, day, hour, minute % 60, second),
                      makeStamp(year, month, day, hour, minute % 60, second))
                << year << "-" << month << "-" << day << " " << hour << ":" << minute % 60 << ":" << second;
          }
  }
}
