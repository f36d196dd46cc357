// The Workloads view on the recording Kubernetes fake, and once against the test API server.
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include <functional>

#include <gtest/gtest.h>

#include "base/yaml.h"
#include "ui/audit_entries.h"
#include "ui/resource_pane_fixture.h"
#include "ui/ui_harness.h"
#include "ui/workloads/resource_data_model.h"

namespace {

using fixtures::RecordingKubeService;

// Names and statuses are matched by position, so both vectors need the same length and order.
kube::NamesAndStatuses listed(std::vector<std::string> names, std::vector<std::string> statuses) {
    return {std::move(names), std::move(statuses)};
}

// Workloads builds the shell on the fake with three pods (listed out of order) and a cluster.
struct Workloads : uitest::ResourcePaneTest {
    // The lists are keyed by resource type. The pods are given unsorted so that a view which
    // sorted the names but left the statuses behind would show the wrong colours.
    Workloads()
        : ResourcePaneTest("workloads", "workloads.view", &ui::uiState::workloadsRefresh,
                           {{"pods", listed({"web-2", "web-1", "db"},
                                            {"Running", "CrashLoopBackOff", "Pending"})},
                            {"configmaps", listed({"settings"}, {"Active"})},
                            {"deployments", listed({"web"}, {"Ready"})}}) {
        // Only web-1 has metrics, which leaves db and web-2 to show that a pod missing from the
        // answer simply gets no metrics suffix.
        h.kube->onListPodMetrics = [](const base::Context&, const std::string&,
                                      const std::string&) -> base::Result<kube::StringMap> {
            return kube::StringMap{{"web-1", "[CPU 5m | Mem 10Mi]"}};
        };
        // Static storage lets both lambdas below use the map without capturing it. web-2 is left
        // out on purpose, so one row stays undecorated.
        static const kube::StringMap details = {{"web-1", "node-a | 0 restarts | Burstable"},
                                                {"db", "node-b | 4 restarts | BestEffort"}};
        h.kube->onListPodDetails = [](const base::Context&, const std::string&,
                                      const std::string&) -> base::Result<kube::StringMap> {
            return details;
        };
        h.kube->onGetPodDetails = [](const base::Context&, const std::string&, const std::string&,
                                     const std::string& pod) -> base::Result<std::string> {
            if (auto it = details.find(pod); it != details.end()) return it->second;
            // A pod without details answers with a not-found error here, whereas the list call
            // above just omits it.
            return base::Error("pods \"" + pod + "\" not found", base::ErrorKind::NotFound);
        };
    }
};

TEST_F(Workloads, LoadsSortedColouredAndDecoratedPods) {
    h.ui().workloadsRefresh();
    ASSERT_EQ(items->count(), 3);
    // Suffixes follow the name after two spaces each, metrics before details. A pod with only one
    // of them, like db, leaves no gap for the other.
    EXPECT_EQ(items->item(0)->text(), "db  [node-b | 4 restarts | BestEffort]");
    EXPECT_EQ(items->item(1)->text(),
              "web-1  [CPU 5m | Mem 10Mi]  [node-a | 0 restarts | Burstable]");
    EXPECT_EQ(items->item(2)->text(), "web-2");
    // The colour comes from the status and must move with its pod through the sort: db was listed
    // last as Pending, web-1 second as CrashLoopBackOff.
    EXPECT_EQ(items->item(0)->foreground().color(), QColor(234, 179, 8));
    EXPECT_EQ(items->item(1)->foreground().color(), QColor(239, 68, 68));
    EXPECT_EQ(h.statusText(), "Loaded 3 pods");
    EXPECT_EQ(h.ui().session.WorkloadsResourceType, "pods");
    EXPECT_EQ(h.find<QLabel>("workloads.title")->text(), "No selection");

    // The filter hides and shows without a reload, and matches the suffixes too.
    size_t lists = h.kube->callsOf("ListResourcesWithStatus").size();
    // Upper case on purpose: matching ignores case. "node-a" occurs only in the details suffix of
    // web-1, not in a pod name.
    h.find<QLineEdit>("workloads.filter")->setText("NODE-A");
    EXPECT_TRUE(items->item(0)->isHidden());
    EXPECT_FALSE(items->item(1)->isHidden());
    EXPECT_EQ(h.kube->callsOf("ListResourcesWithStatus").size(), lists);
    EXPECT_EQ(h.ui().session.WorkloadsFilter, "NODE-A");

    // A current pod fills the Pod Tools fields with its bare name and enables the pod buttons.
    h.find<QLineEdit>("workloads.namespace")->setText(" prod ");
    items->setCurrentItem(items->item(1));
    EXPECT_EQ(h.ui().podNameField->text(), "web-1");
    // The namespace is trimmed on its way into the Pod Tools field.
    EXPECT_EQ(h.ui().podNamespaceField->text(), "prod");
    EXPECT_TRUE(button("Metrics")->isEnabled());
    EXPECT_FALSE(button("Restart")->isEnabled());
    EXPECT_EQ(h.find<QLabel>("workloads.title")->text(), "pods / web-1");
}

TEST_F(Workloads, APodRowWiderThanTheListCanBeScrolledToItsEnd) {
    // The rows share one size; taken from the last, short row it cut the decorated one.
    h.ui().workloadsRefresh();
    ASSERT_EQ(items->count(), 3);
    items->window()->show();
    // Pending layout work has to run before the resize below, or the window's layout would put the
    // list back to its full width.
    uitest::processEvents();
    items->resize(120, 200);  // narrower than the row, until the window's next layout
    // The item layout is normally deferred, so it is forced here to make the rectangles and the
    // scroll range below current.
    items->doItemsLayout();
    const QListWidgetItem* wide = items->item(1);
    const int textWidth = items->fontMetrics().horizontalAdvance(wide->text());
    // The row itself must be as wide as its text. The next check is separate: the scroll range
    // plus the visible width must also reach that far.
    EXPECT_GE(items->visualItemRect(wide).width(), textWidth);
    EXPECT_GE(items->horizontalScrollBar()->maximum() + items->viewport()->width(), textWidth);
}

TEST_F(Workloads, LabelSelectorAndLoadFailure) {
    h.find<QLineEdit>("workloads.labels")->setText(" app=web ");
    h.ui().workloadsRefresh();
    // A selector sends the load through a different service call than the plain list. The recorded
    // arguments are the cluster, the type and namespace joined by a colon, and the trimmed
    // selector.
    auto calls = h.kube->callsOf("ListResourcesWithStatusAndLabels");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"c1", "pods:default", "app=web"}));

    h.kube->failWith("ListResourcesWithStatusAndLabels", base::Error("boom"));
    h.find<QLineEdit>("workloads.namespace")->setText("");
    h.ui().workloadsRefresh();
    EXPECT_EQ(h.statusText(), "Workload load failed: boom");
    // A failed load empties the list, so rows from the earlier success cannot be taken for the
    // current state.
    EXPECT_EQ(items->count(), 0);
    // A blank namespace is replaced by "default" in the field itself, not just in the request.
    EXPECT_EQ(h.find<QLineEdit>("workloads.namespace")->text(), "default");
}

TEST_F(Workloads, MenuActsOnThePointedItem) {
    h.kube->onGetResourceYAML = [](const base::Context&, const std::string&, const std::string&,
                                   const std::string& name) -> base::Result<std::string> {
        return "kind: Pod\nmetadata:\n  name: " + name + "\n";
    };
    // The namespace is set before the load, so the list belongs to prod and the fetch below must
    // ask for "pods:prod".
    h.find<QLineEdit>("workloads.namespace")->setText("prod");
    h.ui().workloadsRefresh();
    // The current item is db while the click is on web-1. An action that used the current item
    // instead of the pointed one would fetch the wrong pod.
    items->setCurrentItem(item("db"));
    h.menuChoices = {"Fetch YAML"};
    h.rightClick(items, item("web-1"));
    ASSERT_EQ(h.menusShown.size(), 1u);
    EXPECT_EQ(h.menusShown[0],
              (std::vector<std::string>{"Fetch YAML", "Describe", "Open in Operations", "Tree",
                                        "Stream Logs", "Exec", "Events", "Copy Name", "Delete"}));
    auto yaml = h.kube->callsOf("GetResourceYAML");
    ASSERT_EQ(yaml.size(), 1u);
    EXPECT_EQ(yaml[0], (std::vector<std::string>{"c1", "pods:prod", "web-1"}));
    EXPECT_EQ(h.ui().manifestEditor->toPlainText().toStdString(),
              "kind: Pod\nmetadata:\n  name: web-1\n");
    EXPECT_EQ(h.statusText(), "Workload YAML loaded into editor");
    ASSERT_EQ(uitest::auditLinesWith(h, "ui.workloads.fetch-yaml").size(), 1u);
    EXPECT_NE(
        uitest::auditLinesWith(h, "ui.workloads.fetch-yaml")[0].find("\"target\":\"pods/web-1\""),
        std::string::npos);

    h.menuChoices = {"Copy Name"};
    h.rightClick(items, item("web-2"));
    // The clipboard gets the bare name, without any suffix the row may carry.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "web-2");
    EXPECT_EQ(h.statusText(), "Name copied to clipboard");

    showType("configmaps");
    h.menuChoices = {""};
    h.rightClick(items, item("settings"));
    // The entries depend on the type: Edit Data appears for a config map, while Tree, Stream Logs
    // and Exec are gone.
    EXPECT_EQ(h.menusShown.back(),
              (std::vector<std::string>{"Fetch YAML", "Describe", "Open in Operations", "Edit Data",
                                        "Events", "Copy Name", "Delete"}));
}

TEST_F(Workloads, DeleteAsksFirst) {
    h.ui().workloadsRefresh();
    items->setCurrentItem(item("web-1"));
    h.confirmAnswers = {false};
    click("Delete");
    // The question names the type, the object and the namespace, so the user can see exactly what
    // a yes will delete.
    EXPECT_EQ(h.questions.back(), "Delete pods web-1 in namespace default?");
    EXPECT_EQ(h.statusText(), "Workload delete cancelled");
    EXPECT_TRUE(h.kube->callsOf("Delete").empty());
    EXPECT_TRUE(uitest::auditLinesWith(h, "ui.workloads.delete").empty())
        << "a declined delete writes no entry";

    h.confirmAnswers = {true};
    click("Delete");
    ASSERT_EQ(h.kube->callsOf("Delete").size(), 1u);
    EXPECT_EQ(h.kube->callsOf("Delete")[0],
              (std::vector<std::string>{"c1", "pods:default", "web-1"}));
    EXPECT_EQ(uitest::auditLinesWith(h, "ui.workloads.delete").size(), 1u);
    // After a single delete the reload's message is what remains. The count is still 3 because the
    // fake answers from a fixed list.
    EXPECT_EQ(h.statusText(), "Loaded 3 pods");

    // The menu's delete asks about the pointed item, and its decline has its own text.
    h.confirmAnswers = {false};
    h.menuChoices = {"Delete"};
    h.rightClick(items, item("web-2"));
    EXPECT_EQ(h.questions.back(), "Delete pods web-2 in namespace default?");
    EXPECT_EQ(h.statusText(), "Delete cancelled");
}

TEST_F(Workloads, BatchDeleteGoesOnAfterAFailure) {
    h.kube->onDelete = [](const base::Context&, const std::string&, const std::string&,
                          const std::string& name) -> base::Status {
        // The rows are sorted, so web-1 is the middle of three deletes. The third succeeding shows
        // that the loop does not stop at an error.
        if (name == "web-1") return base::Error("forbidden");
        return base::ok();
    };
    h.ui().workloadsRefresh();
    items->selectAll();
    h.confirmAnswers = {true};
    click("Delete Selected");
    EXPECT_EQ(h.questions.back(), "Delete 3 pods in namespace default?");
    auto lines = uitest::auditLinesWith(h, "ui.workloads.batch-delete");
    // There is one audit entry per object, in row order, so index 1 is the failed web-1.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\"outcome\":\"ok\""), std::string::npos);
    EXPECT_NE(lines[1].find("\"outcome\":\"error\""), std::string::npos);
    EXPECT_NE(lines[1].find("\"target\":\"pods/web-1\""), std::string::npos);
    EXPECT_NE(lines[2].find("\"outcome\":\"ok\""), std::string::npos);
    // The reload ran, and the partial failure is what stays on display.
    EXPECT_EQ(items->count(), 3);
    EXPECT_EQ(h.statusText(), "Deleted 2/3 pods (1 failed)");
}

TEST_F(Workloads, BatchActsOnlyOnVisibleItems) {
    h.ui().workloadsRefresh();
    // Selecting before filtering leaves db selected but hidden. The question and the calls must
    // then count 2, not 3.
    items->selectAll();
    h.find<QLineEdit>("workloads.filter")->setText("web");
    h.confirmAnswers = {true};
    click("Delete Selected");
    EXPECT_EQ(h.questions.back(), "Delete 2 pods in namespace default?");
    auto deletes = h.kube->callsOf("Delete");
    // The size is checked fatally because the next lines index into the list. Argument 2 of a
    // recorded delete is the name.
    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(deletes[0][2], "web-1");
    EXPECT_EQ(deletes[1][2], "web-2");
    // The reload's "Loaded 3 pods" no longer replaces what the delete did.
    EXPECT_EQ(h.statusText(), "Deleted 2 pods");

    // The filter still holds after the reload, so selecting everything again must copy just the
    // two visible names.
    items->selectAll();
    click("Copy Selected");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "web-1\nweb-2");
    EXPECT_EQ(h.statusText(), "Copied 2 names to clipboard");

    // Clearing the status first makes the check below meaningful: otherwise the copy message would
    // still be standing there.
    h.ui().setStatus("");
    click("Export JSON");  // the save dialog is cancelled
    EXPECT_EQ(h.saveFileSuggested.back(), "pods.json");
    EXPECT_EQ(h.statusText(), "") << "nothing was written";
}

// A restart fetches the YAML, stamps it and applies it. The two halves of this test stop it at the
// stamp and then at the fetch, and neither may reach the apply.
TEST_F(Workloads, RestartWithoutTemplateFails) {
    h.kube->onGetResourceYAML = [](const base::Context&, const std::string&, const std::string&,
                                   const std::string&) -> base::Result<std::string> {
        return std::string("kind: Deployment\nspec:\n  replicas: 1\n");
    };
    showType("deployments");
    items->setCurrentItem(item("web"));
    click("Restart");
    EXPECT_EQ(h.statusText(), "Deployment restart failed: no pod template found");
    EXPECT_TRUE(h.kube->callsOf("Apply").empty());
    auto lines = uitest::auditLinesWith(h, "ui.workloads.restart");
    ASSERT_EQ(lines.size(), 1u);
    // Restart entries name their target as namespace/name, unlike the delete entries, which use
    // type/name.
    EXPECT_NE(lines[0].find("\"target\":\"default/web\""), std::string::npos);
    EXPECT_NE(lines[0].find("\"outcome\":\"error\""), std::string::npos);

    // The second attempt goes through the menu and fails one step earlier. It still writes a
    // restart entry, which brings the total to 2.
    h.kube->failWith("GetResourceYAML", base::Error("gone"));
    h.menuChoices = {"Restart"};
    h.rightClick(items, item("web"));
    EXPECT_EQ(h.statusText(), "Fetch YAML for restart failed: gone");
    EXPECT_EQ(uitest::auditLinesWith(h, "ui.workloads.restart").size(), 2u);
    EXPECT_TRUE(uitest::auditLinesWith(h, "ui.workloads.restart-apply").empty());
}

// The data editor over a secret with a multi-byte letter and a DER value.
struct DataEditor : Workloads {
    // The explicit length keeps the zero byte and the byte after it. Without it the value would be
    // 8 bytes long and the placeholder would differ.
    const std::string der{"\x30\x82\x01\x0a\x02\x82\x01\x01\x00\xc3", 10};
    kube::StringMap sent;
    // Set by the fake update, so a test can tell a call with an empty map from no call.
    bool sentOnce = false;

    // The list entry and both fakes are installed first, because showing the type loads the list
    // and Edit Data then asks for the values.
    void open(const char* type, kube::StringMap data) {
        lists[type] = listed({"creds"}, {"Active"});
        h.kube->onGetResourceData =
            [data](const base::Context&, const std::string&, const std::string&,
                   const std::string&) -> base::Result<kube::StringMap> { return data; };
        h.kube->onUpdateResourceData = [this](const base::Context&, const std::string&,
                                              const std::string&, const std::string&,
                                              const kube::StringMap& m) -> base::Status {
            sent = m;
            sentOnce = true;
            return base::ok();
        };
        showType(type);
        items->setCurrentItem(item("creds"));
        click("Edit Data");
        table = h.find<QTableWidget>("dataEditor.table");
        // A fatal assertion leaves only open, not the test that called it, so a test would carry
        // on with a null table.
        ASSERT_NE(table, nullptr);
    }
    // Rows are found by their current key text, so after a rename the old key gives -1 and the new
    // one must be used. Removing a row also shifts indexes, which is why none are kept.
    int row(const std::string& key) {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0)->text().toStdString() == key) return r;
        return -1;
    }
    // The key must be present: for row -1 the table returns a null item, which is dereferenced
    // here.
    std::string cell(const std::string& key) {
        return table->item(row(key), 1)->text().toStdString();
    }
    // The editor is a separate top-level window and can outlive a test body, as after a failed
    // update. It is closed here while the harness and its fakes still exist.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "dataEditor") w->close();
        uitest::processEvents();
    }
    QTableWidget* table = nullptr;
};

TEST_F(DataEditor, SecretMasksAndBytesRoundTrip) {
    open("secrets", {{"user", "abcd"}, {"name", "h\xc3\xa9llo"}, {"ks", der}, {"pin", "1234"}});
    EXPECT_EQ(table->window()->windowTitle(), "Edit Secret: creds");
    EXPECT_EQ(cell("user"), "••••••••");
    EXPECT_EQ(cell("name"), "••••••••");
    EXPECT_EQ(cell("ks"), "<binary, 10 bytes>");
    // A binary cell is read-only, since text typed over the placeholder could not stand for the
    // original bytes.
    EXPECT_FALSE(table->item(row("ks"), 1)->flags() & Qt::ItemIsEditable);

    table->item(row("user"), 1)->setText("•typed");  // an edit that starts with a bullet
    table->item(row("name"), 0)->setText("login");   // a renamed key keeps its value
    // Removing the row drops the key from what is sent: the expected map below has no "pin".
    table->removeRow(row("pin"));
    h.findByText<QPushButton>("Apply Changes")->click();
    ASSERT_TRUE(sentOnce);
    // Each entry takes its own path: ks and login come from the stored values although their cells
    // show placeholders, and user comes from the typed text.
    EXPECT_EQ(sent, (kube::StringMap{{"ks", der}, {"login", "h\xc3\xa9llo"}, {"user", "•typed"}}));
    EXPECT_EQ(h.statusText(), "secrets/creds updated");
    ASSERT_EQ(uitest::auditLinesWith(h, "ui.kube.update-data").size(), 1u);
    EXPECT_NE(
        uitest::auditLinesWith(h, "ui.kube.update-data")[0].find("\"target\":\"secrets/creds\""),
        std::string::npos);
    // "abcd" is the secret's original value for user. No audit line may contain it, whichever
    // action wrote the line.
    for (const auto& l : h.auditLines()) EXPECT_EQ(l.find("abcd"), std::string::npos);
}

TEST_F(DataEditor, ShowValuesKeepsEditsAndRows) {
    open("secrets", {{"a", "one"}, {"b", "two"}});
    table->item(row("a"), 1)->setText("uno");
    auto* show = h.findByText<QCheckBox>("Show values");
    ASSERT_NE(show, nullptr);
    // The toggle rewrites the value cells from the rows, so the pending edit has to be carried
    // over first or "uno" would fall back to "one".
    show->setChecked(true);
    EXPECT_EQ(cell("a"), "uno");
    EXPECT_EQ(cell("b"), "two");
    // Masking again also rewrites the cells. Those writes must not count as edits, or Apply
    // Changes would send bullets for both keys.
    show->setChecked(false);
    EXPECT_EQ(cell("a"), "••••••••");
    h.findByText<QPushButton>("Apply Changes")->click();
    EXPECT_EQ(sent, (kube::StringMap{{"a", "uno"}, {"b", "two"}}));
}

TEST_F(DataEditor, ConfigMapUpdateFailureKeepsTheDialog) {
    open("configmaps", {{"k", "v"}});
    // Config map values are shown as stored, so there is no checkbox to reveal them.
    EXPECT_EQ(h.findByText<QCheckBox>("Show values"), nullptr);
    EXPECT_EQ(cell("k"), "v");
    // The injected failure takes precedence over the update fake installed by open.
    h.kube->failWith("UpdateResourceData", base::Error("conflict"));
    h.findByText<QPushButton>("Add Row")->click();
    h.findByText<QPushButton>("Apply Changes")->click();
    EXPECT_EQ(h.statusText(), "Update failed: conflict");
    ASSERT_EQ(h.criticals.size(), 1u);
    EXPECT_EQ(h.criticals[0], (std::pair<std::string, std::string>{
                                  "Update Failed", "Failed to update configmaps:\nconflict"}));
    // A failed data update leaves no audit entry, unlike a failed delete or restart, which is
    // recorded with an error outcome.
    EXPECT_TRUE(uitest::auditLinesWith(h, "ui.kube.update-data").empty());
    // The window stays open so that the user's edits are not lost and can be applied again.
    EXPECT_TRUE(table->isVisible() || table->window()->isVisible());
}

TEST(WorkloadsServer, ListsFetchesAndRestarts) {
    uitest::Harness h(uitest::Harness::Options{.realServices = true});
    auto& server = h.startKubeServer("test");
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    auto* items = h.find<QListWidget>("workloads.items");
    h.ui().workloadsRefresh();
    EXPECT_EQ(h.statusText(), "Loaded 5 pods");
    QListWidgetItem* web1 = nullptr;
    // The row text carries suffixes after the name, so the pod is found by prefix. The pointer is
    // good only until the list is rebuilt, and it is not used after the type changes below.
    for (int i = 0; i < items->count(); ++i)
        if (items->item(i)->text().startsWith("web-1")) web1 = items->item(i);
    ASSERT_NE(web1, nullptr);
    // Green completes the colours: the fake's pods cover only the amber and red cases.
    EXPECT_EQ(web1->foreground().color(), QColor(34, 197, 94));
    EXPECT_TRUE(web1->text().contains("restarts")) << web1->text().toStdString();

    items->setCurrentItem(web1);
    uitest::pageButton(h, "workloads.view", "Fetch YAML")->click();
    EXPECT_EQ(h.statusText(), "Workload YAML loaded into editor");
    EXPECT_TRUE(h.ui().manifestEditor->toPlainText().contains("name: web-1"));

    auto* types = h.find<QListWidget>("workloads.types");
    // Changing the row loads the new type by itself, so the single deployment is there without a
    // refresh.
    types->setCurrentRow(1);  // deployments
    ASSERT_EQ(items->count(), 1);
    items->setCurrentRow(0);
    uitest::pageButton(h, "workloads.view", "Restart")->click();
    EXPECT_EQ(h.statusText(), "Deployment rollout restarted");
    // The object is read back from the server, so the check covers the applied change and not just
    // the success message.
    auto dep = server.getObject("/apis/apps/v1/namespaces/default/deployments/web");
    ASSERT_TRUE(dep);
    const auto& ann = dep->at("spec").at("template").at("metadata").at("annotations").as_object();
    EXPECT_TRUE(ann.contains("kubectl.kubernetes.io/restartedAt"));
}
// A list loaded under one cluster or namespace must not be changed on another: every changing
// action refuses, asks nothing, calls nothing and writes no audit entry.
TEST_F(Workloads, ChangingActionsRefuseAStaleList) {
    const struct {
        const char* name;
        const char* type;
        const char* item;
        std::function<void(Workloads&)> act;
    } actions[] = {
        {"delete button", "pods", "web-1", [](Workloads& t) { t.click("Delete"); }},
        {"delete selected", "pods", "web-1", [](Workloads& t) { t.click("Delete Selected"); }},
        {"menu delete", "pods", "web-1",
         [](Workloads& t) {
             t.h.menuChoices = {"Delete"};
             t.h.rightClick(t.items, t.item("web-1"));
         }},
        {"restart button", "deployments", "web", [](Workloads& t) { t.click("Restart"); }},
        {"menu restart", "deployments", "web",
         [](Workloads& t) {
             t.h.menuChoices = {"Restart"};
             t.h.rightClick(t.items, t.item("web"));
         }},
        {"edit data", "configmaps", "settings", [](Workloads& t) { t.click("Edit Data"); }},
    };
    const struct {
        const char* name;
        std::function<void(Workloads&)> change;
        std::string status;
    } changes[] = {
        {"another cluster active", [](Workloads& t) { t.h.setActiveCluster("c2"); },
         "List is from cluster c1, namespace default: refresh it first"},
        {"another namespace typed",
         [](Workloads& t) { t.h.find<QLineEdit>("workloads.namespace")->setText("kube-system"); },
         "List is from cluster c1, namespace default: refresh it first"},
    };
    for (const auto& c : changes) {
        for (const auto& a : actions) {
            SCOPED_TRACE(std::string(c.name) + " / " + a.name);
            // The previous round left c2 active or kube-system typed, so cluster and namespace are
            // put back before the list is shown again.
            h.setActiveCluster("c1");
            h.find<QLineEdit>("workloads.namespace")->setText("default");
            showType(a.type);
            items->setCurrentItem(item(a.item));
            // The batch action works on the selection, the others on the current or pointed item,
            // so both are set up before the change.
            items->item(0)->setSelected(true);
            c.change(*this);
            // The counts are taken after the change and just before the action, so loading and
            // selecting do not blur what the action itself did.
            const size_t questions = h.questions.size();
            const size_t calls = h.kube->calls().size();
            const size_t audit = h.auditLines().size();
            // A yes is kept ready, so an action that wrongly asked would go on to its call and be
            // caught by the counts below.
            h.confirmAnswers = {true};
            a.act(*this);
            EXPECT_EQ(h.statusText(), c.status);
            EXPECT_EQ(h.questions.size(), questions);
            EXPECT_EQ(h.kube->calls().size(), calls);
            EXPECT_EQ(h.auditLines().size(), audit);
            EXPECT_EQ(h.find<QWidget>("dataEditor"), nullptr);
        }
    }
}

// After a cluster change the details pane no longer shows the previous cluster's object.
TEST_F(Workloads, DetailsFollowTheActiveCluster) {
    h.ui().workloadsRefresh();
    items->setCurrentItem(item("web-1"));
    auto* title = h.find<QLabel>("workloads.title");
    auto* details = h.find<QPlainTextEdit>("workloads.details");
    EXPECT_EQ(title->text(), "pods / web-1");
    // Switching the cluster must clear the pane by itself, with no refresh in between. The text
    // then says which cluster and namespace the list still belongs to.
    h.setActiveCluster("c2");
    EXPECT_EQ(title->text(), "No selection");
    EXPECT_EQ(details->toPlainText().toStdString(),
              "List is from cluster c1, namespace default: refresh it first");
    h.ui().workloadsRefresh();
    // The item is looked up again because the refresh rebuilt the list.
    items->setCurrentItem(item("web-1"));
    EXPECT_EQ(title->text(), "pods / web-1");
    // Argument 0 is the cluster, so this proves the details were fetched from c2 and not kept from
    // c1.
    EXPECT_EQ(h.kube->callsOf("GetResourceDetails").back()[0], "c2");
}

// A Watch tick that rebuilds the list while the item menu or the delete question is open: the
// action still acts on the item and namespace the user saw.
TEST_F(Workloads, TickWhileMenuOrQuestionIsOpen) {
    h.ui().workloadsRefresh();
    auto* watch = h.find<QPushButton>("workloads.watch");
    watch->click();
    // The next tick will load a list without web-1, the very pod the menu is opened on.
    lists["pods"] = listed({"api", "web-2"}, {"Running", "Running"});
    const auto answerAfterTick = [this](QWidget*, const std::string&, const std::string& text) {
        h.questions.push_back(text);
        EXPECT_TRUE(h.tick("workloads.watch"));
        return true;
    };
    h.ui().seams.question = answerAfterTick;
    h.menuChoices = {"Delete"};
    // The original menu seam is kept so the wrapper can hand over to it after the tick, and so it
    // can be put back later.
    auto menu = h.ui().seams.execMenu;
    h.ui().seams.execMenu = [this, menu](QMenu& m, const QPoint& at) {
        EXPECT_TRUE(h.tick("workloads.watch"));
        return menu(m, at);
    };
    h.rightClick(items, item("web-1"));
    // Two ticks have run by now, one under the menu and one under the question. The delete must
    // still go to the name and namespace held from before them.
    ASSERT_EQ(h.kube->callsOf("Delete").size(), 1u);
    EXPECT_EQ(h.kube->callsOf("Delete")[0],
              (std::vector<std::string>{"c1", "pods:default", "web-1"}));
    EXPECT_EQ(h.questions.back(), "Delete pods web-1 in namespace default?");

    // Only the menu seam is restored. The question seam stays, so the batch delete below gets its
    // tick while its question is open.
    h.ui().seams.execMenu = menu;
    items->clearSelection();
    item("api")->setSelected(true);
    item("web-2")->setSelected(true);
    // This tick removes both selected pods from the list, so the names must have been collected
    // before the question was asked.
    lists["pods"] = listed({"db"}, {"Running"});
    click("Delete Selected");
    auto deletes = h.kube->callsOf("Delete");
    // Index 0 is the menu's delete from above, and the two batch deletes follow in row order.
    ASSERT_EQ(deletes.size(), 3u);
    EXPECT_EQ(deletes[1][2], "api");
    EXPECT_EQ(deletes[2][2], "web-2");
    ASSERT_EQ(items->count(), 1);
    // The two spaces mark the start of a suffix, so the reloaded row is also decorated.
    EXPECT_TRUE(items->item(0)->text().startsWith("db  ")) << "the tick's reload is shown";
    watch->click();
}

}  // namespace

namespace {

TEST_F(Workloads, WatchReloadsOnEachTick) {
    auto* watch = h.find<QPushButton>("workloads.watch");
    watch->click();
    EXPECT_EQ(watch->text(), "⏹ Stop");
    EXPECT_EQ(h.statusText(), "Watching pods");
    // The count is read after the watch has started, so a load caused by the click would not be
    // mistaken for the tick's.
    size_t before = h.kube->callsOf("ListResourcesWithStatus").size();
    ASSERT_TRUE(h.tick("workloads.watch"));
    EXPECT_EQ(h.kube->callsOf("ListResourcesWithStatus").size(), before + 1);
    EXPECT_EQ(items->count(), 3);
    watch->click();
    // The same button starts and stops the watch, and its text shows what the next click will do.
    EXPECT_EQ(watch->text(), "⏵ Watch");
    EXPECT_EQ(h.statusText(), "Watch stopped");
}

TEST(WorkloadsSession, RestoresFieldsAndAnUnknownType) {
    uitest::Harness h;
    // The session has to be written before build, which restores the fields from it.
    h.writeSession(R"({"workloadsNamespace": "prod", "workloadsFilter": "web",
                       "workloadsResourceType": "widgets"})");
    ASSERT_TRUE(h.build());
    EXPECT_EQ(h.find<QLineEdit>("workloads.namespace")->text(), "prod");
    EXPECT_EQ(h.find<QLineEdit>("workloads.filter")->text(), "web");
    // A type that matches no row leaves nothing current, rather than falling back to pods. The
    // stored name is kept, so the session is not rewritten just by starting.
    EXPECT_EQ(h.find<QListWidget>("workloads.types")->currentRow(), -1);
    EXPECT_EQ(h.ui().session.WorkloadsResourceType, "widgets") << "restoring writes nothing";
    // Restoring fills the fields without loading a list.
    EXPECT_TRUE(h.kube->callsOf("ListResourcesWithStatus").empty());
}

}  // namespace
