// The Operators view: custom resource definitions and their instances.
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
#include "ui/operators_text.h"
#include "ui/record_list.h"
#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

// Builds a page that shows custom resource definitions in a list beside a read-only details box.
// The load button reads them from the cluster, turns each into a row and hands the rows to a
// RecordList together with the current filter. Typing in the filter or calling ui.operatorsRefresh
// redraws the records already held, with no new cluster read. The handlers refer to ui by
// reference, so it must outlive the page.
QWidget* buildOperatorsView(uiState& ui) {
    auto* page = new QWidget;
    auto* load = new QPushButton("Load CRDs");
    load->setObjectName("operators.load");
    auto* filter = new QLineEdit;
    filter->setObjectName("operators.filter");
    filter->setPlaceholderText("Filter CRD name or group...");
    auto* exportJson = new QPushButton("Export JSON");
    exportJson->setObjectName("operators.export");
    auto* list = new QListWidget;
    list->setObjectName("operators.items");
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* details = new QPlainTextEdit;
    details->setObjectName("operators.details");
    details->setReadOnly(true);

    // The handlers and the refresh hook hold copies of this pointer, which keeps the records alive
    // after the function returns.
    auto crds = std::make_shared<RecordList<CRDRow>>(list, [](const CRDRow& c) {
        return ListRow{crdRow(c), ""};
    });
    // The filter text is read when keep is called and copied into the predicate, so each redraw
    // needs a fresh call.
    auto keep = [filter] {
        return [text = filter->text().toStdString()](const CRDRow& c) { return crdShown(c, text); };
    };
    auto showCount = [&ui, list] { ui.setStatus(fmt::format("Showing {} CRDs", list->count())); };
    auto redraw = [crds, keep, showCount] {
        crds->redraw(keep());
        showCount();
    };

    QObject::connect(load, &QPushButton::clicked, page, [&ui, crds, keep, showCount] {
        auto got =
            auditedRead(ui, "ui.operators.load", "CRD load failed", ui.app->KubeListCRDs(ui.ctx));
        // A failed read stops here, so the rows of the last load stay.
        if (!got) return;
        std::vector<CRDRow> rows;
        rows.reserve(got->size());
        for (const auto& crd : *got) rows.push_back(crdRowOf(crd));
        crds->setRecords(std::move(rows), keep());
        showCount();
    });
    QObject::connect(filter, &QLineEdit::textChanged, page, [redraw] { redraw(); });
    crds->onCurrent([details](const CRDRow& c) {
        details->setPlainText(QString::fromStdString(crdDetails(c)));
    });
    QObject::connect(exportJson, &QPushButton::clicked, page, [&ui, list] {
        copyToClipboard(exportListToJSON(list, "crds"));
        ui.setStatus("CRDs exported to clipboard");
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
    layout->addLayout(row);
    layout->addWidget(splitter, 1);

    // The hook reaches filter and list through raw pointers, so it must not run once the page is
    // deleted.
    ui.operatorsRefresh = redraw;
    return page;
}

}  // namespace ui
