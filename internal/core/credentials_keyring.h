// The OS keyring credential provider: secrets kept under one service name through QtKeychain.
#pragma once

#include <memory>
#include <string>

#include "core/profiles.h"

namespace core {

// KeyringCredentialProvider keeps each secret as the keyring item (service, key). Each call
// waits for the keyring in a local event loop, so it needs a QCoreApplication and runs on its
// thread; elsewhere a call fails with ErrorKind::Unavailable instead of waiting.
class KeyringCredentialProvider final : public CredentialProvider {
  public:
    explicit KeyringCredentialProvider(std::string service);

    // Delete removes the item; a missing item gives the keyring's not-found error
    // (ErrorKind::NotFound).
    base::Status Delete(const base::Context& ctx, const std::string& key) override;
    // Load returns exactly the bytes Store stored; a missing item gives the keyring's not-found
    // error (ErrorKind::NotFound).
    base::Result<std::string> Load(const base::Context& ctx, const std::string& key) override;
    // Store sets the item to secret, replacing an earlier value.
    base::Status Store(const base::Context& ctx, const std::string& key,
                       const std::string& secret) override;

    const std::string& service() const { return m_service; }

  private:
    std::string m_service;
};

// NewKeyringCredentialProvider returns a provider for the service name "Tavelund".
std::shared_ptr<KeyringCredentialProvider> NewKeyringCredentialProvider();

}  // namespace core
