// Case-insensitive substring matching of object names and labels.
#include "kube/search_match.h"

#include "base/textfmt.h"
#include "kube/object_fields.h"

namespace kube {

namespace json = base::json;

namespace {

// Folds only the label's side, so query must already be folded. Key and value are searched apart,
// so a query of "app=web" does not match key "app" with value "web".
bool labelMatches(const std::string& key, const std::string& value, const std::string& query) {
    return base::foldCase(key).find(query) != std::string::npos ||
           base::foldCase(value).find(query) != std::string::npos;
}

}  // namespace

// matchObjects relies on this folding and has no test for an empty query, which find would locate
// in every name.
std::string normaliseQuery(std::string_view query) {
    return base::foldCase(base::trimSpace(query));
}

bool matchObjects(const json::array& items, const std::string& kind, const std::string& query,
                  SearchMatches& out) {
    std::vector<SearchResult> object;
    for (const json::value& v : items) {
        const json::object* obj = v.if_object();
        if (obj == nullptr) continue;
        const std::string name = nestedString(*obj, {"metadata", "name"});
        const std::string ns = nestedString(*obj, {"metadata", "namespace"});
        // Collects one object's hits, name before label; mergeSearchMatches relies on that order
        // to keep the pair together.
        object.clear();
        if (base::foldCase(name).find(query) != std::string::npos) {
            object.push_back({kind, name, ns, "name"});
        }
        // Labels that are not a map of strings count as none.
        if (const json::object* labels = nestedObject(*obj, {"metadata", "labels"})) {
            // One value that is not a string discards the whole map, so get_string below only
            // meets strings.
            bool allStrings = true;
            for (const auto& kv : *labels) allStrings = allStrings && kv.value().is_string();
            if (allStrings) {
                for (const auto& kv : *labels) {
                    std::string key(kv.key()), value(kv.value().get_string());
                    if (labelMatches(key, value, query)) {
                        object.push_back({kind, name, ns, "label " + key + "=" + value});
                        break;
                    }
                }
            }
        }
        out.found += object.size();
        // Tested before the object's hits are added, so a pair is never split: 199 kept hits plus
        // two make 201. Later objects still raise found.
        if (out.hits.size() < kSearchResultCap)
            for (auto& hit : object) out.hits.push_back(std::move(hit));
    }
    return out.hits.size() >= kSearchResultCap;
}

}  // namespace kube
