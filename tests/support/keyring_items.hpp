// Taking out of the throw-away Secret Service of scripts/with-keyring.sh
// what a test stored there. One keyring serves the whole test run, so an
// item a test leaves behind is found by every later test, and by the same
// test when it runs again.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "trading/credentials/credentials.hpp"

namespace qorvane::testing {

// Removes every item of `service` and `user`, however it was stored (the
// terminal's own items, or secret-tool's). Empty on success, nothing found
// included; else why not. Only inside the throw-away keyring: a
// developer's own login is never touched.
inline std::string remove_keyring_item(const std::string& service, const std::string& user) {
  if (!std::getenv("QORVANE_TEST_KEYRING")) return "not the throw-away keyring of scripts/with-keyring.sh";
  static const SecretSchema schema = {
      "org.qorvane.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  GError* error = nullptr;
  secret_password_clear_sync(&schema, nullptr, &error, "service", service.c_str(), "user", user.c_str(), nullptr);
  if (!error) return "";
  std::string why = error->message ? error->message : "the Secret Service failed";
  g_error_free(error);
  return why;
}

// The broker login of a test that stores one, taken out of the keyring
// when the test ends, however it ends.
class KeyringLoginRemoved {
 public:
  KeyringLoginRemoved() = default;
  KeyringLoginRemoved(const KeyringLoginRemoved&) = delete;
  KeyringLoginRemoved& operator=(const KeyringLoginRemoved&) = delete;
  ~KeyringLoginRemoved() {
    if (!std::getenv("QORVANE_TEST_KEYRING")) return;
    for (const char* user : {"username", "password"}) {
      const std::string failed = remove_keyring_item(std::string(kCredentialService), user);
      EXPECT_EQ(failed, "") << "the login's " << user << " stays in the keyring";
    }
  }
};

}  // namespace qorvane::testing
