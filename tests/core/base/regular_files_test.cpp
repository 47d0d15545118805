// The one open of every reader and the writer's refusal: what is no regular file is neither read
// nor replaced; long names and the failure text of a run of writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/base/file_writer.h"
#include "core/base/line_reader.h"
#include "odd_files.h"
#include "test_support.h"

using namespace kv;

// Every way the base opens a file to read, over every kind of thing that is no regular file.
TEST(RegularFiles, ReadersRefuseWhatIsNoRegularFileAtOnce) {
  kvtest::Watchdog watchdog(30);
  kvtest::TempDir dir;
  struct Reader {
    const char* name;
    std::function<std::string(const std::string&)> open;  // the failure text, "" when opened
  };
  const Reader readers[] = {
      {"openRegularFile",
       [](const std::string& p) {
         std::string reason;
         const int fd = openRegularFile(p, reason);
         if (fd >= 0) ::close(fd);
         return fd >= 0 ? std::string() : p + ": " + reason;
       }},
      {"openRegularFileStream",
       [](const std::string& p) {
         std::string reason;
         std::FILE* f = openRegularFileStream(p, reason);
         if (f) std::fclose(f);
         return f ? std::string() : p + ": " + reason;
       }},
      {"LineReader",
       [](const std::string& p) {
         LineReader reader;
         const bool opened = reader.open(p);
         EXPECT_EQ(opened, reader.outcome().ok()) << p;
         return reader.outcome().failure();
       }},
      {"readWholeFile",
       [](const std::string& p) {
         std::string content;
         const FileOutcome read = readWholeFile(p, content);
         EXPECT_EQ(read.ok(), read.failure().empty()) << p;
         return read.failure();
       }},
  };
  const auto odd = kvtest::oddFiles(dir, "x");
  for (const auto& reader : readers) {
    for (const auto& f : odd) {
      SCOPED_TRACE(std::string(reader.name) + " on a " + f.kind);
      EXPECT_EQ(reader.open(f.path), f.path + ": not a regular file");
    }
    // A regular file, also behind a link, opens; a missing one says why.
    kvtest::writeFile(dir.file("plain"), "a\nb\n");
    ASSERT_EQ(::symlink(dir.file("plain").c_str(), dir.file("link").c_str()), 0);
    EXPECT_EQ(reader.open(dir.file("plain")), "") << reader.name;
    EXPECT_EQ(reader.open(dir.file("link")), "") << reader.name;
    EXPECT_EQ(reader.open(dir.file("none")), dir.file("none") + ": No such file or directory") << reader.name;
    ::unlink(dir.file("link").c_str());
  }
  // What opened reads as a file does (the descriptor is blocking again).
  std::string reason;
  const int fd = openRegularFile(dir.file("plain"), reason);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);
}

// A target that is no regular file is refused before anything is written, and stays what it was;
// a link to a regular file is written through.
TEST(RegularFiles, WriterRefusesWhatIsNoRegularFile) {
  kvtest::Watchdog watchdog(30);
  kvtest::TempDir dir;
  for (const auto& f : kvtest::oddFiles(dir, "out", true)) {
    SCOPED_TRACE(f.kind);
    const unsigned before = kvtest::nodeKind(f.path);
    TextFileWriter out(f.path);
    EXPECT_FALSE(out.ok());
    out.line("data");
    std::string target = f.path;
    if (before == S_IFLNK) target = dir.file("fifo-out");
    const FileOutcome committed = out.commit();
    EXPECT_FALSE(committed);
    EXPECT_EQ(committed.failure(), target + ": not a regular file; nothing written");
    EXPECT_EQ(out.error(), committed.failure());
    EXPECT_EQ(kvtest::nodeKind(f.path), before);
    EXPECT_EQ(writeFileAtomically(f.path, "x").failure(), committed.failure());
    EXPECT_EQ(kvtest::nodeKind(f.path), before);
  }
  // Nothing was left beside them.
  int entries = 0;
  for (const char* name : {"folder-out", "fifo-out", "sock-out", "link-out"}) {
    entries += kvtest::fileExists(dir.file(name));
  }
  EXPECT_EQ(entries, 4);

  kvtest::writeFile(dir.file("real"), "old");
  ASSERT_EQ(::symlink("real", dir.file("via").c_str()), 0);
  EXPECT_TRUE(writeFileAtomically(dir.file("via"), "new"));
  EXPECT_EQ(kvtest::nodeKind(dir.file("via")), static_cast<unsigned>(S_IFLNK));
  EXPECT_EQ(kvtest::readFile(dir.file("real")), "new");
}

// Names of 245 to 255 bytes are legal: the temporary name is cut to fit, keeps its pattern for the
// leftover clean-up, and only a name beyond 255 bytes is "too long".
TEST(RegularFiles, LongTargetNamesAreWritten) {
  kvtest::TempDir dir;
  struct Case {
    size_t length;
    bool fits;
  } cases[] = {{244, true}, {245, true}, {250, true}, {255, true}, {256, false}, {300, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string name = std::string(c.length - 3, 'n') + ".js";
    const std::string path = dir.file(name);
    const FileOutcome written = writeFileAtomically(path, "content");
    EXPECT_EQ(written.ok(), c.fits) << written.failure();
    if (c.fits) {
      EXPECT_EQ(kvtest::readFile(path), "content");
      EXPECT_EQ(written.failure(), "");
    } else {
      EXPECT_EQ(written.failure(), "cannot write " + path + ": File name too long");
    }
  }
  // The temporary name of a long target: as long as a name may be, recognised as that target's.
  const std::string longName = std::string(252, 'l') + ".js";
  const std::string_view stem = temporaryStem(longName);
  EXPECT_EQ(stem.size() + 11, 255u);
  EXPECT_TRUE(isTemporaryNameOf(std::string(stem) + ".tmp-a1B2c3", longName));
  EXPECT_FALSE(isTemporaryNameOf(std::string(stem) + ".tmp-a1B2c", longName));
  EXPECT_FALSE(isTemporaryNameOf(longName + ".tmp-a1B2c3", longName));
  EXPECT_FALSE(isTemporaryNameOf(std::string(stem.substr(1)) + "x.tmp-a1B2c3", longName));
  EXPECT_EQ(temporaryStem("short.js"), "short.js");
  // A cut never splits a UTF-8 character.
  std::string umlauts;
  while (umlauts.size() < 250) umlauts += "\xc3\xa4";
  EXPECT_EQ(temporaryStem(umlauts).size(), 244u);

  // A leftover of an earlier run beside a long target is removed by the next write.
  const std::string target = dir.file(longName);
  const std::string leftover = dir.file(std::string(stem) + ".tmp-Zz9Zz9");
  kvtest::writeFile(leftover, "half");
  const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(leftover.c_str(), old), 0);
  EXPECT_TRUE(writeFileAtomically(target, "whole"));
  EXPECT_FALSE(kvtest::fileExists(leftover));
  EXPECT_EQ(kvtest::readFile(target), "whole");
  // And by a batch's end, when it wrote the target.
  kvtest::writeFile(leftover, "half");
  ASSERT_EQ(::utimes(leftover.c_str(), old), 0);
  {
    WriteBatch batch;
    EXPECT_TRUE(writeFileAtomically(target, "whole again"));
    EXPECT_TRUE(kvtest::fileExists(leftover));
    EXPECT_TRUE(batch.finish());
  }
  EXPECT_FALSE(kvtest::fileExists(leftover));
  EXPECT_EQ(kvtest::readFile(target), "whole again");
}

// Each write returns its own failure, never one an earlier write had; a writer keeps its first.
TEST(RegularFiles, EveryWriteReturnsItsOwnFailure) {
  kvtest::TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("first").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.file("second").c_str(), 0644), 0);
  EXPECT_EQ(writeFileAtomically(dir.file("first"), "a").failure(),
            dir.file("first") + ": not a regular file; nothing written");
  const FileOutcome fine = writeFileAtomically(dir.file("fine"), "b");
  EXPECT_TRUE(fine);
  EXPECT_EQ(fine.failure(), "");
  EXPECT_EQ(writeFileAtomically(dir.file("second"), "c").failure(),
            dir.file("second") + ": not a regular file; nothing written");
  // A writer whose target went missing under it: the first failure stays the one returned.
  TextFileWriter out(dir.file("sub/gone.js"));
  out.line("x");
  const FileOutcome first = out.commit();
  EXPECT_FALSE(first);
  EXPECT_EQ(first.failure().rfind("cannot create a temporary file beside " + dir.file("sub/gone.js") + ": ", 0), 0u)
      << first.failure();
  EXPECT_EQ(out.commit().failure(), first.failure());
}
