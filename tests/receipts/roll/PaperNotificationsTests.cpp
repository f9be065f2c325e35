/*
 * Tests the queue that holds receipt notifications (sales, sales summaries and milestones),
 * decides when each may print, merges bursts of sales into one receipt and mirrors the pending
 * list to a JSON file with a backup beside it. The QueueTest fixture builds each queue over a
 * temporary preferences file and a pinned clock. Its delivery callback records each entry and
 * raises the visible count, so the visible limit reacts to deliveries made earlier in the same
 * flush. Without timers nothing is released except by flush or an immediate enqueue, so each test
 * steps the queue by hand. The file tests plant damaged, newer, missing or stray files, then check
 * which files remain, what storageMessage reports and whether the queue stays writable.
 */
#include "core/Clock.h"
#include "core/Defaults.h"
#include "core/Json.h"
#include "ledger/Preferences.h"
#include "receipts/roll/PaperNotifications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "InterruptedWrite.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Fixed instant in UTC. Clock is pinned to it in SetUp, and every sale's date is an offset in
// seconds from it, so burst windows can be read straight off those offsets.
const QDateTime base(QDate(2025, 3, 14), QTime(12, 0), Qt::UTC);

// Dereferences the parsed value without checking it, so callers pass only literals the parser
// accepts.
Decimal dec(const char* text)
{
    return *Decimal::fromString(text);
}

// Every sale from here has the same project, currency, provider, serviceID, refund flag and paid
// total, so any two of them can merge; the burst cases change one field with `with` to keep a pair
// apart.
Order sale(const QString& number, int seconds = 0)
{
    Order order;
    order.project = QStringLiteral("Shop");
    order.customer = QStringLiteral("ana@example.com");
    order.countryCode = QStringLiteral("SK");
    order.number = number;
    order.vatRate = dec("0.2");
    // The seconds argument places the sale relative to base; the burst cases depend on these
    // offsets.
    order.date = base.addSecs(seconds);
    order.provider = QStringLiteral("Stripe");
    // One item of 10 at a VAT rate of 0.2 gives 10 + 2 = 12, which matches the paid total and paid
    // tax set below.
    order.items = { Order::Item { QStringLiteral("Pro"), 1, dec("10") } };
    order.motivation = QStringLiteral("Keep shipping. Keep growing.");
    order.currency = QStringLiteral("EUR");
    order.paidTotal = dec("12");
    order.paidTax = dec("2");
    order.serviceID = QStringLiteral("acct_1");
    return order;
}

// The service name is the only field the helpers below read back, as the "S:" label, so it is what
// tells summaries apart in the expected lists.
SalesSummary summary(const QString& service)
{
    SalesSummary value;
    value.period = SummaryPeriod::daily;
    value.date = base;
    value.sales = 3;
    value.revenue = dec("30");
    value.users = 2;
    value.growth = { 0, 0, 0, 0 };
    value.service = service;
    value.currency = QStringLiteral("EUR");
    value.providers = { QStringLiteral("Stripe") };
    return value;
}

// Milestones are told apart only by their title, which the labels show as "M:<title>".
MilestoneReceipt milestone(const QString& title)
{
    MilestoneReceipt value;
    value.title = title;
    value.detail = QStringLiteral("Your first customer.");
    value.date = base;
    value.sales = 1;
    value.revenue = dec("12");
    value.currency = QStringLiteral("EUR");
    value.service = QStringLiteral("Shop");
    return value;
}

// A short label per entry: the sale's number, "S:<service>" or "M:<title>".
QString label(const ReceiptNotification& entry)
{
    // Tried in this order: a sale, then a summary. Any other entry is taken to be a milestone, so
    // an entry of none of the three kinds would dereference null.
    if (const Order* order = entry.order())
        return order->number;
    if (const SalesSummary* value = entry.salesSummary())
        return QStringLiteral("S:") + value->service;
    return QStringLiteral("M:") + entry.milestoneReceipt()->title;
}

// Keeps the order of the entries, so comparing these lists also checks the delivery order.
QStringList labels(const std::vector<ReceiptNotification>& entries)
{
    QStringList out;
    for (const ReceiptNotification& entry : entries)
        out << label(entry);
    return out;
}

// An unreadable file yields a marker instead of an empty list, so it cannot pass for an empty
// queue. A document that fails to decode throws JsonError and fails the test.
QStringList fileLabels(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { QStringLiteral("<unreadable>") };
    return labels(PendingSnapshot::decode(file.readAll()).notifications);
}

// Each queue in a test is built over the same temporary folder, so a second queue made with
// storage() reads what the first one saved, which stands in for a restart.
class QueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TilloryPreferences::registerDefaults();
        // A per-test preferences file, so values set by one test do not leak into the next.
        // GatesPauseQuietHoursAndVisibleLimit replaces it for each case.
        defaults = std::make_unique<Defaults>(dir.filePath(QStringLiteral("prefs.conf")));
        // Pins Clock to base so that time-dependent decisions inside the queue see a known
        // instant.
        Clock::setNowForTesting([] { return base; });
    }
    // Clears the override so that later tests see the real clock again.
    void TearDown() override { Clock::setNowForTesting({}); }

    // Starts out missing along with its folder. FirstLaunchWritesBackupThenFile shows that the
    // first save creates both.
    QString storage() const { return dir.filePath(QStringLiteral("Coinpost/pending-receipts.json")); }

    // A null path means the queue keeps no file, as in CheckModeTouchesNoDisk. With timers off,
    // entries that are not immediate wait for an explicit flush. The third argument reports how
    // many receipts are shown now; the fourth receives each delivered entry.
    std::unique_ptr<PaperNotifications> make(std::optional<QString> path = std::nullopt, bool timers = false)
    {
        return std::make_unique<PaperNotifications>(
            *defaults, path, timers, [this] { return visible; },
            [this](const ReceiptNotification& entry) {
                // Raising the count at each delivery makes the visible limit apply within one
                // flush. For example, with the limit at five and four shown, the first delivery
                // brings the count to five and stops the rest.
                delivered.push_back(entry);
                ++visible;
                // A hook for tests that check the file at the moment of delivery, or that make
                // delivery throw.
                if (onDeliver)
                    onDeliver(entry);
            });
    }

    // An ASSERT inside this void helper returns only from the helper, so the calling test goes on
    // after a failed open.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        // Creates the folder first, so tests can plant files before any queue has saved.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A version 1 snapshot, the same form the queue writes, used to plant valid files.
    static QByteArray document(const std::vector<ReceiptNotification>& entries)
    {
        return PendingSnapshot { 1, entries }.encode();
    }
    // Damaged files the queue sets aside under a "corrupt-" suffix. The tests count them to tell a
    // restore from a refusal to load.
    QStringList corruptCopies() const
    {
        return QDir(QFileInfo(storage()).absolutePath())
            .entryList({ QStringLiteral("pending-receipts.json.corrupt-*") }, QDir::Files);
    }

    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
    // What the queue's visible-count callback returns; tests set it to simulate receipts already
    // on screen.
    int visible = 0;
    std::vector<ReceiptNotification> delivered;
    // When set, this runs after the entry is recorded and the count raised.
    std::function<void(const ReceiptNotification&)> onDeliver;
};

// MARK: Delivery gates

struct GateCase {
    // Shown through SCOPED_TRACE so a failing case can be identified.
    const char* name;
    // Applied after pause is lifted, so a case can pause again or change quiet hours or the limit.
    std::function<void(Defaults&)> prefs;
    // The visible count before the flush, which the limit is checked against.
    int visibleBefore;
    QTime at; // local time of the flush
    // How many of the three queued entries (sale, summary, milestone) should print. The rest must
    // stay pending.
    int expectDelivered;
};

// The cases pin down the gates. The default limit of five lets all three print. Quiet hours 22 to
// 8 silence 22:00 through 07:59 and allow 08:00 and 21:59. Equal start and end hours count as
// silent all day. The limit is held between 1 and 20: 0 and -3 allow one, and 25 acts as 20, so 19
// shown allows one and 20 shown allows none.
TEST_F(QueueTest, GatesPauseQuietHoursAndVisibleLimit)
{
    const std::vector<GateCase> cases {
        { "defaults deliver up to five", [](Defaults&) {}, 0, QTime(12, 0), 3 },
        { "paused", [](Defaults& d) { d.set(TilloryPreferences::pauseReceipts, true); }, 0, QTime(12, 0), 0 },
        { "quiet 22-8 at 23:30", [](Defaults& d) { d.set(TilloryPreferences::quietHours, true); }, 0, QTime(23, 30),
          0 },
        { "quiet 22-8 at 22:00", [](Defaults& d) { d.set(TilloryPreferences::quietHours, true); }, 0, QTime(22, 0), 0 },
        { "quiet 22-8 at 07:59", [](Defaults& d) { d.set(TilloryPreferences::quietHours, true); }, 0, QTime(7, 59), 0 },
        { "quiet 22-8 at 08:00", [](Defaults& d) { d.set(TilloryPreferences::quietHours, true); }, 0, QTime(8, 0), 3 },
        { "quiet 22-8 at 21:59", [](Defaults& d) { d.set(TilloryPreferences::quietHours, true); }, 0, QTime(21, 59),
          3 },
        { "quiet hours off at 23:30", [](Defaults&) {}, 0, QTime(23, 30), 3 },
        { "quiet start equals end",
          [](Defaults& d) {
              d.set(TilloryPreferences::quietHours, true);
              d.set(TilloryPreferences::quietStartHour, 9);
              d.set(TilloryPreferences::quietEndHour, 9);
          },
          0, QTime(15, 0), 0 },
        { "limit 0 counts as 1", [](Defaults& d) { d.set(TilloryPreferences::maxVisibleReceipts, 0); }, 0, QTime(12, 0),
          1 },
        { "limit -3 counts as 1", [](Defaults& d) { d.set(TilloryPreferences::maxVisibleReceipts, -3); }, 0,
          QTime(12, 0), 1 },
        { "limit 25 counts as 20 (19 shown)", [](Defaults& d) { d.set(TilloryPreferences::maxVisibleReceipts, 25); },
          19, QTime(12, 0), 1 },
        { "limit 25 counts as 20 (20 shown)", [](Defaults& d) { d.set(TilloryPreferences::maxVisibleReceipts, 25); },
          20, QTime(12, 0), 0 },
        { "five shown, limit five", [](Defaults&) {}, 5, QTime(12, 0), 0 },
        { "four shown, limit five", [](Defaults&) {}, 4, QTime(12, 0), 1 },
    };
    // Each case gets fresh preferences and a fresh queue, so no state from an earlier case affects
    // the counts.
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        defaults = std::make_unique<Defaults>(caseDir.filePath(QStringLiteral("prefs.conf")));
        // Grouping off, so the sale is never held back in a burst and only the gates decide what
        // prints.
        defaults->set(TilloryPreferences::groupSales, false);
        // Entries queue up while paused; the gates are judged at the flush.
        defaults->set(TilloryPreferences::pauseReceipts, true);
        // delivered and visible are shared with the fixture, so they are reset for each case.
        delivered.clear();
        visible = c.visibleBefore;
        auto queue = make();
        // Passing true asks for immediate printing, but while paused the entry still only queues,
        // as the assertion below checks.
        queue->enqueue(ReceiptNotification::sale(sale("#1")), true);
        queue->enqueue(ReceiptNotification::summary(summary("A")), true);
        queue->enqueue(ReceiptNotification::milestone(milestone("FIRST SALE")), true);
        ASSERT_TRUE(delivered.empty());
        // Pause is lifted before the case's own preferences are applied, so the "paused" case sets
        // it back on.
        defaults->set(TilloryPreferences::pauseReceipts, false);
        c.prefs(*defaults);
        // Quiet hours are judged on a local-time flush moment built on base's date, not on the
        // pinned clock.
        queue->flush(QDateTime(base.date(), c.at, Qt::LocalTime));
        EXPECT_EQ(static_cast<int>(delivered.size()), c.expectDelivered);
        // Whatever did not print stays queued, so delivered and pending always add up to three.
        EXPECT_EQ(queue->pendingCount(), 3 - c.expectDelivered);
        // Oldest first.
        const QStringList order { QStringLiteral("#1"), QStringLiteral("S:A"), QStringLiteral("M:FIRST SALE") };
        // The first n labels of the enqueue order: gates cut off a tail and never skip an entry.
        EXPECT_EQ(labels(delivered), order.mid(0, c.expectDelivered));
    }
}

// Entries queued while paused stay in order and a single flush releases all four, within the
// default limit of five.
TEST_F(QueueTest, PausedEntriesPrintOldestFirstOnceResumed)
{
    defaults->set(TilloryPreferences::pauseReceipts, true);
    auto queue = make();
    for (int i = 1; i <= 4; ++i)
        queue->enqueue(ReceiptNotification::milestone(milestone(QStringLiteral("M%1").arg(i))), true);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(queue->pendingCount(), 4);
    defaults->set(TilloryPreferences::pauseReceipts, false);
    queue->flush(base);
    EXPECT_EQ(labels(delivered), (QStringList { "M:M1", "M:M2", "M:M3", "M:M4" }));
    EXPECT_EQ(queue->pendingCount(), 0);
}

// With nothing queued a flush performs no save, so neither the queue file nor its backup appears.
TEST_F(QueueTest, EmptyQueueFlushTouchesNothing)
{
    auto queue = make(storage());
    queue->flush(base);
    EXPECT_TRUE(delivered.empty());
    EXPECT_FALSE(QFileInfo::exists(storage()));
    EXPECT_FALSE(QFileInfo::exists(queue->backupPath()));
}

// MARK: Bursts

struct BurstCase {
    // Shown through SCOPED_TRACE so a failing case can be identified.
    const char* name;
    std::vector<ReceiptNotification> entries;
    // A merged burst shows as "N new sales" or "N refunds". Other entries show as their own
    // labels.
    QStringList expected; // labels of what prints, in order
};

// Short wrapper so the case table stays readable.
ReceiptNotification S(Order order)
{
    return ReceiptNotification::sale(std::move(order));
}

// Takes the order by value, so the base sale is left unchanged and each case gets its own modified
// copy.
template <typename Change>
Order with(Order order, Change change)
{
    change(order);
    return order;
}

// The cases fix the merge rule. Sales within 30 seconds of the burst's first sale, before or after
// it, merge. The window does not chain: at 0, 20 and 40 seconds only the first two are within 30
// of the first. Merging also needs equal serviceID (both absent counts as equal), project,
// currency, provider and refund flag, and a paid total on both or neither. A merged burst prints
// where its first sale stood, and other entries keep their places.
TEST_F(QueueTest, BurstGroupingRules)
{
    const std::vector<BurstCase> cases {
        { "0, 10 and 25 seconds merge", { S(sale("a", 0)), S(sale("b", 10)), S(sale("c", 25)) }, { "3 new sales" } },
        { "+30 s joins", { S(sale("a", 0)), S(sale("b", 30)) }, { "2 new sales" } },
        { "+31 s does not", { S(sale("a", 0)), S(sale("b", 31)) }, { "a", "b" } },
        { "-30 s joins too", { S(sale("a", 30)), S(sale("b", 0)) }, { "2 new sales" } },
        { "the window does not chain",
          { S(sale("a", 0)), S(sale("b", 20)), S(sale("c", 40)) },
          { "2 new sales", "c" } },
        { "other serviceID",
          { S(sale("a")), S(with(sale("b"), [](Order& o) { o.serviceID = QStringLiteral("acct_2"); })) },
          { "a", "b" } },
        { "one serviceID absent",
          { S(sale("a")), S(with(sale("b"), [](Order& o) { o.serviceID.reset(); })) },
          { "a", "b" } },
        { "both serviceIDs absent",
          { S(with(sale("a"), [](Order& o) { o.serviceID.reset(); })),
            S(with(sale("b"), [](Order& o) { o.serviceID.reset(); })) },
          { "2 new sales" } },
        { "other project",
          { S(sale("a")), S(with(sale("b"), [](Order& o) { o.project = QStringLiteral("Other"); })) },
          { "a", "b" } },
        { "other currency",
          { S(sale("a")), S(with(sale("b"), [](Order& o) { o.currency = QStringLiteral("USD"); })) },
          { "a", "b" } },
        { "other provider",
          { S(sale("a")), S(with(sale("b"), [](Order& o) { o.provider = QStringLiteral("Polar"); })) },
          { "a", "b" } },
        { "refund and sale", { S(sale("a")), S(with(sale("b"), [](Order& o) { o.isRefund = true; })) }, { "a", "b" } },
        { "two refunds",
          { S(with(sale("a"), [](Order& o) { o.isRefund = true; })),
            S(with(sale("b"), [](Order& o) { o.isRefund = true; })) },
          { "2 refunds" } },
        { "paid total in one only",
          { S(sale("a")), S(with(sale("b"), [](Order& o) { o.paidTotal.reset(); })) },
          { "a", "b" } },
        { "summary between sales keeps its place",
          { S(sale("a", 0)), ReceiptNotification::summary(summary("X")), S(sale("b", 5)),
            ReceiptNotification::milestone(milestone("FIRST SALE")),
            S(with(sale("c"), [](Order& o) { o.currency = QStringLiteral("USD"); })) },
          { "2 new sales", "S:X", "M:FIRST SALE", "c" } },
        { "a lone sale prints as it is", { S(sale("a")) }, { "a" } },
    };
    for (const BurstCase& c : cases) {
        SCOPED_TRACE(c.name);
        delivered.clear();
        visible = 0;
        // A limit of 20 keeps the visible gate from cutting off any case's list, so only grouping
        // shapes the output.
        defaults->set(TilloryPreferences::maxVisibleReceipts, 20);
        auto queue = make(); // no timers: entries wait for the explicit flush
        for (const ReceiptNotification& entry : c.entries)
            queue->enqueue(entry, false);
        ASSERT_TRUE(delivered.empty());
        queue->flush(base);
        EXPECT_EQ(labels(delivered), c.expected);
    }
}

// Unlike the burst tests, where a non-immediate sale waits, with grouping off each sale prints as
// soon as it is enqueued, even without timers.
TEST_F(QueueTest, GroupingOffPrintsEverySaleAlone)
{
    defaults->set(TilloryPreferences::groupSales, false);
    auto queue = make();
    queue->enqueue(S(sale("a", 0)), false); // grouping off: printed at once
    queue->enqueue(S(sale("b", 1)), false);
    EXPECT_EQ(labels(delivered), (QStringList { "a", "b" }));
}

// Traced from the inputs: totals 12 + 6 + 30.50 = 48.5 and taxes 2 + 1 + 5.50 = 8.5, so the single
// item is priced at 48.5 - 8.5 = 40. Two distinct customers among three sales give "2 customers".
// The date is the latest sale's, and the tax is marked estimated because one part was. Country and
// VAT rate are cleared, the serviceID comes from the first sale and the motivation is a fixed
// line.
TEST_F(QueueTest, MergedReceiptFields)
{
    Order a = sale("a", 0);
    Order b = with(sale("b", 10), [](Order& o) {
        o.paidTotal = dec("6");
        o.paidTax = dec("1");
        o.taxEstimated = true;
    });
    Order c = with(sale("c", 25), [](Order& o) {
        o.customer = QStringLiteral("bo@example.com");
        o.paidTotal = dec("30.50");
        o.paidTax = dec("5.50");
    });
    const Order merged = PaperNotifications::group({ a, b, c });
    EXPECT_EQ(merged.number, "3 new sales");
    EXPECT_EQ(merged.customer, "2 customers");
    EXPECT_EQ(merged.batchCount, 3);
    EXPECT_EQ(*merged.paidTotal, dec("48.5"));
    EXPECT_EQ(*merged.paidTax, dec("8.5"));
    ASSERT_EQ(merged.items.size(), 1u);
    EXPECT_EQ(merged.items[0].name, "3 new sales");
    EXPECT_EQ(merged.items[0].quantity, 1);
    EXPECT_EQ(merged.items[0].unitPrice, dec("40"));
    EXPECT_EQ(merged.date, c.date);
    EXPECT_TRUE(merged.taxEstimated);
    EXPECT_EQ(merged.countryCode, "");
    EXPECT_EQ(merged.vatRate, Decimal());
    EXPECT_EQ(merged.motivation, "A little wave of progress.");
    EXPECT_EQ(merged.serviceID, a.serviceID);
    EXPECT_FALSE(merged.customerIdentifier.has_value());
    EXPECT_FALSE(merged.isRefund);

    // Two sales from one customer give "1 customers": the count has no singular form.
    const Order same = PaperNotifications::group({ sale("a"), sale("b") });
    EXPECT_EQ(same.customer, "1 customers");
}

// Checks how merged amounts are derived: the total is summed, the tax is summed only when every
// part reports one, and the single item's price is the total minus the tax, or the whole total
// when the tax is unknown.
TEST_F(QueueTest, MergedAmounts)
{
    struct AmountCase {
        const char* name;
        Order first, second;
        const char* total;
        std::optional<const char*> tax;
        const char* itemPrice;
    };
    // A sale with a paid total and optionally a paid tax.
    auto paid = [](const char* total, std::optional<const char*> tax) {
        return with(sale("x"), [&](Order& o) {
            o.paidTotal = dec(total);
            o.paidTax = tax ? std::optional<Decimal>(dec(*tax)) : std::nullopt;
        });
    };
    // A sale with no paid total, so its amount must be derived from its items and VAT rate.
    auto unpaid = [](const char* price, int quantity, const char* vat, std::optional<const char*> tax) {
        return with(sale("x"), [&](Order& o) {
            o.paidTotal.reset();
            o.items = { Order::Item { QStringLiteral("P"), quantity, dec(price) } };
            o.vatRate = dec(vat);
            o.paidTax = tax ? std::optional<Decimal>(dec(*tax)) : std::nullopt;
        });
    };
    // For the last case the expected numbers work out as follows. The first sale has a net of 10
    // and tax 10 x 0.2 = 2, so 12. The second has a net of 2 x 5 = 10 plus its stated tax of 1, so
    // 11. The merged total is 23, the tax is 3 and the item price is 20.
    const std::vector<AmountCase> cases {
        { "both report tax", paid("12", "2"), paid("6", "1"), "18", "3", "15" },
        { "second lacks its tax", paid("12", "2"), paid("6", std::nullopt), "18", std::nullopt, "18" },
        { "no paid totals", unpaid("10", 1, "0.2", std::nullopt), unpaid("5", 2, "0", "1"), "23", "3", "20" },
    };
    for (const AmountCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Order merged = PaperNotifications::group({ c.first, c.second });
        EXPECT_EQ(*merged.paidTotal, dec(c.total));
        if (c.tax) {
            EXPECT_EQ(merged.paidTax, std::optional<Decimal>(dec(*c.tax)));
        } else {
            EXPECT_FALSE(merged.paidTax.has_value());
        }
        EXPECT_EQ(merged.items[0].unitPrice, dec(c.itemPrice));
    }
}

// With timers on, the first sale starts the burst timer. The milestone and a sale 3 seconds later
// arrive while it runs, and within four seconds the merged burst prints ahead of the milestone,
// where its first sale stood. Then the timer stops.
TEST_F(QueueTest, BurstTimerCollectsAndTakePendingStopsIt)
{
    auto queue = make(std::nullopt, true);
    queue->enqueue(S(sale("a", 0)), false);
    EXPECT_TRUE(queue->burstTimerRunning());
    queue->enqueue(ReceiptNotification::milestone(milestone("FIRST SALE")), false);
    queue->enqueue(S(sale("b", 3)), false);
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !delivered.empty(); }, 4000));
    EXPECT_EQ(labels(delivered), (QStringList { "2 new sales", "M:FIRST SALE" }));
    EXPECT_FALSE(queue->burstTimerRunning());

    delivered.clear();
    queue->enqueue(S(sale("c")), false);
    EXPECT_TRUE(queue->burstTimerRunning());
    // takePending empties the queue and stops the running timer, so the entry it returned cannot
    // print later by itself.
    std::vector<ReceiptNotification> taken = queue->takePending();
    EXPECT_FALSE(queue->burstTimerRunning());
    EXPECT_EQ(labels(taken), QStringList { "c" });
    EXPECT_EQ(queue->pendingCount(), 0);
    // A wait of over two seconds with nothing printed shows that the stopped timer did not fire.
    QTest::qWait(2300);
    EXPECT_TRUE(delivered.empty());
    // Putting the entries back only queues them; the explicit flush below is what prints them.
    queue->restorePending(std::move(taken));
    EXPECT_EQ(queue->pendingCount(), 1);
    EXPECT_TRUE(delivered.empty()); // restoring releases nothing by itself
    queue->flush(base);
    EXPECT_EQ(labels(delivered), QStringList { "c" });
}

// With timers off, a sale enqueued normally just waits. A later immediate enqueue releases it too,
// ahead of the new entry and in queue order.
TEST_F(QueueTest, WithoutTimersOnlyImmediatePrints)
{
    auto queue = make(std::nullopt, false);
    queue->enqueue(S(sale("a")), false);
    EXPECT_FALSE(queue->burstTimerRunning());
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(queue->pendingCount(), 1);
    queue->enqueue(ReceiptNotification::milestone(milestone("FIRST SALE")), true);
    EXPECT_EQ(labels(delivered), (QStringList { "a", "M:FIRST SALE" }));
}

// MARK: The queue file

TEST_F(QueueTest, JsonFormOfTheDocument)
{
    // The expected layout: an object with only "version" and "notifications". Each entry is an
    // object with one key naming its kind, holding an object whose one key "_0" carries the
    // payload.
    const QByteArray bytes = document({ S(sale("#7")), ReceiptNotification::summary(summary("A")),
                                        ReceiptNotification::milestone(milestone("FIRST SALE")) });
    const JsonValue root = JsonValue::parse(bytes);
    ASSERT_TRUE(root.isObject());
    EXPECT_EQ(root.objectMembers().size(), 2u);
    EXPECT_EQ(root.find(u"version")->numberText(), "1");
    const auto& list = root.find(u"notifications")->arrayItems();
    ASSERT_EQ(list.size(), 3u);
    const char* keys[] = { "sale", "summary", "milestone" };
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(list[i].objectMembers().size(), 1u);
        const JsonValue* wrapper = list[i].find(QString::fromLatin1(keys[i]));
        ASSERT_NE(wrapper, nullptr) << keys[i];
        ASSERT_EQ(wrapper->objectMembers().size(), 1u);
        ASSERT_NE(wrapper->find(u"_0"), nullptr);
    }
    EXPECT_EQ(list[0].find(u"sale")->find(u"_0")->find(u"number")->stringValue(), "#7");
    // Exact decimals, no null for absent fields.
    EXPECT_TRUE(bytes.contains("\"paidTotal\":12"));
    EXPECT_FALSE(bytes.contains("null"));
    // The bytes decode back to the same three entries in order.
    EXPECT_EQ(labels(PendingSnapshot::decode(bytes).notifications), (QStringList { "#7", "S:A", "M:FIRST SALE" }));
}

TEST_F(QueueTest, EntryNeedsExactlyOneCase)
{
    // The bare sale and summary payloads, cut from their wrappers, to build entries by hand.
    const QByteArray order = S(sale("#1")).toJson().find(u"sale")->toJson();
    const QByteArray summaryJson = ReceiptNotification::summary(summary("A")).toJson().find(u"summary")->toJson();
    auto doc = [](const QByteArray& entry) { return "{\"version\":1,\"notifications\":[" + entry + "]}"; };
    // An entry naming two kinds is rejected, as are an entry naming none and a kind whose payload
    // lacks "_0".
    EXPECT_THROW(PendingSnapshot::decode(doc("{\"sale\":" + order + ",\"summary\":" + summaryJson + "}")), JsonError);
    EXPECT_THROW(PendingSnapshot::decode(doc("{}")), JsonError);
    EXPECT_THROW(PendingSnapshot::decode(doc("{\"sale\":{\"0\":1}}")), JsonError);
    // The EXPECT_THROW above already requires a throw; this block checks the error's message.
    try {
        PendingSnapshot::decode(doc("{}"));
    } catch (const JsonError& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
    // An unknown key next to exactly one known kind is ignored and the entry still loads.
    const PendingSnapshot extra = PendingSnapshot::decode(doc("{\"note\":true,\"sale\":" + order + "}"));
    EXPECT_EQ(labels(extra.notifications), QStringList { "#1" });
    // A document lacking either its version or its notifications list is rejected.
    EXPECT_THROW(PendingSnapshot::decode("{\"notifications\":[]}"), JsonError);
    EXPECT_THROW(PendingSnapshot::decode("{\"version\":1}"), JsonError);
}

// Opening with no file saves nothing. Pause keeps entries queued, and the first save writes the
// file and the backup with the same content. Each later save first makes the backup the previous
// state, so after "#2" the backup still lists only "#1".
TEST_F(QueueTest, FirstLaunchWritesBackupThenFile)
{
    auto queue = make(storage());
    EXPECT_EQ(queue->pendingCount(), 0);
    EXPECT_FALSE(queue->storageMessage().has_value());
    EXPECT_FALSE(QFileInfo::exists(storage()));
    defaults->set(TilloryPreferences::pauseReceipts, true);
    queue->enqueue(S(sale("#1")), false);
    EXPECT_EQ(fileLabels(storage()), QStringList { "#1" });
    EXPECT_EQ(fileLabels(queue->backupPath()), QStringList { "#1" });
    // Later saves keep the previous state as the backup.
    queue->enqueue(S(sale("#2")), false);
    EXPECT_EQ(fileLabels(storage()), (QStringList { "#1", "#2" }));
    EXPECT_EQ(fileLabels(queue->backupPath()), QStringList { "#1" });
    EXPECT_EQ(queue->backupPath(), storage() + ".backup");
}

// The file is checked after every enqueue and again inside the delivery callback, where it must
// already lack the entry being delivered.
TEST_F(QueueTest, FileHoldsExactlyTheUndeliveredEntriesAtEveryStep)
{
    defaults->set(TilloryPreferences::groupSales, true);
    auto queue = make(storage());
    // At every delivery the entry handed over is already gone from the file.
    onDeliver = [&](const ReceiptNotification&) { EXPECT_EQ(fileLabels(storage()), labels(queue->queue())); };
    // Sales a and b are 8 seconds apart and merge; c, 100 seconds after base, falls outside any
    // window.
    const std::vector<ReceiptNotification> entries { S(sale("a", 0)), ReceiptNotification::summary(summary("X")),
                                                     S(sale("b", 8)),
                                                     ReceiptNotification::milestone(milestone("FIRST SALE")),
                                                     S(sale("c", 100)) };
    for (const ReceiptNotification& entry : entries) {
        queue->enqueue(entry, false);
        EXPECT_EQ(fileLabels(storage()), labels(queue->queue()));
    }
    // A limit of two lets the merged burst and the summary print; the milestone and c stay.
    defaults->set(TilloryPreferences::maxVisibleReceipts, 2);
    queue->flush(base);
    EXPECT_EQ(labels(delivered), (QStringList { "2 new sales", "S:X" }));
    EXPECT_EQ(fileLabels(storage()), (QStringList { "M:FIRST SALE", "c" }));
    // A restart finds exactly what has not printed.
    auto reopened = make(storage());
    EXPECT_EQ(labels(reopened->queue()), (QStringList { "M:FIRST SALE", "c" }));
    EXPECT_EQ(reopened->pendingCount(), 2);
    // Taking the pending entries also saves the emptied queue, and restoring them saves them
    // again.
    std::vector<ReceiptNotification> taken = reopened->takePending();
    EXPECT_EQ(fileLabels(storage()), QStringList {});
    reopened->restorePending(std::move(taken));
    EXPECT_EQ(fileLabels(storage()), (QStringList { "M:FIRST SALE", "c" }));
}

// A plain file put where the storage folder belongs makes every save fail until it is removed.
// Every failed save keeps all entries in memory and prints nothing.
TEST_F(QueueTest, SaveFailuresHoldEverythingBack)
{
    const QString folder = QFileInfo(storage()).absolutePath();
    auto breakStorage = [&] {
        QDir(folder).removeRecursively();
        writeFile(folder, "not a folder");
    };
    auto mendStorage = [&] { QFile::remove(folder); };

    auto queue = make(storage());
    breakStorage();
    queue->enqueue(S(sale("a")), true);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(queue->pendingCount(), 1);
    ASSERT_TRUE(queue->storageMessage().has_value());
    EXPECT_TRUE(queue->storageMessage()->startsWith(
        "Queued receipts could not be saved. They will wait until storage is available. "));
    // The flush saves first, so a failed save stops it before any entry is taken.
    queue->flush(base); // the first save of the flush fails: nothing prints
    EXPECT_TRUE(delivered.empty());
    // Emptying would have to be saved, so takePending hands back nothing and the queue stays as it
    // was.
    EXPECT_EQ(queue->takePending().size(), 0u); // cannot save the emptied queue
    EXPECT_EQ(queue->pendingCount(), 1);

    // Once the folder can be created again the flush saves, prints, and clears the message.
    mendStorage();
    queue->flush(base);
    EXPECT_EQ(labels(delivered), QStringList { "a" });
    EXPECT_FALSE(queue->storageMessage().has_value());

    // The save after the head was taken fails: the queue, burst included, is
    // exactly as before and nothing prints.
    delivered.clear();
    visible = 0;
    // Pause keeps b, the summary and c on file, so the queue built below loads all three.
    defaults->set(TilloryPreferences::pauseReceipts, true);
    queue->enqueue(S(sale("b", 0)), false);
    queue->enqueue(ReceiptNotification::summary(summary("X")), false);
    queue->enqueue(S(sale("c", 5)), false);
    defaults->set(TilloryPreferences::pauseReceipts, false);
    // The visible-count callback doubles as a hook: it breaks storage while the flush is already
    // under way, and reports nothing shown so the limit allows printing.
    auto failing = std::make_unique<PaperNotifications>(
        *defaults, storage(), false,
        [&] {
            breakStorage(); // after the flush's first save, before the head is taken
            return 0;
        },
        [&](const ReceiptNotification& entry) { delivered.push_back(entry); });
    EXPECT_EQ(failing->pendingCount(), 3);
    failing->flush(base);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(labels(failing->queue()), (QStringList { "b", "S:X", "c" }));
    EXPECT_EQ(failing->pendingCount(), 3);
    // Storage is put back as a folder before the test ends.
    mendStorage();
}

// A truncated main file with a good backup: the backup's entries load and a restore notice is set.
// The damaged bytes are kept in a "corrupt-" copy whose suffix parses as a 36-character UUID, and
// the main file is rewritten from the backup.
TEST_F(QueueTest, RestoreNoticeOutlivesLaterSaves)
{
    writeFile(storage(), "{\"version\":1,\"notifications\":[");
    writeFile(PaperNotifications::backupPath(storage()),
              document({ S(sale("a")), S(sale("b")), ReceiptNotification::summary(summary("X")) }));
    defaults->set(TilloryPreferences::pauseReceipts, true);
    auto queue = make(storage());
    EXPECT_EQ(labels(queue->queue()), (QStringList { "a", "b", "S:X" }));
    EXPECT_EQ(queue->pendingCount(), 3);
    EXPECT_EQ(queue->storageMessage(),
              std::optional<QString>("Queued receipts were restored from backup. Some receipts may reappear."));
    const QStringList copies = corruptCopies();
    ASSERT_EQ(copies.size(), 1);
    const QString suffix = copies[0].mid(QStringLiteral("pending-receipts.json.corrupt-").size());
    EXPECT_EQ(suffix.size(), 36);
    EXPECT_FALSE(QUuid::fromString(suffix).isNull());
    EXPECT_EQ(readFile(QFileInfo(storage()).absolutePath() + "/" + copies[0]), "{\"version\":1,\"notifications\":[");
    EXPECT_EQ(fileLabels(storage()), (QStringList { "a", "b", "S:X" }));

    // The notice stays after a later successful save rather than being cleared by it.
    queue->enqueue(S(sale("c")), false);
    EXPECT_TRUE(queue->writable());
    EXPECT_EQ(queue->storageMessage(),
              std::optional<QString>("Queued receipts were restored from backup. Some receipts may reappear."));
}

// With no main file there is nothing damaged to keep, so the backup is restored without a corrupt
// copy.
TEST_F(QueueTest, MissingFileWithBackupIsRestoredWithoutACopy)
{
    writeFile(PaperNotifications::backupPath(storage()), document({ S(sale("a")) }));
    auto queue = make(storage());
    EXPECT_EQ(labels(queue->queue()), QStringList { "a" });
    EXPECT_TRUE(corruptCopies().isEmpty());
    EXPECT_EQ(fileLabels(storage()), QStringList { "a" });
    EXPECT_TRUE(queue->storageMessage()->startsWith("Queued receipts were restored from backup."));
}

// Each case makes the queue read-only for the run. A newer version in either file, or damage in
// both or with no backup, leaves it with no entries and the load-failure message. Both files stay
// byte for byte, no copy is made, and later enqueues neither print nor change the message.
TEST_F(QueueTest, UnreadableFilesMakeTheQueueReadOnly)
{
    struct LoadCase {
        const char* name;
        QByteArray file;
        std::optional<QByteArray> backup;
        QString messageEnd; // empty: only the prefix is checked
    };
    const QByteArray good = document({ S(sale("a")) });
    QByteArray newer = good;
    // A copy of a valid document whose only change is a higher version.
    newer.replace("\"version\":1", "\"version\":2");
    const std::vector<LoadCase> cases {
        { "newer version leaves both files", newer, good, PaperNotifications::newerFormatMessage },
        { "both damaged", "{\"version\":1,\"notif", QByteArray("garbage"), {} },
        { "damaged and no backup", "[1,2", std::nullopt, {} },
        { "backup of a newer version", "{", newer, PaperNotifications::newerFormatMessage },
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QFileInfo(storage()).absolutePath()).removeRecursively();
        writeFile(storage(), c.file);
        if (c.backup)
            writeFile(PaperNotifications::backupPath(storage()), *c.backup);
        auto queue = make(storage());
        EXPECT_FALSE(queue->writable());
        EXPECT_EQ(queue->pendingCount(), 0);
        ASSERT_TRUE(queue->storageMessage().has_value());
        EXPECT_TRUE(queue->storageMessage()->startsWith(
            "Queued receipts could not be loaded. Existing files were preserved. "));
        // Cases with a known cause also check the full message: the load prefix followed by that
        // cause.
        if (!c.messageEnd.isEmpty()) {
            EXPECT_EQ(*queue->storageMessage(), PaperNotifications::loadFailedMessage + c.messageEnd);
        }
        // Read-only for the run: nothing is written, nothing prints.
        const QString message = *queue->storageMessage();
        queue->enqueue(S(sale("z")), true);
        EXPECT_TRUE(delivered.empty());
        EXPECT_EQ(*queue->storageMessage(), message);
        EXPECT_EQ(readFile(storage()), c.file);
        if (c.backup) {
            EXPECT_EQ(readFile(PaperNotifications::backupPath(storage())), *c.backup);
        }
        EXPECT_TRUE(corruptCopies().isEmpty());
    }
}

// An empty list is a valid document: no message and the queue stays writable.
TEST_F(QueueTest, EmptyDocumentLoadsWithoutMessage)
{
    writeFile(storage(), "{\"version\":1,\"notifications\":[]}");
    auto queue = make(storage());
    EXPECT_EQ(queue->pendingCount(), 0);
    EXPECT_FALSE(queue->storageMessage().has_value());
    EXPECT_TRUE(queue->writable());
}

// A newer version written by another process while running makes the next save refuse. The file is
// left byte for byte and the message joins the save-failure prefix with the newer-format text.
TEST_F(QueueTest, ANewerFileWrittenWhileRunningFailsSaves)
{
    auto queue = make(storage());
    defaults->set(TilloryPreferences::pauseReceipts, true);
    queue->enqueue(S(sale("a")), false);
    QByteArray newer = readFile(storage());
    newer.replace("\"version\":1", "\"version\":3");
    writeFile(storage(), newer);
    queue->enqueue(S(sale("b")), false);
    EXPECT_EQ(queue->storageMessage(),
              std::optional<QString>(PaperNotifications::saveFailedMessage + PaperNotifications::newerFormatMessage));
    EXPECT_EQ(readFile(storage()), newer);
}

// The extra last argument tells whether a screen is available. Without one, even immediate entries
// stay queued and on file. Once it reports true, a flush prints them in order and empties the
// file.
TEST_F(QueueTest, WithoutAScreenEntriesStayQueued)
{
    bool screen = false;
    PaperNotifications queue(
        *defaults, storage(), false, [this] { return visible; },
        [this](const ReceiptNotification& entry) { delivered.push_back(entry); }, [&] { return screen; });
    queue.enqueue(S(sale("a")), true);
    queue.enqueue(ReceiptNotification::summary(summary("X")), true);
    queue.flush(base);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(queue.pendingCount(), 2);
    EXPECT_EQ(fileLabels(storage()), (QStringList { "a", "S:X" }));
    screen = true;
    queue.flush(base);
    EXPECT_EQ(labels(delivered), (QStringList { "a", "S:X" }));
    EXPECT_EQ(fileLabels(storage()), QStringList {});
}

// A null path means no storage folder is created, yet persist() reports true and entries print at
// once. With timers off the refresh timer is not running.
TEST_F(QueueTest, CheckModeTouchesNoDisk)
{
    auto queue = make(std::nullopt);
    EXPECT_TRUE(queue->persist());
    queue->enqueue(S(sale("a")), true);
    EXPECT_EQ(labels(delivered), QStringList { "a" });
    EXPECT_TRUE(QDir(dir.path()).entryList({ QStringLiteral("Coinpost") }, QDir::Dirs).isEmpty());
    EXPECT_FALSE(queue->refreshTimerRunning());
}

} // namespace

// MARK: Entries that cannot print

namespace {

// A sale whose amounts overflow the decimal type once multiplied: what a damaged
// or crafted queue file can hold.
Order overflowing(const QString& number)
{
    Order order = sale(number);
    order.paidTotal.reset();
    order.paidTax.reset();
    order.vatRate = dec("1e100");
    order.items = { Order::Item { QStringLiteral("Pro"), 1, dec("1e100") } };
    return order;
}

} // namespace

// Two pending sales whose amounts cannot be worked out, between good entries:
// flushing them throws nothing (it runs from timers and the event loop), they
// are kept aside in a file of their own and the user is told, and the rest print.
// A receipt whose drawing fails is kept aside the same way.
TEST_F(QueueTest, EntriesThatCannotBeMergedOrShownAreKeptAside)
{
    Order later = sale("d", 120);
    later.serviceID = QStringLiteral("acct_2");
    writeFile(storage(),
              document({ S(sale("a")), S(overflowing("b1")), S(overflowing("b2")),
                         ReceiptNotification::summary(summary("Shop")), S(later) }));
    defaults->set(TilloryPreferences::maxVisibleReceipts, 20);
    onDeliver = [](const ReceiptNotification& entry) {
        // Throwing from the delivery callback stands for a receipt whose drawing fails.
        if (entry.order() && entry.order()->number == QStringLiteral("d"))
            throw std::overflow_error("Decimal overflow");
    };
    auto queue = make(storage());
    ASSERT_EQ(queue->pendingCount(), 5);
    EXPECT_NO_THROW(queue->flush(base));

    // d is in the list because the fixture records each entry before running onDeliver.
    EXPECT_EQ(labels(delivered), (QStringList { "a", "S:Shop", "d" }));
    EXPECT_EQ(queue->pendingCount(), 0);
    EXPECT_EQ(fileLabels(storage()), QStringList {});
    const QDir folder = QFileInfo(storage()).absoluteDir();
    QStringList aside;
    for (const QString& name : folder.entryList({ QStringLiteral("pending-receipts.json.unprintable-*") }, QDir::Files))
        aside += fileLabels(folder.filePath(name));
    aside.sort();
    EXPECT_EQ(aside, (QStringList { "b1", "b2", "d" }));
    ASSERT_TRUE(queue->storageMessage().has_value());
    EXPECT_TRUE(queue->storageMessage()->startsWith(PaperNotifications::unprintableMessage));
    // The next start reads a clean queue.
    delivered.clear();
    // The set-aside entries are no longer in the main file, so the next start loads nothing and
    // shows no message.
    auto again = make(storage());
    EXPECT_EQ(again->pendingCount(), 0);
    EXPECT_FALSE(again->storageMessage().has_value());
}

// What a save killed while writing left goes at the next save; the queue's own
// files and the user's files beside them stay, whatever their names.
TEST_F(QueueTest, SavesRemoveOnlyUnfinishedWritesOfEarlierRuns)
{
    writeFile(storage(), document({ S(sale("a")) }));
    writeFile(PaperNotifications::backupPath(storage()), document({}));
    // The save inside the lambda is cut off while writing the queue file; the count check below
    // expects it to leave one stray file in the folder.
    ASSERT_TRUE(interruptedwrite::interrupt("pending-receipts.json",
                                            [this] { make(storage())->enqueue(S(sale("unsaved")), false); }));
    const QDir folder = QFileInfo(storage()).absoluteDir();
    // Files the next save must keep: the queue file, its backup and a corrupt copy with a valid
    // UUID suffix.
    QStringList kept = { "pending-receipts.json", "pending-receipts.json.backup",
                         "pending-receipts.json.corrupt-0A1B2C3D-0000-4000-8000-000000000000" };
    // User files whose names start like the queue's own but are not its backup or corrupt copies.
    const QStringList users = { "pending-receipts.json.before", "pending-receipts.json.Xy12Ab",
                                "pending-receipts.json.backup.before" };
    for (const QString& name : kept.mid(2) + users)
        writeFile(folder.filePath(name), "the user's own");
    kept += users;
    kept.sort();
    // One file more than the kept list: the one left by the interrupted save.
    ASSERT_EQ(folder.entryList(QDir::Files | QDir::Hidden).size(), kept.size() + 1);

    auto queue = make(storage());
    queue->enqueue(S(sale("b")), false);
    QStringList left = folder.entryList(QDir::Files | QDir::Hidden);
    left.sort();
    // After one save only the stray file is gone; every other file is left untouched.
    EXPECT_EQ(left, kept);
    for (const QString& name : users)
        EXPECT_EQ(readFile(folder.filePath(name)), "the user's own") << name.toStdString();
}

// Receipts saved ahead of their history record carry its key and wait for the
// record: taken back when it could not be saved, dropped at the next start when
// the process ended before it was saved.
TEST_F(QueueTest, HeldEntriesFollowTheirRecord)
{
    const auto keyed = [](ReceiptNotification entry, const char* key) {
        entry.recordKey = QString::fromLatin1(key);
        return entry;
    };
    {
        auto queue = make(storage());
        std::vector<ReceiptNotification> held { keyed(S(sale("a")), "k:a"),
                                                keyed(ReceiptNotification::milestone(milestone("FIRST")), "k:a") };
        // Held entries go to the file at once without printing, so they survive if the process
        // ends before their record is saved.
        EXPECT_TRUE(queue->hold(std::move(held)));
        EXPECT_TRUE(delivered.empty());
        EXPECT_EQ(fileLabels(storage()), (QStringList { "a", "M:FIRST" }));
        std::vector<ReceiptNotification> more { keyed(S(sale("b")), "k:b") };
        EXPECT_TRUE(queue->hold(std::move(more)));
        // Withdrawing "k:b" removes b from the queue and the file.
        queue->withdraw(QStringLiteral("k:b"));
        queue->enqueue(ReceiptNotification::summary(summary("Shop")), false);
        EXPECT_EQ(fileLabels(storage()), (QStringList { "a", "M:FIRST", "S:Shop" }));
    }
    // Runs once with the record missing and once with it present, on the same saved state.
    for (const bool recorded : { false, true }) {
        SCOPED_TRACE(recorded);
        auto queue = make(storage());
        ASSERT_EQ(queue->pendingCount(), 3);
        // The key survives the save and reload.
        EXPECT_EQ(queue->queue().front().recordKey, QStringLiteral("k:a"));
        if (!recorded) {
            // A copy of the folder's state, so the second round starts from it too.
            const QByteArray before = readFile(storage());
            // No key is confirmed, so both entries keyed "k:a" go and the file is rewritten
            // without them.
            queue->discardUnrecorded([](const QString&) { return false; });
            EXPECT_EQ(labels(queue->queue()), QStringList { "S:Shop" });
            EXPECT_EQ(fileLabels(storage()), QStringList { "S:Shop" });
            // Puts the file back so the second round loads the same three entries.
            writeFile(storage(), before);
        } else {
            // Confirming "k:a" keeps everything, in its original order.
            queue->discardUnrecorded([](const QString& key) { return key == QStringLiteral("k:a"); });
            EXPECT_EQ(labels(queue->queue()), (QStringList { "a", "M:FIRST", "S:Shop" }));
        }
    }
}
