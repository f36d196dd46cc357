// The desktop test harness: a temporary HOME, an App on a temporary configuration directory
// (real encrypted store and audit log) with recording service fakes, the whole shell built on
// it, the modal seams answered from queues, and finders for widgets, status and audit lines.
#pragma once

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QWidget>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/recording_kube_service.h"
#include "fixtures/recording_talos_service.h"
#include "fixtures/tempdir.h"
#include "ui/shell/mainwindow.h"
#include "ui/state/ui_state.h"

namespace uitest {

// Harness is one test's desktop. Set hooks, profiles or a session file first, then build().
class Harness final {
  public:
    struct Options {
        // realServices keeps NewApp's own Kubernetes and Talos services (for the test API
        // server) instead of the recording fakes.
        bool realServices = false;
        // showEveryView: build() shows each view once, so tests find every view's widgets;
        // false keeps the shell as a start leaves it (only the page on show built).
        bool showEveryView = true;
    };

    Harness() : Harness(Options{}) {}
    explicit Harness(Options opts);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // build builds the shell with buildShell and installs the seams; returns the uiState
    // (null on the start-up error page).
    ui::uiState* build();

    const std::string& home() const { return m_home; }
    const std::string& configDir() const { return m_configDir; }
    std::string sessionFile() const;
    // writeSession puts a session file in place before build().
    void writeSession(const std::string& json) const;
    // damageImportJournal leaves an undecodable import journal in the folder and runs the start's
    // roll-back on it before build(), as the start does; returns the journal's path.
    std::string damageImportJournal();

    core::App& app() { return *m_app; }
    const std::shared_ptr<core::App>& appPtr() const { return m_app; }
    // kube and talos are the recording fakes (null with realServices).
    std::shared_ptr<fixtures::RecordingKubeService> kube;
    std::shared_ptr<fixtures::RecordingTalosService> talos;

    ui::shell::Shell& shell() { return m_shell; }
    ui::uiState& ui() { return *m_shell.ui; }
    QMainWindow* win() { return m_shell.win.get(); }

    // addProfile stores a profile through the App.
    void addProfile(const core::ClusterProfile& p);
    // setActiveCluster sets the App's active cluster and shows it as the Clusters view does.
    void setActiveCluster(const std::string& id);

    // startKubeServer starts the test API server, writes its kubeconfig into HOME and stores
    // the profile clusterID pointing at it (use with realServices). Returns the server.
    fixtures::KubeApiServer& startKubeServer(const std::string& clusterID = "test");
    // startKubeServer with the server's options (extra seed files, ...).
    fixtures::KubeApiServer& startKubeServer(const std::string& clusterID,
                                             fixtures::KubeServerOptions opts);

    // ---- Seams answered from queues ----
    std::deque<bool> confirmAnswers;  // empty: No
    std::vector<std::string> questions;
    std::deque<std::string> saveFileAnswers;  // empty: cancelled
    std::vector<std::string> saveFileSuggested;
    std::deque<std::string> openFileAnswers;           // empty: cancelled
    std::deque<std::string> menuChoices;               // entry text; "" or empty queue: closed
    std::vector<std::vector<std::string>> menusShown;  // entry texts of each opened menu
    std::vector<std::pair<std::string, std::string>> criticals;  // title, text

    // ---- Finders ----
    // find returns the widget or object with that objectName in the window or any top-level
    // widget (dialogs), or null.
    template <typename T>
    T* find(const QString& objectName) {
        for (QWidget* top : tops()) {
            if (auto* t = qobject_cast<T*>(top); t && top->objectName() == objectName) return t;
            if (auto* t = top->findChild<T*>(objectName)) return t;
        }
        return nullptr;
    }
    // need is find for a widget the test relies on: a missing one fails the test.
    template <typename T>
    T* need(const QString& objectName) {
        T* t = find<T>(objectName);
        if (!t) ADD_FAILURE() << "no widget " << objectName.toStdString();
        return t;
    }
    // findByText returns the first widget of type T whose text() is text (buttons, labels).
    template <typename T>
    T* findByText(const QString& text) {
        for (QWidget* top : tops())
            for (T* t : top->findChildren<T*>())
                if (t->text() == text) return t;
        return nullptr;
    }
    // action returns the window's action with that text, or the window action with that
    // shortcut ("Ctrl+7"), or null.
    QAction* action(const QString& text);
    QAction* shortcut(const QString& keys);
    // rightClick shows the window and opens the list's context menu over the item, as the list
    // reports a right click.
    void rightClick(QListWidget* list, QListWidgetItem* item);
    // pressKeys shows and activates the window and types the key sequence ("Ctrl+2") into its
    // focus widget, as a user does, so the window's shortcuts decide what runs.
    void pressKeys(const QString& keys);
    // clickRow shows the window and clicks the list's row with the left button.
    void clickRow(QListWidget* list, int row);
    // showEveryView shows each page once, so every view is built, and goes back to the page
    // shown before.
    void showEveryView();
    // tick runs a registered timer tick by name; false when none has that name.
    bool tick(const std::string& name);

    std::string statusText() const;
    // auditLines are the lines of the temporary audit.log.
    std::vector<std::string> auditLines() const;

  private:
    std::vector<QWidget*> tops() const;

    fixtures::TempDir m_tmp;
    std::optional<std::string> m_oldHome;
    std::optional<std::string> m_oldXdg;
    std::string m_home;
    std::string m_configDir;
    std::shared_ptr<core::App> m_app;
    std::unique_ptr<fixtures::KubeApiServer> m_server;
    Options m_opts;
    ui::shell::Shell m_shell;
};

// processEvents lets queued signals and deferred deletions run.
void processEvents();

// listTexts returns the texts of a list's rows in order.
QStringList listTexts(const QListWidget* list);

// colourPixels counts the pixels of w within r (w's coordinates) more than a quarter saturated:
// a colour emoji has many (even the blue-grey gear), a glyph of the text font, black or grey,
// none.
int colourPixels(QWidget* w, const QRect& r);

}  // namespace uitest
