// Advisory whole-file locks between processes.
#include "base/file_lock.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fileutil.h"

namespace base {

// Ties an exclusive flock to an object that owns the open descriptor. Both lock functions open the
// path and hand the descriptor to a FileLock before anything else can fail, so an early return
// closes it. Closing the descriptor gives up the lock, and -1 means nothing is held.
FileLock::~FileLock() {
    if (m_fd >= 0) ::close(m_fd);
}

FileLock::FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is given up here; overwriting the number alone would leave its file
        // open and locked.
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Result<FileLock> FileLock::tryLockFile(const std::string& path) {
    // O_NONBLOCK: a FIFO planted at the lock's name must not hold the start. O_NOFOLLOW: a
    // link there must not make or lock a file somewhere else.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW,
                    0600);
    if (fd < 0 && errno == ELOOP) return Error("lock " + path + ": a symbolic link, not a file");
    if (fd < 0 && errno == EISDIR) return Error("lock " + path + ": a directory, not a file");
    if (fd < 0) return osError("open", path, errno);
    FileLock lock(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return osError("stat", path, errno);
    // A FIFO can open without error, so the type is checked on the descriptor, which cannot change
    // under the check as a path could.
    if (!S_ISREG(st.st_mode)) return Error("lock " + path + ": not a regular file");
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK)
            return Error("lock " + path + ": held by another process", ErrorKind::Conflict);
        return osError("lock", path, errno);
    }
    return lock;
}

Result<FileLock> FileLock::lockPath(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return osError("open", path, errno);
    FileLock lock(fd);
    // Without LOCK_NB this blocks until the holder lets go; a signal merely restarts the wait.
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return osError("lock", path, errno);
    return lock;
}

}  // namespace base
