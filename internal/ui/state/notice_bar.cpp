// The bar above the views that holds a notice the user must not miss until their next action.
#include "ui/state/notice_bar.h"

#include <QLabel>
#include <QStatusBar>

#include "ui/state/ui_state.h"

namespace ui {

QWidget* newNoticeBar(uiState& ui, QStatusBar* status) {
    auto* bar = new QLabel;
    bar->setObjectName("shell.notice");
    // The whole text on as many lines as it takes: a path at its end must not be cut off.
    bar->setWordWrap(true);
    bar->setTextFormat(Qt::PlainText);
    bar->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bar->setFrameShape(QFrame::StyledPanel);
    bar->setMargin(6);
    bar->hide();
    ui.notice = bar;
    QObject::connect(status, &QStatusBar::messageChanged, bar, [bar](const QString& text) {
        if (text != bar->text()) bar->hide();
    });
    return bar;
}

}  // namespace ui
