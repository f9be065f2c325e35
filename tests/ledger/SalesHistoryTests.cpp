/*
 * Tests the sales history through its fixture: recording sales and the milestone receipts they
 * reach, duplicate import keys, refunds with their tax shares, subscription snapshots, service
 * names, and how storage failures and sliced loading behave. Each test drives the history through
 * fixture helpers such as sale, record, reopen, breakSaves and mendSaves. It then checks the
 * in-memory lists and the bytes of the main file, often after reopening to prove the data reads
 * back the same. Delivered milestones are keys built from the connection ID (or the project name
 * when there is none), the currency, the demo flag and the milestone name. RefundTest adds helpers
 * that record one sale under the key "sale" and refund against it.
 */
#include "HistoryTestSupport.h"

#include "core/DodoError.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <functional>
#include <map>

using namespace historytest;

namespace {

// ---- Recording a sale --------------------------------------------------------

TEST_F(HistoryTest, RecordedSaleTakesAmountAndTaxFromTheOrder)
{
    // Each row gives what the order carries (paid total, paid tax, VAT rate) and the amount and
    // tax the recorded sale should end up with.
    struct Case {
        const char* name;
        std::optional<Decimal> paidTotal;
        std::optional<Decimal> paidTax;
        Decimal vatRate;
        Decimal amount;
        std::optional<Decimal> tax;
    };
    // The items sum to 2 × 10.50 + 3 = 24. With only a VAT rate, the amount is 24 × 1.20 = 28.80
    // and the tax 4.80. With only a paid tax of 5, the amount is 24 + 5 = 29. With a paid total,
    // the total is the amount and the paid tax is copied as given, even when absent.
    const Case cases[] = {
        { "total and tax", dec("120"), dec("20"), dec("0.20"), dec("120"), dec("20") },
        { "total without tax", dec("120"), std::nullopt, dec("0.20"), dec("120"), std::nullopt },
        { "lines and vat rate", std::nullopt, std::nullopt, dec("0.20"), dec("28.80"), dec("4.80") },
        { "lines and paid tax", std::nullopt, dec("5"), dec("0.20"), dec("29"), dec("5") },
    };
    // Numbers the external keys so that no case is taken for a duplicate of an earlier one.
    int n = 0;
    // Keeps each order's JSON text so the reloaded receipt orders can be compared byte for byte
    // later.
    std::vector<QByteArray> orders;
    for (const Case& c : cases) {
        Order order = sale(Decimal());
        order.paidTotal = c.paidTotal;
        order.paidTax = c.paidTax;
        order.vatRate = c.vatRate;
        order.items = { { "A", 2, dec("10.50") }, { "B", 1, dec("3") } }; // 24 before tax
        order.taxEstimated = true;
        order.customerIdentifier = QStringLiteral("cus_1");
        // The false argument records silently, so milestone receipts play no part in this test.
        record(order, QStringLiteral("stripe:live:ch_%1").arg(++n), false);
        orders.push_back(order.toJson().toJson());
        // The sale just recorded is expected last, because sales are appended in order.
        const RecordedSale& recorded = history->sales().back();
        EXPECT_EQ(recorded.amount, c.amount) << c.name;
        EXPECT_EQ(recorded.tax, c.tax) << c.name;
        EXPECT_EQ(recorded.service, QStringLiteral("Acme"));
        EXPECT_EQ(recorded.provider, QStringLiteral("Stripe"));
        EXPECT_EQ(recorded.currency, QStringLiteral("EUR"));
        EXPECT_EQ(recorded.serviceID, QStringLiteral("conn_1"));
        EXPECT_EQ(recorded.externalID, QStringLiteral("stripe:live:ch_%1").arg(n));
        EXPECT_EQ(recorded.taxEstimated, true);
        EXPECT_EQ(recorded.customerIdentifier, QStringLiteral("cus_1"));
        ASSERT_TRUE(recorded.receiptOrder);
        EXPECT_EQ(recorded.receiptOrder->number, QStringLiteral("#1"));
    }
    // Everything reached the file and reads back the same, whether or not the
    // event loop ran between the load and the next save.
    for (bool idle : { false, true }) {
        // Reopening drops the in-memory history, so the next record must work on data read back
        // from the file.
        reopen();
        if (idle)
            QCoreApplication::processEvents();
        // The key differs per pass, so the second pass adds a sale rather than being refused as a
        // duplicate.
        record(sale(dec("1")), QStringLiteral("idle-%1").arg(idle), false);
        reopen();
        // Four case sales plus one idle sale per pass: 5 after the first pass, 6 after the second.
        ASSERT_EQ(history->sales().size(), idle ? 6u : 5u);
        // Indexes follow the case order: 2 is "lines and vat rate", 1 is "total without tax", and
        // 3 is the order with two items.
        EXPECT_EQ(history->sales()[2].amount, dec("28.80"));
        EXPECT_FALSE(history->sales()[1].tax);
        EXPECT_EQ(history->sales()[3].receiptOrder->items.size(), 2u);
    }
    // A loaded sale's order is read again from the file's text: the same order,
    // before and after the event loop ran.
    reopen();
    // Only the first four sales are compared, because the idle sales were not stored in orders.
    for (bool idle : { false, true }) {
        if (idle)
            QCoreApplication::processEvents();
        for (std::size_t i = 0; i < orders.size(); ++i)
            EXPECT_EQ(history->sales()[i].receiptOrder->toJson().toJson(), orders[i]) << i << idle;
    }
}

TEST_F(HistoryTest, DuplicateImportKeyChangesNothing)
{
    // Uses the same form of key as the first test.
    const QString key = QStringLiteral("stripe:live:ch_1");
    EXPECT_FALSE(history->hasImported(key));
    EXPECT_EQ(titles(record(sale(dec("10")), key)), QStringList { "FIRST SALE" });
    EXPECT_TRUE(history->hasImported(key));
    // A snapshot of the file, so the test can prove the duplicate wrote nothing.
    const QByteArray before = readAll(mainFile());

    // A repeated key yields no receipts and adds no sale, even though the order is otherwise the
    // same.
    EXPECT_TRUE(record(sale(dec("10")), key).empty());
    EXPECT_EQ(history->sales().size(), 1u);
    EXPECT_EQ(readAll(mainFile()), before);

    // Sales without a key are never found by one.
    record(sale(dec("10")));
    // A keyless sale must not make the empty key count as imported.
    EXPECT_FALSE(history->hasImported(QString()));
}

TEST_F(HistoryTest, FirstSaleMilestones)
{
    // Each row gives the buyer's country, the currency, the subtotal and the titles the sale
    // should reach.
    struct Case {
        const char* country;
        const char* currency;
        const char* subtotal;
        QStringList expected;
    };
    // With the fixture's home country SK, only a different code counts as international; an empty
    // code never does.
    const Case cases[] = {
        { "SK", "EUR", "49", { "FIRST SALE" } },
        { "DE", "EUR", "49", { "FIRST SALE", "FIRST INTERNATIONAL SALE" } },
        { "SK", "EUR", "1200", { "FIRST SALE", "€1K EARNED" } },
        { "SK", "USD", "1200", { "FIRST SALE" } }, // the revenue milestone is for EUR only
        { "", "EUR", "49", { "FIRST SALE" } },
        { "sk", "EUR", "49", { "FIRST SALE", "FIRST INTERNATIONAL SALE" } }, // codes compare exactly
    };
    int n = 0;
    for (const Case& c : cases) {
        Order order = sale(dec(c.subtotal));
        // A different connection per case makes every sale the first one in its own scope.
        order.serviceID = QStringLiteral("conn_%1").arg(++n); // a fresh scope each
        order.countryCode = c.country;
        order.currency = c.currency;
        // Recorded with receipts on, so the milestones come back.
        const std::vector<MilestoneReceipt> reached = record(order);
        EXPECT_EQ(titles(reached), c.expected) << c.country << " " << c.subtotal;
        for (const MilestoneReceipt& m : reached) {
            // Each receipt carries the scope's totals after this sale: one sale, with revenue
            // equal to the subtotal.
            EXPECT_EQ(m.sales, 1);
            EXPECT_EQ(m.revenue, dec(c.subtotal));
            EXPECT_EQ(m.service, QStringLiteral("Acme"));
            EXPECT_EQ(m.currency, QString::fromLatin1(c.currency));
            EXPECT_EQ(m.date, order.date);
        }
    }
    // The DE case is the second one, so its first-international key sits under conn_2.
    EXPECT_TRUE(history->delivered().count("conn_2:EUR:false:first-international"));
}

TEST_F(HistoryTest, CountMilestonesArriveOnceAtTheirSale)
{
    // 100 sales of 10 EUR: the 100th brings the net revenue from 990 to exactly 1000.
    std::map<int, QStringList> reached;
    // Distinct keys k1…k100, so no sale is refused as a duplicate.
    for (int i = 1; i <= 100; ++i) {
        const QStringList got = titles(record(sale(dec("10")), QStringLiteral("k%1").arg(i)));
        if (!got.isEmpty())
            reached[i] = got;
    }
    // Only sales 1, 10 and 100 reach anything. The 100th brings revenue to 1000, since 99 × 10 =
    // 990, and no other titles appear.
    const std::map<int, QStringList> expected {
        { 1, { "FIRST SALE" } },
        { 10, { "10 SALES" } },
        { 100, { "100 SALES", "€1K EARNED" } },
    };
    EXPECT_EQ(reached, expected);
    // Reopening must read back all four delivered keys from the file.
    reopen(); // the delivered set survives a restart
    EXPECT_EQ(history->delivered(),
              (std::set<QString> { "conn_1:EUR:false:first-sale", "conn_1:EUR:false:10-sales",
                                   "conn_1:EUR:false:100-sales", "conn_1:EUR:false:1k-earned" }));
}

TEST_F(HistoryTest, SilentFirstSyncNeverPrintsTheEarlyCountMilestones)
{
    // The first 20 sales are silent and return no receipts, even though sales 1, 10 and 20 pass
    // the count thresholds.
    for (int i = 1; i <= 20; ++i)
        EXPECT_TRUE(record(sale(dec("1")), QStringLiteral("k%1").arg(i), false).empty());
    QStringList all;
    for (int i = 21; i <= 100; ++i)
        all += titles(record(sale(dec("1")), QStringLiteral("k%1").arg(i)));
    // The thresholds crossed during the silent sales are not printed later; only the 100th sale
    // prints.
    EXPECT_EQ(all, QStringList { "100 SALES" });
    // The first sale was never marked delivered, yet it still did not print once receipts were on.
    EXPECT_FALSE(history->delivered().count("conn_1:EUR:false:first-sale"));
}

TEST_F(HistoryTest, RevenueMilestoneEdges)
{
    struct Case {
        const char* name;
        // The refund column is used only when it is not null.
        const char* prior; // one earlier sale, recorded silently
        const char* refund; // refunded from the earlier sale, no tax
        const char* paidTotal;
        const char* paidTax;
        bool reached;
    };
    // Revenue is net of tax and refunds. 120 with 20.01 tax adds 99.99, giving 999.99. A refund of
    // 100 leaves 800 + 150 = 950. A scope already at 1000 has crossed the threshold before this
    // sale, so the sale reaches nothing.
    const Case cases[] = {
        { "900 + 100 reaches exactly 1000", "900", nullptr, "100", nullptr, true },
        { "900 + 99.99 stays below", "900", nullptr, "99.99", nullptr, false },
        { "tax does not count", "900", nullptr, "120", "20.01", false },
        { "refunds lower the revenue", "900", "100", "150", nullptr, false },
        { "already at 1000 before", "1000", nullptr, "5", nullptr, false },
    };
    int n = 0;
    for (const Case& c : cases) {
        // A separate scope per case keeps each case's revenue from adding to the others'.
        const QString scope = QStringLiteral("scope_%1").arg(++n);
        Order first = sale(dec(c.prior));
        first.serviceID = scope;
        // The prior sale is silent, so it sets the revenue without printing a milestone.
        record(first, scope + ":prior", false);
        if (c.refund)
            history->recordRefund(scope + ":refund", scope + ":prior", utc(2026, 10, 5, 13), dec(c.refund), "EUR",
                                  std::nullopt);
        Order next = sale(dec(c.paidTotal));
        next.serviceID = scope;
        if (c.paidTax)
            next.paidTax = dec(c.paidTax);
        // Only the presence of the revenue title is checked; this sale may also print FIRST SALE.
        EXPECT_EQ(titles(record(next, scope + ":next")).contains("€1K EARNED"), c.reached) << c.name;
    }
}

TEST_F(HistoryTest, ScopesAreCountedApart)
{
    // The default scope is conn_1, EUR, non-demo.
    EXPECT_EQ(titles(record(sale(dec("5")))), QStringList { "FIRST SALE" });
    // The fourth argument marks the sale as demo, which opens a scope apart from the real one on
    // the same connection.
    EXPECT_EQ(titles(record(sale(dec("5")), std::nullopt, true, /*demo*/ true)), QStringList { "FIRST SALE" });
    // The same connection in another currency is another scope.
    Order usd = sale(dec("5"));
    usd.currency = "USD";
    EXPECT_EQ(titles(record(usd)), QStringList { "FIRST SALE" });
    Order other = sale(dec("5"));
    other.serviceID = QStringLiteral("conn_2");
    EXPECT_EQ(titles(record(other)), QStringList { "FIRST SALE" });

    // Without a connection the project is the scope, and refunds never count in it.
    Order byProject = sale(dec("5"));
    // Clearing the connection makes the scope fall back to the project name "Acme".
    byProject.serviceID.reset();
    EXPECT_EQ(titles(record(byProject)), QStringList { "FIRST SALE" });
    // The second sale in the project scope reaches nothing, because its first sale is already
    // delivered.
    EXPECT_TRUE(record(byProject).empty());
    EXPECT_TRUE(history->delivered().count("Acme:EUR:false:first-sale"));
    EXPECT_TRUE(history->delivered().count("conn_1:EUR:true:first-sale"));

    // A demo scope ignores the connection's refunds: 5 + 990 + 5 reaches 1000.
    history->record(sale(dec("990")), true, std::nullopt, false);
    // A non-demo sale of 990 under the key "big", in the real conn_1 scope.
    history->record(sale(dec("990")), false, QStringLiteral("big"), false);
    // The refund applies to the real scope only. The demo scope keeps 5 + 990 and reaches 1000
    // with the next 5.
    history->recordRefund("r1", "big", utc(2026, 10, 5, 14), dec("900"), "EUR", std::nullopt);
    EXPECT_EQ(titles(history->record(sale(dec("5")), true, std::nullopt, true)), QStringList { "€1K EARNED" });
}

TEST_F(HistoryTest, CountryMilestones)
{
    // Nine countries. SK is home, CZ is the first foreign one, and the rest add distinct countries
    // without reaching a milestone.
    const char* countries[] = { "SK", "CZ", "AT", "HU", "PL", "DE", "FR", "IT", "ES" };
    QStringList reached;
    for (const char* country : countries) {
        Order order = sale(dec("1"));
        order.countryCode = country;
        reached += titles(record(order));
    }
    // CZ is the second sale and the first outside SK, so it reaches FIRST INTERNATIONAL SALE.
    EXPECT_EQ(reached, (QStringList { "FIRST SALE", "FIRST INTERNATIONAL SALE" }));

    Order repeat = sale(dec("1"));
    repeat.countryCode = "ES";
    // The repeated ES is the tenth sale, so it reaches the count milestone.
    EXPECT_EQ(titles(record(repeat)), QStringList { "10 SALES" }) << "a known country adds none";
    Order none = sale(dec("1"));
    none.countryCode = "";
    // The eleventh sale, with no country, adds neither a count nor a country milestone.
    EXPECT_TRUE(record(none).empty());
    Order tenth = sale(dec("1"));
    tenth.countryCode = "PT";
    // PT is the tenth distinct country, reached at the twelfth sale.
    const std::vector<MilestoneReceipt> got = record(tenth);
    ASSERT_EQ(titles(got), QStringList { "10 COUNTRIES" });
    EXPECT_EQ(got[0].sales, 12);
    Order eleventh = sale(dec("1"));
    eleventh.countryCode = "BE";
    // An eleventh country reaches nothing more.
    EXPECT_TRUE(record(eleventh).empty());
}

TEST_F(HistoryTest, HomeCountryComesFromTheLocale)
{
    Order order = sale(dec("1"));
    order.countryCode = "SK";
    // The default locale's region becomes the home country, so with Germany as home SK is foreign.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(titles(record(order)), (QStringList { "FIRST SALE", "FIRST INTERNATIONAL SALE" }));

    QLocale::setDefault(QLocale::c()); // no region: Slovakia
    // A new connection, so FIRST SALE can be reached again in a fresh scope.
    order.serviceID = QStringLiteral("conn_2");
    EXPECT_EQ(titles(record(order)), QStringList { "FIRST SALE" });
}

TEST_F(HistoryTest, MilestoneReceiptsOffRecordsWithoutMilestones)
{
    // Switches receipts off in the preferences the history reads.
    defaults->set(TilloryPreferences::milestoneReceipts, false);
    // Even 2000 EUR, above the revenue threshold, yields no receipts.
    EXPECT_TRUE(record(sale(dec("2000"))).empty());
    EXPECT_EQ(history->sales().size(), 1u);
    // Nothing is marked delivered while receipts are off, yet the sale is still stored.
    EXPECT_TRUE(history->delivered().empty());
}

// ---- Failures -----------------------------------------------------------------

TEST_F(HistoryTest, FailedSaveLeavesMemoryAndFileAsTheyWere)
{
    record(sale(dec("10")), QStringLiteral("k1"), false);
    // Adds a subscription snapshot so the test can check below that a failed update leaves it in
    // place.
    history->updateSubscriptions({ "conn_1", "Acme", "Stripe", utc(2026, 10, 1), {} });
    const QByteArray fileBefore = readAll(mainFile());
    // Counts storageMessageChanged signals; exactly one is expected from the failed save.
    QSignalSpy messages(history.get(), &SalesHistory::storageMessageChanged);
    // From here on every save fails until mendSaves.
    breakSaves();

    try {
        record(sale(dec("10")), QStringLiteral("k2"));
        FAIL() << "saving should fail";
    } catch (const DodoError& error) {
        // The message is the prefix followed by a reason, and the same text is kept as the storage
        // message.
        EXPECT_TRUE(error.message().startsWith(SalesHistory::saveFailedPrefix())) << error.what();
        EXPECT_GT(error.message().size(), SalesHistory::saveFailedPrefix().size());
        EXPECT_EQ(history->storageMessage(), error.message());
    }
    EXPECT_EQ(messages.count(), 1);
    // The failed sale is neither stored nor delivered, nor is its key marked imported, so a retry
    // can succeed.
    EXPECT_EQ(history->sales().size(), 1u);
    EXPECT_TRUE(history->delivered().empty());
    EXPECT_FALSE(history->hasImported("k2"));

    // Refunds and subscription updates also throw while saves fail, and memory and file stay as
    // they were.
    EXPECT_THROW(history->recordRefund("r1", "k1", utc(2026, 10, 6), dec("5"), "EUR", std::nullopt), DodoError);
    EXPECT_TRUE(history->refunds().empty());
    EXPECT_THROW(history->updateSubscriptions({ "conn_2", "Other", "Polar", utc(2026, 10, 2), {} }), DodoError);
    ASSERT_EQ(history->subscriptionCollections().size(), 1u);
    EXPECT_EQ(history->subscriptionCollections()[0].serviceID, QStringLiteral("conn_1"));
    EXPECT_EQ(readAll(mainFile()), fileBefore);

    // The retry after the disk recovered reaches the same milestones and clears the message.
    mendSaves();
    // The list is empty because the silent k1 already counted as the first sale, as the failed
    // attempt would have found.
    EXPECT_EQ(titles(record(sale(dec("10")), QStringLiteral("k2"))), QStringList {});
    // A successful save clears the failure message.
    EXPECT_FALSE(history->storageMessage());
    reopen();
    EXPECT_EQ(history->sales().size(), 2u);
}

TEST_F(HistoryTest, RetriedSaleReachesTheMilestonesOfTheFailedAttempt)
{
    breakSaves();
    // The failed attempt must not mark FIRST SALE delivered; otherwise the retry below would print
    // nothing.
    EXPECT_THROW(record(sale(dec("10")), QStringLiteral("k1")), DodoError);
    mendSaves();
    EXPECT_EQ(titles(record(sale(dec("10")), QStringLiteral("k1"))), QStringList { "FIRST SALE" });
}

TEST_F(HistoryTest, HistoryThatFailedToLoadStaysReadOnly)
{
    // Releases the history before its folder is deleted.
    history.reset();
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    // A directory where the main file should be makes the load fail, and with no backup nothing
    // can be restored.
    ASSERT_TRUE(QDir().mkpath(mainFile() + "/blocked")); // unreadable main file, no backup
    reopen();

    EXPECT_FALSE(history->isWritable());
    ASSERT_TRUE(history->storageMessage());
    EXPECT_TRUE(history->storageMessage()->startsWith(SalesHistory::loadFailedPrefix()));
    EXPECT_TRUE(history->sales().empty());
    const QString message = *history->storageMessage();
    // Recording a sale and updating subscriptions are both refused with the load message itself.
    for (auto attempt : std::initializer_list<std::function<void()>> {
             [&] { record(sale(dec("10")), QStringLiteral("k1")); },
             [&] {
                 history->updateSubscriptions({ "c", "C", "Stripe", utc(2026, 1, 1), {} });
             },
         }) {
        try {
            attempt();
            ADD_FAILURE() << "a change should be refused";
        } catch (const DodoError& error) {
            EXPECT_EQ(error.message(), message);
        }
    }
    // Refunds are refused too, and the message stays unchanged.
    EXPECT_THROW(history->recordRefund("r", "k", utc(2026, 1, 1), dec("1"), "EUR", std::nullopt), DodoError);
    EXPECT_TRUE(history->sales().empty());
    EXPECT_EQ(history->storageMessage(), message);
    // Neither the failed load nor the refused changes created a backup file.
    EXPECT_FALSE(QFile::exists(backupFile()));
}

TEST_F(HistoryTest, AHistoryReadInSlicesEndsAsOneReadWholeAndChangesWaitForIt)
{
    // 300 silent sales, ten minutes apart, make a file large enough to be read in several slices.
    for (int i = 0; i < 300; ++i)
        record(sale(dec("10"), utc(2026, 1, 1).addSecs(i * 600)), QStringLiteral("k%1").arg(i), false);
    // Closes the history so the file is complete before it is read in slices.
    history.reset();
    const QByteArray file = readAll(mainFile());

    // Read in slices while the event loop turns: empty until loaded() says otherwise.
    SalesHistory sliced(*defaults, folder(), SalesHistory::LoadMode::inSlices);
    QSignalSpy loaded(&sliced, &SalesHistory::loaded);
    QSignalSpy changed(&sliced, &SalesHistory::changed);
    EXPECT_FALSE(sliced.isLoaded());
    EXPECT_TRUE(sliced.sales().empty());
    // Waits up to ten seconds for the slices to finish.
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_TRUE(sliced.isLoaded());
    // The finished load is announced by a single changed signal.
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(sliced.sales().size(), 300u);
    EXPECT_TRUE(sliced.isWritable());
    EXPECT_FALSE(sliced.storageMessage());
    // Saving right after a sliced load must write the same bytes as the whole file.
    sliced.persist();
    EXPECT_EQ(readAll(mainFile()), file);

    // A change asked for before the load is over loads the rest first: a known
    // sale is not recorded twice, a new one joins every earlier sale.
    SalesHistory early(*defaults, folder(), SalesHistory::LoadMode::inSlices);
    QSignalSpy earlyLoaded(&early, &SalesHistory::loaded);
    // Recording before the load ends finishes the load at once, so loaded fires before the call
    // returns. k7 is already known, so nothing is written.
    EXPECT_TRUE(early.record(sale(dec("10")), false, QStringLiteral("k7"), true).empty());
    EXPECT_EQ(earlyLoaded.count(), 1);
    EXPECT_EQ(readAll(mainFile()), file);
    // A new key joins the 300 loaded sales.
    early.record(sale(dec("10")), false, QStringLiteral("new"), false);
    QCoreApplication::processEvents();
    // Finishing a load that is already over does not emit loaded again.
    early.finishLoading();
    EXPECT_EQ(earlyLoaded.count(), 1);
    reopen();
    ASSERT_EQ(history->sales().size(), 301u);
    EXPECT_TRUE(history->hasImported(QStringLiteral("k0")));
    EXPECT_TRUE(history->hasImported(QStringLiteral("new")));

    // A file that cannot be read leaves a read-only history with its message, as a whole read does.
    history.reset();
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    // The same directory block as in the whole-read test, now read in slices.
    ASSERT_TRUE(QDir().mkpath(mainFile() + "/blocked"));
    SalesHistory failed(*defaults, folder(), SalesHistory::LoadMode::inSlices);
    QSignalSpy message(&failed, &SalesHistory::storageMessageChanged);
    // The failure is announced through the message signal, after which the history counts as
    // loaded but read-only.
    ASSERT_TRUE(message.wait(10000));
    EXPECT_TRUE(failed.isLoaded());
    EXPECT_FALSE(failed.isWritable());
    ASSERT_TRUE(failed.storageMessage());
    EXPECT_TRUE(failed.storageMessage()->startsWith(SalesHistory::loadFailedPrefix()));
    EXPECT_THROW(failed.record(sale(dec("10")), false, QStringLiteral("k1"), false), DodoError);
}

TEST_F(HistoryTest, RestoreNoticeOutlivesSavesButSaveFailuresClear)
{
    record(sale(dec("10")), QStringLiteral("k1"), false);
    record(sale(dec("10")), QStringLiteral("k2"), false);
    history.reset();
    QFile main(mainFile());
    // Overwrites the main file with JSON cut off mid-key, so parsing fails and the backup is used.
    ASSERT_TRUE(main.open(QIODevice::WriteOnly | QIODevice::Truncate));
    main.write("{\"version\":2,\"sa");
    main.close();
    reopen();
    ASSERT_TRUE(history->storageMessage());
    const QString notice = *history->storageMessage();
    EXPECT_EQ(notice, HistoryStorage::restoredNotice());
    // The backup holds only k1, the state saved before k2.
    EXPECT_EQ(history->sales().size(), 1u); // the backup held the history before the last save

    record(sale(dec("10")), QStringLiteral("k3"), false);
    // A successful save keeps the restore notice in place.
    EXPECT_EQ(history->storageMessage(), notice);

    breakSaves();
    EXPECT_THROW(record(sale(dec("10")), QStringLiteral("k4"), false), DodoError);
    // A save failure replaces the notice with its own message.
    EXPECT_NE(history->storageMessage(), notice);
    mendSaves();
    record(sale(dec("10")), QStringLiteral("k4"), false);
    // The next successful save clears the failure message, and the notice does not come back.
    EXPECT_FALSE(history->storageMessage());
}

// ---- Refunds ------------------------------------------------------------------

class RefundTest : public HistoryTest {
protected:
    // A recorded sale of `total` with `tax` under the key "sale".
    void saleOf(const char* total, std::optional<const char*> tax, const char* currency = "EUR", bool estimated = false)
    {
        // The sale total comes from the helper's subtotal; currency, tax and the estimated flag
        // are then set as given.
        Order order = sale(dec(total));
        order.currency = currency;
        if (tax)
            order.paidTax = dec(*tax);
        order.taxEstimated = estimated;
        // Every refund in these tests names "sale" as its payment, so each saleOf needs a fresh
        // history.
        record(order, QStringLiteral("sale"), false);
    }
    RecordedRefund refund(const QString& id, const char* amount, const char* currency = "EUR",
                          std::optional<const char*> knownTax = std::nullopt)
    {
        // A fixed date, with the known tax passed on only when the caller gave one.
        std::optional<RecordedRefund> r = history->recordRefund(id, "sale", utc(2026, 10, 6), dec(amount), currency,
                                                                knownTax ? std::optional<Decimal>(dec(*knownTax))
                                                                         : std::nullopt);
        // Each call is expected to record a refund. An empty refund is returned on failure so the
        // test can go on.
        EXPECT_TRUE(r);
        return r ? *r : RecordedRefund {};
    }
    // Passes only when the attempt throws DodoError with exactly this message.
    static void expectRefused(const std::function<void()>& attempt, const char* message)
    {
        try {
            attempt();
            ADD_FAILURE() << "should be refused with " << message;
        } catch (const DodoError& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(message));
        }
    }
};

TEST_F(RefundTest, TaxIsSharedOutAndTheLastPieceTakesTheRest)
{
    // 100 with 20 tax: the first refund of 30 takes 30 / 100 × 20 = 6.00.
    saleOf("100.00", "20.00");
    const RecordedRefund first = refund("r1", "30.00");
    EXPECT_EQ(first.tax, dec("6.00"));
    EXPECT_TRUE(first.taxEstimated);
    // The 70 that completes the sale takes what is left of the tax, 20 − 6 = 14, rather than its
    // own share.
    const RecordedRefund second = refund("r2", "70.00");
    EXPECT_EQ(second.tax, dec("14.00"));
    EXPECT_TRUE(second.taxEstimated) << "not one refund of the whole sale";

    EXPECT_EQ(first.serviceID, QStringLiteral("conn_1"));
    EXPECT_EQ(first.service, QStringLiteral("Acme"));
    EXPECT_EQ(first.provider, QStringLiteral("Stripe"));
    EXPECT_EQ(first.paymentID, QStringLiteral("sale"));
    EXPECT_TRUE(history->hasRefund("r1"));
    // Refunds, with their shared-out tax, must read back from the file.
    reopen();
    ASSERT_EQ(history->refunds().size(), 2u);
    EXPECT_EQ(history->refunds()[1].tax, dec("14.00"));
}

TEST_F(RefundTest, SharesRoundHalfToEvenInTheCurrencysDigits)
{
    struct Case {
        const char* total;
        const char* tax;
        const char* currency;
        const char* refund;
        const char* expected;
    };
    const Case cases[] = {
        { "10.00", "1.67", "EUR", "5.00", "0.84" }, // 0.835 -> 0.84
        { "10.00", "1.65", "EUR", "5.00", "0.82" }, // 0.825 -> 0.82
        { "1000", "91", "JPY", "333", "30" }, // 30.303 yen -> 30
        { "1000", "3", "JPY", "500", "2" }, // 1.5 yen -> 2
        { "1000", "5", "JPY", "500", "2" }, // 2.5 yen -> 2
    };
    // Rounding is to two digits for EUR and to whole units for JPY, with halves going to the even
    // digit.
    for (const Case& c : cases) {
        // Each case needs an empty history, because the key "sale" can be recorded only once.
        history.reset();
        QDir(folder()).removeRecursively();
        reopen();
        saleOf(c.total, c.tax, c.currency);
        EXPECT_EQ(refund("r", c.refund, c.currency).tax, dec(c.expected)) << c.tax << " " << c.refund;
    }
}

TEST_F(RefundTest, EstimatedFlag)
{
    struct Case {
        const char* name;
        std::optional<const char*> saleTax;
        bool saleEstimated;
        const char* amount;
        std::optional<const char*> knownTax;
        std::optional<const char*> tax;
        bool estimated;
    };
    // A refund of the whole sale takes the sale's tax and the sale's estimated flag. A partial
    // share of a real tax would be estimated, but a share of zero tax is exact. A known tax is
    // never estimated, and without any tax the refund has none.
    const Case cases[] = {
        { "whole sale at once", "20", false, "100", std::nullopt, "20", false },
        { "whole sale, estimated sale tax", "20", true, "100", std::nullopt, "20", true },
        { "no tax anywhere", std::nullopt, false, "40", std::nullopt, std::nullopt, false },
        { "partial share of zero tax", "0", false, "40", std::nullopt, "0", false },
        { "known tax", "20", true, "40", "8", "8", false },
        { "known tax equal to the refund, untaxed sale", std::nullopt, false, "2", "2", "2", false },
    };
    // A fresh folder per case, for the same reason as in the rounding test.
    for (const Case& c : cases) {
        history.reset();
        QDir(folder()).removeRecursively();
        reopen();
        saleOf("100", c.saleTax, "EUR", c.saleEstimated);
        const RecordedRefund r = refund("r", c.amount, "EUR", c.knownTax);
        EXPECT_EQ(r.tax, c.tax ? std::optional<Decimal>(dec(*c.tax)) : std::nullopt) << c.name;
        EXPECT_EQ(r.taxEstimated, c.estimated) << c.name;
    }
}

TEST_F(RefundTest, RefusalsChangeNothing)
{
    saleOf("100", "20");
    Order noConnection = sale(dec("50"));
    noConnection.serviceID.reset();
    // A sale without a connection cannot be matched by a refund, so it gets the unmatched message.
    record(noConnection, QStringLiteral("loose"), false);
    const char* unmatched = "A refund could not be matched to its original payment.";
    const char* exceeds = "Refunds exceed the original payment; sync needs review.";
    const char* taxExceeds = "Refund tax exceeds the original payment; sync needs review.";
    auto attempt = [&](const char* payment, const char* amount, const char* currency,
                       std::optional<const char*> knownTax = std::nullopt) {
        // Copies the arguments into the returned lambda, which runs later inside expectRefused.
        return [=, this] {
            history->recordRefund("r-new", payment, utc(2026, 10, 6), dec(amount), currency,
                                  knownTax ? std::optional<Decimal>(dec(*knownTax)) : std::nullopt);
        };
    };
    // Refunds half the sale with 10 of its 20 tax, leaving 50 and 10 to refund.
    refund("r1", "50");
    const QByteArray before = readAll(mainFile());

    // An unknown payment, the wrong currency, a connectionless sale and a zero or negative amount
    // are all reported as unmatched.
    expectRefused(attempt("unknown", "10", "EUR"), unmatched);
    expectRefused(attempt("sale", "10", "USD"), unmatched);
    expectRefused(attempt("loose", "10", "EUR"), unmatched);
    expectRefused(attempt("sale", "0", "EUR"), unmatched);
    expectRefused(attempt("sale", "-1", "EUR"), unmatched);
    // 60 is more than the 50 still refundable.
    expectRefused(attempt("sale", "60", "EUR"), exceeds);
    // The known tax must be neither negative nor larger than the refund amount.
    expectRefused(attempt("sale", "20", "EUR", "-0.01"), taxExceeds);
    expectRefused(attempt("sale", "2", "EUR", "3"), taxExceeds);
    expectRefused(attempt("sale", "20", "EUR", "10.01"), taxExceeds); // 10 of the 20 already refunded
    EXPECT_EQ(history->refunds().size(), 1u);
    // No refusal wrote to the file.
    EXPECT_EQ(readAll(mainFile()), before);

    // The same refund again is not an error; the rest of the sale still can be refunded.
    EXPECT_FALSE(history->recordRefund("r1", "sale", utc(2026, 10, 6), dec("50"), "EUR", std::nullopt));
    // The remaining 50 completes the sale and so takes the remaining tax of 10.
    EXPECT_EQ(refund("r2", "50").tax, dec("10"));
}

// ---- Subscriptions and names ---------------------------------------------------

TEST_F(HistoryTest, SubscriptionSnapshotsReplaceTheirConnectionAndMoveLast)
{
    // Counts changed signals; each snapshot update is expected to emit one.
    QSignalSpy changes(history.get(), &SalesHistory::changed);
    // A snapshot holds the connection ID, service, provider, date and subscriptions.
    history->updateSubscriptions({ "a", "A", "Stripe", utc(2026, 10, 1), {} });
    history->updateSubscriptions({ "b", "B", "Polar", utc(2026, 10, 1), {} });
    // A new snapshot for "a" replaces its old one and moves it after "b".
    history->updateSubscriptions(
        { "a", "A2", "Stripe", utc(2026, 10, 2), { { "sub_1", "EUR", dec("9"), std::nullopt, std::nullopt } } });
    EXPECT_EQ(changes.count(), 3);
    reopen();
    const auto& list = history->subscriptionCollections();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].serviceID, QStringLiteral("b"));
    EXPECT_EQ(list[1].service, QStringLiteral("A2"));
    // The one subscription of 9 EUR makes up the whole MRR.
    EXPECT_EQ(list[1].mrr("EUR", utc(2026, 10, 3)), dec("9"));
}

TEST_F(HistoryTest, ServiceNameFollowsTheConnectionLists)
{
    const QByteArray dodo = R"([{"id":"shared","name":"Dodo shop","testMode":false,"brandID":""},
        {"id":"dodo_only","name":"Dodo two","testMode":true,"brandID":"b1","lastSync":800000000}])";
    const QByteArray stripe = R"([{"id":"shared","name":"Stripe shop","testMode":false,"accountID":"acct_1"},
        {"id":"stripe_only","name":"Stripe two","testMode":false,"accountID":"acct_2"}])";
    // Both connection lists are JSON arrays stored as raw data in the history's defaults.
    defaults->setData("dodoConnections", dodo);
    defaults->setData("stripeConnections", stripe);
    // The project name is read from the standard defaults, not the fixture's, so it is removed at
    // the end.
    Defaults::standard().set(TilloryPreferences::projectName, "Fallback Co");

    RecordedSale s;
    s.serviceID = "shared";
    // "shared" appears in both lists, and the Dodo name wins, so the Dodo list is consulted first.
    EXPECT_EQ(history->serviceName(s), QStringLiteral("Dodo shop"));
    s.serviceID = "stripe_only";
    EXPECT_EQ(history->serviceName(s), QStringLiteral("Stripe two"));
    s.serviceID = "polar_conn";
    s.service = "Recorded name";
    // An ID in neither list falls back to the name recorded with the sale.
    EXPECT_EQ(history->serviceName(s), QStringLiteral("Recorded name"));
    s.serviceID.reset();
    s.service.reset();
    // With neither an ID nor a recorded name, the project name is used.
    EXPECT_EQ(history->serviceName(s), QStringLiteral("Fallback Co"));

    // One malformed record passes over its whole list, not the other one.
    defaults->setData(
        "dodoConnections",
        R"([{"id":"shared","name":"Dodo shop","testMode":false,"brandID":""},{"id":"x","name":"No mode","brandID":""}])");
    // The second Dodo record lacks testMode, so the whole Dodo list is skipped and "shared"
    // resolves through the Stripe list.
    s.serviceID = "shared";
    EXPECT_EQ(history->serviceName(s), QStringLiteral("Stripe shop"));
    // A list that is not JSON is skipped in the same way.
    defaults->setData("dodoConnections", "not json");
    EXPECT_EQ(history->serviceName(s), QStringLiteral("Stripe shop"));
    // Removes the project name so later tests do not see this fallback.
    Defaults::standard().remove(TilloryPreferences::projectName);
}

} // namespace
