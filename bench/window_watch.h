// Watching the real window of a benchmarked program from outside: its main window's map and
// first paint, and the answers of its event loop to _NET_WM_PING sent every 10 ms.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// WindowWatch opens the display and watches the first main window that maps on it.
class WindowWatch final {
  public:
    // WindowWatch throws std::runtime_error when the display cannot be opened.
    explicit WindowWatch(const std::string& display);
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // poll handles what the display sent for up to ms milliseconds and pings the window.
    void poll(int ms);

    std::optional<Clock::time_point> mapped, painted;
    // answers are the times the event loop answered a ping, in order.
    std::vector<Clock::time_point> answers;

  private:
    struct X;
    X* m_x;
};

// longestGap is the longest stretch of [from, to] in seconds without an answer.
double longestGap(const std::vector<Clock::time_point>& answers, Clock::time_point from,
                  Clock::time_point to);

// answeringShare is the share of [from, to] in which the event loop answered within 100 ms.
double answeringShare(const std::vector<Clock::time_point>& answers, Clock::time_point from,
                      Clock::time_point to);

}  // namespace bench
