// Tests that the window at its default 1200x800 shows list rows and field hints whole, and that
// emoji come from the colour font without the scripts' font configuration.
#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRawFont>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "ui/common/fonts.h"
#include "ui/ui_harness.h"

namespace {

// shownAt shows the window at its default size with the page at the index field page.
void shownAt(uitest::Harness& h, int ui::uiState::*page) {
    h.ui().stack->setCurrentIndex(h.ui().*page);
    h.win()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.win()));
    uitest::processEvents();
}

// The lists were cut after two columns while the details box beside them stood empty.
TEST(DefaultSize, RecordListsStartAsWideAsTheirRows) {
    kube::RBACBinding admin{"Group", "system:masters", "", "ClusterRole", "cluster-admin", "", {}};
    kube::CRDInfo crd{"certificates.cert-manager.io", "cert-manager.io", {"v1alpha1"}, "", 10};
    kube::ArgoApp argo{"guestbook", "argocd", "", "", "", "OutOfSync", "Progressing", 4};
    const struct {
        const char* name;
        int ui::uiState::*page;
        const char* list;
        const char* splitter;
        const char* load;
    } cases[] = {
        {"RBAC bindings", &ui::uiState::rbacIdx, "rbac.items", "rbac.splitter", "rbac.load"},
        {"Operators definitions", &ui::uiState::operatorsIdx, "operators.items",
         "operators.splitter", "operators.load"},
        {"GitOps applications", &ui::uiState::gitopsIdx, "gitops.applications", "gitops.splitter",
         "gitops.listApplications"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::Harness h;
        h.kube->onListRBACBindings = [&](const base::Context&, const std::string&) {
            return base::Result<std::vector<kube::RBACBinding>>({admin});
        };
        h.kube->onListCRDs = [&](const base::Context&, const std::string&) {
            return base::Result<std::vector<kube::CRDInfo>>({crd});
        };
        h.kube->onListArgoCDApplications = [&](const base::Context&, const std::string&,
                                               const std::string&) {
            return base::Result<std::vector<kube::ArgoApp>>({argo});
        };
        ASSERT_TRUE(h.build());
        h.setActiveCluster("c1");
        shownAt(h, c.page);
        auto* list = h.need<QListWidget>(QString::fromLatin1(c.list));
        auto* splitter = h.need<QSplitter>(QString::fromLatin1(c.splitter));
        ASSERT_TRUE(list && splitter);
        h.need<QPushButton>(QString::fromLatin1(c.load))->click();
        ASSERT_EQ(list->count(), 1);
        const int rowText = QFontMetrics(list->font()).horizontalAdvance(list->item(0)->text());
        EXPECT_GE(list->viewport()->width(), rowText);
        EXPECT_GE(splitter->sizes().at(1), splitter->width() / 4) << "the details keep a quarter";

        // A wider window widens both; the user can still narrow the list below its rows.
        const int listBefore = list->width();
        h.win()->resize(1500, 800);
        uitest::processEvents();
        EXPECT_GT(list->width(), listBefore);
        splitter->setSizes({100, splitter->width() - 100});
        EXPECT_EQ(list->width(), 100);
    }
}

// Field hints were cut ("/path/to/values.y...") beside rows that had room to spare.
TEST(DefaultSize, PathAndAddressFieldsShowTheirHintsAndTakeTheRoom) {
    const struct {
        const char* name;
        int ui::uiState::*page;
        const char* field;
    } cases[] = {
        {"Helm upgrade values file", &ui::uiState::helmIdx, "helm.upgradeValues"},
        {"Helm repository URL", &ui::uiState::helmIdx, "helm.repo.url"},
        {"Kubernetes Resources manifest path", &ui::uiState::opsIdx, "k8sops.manifestPath"},
    };
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shownAt(h, c.page);
        auto* field = h.need<QLineEdit>(QString::fromLatin1(c.field));
        ASSERT_TRUE(field);
        const int hint = QFontMetrics(field->font()).horizontalAdvance(field->placeholderText());
        // Twice the hint: a real path or address is longer than the example.
        EXPECT_GE(field->width(), 2 * hint);
    }
}

// Source is the font a sign must come from: the text font, the colour emoji font or another.
enum class Source { Text, Colour, Other };

// Started without the scripts' font configuration, emoji were drawn by the symbol font as
// monochrome outlines.
TEST(DefaultSize, EmojiComeFromTheColourFont) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    auto* rbacList = h.need<QListWidget>("rbac.items");
    ASSERT_TRUE(rbacList);
    const QString colour = QString::fromLatin1(ui::kColourEmojiFamily);
    const QString text = QFontInfo(QApplication::font()).family();
    const struct {
        const char* name;
        QFont font;
        const char* sign;
        Source from;
    } cases[] = {
        {"a letter stays in the text font", QApplication::font(), "A", Source::Text},
        {"Insights marker", QApplication::font(), "🔴", Source::Colour},
        {"sidebar RBAC", QApplication::font(), "🔐", Source::Colour},
        {"toolbar Refresh", QApplication::font(), "🔄", Source::Colour},
        {"a sign the text font has", QApplication::font(), "⚠", Source::Text},
        {"Watch, which only the symbol font has", QApplication::font(), "⏵", Source::Other},
        {"scope mark in a padded row", rbacList->font(), "📁", Source::Colour},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextLayout layout(QString::fromUtf8(c.sign), c.font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        ASSERT_EQ(runs.size(), 1);
        const QString family = runs.at(0).rawFont().familyName();
        ASSERT_NE(runs.at(0).glyphIndexes().value(0), 0u) << "drawn as a missing glyph";
        switch (c.from) {
            case Source::Text:
                EXPECT_EQ(family, text);
                break;
            case Source::Colour:
                EXPECT_EQ(family.toLower(), colour.toLower());
                break;
            case Source::Other:
                EXPECT_NE(family.toLower(), colour.toLower());
                EXPECT_NE(family, text);
                break;
        }
    }
}

// showPageOf makes every stack above the widget show the page that holds it.
void showPageOf(QWidget* w) {
    for (QWidget* child = w; child->parentWidget(); child = child->parentWidget())
        if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget()))
            stack->setCurrentWidget(child);
    uitest::processEvents();
}

// "Filter namespaces..." and other filter hints were cut at the default size.
TEST(DefaultSize, FilterHintsShowWhole) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    h.win()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.win()));
    int checked = 0;
    for (QLineEdit* field : h.win()->findChildren<QLineEdit*>()) {
        if (!field->objectName().contains("ilter") || field->placeholderText().isEmpty()) continue;
        SCOPED_TRACE(field->objectName().toStdString());
        showPageOf(field);
        const int hint = QFontMetrics(field->font()).horizontalAdvance(field->placeholderText());
        // The frame and the text margins take about ten pixels of a line edit.
        EXPECT_GE(field->width(), hint + 10) << field->placeholderText().toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 5) << "the filters of Cluster, Workloads, Security, RBAC and Operators";
}

// "Pod Management & Lifecycle" showed as "Pod Management _Lifecycle": a lone "&" marks a
// shortcut key and is not drawn.
TEST(DefaultSize, TitlesShowTheirAmpersands) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    auto lone = [](QString text) { return text.replace("&&", "").contains('&'); };
    bool podTools = false;
    for (QGroupBox* g : h.win()->findChildren<QGroupBox*>()) {
        EXPECT_FALSE(lone(g->title())) << g->title().toStdString();
        podTools = podTools || g->title() == "Pod Management && Lifecycle";
    }
    for (QAbstractButton* b : h.win()->findChildren<QAbstractButton*>())
        EXPECT_FALSE(lone(b->text())) << b->text().toStdString();
    EXPECT_TRUE(podTools);
}

}  // namespace
