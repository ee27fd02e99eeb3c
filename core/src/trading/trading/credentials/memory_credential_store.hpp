// A credential store held in memory, for tests of everything that reads or
// saves the broker login. Failures of chosen entries can be injected.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "trading/credentials/credential_store.hpp"

namespace qorvane {

class MemoryCredentialStore : public CredentialStore,
                              public std::enable_shared_from_this<MemoryCredentialStore> {
 public:
  StoreResult<std::unique_ptr<CredentialEntry>> entry(std::string_view service,
                                                      std::string_view user) override;

  // The stored secret, for checks.
  std::optional<std::string> secret(std::string_view service, std::string_view user) const;
  void put(std::string_view service, std::string_view user, std::string secret);
  void clear();

  // Makes every later read (or write) of this user's entry fail with `error`;
  // absent removes the failure again.
  void fail_reads(std::string_view user, std::optional<CredentialError> error);
  void fail_writes(std::string_view user, std::optional<CredentialError> error);

 private:
  friend class MemoryCredentialEntry;
  using Key = std::pair<std::string, std::string>;

  mutable std::mutex mutex_;
  std::map<Key, std::string> secrets_;
  std::map<std::string, CredentialError, std::less<>> read_failures_;
  std::map<std::string, CredentialError, std::less<>> write_failures_;
};

}  // namespace qorvane
