// The rollout-restart edit on the parsed manifest.
#include "ui/workloads/restart_annotation.h"

#include <chrono>

#include "base/yaml.h"

namespace ui::workloads {

namespace {

namespace json = boost::json;

// objectAt returns the object under key, replacing a missing or non-object value when create.
json::object* objectAt(json::object& parent, std::string_view key, bool create) {
    auto* v = parent.if_contains(key);
    if (v != nullptr && v->is_object()) return &v->as_object();
    if (!create) return nullptr;
    parent[key] = json::object{};
    return &parent[key].as_object();
}

// stampTemplate sets the restart annotation in the document's pod template; false without one.
bool stampTemplate(json::value& doc, const std::string& stamp) {
    if (!doc.is_object()) return false;
    auto* spec = objectAt(doc.as_object(), "spec", false);
    if (spec == nullptr) return false;
    auto* tmpl = objectAt(*spec, "template", false);
    if (tmpl == nullptr) return false;
    auto* meta = objectAt(*tmpl, "metadata", true);
    auto* annotations = objectAt(*meta, "annotations", true);
    (*annotations)[restartAnnotationKey] = stamp;
    return true;
}

}  // namespace

base::Result<std::string> injectRestartAnnotation(std::string_view yaml, std::int64_t stamp) {
    auto docs = base::parseYamlDocuments(yaml);
    if (!docs) return docs.error();
    const std::string stampText = std::to_string(stamp);
    bool stamped = false;
    std::string out;
    for (auto& doc : *docs) {
        if (doc.is_null()) continue;
        stamped = stampTemplate(doc, stampText) || stamped;
        if (!out.empty()) out += "---\n";
        out += base::writeYaml(doc);
    }
    if (!stamped) return base::Error("no pod template found");
    return out;
}

base::Result<std::string> injectRestartAnnotation(std::string_view yaml) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return injectRestartAnnotation(yaml,
                                   std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace ui::workloads
