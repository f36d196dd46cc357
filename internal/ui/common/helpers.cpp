// UI helpers every view uses: state owned by a page, the Operations hand-off, clipboard, list
// exports, saving text, names of list items, status colours, the destructive mark and input
// checks.
#include "ui/common/helpers.h"

#include <fmt/format.h>
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <limits>

#include "base/json.h"
#include "base/pathutil.h"
#include "base/textfmt.h"
#include "core/app.h"
#include "ui/state/theme.h"
#include "ui/state/ui_state.h"
#include "ui/state/views.h"

namespace ui {

namespace {

// Carries text between the views' lists and the places it is shown or kept: the Operations output,
// the status bar, the clipboard and export files. Results and failures pass through a few
// functions that fill the output and set the status, and a success also switches the view. List
// functions read names from the items' displayed text, where a bracketed suffix may follow the
// name. The port and range checks both rest on parseInt, which reads only a leading number.
std::string itemText(const QListWidgetItem* item) {
    return item->text().toStdString();
}

}  // namespace

// The signal comes from the QObject destructor, when the derived parts of owner are already gone,
// so fn must not use owner as a widget or other derived type.
void runWhenDestroyed(QObject* owner, std::function<void()> fn) {
    QObject::connect(owner, &QObject::destroyed, std::move(fn));
}

void showOperationsSubView(uiState& ui, int n) {
    showView(ui, View::Operations);
    // The selector's own change handler switches the page and records the sub-view.
    if (ui.opsSelector) ui.opsSelector->setCurrentIndex(n);
}

void setOpsText(uiState& ui, const std::string& text) {
    if (ui.opsOutput != nullptr) ui.opsOutput->setPlainText(QString::fromStdString(text));
}

void showInOperations(uiState& ui, const std::string& text, const std::string& status) {
    setOpsText(ui, text);
    showOperationsSubView(ui, 0);
    // The status is set last, so it replaces any status the change of view may have set.
    ui.setStatus(status);
}

void showOperationsFailure(uiState& ui, const std::string& failedStatus,
                           const std::string& outputPrefix, const base::Error& err) {
    ui.setStatusErr(failedStatus, err);
    setOpsText(ui, outputPrefix + err.text());
}

void showDescribed(uiState& ui, const base::Result<std::string>& text,
                   const std::string& failedStatus, const std::string& okStatus) {
    if (!text) return showOperationsFailure(ui, failedStatus, "Describe failed: ", text.error());
    showInOperations(ui, *text, okStatus);
}

// The names are described one after another on the calling thread, and a failure becomes that
// name's text, so the rest still follow. No names give an empty string.
std::string describeEach(uiState& ui, const std::string& address, const std::string& type,
                         const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        auto text = ui.app->KubeDescribeResource(ui.ctx, address, names[i]);
        if (i > 0) out += "\n\n";
        out += "--- " + type + "/" + names[i] + " ---\n" +
               (text ? *text : "Describe failed: " + text.error().text());
    }
    return out;
}

void showEventLines(uiState& ui, const base::Result<std::vector<std::string>>& lines) {
    if (!lines)
        return showOperationsFailure(ui, "Events fetch failed", "Events failed: ", lines.error());
    // An empty list is a success: it clears the output and reads "Loaded 0 events".
    showInOperations(ui, base::join(*lines, "\n"), fmt::format("Loaded {} events", lines->size()));
}

void copyToClipboard(const std::string& text) {
    if (QClipboard* cb = QGuiApplication::clipboard()) cb->setText(QString::fromStdString(text));
}

std::string exportListToJSON(const QListWidget* list, const std::string& resource) {
    base::json::array items;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        // Rows hidden by a filter are left out, so the export matches what the user sees.
        if (item->isHidden()) continue;
        base::json::object rec;
        rec["name"] = rawItemName(item);
        rec["display"] = itemText(item);
        items.push_back(std::move(rec));
    }
    base::json::object out;
    out["items"] = std::move(items);
    out["resource"] = resource;
    return base::writeJson(out, base::JsonIndent::TwoSpaces);
}

std::string exportListToCSV(const QListWidget* list) {
    std::string out = "name,display";
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        if (item->isHidden()) continue;
        // The line break comes before each row, so the text has no final newline, and a list
        // without visible items gives the header alone.
        out += "\n" + base::quote(rawItemName(item)) + "," + base::quote(itemText(item));
    }
    return out;
}

bool saveTextToFile(uiState& ui, QWidget* parent, const std::string& text,
                    const std::string& suggestedName) {
    std::string path = ui.chooseSaveFile(parent, "Save Output", suggestedName);
    // An empty path is a cancelled dialog, so no error is shown.
    if (path.empty()) return false;
    // The real dialog adds the suffix itself; this holds for a dialog that does not.
    if (base::extensionOf(path).empty()) path += "." + bareNameSuffix(suggestedName);
    // 0600 (in WriteExportFile): the output can hold machine configurations and secret values.
    if (auto st = ui.app->WriteExportFile(path, text); !st) {
        ui.critical("Save Failed", "Could not save file:\n" + st.error().text());
        return false;
    }
    return true;
}

std::string rawItemName(const QListWidgetItem* item) {
    std::string text(base::trimSpace(itemText(item)));
    // The marker counts only after the first character, so a name is never cut to nothing.
    auto at = text.size() > 1 ? text.find("  [", 1) : std::string::npos;
    // After the trim, "web-0  [Running]" has its marker at 5 and gives "web-0". With three blanks
    // the match starts at the second, so the cut text still ends in one blank, which the trim
    // below removes.
    if (at == std::string::npos) return text;
    return std::string(base::trimSpace(text.substr(0, at)));
}

std::string selectedItemName(const QListWidget* list) {
    // Qt keeps the current item apart from the selection, so this can differ from what
    // selectedItemNames returns.
    const QListWidgetItem* item = list->currentItem();
    if (!item) return "";
    return std::string(base::trimSpace(itemText(item)));
}

std::vector<std::string> selectedItemNames(const QListWidget* list) {
    std::vector<std::string> out;
    for (const QListWidgetItem* item : list->selectedItems()) {
        if (item->isHidden()) continue;
        out.push_back(rawItemName(item));
    }
    return out;
}

void setItemStatusColor(QListWidgetItem* item, const std::string& status) {
    // Built once, at the first call. Green is for healthy words, red for failures, amber for
    // states in passing and grey for Unknown. A word not listed leaves the item with the colour it
    // had.
    static const struct {
        const char* word;
        QColor colour;
    } table[] = {
        {"Bound", QColor(34, 197, 94)},
        {"Ready", QColor(34, 197, 94)},
        {"Active", QColor(34, 197, 94)},
        {"Running", QColor(34, 197, 94)},
        {"Succeeded", QColor(34, 197, 94)},
        {"Error", QColor(239, 68, 68)},
        {"Failed", QColor(239, 68, 68)},
        {"NotReady", QColor(239, 68, 68)},
        {"CrashLoopBackOff", QColor(239, 68, 68)},
        {"Pending", QColor(234, 179, 8)},
        {"Terminating", QColor(234, 179, 8)},
        {"ContainerCreating", QColor(234, 179, 8)},
        {"Unknown", QColor(156, 163, 175)},
    };
    for (const auto& row : table) {
        if (status == row.word) {
            item->setForeground(row.colour);
            return;
        }
    }
}

void markDestructive(QPushButton* button) {
    // The property first: setting the sheet re-polishes the button, and the dark sheet's
    // selectors are matched at a polish, also for a button already drawn.
    button->setProperty(kDestructiveProperty, true);
    // This replaces any style sheet the button had of its own.
    button->setStyleSheet(kDestructiveSheet);
}

base::Status validateRoleKind(const std::string& text) {
    auto t = base::trimSpace(text);
    if (t == "Role" || t == "ClusterRole") return base::ok();
    return base::Error("role kind must be Role or ClusterRole");
}

base::Status validatePort(const std::string& text) {
    auto v = parseInt(std::string(base::trimSpace(text)));
    if (!v) return v.error();
    if (*v < 1 || *v > 65535) return base::Error("must be in range 1-65535");
    return base::ok();
}

// Reading stops at the first character that is not a digit, so "12abc" gives 12; parseIntInRange
// is the one that demands a whole number. Leading blanks and tabs are skipped, but a line break
// before the number is an error.
base::Result<std::int64_t> parseInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && (text[i] == '\n' || text[i] == '\r'))
        return base::Error("unexpected newline");
    bool negative = false;
    // Kept at the sign, so the overflow message quotes the number with it.
    std::size_t signAt = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) return base::Error("unexpected EOF");
    if (text[i] < '0' || text[i] > '9') return base::Error("expected integer");
    // Accumulate as a negative number, whose range is one larger.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t acc = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int d = text[i] - '0';
        // Tests before multiplying, as signed overflow is undefined. Division rounds towards zero,
        // which gives the exact lowest acc that still fits: at -922337203685477580 a next digit 8
        // reaches the minimum, while 9 makes the bound -922337203685477579 and overflows. The loop
        // then goes on without accumulating, so the message holds all the digits.
        if (acc < (kMin + d) / 10) overflow = true;
        if (!overflow) acc = acc * 10 - d;
    }
    // The minimum has no positive counterpart: 9223372036854775808 fits only with a minus sign.
    if (!overflow && !negative && acc == kMin) overflow = true;
    if (overflow)
        return base::Error("integer overflow on token " + text.substr(signAt, i - signAt));
    return negative ? acc : -acc;
}

base::Result<std::int64_t> parseIntInRange(const std::string& text, std::int64_t min,
                                           std::int64_t max) {
    const std::string t(base::trimSpace(text));
    // Skips one leading minus for the digit test. A lone "-" or an empty text then has no digits
    // left and is refused, as is "+5".
    const std::size_t digitsAt = !t.empty() && t[0] == '-' ? 1 : 0;
    if (t.size() == digitsAt || t.find_first_not_of("0123456789", digitsAt) != std::string::npos)
        return base::Error("not a whole number: " + t);
    auto v = parseInt(t);
    // The text is known to be digits here, so parseInt can fail only by overflow, and a number too
    // long for 64 bits is reported as out of range too.
    if (!v || *v < min || *v > max)
        return base::Error(t + " is out of range " + std::to_string(min) + "-" +
                           std::to_string(max));
    return *v;
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

std::string trimmed(const QString& text) {
    // The temporary UTF-8 string lives until the result is built, so the trimmed part can be
    // copied from it.
    return std::string(base::trimSpace(text.toStdString()));
}

}  // namespace ui
