// The window's end of the instance socket: a notifier on the GUI thread.
#include "ui/shell/raise_on_request.h"

#include <QSocketNotifier>
#include <QWidget>

#include "core/app.h"
#include "ui/common/helpers.h"

namespace ui::shell {

bool raiseOnRequest(QWidget& win, const core::App& app) {
    // Only the App that holds the directory's instance lock gets here: the socket is its own.
    auto sock = core::listenForRaise(app.config().ConfigDir);
    if (!sock) return false;
    auto* held = ownedBy(&win, new base::LocalMessageSocket(std::move(*sock)));
    auto* notifier = new QSocketNotifier(held->fd(), QSocketNotifier::Read, &win);
    QObject::connect(notifier, &QSocketNotifier::activated, &win, [held, &win] {
        if (!core::raiseRequested(*held)) return;
        win.setWindowState((win.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        win.show();
        win.raise();
        win.activateWindow();
    });
    return true;
}

}  // namespace ui::shell
