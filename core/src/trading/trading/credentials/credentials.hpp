// The broker login in the OS credential store: two entries under the
// service `qorvane`, "username" and "password". The login is never kept in
// the configuration file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "trading/credentials/credential_store.hpp"
#include "base/error.hpp"

namespace qorvane {

inline constexpr std::string_view kCredentialService = "qorvane";

// The entry handle for one user name under the service `qorvane`, from the
// process-wide store.
StoreResult<std::unique_ptr<CredentialEntry>> credential_entry(std::string_view user);

struct Credentials {
  std::string username;
  std::string password;

  bool operator==(const Credentials&) const = default;
};

// Reads the user name, then the password. Error::Config "Failed to load
// credentials: {} — {}" (store text and a hint) when the user name cannot
// be read, "Failed to load password from keyring: {}" for the password.
Result<Credentials> load_credentials();

// Stores the user name, then the password. Error::Config "Failed to save
// username to keyring: {}" (nothing stored) or "Failed to save password to
// keyring: {}" (the user name stays stored).
Result<void> save_credentials(std::string_view username, std::string_view password);

}  // namespace qorvane
