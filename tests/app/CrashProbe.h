/*
 * Builds the one sale the crash probe receives and the environment it runs in, so the probe
 * process and the recovery test that restarts over the same folder construct identical data. The
 * test uses the key to ask the history whether the sale was imported, and compares the order's
 * number when it counts receipts in the queue. The environment points at the caller's Defaults and
 * folder and gives every payment source a credentials store in memory.
 */
#pragma once

// Shared by the crash-recovery tests and their probe: the one sale the probe
// receives, and how the application is set up over a given folder.
#include "app/AppDelegate.h"
#include "app/AppStores.h"
#include "app/SourceWiring.h"
#include "core/Decimal.h"
#include "ledger/Order.h"
#include "net/Credentials.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

namespace crashprobe {

// The history key for the sale. The recovery test offers the sale again only when the history does
// not hold this key.
inline const QString saleKey = QStringLiteral("stripe:live:ch_crash");

// Every field is a literal, including the date, so each call gives an equal order. The recovery
// test counts queue entries by comparing their number with the "#crash-1" built here.
inline Order sale()
{
    Order order;
    order.project = QStringLiteral("Tiny Studio");
    order.customer = QStringLiteral("ada@example.com");
    order.countryCode = QStringLiteral("SK");
    order.number = QStringLiteral("#crash-1");
    order.date = QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC);
    order.provider = QStringLiteral("Stripe");
    order.items = { Order::Item { QStringLiteral("Studio Pro"), 1, Decimal(49) } };
    order.motivation = QStringLiteral("Keep going.");
    order.currency = QStringLiteral("EUR");
    order.paidTotal = Decimal(49);
    order.serviceID = QStringLiteral("CONN");
    return order;
}

// Stores the address of `defaults`, so the caller must keep it alive for as long as the delegate
// that uses this environment. The arguments list only the program name, with no options. All four
// credential stores are MemoryCredentials, so neither process reads or writes a keyring.
inline AppDelegate::Environment environment(Defaults& defaults, const QString& dataFolder)
{
    AppDelegate::Environment env;
    env.defaults = &defaults;
    env.dataFolder = dataFolder;
    env.arguments = QStringList { QStringLiteral("tillory") };
    env.stripeCredentials = std::make_shared<MemoryCredentials>();
    env.dodoCredentials = std::make_shared<MemoryCredentials>();
    env.polarCredentials = std::make_shared<MemoryCredentials>();
    env.analyticsCredentials = std::make_shared<MemoryCredentials>();
    return env;
}

} // namespace crashprobe
