#include "trading/credentials/secret_service_store.hpp"

#include <mutex>
#include <string>

#include <libsecret/secret.h>

namespace qorvane {
namespace {

// Matching ignores the schema name, so items stored by hand with
// secret-tool under the same two attributes are found as well.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.qorvane.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// libsecret's synchronous calls share process-wide D-Bus state; the UI and
// the connection thread may both read the login, so calls go one at a time.
std::mutex& libsecret_mutex() {
  static std::mutex m;
  return m;
}

struct ErrorGuard {
  GError* error = nullptr;
  ~ErrorGuard() {
    if (error) g_error_free(error);
  }
};

// Failures that mean the Secret Service cannot be reached at all: no
// session bus, nobody owning the service's name, activation impossible.
bool is_unreachable(const GError* e) {
  if (e->domain == G_IO_ERROR) return true;  // connecting to the bus failed
  if (e->domain != G_DBUS_ERROR) return false;
  switch (e->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_FILE_NOT_FOUND:
    case G_DBUS_ERROR_ADDRESS_IN_USE:
    case G_DBUS_ERROR_BAD_ADDRESS:
    case G_DBUS_ERROR_NO_NETWORK:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      return true;
    default:
      return false;
  }
}

CredentialError to_credential_error(const GError* e) {
  std::string text = e->message ? e->message : "unknown Secret Service failure";
  if (is_unreachable(e)) {
    return {CredentialError::Kind::NoStorageAccess, "cannot reach the Secret Service: " + text};
  }
  return {CredentialError::Kind::Other, "Secret Service failure: " + text};
}

class SecretServiceEntry : public CredentialEntry {
 public:
  SecretServiceEntry(std::string service, std::string user) : service_(std::move(service)), user_(std::move(user)) {}

  StoreResult<std::string> get_secret() override {
    std::lock_guard<std::mutex> lock(libsecret_mutex());
    ErrorGuard err;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &err.error, "service", service_.c_str(), "user",
                                                user_.c_str(), nullptr);
    if (err.error) return to_credential_error(err.error);
    if (!secret) {
      return CredentialError{CredentialError::Kind::NoEntry,
                             "no Secret Service item for service " + service_ + " and user " + user_};
    }
    std::string out(secret);
    secret_password_free(secret);  // wipes the copy libsecret made
    return out;
  }

  std::optional<CredentialError> set_secret(std::string_view secret) override {
    std::lock_guard<std::mutex> lock(libsecret_mutex());
    const std::string value(secret);
    const std::string label = service_ + " " + user_;
    ErrorGuard err;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                             &err.error, "service", service_.c_str(), "user", user_.c_str(), nullptr);
    if (err.error) return to_credential_error(err.error);
    if (!ok) return CredentialError{CredentialError::Kind::Other, "the Secret Service did not store the item"};
    return std::nullopt;
  }

 private:
  std::string service_;
  std::string user_;
};

}  // namespace

StoreResult<std::unique_ptr<CredentialEntry>> SecretServiceStore::entry(std::string_view service,
                                                                        std::string_view user) {
  return std::unique_ptr<CredentialEntry>(new SecretServiceEntry(std::string(service), std::string(user)));
}

}  // namespace qorvane
