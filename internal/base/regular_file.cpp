// Bounded reads of outside files.
#include "base/regular_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fileutil.h"
#include "base/textfmt.h"

namespace base {
namespace {

Error tooLarge(const std::string& path, size_t maxBytes) {
    return Error(path + " is larger than " + formatSize(maxBytes), ErrorKind::Invalid);
}

}  // namespace

Result<int> openRegularFile(const std::string& path, int flags, mode_t mode) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. A regular file
    // ignores it.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0) return osError("open", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return osError("stat", path, e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error(path + " is not a regular file", ErrorKind::Invalid);
    }
    return fd;
}

Result<std::string> readRegularFile(const std::string& path, size_t maxBytes) {
    auto opened = openRegularFile(path, O_RDONLY);
    if (!opened) return opened.error();
    const int fd = *opened;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return osError("stat", path, e);
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return tooLarge(path, maxBytes);
    }
    // The file may grow while it is read.
    auto out = readFd(fd, path, maxBytes);
    if (out.ok() && out->size() > maxBytes) return tooLarge(path, maxBytes);
    return out;
}

}  // namespace base
