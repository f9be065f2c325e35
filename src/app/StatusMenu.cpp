#include "StatusMenu.h"

#include "analytics/GoogleAnalytics.h"
#include "core/Defaults.h"
#include "ledger/CurrencyAmount.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

namespace StatusMenu {

namespace {

    const QString dot = QStringLiteral("  \u00B7  ");

    QKeySequence ctrl(Qt::Key key)
    {
        return QKeySequence(Qt::CTRL | key);
    }

    MenuItemModel item(const QString& title, MenuAction action, const QString& symbol = {},
                       std::optional<QString> accessibility = std::nullopt)
    {
        MenuItemModel model;
        model.title = title;
        model.action = action;
        model.symbol = symbol;
        model.accessibility = std::move(accessibility);
        return model;
    }

    MenuItemModel submenu(const QString& title, const QString& symbol, std::vector<MenuItemModel> items)
    {
        MenuItemModel model;
        model.title = title;
        model.symbol = symbol;
        model.hasSubmenu = true;
        model.submenuTitle = title;
        model.submenu = std::move(items);
        return model;
    }

    // The end of the local day that contains `now`: the next midnight, which the
    // calendar knows even across a change of clocks.
    QDateTime endOfDay(const QDateTime& now)
    {
        const QTimeZone zone = QTimeZone::systemTimeZone();
        const QDate today = now.toTimeZone(zone).date();
        const QDateTime start = today.startOfDay(zone);
        const QDateTime end = today.addDays(1).startOfDay(zone);
        return end.isValid() ? end : start.addSecs(86400);
    }

    std::vector<MenuItemModel> receiptsSubmenu(const ReceiptMenuSnapshot& snapshot)
    {
        std::vector<MenuItemModel> items;
        const QString allTitle = QStringLiteral("All Receipts") + dot + QString::number(snapshot.allReceipts);
        items.push_back(item(allTitle, MenuAction::openReceiptsFromMenu, QStringLiteral("receipt"), allTitle));
        for (const ReceiptMenuProviderCount& row : snapshot.providers) {
            MenuItemModel provider = item(row.name + dot + QString::number(row.count),
                                          MenuAction::showLatestReceiptFromMenu);
            provider.representedObject = row.name;
            items.push_back(provider);
        }
        items.push_back(MenuItemModel::separatorItem());
        return items;
    }

    std::vector<MenuItemModel> googleAnalyticsSubmenu(const ReceiptMenuSnapshot& snapshot, const QSet<QString>& busy)
    {
        std::vector<MenuItemModel> items;
        if (snapshot.analytics.empty()) {
            const QString title = QStringLiteral("Connect Google Analytics\u2026");
            items.push_back(item(title, MenuAction::showConnectSettings, QStringLiteral("plus"), title));
            return items;
        }
        for (const AnalyticsConnection& connection : snapshot.analytics) {
            std::vector<MenuItemModel> days;
            for (AnalyticsDay day : { AnalyticsDay::yesterday, AnalyticsDay::today }) {
                const QString raw = AnalyticsDays::rawValue(day);
                MenuItemModel report = item(day == AnalyticsDay::today ? QStringLiteral("Today so far") : raw,
                                            MenuAction::printAnalytics);
                report.representedObject = QStringList { connection.id, raw };
                report.enabled = !busy.contains(connection.id);
                days.push_back(report);
            }
            items.push_back(submenu(connection.domain, QString(), std::move(days)));
        }
        return items;
    }

    std::vector<MenuItemModel> analyticsSubmenu(const ReceiptMenuSnapshot& snapshot, const QSet<QString>& busy)
    {
        const QString overview = QStringLiteral("Overview\u2026");
        return {
            item(overview, MenuAction::showAnalyticsSettings, QStringLiteral("chart.bar.fill"), overview),
            MenuItemModel::separatorItem(),
            submenu(QStringLiteral("Google Analytics"), QStringLiteral("chart.bar.xaxis"),
                    googleAnalyticsSubmenu(snapshot, busy)),
        };
    }

    std::vector<MenuItemModel> summarySubmenu()
    {
        std::vector<MenuItemModel> items;
        const std::pair<QString, QString> periods[] = {
            { QStringLiteral("Today"), QStringLiteral("Daily") },
            { QStringLiteral("This Week"), QStringLiteral("Weekly") },
            { QStringLiteral("This Month"), QStringLiteral("Monthly") },
        };
        for (const auto& [title, period] : periods) {
            MenuItemModel report = item(title, MenuAction::printSummary, QStringLiteral("printer"), title);
            report.representedObject = period;
            items.push_back(report);
        }
        items.push_back(MenuItemModel::separatorItem());
        const QString custom = QStringLiteral("Custom Period\u2026");
        items.push_back(item(custom, MenuAction::chooseCustomReportPeriod, QStringLiteral("calendar"), custom));
        return items;
    }

} // namespace

bool sameProvider(const QString& a, const QString& b)
{
    const QLocale locale = QLocale::system();
    return locale.toLower(a) == locale.toLower(b);
}

ReceiptMenuSnapshot snapshot(const StatusMenuState& state)
{
    ReceiptMenuSnapshot result;
    const Defaults& defaults = state.defaults ? *state.defaults : Defaults::standard();
    const QString currency = defaults.string(TilloryPreferences::defaultCurrency).value_or(QStringLiteral("EUR"));
    const QDateTime now = state.now.isValid() ? state.now : QDateTime::currentDateTimeUtc();

    Decimal revenue;
    std::vector<RecordedSale> none;
    const std::vector<RecordedSale>& sales = state.history ? state.history->sales() : none;
    if (state.history) {
        try {
            for (const SalesSummary& summary : state.history->summaries(SummaryPeriod::daily, endOfDay(now))) {
                if (summary.isDemo || summary.currency != currency)
                    continue;
                result.todaySales += summary.sales;
                revenue = revenue + summary.revenue;
            }
        } catch (const std::exception&) {
            // Amounts beyond what a decimal holds (a damaged history): the menu
            // still opens, without today's figures.
            result.todaySales = 0;
            revenue = Decimal();
        }
    }
    result.todayAmount = CurrencyAmount::label(revenue, currency, ReceiptOptions::read(defaults).privacy);

    for (const RecordedSale& sale : sales) {
        if (!sale.demo)
            ++result.allReceipts;
    }

    const bool connected[] = { state.stripeConnected, state.dodoConnected, state.polarConnected };
    for (int index = 0; index < providerNames.size(); ++index) {
        const QString& name = providerNames[index];
        // A row appears for a connected source, or for one whose sales are in the
        // history under exactly its name; its count then takes any letter case.
        bool shown = connected[index];
        for (auto sale = sales.begin(); !shown && sale != sales.end(); ++sale)
            shown = !sale->demo && sale->provider == name;
        if (!shown)
            continue;
        ReceiptMenuProviderCount row { name, 0 };
        for (const RecordedSale& sale : sales) {
            if (!sale.demo && sale.provider && sameProvider(*sale.provider, name))
                ++row.count;
        }
        result.providers.push_back(row);
    }

    result.analytics = state.analytics;
    result.canUndo = state.canUndo;
    return result;
}

std::vector<MenuItemModel> items(const ReceiptMenuSnapshot& snapshot, const QSet<QString>& analyticsBusy)
{
    std::vector<MenuItemModel> items;
    // The header: one sale still reads "1 sales today".
    MenuItemModel header = item(snapshot.todayAmount + dot + QString::number(snapshot.todaySales)
                                    + QStringLiteral(" sales today"),
                                MenuAction::none);
    header.enabled = false;
    items.push_back(header);
    items.push_back(MenuItemModel::separatorItem());
    items.push_back(submenu(QStringLiteral("Receipts"), QStringLiteral("receipt"), receiptsSubmenu(snapshot)));
    items.push_back(submenu(QStringLiteral("Analytics"), QStringLiteral("chart.bar.fill"),
                            analyticsSubmenu(snapshot, analyticsBusy)));
    items.push_back(submenu(QStringLiteral("Summary"), QStringLiteral("doc.text.image"), summarySubmenu()));
    items.push_back(MenuItemModel::separatorItem());

    MenuItemModel printLast = item(QStringLiteral("Print Last"), MenuAction::printReceipt, QStringLiteral("printer"),
                                   QStringLiteral("Print Last"));
    printLast.key = ctrl(Qt::Key_P);
    items.push_back(printLast);
    MenuItemModel undo = item(QStringLiteral("Undo Last Print"), MenuAction::undoDismissedReceipt,
                              QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo Last Print"));
    undo.key = ctrl(Qt::Key_Z);
    undo.enabled = snapshot.canUndo;
    items.push_back(undo);
    items.push_back(MenuItemModel::separatorItem());

    const QString connections = QStringLiteral("Connections\u2026");
    items.push_back(item(connections, MenuAction::showConnectSettings, QStringLiteral("powerplug"), connections));
    const QString settings = QStringLiteral("Settings\u2026");
    MenuItemModel settingsItem = item(settings, MenuAction::showSettings, QStringLiteral("gearshape"), settings);
    settingsItem.key = ctrl(Qt::Key_Comma);
    items.push_back(settingsItem);
    items.push_back(MenuItemModel::separatorItem());

    MenuItemModel quit = item(QStringLiteral("Quit Tillory"), MenuAction::terminate, QStringLiteral("power"),
                              QStringLiteral("Quit Tillory"));
    quit.key = ctrl(Qt::Key_Q);
    items.push_back(quit);
    return items;
}

std::vector<MenuItemModel> build(const StatusMenuState& state)
{
    return items(snapshot(state), state.analyticsBusy);
}

} // namespace StatusMenu
