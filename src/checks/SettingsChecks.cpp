/*
 * Runs the settings self-check: it renders receipts under changed appearance preferences, then
 * drives a sales history, its storage, the summary scheduler and the Dodo decoding against fixed
 * fixtures, and collects a failure label for each expectation that does not hold. The receipt
 * steps change the application's standard preferences, which the run restores when it ends. The
 * history steps work on a throw-away preferences suite and a working folder named after it, both
 * removed by the run. The time zone is pinned for the whole run so the fixture instants fall on
 * the intended days. SelfCheck::run turns the gathered labels into the one report line.
 */
#include "SettingsChecks.h"

#include "checks/CheckReports.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "core/DodoError.h"
#include "core/Paths.h"
#include "ledger/CurrencyAmount.h"
#include "ledger/HistoryStorage.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"
#include "ledger/SummaryScheduler.h"
#include "payments/dodo/DodoRecords.h"
#include "platform/SystemWake.h"
#include "receipts/ReceiptView.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

#include <cmath>
#include <ctime>
#include <optional>

namespace SettingsChecks {

namespace {

    namespace Keys = TilloryPreferences;

    const QStringList& fullReceiptKeys()
    {
        // Every receipt field plus the print animation, all switched on for the first render so
        // its paper height is the largest the test produces.
        static const QStringList keys { Keys::showProduct,  Keys::showAmount,   Keys::showCountry,   Keys::showDate,
                                        Keys::showCustomer, Keys::showProvider, Keys::printAnimation };
        return keys;
    }

    const QStringList& minimalReceiptKeys()
    {
        // The same fields without the print animation. Switching these off later must shorten the
        // receipt, while the animation keeps whatever value it already has.
        static const QStringList keys { Keys::showProduct, Keys::showAmount,   Keys::showCountry,
                                        Keys::showDate,    Keys::showCustomer, Keys::showProvider };
        return keys;
    }

    Decimal decimal(const char* text)
    {
        // The result is dereferenced without a check, so callers pass only fixed literals. The
        // value is compared exactly, so "13.50" and Decimal(13.5) should be equal, but "13.50" and
        // "13.5" may not be.
        return *Decimal::fromString(text);
    }

    QDateTime instant(const char* text)
    {
        // The offset in the text is applied first and the result is then held in UTC, so
        // "…T12:00:00+02:00" becomes 10:00 UTC.
        return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
    }

    // The run's view of the zone: the fixtures' zone for as long as it lasts, then
    // the machine's again.
    void pinTimeZone(SelfCheck::Run& run)
    {
        // The presence of TZ is saved apart from its value because qgetenv gives the same empty
        // bytes for an unset variable and for one set to nothing. Restoring must be able to unset
        // it again.
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        const QByteArray zone = qgetenv("TZ");
        // Setting the variable is not enough on its own: tzset makes the C library read TZ again,
        // so local-time conversions use the fixtures' zone from this point on.
        qputenv("TZ", timeZone);
        ::tzset();
        // The step is registered through atExit, so the machine's zone comes back even when a
        // later step throws. Because undo steps run newest first, this one runs before the
        // preferences are restored.
        run.atExit([hadZone, zone] {
            if (hadZone)
                qputenv("TZ", zone);
            else
                qunsetenv("TZ");
            ::tzset();
        });
    }

    // The test-only faults: a history that does what the check must catch.
    bool fault(QStringView name)
    {
        // Only an exact match counts. This file uses "no-backup" and "damaged-removed", and each
        // one deliberately breaks the step that follows it so that step's own label must appear.
        return qEnvironmentVariable(faultVariable) == name;
    }

    void writePlain(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        // Truncate replaces any earlier content. A short write counts as a failure, and the
        // DodoError ends the run with this sentence as its FAIL line.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            throw DodoError(QStringLiteral("The check could not write %1.").arg(path));
    }

    void makeFolder(const QString& path)
    {
        QString error;
        // ensureFolder reports its reason through the pointer, and that reason is carried into the
        // thrown sentence.
        if (!Paths::ensureFolder(path, &error))
            throw DodoError(QStringLiteral("The check could not create %1: %2").arg(path, error));
    }

    void moveFolder(const QString& from, const QString& to)
    {
        if (!QDir().rename(from, to))
            throw DodoError(QStringLiteral("The check could not move %1 to %2.").arg(from, to));
    }

    bool hasTitle(const std::vector<MilestoneReceipt>& milestones, const QString& title)
    {
        return std::any_of(milestones.begin(), milestones.end(),
                           [&](const MilestoneReceipt& milestone) { return milestone.title == title; });
    }

    qsizetype countKind(const std::vector<SalesSummary>& delivered, SummaryPeriod period)
    {
        // Counts the deliveries of one period, so a repeated delivery raises the count. The
        // scheduler checks compare these counts before and after a refresh.
        return std::count_if(delivered.begin(), delivered.end(),
                             [&](const SalesSummary& summary) { return summary.period == period; });
    }

    // The amount the history counts for a sale: what was paid when known, else the
    // lines plus the tax paid, else the lines plus their estimated tax.
    Decimal countedAmount(const Order& order)
    {
        // Mirrors the history's precedence of amounts. The Dodo fixture has paidTotal 13.50, so
        // 13.50 is used. With only paidTax 1.50 the result would be 12 + 1.50. With neither, a
        // subtotal of 12 at a rate of 0.2 gives 12 + 2.4.
        if (order.paidTotal)
            return *order.paidTotal;
        if (order.paidTax)
            return order.subtotal() + *order.paidTax;
        return order.subtotal() + order.subtotal() * order.vatRate;
    }

    MilestoneReceipt demoMilestone()
    {
        MilestoneReceipt milestone;
        milestone.title = QStringLiteral("\u20AC1K EARNED");
        milestone.detail = QStringLiteral("A milestone.");
        // This milestone only feeds the summary picture. Its date follows the clock, so that
        // picture differs from one run to the next.
        milestone.date = Clock::now();
        milestone.sales = 20;
        milestone.revenue = Decimal(1176);
        milestone.currency = QStringLiteral("EUR");
        milestone.service = SalesSummary::currentService();
        return milestone;
    }

    // The same address feeds the privacy-mask checks and the email in the Dodo JSON fixture.
    const QString sampleCustomer = QStringLiteral("jane@gmail.com");

    Order dodoFixtureOrder(const QDateTime& date)
    {
        // The fixture's numbers agree with one another: one item line of 12, paidTax 1.50 and
        // paidTotal 13.50. Its number matches the payment_id in dodoFixtureJson. Its own service
        // ID and its USD currency make it a scope of its own in the per-scope summaries.
        Order order;
        order.project = QStringLiteral("Fixture service");
        order.customer = sampleCustomer;
        order.countryCode = QStringLiteral("US");
        order.number = QStringLiteral("pay_fixture");
        order.vatRate = Decimal(0);
        order.date = date;
        order.provider = QStringLiteral("Dodo Payments");
        order.items = { Order::Item { QStringLiteral("Plan"), 1, Decimal(12) } };
        order.motivation = QStringLiteral("Fixture");
        order.currency = QStringLiteral("USD");
        order.paidTotal = decimal("13.50");
        order.paidTax = decimal("1.50");
        order.taxEstimated = false;
        order.batchCount = 1;
        order.serviceID = QStringLiteral("fixture-service");
        order.isRefund = false;
        return order;
    }

    QByteArray dodoFixtureJson()
    {
        // total_amount is given in minor units: 1350 in USD is the 13.50 that step 5 expects. The
        // customer email is spliced in from sampleCustomer.
        return QByteArrayLiteral(
                   "{\"items\":[{\"payment_id\":\"pay_fixture\",\"created_at\":\"2026-10-04T12:00:00.123Z\","
                   "\"currency\":\"USD\",\"total_amount\":1350,\"status\":\"succeeded\",\"customer\":{"
                   "\"email\":\"")
            + sampleCustomer.toUtf8() + QByteArrayLiteral("\"}}]}");
    }

    void receiptSteps(SelfCheck::Run& run, const Order& base)
    {
        // These writes go to the application's own preferences. run() has already registered them
        // to be restored, so the user's receipt settings come back when the run ends.
        Defaults& standard = Defaults::standard();
        // Renders the receipt the way its create-image button does and leaves the picture.
        auto exportImage = [&run](ReceiptView& view, const QString& name) {
            // The callback captures the run by reference and the name by value. It is cleared
            // right after createPost, so only an image delivered during that call is written.
            view.onCreatePost = [&run, name](const QImage& image) {
                const QByteArray png = CheckReports::png(image);
                // An image that fails to encode adds "Export <name>" and writes nothing. The file
                // from an earlier run was already removed, so no stale picture takes its place.
                if (png.isEmpty()) {
                    run.fail(QStringLiteral("Export ") + name);
                    return;
                }
                // `name` must be one of imageNames(), so the file written here is also one that
                // clearOutputs removes at the start of the next run.
                CheckReports::writeTemp(imageFile(name), png);
            };
            view.createPost();
            view.onCreatePost = nullptr;
        };

        for (const QString& key : fullReceiptKeys())
            standard.set(key, true);
        standard.set(Keys::receiptStyle, QStringLiteral("Thermal"));
        standard.set(Keys::privacyMode, false);

        ReceiptView view(base);
        exportImage(view, QStringLiteral("thermal"));
        // The baseline height is taken with every field shown. The view is refreshed rather than
        // rebuilt below, so the later comparison measures the same receipt.
        const double fullHeight = view.paperHeight();

        standard.set(Keys::receiptStyle, QStringLiteral("Clean"));
        standard.set(Keys::privacyMode, true);
        view.refreshAppearance();

        run.check(ReceiptOptions::current().customerLabel(sampleCustomer) == QStringLiteral("j***@gmail.com"),
                  QStringLiteral("Customer privacy"));
        run.check(ReceiptOptions::current().amountLabel(QStringLiteral("\u20AC49.00")) == QStringLiteral("\u20AC**.**"),
                  QStringLiteral("Amount privacy"));
        run.check(ReceiptOptions::current().amountLabel(QStringLiteral("$29.00")) == QStringLiteral("$**.**"),
                  QStringLiteral("USD privacy preserves currency"));

        exportImage(view, QStringLiteral("clean-private"));
        // The summary and milestone views are built while privacy is on, so their pictures show
        // the masked versions their names promise.
        ReceiptView summaryView(SalesSummary::dummy(SummaryPeriod::monthly));
        exportImage(summaryView, QStringLiteral("private-summary"));
        ReceiptView milestoneView(demoMilestone());
        exportImage(milestoneView, QStringLiteral("private-milestone"));

        // The style stays Clean and privacy stays on. Only the listed fields change, so any height
        // difference comes from the hidden fields alone.
        for (const QString& key : minimalReceiptKeys())
            standard.set(key, false);
        view.refreshAppearance();
        // The test needs a strictly smaller height. If hiding the fields changed nothing, this
        // label is added.
        run.check(view.paperHeight() < fullHeight, QStringLiteral("Hidden fields reflow receipt"));
        exportImage(view, QStringLiteral("minimal"));
    }

    void historySteps(SelfCheck::Run& run, Defaults& suite, const QString& folder, const Order& base)
    {
        // t1 is midday local time. t2 is the local midnight that ends t1's day, a Sunday. t3 is
        // the local midnight that ends a month. All three are held in UTC, for example t2 is 22:00
        // UTC of t1's date.
        const QDateTime t1 = instant("2026-10-04T12:00:00+02:00");
        const QDateTime t2 = instant("2026-10-05T00:00:00+02:00");
        const QDateTime t3 = instant("2026-11-01T00:00:00+01:00");
        const QString service = SalesSummary::currentService();
        const QString euro = QStringLiteral("EUR");
        // Every subfolder lies inside the run's working folder, so it is removed together with
        // that folder when the run ends.
        auto sub = [&folder](const char* name) { return QDir(folder).filePath(QString::fromLatin1(name)); };
        // The file paths come from HistoryStorage itself, so the damage written in later steps
        // hits exactly the files the history reads.
        auto mainFile = [](const SalesHistory& history) { return HistoryStorage(history.directory()).mainFilePath(); };
        auto backupFile = [](const SalesHistory& history) {
            return HistoryStorage(history.directory()).backupFilePath();
        };

        // Each sale gets a fresh UUID number, so no two are treated as the same payment. Its paid
        // amounts are cleared, so the counted amount falls back to lines plus estimated tax, which
        // is 49 per sale as the totals below expect.
        auto sale = [&base](const QDateTime& date) {
            Order order = base;
            order.countryCode = QStringLiteral("SK");
            order.number = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            order.date = date;
            order.provider = QStringLiteral("Stripe");
            order.currency = QStringLiteral("EUR");
            order.paidTotal.reset();
            order.paidTax.reset();
            order.taxEstimated = false;
            order.batchCount = 1;
            order.serviceID.reset();
            order.customerIdentifier.reset();
            order.isRefund = false;
            return order;
        };
        auto record = [&sale](SalesHistory& history, const QDateTime& date) {
            // Returns the milestones that this one sale reached. Step 1 keeps them in order, one
            // entry per sale.
            return history.record(sale(date), true, std::nullopt, true);
        };
        auto daily = [&](const SalesHistory& history, const QDateTime& endingAt) {
            // The EUR summary for the current service over the day that ends at `endingAt`. No
            // summary is also a possible result.
            return history.summary(SummaryPeriod::daily, endingAt, service, euro, std::nullopt, true);
        };

        // 1. Milestones.
        SalesHistory h1(suite, folder);
        std::vector<std::vector<MilestoneReceipt>> reached;
        // Seconds 0 to 20 give 21 sales, all on t1's day, so reached[n-1] holds the milestones of
        // the nth sale.
        for (int second = 0; second <= 20; ++second)
            reached.push_back(record(h1, t1.addSecs(second)));
        for (const QString& label : milestoneFailures(reached))
            run.fail(label);

        // 2. Summary totals.
        if (const std::optional<SalesSummary> summary = daily(h1, t2)) {
            // The test expects 21 × 49 = 1029.00. The chart bars are doubles, so their sum is only
            // held to within 0.01 of that amount.
            run.check(summary->sales == 21, QStringLiteral("Summary count"));
            run.check(summary->revenue == decimal("1029.00"), QStringLiteral("Summary amount"));
            double bars = 0;
            for (double bar : summary->bars())
                bars += bar;
            run.check(std::abs(bars - 1029) < 0.01, QStringLiteral("Chart uses recorded sales"));
        } else {
            run.fail(QStringLiteral("Summary missing"));
        }

        // 3. Scheduler.
        {
            std::vector<SalesSummary> delivered;
            // Delivered summaries are collected by reference, and milestones are ignored. The
            // scheduler is stopped before `delivered` goes out of scope.
            SummaryScheduler scheduler(
                h1, suite, [&delivered](const SalesSummary& summary) { delivered.push_back(summary); },
                [](const MilestoneReceipt&) {});
            // A refresh at midday delivers nothing. The one at t2 ends a Sunday, so exactly a
            // daily and a weekly summary are expected, and any other kind fails the set
            // comparison.
            scheduler.refresh(t1);
            scheduler.refresh(t2);
            QSet<SummaryPeriod> kinds;
            for (const SalesSummary& summary : delivered)
                kinds.insert(summary.period);
            run.check(kinds == QSet<SummaryPeriod> { SummaryPeriod::daily, SummaryPeriod::weekly },
                      QStringLiteral("End of Sunday scheduling"));
            scheduler.refresh(t2.addSecs(10));
            // Ten seconds later the same day and week must not be delivered again, so the total
            // must stay at the two from t2.
            run.check(delivered.size() == 2, QStringLiteral("No repeated scheduled summaries"));
            // t3 also ends a day, so a daily summary may arrive as well. Only the monthly count is
            // checked, and it must stay at one after the second refresh.
            scheduler.refresh(t3);
            run.check(countKind(delivered, SummaryPeriod::monthly) == 1,
                      QStringLiteral("Last day of month scheduling"));
            scheduler.refresh(t3.addSecs(10));
            run.check(countKind(delivered, SummaryPeriod::monthly) == 1, QStringLiteral("Monthly deduplication"));
            // With daily summaries off, a sale in the new day followed by a refresh a day later
            // must leave the daily count as it was. The scheduler reads the setting from this
            // suite.
            suite.set(Keys::dailySummary, false);
            record(h1, t3.addSecs(3600));
            const qsizetype dailyBefore = countKind(delivered, SummaryPeriod::daily);
            scheduler.refresh(t3.addSecs(86400));
            run.check(countKind(delivered, SummaryPeriod::daily) == dailyBefore,
                      QStringLiteral("Disabled daily summary stays silent"));
            scheduler.stop();
        }

        // 4. Half-open boundary: a sale at the very end of a day belongs to the next.
        record(h1, t2);
        {
            // After this, h1 holds 23 sales: the 21, one from step 3 and this one. The day ending
            // at t2 must still count 21, so its end is exclusive.
            const std::optional<SalesSummary> summary = daily(h1, t2);
            run.check(summary && summary->sales == 21, QStringLiteral("Half-open summary boundary"));
        }

        // 5. Currency conversion.
        run.check(CurrencyAmount::major(1350, QStringLiteral("USD")) == decimal("13.50"),
                  QStringLiteral("Dodo USD minor units"));
        // 1350 minor units come out as 1350 in a currency without decimals, and as 1.350 in a
        // currency with three.
        run.check(CurrencyAmount::major(1350, QStringLiteral("JPY")) == Decimal(1350),
                  QStringLiteral("Dodo zero-decimal currency"));
        run.check(CurrencyAmount::major(1350, QStringLiteral("KWD")) == decimal("1.350"),
                  QStringLiteral("Dodo three-decimal currency"));

        // 6. Dodo decoding.
        try {
            // A successful parse with the wrong content and a thrown parse error fail under
            // different labels, so the report tells them apart.
            const auto page = DodoReply<DodoPaged<DodoPayment>>::fromJson(JsonValue::parse(dodoFixtureJson())).record;
            run.check(!page.items.empty() && page.items.front().paymentId == QStringLiteral("pay_fixture")
                          && page.items.front().date().has_value(),
                      QStringLiteral("Dodo API decoding"));
        } catch (const std::exception&) {
            run.fail(QStringLiteral("Dodo list decoding"));
        }

        // 7. Dodo deduplication.
        const Order fixture = dodoFixtureOrder(t1);
        // Both calls use the same import key "fixture", so the second must add nothing and the
        // count rises by exactly one.
        const size_t beforeFixture = h1.sales().size();
        h1.record(fixture, false, QStringLiteral("fixture"), false);
        h1.record(fixture, false, QStringLiteral("fixture"), false);
        run.check(h1.sales().size() == beforeFixture + 1, QStringLiteral("Dodo persistent payment deduplication"));

        // 8. Authoritative total.
        run.check(countedAmount(fixture) == decimal("13.50") && fixture.subtotal() == Decimal(12),
                  QStringLiteral("Dodo authoritative tax and total"));

        // 9. Separate scopes.
        {
            // h1's day ending at t2 holds two scopes: the Stripe sales in EUR for the current
            // service, and the fixture in USD for its own service. The fixture scope must show
            // 12.00, its lines without the 1.50 tax.
            const std::vector<SalesSummary> scopes = h1.summaries(SummaryPeriod::daily, t2);
            run.check(scopes.size() == 2, QStringLiteral("Separate service and currency summaries"));
            const auto live = std::find_if(scopes.begin(), scopes.end(), [](const SalesSummary& summary) {
                return summary.serviceID == QStringLiteral("fixture-service");
            });
            run.check(live != scopes.end() && live->revenue == decimal("12.00"),
                      QStringLiteral("Live currency summary"));
        }

        // 10. Restart.
        {
            // A second history on the same suite and folder reloads from storage. It must hold as
            // many sales as h1 and still know the import key. A new sale must not award the
            // first-sale milestone again.
            SalesHistory h2(suite, folder);
            run.check(h2.sales().size() == h1.sales().size() && h2.hasImported(QStringLiteral("fixture")),
                      QStringLiteral("History survives restart and retains imported IDs"));
            run.check(!hasTitle(record(h2, t2), QStringLiteral("FIRST SALE")),
                      QStringLiteral("Milestones survive restart"));
        }

        // 11. Legacy migration.
        JsonValue legacy = JsonValue::array();
        // The legacy array is built from h1's 23 sales held in memory. The sale that h2 added is
        // not among them, so h3 is compared with h1.
        for (const RecordedSale& recorded : h1.sales())
            legacy.append(recorded.toJson());
        suite.setData(HistoryStorage::legacySalesKey, legacy.toJson());
        const QString migration = sub("migration");
        SalesHistory h3(suite, migration);
        // This fault removes the backup that the migration made, so "Migration creates backup"
        // must fail.
        if (fault(u"no-backup"))
            QFile::remove(backupFile(h3));
        run.check(h3.sales().size() == h1.sales().size() && h3.hasImported(QStringLiteral("fixture")),
                  QStringLiteral("Legacy migration"));
        const bool backedUp = QFileInfo::exists(backupFile(h3));
        run.check(backedUp, QStringLiteral("Migration creates backup"));
        // Without a backup there is nothing to recover from: the recovery steps
        // then fail under their own labels.
        std::optional<size_t> backupCount;
        if (backedUp) {
            try {
                // A DodoError passes through unchanged. Any other error is wrapped so the run ends
                // with a sentence that names the backup.
                backupCount = HistoryStorage(h3.directory()).read(backupFile(h3)).sales.size();
            } catch (const DodoError&) {
                throw;
            } catch (const std::exception& error) {
                throw DodoError(QStringLiteral("The migration backup could not be read: ")
                                + QString::fromUtf8(error.what()));
            }
        }

        // 12. Backup recovery.
        writePlain(mainFile(h3), QByteArrayLiteral("damaged history"));
        {
            // The main file now holds plain text, so opening the history must fall back to the
            // backup's sales and report a storage message.
            SalesHistory h4(suite, migration);
            run.check(h4.sales().size() == backupCount && h4.storageMessage().has_value(),
                      QStringLiteral("Backup recovery is visible"));
        }
        const QDir migrationDir(migration);
        if (!migrationDir.exists())
            throw DodoError(QStringLiteral("The check could not list %1.").arg(migration));
        // Hidden and system entries are listed too, so a renamed corrupt copy counts even when the
        // name given to it hides it.
        const QStringList names = migrationDir.entryList(QDir::Files | QDir::Hidden | QDir::System);
        run.check(std::any_of(names.begin(), names.end(),
                              [](const QString& name) { return name.startsWith(HistoryStorage::corruptPrefix); }),
                  QStringLiteral("Corrupt primary is preserved"));
        {
            // A further restart must keep the recovered count.
            SalesHistory h5(suite, migration);
            run.check(h5.sales().size() == backupCount, QStringLiteral("Recovered history survives another restart"));
        }

        // 13. Unrecoverable history.
        writePlain(mainFile(h3), QByteArrayLiteral("bad primary"));
        // Both the main file and the backup are now unreadable, so there is nothing to recover
        // from.
        writePlain(backupFile(h3), QByteArrayLiteral("bad backup"));
        {
            SalesHistory h6(suite, migration);
            run.check(h6.storageMessage().has_value(), QStringLiteral("Unrecoverable history reports an error"));
            bool refused = false;
            try {
                // Recording must throw here. The next checks also require that memory stays empty
                // and that the damaged file keeps its exact bytes.
                record(h6, t2);
            } catch (const std::exception&) {
                refused = true;
            }
            run.check(refused, QStringLiteral("Damaged history accepted new sales"));
            run.check(h6.sales().empty(), QStringLiteral("Blocked writes do not change memory"));
            // This fault deletes the damaged file so that the "not overwritten" label must appear.
            if (fault(u"damaged-removed"))
                QFile::remove(mainFile(h6));
            // A main file gone or unreadable fails this label too.
            run.check(Paths::readFile(mainFile(h6)) == QByteArrayLiteral("bad primary"),
                      QStringLiteral("Damaged history is not overwritten"));
        }

        // 14. Future version.
        {
            const QString future = sub("future");
            const QByteArray futureText = QByteArrayLiteral("{\"version\":3,\"sales\":[],\"delivered\":[]}");
            // h7 is opened before the folder exists and is only used to learn the main file's
            // path. h8 then opens the hand-written file, which must be refused with a message and
            // must not be rewritten.
            SalesHistory h7(suite, future);
            makeFolder(future);
            writePlain(mainFile(h7), futureText);
            SalesHistory h8(suite, future);
            run.check(h8.storageMessage().has_value(), QStringLiteral("Future storage version is protected"));
            run.check(Paths::readFile(mainFile(h8)) == futureText, QStringLiteral("Future version is not downgraded"));
        }

        // 15. Write failure: a plain file where the history's folder should be.
        {
            const QString writeFailure = sub("write-failure");
            const QString saved = sub("write-failure-saved");
            // The history opens a real folder, which is then moved aside and replaced by a plain
            // file of the same name, so the history's next write cannot reach its folder.
            makeFolder(writeFailure);
            SalesHistory h9(suite, writeFailure);
            moveFolder(writeFailure, saved);
            writePlain(writeFailure, QByteArrayLiteral("blocks directory creation"));
            const size_t before = h9.sales().size();
            const QString key = QStringLiteral("retry-after-failure");
            bool failed = false;
            try {
                // The failed record must throw, leave the sales and import keys unchanged and set
                // a storage message, so the same key can be tried again.
                h9.record(fixture, false, key, true);
            } catch (const std::exception&) {
                failed = true;
            }
            run.check(failed, QStringLiteral("Write failure was swallowed"));
            run.check(h9.sales().size() == before && !h9.hasImported(key) && h9.storageMessage().has_value(),
                      QStringLiteral("Failed write rolls back and can be retried"));
            // The folder cannot be moved back while the blocking file remains, so a failed removal
            // ends the run.
            if (!QFile::remove(writeFailure))
                throw DodoError(QStringLiteral("The check could not remove %1.").arg(writeFailure));
            moveFolder(saved, writeFailure);
            // The retry uses the same key. A fresh history h10 must see it on disk, and h9's error
            // message must be cleared.
            h9.record(fixture, false, key, true);
            SalesHistory h10(suite, writeFailure);
            run.check(h10.hasImported(key), QStringLiteral("Retry persists payment after write failure"));
            run.check(!h9.storageMessage().has_value(), QStringLiteral("Successful retry clears write error"));
        }

        // 16. Invalid legacy data.
        {
            // A legacy value that is not valid JSON, opened in a fresh folder, must produce a
            // message and no main file. The key is removed afterwards so later histories do not
            // try to import it.
            suite.setData(HistoryStorage::legacySalesKey, QByteArrayLiteral("invalid legacy JSON"));
            const QString badLegacy = sub("bad-legacy");
            SalesHistory h11(suite, badLegacy);
            run.check(h11.storageMessage().has_value() && !QFileInfo::exists(mainFile(h11)),
                      QStringLiteral("Invalid legacy data is reported without creating an empty history"));
            suite.remove(HistoryStorage::legacySalesKey);
        }

        // 17. Best day, remembered across a restart.
        {
            const QString persistent = sub("persistent-milestone");
            SalesHistory h12(suite, persistent);
            record(h12, t1);
            // One sale falls on t1's day and two on the day after t2. The summary ending a day
            // after t2 covers the latter day with its two sales.
            record(h12, t2.addSecs(3600));
            record(h12, t2.addSecs(7200));
            const QDateTime end = t2.addSecs(86400);
            if (const std::optional<SalesSummary> summary = daily(h12, end)) {
                // The first query awards the best day. A new history on the same folder must
                // return nothing for the same summary, so the delivery was stored.
                run.check(h12.bestMilestone(SummaryPeriod::daily, *summary, end).has_value(),
                          QStringLiteral("Best day is awarded"));
                SalesHistory h13(suite, persistent);
                run.check(!h13.bestMilestone(SummaryPeriod::daily, *summary, end).has_value(),
                          QStringLiteral("Best-day delivery survives restart"));
            } else {
                run.fail(QStringLiteral("Best-day fixture missing"));
            }
        }

        // 18. Wake: a day that ended while asleep is summarised once on waking.
        {
            SalesHistory h14(suite, sub("wake"));
            const QTimeZone zone = QTimeZone::systemTimeZone();
            // These steps follow the real clock. The sale is placed an hour into yesterday, and
            // the refresh two hours in, so yesterday has not ended at the time of that refresh.
            const QDate today = Clock::now().toTimeZone(zone).date();
            const QDateTime yesterday = today.addDays(-1).startOfDay(zone).toUTC();
            record(h14, yesterday.addSecs(3600));
            // Step 3 switched daily summaries off in this suite, so they are switched back on
            // here.
            suite.set(Keys::dailySummary, true);
            std::vector<SalesSummary> delivered;
            // A wake source of the run's own: nothing outside the run hears it.
            SystemWake wake { QDBusConnection(QString()) };
            SummaryScheduler scheduler(
                h14, suite, [&delivered](const SalesSummary& summary) { delivered.push_back(summary); },
                [](const MilestoneReceipt&) {}, &wake);
            scheduler.refresh(yesterday.addSecs(7200));
            // The wake signal must deliver yesterday's summary exactly once. The second wake must
            // add nothing.
            Q_EMIT wake.woke();
            run.check(countKind(delivered, SummaryPeriod::daily) == 1,
                      QStringLiteral("Wake notification catches completed day"));
            Q_EMIT wake.woke();
            run.check(countKind(delivered, SummaryPeriod::daily) == 1,
                      QStringLiteral("Repeated wake does not duplicate summary"));
            scheduler.stop();
        }
    }

} // namespace

QStringList milestoneFailures(const std::vector<std::vector<MilestoneReceipt>>& reached)
{
    // Shared empty result for sale numbers outside the recorded range, so a short input produces
    // failure labels instead of an out-of-range read.
    static const std::vector<MilestoneReceipt> none;
    // What the nth sale (from 1) brought.
    const auto sale = [&](size_t n) -> const std::vector<MilestoneReceipt>& {
        return n >= 1 && n <= reached.size() ? reached[n - 1] : none;
    };
    // How often `title` came with the sales after the first.
    const auto later = [&](const QString& title) {
        qsizetype count = 0;
        // Counting starts at the second sale. For example, "10 SALES" must appear once among sales
        // 2 to N and must be in sale 10's own list.
        for (size_t n = 2; n <= reached.size(); ++n) {
            count += std::count_if(sale(n).begin(), sale(n).end(),
                                   [&](const MilestoneReceipt& milestone) { return milestone.title == title; });
        }
        return count;
    };
    const QString tenSales = QStringLiteral("10 SALES");
    const QString thousand = QStringLiteral("\u20AC1K EARNED");

    QStringList failures;
    if (!hasTitle(sale(1), QStringLiteral("FIRST SALE")))
        failures.append(QStringLiteral("First sale milestone"));
    // Once, and with the tenth sale itself.
    if (later(tenSales) != 1 || !hasTitle(sale(10), tenSales))
        failures.append(QStringLiteral("10 sales emitted once"));
    // Twenty sales of 49 make 980: the twenty-first passes 1000.
    if (later(thousand) != 1 || !hasTitle(sale(21), thousand))
        failures.append(QStringLiteral("Revenue threshold"));
    return failures;
}

// These names must match the ones receiptSteps exports, because the suite's outputs list is built
// from them and cleared before each run.
const QStringList& imageNames()
{
    static const QStringList names { QStringLiteral("thermal"), QStringLiteral("clean-private"),
                                     QStringLiteral("private-summary"), QStringLiteral("private-milestone"),
                                     QStringLiteral("minimal") };
    return names;
}

QString imageFile(const QString& name)
{
    // Each name gets a fixed prefix and a ".png" suffix, giving the bare file name inside the temp
    // folder.
    return QStringLiteral("vantrel-") + name + QStringLiteral(".png");
}

const SelfCheck::Suite& suite()
{
    // Built once on first use. With the ", " separator, two failures read as "FAIL: A, B".
    static const SelfCheck::Suite suite = [] {
        SelfCheck::Suite s;
        s.reportFile = reportFile;
        s.passSentence = passSentence;
        s.separator = QStringLiteral(", ");
        for (const QString& name : imageNames())
            s.outputs.append(imageFile(name));
        return s;
    }();
    return suite;
}

const QStringList& savedKeys()
{
    // Every key that receiptSteps sets, plus the receipt position, is put back when the run ends.
    static const QStringList keys { Keys::receiptStyle,   Keys::receiptPosition, Keys::showProduct,  Keys::showAmount,
                                    Keys::showCountry,    Keys::showDate,        Keys::showCustomer, Keys::showProvider,
                                    Keys::printAnimation, Keys::privacyMode };
    return keys;
}

QString run()
{
    // The order of these calls matters. The restore is registered before the receipt steps touch
    // the standard preferences. The zone is pinned before any fixture date is read. The throw-away
    // suite's name then names the working folder, and the milestone and summary switches are
    // turned on because the scheduler and history read them from that suite.
    return SelfCheck::run(suite(), [](SelfCheck::Run& run) {
        run.restoreAtExit(Defaults::standard(), savedKeys());
        pinTimeZone(run);
        const Order base = Order::dummy(QStringLiteral("Stripe"));
        receiptSteps(run, base);

        Defaults& suite = run.throwAwaySuite(suitePrefix);
        suite.set(Keys::milestoneReceipts, true);
        suite.set(Keys::dailySummary, true);
        suite.set(Keys::weeklySummary, true);
        suite.set(Keys::monthlySummary, true);
        historySteps(run, suite, run.workingFolder(run.suiteName()), base);
    });
}

} // namespace SettingsChecks
