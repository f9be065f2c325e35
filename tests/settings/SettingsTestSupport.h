/*
 * Provides the shared fixture for settings tests. SetUp points Stripe at the local FixtureServer
 * through an environment variable and opens a defaults file in a temporary folder. services()
 * builds the history and the payment and analytics services only on first call, so a test can seed
 * defaults and keys beforehand. open() then builds a window over those services and counts changes
 * to applied settings. TearDown destroys the window before the services it points to, then clears
 * the environment variable.
 */
#pragma once

// A settings window over real services: a throw-away defaults file, a history
// in a temporary folder, the three payment sources talking to a local server
// with keys held in memory, and an analytics client.

#include "analytics/GoogleAnalytics.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "core/DodoError.h"
#include "ledger/LoginItemSettings.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"
#include "net/Credentials.h"
#include "payments/dodo/DodoPayments.h"
#include "payments/polar/PolarPayments.h"
#include "payments/stripe/StripePayments.h"
#include "receipts/roll/PaperNotifications.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindow.h"

#include "AwaitTask.h"
#include "EventLoopWaits.h"
#include "FixtureServer.h"

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace settingstest {

// Keys in memory; removal can be refused like a locked keyring.
class TestKeys : public MemoryCredentials {
public:
    // When set, remove fails as a locked keyring would.
    bool refuseRemove = false;
    QCoro::Task<void> remove(QString id) override
    {
        // Thrown inside the coroutine, so the caller sees the DodoError when it awaits the task.
        if (refuseRemove)
            throw DodoError(QStringLiteral("The connection could not be removed from the system keyring."));
        // Otherwise removal falls through to the plain in-memory store.
        return MemoryCredentials::remove(std::move(id));
    }
};

using testsupport::spin;
using testsupport::waitUntil;

inline QByteArray emptyList(const char* url)
{
    // Builds a Stripe-style empty list page. For "/v1/charges" it gives
    // {"object":"list","data":[],"has_more":false,"url":"/v1/charges"}. The url is inserted
    // unescaped, so it must contain no characters that JSON would need escaped.
    return QByteArray(R"({"object":"list","data":[],"has_more":false,"url":")") + url + "\"}";
}

class SettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FixtureServer server;
    QNetworkAccessManager manager;
    std::unique_ptr<Defaults> defaults;
    // One store is shared by all three payment sources and analytics, so keys stored by a test
    // reach whichever service reads them.
    std::shared_ptr<TestKeys> keys = std::make_shared<TestKeys>();
    std::unique_ptr<SalesHistory> history;
    std::unique_ptr<StripePayments> stripe;
    std::unique_ptr<DodoPayments> dodo;
    std::unique_ptr<PolarPayments> polar;
    std::unique_ptr<GoogleAnalytics> analytics;
    std::unique_ptr<PaperNotifications> notifications;
    std::unique_ptr<SettingsWindow> window;
    // A cumulative count of Defaults::changed for keys that appliesSettings accepts. It is never
    // reset between opens.
    int settingsChanges = 0;

    void SetUp() override
    {
        // Defaults are registered before the Defaults object is created, so reads without a stored
        // value see them.
        TilloryPreferences::registerDefaults();
        // Set before any StripePayments is constructed; services() creates Stripe only later, on
        // first use.
        qputenv("TILLORY_STRIPE_URL", server.baseUrl().toUtf8());
        defaults = std::make_unique<Defaults>(dir.filePath(QStringLiteral("settings-test.conf")));
    }

    void TearDown() override
    {
        // The window goes first because it holds raw pointers to the services. History goes last,
        // after Stripe, whose subscriptions callback uses it.
        window.reset();
        stripe.reset();
        dodo.reset();
        polar.reset();
        analytics.reset();
        notifications.reset();
        history.reset();
        // Cleared so the URL override does not leak past this fixture.
        qunsetenv("TILLORY_STRIPE_URL");
    }

    // The services, made on first use from whatever the defaults hold then.
    SettingsServices services()
    {
        // Each service is built only if absent. Resetting one, as a test does with analytics,
        // makes the next call rebuild it from the current defaults.
        if (!history) {
            QDir().mkpath(dir.filePath(QStringLiteral("data")));
            history = std::make_unique<SalesHistory>(*defaults, dir.filePath(QStringLiteral("data")));
        }
        if (!stripe) {
            // Only Stripe receives the callbacks from attach; Dodo and Polar get none here.
            stripe = std::make_unique<StripePayments>(*defaults, PaymentAPI(&manager), keys);
            attach(*stripe);
        }
        if (!dodo)
            dodo = std::make_unique<DodoPayments>(*defaults, PaymentAPI(&manager), keys);
        if (!polar)
            polar = std::make_unique<PolarPayments>(*defaults, PaymentAPI(&manager), keys);
        if (!analytics)
            analytics = std::make_unique<GoogleAnalytics>(*defaults, keys, AnalyticsAPI(&manager));
        SettingsServices s;
        s.history = history.get();
        s.stripe = stripe.get();
        s.dodo = dodo.get();
        s.polar = polar.get();
        s.analytics = analytics.get();
        // notifications is never built here, so it stays null unless a test creates it.
        s.notifications = notifications.get();
        return s;
    }

    // The application's callbacks, enough for a sync to run to its end.
    void attach(PaymentSource& source)
    {
        // Nothing counts as already imported, and orders and refunds are dropped. Only
        // subscriptions reach the history.
        source.hasImported = [](const QString&) { return false; };
        source.hasRefund = [](const QString&) { return false; };
        source.receive = [](const Order&, const QString&, bool) {};
        source.receiveRefund = [](const QString&, const QString&, const QDateTime&, const Decimal&, const QString&,
                                  bool, const std::optional<Decimal>&) {};
        source.receiveSubscriptions = [this](const SubscriptionCollection& collection) {
            // Guarded because the callback can still run when no history exists.
            if (history)
                history->updateSubscriptions(collection);
        };
    }

    SettingsWindow& open(SettingsPage page = SettingsPage::general)
    {
        window = std::make_unique<SettingsWindow>(*defaults, services(), page);
        // The window is the connection's context, so destroying the window disconnects its
        // counter.
        QObject::connect(defaults.get(), &Defaults::changed, window.get(), [this](const QString& key) {
            if (TilloryPreferences::appliesSettings(key))
                ++settingsChanges;
        });
        window->show();
        return *window;
    }

    SettingsView& view() { return *window->view(); }

    // Connections stored as an earlier run would have left them.
    StripeConnection storeStripe(const QString& name, bool testMode, const QString& account = QStringLiteral("acct_1"))
    {
        // Appends to any stored list instead of replacing it, so several calls accumulate
        // connections.
        StripeConnection c = StripeConnection::make(name, testMode, account);
        JsonValue list = JsonValue::array();
        if (const auto data = defaults->data(QStringLiteral("stripeConnections")))
            list = JsonValue::parse(*data);
        list.append(c.toJson());
        defaults->setData(QStringLiteral("stripeConnections"), list.toJson());
        // The secret is filed under the connection's id, as a credentials store would hold it.
        keys->items.insert(c.id, QStringLiteral("rk_test_key"));
        return c;
    }

    // A Stripe account that serves empty lists everywhere.
    void serveEmptyStripe(const char* account = "acct_1")
    {
        // The account id served here should match the stored connection's account.
        server.route("GET", "/v1/account",
                     FixtureServer::Response::json(QByteArray(R"({"id":")") + account + R"(","object":"account"})"));
        // All five list endpoints answer with empty pages, so a sync finishes with nothing to
        // import.
        for (const char* path :
             { "/v1/charges", "/v1/refunds", "/v1/subscriptions", "/v1/invoices", "/v1/checkout/sessions" })
            server.route("GET", path, FixtureServer::Response::json(emptyList(path)));
    }
};

} // namespace settingstest
