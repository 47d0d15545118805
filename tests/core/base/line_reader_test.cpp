// The shared line reader and the shared file writer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>
#include <dirent.h>

#include "core/base/file_writer.h"
#include "core/base/line_reader.h"
#include "core/base/load_summary.h"
#include "core/base/log.h"
#include "failing_reads.h"
#include "test_support.h"

using namespace kv;

namespace {

// Checks on real files how text is read line by line and how a file is replaced as a whole.
// readAll drains a reader into a list, and the tests then ask the same reader what it kept, such
// as skipped lines or a read error. Load problems reach a LoadSummary through the LoadSummaryScope
// open at that moment, so the scope must be open before reading starts. The writer leaves its
// target alone until commit, and a successful commit also clears away old temporary files of that
// target.
std::vector<std::string> readAll(const std::string& path, LineReader& reader) {
  std::vector<std::string> lines;
  EXPECT_TRUE(reader.open(path));
  // The list copies the text behind each view, so the result does not depend on how long a view
  // stays valid.
  std::string_view line;
  while (reader.next(line)) lines.emplace_back(line);
  return lines;
}

}  // namespace

TEST(LineReader, LineEnds) {
  kvtest::TempDir dir;
  // An empty file has no lines, while "\n\n" has two empty ones: a line feed ends a line and does
  // not open another. Text after the last line feed still counts as a line.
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
    EXPECT_EQ(reader.skippedLongLines(), 0);
  }
}

TEST(LineReader, OverLongLineIsSkippedNotedAndReadingGoesOn) {
  kvtest::TempDir dir;
  // The limit applies to the text without its line end: exactly kMaxLineLength characters plus
  // "\r\n" still pass.
  const std::string longest(LineReader::kMaxLineLength, 'x');
  kvtest::writeFile(dir.file("ok"), "a\n" + longest + "\r\nb");
  // This one reader opens every file of the test, so open has to start the skip count afresh;
  // otherwise the second case would report 2 instead of 1.
  LineReader reader;
  auto lines = readAll(dir.file("ok"), reader);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].size(), LineReader::kMaxLineLength);
  EXPECT_EQ(reader.skippedLongLines(), 0);

  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
    // Counted from 1, with skipped lines included. It must not be empty, because the checks below
    // call front().
    std::vector<long> skippedAt;  // line numbers of the skipped lines
  };
  const Case cases[] = {
      {"one character too many", "a\n" + longest + "y\nb\n", {"a", "b"}, {2}},
      // Longer than the reader's whole buffer: its rest is dropped chunk by chunk.
      {"beyond the buffer", "a\n" + std::string(3u << 20, 'q') + "\nb\nc", {"a", "b", "c"}, {2}},
      {"two in a row", longest + "12\r\n" + longest + "34\nend\n", {"end"}, {1, 2}},
      {"the last line, without line feed", "a\n" + std::string(200000, 'z'), {"a"}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kvtest::writeFile(dir.file("long"), c.content);
    ScopedLogCapture log;
    LoadSummary summary;
    {
      // The reader is never given the summary; it is the open scope that routes the issues there.
      // The block closes the scope before the summary is checked.
      LoadSummaryScope collect(summary);
      EXPECT_EQ(readAll(dir.file("long"), reader), c.lines);
    }
    EXPECT_EQ(reader.skippedLongLines(), static_cast<long>(c.skippedAt.size()));
    // For "two in a row" the count is 2 and the first line is 1: later issues of a kind raise the
    // count but leave the first place alone.
    EXPECT_EQ(summary.count(LoadIssue::LineTooLong), static_cast<long>(c.skippedAt.size()));
    EXPECT_EQ(summary.entry(LoadIssue::LineTooLong).firstLine, c.skippedAt.front());
    EXPECT_EQ(summary.entry(LoadIssue::LineTooLong).firstFile, dir.file("long"));
    EXPECT_TRUE(log.contains("Line " + std::to_string(c.skippedAt.front()) + " of " + dir.file("long") +
                             " is longer than 65535 characters: skipped"));
    // A skipped line is no read error, so a caller has to ask for the two separately.
    EXPECT_FALSE(reader.readError());
  }
}

TEST(LineReader, DirectoryAndReadErrorsAreFailures) {
  kvtest::TempDir dir;
  LineReader reader;
  EXPECT_FALSE(reader.open(dir.path()));
  EXPECT_EQ(reader.errorText(), "not a regular file");
  EXPECT_EQ(reader.outcome().failure(), dir.path() + ": not a regular file");
  std::string content;
  const FileOutcome whole = readWholeFile(dir.path(), content);
  EXPECT_FALSE(whole);
  EXPECT_EQ(whole.failure(), dir.path() + ": not a regular file");
  EXPECT_EQ(whole.reason(dir.path()), "not a regular file");

  // An I/O error in mid-file: the lines before it are handed out, then the error is kept.
  kvtest::writeFile(dir.file("f"), "one\ntwo\nthree\n");
  kvtest::ScopedFailingReads failing(8);
  ScopedLogCapture log;
  EXPECT_EQ(readAll(dir.file("f"), reader), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(reader.readError());
  EXPECT_EQ(reader.errorText(), "Input/output error");
  EXPECT_EQ(reader.outcome().failure(), dir.file("f") + ": Input/output error");
  EXPECT_TRUE(log.contains("Reading " + dir.file("f") + " failed after line 2: Input/output error"));
}

TEST(LoadSummary, OneLinePerKindWithCountAndFirstPlace) {
  LoadSummary summary;
  EXPECT_TRUE(summary.empty());
  EXPECT_EQ(summary.text(), "");
  {
    LoadSummaryScope outer(summary);
    noteLoadIssue(LoadIssue::BadDate, "/d/days_hist.js", 12);
    LoadSummary inner;
    {
      LoadSummaryScope collect(inner);
      noteLoadIssue(LoadIssue::BadDate, "/d/other.js", 3);
      noteLoadIssue(LoadIssue::UnmatchedPosition, "/d/backup.dat", 5);
    }
    EXPECT_EQ(inner.count(LoadIssue::BadDate), 1);  // the inner scope collected these ...
    // Noted after the unmatched position was handed on, yet listed before it below: the lines do
    // not follow the order of noting.
    noteLoadIssue(LoadIssue::DaySetAside, "/d/backup.dat", 40);
  }
  noteLoadIssue(LoadIssue::ValueClamped, "/nowhere", 1);  // no scope: nobody collects
  // ... and handed them on to the outer one when it ended.
  EXPECT_EQ(summary.lines(), (std::vector<std::string>{
                                 "2 lines skipped: not a calendar date (first: line 12 of /d/days_hist.js)",
                                 "1 day set aside as implausible (first: line 40 of /d/backup.dat)",
                                 "1 file position matched no device: their values went to device 999, which no "
                                 "writer exports (first: line 5 of /d/backup.dat)",
                             }));
}

TEST(LineReader, ManyLinesAcrossBufferBorders) {
  kvtest::TempDir dir;
  std::string content;
  // Lengths vary from line to line (123 gives "123;" and 23 times q), so chunk borders fall at
  // different places within a line. The content comes to about 9.9 million bytes, several times
  // the reader's buffer.
  for (int i = 0; i < 300000; ++i) content += std::to_string(i) + ";" + std::string(static_cast<size_t>(i % 50), 'q') + "\r\n";
  kvtest::writeFile(dir.file("big"), content);
  LineReader reader;
  ASSERT_TRUE(reader.open(dir.file("big")));
  std::string_view line;
  int n = 0;
  while (reader.next(line)) {
    // ASSERT stops at the first wrong line; one slip would otherwise make every later line fail as
    // well.
    ASSERT_EQ(line, std::to_string(n) + ";" + std::string(static_cast<size_t>(n % 50), 'q'));
    ++n;
  }
  EXPECT_EQ(n, 300000);
  // The line number counts from 1 and stays at the last line once the end is reached.
  EXPECT_EQ(reader.lineNumber(), 300000);
}

TEST(LineReader, MissingFile) {
  LineReader reader;
  EXPECT_FALSE(reader.open("/nonexistent/dir/file"));
  std::string_view line;
  // Reading after a failed open is allowed and simply yields no line.
  EXPECT_FALSE(reader.next(line));
}

TEST(FileWriter, WritesCrLfAndReplacesOnlyOnCommit) {
  kvtest::TempDir dir;
  const std::string target = dir.file("out.txt");
  kvtest::writeFile(target, "old content");
  {
    TextFileWriter w(target);
    ASSERT_TRUE(w.ok());
    // line adds the line end itself, whereas write, writeInt and writeFloat only append; endLine
    // then closes the row "a;-5;0.5".
    w.line("first").write("a;").writeInt(-5).write(';').writeFloat(0.5f).endLine();
    EXPECT_EQ(kvtest::readFile(target), "old content");  // untouched until commit
    ASSERT_TRUE(w.commit());
  }
  EXPECT_EQ(kvtest::readFile(target), "first\r\na;-5;0.5\r\n");

  {
    // This writer is destroyed without a commit, which drops its text and its temporary file.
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
  // Writing to a writer that failed to open is allowed; callers may write everything and check
  // commit alone.
  w.line("x");
  EXPECT_FALSE(w.commit());
  EXPECT_TRUE(log.contains("Writing failed"));

}

TEST(FileWriter, KeepsTheModeOfAnExistingFile) {
  kvtest::TempDir dir;
  const std::string target = dir.file("mode");
  kvtest::writeFile(target, "x");
  ::chmod(target.c_str(), 0640);
  // The new content arrives in another file that takes the target's place, so the old mode
  // survives only if it is carried over.
  ASSERT_TRUE(writeFileAtomically(target, "y"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(FileWriter, WritesThroughASymbolicLink) {
  kvtest::TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0755), 0);
  const std::string target = dir.file("real/data.js");
  kvtest::writeFile(target, "old");
  ::chmod(target.c_str(), 0600);
  // A chain of links, the first relative.
  ASSERT_EQ(::symlink(target.c_str(), dir.file("abs-link").c_str()), 0);
  // A relative link counts from the folder it lies in, not from the working directory.
  ASSERT_EQ(::symlink("abs-link", dir.file("link").c_str()), 0);

  TextFileWriter w(dir.file("link"));
  // path() names the file at the end of the chain. Replacing the name that was passed in would
  // turn the link into a plain file.
  EXPECT_EQ(w.path(), target);
  w.line("new");
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(kvtest::readFile(target), "new\r\n");
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and could not show whether the link is
  // still there.
  ASSERT_EQ(::lstat(dir.file("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(dir.file("abs-link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link whose file does not exist yet: the file is created where it points.
  ASSERT_EQ(::symlink("real/fresh.js", dir.file("dangling").c_str()), 0);
  ASSERT_TRUE(writeFileAtomically(dir.file("dangling"), "x"));
  EXPECT_EQ(kvtest::readFile(dir.file("real/fresh.js")), "x");
  ASSERT_EQ(::lstat(dir.file("dangling").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

namespace {

// Returns an empty list also for a folder that cannot be opened.
std::vector<std::string> folderEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  // readdir promises no order, so the names are sorted to be comparable with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Sets both times one hour back. lutimes changes a link itself, where utimes would age the file it
// points to.
void makeOld(const std::string& path) {
  timeval times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  ::lutimes(path.c_str(), times);
}

}  // namespace

TEST(FileWriter, TemporaryNames) {
  // A match needs the exact target name, ".tmp-" in lower case and then exactly six letters or
  // digits: "Ab3xZ" is one short, and "Ab3x.9" has the right length but contains a dot.
  const std::pair<const char*, bool> cases[] = {
      {"data.js.tmp-Ab3xZ9", true},   {"data.js.tmp-Ab3xZ", false},  {"data.js.tmp-Ab3xZ99", false},
      {"data.js.tmp-Ab3x.9", false},  {"data.jsx.tmp-Ab3xZ9", false}, {"other.js.tmp-Ab3xZ9", false},
      {"data.js.TMP-Ab3xZ9", false},  {"data.js", false},
  };
  for (const auto& [name, ours] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(isTemporaryNameOf(name, "data.js"), ours);
  }
}

// A temporary file an earlier run left (SIGKILL, crash) goes with the next successful write of
// its target; nothing else beside it is touched.
TEST(FileWriter, SuccessfulWriteRemovesLeftoversOfEarlierRuns) {
  kvtest::TempDir dir;
  const std::string target = dir.file("data.js");
  kvtest::writeFile(target, "old");
  struct Entry {
    const char* name;
    bool old;
    bool removed;
  };
  const Entry entries[] = {
      {"data.js.tmp-Ab3xZ9", true, true},      // ours, from an earlier run
      {"data.js.tmp-Fresh1", false, false},    // ours, but written during this run
      {"data.js.tmp-Held01", true, false},     // a running writer holds it
      {"data.js.tmp-short", true, false},      // not our naming
      {"other.js.tmp-Ab3xZ9", true, false},    // another target's
      {"data.js.bak", true, false},
  };
  for (const auto& e : entries) {
    kvtest::writeFile(dir.file(e.name), "leftover");
    // Ageing has to follow the writing, which would set the time to now again.
    if (e.old) makeOld(dir.file(e.name));
  }
  int held = ::open(dir.file("data.js.tmp-Held01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A flock lock belongs to the open file description, not to the process, so it also counts
  // against a second open in this same process. It has to be held until the write below is done.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Neither a link nor a folder of our naming is followed or removed.
  ASSERT_EQ(::mkdir(dir.file("data.js.tmp-Folder").c_str(), 0700), 0);
  // "Folder" and "Link00" both have six fitting characters and are aged below, so neither name nor
  // age spares them, only their not being regular files.
  ASSERT_EQ(::symlink(dir.file("data.js.bak").c_str(), dir.file("data.js.tmp-Link00").c_str()), 0);
  makeOld(dir.file("data.js.tmp-Folder"));
  makeOld(dir.file("data.js.tmp-Link00"));

  // A failed write removes nothing.
  {
    // Left uncommitted, so the clean-up must not run: it belongs to a successful commit.
    TextFileWriter w(target);
    w.line("x");
  }
  EXPECT_TRUE(kvtest::fileExists(dir.file("data.js.tmp-Ab3xZ9")));

  ScopedLogCapture log;
  ASSERT_TRUE(writeFileAtomically(target, "new"));
  ::close(held);
  EXPECT_EQ(kvtest::readFile(target), "new");
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(kvtest::fileExists(dir.file(e.name)), !e.removed);
  }
  EXPECT_TRUE(kvtest::fileExists(dir.file("data.js.tmp-Folder")));
  EXPECT_TRUE(kvtest::fileExists(dir.file("data.js.tmp-Link00")));
  EXPECT_EQ(kvtest::readFile(dir.file("data.js.bak")), "leftover");
  EXPECT_TRUE(log.contains("Removed the temporary file <" + dir.file("data.js.tmp-Ab3xZ9") + "> an earlier run left"));
}

// Many files of one command: the leftovers of the targets written are looked for once, when the
// batch finishes (not after each file), in every folder written; others' stay. New files and a
// replaced one hold their text, also for a batch inside a batch.
TEST(FileWriter, BatchRemovesLeftoversOfItsTargetsOnceAtTheEnd) {
  kvtest::TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  kvtest::writeFile(dir.file("a.js"), "old a");
  const char* leftovers[] = {"a.js.tmp-Ab3xZ9", "b.js.tmp-Cd4yW8", "sub/c.js.tmp-Ef5vU7", "other.js.tmp-Gh6tS6"};
  for (const char* name : leftovers) {
    kvtest::writeFile(dir.file(name), "leftover");
    makeOld(dir.file(name));
  }
  ScopedLogCapture log;
  {
    WriteBatch batch;
    ASSERT_TRUE(writeFileAtomically(dir.file("a.js"), "new a"));
    ASSERT_TRUE(writeFileAtomically(dir.file("b.js"), "new b"));
    {
      WriteBatch inner;
      ASSERT_TRUE(writeFileAtomically(dir.file("sub/c.js"), "new c"));
      EXPECT_TRUE(kvtest::fileExists(dir.file("sub/c.js.tmp-Ef5vU7")));
      EXPECT_TRUE(inner.finish());
      EXPECT_FALSE(kvtest::fileExists(dir.file("sub/c.js.tmp-Ef5vU7")));
    }
    ASSERT_TRUE(writeFileAtomically(dir.file("sub/d.js"), "new d"));
    for (const char* name : {"a.js.tmp-Ab3xZ9", "b.js.tmp-Cd4yW8"}) EXPECT_TRUE(kvtest::fileExists(dir.file(name))) << name;
    EXPECT_TRUE(batch.finish());
    EXPECT_TRUE(batch.error().empty());
  }
  EXPECT_FALSE(kvtest::fileExists(dir.file("a.js.tmp-Ab3xZ9")));
  EXPECT_FALSE(kvtest::fileExists(dir.file("b.js.tmp-Cd4yW8")));
  EXPECT_TRUE(kvtest::fileExists(dir.file("other.js.tmp-Gh6tS6")));
  EXPECT_TRUE(log.contains("Removed the temporary file <" + dir.file("b.js.tmp-Cd4yW8") + "> an earlier run left"));
  EXPECT_EQ(kvtest::readFile(dir.file("a.js")), "new a");
  EXPECT_EQ(kvtest::readFile(dir.file("b.js")), "new b");
  EXPECT_EQ(kvtest::readFile(dir.file("sub/c.js")), "new c");
  EXPECT_EQ(kvtest::readFile(dir.file("sub/d.js")), "new d");
  // Without a batch the write itself removes its leftovers again.
  kvtest::writeFile(dir.file("b.js.tmp-Ij7rQ5"), "leftover");
  makeOld(dir.file("b.js.tmp-Ij7rQ5"));
  ASSERT_TRUE(writeFileAtomically(dir.file("b.js"), "b again"));
  EXPECT_FALSE(kvtest::fileExists(dir.file("b.js.tmp-Ij7rQ5")));
}

// Writers of one batch on several threads at once: each file in place with the mode the umask
// gives, the process's umask as it was (reading it sets it for a moment), the leftovers of every
// target written removed when the batch ends.
TEST(FileWriter, OneBatchWrittenOnSeveralThreads) {
  kvtest::TempDir dir;
  constexpr int kThreads = 8, kFiles = 40;
  for (int t = 0; t < kThreads; ++t) {
    const std::string leftover = dir.file("f" + std::to_string(t) + "-0.js.tmp-Ab3xZ" + std::to_string(t));
    kvtest::writeFile(leftover, "leftover");
    makeOld(leftover);
  }
  const mode_t before = ::umask(027);
  std::vector<std::string> failures(kThreads);
  {
    WriteBatch batch;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kFiles; ++i) {
          const std::string name = "f" + std::to_string(t) + "-" + std::to_string(i) + ".js";
          TextFileWriter w(dir.file(name), batch);
          w.line(name);
          if (FileOutcome done = w.commit(); !done) failures[static_cast<size_t>(t)] = done.failure();
        }
      });
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(batch.finish());
  }
  const mode_t after = ::umask(before);
  EXPECT_EQ(after, 027u);
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  const std::vector<std::string> names = folderEntries(dir.path());
  EXPECT_EQ(names.size(), static_cast<size_t>(kThreads * kFiles));  // no leftover, no temporary file
  for (const std::string& name : names) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
    EXPECT_EQ(kvtest::readFile(dir.file(name)), name + "\r\n");
  }
}

// A large file that is replaced is let go of after the save (its blocks freed on a thread of its
// own): the new text is in place at once, and no descriptor of the old file stays open for long.
TEST(FileWriter, ALargeReplacedFileIsLetGo) {
  auto openDescriptors = [] { return folderEntries("/proc/self/fd").size(); };
  kvtest::TempDir dir;
  const std::string target = dir.file("large.dat");
  const std::string large(6 << 20, 'x');
  ASSERT_TRUE(writeFileAtomically(target, large));
  const size_t open = openDescriptors();
  ASSERT_TRUE(writeFileAtomically(target, "small"));
  EXPECT_EQ(kvtest::readFile(target), "small");
  ASSERT_TRUE(writeFileAtomically(target, large));
  EXPECT_EQ(kvtest::readFile(target).size(), large.size());
  size_t now = openDescriptors();
  for (int i = 0; i < 500 && now > open; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = openDescriptors();
  }
  EXPECT_LE(now, open);  // fewer when a file let go by an earlier write was closed meanwhile
}

// SIGTERM or SIGINT while a file is written: the temporary file goes, the target stays as it
// was, and the process ends by the signal.
TEST(FileWriter, TerminationSignalRemovesTheTemporaryFile) {
  // With this style the child process runs the test program anew up to the EXPECT_EXIT, instead of
  // going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    kvtest::TempDir dir;
    const std::string target = dir.file("days.csv");
    kvtest::writeFile(target, "old");
    // The child has to die by the signal itself. Exit code 3 says that the folder did not hold
    // exactly two entries, target and temporary file, and 4 that the process outlived the signal;
    // both fail the check. The handlers are installed in the child only.
    EXPECT_EXIT(
        {
          installHardStopHandlers();
          TextFileWriter w(target);
          w.line(std::string(2u << 20, 'x'));  // part of it already in the temporary file
          if (folderEntries(dir.path()).size() != 2) std::_Exit(3);  // no temporary file to remove
          ::raise(sig);
          std::_Exit(4);
        },
        ::testing::KilledBySignal(sig), "");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"days.csv"});
    EXPECT_EQ(kvtest::readFile(target), "old");
  }
}
