// The config-map and secret data editor dialog. Each value cell keeps the loaded bytes and an
// edited flag as item data, so masks and binary placeholders never become values.
#include "ui/workloads/configmap_editor_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/modeless_dialog.h"
#include "ui/state/ui_state.h"
#include "ui/workloads/resource_data_model.h"

namespace ui::workloads {

namespace {

// Opens a modeless two-column table for the keys and values of one resource and writes the result
// back on request. The data is loaded before a dialog exists, then each entry becomes a row whose
// value cell carries its original bytes and an edited flag under these two item roles. User edits
// set the flag through itemChanged, while the filling switch hides the program's own writes from
// that handler. Showing or hiding secret values rebuilds the value cells, and applying collects
// the rows into a map for the update call.
constexpr int kOriginalRole = Qt::UserRole;
constexpr int kEditedRole = Qt::UserRole + 1;

// Editor holds the dialog's table and what it edits; the dialog owns it.
struct Editor {
    uiState& ui;
    // These are copies because the dialog stays open after openResourceDataEditor has returned and
    // its arguments may be gone.
    std::string resource, name, type;
    bool hidden = false;
    QDialog* dialog = nullptr;
    QTableWidget* table = nullptr;
    bool filling = false;  // set while the program writes cells, so only user edits count

    void setValueCell(int row, const std::string& original) {
        filling = true;
        auto* item = new QTableWidgetItem(qs(valueCellText(original, hidden)));
        // A byte array keeps zero bytes and invalid UTF-8 intact, which a trip through the cell's
        // text would not.
        item->setData(kOriginalRole, QByteArray::fromStdString(original));
        item->setData(kEditedRole, false);
        // Bytes that are not text cannot be edited in a cell; they are written back as loaded.
        if (isBinaryValue(original)) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        // The table takes ownership and deletes the item that was in this cell, so its old edited
        // flag goes too.
        table->setItem(row, 1, item);
        filling = false;
    }

    void appendRow(const std::string& key, const std::string& value) {
        int row = table->rowCount();
        filling = true;
        table->insertRow(row);
        table->setItem(row, 0, new QTableWidgetItem(qs(key)));
        filling = false;
        // Called after filling is cleared, since setValueCell sets and clears the switch itself.
        setValueCell(row, value);
    }

    std::vector<DataRow> rows() const {
        std::vector<DataRow> out;
        for (int r = 0; r < table->rowCount(); ++r) {
            DataRow row;
            if (auto* k = table->item(r, 0)) row.key = k->text().toStdString();
            if (auto* v = table->item(r, 1)) {
                row.original = v->data(kOriginalRole).toByteArray().toStdString();
                row.edited = v->data(kEditedRole).toBool();
                row.text = v->text().toStdString();
            }
            out.push_back(std::move(row));
        }
        return out;
    }

    void onItemChanged(QTableWidgetItem* item) {
        // Key edits need no flag because rows() reads the key text directly. A value cell is
        // flagged once, and later edits are picked up from its text.
        if (filling || item->column() != 1 || item->data(kEditedRole).toBool()) return;
        // Writing the flag raises itemChanged again; the switch makes that nested call return at
        // once.
        filling = true;
        item->setData(kEditedRole, true);
        filling = false;
    }

    // toggle keeps every row (removed rows stay removed, renamed keys stay renamed), carries the
    // edited texts over and redraws the value cells under the new display state.
    void toggle(bool show) {
        // The rows must be read before any cell is rebuilt, because setValueCell clears the edited
        // flag. If "a" was edited to "b", carryOver makes "b" the original, and the new cell
        // starts from it as unedited.
        auto current = rows();
        carryOver(current);
        hidden = !show;
        for (int r = 0; r < table->rowCount(); ++r) setValueCell(r, current[r].original);
    }

    void removeRow() {
        int row = table->currentRow();
        // currentRow is -1 when no cell is current, for example in an empty table.
        if (row < 0) {
            ui.setStatus("Select a row to remove");
            return;
        }
        table->removeRow(row);
    }

    void apply() {
        auto data = buildDataMap(rows());
        auto st = ui.app->KubeUpdateResourceData(ui.ctx, resource, name, data);
        // On failure the dialog stays open with its edits, so the user can try again.
        if (!st) {
            ui.setStatusErr("Update failed", st.error());
            ui.critical("Update Failed", "Failed to update " + type + ":\n" + st.error().text());
            return;
        }
        ui.recordAudit("ui.kube.update-data", type + "/" + name, base::ok());
        ui.setStatus(type + "/" + name + " updated");
        // Closing comes last because the dialog owns this Editor.
        dialog->close();
    }
};

}  // namespace

void openResourceDataEditor(uiState& ui, const std::string& resource, const std::string& name,
                            bool isSecret) {
    auto data = ui.app->KubeGetResourceData(ui.ctx, resource, name);
    if (!data) {
        ui.setStatusErr("Failed to load resource data", data.error());
        return;
    }
    QDialog* dialog = newModelessDialog(
        ui, "dataEditor", qs((isSecret ? "Edit Secret: " : "Edit ConfigMap: ") + name), 600, 400);
    // type is the part of resource before the first colon: "secret:x" gives "secret", and a name
    // without a colon is kept whole.
    auto* e =
        ownedBy(dialog, new Editor{ui, resource, name, resource.substr(0, resource.find(':'))});
    // Must be set before the rows are added, since it decides how each value cell is displayed. It
    // also matches the "Show values" box, which starts unchecked.
    e->hidden = isSecret;
    e->dialog = dialog;
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    e->table = new QTableWidget(0, 2);
    e->table->setObjectName("dataEditor.table");
    e->table->setHorizontalHeaderLabels({"Key", "Value"});
    e->table->setColumnWidth(0, 200);
    e->table->setColumnWidth(1, 350);
    for (const auto& [k, v] : *data) e->appendRow(k, v);
    layout->addWidget(e->table);
    // With dialog as context, the connection ends when the dialog is destroyed, so the raw pointer
    // e is not used after that.
    QObject::connect(e->table, &QTableWidget::itemChanged, dialog,
                     [e](QTableWidgetItem* item) { e->onItemChanged(item); });

    if (isSecret) {
        auto* show = new QCheckBox("Show values");
        layout->addWidget(show);
        QObject::connect(show, &QCheckBox::toggled, dialog, [e](bool on) { e->toggle(on); });
    }

    auto* row = new QHBoxLayout;
    auto* add = new QPushButton("Add Row");
    auto* remove = new QPushButton("Remove Row");
    auto* cancel = new QPushButton("Cancel");
    auto* applyButton = new QPushButton("Apply Changes");
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(applyButton);
    layout->addLayout(row);
    QObject::connect(add, &QPushButton::clicked, dialog, [e] { e->appendRow("", ""); });
    QObject::connect(remove, &QPushButton::clicked, dialog, [e] { e->removeRow(); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    QObject::connect(applyButton, &QPushButton::clicked, dialog, [e] { e->apply(); });
    // show() returns at once, and the work continues in the handlers connected above.
    dialog->show();
}

}  // namespace ui::workloads
