// The live pod streams of Pod Tools: a followed log or an event watch on its own worker thread,
// whose lines a 250 ms GUI timer moves into the Operations output.
#pragma once

#include <atomic>
#include <cstdint>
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
};

// installPodStreams creates the page's streams and adds their shutdown to ui.onQuit.
std::shared_ptr<PodStreams> installPodStreams(uiState& ui);

}  // namespace ui::operations::podtools
