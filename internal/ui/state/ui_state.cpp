// The shared UI state: creation with its widgets, closures and the real modal dialogs, and the
// status-bar texts.
#include "ui/state/ui_state.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

#include <utility>

#include "base/pathutil.h"
#include "core/app.h"
#include "ui/state/action.h"
#include "ui/state/wait_cursor.h"

namespace ui {

namespace {

std::string chooseOpenFileDialog(QWidget* parent, const std::string& caption) {
    auto path = QFileDialog::getOpenFileName(parent, QString::fromStdString(caption));
    continueHandler();
    return path.toStdString();
}

void criticalBox(const std::string& title, const std::string& text) {
    QMessageBox::critical(nullptr, QString::fromStdString(title), QString::fromStdString(text));
    continueHandler();
}

QAction* execMenuAt(QMenu& menu, const QPoint& globalPos) {
    QAction* chosen = menu.exec(globalPos);
    continueHandler();
    return chosen;
}

bool questionBox(QWidget* parent, const std::string& title, const std::string& text) {
    // Escape and closing the box count as No.
    const bool yes = QMessageBox::question(
                         parent, QString::fromStdString(title), QString::fromStdString(text),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    continueHandler();
    return yes;
}

}  // namespace

std::string bareNameSuffix(const std::string& suggested) {
    const std::string ext = base::extensionOf(suggested);
    return ext.size() > 1 ? ext.substr(1) : "txt";
}

std::string chooseSaveFileDialog(QWidget* parent, const std::string& caption,
                                 const std::string& suggested) {
    QFileDialog dialog(parent, QString::fromStdString(caption), QString());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // With the suffix known to the dialog, its own overwrite question names the final file;
    // it is the suggested name's, so a CSV export typed bare stays a ".csv".
    dialog.setDefaultSuffix(QString::fromStdString(bareNameSuffix(suggested)));
    if (!suggested.empty()) dialog.selectFile(QString::fromStdString(suggested));
    const bool accepted = dialog.exec() == QDialog::Accepted;
    continueHandler();
    const QStringList files = dialog.selectedFiles();
    if (!accepted || files.isEmpty()) return "";
    return files.first().toStdString();
}

namespace {

// tellAuditHole shows a failed audit append once, until an append succeeds again. It shows it
// after the handler that recorded it, whose own status text would cover it at once.
void tellAuditHole(uiState& ui, const base::Status& written) {
    if (written) {
        ui.auditHoleTold = false;
        return;
    }
    if (std::exchange(ui.auditHoleTold, true) || !ui.status) return;
    const QString text = QString::fromStdString("audit log not written: " + written.error().text());
    QStatusBar* status = ui.status;
    QTimer::singleShot(0, status, [status, text] { status->showMessage(text, 5000); });
}

// ModalScope marks a modal as open for its lifetime; the last one to close runs the ticks that
// came due meanwhile, once each, after the handler that opened it returns.
class ModalScope final {
  public:
    explicit ModalScope(uiState& ui) : m_ui(ui) { ++m_ui.modalDepth; }
    ~ModalScope() {
        if (--m_ui.modalDepth > 0) return;
        for (auto& [name, run] : std::exchange(m_ui.pendingTicks, {})) run();
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

  private:
    uiState& m_ui;
};

// modalOpen reports whether a modal question, menu or dialog is open: one of ours, or one Qt
// opened itself.
bool modalOpen(const uiState& ui) {
    return ui.modalDepth > 0 || QApplication::activeModalWidget() != nullptr ||
           QApplication::activePopupWidget() != nullptr;
}

}  // namespace

void uiState::setStatus(const std::string& text) const {
    setStatusFor(text, 5000);
}

void uiState::setStatusFor(const std::string& text, int ms) const {
    if (status) status->showMessage(QString::fromStdString(text), ms);
}

void uiState::showNotice(const std::string& text) const {
    setStatusFor(text, 0);
    if (!notice) return;
    notice->setText(QString::fromStdString(text));
    notice->show();
}

void uiState::setStatusErr(const std::string& prefix, const base::Error& err) const {
    lastError = err;
    setStatus(prefix + ": " + err.text());
}

std::string uiState::chooseSaveFile(QWidget* parent, const std::string& caption,
                                    const std::string& suggested) {
    ModalScope open(*this);
    return seams.chooseSaveFile(parent, caption, suggested);
}

std::string uiState::chooseOpenFile(QWidget* parent, const std::string& caption) {
    ModalScope open(*this);
    return seams.chooseOpenFile(parent, caption);
}

void uiState::critical(const std::string& title, const std::string& text) {
    ModalScope open(*this);
    seams.critical(title, text);
}

QAction* uiState::execMenu(QMenu& menu, const QPoint& globalPos) {
    ModalScope open(*this);
    return seams.execMenu(menu, globalPos);
}

std::unique_ptr<uiState> newUIState(std::shared_ptr<core::App> app, base::Context ctx,
                                    QMainWindow* win, QStatusBar* status, QStackedWidget* stack) {
    auto ui = std::make_unique<uiState>();
    OpenedSession opened = openSession();
    ui->session = std::move(opened.session);
    ui->sessionNotice = std::move(opened.notice);
    ui->sessionWriteSuppressed = opened.keepFile;
    ui->app = std::move(app);
    ui->appCtx = ctx;
    ui->ctx = std::move(ctx);
    ui->win = win;
    ui->status = status;
    ui->stack = stack;

    ui->podNamespaceField = new QLineEdit("default");
    ui->podNameField = new QLineEdit;
    ui->manifestEditor = new QPlainTextEdit;
    ui->manifestEditor->setPlainText(SampleManifest);
    // Other views write their results here before Operations is first shown.
    ui->opsOutput = newOperationsOutput();

    ui->seams = realSeams();

    // The record never moves (it is held by unique_ptr), so the closures may keep its address.
    uiState* self = ui.get();
    ui->activeCluster = [self] { return self->app->GetActiveCluster(); };
    ui->confirmDanger = [self](const std::string& question) {
        ModalScope open(*self);
        QWidget* parent = self->win ? self->win->centralWidget() : nullptr;
        return self->seams.question(parent, "Confirm Destructive Action", question);
    };
    ui->recordAudit = [self](const std::string& action, const std::string& target,
                             const base::Status& err) {
        tellAuditHole(
            *self, self->app->RecordAudit(self->ctx, action, self->activeCluster(), target, err));
    };
    return ui;
}

Seams realSeams() {
    Seams s;
    s.chooseSaveFile = chooseSaveFileDialog;
    s.chooseOpenFile = chooseOpenFileDialog;
    s.critical = criticalBox;
    s.execMenu = execMenuAt;
    s.question = questionBox;
    return s;
}

QPlainTextEdit* newOperationsOutput() {
    auto* box = new QPlainTextEdit;
    box->setObjectName("ops.output");
    box->setReadOnly(true);
    box->setMaximumHeight(200);
    box->setUndoRedoEnabled(false);
    return box;
}

void registerTick(uiState& ui, const std::string& name, QTimer* timer, std::function<void()> fn) {
    QPointer<QTimer> alive = timer;
    auto run = [&ui, name, alive, fn = std::move(fn)] {
        if (modalOpen(ui)) {
            // Queued, so the tick runs after the handler that asked the question returns.
            ui.pendingTicks[name] = [&ui, name, alive] {
                if (!alive) return;
                QTimer::singleShot(0, alive.data(), [&ui, name, alive] {
                    if (alive->isActive()) ui.ticks[name].run();
                });
            };
            return;
        }
        ui.pendingTicks.erase(name);
        // A tick is a handler: the wait cursor, and one action's budget for its calls.
        WaitCursor wait;
        ActionScope action(ui);
        fn();
    };
    QObject::connect(timer, &QTimer::timeout, timer, run);
    ui.ticks[name] = Tick{std::move(run), timer};
}

}  // namespace ui
