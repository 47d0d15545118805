// kvtool min-add-s0: puts an S0 meter as the first device into minute .js files.
#include <charconv>
#include <cstdio>

#include "cli/command.h"
#include "cli/log_to_stdout.h"
#include "core/formats/file_utilities.h"

namespace {

int runMinAddS0(const std::vector<std::string>& args) {
  int inverters = -1;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--inverters") {
      if (i + 1 >= args.size()) return kvtool::usageError("min-add-s0", "--inverters needs a number");
      const std::string& v = args[++i];
      auto r = std::from_chars(v.data(), v.data() + v.size(), inverters);
      if (r.ec != std::errc() || r.ptr != v.data() + v.size() || inverters < 1 || inverters > 1000)
        return kvtool::usageError("min-add-s0", "--inverters needs a number from 1 to 1000, not " + v);
    } else if (a.size() > 1 && a[0] == '-') {
      return kvtool::usageError("min-add-s0", "unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (inverters < 0) return kvtool::usageError("min-add-s0", "--inverters N is required");
  if (files.empty()) return kvtool::usageError("min-add-s0", "no file given");

  kvtool::LogToStdout output;
  bool allDone = true;
  for (const auto& path : files) {
    const kv::AddS0Outcome s0 = kv::ModifyMINJS_AddS0(path, inverters);
    const kv::AddS0Result r = s0.result;
    if (r == kv::AddS0Result::Unreadable)
      std::fprintf(stderr, "kvtool min-add-s0: cannot read %s\n",
                   s0.failure.empty() ? path.c_str() : s0.failure.c_str());
    else if (r == kv::AddS0Result::Failed)
      std::fprintf(stderr, "kvtool min-add-s0: cannot write %s (run with -v for the reason)\n", path.c_str());
    allDone = allDone && (r == kv::AddS0Result::Converted || r == kv::AddS0Result::AlreadyDone);
  }
  return allDone ? kvtool::ExitOk : kvtool::ExitFailed;
}

}  // namespace

KVTOOL_COMMAND(min_add_s0, "min-add-s0", "min-add-s0 --inverters N FILE...",
               "Puts an S0 meter (0;0;0) as the first device into every line of minute .js files\n"
               "whose lines hold N-1 devices; N is the device count with the S0 meter. The old file\n"
               "is kept as FILE.old (for a symbolic link beside the file it points to, which is\n"
               "converted; the link stays), a file that is no minute file of N-1 devices is moved to\n"
               "FILE.err (FILE.old.1, FILE.err.1 ... when those exist); a file with N devices is left\n"
               "as it is; a file that cannot be read (no regular file, a read error) is left where it is.\n"
               "Exit status 1 when a file was rejected, could not be read or could not be converted.",
               runMinAddS0);
