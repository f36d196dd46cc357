// The Events view: the active cluster's events with a filter and auto-refresh.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/one_line_rows.h"
#include "ui/common/widget_rows.h"
#include "ui/events/event_filter.h"
#include "ui/events/view_events.h"
#include "ui/state/ui_state.h"

namespace ui::events {
namespace {

// EventsView holds the widgets the view's handlers share.
struct EventsView {
    uiState& ui;
    // The widget pointers stay null until buildEventsView fills them, and the handlers use them
    // without a check, so all must be set before a handler runs.
    QLineEdit* ns = nullptr;
    QComboBox* type = nullptr;
    QListWidget* list = nullptr;
    QPlainTextEdit* details = nullptr;

    explicit EventsView(uiState& state) : ui(state) {}

    void load() {
        const std::string namespaceText = trimmedText(ns);
        // Emptied before the request, so a failed load leaves an empty list rather than events of
        // another namespace.
        list->clear();
        details->clear();
        // The namespace travels inside the resource text: "default" gives "events:default", an
        // empty field gives "events:".
        auto lines = ui.app->KubeResourceEvents(ui.ctx, "events:" + namespaceText, "");
        if (!lines) {
            ui.setStatusErr("Events load failed", lines.error());
            return;
        }
        // The filter is read at load time, so a new choice in the type box takes effect with the
        // next refresh or tick.
        const std::string filter = type->currentText().toStdString();
        // Counts the rows kept, not the lines received: 10 lines with 3 warnings under "Warning"
        // report 3 events.
        int shown = 0;
        for (const auto& line : *lines) {
            if (!eventTypeMatches(line, filter)) continue;
            list->addItem(QString::fromStdString(line));
            ++shown;
        }
        ui.setStatus("Loaded " + std::to_string(shown) + " events");
    }

    // Empties the view without stopping auto-refresh, so a running watch fills the list again at
    // its next tick.
    void clear() {
        list->clear();
        details->clear();
        ui.setStatus("Events cleared");
    }
};

}  // namespace

QWidget* buildEventsView(uiState& ui) {
    auto* page = new QWidget;
    // The handlers share this state; it lives as long as the page.
    auto* v = ownedBy(page, new EventsView(ui));

    v->type = new QComboBox;
    v->type->setObjectName("events.type");
    v->type->addItems({"All", "Warning", "Normal"});
    // Must follow addItems, since the width is measured from the entries present now.
    fitItems(v->type);
    auto* clear = pushButton("Clear", "events.clear");
    v->list = new QListWidget;
    v->list->setObjectName("events.list");
    v->list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    setOneLineRows(v->list);
    v->details = readOnlyText("events.details");
    v->details->setMaximumHeight(180);

    ListBarSpec bar;
    bar.nsName = "events.namespace";
    bar.nsPlaceholder = "namespace (empty = all)";
    bar.fitNamespace = true;
    bar.afterNamespace = {new QLabel("Type"), v->type};
    bar.loadName = "events.refresh";
    bar.loadText = "Refresh";
    bar.watchName = bar.tickName = "events.autoRefresh";
    bar.watchTip = "Auto-refresh events every 3 seconds";
    // The 3000 replaces the default interval of 5000 and has to agree with the seconds named in
    // the tooltip and status text.
    bar.watch = {"\u23f5 Auto-Refresh", "Auto-refreshing events every 3s", "Auto-refresh stopped",
                 3000};
    bar.afterWatch = {clear};
    // The watch timer goes with the page, so a tick never reaches widgets that are gone; it
    // runs while another view is shown.
    ListBar top = listBar(ui, page, bar, [v] { v->load(); });
    // Setting the field after listBar is in time: the load callback holds v and reads ns only when
    // it runs.
    v->ns = top.ns;

    // Details follow the current row, even when several rows are selected.
    QObject::connect(v->list, &QListWidget::currentTextChanged, v->details,
                     [v](const QString& text) { v->details->setPlainText(text); });
    QObject::connect(clear, &QPushButton::clicked, page, [v] { v->clear(); });

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addLayout(top.row);
    layout->addWidget(v->list);
    layout->addWidget(v->details);

    // This callback holds v, so it may be called only while the page exists.
    ui.eventsRefresh = [v] { v->load(); };
    return page;
}

}  // namespace ui::events
