// Tests of the configuration bundle form: members byte for byte, also those that are not UTF-8.
#include <gtest/gtest.h>

#include "core/config.h"

namespace {

using Members = std::map<std::string, std::string>;

// Compared as one whole string, so the two-space indentation, the order of the names and the
// missing final newline are part of the form. The value of session.json stays a quoted string and
// is not nested as an object.
TEST(ConfigBundle, FileForm) {
    EXPECT_EQ(core::encodeConfigBundle({{"audit.log", "a\n\"b\"\n"}, {"session.json", "{}"}}),
              "{\n  \"audit.log\": \"a\\n\\\"b\\\"\\n\",\n  \"session.json\": \"{}\"\n}");
}

TEST(ConfigBundle, RoundTripKeepsEveryByte) {
    // The length is given because the text starts with a NUL byte, at which the plain C string
    // constructor would stop. It counts 4 bytes, the 8 of " sealed " and the last one, 13
    // together.
    const std::string sealed("\x00\x01\xff\xfe sealed \xc3", 13);
    // The session.json text itself begins with the Base64 marker, so the encoder has to keep it
    // apart from a member it encoded. The empty audit-presets.json must come back as a present,
    // empty member.
    const Members members = {
        {"clusters.json", sealed},
        {"audit.log", "line ü → ok\n<tag>&\u2028\n"},
        {"session.json", std::string(core::kBundleBase64Marker) + "looks encoded"},
        {"audit-presets.json", ""},
    };
    const std::string text = core::encodeConfigBundle(members);
    EXPECT_EQ(text.find("sealed"), std::string::npos) << "binary members travel as Base64";
    EXPECT_NE(text.find("line ü → ok"), std::string::npos) << "UTF-8 members stay readable";
    auto back = core::decodeConfigBundle(text);
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, members);
}

TEST(ConfigBundle, DecodeFailures) {
    // Messages are compared by prefix, because some go on with details of the failure.
    const struct {
        const char* name;
        std::string text;
        const char* prefix;
    } cases[] = {
        {"not JSON", "{", "bundle is not a JSON object: "},
        {"an array", "[]", "bundle is not a JSON object"},
        {"a number member", R"({"audit.log": 3})", "bundle member \"audit.log\" is not a string"},
        {"a null member", R"({"audit.log": null})", "bundle member \"audit.log\" is not a string"},
        {"an object member", R"({"a": {}})", "bundle member \"a\" is not a string"},
        // The last of two was imported without a word.
        {"a member named twice", R"({"audit.log": "a", "session.json": "{}", "audit.log": "b"})",
         "bundle refused: member \"audit.log\" appears twice"},
        {"bad Base64",
         std::string(R"({"clusters.json": ")") + std::string(core::kBundleBase64Marker) + "@@@\"}",
         "bundle member \"clusters.json\": invalid base64"},
        {"cut Base64",
         std::string(R"({"clusters.json": ")") + std::string(core::kBundleBase64Marker) +
             "QUJD\\nQQ\"}",
         "bundle member \"clusters.json\": invalid base64"},
        // Decoding padding inside the text as zero bits would import wrong bytes.
        {"padding inside Base64",
         std::string(R"({"clusters.json": ")") + std::string(core::kBundleBase64Marker) +
             "QQ==QUJD\"}",
         "bundle member \"clusters.json\": invalid base64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = core::decodeConfigBundle(c.text);
        // Ends the whole test at the first input that decodes, since the next line may read the
        // error only of a failed result.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text().rfind(c.prefix, 0), 0u) << r.error().text();
    }
    // An object without members is a valid bundle and gives an empty map, unlike the empty array
    // above.
    auto empty = core::decodeConfigBundle("{}");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

}  // namespace
