#pragma once

#include "core/Decimal.h"
#include "core/Json.h"
#include "core/JsonFields.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Read-only views of the Stripe objects the source reads (API version 2024-06-20).
// Each holds only the members the source uses; every other member is ignored.
// Decoding is all or nothing: a required member that is missing or null, or any
// member of the wrong JSON type at any depth, throws JsonError for the whole reply.
// Each record is described once, by its table of fields (`fields()`), which
// decodes it from a tree (`fromJson`) or straight from a reply's bytes.

// Seconds since 1970 (Stripe's timestamps) as a UTC moment.
QDateTime stripeDate(double secondsSince1970);

// A reference to another Stripe object: its id, or the expanded object's id.
struct StripeID {
    QString id;

    static StripeID fromJson(const JsonValue& value);
};

// One page of a Stripe list object.
template <typename Record>
struct StripePage {
    std::vector<Record> data;
    bool hasMore = false;

    StripePage() = default;
    StripePage(std::vector<Record> records, bool more)
        : data(std::move(records))
        , hasMore(more)
    {
    }

    static StripePage fromJson(const JsonValue& value) { return decodeJson(value, fields()); }
    // The same from a reply's bytes: records are decoded as the parser reaches
    // them, with no tree.
    static StripePage fromBytes(const QByteArray& bytes)
    {
        return decodeWithRecords(bytes, fields(), QStringLiteral("data"), &StripePage::data, Record::fields());
    }
    static const JsonFields<StripePage>& fields()
    {
        static const JsonFields<StripePage> table = [] {
            JsonFields<StripePage> f;
            f.template field<&StripePage::data>(QStringLiteral("data"), Record::fields())
                .template field<&StripePage::hasMore>(QStringLiteral("has_more"));
            return f;
        }();
        return table;
    }
};

struct StripeAccount {
    QString id;

    static StripeAccount fromJson(const JsonValue& value);
    static const JsonFields<StripeAccount>& fields();
};

struct StripeCharge {
    struct Billing {
        struct Address {
            std::optional<QString> country;
        };
        std::optional<QString> email;
        std::optional<Address> address;
    };

    QString id;
    double created = 0; // seconds since 1970
    std::int64_t amount = 0;
    std::optional<std::int64_t> amountCaptured;
    QString currency;
    QString status;
    bool paid = false;
    bool captured = false;
    bool livemode = false;
    std::optional<QString> description;
    std::optional<QString> receiptEmail;
    std::optional<Billing> billingDetails;
    std::optional<StripeID> customer;
    std::optional<StripeID> invoice;
    std::optional<StripeID> paymentIntent;

    // The amount the customer paid: the captured amount when Stripe sends one.
    std::int64_t chargeAmount() const { return amountCaptured.value_or(amount); }
    // A completed sale: succeeded, paid and captured.
    bool isSettled() const { return status == QLatin1String("succeeded") && paid && captured; }

    static StripeCharge fromJson(const JsonValue& value);
    static const JsonFields<StripeCharge>& fields();
};

struct StripeInvoice {
    QString id;
    std::int64_t total = 0;
    std::optional<std::int64_t> totalExcludingTax;
    std::optional<std::int64_t> tax;
    QString currency;

    static StripeInvoice fromJson(const JsonValue& value);
    static const JsonFields<StripeInvoice>& fields();
};

struct StripeCheckout {
    struct Details {
        std::int64_t amountTax = 0;
    };

    QString id;
    std::optional<std::int64_t> amountTotal;
    std::optional<QString> currency;
    std::optional<Details> totalDetails;

    static StripeCheckout fromJson(const JsonValue& value);
    static const JsonFields<StripeCheckout>& fields();
};

struct StripeRefund {
    QString id;
    std::optional<StripeID> charge;
    double created = 0; // seconds since 1970
    std::int64_t amount = 0;
    QString currency;
    std::optional<QString> status;

    static StripeRefund fromJson(const JsonValue& value);
    static const JsonFields<StripeRefund>& fields();
};

struct StripeDiscount {
    struct Coupon {
        struct Applies {
            std::vector<QString> products;
        };
        std::optional<Decimal> percentOff;
        std::optional<std::int64_t> amountOff;
        std::optional<QString> currency;
        QString duration;
        std::optional<Applies> appliesTo;
    };

    QString id;
    Coupon coupon;
    std::optional<double> end; // seconds since 1970

    static StripeDiscount fromJson(const JsonValue& value);
    static const JsonFields<StripeDiscount>& fields();
};

struct StripeSubscriptionItem {
    struct Price {
        struct Recurring {
            QString interval;
            std::int64_t intervalCount = 0;
            std::optional<QString> usageType;
        };
        struct Transform {
            std::int64_t divideBy = 0;
        };
        QString currency;
        std::optional<std::int64_t> unitAmount;
        std::optional<QString> unitAmountDecimal;
        std::optional<Recurring> recurring;
        std::optional<QString> taxBehavior;
        std::optional<Transform> transformQuantity;
    };

    QString id;
    Price price;
    std::optional<std::int64_t> quantity;
    std::optional<std::vector<StripeDiscount>> discounts;

    static StripeSubscriptionItem fromJson(const JsonValue& value);
    static const JsonFields<StripeSubscriptionItem>& fields();
};

struct RecurringSubscription;

struct StripeSubscription {
    struct Pause {
        QString behavior;
    };

    QString id;
    QString status;
    QString currency;
    std::optional<double> cancelAt;
    bool cancelAtPeriodEnd = false;
    double currentPeriodEnd = 0;
    std::optional<Pause> pauseCollection;
    std::optional<StripeDiscount> discount;
    std::optional<std::vector<StripeDiscount>> discounts;
    StripePage<StripeSubscriptionItem> items;

    // The subscription's MRR row: its monthly amount after recurring discounts,
    // or the reason it cannot be counted (StripeMRR.cpp).
    RecurringSubscription recurring(const QDateTime& now) const;

    static StripeSubscription fromJson(const JsonValue& value);
    static const JsonFields<StripeSubscription>& fields();
};
