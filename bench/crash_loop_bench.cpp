// Crash loop of the whole-file writes that must survive a kill: a child process runs the
// configuration import (or the audit export) over and over and is killed (SIGKILL) after a
// random delay; the parent then opens the directory as a start does and counts mixed sets,
// stale backups and lost or partial exports. Then two processes save profiles into one folder
// at once, each acknowledging every save, and both are killed: as two instances (the second
// start is refused while the first lives) and as two stores without the instance lock; the
// parent counts acknowledged saves that are lost and profiles that are mixed up.
// Usage: crash_loop_bench [kills per path, default 300] [seed].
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
#include "base/textfmt.h"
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

// staleBackups counts the import backups in the directories.
int staleBackups(const std::vector<std::string>& dirs) {
    int n = 0;
    for (const auto& dir : dirs)
        for (const auto& e : std::filesystem::directory_iterator(dir))
            n += e.path().filename().string().ends_with(".import-old");
    return n;
}

// Saver is a child process saving profiles "<tag>-<n>" over and over. Each acknowledged save's
// id goes to acks, one line each; each refused start puts one byte into refusals.
struct Saver {
    pid_t pid = -1;
    int acks = -1;
    int refusals = -1;
};

Saver startSaver(const std::string& cfg, const std::string& tag, bool asInstance) {
    int acks[2], refusals[2];
    if (::pipe(acks) != 0 || ::pipe(refusals) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        ::close(acks[0]);
        ::close(refusals[0]);
        std::shared_ptr<core::App> app;
        if (!asInstance) app = makeApp(cfg, cfg + "/session.json");
        // A second instance is refused while the first lives; it tries again, as a user would.
        while (!app) {
            auto made = core::NewApp(core::Config{cfg});
            if (made) {
                app = *made;
                break;
            }
            if (!made.error().is(base::ErrorKind::Conflict)) ::_exit(2);
            if (::write(refusals[1], "r", 1) != 1) ::_exit(2);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        for (int n = 0;; ++n) {
            core::ClusterProfile p;
            p.ID = tag + "-" + std::to_string(n);
            p.Name = "Cluster " + p.ID;
            p.KubeConfig = "/k/" + p.ID;
            if (!app->UpsertCluster(base::Context::background(), p).ok()) ::_exit(2);
            const std::string line = p.ID + "\n";
            if (::write(acks[1], line.data(), line.size()) != ssize_t(line.size())) ::_exit(2);
        }
    }
    ::close(acks[1]);
    ::close(refusals[1]);
    return Saver{pid, acks[0], refusals[0]};
}

// drain reads fd to its end and closes it.
std::string drain(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    ::close(fd);
    return out;
}

// SaveCounts are the outcomes of one saving loop.
struct SaveCounts {
    int rounds = 0, acked = 0, lost = 0, mixed = 0, failedOpens = 0, refusedStarts = 0;
};

// saveLoop runs two savers on one fresh folder at a time and kills both after a random delay,
// then opens the folder as a start does and checks every acknowledged save.
SaveCounts saveLoop(const std::string& root, bool asInstances, int rounds, std::mt19937& rng,
                    Clock::time_point deadline) {
    SaveCounts c;
    std::uniform_int_distribution<long> delay(5000, 200000);
    for (int i = 0; i < rounds && Clock::now() < deadline; ++i, ++c.rounds) {
        const std::string cfg = root + "/" + std::to_string(i);
        if (!base::makeDirAll(cfg).ok()) std::abort();
        // The key exists first, as after a first save: two new keys at once is another matter.
        core::ClusterProfile seed;
        seed.ID = "seed";
        if (!makeApp(cfg, cfg + "/session.json")
                 ->UpsertCluster(base::Context::background(), seed)
                 .ok())
            std::abort();
        Saver a = startSaver(cfg, "a", asInstances), b = startSaver(cfg, "b", asInstances);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(a.pid, SIGKILL);
        ::kill(b.pid, SIGKILL);
        ::waitpid(a.pid, nullptr, 0);
        ::waitpid(b.pid, nullptr, 0);
        std::vector<std::string> acked;
        for (const Saver* s : {&a, &b}) {
            const std::string lines = drain(s->acks);
            for (auto id : base::splitLines(lines))
                if (!id.empty()) acked.emplace_back(id);
            c.refusedStarts += int(drain(s->refusals).size());
        }
        c.acked += int(acked.size());
        auto app = core::NewApp(core::Config{cfg});
        auto listed = app ? (*app)->ListClusters(base::Context::background())
                          : base::Result<std::vector<core::ClusterProfile>>(app.error());
        if (!listed) {
            ++c.failedOpens;
            continue;
        }
        std::map<std::string, core::ClusterProfile> stored;
        for (const auto& p : *listed) stored[p.ID] = p;
        for (const auto& id : acked) {
            auto it = stored.find(id);
            if (it == stored.end())
                ++c.lost;
            else if (it->second.KubeConfig != "/k/" + id || it->second.Name != "Cluster " + id)
                ++c.mixed;
        }
        app->reset();
    }
    return c;
}

void printSaves(const char* what, const SaveCounts& c) {
    std::printf(
        "%s: %d rounds, %d acknowledged saves, %d lost, %d mixed, %d failed opens, %d refused "
        "second starts\n",
        what, c.rounds, c.acked, c.lost, c.mixed, c.failedOpens, c.refusedStarts);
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
    int killed = 0, midImport = 0, oldSet = 0, newSet = 0, mixed = 0, openFailed = 0, stale = 0;
    std::uniform_int_distribution<long> importDelay(0, 6 * importTime.count() + 500);
    for (int i = 0; i < kills && Clock::now() < deadline; ++i) {
        const Members before = onDisk(*app);
        killed += killAfter(std::chrono::microseconds(importDelay(rng)), [&] {
            // A real instance: it holds the folder's lock while it imports.
            auto child = core::NewApp(core::Config{cfg, session});
            if (!child) ::_exit(2);
            for (int n = 0;; ++n)
                if (!(*child)->ImportConfig(n % 2 ? a : b).ok()) ::_exit(2);
        });
        midImport += base::fileExists(cfg + "/" + core::kImportJournalName);
        // The next start.
        auto next = core::NewApp(core::Config{cfg, session});
        if (!next || !(*next)->StartNotice.empty()) ++openFailed;
        next = base::Error("closed");
        stale += staleBackups({cfg, base::dirOf(session)});
        const Members after = onDisk(*app);
        if (after == a || after == b)
            ++(after == before ? oldSet : newSet);
        else
            ++mixed;
    }
    std::printf(
        "import: %d kills, %d with a journal (cut mid-import), %d unchanged set, "
        "%d other whole set, %d mixed sets, %d stale backups, %d failed opens\n",
        killed, midImport, oldSet, newSet, mixed, stale, openFailed);

    // ---- Two processes saving profiles ----
    const std::string saves = root.file("saves");
    const int rounds = std::max(1, kills / 10);
    const SaveCounts instances = saveLoop(saves + "/instances", true, rounds, rng, deadline);
    printSaves("two instances saving", instances);
    const SaveCounts stores = saveLoop(saves + "/stores", false, rounds, rng, deadline);
    printSaves("two stores without the instance lock saving", stores);
    const int saveFaults = instances.lost + instances.mixed + instances.failedOpens + stores.lost +
                           stores.mixed + stores.failedOpens;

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
    return mixed + openFailed + stale + saveFaults + lost + partial == 0 ? 0 : 1;
}
