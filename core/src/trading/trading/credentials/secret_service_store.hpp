// The credential store on Linux: the desktop's Secret Service (GNOME
// Keyring, KWallet, KeePassXC) reached over D-Bus through libsecret. Each
// entry is one item in the default collection with the attributes
// `service` and `user`, so `secret-tool lookup service qorvane user username`
// finds the same item.
#pragma once

#include "trading/credentials/credential_store.hpp"

namespace qorvane {

class SecretServiceStore : public CredentialStore {
 public:
  StoreResult<std::unique_ptr<CredentialEntry>> entry(std::string_view service,
                                                      std::string_view user) override;
};

}  // namespace qorvane
