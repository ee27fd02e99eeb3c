// The Secret Service backend against a real gnome-keyring-daemon on a
// private D-Bus session (scripts/with-keyring.sh), and against a bus that
// does not exist.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "trading/credentials/credentials.hpp"
#include "trading/credentials/secret_service_store.hpp"
#include "support/keyring_items.hpp"

namespace qorvane {
namespace {

// Only inside the private keyring: these tests store under the real service
// name and must never touch a developer's own login.
bool in_private_keyring() {
  return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr && std::getenv("QORVANE_TEST_KEYRING") != nullptr;
}

#define REQUIRE_KEYRING()                                                                     \
  if (!in_private_keyring())                                                                  \
  GTEST_SKIP() << "needs the private Secret Service: run the tests under scripts/with-keyring.sh"

// Every entry these tests store is taken out before and after each test:
// the keyring outlives the test, and a run again (or a later test) must
// find nothing of it.
class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = set_credential_store(std::make_shared<SecretServiceStore>());
    if (in_private_keyring()) remove_stored();
  }
  void TearDown() override {
    if (in_private_keyring()) remove_stored();
    set_credential_store(previous_);
  }

  static void remove_stored() {
    static const std::pair<const char*, const char*> kStored[] = {
        {"qorvane-test", "alpha"},     {"qorvane-test", "beta"},     {"qorvane-other", "alpha"},
        {"qorvane-half", "username"}, {"qorvane-half", "password"}, {"qorvane", "username"},
        {"qorvane", "password"},
    };
    for (const auto& [service, user] : kStored) {
      EXPECT_EQ(testing::remove_keyring_item(service, user), "") << service << " " << user;
    }
  }

  std::shared_ptr<CredentialStore> previous_;
};

TEST_F(SecretServiceTest, StoreReadOverwriteAndMiss) {
  REQUIRE_KEYRING();
  SecretServiceStore store;
  auto entry = store.entry("qorvane-test", "alpha");
  ASSERT_TRUE(entry.ok());

  auto missing = entry.value()->get_secret();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, CredentialError::Kind::NoEntry) << missing.error().description;

  ASSERT_FALSE(entry.value()->set_secret("first secret"));
  auto first = entry.value()->get_secret();
  ASSERT_TRUE(first.ok()) << first.error().description;
  EXPECT_EQ(first.value(), "first secret");

  ASSERT_FALSE(entry.value()->set_secret("s\xC3\xA9" "cond \"secret\""));
  // A fresh handle sees the replaced secret: one item, not two.
  auto again = store.entry("qorvane-test", "alpha");
  ASSERT_TRUE(again.ok());
  auto second = again.value()->get_secret();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), "s\xC3\xA9" "cond \"secret\"");

  // Entries differ by service and by user name.
  auto other_user = store.entry("qorvane-test", "beta").value()->get_secret();
  EXPECT_FALSE(other_user.ok());
  auto other_service = store.entry("qorvane-other", "alpha").value()->get_secret();
  EXPECT_FALSE(other_service.ok());
}

TEST_F(SecretServiceTest, LoginThroughTheKeyring) {
  REQUIRE_KEYRING();
  ASSERT_TRUE(save_credentials("trader", "first").ok());
  ASSERT_TRUE(save_credentials("trader2", "second").ok());
  auto login = load_credentials();
  ASSERT_TRUE(login.ok()) << login.error().message();
  EXPECT_EQ(login.value(), (Credentials{"trader2", "second"}));
}

TEST_F(SecretServiceTest, MissingPasswordInKeyring) {
  REQUIRE_KEYRING();
  // Only the user name under a service of its own.
  SecretServiceStore store;
  ASSERT_FALSE(store.entry("qorvane-half", "username").value()->set_secret("u"));
  auto pw = store.entry("qorvane-half", "password").value()->get_secret();
  ASSERT_FALSE(pw.ok());
  EXPECT_EQ(pw.error().kind, CredentialError::Kind::NoEntry);
}

// Runs in a child process of its own (a death-test child), so that the bus
// address is read fresh and no earlier connection is reused.
TEST(SecretServiceNoBus, UnreachableStoreGivesNoBackendHint) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qorvane-test-bus", 1);
        set_credential_store(std::make_shared<SecretServiceStore>());
        auto login = load_credentials();
        const std::string expected_start = "Failed to load credentials: ";
        const std::string hint = "\xE2\x80\x94 No keyring backend available.";
        bool good = !login.ok() && login.error().message().rfind(expected_start, 0) == 0 &&
                    login.error().message().find(hint) != std::string::npos;
        std::fprintf(stderr, "%s\n", login.ok() ? "loaded" : login.error().message().c_str());
        auto save = save_credentials("u", "p");
        good = good && !save.ok() && save.error().message().rfind("Failed to save username to keyring: ", 0) == 0;
        std::fflush(stderr);
        std::_Exit(good ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "No keyring backend available");
}

}  // namespace
}  // namespace qorvane
