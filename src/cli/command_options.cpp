#include "cli/command_options.h"

#include <algorithm>
#include <cctype>

namespace kvtool {
namespace {

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// An option starts after a blank, a bracket or a bar, or at the start of the text: "--name" with a
// letter or digit after the dashes and letters, digits and inner dashes after that; "-x" with one
// letter. Each hit is reported with its end offset.
template <typename Visit>
void scanOptions(const std::string& text, Visit visit) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '-') continue;
    if (i > 0) {
      const char before = text[i - 1];
      if (!(before == ' ' || before == '\t' || before == '\n' || before == '[' || before == '(' || before == '|' ||
            before == '"' || before == '`'))
        continue;
    }
    size_t j = i + 1;
    if (j < text.size() && text[j] == '-') {
      ++j;
      if (j >= text.size() || !isWordChar(text[j])) continue;
      size_t end = j;
      while (end < text.size() && (isWordChar(text[end]) || (text[end] == '-' && end + 1 < text.size() &&
                                                              isWordChar(text[end + 1]))))
        ++end;
      visit(text.substr(i, end - i), end);
      i = end - 1;
    } else if (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j])) &&
               (j + 1 >= text.size() || (!isWordChar(text[j + 1]) && text[j + 1] != '-'))) {
      visit(text.substr(i, 2), j + 1);
      i = j;
    }
  }
}

// The placeholder after an option: the next word (same line), when it is one.
std::string argumentAfter(const std::string& text, size_t end) {
  size_t start = end;
  while (start < text.size() && text[start] == ' ') ++start;
  if (start == end && start < text.size() && text[start] != ' ') return {};  // "--x]" ends the group
  size_t stop = start;
  while (stop < text.size() && text[stop] != ' ' && text[stop] != '\n' && text[stop] != '\t') ++stop;
  std::string word = text.substr(start, stop - start);
  while (!word.empty() && (word.back() == ']' || word.back() == ')' || word.back() == ',' || word.back() == '.'))
    word.pop_back();
  if (word.size() > 3 && word.compare(word.size() - 3, 3, "...") == 0) word.resize(word.size() - 3);
  if (word.empty() || word[0] == '-' || word[0] == '[' || word[0] == '(' || word[0] == '|') return {};
  if (word.find('|') != std::string::npos) return word;
  bool placeholder = std::isupper(static_cast<unsigned char>(word[0])) != 0;
  for (char c : word)
    if (std::islower(static_cast<unsigned char>(c))) placeholder = false;
  return placeholder ? word : std::string();
}

}  // namespace

bool isCommonOption(const std::string& name) {
  return name == "-v" || name == "--verbose" || name == "-h" || name == "--help";
}

std::vector<std::string> optionsInText(const std::string& text) {
  std::vector<std::string> names;
  scanOptions(text, [&](const std::string& name, size_t) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  });
  return names;
}

std::vector<OptionUsage> commandOptions(const Command& command) {
  std::vector<OptionUsage> options;
  auto note = [&](const std::string& name, const std::string& argument) {
    if (isCommonOption(name)) return;
    for (auto& o : options) {
      if (o.name != name) continue;
      if (o.argument.empty()) o.argument = argument;
      return;
    }
    options.push_back({name, argument});
  };
  const std::string synopsis = command.synopsis ? command.synopsis : "";
  scanOptions(synopsis, [&](const std::string& name, size_t end) { note(name, argumentAfter(synopsis, end)); });

  // Help lines that begin with an option ("  --config FILE   set the devices up ...") may give its
  // argument; elsewhere an option named in the text counts without one.
  const std::string help = command.help ? command.help : "";
  size_t lineStart = 0;
  while (lineStart <= help.size()) {
    size_t lineEnd = help.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = help.size();
    const std::string line = help.substr(lineStart, lineEnd - lineStart);
    const size_t first = line.find_first_not_of(' ');
    scanOptions(line, [&](const std::string& name, size_t end) {
      note(name, end - name.size() == first ? argumentAfter(line, end) : std::string());
    });
    lineStart = lineEnd + 1;
  }
  return options;
}

}  // namespace kvtool
