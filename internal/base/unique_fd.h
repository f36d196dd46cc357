// An owning file descriptor and a pipe of two of them, so that no early return leaks one.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace base {

// UniqueFd closes the descriptor it holds when it is destroyed or reset; -1 holds nothing.
class UniqueFd final {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // release gives the descriptor up without closing it.
    int release() { return std::exchange(m_fd, -1); }
    // reset closes the descriptor held, if any, and holds fd instead.
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

  private:
    int m_fd = -1;
};

// Pipe is the two ends of one pipe: read, then write.
struct Pipe {
    UniqueFd read;
    UniqueFd write;

    // open makes a pipe with pipe2's flags (O_CLOEXEC, O_NONBLOCK); false with errno set when
    // the system refuses.
    bool open(int flags) {
        int fds[2] = {-1, -1};
        if (::pipe2(fds, flags) != 0) return false;
        read.reset(fds[0]);
        write.reset(fds[1]);
        return true;
    }
};

}  // namespace base
