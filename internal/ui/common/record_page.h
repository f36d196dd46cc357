// The frame of the record views that load, filter and export one list (RBAC, Operators).
#pragma once

#include <QString>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ui {

// RecordPage is a row of a load button, a filter field and "Export JSON" over a splitter with
// the list (single selection, fixed-pitch font for padded columns) and a read-only details box.
struct RecordPage {
    QWidget* page = nullptr;
    QPushButton* load = nullptr;
    QLineEdit* filter = nullptr;
    QPushButton* exportJson = nullptr;
    QListWidget* list = nullptr;
    QPlainTextEdit* details = nullptr;
};

// buildRecordPage builds the frame; objectNames are prefix + ".load", ".filter", ".export",
// ".items" and ".details".
RecordPage buildRecordPage(const QString& prefix, const QString& loadText,
                           const QString& filterPlaceholder);

}  // namespace ui
