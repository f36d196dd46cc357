// The encrypted cluster-profile store: every profile in "clusters.json", sealed with AES-256-GCM.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/profiles.h"

namespace core {

// kStoreFileLimit bounds the read of "clusters.json": tens of thousands of profiles.
inline constexpr size_t kStoreFileLimit = 16u << 20;

// EncryptedClusterStore keeps the profiles in one file: a 12-byte nonce, then the AES-256-GCM
// ciphertext of the JSON object of all profiles keyed by id, then its 16-byte tag. The key comes
// from "store.key" in the file's directory. The mutex serialises each whole operation in the
// process; a change also holds the lock of the file's directory from its read to its write,
// so another process's change in between is not lost.
class EncryptedClusterStore final : public ClusterStore {
  public:
    explicit EncryptedClusterStore(std::string path);

    // Delete removes the member named id (none is no error) and rewrites the file.
    base::Status Delete(const base::Context& ctx, const std::string& id) override;
    // List returns every stored profile; a missing file gives none. Fails with "read store: ",
    // "decrypt store: " or "decode store: " and the cause.
    base::Result<std::vector<ClusterProfile>> List(const base::Context& ctx) override;
    // Upsert stores the profile under its ID, replacing an earlier one, and rewrites the file.
    // A read failure leaves the file untouched; writing fails with "encode store: ",
    // "encrypt store: " or "write store: " and the cause.
    base::Status Upsert(const base::Context& ctx, const ClusterProfile& profile) override;

    const std::string& path() const { return m_path; }

  private:
    using Members = std::map<std::string, ClusterProfile>;
    base::Result<Members> read();
    base::Status write(const Members& members);
    // change runs edit on the stored members and writes them back, under both locks.
    base::Status change(const std::function<void(Members&)>& edit);

    std::string m_path;
    std::mutex m_mu;
};

// NewEncryptedClusterStore returns a store on path; it touches no file.
std::shared_ptr<EncryptedClusterStore> NewEncryptedClusterStore(const std::string& path);

// openStoreFile decrypts the bytes of a "clusters.json" with the 32-byte key and decodes the
// profiles, ordered by member name. Fails with "decrypt store: " ("the file is truncated or
// damaged (<n> bytes; ...)" for fewer bytes than a nonce and a tag; "cipher: message
// authentication failed", ErrorKind::Unauthorized: not sealed with this key, or altered) or
// "decode store: " and the decoder's fault.
base::Result<std::vector<ClusterProfile>> openStoreFile(std::string_view fileBytes,
                                                        std::string_view key);

}  // namespace core
