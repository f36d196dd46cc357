// Discovery of the API groups, versions and resources a server offers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "kubeclient/rest.h"

namespace kubeclient {

// APIResource is one resource of a group version as discovery describes it.
struct APIResource {
    std::string name;  // plural; subresources hold a "/" ("pods/log")
    std::string singularName;
    std::string kind;
    bool namespaced = false;
    std::vector<std::string> verbs;
    std::vector<std::string> shortNames;
    std::vector<std::string> categories;
};

// APIResourceList is the resources of one group version ("v1", "apps/v1").
struct APIResourceList {
    std::string groupVersion;
    std::vector<APIResource> resources;
};

// APIGroup is one API group with its versions, the preferred one first.
struct APIGroup {
    std::string name;  // "" for the core API
    std::vector<std::string> versions;
    std::string preferredVersion;
};

// DiscoveryResult is what discovery found. error is set when something failed; partial tells
// that only some group versions failed (named in failedGroupVersions) and the rest is complete.
struct DiscoveryResult {
    std::vector<APIGroup> groups;
    std::vector<APIResourceList> lists;
    std::optional<base::Error> error;
    bool partial = false;
    std::vector<std::string> failedGroupVersions;
    // unanswered tells that the server gave no answer (a connection that failed, a time limit,
    // an ended context: error says which), not an answer with a failing status.
    bool unanswered = false;

    // usable reports whether the lists can be used: no error, or only a partial failure.
    bool usable() const { return !error || partial; }
};

// DiscoveryClient asks the server every time; nothing is cached.
class DiscoveryClient final {
  public:
    explicit DiscoveryClient(Client client) : m_client(std::move(client)) {}

    // serverGroups returns the API groups ("" for the core API first).
    base::Result<std::vector<APIGroup>> serverGroups(const base::Context& ctx) const;

    // serverResourcesForGroupVersion returns the resources of one group version.
    base::Result<APIResourceList> serverResourcesForGroupVersion(const base::Context& ctx,
                                                                 const std::string& gv) const;

    // serverPreferredResources returns the lists of the preferred version of every group, the
    // core API first. A group version that fails gives a partial result with the error
    // "unable to retrieve the complete list of server APIs: <gv>: <cause>, ...".
    DiscoveryResult serverPreferredResources(const base::Context& ctx) const;
    // This form also sets all to what serverGroupsAndResources would return when the server
    // answered with aggregated discovery, whose documents hold every version already; else it
    // leaves all empty.
    DiscoveryResult serverPreferredResources(const base::Context& ctx,
                                             std::optional<DiscoveryResult>& all) const;

    // serverGroupsAndResources returns the groups and the lists of every version of every group,
    // with partial results as above.
    DiscoveryResult serverGroupsAndResources(const base::Context& ctx) const;

    const Client& client() const { return m_client; }

  private:
    DiscoveryResult discover(const base::Context& ctx, bool preferredOnly,
                             std::optional<DiscoveryResult>* everyVersion = nullptr) const;
    Client m_client;
};

// parseGroupVersion splits "apps/v1" into group and version ("v1" is the core API); fails on an
// empty text or more than one "/".
base::Result<std::pair<std::string, std::string>> parseGroupVersion(std::string_view gv);

}  // namespace kubeclient
