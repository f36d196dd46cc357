// The pod log and event streams of Pod Tools against a blocking fake stream: stop, supersede,
// quit while streaming, and the end and error reports of the drain step.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "fixtures/recording_kube_service.h"
#include "ui/operations/podtools/pod_streams.h"
#include "ui/operations/podtools/pod_tools_fixture.h"
#include "ui/state/ui_state.h"

namespace {

using namespace std::chrono_literals;

// FakeStream blocks in the service call, hands over the lines the test feeds it, and returns
// when the test ends it or the call's context is cancelled. lateLine is sent after a cancel,
// as a slow server's last line would be.
class FakeStream {
  public:
    // Runs on the stream's worker. Each round passes on all pending lines before it looks at the
    // cancel and then at the end, so lines fed before end() are delivered before the call returns.
    base::Status run(const base::Context& ctx, const kube::LineCallback& onLine) {
        // Registered before the lock is taken, so its end never waits on a held lock.
        base::Registration reg = ctx.onDone([this] {
            // Taking the lock before the notify closes a gap: without it a cancel could fall
            // between run's check of ctx.done() and its sleep, and the wake-up would be lost.
            std::lock_guard l(m_mu);
            m_cv.notify_all();
        });
        std::unique_lock lock(m_mu);
        ++m_calls;
        m_cv.notify_all();
        for (;;) {
            m_cv.wait(lock, [&] { return !m_pending.empty() || m_end || ctx.done(); });
            while (!m_pending.empty()) {
                std::string line = std::move(m_pending.front());
                m_pending.pop_front();
                // The callback runs without the lock, so the test thread can use the fake
                // meanwhile and a lock taken inside the callback cannot deadlock with m_mu. The
                // line was moved out of the queue first, so nothing refers to it.
                lock.unlock();
                onLine(line);
                lock.lock();
                // Counted only after onLine has returned: when feed() sees the count, the page's
                // callback has already taken the line.
                ++m_delivered;
                m_cv.notify_all();
            }
            if (ctx.done()) {
                // Copied while the lock is held, since the callback below runs without it.
                std::string late = m_lateLine;
                lock.unlock();
                if (!late.empty()) onLine(late);
                lock.lock();
                ++m_returned;
                m_cv.notify_all();
                // A cancelled call ends without an error, even when an end with an error was set
                // as well.
                return base::ok();
            }
            if (m_end) {
                ++m_returned;
                m_cv.notify_all();
                if (m_endErr) return *m_endErr;
                return base::ok();
            }
        }
    }

    // feed hands lines to the running call and waits until it has passed them on.
    void feed(const std::vector<std::string>& lines) {
        std::unique_lock lock(m_mu);
        // The count runs over the whole life of the fake, so the target is relative: after 1000
        // delivered lines, feeding one more waits for 1001.
        const size_t want = m_delivered + lines.size();
        m_pending.insert(m_pending.end(), lines.begin(), lines.end());
        m_cv.notify_all();
        // The limit turns a stream that never started into a failed test instead of a hang.
        ASSERT_TRUE(m_cv.wait_for(lock, 5s, [&] { return std::size_t(m_delivered) >= want; }));
    }
    void end(std::optional<base::Error> err = std::nullopt) {
        std::unique_lock lock(m_mu);
        // Never reset, so a later run() on the same fake would pass on its pending lines and
        // return at once.
        m_end = true;
        m_endErr = std::move(err);
        m_cv.notify_all();
        // Before any call has started both counts are 0 and this returns immediately. Tests that
        // need the running call to end therefore feed it a line first, which proves that it is in
        // run().
        ASSERT_TRUE(m_cv.wait_for(lock, 5s, [&] { return m_returned == m_calls; }));
    }
    void setLateLine(std::string line) {
        std::lock_guard lock(m_mu);
        m_lateLine = std::move(line);
    }
    // waitReturned waits until n calls have returned.
    bool waitReturned(int n) {
        std::unique_lock lock(m_mu);
        return m_cv.wait_for(lock, 5s, [&] { return m_returned >= n; });
    }
    bool waitCalls(int n) {
        std::unique_lock lock(m_mu);
        return m_cv.wait_for(lock, 5s, [&] { return m_calls >= n; });
    }
    int returned() {
        std::lock_guard lock(m_mu);
        return m_returned;
    }

  private:
    // Guards all the fields below; the one condition variable serves the worker and the waiting
    // test alike, so every change uses notify_all.
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::deque<std::string> m_pending;
    bool m_end = false;
    std::optional<base::Error> m_endErr;
    std::string m_lateLine;
    int m_calls = 0, m_delivered = 0, m_returned = 0;
};

// The fakes are members here while the page is a base class, so they would be destroyed before it.
// That is why the destructor has to quit first.
struct PodStreams : ::testing::Test, podtest::PodToolsPage {
    PodStreams() {
        // The cluster and both hooks are in place before build(), so a stream started from the
        // page finds them.
        app->SetActiveCluster("c1");
        kube->onPodLogsStream = [this](const base::Context& ctx, const std::string&,
                                       const std::string&, const std::string&, const std::string&,
                                       const kube::LineCallback& onLine) {
            return logs.run(ctx, onLine);
        };
        kube->onWatchEvents = [this](const base::Context& ctx, const std::string&,
                                     const std::string&, const std::string&,
                                     const kube::LineCallback& onLine) {
            return events.run(ctx, onLine);
        };
        build();
    }
    // Workers call into the fakes below, so they are joined before the fakes go.
    ~PodStreams() override { quit(); }

    // Fires the drain step by its timer's name, so a test decides when lines reach the output
    // instead of waiting for real time.
    void drain() { ASSERT_TRUE(h.tick("podtools.streamDrain")); }
    // drainUntilEnd runs ticks until the worker's end was seen: the fake returning does not
    // mean the worker has written its end yet.
    void drainUntilEnd(const char* startedStatus) {
        // Waits at most 500 times 10 ms, about five seconds, for the status to change. Running out
        // of time is no failure here; the caller's own check of the status reports it.
        drain();
        for (int i = 0; i < 500 && statusText() == startedStatus; ++i) {
            std::this_thread::sleep_for(10ms);
            drain();
        }
    }

    FakeStream logs, events;
};

TEST_F(PodStreams, LinesArriveInTicksAndTheEndIsReported) {
    // The padded name shows up trimmed in the header and in the audit target. The empty container
    // is accepted and leaves "container=" blank.
    ui->podNameField->setText(" web-1 ");
    type("podtools.container", "");
    click("podtools.streamLogs");
    EXPECT_EQ(text(), "--- streaming logs prod/web-1 container= ---\n");
    EXPECT_EQ(statusText(), "Log streaming started");
    EXPECT_EQ(audit(), std::vector<std::string>{"ui.kube.pod-logs-stream prod/web-1 ok"});
    EXPECT_FALSE(btn("podtools.streamLogs")->isEnabled());
    EXPECT_TRUE(btn("podtools.stopStream")->isEnabled());

    std::vector<std::string> many;
    for (int i = 0; i < 1000; ++i) many.push_back("line " + std::to_string(i));
    logs.feed(many);
    drain();
    // The header ends in a newline, which leaves an empty block after it: 1 + 1 + 1000 makes 1002.
    EXPECT_EQ(output->document()->blockCount(), 1 + 1 + 1000) << "header, its empty line, lines";
    logs.feed({"last"});
    logs.end();
    drainUntilEnd("Log streaming started");
    EXPECT_NE(text().find("line 999\nlast"), std::string::npos);
    EXPECT_EQ(statusText(), "Log stream ended");
    EXPECT_TRUE(btn("podtools.streamLogs")->isEnabled());
    EXPECT_FALSE(btn("podtools.stopStream")->isEnabled());
}

// A log that started with a long backlog was appended whole in one tick, freezing the window.
TEST_F(PodStreams, ABacklogIsShownOverSeveralTicksInOrderBeforeTheEnd) {
    using ui::operations::podtools::kStreamLinesPerTick;
    click("podtools.streamLogs");
    std::vector<std::string> many;
    // Two full ticks and a rest of 7 lines, so showing everything takes three ticks.
    for (size_t i = 0; i < 2 * kStreamLinesPerTick + 7; ++i)
        many.push_back("line " + std::to_string(i));
    logs.feed(many);
    logs.end();
    ASSERT_TRUE(logs.waitReturned(1));
    drain();
    // The worker has already returned, yet one tick shows just the header, its empty block and a
    // single bounded run of lines.
    EXPECT_EQ(output->document()->blockCount(), static_cast<int>(2 + kStreamLinesPerTick));
    EXPECT_EQ(statusText(), "Log streaming started") << "the end waits for the backlog";
    drainUntilEnd("Log streaming started");
    std::string want = "--- streaming logs prod/web-1 container=app ---\n";
    // Every line brings its own newline in front, so the first one comes after the empty line left
    // by the header.
    for (const auto& line : many) want += "\n" + line;
    EXPECT_EQ(text(), want) << "every line once, in order";
    EXPECT_EQ(statusText(), "Log stream ended");
}

TEST(StreamChunks, EachTickTakesABoundedRunFromTheFront) {
    using ui::operations::podtools::kStreamBytesPerTick;
    using ui::operations::podtools::kStreamLinesPerTick;
    const std::string big(kStreamBytesPerTick, 'x');
    // Two halves never share a tick in the byte-bound case, but the last half and "z" do, hence 1,
    // 1, 2.
    const std::string half(kStreamBytesPerTick / 2, 'y');
    const struct {
        const char* name;
        std::deque<std::string> pending;
        std::vector<size_t> linesPerTick;
    } cases[] = {
        {"nothing pending", {}, {}},
        {"a few lines at once", {"a", "", "c"}, {3}},
        {"the line bound",
         std::deque<std::string>(kStreamLinesPerTick + 2, "l"),
         {kStreamLinesPerTick, 2}},
        {"the byte bound", {half, half, half, "z"}, {1, 1, 2}},
        {"a line over the byte bound still goes alone", {big, "a"}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // takeStreamChunk removes what it returns, so it works on a copy and c.pending stays whole
        // for the comparison below.
        std::deque<std::string> pending = c.pending;
        std::string shown;
        std::vector<size_t> taken;
        while (!pending.empty()) {
            const size_t before = pending.size();
            std::string chunk = ui::operations::podtools::takeStreamChunk(pending);
            // Counted from the queue and not from the text, because a chunk is one joined string
            // and may hold empty lines.
            taken.push_back(before - pending.size());
            // A chunk carries no newline at its edges, so one goes between chunks. Testing
            // taken.size() as well as shown matters when the first chunk is an empty line: shown
            // is still empty then, but the second chunk needs its newline.
            shown += (shown.empty() && taken.size() == 1 ? "" : "\n") + chunk;
        }
        EXPECT_EQ(taken, c.linesPerTick);
        std::string all;
        for (size_t i = 0; i < c.pending.size(); ++i) all += (i ? "\n" : "") + c.pending[i];
        EXPECT_EQ(shown, all);
    }
}

TEST_F(PodStreams, AnErrorEndIsReportedWithTheError) {
    click("podtools.streamEvents");
    EXPECT_EQ(text(), "--- streaming events prod/web-1 ---\n");
    events.feed({"Warning BackOff: restarting"});
    // The line fed before the error must still be shown; the error replaces only the usual "ended"
    // status.
    events.end(base::Error("watch error: too old resource version"));
    drainUntilEnd("Event streaming started");
    EXPECT_NE(text().find("Warning BackOff: restarting"), std::string::npos);
    EXPECT_EQ(statusText(), "Event stream error: watch error: too old resource version");
    EXPECT_TRUE(btn("podtools.streamEvents")->isEnabled());
    EXPECT_FALSE(btn("podtools.stopEvents")->isEnabled());
}

TEST_F(PodStreams, WithoutAnActiveClusterTheStartIsRecordedAndTheErrorReported) {
    app->SetActiveCluster("");
    click("podtools.streamLogs");
    // The entry says ok although the stream fails: it records the start and is already there
    // before the first drain.
    EXPECT_EQ(audit(), std::vector<std::string>{"ui.kube.pod-logs-stream prod/web-1 ok"});
    drainUntilEnd("Log streaming started");
    EXPECT_EQ(statusText(), "Log stream error: no active cluster selected");
}

TEST_F(PodStreams, StopDropsUnshownLinesAndReportsNothingMore) {
    // Set before the start, so it is ready whenever the stop cancels the call.
    logs.setLateLine("late line");
    click("podtools.streamLogs");
    // feed() returns once the page's callback has the line, but no tick has run yet, so the line
    // is waiting and not shown.
    logs.feed({"unshown"});
    click("podtools.stopStream");
    EXPECT_EQ(statusText(), "Log stream stopped");
    EXPECT_TRUE(btn("podtools.streamLogs")->isEnabled());
    EXPECT_FALSE(btn("podtools.stopStream")->isEnabled());
    ASSERT_TRUE(logs.waitReturned(1)) << "the cancelled call did not end";
    // Calls h.tick directly because drain() would fail the test if the tick returned false.
    h.tick("podtools.streamDrain");  // a tick queued before the stop
    EXPECT_EQ(text(), "--- streaming logs prod/web-1 container=app ---\n");
    EXPECT_EQ(statusText(), "Log stream stopped");
    EXPECT_EQ(audit().size(), 1u) << "a stop is not recorded";
}

TEST_F(PodStreams, ANewStartSupersedesTheOtherKindWithoutItsLines) {
    events.setLateLine("Normal Late: after the cancel");
    click("podtools.streamEvents");
    events.feed({"Normal Pulled: image"});
    drain();
    EXPECT_NE(text().find("Normal Pulled: image"), std::string::npos);

    click("podtools.streamLogs");
    // The late line goes out before the call counts as returned, so after this wait it has already
    // reached the page's callback and the check of the text below is a real one.
    ASSERT_TRUE(events.waitReturned(1)) << "the superseded watch was not cancelled";
    ASSERT_TRUE(logs.waitCalls(1));
    logs.feed({"log 1"});
    drain();
    // Starting the logs also cleared the output: the event shown earlier is gone, and the late one
    // never appears.
    EXPECT_EQ(text(), "--- streaming logs prod/web-1 container=app ---\n\nlog 1");
    EXPECT_EQ(statusText(), "Log streaming started") << "the superseded stream reports nothing";
    EXPECT_TRUE(btn("podtools.stopEvents")->isEnabled()) << "the other kind's buttons stay";

    click("podtools.stopEvents");  // stops whatever stream is current
    EXPECT_EQ(statusText(), "Event stream stopped");
    // A stop changes the status and buttons of the kind that was clicked, so the log stream's stop
    // button stays enabled although its stream is the one that ended.
    EXPECT_TRUE(btn("podtools.stopStream")->isEnabled());
    ASSERT_TRUE(logs.waitReturned(1));
}

TEST_F(PodStreams, QuitWhileStreamingCancelsAndJoinsEveryWorker) {
    click("podtools.streamEvents");
    click("podtools.streamLogs");  // the events worker is superseded, maybe still ending
    // Returns only after the log call has delivered the line, so that call is certain to be
    // running when quit() comes.
    logs.feed({"x"});
    quit();
    // Read without waiting: quit() joins the workers, so both calls must have returned by now.
    EXPECT_EQ(logs.returned(), 1);
    EXPECT_EQ(events.returned(), 1);
}

}  // namespace
