// File helpers.
#include "base/fileutil.h"

#include "base/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/pathutil.h"
#include "base/regular_file.h"
#include "base/textfmt.h"

namespace base {
namespace {

// Reads files, replaces them whole, keeps backups and removes leftovers. A replacement is written
// to a temporary beside its target, synced, renamed over it, and then the directory is synced, so
// the target's name never shows a half-written file. The temporary's name follows one pattern,
// which the stale-file cleanup recognises after a crash has left one behind. Most failures come
// back as an Error built by osError, while the cleanup functions skip what they cannot remove and
// return a count.
constexpr std::string_view kTempMark = ".tmp-";
constexpr size_t kTempSuffix = 6;  // the XXXXXX of mkostemp

// The time this process started, taken when the library is loaded: a temporary older than it
// cannot belong to a write still running in this process or one started after it.
const auto kProcessStart = std::chrono::system_clock::now();

// Matches a non-empty name, the mark and six letters or digits. "a.tmp-Ab12Cd" has 12 characters,
// so the mark is looked for at 12 - 6 - 5 = 1; a name of 11 or fewer has nothing before the mark
// and is refused.
bool isTemporaryName(std::string_view name) {
    if (name.size() <= kTempMark.size() + kTempSuffix) return false;
    const size_t mark = name.size() - kTempSuffix - kTempMark.size();
    if (name.substr(mark, kTempMark.size()) != kTempMark) return false;
    for (char c : name.substr(name.size() - kTempSuffix)) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) return false;
    }
    return true;
}

}  // namespace

// A write may take fewer bytes than offered, so the loop drops what was taken and offers the rest.
// Empty data succeeds without a system call. The descriptor stays open for the caller; path serves
// error texts only.
Status writeAll(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return osError("write", path, errno);
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return ok();
}

// Takes the error number as an argument because later calls, even a close during cleanup, may
// overwrite errno. Only ENOENT gets a kind of its own, so callers can tell a missing file from
// other failures.
Error osError(std::string_view op, std::string_view path, int err) {
    std::string reason = toLower(std::strerror(err));
    return Error(std::string(op) + " " + std::string(path) + ": " + reason,
                 err == ENOENT ? ErrorKind::NotFound : ErrorKind::Other);
}

// Takes over fd and closes it on every return. The limit is tested after each chunk is appended,
// so the result can exceed it: with limit 10, a 25-byte file read in one chunk returns all 25
// bytes. A result longer than limit therefore tells the caller that the file was too large.
Result<std::string> readFd(int fd, const std::string& path, size_t limit) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return osError("read", path, e);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > limit) break;
    }
    ::close(fd);
    return out;
}

Result<std::string> readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return osError("open", path, errno);
    return readFd(fd, path, std::numeric_limits<size_t>::max());
}

Status writeFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
    return writeFileAtomic(
        path, [data](int fd, const std::string& tmp) { return writeAll(fd, data, tmp); }, mode);
}

// The temporary sits in the target's directory because rename cannot cross file systems. The
// writer callback must leave the descriptor open, since it is still synced and closed here.
Status writeFileAtomic(const std::string& path, const FileWriter& write, mode_t mode) {
    std::string tmpl = path + ".tmp-XXXXXX";
    // Close-on-exec: child programs (kubectl, helm) must not inherit the descriptor.
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return osError("create", tmpl, errno);
    // The Error argument is built before this body runs, so it holds the errno of the failed step
    // and not one left by close or unlink.
    auto fail = [&](Error e) -> Status {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return e;
    };
    // mkostemp creates the file with mode 0600; fchmod sets the wanted mode exactly, without the
    // umask, and before the file appears under its final name.
    if (::fchmod(fd, mode) != 0) return fail(osError("chmod", tmpl, errno));
    if (auto st = write(fd, tmpl); !st) return fail(st.error());
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (::fsync(fd) != 0) return fail(osError("sync", tmpl, errno));
    // After a failed close the descriptor must not be closed again, so this path and the rename
    // below unlink directly instead of using fail.
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        return osError("close", tmpl, e);
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        return osError("rename", path, e);
    }
    // Make the rename itself durable.
    syncDir(dirOf(path));
    return ok();
}

// Renames path to path + mark + UTC time and returns the new name. When that name is taken, as by
// a second call within the same second, it tries "-2", then "-3" and so on.
Result<std::string> moveAside(const std::string& path, std::string_view mark) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    const std::string base = path + std::string(mark) + stamp;
    std::string aside = base;
    for (int n = 2; fileExists(aside); ++n) aside = base + "-" + std::to_string(n);
    if (::rename(path.c_str(), aside.c_str()) != 0) return osError("rename", path, errno);
    syncDir(dirOf(path));
    return aside;
}

// Keeps the newest keep files that moveAside made for this path and mark, and returns how many
// others it removed. An unreadable directory counts as nothing to remove.
int pruneMovedAside(const std::string& path, std::string_view mark, size_t keep) {
    const std::string dir = dirOf(path);
    const std::string prefix = path.substr(path.rfind('/') + 1) + std::string(mark);
    // The UTC time as moveAside writes it, then the number moveAside adds ("-2": the second).
    struct Aside {
        std::string stamp;
        long n;
        std::string name;
    };
    std::vector<Aside> found;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return 0;
    while (const dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (!name.starts_with(prefix)) continue;
        std::string_view rest = name.substr(prefix.size());
        // The stamp is 8 digits, "T", 6 digits and "Z", 16 characters, so a "-" sits at index 16
        // and its number starts at 17. A name without a number counts as 1, the first of its
        // second.
        const std::string stamp(rest.substr(0, std::min<size_t>(rest.size(), 16)));
        long n = 1;
        if (rest.size() > 17 && rest[16] == '-')
            n = std::atol(std::string(rest.substr(17)).c_str());
        found.push_back({stamp, n, std::string(name)});
    }
    ::closedir(d);
    if (found.size() <= keep) return 0;
    std::sort(found.begin(), found.end(), [](const Aside& a, const Aside& b) {
        // Newest first: stamps of fixed width sort as text in time order, while the numbers are
        // compared as integers so that "-10" ranks as newer than "-2".
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.n > b.n;
    });
    int removed = 0;
    for (size_t i = keep; i < found.size(); ++i) {
        const std::string victim = joinPath({dir, found[i].name});
        struct stat st {};
        if (::lstat(victim.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (::unlink(victim.c_str()) == 0) ++removed;
    }
    if (removed > 0) syncDir(dir);
    return removed;
}

// Best effort: a directory that cannot be opened or synced is passed over silently, as the file
// operation itself has already succeeded.
void syncDir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Returns true once backup holds the file and false when ENOENT shows nothing to back up. The old
// backup goes first because link refuses an existing name. A hard link shares its bytes with path,
// so it preserves them only if path is later replaced by rename, not rewritten in place.
Result<bool> linkOrCopy(const std::string& path, const std::string& backup, LinkCall link) {
    ::unlink(backup.c_str());
    if (link(path.c_str(), backup.c_str()) == 0) {
        syncDir(dirOf(backup));
        return true;
    }
    if (errno == ENOENT) return false;
    // No hard links here (EPERM, EXDEV, EMLINK, ENOTSUP...): a copy keeps the old bytes as well.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        return osError("stat", path, errno);
    }
    // Never waiting: a FIFO at a member's name must not hold the import.
    auto data = readRegularFile(path, std::numeric_limits<size_t>::max());
    if (!data) return data.error();
    // The mask drops the file type bits from st_mode: 0100644 becomes 0644.
    if (auto st2 = writeFileAtomic(backup, *data, st.st_mode & 07777); !st2) return st2.error();
    return true;
}

// Creates missing parents first by calling itself on the path up to the last slash. For "/a/b/c"
// with only "/a" present, it recurses to "/a", which exists, then makes "/a/b" and "/a/b/c". The
// recursion stops at the root or at a relative name without a slash.
Status makeDirAll(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ok();
        return osError("mkdir", dir, ENOTDIR);
    }
    std::string parent = dir;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    auto slash = parent.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        if (auto made = makeDirAll(parent.substr(0, slash)); !made) return made;
    }
    if (::mkdir(dir.c_str(), 0700) != 0) {
        int err = errno;
        // Someone else may have made it meanwhile.
        if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok();
        return osError("mkdir", dir, err);
    }
    return ok();
}

namespace {

// removeStale removes the stale temporaries in dir; of non-empty: only those of that name.
int removeStale(const std::string& dir, std::string_view of) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return 0;
    const auto start = std::chrono::system_clock::to_time_t(kProcessStart);
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (!isTemporaryName(name)) continue;
        // Cutting the 11 characters of mark and suffix leaves the target's name: "cfg.tmp-Ab12Cd"
        // gives "cfg".
        if (!of.empty() && name.substr(0, name.size() - kTempMark.size() - kTempSuffix) != of)
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // File times are compared in whole seconds, so a temporary from the very second of the
        // start is kept, as it may belong to a running write.
        if (!S_ISREG(st.st_mode) || st.st_mtime >= start) continue;
        if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
}

}  // namespace

int removeStaleTemporaries(const std::string& dir) {
    return removeStale(dir, {});
}

int removeStaleTemporariesOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return removeStale(dirOf(path), slash == std::string::npos ? path : path.substr(slash + 1));
}

namespace {

// entryKey is path's resolved directory and its name, "/" between.
std::string entryKey(const std::string& path) {
    std::string p = cleanPath(path);
    if (!p.starts_with('/')) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) != nullptr) p = cleanPath(std::string(cwd) + "/" + p);
    }
    const std::string dir = dirOf(p);
    const std::string name = p.substr(p.rfind('/') + 1);
    char resolved[PATH_MAX];
    if (::realpath(dir.c_str(), resolved) == nullptr) return p;
    return joinPath({resolved, name});
}

}  // namespace

bool sameEntry(const std::string& a, const std::string& b) {
    return entryKey(a) == entryKey(b);
}

// stat follows links, so a dangling link counts as absent, as does a path that cannot be examined.
bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace base
