// The Operators view: custom resource definitions and their instances.
#include <memory>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "core/app.h"
#include "ui/common/audited_read.h"
#include "ui/common/helpers.h"
#include "ui/common/record_list.h"
#include "ui/common/record_page.h"
#include "ui/operators/operators_text.h"
#include "ui/operators/view_operators.h"
#include "ui/state/ui_state.h"

namespace ui::operators {
namespace {

// OperatorsView holds the filter, the list, the details box and the loaded definitions the
// view's handlers share.
struct OperatorsView {
    uiState& ui;
    QLineEdit* filter = nullptr;
    QListWidget* list = nullptr;
    QPlainTextEdit* details = nullptr;
    std::unique_ptr<RecordList<CRDRow>> crds;

    explicit OperatorsView(uiState& state) : ui(state) {}

    // keep reads the filter once per redraw.
    RecordList<CRDRow>::KeepFn keep() const {
        return [text = filter->text().toStdString()](const CRDRow& c) { return crdShown(c, text); };
    }

    // load keeps the definitions of a successful load; a failed one keeps the list as it was.
    void load() {
        auto got =
            auditedRead(ui, "ui.operators.load", "CRD load failed", ui.app->KubeListCRDs(ui.ctx));
        if (!got) return;
        std::vector<CRDRow> rows;
        rows.reserve(got->size());
        for (const auto& crd : *got) rows.push_back(crdRowOf(crd));
        crds->setRecords(std::move(rows), keep());
        showRowCount(ui, list, "CRDs");
    }

    void redraw() {
        crds->redraw(keep());
        showRowCount(ui, list, "CRDs");
    }

    // showDetails shows the definition of a new current row; no current row keeps the text.
    void showDetails(int row) {
        if (const CRDRow* c = crds->at(row)) details->setPlainText(qs(crdDetails(*c)));
    }

    void exportJson() { copyListJSON(ui, list, "crds", "CRDs exported to clipboard"); }
};

}  // namespace

QWidget* buildOperatorsView(uiState& ui) {
    // The padded name column and a version and count of common length.
    CRDRow typical;
    typical.Versions = "v1alpha1";
    typical.InstanceCount = 10;
    RecordPage p =
        buildRecordPage("operators", "Load CRDs", "Filter CRD name or group...", crdRow(typical));
    auto* v = ownedBy(p.page, new OperatorsView(ui));
    v->filter = p.filter;
    v->list = p.list;
    v->details = p.details;
    v->crds = std::make_unique<RecordList<CRDRow>>(p.list, [](const CRDRow& c) {
        return ListRow{crdRow(c), ""};
    });

    QObject::connect(p.load, &QPushButton::clicked, p.page, [v] { v->load(); });
    QObject::connect(p.filter, &QLineEdit::textChanged, p.page, [v] { v->redraw(); });
    QObject::connect(p.list, &QListWidget::currentRowChanged, p.page,
                     [v](int row) { v->showDetails(row); });
    QObject::connect(p.exportJson, &QPushButton::clicked, p.page, [v] { v->exportJson(); });

    ui.operatorsRefresh = [v] { v->redraw(); };
    return p.page;
}

}  // namespace ui::operators
