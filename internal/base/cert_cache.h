// Filling OpenSSL's per-certificate caches before a TLS context is shared between threads.
#pragma once

#include <openssl/types.h>
#include <openssl/x509.h>

namespace base {

// primeCertificateCaches makes OpenSSL compute the extension data it caches inside each
// certificate of store, of leaf and of chain (any may be null). OpenSSL fills that cache on
// first use; done here, on one thread, before handshakes share a context's certificates, the
// handshakes only read them.
void primeCertificateCaches(X509_STORE* store, X509* leaf, STACK_OF(X509) * chain);

}  // namespace base
