// The live pod streams of Pod Tools: a followed log or an event watch on its own worker thread,
// whose lines a 250 ms GUI timer moves into the Operations output, a bounded share per tick.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"

class QPushButton;
class QTimer;

namespace ui {
struct uiState;
struct StreamState;
}  // namespace ui

namespace ui::operations::podtools {

enum class StreamKind { Logs, Events };

// A drain tick shows at most this many of the buffered lines, or about this many bytes; the rest
// follows on the next ticks, so a log that starts with a long backlog does not freeze the window.
inline constexpr size_t kStreamLinesPerTick = 1000;
inline constexpr size_t kStreamBytesPerTick = 128 * 1024;

// takeStreamChunk removes the next tick's lines from the front of pending (at least one line
// when any is pending, within the bounds above) and returns them joined by line feeds.
std::string takeStreamChunk(std::deque<std::string>& pending);

// StreamButtons are the start and stop buttons of one stream kind.
struct StreamButtons {
    QPushButton* start = nullptr;
    QPushButton* stop = nullptr;
};

// PodStreams starts, stops and drains the one current pod stream. Workers share only the
// StreamState (by shared ownership) and the App; a superseded worker is cancelled and left to
// end by itself, and shutdown cancels and joins every worker that is still running.
class PodStreams final : public std::enable_shared_from_this<PodStreams> {
  public:
    explicit PodStreams(uiState& ui);
    ~PodStreams();  // shutdown()
    PodStreams(const PodStreams&) = delete;
    PodStreams& operator=(const PodStreams&) = delete;

    // start ends the current stream of either kind and follows the pod's log (Logs; container
    // may be empty) or watches its events (Events), replacing the output with the header.
    void start(StreamKind kind, const std::string& ns, const std::string& pod,
               const std::string& container, StreamButtons own);
    // stop ends the current stream, whatever its kind; lines not yet shown are dropped.
    void stop(StreamKind kind, StreamButtons own);
    // shutdown cancels every stream and joins its worker; nothing is reported afterwards.
    void shutdown();

  private:
    struct Worker {
        std::thread thread;
        base::CancelFunc cancel;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void drain(StreamKind kind, std::uint64_t generation, StreamButtons own);
    void endCurrent();
    void joinFinished();

    uiState& m_ui;
    std::shared_ptr<StreamState> m_state;  // the same state as m_ui.stream
    std::unique_ptr<QTimer> m_timer;       // the current stream's drain timer (m_ui.streamTimer)
    std::vector<Worker> m_workers;
    std::deque<std::string> m_pending;  // the current stream's lines taken but not yet shown
};

// installPodStreams creates the page's streams and adds their shutdown to ui.onQuit.
std::shared_ptr<PodStreams> installPodStreams(uiState& ui);

}  // namespace ui::operations::podtools
