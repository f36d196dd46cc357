// The frame of the record views that load, filter and export one list (RBAC, Operators).
#include "ui/common/record_page.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/common/helpers.h"
#include "ui/state/ui_state.h"

namespace ui {

RecordPage buildRecordPage(const QString& prefix, const QString& loadText,
                           const QString& filterPlaceholder) {
    RecordPage p;
    p.page = new QWidget;
    p.load = new QPushButton(loadText);
    p.load->setObjectName(prefix + ".load");
    p.filter = new QLineEdit;
    p.filter->setObjectName(prefix + ".filter");
    p.filter->setPlaceholderText(filterPlaceholder);
    p.exportJson = new QPushButton("Export JSON");
    p.exportJson->setObjectName(prefix + ".export");
    p.list = new QListWidget;
    p.list->setObjectName(prefix + ".items");
    p.list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The rows are padded into columns, which line up only in a fixed-pitch font.
    p.list->setStyleSheet("font-family: monospace;");
    p.details = new QPlainTextEdit;
    p.details->setObjectName(prefix + ".details");
    p.details->setReadOnly(true);

    auto* row = new QHBoxLayout;
    row->addWidget(p.load);
    row->addWidget(p.filter);
    row->addWidget(p.exportJson);
    row->addStretch(1);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(p.list);
    splitter->addWidget(p.details);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(p.page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addLayout(row);
    layout->addWidget(splitter, 1);
    return p;
}

void showRowCount(uiState& ui, const QListWidget* list, const std::string& noun) {
    ui.setStatus("Showing " + std::to_string(list->count()) + " " + noun);
}

void connectExport(uiState& ui, QPushButton* button, QListWidget* list, const std::string& resource,
                   const std::string& text) {
    QObject::connect(button, &QPushButton::clicked, button, [&ui, list, resource, text] {
        copyToClipboard(exportListToJSON(list, resource));
        ui.setStatus(text);
    });
}

}  // namespace ui
