// A reader of pod lists that shares no code with the product: a plain OpenSSL client and
// Boost.JSON's basic_parser, keeping of each pod only what a row shows.
#include "plain_list_reader.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/json/basic_parser_impl.hpp>

namespace bench {

namespace {

// Settings is what the reader takes from the kubeconfig.
struct Settings {
    std::string host, port, caFile, token, certFile, keyFile;
};

bool readSettings(const std::string& path, Settings& out) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const std::string key(
            line.substr(line.find_first_not_of(' '), colon - line.find_first_not_of(' ')));
        const std::string value = line.substr(colon + 2);
        if (key == "server" && value.rfind("https://", 0) == 0) {
            const std::string hostPort = value.substr(8);
            // Without a port, sep is npos: substr(0, npos) then keeps the whole string as the host
            // and the port becomes 443.
            const auto sep = hostPort.rfind(':');
            out.host = hostPort.substr(0, sep);
            out.port = sep == std::string::npos ? "443" : hostPort.substr(sep + 1);
        } else if (key == "certificate-authority") {
            out.caFile = value;
        } else if (key == "token") {
            out.token = value;
        } else if (key == "client-certificate") {
            out.certFile = value;
        } else if (key == "client-key") {
            out.keyFile = value;
        }
    }
    // The authority file is required because Tls::open verifies the peer against it; token and
    // client certificate may stay empty.
    return !out.host.empty() && !out.caFile.empty();
}

// PodRow is what a pods table shows of one pod.
struct PodRow {
    std::string name, phase, node, qos;
    // The sum over the pod's containerStatuses; it stays 0 when the pod has none.
    std::int64_t restarts = 0;
};

// RowHandler follows the path of every value and keeps the row members of each item of "items".
class RowHandler {
  public:
    // basic_parser takes its limits from these constants of its handler; the largest size_t leaves
    // sizes unlimited.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    std::vector<PodRow> rows;

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_array_begin(boost::json::error_code&) {
        m_frames.push_back({true, {}});
        return true;
    }
    bool on_array_end(std::size_t, boost::json::error_code&) {
        m_frames.pop_back();
        return true;
    }
    bool on_object_begin(boost::json::error_code&) {
        // Tested before the push: at this moment the frames are just the root object and its
        // "items" array, so the object that begins is an item. After the push the depth would be 3
        // and the test would fail.
        if (inItems(2)) m_row = PodRow{};
        m_frames.push_back({false, {}});
        return true;
    }
    bool on_object_end(std::size_t, boost::json::error_code&) {
        // The mirror of on_object_begin: the item's own frame has to go first, so that the two
        // outer frames are left and inItems(2) recognises the end of an item.
        m_frames.pop_back();
        if (inItems(2)) rows.push_back(std::move(m_row));
        return true;
    }
    // The parser hands over a key in parts when it is split, for example by the end of a buffer:
    // "restart" may arrive here and "Count" in on_key, which joins them through m_text.
    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        m_text.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        m_text.append(s.data(), s.size());
        // An object's frame holds the key whose value is being read, and the next key overwrites
        // it. The clear gives m_text a known state after the move, ready for the next key or
        // string.
        m_frames.back().key = std::move(m_text);
        m_text.clear();
        return true;
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        m_text.append(s.data(), s.size());
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        m_text.append(s.data(), s.size());
        if (std::string* member = rowString()) *member = m_text;
        m_text.clear();
        return true;
    }
    bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_int64(std::int64_t i, boost::json::string_view, boost::json::error_code&) {
        // Boost.JSON reports integers that fit a signed 64-bit value here and only larger ones to
        // on_uint64, so ordinary restart counts arrive in this method.
        if (at({"status", "containerStatuses", "", "restartCount"})) m_row.restarts += i;
        return true;
    }
    bool on_uint64(std::uint64_t, boost::json::string_view, boost::json::error_code&) {
        return true;
    }
    bool on_double(double, boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_bool(bool, boost::json::error_code&) { return true; }
    bool on_null(boost::json::error_code&) { return true; }
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

  private:
    struct Frame {
        bool array;
        std::string key;
    };

    // inItems reports whether the frames, depth of them, lead from the document into "items".
    bool inItems(std::size_t depth) const {
        // For {"items":[...]} the first frame is an object with key "items" and the second an
        // array. The size comparison and depth >= 2 come first, since they guard the two indexed
        // reads.
        return m_frames.size() == depth && depth >= 2 && !m_frames[0].array &&
               m_frames[0].key == "items" && m_frames[1].array;
    }
    // at reports whether the current value's path inside an item is path ("" is an array).
    bool at(std::initializer_list<std::string_view> path) const {
        // The depth must match exactly. The restartCount path has four parts and so needs six
        // frames: root, items array, pod, status, containerStatuses array, container.
        if (!inItems(2 + path.size())) return false;
        std::size_t i = 2;
        for (auto key : path) {
            const Frame& f = m_frames[i++];
            if (key.empty() ? !f.array : (f.array || f.key != key)) return false;
        }
        return true;
    }
    // Gives the row member the current string belongs to, or nullptr for a string to be dropped. A
    // "name" inside ownerReferences lies deeper than metadata.name, so it does not overwrite the
    // pod's name.
    std::string* rowString() {
        if (at({"metadata", "name"})) return &m_row.name;
        if (at({"status", "phase"})) return &m_row.phase;
        if (at({"spec", "nodeName"})) return &m_row.node;
        if (at({"status", "qosClass"})) return &m_row.qos;
        return nullptr;
    }

    std::vector<Frame> m_frames;
    std::string m_text;
    PodRow m_row;
};

// Tls is one verified connection.
class Tls {
  public:
    // open can stop after any step, so each resource is released only if it was made. SSL_set_fd
    // does not hand over ownership of the descriptor, hence the separate close.
    ~Tls() {
        if (m_ssl) SSL_free(m_ssl);
        if (m_ctx) SSL_CTX_free(m_ctx);
        if (m_fd >= 0) ::close(m_fd);
    }
    bool open(const Settings& s) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(s.host.c_str(), s.port.c_str(), &hints, &found) != 0) return false;
        // Tries the resolved addresses in turn until one connects. m_fd below 0 means "not
        // connected yet", so a failed attempt must reset it, which also keeps the destructor from
        // closing the same descriptor twice.
        for (addrinfo* a = found; a && m_fd < 0; a = a->ai_next) {
            m_fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (m_fd >= 0 && ::connect(m_fd, a->ai_addr, a->ai_addrlen) != 0) {
                ::close(m_fd);
                m_fd = -1;
            }
        }
        freeaddrinfo(found);
        if (m_fd < 0) return false;
        m_ctx = SSL_CTX_new(TLS_client_method());
        if (!m_ctx || SSL_CTX_load_verify_locations(m_ctx, s.caFile.c_str(), nullptr) != 1)
            return false;
        // Without this mode an OpenSSL client finishes the handshake even when the certificate
        // does not verify.
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        if (!s.certFile.empty() &&
            (SSL_CTX_use_certificate_chain_file(m_ctx, s.certFile.c_str()) != 1 ||
             SSL_CTX_use_PrivateKey_file(m_ctx, s.keyFile.c_str(), SSL_FILETYPE_PEM) != 1))
            return false;
        m_ssl = SSL_new(m_ctx);
        SSL_set_fd(m_ssl, m_fd);
        // The peer is checked against the address or name the kubeconfig gives.
        X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl);
        // An address is matched against the certificate's IP entries and a name against its DNS
        // entries. The call fails for text that is not an address, such as "localhost", and then
        // the name is set. Either has to happen before SSL_connect, which does the check.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, s.host.c_str()) != 1)
            SSL_set1_host(m_ssl, s.host.c_str());
        return SSL_connect(m_ssl) == 1;
    }
    bool write(const std::string& data) {
        return SSL_write(m_ssl, data.data(), static_cast<int>(data.size())) ==
               static_cast<int>(data.size());
    }
    // read returns the bytes read, 0 at the end of the answer.
    int read(char* buf, int size) {
        // Errors and a regular close both become 0. An answer cut short therefore looks like its
        // end here, and Body::finish reports it because the JSON is incomplete.
        const int n = SSL_read(m_ssl, buf, size);
        return n > 0 ? n : 0;
    }

  private:
    int m_fd = -1;
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
};

// Body undoes the answer's framing (chunked or not) and feeds the parser.
class Body {
  public:
    Body(boost::json::basic_parser<RowHandler>& parser, bool chunked)
        : m_parser(parser), m_chunked(chunked) {}
    // Takes pieces cut at any byte; false means the parser refused the data. For
    // "4\r\n[1,2\r\n1\r\n]\r\n0\r\n\r\n" the parser gets "[1,2", then "]", and the size 0 sets
    // m_done.
    bool feed(const char* data, std::size_t size) {
        if (!m_chunked) return parse(data, size);
        m_pending.append(data, size);
        std::size_t at = 0;
        for (;;) {
            if (m_left == 0) {
                const auto eol = m_pending.find("\r\n", at);
                // The size line has not fully arrived; it stays in m_pending until the next feed
                // completes it.
                if (eol == std::string::npos) break;
                if (eol == at) {  // the line end after a chunk's data
                    at += 2;
                    continue;
                }
                // The size is hexadecimal, and strtoull stops at the first other character, so a
                // chunk extension after ";" is ignored.
                m_left = std::strtoull(m_pending.c_str() + at, nullptr, 16);
                at = eol + 2;
                if (m_left == 0) {
                    m_done = true;
                    break;
                }
            }
            const std::size_t take = std::min(m_left, m_pending.size() - at);
            // The buffer ran out inside a chunk; m_left keeps what is still owed, and the next
            // feed goes on from there.
            if (take == 0) break;
            if (!parse(m_pending.data() + at, take)) return false;
            at += take;
            m_left -= take;
        }
        m_pending.erase(0, at);
        return true;
    }
    bool finish() {
        boost::json::error_code ec;
        // Passing false says that no more input follows, which turns a document still open into an
        // error.
        m_parser.write_some(false, nullptr, 0, ec);
        return !ec;
    }
    bool done() const { return m_done; }

  private:
    bool parse(const char* data, std::size_t size) {
        boost::json::error_code ec;
        m_parser.write_some(true, data, size, ec);
        return !ec;
    }
    boost::json::basic_parser<RowHandler>& m_parser;
    bool m_chunked;
    std::string m_pending;
    // Bytes of the current chunk not yet parsed; 0 means the next bytes are a size line or the
    // line end after a chunk.
    std::size_t m_left = 0;
    bool m_done = false;
};

}  // namespace

long readPodList(const std::string& kubeconfigPath, const std::string& ns) {
    Settings s;
    if (!readSettings(kubeconfigPath, s)) {
        std::fprintf(stderr, "plain reader: no server in %s\n", kubeconfigPath.c_str());
        return -1;
    }
    Tls tls;
    if (!tls.open(s)) {
        std::fprintf(stderr, "plain reader: connect to %s:%s failed\n", s.host.c_str(),
                     s.port.c_str());
        return -1;
    }
    // "Connection: close" makes the server end the connection after the answer, which is how the
    // end of an answer without chunks is noticed. No limit is asked for, so the list is requested
    // as one page.
    std::string request = "GET /api/v1/namespaces/" + ns + "/pods HTTP/1.1\r\nHost: " + s.host +
                          ":" + s.port + "\r\nAccept: application/json\r\nConnection: close\r\n";
    if (!s.token.empty()) request += "Authorization: Bearer " + s.token + "\r\n";
    request += "\r\n";
    if (!tls.write(request)) return -1;
    std::vector<char> buf(64 * 1024);
    std::string head;
    std::size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos) {
        const int n = tls.read(buf.data(), static_cast<int>(buf.size()));
        if (n == 0) return -1;
        head.append(buf.data(), static_cast<std::size_t>(n));
        // The whole head is searched again after each read, because the blank line may be split
        // between two reads.
        headEnd = head.find("\r\n\r\n");
    }
    if (head.rfind("HTTP/1.1 200", 0) != 0) {
        std::fprintf(stderr, "plain reader: %s\n", head.substr(0, head.find("\r\n")).c_str());
        return -1;
    }
    // Header names are case-insensitive, so a lower-case copy is searched; the body bytes in head
    // stay as they came.
    std::string lower = head.substr(0, headEnd);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    boost::json::basic_parser<RowHandler> parser(boost::json::parse_options{});
    Body body(parser, lower.find("transfer-encoding: chunked") != std::string::npos);
    // The read that completed the head may already hold the start of the body, which begins 4
    // bytes after headEnd, past the blank line.
    if (!body.feed(head.data() + headEnd + 4, head.size() - headEnd - 4)) return -1;
    while (!body.done()) {
        const int n = tls.read(buf.data(), static_cast<int>(buf.size()));
        if (n == 0) break;
        if (!body.feed(buf.data(), static_cast<std::size_t>(n))) return -1;
    }
    if (!body.finish()) {
        std::fprintf(stderr, "plain reader: the answer is not whole JSON\n");
        return -1;
    }
    return static_cast<long>(parser.handler().rows.size());
}

}  // namespace bench
