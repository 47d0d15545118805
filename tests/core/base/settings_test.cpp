// The settings file: what is read is what the next writing and reading give back.
#include <gtest/gtest.h>

#include "core/base/settings.h"
#include "test_support.h"

using namespace kv;

TEST(Settings, ReadingWritingAndReadingAgainKeepsEveryValue) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  } cases[] = {
      {"a=1\n", "a", "1"},
      {"  spaced key  =  x = y  \n", "spaced key", "x = y"},
      {"crlf=2\r\n", "crlf", "2"},
      {"stray=3\r \r\n", "stray", "3"},  // a carriage return before the line end is no part of the value
      {"empty=\r\n", "empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    kvtest::TempDir dir;
    kvtest::writeFile(dir.file("in.conf"), c.line);
    Settings read;
    ASSERT_TRUE(read.load(dir.file("in.conf")));
    EXPECT_EQ(read.all(), (std::map<std::string, std::string>{{c.key, c.value}}));
    ASSERT_TRUE(read.save(dir.file("out.conf")));
    Settings again;
    ASSERT_TRUE(again.load(dir.file("out.conf")));
    EXPECT_EQ(again.all(), read.all());
  }
}
