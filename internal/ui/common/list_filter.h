// The text filter of the list views: rows whose text lacks the needle are hidden.
#pragma once

#include <string>

class QListWidget;

namespace ui {

// applyListFilter hides each item whose lower-cased text lacks the trimmed, lower-cased needle;
// an empty needle shows all. It only hides and shows: no item is rebuilt.
void applyListFilter(QListWidget* list, const std::string& needle);

}  // namespace ui
