// JSON on Boost.JSON: our writer with the system's output rules, and lenient reader helpers.
#pragma once

#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "base/error.h"

namespace base {

namespace json = boost::json;

// JsonIndent chooses compact output or two blanks per level with ": " after names.
enum class JsonIndent { Compact, TwoSpaces };

// writeJson renders v: "<", ">", "&", U+2028 and U+2029 escaped, each invalid UTF-8 byte
// written as \ufffd, object members in their insertion order (build maps from a sorted
// container), empty objects and arrays as "{}" and "[]", no final newline.
std::string writeJson(const json::value& v, JsonIndent indent = JsonIndent::Compact);

// writeJsonString renders one string with the same escaping, quotes included.
std::string writeJsonString(std::string_view s);

// parseJson reads one JSON text; trailing non-blank text is an error.
Result<json::value> parseJson(std::string_view text);

// findKey returns the member whose name equals key ignoring ASCII case; the last one wins.
const json::value* findKey(const json::object& obj, std::string_view key);

// stringField reads a string member (matched ignoring case): missing or null gives "",
// another type is an error naming the key.
Result<std::string> stringField(const json::object& obj, std::string_view key);

// asObject treats null as an empty object; other non-objects are errors.
Result<json::object> asObject(const json::value& v, std::string_view what);

}  // namespace base
