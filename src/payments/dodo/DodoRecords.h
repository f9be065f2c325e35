#pragma once

#include "core/Json.h"
#include "core/JsonFields.h"
#include "payments/InternetDate.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct RecurringSubscription;

// Read-only views of the Dodo Payments objects the source reads. Each holds only
// the members the source uses; every other member is ignored. Object keys are
// matched the way a snake_case-to-camelCase decoder matches them: "payment_id"
// and "paymentId" both fill `paymentId` (see dodoCamelKeys). Decoding is all or
// nothing: a required member that is missing or null, or any member of the wrong
// JSON type, throws JsonError for the whole reply. Each record is described once,
// by its table of fields (`fields()`), which decodes it from a tree (`fromJson`)
// or straight from a reply's bytes.

// `key` as a snake_case key converted to camelCase: "payment_id" -> "paymentId",
// "PAYMENT_ID" -> "paymentId". A key without an inner underscore is unchanged,
// leading and trailing underscores are kept.
QString dodoCamelKey(const QString& key);
// A copy of `value` with the keys of every object at every depth converted.
JsonValue dodoCamelKeys(const JsonValue& value);

// One page of a list.
template <typename Record>
struct DodoPaged {
    std::vector<Record> items;

    static DodoPaged fromJson(const JsonValue& value) { return decodeJson(value, fields()); }
    // The same from a reply's bytes, each item decoded as the parser reaches it.
    static DodoPaged fromBytes(const QByteArray& bytes, const JsonReadOptions& options)
    {
        return decodeWithRecords(bytes, fields(), QStringLiteral("items"), &DodoPaged::items, Record::fields(),
                                 options);
    }
    static const JsonFields<DodoPaged>& fields()
    {
        static const JsonFields<DodoPaged> table = [] {
            JsonFields<DodoPaged> f;
            f.template field<&DodoPaged::items>(QStringLiteral("items"), Record::fields());
            return f;
        }();
        return table;
    }
};

struct DodoPayment {
    struct Customer {
        QString email;
        std::optional<QString> customerId;
    };
    struct Billing {
        QString country;
    };

    QString paymentId;
    QString createdAt;
    QString currency;
    std::int64_t totalAmount = 0; // minor units, tax included
    std::optional<std::int64_t> tax;
    Customer customer;
    std::optional<Billing> billing;
    std::optional<QString> status;
    std::optional<QString> brandId;

    // The creation moment, or nothing when `createdAt` is not a timestamp.
    std::optional<QDateTime> date() const { return internetDate(createdAt); }

    static DodoPayment fromJson(const JsonValue& value); // camelCase keys
    static const JsonFields<DodoPayment>& fields();
};

struct DodoRefund {
    QString refundId;
    QString paymentId;
    QString brandId;
    QString createdAt;
    QString status;
    std::optional<std::int64_t> amount; // minor units
    std::optional<QString> currency;
    bool isPartial = false;

    static DodoRefund fromJson(const JsonValue& value); // camelCase keys
    static const JsonFields<DodoRefund>& fields();
};

struct DodoSubscription {
    QString subscriptionId;
    QString currency;
    std::int64_t recurringPreTaxAmount = 0; // minor units per billing period
    std::int64_t paymentFrequencyCount = 0;
    QString paymentFrequencyInterval;
    QString status;
    bool onDemand = false;
    bool taxInclusive = false;
    std::int64_t trialPeriodDays = 0;
    QString createdAt;
    bool cancelAtNextBillingDate = false;
    QString nextBillingDate;

    // The subscription's MRR row: its monthly amount, or the reason it is left
    // out, and when it ends if it is set to cancel (DodoMRR.cpp).
    RecurringSubscription recurring(const QDateTime& now) const;

    static DodoSubscription fromJson(const JsonValue& value); // camelCase keys
    static const JsonFields<DodoSubscription>& fields();
};

// The line items of one payment.
struct DodoLines {
    struct Item {
        std::optional<QString> name;
        std::optional<QString> description;
        std::int64_t amount = 0; // minor units, quantity 1
        std::int64_t tax = 0;
    };

    QString currency;
    std::vector<Item> items;

    static DodoLines fromJson(const JsonValue& value); // camelCase keys
    static const JsonFields<DodoLines>& fields();
};

// A whole reply: converts the keys once, then decodes `Record` from them.
template <typename Record>
struct DodoReply {
    Record record;

    static DodoReply fromJson(const JsonValue& value) { return { Record::fromJson(dodoCamelKeys(value)) }; }
    // The same from a reply's bytes: keys are converted as they are read.
    static DodoReply fromBytes(const QByteArray& bytes)
    {
        JsonReadOptions options;
        options.renameKey = &dodoCamelKey;
        if constexpr (requires { Record::fromBytes(bytes, options); })
            return { Record::fromBytes(bytes, options) };
        else
            return { Record::fromJson(JsonValue::parse(bytes, options)) };
    }
};
