// kvtool ftp-log: filters the login lines of FTP server logs into log.dat.
#include <cstdio>

#include "cli/command.h"
#include "cli/log_to_stdout.h"
#include "core/formats/file_utilities.h"
#include "core/base/settings.h"
#include "core/base/text.h"

namespace {

// "A.B" with two numbers from 0 to 255.
bool isNetworkPrefix(const std::string& text) {
  // Nothing is normalised here: the prefix is used later exactly as typed, and the check only
  // decides whether it may be used. Anything but exactly two parts is refused, so neither a single
  // number nor a full four-part address passes.
  std::vector<std::string> parts = kv::splitText(text, '.');
  if (parts.size() != 2) return false;
  for (const auto& p : parts) {
    // The length limit also protects the conversion below: at most three digits means at most 999,
    // which fits easily in an int.
    if (p.empty() || p.size() > 3) return false;
    for (char c : p)
      if (c < '0' || c > '9') return false;
    // Only digits get this far, so the upper limit is the one still to test: 255 passes, 256 is
    // refused. Leading zeros are accepted.
    if (kv::leadingInt(p) > 255) return false;
  }
  return true;
}

int runFtpLog(const std::vector<std::string>& args) {
  std::string prefix;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--prefix") {
      if (i + 1 >= args.size()) return kvtool::usageError("ftp-log", "--prefix needs a value such as 192.168");
      prefix = args[++i];
      if (!isNetworkPrefix(prefix))
        return kvtool::usageError("ftp-log", "--prefix needs the first two octets of an address (A.B), not " + prefix);
    } else if (a.size() > 1 && a[0] == '-') {
      return kvtool::usageError("ftp-log", "unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return kvtool::usageError("ftp-log", "no file given");
  if (prefix.empty()) {
    kv::Settings settings;
    settings.load(kv::Settings::defaultPath());
    prefix = settings.get(kv::kFtpLogPrefixSetting, kv::kDefaultFtpLogPrefix);
    if (!isNetworkPrefix(prefix)) {
      std::fprintf(stderr, "kvtool ftp-log: the setting %s is not of the form A.B: %s\n", kv::kFtpLogPrefixSetting,
                   prefix.c_str());
      return kvtool::ExitFailed;
    }
  }

  // log.dat is recreated for every file: a later file that is log.dat itself would be lost.
  const std::string overwritten = kv::ftpLogInputOverwritten(files);
  if (!overwritten.empty()) {
    std::fprintf(stderr,
                 "kvtool ftp-log: %s is log.dat, which is rewritten for every file; give it only as the first "
                 "file\n",
                 overwritten.c_str());
    return kvtool::ExitFailed;
  }
  kvtool::LogToStdout output;
  bool allRead = true;
  for (size_t i = 0; i < files.size(); ++i) {
    std::printf("%zu: %s\n", i, files[i].c_str());
    bool writeFailed = false;
    const kv::FileOutcome done = kv::AnalyzeFTPAuthLog(files[i], prefix, "log.dat", &writeFailed);
    if (done) continue;
    allRead = false;
    if (writeFailed)
      std::fprintf(stderr, "ERROR: Datei konnte nicht geschrieben werden: log.dat\n");
    else
      std::fprintf(stderr, "kvtool ftp-log: cannot read %s\n",
                   done.failure().empty() ? files[i].c_str() : done.failure().c_str());
  }
  return allRead ? kvtool::ExitOk : kvtool::ExitFailed;
}

}  // namespace

KVTOOL_COMMAND(ftp_log, "ftp-log", "ftp-log [--prefix A.B] FILE...",
               "Writes the login lines of an FTP server log that name \"user name\" from an address\n"
               "beginning with A.B to log.dat in the current folder; password lines are never\n"
               "written. log.dat is recreated for every FILE, so it holds the last file's lines.\n"
               "The prefix defaults to the setting ftpLogNetworkPrefix, else 192.168.\n"
               "A FILE that is log.dat itself is read completely before log.dat is replaced; it may only\n"
               "be the first FILE (later it would already be overwritten), else nothing is done.\n"
               "Exit status 1 when a file cannot be read or log.dat cannot be written (both are named on\n"
               "standard error).",
               runFtpLog);
