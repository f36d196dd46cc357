// Watching a benchmarked program's window: map, first paint and ping answers.
#include "window_watch.h"

#include <poll.h>

#include <algorithm>
#include <set>
#include <stdexcept>

// Xlib defines macros such as Status; it comes after our own headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bench {

namespace {

// Measures from outside how responsive another program's window is. The constructor subscribes to
// the root window, then poll, called repeatedly, picks the first large window that maps, notes its
// first paint and pings it, adding the time of each reply to answers. longestGap and
// answeringShare later reduce that ordered list to figures for a chosen interval. Time between
// poll calls goes unobserved, so callers have to keep polling for the list to mean anything.
constexpr auto kPingEvery = std::chrono::milliseconds(10);

// isPainted reports whether a line across the window's middle shows more than one colour.
bool isPainted(Display* dpy, Window win) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, win, &a) || a.width < 2 || a.height < 2) return false;
    XImage* img = XGetImage(dpy, win, 0, a.height / 2, unsigned(a.width), 1, AllPlanes, ZPixmap);
    if (!img) return false;
    std::set<unsigned long> colours;
    // Stops at the second colour, so a painted row rarely needs a full scan.
    for (int x = 0; x < a.width && colours.size() < 2; ++x) colours.insert(XGetPixel(img, x, 0));
    XDestroyImage(img);
    return colours.size() > 1;
}

// isMainWindow tells the main window from the small helper windows a Qt program maps.
bool isMainWindow(Display* dpy, Window win) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, win, &a) && a.width >= 200 && a.height >= 200;
}

}  // namespace

struct WindowWatch::X {
    Display* dpy = nullptr;
    Atom protocols = 0, ping = 0;
    Window win = 0;
    Clock::time_point lastPing{};
    long serial = 0;

    void sendPing() {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = win;
        ev.xclient.message_type = protocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(ping);
        ev.xclient.data.l[1] = ++serial;  // the timestamp field carries our serial back
        ev.xclient.data.l[2] = long(win);
        // With an empty event mask the X server delivers the event to the client that created the
        // window.
        XSendEvent(dpy, win, False, NoEventMask, &ev);
        XFlush(dpy);
        lastPing = Clock::now();
    }
};

WindowWatch::WindowWatch(const std::string& display) : m_x(new X) {
    m_x->dpy = XOpenDisplay(display.c_str());
    if (!m_x->dpy) {
        // The destructor does not run when a constructor throws, so m_x is freed here.
        delete m_x;
        throw std::runtime_error("no X display " + display);
    }
    m_x->protocols = XInternAtom(m_x->dpy, "WM_PROTOCOLS", False);
    m_x->ping = XInternAtom(m_x->dpy, "_NET_WM_PING", False);
    // Maps arrive as substructure events of the root; Qt sends ping answers to the root with
    // the structure mask.
    XSelectInput(m_x->dpy, DefaultRootWindow(m_x->dpy),
                 SubstructureNotifyMask | StructureNotifyMask);
    // Waits until the server has handled the selection, so a program started after construction
    // cannot map its window unnoticed.
    XSync(m_x->dpy, False);
}

WindowWatch::~WindowWatch() {
    XCloseDisplay(m_x->dpy);
    delete m_x;
}

void WindowWatch::poll(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    do {
        while (XPending(m_x->dpy)) {
            XEvent ev;
            XNextEvent(m_x->dpy, &ev);
            // Once win is set, later maps are ignored.
            if (ev.type == MapNotify && m_x->win == 0 && !ev.xmap.override_redirect &&
                isMainWindow(m_x->dpy, ev.xmap.window)) {
                m_x->win = ev.xmap.window;
                mapped = Clock::now();
                // The map time is the first entry, so a freeze straight after mapping shows as a
                // gap.
                answers.push_back(*mapped);
            } else if (ev.type == ClientMessage && ev.xclient.message_type == m_x->protocols &&
                       Atom(ev.xclient.data.l[0]) == m_x->ping) {
                answers.push_back(Clock::now());
            }
        }
        if (m_x->win != 0) {
            if (!painted && isPainted(m_x->dpy, m_x->win)) painted = Clock::now();
            if (Clock::now() - m_x->lastPing >= kPingEvery) m_x->sendPing();
        }
        // Sleeps at most 2 ms, less if the server sends something, so pings stay near their
        // interval while the connection is quiet.
        pollfd fd{ConnectionNumber(m_x->dpy), POLLIN, 0};
        ::poll(&fd, 1, 2);
    } while (Clock::now() < until);
}

// Both ends of the range count as answers: with answers at 1, 2 and 5 s in a range of 0 to 6 s,
// the gaps are 1, 1, 3 and 1, giving 3. No answers gives the whole range. The times must be
// ascending, as the loop stops at the first one past the end.
double longestGap(const std::vector<Clock::time_point>& answers, Clock::time_point from,
                  Clock::time_point to) {
    Clock::time_point last = from;
    double longest = 0;
    for (const auto& a : answers) {
        if (a < from) continue;
        if (a > to) break;
        longest = std::max(longest, std::chrono::duration<double>(a - last).count());
        last = a;
    }
    return std::max(longest, std::chrono::duration<double>(to - last).count());
}

double answeringShare(const std::vector<Clock::time_point>& answers, Clock::time_point from,
                      Clock::time_point to) {
    const double whole = std::chrono::duration<double>(to - from).count();
    if (whole <= 0) return 1;
    double silent = 0;
    Clock::time_point last = from;
    auto add = [&](Clock::time_point t) {
        const double gap = std::chrono::duration<double>(t - last).count();
        // A gap over 0.1 s counts in full, not just its excess: one 3 s gap in 10 s, the rest
        // short, gives 0.7.
        if (gap > 0.1) silent += gap;
        last = t;
    };
    for (const auto& a : answers)
        if (a >= from && a <= to) add(a);
    // Counts the silence after the last answer.
    add(to);
    return 1 - silent / whole;
}

}  // namespace bench
