// The desktop shell: the main window with its sidebar, view stack, toolbar, shortcuts, refresh
// dispatch, Health and Dark actions, the session restore and the quit handler.
#include "ui/shell/mainwindow.h"

#include <iterator>
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPalette>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "base/log_line.h"
#include "core/app.h"
#include "ui/audit/view_audit.h"
#include "ui/cluster/view_cluster.h"
#include "ui/clusters/view_clusters.h"
#include "ui/common/colour_marks.h"
#include "ui/common/fonts.h"
#include "ui/common/helpers.h"
#include "ui/common/wheel_guard.h"
#include "ui/events/view_events.h"
#include "ui/gitops/view_gitops.h"
#include "ui/helm/view_helm.h"
#include "ui/hubble/view_hubble.h"
#include "ui/insights/view_insights.h"
#include "ui/operations/view_operations.h"
#include "ui/operators/view_operators.h"
#include "ui/plugins/view_plugins.h"
#include "ui/rbac/view_rbac.h"
#include "ui/security/view_security.h"
#include "ui/shell/quit_signals.h"
#include "ui/shell/raise_on_request.h"
#include "ui/shell/search_dialog.h"
#include "ui/state/action.h"
#include "ui/state/notice_bar.h"
#include "ui/state/session.h"
#include "ui/state/theme.h"
#include "ui/state/views.h"
#include "ui/state/wait_cursor.h"
#include "ui/workloads/view_workloads.h"

namespace ui::shell {

namespace {

// ViewRow is one sidebar row: its view, text, builder, row shortcut ("" for none) and, for the
// views whose Refresh reloads nothing, the status it shows instead.
struct ViewRow {
    View view;
    const char* text;
    QWidget* (*build)(uiState&);
    const char* shortcut;
    const char* refreshedText;
};

constexpr ViewRow kViews[] = {
    {View::Clusters, "🏠  Clusters", clusters::buildClustersView, "Ctrl+1", nullptr},
    {View::Workloads, "📦  Workloads", workloads::buildWorkloadsView, "Ctrl+2", nullptr},
    {View::Security, "🔒  Security", security::buildSecurityView, "Ctrl+3",
     "Security view refreshed"},
    {View::Cluster, "\U0001F5A5  Cluster", cluster::buildClusterView, "Ctrl+4",
     "Cluster view refreshed"},
    {View::Operations, "\u2699\uFE0F  Operations", operations::buildOperationsView, "Ctrl+5",
     "Operations view refreshed"},
    {View::Audit, "🔍  Audit", audit::buildAuditView, "Ctrl+6", nullptr},
    {View::Helm, "⛵  Helm", helm::buildHelmView, "Ctrl+8", nullptr},
    {View::GitOps, "🌿  GitOps", gitops::buildGitOpsView, "Ctrl+9", nullptr},
    {View::Events, "📋  Events", events::buildEventsView, "Ctrl+0", nullptr},
    {View::Insights, "💡  Insights", insights::buildInsightsView, "Ctrl+Shift+R", nullptr},
    {View::RBAC, "🔐  RBAC", rbac::buildRBACView, "", nullptr},
    {View::Hubble, "🌐  Hubble", hubble::buildHubbleView, "", nullptr},
    {View::Operators, "📦  Operators", operators::buildOperatorsView, "Ctrl+7", nullptr},
    {View::Plugins, "🔌  Plugins", plugins::buildPluginsView, "", nullptr},
};

constexpr bool rowsInViewOrder() {
    int row = 0;
    for (const auto& v : kViews)
        if (static_cast<int>(v.view) != row++) return false;
    return row == kViewCount;
}
static_assert(rowsInViewOrder(), "row i of the sidebar is view i");

constexpr const char* kSidebarStyle =
    "QListWidget { font-size: 13px; padding: 8px; } QListWidget::item { padding: 8px; "
    "border-radius: 4px; } QListWidget::item:selected { background: #007AFF; color: white; }";

QByteArray bytesOf(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

std::string textOf(const QByteArray& b) {
    return std::string(b.constData(), std::size_t(b.size()));
}

QWidget* startupErrorPage(const base::Error& err) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(40, 40, 40, 40);
    auto* label = new QLabel(QString::fromStdString("Startup error:\n" + err.text()));
    label->setObjectName("shell.startupError");
    label->setStyleSheet("color: #c00000; font-size: 14px;");
    layout->addWidget(label);
    layout->addStretch(1);
    return page;
}

QAction* toolbarAction(QToolBar* toolbar, const char* text, const char* objectName,
                       const char* tooltip = "", const char* keys = "") {
    QAction* a = toolbar->addAction(QString::fromUtf8(text));
    a->setObjectName(objectName);
    if (*tooltip) a->setToolTip(QString::fromUtf8(tooltip));
    if (*keys) a->setShortcut(QKeySequence(keys));
    return a;
}

// ShellView holds the window's parts that the shell's handlers share; deleted with the window.
struct ShellView {
    uiState& ui;
    QApplication& qapp;
    QMainWindow* win;
    QListWidget* sidebar = nullptr;
    QStackedWidget* stack = nullptr;
    QToolBar* toolbar = nullptr;
    QAction* activeLabel = nullptr;
    QAction* dark = nullptr;
    std::vector<bool> built = std::vector<bool>(kViewCount, false);

    ShellView(uiState& state, QApplication& app, QMainWindow* window)
        : ui(state), qapp(app), win(window) {}

    // buildPage builds page i the first time the stack shows it, so a start builds only the
    // view it opens with; every way to a view goes through the stack's current index.
    void buildPage(int i) {
        if (i < 0 || i >= kViewCount || built[std::size_t(i)]) return;
        built[std::size_t(i)] = true;
        // A first show is an action, also at start: the view's loads share one budget.
        ActionScope action(ui);
        stack->widget(i)->layout()->addWidget(kViews[i].build(ui));
    }

    // showRow shows page r and keeps it as the session's active view.
    void showRow(int r) {
        stack->setCurrentIndex(r);
        ui.session.ActiveViewIndex = r;
    }

    // chooseRow is a row shortcut: it shows the row's view also when the row is already current
    // (after a hand-off the stack may show another page).
    void chooseRow(int r) {
        if (sidebar->currentRow() == r)
            showRow(r);
        else
            sidebar->setCurrentRow(r);
    }

    // refresh runs the refresh of the page on display; the first equal index decides.
    void refresh() {
        const int page = stack->currentIndex();
        for (const auto& v : kViews) {
            if (viewIndex(ui, v.view) != page) continue;
            if (v.refreshedText) {
                ui.setStatusFor(v.refreshedText, 2000);
            } else if (const auto& fn = ui.*viewSlots(v.view).refresh) {
                fn();
            }
            return;
        }
    }

    void health() {
        const std::string id = ui.app->GetActiveCluster();
        if (id.empty()) return ui.setStatus("No active cluster");
        auto names = ui.app->KubeList(ui.ctx, "namespaces");
        if (!names) return ui.setStatus("Cluster " + id + " unreachable: " + names.error().text());
        ui.setStatus("Cluster " + id + " is reachable");
    }

    void showActive(const std::string& id) {
        if (id.empty()) {
            activeLabel->setText("Active: <none>");
            win->setWindowTitle("Tavelund");
        } else {
            activeLabel->setText(QString::fromStdString("Active: " + id));
            win->setWindowTitle(QString::fromStdString("Tavelund \u2014 " + id));
        }
    }

    void setDark(bool on) {
        ui.session.DarkMode = on;
        applyTheme(on, &qapp);
    }

    // restore applies the session's sidebar width, window geometry and state, and active view.
    void restore() {
        const Session& s = ui.session;
        if (s.SidebarWidth > 0) {
            const int width = int(s.SidebarWidth);
            sidebar->setMaximumWidth(width + 40);
            sidebar->setMinimumWidth(width);
            sidebar->setFixedWidth(width);
        }
        if (auto g = decodeBytes(s.WindowGeometry); !g.empty()) win->restoreGeometry(bytesOf(g));
        if (auto st = decodeBytes(s.WindowState); !st.empty()) win->restoreState(bytesOf(st));
        if (s.ActiveViewIndex >= 0 && s.ActiveViewIndex < kViewCount)
            sidebar->setCurrentRow(int(s.ActiveViewIndex));
    }

    // quit runs the cleanups, then stores the desktop state and writes the session.
    void quit() {
        for (auto& cleanup : ui.onQuit) cleanup();
        Session& out = ui.session;
        out.WindowGeometry = encodeBytes(textOf(win->saveGeometry()));
        out.WindowState = encodeBytes(textOf(win->saveState()));
        out.SidebarWidth = sidebar->width();
        const std::pair<QLineEdit*, std::string Session::*> fields[] = {
            {ui.workloadsNsField, &Session::WorkloadsNamespace},
            {ui.securityNsField, &Session::SecurityNamespace},
            {ui.helmNsField, &Session::HelmNamespace},
            {ui.gitopsNsField, &Session::GitopsNamespace},
        };
        for (const auto& [field, key] : fields)
            if (field) out.*key = field->text().toStdString();
        const std::pair<QSplitter*, std::string Session::*> splitters[] = {
            {ui.workloadsSplitter, &Session::WorkloadsSplitter},
            {ui.securitySplitter, &Session::SecuritySplitter},
        };
        for (const auto& [splitter, key] : splitters)
            if (splitter) out.*key = encodeBytes(textOf(splitter->saveState()));
        // After an import replaced session.json this run keeps its hands off the file. A write
        // that fails cannot stop the quit; it leaves its line for whoever reads the log.
        if (ui.sessionWriteSuppressed) return;
        if (auto saved = saveSession(out); !saved)
            base::logLine("session not written: " + saved.error().text());
    }

    // makeSidebarAndStack creates the sidebar with its rows and the stack, side by side in row.
    void makeSidebarAndStack(QHBoxLayout* row) {
        sidebar = new QListWidget;
        // Placed before its sheet and rows: a list with a sheet of its own lays out all its rows
        // again when it changes parent, and each row's emoji is decoded anew for that.
        row->addWidget(sidebar);
        sidebar->setObjectName("shell.sidebar");
        sidebar->setMinimumWidth(160);
        sidebar->setMaximumWidth(200);
        // Every row is one line in one font, so all are as high as the first: the list asks one
        // row its size instead of all fourteen at each layout and paint.
        sidebar->setUniformItemSizes(true);
        sidebar->setStyleSheet(kSidebarStyle);
        showColourMarks(sidebar);
        for (const auto& v : kViews) sidebar->addItem(QString::fromUtf8(v.text));
        stack = new QStackedWidget;
        stack->setObjectName("shell.stack");
        // The notice bar sits above whichever view is shown.
        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(newNoticeBar(ui, ui.status));
        column->addWidget(stack, 1);
        row->addLayout(column);
    }

    void addPages() {
        for (const auto& v : kViews) {
            auto* holder = new QWidget;
            auto* holderLayout = new QVBoxLayout(holder);
            holderLayout->setContentsMargins(0, 0, 0, 0);
            holderLayout->setSpacing(0);
            ui.*viewSlots(v.view).index = stack->addWidget(holder);
        }
    }

    void makeToolbar() {
        toolbar = new QToolBar;
        toolbar->setObjectName("shell.toolbar");
        win->addToolBar(toolbar);
        activeLabel = toolbarAction(toolbar, "Active: <none>", "shell.active");
        activeLabel->setEnabled(false);
        // Disabled text is drawn grey on the toolbar's grey; this label is there to be read.
        if (QWidget* label = toolbar->widgetForAction(activeLabel)) {
            QPalette p = label->palette();
            for (auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
                p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
            label->setPalette(p);
        }
        QAction* refreshAction = toolbarAction(toolbar, "🔄 Refresh", "shell.refresh",
                                               "Refresh current view (Ctrl+R)", "Ctrl+R");
        QAction* healthAction =
            toolbarAction(toolbar, "❓ Health", "shell.health", "Check active cluster connectivity");
        QAction* search = toolbarAction(toolbar, "🔍 Search", "shell.search",
                                        "Global resource search (Ctrl+Shift+F)", "Ctrl+Shift+F");
        QObject::connect(refreshAction, &QAction::triggered, win, [this] { refresh(); });
        QObject::connect(healthAction, &QAction::triggered, win, [this] { health(); });
        QObject::connect(search, &QAction::triggered, win, [this] { openSearchDialog(ui); });
    }

    void addDark() {
        dark = toolbarAction(toolbar, "🌙 Dark", "shell.dark");
        dark->setCheckable(true);
        dark->setChecked(ui.session.DarkMode);
        // toggled, not triggered: an accessibility client's Toggle checks without triggering.
        QObject::connect(dark, &QAction::toggled, win, [this](bool on) { setDark(on); });
        // Its Toggle on the toolbar's button checks the button alone, which tells no action.
        if (auto* button = qobject_cast<QAbstractButton*>(toolbar->widgetForAction(dark)))
            QObject::connect(button, &QAbstractButton::toggled, dark, &QAction::setChecked);
    }

    // reachToolbarByTab puts the toolbar's buttons in the Tab chain (a toolbar takes them out)
    // in their order, before the sidebar: Health and Dark have no keys of their own.
    void reachToolbarByTab() {
        QWidget* previous = nullptr;
        for (QAction* a : toolbar->actions()) {
            QWidget* button = toolbar->widgetForAction(a);
            if (!button || a->isSeparator()) continue;
            button->setFocusPolicy(Qt::TabFocus);
            if (previous) QWidget::setTabOrder(previous, button);
            previous = button;
        }
        if (previous) QWidget::setTabOrder(previous, sidebar);
    }

    QAction* windowAction(const QString& keys) {
        auto* a = new QAction(win);
        a->setShortcut(QKeySequence(keys));
        win->addAction(a);
        return a;
    }

    void addShortcuts() {
        for (int r = 0; r < kViewCount; ++r) {
            if (!*kViews[r].shortcut) continue;
            QObject::connect(windowAction(kViews[r].shortcut), &QAction::triggered, sidebar,
                             [this, r] { chooseRow(r); });
        }
        for (int n = 0; n < 4; ++n)
            QObject::connect(windowAction(QString("Ctrl+Shift+%1").arg(n + 1)), &QAction::triggered,
                             win, [this, n] { showOperationsSubView(ui, n); });
    }

    void connectSidebar() {
        QObject::connect(stack, &QStackedWidget::currentChanged, stack,
                         [this](int i) { buildPage(i); });
        QObject::connect(sidebar, &QListWidget::currentRowChanged, stack,
                         [this](int r) { showRow(r); });
        // A click on the current row emits no row change; it still shows that row's view.
        QObject::connect(sidebar, &QListWidget::itemClicked, stack,
                         [this](QListWidgetItem* item) { showRow(sidebar->row(item)); });
    }
};

}  // namespace

Shell::~Shell() {
    // The widgets that newUIState made and no view placed have no parent to delete them.
    if (ui) {
        for (QWidget* w :
             {static_cast<QWidget*>(ui->podNamespaceField), static_cast<QWidget*>(ui->podNameField),
              static_cast<QWidget*>(ui->manifestEditor), static_cast<QWidget*>(ui->opsOutput)})
            if (w && !w->parent()) delete w;
    }
    // The window goes first: its widgets' handlers hold the uiState.
    win.reset();
    ui.reset();
}

Shell buildShell(const std::shared_ptr<core::App>& app, QApplication& qapp) {
    Shell shell;
    // Before any widget: every font the widgets inherit draws emoji in colour.
    qapp.setFont(withColourEmoji(qapp.font()));
    installWheelGuard(qapp);
    shell.win = std::make_unique<QMainWindow>();
    QMainWindow* win = shell.win.get();
    win->setWindowTitle("Tavelund");
    win->resize(1200, 800);
    win->setMinimumSize(900, 600);
    win->setUnifiedTitleAndToolBarOnMac(true);
    auto* status = new QStatusBar;
    win->setStatusBar(status);
    status->showMessage("Initializing...");

    const base::Context ctx = base::Context::background();
    if (auto st = app->Bootstrap(ctx); !st) {
        // The error page is all there is: no views, no toolbar, and the session stays untouched.
        win->setCentralWidget(startupErrorPage(st.error()));
        shell.quit = [] {};
        shell.refresh = [] {};
        shell.health = [] {};
        return shell;
    }

    // Export and import carry the session file that this shell really reads and writes.
    app->SetSessionPath(sessionPath());
    auto* central = new QWidget;
    shell.ui = newUIState(app, ctx, win, status, nullptr);
    auto* v = ownedBy(win, new ShellView(*shell.ui, qapp, win));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    v->makeSidebarAndStack(row);
    shell.ui->stack = v->stack;
    shell.sidebar = v->sidebar;
    applyTheme(shell.ui->session.DarkMode, &qapp);

    v->addPages();
    v->makeToolbar();
    v->addShortcuts();
    v->toolbar->addSeparator();
    shell.ui->onActiveClusterChanged = [v](const std::string& id) { v->showActive(id); };
    v->showActive(app->GetActiveCluster());
    v->connectSidebar();
    v->restore();
    v->buildPage(v->stack->currentIndex());
    v->addDark();
    win->setCentralWidget(central);
    // After the sidebar is in the window: a Tab order holds only within one window.
    v->reachToolbarByTab();
    installWaitCursor(qapp, win, *shell.ui);
    // A first page that loads nothing leaves the start's text; one that loaded keeps its own.
    if (status->currentMessage() == "Initializing...") status->clearMessage();
    // Until the next message, whichever view the window opens with: the files are aside now,
    // so the next start says nothing.
    std::string notice;
    if (!app->StartNotice.empty())
        notice = "Interrupted import not rolled back: " + app->StartNotice;
    if (!shell.ui->sessionNotice.empty())
        notice += (notice.empty() ? "" : "\n") + shell.ui->sessionNotice;
    if (!notice.empty()) shell.ui->showNotice(notice);

    shell.refresh = [v] { v->refresh(); };
    shell.health = [v] { v->health(); };
    shell.quit = [v] { v->quit(); };
    return shell;
}

int runShell(const std::shared_ptr<core::App>& app, QApplication& qapp) {
    // First, so a signal during the start's first loads waits for the loop instead of ending
    // the program without its quit.
    (void)quitOnSignals(qapp);
    Shell shell = buildShell(app, qapp);
    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, shell.win.get(), shell.quit);
    (void)raiseOnRequest(*shell.win, *app);
    shell.win->show();
    return qapp.exec();
}

int Run(const std::shared_ptr<core::App>& app) {
    static int argc = 1;
    static char arg0[] = "tavelund";
    static char* argv[] = {arg0, nullptr};
    QApplication qapp(argc, argv);
    return runShell(app, qapp);
}

}  // namespace ui::shell
