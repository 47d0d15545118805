#pragma once
// The signature line of the logger's configuration files: "AUTH " and 32 upper-case hex digits,
// the MD5 digest of the prefix below, every other line of the file (without its line end) and
// the suffix below. Whoever signs configuration files uses these same two texts.
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The frame around the signed content: 17 and 15 ASCII characters.
inline constexpr std::string_view kCfgAuthPrefix = "KalmoVik-CfgAuth{";
inline constexpr std::string_view kCfgAuthSuffix = "}kv-cfg-sealed!";
static_assert(kCfgAuthPrefix.size() == 17 && kCfgAuthSuffix.size() == 15, "signature frame lengths are fixed");

enum CfgAuthResult : int {
  CfgAuthError = -1,    // file cannot be opened (or checked), or no MD5 available
  CfgAuthOk = 0,
  CfgAuthChanged = 1,   // signature differs
  CfgAuthUnsigned = 2,  // no signature line
};

// What the check of one file found: `result` is one of the four above or an error code of the
// hashing library; for CfgAuthError `failure` says why the file could not be read ("PATH: not a
// regular file"), where the reader gave a reason.
struct [[nodiscard]] CfgAuthCheck {
  int result;
  std::string failure;
};
CfgAuthCheck checkCfgAuth(const std::string& path);

// The text shown for a result: "OK", "NOK", "NOAUTH" or "ERROR".
const char* cfgAuthStatusText(int result);

// Collects the configuration files below `directory` for checking: "*.dat" and "*.dat.save"
// (any case), subdirectories included, hidden entries skipped, a subdirectory's files before the
// directory's own; names sorted within a directory. Linked directories are not entered.
// False when the directory cannot be read.
bool collectCfgAuthFiles(const std::string& directory, std::vector<std::string>& paths);

}  // namespace kv
