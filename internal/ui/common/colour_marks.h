// Marks at the start of list rows drawn in the colour emoji font.
#pragma once

class QAbstractItemView;

namespace ui {

// showColourMarks makes view draw a row's leading mark that asks for emoji presentation (a
// character followed by U+FE0F, as "⚠️") as a colour picture before the rest of the text. A
// text font that has the character ("⚠" in DejaVu Sans) would otherwise draw it as a thin
// black glyph beside the colour ones. The rows' texts stay as they are.
void showColourMarks(QAbstractItemView* view);

}  // namespace ui
