#include "core/formats/file_utilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/model/calendar.h"
#include "core/base/file_writer.h"
#include "core/base/line_reader.h"
#include "core/base/log.h"
#include "core/base/text.h"

namespace kv {

// Unlike fileNameOf, this keeps the separator: "/data/min.js" gives "/min.js".
std::string_view pathTail(std::string_view path) {
  size_t pos = path.find_last_of("/\\");
  return pos == std::string_view::npos ? path : path.substr(pos);
}

std::string absolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(path), ec);
  // When the working folder cannot be determined, the path is handed back as it was given.
  if (ec) return path;
  return full.lexically_normal().string();
}

// ---- FTP log filter -------------------------------------------------------------------------

namespace {

// Takes the quoted part of the line as a command, a blank and an argument, then compares the
// address found behind the "]". A line that lacks one of these marks is not selected.
bool isSelectedLoginLine(std::string_view line, std::string_view prefix) {
  size_t quote = line.find('"');
  if (quote == std::string_view::npos) return false;
  size_t blank = line.find(' ', quote + 1);
  if (blank == std::string_view::npos) return false;
  size_t closing = line.find('"', blank + 1);
  if (closing == std::string_view::npos) return false;
  if (line.substr(quote + 1, blank - quote - 1) == "PASS") return false;
  // The argument runs from the first blank to the closing quote, so it may contain a blank itself,
  // as "user name" does.
  if (line.substr(blank + 1, closing - blank - 1) != "user name") return false;
  size_t bracket = line.find(']');
  if (bracket == std::string_view::npos) return false;
  // The address is expected after eight further characters behind the bracket.
  size_t start = bracket + 9;
  if (start > line.size()) return false;
  size_t dot = line.find('.', start);
  if (dot == std::string_view::npos) return false;
  dot = line.find('.', dot + 1);
  if (dot == std::string_view::npos) return false;
  return line.substr(start, dot - start) == prefix;
}

}  // namespace

std::string ftpLogInputOverwritten(const std::vector<std::string>& inputs, const std::string& outputPath) {
  struct stat out {};
  // An output that does not exist yet cannot be one of the inputs.
  if (::stat(outputPath.c_str(), &out) != 0) return {};
  // The first input is left out because it is read to its end before the output is replaced.
  for (size_t i = 1; i < inputs.size(); ++i) {
    struct stat in {};
    // Device and inode identify the file, so another spelling of the path or a link to the same
    // file is recognised too.
    if (::stat(inputs[i].c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) return inputs[i];
  }
  return {};
}

FileOutcome AnalyzeFTPAuthLog(const std::string& path, const std::string& networkPrefix,
                              const std::string& outputPath, bool* writeFailed) {
  LineReader reader;
  const bool opened = reader.open(path);
  TextFileWriter out(outputPath);
  if (!opened) {
    KV_LOG_MSG("Error opening %s", path.c_str());
  } else if (out.ok()) {
    std::string_view line;
    while (reader.next(line))
      if (isSelectedLoginLine(line, networkPrefix)) out.line(line);
  }
  KV_LOG_MSG("Done");
  // The whole input is read before the output replaces anything, so an input that is the output
  // file itself is read completely first.
  FileOutcome written = out.commit();
  if (writeFailed) *writeFailed = !written;
  if (!opened || reader.readError()) return reader.outcome();
  return written;
}

// ---- minute-file line walking ---------------------------------------------------------------

namespace {

// Hands out the lines of a minute file and tells, for the last one, whether a line feed ends it
// (the utilities count the line feed into a line's length).
class MinuteLineWalker {
 public:
  bool open(const std::string& path) {
    if (!reader_.open(path)) return false;
    struct stat st {};
    endsWithLineFeed_ = false;
    std::string reason;
    int fd = openRegularFile(path, reason);
    if (fd >= 0) {
      char last = 0;
      if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1)
        endsWithLineFeed_ = last == '\n';
      ::close(fd);
    }
    havePending_ = reader_.next(pending_);
    return true;
  }

  bool next(std::string_view& line, bool& last) {
    if (!havePending_) return false;
    // The pending line is copied before the reader moves on, because its view refers to text the
    // reader may reuse. The view handed out is good until the following call.
    current_.assign(pending_);
    havePending_ = reader_.next(pending_);
    last = !havePending_;
    line = current_;
    return true;
  }

  long skippedLongLines() const { return reader_.skippedLongLines(); }
  bool readError() const { return reader_.readError(); }
  FileOutcome outcome() const { return reader_.outcome(); }
  bool lastLineHasLineFeed() const { return endsWithLineFeed_; }

 private:
  LineReader reader_;
  std::string current_;
  std::string_view pending_;
  bool havePending_ = false;
  bool endsWithLineFeed_ = false;
};

// A minute line needs the prefix, a date and a "|": at most 26 characters with the line feed are
// too few.
bool tooShort(std::string_view line, bool last, const MinuteLineWalker& walker) {
  // A line of 25 characters with its line feed counts 26 and is too short; one of 26 characters
  // passes with a line feed but not as an unterminated last line.
  size_t counted = line.size() + ((last && !walker.lastLineHasLineFeed()) ? 0 : 1);
  return counted <= 26;
}

// Position of the first "|" after the first double quote, or npos.
size_t firstBarAfterQuote(std::string_view line, size_t& quote) {
  quote = line.find('"');
  if (quote == std::string_view::npos) return std::string_view::npos;
  return line.find('|', quote + 1);
}

// Moves `path` to `path + suffix`, or to `path + suffix + ".N"` with the first N whose name is
// free; an existing file is never replaced. The name used goes to `target`.
bool moveToFreeName(const std::string& path, const std::string& suffix, std::string& target) {
  for (int k = 0; k < 1000; ++k) {
    std::string candidate = path + suffix;
    if (k > 0) candidate += "." + intToText(k);
    // RENAME_NOREPLACE makes the kernel check and move in one step. Names are tried in the order
    // PATH.old, PATH.old.1 and so on up to PATH.old.999.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      target = candidate;
      return true;
    }
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      // The file system cannot refuse to replace: look first.
      struct stat st {};
      // lstat does not follow links, so even a link that leads nowhere counts as a name in use.
      if (::lstat(candidate.c_str(), &st) == 0) continue;
      if (::rename(path.c_str(), candidate.c_str()) == 0) {
        target = candidate;
        return true;
      }
    }
    KV_LOG(LogError, "Cannot move %s to %s: %s", path.c_str(), candidate.c_str(), std::strerror(errno));
    return false;
  }
  KV_LOG(LogError, "Cannot move %s: no free name for %s", path.c_str(), suffix.c_str());
  return false;
}

bool moveAside(const std::string& path, const char* suffix, std::string& target) {
  if (!moveToFreeName(path, suffix, target)) return false;
  if (target != path + suffix)
    KV_LOG_MSG("ModifyMINJS_AddS0: %s%s already exists, moved to %s instead", path.c_str(), suffix, target.c_str());
  return true;
}

}  // namespace

// ---- S0 extension ---------------------------------------------------------------------------

AddS0Outcome ModifyMINJS_AddS0(const std::string& path, int inverterCount) {
  enum class Verdict { AllS0Free, NotUsable, AlreadyConverted };
  auto unreadable = [](const FileOutcome& read) { return AddS0Outcome{AddS0Result::Unreadable, {}, read.failure()}; };
  auto failed = [](std::string why = {}) { return AddS0Outcome{AddS0Result::Failed, {}, std::move(why)}; };
  Verdict verdict = Verdict::AllS0Free;
  long lines = 0;
  {
    MinuteLineWalker walker;
    if (!walker.open(path)) {
      KV_LOG_MSG("Error opening %s", path.c_str());
      return unreadable(walker.outcome());
    }
    KV_LOG_MSG("ModifyMINJS_AddS0: Modifying <%s>", std::string(pathTail(path)).c_str());
    std::string_view line;
    bool last = false;
    while (walker.next(line, last)) {
      ++lines;
      size_t quote = 0;
      if (tooShort(line, last, walker)) {
        KV_LOG_MSG("ModifyMINJS_AddS0: ERROR - Line too short");
        verdict = Verdict::NotUsable;
        break;
      }
      if (firstBarAfterQuote(line, quote) == std::string_view::npos) {
        KV_LOG_MSG("ModifyMINJS_AddS0: ERROR - Syntax Error");
        verdict = Verdict::NotUsable;
        break;
      }
      const int fields = countBars(line);
      if (fields == inverterCount) {
        KV_LOG_MSG("ModifyMINJS_AddS0: WARNING - File already has correct number of Inverters, skipping");
        verdict = Verdict::AlreadyConverted;
        break;
      }
      if (fields != inverterCount - 1) {
        KV_LOG_MSG("ModifyMINJS_AddS0: WARNING - File has wrong number of Inverters, skipping");
        verdict = Verdict::NotUsable;
        break;
      }
    }
    if (walker.readError()) {
      // A file that cannot be read is no verdict on its content: it stays where it is.
      KV_LOG_MSG("ModifyMINJS_AddS0: ERROR - %s could not be read", path.c_str());
      return unreadable(walker.outcome());
    }
    if (verdict == Verdict::AllS0Free && walker.skippedLongLines() > 0) {
      KV_LOG_MSG("ModifyMINJS_AddS0: ERROR - Line too long");
      verdict = Verdict::NotUsable;
    }
  }

  if (verdict == Verdict::AlreadyConverted) {
    KV_LOG_MSG("ModifyMINJS_AddS0: File was already OK");
    return {AddS0Result::AlreadyDone, {}, {}};
  }
  std::string moved;
  if (verdict == Verdict::NotUsable || lines == 0) {
    KV_LOG_MSG("ModifyMINJS_AddS0: File NOK");
    if (!moveAside(path, ".err", moved)) return failed();
    return {AddS0Result::Rejected, moved, {}};
  }

  // Write the converted file beside the original first; the original becomes the backup only
  // when everything is ready, and comes back if the new file cannot take its place. For a
  // symbolic link that is the file it points to: the backup goes beside that file, and the link
  // stays and shows the converted lines.
  LineReader reader;
  if (!reader.open(path)) {
    KV_LOG_MSG("Error opening %s", path.c_str());
    return unreadable(reader.outcome());
  }
  TextFileWriter out(path);
  const std::string& written = out.path();
  std::string_view line;
  while (out.ok() && reader.next(line)) {
    size_t quote = 0;
    size_t bar = firstBarAfterQuote(line, quote);
    out.write(line.substr(0, bar)).write("|0;0;0|").line(line.substr(bar + 1));
  }
  if (reader.readError() || reader.skippedLongLines() > 0) return unreadable(reader.outcome());
  if (!out.ok()) return failed(out.error());
  if (!moveAside(written, ".old", moved)) return failed();
  if (written != path) KV_LOG_MSG("ModifyMINJS_AddS0: %s points to %s; its original is kept as %s", path.c_str(),
                                  written.c_str(), moved.c_str());
  if (FileOutcome committed = out.commit(); !committed) {
    if (::renameat2(AT_FDCWD, moved.c_str(), AT_FDCWD, written.c_str(), RENAME_NOREPLACE) != 0)
      KV_LOG(LogError, "The original of %s is kept as %s", written.c_str(), moved.c_str());
    return failed(committed.failure());
  }
  return {AddS0Result::Converted, moved, {}};
}

// ---- interval check -------------------------------------------------------------------------

FileOutcome AnalyzeMINIntervals(const std::string& path) {
  MinuteLineWalker walker;
  if (!walker.open(path)) {
    KV_LOG_MSG("Error opening %s", path.c_str());
    return walker.outcome();
  }
  KV_LOG_MSG("AnalyzeMINIntervals: Analyzing <%s>", std::string(pathTail(path)).c_str());
  Stamp previous = 0;  // 0: none
  std::string_view line;
  bool last = false;
  while (walker.next(line, last)) {
    if (tooShort(line, last, walker)) {
      KV_LOG_MSG("AnalyzeMINIntervals: ERROR - Line too short");
      continue;
    }
    size_t quote = 0;
    size_t bar = firstBarAfterQuote(line, quote);
    if (bar == std::string_view::npos) {
      KV_LOG_MSG("AnalyzeMINIntervals: ERROR - Syntax Error");
      continue;
    }
    const Stamp stamp = parseDateText(line.substr(quote + 1, bar - quote - 1), DateTime);
    if (previous != 0 && static_cast<int64_t>(previous) - stamp != 300) {
      KV_LOG_MSG("AnalyzeMINIntervals: Irregular Interval %s - %s ", formatStamp(stamp, FormatDateTimeLong).c_str(),
                 formatStamp(previous, FormatDateTimeLong).c_str());
    }
    previous = stamp;
  }
  if (walker.readError()) KV_LOG_MSG("AnalyzeMINIntervals: ERROR - %s could not be read completely", path.c_str());
  return walker.outcome();
}

}  // namespace kv
