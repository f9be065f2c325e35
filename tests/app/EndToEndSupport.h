#pragma once

// What the end-to-end tests share: a running delegate over a fresh data folder
// and fresh preferences, no real service within reach, the receipts the roll
// printed, and the keyring item the test stored, removed at the end.

#include "app/AppDelegate.h"
#include "app/AppStores.h"
#include "receipts/roll/ReceiptRoll.h"

#include "AwaitTask.h"

#include "core/Defaults.h"
#include "core/Json.h"
#include "ledger/Order.h"
#include "ledger/Preferences.h"
#include "net/KeychainCredentials.h"
#include "payments/PaymentSource.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/RollViews.h"

#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display";
        QSettings(QStringLiteral("Tillory"), QStringLiteral("Tillory")).clear();
        TilloryPreferences::registerDefaults();
        ASSERT_TRUE(data.isValid());
        // Nothing here may reach the real services; a test points its own source at its server.
        for (const char* name : serviceVariables)
            qputenv(name, "http://127.0.0.1:9");
    }

    void TearDown() override
    {
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const char* name : serviceVariables)
            qunsetenv(name);
        if (keyringItem)
            awaitTask(KeychainCredentials(keyringItem->first).remove(keyringItem->second));
    }

    // The first receipt of a sale or refund on the roll that `match` accepts.
    const ReceiptView* printed(const std::function<bool(const Order&)>& match) const
    {
        for (const ReceiptHandle& handle : delegate->roll().receipts()) {
            const ReceiptView* view = handle.get();
            if (view->kind() == ReceiptContent::Kind::Sale && match(view->content().order))
                return view;
        }
        return nullptr;
    }

    // Waits up to 15 s for the roll to print a sale or refund that `match` accepts.
    const ReceiptView* waitForPrinted(const std::function<bool(const Order&)>& match) const
    {
        const ReceiptView* view = nullptr;
        return QTest::qWaitFor(
                   [&] {
                       view = printed(match);
                       return view != nullptr;
                   },
                   15000)
            ? view
            : nullptr;
    }

    // Waits up to 15 s for the first complete sync of the connection `id` of `source`.
    template <typename Source>
    static bool waitForFirstSync(const Source& source, const QString& id)
    {
        return QTest::qWaitFor(
            [&] {
                const auto* connection = source.connection(id);
                return connection && connection->lastSync.has_value();
            },
            15000);
    }

    // Stores `connection` as the one connection under `listKey`, its key in the
    // keyring of `service` (removed again at the end).
    template <typename Connection>
    void storeConnection(const char* listKey, const char* service, const Connection& connection, const QString& key)
    {
        JsonValue list = JsonValue::array();
        list.append(connection.toJson());
        Defaults::standard().setData(QString::fromLatin1(listKey), list.toJson());
        awaitTask(KeychainCredentials(QString::fromLatin1(service)).save(key, connection.id));
        keyringItem = { QString::fromLatin1(service), connection.id };
    }

    // Launches the application with the keyring for the source under test and
    // memory stores for the others; its sources poll every 300 ms.
    AppDelegate& launch(std::shared_ptr<Credentials> AppDelegate::Environment::*keyringSource)
    {
        AppDelegate::Environment environment;
        environment.dataFolder = data.path();
        environment.arguments = QStringList { QStringLiteral("tillory") };
        for (auto store :
             { &AppDelegate::Environment::stripeCredentials, &AppDelegate::Environment::dodoCredentials,
               &AppDelegate::Environment::polarCredentials, &AppDelegate::Environment::analyticsCredentials }) {
            if (store != keyringSource)
                environment.*store = std::make_shared<MemoryCredentials>();
        }
        delegate = std::make_unique<AppDelegate>(environment);
        for (PaymentSource* source : delegate->sources().all())
            source->setPollInterval(std::chrono::milliseconds(300));
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static constexpr const char* serviceVariables[] = { "TILLORY_STRIPE_URL", "TILLORY_DODO_LIVE_URL",
                                                        "TILLORY_DODO_TEST_URL", "TILLORY_POLAR_URL",
                                                        "TILLORY_POLAR_SANDBOX_URL" };

    QTemporaryDir data;
    std::unique_ptr<AppDelegate> delegate;
    std::optional<std::pair<QString, QString>> keyringItem; // keyring service and account
};
