// Reading YAML into JSON values on libyaml's parser, and splitting manifests into documents.
#include "base/yaml.h"

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <yaml.h>

#include "base/base64.h"
#include "base/textfmt.h"
#include "base/yaml_scalar.h"

namespace base {

namespace {

constexpr std::size_t kMaxDepth = 10000;
// Aliases may copy at most this many bytes of text into one document: a few aliases of a big
// string would otherwise expand a small input to gigabytes.
constexpr std::size_t kMaxAliasBytes = 32u << 20;

// libyaml reports a tag written as "!!int" in its long form, so tags are compared with this prefix
// and shortened again only for messages.
const std::string kTagPrefix = "tag:yaml.org,2002:";

std::string shortTag(const std::string& tag) {
    if (tag.rfind(kTagPrefix, 0) == 0) return "!!" + tag.substr(kTagPrefix.size());
    return tag;
}

// Int and Uint share one tag, so an explicit !!int accepts integers above the int64 range too.
std::string kindTag(YamlScalarKind k) {
    switch (k) {
        case YamlScalarKind::Null:
            return kTagPrefix + "null";
        case YamlScalarKind::Bool:
            return kTagPrefix + "bool";
        case YamlScalarKind::Int:
        case YamlScalarKind::Uint:
            return kTagPrefix + "int";
        case YamlScalarKind::Float:
            return kTagPrefix + "float";
        case YamlScalarKind::Timestamp:
            return kTagPrefix + "timestamp";
        case YamlScalarKind::String:
            break;
    }
    return kTagPrefix + "str";
}

// libyaml counts lines and columns from zero, while the message counts from one.
Error positioned(const yaml_mark_t& mark, std::string_view problem) {
    return Error(
        fmt::format("yaml: line {}, column {}: {}", mark.line + 1, mark.column + 1, problem),
        ErrorKind::Invalid);
}

// decodeBase64 reads standard padded Base64, skipping line breaks as Go's decoder does; other
// blanks are errors.
std::optional<std::string> decodeBase64(std::string_view in) {
    // Only characters other than line breaks count towards the multiple of four, so text wrapped
    // over several lines passes while missing padding is refused here.
    std::size_t chars = 0;
    for (char c : in) {
        if (c == ' ' || c == '\t') return std::nullopt;
        if (c != '\r' && c != '\n') ++chars;
    }
    if (chars % 4 != 0) return std::nullopt;
    return base64Decode(in);
}

// Same thresholds as kubectl's reader: small documents may be mostly aliases, big ones not.
double allowedAliasRatio(std::size_t decodeCount) {
    // Between the two limits the ratio falls in a straight line: at 2200000 nodes, halfway, it is
    // 0.99 - 0.445 = 0.545.
    constexpr double low = 400000, high = 4000000;
    double n = static_cast<double>(decodeCount);
    if (n <= low) return 0.99;
    if (n >= high) return 0.10;
    return 0.99 - 0.89 * ((n - low) / (high - low));
}

// expandedSize estimates the memory a value takes: its texts plus a word per node.
std::size_t expandedSize(const json::value& v) {
    // Member names count by their length on top of their value. The array ["ab", "c"] costs 8 + (8
    // + 2) + (8 + 1) = 27.
    switch (v.kind()) {
        case json::kind::string:
            return 8 + v.get_string().size();
        case json::kind::array: {
            std::size_t n = 8;
            for (const auto& item : v.get_array()) n += expandedSize(item);
            return n;
        }
        case json::kind::object: {
            std::size_t n = 8;
            for (const auto& kv : v.get_object()) n += kv.key().size() + expandedSize(kv.value());
            return n;
        }
        default:
            return 8;
    }
}

// The merge flag travels beside the value because a plain << and a quoted "<<" both give the same
// string and could not be told apart later.
struct ScalarNode {
    json::value value;
    bool mergeKey = false;
};

Result<ScalarNode> scalarNode(const yaml_event_t& ev) {
    const auto& sc = ev.data.scalar;
    std::string text(reinterpret_cast<const char*>(sc.value), sc.length);
    std::string tag = sc.tag ? reinterpret_cast<const char*>(sc.tag) : "";
    ScalarNode node;
    node.mergeKey =
        text == "<<" && ((tag.empty() && sc.plain_implicit) || tag == kTagPrefix + "merge");
    // A quoted or block scalar without a tag is text whatever it looks like, so "123" in quotes
    // never reaches the number rules.
    if (tag.empty() && !sc.plain_implicit) {
        node.value = json::string(text);
        return node;
    }
    if (tag == kTagPrefix + "binary") {
        auto data = decodeBase64(text);
        if (!data) return positioned(ev.start_mark, "!!binary value contains invalid base64 data");
        node.value = json::string(*data);
        return node;
    }
    static const std::string resolvable[] = {"",
                                             kTagPrefix + "str",
                                             kTagPrefix + "bool",
                                             kTagPrefix + "int",
                                             kTagPrefix + "float",
                                             kTagPrefix + "null",
                                             kTagPrefix + "timestamp"};
    bool canResolve = false;
    for (const auto& t : resolvable) canResolve = canResolve || tag == t;
    // A tag outside the list, such as an application's own, is not an error: the scalar keeps its
    // text as a string.
    if (!canResolve || tag == kTagPrefix + "str") {
        node.value = json::string(text);
        return node;
    }
    YamlScalar r = resolveYamlPlain(text);
    // An explicit tag has to agree with what the text resolves to. The one widening is Int to
    // Float: !!float 3 becomes 3.0, whereas !!int 1.5 fails with "cannot decode !!float `1.5` as a
    // !!int".
    if (!tag.empty() && tag != kindTag(r.kind)) {
        if (tag == kTagPrefix + "float" && r.kind == YamlScalarKind::Int) {
            r.kind = YamlScalarKind::Float;
            r.f = static_cast<double>(r.i);
        } else {
            return positioned(ev.start_mark,
                              fmt::format("cannot decode {} `{}` as a {}",
                                          shortTag(kindTag(r.kind)), text, shortTag(tag)));
        }
    }
    switch (r.kind) {
        case YamlScalarKind::Null:
            node.value = nullptr;
            break;
        case YamlScalarKind::Bool:
            node.value = r.b;
            break;
        case YamlScalarKind::Int:
            node.value = r.i;
            break;
        case YamlScalarKind::Uint:
            node.value = r.u;
            break;
        case YamlScalarKind::Float:
            node.value = r.f;
            break;
        case YamlScalarKind::String:
        // A timestamp is recognised only so that tags can be checked against it; its value stays
        // the source text.
        case YamlScalarKind::Timestamp:
            node.value = json::string(text);
            break;
    }
    return node;
}

// keyText turns a resolved map key into the JSON member name kubectl gives it.
Result<std::string> keyText(const json::value& key, const yaml_mark_t& mark) {
    // The name comes from the resolved value, not from the spelling, so the key 0x10 becomes "16"
    // and collides with a key written 16.
    switch (key.kind()) {
        case json::kind::string:
            return std::string(key.get_string());
        case json::kind::int64:
            return std::to_string(key.get_int64());
        case json::kind::double_:
            return formatGoFloat(key.get_double(), 32);
        case json::kind::bool_:
            return std::string(key.get_bool() ? "true" : "false");
        // Integers above the int64 range are accepted as values but refused as keys.
        case json::kind::uint64:
            return positioned(mark, fmt::format("unsupported map key: {}", key.get_uint64()));
        case json::kind::null:
            return positioned(mark, "unsupported map key: null");
        case json::kind::object:
        case json::kind::array:
            break;
    }
    return positioned(mark, "invalid map key: a mapping or sequence");
}

// DocumentBuilder turns the events of one document into a JSON value.
class DocumentBuilder final {
  public:
    // Scalars and aliases are finished values and go to complete at once; a collection start
    // pushes a frame, which its end event pops and completes in turn. Events of other types change
    // nothing. After a failed status the caller should drop the builder, since its frames are left
    // as they were.
    Status onEvent(const yaml_event_t& ev) {
        switch (ev.type) {
            case YAML_SCALAR_EVENT: {
                auto node = scalarNode(ev);
                if (!node) return node.error();
                ++m_decodeCount;
                // The scalar has just been counted, so a start one lower makes an anchored scalar
                // weigh exactly one node.
                return complete(std::move(node->value), anchorOf(ev.data.scalar.anchor),
                                m_decodeCount - 1, node->mergeKey, ev.start_mark);
            }
            case YAML_ALIAS_EVENT:
                return alias(ev);
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT: {
                // The stack holds the collections still open, so its size is the depth around the
                // new one: the 10000th nested collection is accepted and the next is refused.
                if (m_stack.size() >= kMaxDepth)
                    return positioned(ev.start_mark,
                                      fmt::format("exceeded max depth of {}", kMaxDepth));
                Frame f;
                f.isMap = ev.type == YAML_MAPPING_START_EVENT;
                f.value = f.isMap ? json::value(json::object()) : json::value(json::array());
                f.anchor = anchorOf(f.isMap ? ev.data.mapping_start.anchor
                                            : ev.data.sequence_start.anchor);
                // The frame keeps the counter from before its own node, so that at its end the
                // difference covers the collection and everything inside: [a, b] counts 3.
                f.start = m_decodeCount++;
                f.mark = ev.start_mark;
                m_stack.push_back(std::move(f));
                return ok();
            }
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: {
                // libyaml pairs each end event with a start, so a frame is there. It must be
                // popped before complete runs, because complete stores the value into whatever
                // frame is then on top.
                Frame f = std::move(m_stack.back());
                m_stack.pop_back();
                return complete(std::move(f.value), f.anchor, f.start, false, f.mark);
            }
            default:
                return ok();
        }
    }

    // The root is set when the outermost value completes. It is moved out, so call this once,
    // after the document's end.
    json::value take() { return std::move(m_root); }

  private:
    // One open collection. For a map, haveKey tells whether the next finished value is a key or
    // belongs to the key held; merge marks that key as "<<", in which case the key text is not
    // used.
    struct Frame {
        json::value value;
        bool isMap = false;
        std::string anchor;
        std::size_t start = 0;
        yaml_mark_t mark{};
        bool haveKey = false;
        bool merge = false;
        std::string key;
        yaml_mark_t keyMark{};
    };
    // Keeps the finished value with its cost in nodes and bytes, measured once, so that an alias
    // can be judged before anything is copied.
    struct Anchored {
        json::value value;
        std::size_t nodes = 0;
        std::size_t bytes = 0;
    };

    static std::string anchorOf(const yaml_char_t* a) {
        return a ? reinterpret_cast<const char*>(a) : "";
    }
    static Status ok() { return Status::success(); }

    Status alias(const yaml_event_t& ev) {
        std::string name = anchorOf(ev.data.alias.anchor);
        auto it = m_anchors.find(name);
        // An anchor is registered only when its value is finished, so a collection that refers to
        // itself, as in &a [*a], ends here instead of recursing.
        if (it == m_anchors.end())
            return positioned(ev.start_mark, fmt::format("unknown anchor '{}' referenced", name));
        // The alias counts as one node plus all the nodes it stands for. Since an anchored
        // collection's count includes the aliases expanded inside it, nested aliases grow the
        // totals as fast as they would grow the result.
        std::size_t decode = m_decodeCount + 1 + it->second.nodes;
        std::size_t aliased = m_aliasCount + it->second.nodes;
        // Small documents are exempt. With 1000 aliased nodes out of 1005 the ratio is about
        // 0.995, above the 0.99 allowed at that size, so the document is refused.
        if (aliased > 100 && decode > 1000 &&
            static_cast<double>(aliased) / static_cast<double>(decode) > allowedAliasRatio(decode))
            return positioned(ev.start_mark, "document contains excessive aliasing");
        // m_aliasBytes never exceeds the limit, so the subtraction cannot wrap, and comparing this
        // way avoids a sum that might.
        if (it->second.bytes > kMaxAliasBytes - m_aliasBytes)
            return positioned(ev.start_mark,
                              fmt::format("document contains excessive aliasing: aliases expand "
                                          "to more than {} MiB",
                                          kMaxAliasBytes >> 20));
        m_aliasBytes += it->second.bytes;
        m_decodeCount = decode;
        m_aliasCount = aliased;
        // The stored value is copied, since later aliases may need it again. The merge flag is
        // false, so an alias to a "<<" scalar is an ordinary key.
        return complete(json::value(it->second.value), "", 0, false, ev.start_mark);
    }

    // Every finished value passes through here and goes to one of four places: the document root,
    // the end of an array, the pending key of a map, or the member that key names.
    Status complete(json::value v, const std::string& anchor, std::size_t start, bool mergeKey,
                    const yaml_mark_t& mark) {
        // This must come before v is moved away below. Reusing an anchor name replaces the earlier
        // entry, so an alias sees the latest value finished before it.
        if (!anchor.empty())
            m_anchors[anchor] = Anchored{v, m_decodeCount - start, expandedSize(v)};
        if (m_stack.empty()) {
            if (auto st = checkJsonable(v, mark); !st) return st;
            m_root = std::move(v);
            return ok();
        }
        Frame& top = m_stack.back();
        if (!top.isMap) {
            if (auto st = checkJsonable(v, mark); !st) return st;
            top.value.get_array().push_back(std::move(v));
            return ok();
        }
        // Keys and values arrive in turn through the same call, and haveKey flips each time to
        // tell them apart.
        if (!top.haveKey) {
            top.haveKey = true;
            top.keyMark = mark;
            top.merge = mergeKey;
            // A merge key has no member name; only the flag is kept until its value arrives.
            if (mergeKey) return ok();
            auto key = keyText(v, mark);
            if (!key) return key.error();
            top.key = std::move(*key);
            return ok();
        }
        // Cleared before any branch below, so that the next finished value is read as a key after
        // a merge as well.
        top.haveKey = false;
        json::object& obj = top.value.get_object();
        if (top.merge) return merge(obj, v, mark);
        if (auto st = checkJsonable(v, mark); !st) return st;
        obj[top.key] = std::move(v);
        return ok();
    }

    // JSON has no infinities or NaN, so kubectl refuses them when converting.
    static Status checkJsonable(const json::value& v, const yaml_mark_t& mark) {
        // Looking at v alone is enough: the items of a collection were checked when they were
        // added to it.
        if (v.is_double() && !std::isfinite(v.get_double())) {
            double d = v.get_double();
            return positioned(mark, fmt::format("json: unsupported value: {}", std::isnan(d) ? "NaN"
                                                                               : d > 0 ? "+Inf"
                                                                                       : "-Inf"));
        }
        return ok();
    }

    // merge applies a "<<" value in place: later keys of the map override it only when they
    // come after it; of a list of maps the earlier ones win.
    static Status merge(json::object& obj, const json::value& v, const yaml_mark_t& mark) {
        auto wantMap = [&] {
            return positioned(mark, "map merge requires map or sequence of maps as the value");
        };
        if (v.is_object()) {
            // Members already present are overwritten: {a: 1, <<: {a: 2}} gives a = 2, while {<<:
            // {a: 2}, a: 1} gives a = 1.
            for (const auto& kv : v.get_object()) obj[kv.key()] = kv.value();
            return ok();
        }
        if (!v.is_array()) return wantMap();
        const auto& arr = v.get_array();
        for (const auto& item : arr)
            if (!item.is_object()) return wantMap();
        // Going backwards lets the first map write last: for [{a: 1}, {a: 2}] the member is set to
        // 2, then to 1.
        for (auto it = arr.rbegin(); it != arr.rend(); ++it)
            for (const auto& kv : it->get_object()) obj[kv.key()] = kv.value();
        return ok();
    }

    std::vector<Frame> m_stack;
    std::map<std::string, Anchored> m_anchors;
    json::value m_root;
    // Nodes so far, with aliased ones counted at full size. It is both the base of the alias ratio
    // and the position from which anchored values are measured.
    std::size_t m_decodeCount = 0;
    std::size_t m_aliasCount = 0;
    std::size_t m_aliasBytes = 0;
};

// Parser owns a libyaml parser over a text.
class Parser final {
  public:
    // libyaml keeps a pointer into the text rather than a copy, so the text must outlive the
    // parser.
    explicit Parser(std::string_view text) {
        yaml_parser_initialize(&m_parser);
        yaml_parser_set_input_string(&m_parser, reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size());
    }
    ~Parser() { yaml_parser_delete(&m_parser); }
    // The libyaml struct holds buffers that yaml_parser_delete frees; a copied Parser would free
    // them twice.
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // readDocuments reads up to max documents (0: all).
    Result<std::vector<json::value>> readDocuments(std::size_t max) {
        // Each document gets a fresh builder, so anchors and alias budgets do not carry over from
        // one document to the next. An error discards the documents already read.
        std::vector<json::value> docs;
        std::unique_ptr<DocumentBuilder> doc;
        for (;;) {
            yaml_event_t ev;
            if (!yaml_parser_parse(&m_parser, &ev)) return parserError();
            // Created only once an event exists, the guard frees its buffers at the end of each
            // turn and on every early return.
            std::unique_ptr<yaml_event_t, void (*)(yaml_event_t*)> guard(&ev, yaml_event_delete);
            switch (ev.type) {
                case YAML_STREAM_END_EVENT:
                    return docs;
                case YAML_DOCUMENT_START_EVENT:
                    doc = std::make_unique<DocumentBuilder>();
                    break;
                case YAML_DOCUMENT_END_EVENT:
                    docs.push_back(doc->take());
                    doc.reset();
                    // Returns without asking for further events, which is how a reader of one
                    // document leaves the following ones alone.
                    if (max != 0 && docs.size() >= max) return docs;
                    break;
                default:
                    // Events outside a document, such as the stream's start, find no builder and
                    // are skipped.
                    if (doc) {
                        if (auto st = doc->onEvent(ev); !st) return st.error();
                    }
                    break;
            }
        }
    }

    // escapedApostrophe is the byte offset of the "\'" in a double-quoted scalar that the last
    // read stopped at, or nullopt when it stopped for anything else.
    std::optional<std::size_t> escapedApostrophe(std::string_view text) const {
        // libyaml has no separate code for this case, so its message text is compared; other
        // wording would turn the retry off and surface the error.
        if (m_parser.error != YAML_SCANNER_ERROR || m_parser.problem == nullptr ||
            std::string_view(m_parser.problem) != "found unknown escape character")
            return std::nullopt;
        // The mark counts lines and characters, not bytes.
        std::size_t at = 0;
        for (std::size_t line = 0; line < m_parser.problem_mark.line; ++line) {
            at = text.find('\n', at);
            if (at == std::string_view::npos) return std::nullopt;
            ++at;
        }
        for (std::size_t col = 0; col < m_parser.problem_mark.column && at < text.size(); ++col) {
            // One column is one character: a lead byte and its continuation bytes. "é" moves the
            // offset by two bytes for one column.
            ++at;
            while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        }
        // Confirms that the computed offset really sits on a backslash and apostrophe, so that no
        // other escape or miscounted position is patched.
        if (text.substr(at, 2) != "\\'") return std::nullopt;
        return at;
    }

  private:
    Error parserError() const {
        const char* problem = m_parser.problem ? m_parser.problem : "invalid YAML";
        return positioned(m_parser.problem_mark, problem);
    }

    yaml_parser_t m_parser{};
};

// readTolerant reads up to max documents as kubectl's YAML reader does: "\'" inside a
// double-quoted scalar is an apostrophe there, while libyaml refuses it as an unknown escape.
// Each such stop drops that backslash and reads again (a later error's column on that line is
// then one less).
Result<std::vector<json::value>> readTolerant(std::string_view text, std::size_t max) {
    std::string patched;
    std::string_view input = text;
    for (;;) {
        // Each retry parses from the beginning with a new parser. It always ends, as every pass
        // removes one byte: "it\'s" in double quotes is read again as "it's".
        Parser parser(input);
        auto docs = parser.readDocuments(max);
        if (docs) return docs;
        const std::optional<std::size_t> at = parser.escapedApostrophe(input);
        if (!at) return docs.error();
        std::string next(input);
        next.erase(*at, 1);
        // patched owns the text that input views from the second pass on, so it has to live
        // outside the loop.
        patched = std::move(next);
        input = patched;
    }
}

}  // namespace

Result<json::value> parseYaml(std::string_view text) {
    auto docs = readTolerant(text, 1);
    if (!docs) return docs.error();
    // A stream of nothing but blanks or comments holds no document and also gives null.
    if (docs->empty()) return json::value(nullptr);
    return std::move(docs->front());
}

Result<std::vector<json::value>> parseYamlDocuments(std::string_view text) {
    return readTolerant(text, 0);
}

Result<std::optional<std::string>> YamlDocumentReader::next() {
    std::string doc;
    // m_pos survives between calls, so each call continues after the last line consumed.
    while (m_pos < m_text.size()) {
        std::size_t nl = m_text.find('\n', m_pos);
        std::string_view line;
        if (nl == std::string_view::npos) {
            line = m_text.substr(m_pos);
            m_pos = m_text.size();
        } else {
            line = m_text.substr(m_pos, nl - m_pos);
            m_pos = nl + 1;
            // Together with the newline added below, this turns CRLF endings into plain LF.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        if (line.substr(0, 3) == "---") {
            // Only the first three characters mark a separator, so "--- # note" is accepted, while
            // "--- a" and "----" fail.
            std::string_view rest = trimSpace(line.substr(3));
            if (!rest.empty() && rest[0] != '#')
                return Error(fmt::format("invalid Yaml document separator: {}", rest),
                             ErrorKind::Invalid);
            // The separator is already consumed here, so the next call starts after it: "a",
            // "---", "b" gives "a" and "b". With nothing collected yet, the line falls through and
            // is kept: "---", "---", "b" gives "---" and then "b".
            if (!doc.empty()) return std::optional<std::string>(std::move(doc));
        }
        doc.append(line);
        doc.push_back('\n');
    }
    // A separator at the very end therefore yields no extra empty document.
    if (doc.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(doc));
}

}  // namespace base
