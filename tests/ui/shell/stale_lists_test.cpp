// Lists loaded under one connection, on the whole shell over two test API servers ("lab" and
// "prod", requests counted on both): every action on their items, reading ones too, refuses once
// its calls would reach another server; and one pod's details cost no listing of the pods.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ui/page_buttons.h"
#include "ui/ui_harness.h"

namespace {

// Loads lists while the profile named lab points at the lab server, then changes where calls would
// go and performs one action on a listed item. A table pairs a loader with an action and the exact
// refusal expected, and a double loop runs the whole table for each kind of change, comparing
// counts and texts taken just before the action with those after it. The servers and profiles live
// through all the rounds, so each round puts lab back before it loads. A second test works on one
// list of 45 pods and looks at which request paths reach lab.
const char* const kWorkloadsText = "List is from cluster lab, namespace default: refresh it first";
// Nodes and namespaces lie in no namespace themselves, so the origin of their lists is the cluster
// alone.
const char* const kClusterText = "List is from cluster lab: refresh it first";
// The volumes have a namespace of their own in their origin, whatever namespace the workloads list
// shows. All three texts are compared whole, so a change of wording must be made here too.
const char* const kLonghornText =
    "List is from cluster lab, namespace longhorn-system: refresh it first";

// rowOf is the row whose text is name or starts with name and two blanks (the pod suffixes).
int rowOf(const QListWidget* list, const QString& name) {
    // The two blanks keep a name from matching a longer one: "web-1" finds "web-1" and "web-1
    // [...]", but neither "web-10" nor "web-1-old". The first match wins.
    for (int i = 0; i < list->count(); ++i) {
        const QString text = list->item(i)->text();
        if (text == name || text.startsWith(name + "  ")) return i;
    }
    // No match gives -1, which pickRow turns into a failure that names the missing row.
    return -1;
}

// GoogleTest makes a new fixture for each test, so requests and profiles do not carry over from
// one test to another. Within one test they do, which is why the tests compare counts or clear
// them first.
class StaleLists : public ::testing::Test {
  protected:
    // Both servers and the prod profile exist before the shell is built, and the window must be
    // exposed before the tests send it mouse clicks. A failed assertion here ends the setup, and
    // GoogleTest then skips the test body.
    void SetUp() override {
        fixtures::KubeServerOptions opts;
        opts.seedFiles = {TAVELUND_SOURCE_DIR "/tests/fixtures/tour/10-ecosystem-crds.yaml",
                          TAVELUND_SOURCE_DIR "/tests/fixtures/tour/20-ecosystem-objects.yaml"};
        lab = &h.startKubeServer("lab", opts);
        // Kept so that saveLab can put lab's own server back after a round has pointed the profile
        // at prod's.
        labKubeconfig = h.home() + "/kubeconfig-lab";
        prod = fixtures::KubeApiServer::start();
        ASSERT_NE(prod, nullptr);
        prodKubeconfig = prod->writeKubeconfig(h.home() + "/kubeconfig-prod");
        h.addProfile({"prod", "Test prod", "kubernetes", prodKubeconfig, "", "", ""});
        ASSERT_TRUE(h.build());
        h.win()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(h.win()));
        // The start's dashboard probes both servers once, after the window's first paint.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return h.findByText<QLabel>("Health: checking…") == nullptr; }, 60000));
        // Runs what the finished probes may have left in the event queue, so that it does not fall
        // between a later test's two counts.
        uitest::processEvents();
    }

    // The id stays "lab" and only the kubeconfig differs between calls, so the same profile name
    // can lead to either server.
    void saveLab(const std::string& kubeconfig) {
        h.addProfile({"lab", "Test lab", "kubernetes", kubeconfig, "", "", ""});
    }

    void showPage(int index) { h.ui().stack->setCurrentIndex(index); }

    QWidget* page(int index) { return h.ui().stack->widget(index); }

    // click presses the button with the mouse.
    static void click(QPushButton* b) {
        // A fatal assertion leaves only this helper: a missing button is recorded as a failure
        // without being dereferenced, and the caller goes on.
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // groupButton is the button with the text inside the Cluster view's group of that title
    // (followed by the cluster it shows, once loaded).
    QPushButton* groupButton(const char* title, const char* text) {
        // A group titled "Nodes" or "Nodes — lab" matches "Nodes". The dash is part of the test,
        // so a longer title that merely begins with the same word does not match.
        for (auto* box : page(h.ui().clusterIdx)->findChildren<QGroupBox*>())
            if (box->title() == title || box->title().startsWith(QString(title) + " \u2014 "))
                return uitest::pageButton(box, text);
        ADD_FAILURE() << "no group " << title;
        return nullptr;
    }

    // pickRow makes the row of name current and selected with a click.
    void pickRow(QListWidget* list, const char* name) {
        const int row = rowOf(list, name);
        ASSERT_GE(row, 0) << name;
        h.clickRow(list, row);
        // The buttons are pressed later without naming an item, so a case means something only if
        // the click really made this row current.
        ASSERT_EQ(list->currentRow(), row);
    }

    // The choice has to be in place before the right click that opens the menu. The cases mostly
    // aim at another row than the current one, for example web-2 while web-1 is current, so the
    // entry is tried on the row under the mouse.
    void menu(QListWidget* list, const char* name, const char* entry) {
        h.menuChoices = {entry};
        h.rightClick(list, list->item(rowOf(list, name)));
    }

    // The option is realServices: the shell's calls go to the two test servers, so their request
    // lists show what an action really sent.
    uitest::Harness h{uitest::Harness::Options{true}};
    // Not owned here, since the harness hands out a reference to this server; prod is owned by the
    // fixture itself.
    fixtures::KubeApiServer* lab = nullptr;
    std::unique_ptr<fixtures::KubeApiServer> prod;
    std::string labKubeconfig, prodKubeconfig;
};

// Each reading action (and the hand-offs to Operations) on a list from lab, once prod is active
// and once lab's profile was saved again pointing at prod's server: no request to either
// server, no question, no audit entry, no dialog, and the list's origin in the status bar (or
// in the details box, for a details load).
TEST_F(StaleLists, EveryItemActionRefusesWhenItsCallsWouldGoElsewhere) {
    auto& ui = h.ui();
    auto* wItems = h.need<QListWidget>("workloads.items");
    auto* wTypes = h.need<QListWidget>("workloads.types");
    auto* sItems = h.need<QListWidget>("security.items");
    auto* sTypes = h.need<QListWidget>("security.types");
    auto* nodes = h.need<QListWidget>("cluster.nodes");
    auto* namespaces = h.need<QListWidget>("cluster.namespaces");
    auto* volumes = h.need<QListWidget>("cluster.volumes");
    ASSERT_TRUE(wItems && wTypes && sItems && sTypes && nodes && namespaces && volumes);

    // Each load shows its view, lists from lab and makes the named row current.
    const auto workloads = [&](const char* type, const char* name) {
        showPage(ui.workloadsIdx);
        // The type is chosen before the refresh, so that the refresh lists that type. If no type
        // matches, value(0) gives a null item instead of failing, and pickRow then reports the
        // missing name.
        wTypes->setCurrentItem(wTypes->findItems(type, Qt::MatchExactly).value(0));
        // The explicit refresh makes this round's list come from lab, even when the same type was
        // already selected and its rows were loaded in an earlier round.
        ui.workloadsRefresh();
        pickRow(wItems, name);
    };
    const auto wButton = [&](const char* text) {
        return uitest::pageButton(page(ui.workloadsIdx), text);
    };
    const auto security = [&] {
        showPage(ui.securityIdx);
        sTypes->setCurrentItem(sTypes->findItems("roles", Qt::MatchExactly).value(0));
        ui.securityRefresh();
        pickRow(sItems, "pod-reader");
    };
    const auto sButton = [&](const char* text) {
        return uitest::pageButton(page(ui.securityIdx), text);
    };
    const auto cluster = [&](QListWidget* list, const char* name) {
        showPage(ui.clusterIdx);
        ui.clusterRefresh();
        pickRow(list, name);
    };
    const auto longhorn = [&] {
        showPage(ui.clusterIdx);
        click(uitest::pageButton(page(ui.clusterIdx), "Refresh Volumes"));
        // The action for this loader clicks row 1, the second one, so two volumes must be there.
        // Unlike the other loaders, this one picks no row itself.
        ASSERT_EQ(volumes->count(), 2);
    };

    // load runs while lab is still the right server and act runs after the change, so the two must
    // stay separate functions. They capture the widgets and lambdas above by reference, which
    // works because the table is used only inside this test.
    const struct {
        const char* name;
        std::function<void()> load;
        std::function<void()> act;
        const char* text;
        const char* detailsBox = nullptr;  // where the text shows when not in the status bar
    } cases[] = {
        {"workloads fetch yaml", [&] { workloads("pods", "web-1"); },
         [&] { click(wButton("Fetch YAML")); }, kWorkloadsText},
        {"workloads double-click", [&] { workloads("pods", "web-1"); },
         [&] {
             // visualItemRect gives viewport coordinates, and an item view takes its mouse events
             // through the viewport, so the double-click is sent there and not to the list widget.
             const QRect r = wItems->visualItemRect(wItems->item(rowOf(wItems, "web-1")));
             QTest::mouseDClick(wItems->viewport(), Qt::LeftButton, {}, r.center());
         },
         kWorkloadsText},
        {"workloads describe", [&] { workloads("pods", "web-1"); },
         [&] { click(wButton("Describe")); }, kWorkloadsText},
        {"workloads open in operations", [&] { workloads("pods", "web-1"); },
         [&] { click(wButton("Open in Operations")); }, kWorkloadsText},
        {"workloads tree", [&] { workloads("pods", "web-1"); }, [&] { click(wButton("Tree")); },
         kWorkloadsText},
        {"workloads metrics", [&] { workloads("pods", "web-1"); },
         [&] { click(wButton("Metrics")); }, kWorkloadsText},
        {"workloads describe selected", [&] { workloads("pods", "web-1"); },
         [&] { click(wButton("Describe Selected")); }, kWorkloadsText},
        {"workloads endpoints", [&] { workloads("services", "web"); },
         [&] { click(wButton("Endpoints")); }, kWorkloadsText},
        {"workloads backends", [&] { workloads("ingresses", "web"); },
         [&] { click(wButton("Backends")); }, kWorkloadsText},
        {"workloads edit data", [&] { workloads("configmaps", "web-config"); },
         [&] { click(wButton("Edit Data")); }, kWorkloadsText},
        {"workloads menu fetch yaml", [&] { workloads("pods", "web-1"); },
         [&] { menu(wItems, "web-2", "Fetch YAML"); }, kWorkloadsText},
        {"workloads menu describe", [&] { workloads("pods", "web-1"); },
         [&] { menu(wItems, "web-2", "Describe"); }, kWorkloadsText},
        {"workloads menu open in operations", [&] { workloads("pods", "web-1"); },
         [&] { menu(wItems, "web-2", "Open in Operations"); }, kWorkloadsText},
        {"workloads menu tree", [&] { workloads("pods", "web-1"); },
         [&] { menu(wItems, "web-2", "Tree"); }, kWorkloadsText},
        {"workloads menu stream logs", [&] { workloads("pods", "web-1"); },
         [&] { menu(wItems, "web-2", "Stream Logs"); }, kWorkloadsText},
        {"workloads menu exec", [&] { workloads("pods", "web-1"); },
         [&] { menu(wItems, "web-2", "Exec"); }, kWorkloadsText},
        {"workloads menu events", [&] { workloads("pods", "web-1"); },
         [&] { menu(wItems, "web-2", "Events"); }, kWorkloadsText},
        {"workloads menu endpoints", [&] { workloads("services", "web"); },
         [&] { menu(wItems, "web", "Endpoints"); }, kWorkloadsText},
        {"workloads menu backends", [&] { workloads("ingresses", "web"); },
         [&] { menu(wItems, "web", "Backends"); }, kWorkloadsText},
        {"workloads menu edit data", [&] { workloads("configmaps", "web-config"); },
         [&] { menu(wItems, "web-config", "Edit Data"); }, kWorkloadsText},
        {"workloads details", [&] { workloads("pods", "web-1"); },
         [&] { h.clickRow(wItems, rowOf(wItems, "web-2")); }, kWorkloadsText, "workloads.details"},
        {"security fetch yaml", security, [&] { click(sButton("Fetch YAML")); }, kWorkloadsText},
        {"security double-click", security,
         [&] {
             // security has just picked pod-reader, so the current item is the row to
             // double-click.
             const QRect r = sItems->visualItemRect(sItems->currentItem());
             QTest::mouseDClick(sItems->viewport(), Qt::LeftButton, {}, r.center());
         },
         kWorkloadsText},
        {"security describe", security, [&] { click(sButton("Describe")); }, kWorkloadsText},
        {"security describe selected", security, [&] { click(sButton("Describe Selected")); },
         kWorkloadsText},
        {"security menu fetch yaml", security, [&] { menu(sItems, "pod-reader", "Fetch YAML"); },
         kWorkloadsText},
        {"security menu describe", security, [&] { menu(sItems, "pod-reader", "Describe"); },
         kWorkloadsText},
        {"security menu events", security, [&] { menu(sItems, "pod-reader", "Events"); },
         kWorkloadsText},
        {"node yaml", [&] { cluster(nodes, "node-1"); },
         [&] { click(groupButton("Nodes", "Fetch Node YAML")); }, kClusterText},
        {"node describe", [&] { cluster(nodes, "node-1"); },
         [&] { click(groupButton("Nodes", "Describe Node")); }, kClusterText},
        {"node describe selected", [&] { cluster(nodes, "node-1"); },
         [&] { click(groupButton("Nodes", "Describe Selected")); }, kClusterText},
        {"node metrics", [&] { cluster(nodes, "node-1"); },
         [&] { click(groupButton("Nodes", "Node Metrics")); }, kClusterText},
        {"node menu yaml", [&] { cluster(nodes, "node-1"); },
         [&] { menu(nodes, "node-2", "Fetch YAML"); }, kClusterText},
        {"node menu describe", [&] { cluster(nodes, "node-1"); },
         [&] { menu(nodes, "node-2", "Describe"); }, kClusterText},
        {"node details", [&] { cluster(nodes, "node-1"); },
         [&] { h.clickRow(nodes, rowOf(nodes, "node-2")); }, kClusterText, "cluster.nodeDetails"},
        {"namespace yaml", [&] { cluster(namespaces, "default"); },
         [&] { click(groupButton("Namespaces", "Fetch Namespace YAML")); }, kClusterText},
        {"namespace describe", [&] { cluster(namespaces, "default"); },
         [&] { click(groupButton("Namespaces", "Describe Namespace")); }, kClusterText},
        {"namespace describe selected", [&] { cluster(namespaces, "default"); },
         [&] { click(groupButton("Namespaces", "Describe Selected")); }, kClusterText},
        {"namespace menu yaml", [&] { cluster(namespaces, "default"); },
         [&] { menu(namespaces, "kube-system", "Fetch YAML"); }, kClusterText},
        {"namespace menu describe", [&] { cluster(namespaces, "default"); },
         [&] { menu(namespaces, "kube-system", "Describe"); }, kClusterText},
        {"namespace menu events", [&] { cluster(namespaces, "default"); },
         [&] { menu(namespaces, "kube-system", "Events"); }, kClusterText},
        {"namespace details", [&] { cluster(namespaces, "default"); },
         [&] { h.clickRow(namespaces, rowOf(namespaces, "kube-system")); }, kClusterText,
         "cluster.namespaceDetails"},
        {"longhorn details", longhorn, [&] { h.clickRow(volumes, 1); }, kLonghornText,
         "cluster.volumeDetails"},
    };
    // The first change makes another cluster active. The second keeps lab active under the same id
    // and swaps only the server behind it, so a check that compared cluster ids alone would pass
    // the first kind of round and fail the second.
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"prod made active", [&] { h.setActiveCluster("prod"); }},
        {"lab saved again for prod's server", [&] { saveLab(prodKubeconfig); }},
    };
    for (const auto& change : changes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(change.name) + " / " + c.name);
            // The profile is restored before lab is made active, because the previous round may
            // have left either one changed: prod active after the first change, or lab pointing at
            // prod's server after the second.
            saveLab(labKubeconfig);
            h.setActiveCluster("lab");
            c.load();
            change.change();
            // Counted after the load and the change, since both may send requests of their own;
            // only what the action sends may show up as a difference.
            const size_t toLab = lab->requests().size(), toProd = prod->requests().size();
            const size_t questions = h.questions.size(), audit = h.auditLines().size();
            const QString output = ui.opsOutput->toPlainText();
            const QString podName = ui.podNameField->text();
            // A hand-off to Operations that went through would switch the page, so the page index
            // is part of what must stay the same.
            const int shown = ui.stack->currentIndex();
            // Should an action ask a question after all, it gets a yes. It then runs on and its
            // effects show up in the checks below, instead of being hidden by a refusal in the
            // dialog. Setting the list anew each round also drops an answer left unused.
            h.confirmAnswers = {true};
            c.act();
            // Work that the action only queued is run before the checks, so that a delayed request
            // or text is not missed.
            uitest::processEvents();
            EXPECT_EQ(lab->requests().size(), toLab);
            EXPECT_EQ(prod->requests().size(), toProd);
            // Runs only if lab received more than before, and then names each extra request
            // target, which a bare count mismatch would not tell.
            for (size_t i = toLab; i < lab->requests().size(); ++i)
                ADD_FAILURE() << "lab " << lab->requests()[i].target;
            EXPECT_EQ(h.questions.size(), questions);
            EXPECT_EQ(h.auditLines().size(), audit);
            // An Edit Data action that was not refused would leave this widget open.
            EXPECT_EQ(h.find<QWidget>("dataEditor"), nullptr);
            EXPECT_EQ(ui.opsOutput->toPlainText(), output);
            EXPECT_EQ(ui.stack->currentIndex(), shown);
            // A row change fills the Pod Tools fields by itself; only the actions may not.
            if (!c.detailsBox) {
                EXPECT_EQ(ui.podNameField->text(), podName);
            }
            if (c.detailsBox) {
                // The box must hold the refusal and nothing else, so details left from the row
                // shown before would fail here.
                EXPECT_EQ(h.need<QPlainTextEdit>(c.detailsBox)->toPlainText().toStdString(),
                          c.text);
            } else {
                EXPECT_EQ(h.statusText(), c.text);
            }
        }
    }

    // Refreshed on the server the profile now names, the same action reaches that server.
    saveLab(prodKubeconfig);
    h.setActiveCluster("lab");
    workloads("pods", "web-1");
    const size_t toLab = lab->requests().size();
    // The reload just done went to prod as well. Clearing its requests leaves the fetch as the
    // only thing that can fill the list again, so the last check cannot pass on the reload's
    // account.
    prod->clearRequests();
    click(wButton("Fetch YAML"));
    EXPECT_EQ(h.statusText(), "Workload YAML loaded into editor");
    EXPECT_EQ(lab->requests().size(), toLab);
    EXPECT_FALSE(prod->requests().empty());
}

// A click on one pod, and an arrow step to the next, among many: the details line comes from a
// request for that pod, never from a listing of the namespace's pods, and reads as the row's.
TEST_F(StaleLists, OnePodsDetailsListNoPods) {
    // The copies are named many-100 to many-139. With three digits each, alphabetical order is
    // also numeric order, so many-121 follows directly after many-120.
    for (int i = 0; i < 40; ++i) {
        auto pod = lab->getObject("/api/v1/namespaces/default/pods/web-1");
        ASSERT_TRUE(pod);
        auto& meta = pod->at("metadata").as_object();
        meta["name"] = "many-" + std::to_string(100 + i);
        // The uid and the resourceVersion identify one stored object and its state, so the copies
        // must not carry those of web-1.
        meta.erase("uid");
        meta.erase("resourceVersion");
        lab->addObject(*pod);
    }
    h.setActiveCluster("lab");
    auto& ui = h.ui();
    showPage(ui.workloadsIdx);
    auto* items = h.need<QListWidget>("workloads.items");
    auto* details = h.need<QPlainTextEdit>("workloads.details");
    ASSERT_TRUE(items && details);
    ui.workloadsRefresh();
    // The 40 copies and the 5 pods that were there before.
    ASSERT_EQ(items->count(), 45);

    const auto podListings = [&] {
        size_t n = 0;
        for (const auto& r : lab->requests()) {
            // The query is cut off before an exact comparison: ".../default/pods?limit=5" counts
            // as a listing, while ".../default/pods/many-120" is a request for one pod and does
            // not. A listing across all namespaces counts too.
            const std::string path = r.target.substr(0, r.target.find('?'));
            n += path == "/api/v1/namespaces/default/pods" || path == "/api/v1/pods" ? 1 : 0;
        }
        return n;
    };
    // headOf is the details text's start for the row: its name and its suffix's details line.
    const auto headOf = [&](int row, const char* name) {
        // Takes the text between the brackets. For "many-120  [Running]", 19 characters long, the
        // blanks start at 8, so mid(11, 7) gives "Running": 3 skips the blanks and the bracket,
        // and 4 leaves out those and the closing bracket.
        const QString text = items->item(row)->text();
        const qsizetype at = text.lastIndexOf("  [");
        return QString("Resource: pods\nName: %1\nNamespace: default\n%2")
            .arg(name, text.mid(at + 3, text.size() - at - 4));
    };
    // The head must end at a line end, so a suffix line that only begins with the expected words
    // is not accepted, while further lines may follow.
    const auto startsWithHead = [&](const QString& head) {
        const QString t = details->toPlainText();
        return t == head || t.startsWith(head + "\n");
    };
    const int first = rowOf(items, "many-120");
    ASSERT_GE(first, 0);
    // The refresh above listed the pods itself, so its requests are dropped before the click is
    // measured.
    lab->clearRequests();
    h.clickRow(items, first);
    EXPECT_EQ(podListings(), 0u);
    EXPECT_TRUE(startsWithHead(headOf(first, "many-120"))) << details->toPlainText().toStdString();

    lab->clearRequests();
    QTest::keyClick(items, Qt::Key_Down);
    // Without this, a key press that moved nothing would send nothing, and the zero listings below
    // would prove nothing.
    ASSERT_EQ(items->currentRow(), first + 1);
    EXPECT_EQ(podListings(), 0u);
    EXPECT_TRUE(startsWithHead(headOf(first + 1, "many-121")))
        << details->toPlainText().toStdString();
}

}  // namespace
