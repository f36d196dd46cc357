// Finding a button by its text inside one page, for texts that several pages use ("Clear").
#pragma once

#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "ui/ui_harness.h"

namespace uitest {

// pageButton returns the button with the text inside page; a missing one fails the test and
// returns null.
inline QPushButton* pageButton(QWidget* page, const QString& text) {
    if (page == nullptr) {
        ADD_FAILURE() << "no page";
        return nullptr;
    }
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString() << " in "
                  << page->objectName().toStdString();
    return nullptr;
}

// pageButton by the objectName of the page (or of any widget that holds the buttons).
inline QPushButton* pageButton(Harness& h, const char* pageName, const QString& text) {
    QWidget* page = h.find<QWidget>(pageName);
    if (page == nullptr) ADD_FAILURE() << "no page " << pageName;
    return page ? pageButton(page, text) : nullptr;
}

}  // namespace uitest
