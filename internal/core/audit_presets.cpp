// Audit presets file.
#include "core/audit_presets.h"

#include "core/fileutil.h"
#include "core/json.h"
#include "core/pathutil.h"

namespace core {
namespace {

Result<AuditFilter> decodeFilter(const json::value& v) {
    auto obj = asObject(v, "audit filter");
    if (!obj) return obj.error();
    AuditFilter f;
    const struct {
        std::string_view key;
        std::string AuditFilter::*field;
    } fields[] = {{"ActionContains", &AuditFilter::ActionContains},
                  {"ClusterContains", &AuditFilter::ClusterContains},
                  {"Outcome", &AuditFilter::Outcome},
                  {"TargetContains", &AuditFilter::TargetContains}};
    for (const auto& fd : fields) {
        auto s = stringField(*obj, fd.key);
        if (!s) return s.error();
        f.*fd.field = std::move(*s);
    }
    return f;
}

}  // namespace

std::string auditPresetsPath(const std::string& configDir) {
    return ExpandUserPath(configDir + "/audit-presets.json");
}

Result<AuditPresetSet> decodeAuditPresets(std::string_view text) {
    auto v = parseJson(text);
    if (!v) return Error::wrap("decode presets: ", v.error());
    auto obj = asObject(*v, "audit presets");
    if (!obj) return Error::wrap("decode presets: ", obj.error());
    AuditPresetSet out;
    for (const auto& m : *obj) {
        auto f = decodeFilter(m.value());
        if (!f) return Error::wrap("decode presets: ", f.error());
        out[std::string(m.key())] = std::move(*f);
    }
    return out;
}

std::string encodeAuditPresets(const AuditPresetSet& presets) {
    json::object root;
    for (const auto& [name, f] : presets) {
        json::object o;
        o["ActionContains"] = f.ActionContains;
        o["ClusterContains"] = f.ClusterContains;
        o["Outcome"] = f.Outcome;
        o["TargetContains"] = f.TargetContains;
        root[name] = std::move(o);
    }
    return writeJson(root, JsonIndent::TwoSpaces);
}

Result<AuditPresetSet> loadAuditPresets(const std::string& path) {
    auto data = readFile(path);
    if (!data) {
        if (data.error().is(ErrorKind::NotFound)) return AuditPresetSet{};
        return data.error();
    }
    return decodeAuditPresets(*data);
}

Status writeAuditPresets(const std::string& path, const AuditPresetSet& presets) {
    return writeFileAtomic(path, encodeAuditPresets(presets), 0600);
}

}  // namespace core
