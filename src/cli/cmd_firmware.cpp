// kvtool firmware: the firmware update of one or more loggers without a window. One worker per
// logger, all in parallel; every state change is printed as it happens.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/history_use.h"
#include "core/base/line_reader.h"
#include "core/base/log.h"
#include "core/base/prompts.h"
#include "core/base/settings.h"
#include "core/base/text.h"
#include "net/credentials.h"
#include "net/device_details.h"
#include "net/device_record.h"
#include "net/device_view.h"
#include "net/discovery.h"
#include "net/scan_reply.h"
#include "net/endpoints.h"
#include "net/firmware_update.h"

namespace {

// Updates several loggers at once and reports on the terminal. runFirmware gathers the options and
// the password, reads the loggers' details one after the other into Targets, starts an update for
// each logger that could be read and waits until the count in Progress is back at zero. The
// workers report through two callbacks: one prints state changes, the other stores the outcome in
// the Target. Their questions share one TerminalPrompts. Lines printed by workers and main thread
// are kept whole by gOutput, and outcomes are handed over under the Progress mutex.
constexpr const char* kName = "firmware";
constexpr const char* kPasswordVariable = "KV_LOGGER_PASSWORD";

// Held while a line is printed, so that the lines of different workers do not mix. It must not be
// held while waiting for an answer on the terminal, or every other worker would stop at its next
// message.
std::mutex gOutput;

// Local time as HH:MM:SS, for example 09:05:07. localtime_r fills a local structure; plain
// localtime shares one buffer, which workers calling this at the same time would overwrite for
// each other.
std::string clockText() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// Reads a line from the terminal; without echo when `secret`. Nothing when kvtool does not run
// interactively (standard input is no terminal) or there is no terminal.
std::optional<std::string> askTerminal(const std::string& prompt, bool secret) {
  if (::isatty(STDIN_FILENO) != 1) return std::nullopt;
  // The terminal is opened directly, so the prompt appears there even when standard output or
  // standard error is redirected.
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios saved{};
  bool restore = false;
  if (secret && ::tcgetattr(fd, &saved) == 0) {
    termios quiet = saved;
    // Only the echo bit is cleared. The terminal keeps its line mode, so the user can still
    // correct the input before pressing Enter.
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // TCSAFLUSH discards what was typed before the prompt. restore becomes true only if the change
    // worked, so the settings are put back just when there is something to undo.
    restore = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  if (::write(fd, prompt.data(), prompt.size()) < 0) {
  }
  // Room for any sensible answer at once, so no growth leaves a copy of a password behind.
  std::string line;
  line.reserve(1024);
  char c;
  bool got = false;
  // One byte is read at a time, so nothing after the line end is consumed. got tells an empty
  // line, which is an answer, from end of input before any character, which is none.
  while (::read(fd, &c, 1) == 1) {
    got = true;
    if (c == '\n') break;
    line += c;
  }
  // Clears the last character read, as it may belong to a password.
  c = 0;
  if (restore) {
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    // With echo off the user's Enter did not show, so the line break is written here.
    if (::write(fd, "\n", 1) < 0) {
    }
  }
  ::close(fd);
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The workers' questions on the terminal: "Apply Update?" is answered OK by --yes; any other
// question is asked on the terminal, and cancelled where there is none.
class TerminalPrompts : public kv::Prompts {
 public:
  explicit TerminalPrompts(bool yes) : yes_(yes) {}

  // Prints the message and returns at once; no worker waits for the user to acknowledge it. The
  // icon is not used.
  void message(const std::string& caption, const std::string& text, kv::PromptIcon) override {
    std::lock_guard<std::mutex> lock(gOutput);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
  // One question at a time; the other workers go on (and print) meanwhile.
  bool confirm(const std::string& caption, const std::string& text) override {
    // This lock is held until the answer is in, so a second worker's question waits its turn.
    // gOutput is taken inside it and released before the terminal is read; keep that order, since
    // taking the two the other way round elsewhere could deadlock.
    std::lock_guard<std::mutex> question(questionMutex_);
    {
      std::lock_guard<std::mutex> lock(gOutput);
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
      if (yes_ && caption == "Apply Update?") {
        std::fprintf(stderr, "  -> OK (--yes)\n");
        return true;
      }
      std::fflush(stderr);
    }
    auto answer = askTerminal("OK? [y/N] ", false);
    if (!answer) {
      std::lock_guard<std::mutex> lock(gOutput);
      std::fprintf(stderr, "  -> Cancel (no terminal to ask)\n");
      return false;
    }
    // Just these three answers count as consent. An empty line, "Yes" or "ok" cancels, as the
    // [y/N] in the prompt suggests.
    return *answer == "y" || *answer == "Y" || *answer == "yes";
  }
  // This and the prompts below answer with no value, without printing or asking anything, so a
  // caller has to cope with an empty optional.
  std::optional<int> choose(const std::string&, const std::string&, const std::vector<std::string>&,
                            kv::PromptParent) override {
    return std::nullopt;
  }
  std::optional<long> askNumber(const std::string&, const std::string&, const std::string&, long, long, long) override {
    return std::nullopt;
  }
  std::optional<std::string> askText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> chooseFiles(const std::string&, bool, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> chooseSaveFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> chooseDirectory(const std::string&) override { return std::nullopt; }

 private:
  bool yes_;
  // Serialises the questions of all workers, which works because they share one TerminalPrompts
  // object.
  std::mutex questionMutex_;
};

// Returns null for a state without a text of its own; the caller then prints the advice text for
// the record instead.
const char* stateText(int state) {
  switch (state) {
    case kv::FirmwareIdle: return "no update";
    case kv::FirmwareGivenUp: return "FW update given up";
    default: return nullptr;
  }
}

// Counts the updates still under way. running is changed and read under mutex, and ended is
// signalled whenever an update finishes.
struct Progress {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
};

// What the command knows about one logger. outcome and uploadStatus are written by the worker's
// finished callback through a plain pointer, so the vector of Targets must not grow or move once
// the first update has started.
struct Target {
  std::string ip;
  std::shared_ptr<kv::DeviceRecord> record;
  bool started = false;
  kv::FirmwareOutcome outcome = kv::FirmwareOutcome::NotStarted;
  int uploadStatus = 0;
  // Non-empty means there was no update: either the details could not be read, and no start is
  // tried, or the start itself was refused. The table prints it as the reason.
  std::string problem;
  std::string before;  // the firmware text read before the update
};

// Takes KV_LOGGER_PASSWORD out of the environment: its bytes are overwritten where they stand
// (so /proc/PID/environ no longer shows them) and the variable is removed. Nothing when unset.
std::optional<std::string> takePasswordFromEnvironment() {
  // getenv points into the environment itself, which is why the overwriting below reaches the
  // original bytes.
  char* value = std::getenv(kPasswordVariable);
  if (!value) return std::nullopt;
  std::string password;
  // Space for the whole text is reserved first, so that assigning does not reallocate and leave a
  // copy in freed memory.
  password.reserve(std::strlen(value) + 16);
  password.assign(value);
  // The writes go through a volatile pointer because a compiler may drop plain writes to memory
  // that is not read again. They must come before unsetenv, after which the pointer should no
  // longer be used.
  for (volatile char* p = value; *p; ++p) *p = 'x';
  ::unsetenv(kPasswordVariable);
  // A variable that is set but empty is removed as well and then counts as not given, so another
  // source is used.
  if (password.empty()) return std::nullopt;
  return password;
}

// The first line of a password file (without its line end). The file must be a regular file
// that only its owner may read.
bool readPasswordFile(const std::string& path, std::string& password, std::string& error) {
  std::string reason;
  int fd = kv::openRegularFile(path, reason);
  if (fd < 0) {
    error = reason == kv::kNotRegularFile ? path + ": " + reason : "cannot open " + path + ": " + reason;
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (info.st_mode & (S_IRWXG | S_IRWXO)) {
    ::close(fd);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    error = path + " is open to other users (mode " + mode + "); allow its owner only (chmod 600)";
    return false;
  }
  std::string text;
  text.resize(4096);
  size_t got = 0;
  for (;;) {
    ssize_t n = ::read(fd, &text[got], text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == text.size()) break;
  }
  ::close(fd);
  size_t end = 0;
  while (end < got && text[end] != '\n' && text[end] != '\r') ++end;
  password.reserve(end + 16);
  password.assign(text, 0, end);
  kv::wipeSecret(text);
  if (password.empty()) {
    error = path + " holds no password on its first line";
    return false;
  }
  return true;
}

// The history knows a logger by MAC, device and index, which --ip does not give: a discovery
// names the loggers at the addresses (as it answered first), else the history's logger seen
// last at the address. An update of a logger named by neither is not recorded.
void nameLoggers(std::vector<Target>& targets, const kv::Endpoints& endpoints, kv::DeviceHistory& history) {
  std::vector<kv::ScanReply> replies;
  std::vector<kv::DeviceRecord> answered;
  // A negative result means the discovery failed. answered then stays empty and the names can come
  // from the history alone.
  if (kv::getKvBCs(replies, endpoints) >= 0)
    for (const auto& reply : replies) {
      // Replies that are incomplete or do not carry a logger's marker are left out, so other
      // devices that answer cannot lend their name to a logger.
      kv::ParsedScanReply p = kv::parseScanReply(reply);
      if (p.complete() && kv::isLoggerMarker(kv::fieldText(p.record.marker))) answered.push_back(p.record);
    }
  for (auto& t : targets) {
    // A logger whose details could not be read will not be updated, so it needs no name.
    if (!t.problem.empty()) continue;
    std::string mac, device, index;
    for (const auto& r : answered)
      if (kv::fieldText(r.ip) == t.ip) {
        // The three fields are taken together from one reply, the first for this address. An empty
        // mac afterwards means that no name was found.
        mac = kv::fieldText(r.mac), device = kv::fieldText(r.device), index = kv::fieldText(r.index);
        break;
      }
    if (mac.empty())
      if (auto known = history.loggerAt(t.ip)) mac = known->mac, device = known->device, index = known->index;
    if (mac.empty()) {
      std::lock_guard<std::mutex> lock(gOutput);
      std::fprintf(stderr, "kvtool firmware: no logger at %s answered the discovery and the device history knows none "
                           "there; its update is not recorded\n", t.ip.c_str());
      // The record's MAC stays as it was. runFirmware attaches the history only to a record that
      // has one, so an unnamed logger is still updated but not recorded.
      continue;
    }
    std::lock_guard<std::mutex> lock(kv::recordsLock);
    kv::setField(t.record->mac, mac);
    kv::setField(t.record->device, device);
    kv::setField(t.record->index, index);
  }
}

// Accepts a whole number within min and max and leaves out alone otherwise. "12x" fails because
// strtol stops at the x, and a number too large for long becomes LONG_MAX, which is above the
// limits used here. The empty text needs its own test, since strtol reads it as 0 without leaving
// a rest.
bool parseSeconds(const std::string& text, long min, long max, long& out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < min || v > max) return false;
  out = v;
  return true;
}

int runFirmware(const std::vector<std::string>& args) {
  kv::Endpoints endpoints = kv::Endpoints::fromUserSettings();
  std::vector<std::string> rest;
  std::string error;
  if (!kv::takeEndpointOptions(args, endpoints, rest, error)) return kvtool::usageError(kName, error);
  kv::Settings settings;
  settings.load(kv::Settings::defaultPath());

  // The environment's copy of the password goes at once, whatever else the command line says.
  kv::LoggerLogin login;
  std::optional<std::string> fromEnvironment = takePasswordFromEnvironment();
  if (fromEnvironment) {
    login.password = std::move(*fromEnvironment);
    kv::wipeSecret(*fromEnvironment);
  }

  std::vector<std::string> ips;
  std::string file, passwordFile, user = kv::loggerWebUser(settings);
  bool yes = false, noHistory = false;
  kv::FirmwareUpdateOptions options = kv::FirmwareUpdateOptions::fromSettings(settings, endpoints);
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    if (a == "--yes") {
      yes = true;
      continue;
    }
    if (a == "--no-history") {
      noHistory = true;
      continue;
    }
    if (i + 1 >= rest.size()) return kvtool::usageError(kName, a.rfind("--", 0) == 0 ? a + " needs a value" : "unknown argument " + a);
    const std::string& v = rest[++i];
    long seconds = 0;
    if (a == "--ip") {
      if (!kv::isDottedIPv4(v)) return kvtool::usageError(kName, "--ip needs an IPv4 address, not '" + v + "'");
      ips.push_back(v);
    } else if (a == "--file") {
      // The form carries the image's full path, as the file dialog gives it.
      std::error_code ec;
      std::filesystem::path full = std::filesystem::absolute(v, ec);
      if (ec || v.empty()) return kvtool::usageError(kName, "--file needs a file name");
      file = full.lexically_normal().string();
    } else if (a == "--user") {
      user = v;
    } else if (a == "--password-file") {
      passwordFile = v;
    } else if (a == "--poll-limit") {
      if (!parseSeconds(v, 1, 86400, seconds)) return kvtool::usageError(kName, "--poll-limit needs seconds 1..86400");
      options.pollLimitMs = static_cast<int>(seconds * 1000);
    } else if (a == "--upload-timeout") {
      if (!parseSeconds(v, 1, 3600, seconds)) return kvtool::usageError(kName, "--upload-timeout needs seconds 1..3600");
      options.uploadTimeoutMs = static_cast<int>(seconds * 1000);
    } else {
      return kvtool::usageError(kName, "unknown argument " + a);
    }
  }
  if (ips.empty()) return kvtool::usageError(kName, "at least one --ip is needed");
  if (file.empty()) return kvtool::usageError(kName, "--file is needed");
  if (user.empty() || user.find(':') != std::string::npos)
    return kvtool::usageError(kName, "the user name must not be empty or hold a colon");
  for (size_t i = 0; i < ips.size(); ++i)
    for (size_t j = i + 1; j < ips.size(); ++j)
      if (ips[i] == ips[j]) return kvtool::usageError(kName, "--ip " + ips[i] + " is given twice");
  // An image that is a FIFO, a device or a folder is refused before any logger is touched.
  {
    std::string reason;
    const int fd = kv::openRegularFile(file, reason);
    if (fd >= 0) ::close(fd);
    else if (reason == kv::kNotRegularFile) {
      std::fprintf(stderr, "kvtool %s: %s: %s\n", kName, file.c_str(), reason.c_str());
      return kvtool::ExitFailed;
    }
  }

  // The password: from --password-file, else from the environment, else asked on the terminal;
  // never printed or logged.
  login.user = user;
  if (!passwordFile.empty()) {
    kv::wipeSecret(login.password);
    if (!readPasswordFile(passwordFile, login.password, error)) {
      std::fprintf(stderr, "kvtool %s: %s\n", kName, error.c_str());
      return kvtool::ExitFailed;
    }
  } else if (login.password.empty()) {
    auto asked = askTerminal("Password of the logger web user " + user + ": ", true);
    if (!asked || asked->empty()) {
      std::fprintf(stderr, "kvtool %s: no password: use --password-file, set %s or run on a terminal\n", kName,
                   kPasswordVariable);
      return kvtool::ExitFailed;
    }
    login.password = *asked;
    kv::wipeSecret(*asked);
  }

  // The details the update needs (serial, inverter count), read as a scan would.
  std::vector<Target> targets;
  for (const auto& ip : ips) {
    Target t;
    t.ip = ip;
    t.record = std::make_shared<kv::DeviceRecord>(kv::makeDeviceRecord());
    kv::setField(t.record->ip, ip);
    if (kv::getBasevarsInfos(*t.record, endpoints) < 0 && kv::getFWV3Infos(*t.record, endpoints) < 0) {
      t.problem = "its details could not be read (no KalmoVik logger answers there)";
    } else {
      std::lock_guard<std::mutex> lock(kv::recordsLock);
      t.record->infoState = 3;
      t.record->pingState = 2;
    }
    targets.push_back(std::move(t));
  }

  auto progress = std::make_shared<Progress>();
  auto prompts = std::make_shared<TerminalPrompts>(yes);
  auto history = kvtool::commandHistory(noHistory, prompts);
  if (history) nameLoggers(targets, endpoints, *history);
  for (auto& t : targets) {
    if (!t.problem.empty()) {
      std::lock_guard<std::mutex> lock(gOutput);
      std::printf("%s %s: not updated, %s\n", clockText().c_str(), t.ip.c_str(), t.problem.c_str());
      std::fflush(stdout);
      continue;
    }
    kv::DeviceRecord r = kv::snapshotRecord(*t.record);
    t.before = kv::firmwareColumnText(r);
    {
      std::lock_guard<std::mutex> lock(gOutput);
      std::printf("%s %s: serial %s, firmware %s %s, %d inverters\n", clockText().c_str(), t.ip.c_str(),
                  std::string(kv::fieldText(r.serial)).c_str(), std::string(kv::fieldText(r.firmware)).c_str(),
                  std::string(kv::fieldText(r.firmwareDate)).c_str(), r.inverterCount);
      std::fflush(stdout);
    }
    kv::FirmwareJob job;
    job.imagePath = file;
    job.login = login;
    job.prompts = prompts;
    job.options = options;
    // Recorded under the logger's name; one that nobody could name is not.
    if (!kv::fieldText(t.record->mac).empty()) job.history = history;
    std::shared_ptr<kv::DeviceRecord> record = t.record;
    std::string ip = t.ip;
    Target* target = &t;
    job.events.stateChanged = [record, ip](int state) {
      kv::DeviceRecord now = kv::snapshotRecord(*record);
      kv::DeviceAdvice advice = kv::adviceFor(now);
      const char* own = stateText(state);
      std::lock_guard<std::mutex> lock(gOutput);
      std::printf("%s %s: state %d %s\n", clockText().c_str(), ip.c_str(), state,
                  own ? own : advice.text.c_str());
      std::fflush(stdout);
    };
    job.events.finished = [progress, target](kv::FirmwareOutcome outcome, int, int uploadStatus) {
      std::lock_guard<std::mutex> lock(progress->mutex);
      target->outcome = outcome;
      target->uploadStatus = uploadStatus;
      --progress->running;
      progress->ended.notify_all();
    };
    {
      std::lock_guard<std::mutex> lock(progress->mutex);
      ++progress->running;
    }
    std::string why;
    t.started = kv::startFirmwareUpdate(t.record, std::move(job), &why);
    if (!t.started) {
      std::lock_guard<std::mutex> lock(progress->mutex);
      --progress->running;
      t.problem = why;
    }
  }
  // Every worker has its own copy now; this one is not needed any more.
  kv::wipeSecret(login.password);
  {
    std::unique_lock<std::mutex> lock(progress->mutex);
    progress->ended.wait(lock, [&] { return progress->running == 0; });
  }

  // The table: per logger the firmware before and after, how long the update took and how it
  // ended. An update that finished with the firmware it had did not take.
  int finished = 0;
  std::lock_guard<std::mutex> lock(gOutput);
  std::printf("\nlogger\tbefore\tafter\tduration\tresult\n");
  for (const auto& t : targets) {
    kv::DeviceRecord r = kv::snapshotRecord(*t.record);
    std::string before = t.before.empty() ? "-" : kv::escapeControls(t.before);
    std::string after = "-", duration = "-", result;
    if (!t.started) {
      result = "not updated, " + t.problem;
    } else {
      if (r.firmwareState == kv::FirmwareFinished || r.firmwareState == kv::FirmwareNotBack)
        duration = std::to_string(static_cast<long>(r.firmwareEnd) - r.firmwareStart) + " s";
      if (kv::fieldText(r.firmwareAfter).size()) after = kv::escapeControls(kv::fieldText(r.firmwareAfter));
      if (t.outcome == kv::FirmwareOutcome::Finished) {
        ++finished;
        result = after == "-" ? "finished (the firmware could not be read afterwards)" : "finished";
      } else if (t.outcome == kv::FirmwareOutcome::Unchanged) {
        result = kv::adviceFor(r).text;  // "FW update finished, but firmware unchanged (X)"
      } else {
        std::string detail;
        if (t.outcome == kv::FirmwareOutcome::UploadRefused)
          detail = t.uploadStatus == 401 ? " (status 401: the login was refused)"
                                         : " (status " + std::to_string(t.uploadStatus) + " instead of 302)";
        result = "failed in state " + std::to_string(r.firmwareState) + ", " + kv::firmwareOutcomeText(t.outcome) + detail;
      }
    }
    std::printf("%s\t%s\t%s\t%s\t%s\n", t.ip.c_str(), before.c_str(), after.c_str(), duration.c_str(), result.c_str());
  }
  std::fflush(stdout);
  return finished == static_cast<int>(targets.size()) ? kvtool::ExitOk : kvtool::ExitFailed;
}

}  // namespace

// The help is written by hand, so a change to the options, the state numbers or the password order
// in runFirmware has to be repeated here.
KVTOOL_COMMAND(firmware, "firmware",
               "firmware --ip A [--ip A]... --file F [--user U] [--password-file F] [--yes] [--poll-limit S] "
               "[--upload-timeout S] [--no-history] [--target ADDR] [--port P] [--http-port P] [--timeout MS]",
               "Updates the firmware of the loggers at the given addresses, all in parallel, as the\n"
               "desktop program does: each logger's details are read, the image is uploaded as a\n"
               "multipart form with the web login (HTTP Basic), the logger is restarted and polled\n"
               "until /base_vars.js answers again. Every state change is printed as it happens:\n"
               "1 started, 2 reading the image, 3 uploading, 4 restarting, 5 installing, 7 finished;\n"
               "0 cancelled or to be retried, 8 given up, 9 the logger did not come back in time.\n"
               "A failed connection, an unreadable image or a broken transfer ends a logger's update\n"
               "in the state it reached. Once a logger is back, its details are read again: a firmware\n"
               "text equal to the one before means the update did not take (\"FW update finished, but\n"
               "firmware unchanged (X)\"). The end is a table, tab-separated, one line per logger:\n"
               "address, firmware before, after, duration, result. The exit status is 0 only when\n"
               "every logger finished with a firmware other than before. Every update is recorded in\n"
               "the device history (see kvtool history).\n"
               "\n"
               "--file F          the firmware image; its full path goes into the upload form (a\n"
               "                  relative F is taken from the current directory)\n"
               "--user U          the logger's web user (setting logger.user, default admin)\n"
               "--password-file F the password: the first line of F, a file only its owner may read\n"
               "                  (chmod 600; a file open to others is refused). Without it the\n"
               "                  password comes from the environment variable KV_LOGGER_PASSWORD\n"
               "                  (which kvtool removes from its environment once read) or is asked\n"
               "                  on the terminal without echo. It is never stored, and wiped from\n"
               "                  memory once the upload is sent.\n"
               "--yes             answer the question \"Apply Update?\" with OK; other questions\n"
               "                  (\"Retry??\") are asked on the terminal, or cancelled without one\n"
               "--poll-limit S    give up when a logger has not answered S seconds after its restart\n"
               "                  (setting firmware.poll_limit_seconds, default 600)\n"
               "--upload-timeout S  time for sending the image and getting its answer (default 120)\n"
               "--no-history      record nothing in the device history\n"
               "--target ADDR, --port P   the discovery that names the loggers at the addresses for\n"
               "                  the history (settings discovery.address and discovery.port); a logger\n"
               "                  that does not answer it is named as the history last saw it there\n"
               "--http-port P     the loggers' web server port (setting http.port, default 80)\n"
               "--timeout MS      time-out of one polling request (setting http.timeout_ms)",
               runFirmware);
