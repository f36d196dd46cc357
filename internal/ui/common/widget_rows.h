// Small widget builders the views share: named buttons and fields, button rows,
// read-only text boxes and the Watch button with its timer.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class QBoxLayout;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QTimer;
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

// fitPlaceholder keeps a field at least as wide as its placeholder, so a field beside a stretch
// shows the whole hint.
void fitPlaceholder(QLineEdit* field);

// growField keeps the field at least as wide as its placeholder and gives it four fifths of the
// room its row leaves (stretch 4 against the row's closing stretch of 1): a path or address field
// widens with the window while the buttons after it stay beside it.
void growField(QBoxLayout* row, QLineEdit* field);

// fitItems keeps a box at least as wide as its widest entry and its arrow: under a style sheet
// Qt's own size leaves out the arrow, which then covers the end of the widest entry.
void fitItems(QComboBox* box);

// readOnlyText makes a named read-only plain-text box.
QPlainTextEdit* readOnlyText(const std::string& objectName);

// buttonRow lays the widgets side by side, closed by a stretch of factor 1 unless stretch is off.
QHBoxLayout* buttonRow(std::initializer_list<QWidget*> widgets, bool stretch = true);

// buttonRowWidget is a plain widget carrying buttonRow(widgets) without margins, for a form row
// or a layout that takes widgets.
QWidget* buttonRowWidget(std::initializer_list<QWidget*> widgets);

// WatchTexts are the idle button text, the status texts of starting and stopping, and the
// timer's interval. startedNow, when set, makes the start text at the moment of the click.
struct WatchTexts {
    std::string idle;
    std::string started;
    std::string stopped;
    int intervalMs = 5000;
    std::function<std::string()> startedNow = {};
};

// installWatch gives the checkable button a stopped repeating timer without parent (deleted
// with owner), registered as tick name: checking starts it (by a click, a key or an
// accessibility action alike) ("⏹ Stop", start text), unchecking
// stops it (idle text, stop text). It keeps running while another view is shown. A tick whose
// call failed for want of an answer (the server silent or unreachable) unchecks the button and
// shows "watch stopped: <error>". Returns the timer.
QTimer* installWatch(uiState& ui, QObject* owner, QPushButton* button, const std::string& name,
                     WatchTexts texts, std::function<void()> tick);

// ListBarSpec describes the row above a list that a namespace field loads: the field's object
// name, text and placeholder (widened to show it whole with fitNamespace), the view's own
// widgets after the field, the load button, the checkable watch button with its tick name and
// texts, and widgets after it.
struct ListBarSpec {
    std::string nsName, nsText, nsPlaceholder;
    bool fitNamespace = false;
    std::vector<QWidget*> afterNamespace;
    std::string loadName, loadText, loadTip;
    std::string watchName, watchTip, tickName;
    WatchTexts watch;
    std::vector<QWidget*> afterWatch;
};

// ListBar is the built row and its namespace field and buttons.
struct ListBar {
    QHBoxLayout* row = nullptr;
    QLineEdit* ns = nullptr;
    QPushButton* load = nullptr;
    QPushButton* watch = nullptr;
};

// listBar builds "Namespace", the field, the spec's widgets, the load button and the watch
// button side by side, closed by a stretch; the load button and every watch tick call load.
ListBar listBar(uiState& ui, QObject* owner, const ListBarSpec& spec, std::function<void()> load);

}  // namespace ui
