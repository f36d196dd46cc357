// File helpers.
#include "base/fileutil.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/pathutil.h"
#include "base/textfmt.h"

namespace base {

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

Error osError(std::string_view op, std::string_view path, int err) {
    std::string reason = toLower(std::strerror(err));
    return Error(std::string(op) + " " + std::string(path) + ": " + reason,
                 err == ENOENT ? ErrorKind::NotFound : ErrorKind::Other);
}

Result<std::string> readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return osError("open", path, errno);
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
    }
    ::close(fd);
    return out;
}

Status writeFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
    std::string tmpl = path + ".tmp-XXXXXX";
    // Close-on-exec: child programs (kubectl, helm) must not inherit the descriptor.
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return osError("create", tmpl, errno);
    auto fail = [&](Error e) -> Status {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return e;
    };
    if (::fchmod(fd, mode) != 0) return fail(osError("chmod", tmpl, errno));
    if (auto st = writeAll(fd, data, tmpl); !st) return fail(st.error());
    if (::fsync(fd) != 0) return fail(osError("sync", tmpl, errno));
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
    int dfd = ::open(dirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ok();
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace base
