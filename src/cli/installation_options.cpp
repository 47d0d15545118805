#include "cli/installation_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/command.h"
#include "core/formats/backup_writer.h"
#include "core/model/calendar.h"
#include "core/formats/config_reader.h"
#include "core/formats/days_csv.h"
#include "core/formats/days_hist.h"
#include "core/formats/file_type.h"
#include "core/formats/file_utilities.h"
#include "core/base/line_reader.h"
#include "core/base/load_summary.h"
#include "core/base/file_writer.h"
#include "core/base/log.h"
#include "core/formats/minute_files.h"
#include "core/base/text.h"
#include "core/formats/data_import.h"
#include "core/workbench/journal.h"

namespace kvtool {
namespace {

// Why a file could not be read: the reason the reader returned (a directory, an I/O error), else
// the reader's complaint is in the log.
std::string readFailure(const std::string& path, const kv::FileOutcome& read) {
  return read.failure().empty() ? "the reader reported an error (run with -v for the log)" : read.reason(path);
}

// False for empty text, a sign or a space, so what passes is at least one digit and nothing else.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// ---- checks ----

std::string checkMinutes(const std::string& v) {
  return (v == "none" || v == "raw" || v == "rebuilt") ? std::string() : "--minutes takes none, raw or rebuilt";
}

std::string checkDays(const std::string& v) {
  // The length is tested before the conversion, so 10000 fails by its five digits and leadingInt
  // sees at most four; 3001 fails by the range.
  if (!allDigits(v) || v.size() > 4 || kv::leadingInt(v) < 1 || kv::leadingInt(v) > 3000)
    return "--days takes a number from 1 to 3000";
  return {};
}

// The answers to the minute reader's wrong-inverter-count question, in the order of the decisions.
const char* const kWrongCountAnswers[] = {"abort", "skip", "from-zero"};

// Only exact words pass, which lets applyOnWrongCount count on a match.
std::string checkWrongCount(const std::string& v) {
  for (const char* a : kWrongCountAnswers)
    if (v == a) return {};
  return "--on-wrong-count takes abort, skip or from-zero";
}

// DD.MM.YY or DD.MM.YYYY; the stamp is the last second of that day.
bool referenceStamp(const std::string& v, int32_t& stamp) {
  // Day and month need two digits each and the year two or four, so 5.3.24 is refused and 05.03.24
  // passes. On each false return `stamp` keeps the caller's value.
  kv::Fields parts(v, '.');
  if (parts.size() != 3 || parts[0].size() != 2 || parts[1].size() != 2 ||
      (parts[2].size() != 2 && parts[2].size() != 4) || !allDigits(parts[0]) || !allDigits(parts[1]) ||
      !allDigits(parts[2]))
    return false;
  const int day = parts.intAt(0), month = parts.intAt(1);
  int year = parts.intAt(2);
  // A two-digit year lies in 2000 to 2099: 24 becomes 2024. Four digits are taken as they stand.
  if (parts[2].size() == 2) year += 2000;
  // daysInMonth counts months from 0 and years from 1900, so February 2024 is asked for as (1,
  // 124). The month is tested first, which keeps that index within 0 to 11.
  if (month < 1 || month > 12 || day < 1 || day > kv::daysInMonth(month - 1, year - 1900)) return false;
  const kv::Stamp start = kv::makeStamp(year, month, day);
  if (start == -1) return false;
  stamp = kv::createEndStamp(start, kv::PeriodDay);
  return true;
}

// The stamp is thrown away here; applyBackup converts the same text again and can ignore the
// result because this check has passed.
std::string checkReference(const std::string& v) {
  int32_t stamp = 0;
  return referenceStamp(v, stamp) ? std::string() : "--reference takes a date DD.MM.YY";
}

// ---- steps ----

bool applyConfig(InstallationRun& run, const OptionStep& step) {
  KV_LOG_MSG("Importing from Config.dat");
  if (const kv::FileOutcome read = kv::SetupFromConfigDAT(run.installation, step.value, run.prompts); !read) {
    run.error("reading the configuration " + step.value + " failed: " + readFailure(step.value, read));
    return false;
  }
  KV_LOG_MSG("%s", step.value.c_str());
  run.installation.name = kv::absolutePath(step.value);
  KV_LOG_MSG("%s", run.installation.name.c_str());
  return true;
}

bool applyBaseVars(InstallationRun& run, const OptionStep& step) {
  KV_LOG_MSG("Importing from Base_vars");
  if (const kv::FileOutcome read = kv::SetupFromBaseVars(run.installation, step.value, run.prompts); !read) {
    run.error("reading " + step.value + " failed: " + readFailure(step.value, read));
    return false;
  }
  run.installation.name = kv::absolutePath(step.value);
  return true;
}

// Why a data file was not read while a question went unanswered: the question, and for the minute
// reader's question the answers --on-wrong-count gives. (The reader's own reason is in the
// import's outcome.)
std::string unansweredQuestion(InstallationRun& run) {
  std::string why = "a question needs an answer: \"" + run.prompts.unansweredCaption() + ": " +
                    run.prompts.unansweredText() + "\"";
  if (kv::startsWith(run.prompts.unansweredCaption(), "Falsche WR-Anzahl")) {
    const auto& choices = kv::wrongCountChoices();
    for (size_t i = 0; i < choices.size(); ++i)
      why += std::string("\n  --on-wrong-count ") + kWrongCountAnswers[i] + ": " + choices[i];
  }
  run.prompts.clearUnanswered();
  return why;
}

// Says what an import did not take: a file that could not be read, or a question left without an
// answer, is an error (false); a file of another kind or one that changed nothing a warning.
bool reportImport(InstallationRun& run, const kv::ImportOutcome& outcome) {
  bool ok = true;
  for (const kv::FileNotTaken& f : outcome.notTaken) {
    if (f.unreadable || run.prompts.unanswered()) {
      run.error("reading " + f.path + " failed: " + (f.unreadable ? f.why : unansweredQuestion(run)));
      ok = false;
    } else {
      run.warning(f.path + ": " + f.why + "; skipped");
    }
  }
  if (outcome.cancelled) {
    run.error("reading stopped: import cancelled (--on-wrong-count abort)");
    ok = false;
  }
  return ok;
}

bool applyAdd(InstallationRun& run, const OptionStep& step) {
  return reportImport(run, kv::importDataFiles(run.installation, {step.value}, run.importContext));
}

// Every file of a directory, as the add-directory command reads it: a file that cannot be read is
// reported and the others are still read; files of other kinds are named in a warning.
bool applyAddDir(InstallationRun& run, const OptionStep& step) {
  KV_LOG_MSG("Importiere Dateien aus %s", step.value.c_str());
  std::vector<std::string> paths;
  if (!kv::dataDirectoryFilesWithoutJournals(step.value, paths)) {
    KV_LOG_MSG("Konnte Verzeichnis nicht öffnen");
    run.error("cannot read the directory " + step.value);
    return false;
  }
  for (const auto& path : paths) KV_LOG_MSG("%s", path.c_str());
  return reportImport(run, kv::importDataFiles(run.installation, paths, run.importContext));
}

bool applyOnWrongCount(InstallationRun& run, const OptionStep& step) {
  // Stores the position of the word: abort gives 0, skip 1 and from-zero 2.
  for (int i = 0; i < 3; ++i)
    if (step.value == kWrongCountAnswers[i]) run.importContext.wrongCountDecision = i;
  return true;
}

// Why a write failed: the writer's reason (cannot write PATH: File too large, ...), else the
// log has it.
std::string writeFailure(const kv::FileOutcome& written) {
  const std::string& failure = written.failure();
  return failure.empty() ? " failed (run with -v for the reason)" : " failed: " + failure;
}

bool applyDaysHist(InstallationRun& run, const OptionStep& step) {
  if (const kv::FileOutcome written = kv::ExportToDaysHistJS(run.installation, step.value); !written) {
    run.error("writing " + step.value + writeFailure(written));
    return false;
  }
  return true;
}

bool applyDaysCsv(InstallationRun& run, const OptionStep& step) {
  const int kwh = step.hasSub("--kwh") ? 1 : 0;
  if (const kv::FileOutcome written = kv::ExportToDaysCSV(run.installation, step.value, kwh); !written) {
    run.error("writing " + step.value + writeFailure(written));
    return false;
  }
  return true;
}

bool applyMinuteDir(InstallationRun& run, const OptionStep& step) {
  struct stat st {};
  if (::stat(step.value.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    run.error(step.value + " is not a directory");
    return false;
  }
  std::string failedFile;
  if (const kv::FileOutcome written = kv::ExportToMinXXXXXX(run.installation, step.value, &failedFile); !written) {
    run.error("writing " + (failedFile.empty() ? "the minute files into " + step.value : failedFile) +
              writeFailure(written));
    return false;
  }
  return true;
}

bool applyBackup(InstallationRun& run, const OptionStep& step) {
  const std::string minutes = step.subValue("--minutes", "none");
  const int32_t days = kv::leadingInt(step.subValue("--days", "3"));
  int32_t reference = 0;
  if (step.hasSub("--reference")) referenceStamp(step.subValue("--reference"), reference);
  const kv::FileOutcome written = kv::ExportToBackupV3DAT(run.installation, step.value, minutes != "none",
                                                          minutes == "raw", reference, days, std::time(nullptr));
  if (!written) {
    run.error("writing " + step.value + " failed: " + written.failure());
    return false;
  }
  return true;
}

// The order of the rows is the order of the help text. A sub-option's row names its parent and has
// no apply function, since the parent's apply function reads it from the step.
const std::vector<InstallationOption> kOptions = {
    {"--config", "FILE", OptionRole::Input, nullptr, nullptr, applyConfig,
     "set the devices up from a configuration file (config.dat family)"},
    {"--base-vars", "FILE", OptionRole::Input, nullptr, nullptr, applyBaseVars,
     "set the devices up from a saved base_vars.js"},
    {"--add", "FILE", OptionRole::Input, nullptr, nullptr, applyAdd,
     "read a data file, its kind decided by its name (other kinds: warning, skipped)"},
    {"--add-dir", "DIR", OptionRole::Input, nullptr, nullptr, applyAddDir,
     "read every data file of a directory (not its subdirectories; other kinds skipped)"},
    {"--on-wrong-count", "abort|skip|from-zero", OptionRole::Setting, nullptr, checkWrongCount, applyOnWrongCount,
     "minute .js lines with another inverter count: stop, skip them, or read their fields from the first inverter"},
    {"--backup", "OUT", OptionRole::Output, nullptr, nullptr, applyBackup,
     "write a backup file (V3 layout)"},
    {"--minutes", "none|raw|rebuilt", OptionRole::SubOption, "--backup", checkMinutes, nullptr,
     "  minute lines of --backup: none (default), as read where available, rebuilt from the values"},
    {"--days", "N", OptionRole::SubOption, "--backup", checkDays, nullptr,
     "  minute lines from N days before the reference on (default 3)"},
    {"--reference", "DD.MM.YY", OptionRole::SubOption, "--backup", checkReference, nullptr,
     "  the minute window counts back from the end of that day (default: none, every minute)"},
    {"--days-hist", "OUT", OptionRole::Output, nullptr, nullptr, applyDaysHist, "write a days_hist.js"},
    {"--days-csv", "OUT", OptionRole::Output, nullptr, nullptr, applyDaysCsv, "write a days.csv in Wh"},
    {"--kwh", nullptr, OptionRole::SubOption, "--days-csv", nullptr, nullptr, "  in kWh with one decimal instead"},
    {"--minute-dir", "DIR", OptionRole::Output, nullptr, nullptr, applyMinuteDir,
     "write one minute file minYYMMDD.js a day into an existing directory"},
};

int runStepsCollecting(InstallationRun& run, const std::vector<OptionStep>& steps);

// Names must match in full, so --days=5 is not found. The result points into `table` and holds
// only while that is unchanged.
const InstallationOption* findOption(const std::vector<InstallationOption>& table, const std::string& name) {
  for (const auto& o : table)
    if (name == o.name) return &o;
  return nullptr;
}

// Sends standard output to standard error for the life of the object.
class StdoutToStderr {
 public:
  explicit StdoutToStderr(bool active) {
    if (!active) return;
    // Text already buffered is sent to the real standard output before the descriptor changes.
    std::fflush(stdout);
    // Stays -1 when the redirection is off or dup fails; the destructor then leaves the
    // descriptors alone.
    saved_ = ::dup(STDOUT_FILENO);
    if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  ~StdoutToStderr() {
    if (saved_ < 0) return;
    // What was printed during the redirection must leave the buffer now, or it would come out on
    // the restored standard output.
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  StdoutToStderr(const StdoutToStderr&) = delete;
  StdoutToStderr& operator=(const StdoutToStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

std::string OptionStep::subValue(const std::string& name, const std::string& fallback) const {
  // A flag such as --kwh is stored with an empty value, so for a flag that was given this returns
  // empty text, not the fallback; ask hasSub instead.
  auto it = sub.find(name);
  return it == sub.end() ? fallback : it->second;
}

void InstallationRun::error(const std::string& text) const {
  std::fprintf(stderr, "kvtool %s: %s\n", commandName, text.c_str());
}

void InstallationRun::warning(const std::string& text) const {
  std::fprintf(stderr, "kvtool %s: warning: %s\n", commandName, text.c_str());
}

const std::vector<InstallationOption>& installationOptions() { return kOptions; }

bool isOutputStep(const OptionStep& step) {
  for (const auto& o : kOptions)
    if (step.option == o.name) return o.role == OptionRole::Output;
  return false;
}

bool ParsedOptions::has(const std::string& localOption) const {
  for (const auto& s : local)
    if (s.option == localOption) return true;
  return false;
}

std::string ParsedOptions::localValue(const std::string& localOption, const std::string& fallback) const {
  // Searched from the end, so the last of several equal options wins.
  for (auto it = local.rbegin(); it != local.rend(); ++it)
    if (it->option == localOption) return it->value;
  return fallback;
}

bool parseInstallationOptions(const std::vector<std::string>& args,
                              const std::vector<InstallationOption>& localOptions, ParsedOptions& parsed,
                              std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // The shared table comes first; a local option of the same name would never be reached.
    const InstallationOption* opt = findOption(installationOptions(), name);
    const bool isLocal = !opt && (opt = findOption(localOptions, name)) != nullptr;
    if (!opt) {
      error = (!name.empty() && name[0] == '-') ? "unknown option " + name : "unexpected argument " + name;
      return false;
    }
    OptionStep step;
    step.option = name;
    if (opt->argument) {
      if (i + 1 >= args.size()) {
        error = name + " needs " + opt->argument;
        return false;
      }
      // The next word is taken whatever it looks like: in "--config --add" the file name is
      // "--add".
      step.value = args[++i];
      if (step.value.empty()) {
        error = name + " needs " + opt->argument;
        return false;
      }
    }
    if (opt->check) {
      std::string why = opt->check(step.value);
      if (!why.empty()) {
        error = why;
        return false;
      }
    }
    // The parent need not be the step just before: in "--backup a --days-csv b --minutes raw" the
    // minutes belong to a. "--minutes raw --backup a" is refused, and with two --backup steps each
    // takes the sub-options that follow it.
    if (opt->role == OptionRole::SubOption && opt->parent) {
      auto& list = isLocal ? parsed.local : parsed.steps;
      OptionStep* parentStep = nullptr;
      for (auto it = list.rbegin(); it != list.rend() && !parentStep; ++it)
        if (it->option == opt->parent) parentStep = &*it;
      if (!parentStep) {
        error = name + " must follow " + opt->parent;
        return false;
      }
      if (parentStep->hasSub(name)) {
        error = name + " given twice for one " + opt->parent;
        return false;
      }
      parentStep->sub[name] = step.value;
      // A sub-option lives only inside its parent and never becomes a step of its own.
      continue;
    }
    (isLocal ? parsed.local : parsed.steps).push_back(std::move(step));
  }
  return true;
}

void InstallationRun::reportSummary() {
  for (const auto& line : summary.lines()) std::fprintf(stderr, "kvtool %s: %s\n", commandName, line.c_str());
  summary.clear();
}

int runInstallationSteps(InstallationRun& run, const std::vector<OptionStep>& steps) {
  // The inner function has returned by now, so collecting and redirection have ended on every path
  // before the summary is printed.
  const int status = runStepsCollecting(run, steps);
  run.reportSummary();
  return status;
}

namespace {

// The input files that are there but are no regular file (a FIFO, a device, a socket, a
// folder): refused before anything is read. Each reader refuses them again when it opens them.
bool inputsAreRegularFiles(const InstallationRun& run, const std::vector<OptionStep>& steps) {
  bool allRegular = true;
  for (const auto& step : steps) {
    if (step.option != "--config" && step.option != "--base-vars" && step.option != "--add") continue;
    std::string reason;
    const int fd = kv::openRegularFile(step.value, reason);
    if (fd >= 0) ::close(fd);
    else if (reason == kv::kNotRegularFile) {
      run.error(step.value + ": " + reason);
      allRegular = false;
    }
  }
  return allRegular;
}

int runStepsCollecting(InstallationRun& run, const std::vector<OptionStep>& steps) {
  kv::LoadSummaryScope collect(run.summary);
  if (!inputsAreRegularFiles(run, steps)) return ExitFailed;
  StdoutToStderr redirect(run.progressToStderr);
  // Settings hold for the whole run, wherever they were given.
  for (const auto& step : steps) {
    const InstallationOption* opt = findOption(installationOptions(), step.option);
    if (opt && opt->apply && opt->role == OptionRole::Setting && !opt->apply(run, step)) return ExitFailed;
  }
  for (const auto& step : steps) {
    const InstallationOption* opt = findOption(installationOptions(), step.option);
    if (!opt || !opt->apply || opt->role == OptionRole::Setting) continue;
    if (!opt->apply(run, step)) return ExitFailed;
  }
  return ExitOk;
}

}  // namespace

std::string installationOptionsHelp() {
  std::string text;
  for (const auto& o : installationOptions()) {
    std::string head = std::string("  ") + (o.role == OptionRole::SubOption ? "  " : "") + o.name;
    if (o.argument) head += std::string(" ") + o.argument;
    // Pads the head to 28 characters so the help texts line up. "  --config FILE" has 15 and gets
    // 13 spaces; the --minutes head has 30 and gets just two.
    if (head.size() < 28) head.resize(28, ' ');
    else head += "  ";
    std::string help = o.help;
    // The table indents the help of sub-options, but the head is indented already, so those two
    // spaces are dropped.
    if (o.role == OptionRole::SubOption && help.rfind("  ", 0) == 0) help = help.substr(2);
    text += head + help + "\n";
  }
  return text;
}

}  // namespace kvtool
