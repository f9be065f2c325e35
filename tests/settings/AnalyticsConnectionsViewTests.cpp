// The Connect page's card of connected websites: rows, their state and
// failures, and the actions menu.
#include "SettingsTestSupport.h"

#include "../analytics/AnalyticsTestSupport.h"

#include "settings/ConnectPage.h"
#include "settings/SettingsControls.h"
#include "settings/analytics/AnalyticsConnectView.h"
#include "settings/analytics/AnalyticsConnectionsView.h"

#include <QMenu>
#include <QMessageBox>

using namespace settingstest;

namespace {

// Each test stores its sites before its first card() call, so the settings window is first opened
// with those connections and that client already in place.
class AnalyticsConnectionsViewTest : public SettingsTest {
protected:
    // Connections with usable keys, and a client whose Google is the fixture server.
    void storeSites(const QStringList& domains)
    {
        // Each domain becomes one connection whose id is "ID-" plus the domain, so "tiny.studio"
        // gets "ID-tiny.studio", the id the tests pass to action() and errorText(). Its key file
        // goes into the fake keyring under that same id.
        std::vector<AnalyticsConnection> list;
        for (const QString& domain : domains) {
            AnalyticsConnection site;
            site.id = QStringLiteral("ID-") + domain;
            site.propertyID = QStringLiteral("123");
            site.domain = domain;
            site.email = QStringLiteral("reporter@") + domain;
            list.push_back(site);
            keys->items.insert(site.id, QString::fromUtf8(analytics_test::keyFile()));
        }
        // The encoded list is stored under GoogleAnalytics::connectionsKey in the same defaults
        // the client below is given.
        defaults->setData(GoogleAnalytics::connectionsKey, AnalyticsConnection::encodeList(list));
        // All five API addresses are built from the fixture server's base URL, the token one as
        // base plus "/token", so routes added with server.route answer whatever the client sends.
        const QString base = server.baseUrl();
        analytics = std::make_unique<GoogleAnalytics>(
            *defaults, keys, AnalyticsAPI(&manager, { base, base + QStringLiteral("/token"), base, base, base }));
    }

    // Opens the sources page on the first call only and reuses the window after that. EXPECT_NE
    // records a failure when the analytics section is not an AnalyticsConnectionsView but lets the
    // test carry on.
    AnalyticsConnectionsView& card()
    {
        if (!window)
            open(SettingsPage::sources);
        auto* found = qobject_cast<AnalyticsConnectionsView*>(view().connectPage()->analyticsSection());
        EXPECT_NE(found, nullptr);
        return *found;
    }

    // Looks an item up by its visible text in one row's actions menu, chosen by connection id, and
    // returns null when no item has that text.
    QAction* action(const QString& id, const QString& text)
    {
        for (QAction* a : card().actionsMenu(id)->actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }
};

} // namespace

// An empty list gives the inviting subtitle, a "Connect" button and no rows.
TEST_F(AnalyticsConnectionsViewTest, WithoutConnectionsTheCardInvitesToConnect)
{
    storeSites({});
    EXPECT_EQ(card().subtitleText(), u"Print a daily website summary.");
    EXPECT_EQ(card().connectButton()->text(), u"Connect");
    EXPECT_TRUE(card().rowTexts().isEmpty());
}

TEST_F(AnalyticsConnectionsViewTest, RowsFollowTheClientsListStateAndFailures)
{
    storeSites({ QStringLiteral("tiny.studio"), QStringLiteral("pixel.shop") });
    EXPECT_EQ(card().subtitleText(), u"Daily website summaries");
    EXPECT_EQ(card().connectButton()->text(), u"Add website");
    EXPECT_EQ(card().rowTexts(), (QStringList { "tiny.studio \u00B7 Connected", "pixel.shop \u00B7 Connected" }));

    // A print that waits for Google shows its row as printing and locks its
    // actions but "Reconnect".
    server.route("POST", "/token", [](const FixtureServer::Request&) {
        FixtureServer::Response response = FixtureServer::Response::withStatus(403, "{}");
        response.delayMs = 300;
        return response;
    });
    const QString tiny = QStringLiteral("ID-tiny.studio");
    action(tiny, QStringLiteral("Print yesterday"))->trigger();
    EXPECT_EQ(card().rowTexts(), (QStringList { "tiny.studio \u00B7 Printing", "pixel.shop \u00B7 Connected" }));
    // While tiny.studio prints, only its own row is locked. The pixel.shop row keeps "Print
    // yesterday" enabled.
    for (const char* text : { "Print yesterday", "Print today so far", "Disconnect" })
        EXPECT_FALSE(action(tiny, QString::fromUtf8(text))->isEnabled()) << text;
    EXPECT_TRUE(action(tiny, QStringLiteral("Reconnect"))->isEnabled());
    EXPECT_TRUE(action(QStringLiteral("ID-pixel.shop"), QStringLiteral("Print yesterday"))->isEnabled());

    // Its failure lands under its row only.
    ASSERT_TRUE(waitUntil([&] { return analytics->busy().isEmpty(); }));
    // Only the first 14 characters are compared, which is exactly "Access denied.", so any detail
    // the message adds after that is ignored.
    EXPECT_EQ(card().errorText(tiny)->left(14), u"Access denied.");
    EXPECT_FALSE(card().errorText(QStringLiteral("ID-pixel.shop")));
    EXPECT_EQ(card().rowTexts().first(), u"tiny.studio \u00B7 Connected");
    // The screenshot is taken only when TILLORY_SCREENSHOT_DIR is set and not empty.
    if (const QByteArray folder = qgetenv("TILLORY_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QCoreApplication::processEvents(); // the rebuilt rows show on the loop's next turn
        card().grab().save(QString::fromUtf8(folder) + QStringLiteral("/website-connections.png"));
    }
}

// The fake keyring's refuseRemove makes removal fail. The alert shows and the row stays. Once
// removal is allowed, the row goes and the button falls back to "Connect".
TEST_F(AnalyticsConnectionsViewTest, AFailedDisconnectShowsTheAlertAndKeepsTheRow)
{
    storeSites({ QStringLiteral("tiny.studio") });
    keys->refuseRemove = true;
    action(QStringLiteral("ID-tiny.studio"), QStringLiteral("Disconnect"))->trigger();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view().paymentSourceAlert() != nullptr; }));
    auto* alert = qobject_cast<QMessageBox*>(view().paymentSourceAlert());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), u"Google Analytics");
    EXPECT_EQ(alert->informativeText(), u"The connection could not be removed from the system keyring.");
    EXPECT_EQ(card().rowTexts().size(), 1);

    keys->refuseRemove = false;
    action(QStringLiteral("ID-tiny.studio"), QStringLiteral("Disconnect"))->trigger();
    ASSERT_TRUE(testsupport::waitUntil([&] { return card().rowTexts().isEmpty(); }));
    EXPECT_EQ(card().connectButton()->text(), u"Connect");
}

// Checks layout and drawing. The row is inset 18 px on both sides, and the action button is 32 by
// 32.
TEST_F(AnalyticsConnectionsViewTest, TheCardAndItsRowsAreWhiteSurfacesWithHairlines)
{
    storeSites({ QStringLiteral("tiny.studio") });
    AnalyticsConnectionsView& websites = card();
    QList<SettingsCardSurface*> rows = websites.findChildren<SettingsCardSurface*>();
    ASSERT_EQ(rows.size(), 1);
    const QRect row(rows.front()->mapTo(&websites, QPoint(0, 0)), rows.front()->size());
    EXPECT_EQ(row.left(), 18);
    // QRect::right() is left + width - 1. For a card 400 px wide with a 364 px row at x=18,
    // right() is 381, and 400 - 1 - 381 gives the 18 px right inset.
    EXPECT_EQ(websites.width() - 1 - row.right(), 18);
    auto* actions = rows.front()->findChild<ConnectionActionsButton*>();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->size(), QSize(32, 32));

    const QImage shot = websites.grab().toImage();
    // A hairline is grey but not white: its lightness must lie strictly between 200 and 250. It is
    // sampled on the card's left edge and on the row's left edge at mid-height.
    const auto isHairline = [](const QColor& colour) { return colour.lightness() < 250 && colour.lightness() > 200; };
    EXPECT_EQ(shot.pixelColor(websites.width() / 2, 8), QColor(Qt::white));
    EXPECT_TRUE(isHairline(shot.pixelColor(0, websites.height() / 2)));
    EXPECT_TRUE(isHairline(shot.pixelColor(row.left(), row.center().y())));
    EXPECT_EQ(shot.pixelColor(row.left() + 6, row.top() + 4), QColor(Qt::white));
}

// "Add website" opens the connect sheet with no existing connection. "Reconnect" opens it for that
// row's connection, with its domain filled in and the reconnect title.
TEST_F(AnalyticsConnectionsViewTest, AddWebsiteAndReconnectOpenTheConnectSheet)
{
    storeSites({ QStringLiteral("tiny.studio") });
    card().connectButton()->click();
    auto* sheet = qobject_cast<AnalyticsConnectView*>(view().currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->existing());
    EXPECT_EQ(sheet->titleText(), u"Connect Google Analytics");
    sheet->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view().currentSheet() == nullptr; }));

    action(QStringLiteral("ID-tiny.studio"), QStringLiteral("Reconnect"))->trigger();
    sheet = qobject_cast<AnalyticsConnectView*>(view().currentSheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->existing());
    EXPECT_EQ(sheet->existing()->id, u"ID-tiny.studio");
    EXPECT_EQ(sheet->titleText(), u"Reconnect Google Analytics");
    EXPECT_EQ(sheet->domainField()->text(), u"tiny.studio");
}
