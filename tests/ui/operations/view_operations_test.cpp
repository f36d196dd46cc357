// Tests of the Operations frame: selector, page stack, restore of the sub-view, output box.
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "fixtures/file_checks.h"
#include "ui/common/helpers.h"
#include "ui/ui_harness.h"

namespace {

// Builds the whole shell for each case and checks the Operations widgets against the session field
// they share. Choosing a selector entry must move both the page stack and
// session.OperationsSubView, and showOperationsSubView must reach the same page from another view.
// A saved index goes into the session before build() and decides the first page shown. The copy
// and save buttons both take their text from the output box.
TEST(OperationsView, SelectorAndPages) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    auto& ui = h.ui();
    auto* selector = h.find<QComboBox>("ops.selector");
    ASSERT_EQ(selector, ui.opsSelector);
    QStringList texts;
    for (int i = 0; i < selector->count(); ++i) texts << selector->itemText(i);
    EXPECT_EQ(texts, (QStringList{"Kubernetes Resources", "Talos Nodes", "Pod Tools",
                                  "Manifest Editor", "Multi-Cluster Sync"}));
    EXPECT_EQ(ui.opsSubStack->count(), 5);
    EXPECT_TRUE(ui.opsOutput->isReadOnly());
    EXPECT_EQ(ui.opsOutput->maximumHeight(), 200);

    selector->setCurrentIndex(3);
    EXPECT_EQ(ui.opsSubStack->currentIndex(), 3);
    EXPECT_EQ(ui.session.OperationsSubView, 3);
    selector->setCurrentIndex(0);
    EXPECT_EQ(ui.session.OperationsSubView, 0);

    // The hand-off from another view.
    ui.stack->setCurrentIndex(ui.workloadsIdx);
    // Starting from the workloads page shows that the call switches the outer stack as well as the
    // sub-page.
    ui::showOperationsSubView(ui, 3);
    EXPECT_EQ(ui.stack->currentIndex(), ui.opsIdx);
    EXPECT_EQ(ui.opsSubStack->currentIndex(), 3);
    // Asking for the page already shown must change nothing; a QComboBox sends no index change
    // signal in this case.
    ui::showOperationsSubView(ui, 3);
    EXPECT_EQ(ui.opsSubStack->currentIndex(), 3);
}

TEST(OperationsView, RestoresTheSubView) {
    const struct {
        const char* saved;
        int shown;
    } cases[] = {{"2", 2}, {"5", 0}, {"-1", 0}};
    // The five pages have indexes 0 to 4, so 2 is shown as saved, while 5 (one past the end) and
    // -1 fall back to page 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        uitest::Harness h;
        h.writeSession(std::string(R"({"operationsSubView": )") + c.saved + "}");
        ASSERT_TRUE(h.build());
        EXPECT_EQ(h.ui().opsSelector->currentIndex(), c.shown);
        EXPECT_EQ(h.ui().opsSubStack->currentIndex(), c.shown);
        // The fallback touches only the widgets: with 5 saved, page 0 is shown and the session
        // still holds 5.
        EXPECT_EQ(h.ui().session.OperationsSubView, std::stoi(c.saved))
            << "building writes nothing";
    }
}

TEST(OperationsView, CopyAndSave) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    auto& ui = h.ui();
    // The old text tells copying an empty output apart from a click that copies nothing.
    QGuiApplication::clipboard()->setText("old");
    h.find<QPushButton>("ops.copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
    EXPECT_EQ(h.statusText(), "Output copied to clipboard");

    ui.opsOutput->setPlainText("machine: config");
    h.find<QPushButton>("ops.copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "machine: config");

    ui.setStatus("");
    // The chosen path has no extension, and the text is read back from out.txt, so saving adds the
    // suffix.
    h.saveFileAnswers.push_back(h.home() + "/out");
    h.find<QPushButton>("ops.save")->click();
    EXPECT_EQ(h.saveFileSuggested.back(), "output.txt");
    EXPECT_EQ(*base::readFile(h.home() + "/out.txt"), "machine: config");
    EXPECT_EQ(fixtures::modeOf(h.home() + "/out.txt"), 0600u);
    EXPECT_EQ(h.statusText(), "");
}

}  // namespace
