#pragma once
// Workbench scripts: batch repairs run line by line against a Workbench, as a user would click
// them. The language, one statement a line:
//
//   load PATH...                      load configuration files (the open dialog's answer)
//   select installation KEY           select the installation row with this key
//   select inverters [KEY...]         select these inverter rows (none: clear the selection)
//   select minutes|days|months|years [TEXT...]
//                                     select the rows with these date texts (05.07.2017, 7.2017, 2017)
//   answer ok|cancel                  queued answers, taken by the next questions in order
//   answer number N | answer choice N | answer text [TEXT] | answer files PATH... | answer dir PATH
//   command ID                        run a numbered command as its menu entry does
//   undo | redo                       undo the newest command (or load) / redo the newest undone one
//   show LIST                         print a list (installations, inverters, minutes, days, months, years)
//   dump                              print the selected installation as JSON
//
// Words are separated by blanks; "..." quotes a word with blanks. A line whose first non-blank
// character is "#" is a comment, and so is the rest of a line from a blank followed by "#"
// (except in "answer text", which takes the rest of the line as it stands).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/prompts.h"
#include "core/workbench/workbench.h"

namespace kv {

struct ScriptStatement {
  enum Verb { Load, SelectInstallation, SelectInverters, SelectRows, Answer, Command, Show, Dump, Undo, Redo };
  int line = 0;
  Verb verb = Load;
  WorkbenchList list = WorkbenchList::Installations;  // SelectRows, Show
  std::vector<std::string> words;                      // paths or date texts
  std::vector<long> numbers;                           // keys, command id
  PromptAnswer answer;                                  // Answer
};

struct ScriptError {
  int line = 0;
  std::string message;
};

// Reads the whole script; false with the first bad line's number and a message.
bool parseWorkbenchScript(std::string_view text, std::vector<ScriptStatement>& statements, ScriptError& error);

// Writes a list as tab-separated lines: every column, then the row's background as #RRGGBB
// (empty when it has none); a list with a whole-list background starts with "# background #RRGGBB".
void writeListView(std::FILE* out, const ListView& view);

// Runs statements against a workbench whose questions are answered by `prompts`.
class WorkbenchScriptRunner {
 public:
  WorkbenchScriptRunner(Workbench& workbench, ScriptedPrompts& prompts, std::FILE* out, std::FILE* err)
      : wb_(workbench), prompts_(prompts), out_(out), err_(err) {}
  // 0 when every statement ran; 1 when one failed (an unanswered question, a row or key that
  // does not exist, a file that could not be written), after printing why to `err`.
  int run(const std::vector<ScriptStatement>& statements);

 private:
  bool fail(int line, const std::string& message);
  bool execute(const ScriptStatement& s);
  bool selectRows(const ScriptStatement& s);

  Workbench& wb_;
  ScriptedPrompts& prompts_;
  std::FILE* out_;
  std::FILE* err_;
};

}  // namespace kv
