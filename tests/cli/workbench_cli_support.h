#pragma once
// Running kvtool workbench scripts and kvtool inspect in the command-line tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace kvtest {

// Replaces @DATA@ by the workbench fixture folder and @TMP@ by `tmp`.
inline std::string expandScript(std::string text, const std::string& tmp) {
  const std::string data = dataFile("workbench");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"@DATA@", data}, {"@TMP@", tmp}}) {
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
      text.replace(pos, from.size(), to);
  }
  return text;
}

// Writes the script into `dir` and runs it; `verbose` adds -v (the log on standard error).
inline RunResult runWorkbenchScript(const TempDir& dir, const std::string& script, bool verbose = false) {
  const std::string path = dir.file("script.kvw");
  writeFile(path, expandScript(script, dir.path()));
  std::vector<std::string> argv = {KVTOOL_PATH};
  if (verbose) argv.push_back("-v");
  argv.insert(argv.end(), {"workbench", "--script", path});
  return runProgram(argv);
}

inline std::vector<std::string> outputLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// The line of a list print whose column `column` is `text` ("" when there is none).
inline std::string rowWith(const std::string& output, size_t column, const std::string& text) {
  for (const auto& line : outputLines(output)) {
    size_t start = 0;
    for (size_t c = 0; c < column && start != std::string::npos; ++c) {
      start = line.find('\t', start);
      if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) continue;
    if (line.compare(start, text.size(), text) == 0 &&
        (start + text.size() == line.size() || line[start + text.size()] == '\t'))
      return line;
  }
  return {};
}

inline int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

}  // namespace kvtest
