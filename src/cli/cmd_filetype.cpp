// kvtool filetype: the kind of each file as the workbench decides it from the name.
#include <cstdio>

#include "cli/command.h"
#include "core/formats/file_type.h"

namespace {

int runFiletype(const std::vector<std::string>& args) {
  if (args.empty()) return kvtool::usageError("filetype", "no path given");
  for (const auto& path : args) std::printf("%d\t%s\n", kv::DetermineFileType(path), path.c_str());
  return kvtool::ExitOk;
}

}  // namespace

KVTOOL_COMMAND(filetype, "filetype", "filetype PATH...",
               "Prints one line per path: the file kind code, a tab, the path.\n"
               "Codes: 0 unknown, 1 base_vars.js, 2 minute .js, 6 days_hist.js, 7 backup,\n"
               "8 configuration, 9 days.csv, 10 minute .csv. The name after the last / or \\ decides.",
               runFiletype);
