// Unix datagram messages between processes of one user, checked by the sender's credentials.
#include "base/local_messages.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/fileutil.h"
#include "base/pathutil.h"

namespace base {
namespace {

// Longest message receive compares; a longer datagram is never the one asked for.
constexpr size_t kMaxMessage = 256;

// SocketAddress is the address of a socket file. A path too long for sun_path goes through the
// descriptor of its folder (/proc/self/fd/N/name), which the holder keeps open while it is used.
struct SocketAddress {
    sockaddr_un addr{};
    socklen_t len = 0;
    // Stays -1 for a path that fits sun_path; otherwise this object owns the descriptor, and the
    // address stops resolving once it is closed.
    int dirFd = -1;
    ~SocketAddress() {
        if (dirFd >= 0) ::close(dirFd);
    }
};

// Fills out in place, since a copy of it would close dirFd twice. With the 108 bytes Linux gives
// sun_path, a path of 107 bytes still fits with its terminating null; one of 108 goes through its
// folder's descriptor.
Status socketAddress(const std::string& path, SocketAddress& out) {
    out.addr.sun_family = AF_UNIX;
    std::string name = path;
    if (name.size() >= sizeof out.addr.sun_path) {
        out.dirFd = ::open(dirOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (out.dirFd < 0) return osError("open", dirOf(path), errno);
        name =
            "/proc/self/fd/" + std::to_string(out.dirFd) + "/" + path.substr(path.rfind('/') + 1);
        if (name.size() >= sizeof out.addr.sun_path)
            return Error(path + ": name too long for a socket");
    }
    std::memcpy(out.addr.sun_path, name.c_str(), name.size() + 1);
    out.len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
    return ok();
}

}  // namespace

LocalMessageSocket::~LocalMessageSocket() {
    close();
}

// Leaves other with descriptor -1, so its destructor returns early and neither closes the socket
// nor removes the file that now belongs here.
LocalMessageSocket::LocalMessageSocket(LocalMessageSocket&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_path(std::move(other.m_path)),
      m_dev(other.m_dev),
      m_ino(other.m_ino) {}

LocalMessageSocket& LocalMessageSocket::operator=(LocalMessageSocket&& other) noexcept {
    if (this != &other) {
        // Must come before the members change: it finds the old socket file by the old path,
        // device and inode.
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_dev = other.m_dev;
        m_ino = other.m_ino;
    }
    return *this;
}

void LocalMessageSocket::close() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
    // Only the file this object made: a later holder may have made its own since.
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino)
        ::unlink(m_path.c_str());
}

Result<LocalMessageSocket> LocalMessageSocket::bind(const std::string& path) {
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is refused even when it leads to a
    // socket.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return Error("bind " + path + ": not a socket");
        if (::unlink(path.c_str()) != 0) return osError("remove", path, errno);
    } else if (errno != ENOENT) {
        return osError("stat", path, errno);
    }
    SocketAddress addr;
    if (auto a = socketAddress(path, addr); !a) return a.error();
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return osError("socket", path, errno);
    // From here sock owns fd, so the early returns below close it. m_path stays empty until bind
    // has succeeded, so an earlier failure removes no file.
    LocalMessageSocket sock;
    sock.m_fd = fd;
    // The kernel then attaches the sender's credentials to every datagram.
    const int on = 1;
    // Set before bind gives the socket a name, so no datagram can arrive ahead of it.
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0)
        return osError("setsockopt", path, errno);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr.addr), addr.len) != 0)
        return osError("bind", path, errno);
    sock.m_path = path;
    if (::lstat(path.c_str(), &st) != 0) return osError("stat", path, errno);
    sock.m_dev = st.st_dev;
    sock.m_ino = st.st_ino;
    // Comes after device and inode are recorded, so a failure here still lets the destructor
    // remove the new file.
    if (::chmod(path.c_str(), 0600) != 0) return osError("chmod", path, errno);
    return sock;
}

// Loops until recvmsg fails, so one call empties the queue and repeated requests are counted
// together. With no socket the first recvmsg fails on descriptor -1 and the result is 0.
int LocalMessageSocket::receive(std::string_view message) {
    int matched = 0;
    for (;;) {
        char buf[kMaxMessage];
        iovec iov{buf, sizeof buf};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(m_fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR) continue;
            return matched;  // EAGAIN: nothing more waits
        }
        // Stays false when no credentials come with the datagram, which is then not counted.
        bool sameUser = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS) continue;
            ucred cred{};
            std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
            sameUser = cred.uid == ::geteuid();
        }
        // A 300-byte datagram fills the 256-byte buffer and sets MSG_TRUNC; without this check its
        // first 256 bytes could pass for a message of that length.
        const bool whole = (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
        if (sameUser && whole && std::string_view(buf, static_cast<size_t>(n)) == message)
            ++matched;
    }
}

Status sendLocalMessage(const std::string& path, std::string_view message) {
    SocketAddress addr;
    if (auto a = socketAddress(path, addr); !a)
        return Error::wrap("send " + path + ": ", a.error());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return osError("socket", path, errno);
    // MSG_DONTWAIT turns a full queue at the receiver into an error instead of a wait.
    const ssize_t n = ::sendto(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&addr.addr), addr.len);
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (n < 0) return osError("send", path, err);
    return ok();
}

}  // namespace base
