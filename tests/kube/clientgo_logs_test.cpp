// Pod logs, log streams, containers and exec against the test server.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cluster_reads_fixture.h"

namespace {

using kubetest::kCluster;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Scripts pod logs and exec answers on the fixture's server, calls the service through svc, and
// compares the returned text or error with what the script implies. The recorded requests show
// which options travel to the server and which the client applies itself, so a test that compares
// them clears the record just before its call. A scripted log stays open until closePodLog, and
// that decides whether a follow ends by itself or needs a limit or a cancel. The cancel test alone
// runs the service on a second thread; its shared state is locked, atomic, or read after the join.
class Logs : public kubetest::ClusterReads {
  protected:
    // GoogleTest builds a new fixture object and runs this before each test body, so the bodies
    // can script the server at once.
    void SetUp() override { startServer(true); }

    // logTargets returns the targets of the recorded log requests.
    std::vector<std::string> logTargets() const {
        // Keeps the order of arrival and drops other requests, so an ElementsAre with one target
        // also proves that the log was asked for once.
        std::vector<std::string> out;
        for (const auto& r : server->requests())
            if (r.target.find("/log") != std::string::npos) out.push_back(r.target);
        return out;
    }
};

TEST_F(Logs, QueryCarriesTailSinceAndContainer) {
    server->setPodLog("default", "web-1", "web", "one\ntwo\nthree\n");
    struct Case {
        const char* name;
        std::string container;
        std::int64_t tail, since;
        // The text expected after "/log", question mark included; an empty one means that no
        // parameter is sent at all.
        const char* query;
        const char* text;
    } cases[] = {
        {"whole log", "", 0, 0, "", "one\ntwo\nthree\n"},
        {"negative limits read all", "", -5, -1, "", "one\ntwo\nthree\n"},
        {"tail", "", 2, 0, "?tailLines=2", "two\nthree\n"},
        {"since", "", 0, 3600, "?sinceSeconds=3600", "one\ntwo\nthree\n"},
        {"container trimmed", "  web ", 1, 60, "?container=web&tailLines=1&sinceSeconds=60",
         "three\n"},
        {"blank container names none", "   ", 0, 0, "", "one\ntwo\nthree\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would also see the first case's request, and the
        // one-element match below would fail.
        server->clearRequests();
        // The blank namespace is read as "default", as the expected path shows. Zero and negative
        // limits are left out of the query, and the container name is trimmed: "  web " with 1 and
        // 60 gives "?container=web&tailLines=1&sinceSeconds=60".
        auto text = svc->PodLogsAdvanced(ctx, kCluster, "", "web-1", c.container, c.tail, c.since);
        ASSERT_TRUE(text.ok()) << text.error().text();
        EXPECT_EQ(*text, c.text);
        EXPECT_THAT(
            logTargets(),
            ElementsAre(std::string("/api/v1/namespaces/default/pods/web-1/log") + c.query));
    }
    auto plain = svc->PodLogs(ctx, kCluster, "default", "web-1", 1);
    ASSERT_TRUE(plain.ok()) << plain.error().text();
    EXPECT_EQ(*plain, "three\n");
}

TEST_F(Logs, MissingPodAndEmptyName) {
    auto missing = svc->PodLogs(ctx, kCluster, "default", "nope", 0);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().is(base::ErrorKind::NotFound)) << missing.error().text();
    // Drops the requests of the missing-pod call, so the empty record at the end proves that an
    // empty name is refused before anything is sent.
    server->clearRequests();
    auto empty = svc->PodLogs(ctx, kCluster, "default", "", 0);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().text(), "resource name may not be empty");
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(Logs, FollowEndsAtItsTimeLimitWithTheLinesSoFar) {
    // The log is left open, so only the time limit can end the follow. The carriage return and the
    // last line feed are both absent from the result.
    server->setPodLog("default", "web-1", "web", "a\r\nb\n");
    auto start = std::chrono::steady_clock::now();
    // The last two arguments are the line limit, where 0 sets none, and the time limit in seconds.
    auto text = svc->PodLogsFollow(ctx, kCluster, "default", "web-1", "", 0, 1);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(text.ok()) << text.error().text();
    EXPECT_EQ(*text, "a\nb");
    // The lower bound leaves 100 ms of slack under the one-second limit; the upper one allows for
    // a slow machine yet catches a follow that runs on.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(5));
    // Neither limit appears in the query: the client counts lines and time itself.
    EXPECT_THAT(logTargets(), ElementsAre("/api/v1/namespaces/default/pods/web-1/log?follow=true"));
}

TEST_F(Logs, FollowStopsAtTheLineLimitOrTheEnd) {
    server->setPodLog("default", "web-1", "web", "1\n2\n3\n4\n");
    // With the log open and no time limit, the line limit of 2 is all that ends this call, after
    // two of the four lines.
    auto two = svc->PodLogsFollow(ctx, kCluster, "default", "web-1", "web", 2, 0);
    ASSERT_TRUE(two.ok()) << two.error().text();
    EXPECT_EQ(*two, "1\n2");

    // A closed log without a final line feed: the last line counts.
    server->setPodLog("default", "web-1", "web", "x\ny\nz");
    // Both limits are 0 in the next call, so it returns only because the log is closed.
    server->closePodLog("default", "web-1", "web");
    auto closed = svc->PodLogsFollow(ctx, kCluster, "default", "web-1", "", 0, 0);
    ASSERT_TRUE(closed.ok()) << closed.error().text();
    EXPECT_EQ(*closed, "x\ny\nz");
}

TEST_F(Logs, FollowFailsOnALineBeyondTheLimitWhileLive) {
    // 70000 bytes is more than 64 KiB (65536). An overlong line makes the whole follow fail; it is
    // neither cut nor skipped.
    server->setPodLog("default", "web-1", "web", std::string(70000, 'x') + "\n");
    server->closePodLog("default", "web-1", "web");
    auto text = svc->PodLogsFollow(ctx, kCluster, "default", "web-1", "", 0, 10);
    ASSERT_FALSE(text.ok());
    EXPECT_THAT(text.error().text(), HasSubstr("token too long"));
}

TEST_F(Logs, StreamCancelledFromAnotherThreadEndsQuietly) {
    server->setPodLog("default", "web-1", "web", "first\n");
    auto [streamCtx, cancel] = base::withCancel(ctx);
    // The worker appends under this lock, as the view's line buffer does; the poll takes it too.
    std::mutex mu;
    std::vector<std::string> lines;
    // Set once PodLogsStream is back, so the callback can check that no line is delivered after
    // the return.
    std::atomic<bool> returned{false};
    std::thread::id callbackThread;
    // Written by the worker without the lock and read only after join, which orders the two
    // accesses.
    base::Status result;
    // The context comes in through an init capture because a C++17 lambda may not capture a
    // structured binding by name. The rest is captured by reference, so the thread has to be
    // joined before these locals go.
    std::thread worker([&, c = streamCtx] {
        result = svc->PodLogsStream(c, kCluster, "default", "web-1", "", [&](const std::string& l) {
            EXPECT_FALSE(returned.load());
            std::lock_guard lock(mu);
            callbackThread = std::this_thread::get_id();
            lines.push_back(l);
        });
        returned = true;
    });
    // Appending only once the follower is attached makes "second" arrive live instead of with the
    // text already there.
    ASSERT_TRUE(server->waitForLogFollowers("default", "web-1", 1, std::chrono::seconds(5)));
    server->appendPodLog("default", "web-1", "web", "second\n");
    auto lineCount = [&] {
        std::lock_guard lock(mu);
        return lines.size();
    };
    // Waits at most 200 times 10 ms, about two seconds. Running out is no failure here; the
    // comparison of the lines below shows what is missing.
    for (int i = 0; i < 200 && lineCount() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Taken before join, because a joined thread object no longer holds the id.
    auto workerId = worker.get_id();
    cancel();
    worker.join();
    // Cancelling is a normal end of a stream, so the status is ok and not an error.
    EXPECT_TRUE(result.ok()) << result.error().text();
    EXPECT_THAT(lines, ElementsAre("first", "second"));
    // Lines are delivered on the thread that called PodLogsStream, so a slow callback holds up
    // that thread.
    EXPECT_EQ(callbackThread, workerId);
}

TEST_F(Logs, StreamEndsWithTheLogAndReportsRefusals) {
    server->setPodLog("default", "web-1", "web", "only\n");
    server->closePodLog("default", "web-1", "web");
    std::vector<std::string> lines;
    auto st = svc->PodLogsStream(ctx, kCluster, "default", "web-1", "web",
                                 [&](const std::string& l) { lines.push_back(l); });
    EXPECT_TRUE(st.ok()) << st.error().text();
    EXPECT_THAT(lines, ElementsAre("only"));

    auto missing = svc->PodLogsStream(ctx, kCluster, "default", "nope", "", [](auto&) {});
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().is(base::ErrorKind::NotFound));
}

TEST_F(Logs, ContainersInitFirst) {
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"multi","namespace":"default"},
        "spec":{"initContainers":[{"name":"setup"}],"containers":[{"name":"app"},{"name":"side"}]}})");
    // Init containers come first and carry the prefix "init:"; within both groups the order of the
    // pod spec is kept.
    auto names = svc->PodContainers(ctx, kCluster, "", "multi");
    ASSERT_TRUE(names.ok()) << names.error().text();
    EXPECT_THAT(*names, ElementsAre("init:setup", "app", "side"));
}

TEST_F(Logs, ExecOutputsAndExitCode) {
    std::vector<std::string> seenCommand;
    std::string seenContainer;
    server->setExecHandler([&](const std::vector<std::string>& cmd, const std::string& container) {
        seenCommand = cmd;
        seenContainer = container;
        // The service replaces an empty command with three words, the last being this echo. The
        // size test comes first so that cmd[2] is not read from a shorter command.
        if (cmd.size() == 3 && cmd[2] == "echo no command provided")
            return fixtures::ExecResult{"no command provided\n", "", 0};
        if (cmd[0] == "both") return fixtures::ExecResult{"out\n", "err\n", 0};
        if (cmd[0] == "fail") return fixtures::ExecResult{"partial\n", "bad\n", 2};
        return fixtures::ExecResult{"only\n", "", 0};
    });
    struct Case {
        const char* name;
        std::vector<std::string> command;
        const char* container;
        const char* want;
    } cases[] = {
        {"stdout alone", {"ls", "-l"}, "", "only\n"},
        {"stderr after a line feed", {"both"}, " web ", "out\n\nerr\n"},
        {"empty command replaced", {}, "", "no command provided\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = svc->PodExecAdvanced(ctx, kCluster, "", "web-1", c.container, c.command);
        ASSERT_TRUE(out.ok()) << out.error().text();
        // Standard error follows standard output after one added line feed: "out\n" + "\n" +
        // "err\n".
        EXPECT_EQ(*out, c.want);
    }
    EXPECT_EQ(seenContainer, "web");  // the default container answered the last call

    // A failing command's standard error, and then its standard output, used to be lost.
    auto failed = svc->PodExec(ctx, kCluster, "default", "web-1", {"fail"});
    ASSERT_FALSE(failed.ok());
    // The text takes the trimmed "bad" from standard error, while the detail below keeps both
    // outputs with their line feeds.
    EXPECT_EQ(failed.error().text(), "command terminated with exit code 2: bad");
    EXPECT_EQ(failed.error().detail(), "partial\n\nbad\n");
}

// A failed command's error carried up to 4 KiB of its output, and the audit log kept it: the
// error is now one line, and what the command printed rides beside it as the detail.
TEST_F(Logs, FailedCommandErrorIsOneLineWithItsOutputBeside) {
    // The 255 x's put the two bytes of the accented letter at positions 256 and 257, so a plain
    // cut at 256 bytes would keep half a character.
    const std::string longLine = std::string(255, 'x') + "\xC3\xA9" + std::string(100, 'y');
    const struct {
        const char* name;
        fixtures::ExecResult result;
        // The detail joins the outputs as a successful call does: an empty standard error adds
        // nothing, and an empty standard output still leaves the joining line feed in front, so "
        // \n\t" becomes "\n \n\t".
        std::string text, detail;
    } cases[] = {
        {"no stderr: the status alone, stdout beside",
         {"token=abc\n", "", 3},
         "command terminated with exit code 3",
         "token=abc\n"},
        {"blank stderr", {"", " \n\t", 4}, "command terminated with exit code 4", "\n \n\t"},
        {"the last line of stderr that says something",
         {"", "warning: old image\nerror: migration failed\n\n", 1},
         "command terminated with exit code 1: error: migration failed",
         "\nwarning: old image\nerror: migration failed\n\n"},
        // The cut at 256 bytes falls inside "é": the line ends before it.
        {"a long line is cut at a whole character",
         {"", longLine + "\n", 5},
         "command terminated with exit code 5: " + std::string(255, 'x'),
         "\n" + longLine + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->setExecHandler(
            [&](const std::vector<std::string>&, const std::string&) { return c.result; });
        auto r = svc->PodExecAdvanced(ctx, kCluster, "default", "web-1", "", {"run"});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), c.text);
        EXPECT_EQ(r.error().detail(), c.detail);
    }
}

TEST_F(Logs, UnresolvedProfileFallsBackToMemory) {
    // No profile has this id, so the error comes from the fallback and not from the server.
    auto logs = svc->PodLogs(ctx, "nobody", "default", "web-1", 0);
    ASSERT_FALSE(logs.ok());
    EXPECT_EQ(logs.error().text(), "unknown cluster: nobody");
}

}  // namespace
