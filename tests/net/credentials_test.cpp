// The logger web login: Basic authorization, the user setting and where the password is kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/base/settings.h"
#include "core/base/text.h"
#include "net/credentials.h"

namespace {

// Follows a logger login from its encoding into an authorization header, through the wiping of
// passwords it gives up, to the way it is obtained. obtainLoggerLogin looks in the store first and
// calls the asker on a miss, keeping a usable answer, so the tests count the questions against an
// in-memory store. The last test alters the process environment and puts a bus address that was
// set back for later tests.
TEST(LoggerLogin, Base64AndBasicAuthorization) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const auto& [in, out] : vectors) {
    SCOPED_TRACE(in);
    EXPECT_EQ(kv::base64Encode(in), out);
  }
  EXPECT_EQ(kv::basicAuthorization(kv::LoggerLogin("Aladdin", "open sesame")), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

// The bytes a password occupied are zero once it is wiped, moved away or replaced, for short
// passwords (kept inside the string object) and long ones (kept on the heap) alike. The memory
// looked at still belongs to the object that is checked.
TEST(LoggerLogin, WipedMovedAndReplacedPasswordsLeaveNoCopy) {
  // Runs to capacity(), not size(): a wiped string has size 0, and the old bytes would lie beyond
  // that.
  auto zeroed = [](const std::string& s) {
    for (size_t i = 0; i < s.capacity(); ++i)
      if (s.data()[i] != 0) return false;
    return true;
  };
  // 6 characters fit in the string object, 28 do not, so both kinds of storage are covered.
  for (const std::string password : {"kurz-9", "ein-recht-langes-Passwort-42"}) {
    SCOPED_TRACE(password);
    std::string plain = password;
    kv::wipeSecret(plain);
    EXPECT_TRUE(plain.empty());
    EXPECT_TRUE(zeroed(plain));

    kv::LoggerLogin from("admin", password);
    // Moving a short std::string copies its characters and may leave them in the source, so the
    // login has to wipe the source itself.
    kv::LoggerLogin to(std::move(from));
    EXPECT_EQ(to.password, password);
    EXPECT_TRUE(zeroed(from.password)) << "move construction";

    kv::LoggerLogin other("admin", password);
    kv::LoggerLogin target;
    // The target exists already, so this takes the assignment path and not the constructor again.
    target = std::move(other);
    EXPECT_EQ(target.password, password);
    EXPECT_TRUE(zeroed(other.password)) << "move assignment";
  }
}

TEST(LoggerLogin, UserNameFromTheSettings) {
  kv::Settings s;
  EXPECT_EQ(kv::loggerWebUser(s), "admin");
  s.set("logger.user", " installer ");
  EXPECT_EQ(kv::loggerWebUser(s), "installer");
  // Blanks are trimmed first; what is left is empty and counts as not set.
  s.set("logger.user", "  ");
  EXPECT_EQ(kv::loggerWebUser(s), "admin");
}

TEST(LoggerLogin, PasswordIsAskedOnceAndKeptForTheRun) {
  kv::MemoryCredentialStore store;
  int asked = 0;
  kv::PasswordAsker ask = [&](const std::string& user) -> std::optional<std::string> {
    ++asked;
    EXPECT_EQ(user, "admin");
    return std::string("s3cret");
  };
  auto first = kv::obtainLoggerLogin("admin", store, ask);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->password, "s3cret");
  auto second = kv::obtainLoggerLogin("admin", store, ask);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->password, "s3cret");
  EXPECT_EQ(asked, 1);

  // A refused login is forgotten and asked for again.
  EXPECT_TRUE(store.forget("admin"));
  EXPECT_FALSE(store.lookup("admin"));
  // The store misses after forget(), so the asker runs a second time and the count goes from 1 to
  // 2.
  ASSERT_TRUE(kv::obtainLoggerLogin("admin", store, ask));
  EXPECT_EQ(asked, 2);
}

TEST(LoggerLogin, CancelledOrEmptyPasswordGivesNoLogin) {
  kv::MemoryCredentialStore store;
  EXPECT_FALSE(kv::obtainLoggerLogin("admin", store, [](const std::string&) { return std::optional<std::string>(); }));
  EXPECT_FALSE(kv::obtainLoggerLogin("admin", store, [](const std::string&) { return std::optional<std::string>(""); }));
  // No asker at all must be noticed before the call, as calling an empty std::function throws.
  EXPECT_FALSE(kv::obtainLoggerLogin("admin", store, nullptr));
  EXPECT_FALSE(store.lookup("admin")) << "nothing kept";
}

TEST(LoggerLogin, WithoutASessionBusThePasswordStaysInMemory) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied, because the pointer from getenv may no longer hold once the variable is removed.
  std::string keep = saved ? saved : "";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_FALSE(kv::SecretServiceStore::available());
  auto store = kv::makeCredentialStore();
  ASSERT_TRUE(store);
  EXPECT_EQ(std::string(store->name()), "memory (this run only)");
  if (saved) ::setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
}

}  // namespace
