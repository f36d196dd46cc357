// Tests that the Clusters view tells what the start did to the configuration folder.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/app.h"
#include "ui/ui_harness.h"

namespace {

// A journal that could not be decoded stopped every start, with no way forward in the window.
TEST(ClustersView, StatusSaysWhereADamagedImportJournalWent) {
    uitest::Harness h({.showEveryView = false});
    const std::string journal = h.damageImportJournal();
    ASSERT_TRUE(h.build());

    std::string aside;
    for (const auto& e : std::filesystem::directory_iterator(h.configDir()))
        if (e.path().string().starts_with(journal + ".damaged-")) aside = e.path().string();
    ASSERT_FALSE(aside.empty());
    const std::string status = h.statusText();
    EXPECT_EQ(
        status.rfind("Interrupted import not rolled back: import journal could not be used (", 0),
        0u)
        << status;
    EXPECT_NE(status.find("no file was changed, the journal was moved to " + aside),
              std::string::npos)
        << status;
}

}  // namespace
