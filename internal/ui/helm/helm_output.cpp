// helm output readers: the JSON forms of `list`, `repo list` and `search repo`.
#include "ui/helm/helm_output.h"

#include <algorithm>
#include <optional>

#include "base/json.h"
#include "base/textfmt.h"

namespace ui::helm {
namespace {

// objectArray reads a JSON array whose elements are objects or null (null elements become
// empty objects); JSON null is an empty array. Anything else is nullopt.
std::optional<std::vector<base::json::object>> objectArray(const std::string& text) {
    auto v = base::parseJson(text);
    if (!v) return std::nullopt;
    std::vector<base::json::object> out;
    if (v->is_null()) return out;
    if (!v->is_array()) return std::nullopt;
    for (const auto& e : v->as_array()) {
        if (e.is_null())
            out.emplace_back();
        else if (e.is_object())
            out.push_back(e.as_object());
        else
            return std::nullopt;
    }
    return out;
}

// stringMember is the member's value when it is a JSON string, else "".
std::string stringMember(const base::json::object& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->value().is_string()) return "";
    return std::string(it->value().as_string());
}

}  // namespace

std::vector<HelmRelease> parseReleases(const std::string& standardOutput) {
    auto objects = objectArray(standardOutput);
    if (!objects) return {};
    std::vector<HelmRelease> out;
    for (const auto& obj : *objects) {
        std::string name(base::trimSpace(stringMember(obj, "name")));
        if (!name.empty())
            out.push_back(
                {std::move(name), std::string(base::trimSpace(stringMember(obj, "status")))});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const HelmRelease& a, const HelmRelease& b) { return a.name < b.name; });
    return out;
}

std::string releaseRowText(const HelmRelease& r) {
    return r.status.empty() ? r.name : r.name + "  [" + r.status + "]";
}

std::string releaseStatusWord(const std::string& status) {
    if (status == "deployed") return "Ready";
    if (status == "failed") return "Failed";
    if (status.starts_with("pending") || status == "uninstalling") return "Pending";
    return "";
}

std::vector<std::string> parseRepoNames(const std::string& standardOutput) {
    auto repos = objectArray(standardOutput);
    if (!repos) return {};
    std::vector<std::string> raw;
    for (const auto& repo : *repos) raw.push_back(stringMember(repo, "name"));
    // Sorted before trimming, as the line list of older helm versions was.
    std::sort(raw.begin(), raw.end());
    std::vector<std::string> names;
    for (const auto& r : raw) {
        std::string name(base::trimSpace(r));
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

ChartSearch parseChartSearch(const std::string& standardOutput) {
    ChartSearch out;
    auto charts = objectArray(standardOutput);
    if (!charts) {
        for (std::string_view line : base::splitLines(base::trimSpace(standardOutput)))
            out.items.emplace_back(line);
        return out;
    }
    for (const auto& chart : *charts) {
        std::string name = stringMember(chart, "name");
        if (name.empty()) continue;
        std::string version = stringMember(chart, "version");
        out.items.push_back(base::padRight(name, 40) + " " + version + " | " +
                            stringMember(chart, "description"));
        out.hits.push_back(searchResult{std::move(name), std::move(version)});
    }
    return out;
}

}  // namespace ui::helm
