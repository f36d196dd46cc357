// Decoding of metrics.k8s.io list bodies into usage texts.
#include "kube/metrics_text.h"

#include <fmt/format.h>

#include "kube/object_fields.h"
#include "kube/quantity.h"

namespace kube {

namespace json = base::json;

namespace {

// Decodes pod and node metrics lists into a map from object name to a formatted usage line. Both
// kinds of list go through decodeList, which walks the items with one StrictReader, hands each
// object to a callback that adds its figures to a fresh Usage, and formats the totals. Pods add
// one usage per container, while nodes add a single one. The reader keeps the first type error,
// and that error ends the decoding without a partial map.
struct Usage {
    std::int64_t milli = 0;
    std::int64_t bytes = 0;
};

// The reader gets the full dotted path only for its error text; the lookup itself uses the short
// key.
void addUsage(StrictReader& rd, const json::object* usage, std::string_view path, Usage& into) {
    if (usage == nullptr) return;
    std::string cpu = rd.str(*usage, "cpu", std::string(path) + ".cpu");
    std::string mem = rd.str(*usage, "memory", std::string(path) + ".memory");
    // Saturating addition keeps a sum over many containers from wrapping around to a negative
    // figure.
    into.milli = addSaturating(into.milli, milliOrZero(cpu));
    into.bytes = addSaturating(into.bytes, valueOrZero(mem));
}

template <typename PerItem>
base::Result<StringMap> decodeList(const json::value& parsed, PerItem perItem) {
    StrictReader rd;
    const json::object* root = rd.asObject(parsed, "");
    StringMap out;
    if (root == nullptr) {
        // A JSON null body records no error and gives an empty map, whereas a body such as a
        // string or an array has failed by now.
        if (rd.failed()) return rd.error();
        return out;
    }
    const json::array* items = rd.arr(*root, "items", "items");
    if (items != nullptr) {
        for (const json::value& v : *items) {
            const json::object* item = rd.asObject(v, "items");
            Usage u;
            std::string name;
            if (item != nullptr) {
                if (const json::object* md = rd.obj(*item, "metadata", "items.metadata")) {
                    name = rd.str(*md, "name", "items.metadata.name");
                }
                perItem(rd, *item, u);
            }
            if (rd.failed()) return rd.error();
            // A null item still reaches this line and is stored under the empty name with zero
            // usage.
            out[name] = usageText(u.milli, u.bytes);
        }
    }
    if (rd.failed()) return rd.error();
    return out;
}

}  // namespace

std::string usageText(std::int64_t millicores, std::int64_t bytes) {
    return fmt::format("[CPU {}m | Mem {}Mi]", millicores, bytes / 1048576);
}

base::Result<StringMap> podUsageTexts(std::string_view body) {
    auto parsed = base::parseJson(body);
    if (!parsed) return parsed.error();
    return podUsageTextsOf(*parsed);
}

base::Result<StringMap> podUsageTextsOf(const json::value& doc) {
    return decodeList(doc, [](StrictReader& rd, const json::object& item, Usage& u) {
        const json::array* containers = rd.arr(item, "containers", "items.containers");
        if (containers == nullptr) return;
        for (const json::value& c : *containers) {
            const json::object* co = rd.asObject(c, "items.containers");
            if (co == nullptr) continue;
            addUsage(rd, rd.obj(*co, "usage", "items.containers.usage"), "items.containers.usage",
                     u);
        }
    });
}

base::Result<StringMap> nodeUsageTexts(std::string_view body) {
    auto parsed = base::parseJson(body);
    if (!parsed) return parsed.error();
    return decodeList(*parsed, [](StrictReader& rd, const json::object& item, Usage& u) {
        addUsage(rd, rd.obj(item, "usage", "items.usage"), "items.usage", u);
    });
}

}  // namespace kube
