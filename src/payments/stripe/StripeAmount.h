#pragma once

#include "core/Decimal.h"

#include <QString>

#include <cstdint>

// Stripe states amounts in minor units of its own currency table, which differs
// from ICU's digits for some codes (ISK and LYD are two-decimal at Stripe, ICU
// says 0 and 3). Every amount read from Stripe is converted here.

// Digits after the point in Stripe's amounts of `currency` (either case): 0 for
// its zero-decimal currencies, 3 for its three-decimal ones, otherwise 2.
int stripeFractionDigits(const QString& currency);

// `minor` Stripe units of `currency` in major units: 1350 EUR -> 13.50,
// 1350 JPY -> 1350, 1350 KWD -> 1.35, 1350 ISK -> 13.50.
Decimal stripeAmount(std::int64_t minor, const QString& currency);
