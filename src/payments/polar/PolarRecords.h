#pragma once

#include "core/Json.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct RecurringSubscription;

// Read-only views of the Polar objects the source reads, by their wire keys
// (Polar writes snake_case). Each holds only the members the source uses; every
// other member is ignored. Decoding is all or nothing: a required member that is
// missing or null, or any member of the wrong JSON type (an amount with a
// fraction included), throws JsonError for the whole reply. Dates stay text and
// are read with internetDate() where they are used.

// One page of a list.
template <typename Record>
struct PolarPage {
    std::vector<Record> items;
    std::int64_t maxPage = 0; // number of the last page

    static PolarPage fromJson(const JsonValue& value)
    {
        JsonObjectReader reader(value);
        PolarPage page;
        page.items = reader.list(u"items", [](const JsonValue& item) { return Record::fromJson(item); });
        page.maxPage = reader.object(u"pagination").integer(u"max_page");
        return page;
    }

    // The same from a reply's bytes: items are decoded as the parser reaches
    // them, and only the members a record reads are built.
    static PolarPage fromBytes(const QByteArray& bytes)
    {
        JsonReadOptions options;
        if constexpr (requires { Record::jsonKeys(); })
            options.keep = Record::jsonKeys()
                + QSet<QString> { QStringLiteral("items"), QStringLiteral("pagination"), QStringLiteral("max_page") };
        auto [rest, items] = parseWithRecords<Record>(bytes, QStringLiteral("items"), &Record::fromJson, options);
        PolarPage page = fromJson(rest);
        page.items = std::move(items);
        return page;
    }
};

struct PolarOrganization {
    QString id;
    QString defaultTaxBehavior;

    static PolarOrganization fromJson(const JsonValue& value);
};

struct PolarOrder {
    struct Item {
        QString label;
        std::int64_t amount = 0; // minor units
    };

    QString id;
    QString createdAt;
    bool paid = false;
    std::int64_t totalAmount = 0; // minor units, tax included
    std::int64_t netAmount = 0;
    std::int64_t taxAmount = 0;
    QString currency; // as Polar sends it: lower case
    QString customerId;
    std::optional<QString> customerEmail;
    QString customerOrganizationId;
    std::optional<QString> billingCountry; // absent without a billing address or its country
    bool hasProduct = false;
    QString productName;
    QString productOrganizationId;
    std::vector<Item> items;

    static PolarOrder fromJson(const JsonValue& value);
    static const QSet<QString>& jsonKeys(); // every key fromJson reads, at any depth
};

struct PolarRefund {
    QString id;
    QString createdAt;
    QString status;
    std::int64_t amount = 0; // minor units before tax
    std::int64_t taxAmount = 0;
    QString currency;
    QString organizationId;
    QString orderId;

    static PolarRefund fromJson(const JsonValue& value);
};

struct PolarSubscription {
    struct Price {
        QString amountType;
        std::optional<QString> taxBehavior; // absent: the organization's default
    };

    QString id;
    std::int64_t amount = 0; // minor units per billing period
    QString currency;
    QString status;
    QString recurringInterval;
    std::int64_t recurringIntervalCount = 0;
    bool cancelAtPeriodEnd = false;
    QString currentPeriodEnd;
    std::optional<QString> endsAt;
    std::optional<QString> trialEnd;
    std::optional<QString> discountId;
    std::vector<Price> prices;

    // The subscription's MRR row: its monthly amount, or the reason it is left
    // out, and when it ends (PolarMRR.cpp).
    RecurringSubscription recurring(const QDateTime& now, const QString& defaultTaxBehavior) const;

    static PolarSubscription fromJson(const JsonValue& value);
};
