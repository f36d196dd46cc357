// The Operators view: custom resource definitions and their instances.
#include <memory>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <fmt/format.h>

#include "core/app.h"
#include "ui/common/audited_read.h"
#include "ui/common/helpers.h"
#include "ui/common/record_list.h"
#include "ui/common/record_page.h"
#include "ui/operators/operators_text.h"
#include "ui/operators/view_operators.h"
#include "ui/state/ui_state.h"

namespace ui::operators {

QWidget* buildOperatorsView(uiState& ui) {
    RecordPage p = buildRecordPage("operators", "Load CRDs", "Filter CRD name or group...");

    auto crds = std::make_shared<RecordList<CRDRow>>(p.list, [](const CRDRow& c) {
        return ListRow{crdRow(c), ""};
    });
    auto keep = [filter = p.filter] {
        return [text = filter->text().toStdString()](const CRDRow& c) { return crdShown(c, text); };
    };
    auto showCount = [&ui, list = p.list] {
        ui.setStatus(fmt::format("Showing {} CRDs", list->count()));
    };
    auto redraw = [crds, keep, showCount] {
        crds->redraw(keep());
        showCount();
    };

    QObject::connect(p.load, &QPushButton::clicked, p.page, [&ui, crds, keep, showCount] {
        auto got =
            auditedRead(ui, "ui.operators.load", "CRD load failed", ui.app->KubeListCRDs(ui.ctx));
        if (!got) return;
        std::vector<CRDRow> rows;
        rows.reserve(got->size());
        for (const auto& crd : *got) rows.push_back(crdRowOf(crd));
        crds->setRecords(std::move(rows), keep());
        showCount();
    });
    QObject::connect(p.filter, &QLineEdit::textChanged, p.page, [redraw] { redraw(); });
    crds->onCurrent([details = p.details](const CRDRow& c) {
        details->setPlainText(QString::fromStdString(crdDetails(c)));
    });
    QObject::connect(p.exportJson, &QPushButton::clicked, p.page, [&ui, list = p.list] {
        copyToClipboard(exportListToJSON(list, "crds"));
        ui.setStatus("CRDs exported to clipboard");
    });

    ui.operatorsRefresh = redraw;
    return p.page;
}

}  // namespace ui::operators
