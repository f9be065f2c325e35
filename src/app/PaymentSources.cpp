/*
 * Puts the three payment sources in one list, in the order dodo, stripe, polar, and answers
 * questions over all of them through that list: whether any has a connection, whether any is
 * syncing, and which connection status comes first.
 */
#include "PaymentSources.h"

#include "payments/dodo/DodoPayments.h"
#include "payments/polar/PolarPayments.h"
#include "payments/stripe/StripePayments.h"

#include <algorithm>

QList<PaymentSource*> PaymentSources::all() const
{
    // The pointers come from the references the struct holds, and this order decides whose status
    // firstConnectionStatus finds first.
    return { &dodo, &stripe, &polar };
}

bool PaymentSources::anyConnected() const
{
    const QList<PaymentSource*> sources = all();
    return std::any_of(sources.begin(), sources.end(),
                       [](const PaymentSource* source) { return !source->connectionIDs().isEmpty(); });
}

bool PaymentSources::anySyncing() const
{
    const QList<PaymentSource*> sources = all();
    return std::any_of(sources.begin(), sources.end(),
                       [](const PaymentSource* source) { return !source->syncing().isEmpty(); });
}

std::optional<QString> PaymentSources::firstConnectionStatus() const
{
    for (const PaymentSource* source : all()) {
        for (const QString& id : source->connectionIDs()) {
            // A connection with no entry in statuses is skipped, so with dodo holding no statuses,
            // stripe's first listed connection that has one is returned.
            if (const auto status = source->statuses().constFind(id); status != source->statuses().cend())
                return *status;
        }
    }
    return std::nullopt;
}
