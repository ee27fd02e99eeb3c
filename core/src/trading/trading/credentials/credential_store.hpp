// The OS credential store as the broker login uses it: entries named by a
// service and a user name, each holding one secret text. On Linux the store
// is the desktop's Secret Service; tests put an in-memory store in its place.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qorvane {

// Why a credential-store operation failed.
struct CredentialError {
  enum class Kind {
    NoEntry,          // nothing stored for this service and user name
    NoStorageAccess,  // no credential-store backend can be reached
    Other,
  };
  Kind kind = Kind::Other;
  std::string description;  // the store's own wording

  bool operator==(const CredentialError&) const = default;
};

// A value or the store's failure.
template <class T>
class StoreResult {
 public:
  StoreResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  StoreResult(CredentialError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const CredentialError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, CredentialError> v_;
};

// One entry of the store: a service and a user name.
class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  // The stored secret, or NoEntry when nothing is stored.
  virtual StoreResult<std::string> get_secret() = 0;
  // Creates the entry or replaces its secret; absent on success.
  virtual std::optional<CredentialError> set_secret(std::string_view secret) = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual StoreResult<std::unique_ptr<CredentialEntry>> entry(std::string_view service,
                                                              std::string_view user) = 0;
};

// The store the login functions use: the Secret Service unless replaced.
std::shared_ptr<CredentialStore> credential_store();
// Replaces the process-wide store and returns the previous one; nullptr
// puts the Secret Service back. Safe to call from any thread.
std::shared_ptr<CredentialStore> set_credential_store(std::shared_ptr<CredentialStore> store);

}  // namespace qorvane
