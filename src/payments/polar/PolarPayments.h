#pragma once

#include "net/ServiceURLs.h"
#include "payments/PaymentSource.h"
#include "payments/polar/PolarConnection.h"
#include "payments/polar/PolarRecords.h"

#include <QCoroTask>
#include <QPointer>

#include <iterator>
#include <optional>
#include <vector>

// The Polar source: connected Polar organizations (production or sandbox),
// synced every 30 seconds by the shared poll loop. Paid orders become Orders,
// succeeded refunds (with their tax) and the active subscriptions' MRR go to the
// application through the callbacks of PaymentSource.
class PolarPayments : public PaymentSourceFrame<PolarPayments, PolarConnection> {
    Q_OBJECT

public:
    static constexpr auto importName = "polar";
    static constexpr auto providerName = "Polar";
    static constexpr auto keyringService = "Tillory.Polar";
    static constexpr auto connectionsKey = "polarConnections";
    static constexpr auto apiVersion = "2026-10";
    static constexpr int pageSize = 100;
    static constexpr int maxPages = 1000;
    // Where organization access tokens are made.
    static constexpr auto dashboardURL = "https://polar.sh/dashboard";
    static constexpr auto sandboxDashboardURL = "https://sandbox.polar.sh/dashboard";

    // `credentials` absent: the keyring service "Tillory.Polar".
    PolarPayments(Defaults& defaults, PaymentAPI http, std::shared_ptr<Credentials> credentials = nullptr,
                  QObject* parent = nullptr);

    // Adds a connection, or gives the connection `replacing` a new token. Finds
    // the organization (by its id, or as the only one the token sees), refuses a
    // second connection to it in the same environment, proves the token with the
    // three lists the sync reads, then saves the token and the connection and
    // starts a first sync. Throws the message to show, or Cancelled when
    // `token` was cancelled meanwhile.
    QCoro::Task<> connect(QString name, QString key, bool testMode, QString organizationID,
                          std::optional<QString> replacing = std::nullopt, CancelToken token = {});

    static QString baseURL(bool testMode) { return testMode ? ServiceURLs::polarSandbox() : ServiceURLs::polar(); }
    // A Polar organization id: a UUID in its text form, either case.
    static bool isOrganizationID(const QString& text);

    // "Polar-Version" pinned to apiVersion, sent with every request.
    static HTTPHeaders versionHeader();

    // One GET at the connection's environment, decoded as `T`.
    template <typename T>
    QCoro::Task<T> request(QString path, PolarConnection connection, QString key, HTTPQuery query = {},
                           CancelToken token = {})
    {
        QPointer<PaymentSource> self(this);
        const PaymentAPI client = http_; // outlives the source if it goes meanwhile
        T record = co_await client.template get<T>(std::move(path), baseURL(connection.testMode), std::move(key),
                                                   providerName_, std::move(query), versionHeader());
        resume(self, token);
        co_return std::move(record);
    }

    // Every record of a list of the connection's organization, page by page
    // (100 a page, numbered from 1, newest first) up to the last page, or up to
    // the page whose last record is older than `reachBack`. Fails past the page
    // limit rather than keep a part.
    template <typename T>
    QCoro::Task<std::vector<T>> pages(QString path, PolarConnection connection, QString key, HTTPQuery own,
                                      std::optional<QDateTime> reachBack, CancelToken token = {})
    {
        PagedRecords<T> records = co_await pagedRecords<T>(std::move(path), std::move(connection), std::move(key),
                                                           std::move(own), std::move(reachBack), token);
        co_return records.take();
    }

    // The same, left in the pages they came in.
    template <typename T>
    QCoro::Task<PagedRecords<T>> pagedRecords(QString path, PolarConnection connection, QString key, HTTPQuery own,
                                              std::optional<QDateTime> reachBack, CancelToken token = {})
    {
        PagedRecords<T> records;
        for (int page = 1;; ++page) {
            token.check();
            HTTPQuery query { { QStringLiteral("organization_id"), connection.organizationID },
                              { QStringLiteral("page"), QString::number(page) },
                              { QStringLiteral("limit"), QString::number(pageSize) } };
            query.append(own);
            PolarPage<T> result = co_await request<PolarPage<T>>(path, connection, key, std::move(query), token);
            bool reached = page >= result.maxPage;
            if constexpr (requires(const T& record) { record.createdAt; }) {
                if (reachBack && !result.items.empty()) {
                    const std::optional<QDateTime> oldest = internetDate(result.items.back().createdAt);
                    reached = reached || (oldest && *oldest < *reachBack);
                }
            }
            records.add(std::move(result.items));
            if (reached)
                co_return records;
            if (page == maxPages)
                throw PaymentAPIError(QStringLiteral("Polar history is too large to sync in one pass."));
        }
    }

    // Checks one order of the connection and, when it is a paid sale not yet
    // recorded, hands it over as an Order. Unpaid orders and orders of nothing
    // are passed over; an order that fails a check throws. Private to the sync;
    // public for tests.
    void importOrder(const PolarOrder& order, const PolarConnection& connection, bool notify);
    // The same with the order's `createdAt` already read (a first sync reads thousands).
    void importOrder(const PolarOrder& order, const std::optional<QDateTime>& date, const PolarConnection& connection,
                     bool notify);

protected:
    QCoro::Task<std::optional<QDateTime>> fetch(PolarConnection copy, QString key, QDateTime now,
                                                CancelToken token) override;
};
