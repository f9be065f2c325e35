#pragma once

#include "core/Json.h"
#include "core/JsonFields.h"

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
// are read with internetDate() where they are used. Each record is described
// once, by its table of fields (`fields()`), which decodes it from a tree
// (`fromJson`) or straight from a reply's bytes.

// One page of a list.
template <typename Record>
struct PolarPage {
    std::vector<Record> items;
    std::int64_t maxPage = 0; // number of the last page

    static PolarPage fromJson(const JsonValue& value) { return decodeJson(value, fields()); }
    // The same from a reply's bytes: items are decoded as the parser reaches
    // them, with no tree.
    static PolarPage fromBytes(const QByteArray& bytes)
    {
        return decodeWithRecords(bytes, fields(), QStringLiteral("items"), &PolarPage::items, Record::fields());
    }
    static const JsonFields<PolarPage>& fields()
    {
        struct Pagination {
            std::int64_t maxPage = 0;
        };
        static const JsonFields<Pagination> pagination = [] {
            JsonFields<Pagination> f;
            f.template field<&Pagination::maxPage>(QStringLiteral("max_page"));
            return f;
        }();
        static const JsonFields<PolarPage> table = [] {
            JsonFields<PolarPage> f;
            f.template field<&PolarPage::items>(QStringLiteral("items"), Record::fields())
                .object(
                    QStringLiteral("pagination"), pagination,
                    +[](PolarPage& page, Pagination&& read) { page.maxPage = read.maxPage; });
            return f;
        }();
        return table;
    }
};

struct PolarOrganization {
    QString id;
    QString defaultTaxBehavior;

    static PolarOrganization fromJson(const JsonValue& value);
    static const JsonFields<PolarOrganization>& fields();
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
    static const JsonFields<PolarOrder>& fields();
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
    static const JsonFields<PolarRefund>& fields();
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
    static const JsonFields<PolarSubscription>& fields();
};
