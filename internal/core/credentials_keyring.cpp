// The keyring credential provider over QtKeychain: one job per call, waited for in place.
#include "core/credentials_keyring.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QThread>

#include <qt6keychain/keychain.h>

namespace core {
namespace {

base::ErrorKind kindOf(QKeychain::Error e) {
    switch (e) {
        case QKeychain::EntryNotFound:
            return base::ErrorKind::NotFound;
        case QKeychain::AccessDenied:
        case QKeychain::AccessDeniedByUser:
            return base::ErrorKind::Forbidden;
        case QKeychain::NoBackendAvailable:
            return base::ErrorKind::Unavailable;
        default:
            return base::ErrorKind::Other;
    }
}

// run starts the job and waits for it to finish; returns the keyring's error as it came.
base::Status run(QKeychain::Job& job) {
    // Jobs report through the event loop, which exists only with an application object.
    if (QCoreApplication::instance() == nullptr)
        return base::Error("keyring unavailable: no Qt application is running",
                           base::ErrorKind::Unavailable);
    // QtKeychain queues every job through one executor on the application's thread; waiting
    // for it elsewhere would hang whenever that thread is busy (or waiting for us).
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return base::Error(
            "keyring unavailable: keyring calls must run on the application's thread",
            base::ErrorKind::Unavailable);
    job.setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    if (!finished) loop.exec();
    if (job.error() == QKeychain::NoError) return base::ok();
    std::string text = job.errorString().toStdString();
    if (text.empty()) text = "keyring error " + std::to_string(static_cast<int>(job.error()));
    return base::Error(text, kindOf(job.error()));
}

}  // namespace

KeyringCredentialProvider::KeyringCredentialProvider(std::string service)
    : m_service(std::move(service)) {}

std::shared_ptr<KeyringCredentialProvider> NewKeyringCredentialProvider() {
    return std::make_shared<KeyringCredentialProvider>("Tavelund");
}

base::Status KeyringCredentialProvider::Delete(const base::Context&, const std::string& key) {
    // Some keyrings (the Secret Service) delete a missing item without complaint; look first so
    // that a missing item is reported with the keyring's not-found error everywhere.
    {
        QKeychain::ReadPasswordJob probe(QString::fromStdString(m_service));
        probe.setKey(QString::fromStdString(key));
        auto st = run(probe);
        if (!st && st.error().is(base::ErrorKind::NotFound)) return st;
    }
    QKeychain::DeletePasswordJob job(QString::fromStdString(m_service));
    job.setKey(QString::fromStdString(key));
    return run(job);
}

base::Result<std::string> KeyringCredentialProvider::Load(const base::Context&,
                                                          const std::string& key) {
    QKeychain::ReadPasswordJob job(QString::fromStdString(m_service));
    job.setKey(QString::fromStdString(key));
    if (auto st = run(job); !st) return st.error();
    QByteArray data = job.binaryData();
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

base::Status KeyringCredentialProvider::Store(const base::Context&, const std::string& key,
                                              const std::string& secret) {
    QKeychain::WritePasswordJob job(QString::fromStdString(m_service));
    job.setKey(QString::fromStdString(key));
    // Binary data keeps every byte, also text that is not valid UTF-8.
    job.setBinaryData(QByteArray(secret.data(), static_cast<qsizetype>(secret.size())));
    return run(job);
}

}  // namespace core
