/*
 * Turns script text into a list of statements and plays them against a Workbench. Parsing checks
 * only what the text alone can show, such as verbs, argument counts, numbers and command ids;
 * whether a row or key exists is decided when the statement runs, since that depends on the data
 * loaded by then. Answers are queued in the prompts object and taken by later questions, so an
 * answer line has to stand before the command that asks. Both halves stop at the first error and
 * report it with its script line.
 */
#include "core/workbench/workbench_script.h"

#include <charconv>
#include <cstdint>

#include "core/formats/json_dump.h"
#include "core/workbench/workbench_commands.h"

namespace kv {

namespace {

// The carriage return counts as a blank, so lines ending in CR LF give the same words as lines
// ending in LF. The line feed never gets here, because parseWorkbenchScript() cuts the text at it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a line into words; stops at a comment. False on an unterminated quote.
bool splitWords(std::string_view line, std::vector<std::string>& words) {
  // Traced example: load "a b" c # x gives the three words load, a b and c.
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    // The # is tested only where a word would start, so a#b stays one word and a quoted "#1" keeps
    // its sign.
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    // A quote opens a quoted word only at the word's start. There is no escape for a quote inside,
    // and a pair with nothing between gives an empty word, which still counts as an argument.
    if (line[i] == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      word = std::string(line.substr(i + 1, close - i - 1));
      i = close + 1;
      // The closing quote must be followed by a blank or the line's end: "a"b is refused rather
      // than split into two words.
      if (i < line.size() && !isBlank(line[i])) return false;
    } else {
      size_t end = i;
      while (end < line.size() && !isBlank(line[end])) ++end;
      word = std::string(line.substr(i, end - i));
      i = end;
    }
    words.push_back(std::move(word));
  }
  return true;
}

// A whole number of the script language into its type: decimal digits with an optional sign,
// nothing else, and within the type's range (a value beyond it is an error, never cut to fit).
template <typename T>
bool parseNumber(const std::string& word, T& value) {
  const char* first = word.data();
  const char* last = first + word.size();
  // std::from_chars accepts a minus sign but no plus, so a leading plus is stepped over by hand.
  if (first != last && *first == '+') ++first;
  if (first == last || *first == '+') return false;
  T parsed{};
  // from_chars ignores the locale and skips no blanks. A value too large for T comes back as an
  // error code, while 12x parses as 12 but stops before the x, which the comparison with last
  // catches. The caller's value is written only after both tests pass.
  auto res = std::from_chars(first, last, parsed);
  if (res.ec != std::errc() || res.ptr != last) return false;
  value = parsed;
  return true;
}

// The ids of numbered commands.
constexpr int kFirstCommandId = 2000;
// Both ends belong to the range. It is only a first filter; the command table has the final say.
constexpr int kLastCommandId = 2999;

// The rest of the line after `answer text`, as it stands (without the line end).
std::string restAfterText(std::string_view line) {
  // Called only once splitWords() has found answer and text as the first two words, so both
  // searches succeed. The 6 and the 4 are the lengths of those words.
  size_t pos = line.find("answer");
  pos = line.find("text", pos + 6) + 4;
  // Only one blank separates the keyword from the text; further blanks belong to the answer, so
  // two blanks before a give a text that starts with a blank.
  if (pos < line.size() && isBlank(line[pos])) ++pos;
  std::string_view rest = line.substr(pos);
  while (!rest.empty() && (rest.back() == '\r')) rest.remove_suffix(1);
  return std::string(rest);
}

// Adds at most one statement to out. A blank or comment line succeeds without adding any, and
// since the statement is appended only at the very end, a half-filled one is never seen by the
// caller.
bool parseLine(std::string_view line, int number, std::vector<ScriptStatement>& out, ScriptError& error) {
  auto bad = [&](const std::string& message) {
    error.line = number;
    error.message = message;
    return false;
  };
  std::vector<std::string> words;
  if (!splitWords(line, words)) return bad("unterminated quote");
  if (words.empty()) return true;

  ScriptStatement s;
  s.line = number;
  const std::string& verb = words[0];
  // Counts the words after the verb: select installation 3 has an argc of 2, with the key in
  // words[2].
  const size_t argc = words.size() - 1;
  // Installation and inverter keys: 32-bit, as the lists hold them.
  auto numbersFrom = [&](size_t first) {
    // Starting beyond the last word is fine and leaves the list empty; that is how select
    // inverters without keys clears the selection.
    for (size_t i = first; i < words.size(); ++i) {
      int32_t v = 0;
      if (!parseNumber(words[i], v)) return false;
      s.numbers.push_back(v);
    }
    return true;
  };

  if (verb == "load") {
    if (argc == 0) return bad("load needs at least one path");
    s.verb = ScriptStatement::Load;
    s.words.assign(words.begin() + 1, words.end());
  } else if (verb == "select") {
    if (argc == 0) return bad("select needs a list");
    const std::string& what = words[1];
    if (what == "installation") {
      s.verb = ScriptStatement::SelectInstallation;
      if (argc != 2 || !numbersFrom(2)) return bad("select installation needs one key");
    } else if (what == "inverters") {
      s.verb = ScriptStatement::SelectInverters;
      if (!numbersFrom(2)) return bad("select inverters takes inverter keys");
    } else if (what == "minutes" || what == "days" || what == "months" || what == "years") {
      s.verb = ScriptStatement::SelectRows;
      // The result is dereferenced unchecked, so each name tested above must be one that
      // listFromName() knows.
      s.list = *listFromName(what);
      s.words.assign(words.begin() + 2, words.end());
    } else {
      return bad("unknown list to select: " + what);
    }
  } else if (verb == "answer") {
    if (argc == 0) return bad("answer needs a kind");
    s.verb = ScriptStatement::Answer;
    const std::string& kind = words[1];
    long v = 0;
    int choice = 0;
    // Each test holds the argument count and, for numbers, the parsing itself. A wrong count or a
    // bad number therefore falls through to the malformed message at the end, as answer ok now
    // does.
    if (kind == "ok" && argc == 1) {
      s.answer = PromptAnswer::ok();
    } else if (kind == "cancel" && argc == 1) {
      s.answer = PromptAnswer::cancel();
    } else if (kind == "number" && argc == 2 && parseNumber(words[2], v)) {
      s.answer = PromptAnswer::withNumber(v);
    } else if (kind == "choice" && argc == 2 && parseNumber(words[2], choice) && choice >= 0) {
      s.answer = PromptAnswer::withChoice(choice);
    } else if (kind == "text") {
      // Uses the raw line, because the words have already lost their quotes, their spacing and
      // anything after a #.
      s.answer = PromptAnswer::withText(restAfterText(line));
    } else if (kind == "files" && argc >= 2) {
      s.answer = PromptAnswer::withFiles(std::vector<std::string>(words.begin() + 2, words.end()));
    } else if (kind == "dir" && argc == 2) {
      s.answer = PromptAnswer::withDirectory(words[2]);
    } else {
      return bad("malformed answer (ok, cancel, number N, choice N, text TEXT, files PATH..., dir PATH)");
    }
  } else if (verb == "command") {
    s.verb = ScriptStatement::Command;
    if (argc != 1) return bad("command needs one numeric id");
    // Only an id that a command has: anything else would do nothing and look like success.
    int id = 0;
    // The id 1500 fails on the range; 2011 lies within it but has no row in the table and is
    // refused as well.
    if (!parseNumber(words[1], id) || id < kFirstCommandId || id > kLastCommandId || !findWorkbenchCommand(id))
      return bad("no command " + words[1]);
    // execute() reads the id back as numbers[0] without a check, so a Command statement must
    // always carry it.
    s.numbers.push_back(id);
  } else if (verb == "show") {
    s.verb = ScriptStatement::Show;
    if (argc != 1 || !listFromName(words[1])) return bad("show needs a list (installations, inverters, minutes, days, months, years)");
    s.list = *listFromName(words[1]);
  } else if (verb == "undo" || verb == "redo") {
    s.verb = verb == "undo" ? ScriptStatement::Undo : ScriptStatement::Redo;
    if (argc != 0) return bad(verb + " takes no arguments");
  } else if (verb == "dump") {
    s.verb = ScriptStatement::Dump;
    if (argc != 0) return bad("dump takes no arguments");
  } else {
    return bad("unknown verb " + verb);
  }
  out.push_back(std::move(s));
  return true;
}

}  // namespace

bool parseWorkbenchScript(std::string_view text, std::vector<ScriptStatement>& statements, ScriptError& error) {
  int number = 0;
  size_t pos = 0;
  // The <= lets an empty text, or one that ends in a newline, yield a last empty line, which
  // parseLine() accepts.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    ++number;
    std::string_view line = text.substr(pos, end - pos);
    // Statements from the lines before the bad one stay in the vector, so its content should be
    // used only when the result is true.
    if (!parseLine(line, number, statements, error)) return false;
    if (end == text.size()) break;
    pos = end + 1;
  }
  return true;
}

// Cells are written as they stand, with a tab after each, so the colour is the last field even
// when it is empty. A tab or line break inside a cell would shift the fields; the views have to
// deliver cells without them.
void writeListView(std::FILE* out, const ListView& view) {
  if (view.wholeListColour) std::fprintf(out, "# background %s\n", view.wholeListColour->hex().c_str());
  std::string line;
  for (const ListRow& row : view.rows) {
    line.clear();
    for (const auto& column : row.columns) {
      line += column;
      line += '\t';
    }
    if (row.background) line += row.background->hex();
    line += '\n';
    std::fputs(line.c_str(), out);
  }
  std::fflush(out);
}

// The result is false in every case, so that a caller can report and give up in one return
// statement.
bool WorkbenchScriptRunner::fail(int line, const std::string& message) {
  std::fprintf(err_, "line %d: %s\n", line, message.c_str());
  std::fflush(err_);
  return false;
}

namespace {

int rowWithKey(const ListView& view, long key) {
  for (size_t i = 0; i < view.rows.size(); ++i)
    if (view.rows[i].key == key) return static_cast<int>(i);
  return -1;
}

}  // namespace

// Finds all rows before it touches the workbench, so a missing key or date leaves the earlier
// selection in place. A date text takes every row that shows it, a key only the first row that has
// it.
bool WorkbenchScriptRunner::selectRows(const ScriptStatement& s) {
  const WorkbenchList list = s.verb == ScriptStatement::SelectInstallation ? WorkbenchList::Installations
                             : s.verb == ScriptStatement::SelectInverters  ? WorkbenchList::Inverters
                                                                            : s.list;
  const ListView& view = wb_.view(list);
  std::vector<int> rows;
  if (s.verb == ScriptStatement::SelectRows) {
    // The minute list shows its date in column 0; the day, month and year lists have a running
    // number there and the date in column 1. This must follow the builders in workbench_views.cpp.
    const size_t column = list == WorkbenchList::Minutes ? 0 : 1;
    for (const auto& text : s.words) {
      bool found = false;
      for (size_t i = 0; i < view.rows.size(); ++i) {
        // Compares the shown text exactly. Months are shown without a leading zero, so 7.2017
        // finds a row and 07.2017 does not.
        if (view.rows[i].columns[column] == text) {
          rows.push_back(static_cast<int>(i));
          found = true;
        }
      }
      if (!found) return fail(s.line, std::string("no row ") + text + " in the " + listName(list) + " list");
    }
  } else {
    for (long key : s.numbers) {
      const int row = rowWithKey(view, key);
      if (row < 0) {
        const char* what = list == WorkbenchList::Installations ? "installation " : "inverter ";
        return fail(s.line, std::string("no ") + what + std::to_string(key) + " in the " + listName(list) + " list");
      }
      rows.push_back(row);
    }
  }
  // With no keys or texts this clears the selection, and no click events follow.
  wb_.setSelectedRows(list, rows);
  if (!rows.empty()) {
    // The row clicked last: a selection event, then the right-click that opens its menu.
    const int last = rows.back();
    wb_.OnSelect(list, last);
    wb_.OnRightClick(list, last);
  }
  return true;
}

bool WorkbenchScriptRunner::execute(const ScriptStatement& s) {
  switch (s.verb) {
    case ScriptStatement::Load:
      wb_.openFiles(s.words);
      return true;
    case ScriptStatement::SelectInstallation:
    case ScriptStatement::SelectInverters:
    case ScriptStatement::SelectRows:
      return selectRows(s);
    case ScriptStatement::Answer:
      // Nothing is asked at this point; the answer waits for a question raised by a later
      // statement.
      prompts_.queue(s.answer);
      return true;
    case ScriptStatement::Command: {
      // Only what the current selection's menu offers and enables runs, as with the mouse.
      const std::string refusal = wb_.menuRefusal(static_cast<int>(s.numbers[0]));
      if (!refusal.empty()) return fail(s.line, refusal);
      // The click returns no result that is used here, so a failure shows as a change of this
      // counter. It is compared with its earlier value, not with zero, because failures from
      // before may already be counted.
      const int failedBefore = wb_.failedOperations;
      wb_.OnPopupClick(static_cast<int>(s.numbers[0]));
      if (wb_.failedOperations != failedBefore)
        return fail(s.line, "command " + std::to_string(s.numbers[0]) + " failed");
      return true;
    }
    case ScriptStatement::Undo:
      if (!wb_.Undo()) return fail(s.line, "nothing to undo");
      return true;
    case ScriptStatement::Redo:
      if (!wb_.Redo()) return fail(s.line, "nothing to redo");
      return true;
    case ScriptStatement::Show:
      writeListView(out_, wb_.view(s.list));
      return true;
    case ScriptStatement::Dump: {
      const Installation* inst = wb_.currentInstallation();
      if (!inst) return fail(s.line, "no installation selected");
      if (!writeInstallationJson(*inst, out_)) return fail(s.line, "writing the dump failed");
      std::fputc('\n', out_);
      std::fflush(out_);
      return true;
    }
  }
  return true;
}

int WorkbenchScriptRunner::run(const std::vector<ScriptStatement>& statements) {
  for (const auto& s : statements) {
    // Cleared before each statement, so that a refusal is charged to the line that caused it.
    prompts_.clearRefusedAnswer();
    // The outcome is kept and not acted on at once, so that a refused answer is still reported
    // when the statement itself failed.
    const bool ran = execute(s);
    // An answer the question does not take (a number outside its range, a choice it does not
    // offer) is an error of the script, not a cancel.
    if (!prompts_.refusedAnswer().empty()) {
      fail(s.line, prompts_.refusedAnswer());
      return 1;
    }
    if (!ran) return 1;
    // A statement can return true although one of its questions found no queued answer; the run
    // stops here in that case too.
    if (prompts_.unanswered()) {
      fail(s.line, "no answer for the question \"" + prompts_.unansweredCaption() + "\"");
      return 1;
    }
  }
  return 0;
}

}  // namespace kv
