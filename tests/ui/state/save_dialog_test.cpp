// The real save dialog, built as the application builds it and accepted with typed keys.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "ui/state/ui_state.h"
#include "ui/ui_harness.h"

namespace {

// WorkingDir makes dir the working directory (where the dialog opens) until it goes.
class WorkingDir final {
  public:
    explicit WorkingDir(const std::string& dir) : m_old(std::filesystem::current_path()) {
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    ~WorkingDir() { std::filesystem::current_path(m_old); }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

  private:
    std::filesystem::path m_old;
};

// typeIntoSaveDialog waits for the save dialog to show, then types name over its preselected
// file name and presses Enter, as a user does. Returns the timer, which the caller stops.
QTimer* typeIntoSaveDialog(const QString& name, std::string& suggestedSeen) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name, &suggestedSeen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        timer->stop();
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!edit) {
            ADD_FAILURE() << "the save dialog has no file name field";
            dialog->reject();
            return;
        }
        suggestedSeen = edit->text().toStdString();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
        // A dialog that did not take Enter must not leave the test waiting in its loop.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "Enter did not accept the dialog";
            dialog->reject();
        }
    });
    timer->start();
    return timer;
}

// The dialog was built with the default suffix "txt": Qt made "pods.txt" of a CSV export typed
// as "pods" before the export's own suffix rule could look at the name.
TEST(SaveDialog, BareNameGetsTheSuggestedKindInTheRealDialog) {
    const bool nativeBefore = QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    h.ui().seams.chooseSaveFile = ui::chooseSaveFileDialog;
    h.ui().opsOutput->setPlainText("machine: config");
    const std::string dir = h.home() + "/saves";
    WorkingDir cwd(dir);
    QWidget* workloads = h.need<QWidget>("workloads.resources");
    ASSERT_NE(workloads, nullptr);
    auto workloadsButton = [workloads](const char* text) {
        for (auto* b : workloads->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return static_cast<QPushButton*>(nullptr);
    };
    const struct {
        const char* name;
        QPushButton* button;
        QString typed;
        std::string suggested, written;
    } cases[] = {
        {"Export CSV", workloadsButton("Export CSV"), "pods", "pods.csv", "pods.csv"},
        {"Export JSON", workloadsButton("Export JSON"), "json-list", "pods.json", "json-list.json"},
        {"Save Output", h.find<QPushButton>("ops.save"), "machine", "output.txt", "machine.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.button, nullptr);
        std::string suggestedSeen;
        QTimer* timer = typeIntoSaveDialog(c.typed, suggestedSeen);
        c.button->click();
        const bool shown = !timer->isActive();
        delete timer;
        ASSERT_TRUE(shown) << "no save dialog was shown";
        EXPECT_EQ(suggestedSeen, c.suggested);
        EXPECT_TRUE(base::fileExists(dir + "/" + c.written)) << c.written;
    }
    // Nothing else was written: no "pods.txt" beside the CSV, no name left bare.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"json-list.json", "machine.txt", "pods.csv"}));
    EXPECT_EQ(*base::readFile(dir + "/machine.txt"), "machine: config");
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, nativeBefore);
}

}  // namespace
