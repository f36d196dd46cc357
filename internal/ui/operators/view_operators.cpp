// The Operators view: custom resource definitions and their instances.
#include <memory>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "core/app.h"
#include "ui/common/audited_read.h"
#include "ui/common/record_page.h"
#include "ui/operators/operators_text.h"
#include "ui/operators/view_operators.h"
#include "ui/state/ui_state.h"

namespace ui::operators {

QWidget* buildOperatorsView(uiState& ui) {
    // The padded name column and a version and count of common length.
    CRDRow typical;
    typical.Versions = "v1alpha1";
    typical.InstanceCount = 10;
    RecordPage p =
        buildRecordPage("operators", "Load CRDs", "Filter CRD name or group...", crdRow(typical));
    auto crds = std::make_shared<RecordLoad<CRDRow>>(
        ui, p.list,
        [](const CRDRow& c) {
            return ListRow{crdRow(c), ""};
        },
        [filter = p.filter] {
            return [text = filter->text().toStdString()](const CRDRow& c) {
                return crdShown(c, text);
            };
        },
        "CRDs");

    QObject::connect(p.load, &QPushButton::clicked, p.page, [&ui, crds] {
        auto got =
            auditedRead(ui, "ui.operators.load", "CRD load failed", ui.app->KubeListCRDs(ui.ctx));
        std::optional<std::vector<CRDRow>> rows;
        if (got) {
            rows.emplace();
            rows->reserve(got->size());
            for (const auto& crd : *got) rows->push_back(crdRowOf(crd));
        }
        crds->loaded(std::move(rows));
    });
    QObject::connect(p.filter, &QLineEdit::textChanged, p.page, [crds] { crds->redraw(); });
    crds->onCurrent([details = p.details](const CRDRow& c) {
        details->setPlainText(QString::fromStdString(crdDetails(c)));
    });
    connectExport(ui, p.exportJson, p.list, "crds", "CRDs exported to clipboard");

    ui.operatorsRefresh = [crds] { crds->redraw(); };
    return p.page;
}

}  // namespace ui::operators
