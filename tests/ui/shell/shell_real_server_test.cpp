// The whole shell on a real App whose profile points at the test API server.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "ui/ui_harness.h"

namespace {

TEST(ShellRealServer, HealthAndSearch) {
    uitest::Harness h(uitest::Harness::Options{true});
    h.startKubeServer("test");
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    h.shell().health();
    EXPECT_EQ(h.statusText(), "Cluster test is reachable");

    h.action("🔍 Search")->trigger();
    QLineEdit* query = h.find<QLineEdit>("search.query");
    ASSERT_TRUE(query);
    query->setText("crashy");
    emit query->returnPressed();
    auto* results = h.find<QListWidget>("search.results");
    ASSERT_TRUE(results);
    ASSERT_GE(results->count(), 1);
    int row = -1;
    for (int i = 0; i < results->count(); ++i)
        if (results->item(i)->text() == "[Pod] default/crashy  (matched: name)") row = i;
    ASSERT_GE(row, 0);
    results->setCurrentRow(row);
    h.findByText<QPushButton>("Go to Resource")->click();
    EXPECT_EQ(h.ui().stack->currentIndex(), h.ui().workloadsIdx);
    EXPECT_EQ(h.statusText(), "Navigated to pods/crashy");

    // A profile whose kubeconfig is gone falls back to the in-memory service.
    h.addProfile({"gone", "Gone", "kubernetes", h.home() + "/missing", "", "", ""});
    h.setActiveCluster("gone");
    h.shell().health();
    EXPECT_EQ(h.statusText(),
              "Cluster gone unreachable: unknown cluster: gone: profile \"Gone\": open " +
                  h.home() + "/missing: no such file or directory");
}

}  // namespace
