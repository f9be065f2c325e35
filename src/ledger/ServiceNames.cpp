/*
 * Reads the Dodo Payments and Stripe connection lists from the defaults once, at construction, and
 * answers every name lookup from those copies. A list that is missing, not an array or malformed
 * anywhere is held as absent and skipped during lookup.
 */
#include "ledger/ServiceNames.h"

#include "core/Defaults.h"
#include "core/Json.h"
#include "ledger/SalesSummary.h"

ServiceNames::ServiceNames(const Defaults& defaults)
    : dodo_(decode(defaults, QStringLiteral("dodoConnections"), QStringLiteral("brandID")))
    , stripe_(decode(defaults, QStringLiteral("stripeConnections"), QStringLiteral("accountID")))
{
}

std::optional<ServiceNames::Connections> ServiceNames::decode(const Defaults& defaults, const QString& key,
                                                              const QString& sourceField)
{
    const std::optional<QByteArray> data = defaults.data(key);
    if (!data)
        return std::nullopt;
    // Any JsonError, whether from the parse or from a required field of any record, drops the
    // whole list rather than keeping the records read so far.
    try {
        const JsonValue list = JsonValue::parse(*data);
        if (!list.isArray())
            return std::nullopt;
        Connections connections;
        connections.reserve(list.arrayItems().size());
        for (const JsonValue& item : list.arrayItems()) {
            // The fields the sources' connection records require, so the list is
            // read exactly when the source itself would read it.
            const JsonObjectReader record(item);
            QString id = record.string(u"id");
            QString name = record.string(u"name");
            // These values are read only so that a missing or mistyped field throws; the results
            // are discarded.
            record.boolean(u"testMode");
            record.string(sourceField);
            record.optionalDate(u"lastSync");
            record.optionalDate(u"lastSale");
            connections.emplace_back(std::move(id), std::move(name));
        }
        return connections;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

QString ServiceNames::name(const RecordedSale& sale) const
{
    if (sale.serviceID) {
        // Dodo connections are searched before Stripe ones and the first matching id wins, so a
        // duplicate id resolves to its earliest entry.
        for (const std::optional<Connections>* list : { &dodo_, &stripe_ }) {
            if (!*list)
                continue;
            for (const auto& [id, name] : **list) {
                if (id == *sale.serviceID)
                    return name;
            }
        }
    }
    if (sale.service)
        return *sale.service;
    return SalesSummary::currentService();
}
