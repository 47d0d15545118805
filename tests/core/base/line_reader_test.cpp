// The shared line reader and the shared file writer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/base/file_writer.h"
#include "core/base/line_reader.h"
#include "core/base/log.h"
#include "test_support.h"

using namespace kv;

namespace {

std::vector<std::string> readAll(const std::string& path, LineReader& reader) {
  std::vector<std::string> lines;
  EXPECT_TRUE(reader.open(path));
  std::string_view line;
  while (reader.next(line)) lines.emplace_back(line);
  return lines;
}

}  // namespace

TEST(LineReader, LineEnds) {
  kvtest::TempDir dir;
  struct Case { const char* content; std::vector<std::string> lines; } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nlast", {"a", "last"}},
      {"", {}},
      {"\n\n", {"", ""}},
      {"x\r\r\n", {"x\r"}},  // only one trailing carriage return is removed
      {"mid\rdle\n", {"mid\rdle"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    kvtest::writeFile(dir.file("f"), c.content);
    LineReader reader;
    EXPECT_EQ(readAll(dir.file("f"), reader), c.lines);
    EXPECT_FALSE(reader.stoppedAtLongLine());
  }
}

TEST(LineReader, OverLongLineEndsReadingAndIsLogged) {
  kvtest::TempDir dir;
  const std::string longest(LineReader::kMaxLineLength, 'x');
  kvtest::writeFile(dir.file("ok"), "a\n" + longest + "\r\nb");
  LineReader reader;
  auto lines = readAll(dir.file("ok"), reader);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].size(), LineReader::kMaxLineLength);

  ScopedLogCapture log;
  kvtest::writeFile(dir.file("long"), "a\n" + longest + "y\nb\n");
  lines = readAll(dir.file("long"), reader);
  EXPECT_EQ(lines, std::vector<std::string>{"a"});
  EXPECT_TRUE(reader.stoppedAtLongLine());
  EXPECT_TRUE(log.contains("reading stopped there"));

  // An over-long last line without a line feed stops reading too.
  kvtest::writeFile(dir.file("tail"), "a\n" + std::string(200000, 'z'));
  EXPECT_EQ(readAll(dir.file("tail"), reader), std::vector<std::string>{"a"});
  EXPECT_TRUE(reader.stoppedAtLongLine());
}

TEST(LineReader, ManyLinesAcrossBufferBorders) {
  kvtest::TempDir dir;
  std::string content;
  for (int i = 0; i < 300000; ++i) content += std::to_string(i) + ";" + std::string(static_cast<size_t>(i % 50), 'q') + "\r\n";
  kvtest::writeFile(dir.file("big"), content);
  LineReader reader;
  ASSERT_TRUE(reader.open(dir.file("big")));
  std::string_view line;
  int n = 0;
  while (reader.next(line)) {
    ASSERT_EQ(line, std::to_string(n) + ";" + std::string(static_cast<size_t>(n % 50), 'q'));
    ++n;
  }
  EXPECT_EQ(n, 300000);
  EXPECT_EQ(reader.lineNumber(), 300000);
}

TEST(LineReader, MissingFile) {
  LineReader reader;
  EXPECT_FALSE(reader.open("/nonexistent/dir/file"));
  std::string_view line;
  EXPECT_FALSE(reader.next(line));
}

TEST(FileWriter, WritesCrLfAndReplacesOnlyOnCommit) {
  kvtest::TempDir dir;
  const std::string target = dir.file("out.txt");
  kvtest::writeFile(target, "old content");
  {
    TextFileWriter w(target);
    ASSERT_TRUE(w.ok());
    w.line("first").write("a;").writeInt(-5).write(';').writeFloat(0.5f).endLine();
    EXPECT_EQ(kvtest::readFile(target), "old content");  // untouched until commit
    ASSERT_TRUE(w.commit());
  }
  EXPECT_EQ(kvtest::readFile(target), "first\r\na;-5;0.5\r\n");

  {
    TextFileWriter w(target);
    w.line("never committed");
  }
  EXPECT_EQ(kvtest::readFile(target), "first\r\na;-5;0.5\r\n");
  // No temporary file is left behind.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 1").c_str()), 0);
}

TEST(FileWriter, FailuresAreReported) {
  ScopedLogCapture log(LogError);
  TextFileWriter w("/nonexistent-dir/out.txt");
  EXPECT_FALSE(w.ok());
  w.line("x");
  EXPECT_FALSE(w.commit());
  EXPECT_TRUE(log.contains("Writing failed"));

}

TEST(FileWriter, KeepsTheModeOfAnExistingFile) {
  kvtest::TempDir dir;
  const std::string target = dir.file("mode");
  kvtest::writeFile(target, "x");
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(writeFileAtomically(target, "y"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}
