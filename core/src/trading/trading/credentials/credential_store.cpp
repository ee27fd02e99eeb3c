/*
 * Keeps one process-wide credential store behind a mutex and creates the Secret Service store
 * lazily, on the first call that finds none installed.
 */
#include "trading/credentials/credential_store.hpp"

#include <mutex>

#include "trading/credentials/secret_service_store.hpp"

namespace qorvane {
namespace {

std::mutex& store_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<CredentialStore>& installed() {
  static std::shared_ptr<CredentialStore> store;
  return store;
}

}  // namespace

std::shared_ptr<CredentialStore> credential_store() {
  std::lock_guard<std::mutex> lock(store_mutex());
  // After set_credential_store(nullptr) the slot is empty, so the next call builds a fresh Secret
  // Service store here.
  if (!installed()) installed() = std::make_shared<SecretServiceStore>();
  return installed();
}

std::shared_ptr<CredentialStore> set_credential_store(std::shared_ptr<CredentialStore> store) {
  std::lock_guard<std::mutex> lock(store_mutex());
  std::shared_ptr<CredentialStore> previous = std::move(installed());
  installed() = std::move(store);
  return previous;
}

}  // namespace qorvane
