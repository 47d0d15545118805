// kvtool dump: the whole installation after loading, as JSON or as a short overview.
#include <cstdio>

#include "cli/command.h"
#include "cli/installation_options.h"
#include "core/base/text.h"
#include "core/formats/json_dump.h"
#include "core/model/tables.h"

namespace {

// Loads an installation through the shared option steps and prints it in one of two forms. runDump
// runs the steps first and then either hands the installation to kv::writeInstallationJson or
// calls printOverview, which writes tab-separated lines. Results go to standard output and
// progress to standard error, so the output can be piped into another program.
const std::vector<kvtool::InstallationOption> kDumpOptions = {
    {"--json", nullptr, kvtool::OptionRole::Setting, nullptr, nullptr, nullptr, "print JSON"},
};

void printOverview(const kv::Installation& inst) {
  std::printf("installation\t%s\n", inst.name.c_str());
  std::printf("deviceCounts\t%d %d %d %d\n", inst.deviceCounts[0], inst.deviceCounts[1], inst.deviceCounts[2],
              inst.deviceCounts[3]);
  std::printf("configLoaded\t%d\nsmallLoggerConfig\t%d\n", inst.configLoaded ? 1 : 0, inst.smallLoggerConfig ? 1 : 0);
  std::printf("# key\tindex\tinterface\ttype\tidentity\tstrings\tconnectedPdc\tminutes\tdays\tsuspiciousDays\tmonths\tyears\n");
  for (const auto& [key, inv] : inst.inverters) {
    // What only a configuration gives is unknown for devices made from a data file alone.
    const bool noInterface = kv::configurationUnknown(inst, inv);
    const std::string type = noInterface ? kv::typeName(inv.inverterType) : kv::deviceTypeText(inst, inv);
    const std::string power = noInterface ? kv::kUnknownValueText : kv::intToText(inv.connectedPdc);
    std::printf("%d\t%d\t%s\t%s\t%s\t%d\t%s\t%zu\t%zu\t%zu\t%zu\t%zu\n", key, inv.index,
                noInterface ? kv::kUnknownValueText : kv::interfaceName(inv.interfaceIndex), type.c_str(),
                inv.identity().c_str(), inv.stringCount, power.c_str(), inv.data.minutes.size(), inv.data.days.size(),
                inv.data.suspiciousDays.size(), inv.data.months.size(), inv.data.years.size());
  }
  const auto& t = inst.totals;
  std::printf("totals\t\t\t\t\t\t\t%zu\t%zu\t%zu\t%zu\t%zu\n", t.minutes.size(), t.days.size(), t.suspiciousDays.size(),
              t.months.size(), t.years.size());
}

int runDump(const std::vector<std::string>& args) {
  kvtool::ParsedOptions parsed;
  std::string error;
  if (!kvtool::parseInstallationOptions(args, kDumpOptions, parsed, error)) return kvtool::usageError("dump", error);
  kvtool::InstallationRun run("dump");
  // This has to be set before the steps run, since the readers report while they load.
  run.progressToStderr = true;  // standard output carries the result only
  const int status = kvtool::runInstallationSteps(run, parsed.steps);
  // A failed step ends the command here, so a partly loaded installation is not printed as if it
  // were the result.
  if (status != kvtool::ExitOk) return status;
  if (parsed.has("--json")) {
    // Failure to write is reported as an error, so that a cut-off JSON document does not come with
    // exit status 0.
    if (!kv::writeInstallationJson(run.installation, stdout)) {
      run.error("writing to standard output failed");
      return kvtool::ExitFailed;
    }
  } else {
    printOverview(run.installation);
  }
  return kvtool::ExitOk;
}

}  // namespace

KVTOOL_COMMAND(dump, "dump",
               "dump [--config FILE | --base-vars FILE] [--add FILE]... [--add-dir DIR]... "
               "[--on-wrong-count abort|skip|from-zero] [--backup OUT [--minutes none|raw|rebuilt] [--days N] "
               "[--reference DD.MM.YY]] [--days-hist OUT] [--days-csv OUT [--kwh]] [--minute-dir DIR] [--json]",
               "Loads an installation with the options of convert (applied in the order given) and prints\n"
               "it: with --json the whole installation as JSON (its fields, every device under its key\n"
               "with all fields, every series as an array of records in key order, each record with all\n"
               "fields under the model's names and its map key as \"key\"); without, an overview with one\n"
               "line per device. Progress lines of the readers go to standard error.",
               runDump);
