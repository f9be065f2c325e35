/*
 * Supplies shared fixtures for the sales-history tests. Free helpers build UTC and local instants,
 * a paid sample order and milestone title lists, and read a whole file. HistoryTest gives each
 * test a temporary folder holding its own preferences file and a SalesHistory opened on a
 * subfolder. reopen rebuilds the history over the same store so a test can check what survived on
 * disk, and breakSaves and mendSaves switch write failures on and off. SummaryTest pins the
 * process time zone before the base SetUp runs, then feeds table rows of sales and refunds under
 * distinct keys.
 */
#pragma once

#include "LedgerTestSupport.h"

#include "core/Defaults.h"
#include "ledger/HistoryStorage.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <numeric>

namespace historytest {

using ledgertest::dec;
using ledgertest::utc;

// The system time zone for the rest of the test binary.
inline void useTimeZone(const char* zone)
{
    // TZ is set in the process environment and tzset makes the C library re-read it, since
    // local-time conversions would otherwise keep the old zone; nothing restores it, so later
    // tests in the binary inherit the zone.
    qputenv("TZ", zone);
    tzset();
}

// A local wall-clock time in the current system zone.
inline QDateTime local(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    // The fields are read as wall-clock time in the system zone and then turned into UTC, so the
    // result compares equal to a utc() value for the same instant; useTimeZone must run first for
    // the zone to be the intended one.
    return QDateTime(QDate(y, m, d), QTime(h, mi, s, ms), QTimeZone::systemTimeZone()).toUTC();
}

// One paid sale of connection "conn_1" in EUR from Slovakia, no tax.
inline Order sale(const Decimal& paidTotal, const QDateTime& date = utc(2026, 10, 5, 12))
{
    Order order;
    order.project = QStringLiteral("Acme");
    order.customer = QStringLiteral("buyer@example.com");
    order.countryCode = QStringLiteral("SK");
    order.number = QStringLiteral("#1");
    order.date = date;
    order.provider = QStringLiteral("Stripe");
    order.motivation = QStringLiteral("Keep shipping. Keep growing.");
    order.currency = QStringLiteral("EUR");
    order.paidTotal = paidTotal;
    order.serviceID = QStringLiteral("conn_1");
    return order;
}

// Keeps the receipts' order, so a test can compare the result with an expected QStringList
// directly.
inline QStringList titles(const std::vector<MilestoneReceipt>& milestones)
{
    QStringList out;
    for (const MilestoneReceipt& m : milestones)
        out << m.title;
    return out;
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array instead of failing, so a test can compare
    // bytes without checking first that the file exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A history in a fresh folder with its own preferences file, home country SK.
class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Defaults are registered before the store is built, and the default QLocale is made
        // Slovak for anything formatted during the test; TearDown sets it back to C so the change
        // does not leak.
        TilloryPreferences::registerDefaults();
        QLocale::setDefault(QLocale(QLocale::Slovak, QLocale::Slovakia));
        defaults = std::make_unique<Defaults>(dir.path() + "/prefs.conf");
        reopen();
    }
    void TearDown() override
    {
        // The history is destroyed here, before the temporary folder member is destroyed with the
        // fixture, so it is gone before the folder it uses is deleted.
        history.reset();
        QLocale::setDefault(QLocale::c());
    }

    void reopen()
    {
        // Resetting first destroys the old history before the new one opens the same folder,
        // instead of both existing during the assignment.
        history.reset();
        history = std::make_unique<SalesHistory>(*defaults, folder());
    }
    QString folder() const { return dir.path() + "/Coinpost"; }
    QString mainFile() const { return folder() + "/history.json"; }
    QString backupFile() const { return folder() + "/history.backup.json"; }

    // Saves fail from now on, even for root: a folder stands where the backup
    // must be written.
    void breakSaves()
    {
        // Any existing backup is deleted so that mkpath can create a directory at that exact path;
        // a directory where the backup file belongs makes writing it fail whatever the file
        // permissions are.
        QFile::remove(backupFile());
        ASSERT_TRUE(QDir().mkpath(backupFile() + "/blocked"));
    }
    // Deletes the blocking directory together with its child, and the assertion fails if removal
    // fails, so call it only after breakSaves.
    void mendSaves() { ASSERT_TRUE(QDir(backupFile()).removeRecursively()); }

    // Records with milestones on; fails the test on a throw.
    std::vector<MilestoneReceipt> record(const Order& order, const std::optional<QString>& key = std::nullopt,
                                         bool notify = true, bool demo = false)
    {
        // The history takes the demo flag before the key, so the arguments are reordered here;
        // notify defaults to true, unlike SummaryTest::add.
        return history->record(order, demo, key, notify);
    }

    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<SalesHistory> history;
};

// Summaries in Central European time: DST ends on 25 October 2026.
class SummaryTest : public HistoryTest {
protected:
    void SetUp() override
    {
        // The zone has to be set before the base SetUp builds the history, so every date the
        // history handles is read in Central European time.
        useTimeZone("Europe/Bratislava");
        HistoryTest::SetUp();
    }

    // One row of test input: amounts are text parsed with dec, a null tax leaves the order without
    // paid tax, and a null serviceID clears the service the sample order carries.
    struct Sale {
        const char* total;
        QDateTime date;
        const char* tax = nullptr;
        const char* currency = "EUR";
        const char* serviceID = "conn_1";
        const char* customer = "buyer@example.com";
        bool demo = false;
        const char* provider = "Stripe";
    };
    void add(const Sale& s)
    {
        Order order = sale(dec(s.total), s.date);
        if (s.tax)
            order.paidTax = dec(s.tax);
        order.currency = s.currency;
        if (s.serviceID)
            order.serviceID = QString::fromUtf8(s.serviceID);
        else
            order.serviceID.reset();
        order.customer = s.customer;
        order.provider = s.provider;
        // Each sale gets the next key from the shared counter (key1, key2, ...), so no two rows
        // collide, and it is recorded with notify false.
        history->record(order, s.demo, QStringLiteral("key%1").arg(++keys), false);
    }
    // Refunds the sale recorded `n`th (1-based).
    void refund(int n, const char* amount, const QDateTime& date)
    {
        // The index is n - 1, so refund(1, ...) reads sales()[0]; this relies on sales() keeping
        // recording order, and the refund key shares the counter with sale keys so the keys stay
        // distinct.
        const RecordedSale& s = history->sales()[static_cast<size_t>(n - 1)];
        history->recordRefund(QStringLiteral("refund%1").arg(++keys), *s.externalID, date, dec(amount),
                              s.currency.value_or("EUR"), std::nullopt);
    }
    // Asks for the summary of the fixed project, EUR and service conn_1, matching the defaults
    // that add gives each Sale.
    std::optional<SalesSummary> conn1(SummaryPeriod period, const QDateTime& endingAt, bool demo = false)
    {
        return history->summary(period, endingAt, "Acme", "EUR", QStringLiteral("conn_1"), demo);
    }
    // The start value is 0.0, so the sum is taken in double; an integer start would truncate each
    // partial sum.
    static double sum(const std::vector<double>& values) { return std::accumulate(values.begin(), values.end(), 0.0); }

    // Counter shared by sale and refund keys; it starts at 0, so the first key is key1.
    int keys = 0;
};

} // namespace historytest
