// Tests of the Manifest Editor sub-view: the empty editor, apply and dry run with their audit
// entries, clear and copy, and apply and dry run against the test API server.
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/audit_entries.h"
#include "ui/page_buttons.h"
#include "ui/ui_harness.h"

namespace {

using Strings = std::vector<std::string>;

// Finds a button by its caption within the editor's page only, as "Clear" is also a caption on the
// Multi-Cluster page.
QPushButton* button(uitest::Harness& h, const QString& text) {
    return uitest::pageButton(h, "manifest.page", text);
}

// Takes the editor through its guards, a missing cluster, a success of each button and a failed
// apply, then checks the audit entries of the whole run at once. The steps share one harness, so
// adding or moving a click changes the expected entries at the end.
TEST(ManifestView, EmptyEditorApplyAndDryRun) {
    uitest::Harness h;
    std::string applied;
    // Keeps the manifest just as the service received it, so that it can be compared with the
    // editor's text.
    h.kube->onApply = [&](const base::Context&, const std::string&, const std::string& m) {
        applied = m;
        return base::ok();
    };
    h.kube->onDryRun = [](auto&&...) { return base::Result<std::string>("=== dry run ===\nok"); };
    ASSERT_TRUE(h.build());
    auto& ui = h.ui();
    // Index 3 is this sub-view. The checks of opsSubStack below rely on it: 3 means that the view
    // stayed on the editor, 0 that a preview moved away from it.
    ui.opsSelector->setCurrentIndex(3);
    EXPECT_EQ(ui.manifestEditor->toPlainText().toStdString(), ui::SampleManifest);

    // Spaces, tabs and line breaks alone count as empty, for both buttons.
    ui.manifestEditor->setPlainText("  \n\n \t\n");
    for (const char* b : {"Apply Editor", "Preview Changes"}) {
        button(h, b)->click();
        EXPECT_EQ(h.statusText(), "Editor is empty") << b;
    }
    // The empty check comes before the service and before the audit log, so neither sees these two
    // clicks.
    EXPECT_TRUE(h.kube->calls().empty());
    EXPECT_TRUE(uitest::auditEntries(h).empty());

    // Without an active cluster the preview fails in place.
    ui.manifestEditor->setPlainText(ui::SampleManifest);
    // The old text must be replaced by the failure, so that nobody takes an earlier result for
    // that of this preview.
    ui.opsOutput->setPlainText("old");
    button(h, "Preview Changes")->click();
    EXPECT_EQ(h.statusText(), "Dry-run failed: no active cluster selected");
    EXPECT_EQ(ui.opsOutput->toPlainText(), "Dry-run failed:\nno active cluster selected");
    EXPECT_EQ(ui.opsSubStack->currentIndex(), 3);

    h.setActiveCluster("c1");
    // The two leading line breaks show whether the text is changed on its way: whitespace is
    // ignored when testing for an empty editor but must be sent as typed.
    const std::string text = "\n\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: a\n";
    ui.manifestEditor->setPlainText(QString::fromStdString(text));
    // An apply reports in the status only and leaves the output pane alone, unlike a preview,
    // which replaces its text.
    ui.opsOutput->setPlainText("kept");
    button(h, "Apply Editor")->click();
    EXPECT_EQ(applied, text) << "the manifest goes out untrimmed";
    EXPECT_EQ(h.statusText(), "Editor manifest applied");
    EXPECT_EQ(ui.opsOutput->toPlainText(), "kept");

    button(h, "Preview Changes")->click();
    EXPECT_EQ(ui.opsOutput->toPlainText(), "=== dry run ===\nok");
    // A preview that worked switches to index 0, whereas the failed one above stayed on the
    // editor.
    EXPECT_EQ(ui.opsSubStack->currentIndex(), 0);
    EXPECT_EQ(h.statusText(), "Dry-run preview complete");

    // From here the service's Apply fails, in place of the handler set at the start, and the
    // status puts the button's own prefix before the error.
    h.kube->failWith("Apply", base::Error("manifest missing metadata.name"));
    button(h, "Apply Editor")->click();
    EXPECT_EQ(h.statusText(), "Apply editor failed: manifest missing metadata.name");

    auto entries = uitest::auditEntries(h);
    // Six clicks reached the buttons, but the two on an empty editor are not recorded. The preview
    // without an active cluster is, as an error with an empty cluster id.
    ASSERT_EQ(entries.size(), 4u);
    const struct {
        const char* action;
        const char* cluster;
        const char* outcome;
    } want[] = {{"ui.kube.dry-run", "", "error"},
                {"ui.kube.apply-editor", "c1", "ok"},
                {"ui.kube.dry-run", "c1", "ok"},
                {"ui.kube.apply-editor", "c1", "error"}};
    // The size was asserted first, since want has just four rows and is read with the same index.
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].Action, want[i].action);
        EXPECT_EQ(entries[i].Target, "editor");
        EXPECT_EQ(entries[i].ClusterID, want[i].cluster);
        EXPECT_EQ(entries[i].Outcome, want[i].outcome);
    }
}

TEST(ManifestView, ClearAndCopy) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    auto& ui = h.ui();
    h.setActiveCluster("c1");
    // Nothing has been typed yet, so the copied text is the sample that the editor starts with.
    button(h, "Copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), ui::SampleManifest);
    EXPECT_EQ(h.statusText(), "Copied to clipboard");
    button(h, "Clear")->click();
    EXPECT_EQ(ui.manifestEditor->toPlainText(), "");
    EXPECT_EQ(h.statusText(), "Editor cleared");
    // With a cluster active, the cleared text is the only thing that can stop this apply. It must
    // act as an empty editor, with no call and no audit entry.
    button(h, "Apply Editor")->click();
    EXPECT_EQ(h.statusText(), "Editor is empty");
    EXPECT_TRUE(h.kube->calls().empty());
    EXPECT_TRUE(uitest::auditEntries(h).empty());
}

TEST(ManifestView, ApplyAndDryRunAgainstTheTestApiServer) {
    uitest::Harness h(uitest::Harness::Options{true});
    // The server is started under the id "test" before the window is built, and the same id is
    // then made the active cluster.
    fixtures::KubeApiServer& server = h.startKubeServer("test");
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    auto& ui = h.ui();

    ui.manifestEditor->setPlainText(
        "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: from-editor\n  namespace: "
        "default\ndata:\n  key: value\n");
    button(h, "Apply Editor")->click();
    EXPECT_EQ(h.statusText(), "Editor manifest applied");
    // The object is read from the server's own store, so the check does not depend on what the
    // window reports.
    auto created = server.getObject("/api/v1/namespaces/default/configmaps/from-editor");
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->at("data").as_object().at("key").as_string(), "value");

    ui.manifestEditor->setPlainText(
        "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: preview-only\n  namespace: "
        "default\ndata:\n  key: value\n");
    // Drops the requests of the apply above, so that the search below sees only those of the
    // preview.
    server.clearRequests();
    button(h, "Preview Changes")->click();
    EXPECT_EQ(h.statusText(), "Dry-run preview complete");
    EXPECT_FALSE(ui.opsOutput->toPlainText().isEmpty());
    EXPECT_EQ(ui.opsSubStack->currentIndex(), 0);
    // The preview uses a name that was not applied before, so finding it on the server could only
    // mean that the dry run stored it.
    EXPECT_FALSE(server.getObject("/api/v1/namespaces/default/configmaps/preview-only"));
    bool dryRunSent = false;
    // GET requests are skipped because only a changing request with dryRun=All in its target shows
    // that the server was asked to validate without storing.
    for (const fixtures::RecordedRequest& r : server.requests())
        if (r.method != "GET" && r.target.find("dryRun=All") != std::string::npos)
            dryRunSent = true;
    EXPECT_TRUE(dryRunSent);

    auto entries = uitest::auditEntries(h);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Action, "ui.kube.apply-editor");
    EXPECT_EQ(entries[1].Action, "ui.kube.dry-run");
    // A dry run against the server is recorded like an apply, with the cluster and the outcome.
    for (const core::AuditEntry& e : entries) {
        EXPECT_EQ(e.ClusterID, "test");
        EXPECT_EQ(e.Outcome, "ok") << e.Message;
    }
}

// The last key of the last document lost its final line break on the way to the server.
TEST(ManifestView, ApplyKeepsTheBlockScalarThatEndsTheManifest) {
    uitest::Harness h(uitest::Harness::Options{true});
    fixtures::KubeApiServer& server = h.startKubeServer("test");
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    // The block scalar has to be the last thing in the text. A "|" scalar keeps its final line
    // break only if the text has one, so cutting the end of the manifest would store "exit 0"
    // without it.
    h.ui().manifestEditor->setPlainText(
        "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: first\n  namespace: default\n"
        "---\n"
        "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: scripts\n  namespace: default\n"
        "data:\n  script.sh: |\n    echo hi\n    exit 0\n");
    button(h, "Apply Editor")->click();
    EXPECT_EQ(h.statusText(), "Editor manifest applied");
    auto stored = server.getObject("/api/v1/namespaces/default/configmaps/scripts");
    ASSERT_TRUE(stored.has_value());
    // The indentation is gone and both line breaks are kept, the last one being the one at risk.
    EXPECT_EQ(stored->at("data").as_object().at("script.sh").as_string(), "echo hi\nexit 0\n");
}

// A document of only comments stopped the apply with "manifest missing kind/apiVersion", as in
// a release manifest that opens with its licence block and a rendered chart with a "# Source"
// of a template that made nothing; kubectl passes over such documents.
TEST(ManifestView, ApplyPassesOverDocumentsOfOnlyComments) {
    // Ends right after "name: ", so each case completes a document by appending a name and a line
    // break.
    const std::string configMap =
        "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  namespace: "
        "default\n  name: ";
    // The two cases put the comment-only document in different places: before the first separator,
    // and between two real documents. Each lists the objects that must exist afterwards.
    const struct {
        const char* name;
        std::string manifest;
        std::vector<std::string> created;
    } cases[] = {
        {"a licence block before the first separator",
         "# Copyright The Authors.\n#\n# Licensed under the Apache License, Version 2.0\n---\n" +
             configMap + "licensed-a\n---\n" + configMap + "licensed-b\n",
         {"licensed-a", "licensed-b"}},
        {"a source comment of a template that made nothing",
         "---\n# Source: chart/templates/a.yaml\n" + configMap +
             "rendered-a\n---\n# Source: chart/templates/empty.yaml\n---\n"
             "# Source: chart/templates/b.yaml\n" +
             configMap + "rendered-b\n",
         {"rendered-a", "rendered-b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own window and server, so objects or audit entries of the case before
        // cannot make this one pass.
        uitest::Harness h(uitest::Harness::Options{true});
        fixtures::KubeApiServer& server = h.startKubeServer("test");
        ASSERT_TRUE(h.build());
        h.setActiveCluster("test");
        h.ui().manifestEditor->setPlainText(QString::fromStdString(c.manifest));
        button(h, "Apply Editor")->click();
        EXPECT_EQ(h.statusText(), "Editor manifest applied");
        for (const auto& name : c.created)
            EXPECT_TRUE(server.getObject("/api/v1/namespaces/default/configmaps/" + name)) << name;
        auto entries = uitest::auditEntries(h);
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // recorded.
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().Outcome, "ok") << entries.back().Message;

        // The dry run still reports such a document as its own block.
        button(h, "Preview Changes")->click();
        // Apply and preview differ here on purpose of the check: the same text that was applied
        // without complaint still yields a block with this heading in the preview.
        EXPECT_NE(h.ui().opsOutput->toPlainText().toStdString().find("missing kind/apiVersion ---"),
                  std::string::npos);
    }
}

// A 50 MB text pasted into the editor froze the window for half a minute; files are capped at
// 16 MiB, the editor's text was not.
TEST(ManifestView, TextOverTheFileLimitIsNotTaken) {
    const std::string refused =
        "Text not taken: the manifest editor holds at most 16 MiB, as much as a manifest file read";
    // Lines, as a manifest has: one 16 MiB line would keep a taken text in layout for minutes.
    const QString big = QString("key: value\n").repeated((16 << 20) / 11 + 1);
    const QString small = "kind: ConfigMap\n";
    // The ways by which text gets into the editor here: the clipboard, a drop, and a fetch from
    // either of two views. Each is tried with both the big and the small text.
    enum class Way { Paste, Drop, Fetch, ListFetch };
    const struct {
        const char* name;
        Way way;
        QString text;
        bool taken;
    } cases[] = {
        {"paste over the limit", Way::Paste, big, false},
        {"paste within it", Way::Paste, small, true},
        {"drop over the limit", Way::Drop, big, false},
        {"drop within it", Way::Drop, small, true},
        {"fetched YAML over the limit", Way::Fetch, big, false},
        {"fetched YAML within it", Way::Fetch, small, true},
        {"a listed pod's YAML over the limit", Way::ListFetch, big, false},
        {"a listed pod's YAML within it", Way::ListFetch, small, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::Harness h;
        // Both fetch ways get the text of the current case from here, whatever resource they ask
        // for. Capturing c by reference is fine because the harness ends with the same pass of the
        // loop.
        h.kube->onGetResourceYAML =
            [&c](const base::Context&, const std::string&, const std::string&,
                 const std::string&) -> base::Result<std::string> { return c.text.toStdString(); };
        ASSERT_TRUE(h.build());
        h.setActiveCluster("c1");
        QPlainTextEdit* editor = h.ui().manifestEditor;
        // Removes the sample, so that a refused text can be recognised by an editor that is still
        // empty.
        editor->setPlainText("");
        h.pressKeys("Ctrl+Shift+4");
        switch (c.way) {
            case Way::Paste:
                QGuiApplication::clipboard()->setText(c.text);
                editor->setFocus();
                // Goes through the key handling of the editor, as a user's paste does, rather than
                // calling a method that sets the text.
                QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
                break;
            case Way::Drop: {
                // The three events hold only a pointer to this object, so it must live until the
                // drop has been handled.
                QMimeData data;
                data.setText(c.text);
                // As a drag brings it: enter, move, then the drop.
                QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                                      Qt::NoModifier);
                // In a scrolling Qt widget, drag events arrive at the viewport and not at the
                // widget around it.
                QApplication::sendEvent(editor->viewport(), &enter);
                QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                                    Qt::NoModifier);
                QApplication::sendEvent(editor->viewport(), &move);
                QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                                Qt::NoModifier);
                QApplication::sendEvent(editor->viewport(), &drop);
                break;
            }
            case Way::Fetch: {
                // Moves to the view with the fetch field and button. The name typed there only has
                // to be filled in, as the handler ignores it.
                h.pressKeys("Ctrl+Shift+1");
                auto* name = h.win()->findChild<QLineEdit*>("k8sops.name");
                ASSERT_TRUE(name);
                name->setText("big");
                auto* fetch = h.win()->findChild<QPushButton*>("k8sops.fetch");
                ASSERT_TRUE(fetch);
                fetch->click();
                break;
            }
            case Way::ListFetch: {
                // Names and statuses are two lists matched by position, so this is one item,
                // web-1, which is Running.
                h.kube->onListResourcesWithStatus =
                    [](const base::Context&, const std::string&,
                       const std::string&) -> base::Result<kube::NamesAndStatuses> {
                    return kube::NamesAndStatuses{{"web-1"}, {"Running"}};
                };
                // The list is filled by a refresh. A row then has to be current before its YAML
                // can be fetched.
                h.ui().workloadsRefresh();
                auto* items = h.find<QListWidget>("workloads.items");
                ASSERT_EQ(items->count(), 1);
                items->setCurrentRow(0);
                uitest::pageButton(h, "workloads.view", "Fetch YAML")->click();
                break;
            }
        }
        // Compares two booleans, so one line covers both outcomes and a failure does not print 16
        // MiB of text.
        EXPECT_EQ(editor->toPlainText() == c.text, c.taken);
        if (!c.taken) {
            EXPECT_EQ(editor->toPlainText(), "") << "the editor stays as it was";
            EXPECT_EQ(h.statusText(), refused);
        }
    }
    // The clipboard belongs to the application and outlives each harness, so the pasted text would
    // otherwise still be there for later tests.
    QGuiApplication::clipboard()->clear();
}

}  // namespace
