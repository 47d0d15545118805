// kvtool check: the findings of a whole installation (every device, the whole time range) as a
// table or as JSON; the exit status says whether there are any, so a script can hold back a
// repaired backup that still has findings.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/installation_options.h"
#include "core/formats/data_import.h"
#include "core/formats/file_type.h"
#include "core/model/calendar.h"
#include "core/workbench/findings.h"

namespace {

// Loads an installation through the step runner shared with the other commands, derives its
// findings once and prints that one list as JSON or as a table. runCheck first refuses arguments
// that would write files or leave data unread, so nothing is loaded on a usage error. Both
// printers build their whole text before writing and report whether it got out, because the exit
// status must not vouch for output that was lost.
const std::vector<kvtool::InstallationOption> kCheckOptions = {
    {"--json", nullptr, kvtool::OptionRole::Setting, nullptr, nullptr, nullptr, "print the findings as JSON"},
};

std::string dayText(kv::Stamp t) { return kv::formatStamp(t, kv::FormatDateLong); }

// Looks the key up without inserting it; a key that has no device gives an empty name instead of
// an error.
std::string inverterName(const kv::Installation& inst, int32_t key) {
  auto it = inst.inverters.find(key);
  return it == inst.inverters.end() ? std::string() : it->second.name;
}

// The ordered JSON type keeps keys in the order they are assigned, so the order of these
// statements is the order in the output.
nlohmann::ordered_json findingJson(const kv::Installation& inst, const kv::Finding& f) {
  nlohmann::ordered_json j;
  j["kind"] = kv::findingKindName(f.kind);
  j["inverter"] = f.inverter;
  j["inverterName"] = inverterName(inst, f.inverter);
  j["first"] = dayText(f.first);
  j["last"] = dayText(f.last);
  j["count"] = f.count;
  j["mark"] = f.mark;
  // Both branches are wrapped in the JSON type because the conditional operator needs a common
  // type; a finding without a colour gets an explicit null, so the key is always there.
  j["colour"] = f.colour ? nlohmann::ordered_json(f.colour->hex()) : nlohmann::ordered_json(nullptr);
  j["list"] = kv::listName(f.list);
  nlohmann::ordered_json repairs = nlohmann::ordered_json::array();
  // Each pair of a string and a value becomes a member, so every repair is an object with id and
  // label. With no repairs the result is an empty array, not null.
  for (const auto& r : f.repairs) repairs.push_back({{"id", r.id}, {"label", r.label}});
  j["repairs"] = std::move(repairs);
  return j;
}

bool printJson(const kv::Installation& inst, const std::vector<kv::Finding>& list) {
  nlohmann::ordered_json out;
  out["installation"] = inst.name;
  nlohmann::ordered_json counts = nlohmann::ordered_json::object();
  // Indexed by the numeric value of the kind, so the loop relies on one entry for each value from
  // 0 up to kFindingKindCount. Kinds without findings are listed as well, with their count of 0.
  const std::vector<int> perKind = kv::findingCounts(list);
  for (int k = 0; k < kv::kFindingKindCount; ++k)
    counts[kv::findingKindName(static_cast<kv::FindingKind>(k))] = perKind[static_cast<size_t>(k)];
  out["counts"] = std::move(counts);
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const kv::Finding& f : list) items.push_back(findingJson(inst, f));
  out["findings"] = std::move(items);
  const std::string text = out.dump(2) + "\n";
  // fwrite may only fill the buffer, so an error such as a full disk can show up first at the
  // flush; both have to succeed.
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

bool printTable(const std::vector<kv::Finding>& list) {
  // The header is written even when there are no findings, so an empty result is still one line of
  // output.
  std::string text = "# kind\tinverter\tfrom\tto\tcount\tmark\trepair\n";
  for (const kv::Finding& f : list) {
    text += kv::findingKindName(f.kind);
    text += '\t' + std::to_string(f.inverter) + '\t' + dayText(f.first) + '\t' + dayText(f.last) + '\t' +
            std::to_string(f.count) + '\t' + f.mark + '\t';
    // Only the first repair is shown. Without one the field stays empty after its tab, so the row
    // keeps its seven columns.
    if (!f.repairs.empty()) text += std::to_string(f.repairs.front().id) + ' ' + f.repairs.front().label;
    text += '\n';
  }
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

int runCheck(const std::vector<std::string>& args) {
  kvtool::ParsedOptions parsed;
  std::string error;
  if (!kvtool::parseInstallationOptions(args, kCheckOptions, parsed, error)) return kvtool::usageError("check", error);
  for (const auto& step : parsed.steps)
    if (kvtool::isOutputStep(step)) return kvtool::usageError("check", step.option + " writes files; check only reads");
  // An installation without any input would have no findings and pass, hence the refusal.
  if (parsed.steps.empty()) return kvtool::usageError("check", "nothing to check: give --config, --base-vars or --add");
  // A file the loader would skip would leave its data unchecked, and a check of less than was
  // asked must not pass.
  for (const auto& step : parsed.steps)
    if (step.option == "--add" && !kv::isDataFileType(kv::DetermineFileType(step.value)))
      return kvtool::usageError("check", step.value + " is not a data file by its name; check would not read it");

  kvtool::InstallationRun run("check");
  run.progressToStderr = true;  // standard output carries the findings only
  const int status = kvtool::runInstallationSteps(run, parsed.steps);
  // A failed load ends here, so findings are not computed from a partly loaded installation.
  if (status != kvtool::ExitOk) return status;

  const std::vector<kv::Finding> list = kv::findings(run.installation);
  const bool written = parsed.has("--json") ? printJson(run.installation, list) : printTable(list);
  if (!written) {
    run.error("writing to standard output failed");
    return kvtool::ExitFailed;
  }
  // Findings give the same status as a failed run; a script tells them apart by the output.
  return list.empty() ? kvtool::ExitOk : kvtool::ExitFailed;
}

}  // namespace

KVTOOL_COMMAND(check, "check",
               "check [--config FILE | --base-vars FILE] [--add FILE]... [--add-dir DIR]... "
               "[--on-wrong-count abort|skip|from-zero] [--json]",
               "Loads an installation with the input options of convert (applied in the order given) and\n"
               "prints its findings, every device over the whole time range, consecutive days (months,\n"
               "years) of one kind as one line: kind, inverter key, first and last day, count, mark, and\n"
               "the command to try first (id and label). Kinds: day-mark, day-curve, month-mark,\n"
               "year-mark, minute-day (marks of the workbench lists), set-aside (a value a reader set\n"
               "aside that no mark names), missing-day (no record while other inverters have one),\n"
               "silent-inverter (no yield while every other inverter produced more than 0.5 Wh per W).\n"
               "With --json: {installation, counts: {kind: n}, findings: [{kind, inverter, inverterName,\n"
               "first, last, count, mark, colour, list, repairs: [{id, label}]}]}.\n"
               "Exit status: 0 no findings, 1 findings (or the input could not be read), 2 usage error.\n"
               "Output options (--backup, ...) are refused.",
               runCheck);
