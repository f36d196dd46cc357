// The record shared by every view: the App, the main window's parts, widgets one view places and
// others fill, per-view indices and refresh functions, the session, the closures and the modal
// seams.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "ui/state/session.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPlainTextEdit;
class QPoint;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTimer;
class QWidget;

namespace core {
class App;
}

namespace ui {

// StreamState is what a pod log or event stream worker shares with the GUI thread. Workers hold
// it through shared ownership, so a worker that is still ending never writes into freed memory.
struct StreamState {
    std::mutex streamMu;
    std::vector<std::string> streamLines;  // guarded by streamMu
    bool streamActive = false;             // guarded by streamMu
    std::optional<base::Error> streamErr;  // guarded by streamMu: how the worker ended
    std::uint64_t generation = 0;          // guarded by streamMu: bumped by each start/stop
};

// Seams replace the modal dialogs in tests; newUIState fills each with the real dialog.
struct Seams {
    // chooseSaveFile runs a save dialog ("Save Output") preselecting suggested; "" when cancelled.
    std::function<std::string(QWidget* parent, const std::string& caption,
                              const std::string& suggested)>
        chooseSaveFile;
    // chooseOpenFile runs an open dialog; "" when cancelled.
    std::function<std::string(QWidget* parent, const std::string& caption)> chooseOpenFile;
    // critical shows a modal critical message box without parent.
    std::function<void(const std::string& title, const std::string& text)> critical;
    // execMenu opens the menu modally at a screen position; the chosen action or null.
    std::function<QAction*(QMenu& menu, const QPoint& globalPos)> execMenu;
    // question is the modal Yes/No box behind confirmDanger (No preselected).
    std::function<bool(QWidget* parent, const std::string& title, const std::string& text)>
        question;
};

// bareNameSuffix is the suffix (without its point) that a file name typed without one gets in a
// save dialog: the suggested name's ("csv" for "pods.csv"), else "txt".
std::string bareNameSuffix(const std::string& suggested);

// chooseSaveFileDialog is the real dialog behind Seams::chooseSaveFile: a save dialog titled
// caption with suggested preselected and bareNameSuffix(suggested) as its default suffix. It
// returns the chosen path, or "" when cancelled.
std::string chooseSaveFileDialog(QWidget* parent, const std::string& caption,
                                 const std::string& suggested);

// SampleManifest is the ConfigMap the shared manifest editor and the Multi-Cluster Sync box
// start with.
inline constexpr const char* SampleManifest =
    "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: example\n  namespace: default\n"
    "data:\n  key: value\n";

// Tick is a repeating timer's tick as its timer runs it (never behind a modal) and the timer.
struct Tick {
    std::function<void()> run;
    QTimer* timer = nullptr;
};

struct uiState {
    std::shared_ptr<core::App> app;
    // ctx is what handlers pass to App: inside an action (ui/state/action.h) a child that ends
    // when the action's budget is spent, between actions appCtx.
    base::Context ctx = base::Context::background();
    // appCtx is the run's own context: what outlives one action (a pod stream, a program with
    // its own limit) derives from it.
    base::Context appCtx = base::Context::background();
    int actionDepth = 0;             // open actions; the outermost made ctx
    base::CancelFunc actionRelease;  // ends the outermost action's context
    QMainWindow* win = nullptr;
    QStatusBar* status = nullptr;
    QStackedWidget* stack = nullptr;
    // notice: the bar above the views for showNotice (ui/state/notice_bar.h), null without one.
    QLabel* notice = nullptr;

    QLineEdit* podNamespaceField = nullptr;
    QLineEdit* podNameField = nullptr;
    QPlainTextEdit* manifestEditor = nullptr;
    QPlainTextEdit* opsOutput = nullptr;
    QComboBox* opsSelector = nullptr;
    QStackedWidget* opsSubStack = nullptr;
    QSplitter* workloadsSplitter = nullptr;
    QSplitter* securitySplitter = nullptr;
    QLineEdit* workloadsNsField = nullptr;
    QLineEdit* securityNsField = nullptr;
    QLineEdit* helmNsField = nullptr;
    QLineEdit* gitopsNsField = nullptr;

    int clustersIdx = 0, workloadsIdx = 0, securityIdx = 0, clusterIdx = 0, opsIdx = 0,
        auditIdx = 0, pluginsIdx = 0, helmIdx = 0, gitopsIdx = 0, eventsIdx = 0, insightsIdx = 0,
        rbacIdx = 0, hubbleIdx = 0, operatorsIdx = 0;

    std::function<void()> clustersRefresh, workloadsRefresh, securityRefresh, clusterRefresh,
        auditRefresh, pluginsRefresh, helmRefresh, gitopsRefresh, eventsRefresh, insightsRefresh,
        rbacRefresh, hubbleRefresh, operatorsRefresh;
    std::function<void(const std::string& clusterID)> onActiveClusterChanged;

    Session session;
    // sessionWriteSuppressed: set after an import replaced session.json, or when an unusable
    // session file could not be moved aside, so quit keeps the file.
    bool sessionWriteSuppressed = false;
    // sessionNotice: what the start did with a session file it could not use ("" when none);
    // the shell shows it once.
    std::string sessionNotice;

    std::function<std::string()> activeCluster;
    std::function<bool(const std::string& question)> confirmDanger;
    std::function<void(const std::string& action, const std::string& target,
                       const base::Status& err)>
        recordAudit;
    // auditHoleTold: a failed audit append was shown and none has succeeded since, so the
    // failures after it keep still.
    bool auditHoleTold = false;

    // Pod stream state (the log follow and the event watch share it).
    std::shared_ptr<StreamState> stream = std::make_shared<StreamState>();
    base::CancelFunc streamCancel;
    QTimer* streamTimer = nullptr;

    Seams seams;

    // ticks: every repeating timer's tick by name ("workloads.watch") with its timer, so tests
    // can run one or watch its timer.
    std::map<std::string, Tick> ticks;
    // modalDepth counts the open modal questions, menus and file dialogs; pendingTicks are the
    // ticks that came due meanwhile, each run once after the last one closes.
    int modalDepth = 0;
    std::map<std::string, std::function<void()>> pendingTicks;
    // lastError is the error setStatusErr showed last, so a tick can tell how its calls ended.
    mutable std::optional<base::Error> lastError;
    // onQuit: cleanups run by the quit handler before the session is written (streams, forwards).
    std::vector<std::function<void()>> onQuit;

    // setStatus shows text in the status bar for 5000 ms.
    void setStatus(const std::string& text) const;
    // setStatusFor shows text for the given number of milliseconds.
    void setStatusFor(const std::string& text, int ms) const;
    // setStatusErr shows "%s: %v" for 5000 ms and keeps err as lastError.
    void setStatusErr(const std::string& prefix, const base::Error& err) const;
    // showNotice shows text the user must not miss until the next status text replaces it: in
    // the status bar, and whole (wrapped) in the notice bar.
    void showNotice(const std::string& text) const;

    // The modal dialogs of the seams, opened only through these (and confirmDanger): while one
    // is open no timer tick runs.
    std::string chooseSaveFile(QWidget* parent, const std::string& caption,
                               const std::string& suggested);
    std::string chooseOpenFile(QWidget* parent, const std::string& caption);
    void critical(const std::string& title, const std::string& text);
    QAction* execMenu(QMenu& menu, const QPoint& globalPos);
};

// newUIState opens the session (openSession: empty on any failure, an unusable file moved
// aside), creates podNamespaceField ("default"),
// podNameField, manifestEditor (the sample manifest), opsOutput and the closures and seams.
std::unique_ptr<uiState> newUIState(std::shared_ptr<core::App> app, base::Context ctx,
                                    QMainWindow* win, QStatusBar* status, QStackedWidget* stack);

// realSeams returns the seams as newUIState fills them: the real modal dialogs.
Seams realSeams();

// newOperationsOutput creates the Operations output box: read-only, at most 200 pixels high,
// and without an undo history, which a box that only its handlers write would only fill (a
// streamed log kept two undo records per line).
QPlainTextEdit* newOperationsOutput();

// registerTick connects a repeating timer to fn, each tick one action with the wait cursor,
// and records it under name in ui.ticks. A tick that comes due while a modal question, menu or
// dialog is open waits for it to close and then runs once (when the timer still runs).
void registerTick(uiState& ui, const std::string& name, QTimer* timer, std::function<void()> fn);

}  // namespace ui
