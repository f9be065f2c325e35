#pragma once

#include "core/Decimal.h"

#include <QString>
#include <cstdint>

// Money conversions and texts shared by the whole program.
struct CurrencyAmount {
    // The currency's minor-unit digits (2 for USD, 0 for JPY, 3 for KWD); the
    // code is looked up in upper case, so "usd" works.
    static int fractionDigits(const QString& currency);

    // `minor` smallest units as an exact amount in major units: 1350 USD -> 13.50.
    static Decimal major(std::int64_t minor, const QString& currency);

    // Display text in US-English conventions whatever the user's locale
    // ("€49.00"), or "EUR **.**" with privacy on. Never "-€0.00".
    static QString label(const Decimal& amount, const QString& currency, bool privacy);
};
