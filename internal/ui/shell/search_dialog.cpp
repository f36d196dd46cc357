// The global search dialog over the active cluster and the jump from a hit to its view.
#include "ui/shell/search_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/modeless_dialog.h"
#include "ui/common/security_types.h"
#include "ui/shell/search_dialog_text.h"
#include "ui/state/ui_state.h"
#include "ui/state/views.h"

namespace ui::shell {

namespace {

// Target is the view that lists a kind, and whether the jump runs its refresh.
struct Target {
    View view;
    bool refresh;
};

Target targetOf(const std::string& kind) {
    static const char* const cluster[] = {"nodes", "namespaces"};
    for (const auto& k : core::WorkloadTypes())
        if (kind == k) return {View::Workloads, true};
    for (const char* k : cluster)
        if (kind == k) return {View::Cluster, true};
    for (const auto& k : securityTypes())
        if (kind == k) return {View::Security, true};
    return {View::Workloads, false};
}

std::string rowText(const kube::SearchResult& hit) {
    if (!hit.Namespace.empty())
        return "[" + hit.Kind + "] " + hit.Namespace + "/" + hit.Name + "  (matched: " + hit.Match +
               ")";
    return "[" + hit.Kind + "] " + hit.Name + "  (matched: " + hit.Match + ")";
}

// navigationKind is the resource type name of a hit: discovery's plural name beside its kind
// ("Pod" is listed as "pods"); a hit without it keeps its kind.
std::string navigationKind(const kube::SearchResult& hit) {
    return hit.Resource.empty() ? hit.Kind : hit.Resource;
}

// SearchDialog holds the dialog's fields and the hits of its last search; row i of the list is
// hit i.
struct SearchDialog {
    uiState& ui;
    QDialog* dialog = nullptr;
    QLineEdit* query = nullptr;
    QLabel* message = nullptr;
    QListWidget* results = nullptr;
    QPushButton* go = nullptr;
    std::vector<kube::SearchResult> hits;

    explicit SearchDialog(uiState& state) : ui(state) {}

    // search lists the hits of the trimmed query; a blank query keeps the earlier hits.
    void search() {
        const std::string q(base::trimSpace(query->text().toStdString()));
        if (q.empty()) {
            message->setText("Enter a query");
            return;
        }
        message->setText("Searching across all API resources...");
        results->clear();
        hits.clear();
        auto found = ui.app->KubeGlobalSearch(ui.ctx, q);
        if (!found) {
            message->setText(QString::fromStdString("Search error: " + found.error().text()));
            return;
        }
        // What it found is shown with the kinds it could not read.
        message->setText(QString::fromStdString(searchMessage(*found)));
        for (const auto& hit : found->Hits) {
            results->addItem(QString::fromStdString(rowText(hit)));
            hits.push_back(hit);
        }
    }

    void currentChanged(const QListWidgetItem* current) {
        go->setEnabled(current && !current->text().isEmpty());
    }

    // jump shows the view of the hit in row and closes the dialog; a row without a hit does
    // nothing.
    void jump(int row) {
        if (row < 0 || std::size_t(row) >= hits.size()) return;
        const kube::SearchResult hit = hits[std::size_t(row)];
        navigateToResource(ui, navigationKind(hit), hit.Name);
        dialog->close();
    }

    void goToCurrent() {
        const int row = results->currentRow();
        if (row < 0 || std::size_t(row) >= hits.size()) {
            ui.setStatus("Select a result");
            return;
        }
        jump(row);
    }
};

}  // namespace

void navigateToResource(uiState& ui, const std::string& kind, const std::string& name) {
    const Target target = targetOf(kind);
    // A page shown for the first time is built on the spot and loads itself, setting its refresh;
    // only a view built before the jump needs the refresh, else its lists would load twice.
    const auto& refresh = ui.*viewSlots(target.view).refresh;
    const bool builtBefore = bool(refresh);
    showView(ui, target.view);
    if (target.refresh && builtBefore && refresh) refresh();
    ui.setStatus("Navigated to " + kind + "/" + name);
}

void openSearchDialog(uiState& ui) {
    QDialog* dialog = newModelessDialog(ui, "search.dialog", "Global Search", 600, 450);
    auto* d = ownedBy(dialog, new SearchDialog(ui));
    d->dialog = dialog;
    auto* layout = new QVBoxLayout(dialog);
    layout->setSpacing(12);
    layout->setContentsMargins(16, 16, 16, 16);

    auto* queryRow = new QHBoxLayout;
    d->query = new QLineEdit;
    d->query->setObjectName("search.query");
    d->query->setPlaceholderText("Search across all resource kinds (name, label)...");
    auto* searchButton = new QPushButton("Search");
    queryRow->addWidget(d->query);
    queryRow->addWidget(searchButton);
    layout->addLayout(queryRow);

    d->message = new QLabel("Enter a query and press Search");
    d->message->setObjectName("search.message");
    d->message->setWordWrap(true);
    layout->addWidget(d->message);

    d->results = new QListWidget;
    d->results->setObjectName("search.results");
    layout->addWidget(d->results);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    d->go = new QPushButton("Go to Resource");
    d->go->setEnabled(false);
    auto* close = new QPushButton("Close");
    // Return in the query field runs the search once: no button doubles as the dialog's default.
    for (QPushButton* b : {searchButton, d->go, close}) b->setAutoDefault(false);
    buttonRow->addWidget(d->go);
    buttonRow->addWidget(close);
    layout->addLayout(buttonRow);

    QObject::connect(searchButton, &QPushButton::clicked, dialog, [d] { d->search(); });
    QObject::connect(d->query, &QLineEdit::returnPressed, dialog, [d] { d->search(); });
    QObject::connect(d->results, &QListWidget::currentItemChanged, dialog,
                     [d](QListWidgetItem* current) { d->currentChanged(current); });
    QObject::connect(d->results, &QListWidget::itemDoubleClicked, dialog,
                     [d](QListWidgetItem* item) { d->jump(d->results->row(item)); });
    QObject::connect(d->go, &QPushButton::clicked, dialog, [d] { d->goToCurrent(); });
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    dialog->show();
}

}  // namespace ui::shell
