// Tests of the global search dialog and of navigateToResource.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/page_buttons.h"
#include "ui/shell/search_dialog.h"
#include "ui/ui_harness.h"

namespace {

// Drives the global search dialog the way a user does and checks its messages, its hits and the
// view that a jump shows. A test builds the harness, opens a dialog through the main window's
// search action and reads the widgets gathered in this struct, whose raw pointers own nothing and
// stay null when a part was not found. The hook onGlobalSearch decides what a search returns, and
// callsOf shows which calls reached the fake cluster client. Two tests skip the dialog and call
// navigateToResource directly, to check the page, the refresh and the status text for a given
// kind.
struct Dialog {
    QDialog* dialog = nullptr;
    QLineEdit* query = nullptr;
    QLabel* message = nullptr;
    QListWidget* results = nullptr;
    QPushButton* search = nullptr;
    QPushButton* go = nullptr;
};

// openDialog opens one more dialog and returns its parts.
Dialog openDialog(uitest::Harness& h) {
    // Dialogs opened earlier in a test may still be visible, so the ones on screen are noted first
    // and the new one is found as the visible dialog missing from this list.
    std::vector<QDialog*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) before.push_back(d);
    // The lookup below runs only once trigger() returns, so it relies on the action showing the
    // dialog without blocking until it is closed.
    h.action("🔍 Search")->trigger();
    Dialog d;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dlg = qobject_cast<QDialog*>(w);
        if (dlg && dlg->isVisible() && std::find(before.begin(), before.end(), dlg) == before.end())
            d.dialog = dlg;
    }
    // With no new dialog every member is still null, so callers assert on the parts they use
    // before touching them.
    if (!d.dialog) return d;
    d.query = d.dialog->findChild<QLineEdit*>("search.query");
    d.message = d.dialog->findChild<QLabel*>("search.message");
    d.results = d.dialog->findChild<QListWidget*>("search.results");
    d.search = uitest::pageButton(d.dialog, "Search");
    d.go = uitest::pageButton(d.dialog, "Go to Resource");
    return d;
}

TEST(SearchDialog, SearchListAndJump) {
    uitest::Harness h;
    // The query text picks the answer: "none" gives an empty outcome, "bad" an error, and other
    // text two hits with a total of 2.
    h.kube->onGlobalSearch = [](const base::Context&, const std::string&,
                                const std::string& q) -> base::Result<kube::SearchOutcome> {
        if (q == "none") return kube::SearchOutcome{};
        if (q == "bad") return base::Error("boom");
        return kube::SearchOutcome{{
                                       {"Pod", "web-1", "default", "name", "pods"},
                                       {"Node", "node-1", "", "label role=web", "nodes"},
                                   },
                                   2};
    };
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    int workloadsRuns = 0;
    h.ui().workloadsRefresh = [&] {
        ++workloadsRuns;
        h.ui().setStatus("Loaded 2 pods");
    };
    // Row 5 is chosen before the jump so that the checks at the end can show that the jump changes
    // the stack's page but leaves the sidebar row and the session's view index at 5.
    h.shell().sidebar->setCurrentRow(5);

    Dialog d = openDialog(h);
    ASSERT_TRUE(d.dialog && d.query && d.message && d.results && d.search && d.go);
    EXPECT_EQ(d.dialog->windowTitle(), "Global Search");
    // Without a parent the dialog is not deleted along with the main window by Qt's object tree.
    EXPECT_EQ(d.dialog->parent(), nullptr);
    EXPECT_EQ(d.message->text(), "Enter a query and press Search");
    EXPECT_FALSE(d.go->isEnabled());

    d.query->setText("  web ");
    d.search->click();
    EXPECT_EQ(d.message->text(), "Found 2 results");
    ASSERT_EQ(d.results->count(), 2);
    // The namespace is written as a prefix only when there is one: "default" gives
    // "default/web-1", while the node's empty namespace leaves just "node-1".
    EXPECT_EQ(d.results->item(0)->text(), "[Pod] default/web-1  (matched: name)");
    EXPECT_EQ(d.results->item(1)->text(), "[Node] node-1  (matched: label role=web)");
    // The spaces typed around the query are gone by the time it reaches the client: "  web "
    // arrives as "web", after the active cluster's name.
    EXPECT_EQ(h.kube->callsOf("GlobalSearch").back(), (std::vector<std::string>{"c1", "web"}));

    // A blank query keeps the earlier hits.
    d.query->setText("   ");
    d.search->click();
    EXPECT_EQ(d.message->text(), "Enter a query");
    EXPECT_EQ(d.results->count(), 2);

    EXPECT_FALSE(d.go->isEnabled()) << "no row is current yet";
    d.results->setCurrentRow(0);
    EXPECT_TRUE(d.go->isEnabled());
    d.go->click();
    EXPECT_EQ(workloadsRuns, 1);
    EXPECT_EQ(h.ui().stack->currentIndex(), h.ui().workloadsIdx);
    EXPECT_EQ(h.statusText(), "Navigated to pods/web-1");
    EXPECT_EQ(h.shell().sidebar->currentRow(), 5);
    EXPECT_EQ(h.ui().session.ActiveViewIndex, 5);
    EXPECT_FALSE(d.dialog->isVisible());
    // Pending events run first, so an audit line written from a queued event would be seen too.
    uitest::processEvents();
    EXPECT_TRUE(h.auditLines().empty()) << "the search is not recorded";
}

TEST(SearchDialog, NoHitsErrorsAndIndependentDialogs) {
    uitest::Harness h;
    h.kube->onGlobalSearch = [](const base::Context&, const std::string&,
                                const std::string& q) -> base::Result<kube::SearchOutcome> {
        if (q == "none") return kube::SearchOutcome{};
        if (q == "bad") return base::Error("boom");
        return kube::SearchOutcome{{{"Node", "node-1", "", "name", "nodes"}}, 1};
    };
    ASSERT_TRUE(h.build());
    Dialog first = openDialog(h);
    first.query->setText("x");
    // With no active cluster the search ends in an error text in the dialog, which stays usable.
    first.search->click();
    EXPECT_EQ(first.message->text(), "Search error: no active cluster selected");

    // The dialog was opened before a cluster was active, so a hit now shows that the cluster is
    // looked up at each search and not once at opening.
    h.setActiveCluster("c1");
    first.search->click();
    ASSERT_EQ(first.results->count(), 1);
    Dialog second = openDialog(h);
    ASSERT_TRUE(second.dialog && second.dialog != first.dialog);
    second.query->setText("none");
    second.search->click();
    EXPECT_EQ(second.message->text(), "No results found");
    EXPECT_EQ(second.results->count(), 0);
    EXPECT_FALSE(second.go->isEnabled());
    second.query->setText("bad");
    second.search->click();
    EXPECT_EQ(second.message->text(), "Search error: boom");
    EXPECT_EQ(first.results->count(), 1) << "each dialog keeps its own hits";

    // A double click jumps from the first dialog's hit to the Cluster view.
    int clusterRuns = 0;
    h.ui().clusterRefresh = [&] { ++clusterRuns; };
    // Emitting the signal with the item needs no mouse position, and no row has been made current
    // in this dialog: the hit comes from the item passed along.
    emit first.results->itemDoubleClicked(first.results->item(0));
    EXPECT_EQ(clusterRuns, 1);
    EXPECT_EQ(h.ui().stack->currentIndex(), h.ui().clusterIdx);
    EXPECT_EQ(h.statusText(), "Navigated to nodes/node-1");
}

TEST(SearchDialog, JumpLoadsANewViewOnceAndRefreshesABuiltOne) {
    uitest::Harness h(uitest::Harness::Options{.showEveryView = false});
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    auto& ui = h.ui();
    ASSERT_FALSE(ui.workloadsRefresh) << "the Workloads view is not built yet";
    // Building the window and choosing the cluster may already have listed resources, so the
    // checks count from here.
    const size_t before = h.kube->callsOf("ListResourcesWithStatus").size();
    // Showing an unbuilt view builds it and loads its list. A refresh on top of that would make it
    // before + 2 here.
    ui::shell::navigateToResource(ui, "pods", "web-1");
    EXPECT_EQ(ui.stack->currentIndex(), ui.workloadsIdx);
    EXPECT_EQ(h.kube->callsOf("ListResourcesWithStatus").size(), before + 1)
        << "the view built by the jump loads its list once";
    // Leaving for the Audit view makes the second jump a real page change. Workloads is built by
    // now, so its refresh accounts for the one further call.
    ui.stack->setCurrentIndex(ui.auditIdx);
    ui::shell::navigateToResource(ui, "pods", "web-1");
    EXPECT_EQ(h.kube->callsOf("ListResourcesWithStatus").size(), before + 2)
        << "a view built before is refreshed";
    EXPECT_EQ(h.statusText(), "Navigated to pods/web-1");
}

TEST(SearchDialog, NavigationTable) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    auto& ui = h.ui();
    std::string ran;
    ui.workloadsRefresh = [&] { ran = "workloads"; };
    ui.clusterRefresh = [&] { ran = "cluster"; };
    ui.securityRefresh = [&] { ran = "security"; };
    // Kinds match by their lower-case plural resource name. "Pod" and "widgets" match nothing, so
    // they fall back to the Workloads page and no refresh runs, which the empty name stands for.
    const struct {
        const char* kind;
        int page;
        const char* ran;
    } cases[] = {
        {"pods", ui.workloadsIdx, "workloads"},
        {"persistentvolumes", ui.workloadsIdx, "workloads"},
        {"networkpolicies", ui.workloadsIdx, "workloads"},
        {"rolebindings", ui.workloadsIdx, "workloads"},
        {"nodes", ui.clusterIdx, "cluster"},
        {"namespaces", ui.clusterIdx, "cluster"},
        {"clusterissuers", ui.securityIdx, "security"},
        {"ciliumclusterwidenetworkpolicies", ui.securityIdx, "security"},
        {"Pod", ui.workloadsIdx, ""},
        {"widgets", ui.workloadsIdx, ""},
    };
    // Each case starts with the record cleared and the Audit page showing, so neither the page nor
    // the refresh name can be left over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ran.clear();
        ui.stack->setCurrentIndex(ui.auditIdx);
        ui::shell::navigateToResource(ui, c.kind, "x");
        EXPECT_EQ(ui.stack->currentIndex(), c.page);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(h.statusText(), std::string("Navigated to ") + c.kind + "/x");
        EXPECT_EQ(h.shell().sidebar->currentRow(), 0);
    }
    // An unset refresh is skipped.
    ui.securityRefresh = nullptr;
    // The last table case left the Workloads page showing, so the move to Security is visible even
    // with no refresh to run.
    ui::shell::navigateToResource(ui, "roles", "r");
    EXPECT_EQ(ui.stack->currentIndex(), ui.securityIdx);
}

// The dialog said "Found 200 results" for a search that found thousands and "ok" over kinds it
// could not read.
TEST(SearchDialog, SaysWhatItLeftOutAndWhatItCouldNotRead) {
    // An outcome holds the hits, the total found and the kinds that failed with their errors. A
    // total above the hits held is reported with both numbers: 2214 found and 200 held gives
    // "Found 2,214 results, showing the first 200". Kinds with the same error share a line, as
    // Event and PodMetrics do for "boom", and an empty kind reads "all API groups". After five
    // error lines the rest are counted: seven failures leave "…and 2 more".
    const struct {
        const char* name;
        kube::SearchOutcome outcome;
        std::string message;
    } cases[] = {
        {"everything shown", {{{"Pod", "a", "d", "name", "pods"}}, 1}, "Found 1 results"},
        {"more found than shown",
         {std::vector<kube::SearchResult>(200, {"ConfigMap", "shop-7", "d", "name", "configmaps"}),
          2214},
         "Found 2,214 results, showing the first 200"},
        {"kinds that could not be read",
         {{{"Service", "web", "d", "name", "services"}},
          1,
          {{"Pod", "unexpected EOF"}, {"Event", "boom"}, {"PodMetrics", "boom"}}},
         "Found 1 results\nCould not read Pod: unexpected EOF\nCould not read Event, PodMetrics: "
         "boom"},
        {"nothing found, a group unread",
         {{}, 0, {{"", "unable to retrieve the complete list of server APIs: m/v1: 503"}}},
         "No results found\nCould not read all API groups: unable to retrieve the complete list "
         "of server APIs: m/v1: 503"},
        {"many unread",
         {{},
          0,
          {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}, {"F", "6"}, {"G", "7"}}},
         "No results found\nCould not read A: 1\nCould not read B: 2\nCould not read C: "
         "3\nCould not read D: 4\nCould not read E: 5\n…and 2 more could not be read"},
    };
    uitest::Harness h;
    // The fake dereferences this pointer on every search, so it must be set before the first
    // click; the loop points it at the current case.
    const kube::SearchOutcome* answer = nullptr;
    h.kube->onGlobalSearch = [&](const base::Context&, const std::string&,
                                 const std::string&) -> base::Result<kube::SearchOutcome> {
        return *answer;
    };
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    Dialog d = openDialog(h);
    ASSERT_TRUE(d.dialog && d.query && d.message && d.results);
    d.query->setText("x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer = &c.outcome;
        d.search->click();
        EXPECT_EQ(d.message->text().toStdString(), c.message);
        // The row count must equal this case's hits alone, so rows of the previous search have to
        // be cleared: the list goes from 200 rows to 1 between the second and third case.
        EXPECT_EQ(size_t(d.results->count()), c.outcome.Hits.size());
    }
}

// Return in the query field ran the search twice: its own signal and the default button.
TEST(SearchDialog, ReturnInTheQuerySearchesOnce) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    Dialog d = openDialog(h);
    ASSERT_TRUE(d.dialog && d.query);
    d.query->setText("web");
    // A real key press passes through the line edit and then, if not consumed, the dialog's
    // default button. Emitting a signal or clicking the button would exercise just one of the two
    // paths.
    QTest::keyClick(d.query, Qt::Key_Return);
    EXPECT_EQ(h.kube->callsOf("GlobalSearch").size(), 1u);
    EXPECT_EQ(d.message->text(), "No results found");
    EXPECT_TRUE(d.dialog->isVisible()) << "Return does not close the dialog";
}

}  // namespace
