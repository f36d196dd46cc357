// Pod event watch against the test server; port forward through a fake kubectl.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cluster_reads_fixture.h"

namespace {

using kubetest::kCluster;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Exercises two long-running calls, the pod event watch and the port forward, from start to end.
// WatchEvents blocks until its watch is over, so each watch test runs it on a worker thread, waits
// until the server counts the watcher, then triggers the end and joins. The port forward tests run
// a shell script named kubectl, whose behaviour is chosen by the pod name. That script leaves its
// arguments and process id in files, through which the tests check the command line and whether
// the process is really gone.
const char* kEventsPath = "/api/v1/namespaces/default/events";

// The name is that of the event object, not of the pod. Adding the same name twice therefore
// changes one event, while the pod name is what the watch's field selector matches.
boost::json::object podEvent(const std::string& name, const std::string& pod,
                             const std::string& type, const std::string& reason,
                             const std::string& message) {
    return {{"apiVersion", "v1"},
            {"kind", "Event"},
            {"metadata", {{"name", name}, {"namespace", "default"}}},
            {"involvedObject", {{"kind", "Pod"}, {"name", pod}, {"namespace", "default"}}},
            {"type", type},
            {"reason", reason},
            {"message", message}};
}

class Watch : public kubetest::ClusterReads {
  protected:
    void SetUp() override { startServer(false); }

    // waitLines waits until the watcher has handed over n lines.
    void waitLines(const std::vector<std::string>& lines, std::mutex& mu, size_t n) {
        // Gives up silently after about 5 seconds (500 rounds of 10 ms), so callers must still
        // check the lines themselves.
        for (int i = 0; i < 500; ++i) {
            {
                // The lock is released before the sleep; otherwise the watcher's callback could
                // hardly get in to append a line.
                std::lock_guard lk(mu);
                if (lines.size() >= n) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

TEST_F(Watch, AddedModifiedThenErrorEndsIt) {
    // This event exists before the watch begins and must still be delivered. The one for web-2
    // must not show up in the lines.
    server->addObject(podEvent("e1", "web-1", "Normal", "Pulled", "image pulled"));
    server->addObject(podEvent("other", "web-2", "Normal", "Pulled", "not ours"));
    std::mutex mu;
    std::vector<std::string> lines;
    base::Status result;
    std::thread worker([&] {
        result = svc->WatchEvents(ctx, kCluster, "", "web-1", [&](const std::string& l) {
            std::lock_guard lk(mu);
            lines.push_back(l);
        });
    });
    ASSERT_TRUE(server->waitForWatchers(kEventsPath, 1, std::chrono::seconds(5)));
    // Waits for the first state of e1 before changing it, so that the two states arrive as two
    // separate lines.
    waitLines(lines, mu, 1);
    server->addObject(podEvent("e1", "web-1", "Warning", "BackOff", "restarting"));
    waitLines(lines, mu, 2);
    // An ERROR event carries a Status object instead of an Event. Its message must end up in the
    // returned error, and its reason and code must decide the error kind.
    server->emitWatchEvent(kEventsPath, "ERROR",
                           {{"kind", "Status"},
                            {"apiVersion", "v1"},
                            {"status", "Failure"},
                            {"message", "too old resource version: 5"},
                            {"reason", "Expired"},
                            {"code", 410}});
    // After the join no other thread touches result or lines, so both can be read without the
    // mutex.
    worker.join();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "watch error: too old resource version: 5");
    // The kind of the Status was dropped, so 410 Expired looked like any other failure.
    EXPECT_TRUE(result.error().is(base::ErrorKind::Expired));
    EXPECT_THAT(lines, ElementsAre("Normal Pulled: image pulled", "Warning BackOff: restarting"));

    // Without this flag the loop would also pass if no request for events had been recorded at
    // all.
    bool sawWatch = false;
    for (const auto& r : server->requests()) {
        if (r.target.rfind(kEventsPath, 0) != 0) continue;
        sawWatch = true;
        // The full target is compared: %3D is "=" and %2C is "," inside the selector. The empty
        // namespace given to WatchEvents has become "default" in the path, and no plain list
        // request comes before the watch.
        EXPECT_EQ(r.target,
                  std::string(kEventsPath) +
                      "?fieldSelector=involvedObject.kind%3DPod%2CinvolvedObject.name%3Dweb-1"
                      "&watch=true");
    }
    EXPECT_TRUE(sawWatch);
}

TEST_F(Watch, CancelEndsItPromptlyWithoutError) {
    {
        auto [wctx, cancel] = base::withCancel(ctx);
        // Starts as an error, so the check for success below can't pass on a value that the worker
        // never set.
        base::Status result = base::Error("not run");
        // The init-capture gives the worker its own copy of the cancellable context.
        std::thread worker([&, c = wctx] {
            result = svc->WatchEvents(c, kCluster, "default", "web-1", [](auto&) {});
        });
        ASSERT_TRUE(server->waitForWatchers(kEventsPath, 1, std::chrono::seconds(5)));
        // The clock starts just before the cancel. The server sends nothing in this test, so only
        // the cancellation can wake the blocked call within the 2 seconds.
        auto start = std::chrono::steady_clock::now();
        cancel();
        worker.join();
        EXPECT_TRUE(result.ok()) << result.error().text();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

TEST_F(Watch, ServerClosingTheWatchEndsItWithoutError) {
    {
        base::Status result = base::Error("not run");
        std::thread worker(
            [&] { result = svc->WatchEvents(ctx, kCluster, "default", "web-1", [](auto&) {}); });
        ASSERT_TRUE(server->waitForWatchers(kEventsPath, 1, std::chrono::seconds(5)));
        // The connection ends without an ERROR event, which counts as a normal end of the watch,
        // not as a failure.
        server->closeWatches();
        worker.join();
        EXPECT_TRUE(result.ok()) << result.error().text();
    }
}

// A directory first on PATH whose "kubectl" records its arguments, one per line, and answers as
// the real one does: by pod name it fails (after a while for "pending"), says nothing, or
// forwards and then, for "dropped", loses the connection.
class PortForward : public kubetest::ClusterReads {
  protected:
    void SetUp() override {
        startServer(false);
        binDir = dir.file("bin");
        ::mkdir(binDir.c_str(), 0755);
        argsFile = dir.file("args.txt");
        std::string script = binDir + "/kubectl";
        // The process id is written first, and the arguments go to a .tmp file that is then
        // renamed, so a reader never sees a half-written args.txt. The fifth argument is the pod
        // and the sixth the port pair: "pod/web-1" gives web-1, and "8080:80" gives 8080 and 80.
        // The long waits use exec, which turns the shell itself into sleep; the recorded id then
        // belongs to the process that must be killed, with no child left behind.
        std::ofstream(script) << "#!/bin/sh\necho $$ > " << argsFile
                              << ".pid\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                              << argsFile << ".tmp\nmv " << argsFile << ".tmp " << argsFile << "\n"
                              << R"(pod=${5#pod/}; local=${6%%:*}; remote=${6#*:}
case "$pod" in
  missing) echo "Error from server (NotFound): pods \"$pod\" not found" >&2; exit 1 ;;
  pending) sleep 1.5
    echo "error: unable to forward port because pod is not running. Current status=Pending" >&2
    exit 1 ;;
  silent) exec sleep 60 ;;
esac
echo "Forwarding from 127.0.0.1:$local -> $remote"
echo "Forwarding from [::1]:$local -> $remote"
if [ "$pod" = dropped ]; then
  sleep 0.2
  echo "Handling connection for $local"
  echo "error: lost connection to pod" >&2
  exit 1
fi
exec sleep 60
)";
        ::chmod(script.c_str(), 0755);
        // The value is copied into oldPath before setenv, which may invalidate the pointer from
        // getenv.
        const char* old = std::getenv("PATH");
        oldPath = old ? old : "";
        ::setenv("PATH", (binDir + ":" + oldPath).c_str(), 1);
    }
    // PATH belongs to the whole process, so later tests would look up programs in this test's
    // directory if it were not put back.
    void TearDown() override { ::setenv("PATH", oldPath.c_str(), 1); }

    // Polls because the script runs in a process of its own. Once the file can be opened it is
    // complete, and an empty argument shows up as an empty line. Returns an empty list after about
    // 5 seconds.
    std::vector<std::string> recordedArgs() {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(argsFile);
            if (in) {
                std::vector<std::string> out;
                for (std::string line; std::getline(in, line);) out.push_back(line);
                return out;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    std::string binDir, argsFile, oldPath;
};

// processState returns the state letter of pid from /proc, or "" once the pid is gone.
std::string processState(int pid) {
    // The line reads "42 (sleep) S 1 ...". The name in parentheses may itself contain blanks or
    // ")", so the last ")" is searched; here it is at index 9, and the state letter follows at 11.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    auto close = stat.rfind(')');
    // A missing file leaves stat empty and close at npos. That is tested first because npos + 2
    // would wrap around to 1.
    return close == std::string::npos || close + 2 >= stat.size() ? "" : stat.substr(close + 2, 1);
}

TEST_F(PortForward, RunsKubectlWithSixArgumentsAndKillsIt) {
    auto stop = svc->PortForward(ctx, kCluster, "prod", "web-1", "8080", "80");
    ASSERT_TRUE(stop.ok()) << stop.error().text();
    EXPECT_FALSE(stop->ended().has_value()) << "a running forward has not ended";
    EXPECT_THAT(recordedArgs(), ElementsAre("--kubeconfig=" + dir.file("kubeconfig"),
                                            "port-forward", "-n", "prod", "pod/web-1", "8080:80"));
    int pid = 0;
    // The script writes this file before the arguments, so it is complete once recordedArgs has
    // returned them.
    std::ifstream(argsFile + ".pid") >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(stop->stop().ok());
    // Any non-empty start value makes the loop run. A killed process that nobody waited for stays
    // in /proc as "Z", so reaching "" proves that it was also reaped.
    std::string state = "?";
    for (int i = 0; i < 500 && !state.empty(); ++i) {
        state = processState(pid);
        if (!state.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(state, "") << "the killed kubectl is left as a zombie or still runs";
    EXPECT_TRUE(stop->stop().ok()) << "a second stop is harmless";
}

// The empty value after "-n" must stay an argument of its own. If it were dropped, kubectl would
// take "pod/db-0" as the namespace.
TEST_F(PortForward, EmptyNamespaceIsPassedAsAnEmptyArgument) {
    auto stop = svc->PortForward(ctx, kCluster, "", "db-0", "5432", "5432");
    ASSERT_TRUE(stop.ok()) << stop.error().text();
    EXPECT_THAT(recordedArgs(), ElementsAre("--kubeconfig=" + dir.file("kubeconfig"),
                                            "port-forward", "-n", "", "pod/db-0", "5432:5432"));
    EXPECT_TRUE(stop->stop().ok());
}

TEST_F(PortForward, RefusedPortsAndProfilesStartNothing) {
    struct Case {
        const char* name;
        std::string cluster, local, remote, error;
    } cases[] = {
        {"option-like local port", kCluster, "-1", "80",
         "local port \"-1\": must be in range 1-65535"},
        {"flag text", kCluster, "--address=0.0.0.0", "80",
         "local port \"--address=0.0.0.0\": must be in range 1-65535"},
        {"zero", kCluster, "0", "80", "local port \"0\": must be in range 1-65535"},
        {"too large remote", kCluster, "8080", "65536",
         "remote port \"65536\": must be in range 1-65535"},
        {"trailing letters", kCluster, "80x", "80", "local port \"80x\": must be in range 1-65535"},
        {"empty", kCluster, "", "80", "local port \"\": must be in range 1-65535"},
        {"unknown cluster", "nobody", "8080", "80", "cluster not found: nobody"},
        {"no kubeconfig", "broken", "8080", "80", "cluster Broken missing kubeconfig path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stop = svc->PortForward(ctx, c.cluster, "default", "web-1", c.local, c.remote);
        ASSERT_FALSE(stop.ok());
        EXPECT_EQ(stop.error().text(), c.error);
    }
    EXPECT_FALSE(std::ifstream(argsFile).good()) << "kubectl was started";
}

// A kubectl that gave up after the fixed wait of the start (pod pending under load) was reported
// as a running forward, and its complaint went to /dev/null.
TEST_F(PortForward, KubectlThatEndsBeforeForwardingIsAStartFailureWithItsOutput) {
    // "missing" fails at once, "pending" only after 1.5 seconds. Both must be reported as start
    // failures, with the exit status followed by what kubectl wrote to stderr.
    const struct {
        const char* pod;
        std::string error;
    } cases[] = {
        {"missing",
         "failed to start kubectl port-forward: exit status 1: Error from server "
         "(NotFound): pods \"missing\" not found"},
        {"pending",
         "failed to start kubectl port-forward: exit status 1: error: unable to "
         "forward port because pod is not running. Current status=Pending"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pod);
        auto fwd = svc->PortForward(ctx, kCluster, "default", c.pod, "8080", "80");
        ASSERT_FALSE(fwd.ok());
        EXPECT_EQ(fwd.error().text(), c.error);
    }
}

TEST_F(PortForward, KubectlThatNeverForwardsIsKilledAtTheLimit) {
    // Shortens the wait for the "Forwarding from" line, which the script never prints for
    // "silent".
    svc->setPortForwardWait(std::chrono::milliseconds(300));
    auto fwd = svc->PortForward(ctx, kCluster, "default", "silent", "8080", "80");
    ASSERT_FALSE(fwd.ok());
    EXPECT_EQ(fwd.error().text(),
              "failed to start kubectl port-forward: no \"Forwarding from\" within 300 ms");
    int pid = 0;
    // A failed start returns no handle, so the recorded id is the only way to find the process.
    std::ifstream(argsFile + ".pid") >> pid;
    ASSERT_GT(pid, 0);
    std::string state = "?";
    for (int i = 0; i < 500 && !state.empty(); ++i) {
        state = processState(pid);
        if (!state.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(state, "") << "the silent kubectl still runs";
}

// Nothing watched kubectl once the forward had started.
TEST_F(PortForward, KubectlThatEndsLaterIsReportedByTheHandle) {
    auto fwd = svc->PortForward(ctx, kCluster, "default", "dropped", "8080", "80");
    ASSERT_TRUE(fwd.ok()) << fwd.error().text();
    std::optional<base::Error> end;
    // The script drops the connection 0.2 seconds after it reports forwarding, so ended() is empty
    // at first and is polled for up to about 10 seconds.
    for (int i = 0; i < 1000 && !end; ++i) {
        end = fwd->ended();
        if (!end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(end.has_value());
    // The "Forwarding" and "Handling connection" lines went to stdout and are not part of the
    // reason.
    EXPECT_EQ(end->text(), "exit status 1: error: lost connection to pod");
}

TEST_F(PortForward, MissingKubectlIsAStartFailure) {
    ::setenv("PATH", dir.file("empty-bin").c_str(), 1);
    auto stop = svc->PortForward(ctx, kCluster, "default", "web-1", "8080", "80");
    ASSERT_FALSE(stop.ok());
    // Just the prefix is compared, as the rest depends on how the launch fails.
    EXPECT_THAT(stop.error().text(),
                ::testing::StartsWith("failed to start kubectl port-forward: "));
}

}  // namespace
