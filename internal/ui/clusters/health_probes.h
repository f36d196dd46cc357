// The dashboard's health probes on worker threads, each answer handed to the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "kube/records.h"

class QObject;

namespace core {
class App;
}

namespace ui::clusters {

// HealthProbes runs KubeClusterHealthSummariesFor on a worker per batch. No worker touches a
// widget or the view: each holds the App, its ids and a mailbox, and each answer is queued to
// the GUI thread, where deliver runs with the id and the ticket it was started with.
class HealthProbes final {
  public:
    using Summary = base::Result<kube::ClusterHealthSummary>;
    using Deliver =
        std::function<void(const std::string& id, std::uint64_t ticket, const Summary& answer)>;

    HealthProbes(std::shared_ptr<core::App> app, base::Context ctx, Deliver deliver);
    // ~HealthProbes ends every probe, drops their answers and waits for the workers: a
    // cancelled probe ends at once.
    ~HealthProbes();
    HealthProbes(const HealthProbes&) = delete;
    HealthProbes& operator=(const HealthProbes&) = delete;

    struct Probe {
        std::string id;
        std::uint64_t ticket = 0;
    };
    // start probes the profiles on a new worker and returns at once.
    void start(std::vector<Probe> probes);
    // cancelAll ends the probes running now; their answers still come, as failures.
    void cancelAll();

  private:
    struct Mailbox;
    struct Worker {
        std::thread thread;
        base::CancelFunc cancel;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void reap();

    std::shared_ptr<core::App> m_app;
    base::Context m_ctx;
    std::shared_ptr<Mailbox> m_mail;
    std::vector<Worker> m_workers;
};

}  // namespace ui::clusters
