// kvtool auth-check: checks the signature line of configuration files.
#include <sys/stat.h>

#include <cstdio>

#include "cli/command.h"
#include "core/base/line_reader.h"
#include "core/formats/cfg_auth.h"

namespace {

// Expands each argument to files, prints one verdict line per file and folds the verdicts into the
// shared allOk flag, which decides the exit status. Options are refused before the first file is
// looked at, so a usage error prints no verdicts.
int runAuthCheck(const std::vector<std::string>& args) {
  if (args.empty()) return kvtool::usageError("auth-check", "no file or directory given");
  for (const auto& a : args)
    if (a.size() > 1 && a[0] == '-') return kvtool::usageError("auth-check", "unknown option " + a);

  bool allOk = true;
  auto check = [&allOk](const std::string& path) {
    const kv::CfgAuthCheck checked = kv::checkCfgAuth(path);
    // Once false, allOk stays false, while the remaining files are still checked and listed.
    allOk = allOk && checked.result == kv::CfgAuthOk;
    std::printf("%s\t%s\n", kv::cfgAuthStatusText(checked.result), path.c_str());
    // A FIFO, a device or a socket is named with the reason; its ERROR line stays in the list.
    if (checked.failure == path + ": " + kv::kNotRegularFile) {
      // Flushed first so that the verdict line comes before its reason when both streams go to the
      // same place.
      std::fflush(stdout);
      std::fprintf(stderr, "kvtool auth-check: %s\n", checked.failure.c_str());
    }
  };
  for (const auto& arg : args) {
    // A path that stat cannot find is not refused here; it goes to check and gets a line like the
    // others.
    struct stat st {};
    if (::stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::vector<std::string> files;
      if (!kv::collectCfgAuthFiles(arg, files)) {
        std::printf("ERROR\t%s\n", arg.c_str());
        // An unlistable directory fails the run, but the arguments after it are still processed.
        allOk = false;
        continue;
      }
      for (const auto& file : files) check(file);
    } else {
      check(arg);
    }
  }
  return allOk ? kvtool::ExitOk : kvtool::ExitFailed;
}

}  // namespace

KVTOOL_COMMAND(auth_check, "auth-check", "auth-check FILE|DIR...",
               "Checks the signature line (\"AUTH\" and 32 hex digits) of configuration files.\n"
               "Prints one line per file: OK, NOK (changed), NOAUTH (no signature line) or ERROR\n"
               "(cannot be read), a tab, the path. A directory stands for every *.dat and *.dat.save\n"
               "file below it (any case; hidden entries skipped; a subdirectory's files first).\n"
               "Exit status 0 when every file is OK, else 1.",
               runAuthCheck);
