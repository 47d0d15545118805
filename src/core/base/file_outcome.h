#pragma once
// What reading or writing a file came to, handed back to the caller: done, or failed with the
// reason, which names the file it concerns ("PATH: not a regular file", "cannot write PATH: File
// too large"). A reader that failed on what it found in a file it could read gives no reason: it
// logged what it found wrong. The result is to be looked at ([[nodiscard]]); a caller that shows
// the failure shows this reason.
#include <string>
#include <utility>

namespace kv {

class [[nodiscard]] FileOutcome {
 public:
  FileOutcome() = default;  // done
  static FileOutcome failed(std::string failure = {}) {
    FileOutcome outcome;
    outcome.ok_ = false;
    outcome.failure_ = std::move(failure);
    return outcome;
  }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // Why it failed, with the file's name; empty when it did not, or when the log says why.
  const std::string& failure() const { return failure_; }
  // The failure as it reads after "PATH: ": without that prefix when it begins with it ("not a
  // regular file"), else whole.
  std::string reason(const std::string& path) const {
    const std::string prefix = path + ": ";
    return failure_.compare(0, prefix.size(), prefix) == 0 ? failure_.substr(prefix.size()) : failure_;
  }

 private:
  bool ok_ = true;
  std::string failure_;
};

}  // namespace kv
