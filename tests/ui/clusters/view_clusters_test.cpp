// Tests of the Clusters view: profiles, activation, the dashboard and configuration transfer.
#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "core/config.h"
#include "fixtures/file_checks.h"
#include "fixtures/mute_listener.h"
#include "ui/clusters/cluster_card.h"
#include "ui/state/session.h"
#include "ui/ui_harness.h"

namespace {

using core::ClusterProfile;

// The pointers own nothing: the line edits belong to the harness's window, so a Form is of use
// only as long as that window lives. Tests take one after build() and keep writing through it
// across saves and deletes.
struct Form {
    QLineEdit *id, *name, *type, *kube, *talos, *context, *endpoint;
};

// The braces fill Form by position and all seven members have the same type, so the order here
// must match the declaration. Two swapped entries would still compile, and a test would then type
// a kubeconfig path into the talosconfig field.
Form formOf(uitest::Harness& h) {
    return {h.find<QLineEdit>("clusters.id"),          h.find<QLineEdit>("clusters.name"),
            h.find<QLineEdit>("clusters.type"),        h.find<QLineEdit>("clusters.kubeconfig"),
            h.find<QLineEdit>("clusters.talosconfig"), h.find<QLineEdit>("clusters.talosContext"),
            h.find<QLineEdit>("clusters.apiEndpoint")};
}

// The layout is asked for on each call rather than kept. The cast gives nullptr if the cards'
// widget ever gets a layout that is not a grid.
QGridLayout* grid(uitest::Harness& h) {
    return qobject_cast<QGridLayout*>(h.find<QWidget>("clusters.cards")->layout());
}

// cardAt returns the card at a grid position after the deferred deletions ran.
QGroupBox* cardAt(uitest::Harness& h, int row, int col) {
    uitest::processEvents();
    QLayoutItem* item = grid(h)->itemAtPosition(row, col);
    // An empty cell has no item, and the "No clusters configured" placeholder is a QLabel, which
    // the cast turns into nullptr. A null result therefore means that no card is here, which tests
    // use to prove that a cell is free.
    return item ? qobject_cast<QGroupBox*>(item->widget()) : nullptr;
}

// showWindow shows the window, as a start does, and waits until the probes that wait for its
// first paint have answered.
void showWindow(uitest::Harness& h) {
    // On a window that is already shown this changes nothing, so a second call only waits for the
    // cards still being probed. Tests use that after a save or a delete.
    h.win()->show();
    // An ASSERT leaves only this helper, not the test that called it. A test that must not go on
    // without a window wraps the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.win()));
    // The wait ends as soon as no label reads "checking…"; the 60 seconds are only an upper limit.
    // A failed probe ends it too, since its card then says "unavailable".
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return h.findByText<QLabel>("Health: checking…") == nullptr; }, 60000));
    uitest::processEvents();
}

// Sets just the four counts that turn into warnings and leaves the others at their defaults. A
// test that checks the "Nodes: …" line sets the totals itself afterwards.
kube::ClusterHealthSummary summary(std::int64_t notReady, std::int64_t failed, std::int64_t pending,
                                   std::int64_t pvcPending) {
    kube::ClusterHealthSummary s;
    s.NodesNotReady = notReady;
    s.PodsFailed = failed;
    s.PodsPending = pending;
    s.PVCPending = pvcPending;
    return s;
}

// Declared ahead because healthText calls it before its definition.
QStringList labelsOf(QWidget* card);

// kubeconfigAt writes a kubeconfig for https://127.0.0.1:port and returns its path.
std::string kubeconfigAt(const std::string& path, int port) {
    // An ofstream creates the file but no folders, so the parent folders must exist before it
    // opens.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete when the path is returned. The indentation inside the strings is YAML
    // structure and has to survive any edit.
    std::ofstream(path) << "apiVersion: v1\nkind: Config\nclusters:\n- name: s\n  cluster:\n"
                           "    server: https://127.0.0.1:"
                        << port
                        << "\n    insecure-skip-tls-verify: true\nusers:\n- name: u\n"
                           "  user:\n    token: t\ncontexts:\n- name: s\n  context:\n"
                           "    cluster: s\n    user: u\ncurrent-context: s\n";
    return path;
}

// refusedPort is a port of 127.0.0.1 on which nobody listens.
int refusedPort() {
    // The port is found by binding a socket to port 0, which lets the kernel choose a free one,
    // and reading the choice back. listen() is never called and the socket is closed, so a
    // connection to the port is refused at once instead of waiting for a timeout.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Socket addresses hold their numbers in network byte order, hence htonl here and ntohs on the
    // way out.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    // getsockname uses len both ways: it reads the room available and writes the size used. Before
    // this call sin_port is still the 0 that was asked for, not the port that was given.
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// healthText is the card's health line or error, "" when the card has none.
QString healthText(QGroupBox* card) {
    // The labels come in a fixed order: labels[0] is "Type: hybrid | ID: a", labels[1] the health
    // line or error, and any warnings follow. A null card gives an empty list and so "", which
    // lets callers pass the result of a lookup straight in.
    const QStringList labels = card ? labelsOf(card) : QStringList();
    return labels.size() >= 2 ? labels[1] : QString();
}

// findChildren follows the order of the child list, so the result is in the order in which the
// card's labels were added. Tests that read index 1 as the health line depend on it.
QStringList labelsOf(QWidget* card) {
    QStringList out;
    for (auto* l : card->findChildren<QLabel*>()) out << l->text();
    return out;
}

// An empty store is shown by a placeholder in two places, the list and the dashboard grid. The
// test checks both texts and then that the list's placeholder cannot be used as if it were a
// profile.
TEST(ClustersView, EmptyStore) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    auto* list = h.find<QListWidget>("clusters.list");
    ASSERT_TRUE(list);
    EXPECT_EQ(uitest::listTexts(list), QStringList{"No clusters configured — add one below"});
    // Views built later show their own texts; a reload shows this one again.
    h.ui().clustersRefresh();
    EXPECT_EQ(h.statusText(), "Loaded 0 clusters");
    EXPECT_EQ(formOf(h).type->text(), "hybrid");
    uitest::processEvents();
    // Read from the grid directly, since cardAt gives nullptr for anything that is not a group
    // box.
    auto* none = qobject_cast<QLabel*>(grid(h)->itemAtPosition(0, 0)->widget());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), "No clusters configured");
    // The placeholder is not a profile: double-clicking or selecting it does nothing.
    h.ui().setStatus("");
    // The signal is emitted by hand, which reaches the view's handler without needing the window
    // on screen. The status was emptied just before, so any message from the handler would show in
    // the last check.
    emit list->itemDoubleClicked(list->item(0));
    list->setCurrentRow(0);
    EXPECT_EQ(h.app().GetActiveCluster(), "");
    EXPECT_EQ(h.win()->windowTitle(), "Tavelund");
    EXPECT_EQ(formOf(h).id->text(), "");
    EXPECT_EQ(h.statusText(), "");
}

// A profile's id is taken from its row's data, not from the row text (a name may hold " | ").
TEST(ClustersView, RowsCarryTheirProfileID) {
    uitest::Harness h;
    h.addProfile({"prod", "Production", "hybrid", "", "", "", ""});
    // The second id begins with the first one plus the separator. Its row starts "prod | eu |
    // Europe", and cutting that at the first " | " would give "prod", which is a real profile too:
    // the wrong one would be loaded without any error.
    h.addProfile({"prod | eu", "Europe", "hybrid", "", "", "", ""});
    ASSERT_TRUE(h.build());
    auto* list = h.find<QListWidget>("clusters.list");
    ASSERT_EQ(list->count(), 2);
    // The row is looked up instead of assumed, so the test does not depend on how the list is
    // sorted. "prod | Production" does not start with "prod | eu", so the prefix tells the two
    // rows apart.
    const int eu = list->item(0)->text().startsWith("prod | eu") ? 0 : 1;
    list->setCurrentRow(eu);
    EXPECT_EQ(formOf(h).name->text(), "Europe");
    emit list->itemDoubleClicked(list->item(eu));
    EXPECT_EQ(h.app().GetActiveCluster(), "prod | eu");
    EXPECT_EQ(h.statusText(), "Active cluster: prod | eu");
}

// Saving or deleting a profile redraws the dashboard.
TEST(ClustersView, SaveAndDeleteRebuildTheDashboard) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    uitest::processEvents();
    Form f = formOf(h);
    f.id->setText("prod");
    f.name->setText("Production");
    h.find<QPushButton>("clusters.save")->click();
    EXPECT_EQ(h.statusText(), "Cluster saved");
    // cardAt runs the pending deletions first, so the placeholder of the empty dashboard is really
    // gone when it is searched for below.
    QGroupBox* card = cardAt(h, 0, 0);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title(), "Production");
    EXPECT_EQ(h.findByText<QLabel>("No clusters configured"), nullptr);

    // Delete asks for confirmation, and this is the answer it will get. The id field still holds
    // "prod" from the save, which is how the button knows what to delete.
    h.confirmAnswers = {true};
    h.find<QPushButton>("clusters.delete")->click();
    EXPECT_EQ(h.statusText(), "Cluster deleted");
    uitest::processEvents();
    auto* none = qobject_cast<QLabel*>(grid(h)->itemAtPosition(0, 0)->widget());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), "No clusters configured");
}

// The dashboard's summaries go out together: each call waits until all five are in flight,
// which only happens when none waits for another.
TEST(ClustersView, DashboardAsksAllProfilesTogether) {
    // Proves that the probes overlap by making each one wait for the rest. Had they run one after
    // another, the first would wait alone until its deadline, the peak would stay below five and
    // the test would fail rather than hang.
    uitest::Harness h;
    for (int i = 0; i < 5; ++i)
        h.addProfile({"c" + std::to_string(i), "C" + std::to_string(i), "hybrid", "", "", "", ""});
    std::mutex mu;
    std::condition_variable cv;
    int inFlight = 0, most = 0;
    h.kube->onClusterHealthSummary =
        [&](const base::Context& ctx,
            const std::string& id) -> base::Result<kube::ClusterHealthSummary> {
        std::unique_lock lock(mu);
        // "most" keeps the highest number of calls seen at once, while inFlight falls again as
        // calls leave.
        most = std::max(most, ++inFlight);
        cv.notify_all();
        // The condition looks at the peak and not at inFlight. The first call to wake lowers
        // inFlight to 4, and the others, still waking, would then find their condition false and
        // wait on until the deadline.
        cv.wait_until(lock, *ctx.deadline(), [&] { return most == 5; });
        --inFlight;
        // One failing profile among the five shows that its error lands on its own card and on no
        // other.
        if (id == "c2") return base::Error("unknown cluster: c2");
        return kube::ClusterHealthSummary{};
    };
    ASSERT_TRUE(h.build());
    showWindow(h);
    EXPECT_EQ(most, 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Cards fill a grid of two columns row by row: number 3 is at row 1, column 1, and number
        // 4 at row 2, column 0.
        QGroupBox* card = cardAt(h, i / 2, i % 2);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->title().toStdString(), "C" + std::to_string(i));
        EXPECT_EQ(labelsOf(card).contains("Health: unavailable — unknown cluster: c2"), i == 2);
    }
}

// A profile that never answers is cut at the probe limit; the others show as usual, in order.
TEST(ClustersView, DashboardProbeLimit) {
    // The silent profiles stand on both sides of the live one, so the test would notice if the
    // first cut probe spoiled the answer or the position of those after it.
    uitest::Harness h;
    h.addProfile({"a-dead", "Dead 1", "hybrid", "", "", "", ""});
    h.addProfile({"b-live", "Live", "hybrid", "", "", "", ""});
    h.addProfile({"c-dead", "Dead 2", "hybrid", "", "", "", ""});
    h.app().HealthProbeLimit = std::chrono::milliseconds(50);
    h.kube->onClusterHealthSummary =
        [](const base::Context& ctx,
           const std::string& id) -> base::Result<kube::ClusterHealthSummary> {
        if (id == "b-live") return kube::ClusterHealthSummary{.NodesTotal = 1, .NodesReady = 1};
        // The hour is never spent: the wait ends when the probe's context does, here after the 50
        // ms limit, and the context's error is then returned as the probe's result.
        ctx.waitFor(std::chrono::hours(1));
        return *ctx.err();
    };
    ASSERT_TRUE(h.build());
    showWindow(h);
    const char* want[] = {"Health: unavailable — no answer within 50ms",
                          "Nodes: 1/1 ready | Pods: 0 running | Failed: 0 | Pending: 0",
                          "Health: unavailable — no answer within 50ms"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QGroupBox* card = cardAt(h, i / 2, i % 2);
        ASSERT_TRUE(card);
        // The next line indexes the list, so a card with fewer than two labels has to stop the
        // test here.
        ASSERT_GE(labelsOf(card).size(), 2);
        EXPECT_EQ(labelsOf(card)[1].toStdString(), want[i]);
    }
}

// A server that accepts and never answers costs the dashboard its probe limit, not a hang.
TEST(ClustersView, DashboardProbeOfASilentServer) {
    uitest::Harness h(uitest::Harness::Options{true});
    fixtures::MuteListener silent;
    // This probe goes through a real kubeconfig and a real socket instead of the h.kube hook. The
    // message can then name the server, which the hook-based test above cannot expect.
    h.addProfile({"silent", "Silent", "kubernetes",
                  kubeconfigAt(h.home() + "/silent-kubeconfig", silent.port()), "", "", ""});
    h.app().HealthProbeLimit = std::chrono::milliseconds(200);
    ASSERT_TRUE(h.build());
    showWindow(h);
    QGroupBox* card = cardAt(h, 0, 0);
    ASSERT_TRUE(card);
    // The card said "no answer within 200ms" without the server that kept silent.
    const QString want = QString(
                             "Health: unavailable — no answer from https://127.0.0.1:%1 "
                             "within 200ms")
                             .arg(silent.port());
    EXPECT_TRUE(labelsOf(card).contains(want)) << labelsOf(card).join(" / ").toStdString();
}

// The window used to show only after every profile was probed: the probes wait for its first
// paint, and the cards say "checking…" until their answer.
TEST(ClustersView, ProbesWaitForTheFirstPaint) {
    // Checks the two sides of the first paint: before the window is shown the fake has received no
    // call at all, and afterwards exactly one for the single profile.
    uitest::Harness h;
    h.addProfile({"a", "Alpha", "hybrid", "", "", "", ""});
    ASSERT_TRUE(h.build());
    uitest::processEvents();
    EXPECT_TRUE(h.kube->callsOf("ClusterHealthSummary").empty());
    ASSERT_TRUE(cardAt(h, 0, 0));
    // The whole list is compared, so this also shows that a card being checked has no warning
    // lines yet.
    EXPECT_EQ(labelsOf(cardAt(h, 0, 0)),
              (QStringList{"Type: hybrid | ID: a", "Health: checking…"}));
    showWindow(h);
    EXPECT_EQ(h.kube->callsOf("ClusterHealthSummary").size(), 1u);
    // No hook is set, so the fake gives its default answer, in which every count is zero.
    EXPECT_EQ(labelsOf(cardAt(h, 0, 0))[1],
              "Nodes: 0/0 ready | Pods: 0 running | Failed: 0 | Pending: 0");
}

// One silent profile made every profile edit wait its probe limit: an edit probes only the
// saved profile, a delete and an activation none.
TEST(ClustersView, EditsProbeOnlyTheSavedProfile) {
    // Uses two real servers that keep a log of their requests. The logs are emptied before each
    // edit, so what they hold afterwards shows which profiles that edit probed.
    uitest::Harness h(uitest::Harness::Options{true});
    fixtures::KubeApiServer& live = h.startKubeServer("live");
    auto silent = fixtures::KubeApiServer::start();
    ASSERT_TRUE(silent);
    fixtures::Fault silence;
    // The delay is far beyond the probe limit, so each probe of this server ends by being cut and
    // never by an answer.
    silence.delay = std::chrono::hours(1);
    silence.times = -1;
    silent->injectFault("/", silence);
    h.addProfile({"silent", "Silent", "kubernetes",
                  silent->writeKubeconfig(h.home() + "/kubeconfig-silent"), "", "", ""});
    // Two seconds: the live server's four lists must come well within it on a busy machine.
    h.app().HealthProbeLimit = std::chrono::seconds(2);
    ASSERT_TRUE(h.build());
    showWindow(h);
    const QString silentText = QString::fromStdString("Health: unavailable — no answer from " +
                                                      silent->url() + " within 2s");
    EXPECT_TRUE(labelsOf(h.need<QGroupBox>("clusters.card.silent")).contains(silentText));
    EXPECT_FALSE(live.requests().empty());
    // Drops the requests of the first paint. Without this the checks after the save would count
    // them and could not tell a new probe from an old one.
    live.clearRequests();
    silent->clearRequests();

    auto* list = h.find<QListWidget>("clusters.list");
    list->setCurrentRow(0);  // live
    Form f = formOf(h);
    ASSERT_EQ(f.id->text(), "live");
    f.name->setText("Live 2");
    h.find<QPushButton>("clusters.save")->click();
    EXPECT_EQ(h.statusText(), "Cluster saved");
    // Until the window has shown it, the saved profile's card waits for its answer.
    EXPECT_NE(h.findByText<QLabel>("Health: checking…"), nullptr);
    showWindow(h);
    EXPECT_EQ(cardAt(h, 0, 0)->title(), "Live 2");
    EXPECT_TRUE(labelsOf(cardAt(h, 0, 0))[1].startsWith("Nodes: "));
    EXPECT_FALSE(live.requests().empty()) << "the saved profile is probed";
    EXPECT_TRUE(silent->requests().empty()) << "the other profile is not";
    // The card still shows the result of its earlier probe: an edit of one profile must keep what
    // is known about the others, not just refrain from asking again.
    EXPECT_TRUE(labelsOf(h.need<QGroupBox>("clusters.card.silent")).contains(silentText));

    // Emptied once for the two steps that follow. The logs are read only after both the activation
    // and the delete, so one pair of checks covers them together.
    live.clearRequests();
    cardAt(h, 0, 0)->findChild<QPushButton*>()->click();
    EXPECT_EQ(cardAt(h, 0, 0)->title(), "Live 2 ★");
    f.id->setText("silent");
    h.confirmAnswers = {true};
    h.find<QPushButton>("clusters.delete")->click();
    EXPECT_EQ(h.statusText(), "Cluster deleted");
    // Waits until no card is being checked, so that a probe wrongly started by the delete would
    // have shown up in the logs by now.
    showWindow(h);
    EXPECT_EQ(h.find<QGroupBox>("clusters.card.silent"), nullptr);
    // The remaining card is alone: its neighbour's cell has been freed and its own star has
    // survived the redraw.
    EXPECT_EQ(cardAt(h, 0, 1), nullptr);
    EXPECT_EQ(cardAt(h, 0, 0)->title(), "Live 2 ★");
    EXPECT_TRUE(live.requests().empty());
    EXPECT_TRUE(silent->requests().empty());
}

// Follows one profile through the form: refused while a required field is blank, stored with its
// ends trimmed, replaced when saved under the same id, and read back into the fields by selecting
// its row.
TEST(ClustersView, SaveValidationReplaceAndSelection) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    Form f = formOf(h);
    auto* list = h.find<QListWidget>("clusters.list");
    auto* save = h.find<QPushButton>("clusters.save");
    const struct {
        const char* name;
        const char *id, *nm, *type;
    } refused[] = {{"no id", "", "Prod", "hybrid"},
                   {"blank name", "prod", "   ", "hybrid"},
                   {"blank type", "prod", "Prod", " "}};
    // Each case leaves one required field blank. Two of them hold only spaces, so a plain test for
    // an empty string would let them through.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        f.id->setText(c.id);
        f.name->setText(c.nm);
        f.type->setText(c.type);
        save->click();
        EXPECT_EQ(h.statusText(), "Cluster ID, Name, and Type are required");
    }
    // The message alone would not prove that the save was refused, so the store is read as well.
    EXPECT_TRUE(h.app().ListClusters(base::Context::background())->empty());

    // The id and the path are typed with spaces around them, and the stored profile below must
    // hold neither. An id kept as " prod " would be a different key from "prod" and would later
    // look like a second profile.
    f.id->setText(" prod ");
    f.name->setText("Production");
    f.type->setText("kube-only");
    f.kube->setText(" /k/config ");
    save->click();
    EXPECT_EQ(h.statusText(), "Cluster saved");
    EXPECT_EQ(uitest::listTexts(list), QStringList{"prod | Production | kube-only"});
    auto stored = h.app().ListClusters(base::Context::background());
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ((*stored)[0],
              (ClusterProfile{"prod", "Production", "kube-only", "/k/config", "", "", ""}));
    // The id is unchanged, so the save must replace the profile. The list is compared as a whole:
    // a second row for "prod" would fail here.
    f.name->setText("Prod 2");
    save->click();
    EXPECT_EQ(uitest::listTexts(list), QStringList{"prod | Prod 2 | kube-only"});

    // Selecting a row overwrites every field, empty ones included.
    for (auto* e : {f.id, f.name, f.type, f.kube, f.talos, f.context, f.endpoint})
        e->setText("junk");
    list->setCurrentRow(0);
    EXPECT_EQ(f.id->text(), "prod");
    EXPECT_EQ(f.name->text(), "Prod 2");
    // The profile has no talosconfig and no endpoint, so "junk" must give way to empty text. A
    // field left as it was would be written into this profile by the next save.
    EXPECT_EQ(f.talos->text(), "");
    EXPECT_EQ(f.endpoint->text(), "");
    EXPECT_TRUE(h.auditLines().empty()) << "the Clusters view records nothing";
}

TEST(ClustersView, DeleteAndItsGuards) {
    uitest::Harness h;
    h.addProfile({"a", "A", "hybrid", "", "", "", ""});
    h.addProfile({"b", "B", "hybrid", "", "", "", ""});
    ASSERT_TRUE(h.build());
    Form f = formOf(h);
    auto* del = h.find<QPushButton>("clusters.delete");
    EXPECT_EQ(del->styleSheet(), "color: #c00000;");
    // The id field is empty at this point, so the button answers with a hint and deletes nothing.
    del->click();
    EXPECT_EQ(h.statusText(), "Set Cluster ID before delete");
    f.id->setText("a");
    // No answer has been prepared, and the harness then declines. Each prepared answer serves one
    // question, which is why confirmAnswers is set again before every delete that should go
    // through.
    del->click();  // the question is declined
    EXPECT_EQ(h.questions.back(), "Delete cluster profile a?");
    EXPECT_EQ(h.statusText(), "Cluster delete cancelled");
    EXPECT_EQ(h.app().ListClusters(base::Context::background())->size(), 2u);

    // Deleting the active profile clears the active cluster and the toolbar.
    h.setActiveCluster("a");
    // The id field still holds "a" from the declined try, so this click deletes the profile that
    // has just been made active.
    h.confirmAnswers = {true};
    del->click();
    EXPECT_EQ(h.statusText(), "Cluster deleted");
    EXPECT_EQ(h.app().GetActiveCluster(), "");
    EXPECT_TRUE(h.action("Active: <none>"));
    EXPECT_EQ(uitest::listTexts(h.find<QListWidget>("clusters.list")),
              QStringList{"b | B | hybrid"});

    // An id without a profile is no error; another active profile stays active.
    h.setActiveCluster("b");
    f.id->setText("ghost");
    h.confirmAnswers = {true};
    del->click();
    EXPECT_EQ(h.statusText(), "Cluster deleted");
    // Shows that the active cluster is cleared only when the deleted id is the active one, not
    // after every delete.
    EXPECT_EQ(h.app().GetActiveCluster(), "b");

    // The context menu's Delete is quiet on an empty field and on a No.
    auto* menuDelete = h.find<QAction>("clusters.menuDelete");
    ASSERT_TRUE(menuDelete);
    // Emptied so that the two quiet cases can be told from the button's, which would leave "Set
    // Cluster ID before delete" and "Cluster delete cancelled" here.
    h.ui().setStatus("");
    f.id->setText("");
    menuDelete->trigger();
    f.id->setText("b");
    menuDelete->trigger();
    EXPECT_EQ(h.statusText(), "");
    h.confirmAnswers = {true};
    menuDelete->trigger();
    EXPECT_EQ(h.statusText(), "Cluster deleted");
}

// Runs the four ways to activate a profile: the button, the menu, a double click on the row and
// the button on the card. The first reports "Active cluster changed", the other three "Active
// cluster: a", and the star must follow each time.
TEST(ClustersView, ActivationPaths) {
    uitest::Harness h;
    h.addProfile({"a", "Alpha", "hybrid", "", "", "", ""});
    ASSERT_TRUE(h.build());
    Form f = formOf(h);
    auto* setActive = h.find<QPushButton>("clusters.setActive");
    setActive->click();
    EXPECT_EQ(h.statusText(), "Set Cluster ID before activation");
    EXPECT_EQ(cardAt(h, 0, 0)->title(), "Alpha");

    // An id of no profile became active, and every view then said only "unknown cluster".
    f.id->setText(" never-saved ");
    // Both ways that take the id from the form must refuse it alike. The id is typed with spaces
    // and quoted without them in the message, so it is trimmed before the lookup.
    for (const auto& start : std::vector<std::function<void()>>{
             [&] { setActive->click(); },
             [&] { h.find<QAction>("clusters.menuSetActive")->trigger(); }}) {
        // Without this the second round could pass on the message left by the first.
        h.ui().setStatus("");
        start();
        EXPECT_EQ(h.statusText(),
                  "no saved cluster profile has the id \"never-saved\": save it first");
        EXPECT_EQ(h.app().GetActiveCluster(), "");
        EXPECT_EQ(h.win()->windowTitle(), "Tavelund");
    }

    f.id->setText("a");
    setActive->click();
    EXPECT_EQ(h.statusText(), "Active cluster changed");
    EXPECT_EQ(cardAt(h, 0, 0)->title(), "Alpha ★");
    // The active cluster is cleared between the ways, so that each has to set it itself. Otherwise
    // a handler that does nothing would pass.
    h.setActiveCluster("");

    h.find<QAction>("clusters.menuSetActive")->trigger();
    EXPECT_EQ(h.statusText(), "Active cluster: a");
    EXPECT_EQ(cardAt(h, 0, 0)->title(), "Alpha ★");

    auto* list = h.find<QListWidget>("clusters.list");
    h.setActiveCluster("");
    emit list->itemDoubleClicked(list->item(0));
    EXPECT_EQ(h.app().GetActiveCluster(), "a");
    EXPECT_EQ(h.statusText(), "Active cluster: a");
    EXPECT_TRUE(h.action("Active: a"));

    h.setActiveCluster("");
    cardAt(h, 0, 0)->findChild<QPushButton*>()->click();
    EXPECT_EQ(h.app().GetActiveCluster(), "a");
    EXPECT_EQ(h.statusText(), "Active cluster: a");
    EXPECT_EQ(cardAt(h, 0, 0)->title(), "Alpha ★");
}

// First checks the colour, warning and line functions on plain values, then the same rules on real
// cards, where one of five profiles fails.
TEST(ClustersView, CardColoursWarningsAndGrid) {
    const struct {
        const char* name;
        kube::ClusterHealthSummary s;
        const char* colour;
        std::vector<std::string> warnings;
    } cases[] = {
        {"all zero", summary(0, 0, 0, 0), "#28a745", {}},
        {"one pending pod", summary(0, 0, 1, 0), "#ff8c00", {"⚠ Pending Pods: 1"}},
        {"pending claim", summary(0, 0, 0, 2), "#ff8c00", {"⚠ Pending PVCs: 2"}},
        {"failed wins over pending",
         summary(0, 1, 3, 0),
         "#c00000",
         {"⚠ Failed Pods: 1", "⚠ Pending Pods: 3"}},
        {"not ready node", summary(1, 0, 0, 0), "#c00000", {"⚠ Not Ready Nodes: 1"}},
    };
    // Red wins over orange, and orange over green. One failed and three pending pods give red, but
    // the pending pods are still listed, after the failed ones: the colour shows the worst state,
    // the warnings show all of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::clusters::healthColour(c.s), c.colour);
        EXPECT_EQ(ui::clusters::healthWarnings(c.s), c.warnings);
    }
    kube::ClusterHealthSummary line = summary(0, 1, 4, 0);
    line.NodesTotal = 3;
    line.NodesReady = 2;
    line.PodsRunning = 7;
    EXPECT_EQ(ui::clusters::healthLine(line),
              "Nodes: 2/3 ready | Pods: 7 running | Failed: 1 | Pending: 4");

    uitest::Harness h;
    for (int i = 0; i < 5; ++i) {
        std::string id = "c" + std::to_string(i);
        h.addProfile({id, "Cluster " + id, "hybrid", "", "", "", ""});
    }
    h.kube->onClusterHealthSummary =
        [](const base::Context&,
           const std::string& id) -> base::Result<kube::ClusterHealthSummary> {
        // An error instead of a summary: this card must show the reason while the other four show
        // their counts.
        if (id == "c3") return base::Error("unknown cluster: c3");
        kube::ClusterHealthSummary s = summary(0, 0, 1, 0);
        s.NodesTotal = 1;
        s.NodesReady = 1;
        return s;
    };
    ASSERT_TRUE(h.build());
    showWindow(h);
    auto profiles = h.app().ListClusters(base::Context::background()).value();
    // The order is taken from ListClusters, so the test states that the dashboard follows the
    // store's order without fixing what that order is.
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        SCOPED_TRACE(i);
        QGroupBox* card = cardAt(h, int(i / 2), int(i % 2));
        ASSERT_TRUE(card);
        EXPECT_EQ(card->title().toStdString(), profiles[i].Name);
    }
    EXPECT_EQ(cardAt(h, 2, 1), nullptr) << "the fifth card is alone in its row";
    QGroupBox* failed = h.find<QGroupBox>("clusters.card.c3");
    EXPECT_TRUE(labelsOf(failed).contains("Health: unavailable — unknown cluster: c3"));
    QGroupBox* ok = h.find<QGroupBox>("clusters.card.c0");
    EXPECT_EQ(labelsOf(ok), (QStringList{"Type: hybrid | ID: c0",
                                         "Nodes: 1/1 ready | Pods: 0 running | Failed: 0 | "
                                         "Pending: 1",
                                         "⚠ Pending Pods: 1"}));
    // Only the health line is looked at. The one pending pod of the hook's answer makes it orange,
    // which ties the card's style to healthColour.
    for (auto* l : ok->findChildren<QLabel*>())
        if (l->text().startsWith("Nodes:")) {
            EXPECT_EQ(l->styleSheet(), "color: #ff8c00; font-weight: bold;");
        }
    EXPECT_EQ(h.kube->callsOf("ClusterHealthSummary").size(), 5u);
    h.find<QPushButton>("clusters.refreshHealth")->click();
    EXPECT_EQ(h.statusText(), "Dashboard refreshed");
    // A refresh asks all five profiles again, so the count goes from 5 to 10. The click returns
    // before the probes have run, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return h.kube->callsOf("ClusterHealthSummary").size() == 10u; }, 10000));
}

// The card's "⚠" came from the text font, which has it: a thin black glyph.
TEST(ClustersView, CardWarningMarksDrawnInColour) {
    uitest::Harness h;
    h.addProfile({"c0", "Cluster c0", "hybrid", "", "", "", ""});
    h.kube->onClusterHealthSummary =
        [](const base::Context&, const std::string&) -> base::Result<kube::ClusterHealthSummary> {
        return summary(1, 2, 0, 0);
    };
    ASSERT_TRUE(h.build());
    showWindow(h);
    for (const char* text : {"⚠ Not Ready Nodes: 1", "⚠ Failed Pods: 2"}) {
        SCOPED_TRACE(text);
        auto* label = h.findByText<QLabel>(text);
        ASSERT_TRUE(label);
        // The tooltip must repeat the whole text, so that a warning can still be read where the
        // label is too narrow for it.
        EXPECT_EQ(label->toolTip(), label->text());
        const int line = label->fontMetrics().height();
        // Only the start of the label is examined, two line heights wide, because the mark stands
        // there. Counting over the whole label would mix in the pixels of the words.
        EXPECT_GT(uitest::colourPixels(label, QRect(label->contentsRect().topLeft(),
                                                    QSize(2 * line, label->height()))),
                  0);
    }
}

TEST(ClustersView, ExportImportRoundTrip) {
    uitest::Harness h;
    h.addProfile({"prod", "Production", "hybrid", "/k", "", "", ""});
    ASSERT_TRUE(h.build());
    // Together with the profile, an audit line and a session give the installation all three
    // members of an export, which the size check below confirms before anything depends on it.
    h.ui().recordAudit("ui.test", "x", base::ok());
    h.writeSession(R"({"darkMode": true})");
    const auto before = h.app().ExportConfig().value();
    ASSERT_EQ(before.size(), 3u);

    auto* exportButton = h.find<QPushButton>("clusters.export");
    h.ui().setStatus("");
    // With no prepared answer the file dialog counts as cancelled. The suggested name is recorded
    // even so.
    exportButton->click();  // cancelled
    EXPECT_EQ(h.saveFileSuggested.back(), "tavelund-export.json");
    EXPECT_EQ(h.statusText(), "") << "a cancel is no export";
    const std::string bundle = h.home() + "/bundle.json";
    h.saveFileAnswers.push_back(bundle);
    exportButton->click();
    EXPECT_EQ(h.statusText(), "Config exported");
    // Only the owner may read or write the bundle, as it carries the profiles, the audit log and
    // the session.
    EXPECT_EQ(fixtures::modeOf(bundle), 0600u);

    // Change everything, then import the bundle.
    h.addProfile({"other", "Other", "hybrid", "", "", "", ""});
    // Each of the three members is changed, so that the comparison after the import proves that
    // each one was put back and none was skipped.
    h.ui().recordAudit("ui.test", "y", base::ok());
    h.writeSession("{}");
    h.openFileAnswers.push_back(bundle);
    h.find<QPushButton>("clusters.import")->click();
    EXPECT_EQ(h.statusText(), "Loaded 1 clusters");
    // Equality with the earlier export also means that the extra profile and the second audit line
    // are gone: an import replaces the files and does not merge into them.
    EXPECT_EQ(h.app().ExportConfig().value(), before);
    EXPECT_EQ(uitest::listTexts(h.find<QListWidget>("clusters.list")),
              QStringList{"prod | Production | hybrid"});
    // Quitting keeps the imported session.
    EXPECT_TRUE(h.ui().sessionWriteSuppressed);
    // On quitting the window would otherwise write its own running session over the imported one.
    // The flag checked above prevents that, and the file read afterwards must still hold the
    // imported text.
    h.shell().quit();
    EXPECT_EQ(*base::readFile(h.sessionFile()), R"({"darkMode": true})");
}

// Every refused bundle must leave the export byte for byte as it was and the session free to be
// saved. The cases go from text that is not JSON to a well-formed bundle whose profiles cannot be
// opened here.
TEST(ClustersView, ImportFailuresWriteNothing) {
    uitest::Harness h;
    h.addProfile({"prod", "Production", "hybrid", "", "", "", ""});
    ASSERT_TRUE(h.build());
    const auto before = h.app().ExportConfig().value();

    // A store sealed with another installation's key.
    uitest::Harness other;
    other.addProfile({"x", "X", "hybrid", "", "", "", ""});
    // Building the second harness pointed HOME at its own folder. HOME is set back right after its
    // export, so that the imports below act on the first installation.
    const auto foreign = other.app().ExportConfig().value();
    ::setenv("HOME", h.home().c_str(), 1);

    // The foreign bundle also carries an audit log that could be written by itself. It must not
    // be, since an import applies all members or none. The repeated member is refused because a
    // parser that keeps one of the two would drop the other without a word.
    const struct {
        const char* name;
        std::string text;
        const char* prefix;
    } cases[] = {
        {"not JSON", "{\"audit.log\": ", "Import parse failed: "},
        {"a number member", R"({"audit.log": 1})", "Import parse failed: "},
        {"an array", "[\"x\"]", "Import parse failed: "},
        {"a foreign store",
         core::encodeConfigBundle(
             {{"clusters.json", foreign.at("clusters.json")}, {"audit.log", "new\n"}}),
         "Import failed: the bundle's profiles were sealed by another installation and cannot "
         "be read here; nothing was imported"},
        {"a member named twice", R"({"audit.log": "a\n", "audit.log": "b\n"})",
         "Import parse failed: bundle refused: member \"audit.log\" appears twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = h.home() + "/in.json";
        // The same path is written anew for each case. The stream closes with this statement, so
        // the import reads the whole text.
        std::ofstream(path, std::ios::trunc | std::ios::binary) << c.text;
        h.openFileAnswers.push_back(path);
        h.find<QPushButton>("clusters.import")->click();
        // rfind with position 0 can match only at the start, so this asks whether the status
        // begins with the prefix. The rest of a parse message is left open.
        EXPECT_EQ(h.statusText().rfind(c.prefix, 0), 0u) << h.statusText();
        EXPECT_EQ(h.app().ExportConfig().value(), before);
        // The flag belongs to a successful import. Set after a failed one, it would make the
        // window lose its session on quitting.
        EXPECT_FALSE(h.ui().sessionWriteSuppressed);
    }
    h.openFileAnswers.push_back(h.home() + "/missing.json");
    h.find<QPushButton>("clusters.import")->click();
    EXPECT_EQ(h.statusText().rfind("Import read failed: ", 0), 0u) << h.statusText();
    h.ui().setStatus("");
    // The answers have been used up, so the dialog is cancelled, and a cancel must not leave an
    // error in the status.
    h.find<QPushButton>("clusters.import")->click();  // cancelled
    EXPECT_EQ(h.statusText(), "");
}

TEST(ClustersView, NothingToExport) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    // The check for something to export comes before the dialog, so the user is not asked for a
    // file name that would then go unused.
    h.find<QPushButton>("clusters.export")->click();
    EXPECT_EQ(h.statusText(), "Nothing to export");
    EXPECT_TRUE(h.saveFileSuggested.empty()) << "no dialog opens";
}

TEST(ClustersView, RealServer) {
    uitest::Harness h(uitest::Harness::Options{true});
    h.startKubeServer("test");
    ASSERT_TRUE(h.build());
    showWindow(h);
    auto* list = h.find<QListWidget>("clusters.list");
    EXPECT_EQ(uitest::listTexts(list), QStringList{"test | Test test | kubernetes"});
    QGroupBox* card = cardAt(h, 0, 0);
    ASSERT_TRUE(card);
    const QStringList labels = labelsOf(card);
    ASSERT_GE(labels.size(), 2);
    EXPECT_TRUE(labels[1].startsWith("Nodes: ")) << labels[1].toStdString();
    // The fixture's cluster has two nodes. Only the total is checked, so the test does not depend
    // on how many of them are ready.
    EXPECT_TRUE(labels[1].contains("/2 ready")) << labels[1].toStdString();
    emit list->itemDoubleClicked(list->item(0));
    EXPECT_EQ(h.app().GetActiveCluster(), "test");
    EXPECT_EQ(h.win()->windowTitle(), "Tavelund — test");
}

// A pods list cut mid-body or past the probe limit drew the card as a healthy cluster with no
// pods; the card now says the health is unavailable and why.
TEST(ClustersView, ACardWhosePodsListBreaksSaysWhy) {
    // Two ways for one list to fail while the others succeed: the body breaks off, or it does not
    // come in time. Both must count as a failure of the whole probe, since a summary without pods
    // looks just like an idle cluster.
    const fixtures::Fault cut{.dropMidStream = true, .times = -1};
    // Ended when the server stops.
    const fixtures::Fault late{.delay = std::chrono::minutes(5), .times = -1};
    const struct {
        const char* name;
        fixtures::Fault fault;
        std::chrono::milliseconds limit;
        // A function and not a fixed text, because the address is known only once the case's own
        // server has started.
        std::function<std::string(const std::string& url)> says;
    } cases[] = {
        // The limit only guards against a hang: the cut comes at once.
        {"cut mid-body", cut, std::chrono::seconds(60),
         [](const std::string& url) { return "Get \"" + url + "/api/v1/pods\": unexpected EOF"; }},
        {"past the probe limit", late, std::chrono::seconds(2),
         [](const std::string& url) { return "no answer from " + url + " within 2s"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own harness and server, so a fault set for one cannot reach the next.
        uitest::Harness h(uitest::Harness::Options{.realServices = true, .showEveryView = false});
        fixtures::KubeApiServer& server = h.startKubeServer("test");
        server.injectFault("/api/v1/pods", c.fault);
        h.app().HealthProbeLimit = c.limit;
        ASSERT_TRUE(h.build());
        h.setActiveCluster("test");
        ASSERT_NO_FATAL_FAILURE(showWindow(h));
        auto* card = h.need<QGroupBox>("clusters.card.test");
        ASSERT_TRUE(card);
        EXPECT_EQ(healthText(card).toStdString(), "Health: unavailable — " + c.says(server.url()));
        // Besides the right error, no count may appear anywhere on the card, since figures from
        // the lists that did succeed would look like a full answer.
        for (const QString& l : labelsOf(card))
            EXPECT_FALSE(l.contains("Pods: ") || l.startsWith("Nodes: ")) << l.toStdString();
    }
}

// The cards' "Set Active" came last in the Tab order though drawn first; and at 1200x800 the
// dashboard showed one row of cards, the others out of sight below the dead ones.
TEST(ClustersView, TabFollowsTheScreenAndTwoRowsOfCardsShow) {
    uitest::Harness h(uitest::Harness::Options{.showEveryView = false});
    for (const char* id : {"a", "b", "c", "d"}) h.addProfile({id, id, "hybrid", "", "", "", ""});
    ASSERT_TRUE(h.build());
    h.win()->show();
    // Keyboard focus exists only in the active window, so without this focusWidget() could be null
    // and the Tab presses below would have no target.
    QApplication::setActiveWindow(h.win());
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.win()));
    uitest::processEvents();
    std::vector<QWidget*> cardButtons;
    // Collected row by row, a, b, c, d, which is the order in which the eye meets them and
    // therefore the order Tab should follow.
    for (int i = 0; i < 4; ++i) {
        QGroupBox* card = cardAt(h, i / 2, i % 2);
        ASSERT_TRUE(card);
        cardButtons.push_back(card->findChild<QPushButton*>("clusters.cardSetActive"));
    }
    auto* refreshHealth = h.find<QPushButton>("clusters.refreshHealth");
    refreshHealth->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> reached;
    // Five presses: one for each of the four cards' buttons and one more that must land on the
    // profile list. Each key goes to the widget that has the focus now, as it moves with every
    // press.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget());
    }
    std::vector<QWidget*> want = cardButtons;
    want.push_back(h.find<QListWidget>("clusters.list"));
    EXPECT_EQ(reached, want);

    // The second row is in view in the dashboard's scroll area, whole.
    auto* area = h.find<QWidget>("clusters.cards")->parentWidget();
    ASSERT_TRUE(area);
    const QRect secondRow = cardAt(h, 1, 0)->geometry();
    EXPECT_LE(secondRow.bottom(), area->height())
        << "viewport " << area->height() << ", row ends " << secondRow.bottom();
    // Wrapped texts take their height once the layout has settled on the cards' width.
    QGroupBox* first = cardAt(h, 0, 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return first->height() == first->heightForWidth(first->width()); }, 5000))
        << "a card is not stretched over the room: " << first->height() << " for "
        << first->heightForWidth(first->width());
}

// Gate holds the health probes of the recording fake until the test lets each one answer.
struct Gate {
    // Guards the three fields below, which are written by the probes' worker threads and read by
    // the test's thread. cv is notified after each change.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> started;  // cluster ids in the order their probes began
    std::set<std::size_t> released;    // probes (by start order) allowed to answer
    // Counts only probes that got through the gate, not those cut at their deadline. A counted
    // answer has left the fake but may not be drawn yet.
    int returned = 0;

    // hook answers the n-th probe with n nodes once released, or fails at its deadline (which
    // only a window that waits on its probes reaches).
    std::function<base::Result<kube::ClusterHealthSummary>(const base::Context&,
                                                           const std::string&)>
    hook() {
        // The function keeps a pointer to this Gate, so the Gate must stay in place for as long as
        // probes can run.
        return [this](const base::Context& ctx,
                      const std::string& id) -> base::Result<kube::ClusterHealthSummary> {
            std::unique_lock lock(mu);
            // The probe's number is its place in "started", counted from 0. It is taken under the
            // lock together with the push, so two probes can never get the same one.
            const std::size_t n = started.size();
            started.push_back(id);
            cv.notify_all();
            // Each probe waits for its own number only. Released numbers stay in the set, so a
            // release that comes before its probe has started is not lost.
            if (!cv.wait_until(lock, *ctx.deadline(), [&] { return released.count(n) > 0; }))
                return base::Error("held past the probe limit");
            ++returned;
            cv.notify_all();
            kube::ClusterHealthSummary s;
            // The node count reveals which probe a card was drawn from: the third one, n = 2,
            // gives "Nodes: 3/3 ready". Adding 1 keeps the first from showing 0/0, which would
            // look like an empty answer.
            s.NodesTotal = s.NodesReady = std::int64_t(n + 1);
            return s;
        };
    }
    void release(std::size_t n) {
        std::lock_guard lock(mu);
        released.insert(n);
        // All waiters are woken, as they share one condition variable and only the one holding
        // this number may go on.
        cv.notify_all();
    }
    std::size_t startedCount() {
        std::lock_guard lock(mu);
        return started.size();
    }
    int returnedCount() {
        std::lock_guard lock(mu);
        return returned;
    }
};

// One arg() replaces both places marked %1, so nodesLine(3) begins "Nodes: 3/3 ready". It is the
// text that a card shows for the answer of Gate's probe number n - 1.
QString nodesLine(int n) {
    return QString("Nodes: %1/%1 ready | Pods: 0 running | Failed: 0 | Pending: 0").arg(n);
}

// holdProbes gives h two profiles whose health probes wait at gate until it releases them.
void holdProbes(uitest::Harness& h, Gate& gate, const std::string& first, const char* firstName,
                const std::string& second, const char* secondName) {
    // Must run before build() and before the window is shown, so that the first probes already
    // meet the gate.
    h.addProfile({first, firstName, "hybrid", "", "", "", ""});
    h.addProfile({second, secondName, "hybrid", "", "", "", ""});
    h.app().HealthProbeLimit = std::chrono::seconds(10);  // a hang guard
    h.kube->onClusterHealthSummary = gate.hook();
}

// showUntilProbed shows the window and waits until both held probes have started.
void showUntilProbed(uitest::Harness& h, Gate& gate) {
    h.win()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.win()));
    // Unlike showWindow this cannot wait for the answers, which are still held. It expects exactly
    // two starts, one for each profile that holdProbes added.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.startedCount() == 2; }, 10000));
}

// All cards were drawn after the slowest answer, and the window waited for it: each card fills
// when its own answer comes, while the others still say "checking…".
TEST(ClustersView, CardsFillInTheOrderTheirServersAnswer) {
    uitest::Harness h;
    Gate gate;
    holdProbes(h, gate, "a-slow", "Slow", "b-fast", "Fast");
    ASSERT_TRUE(h.build());
    ASSERT_NO_FATAL_FAILURE(showUntilProbed(h, gate));
    // The probes run side by side and may start in either order, so the fast one's number is
    // looked up. If "a-slow" began first, fast is 1: its card must show 2/2 nodes and the slow
    // one, number 0, 1/1.
    const std::size_t fast = gate.started[0] == "b-fast" ? 0 : 1;
    gate.release(fast);
    auto* slowCard = h.need<QGroupBox>("clusters.card.a-slow");
    auto* fastCard = h.need<QGroupBox>("clusters.card.b-fast");
    ASSERT_TRUE(QTest::qWaitFor([&] { return healthText(fastCard).startsWith("Nodes: "); }, 10000));
    EXPECT_EQ(healthText(fastCard), nodesLine(int(fast) + 1));
    // This is the point of the test: one card is filled while the other probe is still held at the
    // gate.
    EXPECT_EQ(healthText(slowCard), "Health: checking…");
    gate.release(1 - fast);
    ASSERT_TRUE(QTest::qWaitFor([&] { return healthText(slowCard).startsWith("Nodes: "); }, 10000));
    EXPECT_EQ(healthText(slowCard), nodesLine(int(1 - fast) + 1));
}

// The probes of the first paint drew every card's "checking…" anew, and the window froze right
// after that paint while all the new labels were shown: a card keeps its label until its answer.
TEST(ClustersView, TheFirstPaintsProbesLeaveTheCheckingCardsAsTheyAre) {
    uitest::Harness h;
    Gate gate;
    holdProbes(h, gate, "a", "Alpha", "b", "Beta");
    ASSERT_TRUE(h.build());
    // A QPointer becomes null when its label is deleted. A new label with the same text would pass
    // any check of the text, so the objects themselves are followed.
    std::vector<QPointer<QLabel>> checking;
    for (QLabel* l : h.win()->findChildren<QLabel*>())
        if (l->text() == "Health: checking…") checking.emplace_back(l);
    ASSERT_EQ(checking.size(), 2u);
    h.win()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.win()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.startedCount() == 2; }, 10000));
    // Lets deferred deletions happen, so that a label that was replaced is really gone before the
    // pointers are checked.
    uitest::processEvents();
    for (const auto& l : checking) {
        ASSERT_TRUE(l) << "a card's label was drawn anew";
        EXPECT_EQ(l->text(), "Health: checking…");
    }
    gate.release(0);
    gate.release(1);
    for (const char* id : {"clusters.card.a", "clusters.card.b"}) {
        auto* card = h.need<QGroupBox>(id);
        EXPECT_TRUE(QTest::qWaitFor([&] { return healthText(card).startsWith("Nodes: "); }, 10000))
            << id;
    }
}

// The probe ran on the GUI thread: the window took no key until a silent server's probe was cut.
// The test ends with the probe still running: the view ends it and waits for its worker.
TEST(ClustersView, TheWindowAnswersInputWhileASilentServerIsProbed) {
    uitest::Harness h(uitest::Harness::Options{true});
    fixtures::MuteListener silent;
    h.addProfile({"silent", "Silent", "kubernetes",
                  kubeconfigAt(h.home() + "/silent-kubeconfig", silent.port()), "", "", ""});
    h.app().HealthProbeLimit = std::chrono::seconds(20);
    ASSERT_TRUE(h.build());
    h.win()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.win()));
    // A connection at the listener proves that the probe is under way, so the key below arrives
    // while it is running and not before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.hasWaitingConnection(); }, 20000));
    auto* id = h.need<QLineEdit>("clusters.id");
    // Through the event loop, as a key from the window system comes.
    QCoreApplication::postEvent(id,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return id->text() == "x"; }, 20000));
    // Still "checking…", so the key was handled during the probe and not after it had been cut.
    EXPECT_EQ(healthText(h.find<QGroupBox>("clusters.card.silent")), "Health: checking…");
    // Refresh Health and Save return at once too.
    h.find<QPushButton>("clusters.refreshHealth")->click();
    EXPECT_EQ(h.statusText(), "Dashboard refreshed");
    // Selecting the row fills the form from the stored profile, which replaces the "x" typed above
    // and gives Save its required fields.
    h.need<QListWidget>("clusters.list")->setCurrentRow(0);
    h.find<QPushButton>("clusters.save")->click();
    EXPECT_EQ(h.statusText(), "Cluster saved");
    EXPECT_EQ(healthText(h.find<QGroupBox>("clusters.card.silent")), "Health: checking…");
}

// An answer that came after its profile was deleted or saved again was drawn into the card.
TEST(ClustersView, NothingIsDrawnFromAProbeOfADeletedOrResavedProfile) {
    uitest::Harness h;
    Gate gate;
    holdProbes(h, gate, "a", "Alpha", "b", "Beta");
    ASSERT_TRUE(h.build());
    ASSERT_NO_FATAL_FAILURE(showUntilProbed(h, gate));

    Form f = formOf(h);
    f.id->setText("a");
    f.name->setText("Alpha 2");
    h.find<QPushButton>("clusters.save")->click();
    // The save starts a third probe although the first two are still held, so an edit does not
    // wait for older probes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.startedCount() == 3; }, 10000));
    ASSERT_EQ(gate.started[2], "a");
    f.id->setText("b");
    h.confirmAnswers = {true};
    h.find<QPushButton>("clusters.delete")->click();
    EXPECT_EQ(h.statusText(), "Cluster deleted");

    // The first two answers come now: a's is about its old profile, b's about a deleted one.
    gate.release(0);
    // Which of the numbers 0 and 1 belongs to "a" is not known, and it does not matter because
    // both are released.
    gate.release(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.returnedCount() == 2; }, 10000));
    QTest::qWait(200);  // their answers are queued to the window right after
    uitest::processEvents();
    auto* card = h.need<QGroupBox>("clusters.card.a");
    // The card waits for the probe of the profile as it is now. An answer is worth drawing only if
    // the profile has not been saved again since its probe began.
    EXPECT_EQ(healthText(card), "Health: checking…");
    EXPECT_EQ(h.find<QGroupBox>("clusters.card.b"), nullptr);

    gate.release(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return healthText(card).startsWith("Nodes: "); }, 10000));
    // Three nodes can only come from the third probe, the one started by the save. The last check
    // makes sure that neither 1/1 nor 2/2 was drawn anywhere.
    EXPECT_EQ(healthText(card), nodesLine(3));
    EXPECT_EQ(card->title(), "Alpha 2");
    for (int n : {1, 2}) EXPECT_EQ(h.findByText<QLabel>(nodesLine(n)), nullptr) << n;
}

// 20 silent profiles listed first used up one shared deadline: every card behind them said
// "no answer", the refused ones too.
TEST(ClustersView, EachCardSaysWhatItsOwnServerDid) {
    // Builds 60 profiles: 20 silent, 10 refused, 29 live and "z-live" itself. The first letter of
    // the id names the kind, puts the silent ones at the front and tells the loop at the end what
    // to expect.
    uitest::Harness h(uitest::Harness::Options{true});
    fixtures::KubeApiServer& live = h.startKubeServer("z-live");
    const std::string liveConfig = h.home() + "/kubeconfig-z-live";
    fixtures::MuteListener mute[2];
    const int refused = refusedPort();
    char id[32];
    for (int i = 0; i < 20; ++i) {
        std::snprintf(id, sizeof id, "a-silent-%02d", i);
        // The silent profiles take turns on two listeners, so even numbers use the first port and
        // odd ones the second. The expected text therefore leaves the port open.
        const int port = mute[i % 2].port();
        h.addProfile({id, id, "kubernetes", kubeconfigAt(h.home() + "/" + id + ".kubeconfig", port),
                      "", "", ""});
    }
    for (int i = 0; i < 10; ++i) {
        std::snprintf(id, sizeof id, "b-refused-%02d", i);
        h.addProfile({id, id, "kubernetes",
                      kubeconfigAt(h.home() + "/" + id + ".kubeconfig", refused), "", "", ""});
    }
    for (int i = 0; i < 29; ++i) {
        std::snprintf(id, sizeof id, "c-live-%02d", i);
        // All of these use the kubeconfig of "z-live", so one server answers for 30 profiles.
        h.addProfile({id, id, "kubernetes", liveConfig, "", "", ""});
    }
    (void)live;
    ASSERT_TRUE(h.build());
    h.win()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.win()));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return h.findByText<QLabel>("Health: checking…") == nullptr; }, 60000));
    uitest::processEvents();
    const auto profiles = h.app().ListClusters(base::Context::background()).value();
    ASSERT_EQ(profiles.size(), 60u);
    for (const auto& p : profiles) {
        SCOPED_TRACE(p.ID);
        const QString text =
            healthText(h.find<QGroupBox>(QString::fromStdString("clusters.card." + p.ID)));
        if (p.ID[0] == 'a') {
            // The test sets no limit, so 5 seconds is the application's own. A card may give it as
            // the reason only if its own server kept silent that long, however many others were
            // waiting.
            EXPECT_TRUE(
                text.startsWith("Health: unavailable — no answer from https://127.0.0.1:") &&
                text.endsWith(" within 5s"))
                << text.toStdString();
        } else if (p.ID[0] == 'b') {
            EXPECT_TRUE(text.startsWith("Health: unavailable — ") &&
                        text.contains("connection refused"))
                << text.toStdString();
        } else {
            // Covers both the "c-live" profiles and "z-live". They stand behind 30 profiles that
            // fail and must still show their nodes.
            EXPECT_TRUE(text.startsWith("Nodes: ") && text.contains("/2 ready"))
                << text.toStdString();
        }
    }
}

// After a double click or the menu's Set Active the star stayed on the card that was active
// before.
TEST(ClustersView, TheStarFollowsTheActiveClusterHoweverItWasSet) {
    uitest::Harness h;
    h.addProfile({"a", "Alpha", "hybrid", "", "", "", ""});
    h.addProfile({"b", "Beta", "hybrid", "", "", "", ""});
    ASSERT_TRUE(h.build());
    showWindow(h);
    Form f = formOf(h);
    auto* list = h.find<QListWidget>("clusters.list");
    const struct {
        const char* name;
        // Takes both the id and the row, because a double click knows only the row while the other
        // ways go by the id.
        std::function<void(const std::string& id, int row)> activate;
    } ways[] = {
        {"the Set Active button",
         [&](const std::string& id, int) {
             f.id->setText(QString::fromStdString(id));
             h.find<QPushButton>("clusters.setActive")->click();
         }},
        {"the menu's Set Active",
         [&](const std::string& id, int) {
             f.id->setText(QString::fromStdString(id));
             h.find<QAction>("clusters.menuSetActive")->trigger();
         }},
        {"a double click",
         [&](const std::string&, int row) { emit list->itemDoubleClicked(list->item(row)); }},
        {"the card's Set Active",
         [&](const std::string& id, int) {
             h.need<QGroupBox>(QString::fromStdString("clusters.card." + id))
                 ->findChild<QPushButton*>("clusters.cardSetActive")
                 ->click();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Every way activates "a" and then "b". Since the previous way ended on "b", each step is
        // a real change, and a way that does nothing fails at once.
        for (const auto& [active, row] : {std::pair{std::string("a"), 0}, {std::string("b"), 1}}) {
            SCOPED_TRACE(active);
            way.activate(active, row);
            EXPECT_EQ(h.app().GetActiveCluster(), active);
            EXPECT_TRUE(h.action(QString::fromStdString("Active: " + active)));
            // Both titles are checked each time: the star has to appear on the new card and also
            // leave the old one.
            EXPECT_EQ(h.need<QGroupBox>("clusters.card.a")->title(),
                      active == "a" ? "Alpha ★" : "Alpha");
            EXPECT_EQ(h.need<QGroupBox>("clusters.card.b")->title(),
                      active == "b" ? "Beta ★" : "Beta");
        }
    }
}

// At 900x600 a card with a long text widened the first column and cut the second sideways.
TEST(ClustersView, LongCardTextsStayInTheirColumnAt900x600) {
    uitest::Harness h(uitest::Harness::Options{.showEveryView = false});
    const std::string longName = "Production payments platform in the EU west region, blue";
    h.addProfile({"a-long", longName, "hybrid", "", "", "", ""});
    h.addProfile({"b", "Beta", "hybrid", "", "", "", ""});
    const std::string longError =
        "dial tcp api.payments-production-eu-west-1.internal.example.com:6443: lookup "
        "api.payments-production-eu-west-1.internal.example.com: no such host";
    h.kube->onClusterHealthSummary =
        [&](const base::Context&,
            const std::string& id) -> base::Result<kube::ClusterHealthSummary> {
        if (id == "a-long") return base::Error(longError);
        return kube::ClusterHealthSummary{};
    };
    ASSERT_TRUE(h.build());
    // Makes the long card the active one, so that its title has to find room for the star as well.
    h.setActiveCluster("a-long");
    h.win()->resize(900, 600);
    showWindow(h);
    QGroupBox* first = cardAt(h, 0, 0);
    QGroupBox* second = cardAt(h, 0, 1);
    ASSERT_TRUE(first && second);
    auto* area = h.find<QWidget>("clusters.cards")->parentWidget();  // the scroll area's viewport
    EXPECT_LE(second->geometry().right(), area->width())
        << "second card ends at " << second->geometry().right() << " of " << area->width();
    // The columns must share the width equally whatever their texts. One pixel is allowed for a
    // width that does not divide evenly.
    EXPECT_LE(std::abs(first->width() - second->width()), 1)
        << first->width() << " beside " << second->width();
    // The star must stay visible at the end even where the name has to be shortened to fit, and
    // the tooltip then gives the name in full.
    EXPECT_TRUE(first->title().endsWith(" ★")) << first->title().toStdString();
    EXPECT_EQ(first->toolTip().toStdString(), longName + " ★");
    for (QLabel* l : first->findChildren<QLabel*>()) {
        SCOPED_TRACE(l->text().toStdString());
        // Each label must end inside its card, so a long word such as the host name may not push
        // the text past the edge.
        EXPECT_LE(l->geometry().right(), first->contentsRect().right());
        EXPECT_EQ(l->toolTip(), l->text());
    }
    // The label still holds the complete error. It has to fit by the way it is laid out, not by
    // cutting the reason short.
    EXPECT_TRUE(
        labelsOf(first).contains(QString::fromStdString("Health: unavailable — " + longError)));
}

}  // namespace
