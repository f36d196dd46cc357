// Filling OpenSSL's per-certificate caches.
#include "base/cert_cache.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace base {

// Runs OpenSSL's purpose check over the leaf, the chain and the store's certificates so that their
// extension data is computed beforehand; null arguments are skipped.
void primeCertificateCaches(X509_STORE* store, X509* leaf, STACK_OF(X509) * chain) {
    // Purpose -1 only computes the cached extensions.
    if (leaf != nullptr) X509_check_purpose(leaf, -1, 0);
    for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i)
        X509_check_purpose(sk_X509_value(chain, i), -1, 0);
    if (store != nullptr) {
        // The returned stack holds its own references, released below.
        STACK_OF(X509)* certs = X509_STORE_get1_all_certs(store);
        for (int i = 0; certs != nullptr && i < sk_X509_num(certs); ++i)
            X509_check_purpose(sk_X509_value(certs, i), -1, 0);
        sk_X509_pop_free(certs, X509_free);
    }
    // Otherwise failed checks would leave errors for later OpenSSL calls.
    ERR_clear_error();
}

}  // namespace base
