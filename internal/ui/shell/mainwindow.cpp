// The desktop shell: the main window with its sidebar, view stack, toolbar, shortcuts, refresh
// dispatch, Health and Dark actions, the session restore and the quit handler.
#include "ui/shell/mainwindow.h"

#include <iterator>
#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/app.h"
#include "ui/audit/view_audit.h"
#include "ui/cluster/view_cluster.h"
#include "ui/clusters/view_clusters.h"
#include "ui/common/helpers.h"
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
#include "ui/shell/search_dialog.h"
#include "ui/state/session.h"
#include "ui/workloads/view_workloads.h"

namespace ui::shell {

namespace {

// ViewRow is one sidebar row: its text, its builder and where its index goes.
struct ViewRow {
    const char* text;
    QWidget* (*build)(uiState&);
    int uiState::*index;
};

const ViewRow kViews[] = {
    {"🏠  Clusters", clusters::buildClustersView, &uiState::clustersIdx},
    {"📦  Workloads", workloads::buildWorkloadsView, &uiState::workloadsIdx},
    {"🔒  Security", security::buildSecurityView, &uiState::securityIdx},
    {"\U0001F5A5  Cluster", cluster::buildClusterView, &uiState::clusterIdx},
    {"\u2699\uFE0F  Operations", operations::buildOperationsView, &uiState::opsIdx},
    {"🔍  Audit", audit::buildAuditView, &uiState::auditIdx},
    {"⛵  Helm", helm::buildHelmView, &uiState::helmIdx},
    {"🌿  GitOps", gitops::buildGitOpsView, &uiState::gitopsIdx},
    {"📋  Events", events::buildEventsView, &uiState::eventsIdx},
    {"💡  Insights", insights::buildInsightsView, &uiState::insightsIdx},
    {"🔐  RBAC", rbac::buildRBACView, &uiState::rbacIdx},
    {"🌐  Hubble", hubble::buildHubbleView, &uiState::hubbleIdx},
    {"📦  Operators", operators::buildOperatorsView, &uiState::operatorsIdx},
    {"🔌  Plugins", plugins::buildPluginsView, &uiState::pluginsIdx},
};

// kRowShortcuts: the window shortcuts that choose a sidebar row.
const struct {
    const char* keys;
    int row;
} kRowShortcuts[] = {
    {"Ctrl+1", 0},  {"Ctrl+2", 1}, {"Ctrl+3", 2}, {"Ctrl+4", 3}, {"Ctrl+5", 4},       {"Ctrl+6", 5},
    {"Ctrl+7", 12}, {"Ctrl+8", 6}, {"Ctrl+9", 7}, {"Ctrl+0", 8}, {"Ctrl+Shift+R", 9},
};

constexpr const char* kSidebarStyle =
    "QListWidget { font-size: 13px; padding: 8px; } QListWidget::item { padding: 8px; "
    "border-radius: 4px; } QListWidget::item:selected { background: #007AFF; color: white; }";

QByteArray bytesOf(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

std::string textOf(const QByteArray& b) {
    return std::string(b.constData(), std::size_t(b.size()));
}

void callIfSet(const std::function<void()>& fn) {
    if (fn) fn();
}

// refreshDispatch runs the refresh of the page on display; the first equal index decides.
void refreshDispatch(uiState& ui) {
    const int page = ui.stack->currentIndex();
    const std::pair<int, std::function<void()>> table[] = {
        {ui.clustersIdx, [&] { ui.clustersRefresh(); }},
        {ui.workloadsIdx, [&] { ui.workloadsRefresh(); }},
        {ui.securityIdx, [&] { ui.setStatusFor("Security view refreshed", 2000); }},
        {ui.clusterIdx, [&] { ui.setStatusFor("Cluster view refreshed", 2000); }},
        {ui.opsIdx, [&] { ui.setStatusFor("Operations view refreshed", 2000); }},
        {ui.auditIdx, [&] { ui.auditRefresh(); }},
        {ui.helmIdx, [&] { callIfSet(ui.helmRefresh); }},
        {ui.gitopsIdx, [&] { callIfSet(ui.gitopsRefresh); }},
        {ui.eventsIdx, [&] { callIfSet(ui.eventsRefresh); }},
        {ui.insightsIdx, [&] { callIfSet(ui.insightsRefresh); }},
        {ui.rbacIdx, [&] { callIfSet(ui.rbacRefresh); }},
        {ui.hubbleIdx, [&] { callIfSet(ui.hubbleRefresh); }},
        {ui.operatorsIdx, [&] { callIfSet(ui.operatorsRefresh); }},
        {ui.pluginsIdx, [&] { ui.pluginsRefresh(); }},
    };
    for (const auto& [idx, run] : table) {
        if (idx == page) {
            run();
            return;
        }
    }
}

void healthCheck(uiState& ui) {
    const std::string id = ui.app->GetActiveCluster();
    if (id.empty()) {
        ui.setStatus("No active cluster");
        return;
    }
    auto names = ui.app->KubeList(base::Context::background(), "namespaces");
    if (!names) {
        ui.setStatus("Cluster " + id + " unreachable: " + names.error().text());
        return;
    }
    ui.setStatus("Cluster " + id + " is reachable");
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

    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* sidebar = new QListWidget;
    sidebar->setObjectName("shell.sidebar");
    sidebar->setMinimumWidth(160);
    sidebar->setMaximumWidth(200);
    sidebar->setStyleSheet(kSidebarStyle);
    for (const auto& v : kViews) sidebar->addItem(QString::fromUtf8(v.text));
    auto* stack = new QStackedWidget;
    stack->setObjectName("shell.stack");
    row->addWidget(sidebar);
    row->addWidget(stack);
    shell.sidebar = sidebar;

    // Export and import carry the session file that this shell really reads and writes.
    app->SetSessionPath(sessionPath());
    shell.ui = newUIState(app, ctx, win, status, stack);
    uiState& ui = *shell.ui;
    applyTheme(ui.session.DarkMode, &qapp);

    // Each page is built the first time the stack shows it, so a start builds only the view it
    // opens with; every way to a view goes through the stack's current index.
    auto built = std::make_shared<std::vector<bool>>(std::size(kViews), false);
    for (const auto& v : kViews) {
        auto* holder = new QWidget;
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        holderLayout->setSpacing(0);
        ui.*v.index = stack->addWidget(holder);
    }
    uiState* self = &ui;
    auto buildPage = [self, stack, built](int i) {
        if (i < 0 || std::size_t(i) >= built->size() || (*built)[std::size_t(i)]) return;
        (*built)[std::size_t(i)] = true;
        stack->widget(i)->layout()->addWidget(kViews[i].build(*self));
    };
    QObject::connect(stack, &QStackedWidget::currentChanged, stack, buildPage);

    auto* toolbar = new QToolBar;
    toolbar->setObjectName("shell.toolbar");
    win->addToolBar(toolbar);
    QAction* activeLabel = toolbar->addAction("Active: <none>");
    activeLabel->setObjectName("shell.active");
    activeLabel->setEnabled(false);
    QAction* refresh = toolbar->addAction("🔄 Refresh");
    refresh->setObjectName("shell.refresh");
    refresh->setToolTip("Refresh current view (Ctrl+R)");
    refresh->setShortcut(QKeySequence("Ctrl+R"));
    QAction* health = toolbar->addAction("❓ Health");
    health->setObjectName("shell.health");
    health->setToolTip("Check active cluster connectivity");
    QObject::connect(health, &QAction::triggered, win, [self] { healthCheck(*self); });
    QAction* search = toolbar->addAction("🔍 Search");
    search->setObjectName("shell.search");
    search->setToolTip("Global resource search (Ctrl+Shift+F)");
    search->setShortcut(QKeySequence("Ctrl+Shift+F"));
    QObject::connect(search, &QAction::triggered, win, [self] { openSearchDialog(*self); });

    for (const auto& s : kRowShortcuts) {
        auto* a = new QAction(win);
        a->setShortcut(QKeySequence(s.keys));
        win->addAction(a);
        const int target = s.row;
        QObject::connect(a, &QAction::triggered, sidebar,
                         [sidebar, target] { sidebar->setCurrentRow(target); });
    }
    for (int n = 0; n < 4; ++n) {
        auto* a = new QAction(win);
        a->setShortcut(QKeySequence(QString("Ctrl+Shift+%1").arg(n + 1)));
        win->addAction(a);
        QObject::connect(a, &QAction::triggered, win,
                         [self, n] { showOperationsSubView(*self, n); });
    }

    toolbar->addSeparator();

    ui.onActiveClusterChanged = [win, activeLabel](const std::string& id) {
        if (id.empty()) {
            activeLabel->setText("Active: <none>");
            win->setWindowTitle("Tavelund");
        } else {
            activeLabel->setText(QString::fromStdString("Active: " + id));
            win->setWindowTitle(QString::fromStdString("Tavelund \u2014 " + id));
        }
    };
    ui.onActiveClusterChanged(app->GetActiveCluster());

    QObject::connect(sidebar, &QListWidget::currentRowChanged, stack, [self](int r) {
        self->stack->setCurrentIndex(r);
        self->session.ActiveViewIndex = r;
    });
    QObject::connect(refresh, &QAction::triggered, win, [self] { refreshDispatch(*self); });

    // Restore from the session.
    const Session& s = ui.session;
    if (s.SidebarWidth > 0) {
        const int width = int(s.SidebarWidth);
        sidebar->setMaximumWidth(width + 40);
        sidebar->setMinimumWidth(width);
        sidebar->setFixedWidth(width);
    }
    if (auto g = decodeBytes(s.WindowGeometry); !g.empty()) win->restoreGeometry(bytesOf(g));
    if (auto st = decodeBytes(s.WindowState); !st.empty()) win->restoreState(bytesOf(st));
    if (s.ActiveViewIndex >= 0 && s.ActiveViewIndex <= 13)
        sidebar->setCurrentRow(int(s.ActiveViewIndex));
    buildPage(stack->currentIndex());

    QAction* dark = toolbar->addAction("🌙 Dark");
    dark->setObjectName("shell.dark");
    dark->setCheckable(true);
    dark->setChecked(ui.session.DarkMode);
    QApplication* qa = &qapp;
    QObject::connect(dark, &QAction::triggered, win, [self, dark, qa] {
        self->session.DarkMode = dark->isChecked();
        applyTheme(self->session.DarkMode, qa);
    });

    win->setCentralWidget(central);

    shell.refresh = [self] { refreshDispatch(*self); };
    shell.health = [self] { healthCheck(*self); };
    shell.quit = [self, win, sidebar] {
        for (auto& cleanup : self->onQuit) cleanup();
        Session& out = self->session;
        out.WindowGeometry = encodeBytes(textOf(win->saveGeometry()));
        out.WindowState = encodeBytes(textOf(win->saveState()));
        out.SidebarWidth = sidebar->width();
        const std::pair<QLineEdit*, std::string Session::*> fields[] = {
            {self->workloadsNsField, &Session::WorkloadsNamespace},
            {self->securityNsField, &Session::SecurityNamespace},
            {self->helmNsField, &Session::HelmNamespace},
            {self->gitopsNsField, &Session::GitopsNamespace},
        };
        for (const auto& [field, key] : fields)
            if (field) out.*key = field->text().toStdString();
        const std::pair<QSplitter*, std::string Session::*> splitters[] = {
            {self->workloadsSplitter, &Session::WorkloadsSplitter},
            {self->securitySplitter, &Session::SecuritySplitter},
        };
        for (const auto& [splitter, key] : splitters)
            if (splitter) out.*key = encodeBytes(textOf(splitter->saveState()));
        // After an import replaced session.json this run keeps its hands off the file.
        if (!self->sessionWriteSuppressed) (void)saveSession(out);
    };
    return shell;
}

int Run(const std::shared_ptr<core::App>& app) {
    static int argc = 1;
    static char arg0[] = "tavelund";
    static char* argv[] = {arg0, nullptr};
    QApplication qapp(argc, argv);
    Shell shell = buildShell(app, qapp);
    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, shell.win.get(), shell.quit);
    shell.win->show();
    return qapp.exec();
}

}  // namespace ui::shell
