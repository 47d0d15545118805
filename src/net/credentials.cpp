/*
 * Obtains the login for the loggers' web server and turns it into a Basic authorization value,
 * wiping intermediate copies of the password on the way. makeCredentialStore decides between the
 * desktop's secret store and memory; obtainLoggerLogin looks into that store first and asks the
 * user only when it has nothing. Without libsecret in the build, SecretServiceStore reports itself
 * unavailable and its operations find and keep nothing, so the memory store is used.
 */
#include "net/credentials.h"

#include <cstdlib>

#include "core/base/log.h"
#include "core/base/settings.h"
#include "core/base/text.h"

#ifdef KV_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace kv {
namespace {

void wipe(std::string& s) { wipeSecret(s); }

#ifdef KV_HAVE_LIBSECRET
// Store, lookup and clear share this schema. Changing its name or the "user" attribute would make
// passwords that are already stored impossible to find.
const SecretSchema* loginSchema() {
  static const SecretSchema schema = {"org.kalmovik.Toolkit.LoggerLogin",
                                      SECRET_SCHEMA_NONE,
                                      {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes over the error and frees it. Null means that nothing failed, so callers can pass their
// error on without checking it.
void logSecretError(const char* what, GError* error) {
  if (!error) return;
  KV_LOG_MSG("Secret store: %s failed: %s", what, error->message);
  g_error_free(error);
}
#endif

}  // namespace

LoggerLogin::~LoggerLogin() { wipe(password); }

// A moved string may leave the characters of a short password in its own buffer.
LoggerLogin::LoggerLogin(LoggerLogin&& other) noexcept
    : user(std::move(other.user)), password(std::move(other.password)) {
  wipe(other.password);
}

// Without the self-check the wipe would destroy the object's own password. The old password is
// wiped before the move, because the move may release its buffer.
LoggerLogin& LoggerLogin::operator=(LoggerLogin&& other) noexcept {
  if (this == &other) return *this;
  user = std::move(other.user);
  wipe(password);
  password = std::move(other.password);
  wipe(other.password);
  return *this;
}

// Assigning an object to itself must not reach the wipe, which would clear the text about to be
// copied.
LoggerLogin& LoggerLogin::operator=(const LoggerLogin& other) {
  if (this == &other) return *this;
  user = other.user;
  wipe(password);  // the old buffer may be freed by the assignment
  password = other.password;
  return *this;
}

// Every piece is built in a buffer of its final size (no growth leaves a copy behind) and wiped.
std::string basicAuthorization(const LoggerLogin& login) {
  std::string pair;
  pair.reserve(login.user.size() + 1 + login.password.size());
  pair.append(login.user).append(":").append(login.password);
  std::string encoded = base64Encode(pair);
  wipe(pair);
  std::string value;
  // 6 is the length of "Basic ". For the user "admin" and a password of 4 characters, the pair has
  // 10 bytes, its Base64 text 16 and the value 22.
  value.reserve(6 + encoded.size());
  value.append("Basic ").append(encoded);
  // Base64 can be reversed by anyone, so this text is wiped like the password itself.
  wipe(encoded);
  return value;
}

std::string loggerWebUser(const Settings& settings) {
  // A setting that holds only blanks counts as not set and gives the default user.
  std::string user = trimBlanks(settings.get(kLoggerUserKey, kDefaultLoggerUser));
  return user.empty() ? kDefaultLoggerUser : user;
}

MemoryCredentialStore::~MemoryCredentialStore() {
  // Bound by reference, so that the stored passwords are wiped and not copies of them.
  for (auto& [user, password] : passwords_) wipe(password);
}

// Returns a copy made under the lock; wiping it is up to the caller, as obtainLoggerLogin does.
std::optional<std::string> MemoryCredentialStore::lookup(const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = passwords_.find(user);
  if (it == passwords_.end()) return std::nullopt;
  return it->second;
}

bool MemoryCredentialStore::store(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = passwords_.find(user);
  // The assignment below may free or only partly overwrite the old buffer, so the old password is
  // wiped first.
  if (it != passwords_.end()) wipe(it->second);
  passwords_[user] = password;
  return true;
}

bool MemoryCredentialStore::forget(const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = passwords_.find(user);
  if (it == passwords_.end()) return false;
  // Erasing only frees the memory and would leave the characters in it.
  wipe(it->second);
  passwords_.erase(it);
  return true;
}

// Tells about the build only; whether a service answers is what available() finds out.
bool SecretServiceStore::compiledIn() {
#ifdef KV_HAVE_LIBSECRET
  return true;
#else
  return false;
#endif
}

bool SecretServiceStore::available() {
#ifdef KV_HAVE_LIBSECRET
  // Without a session bus libsecret would try to start one; there is no desktop then.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return false;
  GError* error = nullptr;
  // The connection only serves as a test. Its reference is given back at once, and the other
  // methods do not use it.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    logSecretError("connecting", error);
    return false;
  }
  g_object_unref(service);
  return true;
#else
  return false;
#endif
}

std::optional<std::string> SecretServiceStore::lookup(const std::string& user) {
#ifdef KV_HAVE_LIBSECRET
  GError* error = nullptr;
  // Null without an error means that no password is stored for this user. Both cases return
  // nothing, so obtainLoggerLogin goes on to ask.
  gchar* secret = secret_password_lookup_sync(loginSchema(), nullptr, &error, "user", user.c_str(), nullptr);
  logSecretError("lookup", error);
  if (!secret) return std::nullopt;
  std::string password(secret);
  secret_password_free(secret);  // wipes
  return password;
#else
  (void)user;
  return std::nullopt;
#endif
}

bool SecretServiceStore::store(const std::string& user, const std::string& password) {
#ifdef KV_HAVE_LIBSECRET
  GError* error = nullptr;
  // The label is what a keyring program displays. Finding the entry again depends on the "user"
  // attribute, and the final nullptr ends the attribute list.
  std::string label = "KalmoVik logger web login (" + user + ")";
  gboolean ok = secret_password_store_sync(loginSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                                           nullptr, &error, "user", user.c_str(), nullptr);
  logSecretError("store", error);
  return ok;
#else
  (void)user;
  (void)password;
  return false;
#endif
}

bool SecretServiceStore::forget(const std::string& user) {
#ifdef KV_HAVE_LIBSECRET
  GError* error = nullptr;
  // Also false without an error when there was nothing to remove.
  gboolean ok = secret_password_clear_sync(loginSchema(), nullptr, &error, "user", user.c_str(), nullptr);
  logSecretError("clear", error);
  return ok;
#else
  (void)user;
  return false;
#endif
}

std::unique_ptr<CredentialStore> makeCredentialStore() {
  if (SecretServiceStore::available()) return std::make_unique<SecretServiceStore>();
  KV_LOG_MSG("No desktop secret store: the logger password is asked for and kept for this run only");
  return std::make_unique<MemoryCredentialStore>();
}

std::optional<LoggerLogin> obtainLoggerLogin(const std::string& user, CredentialStore& store, const PasswordAsker& ask) {
  // A moved short string keeps its characters in its own buffer: the copies are wiped instead.
  if (auto stored = store.lookup(user)) {
    // The constructor gets a copy, so the password exists twice until the wipe below.
    LoggerLogin login(user, *stored);
    wipe(*stored);
    return login;
  }
  // An empty function means that nobody can be asked.
  if (!ask) return std::nullopt;
  std::optional<std::string> asked = ask(user);
  // An empty answer counts as cancelled and is not stored.
  if (!asked || asked->empty()) return std::nullopt;
  // A store that fails costs only the remembering: the login is still returned and used this time.
  if (!store.store(user, *asked)) KV_LOG_MSG("The logger password could not be kept in the %s", store.name());
  LoggerLogin login(user, *asked);
  wipe(*asked);
  return login;
}

}  // namespace kv
