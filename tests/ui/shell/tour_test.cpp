// The whole desktop on real servers: a seeded Kubernetes API server and a Talos server, every
// view and Operations sub-view visited in turn, the tour's actions in the audit log and the
// session written at quit.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "fixtures/talos_server/talos_server.h"
#include "fixtures/tour_fakes.h"
#include "ui/common/helpers.h"
#include "ui/ui_harness.h"

namespace {

const char* const kViewNames[] = {"clusters", "workloads", "security",  "cluster", "operations",
                                  "audit",    "helm",      "gitops",    "events",  "insights",
                                  "rbac",     "hubble",    "operators", "plugins"};
const char* const kSubViewNames[] = {"ops-kubernetes", "ops-talos", "ops-pod-tools", "ops-manifest",
                                     "ops-multicluster"};

bool looksFailed(const std::string& status) {
    return status.find("failed") != std::string::npos || status.find("error") != std::string::npos;
}

// pageShowsData reports whether any list or text box of the page holds something.
bool pageShowsData(QWidget* page) {
    for (auto* list : page->findChildren<QListWidget*>())
        if (list->count() > 0) return true;
    for (auto* box : page->findChildren<QPlainTextEdit*>())
        if (!box->toPlainText().isEmpty()) return true;
    return false;
}

void tour(bool dark) {
    fixtures::FakePrograms fake;
    fixtures::installTourFakes(fake);
    // As a user starts: each view is built when the tour first shows it.
    uitest::Harness h(uitest::Harness::Options{.realServices = true, .showEveryView = false});
    fixtures::KubeServerOptions opts;
    opts.seedFiles = fixtures::tourSeedFiles(TAVELUND_SOURCE_DIR);
    h.startKubeServer("tour", opts);
    fixtures::TalosTestServer talos;
    talos.setNode("127.0.0.1");
    const std::string talosconfig = h.home() + "/talosconfig";
    std::ofstream(talosconfig) << talos.talosconfig({"127.0.0.1"});
    h.addProfile(
        {"tour", "Tour cluster", "talos", h.home() + "/kubeconfig-tour", talosconfig, "", ""});
    if (dark) h.writeSession(R"({"darkMode": true})");
    ASSERT_TRUE(h.build());
    auto& ui = h.ui();
    h.setActiveCluster("tour");
    QMainWindow* win = h.win();
    win->show();
    uitest::processEvents();  // the start's own deferred loads, as the event loop runs them

    for (int row = 0; row < ui.stack->count(); ++row) {
        SCOPED_TRACE(kViewNames[row]);
        h.shell().sidebar->setCurrentRow(row);
        ui.setStatus("");
        h.shell().refresh();
        EXPECT_FALSE(looksFailed(h.statusText())) << h.statusText();
        // What a user clicks first in the views that load on demand.
        for (auto* b : ui.stack->widget(row)->findChildren<QPushButton*>()) {
            static const QStringList loads = {
                "Analyze Cluster", "Analyze Scheduling", "List Applications", "List Releases",
                "Load Bindings",   "Load CRDs",          "Load Nodes"};
            if (loads.contains(b->text()) && b->isEnabled()) {
                b->click();
                EXPECT_FALSE(looksFailed(h.statusText()))
                    << b->text().toStdString() << ": " << h.statusText();
            }
        }
        if (row == ui.eventsIdx && ui.eventsRefresh) ui.eventsRefresh();
        if (row == ui.hubbleIdx && ui.hubbleRefresh) ui.hubbleRefresh();
    }
    // Views whose lists the seeded cluster fills once they load.
    for (int idx : {ui.clusterIdx, ui.pluginsIdx}) {
        ui.stack->setCurrentIndex(idx);
        if (idx == ui.clusterIdx) ui.clusterRefresh();
        EXPECT_TRUE(pageShowsData(ui.stack->widget(idx))) << kViewNames[idx];
    }
    if (ui.workloadsRefresh) {
        ui.stack->setCurrentIndex(ui.workloadsIdx);
        ui.workloadsRefresh();
        EXPECT_FALSE(looksFailed(h.statusText())) << h.statusText();
    }

    for (int sub = 0; sub < 5; ++sub) {
        SCOPED_TRACE(kSubViewNames[sub]);
        ui::showOperationsSubView(ui, sub);
        EXPECT_EQ(ui.opsSubStack->currentIndex(), sub);
    }

    // A few of the tour's own actions, each of which writes one audit line.
    ui.stack->setCurrentIndex(ui.clusterIdx);
    for (auto* b : ui.stack->widget(ui.clusterIdx)->findChildren<QPushButton*>())
        if (b->text() == "Calculate" || b->text() == "Node Metrics") b->click();
    ui.stack->setCurrentIndex(ui.auditIdx);
    ui.auditRefresh();
    EXPECT_TRUE(pageShowsData(ui.stack->widget(ui.auditIdx)));
    h.shell().quit();

    EXPECT_TRUE(QFile::exists(QString::fromStdString(h.sessionFile())));
    const std::regex line(
        R"re(\{"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","action":"ui\.[a-z.-]+",)re"
        R"re("clusterId":"tour","target":"[^"]*","outcome":"(ok|error)"(,"message":"[^"]*")?\})re");
    const auto lines = h.auditLines();
    EXPECT_GE(lines.size(), 2u);
    for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
}

TEST(Tour, EveryViewOnRealServers) {
    tour(false);
}
TEST(Tour, EveryViewOnRealServersDark) {
    tour(true);
}

}  // namespace
