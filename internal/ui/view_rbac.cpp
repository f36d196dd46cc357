// The RBAC view: role bindings with their rules.
#include <memory>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

#include <fmt/format.h>

#include "core/app.h"
#include "ui/audited_read.h"
#include "ui/helpers.h"
#include "ui/rbac_text.h"
#include "ui/record_list.h"
#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildRBACView(uiState& ui) {
    auto* page = new QWidget;
    auto* load = new QPushButton("Load Bindings");
    load->setObjectName("rbac.load");
    auto* filter = new QLineEdit;
    filter->setObjectName("rbac.filter");
    filter->setPlaceholderText("Filter subject, role, or namespace...");
    auto* exportJson = new QPushButton("Export JSON");
    exportJson->setObjectName("rbac.export");
    auto* list = new QListWidget;
    list->setObjectName("rbac.items");
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* details = new QPlainTextEdit;
    details->setObjectName("rbac.details");
    details->setReadOnly(true);

    auto bindings =
        std::make_shared<RecordList<kube::RBACBinding>>(list, [](const kube::RBACBinding& b) {
            return ListRow{bindingRow(b), ""};
        });
    auto keep = [filter] {
        return [text = filter->text().toStdString()](const kube::RBACBinding& b) {
            return bindingShown(b, text);
        };
    };
    // Counts list items, not loaded records, so it must run after the redraw: with 40 bindings
    // loaded and 3 passing the filter, the status is "Showing 3 bindings".
    auto showCount = [&ui, list] {
        ui.setStatus(fmt::format("Showing {} bindings", list->count()));
    };
    auto redraw = [bindings, keep, showCount] {
        bindings->redraw(keep());
        showCount();
    };

    QObject::connect(load, &QPushButton::clicked, page, [&ui, bindings, keep, showCount] {
        auto got = auditedRead(ui, "ui.rbac.load", "RBAC load failed",
                               ui.app->KubeListRBACBindings(ui.ctx));
        if (!got) return;
        // Sorting happens in place and has to come before the move below, which gives the vector
        // away.
        sortBindings(*got);
        bindings->setRecords(std::move(*got), keep());
        showCount();
    });
    QObject::connect(filter, &QLineEdit::textChanged, page, [redraw] { redraw(); });
    // This callback captures only details; capturing bindings as well would make the RecordList
    // hold a pointer to itself and never be freed.
    bindings->onCurrent([details](const kube::RBACBinding& b) {
        details->setPlainText(QString::fromStdString(bindingDetails(b)));
    });
    QObject::connect(exportJson, &QPushButton::clicked, page, [&ui, list] {
        copyToClipboard(exportListToJSON(list, "rbac-bindings"));
        ui.setStatus("RBAC exported to clipboard");
    });

    auto* row = new QHBoxLayout;
    row->addWidget(load);
    row->addWidget(filter);
    row->addWidget(exportJson);
    row->addStretch(1);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(list);
    splitter->addWidget(details);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    // The widgets were created without a parent; adding the row and the splitter to the page's
    // layout puts them under page, which then deletes them.
    layout->addLayout(row);
    layout->addWidget(splitter, 1);

    ui.rbacRefresh = redraw;
    return page;
}

}  // namespace ui
