#pragma once

#include "core/Decimal.h"
#include "core/Json.h"
#include "core/JsonFields.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

#include <optional>
#include <vector>

class Defaults;

// One sale (or refund) as printed on a paper receipt. Amounts are in major units
// of `currency`. Stored as JSON inside the history file and the receipt queue.
struct Order {
    struct Item {
        QString name;
        std::int64_t quantity = 0;
        Decimal unitPrice;

        JsonValue toJson() const;
        static Item fromJson(const JsonValue& json); // throws JsonError
        static const JsonFields<Item>& fields();
    };

    QString project;
    QString customer;
    QString countryCode; // empty when the service reports none
    QString number;
    Decimal vatRate; // fraction: 0.20 is 20 %
    QDateTime date; // UTC
    QString provider;
    std::vector<Item> items;
    QString motivation;
    QString currency;
    std::optional<Decimal> paidTotal;
    std::optional<Decimal> paidTax;
    bool taxEstimated = false;
    std::int64_t batchCount = 1;
    std::optional<QString> serviceID;
    std::optional<QString> customerIdentifier;
    bool isRefund = false;

    // Amount before tax: paidTotal less paidTax when a total was paid, else the
    // sum of the lines.
    Decimal subtotal() const;

    // A complete demo sale for previews and filler receipts; reads projectName,
    // productName and defaultCurrency from `defaults`.
    static Order dummy(const QString& provider);
    static Order dummy(const QString& provider, const Defaults& defaults);

    JsonValue toJson() const;
    static Order fromJson(const JsonValue& json); // throws JsonError
    // How an order is read from JSON, for decoders that read it from parse events.
    static const JsonFields<Order>& fields();
};

// The footer lines every sale's motivation is drawn from.
struct BuilderMessages {
    static const QStringList& all(); // exactly 20 lines, fixed order
    static QString random(); // uniform pick from all()
};
