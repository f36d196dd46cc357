// The Helm view: releases, install, repositories and chart search, all through the helm program.
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "base/textfmt.h"
#include "ui/common/cli_action.h"
#include "ui/common/helpers.h"
#include "ui/common/list_helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/helm/helm_output.h"
#include "ui/helm/view_helm.h"
#include "ui/state/ui_state.h"

namespace ui::helm {
namespace {

// isPositiveInteger accepts decimal digits only, with a value of at least 1.
bool isPositiveInteger(const std::string& s) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return std::stoi(s) >= 1;
}

std::vector<ListRow> plainRows(const std::vector<std::string>& texts) {
    std::vector<ListRow> rows;
    for (const auto& t : texts) rows.push_back(ListRow{t, ""});
    return rows;
}

// HelmView holds the widgets and the search hits that the view's handlers share.
struct HelmView {
    uiState& ui;
    QLineEdit* ns = nullptr;
    QListWidget* releases = nullptr;
    QLabel* title = nullptr;
    QPlainTextEdit* details = nullptr;
    QLineEdit* upgradeValues = nullptr;
    QLineEdit* revision = nullptr;
    QPlainTextEdit* output = nullptr;
    QLineEdit* installRelease = nullptr;
    QLineEdit* installChart = nullptr;
    QLineEdit* installValues = nullptr;
    QLineEdit* installNs = nullptr;
    QListWidget* repos = nullptr;
    QLineEdit* repoName = nullptr;
    QLineEdit* repoURL = nullptr;
    QLineEdit* query = nullptr;
    QListWidget* results = nullptr;
    QLineEdit* searchNs = nullptr;
    QLineEdit* searchRelease = nullptr;
    std::vector<searchResult> hits;

    explicit HelmView(uiState& state) : ui(state) {}

    // refused shows the guard text of the first option-like value; true when there was one.
    bool refused(const std::vector<CliField>& fields) {
        if (auto msg = refuseOptionLike(fields)) {
            ui.setStatus(*msg);
            return true;
        }
        return false;
    }

    bool run(std::vector<std::string> args, const std::string& audit, const std::string& target,
             const std::string& prefix, const std::string& success) {
        auto r = runCliAction(ui, output,
                              CliAction{"helm", std::move(args), audit, target, prefix, success});
        return !r.error;
    }

    void updateDetails() {
        std::string name = selectedItemName(releases);
        if (name.empty()) {
            title->setText("No selection");
            details->setPlainText("Select a Helm release to view details.");
            return;
        }
        title->setText(QString::fromStdString(name));
        details->setPlainText(
            QString::fromStdString("Release: " + name + "\nNamespace: " + trimmedText(ns)));
    }

    void loadReleases() {
        std::string n = trimmedText(ns);
        if (n.empty()) {
            ns->setText("default");
            n = "default";
        }
        releases->clear();
        updateDetails();
        CliRun r = runCli(ui.ctx, "helm", {"list", "-n", n, "-q"});
        if (r.error) {
            ui.setStatusErr("Helm list failed",
                            base::Error(std::string(base::trimSpace(r.output))));
            output->setPlainText(QString::fromStdString(r.output));
            return;
        }
        // Standard output only: helm's warnings on standard error are no releases.
        auto names = parseReleaseNames(r.standardOutput);
        fillList(releases, plainRows(names));
        ui.setStatus("Loaded " + std::to_string(names.size()) + " Helm releases");
    }

    // selected is the current release, or "" after showing the guard text.
    std::string selected() {
        std::string name = selectedItemName(releases);
        if (name.empty()) ui.setStatus("Select a Helm release");
        return name;
    }

    // releaseAction runs status, values, history or uninstall on the named release in the
    // namespace field's namespace (passed as it is, also when empty).
    void releaseAction(const std::string& kind, const std::string& name) {
        std::string n = trimmedText(ns);
        std::string target = n + "/" + name;
        if (refused({{"Release", name}})) return;
        if (kind == "status") {
            run({"status", name, "-n", n}, "ui.helm.status", target, "Helm status failed",
                "Helm status fetched");
        } else if (kind == "values") {
            run({"get", "values", name, "-n", n}, "ui.helm.values", target, "Helm values failed",
                "Helm values fetched");
        } else if (kind == "history") {
            run({"history", name, "-n", n}, "ui.helm.history", target, "Helm history failed",
                "Helm history fetched");
        } else if (kind == "uninstall") {
            if (!ui.confirmDanger("Uninstall Helm release " + name + " in namespace " + n + "?")) {
                ui.setStatus("Helm uninstall cancelled");
                return;
            }
            if (run({"uninstall", name, "-n", n}, "ui.helm.uninstall", target,
                    "Helm uninstall failed", "Helm release uninstalled"))
                loadReleases();
        }
    }

    void upgrade() {
        std::string name = selected();
        if (name.empty()) return;
        // helm upgrade needs the chart to upgrade to; the install form's Chart field names it.
        std::string chart = trimmedText(installChart);
        if (chart.empty()) {
            ui.setStatus("Set a chart for upgrade");
            return;
        }
        if (refused({{"Release", name}, {"Chart", chart}})) return;
        std::string n = trimmedText(ns);
        std::vector<std::string> args{"upgrade", name, chart, "-n", n, "--reuse-values"};
        if (std::string values = trimmedText(upgradeValues); !values.empty()) {
            args.push_back("-f");
            args.push_back(values);
        }
        if (run(std::move(args), "ui.helm.upgrade", n + "/" + name, "Helm upgrade failed",
                "Helm release upgraded"))
            loadReleases();
    }

    void rollback() {
        std::string name = selected();
        if (name.empty()) return;
        std::string rev = trimmedText(revision);
        if (rev.empty()) {
            ui.setStatus("Enter a revision number");
            return;
        }
        if (!isPositiveInteger(rev)) {
            ui.setStatus("Revision must be a positive integer");
            return;
        }
        if (refused({{"Release", name}})) return;
        std::string n = trimmedText(ns);
        if (!ui.confirmDanger("Rollback Helm release " + name + " in namespace " + n +
                              " to revision " + rev + "?")) {
            ui.setStatus("Helm rollback cancelled");
            return;
        }
        if (run({"rollback", name, rev, "-n", n}, "ui.helm.rollback", n + "/" + name,
                "Helm rollback failed", "Helm release rolled back"))
            loadReleases();
    }

    void install() {
        std::string release = trimmedText(installRelease), chart = trimmedText(installChart),
                    n = trimmedText(installNs), values = trimmedText(installValues);
        if (release.empty() || chart.empty() || n.empty()) {
            ui.setStatus("Set install release name, chart, and namespace");
            return;
        }
        if (refused({{"Release name", release}, {"Chart", chart}})) return;
        std::vector<std::string> args{"install", release, chart, "-n", n};
        if (!values.empty()) {
            args.push_back("-f");
            args.push_back(values);
        }
        if (run(std::move(args), "ui.helm.install", n + "/" + release, "Helm install failed",
                "Helm release installed"))
            loadReleases();
    }

    void loadRepos() {
        repos->clear();
        // `helm repo list` has no quiet form; its JSON form names each repository.
        CliRun r = runCli(ui.ctx, "helm", {"repo", "list", "-o", "json"});
        if (r.error) return;
        fillList(repos, plainRows(parseRepoNames(r.standardOutput)));
    }

    void addRepo() {
        std::string name = trimmedText(repoName), url = trimmedText(repoURL);
        if (name.empty() || url.empty()) {
            ui.setStatus("Enter repo name and URL");
            return;
        }
        if (refused({{"Repo name", name}, {"Repo URL", url}})) return;
        if (!run({"repo", "add", name, url}, "ui.helm.repo.add", name, "Helm repo add failed",
                 "Helm repo added"))
            return;
        repoName->clear();
        repoURL->clear();
        loadRepos();
    }

    void removeRepo() {
        std::string name = selectedItemName(repos);
        if (name.empty()) {
            ui.setStatus("Select a repo to remove");
            return;
        }
        if (refused({{"Repo name", name}})) return;
        if (!ui.confirmDanger("Remove Helm repo " + name + "?")) return;
        if (run({"repo", "remove", name}, "ui.helm.repo.remove", name, "Helm repo remove failed",
                "Helm repo removed"))
            loadRepos();
    }

    void search() {
        std::string q = trimmedText(query);
        if (q.empty()) {
            ui.setStatus("Enter a search query");
            return;
        }
        if (refused({{"Search query", q}})) return;
        auto r = runCliAction(ui, output,
                              CliAction{"helm",
                                        {"search", "repo", q, "--output", "json"},
                                        "ui.helm.search",
                                        q,
                                        "Helm search failed",
                                        ""});
        if (r.error) return;
        // Standard output only: a warning on standard error would break the JSON.
        ChartSearch found = parseChartSearch(r.standardOutput);
        fillList(results, plainRows(found.items));
        hits = std::move(found.hits);
        ui.setStatus("Found " + std::to_string(hits.size()) + " charts");
    }

    void installSelected() {
        const int at = results->currentRow();
        if (at < 0 || static_cast<size_t>(at) >= hits.size()) {
            ui.setStatus("Select a chart from search results");
            return;
        }
        std::string release = trimmedText(searchRelease), n = trimmedText(searchNs);
        if (release.empty() || n.empty()) {
            ui.setStatus("Enter release name and namespace");
            return;
        }
        const std::string chart = hits[static_cast<size_t>(at)].name;
        if (refused({{"Release name", release}, {"Chart", chart}})) return;
        if (run({"install", release, chart, "-n", n}, "ui.helm.install", n + "/" + release,
                "Helm install failed", "Helm release installed from search"))
            loadReleases();
    }
};

QWidget* buildReleasePane(HelmView& v) {
    auto* pane = new QWidget;
    auto* col = new QVBoxLayout(pane);
    col->setSpacing(12);
    v.title = new QLabel("No selection");
    v.title->setObjectName("helm.title");
    v.title->setStyleSheet("font-weight: bold; font-size: 14px;");
    v.details = readOnlyText("helm.details");
    v.details->setMaximumHeight(120);
    auto* status = pushButton("Get Status", "helm.status", "Fetch Helm release status");
    auto* values = pushButton("Get Values", "helm.values", "Fetch Helm release values");
    auto* history =
        pushButton("Get History", "helm.history", "Fetch Helm release revision history");
    auto* upgrade =
        pushButton("Upgrade", "helm.upgrade", "Upgrade selected release with values file");
    auto* rollback =
        pushButton("Rollback", "helm.rollback", "Rollback selected release to revision");
    auto* uninstall = pushButton("Uninstall", "helm.uninstall",
                                 "Uninstall the selected release (requires confirmation)");
    uninstall->setStyleSheet("color: #c00000;");
    v.upgradeValues = lineEdit("helm.upgradeValues", "", "/path/to/values.yaml (optional)");
    v.revision = lineEdit("helm.revision", "", "revision number");
    v.output = readOnlyText("helm.output");
    auto* copy = pushButton("Copy", "helm.copy", "Copy output to clipboard");
    copy->setMaximumWidth(60);

    col->addWidget(v.title);
    col->addWidget(v.details);
    col->addLayout(buttonRow({status, values, history, upgrade, rollback, uninstall}));
    col->addLayout(buttonRow({new QLabel("Values File"), v.upgradeValues}));
    col->addLayout(buttonRow({new QLabel("Revision"), v.revision}));
    col->addLayout(buttonRow({v.output, copy}, false));

    HelmView* self = &v;
    auto onCurrent = [self](const char* kind) {
        return [self, kind] {
            if (std::string name = self->selected(); !name.empty()) self->releaseAction(kind, name);
        };
    };
    QObject::connect(status, &QPushButton::clicked, pane, onCurrent("status"));
    QObject::connect(values, &QPushButton::clicked, pane, onCurrent("values"));
    QObject::connect(history, &QPushButton::clicked, pane, onCurrent("history"));
    QObject::connect(uninstall, &QPushButton::clicked, pane, onCurrent("uninstall"));
    QObject::connect(upgrade, &QPushButton::clicked, pane, [self] { self->upgrade(); });
    QObject::connect(rollback, &QPushButton::clicked, pane, [self] { self->rollback(); });
    QObject::connect(copy, &QPushButton::clicked, pane, [self] {
        copyToClipboard(self->output->toPlainText().toStdString());
        self->ui.setStatus("Output copied to clipboard");
    });
    return pane;
}

QGroupBox* buildInstallGroup(HelmView& v) {
    auto* group = new QGroupBox("Install Release");
    auto* form = new QFormLayout(group);
    v.installRelease = lineEdit("helm.install.release", "", "release-name");
    v.installChart = lineEdit("helm.install.chart", "", "stable/nginx-ingress or ./mychart");
    v.installValues = lineEdit("helm.install.values", "", "/path/to/values.yaml (optional)");
    v.installNs = lineEdit("helm.install.namespace", "default");
    auto* install = pushButton("Install", "helm.install", "Install a new Helm release");
    auto* actions = new QWidget;
    auto* actionsRow = buttonRow({install});
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actions->setLayout(actionsRow);
    form->addRow("Release Name", v.installRelease);
    form->addRow("Chart", v.installChart);
    form->addRow("Values File", v.installValues);
    form->addRow("Namespace", v.installNs);
    form->addRow("Actions", actions);
    HelmView* self = &v;
    QObject::connect(install, &QPushButton::clicked, group, [self] { self->install(); });
    return group;
}

QGroupBox* buildRepoGroup(HelmView& v) {
    auto* group = new QGroupBox("Repositories");
    auto* col = new QVBoxLayout(group);
    col->setSpacing(8);
    v.repos = new QListWidget;
    v.repos->setObjectName("helm.repos");
    v.repos->setSelectionMode(QAbstractItemView::SingleSelection);
    v.repos->setMaximumHeight(120);
    v.repoName = lineEdit("helm.repo.name", "", "repo-name");
    v.repoURL = lineEdit("helm.repo.url", "", "https://charts.bitnami.com/bitnami");
    auto* add = pushButton("Add", "helm.repo.add");
    auto* remove = pushButton("Remove", "helm.repo.remove");
    remove->setStyleSheet("color: #c00000;");
    col->addWidget(v.repos);
    col->addLayout(buttonRow({v.repoName, v.repoURL, add, remove}));
    HelmView* self = &v;
    QObject::connect(add, &QPushButton::clicked, group, [self] { self->addRepo(); });
    QObject::connect(remove, &QPushButton::clicked, group, [self] { self->removeRepo(); });
    return group;
}

QGroupBox* buildSearchGroup(HelmView& v) {
    auto* group = new QGroupBox("Chart Search");
    auto* col = new QVBoxLayout(group);
    col->setSpacing(8);
    v.query = lineEdit("helm.search.query", "", "nginx-ingress");
    auto* search = pushButton("Search", "helm.search");
    v.results = new QListWidget;
    v.results->setObjectName("helm.search.results");
    v.results->setSelectionMode(QAbstractItemView::SingleSelection);
    v.results->setMaximumHeight(160);
    // Rows are padded into columns, which line up only in a fixed-width font.
    v.results->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    v.searchNs = lineEdit("helm.search.namespace", "default");
    v.searchRelease = lineEdit("helm.search.release", "", "release-name");
    auto* installSelected = pushButton("Install Selected", "helm.search.install");
    col->addLayout(buttonRow({v.query, search}));
    col->addWidget(v.results);
    col->addLayout(buttonRow({new QLabel("Namespace"), v.searchNs, new QLabel("Release"),
                              v.searchRelease, installSelected}));
    HelmView* self = &v;
    QObject::connect(search, &QPushButton::clicked, group, [self] { self->search(); });
    QObject::connect(installSelected, &QPushButton::clicked, group,
                     [self] { self->installSelected(); });
    return group;
}

}  // namespace

QWidget* buildHelmView(uiState& ui) {
    auto* page = new QWidget;
    // The handlers share this state; it lives as long as the page.
    auto* v = new HelmView(ui);
    QObject::connect(page, &QObject::destroyed, [v] { delete v; });

    v->ns = lineEdit("helm.namespace",
                     ui.session.HelmNamespace.empty() ? "default" : ui.session.HelmNamespace,
                     "namespace");
    auto* list =
        pushButton("List Releases", "helm.listReleases", "List Helm releases in the namespace");
    auto* watch = pushButton("⏵ Watch", "helm.watch", "Auto-refresh releases every 5 seconds");
    watch->setCheckable(true);

    v->releases = new QListWidget;
    v->releases->setObjectName("helm.releases");
    v->releases->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName("helm.splitter");
    splitter->addWidget(v->releases);
    splitter->addWidget(buildReleasePane(*v));
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    // Below this the details and output boxes shrink to a line; the page scrolls instead.
    splitter->setMinimumHeight(320);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addLayout(buttonRow({new QLabel("Namespace"), v->ns, list, watch}));
    layout->addWidget(splitter, 1);
    layout->addWidget(buildInstallGroup(*v));
    layout->addWidget(buildRepoGroup(*v));
    layout->addWidget(buildSearchGroup(*v));

    QObject::connect(v->releases, &QListWidget::currentItemChanged, page,
                     [v] { v->updateDetails(); });
    QObject::connect(v->releases, &QListWidget::itemDoubleClicked, page,
                     [v](QListWidgetItem* item) {
                         std::string name(base::trimSpace(item->text().toStdString()));
                         if (!name.empty()) v->releaseAction("status", name);
                     });
    installItemMenu(ui, v->releases, [v](const std::string& name) {
        return std::vector<MenuEntry>{
            {"Get Status", [v, name] { v->releaseAction("status", name); }, ""},
            {"Get Values", [v, name] { v->releaseAction("values", name); }, ""},
            {"Get History", [v, name] { v->releaseAction("history", name); }, ""},
            {"Copy Name",
             [v, name] {
                 copyToClipboard(name);
                 v->ui.setStatus("Name copied to clipboard");
             },
             ""},
            {"", nullptr, ""},
            {"Uninstall", [v, name] { v->releaseAction("uninstall", name); }, ""},
        };
    });
    QObject::connect(list, &QPushButton::clicked, page, [v] { v->loadReleases(); });
    installWatch(ui, page, watch, "helm.watch",
                 WatchTexts{"⏵ Watch", "Watching Helm releases", "Watch stopped"},
                 [v] { v->loadReleases(); });

    ui.helmNsField = v->ns;
    ui.helmRefresh = [v] { v->loadReleases(); };
    v->updateDetails();
    v->loadRepos();
    auto* scroll = new QScrollArea;
    scroll->setObjectName("helm.view");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    return scroll;
}

}  // namespace ui::helm
