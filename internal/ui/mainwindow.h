// The desktop shell's entry: builds the main window and runs the event loop.
#pragma once

#include <memory>

namespace core {
class App;
}

namespace ui {

// Run creates the Qt application and the main window and runs the event loop until quit;
// returns the event loop's exit code.
int Run(const std::shared_ptr<core::App>& app);

}  // namespace ui
