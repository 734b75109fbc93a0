#include "KeychainSecureStorageBackend.h"

#include "core/result/AppFailure.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <chrono>
#include <memory>

namespace mz {

const QString KeychainSecureStorageBackend::defaultService = QStringLiteral("mozhou-desktop");

namespace {

// A job is deleted later, never inside its own finished signal (qtkeychain still touches it after emitting).
struct LaterDeleter {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};
template <class Job> using JobPtr = std::unique_ptr<Job, LaterDeleter>;

template <class Job> JobPtr<Job> makeJob(const QString& service, const QString& key) {
    JobPtr<Job> job(new Job(service));
    job->setAutoDelete(false);
    // No plaintext copy of a secret, ever: without a keychain the job fails instead.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QString describe(const QKeychain::Job& job) {
    return QStringLiteral("%1 (qtkeychain error %2)").arg(job.errorString()).arg(static_cast<int>(job.error()));
}

// Starts the job and resumes when it has finished (through the event loop, never a nested one).
QCoro::Task<> run(QKeychain::Job* job, QString what) {
    auto finished = qCoro(job, &QKeychain::Job::finished, std::chrono::milliseconds{-1});
    job->start();
    const auto emitted = co_await std::move(finished);
    if (!emitted)
        throw StorageFailure(QStringLiteral("Secure storage %1 ended without an answer").arg(what));
}

} // namespace

KeychainSecureStorageBackend::KeychainSecureStorageBackend(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorageBackend::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get(), QStringLiteral("read of ") + key);
    switch (job->error()) {
    case QKeychain::NoError:
        co_return job->textData();
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        throw StorageFailure(QStringLiteral("Secure storage could not read %1: %2").arg(key, describe(*job)));
    }
}

QCoro::Task<> KeychainSecureStorageBackend::write(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await run(job.get(), QStringLiteral("write of ") + key);
    if (job->error() != QKeychain::NoError)
        throw StorageFailure(QStringLiteral("Secure storage could not write %1: %2").arg(key, describe(*job)));
}

QCoro::Task<> KeychainSecureStorageBackend::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get(), QStringLiteral("delete of ") + key);
    // Some keychains report a missing entry as an error; deleting what is not there is not a failure.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw StorageFailure(QStringLiteral("Secure storage could not delete %1: %2").arg(key, describe(*job)));
}

} // namespace mz
