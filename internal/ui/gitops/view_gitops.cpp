// The GitOps view: Argo CD applications listed through App, with get, sync and refresh run by
// the argocd program.
#include <QFontDatabase>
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
#include "ui/common/helpers.h"
#include "ui/common/list_helpers.h"
#include "ui/common/record_list.h"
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

    explicit GitOpsView(uiState& state) : ui(state) {}

    // current is the record of the current row; a list without a current item has row -1.
    const kube::ArgoApp* current() const { return records->at(apps->currentRow()); }

    std::string currentName() const {
        const kube::ArgoApp* app = current();
        return app ? app->Name : "";
    }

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

    void load() {
        std::string n = trimmedText(ns);
        if (n.empty()) {
            ns->setText("argocd");
            n = "argocd";
        }
        records->setRecords({});
        updateDetails();
        auto result = ui.app->KubeListArgoCDApplications(ui.ctx, n);
        if (!result) {
            ui.setStatusErr("Argo CD list failed", result.error());
            output->setPlainText(QString::fromStdString(result.error().text()));
            return;
        }
        std::vector<kube::ArgoApp> list = std::move(*result);
        sortArgoApps(list);
        const size_t count = list.size();
        records->setRecords(std::move(list));
        updateDetails();
        ui.setStatus("Loaded " + std::to_string(count) + " Argo CD applications");
    }

    // act runs get, sync or refresh on the named application in the namespace field's
    // namespace (passed as it is, also when empty); question is the sync confirmation, and
    // cancelled what a declined one shows (nothing when empty).
    void act(const std::string& kind, const std::string& name, const std::string& question = "",
             const std::string& cancelled = "") {
        std::string n = trimmedText(ns);
        if (auto msg = refuseOptionLike({{"Application", name}})) {
            ui.setStatus(*msg);
            return;
        }
        std::vector<std::string> args{"app", kind == "sync" ? "sync" : "get", name, "-n", n};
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
        } else if (kind == "refresh") {
            a.args.push_back("--refresh");
            a.auditAction = "ui.gitops.refresh";
            a.failurePrefix = "Argo CD refresh failed";
            a.successText = "Argo CD application refreshed";
        }
        auto run = runCliAction(ui, output, a);
        if (!run.error && kind != "get") load();
    }
};

}  // namespace

QWidget* buildGitOpsView(uiState& ui) {
    auto* page = new QWidget;
    page->setObjectName("gitops.view");
    // The handlers share this state; it lives as long as the page.
    auto* v = new GitOpsView(ui);
    QObject::connect(page, &QObject::destroyed, [v] { delete v; });

    v->ns = lineEdit("gitops.namespace",
                     ui.session.GitopsNamespace.empty() ? "argocd" : ui.session.GitopsNamespace,
                     "Argo CD namespace");
    auto* list =
        pushButton("List Applications", "gitops.listApplications", "List Argo CD applications");
    auto* watch =
        pushButton("⏵ Watch", "gitops.watch", "Auto-refresh applications every 5 seconds");

    v->apps = new QListWidget;
    v->apps->setObjectName("gitops.applications");
    v->apps->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows are padded into columns, which line up only in a fixed-width font.
    v->apps->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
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
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addLayout(buttonRow({new QLabel("Namespace"), v->ns, list, watch}));
    layout->addWidget(splitter, 1);

    QObject::connect(v->apps, &QListWidget::currentRowChanged, page, [v] { v->updateDetails(); });
    QObject::connect(v->apps, &QListWidget::itemDoubleClicked, page, [v](QListWidgetItem* item) {
        const kube::ArgoApp* app = v->records->at(v->apps->row(item));
        if (app && !app->Name.empty()) v->act("get", app->Name);
    });
    QObject::connect(sync, &QPushButton::clicked, page, [v] {
        std::string name = v->currentName();
        if (name.empty()) {
            v->ui.setStatus("Select an Argo CD application");
            return;
        }
        v->act("sync", name,
               "Sync Argo CD application " + name + " in namespace " + trimmedText(v->ns) + "?",
               "Sync cancelled");
    });
    QObject::connect(refresh, &QPushButton::clicked, page, [v] {
        std::string name = v->currentName();
        if (name.empty()) {
            v->ui.setStatus("Select an Argo CD application");
            return;
        }
        v->act("refresh", name);
    });
    auto copyNameOf = [v](const std::string& name) {
        copyToClipboard(name);
        v->ui.setStatus("Name copied to clipboard");
    };
    QObject::connect(copyName, &QPushButton::clicked, page, [v, copyNameOf] {
        if (std::string name = v->currentName(); !name.empty()) copyNameOf(name);
    });
    QObject::connect(copy, &QPushButton::clicked, page, [v] {
        copyToClipboard(v->output->toPlainText().toStdString());
        v->ui.setStatus("Output copied to clipboard");
    });
    // The menu hands over the row's text; the row showing exactly that text is the pointed-at
    // row (the list is unchanged until the menu opens), and its record gives the name.
    installItemMenu(ui, v->apps, [v, copyNameOf](const std::string& rowText) {
        std::string name;
        for (int i = 0; i < v->apps->count(); ++i) {
            if (rawItemName(v->apps->item(i)) != rowText) continue;
            if (const kube::ArgoApp* app = v->records->at(i)) name = app->Name;
            break;
        }
        if (name.empty()) return std::vector<MenuEntry>{};
        return std::vector<MenuEntry>{
            {"Sync", [v, name] { v->act("sync", name, "Sync Argo CD application " + name + "?"); },
             ""},
            {"Refresh", [v, name] { v->act("refresh", name); }, ""},
            {"Copy Name", [copyNameOf, name] { copyNameOf(name); }, ""},
        };
    });
    QObject::connect(list, &QPushButton::clicked, page, [v] { v->load(); });
    installWatch(ui, page, watch, "gitops.watch",
                 WatchTexts{"⏵ Watch", "Watching Argo CD applications", "Watch stopped"},
                 [v] { v->load(); });

    ui.gitopsNsField = v->ns;
    ui.gitopsRefresh = [v] { v->load(); };
    v->updateDetails();
    return page;
}

}  // namespace ui::gitops
