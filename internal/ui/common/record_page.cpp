// The frame of the record views that load, filter and export one list (RBAC, Operators), the
// start width of a list beside its details, and the count and export of the record views.
#include "ui/common/record_page.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/common/fonts.h"
#include "ui/common/helpers.h"
#include "ui/common/one_line_rows.h"
#include "ui/common/widget_rows.h"
#include "ui/state/ui_state.h"

namespace ui {

namespace {

// InitialSplit gives the first child of a two-child splitter its wanted width once the splitter
// first has a width of its own, and the second child the rest. With equal stretch factors the
// splitter keeps that share on later resizes.
class InitialSplit final : public QObject {
  public:
    InitialSplit(QSplitter* splitter, int firstWidth)
        : QObject(splitter), m_splitter(splitter), m_firstWidth(firstWidth) {
        splitter->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_splitter && event->type() == QEvent::Resize && m_splitter->width() > 0) {
            const int room = m_splitter->width() - m_splitter->handleWidth();
            // The details box keeps a quarter at least, even in a narrow window.
            const int first = std::min(m_firstWidth, room * 3 / 4);
            m_splitter->setSizes({first, room - first});
            m_splitter->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

  private:
    QSplitter* m_splitter;
    int m_firstWidth;
};

// rowWidth is the width a list needs to show text in one row whole: the text, the item's
// margins, the frame and a vertical scroll bar.
int rowWidth(const QListWidget* list, const std::string& text) {
    const QFontMetrics fm(list->font());
    return fm.horizontalAdvance(qs(text)) + 2 * fm.averageCharWidth() + 2 * list->frameWidth() +
           list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

}  // namespace

RecordPage buildRecordPage(const QString& prefix, const QString& loadText,
                           const QString& filterPlaceholder, const std::string& typicalRow) {
    RecordPage p;
    p.page = new QWidget;
    p.load = new QPushButton(loadText);
    p.load->setObjectName(prefix + ".load");
    p.filter = new QLineEdit;
    p.filter->setObjectName(prefix + ".filter");
    p.filter->setPlaceholderText(filterPlaceholder);
    fitPlaceholder(p.filter);
    p.exportJson = new QPushButton("Export JSON");
    p.exportJson->setObjectName(prefix + ".export");
    p.list = new QListWidget;
    p.list->setObjectName(prefix + ".items");
    p.list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The rows are padded into columns, which line up only in a fixed-pitch font.
    p.list->setFont(fixedPitchFont());
    setOneLineRows(p.list);
    p.details = new QPlainTextEdit;
    p.details->setObjectName(prefix + ".details");
    p.details->setReadOnly(true);

    auto* row = new QHBoxLayout;
    row->addWidget(p.load);
    row->addWidget(p.filter);
    row->addWidget(p.exportJson);
    row->addStretch(1);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(prefix + ".splitter");
    splitter->addWidget(p.list);
    splitter->addWidget(p.details);
    startListAtRow(splitter, p.list, typicalRow);
    auto* layout = new QVBoxLayout(p.page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addLayout(row);
    layout->addWidget(splitter, 1);
    return p;
}

void startListAtRow(QSplitter* splitter, const QListWidget* list, const std::string& typicalRow) {
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    new InitialSplit(splitter, rowWidth(list, typicalRow));
}

void showRowCount(uiState& ui, const QListWidget* list, const std::string& noun) {
    ui.setStatus("Showing " + std::to_string(list->count()) + " " + noun);
}

void copyListJSON(uiState& ui, const QListWidget* list, const std::string& resource,
                  const std::string& text) {
    copyToClipboard(exportListToJSON(list, resource));
    ui.setStatus(text);
}

}  // namespace ui
