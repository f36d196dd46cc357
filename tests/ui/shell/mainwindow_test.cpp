// Tests of the main window: sidebar, shortcuts, refresh dispatch, Health, Dark, the active
// cluster display, the session restore and the quit handler, and the start-up error page.
#include "ui/shell/mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTest>
#include <QToolBar>

#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "ui/state/session.h"
#include "ui/state/theme.h"
#include "ui/ui_harness.h"

namespace {

// Builds the main window in a harness and drives it by keys, clicks and toolbar actions, checking
// that the sidebar, the page stack, the session values and the status bar agree. A test that
// starts from a stored session writes the file before build, which reads it, and quit writes it
// back. The harness normally builds every page; some tests turn that off to see pages built when
// first shown. Tests that read pixels or move the focus show the window first. The dark sheet is
// set on the application, not the window, so several tests clear it again.
TEST(MainWindow, FreshStart) {
    uitest::Harness h(uitest::Harness::Options{.showEveryView = false});
    ASSERT_TRUE(h.build());
    QMainWindow* win = h.win();
    EXPECT_EQ(win->windowTitle(), "Tavelund");
    EXPECT_EQ(win->size(), QSize(1200, 800));
    EXPECT_EQ(win->minimumSize(), QSize(900, 600));
    QListWidget* sidebar = h.shell().sidebar;
    const char* rows[] = {"🏠  Clusters",        "📦  Workloads", "🔒  Security", "🖥  Cluster",
                          "⚙️  Operations", "🔍  Audit",     "⛵  Helm",     "🌿  GitOps",
                          "📋  Events",          "💡  Insights",  "🔐  RBAC",     "🌐  Hubble",
                          "📦  Operators",       "🔌  Plugins"};
    ASSERT_EQ(sidebar->count(), 14);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(sidebar->item(i)->text(), QString::fromUtf8(rows[i]));
    EXPECT_EQ(sidebar->minimumWidth(), 160);
    EXPECT_EQ(sidebar->maximumWidth(), 200);
    EXPECT_EQ(sidebar->currentRow(), 0);
    auto& ui = h.ui();
    // Pages stand in the stack in the order of the sidebar rows. The stored view index and the
    // tables of the later tests use one number for both.
    const int idx[] = {ui.clustersIdx,  ui.workloadsIdx, ui.securityIdx, ui.clusterIdx,
                       ui.opsIdx,       ui.auditIdx,     ui.helmIdx,     ui.gitopsIdx,
                       ui.eventsIdx,    ui.insightsIdx,  ui.rbacIdx,     ui.hubbleIdx,
                       ui.operatorsIdx, ui.pluginsIdx};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(idx[i], i);
    EXPECT_EQ(ui.stack->currentIndex(), 0);
    QAction* dark = h.action("🌙 Dark");
    ASSERT_TRUE(dark);
    EXPECT_FALSE(dark->isChecked());
    // Only the page on show is built; the others are built when first shown.
    auto builtPages = [&] {
        // A page not yet built is an empty widget that holds its place in the stack, so any child
        // widget counts as built.
        std::vector<int> out;
        for (int i = 0; i < ui.stack->count(); ++i)
            if (!ui.stack->widget(i)->findChildren<QWidget*>().isEmpty()) out.push_back(i);
        return out;
    };
    EXPECT_EQ(builtPages(), std::vector<int>{0});
    EXPECT_TRUE(ui.opsOutput) << "other views write into it before Operations is shown";
    // Unlike the output box, the selector is made with its page and is still null here.
    EXPECT_FALSE(ui.opsSelector);
    // Opens Operations at its second sub-view, index 1. Only that page may be built, not the ones
    // between it and Clusters.
    h.pressKeys("Ctrl+Shift+2");
    EXPECT_EQ(builtPages(), (std::vector<int>{0, ui.opsIdx}));
    ASSERT_TRUE(ui.opsSelector && ui.opsSubStack);
    EXPECT_EQ(ui.opsSelector->currentIndex(), 1);
    // The box existed before its page; its window is now the main one, so the page has taken it
    // in.
    EXPECT_EQ(ui.opsOutput->window(), win);
    // Building the remaining pages must leave the page on show as it was.
    h.showEveryView();
    EXPECT_EQ(builtPages().size(), 14u);
    EXPECT_EQ(ui.stack->currentIndex(), ui.opsIdx);
    // The toolbar, in order.
    auto* toolbar = win->findChild<QToolBar*>();
    ASSERT_TRUE(toolbar);
    QStringList texts;
    for (QAction* a : toolbar->actions()) texts << (a->isSeparator() ? "|" : a->text());
    EXPECT_EQ(texts,
              (QStringList{"Active: <none>", "🔄 Refresh", "❓ Health", "🔍 Search", "|", "🌙 Dark"}));
    EXPECT_FALSE(h.action("Active: <none>")->isEnabled());
    EXPECT_EQ(h.action("🔄 Refresh")->shortcut(), QKeySequence("Ctrl+R"));
    EXPECT_EQ(h.action("🔍 Search")->shortcut(), QKeySequence("Ctrl+Shift+F"));
}

// The sidebar takes its first row's size for all: a row that asked for another height would be
// clipped or padded. Each row's own size must be the first one's, light and dark.
TEST(MainWindow, SidebarRowsAskForOneHeight) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    QListWidget* sidebar = h.shell().sidebar;
    ASSERT_TRUE(sidebar->uniformItemSizes());
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        h.action("🌙 Dark")->setChecked(dark);
        const int first = sidebar->sizeHintForRow(0);
        ASSERT_GT(first, 0);
        for (int r = 0; r < sidebar->count(); ++r) {
            SCOPED_TRACE(sidebar->item(r)->text().toStdString());
            // The hint is what the row asks for and the rectangle below is what the list gives it.
            // With uniform sizes the rectangle alone would hide a row that asks for another
            // height.
            EXPECT_EQ(sidebar->sizeHintForRow(r), first);
            EXPECT_EQ(sidebar->visualItemRect(sidebar->item(r)).height(), first);
        }
    }
}

// The gear of "⚙️  Operations" drew as a black glyph of the text font; its row keeps the
// height the plain delegate gives it, light and dark.
TEST(MainWindow, SidebarMarksInColourRowsAsHigh) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    QListWidget* sidebar = h.shell().sidebar;
    h.win()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.win()));
    QStyledItemDelegate plain;
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        h.action("🌙 Dark")->setChecked(dark);
        // Lets the change of theme take effect before the row is measured and drawn.
        uitest::processEvents();
        // Row 4 is Operations, the one with the gear. The box checked is twice as wide as the row
        // is high, enough for the mark at its start.
        const QRect row = sidebar->visualItemRect(sidebar->item(4));
        ASSERT_EQ(sidebar->item(4)->text(), "⚙️  Operations");
        EXPECT_GT(uitest::colourPixels(sidebar->viewport(),
                                       QRect(row.topLeft(), QSize(row.height() * 2, row.height()))),
                  0);
        // Taken under the window's own delegate. The plain one must then give the same height for
        // rows 0 and 4, so drawing marks in colour costs no height.
        const int marked = sidebar->sizeHintForRow(0);
        QAbstractItemDelegate* own = sidebar->itemDelegate();
        sidebar->setItemDelegate(&plain);
        EXPECT_EQ(sidebar->sizeHintForRow(0), marked);
        EXPECT_EQ(sidebar->sizeHintForRow(4), marked);
        // A view does not own its delegate, and plain is destroyed before the harness, so the
        // window's own one has to be back before the pass ends.
        sidebar->setItemDelegate(own);
    }
}

// View shortcuts move the sidebar, the stack and the stored view index together; the Operations
// sub-view shortcuts move the stack and leave the other two alone.
TEST(MainWindow, EveryShortcutsRow) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    auto& ui = h.ui();
    // The digits do not follow the rows throughout: Ctrl+7 opens row 12, so Ctrl+8 is row 6,
    // Ctrl+9 row 7 and Ctrl+0 row 8. Rows 10, 11 and 13 are not in the table.
    const struct {
        const char* keys;
        int row;
    } rows[] = {{"Ctrl+1", 0}, {"Ctrl+2", 1}, {"Ctrl+3", 2},      {"Ctrl+4", 3},
                {"Ctrl+5", 4}, {"Ctrl+6", 5}, {"Ctrl+7", 12},     {"Ctrl+8", 6},
                {"Ctrl+9", 7}, {"Ctrl+0", 8}, {"Ctrl+Shift+R", 9}};
    for (const auto& c : rows) {
        SCOPED_TRACE(c.keys);
        QAction* a = h.shortcut(c.keys);
        ASSERT_TRUE(a);
        // The count at the end of the test relies on this: an action of the window without text is
        // taken for a shortcut.
        EXPECT_TRUE(a->text().isEmpty());
        h.pressKeys(c.keys);
        EXPECT_EQ(h.shell().sidebar->currentRow(), c.row);
        EXPECT_EQ(ui.stack->currentIndex(), c.row);
        EXPECT_EQ(ui.session.ActiveViewIndex, c.row);
    }
    // The sub-view shortcuts move the stack and the selector, never the sidebar.
    h.pressKeys("Ctrl+2");
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        // The keys count from 1 and the sub-views from 0: Ctrl+Shift+3 shows sub-view 2.
        ASSERT_TRUE(h.shortcut(QString("Ctrl+Shift+%1").arg(n + 1)));
        h.pressKeys(QString("Ctrl+Shift+%1").arg(n + 1));
        EXPECT_EQ(ui.stack->currentIndex(), ui.opsIdx);
        EXPECT_EQ(ui.opsSelector->currentIndex(), n);
        EXPECT_EQ(ui.opsSubStack->currentIndex(), n);
        EXPECT_EQ(ui.session.OperationsSubView, n);
        // Ctrl+2 before the loop left row 1 current. The highlight and the stored view index must
        // both stay there, while the sub-view is stored in a field of its own.
        EXPECT_EQ(h.shell().sidebar->currentRow(), 1);
        EXPECT_EQ(ui.session.ActiveViewIndex, 1);
    }
    int windowActions = 0;
    for (QAction* a : h.win()->actions()) windowActions += a->text().isEmpty() ? 1 : 0;
    // The 11 view shortcuts and the 4 sub-view ones. Another window action without text changes
    // this number.
    EXPECT_EQ(windowActions, 15);
}

// After a hand-off the highlighted row's click and shortcut did nothing.
TEST(MainWindow, ChoosingTheHighlightedRowShowsItsView) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    auto& ui = h.ui();
    QListWidget* sidebar = h.shell().sidebar;
    const struct {
        const char* name;
        std::function<void()> choose;
    } ways[] = {
        {"click", [&] { h.clickRow(sidebar, 1); }},
        {"shortcut", [&] { h.pressKeys("Ctrl+2"); }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        h.pressKeys("Ctrl+2");
        // Moves the stack to Operations while the highlight stays on row 1. Choosing row 1 then
        // changes no current row, so the view has to come up without a row-changed signal.
        h.pressKeys("Ctrl+Shift+3");
        ASSERT_EQ(ui.stack->currentIndex(), ui.opsIdx);
        ASSERT_EQ(sidebar->currentRow(), 1);
        w.choose();
        EXPECT_EQ(ui.stack->currentIndex(), ui.workloadsIdx);
        EXPECT_EQ(sidebar->currentRow(), 1);
        EXPECT_EQ(ui.session.ActiveViewIndex, 1);
    }
    // Another row still switches as before.
    h.clickRow(sidebar, 2);
    EXPECT_EQ(ui.stack->currentIndex(), 2);
}

// Puts a marker in place of the loaders, then triggers Refresh on each page and checks which
// marker ran and what the status bar says.
TEST(MainWindow, RefreshDispatch) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    auto& ui = h.ui();
    std::vector<std::string> ran;
    // The inner lambda copies name, since the parameter is gone by the time the marker runs, but
    // refers to the one shared list.
    auto mark = [&](const char* name) { return [&ran, name] { ran.push_back(name); }; };
    ui.clustersRefresh = mark("clusters");
    ui.workloadsRefresh = mark("workloads");
    ui.securityRefresh = mark("security");
    ui.clusterRefresh = mark("cluster");
    ui.auditRefresh = mark("audit");
    ui.helmRefresh = mark("helm");
    // Refresh on a page without a loader has to do nothing: calling an empty std::function throws.
    // The RBAC loader is emptied for the same check.
    ui.gitopsRefresh = nullptr;
    ui.eventsRefresh = mark("events");
    ui.insightsRefresh = mark("insights");
    ui.rbacRefresh = nullptr;
    ui.hubbleRefresh = mark("hubble");
    ui.operatorsRefresh = mark("operators");
    ui.pluginsRefresh = mark("plugins");
    // On pages 2 to 4 Refresh writes a text and runs no loader, although securityRefresh and
    // clusterRefresh are set. On the others the status stays empty, as the markers write none.
    const struct {
        int page;
        const char* ran;  // "" for none
        const char* status;
    } cases[] = {
        {0, "clusters", ""},
        {1, "workloads", ""},
        {2, "", "Security view refreshed"},
        {3, "", "Cluster view refreshed"},
        {4, "", "Operations view refreshed"},
        {5, "audit", ""},
        {6, "helm", ""},
        {7, "", ""},
        {8, "events", ""},
        {9, "insights", ""},
        {10, "", ""},
        {11, "hubble", ""},
        {12, "operators", ""},
        {13, "plugins", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // Cleared before the page is changed, so a loader that ran just because its page was shown
        // would be caught too.
        ran.clear();
        ui.setStatusFor("", 0);
        ui.stack->setCurrentIndex(c.page);
        h.action("🔄 Refresh")->trigger();
        // Tests the first character, which is zero for "". Page 7 thus expects an empty list and
        // page 5 a list holding just "audit".
        EXPECT_EQ(ran, *c.ran ? std::vector<std::string>{c.ran} : std::vector<std::string>{});
        EXPECT_EQ(h.statusText(), c.status);
    }
}

TEST(MainWindow, HealthActiveClusterAndDark) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    h.action("❓ Health")->trigger();
    EXPECT_EQ(h.statusText(), "No active cluster");

    h.setActiveCluster("prod");
    EXPECT_EQ(h.win()->windowTitle(), "Tavelund — prod");
    EXPECT_TRUE(h.action("Active: prod"));
    // The error's own text must reach the user: the status puts it after "Cluster prod
    // unreachable: ".
    h.kube->failWith("ListResources", base::Error("unknown cluster: prod"));
    h.action("❓ Health")->trigger();
    EXPECT_EQ(h.statusText(), "Cluster prod unreachable: unknown cluster: prod");
    // Listing the namespaces once is the whole probe. The first press, with no active cluster,
    // made no call at all.
    EXPECT_EQ(h.kube->callsOf("ListResources"),
              (std::vector<std::vector<std::string>>{{"prod", "namespaces"}}));
    // Neither the health checks nor the change of cluster leaves an audit line.
    EXPECT_TRUE(h.auditLines().empty());

    h.setActiveCluster("");
    EXPECT_EQ(h.win()->windowTitle(), "Tavelund");
    EXPECT_TRUE(h.action("Active: <none>"));

    QAction* dark = h.action("🌙 Dark");
    dark->trigger();
    EXPECT_TRUE(h.ui().session.DarkMode);
    EXPECT_EQ(qApp->styleSheet(), QString(ui::darkStyleSheet()));
    dark->trigger();
    EXPECT_FALSE(h.ui().session.DarkMode);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

// A start on a view that loads nothing kept "Initializing..." in the status bar for good.
TEST(MainWindow, StartClearsInitializingUnlessThePageWroteAStatus) {
    const struct {
        const char* name;
        int view;
        const char* status;
    } cases[] = {
        {"Events loads nothing", 8, ""},
        {"Operations loads nothing", 4, ""},
        {"Workloads shows its load", 1, "Workload load failed: no active cluster selected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With the other pages left unbuilt, the status comes from the start page and not from one
        // of them.
        uitest::Harness h(uitest::Harness::Options{.showEveryView = false});
        // Must come before build, which takes the start view from the file: for Events it holds
        // {"activeViewIndex": 8}.
        h.writeSession(R"({"activeViewIndex": )" + std::to_string(c.view) + "}");
        ASSERT_TRUE(h.build());
        EXPECT_EQ(h.ui().stack->currentIndex(), c.view);
        EXPECT_EQ(h.statusText(), c.status);
    }
}

// A handler that waits on a call showed the arrow: the wait cursor is up during the call only.
TEST(MainWindow, WaitCursorDuringAHandlersCall) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    h.setActiveCluster("dev");
    std::vector<bool> waiting;
    h.kube->onListResources = [&](const base::Context&, const std::string&,
                                  const std::string&) -> base::Result<std::vector<std::string>> {
        // Read inside the call, the one moment at which the wait cursor has to be up. A null
        // pointer means that no override is set.
        const QCursor* c = QGuiApplication::overrideCursor();
        waiting.push_back(c && c->shape() == Qt::WaitCursor);
        return std::vector<std::string>{};
    };
    auto* toolbar = h.win()->findChild<QToolBar*>();
    ASSERT_TRUE(toolbar);
    h.win()->show();
    QWidget* health = toolbar->widgetForAction(h.action("❓ Health"));
    ASSERT_TRUE(health);
    // A mouse click goes through Qt's event handling as a user's does, which triggering the action
    // directly would skip.
    QTest::mouseClick(health, Qt::LeftButton);
    // A single entry also shows that the click made just one call.
    EXPECT_EQ(waiting, std::vector<bool>{true});
    EXPECT_EQ(h.statusText(), "Cluster dev is reachable");
    // The cursor is checked after a turn of the event loop, not straight after the click returns.
    uitest::processEvents();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "restored once the handler is done";
}

// No answer is set on the fake, so its default one must count as reachable.
TEST(MainWindow, HealthReachable) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    h.setActiveCluster("dev");
    h.action("❓ Health")->trigger();
    EXPECT_EQ(h.statusText(), "Cluster dev is reachable");
}

// Health made its call on a fresh background context instead of the shell's own.
TEST(MainWindow, HealthCallsOnTheShellsContext) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    h.setActiveCluster("dev");
    auto [ctx, cancel] = base::withCancel(base::Context::background());
    // Cancelled before the call, so the context shows where it came from: on any context but this
    // one c.err() would be empty and the status would say reachable.
    cancel();
    h.ui().ctx = ctx;
    h.kube->onListResources = [](const base::Context& c, const std::string&,
                                 const std::string&) -> base::Result<std::vector<std::string>> {
        if (auto err = c.err()) return *err;
        return std::vector<std::string>{};
    };
    h.action("❓ Health")->trigger();
    EXPECT_EQ(h.statusText(), "Cluster dev unreachable: context canceled");
}

TEST(MainWindow, SessionRestoreAndQuit) {
    uitest::Harness h(uitest::Harness::Options{.showEveryView = false});
    // View, width and dark mode must take effect at the start. The splitter and the Security
    // namespace belong to views this test never shows, and must come through quit unchanged.
    h.writeSession(R"({"activeViewIndex": 5, "sidebarWidth": 180, "darkMode": true,
                       "clusterNodesSplitter": "kept", "windowGeometry": "%%%",
                       "securityNamespace": "never-shown"})");
    ASSERT_TRUE(h.build());
    auto& ui = h.ui();
    EXPECT_EQ(h.shell().sidebar->currentRow(), 5);
    EXPECT_EQ(ui.stack->currentIndex(), 5);
    // Both limits take the stored 180, which fixes the width; a fresh start allows 160 to 200.
    EXPECT_EQ(h.shell().sidebar->minimumWidth(), 180);
    EXPECT_EQ(h.shell().sidebar->maximumWidth(), 180);
    EXPECT_TRUE(h.action("🌙 Dark")->isChecked());
    EXPECT_EQ(qApp->styleSheet(), QString(ui::darkStyleSheet()));
    // Turned off so that quit has a changed value to store: true in the file before, false after.
    h.action("🌙 Dark")->trigger();

    // Namespace fields and splitters of built views are taken at quit; a view never shown
    // keeps its stored keys.
    h.pressKeys("Ctrl+2");
    // The visit to Workloads built its namespace field, which quit then reads. This returns to
    // view 5, the index expected in the saved file.
    h.pressKeys("Ctrl+6");
    // Takes the place of the Helm view's field, as that view is not built here. Its spaces show
    // that the text is stored untrimmed.
    QLineEdit helmNs("  spaced ");
    ui.helmNsField = &helmNs;
    bool cleaned = false;
    ui.onQuit.push_back([&] { cleaned = true; });
    h.shell().quit();
    EXPECT_TRUE(cleaned);
    // helmNs is destroyed before the harness, so the state must let go of the pointer first.
    ui.helmNsField = nullptr;
    // Reads the file back through the loader, so the checks cover what was written and not the
    // values in memory.
    auto saved = ui::loadSession();
    ASSERT_TRUE(saved.ok()) << saved.error().text();
    EXPECT_EQ(saved->ActiveViewIndex, 5);
    EXPECT_EQ(saved->SidebarWidth, 180);
    EXPECT_FALSE(saved->DarkMode);
    EXPECT_EQ(saved->ClusterNodesSplitter, "kept");
    EXPECT_EQ(saved->HelmNamespace, "  spaced ");
    EXPECT_FALSE(saved->WindowGeometry.empty());
    EXPECT_FALSE(ui::decodeBytes(saved->WindowState).empty());
    EXPECT_EQ(saved->WorkloadsNamespace, "default") << "the Workloads field's raw text";
    EXPECT_EQ(saved->SecurityNamespace, "never-shown");
    // The sheet belongs to the application, which outlives this test's window.
    qApp->setStyleSheet("");
}

TEST(MainWindow, OutOfRangeViewIndexShowsClusters) {
    // Valid rows are 0 to 13, so these are the nearest values outside on either side.
    for (const char* v : {"-1", "14"}) {
        SCOPED_TRACE(v);
        uitest::Harness h;
        h.writeSession(std::string(R"({"activeViewIndex": )") + v + "}");
        ASSERT_TRUE(h.build());
        // No row is highlighted, yet the stack shows page 0: here the sidebar and the page do not
        // agree.
        EXPECT_EQ(h.shell().sidebar->currentRow(), -1);
        EXPECT_EQ(h.ui().stack->currentIndex(), 0);
    }
}

TEST(MainWindow, SuppressedSessionWriteKeepsTheFile) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    // Written after build, so the window's own state does not have this dark mode. The text is
    // compared exactly at the end, so a session written at quit would show.
    h.writeSession(R"({"darkMode": true})");
    h.ui().sessionWriteSuppressed = true;
    h.shell().quit();
    EXPECT_EQ(*base::readFile(h.sessionFile()), R"({"darkMode": true})");
}

TEST(MainWindow, StartupErrorPage) {
    uitest::Harness h;
    // The order matters: the profile is stored while the first key is in place, and the key
    // written next does not fit it.
    h.addProfile({"c1", "One", "", "", "", "", ""});
    // Another installation's key: the store no longer opens.
    std::ofstream(h.configDir() + "/store.key", std::ios::trunc) << std::string(64, 'a') << "\n";
    // Build returns null, yet the window stands and carries the error label. The toolbar and the
    // sidebar are not made, so code that runs after a failed start must expect a null sidebar.
    EXPECT_EQ(h.build(), nullptr);
    auto* label = h.find<QLabel>("shell.startupError");
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->text().startsWith("Startup error:\n"));
    EXPECT_EQ(label->styleSheet(), "color: #c00000; font-size: 14px;");
    EXPECT_EQ(h.statusText(), "Initializing...");
    EXPECT_EQ(h.win()->findChild<QToolBar*>(), nullptr);
    EXPECT_EQ(h.shell().sidebar, nullptr);
    // Quit has to work without a sidebar, and a start that failed must not leave a session file
    // behind.
    h.shell().quit();
    EXPECT_FALSE(base::fileExists(h.sessionFile()));
}

// tabUntil presses Tab in the focus widget until stop(focus) holds or maxTabs are pressed;
// returns the focus widgets in the order Tab reached them.
std::vector<QWidget*> tabUntil(uitest::Harness& h, const std::function<bool(QWidget*)>& stop,
                               int maxTabs = 300) {
    std::vector<QWidget*> seen;
    // The limit ends the walk when stop never holds, for instance when the wanted widget cannot be
    // reached by Tab.
    for (int i = 0; i < maxTabs; ++i) {
        // The key goes to whatever has the focus now, as a typed one would. With no focus widget
        // the walk ends and returns what it has.
        QWidget* focus = QApplication::focusWidget();
        if (!focus) break;
        QTest::keyClick(focus, Qt::Key_Tab);
        // Recorded after the key press, so the starting widget is in the list only if the chain
        // comes back to it.
        seen.push_back(QApplication::focusWidget());
        if (stop(seen.back())) break;
    }
    return seen;
}

void showActive(uitest::Harness& h) {
    h.win()->show();
    // QApplication::focusWidget() is null while no window is active, and tabUntil would then stop
    // at once.
    QApplication::setActiveWindow(h.win());
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.win()));
}

// Tab never reached the toolbar: Health and Dark, which have no keys, were mouse-only.
TEST(MainWindow, TabReachesEveryToolbarButtonAndSpaceRunsIt) {
    uitest::Harness h(uitest::Harness::Options{.showEveryView = false});
    ASSERT_TRUE(h.build());
    showActive(h);
    auto* toolbar = h.win()->findChild<QToolBar*>();
    ASSERT_TRUE(toolbar);
    auto buttonOf = [&](const char* text) { return toolbar->widgetForAction(h.action(text)); };
    QWidget* dark = buttonOf("🌙 Dark");
    h.shell().sidebar->setFocus();
    // Starts at the sidebar and stops on coming back to it, so seen holds one full turn of the
    // chain.
    const auto seen = tabUntil(h, [&](QWidget* w) { return w == h.shell().sidebar; });
    // From the last widget of the page the chain goes through the toolbar, then the sidebar.
    std::vector<QWidget*> order;
    for (QWidget* w : seen)
        if (w->parentWidget() == toolbar) order.push_back(w);
    // The label of the active cluster is missing here because Tab passes over disabled widgets.
    EXPECT_EQ(order, (std::vector<QWidget*>{buttonOf("🔄 Refresh"), buttonOf("❓ Health"),
                                            buttonOf("🔍 Search"), dark}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), h.shell().sidebar) << "the chain goes round";

    // Tab to Dark and switch it with the space bar, as a keyboard user does.
    tabUntil(h, [&](QWidget* w) { return w == dark; });
    ASSERT_EQ(QApplication::focusWidget(), dark);
    QTest::keyClick(dark, Qt::Key_Space);
    EXPECT_TRUE(h.action("🌙 Dark")->isChecked());
    EXPECT_TRUE(h.ui().session.DarkMode);
    EXPECT_EQ(qApp->styleSheet(), QString(ui::darkStyleSheet()));

    // The dark sheet drew no focus mark: the focused button's edge is the yellow one.
    QWidget* health = buttonOf("❓ Health");
    tabUntil(h, [&](QWidget* w) { return w == health; });
    ASSERT_EQ(QApplication::focusWidget(), health);
    const QImage focused = health->grab().toImage();
    // Takes the left edge at half height, clear of the corners. pixel() returns the alpha as well,
    // and the mask leaves the colour alone.
    EXPECT_EQ(focused.pixel(0, focused.height() / 2) & 0xffffff, 0xffcc00u);
    auto* refreshHealth = h.need<QPushButton>("clusters.refreshHealth");
    // An ordinary button of the page must show the same edge as a toolbar button. The reason given
    // is the one a Tab key press would bring.
    refreshHealth->setFocus(Qt::TabFocusReason);
    uitest::processEvents();
    const QImage button = refreshHealth->grab().toImage();
    EXPECT_EQ(button.pixel(0, button.height() / 2) & 0xffffff, 0xffcc00u);
    // Takes the dark sheet off the application again, as it would outlast this window.
    h.action("🌙 Dark")->setChecked(false);
}

// "Active: tour" was grey on grey in the light toolbar: a disabled label keeps its text colour.
TEST(MainWindow, ActiveClusterLabelReadsInTheLightToolbar) {
    uitest::Harness h(uitest::Harness::Options{.showEveryView = false});
    ASSERT_TRUE(h.build());
    auto* toolbar = h.win()->findChild<QToolBar*>();
    QWidget* label = toolbar->widgetForAction(h.action("Active: <none>"));
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->isEnabled());
    // A copy from before the theme is switched, so the last check compares with the label's first
    // colours.
    const QPalette p = label->palette();
    // A disabled widget is painted from the Disabled group of its palette, so the text is not
    // greyed only if that group holds the Active colours.
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::ButtonText),
              p.color(QPalette::Active, QPalette::ButtonText));
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::WindowText),
              p.color(QPalette::Active, QPalette::WindowText));
    // Dark and back again leave the label as readable as before.
    h.action("🌙 Dark")->setChecked(true);
    h.action("🌙 Dark")->setChecked(false);
    EXPECT_EQ(label->palette().color(QPalette::Disabled, QPalette::ButtonText),
              p.color(QPalette::Active, QPalette::ButtonText));
}

}  // namespace
