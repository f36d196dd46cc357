// Audit presets file.
#include "core/audit_presets.h"

#include "base/fileutil.h"
#include "base/json.h"
#include "base/pathutil.h"
#include "base/regular_file.h"

namespace core {
namespace {

// Converts named audit filters to and from JSON and keeps them in a file. Loading passes the
// size-limited file text to the parser and then each member to decodeFilter; the first bad filter
// fails the whole load, so a caller gets the complete set or an error. Writing encodes the full
// set each time, so changing one preset means loading, editing and writing back all of them.
base::Result<AuditFilter> decodeFilter(const base::json::value& v) {
    auto obj = base::asObject(v, "audit filter");
    if (!obj) return obj.error();
    AuditFilter f;
    // Pairs each key with the member it fills; encodeAuditPresets spells out the same keys, so a
    // new filter field has to be added in both places.
    const struct {
        std::string_view key;
        std::string AuditFilter::*field;
    } fields[] = {{"ActionContains", &AuditFilter::ActionContains},
                  {"ClusterContains", &AuditFilter::ClusterContains},
                  {"Outcome", &AuditFilter::Outcome},
                  {"TargetContains", &AuditFilter::TargetContains}};
    for (const auto& fd : fields) {
        auto s = base::stringField(*obj, fd.key);
        if (!s) return s.error();
        f.*fd.field = std::move(*s);
    }
    return f;
}

}  // namespace

std::string auditPresetsPath(const std::string& configDir) {
    return base::ExpandUserPath(configDir + "/audit-presets.json");
}

base::Result<AuditPresetSet> decodeAuditPresets(std::string_view text) {
    auto v = base::parseJson(text);
    if (!v) return base::Error::wrap("decode presets: ", v.error());
    auto obj = base::asObject(*v, "audit presets");
    if (!obj) return base::Error::wrap("decode presets: ", obj.error());
    AuditPresetSet out;
    for (const auto& m : *obj) {
        auto f = decodeFilter(m.value());
        if (!f) return base::Error::wrap("decode presets: ", f.error());
        out[std::string(m.key())] = std::move(*f);
    }
    return out;
}

std::string encodeAuditPresets(const AuditPresetSet& presets) {
    base::json::object root;
    // The map iterates in name order, so the output does not depend on the order in which presets
    // were added.
    for (const auto& [name, f] : presets) {
        base::json::object o;
        o["ActionContains"] = f.ActionContains;
        o["ClusterContains"] = f.ClusterContains;
        o["Outcome"] = f.Outcome;
        o["TargetContains"] = f.TargetContains;
        root[name] = std::move(o);
    }
    return base::writeJson(root, base::JsonIndent::TwoSpaces);
}

base::Result<AuditPresetSet> loadAuditPresets(const std::string& path) {
    auto data = base::readRegularFile(path, kAuditPresetsLimit);
    if (!data) {
        // Only a missing file counts as empty. Other read errors must reach the caller, or a load
        // followed by a write could replace existing presets with an empty set.
        if (data.error().is(base::ErrorKind::NotFound)) return AuditPresetSet{};
        return data.error();
    }
    return decodeAuditPresets(*data);
}

base::Status writeAuditPresets(const std::string& path, const AuditPresetSet& presets) {
    return base::writeFileAtomic(path, encodeAuditPresets(presets), 0600);
}

}  // namespace core
