// The text fonts with the colour emoji font after them.
#include "ui/common/fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace ui {

QFont withColourEmoji(const QFont& font) {
    QFont out = font;
    // The resolved family, not an alias such as "Sans Serif": Qt finds no font of an alias's
    // name and would then take the next family, the emoji font, for the letters as well.
    out.setFamilies({QFontInfo(font).family(), QString::fromLatin1(kColourEmojiFamily)});
    return out;
}

QFont fixedPitchFont() {
    return withColourEmoji(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

}  // namespace ui
