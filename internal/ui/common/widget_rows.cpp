// Widget builders the views share.
#include "ui/common/widget_rows.h"

#include <algorithm>

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include "base/error.h"
#include "base/textfmt.h"
#include "ui/common/helpers.h"
#include "ui/state/ui_state.h"

namespace ui {

// Builds Qt widgets from std::string texts and combines them into rows, up to a complete list bar
// with a load button and a repeating watch. The builders return widgets and layouts without a
// parent, so the caller has to place them in a layout or widget that takes them over. In a watch,
// the button's checked state drives the timer: a user's toggle and a tick that gives up both pass
// through the same toggled handler, which keeps timer, button text and status in step. Widths are
// measured once, so texts and fonts must be set before fitting.
std::string trimmedText(const QLineEdit* field) {
    return std::string(base::trimSpace(field->text().toStdString()));
}

QPushButton* pushButton(const std::string& text, const std::string& objectName,
                        const std::string& tooltip) {
    auto* b = new QPushButton(QString::fromStdString(text));
    b->setObjectName(QString::fromStdString(objectName));
    if (!tooltip.empty()) b->setToolTip(QString::fromStdString(tooltip));
    return b;
}

QLineEdit* lineEdit(const std::string& objectName, const std::string& text,
                    const std::string& placeholder) {
    auto* e = new QLineEdit(QString::fromStdString(text));
    e->setObjectName(QString::fromStdString(objectName));
    if (!placeholder.empty()) e->setPlaceholderText(QString::fromStdString(placeholder));
    return e;
}

void fitPlaceholder(QLineEdit* field) {
    // The frame and text margins of a line edit take about two character widths.
    const QFontMetrics fm(field->font());
    // A hint 150 pixels wide with an average character of 7 gives 150 + 14 + 8 = 172.
    field->setMinimumWidth(fm.horizontalAdvance(field->placeholderText()) +
                           2 * fm.averageCharWidth() + 8);
}

void growField(QBoxLayout* row, QLineEdit* field) {
    fitPlaceholder(field);
    // The field must already be in this row: setStretchFactor changes nothing for a widget the
    // layout does not hold.
    row->setStretchFactor(field, 4);
}

void fitItems(QComboBox* box) {
    const QFontMetrics fm(box->font());
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(box->itemText(i)));
    // The scroll bar's extent stands in for the arrow's width. With a widest entry of 60, an
    // extent of 16 and an average character of 7, the minimum is 60 + 16 + 14 + 8 = 98. An empty
    // box counts 0 for its entries.
    box->setMinimumWidth(widest + box->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                         2 * fm.averageCharWidth() + 8);
}

QPlainTextEdit* readOnlyText(const std::string& objectName) {
    auto* t = new QPlainTextEdit;
    t->setObjectName(QString::fromStdString(objectName));
    t->setReadOnly(true);
    return t;
}

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> widgets, bool stretch) {
    auto* row = new QHBoxLayout;
    for (auto* w : widgets) row->addWidget(w);
    if (stretch) row->addStretch(1);
    return row;
}

QWidget* buttonRowWidget(std::initializer_list<QWidget*> widgets) {
    auto* row = new QWidget;
    QHBoxLayout* h = buttonRow(widgets);
    // A layout set on a widget otherwise gets the style's margins, which would push the buttons
    // out of line with their neighbours.
    h->setContentsMargins(0, 0, 0, 0);
    row->setLayout(h);
    return row;
}

namespace {

// unanswered reports whether a call failed because its server did not answer in time or could
// not be reached, which the next tick would only wait for again.
bool unanswered(const base::Error& err) {
    return err.is(base::ErrorKind::Unavailable) || err.is(base::ErrorKind::DeadlineExceeded);
}

}  // namespace

QTimer* installWatch(uiState& ui, QObject* owner, QPushButton* button, const std::string& name,
                     WatchTexts texts, std::function<void()> tick) {
    // Both calls come before the toggled handler is connected, so setup neither touches the timer
    // nor writes a status.
    button->setCheckable(true);
    button->setChecked(false);
    auto* timer = ownedBy(owner, new QTimer);
    timer->setInterval(texts.intervalMs);
    registerTick(ui, name, timer, [&ui, button, tick = std::move(tick)] {
        // An error left by an earlier action must not count as this tick's failure.
        ui.lastError.reset();
        tick();
        // Other errors leave the watch running, and the next tick tries again.
        if (!ui.lastError || !unanswered(*ui.lastError)) return;
        // Copied first, because unchecking runs the toggled handler at once, before the text is
        // used.
        const base::Error why = *ui.lastError;
        button->setChecked(false);
        // Until the user's next action: one who looked away still learns why it stopped.
        ui.showNotice("watch stopped: " + why.text());
    });
    // toggled, not clicked: an accessibility client's toggle action switches the button
    // without a click.
    QObject::connect(button, &QPushButton::toggled, owner,
                     [&ui, button, timer, texts = std::move(texts)](bool checked) {
                         if (checked) {
                             // The first tick comes one full interval later; checking the button
                             // does not load by itself.
                             timer->start();
                             button->setText("⏹ Stop");
                             ui.setStatus(texts.startedNow ? texts.startedNow() : texts.started);
                         } else {
                             timer->stop();
                             button->setText(QString::fromStdString(texts.idle));
                             ui.setStatus(texts.stopped);
                         }
                     });
    return timer;
}

ListBar listBar(uiState& ui, QObject* owner, const ListBarSpec& spec, std::function<void()> load) {
    ListBar bar;
    bar.ns = lineEdit(spec.nsName, spec.nsText, spec.nsPlaceholder);
    if (spec.fitNamespace) fitPlaceholder(bar.ns);
    bar.load = pushButton(spec.loadText, spec.loadName, spec.loadTip);
    // The idle text is set here because installWatch changes the text only on a toggle.
    bar.watch = pushButton(spec.watch.idle, spec.watchName, spec.watchTip);
    bar.row = new QHBoxLayout;
    bar.row->addWidget(new QLabel("Namespace"));
    bar.row->addWidget(bar.ns);
    for (QWidget* w : spec.afterNamespace) bar.row->addWidget(w);
    bar.row->addWidget(bar.load);
    bar.row->addWidget(bar.watch);
    for (QWidget* w : spec.afterWatch) bar.row->addWidget(w);
    bar.row->addStretch(1);
    // This connection copies load, so it must come before the move into installWatch below.
    QObject::connect(bar.load, &QPushButton::clicked, owner, load);
    installWatch(ui, owner, bar.watch, spec.tickName, spec.watch, std::move(load));
    return bar;
}

}  // namespace ui
