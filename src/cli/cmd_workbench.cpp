// kvtool workbench: runs a workbench script (batch repairs) against an empty workbench.
#include <unistd.h>

#include <cstdio>

#include "cli/command.h"
#include "core/formats/file_utilities.h"
#include "core/base/file_writer.h"
#include "core/base/line_reader.h"
#include "core/base/prompts.h"
#include "core/base/settings.h"
#include "core/workbench/workbench.h"
#include "core/workbench/workbench_script.h"

namespace {

int runWorkbench(const std::vector<std::string>& args) {
  std::string scriptPath;
  std::string journalPath;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--script" && i + 1 < args.size()) {
      if (!scriptPath.empty()) return kvtool::usageError("workbench", "--script given twice");
      scriptPath = args[++i];
    } else if (args[i] == "--journal" && i + 1 < args.size()) {
      if (!journalPath.empty()) return kvtool::usageError("workbench", "--journal given twice");
      journalPath = args[++i];
    } else {
      return kvtool::usageError("workbench", "unexpected argument " + args[i]);
    }
  }
  if (scriptPath.empty()) return kvtool::usageError("workbench", "no --script FILE given");

  std::string text;
  if (const kv::FileOutcome read = kv::readWholeFile(scriptPath, text); !read) {
    // "PATH: not a regular file" says itself that nothing was read.
    const bool notRegular = read.reason(scriptPath) == kv::kNotRegularFile;
    std::fprintf(stderr, "kvtool workbench: %s%s\n", notRegular ? "" : "cannot read ", read.failure().c_str());
    return kvtool::ExitFailed;
  }
  std::vector<kv::ScriptStatement> statements;
  kv::ScriptError error;
  if (!kv::parseWorkbenchScript(text, statements, error)) {
    std::fprintf(stderr, "kvtool workbench: %s: line %d: %s\n", scriptPath.c_str(), error.line, error.message.c_str());
    return kvtool::ExitUsage;
  }

  // Standard output carries what show and dump print; everything else that would go there (the
  // readers' and the dispatcher's progress lines) goes to standard error.
  std::fflush(stdout);
  const int resultFd = ::dup(STDOUT_FILENO);
  std::FILE* result = resultFd >= 0 ? ::fdopen(resultFd, "w") : nullptr;
  if (!result) {
    std::fprintf(stderr, "kvtool workbench: cannot set up standard output\n");
    return kvtool::ExitFailed;
  }
  ::dup2(STDERR_FILENO, STDOUT_FILENO);

  kv::ScriptedPrompts prompts(stderr);
  kv::Workbench workbench(prompts);
  workbench.console = stdout;
  kv::Settings settings;
  if (settings.load(kv::Settings::defaultPath())) {
    workbench.ftpLogPrefix = settings.get(kv::kFtpLogPrefixSetting, kv::kDefaultFtpLogPrefix);
    workbench.journalBesideSavedFiles = settings.getInt(kv::kJournalBesideFilesSetting, 1) != 0;
  }

  kv::WorkbenchScriptRunner runner(workbench, prompts, result, stderr);
  int status = runner.run(statements);
  // The journal of what ran, also when the script stopped early.
  if (!journalPath.empty()) {
    if (const kv::FileOutcome written = workbench.journal.write(journalPath); !written) {
      const std::string& why = written.failure();
      std::fprintf(stderr, "kvtool workbench: cannot write the journal %s%s\n", journalPath.c_str(),
                   why.empty() ? "" : (" (" + why + ")").c_str());
      status = 1;
    }
  }
  std::fflush(stdout);
  std::fclose(result);
  return status == 0 ? kvtool::ExitOk : kvtool::ExitFailed;
}

}  // namespace

KVTOOL_COMMAND(workbench, "workbench", "workbench --script FILE [--journal FILE]",
               "Runs a workbench script against an empty workbench, line by line:\n"
               "  load PATH...                     load configuration files as installations\n"
               "  select installation KEY          select an installation (fills the inverter list)\n"
               "  select inverters [KEY...]        select inverter rows (fills the series lists)\n"
               "  select minutes|days|months|years [TEXT...]   select rows by their date text\n"
               "  answer ok|cancel | number N | choice N | text [TEXT] | files PATH... | dir PATH\n"
               "                                   queue answers for the next questions\n"
               "  command ID                       run a numbered command (2000 to 2999; an id no\n"
               "                                   command has is a malformed line)\n"
               "  undo | redo                      undo the newest command or load / redo it\n"
               "  show installations|inverters|minutes|days|months|years   print a list\n"
               "  dump                             print the selected installation as JSON\n"
               "  # comment\n"
               "Standard output carries what show and dump print; message boxes (as CAPTION: text) and\n"
               "progress lines go to standard error. A question without a queued answer, a key or row\n"
               "that does not exist, an answer outside its question's range, or a file that cannot be\n"
               "written stops the script with status 1;\n"
               "a malformed line stops it with status 2 before anything runs. --journal FILE writes\n"
               "the repair journal (one line per command that changed data) when the script ends.",
               runWorkbench);
