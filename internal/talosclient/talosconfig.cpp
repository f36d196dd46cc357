// The talosconfig file: contexts with endpoints, nodes and base64 PEM credentials.
#include "talosclient/talosconfig.h"

#include <fmt/format.h>

#include "base/fileutil.h"
#include "base/json.h"
#include "base/regular_file.h"
#include "base/textfmt.h"
#include "base/yaml.h"

namespace talosclient {
namespace {

namespace json = base::json;

base::Error wrongType(std::string_view key, std::string_view type) {
    return base::Error(fmt::format("talosconfig: {} is not {}", base::quote(key), type),
                       base::ErrorKind::Invalid);
}

// scalarText returns a scalar as the file spelled it, as far as JSON kept it.
std::optional<std::string> scalarText(const json::value& v) {
    switch (v.kind()) {
        case json::kind::string:
            return std::string(v.get_string());
        case json::kind::int64:
            return std::to_string(v.get_int64());
        case json::kind::uint64:
            return std::to_string(v.get_uint64());
        case json::kind::double_:
            return json::serialize(v);
        case json::kind::bool_:
            return std::string(v.get_bool() ? "true" : "false");
        default:
            return std::nullopt;
    }
}

base::Status readString(const json::object& obj, std::string_view key, std::string& out) {
    const json::value* v = obj.if_contains(key);
    if (v == nullptr || v->is_null()) return base::ok();
    auto text = scalarText(*v);
    if (!text) return wrongType(key, "a string");
    out = std::move(*text);
    return base::ok();
}

base::Status readList(const json::object& obj, std::string_view key,
                      std::vector<std::string>& out) {
    const json::value* v = obj.if_contains(key);
    if (v == nullptr || v->is_null()) return base::ok();
    if (!v->is_array()) return wrongType(key, "a list");
    for (const json::value& item : v->get_array()) {
        auto text = scalarText(item);
        if (!text) return wrongType(key, "a list of strings");
        out.push_back(std::move(*text));
    }
    return base::ok();
}

base::Result<ConfigContext> readContext(const json::value& v, const std::string& name) {
    ConfigContext c;
    if (v.is_null()) return c;
    if (!v.is_object()) return wrongType("contexts." + name, "a mapping");
    const json::object& obj = v.get_object();
    for (auto st : {readList(obj, "endpoints", c.endpoints), readList(obj, "nodes", c.nodes),
                    readString(obj, "ca", c.ca), readString(obj, "crt", c.crt),
                    readString(obj, "key", c.key)})
        if (!st) return st.error();
    std::string target;
    if (auto st = readString(obj, "target", target); !st) return st.error();
    if (!target.empty()) c.endpoints.push_back(std::move(target));
    return c;
}

}  // namespace

const ConfigContext* Config::find(const std::string& name) const {
    auto it = contexts.find(name);
    return it == contexts.end() ? nullptr : &it->second;
}

base::Result<Config> parseConfig(std::string_view yaml) {
    auto doc = base::parseYaml(yaml);
    if (!doc) return doc.error();
    Config config;
    if (doc->is_null()) return config;
    if (!doc->is_object())
        return base::Error("talosconfig: not a mapping", base::ErrorKind::Invalid);
    const json::object& root = doc->get_object();
    if (auto st = readString(root, "context", config.context); !st) return st.error();
    const json::value* contexts = root.if_contains("contexts");
    if (contexts == nullptr || contexts->is_null()) return config;
    if (!contexts->is_object()) return wrongType("contexts", "a mapping");
    for (const auto& [key, value] : contexts->get_object()) {
        std::string name(key);
        auto c = readContext(value, name);
        if (!c) return c.error();
        config.contexts[name] = std::move(*c);
    }
    return config;
}

base::Result<Config> loadConfig(const std::string& path) {
    auto data = base::readRegularFile(path, base::kConfigFileLimit);
    if (!data) return data.error();
    auto config = parseConfig(*data);
    if (!config)
        return base::Error::wrap(fmt::format("load talosconfig {}: ", path), config.error());
    return config;
}

}  // namespace talosclient
