/*
 * Each entry handle keeps a shared reference to its store and its (service, user) key, and every
 * read or write takes the store's mutex before touching the shared maps. Injected failures are
 * looked up by user name alone, before the secret map, so they hit that user under every service
 * and win over any stored secret. clear() drops secrets and injected failures alike.
 */
#include "trading/credentials/memory_credential_store.hpp"

namespace qorvane {

class MemoryCredentialEntry : public CredentialEntry {
 public:
  // The shared reference keeps the store alive for as long as any handle to it exists.
  MemoryCredentialEntry(std::shared_ptr<MemoryCredentialStore> store, std::string service, std::string user)
      : store_(std::move(store)), key_(std::move(service), std::move(user)) {}

  StoreResult<std::string> get_secret() override {
    std::lock_guard<std::mutex> lock(store_->mutex_);
    if (auto f = store_->read_failures_.find(key_.second); f != store_->read_failures_.end()) return f->second;
    auto it = store_->secrets_.find(key_);
    if (it == store_->secrets_.end()) {
      return CredentialError{CredentialError::Kind::NoEntry, "no entry for " + key_.first + "/" + key_.second};
    }
    return it->second;
  }

  std::optional<CredentialError> set_secret(std::string_view secret) override {
    std::lock_guard<std::mutex> lock(store_->mutex_);
    if (auto f = store_->write_failures_.find(key_.second); f != store_->write_failures_.end()) return f->second;
    // Replaces any secret already stored under the same service and user.
    store_->secrets_[key_] = std::string(secret);
    return std::nullopt;
  }

 private:
  std::shared_ptr<MemoryCredentialStore> store_;
  MemoryCredentialStore::Key key_;
};

StoreResult<std::unique_ptr<CredentialEntry>> MemoryCredentialStore::entry(std::string_view service,
                                                                           std::string_view user) {
  // shared_from_this needs the store to be owned by a shared_ptr; a store created any other way
  // cannot hand out entries.
  return std::unique_ptr<CredentialEntry>(
      new MemoryCredentialEntry(shared_from_this(), std::string(service), std::string(user)));
}

// Goes straight to the map and skips injected failures, so a test can see what was written even
// while reads of that user fail.
std::optional<std::string> MemoryCredentialStore::secret(std::string_view service, std::string_view user) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = secrets_.find(Key(service, user));
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

void MemoryCredentialStore::put(std::string_view service, std::string_view user, std::string secret) {
  std::lock_guard<std::mutex> lock(mutex_);
  secrets_[Key(service, user)] = std::move(secret);
}

void MemoryCredentialStore::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  secrets_.clear();
  read_failures_.clear();
  write_failures_.clear();
}

void MemoryCredentialStore::fail_reads(std::string_view user, std::optional<CredentialError> error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (error) {
    // A second call for the same user replaces the earlier injected error.
    read_failures_.insert_or_assign(std::string(user), *error);
  } else if (auto it = read_failures_.find(user); it != read_failures_.end()) {
    read_failures_.erase(it);
  }
}

void MemoryCredentialStore::fail_writes(std::string_view user, std::optional<CredentialError> error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (error) {
    write_failures_.insert_or_assign(std::string(user), *error);
  } else if (auto it = write_failures_.find(user); it != write_failures_.end()) {
    write_failures_.erase(it);
  }
}

}  // namespace qorvane
