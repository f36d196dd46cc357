// The deferred kind-to-resource mapper.
#include "kubeclient/mapper.h"

#include <algorithm>
#include <set>

#include "base/textfmt.h"

namespace kubeclient {

// The caller holds m_mu. After an error m_loaded stays false and the older groups and entries are
// untouched, so the next request tries again.
base::Status DeferredDiscoveryRESTMapper::load(const base::Context& ctx) {
    if (m_loaded) return base::ok();
    DiscoveryResult d = m_discovery->serverGroupsAndResources(ctx);
    if (!d.usable()) return *d.error;
    m_groups = std::move(d.groups);
    m_entries.clear();
    for (const auto& list : d.lists) {
        auto gv = parseGroupVersion(list.groupVersion);
        if (!gv) continue;
        for (const auto& r : list.resources) {
            // A name with a slash is a subresource, such as "deployments/scale"; its kind must not
            // map to it as if it were a resource of its own.
            if (r.name.find('/') != std::string::npos || r.kind.empty()) continue;
            m_entries.push_back({gv->first, gv->second, r.name, r.kind, r.namespaced});
        }
    }
    m_loaded = true;
    return base::ok();
}

std::optional<RESTMapping> DeferredDiscoveryRESTMapper::find(
    const std::string& group, const std::string& kind,
    const std::vector<std::string>& versions) const {
    std::vector<std::string> order;
    for (const auto& v : versions)
        if (!v.empty()) order.push_back(v);
    // No version was asked for, so the group's own order is used: with v1 and v2 served and v2
    // preferred, it is v2, v1.
    if (order.empty()) {
        for (const auto& g : m_groups) {
            if (g.name != group) continue;
            if (!g.preferredVersion.empty()) order.push_back(g.preferredVersion);
            for (const auto& v : g.versions)
                if (v != g.preferredVersion) order.push_back(v);
        }
        // Resources of a group that discovery listed without group information.
        for (const auto& e : m_entries)
            if (e.group == group && std::find(order.begin(), order.end(), e.version) == order.end())
                order.push_back(e.version);
    }
    // Versions form the outer loop, so an earlier version wins even if discovery listed its entry
    // later.
    for (const auto& v : order) {
        for (const auto& e : m_entries) {
            if (e.group == group && e.version == v && e.kind == kind)
                return RESTMapping{
                    {e.group, e.version, e.resource}, e.kind, e.namespaced ? "namespace" : "root"};
        }
    }
    return std::nullopt;
}

base::Result<RESTMapping> DeferredDiscoveryRESTMapper::restMapping(
    const base::Context& ctx, const std::string& group, const std::string& kind,
    const std::vector<std::string>& versions) {
    std::lock_guard lock(m_mu);
    // Two passes at most: a kind added since the last read misses in the first, and the second
    // looks in newly read discovery. The lock is held throughout, so concurrent callers wait.
    for (int pass = 0; pass < 2; ++pass) {
        auto st = load(ctx);
        if (!st) return st.error();
        if (auto m = find(group, kind, versions)) return *m;
        if (pass > 0 || m_discovery->fresh()) break;
        // Both steps are needed: without invalidate the source may answer from its cache again,
        // and without clearing m_loaded load() would return at once.
        m_discovery->invalidate();
        m_loaded = false;
    }
    // The set sorts and drops repeats, so "v1", "" and "v1" in group apps leave only "apps/v1" and
    // give the single-version message.
    std::set<std::string> searched;
    for (const auto& v : versions)
        if (!v.empty()) searched.insert(group.empty() ? v : group + "/" + v);
    if (searched.empty())
        return base::Error(
            "no matches for kind " + base::quote(kind) + " in group " + base::quote(group),
            base::ErrorKind::NotFound);
    if (searched.size() == 1)
        return base::Error("no matches for kind " + base::quote(kind) + " in version " +
                               base::quote(*searched.begin()),
                           base::ErrorKind::NotFound);
    std::string list = "[";
    for (const auto& s : searched) list += (list.size() > 1 ? " " : "") + base::quote(s);
    return base::Error("no matches for kind " + base::quote(kind) + " in versions " + list + "]",
                       base::ErrorKind::NotFound);
}

// The old entries stay in memory, but with m_loaded false load() replaces them before find() looks
// at them.
void DeferredDiscoveryRESTMapper::reset() {
    std::lock_guard lock(m_mu);
    m_loaded = false;
    m_discovery->invalidate();
}

}  // namespace kubeclient
