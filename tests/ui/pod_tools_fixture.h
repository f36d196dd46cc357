// A Pod Tools page on its own uiState for view tests: the Operations output, the status bar and
// the audit entries the page writes, and helpers to find and press its widgets.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QWidget>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "fixtures/tempdir.h"
#include "ui/ui_state.h"
#include "ui/views.h"

namespace podtest {

inline QApplication& application() {
    static int argc = 1;
    static char arg0[] = "ui_tests";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = QApplication::instance()
                                   ? qobject_cast<QApplication*>(QApplication::instance())
                                   : new QApplication(argc, argv);
    return *app;
}

class PodToolsPage {
  public:
    // build makes the page on app, after the session when one is given; with fill the shared
    // pod fields then hold prod/web-1.
    void build(std::shared_ptr<core::App> app, const ui::Session* session = nullptr,
               bool fill = true) {
        application();
        ::setenv("HOME", home.path().c_str(), 1);  // never the user's own session file
        ::setenv("XDG_CONFIG_HOME", home.file(".config").c_str(), 1);
        ui = ui::newUIState(std::move(app), base::Context::background(), &window, &status, nullptr);
        ui->recordAudit = [this](const std::string& action, const std::string& target,
                                 const base::Status& err) {
            audit.push_back(action + " " + target +
                            (err ? " ok" : " error: " + err.error().text()));
        };
        ui->confirmDanger = [this](const std::string& question) {
            questions.push_back(question);
            bool yes = !answers.empty() && answers.front();
            if (!answers.empty()) answers.pop_front();
            return yes;
        };
        if (session) ui->session = *session;
        output = new QPlainTextEdit(&window);
        ui->opsOutput = output;
        page.reset(ui::buildPodOpsView(*ui));
        if (!fill) return;
        ui->podNamespaceField->setText("prod");
        ui->podNameField->setText("web-1");
    }
    // quit runs the quit cleanups once, as the shell's quit handler does.
    void quit() {
        if (!ui) return;
        for (auto& fn : ui->onQuit) fn();
        ui->onQuit.clear();
    }
    ~PodToolsPage() {
        quit();
        page.reset();
    }

    template <typename T>
    T* find(const char* name) {
        T* w = page->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QPushButton* btn(const char* name) { return find<QPushButton>(name); }
    void click(const char* name) {
        QPushButton* b = btn(name);
        ASSERT_NE(b, nullptr) << name;
        ASSERT_TRUE(b->isEnabled()) << name;
        b->click();
    }
    void type(const char* name, const std::string& text) {
        find<QLineEdit>(name)->setText(QString::fromStdString(text));
    }
    std::string text() { return output->toPlainText().toStdString(); }
    std::string statusText() { return status.currentMessage().toStdString(); }

    // The application comes first: the widgets below need it.
    struct ApplicationFirst {
        ApplicationFirst() { application(); }
    } applicationFirst;
    fixtures::TempDir home;
    QMainWindow window;
    QStatusBar status;
    QPlainTextEdit* output = nullptr;
    std::unique_ptr<ui::uiState> ui;
    std::unique_ptr<QWidget> page;
    std::vector<std::string> audit;
    std::vector<std::string> questions;
    std::deque<bool> answers;  // confirmDanger answers, No when empty
};

}  // namespace podtest
