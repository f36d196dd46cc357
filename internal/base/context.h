// Cancellation contexts: a never-cancelled root, cancellable children and deadlines.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"

namespace base {

namespace detail {
struct ContextState;
}

// Registration keeps an onDone callback registered; destroying it unregisters the callback and,
// when the callback is running on another thread, waits for it to return.
class Registration final {
  public:
    Registration() = default;
    Registration(std::weak_ptr<detail::ContextState> state, std::uint64_t id)
        : m_state(std::move(state)), m_id(id) {}
    Registration(Registration&& other) noexcept { *this = std::move(other); }
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }

    void reset();

  private:
    std::weak_ptr<detail::ContextState> m_state;
    std::uint64_t m_id = 0;
};

// Context is a cheap, copyable handle; copies share one cancellation state.
class Context final {
  public:
    using Clock = std::chrono::steady_clock;

    // background returns the root context, which is never cancelled and has no deadline.
    static Context background();

    // done reports whether the context was cancelled or its deadline has passed.
    bool done() const;
    // err returns "context canceled" or "context deadline exceeded" once done, else nothing.
    std::optional<Error> err() const;
    // deadline returns the earliest deadline of this context and its parents.
    std::optional<Clock::time_point> deadline() const;
    // limit returns the duration that withTimeout gave the deadline in force, so an error can
    // say "within 30s"; nothing when that deadline came from withDeadline or there is none.
    std::optional<Clock::duration> limit() const;

    // onDone runs fn once when the context ends (cancel, parent's end or deadline), on the
    // thread that ends it; at once on this thread when it has already ended.
    [[nodiscard]] Registration onDone(std::function<void()> fn) const;

    // waitFor sleeps until the context ends or the duration passes; returns done().
    bool waitFor(Clock::duration d) const;

    // value returns what withValue put under key on this context or a parent, or nullptr.
    std::shared_ptr<void> value(const void* key) const;

  private:
    explicit Context(std::shared_ptr<detail::ContextState> s) : m_state(std::move(s)) {}
    friend std::pair<Context, std::function<void()>> withCancel(const Context& parent);
    friend std::pair<Context, std::function<void()>> withDeadline(const Context& parent,
                                                                  Clock::time_point deadline);
    friend std::pair<Context, std::function<void()>> withTimeout(const Context& parent,
                                                                 Clock::duration d);
    friend Context withoutDeadline(const Context& parent);
    friend Context withValue(const Context& parent, const void* key, std::shared_ptr<void> value);
    std::shared_ptr<detail::ContextState> m_state;
};

using CancelFunc = std::function<void()>;

// withCancel returns a child context and the function that cancels it (safe to call twice,
// from any thread).
std::pair<Context, CancelFunc> withCancel(const Context& parent);

// withDeadline returns a child that ends at the deadline (or earlier with its parent).
std::pair<Context, CancelFunc> withDeadline(const Context& parent,
                                            Context::Clock::time_point deadline);

// withTimeout is withDeadline at now + d, remembering d as the child's limit.
std::pair<Context, CancelFunc> withTimeout(const Context& parent, Context::Clock::duration d);

// withoutDeadline returns a child that ends when parent is cancelled but not at parent's
// deadline: for a wait with its own limit that a user takes part in (a credential plugin's
// login).
Context withoutDeadline(const Context& parent);

// withValue returns a child that carries value under key (any address the caller owns) and
// ends with parent, deadline included: what the calls of one action share.
Context withValue(const Context& parent, const void* key, std::shared_ptr<void> value);

}  // namespace base
