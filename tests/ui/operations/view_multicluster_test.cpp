// Tests of the Multi-Cluster Sync sub-view: the cluster list, its guards, ids with parentheses
// and an apply on which one selected cluster fails.
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "ui/audit_entries.h"
#include "ui/page_buttons.h"
#include "ui/ui_harness.h"

namespace {

using Strings = std::vector<std::string>;

// Restricts the search to this page, since "Select All" and "Clear" also occur on the Talos page.
QPushButton* button(uitest::Harness& h, const QString& text) {
    return uitest::pageButton(h, "multicluster.page", text);
}

// selectRows selects the rows with these texts, in this order.
void selectRows(QListWidget* list, const Strings& texts) {
    // Starts from nothing, so that the selection ends up as exactly the rows given.
    list->clearSelection();
    for (const std::string& t : texts) {
        auto found = list->findItems(QString::fromStdString(t), Qt::MatchExactly);
        // A failed ASSERT leaves only this helper. The calling test goes on, with the selection
        // incomplete.
        ASSERT_EQ(found.size(), 1) << t;
        found[0]->setSelected(true);
    }
}

// Goes through the guards in the order in which the page applies them: clusters selected, manifest
// not empty, question accepted. Only then does an apply reach the service.
TEST(MultiClusterView, GuardsAndAnApplyThatFailsOnOneCluster) {
    uitest::Harness h;
    // Parentheses in a name or an id must not change which cluster a row names.
    h.addProfile({"p1", "Prod (eu)", "kubernetes", "", "", "", ""});
    h.addProfile({"lab(2)", "Lab", "kubernetes", "", "", "", ""});
    h.addProfile({"p3", "Edge", "kubernetes", "", "", "", ""});
    Strings appliedTo;
    std::string appliedManifest;
    h.kube->onApplyToClusters = [&](const base::Context&, const Strings& ids,
                                    const std::string& m) -> base::Status {
        appliedTo = ids;
        appliedManifest = m;
        // The outcome depends on the number of ids alone: three fail with an error about one of
        // them, fewer succeed. The same handler thus serves both applies below.
        if (ids.size() == 3) return base::Error("apply failed on 1 clusters: lab(2): boom");
        return base::ok();
    };
    ASSERT_TRUE(h.build());
    // Forgets the calls made while the window was built, so that the later check for no calls
    // covers just the clicks.
    h.kube->clearCalls();
    auto& ui = h.ui();
    auto* list = h.find<QListWidget>("multicluster.clusters");
    auto* manifest = h.find<QPlainTextEdit>("multicluster.manifest");
    ASSERT_TRUE(list && manifest);
    EXPECT_EQ(list->count(), 0) << "nothing loads at build";
    EXPECT_EQ(manifest->toPlainText().toStdString(), ui::SampleManifest);

    // Both the selection and the manifest are empty here, and the status shows that the selection
    // is checked first.
    manifest->setPlainText("");
    button(h, "Apply to Selected Clusters")->click();
    EXPECT_EQ(h.statusText(), "Select at least one cluster");

    button(h, "Load Clusters")->click();
    EXPECT_EQ(h.statusText(), "Loaded 3 clusters");
    ASSERT_EQ(list->count(), 3);
    button(h, "Select All")->click();
    EXPECT_EQ(list->selectedItems().size(), 3);
    manifest->setPlainText(" \n ");
    button(h, "Apply to Selected Clusters")->click();
    EXPECT_EQ(h.statusText(), "Manifest is empty");

    const std::string text = "\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: x\n";
    manifest->setPlainText(QString::fromStdString(text));
    h.confirmAnswers = {false};
    button(h, "Apply to Selected Clusters")->click();
    EXPECT_EQ(h.statusText(), "Apply cancelled");
    // This also covers Load Clusters, which fills the list without a call to the service.
    EXPECT_TRUE(h.kube->calls().empty());
    EXPECT_TRUE(uitest::auditEntries(h).empty());

    // A row reads as name, space and id in parentheses. In "Lab (lab(2))" the text after the last
    // opening parenthesis is "2))", and in "Prod (eu) (p1)" the text after the first is "eu)
    // (p1)", so neither cut finds the id. The ids checked below must come out whole.
    selectRows(list, {"Prod (eu) (p1)", "Lab (lab(2))", "Edge (p3)"});
    h.confirmAnswers = {true};
    button(h, "Apply to Selected Clusters")->click();
    EXPECT_EQ(h.questions.back(), "Apply manifest to 3 clusters?");
    EXPECT_EQ(appliedTo, (Strings{"p1", "lab(2)", "p3"}));
    // The leading line break must survive, as only the empty check ignores whitespace.
    EXPECT_EQ(appliedManifest, text);
    EXPECT_EQ(h.statusText(),
              "Multi-cluster apply failed: apply failed on 1 clusters: lab(2): boom");
    // The output holds the bare error, without the prefix that the status puts before it.
    EXPECT_EQ(ui.opsOutput->toPlainText(), "apply failed on 1 clusters: lab(2): boom");

    // Replaces the selection of three by one, which takes the success path of the handler.
    selectRows(list, {"Lab (lab(2))"});
    h.confirmAnswers = {true};
    button(h, "Apply to Selected Clusters")->click();
    EXPECT_EQ(appliedTo, (Strings{"lab(2)"}));
    EXPECT_EQ(h.statusText(), "Applied to 1 clusters");
    EXPECT_EQ(ui.opsOutput->toPlainText(), "Success");

    button(h, "Clear")->click();
    EXPECT_EQ(list->selectedItems().size(), 0);
    EXPECT_EQ(list->count(), 3);

    auto entries = uitest::auditEntries(h);
    // Only the two accepted applies are recorded. The refused and cancelled clicks leave nothing,
    // and the target is the list of ids, not the names in the rows.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Action, "ui.multicluster.apply");
    EXPECT_EQ(entries[0].Target, "p1,lab(2),p3");
    EXPECT_EQ(entries[0].Outcome, "error");
    EXPECT_EQ(entries[0].ClusterID, "") << "the apply needs no active cluster";
    EXPECT_EQ(entries[1].Target, "lab(2)");
    EXPECT_EQ(entries[1].Outcome, "ok");
}

// "apply failed on 1 clusters: gone: ..." did not say that the other cluster took the manifest.
TEST(MultiClusterView, ApplyNamesWhereItWentAndWhereNot) {
    uitest::Harness h(uitest::Harness::Options{true});
    auto& server = h.startKubeServer("test");
    // The kubeconfig path leads nowhere, so this cluster has to fail while "test" takes the
    // manifest.
    h.addProfile({"gone", "Gone", "kubernetes", h.home() + "/no-such-kubeconfig", "", "", ""});
    ASSERT_TRUE(h.build());
    button(h, "Load Clusters")->click();
    button(h, "Select All")->click();
    h.find<QPlainTextEdit>("multicluster.manifest")
        ->setPlainText(
            "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: synced\n  namespace: "
            "default\n");
    h.confirmAnswers = {true};
    button(h, "Apply to Selected Clusters")->click();
    const std::string status = h.statusText();
    // rfind with position 0 matches only at the start, so this tests a prefix. The reason after
    // "gone: " is left open, as its wording is not what matters here.
    EXPECT_EQ(status.rfind("Multi-cluster apply failed: applied on test; apply failed on 1 "
                           "clusters: gone: ",
                           0),
              0u)
        << status;
    EXPECT_EQ(h.ui().opsOutput->toPlainText().toStdString(),
              status.substr(std::string("Multi-cluster apply failed: ").size()));
    // The status says failed, yet the object is on the cluster named as applied: one failing
    // cluster does not undo or prevent the other's apply.
    EXPECT_TRUE(server.getObject("/api/v1/namespaces/default/configmaps/synced").has_value());
}

}  // namespace
