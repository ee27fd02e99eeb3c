/*
 * Reads and writes the broker login as two secrets, "username" and "password", through
 * credential_entry, and turns any store failure into an Error::Config whose text names the step
 * that failed.
 */
#include "trading/credentials/credentials.hpp"

#include <fmt/format.h>

namespace qorvane {
namespace {

// Kind::Other and any kind not listed here fall through to the general keyring advice after the
// switch.
std::string_view hint_for(CredentialError::Kind kind) {
  switch (kind) {
    case CredentialError::Kind::NoEntry:
      return "No credentials saved. Open Settings and enter your broker username/password.";
    case CredentialError::Kind::NoStorageAccess:
      return "No keyring backend available. Make sure your desktop's secret storage service "
             "(such as GNOME Keyring or KWallet) is running and that Secret Service support is enabled.";
    case CredentialError::Kind::Other:
      break;
  }
  return "Check that your OS keyring service is running.";
}

// credential_entry asks credential_store() on each call, so a store installed in between is used.
// A failure to get the entry and a failure to read it reach the caller the same way.
StoreResult<std::string> read_secret(std::string_view user) {
  auto entry = credential_entry(user);
  if (!entry.ok()) return entry.error();
  return entry.value()->get_secret();
}

// Absent means both getting the entry and storing the secret succeeded.
std::optional<CredentialError> write_secret(std::string_view user, std::string_view secret) {
  auto entry = credential_entry(user);
  if (!entry.ok()) return entry.error();
  return entry.value()->set_secret(secret);
}

}  // namespace

StoreResult<std::unique_ptr<CredentialEntry>> credential_entry(std::string_view user) {
  return credential_store()->entry(kCredentialService, user);
}

Result<Credentials> load_credentials() {
  auto username = read_secret("username");
  if (!username.ok()) {
    const CredentialError& e = username.error();
    return Error::Config(
        fmt::format("Failed to load credentials: {} \u2014 {}", e.description, hint_for(e.kind)));
  }
  // Without a user name the password is not even looked at.
  auto password = read_secret("password");
  // The password error carries only the store's own text, with no hint.
  if (!password.ok()) {
    return Error::Config(fmt::format("Failed to load password from keyring: {}", password.error().description));
  }
  return Credentials{std::move(username.value()), std::move(password.value())};
}

Result<void> save_credentials(std::string_view username, std::string_view password) {
  if (auto e = write_secret("username", username)) {
    return Error::Config(fmt::format("Failed to save username to keyring: {}", e->description));
  }
  // A stored user name is not taken back when the password fails.
  if (auto e = write_secret("password", password)) {
    return Error::Config(fmt::format("Failed to save password to keyring: {}", e->description));
  }
  return {};
}

}  // namespace qorvane
