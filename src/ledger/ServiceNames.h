#pragma once

#include "ledger/HistoryRecords.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

class Defaults;

// Resolves the display name of a sale's payment connection from the Dodo
// Payments and Stripe connection lists in the defaults. The lists are read once
// per resolver, so one summary pass reads them once instead of once per sale.
class ServiceNames {
public:
    explicit ServiceNames(const Defaults& defaults);

    // The connection's current name, else the name recorded with the sale, else
    // the project name.
    QString name(const RecordedSale& sale) const;
    // What groups a sale into a scope: its connection id, or its service name.
    QString serviceKey(const RecordedSale& sale) const { return sale.serviceID ? *sale.serviceID : name(sale); }

private:
    using Connections = std::vector<std::pair<QString, QString>>; // id, name
    // A list decodes only as a whole; one malformed record passes over all of it.
    static std::optional<Connections> decode(const Defaults& defaults, const QString& key, const QString& sourceField);

    std::optional<Connections> dodo_;
    std::optional<Connections> stripe_;
};
