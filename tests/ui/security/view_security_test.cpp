// The Security view on the recording Kubernetes fake, and once against the test API server.
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/timefmt.h"
#include "ui/audit_entries.h"
#include "ui/resource_pane_fixture.h"
#include "ui/ui_harness.h"

namespace {

// Drives the Security view through its widgets and checks what reaches the fake service, the audit
// log, the status bar and the confirm questions. The fixture answers lists from a table by type: a
// test loads one with showType, selects rows, then clicks. The certificate tests set their own
// answer on the fake before pressing Load Certificates. The last test leaves the fixture and runs
// the view with real services against a test API server. Calls, questions and audit lines pile up
// in the harness, so checks often read the last entry or compare with a count taken earlier.
struct Security : uitest::ResourcePaneTest {
    // The roles are given unsorted, as viewer, admin, editor, while the view shows admin first.
    // Row numbers in the tests follow the sorted list and not this table.
    Security()
        : ResourcePaneTest(
              "security", "security.resources", &ui::uiState::securityRefresh,
              {{"roles", {{"viewer", "admin", "editor"}, {"Active", "Active", "Active"}}},
               {"clusterroles", {{"cluster-admin"}, {"Active"}}},
               {"clusterissuers", {{"le"}, {""}}}}) {}
};

// Each case starts one action from a button, a double click or the context menu. The service call,
// the audit entry and the status must be the same whichever way the action began.
TEST_F(Security, StartPointsTimesActions) {
    enum Start { Button, DoubleClick, Menu };
    const struct {
        const char* name;
        Start start;
        const char* action;  // button or menu entry text
        const char* type;
        const char* op;                 // the service operation called
        std::vector<std::string> args;  // its arguments between the cluster id and the name
        const char* audit;
        // For a delete this is the text of the reload that follows it. The fake's table does not
        // change, so "Loaded 3 roles" still counts three after editor was deleted.
        const char* status;
    } cases[] = {
        {"button yaml",
         Button,
         "Fetch YAML",
         "roles",
         "GetResourceYAML",
         {"roles:prod"},
         "ui.security.fetch-yaml",
         "Security resource YAML loaded into editor"},
        {"double-click yaml",
         DoubleClick,
         "",
         "roles",
         "GetResourceYAML",
         {"roles:prod"},
         "ui.security.fetch-yaml",
         "Security resource YAML loaded into editor"},
        {"menu yaml",
         Menu,
         "Fetch YAML",
         "roles",
         "GetResourceYAML",
         {"roles:prod"},
         "ui.security.fetch-yaml",
         "Security resource YAML loaded into editor"},
        {"button describe",
         Button,
         "Describe",
         "roles",
         "GetResourceYAML",
         {"roles:prod"},
         "ui.security.describe",
         "Described roles/editor"},
        {"menu describe",
         Menu,
         "Describe",
         "roles",
         "GetResourceYAML",
         {"roles:prod"},
         "ui.security.describe",
         "Described roles/editor"},
        {"menu events",
         Menu,
         "Events",
         "roles",
         "ResourceEvents",
         {"prod", "roles"},
         "ui.security.events",
         "Loaded 0 events"},
        {"button delete",
         Button,
         "Delete",
         "roles",
         "Delete",
         {"roles:prod"},
         "ui.security.delete",
         "Loaded 3 roles"},
        {"menu delete",
         Menu,
         "Delete",
         "roles",
         "Delete",
         {"roles:prod"},
         "ui.security.delete",
         "Loaded 3 roles"},
        {"cluster-scoped button yaml",
         Button,
         "Fetch YAML",
         "clusterissuers",
         "GetResourceYAML",
         {"clusterissuers"},
         "ui.security.fetch-yaml",
         "Security resource YAML loaded into editor"},
        {"cluster-scoped menu delete",
         Menu,
         "Delete",
         "clusterroles",
         "Delete",
         {"clusterroles"},
         "ui.security.delete",
         "Loaded 1 clusterroles"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ns->setText("prod");  // a cluster-scoped type's load empties it
        showType(c.type);
        // For roles this is editor, shown in row 1 of the sorted list, so in the menu cases the
        // pointed row differs from the current row 0. The cluster-scoped types have a single row,
        // where the two coincide.
        const std::string name = lists[c.type].names.back();
        ASSERT_NE(item(name), nullptr);
        // Another item is current, so the menu must act on the pointed one.
        items->setCurrentItem(c.start == Menu ? items->item(0) : item(name));
        // Both counts are taken before the action, because the fake and the audit log still hold
        // the entries of the earlier cases.
        size_t before = h.kube->callsOf(c.op).size();
        size_t audits = uitest::auditLinesWith(h, c.audit).size();
        // Set anew in each pass: a delete with no answer waiting is declined, and a yes left over
        // from an action that asked nothing is overwritten.
        h.confirmAnswers = {true};
        switch (c.start) {
            case Button:
                button(c.action)->click();
                break;
            case DoubleClick:
                // Emits the list's signal itself, so the handler runs without a mouse event.
                emit items->itemDoubleClicked(item(name));
                break;
            case Menu:
                // Must be set before the right click, which opens the menu and has the chosen
                // entry carried out by the time it returns.
                h.menuChoices = {c.action};
                h.rightClick(items, item(name));
                break;
        }
        auto calls = h.kube->callsOf(c.op);
        // The exact count fails a start point that runs its action twice, and it guards the back()
        // below against an empty list.
        ASSERT_EQ(calls.size(), before + 1);
        // For "button yaml" this builds c1, roles:prod, editor. For "menu events" it builds c1,
        // prod, roles, editor, since that operation takes the namespace and the type apart.
        std::vector<std::string> want = {"c1"};
        want.insert(want.end(), c.args.begin(), c.args.end());
        want.push_back(name);
        EXPECT_EQ(calls.back(), want);
        auto lines = uitest::auditLinesWith(h, c.audit);
        ASSERT_EQ(lines.size(), audits + 1);
        // The audit target holds the type and the name but no namespace, as in "roles/editor".
        EXPECT_NE(lines.back().find(std::string("\"target\":\"") + c.type + "/" + name + "\""),
                  std::string::npos);
        EXPECT_EQ(h.statusText(), c.status);
    }
    // Entry 0 is the menu of "menu yaml", the first case that opens one, so this fixes the entries
    // and their order for a namespaced type.
    EXPECT_EQ(h.menusShown[0], (std::vector<std::string>{"Fetch YAML", "Describe", "Events",
                                                         "Copy Name", "Delete"}));
}

// Rows belong to the cluster and namespace they were loaded for. A delete names that place in its
// question, and is refused without a question once the active cluster or the typed namespace
// differs from it.
TEST_F(Security, DeleteQuestionsNameTheNamespace) {
    ns->setText("prod");
    showType("roles");
    items->setCurrentItem(item("admin"));
    button("Delete")->click();  // declined
    EXPECT_EQ(h.questions.back(), "Delete roles admin in namespace prod?");
    EXPECT_EQ(h.statusText(), "Delete cancelled");
    EXPECT_TRUE(uitest::auditLinesWith(h, "ui.security.delete").empty());
    items->selectAll();
    button("Delete Selected")->click();
    EXPECT_EQ(h.questions.back(), "Delete 3 roles in namespace prod?");
    EXPECT_EQ(h.statusText(), "Batch delete cancelled");

    // Another namespace typed, or another cluster made active, after the load: no question.
    const size_t asked = h.questions.size();
    // Typing does not reload the list: the rows are still those of prod while the field says dev.
    ns->setText("dev");
    button("Delete")->click();
    EXPECT_EQ(h.statusText(), "List is from cluster c1, namespace prod: refresh it first");
    // The namespace is put back first, so that only the cluster differs: c2 now, c1 at the load.
    ns->setText("prod");
    h.setActiveCluster("c2");
    button("Delete Selected")->click();
    EXPECT_EQ(h.statusText(), "List is from cluster c1, namespace prod: refresh it first");
    // An unchanged count shows that the refusal comes before the question and is not a declined
    // one.
    EXPECT_EQ(h.questions.size(), asked);
    EXPECT_TRUE(h.kube->callsOf("Delete").empty());
    h.setActiveCluster("c1");

    // A cluster-scoped type has no namespace, so its question ends after the object's name.
    showType("clusterroles");
    items->setCurrentItem(item("cluster-admin"));
    button("Delete")->click();
    EXPECT_EQ(h.questions.back(), "Delete clusterroles cluster-admin?");
}

// Goes from a cluster-scoped type to a namespaced one and checks what the change of scope does to
// the namespace field, the list call, the details and the title.
TEST_F(Security, ClusterScopedTypesAndDetails) {
    h.kube->onGetResourceDetails = [](const base::Context&, const std::string&, const std::string&,
                                      const std::string&) -> base::Result<kube::StringMap> {
        return kube::StringMap{{"rules", "3"}, {"aggregated", "no"}};
    };
    // Typed first to show that loading a cluster-scoped type clears the field. On the way back to
    // roles the field reads "default", not the "prod" typed here.
    ns->setText("prod");
    showType("clusterroles");
    EXPECT_EQ(ns->text(), "");
    EXPECT_FALSE(ns->isEnabled());
    // Index 0 of a recorded call is the cluster id and index 1 the address. For a cluster-scoped
    // type the address is the bare type, with no colon and namespace after it.
    EXPECT_EQ(h.kube->callsOf("ListResourcesWithStatus").back()[1], "clusterroles");
    // Making the row current is enough to fill the details. Their keys are expected in name order,
    // aggregated before rules, though the fake names rules first.
    items->setCurrentItem(item("cluster-admin"));
    EXPECT_EQ(h.find<QPlainTextEdit>("security.details")->toPlainText(),
              "Resource: clusterroles\nName: cluster-admin\nScope: cluster-scoped\nNamespace: "
              "\n\nDetails:\n  aggregated: no\n  rules: 3");
    showType("roles");
    EXPECT_EQ(ns->text(), "default");
    EXPECT_TRUE(ns->isEnabled());
    EXPECT_EQ(h.statusText(), "Loaded 3 roles");
    EXPECT_EQ(items->item(0)->text(), "admin");
    // The fixture gives this row the status Active, which is drawn in this green.
    EXPECT_EQ(items->item(0)->foreground().color(), QColor(34, 197, 94));
    // The details of cluster-admin must not outlive the change of type: after the new load no row
    // is chosen.
    EXPECT_EQ(h.find<QLabel>("security.title")->text(), "No selection");
    EXPECT_EQ(h.ui().session.SecurityResourceType, "roles");
}

// The fake refuses admin alone. The batch must go on past that failure, write one audit line per
// object and count what succeeded: two of three.
TEST_F(Security, BatchDeleteWithOneFailureKeepsItsStatus) {
    h.kube->onDelete = [](const base::Context&, const std::string&, const std::string&,
                          const std::string& name) -> base::Status {
        return name == "admin" ? base::Status(base::Error("forbidden")) : base::ok();
    };
    showType("roles");
    items->selectAll();
    h.confirmAnswers = {true};
    button("Delete Selected")->click();
    auto lines = uitest::auditLinesWith(h, "ui.security.batch-delete");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\"outcome\":\"error\""), std::string::npos);  // admin sorts first
    EXPECT_NE(lines[1].find("\"outcome\":\"ok\""), std::string::npos);
    EXPECT_NE(lines[2].find("\"outcome\":\"ok\""), std::string::npos);
    EXPECT_EQ(h.statusText(), "Deleted 2/3 roles (1 failed)");
}

// The reload's "Loaded 1 roles" replaced the delete's own text at once.
TEST_F(Security, BatchDeleteKeepsItsTextAfterTheReload) {
    showType("roles");
    // This selects admin, and setSelected on row 1 adds to the selection instead of replacing it,
    // so the batch has two objects.
    items->setCurrentItem(item("admin"));
    items->item(1)->setSelected(true);
    h.confirmAnswers = {true};
    // The load in showType is already among the recorded calls, so the reload is measured from
    // here.
    const size_t listsBefore = h.kube->callsOf("ListResourcesWithStatus").size();
    button("Delete Selected")->click();
    EXPECT_EQ(h.kube->callsOf("Delete").size(), 2u);
    // One reload serves the whole batch, not one for each deleted object.
    EXPECT_EQ(h.kube->callsOf("ListResourcesWithStatus").size(), listsBefore + 1) << "reloaded";
    EXPECT_EQ(h.statusText(), "Deleted 2 roles");
}

// An empty list is still exported: the JSON keeps the type's name beside an empty array, and the
// CSV is its header line alone.
TEST_F(Security, EmptyExportsAreWritten) {
    showType("clusterissuers");
    // The type was loaded with its one issuer. Emptying the table and running the loader again
    // leaves the type chosen and takes the pane from one row to none.
    lists["clusterissuers"] = {};
    h.ui().securityRefresh();
    ASSERT_EQ(items->count(), 0);
    const struct {
        const char* button;
        const char* suggested;
        const char* content;
        const char* status;
    } cases[] = {
        {"Export JSON", "clusterissuers.json",
         "{\n  \"items\": [],\n  \"resource\": \"clusterissuers\"\n}", "Exported JSON"},
        {"Export CSV", "clusterissuers.csv", "name,display", "Exported CSV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        std::string path = h.home() + "/" + c.suggested;
        // Must be waiting before the click, as the save dialog takes its path from here. The name
        // the view suggests is recorded apart and checked on its own.
        h.saveFileAnswers = {path};
        button(c.button)->click();
        ASSERT_FALSE(h.saveFileSuggested.empty());
        EXPECT_EQ(h.saveFileSuggested.back(), c.suggested);
        std::ifstream in(path);
        std::stringstream got;
        got << in.rdbuf();
        // The whole content is compared, so a trailing line break would fail as well.
        EXPECT_EQ(got.str(), c.content);
        EXPECT_EQ(h.statusText(), c.status);
    }
}

// colourPixels counts the strongly coloured pixels at the start of the row, where its mark is.
int colourPixels(QListWidget* list, int row) {
    // The mark is the first character of the row, so a box twice as wide as the row is high covers
    // it: for a row 20 pixels high, 40 by 20 from its top left corner.
    const QRect r = list->visualItemRect(list->item(row));
    return uitest::colourPixels(list->viewport(),
                                QRect(r.topLeft(), QSize(r.height() * 2, r.height())));
}

// "⚠️" drew as a thin black glyph of the text font beside the colour "🔴" and "✅": the
// 8-30-day rows looked unmarked.
TEST_F(Security, CertificateWarningMarkDrawnInColour) {
    h.kube->onCertificateInfo =
        [](const base::Context&, const std::string&,
           const std::string&) -> base::Result<std::vector<kube::CertInfo>> {
        // 3 days gives the red mark and 20 days the warning mark. Row 0 serves below as the
        // control for row 1.
        return std::vector<kube::CertInfo>{{"soon", "", "le", "", 3, "Ready"},
                                           {"mid", "", "le", "", 20, "Ready"}};
    };
    auto* list = h.find<QListWidget>("security.certList");
    ASSERT_TRUE(list);
    button("Load Certificates", "security.certificates")->click();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), "⚠️ mid  — 20 days left  (le)  [Ready]")
        << "text unchanged";
    // Pixels can only be read once the list is on show: its page goes to the front of the stack,
    // the window is shown, and then the tabs around the list are switched.
    h.ui().stack->setCurrentIndex(h.ui().securityIdx);
    h.win()->show();
    // Climbs from the list to the window and makes each enclosing tab page current. A tab page's
    // parent is the inner stack of the QTabWidget, hence the two parent steps. Near the top the
    // second step may give null, for which qobject_cast also returns null.
    for (QWidget* w = list; w->parentWidget(); w = w->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget()))
            tabs->setCurrentWidget(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.win()));
    uitest::processEvents();
    // If even the red mark shows no colour, the machine lacks a colour emoji font, so the test
    // stops here instead of blaming the warning mark.
    ASSERT_GT(colourPixels(list, 0), 0) << "no colour emoji font to draw with";
    EXPECT_GT(colourPixels(list, 1), 0);
}

TEST_F(Security, CertificatesMarkedFilteredAndExported) {
    h.kube->onCertificateInfo =
        [](const base::Context&, const std::string&,
           const std::string& ns) -> base::Result<std::vector<kube::CertInfo>> {
        EXPECT_EQ(ns, "");
        // The answer comes in the order 40, -3, 7, 20 days and the list must show -3, 7, 20, 40.
        return std::vector<kube::CertInfo>{
            {"api", "prod", "le", "2030-01-01T00:00:00Z", 40, "Ready"},
            {"old", "prod", "le", "", -3, "False"},
            {"soon", "", "self", "", 7, "Ready"},
            {"mid", "dev", "le", "", 20, "Ready"}};
    };
    auto* filter = h.find<QComboBox>("security.certFilter");
    auto* list = h.find<QListWidget>("security.certList");
    // A change of filter shows what is already stored and loads nothing; otherwise the fake's four
    // certificates would be counted here.
    filter->setCurrentIndex(2);  // before any load
    EXPECT_EQ(h.statusText(), "Showing 0 certificates");
    filter->setCurrentIndex(0);
    button("Load Certificates", "security.certificates")->click();
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(0)->text(), "🔴 prod/old  — -3 days left  (le)  [False]");
    EXPECT_EQ(list->item(1)->text(), "🔴 soon  — 7 days left  (self)  [Ready]");
    EXPECT_EQ(list->item(2)->text(), "⚠️ dev/mid  — 20 days left  (le)  [Ready]");
    EXPECT_EQ(list->item(3)->text(), "✅ prod/api  — 40 days left  (le)  [Ready]");
    EXPECT_EQ(h.statusText(), "Showing 4 certificates");
    auto audit = uitest::auditLinesWith(h, "ui.security.certificates");
    // Just one line, though the filter was changed twice before the load: the load is audited and
    // filtering is not. Its target is the cluster.
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_NE(audit[0].find("\"target\":\"c1\""), std::string::npos);

    // -3, 7 and 20 days pass and 40 does not. The order is kept, so mid stands in row 2.
    filter->setCurrentIndex(2);  // ≤30 days
    ASSERT_EQ(list->count(), 3);
    list->setCurrentRow(2);
    EXPECT_EQ(h.find<QPlainTextEdit>("security.certDetails")->toPlainText(),
              "Name: mid\nNamespace: dev\nIssuer: le\nNotAfter: \nDaysLeft: 20\nReady: Ready");
    button("Export JSON", "security.certificates")->click();
    EXPECT_EQ(h.statusText(), "Certificates exported to clipboard");
    auto json = QGuiApplication::clipboard()->text().toStdString();
    // The exported name keeps the mark but stops before the "  [False]" that ends the row's text.
    EXPECT_NE(json.find("\"name\": \"🔴 prod/old  — -3 days left  (le)\""), std::string::npos)
        << json;
    EXPECT_EQ(json.find("api"), std::string::npos) << "only the rows on display";
}

}  // namespace

namespace {

namespace json = boost::json;

// Takes objects on the server through the real services: lists, the YAML editor, the certificate
// page and a delete that must reach the server.
TEST(SecurityServer, ListsRbacAndCertificates) {
    uitest::Harness h(uitest::Harness::Options{.realServices = true});
    auto& server = h.startKubeServer("test");
    // Kubernetes serves a custom resource once its definition exists, so the definition is added
    // before the Certificate object, whose group, version and kind match it.
    server.addObject(
        {{"apiVersion", "apiextensions.k8s.io/v1"},
         {"kind", "CustomResourceDefinition"},
         {"metadata", {{"name", "certificates.cert-manager.io"}}},
         {"spec",
          {{"group", "cert-manager.io"},
           {"scope", "Namespaced"},
           {"names", {{"plural", "certificates"}, {"kind", "Certificate"}, {"singular", ""}}},
           {"versions", json::array{{{"name", "v1"}, {"served", true}, {"storage", true}}}}}}});
    // 961 hours, one more than 40 days: the time that passes before the load cannot bring the
    // whole days left down to 39.
    auto notAfter =
        base::formatRFC3339UTC(std::chrono::system_clock::now() + std::chrono::hours(24 * 40 + 1));
    server.addObject({{"apiVersion", "cert-manager.io/v1"},
                      {"kind", "Certificate"},
                      {"metadata", {{"name", "web-tls"}, {"namespace", "default"}}},
                      {"spec", {{"secretName", "web-tls"}, {"issuerRef", {{"name", "le"}}}}},
                      {"status",
                       {{"notAfter", notAfter},
                        {"conditions", json::array{{{"type", "Ready"}, {"status", "True"}}}}}}});
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    auto* types = h.find<QListWidget>("security.types");
    auto* items = h.find<QListWidget>("security.items");
    auto* ns = h.find<QLineEdit>("security.namespace");
    // Runs the loader itself, because setting a row that is already current emits no change
    // signal.
    auto show = [&](int row) {
        types->setCurrentRow(row);
        h.ui().securityRefresh();
    };

    show(0);  // roles
    // pod-reader is not added in this test; the started server already has it.
    EXPECT_EQ(h.statusText(), "Loaded 1 roles");
    ASSERT_EQ(items->count(), 1);
    EXPECT_EQ(items->item(0)->text(), "pod-reader");
    EXPECT_EQ(items->item(0)->foreground().color(), QColor(34, 197, 94));

    show(1);  // clusterroles: listed without a namespace
    EXPECT_FALSE(ns->isEnabled());
    // Searched for by name and not counted, as the list may hold other cluster roles.
    bool hasView = false;
    for (int i = 0; i < items->count(); ++i) hasView = hasView || items->item(i)->text() == "view";
    EXPECT_TRUE(hasView);

    show(6);  // certificates, a custom resource
    ASSERT_EQ(items->count(), 1);
    EXPECT_EQ(items->item(0)->text(), "web-tls");
    items->setCurrentRow(0);
    uitest::pageButton(h, "security.resources", "Fetch YAML")->click();
    EXPECT_EQ(h.statusText(), "Security resource YAML loaded into editor");
    EXPECT_TRUE(h.ui().manifestEditor->toPlainText().contains("kind: Certificate"));

    uitest::pageButton(h, "security.certificates", "Load Certificates")->click();
    auto* certs = h.find<QListWidget>("security.certList");
    ASSERT_EQ(certs->count(), 1);
    EXPECT_EQ(certs->item(0)->text(), "✅ default/web-tls  — 40 days left  (le)  [Ready]");

    // The pane still holds certificates, and Delete works on the rows on display, so roles are
    // loaded again first.
    show(0);
    items->setCurrentRow(0);
    h.confirmAnswers = {true};
    uitest::pageButton(h, "security.resources", "Delete")->click();
    EXPECT_EQ(h.questions.back(), "Delete roles pod-reader in namespace default?");
    // Asks the server itself, so the delete is proved there and not just by the view's shorter
    // list.
    EXPECT_FALSE(
        server.getObject("/apis/rbac.authorization.k8s.io/v1/namespaces/default/roles/pod-reader"));
    EXPECT_EQ(h.statusText(), "Loaded 0 roles");
}

}  // namespace
