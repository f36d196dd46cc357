// Tests of NewApp, the profile and active-cluster operations of App, and the process entry.
#include "core/app.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "fixtures/file_checks.h"
#include "fixtures/tempdir.h"

namespace {

using base::Context;
using core::ClusterProfile;

using fixtures::entries;
using fixtures::modeOf;

std::shared_ptr<core::App> newApp(const std::string& dir) {
    auto app = core::NewApp(core::Config{dir});
    EXPECT_TRUE(app.ok()) << app.error().text();
    return app.ok() ? *app : nullptr;
}

TEST(NewApp, CreatesTheDirectoryAndItsParentsWithMode0700) {
    fixtures::TempDir tmp;
    std::string dir = tmp.file("home/.config/tavelund");
    auto app = newApp(dir);
    ASSERT_TRUE(app);
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(tmp.file("home/.config")), 0700u);
    EXPECT_EQ(entries(dir), 0u) << "no store, key or audit file before first use";
    EXPECT_EQ(app->config().ConfigDir, dir);
    EXPECT_TRUE(app->ClusterStore);
    EXPECT_TRUE(app->Credentials);
    EXPECT_TRUE(app->Audit);
    EXPECT_TRUE(app->Plugins);
    EXPECT_TRUE(app->Kube);
    EXPECT_TRUE(app->Talos);
    EXPECT_EQ(app->GetActiveCluster(), "");
}

TEST(NewApp, LeavesAnExistingDirectoryAsItIs) {
    fixtures::TempDir tmp;
    std::string dir = tmp.file("cfg");
    std::string kept = tmp.write("cfg/session.json", "{}");
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_TRUE(newApp(dir));
    EXPECT_EQ(modeOf(dir), 0755u);
    EXPECT_EQ(*base::readFile(kept), "{}");
    // A trailing slash names the same directory.
    ASSERT_TRUE(newApp(dir + "/"));
    EXPECT_EQ(modeOf(dir), 0755u);
}

// Temporaries of writes a crash cut short were never removed.
TEST(NewApp, RemovesStaleTemporariesOfItsDirectory) {
    fixtures::TempDir tmp;
    const std::string stale = tmp.write("cfg/clusters.json.tmp-Q1w2E3", "cut");
    const std::string other = tmp.write("cfg/notes.txt", "keep");
    struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes(stale.c_str(), past), 0);
    ASSERT_EQ(::utimes(other.c_str(), past), 0);
    ASSERT_TRUE(newApp(tmp.file("cfg")));
    EXPECT_FALSE(base::fileExists(stale));
    EXPECT_TRUE(base::fileExists(other));
}

TEST(NewApp, FailsWhenAFileIsInTheWay) {
    fixtures::TempDir tmp;
    const struct {
        const char* name;
        std::string dir, blocked;
    } cases[] = {
        {"file as a parent", tmp.file("file/tavelund"), tmp.file("file")},
        {"file at the directory's place", tmp.file("file"), tmp.file("file")},
    };
    tmp.write("file", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = core::NewApp(core::Config{c.dir});
        ASSERT_FALSE(app.ok());
        EXPECT_EQ(app.error().text(),
                  "create config dir: mkdir " + c.blocked + ": not a directory");
    }
    EXPECT_EQ(*base::readFile(tmp.file("file")), "x");
}

// CwdAndHome runs a test in a temporary working directory and restores it and HOME afterwards.
class CwdAndHome : public ::testing::Test {
  protected:
    void SetUp() override {
        m_cwd = std::filesystem::current_path();
        if (const char* h = std::getenv("HOME")) m_home = h;
        std::filesystem::current_path(m_tmp.path());
    }
    void TearDown() override {
        std::filesystem::current_path(m_cwd);
        if (m_home)
            ::setenv("HOME", m_home->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    fixtures::TempDir m_tmp;

  private:
    std::filesystem::path m_cwd;
    std::optional<std::string> m_home;
};

TEST_F(CwdAndHome, DefaultConfigFollowsHome) {
    ::setenv("HOME", "/home/op//", 1);
    EXPECT_EQ(core::DefaultConfig().ConfigDir, "/home/op/.config/tavelund");
    ::unsetenv("HOME");
    EXPECT_EQ(core::DefaultConfig().ConfigDir, ".config/tavelund");
    // Without a home, start-up goes on relative to the working directory.
    ASSERT_TRUE(newApp(core::DefaultConfig().ConfigDir));
    EXPECT_EQ(modeOf(m_tmp.file(".config/tavelund")), 0700u);
}

class AppTest : public ::testing::Test {
  protected:
    fixtures::TempDir tmp;
    std::shared_ptr<core::App> app = newApp(tmp.path());
    Context ctx = Context::background();
};

TEST_F(AppTest, ActiveCluster) {
    auto none = app->RequireActiveCluster();
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().text(), "no active cluster selected");

    app->SetActiveCluster("no-such-profile");  // any id is accepted
    EXPECT_EQ(app->GetActiveCluster(), "no-such-profile");
    EXPECT_EQ(app->RequireActiveCluster().value(), "no-such-profile");

    app->SetActiveCluster(" spaced ");
    EXPECT_EQ(app->GetActiveCluster(), " spaced ") << "kept unchanged";

    app->SetActiveCluster("");
    EXPECT_EQ(app->GetActiveCluster(), "");
    EXPECT_EQ(app->RequireActiveCluster().error().text(), "no active cluster selected");
}

TEST_F(AppTest, ProfileOperationsReachTheStore) {
    EXPECT_TRUE(app->Bootstrap(ctx).ok()) << "no file means no profiles";
    ClusterProfile a{"a", "A", "talos", "~/k", "~/t", "c", "e"};
    ASSERT_TRUE(app->UpsertCluster(ctx, a).ok());
    ClusterProfile a2 = a;
    a2.Name = "A2";
    ASSERT_TRUE(app->UpsertCluster(ctx, a2).ok());
    ASSERT_TRUE(app->UpsertCluster(ctx, ClusterProfile{}).ok()) << "the core validates nothing";
    auto list = app->ListClusters(ctx);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->size(), 2u);
    EXPECT_NE(std::find(list->begin(), list->end(), a2), list->end());
    EXPECT_EQ(modeOf(tmp.file("clusters.json")), 0600u);

    EXPECT_TRUE(app->DeleteCluster(ctx, "never-stored").ok());
    ASSERT_TRUE(app->DeleteCluster(ctx, "a").ok());
    ASSERT_TRUE(app->DeleteCluster(ctx, "").ok());
    EXPECT_TRUE(app->ListClusters(ctx)->empty());
    EXPECT_EQ(app->GetActiveCluster(), "") << "profile changes do not touch the active cluster";
}

TEST_F(AppTest, StoreErrorsPassThroughUnchanged) {
    tmp.write("clusters.json", "short");
    tmp.write("store.key", std::string(64, 'a'));
    const std::string want = "decrypt store: ciphertext too short";
    EXPECT_EQ(app->Bootstrap(ctx).error().text(), want);
    EXPECT_EQ(app->ListClusters(ctx).error().text(), want);
    ClusterProfile x;
    x.ID = "x";
    EXPECT_EQ(app->UpsertCluster(ctx, x).error().text(), want);
    EXPECT_EQ(app->DeleteCluster(ctx, "x").error().text(), want);
    EXPECT_EQ(*base::readFile(tmp.file("clusters.json")), "short");
}

// A list loaded under a profile id must notice when that id came to name another connection:
// each save of the id, and an import of the profiles, gives it a new generation; saves of other
// ids and failed saves leave it.
TEST_F(AppTest, ProfileGenerationsChangeWithEachSave) {
    ClusterProfile lab{"lab", "Lab", "kubernetes", "~/a", "", "", ""};
    ClusterProfile prod{"prod", "Prod", "kubernetes", "~/b", "", "", ""};
    const auto g0 = app->ClusterGeneration("lab");
    ASSERT_TRUE(app->UpsertCluster(ctx, lab).ok());
    const auto g1 = app->ClusterGeneration("lab");
    EXPECT_NE(g1, g0);
    ASSERT_TRUE(app->UpsertCluster(ctx, prod).ok());
    EXPECT_EQ(app->ClusterGeneration("lab"), g1) << "another id's save";
    lab.KubeConfig = "~/b";
    ASSERT_TRUE(app->UpsertCluster(ctx, lab).ok());
    const auto g2 = app->ClusterGeneration("lab");
    EXPECT_NE(g2, g1);
    ASSERT_TRUE(app->DeleteCluster(ctx, "lab").ok());
    const auto g3 = app->ClusterGeneration("lab");
    EXPECT_NE(g3, g2);

    auto exported = app->ExportConfig();
    ASSERT_TRUE(exported.ok()) << exported.error().text();
    const auto prodBefore = app->ClusterGeneration("prod");
    ASSERT_TRUE(app->ImportConfig({{"audit.log", ""}}).ok());
    EXPECT_EQ(app->ClusterGeneration("prod"), prodBefore) << "no profiles imported";
    ASSERT_TRUE(app->ImportConfig(*exported).ok());
    EXPECT_NE(app->ClusterGeneration("prod"), prodBefore);
    EXPECT_NE(app->ClusterGeneration("lab"), g3);
    EXPECT_NE(app->ClusterGeneration("never-stored"), g0);

    tmp.write("clusters.json", "short");
    const auto before = app->ClusterGeneration("prod");
    EXPECT_FALSE(app->UpsertCluster(ctx, prod).ok());
    EXPECT_EQ(app->ClusterGeneration("prod"), before) << "a failed save";
}

TEST_F(AppTest, CloseTwice) {
    EXPECT_TRUE(app->Close().ok());
    EXPECT_TRUE(app->Close().ok());
}

// The process entry, run as a child: a configuration directory that cannot be made ends it with
// one dated line on standard error and status 1.
TEST(Entry, NewAppFailureIsOneLogLineAndStatus1) {
    std::string binary = std::string(TAVELUND_BINARY_DIR) + "/tavelund";
    if (::access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << "tavelund not built";
    fixtures::TempDir home;
    home.write(".config", "a file, not a directory");

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(pipeFds[1], 2);
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::close(pipeFds[0]);
        std::string homeVar = "HOME=" + home.path();
        char* env[] = {homeVar.data(), const_cast<char*>("QT_QPA_PLATFORM=offscreen"), nullptr};
        char* argv[] = {binary.data(), nullptr};
        ::execve(binary.c_str(), argv, env);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string err;
    std::array<char, 4096> buf{};
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf.data(), buf.size())) > 0) err.append(buf.data(), n);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::regex line(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} create config dir: mkdir )" +
                    home.path() + R"(/\.config: not a directory\n$)");
    EXPECT_TRUE(std::regex_match(err, line)) << err;
}

}  // namespace
