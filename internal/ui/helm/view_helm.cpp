// The Helm view: releases, install, repositories and chart search, all through the helm program.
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
#include "ui/common/fonts.h"
#include "ui/common/helpers.h"
#include "ui/common/list_helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/helm/helm_actions.h"
#include "ui/helm/helm_output.h"
#include "ui/helm/view_helm.h"
#include "ui/state/ui_state.h"

namespace ui::helm {
namespace {

// For lists whose rows carry no state: the second member, which holds the status word in release
// rows, stays empty.
std::vector<ListRow> plainRows(const std::vector<std::string>& texts) {
    std::vector<ListRow> rows;
    for (const auto& t : texts) rows.push_back(ListRow{t, ""});
    return rows;
}

// Each row pairs the visible text with the status word. helm's own word stays in the text, so a
// state without a status word can still be read there.
std::vector<ListRow> releaseRows(const std::vector<HelmRelease>& releases) {
    std::vector<ListRow> rows;
    for (const auto& r : releases)
        rows.push_back(ListRow{releaseRowText(r), releaseStatusWord(r.status)});
    return rows;
}

// releaseName is the release a row names: its text before the state marker.
std::string releaseName(const QListWidgetItem* item) {
    // No item gives the empty name, which the guards answer with a request to select a release.
    return item ? rawItemName(item) : std::string();
}

// HelmView holds the widgets and the search hits that the view's handlers share.
struct HelmView {
    // Held by reference, so the state has to outlive the view. The widget pointers below are null
    // until buildHelmView and the group builders have set them, and no handler may run before
    // that.
    uiState& ui;
    QLineEdit* ns = nullptr;
    QListWidget* releases = nullptr;
    QLabel* title = nullptr;
    QPlainTextEdit* details = nullptr;
    QLineEdit* upgradeValues = nullptr;
    QLineEdit* revision = nullptr;
    QPlainTextEdit* output = nullptr;
    QLineEdit* installRelease = nullptr;
    // Read by two actions: the install form's own and the upgrade of the selected release, which
    // has no chart field of its own.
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
    // Entry i belongs to row i of results. Whatever fills one has to replace the other, or Install
    // Selected would install a different chart from the one shown.
    std::vector<searchResult> hits;
    // The password typed into the repository URL, kept out of the field, which shows "***".
    HiddenPassword repoPassword;

    explicit HelmView(uiState& state) : ui(state) {}

    // helm has its own limit; it is not one of the action's server waits.
    CliRun runHelmNow(const HelmCommand& cmd) { return runHelm(ui.appCtx, cmd); }

    // act runs the table's action on the inputs and shows its effects; the action's own text
    // is shown after the reload that follows it, so the reload's count does not replace it.
    HelmEffects act(const std::string& name, const HelmInputs& in) {
        // The lookup is dereferenced unchecked, so name must be one of the table's names. A new
        // button needs its table entry first.
        HelmEffects e = runHelmAction(
            *findHelmAction(name), in, [this](const HelmCommand& c) { return runHelmNow(c); },
            ui.confirmDanger);
        // Stopped by the guard or by a declined question: there is no audit entry to record, and
        // e.audit must not be read.
        if (!e.ran) {
            if (!e.status.empty()) ui.setStatus(e.status);
            return e;
        }
        // audit is set whenever the command ran, so failed runs are recorded as well as successful
        // ones.
        ui.recordAudit(e.audit->action, e.audit->target, e.audit->err);
        if (e.output) output->setPlainText(QString::fromStdString(*e.output));
        // Returns before the reloads, so the error stays in the status line and the lists keep
        // their rows.
        if (e.error) {
            ui.setStatusErr(e.status, *e.error);
            return e;
        }
        if (!e.status.empty()) ui.setStatus(e.status);
        // loadReleases writes its own count to the status, so the action's text is set once more.
        // If the reload fails, the text is not repeated, and "Helm list failed" stays visible.
        if (e.then == HelmThen::Releases && loadReleases() && !e.status.empty())
            ui.setStatus(e.status);
        // loadRepos writes no status, so nothing has to be restored after it.
        if (e.then == HelmThen::Repos) loadRepos();
        return e;
    }

    // releaseInputs are the inputs of an action on the named release in the namespace field's
    // namespace (passed as it is, also when empty).
    HelmInputs releaseInputs(const std::string& name) const {
        // The fields not set here stay empty, and callers add what their action needs: upgrade a
        // chart and a values file, rollback a revision.
        HelmInputs in;
        in.release = name;
        in.ns = trimmedText(ns);
        return in;
    }

    // Depends on nothing but the current row and the namespace field, so it can be called at any
    // time after the widgets exist, including for an empty list.
    void updateDetails() {
        std::string name = releaseName(releases->currentItem());
        if (name.empty()) {
            title->setText("No selection");
            details->setPlainText("Select a Helm release to view details.");
            return;
        }
        title->setText(QString::fromStdString(name));
        details->setPlainText(
            QString::fromStdString("Release: " + name + "\nNamespace: " + trimmedText(ns)));
    }

    // loadReleases lists the namespace field's releases; false when the listing failed.
    bool loadReleases() {
        std::string n = trimmedText(ns);
        if (n.empty()) {
            // The default is written into the field, not just used for this call, because later
            // actions read their namespace from the field and must mean the one that was listed.
            ns->setText("default");
            n = "default";
        }
        // Emptied before helm runs, so a failed listing leaves no rows of an earlier namespace to
        // act on.
        releases->clear();
        updateDetails();
        CliRun r = runHelmNow(releaseListCommand(n));
        if (r.error) {
            ui.setStatusErr("Helm list failed", cliFailure(r));
            // helm's own text goes to the output box, since the status line holds only the short
            // failure.
            output->setPlainText(QString::fromStdString(r.output));
            return false;
        }
        // Standard output only: helm's warnings on standard error are no releases.
        auto listed = parseReleases(r.standardOutput);
        fillList(releases, releaseRows(listed));
        ui.setStatus("Loaded " + std::to_string(listed.size()) + " Helm releases");
        return true;
    }

    void releaseAction(const std::string& kind, const std::string& name) {
        act(kind, releaseInputs(name));
    }

    // Each entry captures the name by value. It acts on the row the menu was opened for, even if
    // the selection changes or a reload removes the row while the menu is open.
    std::vector<MenuEntry> menuFor(const std::string& name) {
        return {
            {"Get Status", [this, name] { releaseAction("status", name); }},
            {"Get Values", [this, name] { releaseAction("values", name); }},
            {"Get History", [this, name] { releaseAction("history", name); }},
            {"Copy Name",
             [this, name] {
                 copyToClipboard(name);
                 ui.setStatus("Name copied to clipboard");
             }},
            {"", nullptr},
            {"Uninstall", [this, name] { releaseAction("uninstall", name); }},
        };
    }

    // onSelected runs the action on the current release.
    void onSelected(const std::string& kind) {
        // Reads the fields at the click. Only upgrade and rollback need more than release and
        // namespace, and a field left empty is judged by the action's guard, not here.
        HelmInputs in = releaseInputs(releaseName(releases->currentItem()));
        if (kind == "upgrade") {
            in.chart = trimmedText(installChart);
            in.values = trimmedText(upgradeValues);
        } else if (kind == "rollback") {
            in.revision = trimmedText(revision);
        }
        act(kind, in);
    }

    // Uses the form's own namespace field, not the one above the list. The reload after success
    // still lists the upper field's namespace, so a release installed into "staging" does not
    // appear while "default" is listed.
    void install() {
        HelmInputs in;
        in.release = trimmedText(installRelease);
        in.chart = trimmedText(installChart);
        in.ns = trimmedText(installNs);
        in.values = trimmedText(installValues);
        act("install", in);
    }

    void loadRepos() {
        repos->clear();
        CliRun r = runHelmNow(repoListCommand());
        // A failure is silent and leaves the list empty. This also runs while the view is built
        // and after a repository action, whose text in the status line has to stay.
        if (r.error) return;
        fillList(repos, plainRows(parseRepoNames(r.standardOutput)));
    }

    // hideRepoPassword takes a typed password out of the URL field once the URL is entered. A
    // kept password belongs to the scheme, user and host it was typed with: an URL edited to
    // name others drops it, and the field shows that URL without a password.
    void hideRepoPassword() {
        // Called each time the field is left and before an add. The cases are a fresh password,
        // which is stored and hidden; the same owner as before, where nothing changes; and another
        // owner, where the stored one is dropped.
        const std::string typed = repoURL->text().toStdString();
        HiddenPassword hidden = hidePassword(typed);
        if (hidden.password) {
            repoPassword = std::move(hidden);
            // setText also drops the undo history, which would bring the password back.
            repoURL->setText(QString::fromStdString(repoPassword.shown));
            return;
        }
        if (repoPassword.password && passwordOwner(typed) != repoPassword.owner) {
            repoPassword = {};
            repoURL->setText(QString::fromStdString(withoutHiddenPassword(typed)));
        }
    }

    void addRepo() {
        // Repeated here because a click on Add need not take the focus from the field, in which
        // case editingFinished has not yet come and a typed password is not yet stored.
        hideRepoPassword();
        HelmInputs in;
        in.repoName = trimmedText(repoName);
        // From here on the inputs hold the real password. It goes no further than the action,
        // which passes it through helm's standard input and masks it in the effects.
        in.repoURL = revealPassword(trimmedText(repoURL), repoPassword);
        HelmEffects e = act("repo.add", in);
        // After a refusal, a declined question or a failure, the fields and the kept password
        // stay, so the entry can be corrected and sent again.
        if (!e.ran || e.error) return;
        repoName->clear();
        repoURL->clear();
        // Forgotten together with the field's text, so it cannot be put into a URL entered later.
        repoPassword = {};
    }

    void removeRepo() {
        HelmInputs in;
        in.repoName = selectedItemName(repos);
        act("repo.remove", in);
    }

    void search() {
        HelmInputs in;
        in.query = trimmedText(query);
        HelmEffects e = act("search", in);
        // A search that was refused or failed leaves the earlier rows and their hits in place,
        // still matching each other.
        if (!e.ran || e.error) return;
        // Standard output only: a warning on standard error would break the JSON.
        ChartSearch found = parseChartSearch(e.run.standardOutput);
        fillList(results, plainRows(found.items));
        // Replaced together with the rows above. When the output could not be parsed, the rows are
        // raw lines and hits is empty, so none of them can be installed and the count reads 0.
        hits = std::move(found.hits);
        ui.setStatus("Found " + std::to_string(hits.size()) + " charts");
    }

    void installSelected() {
        const int at = results->currentRow();
        // currentRow is -1 without a current row, which has to be ruled out before the cast to an
        // unsigned type. The upper bound catches the raw lines, which have no hit behind them.
        if (at < 0 || static_cast<size_t>(at) >= hits.size()) {
            ui.setStatus("Select a chart from search results");
            return;
        }
        HelmInputs in;
        in.release = trimmedText(searchRelease);
        in.ns = trimmedText(searchNs);
        // Taken from the hit and not from the row, whose text is padded and also carries version
        // and description. The values file stays empty, so no -f is passed.
        in.chart = hits[static_cast<size_t>(at)].name;
        act("search.install", in);
    }
};

// Creates the widgets, stores in v those that handlers need later, and connects the buttons. It
// does not fill the title and details itself: updateDetails does so once the whole view is built.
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
    markDestructive(uninstall);
    v.upgradeValues = lineEdit("helm.upgradeValues", "", "/path/to/values.yaml (optional)");
    v.revision = lineEdit("helm.revision", "", "revision number");
    v.output = readOnlyText("helm.output");
    auto* copy = pushButton("Copy", "helm.copy", "Copy output to clipboard");
    copy->setMaximumWidth(60);

    col->addWidget(v.title);
    col->addWidget(v.details);
    col->addLayout(buttonRow({status, values, history, upgrade, rollback, uninstall}));
    QHBoxLayout* valuesRow = buttonRow({new QLabel("Values File"), v.upgradeValues});
    growField(valuesRow, v.upgradeValues);
    col->addLayout(valuesRow);
    col->addLayout(buttonRow({new QLabel("Revision"), v.revision}));
    col->addLayout(buttonRow({v.output, copy}, false));

    // The handlers run long after this function has returned, so they copy a pointer to the shared
    // state, which the page owns.
    HelmView* self = &v;
    // kind is kept as a bare pointer, so only string literals or other text that outlives the
    // button may be passed. Each one must also name a table action.
    auto onCurrent = [self](const char* kind) { return [self, kind] { self->onSelected(kind); }; };
    QObject::connect(status, &QPushButton::clicked, pane, onCurrent("status"));
    QObject::connect(values, &QPushButton::clicked, pane, onCurrent("values"));
    QObject::connect(history, &QPushButton::clicked, pane, onCurrent("history"));
    QObject::connect(uninstall, &QPushButton::clicked, pane, onCurrent("uninstall"));
    QObject::connect(upgrade, &QPushButton::clicked, pane, onCurrent("upgrade"));
    QObject::connect(rollback, &QPushButton::clicked, pane, onCurrent("rollback"));
    QObject::connect(copy, &QPushButton::clicked, pane, [self] {
        copyToClipboard(self->output->toPlainText().toStdString());
        self->ui.setStatus("Output copied to clipboard");
    });
    return pane;
}

// The field for the chart doubles as the input for Upgrade in the release pane, whose guard points
// the user to this group by its title "Install Release" and the label "Chart". Renaming either
// means changing that text too.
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
    // Without the layout's own margins the button lines up with the fields above it.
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
    markDestructive(remove);
    col->addWidget(v.repos);
    QHBoxLayout* entryRow = buttonRow({v.repoName, v.repoURL, add, remove});
    growField(entryRow, v.repoURL);
    col->addLayout(entryRow);
    HelmView* self = &v;
    // Emitted when Return is pressed or the field loses focus, so the password stays readable
    // while it is being typed and is hidden right after.
    QObject::connect(v.repoURL, &QLineEdit::editingFinished, group,
                     [self] { self->hideRepoPassword(); });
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
    // One row at a time, because Install Selected acts on the single current row.
    v.results->setSelectionMode(QAbstractItemView::SingleSelection);
    v.results->setMaximumHeight(160);
    // Rows are padded into columns, which line up only in a fixed-width font.
    v.results->setFont(fixedPitchFont());
    // Separate from the namespace of the release list, as in the install form, and starts as
    // "default" whatever the list shows.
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
    auto* v = ownedBy(page, new HelmView(ui));

    ListBarSpec bar;
    bar.nsName = "helm.namespace";
    // The session's namespace is restored if there is one. Releases are not listed here; the load
    // callback passed to the bar does that when it is called.
    bar.nsText = ui.session.HelmNamespace.empty() ? "default" : ui.session.HelmNamespace;
    bar.nsPlaceholder = "namespace";
    bar.loadName = "helm.listReleases";
    bar.loadText = "List Releases";
    bar.loadTip = "List Helm releases in the namespace";
    bar.watchName = bar.tickName = "helm.watch";
    bar.watchTip = "Auto-refresh releases every 5 seconds";
    bar.watch = WatchTexts{"⏵ Watch", "Watching Helm releases", "Watch stopped"};
    ListBar top = listBar(ui, page, bar, [v] { v->loadReleases(); });
    // Has to be set before a handler can run, since loading, the details and each release action
    // read the namespace through it.
    v->ns = top.ns;

    v->releases = new QListWidget;
    v->releases->setObjectName("helm.releases");
    v->releases->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName("helm.splitter");
    splitter->addWidget(v->releases);
    // Fills the title and details labels that updateDetails writes to, so it must precede both the
    // connection of the list's signal and the first call below.
    splitter->addWidget(buildReleasePane(*v));
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    // Below this the details and output boxes shrink to a line; the page scrolls instead.
    splitter->setMinimumHeight(320);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addLayout(top.row);
    layout->addWidget(splitter, 1);
    layout->addWidget(buildInstallGroup(*v));
    layout->addWidget(buildRepoGroup(*v));
    layout->addWidget(buildSearchGroup(*v));

    // Also emitted when the list is cleared, with no current item, which puts the details back to
    // "No selection".
    QObject::connect(v->releases, &QListWidget::currentItemChanged, page,
                     [v] { v->updateDetails(); });
    QObject::connect(v->releases, &QListWidget::itemDoubleClicked, page,
                     [v](QListWidgetItem* item) {
                         std::string name = releaseName(item);
                         if (!name.empty()) v->releaseAction("status", name);
                     });
    // The menu hands over the name of its row, so its actions do not depend on the current
    // selection as the buttons do.
    installItemMenu(ui, v->releases, [v](const std::string& name) { return v->menuFor(name); });

    ui.helmNsField = v->ns;
    // Both this callback and the field pointer above refer to objects that go with the page, so
    // they may be used only while the view exists.
    ui.helmRefresh = [v] { v->loadReleases(); };
    // Shows the "No selection" texts from the start, as no signal comes before the list first
    // changes.
    v->updateDetails();
    // Runs helm once while the view is being built, so the repositories are listed without a
    // click.
    v->loadRepos();
    auto* scroll = new QScrollArea;
    scroll->setObjectName("helm.view");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Comes after the page's layout is complete, as QScrollArea requires. The scroll area now owns
    // the page, and through it the shared state, so deleting the returned widget frees them all.
    scroll->setWidget(page);
    return scroll;
}

}  // namespace ui::helm
