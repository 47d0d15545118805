// kvtool inspect: one workbench list of an installation, with its marks and colours.
#include <cstdio>
#include <cstdlib>

#include "cli/command.h"
#include "cli/installation_options.h"
#include "core/base/text.h"
#include "core/workbench/workbench.h"
#include "core/workbench/workbench_script.h"

namespace {

// Loads an installation through the shared input options, puts it into a temporary workbench and
// prints one of that workbench's lists. The check functions return an empty string for a good
// value and the error message otherwise, and the option table ties them to --view and --inverter.
// runInspect then selects as a user would, installation first and then an inverter, because each
// selection fills the lists below it. Standard output is kept for the list alone.
std::string checkView(const std::string& v) {
  return kv::listFromName(v) ? std::string()
                             : "--view takes installations, inverters, minutes, days, months or years";
}

std::string checkInverter(const std::string& v) {
  // Only the place where strtol stops matters here; the number is thrown away. "12" stops at the
  // terminator and passes, "12a" stops at 'a' and fails, and an empty text needs its own test.
  char* end = nullptr;
  std::strtol(v.c_str(), &end, 10);
  return (!v.empty() && end && *end == '\0') ? std::string() : "--inverter takes an inverter key";
}

const std::vector<kvtool::InstallationOption> kInspectOptions = {
    {"--view", "LIST", kvtool::OptionRole::Setting, nullptr, checkView, nullptr, "the list to print"},
    {"--inverter", "KEY", kvtool::OptionRole::Setting, nullptr, checkInverter, nullptr,
     "the inverter of the series lists (default: the first)"},
};

int runInspect(const std::vector<std::string>& args) {
  kvtool::ParsedOptions parsed;
  std::string error;
  if (!kvtool::parseInstallationOptions(args, kInspectOptions, parsed, error))
    return kvtool::usageError("inspect", error);
  if (!parsed.has("--view")) return kvtool::usageError("inspect", "no --view given");
  // Dereferenced without a test: this relies on the name having passed checkView, which accepts
  // just the names listFromName knows.
  const kv::WorkbenchList list = *kv::listFromName(parsed.localValue("--view"));

  kvtool::InstallationRun run("inspect");
  run.progressToStderr = true;  // standard output carries the list only
  const int status = kvtool::runInstallationSteps(run, parsed.steps);
  if (status != kvtool::ExitOk) return status;

  kv::Workbench wb(run.prompts);
  wb.console = stderr;
  // The installation is moved out of run, so run.installation must not be used from here on. run
  // itself is still needed for its prompts and error messages.
  wb.installations.emplace(0, std::move(run.installation));
  // The refresh comes first, so that the installation just added has a row when row 0 is selected.
  wb.RefreshInstallationView();
  wb.OnSelect(kv::WorkbenchList::Installations, 0);
  const auto& inverterRows = wb.view(kv::WorkbenchList::Inverters).rows;
  // The installation and inverter lists are complete by now. Minutes, days, months and years
  // belong to an inverter, so one has to be selected first.
  if (list != kv::WorkbenchList::Installations && list != kv::WorkbenchList::Inverters) {
    if (inverterRows.empty()) {
      run.error("the installation has no inverters");
      return kvtool::ExitFailed;
    }
    // Without --inverter, row 0 is the starting candidate for the smallest key: keys 7, 3, 5 move
    // row to 1, where it stays because 5 is not below 3.
    int row = 0;
    if (parsed.has("--inverter")) {
      const long key = kv::leadingInt(parsed.localValue("--inverter"));
      // -1 marks a key not found, so an unknown inverter ends in an error and not in the list of
      // some other one.
      row = -1;
      for (size_t i = 0; i < inverterRows.size(); ++i)
        if (inverterRows[i].key == key) row = static_cast<int>(i);
      if (row < 0) {
        run.error("no inverter " + std::to_string(key));
        return kvtool::ExitFailed;
      }
    } else {
      // The first inverter by key.
      for (size_t i = 0; i < inverterRows.size(); ++i)
        if (inverterRows[i].key < inverterRows[static_cast<size_t>(row)].key) row = static_cast<int>(i);
    }
    // OnSelect follows the marking of the row, and both come before the series list is read below.
    wb.setSelectedRows(kv::WorkbenchList::Inverters, {row});
    wb.OnSelect(kv::WorkbenchList::Inverters, row);
  }
  kv::writeListView(stdout, wb.view(list));
  return kvtool::ExitOk;
}

}  // namespace

// Registers runInspect at program start. commandOptions takes the option arguments from this
// synopsis: "abort|skip|from-zero]" loses its bracket and counts as a list of choices because it
// contains a bar.
KVTOOL_COMMAND(inspect, "inspect",
               "inspect [--config FILE | --base-vars FILE] [--add FILE]... [--add-dir DIR]... "
               "[--on-wrong-count abort|skip|from-zero] --view LIST [--inverter KEY]",
               "Loads an installation with the input options of convert (applied in the order given) and\n"
               "prints one list of the Backup workbench: installations, inverters, minutes, days, months\n"
               "or years (the series lists of inverter KEY, by default of the first inverter). One line\n"
               "per row in the list's order: the columns' texts, then the row's background as #RRGGBB\n"
               "(empty when none), separated by tabs. A list whose whole background is grey starts with\n"
               "the line \"# background #EBEBEB\". Progress lines of the readers go to standard error.",
               runInspect);
