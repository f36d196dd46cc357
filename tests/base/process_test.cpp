// Child programs: argument lists, combined output, exit status, missing programs, cancellation.
#include "base/process.h"

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/process_checks.h"
#include "fixtures/tempdir.h"

namespace {

std::string writeScript(fixtures::TempDir& dir, const std::string& name, const std::string& body) {
    std::string path = dir.write(name, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(Process, CombinedOutputInOrderAndArgumentsVerbatim) {
    fixtures::TempDir dir;
    auto script = writeScript(
        dir, "prog", R"(printf 'out1\n'; printf 'err1\n' >&2; printf 'out2 %s|%s\n' "$1" "$2")");
    auto r = base::runCombined(base::Context::background(), script, {"a b; rm -rf /", "$HOME"});
    EXPECT_FALSE(r.error.has_value()) << r.error->text();
    EXPECT_EQ(r.output, "out1\nerr1\nout2 a b; rm -rf /|$HOME\n");
}

TEST(Process, FailuresKeepTheOutput) {
    fixtures::TempDir dir;
    auto failing = writeScript(dir, "fail", "echo broken >&2; exit 3\n");
    auto r = base::runCombined(base::Context::background(), failing, {});
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->text(), "exit status 3");
    EXPECT_EQ(r.output, "broken\n");

    auto missing = base::runCombined(base::Context::background(), "no-such-program-h8", {});
    ASSERT_TRUE(missing.error.has_value());
    EXPECT_EQ(missing.error->text(),
              "exec: \"no-such-program-h8\": executable file not found in $PATH");
}

TEST(Process, InputReachesStandardInputOnly) {
    fixtures::TempDir dir;
    auto script =
        writeScript(dir, "prog", "read -r line; printf '%s|%s|%s' \"$line\" \"$#\" \"$(cat)\"\n");
    auto r = base::runSplitWithInput(base::Context::background(), script, {"a"}, "s3cret\nrest");
    EXPECT_FALSE(r.error.has_value()) << r.error->text();
    EXPECT_EQ(r.standardOutput, "s3cret|1|rest");
    auto empty = base::runSplitWithInput(base::Context::background(), script, {}, "");
    EXPECT_EQ(empty.standardOutput, "|0|");
    auto big =
        base::runSplitWithInput(base::Context::background(), script, {}, std::string(1 << 20, 'x'));
    ASSERT_TRUE(big.error.has_value());
    EXPECT_EQ(big.error->text(), "standard input too large");
}

TEST(Process, SplitOutputKeepsTheStreamsApart) {
    fixtures::TempDir dir;
    auto script =
        writeScript(dir, "prog",
                    "printf 'out1\\n'; printf 'warn\\n' >&2; printf 'out2 %s|%s\\n' \"$1\" "
                    "\"$2\"; exit 2\n");
    auto r = base::runSplit(base::Context::background(), script, {"", "-x y"});
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->text(), "exit status 2");
    EXPECT_EQ(r.standardOutput, "out1\nout2 |-x y\n");
    EXPECT_EQ(r.standardError, "warn\n");
    // Both streams reach the combined text whole, each in its own order.
    EXPECT_EQ(r.combined.size(), r.standardOutput.size() + r.standardError.size());
    EXPECT_NE(r.combined.find("warn\n"), std::string::npos);
    EXPECT_LT(r.combined.find("out1"), r.combined.find("out2"));

    auto missing = base::runSplit(base::Context::background(), "no-such-program-h8", {});
    ASSERT_TRUE(missing.error.has_value());
    EXPECT_TRUE(missing.error->is(base::ErrorKind::NotFound));
    EXPECT_EQ(missing.combined, "");
}

TEST(Process, LongOutputArrivesWhole) {
    // Several MiB in lines of growing length: far more than one read or one pipe holds.
    fixtures::TempDir dir;
    std::string text;
    for (int i = 0; text.size() < (5u << 20); ++i)
        text += std::to_string(i) + std::string(i % 997, 'x') + "\n";
    const std::string file = dir.write("long.txt", text);
    auto script = writeScript(dir, "prog", "cat \"$1\"; cat \"$1\" >&2\n");
    auto combined = base::runCombined(base::Context::background(), script, {file});
    EXPECT_FALSE(combined.error.has_value());
    EXPECT_TRUE(combined.output == text + text) << combined.output.size();
    auto split = base::runSplit(base::Context::background(), script, {file});
    EXPECT_FALSE(split.error.has_value());
    EXPECT_TRUE(split.standardOutput == text) << split.standardOutput.size();
    EXPECT_TRUE(split.standardError == text) << split.standardError.size();
    EXPECT_EQ(split.combined.size(), 2 * text.size());
}

TEST(Process, SplitOutputEndsWhenTheContextEnds) {
    fixtures::TempDir dir;
    auto slow = writeScript(dir, "slow", "echo started; echo note >&2; exec sleep 30\n");
    auto [ctx, cancel] =
        base::withTimeout(base::Context::background(), std::chrono::milliseconds(300));
    auto r = base::runSplit(ctx, slow, {});
    ASSERT_TRUE(r.error.has_value());
    EXPECT_TRUE(r.error->is(base::ErrorKind::DeadlineExceeded)) << r.error->text();
    EXPECT_EQ(r.standardOutput, "started\n");
    EXPECT_EQ(r.standardError, "note\n");
    cancel();
}

TEST(Process, ContextEndKillsTheProgram) {
    fixtures::TempDir dir;
    auto slow = writeScript(dir, "slow", "echo started; exec sleep 30\n");
    auto [ctx, cancel] =
        base::withTimeout(base::Context::background(), std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    auto r = base::runCombined(ctx, slow, {});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_TRUE(r.error.has_value());
    EXPECT_TRUE(r.error->is(base::ErrorKind::DeadlineExceeded)) << r.error->text();
    EXPECT_EQ(r.output, "started\n");
    cancel();
}

// gone waits until none of the processes the file names is alive.
bool gone(const std::string& pidFile) {
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(pidFile);
        bool any = false;
        for (int pid = 0; in >> pid;) any = any || fixtures::processRunning(pid);
        if (!any) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// LoweredProgramLimits puts the limits back after a test.
class LoweredProgramLimits final {
  public:
    explicit LoweredProgramLimits(const base::ProgramLimits& l) { base::setProgramLimits(l); }
    ~LoweredProgramLimits() { base::setProgramLimits(m_saved); }

  private:
    base::ProgramLimits m_saved = base::programLimits();
};

// A program past its limit is ended with what it started: SIGTERM to its group, SIGKILL to
// what is left after the grace. The child used to keep the pipe, and the wait, open for good.
TEST(Process, LimitEndsTheProgramsGroup) {
    // A second: long enough for a busy machine to start the script and see it echo.
    LoweredProgramLimits limits(
        {std::chrono::seconds(1), std::chrono::seconds(1), std::chrono::milliseconds(50)});
    const struct {
        const char* name;
        const char* prelude;
    } cases[] = {
        {"ends on SIGTERM", ""},
        {"ignores SIGTERM", "trap '' TERM\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir;
        const std::string pids = dir.file("pids");
        auto slow =
            writeScript(dir, "slow-tool",
                        std::string(c.prelude) + "echo started\nsleep 3600 &\necho $$ $! > " +
                            pids + "\nwait\n");
        auto r = base::runSplit(base::Context::background(), slow, {}, std::chrono::seconds(1));
        ASSERT_TRUE(r.error.has_value());
        EXPECT_EQ(r.error->text(), "slow-tool did not finish within 1s");
        EXPECT_TRUE(r.error->is(base::ErrorKind::DeadlineExceeded));
        EXPECT_EQ(r.standardOutput, "started\n");
        EXPECT_TRUE(gone(pids));
    }
}

// killAll ends the processes the file names, so that a run they hold ends and its test fails.
void killAll(const std::string& pidFile) {
    std::ifstream in(pidFile);
    for (int pid = 0; in >> pid;) ::kill(pid, SIGKILL);
}

// The limit used to be watched only while the pipes were open: a program that closed them and
// ran on froze its caller for good. A program that exited while a child of it held the pipes
// was reported as past its limit, its output lost with it.
TEST(Process, TheLimitHoldsWithThePipesClosedAndAnExitEndsTheRun) {
    using std::chrono::milliseconds, std::chrono::seconds;
    LoweredProgramLimits limits({seconds(1), seconds(1), milliseconds(500)});
    // The limits are far beyond what a busy machine needs to start a script: a program that
    // exits must not be cut, and one cut must have echoed first.
    const struct {
        const char* name;
        std::string body;  // PIDS stands for the file the processes to be ended are named in
        milliseconds limit;
        std::string error;
    } cases[] = {
        {"closes its pipes and sleeps",
         "echo started\necho $$ > PIDS\nexec >&- 2>&-\nexec sleep 3600\n", seconds(1),
         "prog did not finish within 1s"},
        {"exits leaving a sleeping child", "echo started\nsleep 3600 &\necho $! > PIDS\nexit 0\n",
         seconds(20), ""},
        {"fails leaving a sleeping child", "echo started\nsleep 3600 &\necho $! > PIDS\nexit 3\n",
         seconds(20), "exit status 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir;
        const std::string pids = dir.file("pids");
        std::string body = c.body;
        body.replace(body.find("PIDS"), 4, pids);
        auto script = writeScript(dir, "prog", body);
        auto run = std::async(std::launch::async, [&] {
            return base::runSplit(base::Context::background(), script, {}, c.limit);
        });
        // A hang guard only: the limit and grace are a fraction of it.
        if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            killAll(pids);
            ADD_FAILURE() << "the run did not end";
        }
        auto r = run.get();
        EXPECT_EQ(r.error ? r.error->text() : "", c.error);
        EXPECT_EQ(r.standardOutput, "started\n");
        EXPECT_TRUE(gone(pids));
    }
}

TEST(Process, LookPathSearchesPath) {
    fixtures::TempDir dir;
    writeScript(dir, "h8-tool", "exit 0\n");
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
    auto found = base::lookPath("h8-tool");
    ::setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, dir.path() + "/h8-tool");
}

TEST(Process, BackgroundProgramIsKilled) {
    fixtures::TempDir dir;
    auto slow = writeScript(dir, "bg", "exec sleep 30\n");
    auto p = base::startBackground(slow, {});
    ASSERT_TRUE(p.ok()) << p.error().text();
    EXPECT_TRUE((*p)->kill().ok());
    EXPECT_FALSE(base::startBackground("no-such-program-h8", {}).ok());
}

// Killing a background program ends the programs it started too, also when they ignore SIGTERM.
TEST(Process, BackgroundKillEndsTheGroup) {
    LoweredProgramLimits limits(
        {std::chrono::seconds(30), std::chrono::minutes(5), std::chrono::milliseconds(50)});
    fixtures::TempDir dir;
    const std::string pids = dir.file("pids");
    auto forward = writeScript(
        dir, "fwd",
        "trap '' TERM\nsleep 3600 &\necho $$ $! > " + pids + "\necho Forwarding from\nwait\n");
    auto p = base::startBackground(forward, {});
    ASSERT_TRUE(p.ok()) << p.error().text();
    ASSERT_TRUE((*p)->waitForLine("Forwarding from", std::chrono::seconds(20)));
    EXPECT_TRUE((*p)->kill().ok());
    EXPECT_TRUE(gone(pids));
}

// Background output once went to /dev/null, so a failed start could not say why.
TEST(Process, BackgroundOutputIsKeptAndItsLinesAwaited) {
    fixtures::TempDir dir;
    const struct {
        const char* name;
        std::string body;
        bool lineSeen;
        std::string output;
        std::string ended;  // "" while it still runs
    } cases[] = {
        {"line on standard output, still running",
         "echo 'starting'\necho 'Ready on 1'\nexec sleep 30\n", true, "starting\nReady on 1\n", ""},
        {"ends without the line", "echo 'no luck' >&2\nexit 4\n", false, "no luck\n",
         "exit status 4"},
        {"the text inside a line is no line start", "echo 'not Ready'\nexit 0\n", false,
         "not Ready\n", "exit status 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = base::startBackground(writeScript(dir, "bg", c.body), {});
        ASSERT_TRUE(p.ok()) << p.error().text();
        EXPECT_EQ((*p)->waitForLine("Ready", std::chrono::seconds(20)), c.lineSeen);
        auto end = (*p)->waitExit(std::chrono::seconds(c.ended.empty() ? 0 : 20));
        EXPECT_EQ(end.value_or(""), c.ended);
        EXPECT_EQ((*p)->output(), c.output);
        EXPECT_TRUE((*p)->kill().ok());
    }
}

// Texts used to come straight from strerror ("No such file or directory").
TEST(Process, ErrorTextsAreLowerCase) {
    fixtures::TempDir dir;
    auto missing = base::runCombined(base::Context::background(), dir.file("absent"), {});
    ASSERT_TRUE(missing.error.has_value());
    EXPECT_EQ(missing.error->text(),
              "exec: \"" + dir.file("absent") + "\": no such file or directory");
    auto killed = writeScript(dir, "selfkill", "kill -TERM $$\n");
    auto r = base::runCombined(base::Context::background(), killed, {});
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->text(), "signal: terminated");
}

// kill after the program ended must not signal whatever process got its pid.
TEST(Process, KillAfterTheProgramEndedSignalsNothing) {
    fixtures::TempDir dir;
    auto quick = writeScript(dir, "quick", "exit 0\n");
    auto p = base::startBackground(quick, {});
    ASSERT_TRUE(p.ok()) << p.error().text();
    const int pid = (*p)->pid();
    // Once reaped, the pid no longer exists for signals.
    for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_TRUE((*p)->kill().ok());
}

}  // namespace
