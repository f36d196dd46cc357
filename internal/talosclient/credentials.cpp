// The mutual-TLS material of one talosconfig context, decoded and checked before gRPC sees it.
#include "talosclient/credentials.h"

#include <memory>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "base/base64.h"
#include "base/textfmt.h"
#include "talosclient/talosconfig.h"

namespace talosclient {
namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// decodeBase64 reads padded standard Base64, wrapped or not; a value that decodes to nothing
// holds no key material either.
base::Result<std::string> decodeBase64(std::string_view text) {
    size_t chars = 0;
    for (char c : text)
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') ++chars;
    auto out = chars % 4 == 0 ? base::base64Decode(text) : std::nullopt;
    if (!out || out->empty()) return base::Error("not base64");
    return std::move(*out);
}

BioPtr memBio(const std::string& pem) {
    return BioPtr(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
}

bool holdsCertificate(const std::string& pem) {
    BioPtr bio = memBio(pem);
    X509* cert = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    ERR_clear_error();
    if (cert == nullptr) return false;
    X509_free(cert);
    return true;
}

bool holdsPrivateKey(const std::string& pem) {
    BioPtr bio = memBio(pem);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    ERR_clear_error();
    if (key == nullptr) return false;
    EVP_PKEY_free(key);
    return true;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

}  // namespace

std::string relabelPrivateKey(std::string pem) {
    replaceAll(pem, "-----BEGIN ED25519 PRIVATE KEY-----", "-----BEGIN PRIVATE KEY-----");
    replaceAll(pem, "-----END ED25519 PRIVATE KEY-----", "-----END PRIVATE KEY-----");
    return pem;
}

base::Result<TlsMaterial> tlsMaterial(std::string_view contextName, const ConfigContext& context) {
    auto fail = [&](std::string_view what) {
        return base::Error(
            fmt::format("talosconfig context {}: {}", base::quote(contextName), what),
            base::ErrorKind::Invalid);
    };
    auto decode = [&](std::string_view field, const std::string& value,
                      std::string& out) -> base::Status {
        std::string_view text = base::trimSpace(value);
        if (text.empty()) return base::ok();
        auto decoded = decodeBase64(text);
        if (!decoded) return fail(fmt::format("{} is not valid base64", field));
        out = std::move(*decoded);
        return base::ok();
    };

    TlsMaterial m;
    if (auto st = decode("ca", context.ca, m.ca); !st) return st.error();
    if (auto st = decode("crt", context.crt, m.crt); !st) return st.error();
    if (auto st = decode("key", context.key, m.key); !st) return st.error();
    m.key = relabelPrivateKey(std::move(m.key));

    if (!m.ca.empty() && !holdsCertificate(m.ca)) return fail("ca holds no PEM certificate");
    if (m.crt.empty() != m.key.empty()) return fail("crt and key must be set together");
    if (!m.crt.empty() && !holdsCertificate(m.crt)) return fail("crt holds no PEM certificate");
    if (!m.key.empty() && !holdsPrivateKey(m.key)) return fail("key holds no PEM private key");
    return m;
}

}  // namespace talosclient
