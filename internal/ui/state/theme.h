// The application-wide theme: the fixed dark style sheet and switching it on and off.
#pragma once

class QApplication;

namespace ui {

// kDestructiveProperty is the dynamic property (true) by which the dark sheet finds destructive
// buttons; markDestructive sets it.
inline constexpr char kDestructiveProperty[] = "destructive";

// darkStyleSheet is the fixed dark style sheet.
const char* darkStyleSheet();

// applyTheme sets the dark style sheet, or none for the platform's look; no-op without an app.
void applyTheme(bool dark, QApplication* app);

}  // namespace ui
