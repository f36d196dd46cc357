// Short fixed messages between processes of one user over a Unix datagram socket in a folder of
// that user, such as a second start asking the running one to show its window.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// LocalMessageSocket is the receiving end: a datagram socket bound at a path (mode 0600),
// removed again when the object goes. An empty one receives nothing.
class LocalMessageSocket final {
  public:
    LocalMessageSocket() = default;
    ~LocalMessageSocket();
    LocalMessageSocket(LocalMessageSocket&& other) noexcept;
    LocalMessageSocket& operator=(LocalMessageSocket&& other) noexcept;
    LocalMessageSocket(const LocalMessageSocket&) = delete;
    LocalMessageSocket& operator=(const LocalMessageSocket&) = delete;

    // bind makes the socket at path; a socket left there by a process that died is replaced,
    // anything else at path is refused ("bind <path>: ..." and why).
    static Result<LocalMessageSocket> bind(const std::string& path);

    // fd is the descriptor to watch for reading (-1 when empty); it never blocks.
    int fd() const { return m_fd; }

    // receive takes every waiting datagram without blocking and returns how many were exactly
    // message and sent by a process of this user; anything else is dropped unread.
    int receive(std::string_view message);

  private:
    void close();
    int m_fd = -1;
    std::string m_path;
    unsigned long m_dev = 0, m_ino = 0;  // the socket file this object made
};

// sendLocalMessage sends message to the socket at path without waiting. Fails with
// "send <path>: " and the cause (no socket there, nobody receiving, a full queue).
Status sendLocalMessage(const std::string& path, std::string_view message);

}  // namespace base
