// Finding a button by its text inside one page, for texts that several pages use ("Clear").
#pragma once

#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "ui_harness.h"

namespace uitest {

// pageButton returns the button with the text inside the widget named pageName; a missing one
// fails the test and returns null.
inline QPushButton* pageButton(Harness& h, const char* pageName, const QString& text) {
    QWidget* page = h.find<QWidget>(pageName);
    if (page == nullptr) {
        ADD_FAILURE() << "no page " << pageName;
        return nullptr;
    }
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString() << " in " << pageName;
    return nullptr;
}

}  // namespace uitest
