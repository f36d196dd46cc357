// The encrypted cluster-profile store: file layout, sealing, and the profile JSON.
#include "core/store_encrypted.h"

#include <exception>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/file_lock.h"
#include "base/fileutil.h"
#include "base/json.h"
#include "base/openssl_error.h"
#include "base/pathutil.h"
#include "base/regular_file.h"
#include "core/store_key.h"

namespace core {
namespace {

// OpenSSL's GCM uses a 12-byte nonce by default, so neither seal nor unseal sets a length. Another
// size would need that call in both, and files already written would no longer open.
constexpr size_t nonceSize = 12;
constexpr size_t tagSize = 16;
// EVP reads the key through a bare pointer and trusts it to hold 32 bytes for AES-256, so seal and
// unseal check the length first; a shorter key would be read past its end.
constexpr size_t keySize = 32;

using Members = std::map<std::string, ClusterProfile>;

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// seal returns nonce | ciphertext | tag of plaintext under key with a fresh random nonce.
base::Result<std::string> seal(std::string_view plaintext, std::string_view key) {
    if (key.size() != keySize) return base::Error("invalid key size " + std::to_string(key.size()));
    // Sized once, so the pointers into it stay valid. A 100-byte plaintext gives 128 bytes: nonce
    // at 0-11, ciphertext at 12-111, tag at 112-127.
    std::string out(nonceSize + plaintext.size() + tagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // The same store key seals every rewrite of the file, and GCM loses both secrecy and integrity
    // if a nonce repeats under one key, so each call draws a new one.
    if (RAND_bytes(nonce, static_cast<int>(nonceSize)) != 1)
        return base::Error(base::opensslError("unknown failure"));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return base::Error(base::opensslError("unknown failure"));
    int len = 0;
    int total = 0;
    bool good = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, bytes(key), nonce) == 1 &&
                EVP_EncryptUpdate(ctx, nonce + nonceSize, &len, bytes(plaintext),
                                  static_cast<int>(plaintext.size())) == 1;
    total = len;
    // GCM is a stream mode, so the final step adds no bytes, but the tag can be read only after
    // it.
    good = good && EVP_EncryptFinal_ex(ctx, nonce + nonceSize + total, &len) == 1;
    total += len;
    good = good && static_cast<size_t>(total) == plaintext.size() &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize),
                               nonce + nonceSize + total) == 1;
    // Freed before the result is checked, so success and failure both release it. The error text
    // survives, as OpenSSL queues errors per thread and not in the context.
    EVP_CIPHER_CTX_free(ctx);
    if (!good) return base::Error(base::opensslError("unknown failure"));
    return out;
}

// unseal opens nonce | ciphertext | tag with key. Errors carry the bare cause.
base::Result<std::string> unseal(std::string_view data, std::string_view key) {
    if (key.size() != keySize) return base::Error("invalid key size " + std::to_string(key.size()));
    // Too short for a nonce and a tag: a cut file, which no key opens; not "another key".
    if (data.size() < nonceSize + tagSize)
        return base::Error("the file is truncated or damaged (" + std::to_string(data.size()) +
                           " bytes; a sealed store has at least " +
                           std::to_string(nonceSize + tagSize) + ")");
    const base::Error authFailed("cipher: message authentication failed",
                                 base::ErrorKind::Unauthorized);
    // The length check above keeps these subtractions from wrapping. For 128 bytes, sealed is the
    // 100 bytes from offset 12 and the tag starts at 112; for exactly 28 bytes, sealed is empty.
    std::string_view nonce = data.substr(0, nonceSize);
    std::string_view sealed = data.substr(nonceSize, data.size() - nonceSize - tagSize);
    // Copied because the control call below takes a non-const pointer, which a view cannot give.
    std::string tag(data.substr(data.size() - tagSize));
    std::string plain(sealed.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return base::Error(base::opensslError("unknown failure"));
    int len = 0;
    // The expected tag must be set before the final step. Until that step succeeds, plain holds
    // unauthenticated bytes that must not leave this function.
    bool good =
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) == 1 &&
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, bytes(sealed),
                          static_cast<int>(sealed.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) == 1;
    int tail = 0;
    // The final step checks the tag; an altered file, another key or a cut tag all end here.
    good = good && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len,
                                       &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // Failures below return authFailed and not the queue's text, so entries left here could
    // otherwise surface in a later, unrelated OpenSSL error on this thread.
    ERR_clear_error();
    if (!good) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return authFailed;
    }
    return plain;
}

// The member name serves only the error text; the profile's ID comes from its own "id" field.
base::Result<ClusterProfile> decodeProfile(const base::json::value& v, const std::string& name) {
    auto obj = base::asObject(v, "profile " + name);
    if (!obj) return obj.error();
    ClusterProfile p;
    // These keys must match those encodeMembers writes. A field added to only one side would be
    // lost the next time a change reads and rewrites the file.
    const struct {
        const char* key;
        std::string ClusterProfile::*field;
    } fields[] = {
        {"id", &ClusterProfile::ID},
        {"name", &ClusterProfile::Name},
        {"type", &ClusterProfile::Type},
        {"kubeConfig", &ClusterProfile::KubeConfig},
        {"talosConfig", &ClusterProfile::TalosConfig},
        {"talosContext", &ClusterProfile::TalosContext},
        {"apiEndpoint", &ClusterProfile::APIEndpoint},
    };
    for (const auto& f : fields) {
        auto s = base::stringField(*obj, f.key);
        if (!s) return s.error();
        p.*f.field = std::move(*s);
    }
    return p;
}

// decodeMembers reads the plaintext object of profiles keyed by member name.
base::Result<Members> decodeMembers(std::string_view plaintext) {
    auto v = base::parseJson(plaintext);
    if (!v) return v.error();
    auto root = base::asObject(*v, "the profile map");
    if (!root) return root.error();
    Members members;
    // One bad profile fails the whole map. Skipping it would let the next change write the file
    // back without it.
    for (const auto& m : *root) {
        std::string name(m.key());
        auto p = decodeProfile(m.value(), name);
        if (!p) return p.error();
        members[name] = std::move(*p);
    }
    return members;
}

// Exceptions thrown while the JSON is built become an error, so write can report them through its
// status like its other failures.
base::Result<std::string> encodeMembers(const Members& members) {
    try {
        base::json::object root;
        for (const auto& [name, p] : members) {
            base::json::object o;
            o["id"] = p.ID;
            o["name"] = p.Name;
            o["type"] = p.Type;
            o["kubeConfig"] = p.KubeConfig;
            o["talosConfig"] = p.TalosConfig;
            o["talosContext"] = p.TalosContext;
            o["apiEndpoint"] = p.APIEndpoint;
            root.emplace(name, std::move(o));
        }
        return base::writeJson(root, base::JsonIndent::TwoSpaces);
    } catch (const std::exception& e) {
        return base::Error(e.what());
    }
}

base::Result<Members> openMembers(std::string_view fileBytes, std::string_view key) {
    auto plain = unseal(fileBytes, key);
    if (!plain) return base::Error::wrap("decrypt store: ", plain.error());
    auto members = decodeMembers(*plain);
    if (!members) return base::Error::wrap("decode store: ", members.error());
    return members;
}

// Takes the map as an rvalue and moves each profile out, so the result follows the map's key order
// and the map must not be used afterwards.
std::vector<ClusterProfile> values(Members&& members) {
    std::vector<ClusterProfile> out;
    out.reserve(members.size());
    for (auto& [name, p] : members) out.push_back(std::move(p));
    return out;
}

}  // namespace

EncryptedClusterStore::EncryptedClusterStore(std::string path) : m_path(std::move(path)) {}

std::shared_ptr<EncryptedClusterStore> NewEncryptedClusterStore(const std::string& path) {
    return std::make_shared<EncryptedClusterStore>(path);
}

// Callers hold m_mu. Nothing is cached: each call reads and decrypts the file again, so changes
// made by other processes are seen.
base::Result<EncryptedClusterStore::Members> EncryptedClusterStore::read() {
    auto data = base::readRegularFile(m_path, kStoreFileLimit);
    if (!data) {
        // Only a missing file counts as an empty store. If, say, a permission error did too, the
        // next Upsert would replace all stored profiles with its single one.
        if (data.error().is(base::ErrorKind::NotFound)) return Members{};
        return base::Error::wrap("read store: ", data.error());
    }
    // Without its key an existing store cannot be opened; a new key would not open it either.
    auto key = loadStoreKey(base::dirOf(m_path), false);
    if (!key) return base::Error::wrap("decrypt store: ", key.error());
    auto members = openMembers(*data, *key);
    OPENSSL_cleanse(key->data(), key->size());
    return members;
}

base::Status EncryptedClusterStore::write(const Members& members) {
    auto plain = encodeMembers(members);
    if (!plain) return base::Error::wrap("encode store: ", plain.error());
    // The first write creates the key. When a store file already exists, change has loaded its key
    // in read, so a lost key stops there and is not replaced by one that cannot open the old data.
    auto key = loadStoreKey(base::dirOf(m_path), true);
    if (!key) return base::Error::wrap("encrypt store: ", key.error());
    auto sealed = seal(*plain, *key);
    OPENSSL_cleanse(key->data(), key->size());
    if (!sealed) return base::Error::wrap("encrypt store: ", sealed.error());
    // Encoding and sealing are finished by now, so a failure in either leaves the existing file as
    // it was.
    if (auto st = base::writeFileAtomic(m_path, *sealed, 0600); !st)
        return base::Error::wrap("write store: ", st.error());
    return base::ok();
}

base::Result<std::vector<ClusterProfile>> EncryptedClusterStore::List(const base::Context&) {
    std::lock_guard lock(m_mu);
    auto members = read();
    if (!members) return members.error();
    return values(std::move(*members));
}

// The edit runs with m_mu held, and std::mutex is not recursive, so it must not call List, Upsert
// or Delete on this store.
base::Status EncryptedClusterStore::change(const std::function<void(Members&)>& edit) {
    std::lock_guard lock(m_mu);
    // Another process writing the same file (an App built without the instance lock) must not
    // interleave its read-change-write with ours. Where the directory cannot be locked (missing
    // yet, or NFS, which locks no directory) the instance lock alone keeps other writers out.
    [[maybe_unused]] auto dirLock = base::FileLock::lockPath(base::dirOf(m_path));
    auto members = read();
    if (!members) return members.error();
    // The result is written even when the edit changed nothing: deleting an unknown id reseals the
    // same profiles under a new nonce, and with no store file yet it writes an empty map.
    edit(*members);
    return write(*members);
}

// Capturing by reference is sound because change runs the edit before it returns.
base::Status EncryptedClusterStore::Upsert(const base::Context&, const ClusterProfile& profile) {
    return change([&profile](Members& members) { members[profile.ID] = profile; });
}

base::Status EncryptedClusterStore::Delete(const base::Context&, const std::string& id) {
    return change([&id](Members& members) { members.erase(id); });
}

// Works on bytes the caller already has, without locks or file access, and leaves wiping the key
// to the caller.
base::Result<std::vector<ClusterProfile>> openStoreFile(std::string_view fileBytes,
                                                        std::string_view key) {
    auto members = openMembers(fileBytes, key);
    if (!members) return members.error();
    return values(std::move(*members));
}

}  // namespace core
