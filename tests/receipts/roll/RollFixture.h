/*
 * Gives each roll test a fresh ReceiptRoll whose hooks read fixture fields when called, so a test
 * steers the tray screen, the screen list and compositing by changing those fields, and counts
 * requests to open the connect settings. SetUp clears every registered default and the chosen
 * monitor and turns the print animation off before building the roll, so preferences set by an
 * earlier test in the same binary do not carry over. Receipts come from sale and milestone; names
 * and positions read the roll back, oldest first. TearDown drops the queue before the roll, then
 * flushes pending deletions.
 */
#pragma once

#include "QtPrinters.h"

#include "core/Defaults.h"
#include "ledger/Preferences.h"
#include "platform/Compositing.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/PaperNotifications.h"
#include "receipts/roll/ReceiptRoll.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// A roll with the standard preferences store (a fresh one per test binary),
// receipts of known heights and, when asked, a receipt queue feeding it.
class RollFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registering first makes defaultValues() list every key that the loop below removes.
        TilloryPreferences::registerDefaults();
        Defaults& d = Defaults::standard();
        for (const QString& key : TilloryPreferences::defaultValues().keys())
            d.remove(key);
        d.remove(TilloryPreferences::receiptMonitorUUID);
        // With the animation off, receipts stand at their final places as soon as they are shown,
        // which the tests that check positions right after show rely on; a test that needs motion
        // turns it back on.
        d.set(TilloryPreferences::printAnimation, false);
        makeRoll({ QStringLiteral("tillory") });
    }

    void TearDown() override
    {
        // The queue's callbacks read roll, so it is dropped first; the flush then runs the
        // deletions left pending by the destruction before the next test begins.
        queue.reset();
        roll.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Replaces any existing roll. Each hook captures this and reads its field on every call, so
    // setting trayScreen or noScreens after construction still changes what the roll sees.
    void makeRoll(QStringList arguments)
    {
        queue.reset();
        roll.reset();
        ReceiptRoll::Hooks hooks;
        hooks.statusItemScreen = [this] { return trayScreen; };
        hooks.notifications = [this] { return queue.get(); };
        hooks.showConnectSettings = [this] { ++connectRequests; };
        hooks.screens = [this] { return noScreens ? QList<QScreen*> {} : QGuiApplication::screens(); };
        roll = std::make_unique<ReceiptRoll>(Defaults::standard(), hooks, std::move(arguments));
        // The roll watches this fixture's Compositing, so setActive on it switches the roll's
        // behaviour mid-test.
        roll->follow(&compositing);
    }

    // A queue without timers or file that prints through the roll, as the shell wires it.
    void makeQueue()
    {
        // The count callback gives 0 while there is no roll. The print callback shows only entries
        // that carry an order, appending each at the end; the last callback reports whether the
        // roll has a screen to show on.
        queue = std::make_unique<PaperNotifications>(
            Defaults::standard(), std::nullopt, false, [this] { return roll ? roll->visibleCount() : 0; },
            [this](const ReceiptNotification& entry) {
                if (const Order* order = entry.order())
                    roll->showTicket(ReceiptRoll::hold(new ReceiptView(*order)), std::nullopt, true);
            },
            [this] { return roll && roll->targetScreen() != nullptr; });
    }

    static Order order(const QString& number)
    {
        // The dummy order gets a test number and a customer, so receipts that show the customer
        // have text in that line.
        Order o = Order::dummy(QStringLiteral("Stripe"), Defaults::standard());
        o.number = number;
        o.customer = QStringLiteral("ana@example.com");
        return o;
    }

    // Sale receipts: 264 points high, 320 with the customer shown.
    static ReceiptHandle sale(const QString& number, bool customer = false)
    {
        // These preferences are set before the view is built and stay set afterwards, so later
        // receipts and refreshes see them too.
        Defaults& d = Defaults::standard();
        d.set(TilloryPreferences::showProduct, false);
        d.set(TilloryPreferences::showAmount, false);
        d.set(TilloryPreferences::showCustomer, customer);
        ReceiptHandle receipt = ReceiptRoll::hold(new ReceiptView(order(number)));
        receipt->setObjectName(number);
        return receipt;
    }

    // A milestone receipt, 412 points high.
    static ReceiptHandle milestone(const QString& name)
    {
        MilestoneReceipt m;
        m.title = QStringLiteral("FIRST SALE");
        m.detail = QStringLiteral("Your first customer.");
        m.date = QDateTime::currentDateTimeUtc();
        m.sales = 1;
        m.revenue = Decimal(12);
        m.currency = QStringLiteral("EUR");
        m.service = QStringLiteral("Shop");
        ReceiptHandle receipt = ReceiptRoll::hold(new ReceiptView(m));
        receipt->setObjectName(name);
        return receipt;
    }

    QStringList names() const
    {
        QStringList out;
        for (const ReceiptHandle& receipt : roll->receipts())
            out << receipt->objectName();
        return out;
    }

    // An ASSERT inside a helper returns only from the helper; the calling test goes on running
    // after a failed show.
    void show(const ReceiptHandle& receipt) { ASSERT_TRUE(roll->showTicket(receipt, std::nullopt, true)); }

    // Where each receipt stands in the panel, oldest first.
    std::vector<QPoint> positions() const
    {
        std::vector<QPoint> out;
        for (const ReceiptHandle& receipt : roll->receipts())
            out.push_back(receipt->mapTo(roll->receiptPanel(), QPoint(0, 0)));
        return out;
    }

    // The roll's desktop composites unless a test says otherwise.
    Compositing compositing { true };
    std::unique_ptr<ReceiptRoll> roll;
    std::unique_ptr<PaperNotifications> queue;
    // Null makes the tray hook report no screen.
    QScreen* trayScreen = nullptr;
    // True makes the screens hook return an empty list.
    bool noScreens = false;
    int connectRequests = 0;
};
