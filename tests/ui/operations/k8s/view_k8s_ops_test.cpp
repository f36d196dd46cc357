// Tests of the Kubernetes Resources sub-view: resource operations, apply file, the quick-resource
// forms and the network-policy editor, on recording fakes and once against the test API server.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "ui/audit_entries.h"
#include "ui/operations/k8s/quick_templates.h"
#include "ui/ui_harness.h"

namespace {

// Finds widgets by object name, fills and clicks them, then compares what the clicks left behind:
// status text, output pane, manifest editor, client calls, confirmation questions and audit rows.
// The fixture's harness holds all of that state for one test, so calls, questions and rows pile up
// from step to step and later checks count on the earlier ones. Fake replies, forced failures and
// confirm answers must be in place before the click that meets them, since the results are checked
// right after it. The live test builds its own harness and reads the outcome back from the
// server's stored objects.
class K8sOps : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use h.ui()
    // without checking the build again.
    void SetUp() override { ASSERT_NE(h.build(), nullptr); }

    QLineEdit* field(const char* name) { return h.need<QLineEdit>(name); }
    void set(const char* name, const QString& text) { field(name)->setText(text); }
    // ASSERT_NE returns from this helper only, so after a missing button the calling test is
    // marked failed but runs on. QPushButton::click() calls directly connected slots before it
    // returns, which lets callers read the status on the next line.
    void click(const QString& objectName) {
        auto* b = h.find<QPushButton>(objectName);
        ASSERT_NE(b, nullptr) << objectName.toStdString();
        b->click();
    }
    std::string output() { return h.ui().opsOutput->toPlainText().toStdString(); }
    std::string editor() { return h.ui().manifestEditor->toPlainText().toStdString(); }
    // fillForm sets a quick form's fields by label.
    void fillForm(const std::string& kind, const std::vector<std::pair<std::string, QString>>& v) {
        // {"Name", "web"} for kind "Service" writes the field "quick.Service.Name". The joined
        // string is a temporary that lives until set() returns, so its c_str() stays valid for the
        // call. Fields that are not listed keep their text, which is how tests rely on the preset
        // namespace.
        for (const auto& [label, text] : v) set(("quick." + kind + "." + label).c_str(), text);
    }

    // GoogleTest constructs a new fixture for each test, so no call, question or audit row carries
    // over from another test.
    uitest::Harness h;
};

TEST_F(K8sOps, ListAndInventory) {
    h.setActiveCluster("c1");
    // Answers by resource key alone. The key "pods:default" is the resource field's starting text,
    // which the test has not touched before the first list.
    h.kube->onListResources = [](const base::Context&, const std::string&,
                                 const std::string& r) -> base::Result<std::vector<std::string>> {
        if (r == "pods:default") return std::vector<std::string>{"web-2", "web-1"};
        return std::vector<std::string>{};
    };
    set("k8sops.namespace", "other");  // List reads only the resource field
    click("k8sops.list");
    // The names come out in the order the client returned them, web-2 first, so the pane must not
    // sort them.
    EXPECT_EQ(output(), "web-2\nweb-1");
    EXPECT_EQ(h.statusText(), "Loaded 2 pods:default");
    set("k8sops.resource", "  secrets:x ");
    click("k8sops.list");
    EXPECT_EQ(output(), "");
    EXPECT_EQ(h.statusText(), "Loaded 0 secrets:x");
    // Each recorded call holds the context name, then the resource key. The second key is
    // "secrets:x" without the blanks typed around it, so the field is trimmed before the call.
    EXPECT_EQ(h.kube->callsOf("ListResources"),
              (std::vector<std::vector<std::string>>{{"c1", "pods:default"}, {"c1", "secrets:x"}}));

    // The forced failure wins over the onListResources reply installed above.
    h.kube->failWith("ListResources", base::Error("boom"));
    set("k8sops.resource", "");
    click("k8sops.list");
    EXPECT_EQ(h.statusText(), "Kubernetes list failed: boom");
    EXPECT_EQ(output(), "");

    auto a = uitest::auditRows(h);
    // Each of the three list clicks leaves one row, the failed one included. The last has an empty
    // target because list has no guard against an empty resource field.
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].action, "ui.kube.list");
    EXPECT_EQ(a[0].target, "pods:default");
    EXPECT_EQ(a[2].target, "");
    EXPECT_EQ(a[2].outcome, "error");

    // Inventory without an active cluster: fourteen error lines, recorded as a success.
    h.setActiveCluster("");
    set("k8sops.namespace", "   ");
    // Three blanks count as no namespace: the guard answers with a prompt, and the audit count
    // stays at the three rows of the lists.
    click("k8sops.inventory");
    EXPECT_EQ(h.statusText(), "Set inventory namespace");
    EXPECT_EQ(uitest::auditRows(h).size(), 3u);
    set("k8sops.namespace", " apps ");
    click("k8sops.inventory");
    // Three kinds, namespaces, nodes and persistentvolumes, are cluster-wide and carry no suffix;
    // the other eleven get the trimmed namespace, as in "pods:apps". The comparison is exact, so
    // it also fixes the order and the lack of a final newline.
    EXPECT_EQ(output(),
              "[namespaces] error: no active cluster selected\n"
              "[nodes] error: no active cluster selected\n"
              "[deployments:apps] error: no active cluster selected\n"
              "[statefulsets:apps] error: no active cluster selected\n"
              "[daemonsets:apps] error: no active cluster selected\n"
              "[jobs:apps] error: no active cluster selected\n"
              "[cronjobs:apps] error: no active cluster selected\n"
              "[pods:apps] error: no active cluster selected\n"
              "[services:apps] error: no active cluster selected\n"
              "[ingresses:apps] error: no active cluster selected\n"
              "[configmaps:apps] error: no active cluster selected\n"
              "[secrets:apps] error: no active cluster selected\n"
              "[persistentvolumeclaims:apps] error: no active cluster selected\n"
              "[persistentvolumes] error: no active cluster selected");
    EXPECT_EQ(h.statusText(), "Inventory loaded");
    a = uitest::auditRows(h);
    // The whole inventory adds a single row to the three before it, not one for each kind.
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[3].action, "ui.kube.inventory");
    EXPECT_EQ(a[3].target, "apps");
    EXPECT_EQ(a[3].outcome, "ok");
}

TEST_F(K8sOps, InventoryCountsAndGoesOnAfterAFailure) {
    h.setActiveCluster("c1");
    // Fails the second kind asked for, so that everything after nodes shows whether the loop went
    // on.
    h.kube->onListResources = [](const base::Context&, const std::string&,
                                 const std::string& r) -> base::Result<std::vector<std::string>> {
        if (r == "nodes") return base::Error("forbidden");
        if (r == "pods:default") return std::vector<std::string>{"a", "b"};
        return std::vector<std::string>{};
    };
    click("k8sops.inventory");
    const std::string out = output();
    // Searching for text that spans two lines checks that the sections are adjacent and in order,
    // not just that both occur.
    EXPECT_NE(out.find("[namespaces] count=0\n[nodes] error: forbidden\n"), std::string::npos);
    // A kind with results prints its count and then one indented line per name; a count of 0 is
    // followed at once by the next kind.
    EXPECT_NE(out.find("[pods:default] count=2\n  - a\n  - b\n[services:default] count=0"),
              std::string::npos);
    // One call for each of the fourteen kinds: the failure of nodes neither stops the loop nor
    // causes a retry.
    EXPECT_EQ(h.kube->callsOf("ListResources").size(), 14u);
}

TEST_F(K8sOps, FetchAndDelete) {
    h.setActiveCluster("c1");
    h.kube->onGetResourceYAML = [](const base::Context&, const std::string&, const std::string&,
                                   const std::string& name) -> base::Result<std::string> {
        if (name == "missing") return base::Error("not found", base::ErrorKind::NotFound);
        return std::string("kind: Pod\n");
    };
    // Guards.
    set("k8sops.name", "  ");
    // The resource field still has its preset text, so the blank name alone trips the guard. Fetch
    // and delete share the message, and both stop before any client call.
    click("k8sops.fetch");
    EXPECT_EQ(h.statusText(), "Set resource and name");
    click("k8sops.delete");
    EXPECT_EQ(h.statusText(), "Set resource and name");
    EXPECT_TRUE(h.kube->calls().empty());

    // The editor is not empty at the start, so a failed fetch is checked against this copy rather
    // than against an empty string.
    const std::string before = editor();
    set("k8sops.name", "missing");
    click("k8sops.fetch");
    EXPECT_EQ(h.statusText(), "Fetch YAML failed: not found");
    EXPECT_EQ(editor(), before);
    // Index 0 is the page shown at the start; a failed fetch must not move the user to the
    // Manifest Editor, which is index 3.
    EXPECT_EQ(h.ui().opsSelector->currentIndex(), 0);

    set("k8sops.name", "web-1");
    click("k8sops.fetch");
    EXPECT_EQ(editor(), "kind: Pod\n");
    EXPECT_EQ(h.ui().opsSelector->currentIndex(), 3);
    EXPECT_EQ(h.statusText(), "Resource YAML loaded");

    // A declined delete calls nothing and records nothing.
    const size_t recorded = uitest::auditRows(h).size();
    // No answer has been queued in confirmAnswers, and the harness then treats the question as
    // declined.
    click("k8sops.delete");
    ASSERT_EQ(h.questions.size(), 1u);
    EXPECT_EQ(h.questions[0], "Delete resource pods:default/web-1?");
    EXPECT_EQ(h.statusText(), "Resource delete cancelled");
    EXPECT_TRUE(h.kube->callsOf("Delete").empty());
    EXPECT_EQ(uitest::auditRows(h).size(), recorded);

    // The question is asked while the click is being handled, so the answer has to be queued
    // first.
    h.confirmAnswers.push_back(true);
    click("k8sops.delete");
    EXPECT_EQ(h.kube->callsOf("Delete"),
              (std::vector<std::vector<std::string>>{{"c1", "pods:default", "web-1"}}));
    EXPECT_EQ(h.statusText(), "Resource deleted");
    auto a = uitest::auditRows(h);
    ASSERT_EQ(a.size(), recorded + 1);
    EXPECT_EQ(a.back().action, "ui.kube.delete");
    EXPECT_EQ(a.back().target, "pods:default/web-1");
    // Rows are in order of recording: the first is the failed fetch of "missing", the last is the
    // delete.
    EXPECT_EQ(a[0].action, "ui.kube.get");
    EXPECT_EQ(a[0].outcome, "error");
}

TEST_F(K8sOps, ApplyFile) {
    h.setActiveCluster("c1");
    click("k8sops.applyFile");
    EXPECT_EQ(h.statusText(), "Set manifest path");

    // "~" is not expanded: the read fails and nothing is recorded.
    set("k8sops.manifestPath", "~/no-such-manifest.yaml");
    click("k8sops.applyFile");
    // rfind with position 0 can match only at the start, so this is a prefix test. The reason
    // after the prefix is left open.
    EXPECT_EQ(h.statusText().rfind("Read manifest failed: ", 0), 0u) << h.statusText();
    EXPECT_TRUE(uitest::auditRows(h).empty());

    const std::string path = h.home() + "/m.yaml";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the click reads it.
    std::ofstream(path) << "apiVersion: v1\nkind: Namespace\nmetadata:\n  name: x\n";
    h.kube->failWith("Apply", base::Error("refused"));
    set("k8sops.manifestPath", QString::fromStdString(" " + path + " "));
    const std::string before = editor();
    click("k8sops.applyFile");
    EXPECT_EQ(h.statusText(), "Apply failed: refused");
    // Applying a file does not copy its text into the editor, unlike a quick apply, which leaves
    // its manifest there even on failure.
    EXPECT_EQ(editor(), before);
    // In the first Apply call, element 0 is the context and element 1 the manifest, which must
    // equal the file byte for byte.
    EXPECT_EQ(h.kube->callsOf("Apply")[0][1],
              "apiVersion: v1\nkind: Namespace\nmetadata:\n  name: x\n");
    auto a = uitest::auditRows(h);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].action, "ui.kube.apply-file");
    // The target is the path without the blanks that were put around it in the field.
    EXPECT_EQ(a[0].target, path);
    EXPECT_EQ(a[0].message, "refused");
}

TEST_F(K8sOps, KindSelectorShowsItsFormAndKeepsHiddenFields) {
    auto* kinds = h.find<QComboBox>("k8sops.kind");
    auto* forms = h.find<QStackedWidget>("k8sops.forms");
    ASSERT_TRUE(kinds && forms);
    QStringList texts;
    for (int i = 0; i < kinds->count(); ++i) texts << kinds->itemText(i);
    // The order matters as much as the names: the selector's index picks the form's page, so
    // moving an entry without its page would show the wrong form.
    EXPECT_EQ(texts,
              (QStringList{"ConfigMap", "Deployment", "Service", "Secret", "Ingress", "RoleBinding",
                           "NetworkPolicy", "StatefulSet", "DaemonSet", "Job", "CronJob"}));
    set("quick.ConfigMap.Key", "kept");
    kinds->setCurrentIndex(6);
    // Counting from 0, NetworkPolicy is the seventh entry, index 6, and its form has to be the
    // page with the same index.
    EXPECT_EQ(forms->currentIndex(), 6);
    EXPECT_EQ(field("quick.NetworkPolicy.Ingress CIDR")->text(), "0.0.0.0/0");
    kinds->setCurrentIndex(0);
    // Changing the kind only switches pages; the widgets of the hidden form stay alive and keep
    // what was typed.
    EXPECT_EQ(field("quick.ConfigMap.Key")->text(), "kept");
}

// The Secret form once echoed the secret's value in clear while it was typed.
TEST_F(K8sOps, SecretValueIsTypedWithPasswordEcho) {
    // Password echo changes only what is drawn. text() still returns the real value, so building
    // the manifest is not affected.
    EXPECT_EQ(field("quick.Secret.Value")->echoMode(), QLineEdit::Password);
    // The Secret's key and the ConfigMap's value stay readable, so the masking must be set for
    // this one field and not for a whole form or for each field labelled Value.
    for (const char* other : {"quick.Secret.Key", "quick.ConfigMap.Value"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(field(other)->echoMode(), QLineEdit::Normal);
    }
}

TEST_F(K8sOps, QuickApplyGuardsAndChecks) {
    h.setActiveCluster("c1");
    // One copy serves all the cases, because no refused apply may write to the editor.
    const std::string before = editor();
    const struct {
        const char* name;
        std::string kind;
        // Label and text pairs for fillForm. Each case uses a different kind, so text left by one
        // case cannot influence the next.
        std::vector<std::pair<std::string, QString>> fields;
        // The expected message. In the last case both values are bad, as an IPv4 prefix ends at 32
        // and a port at 65535, yet only the CIDR is named: checking stops at the first error.
        std::string status;
    } cases[] = {
        {"configmap without key", "ConfigMap", {{"Name", "c"}}, "Set configmap namespace/name/key"},
        {"daemonset without image",
         "DaemonSet",
         {{"Name", "d"}, {"Container", "c"}},
         "Set daemonset namespace/name/container/image"},
        {"cronjob with a blank schedule",
         "CronJob",
         {{"Name", "n"},
          {"Schedule", "  "},
          {"Container", "c"},
          {"Image", "i"},
          {"Concurrency Policy", "Allow"}},
         "Set cronjob namespace/name/schedule/container/image/concurrency"},
        {"role kind in lower case",
         "RoleBinding",
         {{"Name", "rb"},
          {"ServiceAccount", "sa"},
          {"SA Namespace", "d"},
          {"Role Kind", "role"},
          {"Role Name", "view"}},
         "RoleBinding validation failed: role kind must be Role or ClusterRole"},
        {"bad ingress CIDR reported before a bad egress port",
         "NetworkPolicy",
         {{"Name", "np"},
          {"Selector Value", "web"},
          {"Ingress CIDR", "10.0.0.0/33"},
          {"Egress Port", "99999"}},
         "NetworkPolicy validation failed: invalid ingress CIDR: invalid CIDR address: "
         "10.0.0.0/33"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fillForm(c.kind, c.fields);
        click(QString::fromStdString("quick." + c.kind + ".Apply"));
        EXPECT_EQ(h.statusText(), c.status);
        EXPECT_EQ(editor(), before);
    }
    // Not even the lookup for an existing object has run, so the guards and checks come before any
    // contact with the cluster.
    EXPECT_TRUE(h.kube->calls().empty());
    EXPECT_TRUE(uitest::auditRows(h).empty());
}

TEST_F(K8sOps, QuickApplyCreatesOrAsksBeforeReplacing) {
    h.setActiveCluster("c1");
    bool exists = false;
    // Captures exists by reference, so setting it to true later changes the reply without
    // installing a new handler.
    h.kube->onGetResourceYAML = [&](const base::Context&, const std::string&, const std::string&,
                                    const std::string&) -> base::Result<std::string> {
        // The NotFound kind stands for an object that is not there yet, which lets the apply go
        // ahead without asking.
        if (!exists) return base::Error("not found", base::ErrorKind::NotFound);
        return std::string("kind: Service\n");
    };
    fillForm("Service",
             {{"Name", "web"}, {"Selector app", "web"}, {"Port", "http"}, {"Target Port", "8080"}});
    click("quick.Service.Apply");
    // The values follow the form's order: namespace, name, selector, port, target port. "default"
    // is the preset of the namespace field, which the test leaves alone.
    const std::string manifest = ui::operations::k8s::quickManifest(
        ui::operations::k8s::kQuickService, {"default", "web", "web", "http", "8080"});
    EXPECT_EQ(editor(), manifest);
    // The one lookup before the apply uses the plural resource key with the namespace, then the
    // object's name.
    EXPECT_EQ(h.kube->callsOf("GetResourceYAML"),
              (std::vector<std::vector<std::string>>{{"c1", "services:default", "web"}}));
    EXPECT_EQ(h.kube->callsOf("Apply"), (std::vector<std::vector<std::string>>{{"c1", manifest}}));
    EXPECT_EQ(h.statusText(), "Service applied");
    EXPECT_TRUE(h.questions.empty()) << "a new object is created without a question";
    EXPECT_EQ(h.ui().opsSelector->currentIndex(), 0);

    // The object exists now: a declined replacement changes nothing and records nothing.
    exists = true;
    h.ui().manifestEditor->setPlainText("edited");
    // The editor was set to "edited" so that a manifest written before the answer would be
    // noticed. The form still has its values from the first apply.
    click("quick.Service.Apply");
    ASSERT_EQ(h.questions.size(), 1u);
    // Only the object's name and the word "whole" are required, so the rest of the question can be
    // reworded.
    EXPECT_NE(h.questions[0].find("Service default/web"), std::string::npos) << h.questions[0];
    EXPECT_NE(h.questions[0].find("whole"), std::string::npos) << h.questions[0];
    EXPECT_EQ(h.statusText(), "Service apply cancelled");
    EXPECT_EQ(editor(), "edited");
    EXPECT_EQ(h.kube->callsOf("Apply").size(), 1u);

    // Accepted, the apply runs; its failure leaves the manifest in the editor.
    h.confirmAnswers.push_back(true);
    h.kube->failWith("Apply", base::Error("conflict"));
    click("quick.Service.Apply");
    // A call that fails is recorded too: one from the creation, none from the declined attempt,
    // one now.
    EXPECT_EQ(h.kube->callsOf("Apply").size(), 2u);
    EXPECT_EQ(h.statusText(), "Apply service failed: conflict");
    EXPECT_EQ(editor(), manifest);
    EXPECT_TRUE(uitest::auditRows(h).empty()) << "quick applies are not recorded";
}

TEST_F(K8sOps, QuickLoad) {
    h.setActiveCluster("c1");
    h.kube->onGetResourceYAML = [](const base::Context&, const std::string&, const std::string&,
                                   const std::string& n) -> base::Result<std::string> {
        if (n == "gone") return base::Error("not found");
        // Two shapes of value: conf is a block scalar with lines of its own that look like YAML,
        // and plain sits on one line.
        return "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: " + n +
               "\ndata:\n  conf: |\n    a: 1\n    b: \"2\"\n  plain: value\n";
    };
    // Guard: a blank name calls nothing, yet the key lookup runs over the editor's text.
    fillForm("ConfigMap", {{"Name", "  "}, {"Key", "key"}});
    click("quick.ConfigMap.Load");
    EXPECT_EQ(h.statusText(), "Set configmap namespace and name");
    EXPECT_TRUE(h.kube->calls().empty());
    // The lookup is separate from the fetch: with the name blank it still finds "key" in the text
    // the editor starts with.
    EXPECT_EQ(field("quick.ConfigMap.Value")->text(), "value") << "from the sample manifest";

    fillForm("ConfigMap", {{"Name", "app"}, {"Key", "conf"}});
    click("quick.ConfigMap.Load");
    EXPECT_EQ(h.statusText(), "ConfigMap loaded");
    EXPECT_EQ(h.ui().opsSelector->currentIndex(), 3);
    // The block's four-space indent is removed, while the quotes around 2 and the final newline
    // stay, as they are part of the scalar's text.
    EXPECT_EQ(field("quick.ConfigMap.Value")->text(), "a: 1\nb: \"2\"\n");
    EXPECT_EQ(h.kube->callsOf("GetResourceYAML")[0],
              (std::vector<std::string>{"c1", "configmaps:default", "app"}));

    fillForm("Job", {{"Namespace", " batch "}, {"Name", "gone"}});
    const std::string before = editor();
    click("quick.Job.Load");
    EXPECT_EQ(h.statusText(), "Load Job failed: not found");
    EXPECT_EQ(editor(), before);
    // The guarded click made no call, so this is the second lookup. " batch " was trimmed before
    // it became part of the key.
    EXPECT_EQ(h.kube->callsOf("GetResourceYAML")[1],
              (std::vector<std::string>{"c1", "jobs:batch", "gone"}));
    // Quick loads leave no row, in contrast to k8sops.fetch, which records ui.kube.get.
    EXPECT_TRUE(uitest::auditRows(h).empty());
}

// dialogs are the open network-policy editors.
std::vector<QWidget*> dialogs() {
    std::vector<QWidget*> out;
    // A closed dialog can stay among the top-level widgets until it is deleted, so visibility
    // decides whether it counts as open.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "netpol.dialog" && w->isVisible()) out.push_back(w);
    return out;
}

TEST_F(K8sOps, NetworkPolicyEditor) {
    fillForm("NetworkPolicy", {{"Namespace", " prod "}, {"Name", "api"}});
    // No active cluster is set in this test: opening, editing and previewing do without one, and
    // only the apply further down fails for lack of it.
    click("quick.NetworkPolicy.Advanced Editor");
    ASSERT_EQ(dialogs().size(), 1u);
    auto* dlg = qobject_cast<QDialog*>(dialogs()[0]);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "NetworkPolicy Editor");
    // The dialog must not be modal, so the main window stays usable while it is open.
    EXPECT_FALSE(dlg->isModal());
    EXPECT_EQ(field("netpol.namespace")->text(), "prod");
    EXPECT_EQ(field("netpol.selKey")->text(), "app");

    click("netpol.preview");
    // The namespace, name and selector key are filled in, so the empty selector value is what
    // blocks the preview.
    EXPECT_EQ(h.statusText(), "Preview failed: namespace, name, and pod selector are required");
    EXPECT_EQ(dialogs().size(), 1u);

    // Rules: add two, update the first, remove the second.
    auto* list = h.find<QListWidget>("netpol.ingress.rules");
    auto* type = h.find<QComboBox>("netpol.ingress.type");
    ASSERT_TRUE(list && type);
    click("netpol.ingress.update");
    EXPECT_EQ(h.statusText(), "Select a rule to update");
    set("netpol.ingress.cidr", " 10.0.0.0/8 ");
    click("netpol.ingress.add");
    type->setCurrentText("all");
    set("netpol.ingress.ports", "80/tcp, 443 ,,53/udp");
    click("netpol.ingress.add");
    ASSERT_EQ(list->count(), 2);
    // The type and ports come from the form's presets, ipBlock and 443/tcp; only the CIDR was
    // typed, and it was trimmed.
    EXPECT_EQ(list->item(0)->text(), "ipBlock 10.0.0.0/8 ports [443/tcp]");
    // The port text is kept as typed, with its blanks and empty entry, and adding a rule does not
    // parse it. The CIDR still in the form does not show up for type "all".
    EXPECT_EQ(list->item(1)->text(), "all ports [80/tcp, 443 ,,53/udp]");
    // Making a row current copies its rule back into the form, which replaces the type and ports
    // left from the second rule.
    list->setCurrentRow(0);
    EXPECT_EQ(type->currentText(), "ipBlock");
    EXPECT_EQ(field("netpol.ingress.ports")->text(), "443/tcp");
    set("netpol.ingress.ports", "8443");
    click("netpol.ingress.update");
    EXPECT_EQ(list->item(0)->text(), "ipBlock 10.0.0.0/8 ports [8443]");
    EXPECT_EQ(list->item(1)->text(), "all ports [80/tcp, 443 ,,53/udp]");
    click("netpol.ingress.remove");
    EXPECT_EQ(h.statusText(), "Select a rule to remove") << "the rebuilt list has no current row";
    // Removing the "all" rule leaves only the ipBlock rule with port 8443, the one the expected
    // YAML below contains.
    list->setCurrentRow(1);
    click("netpol.ingress.remove");
    ASSERT_EQ(list->count(), 1);

    // A refused peer keeps the dialog open.
    set("netpol.selValue", "api");
    auto* egressType = h.find<QComboBox>("netpol.egress.type");
    egressType->setCurrentText("podSelector");
    // The rule is accepted without a key; peers are checked at apply, where the message counts
    // rules from 1.
    click("netpol.egress.add");
    click("netpol.apply");
    EXPECT_EQ(h.statusText(), "Apply failed: egress rule 1: podSelector needs a selector key");
    EXPECT_TRUE(h.kube->calls().empty());

    // Without an active cluster the apply is recorded as an error and the dialog stays.
    h.find<QCheckBox>("netpol.egress")->setChecked(false);
    // With egress unticked, the incomplete rule no longer blocks the apply, and the YAML has
    // neither an Egress policy type nor an egress section.
    click("netpol.apply");
    EXPECT_EQ(h.statusText(), "Apply networkpolicy failed: no active cluster selected");
    auto a = uitest::auditRows(h);
    // Two applies were clicked, but the one refused by the check left no row.
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].action, "ui.kube.netpol-apply");
    EXPECT_EQ(a[0].target, "prod/api");
    EXPECT_EQ(a[0].outcome, "error");
    EXPECT_EQ(dialogs().size(), 1u);
    // The bare port "8443" becomes protocol TCP and the number 8443, so a missing protocol means
    // TCP. The label value is quoted, which keeps it a string whatever it looks like.
    const std::string want =
        "apiVersion: networking.k8s.io/v1\nkind: NetworkPolicy\nmetadata:\n  name: api\n"
        "  namespace: prod\nspec:\n  podSelector:\n    matchLabels:\n      app: \"api\"\n"
        "  policyTypes:\n  - Ingress\n  ingress:\n  -\n    from:\n    - ipBlock:\n"
        "        cidr: 10.0.0.0/8\n    ports:\n    - protocol: TCP\n      port: 8443\n";
    // The manifest is put in the editor even though the apply failed, so the user's work is not
    // lost.
    EXPECT_EQ(editor(), want);

    // Preview hands the YAML to the Manifest Editor and closes the dialog.
    h.ui().manifestEditor->setPlainText("");
    // The editor was emptied first, so the text matched next can only come from the preview and
    // not from the failed apply.
    click("netpol.preview");
    EXPECT_EQ(editor(), want);
    EXPECT_EQ(h.ui().opsSelector->currentIndex(), 3);
    EXPECT_EQ(h.ui().stack->currentIndex(), h.ui().opsIdx);
    EXPECT_EQ(h.statusText(), "NetworkPolicy YAML preview generated");
    // Lets events queued by closing the dialog run before the open dialogs are counted.
    uitest::processEvents();
    EXPECT_TRUE(dialogs().empty());
    EXPECT_EQ(uitest::auditRows(h).size(), 1u) << "a preview is not recorded";
}

// One quick form and one editor policy reach the test API server and read back.
TEST(K8sOpsLive, QuickFormAndEditorPolicyReachTheServer) {
    // A plain TEST is used because the fixture has already built its harness with default options
    // by the time a test body runs.
    uitest::Harness h(uitest::Harness::Options{.realServices = true});
    // The server is started before build(), and its name, "test", is the one made active
    // afterwards.
    auto& server = h.startKubeServer("test");
    ASSERT_NE(h.build(), nullptr);
    h.setActiveCluster("test");
    // Does the work of the fixture's helpers. A failed ASSERT_NE leaves only the lambda, and the
    // test body continues.
    auto set = [&](const char* name, const QString& text) {
        auto* f = h.find<QLineEdit>(name);
        ASSERT_NE(f, nullptr) << name;
        f->setText(text);
    };
    auto click = [&](const char* name) {
        auto* b = h.find<QPushButton>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
    };

    set("quick.ConfigMap.Name", "settings");
    set("quick.ConfigMap.Key", "port");
    set("quick.ConfigMap.Value", "8080");
    click("quick.ConfigMap.Apply");
    ASSERT_EQ(h.statusText(), "ConfigMap applied");
    auto cm = server.getObject("/api/v1/namespaces/default/configmaps/settings");
    ASSERT_TRUE(cm.has_value());
    // Compares with a JSON string: ConfigMap data holds strings, so the form's 8080 must not
    // arrive as a number.
    EXPECT_EQ(cm->at("data").as_object().at("port"), "8080");

    // Applying again asks first; declined, the live object keeps its data.
    server.addObject(boost::json::parse(R"({"apiVersion":"v1","kind":"ConfigMap",
        "metadata":{"name":"settings","namespace":"default"},
        "data":{"port":"8080","other":"kept"}})")
                         .as_object());
    set("quick.ConfigMap.Value", "9090");
    // The stored object now has a second key, "other", which the form knows nothing about.
    // Replacing the whole object would drop it, so finding it afterwards shows that the declined
    // apply sent nothing.
    click("quick.ConfigMap.Apply");
    EXPECT_EQ(h.questions.size(), 1u);
    EXPECT_EQ(h.statusText(), "ConfigMap apply cancelled");
    // Reads the object again, since cm still holds the result from before the second apply.
    cm = server.getObject("/api/v1/namespaces/default/configmaps/settings");
    EXPECT_EQ(cm->at("data").as_object().at("other"), "kept");

    // Load brings the stored value back unchanged.
    set("quick.ConfigMap.Value", "");
    click("quick.ConfigMap.Load");
    // The field was emptied after holding 9090, so 8080 can only have come from the server.
    EXPECT_EQ(h.find<QLineEdit>("quick.ConfigMap.Value")->text(), "8080");

    set("quick.NetworkPolicy.Name", "api");
    click("quick.NetworkPolicy.Advanced Editor");
    set("netpol.selValue", "8080");
    set("netpol.ingress.cidr", "10.0.0.0/8");
    // The ports field is left at its preset, 443/tcp, which is where the port 443 checked below
    // comes from.
    click("netpol.ingress.add");
    h.find<QComboBox>("netpol.egress.type")->setCurrentText("all");
    set("netpol.egress.ports", "53/udp");
    click("netpol.egress.add");
    click("netpol.apply");
    ASSERT_EQ(h.statusText(), "NetworkPolicy applied");
    auto np = server.getObject("/apis/networking.k8s.io/v1/namespaces/default/networkpolicies/api");
    ASSERT_TRUE(np.has_value());
    const auto& spec = np->at("spec").as_object();
    // The selector value was chosen to look like a number: unquoted in YAML it would be read as
    // one, while label values have to be strings.
    EXPECT_EQ(spec.at("podSelector").at("matchLabels").at("app"), "8080");
    EXPECT_EQ(spec.at("ingress").at(0).at("from").at(0).at("ipBlock").at("cidr"), "10.0.0.0/8");
    EXPECT_EQ(spec.at("ingress").at(0).at("ports").at(0).at("port"), 443);
    // Type "all" is expressed by leaving out the peer list; in a NetworkPolicy, an egress rule
    // without "to" matches every destination.
    EXPECT_FALSE(spec.at("egress").at(0).as_object().contains("to"));
    // "53/udp" is split at the slash, and the protocol is written in capitals, as the API spells
    // it.
    EXPECT_EQ(spec.at("egress").at(0).at("ports").at(0).at("protocol"), "UDP");
    auto a = uitest::auditRows(h);
    // The quick apply, the declined one and the load left no rows, so the editor's apply is the
    // only entry.
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].action, "ui.kube.netpol-apply");
    EXPECT_EQ(a[0].target, "default/api");
    EXPECT_EQ(a[0].outcome, "ok");
    uitest::processEvents();
    EXPECT_TRUE(dialogs().empty());
}

}  // namespace
