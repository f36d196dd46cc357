// The live pod streams of Pod Tools: a followed log or an event watch on its own worker thread,
// whose lines a 250 ms GUI timer moves into the Operations output.
#include "ui/operations/podtools/pod_streams.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <mutex>
#include <utility>

#include "core/app.h"
#include "ui/state/ui_state.h"

namespace ui::operations::podtools {

namespace {

constexpr int kDrainIntervalMs = 250;

struct KindTexts {
    const char* started;
    const char* stopped;
    const char* ended;
    const char* error;
    const char* audit;
};

const KindTexts& textsOf(StreamKind kind) {
    static const KindTexts logs{"Log streaming started", "Log stream stopped", "Log stream ended",
                                "Log stream error", "ui.kube.pod-logs-stream"};
    static const KindTexts events{"Event streaming started", "Event stream stopped",
                                  "Event stream ended", "Event stream error",
                                  "ui.kube.pod-events-stream"};
    return kind == StreamKind::Logs ? logs : events;
}

void setIdle(StreamButtons b) {
    if (b.start) b.start->setEnabled(true);
    if (b.stop) b.stop->setEnabled(false);
}

// runStream is a worker's whole life: the App call, then its end written into the state unless
// a stop or a newer start has taken the state over (the generation moved on).
void runStream(std::shared_ptr<StreamState> state, std::shared_ptr<core::App> app,
               base::Context ctx, std::uint64_t generation, StreamKind kind, std::string ns,
               std::string pod, std::string container) {
    auto current = [&] { return state->generation == generation && !ctx.done(); };
    auto onLine = [&](const std::string& line) {
        std::lock_guard lock(state->streamMu);
        if (current()) state->streamLines.push_back(line);
    };
    base::Status st = kind == StreamKind::Logs
                          ? app->KubePodLogsStream(ctx, ns, pod, container, onLine)
                          : app->KubeWatchEvents(ctx, ns, pod, onLine);
    std::lock_guard lock(state->streamMu);
    if (!current()) return;
    state->streamActive = false;
    if (st.ok())
        state->streamErr.reset();
    else
        state->streamErr = st.error();
}

}  // namespace

std::string takeStreamChunk(std::deque<std::string>& pending) {
    std::string chunk;
    size_t lines = 0;
    while (!pending.empty() && lines < kStreamLinesPerTick &&
           (lines == 0 || chunk.size() + pending.front().size() < kStreamBytesPerTick)) {
        if (lines++ > 0) chunk += '\n';
        chunk += pending.front();
        pending.pop_front();
    }
    return chunk;
}

PodStreams::PodStreams(uiState& ui) : m_ui(ui), m_state(ui.stream) {}

// The destructor may run after uiState is gone, so it only touches what it owns.
PodStreams::~PodStreams() {
    shutdown();
}

void PodStreams::endCurrent() {
    if (m_ui.streamCancel) m_ui.streamCancel();
    if (m_timer) m_timer->stop();
}

void PodStreams::joinFinished() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void PodStreams::start(StreamKind kind, const std::string& ns, const std::string& pod,
                       const std::string& container, StreamButtons own) {
    const KindTexts& t = textsOf(kind);
    // Cancel before touching the state, so the old worker's last lines cannot slip in.
    endCurrent();
    joinFinished();

    m_pending.clear();
    std::shared_ptr<StreamState> state = m_state;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state->streamMu);
        generation = ++state->generation;
        state->streamLines.clear();
        state->streamActive = true;
        state->streamErr.reset();
    }

    // The stream outlives the click that started it: it is not the action's to end.
    auto [ctx, cancel] = base::withCancel(m_ui.appCtx);
    m_ui.streamCancel = cancel;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread(
        [state, app = m_ui.app, ctx = ctx, generation, kind, ns, pod, container, finished] {
            runStream(state, app, ctx, generation, kind, ns, pod, container);
            finished->store(true);
        });
    m_workers.push_back(Worker{std::move(thread), cancel, finished});

    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(kDrainIntervalMs);
    m_ui.streamTimer = m_timer.get();
    std::weak_ptr<PodStreams> weak = weak_from_this();
    registerTick(m_ui, "podtools.streamDrain", m_timer.get(), [weak, kind, generation, own] {
        if (auto self = weak.lock()) self->drain(kind, generation, own);
    });
    m_timer->start();

    if (m_ui.opsOutput) {
        std::string header =
            kind == StreamKind::Logs
                ? "--- streaming logs " + ns + "/" + pod + " container=" + container + " ---\n"
                : "--- streaming events " + ns + "/" + pod + " ---\n";
        m_ui.opsOutput->setPlainText(QString::fromStdString(header));
    }
    if (own.start) own.start->setEnabled(false);
    if (own.stop) own.stop->setEnabled(true);
    m_ui.setStatus(t.started);
    if (m_ui.recordAudit) m_ui.recordAudit(t.audit, ns + "/" + pod, base::ok());
}

void PodStreams::stop(StreamKind kind, StreamButtons own) {
    if (m_ui.streamCancel) {
        m_ui.streamCancel();
        m_ui.streamCancel = nullptr;
    }
    if (m_timer) {
        m_timer->stop();
        m_timer.reset();
        m_ui.streamTimer = nullptr;
    }
    {
        std::lock_guard lock(m_state->streamMu);
        ++m_state->generation;
        m_state->streamActive = false;
        m_state->streamLines.clear();
    }
    m_pending.clear();
    joinFinished();
    setIdle(own);
    m_ui.setStatus(textsOf(kind).stopped);
}

void PodStreams::drain(StreamKind kind, std::uint64_t generation, StreamButtons own) {
    std::vector<std::string> lines;
    bool active = false;
    std::optional<base::Error> err;
    {
        std::lock_guard lock(m_state->streamMu);
        // A tick left over from a stream that was stopped or replaced has nothing to show.
        if (m_state->generation != generation) return;
        lines.swap(m_state->streamLines);
        active = m_state->streamActive;
        err = m_state->streamErr;
    }
    for (auto& line : lines) m_pending.push_back(std::move(line));
    const size_t before = m_pending.size();
    const std::string chunk = takeStreamChunk(m_pending);
    if (m_pending.size() != before && m_ui.opsOutput) {
        // One append per tick: a chatty pod costs one layout pass, not one per line.
        m_ui.opsOutput->appendPlainText(QString::fromStdString(chunk));
    }
    // A backlog is shown in bounded ticks back to back, with the window's events between them;
    // the stream's end is reported once all of it is shown.
    if (m_timer) m_timer->setInterval(m_pending.empty() ? kDrainIntervalMs : 0);
    if (!m_pending.empty() || active) return;
    if (m_timer) m_timer->stop();
    setIdle(own);
    const KindTexts& t = textsOf(kind);
    if (err)
        m_ui.setStatusErr(t.error, *err);
    else
        m_ui.setStatus(t.ended);
}

void PodStreams::shutdown() {
    if (m_timer) m_timer->stop();
    for (auto& w : m_workers) w.cancel();
    {
        std::lock_guard lock(m_state->streamMu);
        ++m_state->generation;
        m_state->streamActive = false;
    }
    for (auto& w : m_workers) w.thread.join();
    m_workers.clear();
}

std::shared_ptr<PodStreams> installPodStreams(uiState& ui) {
    auto streams = std::make_shared<PodStreams>(ui);
    std::weak_ptr<PodStreams> weak = streams;
    ui.onQuit.push_back([weak] {
        if (auto s = weak.lock()) s->shutdown();
    });
    return streams;
}

}  // namespace ui::operations::podtools
