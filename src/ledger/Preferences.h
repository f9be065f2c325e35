#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QVariantMap>

class Defaults;

// The preference keys and their registered defaults. Values are read from the
// store at the moment of use; the defaults live only in the registration domain.
namespace TilloryPreferences {

inline const QString defaultCurrency = QStringLiteral("defaultCurrency");
inline const QString launchAtLogin = QStringLiteral("launchAtLogin");
inline const QString showInMenuBar = QStringLiteral("showInMenuBar");
inline const QString playSaleSound = QStringLiteral("playSaleSound");
inline const QString receiptStyle = QStringLiteral("receiptStyle");
inline const QString receiptPosition = QStringLiteral("receiptPosition");
inline const QString showProduct = QStringLiteral("showProduct");
inline const QString showAmount = QStringLiteral("showAmount");
inline const QString showCountry = QStringLiteral("showCountry");
inline const QString showDate = QStringLiteral("showDate");
inline const QString showCustomer = QStringLiteral("showCustomer");
inline const QString showProvider = QStringLiteral("showProvider");
inline const QString printAnimation = QStringLiteral("printAnimation");
inline const QString dailySummary = QStringLiteral("dailySummary");
inline const QString weeklySummary = QStringLiteral("weeklySummary");
inline const QString monthlySummary = QStringLiteral("monthlySummary");
inline const QString milestoneReceipts = QStringLiteral("milestoneReceipts");
inline const QString privacyMode = QStringLiteral("privacyMode");
inline const QString pauseReceipts = QStringLiteral("pauseReceipts");
inline const QString maxVisibleReceipts = QStringLiteral("maxVisibleReceipts");
inline const QString groupSales = QStringLiteral("groupSales");
inline const QString quietHours = QStringLiteral("quietHours");
inline const QString quietStartHour = QStringLiteral("quietStartHour");
inline const QString quietEndHour = QStringLiteral("quietEndHour");

// State keys kept beside the preferences (not registered).
inline const QString productName = QStringLiteral("productName");
inline const QString projectName = QStringLiteral("projectName");
inline const QString demoProvider = QStringLiteral("demoProvider");
inline const QString hasSeenWelcomeReceipt = QStringLiteral("hasSeenWelcomeReceipt");
inline const QString receiptMonitorUUID = QStringLiteral("receiptMonitorUUID");

// The 24 preferences with their defaults.
QVariantMap defaultValues();
// Registers defaultValues(); registering again changes nothing.
void registerDefaults();
// Whether a change of `key` needs the application to reapply its settings: the
// menu bar item, the roll, the receipt queue's rules, the receipt options, the
// default currency and the summaries.
bool appliesSettings(const QString& key);

} // namespace TilloryPreferences

// Snapshot of the receipt display options.
struct ReceiptOptions {
    QString style = QStringLiteral("Thermal"); // "Thermal" or "Clean"
    QString position = QStringLiteral("Center"); // "Left", "Center", "Right"
    bool product = false;
    bool amount = false;
    bool country = false;
    bool date = false;
    bool customer = false;
    bool provider = false;
    bool animation = false;
    bool privacy = false;

    // Fresh snapshot of the standard store at every call.
    static ReceiptOptions current();
    static ReceiptOptions read(const Defaults& defaults);

    // "a***@example.com" with privacy on; "***" when the text is no address.
    QString customerLabel(const QString& text) const;
    // Every ASCII digit as "*" with privacy on.
    QString amountLabel(const QString& text) const;

    bool operator==(const ReceiptOptions& other) const = default;
};

// The quiet-hours rule of the receipt queue, read from its store at each call.
struct NotificationPolicy {
    const Defaults* defaults = nullptr; // the standard store when null

    // Whether `date`'s hour in `zone` lies in the quiet hours.
    bool quiet(const QDateTime& date, const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
};
