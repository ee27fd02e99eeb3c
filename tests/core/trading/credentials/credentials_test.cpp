// The broker login against an in-memory store: what is read and stored, in
// which order, and the hint the trader gets for each kind of failure.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "trading/credentials/credentials.hpp"
#include "trading/credentials/memory_credential_store.hpp"

namespace qorvane {
namespace {

// The hint load_credentials adds when the username read fails with NoEntry. This is also what a
// trader sees when nothing has been saved yet.
const std::string kNoEntryHint = "No credentials saved. Open Settings and enter your broker username/password.";
// Joins the store's own description to the hint, so a load error reads "Failed to load
// credentials: <description>", then this, then the hint.
const std::string kDash = " \xE2\x80\x94 ";  // an em dash between two spaces

// Each test installs a fresh in-memory store, so save_credentials and load_credentials go to
// store_. TearDown puts back whatever store was installed before.
class CredentialsTest : public ::testing::Test {
 protected:
  // set_credential_store returns the store it replaces, and that store is kept here for TearDown.
  void SetUp() override { previous_ = set_credential_store(store_); }
  void TearDown() override { set_credential_store(previous_); }

  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<CredentialStore> previous_;
};

TEST_F(CredentialsTest, SavedLoginReadsBack) {
  // The password holds a two-byte UTF-8 letter and a space, to check that the store keeps the
  // bytes exactly as given.
  ASSERT_TRUE(save_credentials("trader", "p\xC3\xA4ss word").ok());
  // Both values sit under the "qorvane" service, as two entries named "username" and "password".
  EXPECT_EQ(store_->secret("qorvane", "username"), "trader");
  EXPECT_EQ(store_->secret("qorvane", "password"), "p\xC3\xA4ss word");
  auto login = load_credentials();
  ASSERT_TRUE(login.ok()) << login.error().message();
  EXPECT_EQ(login.value(), (Credentials{"trader", "p\xC3\xA4ss word"}));
}

TEST_F(CredentialsTest, SecondSaveReplacesBoth) {
  ASSERT_TRUE(save_credentials("first", "one").ok());
  ASSERT_TRUE(save_credentials("second", "two").ok());
  auto login = load_credentials();
  ASSERT_TRUE(login.ok());
  EXPECT_EQ(login.value(), (Credentials{"second", "two"}));
}

// Each store error kind on the username read gets its own hint. Every message starts with the
// store's description, and the error kind is always Config.
TEST_F(CredentialsTest, UserNameFailureHints) {
  struct Case {
    CredentialError::Kind kind;
    std::string hint;
  };
  const Case cases[] = {
      {CredentialError::Kind::NoEntry, kNoEntryHint},
      {CredentialError::Kind::NoStorageAccess,
       "No keyring backend available. Make sure your desktop's secret storage service (such as GNOME Keyring or "
       "KWallet) is running and that Secret Service support is enabled."},
      {CredentialError::Kind::Other, "Check that your OS keyring service is running."},
  };
  for (const Case& tc : cases) {
    // Each case starts from an empty store that then gets a password, so only the username read
    // can fail.
    store_->clear();
    store_->put("qorvane", "password", "pw");
    store_->fail_reads("username", CredentialError{tc.kind, "store says no"});
    auto login = load_credentials();
    ASSERT_FALSE(login.ok());
    EXPECT_EQ(login.error().kind(), Error::Kind::Config);
    EXPECT_EQ(login.error().message(), "Failed to load credentials: store says no" + kDash + tc.hint);
    EXPECT_EQ(login.error().to_string(), "config error: " + login.error().message());
  }
}

TEST_F(CredentialsTest, NothingStoredYet) {
  auto login = load_credentials();
  ASSERT_FALSE(login.ok());
  const std::string& text = login.error().message();
  EXPECT_EQ(text.rfind("Failed to load credentials: ", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with(kDash + kNoEntryHint)) << text;
}

// After a good username, a failed password read gives "Failed to load password from keyring:" and
// the store's text. No hint is added, whatever the failure kind.
TEST_F(CredentialsTest, PasswordFailureHasNoHint) {
  store_->put("qorvane", "username", "trader");
  auto missing = load_credentials();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Failed to load password from keyring: no entry for qorvane/password");

  store_->fail_reads("password", CredentialError{CredentialError::Kind::NoStorageAccess, "bus gone"});
  auto unreachable = load_credentials();
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().message(), "Failed to load password from keyring: bus gone");
}

// The username is written first. When that write fails, the password is never written, so neither
// entry exists afterwards.
TEST_F(CredentialsTest, FailedUserNameWriteStoresNothing) {
  store_->fail_writes("username", CredentialError{CredentialError::Kind::Other, "locked"});
  auto r = save_credentials("trader", "pw");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Error::Kind::Config);
  EXPECT_EQ(r.error().message(), "Failed to save username to keyring: locked");
  EXPECT_FALSE(store_->secret("qorvane", "username"));
  EXPECT_FALSE(store_->secret("qorvane", "password"));
}

// When the username is written and the password is refused, the username stays: the save is not
// rolled back.
TEST_F(CredentialsTest, FailedPasswordWriteKeepsUserName) {
  store_->fail_writes("password", CredentialError{CredentialError::Kind::Other, "locked"});
  auto r = save_credentials("trader", "pw");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Failed to save password to keyring: locked");
  EXPECT_EQ(store_->secret("qorvane", "username"), "trader");
  EXPECT_FALSE(store_->secret("qorvane", "password"));
}

}  // namespace
}  // namespace qorvane
