// The Pod Tools handlers on a recording service: containers, logs, exec transcript and history,
// events, port forward, Quick Apply, Delete Pod, the creator's buttons and the session keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "fixtures/recording_kube_service.h"
#include "ui/operations/podtools/pod_tools_fixture.h"
#include "ui/state/ui_state.h"

namespace {

using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

// Drives the pod tools page through its named buttons and fields and checks what comes out in four
// places: output text, status line, calls recorded by the fake service, and audit entries. A test
// scripts the service with callbacks or a forced failure, builds the page, then clicks; most
// results are checked straight after the click. The fixture selects cluster c1 before the page
// exists, so c1 leads the recorded arguments, and it quits the page on destruction. Output,
// transcript, history and audit build up within a test, so later checks depend on the earlier
// steps.
struct PodTools : ::testing::Test, podtest::PodToolsPage {
    PodTools() { app->SetActiveCluster("c1"); }
    ~PodTools() override { quit(); }

    std::string transcript() {
        return find<QPlainTextEdit>("podtools.transcript")->toPlainText().toStdString();
    }
    std::string field(const char* name) { return find<QLineEdit>(name)->text().toStdString(); }
};

// The expected pick depends on the front of the list. When it starts with an init: name the last
// entry is taken, so init:a, init:b, web, sidecar gives sidecar; otherwise the first is taken, so
// web, sidecar gives web. A lone init container is both first and last and is still picked.
TEST_F(PodTools, LoadContainersPicksTheFirstRegularContainer) {
    const struct {
        const char* name;
        Strings names;
        std::string picked;
    } cases[] = {
        {"init containers first: the last name", {"init:a", "init:b", "web", "sidecar"}, "sidecar"},
        {"no init containers: the first", {"web", "sidecar"}, "web"},
        {"a lone init container", {"init:only"}, "init:only"},
    };
    build();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Captures the case by reference, which holds because the click below finishes within this
        // iteration and the next one installs a new callback before clicking again.
        kube->onPodContainers = [&](auto&, auto&, auto&, auto&) { return c.names; };
        click("podtools.loadContainers");
        EXPECT_EQ(field("podtools.container"), c.picked);
        // Newlines go between names only, so web and sidecar give "web\nsidecar" with no newline
        // at the end.
        std::string joined;
        for (const auto& n : c.names) joined += (joined.empty() ? "" : "\n") + n;
        EXPECT_EQ(text(), joined);
        EXPECT_EQ(statusText(), "Loaded " + std::to_string(c.names.size()) + " containers");
    }
    EXPECT_EQ(audit().back(), "ui.kube.pod-containers prod/web-1 ok");
}

TEST_F(PodTools, GuardsStopBeforeAnyCall) {
    build();
    // Blanks count as no pod name. The preset namespace stays, so one missing half is enough to
    // stop the handlers.
    ui->podNameField->setText("  ");
    for (const char* b : {"podtools.loadContainers", "podtools.fetchLogs", "podtools.fetchEvents",
                          "podtools.startForward", "podtools.deletePod", "podtools.streamLogs"}) {
        SCOPED_TRACE(b);
        click(b);
        EXPECT_EQ(statusText(), "Set namespace and pod");
    }
    // Run and Quick Apply need more than a namespace and a pod, so their guards have messages of
    // their own.
    click("podtools.run");
    EXPECT_EQ(statusText(), "Set namespace, pod, and command");
    click("podtools.quickApply");
    EXPECT_EQ(statusText(), "Set namespace, pod, container, and image for quick apply");
    // Checked once after all the clicks: a stopped handler neither reaches the service nor leaves
    // an audit entry.
    EXPECT_TRUE(kube->calls().empty());
    EXPECT_TRUE(audit().empty());
}

TEST_F(PodTools, LogsFetchReplacesAndAppendAddsABlock) {
    kube->onPodLogsAdvanced = [](auto&, auto&, auto&, auto&, auto&, std::int64_t, std::int64_t) {
        return std::string("l1\nl2");
    };
    build();
    // Only the leading number counts: "50 lines" arrives at the service as 50, while a text with
    // no number at all is refused further down. The -1 for the seconds is passed on unchanged.
    type("podtools.tailLines", "50 lines");
    type("podtools.sinceSeconds", "-1");
    click("podtools.fetchLogs");
    EXPECT_EQ(text(), "l1\nl2");
    EXPECT_EQ(statusText(), "Pod logs fetched");
    EXPECT_THAT(kube->callsOf("PodLogsAdvanced").back(),
                ElementsAre("c1", "prod", "web-1", "app", "50", "-1"));

    // Append trims the old text before adding a blank line and the header, so "  \nkept \n\n"
    // shrinks to "kept" and stray blank lines don't pile up.
    output->setPlainText("  \nkept \n\n");
    click("podtools.appendLogs");
    EXPECT_EQ(text(), "kept\n\n--- logs prod/web-1 container=app tail=50 since=-1 ---\nl1\nl2");
    // With nothing to keep, the block starts at the header, without the separating blank line.
    output->clear();
    click("podtools.appendLogs");
    EXPECT_EQ(text(), "--- logs prod/web-1 container=app tail=50 since=-1 ---\nl1\nl2");
    EXPECT_EQ(statusText(), "Pod logs appended");

    for (const char* bad : {"", "many"}) {
        type("podtools.tailLines", bad);
        click("podtools.fetchLogs");
        EXPECT_EQ(statusText(), "Invalid tail lines");
    }
    // The tail value must be valid again here, or its own message would hide the one for the
    // seconds.
    type("podtools.tailLines", "10");
    type("podtools.sinceSeconds", "");
    click("podtools.fetchLogs");
    EXPECT_EQ(statusText(), "Invalid since seconds");
    // One fetch and two appends make three calls. The three refused inputs add neither a call nor
    // an audit entry.
    EXPECT_EQ(kube->callsOf("PodLogsAdvanced").size(), 3u);
    EXPECT_THAT(audit(), ElementsAre("ui.kube.pod-logs prod/web-1 ok",
                                     "ui.kube.pod-logs-append prod/web-1 ok",
                                     "ui.kube.pod-logs-append prod/web-1 ok"));

    kube->failWith("PodLogsAdvanced", base::Error("pod gone"));
    // Puts a valid number back so that the append gets past the input check and meets the service
    // failure. Zero is accepted.
    type("podtools.sinceSeconds", "0");
    // A failed append must leave the shown text as it was; this known text makes a change visible.
    output->setPlainText("before");
    click("podtools.appendLogs");
    EXPECT_EQ(statusText(), "Pod logs append failed: pod gone");
    EXPECT_EQ(text(), "before");
}

TEST_F(PodTools, ExecTranscriptHistoryAndRepeat) {
    // Echoes each argument in angle brackets, which makes the splitting of the command visible.
    // The command "false" fails instead.
    kube->onPodExecAdvanced = [](auto&, auto&, auto&, auto&, auto&,
                                 const Strings& cmd) -> base::Result<std::string> {
        if (cmd.front() == "false") return base::Error("command terminated with exit code 1");
        std::string out;
        for (const auto& a : cmd) out += "<" + a + ">";
        return out;
    };
    build();
    click("podtools.repeat");
    EXPECT_EQ(statusText(), "Run exec once before repeat");
    click("podtools.prev");
    EXPECT_EQ(statusText(), "No command history");

    // Outer blanks are dropped, then the command is split at spaces and quotes don't group: sh -c
    // 'echo hi' becomes four arguments, the last two being 'echo and hi'.
    type("podtools.command", " sh -c 'echo hi' ");
    click("podtools.run");
    EXPECT_EQ(transcript(), "$ [prod/web-1 container=app] sh -c 'echo hi'\n<sh><-c><'echo><hi'>");
    EXPECT_EQ(statusText(), "Pod exec completed");
    EXPECT_EQ(find<QLabel>("podtools.session")->text().toStdString(), "Session: prod/web-1 [app]");

    type("podtools.command", "false");
    click("podtools.run");  // a failure appends even in Run mode
    EXPECT_EQ(transcript(),
              "$ [prod/web-1 container=app] sh -c 'echo hi'\n<sh><-c><'echo><hi'>\n\n"
              "$ [prod/web-1 container=app] false\nERROR: command terminated with exit code 1");
    EXPECT_EQ(statusText(), "Pod exec failed: command terminated with exit code 1");

    click("podtools.repeat");  // repeats the last command that succeeded
    EXPECT_EQ(field("podtools.command"), "sh -c 'echo hi'");
    EXPECT_EQ(statusText(), "Pod exec appended");
    // Looks only at the last prompt in the transcript, since the repeat adds its block after the
    // two earlier ones.
    EXPECT_EQ(transcript().substr(transcript().rfind("$ ")),
              "$ [prod/web-1 container=app] sh -c 'echo hi'\n<sh><-c><'echo><hi'>");

    // The steps below pin the history to two entries, sh -c 'echo hi' and uname. The failed
    // "false" is not in it, and the repeated command is not stored twice.
    type("podtools.command", "uname");
    click("podtools.append");
    click("podtools.prev");
    EXPECT_EQ(field("podtools.command"), "uname");
    click("podtools.prev");
    EXPECT_EQ(field("podtools.command"), "sh -c 'echo hi'");
    // Already at the oldest entry, so Prev stays there instead of wrapping round or emptying the
    // field.
    click("podtools.prev");
    EXPECT_EQ(field("podtools.command"), "sh -c 'echo hi'");
    click("podtools.next");
    EXPECT_EQ(field("podtools.command"), "uname");
    // Going past the newest entry empties the field, ready for a new command.
    click("podtools.next");
    EXPECT_EQ(field("podtools.command"), "");

    click("podtools.clear");
    EXPECT_EQ(transcript(), "");
    EXPECT_EQ(statusText(), "Exec transcript cleared");
    // Clear also forgets the command to repeat, so Repeat is refused as it was before the first
    // run.
    click("podtools.repeat");
    EXPECT_EQ(statusText(), "Run exec once before repeat");
    click("podtools.prev");
    EXPECT_EQ(field("podtools.command"), "uname") << "the history outlives Clear";
    // Four entries: the first run, the failed one, the repeat and the append. Refused repeats,
    // history steps and Clear record nothing.
    EXPECT_EQ(audit().size(), 4u);
    EXPECT_EQ(audit()[1], "ui.kube.pod-exec prod/web-1 error: command terminated with exit code 1");
}

TEST_F(PodTools, EventsFetchAndFilterIgnoringCase) {
    kube->onPodEvents = [](auto&, auto&, auto&, auto&) {
        return Strings{"Normal Pulled: image", "Warning BackOff: restarting", "Normal Started: up"};
    };
    build();
    click("podtools.fetchEvents");
    EXPECT_EQ(text(), "Normal Pulled: image\nWarning BackOff: restarting\nNormal Started: up");
    // The filter is trimmed and compared without regard to case, so "  NORMAL " keeps the two
    // Normal lines and drops the Warning.
    type("podtools.eventFilter", "  NORMAL ");
    click("podtools.filterEvents");
    EXPECT_EQ(text(), "Normal Pulled: image\nNormal Started: up");
    EXPECT_EQ(statusText(), "Pod events filtered");
    EXPECT_THAT(audit(), ElementsAre("ui.kube.pod-events prod/web-1 ok",
                                     "ui.kube.pod-events-filter prod/web-1 ok"));
}

TEST_F(PodTools, PortForwardFailureStartStopAndQuit) {
    // Shared ownership, because the stop callback holds the counter too and may outlive this test
    // body: the fixture quits the page only after the locals are gone.
    auto stops = std::make_shared<std::atomic<int>>(0);
    kube->failWith("PortForward",
                   base::Error("failed to start kubectl port-forward: exit status 1"));
    build();
    click("podtools.startForward");
    EXPECT_EQ(find<QLabel>("podtools.forwardStatus")->text().toStdString(), "Failed");
    EXPECT_EQ(statusText(),
              "Port forward failed: failed to start kubectl port-forward: exit status 1");
    // A failed start must leave the button usable for another try.
    EXPECT_TRUE(btn("podtools.startForward")->isEnabled());
    EXPECT_TRUE(audit().empty()) << "a failed start is not recorded";

    // A new fake gets rid of the forced failure. Both pointers must change together, or the test
    // would script one service while the app calls another.
    kube = std::make_shared<fixtures::RecordingKubeService>();
    app->Kube = kube;
    // The handle carries two callbacks: the first stops the forward and is counted here, the
    // second reports how it ended, where no value means it is still running.
    kube->onPortForward = [stops](auto&, auto&, auto&, auto&, auto&, auto&) {
        return base::Result<kube::PortForwardHandle>(
            kube::PortForwardHandle{[stops] {
                                        ++*stops;
                                        return base::ok();
                                    },
                                    []() -> std::optional<base::Error> { return std::nullopt; }});
    };
    type("podtools.localPort", " 9090 ");
    click("podtools.startForward");
    EXPECT_EQ(find<QLabel>("podtools.forwardStatus")->text().toStdString(),
              "Forwarding localhost:9090 → pod:80");
    EXPECT_FALSE(btn("podtools.startForward")->isEnabled());
    EXPECT_THAT(audit(), ElementsAre("ui.kube.port-forward prod/web-1 ok"));
    click("podtools.stopForward");
    EXPECT_EQ(stops->load(), 1);
    EXPECT_EQ(find<QLabel>("podtools.forwardStatus")->text().toStdString(), "Stopped");
    EXPECT_EQ(statusText(), "Port forward stopped");

    // The second start gives quit() a live forward to stop, which takes the count from 1 to 2. The
    // destructor quits again afterwards, so quitting twice has to work.
    click("podtools.startForward");
    quit();  // a running forward does not outlive the application
    EXPECT_EQ(stops->load(), 2);
}

// A forward whose kubectl ended after the start kept showing "Forwarding…" for good.
TEST_F(PodTools, PortForwardThatEndsByItselfIsShown) {
    // Flipped by the test while the forward is up, which plays the part of a process that ends
    // without anyone pressing Stop.
    auto gone = std::make_shared<std::atomic<bool>>(false);
    kube->onPortForward = [gone](auto&, auto&, auto&, auto&, auto&, auto&) {
        return base::Result<kube::PortForwardHandle>(kube::PortForwardHandle{
            [] { return base::ok(); },
            [gone]() -> std::optional<base::Error> {
                if (!*gone) return std::nullopt;
                return base::Error("exit status 1: error: lost connection to pod");
            }});
    };
    build();
    click("podtools.startForward");
    EXPECT_EQ(statusText(), "Port forward started");
    *gone = true;
    auto* label = find<QLabel>("podtools.forwardStatus");
    // No click leads to this change, so the event loop has to run until the page notices. It
    // returns as soon as the label changes; ten seconds is only the upper limit.
    podtest::runEventsUntil([&] { return label->text() == "Failed"; }, std::chrono::seconds(10));
    EXPECT_EQ(label->text().toStdString(), "Failed");
    EXPECT_EQ(statusText(), "Port forward ended: exit status 1: error: lost connection to pod");
    EXPECT_TRUE(btn("podtools.startForward")->isEnabled());
    EXPECT_FALSE(btn("podtools.stopForward")->isEnabled());
    // Only the start is recorded; the later end adds no audit entry.
    EXPECT_THAT(audit(), ElementsAre("ui.kube.port-forward prod/web-1 ok"));
}

TEST_F(PodTools, DeleteAsksFirstAndQuickApplyTakesTheCreatorImage) {
    build();
    // No answer is queued yet, and the fixture then treats the question as declined.
    click("podtools.deletePod");
    EXPECT_THAT(questions, ElementsAre("Delete pod prod/web-1?"));
    EXPECT_EQ(statusText(), "Pod delete cancelled");
    EXPECT_TRUE(kube->callsOf("Delete").empty());
    answers.push_back(true);
    click("podtools.deletePod");
    // Kind and namespace travel joined as one argument, pods:prod, followed by the pod name.
    EXPECT_THAT(kube->callsOf("Delete"), ElementsAre(ElementsAre("c1", "pods:prod", "web-1")));
    EXPECT_EQ(statusText(), "Pod deleted");

    // Quick Apply has no image field of its own and reads the creator's, trimmed; the container
    // name app is the page's preset.
    type("podcreator.image", " nginx:1 ");
    click("podtools.quickApply");
    EXPECT_EQ(statusText(), "Pod applied");
    ASSERT_EQ(kube->callsOf("Apply").size(), 1u);
    EXPECT_NE(kube->callsOf("Apply")[0][1].find("  - name: app\n    image: nginx:1\n"),
              std::string::npos);
    // The cancelled delete is absent: only actions that were carried out show up here.
    EXPECT_THAT(audit(),
                ElementsAre("ui.kube.pod-delete prod/web-1 ok", "ui.kube.pod-apply prod/web-1 ok"));
}

TEST_F(PodTools, CreatorPreviewsAppliesAndClears) {
    build();
    click("podcreator.preview");
    EXPECT_EQ(statusText(), "pod name, container name, and image are required");
    // A blank namespace is no error: the manifest falls back to default, as the preview below
    // shows.
    type("podcreator.namespace", " ");
    type("podcreator.name", "api");
    type("podcreator.image", "nginx:1");
    // A negative count is refused before the manifest reaches the service, and the message quotes
    // the value as typed.
    type("podcreator.replicas", "-3");
    click("podcreator.apply");
    EXPECT_EQ(statusText(), "replicas \"-3\": must be a whole number");
    EXPECT_TRUE(kube->callsOf("Apply").empty());
    type("podcreator.replicas", "2");
    click("podcreator.preview");
    // A search limited to position 0 is a prefix test: the text must begin with the Deployment
    // header.
    EXPECT_EQ(text().rfind("apiVersion: apps/v1\nkind: Deployment\n", 0), 0u);
    EXPECT_NE(text().find("  namespace: default\n"), std::string::npos);
    EXPECT_EQ(statusText(), "Pod manifest preview generated");
    // Neither a preview nor an input refused before the call is recorded; the failed apply that
    // follows is, because it reached the service.
    EXPECT_TRUE(audit().empty());

    kube->failWith("Apply", base::Error("admission denied"));
    click("podcreator.apply");
    EXPECT_EQ(statusText(), "Pod create failed: admission denied");
    EXPECT_THAT(audit(), ElementsAre("ui.kube.pod-create /api error: admission denied"));

    find<QComboBox>("podcreator.restartPolicy")->setCurrentIndex(2);
    // Clear returns to starting values rather than to empty fields: the namespace goes back to
    // default and the replicas to 1.
    click("podcreator.clear");
    EXPECT_EQ(field("podcreator.namespace"), "default");
    EXPECT_EQ(field("podcreator.name"), "");
    EXPECT_EQ(field("podcreator.replicas"), "1");
    EXPECT_EQ(find<QComboBox>("podcreator.restartPolicy")->currentText().toStdString(), "Always");
    EXPECT_EQ(statusText(), "Creator form cleared");
}

TEST_F(PodTools, FieldsRestoreFromAndWriteToTheSession) {
    // The container key stays empty on purpose, to show that an empty saved value does not
    // overwrite the preset.
    ui::Session saved;
    saved.PodOpsNamespace = "staging";
    saved.PodOpsPod = "api-0";
    build(&saved, false);
    EXPECT_EQ(ui->podNamespaceField->text().toStdString(), "staging");
    EXPECT_EQ(field("podtools.container"), "app") << "an empty key keeps the preset";
    EXPECT_EQ(find<QLabel>("podtools.session")->text().toStdString(),
              "Session: staging/api-0 [app]");

    // Session and label treat the same text differently: the session keeps the blanks, the label
    // trims them to ops.
    ui->podNamespaceField->setText("  ops ");
    EXPECT_EQ(ui->session.PodOpsNamespace, "  ops ") << "the raw text is stored";
    // Without a container the label drops the bracketed part; without a pod it shows just a dash.
    find<QLineEdit>("podtools.container")->clear();
    EXPECT_EQ(find<QLabel>("podtools.session")->text().toStdString(), "Session: ops/api-0");
    ui->podNameField->clear();
    EXPECT_EQ(find<QLabel>("podtools.session")->text().toStdString(), "Session: —");
    EXPECT_EQ(ui->session.PodOpsPod, "");
}

}  // namespace
