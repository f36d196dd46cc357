// The fonts the desktop draws with: each text font followed by the colour emoji font.
#pragma once

class QFont;

namespace ui {

// kColourEmojiFamily is the font that draws the sidebar, toolbar and status markers in colour.
inline constexpr const char* kColourEmojiFamily = "Noto Color Emoji";

// withColourEmoji is font as the system resolves it, then the colour emoji font: a sign the text
// font lacks comes from the emoji font, and one both lack from the system's own fallback (the
// symbol font), which otherwise comes first and draws emoji as monochrome outlines.
QFont withColourEmoji(const QFont& font);

// fixedPitchFont is the system's fixed-pitch font withColourEmoji, for rows padded into columns.
QFont fixedPitchFont();

}  // namespace ui
