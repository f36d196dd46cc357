// Helpers shared by the ClientGoService operations: connection settings per cluster id, resource
// resolution, kind mapping and manifest decoding.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "kube/service.h"
#include "kubeclient/discovery.h"
#include "kubeclient/kubeconfig.h"
#include "kubeclient/mapper.h"
#include "kubeclient/rest.h"

namespace kube {

// ResolvedResource is an API resource found for a name: group ("" = core), version, plural
// resource and whether its objects live in a namespace.
struct ResolvedResource {
    std::string group;
    std::string version;
    std::string resource;
    bool namespaced = false;

    kubeclient::GroupVersionResource gvr() const { return {group, version, resource}; }
    bool operator==(const ResolvedResource&) const = default;
};

// firstUnread returns the first failure among results that is not a refusal (refused); with
// every result failed, the first failure even when it is one (nothing at all could be read).
template <typename R>
std::optional<base::Error> firstUnread(std::initializer_list<const R*> results) {
    bool anyRead = false;
    for (const R* r : results) {
        if (*r) {
            anyRead = true;
            continue;
        }
        if (!refused(r->error())) return r->error();
    }
    if (!anyRead && results.size() > 0) return (*results.begin())->error();
    return std::nullopt;
}

// FallbackResource is one entry of the built-in table of common resources.
struct FallbackResource {
    kubeclient::GroupVersionResource gvr;
    bool namespaced = false;
};

// fallbackResources returns the built-in table (31 entries keyed by plural name).
const std::map<std::string, FallbackResource>& fallbackResources();

// ClusterConnection is what restConfig returns: the settings and the matching profile.
struct ClusterConnection {
    kubeclient::RestConfig config;
    ClusterProfile profile;
};

// restConfig resolves the profiles, picks the first whose ID equals clusterID and loads its
// kubeconfig. Fails with the resolver's error, "cluster not found: %s", "cluster %s missing
// kubeconfig path" (the profile's Name) or the kubeconfig load error, all unchanged.
base::Result<ClusterConnection> restConfig(const ProfileResolver& resolver,
                                           const base::Context& ctx, const std::string& clusterID);

// newClient creates the API client of one call from the settings; its error is returned as is.
base::Result<kubeclient::Client> newClient(const kubeclient::RestConfig& cfg);

// findGVR searches discovered lists in order for a resource whose plural, short or singular
// name equals name exactly; an empty name never matches.
std::optional<ResolvedResource> findGVR(const std::vector<kubeclient::APIResourceList>& lists,
                                        const std::string& name);

// fallbackGVR looks name up in the built-in table; fails with "resource not found: %s".
base::Result<ResolvedResource> fallbackGVR(const std::string& name);

// resolveGVR finds name through the server's preferred resources, then all groups and
// resources, then the built-in table. A discovery the server did not answer (a connection that
// failed, a time limit, an ended context) fails with its error; otherwise the only error is
// fallbackGVR's.
base::Result<ResolvedResource> resolveGVR(const base::Context& ctx,
                                          const kubeclient::Client& client,
                                          const std::string& name);

// discoveryRESTMapper returns a new deferred mapper over the discovery of the call's action
// (its own outside an action share): the preferred versions first, as resolveGVR reads them,
// and every version only for a kind not found there.
std::unique_ptr<kubeclient::DeferredDiscoveryRESTMapper> discoveryRESTMapper(
    const kubeclient::Client& client);

// resolveGVRForGVK maps group, version ("" = the mapper's choice) and kind to a resource with a
// new mapper (one discovery pass); the mapper's error (no match) is returned unchanged.
base::Result<ResolvedResource> resolveGVRForGVK(const base::Context& ctx,
                                                const kubeclient::Client& client,
                                                const std::string& group,
                                                const std::string& version,
                                                const std::string& kind);
// This form asks the caller's mapper, which reads discovery once for all its requests.
base::Result<ResolvedResource> resolveGVRForGVK(const base::Context& ctx,
                                                kubeclient::DeferredDiscoveryRESTMapper& mapper,
                                                const std::string& group,
                                                const std::string& version,
                                                const std::string& kind);

// decodeManifest reads one manifest document: JSON when it starts with "{", else the first YAML
// document (YAML 1.1 scalars; integers stay integers). Fails with the conversion error or when
// the document is not an object.
base::Result<base::json::object> decodeManifest(const std::string& bytes);

// expandUserPath trims path and expands a leading "~" or "~/" (base::ExpandUserPath).
std::string expandUserPath(const std::string& path);

// scopeNamespace returns where an addressed object lives: "" (cluster-wide) for a resource that
// is not namespaced or the type "namespaces", else ns or "default".
std::string scopeNamespace(const ResolvedResource& r, const std::string& type,
                           const std::string& ns);

// AddressedResource is where the objects of a typed resource are: the call's client, the
// resolved resource and the namespace to address (scopeNamespace).
struct AddressedResource {
    kubeclient::Client client;
    ResolvedResource resolved;
    std::string ns;
};

// addressResource creates the call's client and resolves type for objects in ns; fails with
// newClient's or resolveGVR's error unchanged.
base::Result<AddressedResource> addressResource(const base::Context& ctx,
                                                const kubeclient::RestConfig& cfg,
                                                const std::string& type, const std::string& ns);

// extractStatus returns the status word of obj for the resource type as the caller typed it.
std::string extractStatus(const std::string& resourceType, const base::json::object& obj);

}  // namespace kube
