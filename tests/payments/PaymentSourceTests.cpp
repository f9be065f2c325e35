// The frame the payment sources share, for each of them: a connection is listed
// exactly while its key is in the keyring, whatever order a reconnect and a
// disconnect of it meet in, with a keyring that confirms removals late.

#include "AwaitTask.h"
#include "EventLoopWaits.h"
#include "FixtureServer.h"
#include "PaymentTestSupport.h"

#include "payments/dodo/DodoPayments.h"
#include "payments/polar/PolarPayments.h"
#include "payments/stripe/StripePayments.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <optional>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using testsupport::spin;
using testsupport::waitUntil;

const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

FixtureServer::Response json(const char* body)
{
    return FixtureServer::Response::json(QByteArray(body));
}

// Each source: a connection of an earlier run, a local service that takes any
// key for it, and a reconnect of it.
struct Stripe {
    using Source = StripePayments;
    static constexpr auto urlVariable = "TILLORY_STRIPE_URL";
    static constexpr int probes = 6; // the account, then five lists

    static QString key(const char* word) { return QStringLiteral("rk_test_") + QLatin1String(word); }
    static StripeConnection stored()
    {
        return StripeConnection::make(QStringLiteral("Shop"), true, QStringLiteral("acct_1"));
    }
    static FixtureServer::Response reply(const FixtureServer::Request& request)
    {
        if (request.path == "/v1/account")
            return json(R"({"id":"acct_1","object":"account"})");
        return json(R"({"object":"list","data":[],"has_more":false,"url":"/v1/list"})");
    }
    static QCoro::Task<> reconnect(Source& source, const QString& id, const QString& key)
    {
        return source.connect(QStringLiteral("Shop"), key, id);
    }
};

struct Dodo {
    using Source = DodoPayments;
    static constexpr auto urlVariable = "TILLORY_DODO_TEST_URL";
    static constexpr int probes = 3;

    static QString key(const char* word) { return QStringLiteral("dodo_") + QLatin1String(word); }
    static DodoConnection stored() { return DodoConnection::make(QStringLiteral("Shop"), true, {}); }
    static FixtureServer::Response reply(const FixtureServer::Request&) { return json(R"({"items":[]})"); }
    static QCoro::Task<> reconnect(Source& source, const QString& id, const QString& key)
    {
        return source.connect(QStringLiteral("Shop"), key, true, {}, id);
    }
};

struct Polar {
    using Source = PolarPayments;
    static constexpr auto urlVariable = "TILLORY_POLAR_SANDBOX_URL";
    static constexpr int probes = 4; // the organizations, then three lists

    static QString key(const char* word) { return QStringLiteral("polar_oat_") + QLatin1String(word); }
    static PolarConnection stored()
    {
        return PolarConnection::make(QStringLiteral("Shop"), true,
                                     QStringLiteral("1dbfc517-0bbf-4301-9ba8-555ca42b9737"), now);
    }
    static FixtureServer::Response reply(const FixtureServer::Request& request)
    {
        static const QByteArray organization
            = R"({"id":"1dbfc517-0bbf-4301-9ba8-555ca42b9737","name":"Acme","slug":"acme",)"
              R"("created_at":"2024-01-01T00:00:00Z","default_tax_behavior":"exclusive"})";
        if (request.path == "/v1/organizations/")
            return FixtureServer::Response::json(R"({"items":[)" + organization
                                                 + R"(],"pagination":{"total_count":1,"max_page":1}})");
        if (request.path.startsWith("/v1/organizations/"))
            return FixtureServer::Response::json(organization);
        return json(R"({"items":[],"pagination":{"total_count":0,"max_page":0}})");
    }
    static QCoro::Task<> reconnect(Source& source, const QString& id, const QString& key)
    {
        return source.connect(QStringLiteral("Shop"), key, true, {}, id);
    }
};

template <typename Case>
class KeyringOrderTest : public testsupport::PaymentSourceTest<typename Case::Source> {
protected:
    using Base = testsupport::PaymentSourceTest<typename Case::Source>;

    FixtureServer service;
    int answered = 0; // replies the source has read
    std::optional<QCoro::Task<>> disconnecting;

    KeyringOrderTest()
        : Base(now)
    {
    }

    void SetUp() override
    {
        Base::SetUp();
        qputenv(Case::urlVariable, service.baseUrl().toUtf8());
        service.setFallback(&Case::reply);
        QObject::connect(&this->manager, &QNetworkAccessManager::finished, &service, [this] { ++answered; });
    }

    void TearDown() override
    {
        Base::TearDown();
        qunsetenv(Case::urlVariable);
    }

    // Reconnects `id` with `key`. Its disconnect begins as the reconnect's last
    // probe reaches the service, and the keyring holds back the removal's answer.
    // Returns the reconnect once the source has read the last probe's reply.
    QCoro::Task<> reconnectWhileDisconnecting(const QString& id, const QString& key)
    {
        service.clearRequests();
        answered = 0;
        disconnecting.reset();
        this->keys->holdRemovals = true;
        const QMetaObject::Connection started = QObject::connect(
            &service, &FixtureServer::requestReceived, &service, [this, id] {
                if (service.requests().size() == Case::probes)
                    disconnecting.emplace(this->source().disconnect(id));
            });
        QCoro::Task<> reconnect = Case::reconnect(this->source(), id, key);
        EXPECT_TRUE(waitUntil([&] { return answered >= Case::probes; }));
        QObject::disconnect(started);
        EXPECT_TRUE(disconnecting.has_value());
        // The reconnect waits for the disconnect: nothing has written the key
        // since the removal took it.
        EXPECT_FALSE(reconnect.isReady());
        EXPECT_FALSE(this->keys->items.contains(id));
        return reconnect;
    }

    // The connection is listed and saved, the keyring holds `key` for it and
    // nothing else, and its next sync uses that key without asking the keyring.
    void expectListedWith(const QString& id, const QString& key)
    {
        EXPECT_EQ(this->source().connectionIDs(), QStringList { id });
        EXPECT_EQ(this->keys->items.keys(), QStringList { id });
        EXPECT_EQ(this->keys->items.value(id), key);
        ASSERT_EQ(this->storedConnections().size(), 1u);
        EXPECT_EQ(this->storedConnections()[0].id, id);

        service.clearRequests();
        const int reads = this->keys->reads;
        spin(5); // the follow-up sync starts from the event loop
        ASSERT_TRUE(waitUntil([&] { return !service.requests().isEmpty() && this->source().syncing().isEmpty(); }));
        for (const FixtureServer::Request& request : service.requests())
            EXPECT_EQ(request.header("Authorization"), "Bearer " + key.toUtf8()) << request.target.toStdString();
        EXPECT_EQ(this->keys->reads, reads);
        EXPECT_EQ(this->status(id), QString());
    }
};

using Sources = ::testing::Types<Stripe, Dodo, Polar>;

class SourceNames {
public:
    template <typename Case>
    static std::string GetName(int)
    {
        if constexpr (std::is_same_v<Case, Stripe>)
            return "Stripe";
        else if constexpr (std::is_same_v<Case, Dodo>)
            return "Dodo";
        else
            return "Polar";
    }
};

} // namespace

TYPED_TEST_SUITE(KeyringOrderTest, Sources, SourceNames);

TYPED_TEST(KeyringOrderTest, AConnectionIsListedExactlyWhileItsKeyIsInTheKeyring)
{
    using Case = TypeParam;
    auto connection = Case::stored();
    connection.lastSync = now.addSecs(-3600);
    const QString id = connection.id;
    auto& keys = *this->keys;
    // Each order begins with a new run of the source: the connection listed, its key in the keyring.
    const auto listed = [&] {
        this->instance.reset();
        this->storeConnections({ connection });
        keys.items = { { id, Case::key("old") } };
        this->source();
    };

    {
        SCOPED_TRACE("a refused removal, a reconnect waiting");
        // The keyring refuses a removal while a reconnect waits for it: the
        // connection stays, and the reconnect gives it its key.
        listed();
        QCoro::Task<> refused = this->reconnectWhileDisconnecting(id, Case::key("first"));
        keys.refuseRemove = true;
        keys.holdRemovals = false;
        EXPECT_THROW(awaitTask(std::move(*this->disconnecting)), DodoError);
        keys.refuseRemove = false;
        awaitTask(std::move(refused));
        this->expectListedWith(id, Case::key("first"));
    }
    {
        SCOPED_TRACE("a removal, a reconnect waiting");
        // A reconnect proven after the disconnect began stores the connection
        // once the removal is done, under its id.
        listed();
        QCoro::Task<> waiting = this->reconnectWhileDisconnecting(id, Case::key("second"));
        keys.holdRemovals = false;
        awaitTask(std::move(*this->disconnecting));
        awaitTask(std::move(waiting));
        this->expectListedWith(id, Case::key("second"));
    }
    {
        SCOPED_TRACE("a key save under way, then a removal");
        // A key save under way when the disconnect begins ends first: the
        // removal is the key's last change, and the connection goes with it.
        listed();
        keys.saveDelayMs = 100;
        keys.savesStarted = 0;
        QCoro::Task<> saving = Case::reconnect(this->source(), id, Case::key("third"));
        ASSERT_TRUE(waitUntil([&] { return keys.savesStarted == 1; }));
        keys.holdRemovals = true;
        QCoro::Task<> disconnect = this->source().disconnect(id);
        awaitTask(std::move(saving));
        keys.holdRemovals = false;
        awaitTask(std::move(disconnect));
        EXPECT_TRUE(this->source().connectionIDs().isEmpty());
        EXPECT_TRUE(this->storedConnections().empty());
        EXPECT_FALSE(keys.items.contains(id));
        spin(5);
        EXPECT_TRUE(waitUntil([&] { return this->source().syncing().isEmpty(); }));
        keys.saveDelayMs = 0;
    }
    {
        SCOPED_TRACE("two removals, the second refused, a reconnect waiting");
        // Two disconnects at once, the first held and the second refused, and a
        // reconnect made meanwhile: the refused one leaves the connection as it
        // is, so the reconnect finds it and waits for both; the first removes
        // it, and then the reconnect stores it again under its id.
        listed();
        keys.holdRemovals = true;
        QCoro::Task<> held = this->source().disconnect(id);
        keys.refuseRemove = true;
        EXPECT_THROW(awaitTask(this->source().disconnect(id)), DodoError);
        keys.refuseRemove = false;
        this->answered = 0;
        QCoro::Task<> waiting = Case::reconnect(this->source(), id, Case::key("fourth"));
        EXPECT_TRUE(waitUntil([&] { return this->answered >= Case::probes || waiting.isReady(); }));
        EXPECT_FALSE(waiting.isReady());
        EXPECT_FALSE(keys.items.contains(id));
        keys.holdRemovals = false;
        awaitTask(std::move(held));
        EXPECT_NO_THROW(awaitTask(std::move(waiting)));
        this->expectListedWith(id, Case::key("fourth"));
    }
}
