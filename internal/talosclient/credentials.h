// The mutual-TLS material of one talosconfig context, decoded and checked before gRPC sees it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace talosclient {

struct ConfigContext;

// TlsMaterial holds PEM texts; an empty ca means the system roots, empty crt and key no
// client certificate.
struct TlsMaterial {
    std::string ca;
    std::string crt;
    std::string key;
};

// relabelPrivateKey returns pem with the Talos-specific "ED25519 PRIVATE KEY" label replaced
// by the standard PKCS#8 "PRIVATE KEY" label, which OpenSSL (and so gRPC) accepts.
std::string relabelPrivateKey(std::string pem);

// tlsMaterial decodes the context's base64 "ca", "crt" and "key" and checks that they hold
// PEM certificates and a PEM private key. Fails with "talosconfig context %q: ..." naming
// the field: not base64, no PEM certificate, no PEM private key, crt and key not set together.
base::Result<TlsMaterial> tlsMaterial(std::string_view contextName, const ConfigContext& context);

}  // namespace talosclient
