// The website connect sheet against a local Google: the browser sign-in through
// the browser seam, the property and website choices (made by themselves where
// there is only one, or where they match the connection being replaced), the
// access check and the stored connection; cancelling, failures and late answers.
#include "SettingsTestSupport.h"

#include "../analytics/AnalyticsTestSupport.h"
#include "../analytics/SignInTestSupport.h"

#include "settings/SettingsControls.h"
#include "settings/analytics/AnalyticsConnectView.h"

#include <QLabel>
#include <QLayout>

using namespace settingstest;

namespace {

// Every Google endpoint the client uses, pointed at the local server in SetUp and cleared in
// TearDown.
const char* const googleVariables[] = { "TILLORY_GOOGLE_AUTH_URL", "TILLORY_GOOGLE_TOKEN_URL",
                                        "TILLORY_GOOGLE_USERINFO_URL", "TILLORY_GA_ADMIN_URL", "TILLORY_GA_DATA_URL" };

// The code exchange's answer. Its refresh token is checked later in the stored credential, and its
// access token in the Authorization header of the access check.
QByteArray oauthToken()
{
    return JsonObjectWriter()
        .set(QStringLiteral("access_token"), QStringLiteral("ya29.sheet"))
        .set(QStringLiteral("expires_in"), JsonValue(std::int64_t(3599)))
        .set(QStringLiteral("token_type"), QStringLiteral("Bearer"))
        .set(QStringLiteral("scope"), QStringLiteral("openid email ") + AnalyticsReplies::readOnlyScope)
        .set(QStringLiteral("refresh_token"), QStringLiteral("1//sheet-refresh"))
        .take()
        .toJson();
}

// An account summary of one account holding these properties (id, name).
QByteArray accounts(const std::vector<std::pair<QString, QString>>& properties)
{
    // Every property falls under one account named "Studio", which is why picker labels read "name
    // · Studio".
    QStringList items;
    for (const auto& [id, name] : properties)
        items << QStringLiteral(R"({"property": "properties/%1", "displayName": "%2"})").arg(id, name);
    return QStringLiteral(R"({"accountSummaries": [{"displayName": "Studio", "propertySummaries": [%1]}]})")
        .arg(items.join(u','))
        .toUtf8();
}

// A property's web streams (stream number, address).
QByteArray webStreams(const QString& property, const std::vector<std::pair<QString, QString>>& streams)
{
    // arg fills %1 with the property, %2 with the stream number (used twice, in the path and in
    // the "Web <number>" name) and %3 with the address.
    QStringList items;
    for (const auto& [number, address] : streams)
        items << QStringLiteral(R"({"type": "WEB_DATA_STREAM", "name": "properties/%1/dataStreams/%2",
                                   "displayName": "Web %2", "webStreamData": {"defaultUri": "%3"}})")
                     .arg(property, number, address);
    return QStringLiteral(R"({"dataStreams": [%1]})").arg(items.join(u',')).toUtf8();
}

class AnalyticsConnectViewTest : public SettingsTest {
protected:
    // The token route returns whatever token holds when asked, so a test can swap the reply before
    // signing in. By default there is one property, 42, with one website.
    void SetUp() override
    {
        SettingsTest::SetUp();
        for (const char* name : googleVariables)
            qputenv(name, google.server.baseUrl().toUtf8());
        google.server.route("POST", "/token", [this](const FixtureServer::Request&) { return token; });
        google.server.route(
            "GET", "/v1/userinfo",
            FixtureServer::Response::json(R"({"sub": "1057", "email": "ana@example.com", "email_verified": true})"));
        properties({ { QStringLiteral("42"), QStringLiteral("Tiny Studio") } });
        streams(QStringLiteral("42"), { { QStringLiteral("7"), QStringLiteral("https://www.tiny.studio/") } });
    }

    // The sheet is destroyed before the base fixture tears down; the variables are cleared last so
    // later tests start without them.
    void TearDown() override
    {
        sheet.reset();
        SettingsTest::TearDown();
        for (const char* name : googleVariables)
            qunsetenv(name);
    }

    // Tests call this again after SetUp to replace the default listing.
    void properties(const std::vector<std::pair<QString, QString>>& list)
    {
        google.server.route("GET", "/v1beta/accountSummaries", FixtureServer::Response::json(accounts(list)));
    }
    // delayMs holds the reply back, which lets a test make one property's listing arrive late.
    void streams(const QString& property, const std::vector<std::pair<QString, QString>>& list, int delayMs = 0)
    {
        FixtureServer::Response response = FixtureServer::Response::json(webStreams(property, list));
        response.delayMs = delayMs;
        google.server.route("GET", "/v1beta/properties/" + property.toUtf8() + "/dataStreams", response);
    }

    // The client, with or without the application's OAuth client. The browser
    // goes straight back to the redirect address unless it is told to wait.
    GoogleAnalytics& client(bool configured = true)
    {
        // Without a configuration the client has no OAuth client, and the sheet turns sign-in off.
        std::optional<GoogleOAuthConfiguration> configuration;
        if (configured)
            configuration = GoogleOAuthConfiguration { { QStringLiteral("1234-abc.apps.googleusercontent.com"),
                                                         QStringLiteral("s3cr+t") } };
        analytics = std::make_unique<GoogleAnalytics>(*defaults, keys, AnalyticsAPI(&manager), configuration);
        // Stands in for the browser: counts each opening and, unless browserWaits is set, requests
        // the redirect address with a code, as a browser returning from sign-in would.
        analytics->oauth().openURL = [this](const QUrl& url) {
            ++browserOpened;
            if (browserWaits)
                return true;
            const signin_test::Redirect redirect = signin_test::redirectOf(url, "4%2F0A");
            // Posted to the event loop, so the redirect is requested only after openURL has
            // returned.
            QTimer::singleShot(0, [redirect] { signin_test::get(redirect.port, redirect.target); });
            return true;
        };
        return *analytics;
    }

    // A client is made only when the test has not built one, so a test can build an unconfigured
    // client first. An existing connection makes the sheet a reconnect.
    AnalyticsConnectView& openSheet(std::optional<AnalyticsConnection> existing = std::nullopt)
    {
        if (!analytics)
            client();
        sheet = std::make_unique<AnalyticsConnectView>(*analytics, std::move(existing));
        sheet->show();
        return *sheet;
    }

    // Signs in and waits until the sheet has settled on its choices.
    void signIn()
    {
        sheet->signInButton()->click();
        // Settled means no sign-in or check is running and no website listing is loading.
        ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy() && !sheet->isLoadingStreams(); }, 10'000));
        // Prints the sheet's error when sign-in ended with one.
        ASSERT_FALSE(sheet->errorText()) << sheet->errorText()->toStdString();
    }

    bool settled() const { return !sheet->isBusy() && !sheet->isLoadingStreams(); }

    // A website connected earlier with a key file, without "www.".
    AnalyticsConnection storeServiceAccountSite()
    {
        // Written straight into the stored connections and the key store under the same id, as a
        // key-file connection with includeWWW off, so a reconnect has something to replace.
        AnalyticsConnection old;
        old.id = QStringLiteral("SITE-A");
        old.propertyID = QStringLiteral("42");
        old.domain = QStringLiteral("tiny.studio");
        old.includeWWW = false;
        old.email = analytics_test::serviceEmail();
        defaults->setData(GoogleAnalytics::connectionsKey, AnalyticsConnection::encodeList({ old }));
        keys->items.insert(old.id, QString::fromUtf8(analytics_test::keyFile()));
        return old;
    }

    void saveShot(const QString& name) const
    {
        // Screenshots are saved only when TILLORY_SCREENSHOT_DIR names a folder.
        if (const QByteArray folder = qgetenv("TILLORY_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QCoreApplication::processEvents(); // rows re-laid out just now settle on the loop's next turn
            sheet->grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + name);
        }
    }

    // Space under the bottom row.
    int bottomInset() const
    {
        const QWidget* cancel = sheet->cancelButton();
        // The cancel button's bottom edge in sheet coordinates, taken from the sheet's height.
        return sheet->height() - cancel->mapTo(sheet.get(), QPoint(0, cancel->height())).y();
    }

    // The sign-in button's fill, just inside its left edge.
    QColor signInFill() const
    {
        const QImage shot = sheet->grab().toImage();
        const QRect button(sheet->signInButton()->mapTo(sheet.get(), QPoint(0, 0)), sheet->signInButton()->size());
        // Four points in from the left at mid-height, away from the centred label.
        return shot.pixelColor(button.left() + 4, button.center().y());
    }

    analytics_test::LocalGoogle google;
    FixtureServer::Response token = FixtureServer::Response::json(oauthToken());
    std::unique_ptr<AnalyticsConnectView> sheet;
    int browserOpened = 0;
    bool browserWaits = false;
};

} // namespace

// Without an OAuth client: sign-in is disabled and explained, there is no connect button, cancel
// still works, and the faded button is at least 60 lighter than the usable one. Nothing reaches
// the server.
TEST_F(AnalyticsConnectViewTest, WithoutAnOAuthClientSignInIsOffAndSaysWhy)
{
    client(false);
    AnalyticsConnectView& view = openSheet();
    EXPECT_FALSE(view.signInButton()->isEnabled());
    EXPECT_TRUE(view.unavailableNote()->isVisible());
    EXPECT_EQ(view.unavailableNote()->text(), u"Google sign-in is not available in this build.");
    EXPECT_FALSE(view.connectButton()->isVisible());
    EXPECT_TRUE(view.cancelButton()->isEnabled());
    // The disabled button is drawn faded, the usable one in full ink.
    const QColor faded = signInFill();
    saveShot(QStringLiteral("analytics-connect-unavailable.png"));

    sheet.reset();
    client(true);
    openSheet();
    EXPECT_TRUE(sheet->signInButton()->isEnabled());
    EXPECT_FALSE(sheet->unavailableNote()->isVisible());
    const QColor ink = signInFill();
    EXPECT_LT(ink.lightness(), 80);
    EXPECT_GT(faded.lightness(), ink.lightness() + 60);

    // 540 wide, 26 in on every side.
    EXPECT_EQ(sheet->width(), 540);
    const QRect cancel(sheet->cancelButton()->mapTo(sheet.get(), QPoint(0, 0)), sheet->cancelButton()->size());
    EXPECT_EQ(cancel.left(), 26);
    EXPECT_EQ(bottomInset(), 26);
    EXPECT_EQ(sheet->signInButton()->mapTo(sheet.get(), QPoint(0, 0)).x(), 26);
    EXPECT_EQ(google.server.requests().size(), 0);
}

// One property with one website: the sheet chooses both itself, and connecting checks access and
// stores an OAuth connection.
TEST_F(AnalyticsConnectViewTest, ASingleChoiceIsMadeForTheUserAndTheConnectionIsStored)
{
    AnalyticsConnectView& view = openSheet();
    EXPECT_EQ(view.titleText(), u"Connect Google Analytics");
    view.signInButton()->click();
    // Waiting for the browser.
    EXPECT_TRUE(view.isBusy());
    EXPECT_EQ(view.signInButton()->text(), u"Waiting for Google\u2026");
    EXPECT_FALSE(view.signInButton()->isEnabled());
    EXPECT_TRUE(view.spinner()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 10'000));
    ASSERT_FALSE(view.errorText()) << view.errorText()->toStdString();

    // One property and one website: no pickers; the domain without "www.", with www counted in.
    ASSERT_TRUE(view.session());
    EXPECT_EQ(view.accountLabel()->text(), u"ana@example.com");
    EXPECT_FALSE(view.signInButton()->isVisible());
    EXPECT_EQ(view.chosenProperty(), u"42");
    EXPECT_FALSE(view.propertyPicker()->isVisible());
    EXPECT_FALSE(view.streamPicker()->isVisible());
    EXPECT_EQ(view.chosenStream(), u"properties/42/dataStreams/7");
    EXPECT_EQ(view.domainField()->text(), u"tiny.studio");
    EXPECT_TRUE(view.wwwSwitch()->isChecked());
    EXPECT_FALSE(view.spinner()->isVisible());
    EXPECT_TRUE(view.connectButton()->isVisible());
    EXPECT_TRUE(view.connectButton()->isEnabled());
    // The sheet is as tall as what it shows: no room left by the rows now hidden.
    spin(50);
    EXPECT_EQ(view.height(), view.layout()->totalHeightForWidth(view.width()));
    EXPECT_EQ(bottomInset(), 26);
    saveShot(QStringLiteral("analytics-connect-choosing.png"));

    view.connectButton()->click();
    EXPECT_EQ(view.connectButton()->text(), u"Checking access\u2026");
    // The field is locked while access is checked.
    EXPECT_FALSE(view.domainField()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !view.isVisible(); }, 10'000)) << view.errorText().value_or("").toStdString();
    EXPECT_EQ(view.result(), QDialog::Accepted);
    // Once accepted the sheet ends its session.
    EXPECT_FALSE(view.session());

    ASSERT_EQ(analytics->connections().size(), 1u);
    const AnalyticsConnection& stored = analytics->connections().front();
    EXPECT_EQ(stored.propertyID, u"42");
    EXPECT_EQ(stored.domain, u"tiny.studio");
    EXPECT_TRUE(stored.includeWWW);
    EXPECT_EQ(stored.email, u"ana@example.com");
    EXPECT_EQ(stored.authMethod, std::optional<QString>(QStringLiteral("oauth")));
    EXPECT_EQ(stored.streamID, std::optional<QString>(QStringLiteral("7")));
    ASSERT_TRUE(keys->items.contains(stored.id));
    // The stored credential holds the refresh token from the code exchange, under the connection's
    // id.
    EXPECT_EQ(GoogleOAuthCredential::fromJson(JsonValue::parse(keys->items.value(stored.id).toUtf8())).refreshToken,
              u"1//sheet-refresh");
    EXPECT_EQ(browserOpened, 1);
    ASSERT_FALSE(google.reports().isEmpty());
    // The access check went out with the access token from the same exchange.
    EXPECT_EQ(google.reports().front().header("Authorization"), std::optional<QByteArray>("Bearer ya29.sheet"));
}

// Several properties and websites: nothing is chosen, connect stays off until the user picks, and
// the sheet reacts to each choice.
TEST_F(AnalyticsConnectViewTest, SeveralPropertiesAndWebsitesWaitForTheUsersChoice)
{
    properties({ { QStringLiteral("1"), QStringLiteral("Alpha") }, { QStringLiteral("2"), QStringLiteral("Beta") } });
    streams(QStringLiteral("1"),
            { { QStringLiteral("11"), QStringLiteral("https://www.alpha.example") },
              { QStringLiteral("12"), QStringLiteral("https://shop.alpha.example") } });
    streams(QStringLiteral("2"), {});
    AnalyticsConnectView& view = openSheet();
    signIn();

    ASSERT_TRUE(view.propertyPicker()->isVisible());
    const SettingsOptions options = view.propertyPicker()->options();
    ASSERT_EQ(options.size(), 3);
    // The first option is a placeholder with an empty value, so nothing is chosen yet.
    EXPECT_EQ(options[0], SettingsOption(QStringLiteral("Choose a property"), QString()));
    EXPECT_EQ(options[1], SettingsOption(QStringLiteral("Alpha \u00B7 Studio"), QStringLiteral("1")));
    EXPECT_TRUE(view.chosenProperty().isEmpty());
    EXPECT_FALSE(view.connectButton()->isEnabled());

    // A property with two websites: listing, then the website picker.
    view.propertyPicker()->choose(1);
    // Choosing a property starts listing its websites and locks the picker until the listing ends.
    EXPECT_TRUE(view.isLoadingStreams());
    EXPECT_TRUE(view.loadingRow()->isVisible());
    EXPECT_FALSE(view.propertyPicker()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    ASSERT_TRUE(view.streamPicker()->isVisible());
    EXPECT_EQ(view.streamPicker()->options().at(0), SettingsOption(QStringLiteral("Choose a website"), QString()));
    // In domain order.
    EXPECT_EQ(view.streamPicker()->options().at(1).first, u"Web 12 \u00B7 shop.alpha.example");
    EXPECT_EQ(view.streamPicker()->options().at(2).first, u"Web 11 \u00B7 www.alpha.example");
    EXPECT_FALSE(view.connectButton()->isEnabled());
    saveShot(QStringLiteral("analytics-connect-pickers.png"));
    view.wwwSwitch()->setChecked(false);
    view.streamPicker()->choose(2);
    EXPECT_EQ(view.domainField()->text(), u"alpha.example");
    EXPECT_TRUE(view.wwwSwitch()->isChecked());
    EXPECT_TRUE(view.connectButton()->isEnabled());

    // Back to "Choose a property": no websites, nothing to connect.
    view.propertyPicker()->choose(0);
    // The placeholder clears the listed websites, hiding the website picker.
    EXPECT_TRUE(view.streams().empty());
    EXPECT_FALSE(view.streamPicker()->isVisible());
    EXPECT_FALSE(view.connectButton()->isEnabled());

    // A property without web streams connects a typed domain, checked by the client.
    view.propertyPicker()->choose(2);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_FALSE(view.streamPicker()->isVisible());
    // Only spaces still enable connect; the client rejects the domain, the error shows, the sheet
    // stays open and signed in, and nothing is stored.
    view.domainField()->setText(QStringLiteral("   "));
    EXPECT_TRUE(view.connectButton()->isEnabled());
    view.connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(view.errorText(),
              std::optional<QString>(QStringLiteral("Enter a domain such as example.com, without a path or query.")));
    EXPECT_TRUE(view.errorLabel()->isVisible());
    EXPECT_TRUE(view.session());
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(analytics->connections().empty());
}

TEST_F(AnalyticsConnectViewTest, AReconnectFindsItsPropertyAndWebsiteAndKeepsItsPlace)
{
    const AnalyticsConnection old = storeServiceAccountSite();
    properties({ { QStringLiteral("1"), QStringLiteral("Alpha") }, { QStringLiteral("42"), QStringLiteral("Tiny") } });
    streams(QStringLiteral("42"),
            { { QStringLiteral("8"), QStringLiteral("https://blog.tiny.studio") },
              { QStringLiteral("9"), QStringLiteral("https://www.tiny.studio") } });

    AnalyticsConnectView& view = openSheet(old);
    EXPECT_EQ(view.titleText(), u"Reconnect Google Analytics");
    EXPECT_EQ(view.domain(), u"tiny.studio");
    EXPECT_FALSE(view.includeWWW());
    signIn();

    EXPECT_EQ(view.chosenProperty(), u"42");
    EXPECT_TRUE(view.propertyPicker()->isVisible());
    EXPECT_EQ(view.propertyPicker()->selectedLabel(), u"Tiny \u00B7 Studio");
    EXPECT_EQ(view.chosenStream(), u"properties/42/dataStreams/9");
    EXPECT_EQ(view.domain(), u"tiny.studio");
    EXPECT_TRUE(view.wwwSwitch()->isChecked());

    view.connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isVisible(); }, 10'000)) << view.errorText().value_or("").toStdString();
    ASSERT_EQ(analytics->connections().size(), 1u);
    const AnalyticsConnection& stored = analytics->connections().front();
    EXPECT_EQ(stored.id, u"SITE-A");
    EXPECT_EQ(stored.authMethod, std::optional<QString>(QStringLiteral("oauth")));
    EXPECT_EQ(stored.streamID, std::optional<QString>(QStringLiteral("9")));
    EXPECT_TRUE(stored.includeWWW);
    EXPECT_EQ(stored.email, u"ana@example.com");
}

// The connection is removed between sign-in and connect: connecting ends with no error and stores
// nothing, the sheet stays open, and the key went with the disconnect.
TEST_F(AnalyticsConnectViewTest, AReconnectOfAWebsiteRemovedMeanwhileEndsWithoutAWord)
{
    const AnalyticsConnection old = storeServiceAccountSite();
    AnalyticsConnectView& view = openSheet(old);
    signIn();
    awaitTask(analytics->disconnect(old.id));
    view.connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }, 10'000));
    EXPECT_FALSE(view.errorText());
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(view.session());
    EXPECT_TRUE(analytics->connections().empty());
    EXPECT_FALSE(keys->items.contains(old.id));
}

// Picking 1 and then 2 at once: 1's refusal arrives 400 ms late, after 2's listing. The test waits
// until 1's request was made and then 600 ms past its delay; the late failure must show no error
// and must not replace 2's websites.
TEST_F(AnalyticsConnectViewTest, OnlyTheListingOfTheChosenPropertyCounts)
{
    properties({ { QStringLiteral("1"), QStringLiteral("Alpha") },
                 { QStringLiteral("2"), QStringLiteral("Beta") },
                 { QStringLiteral("3"), QStringLiteral("Gamma") } });
    // The first property's listing fails, late; the second one's answers at once.
    FixtureServer::Response late = FixtureServer::Response::withStatus(403, "{}");
    late.delayMs = 400;
    google.server.route("GET", "/v1beta/properties/1/dataStreams", late);
    streams(QStringLiteral("2"),
            { { QStringLiteral("21"), QStringLiteral("https://beta.example") },
              { QStringLiteral("22"), QStringLiteral("https://shop.beta.example") } });
    google.server.route("GET", "/v1beta/properties/3/dataStreams", FixtureServer::Response::withStatus(500, "{}"));
    AnalyticsConnectView& view = openSheet();
    signIn();

    view.propertyPicker()->choose(1);
    view.propertyPicker()->choose(2);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    ASSERT_TRUE(waitUntil([&] { return google.server.requests("/v1beta/properties/1/dataStreams").size() == 1; }));
    spin(600);
    EXPECT_FALSE(view.errorText());
    EXPECT_EQ(view.streams().size(), 2u);
    EXPECT_EQ(view.streams().front().domain, u"beta.example");

    // A listing that fails for the chosen property is told, and stays told
    // while another property lists.
    view.propertyPicker()->choose(3);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    ASSERT_TRUE(view.errorText());
    EXPECT_TRUE(view.errorLabel()->isVisible());
    EXPECT_TRUE(view.streams().empty());
    const QString failure = *view.errorText();
    view.propertyPicker()->choose(2);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(view.streams().size(), 2u);
    EXPECT_EQ(view.errorText(), std::optional<QString>(failure));
}

// While the browser never returns, cancelling rejects the sheet, drops the OAuth callback and ends
// the wait without an error.
TEST_F(AnalyticsConnectViewTest, CancellingEndsTheWaitingSignInQuietlyAndFailuresAreTold)
{
    browserWaits = true;
    AnalyticsConnectView& view = openSheet();
    view.signInButton()->click();
    ASSERT_TRUE(waitUntil([&] { return analytics->oauth().callback() != nullptr; }));
    EXPECT_TRUE(view.isBusy());
    view.cancelButton()->click();
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(view.result(), QDialog::Rejected);
    EXPECT_EQ(analytics->oauth().callback(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }));
    EXPECT_FALSE(view.errorText());

    // A refused code exchange: its message, and the sheet signed out again.
    browserWaits = false;
    // A refused code exchange: the sheet shows the error, returns to its signed-out state with the
    // usable sign-in button, and shows no connect button.
    token = FixtureServer::Response::withStatus(400, R"({"error": "invalid_grant"})");
    AnalyticsConnectView& again = openSheet();
    again.signInButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !again.isBusy(); }, 10'000));
    ASSERT_TRUE(again.errorText());
    EXPECT_FALSE(again.errorText()->isEmpty());
    EXPECT_TRUE(again.errorLabel()->isVisible());
    EXPECT_TRUE(again.signInButton()->isVisible());
    EXPECT_TRUE(again.signInButton()->isEnabled());
    EXPECT_EQ(again.signInButton()->text(), u"Continue with Google");
    EXPECT_FALSE(again.session());
    EXPECT_FALSE(again.connectButton()->isVisible());
}

// Failing the access check by answering the "yesterday" report with 403 keeps the session, the
// choices and an enabled connect; with the reply restored, a second click connects. The browser
// count of 1 shows the retry reused the first sign-in.
TEST_F(AnalyticsConnectViewTest, AFailedConnectKeepsTheSignInAndTheChoicesForAnotherTry)
{
    AnalyticsConnectView& view = openSheet();
    signIn();
    const QString totals = analytics_test::LocalGoogle::kind(QStringLiteral("yesterday"));
    const FixtureServer::Response answer = google.replies.value(totals);
    google.replies.insert(totals, FixtureServer::Response::withStatus(403, "{}"));
    view.connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }, 10'000));
    ASSERT_TRUE(view.errorText());
    saveShot(QStringLiteral("analytics-connect-failed.png"));
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(view.session());
    EXPECT_EQ(view.chosenProperty(), u"42");
    EXPECT_EQ(view.domain(), u"tiny.studio");
    EXPECT_TRUE(view.connectButton()->isEnabled());
    EXPECT_TRUE(analytics->connections().empty());

    google.replies.insert(totals, answer);
    view.connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isVisible(); }, 10'000)) << view.errorText().value_or("").toStdString();
    EXPECT_EQ(analytics->connections().size(), 1u);
    EXPECT_EQ(browserOpened, 1);
}
