// TLS contexts and sessions for the server and an https proxy.
#include "kubeclient/tls_config.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "base/cert_cache.h"
#include "base/openssl_error.h"
#include "base/textfmt.h"

namespace kubeclient {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using boost::system::error_code;

namespace {

// addRoots adds the PEM certificates of caData to ctx's trust store; returns how many.
int addRoots(SSL_CTX* ctx, const std::string& caData) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    // The BIO reads caData in place without copying it, so the string must outlive the BIO.
    BIO* bio = BIO_new_mem_buf(caData.data(), static_cast<int>(caData.size()));
    int added = 0;
    // The loop ends when no further certificate can be read, and that last attempt leaves an entry
    // in OpenSSL's error queue.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, cert) == 1) ++added;
        // The store holds its own reference to an added certificate, so this one is released
        // either way.
        X509_free(cert);
    }
    BIO_free(bio);
    // Without this, the entry left by the loop could be mistaken for the cause of a later TLS
    // failure on this thread.
    ERR_clear_error();
    return added;
}

}  // namespace

// Sets up trust first, then the client certificate, and primes the certificate caches last, when
// the store and chain are complete. Each failure returns before the context is handed out.
base::Result<std::shared_ptr<ssl::context>> serverTlsContext(const RestConfig& cfg) {
    std::shared_ptr<ssl::context> tls;
    if (cfg.insecure && !cfg.caData.empty())
        return base::Error(
            "specifying a root certificates file with the insecure flag is not allowed");
    tls = std::make_shared<ssl::context>(ssl::context::tls_client);
    SSL_CTX* ctx = tls->native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (cfg.insecure) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        // Roots from the config replace the system's: the default paths are loaded only when
        // caData is empty.
        if (!cfg.caData.empty()) {
            if (addRoots(ctx, cfg.caData) == 0)
                return base::Error("unable to load root certificates: no PEM certificate found");
        } else if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
            return base::Error("unable to load system root certificates: " + base::opensslError());
        }
    }
    if (!cfg.certData.empty()) {
        error_code ec;
        tls->use_certificate_chain(asio::buffer(cfg.certData), ec);
        // The key is loaded only if the chain was, so ec still holds the first error.
        if (!ec) tls->use_private_key(asio::buffer(cfg.keyData), ssl::context::pem, ec);
        if (ec)
            return base::Error("load client certificate and key: " + base::toLower(ec.message()));
        if (SSL_CTX_check_private_key(ctx) != 1)
            return base::Error("load client certificate and key: private key does not match");
    }
    // Parallel handshakes share these certificates; OpenSSL's lazily filled cache in them is
    // filled now, so that they only read it.
    STACK_OF(X509)* chain = nullptr;
    // The chain and certificate are borrowed from the context and must not be freed here. With no
    // certData there is no client certificate, and both are null.
    SSL_CTX_get0_chain_certs(ctx, &chain);
    base::primeCertificateCaches(SSL_CTX_get_cert_store(ctx), SSL_CTX_get0_certificate(ctx), chain);
    return tls;
}

// Unlike serverTlsContext, this loads no client certificate, so the one in cfg is not presented to
// the proxy.
base::Result<std::shared_ptr<ssl::context>> proxyTlsContext(const RestConfig& cfg) {
    std::shared_ptr<ssl::context> tls;
    // The proxy is checked against the kubeconfig's roots as the server is (the system's when it
    // names none), and always: insecure-skip-tls-verify is about the server.
    tls = std::make_shared<ssl::context>(ssl::context::tls_client);
    SSL_CTX* ctx = tls->native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    if (cfg.caData.empty()) {
        if (SSL_CTX_set_default_verify_paths(ctx) != 1)
            return base::Error("unable to load system root certificates: " + base::opensslError());
        return tls;
    }
    addRoots(ctx, cfg.caData);
    return tls;
}

// Settings go on the single session, not the shared context, and must be made before its
// handshake. A tlsServerName in the config replaces the URL's host both in the name sent and in
// the name checked.
void expectServerName(SSL* s, const RestConfig& cfg, const ServerURL& url) {
    const std::string name = cfg.tlsServerName.empty() ? url.host : cfg.tlsServerName;
    const bool nameIsIP = cfg.tlsServerName.empty() ? url.hostIsIP : isIPAddress(name);
    // Server Name Indication carries host names only, so an IP address is not sent.
    if (!nameIsIP) SSL_set_tlsext_host_name(s, name.c_str());
    // The name is sent even when verification is off, since a server may choose its certificate by
    // it.
    if (cfg.insecure) return;
    X509_VERIFY_PARAM* param = SSL_get0_param(s);
    // A wildcard must then fill its whole label: "*.example.com" can match, "f*.example.com"
    // cannot.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // Addresses and names are matched against different entries of the certificate, so an IP given
    // to set1_host would not be checked as an address.
    if (nameIsIP)
        X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
    else
        X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0);
}

// useCredentialCert puts an exec plugin's client certificate and key on one TLS session.
base::Status useCredentialCert(SSL* ssl, const std::string& certPem, const std::string& keyPem) {
    BIO* cb = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO* kb = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    // The order matters: a failed parse stops before null reaches OpenSSL, and the pair is
    // compared once both are set.
    bool good = cert && key && SSL_use_certificate(ssl, cert) == 1 &&
                SSL_use_PrivateKey(ssl, key) == 1 && SSL_check_private_key(ssl) == 1;
    // The session took its own references, so both are released on success and failure alike;
    // freeing null does nothing.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!good) return base::Error("exec plugin client certificate: " + base::opensslError());
    return base::ok();
}

}  // namespace kubeclient
