/*
 * Tests the settings window and view through the SettingsTest fixture. They check that only
 * applied settings are counted and each change only once, that bound controls and Defaults follow
 * each other, and that pages show the right titles and sidebar selection. They also cover
 * rebuilding when opening at a page, the sidebar's connection status and storage warnings. Several
 * tests save screenshots into the gallery folder.
 */
#include "SettingsTestSupport.h"

#include "analytics/AnalyticsConnection.h"
#include "settings/ConnectPage.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsControls.h"
#include "settings/StripeSheets.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>

using namespace settingstest;
namespace P = TilloryPreferences;

namespace {

// Gives these tests their own suite name over the shared fixture.
class SettingsViewTest : public SettingsTest { };

// Saves what a widget shows, for a person to look at.
void saveGallery(QWidget& widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(TILLORY_SETTINGS_GALLERY));
    widget.grab().save(QStringLiteral(TILLORY_SETTINGS_GALLERY "/") + name + QStringLiteral(".png"));
}

} // namespace

TEST_F(SettingsViewTest, EachChangeOfAnAppliedValueSignalsOnceAndAnUnchangedValueNever)
{
    // The window must be open for the change counter to be connected.
    open();
    struct Case {
        QString key;
        QVariant value;
    };
    // A value different from its default for each watched key, the ten
    // receipt options included (each one change of the combined value).
    const std::vector<Case> cases {
        { P::pauseReceipts, true },      { P::maxVisibleReceipts, 10 }, { P::groupSales, false },
        { P::quietHours, true },         { P::quietStartHour, 21 },     { P::quietEndHour, 7 },
        { P::showInMenuBar, false },     { P::defaultCurrency, "USD" }, { P::receiptStyle, "Clean" },
        { P::receiptPosition, "Left" },  { P::showProduct, false },     { P::showAmount, false },
        { P::showCountry, false },       { P::showDate, false },        { P::showCustomer, true },
        { P::showProvider, true },       { P::printAnimation, false },  { P::privacyMode, true },
        { P::dailySummary, false },      { P::weeklySummary, false },   { P::monthlySummary, false },
        { P::milestoneReceipts, false },
    };
    // Each key must count once for a new value and not again for the same value written twice.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const int before = settingsChanges;
        defaults->set(c.key, c.value);
        EXPECT_EQ(settingsChanges, before + 1);
        defaults->set(c.key, c.value); // the same value again
        EXPECT_EQ(settingsChanges, before + 1);
    }
}

TEST_F(SettingsViewTest, UnappliedPreferencesNeverCount)
{
    open();
    // These keys fail appliesSettings, so writing them leaves the count at zero.
    for (const QString& key : { P::launchAtLogin, P::playSaleSound, P::hasSeenWelcomeReceipt })
        defaults->set(key, false);
    EXPECT_EQ(settingsChanges, 0);
}

TEST_F(SettingsViewTest, ABoundControlFollowsAWriteFromElsewhere)
{
    open();
    SettingsSwitch pause(QStringLiteral("Pause"));
    // Binding shows the stored value, false by default here, and then follows later writes.
    bindSwitch(&pause, *defaults, P::pauseReceipts);
    EXPECT_FALSE(pause.isChecked());
    defaults->set(P::pauseReceipts, true); // e.g. the status menu's pause item
    EXPECT_TRUE(pause.isChecked());
    // Removing the key returns it to its default, and the switch unchecks.
    defaults->remove(P::pauseReceipts);
    EXPECT_FALSE(pause.isChecked());
}

TEST_F(SettingsViewTest, BoundControlsReportEachUserActionOnce)
{
    open();
    SettingsSwitch customer(QStringLiteral("Customer"));
    SettingsSwitch product(QStringLiteral("Product"));
    bindSwitch(&customer, *defaults, P::showCustomer);
    bindSwitch(&product, *defaults, P::showProduct);
    EXPECT_FALSE(customer.isChecked());
    // showProduct defaults to true, so clicking it writes false.
    EXPECT_TRUE(product.isChecked());
    customer.click();
    product.click();
    EXPECT_TRUE(defaults->boolean(P::showCustomer));
    EXPECT_FALSE(defaults->boolean(P::showProduct));
    // Two clicks give two writes and two counts, one per user action.
    EXPECT_EQ(settingsChanges, 2);

    // Choosing the hour already selected writes it again and calls nothing.
    SettingsOptions hours;
    // 24 options whose index equals the hour, so choose(n) selects hour n.
    for (int h = 0; h < 24; ++h)
        hours.append({ QString::asprintf("%02d:00", h), h });
    SettingsMenuPicker from(QStringLiteral("From"), hours);
    bindPicker(&from, *defaults, P::quietStartHour);
    // The quiet hours start at 22 by default.
    EXPECT_EQ(from.selectedLabel(), QStringLiteral("22:00"));
    // Choosing the current hour adds no count.
    from.choose(22);
    EXPECT_EQ(settingsChanges, 2);
    from.choose(23);
    EXPECT_EQ(defaults->integer(P::quietStartHour), 23);
    EXPECT_EQ(settingsChanges, 3);
}

TEST_F(SettingsViewTest, PagesShowTheirTitleSubtitleAndSidebarSelection)
{
    open();
    const std::vector<std::tuple<SettingsPage, QString, QString>> pages {
        { SettingsPage::general, "General", "Make Tillory feel at home on your computer." },
        { SettingsPage::updates, "Updates", "Check for the latest version and read release notes." },
        { SettingsPage::sources, "Connect", "Connect your sales and website analytics." },
        { SettingsPage::receipt, "Receipt", "A small piece of paper. Make it yours." },
        { SettingsPage::summaries, "Summaries", "Keep track of the progress you are making." },
        { SettingsPage::privacy, "Privacy", "Celebrate your progress on your own terms." },
    };
    // Guards that the table below covers every page.
    ASSERT_EQ(SettingsPages::all().size(), 6);
    for (const auto& [page, title, subtitle] : pages) {
        view().sidebarRow(page)->click();
        EXPECT_EQ(view().page(), page);
        EXPECT_EQ(view().pageTitleText(), title);
        EXPECT_EQ(view().pageSubtitleText(), subtitle);
        // Each page's raw value is its title, so the sources page is found by "Connect".
        EXPECT_EQ(SettingsPages::fromRawValue(title), page);
        for (SettingsPage other : SettingsPages::all())
            EXPECT_EQ(view().sidebarRow(other)->isChecked(), other == page);
        // Lets painting settle before the window is grabbed.
        spin(30);
        saveGallery(*window, QStringLiteral("page-") + title.toLower());
    }
    // Raw values match exactly: a lowercase title and the enum-like name both yield nothing.
    EXPECT_FALSE(SettingsPages::fromRawValue(QStringLiteral("connect")));
    EXPECT_FALSE(SettingsPages::fromRawValue(QStringLiteral("Sources")));
}

TEST_F(SettingsViewTest, OpeningAtAPageRebuildsTheContentAndDropsItsState)
{
    serveEmptyStripe();
    SettingsWindow& w = open(SettingsPage::receipt);
    EXPECT_EQ(view().page(), SettingsPage::receipt);
    view().sidebarRow(SettingsPage::sources)->click();
    // Opens the Stripe connect sheet for a new connection. serveEmptyStripe ensures any requests
    // it makes get answers.
    view().openStripeConnect(std::nullopt);
    QPointer<QDialog> sheet = view().currentSheet();
    ASSERT_TRUE(sheet);
    // QPointer becomes null when its object is destroyed, which shows whether openAt discarded the
    // old view and sheet.
    QPointer<SettingsView> old = w.view();

    w.openAt(SettingsPage::summaries);
    EXPECT_FALSE(old);
    EXPECT_FALSE(sheet);
    EXPECT_EQ(view().page(), SettingsPage::summaries);
    EXPECT_EQ(view().currentSheet(), nullptr);

    // Bringing it forward keeps what it shows.
    view().sidebarRow(SettingsPage::privacy)->click();
    // Hiding and presenting again must keep the current page while restoring the default size and
    // title.
    w.hide();
    w.present();
    EXPECT_EQ(view().page(), SettingsPage::privacy);
    EXPECT_EQ(w.width(), SettingsWindow::defaultWidth);
    EXPECT_EQ(w.height(), SettingsWindow::defaultHeight);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tillory Settings"));
}

TEST_F(SettingsViewTest, SidebarFooterTellsWhetherAnythingIsConnected)
{
    open();
    EXPECT_EQ(view().sidebarStatusText(), QStringLiteral("No services connected"));
    // The window goes first because it points to analytics. The reset analytics is rebuilt by open
    // from the connection stored next.
    window.reset();
    analytics.reset();
    AnalyticsConnection site;
    site.id = QStringLiteral("SITE");
    site.propertyID = QStringLiteral("123");
    site.domain = QStringLiteral("example.com");
    site.email = QStringLiteral("robot@example.com");
    defaults->setData(GoogleAnalytics::connectionsKey, AnalyticsConnection::encodeList({ site }));
    open();
    EXPECT_EQ(view().sidebarStatusText(), QStringLiteral("Connected workspace"));
}

TEST_F(SettingsViewTest, DataStorageWarningPrefersTheQueuesMessage)
{
    // A history file that cannot be read, with no backup to fall back on.
    QDir().mkpath(dir.filePath(QStringLiteral("data")));
    // The unreadable history file is written before open, so the SalesHistory built by services()
    // reads it.
    QFile broken(dir.filePath(QStringLiteral("data/history.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();
    open();
    ASSERT_TRUE(history->storageMessage());
    EXPECT_EQ(view().storageWarningText(), history->storageMessage());
    EXPECT_EQ(window->historyMessageText(), *history->storageMessage());
    EXPECT_TRUE(view().openDataFolderButton()->isVisibleTo(window.get()));
    saveGallery(*window, QStringLiteral("storage-warning"));

    // A queue file that cannot be read either: its message wins.
    QFile queueFile(dir.filePath(QStringLiteral("data/queue.json")));
    ASSERT_TRUE(queueFile.open(QIODevice::WriteOnly));
    queueFile.write("garbage");
    queueFile.close();
    window.reset();
    // The window is dropped first, because it points to the services. The notifications are then
    // built over the unreadable queue file, so the next open passes them to the window.
    notifications = std::make_unique<PaperNotifications>(
        *defaults, dir.filePath(QStringLiteral("data/queue.json")), false, [] { return 0; },
        [](const ReceiptNotification&) {});
    ASSERT_TRUE(notifications->storageMessage());
    open();
    EXPECT_EQ(view().storageWarningText(), notifications->storageMessage());
    EXPECT_EQ(window->queueMessageText(), *notifications->storageMessage());
    // When the queue has a message, the window shows no history message.
    EXPECT_EQ(window->historyMessageText(), QString());
}

TEST_F(SettingsViewTest, NoWarningWithoutStorageProblems)
{
    open();
    // With readable storage, no warning text is set at all.
    EXPECT_FALSE(view().storageWarningText());
}
