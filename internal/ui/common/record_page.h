// The frame of the record views that load, filter and export one list (RBAC, Operators), the
// list's start width beside its details, and the count and export they share with Insights.
#pragma once

#include <string>

#include <QString>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QWidget;

namespace ui {

// RecordPage is a row of a load button, a filter field and "Export JSON" over a splitter with
// the list (single selection, fixed-pitch font for padded columns) and a read-only details box.
// The list starts as wide as a typical row (at most three quarters of the splitter) and the
// details box takes the rest; both keep that share when the window is resized, and the handle
// still moves freely.
struct RecordPage {
    QWidget* page = nullptr;
    QPushButton* load = nullptr;
    QLineEdit* filter = nullptr;
    QPushButton* exportJson = nullptr;
    QListWidget* list = nullptr;
    QPlainTextEdit* details = nullptr;
};

// buildRecordPage builds the frame, sizing the list for typicalRow; objectNames are prefix +
// ".load", ".filter", ".export", ".items", ".details" and ".splitter".
RecordPage buildRecordPage(const QString& prefix, const QString& loadText,
                           const QString& filterPlaceholder, const std::string& typicalRow);

// startListAtRow makes the two-child splitter give its first child, list, the width that shows
// typicalRow whole in the list's font (at most three quarters of the splitter) when it first has
// a width, and the second child the rest; equal stretch factors keep that share on resizes.
void startListAtRow(QSplitter* splitter, const QListWidget* list, const std::string& typicalRow);

struct uiState;

// showRowCount shows "Showing <rows of list> <noun>".
void showRowCount(uiState& ui, const QListWidget* list, const std::string& noun);

// copyListJSON copies the list's JSON export for resource to the clipboard and shows text.
void copyListJSON(uiState& ui, const QListWidget* list, const std::string& resource,
                  const std::string& text);

}  // namespace ui
