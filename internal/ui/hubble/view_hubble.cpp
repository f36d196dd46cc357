// The Hubble view: network flows with verdicts and a summary.
#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <fmt/format.h>

#include "core/app.h"
#include "ui/common/cli_runner.h"
#include "ui/common/helpers.h"
#include "ui/common/one_line_rows.h"
#include "ui/common/record_list.h"
#include "ui/common/widget_rows.h"
#include "ui/hubble/hubble_text.h"
#include "ui/hubble/view_hubble.h"
#include "ui/state/ui_state.h"

namespace ui::hubble {
namespace {

// HubbleView holds the widgets and the kept flows the view's handlers share.
struct HubbleView {
    uiState& ui;
    QLineEdit* ns = nullptr;
    QLineEdit* limit = nullptr;
    QListWidget* list = nullptr;
    QPlainTextEdit* details = nullptr;
    std::unique_ptr<RecordList<kube::HubbleFlow>> flows;

    explicit HubbleView(uiState& state) : ui(state) {}

    void load() {
        std::string namespaceText = trimmedText(ns);
        std::int64_t n = hubbleLimit(limit->text().toStdString());
        flows->setRecords({});
        details->clear();
        // hubble is a program with its own limit, not one of the action's server waits.
        auto got = ui.app->KubeHubbleFlows(ui.appCtx, namespaceText, n);
        if (!got) {
            // A failed hubble's output can run to megabytes: its last lines say why.
            ui.setStatusErr("Hubble flows failed", shortFailure(got.error()));
            return;
        }
        std::size_t count = got->size();
        flows->setRecords(std::move(*got));
        ui.setStatus(fmt::format("Loaded {} Hubble flows", count));
    }

    void clear() {
        flows->setRecords({});
        details->clear();
        ui.setStatus("Flows cleared");
    }
};

}  // namespace

QWidget* buildHubbleView(uiState& ui) {
    auto* page = new QWidget;
    // The handlers share this state; it lives as long as the page.
    auto* v = ownedBy(page, new HubbleView(ui));

    v->limit = lineEdit("hubble.limit", "100");
    v->limit->setMaximumWidth(80);
    auto* clear = pushButton("Clear", "hubble.clear");
    v->list = new QListWidget;
    v->list->setObjectName("hubble.items");
    v->list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A hundred thousand flows, each with a colour mark: laid out without measuring each row.
    setOneLineRows(v->list);
    v->details = readOnlyText("hubble.details");
    v->details->setMaximumHeight(120);
    v->flows =
        std::make_unique<RecordList<kube::HubbleFlow>>(v->list, [](const kube::HubbleFlow& f) {
            return ListRow{flowRow(f), ""};
        });

    ListBarSpec bar;
    bar.nsName = "hubble.namespace";
    bar.nsPlaceholder = "namespace (empty = all)";
    bar.fitNamespace = true;
    bar.afterNamespace = {new QLabel("Limit"), v->limit};
    bar.loadName = "hubble.refresh";
    bar.loadText = "Refresh";
    bar.watchName = "hubble.autoRefresh";
    bar.watchTip = "Auto-refresh every 3 seconds";
    bar.tickName = "hubble.refresh";
    bar.watch = {"\u23f5 Auto-Refresh", "Auto-refreshing Hubble flows every 3s",
                 "Auto-refresh stopped", 3000};
    bar.afterWatch = {clear};
    // The watch timer goes with the page, so a tick never reaches widgets that are gone; it
    // runs while another view is shown.
    ListBar top = listBar(ui, page, bar, [v] { v->load(); });
    v->ns = top.ns;

    QObject::connect(clear, &QPushButton::clicked, page, [v] { v->clear(); });
    QObject::connect(v->list, &QListWidget::currentItemChanged, page,
                     [v](QListWidgetItem* current) {
                         v->details->setPlainText(current != nullptr ? current->text() : QString());
                     });

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addLayout(top.row);
    layout->addWidget(v->list, 1);
    layout->addWidget(v->details);

    ui.hubbleRefresh = [v] { v->load(); };
    return page;
}

}  // namespace ui::hubble
