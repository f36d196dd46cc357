// Tests of the session file: its form, the strict reader, the round trip and Base64.
#include "ui/state/session.h"

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "base/pathutil.h"
#include "fixtures/file_checks.h"
#include "ui/ui_harness.h"

namespace {

// Checks how session values become text, how strictly that text is read back, and how the file is
// replaced or set aside on disk. The tests of the text forms call the encoder and decoders
// directly. Those that touch the disk create a harness first, because its temporary HOME decides
// where the file lies. One test goes through a whole start and quit with a damaged file and then
// opens the session again, so that decoding, the kept copy and the status text are checked
// together.
TEST(Session, FileForm) {
    ui::Session s;
    // Members at their default values are left out, so a fresh session is an empty object.
    EXPECT_EQ(ui::encodeSession(s), "{}");
    s.SidebarWidth = 200;
    s.DarkMode = true;
    EXPECT_EQ(ui::encodeSession(s), "{\n  \"sidebarWidth\": 200,\n  \"darkMode\": true\n}");
    s = {};
    s.GitopsNamespace = "argo<cd>";
    s.WindowGeometry = "AQ==";
    s.OperationsSubView = 3;
    EXPECT_EQ(ui::encodeSession(s),
              "{\n  \"windowGeometry\": \"AQ==\",\n  \"operationsSubView\": 3,\n"
              "  \"gitopsNamespace\": \"argo\\u003ccd\\u003e\"\n}");
}

TEST(Session, RoundTripOfEveryMember) {
    ui::Session s;
    int n = 0;
    // Each call gives a different text, v1, v2 and so on, so two members swapped by the encoder or
    // decoder would be noticed. The quote, backslash and newline in each make the escaping part of
    // the round trip.
    auto next = [&] { return "v" + std::to_string(++n) + " \"\\\n"; };
    // A text member missing from this list stays empty on both sides and would compare equal even
    // if it were never written, so a new member has to be added here.
    for (std::string* f : {&s.WindowGeometry,
                           &s.WindowState,
                           &s.WorkloadsNamespace,
                           &s.SecurityNamespace,
                           &s.ClusterNodesSplitter,
                           &s.ClusterNSSplitter,
                           &s.WorkloadsSplitter,
                           &s.SecuritySplitter,
                           &s.HelmNamespace,
                           &s.WorkloadsResourceType,
                           &s.WorkloadsFilter,
                           &s.WorkloadsLabelSelector,
                           &s.SecurityResourceType,
                           &s.SecurityFilter,
                           &s.SecurityLabelSelector,
                           &s.ClusterNodeFilter,
                           &s.ClusterNSFilter,
                           &s.PodOpsNamespace,
                           &s.PodOpsPod,
                           &s.PodOpsContainer,
                           &s.GitopsNamespace})
        *f = next();
    s.SidebarWidth = 180;
    // A negative index has to survive the round trip as well.
    s.ActiveViewIndex = -1;
    s.DarkMode = true;
    s.OperationsSubView = 4;
    auto back = ui::decodeSession(ui::encodeSession(s));
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, s);

    // Created before the first save, because saveSession takes no path and would otherwise write
    // under the HOME of whoever runs the test.
    uitest::Harness h;  // a temporary HOME
    ASSERT_TRUE(ui::saveSession(s).ok());
    EXPECT_EQ(h.sessionFile(), h.home() + "/.config/tavelund/session.json");
    EXPECT_EQ(fixtures::modeOf(h.sessionFile()), 0644u);
    EXPECT_EQ(fixtures::entries(h.configDir()), 2u) << "session and instance lock, no temporary";
    auto loaded = ui::loadSession();
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded, s);
}

TEST(Session, StrictDecode) {
    // The form of a number counts and not only its value: 1e2 is the whole number 100, yet it is
    // refused for an integer member. Unknown keys and null members are accepted, but a wrong type
    // in one known member refuses the whole text.
    const struct {
        const char* name;
        const char* text;
        bool ok;
    } cases[] = {
        {"empty object", "{}", true},
        {"null", "null", true},
        {"other capitals", R"({"DarkMode": true, "SIDEBARWIDTH": 3})", true},
        {"unknown keys", R"({"future": [1, 2], "darkMode": false})", true},
        {"null member", R"({"helmNamespace": null})", true},
        {"text for a number", R"({"sidebarWidth": "200"})", false},
        {"fraction for an integer", R"({"sidebarWidth": 1.5})", false},
        {"exponent for an integer", R"({"activeViewIndex": 1e2})", false},
        {"number for a text", R"({"helmNamespace": 7})", false},
        {"number for a flag", R"({"darkMode": 1})", false},
        {"array", "[]", false},
        {"text", R"("x")", false},
        {"number", "3", false},
        {"two values", "{} {}", false},
        {"not JSON", "{", false},
        {"empty file", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = ui::decodeSession(c.text);
        EXPECT_EQ(s.ok(), c.ok);
    }
    // Keys match without regard to case, so "DarkMode" and "darkmode" set the same member, first
    // to true and then to false.
    auto s = ui::decodeSession(R"({"DarkMode": true, "SIDEBARWIDTH": 3, "darkmode": false})");
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s->DarkMode) << "the later key wins";
    EXPECT_EQ(s->SidebarWidth, 3);
}

TEST(Session, Base64) {
    // Decoding keeps what came before a fault: in "aGV5*GV5" the first four characters give "hey"
    // and the star ends it. An unfinished last group gives nothing, so "aGk" without its padding
    // yields no bytes, not even the "h" it already holds.
    const struct {
        const char* name;
        std::string text, bytes;
    } cases[] = {
        {"padded", "aGk=", "hi"},
        {"full", "aGV5", "hey"},
        {"two pads", "aA==", "h"},
        {"fault after a quantum", "aGV5*GV5", "hey"},
        {"fault at once", "%%%", ""},
        {"missing padding", "aGk", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::decodeBytes(c.text), c.bytes);
    }
    // The length is given because the text begins with a zero byte, at which a string built from
    // the pointer alone would end.
    const std::string binary("\x00\xff\x10 state", 8);
    EXPECT_EQ(ui::decodeBytes(ui::encodeBytes(binary)), binary);
    EXPECT_EQ(ui::encodeBytes("hi"), "aGk=");
}

// Written in place, a session cut by a crash at quit would be lost; a rename replaces the name
// only, so another link to the old file keeps the old text.
TEST(Session, SaveReplacesTheFileInsteadOfWritingIntoIt) {
    uitest::Harness h;
    ui::Session old;
    old.SidebarWidth = 100;
    ASSERT_TRUE(ui::saveSession(old).ok());
    const std::string path = ui::sessionPath();
    const std::string other = path + ".other";
    // A hard link is a second name for the same data. Writing into the file would make both names
    // read 200, whereas putting a new file under the first name leaves 100 under this one.
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    ui::Session now;
    now.SidebarWidth = 200;
    ASSERT_TRUE(ui::saveSession(now).ok());
    auto kept = ui::decodeSession(*base::readFile(other));
    auto saved = ui::decodeSession(*base::readFile(path));
    ASSERT_TRUE(kept.ok());
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(kept->SidebarWidth, 100);
    EXPECT_EQ(saved->SidebarWidth, 200);
}

// A session file that did not decode was replaced by defaults at quit without a word.
TEST(Session, UnusableFileIsKeptAsideAndSaidOnce) {
    // The second text is valid JSON with a usable darkMode of true, so the later check that
    // DarkMode is false shows that a file is taken whole or not at all.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not JSON", R"({"darkMode": tru)"},
        {"a member of the wrong type", R"({"sidebarWidth": "wide", "darkMode": true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // As a start leaves it: pages built later put their own texts in the status bar.
        uitest::Harness h(uitest::Harness::Options{false, false});
        // Written before build, which is where the session is read.
        h.writeSession(c.text);
        const std::string path = h.sessionFile();
        // Asking the decoder for its own error text keeps the expected status line right when the
        // decoder's wording changes.
        const std::string cause = ui::decodeSession(c.text).error().text();
        ASSERT_TRUE(h.build());
        std::vector<std::string> aside;
        for (const auto& e : std::filesystem::directory_iterator(base::dirOf(path)))
            if (e.path().filename().string().rfind("session.json.damaged-", 0) == 0)
                aside.push_back(e.path().string());
        // The kept file's name has a varying ending, so it is found by its prefix, and exactly one
        // copy may exist.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(*base::readFile(aside[0]), c.text);
        EXPECT_FALSE(h.ui().session.DarkMode) << "nothing of the file is used";
        EXPECT_EQ(h.statusText(),
                  "Session not restored: " + cause + "; the file was kept as " + aside[0]);

        // Quitting writes a session under the usual name again. That file must decode, and the
        // kept copy must still hold the damaged text unchanged.
        h.shell().quit();
        auto written = base::readFile(path);
        ASSERT_TRUE(written.ok()) << written.error().text();
        EXPECT_TRUE(ui::decodeSession(*written).ok()) << *written;
        EXPECT_EQ(*base::readFile(aside[0]), c.text);
        // The next start finds the fresh file and has nothing to say.
        auto next = ui::openSession();
        EXPECT_EQ(next.notice, "");
        EXPECT_FALSE(next.keepFile);
    }
}

TEST(Session, NoHomeUsesTheLiteralFolder) {
    uitest::Harness h;
    ::unsetenv("HOME");
    // Without HOME the tilde is not expanded, so the result is a relative path that starts with a
    // folder named "~".
    EXPECT_EQ(ui::sessionPath(), "~/.config/tavelund/session.json");
}

}  // namespace
