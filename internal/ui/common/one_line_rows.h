// Long lists of one-line rows laid out in one size for all rows, measured without shaping each.
#pragma once

class QListWidget;

namespace ui {

// setOneLineRows gives every row of the list one size: as wide as its widest row and as high as
// its tallest, so no row is cut, while a layout asks the size once instead of once per row. The
// size is measured again only when the rows, the font or the style change; finding the widest
// row sums each text's character widths, so a sign such as a colour emoji is measured once for
// the whole list and not once per row that shows it.
void setOneLineRows(QListWidget* list);

}  // namespace ui
