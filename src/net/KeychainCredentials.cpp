#include "net/KeychainCredentials.h"

#include "core/DodoError.h"

#include <QCoroSignal>
#include <QStringDecoder>

#include <qt6keychain/keychain.h>

#include <memory>

// The items carry no "this device only, after first unlock" accessibility: the
// Secret Service has no such attribute. Items live in the user's default
// collection, which the desktop unlocks at login.

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename Job>
using JobPointer = std::unique_ptr<Job, DeleteLater>;

template <typename Job>
JobPointer<Job> makeJob(const QString& service, const QString& id)
{
    JobPointer<Job> job(new Job(service));
    job->setAutoDelete(false);
    // Never write a secret to a plain settings file when no keyring answers.
    job->setInsecureFallback(false);
    job->setKey(id);
    return job;
}

// Starts the job and resumes when it has finished, without a nested event loop.
QCoro::Task<void> run(QKeychain::Job* job)
{
    auto finished = qCoro(job, &QKeychain::Job::finished); // connected before start
    job->start();
    co_await std::move(finished);
}

} // namespace

QCoro::Task<std::optional<QString>> KeychainCredentials::read(QString id)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, id);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        co_return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(job->binaryData());
    if (utf8.hasError())
        co_return std::nullopt;
    co_return text;
}

QCoro::Task<void> KeychainCredentials::save(QString value, QString id)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, id);
    job->setTextData(value);
    co_await run(job.get());
    switch (job->error()) {
    case QKeychain::NoError:
        co_return;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError: // no session bus, no Secret Service, a broken daemon
        throw DodoError(QStringLiteral("The system keyring is unavailable."));
    default: // the keyring answered but refused the item (locked, denied)
        throw DodoError(QStringLiteral("The API key could not be saved to the system keyring."));
    }
}

QCoro::Task<void> KeychainCredentials::remove(QString id)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, id);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw DodoError(QStringLiteral("The connection could not be removed from the system keyring."));
}
