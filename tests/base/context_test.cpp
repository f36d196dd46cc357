// Tests of cancellation contexts: propagation, deadlines, callbacks and cross-thread cancel.
#include "base/context.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using base::Context;
using base::ErrorKind;

// Derives contexts from a background root, ends them through a cancel function or a deadline, and
// reads the outcome through done(), err(), waitFor() and onDone callbacks. An end travels from a
// context to its descendants, not to its parent or siblings; deadlines, limits and values are
// handed down the same way. A callback can run only while its Registration is held, so the tests
// keep the returned object in a local even where it is not used again. Threads started here are
// joined before the locals they use go away.
TEST(Context, BackgroundNeverEnds) {
    Context bg = Context::background();
    EXPECT_FALSE(bg.done());
    EXPECT_FALSE(bg.err().has_value());
    EXPECT_FALSE(bg.deadline().has_value());
    bool ran = false;
    auto reg = bg.onDone([&] { ran = true; });
    EXPECT_FALSE(bg.waitFor(10ms));
    EXPECT_FALSE(ran);
}

// The tree is parent over child and sibling, with grandchild below child. Cancelling child in the
// middle shows both directions at once.
TEST(Context, CancelReachesChildrenNotParents) {
    auto [parent, cancelParent] = base::withCancel(Context::background());
    auto [child, cancelChild] = base::withCancel(parent);
    auto [grandchild, cancelGrandchild] = base::withCancel(child);
    auto [sibling, cancelSibling] = base::withCancel(parent);

    cancelChild();
    EXPECT_TRUE(child.done());
    EXPECT_TRUE(grandchild.done());
    EXPECT_FALSE(parent.done());
    EXPECT_FALSE(sibling.done());
    ASSERT_TRUE(grandchild.err().has_value());
    EXPECT_EQ(grandchild.err()->text(), "context canceled");
    EXPECT_TRUE(grandchild.err()->is(ErrorKind::Canceled));

    cancelParent();
    EXPECT_TRUE(sibling.done());
    cancelParent();  // twice is harmless
    cancelSibling();
    cancelGrandchild();
    EXPECT_EQ(parent.err()->text(), "context canceled");
}

// An ended parent sends no further signal, so the child has to take over its state when it is
// made.
TEST(Context, ChildOfEndedParentStartsEnded) {
    auto [parent, cancel] = base::withCancel(Context::background());
    cancel();
    auto [child, cancelChild] = base::withCancel(parent);
    EXPECT_TRUE(child.done());
    bool ran = false;
    auto reg = child.onDone([&] { ran = true; });
    EXPECT_TRUE(ran) << "onDone on an ended context runs at once";
    cancelChild();
}

TEST(Context, DeadlineFiresOnDoneFromTheTimerThread) {
    // 50ms leaves time to register first: on an ended context onDone runs its callback at once,
    // and the thread check below could fail.
    auto [ctx, cancel] = base::withTimeout(Context::background(), 50ms);
    ASSERT_TRUE(ctx.deadline().has_value());
    std::promise<std::thread::id> fired;
    // fired is declared before reg, so the registration is destroyed first and the callback cannot
    // touch a destroyed promise.
    auto reg = ctx.onDone([&] { fired.set_value(std::this_thread::get_id()); });
    auto fut = fired.get_future();
    ASSERT_EQ(fut.wait_for(5s), std::future_status::ready) << "deadline never fired";
    EXPECT_NE(fut.get(), std::this_thread::get_id());
    EXPECT_TRUE(ctx.done());
    EXPECT_EQ(ctx.err()->text(), "context deadline exceeded");
    EXPECT_TRUE(ctx.err()->is(ErrorKind::DeadlineExceeded));
    cancel();  // after the deadline: the error stays
    EXPECT_TRUE(ctx.err()->is(ErrorKind::DeadlineExceeded));
}

TEST(Context, ChildrenInheritTheEarliestDeadlineAndItsError) {
    auto early = Context::Clock::now() + 80ms;
    auto [parent, cancelParent] = base::withDeadline(Context::background(), early);
    auto [later, cancelLater] = base::withDeadline(parent, early + 1h);
    auto [plain, cancelPlain] = base::withCancel(parent);
    EXPECT_EQ(later.deadline(), early);
    EXPECT_EQ(plain.deadline(), early);
    // plain has no deadline of its own: it ends with its parent and carries the parent's error,
    // not a cancel's.
    EXPECT_TRUE(plain.waitFor(5s));
    ASSERT_TRUE(later.waitFor(5s));
    EXPECT_TRUE(plain.err()->is(ErrorKind::DeadlineExceeded));
    EXPECT_EQ(later.err()->text(), "context deadline exceeded");
    cancelParent();
    cancelLater();
    cancelPlain();
}

// An error text names the limit in force ("within 30s"): the earliest deadline's, inherited.
TEST(Context, TheLimitIsThatOfTheEarliestDeadline) {
    // limit() is the length given to withTimeout, not the time left, so the comparisons hold
    // however slowly the test runs.
    auto [action, endAction] = base::withTimeout(Context::background(), 1h);
    auto [probe, endProbe] = base::withTimeout(action, 5s);
    auto [longer, endLonger] = base::withTimeout(action, 2h);
    // A deadline given as a time point has no length: fixed ends first, after 1s, yet reports no
    // limit instead of the 1h of action.
    auto [fixed, endFixed] = base::withDeadline(action, Context::Clock::now() + 1s);
    auto [plain, endPlain] = base::withCancel(probe);
    EXPECT_EQ(action.limit(), Context::Clock::duration(1h));
    EXPECT_EQ(probe.limit(), Context::Clock::duration(5s));
    EXPECT_EQ(longer.limit(), Context::Clock::duration(1h)) << "the parent's deadline holds";
    EXPECT_EQ(fixed.limit(), std::nullopt);
    EXPECT_EQ(plain.limit(), Context::Clock::duration(5s));
    EXPECT_EQ(Context::background().limit(), std::nullopt);
    for (auto* end : {&endAction, &endProbe, &endLonger, &endFixed, &endPlain}) (*end)();
}

// A credential plugin's login keeps its own limit inside an action whose budget is spent, but
// ends when the action is cancelled.
TEST(Context, WithoutDeadlineEndsOnCancelNotOnTheDeadline) {
    auto [spent, endSpent] = base::withTimeout(Context::background(), 20ms);
    // The budget must be spent before withoutDeadline is called, to show that not even an end by
    // deadline in the past is handed on.
    ASSERT_TRUE(spent.waitFor(5s));
    Context free = base::withoutDeadline(spent);
    EXPECT_FALSE(free.done());
    EXPECT_EQ(free.deadline(), std::nullopt);

    auto [action, cancel] = base::withCancel(Context::background());
    auto [budget, endBudget] = base::withTimeout(action, 1h);
    // login sits below action and budget: the 1h deadline between them is cut off, but the cancel
    // of action has to pass through.
    Context login = base::withoutDeadline(budget);
    EXPECT_FALSE(login.done());
    cancel();
    ASSERT_TRUE(login.waitFor(5s));
    EXPECT_EQ(login.err()->text(), "context canceled");
    endSpent();
    endBudget();
}

TEST(Context, PastDeadlineEndsAtOnce) {
    auto [ctx, cancel] = base::withDeadline(Context::background(), Context::Clock::now() - 1s);
    EXPECT_TRUE(ctx.done());
    EXPECT_TRUE(ctx.err()->is(ErrorKind::DeadlineExceeded));
    cancel();
}

TEST(Context, DroppedRegistrationDoesNotRun) {
    auto [ctx, cancel] = base::withCancel(Context::background());
    int kept = 0, dropped = 0, reset = 0;
    auto keep = ctx.onDone([&] { ++kept; });
    {
        auto gone = ctx.onDone([&] { ++dropped; });
    }
    auto r = ctx.onDone([&] { ++reset; });
    r.reset();
    // moved now holds the callback; the second cancel below shows that it runs once however often
    // the context is cancelled.
    base::Registration moved = std::move(keep);
    cancel();
    cancel();
    EXPECT_EQ(kept, 1) << "a moved registration stays registered, and runs once";
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(reset, 0);
}

TEST(Context, CancelFromAnotherThreadWakesWaiters) {
    auto [ctx, cancel] = base::withCancel(Context::background());
    auto [child, cancelChild] = base::withCancel(ctx);
    auto start = Context::Clock::now();
    std::thread t([cancel = cancel] {
        std::this_thread::sleep_for(30ms);
        cancel();
    });
    EXPECT_TRUE(child.waitFor(10s));
    // A waiter that slept the full 10s and then found the context ended would return true too; the
    // 5s limit tells it from one woken after 30ms.
    EXPECT_LT(Context::Clock::now() - start, 5s);
    t.join();
    cancelChild();
}

TEST(Context, ManyThreadsAndShortLivedChildren) {
    // Children dropped before their parent ends must unregister cleanly, also under contention.
    auto [root, cancelRoot] = base::withCancel(Context::background());
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;
    std::vector<base::Registration> regs(8);
    std::vector<Context> survivors;
    std::vector<base::CancelFunc> cancels;
    for (int i = 0; i < 8; ++i) {
        auto [c, cf] = base::withCancel(root);
        regs[i] = c.onDone([&] { ++ended; });
        survivors.push_back(c);
        cancels.push_back(cf);
    }
    for (int t = 0; t < 4; ++t) {
        // Each of the 4 threads makes 500 children of one root: the 250 with even i are cancelled,
        // the 250 with odd i just dropped.
        threads.emplace_back([root = root] {
            for (int i = 0; i < 500; ++i) {
                auto [c, cf] = base::withCancel(root);
                if (i % 2 == 0) cf();
            }
        });
    }
    for (auto& t : threads) t.join();
    cancelRoot();
    EXPECT_EQ(ended.load(), 8);
    for (const auto& s : survivors) EXPECT_TRUE(s.done());
}

}  // namespace

// Regression: a Registration dropped while its callback ran on another thread let the callback
// touch objects already destroyed.
TEST(Context, DroppingARegistrationWaitsForItsRunningCallback) {
    auto [ctx, cancel] = base::withCancel(base::Context::background());
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    auto reg = std::make_unique<base::Registration>(ctx.onDone([&] {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    }));
    std::thread canceller([cancel = cancel] { cancel(); });
    while (!entered) std::this_thread::yield();
    // entered is set, so the callback is running; a destructor that did not wait out its 100ms
    // sleep would leave finished false below.
    reg.reset();
    EXPECT_TRUE(finished);
    canceller.join();
}

// A passed deadline is reported at once, before the timer thread marks the context: gRPC times
// calls out at the same instant, and the call's error must carry the context's reason.
TEST(ContextTest, PassedDeadlineCountsBeforeTheTimerFires) {
    // The gap between the deadline and the timer thread's mark is short and depends on scheduling,
    // so a single round could miss it.
    for (int i = 0; i < 200; ++i) {
        const auto deadline = Context::Clock::now() + std::chrono::microseconds(200);
        auto [ctx, cancel] = base::withDeadline(Context::background(), deadline);
        // Spins instead of sleeping, since a sleep may return late and give the timer thread time
        // to act first.
        while (Context::Clock::now() < deadline) {
        }
        ASSERT_TRUE(ctx.done());
        ASSERT_TRUE(ctx.err().has_value());
        EXPECT_TRUE(ctx.err()->is(ErrorKind::DeadlineExceeded));
        cancel();
    }
}

TEST(Context, ValuesReachChildrenNotParentsAndEndWithTheParent) {
    // The address is the key: both ints hold 0 and must still be told apart.
    const int key = 0, other = 0;
    auto [budget, cancel] = base::withTimeout(Context::background(), 10min);
    auto shared = std::make_shared<int>(7);
    Context action = base::withValue(budget, &key, shared);
    auto [child, cancelChild] = base::withCancel(action);
    EXPECT_EQ(child.value(&key), shared);
    EXPECT_EQ(action.value(&key), shared);
    EXPECT_EQ(budget.value(&key), nullptr);
    EXPECT_EQ(child.value(&other), nullptr);
    EXPECT_EQ(action.limit(), budget.limit()) << "the value's context keeps the budget";
    // withValue returns no cancel function; action ends through budget, and child through action.
    cancel();
    EXPECT_TRUE(action.done());
    EXPECT_TRUE(child.done());
    cancelChild();
}
