// Pod Tools in the test harness's shell: the page's widgets by object name, the Operations
// output, the status text and the audit entries as "action target ok|error: message".
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "fixtures/recording_kube_service.h"
#include "ui/audit_entries.h"
#include "ui/common/helpers.h"
#include "ui/state/session.h"
#include "ui/state/ui_state.h"
#include "ui/ui_harness.h"

namespace podtest {

// runEventsUntil runs the event loop (so the page's real timers fire) until done() or the limit.
template <typename F>
bool runEventsUntil(F done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class PodToolsPage {
  public:
    // build builds the shell (after writing the session when one is given) and shows Pod Tools;
    // with fill the shared pod fields then hold prod/web-1.
    void build(const ui::Session* session = nullptr, bool fill = true) {
        if (session) h.writeSession(ui::encodeSession(*session));
        ui = h.build();
        ASSERT_NE(ui, nullptr);
        h.kube->clearCalls();
        output = ui->opsOutput;
        ui::showOperationsSubView(*ui, 2);
        if (!fill) return;
        ui->podNamespaceField->setText("prod");
        ui->podNameField->setText("web-1");
    }
    // quit runs the shell's quit handler once.
    void quit() {
        if (!ui || quitDone) return;
        quitDone = true;
        h.shell().quit();
    }

    template <typename T>
    T* find(const char* name) {
        return h.need<T>(name);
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
    std::string statusText() { return h.statusText(); }
    // audit returns the audit log's entries in a short form.
    std::vector<std::string> audit() {
        std::vector<std::string> out;
        for (const auto& r : uitest::auditRows(h))
            out.push_back(r.action + " " + r.target +
                          (r.outcome == "ok" ? " ok" : " error: " + r.message));
        return out;
    }

    uitest::Harness h;
    std::shared_ptr<core::App> app = h.appPtr();
    std::shared_ptr<fixtures::RecordingKubeService> kube = h.kube;
    std::vector<std::string>& questions = h.questions;
    std::deque<bool>& answers = h.confirmAnswers;  // confirmDanger answers, No when empty
    ui::uiState* ui = nullptr;
    QPlainTextEdit* output = nullptr;

  private:
    bool quitDone = false;
};

}  // namespace podtest
