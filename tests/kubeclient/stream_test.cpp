// Streamed GET bodies: followed pod logs line by line, watches, and cancelling from another thread.
#include "kubeclient/stream.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/kube_api_server/kube_api_server.h"
#include "server_fixture.h"

namespace kubeclient {
namespace {

using namespace std::chrono_literals;

class StreamTest : public ServerTest {};

TEST_F(StreamTest, DeliversLinesUntilTheServerEnds) {
    server->setPodLog("default", "web-1", "web", "one\ntwo\n");
    std::vector<std::string> lines;
    std::thread closer([&] {
        ASSERT_TRUE(server->waitForLogFollowers("default", "web-1", 1, 5s));
        server->appendPodLog("default", "web-1", "web", "three\nfour");
        std::this_thread::sleep_for(50ms);
        server->closePodLog("default", "web-1", "web");
    });
    auto st = streamLines(*client, base::Context::background(),
                          "/api/v1/namespaces/default/pods/web-1/log",
                          {{"container", "web"}, {"follow", "true"}}, [&](const std::string& l) {
                              lines.push_back(l);
                              return base::ok();
                          });
    closer.join();
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four"}));
}

TEST_F(StreamTest, NonSuccessAnswerIsTheStatusError) {
    auto st =
        stream(*client, base::Context::background(), "/api/v1/namespaces/default/pods/ghost/log",
               {}, [](std::string_view) { return base::ok(); });
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().is(base::ErrorKind::NotFound)) << st.error().text();
}

TEST_F(StreamTest, CancelFromAnotherThreadEndsABlockedReadQuickly) {
    server->setPodLog("default", "web-1", "web", "first\n");
    auto [ctx, cancel] = base::withCancel(base::Context::background());
    std::atomic<bool> gotFirst{false};
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread canceller([&, cancel = cancel] {
        for (int i = 0; i < 500 && !gotFirst; ++i) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(100ms);  // the reader is now blocked waiting for more
        cancelledAt = std::chrono::steady_clock::now();
        cancel();
    });
    auto st = streamLines(*client, ctx, "/api/v1/namespaces/default/pods/web-1/log",
                          {{"follow", "true"}}, [&](const std::string&) {
                              gotFirst = true;
                              return base::ok();
                          });
    auto ended = std::chrono::steady_clock::now();
    canceller.join();
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().is(base::ErrorKind::Canceled)) << st.error().text();
    EXPECT_LT(ended - cancelledAt, 100ms);
    // The connection was closed, not kept: the server sees its follower go away.
    EXPECT_TRUE(server->waitForLogFollowers("default", "web-1", 0, 2s));
}

TEST_F(StreamTest, WatchDeliversEventsWithFieldSelector) {
    auto [ctx, cancel] = base::withCancel(base::Context::background());
    std::vector<std::string> lines;
    std::thread emitter([&] {
        ASSERT_TRUE(server->waitForWatchers("/api/v1/namespaces/default/events", 1, 5s));
        boost::json::object ev{{"apiVersion", "v1"},
                               {"kind", "Event"},
                               {"metadata", {{"name", "e1"}, {"namespace", "default"}}},
                               {"involvedObject", {{"kind", "Pod"}, {"name", "web-1"}}},
                               {"reason", "Pulled"},
                               {"message", "pulled"}};
        server->emitWatchEvent("/api/v1/namespaces/default/events", "ADDED", ev);
    });
    auto st =
        streamLines(*client, ctx, "/api/v1/namespaces/default/events",
                    {{"watch", "true"},
                     {"fieldSelector", "involvedObject.name=" + escapeFieldSelectorValue("web-1")}},
                    [&, stop = cancel](const std::string& l) -> base::Status {
                        lines.push_back(l);
                        if (l.find("\"reason\":\"Pulled\"") != std::string::npos) stop();
                        return base::ok();
                    });
    emitter.join();
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().is(base::ErrorKind::Canceled));
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) {
        EXPECT_NE(l.find("\"type\":\"ADDED\""), std::string::npos) << l;
        EXPECT_NE(l.find("\"name\":\"web-1\""), std::string::npos) << l;
    }
    EXPECT_NE(lines.back().find("\"reason\":\"Pulled\""), std::string::npos);
}

}  // namespace
}  // namespace kubeclient

namespace kubeclient {
namespace {

TEST_F(StreamTest, ServerEndingAWatchEndsTheStream) {
    std::thread closer([&] {
        ASSERT_TRUE(server->waitForWatchers("/api/v1/namespaces/default/events", 1, 5s));
        server->closeWatches();
    });
    auto st = streamLines(*client, base::Context::background(), "/api/v1/namespaces/default/events",
                          {{"watch", "true"}}, [](const std::string&) { return base::ok(); });
    closer.join();
    EXPECT_TRUE(st.ok()) << st.error().text();
}

}  // namespace
}  // namespace kubeclient

namespace kubeclient {
namespace {

// The watch stream's splitter had no line cap: a body without line feeds grew without bound.
TEST(LineSplitter, SplitsPiecesAndCapsLines) {
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        size_t maxLine;
        std::vector<std::string> lines;
        bool ok;
    } cases[] = {
        {"lines across pieces", {"a\nb", "c\r\n", "d"}, 16, {"a", "bc", "d"}, true},
        {"empty lines kept", {"\n\n"}, 16, {"", ""}, true},
        {"line just fits", {"0123456\n"}, 8, {"0123456"}, true},
        {"line and feed too long", {"01234567\n"}, 8, {}, false},
        {"no line feed at all", {"0123", "4567", "89"}, 8, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        LineSplitter s(
            [&](const std::string& l) {
                got.push_back(l);
                return base::ok();
            },
            c.maxLine);
        base::Status st = base::ok();
        for (const auto& p : c.pieces)
            if (st) st = s.feed(p);
        if (st) st = s.finish();
        EXPECT_EQ(st.ok(), c.ok);
        if (!st) {
            EXPECT_EQ(st.error().text(), "bufio.Scanner: token too long");
        } else {
            EXPECT_EQ(got, c.lines);
        }
    }
}

}  // namespace
}  // namespace kubeclient
