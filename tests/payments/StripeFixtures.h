/*
 * Builds Stripe reply bodies by loading Stripe's example objects once from a JSON file in the
 * source tree and overriding, with testsupport::with, the members a test cares about. resource()
 * looks an example up by type under the file's top-level resources object and returns it by value.
 * The record builders start from such an example and set ids, amounts, currencies and states.
 * page() and body() wrap records in Stripe's list shape and serialize a value for a server reply.
 */
#pragma once

// Stripe reply bodies for tests, built from Stripe's own example objects
// (fixtures/stripe-fixtures-2024-06-20.json beside this file, MIT-licensed).

#include "core/Json.h"

#include "JsonEdits.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace stripe_fixtures {

// The example object of one resource type ("charge", "refund", "invoice", ...).
inline JsonValue resource(const QString& type)
{
    // The file is parsed on the first call and shared by every later call; if the initializer
    // throws, C++ runs it again on the next call. TILLORY_SOURCE_DIR must expand to a string
    // literal, because it is pasted in front of the path.
    static const JsonValue all = [] {
        QFile file(QStringLiteral(TILLORY_SOURCE_DIR "/tests/payments/fixtures/stripe-fixtures-2024-06-20.json"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the Stripe fixtures file is missing");
        return JsonValue::parse(file.readAll());
    }();
    // Both a missing resources object and an unknown type end in the same runtime_error, which
    // names the type.
    const JsonValue* resources = all.find(u"resources");
    const JsonValue* found = resources ? resources->find(type) : nullptr;
    if (!found)
        throw std::runtime_error("no Stripe fixture for " + type.toStdString());
    return *found;
}

using testsupport::with;
using testsupport::without;

// A list object of Stripe's shape.
inline JsonValue page(std::vector<JsonValue> records, bool hasMore, const char* url = "/v1/charges")
{
    // has_more tells a paging reader whether another request is needed; url defaults to the
    // charges list, and subscription() passes the subscription item list's url instead.
    return JsonObjectWriter()
        .set(QStringLiteral("object"), "list")
        .set(QStringLiteral("data"), JsonValue(JsonValue::Array(std::move(records))))
        .set(QStringLiteral("has_more"), hasMore)
        .set(QStringLiteral("url"), url)
        .take();
}

inline QByteArray body(const JsonValue& value)
{
    return value.toJson();
}

// A succeeded, paid, captured test-mode charge of `amount` minor units, without
// invoice, payment intent or customer.
inline JsonValue charge(const QString& id, std::int64_t created, std::int64_t amount, const char* currency = "eur",
                        bool livemode = false)
{
    // Invoice, payment intent and customer are cleared, so a test adds back only what it needs
    // through with(), for example an invoice id; amount_captured equals amount, and livemode picks
    // live or test.
    return with(resource(QStringLiteral("charge")),
                {
                    { "id", id },
                    { "created", JsonValue(created) },
                    { "amount", JsonValue(amount) },
                    { "amount_captured", JsonValue(amount) },
                    { "currency", currency },
                    { "status", "succeeded" },
                    { "paid", true },
                    { "captured", true },
                    { "livemode", livemode },
                    { "invoice", nullptr },
                    { "payment_intent", nullptr },
                    { "customer", nullptr },
                });
}

inline JsonValue refund(const QString& id, const QString& chargeID, std::int64_t created, std::int64_t amount,
                        const char* currency = "eur")
{
    return with(resource(QStringLiteral("refund")),
                {
                    { "id", id },
                    { "charge", chargeID },
                    { "created", JsonValue(created) },
                    { "amount", JsonValue(amount) },
                    { "currency", currency },
                    { "status", "succeeded" },
                });
}

// tax and totalExcludingTax are JsonValue, so a test can leave either one null, as invoice(id,
// 12000, 2000, nullptr) does for total_excluding_tax.
inline JsonValue invoice(const QString& id, std::int64_t total, JsonValue tax, JsonValue totalExcludingTax,
                         const char* currency = "eur")
{
    return with(resource(QStringLiteral("invoice")),
                {
                    { "id", id },
                    { "total", JsonValue(total) },
                    { "tax", std::move(tax) },
                    { "total_excluding_tax", std::move(totalExcludingTax) },
                    { "currency", currency },
                });
}

inline JsonValue checkoutSession(const QString& id, JsonValue amountTotal, JsonValue currency, JsonValue amountTax)
{
    // A null amountTax leaves total_details null altogether; any other value yields an object with
    // zero discount, zero shipping and that tax.
    JsonValue details = nullptr;
    if (!amountTax.isNull())
        details = JsonObjectWriter()
                      .set(QStringLiteral("amount_discount"), 0)
                      .set(QStringLiteral("amount_shipping"), 0)
                      .set(QStringLiteral("amount_tax"), std::move(amountTax))
                      .take();
    return with(resource(QStringLiteral("checkout.session")),
                {
                    { "id", id },
                    { "amount_total", std::move(amountTotal) },
                    { "currency", std::move(currency) },
                    { "total_details", std::move(details) },
                });
}

// An active monthly subscription of one item priced `unitAmount` minor units.
inline JsonValue subscription(const QString& id, std::int64_t unitAmount, const char* currency = "eur")
{
    JsonValue item = resource(QStringLiteral("subscription_item"));
    // Precondition: the example item carries a price object, because the result of find is
    // dereferenced directly.
    JsonValue price = *item.find(u"price");
    // unit_amount_decimal is set to the decimal string of the same value, so unitAmount 1500 gives
    // 1500 and "1500".
    price = with(price,
                 { { "currency", currency },
                   { "unit_amount", JsonValue(unitAmount) },
                   { "unit_amount_decimal", QString::number(unitAmount) } });
    // With quantity 1, the item's amount per period equals the unit amount.
    item = with(item, { { "price", price }, { "quantity", 1 }, { "subscription", id } });
    // Cancellation, pause and discounts are cleared, and items becomes a one-item list object with
    // has_more false.
    return with(resource(QStringLiteral("subscription")),
                {
                    { "id", id },
                    { "status", "active" },
                    { "currency", currency },
                    { "cancel_at", nullptr },
                    { "cancel_at_period_end", false },
                    { "pause_collection", nullptr },
                    { "discount", nullptr },
                    { "discounts", JsonValue::array() },
                    { "items", page({ item }, false, "/v1/subscription_items") },
                });
}

} // namespace stripe_fixtures
