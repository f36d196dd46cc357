// Tests of the JSON writer's output rules and the lenient reader helpers.
#include "base/json.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

using base::JsonIndent;
using base::writeJson;
using base::writeJsonString;
namespace json = base::json;

TEST(WriteJsonString, Escaping) {
    const struct {
        const char* name;
        std::string in, want;
    } cases[] = {
        {"plain text", "abc", R"("abc")"},
        {"html characters", "<a href=\"x\">&</a>",
         R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
        {"backslash and slash", "a\\b/c", R"("a\\b/c")"},
        {"short escapes", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {"other control characters", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"delete is kept", "\x7f", "\"\x7f\""},
        {"line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         R"("a\u2028b\u2029")"},
        {"other three-byte runes kept", "\xE2\x80\xA7\xE2\x82\xAC", "\"\xE2\x80\xA7\xE2\x82\xAC\""},
        {"valid multi-byte kept", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x9A\x80",
         "\"gr\xC3\xBC\xC3\x9F \xF0\x9F\x9A\x80\""},
        {"a real U+FFFD is kept", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
        {"lone invalid byte", "a\xFFz", R"("a\ufffdz")"},
        {"truncated sequence: one per byte", "\xE2\x80z", R"("\ufffd\ufffdz")"},
        {"sequence cut by the end", "a\xF0\x9F\x9A", R"("a\ufffd\ufffd\ufffd")"},
        {"overlong encoding", "\xC0\xAF", R"("\ufffd\ufffd")"},
        {"encoded surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"empty", "", R"("")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writeJsonString(c.in), c.want);
        // Member names follow the same rules.
        json::object o;
        o[c.in] = 1;
        EXPECT_EQ(writeJson(o), "{" + c.want + ":1}");
    }
}

TEST(WriteJson, IndentedLikeMarshalIndentWithTwoBlanks) {
    json::object inner;
    inner["f"] = "g";
    json::object o;
    o["a"] = 1;
    o["b"] = json::array{1, "two", nullptr};
    o["c"] = json::object();
    o["d"] = json::array();
    o["e"] = inner;
    o["h"] = json::array{json::object{{"x", true}}, json::array{}};
    const char* want =
        "{\n"
        "  \"a\": 1,\n"
        "  \"b\": [\n"
        "    1,\n"
        "    \"two\",\n"
        "    null\n"
        "  ],\n"
        "  \"c\": {},\n"
        "  \"d\": [],\n"
        "  \"e\": {\n"
        "    \"f\": \"g\"\n"
        "  },\n"
        "  \"h\": [\n"
        "    {\n"
        "      \"x\": true\n"
        "    },\n"
        "    []\n"
        "  ]\n"
        "}";
    EXPECT_EQ(writeJson(o, JsonIndent::TwoSpaces), want);
    EXPECT_EQ(writeJson(o),
              R"({"a":1,"b":[1,"two",null],"c":{},"d":[],"e":{"f":"g"},"h":[{"x":true},[]]})");
}

TEST(WriteJson, EmptyContainersAndScalars) {
    const struct {
        const char* name;
        json::value v;
        std::string want;
    } cases[] = {
        {"empty object", json::object(), "{}"},
        {"empty array", json::array(), "[]"},
        {"null", nullptr, "null"},
        {"false", false, "false"},
        {"negative integer", -42, "-42"},
        {"largest uint64", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {"smallest int64", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {"whole double", 3.0, "3"},
        {"fraction", 1.5, "1.5"},
        {"shortest round trip", 0.1, "0.1"},
        {"negative zero", -0.0, "-0"},
        {"large whole double beyond int64", 1e20, "100000000000000000000"},
        {"from 1e21 in exponent form", 1e21, "1e+21"},
        {"small but plain", 0.000001, "0.000001"},
        {"below 1e-6 in exponent form", 1e-7, "1e-7"},
        {"exponent with two digits", 1.5e-10, "1.5e-10"},
        {"not a number becomes null", std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writeJson(c.v), c.want);
        EXPECT_EQ(writeJson(c.v, JsonIndent::TwoSpaces), c.want);
    }
}

TEST(WriteJson, KeepsInsertionOrderAndNoFinalNewline) {
    json::object o;
    o["b"] = 1;
    o["a"] = 2;
    std::string out = writeJson(o, JsonIndent::TwoSpaces);
    EXPECT_EQ(out, "{\n  \"b\": 1,\n  \"a\": 2\n}");
}

TEST(ParseJson, RoundTripsWhatTheWriterWrites) {
    json::object o;
    o["html <&>"] = "x\xE2\x80\xA8y";
    o["nested"] = json::array{1, 2.5, "\n", json::object{{"k", nullptr}}};
    for (auto indent : {JsonIndent::Compact, JsonIndent::TwoSpaces}) {
        auto back = base::parseJson(writeJson(o, indent));
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(*back, json::value(o));
    }
}

TEST(ParseJson, Faults) {
    const struct {
        const char* name;
        std::string in;
        bool good;
    } cases[] = {
        {"empty text", "", false},
        {"only blanks", "  \n", false},
        {"unterminated object", "{\"a\": 1", false},
        {"trailing text", "{} x", false},
        {"two values", "{}{}", false},
        {"trailing blanks allowed", "{}\n  ", true},
        {"leading blanks allowed", " \t[1]", true},
        {"comment not allowed", "{} // c", false},
        {"trailing comma not allowed", "[1,]", false},
        {"single quotes not allowed", "{'a': 1}", false},
        {"invalid utf-8 inside strings is read", "\"\xFF\"", true},
        {"deep nesting within limits", std::string(500, '[') + std::string(500, ']'), true},
        {"nesting beyond limit", std::string(5000, '[') + std::string(5000, ']'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = base::parseJson(c.in);
        EXPECT_EQ(got.ok(), c.good) << (got.ok() ? "parsed" : got.error().text());
        if (!got.ok()) {
            EXPECT_FALSE(got.error().text().empty());
        }
    }
}

TEST(ParseJson, LongStringsAndKeysArriveWhole) {
    // The parser may hand text over in parts; the value must still be whole.
    std::string big(200000, 'x');
    auto got = base::parseJson("{\"" + big + "\": \"" + big + "y\"}");
    ASSERT_TRUE(got.ok());
    const auto& obj = got->get_object();
    ASSERT_EQ(obj.size(), 1u);
    EXPECT_EQ(obj.begin()->key(), big);
    EXPECT_EQ(obj.begin()->value().get_string(), big + "y");
}

TEST(FindKey, IgnoresCaseAndTheLastOccurrenceWins) {
    const struct {
        const char* name;
        std::string in, key, want;
    } cases[] = {
        {"exact", R"({"name": "a"})", "name", "a"},
        {"other case", R"({"NaMe": "a"})", "name", "a"},
        {"later variant wins", R"({"Name": "a", "NAME": "b"})", "name", "b"},
        // Boost keeps an exact duplicate at its first position; input order must decide.
        {"exact duplicate after a variant", R"({"id": "a", "ID": "b", "id": "c"})", "id", "c"},
        {"variant after exact duplicates", R"({"id": "a", "id": "b", "Id": "c"})", "id", "c"},
        {"unrelated keys ignored", R"({"idx": "a", "i": "b", "id": "c"})", "id", "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = base::parseJson(c.in);
        ASSERT_TRUE(v.ok()) << v.error().text();
        const json::value* got = base::findKey(v->get_object(), c.key);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->get_string(), c.want);
    }
    auto v = base::parseJson(R"({"a": 1})");
    EXPECT_EQ(base::findKey(v->get_object(), "b"), nullptr);
}

TEST(ParseJson, ExactDuplicateKeepsOneMemberWithTheLastValue) {
    auto v = base::parseJson(R"({"a": 1, "b": 2, "a": 3})");
    ASSERT_TRUE(v.ok());
    const auto& o = v->get_object();
    EXPECT_EQ(o.size(), 2u);
    EXPECT_EQ(o.at("a"), json::value(3));
}

TEST(StringField, MissingNullAndWrongType) {
    auto v = base::parseJson(R"({"s": "x", "n": null, "num": 5, "arr": []})");
    ASSERT_TRUE(v.ok());
    const auto& o = v->get_object();
    EXPECT_EQ(*base::stringField(o, "S"), "x");
    EXPECT_EQ(*base::stringField(o, "n"), "");
    EXPECT_EQ(*base::stringField(o, "missing"), "");
    auto num = base::stringField(o, "num");
    ASSERT_FALSE(num.ok());
    EXPECT_NE(num.error().text().find("num"), std::string::npos) << num.error().text();
    EXPECT_FALSE(base::stringField(o, "arr").ok());
}

TEST(AsObject, NullIsEmptyOtherKindsFail) {
    EXPECT_TRUE(base::asObject(json::value(nullptr), "x")->empty());
    EXPECT_EQ(base::asObject(json::object{{"a", 1}}, "x")->size(), 1u);
    for (const json::value& v : {json::value(json::array()), json::value("s"), json::value(1)}) {
        auto got = base::asObject(v, "the thing");
        ASSERT_FALSE(got.ok());
        EXPECT_NE(got.error().text().find("the thing"), std::string::npos);
    }
}

}  // namespace
