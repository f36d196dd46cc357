// Tests of the Cluster view on the recording Kubernetes fake and on the test API server.
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "fixtures/lowered_limits.h"
#include "ui/page_buttons.h"
#include "ui/ui_harness.h"

namespace {

// button finds a button of this view by its text (other views reuse some texts).
QPushButton* button(uitest::Harness& h, const char* text) {
    // Drives the Cluster page through its buttons, lists and context menus and checks the status
    // text, the audit log and the calls that reached Kubernetes. Most tests use the fake h.kube,
    // whose on... hooks supply the answers and whose callsOf returns the recorded calls; others
    // start a test API server. The usual order is to set hooks and profile, build, make a cluster
    // active, load the lists, and then act. Hooks can be replaced in mid-test to change what the
    // next load finds.
    return uitest::pageButton(h.ui().stack->widget(h.ui().clusterIdx), QString::fromUtf8(text));
}

// visibleRows counts the rows a filter left shown.
int visibleRows(const QListWidget* list) {
    int n = 0;
    // Filtering hides items but leaves them in the list, so count() alone would not show its
    // effect.
    for (int i = 0; i < list->count(); ++i) n += list->item(i)->isHidden() ? 0 : 1;
    return n;
}

// withCluster prepares the fake with three nodes (one without metrics) and three namespaces.
void withCluster(uitest::Harness& h) {
    // Names and statuses are parallel lists, so worker-2 is the node that is not ready. Both these
    // names and the namespaces below are deliberately unsorted, which lets the tests check the
    // view's own ordering.
    h.kube->onListResourcesWithStatus =
        [](const auto&, const auto&,
           const std::string& res) -> base::Result<kube::NamesAndStatuses> {
        if (res != "nodes") return kube::NamesAndStatuses{};
        return kube::NamesAndStatuses{{"worker-2", "cp-1", "worker-1"},
                                      {"NotReady", "Ready", "Ready"}};
    };
    // worker-2 has no metrics and must still get a row; "gone" has metrics but is no node and must
    // not get one.
    h.kube->onListNodeMetrics = [](const auto&, const auto&) -> base::Result<kube::StringMap> {
        return kube::StringMap{{"cp-1", "[CPU 250m | Mem 900Mi]"},
                               {"worker-1", "[CPU 100m | Mem 300Mi]"},
                               {"gone", "[CPU 1m | Mem 1Mi]"}};
    };
    h.kube->onListResources = [](const auto&, const auto&,
                                 const std::string&) -> base::Result<std::vector<std::string>> {
        return std::vector<std::string>{"prod", "default", "kube-system"};
    };
    // This only adds the profile. A test still has to make c1 active, which the tests do after
    // build().
    h.addProfile({"c1", "One", "kubernetes", "", "", "", ""});
}

TEST(ClusterView, StartsEmptyWithoutAnActiveCluster) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    EXPECT_EQ(h.find<QListWidget>("cluster.nodes")->count(), 0);
    EXPECT_EQ(h.find<QListWidget>("cluster.namespaces")->count(), 0);
    // Before the first health load the label shows a dash, not a 0 that could be taken for a real
    // count.
    EXPECT_TRUE(h.findByText<QLabel>("Not Ready: \u2014"));
}

TEST(ClusterView, NodesWithMetricsFilterAndActions) {
    uitest::Harness h;
    withCluster(h);
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    auto& ui = h.ui();
    ui.clusterRefresh();
    auto* nodes = h.find<QListWidget>("cluster.nodes");
    // Rows are sorted by name, with the metrics after two spaces. Actions on a row must therefore
    // get the node name from elsewhere than the full row text.
    EXPECT_EQ(uitest::listTexts(nodes),
              (QStringList{"cp-1  [CPU 250m | Mem 900Mi]", "worker-1  [CPU 100m | Mem 300Mi]",
                           "worker-2"}));
    // Row 2 is worker-2, the node that is not ready, and its text is red.
    EXPECT_EQ(nodes->item(2)->foreground().color(), QColor(239, 68, 68));
    EXPECT_EQ(uitest::listTexts(h.find<QListWidget>("cluster.namespaces")),
              (QStringList{"default", "kube-system", "prod"}));

    // The filter sees the metrics part; the session keeps the text as typed.
    h.find<QLineEdit>("cluster.nodeFilter")->setText(" CPU ");
    // The filter is trimmed before matching. worker-2 has no metrics and so no "CPU" in its text,
    // which leaves two rows.
    EXPECT_EQ(visibleRows(nodes), 2);
    EXPECT_EQ(ui.session.ClusterNodeFilter, " CPU ");

    // The bare node name reaches the YAML call, and the YAML lands in the editor.
    h.kube->onGetResourceYAML = [](const auto&, const auto&, const auto&,
                                   const std::string& name) -> base::Result<std::string> {
        return "kind: Node\nname: " + name + "\n";
    };
    button(h, "Fetch Node YAML")->click();
    EXPECT_EQ(h.statusText(), "Select a node");
    // Selecting the row is enough to load the details; no button is needed.
    nodes->setCurrentRow(0);
    EXPECT_TRUE(
        h.find<QPlainTextEdit>("cluster.nodeDetails")->toPlainText().startsWith("Node: cp-1"));
    button(h, "Fetch Node YAML")->click();
    EXPECT_EQ(ui.manifestEditor->toPlainText(), "kind: Node\nname: cp-1\n");
    EXPECT_EQ(ui.stack->currentIndex(), ui.opsIdx);
    EXPECT_EQ(ui.opsSubStack->currentIndex(), 3);
    EXPECT_EQ(h.statusText(), "Node YAML loaded into editor");
    // There is one line after two clicks: the click without a selected node was refused before
    // anything was audited.
    ASSERT_EQ(h.auditLines().size(), 1u);
    EXPECT_NE(
        h.auditLines()[0].find(
            R"("action":"ui.cluster.node-yaml","clusterId":"c1","target":"cp-1","outcome":"ok")"),
        std::string::npos);

    // The menu acts on the item under the pointer: Copy Name copies the bare name.
    h.menuChoices.push_back("Copy Name");
    // The current row is still cp-1, so copying worker-1 shows that the position decides, not the
    // selection.
    const QPoint at = nodes->visualItemRect(nodes->item(1)).center();
    emit nodes->customContextMenuRequested(at);
    EXPECT_EQ(h.menusShown.back(),
              (std::vector<std::string>{"Fetch YAML", "Describe", "Copy Name"}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "worker-1");

    // A describe failure writes its text into the output without switching pages.
    ui.stack->setCurrentIndex(ui.clusterIdx);
    h.kube->failWith("GetResourceYAML", base::Error("boom"));
    button(h, "Describe Node")->click();
    EXPECT_EQ(h.statusText(), "Describe node failed: get yaml: boom");
    EXPECT_EQ(ui.opsOutput->toPlainText(), "Describe failed: get yaml: boom");
    EXPECT_EQ(ui.stack->currentIndex(), ui.clusterIdx);

    // Exports report only a written file.
    button(h, "Export JSON")->click();
    EXPECT_NE(h.statusText(), "Exported nodes JSON");
    h.saveFileAnswers.push_back(h.home() + "/nodes.json");
    button(h, "Export JSON")->click();
    EXPECT_EQ(h.statusText(), "Exported nodes JSON");
    // The " CPU " filter is still set, so the export holds only the visible rows, under their bare
    // names.
    const std::string json = base::readFile(h.home() + "/nodes.json").value();
    EXPECT_NE(json.find(R"("name": "cp-1")"), std::string::npos);
    EXPECT_EQ(json.find("worker-2"), std::string::npos) << "hidden by the filter";
}

TEST(ClusterView, HealthCostAndWatch) {
    uitest::Harness h;
    withCluster(h);
    kube::ClusterHealthSummary s{.NodesTotal = 3, .NodesReady = 1, .NodesNotReady = 2};
    // The hook captures s by reference, so changing s below changes what the next refresh returns.
    h.kube->onClusterHealthSummary =
        [&s](const auto&, const auto&) -> base::Result<kube::ClusterHealthSummary> { return s; };
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    button(h, "Refresh Health")->click();
    EXPECT_EQ(h.statusText(), "Health summary refreshed");
    // The label is found by its present text, and the pointer is kept because that text changes
    // with the next refresh.
    QLabel* notReady = h.findByText<QLabel>("Not Ready: 2");
    ASSERT_TRUE(notReady);
    EXPECT_EQ(notReady->styleSheet(), "color: #c00000; font-weight: bold;");
    s.NodesNotReady = 0;
    button(h, "Refresh Health")->click();
    EXPECT_EQ(notReady->text(), "Not Ready: 0");
    // The alert style has to be taken away again once the count is back at zero.
    EXPECT_EQ(notReady->styleSheet(), "");
    EXPECT_EQ(h.find<QPlainTextEdit>("cluster.problems")->toPlainText(),
              "All healthy \u2014 no problems detected.");

    h.kube->onClusterCostEstimate = [](const auto&,
                                       const auto&) -> base::Result<kube::CostEstimate> {
        return kube::CostEstimate{3, 4, 8, 100, 95.2};
    };
    button(h, "Calculate")->click();
    EXPECT_EQ(h.find<QLabel>("cluster.monthly")->text(), "Monthly ~$95.20");
    EXPECT_NE(
        h.auditLines().back().find(R"("action":"ui.cluster.cost","clusterId":"c1","target":"c1")"),
        std::string::npos);

    auto* watch = h.find<QPushButton>("cluster.watch");
    watch->click();
    EXPECT_EQ(watch->text(), "\u23f9 Stop");
    EXPECT_EQ(h.statusText(), "Watching cluster resources");
    // Counted after the watch has started, so the difference is the work of one tick only.
    const size_t before = h.kube->callsOf("ListResources").size();
    // The harness fires the named timer itself, so the test does not wait for the real interval.
    ASSERT_TRUE(h.tick("cluster.watch"));
    EXPECT_EQ(h.kube->callsOf("ListResources").size(), before + 1);
    EXPECT_EQ(h.statusText(), "Loaded 3 namespaces");
    watch->click();
    EXPECT_EQ(watch->text(), "\u23f5 Watch");
    EXPECT_EQ(h.statusText(), "Watch stopped");
}

TEST(ClusterView, NamespaceDeletion) {
    uitest::Harness h;
    withCluster(h);
    // One of the three deletions fails, so that a partial failure can be checked below.
    h.kube->onDelete = [](const auto&, const auto&, const auto&, const std::string& name) {
        return name == "kube-system" ? base::Status(base::Error("forbidden")) : base::ok();
    };
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    h.ui().clusterRefresh();
    auto* list = h.find<QListWidget>("cluster.namespaces");
    button(h, "Delete Namespace")->click();
    EXPECT_EQ(h.statusText(), "Select a namespace");
    // Without a selection the user is not even asked.
    EXPECT_TRUE(h.questions.empty());

    // The list is sorted, so row 2 is prod. No answer is queued, which declines the question:
    // nothing may be deleted or audited.
    list->setCurrentRow(2);
    button(h, "Delete Namespace")->click();
    EXPECT_EQ(h.questions.back(), "Delete namespace prod and ALL resources within it?");
    EXPECT_EQ(h.statusText(), "Namespace delete cancelled");
    EXPECT_TRUE(h.auditLines().empty());
    EXPECT_TRUE(h.kube->callsOf("Delete").empty());

    for (int i = 0; i < 3; ++i) list->item(i)->setSelected(true);
    h.confirmAnswers.push_back(true);
    button(h, "Delete Selected")->click();
    // Several namespaces are confirmed with a single question that gives their number.
    EXPECT_EQ(h.questions.back(), "Delete 3 namespaces and ALL resources within them?");
    EXPECT_EQ(h.kube->callsOf("Delete").size(), 3u);
    // Every deletion gets its own audit line, in list order. kube-system fails as the second, and
    // prod is still deleted after it.
    const auto lines = h.auditLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find(R"("target":"kube-system","outcome":"error","message":"forbidden")"),
              std::string::npos);
    // The partial failure stays on display after the reload.
    EXPECT_EQ(h.statusText(), "Deleted 2/3 namespaces (1 failed)");

    // Events go to the Operations output.
    h.kube->onResourceEvents = [](const auto&, const auto&, const auto&, const auto&,
                                  const auto&) -> base::Result<std::vector<std::string>> {
        return std::vector<std::string>{"Normal Created: ok"};
    };
    h.menuChoices.push_back("Events");
    emit list->customContextMenuRequested(list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(h.ui().opsOutput->toPlainText(), "Normal Created: ok");
    EXPECT_EQ(h.statusText(), "Loaded 1 events");
}

// Lists loaded under one cluster must not be changed on another; the details of a shown node or
// namespace are not fetched from the newly active cluster either.
TEST(ClusterView, StaleListsRefuseChanges) {
    uitest::Harness h;
    withCluster(h);
    h.addProfile({"c2", "Two", "kubernetes", "", "", "", ""});
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    h.ui().clusterRefresh();
    auto* list = h.find<QListWidget>("cluster.namespaces");
    // Each entry is a different way to start a deletion, and all of them have to refuse a list
    // loaded under another cluster.
    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"delete button", [&] { button(h, "Delete Namespace")->click(); }},
        {"delete selected", [&] { button(h, "Delete Selected")->click(); }},
        {"menu delete",
         [&] {
             h.menuChoices.push_back("Delete");
             emit list->customContextMenuRequested(list->visualItemRect(list->item(1)).center());
         }},
    };
    // Both the current row and the selection are set before the cluster changes, so each action
    // has a target and only the stale list can stop it.
    list->setCurrentRow(1);
    list->item(1)->setSelected(true);
    h.setActiveCluster("c2");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning replaces the answer left unused by the previous case. A yes is ready each
        // time, so a question asked by mistake would lead to a deletion.
        h.confirmAnswers = {true};
        c.act();
        EXPECT_EQ(h.statusText(), "List is from cluster c1: refresh it first");
        EXPECT_TRUE(h.questions.empty());
        EXPECT_TRUE(h.kube->callsOf("Delete").empty());
        EXPECT_TRUE(h.auditLines().empty());
    }
    // Selecting a node normally fetches its details. The unchanged number of calls shows that the
    // new cluster was not asked about a node of the old one.
    const size_t detailCalls = h.kube->callsOf("GetNodeDetails").size();
    h.find<QListWidget>("cluster.nodes")->setCurrentRow(0);
    EXPECT_EQ(h.find<QPlainTextEdit>("cluster.nodeDetails")->toPlainText(),
              "List is from cluster c1: refresh it first");
    EXPECT_EQ(h.kube->callsOf("GetNodeDetails").size(), detailCalls);

    // After a refresh on the active cluster the delete goes through there.
    h.ui().clusterRefresh();
    list->setCurrentRow(1);
    h.confirmAnswers = {true};
    button(h, "Delete Namespace")->click();
    ASSERT_EQ(h.kube->callsOf("Delete").size(), 1u);
    // The recorded arguments are cluster, kind and name: the deletion now goes to c2.
    EXPECT_EQ(h.kube->callsOf("Delete")[0],
              (std::vector<std::string>{"c2", "namespaces", "kube-system"}));
}

// A Watch tick that rebuilds the namespace list while the delete question is open: the delete
// still names and acts on the namespace the user picked.
TEST(ClusterView, TickWhileDeleteQuestionIsOpen) {
    uitest::Harness h;
    withCluster(h);
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    h.ui().clusterRefresh();
    h.find<QPushButton>("cluster.watch")->click();
    // Replaced after the first load, so the list still shows prod while the next tick brings only
    // alpha and beta.
    h.kube->onListResources = [](const auto&, const auto&,
                                 const std::string&) -> base::Result<std::vector<std::string>> {
        return std::vector<std::string>{"alpha", "beta"};
    };
    // This takes the place of the harness's own question, so the text must be recorded here. The
    // tick runs before the answer is returned, as if the timer fired while the dialog was open.
    h.ui().seams.question = [&h](QWidget*, const std::string&, const std::string& text) {
        h.questions.push_back(text);
        EXPECT_TRUE(h.tick("cluster.watch"));
        return true;
    };
    auto* list = h.find<QListWidget>("cluster.namespaces");
    list->setCurrentRow(2);  // prod
    button(h, "Delete Namespace")->click();
    EXPECT_EQ(h.questions.back(), "Delete namespace prod and ALL resources within it?");
    ASSERT_EQ(h.kube->callsOf("Delete").size(), 1u);
    // Row 2 no longer exists by now, so the name must have been taken before the question was
    // asked.
    EXPECT_EQ(h.kube->callsOf("Delete")[0].back(), "prod");

    // The same holds for a selection: the tick rebuilds the list during the question, and the two
    // names picked before must still be the ones deleted.
    list->item(0)->setSelected(true);
    list->item(1)->setSelected(true);
    button(h, "Delete Selected")->click();
    const auto deletes = h.kube->callsOf("Delete");
    ASSERT_EQ(deletes.size(), 3u);
    EXPECT_EQ(deletes[1].back(), "alpha");
    EXPECT_EQ(deletes[2].back(), "beta");
    h.find<QPushButton>("cluster.watch")->click();
}

// The details of a volume are those of the row's volume, also after the server's list changed.
TEST(ClusterView, LonghornDetailsFollowTheRowName) {
    uitest::Harness h;
    withCluster(h);
    std::vector<kube::LonghornVolume> volumes = {
        {"pvc-data-web-0", "longhorn-system", "10Gi", "attached", "healthy", "n1", "blockdev"},
        {"pvc-logs-web-0", "longhorn-system", "2Gi", "detached", "unknown", "", "blockdev"}};
    // The volumes are captured by reference, so the server's list can change while the rows on
    // display stay as loaded.
    h.kube->onListLonghornVolumes = [&volumes](const auto&, const auto&, const auto&)
        -> base::Result<std::vector<kube::LonghornVolume>> { return volumes; };
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    button(h, "Refresh Volumes")->click();
    auto* list = h.find<QListWidget>("cluster.volumes");
    auto* details = h.find<QPlainTextEdit>("cluster.volumeDetails");
    ASSERT_EQ(list->count(), 2);
    // Row 0 still reads pvc-data-web-0, but index 0 on the server is now pvc-logs-web-0. A lookup
    // by row number would show the wrong volume.
    std::swap(volumes[0], volumes[1]);
    list->setCurrentRow(0);
    EXPECT_TRUE(details->toPlainText().startsWith("Name: pvc-data-web-0\n"))
        << details->toPlainText().toStdString();
    volumes.pop_back();  // pvc-data-web-0 is gone from the server
    list->setCurrentRow(1);
    EXPECT_TRUE(details->toPlainText().startsWith("Name: pvc-logs-web-0\n"));
    list->setCurrentRow(0);
    // The row's volume no longer exists, so the details are emptied instead of keeping those of
    // the row shown before.
    EXPECT_EQ(details->toPlainText(), "");

    h.setActiveCluster("c2");
    // Row 0 was current, so this is a real change of row and asks for details again. The message
    // names the namespace too, because volumes are listed per namespace.
    list->setCurrentRow(1);
    EXPECT_EQ(details->toPlainText(),
              "List is from cluster c1, namespace longhorn-system: refresh it first");
}

// A pods list that broke used to leave the pod counts at 0 with no error: the Cluster view said
// "Health summary refreshed" over 0 pods, and Calculate "Cost estimate calculated" with the
// figure of nothing, audited "ok".
TEST(ClusterView, HealthAndCostFailWhenThePodsListBreaks) {
    kubeclient::TimeLimits lowered;
    // The delayed answer would take five minutes; with this limit at 300 ms the request fails
    // quickly instead.
    lowered.silence = std::chrono::milliseconds(300);
    fixtures::LoweredLimits limits(lowered);
    // The fault must last: each case loads the pods through the App, through Refresh Health and
    // through Calculate.
    const fixtures::Fault cut{.dropMidStream = true, .times = -1};
    // Ended when the server stops.
    const fixtures::Fault late{.delay = std::chrono::minutes(5), .times = -1};
    const struct {
        const char* name;
        fixtures::Fault fault;
    } cases[] = {{"cut mid-body", cut}, {"past its deadline", late}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::Harness h(uitest::Harness::Options{true});
        auto& server = h.startKubeServer("test");
        ASSERT_TRUE(h.build());
        h.setActiveCluster("test");
        server.injectFault("/api/v1/pods", c.fault);

        // Asking the App directly shows that the error comes from there and is not made up by the
        // view. The streamed pod count is evaluated only if the check fails, that is, when there
        // is a summary to read.
        auto summary = h.app().KubeClusterHealthSummary(base::Context::background());
        EXPECT_FALSE(summary.ok()) << "pods " << summary->PodsTotal;
        button(h, "Refresh Health")->click();
        // rfind with position 0 tests for a prefix; the rest of the message depends on the kind of
        // fault.
        EXPECT_EQ(h.statusText().rfind("Health summary failed: ", 0), 0u) << h.statusText();
        // The count stays a dash, so a failed load cannot be read as a cluster without pods.
        EXPECT_TRUE(h.findByText<QLabel>("Pods: \u2014"));

        button(h, "Calculate")->click();
        EXPECT_EQ(h.statusText().rfind("Cost estimate failed: ", 0), 0u) << h.statusText();
        EXPECT_NE(h.find<QLabel>("cluster.monthly")->text(), "Monthly ~$0.00");
        const std::string audit = h.auditLines().back();
        EXPECT_NE(audit.find(R"("action":"ui.cluster.cost")"), std::string::npos) << audit;
        EXPECT_NE(audit.find(R"("outcome":"error")"), std::string::npos) << audit;
    }
}

TEST(ClusterView, RealServerNodesNamespacesAndMetrics) {
    uitest::Harness h(uitest::Harness::Options{true});
    h.startKubeServer("test");
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    h.ui().clusterRefresh();
    auto* nodes = h.find<QListWidget>("cluster.nodes");
    // An assertion, not an expectation, because the test selects row 0 further down.
    ASSERT_GT(nodes->count(), 0);
    EXPECT_GT(h.find<QListWidget>("cluster.namespaces")->count(), 0);
    button(h, "Node Metrics")->click();
    EXPECT_EQ(h.statusText().rfind("Loaded metrics for ", 0), 0u) << h.statusText();
    nodes->setCurrentRow(0);
    EXPECT_TRUE(h.find<QPlainTextEdit>("cluster.nodeDetails")->toPlainText().startsWith("Node: "));
}

// No group said which cluster it showed, and warnings without a time ("0001-01-01T00:00:00Z")
// came before the dated ones.
TEST(ClusterView, GroupsNameTheirClusterAndUndatedWarningsComeLast) {
    uitest::Harness h;
    withCluster(h);
    h.kube->onClusterHealthSummary = [](const auto&,
                                        const auto&) -> base::Result<kube::ClusterHealthSummary> {
        kube::ClusterHealthSummary s;
        // Dated and undated warnings alternate here, so the order on display can only come from
        // sorting.
        s.RecentWarnings = {"0001-01-01T00:00:00Z Pod/a: undated", "2024-05-01T10:00:00Z Pod/b: b",
                            "0001-01-01T00:00:00Z Pod/c: undated too",
                            "2024-04-30T09:00:00Z Pod/d: d"};
        return s;
    };
    ASSERT_TRUE(h.build());
    auto titles = [&h] {
        std::vector<std::string> t;
        for (auto* box : h.ui().stack->widget(h.ui().clusterIdx)->findChildren<QGroupBox*>())
            t.push_back(box->title().toStdString());
        return t;
    };
    // No cluster is active and nothing is loaded yet, so the titles carry no name.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Cluster Health", "Cost Estimate", "Nodes",
                                                  "Namespaces", "Longhorn Volumes"}));
    h.setActiveCluster("c1");
    // Each button loads one group, and it takes all five for every title to name the cluster.
    for (const char* b :
         {"Refresh Health", "Calculate", "Refresh Nodes", "Refresh Namespaces", "Refresh Volumes"})
        QTest::mouseClick(button(h, b), Qt::LeftButton);
    EXPECT_EQ(titles(),
              (std::vector<std::string>{"Cluster Health \u2014 c1", "Cost Estimate \u2014 c1",
                                        "Nodes \u2014 c1", "Namespaces \u2014 c1",
                                        "Longhorn Volumes \u2014 c1"}));
    // Dated warnings come newest first, then the undated ones in the order they were given: a
    // before c.
    EXPECT_EQ(h.find<QPlainTextEdit>("cluster.problems")->toPlainText().toStdString(),
              "Recent Warnings:\n  2024-05-01T10:00:00Z Pod/b: b\n  2024-04-30T09:00:00Z Pod/d: d\n"
              "  0001-01-01T00:00:00Z Pod/a: undated\n  0001-01-01T00:00:00Z Pod/c: undated too");
}

}  // namespace
