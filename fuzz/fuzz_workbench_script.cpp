// The workbench script language: whatever the text, the parser either gives statements in line
// order or names a line of the text and says what is wrong there. The statements that touch no
// file (select, answer, show, dump, undo, redo) then run against an empty workbench.
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/workbench/workbench_script.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::setLogSink(nullptr);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int lines = 1;
  for (char c : text) lines += c == '\n';

  std::vector<kv::ScriptStatement> statements;
  kv::ScriptError error;
  if (!kv::parseWorkbenchScript(text, statements, error)) {
    if (error.line < 1 || error.line > lines || error.message.empty()) __builtin_trap();
    return 0;
  }
  int previous = 0;
  for (const auto& s : statements) {
    if (s.line <= previous || s.line > lines) __builtin_trap();
    previous = s.line;
    if (s.verb == kv::ScriptStatement::Command && s.numbers.size() != 1) __builtin_trap();
    if (s.verb == kv::ScriptStatement::Load && s.words.empty()) __builtin_trap();
  }

  std::vector<kv::ScriptStatement> harmless;
  for (auto& s : statements)
    if (s.verb != kv::ScriptStatement::Load && s.verb != kv::ScriptStatement::Command) harmless.push_back(s);
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (!sink) return 0;
  kv::ScriptedPrompts prompts;
  kv::Workbench workbench(prompts);
  kv::WorkbenchScriptRunner runner(workbench, prompts, sink, sink);
  const int rc = runner.run(harmless);
  if (rc != 0 && rc != 1) __builtin_trap();
  return 0;
}
