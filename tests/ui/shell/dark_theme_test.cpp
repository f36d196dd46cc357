// The whole window under the dark theme: which buttons it draws with the destructive face.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ui/state/theme.h"
#include "ui/state/views.h"
#include "ui/ui_harness.h"

namespace {

// Every button that deletes, replaces or stops something is drawn with the light face (a dim
// one while disabled), and no other button is: a button left unmarked, or a sheet that selects
// on anything but the mark, showed red on blue (1.01:1) without a word.
TEST(DarkTheme, DestructiveButtonsOfEveryViewShowTheLightFace) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    QAction* dark = h.action("🌙 Dark");
    ASSERT_NE(dark, nullptr);
    dark->trigger();
    ASSERT_EQ(qApp->styleSheet(), QString(ui::darkStyleSheet()));

    const std::pair<ui::View, const char*> views[] = {
        {ui::View::Clusters, "Clusters"},
        {ui::View::Workloads, "Workloads"},
        {ui::View::Security, "Security"},
        {ui::View::Cluster, "Cluster"},
        {ui::View::Operations, "Operations"},
        {ui::View::Audit, "Audit"},
        {ui::View::Helm, "Helm"},
        {ui::View::GitOps, "GitOps"},
        {ui::View::Events, "Events"},
        {ui::View::Insights, "Insights"},
        {ui::View::RBAC, "RBAC"},
        {ui::View::Hubble, "Hubble"},
        {ui::View::Operators, "Operators"},
        {ui::View::Plugins, "Plugins"},
    };
    const QRgb light = qRgb(0xf5, 0xde, 0xde), dim = qRgb(0x4a, 0x3f, 0x3f);
    std::vector<std::string> drawnDestructive;
    int drawn = 0;
    for (const auto& [view, name] : views) {
        QWidget* page = h.ui().stack->widget(ui::viewIndex(h.ui(), view));
        ASSERT_NE(page, nullptr) << name;
        for (QPushButton* b : page->findChildren<QPushButton*>()) {
            if (b->size().width() < 8 || b->size().height() < 8) b->resize(b->sizeHint());
            const QImage img = b->grab().toImage();
            ASSERT_GE(img.width(), 4) << name << " / " << b->text().toStdString();
            ++drawn;
            const QRgb face = img.pixel(3, 3) | 0xff000000;
            if (face == light || face == dim)
                drawnDestructive.push_back(std::string(name) + " / " + b->text().toStdString());
        }
    }
    std::sort(drawnDestructive.begin(), drawnDestructive.end());
    std::vector<std::string> want = {
        "Audit / Clear",
        "Cluster / Delete Namespace",
        "Cluster / Delete Selected",
        "Clusters / Delete Cluster",
        "Helm / Remove",
        "Helm / Uninstall",
        "Operations / Apply Config",
        "Operations / Apply to Selected Clusters",
        "Operations / Batch Reboot",
        "Operations / Batch Upgrade",
        "Operations / Delete",
        "Operations / Delete Pod",
        "Operations / Reboot",
        "Operations / Shutdown",
        "Operations / Upgrade Node",
        "Security / Delete",
        "Security / Delete Selected",
        "Workloads / Delete Selected",
    };
    std::sort(want.begin(), want.end());
    EXPECT_EQ(drawnDestructive, want);
    EXPECT_GT(drawn, int(want.size()) * 4) << "the ordinary buttons were drawn too";

    dark->trigger();
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

}  // namespace
