// Number texts, trimming and field splitting shared by every reader and writer.
#include <gtest/gtest.h>

#include <clocale>
#include <limits>

#include "core/base/text.h"

using namespace kv;

TEST(Text, IntAndFloatTexts) {
  EXPECT_EQ(intToText(0), "0");
  EXPECT_EQ(intToText(-42), "-42");
  EXPECT_EQ(intToText(4294967295LL), "4294967295");
  struct Case { float value; const char* text; } cases[] = {
      {1234.5f, "1234.5"}, {0.1f, "0.1"}, {10000000.f, "1e+07"}, {0.f, "0"}, {-2.5f, "-2.5"},
      {123456.f, "123456"}, {1234567.f, "1.23457e+06"}, {0.0001f, "0.0001"}, {0.00001f, "1e-05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(floatToText(c.value), c.text);
  }
}

TEST(Text, NumbersIgnoreTheUsersLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
  EXPECT_EQ(floatToText(1234.5f), "1234.5");
  EXPECT_DOUBLE_EQ(leadingDouble("1234.5"), 1234.5);
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(Text, ZeroPaddedAndBars) {
  EXPECT_EQ(zeroPadded(7, 2), "07");
  EXPECT_EQ(zeroPadded(2017, 2), "2017");
  EXPECT_EQ(zeroPadded(-7, 3), "0-7");  // the minus sign counts as a character
  EXPECT_EQ(zeroPadded(5, 0), "5");
  EXPECT_EQ(countBars("a|b|c"), 2);
  EXPECT_EQ(countBars("abc"), 0);
}

TEST(Text, TrimBlanksRemovesSpacesOnly) {
  EXPECT_EQ(trimBlanks("  ab c "), "ab c");
  EXPECT_EQ(trimBlanks("     "), "");
  EXPECT_EQ(trimBlanks(""), "");
  EXPECT_EQ(trimBlanks("\tx\t"), "\tx\t");
}

TEST(Text, LeadingDigitConversionLikeAtoi) {
  struct Case { const char* text; int32_t value; } cases[] = {
      {"42", 42}, {"  17 13:04", 17}, {"-8x", -8}, {"+5", 5}, {"", 0}, {"abc", 0}, {"- 3", 0},
      {"\t\n12", 12}, {"007", 7}, {"99999999999", std::numeric_limits<int32_t>::max()},
      {"-99999999999", std::numeric_limits<int32_t>::min()}, {"12.9", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(leadingInt(c.text), c.value);
  }
  EXPECT_EQ(leadingInt64("99999999999999999999999"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(leadingInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
}

TEST(Text, ClampingToAFieldSaysWhenItClamped) {
  struct Case { int64_t value; int64_t stored; bool clamped; } cases[] = {
      {0, 0, false}, {65535, 65535, false}, {-1, 0, true}, {65536, 65535, true},
      {std::numeric_limits<int64_t>::min(), 0, true}, {std::numeric_limits<int64_t>::max(), 65535, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    bool clamped = false;
    EXPECT_EQ(clampedToU16(c.value, &clamped), c.stored);
    EXPECT_EQ(clamped, c.clamped);
  }
  // Once set it stays set, so one flag can cover all values of a line.
  bool clamped = false;
  clampedToU32(-3, &clamped);
  EXPECT_EQ(clampedToU32(4294967295LL, &clamped), 4294967295u);
  EXPECT_TRUE(clamped);
  EXPECT_EQ(clampedToU32(4294967296LL), 4294967295u);
}

TEST(Text, LeadingNumberConversionLikeAtof) {
  struct Case { const char* text; double value; } cases[] = {
      {"1.5", 1.5}, {" -2.25abc", -2.25}, {"", 0}, {"x1", 0}, {"3e2", 300}, {"7.", 7}, {".5", 0.5}, {"+4", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(leadingDouble(c.text), c.value);
  }
}

TEST(Text, FieldsBeyondTheLineAreEmpty) {
  Fields f("10;0;3;abc");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f.intAt(0), 10);
  EXPECT_EQ(f[3], "abc");
  EXPECT_EQ(f[4], "");
  EXPECT_EQ(f.intAt(17), 0);
  Fields trailing("1;2;");
  EXPECT_EQ(trailing.size(), 3u);
  EXPECT_EQ(trailing[2], "");
  Fields empty("");
  EXPECT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0], "");
  Fields bars("a|b", '|');
  EXPECT_EQ(bars[1], "b");
}

// The cursor reads every field as Fields and leadingInt do, whichever way each field is taken.
TEST(Text, FieldCursorReadsLikeFields) {
  const char* lines[] = {"",
                         ";",
                         "2;0;05.07.17 12:00:00;10;7;0;0;1;0",
                         "-5;+7; 8;9x;;-;--3;007",
                         "2147483647;2147483648;-2147483648;-2147483649;999999999;1000000000;99999999999999999999",
                         "1;2;3;"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const Fields fields(line);
    for (int asText = 0; asText < 2; ++asText) {
      FieldCursor cursor(line);
      size_t i = 0;
      for (; cursor.more(); ++i) {
        ASSERT_LT(i, fields.size());
        if ((i + asText) % 2) EXPECT_EQ(cursor.text(), fields[i]) << "field " << i;
        else EXPECT_EQ(cursor.nextInt(), fields.intAt(i)) << "field " << i;
      }
      EXPECT_EQ(i, fields.size());
      EXPECT_EQ(cursor.nextInt(), 0);  // beyond the line
      EXPECT_EQ(cursor.text(), "");
    }
  }
}

// Over generated lines (seeded): fields of digits, signs, blanks, letters and lengths around the
// 32- and 64-bit limits, each read by nextInt or nextInt64 as leadingInt and leadingInt64 read it.
TEST(Text, FieldCursorNumbersAsLeadingIntOverGeneratedLines) {
  unsigned seed = 35;
  auto next = [&seed](unsigned range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  const char pieces[] = "0123456789999-+ x./:\xb9\xb0";
  for (int n = 0; n < 3000; ++n) {
    std::string line;
    const unsigned fields = 1 + next(8);
    for (unsigned f = 0; f < fields; ++f) {
      if (f) line += ';';
      const unsigned length = next(4) == 0 ? 6 + next(15) : next(6);
      for (unsigned c = 0; c < length; ++c)
        line += next(5) ? static_cast<char>('0' + next(10)) : pieces[next(sizeof pieces - 1)];
    }
    SCOPED_TRACE(line);
    const Fields expected(line);
    FieldCursor cursor(line);
    for (size_t i = 0; i < expected.size(); ++i) {
      if (i % 2) EXPECT_EQ(cursor.nextInt64(), leadingInt64(expected[i])) << "field " << i;
      else EXPECT_EQ(cursor.nextInt(), leadingInt(expected[i])) << "field " << i;
    }
    EXPECT_FALSE(cursor.more());
  }
}

namespace {

// Network text for a line of output and for JSON: control bytes escaped, bytes that are no
// well-formed UTF-8 taken as Latin-1.
TEST(TextHelpers, EscapeControlsAndUtf8OrLatin1) {
  const std::pair<std::string, std::string> escaped[] = {
      {"plain 1.2", "plain 1.2"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("\x1b[2J\x01\x7f", 6), "\\x1b[2J\\x01\\x7f"},
      {std::string("\0z", 2), "\\x00z"},
      {"\xc3\xa4\xff", "\xc3\xa4\xff"},  // printable characters and bytes above 0x9f stay
      // C1 controls, as UTF-8 characters and as bytes that are no UTF-8: CSI (0x9b) would drive
      // a terminal as ESC [ does, NEL (0x85) break a line.
      {"a\xc2\x9b" "2Jb", "a\\x9b2Jb"},
      {"\xc2\x80\xc2\x85\xc2\x9f\xc2\xa0", "\\x80\\x85\\x9f\xc2\xa0"},  // U+00A0 is no control
      {"x\x9b" "2J\x85y", "x\\x9b2J\\x85y"},
      {"\x80\xc3", "\\x80\xc3"},  // a cut character's lead byte stays
      {"\xe2\x80\x85", "\xe2\x80\x85"},  // U+2005 holds 0x85 as a continuation byte: no control
  };
  for (const auto& [in, out] : escaped) EXPECT_EQ(kv::escapeControls(in), out) << in;

  const std::pair<std::string, std::string> converted[] = {
      {"abc", "abc"},
      {"\xc3\xa4", "\xc3\xa4"},                          // ä kept
      {"\xe2\x82\xac", "\xe2\x82\xac"},                  // € kept
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},          // four bytes kept
      {"\xff", "\xc3\xbf"},                              // not UTF-8: Latin-1 ÿ
      {"a\xc3", "a\xc3\x83"},                            // cut inside a two-byte character
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},                  // overlong form
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},      // surrogate
      {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},  // above U+10FFFF
  };
  for (const auto& [in, out] : converted) EXPECT_EQ(kv::utf8OrLatin1(in), out) << in;

  // Names from configuration files: Windows-1252 where the bytes are not UTF-8.
  const std::pair<std::string, std::string> names[] = {
      {"Dach S\xfc" "d & <Ost>", "Dach S\xc3\xbc" "d & <Ost>"},
      {"S\xc3\xbc" "d", "S\xc3\xbc" "d"},                       // already UTF-8: kept
      {"\x80 \x9c \x8a", "\xe2\x82\xac \xc5\x93 \xc5\xa0"},  // euro sign, oe, S caron
      {"\x81\x9f", "\xef\xbf\xbd\xc5\xb8"},                 // unassigned byte, Y diaeresis
      {"\xa0\xff", "\xc2\xa0\xc3\xbf"},                      // above 0x9F as Latin-1
  };
  for (const auto& [in, out] : names) EXPECT_EQ(kv::utf8OrWindows1252(in), out) << in;
}

}  // namespace

// Text from a logger or a user for people: the journal gets valid UTF-8 without a control
// character, a CSV cell that, and no formula a spreadsheet would run.
TEST(TextHelpers, EscapedUtf8AndCsvSafeText) {
  const std::pair<std::string, std::string> people[] = {
      {"Anlage M\xfcller", "Anlage M\xc3\xbcller"},  // Latin-1 byte as its character
      {"a\nb\rc\td\x1b[0m\x07", "a\\nb\\rc\\td\\x1b[0m\\x07"},
      {"\x9b" "31m", "\\x9b31m"},  // a C1 byte is a Latin-1 control: escaped after the conversion
      {"\xc2\x85", "\\x85"},
  };
  for (const auto& [in, out] : people) EXPECT_EQ(kv::escapedUtf8(in), out) << in;

  const std::pair<std::string, std::string> cells[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=1", "'\\t=1"},
      {"\r=1", "'\\r=1"},
      {"---", "'---"},
      {"a=b", "a=b"},  // only the first character counts
      {"", ""},
      {"192.168.1.5", "192.168.1.5"},
      {"RTX\x1b\x01\x7f\xff", "RTX\\x1b\\x01\\x7f\xc3\xbf"},
      {"\n=1", "\\n=1"},  // begins with a backslash once escaped: no formula
  };
  for (const auto& [in, out] : cells) EXPECT_EQ(kv::csvSafeText(in), out) << in;
}

// RFC 4180: a field is quoted only when it must be, and a quote inside is doubled, so a
// spreadsheet reads back exactly the text that was written.
TEST(TextHelpers, CsvFieldsQuoteOnlyWhatNeedsIt) {
  struct Case {
    const char* text;
    const char* field;
  } cases[] = {
      {"", ""},
      {"192.168.1.5", "192.168.1.5"},
      {"3.4-58 26.06.17", "3.4-58 26.06.17"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line\r\nbreak", "\"line\r\nbreak\""},
      {"lf\nonly", "\"lf\nonly\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kv::csvField(c.text), c.field);
  }
  EXPECT_EQ(kv::csvLine({"MAC", "a,b", "", "x\"y"}), "MAC,\"a,b\",,\"x\"\"y\"\r\n");
  EXPECT_EQ(kv::csvLine({}), "\r\n");
}
