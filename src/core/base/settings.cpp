/*
 * Keeps the settings in one map that load fills from key=value lines and save writes back in key
 * order. A load replaces everything held before, and set changes memory only, so a save must
 * follow for the change to last. The getters hand back the caller's fallback for a key that is not
 * there.
 */
#include "core/base/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "core/base/file_writer.h"
#include "core/base/line_reader.h"
#include "core/base/text.h"

namespace kv {

std::string Settings::defaultPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.config";
  }
  return base + "/kalmovik-toolkit/settings.conf";
}

bool Settings::load(const std::string& path) {
  // Cleared before the file is opened, so a failed load leaves no values from an earlier one.
  values_.clear();
  LineReader reader;
  if (!reader.open(path)) return errno == ENOENT;
  std::string_view line;
  while (reader.next(line)) {
    std::string_view t = trimBlanksView(line);
    if (t.empty() || t[0] == '#') continue;
    // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c". A repeated key keeps its
    // last value.
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = trimBlanks(t.substr(0, eq));
    if (key.empty()) continue;
    // A carriage return at the end of a value is part of the line end (a line "a=1\r \r\n" means
    // "1"): kept, it would be lost the next time the file is written and read.
    std::string_view value = trimBlanksView(t.substr(eq + 1));
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
    values_[key] = std::string(value);
  }
  return !reader.readError();
}

static bool makeDirectories(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeDirectories(dir.substr(0, slash))) return false;
  // The parents exist by now. EEXIST counts as success because another process may create the
  // folder between stat and mkdir.
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool Settings::save(const std::string& path) const {
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && !makeDirectories(path.substr(0, slash))) return false;
  std::string content = "# KalmoVik Toolkit settings (key=value)\n";
  for (const auto& [k, v] : values_) content += k + "=" + v + "\n";
  return writeFileAtomically(path, content).ok();
}

std::string Settings::get(const std::string& key, const std::string& fallback) const {
  auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}

long Settings::getInt(const std::string& key, long fallback) const {
  auto it = values_.find(key);
  // An empty value gives the fallback, but text without leading digits, such as "abc", gives 0.
  if (it == values_.end() || it->second.empty()) return fallback;
  return static_cast<long>(leadingInt64(it->second));
}

void Settings::set(const std::string& key, const std::string& value) { values_[key] = value; }

}  // namespace kv
