// The history file's bytes are a stored format: the same records must always be
// written as exactly the bytes in data/history-golden.json, which were written by
// an earlier release of the encoder.
#include "HistoryTestSupport.h"

#include "core/DodoError.h"
#include "core/Paths.h"

#include <gtest/gtest.h>

using namespace historytest;

namespace {

QByteArray golden()
{
    QFile file(QStringLiteral(TILLORY_SOURCE_DIR "/tests/ledger/data/history-golden.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

Order goldenOrder(int i)
{
    Order o;
    o.project = QStringLiteral("Acme \"Studio\"");
    o.customer = QStringLiteral("ana+%1@example.com").arg(i);
    o.countryCode = i % 2 ? QStringLiteral("SK") : QString();
    o.number = QStringLiteral("#%1").arg(1000 + i);
    o.vatRate = dec("0.20");
    o.date = utc(2026, 3, 1, 9, 30, 15, i * 7);
    o.provider = QStringLiteral("Stripe · Test");
    o.items = { { QStringLiteral("Pro\tlicence"), 2, dec("10.50") },
                { QStringLiteral("Ünïcödé 🧾 add-on"), 1, dec("-3") },
                { QStringLiteral("back\\slash/\u0001\n"), 3, dec("0.001") } };
    o.motivation = BuilderMessages::all().at(i % 20);
    o.currency = QStringLiteral("EUR");
    if (i % 3) {
        o.paidTotal = dec("12345678901234567890.123456789012345678");
        o.paidTax = dec("1e-3");
    }
    o.taxEstimated = i % 2 == 0;
    o.batchCount = i + 1;
    if (i % 2)
        o.serviceID = QStringLiteral("conn_1");
    if (i % 4 == 1)
        o.customerIdentifier = QStringLiteral("cus_%1").arg(i);
    o.isRefund = i == 3;
    return o;
}

HistorySnapshot goldenSnapshot()
{
    HistorySnapshot snapshot;
    for (int i = 0; i < 6; ++i) {
        RecordedSale s;
        s.date = utc(2026, 3, 1, 9, 30, 15, i * 7);
        s.amount = i == 5 ? dec("0") : dec("59.90");
        s.customer = i == 4 ? QString() : QStringLiteral("ana+%1@example.com").arg(i);
        s.country = i % 2 ? QStringLiteral("SK") : QString();
        s.demo = i == 2;
        if (i != 1)
            s.service = QStringLiteral("Acme \"Studio\"");
        if (i % 2)
            s.provider = QStringLiteral("Stripe");
        if (i != 3)
            s.currency = i == 4 ? QStringLiteral("JPY") : QStringLiteral("EUR");
        if (i % 2)
            s.serviceID = QStringLiteral("conn_1");
        if (i != 2)
            s.externalID = QStringLiteral("stripe:live:ch_%1").arg(i);
        if (i % 3 != 2)
            s.tax = dec("-10.00");
        if (i < 3)
            s.taxEstimated = i == 1;
        if (i % 2 == 0)
            s.receiptOrder = goldenOrder(i);
        if (i == 1)
            s.customerIdentifier = QStringLiteral("cus_ü");
        snapshot.sales.push_back(s);
    }
    snapshot.delivered = { QStringLiteral("conn_1:EUR:false:first-sale"), QStringLiteral("b\"q\"\\") };
    snapshot.refunds = {
        { "stripe:live:refund:re_1", "stripe:live:ch_1", utc(2026, 3, 2, 0, 0, 0, 1), dec("12.30"), dec("2.05"), true,
          "EUR", "conn_1", "Acme", "" },
        { "re_2", "stripe:live:ch_3", utc(1999, 12, 31, 23, 59, 59), dec("1"), std::nullopt, false, "JPY", "conn_1",
          "Acme", "Stripe" },
    };
    SubscriptionCollection collection { "conn_1", "Acme", "Stripe", utc(2026, 3, 3), {} };
    collection.subscriptions.push_back({ "sub_1", "EUR", dec("9.5"), std::nullopt, std::nullopt });
    collection.subscriptions.push_back(
        { "sub_2", "USD", std::nullopt, QStringLiteral("Usage-based price"), utc(2026, 4, 1, 12) });
    snapshot.subscriptionCollections = { collection, SubscriptionCollection { "conn_2", "", "", utc(2026, 3, 4), {} } };
    return snapshot;
}

} // namespace

TEST(HistoryFormat, TheSameRecordsAreWrittenAsTheSameBytes)
{
    const QByteArray expected = golden();
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(goldenSnapshot().encode(), expected);
    // Read back and written again, nothing changes either.
    EXPECT_EQ(HistorySnapshot::decode(expected).encode(), expected);
}

TEST_F(HistoryTest, ALoadedHistorySavesTheBytesItRead)
{
    const QByteArray expected = golden();
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(Paths::writeAtomically(mainFile(), expected));
    reopen();
    ASSERT_EQ(history->sales().size(), 6u);
    history->persist();
    EXPECT_EQ(readAll(mainFile()), expected);
}

// A loaded history is written back from the bytes it was read from only where
// nothing changed: after every change the file holds exactly what encoding the
// history's whole content gives, the changed and added records included.
TEST_F(HistoryTest, ChangesToALoadedHistoryAreWrittenWithTheirNewContent)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(Paths::writeAtomically(mainFile(), golden()));
    reopen();
    ASSERT_EQ(history->sales().size(), 6u);
    const auto content = [this] {
        return HistorySnapshot { 2, history->sales(), history->delivered(), history->refunds(),
                                 history->subscriptionCollections() };
    };
    const auto expectFileHoldsContent = [&](const char* step) {
        EXPECT_EQ(readAll(mainFile()).toStdString(), content().encode().toStdString()) << step;
    };

    // A refund of a loaded sale.
    ASSERT_TRUE(history->recordRefund("stripe:live:refund:re_9", "stripe:live:ch_1", utc(2026, 3, 5), dec("1.25"),
                                      "EUR", std::nullopt));
    expectFileHoldsContent("refund");

    // A new snapshot of a loaded connection replaces the loaded one.
    SubscriptionCollection collection { "conn_1", "Acme", "Stripe", utc(2026, 3, 6), {} };
    collection.subscriptions.push_back({ "sub_9", "EUR", dec("19"), std::nullopt, std::nullopt });
    history->updateSubscriptions(collection);
    expectFileHoldsContent("subscriptions");
    ASSERT_EQ(history->subscriptionCollections().size(), 2u);
    EXPECT_EQ(history->subscriptionCollections().back().subscriptions.at(0).id, "sub_9");

    // A sale whose save failed is taken back; the next one is written after the loaded ones.
    breakSaves();
    EXPECT_THROW(record(sale(dec("5")), QStringLiteral("stripe:live:ch_failed")), DodoError);
    mendSaves();
    record(sale(dec("7")), QStringLiteral("stripe:live:ch_7"));
    expectFileHoldsContent("sale");
    EXPECT_FALSE(history->hasImported(QStringLiteral("stripe:live:ch_failed")));

    // Read again, the whole history is there and is written back unchanged.
    const QByteArray saved = readAll(mainFile());
    reopen();
    EXPECT_EQ(history->sales().size(), 7u);
    EXPECT_EQ(history->refunds().size(), 3u);
    history->persist();
    EXPECT_EQ(readAll(mainFile()), saved);
}
