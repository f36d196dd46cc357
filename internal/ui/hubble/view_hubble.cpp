// The Hubble view: network flows with verdicts and a summary.
#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <fmt/format.h>

#include "core/app.h"
#include "ui/common/record_list.h"
#include "ui/common/widget_rows.h"
#include "ui/hubble/hubble_text.h"
#include "ui/hubble/view_hubble.h"
#include "ui/state/ui_state.h"

namespace ui::hubble {

QWidget* buildHubbleView(uiState& ui) {
    auto* page = new QWidget;
    auto* ns = new QLineEdit;
    ns->setObjectName("hubble.namespace");
    ns->setPlaceholderText("namespace (empty = all)");
    fitPlaceholder(ns);
    auto* limit = new QLineEdit("100");
    limit->setObjectName("hubble.limit");
    limit->setMaximumWidth(80);
    auto* refresh = new QPushButton("Refresh");
    refresh->setObjectName("hubble.refresh");
    auto* autoRefresh = new QPushButton("⏵ Auto-Refresh");
    autoRefresh->setObjectName("hubble.autoRefresh");
    autoRefresh->setToolTip("Auto-refresh every 3 seconds");
    autoRefresh->setCheckable(true);
    auto* clear = new QPushButton("Clear");
    clear->setObjectName("hubble.clear");
    auto* list = new QListWidget;
    list->setObjectName("hubble.items");
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* details = new QPlainTextEdit;
    details->setObjectName("hubble.details");
    details->setReadOnly(true);
    details->setMaximumHeight(120);

    auto flows =
        std::make_shared<RecordList<kube::HubbleFlow>>(list, [](const kube::HubbleFlow& f) {
            return ListRow{flowRow(f), ""};
        });

    auto loadFlows = [&ui, ns, limit, details, flows] {
        std::string namespaceText = trimmedText(ns);
        std::int64_t n = hubbleLimit(limit->text().toStdString());
        flows->setRecords({});
        details->clear();
        auto got = ui.app->KubeHubbleFlows(ui.ctx, namespaceText, n);
        if (!got) {
            ui.setStatusErr("Hubble flows failed", got.error());
            return;
        }
        std::size_t count = got->size();
        flows->setRecords(std::move(*got));
        ui.setStatus(fmt::format("Loaded {} Hubble flows", count));
    };

    QObject::connect(refresh, &QPushButton::clicked, page, loadFlows);
    QObject::connect(clear, &QPushButton::clicked, page, [&ui, flows, details] {
        flows->setRecords({});
        details->clear();
        ui.setStatus("Flows cleared");
    });
    QObject::connect(list, &QListWidget::currentItemChanged, page,
                     [details](QListWidgetItem* current) {
                         details->setPlainText(current != nullptr ? current->text() : QString());
                     });
    // Deleted with the page, so a tick never reaches widgets that are gone; it runs while
    // another view is shown.
    installWatch(ui, page, autoRefresh, "hubble.refresh",
                 {"\u23f5 Auto-Refresh", "Auto-refreshing Hubble flows every 3s",
                  "Auto-refresh stopped", 3000},
                 loadFlows);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Namespace"));
    row->addWidget(ns);
    row->addWidget(new QLabel("Limit"));
    row->addWidget(limit);
    row->addWidget(refresh);
    row->addWidget(autoRefresh);
    row->addWidget(clear);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addLayout(row);
    layout->addWidget(list, 1);
    layout->addWidget(details);

    ui.hubbleRefresh = loadFlows;
    return page;
}

}  // namespace ui::hubble
