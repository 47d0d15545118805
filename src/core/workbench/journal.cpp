/*
 * Turns journal entries into lines of text and collects the user's answers that go into them. An
 * entry gets its time on being appended and is never taken out again, so the index handed back
 * stays good for marking it undone later. The text for display and the written file both come from
 * the same line builder. The recorder sits between a command and the real prompts: each question
 * goes to the inner prompts first, and only then is its answer noted, if recording is on.
 */
#include "core/workbench/journal.h"

#include <algorithm>

#include "core/base/file_writer.h"
#include "core/base/text.h"
#include "core/formats/data_import.h"
#include "core/formats/file_type.h"

namespace kv {

namespace {

// An array, not a pointer: isJournalPath takes the length from sizeof, less one for the closing
// zero.
const char kJournalSuffix[] = ".journal.txt";

std::string timeText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%d.%m.%Y %H:%M:%S", &tm);
  return buffer;
}

}  // namespace

// Empty parts are left out together with their separator; time, command and counts are there in
// every line. Two answers a and b come out as "Antworten: a; b".
std::string JournalEntry::line() const {
  std::string text = time + " | " + std::to_string(id) + " " + label;
  if (!installation.empty()) text += " | Anlage " + installation;
  if (!rows.empty()) text += " | " + rows;
  if (!answers.empty()) {
    text += " | Antworten: ";
    for (size_t i = 0; i < answers.size(); ++i) text += (i ? "; " : "") + answers[i];
  }
  text += " | " + counts.text();
  if (undone) text += " | rückgängig gemacht";
  // Names and answers come from the user and from files: one entry stays one line of UTF-8.
  return escapedUtf8(text);
}

std::string JournalEntry::shortInstallation() const {
  std::string shown = installation;
  // For "0 (/path/config.dat)" this keeps "0 (" and appends what follows the last slash, giving "0
  // (config.dat)". A slash only before the bracket belongs to no path in it, so the text then
  // stays whole.
  if (auto open = shown.find(" ("); open != std::string::npos) {
    auto slash = shown.find_last_of('/');
    if (slash != std::string::npos && slash > open) shown = shown.substr(0, open + 2) + shown.substr(slash + 1);
  }
  return shown;
}

// A time already in the entry is overwritten by the clock's.
size_t Journal::add(JournalEntry entry) {
  entry.time = timeText(clock());
  entries_.push_back(std::move(entry));
  return entries_.size() - 1;
}

void Journal::setUndone(size_t index, bool undone) {
  if (index < entries_.size()) entries_[index].undone = undone;
}

std::string Journal::text() const {
  std::string text;
  for (const auto& e : entries_) text += e.line() + "\n";
  return text;
}

FileOutcome Journal::write(const std::string& path) const {
  TextFileWriter writer(path);
  for (const auto& e : entries_) writer.line(e.line());
  return writer.commit();
}

// Trailing slashes go first, so a saved folder "/data/" gets "/data.journal.txt" beside it and not
// a file inside it. A lone "/" is kept.
std::string journalPathFor(const std::string& savedPath) {
  std::string path = savedPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + kJournalSuffix;
}

// Compares the end of the file name only, with case; a name that is nothing but the suffix counts
// too.
bool isJournalPath(const std::string& path) {
  const std::string_view name = fileNameOf(path);
  const size_t n = sizeof kJournalSuffix - 1;
  return name.size() >= n && name.substr(name.size() - n) == kJournalSuffix;
}

bool dataDirectoryFilesWithoutJournals(const std::string& directory, std::vector<std::string>& paths) {
  if (!dataDirectoryFiles(directory, paths)) return false;
  // Keeps the order of the remaining paths.
  paths.erase(std::remove_if(paths.begin(), paths.end(), isJournalPath), paths.end());
  return true;
}

// Outside a recording the answer is dropped, while the question still reaches the user.
void PromptRecorder::note(const std::string& question, const std::string& answer) {
  if (recording_) answers_.push_back(question + " = " + answer);
}

void PromptRecorder::message(const std::string& caption, const std::string& text, PromptIcon icon) {
  inner_.message(caption, text, icon);
}

bool PromptRecorder::confirm(const std::string& caption, const std::string& text) {
  const bool ok = inner_.confirm(caption, text);
  note(text, ok ? "OK" : "Abbrechen");
  return ok;
}

std::optional<int> PromptRecorder::choose(const std::string& caption, const std::string& text,
                                          const std::vector<std::string>& choices, PromptParent parent) {
  auto answer = inner_.choose(caption, text, choices, parent);
  // An index outside the choices is noted as its number; a negative one becomes huge in the cast
  // and ends there too.
  note(text, !answer ? "Abbrechen"
             : static_cast<size_t>(*answer) < choices.size() ? choices[static_cast<size_t>(*answer)]
                                                              : std::to_string(*answer));
  return answer;
}

std::optional<long> PromptRecorder::askNumber(const std::string& caption, const std::string& prompt,
                                              const std::string& text, long initial, long min, long max) {
  auto answer = inner_.askNumber(caption, prompt, text, initial, min, max);
  note(text, answer ? std::to_string(*answer) : "Abbrechen");
  return answer;
}

std::optional<std::string> PromptRecorder::askText(const std::string& caption, const std::string& text,
                                                   const std::string& initial) {
  auto answer = inner_.askText(caption, text, initial);
  // The quotes tell an empty text, noted as "", from a cancelled question.
  note(text, answer ? "\"" + *answer + "\"" : "Abbrechen");
  return answer;
}

std::optional<std::vector<std::string>> PromptRecorder::chooseFiles(const std::string& caption, bool multiple,
                                                                    const std::string& wildcard) {
  auto answer = inner_.chooseFiles(caption, multiple, wildcard);
  std::string text;
  if (answer)
    for (size_t i = 0; i < answer->size(); ++i) text += (i ? ", " : "") + (*answer)[i];
  // File and folder questions have no text of their own, so the caption stands for the question.
  note(caption, answer ? text : "Abbrechen");
  return answer;
}

std::optional<std::string> PromptRecorder::chooseSaveFile(const std::string& caption, const std::string& defaultName) {
  auto answer = inner_.chooseSaveFile(caption, defaultName);
  note(caption, answer ? *answer : "Abbrechen");
  return answer;
}

std::optional<std::string> PromptRecorder::chooseDirectory(const std::string& caption) {
  auto answer = inner_.chooseDirectory(caption);
  note(caption, answer ? *answer : "Abbrechen");
  return answer;
}

}  // namespace kv
