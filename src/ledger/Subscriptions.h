#pragma once

#include "core/Decimal.h"
#include "core/Json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

#include <optional>
#include <vector>

// One active subscription as counted for MRR: its monthly amount, or the reason
// it is left out.
struct RecurringSubscription {
    QString id;
    QString currency;
    std::optional<Decimal> monthlyAmount; // absent: excluded from MRR
    std::optional<QString> exclusionReason;
    std::optional<QDateTime> cancelAt; // no longer counts from this moment

    // Amount per month of a price billed every `count` `interval`s ("day",
    // "week", "month", "year", any letter case). Absent for a count below 1, a
    // negative amount, an unknown interval, or a count too large to compute with.
    static std::optional<Decimal> monthly(const Decimal& amount, const QString& interval, std::int64_t count);

    JsonValue toJson() const;
    static RecurringSubscription fromJson(const JsonValue& json); // throws JsonError
};

// One connection's subscription snapshot.
struct SubscriptionCollection {
    QString serviceID;
    QString service;
    QString provider;
    QDateTime updatedAt;
    std::vector<RecurringSubscription> subscriptions;

    // Distinct currencies, ascending.
    QStringList currencies() const;
    // Sum of monthly amounts in `currency` (exact match) not cancelled by `now`.
    Decimal mrr(const QString& currency, const QDateTime& now) const;
    // Subscriptions without a monthly amount, any currency.
    std::int64_t excludedCount() const;

    JsonValue toJson() const;
    static SubscriptionCollection fromJson(const JsonValue& json); // throws JsonError
};
