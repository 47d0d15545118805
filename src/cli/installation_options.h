#pragma once
// The options shared by the kvtool commands that load an installation and write it out
// (convert, dump, demo, inspect): input options (--config, --base-vars, --add, ...) and output
// options (--backup with its sub-options, ...), kept as an ordered list of steps and applied in
// the order given to one installation, as the workbench would do it. Options are rows of one
// table; a new option is a new row with its check and apply functions.
#include <map>
#include <string>
#include <vector>

#include "core/base/load_summary.h"
#include "core/formats/data_import.h"
#include "core/model/installation.h"
#include "core/base/prompts.h"

namespace kvtool {

// One option as given, with the sub-options that followed it.
struct OptionStep {
  std::string option;                      // "--config", "--backup", ...
  std::string value;                       // its argument; empty for a flag
  std::map<std::string, std::string> sub;  // "--minutes" -> "raw", ...
  // The sub-option's value, or `fallback` when it was not given.
  std::string subValue(const std::string& name, const std::string& fallback = {}) const;
  bool hasSub(const std::string& name) const { return sub.count(name) != 0; }
};

// What the steps of one command run work on. Message boxes go to standard error as
// "CAPTION: text"; questions are answered from `prompts`' queue, if anything queued answers.
struct InstallationRun {
  explicit InstallationRun(const char* command) : commandName(command) {}
  InstallationRun(const InstallationRun&) = delete;
  InstallationRun& operator=(const InstallationRun&) = delete;

  const char* commandName;
  kv::Installation installation;
  kv::ScriptedPrompts prompts{stderr};
  kv::ImportContext importContext{prompts};
  // The readers' progress lines go to standard error instead of standard output (for commands
  // whose standard output is their result, such as dump).
  bool progressToStderr = false;

  // What the readers did not take as it stood, collected over the whole run.
  kv::LoadSummary summary;

  // Prints "kvtool COMMAND: text" to standard error.
  void error(const std::string& text) const;
  // Prints the summary's lines the same way (nothing when all was taken), then clears it.
  void reportSummary();
  void warning(const std::string& text) const;
};

enum class OptionRole {
  Input,      // reads into the installation
  Output,     // writes the installation
  SubOption,  // qualifies the latest step of its parent option
  Setting,    // changes how later steps work
};

struct InstallationOption {
  const char* name;       // "--backup"
  const char* argument;   // "OUT"; nullptr for a flag without argument
  OptionRole role;
  const char* parent;     // sub-options: the option they qualify; else nullptr
  // Checks the argument when parsing; returns an error text, empty when fine. May be nullptr.
  std::string (*check)(const std::string& value);
  // Runs the step; false when it failed (having said why through run.error). Sub-options: nullptr.
  bool (*apply)(InstallationRun& run, const OptionStep& step);
  const char* help;       // one line for the command's help text
};

// The table of every shared option.
const std::vector<InstallationOption>& installationOptions();
// Whether the step is one of the options that write files (role Output).
bool isOutputStep(const OptionStep& step);

struct ParsedOptions {
  std::vector<OptionStep> steps;  // shared options, in the order given
  std::vector<OptionStep> local;  // the command's own options, in the order given
  bool has(const std::string& localOption) const;
  std::string localValue(const std::string& localOption, const std::string& fallback = {}) const;
};

// Parses `args` against the shared table and the command's own options (`localOptions`, rows
// with apply == nullptr). False with `error` set on a usage error.
bool parseInstallationOptions(const std::vector<std::string>& args,
                              const std::vector<InstallationOption>& localOptions, ParsedOptions& parsed,
                              std::string& error);

// Applies the steps in order and stops at the first that fails, so nothing is written from a
// load that went wrong; then prints the load summary to standard error (whatever the outcome).
// Returns kvtool::ExitOk or kvtool::ExitFailed.
int runInstallationSteps(InstallationRun& run, const std::vector<OptionStep>& steps);

// Help lines for the shared options ("  --config FILE   ..."), one per row.
std::string installationOptionsHelp();

}  // namespace kvtool
