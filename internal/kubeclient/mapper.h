// A deferred kind-to-resource mapper: reads discovery at its first mapping request.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "kubeclient/discovery.h"
#include "kubeclient/rest.h"

namespace kubeclient {

// CachedDiscovery is a discovery source that may cache; fresh tells whether what it answers is
// new enough that a failed lookup is final, invalidate drops what it holds.
class CachedDiscovery {
  public:
    virtual ~CachedDiscovery() = default;
    virtual DiscoveryResult serverGroupsAndResources(const base::Context& ctx) = 0;
    virtual bool fresh() const = 0;
    virtual void invalidate() = 0;
};

// RESTMapping is the resource of a kind and its scope ("namespace" or "root").
struct RESTMapping {
    GroupVersionResource resource;
    std::string kind;
    std::string scopeName;
};

// DeferredDiscoveryRESTMapper maps group and kind to a resource over a CachedDiscovery.
class DeferredDiscoveryRESTMapper final {
  public:
    explicit DeferredDiscoveryRESTMapper(std::shared_ptr<CachedDiscovery> discovery)
        : m_discovery(std::move(discovery)) {}

    // restMapping returns the mapping of group and kind in the first of versions that serves it
    // (no versions, or only empty ones: the group's preferred version, then the others). Fails
    // with the discovery error (a partial failure is tolerated) or, kind NotFound,
    // "no matches for kind \"K\" in version \"g/v\"" / "... in group \"g\"". When nothing
    // matches and the source is not fresh, it is invalidated and read once more.
    base::Result<RESTMapping> restMapping(const base::Context& ctx, const std::string& group,
                                          const std::string& kind,
                                          const std::vector<std::string>& versions = {});

    // reset forgets what was read, so the next request reads discovery again.
    void reset();

  private:
    struct Entry {
        std::string group, version, resource, kind;
        bool namespaced = false;
    };
    base::Status load(const base::Context& ctx);
    std::optional<RESTMapping> find(const std::string& group, const std::string& kind,
                                    const std::vector<std::string>& versions) const;

    std::shared_ptr<CachedDiscovery> m_discovery;
    std::mutex m_mu;
    bool m_loaded = false;
    std::vector<APIGroup> m_groups;
    std::vector<Entry> m_entries;
};

}  // namespace kubeclient
