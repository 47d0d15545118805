#pragma once
// The login of the loggers' web server, which a firmware upload sends as HTTP Basic
// authorization. The user name is a setting ("logger.user" in the settings file, default
// "admin"); the password is never written in clear anywhere: it lives in the desktop's secret
// store (Secret Service, through libsecret) where one runs, otherwise it is asked for once and
// kept in memory for the run. Nothing here logs or shows the password.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/text.h"  // base64Encode

namespace kv {

class Settings;

inline constexpr const char* kLoggerUserKey = "logger.user";
inline constexpr const char* kDefaultLoggerUser = "admin";

struct LoggerLogin {
  std::string user;
  std::string password;
  ~LoggerLogin();  // wipes the password's bytes
  LoggerLogin() = default;
  LoggerLogin(std::string u, std::string p) : user(std::move(u)), password(std::move(p)) {}
  LoggerLogin(const LoggerLogin&) = default;
  LoggerLogin(LoggerLogin&& other) noexcept;          // wipes what is left in `other`
  LoggerLogin& operator=(const LoggerLogin& other);  // wipes the password it replaces
  LoggerLogin& operator=(LoggerLogin&& other) noexcept;
};

// "Basic " + Base64 of user ":" password. The caller wipes it (wipeSecret) after use.
std::string basicAuthorization(const LoggerLogin& login);

// The user name from the settings (default "admin").
std::string loggerWebUser(const Settings& settings);

// Where the password is kept.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual const char* name() const = 0;
  virtual std::optional<std::string> lookup(const std::string& user) = 0;
  virtual bool store(const std::string& user, const std::string& password) = 0;
  virtual bool forget(const std::string& user) = 0;
};

// For this run only.
class MemoryCredentialStore : public CredentialStore {
 public:
  ~MemoryCredentialStore() override;
  const char* name() const override { return "memory (this run only)"; }
  std::optional<std::string> lookup(const std::string& user) override;
  bool store(const std::string& user, const std::string& password) override;
  bool forget(const std::string& user) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> passwords_;
};

// The desktop's secret store (Secret Service API, e.g. GNOME Keyring or KWallet), schema
// "org.kalmovik.Toolkit.LoggerLogin" with the attribute "user".
class SecretServiceStore : public CredentialStore {
 public:
  const char* name() const override { return "desktop secret store"; }
  std::optional<std::string> lookup(const std::string& user) override;
  bool store(const std::string& user, const std::string& password) override;
  bool forget(const std::string& user) override;
  // True when a session bus is there and a secret service answers on it.
  static bool available();
  static bool compiledIn();
};

// The desktop's secret store when one runs, otherwise the memory store.
std::unique_ptr<CredentialStore> makeCredentialStore();

// Asks the user for the password of `user` (no echo, never logged); nothing when cancelled.
using PasswordAsker = std::function<std::optional<std::string>(const std::string& user)>;

// The login for an update: the stored password of `user`, else the asked one, which is then
// kept in the store. Nothing when there is none and the user cancelled (or gave an empty one).
std::optional<LoggerLogin> obtainLoggerLogin(const std::string& user, CredentialStore& store, const PasswordAsker& ask);

}  // namespace kv
