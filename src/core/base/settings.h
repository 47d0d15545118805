#pragma once
// The user's settings: a plain key=value file under $XDG_CONFIG_HOME/kalmovik-toolkit/ (or
// ~/.config/kalmovik-toolkit/), shared by the desktop program and kvtool. Secrets never go here.
#include <map>
#include <string>

namespace kv {

class Settings {
 public:
  // The default settings file of this user.
  static std::string defaultPath();

  // Reads the file; a missing file gives empty settings and true. Malformed lines are skipped.
  bool load(const std::string& path);
  // Writes every key through a temporary file; creates the folder when needed.
  bool save(const std::string& path) const;

  std::string get(const std::string& key, const std::string& fallback = {}) const;
  long getInt(const std::string& key, long fallback) const;
  void set(const std::string& key, const std::string& value);
  bool has(const std::string& key) const { return values_.count(key) != 0; }
  const std::map<std::string, std::string>& all() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace kv
