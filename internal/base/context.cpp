// Cancellation contexts: shared state, parent propagation and one timer thread for deadlines.
#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace base {
namespace detail {

struct ContextState : std::enable_shared_from_this<ContextState> {
    std::mutex mu;
    std::condition_variable cv;
    bool cancellable = true;
    bool ended = false;
    std::optional<Error> err;
    std::optional<Context::Clock::time_point> deadline;
    std::optional<Context::Clock::duration> limit;  // what withTimeout gave that deadline
    std::map<std::uint64_t, std::function<void()>> callbacks;
    std::uint64_t nextId = 1;
    std::shared_ptr<ContextState> parent;
    std::uint64_t parentRegistration = 0;
    // Set once at creation (withValue), read without the lock.
    const void* valueKey = nullptr;
    std::shared_ptr<void> value;
    // While end() runs the callbacks, remove() on another thread waits for them, so a callback
    // never outlives the Registration that guards what it touches (as std::stop_callback).
    bool running = false;
    std::thread::id runner;

    ~ContextState() {
        if (parent) parent->remove(parentRegistration);
    }

    void end(const Error& why) {
        std::map<std::uint64_t, std::function<void()>> run;
        {
            std::lock_guard lock(mu);
            if (ended) return;
            ended = true;
            err = why;
            run.swap(callbacks);
            running = true;
            runner = std::this_thread::get_id();
        }
        cv.notify_all();
        for (auto& [id, fn] : run) fn();
        {
            std::lock_guard lock(mu);
            running = false;
        }
        cv.notify_all();
    }

    // add registers fn and returns its id, or 0 after running it when already ended.
    std::uint64_t add(std::function<void()> fn) {
        {
            std::lock_guard lock(mu);
            if (!cancellable) return 0;
            if (!ended) {
                auto id = nextId++;
                callbacks.emplace(id, std::move(fn));
                return id;
            }
        }
        fn();
        return 0;
    }

    void remove(std::uint64_t id) {
        if (id == 0) return;
        std::unique_lock lock(mu);
        if (callbacks.erase(id) > 0) return;
        if (running && runner != std::this_thread::get_id())
            cv.wait(lock, [&] { return !running; });
    }
};

}  // namespace detail

namespace {

using detail::ContextState;

Error canceledError() {
    return Error("context canceled", ErrorKind::Canceled);
}
Error deadlineError() {
    return Error("context deadline exceeded", ErrorKind::DeadlineExceeded);
}

// One thread ends contexts whose deadline passes; it lives for the whole process.
class DeadlineTimer {
  public:
    static DeadlineTimer& instance() {
        static auto* timer = new DeadlineTimer();  // never destroyed: its thread outlives main
        return *timer;
    }

    void schedule(Context::Clock::time_point at, std::weak_ptr<ContextState> state) {
        {
            std::lock_guard lock(m_mu);
            m_queue.emplace(at, std::move(state));
        }
        m_cv.notify_one();
    }

  private:
    DeadlineTimer() {
        std::thread([this] { loop(); }).detach();
    }

    void loop() {
        std::unique_lock lock(m_mu);
        for (;;) {
            if (m_queue.empty()) {
                m_cv.wait(lock);
                continue;
            }
            auto first = m_queue.begin();
            if (Context::Clock::now() < first->first) {
                m_cv.wait_until(lock, first->first);
                continue;
            }
            auto state = first->second.lock();
            m_queue.erase(first);
            lock.unlock();
            if (state) state->end(deadlineError());
            lock.lock();
        }
    }

    std::mutex m_mu;
    std::condition_variable m_cv;
    std::multimap<Context::Clock::time_point, std::weak_ptr<ContextState>> m_queue;
};

// newChild makes a child that ends with parent; one that does not keep parent's deadline
// ends only when parent is cancelled.
std::shared_ptr<ContextState> newChild(const std::shared_ptr<ContextState>& parent,
                                       bool keepDeadline = true) {
    auto child = std::make_shared<ContextState>();
    child->parent = parent;
    if (keepDeadline) {
        std::lock_guard lock(parent->mu);
        child->deadline = parent->deadline;
        child->limit = parent->limit;
    }
    std::weak_ptr<ContextState> weak = child;
    child->parentRegistration = parent->add([weak, parent = parent.get(), keepDeadline] {
        auto c = weak.lock();
        if (!c) return;
        Error why = canceledError();
        {
            std::lock_guard lock(parent->mu);
            if (parent->err) why = *parent->err;
        }
        if (!keepDeadline && why.is(ErrorKind::DeadlineExceeded)) return;
        c->end(why);
    });
    return child;
}

CancelFunc cancelOf(const std::shared_ptr<ContextState>& child) {
    std::weak_ptr<ContextState> weak = child;
    return [weak] {
        if (auto c = weak.lock()) c->end(canceledError());
    };
}

// deadlineChild makes a child that ends at deadline; when that is earlier than the parent's,
// the child's limit is what it stands for.
std::shared_ptr<ContextState> deadlineChild(const std::shared_ptr<ContextState>& parent,
                                            Context::Clock::time_point deadline,
                                            std::optional<Context::Clock::duration> limit) {
    auto child = newChild(parent);
    {
        std::lock_guard lock(child->mu);
        if (!child->deadline || deadline < *child->deadline) {
            child->deadline = deadline;
            child->limit = limit;
        }
    }
    if (deadline <= Context::Clock::now())
        child->end(deadlineError());
    else
        DeadlineTimer::instance().schedule(deadline, child);
    return child;
}

}  // namespace

Registration& Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void Registration::reset() {
    if (auto s = m_state.lock()) s->remove(m_id);
    m_state.reset();
    m_id = 0;
}

Context Context::background() {
    static const auto root = [] {
        auto s = std::make_shared<ContextState>();
        s->cancellable = false;
        return s;
    }();
    return Context(root);
}

bool Context::done() const {
    return err().has_value();
}

std::optional<Error> Context::err() const {
    std::lock_guard lock(m_state->mu);
    if (m_state->err) return m_state->err;
    // A passed deadline counts before the timer thread gets to mark it: a call that gRPC timed
    // out at the same deadline must see the context's reason.
    if (m_state->deadline && Clock::now() >= *m_state->deadline) return deadlineError();
    return std::nullopt;
}

std::optional<Context::Clock::time_point> Context::deadline() const {
    std::lock_guard lock(m_state->mu);
    return m_state->deadline;
}

std::optional<Context::Clock::duration> Context::limit() const {
    std::lock_guard lock(m_state->mu);
    return m_state->limit;
}

Registration Context::onDone(std::function<void()> fn) const {
    auto id = m_state->add(std::move(fn));
    if (id == 0) return {};
    return Registration(m_state, id);
}

bool Context::waitFor(Clock::duration d) const {
    std::unique_lock lock(m_state->mu);
    m_state->cv.wait_for(lock, d, [&] { return m_state->ended; });
    return m_state->ended;
}

std::pair<Context, CancelFunc> withCancel(const Context& parent) {
    auto child = newChild(parent.m_state);
    return {Context(child), cancelOf(child)};
}

std::pair<Context, CancelFunc> withDeadline(const Context& parent,
                                            Context::Clock::time_point deadline) {
    auto child = deadlineChild(parent.m_state, deadline, std::nullopt);
    return {Context(child), cancelOf(child)};
}

std::pair<Context, CancelFunc> withTimeout(const Context& parent, Context::Clock::duration d) {
    auto child = deadlineChild(parent.m_state, Context::Clock::now() + d, d);
    return {Context(child), cancelOf(child)};
}

Context withoutDeadline(const Context& parent) {
    return Context(newChild(parent.m_state, false));
}

Context withValue(const Context& parent, const void* key, std::shared_ptr<void> value) {
    auto child = newChild(parent.m_state);
    child->valueKey = key;
    child->value = std::move(value);
    return Context(child);
}

std::shared_ptr<void> Context::value(const void* key) const {
    for (const ContextState* s = m_state.get(); s != nullptr; s = s->parent.get())
        if (s->valueKey == key && key != nullptr) return s->value;
    return nullptr;
}

}  // namespace base
