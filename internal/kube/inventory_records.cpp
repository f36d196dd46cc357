// Cost sums, certificate expiry, RBAC subjects with their rules, and CRD fields.
#include "kube/inventory_records.h"

#include <cmath>
#include <map>

#include "kube/object_fields.h"
#include "kube/quantity.h"

namespace kube {

namespace json = base::json;

namespace {

// Builds cost, certificate, RBAC and CRD records from JSON objects already read. The record
// functions do not depend on one another; they share small helpers that turn quantities into cores
// and GiB and JSON arrays into string lists. rbacBindingsFrom has an order to keep: it files role
// rules under text keys first, then resolves each binding against them. A nullptr list is skipped
// and adds nothing to the result.
constexpr double kGiB = 1.0 / 1073741824.0;  // 2^-30

// The cast comes before the division, so 250m gives 0.25 and not 0.
double cores(const std::string& q) {
    return static_cast<double>(milliOrZero(q)) / 1000.0;
}
// For 512Mi this is 536870912 * 2^-30 = 0.5.
double gib(const std::string& q) {
    return static_cast<double>(valueOrZero(q)) * kGiB;
}

std::vector<std::string> stringList(const json::object& o, std::string_view key) {
    std::vector<std::string> out;
    auto it = o.find(key);
    if (it == o.end() || !it->value().is_array()) return out;
    for (const json::value& v : it->value().get_array()) {
        // An entry that is not a string becomes an empty one, so the list keeps its length and
        // positions.
        out.push_back(v.is_string() ? std::string(v.get_string()) : std::string());
    }
    return out;
}

std::vector<RBACRule> rulesOf(const json::object& role) {
    std::vector<RBACRule> rules;
    if (const json::array* arr = nestedArray(role, {"rules"})) {
        for (const json::value& v : *arr) {
            const json::object& r = objectOrEmpty(v);
            // Filled by position; all three are string lists, so a swap would still compile.
            rules.push_back(
                {stringList(r, "verbs"), stringList(r, "resources"), stringList(r, "apiGroups")});
        }
    }
    return rules;
}

}  // namespace

CostEstimate costEstimateFrom(const json::array* nodes, const json::array* pods,
                              const json::array* pvcs) {
    CostEstimate e;
    if (nodes != nullptr) {
        e.Nodes = static_cast<std::int64_t>(nodes->size());
        for (const json::value& v : *nodes) {
            const json::object& n = objectOrEmpty(v);
            // Node capacity here and container requests below go into the same running totals.
            e.CPU_cores += cores(nestedString(n, {"status", "capacity", "cpu"}));
            e.Memory_GiB += gib(nestedString(n, {"status", "capacity", "memory"}));
        }
    }
    if (pods != nullptr) {
        for (const json::value& v : *pods) {
            const json::array* cs = nestedArray(objectOrEmpty(v), {"spec", "containers"});
            if (cs == nullptr) continue;
            for (const json::value& c : *cs) {
                const json::object& co = objectOrEmpty(c);
                e.CPU_cores += cores(nestedString(co, {"resources", "requests", "cpu"}));
                e.Memory_GiB += gib(nestedString(co, {"resources", "requests", "memory"}));
            }
        }
    }
    if (pvcs != nullptr) {
        for (const json::value& v : *pvcs) {
            e.Storage_GiB +=
                gib(nestedString(objectOrEmpty(v), {"spec", "resources", "requests", "storage"}));
        }
    }
    const double cpuCost = 20 * e.CPU_cores;
    const double memCost = 3 * e.Memory_GiB;
    const double sum = memCost + cpuCost;
    // For 4 cores, 16 GiB and 100 GiB of storage: 80 + 48 + 10 = 138. Regrouping the additions may
    // change the last digits, because floating-point sums depend on order.
    e.MonthlyUSD = 0.1 * e.Storage_GiB + sum;
    return e;
}

CertInfo certInfoFrom(const json::object& cert, base::Timestamp now) {
    CertInfo c;
    c.Name = nestedString(cert, {"metadata", "name"});
    c.Namespace = nestedString(cert, {"metadata", "namespace"});
    c.Issuer = nestedString(cert, {"spec", "issuerRef", "name"});
    if (const json::array* conds = nestedArray(cert, {"status", "conditions"})) {
        for (const json::value& v : *conds) {
            const json::object* co = v.if_object();
            if (co == nullptr || nestedString(*co, {"type"}) != "Ready") continue;
            const std::string status = nestedString(*co, {"status"});
            // A status other than True or False, such as Unknown, is passed on as it stands.
            c.Ready = status == "True" ? "Ready" : status == "False" ? "NotReady" : status;
            break;
        }
    }
    c.NotAfter = nestedString(cert, {"status", "notAfter"});
    if (auto t = base::parseRFC3339(c.NotAfter)) {
        const double hours = std::chrono::duration<double, std::ratio<3600>>(*t - now).count();
        // Truncation goes towards zero: 36 hours left give 1, and 12 hours past expiry give 0, not
        // -1. When the date does not parse, the text is still kept in NotAfter and DaysLeft is not
        // set here.
        c.DaysLeft = static_cast<std::int64_t>(std::trunc(hours / 24));
    }
    return c;
}

std::vector<RBACBinding> rbacBindingsFrom(const json::array* roles, const json::array* clusterRoles,
                                          const json::array* roleBindings,
                                          const json::array* clusterRoleBindings) {
    std::map<std::string, std::vector<RBACRule>> filed;
    if (roles != nullptr) {
        for (const json::value& v : *roles) {
            const json::object& r = objectOrEmpty(v);
            // The kind prefix keeps a Role and a ClusterRole of the same name apart. A Role named
            // reader in dev is filed as Role:dev:reader; a second one with the same key replaces
            // the first.
            filed["Role:" + nestedString(r, {"metadata", "namespace"}) + ":" +
                  nestedString(r, {"metadata", "name"})] = rulesOf(r);
        }
    }
    if (clusterRoles != nullptr) {
        for (const json::value& v : *clusterRoles) {
            const json::object& r = objectOrEmpty(v);
            // The namespace place stays empty, and the lookup below must build the same key.
            filed["ClusterRole::" + nestedString(r, {"metadata", "name"})] = rulesOf(r);
        }
    }
    auto rulesFor = [&](const std::string& key) {
        auto it = filed.find(key);
        // find, unlike operator[], adds no entry for an unknown role; its binding is still listed,
        // with no rules.
        return it == filed.end() ? std::vector<RBACRule>{} : it->second;
    };

    std::vector<RBACBinding> out;
    auto addSubjects = [&](const json::object& b, const std::string& bindingNs, bool clusterWide) {
        const std::string roleKind = nestedString(b, {"roleRef", "kind"});
        const std::string roleName = nestedString(b, {"roleRef", "name"});
        const json::array* subjects = nestedArray(b, {"subjects"});
        if (subjects == nullptr || subjects->empty()) return;
        // A RoleBinding may point to a ClusterRole: view bound in dev takes its rules from
        // ClusterRole::view, while the record keeps dev as the binding's namespace.
        const std::vector<RBACRule> rules = (clusterWide || roleKind == "ClusterRole")
                                                ? rulesFor("ClusterRole::" + roleName)
                                                : rulesFor("Role:" + bindingNs + ":" + roleName);
        for (const json::value& s : *subjects) {
            const json::object& so = objectOrEmpty(s);
            out.push_back({nestedString(so, {"kind"}), nestedString(so, {"name"}),
                           nestedString(so, {"namespace"}), roleKind, roleName, bindingNs, rules});
        }
    };
    if (roleBindings != nullptr) {
        for (const json::value& v : *roleBindings) {
            const json::object& b = objectOrEmpty(v);
            addSubjects(b, nestedString(b, {"metadata", "namespace"}), false);
        }
    }
    if (clusterRoleBindings != nullptr) {
        for (const json::value& v : *clusterRoleBindings) {
            addSubjects(objectOrEmpty(v), "", true);
        }
    }
    return out;
}

CRDInfo crdInfoFrom(const json::object& crd) {
    CRDInfo c;
    c.Name = nestedString(crd, {"metadata", "name"});
    c.Group = nestedString(crd, {"spec", "group"});
    c.Scope = nestedString(crd, {"spec", "scope"});
    if (const json::array* vs = nestedArray(crd, {"spec", "versions"})) {
        for (const json::value& v : *vs) {
            const json::object* vo = v.if_object();
            if (vo == nullptr) continue;
            auto it = vo->find("name");
            // A version without a string name is left out, where stringList would keep an empty
            // entry.
            if (it == vo->end() || !it->value().is_string()) continue;
            c.Versions.emplace_back(it->value().get_string());
        }
    }
    return c;
}

std::string crdPluralName(const std::string& name) {
    // For volumes.longhorn.io this gives volumes. Without a dot, find returns npos and the whole
    // name comes back.
    return name.substr(0, name.find('.'));
}

}  // namespace kube
