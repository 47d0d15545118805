#pragma once
// The repair journal: one entry per applied data-changing command (when, which command, on which
// installation and rows, every answer given, how many records it added, changed and removed),
// newest last; undone steps stay in it, marked. Written as UTF-8 text, one entry a line, for the
// customer beside every saved file and for scripts on request.
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/file_outcome.h"
#include "core/base/prompts.h"
#include "core/workbench/undo.h"

namespace kv {

// The settings key that turns the journal beside saved files off ("0"); on by default.
inline constexpr const char* kJournalBesideFilesSetting = "journalBesideSavedFiles";

struct JournalEntry {
  std::string time;          // "15.12.2026 16:05:12", local time
  int id = 0;                // command id, 0 for loading files
  std::string label;
  std::string installation;  // "0 (/path/config.dat)"
  std::string rows;          // the selected rows, e.g. "WR 0, 1; Tage 01.05.21"
  std::vector<std::string> answers;
  ChangeCounts counts;
  bool undone = false;

  // The entry as one line of the journal file.
  std::string line() const;
  // "2070 Datenkorrektur durchführen", a load without its id 0: the entry as people name it.
  std::string command() const { return (id ? std::to_string(id) + " " : std::string()) + label; }
  // The installation without the folders of its file: "0 (config.dat)".
  std::string shortInstallation() const;
};

class Journal {
 public:
  // The clock of the entries' time; the system clock unless a test sets another.
  std::function<std::time_t()> clock = [] { return std::time(nullptr); };

  // Stamps the entry with the clock's time and appends it; its index.
  size_t add(JournalEntry entry);
  void setUndone(size_t index, bool undone);
  const std::vector<JournalEntry>& entries() const { return entries_; }
  // Every entry's line, each ended by a line feed.
  std::string text() const;
  // Writes text() through a temporary file; failed with the writer's reason.
  FileOutcome write(const std::string& path) const;

 private:
  std::vector<JournalEntry> entries_;
};

// The journal's name beside a saved file: "NAME.journal.txt".
std::string journalPathFor(const std::string& savedPath);
// Whether a path names a journal (so that reading a folder of data files skips it).
bool isJournalPath(const std::string& path);
// The data files of a folder as dataDirectoryFiles lists them, without the journals saving put
// there; false when the folder cannot be read.
bool dataDirectoryFilesWithoutJournals(const std::string& directory, std::vector<std::string>& paths);

// Passes every question on to the prompts behind it and, while recording, notes the answers as
// "question = answer" texts for the journal.
class PromptRecorder : public Prompts {
 public:
  explicit PromptRecorder(Prompts& inner) : inner_(inner) {}
  void start() {
    answers_.clear();
    recording_ = true;
  }
  std::vector<std::string> stop() {
    recording_ = false;
    return std::move(answers_);
  }
  Prompts& inner() { return inner_; }

  void message(const std::string& caption, const std::string& text, PromptIcon icon) override;
  bool confirm(const std::string& caption, const std::string& text) override;
  std::optional<int> choose(const std::string& caption, const std::string& text,
                            const std::vector<std::string>& choices, PromptParent parent) override;
  std::optional<long> askNumber(const std::string& caption, const std::string& prompt, const std::string& text,
                                long initial, long min, long max) override;
  std::optional<std::string> askText(const std::string& caption, const std::string& text,
                                     const std::string& initial) override;
  std::optional<std::vector<std::string>> chooseFiles(const std::string& caption, bool multiple,
                                                      const std::string& wildcard) override;
  std::optional<std::string> chooseSaveFile(const std::string& caption, const std::string& defaultName) override;
  std::optional<std::string> chooseDirectory(const std::string& caption) override;

 private:
  void note(const std::string& question, const std::string& answer);

  Prompts& inner_;
  bool recording_ = false;
  std::vector<std::string> answers_;
};

}  // namespace kv
