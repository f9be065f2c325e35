#pragma once

#include "net/ServiceURLs.h"
#include "payments/PaymentSource.h"
#include "payments/stripe/StripeConnection.h"
#include "payments/stripe/StripeRecords.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>

#include <optional>
#include <vector>

// The Stripe source: connected Stripe accounts (restricted keys, read-only),
// synced every 30 seconds. New successful charges become Orders with their tax
// from the invoice or the checkout session, succeeded refunds and the active
// subscriptions' MRR go to the application through the callbacks.
class StripePayments : public PaymentSourceFrame<StripePayments, StripeConnection> {
    Q_OBJECT

public:
    static constexpr auto apiVersion = "2024-06-20";
    static constexpr auto liveKeyPrefix = "rk_live_";
    static constexpr auto testKeyPrefix = "rk_test_";
    static constexpr auto importName = "stripe";
    static constexpr auto providerName = "Stripe";
    static constexpr auto keyringService = "Coinpost.Stripe";
    static constexpr auto connectionsKey = "stripeConnections";
    static constexpr int pageSize = 100;
    static constexpr int maxPages = 1000;

    // `credentials` absent: the keyring service "Coinpost.Stripe".
    StripePayments(Defaults& defaults, PaymentAPI http, std::shared_ptr<Credentials> credentials = nullptr,
                   QObject* parent = nullptr);

    // Adds an account, or gives the connection `replacing` a new key. Proves the
    // key with read-only requests before anything is stored, then saves the key,
    // the connection and starts a first sync. Throws the message to show.
    QCoro::Task<> connect(QString name, QString key, std::optional<QString> replacing = std::nullopt,
                          CancelToken token = {});
    // The message for a name or key that cannot be used.
    static QString validationMessage();

    // "Stripe-Version" pinned to apiVersion, sent with every request.
    static HTTPHeaders versionHeader();

    // One GET below /v1/ decoded as `T`.
    template <typename T>
    QCoro::Task<T> request(QString path, QString key, HTTPQuery query = {}, CancelToken token = {})
    {
        QPointer<PaymentSource> self(this);
        const PaymentAPI client = http_; // outlives the source if it goes meanwhile
        T record = co_await client.template get<T>(QStringLiteral("v1/") + path, ServiceURLs::stripe(), key,
                                                   QStringLiteral("Stripe"), std::move(query), versionHeader());
        resume(self, token);
        co_return std::move(record);
    }

    // Every record of a list endpoint, following the cursor page by page.
    template <typename T>
    QCoro::Task<std::vector<T>> pages(QString path, QString key, HTTPQuery query = {}, CancelToken token = {})
    {
        PagedRecords<T> records = co_await pagedRecords<T>(std::move(path), std::move(key), std::move(query), token);
        co_return records.take();
    }

    // The same, left in the pages they came in.
    template <typename T>
    QCoro::Task<PagedRecords<T>> pagedRecords(QString path, QString key, HTTPQuery query = {}, CancelToken token = {})
    {
        QPointer<PaymentSource> self(this);
        PagedRecords<T> records;
        // Views of the ids: the records they lie in are kept until the list ends.
        QSet<QStringView> seen;
        std::optional<QString> cursor;
        for (int page = 0;; ++page) {
            token.check();
            HTTPQuery items { { QStringLiteral("limit"), QString::number(pageSize) } };
            items += query;
            if (cursor)
                items.append({ QStringLiteral("starting_after"), *cursor });
            StripePage<T> result = co_await request<StripePage<T>>(path, key, std::move(items), token);
            if (!self)
                throw Cancelled();
            for (const T& record : result.data) {
                if (seen.contains(record.id))
                    throw DodoError(QStringLiteral("Stripe returned a repeated page. Sync will retry."));
                seen.insert(record.id);
            }
            if (!result.hasMore) {
                records.add(std::move(result.data));
                co_return records;
            }
            if (result.data.empty())
                throw DodoError(QStringLiteral("Stripe pagination is incomplete."));
            if (page == maxPages - 1)
                throw DodoError(QStringLiteral("History is too large to sync in one pass."));
            cursor = result.data.back().id;
            records.add(std::move(result.data));
        }
    }

    // The import key of a settled charge not yet imported; nothing for any other.
    // Throws for a charge from the other environment.
    std::optional<QString> newSaleKey(const StripeCharge& charge, const StripeConnection& connection) const;

    // Builds the charge's Order and hands it over under `importKey`.
    void recordCharge(const StripeCharge& charge, const StripeConnection& connection, const QString& importKey,
                      bool notify, const std::optional<Decimal>& paidTax = std::nullopt, bool taxEstimated = false);

    // Turns one charge into an Order and hands it over once (private to the sync;
    // public for tests).
    QCoro::Task<> importCharge(StripeCharge charge, StripeConnection connection, QString key, bool notify,
                               CancelToken token = {});

protected:
    QCoro::Task<std::optional<QDateTime>> fetch(StripeConnection copy, QString key, QDateTime now,
                                                CancelToken token) override;
};
