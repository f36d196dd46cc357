// Advisory whole-file locks (flock) between processes: held while the object lives, and released
// by the system when the process dies.
#pragma once

#include <string>

#include "base/error.h"

namespace base {

// FileLock holds an exclusive flock on one open file; an empty FileLock holds nothing. The lock
// belongs to its open file: another FileLock on the same path, also in this process, waits for
// it or is refused. Child programs do not inherit it.
class FileLock final {
  public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // held reports whether this object holds a lock.
    bool held() const { return m_fd >= 0; }

    // tryLockFile opens path (created empty with mode 0600 when missing, never truncated; a
    // symbolic link is not followed) and takes its lock without waiting. Fails with "lock
    // <path>: held by another process" (ErrorKind::Conflict) while another holds it, with "lock
    // <path>: " and why when path is a symbolic link, a directory or no regular file, or with
    // the open's or lock's error.
    static Result<FileLock> tryLockFile(const std::string& path);

    // lockPath opens the existing file or directory at path for reading and waits for its
    // lock. Fails with the open's or the lock's error.
    static Result<FileLock> lockPath(const std::string& path);

  private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

}  // namespace base
