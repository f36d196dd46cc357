// Tests of the window the modeless dialogs open in: deleted on close, never keeping the program
// running, gone with the main window.
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

#include "ui/ui_harness.h"
#include "ui/workloads/configmap_editor_dialog.h"

namespace {

// openOnly returns the one visible dialog named objectName, or null.
QDialog* openOnly(const QString& objectName) {
    QDialog* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(w);
        if (!d || !d->isVisible() || d->objectName() != objectName) continue;
        if (found) return nullptr;
        found = d;
    }
    return found;
}

// Closing the main window left the program running with only a dialog, whose handlers used the
// gone window's state.
TEST(ModelessDialog, ClosingTheMainWindowQuitsWithTheDialogOpen) {
    const struct {
        const char* name;
        const char* objectName;
        std::function<void(uitest::Harness&)> open;
    } cases[] = {
        {"global search", "search.dialog",
         [](uitest::Harness& h) { h.action("🔍 Search")->trigger(); }},
        {"config-map data editor", "dataEditor",
         [](uitest::Harness& h) {
             ui::workloads::openResourceDataEditor(h.ui(), "configmaps:default", "settings", false);
         }},
        {"network-policy editor", "netpol.dialog",
         [](uitest::Harness& h) {
             h.need<QPushButton>("quick.NetworkPolicy.Advanced Editor")->click();
         }},
    };
    // opened builds a desktop in h and opens the case's dialog on it, while no window is active:
    // then the dialog is nobody's transient and counts as a window of its own for Qt.
    auto opened = [](uitest::Harness& h, const auto& c) -> QPointer<QDialog> {
        h.kube->onGetResourceData = [](const base::Context&, const std::string&, const std::string&,
                                       const std::string&) {
            return base::Result<kube::StringMap>(kube::StringMap{{"port", "8080"}});
        };
        if (!h.build()) return nullptr;
        h.setActiveCluster("c1");
        c.open(h);
        return openOnly(c.objectName);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            uitest::Harness h;
            QPointer<QDialog> dialog = opened(h, c);
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->parent(), nullptr);
            h.shell() = ui::shell::Shell{};
            uitest::processEvents();
            EXPECT_TRUE(dialog.isNull()) << "the dialog goes with the window";
        }
        uitest::Harness h;
        QPointer<QDialog> dialog = opened(h, c);
        ASSERT_TRUE(dialog);
        h.win()->show();
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        // Qt tells of the last window only inside the application's loop: run it, close the
        // window from it, count, and leave the loop without closing the other windows (as
        // quit() would, which tells again).
        int closedWithTheWindow = -1;
        QTimer::singleShot(0, h.win(), [&] {
            h.win()->close();
            QTimer::singleShot(0, qApp, [&] {
                closedWithTheWindow = int(lastClosed.count());
                QCoreApplication::exit(0);
            });
        });
        QCoreApplication::exec();
        EXPECT_EQ(closedWithTheWindow, 1) << "the open dialog does not keep the program running";
    }
}

}  // namespace
