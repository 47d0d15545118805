// kvtool min-intervals: reports the gaps in the 5-minute rhythm of minute .js files.
#include <cstdio>

#include "cli/command.h"
#include "cli/log_to_stdout.h"
#include "core/formats/file_utilities.h"

namespace {

int runMinIntervals(const std::vector<std::string>& args) {
  if (args.empty()) return kvtool::usageError("min-intervals", "no file given");
  for (const auto& a : args)
    if (a.size() > 1 && a[0] == '-') return kvtool::usageError("min-intervals", "unknown option " + a);
  kvtool::LogToStdout output;
  bool allRead = true;
  for (const auto& path : args) {
    const kv::FileOutcome read = kv::AnalyzeMINIntervals(path);
    if (read) continue;
    std::fprintf(stderr, "kvtool min-intervals: cannot read %s\n",
                 read.failure().empty() ? path.c_str() : read.failure().c_str());
    allRead = false;
  }
  return allRead ? kvtool::ExitOk : kvtool::ExitFailed;
}

}  // namespace

KVTOOL_COMMAND(min_intervals, "min-intervals", "min-intervals FILE...",
               "Checks that the lines of minute .js files (newest first) are 5 minutes apart and\n"
               "prints a message for every other pair, and for lines too short or malformed.\n"
               "Exit status 1 when a file cannot be read (it is named on standard error with the reason).",
               runMinIntervals);
