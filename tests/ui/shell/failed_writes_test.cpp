// Writes that fail under the user's hands: a failed audit append is told in the status bar and a
// failed session write at quit leaves one log line; neither stops what the user did.
#include <QPlainTextEdit>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/textfmt.h"
#include "ui/resource_pane_fixture.h"
#include "ui/ui_harness.h"

namespace {

struct FailedWrites : uitest::ResourcePaneTest {
    FailedWrites()
        : ResourcePaneTest("workloads", "workloads.view", &ui::uiState::workloadsRefresh,
                           {{"pods", {{"web-1"}, {"Running"}}}}) {
        h.kube->onGetResourceYAML = [](const base::Context&, const std::string&, const std::string&,
                                       const std::string& name) -> base::Result<std::string> {
            return "kind: Pod\nmetadata:\n  name: " + name + "\n";
        };
    }

    // fetchYaml clicks Fetch YAML on the pod and lets the event loop run once, as after a click.
    void fetchYaml() {
        h.ui().manifestEditor->clear();
        click("Fetch YAML");
        uitest::processEvents();
        EXPECT_EQ(h.ui().manifestEditor->toPlainText().toStdString(),
                  "kind: Pod\nmetadata:\n  name: web-1\n")
            << "the action stands whatever became of its audit entry";
    }
};

// A failed append was dropped without a word: the user never learned the trail had a hole.
TEST_F(FailedWrites, AnAuditAppendThatFailsIsToldOnceUntilOneSucceeds) {
    refresh();
    items->setCurrentRow(0);
    const std::string log = h.configDir() + "/audit.log";
    const std::string told =
        "audit log not written: open audit log: open " + log + ": is a directory";
    std::filesystem::remove(log);
    std::filesystem::create_directory(log);  // refused as root too

    fetchYaml();
    EXPECT_EQ(h.statusText(), told);
    // The hole is told once: the next failures leave the action's own text.
    fetchYaml();
    EXPECT_EQ(h.statusText(), "Workload YAML loaded into editor");

    std::filesystem::remove(log);
    fetchYaml();
    EXPECT_EQ(h.statusText(), "Workload YAML loaded into editor");
    EXPECT_EQ(h.auditLines().size(), 1u);
    // After an append that succeeded, a new failure is a new hole.
    std::filesystem::remove(log);
    std::filesystem::create_directory(log);
    fetchYaml();
    EXPECT_EQ(h.statusText(), told);
}

// A session write that failed at quit went unrecorded anywhere.
TEST(FailedSessionWrite, LeavesOneLogLineAndTheQuitGoesOn) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    bool cleaned = false;
    h.ui().onQuit.push_back([&] { cleaned = true; });
    std::filesystem::create_directories(h.sessionFile());  // refused as root too
    testing::internal::CaptureStderr();
    h.shell().quit();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(cleaned);
    std::vector<std::string> lines;
    for (const auto line : base::splitLines(err))
        if (line.find("session not written: ") != std::string::npos) lines.emplace_back(line);
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_THAT(lines[0],
                testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                      "session not written: .+"));
    EXPECT_THAT(lines[0], testing::HasSubstr(h.sessionFile()));
}

}  // namespace
