// REST requests to the API server: paths from checked segments, encoded queries, JSON bodies and
// Status errors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "kubeclient/kubeconfig.h"
#include "kubeclient/transport.h"

namespace kubeclient {

// Query is an ordered list of query parameters; a key may repeat ("command").
using Query = std::vector<std::pair<std::string, std::string>>;

// Response is a whole answer of the server.
struct Response {
    unsigned status = 0;
    std::string contentType;
    std::string body;
};

// GroupVersionResource names an API resource; group is empty for the core API.
struct GroupVersionResource {
    std::string group;
    std::string version;
    std::string resource;

    // groupVersion returns "v1" or "apps/v1".
    std::string groupVersion() const { return group.empty() ? version : group + "/" + version; }
    bool operator==(const GroupVersionResource&) const = default;
};

// Client sends requests over the connection settings of one kubeconfig. Cheap to copy; copies
// share their connections. Thread-safe.
class Client final {
  public:
    // create prepares a client for cfg; fails on a bad server URL or TLS material.
    static base::Result<Client> create(const RestConfig& cfg);
    // fromKubeconfig loads the kubeconfig at path (its current context) and creates a client.
    static base::Result<Client> fromKubeconfig(const std::string& path);

    // get, post, put and del send one request and return the 2xx answer; any other status is
    // an error made by statusError. path is encoded (see resourcePath); query values are encoded
    // here. A body is sent as JSON.
    base::Result<Response> get(const base::Context& ctx, const std::string& path,
                               const Query& query = {}) const;
    base::Result<Response> post(const base::Context& ctx, const std::string& path,
                                const Query& query, const std::string& body) const;
    base::Result<Response> put(const base::Context& ctx, const std::string& path,
                               const Query& query, const std::string& body) const;
    base::Result<Response> del(const base::Context& ctx, const std::string& path,
                               const Query& query, const std::string& body) const;

    // getJson GETs path and parses the body as it arrives (no copy of the whole text is kept).
    base::Result<base::json::value> getJson(const base::Context& ctx, const std::string& path,
                                            const Query& query = {}) const;

    // getJsonRead is getJson reading the body with read's options (members kept, list items
    // handed on as they arrive) into values on the default heap. A body that does not parse
    // fails with decodePrefix before the parser's error.
    base::Result<base::json::value> getJsonRead(
        const base::Context& ctx, const std::string& path, const Query& query,
        const base::JsonReadOptions& read, const std::string& accept = "application/json",
        const std::string& decodePrefix = "decode response: ") const;

    // getJsonEach GETs every path (encoded, with its query) on one connection without waiting
    // for each answer (Transport::pipeline), parses each body as getJson does and hands
    // document i to onDoc(i, ...) once it is complete, in the order of paths.
    void getJsonEach(
        const base::Context& ctx, const std::vector<std::string>& paths,
        const std::function<void(size_t i, base::Result<base::json::value> doc)>& onDoc) const;
    // This form sends accept with every request and, with keep set, keeps only those members of
    // each document (the rest is skipped as it arrives).
    void getJsonEach(
        const base::Context& ctx, const std::vector<std::string>& paths, const std::string& accept,
        const base::JsonFields* keep,
        const std::function<void(size_t i, base::Result<base::json::value> doc)>& onDoc) const;

    // getEach GETs every path (encoded, with its query) with Accept accept on one connection
    // without waiting for each answer (Transport::pipeline); answer i comes back at i, with any
    // status, as from send.
    std::vector<base::Result<Response>> getEach(const base::Context& ctx,
                                                const std::vector<std::string>& paths,
                                                const std::string& accept) const;

    // rawGet GETs an API path as given ("/apis/metrics.k8s.io/v1beta1/nodes", a query allowed)
    // and returns the body; non-2xx answers fail like get.
    base::Result<std::string> rawGet(const base::Context& ctx, const std::string& apiPath) const;

    // send is the general form: method, path, query, body and Accept; all statuses come back.
    base::Result<Response> send(const base::Context& ctx, http::verb method,
                                const std::string& path, const Query& query,
                                const std::string& body,
                                const std::string& accept = "application/json") const;

    // refusal turns a non-2xx answer into its error (statusError). A refused credential of a
    // plain http server, to which create sent none, says why: "<text>: credentials are not sent
    // over plain http to <scheme>://<host:port>".
    base::Error refusal(unsigned status, std::string_view body) const;

    const RestConfig& config() const { return m_transport->config(); }
    Transport& transport() const { return *m_transport; }

  private:
    explicit Client(std::shared_ptr<Transport> t) : m_transport(std::move(t)) {}
    std::shared_ptr<Transport> m_transport;
};

// checkSegment returns an error when name cannot be one path segment ("." , "..", "/" or "%").
// what is "resource name" or "namespace".
std::optional<base::Error> checkSegment(std::string_view name, std::string_view what);

// escapeSegment percent-encodes one path segment.
std::string escapeSegment(std::string_view segment);

// encodeQuery returns "?k=v&..." with keys and values percent-encoded, or "" for no parameters.
std::string encodeQuery(const Query& query);

// escapeFieldSelectorValue escapes "\", "," and "=" in a field selector value.
std::string escapeFieldSelectorValue(std::string_view value);

// resourcePath returns "/api/v1[/namespaces/{ns}]/{resource}[/{name}[/{subresource}]]" (or
// "/apis/{group}/{version}/..."), with namespace and name checked and encoded. An empty ns
// leaves out the namespace; an empty name gives the collection. Fails with the checkSegment
// errors.
base::Result<std::string> resourcePath(const GroupVersionResource& gvr, std::string_view ns,
                                       std::string_view name, std::string_view subresource = {});

// emptyName is the error of an operation on a named object given no name: "resource name may
// not be empty" (kind Invalid).
base::Error emptyName();

// statusError turns a non-2xx answer into an error: the Status message with its reason as the
// kind, or the standard texts per code when the body holds no Status. A refused credential
// (Unauthorized) reads "You must be logged in to the server (<message>)", as kubectl prints it.
base::Error statusError(unsigned status, std::string_view body);

// refusalOf is statusError of an answer t received, with the reason a refused credential of a
// plain http server got none (see Client::refusal).
base::Error refusalOf(const Transport& t, unsigned status, std::string_view body);

// kindOfReason returns the error kind of a Status reason ("NotFound", "Expired", ...), else of
// its HTTP code.
base::ErrorKind kindOfReason(std::string_view reason, unsigned code);

}  // namespace kubeclient
