// REST requests: encoded paths and queries, JSON bodies, Status errors.
#include "kubeclient/rest.h"

#include <boost/json/monotonic_resource.hpp>

#include "base/json.h"
#include "base/textfmt.h"

namespace kubeclient {

namespace json = base::json;

namespace {

// Builds encoded request paths and queries, sends them through the Client's Transport and turns
// the answers into responses, JSON documents or errors. The single calls collect a whole body in
// send and pass it through checked, which makes an error of a status outside 2xx. The JSON calls
// feed each piece of the body to a JsonAnswer as it arrives and take the document from its finish.
// The calls for several paths give the transport one list of requests and match its callbacks to
// them by index. Refused requests end up in statusError, which prefers the server's own Status
// object to a generic text.
constexpr size_t kMaxErrorBody = 1 << 20;

// Compares ranges instead of calling isalnum, so the locale has no say in what stays unescaped.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Works byte by byte, so a two-byte UTF-8 character gives two escapes. In a path ':' and '@' stay
// and a blank becomes %20; in a query they become %3A and %40, and a blank becomes '+'. "a:b c" is
// thus "a:b%20c" in a path and "a%3Ab+c" in a query.
std::string percentEncode(std::string_view s, bool query) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    // unsigned char matters: a negative char would give a negative index into hex. The byte 0xE9
    // gives the digits 14 and 9, so "%E9".
    for (unsigned char c : s) {
        if (unreserved(c) || (!query && (c == ':' || c == '@'))) {
            out.push_back(static_cast<char>(c));
        } else if (query && c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The body is used only for codes from 500 up that have no text of their own here, such as 500 or
// 502; 503 and 504 have one and ignore it.
std::string genericMessage(unsigned code, std::string_view body) {
    switch (code) {
        case 400:
            return "the server rejected our request for an unknown reason";
        case 401:
            return "Unauthorized";
        case 403:
            return "the server does not allow access to the requested resource";
        case 404:
            return "the server could not find the requested resource";
        case 405:
            return "the server does not allow this method on the requested resource";
        case 409:
            return "the server reported a conflict";
        case 415:
            return "the server was unable to process this request's content type";
        case 422:
            return "the server rejected our request due to an error in our request";
        case 429:
            return "the server has received too many requests and has asked us to try again later";
        case 503:
            return "the server is currently unable to handle the request";
        case 504:
            return "the server was unable to return a response in the time allotted, but may "
                   "still be processing the request";
        default:
            break;
    }
    if (code >= 500) {
        // A body of nothing but blanks counts as empty and is reported as "unknown".
        std::string_view msg = base::trimSpace(body);
        return "an error on the server (" + base::quote(msg.empty() ? "unknown" : msg) +
               ") has prevented the request from succeeding";
    }
    return "the server responded with the status code " + std::to_string(code) +
           " but did not return more information";
}

// loggedIn words a refused credential as kubectl does.
std::string loggedIn(const std::string& msg) {
    return "You must be logged in to the server (" + msg + ")";
}

// Redirects are no success either: a 302 is reported as an error like a 4xx.
bool isSuccess(unsigned status) {
    return status >= 200 && status < 300;
}

}  // namespace

// The reason goes first because it is finer than the code: 409 with "AlreadyExists" gives
// AlreadyExists, while 409 with an empty or unknown reason falls through to the code and gives
// Conflict.
base::ErrorKind kindOfReason(std::string_view reason, unsigned code) {
    if (reason == "NotFound") return base::ErrorKind::NotFound;
    if (reason == "AlreadyExists") return base::ErrorKind::AlreadyExists;
    if (reason == "Conflict") return base::ErrorKind::Conflict;
    if (reason == "Forbidden") return base::ErrorKind::Forbidden;
    if (reason == "Unauthorized") return base::ErrorKind::Unauthorized;
    if (reason == "Invalid") return base::ErrorKind::Invalid;
    if (reason == "ServiceUnavailable") return base::ErrorKind::Unavailable;
    if (reason == "Expired" || reason == "Gone") return base::ErrorKind::Expired;
    if (reason == "NotAcceptable") return base::ErrorKind::NotAcceptable;
    if (reason == "MethodNotAllowed") return base::ErrorKind::MethodNotAllowed;
    switch (code) {
        case 404:
            return base::ErrorKind::NotFound;
        case 409:
            return base::ErrorKind::Conflict;
        case 403:
            return base::ErrorKind::Forbidden;
        case 401:
            return base::ErrorKind::Unauthorized;
        case 422:
            return base::ErrorKind::Invalid;
        case 410:
            return base::ErrorKind::Expired;
        case 405:
            return base::ErrorKind::MethodNotAllowed;
        case 406:
            return base::ErrorKind::NotAcceptable;
        case 503:
            return base::ErrorKind::Unavailable;
        // Codes without a kind of their own, such as 429, 500 and 504, end here.
        default:
            return base::ErrorKind::Other;
    }
}

// Returns nothing for a usable name. "." and ".." need a check because escaping leaves dots as
// they are, and a path segment of that form means the current or parent level. Only the whole name
// counts, so "..a" passes. An empty name passes as well; callers handle that case first.
std::optional<base::Error> checkSegment(std::string_view name, std::string_view what) {
    const char* why = nullptr;
    if (name == ".")
        why = "may not be '.'";
    else if (name == "..")
        why = "may not be '..'";
    else if (name.find('/') != std::string_view::npos)
        why = "may not contain '/'";
    else if (name.find('%') != std::string_view::npos)
        why = "may not contain '%'";
    if (why == nullptr) return std::nullopt;
    return base::Error("invalid " + std::string(what) + " " + base::quote(name) + ": [" + why + "]",
                       base::ErrorKind::Invalid);
}

// A '/' becomes %2F, so the result is always a single segment.
std::string escapeSegment(std::string_view segment) {
    return percentEncode(segment, false);
}

// An empty query gives an empty string, so callers can append the result without a check. The pair
// labelSelector and "a=b c" gives "?labelSelector=a%3Db+c".
std::string encodeQuery(const Query& query) {
    std::string out;
    for (const auto& [k, v] : query) {
        out.push_back(out.empty() ? '?' : '&');
        out += percentEncode(k, true);
        out.push_back('=');
        out += percentEncode(v, true);
    }
    return out;
}

// Puts a backslash before the characters that have a meaning in a field selector: "a,b=c" becomes
// "a\,b\=c". The result is not yet URL-encoded; encodeQuery does that for the whole selector.
std::string escapeFieldSelectorValue(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == ',' || c == '=') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Group "apps", version "v1", namespace "default", resource "deployments", name "web" and
// subresource "scale" give "/apis/apps/v1/namespaces/default/deployments/web/scale"; the empty
// core group gives "/api/v1/...". Without a namespace the path is not limited to one, and without
// a name it is the collection's. Only ns and name are checked and escaped; the other parts go in
// as they are.
base::Result<std::string> resourcePath(const GroupVersionResource& gvr, std::string_view ns,
                                       std::string_view name, std::string_view subresource) {
    std::string p =
        gvr.group.empty() ? "/api/" + gvr.version : "/apis/" + gvr.group + "/" + gvr.version;
    if (!ns.empty()) {
        if (auto e = checkSegment(ns, "namespace")) return *e;
        p += "/namespaces/" + escapeSegment(ns);
    }
    p += "/" + gvr.resource;
    if (!name.empty()) {
        if (auto e = checkSegment(name, "resource name")) return *e;
        p += "/" + escapeSegment(name);
    }
    if (!subresource.empty()) p += "/" + std::string(subresource);
    return p;
}

// resourcePath takes an empty name for the whole collection, so a call meant for one object needs
// this error before it builds a path.
base::Error emptyName() {
    return base::Error("resource name may not be empty", base::ErrorKind::Invalid);
}

// Uses the body only if it parses as an object of kind "Status"; any other body, such as a proxy's
// HTML page, leads to the generic text for the HTTP status.
base::Error statusError(unsigned status, std::string_view body) {
    json::error_code ec;
    json::value v = json::parse(body, ec);
    if (!ec && v.is_object()) {
        const auto& o = v.get_object();
        auto str = [&](std::string_view k) -> std::string {
            auto* x = o.if_contains(k);
            // A missing field and one of another type both read as empty, so a malformed Status
            // still gives an error with a message.
            return x && x->is_string() ? std::string(x->get_string()) : std::string();
        };
        if (str("kind") == "Status") {
            unsigned code = status;
            // A positive code in the Status overrides the HTTP status; zero, negative or
            // non-integer values are ignored.
            if (auto* c = o.if_contains("code"); c && c->is_int64() && c->get_int64() > 0)
                code = static_cast<unsigned>(c->get_int64());
            std::string msg = str("message");
            // The body is left out here, or the Status's raw JSON would be quoted in the message
            // of a 500.
            if (msg.empty()) msg = genericMessage(code, {});
            const base::ErrorKind kind = kindOfReason(str("reason"), code);
            return base::Error(kind == base::ErrorKind::Unauthorized ? loggedIn(msg) : msg, kind);
        }
    }
    // Without a Status the kind comes from the code alone. A plain 401 reads "You must be logged
    // in to the server (Unauthorized)".
    const base::ErrorKind kind = kindOfReason({}, status);
    std::string msg = genericMessage(status, body);
    return base::Error(kind == base::ErrorKind::Unauthorized ? loggedIn(msg) : msg, kind);
}

base::Result<Client> Client::create(const RestConfig& cfg) {
    auto t = Transport::create(cfg);
    if (!t) return t.error();
    return Client(std::move(t).value());
}

base::Result<Client> Client::fromKubeconfig(const std::string& path) {
    auto cfg = loadKubeconfig(path);
    if (!cfg) return cfg.error();
    return create(*cfg);
}

// Fails only when the transfer does. A 404 is a normal Response here, so callers must look at the
// status themselves or go through checked.
base::Result<Response> Client::send(const base::Context& ctx, http::verb method,
                                    const std::string& path, const Query& query,
                                    const std::string& body, const std::string& accept) const {
    Request req;
    req.method = method;
    req.path = path + encodeQuery(query);
    req.body = body;
    req.accept = accept;
    // Without a body no content type is set, as for a GET or a DELETE without options.
    if (!body.empty()) req.contentType = "application/json";
    Response resp;
    auto status = m_transport->perform(
        ctx, req,
        [&](unsigned code, const http::fields& h) {
            resp.status = code;
            if (auto it = h.find(http::field::content_type); it != h.end())
                resp.contentType = std::string(it->value());
        },
        [&](std::string_view data) {
            // The body arrives in pieces and is gathered whole in memory.
            resp.body.append(data);
            return base::ok();
        });
    if (!status) return status.error();
    return resp;
}

// Adds the likely cause to a 401 when the transport held the credentials back, since the server's
// answer can't tell that none were sent. The kind stays the same, so callers that test for
// Unauthorized see no difference.
base::Error refusalOf(const Transport& t, unsigned status, std::string_view body) {
    base::Error refused = statusError(status, body);
    if (status != 401 || !t.credentialsWithheld()) return refused;
    const ServerURL& url = t.url();
    return base::Error(refused.text() + ": credentials are not sent over plain http to " +
                           url.scheme + "://" + url.hostPort(),
                       refused.kind());
}

base::Error Client::refusal(unsigned status, std::string_view body) const {
    return refusalOf(*m_transport, status, body);
}

namespace {
// A failed transfer passes through unchanged; otherwise a status outside 2xx becomes an error made
// from the body.
base::Result<Response> checked(const Client& client, base::Result<Response> r) {
    if (!r) return r;
    if (!isSuccess(r->status)) return client.refusal(r->status, r->body);
    return r;
}
}  // namespace

base::Result<Response> Client::get(const base::Context& ctx, const std::string& path,
                                   const Query& query) const {
    return checked(*this, send(ctx, http::verb::get, path, query, {}));
}

base::Result<Response> Client::post(const base::Context& ctx, const std::string& path,
                                    const Query& query, const std::string& body) const {
    return checked(*this, send(ctx, http::verb::post, path, query, body));
}

base::Result<Response> Client::put(const base::Context& ctx, const std::string& path,
                                   const Query& query, const std::string& body) const {
    return checked(*this, send(ctx, http::verb::put, path, query, body));
}

base::Result<Response> Client::del(const base::Context& ctx, const std::string& path,
                                   const Query& query, const std::string& body) const {
    return checked(*this, send(ctx, http::verb::delete_, path, query, body));
}

namespace {

// JsonAnswer parses a 2xx body as it arrives and keeps the start of any other body for the
// Status error.
class JsonAnswer final {
  public:
    // One arena for the whole document: items are freed together with the list.
    explicit JsonAnswer(const Client& client)
        : m_client(client), m_parser(json::make_shared_resource<json::monotonic_resource>()) {}
    // A read that keeps little, or hands items on, frees each item as soon as it is read.
    JsonAnswer(const Client& client, const base::JsonReadOptions& read, std::string decodePrefix)
        : m_client(client), m_parser({}, read), m_prefix(std::move(decodePrefix)) {}

    // Must come before the first data call: m_code starts at 0, which is no success, and the body
    // would be kept as an error text instead of parsed.
    void head(unsigned code) { m_code = code; }
    base::Status data(std::string_view data) {
        if (!isSuccess(m_code)) {
            // The size is tested before the append, so the last piece may go past the limit: at
            // 1048575 bytes, a piece of 16384 still goes in whole. Later pieces are dropped, yet
            // the answer is ok, so that a long error body doesn't turn into a transfer error.
            if (m_errorBody.size() < kMaxErrorBody) m_errorBody.append(data);
            return base::ok();
        }
        // The prefix is added here because finish returns a transfer's error without one.
        if (auto st = m_parser.write(data); !st) return base::Error::wrap(m_prefix, st.error());
        return base::ok();
    }
    // finish returns the document, the transfer's error or the Status error.
    base::Result<json::value> finish(const base::Result<unsigned>& transfer) {
        // The order matters: a broken transfer leaves a partial document, which would otherwise be
        // reported as bad JSON, and a refused request has given the parser nothing at all.
        if (!transfer) return transfer.error();
        if (!isSuccess(m_code)) return m_client.refusal(m_code, m_errorBody);
        auto v = m_parser.finish();
        if (!v) return base::Error::wrap(m_prefix, v.error());
        return std::move(*v);
    }

  private:
    // Held by reference, so the Client must outlive the answer; the methods below keep answers as
    // locals for the length of a call.
    const Client& m_client;
    base::JsonParser m_parser;
    std::string m_prefix = "decode response: ";
    unsigned m_code = 0;
    std::string m_errorBody;
};

}  // namespace

base::Result<json::value> Client::getJson(const base::Context& ctx, const std::string& path,
                                          const Query& query) const {
    Request req;
    req.path = path + encodeQuery(query);
    // Parses the complete document into one arena, which suits a result that is kept as a whole.
    JsonAnswer answer(*this);
    auto status = m_transport->perform(
        ctx, req, [&](unsigned c, const http::fields&) { answer.head(c); },
        [&](std::string_view data) { return answer.data(data); });
    return answer.finish(status);
}

base::Result<json::value> Client::getJsonRead(const base::Context& ctx, const std::string& path,
                                              const Query& query, const base::JsonReadOptions& read,
                                              const std::string& accept,
                                              const std::string& decodePrefix) const {
    Request req;
    req.path = path + encodeQuery(query);
    req.accept = accept;
    // Unlike getJson, this uses the parser without an arena, so values that read doesn't keep give
    // their memory back during the transfer.
    JsonAnswer answer(*this, read, decodePrefix);
    auto status = m_transport->perform(
        ctx, req, [&](unsigned c, const http::fields&) { answer.head(c); },
        [&](std::string_view data) { return answer.data(data); });
    return answer.finish(status);
}

void Client::getJsonEach(
    const base::Context& ctx, const std::vector<std::string>& paths,
    const std::function<void(size_t i, base::Result<json::value> doc)>& onDoc) const {
    // A null keep selects the parser that retains whole documents.
    getJsonEach(ctx, paths, "application/json", nullptr, onDoc);
}

void Client::getJsonEach(
    const base::Context& ctx, const std::vector<std::string>& paths, const std::string& accept,
    const base::JsonFields* keep,
    const std::function<void(size_t i, base::Result<json::value> doc)>& onDoc) const {
    // The paths are used as given: they must already be encoded and carry their query, if any.
    std::vector<Request> reqs(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        reqs[i].path = paths[i];
        reqs[i].accept = accept;
    }
    // Each parser goes as soon as its document is handed on.
    std::vector<std::unique_ptr<JsonAnswer>> answers(paths.size());
    // The parsers are made up front, one for each path, because the callbacks find theirs by
    // index. keep is passed on as a pointer and must stay valid until the call returns.
    for (auto& a : answers)
        a = keep != nullptr ? std::make_unique<JsonAnswer>(*this, base::JsonReadOptions{keep},
                                                           "decode response: ")
                            : std::make_unique<JsonAnswer>(*this);
    m_transport->pipeline(
        ctx, reqs, [&](size_t i, unsigned c, const http::fields&) { answers[i]->head(c); },
        [&](size_t i, std::string_view data) { return answers[i]->data(data); },
        [&](size_t i, base::Result<unsigned> status) {
            auto doc = answers[i]->finish(status);
            // The order saves memory: the parser is gone before onDoc runs, however long that
            // takes. The document survives it, as a JSON value shares ownership of the arena it
            // was built in.
            answers[i].reset();
            onDoc(i, std::move(doc));
        });
}

// The results are in the order of paths. A status outside 2xx is not an error here, unlike in
// getJsonEach: the caller gets the Response and must check it.
std::vector<base::Result<Response>> Client::getEach(const base::Context& ctx,
                                                    const std::vector<std::string>& paths,
                                                    const std::string& accept) const {
    std::vector<Request> reqs(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        reqs[i].path = paths[i];
        reqs[i].accept = accept;
    }
    std::vector<Response> answers(paths.size());
    // Each slot starts as an error, so a request whose end is never reported can't pass for an
    // empty answer.
    std::vector<base::Result<Response>> out(paths.size(), base::Error("no answer"));
    m_transport->pipeline(
        ctx, reqs,
        [&](size_t i, unsigned code, const http::fields& h) {
            answers[i].status = code;
            if (auto it = h.find(http::field::content_type); it != h.end())
                answers[i].contentType = std::string(it->value());
        },
        [&](size_t i, std::string_view data) {
            answers[i].body.append(data);
            return base::ok();
        },
        [&](size_t i, base::Result<unsigned> status) {
            // An answer is moved out only when its transfer is complete; on failure the part
            // received so far is not returned.
            if (status)
                out[i] = std::move(answers[i]);
            else
                out[i] = status.error();
        });
    return out;
}

base::Result<std::string> Client::rawGet(const base::Context& ctx,
                                         const std::string& apiPath) const {
    // Adds a missing leading slash: "version" becomes "/version" and an empty path "/". The rest
    // is sent unchanged, so a query may be part of apiPath.
    std::string path = apiPath.empty() || apiPath.front() != '/' ? "/" + apiPath : apiPath;
    // Prefers JSON but accepts any type, since some endpoints answer in plain text.
    auto r = checked(*this, send(ctx, http::verb::get, path, {}, {}, "application/json, */*"));
    if (!r) return r.error();
    return std::move(r->body);
}

}  // namespace kubeclient
