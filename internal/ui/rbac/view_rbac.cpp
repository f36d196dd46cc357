// The RBAC view: role bindings with their rules.
#include <memory>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "core/app.h"
#include "ui/common/audited_read.h"
#include "ui/common/record_page.h"
#include "ui/rbac/rbac_text.h"
#include "ui/rbac/view_rbac.h"
#include "ui/state/ui_state.h"

namespace ui::rbac {

QWidget* buildRBACView(uiState& ui) {
    // The padded columns and a role name of common length, as a built-in cluster role has.
    kube::RBACBinding typical;
    typical.RoleKind = "ClusterRole";
    typical.RoleName = "cluster-admin";
    RecordPage p = buildRecordPage("rbac", "Load Bindings", "Filter subject, role, or namespace...",
                                   bindingRow(typical));
    auto bindings = std::make_shared<RecordLoad<kube::RBACBinding>>(
        ui, p.list,
        [](const kube::RBACBinding& b) {
            return ListRow{bindingRow(b), ""};
        },
        [filter = p.filter] {
            return [text = filter->text().toStdString()](const kube::RBACBinding& b) {
                return bindingShown(b, text);
            };
        },
        "bindings");

    QObject::connect(p.load, &QPushButton::clicked, p.page, [&ui, bindings] {
        auto got = auditedRead(ui, "ui.rbac.load", "RBAC load failed",
                               ui.app->KubeListRBACBindings(ui.ctx));
        if (got) sortBindings(*got);
        bindings->loaded(std::move(got));
    });
    QObject::connect(p.filter, &QLineEdit::textChanged, p.page, [bindings] { bindings->redraw(); });
    bindings->onCurrent([details = p.details](const kube::RBACBinding& b) {
        details->setPlainText(QString::fromStdString(bindingDetails(b)));
    });
    connectExport(ui, p.exportJson, p.list, "rbac-bindings", "RBAC exported to clipboard");

    ui.rbacRefresh = [bindings] { bindings->redraw(); };
    return p.page;
}

}  // namespace ui::rbac
