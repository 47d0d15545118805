#pragma once
// The only way readers, commands and workers talk to the user. The desktop program answers with
// dialogs; kvtool and the tests with scripted answers. A question nobody can answer is an error
// the caller sees (unanswered()), never a silent default.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kv {

enum class PromptIcon { Information, Warning, Error, Question };

// Whom a dialog belongs to: the program's window, or no window at all (a box of its own, which
// the window manager places and lists by itself).
enum class PromptParent { Window, None };

// The file selectors' filter that offers every file.
inline const std::string kAnyFileWildcard = "*.*";

class Prompts {
 public:
  virtual ~Prompts() = default;

  // A message box with an OK button.
  virtual void message(const std::string& caption, const std::string& text, PromptIcon icon) = 0;
  // OK/Cancel (or Yes/No): true for OK/Yes.
  virtual bool confirm(const std::string& caption, const std::string& text) = 0;
  // A single choice; the index of the chosen entry, nothing on cancel.
  virtual std::optional<int> choose(const std::string& caption, const std::string& text,
                                    const std::vector<std::string>& choices, PromptParent parent) = 0;
  // A number between min and max; nothing on cancel.
  virtual std::optional<long> askNumber(const std::string& caption, const std::string& prompt,
                                        const std::string& text, long initial, long min, long max) = 0;
  // A line of text; nothing on cancel.
  virtual std::optional<std::string> askText(const std::string& caption, const std::string& text,
                                             const std::string& initial) = 0;
  // Files to open (one or several); nothing on cancel. `wildcard` is the selector's filter, either
  // a pattern ("*.*") or pairs of description and pattern ("JavaScript (*.js)|*.js|...").
  virtual std::optional<std::vector<std::string>> chooseFiles(const std::string& caption, bool multiple,
                                                              const std::string& wildcard) = 0;
  // A file to write; nothing on cancel.
  virtual std::optional<std::string> chooseSaveFile(const std::string& caption, const std::string& defaultName) = 0;
  // A directory; nothing on cancel.
  virtual std::optional<std::string> chooseDirectory(const std::string& caption) = 0;
};

// One queued answer of a ScriptedPrompts.
struct PromptAnswer {
  enum Kind { Ok, Cancel, Number, Text, Choice, Files, Directory };
  Kind kind = Ok;
  long number = 0;
  std::string text;
  std::vector<std::string> paths;

  static PromptAnswer ok() { return {Ok, 0, {}, {}}; }
  static PromptAnswer cancel() { return {Cancel, 0, {}, {}}; }
  static PromptAnswer withNumber(long n) { return {Number, n, {}, {}}; }
  static PromptAnswer withText(std::string t) { return {Text, 0, std::move(t), {}}; }
  static PromptAnswer withChoice(long index) { return {Choice, index, {}, {}}; }
  static PromptAnswer withFiles(std::vector<std::string> p) { return {Files, 0, {}, std::move(p)}; }
  static PromptAnswer withDirectory(std::string d) { return {Directory, 0, std::move(d), {}}; }
};

// Answers questions from a queue, in order; messages are recorded and, when a stream is given,
// printed as "CAPTION: text". A question without a fitting answer records the failure (first
// unanswered caption) and is treated as cancelled. An answer the question cannot take (a number
// outside its range, a choice it does not offer) is not a cancel either: it is recorded as
// refused, naming the range (refusedAnswer()), and every further question until
// clearRefusedAnswer() is cancelled. Thread-safe.
class ScriptedPrompts : public Prompts {
 public:
  explicit ScriptedPrompts(std::FILE* messageStream = nullptr) : stream_(messageStream) {}

  void queue(PromptAnswer answer);
  size_t pending() const;

  bool unanswered() const;
  std::string unansweredCaption() const;
  std::string unansweredText() const;
  void clearUnanswered();
  // Why the first refused answer since clearRefusedAnswer() was refused ("answer 40 to \"Tag\"
  // is outside its range 1 to 31"); empty when none was.
  std::string refusedAnswer() const;
  void clearRefusedAnswer();

  struct Shown {
    std::string caption;
    std::string text;
  };
  std::vector<Shown> messages() const;    // message boxes shown
  std::vector<Shown> questions() const;   // questions asked (answered or not)

  void message(const std::string& caption, const std::string& text, PromptIcon icon) override;
  bool confirm(const std::string& caption, const std::string& text) override;
  std::optional<int> choose(const std::string& caption, const std::string& text,
                            const std::vector<std::string>& choices, PromptParent parent) override;
  std::optional<long> askNumber(const std::string& caption, const std::string& prompt, const std::string& text,
                                long initial, long min, long max) override;
  std::optional<std::string> askText(const std::string& caption, const std::string& text,
                                     const std::string& initial) override;
  // Recorded as a question whose text is the filter.
  std::optional<std::vector<std::string>> chooseFiles(const std::string& caption, bool multiple,
                                                      const std::string& wildcard) override;
  std::optional<std::string> chooseSaveFile(const std::string& caption, const std::string& defaultName) override;
  std::optional<std::string> chooseDirectory(const std::string& caption) override;

 private:
  // Takes the next answer if its kind is one of `kinds` (Cancel always fits); otherwise records
  // the question as unanswered.
  std::optional<PromptAnswer> take(const std::string& caption, const std::string& text,
                                   std::initializer_list<PromptAnswer::Kind> kinds);

  mutable std::mutex mutex_;
  std::FILE* stream_;
  std::deque<PromptAnswer> answers_;
  std::vector<Shown> messages_;
  std::vector<Shown> questions_;
  void refuse(const std::string& why);

  bool unanswered_ = false;
  std::string refusedAnswer_;
  std::string unansweredCaption_;
  std::string unansweredText_;
};

}  // namespace kv
