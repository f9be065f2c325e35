#pragma once

#include "analytics/AnalyticsConnection.h"
#include "app/MenuModel.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class Defaults;
class SalesHistory;

// One provider row of the status menu's Receipts submenu.
struct ReceiptMenuProviderCount {
    QString name;
    std::int64_t count = 0;

    bool operator==(const ReceiptMenuProviderCount& other) const = default;
};

// The figures the status menu shows, taken afresh each time it opens.
struct ReceiptMenuSnapshot {
    QString todayAmount; // today's revenue in the default currency, for display
    std::int64_t todaySales = 0;
    std::int64_t allReceipts = 0; // real (not demo) sales in the whole history
    std::vector<ReceiptMenuProviderCount> providers;
    std::vector<AnalyticsConnection> analytics;
    bool canUndo = false;
};

// What the status menu is built from. The delegate fills it from its services;
// tests fill it directly.
struct StatusMenuState {
    const SalesHistory* history = nullptr;
    const Defaults* defaults = nullptr;
    // Whether each payment source has a connection.
    bool stripeConnected = false;
    bool dodoConnected = false;
    bool polarConnected = false;
    std::vector<AnalyticsConnection> analytics;
    QSet<QString> analyticsBusy; // connections whose website report is being fetched
    bool canUndo = false;
    QDateTime now; // the current moment when invalid
};

// The tray icon's menu as data, rebuilt each time it opens.
namespace StatusMenu {

inline const QString menuTitle = QStringLiteral("Tillory");
// The payment providers the menu counts, in menu order.
inline const QStringList providerNames { QStringLiteral("Stripe"), QStringLiteral("Dodo Payments"),
                                         QStringLiteral("Polar") };

// The figures of this opening; changes nothing.
ReceiptMenuSnapshot snapshot(const StatusMenuState& state);
// The menu's items for a snapshot. `analyticsBusy` disables the website reports
// already being fetched.
std::vector<MenuItemModel> items(const ReceiptMenuSnapshot& snapshot, const QSet<QString>& analyticsBusy);
// Both in one step.
std::vector<MenuItemModel> build(const StatusMenuState& state);

// Provider names compare without regard to letter case, in the user's locale.
bool sameProvider(const QString& a, const QString& b);

} // namespace StatusMenu
