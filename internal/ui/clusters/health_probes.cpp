// The dashboard's probe workers and the mailbox that carries their answers to the GUI thread.
#include "ui/clusters/health_probes.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>

#include "core/app.h"

namespace ui::clusters {

// Mailbox is what the workers share with the GUI thread: the receiver answers are queued to,
// null once the probes are being torn down, so no answer is queued after that.
struct HealthProbes::Mailbox {
    std::mutex mu;
    QObject* receiver = nullptr;  // guarded by mu
    Deliver deliver;
};

HealthProbes::HealthProbes(std::shared_ptr<core::App> app, base::Context ctx, Deliver deliver)
    : m_app(std::move(app)), m_ctx(std::move(ctx)), m_mail(std::make_shared<Mailbox>()) {
    m_mail->receiver = new QObject;
    m_mail->deliver = std::move(deliver);
}

HealthProbes::~HealthProbes() {
    QObject* receiver = nullptr;
    {
        std::lock_guard lock(m_mail->mu);
        receiver = m_mail->receiver;
        m_mail->receiver = nullptr;
    }
    cancelAll();
    for (auto& w : m_workers) w.thread.join();
    // Answers queued before the mailbox closed go with their receiver.
    delete receiver;
}

void HealthProbes::start(std::vector<Probe> probes) {
    reap();
    if (probes.empty()) return;
    auto [ctx, cancel] = base::withCancel(m_ctx);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread(
        [app = m_app, ctx = ctx, probes = std::move(probes), mail = m_mail, finished] {
            std::vector<std::string> ids;
            ids.reserve(probes.size());
            for (const auto& p : probes) ids.push_back(p.id);
            (void)app->KubeClusterHealthSummariesFor(
                ctx, ids, [&](std::size_t i, const Summary& answer) {
                    std::lock_guard lock(mail->mu);
                    if (!mail->receiver) return;
                    QMetaObject::invokeMethod(
                        mail->receiver,
                        [mail, id = probes[i].id, ticket = probes[i].ticket, answer] {
                            mail->deliver(id, ticket, answer);
                        },
                        Qt::QueuedConnection);
                });
            finished->store(true);
        });
    m_workers.push_back({std::move(thread), std::move(cancel), std::move(finished)});
}

void HealthProbes::cancelAll() {
    for (auto& w : m_workers) w.cancel();
}

void HealthProbes::reap() {
    std::erase_if(m_workers, [](Worker& w) {
        if (!w.finished->load()) return false;
        w.thread.join();
        return true;
    });
}

}  // namespace ui::clusters
