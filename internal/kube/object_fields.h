// Reading fields of Kubernetes objects held as JSON: lenient paths and strict decoding.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace kube {

// nestedValue follows exact keys through nested objects; nullptr when a level is missing or
// not an object.
const base::json::value* nestedValue(const base::json::object& obj,
                                     std::initializer_list<std::string_view> path);

// nestedString is the string at path, or "" when it is missing or not a string.
std::string nestedString(const base::json::object& obj,
                         std::initializer_list<std::string_view> path);

// nestedObject is the object at path, or nullptr.
const base::json::object* nestedObject(const base::json::object& obj,
                                       std::initializer_list<std::string_view> path);

// nestedArray is the array at path, or nullptr.
const base::json::array* nestedArray(const base::json::object& obj,
                                     std::initializer_list<std::string_view> path);

// objectOrEmpty is the object v holds, or an empty object when v is not one.
const base::json::object& objectOrEmpty(const base::json::value& v);

// nestedInt is the integer at path (a whole JSON number), or 0.
std::int64_t nestedInt(const base::json::object& obj, std::initializer_list<std::string_view> path);

// StrictReader decodes JSON into a fixed shape the way a typed decoder does: keys match
// exactly or else ignoring case, missing and null members are empty, and a member of another
// type is an error. The first error is kept; later reads still return empty values.
class StrictReader final {
  public:
    // member finds key in obj: an exact match first, else the last one that matches ignoring
    // case; nullptr when absent.
    static const base::json::value* member(const base::json::object& obj, std::string_view key);

    std::string str(const base::json::object& obj, std::string_view key, std::string_view path);
    const base::json::object* obj(const base::json::object& obj, std::string_view key,
                                  std::string_view path);
    const base::json::array* arr(const base::json::object& obj, std::string_view key,
                                 std::string_view path);
    // integer reads a whole number in [min, max]; nothing when missing or null.
    std::optional<std::int64_t> integer(const base::json::object& obj, std::string_view key,
                                        std::string_view path, std::int64_t min, std::int64_t max);
    // asObject checks that an array element is an object (null counts as empty).
    const base::json::object* asObject(const base::json::value& v, std::string_view path);

    bool failed() const { return m_error.has_value(); }
    const base::Error& error() const { return *m_error; }

  private:
    void fail(const base::json::value& v, std::string_view path, std::string_view want);
    std::optional<base::Error> m_error;
};

}  // namespace kube
