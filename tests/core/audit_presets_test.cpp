// Tests of the audit presets file and App's preset operations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/fileutil.h"
#include "core/app.h"
#include "fixtures/tempdir.h"

namespace {

using core::AuditFilter;
using core::AuditPreset;

// The App is built directly on a temporary directory, without NewApp. Tests put text into the
// presets file or save through the App, then compare what the App lists with the raw file. The
// directory is declared first because app and path are initialised from it.
class AuditPresetsTest : public ::testing::Test {
  protected:
    fixtures::TempDir dir;
    std::shared_ptr<core::App> app = std::make_shared<core::App>(core::Config{dir.path()});
    base::Context ctx = base::Context::background();
    std::string path = dir.file("audit-presets.json");

    std::string content() {
        auto r = base::readFile(path);
        // The marker keeps a missing file apart from an empty one, which would return an empty
        // string.
        return r ? *r : std::string("<missing>");
    }
};

TEST_F(AuditPresetsTest, FileStates) {
    // A missing file and a JSON null both count as no presets, while an empty file is an error.
    // The expected list is in name order: the row with "b" before "a" in the file lists "a" first.
    const struct {
        const char* name;
        const char* content;  // nullptr: no file
        std::vector<AuditPreset> list;
        const char* decodeError;  // non-null: every operation fails with this prefix
    } cases[] = {
        {"missing file", nullptr, {}, nullptr},
        {"empty file", "", {}, "decode presets: "},
        {"null", "null", {}, nullptr},
        {"empty object", "{}", {}, nullptr},
        {"keys ignoring case, unknown ignored, missing empty",
         R"({"b": {"actioncontains": "del", "OUTCOME": "error", "x": 1}, "a": null})",
         {AuditPreset{"a", {}}, AuditPreset{"b", {"del", "", "error", ""}}},
         nullptr},
        {"array", "[]", {}, "decode presets: "},
        {"filter of the wrong type", R"({"a": "x"})", {}, "decode presets: "},
        {"field of the wrong type", R"({"a": {"Outcome": 1}})", {}, "decode presets: "},
        {"broken json", R"({"a": {)", {}, "decode presets: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        // The file of the previous row was removed above, so a row without content really runs
        // without a file.
        if (c.content) dir.write("audit-presets.json", c.content);
        auto list = app->ListAuditPresets(ctx);
        if (c.decodeError) {
            ASSERT_FALSE(list.ok());
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for the prefix.
            EXPECT_EQ(list.error().text().rfind(c.decodeError, 0), 0u) << list.error().text();
            // Save and delete fail the same way and leave the file untouched.
            auto save = app->SaveAuditPreset(ctx, "n", {});
            ASSERT_FALSE(save.ok());
            EXPECT_EQ(save.error().text().rfind(c.decodeError, 0), 0u);
            ASSERT_FALSE(app->DeleteAuditPreset(ctx, "n").ok());
            // Comparing with the row's content is valid because every row that expects a decode
            // error has some.
            EXPECT_EQ(content(), c.content);
            continue;
        }
        ASSERT_TRUE(list.ok()) << list.error().text();
        EXPECT_EQ(*list, c.list);
    }
}

TEST_F(AuditPresetsTest, SaveWritesTheExactFormat) {
    ASSERT_TRUE(app->SaveAuditPreset(ctx, "b<x>", {"del", "", "error", "a&b"}).ok());
    ASSERT_TRUE(app->SaveAuditPreset(ctx, "a", {}).ok());
    EXPECT_EQ(content(),
              "{\n"
              "  \"a\": {\n"
              "    \"ActionContains\": \"\",\n"
              "    \"ClusterContains\": \"\",\n"
              "    \"Outcome\": \"\",\n"
              "    \"TargetContains\": \"\"\n"
              "  },\n"
              "  \"b\\u003cx\\u003e\": {\n"
              "    \"ActionContains\": \"del\",\n"
              "    \"ClusterContains\": \"\",\n"
              "    \"Outcome\": \"error\",\n"
              "    \"TargetContains\": \"a\\u0026b\"\n"
              "  }\n"
              "}");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The presets file is readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AuditPresetsTest, SaveReplacesAndListSortsByBytes) {
    // A name of two spaces is accepted and kept; only the empty name is refused.
    for (const char* n : {"zeta", "Beta", "alpha", "  ", "Zeta"})
        ASSERT_TRUE(app->SaveAuditPreset(ctx, n, {n, "", "", ""}).ok());
    ASSERT_TRUE(app->SaveAuditPreset(ctx, "alpha", {"second", "", "", ""}).ok());
    auto list = app->ListAuditPresets(ctx);
    ASSERT_TRUE(list.ok());
    std::vector<std::string> names;
    for (const auto& p : *list) names.push_back(p.Name);
    // Names compare by byte value, so the space sorts before capitals and "Zeta" before "alpha".
    // The five names stay five because the second save of "alpha" replaced the first.
    EXPECT_EQ(names, (std::vector<std::string>{"  ", "Beta", "Zeta", "alpha", "zeta"}));
    EXPECT_EQ((*list)[3].Filter.ActionContains, "second");
}

TEST_F(AuditPresetsTest, DeleteRewritesAlsoWhenNothingWasRemoved) {
    // Deleting from a missing file succeeds and creates it with an empty object.
    ASSERT_TRUE(app->DeleteAuditPreset(ctx, "none").ok());
    EXPECT_EQ(content(), "{}");
    // A file holding null is rewritten as an empty object too, although there was nothing to
    // delete.
    dir.write("audit-presets.json", "null");
    ASSERT_TRUE(app->DeleteAuditPreset(ctx, "none").ok());
    EXPECT_EQ(content(), "{}");
    ASSERT_TRUE(app->SaveAuditPreset(ctx, "a", {}).ok());
    ASSERT_TRUE(app->SaveAuditPreset(ctx, "b", {}).ok());
    ASSERT_TRUE(app->DeleteAuditPreset(ctx, "a").ok());
    auto list = app->ListAuditPresets(ctx);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].Name, "b");
}

TEST_F(AuditPresetsTest, EmptyNameIsRefusedBeforeTheFileIsRead) {
    dir.write("audit-presets.json", "");  // would fail to decode
    // Both calls have run before the loop starts. The empty file would give a decode error, so
    // getting the name error proves that the name is checked first.
    for (auto st : {app->SaveAuditPreset(ctx, "", {}), app->DeleteAuditPreset(ctx, "")}) {
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text(), "preset name is required");
    }
    EXPECT_EQ(content(), "");
}

}  // namespace
