// The RBAC view: role bindings with their rules.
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
#include "ui/rbac/rbac_text.h"
#include "ui/rbac/view_rbac.h"
#include "ui/state/ui_state.h"

namespace ui::rbac {

QWidget* buildRBACView(uiState& ui) {
    RecordPage p =
        buildRecordPage("rbac", "Load Bindings", "Filter subject, role, or namespace...");

    auto bindings =
        std::make_shared<RecordList<kube::RBACBinding>>(p.list, [](const kube::RBACBinding& b) {
            return ListRow{bindingRow(b), ""};
        });
    auto keep = [filter = p.filter] {
        return [text = filter->text().toStdString()](const kube::RBACBinding& b) {
            return bindingShown(b, text);
        };
    };
    auto showCount = [&ui, list = p.list] {
        ui.setStatus(fmt::format("Showing {} bindings", list->count()));
    };
    auto redraw = [bindings, keep, showCount] {
        bindings->redraw(keep());
        showCount();
    };

    QObject::connect(p.load, &QPushButton::clicked, p.page, [&ui, bindings, keep, showCount] {
        auto got = auditedRead(ui, "ui.rbac.load", "RBAC load failed",
                               ui.app->KubeListRBACBindings(ui.ctx));
        if (!got) return;
        sortBindings(*got);
        bindings->setRecords(std::move(*got), keep());
        showCount();
    });
    QObject::connect(p.filter, &QLineEdit::textChanged, p.page, [redraw] { redraw(); });
    bindings->onCurrent([details = p.details](const kube::RBACBinding& b) {
        details->setPlainText(QString::fromStdString(bindingDetails(b)));
    });
    QObject::connect(p.exportJson, &QPushButton::clicked, p.page, [&ui, list = p.list] {
        copyToClipboard(exportListToJSON(list, "rbac-bindings"));
        ui.setStatus("RBAC exported to clipboard");
    });

    ui.rbacRefresh = redraw;
    return p.page;
}

}  // namespace ui::rbac
