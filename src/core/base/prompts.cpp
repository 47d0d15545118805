/*
 * Plays the user from a queue of prepared answers. Each question goes through take(), which
 * records it and hands out the front answer if its kind fits; the calling method then checks the
 * value and turns it into its own return type. An answer out of range goes to refuse(), and from
 * then on take() cancels each question until clearRefusedAnswer(). State is shared under mutex_,
 * which is held within each step but not across a whole question.
 */
#include "core/base/prompts.h"

namespace kv {

void ScriptedPrompts::queue(PromptAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(std::move(answer));
}

size_t ScriptedPrompts::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answers_.size();
}

bool ScriptedPrompts::unanswered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unanswered_;
}

std::string ScriptedPrompts::unansweredCaption() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unansweredCaption_;
}

std::string ScriptedPrompts::unansweredText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unansweredText_;
}

void ScriptedPrompts::clearUnanswered() {
  std::lock_guard<std::mutex> lock(mutex_);
  unanswered_ = false;
  unansweredCaption_.clear();
  unansweredText_.clear();
}

std::string ScriptedPrompts::refusedAnswer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refusedAnswer_;
}

void ScriptedPrompts::clearRefusedAnswer() {
  std::lock_guard<std::mutex> lock(mutex_);
  refusedAnswer_.clear();
}

// Locks mutex_ itself, so it may be called only after take() has returned: a std::mutex cannot be
// locked twice by one thread. The first reason stays until it is cleared.
void ScriptedPrompts::refuse(const std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (refusedAnswer_.empty()) refusedAnswer_ = why;
}

std::vector<ScriptedPrompts::Shown> ScriptedPrompts::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<ScriptedPrompts::Shown> ScriptedPrompts::questions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return questions_;
}

void ScriptedPrompts::message(const std::string& caption, const std::string& text, PromptIcon) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back({caption, text});
  if (stream_) {
    std::fprintf(stream_, "%s: %s\n", caption.c_str(), text.c_str());
    // Flushed so that the message shows at once, even if the stream is buffered.
    std::fflush(stream_);
  }
}

std::optional<PromptAnswer> ScriptedPrompts::take(const std::string& caption, const std::string& text,
                                                  std::initializer_list<PromptAnswer::Kind> kinds) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before anything is decided, so questions() also lists those cancelled or left without
  // an answer.
  questions_.push_back({caption, text});
  // After a refused answer every further question of the command is cancelled, so the command
  // does not go on with what it was not given.
  if (!refusedAnswer_.empty()) return PromptAnswer::cancel();
  if (!answers_.empty()) {
    const PromptAnswer& next = answers_.front();
    // Only the front answer is looked at, and one that does not fit stays queued. With the number
    // 5 queued, a confirm() finds no answer, and a later askNumber() still gets the 5.
    bool fits = next.kind == PromptAnswer::Cancel;
    for (auto k : kinds) fits = fits || next.kind == k;
    if (fits) {
      // Copied before pop_front(), which destroys the element that next refers to.
      PromptAnswer a = next;
      answers_.pop_front();
      return a;
    }
  }
  // Only the first unanswered question is kept until clearUnanswered(); it is usually the one that
  // explains those after it.
  if (!unanswered_) {
    unanswered_ = true;
    unansweredCaption_ = caption;
    unansweredText_ = text;
  }
  return std::nullopt;
}

bool ScriptedPrompts::confirm(const std::string& caption, const std::string& text) {
  auto a = take(caption, text, {PromptAnswer::Ok});
  // A queued Cancel and a missing answer both give false; unanswered() tells them apart.
  return a && a->kind == PromptAnswer::Ok;
}

std::optional<int> ScriptedPrompts::choose(const std::string& caption, const std::string& text,
                                           const std::vector<std::string>& choices, PromptParent) {
  auto a = take(caption, text, {PromptAnswer::Choice});
  if (!a || a->kind == PromptAnswer::Cancel) return std::nullopt;
  // Compared as long, before the cast to int could cut the number. With three choices, 0 to 2 pass
  // and 3 is refused; with an empty list every index is refused.
  if (a->number < 0 || a->number >= static_cast<long>(choices.size())) {
    refuse("choice " + std::to_string(a->number) + " to \"" + caption + "\" is outside its range 0 to " +
           std::to_string(static_cast<long>(choices.size()) - 1));
    return std::nullopt;
  }
  return static_cast<int>(a->number);
}

std::optional<long> ScriptedPrompts::askNumber(const std::string& caption, const std::string& prompt,
                                               const std::string& text, long, long min, long max) {
  // The recorded question joins prompt and text with a space. The initial value is not used, so a
  // missing answer never falls back to it.
  auto a = take(caption, prompt.empty() ? text : prompt + " " + text, {PromptAnswer::Number});
  if (!a || a->kind == PromptAnswer::Cancel) return std::nullopt;
  // A number dialog does not accept a value outside its range: the script is told which it is.
  if (a->number < min || a->number > max) {
    // take() has already removed this answer from the queue, so it is not offered again after
    // clearRefusedAnswer().
    refuse("answer " + std::to_string(a->number) + " to \"" + caption + "\" is outside its range " +
           std::to_string(min) + " to " + std::to_string(max));
    return std::nullopt;
  }
  return a->number;
}

std::optional<std::string> ScriptedPrompts::askText(const std::string& caption, const std::string& text,
                                                    const std::string&) {
  auto a = take(caption, text, {PromptAnswer::Text});
  if (!a || a->kind == PromptAnswer::Cancel) return std::nullopt;
  return a->text;
}

std::optional<std::vector<std::string>> ScriptedPrompts::chooseFiles(const std::string& caption, bool multiple,
                                                                     const std::string& wildcard) {
  auto a = take(caption, wildcard, {PromptAnswer::Files});
  if (!a || a->kind == PromptAnswer::Cancel) return std::nullopt;
  // A selector for one file keeps the first path of a longer list. An empty list is returned as it
  // is, not as a cancel.
  if (!multiple && a->paths.size() > 1) a->paths.resize(1);
  return a->paths;
}

std::optional<std::string> ScriptedPrompts::chooseSaveFile(const std::string& caption, const std::string&) {
  // Accepts a path queued either as text or as a file list, of which the first entry counts.
  auto a = take(caption, {}, {PromptAnswer::Files, PromptAnswer::Text});
  if (!a || a->kind == PromptAnswer::Cancel) return std::nullopt;
  if (a->kind == PromptAnswer::Text) return a->text;
  // An empty list is treated as a cancel, since front() needs at least one element.
  if (a->paths.empty()) return std::nullopt;
  return a->paths.front();
}

std::optional<std::string> ScriptedPrompts::chooseDirectory(const std::string& caption) {
  auto a = take(caption, {}, {PromptAnswer::Directory});
  if (!a || a->kind == PromptAnswer::Cancel) return std::nullopt;
  // withDirectory() stores the path in text, not in paths.
  return a->text;
}

}  // namespace kv
