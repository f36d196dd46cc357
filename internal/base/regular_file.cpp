// Bounded reads of outside files.
#include "base/regular_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fileutil.h"

namespace base {
namespace {

std::string sizeText(size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

Error tooLarge(const std::string& path, size_t maxBytes) {
    return Error(path + " is larger than " + sizeText(maxBytes), ErrorKind::Invalid);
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
