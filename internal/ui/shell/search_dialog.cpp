// The global search dialog over the active cluster and the jump from a hit to its view.
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/security_types.h"
#include "ui/common/workload_types.h"
#include "ui/shell/search_dialog.h"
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
    for (const auto& k : workloadTypes())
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
    auto* dialog = new QDialog;
    dialog->setObjectName("search.dialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog has no parent window, yet closing the main window must quit, and the dialog
    // must not outlive the window whose state its handlers use.
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
    if (ui.win) QObject::connect(ui.win, &QObject::destroyed, dialog, [dialog] { delete dialog; });
    dialog->setWindowTitle("Global Search");
    dialog->resize(600, 450);
    auto* layout = new QVBoxLayout(dialog);
    layout->setSpacing(12);
    layout->setContentsMargins(16, 16, 16, 16);

    auto* queryRow = new QHBoxLayout;
    auto* query = new QLineEdit;
    query->setObjectName("search.query");
    query->setPlaceholderText("Search across all resource kinds (name, label)...");
    auto* searchButton = new QPushButton("Search");
    queryRow->addWidget(query);
    queryRow->addWidget(searchButton);
    layout->addLayout(queryRow);

    auto* message = new QLabel("Enter a query and press Search");
    message->setObjectName("search.message");
    layout->addWidget(message);

    auto* results = new QListWidget;
    results->setObjectName("search.results");
    layout->addWidget(results);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    auto* go = new QPushButton("Go to Resource");
    go->setEnabled(false);
    auto* close = new QPushButton("Close");
    // Return in the query field runs the search once: no button doubles as the dialog's default.
    for (QPushButton* b : {searchButton, go, close}) b->setAutoDefault(false);
    buttonRow->addWidget(go);
    buttonRow->addWidget(close);
    layout->addLayout(buttonRow);

    // The hits of this dialog's last search; row i of the list is hit i.
    auto hits = std::make_shared<std::vector<kube::SearchResult>>();
    uiState* self = &ui;

    auto runSearch = [self, query, message, results, hits] {
        const std::string q(base::trimSpace(query->text().toStdString()));
        if (q.empty()) {
            message->setText("Enter a query");
            return;
        }
        message->setText("Searching across all API resources...");
        results->clear();
        hits->clear();
        auto found = self->app->KubeGlobalSearch(self->ctx, q);
        if (!found) {
            message->setText(QString::fromStdString("Search error: " + found.error().text()));
            return;
        }
        if (found->empty()) {
            message->setText("No results found");
            return;
        }
        message->setText(QString("Found %1 results").arg(found->size()));
        for (const auto& hit : *found) {
            results->addItem(QString::fromStdString(rowText(hit)));
            hits->push_back(hit);
        }
    };
    QObject::connect(searchButton, &QPushButton::clicked, dialog, runSearch);
    QObject::connect(query, &QLineEdit::returnPressed, dialog, runSearch);

    QObject::connect(results, &QListWidget::currentItemChanged, dialog,
                     [go](QListWidgetItem* current, QListWidgetItem*) {
                         go->setEnabled(current && !current->text().isEmpty());
                     });
    auto jump = [self, dialog, hits](int row) {
        const auto& hit = (*hits)[std::size_t(row)];
        navigateToResource(*self, navigationKind(hit), hit.Name);
        dialog->close();
    };
    QObject::connect(results, &QListWidget::itemDoubleClicked, dialog,
                     [results, hits, jump](QListWidgetItem* item) {
                         const int row = results->row(item);
                         if (row >= 0 && std::size_t(row) < hits->size()) jump(row);
                     });
    QObject::connect(go, &QPushButton::clicked, dialog, [self, results, hits, jump] {
        const int row = results->currentRow();
        if (row < 0 || std::size_t(row) >= hits->size()) {
            self->setStatus("Select a result");
            return;
        }
        jump(row);
    });
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    dialog->show();
}

}  // namespace ui::shell
