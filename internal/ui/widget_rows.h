// Small widget builders of the Helm and GitOps views: named buttons and fields, button rows,
// read-only text boxes and the Watch button with its timer.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

class QHBoxLayout;
class QLineEdit;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ui {

struct uiState;

// trimmedText is the field's text without white space at both ends.
std::string trimmedText(const QLineEdit* field);

// pushButton makes a button with an object name (for tests) and an optional tooltip.
QPushButton* pushButton(const std::string& text, const std::string& objectName,
                        const std::string& tooltip = "");

// lineEdit makes a named line edit with a text and an optional placeholder.
QLineEdit* lineEdit(const std::string& objectName, const std::string& text,
                    const std::string& placeholder = "");

// readOnlyText makes a named read-only plain-text box.
QPlainTextEdit* readOnlyText(const std::string& objectName);

// buttonRow lays the widgets side by side, closed by a stretch of factor 1 unless stretch is off.
QHBoxLayout* buttonRow(std::initializer_list<QWidget*> widgets, bool stretch = true);

// WatchTexts are the idle button text and the status texts of starting and stopping.
struct WatchTexts {
    std::string idle;
    std::string started;
    std::string stopped;
};

// installWatch gives the checkable button a stopped 5000 ms timer without parent (deleted with
// owner), registered as tick name: checking starts it ("⏹ Stop", started text), unchecking
// stops it (idle text, stopped text).
void installWatch(uiState& ui, QObject* owner, QPushButton* button, const std::string& name,
                  const WatchTexts& texts, std::function<void()> tick);

}  // namespace ui
