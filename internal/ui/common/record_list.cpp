// The signal hook of record lists, kept out of the template header so it needs no Qt include.
#include "ui/common/record_list.h"

#include <QListWidget>

namespace ui {

void connectCurrentRow(QListWidget* list, std::function<void(int row)> fn) {
    QObject::connect(list, &QListWidget::currentRowChanged, list, std::move(fn));
}

}  // namespace ui
