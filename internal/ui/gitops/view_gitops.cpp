// The GitOps view: Argo CD applications listed through App, with get, sync and refresh run by
// the argocd program.
#include <optional>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

#include "core/app.h"
#include "ui/common/cli_action.h"
#include "ui/common/cli_runner.h"
#include "ui/common/fonts.h"
#include "ui/common/helpers.h"
#include "ui/common/list_helpers.h"
#include "ui/common/record_list.h"
#include "ui/common/record_page.h"
#include "ui/common/widget_rows.h"
#include "ui/gitops/gitops_rows.h"
#include "ui/gitops/view_gitops.h"
#include "ui/state/ui_state.h"

namespace ui::gitops {
namespace {

// GitOpsView holds the widgets and the stored applications that the handlers share.
struct GitOpsView {
    uiState& ui;
    QLineEdit* ns = nullptr;
    QListWidget* apps = nullptr;
    QLabel* title = nullptr;
    QPlainTextEdit* details = nullptr;
    QPlainTextEdit* output = nullptr;
    std::unique_ptr<RecordList<kube::ArgoApp>> records;
    std::string loadedNs = "argocd";

    explicit GitOpsView(uiState& state) : ui(state) {}

    // current is the record of the current row; a list without a current item has row -1.
    const kube::ArgoApp* current() const { return records->at(apps->currentRow()); }

    void updateDetails() {
        const kube::ArgoApp* app = current();
        if (!app || app->Name.empty()) {
            title->setText("No selection");
            details->setPlainText("Select an Argo CD application to view details.");
            return;
        }
        title->setText(QString::fromStdString(app->Name));
        details->setPlainText(QString::fromStdString(argoDetailsText(*app)));
    }

    // load lists the namespace field's applications; false when the listing failed.
    bool load() {
        std::string n = trimmedText(ns);
        if (n.empty()) {
            ns->setText("argocd");
            n = "argocd";
        }
        records->setRecords({});
        updateDetails();
        auto result = ui.app->KubeListArgoCDApplications(ui.ctx, n);
        if (!result) {
            ui.setStatusErr("Argo CD list failed", shortFailure(result.error()));
            output->setPlainText(QString::fromStdString(result.error().text()));
            return false;
        }
        loadedNs = n;
        std::vector<kube::ArgoApp> list = std::move(*result);
        sortArgoApps(list);
        const size_t count = list.size();
        records->setRecords(std::move(list));
        updateDetails();
        ui.setStatus("Loaded " + std::to_string(count) + " Argo CD applications");
        return true;
    }

    // appNamespace is the Application's own namespace, or the one its list was loaded from
    // when the record names none.
    std::string appNamespace(const kube::ArgoApp& app) const {
        return app.Namespace.empty() ? loadedNs : app.Namespace;
    }

    // act runs get, sync or refresh on the application; question is the sync confirmation, and
    // cancelled what a declined one shows (nothing when empty). The action's text is shown after
    // the reload that follows it.
    void act(const std::string& kind, const kube::ArgoApp& app, const std::string& question = "",
             const std::string& cancelled = "") {
        const std::string name = app.Name, n = appNamespace(app);
        if (auto msg = refuseOptionLike({{"Application", name}, {"Namespace", app.Namespace}})) {
            ui.setStatus(*msg);
            return;
        }
        std::vector<std::string> args{"app", kind == "sync" ? "sync" : "get", argoAppArgument(app)};
        if (kind == "sync" && !ui.confirmDanger(question)) {
            if (!cancelled.empty()) ui.setStatus(cancelled);
            return;
        }
        CliAction a{"argocd",
                    args,
                    "ui.gitops.get",
                    n + "/" + name,
                    "Argo CD app get failed",
                    "Argo CD app details fetched"};
        if (kind == "sync") {
            a.auditAction = "ui.gitops.sync";
            a.failurePrefix = "Argo CD sync failed";
            a.successText = "Argo CD application synced";
            a.limit = CliLimit::Change;
        } else if (kind == "refresh") {
            a.args.push_back("--refresh");
            a.auditAction = "ui.gitops.refresh";
            a.failurePrefix = "Argo CD refresh failed";
            a.successText = "Argo CD application refreshed";
        }
        auto run = runCliAction(ui, output, a);
        if (!run.error && kind != "get" && load()) ui.setStatus(a.successText);
    }

    // onCurrent runs kind on the current application, or asks for one.
    void onCurrent(const std::string& kind) {
        const kube::ArgoApp* app = current();
        if (!app || app->Name.empty()) {
            ui.setStatus("Select an Argo CD application");
            return;
        }
        const kube::ArgoApp chosen = *app;
        if (kind == "sync")
            act("sync", chosen,
                "Sync Argo CD application " + chosen.Name + " in namespace " +
                    appNamespace(chosen) + "?",
                "Sync cancelled");
        else
            act(kind, chosen);
    }

    void copyName(const std::string& name) {
        copyToClipboard(name);
        ui.setStatus("Name copied to clipboard");
    }

    // menuFor is the context menu of the row showing rowText: the row showing exactly that text
    // is the pointed-at row (the list is unchanged until the menu opens), and its record is
    // acted on.
    std::vector<MenuEntry> menuFor(const std::string& rowText) {
        std::optional<kube::ArgoApp> app;
        for (int i = 0; i < apps->count(); ++i) {
            if (rawItemName(apps->item(i)) != rowText) continue;
            if (const kube::ArgoApp* r = records->at(i)) app = *r;
            break;
        }
        if (!app || app->Name.empty()) return {};
        return {
            {"Sync",
             [this, a = *app] { act("sync", a, "Sync Argo CD application " + a.Name + "?"); }},
            {"Refresh", [this, a = *app] { act("refresh", a); }},
            {"Copy Name", [this, name = app->Name] { copyName(name); }},
        };
    }
};

}  // namespace

QWidget* buildGitOpsView(uiState& ui) {
    auto* page = new QWidget;
    page->setObjectName("gitops.view");
    // The handlers share this state; it lives as long as the page.
    auto* v = ownedBy(page, new GitOpsView(ui));

    ListBarSpec bar;
    bar.nsName = "gitops.namespace";
    bar.nsText = ui.session.GitopsNamespace.empty() ? "argocd" : ui.session.GitopsNamespace;
    bar.nsPlaceholder = "Argo CD namespace";
    bar.loadName = "gitops.listApplications";
    bar.loadText = "List Applications";
    bar.loadTip = "List Argo CD applications";
    bar.watchName = bar.tickName = "gitops.watch";
    bar.watchTip = "Auto-refresh applications every 5 seconds";
    bar.watch = WatchTexts{"⏵ Watch", "Watching Argo CD applications", "Watch stopped"};
    ListBar top = listBar(ui, page, bar, [v] { v->load(); });
    v->ns = top.ns;

    v->apps = new QListWidget;
    v->apps->setObjectName("gitops.applications");
    v->apps->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows are padded into columns, which line up only in a fixed-width font.
    v->apps->setFont(fixedPitchFont());
    v->records = std::make_unique<RecordList<kube::ArgoApp>>(v->apps, [](const kube::ArgoApp& app) {
        return ListRow{argoRowText(app), ""};
    });

    auto* pane = new QWidget;
    auto* col = new QVBoxLayout(pane);
    col->setSpacing(12);
    v->title = new QLabel("No selection");
    v->title->setObjectName("gitops.title");
    v->title->setStyleSheet("font-weight: bold; font-size: 14px;");
    v->details = readOnlyText("gitops.details");
    v->details->setMaximumHeight(180);
    auto* sync = pushButton("Sync", "gitops.sync", "Sync selected Argo CD application");
    auto* refresh = pushButton("Refresh", "gitops.refresh", "Refresh application status");
    auto* copyName =
        pushButton("Copy Name", "gitops.copyName", "Copy application name to clipboard");
    v->output = readOnlyText("gitops.output");
    auto* copy = pushButton("Copy", "gitops.copy", "Copy output to clipboard");
    copy->setMaximumWidth(60);
    col->addWidget(v->title);
    col->addWidget(v->details);
    col->addLayout(buttonRow({sync, refresh, copyName}));
    col->addLayout(buttonRow({v->output, copy}, false));

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName("gitops.splitter");
    splitter->addWidget(v->apps);
    splitter->addWidget(pane);
    // A third of the window is too narrow for a row's three columns: the list starts as wide as
    // a row with the longest sync and health words, and the handle still narrows it.
    startListAtRow(splitter, v->apps,
                   argoRowText({"", "", "", "", "", "OutOfSync", "Progressing", 0}));

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addLayout(top.row);
    layout->addWidget(splitter, 1);

    QObject::connect(v->apps, &QListWidget::currentRowChanged, page, [v] { v->updateDetails(); });
    QObject::connect(v->apps, &QListWidget::itemDoubleClicked, page, [v](QListWidgetItem* item) {
        const kube::ArgoApp* app = v->records->at(v->apps->row(item));
        if (app && !app->Name.empty()) v->act("get", kube::ArgoApp(*app));
    });
    QObject::connect(sync, &QPushButton::clicked, page, [v] { v->onCurrent("sync"); });
    QObject::connect(refresh, &QPushButton::clicked, page, [v] { v->onCurrent("refresh"); });
    QObject::connect(copyName, &QPushButton::clicked, page, [v] {
        if (const kube::ArgoApp* app = v->current(); app && !app->Name.empty())
            v->copyName(app->Name);
    });
    QObject::connect(copy, &QPushButton::clicked, page, [v] {
        copyToClipboard(v->output->toPlainText().toStdString());
        v->ui.setStatus("Output copied to clipboard");
    });
    installItemMenu(ui, v->apps, [v](const std::string& rowText) { return v->menuFor(rowText); });

    ui.gitopsNsField = v->ns;
    ui.gitopsRefresh = [v] { v->load(); };
    v->updateDetails();
    return page;
}

}  // namespace ui::gitops
