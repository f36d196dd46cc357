// The store key file: read, check and, when asked, create it without ever replacing one.
#include "core/store_key.h"

#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "base/fileutil.h"
#include "base/openssl_error.h"
#include "base/pathutil.h"
#include "base/regular_file.h"

namespace core {
namespace {

constexpr size_t keySize = 32;
// The file holds 64 hex characters and a newline; anything much longer is not a key file.
constexpr size_t kKeyFileLimit = 4096;

base::Error keyError(const std::string& cause, base::ErrorKind kind = base::ErrorKind::Other) {
    return base::Error("store key: " + cause, kind);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// decodeKey turns the file's 64 hex characters (and optional final newline) into 32 bytes. The
// error names the file only: its content is the key.
base::Result<std::string> decodeKey(std::string_view text, const std::string& path) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    base::Error malformed = keyError(path + ": want 64 hex characters", base::ErrorKind::Invalid);
    if (text.size() != 2 * keySize) return malformed;
    std::string key(keySize, '\0');
    for (size_t i = 0; i < keySize; ++i) {
        int hi = hexValue(text[2 * i]);
        int lo = hexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            OPENSSL_cleanse(key.data(), key.size());
            return malformed;
        }
        key[i] = static_cast<char>(hi << 4 | lo);
    }
    return key;
}

// writeNew writes a complete file at path only if none exists there: the text goes to a
// temporary file first and is then hard-linked into place, which fails when path exists.
// Returns false (no error) when another writer got there first.
base::Result<bool> writeNew(const std::string& path, std::string_view text) {
    std::string tmp = path + ".tmp-XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return base::osError("create", tmp, errno);
    base::Status st = ::fchmod(fd, 0600) == 0 ? base::writeAll(fd, text, tmp)
                                              : base::osError("chmod", tmp, errno);
    if (st && ::fsync(fd) != 0) st = base::osError("sync", tmp, errno);
    if (::close(fd) != 0 && st) st = base::osError("close", tmp, errno);
    if (!st) {
        ::unlink(tmp.c_str());
        return st.error();
    }
    int rc = ::link(tmp.c_str(), path.c_str());
    int err = errno;
    ::unlink(tmp.c_str());
    if (rc != 0 && (err == EPERM || err == EOPNOTSUPP || err == ENOSYS)) {
        // A file system without hard links: exclusive create, still never replacing a file.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) return false;
            return base::osError("create", path, errno);
        }
        st = base::writeAll(fd, text, path);
        if (st && ::fsync(fd) != 0) st = base::osError("sync", path, errno);
        if (::close(fd) != 0 && st) st = base::osError("close", path, errno);
        if (!st) return st.error();
        return true;
    }
    if (rc != 0) {
        if (err == EEXIST) return false;
        return base::osError("link", path, err);
    }
    int dfd = ::open(base::dirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// createKey makes a new random key file at path, or reports that one appeared meanwhile.
base::Result<bool> createKey(const std::string& path) {
    unsigned char raw[keySize];
    if (RAND_bytes(raw, static_cast<int>(keySize)) != 1)
        return keyError("random source: " + base::opensslError("unknown failure"));
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned char b : raw) {
        text.push_back(hex[b >> 4]);
        text.push_back(hex[b & 0xF]);
    }
    text.push_back('\n');
    OPENSSL_cleanse(raw, sizeof raw);
    auto made = writeNew(path, text);
    OPENSSL_cleanse(text.data(), text.size());
    if (!made) return base::Error::wrap("store key: ", made.error());
    return *made;
}

}  // namespace

base::Result<std::string> loadStoreKey(const std::string& dir, bool createIfMissing) {
    const std::string path = base::joinPath({dir, storeKeyFileName});
    // Two passes: a key file that another process creates between our read and our create
    // is read, never replaced.
    for (int pass = 0; pass < 2; ++pass) {
        // Bounded and never waiting: a FIFO or /dev/zero at the key's name must not hold the start.
        auto text = base::readRegularFile(path, kKeyFileLimit);
        if (text) {
            auto key = decodeKey(*text, path);
            OPENSSL_cleanse(text->data(), text->size());
            return key;
        }
        if (!text.error().is(base::ErrorKind::NotFound) || !createIfMissing)
            return base::Error::wrap("store key: ", text.error());
        auto created = createKey(path);
        if (!created) return created.error();
    }
    return keyError(path + ": could not be read after creating it");
}

}  // namespace core
