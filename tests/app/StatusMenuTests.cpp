// The status menu and the application menu as data: prepared histories and
// connections in, titles, enabled states and represented objects out.
#include "app/AppMenu.h"
#include "app/MenuActions.h"
#include "app/StatusMenu.h"

#include "MenuTestSupport.h"

#include "core/Defaults.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"

#include <QFile>

#include <QMenu>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

namespace {

using menutest::dump;
using menutest::find;

// Separator between an item's title and its count: "All Receipts" + dot + "0" gives the dumped
// line "All Receipts  ·  0". Expected titles are built from it so they match what the menu writes.
const QString dot = QStringLiteral("  \u00B7  ");

// Sets only the id and the domain. The menu shows the domain as the website's submenu title, and
// the id is what its report items carry, as in {"B", "Today"}.
AnalyticsConnection website(const QString& id, const QString& domain)
{
    AnalyticsConnection connection;
    connection.id = id;
    connection.domain = domain;
    return connection;
}

// Each test gets its own temporary folder holding the preferences and the sales history. record()
// adds numbered orders to that history, and state() hands both to the menu builders as raw
// pointers owned by the fixture.
class StatusMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registration comes before reset(), so the registered defaults are in place before any
        // test opens or reads a preference.
        TilloryPreferences::registerDefaults();
        reset();
    }

    // A fresh history and preferences in a folder of their own.
    void reset()
    {
        // The history goes first because it was built on a reference to *defaults and must not
        // outlive it. Both go before the folder is replaced, since replacing it deletes the old
        // folder.
        history.reset();
        defaults.reset();
        dir = std::make_unique<QTemporaryDir>();
        // An unusable temporary folder stops here, before any file path is taken from it.
        ASSERT_TRUE(dir->isValid());
        defaults = std::make_unique<Defaults>(dir->filePath(QStringLiteral("prefs.conf")));
        // The history lives in a "history" subfolder of the same folder, which is where the
        // damaged-file test finds history.json.
        history = std::make_unique<SalesHistory>(*defaults, dir->filePath(QStringLiteral("history")));
    }

    // A sale of `total` in `currency` from `provider`, recorded now unless dated.
    void record(const QString& provider, const char* total, const QString& currency = QStringLiteral("EUR"),
                bool demo = false, QDateTime date = {})
    {
        // Each call advances count, so the order number and the record key differ from sale to
        // sale. For example, the third call writes "#3" and "key:3". The total is dereferenced
        // unchecked, so callers pass only valid decimals such as "20.50".
        Order order;
        order.project = QStringLiteral("Tiny Studio");
        order.customer = QStringLiteral("ada@example.com");
        order.countryCode = QStringLiteral("SK");
        order.number = QStringLiteral("#%1").arg(++count);
        // A default-constructed QDateTime is invalid, so it stands for "now" in UTC. Tests pass a
        // date three days back to place a sale outside today.
        order.date = date.isValid() ? date : QDateTime::currentDateTimeUtc();
        order.provider = provider;
        // One item with quantity 1 whose price is the total, so the line items and paid total
        // agree.
        order.items = { Order::Item { QStringLiteral("Studio Pro"), 1, *Decimal::fromString(total) } };
        order.motivation = QStringLiteral("Keep going.");
        order.currency = currency;
        order.paidTotal = *Decimal::fromString(total);
        order.serviceID = QStringLiteral("conn");
        history->record(order, demo, QStringLiteral("key:%1").arg(count), false);
    }

    // Only the history and the preferences are filled in. Connection flags, analytics lists, busy
    // ids and canUndo keep StatusMenuState's own initial values, and tests change them on the
    // returned copy.
    StatusMenuState state() const
    {
        StatusMenuState s;
        s.history = history.get();
        s.defaults = defaults.get();
        return s;
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<SalesHistory> history;
    // Not cleared by reset(), so numbers keep rising across the cases of one test. Each case still
    // starts on an empty history.
    int count = 0;
};

// In the dump, submenu entries show their path joined by " > ", separators show as "-", and
// disabled items end in "[off]". With nothing recorded and canUndo unset, the header and Undo are
// the disabled ones.
TEST_F(StatusMenuTest, EmptyHistoryAndNothingConnected)
{
    const std::vector<MenuItemModel> menu = StatusMenu::build(state());
    EXPECT_EQ(dump(menu),
              (QStringList {
                  QStringLiteral("\u20AC0.00  \u00B7  0 sales today [off]"),
                  QStringLiteral("-"),
                  QStringLiteral("Receipts"),
                  QStringLiteral("Receipts > All Receipts  \u00B7  0"),
                  QStringLiteral("Receipts > -"),
                  QStringLiteral("Analytics"),
                  QStringLiteral("Analytics > Overview\u2026"),
                  QStringLiteral("Analytics > -"),
                  QStringLiteral("Analytics > Google Analytics"),
                  QStringLiteral("Analytics > Google Analytics > Connect Google Analytics\u2026"),
                  QStringLiteral("Summary"),
                  QStringLiteral("Summary > Today"),
                  QStringLiteral("Summary > This Week"),
                  QStringLiteral("Summary > This Month"),
                  QStringLiteral("Summary > -"),
                  QStringLiteral("Summary > Custom Period\u2026"),
                  QStringLiteral("-"),
                  QStringLiteral("Print Last"),
                  QStringLiteral("Undo Last Print [off]"),
                  QStringLiteral("-"),
                  QStringLiteral("Connections\u2026"),
                  QStringLiteral("Settings\u2026"),
                  QStringLiteral("-"),
                  QStringLiteral("Quit Tillory"),
              }));

    // What each item does, and the keys that go with them.
    struct Expected {
        // The path runs from the top-level title down to the item, in the same titles the dump
        // shows. object is the represented object handed back with the action, and it is empty
        // where the action needs none.
        QStringList path;
        MenuAction action;
        QKeySequence key;
        QVariant object;
        QString symbol;
    };
    // The three Summary periods share printSummary and differ only in their object: Daily, Weekly,
    // Monthly. "Connect Google Analytics…" and "Connections…" both lead to showConnectSettings.
    const Expected expected[] = {
        { { QStringLiteral("Receipts"), QStringLiteral("All Receipts") + dot + "0" },
          MenuAction::openReceiptsFromMenu,
          {},
          {},
          QStringLiteral("receipt") },
        { { QStringLiteral("Analytics"), QStringLiteral("Overview\u2026") },
          MenuAction::showAnalyticsSettings,
          {},
          {},
          QStringLiteral("chart.bar.fill") },
        { { QStringLiteral("Analytics"), QStringLiteral("Google Analytics"),
            QStringLiteral("Connect Google Analytics\u2026") },
          MenuAction::showConnectSettings,
          {},
          {},
          QStringLiteral("plus") },
        { { QStringLiteral("Summary"), QStringLiteral("Today") },
          MenuAction::printSummary,
          {},
          QStringLiteral("Daily"),
          QStringLiteral("printer") },
        { { QStringLiteral("Summary"), QStringLiteral("This Week") },
          MenuAction::printSummary,
          {},
          QStringLiteral("Weekly"),
          QStringLiteral("printer") },
        { { QStringLiteral("Summary"), QStringLiteral("This Month") },
          MenuAction::printSummary,
          {},
          QStringLiteral("Monthly"),
          QStringLiteral("printer") },
        { { QStringLiteral("Summary"), QStringLiteral("Custom Period\u2026") },
          MenuAction::chooseCustomReportPeriod,
          {},
          {},
          QStringLiteral("calendar") },
        { { QStringLiteral("Print Last") },
          MenuAction::printReceipt,
          QKeySequence(Qt::CTRL | Qt::Key_P),
          {},
          QStringLiteral("printer") },
        { { QStringLiteral("Undo Last Print") },
          MenuAction::undoDismissedReceipt,
          QKeySequence(Qt::CTRL | Qt::Key_Z),
          {},
          QStringLiteral("arrow.uturn.backward") },
        { { QStringLiteral("Connections\u2026") },
          MenuAction::showConnectSettings,
          {},
          {},
          QStringLiteral("powerplug") },
        { { QStringLiteral("Settings\u2026") },
          MenuAction::showSettings,
          QKeySequence(Qt::CTRL | Qt::Key_Comma),
          {},
          QStringLiteral("gearshape") },
        { { QStringLiteral("Quit Tillory") },
          MenuAction::terminate,
          QKeySequence(Qt::CTRL | Qt::Key_Q),
          {},
          QStringLiteral("power") },
    };
    // Every expectation streams the joined path, so a failure names the item it concerns.
    for (const Expected& e : expected) {
        const MenuItemModel* item = find(menu, e.path);
        ASSERT_NE(item, nullptr) << e.path.join(" > ").toStdString();
        EXPECT_EQ(item->action, e.action) << e.path.join(" > ").toStdString();
        EXPECT_EQ(item->key, e.key) << e.path.join(" > ").toStdString();
        EXPECT_EQ(item->representedObject, e.object) << e.path.join(" > ").toStdString();
        EXPECT_EQ(item->symbol, e.symbol) << e.path.join(" > ").toStdString();
        // Every symbol the menu names is one of ours.
        EXPECT_FALSE(MenuModel::symbolIcon(item->symbol, Qt::black).isNull()) << item->symbol.toStdString();
    }
}

TEST_F(StatusMenuTest, TodayCountsOnlyRealSalesInTheDefaultCurrency)
{
    record(QStringLiteral("Stripe"), "49");
    record(QStringLiteral("Stripe"), "20.50");
    record(QStringLiteral("Stripe"), "30", QStringLiteral("USD"));
    // This demo sale of 1000 counts nowhere. Leaving it out of allReceipts is why that count is 4
    // and not 5.
    record(QStringLiteral("Stripe"), "1000", QStringLiteral("EUR"), true); // demo
    // Three days back is outside today, yet it still counts as a receipt.
    record(QStringLiteral("Stripe"), "5", QStringLiteral("EUR"), false,
           QDateTime::currentDateTimeUtc().addDays(-3)); // not today

    // Only today's real EUR sales add up: 49 + 20.50 = 69.50, from 2 sales. All four real sales
    // count as receipts: 49, 20.50, the USD 30 and the old 5.
    ReceiptMenuSnapshot snapshot = StatusMenu::snapshot(state());
    EXPECT_EQ(snapshot.todayAmount, QStringLiteral("\u20AC69.50"));
    EXPECT_EQ(snapshot.todaySales, 2);
    // The USD sale still counts among the receipts and in its provider's row.
    EXPECT_EQ(snapshot.allReceipts, 4);
    EXPECT_EQ(snapshot.providers, (std::vector<ReceiptMenuProviderCount> { { QStringLiteral("Stripe"), 4 } }));

    // In USD only the USD sale counts; one sale is still "1 sales today".
    defaults->set(TilloryPreferences::defaultCurrency, QStringLiteral("USD"));
    // Switching the default currency re-filters today. Only the 30 USD sale qualifies, and the
    // count is shown without pluralising.
    EXPECT_EQ(dump(StatusMenu::build(state())).first(), QStringLiteral("$30.00  \u00B7  1 sales today [off]"));

    // Privacy masks the amount.
    defaults->set(TilloryPreferences::privacyMode, true);
    snapshot = StatusMenu::snapshot(state());
    // With privacy on, the currency code stays and the digits become asterisks.
    EXPECT_EQ(snapshot.todayAmount, QStringLiteral("USD **.**"));
}

// A history whose amounts cannot be added up (a damaged or crafted file): the
// menu is built when it opens, from the event loop, and still opens.
TEST_F(StatusMenuTest, SumsBeyondTheDecimalRangeStillOpenTheMenu)
{
    record(QStringLiteral("Stripe"), "7");
    record(QStringLiteral("Stripe"), "7");
    const QString path = dir->filePath(QStringLiteral("history/history.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray stored = file.readAll();
    // Both recorded amounts must appear in exactly this form, otherwise the replace below would
    // change nothing and the test would pass without any damage.
    ASSERT_EQ(stored.count("\"amount\":7,"), 2);
    // Each amount alone is a readable number, but together the two are what the test name calls
    // beyond the decimal range.
    stored.replace("\"amount\":7,", "\"amount\":6e164,");
    // The file is truncated so the edited bytes replace the old content instead of following it.
    file.resize(0);
    file.write(stored);
    file.close();
    // A fresh SalesHistory reads the edited file from disk.
    history = std::make_unique<SalesHistory>(*defaults, dir->filePath(QStringLiteral("history")));

    ReceiptMenuSnapshot snapshot;
    EXPECT_NO_THROW(snapshot = StatusMenu::snapshot(state()));
    // Today's sum cannot be formed, and today's count shows 0 while both stored receipts are still
    // counted.
    EXPECT_EQ(snapshot.todaySales, 0);
    EXPECT_EQ(snapshot.allReceipts, 2);
    EXPECT_NO_THROW(StatusMenu::build(state()));
}

TEST_F(StatusMenuTest, ProviderRowsFollowConnectionsAndRecordedSales)
{
    struct Case {
        const char* name;
        std::vector<QString> sales; // providers of recorded real sales
        bool stripe, dodo, polar; // connected
        std::vector<ReceiptMenuProviderCount> rows;
    };
    // A row appears for each connected source, even one with 0 sales, and for each source with a
    // sale recorded under its exact name. Other letter cases add to a row that already appears but
    // never create one. Trace "other letter case counts once the row is shown": "Stripe" creates
    // the row, and "stripe" then adds to it, giving 2. Rows keep the order Stripe, Dodo Payments,
    // Polar, and unknown providers get none.
    const Case cases[] = {
        { "nothing", {}, false, false, false, {} },
        { "connected without sales shows 0", {}, false, true, false, { { QStringLiteral("Dodo Payments"), 0 } } },
        { "past sales keep a disconnected source's row",
          { QStringLiteral("Polar"), QStringLiteral("Polar") },
          false,
          false,
          false,
          { { QStringLiteral("Polar"), 2 } } },
        { "other letter case counts once the row is shown",
          { QStringLiteral("stripe"), QStringLiteral("Stripe") },
          false,
          false,
          false,
          { { QStringLiteral("Stripe"), 2 } } },
        { "other letter case alone shows no row", { QStringLiteral("STRIPE") }, false, false, false, {} },
        { "other letter case counts for a connected source",
          { QStringLiteral("stripe") },
          true,
          false,
          false,
          { { QStringLiteral("Stripe"), 1 } } },
        { "fixed order",
          { QStringLiteral("Polar"), QStringLiteral("Stripe") },
          false,
          true,
          false,
          { { QStringLiteral("Stripe"), 1 }, { QStringLiteral("Dodo Payments"), 0 }, { QStringLiteral("Polar"), 1 } } },
        { "unknown providers get no row", { QStringLiteral("Paddle") }, false, false, false, {} },
    };
    for (const Case& c : cases) {
        // Every case starts from an empty history and fresh preferences in a new folder.
        reset();
        for (const QString& provider : c.sales)
            record(provider, "10");
        // This demo Dodo sale is in every case. "nothing" still expects no Dodo row, and
        // "connected without sales" still expects Dodo at 0.
        record(QStringLiteral("Dodo Payments"), "10", QStringLiteral("EUR"), true); // demo: never a row
        StatusMenuState s = state();
        s.stripeConnected = c.stripe;
        s.dodoConnected = c.dodo;
        s.polarConnected = c.polar;
        const ReceiptMenuSnapshot snapshot = StatusMenu::snapshot(s);
        EXPECT_EQ(snapshot.providers, c.rows) << c.name;

        // Each row is an item that prints that provider's latest receipt.
        const std::vector<MenuItemModel> menu = StatusMenu::items(snapshot, {});
        const MenuItemModel* receipts = find(menu, { QStringLiteral("Receipts") });
        ASSERT_NE(receipts, nullptr);
        // The submenu holds All Receipts first, then one item per row, then a trailing separator.
        // That is why there are two more entries than rows and why rows start at index 1.
        ASSERT_EQ(receipts->submenu.size(), c.rows.size() + 2) << c.name;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const MenuItemModel& row = receipts->submenu[i + 1];
            EXPECT_EQ(row.title, c.rows[i].name + dot + QString::number(c.rows[i].count));
            EXPECT_EQ(row.action, MenuAction::showLatestReceiptFromMenu);
            EXPECT_EQ(row.representedObject, QVariant(c.rows[i].name));
        }
        EXPECT_TRUE(receipts->submenu.back().separator);
    }
}

TEST_F(StatusMenuTest, WebsiteReportsAreDisabledWhileTheirReportIsFetched)
{
    StatusMenuState s = state();
    s.analytics = { website(QStringLiteral("A"), QStringLiteral("tiny.studio")),
                    website(QStringLiteral("B"), QStringLiteral("pixel.works")) };
    s.analyticsBusy = { QStringLiteral("A") };
    s.canUndo = true;
    const std::vector<MenuItemModel> menu = StatusMenu::build(s);
    const QStringList lines = dump(menu);
    const QString ga = QStringLiteral("Analytics > Google Analytics > ");
    // Both reports of the busy website A are disabled, while B's stay enabled.
    EXPECT_TRUE(lines.contains(ga + QStringLiteral("tiny.studio > Yesterday [off]")));
    EXPECT_TRUE(lines.contains(ga + QStringLiteral("tiny.studio > Today so far [off]")));
    EXPECT_TRUE(lines.contains(ga + QStringLiteral("pixel.works > Yesterday")));
    EXPECT_TRUE(lines.contains(ga + QStringLiteral("pixel.works > Today so far")));
    // Once any website is connected, the Connect item is no longer offered.
    EXPECT_FALSE(lines.contains(ga + QStringLiteral("Connect Google Analytics\u2026")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Undo Last Print")));

    const MenuItemModel* today = find(menu,
                                      { QStringLiteral("Analytics"), QStringLiteral("Google Analytics"),
                                        QStringLiteral("pixel.works"), QStringLiteral("Today so far") });
    ASSERT_NE(today, nullptr);
    EXPECT_EQ(today->action, MenuAction::printAnalytics);
    // The title reads "Today so far", but the object pairs the connection id with the day's raw
    // value "Today".
    EXPECT_EQ(today->representedObject, QVariant(QStringList { QStringLiteral("B"), QStringLiteral("Today") }));
    const MenuItemModel* domain = find(
        menu, { QStringLiteral("Analytics"), QStringLiteral("Google Analytics"), QStringLiteral("pixel.works") });
    EXPECT_EQ(domain->submenuTitle, QStringLiteral("pixel.works"));
    // The domain entry is a plain submenu: its submenuTitle is the domain and it has no symbol.
    EXPECT_TRUE(domain->symbol.isEmpty());
}

TEST_F(StatusMenuTest, FilledMenuMatchesItsModelAndReportsChoices)
{
    record(QStringLiteral("Stripe"), "49");
    StatusMenuState s = state();
    s.stripeConnected = true;
    s.analytics = { website(QStringLiteral("A"), QStringLiteral("tiny.studio")) };
    const std::vector<MenuItemModel> model = StatusMenu::build(s);

    QMenu menu;
    std::vector<std::pair<MenuAction, QVariant>> chosen;
    // The callback records each triggered action with its object, so the order of triggers can be
    // checked.
    MenuModel::fill(&menu, model,
                    [&](MenuAction action, const QVariant& object) { chosen.emplace_back(action, object); });
    // The filled QMenu must match the model in titles, nesting and enabled states.
    EXPECT_EQ(dump(&menu), dump(model));

    // Walks down the menus by exact action text and returns the action named by the last element.
    // It returns nullptr when no action matches at the final level.
    auto actionAt = [&](const QStringList& path) -> QAction* {
        const QMenu* current = &menu;
        for (int i = 0; i < path.size(); ++i) {
            for (QAction* action : current->actions()) {
                if (action->text() != path[i])
                    continue;
                if (i + 1 == path.size())
                    return action;
                current = action->menu();
                break;
            }
        }
        return nullptr;
    };
    // The count is 1, from the single recorded Stripe sale.
    QAction* stripe = actionAt({ QStringLiteral("Receipts"), QStringLiteral("Stripe") + dot + "1" });
    ASSERT_NE(stripe, nullptr);
    stripe->trigger();
    QAction* yesterday = actionAt({ QStringLiteral("Analytics"), QStringLiteral("Google Analytics"),
                                    QStringLiteral("tiny.studio"), QStringLiteral("Yesterday") });
    ASSERT_NE(yesterday, nullptr);
    yesterday->trigger();
    QAction* print = actionAt({ QStringLiteral("Print Last") });
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_FALSE(print->icon().isNull());
    print->trigger();
    // The disabled header does nothing.
    menu.actions().first()->trigger();

    // Only the three enabled items reported, in the order they were triggered. Print Last carries
    // an empty QVariant.
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen[0], std::make_pair(MenuAction::showLatestReceiptFromMenu, QVariant(QStringLiteral("Stripe"))));
    EXPECT_EQ(chosen[1],
              std::make_pair(MenuAction::printAnalytics,
                             QVariant(QStringList { QStringLiteral("A"), QStringLiteral("Yesterday") })));
    EXPECT_EQ(chosen[2], std::make_pair(MenuAction::printReceipt, QVariant()));
}

// MARK: Application menu

TEST(AppMenuTest, CommandsTheirOrderAndKeys)
{
    // Separators become "-", and keys are collected per item, so keys[i] belongs to titles[i].
    // Quit is index 7, after the separator at 6.
    QStringList titles;
    QList<QKeySequence> keys;
    for (const MenuItemModel& item : AppMenu::applicationMenuItems()) {
        titles << (item.separator ? QStringLiteral("-") : item.title);
        keys << item.key;
    }
    EXPECT_EQ(titles,
              (QStringList { QStringLiteral("Tillory Settings\u2026"), QStringLiteral("Print last receipt"),
                             QStringLiteral("Undo dismiss receipt"), QStringLiteral("Close all receipts"),
                             QStringLiteral("Website summary\u2026"), QStringLiteral("Check for updates\u2026"),
                             QStringLiteral("-"), QStringLiteral("Quit Tillory") }));
    EXPECT_EQ(keys[0], QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // In this menu, printing the last receipt is bound to Ctrl+N, while the status menu binds
    // Print Last to Ctrl+P.
    EXPECT_EQ(keys[1], QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_TRUE(keys[2].isEmpty());
    EXPECT_TRUE(keys[3].isEmpty());
    EXPECT_EQ(keys[7], QKeySequence(Qt::CTRL | Qt::Key_Q));

    QStringList edit;
    for (const MenuItemModel& item : AppMenu::editMenuItems())
        edit << (item.separator ? QStringLiteral("-") : item.title + QLatin1Char(' ') + item.key.toString());
    EXPECT_EQ(edit,
              (QStringList { QStringLiteral("Undo Ctrl+Z"), QStringLiteral("Redo Ctrl+Shift+Z"), QStringLiteral("-"),
                             QStringLiteral("Cut Ctrl+X"), QStringLiteral("Copy Ctrl+C"),
                             QStringLiteral("Paste Ctrl+V"), QStringLiteral("Select All Ctrl+A") }));
}

// MARK: Report periods

TEST(ReportPeriodTest, PeriodsEndAtTheNextBoundaryOfAMondayFirstCalendar)
{
    // Sets the process time zone and reloads it, so the system zone used for the expected ends is
    // the same zone on every machine.
    qputenv("TZ", "Europe/Bratislava");
    tzset();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // A wall-clock time in that zone, with the hour defaulting to midnight.
    auto local = [&](int y, int m, int d, int h = 0) { return QDateTime(QDate(y, m, d), QTime(h, 0), zone); };
    struct Case {
        SummaryPeriod period;
        QDateTime now;
        QDateTime end;
    };
    // Each end is the first midnight after the current period. For weekly, Sunday 8 March 23:00
    // ends at Monday 9 March 00:00, while Monday 9 March at midnight starts its own week and ends
    // 16 March. A period's first instant belongs to it, so daily at 00:00 on 4 March ends 5 March.
    const Case cases[] = {
        { SummaryPeriod::daily, local(2026, 3, 4, 15), local(2026, 3, 5) },
        { SummaryPeriod::daily, local(2026, 3, 4, 0), local(2026, 3, 5) },
        // A Sunday still belongs to the week that began on Monday.
        { SummaryPeriod::weekly, local(2026, 3, 8, 23), local(2026, 3, 9) },
        { SummaryPeriod::weekly, local(2026, 3, 9, 0), local(2026, 3, 16) },
        { SummaryPeriod::monthly, local(2026, 12, 31, 23), local(2027, 1, 1) },
        { SummaryPeriod::yearly, local(2026, 6, 1, 12), local(2027, 1, 1) },
        // The night the clocks go forward is still a whole day.
        { SummaryPeriod::daily, local(2026, 3, 28, 22), local(2026, 3, 29) },
        { SummaryPeriod::daily, local(2026, 3, 29, 12), local(2026, 3, 30) },
    };
    for (const Case& c : cases) {
        // now is passed as a UTC instant. QDateTime equality compares instants, so a UTC result
        // can equal a local expected end.
        const std::optional<QDateTime> end = MenuActions::periodEnd(c.period, c.now.toUTC());
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(*end, c.end) << c.now.toString(Qt::ISODate).toStdString();
    }
}

} // namespace
