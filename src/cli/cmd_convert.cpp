// kvtool convert: load an installation and write it out, as the workbench does, in one run.
#include <cstdio>

#include "cli/command.h"
#include "cli/installation_options.h"

namespace {

int runConvert(const std::vector<std::string>& args) {
  kvtool::ParsedOptions parsed;
  std::string error;
  if (!kvtool::parseInstallationOptions(args, {}, parsed, error)) return kvtool::usageError("convert", error);
  if (parsed.steps.empty()) return kvtool::usageError("convert", "nothing to do");
  // The run is kept to the end of the process, which follows at once: the series of a big
  // backup are hundreds of megabytes of chunks, given back to the system with the process
  // faster than freed one by one. What the steps write is closed by the steps themselves.
  static kvtool::InstallationRun* kept = nullptr;
  kept = new kvtool::InstallationRun("convert");
  return kvtool::runInstallationSteps(*kept, parsed.steps);
}

}  // namespace

KVTOOL_COMMAND(convert, "convert",
               "convert [--config FILE | --base-vars FILE] [--add FILE]... [--add-dir DIR]... "
               "[--on-wrong-count abort|skip|from-zero] "
               "[--backup OUT [--minutes none|raw|rebuilt] [--days N] [--reference DD.MM.YY]] "
               "[--days-hist OUT] [--days-csv OUT [--kwh]] [--minute-dir DIR]",
               "Loads one installation and writes it, the options applied in the order given:\n"
               "  --config FILE      set the devices up from a configuration file (config.dat family)\n"
               "  --base-vars FILE   set the devices up from a saved base_vars.js\n"
               "  --add FILE         read a data file; its kind is decided by its name (other kinds are\n"
               "                     skipped with a warning)\n"
               "  --add-dir DIR      read every data file of a directory (not its subdirectories)\n"
               "  --on-wrong-count abort|skip|from-zero\n"
               "                     the answer for minute .js lines whose inverter count is wrong: stop,\n"
               "                     skip such lines, or read their fields from the first inverter on;\n"
               "                     without it such a line stops the run (exit 1)\n"
               "  --backup OUT       write a backup file in the V3 layout; its sub-options follow it:\n"
               "    --minutes none|raw|rebuilt  minute lines: none (default), as read where available,\n"
               "                                or rebuilt from the values\n"
               "    --days N                    only samples from N days (1 to 3000, default 3) ...\n"
               "    --reference DD.MM.YY        ... before the end of this day on (default: no reference,\n"
               "                                every sample)\n"
               "  --days-hist OUT    write a days_hist.js\n"
               "  --days-csv OUT     write a days.csv in Wh (--kwh: in kWh with one decimal)\n"
               "  --minute-dir DIR   write one minute file minYYMMDD.js a day into DIR\n"
               "Without --config or --base-vars the installation starts empty. Message boxes are printed\n"
               "to standard error as \"CAPTION: text\". The run stops at the first step that fails\n"
               "(exit 1, the message names the file and the reason).",
               runConvert);
