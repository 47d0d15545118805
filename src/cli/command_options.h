#pragma once
// The options of a kvtool subcommand as its help declares them, for shell completion and for
// "kvtool help --options NAME". A command's synopsis and help text are where its options are
// written down once; this reads them back, so a new option needs no second list.
#include <string>
#include <vector>

#include "cli/command.h"

namespace kvtool {

struct OptionUsage {
  std::string name;      // "--backup", "-x"
  std::string argument;  // "OUT", "none|raw|rebuilt"; empty for a flag
};

// True for the options every command takes from the main program (-v, --verbose, -h, --help).
bool isCommonOption(const std::string& name);

// Every option that the synopsis or the help text of `command` names, once each, in the order
// they first appear, without the common ones. The argument is the word that follows the option
// in the synopsis, else on a help line that begins with the option: an upper-case placeholder
// (FILE, DD.MM.YY) or a list of choices (a|b|c).
std::vector<OptionUsage> commandOptions(const Command& command);

// The options named in a text, in order of first appearance, each once (common ones included).
std::vector<std::string> optionsInText(const std::string& text);

}  // namespace kvtool
