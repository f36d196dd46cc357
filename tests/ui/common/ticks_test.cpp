// Repeating ticks through the shell: a watch whose server is silent or unreachable turns itself
// off, and no tick runs behind an open question, menu or file dialog.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/process.h"
#include "fixtures/fake_programs.h"
#include "fixtures/lowered_limits.h"
#include "kubeclient/transport.h"
#include "ui/ui_harness.h"

namespace {

using namespace std::chrono_literals;

// Each tick used to wait the limit again at once: a silent server froze the window for good.
TEST(Ticks, AWatchOnASilentServerTurnsItselfOff) {
    // Silent servers and hanging programs are cut after a fraction of a second.
    kubeclient::TimeLimits quick = kubeclient::timeLimits();
    quick.silence = 200ms;
    fixtures::LoweredLimits limits(quick, base::ProgramLimits{200ms, 200ms, 50ms});
    fixtures::FakePrograms fakes;
    fakes.install("helm", {.hang = true});
    fakes.install("hubble", {.hang = true});
    uitest::Harness h(uitest::Harness::Options{true});
    fixtures::KubeApiServer& server = h.startKubeServer("test");
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    // The server completes TLS and reads the request, then says nothing.
    fixtures::Fault silence;
    silence.delay = 1h;
    silence.times = -1;
    server.injectFault("/", silence);
    const struct {
        const char* button;
        const char* tick;
        const char* idle;
        const char* why;
    } cases[] = {
        {"cluster.watch", "cluster.watch", "⏵ Watch", "no answer from https://127.0.0.1:"},
        {"workloads.watch", "workloads.watch", "⏵ Watch", "no answer from https://127.0.0.1:"},
        {"events.autoRefresh", "events.autoRefresh", "⏵ Auto-Refresh",
         "no answer from https://127.0.0.1:"},
        {"gitops.watch", "gitops.watch", "⏵ Watch", "no answer from https://127.0.0.1:"},
        {"helm.watch", "helm.watch", "⏵ Watch", "helm did not finish within 200ms"},
        {"hubble.autoRefresh", "hubble.refresh", "⏵ Auto-Refresh",
         "hubble did not finish within 200ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto* watch = h.need<QPushButton>(c.button);
        ASSERT_TRUE(watch);
        watch->click();
        ASSERT_TRUE(watch->isChecked());
        ASSERT_TRUE(h.tick(c.tick));
        EXPECT_FALSE(watch->isChecked());
        EXPECT_FALSE(h.ui().ticks.at(c.tick).timer->isActive());
        EXPECT_EQ(watch->text().toStdString(), c.idle);
        EXPECT_EQ(h.statusText().rfind("watch stopped: ", 0), 0u) << h.statusText();
        EXPECT_NE(h.statusText().find(c.why), std::string::npos) << h.statusText();
    }
}

// Only a call that went unanswered stops the watch; a server that answers, even with a
// refusal, is asked again on the next tick.
TEST(Ticks, AWatchStopsOnlyForWantOfAnAnswer) {
    const struct {
        const char* name;
        base::ErrorKind kind;
        bool stops;
    } cases[] = {
        {"unreachable", base::ErrorKind::Unavailable, true},
        {"time limit", base::ErrorKind::DeadlineExceeded, true},
        {"refused", base::ErrorKind::Forbidden, false},
        {"other", base::ErrorKind::Other, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::Harness h;
        ASSERT_TRUE(h.build());
        h.setActiveCluster("c1");
        h.kube->failWith("ListResourcesWithStatus",
                         base::Error::wrap("list pods: ", base::Error("boom", c.kind)));
        auto* watch = h.need<QPushButton>("workloads.watch");
        watch->click();
        ASSERT_TRUE(h.tick("workloads.watch"));
        EXPECT_EQ(watch->isChecked(), !c.stops);
        EXPECT_EQ(h.statusText(), c.stops ? "watch stopped: list pods: boom"
                                          : "Workload load failed: list pods: boom");
    }
}

// Ticks ran behind a question and rebuilt the lists under it; on a dead server the question
// itself froze.
TEST(Ticks, NoTickBehindAnOpenModalAndOneAfterIt) {
    uitest::Harness h;
    h.kube->onListResourcesWithStatus =
        [](const base::Context&, const std::string&,
           const std::string&) -> base::Result<kube::NamesAndStatuses> {
        return kube::NamesAndStatuses{{"web-1"}, {}};
    };
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    h.ui().stack->setCurrentIndex(h.ui().workloadsIdx);
    h.ui().workloadsRefresh();
    auto* items = h.need<QListWidget>("workloads.items");
    ASSERT_EQ(items->count(), 1);
    h.need<QPushButton>("workloads.watch")->click();
    QTimer* timer = h.ui().ticks.at("workloads.watch").timer;
    int dueTimes = 0;
    QObject::connect(timer, &QTimer::timeout, [&] { ++dueTimes; });
    auto lists = [&] { return h.kube->callsOf("ListResourcesWithStatus").size(); };

    // holdOpen is the open modal: the event loop runs until the watch came due three times,
    // then the watch is slowed so that only a tick held back can follow.
    std::size_t listsInside = 0;
    auto holdOpen = [&] {
        const std::size_t before = lists();
        dueTimes = 0;
        timer->setInterval(10);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dueTimes >= 3; }, 60000));
        timer->setInterval(int(std::chrono::milliseconds(1h).count()));
        listsInside = lists() - before;
    };
    auto& seams = h.ui().seams;
    seams.question = [&](QWidget*, const std::string&, const std::string&) {
        holdOpen();
        return false;
    };
    seams.execMenu = [&](QMenu&, const QPoint&) -> QAction* {
        holdOpen();
        return nullptr;
    };
    seams.chooseOpenFile = [&](QWidget*, const std::string&) {
        holdOpen();
        return std::string();
    };
    const struct {
        const char* name;
        std::function<void()> open;
    } cases[] = {
        {"question",
         [&] {
             h.need<QLineEdit>("clusters.id")->setText("gone");
             h.need<QPushButton>("clusters.delete")->click();
         }},
        {"menu", [&] { h.rightClick(items, items->item(0)); }},
        {"file dialog", [&] { h.need<QPushButton>("clusters.import")->click(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        EXPECT_EQ(listsInside, 0u) << "a tick ran behind the modal";
        const std::size_t closed = lists();
        uitest::processEvents();
        EXPECT_EQ(lists(), closed + 1) << "the held-back tick runs once";
        uitest::processEvents();
        EXPECT_EQ(lists(), closed + 1);
    }
}

}  // namespace
