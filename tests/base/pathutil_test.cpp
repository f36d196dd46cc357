// Tests of lexical path cleaning and joining, the home directory and ExpandUserPath.
#include "base/pathutil.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

// A ".." removes the name before it, is dropped at the root, and stays in a relative path once no
// name is left to remove. In "abc/def/../../../ghi/jkl/../../../mno" two of the first three cancel
// abc and def and one stays, then two cancel ghi and jkl and another stays, which gives
// "../../mno".
TEST(CleanPath, LexicalLikePathClean) {
    const struct {
        std::string in, want;
    } cases[] = {
        {"", "."},
        {".", "."},
        {"..", ".."},
        {"abc", "abc"},
        {"abc/def", "abc/def"},
        {"/", "/"},
        {"abc/", "abc"},
        {"abc//def//ghi", "abc/def/ghi"},
        {"//abc", "/abc"},
        {"///abc//", "/abc"},
        {"abc/./def", "abc/def"},
        {"/./abc/def", "/abc/def"},
        {"abc/.", "abc"},
        {"abc/def/ghi/../jkl", "abc/def/jkl"},
        {"abc/def/../ghi/../jkl", "abc/jkl"},
        {"abc/def/..", "abc"},
        {"abc/def/../..", "."},
        {"/abc/def/../..", "/"},
        {"abc/def/../../..", ".."},
        {"/abc/def/../../..", "/"},
        {"/..", "/"},
        {"../../abc", "../../abc"},
        {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
        {"abc/./../def", "def"},
        {"abc/../../././../def", "../../def"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(base::cleanPath(c.in), c.want);
    }
}

// An absolute later element does not restart the path: "dir" and "/abs" give "dir/abs". With
// nothing but empty elements the result is "", not the "." that cleanPath gives for "".
TEST(JoinPath, SkipsEmptyElementsAndCleans) {
    EXPECT_EQ(base::joinPath({"a", "b"}), "a/b");
    EXPECT_EQ(base::joinPath({"a", ""}), "a");
    EXPECT_EQ(base::joinPath({"", "b"}), "b");
    EXPECT_EQ(base::joinPath({"", ""}), "");
    EXPECT_EQ(base::joinPath({"/home/u/", "../x"}), "/home/x");
    EXPECT_EQ(base::joinPath({"/", "clusters.json"}), "/clusters.json");
    EXPECT_EQ(base::joinPath({"dir", "/abs"}), "dir/abs");
    EXPECT_EQ(base::joinPath({"/home/u", ".config", "tavelund"}), "/home/u/.config/tavelund");
}

// HomeEnv sets HOME for one test and restores it afterwards.
class HomeEnv : public ::testing::Test {
  protected:
    void SetUp() override {
        // The value is copied because setenv may invalidate the pointer from getenv. An unset HOME
        // leaves m_saved empty, so TearDown can tell it from a HOME set to "".
        if (const char* h = std::getenv("HOME")) m_saved = h;
    }
    void TearDown() override {
        if (m_saved)
            ::setenv("HOME", m_saved->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    static void setHome(const char* home) {
        if (home)
            ::setenv("HOME", home, 1);
        else
            ::unsetenv("HOME");
    }

  private:
    std::optional<std::string> m_saved;
};

// Blanks around the input go in every row, but only an expanded "~/" path is cleaned. A lone "~"
// yields HOME as it stands, so "/home/u/" keeps its slash there and loses it for "~/".
TEST_F(HomeEnv, ExpandUserPath) {
    const struct {
        const char* name;
        const char* home;  // nullptr: unset
        std::string in, want;
    } cases[] = {
        {"tilde alone", "/home/u", "~", "/home/u"},
        {"tilde alone keeps the home text", "/home/u/", "~", "/home/u/"},
        {"tilde slash alone", "/home/u/", "~/", "/home/u"},
        {"blanks and a dot-dot element", "/home/u", "  ~/kube/../config \t", "/home/u/config"},
        {"repeated separators cleaned", "/home/u", "~//a/./b", "/home/u/a/b"},
        {"tilde and a user name unchanged", "/home/u", " ~user/x ", "~user/x"},
        {"absolute path not cleaned", "/home/u", "/a/./b", "/a/./b"},
        {"relative path not cleaned", "/home/u", " rel//x ", "rel//x"},
        {"tilde inside unchanged", "/home/u", "/x/~/y", "/x/~/y"},
        {"empty", "/home/u", "", ""},
        {"only blanks", "/home/u", "   ", ""},
        {"no home: tilde", nullptr, " ~ ", "~"},
        {"no home: tilde path", nullptr, " ~/a/../b ", "~/a/../b"},
        {"empty home counts as none", "", "~/a", "~/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row sets HOME itself, since TearDown runs once after the whole table and the
        // previous row's value would carry over.
        setHome(c.home);
        EXPECT_EQ(base::ExpandUserPath(c.in), c.want);
    }
}

TEST_F(HomeEnv, HomeDir) {
    setHome("/h");
    EXPECT_EQ(base::homeDir(), std::optional<std::string>("/h"));
    // An empty HOME gives no value, just as an unset one does; the "~/a" row above relies on the
    // same rule.
    setHome("");
    EXPECT_EQ(base::homeDir(), std::nullopt);
    setHome(nullptr);
    EXPECT_EQ(base::homeDir(), std::nullopt);
}

}  // namespace
