// A SOCKS5 client handshake (RFC 1928, user name and password by RFC 1929) on a connection.
#include "kubeclient/socks.h"

#include <array>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace kubeclient {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// Opens a tunnel through a SOCKS5 proxy by a strict exchange of messages on the connection's plain
// stream. socks5Connect offers login methods, carries out the one the proxy picks, sends the
// CONNECT request and reads the reply to its last byte, so that what follows on the stream belongs
// to the target. Exchange moves one whole message at a time, and each failure ends the handshake
// with an Unavailable error naming proxy and target.
constexpr unsigned char kVersion = 5;
constexpr unsigned char kNoAuth = 0;
constexpr unsigned char kUserPassword = 2;
constexpr unsigned char kNoAcceptable = 0xff;

// Names the reply codes 1 to 8 of RFC 1928. Code 0 is success and is handled by the caller;
// unassigned codes still get a text.
const char* replyText(unsigned char code) {
    switch (code) {
        case 1:
            return "general SOCKS server failure";
        case 2:
            return "connection not allowed by ruleset";
        case 3:
            return "network unreachable";
        case 4:
            return "host unreachable";
        case 5:
            return "connection refused";
        case 6:
            return "TTL expired";
        case 7:
            return "command not supported";
        case 8:
            return "address type not supported";
        default:
            return "unknown reply";
    }
}

// Exchange writes and reads whole messages on the connection's plain stream.
class Exchange final {
  public:
    explicit Exchange(Connection& conn) : m_conn(conn) {}

    error_code write(const std::vector<unsigned char>& bytes) {
        error_code ec;
        // The operation keeps only a view of bytes and a reference to ec, so runOps must not
        // return while it is pending.
        asio::async_write(*m_conn.plain, asio::buffer(bytes),
                          [&](error_code e, size_t) { ec = e; });
        runOps(m_conn, ec);
        return ec;
    }
    error_code read(unsigned char* out, size_t n) {
        error_code ec;
        // async_read completes with all n bytes or with an error, so a reply cut short is reported
        // and not parsed half filled.
        asio::async_read(*m_conn.plain, asio::buffer(out, n),
                         [&](error_code e, size_t) { ec = e; });
        runOps(m_conn, ec);
        return ec;
    }

  private:
    Connection& m_conn;
};

}  // namespace

base::Status socks5Connect(Connection& conn, const ProxyURL& proxy, const ServerURL& target) {
    // A temporary ServerURL is built just for hostPort, which brackets an IPv6 proxy: "socks
    // connect tcp [::1]:1080->".
    const std::string prefix = "socks connect tcp " +
                               ServerURL{"", proxy.host, proxy.port, "", false}.hostPort() + "->" +
                               target.hostPort() + ": ";
    auto fail = [&](const std::string& why) {
        return base::Error(prefix + why, base::ErrorKind::Unavailable);
    };
    auto broken = [&](const error_code& ec) { return fail(lowerMessage(ec)); };
    // Each length travels in one byte; 256 would be cast to 0. Checking first means nothing has
    // been sent yet when this fails.
    if (proxy.user.size() > 255 || proxy.password.size() > 255)
        return fail("user name or password is longer than 255 bytes");
    Exchange x(conn);
    // Version, number of methods, then the methods. The password method is offered only when the
    // proxy address has a user.
    std::vector<unsigned char> hello{kVersion, 1, kNoAuth};
    if (proxy.hasUser) hello = {kVersion, 2, kNoAuth, kUserPassword};
    if (auto ec = x.write(hello)) return broken(ec);
    std::array<unsigned char, 2> chosen{};
    if (auto ec = x.read(chosen.data(), chosen.size())) return broken(ec);
    if (chosen[0] != kVersion)
        return fail("unexpected protocol version " + std::to_string(chosen[0]));
    if (chosen[1] == kNoAcceptable) return fail("no acceptable authentication methods");
    // Only a method we offered may be chosen.
    if (chosen[1] == kUserPassword && proxy.hasUser) {
        // Subnegotiation version 1, then each string behind its length: user "bob" with password
        // "pw" gives 1, 3, "bob", 2, "pw".
        std::vector<unsigned char> auth{1, static_cast<unsigned char>(proxy.user.size())};
        auth.insert(auth.end(), proxy.user.begin(), proxy.user.end());
        auth.push_back(static_cast<unsigned char>(proxy.password.size()));
        auth.insert(auth.end(), proxy.password.begin(), proxy.password.end());
        if (auto ec = x.write(auth)) return broken(ec);
        std::array<unsigned char, 2> status{};
        if (auto ec = x.read(status.data(), status.size())) return broken(ec);
        // RFC 1929: the reply's version is that of the subnegotiation, 1.
        if (status[0] != 1) return fail("invalid username/password version");
        if (status[1] != 0) return fail("username/password authentication failed");
    } else if (chosen[1] != kNoAuth) {
        return fail("unsupported authentication method " + std::to_string(chosen[1]));
    }

    std::vector<unsigned char> req{kVersion, 1 /* CONNECT */, 0};
    error_code parseErr;
    // An address literal goes out in binary as type 1 or 4. Text that does not parse as an address
    // goes out as a name, type 3, for the proxy to resolve.
    auto ip = asio::ip::make_address(target.host, parseErr);
    if (!parseErr && ip.is_v4()) {
        req.push_back(1);
        auto b = ip.to_v4().to_bytes();
        req.insert(req.end(), b.begin(), b.end());
    } else if (!parseErr) {
        req.push_back(4);
        auto b = ip.to_v6().to_bytes();
        req.insert(req.end(), b.begin(), b.end());
    } else {
        if (target.host.size() > 255) return fail("host name is longer than 255 bytes");
        req.push_back(3);
        req.push_back(static_cast<unsigned char>(target.host.size()));
        req.insert(req.end(), target.host.begin(), target.host.end());
    }
    // Checked here too: a port that does not fit two bytes would wrap to another one.
    if (!validPort(target.port)) return fail("invalid port");
    unsigned port = 0;
    for (char c : target.port) port = port * 10 + static_cast<unsigned>(c - '0');
    // The port is sent high byte first: 6443 becomes 25 and 43, as 25 * 256 + 43 = 6443.
    req.push_back(static_cast<unsigned char>(port >> 8));
    req.push_back(static_cast<unsigned char>(port & 0xff));
    if (auto ec = x.write(req)) return broken(ec);

    // Five bytes are enough to learn how long the reply is: for a name, the fifth is its length.
    std::array<unsigned char, 5> reply{};  // version, code, reserved, address type, first byte
    if (auto ec = x.read(reply.data(), reply.size())) return broken(ec);
    if (reply[0] != kVersion)
        return fail("unexpected protocol version " + std::to_string(reply[0]));
    if (reply[1] != 0) return fail(replyText(reply[1]));
    if (reply[2] != 0) return fail("non-zero reserved field");
    // The bound address and port follow; the first byte of the address is read already.
    size_t rest = 0;
    // What remains is the address plus two port bytes, less the address byte already read: 5 for
    // IPv4, 17 for IPv6. For a name the byte read was the length, so nothing is taken off: length
    // 9 leaves 11.
    switch (reply[3]) {
        case 1:
            rest = 4 - 1 + 2;
            break;
        case 4:
            rest = 16 - 1 + 2;
            break;
        case 3:
            rest = reply[4] + 2u;
            break;
        default:
            return fail("unknown address type " + std::to_string(reply[3]));
    }
    std::vector<unsigned char> bound(rest);
    // The bound address is not used, but left unread it would look like the first bytes from the
    // target.
    if (auto ec = x.read(bound.data(), bound.size())) return broken(ec);
    return base::ok();
}

}  // namespace kubeclient
