#include "core/base/file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/line_reader.h"
#include "core/base/log.h"
#include "core/base/text.h"

namespace kv {
namespace {
constexpr size_t kFlushSize = 1 << 20;
// A piece of text at least this long goes to the file as it is, without a copy into the buffer.
constexpr size_t kDirectWrite = 64 << 10;
// A large file's pages are handed to the disk every so many bytes while it is written, so that
// the sync at the end (before it replaces a file) waits only for the last of them.
constexpr off_t kWritebackStep = 8 << 20;
constexpr const char* kTempInfix = ".tmp-";
// The longest name of a folder entry (the Linux file systems' limit).
constexpr size_t kNameMax = NAME_MAX;
constexpr size_t kTempTail = std::char_traits<char>::length(kTempInfix) + 6;  // ".tmp-" and six letters or digits

// When this run began: a temporary file older than that is no writer's of this run.
const std::time_t kRunStart = std::time(nullptr);

// The temporary files open now, for the signal handler: fixed slots, so the handler reads them
// without locks or allocation. A slot is taken (0 -> 1), filled, published (1 -> 2) and given
// back (2 -> 0). Without a free slot a file is not listed; the next write of its target removes
// it should a signal leave it.
struct TempSlot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
constexpr int kTempSlots = 64;
TempSlot gTempSlots[kTempSlots];

int listTemporaryFile(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    int expected = 0;
    if (!gTempSlots[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(gTempSlots[i].path, path.c_str(), path.size() + 1);
    gTempSlots[i].state.store(2);
    return i;
  }
  return -1;
}

void unlistTemporaryFile(int slot) {
  if (slot >= 0) gTempSlots[slot].state.store(0);
}

struct sigaction gPreviousInt, gPreviousTerm;

extern "C" void removeTemporaryFilesAndStop(int sig) {
  const int savedErrno = errno;
  for (auto& slot : gTempSlots)
    if (slot.state.load() == 2) ::unlink(slot.path);
  // End as the signal would have ended the process.
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  ::sigaction(sig, &deflt, nullptr);
  errno = savedErrno;
  ::raise(sig);
}

bool isTempChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The folder of a path ("." for a bare name) and the name in it.
std::pair<std::string, std::string> folderAndName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Removes the temporary files in `dir` whose names `isLeftover` accepts that an earlier run left:
// regular files of this user, older than this run and not held by a running writer.
template <class Accept>
void removeStaleTemporaryFiles(const std::string& dir, Accept isLeftover) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    if (!isLeftover(std::string_view(e->d_name))) continue;
    std::string path = dir + "/" + e->d_name;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                 st.st_mtime < kRunStart && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (stale && ::unlink(path.c_str()) == 0)
      KV_LOG_MSG("Removed the temporary file <%s> an earlier run left", path.c_str());
    ::close(fd);
  }
  ::closedir(d);
}

// The leftovers of one target.
void removeStaleTemporaryFiles(const std::string& target) {
  const auto [dir, name] = folderAndName(target);
  removeStaleTemporaryFiles(dir, [&name = name](std::string_view entry) { return isTemporaryNameOf(entry, name); });
}

// A replaced file of at least this size is held across the rename and let go on a thread of its
// own (releaseReplaced).
constexpr off_t kLargeReplaced = 4 << 20;

// Lets go of the file a rename replaced, held open across it by `fd`: with the last hold gone the
// file system frees its blocks, which for a large file takes as long as writing part of it. That
// is done on a thread of its own, so the save that replaced it ends without waiting for it.
void releaseReplaced(int fd) {
  try {
    std::thread([fd] { ::close(fd); }).detach();
  } catch (const std::system_error&) {
    ::close(fd);  // no thread to spare: let go of it here
  }
}

// The batch that collects this thread's writes, if any.
thread_local WriteBatch* gCurrentBatch = nullptr;

mode_t currentUmask() {
  // There is no way to read the umask without setting it; restore it at once. Writers on other
  // threads wait meanwhile, so that none takes the passing value for the umask and keeps it.
  static std::mutex reading;
  std::lock_guard<std::mutex> lock(reading);
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}
// The file a path names when its last part is a symbolic link (a chain of them followed, a
// relative target taken from the link's folder); the path itself otherwise. Writing replaces
// that file, so the link stays a link.
std::string followLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return path;
    std::string next(target.data(), static_cast<size_t>(n));
    if (next.empty()) return path;
    if (next[0] != '/') {
      size_t slash = path.rfind('/');
      if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    }
    path = std::move(next);
  }
  return path;
}
}  // namespace

TextFileWriter::TextFileWriter(std::string path) : TextFileWriter(std::move(path), gCurrentBatch) {}

TextFileWriter::TextFileWriter(std::string path, WriteBatch& batch) : TextFileWriter(std::move(path), &batch) {}

TextFileWriter::TextFileWriter(std::string path, WriteBatch* batch) : path_(followLinks(std::move(path))), batch_(batch) {
  // Only a regular file is replaced: a FIFO, a device node, a socket or a folder stays as it is.
  if (!notRegularTarget(path_).empty()) {
    failWith(path_ + ": " + kNotRegularFile + "; nothing written");
    return;
  }
  const size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
  const std::string_view name = slash == std::string::npos ? std::string_view(path_) : std::string_view(path_).substr(slash + 1);
  if (name.size() > kNameMax) {
    fail("cannot write", ENAMETOOLONG);
    return;
  }
  tempPath_ = folder + std::string(temporaryStem(name)) + kTempInfix + "XXXXXX";
  std::vector<char> templ(tempPath_.begin(), tempPath_.end());
  templ.push_back('\0');
  fd_ = ::mkstemp(templ.data());
  if (fd_ < 0) {
    fail("cannot create a temporary file beside", errno);
    return;
  }
  tempPath_.assign(templ.data());
  tempSlot_ = listTemporaryFile(tempPath_);
  // Held while the file is written, so no other run takes it for a leftover.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  struct stat st {};
  replaces_ = ::stat(path_.c_str(), &st) == 0;
  largeReplaced_ = replaces_ && st.st_size >= kLargeReplaced;
  mode_t mode = replaces_ ? (st.st_mode & 07777) : (0666 & ~currentUmask());
  ::fchmod(fd_, mode);
}

TextFileWriter::~TextFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !tempPath_.empty() && tempPath_.find("XXXXXX") == std::string::npos)
    ::unlink(tempPath_.c_str());
  unlistTemporaryFile(tempSlot_);
}

void TextFileWriter::fail(const char* what, int err) {
  failWith(std::string(what) + " " + path_ + ": " + std::strerror(err));
}

void TextFileWriter::failWith(std::string error) {
  if (failed_) return;
  failed_ = true;
  error_ = std::move(error);
  KV_LOG(LogError, "Writing failed: %s", error_.c_str());
}

void TextFileWriter::flushBuffer() {
  writeOut(buffer_);
  buffer_.clear();
}

void TextFileWriter::writeOut(std::string_view bytes) {
  if (fd_ < 0 || failed_) return;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", errno);
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
    written_ += n;
  }
  if (written_ - handedToDisk_ >= kWritebackStep) {
    // Starts the write-out and returns; only a failing sync at the end would be an error.
    ::sync_file_range(fd_, handedToDisk_, written_ - handedToDisk_, SYNC_FILE_RANGE_WRITE);
    handedToDisk_ = written_;
  }
}

TextFileWriter& TextFileWriter::write(std::string_view text) {
  if (text.size() >= kDirectWrite) {  // a large block goes to the file as it is
    flushBuffer();
    writeOut(text);
    return *this;
  }
  if (buffer_.capacity() < kFlushSize) buffer_.reserve(kFlushSize + kDirectWrite);
  buffer_.append(text.data(), text.size());
  if (buffer_.size() >= kFlushSize) flushBuffer();
  return *this;
}

TextFileWriter& TextFileWriter::write(char c) {
  buffer_.push_back(c);
  if (buffer_.size() >= kFlushSize) flushBuffer();
  return *this;
}

TextFileWriter& TextFileWriter::writeInt(int64_t value) { return write(intToText(value)); }
TextFileWriter& TextFileWriter::writeFloat(float value) { return write(floatToText(value)); }

TextFileWriter& TextFileWriter::line(std::string_view text) {
  write(text);
  return write("\r\n");
}

FileOutcome TextFileWriter::commit() {
  if (committed_) return {};
  flushBuffer();
  auto failure = [this] { return FileOutcome::failed(error_.empty() ? "cannot write " + path_ : error_); };
  if (fd_ < 0 || failed_) return failure();
  WriteBatch* batch = batch_;
  const bool syncNow = !batch || replaces_;
  if (syncNow && ::fsync(fd_) != 0 && errno != EINVAL) {
    fail("cannot sync", errno);
    return failure();
  }
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) {
    fail("cannot close", errno);
    return failure();
  }
  if (!notRegularTarget(path_).empty()) {  // put there while the file was written
    failWith(path_ + ": " + kNotRegularFile + "; nothing written");
    return failure();
  }
  // A large file being replaced, held so that the rename does not wait for its blocks to be freed.
  const int replaced = largeReplaced_ ? ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) : -1;
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    if (replaced >= 0) ::close(replaced);
    fail("cannot replace", err);
    return failure();
  }
  if (replaced >= 0) releaseReplaced(replaced);
  committed_ = true;
  unlistTemporaryFile(tempSlot_);
  tempSlot_ = -1;
  if (batch) batch->written(path_, syncNow);
  else removeStaleTemporaryFiles(path_);
  return {};
}

std::string_view temporaryStem(std::string_view targetName) {
  if (targetName.size() + kTempTail <= kNameMax) return targetName;
  size_t keep = kNameMax - kTempTail;
  // Not in the middle of a UTF-8 character.
  while (keep > 0 && (static_cast<unsigned char>(targetName[keep]) & 0xC0) == 0x80) --keep;
  return targetName.substr(0, keep);
}

struct WriteBatch::Folder {
  std::string path;
  std::unordered_set<std::string> stems;  // temporaryStem of each name written in it
  bool unsynced = false;                  // a new file in it awaits the sync
};

WriteBatch::WriteBatch() : outer_(gCurrentBatch) { gCurrentBatch = this; }

WriteBatch::~WriteBatch() { (void)finish(); }

void WriteBatch::written(const std::string& target, bool synced) {
  auto [dir, name] = folderAndName(target);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(folders_.begin(), folders_.end(), [&dir = dir](const Folder& f) { return f.path == dir; });
  if (it == folders_.end()) {
    folders_.push_back(Folder{std::move(dir), {}, false});
    it = folders_.end() - 1;
  }
  it->stems.insert(std::string(temporaryStem(name)));
  if (!synced) it->unsynced = true;
}

FileOutcome WriteBatch::finish() {
  if (finished_) return error_.empty() ? FileOutcome() : FileOutcome::failed(error_);
  finished_ = true;
  if (gCurrentBatch == this) gCurrentBatch = outer_;
  for (const Folder& folder : folders_) {
    if (folder.unsynced) {
      const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int err = fd < 0 ? errno : 0;
      if (fd >= 0) {
        if (::syncfs(fd) != 0) err = errno;
        else if (::fsync(fd) != 0 && errno != EINVAL) err = errno;
        ::close(fd);
      }
      if (err != 0 && error_.empty()) {
        error_ = "cannot sync " + folder.path + ": " + std::strerror(err);
        KV_LOG(LogError, "Writing failed: %s", error_.c_str());
      }
    }
    const size_t suffix = kTempTail;
    removeStaleTemporaryFiles(folder.path, [&](std::string_view entry) {
      if (entry.size() <= suffix) return false;
      const std::string stem(entry.substr(0, entry.size() - suffix));
      return folder.stems.count(stem) != 0 && isTemporaryNameOf(entry, stem);
    });
  }
  folders_.clear();
  return error_.empty() ? FileOutcome() : FileOutcome::failed(error_);
}

bool isTemporaryNameOf(std::string_view name, std::string_view targetName) {
  const size_t infix = std::strlen(kTempInfix);
  const std::string_view stem = temporaryStem(targetName);
  if (stem.empty() || name.size() != stem.size() + infix + 6) return false;
  if (name.substr(0, stem.size()) != stem || name.substr(stem.size(), infix) != kTempInfix) return false;
  for (char c : name.substr(stem.size() + infix))
    if (!isTempChar(c)) return false;
  return true;
}

void installHardStopHandlers() {
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction handler {};
  handler.sa_handler = removeTemporaryFilesAndStop;
  sigemptyset(&handler.sa_mask);
  sigaddset(&handler.sa_mask, SIGINT);
  sigaddset(&handler.sa_mask, SIGTERM);
  for (auto [sig, previous] : {std::pair<int, struct sigaction*>{SIGINT, &gPreviousInt}, {SIGTERM, &gPreviousTerm}}) {
    if (::sigaction(sig, nullptr, previous) != 0) continue;
    if (previous->sa_handler == SIG_IGN) continue;  // started ignored (e.g. in the background)
    ::sigaction(sig, &handler, nullptr);
  }
}

FileOutcome writeFileAtomically(const std::string& path, std::string_view content) {
  TextFileWriter w(path);
  w.write(content);
  return w.commit();
}

}  // namespace kv
