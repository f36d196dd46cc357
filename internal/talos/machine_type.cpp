// Reading a node's role from its machine configuration, and the line diff of two configurations.
#include "base/json.h"
#include "base/textfmt.h"
#include "base/yaml.h"
#include "talos/client_service.h"

namespace talos {

std::string parseMachineType(const std::string& config) {
    auto docs = base::parseYamlDocuments(config);
    if (!docs) return std::string();
    // Configurations of newer Talos releases hold several documents; the machine section may
    // be in any of them.
    for (const base::json::value& doc : *docs) {
        if (!doc.is_object()) continue;
        const base::json::value* machine = base::findKey(doc.get_object(), "machine");
        if (machine == nullptr || !machine->is_object()) continue;
        const base::json::value* type = base::findKey(machine->get_object(), "type");
        if (type == nullptr) continue;
        if (!type->is_string()) return std::string();
        std::string word(base::trimSpace(base::toLower(type->get_string())));
        // init is the first control-plane node's type.
        if (word == "controlplane" || word == "init") return "controlplane";
        if (word == "worker") return word;
        return std::string();
    }
    return std::string();
}

std::string lineDiff(const std::string& nameA, const std::string& a, const std::string& nameB,
                     const std::string& b) {
    std::vector<std::string_view> left = base::splitLines(a);
    std::vector<std::string_view> right = base::splitLines(b);
    std::string out = "--- " + nameA + "\n+++ " + nameB + "\n";
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        std::string_view l = i < left.size() ? left[i] : std::string_view();
        std::string_view r = i < right.size() ? right[i] : std::string_view();
        if (l == r) continue;
        out += "-";
        out += l;
        out += "\n+";
        out += r;
        out += "\n";
    }
    return out;
}

}  // namespace talos
