// The desktop test harness.
#include "ui/ui_harness.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QStackedWidget>
#include <QWidget>

#include <QCoreApplication>
#include <QMenu>
#include <QStatusBar>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "core/config_import.h"
#include "ui/state/session.h"

namespace uitest {

namespace {

// Gives a test its own desktop and plays the user's part in it. The constructor saves HOME and
// XDG_CONFIG_HOME, points them at a temporary folder and creates the App; build then makes the
// shell and replaces its modal seams with lambdas that record each request and mostly pop a
// scripted answer. The environment belongs to the whole process, so the destructor closes stray
// windows and runs pending events before it puts both variables back. An unset variable is kept
// apart from an empty one, so that it can be unset again.
std::optional<std::string> envOf(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

void restoreEnv(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

}  // namespace

void processEvents() {
    // Outside a running event loop processEvents leaves deleteLater objects alive, so their
    // deletions are sent explicitly first; the null receiver means every object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void Harness::rightClick(QListWidget* list, QListWidgetItem* item) {
    win()->show();
    list->scrollToItem(item);
    // The signal is emitted directly, with no mouse event, so a directly connected handler runs
    // before this returns: queue the menuChoices entry first. Scrolling beforehand puts the item's
    // rectangle inside the visible list.
    emit list->customContextMenuRequested(list->visualItemRect(item).center());
}

void Harness::pressKeys(const QString& keys) {
    win()->show();
    QApplication::setActiveWindow(win());
    if (!QTest::qWaitForWindowActive(win())) ADD_FAILURE() << "the window did not become active";
    // Without a focus widget the keys go to the window itself. An activation failure is recorded
    // above, but the keys are still sent.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : win();
    QTest::keySequence(target, QKeySequence(keys));
}

void Harness::clickRow(QListWidget* list, int row) {
    win()->show();
    QListWidgetItem* item = list->item(row);
    list->scrollToItem(item);
    // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the
    // list widget around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(item).center());
}

int colourPixels(QWidget* w, const QRect& r) {
    const QImage shot = w->grab(r).toImage();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += QColor(shot.pixel(x, y)).hsvSaturation() > 60 ? 1 : 0;
    return n;
}

QStringList listTexts(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

Harness::Harness(Options opts) : m_opts(opts) {
    m_oldHome = envOf("HOME");
    m_oldXdg = envOf("XDG_CONFIG_HOME");
    m_home = m_tmp.file("home");
    m_configDir = m_home + "/.config/tavelund";
    ::setenv("HOME", m_home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");

    auto app = core::NewApp(core::Config{m_configDir});
    if (!app) ADD_FAILURE() << "NewApp: " << app.error().text();
    // If NewApp fails the test is already marked failed, but a plain App keeps m_app non-null for
    // the calls that follow.
    m_app = app ? *app : std::make_shared<core::App>(core::Config{m_configDir});
    // The same fake objects go to the App and to the public members, so a test can inspect the
    // calls the App made.
    if (!opts.realServices) {
        kube = std::make_shared<fixtures::RecordingKubeService>();
        talos = std::make_shared<fixtures::RecordingTalosService>();
        m_app->Kube = kube;
        m_app->Talos = talos;
    }
}

Harness::~Harness() {
    // Dialogs opened without a parent belong to this test's shell.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != win() && top->isVisible()) top->close();
    // Pending work runs while HOME is still the temporary one. The members go afterwards in
    // reverse order of declaration: the shell first, then the App and the temporary folder, with
    // the queues that the seam lambdas use outliving the shell.
    processEvents();
    restoreEnv("HOME", m_oldHome);
    restoreEnv("XDG_CONFIG_HOME", m_oldXdg);
}

std::string Harness::sessionFile() const {
    return ui::sessionPath();
}

void Harness::writeSession(const std::string& json) const {
    std::string path = sessionFile();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // build reads them.
    std::ofstream(path, std::ios::binary) << json;
}

std::string Harness::damageImportJournal() {
    const std::string journal = m_configDir + "/" + core::kImportJournalName;
    std::ofstream(journal) << "{\"members\": [";
    // The start's own step, on the folder whose lock this harness's App already holds.
    auto notice = core::rollBackInterruptedImport(m_configDir, m_app->SessionPath());
    EXPECT_TRUE(notice.ok()) << notice.error().text();
    if (notice.ok()) m_app->StartNotice = *notice;
    return journal;
}

ui::uiState* Harness::build() {
    m_shell = ui::shell::buildShell(m_app, *qApp);
    // Without a uiState there are no seams to replace, so the queues stay unused.
    if (!m_shell.ui) return nullptr;
    ui::Seams& s = m_shell.ui->seams;
    s.question = [this](QWidget*, const std::string&, const std::string& text) {
        questions.push_back(text);
        // The question is recorded even when no answer is queued; front() on an empty deque would
        // be undefined.
        if (confirmAnswers.empty()) return false;
        bool yes = confirmAnswers.front();
        confirmAnswers.pop_front();
        return yes;
    };
    s.chooseSaveFile = [this](QWidget*, const std::string&, const std::string& suggested) {
        saveFileSuggested.push_back(suggested);
        if (saveFileAnswers.empty()) return std::string();
        std::string path = saveFileAnswers.front();
        saveFileAnswers.pop_front();
        return path;
    };
    s.chooseOpenFile = [this](QWidget*, const std::string&) {
        if (openFileAnswers.empty()) return std::string();
        std::string path = openFileAnswers.front();
        openFileAnswers.pop_front();
        return path;
    };
    s.critical = [this](const std::string& title, const std::string& text) {
        criticals.emplace_back(title, text);
    };
    // Returns the chosen action without triggering it. With menuChoices {"Delete", ""} the first
    // menu yields Delete and the second counts as closed; a non-empty text that matches no entry
    // fails the test. Disabled entries match as well.
    s.execMenu = [this](QMenu& menu, const QPoint&) -> QAction* {
        std::vector<std::string> texts;
        for (QAction* a : menu.actions())
            if (!a->isSeparator()) texts.push_back(a->text().toStdString());
        menusShown.push_back(texts);
        if (menuChoices.empty()) return nullptr;
        std::string want = menuChoices.front();
        menuChoices.pop_front();
        for (QAction* a : menu.actions())
            if (!a->isSeparator() && a->text().toStdString() == want) return a;
        if (!want.empty()) ADD_FAILURE() << "no menu entry " << want;
        return nullptr;
    };
    // Comes after the seams, so a view that asks something while it is being built gets a scripted
    // answer.
    if (m_opts.showEveryView) showEveryView();
    return m_shell.ui.get();
}

void Harness::addProfile(const core::ClusterProfile& p) {
    auto st = m_app->UpsertCluster(base::Context::background(), p);
    ASSERT_TRUE(st.ok()) << st.error().text();
}

void Harness::setActiveCluster(const std::string& id) {
    m_app->SetActiveCluster(id);
    // Before build there is no shell to tell, so only the App changes.
    if (m_shell.ui && m_shell.ui->onActiveClusterChanged) m_shell.ui->onActiveClusterChanged(id);
}

fixtures::KubeApiServer& Harness::startKubeServer(const std::string& clusterID) {
    return startKubeServer(clusterID, fixtures::KubeServerOptions{});
}

fixtures::KubeApiServer& Harness::startKubeServer(const std::string& clusterID,
                                                  fixtures::KubeServerOptions opts) {
    // A second call replaces the first server, which ends any reference returned earlier.
    m_server = fixtures::KubeApiServer::start(std::move(opts));
    if (!m_server) {
        ADD_FAILURE() << "the test API server did not start";
        // The caller is owed a reference and there is no server to refer to, so the program stops.
        std::abort();
    }
    std::filesystem::create_directories(m_home);
    std::string kubeconfig = m_server->writeKubeconfig(m_home + "/kubeconfig-" + clusterID);
    addProfile({clusterID, "Test " + clusterID, "kubernetes", kubeconfig, "", "", ""});
    return *m_server;
}

QAction* Harness::action(const QString& text) {
    if (!win()) return nullptr;
    for (QAction* a : win()->findChildren<QAction*>())
        if (a->text() == text) return a;
    return nullptr;
}

QAction* Harness::shortcut(const QString& keys) {
    if (!win()) return nullptr;
    const QKeySequence want(keys);
    // The window's own actions win over those of its descendants. Key sequences are compared, not
    // strings, so the spelling "ctrl+7" works too.
    for (QAction* a : win()->actions())
        if (a->shortcut() == want) return a;
    for (QAction* a : win()->findChildren<QAction*>())
        if (a->shortcut() == want) return a;
    return nullptr;
}

void Harness::showEveryView() {
    QStackedWidget* stack = ui().stack;
    const int shown = stack->currentIndex();
    for (int i = 0; i < stack->count(); ++i) stack->setCurrentIndex(i);
    stack->setCurrentIndex(shown);
}

bool Harness::tick(const std::string& name) {
    auto it = ui().ticks.find(name);
    if (it == ui().ticks.end()) return false;
    // Runs the tick at once in the caller, without waiting for its timer.
    it->second.run();
    return true;
}

std::string Harness::statusText() const {
    if (!m_shell.win) return "";
    return m_shell.win->statusBar()->currentMessage().toStdString();
}

std::vector<std::string> Harness::auditLines() const {
    std::vector<std::string> out;
    auto text = base::readFile(m_configDir + "/audit.log");
    // A log that doesn't exist yet reads the same as one without entries.
    if (!text) return out;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

std::vector<QWidget*> Harness::tops() const {
    std::vector<QWidget*> out;
    // The main window comes first, even while hidden, so the finders prefer it; other windows
    // count only while visible, so a closed dialog isn't found.
    if (m_shell.win) out.push_back(m_shell.win.get());
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != m_shell.win.get() && top->isVisible()) out.push_back(top);
    return out;
}

}  // namespace uitest
