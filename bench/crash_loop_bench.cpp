// Crash loop of the whole-file writes that must survive a kill: a child process runs the
// configuration import (or the audit export) over and over and is killed (SIGKILL) after a
// random delay; the parent then opens the directory as a start does and counts mixed sets and
// lost or partial exports. Usage: crash_loop_bench [kills per path, default 300] [seed].
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/fileutil.h"
#include "base/pathutil.h"
#include "core/app.h"
#include "core/audit_store.h"
#include "core/config_import.h"
#include "core/store_encrypted.h"
#include "fixtures/tempdir.h"

namespace {

using Members = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;

// The whole run stays bounded even on a machine that crawls.
constexpr auto kTimeLimit = std::chrono::seconds(240);

std::shared_ptr<core::App> makeApp(const std::string& cfg, const std::string& session) {
    auto app = std::make_shared<core::App>(core::Config{cfg});
    app->ClusterStore = core::NewEncryptedClusterStore(cfg + "/clusters.json");
    app->Audit = core::NewAuditStore(cfg + "/audit.log");
    app->SetSessionPath(session);
    return app;
}

// bundle fills every member with content of its own tag and returns the export.
Members bundle(core::App& app, const std::string& cfg, const std::string& session,
               const std::string& tag) {
    core::ClusterProfile p;
    p.ID = tag;
    p.KubeConfig = "/k/" + tag;
    if (!app.UpsertCluster(base::Context::background(), p).ok()) std::abort();
    std::string log;
    for (int i = 0; i < 4000; ++i)
        log += "{\"timestamp\":\"2024-01-01T00:00:00Z\",\"action\":\"ui." + tag +
               "\",\"n\":" + std::to_string(i) + "}\n";
    (void)base::writeFileAtomic(cfg + "/audit.log", log);
    (void)base::writeFileAtomic(session, "{\"set\": \"" + tag + "\"}");
    (void)base::writeFileAtomic(cfg + "/audit-presets.json", "{\"" + tag + "\": {}}");
    return app.ExportConfig().value();
}

Members onDisk(core::App& app) {
    auto m = app.ExportConfig();
    return m ? *m : Members{};
}

// killAfter runs child() in a fresh process and kills it after delay; true when it was killed
// (not ended by itself).
template <typename F>
bool killAfter(std::chrono::microseconds delay, F child) {
    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        child();
        ::_exit(3);
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// oneImportTime is the median of a few imports: the scale for the random delays.
std::chrono::microseconds oneImportTime(core::App& app, const Members& a, const Members& b) {
    std::vector<long> us;
    for (int i = 0; i < 9; ++i) {
        const auto t0 = Clock::now();
        if (!app.ImportConfig(i % 2 ? a : b).ok()) std::abort();
        us.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    return std::chrono::microseconds(us[us.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    const int kills = argc > 1 ? std::atoi(argv[1]) : 300;
    const unsigned seed = argc > 2 ? unsigned(std::atoi(argv[2])) : 20261216u;
    std::mt19937 rng(seed);
    const auto deadline = Clock::now() + kTimeLimit;

    fixtures::TempDir root;
    const std::string cfg = root.file("cfg");
    const std::string session = root.file("xdg/tavelund/session.json");
    if (!base::makeDirAll(cfg).ok() || !base::makeDirAll(base::dirOf(session)).ok()) return 1;
    auto app = makeApp(cfg, session);
    const Members a = bundle(*app, cfg, session, "a");
    const Members b = bundle(*app, cfg, session, "b");
    const auto importTime = oneImportTime(*app, a, b);
    std::printf("seed %u; one import of 4 members (%zu bytes) takes %ld us\n", seed,
                a.at("audit.log").size() + a.at("clusters.json").size(), long(importTime.count()));

    // ---- Import ----
    int killed = 0, midImport = 0, oldSet = 0, newSet = 0, mixed = 0, openFailed = 0;
    std::uniform_int_distribution<long> importDelay(0, 6 * importTime.count() + 500);
    for (int i = 0; i < kills && Clock::now() < deadline; ++i) {
        const Members before = onDisk(*app);
        killed += killAfter(std::chrono::microseconds(importDelay(rng)), [&] {
            auto child = makeApp(cfg, session);
            for (int n = 0;; ++n)
                if (!child->ImportConfig(n % 2 ? a : b).ok()) ::_exit(2);
        });
        midImport += base::fileExists(cfg + "/" + core::kImportJournalName);
        // The start's first step.
        if (!core::rollBackInterruptedImport(cfg).ok()) ++openFailed;
        const Members after = onDisk(*app);
        if (after == a || after == b)
            ++(after == before ? oldSet : newSet);
        else
            ++mixed;
    }
    std::printf(
        "import: %d kills, %d with a journal (cut mid-import), %d unchanged set, "
        "%d other whole set, %d mixed sets, %d failed opens\n",
        killed, midImport, oldSet, newSet, mixed, openFailed);

    // ---- Audit export ----
    const std::string target = root.file("out/audit-export.jsonl");
    (void)base::makeDirAll(base::dirOf(target));
    if (!app->ExportAudit(base::Context::background(), target, 0, {}).ok()) return 1;
    const std::string whole = base::readFile(target).value();
    const auto t0 = Clock::now();
    (void)app->ExportAudit(base::Context::background(), target, 0, {});
    const long exportUs =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
    int eKilled = 0, lost = 0, partial = 0;
    std::uniform_int_distribution<long> exportDelay(0, 6 * exportUs + 500);
    for (int i = 0; i < kills && Clock::now() < deadline; ++i) {
        eKilled += killAfter(std::chrono::microseconds(exportDelay(rng)), [&] {
            auto child = makeApp(cfg, session);
            for (;;)
                if (!child->ExportAudit(base::Context::background(), target, 0, {}).ok())
                    ::_exit(2);
        });
        auto got = base::readFile(target);
        if (!got || got->empty())
            ++lost;
        else if (*got != whole)
            ++partial;
    }
    size_t temporaries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(base::dirOf(target)))
        ++temporaries;
    std::printf(
        "export (%zu bytes, %ld us each): %d kills, %d lost, %d partial; %zu temporaries "
        "left beside it\n",
        whole.size(), exportUs, eKilled, lost, partial, temporaries - 1);
    return mixed + openFailed + lost + partial == 0 ? 0 : 1;
}
