// Tests of the JSON writer's output rules and the lenient reader helpers.
#include "base/json.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <boost/container/pmr/global_resource.hpp>
#include <boost/json/monotonic_resource.hpp>

#include "base/process.h"
#include "fixtures/sanitizer.h"

namespace {

using base::JsonIndent;
using base::writeJson;
using base::writeJsonString;
namespace json = base::json;

// Checks both directions of the JSON code: the exact bytes the writer puts out, and a reader that
// takes text whole through parseJson or in pieces through JsonParser, where write is called for
// each piece in order and finish then returns the value or the fault. On the reading side the
// tests fix what happens to repeated names, to members no path asks for, to items handed out one
// by one and to numbers at the edge of a double. Cost is counted in allocations or instructions,
// not in time.
TEST(WriteJsonString, Escaping) {
    const struct {
        const char* name;
        // want is the output with its quotes. Some inputs are split into two literals because a \x
        // escape swallows the hex digits behind it: \xA8b would be one escape.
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
    // An object and an empty array inside an array: each level adds two blanks, so x stands six
    // deep.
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
        // json::value keeps the kind of the number, so -42 goes out as an integer and 3.0 as a
        // double, whose text is still "3"; read back, it is an integer.
        json::value v;
        // Doubles are written plainly from 1e-6 up to below 1e21 and in exponent form outside:
        // 1e20 has all its 21 digits, 1e21 becomes 1e+21, 0.000001 stays and 1e-7 does not.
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
    // 2.5 keeps its kind on the way; a whole double would come back as an integer and not compare
    // equal.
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
        // The depth rows show that 500 levels are read and 5000 refused; the limit itself lies in
        // between.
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
        // The reader stores id a, ID b, id c as ID b, id c, a repeated name standing at its last
        // place; the last match in member order is then also the last in the input.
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

TEST(ParseJson, UniqueNamesRefusesARepeatedName) {
    const struct {
        const char* name;
        // Offsets count bytes from 0 and point just behind the repeated member's value: the
        // closing brace is byte 29 in the first row, the inner one byte 21 in the second.
        std::string in, error;  // error "": read
    } cases[] = {
        {"at the top", R"({"a": "1", "b": "2", "a": "3"})",
         "member \"a\" appears twice at offset 29"},
        {"inside a member", R"({"x": {"k": 1, "k": 1}})",
         "member \"k\" appears twice at offset 21"},
        {"names differing in case", R"({"a": 1, "A": 2})", ""},
        {"the same name in two objects", R"({"x": {"a": 1}, "y": {"a": 2}})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only this option makes a repeat an error; by default the last one wins. Names differing
        // in case pass here, although findKey treats them as one name.
        auto v = base::parseJson(c.in, base::JsonReadOptions{.uniqueNames = true});
        if (c.error.empty()) {
            EXPECT_TRUE(v.ok()) << v.error().text();
            continue;
        }
        ASSERT_FALSE(v.ok());
        EXPECT_EQ(v.error().text(), c.error);
        EXPECT_TRUE(v.error().is(base::ErrorKind::Conflict));
    }
}

TEST(ParseJson, DuplicatesMoveToTheirLastPosition) {
    const struct {
        const char* name;
        // A member stands where its name came last: of a, b, a, c, b the last a is third and the
        // last b fifth, which leaves a, c, b. A repeated object replaces the earlier one whole, so
        // x from the first o is gone.
        std::string in, want;
    } cases[] = {
        {"repeat moves behind", R"({"a":1,"b":2,"a":3})", R"({"b":2,"a":3})"},
        {"three times", R"({"a":1,"a":2,"b":0,"a":3})", R"({"b":0,"a":3})"},
        {"new key after a repeat", R"({"a":1,"b":2,"a":3,"c":4,"b":5})", R"({"a":3,"c":4,"b":5})"},
        {"nested objects each on their own", R"({"o":{"x":1,"x":2},"o":{"y":1,"z":2,"y":3}})",
         R"({"o":{"z":2,"y":3}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = base::parseJson(c.in);
        ASSERT_TRUE(v.ok()) << v.error().text();
        // Compared as text, because Boost's equality of objects ignores the order of members.
        EXPECT_EQ(writeJson(*v), c.want);
    }
}

// CountingResource counts what a document asks of its storage: the work of building it.
class CountingResource final : public boost::container::pmr::memory_resource {
  public:
    std::size_t calls = 0;
    // Adds up all requests and is not lowered on release, so it measures work and not memory held.
    std::size_t bytes = 0;

  private:
    void* do_allocate(std::size_t n, std::size_t align) override {
        ++calls;
        bytes += n;
        return boost::container::pmr::new_delete_resource()->allocate(n, align);
    }
    void do_deallocate(void* p, std::size_t n, std::size_t align) override {
        boost::container::pmr::new_delete_resource()->deallocate(p, n, align);
    }
    bool do_is_equal(const memory_resource& other) const noexcept override {
        return this == &other;
    }
};

// Each duplicate used to rebuild part of the object: n repeated keys took n^2 steps. The work
// is counted, not timed, so that a slow machine cannot fail the test.
TEST(ParseJson, ManyDuplicateKeysReadInLinearTime) {
    auto costOf = [](int n) {
        std::string in = "{";
        // The second round repeats every name n members after its first use and gives it the value
        // 1 instead of 0.
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < n; ++i)
                in += "\"k" + std::to_string(i) + "\":" + std::to_string(round) + ",";
        // Turns the comma behind the last member into the closing brace, which is why n must not
        // be 0 here.
        in.back() = '}';
        // Declared outside the block because a storage_ptr made from a raw pointer does not own
        // it: the counter has to outlive the parser and the value.
        CountingResource counter;
        std::size_t calls = 0;
        {
            base::JsonParser p{json::storage_ptr(&counter)};
            EXPECT_TRUE(p.write(in).ok());
            auto v = p.finish();
            EXPECT_TRUE(v.ok()) << v.error().text();
            if (v.ok()) {
                EXPECT_EQ(v->get_object().size(), static_cast<size_t>(n));
                // The last uses come in the order k0, k1 and so on, so k0 is still first, and k7
                // holds the 1 of the second round.
                EXPECT_EQ(v->get_object().begin()->key(), "k0");
                EXPECT_EQ(v->get_object().at("k7"), json::value(1));
            }
            calls = counter.calls;
        }
        return std::pair{calls, counter.bytes};
    };
    const auto [calls1, bytes1] = costOf(20000);
    const auto [calls2, bytes2] = costOf(40000);
    // Twice the keys, a little over twice the work (the keys grow a digit); n^2 would be 4x.
    EXPECT_LE(calls2 * 10, calls1 * 21);
    // 10 and 21 express a factor of 2.1 in whole numbers; the tenth above 2 makes room for the
    // longer keys.
    EXPECT_LE(bytes2 * 10, bytes1 * 21);
}

// The repeat handling allocates nothing from the document's storage, so the counts above cannot
// see a repeat costing a walk over the names before it. callgrind counts the instructions a
// whole read takes, which no machine's speed or load changes; n^2 would be 4x.
TEST(ParseJson, ManyDuplicateKeysTakeLinearWork) {
    if (*fixtures::kSanitizer)
        GTEST_SKIP() << "valgrind cannot run a " << fixtures::kSanitizer << " build";
    auto valgrind = base::lookPath("valgrind");
    if (!valgrind.ok()) GTEST_SKIP() << "valgrind is not installed";
    const std::string probe = std::string(TAVELUND_BINARY_DIR) + "/tests/base/json_repeats_probe";
    auto instructions = [&](int n) -> double {
        auto run = base::runCombined(base::Context::background(), *valgrind,
                                     {"valgrind", "--tool=callgrind",
                                      "--callgrind-out-file=/dev/null", probe, std::to_string(n)});
        EXPECT_FALSE(run.error) << run.output;
        const auto at = run.output.find("Collected : ");
        EXPECT_NE(at, std::string::npos) << run.output;
        // "Collected : " is 12 characters long, so the number starts at at + 12; stod stops at the
        // first character that does not belong to it.
        return at == std::string::npos ? 0 : std::stod(run.output.substr(at + 12));
    };
    // The run with no names measures start-up and the empty object; taking it off leaves the work
    // that depends on n.
    const double none = instructions(0);
    const double once = instructions(3000) - none;
    const double twice = instructions(6000) - none;
    // A failed run counts as 0 instructions, and 0 <= 0 would pass the ratio check below.
    EXPECT_GT(once, 0);
    EXPECT_LE(twice, once * 2.3) << "3,000 names: " << once << ", 6,000 names: " << twice;
}

// A parsed document must stay in the storage it was read into: a move between two storages
// is a deep copy of every item.
TEST(JsonParser, ValuesStayInTheGivenStorage) {
    auto arena = json::make_shared_resource<json::monotonic_resource>();
    base::JsonParser p(arena);
    ASSERT_TRUE(p.write(R"({"items":[{"metadata":{"name":"a-long-pod-name-0"}}]})").ok());
    auto v = p.finish();
    ASSERT_TRUE(v.ok()) << v.error().text();
    // A copy in other storage would compare equal by content, so the storage pointers are
    // compared, from the document down to the string.
    EXPECT_EQ(v->storage().get(), arena.get());
    const auto& item = v->get_object().at("items").get_array().at(0);
    EXPECT_EQ(item.storage().get(), arena.get());
    EXPECT_EQ(item.get_object().at("metadata").get_object().at("name").storage().get(),
              arena.get());
}

// Reads text in pieces of the given size, 0 meaning all at once, and returns the compact result or
// the fault as "error: ...", so that a table row can expect either.
std::string pruned(const base::JsonFields& keep, std::string_view text, size_t piece = 0) {
    base::JsonParser p({}, {&keep, nullptr});
    if (piece == 0) piece = text.size();
    for (size_t i = 0; i < text.size(); i += piece)
        if (auto st = p.write(text.substr(i, piece)); !st) return "error: " + st.error().text();
    auto v = p.finish();
    if (!v) return "error: " + v.error().text();
    return writeJson(*v);
}

TEST(JsonFields, KeepOnlyTheNamedMembers) {
    // Each inner list is a path from the top; status has two, and its other members go, as does
    // spec, which no path names.
    const base::JsonFields podFields{
        {"metadata", "name"}, {"status", "phase"}, {"status", "containerStatuses", "restartCount"}};
    const struct {
        const char* name;
        std::string in;
        // Dropped members are still parsed: a syntax fault or a number out of range inside spec
        // fails the whole read.
        std::string want;
    } cases[] = {
        {"paths through nested objects",
         R"({"metadata":{"name":"a","uid":"u","labels":{"x":"y"}},"spec":{"n":1},"status":{"phase":"Running"}})",
         R"({"metadata":{"name":"a"},"status":{"phase":"Running"}})"},
        {"arrays keep every element, read with the names below",
         R"({"status":{"containerStatuses":[{"restartCount":2,"image":"i"},3,{"ready":true}]}})",
         R"({"status":{"containerStatuses":[{"restartCount":2},3,{}]}})"},
        {"names match ignoring case", R"({"Metadata":{"NAME":"a","Uid":"u"}})",
         R"({"Metadata":{"NAME":"a"}})"},
        {"the last of a repeated name wins, at its position",
         R"({"status":{"phase":"Pending"},"metadata":{"name":"a"},"status":{"phase":"Running"}})",
         R"({"metadata":{"name":"a"},"status":{"phase":"Running"}})"},
        {"a scalar on a path stays", R"({"metadata":"odd","status":null})",
         R"({"metadata":"odd","status":null})"},
        {"a path's end is kept whole", R"({"status":{"phase":{"deep":[1,{"x":2}]}}})",
         R"({"status":{"phase":{"deep":[1,{"x":2}]}}})"},
        {"a top-level array", R"([{"metadata":{"name":"a","x":1}},{"spec":{}}])",
         R"([{"metadata":{"name":"a"}},{}])"},
        {"a skipped number beyond a double still fails", R"({"spec":{"x":1e999999}})",
         "error: number 1e999999 is out of range at offset 21"},
        {"a syntax error inside a skipped member fails", R"({"spec":{"x":[1,}})",
         "error: syntax error at offset 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pruned(podFields, c.in), c.want);
        // Pieces of 3 bytes cut names and numbers in two. The error rows must give the same offset
        // as well, so it counts from the start of the text: 21 is the byte behind 1e999999.
        EXPECT_EQ(pruned(podFields, c.in, 3), c.want);
    }
    // Without fields everything stays.
    const std::string doc = R"({"a":{"b":[1,"x",{"c":null}]},"d":2.5})";
    EXPECT_EQ(pruned(base::JsonFields{{}}, doc), writeJson(*base::parseJson(doc)));
}

TEST(JsonItems, TopLevelItemsArriveOneByOne) {
    // With items handed out, the paths start at each item and not at the document: the top-level
    // metadata is dropped although keep names metadata.
    const base::JsonFields keep{{"metadata", "name"}};
    std::vector<std::string> got;
    // The first function is called at the start of each top-level items array, the second with
    // each of its elements, in order.
    const base::JsonItems items{[&] { got.push_back("begin"); },
                                [&](json::value v) { got.push_back(writeJson(v)); }};
    // items comes twice; the second begin lets a receiver drop what it collected from the first,
    // as the last repeat wins.
    const std::string text =
        R"({"kind":"PodList","metadata":{"continue":""},"items":[{"metadata":{"name":"a","uid":"1"}},)"
        R"(null,{"items":[{"x":1}]}],"items":[{"metadata":{"name":"b"}}]})";
    for (size_t piece : {1u, 5u, 1000u}) {
        SCOPED_TRACE(piece);
        got.clear();
        base::JsonParser p({}, {&keep, &items});
        for (size_t i = 0; i < text.size(); i += piece)
            ASSERT_TRUE(p.write(std::string_view(text).substr(i, piece)).ok());
        auto v = p.finish();
        ASSERT_TRUE(v.ok()) << v.error().text();
        EXPECT_EQ(writeJson(*v), R"({"items":[]})");
        // null is handed out like an object. The items inside the third element is not at the top
        // level, so it starts no new round and is dropped, leaving {}.
        const std::vector<std::string> want = {"begin", R"({"metadata":{"name":"a"}})",
                                               "null",  "{}",
                                               "begin", R"({"metadata":{"name":"b"}})"};
        EXPECT_EQ(got, want);
    }
}

TEST(ParseJson, NumbersAreCorrectlyRoundedAndInRange) {
    const struct {
        const char* name;
        std::string in;
        double want;
    } good[] = {
        {"17 digits misread by boost", "9372.302268547757", 9372.302268547757},
        {"largest double", "1.7976931348623157e308", 1.7976931348623157e308},
        {"smallest subnormal", "4.9e-324", 4.9e-324},
        {"underflow reads as zero", "1e-400", 0.0},
        {"negative underflow", "-1e-400", -0.0},
        {"underflow with long mantissa", "0.000001e-330", 0.0},
        {"integer beyond uint64", "123456789012345678901234567890", 1.2345678901234568e29},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.name);
        auto v = base::parseJson("[" + c.in + "]");
        ASSERT_TRUE(v.ok()) << v.error().text();
        // Each of these must be a double, also the whole number of 30 digits, which no 64-bit
        // integer can hold.
        ASSERT_TRUE(v->get_array()[0].is_double());
        EXPECT_EQ(v->get_array()[0].get_double(), c.want);
    }
    // Too large is an error where too small becomes zero: 1.8e308 lies just above the largest
    // double, about 1.797e308.
    for (const char* bad : {"1e999999", "-1e999", "1.8e308", "{\"restartCount\":1e300000}"}) {
        SCOPED_TRACE(bad);
        auto v = base::parseJson(bad);
        ASSERT_FALSE(v.ok()) << writeJson(*v);
        EXPECT_NE(v.error().text().find("out of range"), std::string::npos) << v.error().text();
    }
}

// Boost's own conversion misread about one in ten 17-digit doubles, so a read-modify-write
// changed float fields.
TEST(ParseJson, RandomDoublesRoundTrip) {
    std::mt19937_64 rng(11);
    // Random bits and not random values reach all exponents, also the very large and the
    // subnormal.
    std::uniform_int_distribution<std::uint64_t> bits;
    int checked = 0;
    while (checked < 20000) {
        const std::uint64_t b = bits(rng);
        double d;
        std::memcpy(&d, &b, sizeof d);
        // Infinities and NaN have no JSON number; they are skipped uncounted, so 20000 finite ones
        // are still tested.
        if (!std::isfinite(d)) continue;
        ++checked;
        const std::string text = writeJson(json::value(d));
        auto back = base::parseJson(text);
        ASSERT_TRUE(back.ok()) << text;
        // A whole double is written without a point and comes back as an integer, so it has to be
        // converted.
        const double got = back->is_double() ? back->get_double() : back->to_number<double>();
        // Bit comparison finds an error in the last digit; zeros are let through because -0 may
        // come back without its sign.
        ASSERT_EQ(std::memcmp(&got, &d, sizeof d) == 0 || (d == 0 && got == 0), true)
            << text << " read back as " << writeJson(*back);
    }
    // Decimal texts of 17 digits, as other writers print them.
    std::uniform_real_distribution<double> mag(0, 10000);
    for (int i = 0; i < 20000; ++i) {
        const double d = mag(rng);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", d);
        auto back = base::parseJson(buf);
        ASSERT_TRUE(back.ok()) << buf;
        ASSERT_EQ(back->to_number<double>(), d) << buf;
    }
}

TEST(JsonParser, PiecesGiveTheSameValue) {
    const std::string text =
        R"({"items":[{"a":9372.302268547757,"a":-12,"long":"abcdefghij"},null,true]})";
    for (size_t piece : {1u, 2u, 7u, 1000u}) {
        SCOPED_TRACE(piece);
        base::JsonParser p;
        for (size_t i = 0; i < text.size(); i += piece)
            ASSERT_TRUE(p.write(std::string_view(text).substr(i, piece)).ok());
        auto v = p.finish();
        ASSERT_TRUE(v.ok()) << v.error().text();
        EXPECT_EQ(*v, *base::parseJson(text));
    }
    base::JsonParser bad;
    // write accepts an unfinished text, as more may follow; only finish can tell that it is cut
    // short.
    ASSERT_TRUE(bad.write("{\"a\":").ok());
    EXPECT_FALSE(bad.finish().ok());
    base::JsonParser range;
    // 1e99 alone is in range; with the next piece it becomes 1e999999, and the bracket ends the
    // number, so that write already fails.
    ASSERT_TRUE(range.write("[1e99").ok());
    EXPECT_FALSE(range.write("9999]").ok());
}

TEST(StringField, MissingNullAndWrongType) {
    auto v = base::parseJson(R"({"s": "x", "n": null, "num": 5, "arr": []})");
    ASSERT_TRUE(v.ok());
    const auto& o = v->get_object();
    // S finds s, since the name is matched without regard to case; null and a missing member both
    // read as empty text, not as an error.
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
    // Unlike null, these kinds are refused; the second argument is what the error text calls the
    // value.
    for (const json::value& v : {json::value(json::array()), json::value("s"), json::value(1)}) {
        auto got = base::asObject(v, "the thing");
        ASSERT_FALSE(got.ok());
        EXPECT_NE(got.error().text().find("the thing"), std::string::npos);
    }
}

}  // namespace
