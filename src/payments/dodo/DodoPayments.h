#pragma once

#include "net/ServiceURLs.h"
#include "payments/PaymentSource.h"
#include "payments/dodo/DodoConnection.h"
#include "payments/dodo/DodoRecords.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>
#include <vector>

// The Dodo Payments source: connected Dodo Payments accounts (test or live,
// optionally one brand), synced every 30 seconds by the shared poll loop. New
// successful payments become Orders with their line items and tax, succeeded
// refunds and the active subscriptions' MRR go to the application through the
// callbacks of PaymentSource.
class DodoPayments : public PaymentSourceFrame<DodoPayments, DodoConnection> {
    Q_OBJECT

public:
    static constexpr auto importName = "dodo";
    static constexpr auto providerName = "Dodo Payments";
    static constexpr auto keyringService = "Coinpost.DodoPayments";
    static constexpr auto connectionsKey = "dodoConnections";
    static constexpr int pageSize = 100;
    static constexpr int maxPages = 1000;

    // `credentials` absent: the keyring service "Coinpost.DodoPayments".
    DodoPayments(Defaults& defaults, PaymentAPI http, std::shared_ptr<Credentials> credentials = nullptr,
                 QObject* parent = nullptr);

    // Adds a connection, or gives the connection `replacing` a new key. Proves the
    // key with three read-only requests before anything is stored, then saves the
    // key, the connection and starts a first sync. Throws the message to show, or
    // Cancelled when `token` was cancelled meanwhile.
    QCoro::Task<> connect(QString name, QString key, bool testMode, QString brandID,
                          std::optional<QString> replacing = std::nullopt, CancelToken token = {});

    // A payment id as one path segment: everything but letters, marks and digits
    // (of any script) percent-encoded as UTF-8 with upper-case hex, "pay_1" ->
    // "pay%5F1". The network layer may send "_-.~" decoded again, which any
    // server reads as the same path; "/", "?", "#" and the rest stay encoded.
    static QString encodedID(const QString& id);

    // The query items of one request: the caller's, then "brand_id" for the
    // payments and subscriptions lists of a connection limited to a brand.
    static HTTPQuery withBrand(const QString& path, const DodoConnection& connection, HTTPQuery query);

    // One GET at the connection's environment, decoded as `T`.
    template <typename T>
    QCoro::Task<T> request(QString path, DodoConnection connection, QString key, HTTPQuery query = {},
                           CancelToken token = {})
    {
        QPointer<PaymentSource> self(this);
        const PaymentAPI client = http_; // outlives the source if it goes meanwhile
        const QString base = connection.testMode ? ServiceURLs::dodoTest() : ServiceURLs::dodoLive();
        HTTPQuery items = withBrand(path, connection, std::move(query));
        DodoReply<T> reply = co_await client.template get<DodoReply<T>>(std::move(path), base, std::move(key),
                                                                        providerName_, std::move(items));
        resume(self, token);
        co_return std::move(reply.record);
    }

    // Every record of a list, page by page (100 a page, numbered from 0) until a
    // page that is not full; fails at the page limit rather than keep a part.
    template <typename T>
    QCoro::Task<std::vector<T>> pages(QString path, DodoConnection connection, QString key, HTTPQuery query = {},
                                      CancelToken token = {})
    {
        QPointer<PaymentSource> self(this);
        PagedRecords<T> records;
        for (int page = 0;;) {
            token.check();
            HTTPQuery items = query;
            items.append({ QStringLiteral("page_size"), QString::number(pageSize) });
            items.append({ QStringLiteral("page_number"), QString::number(page) });
            DodoPaged<T> result = co_await request<DodoPaged<T>>(path, connection, key, std::move(items), token);
            if (!self)
                throw Cancelled();
            const bool full = result.items.size() >= std::size_t(pageSize);
            records.add(std::move(result.items));
            if (!full)
                co_return records.take();
            if (++page == maxPages)
                throw DodoError(QStringLiteral("History is too large to sync in one pass."));
        }
    }

    // Fetches one payment, checks it is a successful sale of the connection's
    // brand and, unless already recorded, hands it over as an Order with its
    // line items and tax. Returns the fetched payment either way. Private to the
    // sync; public for tests.
    QCoro::Task<DodoPayment> importPayment(QString paymentID, DodoConnection connection, QString key, bool notify,
                                           CancelToken token = {});

protected:
    QCoro::Task<std::optional<QDateTime>> fetch(DodoConnection copy, QString key, QDateTime now,
                                                CancelToken token) override;
};
