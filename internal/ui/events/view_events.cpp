// The Events view: the active cluster's events with a filter and auto-refresh.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "core/app.h"
#include "ui/common/widget_rows.h"
#include "ui/events/event_filter.h"
#include "ui/events/view_events.h"
#include "ui/state/ui_state.h"

namespace ui::events {

QWidget* buildEventsView(uiState& ui) {
    auto* page = new QWidget;

    auto* ns = new QLineEdit;
    ns->setObjectName("events.namespace");
    ns->setPlaceholderText("namespace (empty = all)");
    fitPlaceholder(ns);
    auto* type = new QComboBox;
    type->setObjectName("events.type");
    type->addItems({"All", "Warning", "Normal"});
    fitItems(type);
    auto* refresh = new QPushButton("Refresh");
    refresh->setObjectName("events.refresh");
    auto* autoRefresh = new QPushButton("⏵ Auto-Refresh");
    autoRefresh->setObjectName("events.autoRefresh");
    autoRefresh->setCheckable(true);
    autoRefresh->setToolTip("Auto-refresh events every 3 seconds");
    auto* clear = new QPushButton("Clear");
    clear->setObjectName("events.clear");
    auto* list = new QListWidget;
    list->setObjectName("events.list");
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* details = new QPlainTextEdit;
    details->setObjectName("events.details");
    details->setReadOnly(true);
    details->setMaximumHeight(180);

    uiState* self = &ui;
    auto load = [self, ns, type, list, details] {
        const std::string namespaceText = trimmedText(ns);
        list->clear();
        details->clear();
        auto lines = self->app->KubeResourceEvents(self->ctx, "events:" + namespaceText, "");
        if (!lines) {
            self->setStatusErr("Events load failed", lines.error());
            return;
        }
        const std::string filter = type->currentText().toStdString();
        int shown = 0;
        for (const auto& line : *lines) {
            if (!eventTypeMatches(line, filter)) continue;
            list->addItem(QString::fromStdString(line));
            ++shown;
        }
        self->setStatus("Loaded " + std::to_string(shown) + " events");
    };

    QObject::connect(list, &QListWidget::currentTextChanged, details,
                     [details](const QString& text) { details->setPlainText(text); });
    QObject::connect(refresh, &QPushButton::clicked, page, load);
    QObject::connect(clear, &QPushButton::clicked, page, [self, list, details] {
        list->clear();
        details->clear();
        self->setStatus("Events cleared");
    });
    // Deleted with the page, so a tick never reaches widgets that are gone; it runs while
    // another view is shown.
    installWatch(
        ui, page, autoRefresh, "events.autoRefresh",
        {"\u23f5 Auto-Refresh", "Auto-refreshing events every 3s", "Auto-refresh stopped", 3000},
        load);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Namespace"));
    row->addWidget(ns);
    row->addWidget(new QLabel("Type"));
    row->addWidget(type);
    row->addWidget(refresh);
    row->addWidget(autoRefresh);
    row->addWidget(clear);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(list);
    layout->addWidget(details);

    ui.eventsRefresh = load;
    return page;
}

}  // namespace ui::events
