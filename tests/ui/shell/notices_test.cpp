// Tests that the notices a user must not miss stay, whole, until the user's next action: the
// start's damaged import journal whichever view the window opens with, and a stopped watch.
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/app.h"
#include "core/config_import.h"
#include "ui/page_buttons.h"
#include "ui/ui_harness.h"

namespace {

// A status text on a timer of its own goes when that timer runs out.
bool statusOnATimer(QStatusBar* status) {
    for (const QTimer* t : status->findChildren<QTimer*>())
        if (t->isActive()) return true;
    return false;
}

// The notice showed only once the Clusters view was opened, and then cut at the window's edge
// before the name the journal was moved to.
TEST(Notices, DamagedJournalShownWholeAtAStartOnAnotherView) {
    uitest::Harness h({.showEveryView = false});
    h.writeSession(R"({"activeViewIndex": 8})");
    const std::string journal = h.damageImportJournal();
    ASSERT_TRUE(h.build());
    ASSERT_EQ(h.ui().stack->currentIndex(), h.ui().eventsIdx);
    h.win()->resize(900, 600);
    h.win()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.win()));
    uitest::processEvents();

    std::string aside;
    for (const auto& e : std::filesystem::directory_iterator(h.configDir()))
        if (e.path().string().starts_with(journal + ".damaged-")) aside = e.path().string();
    ASSERT_FALSE(aside.empty());
    auto* bar = h.need<QLabel>("shell.notice");
    ASSERT_TRUE(bar);
    const std::string shown = bar->text().toStdString();
    EXPECT_EQ(
        shown.rfind("Interrupted import not rolled back: import journal could not be used (", 0),
        0u)
        << shown;
    EXPECT_NE(shown.find("the journal was moved to " + aside), std::string::npos) << shown;
    EXPECT_EQ(h.statusText(), shown);
    EXPECT_FALSE(statusOnATimer(h.win()->statusBar()));
    // Whole: every line of the wrapped text fits the bar, within the window.
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GE(bar->height(), bar->heightForWidth(bar->width()));
    EXPECT_LE(bar->mapTo(h.win(), QPoint(bar->width(), 0)).x(), h.win()->width());

    // The next action's status text replaces it.
    QPushButton* refresh =
        uitest::pageButton(h.ui().stack->widget(h.ui().eventsIdx), QStringLiteral("Refresh"));
    ASSERT_TRUE(refresh);
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_NE(h.statusText(), shown);
    EXPECT_FALSE(bar->isVisible());
}

// "watch stopped: …" went after 5 s: a user who looked away saw only "⏵ Watch" again.
TEST(Notices, WatchStoppedStaysUntilTheNextAction) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    h.win()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.win()));
    h.setActiveCluster("c1");
    h.kube->failWith("ListResourcesWithStatus",
                     base::Error::wrap("list nodes: ",
                                       base::Error("unreachable", base::ErrorKind::Unavailable)));
    auto* watch = h.need<QPushButton>("cluster.watch");
    ASSERT_TRUE(watch);
    watch->click();
    ASSERT_TRUE(h.tick("cluster.watch"));
    ASSERT_FALSE(watch->isChecked());
    EXPECT_EQ(h.statusText(), "watch stopped: list nodes: unreachable");
    EXPECT_FALSE(statusOnATimer(h.win()->statusBar()));
    auto* bar = h.need<QLabel>("shell.notice");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text().toStdString(), "watch stopped: list nodes: unreachable");

    watch->click();
    EXPECT_EQ(h.statusText(), "Watching cluster resources");
    EXPECT_FALSE(bar->isVisible());
}

}  // namespace
