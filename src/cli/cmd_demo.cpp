// kvtool demo: load an installation, fill it with demo data for a range of days and write it out.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/installation_options.h"
#include "core/model/calendar.h"
#include "core/demo/demo_data.h"
#include "core/base/text.h"

namespace {

// Generates demo data in three phases: load the inputs, fill the installation for the range of
// days, write the outputs. The check functions are hooked into the option table, so the dates and
// the seed have been validated by the parser before runDemo converts them. All phases work on the
// same InstallationRun, which is how the outputs come to see the generated data.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// An empty result means accepted; anything else is the message for the user.
std::string checkDate(const std::string& v) {
  return kv::isDemoDateText(v) ? std::string() : "a date must be DD.MM.YY (or DD.MM.YYYY), not " + v;
}

std::string checkSeed(const std::string& v) {
  // The length limit comes first and keeps the number well inside 64 bits. 4294967295, the largest
  // 32-bit value, passes and 4294967296 is refused; so is any text of 11 digits, even with leading
  // zeros.
  if (!allDigits(v) || v.size() > 10 || kv::leadingInt64(v) > 4294967295LL)
    return "--seed takes a number from 0 to 4294967295";
  return {};
}

const std::vector<kvtool::InstallationOption> kDemoOptions = {
    {"--from", "DD.MM.YY", kvtool::OptionRole::Setting, nullptr, checkDate, nullptr, "first day"},
    {"--to", "DD.MM.YY", kvtool::OptionRole::Setting, nullptr, checkDate, nullptr, "last day"},
    {"--seed", "N", kvtool::OptionRole::Setting, nullptr, checkSeed, nullptr, "random seed"},
};

int runDemo(const std::vector<std::string>& args) {
  kvtool::ParsedOptions parsed;
  std::string error;
  if (!kvtool::parseInstallationOptions(args, kDemoOptions, parsed, error)) return kvtool::usageError("demo", error);
  if (!parsed.has("--from") || !parsed.has("--to")) return kvtool::usageError("demo", "--from and --to are needed");

  // Loading first, then the demo data, then the outputs, each group in the order given.
  std::vector<kvtool::OptionStep> inputs, outputs;
  // The split keeps the order within each group, so "--backup A --add B" reads B before it writes
  // A.
  for (const auto& step : parsed.steps) (kvtool::isOutputStep(step) ? outputs : inputs).push_back(step);

  kvtool::InstallationRun run("demo");
  // With no input options this list is empty, and the device check below then ends the run.
  int status = kvtool::runInstallationSteps(run, inputs);
  if (status != kvtool::ExitOk) return status;
  if (run.installation.inverters.empty()) {
    run.error("the installation has no devices (give --config or --base-vars)");
    return kvtool::ExitFailed;
  }

  // The parser has already put both texts through checkDate, so no error path is needed for their
  // form.
  const kv::DemoRange range = kv::demoRangeFromTexts(parsed.localValue("--from"), parsed.localValue("--to"));
  if (range.end < range.start) {
    run.error("--to lies before --from: nothing generated");
    return kvtool::ExitUsage;
  }
  // A reference to the generator of the whole process, not a copy: reseeding and drawing numbers
  // change its state for later users too.
  kv::DemoRandom& rng = kv::processDemoRandom();
  // The cast loses nothing, because checkSeed limits the value to the 32-bit range.
  if (parsed.has("--seed")) rng.reseed(static_cast<uint32_t>(kv::leadingInt64(parsed.localValue("--seed"))));
  // Changes the installation in place, so it has to come after the inputs and before the outputs.
  const int days = kv::GenerateDemoData(run.installation, range.start, range.end, rng);
  std::printf("%d days of demo data from %s to %s\n", days, kv::formatStamp(range.start, kv::FormatDateLong).c_str(),
              kv::formatStamp(range.end, kv::FormatDateLong).c_str());

  // As in the workbench, the backup's minute window ends with the last demo day unless given.
  for (auto& step : outputs)
    if (step.option == "--backup" && !step.hasSub("--reference"))
      step.sub["--reference"] = kv::formatStamp(range.end, kv::FormatDateShort);
  // The same run is passed again, so the outputs write the loaded data together with the generated
  // days.
  return kvtool::runInstallationSteps(run, outputs);
}

}  // namespace

KVTOOL_COMMAND(demo, "demo",
               "demo [--config FILE | --base-vars FILE] [--add FILE]... [--add-dir DIR]... "
               "[--on-wrong-count abort|skip|from-zero] --from DD.MM.YY --to DD.MM.YY [--seed N] "
               "[--backup OUT [--minutes none|raw|rebuilt] [--days N] [--reference DD.MM.YY]] [--days-hist OUT] "
               "[--days-csv OUT [--kwh]] [--minute-dir DIR]",
               "Loads an installation with the input options of convert, fills the minutes of every device\n"
               "with demo data for the days --from to --to (weather, production, consumption, battery),\n"
               "recomputes the day, month and year values from the minutes and then writes the outputs of\n"
               "convert in the order given. The backup's minute window ends with the --to day unless\n"
               "--reference says otherwise. --seed chooses the random sequence (default 1: the same data\n"
               "every run). Devices and month weights come from the configuration; without devices the\n"
               "command fails. A --to before --from generates nothing but still recomputes.",
               runDemo);
