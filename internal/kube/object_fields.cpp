// Field access on JSON objects for the Kubernetes service's readers.
#include "kube/object_fields.h"

#include <cmath>

namespace kube {

namespace json = base::json;

// Reads fields from JSON objects in two ways. The nested functions all resolve their path through
// nestedValue and turn a missing or mistyped field into an empty result, so callers cannot tell
// the two apart. StrictReader looks up one key at a time and records a type mismatch, which its
// caller must check through failed() before relying on the values. Returned pointers refer into
// the caller's document and are valid only while it lives unchanged.
const json::value* nestedValue(const json::object& obj,
                               std::initializer_list<std::string_view> path) {
    const json::object* cur = &obj;
    const json::value* v = nullptr;
    for (auto it = path.begin(); it != path.end(); ++it) {
        // The previous step found a value that is not an object, yet the path goes on. At the last
        // key this test is not reached, so the final value may be of any type.
        if (cur == nullptr) return nullptr;
        auto found = cur->find(*it);
        if (found == cur->end()) return nullptr;
        v = &found->value();
        cur = v->if_object();
    }
    return v;
}

std::string nestedString(const json::object& obj, std::initializer_list<std::string_view> path) {
    const json::value* v = nestedValue(obj, path);
    if (v == nullptr || !v->is_string()) return {};
    return std::string(v->get_string());
}

const json::object* nestedObject(const json::object& obj,
                                 std::initializer_list<std::string_view> path) {
    const json::value* v = nestedValue(obj, path);
    return v ? v->if_object() : nullptr;
}

const json::array* nestedArray(const json::object& obj,
                               std::initializer_list<std::string_view> path) {
    const json::value* v = nestedValue(obj, path);
    return v ? v->if_array() : nullptr;
}

const json::object& objectOrEmpty(const json::value& v) {
    // Static storage lets the function return a reference to the fallback after it ends.
    static const json::object kEmpty;
    return v.is_object() ? v.get_object() : kEmpty;
}

std::int64_t nestedInt(const json::object& obj, std::initializer_list<std::string_view> path) {
    const json::value* v = nestedValue(obj, path);
    if (v == nullptr) return 0;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64()) return static_cast<std::int64_t>(v->get_uint64());
    if (v->is_double()) {
        // Casting a double outside the int64 range is undefined; such a value reads as 0.
        const double d = v->get_double();
        // The upper bound is exclusive because 2^63 does not fit in an int64. NaN fails the
        // comparisons, and the trunc test rejects fractions: 3.0 reads as 3, but 2.5 reads as 0.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d))
            return static_cast<std::int64_t>(d);
    }
    return 0;
}

// The exact lookup runs first, so "name" is chosen over "Name" when an object holds both.
const json::value* StrictReader::member(const json::object& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it != obj.end()) return &it->value();
    return base::findKey(obj, key);
}

namespace {
// Gives the JSON type word for error messages; integers and doubles share "number".
const char* typeName(const json::value& v) {
    switch (v.kind()) {
        case json::kind::string:
            return "string";
        case json::kind::object:
            return "object";
        case json::kind::array:
            return "array";
        case json::kind::bool_:
            return "bool";
        case json::kind::null:
            return "null";
        default:
            return "number";
    }
}
}  // namespace

void StrictReader::fail(const json::value& v, std::string_view path, std::string_view want) {
    // Keeping the first error means the message names the earliest mismatch, not one that followed
    // from it.
    if (m_error) return;
    m_error = base::Error(std::string("json: cannot unmarshal ") + typeName(v) + " into field " +
                          std::string(path) + " of type " + std::string(want));
}

// Returns an empty string for missing, null and mistyped members alike; only the last case records
// an error.
std::string StrictReader::str(const json::object& o, std::string_view key, std::string_view path) {
    const json::value* v = member(o, key);
    if (v == nullptr || v->is_null()) return {};
    if (!v->is_string()) {
        fail(*v, path, "string");
        return {};
    }
    return std::string(v->get_string());
}

const json::object* StrictReader::obj(const json::object& o, std::string_view key,
                                      std::string_view path) {
    const json::value* v = member(o, key);
    if (v == nullptr || v->is_null()) return nullptr;
    if (!v->is_object()) {
        fail(*v, path, "object");
        return nullptr;
    }
    return &v->get_object();
}

const json::array* StrictReader::arr(const json::object& o, std::string_view key,
                                     std::string_view path) {
    const json::value* v = member(o, key);
    if (v == nullptr || v->is_null()) return nullptr;
    if (!v->is_array()) {
        fail(*v, path, "array");
        return nullptr;
    }
    return &v->get_array();
}

std::optional<std::int64_t> StrictReader::integer(const json::object& o, std::string_view key,
                                                  std::string_view path, std::int64_t min,
                                                  std::int64_t max) {
    const json::value* v = member(o, key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    std::optional<std::int64_t> n;
    if (v->is_int64()) n = v->get_int64();
    // Comparing as unsigned before the cast stops a huge value from wrapping to a negative number.
    // Such a value leaves n empty and fails below.
    if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(max)) {
        n = static_cast<std::int64_t>(v->get_uint64());
    }
    // Covers fractions, other types and out-of-range numbers: with a range of 1 to 10, both 0 and
    // "5" are errors.
    if (!n || *n < min || *n > max) {
        fail(*v, path, "integer");
        return std::nullopt;
    }
    return n;
}

const json::object* StrictReader::asObject(const json::value& v, std::string_view path) {
    // Null gives nullptr without an error, so callers need failed() to tell it from a wrong type.
    if (v.is_null()) return nullptr;
    if (!v.is_object()) {
        fail(v, path, "object");
        return nullptr;
    }
    return &v.get_object();
}

}  // namespace kube
