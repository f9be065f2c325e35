#pragma once

// The timed loop every first-sync benchmark runs: per iteration a fresh store
// with one stored connection and its key, the source wired to an in-memory
// history, one forced sync; the sales it received are counted.

#include "AwaitTask.h"

#include "core/Clock.h"
#include "core/Defaults.h"
#include "core/Json.h"
#include "ledger/Order.h"
#include "ledger/Subscriptions.h"
#include "net/Credentials.h"
#include "payments/PaymentAPI.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/reader.h>

#include <memory>
#include <optional>
#include <vector>

// `targets` (path and query) below `base`, one after the other, each body read and
// thrown away: what fetching the pages costs without the sync. Returns the bytes read.
inline QCoro::Task<qint64> fetchAll(QNetworkAccessManager& manager, QStringList targets, QString base,
                                    QList<std::pair<QByteArray, QByteArray>> headers)
{
    qint64 bytes = 0;
    for (const QString& target : targets) {
        QNetworkRequest request(QUrl(base + target));
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        co_await reply.get();
        bytes += reply->readAll().size();
    }
    co_return bytes;
}

// The floor of any decoding: RapidJSON's reader over the page bodies, building nothing.
template <typename Bodies>
void scanAll(const Bodies& bodies)
{
    for (const QByteArray& body : bodies) {
        rapidjson::Reader reader;
        rapidjson::BaseReaderHandler<> nothing;
        rapidjson::StringStream stream(body.constData());
        benchmark::DoNotOptimize(reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(stream, nothing));
    }
}

// What one timed sync needs around it: made before and taken apart after the
// timed part, so neither the harness nor the recorder's teardown is timed.
template <typename Source>
struct FirstSyncRun {
    QTemporaryDir dir;
    Defaults defaults;
    std::shared_ptr<MemoryCredentials> keys = std::make_shared<MemoryCredentials>();
    QSet<QString> recorded;
    std::vector<Order> orders;
    std::optional<Source> source;

    template <typename Connection>
    FirstSyncRun(QNetworkAccessManager& manager, const Connection& connection, const char* connectionsKey,
                 const QString& key)
        : defaults(dir.filePath(QStringLiteral("bench.conf")))
    {
        defaults.setData(QString::fromLatin1(connectionsKey),
                         JsonValue(JsonValue::Array { connection.toJson() }).toJson());
        // Written out now: the store's deferred write would otherwise fall in the timed part.
        defaults.sync();
        keys->items.insert(connection.id, key);
        source.emplace(defaults, PaymentAPI(&manager), keys);
        orders.reserve(10'000);
        source->hasImported = [this](const QString& importKey) { return recorded.contains(importKey); };
        source->hasRefund = [](const QString&) { return false; };
        source->receive = [this](const Order& order, const QString& importKey, bool) {
            recorded.insert(importKey);
            orders.push_back(order);
        };
        source->receiveRefund = [](const QString&, const QString&, const QDateTime&, const Decimal&, const QString&,
                                   bool, const std::optional<Decimal>&) {};
        source->receiveSubscriptions = [](const SubscriptionCollection&) {};
    }
};

template <typename Source, typename Connection>
void runFirstSyncs(benchmark::State& state, const Connection& connection, const char* connectionsKey,
                   const QString& key, const QDateTime& now, const char* counter)
{
    QNetworkAccessManager manager;
    Clock::setNowForTesting([now] { return now; });
    std::size_t received = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto run = std::make_unique<FirstSyncRun<Source>>(manager, connection, connectionsKey, key);
        state.ResumeTiming();

        awaitTask(run->source->sync(connection.id, true), 600'000);

        state.PauseTiming();
        if (!run->source->statuses().isEmpty())
            state.SkipWithError(run->source->statuses().first().toUtf8().constData());
        received = run->orders.size();
        run.reset();
        state.ResumeTiming();
    }
    state.counters[counter] = double(received);
    Clock::setNowForTesting({});
}
