// The RBAC view: role bindings with their rules.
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
#include "ui/rbac/rbac_text.h"
#include "ui/rbac/view_rbac.h"
#include "ui/state/ui_state.h"

namespace ui::rbac {
namespace {

// RBACView holds the filter, the list, the details box and the loaded bindings the view's
// handlers share.
struct RBACView {
    uiState& ui;
    QLineEdit* filter = nullptr;
    QListWidget* list = nullptr;
    QPlainTextEdit* details = nullptr;
    std::unique_ptr<RecordList<kube::RBACBinding>> bindings;

    explicit RBACView(uiState& state) : ui(state) {}

    // keep reads the filter once per redraw.
    RecordList<kube::RBACBinding>::KeepFn keep() const {
        return [text = filter->text().toStdString()](const kube::RBACBinding& b) {
            return bindingShown(b, text);
        };
    }

    // load keeps the bindings of a successful load; a failed one keeps the list as it was.
    void load() {
        auto got = auditedRead(ui, "ui.rbac.load", "RBAC load failed",
                               ui.app->KubeListRBACBindings(ui.ctx));
        if (!got) return;
        sortBindings(*got);
        bindings->setRecords(std::move(*got), keep());
        showRowCount(ui, list, "bindings");
    }

    void redraw() {
        bindings->redraw(keep());
        showRowCount(ui, list, "bindings");
    }

    // showDetails shows the binding of a new current row; no current row keeps the text.
    void showDetails(int row) {
        if (const kube::RBACBinding* b = bindings->at(row))
            details->setPlainText(qs(bindingDetails(*b)));
    }

    void exportJson() { copyListJSON(ui, list, "rbac-bindings", "RBAC exported to clipboard"); }
};

}  // namespace

QWidget* buildRBACView(uiState& ui) {
    // The padded columns and a role name of common length, as a built-in cluster role has.
    kube::RBACBinding typical;
    typical.RoleKind = "ClusterRole";
    typical.RoleName = "cluster-admin";
    RecordPage p = buildRecordPage("rbac", "Load Bindings", "Filter subject, role, or namespace...",
                                   bindingRow(typical));
    auto* v = ownedBy(p.page, new RBACView(ui));
    v->filter = p.filter;
    v->list = p.list;
    v->details = p.details;
    v->bindings =
        std::make_unique<RecordList<kube::RBACBinding>>(p.list, [](const kube::RBACBinding& b) {
            return ListRow{bindingRow(b), ""};
        });

    QObject::connect(p.load, &QPushButton::clicked, p.page, [v] { v->load(); });
    QObject::connect(p.filter, &QLineEdit::textChanged, p.page, [v] { v->redraw(); });
    QObject::connect(p.list, &QListWidget::currentRowChanged, p.page,
                     [v](int row) { v->showDetails(row); });
    QObject::connect(p.exportJson, &QPushButton::clicked, p.page, [v] { v->exportJson(); });

    ui.rbacRefresh = [v] { v->redraw(); };
    return p.page;
}

}  // namespace ui::rbac
