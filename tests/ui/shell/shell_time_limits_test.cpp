// Servers that never answer, through the shell: one limit per call, one budget per action, and
// a slow but steady server heard out.
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/lowered_limits.h"
#include "fixtures/mute_listener.h"
#include "ui/page_buttons.h"
#include "ui/ui_harness.h"

namespace {

using std::chrono::milliseconds;
using ::testing::AnyOf;
using ::testing::Each;
using ::testing::Field;

// Audit loads nothing from a server: the shell starts there, and the test's click is the first
// action that asks one.
constexpr const char* kStartOnAudit = R"({"activeViewIndex": 5})";

uitest::Harness::Options shellOnly() {
    return uitest::Harness::Options{.realServices = true, .showEveryView = false};
}

// clickHealth clicks the toolbar's Health button as a user does.
void clickHealth(uitest::Harness& h) {
    h.win()->show();
    auto* toolbar = h.win()->findChild<QToolBar*>();
    ASSERT_TRUE(toolbar);
    QWidget* health = toolbar->widgetForAction(h.action("❓ Health"));
    ASSERT_TRUE(health);
    QTest::mouseClick(health, Qt::LeftButton);
}

// silenceAfterTLS makes the test API server complete TLS and then never answer.
void silenceAfterTLS(fixtures::KubeApiServer& server) {
    fixtures::Fault silence;
    silence.delay = std::chrono::minutes(5);
    silence.times = -1;
    server.injectFault("/", silence);
}

// A discovery the server did not answer used to be dropped for the built-in table, and the
// request then waited the whole limit once more on the same dead server.
TEST(ShellTimeLimits, DiscoveryOnASilentServerEndsTheCallAfterOneLimit) {
    kubeclient::TimeLimits lowered;
    lowered.silence = milliseconds(200);
    lowered.handshake = milliseconds(200);
    fixtures::LoweredLimits limits(lowered);

    {
        SCOPED_TRACE("completes TLS, never answers");
        uitest::Harness h(shellOnly());
        h.writeSession(kStartOnAudit);
        auto& server = h.startKubeServer("test");
        silenceAfterTLS(server);
        ASSERT_TRUE(h.build());
        h.setActiveCluster("test");
        clickHealth(h);
        EXPECT_EQ(h.statusText(), "Cluster test unreachable: Get \"" + server.url() +
                                      "/api\": no answer from " + server.url() + " within 200ms");
        EXPECT_THAT(server.requests(),
                    Each(Field(&fixtures::RecordedRequest::target, AnyOf("/api", "/apis"))))
            << "no request after the discovery that got no answer";
    }
    {
        SCOPED_TRACE("accepts TCP, never starts TLS");
        uitest::Harness h(shellOnly());
        h.writeSession(kStartOnAudit);
        fixtures::MuteListener mute;
        const std::string url = "https://127.0.0.1:" + std::to_string(mute.port());
        std::filesystem::create_directories(h.home());
        const std::string kubeconfig = h.home() + "/mute-kubeconfig";
        std::ofstream(kubeconfig) << "apiVersion: v1\nkind: Config\nclusters:\n- name: m\n"
                                     "  cluster:\n    server: "
                                  << url
                                  << "\n    insecure-skip-tls-verify: true\nusers:\n- name: u\n"
                                     "  user:\n    token: t\ncontexts:\n- name: m\n  context:\n"
                                     "    cluster: m\n    user: u\ncurrent-context: m\n";
        h.addProfile({"mute", "Mute", "kubernetes", kubeconfig, "", "", ""});
        ASSERT_TRUE(h.build());
        h.setActiveCluster("mute");
        clickHealth(h);
        EXPECT_EQ(h.statusText(), "Cluster mute unreachable: Get \"" + url +
                                      "/api\": net/http: TLS handshake timeout");
    }
}

// The first show of the Cluster view asks for nodes, namespaces and the health summary: on a
// server that never answers they share the click's one budget, and the calls after it is spent
// fail at once without asking the server.
TEST(ShellTimeLimits, TheCallsOfOneActionShareOneBudget) {
    kubeclient::TimeLimits lowered;
    lowered.silence = std::chrono::seconds(10);  // longer than the budget: the budget cuts
    fixtures::LoweredLimits limits(lowered);
    uitest::Harness h(shellOnly());
    h.writeSession(kStartOnAudit);
    auto& server = h.startKubeServer("test");
    silenceAfterTLS(server);
    h.app().ActionLimit = milliseconds(300);
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    std::vector<std::string> shown;
    QObject::connect(h.win()->statusBar(), &QStatusBar::messageChanged, h.win(),
                     [&shown](const QString& m) {
                         if (!m.isEmpty()) shown.push_back(m.toStdString());
                     });

    h.clickRow(h.need<QListWidget>("shell.sidebar"), h.ui().clusterIdx);
    ASSERT_EQ(h.ui().stack->currentIndex(), h.ui().clusterIdx);
    const std::string url = server.url();
    const std::string cut = ": no answer from " + url + " within 300ms";
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Node list failed: Get \"" + url + "/api\"" + cut,
                         "Namespace list failed: Get \"" + url + "/api\"" + cut,
                         "Health summary failed: Get \"" + url + "/api/v1/nodes\"" + cut,
                     }));
    EXPECT_THAT(server.requests(),
                Each(Field(&fixtures::RecordedRequest::target, AnyOf("/api", "/apis"))))
        << "only the first call reached the server";

    // The next click, after the event loop ran, is a new action with a budget of its own.
    uitest::processEvents();
    server.clearRequests();
    clickHealth(h);
    EXPECT_EQ(h.statusText(), "Cluster test unreachable: Get \"" + url + "/api\"" + cut);
    EXPECT_FALSE(server.requests().empty());
}

// The answer to a modal question starts a new action: the time the user takes to answer is not
// taken from the budget of the call that follows it, and that call has a budget of its own (a
// handler going on with no action at all waited on the server without a limit).
TEST(ShellTimeLimits, AnsweringAQuestionCostsNoBudget) {
    using Clock = base::Context::Clock;
    struct AtDelete {
        bool spent;
        std::optional<Clock::time_point> deadline;
        std::optional<Clock::duration> limit;
    };
    uitest::Harness h;
    h.kube->onListResources = [](const auto&, const auto&,
                                 const std::string&) -> base::Result<std::vector<std::string>> {
        return std::vector<std::string>{"prod"};
    };
    std::vector<AtDelete> atDelete;
    h.kube->onDelete = [&atDelete](const base::Context& ctx, const auto&, const auto&,
                                   const auto&) {
        atDelete.push_back({ctx.done(), ctx.deadline(), ctx.limit()});
        return base::ok();
    };
    h.addProfile({"c1", "One", "kubernetes", "", "", "", ""});
    // Its own number, so the delete's limit is known to come from here.
    h.app().ActionLimit = std::chrono::seconds(20);
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    h.ui().clusterRefresh();
    // The real question box, not the harness's queue of answers.
    h.ui().seams.question = ui::realSeams().question;

    h.need<QListWidget>("cluster.namespaces")->setCurrentRow(0);
    h.ui().stack->setCurrentIndex(h.ui().clusterIdx);
    h.win()->show();
    // The user reads the question a while, then says Yes.
    Clock::time_point answered;
    QTimer::singleShot(milliseconds(300), h.win(), [&answered] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        answered = Clock::now();
        // Not through the input filter: an action it opened for the answer's own click could
        // stand in for the one the handler must open when it goes on.
        box->button(QMessageBox::Yes)->click();
    });
    QTest::mouseClick(
        uitest::pageButton(h.ui().stack->widget(h.ui().clusterIdx), "Delete Namespace"),
        Qt::LeftButton);
    ASSERT_EQ(atDelete.size(), 1u);
    EXPECT_FALSE(atDelete[0].spent);
    // The delete's budget is one action limit, counted from the answer on: not the click's,
    // and not none.
    EXPECT_EQ(atDelete[0].limit, std::optional<Clock::duration>(h.app().ActionLimit));
    ASSERT_TRUE(atDelete[0].deadline) << "the delete ran without a budget";
    EXPECT_GE(*atDelete[0].deadline, answered + h.app().ActionLimit);
}

// The silence limit counts the time without a byte: an answer that takes longer than the limit
// but keeps coming is not cut.
TEST(ShellTimeLimits, ASlowButSteadyServerIsHeardOut) {
    kubeclient::TimeLimits lowered;
    lowered.silence = milliseconds(400);
    fixtures::LoweredLimits limits(lowered);
    uitest::Harness h(shellOnly());
    h.writeSession(kStartOnAudit);
    auto& server = h.startKubeServer("test");
    fixtures::Fault steady;
    // The namespace list the check reads, two bytes every 10 ms: the list outlasts the limit
    // many times over, and no gap comes near it.
    steady.trickle = milliseconds(10);
    server.injectFault("/api/v1/namespaces", steady);
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    clickHealth(h);
    EXPECT_EQ(h.statusText(), "Cluster test is reachable");
}

}  // namespace
