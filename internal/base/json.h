// JSON on Boost.JSON: our writer with the system's output rules, and lenient reader helpers.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// JsonFields names the members a reader keeps, as paths of member names matched ignoring ASCII
// case (so that both exact and case-blind lookups find what they would find in the whole
// text). The member at a path's end is kept whole; an array on a path keeps all its elements,
// read with the names below it; a scalar on a path is kept. Everything else is skipped as it is
// read.
class JsonFields final {
  public:
    JsonFields();
    JsonFields(std::initializer_list<std::initializer_list<std::string_view>> paths);
    ~JsonFields();
    JsonFields(JsonFields&&) noexcept;
    JsonFields& operator=(JsonFields&&) noexcept;

    // add keeps the member at path (whole); an empty path keeps everything.
    void add(std::initializer_list<std::string_view> path);
    // child is the fields kept under member name, or nullptr when it is skipped.
    const JsonFields* child(std::string_view name) const;

  private:
    struct Member;
    JsonFields& at(std::string_view name);
    bool m_whole = false;
    std::vector<std::unique_ptr<Member>> m_members;
};

// JsonItems receives the elements of the document's top-level "items" member one at a time,
// as each is read, instead of the document keeping them. begin runs at each top-level "items"
// member: a repeated member replaces the earlier one, as in a whole document.
struct JsonItems {
    std::function<void()> begin;
    std::function<void(json::value item)> item;
};

// JsonReadOptions narrows what a JsonParser keeps: only the members keep names (nullptr: all).
// With items set, the document is read as a list: its top-level "items" elements, each with
// the members keep names, go to items, and all else of the document is skipped.
// With uniqueNames, a member name repeated within one object fails the read ("member %q appears
// twice", ErrorKind::Conflict) instead of keeping its last value.
struct JsonReadOptions {
    const JsonFields* keep = nullptr;
    const JsonItems* items = nullptr;
    bool uniqueNames = false;
};

// JsonParser reads one JSON text given in pieces, with the rules of parseJson; its values live
// in sp (an arena for a big list, for example).
class JsonParser final {
  public:
    explicit JsonParser(json::storage_ptr sp = {}, JsonReadOptions read = {});
    ~JsonParser();
    JsonParser(const JsonParser&) = delete;
    JsonParser& operator=(const JsonParser&) = delete;

    // write feeds the next piece; fails at the first syntax error.
    Status write(std::string_view data);
    // finish returns the value once all pieces are in; fails on an incomplete text.
    Result<json::value> finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// parseJson reads one JSON text; trailing non-blank text is an error. A repeated member name
// keeps its last value, at the position of its last occurrence (read.uniqueNames: it fails).
// Numbers are read correctly rounded; one beyond the range of a double ("1e999999") is an
// error, one too small reads as 0.
Result<json::value> parseJson(std::string_view text, JsonReadOptions read = {});

// findKey returns the member whose name equals key ignoring ASCII case; the last one wins.
const json::value* findKey(const json::object& obj, std::string_view key);

// stringField reads a string member (matched ignoring case): missing or null gives "",
// another type is an error naming the key.
Result<std::string> stringField(const json::object& obj, std::string_view key);

// asObject treats null as an empty object; other non-objects are errors.
Result<json::object> asObject(const json::value& v, std::string_view what);

}  // namespace base
