// Tests of the YAML reader and writer: YAML 1.1 scalars, streams, anchors, errors, and output
// compared byte for byte with kubectl's (checked-in pairs, and the installed kubectl when present).
#include "base/yaml.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/tempdir.h"

// POSIX leaves the declaration of this variable to the program; kubectlEnv walks it.
extern char** environ;

namespace {

namespace json = base::json;
using base::parseYaml;
using base::parseYamlDocuments;
using base::writeYaml;

// Ends in a slash because the tests append bare file names to it.
const std::string kTestData = std::string(TAVELUND_SOURCE_DIR) + "/tests/base/testdata/yaml/";

// Gives an empty string, not an error, when the file cannot be opened, so callers that need the
// content must check for that themselves. Binary mode keeps line ends as they are, which the byte
// comparisons rely on.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On bad JSON the
// test is marked as failed and goes on with a null value.
json::value jsonOf(const std::string& text) {
    auto v = base::parseJson(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : json::value();
}

// expectSameValue compares kinds too: 1000 and 1000.0 are different readings.
void expectSameValue(const json::value& got, const json::value& want) {
    EXPECT_EQ(base::writeJson(got), base::writeJson(want));
    // A signed and an unsigned integer of the same value are written alike, so the text comparison
    // alone would miss a difference in kind.
    if (got.is_number() && want.is_number()) {
        EXPECT_EQ(got.kind(), want.kind()) << base::writeJson(got);
    }
}

// The plain scalars follow the YAML 1.1 rules that kubectl's reader uses, not the stricter ones of
// 1.2. A leading zero means octal, so 0755 is 7*64 + 5*8 + 5 = 493, but 08 has no octal reading
// and falls through to the float 8.0. Integers go from signed to unsigned to float as they grow,
// and 1e400, too large for a double, stays a string. Quotes or a block style make a scalar a
// string whatever its text looks like, unless a tag says otherwise.
TEST(ParseYaml, Scalars) {
    const struct {
        const char* name;
        std::string yaml, json;
    } cases[] = {
        {"yes in its three cases", "[yes, Yes, YES, y, Y]", "[true,true,true,true,true]"},
        {"on and true", "[on, On, ON, true, True, TRUE]", "[true,true,true,true,true,true]"},
        {"no, off and false", "[no, No, NO, n, N, off, Off, OFF, false, False, FALSE]",
         "[false,false,false,false,false,false,false,false,false,false,false]"},
        {"mixed case is a string", "[yEs, tRUE, oN]", R"(["yEs","tRUE","oN"])"},
        {"null forms", "[~, null, Null, NULL]", "[null,null,null,null]"},
        {"empty value is null", "a:", R"({"a":null})"},
        {"octal, hex and binary", "[0755, 0o17, 0x1F, 0X1f, 0b101, -0x10]", "[493,15,31,31,5,-16]"},
        {"underscores in numbers", "[1_000, 0x_ff]", "[1000,255]"},
        {"signed decimal", "[+12, -7, 0]", "[12,-7,0]"},
        {"not octal becomes a float", "08", "8.0"},
        {"sexagesimal stays a string", "[1:30, 190:20:30]", R"(["1:30","190:20:30"])"},
        {"floats", "[1.5, -.5, .5, 1., 1e3, 6.02E+23]", "[1.5,-0.5,0.5,1.0,1000.0,6.02e23]"},
        {"float spellings that are strings", "[1.2.3, 1e, +inf, .infx, 1e400]",
         R"(["1.2.3","1e","+inf",".infx","1e400"])"},
        {"largest int64", "9223372036854775807", "9223372036854775807"},
        {"beyond int64 is unsigned", "9223372036854775808", "9223372036854775808"},
        {"beyond uint64 is a float", "18446744073709551616", "1.8446744073709552e19"},
        {"below int64 is a float", "-9223372036854775809", "-9.223372036854776e18"},
        {"timestamps stay strings", "[2024-05-01, 2024-05-01T10:00:00Z, 2024-13-01]",
         R"(["2024-05-01","2024-05-01T10:00:00Z","2024-13-01"])"},
        {"quoted scalars are strings", R"(['yes', "0755", '', "null", '1.5'])",
         R"(["yes","0755","","null","1.5"])"},
        {"block scalars are strings", "a: |\n  true\nb: >-\n  12\n", R"({"a":"true\n","b":"12"})"},
        {"str tag", "[!!str 12, !!str yes, !!str ~]", R"(["12","yes","~"])"},
        {"float tag on an integer", "!!float 3", "3.0"},
        {"int and bool tags", "[!!int '12', !!bool \"on\", !!null '']", "[12,true,null]"},
        {"binary tag is decoded", "!!binary aGVsbG8=", R"("hello")"},
        {"binary over several lines", "!!binary |\n  aGVs\n  bG8=\n", R"("hello")"},
        {"non-specific and local tags give strings", "[! 12, !foo yes]", R"(["12","yes"])"},
        {"merge key as a value", "<<", R"("<<")"},
        {"unicode", "a: grüße 日本 😀", R"({"a":"grüße 日本 😀"})"},
        {"escapes in double quotes", R"("a\tb\u00e9\x41")", R"("a\tbéA")"},
        {"flow JSON", R"({"a": [1, 2.5, "x"], "b": {}})", R"({"a":[1,2.5,"x"],"b":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = parseYaml(c.yaml);
        ASSERT_TRUE(got.ok()) << got.error().text();
        json::value want = jsonOf(c.json);
        expectSameValue(*got, want);
        // expectSameValue looks at the kind of the outermost value, so the elements of a list are
        // compared again one by one. The size test keeps the index within both lists; unequal
        // sizes have already failed in the text comparison above.
        if (got->is_array() && want.is_array() &&
            got->get_array().size() == want.get_array().size())
            for (std::size_t i = 0; i < want.get_array().size(); ++i)
                expectSameValue(got->get_array()[i], want.get_array()[i]);
    }
}

// A key is named after the value it resolves to, not after its source text, so 0x10 becomes "16"
// and a plain n becomes "false". A repeated key takes the later value but keeps its first
// position: a, b, a gives a = 3 ahead of b.
TEST(ParseYaml, MapKeys) {
    const struct {
        const char* name;
        std::string yaml, json;
    } cases[] = {
        {"numbers and booleans print as strings", "1: a\n1.5: b\ntrue: c\nn: d\n0x10: e\n",
         R"({"1":"a","1.5":"b","true":"c","false":"d","16":"e"})"},
        {"float keys print in float32 precision", "0.1: a\n1e3: b\n.inf: c\n",
         R"({"0.1":"a","1000":"b",".inf":"c"})"},
        {"quoted and timestamp keys", "'true': a\n2024-05-01: b\n",
         R"({"true":"a","2024-05-01":"b"})"},
        {"a later duplicate wins", "a: 1\nb: 2\na: 3\n", R"({"a":3,"b":2})"},
        {"keys keep document order", "z: 1\na: 2\n", R"({"z":1,"a":2})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = parseYaml(c.yaml);
        ASSERT_TRUE(got.ok()) << got.error().text();
        // Comparing the written text checks the order of the keys as well as their values.
        EXPECT_EQ(base::writeJson(*got), c.json);
    }
}

// Merge keys are applied where they stand. A key after the merge overrides the merged one, and a
// merge after a key replaces that key, so "q: 3" followed by a merge of "q: 2" ends as 2. Inside a
// merge list it is the other way round and the first map wins: k comes from a, while j, which a
// lacks, comes from b. An alias takes the latest anchor of that name before it.
TEST(ParseYaml, AnchorsAndMergeKeys) {
    const struct {
        const char* name;
        std::string yaml, json;
    } cases[] = {
        {"alias of a scalar", "a: &x 5\nb: *x\n", R"({"a":5,"b":5})"},
        {"alias of a map in a list", "base: &b {p: 1}\nlist: [*b, *b]\n",
         R"({"base":{"p":1},"list":[{"p":1},{"p":1}]})"},
        {"merge, then an override", "base: &b {p: 1, q: 2}\nm:\n  <<: *b\n  q: 3\n",
         R"({"base":{"p":1,"q":2},"m":{"p":1,"q":3}})"},
        {"a merge after a key replaces it", "base: &b {q: 2}\nm:\n  q: 3\n  <<: *b\n",
         R"({"base":{"q":2},"m":{"q":2}})"},
        {"the first map of a merge list wins",
         "a: &a {k: 1}\nb: &b {k: 2, j: 2}\nm:\n  <<: [*a, *b]\n",
         R"({"a":{"k":1},"b":{"k":2,"j":2},"m":{"k":1,"j":2}})"},
        {"an inline map merges", "m:\n  <<: {k: 1}\n  z: 0\n", R"({"m":{"k":1,"z":0}})"},
        {"a quoted << is an ordinary key", "m:\n  '<<': {k: 1}\n",
         R"({"m":{"\u003c\u003c":{"k":1}}})"},
        {"anchor redefined later", "a: &x 1\nb: *x\nc: &x 2\nd: *x\n",
         R"({"a":1,"b":1,"c":2,"d":2})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = parseYaml(c.yaml);
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(base::writeJson(*got), c.json);
    }
}

TEST(ParseYaml, Errors) {
    // One bracket more than the allowed depth of 10000, so the error must point at column 10001.
    std::string deep(10001, '[');
    // 10000 aliases of a 64 KiB string would expand to 625 MiB. The number of nodes stays small,
    // so a bound on the node count would not stop this one; the limit on expanded size has to.
    std::string bigAliases = "a: &a " + std::string(65536, 'x') + "\nb: [";
    for (int i = 0; i < 10000; ++i) bigAliases += i ? ",*a" : "*a";
    bigAliases += "]\n";
    // The opposite case, with tiny strings but very many nodes. The list a holds 10 items and each
    // list after it holds ten aliases of the one before, so b stands for 100 items and j, the
    // tenth, for 10 to the power of 10.
    std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char c = 'b'; c <= 'j'; ++c) {
        // The previous letter names the list that this one refers to, so b is built from a and j
        // from i.
        std::string name(1, c), prev(1, static_cast<char>(c - 1));
        laughs += name + ": &" + name + " [";
        for (int i = 0; i < 10; ++i) laughs += (i ? ", *" : "*") + prev;
        laughs += "]\n";
    }
    const struct {
        const char* name;
        std::string yaml, want;
    } cases[] = {
        {"mapping value in a plain scalar", "a: b: c\n",
         "yaml: line 1, column 5: mapping values are not allowed in this context"},
        {"bad indentation", "a:\n  - b\n c: d\n",
         "yaml: line 3, column 2: did not find expected key"},
        {"tab as indentation", "a:\n\t- b\n",
         "yaml: line 2, column 1: found character that cannot start any token"},
        {"unterminated quote", "x: \"abc\n",
         "yaml: line 2, column 1: found unexpected end of stream"},
        {"unknown alias", "a: *nope\n", "yaml: line 1, column 4: unknown anchor 'nope' referenced"},
        {"alias inside its own anchor", "a: &a [1, *a]\n",
         "yaml: line 1, column 11: unknown anchor 'a' referenced"},
        {"merge of a scalar", "<<: 1\n",
         "yaml: line 1, column 5: map merge requires map or sequence of maps as the value"},
        {"merge of a list of scalars", "<<: [1]\n",
         "yaml: line 1, column 5: map merge requires map or sequence of maps as the value"},
        {"tag that cannot hold the value", "a: !!int abc\n",
         "yaml: line 1, column 4: cannot decode !!str `abc` as a !!int"},
        {"bad base64", "!!binary '***'\n",
         "yaml: line 1, column 1: !!binary value contains invalid base64 data"},
        {"null key", "~: 1\n", "yaml: line 1, column 1: unsupported map key: null"},
        {"collection key", "? [a]\n: b\n",
         "yaml: line 1, column 3: invalid map key: a mapping or sequence"},
        {"infinity has no JSON form", "a: .inf\n",
         "yaml: line 1, column 4: json: unsupported value: +Inf"},
        {"NaN in a list", "[1, .NaN]\n", "yaml: line 1, column 5: json: unsupported value: NaN"},
        {"invalid UTF-8", "a: \xff\n", "invalid leading UTF-8 octet"},
        {"nesting too deep", deep, "yaml: line 1, column 10001: exceeded max depth of 10000"},
        {"alias expansion bomb", laughs, "document contains excessive aliasing"},
        // Few aliases of one big string: 93 KiB of input expanded to 629 MB.
        {"aliases of a big string", bigAliases, "aliases expand to more than 32 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = parseYaml(c.yaml);
        ASSERT_FALSE(got.ok());
        // A search, not an equality test, because some expected texts are just the part that
        // matters and leave out the position.
        EXPECT_NE(got.error().text().find(c.want), std::string::npos) << got.error().text();
        // Each kind of bad input, the size and depth limits included, must come back as Invalid.
        EXPECT_TRUE(got.error().is(base::ErrorKind::Invalid));
    }
}

// kubectl reads "\\'" in a double-quoted scalar as an apostrophe; libyaml refused the file.
TEST(ParseYaml, EscapedApostropheInDoubleQuotes) {
    // The cases with wide characters put multi-byte text ahead of the escape, where a byte offset
    // and a column are no longer the same number. The last two guard the other direction: in
    // single quotes and in plain scalars a backslash is ordinary text, so it must survive even
    // right before an apostrophe.
    const struct {
        const char* name;
        std::string yaml, want;
    } cases[] = {
        {"one escape", "a: \"it\\'s\"\n", R"({"a":"it's"})"},
        {"several, after other escapes", "a: \"\\'x\\' \\t \\'\"\n", R"({"a":"'x' \t '"})"},
        {"after wide characters on its line and a later line",
         "k: \"\u00fc\u00fc \\'\"\nm: [\"\u65e5 \\'b\\'\"]\n",
         "{\"k\":\"\u00fc\u00fc '\",\"m\":[\"\u65e5 'b'\"]}"},
        {"single quotes keep the backslash", "a: 'x\\y'\n", R"({"a":"x\\y"})"},
        {"plain scalars keep it", "a: x\\'y\n", R"({"a":"x\\'y"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = parseYaml(c.yaml);
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(base::writeJson(*got), c.want);
    }
    // Escapes in both documents of one stream; the second is checked because its position depends
    // on everything before it.
    auto docs = parseYamlDocuments("a: \"\\'\"\n---\nb: \"\\'\"\n");
    ASSERT_TRUE(docs.ok()) << docs.error().text();
    ASSERT_EQ(docs->size(), 2u);
    EXPECT_EQ(base::writeJson((*docs)[1]), R"({"b":"'"})");
    // Any other unknown escape is still refused where it stands.
    auto other = parseYaml("a: \"\\'\"\nb: \"\\q\"\n");
    ASSERT_FALSE(other.ok());
    EXPECT_NE(other.error().text().find("line 2, column 5: found unknown escape character"),
              std::string::npos)
        << other.error().text();
}

TEST(ParseYaml, ReadsOnlyTheFirstDocument) {
    // The second document has an unclosed bracket, so success here shows that reading stops before
    // it.
    auto got = parseYaml("a: 1\n---\nb: [\n");
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(base::writeJson(*got), R"({"a":1})");

    // A single read of empty text gives null, while parseYamlDocuments gives an empty list for the
    // same text.
    auto empty = parseYaml("");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->is_null());
}

// A document with no content still counts once a separator opens it, so two separators in a row
// give a null between their neighbours. Text without content or separators gives no documents at
// all. Content on the separator line, as in "--- 5", is accepted here, while YamlDocumentReader
// refuses it.
TEST(ParseYamlDocuments, Streams) {
    const struct {
        const char* name;
        std::string yaml;
        std::vector<std::string> docs;
    } cases[] = {
        {"one document", "a: 1\n", {R"({"a":1})"}},
        {"empty documents are kept as null",
         "a: 1\n---\n---\nb: 2\n",
         {R"({"a":1})", "null", R"({"b":2})"}},
        {"end markers", "a: 1\n...\n---\nb: 2\n...\n", {R"({"a":1})", R"({"b":2})"}},
        {"leading separator", "---\na: 1\n", {R"({"a":1})"}},
        {"a separator after an end marker opens an empty document",
         "a: 1\n...\n---\n",
         {R"({"a":1})", "null"}},
        {"no text, no documents", "", {}},
        {"only a comment", "# nothing here\n", {}},
        {"scalar documents", "--- 5\n--- text\n", {"5", R"("text")"}},
        {"anchors do not cross documents", "a: &x 1\n---\nb: 2\n", {R"({"a":1})", R"({"b":2})"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = parseYamlDocuments(c.yaml);
        ASSERT_TRUE(got.ok()) << got.error().text();
        std::vector<std::string> texts;
        for (const auto& d : *got) texts.push_back(base::writeJson(d));
        EXPECT_EQ(texts, c.docs);
    }

    // One bad document fails the whole call, even though the first one is good, and the line
    // number counts from the start of the stream, not of the document.
    auto broken = parseYamlDocuments("a: 1\n---\nb: *missing\n");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().text(), "yaml: line 3, column 4: unknown anchor 'missing' referenced");
}

// This reader splits text without parsing it, and its documents are raw text. A separator ends a
// document if any line has been collected, blank ones included; otherwise it becomes the first
// line of the next document. That is why "---" twice in a row gives "a: 1" and then "---\nb: 2",
// not an empty document between them. Line ends come out as a plain newline, and a missing last
// one is added.
TEST(YamlDocumentReader, SplitsManifests) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> docs;
        std::string err;  // the error after the documents, if any
    } cases[] = {
        {"two documents", "a: 1\n---\nb: 2\n", {"a: 1\n", "b: 2\n"}, ""},
        {"a leading separator stays in the first document", "---\na: 1\n", {"---\na: 1\n"}, ""},
        {"a second separator opens the next document",
         "a: 1\n---\n---\nb: 2\n",
         {"a: 1\n", "---\nb: 2\n"},
         ""},
        {"a separator alone is a document", "---\n", {"---\n"}, ""},
        {"a final separator is dropped", "a: 1\n---\n", {"a: 1\n"}, ""},
        {"comments and blanks after the dashes",
         "a: 1\n---   # next\nb: 2\n",
         {"a: 1\n", "b: 2\n"},
         ""},
        {"blank-line documents are returned as read",
         "a: 1\n---\n\n\n---\nb: 2\n",
         {"a: 1\n", "\n\n", "b: 2\n"},
         ""},
        {"a last line without a newline gets one", "a: 1", {"a: 1\n"}, ""},
        {"CRLF line ends", "a: 1\r\n---\r\nb: 2\r\n", {"a: 1\n", "b: 2\n"}, ""},
        {"text after the dashes drops the open document",
         "a: 1\n--- b: 2\n",
         {},
         "invalid Yaml document separator: b: 2"},
        {"four dashes", "----\n", {}, "invalid Yaml document separator: -"},
        {"indented dashes are content", "a: |\n  ---\n", {"a: |\n  ---\n"}, ""},
        {"empty input", "", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::YamlDocumentReader reader(c.text);
        std::vector<std::string> docs;
        std::string err;
        for (;;) {
            // Three outcomes: a failed result is an error, a good result holding nothing is the
            // end of the input, and anything else is the next document.
            auto next = reader.next();
            if (!next) {
                // Documents returned before the error stay in the list, so the table can state
                // both what came out and how it ended.
                err = next.error().text();
                break;
            }
            if (!next->has_value()) break;
            // The first star opens the result, the second the optional inside it.
            docs.push_back(**next);
        }
        EXPECT_EQ(docs, c.docs);
        EXPECT_EQ(err, c.err);
    }
}

// The writer sorts keys, unlike the parser, which keeps document order: y, 1, on and the empty key
// come out as "", "1", "on", "y". A float with an integral value loses its fraction, so 1.0 is
// written as 1, and 1e20, beyond the int64 range, gets an exponent. Two newlines at the end of a
// string need the keep form "|+", since a plain "|" would read back with one.
TEST(WriteYaml, Values) {
    const struct {
        const char* name;
        std::string json, yaml;
    } cases[] = {
        {"empty map", "{}", "{}\n"},
        {"empty list", "[]", "[]\n"},
        {"scalar document", R"("text")", "text\n"},
        {"null and booleans", R"({"a":null,"b":true,"c":false})", "a: null\nb: true\nc: false\n"},
        {"list in a map at the key's column", R"({"k":[1,{"a":[]}]})", "k:\n- 1\n- a: []\n"},
        {"list in a list", R"([[1,2],[]])", "- - 1\n  - 2\n- []\n"},
        {"integral floats print as integers", R"([1.0, 1000000.0, -0.0, 1e20])",
         "- 1\n- 1000000\n- 0\n- 1e+20\n"},
        {"other floats as Go prints them", R"([1.5, 0.000001, 1e21, 123456789.25, 100000.5])",
         "- 1.5\n- 1e-06\n- 1e+21\n- 1.2345678925e+08\n- 100000.5\n"},
        {"integers beyond int64 as kubectl's float64",
         R"([9223372036854775807, 18446744073709551615])",
         "- 9223372036854775807\n- 1.8446744073709552e+19\n"},
        {"keys that read as other types are quoted", R"({"y":1,"1":2,"on":3,"":4})",
         "\"\": 4\n\"1\": 2\n\"on\": 3\n\"y\": 1\n"},
        {"a keep block at the very end", R"({"k":"a\n\n"})", "k: |+\n  a\n\n"},
        {"invalid UTF-8 becomes U+FFFD", "{\"k\":\"a\\u00ff\"}", "k: aÿ\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writeYaml(jsonOf(c.json)), c.yaml);
    }

    // Built in memory and not through jsonOf, since JSON text has to be valid UTF-8.
    json::object bad;
    // The literal is split after \xff because "b" is a hex digit and would otherwise be taken into
    // the escape.
    bad["k"] = std::string(
        "a\xff"
        "b\xe2\x82");
    // Each bad byte becomes its own U+FFFD: one for \xff and two for the cut sequence E2 82.
    EXPECT_EQ(writeYaml(bad),
              "k: a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD\n");
}

// The accepted side of the 32 MiB limit that the Errors test exceeds; 512 aliases of this size
// would already reach it.
TEST(ParseYaml, AliasesWithinTheSizeBudget) {
    // 400 aliases of a 64 KiB string (25 MiB) are still fine.
    std::string yaml = "a: &a " + std::string(65536, 'x') + "\nb: [";
    for (int i = 0; i < 400; ++i) yaml += i ? ",*a" : "*a";
    yaml += "]\n";
    auto got = parseYaml(yaml);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got->get_object().at("b").get_array().size(), 400u);
}

// The cases lie on both sides of the largest 32-bit float, about 3.4028e38: 3.4e38 still has a
// name as a number, 3.5e38 does not. 1e300 fits a double easily and turns infinite just as a key.
TEST(ParseYaml, FloatKeysBeyondFloatRangeAreInfinities) {
    // Keys are named at 32 bits; beyond the float range the key used to come out as "i.nf".
    const struct {
        const char* yaml;
        const char* key;
    } cases[] = {
        {"1e300: a\n", ".inf"}, {"-1e300: a\n", "-.inf"},   {"3.5e38: a\n", ".inf"},
        {"1.5: a\n", "1.5"},    {"3.4e38: a\n", "3.4e+38"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaml);
        auto got = parseYaml(c.yaml);
        ASSERT_TRUE(got.ok()) << got.error().text();
        // Fatal, because the next line reads the first entry and an empty map has none.
        ASSERT_EQ(got->get_object().size(), 1u);
        EXPECT_EQ(got->get_object().begin()->key(), c.key);
    }
}

// writeYaml output must read back as the value written.
TEST(WriteYaml, RoundTripsThroughTheReader) {
    // Put at the front of strings below to make them the ones the writer has to mark.
    const std::string bom = "\xEF\xBB\xBF";
    const std::string mark = "\xEE\x80\x80";  // U+E000, the first placeholder character
    const struct {
        const char* name;
        json::value v;
    } cases[] = {
        // A plain "<<" was read back as a merge key.
        {"merge key text as a key", json::object{{"<<", "x"}, {"a", 1}}},
        {"merge key text as a value", json::object{{"k", "<<"}}},
        {"float-like keys", json::object{{"1e300", 1}, {"+Inf", 2}, {".inf", 3}, {"1e38", 4}}},
        // A string holding the placeholder text swapped places with the marked string.
        {"placeholder text before a marked string",
         json::object{{"a", "x\"" + mark + "xx\"y"}, {"b", bom + "hi"}}},
        {"placeholder text as its own string",
         json::object{{"a", "\"" + mark + "xx\""}, {"b", bom + "hi"}, {"c", mark + "xx"}}},
        {"marked strings in a list", json::array{bom + "one", "\"" + mark + "xxx\"", bom + "two"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string yaml = writeYaml(c.v);
        auto back = parseYaml(yaml);
        ASSERT_TRUE(back.ok()) << yaml << back.error().text();
        // Compared as values and not as text, because the writer sorts keys and the map may come
        // back in another order than it was listed. The float-like keys are the delicate ones: an
        // unquoted 1e300 would be read as a float and come back named ".inf".
        EXPECT_TRUE(*back == c.v) << yaml << "read back as " << base::writeJson(*back);
    }
}

// The checked-in pairs are kubectl v1.32's `-o yaml` output for the JSON beside it.
TEST(WriteYaml, MatchesCheckedInKubectlOutput) {
    for (const char* name : {"strings", "deployment", "pod", "widget"}) {
        SCOPED_TRACE(name);
        std::string want = readAll(kTestData + name + ".yaml");
        // readAll gives an empty string for a missing file, so this reports the real cause before
        // the comparison does.
        ASSERT_FALSE(want.empty());
        json::value v = jsonOf(readAll(kTestData + name + ".json"));
        std::string got = writeYaml(v);
        EXPECT_EQ(got, want);

        // What the writer prints must read back as the same values.
        auto back = parseYaml(got);
        ASSERT_TRUE(back.ok()) << back.error().text();
        // The second writing is compared, not the values, since a float such as 1.0 is written as
        // 1 and would come back as an integer.
        EXPECT_EQ(writeYaml(*back), want);
    }
}

// runProgram runs argv without a shell and returns its standard output, or nullopt when it
// could not start or exited non-zero.
std::optional<std::string> runProgram(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& env) {
    // fds[0] is the end this process reads from, fds[1] the end the child writes to.
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order they are added. The write end has to be copied
    // onto standard output before the two original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    // Error output is thrown away, so it can neither mix with the captured text nor clutter the
    // test log.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args, envp;
    // posix_spawn wants pointers to non-const characters for historical reasons. The pointers
    // borrow from argv and env, which outlive the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // Both arrays must end in a null pointer, as no length is passed.
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    // This form does not search PATH, so argv[0] must be a path to the program. It returns an
    // error number instead of setting errno.
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go before reading starts. While it is open, read
    // would not see the end of the output and the loop below would wait for good.
    close(fds[1]);
    if (rc != 0) {
        // No child was started, so there is nothing to wait for, just the read end to close.
        close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    char buf[4096];
    // The output is drained before waitpid. A child that writes more than the pipe holds blocks
    // until someone reads, so waiting for it first could hang both sides. A read of 0 bytes means
    // that the write end is closed everywhere.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // Retried when a signal interrupts the wait; otherwise status would be unset and the child
    // left unreaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit code has a meaning only after a normal exit, so a child killed by a signal is
    // sorted out first and counts as a failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// kubectlEnv is the test's environment without the user's kubeconfig, with a private home.
std::vector<std::string> kubectlEnv(const std::string& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view kv(*e);
        // rfind with position 0 looks at the very start, which makes it a prefix test. The equals
        // sign is part of the prefix, so a variable whose name merely begins with HOME is kept.
        if (kv.rfind("KUBECONFIG=", 0) == 0 || kv.rfind("HOME=", 0) == 0) continue;
        env.emplace_back(kv);
    }
    // The inherited HOME was skipped above, so the variable appears once and there is no doubt
    // which one counts.
    env.push_back("HOME=" + home);
    return env;
}

TEST(WriteYaml, MatchesInstalledKubectl) {
    // A full path, because runProgram does not search PATH.
    const std::string kubectl = "/usr/bin/kubectl";
    // A machine without kubectl skips this test instead of failing it; the checked-in pairs still
    // cover the writer there.
    if (access(kubectl.c_str(), X_OK) != 0) GTEST_SKIP() << "kubectl is not installed";
    fixtures::TempDir dir;
    // A valid config that names no cluster. The commands below run with --dry-run=client or
    // --local, so they need none.
    std::string config = dir.write("config", "apiVersion: v1\nkind: Config\n");
    std::vector<std::string> env = kubectlEnv(dir.path());

    // The string cases: every value of the checked-in config map, each from its own file.
    std::vector<std::string> strings = {"create", "configmap", "strings", "--dry-run=client"};
    const json::value stringsJson = jsonOf(readAll(kTestData + "strings.json"));
    // Numbers the files, so each value gets its own whatever its key is.
    int n = 0;
    for (const auto& kv : stringsJson.at("data").as_object()) {
        std::string file =
            dir.write("value" + std::to_string(n++), std::string(kv.value().as_string()));
        // In the form key=path the entry takes the given key; with a path alone kubectl would name
        // it after the file, here "value0" and so on.
        strings.push_back("--from-file=" + std::string(kv.key()) + "=" + file);
    }

    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string source;  // a JSON file kubectl read, also printed by us directly
    } cases[] = {
        {"strings of every style", strings, ""},
        {"deployment",
         {"create", "deployment", "web", "--image=nginx:1.25", "--image=busybox", "--replicas=3",
          "--port=80", "--dry-run=client"},
         ""},
        {"service",
         {"create", "service", "nodeport", "svc", "--tcp=80:8080", "--tcp=443:8443",
          "--dry-run=client"},
         ""},
        {"secret",
         {"create", "secret", "generic", "s", "--from-literal=pw=p@ss: w0rd",
          "--from-literal=yes=on", "--dry-run=client"},
         ""},
        {"ingress",
         {"create", "ingress", "ing", "--rule=foo.com/bar*=svc:8080,tls=my-cert",
          "--annotation=nginx.ingress.kubernetes.io/rewrite-target=/", "--dry-run=client"},
         ""},
        {"cronjob with a command",
         {"create", "cronjob", "cj", "--image=busybox", "--schedule=*/5 * * * *",
          "--dry-run=client", "-o", "FORMAT", "--", "sh", "-c", "echo 'a: b'; date"},
         ""},
        {"quota",
         {"create", "quota", "q", "--hard=cpu=1,memory=1G,pods=2", "--dry-run=client"},
         ""},
        {"pod disruption budget",
         {"create", "pdb", "p", "--selector=app=web", "--min-available=50%", "--dry-run=client"},
         ""},
        {"pod",
         {"label", "--local", "-f", kTestData + "pod.json", "tavelund=golden", "--overwrite"},
         kTestData + "pod.json"},
        {"numbers, key order and nesting",
         {"label", "--local", "-f", kTestData + "widget.json", "tavelund=golden", "--overwrite"},
         kTestData + "widget.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs the same command in either output format, so that the YAML and the JSON describe
        // the same object.
        auto run = [&](const std::string& format) {
            std::vector<std::string> argv = {kubectl, "--kubeconfig=" + config};
            bool placed = false;
            for (const auto& a : c.args) {
                // The cron job has a "--", after which kubectl takes everything as the container's
                // command. An "-o yaml" added at the end would land in that command, so this case
                // marks the place for the format itself.
                if (a == "FORMAT") {
                    argv.push_back(format);
                    placed = true;
                } else {
                    argv.push_back(a);
                }
            }
            if (!placed) {
                argv.push_back("-o");
                argv.push_back(format);
            }
            return runProgram(argv, env);
        };
        auto yaml = run("yaml");
        auto js = run("json");
        // Both outputs are needed below, and runProgram gives nullopt for a failed start as well
        // as for a non-zero exit.
        ASSERT_TRUE(yaml && js) << "kubectl failed";
        // kubectl's own JSON goes through our writer and must match kubectl's YAML byte for byte.
        EXPECT_EQ(writeYaml(jsonOf(*js)), *yaml);
        // Here our writer gets the source file itself, without kubectl having rewritten its
        // numbers or key order first. The texts can match only if the file already carries the
        // tavelund=golden label, so keep it there when editing the test data.
        if (!c.source.empty()) {
            EXPECT_EQ(writeYaml(jsonOf(readAll(c.source))), *yaml);
        }
    }
}

}  // namespace
